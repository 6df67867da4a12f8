// The viewer engine's arithmetic without a display: the scale and layout of
// a raster region, the start-up region, contrast levels, colour-table files
// and their 8-bit cells, the clipping of overlay segments, and the regions of
// the viewer dialog's centre and zoom steps.
#include "layer_fixture.h"
#include "test_support.h"

#include "common_external.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

using orven_test::quietly;

// The ratio is raster cells for one pixel. Above 1 it is rounded up to a whole step, so 2.5 cells
// give step 3 and the raster still fits. Below 1 the step stays 1 and the replication is the
// inverse, so 0.4 gives 2.5 pixels for a cell. The tolerance keeps rounding noise such as
// 3.0000000000001 from costing a whole extra step.
TEST(DisplayStep, WholeStepsReplicationAndTheTenthsOfANanoTolerance) {
  struct {
    double r;
    int32_t n;
    double q;
  } cases[] = {
      {1.0, 1, 1.0},         {1.0 + 5e-11, 1, 1.0},      // equal to 1 within 1e-10
      {1.0 - 5e-11, 1, 1.0}, {3.0000000000001, 3, 1.0},  // a hair above 3 is still step 3
      {3.0, 3, 1.0},         {2.5, 3, 1.0},
      {1.01, 2, 1.0},        {1.0 / 2.99999999999, 1, 3.0},  // replication 2.99999999999 becomes 3
      {0.4, 1, 2.5},                                         // 2.5 stays fractional
      {0.5, 1, 2.0},
  };
  for (const auto &c : cases) {
    int32_t n = 0;
    double q = 0;
    display_step(c.r, &n, &q);
    EXPECT_EQ(n, c.n) << c.r;
    EXPECT_DOUBLE_EQ(q, c.q) << c.r;
  }
}

// A 10 x 8 grid of 1-degree cells, north-west corner at (-106, 41).
struct grid {
  raster_header h;
  // The benchmark is the centre of the north-west cell, half a cell in from the corner: -105.5 and
  // 40.5 by default. The minimum and maximum are outer edges, here -106 to -96 and 33 to 41. The
  // tests below rely on these numbers.
  grid(int32_t columns = 10, int32_t rows = 8, double resolution = 1.0) {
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
  // Pairs with init_raster_header in the constructor. Pass a grid by reference, as layout() does:
  // a copy would hand the same header contents to this call twice.
  ~grid() { free_raster_header(&h); }
};

// Four limits, west, east, south and north, then two more values, in the order of the view array
// built in the redraw test. The minima lie above the maxima, so this matches no real region and
// stands for nothing drawn yet.
const double NO_VIEW[6] = {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX, 0, 0};

// The limits go in through the same record that brings the answer back, and layout_raster_region
// moves them to the region it settles on. The redraw test depends on that when it feeds them in
// again.
raster_layout layout(grid &g, double w, double e, double s, double n, int width, int height,
                     char redraw = 1, Boolean clip = True, const double *previous = NO_VIEW) {
  raster_layout l{};
  l.min_lon = w;
  l.max_lon = e;
  l.min_lat = s;
  l.max_lat = n;
  layout_raster_region(redraw, &g.h, width, height, previous, clip, &l);
  return l;
}

TEST(RasterLayout, RegionsScalesCentringAndClipping) {
  grid g;
  // Both axes share one scale, set by the axis with more cells for a pixel. In "step 3" the
  // columns need 10 / 4 = 2.5 and the rows 8 / 4 = 2, so both step by 3: four pixels across, three
  // down. In "replication 2" the width would allow 4 pixels a cell, but 8 rows in 16 pixels allow
  // 2.
  struct {
    const char *what;
    double w, e, s, n;
    int width, height;
    int32_t c1, c2, rF, rL, step;
    double q;
    // First and last pixel of the drawn block, across and then down, both inclusive. Four rows in
    // a height of 8 leave 4 spare pixels, half of them above, so the block takes 2 to 5. Centring
    // uses the whole region asked for, not the part with data: "clipped west" asks for ten
    // columns, five of them off the raster, so its data starts at pixel 5.
    int32_t d0, d1, e0, e1;
  } cases[] = {
      // one cell a pixel, centred in the spare height
      {"whole width, half the rows", -105.5, -96.5, 33.5, 36.5, 10, 8, 0, 9, 4, 7, 1, 1.0, 0, 9, 2,
       5},
      // a region inside cells snaps out to their edges
      {"snapped to cell edges", -105.7, -96.2, 33.4, 36.6, 10, 8, 0, 9, 4, 7, 1, 1.0, 0, 9, 2, 5},
      // an edge on a border takes the cell east or south of it
      {"border takes the next cell", -106, -97, 34, 37, 10, 8, 0, 9, 4, 7, 1, 1.0, 0, 9, 2, 5},
      // 10 columns in 4 pixels: step 3, 10 div 3 = 3 plus the partial one
      {"step 3", -105.5, -96.5, 33.5, 40.5, 4, 4, 0, 9, 0, 7, 3, 1.0, 0, 3, 0, 2},
      // 5 columns in 10 pixels: replication 2
      {"replication 2", -105.5, -101.5, 33.5, 40.5, 20, 16, 0, 4, 0, 7, 1, 2.0, 5, 14, 0, 15},
      // half the region lies west of the data: the block starts at the data
      {"clipped west", -110.5, -101.5, 33.5, 40.5, 10, 8, 0, 4, 0, 7, 1, 1.0, 5, 9, 0, 7},
      {"clipped east and south", -100.5, -91.5, 29.5, 36.5, 10, 12, 5, 9, 4, 7, 1, 1.0, 0, 4, 2, 5},
  };
  for (const auto &c : cases) {
    raster_layout l = layout(g, c.w, c.e, c.s, c.n, c.width, c.height);
    EXPECT_EQ(l.c1, c.c1) << c.what;
    EXPECT_EQ(l.c2, c.c2) << c.what;
    EXPECT_EQ(l.rF, c.rF) << c.what;
    EXPECT_EQ(l.rL, c.rL) << c.what;
    EXPECT_EQ(l.n, c.step) << c.what;
    EXPECT_DOUBLE_EQ(l.q, c.q) << c.what;
    EXPECT_EQ(l.d0, c.d0) << c.what;
    EXPECT_EQ(l.d1, c.d1) << c.what;
    EXPECT_EQ(l.e0, c.e0) << c.what;
    EXPECT_EQ(l.e1, c.e1) << c.what;
    // Both ends are inclusive, hence the 1: pixels 0 to 3 make a block of 4.
    EXPECT_EQ(l.Y, l.d1 - l.d0 + 1) << c.what;
    EXPECT_EQ(l.Z, l.e1 - l.e0 + 1) << c.what;
    // the block never leaves the drawing area
    EXPECT_GE(l.d0, 0) << c.what;
    EXPECT_LT(l.d1, c.width) << c.what;
    EXPECT_GE(l.e0, 0) << c.what;
    EXPECT_LT(l.e1, c.height) << c.what;
  }
}

// Lays a region out, then feeds the snapped limits back as a redraw. The limits now lie on cell
// borders, where a rounding error could pull in a neighbouring cell and make the picture creep at
// each redraw. So cells and limits are compared exactly, not within a tolerance.
TEST(RasterLayout, RedrawingTheSnappedRegionKeepsItsCellsAndView) {
  grid g(40, 30, 0.25);
  // Three scales over 40 x 30 quarter-degree cells: more pixels than cells, far fewer pixels than
  // cells, and a region of two by two cells blown up.
  struct {
    double w, e, s, n;
    int width, height;
  } cases[] = {{-105.9, -98.1, 34.2, 39.7, 100, 80},
               {-106, -96, 33.5, 41, 7, 5},
               {-104.3, -104.1, 38.2, 38.3, 333, 200}};
  for (const auto &c : cases) {
    raster_layout first = layout(g, c.w, c.e, c.s, c.n, c.width, c.height);
    EXPECT_EQ(first.result, 1);
    const double view[6] = {first.vmin_lon, first.vmax_lon, first.vmin_lat,
                            first.vmax_lat, first.px,       first.py};
    // Redraw -1 with the view just drawn: result 0 reports the same view, where the first layout
    // gave 1.
    raster_layout again = layout(g, first.min_lon, first.max_lon, first.min_lat, first.max_lat,
                                 c.width, c.height, -1, True, view);
    EXPECT_EQ(again.result, 0) << c.w;
    EXPECT_EQ(again.c1, first.c1);
    EXPECT_EQ(again.c2, first.c2);
    EXPECT_EQ(again.rF, first.rF);
    EXPECT_EQ(again.rL, first.rL);
    EXPECT_EQ(again.min_lon, first.min_lon);
    EXPECT_EQ(again.max_lat, first.max_lat);
  }
}

// The two axes are settled separately. An axis whose limits are crossed, or miss the layers
// altogether, takes the layers' full extent, while the other keeps its own cut. So latitudes -20
// to 10 become 33 to 41, and longitudes -104 to -100 beside them stay.
TEST(StartUpRegion, ClampedCrossedAndCutToTheLayers) {
  const double extent[4] = {-106, -96, 33, 41};
  struct {
    const char *what;
    double in[4];
    double out[4];
  } cases[] = {
      {"crossed longitudes take the extent", {10, 5, 0, 89.99}, {-106, -96, 33, 41}},
      {"part overlap is cut", {-110, -100, 35, 50}, {-106, -100, 35, 41}},
      {"wholly east on longitude", {-90, -80, 34, 36}, {-106, -96, 34, 36}},
      {"wholly south on latitude", {-104, -100, -20, 10}, {-104, -100, 33, 41}},
      {"world clamped first", {-500, 500, -100, 100}, {-106, -96, 33, 41}},
  };
  for (const auto &c : cases) {
    double w = c.in[0], e = c.in[1], s = c.in[2], n = c.in[3];
    fit_start_up_region(extent, &w, &e, &s, &n);
    EXPECT_DOUBLE_EQ(w, c.out[0]) << c.what;
    EXPECT_DOUBLE_EQ(e, c.out[1]) << c.what;
    EXPECT_DOUBLE_EQ(s, c.out[2]) << c.what;
    EXPECT_DOUBLE_EQ(n, c.out[3]) << c.what;
  }
}

// Dim raises the low end of the range and bright lowers the high end, in percent. With 10 and 10
// over 0 to 100 the range is 10 to 90, and 50 gives (50 - 10) / 80 * 256 = 128. With 60 and 60 the
// ends cross, 60 to 40, which inverts the picture. Level -1 marks no data.
TEST(ContrastLevels, StretchInversionConstantsZerosAndEqualisation) {
  std::vector<double> ramp;
  for (int v = 0; v <= 100; ++v) ramp.push_back(v);
  struct {
    const char *what;
    std::vector<double> values;
    char detail;
    uint32_t bright, dim;
    unsigned int levels;
    // Equalising uses the share of data values up to and including this one: the first of four
    // gives 1/4 * 256 = 64, the second 128, and the last would give 256 and is cut to 255.
    std::vector<std::pair<size_t, int>> expected;  // index, level
  } cases[] = {
      {"10/10 stretch", ramp, 1, 10, 10, 256, {{0, 0}, {10, 0}, {50, 128}, {90, 255}, {100, 255}}},
      {"60/60 inverted", ramp, 1, 60, 60, 256, {{0, 255}, {40, 255}, {60, 0}, {100, 0}}},
      {"constant mid-grey", {7, 7, 7}, 1, 0, 0, 256, {{0, 127}, {2, 127}}},
      {"constant at 16 bits", {7, 7}, 1, 0, 0, 32, {{0, 16}}},
      {"zeros are no data with detail 3", {0, 10, 20}, 3, 0, 0, 256, {{0, -1}, {1, 0}, {2, 255}}},
      {"no-data stays no data", {-9999, 5, 6}, 1, 0, 0, 256, {{0, -1}}},
      {"equalised", {1, 2, 3, 4}, 2, 0, 0, 256, {{0, 64}, {1, 128}, {3, 255}}},
      // the clipping leaves no value inside: every data pixel at level 0
      {"equalised, nothing in range", {0, 100}, 2, 60, 60, 256, {{0, 0}, {1, 0}}},
  };
  for (const auto &c : cases) {
    std::vector<int> levels;
    std::string note;
    ASSERT_TRUE(enhance_levels(c.values.data(), c.values.size(), -9999, c.detail, c.bright, c.dim,
                               0, 0, c.levels, &levels, &note))
        << c.what;
    for (const auto &e : c.expected)
      EXPECT_EQ(levels[e.first], e.second) << c.what << " at " << e.first;
    // The top of the range scales to exactly the number of levels, one past the last, so it must
    // be cut back. The -1 of no data passes this check too.
    for (int level : levels) EXPECT_LT(level, static_cast<int>(c.levels)) << c.what;
  }
  std::vector<int> levels;
  std::string note;
  enhance_levels(ramp.data(), ramp.size(), -9999, 1, 10, 10, 0, 0, 256, &levels, &note);
  EXPECT_EQ(note, "Data range 0.000000 - 100.000000. Enhancement range 10.000000 - 90.000000");
  // detail 0 takes the range it is given (the header's)
  enhance_levels(ramp.data(), ramp.size(), -9999, 0, 0, 50, 0, 200, 256, &levels, &note);
  // Dim 50 puts the low end halfway up the given 0 to 200, at 100, so this value is black. Had the
  // range come from the ramp itself, 0 to 100, it would be the brightest.
  EXPECT_EQ(levels[100], 0);
  EXPECT_EQ(levels[0], 0);
}

class ColorTableFile : public ::testing::Test {
 protected:
  // Each call replaces the same file. Binary mode and a std::string body keep newlines and NUL
  // bytes just as the case spells them.
  std::string write(const std::string &body, bool header = true) {
    std::string path = dir_.file("table.ct");
    std::ofstream out(path, std::ios::binary);
    if (header) out << "KARVEL ORV/EN raster color table file v1.0\n";
    out << body;
    // The stream closes as this function returns, so the text is on file before read() opens it.
    return path;
  }
  Boolean read(const std::string &body, unsigned char thematic,
               std::vector<color_table_entry> *entries, bool header = true) {
    std::string path = write(body, header);
    return quietly([&] { return read_color_table_file(path.c_str(), thematic, entries); });
  }
  orven_test::ScratchDir dir_;
};

TEST_F(ColorTableFile, RecordsGapsAndEveryRefusal) {
  std::vector<color_table_entry> entries;
  ASSERT_TRUE(read("0 10 0 0 0 65535 0 0\n20 30 0 0 0 0 65535 0\n", 0, &entries));
  // Two records give three entries: the gap from 10 to 20 is filled with an entry of its own in
  // mid-grey, 32767, so the entries join without holes.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].start, 10);
  EXPECT_EQ(entries[1].stop, 20);
  EXPECT_EQ(entries[1].stop_green, 32767);
  EXPECT_EQ(entries[2].stop_green, 65535);
  ASSERT_TRUE(read("  1 3 0 0 0 65535 65535 65535\n", 1, &entries));
  EXPECT_EQ(entries.size(), 1u);

  struct {
    const char *what;
    // A std::string, because one body holds a NUL and needs its length given: 15 + 1 + 8 = 24
    // bytes. A plain C string would end at the NUL.
    std::string body;
    unsigned char thematic;
    bool header;
    const char *text;
    // Tells refusals with the same text apart. For "Invalid color table value", 1 is the start and
    // 2 the stop, which includes a stop that is not above its start.
    int32_t id;
  } refusals[] = {
      {"out of order", "0 12 0 0 0 1 1 1\n5 10 0 0 0 1 1 1\n", 0, true,
       "Color table records out of order", 0},
      {"thematic fraction", "1.5 3 0 0 0 1 1 1\n", 1, true, "Invalid color table value", 1},
      {"start not below stop", "3 3 0 0 0 1 1 1\n", 0, true, "Invalid color table value", 2},
      {"intensity 65536", "0 1 0 0 0 1 65536 1\n", 0, true, "Invalid color table intensity", 11},
      {"negative intensity", "0 1 0 -1 0 1 1 1\n", 0, true, "Invalid color table intensity", 2},
      {"empty line", "0 1 0 0 0 1 1 1\n\n", 0, true, "Invalid color table file", 1},
      {"tab separated", "0\t1 0 0 0 1 1 1\n", 0, true, "Invalid color table file", 1},
      {"missing field", "0 1 0 0 0 1 1\n", 0, true, "Invalid color table file", 8},
      {"no newline at the end", "0 1 0 0 0 1 1 1", 0, true, "Invalid color table file", 9},
      {"line too long", "0 1 0 0 0 1 1 1" + std::string(300, ' ') + "\n", 0, true,
       "Invalid color table file", 9},
      {"no records", "", 0, true, "Invalid color table file", 10},
      {"wrong first line", "KARVEL raster colors\n0 1 0 0 0 1 1 1\n", 0, false,
       "Invalid color table file", 0},
      // The eighth field ends the line, as the map viewer's reader has it.
      {"text after the eighth field", "0 1 0 0 0 1 1 1 a comment\n", 0, true,
       "Invalid color table file", 8},
      {"blank after the eighth field", "0 1 0 0 0 1 1 1 \n", 0, true, "Invalid color table file",
       8},
      {"NUL in the eighth field", std::string("0 1 0 0 0 1 1 1\0garbage\n", 24), 0, true,
       "Invalid color table file", 9},
      // Values finite, and small enough that the widths between them are.
      {"infinite start", "-inf 1 0 0 0 1 1 1\n", 0, true, "Invalid color table value", 1},
      {"infinite stop", "0 inf 0 0 0 1 1 1\n", 0, true, "Invalid color table value", 2},
      {"thematic infinite stop", "0 inf 0 0 0 1 1 1\n", 1, true, "Invalid color table value", 2},
      {"not a number", "nan 1 0 0 0 1 1 1\n", 0, true, "Invalid color table value", 1},
      {"1e308", "0 1e308 0 0 0 1 1 1\n", 0, true, "Invalid color table value", 2},
      {"-1e308", "-1e308 0 0 0 0 1 1 1\n", 0, true, "Invalid color table value", 1},
  };
  for (const auto &r : refusals) {
    EXPECT_FALSE(read(r.body, r.thematic, &entries, r.header)) << r.what;
    EXPECT_STREQ(user_msg.text, r.text) << r.what;
    EXPECT_EQ(user_msg.id, r.id) << r.what;
    EXPECT_STREQ(user_msg.function, "color_color_table") << r.what;
    // The list still holds the thematic record when the first refusal runs, and some files fail
    // only after a good record. A refusal must leave neither behind.
    EXPECT_TRUE(entries.empty()) << r.what;
  }
  // The widest table whose widths stay finite.
  ASSERT_TRUE(read("-8e307 0 0 0 0 1 1 1\n0 8e307 0 0 0 1 1 1\n", 0, &entries));
  // From -8e307 to 8e307 is 1.6e308, still below the largest double of about 1.8e308. From -1e308
  // to 1e308 would overflow, so 1e308 is refused even when it stands alone.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_FALSE(
      quietly([&] { return read_color_table_file(dir_.file("absent.ct").c_str(), 0, &entries); }));
  EXPECT_EQ(user_msg.option, 111);
  // A fifo is refused by name at once, not read when another program
  // writes to it (the alarm fails the test on such a wait).
  const std::string fifo = dir_.file("fifo.ct");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  alarm(60);
  EXPECT_FALSE(quietly([&] { return read_color_table_file(fifo.c_str(), 0, &entries); }));
  // Cancels the alarm, which would otherwise end the whole test program during a later test.
  alarm(0);
  EXPECT_EQ(user_msg.option, 101);
  EXPECT_STREQ(user_msg.text, fifo.c_str());
}

TEST(ColorCells, EntriesSharedOutOverTheRampCells) {
  // 20 entries over 16 cells: the first 16, one cell each, in stop colours
  std::vector<color_table_entry> twenty;
  for (int k = 0; k < 20; ++k)
    twenty.push_back({double(k), double(k + 1), 0, 0, 0, k * 1000, 0, 65535 - k * 1000});
  std::vector<color_cell_range> cells;
  ASSERT_TRUE(distribute_color_cells(twenty, 16, 0, &cells));
  ASSERT_EQ(cells.size(), 16u);
  // Entry 15 stops at red 15 * 1000. With one cell an entry there is no room for a ramp, so the
  // stop colour is used and the last four entries get no cell.
  EXPECT_EQ(cells[15].red, 15000);
  EXPECT_EQ(cells[15].hi, 16);
  EXPECT_EQ(find_color_cell(cells, 100.0, 0), 15u);  // above the 16th stop
  EXPECT_EQ(find_color_cell(cells, -5.0, 7), 0u);

  // 2 entries over 10 cells: 8 spare cells in proportion to range
  std::vector<color_table_entry> two = {{0, 30, 0, 0, 0, 30000, 30000, 30000},
                                        {30, 40, 0, 0, 0, 65535, 0, 0}};
  // An entry first gets one cell, then its part of the spare ones: 1 + 30/5 = 7 and 1 + 10/5 = 3,
  // which uses up the ten.
  ASSERT_TRUE(distribute_color_cells(two, 10, 0, &cells));
  // unit 40/8 = 5: 7 cells for the first entry, 3 for the second
  ASSERT_EQ(cells.size(), 10u);
  EXPECT_EQ(cells[0].lo, 0);
  // With several cells, an entry's ramp runs from its start colour in the first to its stop colour
  // in the last: red 0 in cell 0, 30000 in cell 6.
  EXPECT_EQ(cells[0].red, 0);
  EXPECT_EQ(cells[6].hi, 30);
  EXPECT_EQ(cells[6].red, 30000);
  EXPECT_EQ(cells[9].hi, 40);
  EXPECT_EQ(cells[9].red, 65535);
  // Compared exactly: a sliver between two cells would leave values that belong to neither.
  for (size_t k = 1; k < cells.size(); ++k) EXPECT_EQ(cells[k].lo, cells[k - 1].hi) << k;
  const double probes[] = {-1, 0, 4.2, 29.99, 30, 35, 40, 41};
  // The plain search below is the reference: the first cell whose upper limit lies above the
  // value, else the last cell. A value on a border belongs to the next cell, so 30 falls in cell
  // 7, while 40 and 41 stay in cell 9.
  for (double v : probes) {
    size_t expected = 0;
    while (expected + 1 < cells.size() && !(v < cells[expected].hi)) ++expected;
    if (v < cells[0].lo) expected = 0;
    // The last argument is the cell found before, a place to start looking. It must not change the
    // answer, whether it lies below or above the right cell.
    for (size_t previous : {size_t(0), size_t(5), size_t(9)})
      EXPECT_EQ(find_color_cell(cells, v, previous), expected) << v;
  }
}

// The ends are moved in place to where the line meets the region, and the edges count as inside.
// The corner diagonal follows y = x + 12, so it enters at (-10, 2) and leaves at (-7, 5). The one
// that misses follows y = x + 20 and is already at y = 10 when it reaches x = -10.
TEST(SegmentClipping, EndsInsideOutsideAlongEdgesAndMissing) {
  // region -10..10 by -5..5
  struct {
    const char *what;
    double in[4];
    bool drawn;
    double out[4];
  } cases[] = {
      {"both inside", {-1, -1, 1, 1}, true, {-1, -1, 1, 1}},
      {"end outside east", {0, 0, 20, 0}, true, {0, 0, 10, 0}},
      {"start outside north", {0, 10, 0, 0}, true, {0, 5, 0, 0}},
      {"through both sides", {-20, 1, 20, 1}, true, {-10, 1, 10, 1}},
      {"diagonal across a corner", {-12, 0, 0, 12}, true, {-10, 2, -7, 5}},
      {"on the north edge", {-20, 5, 20, 5}, true, {-10, 5, 10, 5}},
      {"misses the corner", {-20, 0, 0, 20}, false, {0, 0, 0, 0}},
      {"vertical outside", {11, -20, 11, 20}, false, {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    double x1 = c.in[0], y1 = c.in[1], x2 = c.in[2], y2 = c.in[3];
    Boolean drawn = clip_segment(-10, 10, -5, 5, &x1, &y1, &x2, &y2);
    EXPECT_EQ(drawn != 0, c.drawn) << c.what;
    // The output ends are compared only for a segment that is drawn; in the other cases they are
    // fillers.
    if (!c.drawn || !drawn) continue;
    EXPECT_NEAR(x1, c.out[0], 1e-9) << c.what;
    EXPECT_NEAR(y1, c.out[1], 1e-9) << c.what;
    EXPECT_NEAR(x2, c.out[2], 1e-9) << c.what;
    EXPECT_NEAR(y2, c.out[3], 1e-9) << c.what;
  }
}

TEST(DisplayRecord, StartingValues) {
  // Fills the record with a nonzero pattern first, so a checked field that reset_display_record
  // leaves alone shows up, even where the expected value is zero.
  memset(&displa, 0x5a, sizeof displa);
  reset_display_record();
  EXPECT_EQ(displa.raster_mode, 4);
  EXPECT_EQ(displa.zoom_factor, 4);
  EXPECT_EQ(displa.color_table_list_index, 1);
  EXPECT_EQ(displa.manage_tiles, 1);
  EXPECT_EQ(displa.post_processed_modeled, 1);
  EXPECT_EQ(displa.modeled, 0);
  EXPECT_EQ(displa.colors[0], 0u);
  EXPECT_EQ(displa.data, nullptr);
  EXPECT_EQ(displa.colormap, 0u);
  EXPECT_STREQ(displa.vector_layer_16, "");
  EXPECT_STREQ(displa.tiles_name_blue, "");
  // The default limits stop one second of arc short of the full circle and the pole: 179 degrees
  // 59 minutes 59 seconds, and 89 59 59.
  EXPECT_NEAR(displa.default_min_lon, -(179 + 59 / 60.0 + 59 / 3600.0), 1e-12);
  EXPECT_NEAR(displa.default_max_lat, 89 + 59 / 60.0 + 59 / 3600.0, 1e-12);
  EXPECT_EQ(displa.default_max_lon, 0.0);
  // Crossed limits again, as in NO_VIEW: no region has been drawn. The tile limits below are the
  // other way round, wide open, so they shut nothing out.
  EXPECT_EQ(displa.min_lon, DBL_MAX);
  EXPECT_EQ(displa.max_lat, -DBL_MAX);
  EXPECT_EQ(displa.tiles_min_lon_green, -180);
  EXPECT_EQ(displa.tiles_max_lat_red, 90);
  EXPECT_EQ(displa.tiles_min_value_blue, -DBL_MAX);
  EXPECT_EQ(displa.tiles_max_value, DBL_MAX);
  EXPECT_EQ(displa.bright, 0u);
  EXPECT_EQ(displa.region, 0);
}

// The viewer dialog's regions: pixel sizes fitted to whole cells, regions
// about a point on cell edges, kept inside the data, extents snapped outward.
TEST(ViewRegion, PixelSizesFitWholeCells) {
  // A pixel must cover a whole number of cells, or a cell a whole number of pixels. The size is
  // therefore rounded to a multiple of the cell, or below one cell to the cell divided by a whole
  // number: 3.2 pixels a cell become 3.
  const double cell = 0.1;
  struct {
    const char *what;
    // The zoom factor counts area, so the pixel's side changes by its square root: zooming in by 4
    // halves 3 cells to 1.5, zooming out by 9 triples half a cell to 1.5.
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
  grid g(100, 80, 0.1);
  view_region r;
  // 100 x 50 pixels at 2 cells a pixel about (-101, 37): 200 x 100 cells
  view_region_about(&g.h, -101.03, 37.02, 100, 50, 0.2, 0.2, &r);
  EXPECT_NEAR(r.min_lon, -111.1, 1e-9);  // west edge of -111.03
  // Snapping shifts the region and keeps its size, 100 * 0.2 = 20 degrees. It may reach past the
  // data, here west of -106, since view_keep_inside is what brings a region back.
  EXPECT_NEAR(r.max_lon - r.min_lon, 20.0, 1e-9);
  EXPECT_NEAR(r.max_lat, 42.1, 1e-9);  // north edge of 42.02
  EXPECT_NEAR(r.max_lat - r.min_lat, 10.0, 1e-9);
  // whole cells that fit: 33 pixels of 3 cells is 99 cells
  grid eighths(80, 64, 0.125);
  view_region_about(&eighths.h, -101, 37, 33, 33, 0.375, 0.375, &r);
  // 33 * 0.375 = 12.375 degrees, which is 99 cells. An eighth is exact in binary, so this can be
  // compared without the tolerance that cells of 0.1 need.
  EXPECT_DOUBLE_EQ(r.max_lon - r.min_lon, 99 * 0.125);
  // overlays only: the area's proportions exactly, no snapping
  view_region_about(nullptr, -101.03, 37.02, 100, 50, 0.2, 0.3, &r);
  // Half of 100 * 0.2 is 10 degrees west of the centre, and half of 50 * 0.3 is 7.5 north of it.
  // Without a raster there are no cell edges to move to.
  EXPECT_DOUBLE_EQ(r.min_lon, -111.03);
  EXPECT_DOUBLE_EQ(r.max_lon, -111.03 + 20);
  EXPECT_DOUBLE_EQ(r.max_lat, 37.02 + 7.5);
  EXPECT_DOUBLE_EQ(r.min_lat, 37.02 + 7.5 - 15);
}

// An axis that fits inside the data is shifted by its overshoot and keeps its width: -108 to -104
// moves by 2 to -106 to -102. An axis wider than the data cannot be shifted in, so it takes the
// data's limits. The axes do not affect each other.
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

// Minima move down and maxima up to the nearest edge, so 35.04 becomes 35.0 and 40.95 becomes
// 41.0. Unlike view_region_about, the region may grow, so no part of a layer's extent is lost.
TEST(ViewRegion, ExtentSnapsOutwardToCellEdges) {
  grid g(100, 80, 0.1);
  view_region e = {-105.97, -100.02, 35.04, 40.95};
  view_snap_outward(&g.h, &e);
  EXPECT_NEAR(e.min_lon, -106.0, 1e-9);
  EXPECT_NEAR(e.max_lon, -100.0, 1e-9);
  EXPECT_NEAR(e.min_lat, 35.0, 1e-9);
  EXPECT_NEAR(e.max_lat, 41.0, 1e-9);
}

}  // namespace
