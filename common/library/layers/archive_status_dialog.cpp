// Archive status dialog: whether a batch program outside this system has
// marked itself busy in archive_control, and which layers of a range of
// product groups have been archived.  Reads archive_control only; its state
// is the global record archive_ORVEN_stat.
#include "common_external.h"

#include <Xm/BulletinB.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <string>

#include "catalogue_internal.h"
#include "pg_access.h"
#include "shared_dialog.h"

namespace {

const char FUNCTION_00[] = "archive_ORVEN_status_00";
// A row whose date column holds this value has no real date yet. The busy queries match rows equal
// to it, and the list query takes the rows that differ from it.
const char PLACEHOLDER[] = "1900-01-01 00:00:00";
const char LABEL_1[] = "Archive GIS Layer Status label 1";
// The scrolled list is created under this name, but status_list() spells the same text out again
// in its lookup pattern, so both must change together.
const char LIST[] = "Archive GIS Layer Status list";

Widget status_label() {
  if (archive_ORVEN_stat.bulletin_board == nullptr) return nullptr;
  return XtNameToWidget(archive_ORVEN_stat.bulletin_board, LABEL_1);
}

Widget status_list() {
  if (archive_ORVEN_stat.bulletin_board == nullptr) return nullptr;
  // The leading asterisk makes this a loose match at any depth. The list sits inside the scrolled
  // window that XmCreateScrolledList puts around it, so it is not a direct child of the board as
  // the label is.
  Widget list = XtNameToWidget(archive_ORVEN_stat.bulletin_board, "*Archive GIS Layer Status list");
  return list;
}

void set_label(Widget label, const char *text) {
  if (label == nullptr) return;
  XmString string = XmStringCreate(const_cast<char *>(text), const_cast<char *>("MED"));
  XtVaSetValues(label, XmNlabelString, string, NULL);
  // The label keeps its own copy of the compound string, so this one must be freed here or every
  // refresh would leak it.
  XmStringFree(string);
}

Widget create_button(Widget parent, const char *name, Position x, XtCallbackProc callback) {
  Widget button = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, XmNx, x, XmNy, 290,
                                          XmNwidth, 100, XmNrecomputeSize, False, NULL);
  XtAddCallback(button, XmNactivateCallback, callback, nullptr);
  return button;
}

// One value of a one-row query with the placeholder as its parameter; *null
// tells whether it was NULL.
bool single_value(const char *sql, std::string *value, bool *null) {
  pg_params params;
  params.text(PLACEHOLDER);
  pg_result_ptr result;
  // On failure neither *value nor *null is written, so callers must test the return value first.
  // The callers ask for min or max, which yield one NULL row when nothing matches; *null therefore
  // means that no row matched.
  if (!pg_exec(sql, &params, &result)) return false;
  *null = !result || PQntuples(result.get()) == 0 || PQgetisnull(result.get(), 0, 0);
  *value = *null ? "" : PQgetvalue(result.get(), 0, 0);
  return true;
}

// Restores user_msg.parent and the normal cursors however the refresh ends.
struct refresh_scope {
  Widget saved_parent;
  explicit refresh_scope(Widget dialog) : saved_parent(user_msg.parent) {
    user_msg.parent = dialog;
    manage_cursors(2, nullptr);
  }
  // Runs on every return from the refresh, early error returns included, so no exit has to restore
  // the parent or the cursors itself.
  ~refresh_scope() {
    user_msg.parent = saved_parent;
    manage_cursors(3, nullptr);
  }
};

}  // namespace

void archive_ORVEN_status(void) {
  // Step 1: open already
  if (archive_ORVEN_stat.bulletin_board != nullptr) return;

  // Step 2: the dialog and its widgets
  Arg args[8];
  // Seven of the eight slots of args are filled below; more than one further resource needs a
  // larger array.
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, 632);
  ++n;
  XtSetArg(args[n], XmNheight, 335);
  ++n;
  XtSetArg(args[n], XmNmarginWidth, 20);
  ++n;
  XtSetArg(args[n], XmNmarginHeight, 20);
  ++n;
  XtSetArg(args[n], XmNnoResize, True);
  ++n;
  XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE);
  ++n;
  // With the Motif default of True, pressing a button would unmanage the board, and Update would
  // take the dialog off the screen.
  XtSetArg(args[n], XmNautoUnmanage, False);
  ++n;
  Widget board = XmCreateBulletinBoardDialog(
      archive_ORVEN_stat.parent, const_cast<char *>("Archive GIS Layer Status bulletin board"),
      args, n);
  // Closing through the window manager destroys the shell, as Dismiss does, so both ways end in
  // archive_ORVEN_status_99.
  XtVaSetValues(XtParent(board), XmNdeleteResponse, XmDESTROY, NULL);
  if (archive_ORVEN_stat.caption != nullptr)
    XtVaSetValues(XtParent(board), XmNtitle, archive_ORVEN_stat.caption, NULL);
  // This callback clears the global board pointer. Without it the pointer would dangle after a
  // close, and the test in step 1 would stop the dialog from opening again.
  XtAddCallback(board, XmNdestroyCallback, archive_ORVEN_status_99, nullptr);
  XtAddCallback(board, XmNfocusCallback, archive_ORVEN_status_97, nullptr);

  XmString text = XmStringCreate(const_cast<char *>("Program Status:"), const_cast<char *>("MED"));
  XtVaCreateManagedWidget(LABEL_1, xmLabelWidgetClass, board, XmNx, 20, XmNy, 20, XmNlabelString,
                          text, NULL);
  XmStringFree(text);
  text = XmStringCreate(const_cast<char *>("Data Status"), const_cast<char *>("MED"));
  XtVaCreateManagedWidget("Archive GIS Layer Status label 2", xmLabelWidgetClass, board, XmNx, 20,
                          XmNy, 45, XmNlabelString, text, NULL);
  XmStringFree(text);

  n = 0;
  XtSetArg(args[n], XmNwidth, 590);
  ++n;
  XtSetArg(args[n], XmNvisibleItemCount, 7);
  ++n;
  XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT);
  ++n;
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT);
  ++n;
  Widget list = XmCreateScrolledList(board, const_cast<char *>(LIST), args, n);
  // The position goes to the scrolled window, which is the board's child; the list itself is
  // placed by that window.
  XtVaSetValues(XtParent(list), XmNx, 22, XmNy, 80, NULL);
  XtManageChild(list);

  XtVaCreateManagedWidget("Archive GIS Layer Status separator", xmSeparatorWidgetClass, board, XmNx,
                          20, XmNy, 270, XmNwidth, 592, XmNseparatorType, XmSHADOW_ETCHED_OUT,
                          NULL);
  create_button(board, "Update", 20, archive_ORVEN_status_01);
  create_button(board, "Dismiss", 512, archive_ORVEN_status_02);
  // Must be set before the first refresh below, which returns at once while the pointer is null
  // and finds the label and list through it.
  archive_ORVEN_stat.bulletin_board = board;

  // Step 3: on the screen, registered for the busy cursor, filled
  XtManageChild(board);
  force_update(board);
  manage_cursors(1, board);
  manage_cursors(2, nullptr);
  archive_ORVEN_status_00();
  manage_cursors(3, nullptr);
}

// Fills the label and the list from archive_control. If the layout or busy queries fail, the
// previous label and list stay as they were; a failure later on leaves the new status above an
// empty list.
void archive_ORVEN_status_00(void) {
  Widget board = archive_ORVEN_stat.bulletin_board;
  if (board == nullptr) return;
  // Step 1: reports go over the dialog; the watch cursor while it reads
  refresh_scope scope(board);

  // Step 2: the layout of archive_control
  pg_result_ptr columns;
  // A row comes back when the table has a complete_datetime column. Both layouts are served: the
  // column found here becomes the one compared with the placeholder in every later query.
  if (!pg_exec("select 1 from information_schema.columns where table_schema = current_schema ( "
               ") and table_name = 'archive_control' and column_name = 'complete_datetime'",
               nullptr, &columns)) {
    catalogue::report_statement(506, "archive_control", FUNCTION_00, 0);
    return;
  }
  const bool newer = columns && PQntuples(columns.get()) > 0;
  const char *date_column = newer ? "complete_datetime" : "archived_datetime";

  // Step 3: the busy state
  std::string since, unused;
  bool none = true, null = true;
  // The earliest archived_datetime among the matching busy rows gives the "since" time. Column
  // names cannot be bound as parameters, so date_column is joined into the text; it is one of two
  // fixed literals.
  std::string busy = std::string("select min ( archived_datetime ) from archive_control where ") +
                     date_column + " = $1  and layer_name ~ '^busy.*' and code = 0";
  if (!single_value(busy.c_str(), &since, &none)) {
    catalogue::report_statement(506, "archive_control", FUNCTION_00, 0);
    return;
  }
  std::string status = "Program Status: Not Busy";
  if (!none) {
    status = "Program Status: Busy (since " + since + ")";
    // Each kind with a matching row adds its suffix, so with both present the label ends in ",
    // Tiles, Non tiles".
    const char *const kinds[2][2] = {{"busy tiles", ", Tiles"}, {"busy no tiles", ", Non tiles"}};
    for (const auto &kind : kinds) {
      std::string sql =
          std::string("select max ( archived_datetime ) from archive_control where ") +
          date_column + " = $1  and layer_name = '" + kind[0] + "' and code = 0";
      if (!single_value(sql.c_str(), &unused, &null)) {
        catalogue::report_statement(506, "archive_control", FUNCTION_00, 0);
        return;
      }
      if (!null) status += kind[1];
    }
  }

  // Step 4: the label, an empty list
  set_label(status_label(), status.c_str());
  Widget list = status_list();
  if (list != nullptr) XmListDeleteAllItems(list);

  // Step 5: the archived layers of the code range
  int32_t low = 0, high = 2147483647;
  // A code of -1 keeps the full range. Otherwise integer division drops the last two digits and
  // the range spans two hundreds: code 1234 gives 1200 to 1399.
  if (archive_ORVEN_stat.code != -1) {
    low = archive_ORVEN_stat.code / 100 * 100;
    high = low + 199;
  }
  std::string sql = std::string("select ") + (newer ? "complete_datetime" : "archived_datetime") +
                    ", layer_name from archive_control where " + date_column +
                    " != ? and layer_name !~ '^busy.*' and code >= ? and code <= ?";
  if (!pg_prepare("sid1", sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION_00, 0, 1);
    return;
  }
  // Values are bound by position, so they must be added in the order of the question marks:
  // placeholder, low, high.
  pg_params params;
  params.text(PLACEHOLDER);
  params.int32(low);
  params.int32(high);
  if (!pg_declare("loopz", "sid1", &params)) {
    pg_report(510, "loopz", FUNCTION_00, 0, 1);
    pg_release("sid1");
    return;
  }
  pg_result_ptr rows;
  // A fetch that fails merely because there is no data is not an error; rows may then be null,
  // which the loop below tests for.
  if (!pg_exec("fetch all from loopz", nullptr, &rows) && !pg_no_data()) {
    catalogue::report_statement(507, "archive_control", FUNCTION_00, 0);
    pg_close("loopz");
    pg_release("sid1");
    return;
  }

  // Step 6: one item per row, in the order returned
  for (int i = 0; rows && i < PQntuples(rows.get()) && list != nullptr; ++i) {
    char when[64], layer[ORVEN_NAME_SIZE];
    catalogue::copy_out(when, sizeof when, catalogue::text_value(rows.get(), i, 0));
    catalogue::copy_out(layer, sizeof layer, catalogue::text_value(rows.get(), i, 1));
    char text[256];
    snprintf(text, sizeof text, "Data in %s archived on %s hours local time", layer, when);
    XmString item = XmStringCreate(text, const_cast<char *>("LIST"));
    // Position 0 appends at the end, which keeps the order of the rows.
    XmListAddItemUnselected(list, item, 0);
    XmStringFree(item);
  }

  // Step 7: cursor and statement
  if (!pg_close("loopz")) pg_report(511, "loopz", FUNCTION_00, 0, 1);
  pg_release("sid1");
}

void archive_ORVEN_status_01(Widget, XtPointer, XtPointer) {
  archive_ORVEN_status_00();
}

// Destroys the shell above the board, and the board with it. The global pointer is left for the
// destroy callback to clear.
void archive_ORVEN_status_02(Widget, XtPointer, XtPointer) {
  if (archive_ORVEN_stat.bulletin_board != nullptr)
    XtDestroyWidget(XtParent(archive_ORVEN_stat.bulletin_board));
}

void archive_ORVEN_status_97(Widget, XtPointer, XtPointer) {
  archive_ORVEN_status_98();
}

void archive_ORVEN_status_98(void) {
  shared_dialog_hint("Update to update archive GIS layer status. Dismiss to exit ...");
}

void archive_ORVEN_status_99(Widget widget, XtPointer, XtPointer) {
  // Undoes the registration made when the dialog opened, so that later cursor changes do not reach
  // a destroyed widget.
  manage_cursors(255, widget);
  archive_ORVEN_stat.bulletin_board = nullptr;
}
