// The computation's progress hints on a real status label: a loop's first
// and last percent are shown at once, the ones between at most ten a second
// (each costs the display's round trips), a long loop still moves the label
// on, and standard output keeps every hint.
#include "x_fixture.h"

#include "hydrograph_internal.h"
#include "test_support.h"

#include <Xm/Label.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using orven_test::label_text;

const char kFormat[] = "Generating unit hydrograph...  Computing time map %-d percent complete";

std::string hint(int percent) {
  char text[128];
  snprintf(text, sizeof text, kFormat, percent);
  return text;
}

class ProgressHintsX11Test : public orven_test::XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped()) return;
    orven_test::reset_user_msg();
    label_ = XtVaCreateManagedWidget("status", xmLabelWidgetClass, form_, NULL);
    orven_test::pump_events();
    user_msg.top = top_;
    user_msg.parent = form_;
    user_msg.status_label = label_;
    user_msg.destination = UM_STATUS_LABEL;
  }
  void TearDown() override {
    orven_test::reset_user_msg();
    XTest::TearDown();
  }

  Widget label_ = nullptr;
};

TEST_F(ProgressHintsX11Test, AQuickLoopShowsItsFirstAndLastPercent) {
  // Each hint asked for at the start of its row, as the time maps do: 400
  // rows (the last four all at 99 percent) and 37 (each row a percent of
  // its own, the last at 97).
  struct loop_case {
    int64_t rows;
    int last_percent;
  };
  for (const loop_case &c : {loop_case{400, 99}, loop_case{37, 97}}) {
    SCOPED_TRACE(c.rows);
    const int64_t first = 11, last = first + c.rows - 1;
    int32_t reported = -1;
    int changes = 0;
    std::string shown = label_text(label_);
    const auto start = std::chrono::steady_clock::now();
    for (int64_t row = first; row <= last; ++row) {
      report_row_progress(kFormat, row, first, last, &reported);
      const std::string now = label_text(label_);
      if (now != shown) ++changes;
      shown = now;
      if (row == first) {
        EXPECT_EQ(now, hint(0));
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The label ends on the last row's percent, as when every hint is shown.
    EXPECT_EQ(shown, hint(c.last_percent));
    // The first, the last, and one for each tenth of a second the loop took.
    EXPECT_LE(changes, 2 + static_cast<int>(seconds / 0.1) + 1) << seconds << " s";
  }
  orven_test::save_window_png(XtDisplay(top_), XtWindow(top_), "progress_hints_last");
}

TEST_F(ProgressHintsX11Test, ALongLoopMovesTheLabelOnAndAStoppedOneEndsOnItsLastPercent) {
  int32_t reported = -1;
  report_percent_hint(kFormat, 0, &reported);
  EXPECT_EQ(label_text(label_), hint(0));
  // A tenth of a second later the next percent is shown at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  report_percent_hint(kFormat, 7, &reported);
  EXPECT_EQ(label_text(label_), hint(7));
  // Percents coming faster wait; a loop that stops (the routing ends when
  // the water is out) shows the one it held.  (On a busy machine a tenth
  // of a second may pass between two reports: 8 is then shown at once and
  // 9 held.)
  report_percent_hint(kFormat, 8, &reported);
  report_percent_hint(kFormat, 9, &reported);
  if (label_text(label_) != hint(9)) {
    show_held_percent_hint();
  }
  EXPECT_EQ(label_text(label_), hint(9));
  // Nothing is held any more: a later message is not overwritten.
  XmString other = XmStringCreateLocalized(const_cast<char *>("Ready"));
  XtVaSetValues(label_, XmNlabelString, other, NULL);
  XmStringFree(other);
  show_held_percent_hint();
  EXPECT_EQ(label_text(label_), "Ready");
}

TEST_F(ProgressHintsX11Test, StandardOutputGetsEveryHint) {
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  int32_t reported = -1;
  orven_test::StdoutCapture capture;
  for (int64_t row = 1; row <= 300; ++row) report_row_progress(kFormat, row, 1, 300, &reported);
  const std::string out = capture.stop();
  int hints = 0;
  for (size_t at = out.find("percent complete"); at != std::string::npos;
       at = out.find("percent complete", at + 1))
    ++hints;
  EXPECT_EQ(hints, 100);
  EXPECT_NE(out.find(hint(0)), std::string::npos);
  EXPECT_NE(out.find(hint(99)), std::string::npos);
}

}  // namespace
