// The operational status windows, What's Busy and Start-Up on the test
// display against watch_dog, update_stats and archive_control of the test's
// own schemas.
#include "karvel_window_fixture.h"

namespace {

using items = std::vector<std::string>;

// Helpers to fill the status tables and to read back what the windows show. Widgets are looked up
// by name under the current bulletin board on each call, so no pointer is kept across a Dismiss.
class StatusWindows : public karvel_test::KarvelWindow {
 protected:
  Widget karvel(const char *name) {
    return orven_test::find_widget(karvel_stat.bulletin_board, name);
  }
  Widget stats(const char *name) {
    return orven_test::find_widget(update_stats_stat.bulletin_board, name);
  }
  // The flag decides the row's role: 'Y' and 'N' are messages, 'b' marks a running briefing and
  // 'B' running monitoring, with letter case telling the two apart. The text is pasted into the
  // SQL between quotes, so a message must not contain one.
  void watch(const std::string &message, const char *flag, int order, int test_value = 0,
             const char *seen = "2026-03-04 05:00:00") {
    exec("insert into " + status_schema_ + ".watch_dog values ( '" + message + "' , '" + flag +
         "' , " + std::to_string(order) + " , " + std::to_string(test_value) + " , '" + seen +
         "' )");
  }
  void update(const std::string &db, const std::string &table, const char *start,
              const char *stop) {
    // A null stop is written as SQL null, which the tests use for a run still going on; any other
    // value is quoted as a date-time.
    exec("insert into " + status_schema_ + ".update_stats values ( '" + db + "' , '" + table +
         "' , '" + start + "' , " + (stop ? "'" + std::string(stop) + "'" : "null") + " )");
  }
  items karvel_items() { return orven_test::list_items(karvel("KARVEL Operational Status list")); }
  std::string karvel_label() { return med_label(karvel("KARVEL Operational Status label 1")); }
  items stats_items() {
    return orven_test::list_items(stats("Update Table Statistics Status list"));
  }
  std::string stats_label() { return med_label(stats("Update Table Statistics Status label 1")); }
  items busy_items() {
    return orven_test::list_items(
        orven_test::find_widget(KARVEL_systems_whats_busy_window(), "What's Busy list"));
  }
  // Adds an archiving marker. The fixed 1900 date in complete_datetime makes the row count as
  // unfinished, and since goes into archived_datetime, the time the window shows.
  void marker(const std::string &name, const char *since) {
    exec("insert into " + schema() +
         ".archive_control ( archived_datetime , complete_datetime , "
         "layer_name , code ) values ( '" +
         since + "' , '1900-01-01 00:00:00' , '" + name + "' , 0 )");
  }
};

TEST_F(StatusWindows, OperationsStatusMarkersFlagsAndBlankLines) {
  status_tables();
  karvel_status();
  orven_test::pump_events();
  Widget board = karvel_stat.bulletin_board;
  ASSERT_NE(board, nullptr);
  // The tables exist but are empty, so opening the window already gives a definite status.
  EXPECT_EQ(karvel_label(), "Program Status: Not Busy");
  EXPECT_TRUE(karvel_items().empty());
  EXPECT_EQ(med_label(karvel("KARVEL Operational Status label 2")), "Data Status");
  Dimension width = 0, height = 0;
  XtVaGetValues(board, XmNwidth, &width, XmNheight, &height, NULL);
  EXPECT_GE(width, 632);
  EXPECT_GE(height, 335);
  // The refresh works in the status schema, so the session must be back in its own one or later
  // statements would miss their tables.
  EXPECT_EQ(session_schema(), schema());

  // Messages of both flags; tc_order 3 is followed by a blank line.
  watch("  river stages in  ", "Y", 3);
  watch("first", "Y", 1);
  watch("last", "Y", 9);
  watch("quiet", "N", 2);
  watch("busy", "b", -1, -1);
  orven_test::click_widget(karvel("Update"));
  orven_test::pump_events();
  EXPECT_EQ(karvel_label(), "Program Status: Busy with Briefing");
  EXPECT_EQ(karvel_items(), (items{"first", "river stages in", " ", "last"}));

  // Monitoring busy: the 'N' messages; both markers named.
  watch("Busy", "B", -2, -2);
  karvel_status_00();
  EXPECT_EQ(karvel_label(), "Program Status: Busy with Briefing and Busy Monitoring");
  EXPECT_EQ(karvel_items(), (items{"quiet"}));
  // Matches the lower-case message alone, so the 'Busy' marker survives and Monitoring stays in
  // the label.
  exec("delete from " + status_schema_ + ".watch_dog where message = 'busy'");
  karvel_status_00();
  EXPECT_EQ(karvel_label(), "Program Status: Busy Monitoring");
  picture(board, "karvel_operations_status");

  // A second open neither builds nor refreshes.
  watch("new", "N", 1);
  karvel_status();
  EXPECT_EQ(karvel_stat.bulletin_board, board);
  EXPECT_EQ(karvel_items(), (items{"quiet"}));

  // The hint, then Dismiss destroys the window.
  karvel_status_98();
  EXPECT_NE(orven_test::label_text(status_).find(
                "Update to update KARVEL Operational Status. Dismiss to exit ..."),
            std::string::npos);
  orven_test::click_widget(karvel("Dismiss"));
  orven_test::pump_events();
  // The pointer has to be null after Dismiss, as opening takes a set one to mean that the window
  // exists.
  EXPECT_EQ(karvel_stat.bulletin_board, nullptr);
}

// status_tables isn't called here, so the first query of each refresh fails on a missing table.
TEST_F(StatusWindows, FailedStatementsReportAndGoBackQuietly) {
  // No status tables at all (the focus hint of the new window is let pass
  // before each report is read).
  karvel_status();
  orven_test::pump_events();
  // The refresh is called directly, so that user_msg holds its report and not the hint of the
  // newly opened window.
  karvel_status_00();
  EXPECT_EQ(user_msg.option, 506);
  EXPECT_EQ(user_msg.id, 1);
  EXPECT_EQ(function(), "karvel_status_00");
  EXPECT_EQ(text(), status_schema_ + " watch_dog");
  // 42P01 is PostgreSQL's code for an undefined table. Finding it here shows that going back to
  // the session's schema afterwards didn't overwrite the first error.
  EXPECT_STREQ(user_msg.esql_state, "42P01");
  EXPECT_EQ(session_schema(), schema());
  // After a failure the label keeps its bare heading and claims neither busy nor idle.
  EXPECT_EQ(karvel_label(), "Program Status:");

  update_stats_status();
  orven_test::pump_events();
  update_stats_status_00();
  EXPECT_EQ(user_msg.option, 506);
  EXPECT_EQ(user_msg.id, 1);
  EXPECT_EQ(function(), "update_stats_status_00");
  EXPECT_EQ(text(), status_schema_ + " update_stats");
  EXPECT_EQ(session_schema(), schema());

  // KARVEL_SCHEMA unset: set_search_path reports 301; nothing else runs.
  unsetenv("KARVEL_SCHEMA");
  // Cleared first, because the earlier 506 would otherwise still be there if nothing were
  // reported.
  user_msg.option = 0;
  karvel_status_00();
  EXPECT_EQ(user_msg.option, 301);
  EXPECT_EQ(session_schema(), schema());
}

TEST_F(StatusWindows, UpdateStatisticsLinesAndBusyDatabases) {
  status_tables();
  // Rows come out by database, then table, then newest first, with blanks trimmed: db0 leads
  // though inserted last, and the pets run of January 2 stands above that of January 1. The table
  // name "all" stands for the whole database and is left out of the line.
  update("db1", "pets", "2026-01-01 03:00:00", "2026-01-01 04:00:00");
  update("db1", "all", "2026-01-01 01:00:00", "2026-01-01 02:00:00");
  update("db1", "pets", "2026-01-02 03:00:00", "2026-01-02 04:00:00");
  update("  db0 ", "roads", "2026-01-05 00:00:00", "2026-01-05 00:01:00");
  update_stats_status();
  orven_test::pump_events();
  Widget board = update_stats_stat.bulletin_board;
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(stats_label(), "Program Status: Not Busy");
  EXPECT_EQ(med_label(stats("Update Table Statistics Status label 2")), "Update Status");
  EXPECT_EQ(stats_items(),
            (items{"Database db0 table roads from 2026-01-05 00:00:00 until 2026-01-05 00:01:00",
                   "Database db1 from 2026-01-01 01:00:00 until 2026-01-01 02:00:00",
                   "Database db1 table pets from 2026-01-02 03:00:00 until 2026-01-02 04:00:00",
                   "Database db1 table pets from 2026-01-01 03:00:00 until 2026-01-01 04:00:00"}));

  // Rows for table "busy" go into the label and not into the list, which keeps its 4 lines. db1
  // has two and is named once with the earlier time, 01:00 and not 09:00; db1 also precedes db2
  // although it was inserted later.
  update("db2", "busy", "2026-02-02 02:00:00", nullptr);
  update("db1", "busy", "2026-02-01 09:00:00", nullptr);
  update("db1", "busy", "2026-02-01 01:00:00", nullptr);
  orven_test::click_widget(stats("Update"));
  orven_test::pump_events();
  EXPECT_EQ(stats_label(),
            "Program Status: Busy db1 (since 2026-02-01 01:00:00) db2 (since 2026-02-02 "
            "02:00:00)");
  EXPECT_EQ(stats_items().size(), 4u) << text();
  picture(board, "karvel_update_statistics_status");

  // Past 2047 characters the rest of the names are dropped.
  exec("insert into " + status_schema_ +
       ".update_stats select 'd' || lpad ( i::text , 60 , '0' ) , 'busy' , '2026-01-01' , null "
       "from generate_series ( 1 , 40 ) i");
  // Each generated name has 61 characters and takes 90 with its blank and date, so 40 of them need
  // 3600 and can't fit into 2047.
  update_stats_status_00();
  const std::string label = stats_label();
  EXPECT_LE(label.size(), 2047u);
  // A whole entry is added or none. The label must therefore end with a bracket, and the space
  // left unused must be smaller than about one entry.
  EXPECT_GT(label.size(), 2047u - 92);
  EXPECT_EQ(label.rfind(')'), label.size() - 1);
  // The first generated name, 59 zeros and a 1, is still there, so the cut falls at the end of the
  // list.
  EXPECT_NE(label.find(std::string(59, '0') + "1 (since"), std::string::npos);
}

TEST_F(StatusWindows, WhatsBusyAndStartUp) {
  status_tables();
  KARVEL_systems_14(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  Widget busy = KARVEL_systems_whats_busy_window();
  ASSERT_NE(busy, nullptr);
  EXPECT_TRUE(busy_items().empty());

  // The layer name tells which archiving run is meant: "busy" shows as All, "busy no tiles" as Non
  // tiles, "busy tiles" as Tiles.
  marker("busy", "2026-05-01 10:00:00");
  marker("busy no tiles", "2026-05-02 11:00:00");
  exec("insert into " + schema() +
       ".archive_control values ( '2026-05-03' , '2026-05-03' , "
       "'busy tiles' , 0 )");  // finished: no marker
  // Of several rows for one database the earliest time is shown, here April 30.
  update("db9", "busy", "2026-05-01 08:00:00", nullptr);
  update("db9", "busy", "2026-04-30 08:00:00", nullptr);
  watch("busy", "b", -1, -1, "2026-05-01 07:00:00");
  // For watch_dog markers it is the other way round: of the two rows the latest time, 09:00, is
  // shown.
  watch("Busy", "B", -2, -2, "2026-05-01 06:00:00");
  watch("Busy", "B", -2, -2, "2026-05-01 09:00:00");
  orven_test::click_widget(orven_test::find_widget(busy, "Update"));
  orven_test::pump_events();
  // Lines are grouped by source, archiving first, then statistics, then the watch_dog markers, and
  // not sorted by time.
  const items all = {"Archive ORVEN Layer: All (since 2026-05-01 10:00:00)",
                     "Archive ORVEN Layer: Non tiles (since 2026-05-02 11:00:00)",
                     "Update Table Statistics: db9 (since 2026-04-30 08:00:00)",
                     "KARVEL Operational Status: Briefing (since 2026-05-01 07:00:00 truncated "
                     "hour)",
                     "KARVEL Operational Status: Monitoring (since 2026-05-01 09:00:00 truncated "
                     "hour)"};
  EXPECT_EQ(busy_items(), all);
  EXPECT_EQ(session_schema(), schema());
  picture(busy, "karvel_whats_busy");

  // Start-Up: every marker goes, the open windows follow, What's Busy is
  // only emptied, and the window closes.
  watch("message", "Y", 1);
  // Opened before Start-Up so that there is a window whose label and list have to follow.
  karvel_status();
  orven_test::pump_events();
  EXPECT_EQ(karvel_label(), "Program Status: Busy with Briefing and Busy Monitoring");
  KARVEL_systems_13(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  Widget startup = KARVEL_systems_startup_window();
  ASSERT_NE(startup, nullptr);
  Widget label = orven_test::find_widget(startup, "KARVEL Systems Start-Up label");
  EXPECT_EQ(med_label(label),
            "Start-Up ONLY if KARVEL Systems and PostgreSQL host rebooted\n!! DO NOT use .netrc "
            "files !!");
  picture(startup, "karvel_start_up");
  orven_test::click_widget(orven_test::find_widget(startup, "Start-Up"));
  orven_test::pump_events();
  EXPECT_EQ(KARVEL_systems_startup_window(), nullptr);
  EXPECT_TRUE(busy_items().empty());
  EXPECT_EQ(karvel_label(), "Program Status: Not Busy");
  // With the monitoring marker gone the list is back to the 'Y' messages.
  EXPECT_EQ(karvel_items(), (items{"message"}));
  // The row left is the finished "busy tiles": its name matches a marker, but its
  // complete_datetime isn't the 1900 date.
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".archive_control"), "1");
  EXPECT_EQ(query_value("select count ( * ) from " + status_schema_ + ".update_stats"), "0");
  EXPECT_EQ(query_value("select count ( * ) from " + status_schema_ + ".watch_dog"), "1");
  // The list was only emptied by Start-Up; this refresh reads the tables and confirms that no
  // marker is left in them.
  KARVEL_systems_14_00();
  EXPECT_TRUE(busy_items().empty());
  EXPECT_EQ(session_schema(), schema());
}

TEST_F(StatusWindows, OlderArchiveLayoutAndFailedStartUp) {
  // The older archive_control: markers matched on archived_datetime, shown
  // with the marker date-time itself.
  exec("drop table " + schema() + ".archive_control");
  exec("create table " + schema() +
       ".archive_control ( archived_datetime timestamp , layer_name varchar(64) , code integer )");
  exec("insert into " + schema() +
       ".archive_control values ( '1900-01-01' , 'busy tiles' , 0 ) "
       ", ( '2026-01-01' , 'dem' , 0 )");
  exec("set search_path to " + status_schema_);
  // The install script creates watch_dog in the status schema through the search path set just
  // before. No update_stats is created, which makes the step between archiving and watch_dog fail.
  exec(orven_test::read_file(std::string(ORVEN_SOURCE_DIR) + "/install/watch_dog_schema"));
  exec("set search_path to public");
  // This marker would give a Monitoring line if the refresh went on past the failed step.
  watch("Busy", "B", -2, -2, "2026-05-01 06:00:00");
  KARVEL_systems_14(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  KARVEL_systems_14_00();
  // update_stats is missing: the archiving line stays, then 510.
  EXPECT_EQ(busy_items(), (items{"Archive ORVEN Layer: Tiles (since 1900-01-01 00:00:00)"}));
  EXPECT_EQ(user_msg.option, 510);
  EXPECT_EQ(function(), "KARVEL_systems_14_00");
  EXPECT_EQ(text(), status_schema_ + " update_stats");
  EXPECT_EQ(session_schema(), schema());

  // Start-Up: the archiving marker goes, then the missing update_stats
  // fails with 515; the window stays open; the watch_dog marker stays.
  KARVEL_systems_13(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  Widget startup = KARVEL_systems_startup_window();
  ASSERT_NE(startup, nullptr);
  // Called directly and not by a click, so that user_msg is read right after this step, before
  // other events can replace it.
  KARVEL_systems_13_01(nullptr, nullptr, nullptr);
  EXPECT_EQ(user_msg.option, 515);
  EXPECT_EQ(user_msg.id, 0);
  EXPECT_EQ(function(), "KARVEL_systems_13_01");
  EXPECT_EQ(text(), status_schema_ + " update_stats");
  EXPECT_EQ(KARVEL_systems_startup_window(), startup);
  // Just 'dem' is left: the marker deleted before the failure stays deleted, so Start-Up isn't
  // undone as a whole when a later step fails.
  EXPECT_EQ(
      query_value("select string_agg ( layer_name , ',' ) from " + schema() + ".archive_control"),
      "dem");
  // watch_dog comes after update_stats, so its marker was not reached.
  EXPECT_EQ(query_value("select count ( * ) from " + status_schema_ + ".watch_dog"), "1");
  EXPECT_EQ(session_schema(), schema());
  // The window that stayed open after the failure must still react to its buttons and close.
  orven_test::click_widget(orven_test::find_widget(startup, "Dismiss"));
  orven_test::pump_events();
  EXPECT_EQ(KARVEL_systems_startup_window(), nullptr);
}

}  // namespace
