// Enclosed pixels next to hand-edited basins: after a labelling, unlabelled
// pixels that the new basin encloses and whose water still ends in it (or
// in its rain-on-reservoir basin) are given to it.
#include "delineate_internal.h"
#include "pg_access.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

using namespace delineation;

namespace {

static const char FUNCTION[] = "delineate_basin_09";
const int16_t OUTSIDE = -32768;

// The conditions of the statements that ask whether a hand-edited basin can
// lie in the box, in step order; the first six take the longitudes first,
// the next six the latitudes first.  The last one is not in the historical
// set: an edited basin whose box spans the new box both ways has no side or
// corner in range, yet it can hold enclosed pixels.
struct box_condition {
  const char *condition;
  bool longitudes_first;
};
const box_condition CONDITIONS[13] = {
    {"min_x_axis_coord >= $1  and min_x_axis_coord <= $2  and min_y_axis_coord >= $3  and "
     "min_y_axis_coord <= $4",
     true},
    {"min_x_axis_coord >= $1  and min_x_axis_coord <= $2  and max_y_axis_coord >= $3  and "
     "max_y_axis_coord <= $4",
     true},
    {"min_x_axis_coord >= $1  and min_x_axis_coord <= $2  and min_y_axis_coord <= $3  and "
     "max_y_axis_coord >= $4",
     true},
    {"max_x_axis_coord >= $1  and max_x_axis_coord <= $2  and min_y_axis_coord >= $3  and "
     "min_y_axis_coord <= $4",
     true},
    {"max_x_axis_coord >= $1  and max_x_axis_coord <= $2  and max_y_axis_coord >= $3  and "
     "max_y_axis_coord <= $4",
     true},
    {"max_x_axis_coord >= $1  and max_x_axis_coord <= $2  and min_y_axis_coord <= $3  and "
     "max_y_axis_coord >= $4",
     true},
    {"min_y_axis_coord >= $1  and min_y_axis_coord <= $2  and min_x_axis_coord >= $3  and "
     "min_x_axis_coord <= $4",
     false},
    {"min_y_axis_coord >= $1  and min_y_axis_coord <= $2  and max_x_axis_coord >= $3  and "
     "max_x_axis_coord <= $4",
     false},
    {"min_y_axis_coord >= $1  and min_y_axis_coord <= $2  and min_x_axis_coord <= $3  and "
     "max_x_axis_coord >= $4",
     false},
    {"max_y_axis_coord >= $1  and max_y_axis_coord <= $2  and min_x_axis_coord >= $3  and "
     "min_x_axis_coord <= $4",
     false},
    {"max_y_axis_coord >= $1  and max_y_axis_coord <= $2  and max_x_axis_coord >= $3  and "
     "max_x_axis_coord <= $4",
     false},
    {"max_y_axis_coord >= $1  and max_y_axis_coord <= $2  and min_x_axis_coord <= $3  and "
     "max_x_axis_coord >= $4",
     false},
    {"min_x_axis_coord <= $1  and max_x_axis_coord >= $2  and min_y_axis_coord <= $3  and "
     "max_y_axis_coord >= $4",
     true},
};

// The bounding box widened by one cell for the call, narrowed back on every
// exit.
struct widened_box {
  widened_box() {
    --min_basin_column;
    ++max_basin_column;
    --min_basin_row;
    ++max_basin_row;
  }
  ~widened_box() {
    ++min_basin_column;
    --max_basin_column;
    ++min_basin_row;
    --max_basin_row;
  }
};

// Outcome of a trace from a cell: not known yet, being followed, no basin,
// or the basin value it ends in.
const int32_t UNKNOWN = -1, ON_PATH = -2, NONE = 0;

}  // namespace

Boolean delineate_basin_09(char ror_basin, char include_nca, uint32_t basin_id,
                           uint32_t ror_basin_id) {
  if (!ror_basin) ror_basin_id = basin_id;
  raster_header *raster = &basin_raster_header;
  widened_box widened;
  const int32_t first_column = min_basin_column, last_column = max_basin_column;
  const int32_t first_row = min_basin_row, last_row = max_basin_row;
  const int32_t width = last_column - first_column + 1, height = last_row - first_row + 1;
  if (width <= 0 || height <= 0) return True;

  // Steps 1 to 13: is any hand-edited basin near at all?
  auto select = [&](const std::string &statement, const pg_params *params, int32_t step,
                    bool *found) -> Boolean {
    pg_result_ptr result;
    if (!pg_exec(statement.c_str(), params, &result)) {
      pg_copy_error();
      return report_failure_format(506, FUNCTION, step, "%s quenda", ORVEN_schema);
    }
    *found = PQntuples(result.get()) > 0;
    return True;
  };
  bool found = false;
  if (!select("select name from quenda where obj_status_flag = 1 limit 1", nullptr, 1, &found))
    return False;
  if (!found) return True;
  const double min_lon = column_to_x(first_column, raster);
  const double max_lon = column_to_x(last_column, raster);
  const double min_lat = row_to_y(last_row, raster);
  const double max_lat = row_to_y(first_row, raster);
  int near = 0;
  for (int i = 0; i < 13; ++i) {
    const std::string statement =
        std::string("select name from quenda where obj_status_flag = 1 and ") +
        CONDITIONS[i].condition + "  limit 1";
    pg_params params;
    if (CONDITIONS[i].longitudes_first) {
      params.float8(min_lon);
      params.float8(max_lon);
      params.float8(min_lat);
      params.float8(max_lat);
    } else {
      params.float8(min_lat);
      params.float8(max_lat);
      params.float8(min_lon);
      params.float8(max_lon);
    }
    if (!select(statement, &params, i + 2, &found)) return False;
    if (found) ++near;
  }
  if (near == 0) return True;

  // Steps 4 and 5: the maps of the box
  const size_t cells = static_cast<size_t>(width) * height;
  std::vector<int8_t> flow;
  std::vector<int16_t> basin;
  try {
    flow.assign(cells, 0);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "flow direction raster map", FUNCTION, 0);
  }
  try {
    basin.assign(cells, OUTSIDE);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "basin raster map", FUNCTION, 0);
  }
  const int16_t no_data = static_cast<int16_t>(raster->no_data_value);
  auto index = [&](int32_t row, int32_t column) {
    return static_cast<size_t>(row - first_row) * width + (column - first_column);
  };
  auto inside_raster = [&](int32_t row, int32_t column) {
    return inside_grid(raster, row, column);
  };
  std::deque<size_t> queue;
  // Only the box's columns on the raster are read and written
  const int32_t read_first = std::max(first_column, 0);
  const int32_t read_last = std::min(last_column, raster->number_of_columns - 1);
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (row < 0 || row >= raster->number_of_rows || read_first > read_last) continue;
    if (!read_raster_columns(row, read_first, read_last, raster) ||
        !read_raster_columns(row, read_first, read_last, &flow_header))
      return False;
    for (int32_t column = first_column; column <= last_column; ++column) {
      if (!inside_raster(row, column)) continue;
      const size_t i = index(row, column);
      const int16_t value = static_cast<int16_t>(raster->data[column]);
      const bool border =
          row == first_row || row == last_row || column == first_column || column == last_column;
      basin[i] = border && value == no_data ? OUTSIDE : value;
      flow[i] = static_cast<int8_t>(static_cast<int16_t>(flow_header.data[column]) & 0xff);
    }
  }

  // Step 6: the outside floods every no-data cell it reaches (a queue from
  // every outside cell: the fixed point of the whole-box passes)
  for (size_t i = 0; i < cells; ++i)
    if (basin[i] == OUTSIDE) queue.push_back(i);
  while (!queue.empty()) {
    const size_t i = queue.front();
    queue.pop_front();
    const int32_t row = static_cast<int32_t>(i / width), column = static_cast<int32_t>(i % width);
    for (int32_t r = row - 1; r <= row + 1; ++r) {
      for (int32_t c = column - 1; c <= column + 1; ++c) {
        if (r < 0 || r >= height || c < 0 || c >= width) continue;
        const size_t j = static_cast<size_t>(r) * width + c;
        if (basin[j] != no_data) continue;
        basin[j] = OUTSIDE;
        queue.push_back(j);
      }
    }
  }

  // Step 7: traces, each cell's outcome kept (the basin map does not change
  // while tracing, so a cell's outcome is that of the path from it)
  const int16_t b = static_cast<int16_t>(basin_id), r = static_cast<int16_t>(ror_basin_id);
  std::vector<int32_t> outcome(cells, UNKNOWN);
  std::vector<size_t> path;
  auto trace = [&](size_t start) -> int32_t {
    path.clear();
    size_t x = start;
    int32_t result = NONE;
    for (;;) {
      if (outcome[x] >= NONE) {
        result = outcome[x];
        break;
      }
      if (outcome[x] == ON_PATH) {  // a loop
        result = NONE;
        break;
      }
      outcome[x] = ON_PATH;
      path.push_back(x);
      int code = flow[x];
      if (code > 10) {
        if (!include_nca) {
          result = NONE;
          break;
        }
        code -= 10;
      }
      int32_t row = static_cast<int32_t>(x / width), column = static_cast<int32_t>(x % width);
      int32_t row_step = 0, column_step = 0;
      if (flow_step(code, &row_step, &column_step)) {
        row += row_step;
        column += column_step;
      }
      if (row < 0 || row >= height || column < 0 || column >= width) {
        result = NONE;
        break;
      }
      const size_t y = static_cast<size_t>(row) * width + column;
      if (basin[y] >= 1) {
        result = basin[y];
        break;
      }
      // Water that enters another basin's non-contributing pixel leaves the
      // cells the new basin encloses there: a cell labelled through it
      // would join the new basin only through that other basin, outside
      // the outline the new basin is traced with
      if (basin[y] < 0 && basin[y] != OUTSIDE && basin[y] != -b && basin[y] != -r) {
        result = NONE;
        break;
      }
      if (y == x) {  // a cell that does not move is a loop of its own
        result = NONE;
        break;
      }
      x = y;
    }
    // A cell whose water ends in the reservoir basin r over the new
    // basin's own non-contributing pixels joins r only through them: r's
    // outline, traced round r's pixels alone, would leave it outside,
    // while the new basin's, traced round both, holds it.  Such a cell is
    // the new basin's (walked back from the end, to the first such pixel).
    int32_t label = result;
    for (size_t k = path.size(); k-- > 0;) {
      if (b != r && label == r && basin[path[k]] == -b) label = b;
      outcome[path[k]] = label;
    }
    return outcome[start];
  };
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (row < 0 || row >= raster->number_of_rows || read_first > read_last) continue;
    if (!read_raster_columns(row, read_first, read_last, raster)) return False;
    bool changed = false;
    for (int32_t column = first_column; column <= last_column; ++column) {
      if (!inside_raster(row, column)) continue;
      const size_t i = index(row, column);
      if (basin[i] != no_data) continue;
      const int32_t end = trace(i);
      if (end == b) {
        raster->data[column] = basin_id;
        changed = true;
      } else if (end == r) {
        raster->data[column] = ror_basin_id;
        changed = true;
      }
    }
    if (!changed) continue;
    edit_journal_keep_cells(raster, row, read_first, read_last);
    if (!write_raster_columns(row, read_first, read_last, raster)) return False;
    shared_window_rewritten(row, read_first, read_last);
  }
  return True;
}
