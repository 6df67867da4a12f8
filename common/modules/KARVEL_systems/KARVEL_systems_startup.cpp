// Start-Up and What's Busy: the busy markers that the installation's batch
// programs leave in archive_control, update_stats and watch_dog.  What's
// Busy lists them with the time since when each stands; Start-Up deletes
// them all, for a restart of the operational systems and the database host.
#include <Xm/BulletinB.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>

#include <cstdio>
#include <string>

#include "KARVEL_systems_dialogs.h"
#include "KARVEL_systems_windows.h"
#include "pg_access.h"
#include "shared_dialog.h"
#include "text_helpers.h"
#include "common_motif.h"

namespace {

// Null means that the window is not open. KARVEL_systems_13 sets it and the destroy callback
// KARVEL_systems_13_99 clears it, so the null checks elsewhere also tell whether the window
// exists.
Widget startup_board = nullptr;
// Both are set together by KARVEL_systems_14 and cleared together by KARVEL_systems_14_99. The
// list is a descendant of the board and goes with it, so neither pointer may be kept past the
// destroy callback.
Widget busy_board = nullptr, busy_list = nullptr;

// The date-time the archiving programs put in their markers, as text.
std::string marker_date_time() {
  char text[32] = "";
  // Start-Up and What's Busy both compare with this text as $1, so they must go on taking it from
  // here; a different format in one of them would make it miss the markers the other finds.
  dttoascii(19000101000000.0, text);
  return text;
}

// Whether archive_control has the column complete_datetime (the current
// layout); false after a report of table_column_names.
bool archive_layout(bool *current) {
  struct sqlda *columns = nullptr;
  int32_t count = 0;
  // The columns obtained here are needed by table_column_check, so GO_TERMINATE comes after the
  // check and gets the same two variables back.
  if (!table_column_names(GO_INITIALIZE, "archive_control", &columns, &count)) return false;
  int32_t index = 0;
  *current = table_column_check("complete_datetime", columns, &index);
  table_column_names(GO_TERMINATE, "archive_control", &columns, &count);
  return true;
}

// Builds the "schema table" text for pg_report. The SQL itself names the tables bare and finds
// them through the search path, which is why the switches of schema below matter.
std::string catalogue_table(const char *table) {
  return std::string(ORVEN_schema) + " " + table;
}
std::string status_table(const char *table) {
  return std::string(KARVEL_schema) + " " + table;
}

// One value of a one-row select with at most one text parameter: *null
// when no row or NULL; the value cut to 31 characters.
bool select_value(const char *sql, const char *parameter, std::string *value, bool *null) {
  pg_params params;
  if (parameter != nullptr) params.text(parameter);
  bool found = false;
  // The selects passed in use max, which yields one row even when nothing matches. A missing
  // marker therefore shows as *null being true, not as a missing row.
  return status_select(sql, parameter != nullptr ? &params : nullptr, &found, value, null);
}

void add_line(const std::string &line) {
  if (busy_list == nullptr) return;
  XmString item = XmStringCreate(const_cast<char *>(line.c_str()), const_cast<char *>("LIST"));
  // Position 0 appends at the end, so the lines stand in the order of the queries. The list keeps
  // its own copy of the item, which is why the string is freed right after.
  XmListAddItemUnselected(busy_list, item, 0);
  XmStringFree(item);
}

// The watch cursor for a callback; the normal cursors and, when the status
// schema was left switched by a failure, the catalogue schema again on
// every way out.
struct busy_scope {
  // Set this before switching to the status schema, and clear it only after the switch back has
  // succeeded. Any return in between then makes the destructor reset the schema.
  bool in_status_schema = false;
  busy_scope() { manage_cursors(2, nullptr); }
  ~busy_scope() {
    if (in_status_schema) set_search_path(2, nullptr);
    manage_cursors(3, nullptr);
  }
};

}  // namespace

// Forgets the pointers without destroying a widget. Called while a window is still open, it would
// let a second one be created beside it.
void KARVEL_systems_clear_startup(void) {
  startup_board = busy_board = busy_list = nullptr;
}

Widget KARVEL_systems_startup_window(void) {
  return startup_board;
}
Widget KARVEL_systems_whats_busy_window(void) {
  return busy_board;
}

// ---------------------------------------------------------------------------
// Start-Up
// ---------------------------------------------------------------------------
void KARVEL_systems_13(Widget, XtPointer, XtPointer) {
  // One window at a time: choosing the menu entry again while it is open does nothing.
  if (startup_board != nullptr) return;
  Widget board = shared_dialog_board(user_msg.top, "KARVEL Systems Start-Up bulletin board",
                                     "KARVEL Systems Start-Up", 578, 146, 20, 20);
  XtAddCallback(board, XmNdestroyCallback, KARVEL_systems_13_99, nullptr);
  XtAddCallback(board, XmNfocusCallback, KARVEL_systems_13_97, nullptr);
  XmString text = latin1_compound_string(
      "Start-Up ONLY if KARVEL Systems and PostgreSQL host rebooted\n"
      "!! DO NOT use .netrc files !!",
      "MED");
  XtVaCreateManagedWidget("KARVEL Systems Start-Up label", xmLabelWidgetClass, board, XmNx, 72,
                          XmNy, 20, XmNlabelString, text, NULL);
  // The label widget has taken its own copy of the string, so this one is ours to free.
  XmStringFree(text);
  XtVaCreateManagedWidget("KARVEL Systems Start-Up separator", xmSeparatorWidgetClass, board, XmNx,
                          20, XmNy, 81, XmNwidth, 535, XmNseparatorType, XmSHADOW_ETCHED_OUT, NULL);
  // Positions, names and callbacks belong together by index: entry 0 is Start-Up at x 20, entry 1
  // is Dismiss at x 458.
  const Position xs[2] = {20, 458};
  const char *const names[2] = {"Start-Up", "Dismiss"};
  XtCallbackProc callbacks[2] = {KARVEL_systems_13_01, KARVEL_systems_13_02};
  for (int i = 0; i < 2; ++i) {
    Widget button =
        XtVaCreateManagedWidget(names[i], xmPushButtonWidgetClass, board, XmNx, xs[i], XmNy, 101,
                                XmNwidth, 100, XmNrecomputeSize, False, NULL);
    XtAddCallback(button, XmNactivateCallback, callbacks[i], nullptr);
  }
  // Stored before the window is shown, because the focus callback KARVEL_systems_13_97 uses
  // startup_board and may run as soon as the window appears.
  startup_board = board;
  status_window_show(board);
  user_msg.parent = board;
}

// Deletes the markers table by table and stops at the first failure. The window then stays open,
// so the button can be pressed again; rows already gone simply match nothing the second time.
void KARVEL_systems_13_01(Widget, XtPointer, XtPointer) {
  static const char FUNCTION[] = "KARVEL_systems_13_01";
  // Step 1: The marker date-time; the watch cursor
  const std::string marker = marker_date_time();
  {
    // The inner block ends before the window is destroyed, so the cursors are normal again while
    // the board still exists.
    busy_scope scope;
    // Step 2: The layout of archive_control
    bool current = true;
    if (!archive_layout(&current)) return;
    // Step 3: The archiving markers
    pg_params params;
    params.text(marker.c_str());
    // The two layouts keep the marker date-time in different columns. The pattern ^busy.* covers
    // all three layer names that KARVEL_systems_14_00 looks for: busy, busy tiles and busy no
    // tiles. The condition on the date-time keeps other rows out.
    const char *sql = current ? "delete from archive_control where complete_datetime = $1  and "
                                "layer_name ~ '^busy.*' and code = 0"
                              : "delete from archive_control where archived_datetime = $1  and "
                                "layer_name ~ '^busy.*' and code = 0";
    if (!pg_exec(sql, &params, nullptr))
      return pg_report(515, catalogue_table("archive_control").c_str(), FUNCTION, current ? 1 : 2,
                       1);
    // Step 4: The markers of the status tables
    scope.in_status_schema = true;
    // The flag is already set here, so even a switch that fails leads to the reset in the
    // destructor of busy_scope.
    if (!set_search_path(1, user_msg.parent)) return;
    // The conditions name all the marker's columns, so that ordinary messages in watch_dog stay.
    // They must match the selects in KARVEL_systems_14_00. The ids 1 and 2 tell in a report which
    // of the two watch_dog statements failed.
    struct {
      const char *sql, *table;
      int32_t id;
    } const deletes[3] = {
        {"delete from update_stats where tabname = 'busy'", "update_stats", 0},
        {"delete from watch_dog where test_value = - 1 and new_flag = 'b' and message = 'busy' "
         "and tc_order = - 1",
         "watch_dog", 1},
        {"delete from watch_dog where test_value = - 2 and new_flag = 'B' and message = 'Busy' "
         "and tc_order = - 2",
         "watch_dog", 2}};
    for (const auto &statement : deletes)
      if (!pg_exec(statement.sql, nullptr, nullptr))
        return pg_report(515, status_table(statement.table).c_str(), FUNCTION, statement.id, 1);
    // The way back comes before the refreshes below, since each of those switches to the status
    // schema and back by itself.
    if (!set_search_path(0, user_msg.parent)) return;
    scope.in_status_schema = false;

    // Step 5: Every open status window shows the state without markers
    karvel_status_00();
    // Returns at once when its window is closed, as karvel_status_00 does, so neither call needs a
    // check here. The archive window is checked because its code is written before the call.
    update_stats_status_00();
    if (archive_ORVEN_stat.bulletin_board != nullptr) {
      archive_ORVEN_stat.code = -1;
      archive_ORVEN_status_00();
    }
    // The markers have just been deleted, so the list is emptied directly instead of being queried
    // again.
    if (busy_list != nullptr) XmListDeleteAllItems(busy_list);
  }
  // Step 6: The window has done its work
  if (startup_board != nullptr) XtDestroyWidget(XtParent(startup_board));
}

void KARVEL_systems_13_02(Widget, XtPointer, XtPointer) {
  // Destroying the parent takes the board with it; KARVEL_systems_13_99 then clears the pointer.
  // Xt puts off the destruction until the running callback has returned, so the button may ask for
  // it from its own callback.
  if (startup_board != nullptr) XtDestroyWidget(XtParent(startup_board));
}

// Taking the focus makes this board the parent of later reports, so they appear over the window
// the user is working in.
void KARVEL_systems_13_97(Widget, XtPointer, XtPointer) {
  if (startup_board != nullptr) user_msg.parent = startup_board;
  KARVEL_systems_13_98();
}

void KARVEL_systems_13_98(void) {
  module_focus_message("Start-Up to restart KARVEL Systems. Dismiss to do nothing ...");
}

void KARVEL_systems_13_99(Widget widget, XtPointer, XtPointer) {
  manage_cursors(255, widget);
  // A destroyed widget must not remain the parent for later dialogs. If another window has taken
  // over as parent meanwhile, it is left in place.
  if (user_msg.parent == widget) user_msg.parent = user_msg.top;
  startup_board = nullptr;
}

// ---------------------------------------------------------------------------
// What's Busy
// ---------------------------------------------------------------------------
void KARVEL_systems_14(Widget, XtPointer, XtPointer) {
  if (busy_board != nullptr) return;
  // Fields not set below stay zero. With label2_name null, status_window_board leaves out the
  // second label.
  status_window_layout layout = {};
  layout.parent = user_msg.top;
  layout.board_name = "What's Busy bulletin board";
  layout.caption = "KARVEL Systems What's Busy";
  layout.width = 352;
  layout.height = 361;
  layout.label_name = "What's Busy label";
  layout.label_text = "What's Busy";
  layout.list_name = "What's Busy list";
  layout.list_y = 60;
  layout.list_width = 309;
  layout.visible_items = 10;
  layout.separator_name = "What's Busy separator";
  layout.separator_y = 296;
  layout.separator_width = 312;
  layout.first_button = "Update";
  layout.first_callback = KARVEL_systems_14_01;
  layout.dismiss_x = 232;
  layout.dismiss = KARVEL_systems_14_02;
  layout.destroy = KARVEL_systems_14_99;
  layout.focus = KARVEL_systems_14_97;
  Widget label = nullptr;
  // The board and list must be stored before KARVEL_systems_14_00 runs, which returns at once on a
  // null board. The label is handed back too but is not needed again, as its text does not change.
  busy_board = status_window_board(layout, &label, &busy_list);
  status_window_show(busy_board);
  user_msg.parent = busy_board;
  KARVEL_systems_14_00();
}

void KARVEL_systems_14_00(void) {
  static const char FUNCTION[] = "KARVEL_systems_14_00";
  if (busy_board == nullptr) return;
  // Step 1: Marker, watch cursor, layout, an empty list
  const std::string marker = marker_date_time();
  busy_scope scope;
  bool current = true;
  if (!archive_layout(&current)) return;
  // Emptied only once the layout is known, so a failure up to here leaves the previous lines. A
  // later failure leaves the lines added so far.
  XmListDeleteAllItems(busy_list);

  // Step 2: The archiving markers
  struct {
    const char *name, *line;
    int32_t id;
  } const archiving[3] = {{"busy", "Archive ORVEN Layer: All (since %s)", 1},
                          {"busy tiles", "Archive ORVEN Layer: Tiles (since %s)", 3},
                          {"busy no tiles", "Archive ORVEN Layer: Non tiles (since %s)", 5}};
  // Each kind has two report ids, one per layout: for "busy tiles" a failure is reported with id 3
  // in the current layout and 4 in the older one.
  for (const auto &kind : archiving) {
    const std::string sql =
        std::string("select max ( archived_datetime ) from archive_control where ") +
        (current ? "complete_datetime" : "archived_datetime") + " = $1  and layer_name = '" +
        kind.name + "' and code = 0";
    std::string since;
    bool null = true;
    if (!select_value(sql.c_str(), marker.c_str(), &since, &null))
      return pg_report(506, catalogue_table("archive_control").c_str(), FUNCTION,
                       current ? kind.id : kind.id + 1, 1);
    // NULL from max means that no such marker stands, so this kind gets no line.
    if (null) continue;
    char line[128];
    // The time is at most 31 characters, so the longest line here comes to 70 and fits the 128
    // bytes.
    snprintf(line, sizeof line, kind.line, since.c_str());
    add_line(line);
  }

  // Step 3: The statistics updates
  scope.in_status_schema = true;
  if (!set_search_path(1, user_msg.parent)) return;
  const std::string stats = status_table("update_stats");
  // A cursor with hold outlives its transaction and must be closed explicitly. Left open, it would
  // make the declare under the same name fail at the next Update.
  if (!pg_exec("declare cid1 cursor with hold for select distinct dbname from update_stats where "
               "tabname = 'busy'",
               nullptr, nullptr))
    return pg_report(510, stats.c_str(), FUNCTION, 0, 1);
  pg_result_ptr names;
  bool failed = !pg_exec("fetch all from cid1", nullptr, &names);
  if (failed) pg_report(507, stats.c_str(), FUNCTION, 0, 1);
  // The names are all in the client by now, so busy_database_start can run its own select for each
  // of them. The failed flag leads every error in this part to the one close below.
  for (int i = 0; !failed && names && i < PQntuples(names.get()); ++i) {
    const std::string name = trimmed_text(PQgetvalue(names.get(), i, 0));
    std::string since;
    bool null = true;
    if (!busy_database_start(name, &since, &null)) {
      pg_report(506, stats.c_str(), FUNCTION, 0, 1);
      failed = true;
      break;
    }
    // The marker may have gone between the fetch and this select; min then gives NULL and the
    // database is left out.
    if (null) continue;
    add_line("Update Table Statistics: " + name + " (since " + since + ")");
  }
  if (failed) {
    // The failure has been reported already, so the result of this close is ignored.
    pg_exec("close cid1", nullptr, nullptr);
    return;
  }
  if (!pg_exec("close cid1", nullptr, nullptr))
    return pg_report(511, stats.c_str(), FUNCTION, 0, 1);

  // Step 4: The Briefing and Monitoring programs
  const std::string watch = status_table("watch_dog");
  struct {
    const char *sql, *line;
    int32_t id;
  } const programs[2] = {
      {"select max ( seen ) from watch_dog where test_value = - 1 and new_flag = 'b' and message "
       "= 'busy' and tc_order = - 1",
       "KARVEL Operational Status: Briefing (since %s truncated hour)", 1},
      {"select max ( seen ) from watch_dog where test_value = - 2 and new_flag = 'B' and message "
       "= 'Busy' and tc_order = - 2",
       "KARVEL Operational Status: Monitoring (since %s truncated hour)", 2}};
  // The row conditions tell the two programs apart: -1 with 'b' and 'busy' is Briefing, -2 with
  // 'B' and 'Busy' is Monitoring. Both lines can appear together.
  for (const auto &program : programs) {
    std::string since;
    bool null = true;
    if (!select_value(program.sql, nullptr, &since, &null))
      return pg_report(506, watch.c_str(), FUNCTION, program.id, 1);
    if (null) continue;
    char line[128];
    snprintf(line, sizeof line, program.line, since.c_str());
    add_line(line);
  }

  // Step 5: The catalogue schema again
  if (set_search_path(0, user_msg.parent)) scope.in_status_schema = false;
}

void KARVEL_systems_14_01(Widget, XtPointer, XtPointer) {
  KARVEL_systems_14_00();
}

void KARVEL_systems_14_02(Widget, XtPointer, XtPointer) {
  // Only asks for the destruction; the pointers are cleared in KARVEL_systems_14_99.
  if (busy_board != nullptr) XtDestroyWidget(XtParent(busy_board));
}

void KARVEL_systems_14_97(Widget, XtPointer, XtPointer) {
  if (busy_board != nullptr) user_msg.parent = busy_board;
  KARVEL_systems_14_98();
}

void KARVEL_systems_14_98(void) {
  module_focus_message("Update to update what's busy. Dismiss to exit ...");
}

void KARVEL_systems_14_99(Widget widget, XtPointer, XtPointer) {
  manage_cursors(255, widget);
  // The same care as for Start-Up: the parent for later dialogs falls back to the top widget if it
  // was this board.
  if (user_msg.parent == widget) user_msg.parent = user_msg.top;
  busy_board = nullptr;
  busy_list = nullptr;
}
