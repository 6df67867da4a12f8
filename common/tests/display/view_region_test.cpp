// The region arithmetic of the viewer dialog without a display: pixel sizes
// fitted to whole cells, regions about a point on cell edges, the outward
// snap of an extent and keeping a region inside the data.
#include "test_support.h"

#include "common_external.h"

#include <cstring>

namespace {

// A grid of 0.1-degree cells, north-west corner at (-106, 41).
struct grid {
  raster_header h;
  grid(int32_t columns = 100, int32_t rows = 80, double resolution = 0.1) {
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    h.number_of_columns = columns;
    h.number_of_rows = rows;
    h.x_axis_resolution = h.y_axis_resolution = resolution;
    h.benchmark_x_axis_coordinate = -106 + resolution / 2;
    h.benchmark_y_axis_coordinate = 41 - resolution / 2;
    h.minimum_x_axis_coordinate = -106;
    h.maximum_x_axis_coordinate = -106 + columns * resolution;
    h.minimum_y_axis_coordinate = 41 - rows * resolution;
    h.maximum_y_axis_coordinate = 41;
  }
  ~grid() { free_raster_header(&h); }
};

TEST(ViewRegion, PixelSizesFitWholeCells) {
  const double cell = 0.1;
  struct {
    const char *what;
    double r, expected;
  } cases[] = {
      // zoom in by 4 at 3 cells a pixel: 1.5 cells, rounded to 2
      {"zoom in 4 at 3 cells", 3 * cell / 2, 2 * cell},
      // zoom out by 9 at half a cell a pixel: 1.5 cells, rounded to 2
      {"zoom out 9 at 0.5 cell", 0.5 * cell * 3, 2 * cell},
      {"within 1e-10 of a cell", cell + 5e-11, cell},
      {"just below a cell", cell - 5e-11, cell},
      {"a third of a cell", cell / 3.2, cell / 3},
      {"2.4 cells", 2.4 * cell, 2 * cell},
      {"2.6 cells", 2.6 * cell, 3 * cell},
  };
  for (const auto &c : cases) {
    const double fitted = view_fit_pixel_size(c.r, cell);
    EXPECT_NEAR(fitted, c.expected, 1e-15) << c.what;
  }
  // exactly one cell a pixel when the zoom lands within the tolerance
  EXPECT_EQ(view_fit_pixel_size(cell * (1 + 1e-12), cell), cell);
}

TEST(ViewRegion, RegionAboutAPointLiesOnCellEdges) {
  grid g;
  view_region r;
  // 100 x 50 pixels at 2 cells a pixel about (-101, 37): 200 x 100 cells
  view_region_about(&g.h, -101.03, 37.02, 100, 50, 0.2, 0.2, &r);
  EXPECT_NEAR(r.min_lon, -111.1, 1e-9);  // west edge of -111.03
  EXPECT_NEAR(r.max_lon - r.min_lon, 20.0, 1e-9);
  EXPECT_NEAR(r.max_lat, 42.1, 1e-9);  // north edge of 42.02
  EXPECT_NEAR(r.max_lat - r.min_lat, 10.0, 1e-9);
  // whole cells that fit: 33 pixels of 3 cells is 99 cells
  grid eighths(80, 64, 0.125);
  view_region_about(&eighths.h, -101, 37, 33, 33, 0.375, 0.375, &r);
  EXPECT_DOUBLE_EQ(r.max_lon - r.min_lon, 99 * 0.125);
  // overlays only: the area's proportions exactly, no snapping
  view_region_about(nullptr, -101.03, 37.02, 100, 50, 0.2, 0.3, &r);
  EXPECT_DOUBLE_EQ(r.min_lon, -111.03);
  EXPECT_DOUBLE_EQ(r.max_lon, -111.03 + 20);
  EXPECT_DOUBLE_EQ(r.max_lat, 37.02 + 7.5);
  EXPECT_DOUBLE_EQ(r.min_lat, 37.02 + 7.5 - 15);
}

TEST(ViewRegion, KeptInsideTheDataShiftedOrCut) {
  const view_region e = {-106, -96, 33, 41};
  struct {
    const char *what;
    view_region r, expected;
  } cases[] = {
      {"inside stays", {-104, -100, 35, 39}, {-104, -100, 35, 39}},
      // near the western edge: shifted east by the overshoot, width kept
      {"west overshoot", {-108, -104, 35, 39}, {-106, -102, 35, 39}},
      {"east overshoot", {-99, -94, 35, 39}, {-101, -96, 35, 39}},
      {"south overshoot", {-104, -100, 31, 36}, {-104, -100, 33, 38}},
      {"north overshoot", {-104, -100, 38, 43}, {-104, -100, 36, 41}},
      // wider than the data: cut on both sides
      {"wider", {-110, -90, 30, 45}, {-106, -96, 33, 41}},
  };
  for (const auto &c : cases) {
    view_region r = c.r;
    view_keep_inside(e, &r);
    EXPECT_DOUBLE_EQ(r.min_lon, c.expected.min_lon) << c.what;
    EXPECT_DOUBLE_EQ(r.max_lon, c.expected.max_lon) << c.what;
    EXPECT_DOUBLE_EQ(r.min_lat, c.expected.min_lat) << c.what;
    EXPECT_DOUBLE_EQ(r.max_lat, c.expected.max_lat) << c.what;
  }
}

TEST(ViewRegion, ExtentSnapsOutwardToCellEdges) {
  grid g;
  view_region e = {-105.97, -100.02, 35.04, 40.95};
  view_snap_outward(&g.h, &e);
  EXPECT_NEAR(e.min_lon, -106.0, 1e-9);
  EXPECT_NEAR(e.max_lon, -100.0, 1e-9);
  EXPECT_NEAR(e.min_lat, 35.0, 1e-9);
  EXPECT_NEAR(e.max_lat, 41.0, 1e-9);
}

}  // namespace
