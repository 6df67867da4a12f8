// Benchmark of the grid geometry at national size:
//   1. the row intervals of a 100,000-vertex ring over 10,000 rows, with the
//      sorted edge table and active-edge list, against the straightforward
//      procedure (every edge on every row, exchange sorts, a walk from the
//      first crossing for each column) on the same ring;
//   2. the area of every cell of a 10,000 x 10,000 grid, one cell area per
//      row, against one pixel_area call per cell.
// Both ways must give the same figures; the program prints the times and the
// ratios.  Usage: geometry_bench [vertices rows]
#include "common_external.h"
#include "literal_intervals.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> national_ring(int32_t vertices, double cx, double cy, double radius) {
  std::mt19937 rng(1234);
  std::normal_distribution<double> step(0.0, 0.004);
  std::vector<double> ring;
  ring.reserve(2 * vertices + 2);
  double wander = 0.0;
  for (int32_t i = 0; i < vertices; ++i) {
    double angle = 2 * 3.14159265358979 * i / vertices;
    wander = std::clamp(0.98 * wander + step(rng), -0.1, 0.1);
    double r = radius * (0.8 + 0.08 * std::sin(5 * angle) + wander);
    ring.push_back(cx + r * std::cos(angle));
    ring.push_back(cy + r * std::sin(angle));
  }
  ring.push_back(ring[0]);
  ring.push_back(ring[1]);
  return ring;
}

}  // namespace

int main(int argc, char **argv) {
  int32_t vertices = argc > 1 ? atoi(argv[1]) : 100000;
  int32_t rows = argc > 2 ? atoi(argv[2]) : 10000;
  user_msg.destination = UM_STDOUT;
  user_msg.module = "geometry_bench";

  raster_header grid;
  memset(&grid, 0, sizeof grid);
  grid.number_of_rows = rows;
  grid.number_of_columns = rows;
  grid.benchmark_x_axis_coordinate = -110.0;
  grid.benchmark_y_axis_coordinate = 50.0;
  grid.x_axis_resolution = 0.001;
  grid.y_axis_resolution = 0.001;

  // --- 1. Row intervals of one ring over every row ---
  double extent = rows * 0.001;
  std::vector<double> ring =
      national_ring(vertices, -110.0 + extent / 2, 50.0 - extent / 2, extent / 2);
  int32_t numv = static_cast<int32_t>(ring.size() / 2), numi = 0, *ints = nullptr;
  uint64_t fast_sum = 0, slow_sum = 0, fast_pairs = 0, slow_pairs = 0;

  auto start = std::chrono::steady_clock::now();
  if (!polygon_intervals(INTERVALS_PREPARE, numv, ring.data(), &grid, 0, &numi, &ints)) return 1;
  for (int32_t row = 0; row < rows; ++row) {
    if (!polygon_intervals(INTERVALS_ROW, numv, ring.data(), &grid, row, &numi, &ints)) return 1;
    fast_pairs += numi;
    for (int32_t k = 0; k < 2 * numi; ++k)
      fast_sum = fast_sum * 31 + static_cast<uint32_t>(ints[k]);
  }
  polygon_intervals(INTERVALS_RELEASE, numv, ring.data(), &grid, 0, &numi, &ints);
  double fast = seconds_since(start);

  start = std::chrono::steady_clock::now();
  for (int32_t row = 0; row < rows; ++row) {
    std::vector<int32_t> pairs = orven_test::literal_row(numv, ring.data(), &grid, row);
    slow_pairs += pairs.size() / 2;
    for (int32_t value : pairs) slow_sum = slow_sum * 31 + static_cast<uint32_t>(value);
  }
  double slow = seconds_since(start);

  printf("row intervals, %d vertices x %d rows: %llu pairs\n", vertices, rows,
         static_cast<unsigned long long>(fast_pairs));
  printf("  edge table and active edges  %8.3f s\n", fast);
  printf("  every edge on every row      %8.3f s   ratio %.1f\n", slow, slow / fast);
  if (fast_sum != slow_sum || fast_pairs != slow_pairs) {
    printf("  MISMATCH: the two procedures differ\n");
    return 1;
  }

  // --- 2. Area of every cell of a rows x rows grid ---
  std::vector<double> row_areas(rows);
  double per_row_total = 0.0, per_cell_total = 0.0;
  start = std::chrono::steady_clock::now();
  for (int32_t row = 0; row < rows; ++row) {
    double cell = pixel_area(row_to_y(row, &grid), grid.x_axis_resolution, grid.y_axis_resolution);
    for (int32_t column = 0; column < rows; ++column) row_areas[column] = cell;
    for (int32_t column = 0; column < rows; ++column) per_row_total += row_areas[column];
  }
  double by_row = seconds_since(start);

  start = std::chrono::steady_clock::now();
  for (int32_t row = 0; row < rows; ++row) {
    double y = row_to_y(row, &grid);
    for (int32_t column = 0; column < rows; ++column)
      row_areas[column] = pixel_area(y, grid.x_axis_resolution, grid.y_axis_resolution);
    for (int32_t column = 0; column < rows; ++column) per_cell_total += row_areas[column];
  }
  double by_cell = seconds_since(start);

  printf("cell areas, %d x %d grid: %.6e m2\n", rows, rows, per_row_total);
  printf("  one area per row             %8.3f s\n", by_row);
  printf("  one pixel_area per cell      %8.3f s   ratio %.1f\n", by_cell, by_cell / by_row);
  if (per_row_total != per_cell_total) {
    printf("  MISMATCH: the two procedures differ\n");
    return 1;
  }
  return 0;
}
