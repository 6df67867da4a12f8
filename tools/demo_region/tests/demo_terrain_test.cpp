// The generated terrain and its river network: the invariants the basin
// engine and the hydrograph preparation rely on, on the region's own grid
// and on a small grid of another seed.
#include "test_support.h"

#include <cmath>

#include "demo_region.h"

namespace {

// The downstream cell, -1 off the grid.
int64_t downstream(const demo_terrain &t, int64_t i) {
  // Both tables are indexed by the flow code: 1 steps north and the codes run clockwise to 8,
  // north-west. With 60 columns, cell 125 is row 2, column 5; code 2 adds -1 and 1, giving row 1,
  // column 6, cell 66.
  static const int32_t ROWS[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
  static const int32_t COLUMNS[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
  const demo_grid &g = t.grid;
  // The code is used as an index unchecked, so it must lie within the nine entries; the first test
  // asserts 1 to 8 before it calls here.
  const int code = t.flow[static_cast<size_t>(i)];
  const int32_t r = static_cast<int32_t>(i / g.columns) + ROWS[code];
  const int32_t c = static_cast<int32_t>(i % g.columns) + COLUMNS[code];
  // Row and column are tested before they are combined, since a step east from the last column
  // would otherwise give the first cell of the next row.
  if (r < 0 || c < 0 || r >= g.rows || c >= g.columns) return -1;
  return g.index(r, c);
}

struct terrain_case {
  const char *what;
  demo_grid grid;
  uint32_t seed;
};

class Terrain : public ::testing::TestWithParam<terrain_case> {};

TEST_P(Terrain, EveryCellDrainsOffTheGridDownhillAndAccumulationCountsItOnce) {
  demo_terrain t;
  demo_terrain_make(GetParam().grid, GetParam().seed, &t);
  const demo_grid &g = t.grid;
  const int64_t n = g.cells();
  ASSERT_EQ(static_cast<int64_t>(t.flow.size()), n);

  // Codes 1 to 8, never uphill; accumulation is the cell's own area and
  // that of every cell flowing into it.
  std::vector<double> inflow(static_cast<size_t>(n), 0.0);
  std::vector<int> indegree(static_cast<size_t>(n), 0);
  for (int64_t i = 0; i < n; ++i) {
    const int code = t.flow[static_cast<size_t>(i)];
    // Fatal, because downstream() indexes its tables with this code.
    ASSERT_GE(code, 1) << "cell " << i;
    ASSERT_LE(code, 8) << "cell " << i;
    const int64_t d = downstream(t, i);
    if (d < 0) continue;
    // Equal heights pass, so this alone would not exclude a loop on level ground; the removal of
    // cells below does.
    EXPECT_LE(t.elevation[static_cast<size_t>(d)], t.elevation[static_cast<size_t>(i)]);
    inflow[static_cast<size_t>(d)] += t.accumulation[static_cast<size_t>(i)];
    ++indegree[static_cast<size_t>(d)];
  }
  for (int32_t r = 0; r < g.rows; ++r) {
    // Cells of one row share a latitude and so an area; dividing by 1e6 turns square metres into
    // square kilometres.
    const double area = pixel_area(g.y(r), g.resolution, g.resolution) / 1e6;
    for (int32_t c = 0; c < g.columns; ++c) {
      const size_t i = static_cast<size_t>(g.index(r, c));
      ASSERT_NEAR(t.accumulation[i], area + inflow[i], 1e-6 * t.accumulation[i]) << r << "," << c;
    }
  }
  // No cycle: removing cells without inflow empties the grid.
  std::vector<int64_t> ready;
  for (int64_t i = 0; i < n; ++i)
    if (indegree[static_cast<size_t>(i)] == 0) ready.push_back(i);
  int64_t removed = 0;
  // Each cell has at most one downstream cell and is pushed once, when its last inflow goes. Two
  // cells draining into each other would both keep an indegree of 1, never be pushed, and leave
  // removed below n.
  while (!ready.empty()) {
    const int64_t i = ready.back();
    ready.pop_back();
    ++removed;
    const int64_t d = downstream(t, i);
    if (d >= 0 && --indegree[static_cast<size_t>(d)] == 0) ready.push_back(d);
  }
  EXPECT_EQ(removed, n);

  // Slopes and aspects in their ranges; 360 only on a flat.
  for (int64_t i = 0; i < n; ++i) {
    EXPECT_GE(t.slope[static_cast<size_t>(i)], 0);
    EXPECT_GE(t.aspect[static_cast<size_t>(i)], 0);
    EXPECT_LE(t.aspect[static_cast<size_t>(i)], 360);
  }

  // The same seed makes the same terrain.
  demo_terrain again;
  demo_terrain_make(GetParam().grid, GetParam().seed, &again);
  EXPECT_EQ(again.flow, t.flow);
  EXPECT_EQ(again.elevation, t.elevation);
}

// The small grid has 40 rows and 60 columns of 0.01 degrees from west 10 and north 1, so it spans
// 10 to 10.6 east and 0.6 to 1 north.
INSTANTIATE_TEST_SUITE_P(Grids, Terrain,
                         ::testing::Values(terrain_case{"region", DEMO_REGION_GRID,
                                                        DEMO_REGION_SEED},
                                           terrain_case{"small", {40, 60, 10.0, 1.0, 0.01}, 7}),
                         [](const ::testing::TestParamInfo<terrain_case> &info) {
                           return std::string(info.param.what);
                         });

TEST(Terrain, ADifferentSeedMakesADifferentRegion) {
  demo_terrain a, b;
  demo_terrain_make({40, 60, 10.0, 1.0, 0.01}, 7, &a);
  demo_terrain_make({40, 60, 10.0, 1.0, 0.01}, 8, &b);
  EXPECT_NE(a.elevation, b.elevation);
}

TEST(Rivers, ReachesJoinDownstreamAndSumTheirLengths) {
  demo_terrain t;
  demo_terrain_make(DEMO_REGION_GRID, DEMO_REGION_SEED, &t);
  const std::vector<demo_reach> reaches = demo_rivers_trace(t, DEMO_RIVER_THRESHOLD_KM2);
  ASSERT_GE(reaches.size(), 10u);
  int leaving = 0;
  double longest = 0;
  for (const demo_reach &reach : reaches) {
    SCOPED_TRACE("reach " + std::to_string(reach.id));
    ASSERT_GE(reach.line.size(), 4u);
    EXPECT_GT(reach.length_km, 0);
    EXPECT_GE(reach.order, 1);
    for (int64_t i : reach.cells)
      EXPECT_GE(t.accumulation[static_cast<size_t>(i)], DEMO_RIVER_THRESHOLD_KM2);
    longest = std::max(longest, reach.sum_drain_length_km);
    // A downstream_id of 0 marks a reach that leaves the grid; it has no next reach to compare
    // with.
    if (reach.downstream_id == 0) {
      ++leaving;
      EXPECT_EQ(downstream(t, reach.cells.back()), -1);
      continue;
    }
    // The reach it joins comes later, starts where this one's line ends,
    // and drains more length.
    ASSERT_GT(reach.downstream_id, reach.id);
    // Ids count from 1 in the order of the vector, so reach 5 is reaches[4].
    const demo_reach &next = reaches[static_cast<size_t>(reach.downstream_id - 1)];
    EXPECT_EQ(downstream(t, reach.cells.back()), next.cells.front());
    EXPECT_GT(next.sum_drain_length_km, reach.sum_drain_length_km);
    EXPECT_GE(next.order, reach.order);
    // Distances add up from the exit: if the next reach is 12 km long and ends at 30 km, this one
    // ends at 42 km.
    EXPECT_NEAR(reach.terminus_km, next.terminus_km + next.length_km, 1e-9);
  }
  EXPECT_GE(leaving, 1);
  // A main river long enough to pass the default major-river length.
  EXPECT_GT(longest, 150);
}

TEST(Outlets, HeadwatersDrainThroughTheMainBasinInsideTheBoundary) {
  demo_terrain t;
  demo_terrain_make(DEMO_REGION_GRID, DEMO_REGION_SEED, &t);
  const std::vector<demo_reach> reaches = demo_rivers_trace(t, DEMO_RIVER_THRESHOLD_KM2);
  const std::vector<demo_outlet> outlets = demo_outlets_choose(t, reaches);
  // Fatal, because the third outlet is read below as the main one.
  ASSERT_EQ(outlets.size(), 3u);
  const demo_grid &g = t.grid;
  std::vector<double> ring = demo_rfc_ring(g);
  const int64_t main = g.index(outlets[2].row, outlets[2].column);
  for (size_t k = 0; k < outlets.size(); ++k) {
    SCOPED_TRACE(outlets[k].name);
    const int64_t cell = g.index(outlets[k].row, outlets[k].column);
    EXPECT_GE(t.accumulation[static_cast<size_t>(cell)], DEMO_RIVER_THRESHOLD_KM2);
    // Inside the boundary ring (even-odd rule).
    const double x = g.x(outlets[k].column), y = g.y(outlets[k].row);
    bool inside = false;
    // Starting j at the last vertex closes the ring. The first condition also keeps the divisor
    // from being zero. For an edge from (0, 0) to (4, 2) and y = 1 the crossing is at x = 2, so a
    // point at x = 1 toggles inside and one at x = 3 does not.
    for (size_t i = 0, j = ring.size() - 2; i < ring.size(); j = i, i += 2)
      if ((ring[i + 1] > y) != (ring[j + 1] > y) &&
          x < (ring[j] - ring[i]) * (y - ring[i + 1]) / (ring[j + 1] - ring[i + 1]) + ring[i])
        inside = !inside;
    EXPECT_TRUE(inside);
    if (k == 2) continue;
    // The walk ends at the main outlet or at -1 off the grid; it needs flow without cycles, which
    // the first test checks on this same grid and seed.
    int64_t i = cell;
    while (i >= 0 && i != main) i = downstream(t, i);
    EXPECT_EQ(i, main) << "does not drain through the main outlet";
  }
}

}  // namespace
