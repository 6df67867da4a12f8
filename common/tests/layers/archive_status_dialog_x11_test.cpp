// The archive status dialog on the test display against archive_control in
// a schema of the test's own (both layouts).
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <Xm/DrawingA.h>
#include <Xm/Label.h>
#include <Xm/List.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"
#include "x_fixture.h"

namespace {

// Drives the archive status dialog through the global archive_ORVEN_stat and compares what it
// shows with the rows of an archive_control table. table() and row() fill a private schema over
// conn_, a connection of the test's own, while the product code uses the one ORVEN_database opens;
// SetUp names the schema in ORVEN_SCHEMA before that open. After archive_ORVEN_status() the tests
// pump events and read label and list by widget name below bulletin_board. TearDown also runs
// after a SetUp that stopped half way, hence its checks.
class ArchiveStatus : public orven_test::XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (getenv("PGHOST") == nullptr || getenv("PGDATABASE") == nullptr)
      GTEST_SKIP() << "no test cluster configured";
    // An empty connection string makes libpq take its settings from the environment, including the
    // two variables checked above.
    conn_ = PQconnectdb("");
    ASSERT_EQ(PQstatus(conn_), CONNECTION_OK);
    // The process id keeps runs on the same cluster apart. The drop that follows clears a schema
    // left behind by an earlier run that had the same id.
    schema_ = "t_archive_status_" + std::to_string(getpid());
    exec("drop schema if exists " + schema_ + " cascade");
    exec("create schema " + schema_);
    orven_test::reset_user_msg();
    setenv("ORVEN_SCHEMA", schema_.c_str(), 1);
    ASSERT_TRUE(ORVEN_database(GO_OPEN, nullptr)) << (user_msg.text ? user_msg.text : "");
    // Set only once the open has succeeded, so TearDown does not close a database that was never
    // opened.
    opened_ = true;
    // The program's window heads the cursor registry; hints go to a label.
    status_ = XtVaCreateManagedWidget("status", xmLabelWidgetClass, form_, NULL);
    drawing_ = XtVaCreateManagedWidget("map", xmDrawingAreaWidgetClass, form_, XmNtopAttachment,
                                       XmATTACH_WIDGET, XmNtopWidget, status_, XmNwidth, 100,
                                       XmNheight, 100, NULL);
    orven_test::pump_events();
    user_msg.parent = form_;
    displa.drawing_area = drawing_;
    manage_cursors(0, nullptr);
    ASSERT_TRUE(manage_cursors(1, form_));
    ASSERT_TRUE(manage_cursors(1, drawing_));
    user_msg.status_label = status_;
    // A null board stands for no open dialog, so the first archive_ORVEN_status() builds one.
    archive_ORVEN_stat.bulletin_board = nullptr;
    archive_ORVEN_stat.parent = top_;
    archive_ORVEN_stat.caption = "Archive status";
    // -1 selects every layer code; the busy test puts 250 here to narrow the list.
    archive_ORVEN_stat.code = -1;
  }
  void TearDown() override {
    // Still set when a test did not press Dismiss. The parent is the dialog shell, and destroying
    // it takes the board along.
    if (archive_ORVEN_stat.bulletin_board != nullptr)
      XtDestroyWidget(XtParent(archive_ORVEN_stat.bulletin_board));
    orven_test::pump_events();
    archive_ORVEN_stat.bulletin_board = nullptr;
    manage_cursors(0, nullptr);
    displa.drawing_area = nullptr;
    user_msg.status_label = nullptr;
    // Closed before the schema is dropped, since a transaction still open on that connection could
    // hold locks the drop would wait for.
    if (opened_) ORVEN_database(GO_CLOSE, nullptr);
    if (conn_ != nullptr) {
      exec("drop schema if exists " + schema_ + " cascade");
      PQfinish(conn_);
    }
    XTest::TearDown();
  }
  void exec(const std::string &sql) {
    PGresult *r = PQexec(conn_, sql.c_str());
    ExecStatusType status = PQresultStatus(r);
    // Recording the failure without returning lets the result be cleared below and the remaining
    // clean-up statements run.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      ADD_FAILURE() << sql << ": " << PQerrorMessage(conn_);
    PQclear(r);
  }
  void table(bool newer) {
    // The layouts differ only in complete_datetime, which comes second. row() depends on this
    // column order because its insert names no columns.
    exec("create table " + schema_ + ".archive_control ( archived_datetime timestamp , " +
         (newer ? "complete_datetime timestamp , " : "") +
         "layer_name varchar(64) , code integer )");
  }
  void row(const std::string &archived, const std::string &complete, const std::string &layer,
           int code) {
    // An empty complete leaves that value out, as the older layout needs: the "roads" row becomes
    // values ( '2026-02-03 04:05:00' , 'roads' , 1 ). The argument must therefore match the layout
    // chosen in table().
    exec("insert into " + schema_ + ".archive_control values ( '" + archived + "' , " +
         (complete.empty() ? "" : "'" + complete + "' , ") + "'" + layer + "' , " +
         std::to_string(code) + " )");
  }
  Widget child(const char *name) {
    return orven_test::find_widget(archive_ORVEN_stat.bulletin_board, name);
  }
  std::string label() {
    XmString string = nullptr;
    XtVaGetValues(child("Archive GIS Layer Status label 1"), XmNlabelString, &string, NULL);
    std::string text = orven_test::compound_text(string, "MED");
    XmStringFree(string);
    return text;
  }
  std::vector<std::string> items() {
    return orven_test::list_items(child("Archive GIS Layer Status list"));
  }

  PGconn *conn_ = nullptr;
  Widget status_ = nullptr;
  Widget drawing_ = nullptr;
  std::string schema_;
  bool opened_ = false;
};

TEST_F(ArchiveStatus, LayoutAndEmptyTable) {
  table(true);
  archive_ORVEN_status();
  orven_test::pump_events();
  Widget board = archive_ORVEN_stat.bulletin_board;
  ASSERT_NE(board, nullptr);
  EXPECT_TRUE(orven_test::is_viewable(board));
  EXPECT_EQ(label(), "Program Status: Not Busy");
  EXPECT_TRUE(items().empty());

  struct Place {
    const char *name;
    Position x, y;
    Dimension width;  // 0: not checked
  };
  // The numbers fit together: Dismiss ends at 512 + 100 = 612, the separator at 20 + 592 = 612,
  // and a margin of 20 gives the board width of 632 checked below.
  const Place places[] = {
      {"Archive GIS Layer Status label 1", 20, 20, 0},
      {"Archive GIS Layer Status label 2", 20, 45, 0},
      {"Archive GIS Layer Status separator", 20, 270, 592},
      {"Update", 20, 290, 100},
      {"Dismiss", 512, 290, 100},
  };
  for (const Place &p : places) {
    SCOPED_TRACE(p.name);
    Widget w = child(p.name);
    ASSERT_NE(w, nullptr);
    Position x = 0, y = 0;
    Dimension width = 0;
    XtVaGetValues(w, XmNx, &x, XmNy, &y, XmNwidth, &width, NULL);
    EXPECT_EQ(x, p.x);
    EXPECT_EQ(y, p.y);
    if (p.width) {
      EXPECT_EQ(width, p.width);
    }
  }
  Widget list = child("Archive GIS Layer Status list");
  Position x = 0, y = 0;
  // The position is that of the scrolled window, because the list itself is placed relative to
  // that window and not to the board.
  XtVaGetValues(XtParent(list), XmNx, &x, XmNy, &y, NULL);
  EXPECT_EQ(x, 22);
  EXPECT_EQ(y, 80);
  int visible = 0;
  XtVaGetValues(list, XmNvisibleItemCount, &visible, NULL);
  EXPECT_EQ(visible, 7);
  Dimension width = 0, height = 0;
  XtVaGetValues(board, XmNwidth, &width, XmNheight, &height, NULL);
  EXPECT_EQ(width, 632);
  EXPECT_EQ(height, 335);
}

TEST_F(ArchiveStatus, BusyMarkersAndCodeRangesNewerLayout) {
  table(true);
  row("2026-01-02 03:04:00", "1900-01-01 00:00:00", "busy no tiles", 0);
  row("2026-01-01 00:00:00", "2026-01-01 00:05:00", "dem 200", 200);
  row("2026-01-01 00:00:00", "2026-01-01 00:06:00", "basins 399", 399);
  row("2026-01-01 00:00:00", "2026-01-01 00:07:00", "snow 1001", 1001);
  row("2026-01-01 00:00:00", "1900-01-01 00:00:00", "unfinished", 201);
  // 250 picks a range, not a single code: 200 and 399 are listed and 1001 is not. The row with 201
  // lies between them but has 1900 as its completion time, and it stays out as well.
  archive_ORVEN_stat.code = 250;
  archive_ORVEN_status();
  orven_test::pump_events();
  EXPECT_EQ(label(), "Program Status: Busy (since 2026-01-02 03:04:00), Non tiles");
  EXPECT_EQ(items(), (std::vector<std::string>{
                         "Data in dem 200 archived on 2026-01-01 00:05:00 hours local time",
                         "Data in basins 399 archived on 2026-01-01 00:06:00 hours local time"}));

  // A second open neither builds a dialog nor refreshes.
  Widget board = archive_ORVEN_stat.bulletin_board;
  // With -1 a refresh would list three rows, so a list that still holds two shows that nothing was
  // queried.
  archive_ORVEN_stat.code = -1;
  archive_ORVEN_status();
  EXPECT_EQ(archive_ORVEN_stat.bulletin_board, board);
  EXPECT_EQ(items().size(), 2u);

  // Update refreshes with every code.
  orven_test::click_widget(child("Update"));
  orven_test::pump_events();
  // The third row is "snow 1001"; the busy and the unfinished row stay out even with every code
  // selected.
  EXPECT_EQ(items().size(), 3u);

  // Dismiss destroys it; opening again builds a new one.
  orven_test::click_widget(child("Dismiss"));
  orven_test::pump_events();
  EXPECT_EQ(archive_ORVEN_stat.bulletin_board, nullptr);
  archive_ORVEN_status();
  orven_test::pump_events();
  EXPECT_NE(archive_ORVEN_stat.bulletin_board, nullptr);
  EXPECT_EQ(items().size(), 3u);
}

TEST_F(ArchiveStatus, OlderLayoutAndHint) {
  table(false);
  row("1900-01-01 00:00:00", "", "busy tiles", 0);
  row("2026-02-03 04:05:00", "", "roads", 1);
  // Without a completion column, the 1900 date in archived_datetime marks the busy row, and the
  // list shows the archived time instead.
  archive_ORVEN_status();
  orven_test::pump_events();
  EXPECT_EQ(label(), "Program Status: Busy (since 1900-01-01 00:00:00), Tiles");
  EXPECT_EQ(
      items(),
      (std::vector<std::string>{"Data in roads archived on 2026-02-03 04:05:00 hours local time"}));

  Widget status = status_;
  // The hint has to reach the label although reports are directed to standard output, and the
  // destination must be back in place afterwards.
  user_msg.destination = UM_STDOUT;
  archive_ORVEN_status_98();
  EXPECT_EQ(user_msg.destination, UM_STDOUT);
  EXPECT_NE(orven_test::label_text(status).find(
                "Update to update archive GIS layer status. Dismiss to exit ..."),
            std::string::npos);
}

}  // namespace
