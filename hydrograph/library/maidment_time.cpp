// Slope and accumulation time map: a velocity proportional to the square
// roots of slope and drainage area, scaled so that the basin's mean factor
// runs at the given mean velocity; cached per slot by that velocity.
#include "hydrograph_internal.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

static const char FUNCTION[] = "maidment_time";

}  // namespace

Boolean maidment_time(int8_t vog_method, double mean_velocity, double *longest_time,
                      Widget parent_widget) {
  // Steps 1 to 3: the slot, the call and a cached map that fits
  message_parent parent(parent_widget);
  *longest_time = kMostNegative;
  time_map_slot slot;
  if (!find_time_map_slot(vog_method, &slot) || slot.maidment == nullptr)
    return report_failure(-1, "Bad VOG method", FUNCTION, 0);
  maidment_data *cache = slot.maidment;
  if (sentinel != 4) return report_failure(-1, "Function called out of sequence", FUNCTION, 0);
  if (cache->time_map != nullptr && cache->mean_velocity == mean_velocity) {
    *longest_time = cache->longest_time;
    return True;
  }
  cache->mean_velocity = mean_velocity;
  time_map_build build;
  auto fail = [&](Boolean) { return abandon_time_map(&build, longest_time); };
  auto negative_slope = [&](int64_t index, int32_t step) {
    return report_negative_slope(index, build.first_row, build.first_column, FUNCTION, step);
  };

  // Step 4: a new map over the window
  if (!start_time_map(FUNCTION, &cache->time_map, &build)) return fail(False);
  double *map = build.map;
  const int32_t first_row = build.first_row, last_row = build.last_row;
  const int32_t first_column = build.first_column, last_column = build.last_column;
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  double factor_sum = 0.0;
  int64_t factor_cells = 0;
  for (int64_t k = 0; k < cells; ++k) {
    if (slope_map[k] == slope_ndv) continue;
    if (slope_map[k] < 0) return fail(negative_slope(k, 0));
    factor_sum += std::sqrt(static_cast<double>(slope_map[k])) * std::sqrt(accum_map[k]);
    ++factor_cells;
  }
  const double mean_factor = factor_sum / factor_cells;

  const int64_t columns = number_of_columns;
  // Geodesic half-cell lengths of each grid row and direction.
  const std::vector<double> half = grid_half_lengths(first_row);
  auto row_area = [&](int32_t r) {
    return pixel_area(row_to_y(r, fheader), fheader->x_axis_resolution,
                      fheader->y_axis_resolution) *
           kSquareKilometresPerSquareMetre;
  };

  if (vog_method != VOG_DIST) {
    // Step 5: each walk times the cells down to the first one timed,
    // with the cell area of the row it started in
    // A cell on the walk being followed holds kOnWalk in the map, which no
    // time can be, until the walk is timed.
    const double kOnWalk = -1.0;
    const double *roots = slope_root_table();
    std::vector<int64_t> walk;
    int32_t reported = -1;
    double longest = kMostNegative;
    for (int32_t r = first_row; r <= last_row; ++r) {
      report_row_progress(
          "Generating unit hydrograph...  Calculating time map %-d percent complete", r, first_row,
          last_row, &reported);
      const double a = row_area(r);
      const int64_t base = static_cast<int64_t>(r - first_row + 1) * columns;
      for (int32_t c = first_column; c <= last_column; ++c) {
        const int64_t start = base + (c - first_column + 1);
        if (flow_map[start] == flow_ndv || map[start] != time_ndv) continue;
        // Down the path as the walker goes, to its end or the first timed cell.
        walk.clear();
        int64_t x = start;
        for (;;) {
          if (map[x] == kOnWalk) return fail(report_walk_cycle(start));
          walk.push_back(x);
          map[x] = kOnWalk;
          if (x == dp_index || !is_direction(flow_map[x])) break;
          int64_t next = x + neighbour_offset(reduced_code(flow_map[x]), columns);
          if (next != dp_index && codes_opposed(flow_map[x], flow_map[next])) break;
          if (flow_map[next] == flow_ndv) break;
          if (map[next] != time_ndv && map[next] != kOnWalk) {
            walk.push_back(next);
            break;
          }
          x = next;
        }
        for (int64_t w : walk)
          if (map[w] == kOnWalk) map[w] = time_ndv;
        // Back up the path: each cell's downstream half, then its upstream
        // half (the start cell's too, for the longest time).
        auto factor = [&](int64_t index, int32_t step) -> double {
          if (slope_map[index] == slope_ndv) {
            report_failure(-1, "Slope no data value in basin", FUNCTION, step);
            return -1;
          }
          if (accum_map[index] == accum_ndv) {
            report_failure(-1, "Accumulation no data value in basin", FUNCTION, step);
            return -1;
          }
          if (slope_map[index] < 0) {
            negative_slope(index, step);
            return -1;
          }
          return slope_root(roots, slope_map[index]) * std::sqrt(accum_map[index] + a / 2) /
                 mean_factor;
        };
        double t = 0.0;
        size_t k = walk.size();
        if (map[walk[k - 1]] != time_ndv) {
          // The walk met a timed cell: its time stands, and its upstream
          // half is crossed at this walk's factor; a cell without direction
          // has only that half, entered as a timed cell, adding nothing.
          int64_t y = walk[--k];
          t = map[y];
          if (is_direction(flow_map[y])) {
            double f = factor(y, 1);
            if (f < 0) return fail(False);
            int32_t up = FLOW_OPPOSITE[reduced_code(flow_map[walk[k - 1]])];
            t += half[9 * grid_row_of(y, columns) + up] / f / kSecondsPerHour;
          }
        }
        while (k > 0) {
          int64_t w = walk[--k];
          double f = factor(w, 0);
          if (f < 0) return fail(False);
          const double *h = &half[9 * grid_row_of(w, columns)];
          const bool leaves = is_direction(flow_map[w]);
          // The half it was entered by (for the start, the half upstream
          // along its own direction), and the half it leaves by; a cell
          // without direction has no half out, and as a start no halves.
          int32_t up = 0;
          if (k > 0)
            up = FLOW_OPPOSITE[reduced_code(flow_map[walk[k - 1]])];
          else if (leaves)
            up = FLOW_OPPOSITE[reduced_code(flow_map[w])];
          if (leaves) {
            t += h[reduced_code(flow_map[w])] / f / kSecondsPerHour;
            map[w] = t;
            if (up) t += h[up] / f / kSecondsPerHour;
          } else {
            if (up) t += h[up] / f / kSecondsPerHour;
            map[w] = t;
          }
        }
        if (t > longest) longest = t;
      }
    }
    // Step 6: every time at the basin's mean velocity
    for (int64_t k = 0; k < cells; ++k)
      if (map[k] != time_ndv) map[k] /= mean_velocity;
    *longest_time = longest / mean_velocity;
  } else {
    // Step 7: crossing times
    double longest = kMostNegative;
    const int32_t width = build.last_column - build.first_column + 1;
    crossing_row lengths;
    for (int32_t r = first_row; r <= last_row; ++r) {
      const int64_t i = r - first_row + 1;
      crossing_lengths(r, i, width, &lengths);
      const double area = lengths.area[1];
      const int64_t base = i * columns;
      for (int32_t j = 1; j <= width; ++j) {
        const int64_t index = base + j;
        if (flow_map[index] == flow_ndv) continue;
        if (j == lengths.bad_column) return fail(report_crossing_fault(lengths.fault, FUNCTION));
        const double metres = lengths.metres[j];
        if (slope_map[index] == slope_ndv)
          return fail(report_failure(-1, "Slope no data value in basin", FUNCTION, 2));
        if (accum_map[index] == accum_ndv)
          return fail(report_failure(-1, "Accumulation no data value in basin", FUNCTION, 3));
        if (slope_map[index] < 0) return fail(negative_slope(index, 2));
        double v = mean_velocity * std::sqrt(static_cast<double>(slope_map[index])) *
                   std::sqrt(accum_map[index] + area / 2) / mean_factor;
        map[index] = metres / v / kSecondsPerHour;
        if (map[index] > longest) longest = map[index];
      }
    }
    *longest_time = longest;
  }

  // Step 8: the map kept in the slot
  keep_time_map(&build, *longest_time, &cache->time_map, &cache->longest_time, longest_time);
  return True;
}
