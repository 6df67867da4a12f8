// The administration program's dialogs on the test display against a
// catalogue and status tables of the test's own: a main window (status
// label, drawing area) at the head of the cursor registry, the catalogue in
// the test's schema and watch_dog and update_stats in a second schema named
// by KARVEL_SCHEMA.
#ifndef ORVEN_KARVEL_WINDOW_FIXTURE_H
#define ORVEN_KARVEL_WINDOW_FIXTURE_H

#include "catalogue_fixture.h"
#include "x_fixture.h"

#include <Xm/DrawingA.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KARVEL_systems_dialogs.h"
#include "pg_access.h"

namespace karvel_test {

// The fixture's display shell, made and destroyed as an XTest does.
class display_shell : public orven_test::XTest {
 public:
  void up() { SetUp(); }
  void down() { TearDown(); }
  Widget top() const { return top_; }
  Widget form() const { return form_; }
  void TestBody() override {}
};

class KarvelWindow : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    shell_.up();
    if (shell_.top() == nullptr) GTEST_SKIP() << "no X display";
    status_schema_ = schema() + "_k";
    exec("drop schema if exists " + status_schema_ + " cascade");
    exec("create schema " + status_schema_);
    setenv("KARVEL_SCHEMA", status_schema_.c_str(), 1);
    status_ = XtVaCreateManagedWidget("status", xmLabelWidgetClass, shell_.form(), NULL);
    drawing_ = XtVaCreateManagedWidget("map", xmDrawingAreaWidgetClass, shell_.form(),
                                       XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, status_,
                                       XmNwidth, 100, XmNheight, 100, NULL);
    orven_test::pump_events();
    user_msg.top = shell_.top();
    user_msg.parent = shell_.form();
    user_msg.status_label = status_;
    user_msg.destination = UM_NOWHERE;
    displa.drawing_area = drawing_;
    manage_cursors(0, nullptr);
    ASSERT_TRUE(manage_cursors(1, shell_.form()));
    ASSERT_TRUE(manage_cursors(1, drawing_));
    KARVEL_systems_clear_dialogs();
    karvel_stat.parent = update_stats_stat.parent = shell_.top();
    karvel_stat.caption = "KARVEL Systems KARVEL Operational Status";
    update_stats_stat.caption = "KARVEL Systems Update Table Statistics Status";
  }
  void TearDown() override {
    if (shell_.top() != nullptr) {
      // Every dialog goes with the shell; their destroy callbacks clear them.
      shell_.down();
      manage_cursors(0, nullptr);
      displa.drawing_area = nullptr;
      user_msg.status_label = nullptr;
      user_msg.top = user_msg.parent = nullptr;
      exec("drop schema if exists " + status_schema_ + " cascade");
    }
    unsetenv("KARVEL_SCHEMA");
    CatalogueTest::TearDown();
  }

  // The layer dialogs' world: the common raster group described as the
  // installation does, reports and notes on standard output.
  void layer_world() {
    exec("update " + schema() +
         ".table_descriptions set description = 'Common Raster Layers' where code = 0");
    user_msg.destination = UM_STDOUT;
    user_msg.status = 1;
    setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
  }
  // A 2 x 3 raster registered in the common raster group.
  void raster(const std::string &name) {
    const std::string path = group_file(0, name + ".hdr");
    ASSERT_TRUE(orven_test::write_test_raster(path, 2, 3, {1, 2, 3, 4, 5, 6}));
    ASSERT_GT(register_layer(0, name, path), 0);
  }

  void status_tables() {
    exec("set search_path to " + status_schema_);
    for (const char *file : {"watch_dog_schema", "update_stats_schema"})
      exec(orven_test::read_file(std::string(ORVEN_SOURCE_DIR) + "/install/" + file));
    exec("set search_path to public");
  }
  // The schema the program's session works in now.
  static std::string session_schema() {
    pg_result_ptr result;
    if (!pg_exec("select current_schema ( )", nullptr, &result) || !result ||
        PQntuples(result.get()) != 1)
      return "?";
    return PQgetvalue(result.get(), 0, 0);
  }
  std::string text() const { return user_msg.text ? user_msg.text : ""; }
  std::string function() const { return user_msg.function ? user_msg.function : ""; }
  // The label's text as the windows write it (tag "MED").
  static std::string med_label(Widget label) {
    XmString string = nullptr;
    XtVaGetValues(label, XmNlabelString, &string, NULL);
    std::string value = orven_test::compound_text(string, "MED");
    XmStringFree(string);
    return value;
  }
  static void count_call(Widget, XtPointer calls, XtPointer) { ++*static_cast<int *>(calls); }
  // Clicks (x, y) of the widget until its callback `name` has run: a click
  // that Motif takes for the second of a double click is made again after
  // a pause (for at most `window_wait`).
  static bool click_until_called(Widget widget, const char *name, int x, int y) {
    int calls = 0;
    XtAddCallback(widget, name, count_call, &calls);
    bool first = true;
    orven_test::wait_until([&] {
      if (!first) {
        usleep(600000);
        orven_test::pump_events();
      }
      first = false;
      orven_test::click_at(widget, x, y);
      orven_test::pump_events();
      return calls > 0;
    });
    XtRemoveCallback(widget, name, count_call, &calls);
    return calls > 0;
  }
  // Chooses the item at `position` of a list by clicking it.
  static void choose(Widget list, int position) {
    ASSERT_GT(position, 0);
    XmListSetPos(list, position);
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    ASSERT_TRUE(XmListPosToBounds(list, position, &x, &y, &width, &height));
    EXPECT_TRUE(click_until_called(list, XmNbrowseSelectionCallback, x + width / 2, y + height / 2))
        << position;
  }
  // Clicks a button of a dialog; what was reported meanwhile.
  static std::string press(Widget board, const char *button) {
    Widget widget = orven_test::find_widget(board, button);
    EXPECT_NE(widget, nullptr) << button;
    if (widget == nullptr) return "";
    Dimension width = 0, height = 0;
    XtVaGetValues(widget, XmNwidth, &width, XmNheight, &height, NULL);
    orven_test::StdoutCapture capture;
    EXPECT_TRUE(click_until_called(widget, XmNactivateCallback, width / 2, height / 2)) << button;
    orven_test::pump_events();
    return capture.stop();
  }
  static std::string box(Widget box) {
    char *value = XmTextFieldGetString(box);
    std::string text = value;
    XtFree(value);
    return text;
  }
  static bool has(const std::string &out, const std::string &part) {
    return out.find(part) != std::string::npos;
  }
  // Saves the dialog's window as a PNG for a look; fails the test when it cannot.
  void picture(Widget board, const std::string &name) {
    orven_test::pump_events();
    std::string path;
    orven_test::wait_until([&] {
      path = orven_test::save_window_png(XtDisplay(board), XtWindow(XtParent(board)), name);
      return !path.empty();
    });
    EXPECT_FALSE(path.empty()) << name;
    if (!path.empty()) std::cerr << "picture: " << path << "\n";
  }

  display_shell shell_;
  Widget status_ = nullptr, drawing_ = nullptr;
  std::string status_schema_;
};

}  // namespace karvel_test

#endif
