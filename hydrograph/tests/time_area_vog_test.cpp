// Time-area unit hydrographs, classic and distributed, on seeded time maps:
// refusals with their steps, histograms routed by hand, drain counts, the
// cut at 99 % of the inch, each warning, the volume held, and both methods
// against their literal procedures.
#include "literal_unit_hydrographs.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

namespace {

using orven_test::cell;
using orven_test::OrdinateResult;
using orven_test::run_time_area;
using orven_test::seed_window;

// Cubic kilometres of one inch over a cell of row 1 (on the equator),
// turned into cubic metres per second over one hour.
double unit_flow() {
  return pixel_area(0.0, 0.01, 0.01) * 1e-6 * 2.54e-5 * 277777.77777777775;
}

double *new_map() {
  double *map = static_cast<double *>(malloc(sizeof(double) * (max_index + 1)));
  for (int64_t k = 0; k <= max_index; ++k) map[k] = time_ndv;
  return map;
}

// A prepared basin of one row whose cells have the given travel times, in
// the constant-velocity caches of both time-area slots.
void seed_times(const std::vector<double> &times) {
  seed_window(1, static_cast<int32_t>(times.size()), 4);
  for (constant_data *cache : {const_ta, const_dta}) {
    cache->time_map = new_map();
    for (size_t j = 0; j < times.size(); ++j)
      cache->time_map[cell(1, static_cast<int32_t>(j) + 1)] = times[j];
  }
}

// Volume (m^3) of the returned pairs, closed to zero after the last one.
double closed_volume(const OrdinateResult &r, double dt) {
  double v = 0;
  for (int32_t k = 1; k < r.number; ++k) v += (r.pairs[2 * k - 1] + r.pairs[2 * k + 1]) / 2;
  v += r.pairs[2 * r.number - 1] / 2;
  return v * dt * 3600;
}

class TimeArea : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  void TearDown() override { init_hydrograph_externals(GO_TERMINATE); }
};

TEST_F(TimeArea, RefusalsInOrder) {
  struct Case {
    const char *name;
    bool distributed;
    int8_t vel_method;
    double duration, R_factor, longest;
    void (*setup)();
    const char *text;
    int32_t step, option;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"sequence", false, 0, 0, 0, 1, [] { sentinel = 3; }, "Function called out of sequence", 0,
       -1},
      {"ta land cover", false, 1, 1, 0, 1, nullptr, "Proper time map does not exist", 2, -1},
      {"ta segmental", false, 2, 1, 0, 1, nullptr, "Proper time map does not exist", 2, -1},
      {"ta slope", false, 3, 1, 0, 1, nullptr, "Proper time map does not exist", 3, -1},
      {"ta other", false, 4, 1, 0, 1, nullptr, "Proper time map does not exist", 4, -1},
      {"ta constant", false, 0, 1, 0, 1,
       [] { free(const_ta->time_map), const_ta->time_map = nullptr; },
       "Proper time map does not exist", 1, -1},
      {"dta land cover", true, 1, 1, 0, 1, nullptr, "Proper time map does not exist", 2, -1},
      {"dta segmental", true, 2, 1, 0, 1, nullptr, "Proper time map does not exist", 3, -1},
      {"dta slope", true, 3, 1, 0, 1, nullptr, "Proper time map does not exist", 4, -1},
      {"dta other", true, -1, 1, 0, 1, nullptr, "Proper time map does not exist", 5, -1},
      {"duration 0", false, 0, 0, 0, 1, nullptr, "Duration out of range", 0, -1},
      {"duration past 72", true, 0, 72.5, 0, 1, nullptr, "Duration out of range", 0, -1},
      {"duration NaN", false, 0, nan, 0, 1, nullptr, "Duration out of range", 0, -1},
      {"32767 intervals", false, 0, 0.5, 0, 1, [] { const_ta->time_map[cell(1, 2)] = 16383.5; },
       "Travel time outside 0 to 32767 intervals of the duration", 0, -1},
      {"negative interval", true, 0, 1, 0, 1, [] { const_dta->time_map[cell(1, 2)] = -1.0; },
       "Travel time outside 0 to 32767 intervals of the duration", 0, -1},
      {"duration too short", false, 0, 1, 1e4, 1, nullptr, "Duration too short", 0, -1},
      {"no ordinates", true, 0, 1, 0, -10, nullptr, "< 3 ordinates found", 0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    seed_times({0.5, 1.5});
    double **slot = c.distributed ? &ordinates_dta : &ordinates_ta;
    *slot = static_cast<double *>(malloc(16));  // a previous result
    if (c.setup) c.setup();
    OrdinateResult r =
        run_time_area(c.distributed, c.vel_method, c.duration, c.R_factor, c.longest);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(r.option, c.option);
    EXPECT_EQ(r.function, c.distributed ? "dist_time_area_vog" : "time_area_vog");
    EXPECT_EQ(r.peak_flow, -DBL_MAX);
    EXPECT_EQ(r.peak_time, -DBL_MAX);
    EXPECT_EQ(r.base_time, -DBL_MAX);
    EXPECT_EQ(r.warnings, "");
  }
  // Just under 32767 intervals is taken.
  seed_times({0.5, 16383.4});
  EXPECT_TRUE(run_time_area(false, 0, 0.5, 0, 0.01).ok);
}

// Two cells, one in each of the first two intervals, routed with R = 0:
// flows in units of one cell's inch per hour.
TEST_F(TimeArea, TwoStepHistogramByHand) {
  struct Case {
    const char *name;
    double R_factor;
    std::vector<double> flows;  // pairs 0 to number - 1
    double peak, peak_time, base_time;
  };
  const Case cases[] = {
      // c = 1: the routed bins are the histogram.  The volume passes 99 %
      // with the interval from pair 3 to pair 4, so pair 3 is the last.
      {"R = 0", 0.0, {0, 0.5, 1, 0.5}, 1, 2, 3},
      // R = 0.25: c = 2 / 1.5 folds to 2/3; routed bins 2/3, 8/9, 8/27 ...
      {"folded",
       0.25 / 1.2,
       {0, 1.0 / 3, 7.0 / 9, 16.0 / 27, 16.0 / 81, 16.0 / 243, 16.0 / 729},
       7.0 / 9,
       2,
       6},
  };
  for (bool distributed : {false, true}) {
    for (const Case &c : cases) {
      if (distributed && c.R_factor != 0) continue;  // one reservoir per bin there
      SCOPED_TRACE(std::string(c.name) + (distributed ? " distributed" : ""));
      seed_times({0.3, 1.2});
      OrdinateResult r = run_time_area(distributed, 0, 1.0, c.R_factor, 1.2);
      ASSERT_TRUE(r.ok) << r.text;
      ASSERT_EQ(r.number, static_cast<int32_t>(c.flows.size()));
      const double u = unit_flow();
      for (int32_t k = 0; k < r.number; ++k) {
        EXPECT_EQ(r.pairs[2 * k], k * 1.0);
        EXPECT_NEAR(r.pairs[2 * k + 1], c.flows[k] * u, 1e-12 * u) << k;
      }
      EXPECT_NEAR(r.peak_flow, c.peak * u, 1e-12 * u);
      EXPECT_EQ(r.peak_time, c.peak_time);
      EXPECT_EQ(r.base_time, c.base_time);
      EXPECT_EQ(r.warnings, "< 5 points on rising side\n");
    }
  }
}

// The drain count decides the number of ordinates; a basin whose water
// comes later than the longest time given is cut at that number.
TEST_F(TimeArea, DrainCountsAndLength) {
  struct Case {
    double longest, R_factor;
    int32_t number;  // trunc((longest + D + (s + 1) D) / D) + 2
  };
  const Case cases[] = {
      {0.0, 0.0, 5},   // c = 1, s = 1
      {0.25, 1, 9},    // c = 4/3 folds to 2/3, s = 5
      {0.5, 1, 5},     // c = 1, s = 1
      {1.0, 1, 10},    // c = 2/3, s = 5
      {1.5, 1, 12},    // c = 1/2, s = 7
      {3.0, 0.5, 14},  // c = 1/2, s = 7
  };
  std::vector<double> times;
  for (int k = 0; k < 30; ++k) times.push_back(k + 0.5);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.longest);
    seed_times(times);
    OrdinateResult r = run_time_area(false, 0, 1.0, c.R_factor, c.longest);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.number, c.number);
    EXPECT_EQ(r.base_time, c.number - 1.0);
    EXPECT_EQ(r.warnings.rfind("Mass Percentage = ", 0), 0u) << r.warnings;
  }
}

// Ten cells, one per interval, R = 0: all the water is returned.  The
// interval from pair 0 counts, so the volume reaches 99 % and no mass
// warning is given; the cut keeps pairs 0 to 11.
TEST_F(TimeArea, CutAt99Percent) {
  std::vector<double> times;
  for (int k = 0; k < 10; ++k) times.push_back(k + 0.5);
  for (bool distributed : {false, true}) {
    seed_times(times);
    OrdinateResult r = run_time_area(distributed, 0, 1.0, 0.0, 9.5);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.number, 12);
    EXPECT_EQ(r.base_time, 11.0);
    EXPECT_EQ(r.warnings, "< 5 points on rising side\n");
    const double full = 10 * pixel_area(0.0, 0.01, 0.01) * 2.54e-2;
    EXPECT_NEAR(closed_volume(r, 1.0), full, 1e-12 * full);
    // Cut short by a longest time of 0: the mass warning first.
    seed_times(times);
    r = run_time_area(distributed, 0, 1.0, 0.0, 0.0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.number, 5);
    EXPECT_EQ(r.warnings, "Mass Percentage = 35.0 ( < 99 )\n< 5 points on rising side\n");
  }
}

TEST_F(TimeArea, WarningsOnlyWhenRaised) {
  // A bell of 1, 1, 2, 3, 4, 5, 3, 1 cells in intervals 1 to 8: the peak is
  // ordinate 6 and the whole inch returns.
  std::vector<double> times;
  const int counts[8] = {1, 1, 2, 3, 4, 5, 3, 1};
  for (int k = 0; k < 8; ++k)
    for (int n = 0; n < counts[k]; ++n) times.push_back(k + 0.5);
  for (bool distributed : {false, true}) {
    seed_times(times);
    strcpy(warn_msg, "old\n");
    OrdinateResult r = run_time_area(distributed, 0, 1.0, 0.0, 7.5);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.warnings, "");  // NULL, and warn_msg emptied
    EXPECT_EQ(r.peak_time, 6.0);
    EXPECT_NEAR(r.peak_flow, 4.5 * unit_flow(), 1e-12 * r.peak_flow);
  }
  // A negative storage factor makes the distributed reservoirs' outflows
  // negative; the warning is replaced by the next call of either method.
  seed_times(times);
  OrdinateResult r = run_time_area(true, 0, 1.0, -1.0, -0.1);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.warnings.rfind("Flow < 0.0\n", 0), 0u) << r.warnings;
  EXPECT_EQ(r.warnings.find("Flow < 0.0\n", 1), std::string::npos);
  r = run_time_area(false, 0, 1.0, 0.0, 7.5);
  EXPECT_EQ(r.warnings, "");
}

// Random time maps: both methods against their literal procedures, with
// R = 0 the distributed one against the classic, and the volume held.
TEST_F(TimeArea, MatchLiteralAndHoldTheInch) {
  std::mt19937 engine(31);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine);
  };
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const int32_t rows = pick(1, 8), columns = pick(1, 8);
    const double duration = 0.25 * pick(1, 8), R_factor = pick(0, 3) == 0 ? 0.0 : 2 * unit(engine);
    const double top = 10 * unit(engine);
    auto seed = [&](std::mt19937 copy) {
      seed_window(rows, columns, 4);
      for (constant_data *cache : {const_ta, const_dta}) {
        std::mt19937 e = copy;
        cache->time_map = new_map();
        for (int32_t i = 1; i <= rows; ++i)
          for (int32_t j = 1; j <= columns; ++j)
            if (std::uniform_int_distribution<int>(0, 9)(e) != 0)
              cache->time_map[cell(i, j)] = top * std::uniform_real_distribution<double>(0, 1)(e);
      }
    };
    const std::mt19937 state = engine;
    engine.discard(1000);
    double longest = 0;
    seed(state);
    for (int64_t k = 0; k <= max_index; ++k) longest = std::max(longest, const_ta->time_map[k]);
    for (bool distributed : {false, true}) {
      seed(state);
      OrdinateResult fast = run_time_area(distributed, 0, duration, R_factor, longest);
      // With R = 0 the histogram holds the inch to rounding, and both
      // methods give it back whole over the N ordinates.
      double all = 0;
      if (fast.ok && R_factor == 0) {
        const double *q = distributed ? ordinates_dta : ordinates_ta;
        const int32_t n = static_cast<int32_t>((longest + 3 * duration) / duration) + 2;
        for (int32_t k = 1; k < n; ++k) all += (q[2 * k - 1] + q[2 * k + 1]) / 2;
        all = (all + q[2 * n - 1] / 2) * duration * 3600;
      }
      seed(state);
      orven_test::reset_user_msg();
      OrdinateResult slow;
      {
        orven_test::StdoutCapture capture;
        if (!orven_test::literal_time_area(distributed, 0, duration, R_factor, longest, &slow))
          orven_test::collect_result(false, 0, nullptr, &slow);
        capture.stop();
      }
      ASSERT_EQ(fast.ok, slow.ok) << fast.text << " | " << slow.text;
      if (!fast.ok) {
        EXPECT_EQ(fast.text, slow.text);
        EXPECT_EQ(fast.step, slow.step);
        continue;
      }
      EXPECT_EQ(fast.warnings, slow.warnings);
      EXPECT_EQ(fast.peak_time, slow.peak_time);
      EXPECT_EQ(fast.base_time, slow.base_time);
      ASSERT_EQ(fast.number, slow.number);
      for (size_t k = 0; k < fast.pairs.size(); ++k)
        ASSERT_NEAR(fast.pairs[k], slow.pairs[k], 1e-12 * std::fabs(slow.pairs[k])) << k;
      // The inch over the basin, less at most the last interval's share,
      // unless the mass warning says less came back.
      double full = 0;
      for (int32_t i = 1; i <= rows; ++i) {
        double a = pixel_area(row_to_y(i, bheader), 0.01, 0.01);
        for (int32_t j = 1; j <= columns; ++j)
          if (const_ta->time_map[cell(i, j)] != time_ndv) full += a * 0.0254;
      }
      if (full == 0) continue;
      const double v = closed_volume(fast, duration);
      const double last = fast.pairs[2 * fast.number - 1] * duration * 3600;
      if (fast.warnings.find("Mass Percentage") == std::string::npos) {
        EXPECT_GE(v, 0.99 * full - last - 1e-9 * full);
      }
      EXPECT_LE(v, full * (1 + 1e-12));
      if (R_factor == 0) {
        EXPECT_NEAR(all, full, 1e-12 * full);
      }
    }
  }
}

}  // namespace
