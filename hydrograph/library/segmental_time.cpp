// Segmental time map: along each flow path overland flow for a dividing
// distance, then shallow concentrated (swale) flow, and channel flow from
// the first channel cell on, each at its own K * sqrt(s) feet per second.
#include "hydrograph_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

static const char FUNCTION[] = "segmental_time";
const char kProgress[] = "Generating unit hydrograph...  Computing time map %-d percent complete";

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
  const double scale = kFeetPerMetre / kSecondsPerHour;
  const std::vector<double> half = grid_half_lengths(first_row);
  const double *roots = slope_root_table();
  auto next_of = [&](int64_t x, int64_t *next) {
    if (x == dp_index || !is_direction(flow_map[x])) return false;
    *next = x + neighbour_offset(reduced_code(flow_map[x]), columns);
    if (*next != dp_index && codes_opposed(flow_map[x], flow_map[*next])) return false;
    return flow_map[*next] != flow_ndv;
  };
  // Overland less swale time of `metres` in cell x.
  auto saving = [&](int64_t x, double metres) {
    const double root = slope_root(roots, slope_map[x]);
    return metres * scale / (factor_ol * root) - metres * scale / (factor_sw * root);
  };

  double top = kMostNegative;
  for (int64_t i = 1; i <= map_rows; ++i)
    for (int64_t j = 1; j <= map_columns; ++j) {
      const int64_t start = i * columns + j;
      if (flow_map[start] == flow_ndv) continue;
      const bool exits = is_direction(flow_map[start]);
      const int32_t d = exits ? reduced_code(flow_map[start]) : 0;
      const double first = exits ? half[9 * i + FLOW_OPPOSITE[d]] : 0.0;
      const double root = slope_root(roots, slope_map[start]);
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
          take(x, half[9 * grid_row_of(x, columns) + reduced_code(flow_map[x])]);
          continue;
        }
        int64_t next = 0;
        if (!next_of(x, &next)) break;
        const double entry =
            half[9 * grid_row_of(next, columns) + FLOW_OPPOSITE[reduced_code(flow_map[x])]];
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
  // Steps 1 to 3: the slot, the call in sequence
  message_parent parent(parent_widget);
  *longest_time = kMostNegative;
  if (sentinel != 4) return report_failure(-1, "Function called out of sequence", FUNCTION, 0);
  time_map_slot slot;
  if (!find_time_map_slot(vog_method, &slot))
    return report_failure_format(-1, FUNCTION, 0, "Unknown method %d encountered\n",
                                 static_cast<int>(vog_method));
  const int8_t *channel = slot.channel;
  segmental_data *cache = slot.segmental;
  if (channel == nullptr) return report_failure(-1, "Programmer error", FUNCTION, 0);

  // Step 4: the call's values
  if (!(divide_dist > 0.0)) return report_failure(-1, "Dividing distance must be > 0", FUNCTION, 0);
  if (dp_percent < -1 || dp_percent > 100)
    return report_failure(-1, "Bad discharge point percentage", FUNCTION, 0);
  const double factors[3] = {vel_factor_ch, vel_factor_ol, vel_factor_sw};
  for (int32_t k = 0; k < 3; ++k)
    if (!(factors[k] > 0.0 && factors[k] <= 100.0))
      return report_failure(-1, "Velocity factor out of range", FUNCTION, k + 1);

  // Step 5: a cached map that fits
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
  time_map_build build;
  auto fail = [&](Boolean) { return abandon_time_map(&build, longest_time); };

  // Step 6: a new map over the window
  if (!start_time_map(FUNCTION, &cache->time_map, &build)) return fail(False);
  double *map = build.map;
  const int32_t first_row = build.first_row, last_row = build.last_row;
  const int32_t first_column = build.first_column;

  // Step 7: the times, along the paths or across each cell
  double longest = kMostNegative;
  bool reached = vog_method == VOG_DTA;
  if (vog_method != VOG_DIST) {
    overland_factors swale;
    swale.constant = vel_factor_sw;
    double all_swale = 0;
    if (!channel_path_times(FUNCTION, first_row, last_row, first_column, channel, swale,
                            vel_factor_ch, kProgress, map, &all_swale))
      return fail(False);
    overland_corrections(first_row, channel, divide_dist, vel_factor_ol, vel_factor_sw,
                         vel_factor_ch, &reached, map, &longest);
  } else {
    overland_factors swale;
    swale.constant = vel_factor_sw;
    if (!channel_crossing_times(FUNCTION, 3, build, channel, swale, vel_factor_ch, kProgress,
                                &longest))
      return fail(False);
  }

  // Step 8: the longest path reaches past the overland flow
  if (!reached && vog_method != VOG_DIST)
    return fail(report_failure(-1, "Longest path shorter than overland flow", FUNCTION, 0));

  // Step 9: the map kept in the slot
  keep_time_map(&build, longest, &cache->time_map, &cache->longest_time, longest_time);
  return True;
}
