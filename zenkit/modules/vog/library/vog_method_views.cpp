// The Query, Details and Options dialogs of a hydrograph window (the four
// method windows and the reference window).  Query reads the flow and mass
// at a time picked on the graph; Details shows the current characteristic
// times, peak flow and basin area; Options chooses the curves drawn, whether
// a redisplay clears the graph, and the export curve's interval.  Values
// are the current (adjusted) ones, in the display units.
#include <cstdio>
#include <cstring>

#include "vog_window_tools.h"

const char vog_query_hydro_message[] = "Select a Point to Query Hydrograph";

namespace {

void fill_box(ADDR dialog, int item, const std::string &text) {
  fill_textbox(dialog, item, text.empty() ? nullptr : text.c_str());
}

// The Details rows of a window: six, or seven in the reference window.
int details_rows(const tXTRIBOX *rows) {
  int n = 0;
  while (n < 7 && rows[n + 1].t1 != nullptr) ++n;
  return n;
}

// A dialog of the window titled with its prefix and `what` ("SCS Query");
// none while the window is closed.
ADDR titled_dialog(const tVOG *record, const char *what) {
  if (record == nullptr || record->dialog == nullptr) return nullptr;
  char title[256];
  snprintf(title, sizeof title, "%s %s", record->prefix, what);
  return init_dialog(record->dialog, "W", title);
}

}  // namespace

// --- Query ---------------------------------------------------------------------------------

void method_window::qhydro_dialog(ADDR addr) {
  tVOG *record = record_of(addr);
  ADDR dialog = titled_dialog(record, "Query");
  if (dialog == nullptr) return;
  for (int row = 1; row <= 3; ++row) {
    if (row > 1) add_space(dialog, "", -5);
    if (add_tribox(dialog, &qhydro_list[row]) == 0) return;
  }
  static char query[] = "1", close[] = "2";
  set_dialog_data(dialog, "1", "Query");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_data(dialog, "2", "Close");
  set_dialog_call(dialog, "1", calls().qhydro_dlg_cb, query);
  set_dialog_call(dialog, "2", calls().qhydro_dlg_cb, close);
  record->qhydro_dialog_id = dialog;
  make_dialog(dialog);
  // While the dialog is up, clicks on the graph query it.
  set_canvas_call(record->dialog, "VBAR", calls().qhydro_call, nullptr);
  set_canvas_data(record->dialog, "CURSOR", "CROSS");
  qhydro_data(record->dialog, 1);
}

int method_window::qhydro_call(ADDR window, ADDR, ADDR point, ADDR) {
  tVOG *record = record_of(window);
  if (record == nullptr || point == nullptr || !record->is_generated) return 0;
  const double t = *static_cast<double *>(point);
  double flow = 0, mass = 0;
  const vog_query_outcome outcome =
      vog_query_at(record->flowpoly, record->masspoly, record->polypairs, t, &flow, &mass);
  // Step 1: outside the hydrograph's times the boxes empty and the pick
  // starts again.
  if (outcome == VOG_QUERY_OUTSIDE) {
    qhydro_clear(window);
    set_canvas_call(window, "USER", calls().qhydro_call, nullptr);
    set_canvas_data(window, "CURSOR", "CROSS");
    set_statbar_data(window, "MESSAGE", vog_query_hydro_message);
    return 0;
  }
  // Step 2: ordinates out of step
  if (const char *error = vog_query_error_text(outcome)) {
    xerror(window, name("qhydro_call"), error);
    return 0;
  }
  // Step 3: the queried values kept and shown
  record->que_time = t;
  record->que_flow = flow;
  record->que_mass = mass;
  qhydro_data(window, 0);
  set_canvas_call(window, "VBAR", calls().qhydro_call, nullptr);
  set_canvas_data(window, "CURSOR", "CROSS");
  set_statbar_data(window, "MESSAGE", vog_query_hydro_message);
  return 0;
}

void method_window::qhydro_data(ADDR addr, int arg) {
  tVOG *record = addr != nullptr ? &vog_data[index] : nullptr;
  ADDR dialog = record != nullptr ? record->qhydro_dialog_id : nullptr;
  if (dialog == nullptr) return;
  pdata = record;
  if (arg) chg_label(dialog, qhydro_list[2].n3, "S", vog_flow_unit(vog_display_units));
  const vog_query_texts texts = vog_query_row_texts(*record, vog_display_units);
  fill_box(dialog, qhydro_list[1].n2, texts.mass);
  fill_box(dialog, qhydro_list[2].n2, texts.flow);
  fill_box(dialog, qhydro_list[3].n2, texts.time);
}

void method_window::qhydro_clear(ADDR) {
  // The window opening for a basin calls this with the application's window.
  ADDR dialog = vog_data[index].qhydro_dialog_id;
  if (dialog == nullptr) return;
  for (int row = 1; row <= 3; ++row) fill_textbox(dialog, qhydro_list[row].n2, nullptr);
}

int method_window::qhydro_dlg_cb(ADDR dialog, const char *data) {
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr || record->dialog == nullptr || data == nullptr) return 0;
  user_action(record->dialog, "END");
  // "1" Query picks again; "2" Close has hidden the dialog.
  if (data[0] == '1') {
    if (index == VOG_REFERENCE)
      ref_menu_call(record->dialog, VOG_RMENU_QUERY_HYDRO);
    else
      menu_call(record->dialog, VOG_WMENU_QUERY_HYDRO);
  }
  return 0;
}

// --- Details -------------------------------------------------------------------------------

void method_window::details(ADDR addr) {
  tVOG *record = record_of(addr);
  ADDR dialog = titled_dialog(record, "Details");
  if (dialog == nullptr) return;
  const int rows = details_rows(details_list);
  for (int row = 1; row <= rows; ++row) {
    if (add_tribox(dialog, &details_list[row]) == 0) return;
    add_space(dialog, "", -7);
  }
  add_label(dialog, "S", "Edited?");
  record->edit_bullet = add_radiobox(dialog, "-6>M", nullptr, editbox_list);
  // The mark only shows; the user cannot change it.
  if (record->edit_bullet != 0) {
    set_bulletin_data(dialog, record->edit_bullet, "S", "N");
    set_button_state(dialog, record->edit_bullet, 1, editbox_list[1].state);
  }
  set_dialog_data(dialog, "1", "Close");
  make_dialog(dialog);
  record->details_dialog_id = dialog;
  details_data(record->dialog, 1);
}

void method_window::details_data(ADDR addr, int arg) {
  tVOG *record = addr != nullptr ? &vog_data[index] : nullptr;
  ADDR dialog = record != nullptr ? record->details_dialog_id : nullptr;
  if (dialog == nullptr) return;
  pdata = record;
  const int rows = details_rows(details_list);
  if (arg) {
    chg_label(dialog, details_list[rows - 1].n3, "S", vog_flow_unit(vog_display_units));
    chg_label(dialog, details_list[rows].n3, "S", vog_area_unit(vog_display_units));
  }
  const std::vector<std::string> texts =
      vog_details_row_texts(*record, vog_display_units, index == VOG_REFERENCE);
  for (int row = 1; row <= rows && row <= static_cast<int>(texts.size()); ++row)
    fill_box(dialog, details_list[row].n2, texts[row - 1]);
}

void method_window::details_clear(ADDR) {
  // The window opening for a basin calls this with the application's window.
  ADDR dialog = vog_data[index].details_dialog_id;
  if (dialog == nullptr) return;
  const int rows = details_rows(details_list);
  for (int row = 1; row <= rows; ++row) fill_textbox(dialog, details_list[row].n2, nullptr);
}

void vog_edited_mark(method_window *window, Boolean edited) {
  tVOG &record = vog_data[window->index];
  window->editbox_list[1].state = edited ? 1 : 0;
  if (record.details_dialog_id != nullptr && record.edit_bullet != 0)
    set_button_state(record.details_dialog_id, record.edit_bullet, 1, edited ? 1 : 0);
}

// --- Options -------------------------------------------------------------------------------

void method_window::display(ADDR addr) {
  tVOG *record = record_of(addr);
  ADDR dialog = titled_dialog(record, "Options");
  if (dialog == nullptr) return;
  // Step 1: the curves shown
  const Boolean shown[3] = {record->view_flow, record->view_mass, record->view_export};
  for (int row = 1; row <= 3; ++row) display_list[row].state = shown[row - 1] ? 1 : 0;
  add_label(dialog, "M", "Display :");
  const int display_item = add_radiobox(dialog, ">M", calls().display_call, display_list);
  if (display_item == 0) return;
  // Step 2: the redisplay box starts on "Auto Clear" each time it is built
  add_space(dialog, "", 10);
  add_label(dialog, "M", "On Redisplay :");
  autoclear_list[1].state = 1;
  autoclear_list[2].state = 0;
  const int autoclear_item = add_radiobox(dialog, ">S", calls().autoclear_call, autoclear_list);
  if (autoclear_item == 0) return;
  // Step 3: the export interval
  bulletin(dialog, "NEXTCOL", nullptr);
  record->name_bullet = add_label(dialog, "M", "Interval");
  add_space(dialog, "", -5);
  const int selected = vog_interval_row(record->export_interval);
  for (int row = 1; row <= 8; ++row) interval_list[row].state = row == selected ? 1 : 0;
  record->interval_bullet = add_radiobox(dialog, "S", calls().display_export_cb, interval_list);
  if (record->interval_bullet == 0) return;
  // A dialog shown again keeps its widgets: they follow the tables.
  for (int row = 1; row <= 3; ++row)
    set_button_state(dialog, display_item, row, display_list[row].state);
  for (int row = 1; row <= 2; ++row)
    set_button_state(dialog, autoclear_item, row, autoclear_list[row].state);
  for (int row = 1; row <= 8; ++row)
    set_button_state(dialog, record->interval_bullet, row, interval_list[row].state);
  // Step 4: the export boxes usable only with the export view
  const char *usable = record->view_export ? "Y" : "N";
  set_bulletin_data(dialog, record->name_bullet, "S", usable);
  set_bulletin_data(dialog, record->interval_bullet, "S", usable);
  // Step 5: only the toolkit's default button
  make_dialog(dialog);
}

int method_window::display_call(ADDR dialog, int item, const char *state) {
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr) return 0;
  const Boolean on = state != nullptr && strcmp(state, "DN") == 0 ? True : False;
  switch (item) {
    case 1:
      record->view_flow = on;
      break;
    case 2:
      record->view_mass = on;
      break;
    case 3:
      record->view_export = on;
      if (on) make_export(record);
      set_bulletin_data(dialog, record->name_bullet, "S", on ? "Y" : "N");
      set_bulletin_data(dialog, record->interval_bullet, "S", on ? "Y" : "N");
      break;
    default:
      return 0;
  }
  if (record->is_generated) drawit(nullptr);
  return 0;
}

int method_window::autoclear_call(ADDR dialog, int item) {
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr) return 0;
  if (item == 1) record->bAutoclear = True;
  if (item == 2) record->bAutoclear = False;
  return 0;
}

int method_window::display_export_cb(ADDR dialog, int item) {
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr || item < 1 || item > 8) return 0;
  if (record->is_displayed) drawit("B");
  record->export_interval = vog_export_intervals[item - 1];
  make_export(record);
  if (record->is_generated) drawit(nullptr);
  return 0;
}

// --- the graph -----------------------------------------------------------------------------

void method_window::drawit(const char *arg) {
  vog_drawit(&vog_data[index], arg);
}
