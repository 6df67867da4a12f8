// quenda as a program on the 8-bit PseudoColor display, one at a time with
// the other tests of that display: they share its colour cells and its one
// screen, where two programs' main windows, both named "QUENDA", would be
// taken for each other (one test picturing and closing the other's window
// and leaving its own open).
#include "quenda_program.h"

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "journey/journey_x11.h"

namespace {

using quenda_test::keep_shot;
using quenda_test::largest_leaf;
using quenda_test::QuendaProgramTest;

TEST_F(QuendaProgramTest, OptionAOnTheEightBitDisplay) {
  const char *display8 = getenv("ORVEN_TEST_DISPLAY8");
  if (display8 == nullptr || display8[0] == '\0') GTEST_SKIP() << "no 8-bit display";
  // No colour information file was left: the colours of the configuration.
  EXPECT_EQ(run_and_close({"-aqcol", "-cops"}, "ops", display8, "quenda_program_8bit"), 0)
      << output_;
  EXPECT_EQ(output_.find("Terminal Error"), std::string::npos) << output_;
}

// A colour information file saying NOCOLORS: the program runs without
// colours, its rasters kept without cells, and says nothing of themes.  A
// raster chosen in View - Features is refused ("no colour cells", one box,
// above the Features window) and left out: the map keeps the outlines it
// drew, the None entry stays chosen, and None changes nothing either.
TEST_F(QuendaProgramTest, NoColoursFromTheInformationFileDropsNoLayer) {
  const char *display8 = getenv("ORVEN_TEST_DISPLAY8");
  if (display8 == nullptr || display8[0] == '\0') GTEST_SKIP() << "no 8-bit display";
  auto nocolors = [](const orven_test::ScratchDir &dir) {
    mkdir(dir.file("color_tables").c_str(), 0755);
    orven_test::write_file(dir.file("color_tables/quenda.cat"), "NOCOLORS\n\n");
  };
  auto choose_a_raster = [&](Display *display, Window main, zenkit_test::ProgramProcess &quenda) {
    int area = 0;
    const Window canvas = largest_leaf(display, main, &area);
    ASSERT_NE(canvas, None);
    const std::vector<unsigned long> before = journey::settled_pixels(display, canvas);
    ASSERT_GT(journey::drawn_pixels(before), 100u) << "no outlines drawn";
    ASSERT_TRUE(journey::click_status_line(display, main));

    // View (the sixth title) - Features...; its Rasters entries: Aspect,
    // Basins, Opened Flow directions, Elevation, ..., None (the ninth).
    auto open_features = [&] {
      const size_t titles = journey::menubar_titles(display, main).size();
      EXPECT_GE(titles, 7u) << journey::describe(display, main);
      const std::string chosen = journey::choose_menu(display, main, {5, 0});
      EXPECT_EQ(chosen, "");
      if (titles < 7 || chosen != "") return Window(None);
      return zenkit_test::wait_for_window(display, "Features", 60);
    };
    Window features = open_features();
    ASSERT_NE(features, None) << quenda.output();
    std::vector<journey::placed> toggles = journey::first_radio_box(display, features);
    ASSERT_EQ(toggles.size(), 9u) << journey::describe(display, features);
    keep_shot(display, features, "quenda_nocolors_features");
    const std::vector<unsigned long> elevation_off = journey::indicator_pixels(display, toggles[3]),
                                     none_on = journey::indicator_pixels(display, toggles[8]);
    EXPECT_NE(elevation_off, none_on) << "the None entry does not show chosen";

    // Elevation, then Ref. Flow directions: each refused by one box, above
    // the Features window (the second box used to open behind it).
    const std::vector<unsigned long> reference_off = journey::indicator_pixels(display, toggles[5]);
    int refusals = 0;
    for (const journey::placed &entry : {toggles[3], toggles[5]}) {
      SCOPED_TRACE(++refusals);
      ASSERT_TRUE(journey::click(display, entry.id, 10, entry.height / 2, 1, features));
      const Window refusal = zenkit_test::wait_for_window(display, "ERROR", 60);
      ASSERT_NE(refusal, None) << "the raster was not refused\n" << quenda.output();
      EXPECT_TRUE(journey::wait_until(
          [&] { return journey::stacked_above(display, refusal, features); }, 10))
          << "the box is stacked under the Features window";
      EXPECT_TRUE(journey::framed_above(display, refusal, features))
          << "the box is shown under the Features window";
      keep_shot(display, DefaultRootWindow(display),
                "quenda_nocolors_raster_refused_" + std::to_string(refusals));
      zenkit_test::send_close(display, refusal);
      EXPECT_TRUE(journey::wait_gone(display, "ERROR", 30));
      EXPECT_EQ(zenkit_test::wait_for_window(display, "ERROR", 2), None) << "a second box came";
    }

    // The entries say what is drawn: None, not a refused raster.
    EXPECT_TRUE(journey::wait_until(
        [&] {
          return journey::indicator_pixels(display, toggles[3]) == elevation_off &&
                 journey::indicator_pixels(display, toggles[5]) == reference_off &&
                 journey::indicator_pixels(display, toggles[8]) == none_on;
        },
        10))
        << "the refused raster's entry stays chosen";
    keep_shot(display, features, "quenda_nocolors_features_after");

    // Close: the map as it was, its outlines drawn.
    std::vector<journey::placed> buttons = journey::dialog_buttons(display, features);
    ASSERT_FALSE(buttons.empty()) << journey::describe(display, features);
    ASSERT_TRUE(journey::click_middle(display, buttons[0], features));
    EXPECT_TRUE(journey::wait_gone(display, "Features", 30));
    std::vector<unsigned long> after = journey::settled_pixels(display, canvas);
    EXPECT_TRUE(after == before) << "the map changed after the refusal: "
                                 << journey::drawn_pixels(after) << " pixels drawn, "
                                 << journey::drawn_pixels(before) << " before";
    keep_shot(display, main, "quenda_nocolors_map_after_refusal");

    // Features - None - Close: still the same map.
    features = open_features();
    ASSERT_NE(features, None) << quenda.output();
    toggles = journey::first_radio_box(display, features);
    ASSERT_EQ(toggles.size(), 9u) << journey::describe(display, features);
    ASSERT_TRUE(journey::click(display, toggles[8].id, 10, toggles[8].height / 2, 1, features));
    buttons = journey::dialog_buttons(display, features);
    ASSERT_FALSE(buttons.empty()) << journey::describe(display, features);
    ASSERT_TRUE(journey::click_middle(display, buttons[0], features));
    EXPECT_TRUE(journey::wait_gone(display, "Features", 30));
    after = journey::settled_pixels(display, canvas);
    EXPECT_TRUE(after == before) << "None left another map: " << journey::drawn_pixels(after)
                                 << " pixels drawn, " << journey::drawn_pixels(before) << " before";
    EXPECT_EQ(zenkit_test::wait_for_window(display, "ERROR", 1), None);
  };
  EXPECT_EQ(run_and_close({"-acat", "-cops"}, "ops", display8, "quenda_program_nocolors", nocolors,
                          choose_a_raster),
            0)
      << output_;
  EXPECT_EQ(output_.find("Theme out of Range"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("Unrecoverable Error"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("Terminal Error"), std::string::npos) << output_;
}

TEST_F(QuendaProgramTest, APolygonBeingMarkedKeepsTheMapUnderAMenuOnTheEightBitDisplay) {
  const char *display8 = getenv("ORVEN_TEST_DISPLAY8");
  if (display8 == nullptr || display8[0] == '\0') GTEST_SKIP() << "no 8-bit display";
  polygon_kept_through_a_menu(display8, "quenda_polygon_menu_8bit");
}

}  // namespace
