// Segmental time map: along each flow path overland flow for a dividing
// distance, then shallow concentrated (swale) flow, and channel flow from
// the first channel cell on, each at its own K * sqrt(s) feet per second.
#include "hydrograph_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const char kFunction[] = "segmental_time";
const char kProgress[] = "Generating unit hydrograph...  Computing time map %-d percent complete";
const double kMostNegative = -1.7976931348623157e308;

// The overland part of every path.  The times of channel_path_times take
// every segment before the channel at the swale factor; only the first
// divide_dist metres of a walk (and no further than its first channel cell)
// run at the overland factor instead, so each walk is followed that far and
// its overland stretch corrected.  The walk from a cell's upstream edge
// gives the longest time; the one from its centre the map value.  For the
// longest path test (`reached`) a walk also goes on past the channel until
// it has run the dividing distance, until one has.
void overland_corrections(int32_t first_row, const int8_t *channel, double divide_dist,
                          double factor_ol, double factor_sw, double factor_ch, bool *reached,
                          double *map, double *longest) {
  const int64_t columns = number_of_columns;
  const double scale = kFeetPerMetre / 3600.0;
  std::vector<double> half(static_cast<size_t>(number_of_rows) * 9);
  for (int32_t i = 0; i < number_of_rows; ++i) half_cell_lengths(first_row + i - 1, &half[9 * i]);
  auto next_of = [&](int64_t x, int64_t *next) {
    if (x == dp_index || !is_direction(flow_map[x])) return false;
    *next = x + neighbour_offset(reduced_code(flow_map[x]), columns);
    if (*next != dp_index && codes_opposed(flow_map[x], flow_map[*next])) return false;
    return flow_map[*next] != flow_ndv;
  };
  // Overland less swale time of `metres` in cell x.
  auto saving = [&](int64_t x, double metres) {
    const double root = std::sqrt(static_cast<double>(slope_map[x]));
    return metres * scale / (factor_ol * root) - metres * scale / (factor_sw * root);
  };

  double top = kMostNegative;
  for (int64_t i = 1; i <= map_rows; ++i)
    for (int64_t j = 1; j <= map_columns; ++j) {
      const int64_t start = i * columns + j;
      if (flow_map[start] == flow_ndv) continue;
      const bool exits = is_direction(flow_map[start]);
      const int32_t d = exits ? reduced_code(flow_map[start]) : 0;
      const double first = exits ? half[9 * i + (d + 3) % 8 + 1] : 0.0;
      const double root = std::sqrt(static_cast<double>(slope_map[start]));
      bool in_channel = channel[start] != 0;
      const double first_time = first * scale / ((in_channel ? factor_ch : factor_sw) * root);
      // Walk 0 from the upstream edge (walked0), walk 1 from the centre.
      double walked0 = 0, walked1 = 0, correction0 = 0, correction1 = 0;
      if (!in_channel) correction0 += saving(start, std::min(first, divide_dist));
      walked0 = first;
      if (walked0 >= divide_dist) *reached = true;
      // The segments after the upstream half: each cell's exit half, then
      // the entry half of the cell it flows into.
      auto take = [&](int64_t cell, double length) {
        if (channel[cell] != 0) in_channel = true;
        if (!in_channel) {
          if (walked0 < divide_dist)
            correction0 += saving(cell, std::min(length, divide_dist - walked0));
          if (walked1 < divide_dist)
            correction1 += saving(cell, std::min(length, divide_dist - walked1));
        }
        walked0 += length;
        walked1 += length;
        if (walked0 >= divide_dist) *reached = true;
      };
      int64_t x = start;
      bool exit_next = exits;
      while (!((in_channel || walked1 >= divide_dist) && *reached)) {
        if (exit_next) {
          exit_next = false;
          take(x, half[9 * (x / columns) + reduced_code(flow_map[x])]);
          continue;
        }
        int64_t next = 0;
        if (!next_of(x, &next)) break;
        const double entry = half[9 * (next / columns) + (reduced_code(flow_map[x]) + 3) % 8 + 1];
        x = next;
        exit_next = is_direction(flow_map[x]);
        take(x, entry);
      }
      const double rest = map[start];
      map[start] = rest + correction1;
      const double from_edge = first_time + rest + correction0;
      if (from_edge > top) top = from_edge;
    }
  *longest = top;
}

}  // namespace

Boolean segmental_time(int8_t vog_method, int8_t dp_percent, double divide_dist,
                       double vel_factor_ol, double vel_factor_sw, double vel_factor_ch,
                       double *longest_time, Widget parent_widget) {
  // --- Steps 1 to 3 ---
  ParentWidget parent(parent_widget);
  *longest_time = kMostNegative;
  if (sentinel != 4) return report_failure(-1, "Function called out of sequence", kFunction, 0);
  int8_t *channels[] = {channel_map_scs, channel_map_ta, channel_map_dta, channel_map_dist};
  segmental_data *records[] = {seg_scs, seg_ta, seg_dta, seg_dist};
  if (vog_method < 0 || vog_method > 3)
    return report_failure_format(-1, kFunction, 0, "Unknown method %d encountered\n",
                                 static_cast<int>(vog_method));
  const int8_t *channel = channels[vog_method];
  segmental_data *cache = records[vog_method];
  if (channel == nullptr) return report_failure(-1, "Programmer error", kFunction, 0);

  // --- Step 4 ---
  if (!(divide_dist > 0.0))
    return report_failure(-1, "Dividing distance must be > 0", kFunction, 0);
  if (dp_percent < -1 || dp_percent > 100)
    return report_failure(-1, "Bad discharge point percentage", kFunction, 0);
  const double factors[3] = {vel_factor_ch, vel_factor_ol, vel_factor_sw};
  for (int32_t k = 0; k < 3; ++k)
    if (!(factors[k] > 0.0 && factors[k] <= 100.0))
      return report_failure(-1, "Velocity factor out of range", kFunction, k + 1);

  // --- Step 5 ---
  if (cache->time_map != nullptr && cache->divide_dist == divide_dist &&
      cache->dp_percent == dp_percent && cache->vel_factor_ch == vel_factor_ch &&
      cache->vel_factor_ol == vel_factor_ol && cache->vel_factor_sw == vel_factor_sw) {
    *longest_time = cache->longest_time;
    return True;
  }
  cache->divide_dist = divide_dist;
  cache->dp_percent = dp_percent;
  cache->vel_factor_ch = vel_factor_ch;
  cache->vel_factor_ol = vel_factor_ol;
  cache->vel_factor_sw = vel_factor_sw;
  free(cache->time_map);
  cache->time_map = nullptr;
  double *map = nullptr;
  auto fail = [&](Boolean) {
    free(map);
    *longest_time = kMostNegative;
    return False;
  };

  // --- Step 6 ---
  int32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
  if (!locate_time_window(kFunction, &first_row, &last_row, &first_column, &last_column))
    return fail(False);
  map = new_time_map(kFunction);
  if (map == nullptr) return fail(False);

  // --- Step 7 ---
  double longest = kMostNegative;
  bool reached = vog_method == VOG_DTA;
  if (vog_method != VOG_DIST) {
    OverlandFactors swale;
    swale.constant = vel_factor_sw;
    double all_swale = 0;
    if (!channel_path_times(kFunction, first_row, last_row, first_column, channel, swale,
                            vel_factor_ch, kProgress, map, &all_swale))
      return fail(False);
    overland_corrections(first_row, channel, divide_dist, vel_factor_ol, vel_factor_sw,
                         vel_factor_ch, &reached, map, &longest);
  } else {
    const int64_t columns = number_of_columns;
    int32_t reported = -1;
    for (int32_t r = first_row; r <= last_row; ++r) {
      report_row_progress(kProgress, r, first_row, last_row, &reported);
      double area[3];
      for (int k = 0; k < 3; ++k)
        area[k] = pixel_area(row_to_y(r - 1 + k, fheader), fheader->x_axis_resolution,
                             fheader->y_axis_resolution) *
                  1e-6;
      const int64_t base = static_cast<int64_t>(r - first_row + 1) * columns;
      for (int32_t c = first_column; c <= last_column; ++c) {
        const int64_t index = base + (c - first_column + 1);
        if (flow_map[index] == flow_ndv) continue;
        double metres = 0;
        if (!crossing_length(index, r, c, area, kFunction, &metres)) return fail(False);
        double k = vel_factor_ch;
        if (channel[index] == 0) {
          if (index == dp_index)
            return fail(report_failure(-1, "Last segment not channel", kFunction, 3));
          k = vel_factor_sw;
        }
        if (slope_map[index] < 0)
          return fail(report_negative_slope(index, first_row, first_column, kFunction, 3));
        const double v = k * std::sqrt(static_cast<double>(slope_map[index]));
        map[index] = metres * kFeetPerMetre / v / 3600;
        if (map[index] > longest) longest = map[index];
      }
    }
  }

  // --- Step 8 ---
  if (!reached && vog_method != VOG_DIST)
    return fail(report_failure(-1, "Longest path shorter than overland flow", kFunction, 0));

  // --- Step 9 ---
  cache->time_map = map;
  cache->longest_time = longest;
  *longest_time = longest;
  return True;
}
