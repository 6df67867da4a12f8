// The numbers that tie a raster grid to the world: outer cell edges from the
// benchmark cell, the offset of the cell centres from the origin, the check
// of one resolution, and the grid fields of a new geographic header.  Nothing
// is reported.
#include "common_text.h"
#include "common_raster.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
// Both axes use it twice: for a remainder that is zero but for rounding, and for one that sits on
// half a cell.
const double ABOUT = 1e-10;  // compare_doubles' default tolerance
}

// The benchmark is the centre of a cell, so the edges lie half a cell beyond the outermost
// centres. Rows count downward while y grows upward, so the rows above the benchmark set the
// maximum y and those below it the minimum. With 360 columns and 180 rows of 1 degree and cell 0,
// 0 at (-179.5, 89.5), x runs from -180 to 180 and y from -90 to 90.
void raster_file_limits(int32_t number_of_columns, int32_t number_of_rows, int32_t benchmark_column,
                        int32_t benchmark_row, double benchmark_x_axis_coordinate,
                        double benchmark_y_axis_coordinate, double x_axis_resolution,
                        double y_axis_resolution, double *minimum_x_axis_coordinate,
                        double *maximum_x_axis_coordinate, double *minimum_y_axis_coordinate,
                        double *maximum_y_axis_coordinate) {
  // In double throughout: the counts may be large and the half cells exact.
  double columns = number_of_columns, rows = number_of_rows;
  double column = benchmark_column, row = benchmark_row;
  *minimum_x_axis_coordinate = benchmark_x_axis_coordinate - (column + 0.5) * x_axis_resolution;
  *maximum_x_axis_coordinate =
      benchmark_x_axis_coordinate + x_axis_resolution * (columns - column - 0.5);
  *minimum_y_axis_coordinate = benchmark_y_axis_coordinate - (rows - row - 0.5) * y_axis_resolution;
  *maximum_y_axis_coordinate = benchmark_y_axis_coordinate + y_axis_resolution * (row + 0.5);
}

// fmod keeps the sign of the benchmark, so the remainder is folded by one cell to lie within half
// a cell of zero: 7 at resolution 4 leaves 3, which becomes -1. A resolution of zero would give
// NaN.
void raster_file_offsets(double benchmark_x_axis_coordinate, double benchmark_y_axis_coordinate,
                         double x_axis_resolution, double y_axis_resolution, double *x_axis_offset,
                         double *y_axis_offset) {
  // Step 1: x
  double x = fmod(benchmark_x_axis_coordinate, x_axis_resolution);
  double half_x = x_axis_resolution / 2.0;
  if (!compare_doubles(x, 0.0, ABOUT)) {
    if (benchmark_x_axis_coordinate <= 0.0 && x <= -half_x) x += x_axis_resolution;
    if (benchmark_x_axis_coordinate > 0.0 && x > half_x) x -= x_axis_resolution;
  }
  if (compare_doubles(fabs(x), half_x, ABOUT)) x = half_x;
  *x_axis_offset = x;

  // Step 2: y
  double y = fmod(benchmark_y_axis_coordinate, y_axis_resolution);
  double half_y = y_axis_resolution / 2.0;
  if (!compare_doubles(y, 0.0, ABOUT)) {
    if (benchmark_y_axis_coordinate >= 0.0 && y >= half_y) y -= y_axis_resolution;
    if (benchmark_y_axis_coordinate < 0.0 && y < -half_y) y += y_axis_resolution;
  }
  // Plus and minus half a cell describe the same grid, so a tie is settled as plus half: 89.5 at
  // resolution 1 is first folded to -0.5, then set to 0.5.
  if (compare_doubles(fabs(y), half_y, ABOUT)) y = half_y;
  *y_axis_offset = y;
}

// Orientation 0 is held to 180 and other values to 90; the limits themselves pass.
Boolean valid_resolution(unsigned char orientation, double resolution) {
  if (!(resolution > 0.0)) return False;  // also refuses NaN
  if (orientation == 0) return resolution > 180.0 ? False : True;
  return resolution > 90.0 ? False : True;
}

void raster_geographic_grid(raster_header *header, int32_t rows, int32_t columns, double west,
                            double north, double resolution) {
  raster_header *h = header;
  h->number_of_rows = rows;
  h->number_of_columns = columns;
  h->geographically_corrected = 1;
  h->projected = 0;
  // The old text is freed, so the header must have been initialised before; the new one is a heap
  // copy because free_raster_header frees it.
  free(h->horizontal_datum);
  h->horizontal_datum = strdup("WGS84");
  h->horizontal_precision = resolution;
  h->elevation_above_datum = 1;
  free(h->vertical_datum);
  h->vertical_datum = strdup("NGVD29");
  h->benchmark_column = 0;
  h->benchmark_row = 0;
  // West and north are outer edges, so the centre of cell 0, 0 lies half a cell inside them: -180
  // and 90 at resolution 1 give -179.5 and 89.5.
  h->benchmark_x_axis_coordinate = west + resolution / 2;
  h->benchmark_y_axis_coordinate = north - resolution / 2;
  h->x_axis_resolution = resolution;
  h->y_axis_resolution = resolution;
  raster_file_offsets(h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate, resolution,
                      resolution, &h->x_axis_offset, &h->y_axis_offset);
  raster_file_limits(columns, rows, 0, 0, h->benchmark_x_axis_coordinate,
                     h->benchmark_y_axis_coordinate, resolution, resolution,
                     &h->minimum_x_axis_coordinate, &h->maximum_x_axis_coordinate,
                     &h->minimum_y_axis_coordinate, &h->maximum_y_axis_coordinate);
}
