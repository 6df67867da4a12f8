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

// The canvas's pixels, row by row; empty when it is gone.
std::vector<unsigned long> canvas_pixels(Display *display, Window canvas) {
  std::vector<unsigned long> pixels;
  journey::quiet_errors quiet(display);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, canvas, &a)) return pixels;
  XImage *image = XGetImage(display, canvas, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// The canvas once two looks agree (a redraw or a dialog's leaving ends).
std::vector<unsigned long> settled_pixels(Display *display, Window canvas) {
  std::vector<unsigned long> last, now;
  journey::wait_until(
      [&] {
        now = canvas_pixels(display, canvas);
        const bool same = !now.empty() && now == last;
        last = now;
        if (!same) usleep(200000);
        return same;
      },
      15);
  return now;
}

// The pixels of the canvas that are not its background (its corner).
size_t drawn_pixels(const std::vector<unsigned long> &pixels) {
  if (pixels.empty()) return 0;
  return static_cast<size_t>(
      std::count_if(pixels.begin(), pixels.end(), [&](unsigned long p) { return p != pixels[0]; }));
}

// The entries of a dialog's radio boxes, box by box (left to right, top to
// bottom), each top to bottom: the windows whose children are all toggles
// of one height and no children of their own.
std::vector<std::vector<journey::placed>> radio_boxes(Display *display, Window dialog) {
  std::vector<std::pair<journey::placed, std::vector<journey::placed>>> found;
  for (const journey::placed &box : journey::windows_below(display, dialog)) {
    if (box.children < 2) continue;
    std::vector<journey::placed> entries;
    for (Window child : journey::children_of(display, box.id)) {
      journey::placed p;
      if (journey::place_of(display, child, &p) && p.children == 0 && p.height >= 16 &&
          p.height <= 32)
        entries.push_back(p);
    }
    if (entries.size() != static_cast<size_t>(box.children) ||
        std::any_of(entries.begin(), entries.end(),
                    [&](const journey::placed &e) { return e.height != entries[0].height; }))
      continue;
    std::sort(entries.begin(), entries.end(),
              [](const journey::placed &a, const journey::placed &b) { return a.y < b.y; });
    found.emplace_back(box, entries);
  }
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
    return a.first.x != b.first.x ? a.first.x < b.first.x : a.first.y < b.first.y;
  });
  std::vector<std::vector<journey::placed>> boxes;
  for (const auto &f : found) boxes.push_back(f.second);
  return boxes;
}

// The Rasters entries of the Features dialog (the first box): Aspect,
// Basins, Opened Flow directions, Elevation, ..., None (the ninth).
std::vector<journey::placed> raster_entries(Display *display, Window features) {
  std::vector<std::vector<journey::placed>> boxes;
  journey::wait_until([&] { return !(boxes = radio_boxes(display, features)).empty(); }, 10);
  return boxes.empty() ? std::vector<journey::placed>() : boxes[0];
}

// What a toggle's indicator shows (set or not): its pixels left of the
// label, inside the keyboard focus's frame.
std::vector<unsigned long> indicator_pixels(Display *display, const journey::placed &p) {
  std::vector<unsigned long> pixels;
  journey::quiet_errors quiet(display);
  const int height = std::max(1, p.height - 10);
  XImage *image =
      XGetImage(display, p.id, 5, 5, 16, static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 16; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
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
    const std::vector<unsigned long> before = settled_pixels(display, canvas);
    ASSERT_GT(drawn_pixels(before), 100u) << "no outlines drawn";
    XWindowAttributes a{};
    XGetWindowAttributes(display, main, &a);
    ASSERT_TRUE(journey::click(display, main, 40, a.height - 10, 1, main));

    // View (the sixth title) - Features...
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
    std::vector<journey::placed> toggles = raster_entries(display, features);
    ASSERT_EQ(toggles.size(), 9u) << journey::describe(display, features);
    keep_shot(display, features, "quenda_nocolors_features");
    const std::vector<unsigned long> elevation_off = indicator_pixels(display, toggles[3]),
                                     none_on = indicator_pixels(display, toggles[8]);
    EXPECT_NE(elevation_off, none_on) << "the None entry does not show chosen";

    // Elevation, then Ref. Flow directions: each refused by one box, above
    // the Features window (the second box used to open behind it).
    const std::vector<unsigned long> reference_off = indicator_pixels(display, toggles[5]);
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
          return indicator_pixels(display, toggles[3]) == elevation_off &&
                 indicator_pixels(display, toggles[5]) == reference_off &&
                 indicator_pixels(display, toggles[8]) == none_on;
        },
        10))
        << "the refused raster's entry stays chosen";
    keep_shot(display, features, "quenda_nocolors_features_after");

    // Close: the map as it was, its outlines drawn.
    std::vector<journey::placed> buttons = journey::dialog_buttons(display, features);
    ASSERT_FALSE(buttons.empty()) << journey::describe(display, features);
    ASSERT_TRUE(journey::click_middle(display, buttons[0], features));
    EXPECT_TRUE(journey::wait_gone(display, "Features", 30));
    std::vector<unsigned long> after = settled_pixels(display, canvas);
    EXPECT_TRUE(after == before) << "the map changed after the refusal: " << drawn_pixels(after)
                                 << " pixels drawn, " << drawn_pixels(before) << " before";
    keep_shot(display, main, "quenda_nocolors_map_after_refusal");

    // Features - None - Close: still the same map.
    features = open_features();
    ASSERT_NE(features, None) << quenda.output();
    toggles = raster_entries(display, features);
    ASSERT_EQ(toggles.size(), 9u) << journey::describe(display, features);
    ASSERT_TRUE(journey::click(display, toggles[8].id, 10, toggles[8].height / 2, 1, features));
    buttons = journey::dialog_buttons(display, features);
    ASSERT_FALSE(buttons.empty()) << journey::describe(display, features);
    ASSERT_TRUE(journey::click_middle(display, buttons[0], features));
    EXPECT_TRUE(journey::wait_gone(display, "Features", 30));
    after = settled_pixels(display, canvas);
    EXPECT_TRUE(after == before) << "None left another map: " << drawn_pixels(after)
                                 << " pixels drawn, " << drawn_pixels(before) << " before";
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

}  // namespace
