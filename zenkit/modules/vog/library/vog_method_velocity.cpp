// The velocity parameters and land-cover K-factors dialogs of a method
// window: the window's own values, copied from the application's when the
// window opened, kept in metric units and shown in the display units
// (K-factors always in feet per second).  Each row remembers the value it
// last showed or read, in stored units.
#include <algorithm>
#include <cstdio>

#include "vog_method_window.h"

const char NOTE01[] = "All velocity K-factors are in fps.";

namespace {

bool english() {
  return vog_display_units == 'E';
}

// The record's field of a velocity row (row 4, the basin area, has none).
double *velocity_field(tVOG &record, int row) {
  switch (row) {
    case 1:
      return &record.vel_constant;
    case 2:
      return &record.vel_mean;
    case 3:
      return &record.channaccum;
    case 5:
      return &record.vel_land_ch;
    case 6:
      return &record.vel_flow_ol;
    case 7:
      return &record.vel_flow_sw;
    case 8:
      return &record.vel_flow_ch;
    case 9:
      return &record.overland;
    default:
      return nullptr;
  }
}

// Stored units to shown units of a velocity row in the display units.
double shown_factor(int row) {
  if (!english()) return 1;
  switch (row) {
    case 1:
    case 2:
    case 9:
      return ZENKIT_FEET_PER_METRE;
    case 3:
    case 4:
      return ZENKIT_SQ_MILES_PER_SQ_KM;
    default:
      return 1;
  }
}

// A typed value of a velocity row in stored units, held to its range.
double stored_value(int row, double typed) {
  double value = typed;
  if (english()) {
    if (row == 1 || row == 2 || row == 9) value = typed * ZENKIT_METRES_PER_FOOT;
    if (row == 3) value = typed * ZENKIT_SQ_KM_PER_SQ_MILE;
  }
  if (row == 3) value = std::min(std::max(value, 0.0), vog_basin_area);
  if (row == 9) value = std::min(std::max(value, 0.0), vog_overland_distance_max);
  return value;
}

void show_number(ADDR dialog, int item, double value) {
  char text[64];
  snprintf(text, sizeof text, "%4.2f", value);
  fill_textbox(dialog, item, text);
}

// A value read from a row's box into its field: True when it differs from
// what the row remembered; the row then remembers it.
Boolean store_row(tXTRIBOX &row, double *field, double stored) {
  if (field == nullptr) return False;
  const Boolean changed = stored != row.v2.d ? True : False;
  *field = stored;
  row.v2.d = stored;
  return changed;
}

}  // namespace

// --- velocity parameters --------------------------------------------------------------

void method_window::velocity_dialog(ADDR addr) {
  tVOG *record = record_of(addr);
  if (record == nullptr) return;
  char title[128];
  snprintf(title, sizeof title, "%s Velocity Parameters", record->prefix);
  ADDR dialog = init_dialog(addr, "W", title);
  if (dialog == nullptr) return;
  tXTRIBOX *rows = velocity_list;
  // The rows in their columns; a row that cannot be added stops the building.
  if (add_label(dialog, "3>", "Constant Velocity") == 0 || add_tribox(dialog, &rows[1]) == 0 ||
      add_space(dialog, "", 5) == 0 || add_label(dialog, "", "Accumulation based Velocity") == 0 ||
      add_tribox(dialog, &rows[2]) == 0 || add_space(dialog, "", 5) == 0 ||
      add_space(dialog, "", 5) == 0 || add_label(dialog, "4>", "Channeling") == 0 ||
      add_tribox(dialog, &rows[3]) == 0 || add_space(dialog, "", -5) == 0 ||
      add_tribox(dialog, &rows[4]) == 0)
    return;
  if (bulletin(dialog, "NEXTCOL", nullptr) != 0 ||
      add_label(dialog, "", "Landcover based  K-factors") == 0 ||
      add_tribox(dialog, &rows[5]) == 0 || add_space(dialog, "", 5) == 0 ||
      add_label(dialog, "", "Flow Type based K-factors") == 0 ||
      add_tribox(dialog, &rows[6]) == 0 || add_space(dialog, "", -5) == 0 ||
      add_tribox(dialog, &rows[7]) == 0 || add_space(dialog, "", -5) == 0 ||
      add_tribox(dialog, &rows[8]) == 0 || add_tribox(dialog, &rows[9]) == 0 ||
      add_space(dialog, "", 5) == 0 || add_label(dialog, "S", NOTE01) == 0)
    return;
  static char apply[] = "1", cancel[] = "2", closed[] = "c";
  set_dialog_data(dialog, "1", "Apply");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_call(dialog, "1", calls().velocity_call, apply);
  set_dialog_data(dialog, "2", "Cancel");
  set_dialog_call(dialog, "2", calls().velocity_call, cancel);
  set_window_call(dialog, "CLOSE", calls().velocity_call, closed);
  record->velocity_dialog_id = dialog;
  make_dialog(dialog);
  velocity_data(addr, 1);
}

void method_window::velocity_data(ADDR addr, int arg) {
  tVOG *record = record_of(addr);
  if (record == nullptr || record->velocity_dialog_id == nullptr) return;
  ADDR dialog = record->velocity_dialog_id;
  tXTRIBOX *rows = velocity_list;
  // Step 1: the units
  if (arg != 0) {
    const bool e = english();
    for (int row : {1, 2}) chg_label(dialog, rows[row].n3, "S", e ? "fps" : "m/s");
    chg_label(dialog, rows[9].n3, "S", e ? "ft" : "m");
    for (int row : {3, 4}) chg_label(dialog, rows[row].n3, "S", e ? "sq mi" : "sq km");
  }
  // Step 2: the velocities, K-factors and overland distance
  for (int row : {1, 5, 6, 7, 8, 9, 2}) {
    rows[row].v2.d = *velocity_field(*record, row);
    show_number(dialog, rows[row].n2, rows[row].v2.d * shown_factor(row));
  }
  // Step 3: a channel accumulation never set is half the basin
  if (record->channaccum == -1) record->channaccum = vog_basin_area / 2;
  // Step 4: the channel accumulation and the basin area, with a basin only
  rows[3].v2.d = record->channaccum;
  rows[4].v2.d = vog_basin_area;
  for (int row : {3, 4}) {
    if (vog_opened_basin_id != 0)
      show_number(dialog, rows[row].n2, rows[row].v2.d * shown_factor(row));
    else
      fill_textbox(dialog, rows[row].n2, nullptr);
  }
}

int method_window::velocity_call(ADDR dialog, const char *data) {
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr || data == nullptr) return 0;
  ADDR window = get_window_info(dialog, "PARENT");
  if (data[0] == '1') {
    // Apply: the rows in this order, converted and held
    Boolean changed = False;
    for (int row : {1, 5, 6, 7, 8, 9, 2, 3}) {
      tXTRIBOX &entry = velocity_list[row];
      double typed = 0;
      if (!vog_box_number(get_textdata(dialog, entry.n2), &typed)) {
        changed = True;
        continue;
      }
      if (store_row(entry, velocity_field(*record, row), stored_value(row, typed))) changed = True;
    }
    if (changed) velocity_data(window, 0);
    return 0;
  }
  // Cancel or the window manager's close: the viewing toggle goes off
  if (data[0] == 'c') free_window(dialog);
  new3_list[1].state = 0;
  if (record->new_dialog_id != nullptr)
    set_button_state(record->new_dialog_id, record->new3_bullet, 1, 0);
  record->velocity_dialog_id = nullptr;
  return 0;
}

// --- land-cover K-factors ---------------------------------------------------------------

void method_window::kfactors_dialog(ADDR addr) {
  tVOG *record = record_of(addr);
  if (record == nullptr) return;
  ADDR dialog = init_dialog(addr, "W", "Landcover based K-factors");
  if (dialog == nullptr) return;
  for (int row = 1; row <= 7; ++row)
    if (add_tribox(dialog, &kfactors_list[row]) == 0 || add_space(dialog, "", -7) == 0) return;
  if (add_space(dialog, "", 10) == 0 || add_label(dialog, "S", NOTE01) == 0) return;
  static char apply[] = "1", cancel[] = "2", closed[] = "c";
  set_dialog_data(dialog, "1", "Apply");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_call(dialog, "1", calls().kfactors_call, apply);
  set_dialog_data(dialog, "2", "Cancel");
  set_dialog_call(dialog, "2", calls().kfactors_call, cancel);
  set_window_call(dialog, "CLOSE", calls().kfactors_call, closed);
  record->kfactors_dialog_id = dialog;
  make_dialog(dialog);
  kfactors_data(addr, 0);
}

void method_window::kfactors_data(ADDR addr, int) {
  tVOG *record = record_of(addr);
  if (record == nullptr || record->kfactors_dialog_id == nullptr) return;
  for (int row = 1; row <= 7; ++row) {
    kfactors_list[row].v2.d = record->vel_lc[row - 1];
    show_number(record->kfactors_dialog_id, kfactors_list[row].n2, kfactors_list[row].v2.d);
  }
}

int method_window::kfactors_call(ADDR dialog, const char *data) {
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr || data == nullptr) return 0;
  ADDR window = get_window_info(dialog, "PARENT");
  if (data[0] == '1') {
    Boolean changed = False;
    for (int row = 1; row <= 7; ++row) {
      tXTRIBOX &entry = kfactors_list[row];
      double typed = 0;
      if (!vog_box_number(get_textdata(dialog, entry.n2), &typed)) {
        changed = True;
        continue;
      }
      if (store_row(entry, &record->vel_lc[row - 1], typed)) changed = True;
    }
    if (changed) kfactors_data(window, 0);
    return 0;
  }
  if (data[0] == 'c') free_window(dialog);
  new3_list[2].state = 0;
  if (record->new_dialog_id != nullptr)
    set_button_state(record->new_dialog_id, record->new3_bullet, 2, 0);
  record->kfactors_dialog_id = nullptr;
  return 0;
}
