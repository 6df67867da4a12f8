// Steps the travel-time maps share: the window in the flow raster, half-cell
// lengths, the length of every cell's flow path and the crossing length.
#include "hydrograph_internal.h"

#include <cmath>
#include <cstdlib>

namespace {

const int kRowStep[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};

}  // namespace

Boolean locate_time_window(const char *function, int32_t *first_row, int32_t *last_row,
                           int32_t *first_column, int32_t *last_column) {
  *first_row = y_to_row(row_to_y(init_map_row, bheader), fheader);
  if (!check_raster_row(*first_row, fheader, function, 1)) return False;
  *last_row = y_to_row(row_to_y(init_map_row + map_rows - 1, bheader), fheader);
  if (!check_raster_row(*last_row, fheader, function, 2)) return False;
  *first_column = x_to_column(column_to_x(init_map_column, bheader), fheader);
  if (!check_raster_column(*first_column, fheader, function, 1)) return False;
  *last_column = x_to_column(column_to_x(init_map_column + map_columns - 1, bheader), fheader);
  return check_raster_column(*last_column, fheader, function, 2);
}

double *new_time_map(const char *function) {
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  double *map = allocate_grid<double>(cells);
  if (map == nullptr) {
    report_failure(300, "flow time map", function, 0);
    return nullptr;
  }
  for (int64_t k = 0; k < cells; ++k) map[k] = time_ndv;
  return map;
}

void half_cell_lengths(int32_t row, double half[9]) {
  const double x = column_to_x(0, fheader), y = row_to_y(row, fheader);
  half[0] = 0;
  for (int8_t d = 1; d <= 8; ++d) {
    double lon = x, lat = y;
    routed_distance_01(d, 0, &lon, &lat);
    half[d] = distance(GC_DISTANCE_ELLIPSOIDAL, x, y, lon, lat);
  }
}

// The walker's polyline from a cell's centre: its downstream half, then for
// each further cell the half it enters by and, when it has a direction, the
// half it leaves by.  Each cell's remainder (after the cell itself has been
// entered) is found once, downstream first.
Boolean path_lengths_from_centres(int32_t first_row, double *length) {
  const int64_t columns = number_of_columns;
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  std::vector<double> half(static_cast<size_t>(number_of_rows) * 9);
  for (int32_t i = 0; i < number_of_rows; ++i) half_cell_lengths(first_row + i - 1, &half[9 * i]);
  auto h = [&](int64_t row, int32_t d) { return half[9 * row + d]; };

  // rest[x]: length walked after x has been entered, read only where known;
  // state 0 unknown, 1 known, 2 on the walk being followed.
  ScratchGrid<double> rest = scratch_grid<double>(cells);
  ScratchGrid<uint8_t> state = filled_scratch_grid<uint8_t>(cells, 0);
  std::vector<int64_t> walk;
  auto next_of = [&](int64_t x, int64_t *next) {
    if (x == dp_index || !is_direction(flow_map[x])) return false;
    *next = x + neighbour_offset(reduced_code(flow_map[x]), columns);
    if (*next != dp_index && codes_opposed(flow_map[x], flow_map[*next])) return false;
    return flow_map[*next] != flow_ndv;
  };
  auto entered = [&](int64_t n, int32_t d) {
    int64_t row = n / columns;
    double value = h(row, (d + 3) % 8 + 1);
    if (is_direction(flow_map[n])) value += h(row, reduced_code(flow_map[n]));
    return value;
  };
  for (int64_t i = 1; i <= map_rows; ++i)
    for (int64_t j = 1; j <= map_columns; ++j) {
      const int64_t start = i * columns + j;
      if (flow_map[start] == flow_ndv) continue;
      walk.clear();
      int64_t x = start;
      while (state[x] != 1) {
        if (state[x] == 2) {
          for (int64_t w : walk) state[w] = 0;
          return report_walk_cycle(start);
        }
        int64_t next = 0;
        if (!next_of(x, &next)) {
          rest[x] = 0.0;
          state[x] = 1;
          break;
        }
        state[x] = 2;
        walk.push_back(x);
        x = next;
      }
      for (size_t k = walk.size(); k-- > 0;) {
        int64_t w = walk[k], next = 0;
        next_of(w, &next);
        rest[w] = entered(next, reduced_code(flow_map[w])) + rest[next];
        state[w] = 1;
      }
      length[start] =
          is_direction(flow_map[start]) ? h(i, reduced_code(flow_map[start])) + rest[start] : 0.0;
    }
  return True;
}

namespace {

// Geodesic lengths depend on the latitude alone: the half lengths and the
// north-south extent of a cell are measured once for each row of the flow
// raster (the maps visit the window row by row), not once per cell.  The
// row is known by its number and the geometry that places it.
struct RowLengths {
  bool valid = false;
  int32_t row = 0, benchmark_row = 0, benchmark_column = 0;
  double x_resolution = 0, y_resolution = 0, benchmark_x = 0, benchmark_y = 0;
  double half[9] = {};
  double extent = 0;
};

const double *row_lengths(int32_t row, double *extent) {
  static RowLengths cached;
  const raster_header &h = *fheader;
  if (!cached.valid || cached.row != row || cached.x_resolution != h.x_axis_resolution ||
      cached.y_resolution != h.y_axis_resolution || cached.benchmark_row != h.benchmark_row ||
      cached.benchmark_column != h.benchmark_column ||
      cached.benchmark_x != h.benchmark_x_axis_coordinate ||
      cached.benchmark_y != h.benchmark_y_axis_coordinate) {
    cached.row = row;
    cached.x_resolution = h.x_axis_resolution;
    cached.y_resolution = h.y_axis_resolution;
    cached.benchmark_row = h.benchmark_row;
    cached.benchmark_column = h.benchmark_column;
    cached.benchmark_x = h.benchmark_x_axis_coordinate;
    cached.benchmark_y = h.benchmark_y_axis_coordinate;
    half_cell_lengths(row, cached.half);
    const double x = column_to_x(0, fheader), y = row_to_y(row, fheader);
    double north_lon = x, north_lat = y, south_lon = x, south_lat = y;
    routed_distance_01(1, 0, &north_lon, &north_lat);
    routed_distance_01(5, 0, &south_lon, &south_lat);
    cached.extent = distance(GC_DISTANCE_ELLIPSOIDAL, north_lon, north_lat, south_lon, south_lat);
    cached.valid = true;
  }
  *extent = cached.extent;
  return cached.half;
}

}  // namespace

Boolean crossing_length(int64_t index, int32_t row, int32_t column, const double area[3],
                        const char *function, double *length) {
  const int32_t f = pointed_direction(flow_map[index]);
  if (f == 0) return report_failure(-1, "Bad flow direction value in basin", function, 2);
  double extent = 0;
  const double *lengths = row_lengths(row, &extent);
  auto half = [&](int8_t d) { return lengths[d]; };
  const double exit = half(static_cast<int8_t>(f));
  double weights = 0.0, sum = 0.0;
  for (int32_t d = 1; d <= 8; ++d) {
    int64_t n = index + neighbour_offset(d, number_of_columns);
    if (!drains_into(flow_map[n], d)) continue;
    if (accum_map[n] == accum_ndv)
      return report_failure(-1, "Accumulation no data value in basin", function, 0);
    double w = accum_map[n] + area[1 + kRowStep[d]];
    weights += w;
    sum += w * half(static_cast<int8_t>(d));
  }
  if (sum == 0.0) {
    *length = extent;
  } else {
    *length = exit + sum / weights;
  }
  return True;
}
