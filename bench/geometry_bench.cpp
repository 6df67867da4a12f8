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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

unsigned char GO_OPEN = 1, GO_CLOSE = 0;
unsigned char GO_INITIALIZE = 1, GO_COMPUTE = 2, GO_TERMINATE = 0;
unsigned char GO_YES = 1, GO_NO = 0, GO_ANY = 0;
unsigned char GO_RASTER = 1, GO_RASTER_SURFACE = 11, GO_RASTER_THEMATIC = 12;
unsigned char GO_VECTOR = 2, GO_VECTOR_POINT = 21, GO_VECTOR_ARC = 22, GO_VECTOR_OBJECT = 23;
struct user_message user_msg;
coordinate_format coord_format;
display displa;
char database[ORVEN_NAME_SIZE];
char current_schema[ORVEN_NAME_SIZE];
char ORVEN_schema[ORVEN_NAME_SIZE];
char KARVEL_schema[ORVEN_NAME_SIZE];
double GC_PI = 3.141592654;
double GC_WGS84_SEMI_MAJOR = 6378137.0;
double GC_WGS84_SEMI_MINOR = 6356752.31414;
double GC_CRUDE_M_PER_DEGREE = 98200.0;
double GC_M_PER_FOOT = 0.3048;
double GDC_DEG_TO_RAD = 3.141592654 / 180.0;
double GDC_RAD_TO_DEG = 180.0 / 3.141592654;
double GDC_ECCENTRICITY = 6356752.31414 / 6378137.0;
double GDC_FLATTENING = 1.0 - 6356752.31414 / 6378137.0;
double GDC_ELLIPSOIDAL = (6378137.0 * 6378137.0) / (6356752.31414 * 6356752.31414) - 1.0;
double GDC_GREAT_CIRCLE = (6378137.0 + 6356752.31414) / 2.0 * (3.141592654 / 180.0);
double GDC_LAT_ARC_TO_LEN = 6356752.31414 * (3.141592654 / 180.0);
double GDC_LON_ARC_TO_LEN = 6378137.0 * (3.141592654 / 180.0);

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- The straightforward procedure -----------------------------------------
struct Crossing {
  double lo, hi;
  int weight;
};

std::vector<Crossing> all_edge_crossings(int32_t numv, const double *v, bool swap_axes, double scan) {
  std::vector<Crossing> list;
  Crossing current{0, 0, 0};
  bool run = false, left_before = false;
  double from = 0, first_leave = 0;
  auto U = [&](int32_t i) { return swap_axes ? v[2 * i + 1] : v[2 * i]; };
  auto V = [&](int32_t i) { return swap_axes ? v[2 * i] : v[2 * i + 1]; };
  auto above = [&](double y) { return y > scan; };
  for (int32_t i = 0; i + 1 < numv; ++i) {
    double ua = U(i), va = V(i), ub = U(i + 1), vb = V(i + 1);
    bool first = i == 0, last = i == numv - 2;
    if ((va < scan && scan < vb) || (vb < scan && scan < va)) {
      double u = ua;
      if (ua != ub) {
        double slope = (va - vb) / (ua - ub), intercept = va - slope * ua;
        if (slope != 0) u = (scan - intercept) / slope;
      }
      list.push_back({u, u, 1});
    } else if (va != scan && vb == scan) {
      if (!last) {
        current = {ub, ub, 0}, from = va, run = true;
      } else if (list.empty()) {
        list.push_back({ub, ub, 2});
      } else {
        list[0].weight = above(va) != above(first_leave) ? 1 : 2;
      }
    } else if (va == scan && vb == scan) {
      double lo = std::min(ua, ub), hi = std::max(ua, ub);
      if (last) {
        if (run) lo = std::min(lo, current.lo), hi = std::max(hi, current.hi);
        if (list.empty()) {
          list.push_back({lo, hi, 2});
        } else {
          list[0].lo = std::min(list[0].lo, lo), list[0].hi = std::max(list[0].hi, hi);
          list[0].weight = above(from) != above(first_leave) ? 1 : 2;
        }
      } else {
        if (run)
          current.lo = std::min(current.lo, lo), current.hi = std::max(current.hi, hi);
        else
          current = {lo, hi, 0};
        run = true;
      }
    } else if (va == scan && vb != scan) {
      if (first) current = {ua, ua, 0};
      if (!left_before) first_leave = vb, left_before = true;
      current.weight = above(vb) != above(from) ? 1 : 2;
      list.push_back(current);
      run = false;
    }
  }
  return list;
}

template <typename Less>
void exchange_sort(std::vector<Crossing> &list, Less less) {
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j)
      if (less(list[j], list[i])) std::swap(list[i], list[j]);
}

bool inside_north_to_south(int32_t numv, const double *v, double x, double y) {
  std::vector<Crossing> list = all_edge_crossings(numv, v, true, x);
  exchange_sort(list, [](const Crossing &a, const Crossing &b) { return a.hi > b.hi; });
  int sum = 0;
  for (const Crossing &c : list) {
    sum += c.weight;
    if (c.hi == y) break;
  }
  return sum % 2 != 0;
}

std::vector<int32_t> straightforward_row(int32_t numv, const double *v, raster_header *h, int32_t row) {
  double scan = row_to_y(row, h);
  std::vector<Crossing> list = all_edge_crossings(numv, v, false, scan);
  std::vector<int32_t> out;
  if (list.empty()) return out;
  exchange_sort(list, [](const Crossing &a, const Crossing &b) { return a.lo < b.lo; });
  bool open = false;
  int decision = 0;
  size_t current = 0;
  int32_t first = x_to_column(list.front().lo, h) - 1, last = x_to_column(list.back().hi, h);
  double x = column_to_x(first, h);
  auto start_or_extend = [&](int32_t c) {
    if (open)
      out.back() = c;
    else
      out.push_back(c), out.push_back(c), open = true;
  };
  for (int32_t c = first; c <= last; ++c, x += h->x_axis_resolution) {
    if (x < list[current].lo) {
      if (open) out.back() = c;
    } else if (list[current].lo <= x && x <= list[current].hi && decision != 0) {
      if (decision == 1) out.back() = c;
    } else {
      decision = 0;
      int count = 0;
      for (size_t k = 0; k < list.size(); ++k) {
        current = k;
        if (list[k].lo > x) break;
        if (x <= list[k].hi) {
          count = list[k].lo != list[k].hi ? -2 : -list[k].weight;
          break;
        }
        count += list[k].weight;
      }
      if (count == -2) {
        bool in = inside_north_to_south(numv, v, x, scan);
        decision = in ? 1 : 2;
        if (in)
          start_or_extend(c);
        else
          open = false;
      } else if (count == -1) {
        if (open)
          open = false;
        else
          out.push_back(c), out.push_back(c), open = true;
      } else if (count % 2 != 0) {
        start_or_extend(c);
      } else {
        open = false;
      }
    }
  }
  return out;
}

// A wandering ring around the middle of the grid, like a national boundary:
// a few cells of detail between vertices, bays and capes on a large scale.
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
  std::vector<double> ring = national_ring(vertices, -110.0 + extent / 2, 50.0 - extent / 2, extent / 2);
  int32_t numv = static_cast<int32_t>(ring.size() / 2), numi = 0, *ints = nullptr;
  uint64_t fast_sum = 0, slow_sum = 0, fast_pairs = 0, slow_pairs = 0;

  auto start = std::chrono::steady_clock::now();
  if (!polygon_intervals(1, numv, ring.data(), &grid, 0, &numi, &ints)) return 1;
  for (int32_t row = 0; row < rows; ++row) {
    if (!polygon_intervals(2, numv, ring.data(), &grid, row, &numi, &ints)) return 1;
    fast_pairs += numi;
    for (int32_t k = 0; k < 2 * numi; ++k) fast_sum = fast_sum * 31 + static_cast<uint32_t>(ints[k]);
  }
  polygon_intervals(0, numv, ring.data(), &grid, 0, &numi, &ints);
  double fast = seconds_since(start);

  start = std::chrono::steady_clock::now();
  for (int32_t row = 0; row < rows; ++row) {
    std::vector<int32_t> pairs = straightforward_row(numv, ring.data(), &grid, row);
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
