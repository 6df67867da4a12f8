// The tiled-product manager against the catalogue on the real cluster:
// products opened from a tile's name and from the descriptions the product
// list makes, rows assembled across tiles and bands, and the scan's
// failures (tiles out of line, mismatched attributes, other layer kinds).
#include "tile_fixture.h"

#include <cfloat>
#include <string>
#include <vector>

namespace {

using orven_test::quietly;
using tile_test::tile_name;
using tile_test::tile_spec;
using tile_test::write_tile;

// Products are built from small tiles whose cell values encode their place in the mosaic, so a row
// read back shows which tiles and cells it came from. product() writes and registers the tiles; a
// product is then opened with option 0 of tile_disp_mgr() by tile name, or with option 1 by
// description, and option 2 returns the row at a latitude. The manager keeps its state between
// these calls, so a plane is opened before its rows are read. Extents and value ranges arrive in
// the global displa, and failures in user_msg, whose id gives the step that failed.
const char STEM[] = "swe10342401151224011600";

// The manager's state and the display record outlive a single test, so both are reset on the way
// out, and the record on the way in as well.
class TileManager : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Descriptions name their group in brackets, as in "[Snow Water Equivalent]", so this group
    // must be in the catalogue before one can be read.
    orven_test::add_catalogue_group(conn_, schema(), tile_test::swe_group());
    // Gives the display fields their starting values, such as the -180 that the first test expects
    // in a plane it never opened.
    reset_display_record();
  }
  void TearDown() override {
    // The manager is reset while the catalogue still exists; the base class takes that down last.
    quietly([] { return tile_disp_mgr(-2, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr); });
    reset_display_record();
    CatalogueTest::TearDown();
  }

  // Registers one tile of group `code` (1099 by default) written from spec.
  void tile(const std::string &name, tile_spec spec, int32_t code = 1099,
            const std::string &type = "raster tile") {
    std::string header = data_file(name + ".hdr");
    ASSERT_TRUE(write_tile(header, spec));
    ASSERT_GT(register_layer(code, name, header, true, "test", type), 0);
  }

  // A product of rows x cols tiles of 3 x 3 one-degree cells from (-106,
  // 41); cell (r, c) of the mosaic holds 100 r + c (no tile at `missing`).
  void product(const std::string &stem, int rows, int cols, const std::string &suffix = "",
               int missing_row = -1, int missing_col = -1) {
    for (int tr = 0; tr < rows; ++tr)
      for (int tc = 0; tc < cols; ++tc) {
        // The defaults of -1 match no tile, so the product is then complete.
        if (tr == missing_row && tc == missing_col) continue;
        tile_spec spec;
        // Tile (1, 2) starts at -106 + 6 = -100 and 41 - 3 = 38.
        spec.west = -106 + 3 * tc;
        spec.north = 41 - 3 * tr;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) spec.cells.push_back(100 * (3 * tr + r) + 3 * tc + c);
        tile(tile_name(stem, tr, tc, suffix), spec);
      }
  }

  // The name is copied into name_ because the manager trims it in place. The mode picks the plane:
  // 4 is the single raster, 1 is red and 3 is blue.
  Boolean open(const std::string &layer, char mode = 4) {
    snprintf(name_, sizeof name_, "%s", layer.c_str());
    return quietly(
        [&] { return tile_disp_mgr(0, nullptr, nullptr, name_, mode, 0, nullptr, nullptr); },
        &output_);
  }
  std::vector<double> row(double lat, char mode = 4, size_t count = 9) {
    // The manager hands out a pointer to the row, which is copied here and not freed. count must
    // not exceed the columns of the opened product, nine for three tiles.
    double *data = nullptr;
    EXPECT_TRUE(quietly(
        [&] { return tile_disp_mgr(2, nullptr, nullptr, nullptr, mode, lat, nullptr, &data); },
        &output_))
        << output_;
    // An empty vector makes the caller's comparison fail instead of reading through null.
    if (data == nullptr) return {};
    return std::vector<double>(data, data + count);
  }
  // Mosaic row r (0 north) of the product over 9 columns.
  static std::vector<double> mosaic_row(int r) {
    std::vector<double> out;
    for (int c = 0; c < 9; ++c) out.push_back(100 * r + c);
    return out;
  }

  char name_[ORVEN_NAME_SIZE] = "";
  std::string output_;
};

TEST_F(TileManager, OpenedFromATileNameWithExtentRangeAndRows) {
  product(STEM, 2, 3);
  // a layer of the catalogue that matches the pattern but is no tile
  tile_spec other;
  // Had this layer been taken as a tile, it would have lain over the first one, as its place is
  // the default (-106, 41).
  tile(std::string(STEM) + "R000C009", other, 0, "raster");
  displa.tiles = 1099;
  snprintf(displa.default_raster_layer, ORVEN_NAME_SIZE, "%s", tile_name(STEM, 1, 2).c_str());
  // The blanks around the name are there to be trimmed.
  ASSERT_TRUE(open("  " + tile_name(STEM, 1, 2) + " ")) << output_;
  EXPECT_NE(output_.find("Unexpected layer type encountered for layer \"" + std::string(STEM) +
                         "R000C009\""),
            std::string::npos)
      << output_;
  EXPECT_STREQ(name_, tile_name(STEM, 1, 2).c_str());  // trimmed in place
  // Three tiles of 3 degrees from -106 reach -97, and two rows of them from 41 reach 35.
  EXPECT_DOUBLE_EQ(displa.tiles_min_lon, -106);
  EXPECT_DOUBLE_EQ(displa.tiles_max_lon, -97);
  EXPECT_DOUBLE_EQ(displa.tiles_min_lat, 35);
  EXPECT_DOUBLE_EQ(displa.tiles_max_lat, 41);
  EXPECT_DOUBLE_EQ(displa.tiles_min_value, 0);
  EXPECT_DOUBLE_EQ(displa.tiles_max_value, 508);
  // the other planes are untouched
  EXPECT_DOUBLE_EQ(displa.tiles_min_lon_red, -180);

  // A band's top is in it, its bottom in the band below
  EXPECT_EQ(row(41), mosaic_row(0));
  // The row is the whole part of 41 - lat: 39.2 gives 1 and 35.5 gives 5. 38 gives exactly 3, the
  // first row of the second band.
  EXPECT_EQ(row(40.5), mosaic_row(0));
  EXPECT_EQ(row(39.2), mosaic_row(1));
  EXPECT_EQ(row(38), mosaic_row(3));
  EXPECT_EQ(row(37.9), mosaic_row(3));
  EXPECT_EQ(row(35.5), mosaic_row(5));
  // outside every band: no data
  EXPECT_EQ(row(35), std::vector<double>(9, -9999));
  EXPECT_EQ(row(50), std::vector<double>(9, -9999));
  // and back in
  EXPECT_EQ(row(36.5), mosaic_row(4));
  ASSERT_TRUE(quietly(
      [&] { return tile_disp_mgr(-1, nullptr, nullptr, nullptr, 4, 0, nullptr, nullptr); }));
}

TEST_F(TileManager, AMissingTileLeavesItsColumnsWithoutData) {
  product(STEM, 2, 3, "", 0, 1);
  snprintf(displa.default_raster_layer, ORVEN_NAME_SIZE, "%s", tile_name(STEM, 0, 0).c_str());
  ASSERT_TRUE(open(tile_name(STEM, 0, 0))) << output_;
  std::vector<double> expected = mosaic_row(1);
  // Tile (0, 1) covers columns 3 to 5, and only in the upper band; the row at 36.5 comes from the
  // lower band and is complete.
  for (int c = 3; c < 6; ++c) expected[c] = -9999;
  EXPECT_EQ(row(39.5), expected);
  EXPECT_EQ(row(36.5), mosaic_row(4));
}

TEST_F(TileManager, PlanesAreKeptApart) {
  product(STEM, 2, 3);
  // One band of two tiles, so this product ends at -100 in the east and at 38 in the south.
  product("swf10342401151224011600", 1, 2);
  snprintf(displa.default_raster_layer_red, ORVEN_NAME_SIZE, "%s", tile_name(STEM, 0, 0).c_str());
  snprintf(displa.default_raster_layer_blue, ORVEN_NAME_SIZE, "%s",
           tile_name("swf10342401151224011600", 0, 0).c_str());
  ASSERT_TRUE(open(displa.default_raster_layer_red, 1)) << output_;
  ASSERT_TRUE(open(displa.default_raster_layer_blue, 3)) << output_;
  EXPECT_DOUBLE_EQ(displa.tiles_max_lon_red, -97);
  EXPECT_DOUBLE_EQ(displa.tiles_max_lon_blue, -100);
  EXPECT_DOUBLE_EQ(displa.tiles_min_lat_blue, 38);
  EXPECT_EQ(row(37.5, 1), mosaic_row(3));
  EXPECT_EQ(row(40.5, 3, 6), std::vector<double>({0, 1, 2, 3, 4, 5}));
  // The same latitude gave data in the red plane above; the blue product has no band there.
  EXPECT_EQ(row(37.5, 3, 6), std::vector<double>(6, -9999));
}

TEST_F(TileManager, AssimilatedTilesOnlyForAnAssimilatedRequest) {
  product(STEM, 1, 2);
  // This tile lies on top of the plain product's first one. The eastern edge tells which set was
  // scanned: -100 for the two plain tiles, -103 for the single "A" tile.
  product(STEM, 1, 1, "A");
  ASSERT_TRUE(open(tile_name(STEM, 0, 0))) << output_;
  EXPECT_DOUBLE_EQ(displa.tiles_max_lon, -100);
  ASSERT_TRUE(open(tile_name(STEM, 0, 0, "A"))) << output_;
  EXPECT_DOUBLE_EQ(displa.tiles_max_lon, -103);
}

// The stem goes into the pattern escaped: a "." of one product's name
// matches nothing but a "." (two products whose names differ there).
TEST_F(TileManager, ProductsDifferingAtADotStayApart) {
  product("s.w10342401151224011600", 1, 1);
  // The products differ in width, so the eastern edge shows which one was opened: -103 for one
  // tile, -97 for three.
  product("sxw10342401151224011600", 1, 3);
  ASSERT_TRUE(open(tile_name("s.w10342401151224011600", 0, 0))) << output_;
  EXPECT_DOUBLE_EQ(displa.tiles_max_lon, -103);
  ASSERT_TRUE(open(tile_name("sxw10342401151224011600", 0, 0))) << output_;
  EXPECT_DOUBLE_EQ(displa.tiles_max_lon, -97);
}

TEST_F(TileManager, ScanFailuresReportTheirStep) {
  // The first tile covers -106 to -103. A second one starting at -103.5 overlaps it by half a
  // degree, and one starting at -102 leaves a gap of one degree; the other cases fit in place but
  // differ in one header attribute.
  const struct {
    const char *what;
    double west;  // of tile C001 (its neighbour ends at -103)
    std::function<void(raster_header *)> edit;
    int32_t step;
    const char *text;
  } cases[] = {
      {"overlap", -103.5, nullptr, 67, "does not align with other tiles in row"},
      {"gap", -102, nullptr, 68, "does not align with other tiles in row"},
      {"units", -103, [](raster_header *h) { free(h->data_units), h->data_units = strdup("Feet"); },
       13, "has mismatched attributes"},
      {"no data", -103, [](raster_header *h) { h->no_data_value = -1; }, 17,
       "has mismatched attributes"},
      {"description", -103,
       [](raster_header *h) { free(h->description), h->description = strdup("other"); }, 11,
       "has mismatched attributes"},
  };
  int k = 0;
  for (const auto &c : cases) {
    // Each case gets its own stem, "bad0", "bad1" and so on, so that its scan doesn't find the
    // tiles of the cases before it.
    const std::string stem = "bad" + std::to_string(k++) + "10342401151224011600";
    tile_spec first, second;
    tile(tile_name(stem, 0, 0), first);
    second.west = c.west;
    second.edit = c.edit;
    tile(tile_name(stem, 0, 1), second);
    EXPECT_FALSE(open(tile_name(stem, 0, 0))) << c.what;
    EXPECT_STREQ(user_msg.function, "tile_disp_mgr") << c.what;
    EXPECT_EQ(user_msg.id, c.step) << c.what;
    EXPECT_NE(std::string(user_msg.text).find("Tile \"" + tile_name(stem, 0, 1) + "\" " + c.text),
              std::string::npos)
        << c.what << ": " << user_msg.text;
  }
  // a second tile row overlapping the first
  tile_spec a, b;
  // The first tile reaches down to 38, so a second row starting at 39 overlaps it by one degree.
  b.north = 39;
  tile(tile_name("rows10342401151224011600", 0, 0), a);
  tile(tile_name("rows10342401151224011600", 1, 0), b);
  EXPECT_FALSE(open(tile_name("rows10342401151224011600", 0, 0)));
  EXPECT_EQ(user_msg.id, 69);
  // a failure leaves every plane reset: rows are no data
  EXPECT_EQ(row(40.5, 4, 1), std::vector<double>(1, 0.0));
}

TEST_F(TileManager, ScanThatFindsNothingSucceedsWithoutBands) {
  // No tile has been registered, so both ways of opening find the group but no layer.
  ASSERT_TRUE(open(tile_name(STEM, 0, 0))) << output_;
  char description[512] = "swe [Snow Water Equivalent]. Target 24-01-15 12; Step 24-01-16 00";
  // Filled beforehand to show that the call empties the name when it finds nothing.
  char layer[ORVEN_NAME_SIZE] = "previous";
  int32_t code = 0;
  ASSERT_TRUE(
      quietly([&] { return tile_disp_mgr(1, nullptr, description, layer, 4, 0, &code, nullptr); }));
  EXPECT_STREQ(layer, "");
  EXPECT_EQ(code, 0);
}

// Descriptions made by the product list from tile names, read back: the
// first tile's name, group 1099 from brackets, the description kept.
TEST_F(TileManager, OpenedFromEveryDescriptionShape) {
  // The stems all differ, so each scan finds just the one tile of its own case, and that tile's
  // name is the one expected back.
  const char *const names[] = {
      "swea10342401151224011600R000C000",
      "sweb1034S2401151224011600R000C000",
      "swec1034L012401151224011600R000C000",
      "swed10342401151224011600M006R000C000",
      "swee10342401151224011600P012R000C000",
      "swef10342401151224011600R000C000A",
      "sweg1034SL022401151224011600P012R000C000A",
      "sm1034lL00T00242401151224011600R000C000P",
      "sn1034SbS__A00062401151224011600M003R000C000P",
      "so1034tD__C00122401151224011600R000C000AP",
  };
  for (const char *name : names) {
    const std::string tile_layer = name;
    tile_spec spec;
    tile(tile_layer, spec);
    char description[512];
    int32_t count = 0, *codes = nullptr;
    char *descriptions = nullptr;
    // Turns the tile name into its description. The code and description lists are freed at once,
    // since only the description is used.
    ASSERT_TRUE(quietly([&] {
      return get_GIS_layers_d_01(1, 1034, name, description, &count, &codes, &descriptions);
    }));
    free(codes);
    free(descriptions);
    // A name that wasn't decoded comes back unchanged, and the rest of the case would then not
    // test a description.
    ASSERT_NE(std::string(description), name) << "not decoded: " << name;
    // The manager gets the buffer as writable memory, so the text is kept apart for the
    // comparison.
    const std::string kept = description;
    char layer[ORVEN_NAME_SIZE] = "";
    int32_t code = 0;
    std::string out;
    ASSERT_TRUE(quietly(
        [&] { return tile_disp_mgr(1, nullptr, description, layer, 4, 0, &code, nullptr); }, &out))
        << kept << ": " << out;
    EXPECT_STREQ(layer, name) << kept;
    // The name carries 1034, but the tile is registered in group 1099, and that is the code
    // returned.
    EXPECT_EQ(code, 1099) << kept;
    EXPECT_STREQ(displa.tiles_name, kept.c_str());
    EXPECT_DOUBLE_EQ(displa.tiles_max_lon, -103) << kept;
  }
}

TEST_F(TileManager, DescriptionFailures) {
  // In turn: a bracket that isn't closed, a group that isn't in the catalogue, a parenthesis that
  // isn't closed, and a layer text that can't be read. code is compared with user_msg.option and
  // step with user_msg.id.
  const struct {
    const char *description;
    int32_t code, step;
    const char *text;
  } cases[] = {
      {"swe [Snow. Target 24-01-15 12; Step 24-01-16 00", -1, 2, "Fatal programming error"},
      {"swe [Sleet]. Target 24-01-15 12; Step 24-01-16 00", -1, 0,
       "Product group description not found\n"},
      {"swe (Level 01. Target 24-01-15 12; Step 24-01-16 00", -1, 4, "Fatal programming error"},
      {"swe [Snow Water Equivalent] (Snowpack 9th layer). Target 24-01-15 12; Step 24-01-16 00", -1,
       39, "Fatal programming error"},
  };
  for (const auto &c : cases) {
    char description[512];
    snprintf(description, sizeof description, "%s", c.description);
    // Starts as "x" to show that a failed call empties the name as well.
    char layer[ORVEN_NAME_SIZE] = "x";
    int32_t code = 0;
    EXPECT_FALSE(quietly(
        [&] { return tile_disp_mgr(1, nullptr, description, layer, 4, 0, &code, nullptr); }));
    EXPECT_EQ(user_msg.option, c.code) << c.description;
    EXPECT_EQ(user_msg.id, c.step) << c.description;
    EXPECT_STREQ(user_msg.text, c.text) << c.description;
    EXPECT_STREQ(layer, "");
  }
  // 520 characters are more than the 512 the other descriptions have room for; this is refused at
  // step 1 with option 302, not the -1 of the cases above.
  std::string long_text(520, 'x');
  char layer[ORVEN_NAME_SIZE] = "";
  int32_t code = 0;
  EXPECT_FALSE(quietly(
      [&] { return tile_disp_mgr(1, nullptr, &long_text[0], layer, 4, 0, &code, nullptr); }));
  EXPECT_EQ(user_msg.option, 302);
  EXPECT_EQ(user_msg.id, 1);
}

}  // namespace
