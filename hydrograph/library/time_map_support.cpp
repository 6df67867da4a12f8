// Steps the travel-time maps share: the slots' caches, the start of a map,
// the window in the flow raster, half-cell lengths, the length of every
// cell's flow path and the crossing lengths.
#include "hydrograph_internal.h"

#include <cmath>
#include <cstdlib>

Boolean find_time_map_slot(int8_t slot, time_map_slot *records) {
  static constant_data **const kConstant[4] = {&const_scs, &const_ta, &const_dta, &const_dist};
  static coverage_data **const kCover[4] = {&cover_scs, &cover_ta, &cover_dta, &cover_dist};
  static segmental_data **const kSegmental[4] = {&seg_scs, &seg_ta, &seg_dta, &seg_dist};
  static maidment_data **const kMaidment[4] = {&maid_scs, &maid_ta, &maid_dta, &maid_dist};
  static int8_t **const kChannel[4] = {&channel_map_scs, &channel_map_ta, &channel_map_dta,
                                       &channel_map_dist};
  if (slot < 0 || slot > 3) return False;
  records->constant = *kConstant[slot];
  records->cover = *kCover[slot];
  records->segmental = *kSegmental[slot];
  records->maidment = *kMaidment[slot];
  records->channel = *kChannel[slot];
  return True;
}

double *slot_time_map(int8_t slot, int8_t vel_method) {
  time_map_slot records;
  if (!find_time_map_slot(slot, &records)) return nullptr;
  switch (vel_method) {
    case 0:
      return records.constant ? records.constant->time_map : nullptr;
    case 1:
      return records.cover ? records.cover->time_map : nullptr;
    case 2:
      return records.segmental ? records.segmental->time_map : nullptr;
    case 3:
      return records.maidment ? records.maidment->time_map : nullptr;
    default:
      return nullptr;
  }
}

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
  std::fill(map, map + cells, time_ndv);
  return map;
}

Boolean start_time_map(const char *function, double **cached, time_map_build *build) {
  free(*cached);
  *cached = nullptr;
  if (!locate_time_window(function, &build->first_row, &build->last_row, &build->first_column,
                          &build->last_column))
    return False;
  build->map = new_time_map(function);
  return build->map != nullptr;
}

void keep_time_map(time_map_build *build, double longest, double **cached, double *cached_longest,
                   double *longest_time) {
  *cached = build->map;
  build->map = nullptr;
  *cached_longest = longest;
  *longest_time = longest;
}

Boolean abandon_time_map(time_map_build *build, double *longest_time) {
  free(build->map);
  build->map = nullptr;
  *longest_time = kMostNegative;
  return False;
}

const double *slope_root_table() {
  static const std::vector<double> table = [] {
    std::vector<double> roots(32768);
    for (int32_t s = 0; s < 32768; ++s) roots[s] = std::sqrt(static_cast<double>(s));
    return roots;
  }();
  return table.data();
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

std::vector<double> grid_half_lengths(int32_t first_row) {
  std::vector<double> half(static_cast<size_t>(number_of_rows) * 9);
  for (int32_t i = 0; i < number_of_rows; ++i)
    half_cell_lengths(first_row + i - 1, &half[9 * static_cast<size_t>(i)]);
  return half;
}

// The walker's polyline from a cell's centre: its downstream half, then for
// each further cell the half it enters by and, when it has a direction, the
// half it leaves by.  Each cell's rest is found once, downstream first: a
// walk goes down to the first cell whose rest is known or where it stops,
// then fills the rests back up.  The way back is kept in the map itself: a
// cell on the walk holds -2 less the cell it was entered from (-1 for the
// walk's start), below every rest and above time_ndv, so a walk needs no
// memory of its own and meets itself when it runs in a cycle.
Boolean path_rests(const std::vector<double> &half, double *rest) {
  const int64_t columns = number_of_columns;
  const int64_t dp = dp_index;
  const int16_t *flow = flow_map;
  const int16_t ndv = flow_ndv;
  const double unknown = time_ndv;
  int64_t offset[9];
  for (int32_t d = 0; d <= 8; ++d) offset[d] = neighbour_offset(d, columns);
  // The cell the walker moves on to from x (direction d); -1 where it stops.
  auto next_of = [&](int64_t x, int32_t d) -> int64_t {
    if (x == dp || d == 0) return -1;
    const int64_t next = x + offset[d];
    if (next != dp && codes_opposed(flow[x], flow[next])) return -1;
    return flow[next] == ndv ? -1 : next;
  };
  for (int64_t i = 1; i <= map_rows; ++i) {
    const int64_t base = i * columns;
    for (int64_t j = 1; j <= map_columns; ++j) {
      const int64_t start = base + j;
      if (flow[start] == ndv || rest[start] != unknown) continue;
      // Down the walk, each cell marked with the one before it.
      int64_t x = start, previous = -1, row = i;
      for (;;) {
        const double value = rest[x];
        if (!(value < 0)) break;
        if (value != unknown) return report_walk_cycle(start);
        const int32_t d = pointed_direction(flow[x]);
        const int64_t next = next_of(x, d);
        if (next < 0) {
          rest[x] = 0.0;
          break;
        }
        rest[x] = -2.0 - static_cast<double>(previous);
        previous = x;
        x = next;
        row += FLOW_ROW_STEP[d];
      }
      // Back up: what a walk adds after entering the cell below.
      while (previous >= 0) {
        const int64_t w = previous;
        previous = static_cast<int64_t>(-2.0 - rest[w]);
        const int32_t d = reduced_code(flow[w]);
        const double *h = &half[9 * row];
        double entered = h[FLOW_OPPOSITE[d]];
        if (is_direction(flow[x])) entered += h[reduced_code(flow[x])];
        rest[w] = entered + rest[x];
        x = w;
        row -= FLOW_ROW_STEP[d];
      }
    }
  }
  return True;
}

// Geodesic lengths depend on the latitude alone: the half lengths and the
// north-south extent of a cell are measured once for each row.
void crossing_lengths(int32_t row, int64_t i, int32_t width, crossing_row *lengths) {
  const int64_t columns = number_of_columns;
  for (int k = 0; k < 3; ++k)
    lengths->area[k] = pixel_area(row_to_y(row - 1 + k, fheader), fheader->x_axis_resolution,
                                  fheader->y_axis_resolution) *
                       kSquareKilometresPerSquareMetre;
  double half[9];
  half_cell_lengths(row, half);
  const double x = column_to_x(0, fheader), y = row_to_y(row, fheader);
  double north_lon = x, north_lat = y, south_lon = x, south_lat = y;
  routed_distance_01(1, 0, &north_lon, &north_lat);
  routed_distance_01(5, 0, &south_lon, &south_lat);
  const double extent =
      distance(GC_DISTANCE_ELLIPSOIDAL, north_lon, north_lat, south_lon, south_lat);
  // An inflow's weight takes the cell area of the row it lies in.
  double inflow_area[9];
  for (int32_t d = 1; d <= 8; ++d) inflow_area[d] = lengths->area[1 + FLOW_ROW_STEP[d]];
  int64_t offset[9];
  for (int32_t d = 1; d <= 8; ++d) offset[d] = neighbour_offset(d, columns);

  lengths->metres.resize(static_cast<size_t>(width) + 1);
  lengths->bad_column = 0;
  lengths->fault = kCrossingFine;
  const int16_t *flow = flow_map;
  const double *accum = accum_map;
  const int64_t base = i * columns;
  for (int32_t j = 1; j <= width; ++j) {
    const int64_t index = base + j;
    if (flow[index] == flow_ndv) continue;
    const int32_t f = pointed_direction(flow[index]);
    if (f == 0) {
      lengths->bad_column = j;
      lengths->fault = kCrossingNoDirection;
      return;
    }
    double weights = 0.0, sum = 0.0;
    for (int32_t d = 1; d <= 8; ++d) {
      const int64_t n = index + offset[d];
      if (pointed_direction(flow[n]) != FLOW_OPPOSITE[d]) continue;
      if (accum[n] == accum_ndv) {
        lengths->bad_column = j;
        lengths->fault = kCrossingNoAccumulation;
        return;
      }
      const double w = accum[n] + inflow_area[d];
      weights += w;
      sum += w * half[d];
    }
    lengths->metres[j] = sum == 0.0 ? extent : half[f] + sum / weights;
  }
}

Boolean report_crossing_fault(crossing_fault fault, const char *function) {
  if (fault == kCrossingNoDirection)
    return report_failure(-1, "Bad flow direction value in basin", function, 2);
  return report_failure(-1, "Accumulation no data value in basin", function, 0);
}
