// Raster grid geometry: cell numbers and coordinates, vertex extents and the
// line through two points.
//
// Rows grow southward from the benchmark cell, columns eastward.  A cell
// holds its west and north edges, so a point on a border belongs to the cell
// east or south of it (floor of the quotient plus one half).
#include "common_geometry.h"

#include <cmath>
#include <cstdint>

namespace {

// Columns and rows are 32-bit; a coordinate far outside any grid saturates
// instead of overflowing the conversion.
int32_t to_cell_number(double value) {
  if (!(value > static_cast<double>(INT32_MIN))) return std::isnan(value) ? 0 : INT32_MIN;
  if (!(value < static_cast<double>(INT32_MAX))) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

double column_to_x(int32_t column, raster_header *header) {
  return header->benchmark_x_axis_coordinate +
         (static_cast<double>(column) - header->benchmark_column) * header->x_axis_resolution;
}

double row_to_y(int32_t row, raster_header *header) {
  return header->benchmark_y_axis_coordinate -
         (static_cast<double>(row) - header->benchmark_row) * header->y_axis_resolution;
}

int32_t x_to_column(double x, raster_header *header) {
  double cells =
      std::floor((x - header->benchmark_x_axis_coordinate) / header->x_axis_resolution + 0.5);
  return to_cell_number(header->benchmark_column + cells);
}

int32_t y_to_row(double y, raster_header *header) {
  double cells =
      std::floor((header->benchmark_y_axis_coordinate - y) / header->y_axis_resolution + 0.5);
  return to_cell_number(header->benchmark_row + cells);
}

Boolean polygon_limits(int32_t number_of_vertices, double *vertices, double *min_lon,
                       double *max_lon, double *min_lat, double *max_lat) {
  if (number_of_vertices <= 0 || vertices == nullptr) return False;
  double west = vertices[0], east = vertices[0], south = vertices[1], north = vertices[1];
  for (int64_t i = 1; i < number_of_vertices; ++i) {
    double x = vertices[2 * i], y = vertices[2 * i + 1];
    if (x < west) west = x;
    if (x > east) east = x;
    if (y < south) south = y;
    if (y > north) north = y;
  }
  *min_lon = west;
  *max_lon = east;
  *min_lat = south;
  *max_lat = north;
  return True;
}

Boolean line_equation(char option, double *x1, double *y1, double x2, double y2, double *slope,
                      double *intercept) {
  if (option == LINE_EQUATION_FIT) {
    if (*x1 == x2) return False;
    *slope = (*y1 - y2) / (*x1 - x2);
    *intercept = *y1 - *slope * *x1;
    return True;
  }
  if (option == LINE_EQUATION_X_FOR_Y) {
    if (*slope == 0.0) return False;
    *x1 = (*y1 - *intercept) / *slope;
    return True;
  }
  *y1 = *slope * *x1 + *intercept;
  return True;
}
