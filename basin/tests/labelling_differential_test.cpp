// The labelling's flood and the cut-off pixels' queue flood against the
// literal sweeps on random grids: flats, non-contributing codes, RFC gaps,
// other basins, pending marks, marks of an enclosing basin, reservoir
// elevations and DEM holes.  Both sides must leave the same labels, box,
// header range, result and messages.
#include "delineation_grid.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>

#include "delineate_internal.h"
#include "literal_delineation.h"

namespace {

using basin_test::delineation_grid;
using orven_test::StdoutCapture;
namespace d = delineation;

const uint32_t B = 7, R = 8;
const double FLOW_NO_DATA = 255, DEM_NO_DATA = -32768;

struct labelling_case {
  delineation_grid grid;
  int32_t outlet_row = 0, outlet_column = 0;
  char ror = 0, include_nca = 0, ndv = 1;
  int32_t ror_elevation = 0;
};

int32_t pick(std::mt19937 &random, int32_t low, int32_t high) {
  return std::uniform_int_distribution<int32_t>(low, high)(random);
}
bool chance(std::mt19937 &random, double p) {
  return std::uniform_real_distribution<double>(0, 1)(random) < p;
}

// A random grid whose flow mostly runs to the outlet along a random tree
// (so that basins grow large and reach the borders), with every kind of
// code, basin value and RFC gap mixed in.
// With `inland`, all but a band of three cells at the edges drains to the
// outlet and few cells go wild or hold a non-contributing or invalid code,
// so that the basin spans most of the grid's width.
labelling_case random_case(std::mt19937 &random, int32_t rows, int32_t columns,
                           bool inland = false) {
  labelling_case c;
  delineation_grid &g = c.grid;
  g.rows = rows;
  g.columns = columns;
  const size_t n = static_cast<size_t>(rows) * columns;
  c.outlet_row =
      chance(random, 0.8) ? pick(random, rows / 3, rows - 1 - rows / 3) : pick(random, 1, rows - 2);
  c.outlet_column = chance(random, 0.8) ? pick(random, columns / 3, columns - 1 - columns / 3)
                                        : pick(random, 1, columns - 2);
  c.ror = chance(random, 0.35);
  c.include_nca = chance(random, 0.5);
  c.ndv = chance(random, 0.7);

  // Distances from the outlet by a breadth-first search in random order
  std::vector<int32_t> distance(n, -1);
  std::deque<std::pair<int32_t, int32_t>> queue;
  distance[c.outlet_row * columns + c.outlet_column] = 0;
  queue.emplace_back(c.outlet_row, c.outlet_column);
  while (!queue.empty()) {
    auto [r, col] = queue.front();
    queue.pop_front();
    int order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::shuffle(order, order + 8, random);
    for (int k : order) {
      int32_t rs = 0, cs = 0;
      flow_step(k + 1, &rs, &cs);
      const int32_t rr = r + rs, cc = col + cs;
      if (rr < 0 || rr >= rows || cc < 0 || cc >= columns) continue;
      int32_t &dist = distance[rr * columns + cc];
      if (dist >= 0) continue;
      dist = distance[r * columns + col] + 1;
      queue.emplace_back(rr, cc);
    }
  }

  // Beyond a radius the flow turns away from the outlet, so that basins
  // often stay clear of the borders
  const int32_t radius = pick(random, 1, std::max(rows, columns) / (chance(random, 0.7) ? 4 : 1));
  // Pending marks only with flow that holds no loop: a loop of pending
  // marks would pass its marks round for ever
  const bool pending_marks = chance(random, 0.12);
  double wild = 0.04 + 0.2 * std::uniform_real_distribution<double>(0, 1)(random);
  const bool invalid_codes = chance(random, 0.25);
  if (inland) wild = 0.001;
  auto drains_in = [&](int32_t r, int32_t col, size_t i) {
    if (!inland) return distance[i] <= radius;
    return r >= 3 && r < rows - 3 && col >= 3 && col < columns - 3;
  };
  g.flow.assign(n, FLOW_NO_DATA);
  g.dem.assign(n, 0);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t col = 0; col < columns; ++col) {
      const size_t i = static_cast<size_t>(r) * columns + col;
      double code = 0;
      // Towards a neighbour nearer the outlet (farther beyond the radius),
      // chosen at random
      std::vector<int> nearer;
      for (int k = 1; k <= 8; ++k) {
        int32_t rs = 0, cs = 0;
        flow_step(k, &rs, &cs);
        const int32_t rr = r + rs, cc = col + cs;
        if (rr < 0 || rr >= rows || cc < 0 || cc >= columns) continue;
        const int32_t there = distance[rr * columns + cc];
        const size_t j = static_cast<size_t>(rr) * columns + cc;
        // Inland, the two parts never drain into each other
        const bool apart = !inland || drains_in(rr, cc, j) == drains_in(r, col, i);
        if (apart && (drains_in(r, col, i) ? there < distance[i] : there > distance[i]))
          nearer.push_back(k);
      }
      if (!nearer.empty()) code = nearer[pick(random, 0, static_cast<int32_t>(nearer.size()) - 1)];
      if (chance(random, wild)) {
        const double kinds[] = {0, 10, FLOW_NO_DATA, 1, 2, 3, 4, 5, 6, 7, 8, 15, 13};
        code = kinds[pick(random, 0, pending_marks ? 2 : 12)];
      }
      if (code >= 1 && code <= 8 && chance(random, inland ? 0.002 : 0.08)) code += 10;
      if (invalid_codes && chance(random, inland ? 0.0002 : 0.02))
        code = chance(random, 0.5) ? 9 : 19 + pick(random, 0, 200);
      g.flow[i] = code;
      g.dem[i] = 100 + 3 * distance[i] + pick(random, 0, 6);
      if (c.ror && chance(random, 0.01)) g.dem[i] = DEM_NO_DATA;
    }
  }
  const int32_t outlet = c.outlet_row * columns + c.outlet_column;
  g.dem[outlet] = 100 + pick(random, 0, 6);
  c.ror_elevation = static_cast<int32_t>(g.dem[outlet]) + pick(random, -4, 14);

  // The basin raster: other basins (never B or R), a few pending marks, and
  // without ndv an enclosing basin's marks around the outlet
  g.basin.assign(n, 0);
  const int others = pick(random, 0, 4);
  for (int k = 0; k < others; ++k) {
    const int32_t r0 = pick(random, 0, rows - 1), c0 = pick(random, 0, columns - 1);
    const int32_t r1 = std::min(rows - 1, r0 + pick(random, 0, rows / 3));
    const int32_t c1 = std::min(columns - 1, c0 + pick(random, 0, columns / 3));
    double id = pick(random, 1, 20);
    if (id == B || id == R) id = 30;
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t col = c0; col <= c1; ++col)
        g.basin[static_cast<size_t>(r) * columns + col] = chance(random, 0.15) ? -id : id;
  }
  if (!c.ndv) {
    const int32_t r0 = pick(random, 0, c.outlet_row), r1 = pick(random, c.outlet_row, rows - 1);
    const int32_t c0 = pick(random, 0, c.outlet_column);
    const int32_t c1 = pick(random, c.outlet_column, columns - 1);
    for (int32_t r = r0; r <= r1; ++r) {
      for (int32_t col = c0; col <= c1; ++col) {
        double &v = g.basin[static_cast<size_t>(r) * columns + col];
        if (v != 0 && chance(random, 0.5)) continue;
        v = chance(random, 0.2) ? MARK_ENCLOSING_NEGATIVE : MARK_ENCLOSING;
        if (chance(random, 0.03)) v = MARK_ROR;
      }
    }
  }
  if (pending_marks) {
    for (int k = pick(random, 1, 3); k > 0; --k)
      g.basin[pick(random, 0, static_cast<int32_t>(n) - 1)] =
          chance(random, 0.5) ? MARK_PENDING_LOW : MARK_PENDING_HIGH;
  }
  g.basin[outlet] = c.ndv ? 0 : (chance(random, 0.2) ? MARK_ENCLOSING_NEGATIVE : MARK_ENCLOSING);

  // RFC intervals: gaps inside rows, rows without any
  g.rfc.assign(rows, {});
  for (int32_t r = 0; r < rows; ++r) {
    if (chance(random, 0.06)) continue;
    const int32_t first = pick(random, 0, 2), last = columns - 1 - pick(random, 0, 2);
    if (chance(random, 0.3) && last - first > 6) {
      const int32_t gap = pick(random, first + 1, last - 4);
      g.rfc[r] = {first, gap, gap + pick(random, 2, 3), last};
    } else {
      g.rfc[r] = {first, last};
    }
  }
  return c;
}

// What one labelling leaves.
struct outcome {
  Boolean result = 0;
  int warn = 0, ror_found = 0, ror_nca = 0;
  int32_t max_elevation = 0;
  int32_t box[4] = {0, 0, 0, 0};
  double header_minimum = 0, header_maximum = 0;
  std::vector<double> cells;
  std::string out;
};

outcome label(const labelling_case &c, bool literal) {
  basin_test::set_basin_cells(c.grid.basin);
  const basin_test::world_grid g = c.grid.geometry();
  d::adj_lon = g.x(c.outlet_column);
  d::adj_lat = g.y(c.outlet_row);
  d::warn = 0;
  d::min_basin_column = d::max_basin_column = d::min_basin_row = d::max_basin_row = -5;
  basin_info basin;
  memset(&basin, 0, sizeof basin);
  strcpy(basin.name, "TEST1");
  outcome o;
  StdoutCapture capture;
  o.result = literal
                 ? basin_test::literal_delineate_basin_08(&basin, c.ror, c.include_nca, B, R,
                                                          c.ror_elevation, c.ndv, MARK_ENCLOSING)
                 : delineate_basin_08(&basin, c.ror, c.include_nca, B, R, c.ror_elevation, c.ndv,
                                      MARK_ENCLOSING);
  o.out = capture.stop();
  o.warn = d::warn;
  o.ror_found = d::ror_basin_found;
  o.ror_nca = d::ror_local_nca;
  o.max_elevation = d::max_basin_elevation;
  const int32_t box[4] = {d::min_basin_column, d::max_basin_column, d::min_basin_row,
                          d::max_basin_row};
  std::copy(box, box + 4, o.box);
  o.header_minimum = basin_raster_header.minimum_data_value;
  o.header_maximum = basin_raster_header.maximum_data_value;
  o.cells = basin_test::basin_cells();
  return o;
}

const char INVALID_FLOW[] = "Invalid flow direction value encountered";

bool has(const std::string &text, const char *part) {
  return text.find(part) != std::string::npos;
}

class Differential : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    user_msg.destination = UM_STDOUT;
    user_msg.module = const_cast<char *>("TEST");
  }
  void TearDown() override { basin_test::close_delineation_grid(); }

  std::string case_dir() {
    const std::string dir = scratch_.path() + "/case" + std::to_string(next_++);
    mkdir(dir.c_str(), 0755);
    return dir;
  }

  // Labels the case both ways and compares; the flood may differ from the
  // sweeps only where the sweeps meet an invalid flow code that the flood
  // does not look at (away from the basin), and fails on one only where the
  // sweeps fail on it too or refuse first.
  void compare(const labelling_case &c, int *agreed_with_labels) {
    basin_test::open_delineation_grid(case_dir(), c.grid);
    ASSERT_FALSE(HasFatalFailure());
    const outcome literal = label(c, true);
    const outcome fast = label(c, false);
    basin_test::close_delineation_grid();
    const bool literal_invalid = has(literal.out, INVALID_FLOW);
    const bool fast_invalid = has(fast.out, INVALID_FLOW);
    if (fast_invalid) {
      EXPECT_TRUE(literal_invalid || literal.warn == 3) << literal.out;
      return;
    }
    if (literal_invalid) return;
    EXPECT_EQ(fast.out, literal.out);
    EXPECT_EQ(fast.result, literal.result);
    EXPECT_EQ(fast.warn, literal.warn);
    EXPECT_EQ(fast.ror_found, literal.ror_found);
    EXPECT_EQ(fast.ror_nca, literal.ror_nca);
    EXPECT_EQ(fast.max_elevation, literal.max_elevation);
    EXPECT_EQ(std::vector<int32_t>(fast.box, fast.box + 4),
              std::vector<int32_t>(literal.box, literal.box + 4));
    EXPECT_EQ(fast.header_minimum, literal.header_minimum);
    EXPECT_EQ(fast.header_maximum, literal.header_maximum);
    EXPECT_EQ(fast.cells, literal.cells);
    if (fast.cells != c.grid.basin) ++*agreed_with_labels;
  }

  orven_test::ScratchDir scratch_;
  int next_ = 0;
};

TEST_F(Differential, LabellingAgreesWithTheSweeps) {
  std::mt19937 random(20201);
  int agreed_with_labels = 0;
  for (int k = 0; k < 400 && !HasFailure(); ++k) {
    SCOPED_TRACE("small case " + std::to_string(k));
    compare(random_case(random, pick(random, 5, 16), pick(random, 5, 16)), &agreed_with_labels);
  }
  for (int k = 0; k < 4 && !HasFailure(); ++k) {
    SCOPED_TRACE("medium case " + std::to_string(k));
    compare(random_case(random, 90, 120), &agreed_with_labels);
  }
  // Basins wider than the blocks of columns the flood reads at a time, so
  // that their rows are read into the flood's map in several blocks
  for (int k = 0; k < 6 && !HasFailure(); ++k) {
    SCOPED_TRACE("wide case " + std::to_string(k));
    compare(random_case(random, pick(random, 12, 30), pick(random, 2100, 3300), true),
            &agreed_with_labels);
  }
  // The grids must make basins, not only refusals
  EXPECT_GT(agreed_with_labels, 50);
}

}  // namespace

namespace {

// A containing basin 5 (with its reservoir basin 6 when asked) in random
// pieces, crossed by pixels of the new basin 7 and other basins.
struct cut_off_case {
  delineation_grid grid;
  char ror = 0;
  int32_t outlet_row = 0, outlet_column = 0;
  int32_t window[4] = {0, 0, 0, 0};  // start and stop column, start and stop row
};

cut_off_case random_cut_off(std::mt19937 &random, int32_t rows, int32_t columns) {
  cut_off_case c;
  delineation_grid &g = c.grid;
  g.rows = rows;
  g.columns = columns;
  const size_t n = static_cast<size_t>(rows) * columns;
  g.flow.assign(n, 5);
  g.dem.assign(n, 100);
  g.rfc.assign(rows, {0, columns - 1});
  g.basin.assign(n, 0);
  c.ror = chance(random, 0.4);
  const double fill = 0.45 + 0.4 * std::uniform_real_distribution<double>(0, 1)(random);
  int32_t first_row = rows, last_row = -1, first_column = columns, last_column = -1;
  std::vector<size_t> parent;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t col = 0; col < columns; ++col) {
      const size_t i = static_cast<size_t>(r) * columns + col;
      double v = 0;
      if (chance(random, fill))
        v = c.ror && chance(random, 0.2) ? 6 : 5;
      else if (chance(random, 0.4))
        v = chance(random, 0.5) ? 7 : 3;
      if (v != 0 && chance(random, 0.1)) v = -v;
      g.basin[i] = v;
      if (std::abs(v) == 5 || (c.ror && std::abs(v) == 6)) {
        parent.push_back(i);
        first_row = std::min(first_row, r);
        last_row = std::max(last_row, r);
        first_column = std::min(first_column, col);
        last_column = std::max(last_column, col);
      }
    }
  }
  if (parent.empty()) {
    g.basin[0] = 5;
    parent.push_back(0);
    first_row = last_row = first_column = last_column = 0;
  }
  const size_t outlet = parent[pick(random, 0, static_cast<int32_t>(parent.size()) - 1)];
  c.outlet_row = static_cast<int32_t>(outlet / columns);
  c.outlet_column = static_cast<int32_t>(outlet % columns);
  if (chance(random, 0.05)) g.basin[outlet] = 7;  // the corruption case
  c.window[0] = std::max(first_column - 1, 0);
  c.window[1] = std::min(last_column + 1, columns - 1);
  c.window[2] = std::max(first_row - 1, 0);
  c.window[3] = std::min(last_row + 1, rows - 1);
  return c;
}

TEST_F(Differential, CutOffPixelsAgreeWithTheSweeps) {
  std::mt19937 random(515);
  for (int k = 0; k < 200 && !HasFailure(); ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const bool medium = k >= 195;
    const cut_off_case c = random_cut_off(random, medium ? 80 : pick(random, 3, 14),
                                          medium ? 90 : pick(random, 3, 14));
    basin_test::open_delineation_grid(case_dir(), c.grid);
    ASSERT_FALSE(HasFatalFailure());
    const basin_test::world_grid g = c.grid.geometry();
    std::vector<double> cells[2];
    std::vector<int32_t> boxes[2];
    std::string out[2];
    Boolean result[2];
    bool emptied = false;
    for (int literal = 0; literal < 2; ++literal) {
      basin_test::set_basin_cells(c.grid.basin);
      d::min_basin_row = d::max_basin_row = c.outlet_row;
      d::min_basin_column = d::max_basin_column = c.outlet_column;
      StdoutCapture capture;
      const double lng = g.x(c.outlet_column), lat = g.y(c.outlet_row);
      result[literal] =
          literal ? basin_test::literal_cut_off_pixels(c.ror, 5, 6, 7, c.window[0], c.window[1],
                                                       c.window[2], c.window[3], lng, lat)
                  : delineate_basin_15(c.ror, 5, 6, 7, c.window[0], c.window[1], c.window[2],
                                       c.window[3], lng, lat);
      out[literal] = capture.stop();
      cells[literal] = basin_test::basin_cells();
      boxes[literal] = {d::min_basin_column, d::max_basin_column, d::min_basin_row,
                        d::max_basin_row};
      if (!literal) emptied = d::enclosing_emptied != 0;
    }
    basin_test::close_delineation_grid();
    if (emptied) {
      // The new basin would leave the enclosing one no pixel of its own
      // (its outlet taken, or every pixel cut off): nothing is handed over,
      // and the caller refuses the basin
      EXPECT_TRUE(result[0]);
      EXPECT_EQ(cells[0], c.grid.basin);
      continue;
    }
    EXPECT_EQ(result[0], result[1]);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(cells[0], cells[1]);
    EXPECT_EQ(boxes[0], boxes[1]);
  }
}

}  // namespace

namespace {

// A pending mark next to the basin that drains into another pending mark
// takes the same mark again: that is no change, and the labelling ends (it
// used to sweep for ever).
TEST_F(Differential, PendingMarkDrainingIntoAnotherEnds) {
  delineation_grid g;
  g.rows = g.columns = 9;
  g.flow.assign(81, FLOW_NO_DATA);
  g.dem.assign(81, 100);
  g.basin.assign(81, 0);
  g.rfc.assign(9, {0, 8});
  for (int32_t r = 3; r <= 6; ++r) g.flow[r * 9 + 3] = 5;  // a river south to (6,3)
  g.flow[4 * 9 + 4] = 5;                                   // (4,4) drains into (5,4)
  g.basin[4 * 9 + 4] = MARK_PENDING_LOW;
  g.basin[5 * 9 + 4] = MARK_PENDING_LOW;
  basin_test::open_delineation_grid(case_dir(), g);
  ASSERT_FALSE(HasFatalFailure());
  labelling_case c;
  c.grid = g;
  c.outlet_row = 6;
  c.outlet_column = 3;
  const outcome o = label(c, false);
  EXPECT_EQ(o.result, 1) << o.out;
  std::vector<double> expected = g.basin;
  for (int32_t r = 3; r <= 6; ++r) expected[r * 9 + 3] = B;
  EXPECT_EQ(o.cells, expected);
  EXPECT_EQ(std::vector<int32_t>(o.box, o.box + 4), (std::vector<int32_t>{3, 3, 3, 6}));
}

}  // namespace
