// Terrain statistics of a basin over small DEM, slope and aspect grids.
#include "basin_world.h"

#include <cmath>
#include <cstring>

namespace {

using basin_test::world_grid;
using orven_test::ScratchDir;
using orven_test::StdoutCapture;

// One 3 x 4 grid for every raster; each case puts values in row 1.
struct geo_case {
  // Shown through SCOPED_TRACE, so a failed check inside the loop tells which row of the table it
  // came from.
  const char *name;
  // Each vector holds one string, and only element 0 is read. The string needs as many values as
  // its grid has columns; "n" marks a no-data cell.
  std::vector<std::string> dem, slope, aspect;  // row 1 of each grid
  // Zero-based and inclusive: 1 and 2 select the two middle cells of the four.
  int32_t first_column, last_column;            // the ring's cells in row 1
  // 4 matches the other grids; 3 leaves the ring's last column without a slope cell.
  int32_t slope_columns;                        // columns of the slope grid
  bool ok;
  double mean_elev, min_elev, max_elev, mean_slope, mean_aspect, min_aspect, max_aspect;
  // Null in the cases that succeed, where it is not read.
  const char *message;  // expected failure text
  int32_t id;
};

// Keeps the grid geometry and scratch directory for the tests; the raster headers it fills are
// globals, so they must be released between tests.
class BasinGeo : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    basin_test::fill_raster_header(&flow_header, grid_, basin_test::FLOW_KIND);
  }
  void TearDown() override {
    // A failed ASSERT in the test body returns before the loop's own cleanup, so the headers are
    // released here as well.
    for (raster_header *h : {&dem_header, &slope_header, &aspect_header}) {
      close_raster_file(h);
      free_raster_header(h);
    }
    free_raster_header(&flow_header);
  }

  // Writes a 3-row grid whose row 1 holds `row` and opens it into *h.
  void open_grid(raster_header *h, const char *name, const basin_test::raster_kind &kind,
                 const std::string &row, int32_t columns) {
    // Changing the column count on a copy keeps the origin and cell size, so a narrower grid loses
    // cells only on its east side.
    world_grid g = grid_;
    g.columns = columns;
    // Rows 0 and 2 are all ones; the ring covers row 1 only, so they stay out of the expected
    // statistics.
    std::string filler;
    for (int32_t c = 0; c < columns; ++c) filler += " 1";
    std::vector<double> cells = basin_test::grid_values({filler, row, filler}, kind.no_data);
    std::string path = dir_.file(name) + ".hdr";
    basin_test::write_grid(path, g, kind, cells);
    init_raster_header(h);
    ASSERT_TRUE(read_raster_header(&path[0], h));
    ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, h));
  }

  // 3 rows by 4 columns with the north-west corner at -100, 40. The centre of row 1, column 3 is
  // 40 - 1.5 * 0.01 = 39.985 and -100 + 3.5 * 0.01 = -99.965, the point named in the expected
  // failure text.
  world_grid grid_{3, 4, -100.0, 40.0, 0.01};
  ScratchDir dir_;
};

TEST_F(BasinGeo, StatisticsAndFailures) {
  // Fills the statistics of failing cases, which are never compared.
  const double nan = std::nan("");
  // Aspects average as directions: 350 and 20 give 5, while minimum and maximum stay plain
  // numbers, 20 and 350. An aspect of 360 is a flat cell, left out of the aspect figures unless
  // all cells are flat, yet its elevation and slope still count: (3 + 6 + 9) / 3 = 6. A no-data
  // elevation drops the whole cell, so slope 9 and aspect 10 vanish with it.
  const geo_case cases[] = {
      {"two aspects",
       {"1 100 200 1"},
       {"1 4 6 1"},
       {"1 340 350 1"},
       1,
       2,
       4,
       true,
       150,
       100,
       200,
       5,
       345,
       340,
       350,
       nullptr,
       0},
      {"circular mean",
       {"1 10 20 1"},
       {"1 1 1 1"},
       {"1 350 20 1"},
       1,
       2,
       4,
       true,
       15,
       10,
       20,
       1,
       5,
       20,
       350,
       nullptr,
       0},
      {"east and south",
       {"1 5 5 1"},
       {"1 1 1 1"},
       {"1 90 180 1"},
       1,
       2,
       4,
       true,
       5,
       5,
       5,
       1,
       135,
       90,
       180,
       nullptr,
       0},
      {"one flat of three",
       {"3 6 9 1"},
       {"1 2 6 1"},
       {"360 90 90 1"},
       0,
       2,
       4,
       true,
       6,
       3,
       9,
       3,
       90,
       90,
       90,
       nullptr,
       0},
      {"all flat",
       {"1 7 7 1"},
       {"1 1 1 1"},
       {"1 360 360 1"},
       1,
       2,
       4,
       true,
       7,
       7,
       7,
       1,
       360,
       360,
       360,
       nullptr,
       0},
      {"no-data elevation",
       {"1 n 50 1"},
       {"1 9 3 1"},
       {"1 10 20 1"},
       1,
       2,
       4,
       true,
       50,
       50,
       50,
       3,
       20,
       20,
       20,
       nullptr,
       0},
      {"beyond the slope grid",
       {"1 1 1 1"},
       {"1 1 1"},
       {"1 1 1 1"},
       1,
       3,
       3,
       false,
       nan,
       nan,
       nan,
       nan,
       nan,
       nan,
       nan,
       "Basin extends beyond terrain extents at 39.9850, -99.9650",
       2},
      {"only no-data aspects",
       {"1 1 1 1"},
       {"1 1 1 1"},
       {"1 n n 1"},
       1,
       2,
       4,
       false,
       nan,
       nan,
       nan,
       nan,
       nan,
       nan,
       nan,
       "No terrain pixels found",
       4},
  };
  for (const geo_case &c : cases) {
    SCOPED_TRACE(c.name);
    open_grid(&dem_header, "dem", basin_test::DEM_KIND, c.dem[0], 4);
    open_grid(&slope_header, "slope", basin_test::SLOPE_KIND, c.slope[0], c.slope_columns);
    open_grid(&aspect_header, "aspect", basin_test::ASPECT_KIND, c.aspect[0], 4);
    std::vector<double> ring = basin_test::cell_box(grid_, 1, c.first_column, 1, c.last_column);
    // The ring is a flat list of coordinate pairs, so the vertex count is half its length.
    int32_t counts[1] = {static_cast<int32_t>(ring.size() / 2)};
    double v[9];
    StdoutCapture capture;
    Boolean ok = basin_geo(1, counts, ring.data(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                           &v[7], &v[8]);
    std::string out = capture.stop();
    ASSERT_EQ(ok, c.ok) << out;
    if (c.ok) {
      EXPECT_NEAR(v[0], c.mean_elev, 1e-9);
      EXPECT_EQ(v[1], c.min_elev);
      EXPECT_EQ(v[2], c.max_elev);
      EXPECT_NEAR(v[3], c.mean_slope, 1e-9);
      EXPECT_NEAR(v[6], c.mean_aspect, 1e-6);
      EXPECT_EQ(v[7], c.min_aspect);
      EXPECT_EQ(v[8], c.max_aspect);
    } else {
      EXPECT_STREQ(user_msg.function, "basin_geo");
      // The two failing cases expect different ids, so a value left over from the earlier one
      // cannot satisfy the later.
      EXPECT_EQ(user_msg.id, c.id);
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // The next case reuses these global headers and the same file names, so both are cleared
    // before it starts.
    for (raster_header *h : {&dem_header, &slope_header, &aspect_header}) {
      close_raster_file(h);
      free_raster_header(h);
      remove_raster_file(nullptr, h);
    }
    for (const char *name : {"dem", "slope", "aspect"}) {
      unlink((dir_.file(name) + ".hdr").c_str());
      unlink((dir_.file(name) + ".dat").c_str());
    }
  }
}

TEST_F(BasinGeo, NoVerticesIsAnInvalidPolygon) {
  double v[9];
  int32_t counts[1] = {0};
  // Gives the call a real coordinate array, so that the zero count alone makes the polygon
  // invalid.
  double none[2] = {0, 0};
  StdoutCapture capture;
  EXPECT_FALSE(
      basin_geo(1, counts, none, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]));
  std::string out = capture.stop();
  EXPECT_EQ(user_msg.option, 205);
  EXPECT_STREQ(user_msg.function, "basin_geo");
  EXPECT_NE(out.find("Invalid polygon"), std::string::npos) << out;
}

}  // namespace
