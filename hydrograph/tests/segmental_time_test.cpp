// Segmental time maps on seeded prepared basins: worked by hand (a divide
// inside a segment), the cache, the failures, the crossing times, and the
// fast map against the per-cell walks on random basins.
#include "channel_time_walks.h"

#include <cmath>
#include <random>

namespace {

using orven_test::cell;
using orven_test::seed_flow;
using orven_test::seed_window;
using orven_test::StdoutCapture;

const double kMostNegative = -1.7976931348623157e308;
const double kFeet = 3.2808398950131235;
// Half a cell east-west on the equator, in metres.
const double kHalfWidth = 6378137.0 * orven_test::kSeedResolution * GDC_DEG_TO_RAD / 2;

std::string msg_text() {
  return user_msg.text ? user_msg.text : "";
}

template <typename Call>
Boolean quiet(Call call, std::string *output = nullptr) {
  StdoutCapture capture;
  Boolean result = call();
  std::string text = capture.stop();
  if (output) *output = text;
  return result;
}

class SegmentalTime : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  void TearDown() override { init_hydrograph_externals(GO_TERMINATE); }
  // Four cells east into the outlet, which leaves east; slopes 4; the
  // outlet drains most, so only it is a channel cell at 100 percent.
  void prepare_row() {
    seed_window(1, 4, 4);
    seed_flow({"3 3 3 3"});
    dp_index = static_cast<int32_t>(cell(1, 4));
    for (int32_t j = 1; j <= 4; ++j) {
      basin_map[cell(1, j)] = basin_id;
      slope_map[cell(1, j)] = 4;
      accum_map[cell(1, j)] = j;
    }
  }
  Boolean build(int8_t slot, double divide, double ol, double sw, double ch, double *longest,
                std::string *output = nullptr) {
    return quiet([&] { return segmental_time(slot, 100, divide, ol, sw, ch, longest, nullptr); },
                 output);
  }
  Boolean channels(int8_t slot, int8_t percent) {
    return quiet([&] { return map_channel(slot, nullptr, percent, nullptr); });
  }
};

// Overland K 1, swale K 4, channel K 10 at root 2: half a cell takes
// u / (2 K) with u the time of half a cell at one foot per second.  The
// divide is measured from each cell's centre for the map and from the
// upstream edge for the longest time; where it falls inside a half cell,
// that half is split between overland and swale.
TEST_F(SegmentalTime, WorkedRowWithTheDivideInsideASegment) {
  const double u = kHalfWidth * kFeet / 3600 / 2;
  struct Case {
    double divide;     // in half cells
    double centre[4];  // sum of half cells / K, per cell
    double longest;
  } cases[] = {
      {0.5,
       {0.5 + 4.5 / 4 + 0.2, 0.5 + 2.5 / 4 + 0.2, 0.5 + 0.5 / 4 + 0.2, 0.1},
       0.5 + 5.5 / 4 + 0.2},
      {1.3, {1.3 + 3.7 / 4 + 0.2, 1.3 + 1.7 / 4 + 0.2, 1 + 0.2, 0.1}, 1.3 + 4.7 / 4 + 0.2},
      {3.5, {3.5 + 1.5 / 4 + 0.2, 3 + 0.2, 1 + 0.2, 0.1}, 3.5 + 2.5 / 4 + 0.2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.divide);
    for (int8_t slot : {VOG_SCS, VOG_TA, VOG_DTA}) {
      prepare_row();
      ASSERT_TRUE(channels(slot, 100));
      double longest = 0;
      ASSERT_TRUE(build(slot, c.divide * kHalfWidth, 1, 4, 10, &longest)) << msg_text();
      const segmental_data *cache = slot == 0 ? seg_scs : slot == 1 ? seg_ta : seg_dta;
      for (int32_t j = 1; j <= 4; ++j)
        EXPECT_NEAR(cache->time_map[cell(1, j)], c.centre[j - 1] * u, 1e-9 * c.centre[j - 1] * u)
            << j;
      EXPECT_NEAR(longest, c.longest * u, 1e-9 * c.longest * u);
      EXPECT_EQ(cache->longest_time, longest);
      EXPECT_EQ(cache->time_map[0], time_ndv);
    }
  }
}

// The longest path, from (1, 1)'s upstream edge, is 8 half cells.
TEST_F(SegmentalTime, DivideBeyondTheLongestPath) {
  for (int8_t slot : {VOG_SCS, VOG_TA, VOG_DTA}) {
    SCOPED_TRACE(int(slot));
    prepare_row();
    ASSERT_TRUE(channels(slot, 100));
    double longest = 0;
    Boolean ok = build(slot, 8.5 * kHalfWidth, 1, 4, 10, &longest);
    const segmental_data *cache = slot == 0 ? seg_scs : slot == 1 ? seg_ta : seg_dta;
    if (slot == VOG_DTA) {
      EXPECT_TRUE(ok) << msg_text();
      EXPECT_NE(cache->time_map, nullptr);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg_text(), "Longest path shorter than overland flow");
    EXPECT_EQ(user_msg.id, 0);
    EXPECT_EQ(longest, kMostNegative);
    EXPECT_EQ(cache->time_map, nullptr);
    // Just short of it: built.
    EXPECT_TRUE(build(slot, 7.9 * kHalfWidth, 1, 4, 10, &longest)) << msg_text();
  }
}

TEST_F(SegmentalTime, CacheAndProgress) {
  prepare_row();
  ASSERT_TRUE(channels(VOG_TA, 100));
  std::string first, second;
  double a = 0, b = 0;
  ASSERT_TRUE(build(VOG_TA, 100, 1, 4, 10, &a, &first)) << msg_text();
  EXPECT_NE(first.find("Generating unit hydrograph...  Computing time map 0 percent complete"),
            std::string::npos)
      << first;
  const double *map = seg_ta->time_map;
  ASSERT_TRUE(build(VOG_TA, 100, 1, 4, 10, &b, &second));
  EXPECT_EQ(b, a);
  EXPECT_EQ(second, "");  // no hints from the cache
  EXPECT_EQ(seg_ta->time_map, map);
  EXPECT_EQ(seg_ta->divide_dist, 100);
  EXPECT_EQ(seg_ta->vel_factor_ol, 1);
  EXPECT_EQ(seg_ta->vel_factor_sw, 4);
  EXPECT_EQ(seg_ta->vel_factor_ch, 10);
  // Doubling every factor halves every time.
  std::vector<double> slow(map, map + max_index + 1);
  ASSERT_TRUE(build(VOG_TA, 100, 2, 8, 20, &b));
  EXPECT_EQ(b, a / 2);
  for (int64_t k = 0; k <= max_index; ++k)
    if (slow[k] != time_ndv) {
      EXPECT_EQ(seg_ta->time_map[k], slow[k] / 2) << k;
    }

  // Slot 3: the overland factor and the divide are in the key, so a change
  // rebuilds (with hints), but the map is the same.
  ASSERT_TRUE(channels(VOG_DIST, 100));
  ASSERT_TRUE(build(VOG_DIST, 100, 1, 4, 10, &a, &first));
  std::vector<double> crossing(seg_dist->time_map, seg_dist->time_map + max_index + 1);
  ASSERT_TRUE(build(VOG_DIST, 200, 3, 4, 10, &b, &second));
  EXPECT_NE(second, "");
  EXPECT_EQ(b, a);
  EXPECT_EQ(std::vector<double>(seg_dist->time_map, seg_dist->time_map + max_index + 1), crossing);
}

TEST_F(SegmentalTime, Refusals) {
  struct Case {
    int8_t slot, percent, sentinel;
    double divide, ol, sw, ch;
    bool channels;
    const char *text;
    int32_t step;
  } cases[] = {
      {VOG_TA, 0, 3, 10, 1, 1, 1, true, "Function called out of sequence", 0},
      {5, 0, 4, 10, 1, 1, 1, true, "Unknown method 5 encountered\n", 0},
      {VOG_TA, 0, 4, 10, 1, 1, 1, false, "Programmer error", 0},
      {VOG_TA, 0, 4, 0, 1, 1, 1, true, "Dividing distance must be > 0", 0},
      {VOG_TA, 0, 4, -1, 1, 1, 1, true, "Dividing distance must be > 0", 0},
      {VOG_TA, -2, 4, 10, 1, 1, 1, true, "Bad discharge point percentage", 0},
      {VOG_TA, 101, 4, 10, 1, 1, 1, true, "Bad discharge point percentage", 0},
      {VOG_TA, 0, 4, 10, 1, 1, 0, true, "Velocity factor out of range", 1},
      {VOG_TA, 0, 4, 10, 100.5, 1, 1, true, "Velocity factor out of range", 2},
      {VOG_TA, 0, 4, 10, 1, -1, 1, true, "Velocity factor out of range", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    prepare_row();
    if (c.channels) {
      ASSERT_TRUE(channels(VOG_TA, 0));
    }
    sentinel = c.sentinel;
    double longest = 0;
    EXPECT_FALSE(quiet([&] {
      return segmental_time(c.slot, c.percent, c.divide, c.ol, c.sw, c.ch, &longest, nullptr);
    }));
    EXPECT_EQ(msg_text(), c.text);
    EXPECT_STREQ(user_msg.function, "segmental_time");
    EXPECT_EQ(user_msg.id, c.step);
    EXPECT_EQ(longest, kMostNegative);
    EXPECT_EQ(seg_ta->time_map, nullptr);
  }
}

TEST_F(SegmentalTime, PathFailures) {
  struct Case {
    int8_t slot;
    int slope;  // of (1, 2)
    const char *text;
    int32_t step;
  } cases[] = {
      // The outlet is no channel cell: every path ends overland.
      {VOG_SCS, 4, "Last segment not channel", 1},
      {VOG_DIST, 4, "Last segment not channel", 3},
      {VOG_SCS, -2, "Negative slope -2 in basin (near coordinates 10.025000x ", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    prepare_row();
    slope_map[cell(1, 2)] = static_cast<int16_t>(c.slope);
    ASSERT_TRUE(channels(c.slot, 100));
    int8_t *grid = c.slot == VOG_SCS ? channel_map_scs : channel_map_dist;
    if (c.slope > 0) grid[dp_index] = 0;
    double longest = 0;
    EXPECT_FALSE(build(c.slot, 10, 1, 4, 10, &longest));
    EXPECT_EQ(msg_text().rfind(c.text, 0), 0u) << msg_text();
    EXPECT_EQ(user_msg.id, c.step);
    EXPECT_EQ(longest, kMostNegative);
  }
}

TEST_F(SegmentalTime, CrossingTimes) {
  prepare_row();
  ASSERT_TRUE(channels(VOG_DIST, 100));
  double longest = 0;
  ASSERT_TRUE(build(VOG_DIST, 10, 1, 4, 10, &longest)) << msg_text();
  const double *map = seg_dist->time_map;
  // (1, 1): nothing drains in, its north-south extent at the swale factor.
  double ns = distance(GC_DISTANCE_ELLIPSOIDAL, 10.015, 0.005, 10.015, -0.005);
  EXPECT_NEAR(map[cell(1, 1)], ns * kFeet / (4 * 2) / 3600, 1e-9 * map[cell(1, 1)]);
  // (1, 2): one cell width at the swale factor; the outlet at the channel's.
  EXPECT_NEAR(map[cell(1, 2)], 2 * kHalfWidth * kFeet / (4 * 2) / 3600, 1e-9 * map[cell(1, 2)]);
  EXPECT_NEAR(map[cell(1, 4)], 2 * kHalfWidth * kFeet / (10 * 2) / 3600, 1e-9 * map[cell(1, 4)]);
  EXPECT_EQ(longest, *std::max_element(map, map + max_index + 1));
}

TEST_F(SegmentalTime, MatchesTheWalksOnRandomBasins) {
  std::mt19937 engine(1789);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine);
  };
  int built = 0, short_paths = 0;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    orven_test::random_basin(engine, pick(0, 3) == 0);
    const int8_t slot = static_cast<int8_t>(pick(0, 2));
    const bool threshold = pick(0, 1) == 0;
    const int8_t percent = static_cast<int8_t>(pick(0, 4) == 0 ? 0 : pick(1, 100));
    ASSERT_TRUE(channels(slot, threshold ? percent : 0)) << msg_text();
    int8_t *channel = slot == 0 ? channel_map_scs : slot == 1 ? channel_map_ta : channel_map_dta;
    if (!threshold)
      for (int64_t k = 0; k <= max_index; ++k)
        if (channel[k] != channel_ndv) channel[k] = static_cast<int8_t>(pick(0, 2) == 0);
    // Divides from a fraction of a cell to beyond most basins.
    const double divide = pick(1, 200) * 50.0;
    const double ol = pick(1, 500) / 10.0, sw = pick(1, 500) / 10.0, ch = pick(1, 500) / 10.0;

    std::vector<double> literal;
    double literal_longest = 0;
    Boolean a = quiet([&] {
      return orven_test::literal_segmental_walk_map(slot, divide, ol, sw, ch, channel, &literal,
                                                    &literal_longest);
    });
    std::string literal_text = msg_text();
    int32_t literal_step = user_msg.id;
    double longest = 0;
    Boolean b =
        quiet([&] { return segmental_time(slot, percent, divide, ol, sw, ch, &longest, nullptr); });
    ASSERT_EQ(a, b) << literal_text << " / " << msg_text();
    segmental_data *cache = slot == 0 ? seg_scs : slot == 1 ? seg_ta : seg_dta;
    if (!a) {
      EXPECT_EQ(msg_text(), literal_text);
      EXPECT_EQ(user_msg.id, literal_step);
      EXPECT_EQ(cache->time_map, nullptr);
      if (literal_text == "Longest path shorter than overland flow") ++short_paths;
      init_hydrograph_externals(GO_INITIALIZE);
      continue;
    }
    ++built;
    const double *map = cache->time_map;
    for (int64_t k = 0; k <= max_index; ++k) {
      if (literal[k] == time_ndv) {
        EXPECT_EQ(map[k], time_ndv) << k;
        continue;
      }
      EXPECT_NEAR(map[k], literal[k], 1e-9 * std::max(literal[k], 1e-300)) << k;
    }
    EXPECT_NEAR(longest, literal_longest, 1e-9 * std::fabs(literal_longest));
    // Every factor doubled: every time halved.
    std::vector<double> slow(map, map + max_index + 1);
    double fast = 0;
    ASSERT_TRUE(quiet([&] {
      return segmental_time(slot, percent, divide, 2 * ol, 2 * sw, 2 * ch, &fast, nullptr);
    }));
    EXPECT_NEAR(fast, longest / 2, 1e-12 * longest);
    for (int64_t k = 0; k <= max_index; ++k)
      if (slow[k] != time_ndv) {
        EXPECT_NEAR(cache->time_map[k], slow[k] / 2, 1e-12 * slow[k]) << k;
      }
    init_hydrograph_externals(GO_INITIALIZE);
    if (HasFailure()) break;
  }
  // The rounds reach both outcomes, and the longest-path test.
  EXPECT_GT(built, 100);
  EXPECT_GT(short_paths, 10);
}

}  // namespace
