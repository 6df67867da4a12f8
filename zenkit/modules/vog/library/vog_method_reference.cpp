// The reference window: a graph window beside the method windows that shows
// a saved unit hydrograph of any method for comparison.  The main window's
// "View Hydrograph" dialog names the hydrograph and opens it here; it can be
// queried, its details read and its curves chosen with the method windows'
// own dialogs on record 0, but it has no New, Open, Save or Edit commands
// and takes no part in the method bookkeeping.  The velocity and K-factor
// dialogs, the Details clear and the configuration of the method windows
// are not made for it: no menu item or caller reaches them.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vog_window_tools.h"

void method_window::ref_init(ADDR addr, int method) {
  static const char FUNCTION[] = "ref_init";
  if (addr == nullptr) {
    xerror(addr, FUNCTION, "Null address");
    return;
  }
  if (method < 0 || method > 4) {
    xerror(addr, FUNCTION, "Bad method");
    return;
  }
  vog_window_release(method);
  pdata = &vog_data[method];
  tVOG &record = *pdata;
  record.bAutoclear = True;
  record.bInitialized = True;
  record.signature = method + 85;
  record.app = record.parent = addr;
  record.dialog = nullptr;
  record.prefix = prefix;
  record.gui_method = method;
  record.chan_optn = 'R';
  record.view_flow = True;
  record.view_mass = False;
  record.is_displayed = record.is_generated = False;
}

ADDR method_window::ref_main(ADDR addr) {
  if (addr == nullptr) return nullptr;
  tVOG &record = vog_data[index];
  pdata = &record;
  // A window still open under the title is the toolkit's to reuse: the
  // builders below then add nothing and it is shown again.
  ADDR window = init_graphs(addr, "W", "(REFERENCE)");
  if (window == nullptr) return nullptr;
  set_window_data(window, "WDTH", str_double(vog_dialog_wdth));
  set_window_data(window, "HGHT", str_double(vog_dialog_hght));
  set_window_data(window, "RESIZE", "No");
  set_window_data(window, "USERDATA", reinterpret_cast<const char *>(&record));
  if (add_menubar(window, calls().menu_call, ref_menu_list) == 0 || add_statbar(window) < 0 ||
      make_graphs(window) != 0) {
    free_window(window);
    return nullptr;
  }
  record.ref_dialog_id = record.dialog = window;
  static char start_data[] = "1", close_data[] = "2", focus_data[] = "4";
  set_window_call(window, "START", calls().main_call, start_data);
  set_window_call(window, "CLOSE", calls().main_call, close_data);
  set_window_call(window, "FOCUS", calls().main_call, focus_data);
  return window;
}

int method_window::ref_main_call(ADDR window, const char *data) {
  if (data != nullptr && data[0] == '2') ref_exit(window);
  return 0;
}

void method_window::ref_exit(ADDR window) {
  tVOG *record = record_of(window);
  if (record == nullptr) return;
  free_window(window);
  // The dialogs and the menubar's widgets went with the window; the record
  // keeps the hydrograph and the display choices for the next view.
  record->dialog = record->ref_dialog_id = nullptr;
  record->qhydro_dialog_id = record->details_dialog_id = nullptr;
  record->is_displayed = False;
  for (tXBUTTON &row : ref_menu_list) row.button = row.menu = nullptr;
}

int method_window::ref_menu_call(ADDR window, int item) {
  tVOG *record = record_of(window);
  if (record == nullptr) return 0;
  switch (item) {
    case VOG_RMENU_EXIT:
      return ref_main_call(window, "2");
    case VOG_RMENU_QUERY_HYDRO:
      qhydro_dialog(window);
      return 0;
    case VOG_RMENU_DETAIL:
      details(window);
      return 0;
    case VOG_RMENU_OPTIONS:
      display(window);
      return 0;
    default:
      return 0;
  }
}

int method_window::ref_open_the_hydro(ADDR) {
  tVOG *record = pdata = &vog_data[index];
  if (record->opened_hydro == nullptr || record->dialog == nullptr) return 0;
  ADDR window = record->dialog;
  // Step 1: the wait cursor, the curves erased
  set_cursor_wait(window);
  if (record->is_displayed) drawit("B");
  // Step 2: the hydrograph's row
  const vog_table_record_tg *row = vog_get_record(window, record->opened_hydro);
  if (row == nullptr) {
    set_cursor_ready(window);
    return 0;
  }
  record->table_record = *row;
  record->duration = row->duration;
  // Step 3: its file
  if (vog_readit(window, record, record->table_record.file_name) != 0) {
    set_cursor_ready(window);
    return 0;
  }
  // Step 4: the export curve
  record->export_interval = vog_export_interval(record->duration);
  make_export(record);
  // Step 5: the title names method, layer, basin and hydrograph
  static const char *const methods[4] = {"SCS", "CTA", "DTA", "FDM"};
  const char *method =
      record->vog_method >= 0 && record->vog_method < 4 ? methods[record->vog_method] : "";
  // Formatted apart and copied: the names are fields of the same record as
  // the title, which snprintf may not read and write at once.
  char title[sizeof record->buff];
  snprintf(title, sizeof title, "Reference %s hydrograph - %s: %s: %s", method,
           record->table_record.layer_name, record->table_record.basin_name, record->opened_hydro);
  memcpy(record->buff, title, sizeof title);
  show_title(record->hIsEdited);
  vog_edited_mark(this, record->hIsEdited);
  // Step 6: drawn, the details filled, the window ready
  drawit(nullptr);
  record->is_generated = True;
  details_data(window, 1);
  set_cursor_ready(window);
  return 0;
}
