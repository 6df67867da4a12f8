// Flow accumulation: the area draining into every cell of the basin, with
// the whole area of each upstream basin added where its outflow enters.
#include "hydrograph_internal.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

static const char FUNCTION[] = "generate_accumulation";

// Sets `bit` in out[j] where in[j] is `back`, for the inner cells 1 to
// width - 2 of a row: one direction's inflows, in vector instructions (kept
// out of line: inlined into the loop over directions it is not vectorised).
__attribute__((noinline)) void mark_inflows(uint8_t *__restrict out, const uint8_t *__restrict in,
                                            size_t width, uint8_t back, uint8_t bit) {
  for (size_t j = 1; j + 1 < width; ++j) out[j] |= static_cast<uint8_t>(in[j] == back ? bit : 0);
}

}  // namespace

// Step 7 in dependency order: a cell is summed once every neighbour that
// drains into it has its value (neighbours in the order 1 to 8, as the
// sweeps add them, so the doubles are the same).  The grid is scanned in the
// order most flow runs with (backward when most cells drain north or west,
// forward otherwise), so nearly every cell finds its inflows summed when the
// scan reaches it; the inflows of a row are found for the whole row at once,
// from its codes and its neighbours'.  A cell with an inflow not yet summed
// sums what lies upstream of it first, depth first and without a stack: a
// cell's downstream neighbour is where the search goes back to, and the
// direction it came from says where to go on.  Cells left without a value
// lie on a cycle.
Boolean accumulate_cells(const double *row_area, int32_t number_upstream,
                         const double *upstream_area, const int32_t *entry_index, double blank) {
  const int64_t columns = number_of_columns;
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  int64_t offset[9];
  for (int32_t d = 0; d <= 8; ++d) offset[d] = neighbour_offset(d, columns);
  const int64_t dp = dp_index;
  const int16_t *const flow = flow_map;
  const int16_t ndv = flow_ndv;
  double *const accum = accum_map;
  const double no_data = accum_ndv;

  // Which way most flow runs, from a sample of the rows.
  int64_t forward = 0, backward = 0, basin_cells = 0, summed = 0;
  for (int64_t i = 1; i <= map_rows; i += 16)
    for (int64_t j = 1; j <= map_columns; ++j) {
      const int32_t d = pointed_direction(flow[i * columns + j]);
      if (d != 0) ++(offset[d] > 0 ? forward : backward);
    }
  const bool reverse = backward > forward;

  // Upstream basins enter at a few cells: their rows are flagged, so only
  // the cells of those rows look for an entry (the first of equal indices).
  std::vector<uint8_t> entry_row(static_cast<size_t>(number_of_rows) + 1, 0);
  for (int32_t k = 0; k < number_upstream; ++k)
    if (entry_index[k] >= 0 && entry_index[k] < cells) entry_row[entry_index[k] / columns] = 1;
  // A neighbour in direction d drains into the cell: it points back, and
  // it is not the discharge point, whose outflow leaves the basin.
  auto drains = [&](int64_t n, int32_t d) {
    return pointed_direction(flow[n]) == FLOW_OPPOSITE[d] && n != dp;
  };
  auto finish = [&](int64_t index, int64_t row, double value) {
    if (entry_row[row])
      for (int32_t k = 0; k < number_upstream; ++k)
        if (entry_index[k] == index) {
          value += upstream_area[k];
          break;
        }
    accum[index] = value;
    summed += value != blank;
  };
  auto sum = [&](int64_t index, int64_t row) {
    double value = 0.0;
    for (int32_t d = 1; d <= 8; ++d) {
      const int64_t n = index + offset[d];
      if (!drains(n, d) || accum[n] == no_data) continue;
      value += accum[n] + row_area[row + FLOW_ROW_STEP[d]];
    }
    finish(index, row, value);
  };
  // Sums `root` and whatever upstream of it is still blank; the cells of a
  // cycle through root are left blank and listed.
  std::vector<int64_t> on_cycle;
  auto sum_upstream = [&](int64_t root, int64_t root_row) {
    int64_t x = root, row = root_row;
    int32_t d = 1;
    for (;;) {
      int64_t n = 0;
      for (; d <= 8; ++d) {
        n = x + offset[d];
        if (drains(n, d) && accum[n] == blank) break;
      }
      if (d <= 8) {
        if (n == root) {
          // Only a cycle leads back to where the search began.
          for (int64_t y = x;; y += offset[pointed_direction(flow[y])]) {
            on_cycle.push_back(y);
            accum[y] = blank == 0.0 ? 1.0 : 0.0;  // not blank while the scan goes on
            if (y == root) break;
          }
          return;
        }
        x = n;
        row += FLOW_ROW_STEP[d];
        d = 1;
        continue;
      }
      sum(x, row);
      if (x == root) return;
      const int32_t out = pointed_direction(flow[x]);
      d = FLOW_OPPOSITE[out] + 1;
      x += offset[out];
      row += FLOW_ROW_STEP[out];
    }
  };

  // The inflow directions of each cell of a row (bit d - 1 for direction d)
  // from the pointed directions of the rows above, at and below.
  const size_t width = static_cast<size_t>(columns);
  std::vector<uint8_t> pointed_rows(3 * width), inflows(width);
  // The direction each code points to, as pointed_direction gives it, in a
  // form the compiler turns into vector instructions.
  auto pointed_row = [&](int64_t i) {
    uint8_t *p = &pointed_rows[static_cast<size_t>((i + 3) % 3) * width];
    const int16_t *codes = flow + i * columns;
    for (size_t j = 0; j < width; ++j) {
      const int16_t c = codes[j];
      const int16_t r = c > 9 ? static_cast<int16_t>(c - NON_CONTRIBUTING_OFFSET) : c;
      p[j] = static_cast<uint8_t>(c >= 0 && c <= 18 && r >= 1 && r <= 8 ? r : 0);
    }
  };
  auto inflow_row = [&](int64_t i) {
    uint8_t *out = inflows.data();
    std::fill(out, out + width, 0);
    for (int32_t d = 1; d <= 8; ++d) {
      const uint8_t *in =
          &pointed_rows[static_cast<size_t>((i + FLOW_ROW_STEP[d] + 3) % 3) * width] +
          FLOW_COLUMN_STEP[d];
      mark_inflows(out, in, width, static_cast<uint8_t>(FLOW_OPPOSITE[d]),
                   static_cast<uint8_t>(1u << (d - 1)));
    }
    // The discharge point's outflow is no inflow.
    const int32_t out_of_dp = pointed_direction(flow[dp]);
    if (out_of_dp != 0) {
      const int64_t below = dp + offset[out_of_dp];
      if (below / columns == i) out[below % columns] &= ~(1u << (FLOW_OPPOSITE[out_of_dp] - 1));
    }
  };
  // The scan: rows and cells in the order most flow runs with.
  const int64_t step = reverse ? -1 : 1;
  const int64_t first_i = reverse ? map_rows : 1, first_j = reverse ? map_columns : 1;
  pointed_row(first_i - step);
  pointed_row(first_i);
  for (int64_t n = 0; n < map_rows; ++n) {
    const int64_t i = first_i + n * step;
    pointed_row(i + step);
    inflow_row(i);
    const bool entries = entry_row[i] != 0;
    const double *areas = row_area + i;
    int64_t row_cells = 0, row_summed = 0;  // kept in registers, unlike the lambdas' counts
    for (int64_t m = 0; m < map_columns; ++m) {
      const int64_t j = first_j + m * step, index = i * columns + j;
      if (flow[index] == ndv) continue;
      ++row_cells;
      if (accum[index] != blank) continue;
      double value = 0.0;
      bool ready = true;
      for (uint32_t from = inflows[j]; from != 0; from &= from - 1) {
        const int32_t d = __builtin_ctz(from) + 1;
        const double a = accum[index + offset[d]];
        if (a == blank) {
          ready = false;
          break;
        }
        if (a == no_data) continue;
        value += a + areas[FLOW_ROW_STEP[d]];
      }
      if (!ready)
        sum_upstream(index, i);
      else if (entries)
        finish(index, i, value);
      else {
        accum[index] = value;
        row_summed += value != blank;
      }
    }
    basin_cells += row_cells;
    summed += row_summed;
  }
  // Every basin cell has its value (each is summed once at most): none lies
  // on a cycle.
  for (int64_t y : on_cycle) accum[y] = blank;
  if (summed == basin_cells) return True;
  for (int64_t i = 1; i <= map_rows; ++i)
    for (int64_t j = 1; j <= map_columns; ++j) {
      int64_t index = i * columns + j;
      if (flow_map[index] != flow_ndv && accum_map[index] == blank) {
        int32_t first_row = 0, first_column = 0;
        window_origin(fheader, &first_row, &first_column);
        return report_failure_format(
            -1, FUNCTION, 0,
            "Flow runs in a cycle: no accumulation for the cell near coordinates %fx %fy",
            column_to_x(static_cast<int32_t>(first_column + j - 1), fheader),
            row_to_y(static_cast<int32_t>(first_row + i - 1), fheader));
      }
    }
  return True;
}

Boolean generate_accumulation(vector_header *vheader, Widget parent_widget) {
  message_parent parent(parent_widget);
  // Step 1: the call in sequence, the earlier map released
  if (sentinel != 2) return report_failure(-1, "Function called out of sequence", FUNCTION, 0);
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

  // Step 2: the window in the flow raster
  int32_t first_row = y_to_row(row_to_y(init_map_row, bheader), fheader);
  if (!check_raster_row(first_row, fheader, FUNCTION, 1)) return fail(False);
  int32_t last_row = y_to_row(row_to_y(init_map_row + map_rows - 1, bheader), fheader);
  if (!check_raster_row(last_row, fheader, FUNCTION, 2)) return fail(False);
  int32_t first_column = x_to_column(column_to_x(init_map_column, bheader), fheader);
  if (!check_raster_column(first_column, fheader, FUNCTION, 1)) return fail(False);
  int32_t last_column =
      x_to_column(column_to_x(init_map_column + map_columns - 1, bheader), fheader);
  if (!check_raster_column(last_column, fheader, FUNCTION, 2)) return fail(False);
  const int64_t columns = number_of_columns;
  auto grid_index = [&](int32_t row, int32_t column) {
    return (static_cast<int64_t>(row) - first_row + 1) * columns +
           (static_cast<int64_t>(column) - first_column + 1);
  };

  // Step 3: the accumulation map
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  accum_map = allocate_grid<double>(cells);
  if (accum_map == nullptr) return fail(report_failure(300, "accumulation map", FUNCTION, 0));
  for (int64_t index = 0; index < cells; ++index)
    accum_map[index] = flow_map[index] == flow_ndv ? accum_ndv : blank;

  // Step 4: the discharge point
  struct sqlda *row = nullptr;
  fetching = true;
  if (!fetch_basin_row(vheader->object_attribute_table, &row, FUNCTION)) return fail(False);
  double latitude = 0, longitude = 0;
  if (!attribute_number(row, "pnt_lat_adjusted", &latitude, FUNCTION, 1) ||
      !attribute_number(row, "pnt_lng_adjusted", &longitude, FUNCTION, 2))
    return fail(False);
  end_attribute_fetch();
  fetching = false;
  int32_t column = x_to_column(longitude, fheader);
  if (!check_raster_column(column, fheader, FUNCTION, 3)) return fail(False);
  int32_t raster_row = y_to_row(latitude, fheader);
  if (!check_raster_row(raster_row, fheader, FUNCTION, 3)) return fail(False);
  int64_t outlet = grid_index(raster_row, column);
  if (outlet <= number_of_columns || outlet > max_index)
    return fail(report_failure(-1, "Upstream entry bad index", FUNCTION, 1));

  // Step 5: the upstream basins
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
      return fail(report_failure(300, "upstream arrays", FUNCTION, 0));
    }
    try {
      entry_index.assign(number_upstream, 0);
    } catch (const std::bad_alloc &) {
      return fail(report_failure(300, "entry indices array", FUNCTION, 0));
    }
    if (!open_raster_file(RASTER_OPEN_READ, fheader)) return fail(False);
    for (int32_t k = 0; k < number_upstream; ++k) {
      int32_t left = 0;
      if (!table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                           nullptr, 0, &number_columns, &left, &row))
        return fail(False);
      double area = 0;
      if (!attribute_number(row, "total_area", &area, FUNCTION, 3) ||
          !attribute_number(row, "pnt_lat_adjusted", &latitude, FUNCTION, 4) ||
          !attribute_number(row, "pnt_lng_adjusted", &longitude, FUNCTION, 5))
        return fail(False);
      int32_t up_column = x_to_column(longitude, fheader);
      if (!check_raster_column(up_column, fheader, FUNCTION, 4)) return fail(False);
      int32_t up_row = y_to_row(latitude, fheader);
      if (!check_raster_row(up_row, fheader, FUNCTION, 4)) return fail(False);
      if (!read_raster_file(up_row, fheader)) return fail(False);
      int32_t code = truncate_long(fheader->data[up_column]);
      if (code < 1 || code > 8)
        return fail(report_failure(-1, "Bad flow direction of upstream dp", FUNCTION, 0));
      int64_t entry = grid_index(up_row, up_column) + neighbour_offset(code, columns);
      if (entry <= number_of_columns || entry > max_index)
        return fail(report_failure(-1, "Upstream entry bad index", FUNCTION, 2));
      for (int32_t e = 0; e < k; ++e)
        if (entry_index[e] == entry)
          return fail(report_failure(-1, "Upstream entry bad index", FUNCTION, 3));
      upstream_area[k] = area;
      entry_index[k] = static_cast<int32_t>(entry);
    }
    if (!close_raster_file(fheader)) return fail(False);
  }
  // Step 6: the fetch of the upstream basins ended
  end_attribute_fetch();
  fetching = false;

  // Step 7: the accumulation
  row_area = grid_row_areas(fheader, first_row);
  if (row_area == nullptr) return fail(report_failure(300, "accumulation map", FUNCTION, 0));
  if (!accumulate_cells(row_area, number_upstream, upstream_area.data(), entry_index.data(), blank))
    return fail(False);

  // Step 8: the accumulation done
  free(row_area);
  sentinel = 3;
  return True;
}
