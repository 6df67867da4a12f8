// The two ready-made groups of a parameters page: a layer's fate (archive,
// permanent or temporary with a day count) and the processing region with
// its region dialogs.
#include "common_external.h"

#include <Xm/DialogS.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <cstdio>

#include "shared_dialog.h"

namespace {

void show_days(Widget day_text_box, long days) {
  if (day_text_box == nullptr) return;
  // Large enough for the longest 64-bit number, 20 characters with its sign, plus " days" and the
  // null.
  char text[32];
  snprintf(text, sizeof text, "%ld days", days);
  XmTextFieldSetString(day_text_box, text);
}

void day_widgets(Widget day_label, Widget day_text_box, Widget day_scroll_bar, Boolean active) {
  if (day_label != nullptr) XtSetSensitive(day_label, active);
  if (day_text_box != nullptr) XtSetSensitive(day_text_box, active);
  if (day_scroll_bar != nullptr) XtSetSensitive(day_scroll_bar, active);
}

// Returns the button directly, where set_radio_box_button hands it back through a pointer. The
// null start value is always replaced.
Widget group_toggle(Widget box, const char *caption, bool set, XtCallbackProc callback,
                    XtPointer client_data) {
  Widget toggle = nullptr;
  set_radio_box_button(box, &toggle, caption, set ? 1 : 0, callback, client_data);
  return toggle;
}

// --- region dialogs of a page ------------------------------------------------------

bool owned(Widget bulletin_board, Widget parent, Widget page) {
  // True only for a dialog that exists and was opened from this page, so that one page can't close
  // the dialogs of another.
  return bulletin_board != nullptr && parent == page;
}

// Destroys a region dialog (its shell with it) and forgets it; the dialog's
// own destroy callback runs as well.
void close_dialog(Widget *bulletin_board) {
  // A copy is needed, because the caller's pointer is cleared before the widget is destroyed.
  Widget board = *bulletin_board;
  // Called while the board still exists, since it is handed the widget itself.
  manage_cursors(255, board);
  *bulletin_board = nullptr;
  // Inside a callback, Xt puts off the final destruction until the callback returns. The pointer
  // is already null by then, so later steps see the dialog as closed.
  Widget shell = XtParent(board);
  // Destroying the shell takes the board with it. A board whose parent isn't a dialog shell is
  // destroyed alone, or the parent would be lost as well.
  XtDestroyWidget(shell != nullptr && XmIsDialogShell(shell) ? shell : board);
}

// The cursor is reset when the new choice draws nothing. set_graphic_window passes false here
// because another drawing starts at once.
void close_cursor_position(Widget page, bool reset_cursor) {
  if (!owned(cursor_pos.bulletin_board, cursor_pos.parent, page)) return;
  if (reset_cursor) manage_cursors(3, nullptr);
  close_dialog(&cursor_pos.bulletin_board);
}

void close_graphic_window(Widget page, bool reset_cursor) {
  if (!owned(graphic_windo.bulletin_board, graphic_windo.parent, page)) return;
  if (reset_cursor) manage_cursors(3, nullptr);
  close_dialog(&graphic_windo.bulletin_board);
  // Cleared only when this page's window was really closed; the early return leaves another page's
  // flag alone.
  graphic_windo.window_open = 0;
}

void close_database_polygon(Widget page) {
  if (owned(db_poly.bulletin_board, db_poly.parent, page)) close_dialog(&db_poly.bulletin_board);
}

void close_widget_window(Widget page) {
  if (owned(widget_windo.bulletin_board, widget_windo.parent, page))
    close_dialog(&widget_windo.bulletin_board);
}

// Writes all five flags, so the earlier choice is cleared in the same step and exactly one stays
// set for a REGION constant.
void choose(struct region_choice *choice, int chosen) {
  choice->database_poly = chosen == REGION_DATABASE_POLYGON;
  choice->file_limits = chosen == REGION_FILE_LIMITS;
  choice->graphic_wind = chosen == REGION_GRAPHIC_WINDOW;
  choice->user_polygon = chosen == REGION_USER_POLYGON;
  choice->widget_wind = chosen == REGION_WIDGET_WINDOW;
}

// The inverse of choose. With no flag set it answers file limits, the same default that
// set_processing_region shows on a new page.
int current_choice(const struct region_choice *choice) {
  if (choice->database_poly) return REGION_DATABASE_POLYGON;
  if (choice->graphic_wind) return REGION_GRAPHIC_WINDOW;
  if (choice->user_polygon) return REGION_USER_POLYGON;
  if (choice->widget_wind) return REGION_WIDGET_WINDOW;
  return REGION_FILE_LIMITS;
}

// The three choices that draw nothing end a drawing in progress.
void stop_drawing() {
  // Covers 254 and 255, which set_user_polygon and set_graphic_window store here. Values under 128
  // are kept.
  if (displa.region >= 128) displa.region = 0;
}

// A picking dialog of another page refuses the choice: 440, and the toggles
// show the old choice again without telling anyone.
bool refused(Widget page, const struct region_choice *choice, Widget toggles[REGION_CHOICES],
             int asked) {
  // Only the cursor position and graphic window dialogs count; polygon and widget dialogs of other
  // pages don't block a choice.
  const bool other = (cursor_pos.bulletin_board != nullptr && cursor_pos.parent != page) ||
                     (graphic_windo.bulletin_board != nullptr && graphic_windo.parent != page);
  if (!other) return false;
  report_failure(440, "", nullptr, 0);
  const int kept = current_choice(choice);
  if (toggles != nullptr) {
    // The last argument, False, suppresses the value-changed callback. Otherwise restoring the old
    // toggle would start its choice again.
    if (toggles[kept] != nullptr) XmToggleButtonSetState(toggles[kept], True, False);
    // If the refused choice is also the current one, its toggle has just been set and must stay
    // on.
    if (kept != asked && toggles[asked] != nullptr)
      XmToggleButtonSetState(toggles[asked], False, False);
  }
  return true;
}

}  // namespace

void set_layer_status(Widget bulletin_board, Widget *label, Widget *radio_box, Widget *day_label,
                      Widget *day_text_box, Widget *day_scroll_bar, Position x, Position y,
                      long default_days, XtCallbackProc archive_callback,
                      XtCallbackProc permanent_callback, XtCallbackProc temporary_callback,
                      XtCallbackProc scroll_callback, XtPointer client_data) {
  Widget made_label = shared_dialog_label(
      bulletin_board, "set parameters layer status radio box label", "Layer Status", x, y);
  Widget box = XmCreateRadioBox(
      bulletin_board, const_cast<char *>("set parameterslayer status radio box"), nullptr, 0);
  // The radio box was created without arguments, so it is placed here, before it is managed and
  // shown.
  XtVaSetValues(box, XmNx, x + 114, XmNy, y - 5, NULL);
  XtManageChild(box);
  // The three buttons are kept in the shared layer_stat record and not returned, so building the
  // group on another page replaces them.
  layer_stat.archive_button = group_toggle(box, "Archive", false, archive_callback, client_data);
  layer_stat.permanent_button =
      group_toggle(box, "Permanent", true, permanent_callback, client_data);
  layer_stat.temporary_button =
      group_toggle(box, "Temporary", false, temporary_callback, client_data);
  Widget days_label = shared_dialog_label(
      bulletin_board, "set parameters layer status text box label", "Delete After", x, y + 97);
  Widget days_text = XtVaCreateManagedWidget(
      "set parameters layer status text box", xmTextFieldWidgetClass, bulletin_board, XmNx, x + 115,
      XmNy, y + 94, XmNwidth, 101, XmNeditable, False, XmNcursorPositionVisible, False, NULL);
  show_days(days_text, default_days);
  // The slider size of 30 counts against the maximum: 395 - 30 = 365, so the bar runs from 1 to
  // 365 days. The default must lie in that range.
  Widget bar = XtVaCreateManagedWidget(
      "set parameters layer status scroll bar", xmScrollBarWidgetClass, bulletin_board, XmNx,
      x + 117, XmNy, y + 131, XmNwidth, 97, XmNorientation, XmHORIZONTAL, XmNprocessingDirection,
      XmMAX_ON_RIGHT, XmNminimum, 1, XmNmaximum, 395, XmNsliderSize, 30, XmNincrement, 1,
      XmNpageIncrement, 10, XmNvalue, static_cast<int>(default_days), NULL);
  // One callback serves both events, so the day text can follow the slider during a drag and
  // settle when it is released.
  if (scroll_callback != nullptr) {
    XtAddCallback(bar, XmNdragCallback, scroll_callback, client_data);
    XtAddCallback(bar, XmNvalueChangedCallback, scroll_callback, client_data);
  }
  // Permanent is the default: no days to set.
  day_widgets(days_label, days_text, bar, False);
  if (label != nullptr) *label = made_label;
  if (radio_box != nullptr) *radio_box = box;
  if (day_label != nullptr) *day_label = days_label;
  if (day_text_box != nullptr) *day_text_box = days_text;
  if (day_scroll_bar != nullptr) *day_scroll_bar = bar;
}

void set_archive(int32_t *temp_flag, uint32_t temp_days, Widget day_label, Widget day_text_box,
                 Widget day_scroll_bar) {
  *temp_flag = static_cast<int32_t>(temp_days);
  // Archive and temporary share one label and scroll bar, so each must restore its own wording.
  // The sign of the flag tells them apart: 30 days are stored as 30 for archive and -30 for
  // temporary.
  if (day_label != nullptr) shared_dialog_set_label(day_label, "Archive After");
  day_widgets(day_label, day_text_box, day_scroll_bar, True);
}

void set_permanent(int32_t *temp_flag, Widget day_label, Widget day_text_box,
                   Widget day_scroll_bar) {
  *temp_flag = 0;
  // Zero stands for permanent. The chosen day count isn't changed, so going back to archive or
  // temporary can use it again.
  day_widgets(day_label, day_text_box, day_scroll_bar, False);
}

void set_temporary(int32_t *temp_flag, uint32_t temp_days, Widget day_label, Widget day_text_box,
                   Widget day_scroll_bar) {
  *temp_flag = -static_cast<int32_t>(temp_days);
  if (day_label != nullptr) shared_dialog_set_label(day_label, "Delete After");
  day_widgets(day_label, day_text_box, day_scroll_bar, True);
}

void set_status(XtPointer call_data, int32_t *temp_flag, uint32_t *temp_days, Widget day_text_box) {
  // The call data must come from a scroll bar callback, as the cast has no way to check it. The
  // new count keeps the sign of the flag: with -30 stored, moving to 45 gives -45, still
  // temporary.
  const int value = static_cast<XmScrollBarCallbackStruct *>(call_data)->value;
  *temp_days = static_cast<uint32_t>(value);
  *temp_flag = *temp_flag < 0 ? -value : value;
  show_days(day_text_box, value);
}

void set_processing_region(Widget bulletin_board, Widget *label, Widget *radio_box,
                           Widget toggles[REGION_CHOICES], Position x, Position y,
                           const XtCallbackProc callbacks[REGION_CHOICES], XtPointer client_data) {
  // The order must match the REGION constants, because the same index selects the caption, the
  // callback and the toggle slot, and marks the default.
  static const char *const CAPTIONS[REGION_CHOICES] = {
      "Database Polygon", "File Limits", "Graphic Window", "User Polygon", "Widget Window"};
  Widget made_label =
      shared_dialog_label(bulletin_board, "set parameters region label", "Processing Region", x, y);
  Widget box = XmCreateRadioBox(bulletin_board,
                                const_cast<char *>("set parameters region radio box"), nullptr, 0);
  XtVaSetValues(box, XmNx, x + 164, XmNy, y - 5, NULL);
  XtManageChild(box);
  for (int i = 0; i < REGION_CHOICES; ++i) {
    Widget toggle = group_toggle(box, CAPTIONS[i], i == REGION_FILE_LIMITS,
                                 callbacks != nullptr ? callbacks[i] : nullptr, client_data);
    // refused later looks up toggles by REGION constant in this array, so the caller has to keep
    // it as long as the page exists.
    if (toggles != nullptr) toggles[i] = toggle;
  }
  if (label != nullptr) *label = made_label;
  if (radio_box != nullptr) *radio_box = box;
}

// Closes this page's other region dialogs before opening its own. A polygon dialog that is already
// open is kept as it is, whichever page it belongs to.
void set_database_polygon(Widget page, struct region_choice *choice) {
  close_cursor_position(page, true);
  close_graphic_window(page, true);
  close_widget_window(page);
  if (db_poly.bulletin_board == nullptr) {
    // The parent is set before the call, which takes no arguments.
    db_poly.parent = page;
    database_polygon();
  }
  choose(choice, REGION_DATABASE_POLYGON);
  stop_drawing();
}

// File limits need no dialog of their own, so all four kinds are closed if they belong to this
// page.
void set_file_limits(Widget page, struct region_choice *choice) {
  close_cursor_position(page, true);
  close_graphic_window(page, true);
  close_database_polygon(page);
  close_widget_window(page);
  choose(choice, REGION_FILE_LIMITS);
  stop_drawing();
}

void set_widget_window(Widget page, struct region_choice *choice, Widget input_list) {
  close_cursor_position(page, true);
  close_database_polygon(page);
  close_graphic_window(page, true);
  if (widget_windo.bulletin_board == nullptr) {
    widget_windo.parent = page;
    widget_window();
  } else if (input_list != nullptr) {
    // A window that is already open is kept and brought up to date from the list; without a list
    // it stays unchanged.
    update_widget_window(0, input_list);
  }
  choose(choice, REGION_WIDGET_WINDOW);
  stop_drawing();
}

void set_graphic_window(Widget page, struct region_choice *choice, Widget toggles[REGION_CHOICES]) {
  // Must come first: a refusal has to leave the dialogs, the drawing state and the recorded choice
  // as they were.
  if (refused(page, choice, toggles, REGION_GRAPHIC_WINDOW)) return;
  close_cursor_position(page, false);
  close_database_polygon(page);
  close_widget_window(page);
  // Marks a drawing in progress; stop_drawing later recognises it by the value being at least 128.
  displa.region = 255;
  graphic_windo.window_open = 1;
  // An open window is started again in place, with first set to 1; otherwise the page becomes its
  // parent and the window is built.
  if (graphic_windo.bulletin_board != nullptr) {
    graphic_windo.first = 1;
    graphic_window_aa();
  } else {
    graphic_windo.parent = page;
    graphic_window();
  }
  choose(choice, REGION_GRAPHIC_WINDOW);
}

void set_user_polygon(Widget page, struct region_choice *choice, Widget toggles[REGION_CHOICES]) {
  if (refused(page, choice, toggles, REGION_USER_POLYGON)) return;
  close_database_polygon(page);
  // No cursor reset here, since picking the polygon's points follows directly.
  close_graphic_window(page, false);
  close_widget_window(page);
  displa.region = 254;
  if (cursor_pos.bulletin_board != nullptr) {
    cursor_pos.polygon_open = 1;
    // A negated count erases the old polygon once.
    cursor_pos.vertices = -cursor_pos.vertices;
    cursor_position_aa();
    // Five old vertices are passed as -5 during the call above. The count is then zeroed so that
    // the new polygon starts empty and the old one isn't erased a second time.
    cursor_pos.vertices = 0;
  } else {
    // All of the starting state is set before the call, which receives no arguments.
    cursor_pos.parent = page;
    cursor_pos.mode = 0;
    cursor_pos.polygon_open = 1;
    cursor_pos.vertices = 0;
    cursor_position();
  }
  choose(choice, REGION_USER_POLYGON);
}
