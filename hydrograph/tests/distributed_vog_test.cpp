// Fully distributed unit hydrographs on seeded prepared basins: refusals
// with their steps, single cells and a two-cell chain simulated by hand,
// the edge cases of the interval and the rain, the volume held, and the
// rings against the literal shifting bins.
#include "literal_unit_hydrographs.h"

#include <cfloat>
#include <cmath>
#include <random>

namespace {

using orven_test::cell;
using orven_test::OrdinateResult;
using orven_test::run_distributed_vog;
using orven_test::seed_basin;
using orven_test::seed_flow;
using orven_test::seed_window;

// Cubic metres of one inch on a cell of row 1 (on the equator).
double inch_on_cell() {
  return pixel_area(0.0, 0.01, 0.01) * 0.0254;
}

// A prepared basin: basin numbers where flow is given, the outlet, and one
// crossing time per cell in the fully distributed constant-velocity cache.
void prepare(const std::vector<std::string> &flow, int32_t dp_row, int32_t dp_column,
             const std::vector<double> &times) {
  const int32_t rows = static_cast<int32_t>(flow.size());
  const int32_t columns = static_cast<int32_t>(std::count(flow[0].begin(), flow[0].end(), ' ') + 1);
  seed_window(rows, columns, 4);
  seed_flow(flow);
  dp_index = static_cast<int32_t>(cell(dp_row, dp_column));
  const_dist->time_map = static_cast<double *>(malloc(sizeof(double) * (max_index + 1)));
  size_t next = 0;
  for (int64_t k = 0; k <= max_index; ++k) {
    const_dist->time_map[k] = time_ndv;
    if (flow_map[k] != flow_ndv) {
      basin_map[k] = basin_id;
      const_dist->time_map[k] = times[std::min(next++, times.size() - 1)];
    }
  }
}

double volume(const OrdinateResult &r) {
  double v = 0;
  for (int32_t k = 1; k < r.number; ++k)
    v += r.pairs[2 * k + 1] * (r.pairs[2 * k] - r.pairs[2 * k - 2]);
  return v * 3600;
}

class Distributed : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  void TearDown() override { init_hydrograph_externals(GO_TERMINATE); }
};

TEST_F(Distributed, RefusalsInOrder) {
  struct Case {
    const char *name;
    int8_t vel_method;
    double duration, R_factor, interval;
    int16_t sub_intervals;
    void (*setup)();
    const char *text;
    int32_t step;
  };
  const Case cases[] = {
      {"sequence", 0, 0, 0, 0, 0, [] { sentinel = 3; }, "Function called out of sequence", 0},
      {"no such method", 5, 0.5, 0, 0.5, 1, nullptr, "Proper time map does not exist", 0},
      {"no land-cover map", 1, 0.5, 0, 0.5, 1, nullptr, "Proper time map does not exist", 0},
      {"duration 0", 0, 0, 0, 0, 0, nullptr, "Duration out of range", 0},
      {"duration past 72", 0, 72.01, 0, 0.5, 1, nullptr, "Duration out of range", 0},
      {"interval 0", 0, 0.5, 0, 0, 0, nullptr, "Time interval <= 0", 0},
      {"interval negative", 0, 0.5, 0, -1, 1, nullptr, "Time interval <= 0", 0},
      {"no sub intervals", 0, 0.5, 0, 0.5, 0, nullptr, "Number of sub intervals needs at least 1 ",
       0},
      {"first row", 0, 0.5, 0, 0.5, 1, [] { init_map_row = -1; }, "Attempted raster file row < 0",
       0},
      {"last column", 0, 0.5, 0, 0.5, 1, [] { fheader->number_of_columns = 3; },
       "Attempted raster file column > max", 0},
      {"interval in minutes", 0, 0.5, 0, 0.6, 1, nullptr,
       "Time interval must be <= 30.000000 minutes", 0},
      {"interval in seconds", 0, 0.5, 0, 0.001, 1,
       [] { const_dist->time_map[cell(1, 2)] = 0.0005; },
       "Time interval must be <= 1.800000 seconds", 0},
      {"cell without time", 0, 0.5, 0, 0.5, 1, [] { const_dist->time_map[cell(1, 2)] = time_ndv; },
       "Bad time map value", 0},
      {"drain count", 0, 0.5, 1e5, 0.5, 1, nullptr, "Programmer error", 1},
      {"outlet outside", 0, 0.5, 0, 0.5, 1, [] { dp_index = 0; }, "Discharge point not in basin",
       0},
      // Row 1's centre is the equator, within rounding below it.
      {"no direction", 0, 0.5, 0, 0.5, 1, [] { flow_map[cell(1, 2)] = 10; },
       "Flow of the cell at 10.025000x -0.000000y reaches no cell of the basin", 0},
      {"out of the basin", 0, 0.5, 0, 0.5, 1, [] { flow_map[cell(1, 1)] = 1; },
       "Flow of the cell at 10.015000x -0.000000y reaches no cell of the basin", 0},
      {"basinless flow", 0, 0.5, 0, 0.5, 1, [] { basin_map[cell(1, 1)] = basin_ndv; },
       "Flow of the cell at 10.015000x -0.000000y reaches no cell of the basin", 0},
      // No rain step: no water reaches the outlet.
      {"no rain", 0, 0.2, 0, 0.5, 1, nullptr, "< 3 ordinates found", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prepare({"3 3 3"}, 1, 3, {0.5, 1.0, 0.75});
    ordinates_dist = static_cast<double *>(malloc(16));  // a previous result
    if (c.setup) c.setup();
    OrdinateResult r =
        run_distributed_vog(c.vel_method, c.duration, c.R_factor, c.interval, c.sub_intervals);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(r.option, -1);
    EXPECT_EQ(r.function, "distributed_vog");
  }
}

// One cell that is its own outlet, D = dt: each flow is the rain mask's
// share of the inch over one interval.  The masks by hand:
//   t = 1, dt = 0.5, S = 1, R = 0: one sub-step of 1 hour over two entries;
//     it ends exactly at the end of the third entry the rain mask's
//     sub-division reaches, which stays inside it;
//   t = 1, dt = 0.25, S = 2, R = 0: the first sub-interval of 0.5 hours;
//   t = 1, dt = 0.5, S = 1, R = 1: c = 2/3, four terms 2/3, 2/9, 2/27, 2/81
//     over their sum 80/81, each halved over two entries;
//   t = 0.5 = dt, D = 2 dt: all in the first interval, twice (the run goes
//     on while rain is still to fall).
TEST_F(Distributed, SingleCellByHand) {
  struct Case {
    double t, interval, duration, R_factor;
    int16_t sub_intervals;
    std::vector<double> shares;  // flows of pairs 1 onwards, in inches per interval
  };
  const Case cases[] = {
      {1, 0.5, 0.5, 0, 1, {0.5, 0.5}},
      {1, 0.25, 0.25, 0, 2, {0.5, 0.5}},
      {1, 0.5, 0.5, 1, 1, {0.3375, 0.3375, 0.1125, 0.1125, 0.0375, 0.0375, 0.0125, 0.0125}},
      {0.5, 0.5, 1.0, 0, 1, {0.5, 0.5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.R_factor + c.interval + c.t);
    prepare({"3"}, 1, 1, {c.t});
    OrdinateResult r = run_distributed_vog(0, c.duration, c.R_factor, c.interval, c.sub_intervals);
    ASSERT_TRUE(r.ok) << r.text << " " << r.step;
    ASSERT_EQ(r.number, static_cast<int32_t>(c.shares.size()) + 1);
    const double unit = inch_on_cell() / (c.interval * 3600);
    EXPECT_EQ(r.pairs[1], 0.0);
    for (size_t k = 1; k <= c.shares.size(); ++k) {
      EXPECT_DOUBLE_EQ(r.pairs[2 * k], k * c.interval);
      EXPECT_NEAR(r.pairs[2 * k + 1], c.shares[k - 1] * unit, 1e-12 * unit) << k;
    }
    EXPECT_EQ(r.base_time, r.number * c.interval);
    EXPECT_EQ(r.peak_time, c.interval);
    EXPECT_NEAR(r.peak_flow, c.shares[0] * unit, 1e-12 * unit);
  }
}

// A ridge cell draining into the outlet: the ridge's rain crosses the
// outlet in two intervals and then leaves its reservoir (mask 1/2, 1/2)
// behind the outlet's own rain.  Codes 13 (an edited cell) and 3 agree.
TEST_F(Distributed, TwoCellChainByHand) {
  for (const char *flow : {"3 3", "13 3"}) {
    SCOPED_TRACE(flow);
    prepare({flow}, 1, 2, {1.0, 1.0});
    OrdinateResult r = run_distributed_vog(0, 0.5, 0, 0.5, 1);
    ASSERT_TRUE(r.ok) << r.text;
    const double v = inch_on_cell() / 1800;
    const double expected[] = {0, 0.5, 0.5, 0.25, 0.5, 0.25};
    ASSERT_EQ(r.number, 6);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.pairs[2 * k + 1], expected[k] * v, 1e-12 * v) << k;
    EXPECT_EQ(r.base_time, 3.0);
    EXPECT_EQ(r.peak_time, 0.5);
    EXPECT_NEAR(volume(r), 2 * inch_on_cell(), 1e-12 * inch_on_cell());
    EXPECT_EQ(r.output, "");  // no hints without a parent
  }
  // With a parent, hints of the share delivered: a quarter after step 1.
  int dummy = 0;
  prepare({"3 3"}, 1, 2, {1.0, 1.0});
  OrdinateResult r = run_distributed_vog(0, 0.5, 0, 0.5, 1, reinterpret_cast<Widget>(&dummy));
  ASSERT_TRUE(r.ok);
  EXPECT_NE(r.output.find("Generating unit hydrograph...  Routing water 25 percent complete"),
            std::string::npos)
      << r.output;
}

// Random prepared basins: the rings against the literal shifting bins
// (results, messages, hints, ordinates), and the inch over the basin held
// within 1e-9.
TEST_F(Distributed, MatchesLiteralAndHoldsTheInch) {
  std::mt19937 engine(4242);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(engine);
  };
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int dummy = 0;
  Widget parent = reinterpret_cast<Widget>(&dummy);  // hints on; reports go to standard output
  int held = 0;
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    const int32_t rows = pick(1, 6), columns = pick(1, 6);
    const int32_t orow = pick(1, rows), ocolumn = pick(1, columns);
    const int codes[3][3] = {{8, 1, 2}, {7, 0, 3}, {6, 5, 4}};
    std::vector<std::string> flow;
    for (int32_t i = 1; i <= rows; ++i) {
      std::string line;
      for (int32_t j = 1; j <= columns; ++j) {
        int dr = (orow > i) - (orow < i), dc = (ocolumn > j) - (ocolumn < j);
        int code = codes[dr + 1][dc + 1];
        if (i == orow && j == ocolumn) code = pick(1, 8);
        if (pick(0, 9) == 0) code += 10;
        line += (j > 1 ? " " : "") + std::to_string(code);
      }
      flow.push_back(line);
    }
    const double interval = 0.25 * pick(1, 2);
    std::vector<double> times;
    for (int32_t k = 0; k < rows * columns; ++k)
      times.push_back(interval * (1 + pick(0, 1) * unit(engine) * 2));
    const double duration = interval * pick(1, 4), R_factor = pick(0, 2) * unit(engine);
    const int16_t sub_intervals = static_cast<int16_t>(pick(1, 3));

    prepare(flow, orow, ocolumn, times);
    OrdinateResult fast =
        run_distributed_vog(0, duration, R_factor, interval, sub_intervals, parent);
    prepare(flow, orow, ocolumn, times);
    orven_test::reset_user_msg();
    OrdinateResult slow;
    {
      orven_test::StdoutCapture capture;
      if (!orven_test::literal_distributed_vog(0, duration, R_factor, interval, sub_intervals, true,
                                               &slow))
        orven_test::collect_result(false, 0, nullptr, &slow);
      slow.output = capture.stop();
    }
    ASSERT_EQ(fast.ok, slow.ok) << fast.text << " | " << slow.text;
    EXPECT_EQ(fast.output, slow.output);
    if (!fast.ok) {
      EXPECT_EQ(fast.text, slow.text);
      EXPECT_EQ(fast.step, slow.step);
      continue;
    }
    EXPECT_EQ(fast.number, slow.number);
    EXPECT_EQ(fast.base_time, slow.base_time);
    EXPECT_EQ(fast.peak_time, slow.peak_time);
    ASSERT_EQ(fast.pairs.size(), slow.pairs.size());
    for (size_t k = 0; k < fast.pairs.size(); ++k)
      ASSERT_NEAR(fast.pairs[k], slow.pairs[k], 1e-12 * std::fabs(slow.pairs[k])) << k;
    double inch = 0;
    for (int32_t i = 1; i <= rows; ++i)
      inch += columns * pixel_area(row_to_y(i, fheader), 0.01, 0.01) * 0.0254;
    EXPECT_NEAR(volume(fast), inch, 1e-9 * inch);
    ++held;
  }
  EXPECT_GT(held, 100);
}

}  // namespace
