// Routing over edited areas: loads the basin's flow directions and gives
// every cell whose flow does not reach the discharge point a direction
// toward a neighbour that drains, in sweeps growing out from the draining
// cells.
#include "hydrograph_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

static const char FUNCTION[] = "route_edited_areas";
const int32_t kMarker = 2147483646;
// Neighbour order of the routing and the code toward each neighbour.
const int32_t kRouteOrder[8] = {1, 3, 5, 7, 2, 4, 6, 8};

// Where each walk of the classification ends: unknown, at the discharge
// point, elsewhere, or on the walk being followed.
enum : uint8_t { kUnknown = 0, kDrains = 1, kEndsElsewhere = 2, kOnWalk = 3 };

// The walker's outcome for a cell reached by a walk (its start rule aside),
// for every cell of the walk at once; each cell is decided once.
class walk_outcomes {
 public:
  explicit walk_outcomes(int64_t cells) : state_(filled_scratch_grid<uint8_t>(cells, kUnknown)) {}

  // False when the walk from `start` runs in a cycle.
  bool resolve(int64_t start) {
    walk_.clear();
    int64_t x = start;
    uint8_t outcome = kEndsElsewhere;
    for (;;) {
      uint8_t s = state_[x];
      if (s == kDrains || s == kEndsElsewhere) {
        outcome = s;
        break;
      }
      if (s == kOnWalk) {
        for (int64_t w : walk_) state_[w] = kUnknown;
        return false;
      }
      if (x == dp_index) {
        outcome = kDrains;
        state_[x] = kDrains;
        break;
      }
      int32_t code = flow_map[x];
      if (!is_direction(code)) {
        state_[x] = kEndsElsewhere;
        break;
      }
      int64_t next = x + neighbour_offset(reduced_code(code), number_of_columns);
      if (next < 0 || next > max_index ||
          (next != dp_index && codes_opposed(code, flow_map[next])) || flow_map[next] == flow_ndv) {
        state_[x] = kEndsElsewhere;
        break;
      }
      state_[x] = kOnWalk;
      walk_.push_back(x);
      x = next;
    }
    for (int64_t w : walk_) state_[w] = outcome;
    return true;
  }
  bool drains(int64_t x) const { return state_[x] == kDrains; }
  bool known(int64_t x) const { return state_[x] == kDrains || state_[x] == kEndsElsewhere; }

 private:
  scratch_grid<uint8_t> state_;
  std::vector<int64_t> walk_;
};

// The walker's destination from a start cell and the cells of its trace, on
// the flow codes as they stand (the routing sweeps after the first, when raw
// negative codes have been turned into directions).
bool walk_from(int64_t start, std::vector<int64_t> *trace, bool *drains) {
  trace->clear();
  trace->push_back(start);
  *drains = false;
  if (!is_direction(flow_map[start])) return true;
  int64_t x = start;
  for (int64_t steps = 0;; ++steps) {
    if (x == dp_index) {
      *drains = true;
      return true;
    }
    if (steps >= max_index) return false;
    int32_t code = flow_map[x];
    if (!is_direction(code)) return true;
    int64_t next = x + neighbour_offset(reduced_code(code), number_of_columns);
    if (next < 0 || next > max_index) return true;
    if (next != dp_index && codes_opposed(code, flow_map[next])) return true;
    if (flow_map[next] == flow_ndv) return true;
    trace->push_back(next);
    x = next;
  }
}

// The neighbour a cell is routed to: the first that drains, else the first
// routed in an earlier sweep; 0 for none.
int32_t route_target(int64_t index) {
  for (int32_t d : kRouteOrder)
    if (basin_map[index + neighbour_offset(d, number_of_columns)] == basin_id) return d;
  for (int32_t d : kRouteOrder) {
    int16_t code = flow_map[index + neighbour_offset(d, number_of_columns)];
    if (code > 99 && code != flow_ndv) return d;
  }
  return 0;
}

bool routable(int64_t index) {
  int32_t value = basin_map[index];
  return value != basin_ndv && value != basin_id && flow_map[index] <= 99;
}

}  // namespace

// Steps 11 to 15.  Each cell's walk is decided once along the flow graph;
// the sweeps keep their order (the sweep and the first neighbour in the
// fixed order decide a code) but after the first visit only the cells beside
// what the previous sweep routed.
Boolean route_edited_cells(int32_t partner) {
  const int64_t columns = number_of_columns;
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  walk_outcomes reach(cells);
  auto matches = [&](int32_t value) { return value == basin_id || magnitude(value) == partner; };

  // Step 11: classify the basin's cells
  // A cell's class is the same from whichever walk reaches it, except the
  // discharge point when it holds no direction: walked from itself it does
  // not drain, reached by another walk it does.
  bool dp_pending = false, drain_before_dp = false, drain_after_dp = false;
  for (int64_t i = 1; i <= map_rows; ++i) {
    for (int64_t j = 1; j <= map_columns; ++j) {
      int64_t index = i * columns + j;
      if (!matches(basin_map[index])) continue;
      if (index == dp_index && !is_direction(flow_map[index])) {
        dp_pending = true;
        continue;
      }
      if (!reach.known(index) && !reach.resolve(index)) return report_walk_cycle(index);
      bool drains = reach.drains(index);
      basin_map[index] = drains ? basin_id : -basin_id;
      if (drains && index != dp_index) (dp_pending ? drain_after_dp : drain_before_dp) = true;
    }
  }
  if (dp_pending) {
    bool drains = drain_before_dp || (drain_after_dp && partner == basin_id);
    basin_map[dp_index] = drains ? basin_id : -basin_id;
  }

  // Step 12: the edited cells
  int64_t count = 0;
  for (int64_t index = 0; index < cells; ++index)
    if (basin_map[index] < 0 && basin_map[index] != basin_ndv) ++count;

  // Step 13, first sweep: every cell
  // Cells on a draining walk of this sweep, cells routed in it.
  const uint8_t kWalked = 1, kRouted = 2;
  scratch_grid<uint8_t> walked = filled_scratch_grid<uint8_t>(cells, 0);
  std::vector<int32_t> changed;  // cells routed or found draining in the sweep
  std::vector<int32_t> routed;   // cells routed in the sweep
  bool any = false;
  for (int64_t i = 1; i <= map_rows; ++i) {
    for (int64_t j = 1; j <= map_columns; ++j) {
      int64_t index = i * columns + j;
      if (!routable(index)) continue;
      if (!reach.known(index) && !reach.resolve(index)) return report_walk_cycle(index);
      if (is_direction(flow_map[index]) && reach.drains(index)) {
        any = true;
        // A routed cell on the way (only the discharge point can be one)
        // is converted too, as the walker's trace holds it.
        for (int64_t x = index; !(walked[x] & kWalked);) {
          walked[x] |= kWalked;
          if (basin_map[x] == -basin_id) {
            basin_map[x] = basin_id;
            --count;
            changed.push_back(static_cast<int32_t>(x));
          }
          if (x == dp_index) break;
          x += neighbour_offset(reduced_code(flow_map[x]), columns);
        }
        continue;
      }
      if (int32_t d = route_target(index)) {
        flow_map[index] = static_cast<int16_t>(-(100 + d));
        --count;
        any = true;
        walked[index] |= kRouted;
        routed.push_back(static_cast<int32_t>(index));
        changed.push_back(static_cast<int32_t>(index));
      }
    }
  }
  // Codes routed in a sweep become targets from the next one on.  A negative
  // code that came with the layer turns into something else here, which
  // changes walks: the sweeps then go on cell by cell.
  bool raw_negatives = false;
  for (int64_t index = 0; index < cells; ++index) {
    int16_t code = flow_map[index];
    if (code < 0 && code != flow_ndv) {
      flow_map[index] = static_cast<int16_t>(-code);
      if (!(walked[index] & kRouted)) raw_negatives = true;
    }
  }

  // Step 13, later sweeps
  if (raw_negatives) {
    std::vector<int64_t> trace;
    while (any) {
      any = false;
      for (int64_t i = 1; i <= map_rows; ++i) {
        for (int64_t j = 1; j <= map_columns; ++j) {
          int64_t index = i * columns + j;
          if (!routable(index)) continue;
          bool drains = false;
          if (!walk_from(index, &trace, &drains)) return report_walk_cycle(index);
          if (drains) {
            any = true;
            for (int64_t x : trace)
              if (basin_map[x] == -basin_id) {
                basin_map[x] = basin_id;
                --count;
              }
          } else if (int32_t d = route_target(index)) {
            flow_map[index] = static_cast<int16_t>(-(100 + d));
            --count;
            any = true;
          }
        }
      }
      for (int64_t index = 0; index < cells; ++index)
        if (flow_map[index] < 0 && flow_map[index] != flow_ndv)
          flow_map[index] = static_cast<int16_t>(-flow_map[index]);
    }
  } else {
    // No walk drains any more: a cell is routed once a neighbour drains or
    // was routed in an earlier sweep, so only the neighbours of what the last
    // sweep changed can be routed in the next.
    std::vector<int32_t> candidates;
    while (any) {
      candidates.clear();
      for (int32_t c : changed)
        for (int32_t d = 1; d <= 8; ++d) {
          int64_t n = c + neighbour_offset(d, columns);
          if (routable(n)) candidates.push_back(static_cast<int32_t>(n));
        }
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      changed.clear();
      any = false;
      for (int32_t index : candidates) {
        if (!routable(index)) continue;
        if (int32_t d = route_target(index)) {
          flow_map[index] = static_cast<int16_t>(-(100 + d));
          --count;
          any = true;
          changed.push_back(index);
        }
      }
      for (int32_t index : changed) flow_map[index] = static_cast<int16_t>(-flow_map[index]);
    }
  }

  // Steps 14 and 15: the routed codes back to directions, every edited cell routed
  for (int64_t index = 0; index < cells; ++index)
    if (flow_map[index] > 100 && flow_map[index] != flow_ndv)
      flow_map[index] = static_cast<int16_t>(flow_map[index] - 100);
  if (count != 0) return report_failure(-1, "Edited cells were not all routed", FUNCTION, 0);
  return True;
}

Boolean route_edited_areas(vector_header *vheader, Widget parent_widget) {
  message_parent parent(parent_widget);
  // Step 1: the call in sequence, the earlier flow map released
  if (sentinel != 1) return report_failure(-1, "Function called out of sequence", FUNCTION, 0);
  free(flow_map);
  flow_map = nullptr;
  bool fetching = false;
  auto fail = [&](Boolean) {
    free(flow_map);
    flow_map = nullptr;
    if (fetching) end_attribute_fetch();
    close_raster_file(fheader);
    return False;
  };

  // Step 2: the flow-direction layer
  std::string layer = vheader->data_source ? vheader->data_source : "";
  char path[ORVEN_PATH_SIZE] = "";
  close_raster_file(fheader);
  free_raster_header(fheader);
  if (!get_GIS_file(&layer[0], path)) return fail(False);
  if (!read_raster_header(path, fheader)) return fail(False);
  if (!open_raster_file(RASTER_OPEN_READ, fheader)) return fail(False);

  // Step 3: one grid
  const char *name = layer.c_str();
  const double pairs[4][2] = {{bheader->x_axis_resolution, fheader->x_axis_resolution},
                              {bheader->y_axis_resolution, fheader->y_axis_resolution},
                              {bheader->x_axis_offset, fheader->x_axis_offset},
                              {bheader->y_axis_offset, fheader->y_axis_offset}};
  for (int k = 0; k < 4; ++k)
    if (!compare_doubles(pairs[k][0], pairs[k][1], -1))
      return fail(report_failure(200, name, FUNCTION, k + 1));

  // Steps 4 and 5: room for the routing's marks beside the basin identifiers
  if (basin_id == 2147483647)
    return fail(report_failure(-1, "Too many basins in the GIS layer", FUNCTION, 1));
  if (basin_ndv == kMarker)
    return fail(report_failure(-1, "Too many basins in the GIS layer", FUNCTION, 2));
  flow_ndv = truncate_short(fheader->no_data_value);
  if (flow_ndv >= -118 && flow_ndv <= 118)
    return fail(report_failure(-1, "Unusable no data value", FUNCTION, 0));

  // Step 6: the window in the flow raster
  int32_t first_column = x_to_column(column_to_x(init_map_column, bheader), fheader);
  if (!check_raster_column(first_column, fheader, FUNCTION, 1)) return fail(False);
  int32_t last_column =
      x_to_column(column_to_x(init_map_column + map_columns - 1, bheader), fheader);
  if (!check_raster_column(last_column, fheader, FUNCTION, 2)) return fail(False);
  int32_t first_row = y_to_row(row_to_y(init_map_row, bheader), fheader);
  if (!check_raster_row(first_row, fheader, FUNCTION, 1)) return fail(False);
  int32_t last_row = y_to_row(row_to_y(init_map_row + map_rows - 1, bheader), fheader);
  if (!check_raster_row(last_row, fheader, FUNCTION, 2)) return fail(False);
  const int64_t columns = number_of_columns;
  auto grid_index = [&](int32_t row, int32_t column) {
    return (static_cast<int64_t>(row) - first_row + 1) * columns +
           (static_cast<int64_t>(column) - first_column + 1);
  };

  // Step 7: the basin's attributes
  struct sqlda *row = nullptr;
  fetching = true;
  if (!fetch_basin_row(vheader->object_attribute_table, &row, FUNCTION)) return fail(False);
  double latitude = 0, longitude = 0, ror = 0, down = 0;
  if (!attribute_number(row, "pnt_lat_adjusted", &latitude, FUNCTION, 1) ||
      !attribute_number(row, "pnt_lng_adjusted", &longitude, FUNCTION, 2) ||
      !attribute_number(row, "ror_basin_id", &ror, FUNCTION, 3) ||
      !attribute_number(row, "down_basin_id", &down, FUNCTION, 4))
    return fail(False);
  end_attribute_fetch();
  fetching = false;
  int32_t partner = truncate_long(ror);
  if (partner == 0 || partner != truncate_long(down)) partner = basin_id;

  // Step 8: the discharge point
  dp_column = x_to_column(longitude, fheader);
  if (!check_raster_column(dp_column, fheader, FUNCTION, 4)) return fail(False);
  dp_row = y_to_row(latitude, fheader);
  if (!check_raster_row(dp_row, fheader, FUNCTION, 4)) return fail(False);
  int64_t dp = grid_index(dp_row, dp_column);
  if (dp < 0) return fail(report_failure(-1, "Discharge point not in map", FUNCTION, 1));
  if (dp > max_index) return fail(report_failure(-1, "Discharge point not in map", FUNCTION, 2));
  dp_index = static_cast<int32_t>(dp);

  // Step 9: the flow map
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  flow_map = allocate_grid<int16_t>(cells);
  if (flow_map == nullptr) return fail(report_failure(300, "flow direction map", FUNCTION, 0));
  std::fill(flow_map, flow_map + cells, flow_ndv);

  // Steps 10 and 16: load the cells that `wanted` picks
  auto load = [&](bool basin_cells) {
    for (int32_t i = 1; i <= map_rows; ++i) {
      if (!read_raster_file(first_row + i - 1, fheader)) return false;
      const double *data = fheader->data;
      for (int32_t j = 1; j <= map_columns; ++j) {
        int64_t index = static_cast<int64_t>(i) * columns + j;
        int32_t value = basin_map[index];
        bool own = magnitude(value) == basin_id || magnitude(value) == partner;
        if (basin_cells ? !own : (own || value == basin_ndv)) continue;
        int16_t code = truncate_short(data[first_column + j - 1]);
        if (code == flow_ndv) {
          report_failure(-1, "No data flow direction inside basin", FUNCTION, 0);
          return false;
        }
        flow_map[index] = code;
      }
    }
    return true;
  };
  if (!load(true)) return fail(False);

  // Steps 11 to 15: classify and route the edited cells
  if (!route_edited_cells(partner)) return fail(False);

  // Steps 16 and 17: the other cells loaded, the raster closed
  if (!load(false)) return fail(False);
  if (!close_raster_file(fheader)) return fail(False);
  sentinel = 2;
  return True;
}
