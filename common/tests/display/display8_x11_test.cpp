// The viewer engine on the 8-bit PseudoColor display (ORVEN_TEST_DISPLAY8):
// the colour cells taken at set-up, the grey ramp, colour tables shared
// out over the cells, and pixels read back as cells (XQueryColors).
#include "viewer_host.h"

#include <fstream>

namespace {

using orven_test::quietly;
using viewer_test::rgb;

class Viewer8 : public viewer_test::ViewerTest {
 protected:
  Viewer8() : ViewerTest("ORVEN_TEST_DISPLAY8") {}
  void TearDown() override {
    if (other_ != nullptr) XCloseDisplay(other_);
    other_ = nullptr;
    ViewerTest::TearDown();
  }
  // The colour of cell k of the viewer's cells.
  rgb cell(unsigned k) {
    XColor c;
    c.pixel = displa.colors[k];
    XQueryColors(displa.parent_display, displa.colormap, &c, 1);
    return {c.red >> 8, c.green >> 8, c.blue >> 8};
  }
  Display *other_ = nullptr;
};

TEST_F(Viewer8, CellsRampAndTheRasterOnIt) {
  std::vector<double> cells;
  for (int k = 0; k < 16; ++k) cells.push_back(k);
  cells[15] = -9999;
  raster("dem", 1, 16, cells);
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "dem", 1);
  host(160, 10);
  ASSERT_TRUE(set_up()) << output_;
  EXPECT_EQ(displa.bits_per_pixel, 8);
  EXPECT_EQ(displa.number_of_colors, 33u);
  EXPECT_EQ(displa.bright, 15u);
  EXPECT_EQ(displa.dim, 0u);
  EXPECT_EQ(displa.raw_data_blue, nullptr);
  EXPECT_EQ(cell(0), (rgb{78, 78, 78}));  // grey 20000 of 65535
  EXPECT_EQ(cell(17), (rgb{0, 0, 0}));
  EXPECT_EQ(cell(32), (rgb{255, 255, 255}));
  // every drawing calls the enhancement, which leaves the ramp as it is
  EXPECT_NE(output_.find("Oops(1), 8-bit enhance not done yet."), std::string::npos) << output_;
  EXPECT_NE(output_.find("Enhancement range"), std::string::npos);
  // values 0..14 over 16 cells: s = 14/16
  for (int k = 0; k < 15; ++k) {
    const unsigned expected = static_cast<unsigned>(k / (14.0 / 16) + 17 + 0.5);
    EXPECT_EQ(pixel(10 * k + 5, 5), displa.colors[expected < 32 ? expected : 32]) << k;
    EXPECT_EQ(displa.raw_data[10 * k + 5], k);
  }
  EXPECT_EQ(pixel(155, 5), displa.colors[0]);
  EXPECT_FALSE(save_png("viewer_8_ramp").empty());
  // dim equal to bright: black below, mid-grey at, white above
  displa.dim = displa.bright = 8;
  bw_color_table();
  EXPECT_EQ(cell(17 + 7), (rgb{0, 0, 0}));
  EXPECT_EQ(cell(17 + 8), (rgb{127, 127, 127}));
  EXPECT_EQ(cell(17 + 9), (rgb{255, 255, 255}));
}

TEST_F(Viewer8, ConstantRasterTakesTheMiddleCell) {
  raster("flat", 2, 2, std::vector<double>(4, 42));
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "flat", 1);
  host(20, 20);
  ASSERT_TRUE(set_up()) << output_;
  EXPECT_EQ(pixel(10, 10), displa.colors[25]);
}

TEST_F(Viewer8, ColourTableSharedOverTheCells) {
  std::string header = raster("dem", 1, 3, {0, 15, 29.9});
  color_table(header, "Default", "0 10 0 0 0 65535 0 0\n20 30 0 0 0 0 0 65535\n");
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "dem", 1);
  host(30, 10);
  ASSERT_TRUE(set_up()) << output_;
  EXPECT_EQ(displa.color_table_list_index, 2);
  EXPECT_EQ(displa.ct_count, 0);                   // nothing kept on 8-bit displays
  EXPECT_EQ(colour(5, 5), (rgb{0, 0, 0}));         // the first cell of the red ramp
  EXPECT_EQ(colour(15, 5), (rgb{127, 127, 127}));  // the gap
  EXPECT_EQ(colour(25, 5), (rgb{0, 0, 255}));      // the last cell: the stop colour
}

// Infinite or huge values would have the cells share out infinity over
// infinity: refused, and the raster drawn on the grey ramp instead.
TEST_F(Viewer8, ColourTableOfInfiniteValuesRefused) {
  std::string header = raster("dem", 1, 3, {0, 15, 29.9});
  const char *tables[] = {"-inf 10 0 0 0 65535 0 0\n10 inf 0 0 0 0 0 65535\n",
                          "-1e308 1e308 0 0 0 65535 0 0\n"};
  for (const char *table : tables) {
    color_table(header, "Default", table);
    setenv("ORVEN_DEFAULT_RASTER_LAYER", "dem", 1);
    host(30, 10);
    ASSERT_TRUE(set_up()) << output_;
    EXPECT_NE(output_.find("Invalid color table value"), std::string::npos) << table << output_;
    EXPECT_EQ(displa.color_table_list_index, 1) << table;
    // The grey ramp: black at the lowest value, grey between, white at the top.
    EXPECT_EQ(colour(5, 5), (rgb{0, 0, 0})) << table;
    EXPECT_EQ(colour(15, 5).red, colour(15, 5).blue) << table;
    EXPECT_GT(colour(25, 5).red, colour(15, 5).red) << table;
    EXPECT_FALSE(save_png("viewer_8_infinite_table").empty());
    quietly([] { return initialize_view(GO_TERMINATE, nullptr); });
    XtDestroyWidget(shell_);
    shell_ = nullptr;
    orven_test::pump_events();
    reset_display_record();
    output_.clear();
  }
}

TEST_F(Viewer8, NumberOfColoursFromTheEnvironment) {
  raster("dem", 2, 2, {1, 2, 3, 4});
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "dem", 1);
  host(20, 20);
  struct {
    const char *setting;
    bool ok;
    unsigned minimum_cells;
    int32_t id;
  } cases[] = {{"abc", true, 33, 0}, {"0", true, 33, 0}, {"20", true, 37, 0}, {"300", false, 0, 3}};
  for (const auto &c : cases) {
    reset_display_record();
    displa.parent_widget = shell_;
    displa.drawing_area = area_;
    setenv("ORVEN_NUMBER_COLORS", c.setting, 1);
    EXPECT_EQ(set_up() != 0, c.ok) << c.setting << output_;
    if (c.ok) {
      EXPECT_GE(displa.number_of_colors, c.minimum_cells) << c.setting;
      if (std::string(c.setting) != "0") {
        EXPECT_EQ(displa.number_of_colors, c.minimum_cells);
      }
      EXPECT_EQ(displa.bright, displa.number_of_colors - 18);
    } else {
      EXPECT_STREQ(user_msg.text, "Fewer than requested color cells are available");
      EXPECT_EQ(user_msg.id, c.id);
      EXPECT_EQ(displa.number_of_colors, 0u);
    }
    quietly([] { return initialize_view(GO_TERMINATE, nullptr); });
  }
}

TEST_F(Viewer8, PrivateColormapWhenAnotherClientHoldsTheFreeCells) {
  raster("dem", 2, 2, {1, 2, 3, 4});
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "dem", 1);
  host(20, 20);
  other_ = XOpenDisplay(getenv("DISPLAY"));
  ASSERT_NE(other_, nullptr);
  Colormap shared = DefaultColormap(other_, DefaultScreen(other_));
  unsigned long held[256];
  unsigned count = 256;
  while (count > 0 && !XAllocColorCells(other_, shared, False, nullptr, 0, held, count)) --count;
  XSync(other_, False);
  ASSERT_TRUE(set_up()) << output_;
  EXPECT_EQ(displa.private_colormap, 1);
  EXPECT_EQ(displa.number_of_colors, 33u);
  EXPECT_NE(displa.colormap, shared);
  EXPECT_EQ(cell(0), (rgb{78, 78, 78}));
  ASSERT_TRUE(initialize_view(GO_TERMINATE, nullptr));
  EXPECT_EQ(displa.colormap, 0u);
  EXPECT_EQ(displa.private_colormap, 0);
  if (count > 0) XFreeColors(other_, shared, held, static_cast<int>(count), 0);
}

}  // namespace
