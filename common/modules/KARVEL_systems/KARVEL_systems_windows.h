// The construction that the status windows and What's Busy share: a
// bulletin board dialog with a label (or two), a scrolled list, a
// separator and two buttons.
#ifndef ORVEN_KARVEL_SYSTEMS_WINDOWS_H
#define ORVEN_KARVEL_SYSTEMS_WINDOWS_H

#include <vector>
#include <string>

#include "common_external.h"

struct status_window_layout {
  Widget parent;
  const char *board_name;
  const char *caption;
  Dimension width, height;
  const char *label_name, *label_text;    // at 20, 20
  const char *label2_name, *label2_text;  // at 20, 45; none when null
  const char *list_name;
  Position list_y;  // x 22
  Dimension list_width;
  int visible_items;
  const char *separator_name;
  Position separator_y;  // x 20; the buttons 20 below it
  Dimension separator_width;
  const char *first_button;  // at x 20
  XtCallbackProc first_callback;
  Position dismiss_x;
  XtCallbackProc dismiss, destroy, focus;
};
// Builds the window (not managed); *label is the first label, *list the list.
Widget status_window_board(const status_window_layout &layout, Widget *label, Widget *list);
// Manages the window, waits until it is mapped and registers its cursor.
void status_window_show(Widget board);

class pg_params;
// A one-column select: *found whether a row came, *value its text cut to
// 31 characters ("" for none or NULL, *null then set); value and null may
// be null.  False when the statement failed (nothing reported).
bool status_select(const char *sql, const pg_params *params, bool *found, std::string *value,
                   bool *null);
// When the statistics update of database `name` started (the earliest of
// its busy markers); *null when it has none.  False when the select failed.
bool busy_database_start(const std::string &name, std::string *start, bool *null);

#endif
