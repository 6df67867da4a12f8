// Travel-time maps on seeded prepared basins: worked by hand, the cache,
// invariants, and the fast maps against the walker's own per-cell walks.
#include "hydrograph_fixtures.h"

#include <cmath>
#include <random>

namespace {

using orven_test::cell;
using orven_test::seed_flow;
using orven_test::seed_window;
using orven_test::StdoutCapture;

// The lowest finite double. The tests expect exactly this in the longest time after a refused or
// failed call, so they first set it to 0 to see the call overwrite it.
const double kMostNegative = -1.7976931348623157e308;
// One cell width east-west on the equator, in metres.
const double kCellWidth = 6378137.0 * orven_test::kSeedResolution * GDC_DEG_TO_RAD;

// A std::string must not be built from a null pointer, so a message without text reads as empty.
std::string msg_text() {
  return user_msg.text ? user_msg.text : "";
}

// Runs the call with standard output captured, so that progress hints stay out of the test log.
// The captured text replaces what `output` held and is dropped when no string is given.
template <typename Call>
Boolean quiet(Call call, std::string *output = nullptr) {
  StdoutCapture capture;
  Boolean result = call();
  std::string text = capture.stop();
  if (output) *output = text;
  return result;
}

class TimeMaps : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  void TearDown() override { init_hydrograph_externals(GO_TERMINATE); }
  // A prepared basin: flow as given, accumulations of 0, slopes of 1.
  void prepare(const std::vector<std::string> &flow, int32_t dp_row, int32_t dp_column) {
    // Columns are counted from the spaces of the first row: "3 3 5" has two, hence three columns.
    // Rows therefore need single spaces between codes, none at the ends, and equal widths.
    seed_window(static_cast<int32_t>(flow.size()),
                static_cast<int32_t>(std::count(flow[0].begin(), flow[0].end(), ' ') + 1), 4);
    seed_flow(flow);
    dp_index = static_cast<int32_t>(cell(dp_row, dp_column));
    for (int64_t k = 0; k <= max_index; ++k)
      if (flow_map[k] != flow_ndv) {
        accum_map[k] = 0;
        slope_map[k] = 1;
      }
  }
  double build(int8_t slot, double velocity, std::string *output = nullptr) {
    double longest = 0;
    // A failed build is recorded but does not stop the test, so callers that read the slot's map
    // afterwards depend on this expectation having held.
    EXPECT_TRUE(quiet([&] { return constant_time(slot, velocity, &longest, nullptr); }, output))
        << msg_text();
    return longest;
  }
};

TEST_F(TimeMaps, ConstantVelocityAlongARow) {
  // Three cells east into the discharge point, which leaves east.
  prepare({"3 3 3"}, 1, 3);
  // Metres per second; the division by 3600 below turns seconds into hours. For column 1 the path
  // is 3 - 1 + 0.5 = 2.5 cell widths.
  const double v = 2.0;
  double longest = build(VOG_TA, v);
  const double *map = const_ta->time_map;
  ASSERT_NE(map, nullptr);
  // From each centre to the outlet's eastern edge.
  for (int32_t j = 1; j <= 3; ++j)
    EXPECT_NEAR(map[cell(1, j)], (3 - j + 0.5) * kCellWidth / v / 3600, 1e-9 * map[cell(1, j)])
        << j;
  // Here the longest time is exactly the largest map value, measured from the start cell's centre.
  // The slope and accumulation maps differ: their longest time exceeds every map value.
  EXPECT_EQ(longest, map[cell(1, 1)]);
  EXPECT_EQ(const_ta->longest_time, longest);
  EXPECT_EQ(const_ta->velocity, v);
  EXPECT_EQ(map[0], time_ndv);
  EXPECT_EQ(const_scs->time_map, nullptr);  // slots are independent
}

TEST_F(TimeMaps, CacheByVelocity) {
  // The path turns a corner: east along the top row, then south through (1, 3) into the outlet at
  // (2, 3).
  prepare({"3 3 5", ". . 5"}, 2, 3);
  std::string first, second;
  double a = build(VOG_TA, 1.0, &first);
  EXPECT_NE(first.find("Computing time map 0 percent complete"), std::string::npos);
  EXPECT_EQ(first.find("100 percent"), std::string::npos);
  const double *map = const_ta->time_map;
  double again = build(VOG_TA, 1.0, &second);
  EXPECT_EQ(again, a);
  EXPECT_EQ(second, "");  // no hints from the cache
  EXPECT_EQ(const_ta->time_map, map);
  // Copied because the build at the other velocity refills the slot, after which `map` can no
  // longer be relied on for the old times.
  std::vector<double> slow(map, map + max_index + 1);
  double b = build(VOG_TA, 2.0);
  EXPECT_NEAR(b, a / 2, 1e-15);
  for (int64_t k = 0; k <= max_index; ++k) {
    // Cells outside the basin hold the no-data mark, which does not scale with velocity.
    if (slow[k] == time_ndv) continue;
    EXPECT_NEAR(const_ta->time_map[k], slow[k] / 2, 1e-15) << k;
  }
}

// The VOG_DIST slot holds the time to cross each single cell, not the travel time down to the
// outlet.
TEST_F(TimeMaps, CrossingTimes) {
  // (1, 1) nothing drains into it: its north-south extent.  (1, 2): (1, 1)
  // drains in from the west: its exit half east plus the entry half west.
  prepare({"3 3"}, 1, 2);
  // Neither expected time below contains this accumulation: with constant velocity only the
  // crossing length counts.
  accum_map[cell(1, 1)] = 5.0;
  build(VOG_DIST, 1.0);
  const double *map = const_dist->time_map;
  double lon = orven_test::kSeedWest + 0.015, lat = 0.0;
  // The points lie half a cell, 0.005 degrees, north and south of the centre, so the distance is
  // the cell's whole north-south extent.
  double ns = distance(GC_DISTANCE_ELLIPSOIDAL, lon, lat + 0.005, lon, lat - 0.005);
  EXPECT_NEAR(map[cell(1, 1)], ns / 3600, 1e-12);
  EXPECT_NEAR(map[cell(1, 2)], kCellWidth / 3600, 1e-9 * map[cell(1, 2)]);

  // Codes without a direction fail.
  for (const char *code : {"9", "10"}) {
    // Directions are 1 to 8, or the same plus 10, which leaves 9 and 10 in the gap. The bad code
    // sits in (1, 2), beside the outlet, so a basin cell that is not the discharge point is enough
    // to fail the map.
    prepare({std::string("3 ") + code}, 1, 1);
    double longest = 0;
    EXPECT_FALSE(quiet([&] { return constant_time(VOG_DIST, 1.0, &longest, nullptr); }));
    EXPECT_EQ(msg_text(), "Bad flow direction value in basin");
    EXPECT_EQ(user_msg.id, 2);
    EXPECT_EQ(longest, kMostNegative);
    // A failed build leaves no partly filled map in the slot.
    EXPECT_EQ(const_dist->time_map, nullptr);
  }
}

TEST_F(TimeMaps, Refusals) {
  prepare({"3 3"}, 1, 2);
  double longest = 0;
  EXPECT_FALSE(quiet([&] { return constant_time(4, 1.0, &longest, nullptr); }));
  EXPECT_EQ(msg_text(), "Bad VOG method");
  EXPECT_EQ(longest, kMostNegative);
  // The preparation steps bring sentinel to 4; at 3 the basin counts as not fully prepared, and
  // the call is refused even with a good slot and velocity.
  sentinel = 3;
  // Reset so that the value left by the first refusal cannot satisfy the check after the second.
  longest = 0;
  EXPECT_FALSE(quiet([&] { return constant_time(VOG_SCS, 1.0, &longest, nullptr); }));
  EXPECT_EQ(msg_text(), "Function called out of sequence");
  EXPECT_STREQ(user_msg.function, "constant_time");
  EXPECT_EQ(longest, kMostNegative);
}

// Random prepared basins: the fast maps against the per-cell walks (within
// 1e-9 relative), and times falling strictly along every flow path.
TEST_F(TimeMaps, WalksMatchTheWalkerAndFallDownstream) {
  // The fixed seed repeats the same basins on each run with a given standard library; the
  // distribution's algorithm may differ between libraries.
  std::mt19937 engine(99);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine);
  };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    int32_t rows = pick(1, 9), columns = pick(1, 9);
    seed_window(rows, columns, 4);
    int32_t orow = pick(1, rows), ocolumn = pick(1, columns);
    dp_index = static_cast<int32_t>(cell(orow, ocolumn));
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= columns; ++j) {
        // About one cell in ten stays outside the basin, and the outlet itself can be among them.
        if (pick(0, 9) == 0) continue;
        int dr = (orow > i) - (orow < i), dc = (ocolumn > j) - (ocolumn < j);
        // Indexed by the signs of the row and column steps towards the outlet, each shifted by 1.
        // An outlet below and to the right gives dr = 1 and dc = 1, so codes[2][2] = 4,
        // south-east; straight above gives codes[0][1] = 1, north.
        const int codes[3][3] = {{8, 1, 2}, {7, 0, 3}, {6, 5, 4}};
        int code = codes[dr + 1][dc + 1];
        if (cell(i, j) == dp_index) code = pick(0, 8);
        // One cell in twenty gets an arbitrary code, which brings in paths that leave the basin,
        // cells that point at each other, and the failing codes 9 and 10.
        if (pick(0, 19) == 0) code = pick(0, 18);
        // Codes 11 to 18 carry the same directions as 1 to 8; reduced_code takes them back before
        // the neighbour is looked up.
        if (code >= 1 && code <= 8 && pick(0, 9) == 0) code += 10;
        flow_map[cell(i, j)] = static_cast<int16_t>(code);
        accum_map[cell(i, j)] = 0;
      }
    double velocity = pick(1, 40) / 10.0;
    std::vector<double> literal;
    double literal_longest = 0;
    Boolean a = quiet(
        [&] { return orven_test::literal_walk_time_map(velocity, &literal, &literal_longest); });
    // Saved now because the fast map's call can replace the global message.
    std::string literal_text = msg_text();
    double longest = 0;
    Boolean b = quiet([&] { return constant_time(VOG_SCS, velocity, &longest, nullptr); });
    ASSERT_EQ(a, b) << literal_text << " / " << msg_text();
    if (!a) {
      EXPECT_EQ(msg_text(), literal_text);
      continue;
    }
    const double *map = const_scs->time_map;
    for (int64_t k = 0; k <= max_index; ++k) {
      if (literal[k] == time_ndv) {
        EXPECT_EQ(map[k], time_ndv) << k;
        continue;
      }
      // The floor keeps the tolerance above zero where the literal time is 0.
      EXPECT_NEAR(map[k], literal[k], 1e-9 * std::max(literal[k], 1e-300)) << k;
    }
    EXPECT_NEAR(longest, literal_longest, 1e-9 * std::fabs(literal_longest));
    // Along every path that goes on, the time falls.
    for (int64_t k = 0; k <= max_index; ++k) {
      if (map[k] == time_ndv || k == dp_index || !is_direction(flow_map[k])) continue;
      int64_t next = k + neighbour_offset(reduced_code(flow_map[k]), number_of_columns);
      if (flow_map[next] == flow_ndv) continue;
      // Two cells pointing at each other have no downstream order. The outlet is exempt, since the
      // path ends there whatever its own code says.
      if (next != dp_index && codes_opposed(flow_map[k], flow_map[next])) continue;
      EXPECT_GT(map[k], map[next]) << k;
    }
    // The cache goes by velocity, and with only 40 possible velocities a later basin will probably
    // draw the same one; clearing the state keeps it from being answered with this basin's map.
    init_hydrograph_externals(GO_INITIALIZE);
    if (HasFailure()) break;
  }
}

// ---------------------------------------------------------------------------
// Slope and accumulation time map
// ---------------------------------------------------------------------------
double maidment(int8_t slot, double velocity, Boolean *ok = nullptr) {
  double longest = 0;
  Boolean result = quiet([&] { return maidment_time(slot, velocity, &longest, nullptr); });
  // A caller that passes `ok` judges the result itself, as the tests of failing basins do;
  // otherwise a failure is reported here.
  if (ok)
    *ok = result;
  else
    EXPECT_TRUE(result) << msg_text();
  return longest;
}

TEST_F(TimeMaps, SlopeAndAccumulationCrossings) {
  // Equal slopes, one cell draining four times the other's area (half-cell
  // terms aside): crossed at twice the velocity.
  prepare({"3 3"}, 1, 2);
  const double big = 1e6;
  accum_map[cell(1, 1)] = big;
  accum_map[cell(1, 2)] = 4 * big;
  maidment(VOG_DIST, 1.0);
  const double *map = maid_dist->time_map;
  // (1, 1): its north-south extent; (1, 2): one cell width.
  double ns = distance(GC_DISTANCE_ELLIPSOIDAL, 10.015, 0.005, 10.015, -0.005);
  // Time over length is the inverse of velocity, so twice the velocity in (1, 2) makes its
  // quotient half that of (1, 1). Large accumulations keep the half-cell terms within the 1e-6
  // tolerance.
  EXPECT_NEAR(map[cell(1, 1)] / ns, 2 * map[cell(1, 2)] / kCellWidth,
              1e-6 * map[cell(1, 2)] / kCellWidth);
}

TEST_F(TimeMaps, SlopeAndAccumulationCacheAndScale) {
  prepare({"3 3 5", "5 . 5", "3 3 5"}, 3, 3);
  // Accumulations run from 0 to 4, so cells that nothing drains into are covered as well.
  for (int64_t k = 0; k <= max_index; ++k)
    if (flow_map[k] != flow_ndv) accum_map[k] = static_cast<double>(k % 5);
  double a = maidment(VOG_DTA, 1.0);
  const double *map = maid_dta->time_map;
  EXPECT_EQ(maidment(VOG_DTA, 1.0), a);
  EXPECT_EQ(maid_dta->time_map, map);
  std::vector<double> slow(map, map + max_index + 1);
  double b = maidment(VOG_DTA, 2.0);
  EXPECT_NEAR(b, a / 2, 1e-15);
  for (int64_t k = 0; k <= max_index; ++k) {
    if (slow[k] == time_ndv) continue;
    EXPECT_NEAR(maid_dta->time_map[k], slow[k] / 2, 1e-15) << k;
  }
  // The longest time runs from a start cell's upstream edge: more than
  // any map value.
  double top = 0;
  for (double v : slow) top = std::max(top, v);
  EXPECT_GT(a, top);
}

TEST_F(TimeMaps, NegativeSlopeUnderARootFails) {
  prepare({"3 3"}, 1, 2);
  // The velocity takes a root of the slope, which has no real value for -3.
  slope_map[cell(1, 1)] = -3;
  Boolean ok = True;
  double longest = maidment(VOG_SCS, 1.0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(longest, kMostNegative);
  // rfind from position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the coordinates open.
  EXPECT_EQ(msg_text().rfind("Negative slope -3 in basin (near coordinates 10.015000x", 0), 0u);
  EXPECT_EQ(maid_scs->time_map, nullptr);
}

TEST_F(TimeMaps, SlopeAndAccumulationMatchesTheWalks) {
  std::mt19937 engine(5);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine);
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    int32_t rows = pick(1, 9), columns = pick(1, 9);
    seed_window(rows, columns, 4);
    int32_t orow = pick(1, rows), ocolumn = pick(1, columns);
    dp_index = static_cast<int32_t>(cell(orow, ocolumn));
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= columns; ++j) {
        if (pick(0, 9) == 0) continue;
        int dr = (orow > i) - (orow < i), dc = (ocolumn > j) - (ocolumn < j);
        const int codes[3][3] = {{8, 1, 2}, {7, 0, 3}, {6, 5, 4}};
        int code = codes[dr + 1][dc + 1];
        if (cell(i, j) == dp_index) code = pick(0, 8);
        if (pick(0, 19) == 0) code = pick(0, 18);
        if (code >= 1 && code <= 8 && pick(0, 9) == 0) code += 10;
        flow_map[cell(i, j)] = static_cast<int16_t>(code);
        accum_map[cell(i, j)] = pick(0, 300) / 7.0;
        // Slopes stay above 0, so a round here cannot fail for a negative slope, only for its flow
        // codes.
        slope_map[cell(i, j)] = static_cast<int16_t>(pick(1, 40));
      }
    double velocity = pick(1, 40) / 10.0;
    std::vector<double> literal;
    double literal_longest = 0;
    Boolean a = quiet([&] {
      return orven_test::literal_maidment_walk_map(velocity, &literal, &literal_longest);
    });
    std::string literal_text = msg_text();
    Boolean b = True;
    double longest = maidment(VOG_TA, velocity, &b);
    ASSERT_EQ(a, b) << literal_text << " / " << msg_text();
    if (!a) {
      EXPECT_EQ(msg_text(), literal_text);
      continue;
    }
    const double *map = maid_ta->time_map;
    for (int64_t k = 0; k <= max_index; ++k) {
      if (literal[k] == time_ndv) {
        EXPECT_EQ(map[k], time_ndv) << k;
        continue;
      }
      EXPECT_NEAR(map[k], literal[k], 1e-9 * std::max(literal[k], 1e-300)) << k;
    }
    EXPECT_NEAR(longest, literal_longest, 1e-9 * std::fabs(literal_longest));
    // As in the constant-velocity rounds, a repeated velocity must not find the previous basin's
    // map.
    init_hydrograph_externals(GO_INITIALIZE);
    if (HasFailure()) break;
  }
}

}  // namespace
