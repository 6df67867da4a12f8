// The operational status windows: Operations Status lists the messages of
// watch_dog and says whether the Briefing and Monitoring programs are busy;
// Update Table Statistics Status lists the statistics updates of
// update_stats and the databases being updated.  Both tables lie in the
// schema of KARVEL_SCHEMA; the program only reads them.
#include <Xm/BulletinB.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>

#include <string>

#include "KARVEL_systems_dialogs.h"
#include "KARVEL_systems_windows.h"
#include "pg_access.h"
#include "shared_dialog.h"
#include "text_helpers.h"

namespace {

// Set when the window is built and cleared in its destroy callback. The refresh functions test the
// bulletin board first, so they do not touch these after the window has gone.
Widget karvel_label = nullptr, karvel_list = nullptr;
Widget stats_label = nullptr, stats_list = nullptr;

std::string status_table(const char *table) {
  return std::string(KARVEL_schema) + " " + table;
}

// A failed statement on a status table: code, the schema and table, the
// state and message of the server.
void report_status(int32_t code, const char *table, const char *function, int32_t id) {
  pg_report(code, status_table(table).c_str(), function, id, 1);
}

// Closes a cursor after a failure; its own failure is not reported again.
void close_quietly(const char *cursor) {
  // Used where the statement that failed has been reported already; a second report for the same
  // trouble would only distract.
  std::string sql = std::string("close ") + cursor;
  pg_exec(sql.c_str(), nullptr, nullptr);
}

// The window of a refresh: reports over it, the watch cursor, the status
// schema; every way out goes back to the catalogue schema (quietly after a
// failure), the parent and the normal cursors.
class refresh_scope {
 public:
  // The old parent is saved before it is overwritten. If the switch of schema fails, switched() is
  // false and the caller must return without querying, as the bare table names would be looked up
  // in the wrong schema.
  explicit refresh_scope(Widget board) : parent_(user_msg.parent) {
    user_msg.parent = board;
    manage_cursors(2, nullptr);
    switched_ = set_search_path(1, board);
  }
  ~refresh_scope() {
    if (switched_) {
      // After done() the ordinary switch back is tried first, and the quiet one follows only if
      // that fails. Without done() the quiet one is used at once. At this point user_msg.parent is
      // still the board, so it has to be restored after this step, not before.
      if (!done_ || !set_search_path(0, user_msg.parent)) set_search_path(2, nullptr);
    } else {
      set_search_path(2, nullptr);
    }
    user_msg.parent = parent_;
    manage_cursors(3, nullptr);
  }
  bool switched() const { return switched_; }
  // Call this last, when the work has succeeded and the cursors are closed. A return before it
  // counts as a failure.
  void done() { done_ = true; }

 private:
  Widget parent_;
  bool switched_ = false;
  bool done_ = false;
};

// Appends the rows' texts in one call (font tag LIST).
void append_items(Widget list, const std::vector<std::string> &lines) {
  // Returns early on no lines, so the list call below has at least one item.
  if (list == nullptr || lines.empty()) return;
  std::vector<XmString> items(lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    items[i] = XmStringCreate(const_cast<char *>(lines[i].c_str()), const_cast<char *>("LIST"));
  // Position 0 appends after the last item. The list copies the strings, so all of them are freed
  // afterwards.
  XmListAddItemsUnselected(list, items.data(), static_cast<int>(items.size()), 0);
  for (XmString item : items) XmStringFree(item);
}

}  // namespace

// Runs a select and looks at the first column of its first row. It does not report a failure but
// returns false with the outputs untouched, so that the caller can report with its own table and
// id. The null and value pointers may be null when only the existence of a row matters; found may
// not.
bool status_select(const char *sql, const pg_params *params, bool *found, std::string *value,
                   bool *null) {
  pg_result_ptr result;
  if (!pg_exec(sql, params, &result)) return false;
  *found = result && PQntuples(result.get()) > 0;
  // No row and a NULL value both count as null, while found tells them apart. A max over no rows
  // gives found true, null true and an empty value.
  if (null != nullptr) *null = !*found || PQgetisnull(result.get(), 0, 0);
  if (value != nullptr) *value = *found ? PQgetvalue(result.get(), 0, 0) : "";
  // The cut to 31 characters is what the fixed line buffers of What's Busy rely on.
  if (value != nullptr && value->size() > 31) value->resize(31);
  return true;
}

// Several busy rows may stand for one database; min takes the earliest start. When none is left,
// the select still returns one row, with NULL, so callers must look at *null before using *start.
bool busy_database_start(const std::string &name, std::string *start, bool *null) {
  pg_params params;
  params.text_exact(name.c_str(), name.size());
  bool found = false;
  return status_select(
      "select min ( when_start ) from update_stats where dbname = $1  and "
      "tabname = 'busy'",
      &params, &found, start, null);
}

namespace {

// The layout the two status windows share; `prefix` names their widgets.
status_window_layout status_layout(Widget parent, const char *caption, const char *prefix,
                                   const char *board_name, const char *label2_text) {
  // Static because the layout returned holds pointers into these strings. The next call overwrites
  // them, so a layout must be used up before another is made; both callers pass theirs straight to
  // status_window_board.
  static std::string names[5];
  const char *const suffixes[5] = {" label 1", " label 2", " list", " separator", ""};
  // The prefix "KARVEL Operational Status" gives, for example, the widget name "KARVEL Operational
  // Status label 1".
  for (int i = 0; i < 4; ++i) names[i] = std::string(prefix) + suffixes[i];
  // The callbacks stay null here. The caller has to fill in first_callback, dismiss, destroy and
  // focus before building the window.
  status_window_layout layout = {};
  layout.parent = parent;
  layout.board_name = board_name;
  layout.caption = caption;
  layout.width = 632;
  layout.height = 335;
  layout.label_name = names[0].c_str();
  layout.label_text = "Program Status:";
  layout.label2_name = names[1].c_str();
  layout.label2_text = label2_text;
  layout.list_name = names[2].c_str();
  layout.list_y = 80;
  layout.list_width = 590;
  layout.visible_items = 7;
  layout.separator_name = names[3].c_str();
  layout.separator_y = 270;
  layout.separator_width = 592;
  layout.first_button = "Update";
  layout.dismiss_x = 512;
  return layout;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction shared by the status windows and What's Busy
// ---------------------------------------------------------------------------
Widget status_window_board(const status_window_layout &layout, Widget *label, Widget *list) {
  // Builds the window without showing it, so that the caller can store the board, label and list
  // before any callback or refresh needs them.
  Widget board = shared_dialog_board(layout.parent, layout.board_name, layout.caption, layout.width,
                                     layout.height, 20, 20);
  XtAddCallback(board, XmNdestroyCallback, layout.destroy, nullptr);
  XtAddCallback(board, XmNfocusCallback, layout.focus, nullptr);
  *label = shared_dialog_label(board, layout.label_name, layout.label_text, 20, 20);
  // The second label is optional: the two status windows have one, What's Busy leaves the name
  // null.
  if (layout.label2_name != nullptr)
    shared_dialog_label(board, layout.label2_name, layout.label2_text, 20, 45);
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, layout.list_width);
  ++n;
  XtSetArg(args[n], XmNvisibleItemCount, layout.visible_items);
  ++n;
  XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT);
  ++n;
  // With a constant size the list keeps its width when a long line arrives and scrolls sideways
  // instead of growing over the board.
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT);
  ++n;
  *list = XmCreateScrolledList(board, const_cast<char *>(layout.list_name), args, n);
  // A scrolled list sits inside a scrolled window, which is its parent. That parent is the child
  // of the board, so the position has to be set on it and not on the list.
  XtVaSetValues(XtParent(*list), XmNx, 22, XmNy, layout.list_y, NULL);
  XtManageChild(*list);
  XtVaCreateManagedWidget(layout.separator_name, xmSeparatorWidgetClass, board, XmNx, 20, XmNy,
                          layout.separator_y, XmNwidth, layout.separator_width, XmNseparatorType,
                          XmSHADOW_ETCHED_OUT, NULL);
  const Position xs[2] = {20, layout.dismiss_x};
  const char *const names[2] = {layout.first_button, "Dismiss"};
  XtCallbackProc callbacks[2] = {layout.first_callback, layout.dismiss};
  for (int i = 0; i < 2; ++i) {
    // The buttons follow the separator: with separator_y 270 they stand at 290 on a board 335
    // high, with 296 at 316 on one 361 high. Moving the separator moves them too, so check the
    // height.
    Widget button = XtVaCreateManagedWidget(names[i], xmPushButtonWidgetClass, board, XmNx, xs[i],
                                            XmNy, layout.separator_y + 20, XmNwidth, 100,
                                            XmNrecomputeSize, False, NULL);
    XtAddCallback(button, XmNactivateCallback, callbacks[i], nullptr);
  }
  return board;
}

// The windows call this before their first refresh, so that the board is already up while the
// queries run.
void status_window_show(Widget board) {
  XtManageChild(board);
  force_update(board);
  manage_cursors(1, board);
}

// ---------------------------------------------------------------------------
// Operations Status
// ---------------------------------------------------------------------------
void karvel_status(void) {
  // An open window is left as it is, not built twice. The parent and caption are read from
  // karvel_stat, so they must be set before this call.
  if (karvel_stat.bulletin_board != nullptr) return;
  status_window_layout layout =
      status_layout(karvel_stat.parent, karvel_stat.caption, "KARVEL Operational Status",
                    "KARVEL Operational Status bulletin board", "Data Status");
  layout.first_callback = karvel_status_01;
  layout.dismiss = karvel_status_02;
  layout.destroy = karvel_status_99;
  layout.focus = karvel_status_97;
  // The board must be stored before karvel_status_00 is called, which takes a null board to mean
  // that the window is closed.
  karvel_stat.bulletin_board = status_window_board(layout, &karvel_label, &karvel_list);
  status_window_show(karvel_stat.bulletin_board);
  karvel_status_00();
}

void KARVEL_systems_01(Widget, XtPointer, XtPointer) {
  karvel_status();
}

void KARVEL_systems_02(Widget, XtPointer, XtPointer) {
  update_stats_status();
}

// Also called by Start-Up after it has deleted the markers, whether this window is open or not;
// hence the check of the board. It opens its own refresh_scope, so the caller need not switch the
// schema.
void karvel_status_00(void) {
  static const char FUNCTION[] = "karvel_status_00";
  Widget board = karvel_stat.bulletin_board;
  if (board == nullptr) return;
  // Step 1: Over the window, the watch cursor, the status schema
  refresh_scope scope(board);
  if (!scope.switched()) return;

  // Step 2: The program status
  bool busy = false, briefing = false, monitoring = false;
  // The spelling alone tells the programs apart: 'busy' is Briefing, 'Busy' is Monitoring. This
  // first select covers both, so the two further ones are spared when nothing is busy.
  if (!status_select("select message from watch_dog where message = 'busy' or message = 'Busy' "
                     "limit 1",
                     nullptr, &busy, nullptr, nullptr))
    return report_status(506, "watch_dog", FUNCTION, 1);
  std::string status = "Program Status: Not Busy";
  if (busy) {
    if (!status_select("select message from watch_dog where message = 'busy' limit 1", nullptr,
                       &briefing, nullptr, nullptr))
      return report_status(506, "watch_dog", FUNCTION, 2);
    // Briefing alone gives "Program Status: Busy with Briefing", Monitoring alone "Program Status:
    // Busy Monitoring", and both "Program Status: Busy with Briefing and Busy Monitoring". The
    // empty text tells the next step that Briefing is not busy.
    status = briefing ? "Program Status: Busy with Briefing" : "";
    if (!status_select("select message from watch_dog where message = 'Busy' limit 1", nullptr,
                       &monitoring, nullptr, nullptr))
      return report_status(506, "watch_dog", FUNCTION, 3);
    if (monitoring)
      status = status.empty() ? "Program Status: Busy Monitoring" : status + " and Busy Monitoring";
  }
  // While Monitoring is busy the rows with flag N are listed, otherwise those with Y. Briefing
  // alone does not change the choice.
  const char *flag = monitoring ? "N" : "Y";

  // Step 3: The label, an empty list
  shared_dialog_set_label(karvel_label, status.c_str());
  // Reached after the status selects have succeeded, so a failure in one of them leaves the old
  // label and list. A failure further down leaves the list empty.
  XmListDeleteAllItems(karvel_list);

  // Step 4: The messages of the flag
  const char *const sid2 =
      "select message, tc_order from watch_dog where new_flag = ? and message != 'busy' and "
      "message != 'Busy' order by tc_order";
  // The select takes the flag as a parameter, so it is prepared first and the cursor is declared
  // on it. From here on, each way out has to give back what it holds: first the cursor cid0, then
  // the statement sid2.
  if (!pg_prepare("sid2", sid2)) return report_status(512, "watch_dog", FUNCTION, 0);
  pg_params params;
  params.text(flag);
  if (!pg_declare("cid0", "sid2", &params)) {
    report_status(510, "watch_dog", FUNCTION, 0);
    pg_release("sid2");
    return;
  }
  pg_result_ptr rows;
  if (!pg_exec("fetch all from cid0", nullptr, &rows)) {
    report_status(507, "watch_dog", FUNCTION, 0);
    pg_close("cid0");
    pg_release("sid2");
    return;
  }

  // Step 5: One line per message; a blank line after tc_order 3
  std::vector<std::string> lines;
  // A missing result counts as no rows.
  const int count = rows ? PQntuples(rows.get()) : 0;
  lines.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    lines.push_back(trimmed_text(PQgetvalue(rows.get(), i, 0)));
    // The blank line sets the groups apart: tc_order 2, 3, 4 gives message, message, blank,
    // message. Two rows with 3 would each get one. A NULL is tested first, since libpq returns it
    // as an empty text.
    if (!PQgetisnull(rows.get(), i, 1) && atoi(PQgetvalue(rows.get(), i, 1)) == 3)
      lines.emplace_back(" ");
  }
  append_items(karvel_list, lines);

  // Step 6: Cursor and statement
  if (!pg_close("cid0")) {
    report_status(511, "watch_dog", FUNCTION, 0);
    pg_release("sid2");
    return;
  }
  pg_release("sid2");
  // Reached only when the cursor has closed without error; the destructor then uses the ordinary
  // switch back to the catalogue schema.
  scope.done();
}

void karvel_status_01(Widget, XtPointer, XtPointer) {
  karvel_status_00();
}

void karvel_status_02(Widget, XtPointer, XtPointer) {
  // Destroys the parent, and the board with it; karvel_status_99 clears the pointers.
  if (karvel_stat.bulletin_board != nullptr) XtDestroyWidget(XtParent(karvel_stat.bulletin_board));
}

// Unlike the focus callback of What's Busy, this leaves user_msg.parent alone. refresh_scope makes
// the board the parent for the length of a refresh and then restores the old one.
void karvel_status_97(Widget, XtPointer, XtPointer) {
  karvel_status_98();
}

void karvel_status_98(void) {
  module_focus_message("Update to update KARVEL Operational Status. Dismiss to exit ...");
}

void karvel_status_99(Widget widget, XtPointer, XtPointer) {
  manage_cursors(255, widget);
  // With the board null, karvel_status_00 does nothing and karvel_status may build the window
  // anew.
  karvel_stat.bulletin_board = nullptr;
  karvel_label = karvel_list = nullptr;
}

// ---------------------------------------------------------------------------
// Update Table Statistics Status
// ---------------------------------------------------------------------------
void update_stats_status(void) {
  if (update_stats_stat.bulletin_board != nullptr) return;
  status_window_layout layout = status_layout(
      update_stats_stat.parent, update_stats_stat.caption, "Update Table Statistics Status",
      "Update Table Statistics Status bulletin board", "Update Status");
  layout.first_callback = update_stats_status_01;
  layout.dismiss = update_stats_status_02;
  layout.destroy = update_stats_status_99;
  layout.focus = update_stats_status_97;
  // Stored before the first refresh for the same reason as in karvel_status: a null board would
  // end it at once.
  update_stats_stat.bulletin_board = status_window_board(layout, &stats_label, &stats_list);
  status_window_show(update_stats_stat.bulletin_board);
  update_stats_status_00();
}

// The status text of the databases being updated: "Program Status: Busy"
// and " name (since start)" per database, never past 2047 characters.
static bool busy_databases(std::string *status) {
  // Reports carry the name of the calling refresh. The ids keep the statements apart: in
  // update_stats_status_00 the first select and the list use 1 and 2 with other codes or another
  // cursor.
  static const char FUNCTION[] = "update_stats_status_00";
  if (!pg_exec("declare cid11 cursor with hold for select distinct dbname from update_stats "
               "where tabname = 'busy'",
               nullptr, nullptr)) {
    report_status(510, "update_stats", FUNCTION, 1);
    return false;
  }
  pg_result_ptr names;
  if (!pg_exec("fetch all from cid11", nullptr, &names)) {
    report_status(507, "update_stats", FUNCTION, 1);
    close_quietly("cid11");
    return false;
  }
  // The caller passes in "Program Status: Not Busy". It has to go, because the loop takes an empty
  // text as the sign that the first database is still to come.
  status->clear();
  const int count = names ? PQntuples(names.get()) : 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = trimmed_text(PQgetvalue(names.get(), i, 0));
    bool null = true;
    std::string start;
    if (!busy_database_start(name, &start, &null)) {
      report_status(506, "update_stats", FUNCTION, 2);
      close_quietly("cid11");
      return false;
    }
    // An update that ended after the fetch has no busy row any more, so min gives NULL and the
    // name is left out.
    if (null) continue;
    // Builds the longer text on a copy: databases a and b give "Program Status: Busy a (since s1)
    // b (since s2)", where s1 and s2 are their earliest starts.
    std::string next = status->empty() ? "Program Status: Busy" : *status;
    next += " " + name + " (since " + start + ")";
    // An entry that would pass the limit is dropped whole and the loop ends, so the label does not
    // stop in the middle of a name.
    if (next.size() > 2047) break;
    *status = next;
  }
  if (!pg_exec("close cid11", nullptr, nullptr)) {
    report_status(511, "update_stats", FUNCTION, 1);
    return false;
  }
  return true;
}

// Follows the pattern of karvel_status_00: first the label text, then the list, with done() at the
// end. Start-Up calls it too, so a closed window must be accepted.
void update_stats_status_00(void) {
  static const char FUNCTION[] = "update_stats_status_00";
  Widget board = update_stats_stat.bulletin_board;
  if (board == nullptr) return;
  // Step 1: Over the window, the watch cursor, the status schema
  refresh_scope scope(board);
  if (!scope.switched()) return;

  // Steps 2 and 3: The busy state
  bool busy = false;
  if (!status_select("select tabname from update_stats where tabname = 'busy' limit 1", nullptr,
                     &busy, nullptr, nullptr))
    return report_status(506, "update_stats", FUNCTION, 1);
  std::string status = "Program Status: Not Busy";
  // busy_databases has reported its failure and closed its cursor where it could, so a plain
  // return is enough; the label and list keep their old content.
  if (busy && !busy_databases(&status)) return;

  // Step 4: The label, an empty list
  shared_dialog_set_label(stats_label, status.c_str());
  XmListDeleteAllItems(stats_list);

  // Step 5: The updates, by database and table, the newest first
  if (!pg_exec("declare cid12 cursor with hold for select dbname , tabname , when_start , "
               "when_stop from update_stats where tabname <> 'busy' order by dbname , tabname , "
               "when_start desc",
               nullptr, nullptr))
    return report_status(510, "update_stats", FUNCTION, 2);
  pg_result_ptr rows;
  // On failure the held cursor must still be closed, or the next Update could not declare cid12
  // again.
  if (!pg_exec("fetch all from cid12", nullptr, &rows)) {
    report_status(507, "update_stats", FUNCTION, 2);
    close_quietly("cid12");
    return;
  }
  std::vector<std::string> lines;
  const int count = rows ? PQntuples(rows.get()) : 0;
  lines.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string table = trimmed_text(PQgetvalue(rows.get(), i, 1));
    std::string line = "Database " + trimmed_text(PQgetvalue(rows.get(), i, 0));
    // A row for the table name "all" stands for the whole database and names no table. For
    // database d and table t the line reads "Database d table t from ... until ...", for "all"
    // just "Database d from ... until ...".
    if (table != "all") line += " table " + table;
    // The times are shown as the server sends them. libpq returns NULL as an empty text, so a row
    // without a stop time ends after "until".
    line += std::string(" from ") + PQgetvalue(rows.get(), i, 2) + " until " +
            PQgetvalue(rows.get(), i, 3);
    lines.push_back(line);
  }
  append_items(stats_list, lines);

  // Step 6: The cursor
  if (!pg_exec("close cid12", nullptr, nullptr))
    return report_status(511, "update_stats", FUNCTION, 2);
  // The last step, after cid12 has closed; the earlier returns leave the scope to reset the schema
  // quietly.
  scope.done();
}

void update_stats_status_01(Widget, XtPointer, XtPointer) {
  update_stats_status_00();
}

void update_stats_status_02(Widget, XtPointer, XtPointer) {
  // The window may be gone already, hence the check. The pointers are not cleared here but in
  // update_stats_status_99.
  if (update_stats_stat.bulletin_board != nullptr)
    XtDestroyWidget(XtParent(update_stats_stat.bulletin_board));
}

// Leaves the parent of the dialogs unchanged, as karvel_status_97 does, because the refresh sets
// it for itself.
void update_stats_status_97(Widget, XtPointer, XtPointer) {
  update_stats_status_98();
}

void update_stats_status_98(void) {
  module_focus_message("Update to update update table statistics status. Dismiss to exit ...");
}

void update_stats_status_99(Widget widget, XtPointer, XtPointer) {
  manage_cursors(255, widget);
  // Clearing the board lets the window be opened again and turns a later refresh from Start-Up
  // into a call without effect.
  update_stats_stat.bulletin_board = nullptr;
  stats_label = stats_list = nullptr;
}
