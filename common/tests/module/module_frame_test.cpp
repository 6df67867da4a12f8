// The module frame: captions and their limits, time zone and daylight
// saving from the environment, routing, and the mail of cached errors
// through a recording `mail` program on a test PATH.
#include "test_support.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using orven_test::ScopedEnv;
using orven_test::ScratchDir;
using orven_test::StdoutCapture;

// Runs the frame's two entry points, init_common_externals and update_common_externals, through
// start, window opening, window closing and exit, and checks the global records they fill. Those
// records outlive a test, so the tests call initialize before they check anything, and clear by
// hand the fake handles they plant. initialize passes writable local copies that are gone when it
// returns, so the captions are compared after their source has vanished. The mail tests put a
// shell script named mail first on PATH, let report_failure fill user_msg.error_cache, and read
// what the script recorded after GO_TERMINATE.
Boolean initialize(const std::string &caption) {
  char name[] = "KARVEL_systems";
  std::string copy = caption;
  return init_common_externals(GO_INITIALIZE, name, &copy[0]);
}

class ModuleFrame : public ::testing::Test {
 protected:
  // The cache is freed and nulled before the rest of user_msg is reset, so no dangling pointer is
  // left to the next test. free accepts null, so a test that cached nothing passes through here
  // too.
  void TearDown() override {
    free(user_msg.error_cache);
    user_msg.error_cache = nullptr;
    orven_test::reset_user_msg();
  }
};

TEST_F(ModuleFrame, CaptionsAndTheirLimits) {
  // The blanks in front and the tab behind must be trimmed before a suffix is added: the message
  // caption below is "KARVEL Systems Messages", with single spaces.
  ASSERT_TRUE(initialize("  KARVEL Systems\t"));
  EXPECT_STREQ(user_msg.module, "KARVEL_systems");
  EXPECT_STREQ(user_msg.caption, "KARVEL Systems Messages");
  EXPECT_STREQ(archive_ORVEN_stat.caption, "KARVEL Systems Archive GIS Layer Status");
  EXPECT_STREQ(time_zon.caption, "KARVEL Systems Time Zone");
  EXPECT_STREQ(widget_windo.caption, "KARVEL Systems Widget Window");
  EXPECT_EQ(user_msg.destination, UM_STDOUT);
  EXPECT_EQ(user_msg.status, 1);
  EXPECT_EQ(user_msg.option, -1);
  EXPECT_EQ(archive_ORVEN_stat.code, -1);
  EXPECT_EQ(graphic_windo.first, 1);

  // The longest suffix checked in these tests, " Update Table Statistics Status", has 31
  // characters: a caption of 224 makes 255 and passes, one of 226 makes 257 and is refused with id
  // 10. At 229 the 27-character viewer and query suffixes already make 256, and the id is 5.
  struct {
    size_t length;
    bool ok;
    int32_t id;
  } cases[] = {{224, true, 0}, {229, false, 5}, {226, false, 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    StdoutCapture capture;
    Boolean ok = initialize(std::string(c.length, 'c'));
    std::string out = capture.stop();
    EXPECT_EQ(ok != 0, c.ok);
    if (!c.ok) {
      EXPECT_EQ(user_msg.id, c.id);
      // The report quotes the caption as it was given, with no suffix between it and " too long".
      EXPECT_NE(out.find(std::string(c.length, 'c') + " too long"), std::string::npos) << out;
    }
  }
}

TEST_F(ModuleFrame, ViewerRecordResetCaptionAndParent) {
  // Every byte is made non-zero, so a zero, null or empty field below proves that the start wrote
  // it. The pointers are garbage as well, so the start must overwrite them without following them.
  memset(&displa, 0x5a, sizeof displa);
  ASSERT_TRUE(initialize("KARVEL Systems"));
  EXPECT_STREQ(displa.view_dialog_caption, "KARVEL Systems Geospatial Database Viewer");
  EXPECT_EQ(displa.raster_mode, 4);
  EXPECT_EQ(displa.drawing_area, nullptr);
  EXPECT_EQ(displa.parent_widget, nullptr);
  EXPECT_EQ(displa.pixmap, 0u);
  EXPECT_EQ(displa.number_of_vector_layers, 0);
  EXPECT_STREQ(displa.default_raster_layer, "");
  // This is the lowest finite double, so any finite longitude compares at or above it.
  EXPECT_EQ(displa.max_lon, -1.7976931348623157e308);
  EXPECT_EQ(displa.manage_tiles, 1);
  EXPECT_EQ(displa.post_processed_assimilated, 1);
  // the window opening becomes the parent of the viewer's dialogs
  Widget parent = reinterpret_cast<Widget>(&displa);  // any non-null handle, never used
  update_common_externals(GO_OPEN, parent, nullptr);
  EXPECT_EQ(displa.parent_widget, parent);
  update_common_externals(GO_CLOSE, nullptr, nullptr);
  // Cleared by hand, so that the fake handle does not stay in the record for a later test.
  displa.parent_widget = nullptr;
}

TEST_F(ModuleFrame, QueryAndCursorPositionRecords) {
  Widget stale = reinterpret_cast<Widget>(&query_disp);  // any non-null handle, never used
  query_disp.bulletin_board = query_disp.parent = stale;
  cursor_pos.bulletin_board = cursor_pos.parent = stale;
  // Non-null arrays, so that the null pointers expected after the start show that it reset them.
  cursor_pos.coordinates = static_cast<double *>(malloc(4 * sizeof(double)));
  cursor_pos.screen_coordinates = static_cast<int *>(malloc(6 * sizeof(int)));
  ASSERT_TRUE(initialize("KARVEL Systems"));
  EXPECT_STREQ(cursor_pos.caption, "KARVEL Systems Cursor Position");
  EXPECT_STREQ(query_disp.caption, "KARVEL Systems Query Displayed GIS Layers");
  EXPECT_EQ(query_disp.bulletin_board, nullptr);
  EXPECT_EQ(query_disp.parent, nullptr);
  EXPECT_EQ(cursor_pos.bulletin_board, nullptr);
  EXPECT_EQ(cursor_pos.parent, nullptr);
  EXPECT_EQ(cursor_pos.coordinates, nullptr);
  EXPECT_EQ(cursor_pos.screen_coordinates, nullptr);
  // the window opening becomes the parent of both dialogs
  update_common_externals(GO_OPEN, stale, nullptr);
  EXPECT_EQ(query_disp.parent, stale);
  EXPECT_EQ(cursor_pos.parent, stale);
  update_common_externals(GO_CLOSE, nullptr, nullptr);
  // the vertex arrays the record owns are freed at exit
  cursor_pos.coordinates = static_cast<double *>(malloc(4 * sizeof(double)));
  cursor_pos.screen_coordinates = static_cast<int *>(malloc(6 * sizeof(int)));
  // Exit takes neither a module name nor a caption. Both pointers must be null afterwards, or a
  // second exit would free the same arrays again.
  EXPECT_TRUE(init_common_externals(GO_TERMINATE, nullptr, nullptr));
  EXPECT_EQ(cursor_pos.coordinates, nullptr);
  EXPECT_EQ(cursor_pos.screen_coordinates, nullptr);
  query_disp.parent = cursor_pos.parent = nullptr;
  displa.parent_widget = nullptr;
  user_msg.parent = user_msg.top = nullptr;
}

// Every record the frame owns is reset and captioned at start; opening the
// window makes it the parent of each of them, and leaves the Layer Status
// group and the status tables' schema alone.
TEST_F(ModuleFrame, RecordsResetAndParentedByTheWindow) {
  Widget stale = reinterpret_cast<Widget>(&karvel_stat);  // any non-null handle, never used
  karvel_stat.bulletin_board = karvel_stat.parent = stale;
  update_stats_stat.bulletin_board = update_stats_stat.parent = stale;
  // The buttons and the schema get recognisable values before the start, because both the start
  // and the window opening must leave them as they are.
  layer_stat.archive_button = layer_stat.permanent_button = layer_stat.temporary_button = stale;
  snprintf(KARVEL_schema, sizeof KARVEL_schema, "%s", "operations");
  ASSERT_TRUE(initialize("KARVEL Systems"));
  // The table is built after the start, so it holds the handles and captions the start left; the
  // name tells which record failed.
  struct {
    const char *name;
    Widget bulletin_board;
    const char *caption;
    const char *expected;
  } records[] = {
      {"karvel_stat", karvel_stat.bulletin_board, karvel_stat.caption,
       "KARVEL Systems KARVEL Operations Status"},
      {"update_stats_stat", update_stats_stat.bulletin_board, update_stats_stat.caption,
       "KARVEL Systems Update Table Statistics Status"},
      {"archive_ORVEN_stat", archive_ORVEN_stat.bulletin_board, archive_ORVEN_stat.caption,
       "KARVEL Systems Archive GIS Layer Status"},
      {"coord_format", coord_format.bulletin_board, coord_format.caption,
       "KARVEL Systems Coordinate Format"},
      {"db_poly", db_poly.bulletin_board, db_poly.caption, "KARVEL Systems Database Polygon"},
      {"graphic_windo", graphic_windo.bulletin_board, graphic_windo.caption,
       "KARVEL Systems Graphic Window"},
      {"time_zon", time_zon.bulletin_board, time_zon.caption, "KARVEL Systems Time Zone"},
      {"widget_windo", widget_windo.bulletin_board, widget_windo.caption,
       "KARVEL Systems Widget Window"},
  };
  for (const auto &r : records) {
    EXPECT_EQ(r.bulletin_board, nullptr) << r.name;
    EXPECT_STREQ(r.caption, r.expected) << r.name;
  }
  EXPECT_EQ(karvel_stat.parent, nullptr);
  EXPECT_EQ(update_stats_stat.parent, nullptr);
  EXPECT_EQ(layer_stat.archive_button, stale);
  EXPECT_STREQ(KARVEL_schema, "operations");

  // A different address from stale, so that a parent left over from before cannot pass for the one
  // set by the opening.
  Widget window = reinterpret_cast<Widget>(&update_stats_stat);  // never used as a widget
  Widget label = reinterpret_cast<Widget>(&layer_stat);
  update_common_externals(GO_OPEN, window, label);
  const Widget parents[] = {archive_ORVEN_stat.parent,
                            coord_format.parent,
                            cursor_pos.parent,
                            db_poly.parent,
                            graphic_windo.parent,
                            karvel_stat.parent,
                            query_disp.parent,
                            time_zon.parent,
                            update_stats_stat.parent,
                            widget_windo.parent,
                            displa.parent_widget,
                            user_msg.parent,
                            user_msg.top};
  for (size_t i = 0; i < sizeof parents / sizeof parents[0]; ++i)
    EXPECT_EQ(parents[i], window) << i;
  EXPECT_EQ(user_msg.status_label, label);
  // Opening with a status label routes messages to it; closing the window must bring them back to
  // standard output.
  EXPECT_EQ(user_msg.destination, UM_STATUS_LABEL);
  EXPECT_EQ(layer_stat.archive_button, stale);
  EXPECT_EQ(layer_stat.temporary_button, stale);
  EXPECT_STREQ(KARVEL_schema, "operations");
  update_common_externals(GO_CLOSE, nullptr, nullptr);
  EXPECT_EQ(user_msg.destination, UM_STDOUT);
  // Nothing of the window stays behind for the next test.
  ASSERT_TRUE(initialize("KARVEL Systems"));
  // The start leaves these two alone, as checked above, so calling it again does not clear them
  // and the test has to.
  layer_stat = {};
  KARVEL_schema[0] = '\0';
  user_msg.status_label = nullptr;
}

TEST_F(ModuleFrame, TimeZoneAndDaylightSaving) {
  ScopedEnv summer("ORVEN_DAYLIGHT_SAVINGS", "0");
  // An unset variable, text that is no number and 13.25 all fall back to 6; 5 and 3.5 are taken as
  // given, so fractions are allowed.
  struct {
    const char *setting;
    double zone;
  } cases[] = {{nullptr, 6.0}, {"abc", 6.0}, {"5", 5.0}, {"13.25", 6.0}, {"3.5", 3.5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    // Set before initialize, which reads the environment at the start.
    ScopedEnv zone("ORVEN_TIME_ZONE", c.setting);
    ASSERT_TRUE(initialize("KARVEL Systems"));
    EXPECT_EQ(time_zon.daylight_savings, 0);
    EXPECT_DOUBLE_EQ(time_zon.time_zone, c.zone);
    // With daylight saving off, the difference is the zone itself.
    EXPECT_DOUBLE_EQ(time_zon.difference, c.zone);
  }
}

TEST_F(ModuleFrame, FocusMessageKeepsTheRouting) {
  ASSERT_TRUE(initialize("KARVEL Systems"));
  // A destination other than the default, so that a focus message which failed to restore the
  // routing would show.
  user_msg.destination = UM_MAIL;
  StdoutCapture capture;
  module_focus_message("hint");  // no status label: the reporter says so
  capture.stop();
  EXPECT_EQ(user_msg.destination, UM_MAIL);
  update_common_externals(GO_CLOSE, nullptr, nullptr);
  EXPECT_EQ(user_msg.destination, UM_STDOUT);
}

// A `mail` program that records its arguments, one a line, and its input.
class MailTest : public ModuleFrame {
 protected:
  // The script counts the args files already present before it writes its own, so the first mail
  // leaves args0 and input0 and the second args1 and input1. It ends with MAIL_TEST_STATUS, or 0
  // when that is unset, which lets a case make mail fail.
  void SetUp() override {
    std::string script =
        "#!/bin/sh\n"
        "n=$(ls '" +
        dir_.path() +
        "' | grep -c '^args')\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
        dir_.path() + "'/args$n\n" + "cat > '" + dir_.path() + "'/input$n\n" +
        "exit ${MAIL_TEST_STATUS:-0}\n";
    orven_test::write_file(dir_.file("mail"), script);
    chmod(dir_.file("mail").c_str(), 0755);
    // The scratch directory comes first so that this mail is found before an installed one. The
    // old PATH stays behind it because the script itself needs ls, grep and cat.
    path_ = dir_.path() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  }
  ScratchDir dir_;
  std::string path_;
};

TEST_F(MailTest, CachedErrorsAreMailedThroughAnArgumentVector) {
  ScopedEnv path("PATH", path_.c_str());
  ScopedEnv to("ORVEN_MAIL", "ops@example.org");
  // Without a forward address exactly one mail is due.
  ScopedEnv forward("ORVEN_MAIL_OUT_FWD", nullptr);
  ASSERT_TRUE(initialize("KARVEL Systems"));
  user_msg.destination = UM_MAIL;
  // A cached line equal to the old here-document's end marker, a quote and
  // a percent sign stay data.
  const std::string hostile = "bad\nKARVEL_HERE_MAIL\ntouch " + dir_.file("ran") + "\n\"%s%n";
  report_failure(-1, hostile.c_str(), "f", 0);
  report_failure(0, "a note is never cached", nullptr, 0);
  ASSERT_NE(user_msg.error_cache, nullptr);
  EXPECT_TRUE(init_common_externals(GO_TERMINATE, nullptr, nullptr));
  EXPECT_EQ(user_msg.error_cache, nullptr);
  // One argument a line: the module name is the subject, and "--" ends the options, so what
  // follows can only be a recipient.
  EXPECT_EQ(orven_test::read_file(dir_.file("args0")), "-s\nKARVEL_systems\n--\nops@example.org\n");
  std::string input = orven_test::read_file(dir_.file("input0"));
  // rfind from position 0 can match only at the start, so this says the input begins with the host
  // line.
  EXPECT_EQ(input.rfind("Host: ", 0), 0u) << input;
  EXPECT_NE(input.find("\nModule: KARVEL_systems\n"), std::string::npos) << input;
  EXPECT_NE(input.find(hostile), std::string::npos) << input;
  EXPECT_EQ(input.find("a note"), std::string::npos) << input;
  // The file would exist if a shell had run the touch line in the cached text.
  EXPECT_FALSE(orven_test::file_exists(dir_.file("ran")));
  EXPECT_FALSE(orven_test::file_exists(dir_.file("args1")));

  // An empty cache sends nothing.
  EXPECT_TRUE(init_common_externals(GO_TERMINATE, nullptr, nullptr));
  EXPECT_FALSE(orven_test::file_exists(dir_.file("args1")));
}

TEST_F(MailTest, ForwardAndFailures) {
  ScopedEnv path("PATH", path_.c_str());
  ScopedEnv forward("ORVEN_MAIL_OUT_FWD", "far@example.org");
  // The mails column counts runs of the script. Without a gateway the first mail has already gone
  // when the forward fails, so it is 1; a missing or option-like recipient stops before any run,
  // so it is 0; a first mail that exits with 3 is not followed by the forward.
  struct {
    const char *name;
    const char *recipient;
    const char *gateway;
    const char *status;
    bool result;
    int mails;
    const char *reason;
  } cases[] = {
      {"both mails", "ops", "gw", "0", true, 2, ""},
      {"no gateway", "ops", nullptr, "0", false, 1,
       "Environment variable ORVEN_MAIL_OUT_GW not defined"},
      {"no recipient", nullptr, "gw", "0", false, 0, "Environment variable ORVEN_MAIL not defined"},
      {"option as recipient", "-Sx=y", "gw", "0", false, 0, "Invalid mail recipient"},
      {"mail fails", "ops", "gw", "3", false, 1, "Unable to email error messages 1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The script numbers its files by those present, so each case must start with none for its
    // first mail to be args0.
    std::string rm = "rm -f '" + dir_.path() + "'/args* '" + dir_.path() + "'/input*";
    ASSERT_EQ(system(rm.c_str()), 0);
    ASSERT_TRUE(initialize("KARVEL Systems"));
    user_msg.destination = UM_MAIL;
    {
      // A valid recipient while the error is cached, whatever the case; only the exit below meets
      // the case's own setting.
      ScopedEnv to("ORVEN_MAIL", "ops");
      StdoutCapture quiet;  // the reporter's own warnings while caching
      report_failure(-1, "cached 100%", "f", 0);
      quiet.stop();
    }
    ScopedEnv to("ORVEN_MAIL", c.recipient);
    ScopedEnv gateway("ORVEN_MAIL_OUT_GW", c.gateway);
    ScopedEnv status("MAIL_TEST_STATUS", c.status);
    StdoutCapture capture;
    Boolean ok = init_common_externals(GO_TERMINATE, nullptr, nullptr);
    std::string out = capture.stop();
    EXPECT_EQ(ok != 0, c.result);
    int mails = 0;
    while (orven_test::file_exists(dir_.file("args" + std::to_string(mails)))) ++mails;
    EXPECT_EQ(mails, c.mails);
    if (c.mails == 2) {
      // The forward goes to the gateway, and the final address travels in the subject.
      EXPECT_EQ(orven_test::read_file(dir_.file("args1")),
                "-s\nKARVEL_systems (forward to far@example.org)\n--\ngw\n");
    }
    if (c.reason[0] != '\0') {
      EXPECT_NE(out.find(std::string("init_common_externals\n\n") + c.reason), std::string::npos)
          << out;
      // When mailing fails, the cached errors are printed instead, so they are not lost. The
      // percent sign must come through unchanged.
      EXPECT_NE(out.find("cached 100%"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    // The cache is emptied after a failure as well, so a later exit does not send the same errors
    // again.
    EXPECT_EQ(user_msg.error_cache, nullptr);
  }
}

}  // namespace
