// SCS unit hydrographs on seeded prepared basins: the refusals with their
// steps, the lag equation worked by hand, the triangle's peak sample, the
// slot shared with the map-lag form, the volume held, the slope grid left
// as found, and the fast longest-path search against the trace-and-mark.
#include "literal_unit_hydrographs.h"

#include <cfloat>
#include <cmath>
#include <random>

namespace {

using orven_test::cell;
using orven_test::OrdinateResult;
using orven_test::run_scs_vog;
using orven_test::run_segmental_vog;
using orven_test::seed_flow;
using orven_test::seed_slope;
using orven_test::seed_window;

// One cell width east-west on the equator, in metres.
const double kCellWidth = 6378137.0 * orven_test::kSeedResolution * GDC_DEG_TO_RAD;
const double kMinute = 0.016666666666666666;

double cell_area() {
  return pixel_area(0.0, orven_test::kSeedResolution, orven_test::kSeedResolution) * 1e-6;
}

// Volume of the ordinates (trapezoids) in cubic metres.
double volume(const OrdinateResult &r) {
  double v = 0;
  for (int32_t k = 1; k < r.number; ++k)
    v += (r.pairs[2 * k - 1] + r.pairs[2 * k + 1]) / 2 * (r.pairs[2 * k] - r.pairs[2 * k - 2]);
  return v * 3600;
}

void expect_same(const OrdinateResult &fast, const OrdinateResult &slow) {
  ASSERT_EQ(fast.ok, slow.ok) << fast.text << " | " << slow.text;
  EXPECT_EQ(fast.output, slow.output);
  if (!fast.ok) {
    EXPECT_EQ(fast.function, slow.function);
    EXPECT_EQ(fast.text, slow.text);
    EXPECT_EQ(fast.step, slow.step);
    EXPECT_EQ(fast.option, slow.option);
    return;
  }
  EXPECT_NEAR(fast.lag, slow.lag, 1e-12 * std::fabs(slow.lag));
  EXPECT_NEAR(fast.peak_flow, slow.peak_flow, 1e-12 * std::fabs(slow.peak_flow));
  ASSERT_EQ(fast.number, slow.number);
  // The walker measures each segment at its own longitude, the one pass per
  // row: lengths differ in the 13th digit, and flows near the end of the
  // falling limb by that much of the peak.
  for (size_t k = 0; k < fast.pairs.size(); ++k)
    ASSERT_NEAR(fast.pairs[k], slow.pairs[k],
                1e-12 * std::max(std::fabs(slow.pairs[k]), k % 2 ? slow.peak_flow : 1.0))
        << k;
}

class ScsVog : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  void TearDown() override { init_hydrograph_externals(GO_TERMINATE); }
  // Three cells east into the outlet, which leaves east; slopes of 2.
  void row_basin() {
    seed_window(1, 3, 4);
    seed_flow({"3 3 3"});
    seed_slope({"2 2 2"});
    dp_index = static_cast<int32_t>(cell(1, 3));
  }
};

TEST_F(ScsVog, RefusalsInOrder) {
  struct Case {
    const char *name;
    double duration, coefficient, curve_number;
    void (*setup)();
    const char *text;
    int32_t step;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"sequence", 1, 484, 70, [] { sentinel = 3; }, "Function called out of sequence", 0},
      {"sequence first", 0, 0, 0, [] { sentinel = 3; }, "Function called out of sequence", 0},
      {"duration 0", 0, 0, 0, nullptr, "Duration out of range", 0},
      {"duration past 72", 72.001, 484, 70, nullptr, "Duration out of range", 0},
      {"duration NaN", nan, 484, 70, nullptr, "Duration out of range", 0},
      {"coefficient 0", 1, 0, 0, nullptr, "Coefficient out of range", 0},
      {"coefficient 1001", 1, 1001, 70, nullptr, "Coefficient out of range", 0},
      {"curve number 0.99", 1, 484, 0.99, nullptr, "Curve number out of range", 0},
      {"curve number 100.01", 1, 484, 100.01, nullptr, "Curve number out of range", 0},
      {"first row", 1, 484, 70, [] { init_map_row = -1; }, "Attempted raster file row < 0", 1},
      {"last row", 1, 484, 70,
       [] {
         map_rows = 2;
         fheader->number_of_rows = 2;
       },
       "Attempted raster file row > max", 2},
      {"first column", 1, 484, 70, [] { init_map_column = -1; }, "Attempted raster file column < 0",
       1},
      {"last column", 1, 484, 70, [] { fheader->number_of_columns = 3; },
       "Attempted raster file column > max", 2},
      {"flat basin", 1, 484, 70, [] { seed_slope({"0 0 0"}); }, "Mean slope of basin is 0", 0},
      {"no positive slope", 1, 484, 70, [] { seed_slope({"-2 -1 0"}); },
       "No cell with a positive slope starts a flow path", 0},
      {"base under a minute", 0.001, 1000, 100, [] { seed_slope({"32000 32000 32000"}); },
       "< 3 ordinates found", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    row_basin();
    ordinates_scs = static_cast<double *>(malloc(16));  // a previous result
    if (c.setup) c.setup();
    OrdinateResult r = run_scs_vog(0, c.duration, c.coefficient, c.curve_number);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(r.option, -1);
    EXPECT_EQ(r.function, "scs_vog");
  }
  // Outputs not written on failure keep their values.
  row_basin();
  double tp = 5, qp = 6, tb = 7, lag = 8, *ordinates = nullptr;
  int32_t number = 9;
  orven_test::StdoutCapture capture;
  EXPECT_FALSE(scs_vog(0, 0, 484, 70, &number, &ordinates, &tp, &qp, &tb, &lag, nullptr));
  capture.stop();
  EXPECT_EQ(tp, 5);
  EXPECT_EQ(qp, 6);
  EXPECT_EQ(tb, 7);
  EXPECT_EQ(lag, 0);
}

TEST_F(ScsVog, BoundsAccepted) {
  const double cases[][3] = {{72, 484, 70}, {1, 1000, 70}, {1, 484, 1}, {1, 484, 100}};
  for (const auto &c : cases) {
    row_basin();
    OrdinateResult r = run_scs_vog(0, c[0], c[1], c[2]);
    EXPECT_TRUE(r.ok) << r.text << " " << c[0] << " " << c[1] << " " << c[2];
  }
}

// The lag equation by hand on the row basin: the longest path is the walk
// from the first cell's western edge to the outlet's eastern edge, three
// cell widths (3339.584723798207 m); the mean slope is 2.
TEST_F(ScsVog, LagEquationByHand) {
  struct Case {
    double curve_number, duration, coefficient;
    double lag, tp, tb;
    int32_t number;
  };
  const Case cases[] = {
      // CN = 100: the retention term is 0 and its factor 1.
      {100, 0.5, 484, 0.6345610391503949, 0.8845610391503949, 2.3588172536980347, 143},
      {50, 1.0, 484, 3.399760183598882, 3.899760183598882, 10.399306773892011, 625},
      {75, 2.0, 300, 1.7711236082383408, 2.771123608238341, 11.92192798736299, 717},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.curve_number);
    row_basin();
    OrdinateResult r = run_scs_vog(0, c.duration, c.coefficient, c.curve_number);
    ASSERT_TRUE(r.ok) << r.text;
    // The geodesic converges to about 1e-12 of the path's length.
    EXPECT_NEAR(r.lag, c.lag, 1e-10 * c.lag);
    EXPECT_NEAR(r.peak_time, c.tp, 1e-10 * c.tp);
    EXPECT_NEAR(r.base_time, c.tb, 1e-10 * c.tb);
    EXPECT_NEAR(r.base_time / r.peak_time, 1290.66 / c.coefficient, 1e-12);
    EXPECT_EQ(r.number, c.number);
    const double area = 3 * cell_area();
    const double qp = c.coefficient * area * 0.38610215854244595 / c.tp / 35.31466672148859;
    EXPECT_NEAR(r.peak_flow, qp, 1e-10 * qp);
    // The last ordinate lies past Tb and is 0; the one before is not.
    EXPECT_GT(r.pairs[2 * (r.number - 1)], r.base_time);
    EXPECT_EQ(r.pairs[2 * r.number - 1], 0.0);
    EXPECT_GT(r.pairs[2 * r.number - 3], 0.0);
    EXPECT_EQ(r.pairs[0], 0.0);
    EXPECT_EQ(r.pairs[1], 0.0);
    EXPECT_NE(r.output.find("Computing longest path 0 percent complete"), std::string::npos);
  }
}

// Tp = D / 2 = 0.5 hours falls exactly on the 30th minute: that sample is
// the peak, on the rising side; the map-lag form with no travel time.
TEST_F(ScsVog, SampleExactlyAtThePeak) {
  row_basin();
  OrdinateResult r = run_segmental_vog(0, 1.0, 484, 0.0);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.lag, 0.0);
  EXPECT_EQ(r.peak_time, 0.5);
  ASSERT_EQ(r.pairs[60], 0.5);
  EXPECT_EQ(r.pairs[61], r.peak_flow);
  EXPECT_NEAR(r.pairs[59], r.peak_flow * 29 / 30, 1e-12 * r.peak_flow);
  EXPECT_LT(r.pairs[63], r.peak_flow);
  EXPECT_EQ(r.number, static_cast<int32_t>(0.5 * 1290.66 / 484 / kMinute) + 2);
}

// scs_vog and the map-lag form share one slot, and agree when the map's
// longest time is the lag over 0.6.
TEST_F(ScsVog, SharedSlotAndAgreement) {
  for (int8_t shape : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(shape));
    row_basin();
    OrdinateResult a = run_scs_vog(shape, 0.5, 484, 80);
    ASSERT_TRUE(a.ok) << a.text;
    OrdinateResult b = run_segmental_vog(shape, 0.5, 484, a.lag / 0.6);
    ASSERT_TRUE(b.ok) << b.text;
    EXPECT_NE(ordinates_scs, nullptr);
    EXPECT_EQ(b.output, "");  // no path traced
    EXPECT_NEAR(b.lag, a.lag, 1e-12 * a.lag);
    ASSERT_EQ(a.number, b.number);
    for (size_t k = 0; k < a.pairs.size(); ++k)
      EXPECT_NEAR(b.pairs[k], a.pairs[k], 1e-12 * std::max(1.0, std::fabs(a.pairs[k]))) << k;
    // A failed call leaves the slot empty.
    OrdinateResult c = run_segmental_vog(shape, 0.5, 0, 1.0);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(ordinates_scs, nullptr);
  }
}

// One inch over the basin: the triangle holds it within one minute's share
// of Tb; the gamma curve, cut at Tb, holds 96.9 % of it.
TEST_F(ScsVog, VolumeHeld) {
  row_basin();
  const double inch = 3 * cell_area() * 1e6 * 0.0254;
  for (double cn : {60.0, 85.0, 100.0}) {
    OrdinateResult t = run_scs_vog(0, 1.0, 484, cn);
    ASSERT_TRUE(t.ok);
    EXPECT_NEAR(volume(t) / inch, 1.0, kMinute / t.base_time) << cn;
    OrdinateResult g = run_scs_vog(1, 1.0, 484, cn);
    ASSERT_TRUE(g.ok);
    EXPECT_NEAR(volume(g) / inch, 0.969, 0.001) << cn;
    EXPECT_GT(g.pairs[2 * g.number - 1], 0.0);  // not back to zero at the cut
  }
}

// Grading keeps negative slopes: they are never traced from, count by their
// magnitude, and the grid leaves the call as it came, also after a failure
// in the middle of the search.
TEST_F(ScsVog, SlopeGridLeftAsFound) {
  seed_window(3, 3, 4);
  seed_flow({". . 5", "3 3 5", ". . 0"});
  seed_slope({". . 4", "-3 2 -5", ". . 1"});
  dp_index = static_cast<int32_t>(cell(3, 3));
  std::string before = orven_test::slope_table();
  OrdinateResult r = run_scs_vog(0, 1, 484, 70);
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(orven_test::slope_table(), before);
  // Traced from (1, 3) [2.5 cell heights, rows 1 to 3 centred on 0, -0.01
  // and -0.02 degrees] and (2, 2) [1.5 widths and a height, to the outlet's
  // centre]; (2, 1) is negative and never starts a trace.
  double down = distance(GC_DISTANCE_ELLIPSOIDAL, 10.025, 0.005, 10.025, -0.02);
  double across = distance(GC_DISTANCE_ELLIPSOIDAL, 10.01, -0.01, 10.025, -0.01) +
                  distance(GC_DISTANCE_ELLIPSOIDAL, 10.025, -0.01, 10.025, -0.02);
  double longest = std::max(down, across);
  EXPECT_GT(across, down);
  double a[4];
  for (int r = 1; r <= 3; ++r) a[r] = pixel_area(-0.01 * (r - 1), 0.01, 0.01) * 1e-6;
  double area = a[1] + 3 * a[2] + a[3];
  double mean = (4 * a[1] + (3 + 2 + 5) * a[2] + 1 * a[3]) / area;
  double lag = std::pow(longest * 3.2808398950131235, 0.8) * std::pow(1000 / 70.0 - 9, 0.7) /
               (1900 * std::sqrt(mean));
  EXPECT_NEAR(r.lag, lag, 1e-10 * lag);
  // A run that fails on a cycle halfway leaves the grid too.
  seed_flow({". . 5", "3 3 5", "3 1 7"});
  dp_index = static_cast<int32_t>(cell(1, 3));
  before = orven_test::slope_table();
  r = run_scs_vog(0, 1, 484, 70);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.function, "routed_distance");
  EXPECT_EQ(r.text.rfind("Circular flow path encountered", 0), 0u) << r.text;
  EXPECT_EQ(orven_test::slope_table(), before);
}

// Random prepared basins: the one-pass search against the trace-and-mark
// (same results, messages, hints; ordinates within 1e-12 relative).
TEST_F(ScsVog, MatchesTraceAndMark) {
  std::mt19937 engine(2718);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine);
  };
  int successes = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    int32_t rows = pick(1, 12), columns = pick(1, 12);
    seed_window(rows, columns, 4);
    int32_t orow = pick(1, rows), ocolumn = pick(1, columns);
    dp_index = static_cast<int32_t>(cell(orow, ocolumn));
    const int codes[3][3] = {{8, 1, 2}, {7, 0, 3}, {6, 5, 4}};
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= columns; ++j) {
        if (pick(0, 12) == 0 && cell(i, j) != dp_index) continue;
        int dr = (orow > i) - (orow < i), dc = (ocolumn > j) - (ocolumn < j);
        int code = codes[dr + 1][dc + 1];
        int roll = pick(0, 19);
        if (roll == 0) code = pick(0, 18);  // anything, cycles included
        if (roll == 1) code += 10;          // edited cells
        flow_map[cell(i, j)] = static_cast<int16_t>(code);
        slope_map[cell(i, j)] = static_cast<int16_t>(pick(-3, 9));
      }
    const std::vector<int16_t> slopes(slope_map, slope_map + max_index + 1);
    const int8_t shape = static_cast<int8_t>(pick(0, 1));
    const double duration = 0.25 * pick(1, 8), curve_number = 40 + pick(0, 60);
    OrdinateResult fast = run_scs_vog(shape, duration, 484, curve_number);
    EXPECT_EQ(std::vector<int16_t>(slope_map, slope_map + max_index + 1), slopes);
    orven_test::reset_user_msg();
    OrdinateResult slow;
    {
      orven_test::StdoutCapture capture;
      bool ok = orven_test::literal_scs_vog(shape, duration, 484, curve_number, &slow);
      slow.output = capture.stop();
      if (!ok) orven_test::collect_result(false, 0, nullptr, &slow);
    }
    expect_same(fast, slow);
    successes += fast.ok;
  }
  EXPECT_GT(successes, 100);
}

}  // namespace
