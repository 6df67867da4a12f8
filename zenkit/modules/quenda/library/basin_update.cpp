// The attribute update of a basin of the open layer: the basin dialog in
// mode "E" filled from the layer's tables, and on OK the edited
// identifiers, texts, point type and zones written back through the
// engine's basin_attributes, without delineating again.
//
// The row written is the one read back from the table quenda with the
// statistics of the record loaded for the dialog: when either cannot be
// had nothing is written, so a failed read never puts zeros over a stored
// outlet, its links, areas or statistics.
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"
#include "pg_access.h"
#include "quenda.h"

namespace {

const char FUNCTION[] = "update_basin_call";

// Whether new_basin holds the basin's stored record.
Boolean record_loaded = False;

void copy_text(char *target, size_t size, const char *value) {
  snprintf(target, size, "%s", value != nullptr ? value : "");
}

void point_type_buttons(ADDR dialog, Boolean sensitive) {
  for (int row = 1; row <= 2; ++row)
    if (Widget *button = get_button_widget_ptr(dialog, basin_radio_bullet, row))
      if (*button != nullptr) XtSetSensitive(*button, sensitive);
}

// The point-type toggles for a stored type letter: Forecast, Data Point,
// or neither and both grey for a reservoir basin; another letter leaves them.
void show_point_type(ADDR dialog, char letter) {
  struct shown {
    char letter;
    int forecast, data_point;
    Boolean sensitive;
  };
  static const shown TYPES[] = {{'f', 1, 0, True}, {'d', 0, 1, True}, {'r', 0, 0, False}};
  const char lower = static_cast<char>(letter | 0x20);
  for (const shown &type : TYPES) {
    if (type.letter != lower) continue;
    set_button_state(dialog, basin_radio_bullet, 1, type.forecast);
    set_button_state(dialog, basin_radio_bullet, 2, type.data_point);
    point_type_buttons(dialog, type.sensitive);
  }
}

// "%4.0f" of a stored length in the display unit.
void show_length(ADDR dialog, int item, double metres, double factor) {
  char text[32];
  snprintf(text, sizeof text, "%4.0f", metres * factor);
  fill_textbox(dialog, item, text);
}

// Step 2: the database's time for the row.
Boolean database_time(char *time_stamp, size_t size) {
  pg_result_ptr result;
  if (!pg_exec("select current_timestamp", nullptr, &result) || PQntuples(result.get()) < 1) {
    pg_copy_error();
    report_failure(519, "Unable to select current_timestamp", FUNCTION, 2);
    return False;
  }
  copy_text(time_stamp, size, PQgetvalue(result.get(), 0, 0));
  return True;
}

}  // namespace

void edit_basin_dialog(int32_t basin_id) {
  ADDR dialog = make_basin_dialog("E", basin_id);
  if (dialog != nullptr) edit_basin_call(dialog, basin_id);
}

void edit_basin_call(ADDR dialog, int32_t basin_id) {
  const int32_t basins = glays[QUENDA_ROW_BASINS].idx;
  // Step 1: the stored record in place of the empty one
  free_basin_record(new_basin);
  new_basin = init_basin_record(application, basins, basin_id);
  record_loaded = False;
  if (new_basin != nullptr && load_basin_record(application, basins, basin_id, new_basin) == 0)
    record_loaded = True;
  if (new_basin == nullptr)
    new_basin = static_cast<basin_info_tg *>(calloc(1, sizeof(basin_info_tg)));
  if (!record_loaded || new_basin == nullptr) return;
  // Step 2: the discharge point
  show_coordinate(dialog, basin_att_list[1].n2, True, new_basin->pnt_lat_user);
  show_coordinate(dialog, basin_att_list[2].n2, False, new_basin->pnt_lng_user);
  // Step 3: the identifiers
  char name[sizeof new_basin->name];
  copy_text(name, sizeof name, new_basin->name);
  full_trim(name);
  fill_textbox(dialog, basin_att_list[3].n2, name);
  fill_textbox(dialog, basin_att_list[4].n2, new_basin->ch5_id);
  fill_textbox(dialog, basin_att_list[5].n2, new_basin->cwa);
  fill_textbox(dialog, basin_att_list[6].n2, new_basin->forecast_group);
  // Step 4: the point type; a reservoir basin keeps its own
  show_point_type(dialog, new_basin->point_type[0]);
  // Step 5: the zones in the display unit
  const double factor = english_units() ? ZENKIT_FEET_PER_METRE : 1.0;
  if (new_basin->number_zones > 6) new_basin->number_zones = 0;
  const int zones = new_basin->number_zones < 0 ? 0 : new_basin->number_zones;
  set_zone_scale(dialog, zones);
  const double stored[] = {0,
                           new_basin->zone_1,
                           new_basin->zone_2,
                           new_basin->zone_3,
                           new_basin->zone_4,
                           new_basin->zone_5,
                           new_basin->zone_6};
  for (int k = 6; k >= 1; --k)
    if (k <= zones) show_length(dialog, elev_list[7 - k].n2, stored[k], factor);
  // Step 6: the reservoir attributes, shown but not changed here
  sensitive_ror(dialog, False);
  set_bulletin_data(dialog, ror_radio_bullet, "S", "N");
  set_button_state(dialog, ror_radio_bullet, 1, new_basin->ror_basin_id != 0 ? 1 : 0);
  if (new_basin->ror_basin_id != 0)
    show_length(dialog, ror_att_list[4].n2, new_basin->ror_elevation, factor);
  // Step 7: the optional texts
  fill_textbox(dialog, description_bullet, new_basin->description);
  fill_textbox(dialog, attribute_bullet, new_basin->user_attribute);
}

int update_basin_call(ADDR dialog, ADDR data, ADDR, ADDR) {
  if (new_basin == nullptr || basin_info1 == nullptr) return 0;
  const int32_t basin_id = static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
  // Step 1: units, busy state
  const Boolean english = english_units();
  const double factor = english ? ZENKIT_METRES_PER_FOOT : 1.0;
  set_cursor_wait(application);
  set_statbar_data(application, "MESSAGE", " Updating the basin attributes . . . ");
  // Step 2: the stored row and a fresh time; without both nothing is
  // written (the reads have reported)
  basin_info *b = basin_info1;
  if (!basin_attributes(1, basin_id, b, nullptr, nullptr, nullptr) ||
      !database_time(b->time_stamp, sizeof b->time_stamp)) {
    set_cursor_ready(application);
    return 0;
  }
  if (!record_loaded)
    return refuse_in_dialog(dialog, FUNCTION,
                            "The basin's stored attributes could not be loaded:\n"
                            "nothing was written");
  // Step 3: identifiers and texts
  const char *text = get_textdata(dialog, basin_att_list[3].n2);
  if (text == nullptr || text[0] == '\0')
    return refuse_in_dialog(dialog, FUNCTION, "User must enter a basin SHEF ID");
  copy_text(b->name, sizeof b->name, text);
  text = get_textdata(dialog, basin_att_list[4].n2);
  if (text == nullptr || text[0] == '\0')
    return refuse_in_dialog(dialog, FUNCTION, "User must enter a basin COMS5 ID");
  copy_text(b->ch5_id, sizeof b->ch5_id, text);
  copy_text(b->cwa, sizeof b->cwa, get_textdata(dialog, basin_att_list[5].n2));
  copy_text(b->fcg, sizeof b->fcg, get_textdata(dialog, basin_att_list[6].n2));
  copy_text(b->description, sizeof b->description, get_textdata(dialog, description_bullet));
  copy_text(b->attribute, sizeof b->attribute, get_textdata(dialog, attribute_bullet));
  copy_record_letter(b->type, new_basin->point_type);
  // Step 4: zones, statistics and the non-contributing flag of the record
  b->number_zones = new_basin->number_zones;
  char message[160];
  if (!read_zones(dialog, factor, b, message)) return refuse_in_dialog(dialog, FUNCTION, message);
  b->discharge_elev = new_basin->discharge_elev;
  b->minimum_elevation = new_basin->minimum_elevation;
  b->mean_elevation = new_basin->mean_elevation;
  b->maximum_elevation = new_basin->maximum_elevation;
  b->minimum_slope = new_basin->minimum_slope;
  b->mean_slope = new_basin->mean_slope;
  b->maximum_slope = new_basin->maximum_slope;
  b->minimum_aspect = new_basin->minimum_aspect;
  b->mean_aspect = new_basin->mean_aspect;
  b->maximum_aspect = new_basin->maximum_aspect;
  copy_record_letter(b->includes_nca, new_basin->includes_nca);
  // Steps 5 to 7: zone order and range
  if (const char *order = zone_order_error(b)) return refuse_in_dialog(dialog, FUNCTION, order);
  char ranges[2][160];
  if (zone_range_messages(b, english, ranges) > 0)
    return refuse_in_dialog(dialog, FUNCTION, ranges[0]);
  // Step 8: the row written; on failure the dialog stays
  if (basin_attributes(0, basin_id, b, nullptr, nullptr, nullptr)) {
    show_vector_object(application, 0, 0);
    close_basin_dialog();
    refresh_basins_layer(False);
    menu_changed();
  }
  // Step 9: the window ready again
  set_cursor_ready(application);
  return 0;
}
