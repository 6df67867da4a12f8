// Flow accumulation: the area draining into every cell of the basin, with
// the whole area of each upstream basin added where its outflow enters.
#include "hydrograph_internal.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

const char kFunction[] = "generate_accumulation";
const int kRowStep[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};

}  // namespace

// Step 7 in dependency order: a cell is summed once every neighbour that
// drains into it has its value (neighbours in the order 1 to 8, as the
// sweeps add them, so the doubles are the same), then its downstream
// neighbour's count of missing inflows drops.  The grid is scanned in the
// order most flow runs with (forward when most cells drain south or east,
// backward otherwise), so most cells are reached by the scan itself and only
// flow against it is followed cell by cell.  Cells left without a value lie
// on or below a cycle.
Boolean accumulate_cells(const double *row_area, int32_t number_upstream,
                         const double *upstream_area, const int32_t *entry_index, double blank) {
  const int64_t columns = number_of_columns;
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  int64_t offset[9];
  for (int32_t d = 1; d <= 8; ++d) offset[d] = neighbour_offset(d, columns);
  const int64_t dp = dp_index;

  // Missing inflows of each basin cell, the directions they come from (bit
  // d - 1 for the neighbour in direction d), and which way most flow runs.
  ScratchGrid<uint8_t> missing = filled_scratch_grid<uint8_t>(cells, 0);
  ScratchGrid<uint8_t> inflows = filled_scratch_grid<uint8_t>(cells, 0);
  int64_t forward = 0, backward = 0, basin_cells = 0, summed = 0;
  for (int64_t i = 1; i <= map_rows; ++i) {
    const int64_t base = i * columns;
    for (int64_t j = 1; j <= map_columns; ++j) {
      const int64_t index = base + j;
      if (flow_map[index] == flow_ndv) continue;
      ++basin_cells;
      int32_t d = pointed_direction(flow_map[index]);
      if (d == 0 || index == dp) continue;
      int64_t next = index + offset[d];
      if (flow_map[next] == flow_ndv) continue;
      ++missing[next];
      inflows[next] |= static_cast<uint8_t>(1u << ((d + 3) % 8));
      ++(offset[d] > 0 ? forward : backward);
    }
  }
  const bool reverse = backward > forward;
  // Entry cells of upstream basins carry a flag beside their count (at most
  // 8), so only they look up the area that enters.
  const uint8_t kEntry = 0x80;
  std::unordered_map<int64_t, double> entering;
  for (int32_t k = 0; k < number_upstream; ++k) {
    entering.emplace(entry_index[k], upstream_area[k]);
    if (entry_index[k] >= 0 && entry_index[k] < cells) missing[entry_index[k]] |= kEntry;
  }

  // Only the neighbours that drain into the cell, from direction 1 up.
  auto sum = [&](int64_t index, int64_t row) {
    double value = 0.0;
    for (uint32_t from = inflows[index]; from != 0; from &= from - 1) {
      const int32_t d = __builtin_ctz(from) + 1;
      int64_t n = index + offset[d];
      if (accum_map[n] == accum_ndv) continue;
      value += accum_map[n] + row_area[row + kRowStep[d]];
    }
    if (missing[index] & kEntry) value += entering.find(index)->second;
    accum_map[index] = value;
    summed += value != blank;
  };

  auto visit = [&](int64_t index, int64_t row) {
    if ((missing[index] & ~kEntry) != 0 || accum_map[index] != blank || flow_map[index] == flow_ndv)
      return;
    const int64_t scanned = index;
    // Down the flow path while each cell below has all its inflows and the
    // scan has passed it.
    for (;;) {
      sum(index, row);
      int32_t d = pointed_direction(flow_map[index]);
      if (d == 0 || index == dp) break;
      int64_t next = index + offset[d];
      if (flow_map[next] == flow_ndv || (--missing[next] & ~kEntry) != 0) break;
      if (reverse ? next < scanned : next > scanned) break;
      index = next;
      row += kRowStep[d];
    }
  };
  if (reverse) {
    for (int64_t i = map_rows; i >= 1; --i)
      for (int64_t j = map_columns; j >= 1; --j) visit(i * columns + j, i);
  } else {
    for (int64_t i = 1; i <= map_rows; ++i)
      for (int64_t j = 1; j <= map_columns; ++j) visit(i * columns + j, i);
  }

  // Every basin cell has its value (each is summed once at most): none lies
  // on or below a cycle.
  if (summed == basin_cells) return True;
  for (int64_t i = 1; i <= map_rows; ++i)
    for (int64_t j = 1; j <= map_columns; ++j) {
      int64_t index = i * columns + j;
      if (flow_map[index] != flow_ndv && accum_map[index] == blank) {
        int32_t first_row = 0, first_column = 0;
        window_origin(fheader, &first_row, &first_column);
        return report_failure_format(
            -1, kFunction, 0,
            "Flow runs in a cycle: no accumulation for the cell near coordinates %fx %fy",
            column_to_x(static_cast<int32_t>(first_column + j - 1), fheader),
            row_to_y(static_cast<int32_t>(first_row + i - 1), fheader));
      }
    }
  return True;
}

Boolean generate_accumulation(vector_header *vheader, Widget parent_widget) {
  ParentWidget parent(parent_widget);
  // --- Step 1 ---
  if (sentinel != 2) return report_failure(-1, "Function called out of sequence", kFunction, 0);
  free(accum_map);
  accum_map = nullptr;
  const double blank = accum_ndv == -1.0 ? -2.0 : -1.0;
  bool fetching = false;
  std::vector<double> upstream_area;
  std::vector<int32_t> entry_index;
  double *row_area = nullptr;
  auto fail = [&](Boolean) {
    if (fetching) end_attribute_fetch();
    free(accum_map);
    accum_map = nullptr;
    free(row_area);
    close_raster_file(fheader);
    return False;
  };

  // --- Step 2: the window in the flow raster ---
  int32_t first_row = y_to_row(row_to_y(init_map_row, bheader), fheader);
  if (!check_raster_row(first_row, fheader, kFunction, 1)) return fail(False);
  int32_t last_row = y_to_row(row_to_y(init_map_row + map_rows - 1, bheader), fheader);
  if (!check_raster_row(last_row, fheader, kFunction, 2)) return fail(False);
  int32_t first_column = x_to_column(column_to_x(init_map_column, bheader), fheader);
  if (!check_raster_column(first_column, fheader, kFunction, 1)) return fail(False);
  int32_t last_column =
      x_to_column(column_to_x(init_map_column + map_columns - 1, bheader), fheader);
  if (!check_raster_column(last_column, fheader, kFunction, 2)) return fail(False);
  const int64_t columns = number_of_columns;
  auto grid_index = [&](int32_t row, int32_t column) {
    return (static_cast<int64_t>(row) - first_row + 1) * columns +
           (static_cast<int64_t>(column) - first_column + 1);
  };

  // --- Step 3 ---
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  accum_map = allocate_grid<double>(cells);
  if (accum_map == nullptr) return fail(report_failure(300, "accumulation map", kFunction, 0));
  for (int64_t index = 0; index < cells; ++index)
    accum_map[index] = flow_map[index] == flow_ndv ? accum_ndv : blank;

  // --- Step 4: the discharge point ---
  struct sqlda *row = nullptr;
  fetching = true;
  if (!fetch_basin_row(vheader->object_attribute_table, &row, kFunction)) return fail(False);
  double latitude = 0, longitude = 0;
  if (!attribute_number(row, "pnt_lat_adjusted", &latitude, kFunction, 1) ||
      !attribute_number(row, "pnt_lng_adjusted", &longitude, kFunction, 2))
    return fail(False);
  end_attribute_fetch();
  fetching = false;
  int32_t column = x_to_column(longitude, fheader);
  if (!check_raster_column(column, fheader, kFunction, 3)) return fail(False);
  int32_t raster_row = y_to_row(latitude, fheader);
  if (!check_raster_row(raster_row, fheader, kFunction, 3)) return fail(False);
  int64_t outlet = grid_index(raster_row, column);
  if (outlet <= number_of_columns || outlet > max_index)
    return fail(report_failure(-1, "Upstream entry bad index", kFunction, 1));

  // --- Step 5: the upstream basins ---
  int32_t number_columns = 0, number_upstream = 0;
  fetching = true;
  if (!table_fetch_row(GO_INITIALIZE, vheader->object_attribute_table, "down_basin_id", "=",
                       nullptr, basin_id, nullptr, nullptr, nullptr, 0, &number_columns,
                       &number_upstream, &row))
    return fail(False);
  if (number_upstream > 0) {
    try {
      upstream_area.assign(number_upstream, 0.0);
    } catch (const std::bad_alloc &) {
      return fail(report_failure(300, "upstream arrays", kFunction, 0));
    }
    try {
      entry_index.assign(number_upstream, 0);
    } catch (const std::bad_alloc &) {
      return fail(report_failure(300, "entry indices array", kFunction, 0));
    }
    if (!open_raster_file(RASTER_OPEN_READ, fheader)) return fail(False);
    for (int32_t k = 0; k < number_upstream; ++k) {
      int32_t left = 0;
      if (!table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                           nullptr, 0, &number_columns, &left, &row))
        return fail(False);
      double area = 0;
      if (!attribute_number(row, "total_area", &area, kFunction, 3) ||
          !attribute_number(row, "pnt_lat_adjusted", &latitude, kFunction, 4) ||
          !attribute_number(row, "pnt_lng_adjusted", &longitude, kFunction, 5))
        return fail(False);
      int32_t up_column = x_to_column(longitude, fheader);
      if (!check_raster_column(up_column, fheader, kFunction, 4)) return fail(False);
      int32_t up_row = y_to_row(latitude, fheader);
      if (!check_raster_row(up_row, fheader, kFunction, 4)) return fail(False);
      if (!read_raster_file(up_row, fheader)) return fail(False);
      int32_t code = truncate_long(fheader->data[up_column]);
      if (code < 1 || code > 8)
        return fail(report_failure(-1, "Bad flow direction of upstream dp", kFunction, 0));
      int64_t entry = grid_index(up_row, up_column) + neighbour_offset(code, columns);
      if (entry <= number_of_columns || entry > max_index)
        return fail(report_failure(-1, "Upstream entry bad index", kFunction, 2));
      for (int32_t e = 0; e < k; ++e)
        if (entry_index[e] == entry)
          return fail(report_failure(-1, "Upstream entry bad index", kFunction, 3));
      upstream_area[k] = area;
      entry_index[k] = static_cast<int32_t>(entry);
    }
    if (!close_raster_file(fheader)) return fail(False);
  }
  // --- Step 6 ---
  end_attribute_fetch();
  fetching = false;

  // --- Step 7 ---
  row_area = grid_row_areas(fheader, first_row);
  if (row_area == nullptr) return fail(report_failure(300, "accumulation map", kFunction, 0));
  if (!accumulate_cells(row_area, number_upstream, upstream_area.data(), entry_index.data(), blank))
    return fail(False);

  // --- Step 8 ---
  free(row_area);
  sentinel = 3;
  return True;
}
