// The grid stages of the preparation steps on seeded grids: routing over
// edited areas, flow accumulation and grading of flat areas, worked by hand
// and checked against the literal procedures on many random windows.
#include "hydrograph_fixtures.h"

#include <cmath>
#include <random>

namespace {

using orven_test::basin_table;
using orven_test::cell;
using orven_test::flow_table;
using orven_test::seed_basin;
using orven_test::seed_flow;
using orven_test::seed_slope;
using orven_test::seed_window;
using orven_test::slope_table;
using orven_test::StdoutCapture;

std::string msg_text() {
  return user_msg.text ? user_msg.text : "";
}

template <typename Call>
Boolean quiet(Call call) {
  StdoutCapture capture;
  Boolean result = call();
  capture.stop();
  return result;
}

// The stages work on global grids, so a test seeds the window, the grids and dp_index itself and
// then calls one stage. The last argument of seed_window is 1 for routing, 2 for accumulation and
// 3 for grading, the values sentinel holds before those steps when they run in sequence.
class PreparationGrids : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  void TearDown() override { init_hydrograph_externals(GO_TERMINATE); }
};

// ---------------------------------------------------------------------------
// Routing over edited areas
// ---------------------------------------------------------------------------
TEST_F(PreparationGrids, BasinWithoutEditedCellsKeepsItsFlow) {
  seed_window(2, 3, 1);
  seed_basin({"7 7 7", "7 7 7"});
  seed_flow({"3 3 5", "3 3 3"});
  dp_index = static_cast<int32_t>(cell(2, 3));
  std::string flow = flow_table();
  ASSERT_TRUE(quiet([] { return route_edited_cells(7); }));
  EXPECT_EQ(flow_table(), flow);
  EXPECT_EQ(basin_table(), "7 7 7\n7 7 7\n");
}

// A strip three cells wide without outflow beside a draining basin: one ring
// per sweep, each cell toward a neighbour of the previous ring, north first.
TEST_F(PreparationGrids, EditedStripRoutedRingByRing) {
  // The first ring is row 2 and the rest of column 3, the second (3, 1), (3, 2) and (4, 2), the
  // last (4, 1). Straight neighbours come before diagonal ones: (4, 2) takes 3, toward (4, 3),
  // although (3, 3) to its north-east is in the same ring and has the lower code 2.
  seed_window(4, 5, 1);
  seed_basin({"7 7 7 7 7", "-7 -7 -7 7 7", "-7 -7 -7 7 7", "-7 -7 -7 7 7"});
  seed_flow({"3 3 3 3 5", "0 0 0 5 5", "0 0 0 5 5", "0 0 0 3 5"});
  dp_index = static_cast<int32_t>(cell(4, 5));
  ASSERT_TRUE(quiet([] { return route_edited_cells(7); })) << msg_text();
  EXPECT_EQ(flow_table(),
            "3 3 3 3 5\n"
            "1 1 1 5 5\n"
            "1 1 3 5 5\n"
            "1 3 3 3 5\n");
  // The edited cells keep their numbers; draining cells are the basin's.
  EXPECT_EQ(basin_table(), "7 7 7 7 7\n-7 -7 -7 7 7\n-7 -7 -7 7 7\n-7 -7 -7 7 7\n");
}

// Two kinds of loop end differently. In "3 7 3" the first two cells point at each other; they are
// marked -7 and routed east. In "3 5 5", "1 7 3" the path (1, 1), (1, 2), (2, 2), (2, 1) closes on
// itself after four cells, and that makes the stage fail.
TEST_F(PreparationGrids, RoutingCases) {
  struct Case {
    const char *name;
    std::vector<std::string> basin, flow;
    // A partner of 7, the basin's own number, means that there is none. With 9, cells numbered 9
    // and -9 belong to the basin too and come out as 7 when they drain and as -7 when they had to
    // be routed.
    int32_t dp_row, dp_column, partner;
    bool ok;
    // In "3 0 7" with the outlet at (1, 3), (1, 2) stops the flow and (1, 1) leads into it, so
    // neither drains. Both become -7; the first sweep gives (1, 2) code 3, the second gives it to
    // (1, 1). The outlet counts as draining although its own code points back west.
    std::string basin_after, flow_after, text;
  } cases[] = {
      {"cells that do not drain are edited and routed",
       {"7 7 7"},
       {"3 0 7"},
       1,
       3,
       7,
       true,
       "-7 -7 7\n",
       "3 3 7\n",
       ""},
      {"an island without a draining neighbour",
       {"7 . -7"},
       {"3 . 0"},
       1,
       1,
       7,
       false,
       "",
       "",
       "Edited cells were not all routed"},
      {"the partner's draining cells become the basin's",
       {"9 9 7", "-9 7 7"},
       {"3 3 5", "0 3 3"},
       2,
       3,
       9,
       true,
       "7 7 7\n-7 7 7\n",
       "3 3 5\n1 3 3\n",
       ""},
      {"the partner's cells when the partner does not count are not loaded",
       {"9 7"},
       {". 3"},
       1,
       2,
       7,
       true,
       "9 7\n",
       ". 3\n",
       ""},
      {"mirror pair inside the basin",
       {"7 7 7"},
       {"3 7 3"},
       1,
       3,
       7,
       true,
       "-7 -7 7\n",
       "3 3 3\n",
       ""},
      {"a cycle fails the walker",
       {"7 7 7", "7 7 7"},
       {"3 5 5", "1 7 3"},
       2,
       3,
       7,
       false,
       "",
       "",
       "Circular flow path encountered (near coordinates 10.015000x -0.010000y)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    seed_window(static_cast<int32_t>(c.basin.size()),
                static_cast<int32_t>(std::count(c.basin[0].begin(), c.basin[0].end(), ' ') + 1), 1);
    seed_basin(c.basin);
    seed_flow(c.flow);
    dp_index = static_cast<int32_t>(cell(c.dp_row, c.dp_column));
    int32_t partner = c.partner;
    EXPECT_EQ(quiet([&] { return route_edited_cells(partner); }), c.ok) << msg_text();
    if (c.ok) {
      EXPECT_EQ(basin_table(), c.basin_after);
      EXPECT_EQ(flow_table(), c.flow_after);
    } else {
      EXPECT_EQ(msg_text(), c.text);
    }
  }
}

// ---------------------------------------------------------------------------
// Flow accumulation
// ---------------------------------------------------------------------------
Boolean accumulate(const std::vector<double> &areas, std::vector<double> upstream = {},
                   std::vector<int32_t> entries = {}) {
  // upstream[i] enters at the cell with grid index entries[i]; the count comes from upstream, so
  // entries must be as long. The last argument, -1.0, has to be the value blank_basin() writes: it
  // marks cells without a result yet.
  return quiet([&] {
    return accumulate_cells(areas.data(), static_cast<int32_t>(upstream.size()), upstream.data(),
                            entries.data(), -1.0);
  });
}

// Has to run after seed_flow(), because the flow grid decides which cells take part: those with
// the flow no-data value get accum_ndv, the others wait with -1.0.
void blank_basin() {
  for (int64_t k = 0; k <= max_index; ++k)
    accum_map[k] = flow_map[k] == flow_ndv ? accum_ndv : -1.0;
}

TEST_F(PreparationGrids, LineDrainingNorthSumsTheCellsSouthOfTheOutlet) {
  seed_window(5, 1, 2);
  seed_flow({"1", "1", "1", "1", "1"});
  dp_index = static_cast<int32_t>(cell(1, 1));
  blank_basin();
  std::vector<double> areas = orven_test::seeded_row_areas();
  ASSERT_TRUE(accumulate(areas)) << msg_text();
  double expected = 0;
  // Walks downstream. A row is compared before its own area is added, so row 5 expects 0, row 4
  // expects areas[5] and row 1 the sum of rows 2 to 5. areas is indexed by window row, starting at
  // 1.
  for (int32_t i = 5; i >= 1; --i) {
    EXPECT_DOUBLE_EQ(accum_map[cell(i, 1)], expected) << i;
    expected += areas[i];
  }
  // Each row's own latitude: the southern cells are smaller.
  EXPECT_LT(areas[5], areas[1]);
  // The outlet holds every other basin cell's area.
  EXPECT_NEAR(accum_map[cell(1, 1)], areas[2] + areas[3] + areas[4] + areas[5], 1e-12);
}

TEST_F(PreparationGrids, UpstreamBasinsAndConfluences) {
  seed_window(3, 3, 2);
  seed_flow({"4 5 6", "3 5 7", ". 5 ."});
  dp_index = static_cast<int32_t>(cell(3, 2));
  blank_basin();
  std::vector<double> areas = orven_test::seeded_row_areas();
  // Upstream basins entering at the north-west corner, at the outlet and
  // outside the basin.
  ASSERT_TRUE(accumulate(areas, {100.0, 20.0, 5.0},
                         {static_cast<int32_t>(cell(1, 1)), static_cast<int32_t>(cell(3, 2)),
                          static_cast<int32_t>(cell(3, 1))}))
      << msg_text();
  const double a1 = areas[1], a2 = areas[2];
  EXPECT_DOUBLE_EQ(accum_map[cell(1, 1)], 100.0);
  EXPECT_DOUBLE_EQ(accum_map[cell(1, 2)], 0.0);
  EXPECT_DOUBLE_EQ(accum_map[cell(2, 1)], 0.0);
  // Centre: its neighbours in the order 1 to 8 (north, north-east, east,
  // south-west ... north-west).
  double centre = 0.0;
  // Each term is a neighbour's accumulation plus that neighbour's own area. The order is kept
  // because the rounding of a sum of doubles depends on it. Directions 4, 5 and 6 are missing: no
  // cell there points at the centre.
  centre += 0.0 + a1;    // 1 north
  centre += 0.0 + a1;    // 2 north-east
  centre += 0.0 + a2;    // 3 east
  centre += 0.0 + a2;    // 7 west
  centre += 100.0 + a1;  // 8 north-west
  EXPECT_DOUBLE_EQ(accum_map[cell(2, 2)], centre);
  // The centre is the outlet's one inflow; the 20.0 entering at the outlet itself comes on top.
  // The 5.0 outside the basin changes nothing.
  EXPECT_DOUBLE_EQ(accum_map[cell(3, 2)], centre + a2 + 20.0);
  EXPECT_EQ(accum_map[cell(3, 1)], accum_ndv);
}

// Cells without outflow (0, 10) and the code 9 drain nowhere: they do not
// add their area to a neighbour four codes away.
TEST_F(PreparationGrids, CellsWithoutOutflowAddNothing) {
  seed_window(2, 2, 2);
  // A neighbour drains into a cell when it holds the opposite of the direction it lies in, four
  // codes away. Here values are four away without being opposites: seen from (1, 1), the neighbour
  // in direction 4 holds 0, and seen from (1, 2), the one in direction 6 holds 10. A test on the
  // difference alone would add their areas.
  seed_flow({"3 5", "10 0"});
  dp_index = static_cast<int32_t>(cell(2, 2));
  blank_basin();
  std::vector<double> areas = orven_test::seeded_row_areas();
  ASSERT_TRUE(accumulate(areas));
  EXPECT_DOUBLE_EQ(accum_map[cell(1, 1)], 0.0);  // south-east neighbour holds 0
  EXPECT_DOUBLE_EQ(accum_map[cell(1, 2)], areas[1]);
  EXPECT_DOUBLE_EQ(accum_map[cell(2, 2)], areas[1] + areas[1]);

  seed_window(2, 1, 2);
  // The same with 9: the outlet's south neighbour lies in direction 5, and 5 + 4 = 9.
  seed_flow({"3", "9"});
  dp_index = static_cast<int32_t>(cell(1, 1));
  blank_basin();
  areas = orven_test::seeded_row_areas();
  ASSERT_TRUE(accumulate(areas));
  EXPECT_DOUBLE_EQ(accum_map[cell(1, 1)], 0.0);  // the 9 south of it
}

TEST_F(PreparationGrids, CycleLeftWithoutAValueFails) {
  seed_window(3, 3, 2);
  // The four cells wait for one another and do not lead to the outlet at (3, 3), so the outlet's
  // own value cannot reveal them. The failure comes from basin cells still without a value.
  seed_flow({"3 5 .", "1 7 .", ". . 3"});
  dp_index = static_cast<int32_t>(cell(3, 3));
  blank_basin();
  std::vector<double> areas = orven_test::seeded_row_areas();
  EXPECT_FALSE(accumulate(areas));
  EXPECT_STREQ(user_msg.function, "generate_accumulation");
  EXPECT_EQ(
      msg_text().rfind(
          "Flow runs in a cycle: no accumulation for the cell near coordinates 10.015000x ", 0),
      0u);
}

// ---------------------------------------------------------------------------
// Grading of flat areas
// ---------------------------------------------------------------------------
Boolean grade(int16_t default_slope) {
  std::vector<double> areas = orven_test::seeded_row_areas();
  return quiet([&] { return grade_flat_cells(default_slope, areas.data()); });
}

TEST_F(PreparationGrids, FlatCellTakesTheWeightedMeanTruncated) {
  // Two graded cells flow into the flat one: slopes 4 and 10, weights 1 and
  // 3 km2: (4 x 1 + 10 x 3) / 4 = 8.5, truncated to 8.
  seed_window(2, 2, 3);
  // (2, 1) flows south out of the window, so its slope 1 stays out of the mean although it touches
  // the flat cell.
  seed_flow({"4 5", "5 3"});
  dp_index = static_cast<int32_t>(cell(2, 2));
  seed_slope({"4 10", "1 0"});
  std::vector<double> areas = orven_test::seeded_row_areas();
  // A cell's weight is its accumulation plus its own area; taking areas[1] off beforehand makes
  // the two weights come to 1 and 3.
  accum_map[cell(1, 1)] = 1.0 - areas[1];
  accum_map[cell(1, 2)] = 3.0 - areas[1];
  accum_map[cell(2, 1)] = 0;
  accum_map[cell(2, 2)] = 4.0 + areas[1];
  ASSERT_TRUE(grade(2)) << msg_text();
  EXPECT_EQ(slope_table(), "4 10\n1 8\n");
}

// Only a slope of exactly 0 is flat. In "0 0 6" the first cell has no inflow and takes the default
// 2, and the second then takes the mean of its one inflow, also 2. In "-1 0" the negative slope is
// passed on as the mean.
TEST_F(PreparationGrids, GradingCases) {
  struct Case {
    const char *name;
    // With flow "3 7 3" the slopes decide the report. For "0 0 5" the two cells pointing at each
    // other are both flat, a mirror inside the flat area. For "4 0 4" the flat cell leaves toward
    // (1, 1), which is graded and points straight back: a hole.
    std::vector<std::string> flow, slope;
    int32_t dp_row, dp_column;
    bool ok;
    std::string after, text;
    // Compared with user_msg.id, which tells apart two cases with the same text: 1 for the row "3
    // 0 3", 2 where (2, 1) has no direction but flat cell (1, 1) above it has one.
    int32_t step;
  } cases[] = {
      {"no flat cells", {"3 3 3"}, {"5 -3 7"}, 1, 3, true, "5 -3 7\n", "", 0},
      {"a flat basin takes the default",
       {"3 3 5", "3 3 3"},
       {"0 0 0", "0 0 0"},
       2,
       3,
       true,
       "2 2 2\n2 2 2\n",
       "",
       0},
      {"the upstream end takes the default, the next the mean",
       {"3 3 3"},
       {"0 0 6"},
       1,
       3,
       true,
       "2 2 6\n",
       "",
       0},
      {"negative slopes are not flat", {"3 3"}, {"-1 0"}, 1, 2, true, "-1 -1\n", "", 0},
      {"two flat cells flowing into each other",
       {"3 7 3"},
       {"0 0 5"},
       1,
       3,
       false,
       "",
       "Mirror flow inside flat area",
       0},
      {"a flat cell without direction",
       {"3 0 3"},
       {"0 0 4"},
       1,
       3,
       false,
       "",
       "Bad flow direction value",
       1},
      {"a flat cell without direction elsewhere",
       {"3 3 3", "0 3 3"},
       {"0 4 4", "0 4 4"},
       1,
       3,
       false,
       "",
       "Bad flow direction value",
       2},
      {"flat exit flowing back", {"3 7 3"}, {"4 0 4"}, 1, 3, false, "", "Hole found in basin", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    seed_window(static_cast<int32_t>(c.flow.size()),
                static_cast<int32_t>(std::count(c.flow[0].begin(), c.flow[0].end(), ' ') + 1), 3);
    seed_flow(c.flow);
    seed_slope(c.slope);
    dp_index = static_cast<int32_t>(cell(c.dp_row, c.dp_column));
    for (int64_t k = 0; k <= max_index; ++k) accum_map[k] = flow_map[k] == flow_ndv ? accum_ndv : 0;
    EXPECT_EQ(grade(2), c.ok) << msg_text();
    if (c.ok) {
      EXPECT_EQ(slope_table(), c.after);
    } else {
      EXPECT_EQ(msg_text(), c.text);
      EXPECT_EQ(user_msg.id, c.step);
      EXPECT_STREQ(user_msg.function, "grade_flat_areas");
    }
  }
}

TEST_F(PreparationGrids, SlopeNoDataOfZeroMakesTheBorderFlat) {
  seed_window(1, 2, 3);
  // Both basin cells have slope 4, yet the step fails: with 0 as no-data value the border cells
  // look flat, and they have no flow direction. The grid is filled with 0 before seed_slope() puts
  // in the two slopes.
  slope_ndv = 0;
  for (int64_t k = 0; k <= max_index; ++k) slope_map[k] = 0;
  seed_flow({"3 3"});
  seed_slope({"4 4"});
  dp_index = static_cast<int32_t>(cell(1, 2));
  EXPECT_FALSE(grade(2));
  EXPECT_EQ(msg_text(), "Bad flow direction value");
  EXPECT_EQ(user_msg.id, 1);
}

// ---------------------------------------------------------------------------
// Differential tests: the fast stages against the literal procedures
// ---------------------------------------------------------------------------
struct Random {
  std::mt19937 engine;
  explicit Random(uint32_t seed) : engine(seed) {}
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine); }
  bool chance(double p) { return std::bernoulli_distribution(p)(engine); }
};

// Results, reports and, after a success, every grid (a failed step leaves
// grids the application discards, half-changed in an order of its own).
void expect_same(const orven_test::StateSnapshot &fast, const orven_test::StateSnapshot &literal,
                 const std::string &what) {
  EXPECT_EQ(fast.result, literal.result) << what << "\n" << literal.text << "\n" << fast.text;
  EXPECT_EQ(fast.text, literal.text) << what;
  EXPECT_EQ(fast.function, literal.function) << what;
  EXPECT_EQ(fast.step, literal.step) << what;
  EXPECT_EQ(fast.option, literal.option) << what;
  if (!fast.result || !literal.result) return;
  // Equality is exact, doubles included, so the fast stage has to add in an order that rounds like
  // the literal one.
  EXPECT_TRUE(fast.basin == literal.basin) << what;
  EXPECT_TRUE(fast.flow == literal.flow) << what;
  EXPECT_TRUE(fast.accum == literal.accum) << what;
  EXPECT_TRUE(fast.slope == literal.slope) << what;
}

// Runs `fast` and `literal` from the same seeded state and compares.
template <typename Fast, typename Literal>
void compare_stages(Fast fast, Literal literal, const std::string &what) {
  // Both stages work on the same globals, so the fast stage's outcome is copied out and the start
  // restored before the literal one runs. Without the restore the literal stage would be fed the
  // fast stage's output.
  orven_test::StateSnapshot start = orven_test::snapshot(true);
  const std::string tables = "basin\n" + basin_table() + "flow\n" + flow_table() + "slope\n" +
                             slope_table() + "outlet " + std::to_string(dp_index);
  SCOPED_TRACE(tables);
  Boolean a = quiet(fast);
  orven_test::StateSnapshot after_fast = orven_test::snapshot(a);
  orven_test::restore(start);
  Boolean b = quiet(literal);
  orven_test::StateSnapshot after_literal = orven_test::snapshot(b);
  expect_same(after_fast, after_literal, what);
}

// A random flow code: mostly directions, some plus ten, some without
// outflow, now and then a value that is no direction.
int16_t random_code(Random &r, bool odd_values) {
  int k = r.pick(0, 99);
  if (k < 70) return static_cast<int16_t>(r.pick(1, 8));
  if (k < 85) return static_cast<int16_t>(r.pick(11, 18));
  if (k < 92) return static_cast<int16_t>(r.chance(0.5) ? 0 : 10);
  if (!odd_values) return static_cast<int16_t>(r.pick(1, 8));
  const int16_t odd[] = {9, 19, -3, -105, 104, 150};
  return odd[r.pick(0, 5)];
}

// Flow toward a random outlet: every cell points at a neighbour nearer the
// outlet (so most cells drain), then some cells are disturbed.
void random_flow(Random &r, double disturb, bool odd_values) {
  // basin_map must be filled first, since cells outside the basin mostly stay without flow. The
  // outlet is drawn from the whole window, so it may fall outside the basin.
  int32_t orow = r.pick(1, map_rows), ocolumn = r.pick(1, map_columns);
  dp_index = static_cast<int32_t>(cell(orow, ocolumn));
  for (int32_t i = 1; i <= map_rows; ++i)
    for (int32_t j = 1; j <= map_columns; ++j) {
      int64_t index = cell(i, j);
      if (basin_map[index] == basin_ndv && r.chance(0.8)) continue;
      // Signs of the way to the outlet, +1 for south and east. Each step shortens the row or
      // column distance and lengthens neither, so undisturbed flow cannot form a cycle before it
      // reaches the outlet.
      int dr = (orow > i) - (orow < i), dc = (ocolumn > j) - (ocolumn < j);
      // Turns some diagonal steps straight by clearing one of the two signs. Both must be nonzero,
      // or the cell could be left without a direction.
      if (r.chance(0.3) && dr != 0 && dc != 0) (r.chance(0.5) ? dr : dc) = 0;
      // The table is indexed by dr + 1 and dc + 1: an outlet to the south-west gives dr = 1, dc =
      // -1 and codes[2][0] = 6.
      const int codes[3][3] = {{8, 1, 2}, {7, 0, 3}, {6, 5, 4}};
      int16_t code = static_cast<int16_t>(codes[dr + 1][dc + 1]);
      // Only the outlet has dr and dc both 0. Its random code may point back into the basin.
      if (index == dp_index) code = static_cast<int16_t>(r.pick(0, 8));
      if (r.chance(disturb)) code = random_code(r, odd_values);
      if (code >= 1 && code <= 8 && r.chance(0.1)) code = static_cast<int16_t>(code + 10);
      flow_map[index] = code;
    }
}

TEST_F(PreparationGrids, RoutingMatchesTheLiteralProcedure) {
  Random r(20261213);
  for (int round = 0; round < 3000; ++round) {
    seed_window(r.pick(1, 8), r.pick(1, 8), 1);
    const int32_t values[] = {7, 7, 7, -7, -7, 9, -9, 0, 5, basin_ndv};
    for (int32_t i = 1; i <= map_rows; ++i)
      for (int32_t j = 1; j <= map_columns; ++j) basin_map[cell(i, j)] = values[r.pick(0, 9)];
    random_flow(r, r.chance(0.5) ? 0.05 : 0.3, r.chance(0.3));
    if (r.chance(0.2)) basin_map[dp_index] = -7;
    const int32_t partner = r.chance(0.6) ? 7 : 9;
    // Flows are loaded only for the cells of the basin and its partner; the
    // no-data value is sometimes one the sweeps take as not yet routed.
    const int16_t no_data = r.chance(0.3) ? -128 : 255;
    // Cells with the old no-data value are rewritten along with those of other basins, so that the
    // grid agrees with flow_ndv as set after the loop.
    for (int64_t k = 0; k <= max_index; ++k)
      if (flow_map[k] == flow_ndv ||
          !(magnitude(basin_map[k]) == 7 || magnitude(basin_map[k]) == partner))
        flow_map[k] = no_data;
    flow_ndv = no_data;
    compare_stages([&] { return route_edited_cells(partner); },
                   [&] { return orven_test::literal_route_edited_cells(partner); },
                   "round " + std::to_string(round) + " partner " + std::to_string(partner));
    if (HasFailure()) break;
  }
}

TEST_F(PreparationGrids, AccumulationMatchesTheLiteralProcedure) {
  Random r(7);
  for (int round = 0; round < 3000; ++round) {
    seed_window(r.pick(1, 9), r.pick(1, 9), 2);
    for (int32_t i = 1; i <= map_rows; ++i)
      for (int32_t j = 1; j <= map_columns; ++j)
        basin_map[cell(i, j)] = r.chance(0.85) ? 7 : basin_ndv;
    random_flow(r, r.chance(0.7) ? 0.0 : 0.2, true);
    // In half of the rounds flow is confined to the basin; in the others blank_basin() also marks
    // outside cells with a flow code as cells to compute.
    if (r.chance(0.5))
      for (int64_t k = 0; k <= max_index; ++k)
        if (basin_map[k] == basin_ndv) flow_map[k] = flow_ndv;
    blank_basin();
    std::vector<double> upstream;
    std::vector<int32_t> entries;
    for (int u = r.pick(0, 3); u > 0; --u) {
      int32_t entry = static_cast<int32_t>(cell(r.pick(1, map_rows), r.pick(1, map_columns)));
      // A cell already drawn is skipped, so no cell is an entry twice and a round can end up with
      // fewer entries than were drawn.
      if (std::find(entries.begin(), entries.end(), entry) != entries.end()) continue;
      entries.push_back(entry);
      // Sevenths mostly have no exact binary value, so a different order of adding can show in the
      // exact comparison.
      upstream.push_back(r.pick(1, 5000) / 7.0);
    }
    std::vector<double> areas = orven_test::seeded_row_areas();
    int32_t n = static_cast<int32_t>(upstream.size());
    compare_stages(
        [&] { return accumulate_cells(areas.data(), n, upstream.data(), entries.data(), -1.0); },
        [&] {
          return orven_test::literal_accumulate_cells(areas.data(), n, upstream.data(),
                                                      entries.data(), -1.0);
        },
        "round " + std::to_string(round));
    if (HasFailure()) break;
  }
}

TEST_F(PreparationGrids, GradingMatchesTheLiteralProcedure) {
  Random r(4242);
  for (int round = 0; round < 3000; ++round) {
    seed_window(r.pick(1, 9), r.pick(1, 9), 3);
    for (int32_t i = 1; i <= map_rows; ++i)
      for (int32_t j = 1; j <= map_columns; ++j)
        basin_map[cell(i, j)] = r.chance(0.9) ? 7 : basin_ndv;
    random_flow(r, r.chance(0.6) ? 0.0 : 0.1, r.chance(0.2));
    double flat = r.chance(0.3) ? 0.9 : 0.4;
    for (int64_t k = 0; k <= max_index; ++k) {
      if (flow_map[k] == flow_ndv) continue;
      slope_map[k] = r.chance(flat) ? 0 : static_cast<int16_t>(r.pick(-2, 30));
      // Drawn without regard to the flow, so these are not real accumulations; it is enough that
      // both stages see the same weights.
      accum_map[k] = r.pick(0, 400) / 3.0;
    }
    // Now and then the no-data value is one that the slopes, drawn from -2 to 30, can take
    // themselves.
    if (r.chance(0.05)) slope_ndv = -1;
    int16_t default_slope = static_cast<int16_t>(r.pick(1, 10));
    std::vector<double> areas = orven_test::seeded_row_areas();
    compare_stages(
        [&] { return grade_flat_cells(default_slope, areas.data()); },
        [&] { return orven_test::literal_grade_flat_cells(default_slope, areas.data()); },
        "round " + std::to_string(round));
    if (HasFailure()) break;
  }
}

}  // namespace
