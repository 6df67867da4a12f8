// Grading of flat areas: loads the basin's slopes and gives every cell of
// slope 0 the drainage-weighted mean slope of what flows into it, from the
// upstream end of each flat area down to its exit.
#include "hydrograph_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

static const char FUNCTION[] = "grade_flat_areas";

Boolean near_cell(int64_t index, int32_t step, const char *text) {
  int32_t row = static_cast<int32_t>(init_map_row + index / number_of_columns - 1);
  int32_t column = static_cast<int32_t>(init_map_column + index % number_of_columns - 1);
  return report_failure_format(-1, FUNCTION, step, "%s (near coordinates %fx %fy)", text,
                               column_to_x(column, bheader), row_to_y(row, bheader));
}

}  // namespace

// Steps 7 and 8.  Each flat area is found by one upstream search from its
// exit and graded in dependency order (a cell once every marked cell that
// flows into it is graded); the scan of the grid, the checks and their order
// are the step's own.  The marks are kept apart from the slopes, so a slope
// of -1 is never taken for a marked cell.
Boolean grade_flat_cells(int16_t default_slope, const double *row_area) {
  const int64_t columns = number_of_columns;
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  const int64_t dp = dp_index;
  int64_t offset[9];
  for (int32_t d = 1; d <= 8; ++d) offset[d] = neighbour_offset(d, columns);

  // Flat cells without a direction never change; any of them, bar the
  // dangling cell, fails a flat area's spreading.
  int64_t bad_flats = 0, with_data = 0;
  for (int64_t index = 0; index < cells; ++index) {
    if (slope_map[index] == 0 && !is_direction(flow_map[index])) ++bad_flats;
    if (slope_map[index] != slope_ndv) ++with_data;
  }

  scratch_grid<uint8_t> marked = filled_scratch_grid<uint8_t>(cells, 0);
  scratch_grid<uint8_t> waiting = filled_scratch_grid<uint8_t>(cells, 0);
  std::vector<int64_t> area, ready;
  for (int64_t start = 0; start < cells; ++start) {
    if (slope_map[start] != 0) continue;

    // Step 7.1: down to the area's exit
    int64_t current = start, stop = -1, dangling = -1;
    for (int64_t steps = 0;; ++steps) {
      if (!is_direction(flow_map[current]))
        return report_failure(-1, "Bad flow direction value", FUNCTION, 1);
      int64_t next = current + offset[pointed_direction(flow_map[current])];
      if (next < 0 || next >= cells)
        return report_failure(-1, "Bad flow direction value", FUNCTION, 1);
      if (slope_map[next] != 0) {
        stop = next;
        break;
      }
      if (codes_opposed(flow_map[current], flow_map[next])) {
        if (current != dp && next != dp)
          return report_failure(-1, "Mirror flow inside flat area", FUNCTION, 0);
        dangling = next;
        stop = next;
        break;
      }
      if (steps >= max_index) return near_cell(start, 0, "Flat area flows in a cycle");
      current = next;
    }
    const int64_t last = current;

    // Step 7.2: no hole where the walk stops
    if (dangling < 0 && last != dp && stop != dp && codes_opposed(flow_map[last], flow_map[stop]))
      return report_failure(-1, "Hole found in basin", FUNCTION, 0);

    // Steps 7.3 and 7.4: mark the area upstream of its exit
    area.clear();
    marked[last] = 1;
    area.push_back(last);
    bool dangling_bad =
        dangling >= 0 && slope_map[dangling] == 0 && !is_direction(flow_map[dangling]);
    if (bad_flats - (dangling_bad ? 1 : 0) > 0)
      return report_failure(-1, "Bad flow direction value", FUNCTION, 2);
    for (size_t k = 0; k < area.size(); ++k) {
      int64_t x = area[k];
      for (int32_t d = 1; d <= 8; ++d) {
        int64_t y = x + offset[d];
        if (slope_map[y] != 0 || y == dangling || marked[y]) continue;
        if (pointed_direction(flow_map[y]) != FLOW_OPPOSITE[d]) continue;
        marked[y] = 1;
        area.push_back(y);
      }
    }

    // Step 7.5: a basin that is one flat area
    if (static_cast<int64_t>(area.size()) == with_data) {
      for (int64_t x : area) slope_map[x] = default_slope;
      return True;
    }

    // Step 7.6: grade from the rim down
    ready.clear();
    for (int64_t x : area) {
      uint8_t count = 0;
      for (int32_t d = 1; d <= 8; ++d) {
        int64_t n = x + offset[d];
        if (marked[n] && n != dp && drains_into(flow_map[n], d)) ++count;
      }
      waiting[x] = count;
      if (count == 0) ready.push_back(x);
    }
    size_t graded = 0;
    while (!ready.empty()) {
      int64_t x = ready.back();
      ready.pop_back();
      int64_t row = grid_row_of(x, columns);
      double numerator = 0.0, denominator = 0.0;
      for (int32_t d = 1; d <= 8; ++d) {
        int64_t n = x + offset[d];
        if (n == dp || !drains_into(flow_map[n], d)) continue;
        double w = accum_map[n] + row_area[row + FLOW_ROW_STEP[d]];
        numerator += w * slope_map[n];
        denominator += w;
      }
      int16_t slope =
          std::fabs(denominator) <= 1e-10 ? default_slope : truncate_short(numerator / denominator);
      slope_map[x] = slope;
      if (slope == slope_ndv) --with_data;
      marked[x] = 0;
      ++graded;
      if (x == dp) continue;
      int64_t next = x + offset[pointed_direction(flow_map[x])];
      if (marked[next] && --waiting[next] == 0) ready.push_back(next);
    }

    // Step 7.7: every cell of the area graded
    if (graded != area.size()) {
      for (int64_t x : area) marked[x] = 0;
      return report_failure(-1, "Fatal programming error", FUNCTION, 1);
    }
  }

  // Step 8: no basin cell left flat
  for (int64_t index = 0; index < cells; ++index)
    if (slope_map[index] == 0) return report_failure(-1, "Fatal programming error", FUNCTION, 2);
  return True;
}

Boolean grade_flat_areas(raster_header *slope_header, int16_t default_slope, Widget parent_widget) {
  message_parent parent(parent_widget);
  // Step 1: the call in sequence, the earlier slope map released
  if (sentinel != 3) return report_failure(-1, "Function called out of sequence", FUNCTION, 0);
  free(slope_map);
  slope_map = nullptr;
  double *row_area = nullptr;
  auto fail = [&](Boolean) {
    free(slope_map);
    slope_map = nullptr;
    free(row_area);
    close_raster_file(slope_header);
    return False;
  };

  // Step 2: the default slope
  if (default_slope < 1 || default_slope > 10)
    return fail(report_failure(-1, "Default value out of range", FUNCTION, 0));

  // Step 3: one grid
  const double pairs[4][2] = {{bheader->x_axis_resolution, slope_header->x_axis_resolution},
                              {bheader->y_axis_resolution, slope_header->y_axis_resolution},
                              {bheader->x_axis_offset, slope_header->x_axis_offset},
                              {bheader->y_axis_offset, slope_header->y_axis_offset}};
  for (int k = 0; k < 4; ++k)
    if (!compare_doubles(pairs[k][0], pairs[k][1], -1))
      return fail(report_failure(200, slope_header->data_source, FUNCTION, k + 1));

  // Step 4: the window in the slope raster
  int32_t first_column = x_to_column(column_to_x(init_map_column, bheader), slope_header);
  if (!check_raster_column(first_column, slope_header, FUNCTION, 1)) return fail(False);
  int32_t last_column =
      x_to_column(column_to_x(init_map_column + map_columns - 1, bheader), slope_header);
  if (!check_raster_column(last_column, slope_header, FUNCTION, 2)) return fail(False);
  int32_t first_row = y_to_row(row_to_y(init_map_row, bheader), slope_header);
  if (!check_raster_row(first_row, slope_header, FUNCTION, 1)) return fail(False);
  int32_t last_row = y_to_row(row_to_y(init_map_row + map_rows - 1, bheader), slope_header);
  if (!check_raster_row(last_row, slope_header, FUNCTION, 2)) return fail(False);

  // Step 5: the slope map
  slope_ndv = truncate_short(slope_header->no_data_value);
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  slope_map = allocate_grid<int16_t>(cells);
  if (slope_map == nullptr) return fail(report_failure(300, "slope map", FUNCTION, 0));
  std::fill(slope_map, slope_map + cells, slope_ndv);

  // Step 6: load the basin's slopes
  if (!open_raster_file(RASTER_OPEN_READ, slope_header)) return fail(False);
  const int64_t columns = number_of_columns;
  for (int32_t i = 1; i <= map_rows; ++i) {
    if (!read_raster_file(first_row + i - 1, slope_header)) return fail(False);
    const double *data = slope_header->data;
    for (int32_t j = 1; j <= map_columns; ++j) {
      int64_t index = static_cast<int64_t>(i) * columns + j;
      if (flow_map[index] == flow_ndv) continue;
      int16_t value = truncate_short(data[first_column + j - 1]);
      if (value == slope_ndv)
        return fail(report_failure(-1, "No data slope inside basin", FUNCTION, 0));
      slope_map[index] = value;
    }
  }
  if (!close_raster_file(slope_header)) return fail(False);

  // Steps 7 to 9: the flat areas graded
  row_area = grid_row_areas(bheader, init_map_row);
  if (row_area == nullptr) return fail(report_failure(300, "slope map", FUNCTION, 0));
  if (!grade_flat_cells(default_slope, row_area)) return fail(False);
  free(row_area);
  sentinel = 4;
  return True;
}
