// The basin dialog and the delineation of a new basin: a discharge point
// picked on the map or typed, the basin's identifiers, elevation zones and
// rain-on-reservoir attributes checked, the point snapped to the nearest
// reach, and the engine's delineate_basin run on both records.  The same
// dialog, in mode "E", serves the attribute update (basin_update.cpp).
//
// Lengths are typed in feet in English units and kept in whole metres,
// truncated toward zero.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"
#include "quenda.h"

basin_info_tg *new_basin = nullptr;
basin_info *basin_info1 = nullptr, *basin_info2 = nullptr;
ADDR basin_dialog_addr = nullptr;
int description_bullet = 0, attribute_bullet = 0, basin_radio_bullet = 0, ror_radio_bullet = 0;

tXTRIBOX basin_coords_list[] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                                {1, 15, "Discharge Point Latitude", "-1>]P", {0}, "N", 0, 0, 0},
                                {2, 15, "Discharge Point Longitude", "-1>]P", {0}, "W", 0, 0, 0}};
tXTRIBOX basin_att_list[] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                             {1, 0, "Discharge Point Latitude", "-1>]P", {0}, nullptr, 0, 0, 0},
                             {2, 0, "Discharge Point Longitude", "-1>]P", {0}, nullptr, 0, 0, 0},
                             {3, 8, "SHEF ID", "-9>P", {0}, nullptr, 0, 0, 0},
                             {4, 5, "Coms Handbook 5 ID", "-4>P", {0}, nullptr, 0, 0, 0},
                             {5, 4, "CWA ID", "-9>P", {0}, nullptr, 0, 0, 0},
                             {6, 32, "Forecast Group", "-5>P", {0}, nullptr, 0, 0, 0}};
// Row 7 - k is zone k; row 7 only names the scale.
tXTRIBOX elev_list[] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                        {1, 8, "Zone 6 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
                        {2, 8, "Zone 5 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
                        {3, 8, "Zone 4 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
                        {4, 8, "Zone 3 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
                        {5, 8, "Zone 2 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
                        {6, 8, "Zone 1 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
                        {7, 0, "Number of Zones", nullptr, {0}, nullptr, 0, 0, 0}};
tXTRIBOX ror_att_list[] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                           {1, 0, "ROR Basin Attributes", nullptr, {0}, nullptr, 0, 0, 0},
                           {2, 8, "ROR SHEF ID", "-3>P", {0}, nullptr, 0, 0, 0},
                           {3, 5, "ROR Coms 5 ID", "-2>P", {0}, nullptr, 0, 0, 0},
                           {4, 7, "ROR Elevation", "-2>P", {0}, "ft", 0, 0, 0}};
tXBUTTON point_type_list[] = {{0, 0, "", nullptr, nullptr},
                              {1, 1, "Forecast", nullptr, nullptr},
                              {2, 0, "Data Point", nullptr, nullptr},
                              {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON include_nca[] = {
    {0, 0, "", nullptr, nullptr}, {1, 0, "", nullptr, nullptr}, {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON rain_on_res[] = {
    {0, 0, "", nullptr, nullptr}, {1, 0, "", nullptr, nullptr}, {0, 0, nullptr, nullptr, nullptr}};

namespace {

const char FUNCTION[] = "delineate_basin_call";

// The zone scale's item, to set it from a loaded basin.
int zone_scale_bullet = 0;
// The mode letters handed to OK.
char mode_a[] = "A", mode_m[] = "M";

const char *const ZONE_ORDER[] = {
    nullptr,
    nullptr,
    "Zone 2 must be greater than\nZone 1 in value",
    "Zone 3 must be greater than\nZone 2 in value",
    "Zone 4 must be greater than\nZone 3 in value",
    "Zone 5 must be greater than\nZone 4 in value",
    "Zone 6 must be greater than\nZone 5 in value",
};

}  // namespace

int32_t basin_zone(const basin_info *b, int k) {
  const int32_t zones[] = {0, b->zone_1, b->zone_2, b->zone_3, b->zone_4, b->zone_5, b->zone_6};
  return zones[k];
}

void set_basin_zone(basin_info *b, int k, int32_t value) {
  int32_t *zones[] = {nullptr,    &b->zone_1, &b->zone_2, &b->zone_3,
                      &b->zone_4, &b->zone_5, &b->zone_6};
  *zones[k] = value;
}

namespace {

void sensitive_row(ADDR dialog, const tXTRIBOX &row, Boolean on) {
  const char *value = on ? "Y" : "N";
  for (int item : {row.n1, row.n2, row.n3})
    if (item > 0) set_bulletin_data(dialog, item, "S", value);
}

}  // namespace

void sensitive_ror(ADDR dialog, Boolean on) {
  const char *value = on ? "Y" : "N";
  if (ror_att_list[1].n1 > 0) set_bulletin_data(dialog, ror_att_list[1].n1, "S", value);
  for (int row = 2; row <= 4; ++row) sensitive_row(dialog, ror_att_list[row], on);
}

namespace {

int point_type_cb(ADDR, ADDR row, ADDR, ADDR) {
  if (new_basin == nullptr) return 0;
  snprintf(new_basin->point_type, sizeof new_basin->point_type, "%s",
           reinterpret_cast<intptr_t>(row) == 2 ? "d" : "f");
  return 0;
}

int include_nca_cb(ADDR, ADDR, ADDR, ADDR state) {
  if (new_basin == nullptr || state == nullptr) return 0;
  const bool on = strcmp(static_cast<const char *>(state), "DN") == 0;
  snprintf(new_basin->includes_nca, sizeof new_basin->includes_nca, "%s", on ? "Y" : "N");
  return 0;
}

int rain_on_res_cb(ADDR dialog, ADDR, ADDR, ADDR state) {
  if (new_basin == nullptr || state == nullptr) return 0;
  const bool on = strcmp(static_cast<const char *>(state), "DN") == 0;
  new_basin->ror_basin_id = on ? 1 : 0;
  sensitive_ror(dialog, on ? True : False);
  return 0;
}

void release_records() {
  free_basin_record(new_basin);
  new_basin = nullptr;
  free(basin_info1);
  basin_info1 = nullptr;
  free(basin_info2);
  basin_info2 = nullptr;
}

}  // namespace

void close_basin_dialog(void) {
  if (basin_dialog_addr != nullptr) free_window(basin_dialog_addr);
  basin_dialog_addr = nullptr;
  release_records();
}

int refuse_in_dialog(ADDR dialog, const char *function, const char *text) {
  set_cursor_ready(application);
  xerror(dialog, function, text);
  return 0;
}

void copy_record_letter(char (&target)[2], const char *source) {
  target[0] = source[0];
  target[1] = '\0';
}

namespace {

int refuse(ADDR dialog, const char *text) {
  return refuse_in_dialog(dialog, FUNCTION, text);
}

void status(const char *text) {
  set_statbar_data(application, "MESSAGE", text);
}

void copy_text(char *target, size_t size, const char *value) {
  snprintf(target, size, "%s", value != nullptr ? value : "");
}

// The snapped discharge point and what snapping found.
struct snapped_point {
  double lon = 0.0, lat = 0.0;
  int32_t stream_id = 0;
  double precision = 0.0;
};

// Step 7: the point moved onto the nearest reach of the river layer; False
// after a report when the layer cannot be found, read or opened.
Boolean snap_point(double lon, double lat, snapped_point *snapped) {
  snapped->lon = lon;
  snapped->lat = lat;
  snapped->stream_id = 0;
  snapped->precision = 0.0;
  if (!bSnap) return True;
  status("Snapping discharge point to river layer . . .");
  char layer[ORVEN_NAME_SIZE], path[ORVEN_PATH_SIZE];
  copy_text(layer, sizeof layer, glays[QUENDA_ROW_RIVERS].layer);
  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  if (!get_GIS_file(layer, path) || !read_vector_header(path, &h)) {
    free_vector_header(&h);
    return False;
  }
  if (!open_vector_file(VECTOR_OPEN_READ, &h)) {
    free_vector_header(&h);
    return False;
  }
  snapped->precision = h.horizontal_precision;
  double x = lon, y = lat, distance = 0.0;
  char arc = 0, where = 0;
  uint32_t identifier = 0;
  int32_t segment = 0;
  Boolean found = snap_to_line(&h, path, lon, lat, rfc_min_lon, rfc_max_lon, rfc_min_lat,
                               rfc_max_lat, &x, &y, &arc, &identifier, &segment, &where, &distance);
  close_vector_file(&h);
  free_vector_header(&h);
  if (!found) return False;
  if (identifier != 0) {
    snapped->lon = x;
    snapped->lat = y;
    snapped->stream_id = static_cast<int32_t>(identifier);
  }
  return True;
}

// Steps 9 and 10: the fields both records share.
void fill_common(ADDR dialog, basin_info *b, const snapped_point &snapped, double lat, double lon,
                 const char *adjustment) {
  copy_text(b->adjustment, sizeof b->adjustment, adjustment);
  b->stream_id = snapped.stream_id;
  b->outlet_lat_user = lat;
  b->outlet_lng_user = lon;
  b->outlet_lat_adj = snapped.lat;
  b->outlet_lng_adj = snapped.lon;
  snprintf(b->rfc, sizeof b->rfc, "%.5s", rfcname);
  b->huc[0] = '\0';
  copy_text(b->cwa, sizeof b->cwa, get_textdata(dialog, basin_att_list[5].n2));
  copy_text(b->fcg, sizeof b->fcg, get_textdata(dialog, basin_att_list[6].n2));
  copy_text(b->description, sizeof b->description, get_textdata(dialog, description_bullet));
  copy_text(b->attribute, sizeof b->attribute, get_textdata(dialog, attribute_bullet));
  copy_text(b->quenda_version, sizeof b->quenda_version, quenda_program_version);
  copy_text(b->flow_dir_layer, sizeof b->flow_dir_layer, open_flow_name);
  copy_text(b->rivers_layer, sizeof b->rivers_layer, river_layer);
  b->rivers_precision = snapped.precision;
}

// Whole display units of a length in metres, truncated.
long display_length(double metres, Boolean english) {
  return static_cast<long>(english ? metres * ZENKIT_FEET_PER_METRE : metres);
}

}  // namespace

// --- without a display -----------------------------------------------------------

Boolean read_discharge_coordinate(Boolean latitude, int radix, const char *text, double *value,
                                  char *message) {
  const char *axis = latitude ? "latitude" : "longitude";
  char copy[ORVEN_PATH_SIZE];
  copy_text(copy, sizeof copy, text);
  if (radix == 10) {
    double number = 0.0;
    if (orven_atod(copy, &number) != 0) {
      // Not a number at all: the text as typed.
      snprintf(message, 128, "%.100s is an\ninvalid %s.", copy, axis);
      return False;
    }
    // Longitudes are west.
    if (!latitude && number > 0.0) number = -number;
    const Boolean valid = latitude ? valid_latitude(VALID_COORDINATE_DEGREES, number, 0, 0, 0, 0)
                                   : valid_longitude(VALID_COORDINATE_DEGREES, number, 0, 0, 0, 0);
    if (!valid) {
      snprintf(message, 128, "%f is an\ninvalid %s.", number, axis);
      return False;
    }
    *value = number;
    return True;
  }
  double number = 0.0;
  if (!decode_coordinate(latitude ? COORDINATE_LATITUDE : COORDINATE_LONGITUDE, &number, copy)) {
    snprintf(message, 128, "%.100s is an\ninvalid %s.", text != nullptr ? text : "", axis);
    return False;
  }
  *value = number;
  return True;
}

Boolean typed_whole_metres(const char *text, double factor, int32_t *metres) {
  char copy[64];
  copy_text(copy, sizeof copy, text);
  double number = 0.0;
  if (orven_atod(copy, &number) != 0 || !std::isfinite(number * factor)) return False;
  const double stored = std::trunc(number * factor);
  if (stored > INT32_MAX || stored < INT32_MIN) return False;
  *metres = static_cast<int32_t>(stored);
  return True;
}

const char *zone_order_error(const basin_info *basin) {
  for (int k = 6; k >= 2; --k)
    if (basin->number_zones >= k && basin_zone(basin, k) < basin_zone(basin, k - 1))
      return ZONE_ORDER[k];
  return nullptr;
}

int zone_range_messages(const basin_info *b, Boolean english, char messages[2][160]) {
  const char *unit = english ? "ft" : "m";
  int count = 0;
  if (b->number_zones > 0 && b->minimum_elevation > b->zone_1)
    snprintf(messages[count++], 160,
             "Zone 1 elevation must be greater than\n the minimum elevation of %ld %s",
             display_length(b->minimum_elevation, english), unit);
  if (b->number_zones >= 1 && b->number_zones <= 6 &&
      basin_zone(b, b->number_zones) > b->maximum_elevation)
    snprintf(messages[count++], 160,
             "Zone %d elevation must be less than\n the maximum elevation of %ld %s",
             static_cast<int>(b->number_zones), display_length(b->maximum_elevation, english),
             unit);
  return count;
}

Boolean read_zones(ADDR dialog, double factor, basin_info *b, char *message) {
  for (int k = 6; k >= 1; --k) {
    int32_t metres = 0;
    if (!typed_whole_metres(get_textdata(dialog, elev_list[7 - k].n2), factor, &metres)) {
      // Zones out of use take no part; one in use must be a number.
      if (k <= b->number_zones) {
        snprintf(message, 128, "Zone %d elevation is not a number", k);
        return False;
      }
      metres = 0;
    }
    set_basin_zone(b, k, metres);
  }
  return True;
}

// --- the dialog --------------------------------------------------------------------

void show_coordinate(ADDR dialog, int item, Boolean latitude, double value) {
  char text[32];
  format_coordinate(latitude ? 1 : 0, 0, 0, 0, value, text);
  full_trim(text);
  fill_textbox(dialog, item, text);
}

void delineate_mouse(void) {
  set_canvas_call(application, "USER", delineate_mouse_cb, nullptr);
  set_canvas_data(application, "CURSOR", "TARGET");
}

int delineate_mouse_cb(ADDR, ADDR, ADDR point, ADDR) {
  layer_tool_taken();
  set_canvas_data(application, "CURSOR", "");
  if (point == nullptr) return 0;
  const tDD *at = static_cast<const tDD *>(point);
  // Snapping searches the forecast centre's extents: a point beyond them
  // would be taken to the nearest reach however far away.
  if (!inside_rfc_extents(at->x, at->y)) {
    report_outside_rfc(at->x, at->y, "delineate_mouse_cb");
    return 0;
  }
  ADDR dialog = make_basin_dialog("M", 0);
  if (dialog == nullptr) return 0;
  basin_att_list[1].v2.d = at->y;
  basin_att_list[2].v2.d = at->x;
  show_coordinate(dialog, basin_att_list[1].n2, True, at->y);
  show_coordinate(dialog, basin_att_list[2].n2, False, at->x);
  return 0;
}

void delineate_coords_dialog(void) {
  make_basin_dialog("A", 0);
}

ADDR make_basin_dialog(const char *mode, int32_t basin_id) {
  static const char FUNCTION[] = "make_basin_dialog";
  const char letter = mode != nullptr ? mode[0] : 'A';
  const Boolean english = english_units();
  // One dialog at a time: a dialog left open goes with its records.
  if (basin_dialog_addr != nullptr) close_basin_dialog();
  // Step 1: the record and the window
  new_basin = static_cast<basin_info_tg *>(calloc(1, sizeof(basin_info_tg)));
  if (new_basin == nullptr) {
    xerror(application, FUNCTION, " Memory allocation error \n");
    return nullptr;
  }
  ADDR dialog =
      init_dialog(application, "M", letter == 'E' ? "Edit Basin Attributes " : "Delineate Basin");
  basin_dialog_addr = dialog;
  // Step 2: the discharge point
  add_label(dialog, "M", "Discharge Point and Basin Attributes");
  add_space(dialog, "", 5);
  tXTRIBOX *coords = letter == 'A' ? basin_coords_list : basin_att_list;
  for (int row = 1; row <= 2; ++row) {
    coords[row].n3 = 0;
    coords[row].v2.d = 0.0;
    add_tribox(dialog, &coords[row]);
  }
  if (coords != basin_att_list) {
    // The display-only rows share the table; their numbers point at the typed boxes.
    for (int row = 1; row <= 2; ++row) {
      basin_att_list[row].n1 = coords[row].n1;
      basin_att_list[row].n2 = coords[row].n2;
      basin_att_list[row].n3 = coords[row].n3;
    }
  }
  add_ridge(dialog, "H", nullptr);
  // Step 3: identifiers and the point type
  for (int row = 3; row <= 6; ++row) {
    basin_att_list[row].n3 = 0;
    add_tribox(dialog, &basin_att_list[row]);
  }
  add_label(dialog, "M", "Point type");
  snprintf(new_basin->point_type, sizeof new_basin->point_type, "f");
  point_type_list[1].state = 1;
  point_type_list[2].state = 0;
  basin_radio_bullet = add_radiobox(dialog, "SH", point_type_cb, point_type_list);
  // Step 4: the non-contributing area
  add_label(dialog, "M", "Include Non-Contributing Area ?");
  include_nca[1].state = 0;
  add_radiobox(dialog, "-M", include_nca_cb, include_nca);
  // Step 5: rain on a reservoir
  add_label(dialog, "M", "Rain-on-Reservoir Basin ?");
  rain_on_res[1].state = 0;
  ror_radio_bullet = add_radiobox(dialog, "-M", rain_on_res_cb, rain_on_res);
  // Step 6: the optional texts
  add_ridge(dialog, "H", nullptr);
  add_label(dialog, "M", "Optional Attributes");
  add_label(dialog, "S", "Description:");
  description_bullet = add_textbox(dialog, "L", nullptr, 80);
  add_label(dialog, "S", "User Attribute:");
  attribute_bullet = add_textbox(dialog, "L", nullptr, 40);
  // Step 7: the elevation zones
  bulletin(dialog, "NEXTCOL", nullptr);
  add_label(dialog, "M", "Elevation Zone Minimums");
  elev_list[7].n1 = add_label(dialog, "S", elev_list[7].t1);
  zone_scale_bullet = add_scalebar(dialog, "", basin_dialog_cb4, 0, 6, 0, 0);
  for (int row = 1; row <= 6; ++row) {
    elev_list[row].t3 = english ? "ft" : "m";
    add_tribox(dialog, &elev_list[row]);
  }
  // Step 8: the rain-on-reservoir attributes
  add_ridge(dialog, "H", nullptr);
  ror_att_list[1].n1 = add_label(dialog, "M", ror_att_list[1].t1);
  ror_att_list[4].t3 = english ? "ft" : "m";
  for (int row = 2; row <= 4; ++row) {
    ror_att_list[row].n3 = 0;
    add_tribox(dialog, &ror_att_list[row]);
  }
  // Step 9: the buttons
  set_dialog_data(dialog, "1", "OK");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_data(dialog, "2", "Cancel");
  if (letter == 'E')
    set_dialog_call(dialog, "1", update_basin_call,
                    reinterpret_cast<ADDR>(static_cast<intptr_t>(basin_id)));
  else
    set_dialog_call(dialog, "1", delineate_basin_call, letter == 'M' ? mode_m : mode_a);
  set_dialog_call(dialog, "2", basin_dialog_cb, nullptr);
  set_dialog_call(dialog, "CLOSE", basin_dialog_cb, nullptr);
  // Step 10: a new basin is no reservoir basin and has no zones
  if (letter != 'E') {
    new_basin->ror_basin_id = 0;
    set_button_state(dialog, ror_radio_bullet, 1, 0);
    sensitive_ror(dialog, False);
    basin_dialog_cb4(dialog, nullptr, nullptr, nullptr);
  }
  // Step 11: the engine's records, and the dialog shown
  basin_info1 = static_cast<basin_info *>(calloc(1, sizeof(basin_info)));
  basin_info2 = static_cast<basin_info *>(calloc(1, sizeof(basin_info)));
  if (basin_info1 == nullptr || basin_info2 == nullptr) {
    xerror(application, FUNCTION, "Memory allocation error\n");
    close_basin_dialog();
    return nullptr;
  }
  make_dialog(dialog);
  return dialog;
}

int basin_dialog_cb4(ADDR dialog, ADDR count, ADDR, ADDR) {
  intptr_t zones = reinterpret_cast<intptr_t>(count);
  if (zones < 0) zones = 0;
  if (zones > 6) zones = 6;
  if (new_basin != nullptr) new_basin->number_zones = static_cast<int16_t>(zones);
  for (int k = 1; k <= 6; ++k) sensitive_row(dialog, elev_list[7 - k], zones >= k ? True : False);
  return 0;
}

// Sets the zone scale to `count` and runs its action (the update's fill).
void set_zone_scale(ADDR dialog, int count) {
  set_scalebar_data(dialog, zone_scale_bullet, "VAL", count);
  basin_dialog_cb4(dialog, reinterpret_cast<ADDR>(static_cast<intptr_t>(count)), nullptr, nullptr);
}

int basin_dialog_cb(ADDR, ADDR, ADDR, ADDR) {
  show_vector_object(application, 0, 0);
  close_basin_dialog();
  redraw_viewer(application, 0);
  return 0;
}

int delineate_basin_call(ADDR dialog, ADDR mode, ADDR, ADDR) {
  if (new_basin == nullptr || basin_info1 == nullptr || basin_info2 == nullptr) return 0;
  const bool picked = mode != nullptr && static_cast<const char *>(mode)[0] == 'M';
  // Step 1: units, busy state
  const Boolean english = english_units();
  const double factor = english ? ZENKIT_METRES_PER_FOOT : 1.0;
  const char *unit = english ? "ft" : "m";
  const int radix =
      static_cast<int>(reinterpret_cast<intptr_t>(get_application_info(application, "RADIX")));
  set_cursor_wait(application);
  status("Reading input data ...  ");
  char message[160];
  // Steps 2 and 3: the discharge point.  A picked point keeps the value
  // picked: its box shows it rounded to whole seconds.
  double lat = 0.0, lon = 0.0;
  if (picked) {
    lat = basin_att_list[1].v2.d;
    lon = basin_att_list[2].v2.d;
  } else {
    if (!read_discharge_coordinate(True, radix, get_textdata(dialog, basin_coords_list[1].n2), &lat,
                                   message))
      return refuse(dialog, message);
    if (!read_discharge_coordinate(False, radix, get_textdata(dialog, basin_coords_list[2].n2),
                                   &lon, message))
      return refuse(dialog, message);
  }
  // A point beyond the forecast centre's extents is refused before
  // snapping, which would move it to the nearest reach however far away;
  // the dialog stays for correction.
  if (!inside_rfc_extents(lon, lat)) {
    set_cursor_ready(application);
    report_outside_rfc(lon, lat, FUNCTION);
    return 0;
  }
  new_basin->pnt_lat_user = lat;
  new_basin->pnt_lng_user = lon;
  // Step 4: the zones in use, in whole metres
  basin_info *b1 = basin_info1;
  b1->number_zones = new_basin->number_zones;
  if (!read_zones(dialog, factor, b1, message)) return refuse(dialog, message);
  b1->discharge_elev = b1->minimum_elevation = b1->mean_elevation = b1->maximum_elevation = 0;
  b1->minimum_slope = b1->mean_slope = b1->maximum_slope = 0;
  b1->minimum_aspect = b1->mean_aspect = b1->maximum_aspect = 0;
  // Step 5: zone order
  if (const char *order = zone_order_error(b1)) return refuse(dialog, order);
  // Step 6: the identifiers
  const char *text = get_textdata(dialog, basin_att_list[3].n2);
  if (text == nullptr || text[0] == '\0') return refuse(dialog, "User must enter a basin SHEF ID");
  copy_text(b1->name, sizeof b1->name, text);
  text = get_textdata(dialog, basin_att_list[4].n2);
  if (text == nullptr || text[0] == '\0') return refuse(dialog, "User must enter a basin COMS5 ID");
  copy_text(b1->ch5_id, sizeof b1->ch5_id, text);
  // Step 7: snapping
  snapped_point snapped;
  if (!snap_point(lon, lat, &snapped)) {
    set_cursor_ready(application);
    return 0;
  }
  // Step 8: ratio and adjustment
  const double ratio = bMove ? static_cast<double>(accum_ratio) : 1e300;
  const char *adjustment = snapped.stream_id != 0 ? "new+snapped" : "new";
  // Step 9: the rain-on-reservoir companion
  basin_info *b2 = basin_info2;
  const bool ror = new_basin->ror_basin_id == 1;
  if (ror) {
    fill_common(dialog, b2, snapped, lat, lon, adjustment);
    copy_text(b2->includes_nca, sizeof b2->includes_nca,
              strcmp(new_basin->includes_nca, "Y") == 0 ? "Y" : "N");
    copy_text(b2->type, sizeof b2->type, "r");
    text = get_textdata(dialog, ror_att_list[2].n2);
    if (text == nullptr || text[0] == '\0')
      return refuse(dialog, "User must enter a ROR basin SHEF ID");
    copy_text(b2->name, sizeof b2->name, text);
    text = get_textdata(dialog, ror_att_list[3].n2);
    if (text == nullptr || text[0] == '\0')
      return refuse(dialog, "User must enter a ROR basin COMS5 ID");
    copy_text(b2->ch5_id, sizeof b2->ch5_id, text);
    text = get_textdata(dialog, ror_att_list[4].n2);
    int32_t elevation = 0;
    if (text == nullptr || text[0] == '\0' || !typed_whole_metres(text, factor, &elevation))
      return refuse(dialog, "User must enter a ROR basin elevation");
    b2->ror_elevation = elevation;
    // Without ground at the snapped point the engine refuses the point.
    const char *ground =
        get_raster_value(application, glays[QUENDA_ROW_ELEVATION].idx, snapped.lon, snapped.lat);
    double discharge = 0.0;
    if (ground != nullptr && sscanf(ground, "%lf", &discharge) == 1 &&
        discharge != dem_no_data_value) {
      const double metres = std::trunc(discharge);
      if (b2->ror_elevation < metres) {
        snprintf(message, sizeof message,
                 "ROR elevation is less than \ndischarge elevation of %ld %s",
                 display_length(metres, english), unit);
        return refuse(dialog, message);
      }
    }
  }
  // Step 10: the basin itself
  fill_common(dialog, b1, snapped, lat, lon, adjustment);
  const bool nca = new_basin->includes_nca[0] == 'Y' || new_basin->includes_nca[0] == 'y';
  copy_text(b1->includes_nca, sizeof b1->includes_nca, nca ? "Y" : "N");
  copy_record_letter(b1->type, new_basin->point_type);
  // Step 11: the engine
  snprintf(message, sizeof message, "Delineating basin %s . . .  ", b1->name);
  status(message);
  close_edit_dialog();
  const int result = delineate_basin(0, ror ? 1 : 0, nca ? 1 : 0, snapped.lon, snapped.lat,
                                     b2->ror_elevation, 0, 0, ratio, b1, b2);
  // Step 12: the map and the zone warnings
  if (result == 0) {
    basin_changes_not_saved = 1;
    refresh_basins_layer(False);
    menu_changed();
    char warnings[2][160];
    const int count = zone_range_messages(b1, english, warnings);
    for (int n = 0; n < count; ++n) xerror(application, FUNCTION, warnings[n]);
  }
  // Step 13: the dialog goes, whatever the engine said.  A refusal, and a
  // point the checks turned down, wrote nothing and left fatal_error
  // clear; the engine sets it only after a failure that changed the
  // layers, and it stays: the engine refuses more work until the layers
  // are closed.
  close_basin_dialog();
  set_cursor_ready(application);
  return 0;
}
