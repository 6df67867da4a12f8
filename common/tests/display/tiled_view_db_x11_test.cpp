// Tiled products drawn on the 24-bit display: 3 x 2 tiles draw pixel for
// pixel what one plain raster of the same cells draws, whole, subsampled,
// replicated, over a region crossing tiles and as a composite plane; and a
// product chosen by the description of a group selected in a list.
#include "tile_fixture.h"
#include "viewer_host.h"

#include <Xm/List.h>

#include <cstring>
#include <vector>

namespace {

using orven_test::quietly;
using tile_test::tile_name;
using tile_test::tile_spec;
using tile_test::write_tile;

// The part of the tile names that the six tiles share. Its digits contain 1034 although the tiles
// are registered in group 1099, so the group comes from the catalogue entry and displa.tiles, not
// from this text.
const char STEM[] = "dem10342401151224011600";

// Draws the same cells once from a plain raster and once from tiles and compares the results, so
// the plain drawing serves as the reference and no pixel values are written down here.
class TiledView : public viewer_test::ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // A skip or fatal failure in the base set-up only leaves that method. Without this check the
    // catalogue insert below would run on a connection that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    orven_test::add_catalogue_group(conn_, schema(), tile_test::swe_group());
  }

  // The 6 x 9 plain raster "dem" and the same cells as 2 x 3 tiles of
  // 3 x 3 in group 1099; cell (r, c) holds 100 r + c, one no-data cell.
  void rasters() {
    // The value tells both row and column, so a tile placed wrongly or turned around cannot give
    // the same picture by chance.
    std::vector<double> cells;
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 9; ++c) cells.push_back(r == 4 && c == 7 ? -9999 : 100 * r + c);
    raster("dem", 6, 9, cells);
    for (int tr = 0; tr < 2; ++tr)
      for (int tc = 0; tc < 3; ++tc) {
        tile_spec spec;
        // Cells are one degree wide, so each tile covers three degrees. Tile (1, 2) has its corner
        // at -106 + 6 = -100 and 41 - 3 = 38.
        spec.west = -106 + 3 * tc;
        spec.north = 41 - 3 * tr;
        // Picks the tile's cells out of the plain row order. For cell (1, 1) of tile (1, 2) the
        // index is (3 + 1) * 9 + 6 + 1 = 43, which is row 4, column 7, the no-data cell.
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) spec.cells.push_back(cells[(3 * tr + r) * 9 + 3 * tc + c]);
        const std::string name = tile_name(STEM, tr, tc);
        std::string header = data_file(name + ".hdr");
        ASSERT_TRUE(write_tile(header, spec));
        ASSERT_GT(register_layer(1099, name, header, true, "test", "raster tile"), 0);
      }
    setenv("ORVEN_DEFAULT_RASTER_LAYER", "dem", 1);
  }

  // Owns copies of the drawn image and the raw planes, because the second drawing reuses the
  // display record that the first one filled.
  struct picture {
    std::vector<unsigned char> bytes;
    std::vector<double> red, green, blue;
    char result;
  };

  // Draws the region (west, east, south, north) with the plane named as
  // given and keeps what was drawn.
  picture draw_region(const double region[4]) {
    displa.default_min_lon = region[0];
    displa.default_max_lon = region[1];
    displa.default_min_lat = region[2];
    displa.default_max_lat = region[3];
    picture p;
    std::string out;
    p.result = draw(1, &out);
    // The top bit is tested instead of a negative value, since plain char is unsigned on some
    // platforms.
    EXPECT_EQ(p.result & 0x80, 0) << out;
    const size_t pixels = static_cast<size_t>(displa.width) * displa.height;
    // the colour bytes of each pixel (the fourth is not written)
    for (size_t k = 0; k < pixels; ++k)
      p.bytes.insert(p.bytes.end(), displa.data + 4 * k, displa.data + 4 * k + 3);
    p.red.assign(displa.raw_data_red, displa.raw_data_red + pixels);
    p.green.assign(displa.raw_data_green, displa.raw_data_green + pixels);
    p.blue.assign(displa.raw_data_blue, displa.raw_data_blue + pixels);
    return p;
  }

  static void use_plain() {
    snprintf(displa.default_raster_layer, ORVEN_NAME_SIZE, "dem");
    // Zero tells the drawing that the name is an ordinary raster; it has to be reset because a
    // tiled drawing may have gone before.
    displa.tiles = 0;
  }
  // One tile's name stands for the whole product, together with its group code in displa.tiles.
  // Any tile will do, and the default (1, 2) is deliberately not the first.
  static void use_tiles(int row = 1, int column = 2) {
    snprintf(displa.default_raster_layer, ORVEN_NAME_SIZE, "%s",
             tile_name(STEM, row, column).c_str());
    displa.tiles = 1099;
  }

  void same(const picture &plain, const picture &tiled, const std::string &what) {
    EXPECT_EQ(plain.bytes, tiled.bytes) << what;
    EXPECT_EQ(plain.red, tiled.red) << what;
    EXPECT_EQ(plain.green, tiled.green) << what;
    EXPECT_EQ(plain.blue, tiled.blue) << what;
  }
};

TEST_F(TiledView, TilesDrawWhatThePlainRasterDraws) {
  rasters();
  // The regions stop 0.1 degree inside the outer cells, so they still touch all 9 x 6 cells. Nine
  // columns on 4 pixels need a step of 3, on 5 pixels a step of 2, and on 90 pixels each cell
  // takes 10.
  const struct {
    const char *what;
    Dimension width, height;
    double region[4];
  } cases[] = {
      {"whole, a cell a pixel", 9, 6, {-105.9, -97.1, 35.1, 40.9}},
      {"whole, centred", 15, 10, {-105.9, -97.1, 35.1, 40.9}},
      {"subsampled by 3", 4, 3, {-105.9, -97.1, 35.1, 40.9}},
      {"subsampled by 2", 5, 3, {-105.9, -97.1, 35.1, 40.9}},
      {"replicated 10 times", 90, 60, {-105.9, -97.1, 35.1, 40.9}},
      {"replicated 2.5 times", 23, 15, {-105.9, -97.1, 35.1, 40.9}},
      {"a region crossing four tiles", 50, 40, {-104.5, -99.5, 36.5, 39.5}},
      {"a region beyond the tiles", 40, 40, {-110, -100, 30, 39.5}},
  };
  for (const auto &c : cases) {
    // A new host for each case, as the size of the drawing area decides between subsampling and
    // replicating.
    host(c.width, c.height);
    ASSERT_TRUE(set_up()) << output_;
    use_plain();
    const picture plain = draw_region(c.region);
    use_tiles();
    const picture tiled = draw_region(c.region);
    same(plain, tiled, c.what);
    // The record keeps the tile name that was asked for and does not replace it with the product's
    // first tile.
    EXPECT_STREQ(displa.raster_layer, tile_name(STEM, 1, 2).c_str());
    if (c.width == 90) {
      EXPECT_FALSE(save_png("tiled_view_replicated").empty());
    }
    // The view is ended while its widgets still exist. The shell is then destroyed and its pointer
    // cleared, so that later clean-up cannot destroy it twice, and the record is reset for the
    // next case.
    quietly([] { return initialize_view(GO_TERMINATE, nullptr); });
    XtDestroyWidget(shell_);
    shell_ = nullptr;
    reset_display_record();
  }
}

// Green is the plain raster throughout and only red changes from plain to tiled. With mode 1 the
// tiled red plane gives the grid, with mode 2 the green one does. One plain picture serves both
// comparisons because the two planes cover the same cells.
TEST_F(TiledView, TiledCompositePlaneDrawsAsThePlainOne) {
  rasters();
  host(45, 30);
  ASSERT_TRUE(set_up()) << output_;
  const double region[4] = {-105.9, -97.1, 35.1, 40.9};
  displa.raster_mode = 1;
  snprintf(displa.default_raster_layer_green, ORVEN_NAME_SIZE, "dem");
  snprintf(displa.default_raster_layer_red, ORVEN_NAME_SIZE, "dem");
  displa.tiles_red = 0;
  const picture plain = draw_region(region);
  snprintf(displa.default_raster_layer_red, ORVEN_NAME_SIZE, "%s", tile_name(STEM, 0, 0).c_str());
  displa.tiles_red = 1099;
  const picture tiled = draw_region(region);
  same(plain, tiled, "composite");
  EXPECT_FALSE(save_png("tiled_view_composite").empty());
  // the same with the tiled plane not the reference
  displa.raster_mode = 2;
  const picture tiled_green_reference = draw_region(region);
  same(plain, tiled_green_reference, "composite on the green grid");
}

TEST_F(TiledView, ProductOfTheGroupSelectedInTheList) {
  rasters();
  host(9, 6);
  const std::string name = "swh10342401151224011600R000C000";
  tile_spec spec;
  std::string header = data_file(name + ".hdr");
  ASSERT_TRUE(write_tile(header, spec));
  // Registered in 1034, the group whose title is put into the list below; the 1099 tiles from
  // rasters() must not be found instead.
  ASSERT_GT(register_layer(1034, name, header, true, "test", "raster tile"), 0);
  char description[512];
  int32_t count = 0, *codes = nullptr;
  char *descriptions = nullptr;
  ASSERT_TRUE(quietly([&] {
    return get_GIS_layers_d_01(0, 1034, name.c_str(), description, &count, &codes, &descriptions);
  }));
  // The arrays come from the call and belong to the caller. They start as null, so freeing them is
  // harmless if none were returned.
  free(codes);
  free(descriptions);
  EXPECT_EQ(std::string(description), "swh. Target 24-01-15 12; Step 24-01-16 00");

  Widget list = XmCreateScrolledList(XtParent(area_), const_cast<char *>("groups"), nullptr, 0);
  XtManageChild(list);
  char layer[ORVEN_NAME_SIZE] = "";
  int32_t code = 0;
  // nothing selected
  char text[512];
  // The description is copied again before each call because the function receives a writable text
  // and could change it.
  snprintf(text, sizeof text, "%s", description);
  EXPECT_FALSE(quietly([&] { return tile_disp_mgr(1, list, text, layer, 4, 0, &code, nullptr); }));
  EXPECT_STREQ(user_msg.text, "KARVEL product group not selected");
  XmString item = XmStringCreate(const_cast<char *>("Snow Model Snow Water Equivalent"),
                                 const_cast<char *>("LIST"));
  XmListAddItem(list, item, 0);
  // False selects the row without running the list's callbacks, so the call below is the only
  // thing that acts on the selection.
  XmListSelectItem(list, item, False);
  XmStringFree(item);
  snprintf(text, sizeof text, "%s", description);
  ASSERT_TRUE(quietly([&] { return tile_disp_mgr(1, list, text, layer, 4, 0, &code, nullptr); }));
  EXPECT_STREQ(layer, name.c_str());
  EXPECT_EQ(code, 1034);
  EXPECT_STREQ(displa.tiles_name, description);
  quietly([] { return tile_disp_mgr(-1, nullptr, nullptr, nullptr, 4, 0, nullptr, nullptr); });
}

}  // namespace
