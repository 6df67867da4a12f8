// Flow-path walker: follows the flow directions from one cell to where the
// path ends, measuring and tracing it on request.
#include "hydrograph_internal.h"

#include <cstdlib>

namespace {

static const char FUNCTION[] = "routed_distance";

// Pairs of the first trace array and of each growth.
const int32_t kFirstPairs = 257;
// Each cell after the first takes two pairs, so this must stay twice kCellsPerGrowth: 128 cells
// use 256 pairs.
const int32_t kGrowthPairs = 256;
const int32_t kCellsPerGrowth = 128;

// The trace being recorded: room, and cells added since the last growth.
struct trace_record {
  bool on = false;
  int32_t room = 0;
  int32_t since_growth = 0;
};

// The pair must lie below the current room, since coord_pairs is a flat array with longitude at 2
// * pair and latitude right after it.
void store_pair(int32_t pair, double lon, double lat) {
  coord_pairs[2 * pair] = lon;
  coord_pairs[2 * pair + 1] = lat;
}

}  // namespace

// Moves the point half a cell along the flow, or against it when upstream is 1, so a cell centre
// becomes the edge where the path leaves or enters. With a column step of 1 and a resolution of
// 0.5, lon changes by 0.25 or -0.25. A code that is no direction returns False and leaves the
// point as it was.
Boolean routed_distance_01(int8_t direction, int8_t upstream, double *lon, double *lat) {
  if (!is_direction(direction)) return False;
  int32_t d = reduced_code(direction);
  double sign = upstream == 1 ? -1.0 : 1.0;
  // Latitude grows northward, against the rows.
  *lon += sign * FLOW_COLUMN_STEP[d] * fheader->x_axis_resolution / 2.0;
  *lat += sign * -FLOW_ROW_STEP[d] * fheader->y_axis_resolution / 2.0;
  return True;
}

Boolean routed_distance(unsigned char compute_distance, unsigned char trace_path,
                        int32_t start_column, int32_t start_row, int8_t *destination,
                        double *path_distance, Widget parent_widget) {
  // Step 1: forget the last trace
  free(coord_pairs);
  coord_pairs = nullptr;
  number_cells = 0;
  number_pairs = 0;
  const bool measure = compute_distance == GO_YES;
  trace_record trace;
  trace.on = trace_path == GO_YES;
  if (path_distance != nullptr) *path_distance = 0.0;
  if (destination != nullptr) *destination = 0;
  message_parent parent(parent_widget);
  double length = 0.0;
  // The argument is ignored; it only lets a reporting call sit inside the return statement. A
  // trace begun before the failure stays in coord_pairs until the next call frees it.
  auto fail = [&](Boolean) {
    if (path_distance != nullptr) *path_distance = 0.0;
    return False;
  };

  // Step 2: the call in sequence
  if (sentinel < 1) return report_failure(-1, "Function called out of sequence", FUNCTION, 0);

  // Step 3: the start cell on the grid
  int32_t first_row = 0, first_column = 0;
  window_origin(fheader, &first_row, &first_column);
  if (!check_raster_column(first_column, fheader, FUNCTION, 0)) return fail(False);
  if (!check_raster_row(first_row, fheader, FUNCTION, 0)) return fail(False);
  const int64_t columns = number_of_columns;
  // The grid has a border row and column ahead of the window, so the window's first cell is at
  // columns + 1. Widening to 64 bits comes before the product so that it can't overflow.
  int64_t index = (static_cast<int64_t>(start_row) - first_row + 1) * columns +
                  (static_cast<int64_t>(start_column) - first_column + 1);
  if (index < 0) return fail(report_failure(-1, "Start cell not in map", FUNCTION, 1));
  if (index > max_index) return fail(report_failure(-1, "Start cell not in map", FUNCTION, 2));
  int32_t column = start_column, row = start_row;

  // Step 4: the start cell's own polyline
  double lon = 0, lat = 0, previous_lon = 0, previous_lat = 0;
  if (measure || trace.on) {
    lon = previous_lon = column_to_x(column, fheader);
    lat = previous_lat = row_to_y(row, fheader);
    if (trace.on) {
      coord_pairs = static_cast<double *>(malloc(sizeof(double) * 2 * kFirstPairs));
      if (coord_pairs == nullptr)
        return fail(report_failure(300, "trace coordinates array", FUNCTION, 1));
      trace.room = kFirstPairs;
      trace.since_growth = 1;
      number_cells = 1;
      // The start cell takes three pairs: upstream edge, centre and downstream edge.
      number_pairs = 3;
      store_pair(1, lon, lat);
    }
    int8_t code = static_cast<int8_t>(flow_map[index]);
    // The comparison rejects values that don't fit in eight bits; 257 would otherwise narrow to 1.
    // Such a start still returns True, with distance 0 and, if traced, three equal points. A call
    // that neither measures nor traces skips this test and lets the walk classify the start cell.
    if (flow_map[index] != code || !routed_distance_01(code, 1, &previous_lon, &previous_lat)) {
      if (trace.on) {
        store_pair(0, lon, lat);
        store_pair(2, lon, lat);
      }
      *destination = ROUTE_START_NO_DIRECTION;
      return True;
    }
    if (trace.on) store_pair(0, previous_lon, previous_lat);
    if (measure) length += distance(GC_DISTANCE_ELLIPSOIDAL, previous_lon, previous_lat, lon, lat);
    previous_lon = lon;
    previous_lat = lat;
    if (!routed_distance_01(code, 0, &lon, &lat))
      return fail(report_failure(-1, "Fatal programming error", FUNCTION, 0));
    if (trace.on) store_pair(2, lon, lat);
    if (measure) length += distance(GC_DISTANCE_ELLIPSOIDAL, previous_lon, previous_lat, lon, lat);
    previous_lon = lon;
    previous_lat = lat;
  }

  // Step 5: the walk
  int64_t steps = 0;
  int8_t result = 0;
  for (;;) {
    // Tested before the code is read, so the discharge point ends the walk whatever direction it
    // holds.
    if (index == dp_index) {
      result = ROUTE_DISCHARGE_POINT;
      break;
    }
    // Bounds the walk, as cells that flow in a ring would otherwise keep it going forever.
    if (steps >= max_index) {
      return fail(report_failure_format(-1, FUNCTION, 0,
                                        "Circular flow path encountered (near coordinates %fx %fy)",
                                        column_to_x(column, fheader), row_to_y(row, fheader)));
    }
    int32_t code = flow_map[index];
    if (code == 0 || code == 10) {
      result = ROUTE_NO_OUTFLOW;
      break;
    }
    if (!is_direction(code)) {
      // Only the start cell can hold the no-data value here, because the walk stops before
      // entering such a cell.
      result = code == flow_ndv ? ROUTE_LEFT_BASIN : ROUTE_NOT_A_CODE;
      break;
    }
    int32_t d = reduced_code(code);
    int64_t next = index + neighbour_offset(d, columns);
    if (next < 0 || next > max_index)
      return fail(report_failure(-1, "Routed to cell not in map", FUNCTION, 0));
    int32_t next_code = flow_map[next];
    // Two cells that point at each other would pass the walk back and forth. It ends in the
    // current cell, so the neighbour adds no length or points. The discharge point is exempt and
    // is entered even if it points back.
    if (next != dp_index && codes_opposed(code, next_code)) {
      result = ROUTE_FLOWS_BACK;
      break;
    }
    if (next_code == flow_ndv) {
      result = ROUTE_LEFT_BASIN;
      break;
    }
    column += FLOW_COLUMN_STEP[d];
    row += FLOW_ROW_STEP[d];
    if (measure || trace.on) {
      lon = column_to_x(column, fheader);
      lat = row_to_y(row, fheader);
      if (measure)
        length += distance(GC_DISTANCE_ELLIPSOIDAL, previous_lon, previous_lat, lon, lat);
      if (trace.on) {
        // The first block fills exactly here: 3 pairs for the start cell and 2 for each of 127
        // more make 257. The next cell then grows the room to 513.
        if (trace.since_growth == kCellsPerGrowth) {
          int32_t room = number_pairs + kGrowthPairs;
          // Held apart from coord_pairs because a failed realloc leaves the old block allocated,
          // and its pointer is still needed to free it.
          double *grown = static_cast<double *>(realloc(coord_pairs, sizeof(double) * 2 * room));
          if (grown == nullptr)
            return fail(report_failure(300, "trace coordinates array", FUNCTION, 2));
          coord_pairs = grown;
          trace.room = room;
          trace.since_growth = 0;
        }
        ++trace.since_growth;
        ++number_cells;
        number_pairs += 2;
        store_pair(number_pairs - 2, lon, lat);
      }
      previous_lon = lon;
      previous_lat = lat;
      int8_t next_direction = static_cast<int8_t>(next_code);
      // The exit half is added on entering a cell, so the final cell counts up to its downstream
      // edge if it has a direction, and otherwise only to its centre.
      if (next_code == next_direction && routed_distance_01(next_direction, 0, &lon, &lat)) {
        if (measure)
          length += distance(GC_DISTANCE_ELLIPSOIDAL, previous_lon, previous_lat, lon, lat);
        if (trace.on) store_pair(number_pairs - 1, lon, lat);
        previous_lon = lon;
        previous_lat = lat;
      } else if (trace.on) {
        // Without a direction there is no exit point, so the pair reserved for it is given back
        // and the trace ends at the centre.
        --number_pairs;
      }
    }
    index = next;
    ++steps;
  }
  if (measure && path_distance != nullptr) *path_distance = length;
  *destination = result;
  return True;
}
