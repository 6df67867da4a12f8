// Basin check: lays the grid window over the basin's outline in the basin
// raster and loads the cells of the basin (and of its rain-on-reservoir
// partner) that lie inside the outline.
#include "hydrograph_internal.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Builds basin_map, the grid the later preparation steps start from, and moves sentinel from 0 to
// 1. The outline's limits are converted to raster rows and columns, which fix the window, the
// bordered grid size and max_index. Each raster row of the window is then read and cut into the
// column intervals inside the outline, and matching cells are copied. The attribute fetch, both
// files and the intervals are held only during the call.
static const char FUNCTION[] = "check_basin";

}  // namespace

// A call with sentinel other than 0 returns before touching the state. Any later failure leaves
// basin_map null and sentinel at 0, though basin_id, bheader and the window variables may already
// describe the new basin.
Boolean check_basin(vector_header *vheader, int32_t basin_obj_id, Widget parent_widget) {
  message_parent parent(parent_widget);
  // Step 1: the call in sequence
  if (sentinel != 0) return report_failure(-1, "Function called out of sequence", FUNCTION, 0);

  // Step 2: the earlier basin map released
  free(basin_map);
  basin_map = nullptr;
  vector_object_header object;
  // Initialised before any exit through fail, which releases this record whatever step was
  // reached.
  read_object_header(VECTOR_RECORD_INIT, 0, &object, nullptr);
  bool fetching = false, files_open = false, intervals_ready = false;
  int32_t number_intervals = 0, *intervals = nullptr;
  auto release_intervals = [&]() {
    if (intervals_ready)
      object_intervals(INTERVALS_RELEASE, vheader->number_shared_objects,
                       vheader->object_number_of_vertices, vheader->object_vertices, bheader, 0,
                       &number_intervals, &intervals);
    // Cleared so that a failure after step 12 does not release the intervals twice.
    intervals_ready = false;
  };
  // The argument is ignored; it lets a report_failure call run first, inside the same return
  // statement.
  auto fail = [&](Boolean) {
    free(basin_map);
    basin_map = nullptr;
    if (fetching) end_attribute_fetch();
    release_intervals();
    read_object_header(VECTOR_RECORD_RELEASE, 0, &object, nullptr);
    if (files_open) close_vector_file(vheader);
    close_raster_file(bheader);
    return False;
  };

  // Step 3: the basin raster
  basin_id = basin_obj_id;
  close_raster_file(bheader);
  free_raster_header(bheader);
  // Copied into a string because the header reader is given a writable buffer; a null comment
  // becomes an empty path.
  std::string raster_path =
      vheader->last_modified_by_module_comment ? vheader->last_modified_by_module_comment : "";
  if (!read_raster_header(&raster_path[0], bheader)) return fail(False);

  // Step 4: the outline's object file present
  if (!vheader->object_file)
    return fail(report_failure(
        437, vheader->object_file_pathname ? vheader->object_file_pathname : "", FUNCTION, 0));

  // Step 5: the rain-on-reservoir partner
  struct sqlda *row = nullptr;
  // Set before the call, since fetch_basin_row can fail with its fetch already begun.
  fetching = true;
  if (!fetch_basin_row(vheader->object_attribute_table, &row, FUNCTION)) return fail(False);
  int32_t column = 0, length = 0;
  if (!table_column_index("ror_basin_id", row, &column)) return fail(False);
  if (!table_column_length(column, row, &length)) return fail(False);
  char text[255];
  double ror = 0;
  unsigned char character = 0, number = 0;
  if (!table_column_value(column, row, sizeof text, text, &ror, &character, &number))
    return fail(False);
  const int32_t partner = number == GO_YES ? truncate_long(ror) : 0;
  end_attribute_fetch();
  fetching = false;

  // Step 6: the outline
  if (!open_vector_file(VECTOR_OPEN_READ, vheader)) return fail(False);
  files_open = true;
  if (!open_raster_file(RASTER_OPEN_READ, bheader)) return fail(False);
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, &object, vheader)) return fail(False);
  if (!read_object_header(VECTOR_RECORD_FIND, static_cast<uint32_t>(basin_obj_id), &object,
                          vheader))
    return fail(False);
  if (!read_objects(&object, vheader, nullptr)) return fail(False);

  // Step 7: its limits
  int64_t vertices = 0;
  // Summed in 64 bits and compared with INT32_MAX before the cast below, so an oversized outline
  // is refused rather than wrapped.
  for (int32_t k = 0; k < vheader->number_shared_objects; ++k)
    vertices += vheader->object_number_of_vertices[k];
  double west = 0, east = 0, south = 0, north = 0;
  if (vertices > INT32_MAX ||
      !polygon_limits(static_cast<int32_t>(vertices), vheader->object_vertices, &west, &east,
                      &south, &north))
    return fail(report_failure(205, "", FUNCTION, 0));

  // Step 8: onto the basin raster
  int32_t first_column = x_to_column(west, bheader);
  if (!check_raster_column(first_column, bheader, FUNCTION, 1)) return fail(False);
  int32_t last_column = x_to_column(east, bheader);
  if (!check_raster_column(last_column, bheader, FUNCTION, 2)) return fail(False);
  // Rows run from north to south, so the northern limit gives the first row.
  int32_t first_row = y_to_row(north, bheader);
  if (!check_raster_row(first_row, bheader, FUNCTION, 1)) return fail(False);
  int32_t last_row = y_to_row(south, bheader);
  if (!check_raster_row(last_row, bheader, FUNCTION, 2)) return fail(False);

  // Step 9: the window
  init_map_column = first_column;
  init_map_row = first_row;
  map_columns = last_column - first_column + 1;
  map_rows = last_row - first_row + 1;
  // One border cell on each side: raster columns 10 to 14 give map_columns 5 and number_of_columns
  // 7.
  number_of_columns = map_columns + 2;
  number_of_rows = map_rows + 2;
  const int64_t cells = static_cast<int64_t>(number_of_columns) * number_of_rows;
  max_index = cells - 1 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cells - 1);
  basin_ndv = truncate_long(bheader->no_data_value);

  // Step 10: the basin map
  // Grid indices are longs: a window past them cannot be held.
  if (cells - 1 > INT32_MAX) return fail(report_failure(300, "basin map", FUNCTION, 0));
  basin_map = allocate_grid<int32_t>(cells);
  if (basin_map == nullptr) return fail(report_failure(300, "basin map", FUNCTION, 0));
  // The border and every cell not copied in step 11 keep the no-data value.
  std::fill(basin_map, basin_map + cells, basin_ndv);

  // Step 11: the cells inside the outline
  if (!object_intervals(INTERVALS_PREPARE, vheader->number_shared_objects,
                        vheader->object_number_of_vertices, vheader->object_vertices, bheader, 0,
                        &number_intervals, &intervals))
    return fail(False);
  intervals_ready = true;
  const int64_t own = magnitude(basin_id);
  for (int32_t r = first_row; r <= last_row; ++r) {
    if (!read_raster_file(r, bheader)) return fail(False);
    if (!object_intervals(INTERVALS_ROW, vheader->number_shared_objects,
                          vheader->object_number_of_vertices, vheader->object_vertices, bheader, r,
                          &number_intervals, &intervals))
      return fail(False);
    // The added 1 skips the border row. With 7 grid columns and first_column 10, the window's
    // first cell has base 7 and index 8.
    const int64_t base = static_cast<int64_t>(r - first_row + 1) * number_of_columns;
    for (int32_t k = 0; k < number_intervals; ++k) {
      // Clipping to the window keeps writes off the border columns; an interval wholly outside
      // leaves from above to, and the loop does not run.
      int32_t from = std::max(intervals[2 * k], first_column);
      int32_t to = std::min(intervals[2 * k + 1], last_column);
      for (int32_t c = from; c <= to; ++c) {
        int32_t value = truncate_long(bheader->data[c]);
        if (magnitude(value) == own || magnitude(value) == partner)
          basin_map[base + (c - first_column + 1)] = value;
      }
    }
  }

  // Step 12: the outline released and its files closed
  release_intervals();
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object, nullptr);
  // Cleared before closing, so that fail does not close the vector file again.
  files_open = false;
  Boolean closed = close_vector_file(vheader);
  if (!close_raster_file(bheader) || !closed) return fail(False);

  // Step 13: the basin checked
  sentinel = 1;
  return True;
}
