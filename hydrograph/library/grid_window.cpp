// The window's place in the other rasters of a basin, and cell areas by row.
#include "hydrograph_internal.h"

#include <cstdio>
#include <cstdlib>

Boolean check_raster_column(int32_t column, raster_header *header, const char *function,
                            int32_t step) {
  if (column < 0) return report_failure(-1, "Attempted raster file column < 0", function, step);
  // Columns count from 0, so a column equal to number_of_columns is already outside.
  if (column >= header->number_of_columns)
    return report_failure(-1, "Attempted raster file column > max", function, step);
  return True;
}

Boolean check_raster_row(int32_t row, raster_header *header, const char *function, int32_t step) {
  if (row < 0) return report_failure(-1, "Attempted raster file row < 0", function, step);
  if (row >= header->number_of_rows)
    return report_failure(-1, "Attempted raster file row > max", function, step);
  return True;
}

// The result is not range-checked here; a caller that reads the raster with it needs
// check_raster_row and check_raster_column first.
void window_origin(raster_header *header, int32_t *first_row, int32_t *first_column) {
  *first_column = x_to_column(column_to_x(init_map_column, bheader), header);
  *first_row = y_to_row(row_to_y(init_map_row, bheader), header);
}

// The caller releases the array with free().
double *grid_row_areas(raster_header *header, int32_t first_row) {
  double *areas = static_cast<double *>(malloc(sizeof(double) * (number_of_rows + 1)));
  if (areas == nullptr) return nullptr;
  for (int32_t i = 0; i < number_of_rows; ++i) {
    // Grid row 1 is the window's first row, so with first_row 120, index 0 is raster row 119, the
    // border row whose area inflows from above need.
    double latitude = row_to_y(first_row + i - 1, header);
    areas[i] = pixel_area(latitude, header->x_axis_resolution, header->y_axis_resolution) *
               kSquareKilometresPerSquareMetre;
  }
  return areas;
}

Boolean report_walk_cycle(int64_t start) {
  // The walker's report, whichever operation walked.
  static const char FUNCTION[] = "routed_distance";
  int32_t first_row = 0, first_column = 0;
  window_origin(fheader, &first_row, &first_column);
  int64_t x = start;
  // Nothing here tests for the end of a walk, so start must be known to run into a cycle;
  // max_index steps then outlast any lead-in and leave x on the cycle itself.
  for (int64_t step = 0; step < max_index; ++step)
    x += neighbour_offset(reduced_code(flow_map[x]), number_of_columns);
  return report_failure_format(
      -1, FUNCTION, 0, "Circular flow path encountered (near coordinates %fx %fy)",
      column_to_x(static_cast<int32_t>(first_column + x % number_of_columns - 1), fheader),
      row_to_y(static_cast<int32_t>(first_row + x / number_of_columns - 1), fheader));
}

void report_row_progress(const char *format, int64_t row, int64_t first_row, int64_t last_row,
                         int32_t *last) {
  // Rows done before this one count, so the last of 50 rows gives 98, not 100, and is marked
  // final; the + 1 keeps a one-row window from dividing by zero.
  report_percent_hint(format,
                      static_cast<int32_t>((row - first_row) * 100 / (last_row - first_row + 1)),
                      last, row == last_row);
}
