// The viewer engine on the 16-bit TrueColor display (ORVEN_TEST_DISPLAY16):
// 5-bit levels packed 5-6-5, the no-data grey 10, composites and the
// enhancement of a composite plane in its own field.
#include "viewer_host.h"

namespace {

using orven_test::quietly;
using viewer_test::rgb;

class Viewer16 : public viewer_test::ViewerTest {
 protected:
  Viewer16() : ViewerTest("ORVEN_TEST_DISPLAY16") {}
};

TEST_F(Viewer16, GreyLevelsNoDataAndTheConstantRaster) {
  raster("dem", 1, 4, {0, 100, -9999, 255});
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "dem", 1);
  host(40, 10);
  ASSERT_TRUE(set_up()) << output_;
  EXPECT_EQ(displa.bits_per_pixel, 16);
  const int level100 = static_cast<int>(100 / (255.0 / 256) * 32 / 256 + 0.5);
  EXPECT_EQ(colour(5, 5), (rgb{0, 0, 0}));
  EXPECT_EQ(colour(15, 5), (rgb{level100, level100, level100}));
  EXPECT_EQ(colour(25, 5), (rgb{10, 10, 10}));
  EXPECT_EQ(colour(35, 5), (rgb{31, 31, 31}));
  EXPECT_EQ(pixel(15, 5), static_cast<unsigned long>(level100 * 2048 + level100 * 64 + level100));
  EXPECT_FALSE(save_png("viewer_16_grey").empty());
  // a raster of one value, drawn over its one cell in the middle
  raster("flat", 1, 1, {42});
  snprintf(displa.default_raster_layer, ORVEN_NAME_SIZE, "flat");
  displa.default_min_lon = -105.9;
  displa.default_max_lon = -105.1;
  displa.default_min_lat = 40.1;
  displa.default_max_lat = 40.9;
  ASSERT_GE(draw(1), 0);
  EXPECT_EQ(colour(20, 5), (rgb{16, 16, 16}));
  EXPECT_TRUE(quietly([] { return raster_erase(); }));
  EXPECT_EQ(colour(20, 5), (rgb{10, 10, 10}));
}

TEST_F(Viewer16, CompositePlanesAndTheirEnhancement) {
  raster("green", 1, 2, {0, 100});
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "green", 1);
  host(20, 10);
  ASSERT_TRUE(set_up()) << output_;
  displa.raster_mode = 2;
  snprintf(displa.default_raster_layer_green, ORVEN_NAME_SIZE, "green");
  ASSERT_GE(draw(-1), 0);
  EXPECT_EQ(colour(15, 5), (rgb{0, 31, 0}));
  // a stretch of the green plane writes its field only
  displa.detail_green = 1;
  displa.bright_green = 50;
  std::string out;
  ASSERT_GE(draw(-1, &out), 0) << out;
  EXPECT_EQ(colour(5, 5), (rgb{0, 0, 0}));
  EXPECT_EQ(colour(15, 5), (rgb{0, 31, 0}));
  EXPECT_NE(out.find("Enhancement range 0.000000 - 50.000000"), std::string::npos) << out;
}

}  // namespace
