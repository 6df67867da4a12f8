/*
 * Builds a small seeded watershed in the library's globals and holds plain, slow versions of grid
 * steps to compare against. seed_window sets sizes, headers and empty grids and must come first;
 * the seed functions then fill window cells from text tables, and the table and snapshot functions
 * read them back. The routing, accumulation and grading functions edit these same globals in
 * sweeps repeated until one changes nothing, while the two time maps walk the traces left in
 * coord_pairs. A reported failure can leave grids partly changed.
 */
#include "hydrograph_fixtures.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace orven_test {

namespace {

// Cell (0, 0) is the benchmark, its centre half a cell in from the west and north edges, which
// fits the offsets of 0.5. Whatever the header held is closed and freed first, so it can be seeded
// repeatedly.
void set_geometry(raster_header *h, int32_t rows, int32_t columns, double no_data) {
  close_raster_file(h);
  free_raster_header(h);
  h->number_of_rows = rows;
  h->number_of_columns = columns;
  h->benchmark_row = 0;
  h->benchmark_column = 0;
  h->x_axis_resolution = kSeedResolution;
  h->y_axis_resolution = kSeedResolution;
  h->x_axis_offset = 0.5;
  h->y_axis_offset = 0.5;
  h->benchmark_x_axis_coordinate = kSeedWest + kSeedResolution / 2;
  h->benchmark_y_axis_coordinate = kSeedNorth - kSeedResolution / 2;
  h->no_data_value = no_data;
}

template <typename T>
T *grid_of(T value) {
  int64_t cells = static_cast<int64_t>(max_index) + 1;
  T *grid = static_cast<T *>(malloc(sizeof(T) * cells));
  for (int64_t k = 0; k < cells; ++k) grid[k] = value;
  return grid;
}

// A failed ASSERT returns from this function only, so the test goes on with a partly filled grid
// unless the caller checks. Words past map_columns in a row are ignored, and the border keeps its
// values.
template <typename T>
void fill_table(T *grid, T no_data, const std::vector<std::string> &rows) {
  ASSERT_EQ(static_cast<int32_t>(rows.size()), map_rows);
  for (int32_t i = 1; i <= map_rows; ++i) {
    std::istringstream in(rows[i - 1]);
    std::string word;
    for (int32_t j = 1; j <= map_columns; ++j) {
      ASSERT_TRUE(static_cast<bool>(in >> word)) << "row " << i;
      grid[cell(i, j)] = word == "." ? no_data : static_cast<T>(std::stol(word));
    }
  }
}

// The reverse of fill_table: window cells only, a dot for no data, one line per row. A row of 7,
// no data and -7 gives "7 . -7".
template <typename T>
std::string table_of(const T *grid, T no_data) {
  std::ostringstream out;
  for (int32_t i = 1; i <= map_rows; ++i) {
    for (int32_t j = 1; j <= map_columns; ++j) {
      if (j > 1) out << ' ';
      T value = grid[cell(i, j)];
      if (value == no_data)
        out << '.';
      else
        out << static_cast<long>(value);
    }
    out << '\n';
  }
  return out.str();
}

template <typename T>
std::vector<T> copy_of(const T *grid) {
  if (grid == nullptr) return {};
  return std::vector<T>(grid, grid + static_cast<int64_t>(max_index) + 1);
}

// An empty vector stands for a layer that was null when copied and leaves the grid alone.
// Otherwise as many cells are copied as the vector holds, so the window must not have shrunk
// since.
template <typename T>
void put_back(T *grid, const std::vector<T> &values) {
  if (grid == nullptr || values.empty()) return;
  std::copy(values.begin(), values.end(), grid);
}

}  // namespace

// The order matters: init_hydrograph_externals goes before the values set here, and max_index
// before grid_of, which sizes its blocks by it. One border cell on each side lets a window cell
// look at its eight neighbours without leaving the arrays. A window of 3 by 4 makes a grid of 5 by
// 6, with max_index 29.
void seed_window(int32_t rows, int32_t columns, int8_t sentinel_value) {
  init_hydrograph_externals(GO_INITIALIZE);
  set_geometry(bheader, rows + 2, columns + 2, kSeedBasinNdv);
  set_geometry(fheader, rows + 2, columns + 2, kSeedFlowNdv);
  basin_id = 7;
  init_map_row = 1;
  init_map_column = 1;
  map_rows = rows;
  map_columns = columns;
  number_of_rows = rows + 2;
  number_of_columns = columns + 2;
  max_index = number_of_rows * number_of_columns - 1;
  basin_ndv = kSeedBasinNdv;
  flow_ndv = kSeedFlowNdv;
  slope_ndv = kSeedSlopeNdv;
  basin_map = grid_of<int32_t>(basin_ndv);
  flow_map = grid_of<int16_t>(flow_ndv);
  accum_map = grid_of<double>(accum_ndv);
  slope_map = grid_of<int16_t>(slope_ndv);
  // Index 0 is a border corner, so no window cell is the outlet until a test sets dp_index.
  dp_index = 0;
  sentinel = sentinel_value;
}

// Row and column 0 are the border, so window cells start at 1. With 6 columns in the grid, cell
// (2, 3) is 15.
int64_t cell(int32_t row, int32_t column) {
  return static_cast<int64_t>(row) * number_of_columns + column;
}

void seed_basin(const std::vector<std::string> &rows) {
  fill_table(basin_map, basin_ndv, rows);
}
void seed_flow(const std::vector<std::string> &rows) {
  fill_table(flow_map, flow_ndv, rows);
}
void seed_slope(const std::vector<std::string> &rows) {
  fill_table(slope_map, slope_ndv, rows);
}
std::string basin_table() {
  return table_of(basin_map, basin_ndv);
}
std::string flow_table() {
  return table_of(flow_map, flow_ndv);
}
std::string slope_table() {
  return table_of(slope_map, slope_ndv);
}

StateSnapshot snapshot(bool result) {
  StateSnapshot s;
  s.basin = copy_of(basin_map);
  s.flow = copy_of(flow_map);
  s.accum = copy_of(accum_map);
  s.slope = copy_of(slope_map);
  s.result = result;
  if (!result) {
    s.function = user_msg.function ? user_msg.function : "";
    s.text = user_msg.text ? user_msg.text : "";
    s.step = user_msg.id;
    s.option = user_msg.option;
  }
  return s;
}

// Puts back the four grids only; dp_index, the sizes, the headers and user_msg stay as they are.
void restore(const StateSnapshot &state) {
  put_back(basin_map, state.basin);
  put_back(flow_map, state.flow);
  put_back(accum_map, state.accum);
  put_back(slope_map, state.slope);
}

// Gives one area per grid row, borders included, so that a cell index divided by number_of_columns
// finds its area. Entry 0 is the border row above the window, raster row first_row - 1.
std::vector<double> seeded_row_areas() {
  std::vector<double> areas(number_of_rows);
  int32_t first_row = 0, first_column = 0;
  window_origin(fheader, &first_row, &first_column);
  for (int32_t i = 0; i < number_of_rows; ++i)
    areas[i] = pixel_area(row_to_y(first_row + i - 1, fheader), fheader->x_axis_resolution,
                          fheader->y_axis_resolution) *
               1e-6;
  return areas;
}

// ---------------------------------------------------------------------------
// Routing over edited areas, steps 11 to 15, as written: every cell traced
// with the walker, each trace's centres mapped back to the grid.
// ---------------------------------------------------------------------------
Boolean literal_route_edited_cells(int32_t partner) {
  // Stands for cells whose trace reached destination 1. Writing basin_id at once would make
  // matches accept them and trace them again; step 12 turns the marker back.
  const int32_t marker = 2147483646;
  const int32_t order[8] = {1, 3, 5, 7, 2, 4, 6, 8};
  int32_t first_row = 0, first_column = 0;
  window_origin(fheader, &first_row, &first_column);
  const int64_t columns = number_of_columns;
  auto matches = [&](int32_t v) { return v == basin_id || magnitude(v) == partner; };
  auto trace = [&](int32_t i, int32_t j, int8_t *destination) {
    return routed_distance(GO_NO, GO_YES, first_column + j - 1, first_row + i - 1, destination,
                           nullptr, user_msg.parent);
  };
  auto centres = [&](std::vector<int64_t> *out) {
    out->clear();
    // Points 1, 3, 5 and so on are the cell centres; point 0 is the upstream edge of the first
    // cell, so the count starts at 1.
    for (int32_t p = 1; p < number_pairs; p += 2) {
      int32_t c = x_to_column(coord_pairs[2 * p], fheader);
      int32_t r = y_to_row(coord_pairs[2 * p + 1], fheader);
      out->push_back((static_cast<int64_t>(r) - first_row + 1) * columns + (c - first_column + 1));
    }
  };
  std::vector<int64_t> cells_of_trace;

  // Step 11
  for (int32_t i = 1; i <= map_rows; ++i)
    for (int32_t j = 1; j <= map_columns; ++j) {
      int64_t index = i * columns + j;
      if (!matches(basin_map[index])) continue;
      int8_t destination = 0;
      if (!trace(i, j, &destination)) return False;
      int32_t value = destination == 1 ? marker : -basin_id;
      centres(&cells_of_trace);
      for (int64_t x : cells_of_trace)
        if (matches(basin_map[x])) basin_map[x] = value;
    }
  // Step 12
  int64_t count = 0;
  for (int64_t x = 0; x <= max_index; ++x) {
    if (basin_map[x] == marker) basin_map[x] = basin_id;
    // This counts the cells still to be routed. Step 13 lowers it as they are settled, and it must
    // end at 0.
    if (basin_map[x] < 0 && basin_map[x] != basin_ndv) ++count;
  }
  // Step 13
  for (bool routed = true; routed;) {
    routed = false;
    for (int32_t i = 1; i <= map_rows; ++i)
      for (int32_t j = 1; j <= map_columns; ++j) {
        int64_t index = i * columns + j;
        if (basin_map[index] == basin_ndv || basin_map[index] == basin_id || flow_map[index] > 99)
          continue;
        int8_t destination = 0;
        if (!trace(i, j, &destination)) return False;
        if (destination == 1) {
          routed = true;
          centres(&cells_of_trace);
          for (int64_t x : cells_of_trace)
            if (basin_map[x] == -basin_id) {
              basin_map[x] = basin_id;
              --count;
            }
          continue;
        }
        int32_t chosen = 0;
        for (int32_t d : order)
          if (basin_map[index + neighbour_offset(d, columns)] == basin_id) {
            chosen = d;
            break;
          }
        // Only if no neighbour is in the basin is one taken that was itself redirected in an
        // earlier sweep, known by a code above 99.
        if (chosen == 0)
          for (int32_t d : order) {
            int16_t code = flow_map[index + neighbour_offset(d, columns)];
            if (code > 99 && code != flow_ndv) {
              chosen = d;
              break;
            }
          }
        if (chosen != 0) {
          // Stored negative until the sweep ends, so that other cells in this sweep do not take it
          // for a redirected neighbour. Direction 3 goes in as -103, is turned to 103 after the
          // sweep and to 3 in the last steps.
          flow_map[index] = static_cast<int16_t>(-(100 + chosen));
          --count;
          routed = true;
        }
      }
    for (int64_t x = 0; x <= max_index; ++x)
      if (flow_map[x] < 0 && flow_map[x] != flow_ndv)
        flow_map[x] = static_cast<int16_t>(-flow_map[x]);
  }
  // Steps 14 and 15
  for (int64_t x = 0; x <= max_index; ++x)
    if (flow_map[x] > 100 && flow_map[x] != flow_ndv)
      flow_map[x] = static_cast<int16_t>(flow_map[x] - 100);
  if (count != 0)
    return report_failure(-1, "Edited cells were not all routed", "route_edited_areas", 0);
  return True;
}

// ---------------------------------------------------------------------------
// Flow accumulation, step 7, as written, with the two mendings: only a
// neighbour whose direction points at the cell flows into it, and a cell
// takes a value only once all its inflows have theirs (a cell left blank
// fails the call).
// ---------------------------------------------------------------------------
Boolean literal_accumulate_cells(const double *row_area, int32_t number_upstream,
                                 const double *upstream_area, const int32_t *entry_index,
                                 double blank) {
  const int64_t columns = number_of_columns;
  std::vector<bool> used(number_upstream, false);
  for (bool given = true; given;) {
    given = false;
    for (int32_t i = 1; i <= map_rows; ++i)
      for (int32_t j = 1; j <= map_columns; ++j) {
        int64_t index = i * columns + j;
        // Only cells still equal to blank are worked on, so the caller must fill them with blank
        // first, and blank must be a value no sum can reach.
        if (flow_map[index] == flow_ndv || accum_map[index] != blank) continue;
        double value = blank;
        bool waits = false;
        for (int32_t k = 1; k <= 8; ++k) {
          int64_t n = index + neighbour_offset(k, columns);
          if (n == dp_index || !drains_into(flow_map[n], k)) continue;
          if (accum_map[n] == blank) {
            waits = true;
            break;
          }
          if (accum_map[n] == accum_ndv) continue;
          int64_t row = n / columns;
          // Each inflow brings its accumulation plus its own area, so a cell's value leaves out
          // its own area: three cells of 0.01 in a chain get 0, 0.01 and 0.02.
          double add = accum_map[n] + row_area[row];
          value = value == blank ? add : value + add;
        }
        if (waits) continue;
        if (value == blank) value = 0;
        accum_map[index] = value;
        given = true;
        // Upstream areas are added as soon as the cell has its value, before a downstream cell can
        // use it. Several entries may name the same cell, and each is added once.
        for (int32_t u = 0; u < number_upstream; ++u)
          if (entry_index[u] == index && !used[u]) {
            accum_map[index] += upstream_area[u];
            used[u] = true;
          }
      }
  }
  int32_t first_row = 0, first_column = 0;
  window_origin(fheader, &first_row, &first_column);
  for (int32_t i = 1; i <= map_rows; ++i)
    for (int32_t j = 1; j <= map_columns; ++j) {
      int64_t index = i * columns + j;
      // A cell still blank waits on a cycle, either as part of it or downstream of it.
      if (flow_map[index] != flow_ndv && accum_map[index] == blank)
        return report_failure_format(
            -1, "generate_accumulation", 0,
            "Flow runs in a cycle: no accumulation for the cell near coordinates %fx %fy",
            column_to_x(first_column + j - 1, fheader), row_to_y(first_row + i - 1, fheader));
    }
  return True;
}

// ---------------------------------------------------------------------------
// Grading of flat areas, steps 7 and 8, as written: whole-grid scans for
// the spreading, window sweeps for the grading.  Mended like the library:
// inflows by the pointing helper, marks apart from the slopes, a flat path
// in a cycle refused.
// ---------------------------------------------------------------------------
Boolean literal_grade_flat_cells(int16_t default_slope, const double *row_area) {
  const char *f = "grade_flat_areas";
  const int64_t columns = number_of_columns;
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  std::vector<uint8_t> marked(cells, 0);
  // Each turn follows the flow from a flat cell down to the last flat one, marks what drains to
  // it, then grades the marked cells from upstream down. Grading clears the marks, so marked is
  // all 0 again for the next start.
  for (int64_t start = 0; start < cells; ++start) {
    if (slope_map[start] != 0) continue;
    int64_t current = start, stop = -1, dangling = -1;
    for (int64_t steps = 0;; ++steps) {
      if (!is_direction(flow_map[current]))
        return report_failure(-1, "Bad flow direction value", f, 1);
      int64_t next = current + neighbour_offset(reduced_code(flow_map[current]), columns);
      if (slope_map[next] != 0) {
        stop = next;
        break;
      }
      // Two flat cells that point at each other end the path. This is allowed only at the outlet,
      // where the cell on the other side is set aside as dangling and not marked in this turn.
      if (codes_opposed(flow_map[current], flow_map[next])) {
        if (current != dp_index && next != dp_index)
          return report_failure(-1, "Mirror flow inside flat area", f, 0);
        dangling = next;
        stop = next;
        break;
      }
      // A path without a repeat has at most max_index moves; needing one more means a cycle.
      if (steps >= max_index) {
        int32_t row = static_cast<int32_t>(init_map_row + start / columns - 1);
        int32_t column = static_cast<int32_t>(init_map_column + start % columns - 1);
        return report_failure_format(-1, f, 0, "%s (near coordinates %fx %fy)",
                                     "Flat area flows in a cycle", column_to_x(column, bheader),
                                     row_to_y(row, bheader));
      }
      current = next;
    }
    int64_t last = current;
    if (dangling < 0 && last != dp_index && stop != dp_index &&
        codes_opposed(flow_map[last], flow_map[stop]))
      return report_failure(-1, "Hole found in basin", f, 0);
    marked[last] = 1;
    for (bool spread = true; spread;) {
      spread = false;
      for (int64_t x = 0; x < cells; ++x) {
        if (slope_map[x] != 0 || marked[x] || x == dangling) continue;
        if (!is_direction(flow_map[x])) return report_failure(-1, "Bad flow direction value", f, 2);
        int64_t next = x + neighbour_offset(reduced_code(flow_map[x]), columns);
        if (marked[next]) {
          marked[x] = 1;
          spread = true;
        }
      }
    }
    bool whole = true;
    for (int64_t x = 0; x < cells && whole; ++x)
      if (slope_map[x] != slope_ndv && !marked[x]) whole = false;
    // When each cell with a slope value lies in this one flat area, there is no sloping inflow to
    // grade from, so all get default_slope and the work is done.
    if (whole) {
      for (int64_t x = 0; x < cells; ++x)
        if (marked[x]) slope_map[x] = default_slope;
      return True;
    }
    for (bool graded = true; graded;) {
      graded = false;
      for (int32_t i = 1; i <= map_rows; ++i)
        for (int32_t j = 1; j <= map_columns; ++j) {
          int64_t x = i * columns + j;
          if (!marked[x]) continue;
          double numerator = 0, denominator = 0;
          bool waits = false;
          for (int32_t k = 1; k <= 8; ++k) {
            int64_t n = x + neighbour_offset(k, columns);
            if (n == dp_index || !drains_into(flow_map[n], k)) continue;
            if (marked[n]) {
              waits = true;
              break;
            }
            // Slopes are averaged with the area drained through each inflow as weight: weight 1
            // with slope 10 and weight 3 with slope 20 give 70 / 4 = 17.5 before truncate_short. A
            // cell without inflow has weight 0 and takes default_slope, which avoids a division by
            // 0.
            double w = accum_map[n] + row_area[n / columns];
            numerator += w * slope_map[n];
            denominator += w;
          }
          if (waits) continue;
          slope_map[x] = std::fabs(denominator) <= 1e-10 ? default_slope
                                                         : truncate_short(numerator / denominator);
          marked[x] = 0;
          graded = true;
        }
    }
    for (int64_t x = 0; x < cells; ++x)
      if (marked[x]) return report_failure(-1, "Fatal programming error", f, 1);
  }
  for (int64_t x = 0; x < cells; ++x)
    if (slope_map[x] == 0) return report_failure(-1, "Fatal programming error", f, 2);
  return True;
}

// Uses one constant velocity. The half cell above the centre is taken off the length, and longest
// comes from the same centre times: 3700 m less a first 100 m at velocity 1 is 1 hour.
Boolean literal_walk_time_map(double velocity, std::vector<double> *map, double *longest) {
  int32_t first_row = 0, first_column = 0;
  window_origin(fheader, &first_row, &first_column);
  map->assign(static_cast<size_t>(max_index) + 1, time_ndv);
  *longest = -1.7976931348623157e308;
  for (int32_t i = 1; i <= map_rows; ++i)
    for (int32_t j = 1; j <= map_columns; ++j) {
      int64_t index = cell(i, j);
      if (flow_map[index] == flow_ndv) continue;
      int8_t destination = 0;
      double length = 0;
      if (!routed_distance(GO_YES, GO_YES, first_column + j - 1, first_row + i - 1, &destination,
                           &length, user_msg.parent))
        return False;
      double first = distance(GC_DISTANCE_ELLIPSOIDAL, coord_pairs[0], coord_pairs[1],
                              coord_pairs[2], coord_pairs[3]);
      double t = (length - first) / velocity / 3600.0;
      (*map)[index] = t;
      if (t > *longest) *longest = t;
    }
  return True;
}

// Each trace is walked from its end back to the start and stores a time for the cells it meets, so
// later traces reuse these and timed cells are not traced again. Until the end, map holds hours
// times mean_velocity. Cells take the row area of the start whose trace first timed them, so the
// order of the two loops affects the values.
Boolean literal_maidment_walk_map(double mean_velocity, std::vector<double> *map, double *longest) {
  const char *f = "maidment_time";
  int32_t first_row = 0, first_column = 0;
  window_origin(fheader, &first_row, &first_column);
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  map->assign(cells, time_ndv);
  *longest = -1.7976931348623157e308;
  double sum = 0;
  int64_t n = 0;
  for (int64_t k = 0; k < cells; ++k)
    if (slope_map[k] != slope_ndv) {
      sum += std::sqrt(static_cast<double>(slope_map[k])) * std::sqrt(accum_map[k]);
      ++n;
    }
  const double mean = sum / n;
  for (int32_t i = 1; i <= map_rows; ++i) {
    const int32_t r = first_row + i - 1;
    const double a =
        pixel_area(row_to_y(r, fheader), fheader->x_axis_resolution, fheader->y_axis_resolution) *
        1e-6;
    for (int32_t j = 1; j <= map_columns; ++j) {
      int64_t start = cell(i, j);
      if (flow_map[start] == flow_ndv || (*map)[start] != time_ndv) continue;
      int8_t destination = 0;
      if (!routed_distance(GO_NO, GO_YES, first_column + j - 1, r, &destination, nullptr,
                           user_msg.parent))
        return False;
      double t = 0;
      int64_t previous = -1;
      for (int32_t k = number_pairs - 1; k >= 1; --k) {
        double x0 = coord_pairs[2 * k], y0 = coord_pairs[2 * k + 1];
        double x1 = coord_pairs[2 * k - 2], y1 = coord_pairs[2 * k - 1];
        int32_t c = x_to_column((x0 + x1) / 2, fheader), rr = y_to_row((y0 + y1) / 2, fheader);
        int64_t index =
            (static_cast<int64_t>(rr) - first_row + 1) * number_of_columns + (c - first_column + 1);
        double length = distance(GC_DISTANCE_ELLIPSOIDAL, x0, y0, x1, y1);
        bool new_cell = index != previous;
        previous = index;
        if (new_cell && (*map)[index] != time_ndv) {
          t = (*map)[index];
          continue;
        }
        int32_t step = new_cell ? 0 : 1;
        if (new_cell && k == 1)
          return report_failure(-1, "Odd number of segments in flow path", f, 0);
        if (slope_map[index] == slope_ndv)
          return report_failure(-1, "Slope no data value in basin", f, step);
        if (accum_map[index] == accum_ndv)
          return report_failure(-1, "Accumulation no data value in basin", f, step);
        double factor = std::sqrt(static_cast<double>(slope_map[index])) *
                        std::sqrt(accum_map[index] + a / 2) / mean;
        t += length / factor / 3600;
        // Stored after the first segment of the cell only, so the map holds the time from the
        // centre and not from the upstream edge.
        if (new_cell) (*map)[index] = t;
      }
      if (previous != start) return report_failure(-1, "Flow away from channel", f, 0);
      // By now t includes the start cell's upstream half, so longest is measured from the edge
      // while the map is measured from the centre.
      if (t > *longest) *longest = t;
    }
  }
  // Divided once, after all walks; dividing earlier would mix two units when a trace reuses a
  // stored value.
  for (double &v : *map)
    if (v != time_ndv) v /= mean_velocity;
  *longest /= mean_velocity;
  return True;
}

}  // namespace orven_test
