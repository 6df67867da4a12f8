// Outline smoothing on outlines traced in the small world: the cut and
// kept corners by the four cells round them, the rewritten strings and
// extents, the layer extent, repeat runs and the refusals.
#include "outline_world.h"

#include <cfloat>
#include <cmath>
#include <map>

namespace {

namespace d = delineation;
using orven_test::StdoutCapture;

class PrettyBasin : public basin_test::OutlineWorld {
 protected:
  // Traces every basin of the table: each from its first pixel (row by
  // row), which drains north out of it.
  void trace_all(const std::vector<std::string> &rows) {
    set_basin(rows);
    std::vector<double> cells = basin_test::grid_values(rows, 0);
    struct box {
      int32_t r0 = INT32_MAX, c0 = INT32_MAX, r1 = -1, c1 = -1, outlet_r = -1, outlet_c = -1;
    };
    std::map<int, box> boxes;
    for (int32_t r = 0; r < grid_.rows; ++r) {
      for (int32_t c = 0; c < grid_.columns; ++c) {
        const int id = std::abs(static_cast<int>(cells[r * grid_.columns + c]));
        if (id == 0) continue;
        box &b = boxes[id];
        if (b.outlet_r < 0) b.outlet_r = r, b.outlet_c = c;
        b.r0 = std::min(b.r0, r), b.r1 = std::max(b.r1, r);
        b.c0 = std::min(b.c0, c), b.c1 = std::max(b.c1, c);
      }
    }
    for (auto &[id, b] : boxes) {
      prepare(b.r0, b.c0, b.r1, b.c1, b.outlet_r, b.outlet_c, FLOW_NORTH, 0);
      std::string out;
      ASSERT_TRUE(trace(0, 0, id, 0, &out)) << id << out;
      extents_[id] = {d::min_basin_lon, d::max_basin_lon, d::min_basin_lat, d::max_basin_lat};
    }
  }
  Boolean smooth(int id, std::string *out = nullptr) {
    const std::vector<double> &e = extents_[id];
    return smooth_box(e[0], e[1], e[2], e[3], out);
  }
  Boolean smooth_box(double west, double east, double south, double north,
                     std::string *out = nullptr) {
    StdoutCapture capture;
    Boolean ok = pretty_basin(west, east, south, north);
    std::string text = capture.stop();
    if (out != nullptr) *out = text;
    return ok;
  }

  std::map<int, std::vector<double>> extents_;
};

std::vector<std::string> world_rows(const std::map<std::pair<int, int>, std::string> &cells) {
  std::vector<std::string> rows;
  for (int r = 0; r < 12; ++r) {
    std::string line;
    for (int c = 0; c < 14; ++c) {
      auto found = cells.find({r, c});
      line += (c > 0 ? " " : "") + (found == cells.end() ? std::string(".") : found->second);
    }
    rows.push_back(line);
  }
  return rows;
}

TEST_F(PrettyBasin, OnePixelInsideAnotherBecomesAnOctagon) {
  std::map<std::pair<int, int>, std::string> cells;
  for (int r = 2; r <= 4; ++r)
    for (int c = 2; c <= 4; ++c) cells[{r, c}] = "5";
  cells[{3, 3}] = "7";
  trace_all(world_rows(cells));
  std::string out;
  ASSERT_TRUE(smooth(7, &out)) << out;
  read_back(7);
  // All four turns are right turns between 7 and 5 (g = 2): cut 0.495 of a
  // pixel either side of each corner, 0.01 of a pixel left of each side;
  // vertex 0 moves to the last cut.
  expect_ring(at({{4, 3.495},
                  {4, 3.505},
                  {3.505, 4},
                  {3.495, 4},
                  {3, 3.505},
                  {3, 3.495},
                  {3.495, 3},
                  {3.505, 3},
                  {4, 3.495}}));
  EXPECT_NEAR(record_.minimum_x_axis_coordinate, grid_.west + 0.03, 1e-11);
  EXPECT_NEAR(record_.maximum_x_axis_coordinate, grid_.west + 0.04, 1e-11);
  EXPECT_NEAR(record_.minimum_y_axis_coordinate, grid_.north - 0.04, 1e-11);
  EXPECT_NEAR(record_.maximum_y_axis_coordinate, grid_.north - 0.03, 1e-11);
  EXPECT_EQ(target_edit_basin, 0u);

  // Again: the same strings and extents, to the bit
  std::vector<double> first = ring_;
  read_back(5);
  std::vector<double> first_outer = ring_;
  const double outer_west = record_.minimum_x_axis_coordinate;
  ASSERT_TRUE(smooth(7, &out)) << out;
  read_back(7);
  EXPECT_EQ(ring_, first);
  read_back(5);
  EXPECT_EQ(ring_, first_outer);
  EXPECT_EQ(record_.minimum_x_axis_coordinate, outer_west);
}

TEST_F(PrettyBasin, RightTurnsByTheirFourCells) {
  // Pixel 7 at row 5, column 5; its north-east corner has the pixel above
  // (NW), the diagonal pixel (NE) and the pixel to its right (SE) round it.
  // The trace turns there last (east to south), so vertex 8 is that turn's
  // corner vertex and vertex 0 follows it.
  struct turn_case {
    const char *name;
    const char *nw, *ne, *se;
    bool cut;
  } cases[] = {
      {"no data all round (g = 2)", ".", ".", ".", true},
      {"one neighbour all round (g = 2)", "5", "5", "5", true},
      {"outer cells of one neighbour, the diagonal another (g = 3)", "5", "6", "5", true},
      {"outer cells of two neighbours (g = 3)", "5", "5", "6", false},
      {"three neighbours (g = 4)", "5", "6", "8", false},
  };
  for (const turn_case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(new_world_layer());
    std::map<std::pair<int, int>, std::string> cells{
        {{5, 5}, "7"}, {{4, 5}, c.nw}, {{4, 6}, c.ne}, {{5, 6}, c.se}};
    trace_all(world_rows(cells));
    std::string out;
    ASSERT_TRUE(smooth(7, &out)) << out;
    read_back(7);
    ASSERT_EQ(ring_.size(), 18u);
    const std::vector<double> corner = at({{6, 5}}), cut = at({{6, 5.495}});
    const std::vector<double> &expected = c.cut ? cut : corner;
    EXPECT_NEAR(ring_[16], expected[0], 1e-11);
    EXPECT_NEAR(ring_[17], expected[1], 1e-11);
    EXPECT_EQ(ring_[0], ring_[16]);
    EXPECT_EQ(ring_[1], ring_[17]);
  }
}

TEST_F(PrettyBasin, LeftTurnsAtThePinchOfItsOwnOutline) {
  // 7 on two pixels touching at corner (5, 5), the other two cells round it
  // two other basins (g = 3): both turns there are cut, so no vertex stays
  // on the corner.
  trace_all(world_rows({{{4, 4}, "7"}, {{5, 5}, "7"}, {{4, 5}, "5"}, {{5, 4}, "6"}}));
  std::string out;
  read_back(7);
  const std::vector<double> k = at({{5, 5}});
  int at_corner = 0;
  for (size_t i = 0; i < ring_.size(); i += 2)
    if (std::fabs(ring_[i] - k[0]) < 1e-11 && std::fabs(ring_[i + 1] - k[1]) < 1e-11) ++at_corner;
  EXPECT_EQ(at_corner, 2);  // the trace turned there twice
  ASSERT_TRUE(smooth(7, &out)) << out;
  read_back(7);
  for (size_t i = 0; i < ring_.size(); i += 2)
    EXPECT_FALSE(std::fabs(ring_[i] - k[0]) < 1e-11 && std::fabs(ring_[i + 1] - k[1]) < 1e-11) << i;
}

TEST_F(PrettyBasin, LeftTurnAtAnInnerCorner) {
  // An L of three pixels round corner (5, 5), the fourth cell basin 5.  With
  // all three pixels 7's the turn is cut (g = 2); with the lower one 7's
  // rain-on-reservoir basin 8, traced inside 7's outline, the cells round
  // the corner are 7, 7, 8 and 5 (g = 3) and, the cell between the inner
  // ones being 7's own, the corner is kept.
  struct inner_case {
    const char *name;
    const char *lower;
    bool kept;
  } cases[] = {{"one basin", "7", false}, {"its reservoir below", "8", true}};
  for (const inner_case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(new_world_layer());
    set_basin(world_rows({{{4, 4}, "7"}, {{4, 5}, "7"}, {{5, 4}, c.lower}, {{5, 5}, "5"}}));
    std::string out;
    prepare(5, 5, 5, 5, 5, 5, FLOW_NORTH, 0);
    ASSERT_TRUE(trace(0, 0, 5, 0, &out)) << out;
    const bool ror = c.lower[0] == '8';
    if (ror) {
      prepare(5, 4, 5, 4, 5, 4, FLOW_SOUTH, 0);
      ASSERT_TRUE(trace(0, 0, 8, 0, &out)) << out;
    }
    prepare(4, 4, 5, 5, 5, 4, FLOW_SOUTH, 0);
    d::ror_basin_found = ror;
    ASSERT_TRUE(trace(0, ror, 7, ror ? 8 : 0, &out)) << out;
    ASSERT_TRUE(
        smooth_box(d::min_basin_lon, d::max_basin_lon, d::min_basin_lat, d::max_basin_lat, &out))
        << out;
    read_back(7);
    const std::vector<double> k = at({{5, 5}});
    bool at_corner = false;
    for (size_t i = 0; i < ring_.size(); i += 2)
      if (std::fabs(ring_[i] - k[0]) < 1e-11 && std::fabs(ring_[i + 1] - k[1]) < 1e-11)
        at_corner = true;
    EXPECT_EQ(at_corner, c.kept);
  }
}

TEST_F(PrettyBasin, TargetLeftAloneAndLayerExtentWidened) {
  std::map<std::pair<int, int>, std::string> cells;
  for (int r = 2; r <= 4; ++r)
    for (int c = 2; c <= 4; ++c) cells[{r, c}] = "5";
  cells[{3, 3}] = "7";
  trace_all(world_rows(cells));
  read_back(7);
  const std::vector<double> traced = ring_;
  // The layer's extent narrower than the outlines: it grows to them
  basin_header.maximum_x_axis_coordinate = grid_.west;
  target_edit_basin = 7;
  std::string out;
  ASSERT_TRUE(smooth(5, &out)) << out;
  EXPECT_EQ(target_edit_basin, 0u);
  read_back(7);
  EXPECT_EQ(ring_, traced);
  read_back(5);
  EXPECT_EQ(basin_header.maximum_x_axis_coordinate, record_.maximum_x_axis_coordinate);
  vector_header written;
  memset(&written, 0, sizeof written);
  init_vector_header(&written);
  ASSERT_TRUE(read_vector_header(basin_header_path, &written));
  EXPECT_EQ(written.maximum_x_axis_coordinate, record_.maximum_x_axis_coordinate);
  free_vector_header(&written);
}

TEST_F(PrettyBasin, Refusals) {
  trace_all(world_rows({{{3, 3}, "7"}}));
  // Entry checks: reported, 0, flags untouched
  struct entry_case {
    unsigned char *flag;
    unsigned char value;
    const char *text;
  } entries[] = {
      {&ok_to_close_required, 0, "Programmer did not ensure required GIS layers opened"},
      {&fatal_error, 1, "Programmer did not ensure fatal error trapped"},
      {&ok_to_close_basin, 0, "Programmer did not ensure basin GIS layer opened"},
  };
  for (const entry_case &e : entries) {
    SCOPED_TRACE(e.text);
    const unsigned char saved = *e.flag;
    *e.flag = e.value;
    std::string out;
    EXPECT_FALSE(smooth(7, &out));
    EXPECT_NE(out.find(e.text), std::string::npos) << out;
    EXPECT_EQ(user_msg.id, 0);
    EXPECT_EQ(*e.flag, e.value);
    *e.flag = saved;
  }

  // Windows reaching beyond the raster: ids 1 to 6, a fatal error
  const double w = grid_.west, n = grid_.north, cell = grid_.resolution;
  struct window_case {
    double west, east, south, north;
    int32_t id;
  } windows[] = {
      {w + 0.5 * cell, w + 3 * cell, n - 3 * cell, n - 2 * cell, 1},
      {w + 2 * cell, w + 3 * cell, n - 3 * cell, n - 0.5 * cell, 2},
      {w + 2 * cell, w + 13.5 * cell, n - 3 * cell, n - 2 * cell, 3},
      {w + 2 * cell, w + 3 * cell, n - 11.5 * cell, n - 2 * cell, 4},
      {w + 6 * cell, w + 2 * cell, n - 3 * cell, n - 2 * cell, 5},
      {w + 2 * cell, w + 3 * cell, n - 2 * cell, n - 6 * cell, 6},
  };
  for (const window_case &c : windows) {
    SCOPED_TRACE(c.id);
    std::string out;
    EXPECT_FALSE(smooth_box(c.west, c.east, c.south, c.north, &out));
    EXPECT_NE(out.find("Serious programming error"), std::string::npos) << out;
    EXPECT_EQ(user_msg.id, c.id);
    EXPECT_EQ(fatal_error, 1);
    fatal_error = 0;
  }
}

}  // namespace
