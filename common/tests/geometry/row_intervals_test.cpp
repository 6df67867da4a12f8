// Row intervals: hand-drawn small grids, and the indexed sweep against the
// straightforward procedure (every edge on every row, exchange sorts, a walk
// from the first crossing for every column) on random rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "literal_intervals.h"

namespace {

using Pairs = std::vector<int32_t>;
using orven_test::literal_row;

// Cell (r, c) centred at x = c, y = 10 - r, cells 1 x 1.
raster_header unit_grid() {
  raster_header h;
  // Zero the whole header first, so that members not set below have a fixed value in each test
  // instead of whatever was on the stack.
  memset(&h, 0, sizeof h);
  h.benchmark_column = 0;
  h.benchmark_row = 0;
  h.benchmark_x_axis_coordinate = 0.0;
  h.benchmark_y_axis_coordinate = 10.0;
  h.x_axis_resolution = 1.0;
  h.y_axis_resolution = 1.0;
  h.number_of_columns = 20;
  h.number_of_rows = 20;
  return h;
}

// Inverse of the layout above, meant for whole y only: y = 3 is row 7 and y = -2 is row 12. The
// cast truncates, so a fractional y would not go to the nearest row.
int32_t row_of(double y) {
  return static_cast<int32_t>(10 - y);
}

// numi counts pairs, not integers, so 2 * numi values are read: first and last column of each run,
// both inclusive. With numi 0 the result is empty, even when ints is null.
Pairs as_pairs(int32_t numi, const int32_t *ints) {
  return Pairs(ints, ints + 2 * numi);
}

// Takes one row through the whole PREPARE, ROW, RELEASE cycle. The ring is a non-const reference
// because PREPARE may move vertices that lie on cell centres, so a caller that reuses its ring
// passes on the moved one. The vertex count, size / 2, includes the closing vertex.
Pairs polygon_row(std::vector<double> &ring, raster_header &h, int32_t row) {
  int32_t numi = 0, *ints = nullptr;
  EXPECT_TRUE(polygon_intervals(INTERVALS_PREPARE, static_cast<int32_t>(ring.size() / 2),
                                ring.data(), &h, row, &numi, &ints));
  EXPECT_TRUE(polygon_intervals(INTERVALS_ROW, static_cast<int32_t>(ring.size() / 2), ring.data(),
                                &h, row, &numi, &ints));
  // Copy the pairs before RELEASE, which sets ints to null and numi to 0.
  Pairs out = as_pairs(numi, ints);
  EXPECT_TRUE(polygon_intervals(INTERVALS_RELEASE, static_cast<int32_t>(ring.size() / 2),
                                ring.data(), &h, row, &numi, &ints));
  EXPECT_EQ(ints, nullptr);
  EXPECT_EQ(numi, 0);
  return out;
}

class RowIntervals : public ::testing::Test {
 protected:
  // user_msg outlives a single test, so it is put back to a known state before each one.
  void SetUp() override {
    orven_test::reset_user_msg();
    user_msg.destination = 3;
  }
};

// ---------------------------------------------------------------------------
// Mapping
// ---------------------------------------------------------------------------
TEST_F(RowIntervals, MappingRoundsTiesEastAndSouth) {
  raster_header h = unit_grid();
  h.benchmark_x_axis_coordinate = -100.0;
  h.benchmark_y_axis_coordinate = 50.0;
  h.x_axis_resolution = 0.5;
  h.y_axis_resolution = 0.5;
  EXPECT_DOUBLE_EQ(column_to_x(2, &h), -99.0);
  // -99.25 is 0.75 / 0.5 = 1.5 cells east of the benchmark, a tie, and goes to column 2; -99.26 is
  // 1.48 cells and goes to column 1.
  EXPECT_EQ(x_to_column(-99.25, &h), 2);
  EXPECT_EQ(x_to_column(-99.26, &h), 1);
  // Rows grow as y falls: 49.75 is 0.5 cells south of the benchmark and goes to row 1, while 49.76
  // is 0.48 cells and stays in row 0.
  EXPECT_EQ(y_to_row(49.75, &h), 1);
  EXPECT_EQ(y_to_row(49.76, &h), 0);
  EXPECT_DOUBLE_EQ(row_to_y(3, &h), 48.5);
  // A centre must map back to its own cell on both sides of the benchmark, hence the negative
  // numbers.
  for (int32_t c = -5; c < 5; ++c) EXPECT_EQ(x_to_column(column_to_x(c, &h), &h), c);
  for (int32_t r = -5; r < 5; ++r) EXPECT_EQ(y_to_row(row_to_y(r, &h), &h), r);
}

// A border west or north of the benchmark cell belongs to the cell east or
// south of it too: rounding half away from zero would give the other cell.
TEST_F(RowIntervals, MappingRoundsTiesWestAndNorthOfTheBenchmarkCell) {
  raster_header h = unit_grid();
  h.benchmark_x_axis_coordinate = -100.0;
  h.benchmark_y_axis_coordinate = 50.0;
  h.x_axis_resolution = 0.5;
  h.y_axis_resolution = 0.5;
  h.benchmark_column = 0;
  h.benchmark_row = 0;
  const struct {
    double coordinate;
    int32_t cell;
  } columns[] = {{-100.25, 0}, {-100.75, -1}, {-101.25, -2}, {-100.2501, -1}, {-102.75, -5}},
    rows[] = {{50.25, 0}, {50.75, -1}, {51.25, -2}, {50.2501, -1}, {52.75, -5}};
  // The expected cells are floor(offset + 0.5): -100.25 is -0.5 cells, giving 0, and -100.75 is
  // -1.5 cells, giving -1. -100.2501 is just past the border, so it already falls in column -1.
  for (const auto &c : columns) EXPECT_EQ(x_to_column(c.coordinate, &h), c.cell) << c.coordinate;
  for (const auto &r : rows) EXPECT_EQ(y_to_row(r.coordinate, &h), r.cell) << r.coordinate;
}

TEST_F(RowIntervals, LimitsAndLineEquation) {
  double v[] = {1, 5, -2, 7, 3, -1};
  double w, e, s, n;
  // The vertices are (1, 5), (-2, 7) and (3, -1): the second gives the west and north limits, the
  // third the east and south ones.
  ASSERT_TRUE(polygon_limits(3, v, &w, &e, &s, &n));
  EXPECT_EQ(w, -2);
  EXPECT_EQ(e, 3);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(n, 7);
  EXPECT_FALSE(polygon_limits(0, v, &w, &e, &s, &n));
  EXPECT_FALSE(polygon_limits(3, nullptr, &w, &e, &s, &n));

  // The odd starting values of slope and intercept show whether a refused fit, here for the
  // vertical line x = 2, leaves them alone.
  double x1 = 2, y1 = 3, slope = 99, intercept = 98;
  EXPECT_FALSE(line_equation(LINE_EQUATION_FIT, &x1, &y1, 2, 8, &slope, &intercept));
  EXPECT_EQ(slope, 99);  // unchanged
  EXPECT_EQ(intercept, 98);
  // Through (2, 3) and (4, 7) the slope is 4 / 2 = 2 and the intercept 3 - 2 * 2 = -1. The calls
  // below reuse them: y = 5 gives x = (5 + 1) / 2 = 3, and x = 10 gives y = 2 * 10 - 1 = 19. x1
  // and y1 serve as input or output depending on the option.
  ASSERT_TRUE(line_equation(LINE_EQUATION_FIT, &x1, &y1, 4, 7, &slope, &intercept));
  EXPECT_DOUBLE_EQ(slope, 2);
  EXPECT_DOUBLE_EQ(intercept, -1);
  y1 = 5;
  ASSERT_TRUE(line_equation(LINE_EQUATION_X_FOR_Y, &x1, &y1, 0, 0, &slope, &intercept));
  EXPECT_DOUBLE_EQ(x1, 3);
  x1 = 10;
  ASSERT_TRUE(line_equation(LINE_EQUATION_Y_FOR_X, &x1, &y1, 0, 0, &slope, &intercept));
  EXPECT_DOUBLE_EQ(y1, 19);
  slope = 0;
  // A level line has no single x for a given y, and solving for it would divide by a slope of 0.
  EXPECT_FALSE(line_equation(LINE_EQUATION_X_FOR_Y, &x1, &y1, 0, 0, &slope, &intercept));
}

// ---------------------------------------------------------------------------
// Polygons, hand-drawn
// ---------------------------------------------------------------------------
TEST_F(RowIntervals, SlopedSidesOnCentresWestInEastOut) {
  raster_header h = unit_grid();
  // West side y = x, east side y = 5 - x: both pass through cell centres.
  std::vector<double> ring = {-2.5, -2.5, 2.5, 2.5, 7.5, -2.5, -2.5, -2.5};
  // At y = 2 the sides cross the row at x = 2 and x = 3; the centre on the west side counts and
  // the one on the east side does not, which leaves column 2. The ring ends at y = 2.5 and -2.5,
  // so rows 3 and -3 are empty. Column -2 shows that pairs are not clipped to the grid's first
  // column.
  struct {
    double y;
    Pairs expected;
  } cases[] = {{2, {2, 2}}, {1, {1, 3}}, {0, {0, 4}}, {-2, {-2, 6}}, {3, {}}, {-3, {}}};
  for (auto &c : cases) {
    // Work on a copy, since preparing may write to the ring and each case should start from the
    // same vertices.
    std::vector<double> copy = ring;
    EXPECT_EQ(polygon_row(copy, h, row_of(c.y)), c.expected) << "y " << c.y;
  }
}

TEST_F(RowIntervals, HorizontalSidesOnTheScanLine) {
  raster_header h = unit_grid();
  // Bottom side along y = 0 (outside), top side along y = 3 (inside); the
  // extra vertex on the top side keeps the ring off the rectangle shortcut.
  std::vector<double> ring = {0.5, 0, 4.5, 0, 4.5, 3, 2.5, 3, 0.5, 3, 0.5, 0};
  // Leaving out the bottom side and taking in the top one means that a row on the border of two
  // stacked polygons is counted once. Columns 1 to 4 are the centres between x = 0.5 and 4.5.
  EXPECT_EQ(polygon_row(ring, h, row_of(0)), Pairs{});
  EXPECT_EQ(polygon_row(ring, h, row_of(1)), (Pairs{1, 4}));
  EXPECT_EQ(polygon_row(ring, h, row_of(3)), (Pairs{1, 4}));

  // The same square as a five-vertex rectangle takes its southern row too.
  std::vector<double> square = {0.5, 0, 4.5, 0, 4.5, 3, 0.5, 3, 0.5, 0};
  // The six-vertex ring above has the same outline and gives no pair for this row, so adding or
  // dropping a collinear vertex changes the result here.
  EXPECT_EQ(polygon_row(square, h, row_of(0)), (Pairs{1, 4}));
  EXPECT_EQ(polygon_row(square, h, row_of(3)), (Pairs{1, 4}));
  EXPECT_EQ(polygon_row(square, h, row_of(4)), Pairs{});
}

TEST_F(RowIntervals, TopSideOfSeveralSegmentsEndingAtTheFirstVertex) {
  raster_header h = unit_grid();
  // The ring starts on its top side; the final run back to the first vertex
  // is made of three collinear segments, all on the scan line y = 3.
  std::vector<double> ring = {2.2, 3, 2.2, 0.2, 8.6, 0.2, 8.6, 3, 6.6, 3, 4.6, 3, 2.2, 3};
  // The centres between x = 2.2 and 8.6 are those of columns 3 to 8. The collinear pieces have to
  // act as one side, also where the run ends at the closing vertex; extra crossings from the
  // joints would upset the pairing.
  EXPECT_EQ(polygon_row(ring, h, row_of(3)), (Pairs{3, 8}));
  EXPECT_EQ(polygon_row(ring, h, row_of(2)), (Pairs{3, 8}));
}

TEST_F(RowIntervals, ThinRectangleBetweenCentresGivesEmptyPair) {
  raster_header h = unit_grid();
  std::vector<double> ring = {0.1, 0.5, 0.2, 0.5, 0.2, -0.5, 0.1, -0.5, 0.1, 0.5};
  // The first centre east of x = 0.1 is column 1 and the last one west of 0.2 is column 0, so the
  // pair comes out with its start after its end. Such a pair covers no column but still counts in
  // numi; a loop from start while c <= end skips it.
  EXPECT_EQ(polygon_row(ring, h, row_of(0)), (Pairs{1, 0}));
}

TEST_F(RowIntervals, PeakTouchingTheScanLineKeepsParity) {
  raster_header h = unit_grid();
  // A notch from the top comes down to touch y = 0 at x = 3.3.
  std::vector<double> ring = {-0.5, -2.5, 6.5, -2.5, 6.5,  2.5, 4.4,  2.5,
                              3.3,  0,    2.2, 2.5,  -0.5, 2.5, -0.5, -2.5};
  // Both notch edges meet this row in the single point (3.3, 0). They must add an even number of
  // crossings, or the pairing of the outer sides would shift.
  EXPECT_EQ(polygon_row(ring, h, row_of(0)), (Pairs{0, 6}));
  // At y = 2 the notch reaches from 3.3 - 0.88 = 2.42 to 3.3 + 0.88 = 4.18, which cuts out columns
  // 3 and 4.
  EXPECT_EQ(polygon_row(ring, h, row_of(2)), (Pairs{0, 2, 5, 6}));
  EXPECT_EQ(polygon_row(ring, h, row_of(-2)), (Pairs{0, 6}));
}

TEST_F(RowIntervals, VertexOnACellCentreIsMoved) {
  raster_header h = unit_grid();
  std::vector<double> ring = {1, 1, 4.5, 1.5, 2.5, 4.5, 1, 1};
  int32_t numi = 0, *ints = nullptr;
  ASSERT_TRUE(polygon_intervals(INTERVALS_PREPARE, 4, ring.data(), &h, 0, &numi, &ints));
  // (1, 1) is the centre of column 1 in row 9. PREPARE shifts it in the caller's own array, and
  // the closing vertex, ring[6], moves by the same amount, so the ring stays closed.
  EXPECT_DOUBLE_EQ(ring[0], 1 + 1e-6);
  EXPECT_DOUBLE_EQ(ring[1], 1 + 1e-6);
  EXPECT_EQ(ring[2], 4.5);  // not on a centre
  EXPECT_DOUBLE_EQ(ring[6], 1 + 1e-6);
  ASSERT_TRUE(polygon_intervals(INTERVALS_RELEASE, 4, ring.data(), &h, 0, &numi, &ints));
}

TEST_F(RowIntervals, ObjectWithIslandAndRingInsideIt) {
  raster_header h = unit_grid();
  std::vector<double> coords = {
      0.5, 9.5, 4, 9.5, 7.5, 9.5, 7.5, 2.5, 0.5, 2.5, 0.5, 9.5,  // outer, columns 1-7, y 3-9
      2.5, 7.5, 4, 7.5, 5.5, 7.5, 5.5, 4.5, 2.5, 4.5, 2.5, 7.5,  // island, columns 3-5, y 5-7
      3.5, 6.5, 4, 6.5, 4.5, 6.5, 4.5, 5.5, 3.5, 5.5, 3.5, 6.5,  // inside the island, column 4, y 6
  };
  // The rings lie one after another in coords; each length counts vertices, the closing one
  // included, so a ring takes up 12 doubles.
  int32_t lengths[] = {6, 6, 6};
  // Columns count when an odd number of rings covers them. At y = 6 the outer ring covers 1 to 7,
  // the island 3 to 5 and the inner ring 4: columns 3 and 5 are covered twice and drop out, while
  // 4 is covered three times and stays.
  struct {
    double y;
    Pairs expected;
  } cases[] = {{9, {1, 7}}, {7, {1, 2, 6, 7}}, {6, {1, 2, 4, 4, 6, 7}},
               {3, {1, 7}}, {2, {}},           {10, {}}};
  int32_t numi = 0, *ints = nullptr;
  ASSERT_TRUE(object_intervals(INTERVALS_PREPARE, 3, lengths, coords.data(), &h, 0, &numi, &ints));
  for (auto &c : cases) {
    ASSERT_TRUE(
        object_intervals(INTERVALS_ROW, 3, lengths, coords.data(), &h, row_of(c.y), &numi, &ints));
    EXPECT_EQ(as_pairs(numi, ints), c.expected) << "y " << c.y;
  }
  // Option -1 hands the last array over to the caller.
  ASSERT_TRUE(
      object_intervals(INTERVALS_ROW, 3, lengths, coords.data(), &h, row_of(6), &numi, &ints));
  // Save the pointer first, because INTERVALS_TAKE sets ints to null. The array then belongs to
  // the caller, who gives it back with free; RELEASE still follows to end the cycle begun by
  // PREPARE.
  int32_t *kept = ints;
  ASSERT_TRUE(object_intervals(INTERVALS_TAKE, 3, lengths, coords.data(), &h, 0, &numi, &ints));
  EXPECT_EQ(ints, nullptr);
  EXPECT_EQ(kept[0], 1);
  free(kept);
  ASSERT_TRUE(object_intervals(INTERVALS_RELEASE, 3, lengths, coords.data(), &h, 0, &numi, &ints));

  // One ring goes straight through polygon_intervals.
  ASSERT_TRUE(object_intervals(INTERVALS_PREPARE, 1, lengths, coords.data(), &h, 0, &numi, &ints));
  ASSERT_TRUE(
      object_intervals(INTERVALS_ROW, 1, lengths, coords.data(), &h, row_of(6), &numi, &ints));
  // With a count of 1 only the outer ring is read, so the island is not cut out and the row is one
  // whole run.
  EXPECT_EQ(as_pairs(numi, ints), (Pairs{1, 7}));
  ASSERT_TRUE(object_intervals(INTERVALS_RELEASE, 1, lengths, coords.data(), &h, 0, &numi, &ints));
  EXPECT_EQ(ints, nullptr);
}

TEST_F(RowIntervals, ObjectNullPointersAreRefused) {
  raster_header h = unit_grid();
  orven_test::StdoutCapture capture;
  int32_t numi = 0;
  // Lengths, coordinates and the output pointer are all null here; the call has to return false
  // with a message that names the function.
  EXPECT_FALSE(object_intervals(INTERVALS_ROW, 1, nullptr, nullptr, &h, 0, &numi, nullptr));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Valid pointer not passed into function"), std::string::npos) << out;
  EXPECT_NE(out.find("object_intervals"), std::string::npos) << out;
}

// ---------------------------------------------------------------------------
// Lines and points, hand-drawn
// ---------------------------------------------------------------------------
TEST_F(RowIntervals, LineIntervals) {
  raster_header h = unit_grid();
  std::vector<double> line = {-0.2, 0.1, 3.2, 0.1, 3.2, 2.4, 5.4, 4.4};
  int32_t numi = 0, *ints = nullptr;
  ASSERT_TRUE(line_intervals(INTERVALS_PREPARE, 4, line.data(), &h, 0, &numi, &ints));
  // PREPARE makes no pairs yet, so ints stays null until the first ROW.
  EXPECT_EQ(ints, nullptr);
  // A line takes the cells it passes through, whether or not it meets their centres. Row y = 3
  // spans 2.5 to 3.5, where the last segment runs from x = 3.31 to 4.41, giving columns 3 to 4.
  struct {
    double y;
    Pairs expected;
  } cases[] = {{0, {0, 3}}, {1, {3, 3}}, {2, {3, 3}}, {3, {3, 4}}, {4, {4, 5}}, {5, {}}, {-1, {}}};
  for (auto &c : cases) {
    ASSERT_TRUE(line_intervals(INTERVALS_ROW, 4, line.data(), &h, row_of(c.y), &numi, &ints));
    EXPECT_EQ(as_pairs(numi, ints), c.expected) << "y " << c.y;
  }
  // Overlapping pairs merge; pairs that only touch stay apart.
  std::vector<double> zigzag = {0, 0.1, 2, 0.1, 2.4, 3, 3.3, 3, 3.0, 0.2, 5, 0.2};
  // In row 0 the segments give {0, 2}, {2, 2}, {3, 3} and {3, 5}. Those that share a column merge
  // into {0, 2} and {3, 5}; columns 2 and 3 are only neighbours, so these two stay separate.
  ASSERT_TRUE(line_intervals(INTERVALS_PREPARE, 6, zigzag.data(), &h, 0, &numi, &ints));
  ASSERT_TRUE(line_intervals(INTERVALS_ROW, 6, zigzag.data(), &h, row_of(0), &numi, &ints));
  EXPECT_EQ(as_pairs(numi, ints), (Pairs{0, 2, 3, 5}));
  // Asking for the same row again must give the same pairs: ROW may not use up what PREPARE set
  // up.
  ASSERT_TRUE(line_intervals(INTERVALS_ROW, 6, zigzag.data(), &h, row_of(0), &numi, &ints));
  EXPECT_EQ(as_pairs(numi, ints), (Pairs{0, 2, 3, 5}));
  ASSERT_TRUE(line_intervals(INTERVALS_RELEASE, 6, zigzag.data(), &h, 0, &numi, &ints));
  EXPECT_EQ(ints, nullptr);
}

TEST_F(RowIntervals, PointIntervalsInPointOrderWithDuplicates) {
  raster_header h = unit_grid();
  std::vector<double> points = {0.2, 0.3, 3.4, -0.4, 1, 5, 0.2, 0.3};
  int32_t numi = 0, *ints = nullptr;
  ASSERT_TRUE(points_intervals(INTERVALS_PREPARE, 4, points.data(), &h, 0, &numi, &ints));
  ASSERT_TRUE(points_intervals(INTERVALS_ROW, 4, points.data(), &h, row_of(0), &numi, &ints));
  // One pair per point, with start equal to end, neither sorted nor merged: the repeated point
  // (0.2, 0.3) gives column 0 twice, with column 3 between.
  EXPECT_EQ(as_pairs(numi, ints), (Pairs{0, 0, 3, 3, 0, 0}));
  ASSERT_TRUE(points_intervals(INTERVALS_ROW, 4, points.data(), &h, row_of(5), &numi, &ints));
  EXPECT_EQ(as_pairs(numi, ints), (Pairs{1, 1}));
  ASSERT_TRUE(points_intervals(INTERVALS_ROW, 4, points.data(), &h, row_of(2), &numi, &ints));
  // A row without points is a success with numi 0; it is not reported as an error.
  EXPECT_EQ(numi, 0);
  ASSERT_TRUE(points_intervals(INTERVALS_RELEASE, 4, points.data(), &h, 0, &numi, &ints));
}

TEST_F(RowIntervals, EmptyShapeReportsInvalidPolygon) {
  raster_header h = unit_grid();
  int32_t numi = 0, *ints = nullptr;
  orven_test::StdoutCapture capture;
  EXPECT_FALSE(line_intervals(INTERVALS_PREPARE, 0, nullptr, &h, 0, &numi, &ints));
  EXPECT_FALSE(points_intervals(INTERVALS_PREPARE, 0, nullptr, &h, 0, &numi, &ints));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Invalid polygon"), std::string::npos) << out;
  EXPECT_NE(out.find("line_intervals"), std::string::npos) << out;
  EXPECT_NE(out.find("points_intervals"), std::string::npos) << out;
}

// Rings on a lattice of quarter cells, so that vertices fall on cell centres,
// on row centre lines and on cell borders, with runs along the scan lines,
// touching vertices and self-touching boundaries.
std::vector<double> random_ring(std::mt19937 &rng, int vertices, double cx, double cy,
                                double radius) {
  std::uniform_real_distribution<double> r(0.2 * radius, radius);
  std::uniform_int_distribution<int> coin(0, 3);
  std::vector<double> ring;
  for (int i = 0; i < vertices; ++i) {
    // Even angles with random distances give a star shape around the centre; the rounding and the
    // copied coordinates below then bring in the degenerate cases.
    double angle = 2 * 3.14159265358979 * i / vertices;
    double rho = r(rng);
    // Multiples of 0.25 hit both kinds of special position in test_grid, whose cells are 0.5 wide:
    // x = 10.5 is a cell centre and 10.25 a border.
    double x = std::round((cx + rho * std::cos(angle)) * 4) / 4;
    double y = std::round((cy + rho * std::sin(angle)) * 4) / 4;
    if (i > 0 && coin(rng) == 0) y = ring[ring.size() - 1];  // a horizontal run
    // When both copies happen, the vertex repeats the one before it, so sides of zero length occur
    // too.
    if (i > 0 && coin(rng) == 0) x = ring[ring.size() - 2];  // a vertical side
    ring.push_back(x);
    ring.push_back(y);
  }
  if (coin(rng) == 0) {  // start on a run: the ring closes on the scan line
    // This has to come before the closing vertex is added, while the last y still belongs to the
    // last free vertex; the closing side is then horizontal.
    ring[1] = ring[ring.size() - 1];
  }
  ring.push_back(ring[0]);
  ring.push_back(ring[1]);
  return ring;
}

// A random closed walk on the quarter-cell lattice: self-touching and
// self-crossing boundaries with long collinear runs.
std::vector<double> random_walk_ring(std::mt19937 &rng, int steps) {
  std::uniform_int_distribution<int> dir(0, 3), len(1, 8);
  std::vector<double> ring = {2.0, 2.0};
  double x = 2, y = 2;
  for (int i = 0; i < steps; ++i) {
    int d = dir(rng);
    // Steps run from 0.25 to 2.0, each along one axis, so a walk can turn straight back over its
    // own side.
    double step = len(rng) * 0.25;
    if (d == 0) x += step;
    if (d == 1) x -= step;
    if (d == 2) y += step;
    if (d == 3) y -= step;
    ring.push_back(x);
    ring.push_back(y);
  }
  // Go back to x = 2 first and then to y = 2, so that the closing sides are parallel to the axes
  // as well. The ring ends up with steps + 3 vertices.
  ring.push_back(2.0);
  ring.push_back(y);
  ring.push_back(2.0);
  ring.push_back(2.0);
  return ring;
}

// Row r has its centre at y = 20 - 0.5 * r, so a ring within 9 of (10, 10) lies in rows 2 to 38.
raster_header test_grid() {
  raster_header h = unit_grid();
  h.benchmark_x_axis_coordinate = 0.0;
  h.benchmark_y_axis_coordinate = 20.0;
  h.x_axis_resolution = 0.5;
  h.y_axis_resolution = 0.5;
  return h;
}

// The ring is taken by value because PREPARE may move its vertices. A failed ASSERT leaves only
// this function, without the RELEASE, and the calling test goes on with its next ring.
void expect_same_as_literal(std::vector<double> ring, raster_header &h, bool shuffled_rows,
                            std::mt19937 &rng) {
  int32_t numv = static_cast<int32_t>(ring.size() / 2), numi = 0, *ints = nullptr;
  ASSERT_TRUE(polygon_intervals(INTERVALS_PREPARE, numv, ring.data(), &h, 0, &numi, &ints));
  std::vector<int32_t> rows;
  for (int32_t r = -4; r <= 90; ++r) rows.push_back(r);
  // Shuffled rows check that a ROW result does not depend on rows being asked for from north to
  // south.
  if (shuffled_rows) std::shuffle(rows.begin(), rows.end(), rng);
  for (int32_t r : rows) {
    ASSERT_TRUE(polygon_intervals(INTERVALS_ROW, numv, ring.data(), &h, r, &numi, &ints));
    // literal_row reads the ring after PREPARE, so both procedures see the same moved vertices.
    // With the original coordinates they could differ wherever a vertex lay on a centre.
    ASSERT_EQ(as_pairs(numi, ints), literal_row(numv, ring.data(), &h, r))
        << "row " << r << " of " << numv;
  }
  ASSERT_TRUE(polygon_intervals(INTERVALS_RELEASE, numv, ring.data(), &h, 0, &numi, &ints));
}

TEST_F(RowIntervals, IndexedSweepMatchesStraightforwardOnRandomRings) {
  std::mt19937 rng(20240611);
  raster_header h = test_grid();
  for (int trial = 0; trial < 60; ++trial) {
    int vertices = 6 + trial * 7;
    // Rings grow from 6 to 419 vertices before closing. The two shuffle conditions differ, so the
    // ring and the walk of one trial need not use the same row order.
    expect_same_as_literal(random_ring(rng, vertices, 10, 10, 9), h, trial % 3 == 2, rng);
    expect_same_as_literal(random_walk_ring(rng, vertices), h, trial % 4 == 3, rng);
  }
}

// Long rows whose centres, made by adding the resolution column after
// column, cross powers of two (where the rounding of each addition
// changes), pass zero, or add a resolution that lies halfway between two
// representable steps (ties rounded to even): the sweep that runs to the
// next crossing in strides must leave the same centres, so the same
// columns, as the walk column by column.
TEST_F(RowIntervals, LongRowsMatchLiteralAcrossPowersOfTwo) {
  struct grid_case {
    const char *what;
    double west_centre, resolution;
  };
  // In the fourth case the first centre is 3000 units of 2^-52 below 2. Adding 1.5 units to an
  // even value is a tie that rounds to 2 units, so repeated addition reaches 2 after 1500 columns,
  // not 2000. In the last case 2.5 units round to 2 in the same way.
  const grid_case cases[] = {
      {"across 0 and the powers of two near it", -0.1503, 0.0001},
      {"across 64", 63.8517, 0.0001},
      {"across -64, westward of -100", -100.0003, 0.0001},
      {"across 2 with a resolution of 1.5 units in the last place", 2 - 1500 * 0x1p-51,
       3 * 0x1p-53},
      {"a resolution of 2.5 units in the last place", 1.25, 5 * 0x1p-53},
  };
  std::mt19937 rng(4093);
  std::uniform_int_distribution<int> column(0, 4 * 3000), row(0, 4 * 30);
  for (const grid_case &g : cases) {
    raster_header h = unit_grid();
    h.benchmark_x_axis_coordinate = g.west_centre;
    // Square cells, so that no edge is too steep for its crossings to
    // fall near the columns they belong to
    h.x_axis_resolution = h.y_axis_resolution = g.resolution;
    h.number_of_columns = 3000;
    h.number_of_rows = 30;
    for (int trial = 0; trial < 6; ++trial) {
      // Vertices on a lattice of quarter cells, a few of them spanning the
      // whole width
      std::vector<double> ring;
      const int vertices = 5 + 4 * trial;
      for (int k = 0; k < vertices; ++k) {
        // Even vertices alternate between quarter 0, half a cell west of the centre of column 0,
        // and quarter 12000, half a cell east of that of column 2999. Their sides cross the long
        // row with a random column in between.
        const int quarter_column = k % 2 == 0 ? (k % 4 == 0 ? 0 : 4 * 3000) : column(rng);
        ring.push_back(g.west_centre + (quarter_column / 4.0 - 0.5) * g.resolution);
        ring.push_back(10 + (0.5 - row(rng) / 4.0) * g.resolution);
      }
      ring.push_back(ring[0]);
      ring.push_back(ring[1]);
      SCOPED_TRACE(std::string(g.what) + ", ring " + std::to_string(trial));
      // The rows stay in order here, so this generator is not drawn from, and the ring sequence
      // from rng is unaffected.
      std::mt19937 order(trial);
      expect_same_as_literal(ring, h, false, order);
    }
    // An east side exactly on the centre the column-by-column addition
    // gives a column far east, where a centre off by a unit in the last
    // place would be taken in or left out wrongly
    const double west = g.west_centre - 0.25 * g.resolution;
    const double north = 10 + 0.25 * g.resolution, south = 10 - 20.25 * g.resolution;
    for (const int32_t east_column : {1499, 2000, 2997}) {
      // Start one column west of the west side's column and add up from there. With the west side
      // in column 0 and east_column 1499, that makes 1500 additions with their rounding, which a
      // single multiplication would not reproduce.
      double east = column_to_x(x_to_column(west, &h) - 1, &h);
      for (int32_t c = x_to_column(west, &h) - 1; c < east_column; ++c) east += g.resolution;
      // The vertex part way down the east side makes six in all, which keeps this ring off the
      // five-vertex rectangle shortcut, so the sweep itself is tested.
      std::vector<double> ring = {west, north, east, north, east, 10 - 7.25 * g.resolution,
                                  east, south, west, south, west, north};
      SCOPED_TRACE(std::string(g.what) + ", east side on the centre of column " +
                   std::to_string(east_column));
      std::mt19937 order(east_column);
      expect_same_as_literal(ring, h, false, order);
    }
  }
}

TEST_F(RowIntervals, ObjectMatchesEvenOddOfLiteralRings) {
  std::mt19937 rng(77);
  raster_header h = test_grid();
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<std::vector<double>> rings = {random_ring(rng, 40 + trial, 10, 10, 9),
                                              random_ring(rng, 30, 10, 10, 5),
                                              random_ring(rng, 20, 10, 10, 2)};
    std::vector<double> coords;
    std::vector<int32_t> lengths;
    for (auto &r : rings) {
      coords.insert(coords.end(), r.begin(), r.end());
      lengths.push_back(static_cast<int32_t>(r.size() / 2));
    }
    int32_t numi = 0, *ints = nullptr;
    ASSERT_TRUE(
        object_intervals(INTERVALS_PREPARE, 3, lengths.data(), coords.data(), &h, 0, &numi, &ints));
    for (int32_t row = -2; row <= 85; ++row) {
      ASSERT_TRUE(
          object_intervals(INTERVALS_ROW, 3, lengths.data(), coords.data(), &h, row, &numi, &ints));
      // Expected: columns covered by an odd number of rings.
      std::vector<int> cover(200, 0);
      size_t offset = 0;
      for (int32_t length : lengths) {
        // coords has been through PREPARE, so the literal rows are made from the same moved
        // vertices as the result under test.
        Pairs p = literal_row(length, coords.data() + offset, &h, row);
        for (size_t k = 0; k < p.size(); k += 2)
          for (int32_t c = p[k]; c <= p[k + 1]; ++c) cover[c + 50] ^= 1;
        offset += 2 * length;
      }
      Pairs expected;
      for (int32_t c = -50; c < 150; ++c)
        if (cover[c + 50]) {
          // Neighbouring columns join into one run, so covered columns 1, 2, 3 and 6 become {1, 3,
          // 6, 6}. Line intervals differ: there, pairs that only touch stay apart.
          if (!expected.empty() && expected.back() == c - 1)
            expected.back() = c;
          else
            expected.push_back(c), expected.push_back(c);
        }
      ASSERT_EQ(as_pairs(numi, ints), expected) << "row " << row;
    }
    ASSERT_TRUE(
        object_intervals(INTERVALS_RELEASE, 3, lengths.data(), coords.data(), &h, 0, &numi, &ints));
  }
}

TEST_F(RowIntervals, ExchangeSortOrderMatchesLiteralSort) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 400; ++trial) {
    int n = 1 + trial % 120;
    // At most ten distinct keys for up to 120 entries make many ties, and the order of ties is the
    // point of this test.
    std::uniform_int_distribution<int> key(0, 1 + trial % 9);
    std::vector<double> keys(n);
    for (double &k : keys) k = key(rng);
    std::vector<int32_t> order(n), literal(n);
    exchange_sort_order(keys.data(), n, order.data());
    for (int i = 0; i < n; ++i) literal[i] = i;
    // An exchange sort is not stable: for keys {1, 1, 0} the first pass swaps entries 0 and 2,
    // giving the order {2, 1, 0}, where a stable sort would give {2, 0, 1}. exchange_sort_order
    // must reproduce this order of equal keys too.
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        if (keys[literal[j]] < keys[literal[i]]) std::swap(literal[i], literal[j]);
    ASSERT_EQ(order, literal) << "trial " << trial;
  }
}

TEST_F(RowIntervals, LinesMatchStraightforwardOnRandomPolylines) {
  std::mt19937 rng(99);
  raster_header h = test_grid();
  std::uniform_real_distribution<double> step(-1.5, 1.5);
  for (int trial = 0; trial < 30; ++trial) {
    std::vector<double> line = {10, 10};
    for (int i = 0; i < 20 + 10 * trial; ++i) {
      double x = std::round((line[line.size() - 2] + step(rng)) * 4) / 4;
      double y = std::round((line[line.size() - 1] + step(rng)) * 4) / 4;
      // Clamping keeps the line within rows 0 to 40, so the row loop runs past both ends, and it
      // lays long stretches along the edges.
      line.push_back(std::clamp(x, 0.0, 20.0));
      line.push_back(std::clamp(y, 0.0, 20.0));
    }
    int32_t numv = static_cast<int32_t>(line.size() / 2), numi = 0, *ints = nullptr;
    ASSERT_TRUE(line_intervals(INTERVALS_PREPARE, numv, line.data(), &h, 0, &numi, &ints));
    for (int32_t row = -2; row <= 45; ++row) {
      ASSERT_TRUE(line_intervals(INTERVALS_ROW, numv, line.data(), &h, row, &numi, &ints));
      Pairs got = as_pairs(numi, ints);
      // Straightforward: every segment's pair, sorted by start, merged.
      double centre = row_to_y(row, &h), top = centre + 0.25, bottom = centre - 0.25;
      std::vector<std::pair<int32_t, int32_t>> pairs;
      for (int32_t s = 0; s + 1 < numv; ++s) {
        double xa = line[2 * s], ya = line[2 * s + 1], xb = line[2 * s + 2], yb = line[2 * s + 3];
        // A row takes in its north border but not its south one. Row 20 spans 9.75 to 10.25: a
        // segment lying on y = 10.25 counts here, one on y = 9.75 belongs to row 21.
        if ((ya > top && yb > top) || (ya <= bottom && yb <= bottom)) continue;
        int32_t a, b;
        // Level segments come first because their slope of 0 would be a divisor below; this also
        // catches repeated points. Vertical ones are split off next, since xa - xb would be 0.
        if (ya == yb) {
          a = x_to_column(xa, &h), b = x_to_column(xb, &h);
        } else if (xa == xb) {
          a = b = x_to_column(xa, &h);
        } else {
          double slope = (ya - yb) / (xa - xb), intercept = ya - slope * xa;
          // Cut the segment to the height of the row, then turn both cut ends into columns. Which
          // of them lies further west depends on the sign of the slope, hence the min and max when
          // the pair is stored.
          double up = std::min(top, std::max(ya, yb)), low = std::max(bottom, std::min(ya, yb));
          a = x_to_column((up - intercept) / slope, &h),
          b = x_to_column((low - intercept) / slope, &h);
        }
        pairs.push_back({std::min(a, b), std::max(a, b)});
      }
      std::sort(pairs.begin(), pairs.end());
      Pairs expected;
      for (auto &p : pairs) {
        // The pairs are sorted by start, so comparing with the last end is enough. The max matters
        // for a pair inside another: {0, 5} followed by {1, 2} must stay {0, 5}.
        if (!expected.empty() && p.first <= expected.back())
          expected.back() = std::max(expected.back(), p.second);
        else
          expected.push_back(p.first), expected.push_back(p.second);
      }
      ASSERT_EQ(got, expected) << "row " << row;
    }
    ASSERT_TRUE(line_intervals(INTERVALS_RELEASE, numv, line.data(), &h, 0, &numi, &ints));
  }
}

}  // namespace
