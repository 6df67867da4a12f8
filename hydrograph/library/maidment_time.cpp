// Slope and accumulation time map: a velocity proportional to the square
// roots of slope and drainage area, scaled so that the basin's mean factor
// runs at the given mean velocity; cached per slot by that velocity.
#include "hydrograph_internal.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const char kFunction[] = "maidment_time";
const double kMostNegative = -1.7976931348623157e308;

maidment_data *slot_cache(int8_t vog_method) {
  switch (vog_method) {
    case VOG_SCS:
      return maid_scs;
    case VOG_TA:
      return maid_ta;
    case VOG_DTA:
      return maid_dta;
    case VOG_DIST:
      return maid_dist;
    default:
      return nullptr;
  }
}

// A slope under a square root must not be negative: the time would be NaN.
Boolean negative_slope(int64_t index, int32_t first_row, int32_t first_column, int32_t step) {
  int32_t row = static_cast<int32_t>(first_row + index / number_of_columns - 1);
  int32_t column = static_cast<int32_t>(first_column + index % number_of_columns - 1);
  return report_failure_format(
      -1, kFunction, step, "Negative slope %d in basin (near coordinates %fx %fy)",
      static_cast<int>(slope_map[index]), column_to_x(column, fheader), row_to_y(row, fheader));
}

}  // namespace

Boolean maidment_time(int8_t vog_method, double mean_velocity, double *longest_time,
                      Widget parent_widget) {
  // --- Steps 1 to 3 ---
  ParentWidget parent(parent_widget);
  *longest_time = kMostNegative;
  maidment_data *cache = slot_cache(vog_method);
  if (cache == nullptr) return report_failure(-1, "Bad VOG method", kFunction, 0);
  if (sentinel != 4) return report_failure(-1, "Function called out of sequence", kFunction, 0);
  if (cache->time_map != nullptr && cache->mean_velocity == mean_velocity) {
    *longest_time = cache->longest_time;
    return True;
  }
  cache->mean_velocity = mean_velocity;
  free(cache->time_map);
  cache->time_map = nullptr;
  double *map = nullptr;
  auto fail = [&](Boolean) {
    free(map);
    *longest_time = kMostNegative;
    return False;
  };

  // --- Step 4 ---
  int32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
  if (!locate_time_window(kFunction, &first_row, &last_row, &first_column, &last_column))
    return fail(False);
  map = new_time_map(kFunction);
  if (map == nullptr) return fail(False);
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  double factor_sum = 0.0;
  int64_t factor_cells = 0;
  for (int64_t k = 0; k < cells; ++k) {
    if (slope_map[k] == slope_ndv) continue;
    if (slope_map[k] < 0) return fail(negative_slope(k, first_row, first_column, 0));
    factor_sum += std::sqrt(static_cast<double>(slope_map[k])) * std::sqrt(accum_map[k]);
    ++factor_cells;
  }
  const double mean_factor = factor_sum / factor_cells;

  const int64_t columns = number_of_columns;
  // Geodesic half-cell lengths of each grid row and direction.
  std::vector<double> half(static_cast<size_t>(number_of_rows) * 9);
  for (int32_t i = 0; i < number_of_rows; ++i) half_cell_lengths(first_row + i - 1, &half[9 * i]);
  auto row_area = [&](int32_t r) {
    return pixel_area(row_to_y(r, fheader), fheader->x_axis_resolution,
                      fheader->y_axis_resolution) *
           1e-6;
  };

  if (vog_method != VOG_DIST) {
    // --- Step 5: each walk times the cells down to the first one timed,
    // with the cell area of the row it started in ---
    std::vector<int64_t> walk;
    ScratchGrid<uint8_t> on_walk = filled_scratch_grid<uint8_t>(cells, 0);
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
          if (on_walk[x]) {
            for (int64_t w : walk) on_walk[w] = 0;
            return fail(report_walk_cycle(start));
          }
          walk.push_back(x);
          on_walk[x] = 1;
          if (x == dp_index || !is_direction(flow_map[x])) break;
          int64_t next = x + neighbour_offset(reduced_code(flow_map[x]), columns);
          if (next != dp_index && codes_opposed(flow_map[x], flow_map[next])) break;
          if (flow_map[next] == flow_ndv) break;
          if (map[next] != time_ndv) {
            walk.push_back(next);
            break;
          }
          x = next;
        }
        for (int64_t w : walk) on_walk[w] = 0;
        // Back up the path: each cell's downstream half, then its upstream
        // half (the start cell's too, for the longest time).
        auto factor = [&](int64_t index, int32_t step) -> double {
          if (slope_map[index] == slope_ndv) {
            report_failure(-1, "Slope no data value in basin", kFunction, step);
            return -1;
          }
          if (accum_map[index] == accum_ndv) {
            report_failure(-1, "Accumulation no data value in basin", kFunction, step);
            return -1;
          }
          if (slope_map[index] < 0) {
            negative_slope(index, first_row, first_column, step);
            return -1;
          }
          return std::sqrt(static_cast<double>(slope_map[index])) *
                 std::sqrt(accum_map[index] + a / 2) / mean_factor;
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
            int32_t up = (reduced_code(flow_map[walk[k - 1]]) + 3) % 8 + 1;
            t += half[9 * (y / columns) + up] / f / 3600;
          }
        }
        while (k > 0) {
          int64_t w = walk[--k];
          double f = factor(w, 0);
          if (f < 0) return fail(False);
          const double *h = &half[9 * (w / columns)];
          const bool leaves = is_direction(flow_map[w]);
          // The half it was entered by (for the start, the half upstream
          // along its own direction), and the half it leaves by; a cell
          // without direction has no half out, and as a start no halves.
          int32_t up = 0;
          if (k > 0)
            up = (reduced_code(flow_map[walk[k - 1]]) + 3) % 8 + 1;
          else if (leaves)
            up = (reduced_code(flow_map[w]) + 3) % 8 + 1;
          if (leaves) {
            t += h[reduced_code(flow_map[w])] / f / 3600;
            map[w] = t;
            if (up) t += h[up] / f / 3600;
          } else {
            if (up) t += h[up] / f / 3600;
            map[w] = t;
          }
        }
        if (t > longest) longest = t;
      }
    }
    // --- Step 6 ---
    for (int64_t k = 0; k < cells; ++k)
      if (map[k] != time_ndv) map[k] /= mean_velocity;
    *longest_time = longest / mean_velocity;
  } else {
    // --- Step 7: crossing times ---
    double longest = kMostNegative;
    for (int32_t r = first_row; r <= last_row; ++r) {
      double area[3] = {row_area(r - 1), row_area(r), row_area(r + 1)};
      const int64_t base = static_cast<int64_t>(r - first_row + 1) * columns;
      for (int32_t c = first_column; c <= last_column; ++c) {
        const int64_t index = base + (c - first_column + 1);
        if (flow_map[index] == flow_ndv) continue;
        double metres = 0;
        if (!crossing_length(index, r, c, area, kFunction, &metres)) return fail(False);
        if (slope_map[index] == slope_ndv)
          return fail(report_failure(-1, "Slope no data value in basin", kFunction, 2));
        if (accum_map[index] == accum_ndv)
          return fail(report_failure(-1, "Accumulation no data value in basin", kFunction, 3));
        if (slope_map[index] < 0) return fail(negative_slope(index, first_row, first_column, 2));
        double v = mean_velocity * std::sqrt(static_cast<double>(slope_map[index])) *
                   std::sqrt(accum_map[index] + area[1] / 2) / mean_factor;
        map[index] = metres / v / 3600;
        if (map[index] > longest) longest = map[index];
      }
    }
    *longest_time = longest;
  }

  // --- Step 8 ---
  cache->time_map = map;
  cache->longest_time = *longest_time;
  return True;
}
