// Basin removal: delete_basin_02 turns the non-contributing pixels of the
// basin that received a removed basin's pixels into contributing ones where
// they drain into its contributing area.
#include "delineate_internal.h"
#include "pg_access.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

const char FUNCTION_02[] = "delete_basin_02";
const char CORRUPTED[] = "Basins temporary database table corrupted";
const char PROGRAMMING_ERROR[] = "Serious programming error";

// A code that a non-contributing pixel may be looked at with: valid, and
// above 10 only when the basin takes in its non-contributing areas.
bool usable(int8_t code, bool include_nca) {
  if (code < 0 || code == 9 || code > 18) return false;
  return code <= 10 || include_nca;
}

}  // namespace

// The literal procedure sweeps the window row by row until a sweep changes
// nothing; a pixel -B turns +B once the pixel it drains into holds +B.  The
// pixels that turn are exactly those whose downstream path runs over such
// pixels into a usable +B pixel, so a worklist grown upstream from the
// pixels that turn in a first pass reaches the same result, each pixel
// handled once.  The worklist holds only pixels that turned.
bool convert_contributing(int32_t *basin, const int8_t *flow, int32_t rows, int32_t columns,
                          int32_t b, bool include_nca) {
  const int64_t cells = static_cast<int64_t>(rows) * columns;
  for (int64_t i = 0; i < cells; ++i) {
    if (basin[i] != -b) continue;
    const int8_t code = flow[i];
    if (code < 0 || code == 9 || code > 18) return false;
  }
  // Whether the pixel k (-B, usable) drains into a +B pixel that is usable.
  auto drains_into_basin = [&](int64_t k) {
    int32_t row_step, column_step;
    const int code = flow[k] > 10 ? flow[k] - 10 : flow[k];
    if (!flow_step(code, &row_step, &column_step)) return false;
    const int32_t r = static_cast<int32_t>(k / columns) + row_step;
    const int32_t c = static_cast<int32_t>(k % columns) + column_step;
    if (r < 0 || r >= rows || c < 0 || c >= columns) return false;
    const int64_t down = static_cast<int64_t>(r) * columns + c;
    return basin[down] == b && usable(flow[down], include_nca);
  };
  std::vector<int64_t> work;
  for (int64_t i = 0; i < cells; ++i)
    if (basin[i] == -b && usable(flow[i], include_nca) && drains_into_basin(i)) work.push_back(i);
  for (int64_t k : work) basin[k] = b;
  while (!work.empty()) {
    const int64_t i = work.back();
    work.pop_back();
    const int32_t row = static_cast<int32_t>(i / columns);
    const int32_t column = static_cast<int32_t>(i % columns);
    for (int32_t dr = -1; dr <= 1; ++dr) {
      for (int32_t dc = -1; dc <= 1; ++dc) {
        const int32_t r = row + dr, c = column + dc;
        if ((dr == 0 && dc == 0) || r < 0 || r >= rows || c < 0 || c >= columns) continue;
        const int64_t k = static_cast<int64_t>(r) * columns + c;
        if (basin[k] != -b || !usable(flow[k], include_nca) || !drains_into_basin(k)) continue;
        basin[k] = b;
        work.push_back(k);
      }
    }
  }
  return true;
}

Boolean delete_basin_02(uint32_t basin_id) {
  const int32_t b = std::abs(static_cast<int32_t>(basin_id));
  raster_header *r = &basin_raster_header;
  raster_header *f = &flow_header;

  // Step 1: the basin's box
  pg_params params;
  params.int32(b);
  pg_result_ptr result;
  if (!pg_exec("select min_x_axis_coord , max_x_axis_coord , min_y_axis_coord , "
               "max_y_axis_coord , includes_nca from quenda where obj_identifier = $1 ",
               &params, &result)) {
    pg_copy_error();
    return report_failure_format(506, FUNCTION_02, 0, "%s quenda", ORVEN_schema);
  }
  if (PQntuples(result.get()) < 1)
    return report_failure(-1, "Serious programming error", FUNCTION_02, 0);
  const double min_x = strtod(PQgetvalue(result.get(), 0, 0), nullptr);
  const double max_x = strtod(PQgetvalue(result.get(), 0, 1), nullptr);
  const double min_y = strtod(PQgetvalue(result.get(), 0, 2), nullptr);
  const double max_y = strtod(PQgetvalue(result.get(), 0, 3), nullptr);
  const char *nca = PQgetvalue(result.get(), 0, 4);
  const bool yes = strcasecmp(nca, "y") == 0;
  if (!yes && strcasecmp(nca, "n") != 0)
    return report_failure(-1, "Serious programming error", FUNCTION_02, 0);

  // Step 2: the window, cut to the raster (the outline's east and south
  // edges name the cells beyond the basin)
  const int32_t first_column = std::max(x_to_column(min_x, r), 0);
  const int32_t last_column = std::min(x_to_column(max_x, r), r->number_of_columns - 1);
  const int32_t first_row = std::max(y_to_row(max_y, r), 0);
  const int32_t last_row = std::min(y_to_row(min_y, r), r->number_of_rows - 1);
  if (first_column > last_column || first_row > last_row) return True;
  const int32_t columns = last_column - first_column + 1;
  const int32_t rows = last_row - first_row + 1;
  const size_t cells = static_cast<size_t>(rows) * columns;
  std::vector<int32_t> basin;
  std::vector<int8_t> flow;
  try {
    basin.resize(cells);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "raster basin map", FUNCTION_02, 0);
  }
  try {
    flow.resize(cells);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "flow direction map", FUNCTION_02, 0);
  }
  for (int32_t row = 0; row < rows; ++row) {
    if (!read_raster_file(first_row + row, r) || !read_raster_file(first_row + row, f))
      return False;
    for (int32_t column = 0; column < columns; ++column) {
      const size_t k = static_cast<size_t>(row) * columns + column;
      basin[k] = static_cast<int32_t>(r->data[first_column + column]);
      flow[k] = static_cast<int8_t>(static_cast<int32_t>(f->data[first_column + column]));
    }
  }

  // Step 3
  if (!convert_contributing(basin.data(), flow.data(), rows, columns, b, yes))
    return report_failure(-1, "Invalid flow direction value encountered", FUNCTION_02, 0);

  // Step 4
  for (int32_t row = 0; row < rows; ++row) {
    if (!read_raster_file(first_row + row, r)) return False;
    for (int32_t column = 0; column < columns; ++column)
      r->data[first_column + column] = basin[static_cast<size_t>(row) * columns + column];
    if (!write_raster_file(first_row + row, r)) return False;
  }
  return True;
}
