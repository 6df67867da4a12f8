// The delineation's working state and the five checks of a discharge point:
// the flow cell, the downstream shift by accumulation, the working basin
// raster, the DEM and the cell the point drains into.
#include "common_flow_directions.h"
#include "delineate_internal.h"
#include "pg_access.h"

#include <cmath>
#include <cstring>

namespace delineation {

// The checks share the point through adj_lon and adj_lat instead of taking it as an argument.
// delineate_basin_01 reads the flow cell there and sets dp_flow_direction. delineate_basin_02 uses
// that direction to look one cell downstream and may replace both the point and the direction, and
// delineate_basin_05 steps by whatever direction is then current. So 01 has to succeed before 02
// and 05, and checks run after 02 test the moved point.
double adj_lon = 0, adj_lat = 0;
double adj_ratio = 0;
char dp_flow_direction = 0;
// Written by delineate_basin_03 with option 1 only: 0 where the working raster has no data,
// otherwise the basin identifier without its sign.
int32_t inside_basin = 0;
// Holds the code of the last refusal. Failures reported directly through report_failure leave it
// as it was, and no check here clears it on success.
char warn = 0;
char ror_basin_found = 0;
char ror_local_nca = 0;
char ror_holds_all = 0;
char enclosing_emptied = 0;
int32_t max_basin_elevation = 0;
int32_t min_basin_column = 0, max_basin_column = 0, min_basin_row = 0, max_basin_row = 0;
double min_basin_lon = 0, max_basin_lon = 0, min_basin_lat = 0, max_basin_lat = 0;
double local_area = 0, local_area_ror = 0, local_nca = 0;
uint32_t down_basin_id = 0, up_basin_id = 0;
int16_t orig_status_flag = 0;
uint32_t *up_basin_ids = nullptr;
int32_t number_up_basin_ids = 0;
char boundary_basin = 0;

}  // namespace delineation

using namespace delineation;

// The value and limits are printed with 17 significant digits, enough to tell apart two doubles
// that differ only in their last bit, so a value just past a limit does not look equal to it.
Boolean report_outside_range(const char *text, double value, const raster_header *layer,
                             const char *function, int32_t id) {
  // Passing a null pointer to %s is undefined, so a layer without a path prints as an empty name.
  const char *file = layer->data_file_pathname != nullptr ? layer->data_file_pathname : "";
  return report_failure_format(-1, function, id,
                               "%s:\n%.17g lies outside the data range %.17g to %.17g\nof %s", text,
                               value, layer->minimum_data_value, layer->maximum_data_value, file);
}

// Each row has a list of column intervals stored as start and end pairs, both ends inclusive. A
// missing table or a row outside the flow grid counts as outside.
bool inside_rfc(int32_t row, int32_t column) {
  if (rfc_number_intervalss == nullptr || row < 0 || row >= flow_header.number_of_rows)
    return false;
  const int32_t count = rfc_number_intervalss[row];
  const int32_t *pairs = rfc_intervalss[row];
  // The count is tested first so that an empty row's pairs are never read. The first start and
  // last end then reject most columns at once, which relies on the intervals being in ascending
  // order. With pairs 3,5,9,12 the count is 2 and the last end is pairs[3] = 12; column 7 passes
  // here but fails both intervals below, while column 9 is found in the second.
  if (count <= 0 || column < pairs[0] || column > pairs[2 * count - 1]) return false;
  for (int32_t k = 0; k < count; ++k)
    if (column >= pairs[2 * k] && column <= pairs[2 * k + 1]) return true;
  return false;
}

// Needed before any data[column] access, since converting a coordinate can give a row or column
// beyond the layer.
bool inside_grid(const raster_header *h, int32_t row, int32_t column) {
  return row >= 0 && row < h->number_of_rows && column >= 0 && column < h->number_of_columns;
}

namespace {

const char NOT_SUPPORTED[] = "The data does not support your request";

// A refusal: the code in warn and the message.
Boolean refuse(char code, const char *text, const char *function, int32_t id) {
  warn = code;
  return report_failure(-1, text, function, id);
}

// The format must take exactly two doubles, latitude first and then longitude.
Boolean refuse_at_point(char code, const char *format, const char *function) {
  warn = code;
  return report_failure_format(-1, function, 0, format, adj_lat, adj_lon);
}

// The ratio the application passes when shifting is off; at or above it a
// point never moves.
const double NO_SHIFT_RATIO = 1e300;

}  // namespace

// Tests the bounding rectangle only, edges included. A point can pass here and still fail
// inside_rfc, which follows the boundary row by row.
Boolean inside_rfc_extents(double longitude, double latitude) {
  return longitude >= rfc_min_lon && longitude <= rfc_max_lon && latitude >= rfc_min_lat &&
                 latitude <= rfc_max_lat
             ? True
             : False;
}

void outside_rfc_text(char *text, size_t size, double longitude, double latitude) {
  // The text gives latitude before longitude, the reverse of the parameter order. snprintf cuts
  // the text to fit the buffer.
  snprintf(text, size, "Discharge point (%f,%f) selected outside of RFC boundary", latitude,
           longitude);
}

Boolean report_outside_rfc(double longitude, double latitude, const char *function) {
  char text[160];
  outside_rfc_text(text, sizeof text, longitude, latitude);
  return report_failure(-1, text, function, 0);
}

Boolean delineate_basin_01(void) {
  static const char FUNCTION[] = "delineate_basin_01";
  const int32_t column = x_to_column(adj_lon, &flow_header);
  const int32_t row = y_to_row(adj_lat, &flow_header);
  if (!inside_grid(&flow_header, row, column))
    return refuse_at_point(
        3, "Discharge point (%f,%f) selected outside of the flow direction grid extents", FUNCTION);
  if (!inside_rfc(row, column)) {
    warn = 4;
    return report_outside_rfc(adj_lon, adj_lat, FUNCTION);
  }
  if (!read_raster_file(row, &flow_header)) return False;
  const double value = flow_header.data[column];
  // No data is tested before validity so that an empty cell gets its own refusal code rather than
  // the general invalid value failure.
  if (value == flow_header.no_data_value)
    return refuse(5, "No flow direction value encountered", FUNCTION, 0);
  if (invalid_flow(value))
    return report_failure(-1, "Invalid flow direction value encountered", FUNCTION, 0);
  // The value 10 has to be caught before the test for values above 8, or a flat cell would be
  // refused with code 8 instead of 6.
  if (value == 0 || value == 10)
    return refuse_at_point(6, "Discharge point (%f,%f) selected in a flat area", FUNCTION);
  if (value > 8)
    return refuse_at_point(8, "Discharge point (%f,%f) selected in a non-contributing area",
                           FUNCTION);
  dp_flow_direction = static_cast<char>(static_cast<int>(value));
  return True;
}

// The adjustment text controls this step: without "new" in it nothing is touched, and with it the
// point may move by one cell at most. The outcome is written back as "shifted", "snapped+shifted",
// "snapped" or "none".
Boolean delineate_basin_02(basin_info *basin, basin_info *rorbasin) {
  static const char FUNCTION[] = "delineate_basin_02";
  static const char INVALID_ACCUMULATION[] = "Invalid flow accumulation value encountered";
  // Step 1: only a new point moves
  const char *found = strstr(basin->adjustment, "new");
  if (found == nullptr) return True;
  if (found != basin->adjustment)
    return report_failure(-1, "Serious programming error", FUNCTION, 0);

  // Step 2: the accumulation at the point
  int32_t column = x_to_column(adj_lon, &accumulation_header);
  int32_t row = y_to_row(adj_lat, &accumulation_header);
  if (!inside_grid(&accumulation_header, row, column)) return refuse(3, NOT_SUPPORTED, FUNCTION, 0);
  if (!read_raster_file(row, &accumulation_header)) return False;
  // Kept in a local because step 4 reads another row through the same header.
  const double a = accumulation_header.data[column];
  if (a == accumulation_header.no_data_value) return True;
  if (a < accumulation_header.minimum_data_value || a > accumulation_header.maximum_data_value)
    return report_outside_range(INVALID_ACCUMULATION, a, &accumulation_header, FUNCTION, 1);

  // Step 3: the downstream flow cell
  int32_t row_step = 0, column_step = 0;
  flow_step(dp_flow_direction, &row_step, &column_step);
  const int32_t flow_row = y_to_row(adj_lat, &flow_header) + row_step;
  const int32_t flow_column = x_to_column(adj_lon, &flow_header) + column_step;
  // The neighbour is found in the flow grid, then converted to coordinates and located again in
  // the accumulation grid, so the two layers need not share an origin or cell size.
  const double d_lon = column_to_x(flow_column, &flow_header);
  const double d_lat = row_to_y(flow_row, &flow_header);
  column = x_to_column(d_lon, &accumulation_header);
  row = y_to_row(d_lat, &accumulation_header);

  // Step 4: the shift
  const bool shifted_new = strcmp(basin->adjustment, "new") == 0;
  const bool shifted_snapped = strcmp(basin->adjustment, "new+snapped") == 0;
  // Unlike the point itself, a neighbour outside the accumulation grid or without data is no
  // failure; the point just stays.
  if (inside_grid(&accumulation_header, row, column)) {
    if (!read_raster_file(row, &accumulation_header)) return False;
    const double a2 = accumulation_header.data[column];
    if (a2 != accumulation_header.no_data_value) {
      if (a2 < accumulation_header.minimum_data_value ||
          a2 > accumulation_header.maximum_data_value)
        return report_outside_range(INVALID_ACCUMULATION, a2, &accumulation_header, FUNCTION, 2);
      // The point moves when the downstream accumulation is at least adj_ratio times its own. With
      // a ratio of 10 and a = 50, a neighbour of 600 gives 60 and moves the point, while 400 gives
      // 40 and does not. The grid and boundary tests come last but still guard the row read below.
      if (adj_ratio < NO_SHIFT_RATIO && a2 / adj_ratio >= a &&
          inside_grid(&flow_header, flow_row, flow_column) && inside_rfc(flow_row, flow_column)) {
        if (!read_raster_file(flow_row, &flow_header)) return False;
        const double d = flow_header.data[flow_column];
        if (d != flow_header.no_data_value) {
          if (invalid_flow(d))
            return report_failure(-1, "Invalid flow direction value encountered", FUNCTION, 0);
          // Only a neighbour with a real direction of 1 to 8 is taken. Otherwise the point keeps
          // its place, and a neighbour above 8 is left for delineate_basin_05 to refuse.
          if (d >= 1 && d <= 8) {
            // Direction and coordinates change together, because delineate_basin_05 steps from the
            // point by this direction.
            dp_flow_direction = static_cast<char>(static_cast<int>(d));
            adj_lon = d_lon;
            adj_lat = d_lat;
            const char *text = shifted_snapped ? "snapped+shifted"
                               : shifted_new   ? "shifted"
                                               : nullptr;
            if (text != nullptr) {
              basin_copy(basin->adjustment, sizeof basin->adjustment, text);
              basin_copy(rorbasin->adjustment, sizeof rorbasin->adjustment, text);
            }
          }
        }
      }
    }
  }

  // Step 5: a point that did not move
  for (basin_info *b : {basin, rorbasin}) {
    // Labels written by the shift match neither text, so they survive this loop. Each record is
    // judged by its own label.
    if (strcmp(b->adjustment, "new+snapped") == 0)
      basin_copy(b->adjustment, sizeof b->adjustment, "snapped");
    else if (strcmp(b->adjustment, "new") == 0)
      basin_copy(b->adjustment, sizeof b->adjustment, "none");
  }
  return True;
}

// Option 1 also records the result in inside_basin and refuses type "r" basins; other options only
// validate the cell. A cell without data is a success, as the point then lies in no basin.
Boolean delineate_basin_03(char option) {
  static const char FUNCTION[] = "delineate_basin_03";
  raster_header *r = &basin_raster_header;
  const int32_t column = x_to_column(adj_lon, r);
  const int32_t row = y_to_row(adj_lat, r);
  if (!inside_grid(r, row, column)) return refuse(3, NOT_SUPPORTED, FUNCTION, 0);
  if (!read_raster_file(row, r)) return False;
  const double value = r->data[column];
  // The no-data value is exempt because it may lie outside the layer's data range.
  if (value != r->no_data_value && (value < r->minimum_data_value || value > r->maximum_data_value))
    return report_outside_range("Invalid raster basin value encountered", value, r, FUNCTION, 0);
  if (value == r->no_data_value) {
    if (option == 1) inside_basin = 0;
    return True;
  }
  // The sign marks an edited area and the magnitude is the identifier: -42 looks up basin 42, then
  // fails at the end of the function.
  const int32_t basin = std::abs(static_cast<int32_t>(value));
  pg_params key;
  key.int32(basin);
  pg_result_ptr result;
  if (!pg_exec("select point_type from quenda where obj_identifier = $1 ", &key, &result)) {
    pg_copy_error();
    return report_failure_format(506, FUNCTION, 0, "%s quenda", ORVEN_schema);
  }
  pg_copy_error();
  // An identifier in the raster without a row means raster and table disagree, which is reported
  // apart from a failed query.
  if (PQntuples(result.get()) < 1)
    return basin_table_corrupted(FUNCTION, 0,
                                 "Basin " + std::to_string(basin) +
                                     ", which the working basin raster holds at the point, has "
                                     "no row in the table");
  char type[8];
  basin_copy(type, sizeof type, PQgetvalue(result.get(), 0, 0));
  left_justify(type);
  NULL_terminate(type);
  if (option == 1 && basin_text_is(type, "r"))
    return refuse(9, "Discharge point selected in a rain-on-reservoir", FUNCTION, 0);
  // Set after the type refusal, which therefore leaves the earlier value, but before the sign
  // test, so a point in an edited area fails with inside_basin already filled.
  if (option == 1) inside_basin = basin;
  if (value > 0) return True;
  return report_failure(-1, "Discharge point located in edited area", FUNCTION, 0);
}

// The elevation is only validated, not kept. A missing value is a refusal with a code, while one
// out of range is reported without touching warn.
Boolean delineate_basin_04(void) {
  static const char FUNCTION[] = "delineate_basin_04";
  const int32_t column = x_to_column(adj_lon, &dem_header);
  const int32_t row = y_to_row(adj_lat, &dem_header);
  if (!inside_grid(&dem_header, row, column)) return refuse(3, NOT_SUPPORTED, FUNCTION, 0);
  if (!read_raster_file(row, &dem_header)) return False;
  const double value = dem_header.data[column];
  if (value == dem_header.no_data_value) return refuse(5, "No DEM value encountered", FUNCTION, 0);
  if (value < dem_header.minimum_data_value || value > dem_header.maximum_data_value)
    return report_outside_range("Invalid DEM value encountered", value, &dem_header, FUNCTION, 0);
  return True;
}

// Looks at the cell one step downstream of the point, using the stored direction instead of
// reading the point's own cell again. The ids 1 and 2 tell whether the point or its neighbour fell
// off the grid.
Boolean delineate_basin_05(void) {
  static const char FUNCTION[] = "delineate_basin_05";
  int32_t column = x_to_column(adj_lon, &flow_header);
  int32_t row = y_to_row(adj_lat, &flow_header);
  if (!inside_grid(&flow_header, row, column)) return refuse(3, NOT_SUPPORTED, FUNCTION, 1);
  int32_t row_step = 0, column_step = 0;
  flow_step(dp_flow_direction, &row_step, &column_step);
  row += row_step;
  column += column_step;
  if (!inside_grid(&flow_header, row, column)) return refuse(3, NOT_SUPPORTED, FUNCTION, 2);
  if (!read_raster_file(row, &flow_header)) return False;
  const double value = flow_header.data[column];
  if (value == flow_header.no_data_value)
    return refuse(5, "No flow direction value encountered", FUNCTION, 0);
  if (invalid_flow(value))
    return report_failure(-1, "Invalid flow direction value encountered", FUNCTION, 0);
  // Here 10 is refused along with the other values above 8, under code 11, whereas
  // delineate_basin_01 treats it as flat. A value of 0 is not caught by this test.
  if (value > 8)
    return refuse(11, "Discharge point flows into a non-contributing area", FUNCTION, 0);
  return True;
}
