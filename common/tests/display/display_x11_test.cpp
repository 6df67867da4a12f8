// The viewer engine on the 24-bit TrueColor display: set-up from the
// environment, rasters drawn where the rules put their cells, scales,
// regions, colour tables, composites, enhancement and vector overlays, read
// back from the pixmap and the value buffers.
#include "viewer_host.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

using orven_test::quietly;
using viewer_test::rgb;

class Viewer24 : public viewer_test::ViewerTest {
 protected:
  // A 5 x 7 raster (values 1 to 34 and one no-data cell at the south-east
  // corner) shown at 20 pixels a cell in a 140 x 100 area.
  void dem() {
    std::vector<double> cells;
    for (int k = 0; k < 35; ++k) cells.push_back(k + 1);
    cells.back() = -9999;
    raster("dem", 5, 7, cells);
    setenv("ORVEN_DEFAULT_RASTER_LAYER", " dem\t", 1);
    host(140, 100);
  }
  static int grey(double v, double minimum, double maximum, unsigned levels = 256) {
    return static_cast<int>(display_level(v, minimum, (maximum - minimum) / 256, levels));
  }
};

TEST_F(Viewer24, StartUpRasterCellByCell) {
  dem();
  int8_t destination = user_msg.destination = UM_NOWHERE;
  ASSERT_TRUE(quietly([&] { return initialize_view(GO_INITIALIZE, label_); })) << user_msg.text;
  EXPECT_EQ(user_msg.destination, destination);
  EXPECT_EQ(displa.bits_per_pixel, 24);
  EXPECT_EQ(displa.width, 140);
  EXPECT_EQ(displa.height, 100);
  EXPECT_STREQ(displa.raster_layer, "dem");
  EXPECT_DOUBLE_EQ(displa.default_min_lon, -106);
  EXPECT_DOUBLE_EQ(displa.default_max_lon, -99);
  EXPECT_DOUBLE_EQ(displa.min_lon, -106);
  EXPECT_DOUBLE_EQ(displa.max_lat, 41);
  EXPECT_DOUBLE_EQ(displa.x_axis_resolution, 0.05);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 7; ++c) {
      const double v = r == 4 && c == 6 ? -9999 : r * 7 + c + 1;
      const int x = 20 * c + 10, y = 20 * r + 10, g = v < 0 ? 78 : grey(v, 1, 34);
      EXPECT_EQ(colour(x, y), (rgb{g, g, g})) << r << "," << c;
      EXPECT_EQ(displa.raw_data_blue[y * 140 + x], v);
      EXPECT_EQ(displa.raw_data_red[(y + 9) * 140 + x - 10], v);
    }
  EXPECT_EQ(orven_test::label_text(label_).substr(0, 1), "~");
  // the same cells again
  EXPECT_EQ(draw(-1), 0);
  EXPECT_DOUBLE_EQ(displa.default_min_lon, -106);
  EXPECT_DOUBLE_EQ(displa.default_max_lat, 41);
  EXPECT_FALSE(save_png("viewer_24_start_up").empty());
  ASSERT_TRUE(initialize_view(GO_TERMINATE, nullptr));
  EXPECT_EQ(displa.image, nullptr);
  EXPECT_EQ(displa.raw_data_blue, nullptr);
  EXPECT_EQ(displa.pixmap, 0u);
  EXPECT_EQ(displa.colormap, 0u);
}

TEST_F(Viewer24, ReplicationOfTwoAndAHalfAlternatesTwoAndThreePixels) {
  raster("strip", 2, 4, {1, 2, 3, 4, 5, 6, 7, 8});
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "strip", 1);
  host(10, 5);
  ASSERT_TRUE(set_up()) << output_;
  const double top[] = {1, 1, 2, 2, 2, 3, 3, 4, 4, 4};
  const double rows[] = {0, 0, 4, 4, 4};  // offsets of the rows' data
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(displa.raw_data_blue[y * 10 + x], top[x] + rows[y]) << x << "," << y;
}

TEST_F(Viewer24, NetcdfRasterDrawnLikeAPlainOne) {
  std::vector<double> cells;
  for (int k = 0; k < 12; ++k) cells.push_back(k == 5 ? -9999 : k * 10);
  netcdf_raster("swe", 3, 4, cells);
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "swe", 1);
  host(40, 30);
  ASSERT_TRUE(set_up()) << output_;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) {
      const double v = cells[r * 4 + c];
      const int g = v < 0 ? 78 : grey(v, 0, 110);
      EXPECT_EQ(colour(10 * c + 5, 10 * r + 5), (rgb{g, g, g})) << r << "," << c;
      EXPECT_EQ(displa.raw_data_blue[(10 * r + 5) * 40 + 10 * c + 5], v);
    }
}

// A plain row is read only over the columns a drawing shows: regions across
// the raster's west and east edges, subsampled or replicated, show the
// values of the same raster as netCDF, whose rows are read whole.
TEST_F(Viewer24, RegionsAcrossTheEdgesShowTheCellsOfWholeRows) {
  const int rows = 6, cols = 40;
  std::vector<double> cells;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) cells.push_back(r == 2 && c == 37 ? -9999 : r * 100 + c);
  netcdf_raster("whole", rows, cols, cells);
  raster("plain", rows, cols, cells);
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "plain", 1);
  host(24, 12);
  ASSERT_TRUE(set_up()) << output_;
  struct region {
    const char *what;
    double west, east, south, north;
  } const regions[] = {
      {"the whole raster, subsampled", -105.9, -66.1, 35.1, 40.9},
      {"across the west edge, replicated", -112.5, -94.5, 35.5, 40.5},
      {"across the east edge, replicated", -80.5, -60.5, 36.5, 43.5},
      {"past both edges, subsampled", -130.5, -42.5, 30.5, 46.5},
      {"inside, one cell a pixel", -99.5, -75.5, 35.5, 40.5},
  };
  const size_t pixels = 24 * 12;
  for (const region &g : regions) {
    SCOPED_TRACE(g.what);
    std::vector<double> shown[2];
    for (int k = 0; k < 2; ++k) {
      snprintf(displa.default_raster_layer, sizeof displa.default_raster_layer, "%s",
               k == 0 ? "plain" : "whole");
      displa.default_min_lon = g.west;
      displa.default_max_lon = g.east;
      displa.default_min_lat = g.south;
      displa.default_max_lat = g.north;
      ASSERT_GE(draw(1), 0) << output_;
      shown[k].assign(displa.raw_data_blue, displa.raw_data_blue + pixels);
    }
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_NE(std::count(shown[0].begin(), shown[0].end(), -9999.0),
              static_cast<std::ptrdiff_t>(pixels))
        << "no cell drawn";
  }
  EXPECT_FALSE(save_png("viewer_24_regions_across_the_edges").empty());
}

TEST_F(Viewer24, RegionOffTheDataShowsOnlyTheBackground) {
  dem();
  ASSERT_TRUE(set_up()) << output_;
  displa.default_min_lon = -80;
  displa.default_max_lon = -70;
  displa.default_min_lat = 10;
  displa.default_max_lat = 20;
  EXPECT_EQ(draw(1), 1);
  for (int y = 0; y < 100; y += 9)
    for (int x = 0; x < 140; x += 13) {
      EXPECT_EQ(colour(x, y), (rgb{78, 78, 78}));
      EXPECT_EQ(displa.raw_data_green[y * 140 + x], -9999);
    }
}

TEST_F(Viewer24, ConstantRasterIsMidGrey) {
  raster("flat", 3, 3, std::vector<double>(9, 42));
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "flat", 1);
  host(30, 30);
  ASSERT_TRUE(set_up()) << output_;
  EXPECT_EQ(colour(15, 15), (rgb{127, 127, 127}));
}

TEST_F(Viewer24, DefaultColourTableOfTheHeader) {
  std::string header = raster("dem", 1, 4, {0, 10, 25, 39});
  color_table(header, " default ", "0 20 0 0 0 65535 0 0\n30 40 0 0 0 0 0 65535\n");
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "dem", 1);
  host(40, 10);
  ASSERT_TRUE(set_up()) << output_;
  EXPECT_EQ(displa.color_table_list_index, 2);
  EXPECT_EQ(displa.color_table_header_index, 1);
  EXPECT_EQ(displa.ct_count, 3);  // the gap 20 to 30 in grey
  EXPECT_EQ(colour(5, 5), (rgb{0, 0, 0}));
  EXPECT_EQ(colour(15, 5), (rgb{128, 0, 0}));  // halfway up the red ramp
  EXPECT_EQ(colour(25, 5), (rgb{127, 127, 127}));
  EXPECT_EQ(colour(35, 5), (rgb{0, 0, 230}));  // 9/10 of 255
  // a table that cannot be used falls back to the grey ramp
  displa.color_table_header_index = 17;
  EXPECT_EQ(draw(-1), 0);
  EXPECT_EQ(displa.color_table_list_index, 1);
  EXPECT_STREQ(user_msg.text, "Invalid color table index");
  EXPECT_EQ(colour(35, 5).red, colour(35, 5).blue);
}

TEST_F(Viewer24, CompositesColourByThePlanesWithData) {
  raster("red", 1, 3, {10, -9999, -9999});
  raster("green", 1, 3, {0, 50, -9999});
  raster("blue", 1, 3, {-9999, 40, 20});
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "green", 1);
  host(30, 10);
  ASSERT_TRUE(set_up()) << output_;
  struct {
    const char *what;
    const char *red, *green, *blue;
    rgb expected[3];
  } cases[] = {
      // green alone: green data shows pure green, no data stays grey
      {"green only", "", "green", "", {{0, 0, 0}, {0, 255, 0}, {78, 78, 78}}},
      // red and blue: a pixel with only blue data has red and green 0 (red,
      // one value only, sits at the middle level 127)
      {"red and blue", "red", "", "blue", {{127, 0, 0}, {0, 0, 255}, {0, 0, 0}}},
      {"all three", "red", "green", "blue", {{127, 0, 0}, {0, 255, 255}, {0, 0, 0}}},
  };
  for (const auto &c : cases) {
    displa.raster_mode = c.green[0] ? 2 : 1;
    snprintf(displa.default_raster_layer_red, ORVEN_NAME_SIZE, "%s", c.red);
    snprintf(displa.default_raster_layer_green, ORVEN_NAME_SIZE, "%s", c.green);
    snprintf(displa.default_raster_layer_blue, ORVEN_NAME_SIZE, "%s", c.blue);
    // -1: the same region (a new region on cell borders would take the next cells)
    ASSERT_GE(draw(-1), 0) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(colour(10 * k + 5, 5), c.expected[k]) << c.what << k;
    EXPECT_STREQ(displa.raster_layer_blue, c.blue);
  }
  // an absent plane holds -999 in its buffer
  EXPECT_EQ(displa.raw_data_green[15], 50);
  displa.default_raster_layer_green[0] = '\0';
  draw(-1);
  EXPECT_EQ(displa.raw_data_green[15], -999.0);
  EXPECT_EQ(displa.raw_data_blue[15], 40);
}

TEST_F(Viewer24, EnhancementStretchesTheClippedRange) {
  raster("ramp", 1, 3, {0, 50, 100});
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "ramp", 1);
  setenv("ORVEN_DEFAULT_ENHANCE", " stretch ", 1);
  host(30, 10);
  ASSERT_TRUE(set_up()) << output_;
  EXPECT_EQ(displa.detail, 1);
  displa.bright = displa.dim = 10;
  std::string out;
  quietly([] { return static_cast<Boolean>(raster_image(-1)); }, &out);
  EXPECT_NE(out.find("Data range 0.000000 - 100.000000. Enhancement range 10.000000 - 90.000000"),
            std::string::npos)
      << out;
  EXPECT_EQ(colour(5, 5), (rgb{0, 0, 0}));
  EXPECT_EQ(colour(15, 5), (rgb{128, 128, 128}));
  EXPECT_EQ(colour(25, 5), (rgb{255, 255, 255}));
  // equalisation with nothing left inside the clipped range: level 0
  displa.detail = 2;
  displa.dim = 10;
  displa.bright = 80;
  draw(-1);
  for (int x : {5, 15, 25}) EXPECT_EQ(colour(x, 5), (rgb{0, 0, 0})) << x;
}

TEST_F(Viewer24, OverlaysOverTheRasterClippedCulledAndListed) {
  dem();
  arcs("rivers",
       {{-105.5, 38.5, -99.5, 38.5},  // across the raster at row 50
        {-110, 36.5, -90, 36.5},      // clipped to the region at row 90
        {-105.5, 37.5, -99.5, 37.5},  // deleted
        {-80, 10, -70, 20}},          // far outside
       255, 0, 0, {0, 0, 2, 0});
  setenv("ORVEN_DEFAULT_VECTOR_LAYER", "rivers", 1);
  ASSERT_TRUE(set_up()) << output_;
  EXPECT_EQ(displa.number_of_vector_layers, 1);
  EXPECT_STREQ(displa.vector_layer_01, "rivers");
  const rgb red{255, 0, 0};
  for (int x : {10, 70, 129}) EXPECT_EQ(colour(x, 50), red) << x;
  for (int x : {0, 70, 139}) EXPECT_EQ(colour(x, 90), red) << x;
  EXPECT_NE(colour(70, 70), red);  // the deleted arc
  EXPECT_FALSE(save_png("viewer_24_raster_with_overlay").empty());
  // a redraw of the raster alone takes the overlay off; vector_image 0 puts it back
  draw(-1);
  EXPECT_NE(colour(70, 50), red);
  EXPECT_TRUE(quietly([] { return vector_image(0); }));
  EXPECT_EQ(colour(70, 50), red);
  // the eraser clears the raster and keeps the overlays
  EXPECT_TRUE(quietly([] { return raster_erase(); }));
  EXPECT_EQ(colour(5, 5), (rgb{78, 78, 78}));
  EXPECT_EQ(colour(70, 50), red);
  EXPECT_EQ(displa.raw_data_red[0], 0.0);
}

TEST_F(Viewer24, PointBoxesAreOneRasterCellWide) {
  dem();
  exec("create table towns (lon float8, lat float8)");
  exec("insert into towns values (-102.5, 38.5)");
  std::string header = data_file("towns.hdr");
  ASSERT_TRUE(orven_test::write_test_vector(header, "towns"));
  vector_header v;
  init_vector_header(&v);
  ASSERT_TRUE(quietly([&] { return read_vector_header(header.c_str(), &v); }));
  v.layer_color_green = 255;
  ASSERT_TRUE(quietly([&] { return write_vector_header(header.c_str(), &v); }));
  free_vector_header(&v);
  ASSERT_GT(register_layer(1, "towns", header), 0);
  ASSERT_TRUE(set_up()) << output_;
  snprintf(displa.default_vector_layer, ORVEN_NAME_SIZE, "towns");
  ASSERT_TRUE(quietly([] { return vector_image(1); })) << user_msg.text;
  // the box runs from -103 to -102 and 38 to 39: pixels 60 to 80, 40 to 60
  const rgb green{0, 255, 0};
  for (auto p : {std::make_pair(60, 50), std::make_pair(80, 50), std::make_pair(70, 40),
                 std::make_pair(70, 60)})
    EXPECT_EQ(colour(p.first, p.second), green) << p.first << "," << p.second;
  EXPECT_NE(colour(70, 50), green);
}

TEST_F(Viewer24, VectorAloneAndItsFaults) {
  arcs("roads", {{-105, 40, -101, 37}}, 0, 0, 255);
  setenv("ORVEN_DEFAULT_VECTOR_LAYER", "roads", 1);
  host(80, 60);
  ASSERT_TRUE(set_up()) << output_;
  // fitted to the layer at the scale of its longer side, over the no-data grey
  EXPECT_DOUBLE_EQ(displa.x_axis_resolution, 4.0 / 80);
  EXPECT_DOUBLE_EQ(displa.default_min_lon, -105);
  EXPECT_DOUBLE_EQ(displa.default_max_lon, -101);
  EXPECT_EQ(colour(79, 0), (rgb{78, 78, 78}));
  EXPECT_EQ(colour(0, 0 + static_cast<int>((displa.max_lat - 40) / displa.y_axis_resolution)),
            (rgb{0, 0, 255}));
  // a region of one point is widened to a point box, not divided by
  displa.vector_layer_01[0] = '\0';
  displa.number_of_vector_layers = 0;
  displa.default_min_lon = displa.default_max_lon = -100;
  displa.default_min_lat = displa.default_max_lat = 40;
  ASSERT_TRUE(quietly([] { return vector_image(0); }));
  EXPECT_TRUE(std::isfinite(displa.x_axis_resolution));
  EXPECT_GT(displa.x_axis_resolution, 0);
  EXPECT_NEAR(displa.default_max_lon - displa.default_min_lon, 80 * displa.x_axis_resolution, 1e-9);
  EXPECT_LT(displa.default_min_lon, -100);
  // a 17th layer is refused
  displa.number_of_vector_layers = 16;
  snprintf(displa.default_vector_layer, ORVEN_NAME_SIZE, "roads");
  EXPECT_FALSE(quietly([] { return vector_image(1); }));
  EXPECT_STREQ(user_msg.text, "16 vector GIS layers are already displayed");
  EXPECT_STREQ(user_msg.function, "vector_image");
  EXPECT_EQ(displa.number_of_vector_layers, 16);
}

TEST_F(Viewer24, EnvironmentNamesAndRefusals) {
  const std::string name64(64, 'n');
  raster(name64, 2, 2, {1, 2, 3, 4});
  raster("dem", 2, 2, {1, 2, 3, 4});
  host(20, 20);
  struct {
    const char *what;
    std::string raster, vector;
    bool ok;
    const char *text;
    const char *shown;
  } cases[] = {
      {"64 characters taken", name64, "", true, "", name64.c_str()},
      {"65 characters ignored", name64 + "x", "", false, "There is nothing to display", ""},
      {"a raster named as the vector is dropped", "dem", "dem", true, "", "dem"},
      {"nothing at all", "", "", false, "There is nothing to display", ""},
  };
  for (const auto &c : cases) {
    reset_display_record();
    displa.parent_widget = shell_;
    displa.drawing_area = area_;
    setenv("ORVEN_DEFAULT_RASTER_LAYER", c.raster.c_str(), 1);
    setenv("ORVEN_DEFAULT_VECTOR_LAYER", c.vector.c_str(), 1);
    EXPECT_EQ(set_up() != 0, c.ok) << c.what << output_;
    if (c.ok) {
      EXPECT_STREQ(displa.raster_layer, c.shown) << c.what;
      EXPECT_STREQ(displa.default_vector_layer, "") << c.what;
    } else {
      EXPECT_STREQ(user_msg.text, c.text) << c.what;
      EXPECT_STREQ(user_msg.function, "initialize_view") << c.what;
      // nothing is held after a failure
      EXPECT_EQ(displa.image, nullptr) << c.what;
      EXPECT_EQ(displa.colormap, 0u) << c.what;
    }
    quietly([] { return initialize_view(GO_TERMINATE, nullptr); });
  }
  EXPECT_FALSE(quietly([] { return initialize_view(GO_COMPUTE, nullptr); }));
  EXPECT_STREQ(user_msg.text, "Invalid option encountered");
  // set-up without a drawing area, and drawing before set-up, are refused
  reset_display_record();
  displa.parent_widget = shell_;
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "dem", 1);
  EXPECT_FALSE(set_up());
  EXPECT_STREQ(user_msg.text, "Viewer display not initialized");
  EXPECT_EQ(draw(1), -1);
  EXPECT_STREQ(user_msg.text, "Viewer display not initialized");
  EXPECT_FALSE(quietly([] { return raster_erase(); }));
  EXPECT_FALSE(quietly([] { return vector_image(0); }));
}

}  // namespace
