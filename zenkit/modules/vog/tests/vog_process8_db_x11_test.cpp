// vog as a program on the 8-bit PseudoColor display, one at a time with the
// other tests of that display (they share its colour cells and its screen).
#include "vog_world.h"
#include "vog_query_bar.h"

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "journey/journey_x11.h"
#include "support/program_process.h"
#include "zenkit_x11_support.h"

namespace {

// Starts the vog program on the display named by ORVEN_TEST_DISPLAY8 and drives it from outside,
// through its X windows. The first test gives it a colour file without colours, takes the drawn
// map and the Features toggles as a baseline, has two rasters refused, then compares both with
// that baseline. The second hands the display to the shared query bar scenario. Both skip when the
// variable is unset or empty.
class VogProcess8Test : public vog_test::VogWorld {};

// The largest window without children below `window`: the map's canvas.
Window map_canvas(Display *display, Window window) {
  journey::placed largest;
  // Strictly larger, so of two childless windows with equal areas the first one listed wins.
  for (const journey::placed &p : journey::windows_below(display, window))
    if (p.children == 0 && p.width * p.height > largest.width * largest.height) largest = p;
  return largest.id;
}

// A colour information file saying NOCOLORS: the rasters have no colour
// cells.  Choosing one in View - Features is refused by one box, above the
// Features window, and left out: the map keeps the outlines it drew and
// the None row stays chosen.
TEST_F(VogProcess8Test, ARasterWithoutColoursIsRefusedAndTheMapKept) {
  // Checked before the world is made and the program started, so a skipped run leaves nothing
  // behind.
  const char *display8 = getenv("ORVEN_TEST_DISPLAY8");
  if (display8 == nullptr || display8[0] == '\0') GTEST_SKIP() << "no 8-bit display";
  make_world();
  if (HasFatalFailure()) return;
  orven_test::write_file(rfc_dir() + "/karvel.vogp",
                         world_config() + "BASINS = " + names_.basins + "\n");
  mkdir(data_.file("color_tables").c_str(), 0755);
  // Written under the directory the program gets as ORVEN_HOME and QUENDA, and before it starts.
  orven_test::write_file(data_.file("color_tables/vog.cat"), "NOCOLORS\n\n");
  zenkit_test::ProgramProcess vog(
      VOG_PROGRAM, {"vog", "-acat", "-cvogp"}, data_.path(),
      {{"ORVEN_HOME", data_.path()}, {"QUENDA", data_.path()}, {"DISPLAY", display8}},
      data_.file("out.txt"));
  Display *display = XOpenDisplay(display8);
  ASSERT_NE(display, nullptr);
  const Window main =
      zenkit_test::wait_for_window(display, "Unit Hydrograph - " + names_.basins, 30);
  // ASSERT_NE leaves the test at once, so the connection is closed ahead of it.
  if (main == None) XCloseDisplay(display);
  ASSERT_NE(main, None) << vog.output();
  // Both outlive the polling: the last poll's canvas and pixels are the baseline for the
  // comparison at the end.
  Window canvas = None;
  std::vector<unsigned long> before;
  journey::wait_until(
      [&] {
        // Looked up again on each poll, since the main window can appear before its canvas is
        // there or drawn; without a canvas the earlier pixels are kept.
        canvas = map_canvas(display, main);
        before = canvas != None ? journey::settled_pixels(display, canvas) : before;
        return journey::drawn_pixels(before) > 100;
      },
      30);
  EXPECT_GT(journey::drawn_pixels(before), 100u) << "no outlines drawn\n" << vog.output();
  EXPECT_TRUE(journey::click_status_line(display, main));

  // View (the sixth title) - Features...; its Rasters rows: Aspect, Basins,
  // Elevation, Flow Accumulation, Flow Direction, Land Usage, Slope, None.
  const size_t titles = journey::menubar_titles(display, main).size();
  // The menu index counts from zero, so View is 5.
  EXPECT_GE(titles, 7u) << journey::describe(display, main);
  EXPECT_EQ(journey::choose_menu(display, main, {5, 0}), "");
  const Window features = zenkit_test::wait_for_window(display, "Features", 60);
  EXPECT_NE(features, None) << vog.output();
  // With no Features window the list stays empty; the size check then fails and the raster steps
  // are passed over.
  const std::vector<journey::placed> rows = features != None
                                                ? journey::first_radio_box(display, features)
                                                : std::vector<journey::placed>();
  EXPECT_EQ(rows.size(), 8u) << journey::describe(display, features);
  if (rows.size() == 8) {
    // Taken before any click: Flow Direction (4) and Slope (6) unchosen, None (7) chosen.
    const std::vector<unsigned long> flow_off = journey::indicator_pixels(display, rows[4]),
                                     slope_off = journey::indicator_pixels(display, rows[6]),
                                     none_on = journey::indicator_pixels(display, rows[7]);
    // Numbers the trace and the screenshot: 1 for Flow Direction, 2 for Slope.
    int refusals = 0;
    for (const journey::placed &row : {rows[4], rows[6]}) {
      SCOPED_TRACE(++refusals);
      ASSERT_TRUE(journey::click(display, row.id, 10, row.height / 2, 1, features));
      const Window refusal = zenkit_test::wait_for_window(display, "ERROR", 60);
      ASSERT_NE(refusal, None) << "the raster was not refused\n" << vog.output();
      EXPECT_TRUE(journey::wait_until(
          [&] { return journey::stacked_above(display, refusal, features); }, 10))
          << "the box is stacked under the Features window";
      EXPECT_TRUE(journey::framed_above(display, refusal, features))
          << "the box is shown under the Features window";
      usleep(300000);
      vog_test::keep_png(
          zenkit_test::save_window_png(display, DefaultRootWindow(display),
                                       "vog_nocolors_raster_refused_" + std::to_string(refusals)));
      zenkit_test::send_close(display, refusal);
      // The first box must be gone before the next search, which would otherwise find it again by
      // the same title. That search expects nothing, so a good run waits out its two seconds.
      EXPECT_TRUE(journey::wait_gone(display, "ERROR", 30));
      EXPECT_EQ(zenkit_test::wait_for_window(display, "ERROR", 2), None) << "a second box came";
    }
    // Polled, because the toggles may be redrawn a little after the box closes.
    EXPECT_TRUE(journey::wait_until(
        [&] {
          return journey::indicator_pixels(display, rows[4]) == flow_off &&
                 journey::indicator_pixels(display, rows[6]) == slope_off &&
                 journey::indicator_pixels(display, rows[7]) == none_on;
        },
        10))
        << "a refused raster's row stays chosen";
    const std::vector<journey::placed> buttons = journey::dialog_buttons(display, features);
    ASSERT_FALSE(buttons.empty()) << journey::describe(display, features);
    // The dialog is closed before the canvas is read, so that it cannot lie over the map.
    ASSERT_TRUE(journey::click_middle(display, buttons[0], features));
    EXPECT_TRUE(journey::wait_gone(display, "Features", 30));
    // Compared pixel by pixel, so an outline that moved fails even when the drawn count is the
    // same; the counts only help the message.
    const std::vector<unsigned long> after = journey::settled_pixels(display, canvas);
    EXPECT_TRUE(after == before) << "the map changed after the refusal: "
                                 << journey::drawn_pixels(after) << " pixels drawn, "
                                 << journey::drawn_pixels(before) << " before";
    usleep(300000);
    vog_test::keep_png(
        zenkit_test::save_window_png(display, main, "vog_nocolors_map_after_refusal"));
  }
  // Needs the connection still open, so XCloseDisplay comes after the exit status is checked.
  zenkit_test::send_close(display, main);
  EXPECT_EQ(vog.wait_exit(30), 0) << vog.output();
  XCloseDisplay(display);
}

// The query bar's every end, as on the 24-bit display.
class VogQueryBar8Process : public vog_test::VogQueryBar {};

TEST_F(VogQueryBar8Process, EveryEndOfTheQueryBarLeavesTheMenusAnswering) {
  const char *display8 = getenv("ORVEN_TEST_DISPLAY8");
  if (display8 == nullptr || display8[0] == '\0') GTEST_SKIP() << "no 8-bit display";
  // The second argument tells this run apart from one on another display.
  every_end_of_the_query_bar(display8, "8bit");
}

}  // namespace
