// The Edit menu's polygon tools: a closed polygon digitised on the map
// moves the cells inside it from some basins to another (Modify Basin
// Boundary) or marks the flow-direction cells inside it non-contributing
// or contributing again.  The edits are the engine's; this file runs the
// digitising, the Change From / To dialog and the refresh of the map.
#include <Xm/List.h>

#include <cstdio>
#include <cstring>

#include "common_external.h"
#include "quenda.h"

Widget listbox1 = nullptr, listbox2 = nullptr;

namespace {

// The dialog of the edit whose polygon the engine holds, null when none is
// open.  The engine keeps one polygon, and reads its choice from listbox1
// and listbox2: one edit dialog is open at a time, or a dialog left open
// would apply another's choice on another's polygon, or read lists gone.
ADDR edit_dialog = nullptr;

// The ending of an edit dialog: its edit forgotten here and its lists no
// longer the ones the engine reads.
void edit_dialog_ended() {
  edit_dialog = nullptr;
  listbox1 = listbox2 = nullptr;
}

// The kinds handed to the polygon's callback; its data must outlive the
// digitising.
const char EDIT_BOUNDARY[] = "E", DEFINE_NCA[] = "D", UNDEFINE_NCA[] = "U";
const char kNothingToUndefine[] = "No non-contributing cells were found inside the polygon";

void status_message(const char *text) {
  set_statbar_data(application, "MESSAGE", text);
}

// The ending of an edit of the flow layer alone: the viewer's working flow
// layer pointed at its file again and the rasters redrawn.
void flow_edited_ending() {
  chg_layer(application, glays[QUENDA_ROW_FLOWS].idx, nullptr, flow_header_path);
  redraw_viewer(application, 2);
  erase_polygon(application);
  set_cursor_ready(application);
  menu_changed();
}

// A refusal of the dialog: its result and its text (none when it does not
// apply).
struct refusal {
  int result;
  const char *text;
};

// The window manager's close: Cancel's work, the dialog hidden.
int edit_close_cb(ADDR dialog, ADDR, ADDR, ADDR) {
  edit_call2(dialog, nullptr, nullptr, nullptr);
  hide_window(dialog);
  return 0;
}

}  // namespace

namespace {

// A new edit takes the dialog of the one before down, its edit dropped as
// its Cancel drops it (the new polygon replaces the one drawn for it).
Boolean take_edit_dialog_down() {
  if (edit_dialog == nullptr) return False;
  ADDR dialog = edit_dialog;
  edit_dialog_ended();
  edit_cleanup();
  free_window(dialog);
  return True;
}

}  // namespace

// Layers closed or replaced under an open edit dialog take it down too: its
// lists name basins of the layers it was opened on.  So does every basin
// operation (a removal, a delineation, a batch): a basin its lists name may
// be gone or hold other pixels, and the engine's polygon was drawn over
// the basins as they were.
void close_edit_dialog() {
  if (take_edit_dialog_down()) erase_polygon(application);
}

void modify_basin_boundary(const char *kind) {
  take_edit_dialog_down();
  const char *data = EDIT_BOUNDARY;
  if (kind != nullptr && kind[0] == 'D') data = DEFINE_NCA;
  if (kind != nullptr && kind[0] == 'U') data = UNDEFINE_NCA;
  draw_polygon(application, "H", edit_basin_cb1, reinterpret_cast<ADDR>(const_cast<char *>(data)));
}

int edit_basin_cb1(ADDR window, ADDR kind, ADDR vertices, ADDR count) {
  layer_tool_taken();
  const char letter = kind != nullptr ? static_cast<const char *>(kind)[0] : 'E';
  auto *points = static_cast<double *>(vertices);
  const auto n = static_cast<int32_t>(reinterpret_cast<intptr_t>(count));
  if (letter == 'E') {
    edit_basin(window, 1, n, points);
    return 0;
  }
  const bool define = letter == 'D';
  set_cursor_wait(application);
  status_message("Editing flow direction GIS layer ...");
  // Whether this edit changed a code: the engine's flag says "edited since
  // the last save", so it is read for this edit alone and kept as it was.
  const unsigned char edited_before = flow_edited;
  flow_edited = 0;
  const int result = edit_flow_layer(define ? 1 : 2, n, points);
  const bool changed = flow_edited != 0;
  flow_edited = static_cast<unsigned char>(flow_edited | edited_before);
  if (!define) set_cursor_ready(application);
  if (result == 1 && !define && !changed) {
    // An Undefine over no non-contributing cell (a polygon wholly inside
    // contributing ground) changes nothing: the status line says so.
    erase_polygon(application);
    status_message(kNothingToUndefine);
    return 0;
  }
  switch (result) {
    case 0:
      erase_polygon(application);
      if (define) set_cursor_ready(application);
      break;
    case 2:
      if (define) set_cursor_ready(application);
      edit_basin(window, define ? 2 : 3, n, points);
      break;
    default:
      if (!define) set_cursor_wait(application);
      flow_edited_ending();
      break;
  }
  return 0;
}

int edit_basin(ADDR, int option, int32_t count, double *vertices) {
  static const char FUNCTION[] = "edit_basin";
  // Step 1: refusals
  const refusal refusals[] = {
      {-1, ok_to_close_required ? nullptr : "Programmer did not ensure required GIS layers opened"},
      {-2, fatal_error ? "Programmer did not ensure fatal error trapped" : nullptr},
      {-4,
       ok_to_close_flow ? nullptr : "Programmer did not ensure flow direction GIS layer opened"},
      {-3, option == 1 && !ok_to_close_basin ? "Programmer did not ensure basin GIS layer opened"
                                             : nullptr}};
  for (const refusal &r : refusals) {
    if (r.text == nullptr) continue;
    xerror(application, FUNCTION, r.text);
    erase_polygon(application);
    return r.result;
  }
  // Step 2: the dialog
  ADDR dialog = init_dialog(application, "W", option == 1 ? "Modify Basin Boundary" : "Edit NCA");
  set_cursor_wait(application);
  status_message(option == 1 ? "Editing Basins . . ." : "Editing Non-Contributing Area . . .");
  // Step 3: the lists
  add_label(dialog, "M", "Change From");
  int from = add_listbox(dialog, "M", nullptr, nullptr);
  add_label(dialog, "M", "To");
  int to = add_listbox(dialog, "S", nullptr, nullptr);
  Widget *from_widget = get_bullet_widget_ptr(dialog, from);
  Widget *to_widget = get_bullet_widget_ptr(dialog, to);
  listbox1 = from_widget != nullptr ? *from_widget : nullptr;
  listbox2 = to_widget != nullptr ? *to_widget : nullptr;
  // Step 4: the buttons
  set_dialog_data(dialog, "1", "OK");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_data(dialog, "2", "Cancel");
  // Cancel ends the edit with its dialog; the window manager's close
  // drops the edit and keeps the dialog for the next one.
  set_dialog_data(dialog, "KILL", "2");
  set_window_call(dialog, "CLOSE", edit_close_cb, nullptr);
  set_dialog_call(dialog, "1", edit_call1, reinterpret_cast<ADDR>(static_cast<intptr_t>(option)));
  set_dialog_call(dialog, "2", edit_call2, nullptr);
  // Step 5: the lists filled by the engine (empty, also in a dialog shown
  // before)
  if (listbox1 != nullptr) XmListDeleteAllItems(listbox1);
  if (listbox2 != nullptr) XmListDeleteAllItems(listbox2);
  if (listbox1 == nullptr || listbox2 == nullptr ||
      !fill_editlist(static_cast<char>(option), listbox1, listbox2, count, vertices)) {
    free_window(dialog);
    edit_dialog_ended();
    erase_polygon(application);
    set_cursor_ready(application);
    return -1;
  }
  edit_dialog = dialog;
  make_dialog(dialog);
  set_cursor_ready(application);
  return 0;
}

int edit_call1(ADDR dialog, ADDR, ADDR, ADDR) {
  // A dialog whose edit was dropped has no polygon in the engine and its
  // lists are not the ones read: it only goes.
  if (dialog != edit_dialog) {
    free_window(dialog);
    return 0;
  }
  set_cursor_wait(application);
  status_message("Editing Basins . . .");
  if (process_edit_basin(listbox1, listbox2)) {
    free_window(dialog);
    edit_dialog_ended();
    erase_polygon(application);
    menu_changed();
    refresh_basins_layer(True);
  }
  set_cursor_ready(application);
  return 0;
}

int edit_call2(ADDR dialog, ADDR, ADDR, ADDR) {
  // Another edit's dialog is not this one's to drop.
  if (dialog != edit_dialog) return 0;
  erase_polygon(application);
  edit_cleanup();
  edit_dialog_ended();
  set_cursor_ready(application);
  return 0;
}
