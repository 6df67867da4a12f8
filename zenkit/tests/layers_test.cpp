// The arithmetic of the map layers without a display: which canvas columns
// and rows a raster covers and the raster cell of each, the colour cell of
// a value, the view test, point squares, drawing orders, the legend's
// texts and ramp, the vector refresh frequency and the nearest colour.
#include <gtest/gtest.h>

#include <cmath>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "common_raster.h"
#include "xinternal.h"

namespace {

// A raster of whole-degree cells whose north-west corner is at (-106, 41).
struct degree_raster {
  raster_header h;
  degree_raster(int32_t rows, int32_t columns) {
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    h.number_of_rows = rows;
    h.number_of_columns = columns;
    h.x_axis_resolution = h.y_axis_resolution = 1;
    h.benchmark_x_axis_coordinate = -105.5;
    h.benchmark_y_axis_coordinate = 40.5;
  }
  ~degree_raster() { free_raster_header(&h); }
};

// A viewer whose canvas corner is at (west, north), `ppd` pixels a degree.
tXVIEWER viewer_at(double west, double north, double ppd) {
  tXVIEWER v;
  memset(&v, 0, sizeof v);
  v.deg_to_pix = {ppd, ppd};
  v.pix_to_deg = {1 / ppd, 1 / ppd};
  v.dOffCorner = {west, north};
  v.dOffCenter = {west + 0.5 / ppd, north - 0.5 / ppd};
  return v;
}

TEST(RasterMapping, CanvasColumnsAndRowsTakeTheCellUnderTheirCentre) {
  degree_raster r(5, 7);
  struct {
    const char *what;
    double west, north, ppd;
    int width, height;
    int first_column, final_column, first_row, final_row;
    std::vector<int32_t> columns_at;  // raster column of canvas columns first, first+1, ...
    int32_t last_column, last_row;    // of the final canvas column and row
  } cases[] = {
      // four pixels a cell: pixel c lies in column c / 4
      {"whole raster", -106, 41, 4, 100, 100, 0, 27, 0, 19, {0, 0, 0, 0, 1}, 6, 4},
      // the raster starts west of the canvas: the first column is 0, cell 1
      {"raster cut on the west", -105, 41, 4, 100, 100, 0, 23, 0, 19, {1, 1, 1, 1, 2}, 6, 4},
      // a canvas narrower than the raster: the final column is the last pixel
      {"narrow canvas", -106, 41, 4, 10, 6, 0, 9, 0, 5, {0, 0, 0, 0, 1}, 2, 1},
      // the centre of the last pixel lies on the raster's east edge: the
      // cell past the raster is clamped to the last one
      {"edge pixel clamped", -106.25, 41.25, 2, 100, 100, 1, 14, 1, 10, {0, 1}, 6, 4},
  };
  for (const auto &c : cases) {
    tXVIEWER v = viewer_at(c.west, c.north, c.ppd);
    xraster_span columns = xraster_columns(&v, c.width, &r.h);
    xraster_span rows = xraster_rows(&v, c.height, &r.h);
    EXPECT_EQ(columns.first, c.first_column) << c.what;
    EXPECT_EQ(columns.final, c.final_column) << c.what;
    EXPECT_EQ(rows.first, c.first_row) << c.what;
    EXPECT_EQ(rows.final, c.final_row) << c.what;
    ASSERT_EQ(columns.cells.size(), static_cast<size_t>(columns.final - columns.first + 1))
        << c.what;
    for (size_t k = 0; k < c.columns_at.size(); ++k)
      EXPECT_EQ(columns.cells[k], c.columns_at[k]) << c.what << " column " << k;
    EXPECT_EQ(columns.cells.back(), c.last_column) << c.what;
    EXPECT_EQ(rows.cells.back(), c.last_row) << c.what;
  }
}

TEST(RasterMapping, ARasterOffTheCanvasCoversNoColumn) {
  degree_raster r(5, 7);
  tXVIEWER v = viewer_at(-90, 41, 4);  // the raster lies west of the canvas
  xraster_span columns = xraster_columns(&v, 100, &r.h);
  EXPECT_LT(columns.final, columns.first);
  EXPECT_TRUE(columns.cells.empty());
}

TEST(RasterMapping, ViewTestLeavesOutTheEastAndSouthEdges) {
  const tNEWS view = {41, -99, -106, 36};  // n, e, w, s
  struct {
    const char *what;
    double min_x, max_x, min_y, max_y;
    bool outside;
  } cases[] = {
      {"inside", -105, -100, 37, 40, false},
      {"touches the east edge", -99, -95, 37, 40, true},
      {"touches the west edge", -110, -106, 37, 40, false},
      {"touches the south edge", -105, -100, 30, 36, true},
      {"touches the north edge", -105, -100, 41, 45, false},
      {"wholly north", -105, -100, 41.5, 45, true},
      {"wholly west", -120, -106.5, 37, 40, true},
      {"covers the view", -120, -90, 30, 50, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(xbox_outside_view(view, c.min_x, c.max_x, c.min_y, c.max_y), c.outside) << c.what;
}

TEST(RasterMapping, ValueTakesTheFirstCellWhoseStopIsAboveIt) {
  const xcolor_table cells[] = {{0, 10, 100}, {10, 20, 101}, {20, 30, 102}};
  struct {
    double value;
    int32_t cell;
  } cases[] = {{-5, 0}, {0, 0}, {9.99, 0}, {10, 1}, {19, 1}, {20, 2}, {29, 2}, {1e9, 2}};
  for (const auto &c : cases) EXPECT_EQ(xraster_cell(cells, 3, c.value), c.cell) << c.value;
  EXPECT_EQ(xraster_cell(cells, 1, 50), 0);
}

TEST(PointSquares, SidesStayBetweenThreeAndNinePixels) {
  const tDD corner = {-106, 41};
  struct {
    const char *what;
    double ppd;
    int width;
  } cases[] = {
      {"small scale: one pixel either side", 10, 3},
      {"0.04 degrees is about 5 pixels", 100, 0},
      {"large scale: four pixels either side", 1000, 9},
  };
  for (const auto &c : cases) {
    xpoint_square q = xpiecon_square(corner, {c.ppd, c.ppd}, -105.5, 40.5);
    if (c.width != 0) {
      EXPECT_EQ(q.east - q.west + 1, c.width) << c.what;
      EXPECT_EQ(q.south - q.north + 1, c.width) << c.what;
    } else {
      EXPECT_NEAR(q.east - q.west + 1, 5, 1) << c.what;
      EXPECT_NEAR(q.south - q.north + 1, 5, 1) << c.what;
    }
    // The square holds the point's own pixel.
    int px = static_cast<int>(0.5 * c.ppd), py = static_cast<int>(0.5 * c.ppd);
    EXPECT_LE(q.west, px) << c.what;
    EXPECT_GE(q.east, px) << c.what;
    EXPECT_LE(q.north, py) << c.what;
    EXPECT_GE(q.south, py) << c.what;
  }
}

TEST(DrawingOrders, TopRemoveAndAppendKeepTheTerminator) {
  int order[5] = {0, 0, 0, 0, 0};  // room for three layers
  EXPECT_EQ(xorder_top(order, 5), 0);
  EXPECT_TRUE(xorder_append(order, 5, 4));
  EXPECT_TRUE(xorder_append(order, 5, 2));
  EXPECT_TRUE(xorder_append(order, 5, 7));
  EXPECT_FALSE(xorder_append(order, 5, 9)) << "a full order keeps its terminator";
  EXPECT_EQ(order[4], 0);
  EXPECT_EQ(xorder_top(order, 5), 7);
  EXPECT_TRUE(xorder_remove(order, 5, 4));
  EXPECT_EQ(order[1], 2);
  EXPECT_EQ(order[2], 7);
  EXPECT_EQ(order[3], 0);
  EXPECT_FALSE(xorder_remove(order, 5, 4));
  EXPECT_EQ(xorder_top(order, 5), 7);
}

TEST(LegendLayout, PointEntryTexts) {
  struct {
    const char *label;
    char type;
    std::string text;
  } cases[] = {
      {"Basins", 'B', "Basin Outlets"}, {"BASINS", 'B', "BASIN Outlets"},
      {"Gauges", 'B', "Gauge Outlets"}, {"Catchment", 'B', "Catchment Outlets"},
      {"Gauges", 'P', "Gauges"},        {"", 'B', " Outlets"},
  };
  for (const auto &c : cases) EXPECT_EQ(xlegend_point_text(c.label, c.type), c.text) << c.label;
  EXPECT_EQ(xlegend_point_text(std::string(80, 'a').c_str(), 'P'), std::string(63, 'a'));
  EXPECT_EQ(xlegend_point_text(std::string(80, 'a').c_str(), 'B'),
            std::string(55, 'a') + " Outlets");
}

TEST(LegendLayout, UnitsTextAndMultiplier) {
  struct {
    const char *units;
    int32_t app;
    std::string text;
    double multiplier;
  } cases[] = {
      {"Meters", 'E', "In feet", 3.280839895013123},
      {"METERS", 'M', "In meters", 1},
      {"square kilometers", 'E', "In square miles", 0.3861021585424458},
      {"Square Kilometers", 'M', "In square kilometers", 1},
      {"Millimeters", 'E', "In millimeters", 1},
      {nullptr, 'M', "In ", 1},
  };
  for (const auto &c : cases) {
    std::string text;
    double multiplier = 0;
    xlegend_units(c.units, c.app, &text, &multiplier);
    EXPECT_EQ(text, c.text) << (c.units ? c.units : "NULL");
    EXPECT_DOUBLE_EQ(multiplier, c.multiplier) << (c.units ? c.units : "NULL");
  }
  std::string text;
  double multiplier = 0;
  xlegend_units(std::string(100, 'x').c_str(), 'M', &text, &multiplier);
  EXPECT_EQ(text, "In " + std::string(63, 'x'));
}

TEST(LegendLayout, ValueLabelsAtAnyMagnitude) {
  struct {
    double value;
    std::string text;
  } cases[] = {
      {0, "0"},
      {-0.7, "0"},
      {46.9, "46"},
      {-46.9, "-46"},
      {2147483647, "2147483647"},
      {2147483648.5, "2147483648"},  // past 32 bits
      {-2147483649, "-2147483649"},
      {5e9, "5000000000"},  // a placeholder maximum
      {5e9 * 3.280839895013123, "16404199475"},
      {9223372036854774784.0, "9223372036854774784"},  // the largest double below 2^63
      {-9223372036854775808.0, "-9223372036854775808"},
      {9223372036854775808.0, "9.22337203685478e+18"},  // past 64 bits
      {1e300, "1e+300"},
      {-3.5e200, "-3.5e+200"},
  };
  for (const auto &c : cases) EXPECT_EQ(xlegend_value_text(c.value), c.text) << c.value;
}

TEST(PointSquares, FarPointsAtDeepZoomSaturate) {
  // The canvas zoomed to about 1/36000 degree over 600 pixels: 2.16e7
  // pixels a degree, so 100 degrees lie past the range of int.
  const tDD corner = {-105, 40}, k = {2.16e7, 2.16e7};
  const double limit = 2147483647.0 / k.x;  // degrees to the last int pixel
  struct {
    const char *what;
    double x, y;
    char side;  // where the square lies: beyond the canvas's E, W, N or S side
  } off[] = {
      {"100 degrees east", -5, 39.99, 'E'},
      {"100 degrees west", -205, 39.99, 'W'},
      {"50 degrees north", -104.99, 90, 'N'},
      {"100 degrees south", -104.99, -60, 'S'},
      // One side of the square past int, the other not.
      {"east edge past int", corner.x + limit - 0.001, 39.99, 'E'},
  };
  for (const auto &c : off) {
    xpoint_square q = xpiecon_square(corner, k, c.x, c.y);
    bool beyond = c.side == 'E'   ? q.west >= 32767
                  : c.side == 'W' ? q.east < 0
                  : c.side == 'N' ? q.south < 0
                                  : q.north >= 32767;
    EXPECT_TRUE(beyond) << c.what << ": " << q.west << " " << q.east << " " << q.north << " "
                        << q.south;
    EXPECT_LE(q.west, q.east) << c.what;
    EXPECT_LE(q.north, q.south) << c.what;
  }
  // A point on the canvas keeps its square.
  xpoint_square q = xpiecon_square(corner, k, -104.99999, 39.99999);
  EXPECT_EQ(q.east - q.west + 1, 9);
  EXPECT_EQ(q.south - q.north + 1, 9);
  EXPECT_NEAR(q.west, 212, 1);
  // The polyline path's pixels saturate the same way; NaN is off the canvas.
  EXPECT_EQ(xpixel_coordinate(1e12), 32767);
  EXPECT_EQ(xpixel_coordinate(-1e12), -32768);
  EXPECT_EQ(xpixel_coordinate(std::nan("")), -32768);
  EXPECT_EQ(xpixel_coordinate(123.9), 123);
  EXPECT_EQ(xpixel_coordinate(-123.9), -123);
}

TEST(LegendLayout, RampStepAndBoxHeight) {
  struct {
    int32_t cells;
    int height;
    int32_t step, box;
  } cases[] = {
      {16, 13, 1, 22},  // every inner boundary labelled
      {17, 13, 2, 21}, {32, 13, 2, 11}, {33, 13, 3, 11}, {1000, 13, 63, 1},  // boxes of one pixel
      {1, 9, 1, 252},
  };
  for (const auto &c : cases) {
    int32_t step = 0, box = 0;
    xlegend_ramp(c.cells, c.height, &step, &box);
    EXPECT_EQ(step, c.step) << c.cells;
    EXPECT_EQ(box, c.box) << c.cells;
  }
}

TEST(VectorLoop, RefreshFrequencyByItemCount) {
  struct {
    uint32_t items;
    int32_t frequency;
  } cases[] = {{0, 1}, {100, 1}, {101, 10}, {1000, 10}, {1001, 100}, {10000, 100}, {10001, 200}};
  for (const auto &c : cases) EXPECT_EQ(xvector_show_frequency(c.items), c.frequency) << c.items;
}

TEST(LayerColours, NearestVectorColourOfALayerColour) {
  XColor colors[3] = {};
  unsigned short rgb[3][3] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}};  // Black, Red, Blue
  for (int i = 0; i < 3; ++i) {
    colors[i].red = static_cast<unsigned short>(rgb[i][0] * 256);
    colors[i].green = static_cast<unsigned short>(rgb[i][1] * 256);
    colors[i].blue = static_cast<unsigned short>(rgb[i][2] * 256);
  }
  struct {
    int red, green, blue, index;
  } cases[] = {{250, 0, 0, 1}, {10, 10, 10, 0}, {0, 0, 200, 2}, {200, 0, 60, 1}, {120, 0, 120, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(xnearest_xcolor(colors, 3, c.red * 256, c.green * 256, c.blue * 256), c.index)
        << c.red << " " << c.green << " " << c.blue;
}

}  // namespace
