// The outline walk on hand-worked cell maps, and against the plain tracer
// on random small basins.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "delineate_internal.h"
#include "outline_reference.h"

namespace {

// Cells 0.01 degree wide; window cell (0, 0) is raster cell (0, 0) with its
// north-west corner at (-100, 40).  Corner (c, r) is (-100 + 0.01 c,
// 40 - 0.01 r); fractional indices place approach points.
class OutlineTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    init_raster_header(&basin_raster_header);
    basin_raster_header.benchmark_column = 0;
    basin_raster_header.benchmark_row = 0;
    basin_raster_header.benchmark_x_axis_coordinate = -100 + 0.005;
    basin_raster_header.benchmark_y_axis_coordinate = 40 - 0.005;
    basin_raster_header.x_axis_resolution = 0.01;
    basin_raster_header.y_axis_resolution = 0.01;
    user_msg.destination = UM_STDOUT;
  }

  // A map from a text table: "." no data (0), "x" 32767, else the number.
  void set_map(const std::vector<std::string> &rows) {
    cells_.clear();
    for (const std::string &row : rows) {
      std::istringstream in(row);
      std::string item;
      while (in >> item)
        cells_.push_back(item == "."   ? 0
                         : item == "x" ? 32767
                                       : static_cast<int16_t>(std::stoi(item)));
    }
    window_ = {cells_.data(),
               static_cast<int32_t>(cells_.size() / rows.size()),
               static_cast<int32_t>(rows.size()),
               0,
               0,
               7,
               7,
               0};
  }

  std::vector<int16_t> cells_;
  outline_window window_{};
};

// Expected vertices as (column, row) corner indices.
std::vector<double> at(const std::vector<std::pair<double, double>> &indices) {
  std::vector<double> v;
  for (auto [c, r] : indices) {
    v.push_back(-100 + 0.01 * c);
    v.push_back(40 - 0.01 * r);
  }
  return v;
}

void expect_ring(const std::vector<double> &actual, const std::vector<double> &expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < actual.size(); ++k) EXPECT_NEAR(actual[k], expected[k], 1e-11) << k;
  // The ring closes exactly on its first vertex.
  EXPECT_EQ(actual[0], actual[actual.size() - 2]);
  EXPECT_EQ(actual[1], actual[actual.size() - 1]);
}

TEST_F(OutlineTrace, HandWorkedRings) {
  struct ring_case {
    const char *name;
    std::vector<std::string> map;
    int32_t discharge_column, discharge_row;
    int code;
    std::vector<std::pair<double, double>> ring;
    char boundary;
  } cases[] = {
      {"one pixel, flow north: start at its north-east corner, first south",
       {". . .", ". 7 .", ". . ."},
       1,
       1,
       1,
       {{2, 1}, {2, 1.505}, {2, 2}, {1.495, 2}, {1, 2}, {1, 1.495}, {1, 1}, {1.505, 1}, {2, 1}},
       0},
      {"2 x 1, the western pixel flowing north: the start corner passed straight",
       {". . . .", ". 7 7 .", ". . . ."},
       1,
       1,
       1,
       {{2, 1},
        {2.505, 1},
        {3, 1},
        {3, 1.505},
        {3, 2},
        {1.495, 2},
        {1, 2},
        {1, 1.495},
        {1, 1},
        {2, 1}},
       0},
      {"a pixel attached at a corner: the ring goes round it too",
       {". . . .", ". 7 . .", ". . 7 .", ". . . ."},
       1,
       1,
       1,
       {{2, 1},
        {2, 1.505},
        {2, 2},
        {2.505, 2},
        {3, 2},
        {3, 2.505},
        {3, 3},
        {2.495, 3},
        {2, 3},
        {2, 2.495},
        {2, 2},
        {1.495, 2},
        {1, 2},
        {1, 1.495},
        {1, 1},
        {1.505, 1},
        {2, 1}},
       0},
      {"a pixel attached at the start corner: the ring passes that corner twice",
       {". . . .", ". 7 . .", ". . 7 .", ". . . ."},
       1,
       1,
       3,
       {{2, 2},
        {2.505, 2},
        {3, 2},
        {3, 2.505},
        {3, 3},
        {2.495, 3},
        {2, 3},
        {2, 2.495},
        {2, 2},
        {1.495, 2},
        {1, 2},
        {1, 1.495},
        {1, 1},
        {1.505, 1},
        {2, 1},
        {2, 1.505},
        {2, 2}},
       0},
      {"another basin's pixel enclosed: the ring passes round it",
       {". . . . .", ". 7 7 7 .", ". 7 9 7 .", ". 7 7 7 .", ". . . . ."},
       1,
       3,
       5,
       {{1, 4}, {1, 1.495}, {1, 1}, {3.505, 1}, {4, 1}, {4, 3.505}, {4, 4}, {1.495, 4}, {1, 4}},
       0},
      {"a neighbour beyond the forecast-centre area",
       {". . .", "x 7 .", ". . ."},
       1,
       1,
       1,
       {{2, 1}, {2, 1.505}, {2, 2}, {1.495, 2}, {1, 2}, {1, 1.495}, {1, 1}, {1.505, 1}, {2, 1}},
       1},
  };
  for (const ring_case &c : cases) {
    SCOPED_TRACE(c.name);
    set_map(c.map);
    outline_ring ring;
    ASSERT_TRUE(outline_walk(window_, c.discharge_column, c.discharge_row, c.code, &ring));
    expect_ring(ring.vertices, at(c.ring));
    EXPECT_EQ(ring.boundary, c.boundary);
    // The extent is that of the corners
    double west = 1e9, east = -1e9, south = 1e9, north = -1e9;
    for (size_t k = 0; k < c.ring.size(); ++k) {
      if (c.ring[k].first != static_cast<int>(c.ring[k].first) ||
          c.ring[k].second != static_cast<int>(c.ring[k].second))
        continue;
      west = std::min(west, -100 + 0.01 * c.ring[k].first);
      east = std::max(east, -100 + 0.01 * c.ring[k].first);
      north = std::max(north, 40 - 0.01 * c.ring[k].second);
      south = std::min(south, 40 - 0.01 * c.ring[k].second);
    }
    EXPECT_NEAR(ring.min_x, west, 1e-11);
    EXPECT_NEAR(ring.max_x, east, 1e-11);
    EXPECT_NEAR(ring.min_y, south, 1e-11);
    EXPECT_NEAR(ring.max_y, north, 1e-11);
  }
}

TEST_F(OutlineTrace, StartSearchAlongTheFlowRay) {
  // The discharge pixel's downstream neighbour is in the basin (a
  // rain-on-reservoir basin 8 inside basin 7): the start cell is the last
  // basin cell on the ray towards the window's border.
  set_map({". . . . .", ". 7 7 7 .", ". 7 8 7 .", ". 7 7 7 .", ". . . . ."});
  window_.second_id = 8;
  outline_ring ring;
  ASSERT_TRUE(outline_walk(window_, 2, 2, 6, &ring));  // south-west
  // The ray (2,2) -> (1,3) -> border (0,4): the start cell is (1,3), its
  // south-west corner (1,4) the start, first direction north.
  expect_ring(
      ring.vertices,
      at({{1, 4}, {1, 1.495}, {1, 1}, {3.505, 1}, {4, 1}, {4, 3.505}, {4, 4}, {1.495, 4}, {1, 4}}));
}

// Whether the centre of window cell (c, r) lies inside the ring.
bool centre_inside(const std::vector<double> &ring, int32_t c, int32_t r) {
  const double x = -100 + 0.01 * (c + 0.5), y = 40 - 0.01 * (r + 0.5);
  bool in = false;
  const size_t n = ring.size() / 2;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = ring[2 * i], yi = ring[2 * i + 1], xj = ring[2 * j], yj = ring[2 * j + 1];
    if ((yi > y) != (yj > y) && x < xj + (y - yj) * (xi - xj) / (yi - yj)) in = !in;
  }
  return in;
}

TEST_F(OutlineTrace, AFlowIntoAHoleStartsAgainOnTheOuterBoundary) {
  // Four pixels touching at corners round a gap.  Draining into the gap,
  // the walk from the discharge pixel would go round the gap alone.
  set_map({". . . . .", ". . 7 . .", ". 7 . 7 .", ". . 7 . .", ". . . . ."});
  outline_ring ring;
  ASSERT_TRUE(outline_walk(window_, 2, 1, 5, &ring));
  // Again from the north-west corner of the first pixel, clockwise round
  // all four, through the four corners where they touch
  expect_ring(ring.vertices,
              at({{2, 1}, {2.505, 1}, {3, 1}, {3, 1.505}, {3, 2}, {3.505, 2}, {4, 2}, {4, 2.505},
                  {4, 3}, {3.495, 3}, {3, 3}, {3, 3.505}, {3, 4}, {2.495, 4}, {2, 4}, {2, 3.495},
                  {2, 3}, {1.495, 3}, {1, 3}, {1, 2.495}, {1, 2}, {1.505, 2}, {2, 2}, {2, 1.495},
                  {2, 1}}));

  // Whatever the discharge pixel and its code, the ring holds all four
  struct start_case {
    int32_t column, row;
    int code;
  } cases[] = {{2, 1, 5}, {2, 1, 4}, {2, 1, 6}, {1, 2, 3}, {1, 2, 4}, {3, 2, 7},
               {3, 2, 6}, {2, 3, 1}, {2, 3, 8}, {2, 3, 2}, {1, 2, 2}, {3, 2, 8}};
  for (const start_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row) + " code " +
                 std::to_string(c.code));
    ASSERT_TRUE(outline_walk(window_, c.column, c.row, c.code, &ring));
    for (auto [pc, pr] : {std::make_pair(2, 1), {1, 2}, {3, 2}, {2, 3}})
      EXPECT_TRUE(centre_inside(ring.vertices, pc, pr)) << pc << "," << pr;
    EXPECT_FALSE(centre_inside(ring.vertices, 0, 0));
    EXPECT_NEAR(ring.min_x, -100 + 0.01, 1e-11);
    EXPECT_NEAR(ring.max_x, -100 + 0.04, 1e-11);
    EXPECT_NEAR(ring.min_y, 40 - 0.04, 1e-11);
    EXPECT_NEAR(ring.max_y, 40 - 0.01, 1e-11);
    EXPECT_EQ(ring.vertices.size() / 2, 25u);
  }
}

TEST_F(OutlineTrace, SameRingsAsThePlainTracer) {
  // Random small basins with pinches, holes, detached pieces, other basins
  // and cells beyond the forecast-centre area; both tracers must give the
  // same vertices bit for bit and the same flags.
  std::mt19937 random(20261214);
  int pinched = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const int32_t W = 4 + static_cast<int32_t>(random() % 9);
    const int32_t H = 4 + static_cast<int32_t>(random() % 9);
    cells_.assign(static_cast<size_t>(W) * H, 0);
    const int density = 35 + static_cast<int>(random() % 40);
    for (int32_t r = 0; r < H; ++r) {
      for (int32_t c = 0; c < W; ++c) {
        const bool border = r == 0 || c == 0 || r == H - 1 || c == W - 1;
        const int roll = static_cast<int>(random() % 100);
        int16_t v = 0;
        if (!border && roll < density)
          v = roll % 5 == 0 ? 8 : 7;
        else if (roll % 7 == 0)
          v = 32767;
        else if (roll % 5 == 0)
          v = 3;
        cells_[static_cast<size_t>(r) * W + c] = v;
      }
    }
    const int16_t second = trial % 2 ? 8 : 7;
    std::vector<std::pair<int32_t, int32_t>> inside;
    for (int32_t r = 1; r < H - 1; ++r)
      for (int32_t c = 1; c < W - 1; ++c)
        if (cells_[static_cast<size_t>(r) * W + c] == 7 ||
            cells_[static_cast<size_t>(r) * W + c] == second)
          inside.emplace_back(c, r);
    if (inside.empty()) continue;
    auto [dc, dr] = inside[random() % inside.size()];
    const int code = 1 + static_cast<int>(random() % 8);
    window_ = {cells_.data(),
               W,
               H,
               static_cast<int32_t>(random() % 5),
               static_cast<int32_t>(random() % 5),
               7,
               second,
               0};
    SCOPED_TRACE("trial " + std::to_string(trial));
    outline_ring fast, plain;
    ASSERT_TRUE(basin_test::reference_outline_walk(window_, dc, dr, code, &plain));
    ASSERT_TRUE(outline_walk(window_, dc, dr, code, &fast));
    ASSERT_EQ(fast.vertices, plain.vertices);
    EXPECT_EQ(fast.boundary, plain.boundary);
    EXPECT_EQ(fast.min_x, plain.min_x);
    EXPECT_EQ(fast.max_x, plain.max_x);
    EXPECT_EQ(fast.min_y, plain.min_y);
    EXPECT_EQ(fast.max_y, plain.max_y);
    // The layout: 2T + 1 or 2T + 2 vertices, closed on the start corner
    const size_t n = fast.vertices.size() / 2;
    EXPECT_GE(n, 9u);
    EXPECT_EQ(fast.vertices[0], fast.vertices[2 * n - 2]);
    EXPECT_EQ(fast.vertices[1], fast.vertices[2 * n - 1]);
    if (n > 40) ++pinched;
  }
  EXPECT_GT(pinched, 100);  // the cases reach beyond single squares
}

// A chain of pixels touching only at corners, zig-zagging down a narrow
// window from the discharge pixel at its top.
void zigzag_chain(int32_t length, std::vector<int16_t> *cells, int32_t *W, int32_t *H) {
  *W = 12;
  *H = length + 2;
  cells->assign(static_cast<size_t>(*W) * *H, 0);
  int32_t c = 1, step = 1;
  for (int32_t r = 1; r <= length; ++r) {
    (*cells)[static_cast<size_t>(r) * *W + c] = 7;
    if (c + step < 1 || c + step > 10) step = -step;
    c += step;
  }
}

TEST_F(OutlineTrace, CornerChainsAsThePlainTracerAndFast) {
  // Every pixel of the chain is a pinch with the next: the ring goes round
  // them all, 4 turns per pixel.  On the long chain a tracer that walked
  // each trial walk in full would take hours (each goes down the rest of
  // the chain and back); this one is linear.
  for (int32_t length : {2, 3, 25, 60}) {
    SCOPED_TRACE(length);
    int32_t W, H;
    zigzag_chain(length, &cells_, &W, &H);
    window_ = {cells_.data(), W, H, 0, 0, 7, 7, 0};
    outline_ring fast, plain;
    ASSERT_TRUE(basin_test::reference_outline_walk(window_, 1, 1, 7, &plain));
    ASSERT_TRUE(outline_walk(window_, 1, 1, 7, &fast));
    EXPECT_EQ(fast.vertices, plain.vertices);
    EXPECT_EQ(fast.vertices.size() / 2, 8u * length + 1);
  }
  int32_t W, H;
  const int32_t length = 50000;
  zigzag_chain(length, &cells_, &W, &H);
  window_ = {cells_.data(), W, H, 0, 0, 7, 7, 0};
  outline_ring ring;
  ASSERT_TRUE(outline_walk(window_, 1, 1, 7, &ring));
  EXPECT_EQ(ring.vertices.size() / 2, 8u * length + 1);
}

}  // namespace
