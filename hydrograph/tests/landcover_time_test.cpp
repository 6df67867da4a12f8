// Land-cover time maps on seeded prepared basins: worked by hand, the
// cache and its key, the failures, the land-use grid loaded from a raster,
// invariants, and the fast map against the per-cell walks.
#include "channel_time_walks.h"

#include <unistd.h>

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

// Strictly falling times along every path that goes on, down to the
// outlet's half cell.
void expect_falling(const double *map) {
  for (int64_t k = 0; k <= max_index; ++k) {
    if (map[k] == time_ndv || k == dp_index || !is_direction(flow_map[k])) continue;
    int64_t next = k + neighbour_offset(reduced_code(flow_map[k]), number_of_columns);
    if (flow_map[next] == flow_ndv) continue;
    if (next != dp_index && codes_opposed(flow_map[k], flow_map[next])) continue;
    EXPECT_GT(map[k], map[next]) << k;
  }
  if (map[dp_index] != time_ndv && is_direction(flow_map[dp_index])) {
    EXPECT_GT(map[dp_index], 0);
  }
}

class LandcoverTime : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  void TearDown() override {
    close_raster_file(&cover_);
    free_raster_header(&cover_);
    init_hydrograph_externals(GO_TERMINATE);
  }
  // A prepared basin of the flow table with the given slopes, land uses and
  // accumulations (one value per cell in table order).
  void prepare(const std::vector<std::string> &flow, int32_t dp_row, int32_t dp_column,
               const std::vector<int> &slopes, const std::vector<int> &uses,
               const std::vector<double> &accum) {
    const int32_t rows = static_cast<int32_t>(flow.size());
    const int32_t columns =
        static_cast<int32_t>(std::count(flow[0].begin(), flow[0].end(), ' ') + 1);
    seed_window(rows, columns, 4);
    seed_flow(flow);
    dp_index = static_cast<int32_t>(cell(dp_row, dp_column));
    cover_map = static_cast<int32_t *>(malloc(sizeof(int32_t) * (max_index + 1)));
    for (int64_t k = 0; k <= max_index; ++k) cover_map[k] = -2147483647;
    size_t n = 0;
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= columns; ++j, ++n) {
        const int64_t k = cell(i, j);
        if (flow_map[k] == flow_ndv) continue;
        basin_map[k] = basin_id;
        slope_map[k] = static_cast<int16_t>(slopes[n]);
        cover_map[k] = uses[n];
        accum_map[k] = accum[n];
      }
  }
  Boolean build(int8_t slot, double ch, double *longest, std::string *output = nullptr) {
    return quiet(
        [&] {
          return landcover_time(slot, 50, nullptr, static_cast<int32_t>(codes_.size()),
                                codes_.data(), factors_.data(), ch, longest, nullptr);
        },
        output);
  }
  Boolean channels(int8_t slot, int8_t percent) {
    return quiet([&] { return map_channel(slot, nullptr, percent, nullptr); });
  }

  std::vector<int32_t> codes_ = {1, 2};
  std::vector<double> factors_ = {2.0, 5.0};
  raster_header cover_ = [] {
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    return h;
  }();
};

// Three cells east into the outlet, which leaves east; slopes 4, 9, 16
// (roots 2, 3, 4), land uses 1, 2, 1 (K 2 and 5), channel K 10.  u is the
// time of half a cell at 1 foot per second; each half cell takes u / (K *
// root).  The threshold decides where the channel starts.
TEST_F(LandcoverTime, WorkedRowOnThresholdChannels) {
  const double u = kHalfWidth * kFeet / 3600;
  struct Case {
    int8_t percent;
    double centre[3];  // map values in units of u
    double longest;
  } cases[] = {
      // Only the outlet drains its own area: overland down to it.
      {100,
       {1 / 4.0 + 2 / 15.0 + 2 / 40.0, 1 / 15.0 + 2 / 40.0, 1 / 40.0},
       2 / 4.0 + 2 / 15.0 + 2 / 40.0},
      {50,
       {1 / 4.0 + 2 / 30.0 + 2 / 40.0, 1 / 30.0 + 2 / 40.0, 1 / 40.0},
       2 / 4.0 + 2 / 30.0 + 2 / 40.0},
      // Every cell a channel: only the channel K counts.
      {0,
       {1 / 20.0 + 2 / 30.0 + 2 / 40.0, 1 / 30.0 + 2 / 40.0, 1 / 40.0},
       2 / 20.0 + 2 / 30.0 + 2 / 40.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.percent));
    prepare({"3 3 3"}, 1, 3, {4, 9, 16}, {1, 2, 1}, {0, 1, 2});
    ASSERT_TRUE(channels(VOG_DTA, c.percent)) << msg_text();
    double longest = 0;
    ASSERT_TRUE(build(VOG_DTA, 10.0, &longest)) << msg_text();
    const double *map = cover_dta->time_map;
    for (int32_t j = 1; j <= 3; ++j)
      EXPECT_NEAR(map[cell(1, j)], c.centre[j - 1] * u, 1e-9 * c.centre[j - 1] * u) << j;
    // From the farthest cell's upstream edge: its map value and its first half.
    EXPECT_NEAR(longest, c.longest * u, 1e-9 * c.longest * u);
    EXPECT_EQ(cover_dta->longest_time, longest);
    EXPECT_EQ(map[0], time_ndv);
  }
}

TEST_F(LandcoverTime, CacheKeyHoldsEveryParameter) {
  prepare({"3 3 5", ". . 5"}, 2, 3, {4, 4, 4, 0, 0, 4}, {1, 2, 1, 0, 0, 2}, {0, 1, 2, 0, 0, 3});
  ASSERT_TRUE(channels(VOG_TA, 100));
  double a = 0, b = 0;
  std::string hints;
  ASSERT_TRUE(build(VOG_TA, 10.0, &a, &hints)) << msg_text();
  EXPECT_EQ(hints, "");  // this map reports no progress
  const double *map = cover_ta->time_map;
  EXPECT_EQ(cover_ta->num_uses, 2);
  EXPECT_EQ(cover_ta->dp_percent, 50);
  EXPECT_NE(cover_ta->use_array, codes_.data());  // copies
  // The same parameters: the same map, nothing computed.
  ASSERT_TRUE(build(VOG_TA, 10.0, &b));
  EXPECT_EQ(b, a);
  EXPECT_EQ(cover_ta->time_map, map);
  // Another channel K-factor is another map (the outlet is a channel cell).
  ASSERT_TRUE(build(VOG_TA, 20.0, &b));
  EXPECT_LT(b, a);
  // Another K-factor of a class rebuilds it too.
  double c = 0;
  factors_[0] = 4.0;
  ASSERT_TRUE(build(VOG_TA, 20.0, &c));
  EXPECT_LT(c, b);
  // The same class twice: the first entry's factor applies.
  std::vector<double> once(cover_ta->time_map, cover_ta->time_map + max_index + 1);
  codes_.push_back(1);
  factors_.push_back(50.0);
  ASSERT_TRUE(build(VOG_TA, 20.0, &b));
  EXPECT_EQ(b, c);
  EXPECT_EQ(std::vector<double>(cover_ta->time_map, cover_ta->time_map + max_index + 1), once);
  EXPECT_EQ(cover_scs->time_map, nullptr);  // slots are independent
}

// Everything drains into the centre, the only channel cell at 100 percent.
TEST_F(LandcoverTime, FallsDownstreamAndHalvesWithDoubledFactors) {
  prepare({"4 5 6", "3 5 7", "2 1 8"}, 2, 2, {4, 9, 16, 25, 1, 36, 2, 3, 5},
          {1, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 0, 0, 9, 0, 0, 0, 0});
  ASSERT_TRUE(channels(VOG_SCS, 100));
  double a = 0, b = 0;
  ASSERT_TRUE(build(VOG_SCS, 10.0, &a)) << msg_text();
  expect_falling(cover_scs->time_map);
  std::vector<double> slow(cover_scs->time_map, cover_scs->time_map + max_index + 1);
  for (double &k : factors_) k *= 2;
  ASSERT_TRUE(build(VOG_SCS, 20.0, &b));
  EXPECT_NEAR(b, a / 2, 1e-15 * a);
  for (int64_t k = 0; k <= max_index; ++k)
    if (slow[k] != time_ndv) {
      EXPECT_NEAR(cover_scs->time_map[k], slow[k] / 2, 1e-15 * slow[k]) << k;
    }
}

TEST_F(LandcoverTime, Refusals) {
  struct Case {
    int8_t slot, percent, sentinel;
    int32_t uses;
    double factor;
    bool channels;
    const char *text;
  } cases[] = {
      {VOG_TA, 0, 3, 2, 2.0, true, "Function called out of sequence"},
      {4, 0, 4, 2, 2.0, true, "Unknown method 4 encountered"},
      {-1, 0, 4, 2, 2.0, true, "Unknown method -1 encountered"},
      {VOG_TA, 0, 4, 2, 2.0, false, "Programmer error"},
      {VOG_TA, 0, 4, 0, 2.0, true, "Bad number of uses"},
      {VOG_TA, 101, 4, 2, 2.0, true, "Bad discharge point percentage"},
      {VOG_TA, -2, 4, 2, 2.0, true, "Bad discharge point percentage"},
      {VOG_TA, 0, 4, 2, 0.0, true, "Velocity factor out of range"},
      {VOG_TA, 0, 4, 2, 100.5, true, "Velocity factor out of range"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    prepare({"3 3"}, 1, 2, {1, 1}, {1, 2}, {0, 1});
    if (c.channels) {
      ASSERT_TRUE(channels(VOG_TA, 0));
    }
    sentinel = c.sentinel;
    factors_ = {2.0, c.factor};
    double longest = 0;
    EXPECT_FALSE(quiet([&] {
      return landcover_time(c.slot, c.percent, nullptr, c.uses, codes_.data(), factors_.data(), 1.0,
                            &longest, nullptr);
    }));
    EXPECT_EQ(msg_text(), c.text);
    EXPECT_STREQ(user_msg.function, "lndcover_time");
    EXPECT_EQ(user_msg.id, 0);
    EXPECT_EQ(longest, kMostNegative);
    EXPECT_EQ(cover_ta->time_map, nullptr);
  }
  // A K-factor of 100 is still in range.
  prepare({"3 3"}, 1, 2, {1, 1}, {1, 2}, {0, 1});
  ASSERT_TRUE(channels(VOG_TA, 0));
  factors_ = {2.0, 100.0};
  double longest = 0;
  EXPECT_TRUE(build(VOG_TA, 1.0, &longest)) << msg_text();
}

// What a path meets: land uses looked up only overland, a path ending
// overland, a negative slope under the root.
TEST_F(LandcoverTime, PathFailures) {
  struct Case {
    int8_t percent;
    int unknown_use;  // land use of (1, 1)
    int slope;        // slope of (1, 2)
    bool outlet_channel;
    const char *text;  // empty: succeeds
  } cases[] = {
      {0, 9, 1, true, ""},  // an unknown class on a channel cell is never looked up
      {100, 9, 1, true, "Land use not found"},
      {100, 1, 1, false, "Last segment not channel"},
      {100, 1, -3, true, "Negative slope -3 in basin (near coordinates 10.025000x "},
      {0, 1, -3, true, "Negative slope -3 in basin (near coordinates 10.025000x "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    prepare({"3 3 3"}, 1, 3, {1, c.slope, 1}, {c.unknown_use, 1, 2}, {0, 1, 2});
    ASSERT_TRUE(channels(VOG_SCS, c.percent));
    if (!c.outlet_channel) channel_map_scs[dp_index] = 0;
    double longest = 0;
    Boolean ok = build(VOG_SCS, 1.0, &longest);
    if (*c.text == '\0') {
      EXPECT_TRUE(ok) << msg_text();
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(msg_text().rfind(c.text, 0), 0u) << msg_text();
    EXPECT_EQ(user_msg.id, 1);
    EXPECT_EQ(longest, kMostNegative);
    EXPECT_EQ(cover_scs->time_map, nullptr);
  }
}

TEST_F(LandcoverTime, CrossingTimes) {
  // (1, 1) drains into (1, 2), the outlet.  Slopes 4 and 9.
  prepare({"3 3"}, 1, 2, {4, 9}, {1, 2}, {0, 1});
  ASSERT_TRUE(channels(VOG_DIST, 100));
  double longest = 0;
  ASSERT_TRUE(build(VOG_DIST, 10.0, &longest)) << msg_text();
  const double *map = cover_dist->time_map;
  // (1, 1): nothing drains in, its north-south extent, overland at K 2.
  double ns = distance(GC_DISTANCE_ELLIPSOIDAL, 10.015, 0.005, 10.015, -0.005);
  EXPECT_NEAR(map[cell(1, 1)], ns * kFeet / (2 * 2) / 3600, 1e-9 * map[cell(1, 1)]);
  // (1, 2): one cell width in the channel at K 10.
  EXPECT_NEAR(map[cell(1, 2)], 2 * kHalfWidth * kFeet / (10 * 3) / 3600, 1e-9 * map[cell(1, 2)]);
  EXPECT_EQ(longest, std::max(map[cell(1, 1)], map[cell(1, 2)]));

  // The outlet off the channel, and a class missing: step 2.
  struct Case {
    bool outlet_channel;
    int use;
    const char *text;
  } cases[] = {{false, 1, "Last segment not channel"}, {true, 7, "Land use not found"}};
  for (const Case &c : cases) {
    prepare({"3 3"}, 1, 2, {4, 9}, {c.use, 2}, {0, 1});
    ASSERT_TRUE(channels(VOG_DIST, 100));
    if (!c.outlet_channel) channel_map_dist[dp_index] = 0;
    EXPECT_FALSE(build(VOG_DIST, 10.0, &longest));
    EXPECT_EQ(msg_text(), c.text);
    EXPECT_EQ(user_msg.id, 2);
  }
}

// ---------------------------------------------------------------------------
// The land-use grid from a raster
// ---------------------------------------------------------------------------
class LandcoverRaster : public LandcoverTime {
 protected:
  void SetUp() override {
    LandcoverTime::SetUp();
    prepare({"3 5 .", "3 3 5", ". 3 3"}, 3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1},
            {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 3, 4, 0, 0, 6});
    free(cover_map);
    cover_map = nullptr;
    // The basin raster's geometry as a read header has it.
    bheader->data_source = strdup("basin cells");
    raster_file_offsets(bheader->benchmark_x_axis_coordinate, bheader->benchmark_y_axis_coordinate,
                        bheader->x_axis_resolution, bheader->y_axis_resolution,
                        &bheader->x_axis_offset, &bheader->y_axis_offset);
  }
  std::string cover_table() {
    std::string out;
    for (int32_t i = 1; i <= map_rows; ++i) {
      for (int32_t j = 1; j <= map_columns; ++j) {
        if (j > 1) out += ' ';
        int32_t v = cover_map[cell(i, j)];
        out += v == -2147483647 ? "." : std::to_string(v);
      }
      out += '\n';
    }
    return out;
  }
  orven_test::ScratchDir dir_;
};

TEST_F(LandcoverRaster, LoadsTheBasinCells) {
  ASSERT_TRUE(
      orven_test::write_cover_raster(dir_.file("cover.hdr"), {"1 2 3", "4 5 6", "7 8 9"}, &cover_));
  ASSERT_TRUE(quiet([&] { return map_landcover(&cover_, nullptr); })) << msg_text();
  EXPECT_EQ(cover_table(), "1 2 .\n4 5 6\n. 8 9\n");
  EXPECT_EQ(cover_map[0], -2147483647);
  EXPECT_EQ(cover_.data_file_desc, -1);  // closed
}

TEST_F(LandcoverRaster, FailuresLeaveNoGrid) {
  struct Case {
    double resolution;  // 0: the basin raster's
    bool cut;           // data file cut short: a row cannot be read
    int32_t option, step;
    const char *text;
  } cases[] = {
      {0.01 + 1e-9, false, 200, 1, "basin cells"},
      {0, true, 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    orven_test::reset_user_msg();
    ASSERT_TRUE(orven_test::write_cover_raster(dir_.file(c.cut ? "cut.hdr" : "coarse.hdr"),
                                               {"1 2 3", "4 5 6", "7 8 9"}, &cover_, c.resolution));
    // Rows 0 to 2 only: the window's last row cannot be read.
    if (c.cut) {
      ASSERT_EQ(truncate(cover_.data_file_pathname, 4 * 5 * 3), 0);
    }
    EXPECT_FALSE(quiet([&] { return map_landcover(&cover_, nullptr); }));
    if (c.option == 200) {
      EXPECT_EQ(user_msg.option, 200);
      EXPECT_EQ(msg_text(), c.text);
      EXPECT_EQ(user_msg.id, c.step);
      EXPECT_STREQ(user_msg.function, "map_landcover");
    }
    // A half-read grid is not kept for later calls to take as loaded.
    EXPECT_EQ(cover_map, nullptr);
    EXPECT_EQ(cover_.data_file_desc, -1);
  }
}

// The first call loads the grid; a call naming another land-cover layer
// loads that one and rebuilds the map.
TEST_F(LandcoverRaster, AnotherLayerIsLoadedAndRebuilds) {
  raster_header other;
  memset(&other, 0, sizeof other);
  init_raster_header(&other);
  ASSERT_TRUE(
      orven_test::write_cover_raster(dir_.file("cover.hdr"), {"1 1 1", "1 1 1", "1 1 1"}, &cover_));
  ASSERT_TRUE(
      orven_test::write_cover_raster(dir_.file("cover2.hdr"), {"2 2 2", "2 2 2", "2 2 2"}, &other));
  ASSERT_TRUE(channels(VOG_TA, 100));
  auto run = [&](raster_header *layer, double *longest) {
    return quiet([&] {
      return landcover_time(VOG_TA, 100, layer, 2, codes_.data(), factors_.data(), 10.0, longest,
                            nullptr);
    });
  };
  double a = 0, b = 0, again = 0;
  ASSERT_TRUE(run(&cover_, &a)) << msg_text();
  const int32_t *first_grid = cover_map;
  ASSERT_TRUE(run(&cover_, &again));
  EXPECT_EQ(cover_map, first_grid);  // not loaded again
  EXPECT_EQ(again, a);
  ASSERT_TRUE(run(&other, &b)) << msg_text();
  EXPECT_EQ(cover_map[cell(2, 2)], 2);
  // Class 2 runs at K 5, class 1 at K 2: faster.
  EXPECT_LT(b, a);
  close_raster_file(&other);
  free_raster_header(&other);
}

// ---------------------------------------------------------------------------
// Random prepared basins
// ---------------------------------------------------------------------------

TEST_F(LandcoverTime, MatchesTheWalksOnRandomBasins) {
  std::mt19937 engine(2026);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine);
  };
  int built = 0;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const bool summed = orven_test::random_basin(engine, pick(0, 3) == 0);
    // Land uses 1 to 6, a gap now and then; classes 1 to 5 listed.
    cover_map = static_cast<int32_t *>(malloc(sizeof(int32_t) * (max_index + 1)));
    for (int64_t k = 0; k <= max_index; ++k)
      cover_map[k] = flow_map[k] == flow_ndv ? -2147483647 : (pick(0, 30) == 0 ? 6 : pick(1, 5));
    const int8_t slot = static_cast<int8_t>(pick(0, 2));
    // Threshold channels, or channel cells anywhere as river arcs give them.
    const bool threshold = pick(0, 1) == 0;
    const int8_t percent = static_cast<int8_t>(pick(0, 4) == 0 ? 0 : pick(1, 100));
    ASSERT_TRUE(channels(slot, threshold ? percent : 0)) << msg_text();
    int8_t *channel = slot == 0 ? channel_map_scs : slot == 1 ? channel_map_ta : channel_map_dta;
    if (!threshold)
      for (int64_t k = 0; k <= max_index; ++k)
        if (channel[k] != channel_ndv) channel[k] = static_cast<int8_t>(pick(0, 2) == 0);
    std::vector<int32_t> codes = {1, 2, 3, 4, 5};
    std::vector<double> factors;
    for (int k = 0; k < 5; ++k) factors.push_back(pick(1, 500) / 10.0);
    const double ch = pick(1, 500) / 10.0;

    std::vector<double> literal;
    double literal_longest = 0;
    Boolean a = quiet([&] {
      return orven_test::literal_landcover_walk_map(5, codes.data(), factors.data(), ch, channel,
                                                    &literal, &literal_longest);
    });
    std::string literal_text = msg_text();
    int32_t literal_step = user_msg.id;
    double longest = 0;
    Boolean b = quiet([&] {
      return landcover_time(slot, percent, nullptr, 5, codes.data(), factors.data(), ch, &longest,
                            nullptr);
    });
    ASSERT_EQ(a, b) << literal_text << " / " << msg_text();
    coverage_data *cache = slot == 0 ? cover_scs : slot == 1 ? cover_ta : cover_dta;
    if (!a) {
      EXPECT_EQ(msg_text(), literal_text);
      EXPECT_EQ(user_msg.id, literal_step);
      EXPECT_EQ(cache->time_map, nullptr);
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
    if (threshold && summed) expect_falling(map);
    // Every factor doubled: every time halved.
    std::vector<double> slow(map, map + max_index + 1);
    for (double &k : factors) k *= 2;
    double fast = 0;
    ASSERT_TRUE(quiet([&] {
      return landcover_time(slot, percent, nullptr, 5, codes.data(), factors.data(), 2 * ch, &fast,
                            nullptr);
    }));
    EXPECT_NEAR(fast, longest / 2, 1e-12 * longest);
    for (int64_t k = 0; k <= max_index; ++k)
      if (slow[k] != time_ndv) {
        EXPECT_NEAR(cache->time_map[k], slow[k] / 2, 1e-12 * slow[k]) << k;
      }
    init_hydrograph_externals(GO_INITIALIZE);
    if (HasFailure()) break;
  }
  // The rounds exercise both outcomes.
  EXPECT_GT(built, 100);
  EXPECT_LT(built, 550);
}

}  // namespace
