// Saving the basin and flow-direction layers in place and under new names.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>

#include "common_external.h"
#include "quenda.h"

// Caption, size and key of the Save-As rows; row 0 is not shown.
tXTRIBOX flow_save_list[] = {
    {0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
    {1, 25, "New Flow Direction File Header File Name ", "-", {0}, nullptr, 0, 0, 0},
    {2, 25, "New Flow Direction GIS Layer Name ", "-4>", {0}, nullptr, 0, 0, 0}};
tXTRIBOX Basin_save_list[] = {
    {0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
    {1, 25, "New Basin File Header File Name ", "-", {0}, nullptr, 0, 0, 0},
    {2, 25, "New Basin GIS Layer Name ", "-4>", {0}, nullptr, 0, 0, 0},
    {3, 25, "New Basin GIS Table Name ", "-4>", {0}, nullptr, 0, 0, 0}};

namespace {

const char *const MUST_SAVE_FLOW[] = {"Must save flow direction layer", nullptr};
// A basin layer is saved under a new name on flow directions saved
// whole: the engine refuses one over unsaved flow-code edits in a
// programmer's words, so the user is told first what to save.
const char *const SAVE_FLOW_FIRST[] = {
    "The flow directions hold edits that are not saved.",
    "Save them first with File - SaveAs - SaveAs Flow Direction GIS Layer...,",
    "then save the basin layer.", nullptr};
// Save with no basin layer open (a flow layer alone) comes to the basin
// layer's dialog, which has nothing to save: the engine's refusal would
// speak of a programmer, so the user is told what Save can and cannot do.
const char *const NO_BASIN_LAYER[] = {
    "No basin layer is open: there is no basin layer to save.",
    "Edits of the flow directions alone are saved under a new name",
    "with File - SaveAs - SaveAs Flow Direction GIS Layer...", nullptr};
// A Save-As dialog stays open across File - Close, which may leave it
// without its layer.
const char *const NO_FLOW_LAYER[] = {
    "No flow direction layer is open: there is no flow direction layer to save.", nullptr};

void status_message(const char *text) {
  set_statbar_data(application, "MESSAGE", text);
}

// A header path's file name without its directory and extension.
std::string base_name(const char *path) {
  std::string name = path;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  return name;
}

// A box's text without leading and trailing blanks, cut to `size` - 1.
void box_text(ADDR dialog, int item, char *target, size_t size) {
  const char *text = get_textdata(dialog, item);
  std::string value = text != nullptr ? text : "";
  size_t first = value.find_first_not_of(" \t");
  size_t last = value.find_last_not_of(" \t");
  value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
  snprintf(target, size, "%s", value.c_str());
}

// A modal "Alert Message" with the lines and one "OK" button.
void alert(const char *const *lines) {
  ADDR dialog = init_dialog(application, "M", "Alert Message");
  for (int i = 0; lines[i] != nullptr; ++i) add_label(dialog, "M", lines[i]);
  set_dialog_data(dialog, "1", "OK");
  set_dialog_data(dialog, "KILL", "1");
  make_dialog(dialog);
}

// The list of the save's notes and the widths it keeps: its first width,
// which it never goes below, and the gap to the window's right edge.
struct notes_width {
  Widget work;
  Widget scrolled;
  Dimension least;
  int gap;
};

// The footer's separator spans the window and its buttons stand where the
// dialog first put them for that width: one centred, several spread from
// 20 pixels in.
void lay_out_footer(Widget work, int width) {
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(work, XmNchildren, &children, XmNnumChildren, &count, NULL);
  std::vector<Widget> buttons;
  for (Cardinal i = 0; i < count; ++i) {
    if (XmIsSeparator(children[i])) {
      XtVaSetValues(children[i], XmNwidth, static_cast<Dimension>(width), NULL);
    } else if (XmIsPushButton(children[i]) && XtIsManaged(children[i])) {
      buttons.push_back(children[i]);
    }
  }
  auto x_of = [](Widget w) {
    Position x = 0;
    XtVaGetValues(w, XmNx, &x, NULL);
    return x;
  };
  std::sort(buttons.begin(), buttons.end(), [&](Widget a, Widget b) { return x_of(a) < x_of(b); });
  const int k = static_cast<int>(buttons.size());
  // The form places its children by their attachments: a new x alone
  // would be kept for the next layout and not taken.
  auto place = [](Widget button, int x) {
    XtVaSetValues(button, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, std::max(0, x), NULL);
  };
  if (k == 1) {
    place(buttons[0], width / 2 - 36);
  } else if (k > 1) {
    const int step = (width - 80 * k - 40) / (k - 1) + 80;
    for (int i = 0; i < k; ++i) place(buttons[static_cast<size_t>(i)], 20 + i * step);
  }
}

// The window's new width reaches the list and the footer: the list grows
// with the window a user widens (and shrinks back to its first width), the
// separator and the buttons follow.
void follow_window_width(Widget, XtPointer data, XEvent *event, Boolean *) {
  if (event->type != ConfigureNotify) return;
  const notes_width *notes = static_cast<const notes_width *>(data);
  Position x = 0;
  XtVaGetValues(notes->scrolled, XmNx, &x, NULL);
  const int width = event->xconfigure.width - x - notes->gap;
  const Dimension list_width = width > notes->least ? static_cast<Dimension>(width) : notes->least;
  const Dimension work_width = static_cast<Dimension>(event->xconfigure.width);
  Dimension work_now = 0, list_now = 0;
  XtVaGetValues(notes->work, XmNwidth, &work_now, NULL);
  XtVaGetValues(notes->scrolled, XmNwidth, &list_now, NULL);
  if (work_now != work_width) XtVaSetValues(notes->work, XmNwidth, work_width, NULL);
  if (list_now != list_width) XtVaSetValues(notes->scrolled, XmNwidth, list_width, NULL);
  lay_out_footer(notes->work, work_width);
}

void forget_notes_width(Widget, XtPointer data, XtPointer) {
  delete static_cast<notes_width *>(data);
}

// The width the list's scrolled window needs to show its longest note
// whole: the widest item, the list's own margins and what the scrolled
// window adds beside it (the scroll bar).
int notes_needed_width(Widget list, Widget scrolled) {
  XmStringTable items = nullptr;
  int count = 0;
  XmRenderTable table = nullptr;
  Dimension margin = 0, highlight = 0, shadow = 0, list_width = 0, scrolled_width = 0;
  XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, XmNrenderTable, &table,
                XmNlistMarginWidth, &margin, XmNhighlightThickness, &highlight, XmNshadowThickness,
                &shadow, XmNwidth, &list_width, NULL);
  XtVaGetValues(scrolled, XmNwidth, &scrolled_width, NULL);
  Dimension widest = 0;
  for (int i = 0; table != nullptr && i < count; ++i)
    widest = std::max(widest, XmStringWidth(table, items[i]));
  const int beside = std::max(0, static_cast<int>(scrolled_width) - static_cast<int>(list_width));
  return widest + 2 * (margin + highlight + shadow) + beside + 4;
}

// The notes' list grows (and shrinks back to its first width) with the
// dialog's window, which opens wide enough for the longest note.  The
// forms keep the sizes they are given: one that asked for the size of its
// items would fight the window manager's.
void notes_follow_window(Widget list) {
  Widget scrolled = XtParent(list);
  Widget work = XtParent(scrolled);
  Widget board = XtParent(work);
  if (board == nullptr) return;
  Position x = 0;
  Dimension width = 0, work_width = 0;
  XtVaGetValues(scrolled, XmNx, &x, XmNwidth, &width, NULL);
  XtVaGetValues(work, XmNwidth, &work_width, NULL);
  notes_width *notes = new (std::nothrow) notes_width{work, scrolled, width, 0};
  if (notes == nullptr) return;
  notes->gap = std::max(0, work_width - x - width);
  XtVaSetValues(board, XmNresizePolicy, XmRESIZE_NONE, NULL);
  XtVaSetValues(work, XmNresizePolicy, XmRESIZE_NONE, NULL);
  XtAddCallback(scrolled, XmNdestroyCallback, forget_notes_width, notes);
  XtAddEventHandler(board, StructureNotifyMask, False, follow_window_width, notes);
  // Opened as wide as the longest note needs, within the screen.
  const int needed = std::min(x + notes_needed_width(list, scrolled) + notes->gap,
                              WidthOfScreen(XtScreen(board)) - 40);
  Widget shell = board;
  while (shell != nullptr && !XtIsShell(shell)) shell = XtParent(shell);
  if (shell != nullptr && needed > work_width)
    XtVaSetValues(shell, XmNwidth, static_cast<Dimension>(needed), NULL);
}

void show_saved_title(Boolean read_only) {
  char title[3 * ORVEN_NAME_SIZE];
  snprintf(title, sizeof title, read_only ? "QUENDA:   %s (read only),  %s" : "QUENDA:   %s,  %s",
           open_flow_name, open_basin_name);
  set_window_data(application, "TITLE", title);
}

int save_flow_cb(ADDR dialog, ADDR, ADDR, ADDR) {
  if (ok_to_close_flow == 0) {
    alert(NO_FLOW_LAYER);
    return 0;
  }
  box_text(dialog, flow_save_list[1].n2, saveas_flow_file, sizeof saveas_flow_file);
  box_text(dialog, flow_save_list[2].n2, saveas_flow_name, sizeof saveas_flow_name);
  set_cursor_wait(application);
  status_message("Saving flow direction grid . . .");
  user_msg.status_label = lstatus;
  if (saveas_flow_layer()) {
    snprintf(open_flow_name, sizeof open_flow_name, "%s", saveas_flow_name);
    show_saved_title(False);
    menu_changed();
    did_saveas_flow = 1;
    hide_window(dialog);
  }
  set_cursor_ready(application);
  return 0;
}

int save_basin_cb(ADDR dialog, ADDR, ADDR, ADDR) {
  // The dialog stays open with what was typed: for a basin layer made
  // next, or for the Save after the flow layer's.
  if (ok_to_close_basin == 0) {
    alert(NO_BASIN_LAYER);
    return 0;
  }
  if (flow_changes_not_saved) {
    alert(SAVE_FLOW_FIRST);
    return 0;
  }
  box_text(dialog, Basin_save_list[1].n2, saveas_basin_file, sizeof saveas_basin_file);
  box_text(dialog, Basin_save_list[2].n2, saveas_basin_name, sizeof saveas_basin_name);
  box_text(dialog, Basin_save_list[3].n2, saveas_basin_table, sizeof saveas_basin_table);
  str_to_lower(saveas_basin_table);
  set_cursor_wait(application);
  status_message("Saving basin layer . . .");
  user_msg.status_label = lstatus;
  if (saveas_basin_layer()) {
    snprintf(open_basin_name, sizeof open_basin_name, "%s", saveas_basin_name);
    snprintf(open_basin_table, sizeof open_basin_table, "%s", saveas_basin_table);
    show_saved_title(write_flow == 0 ? True : False);
    menu_changed();
    hide_window(dialog);
  }
  set_cursor_ready(application);
  return 0;
}

// A box that takes the keyboard offers its whole text selected, the cursor
// at its end: what is typed replaces the name it was filled with (a new
// name, not one added to the old), and a click still places the cursor.
void select_whole_text(Widget field, XtPointer, XtPointer) {
  const XmTextPosition end = XmTextFieldGetLastPosition(field);
  XmTextFieldSetInsertionPosition(field, end);
  Time now = XtLastTimestampProcessed(XtDisplay(field));
  XmTextFieldSetSelection(field, 0, end, now != 0 ? now : CurrentTime);
}

// The Save-As dialog over the rows; the boxes filled with `values`. Save
// keeps the dialog open until the layer is saved, so that a refused name
// can be mended where it was typed.
void save_as_dialog(const char *title, tXTRIBOX *rows, int count, const char *const *values,
                    tXCB4 save_cb) {
  ADDR dialog = init_dialog(application, "W", title);
  for (int row = 1; row <= count; ++row) add_tribox(dialog, &rows[row]);
  Widget first = nullptr;
  for (int row = 1; row <= count; ++row) {
    fill_textbox(dialog, rows[row].n2, values[row - 1]);
    Widget *field = get_bullet_widget_ptr(dialog, rows[row].n2);
    if (field == nullptr || *field == nullptr || !XmIsTextField(*field)) continue;
    if (first == nullptr) first = *field;
    if (XtHasCallbacks(*field, XmNfocusCallback) != XtCallbackHasSome)
      XtAddCallback(*field, XmNfocusCallback, select_whole_text, nullptr);
  }
  add_space(dialog, "", 10);
  set_dialog_data(dialog, "1", "Save");
  set_dialog_data(dialog, "2", "Close");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_call(dialog, "1", save_cb, nullptr);
  make_dialog(dialog);
  // The keyboard starts in the first box (the header file's name).
  if (first != nullptr) XmProcessTraversal(first, XmTRAVERSE_CURRENT);
}

}  // namespace

void save(void) {
  // Step 1: a new layer has no name yet
  if (open_basin_name[0] == '\0') {
    save_basin_dialog();
    return;
  }
  // Step 2: edited flow directions must be saved first
  set_cursor_wait(application);
  if (flow_changes_not_saved && !did_saveas_flow) {
    alert(MUST_SAVE_FLOW);
    set_cursor_ready(application);
    return;
  }
  // Step 3: the flow direction grid saved
  if (flow_changes_not_saved) {
    status_message("Saving flow direction grid . . .");
    user_msg.status_label = lstatus;
    if (save_flow_layer(0) != 0) {
      set_cursor_ready(application);
      return;
    }
  }
  // Step 4: the save's notes in a list
  if (basin_changes_not_saved) {
    ADDR dialog = init_dialog(application, "M", "Alert Message");
    int list = add_listbox(dialog, "S", nullptr, nullptr);
    Widget *widget = list > 0 ? get_bullet_widget_ptr(dialog, list) : nullptr;
    status_message("Saving basin layer . . .   ");
    user_msg.status_label = lstatus;
    if (widget == nullptr || !save_basin_layer(*widget)) {
      set_cursor_ready(application);
      free_window(dialog);
      return;
    }
    set_dialog_data(dialog, "1", "OK");
    set_dialog_data(dialog, "KILL", "1");
    // The user may widen the window to read a long note whole.
    set_window_data(dialog, "RESIZE", "Y");
    make_dialog(dialog);
    notes_follow_window(*widget);
  }
  // Step 5: the window ready again
  set_cursor_ready(application);
}

void save_flow_dialog(void) {
  std::string file = base_name(orig_flow_path);
  const char *values[] = {file.c_str(), open_flow_name};
  save_as_dialog(" Save the Flow Layer ", flow_save_list, 2, values, save_flow_cb);
}

void save_basin_dialog(void) {
  std::string file = base_name(orig_basin_path);
  const char *values[] = {file.c_str(), open_basin_name, open_basin_table};
  save_as_dialog(" Save the Basin Layer ", Basin_save_list, 3, values, save_basin_cb);
}
