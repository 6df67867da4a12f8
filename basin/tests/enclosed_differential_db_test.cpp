// The enclosed pixels' queue flood and kept traces against the whole-box
// passes and bounded traces of the literal procedure, on random grids next
// to a hand-edited basin: the same labels, box, result and messages.
#include "database_fixture.h"

#include <sys/stat.h>

#include <random>

#include "delineate_internal.h"
#include "delineation_grid.h"
#include "literal_delineation.h"
#include "pg_access.h"

namespace {

using basin_test::delineation_grid;
using orven_test::StdoutCapture;
namespace d = delineation;

int32_t pick(std::mt19937 &random, int32_t low, int32_t high) {
  return std::uniform_int_distribution<int32_t>(low, high)(random);
}
bool chance(std::mt19937 &random, double p) {
  return std::uniform_real_distribution<double>(0, 1)(random) < p;
}

struct enclosed_case {
  delineation_grid grid;
  char ror = 0, include_nca = 0;
  int32_t box[4] = {0, 0, 0, 0};  // first and last column, first and last row
};

// A new basin 7 (with its reservoir basin 8) full of holes, other basins'
// pixels among them, and flow of every kind: codes, flats,
// non-contributing codes, no data and invalid values.
enclosed_case random_enclosed(std::mt19937 &random, int32_t rows, int32_t columns) {
  enclosed_case c;
  delineation_grid &g = c.grid;
  g.rows = rows;
  g.columns = columns;
  const size_t n = static_cast<size_t>(rows) * columns;
  c.ror = chance(random, 0.4);
  c.include_nca = chance(random, 0.5);
  g.dem.assign(n, 100);
  g.rfc.assign(rows, {0, columns - 1});
  g.flow.assign(n, 0);
  g.basin.assign(n, 0);
  const double flows[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 10, 11, 13, 15, 17, 255, 9, 200};
  for (double &f : g.flow)
    f = flows[chance(random, 0.8) ? pick(random, 0, 7) : pick(random, 8, 16)];
  // A region of at least 4 x 4 cells where the grid allows it
  const int32_t r0 = pick(random, 0, std::max(rows - 4, 0));
  const int32_t r1 = std::min(rows - 1, r0 + pick(random, 3, rows));
  const int32_t c0 = pick(random, 0, std::max(columns - 4, 0));
  const int32_t c1 = std::min(columns - 1, c0 + pick(random, 3, columns));
  const double fill = 0.65 + 0.3 * std::uniform_real_distribution<double>(0, 1)(random);
  c.box[0] = c.box[2] = INT32_MAX;
  c.box[1] = c.box[3] = INT32_MIN;
  for (int32_t r = r0; r <= r1; ++r) {
    for (int32_t col = c0; col <= c1; ++col) {
      double &v = g.basin[static_cast<size_t>(r) * columns + col];
      if (chance(random, fill))
        v = c.ror && chance(random, 0.3) ? 8 : 7;
      else if (chance(random, 0.2))
        v = chance(random, 0.5) ? 3 : -3;
      if (v == 7 && chance(random, 0.05)) v = -7;
      if (v == 8 && chance(random, 0.1)) v = -8;
      if (std::abs(v) != 7 && std::abs(v) != 8) continue;
      c.box[0] = std::min(c.box[0], col);
      c.box[1] = std::max(c.box[1], col);
      c.box[2] = std::min(c.box[2], r);
      c.box[3] = std::max(c.box[3], r);
    }
  }
  if (c.box[0] > c.box[1]) {
    g.basin[static_cast<size_t>(r0) * columns + c0] = 7;
    c.box[0] = c.box[1] = c0;
    c.box[2] = c.box[3] = r0;
  }
  return c;
}

class EnclosedDifferential : public orven_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    user_msg.destination = UM_STDOUT;
    // The table with a hand-edited basin whose box spans every grid
    ASSERT_TRUE(
        pg_exec("create temp table quenda ( obj_status_flag smallint , name character "
                "( 64 ) , min_x_axis_coord double precision , max_x_axis_coord double "
                "precision , min_y_axis_coord double precision , max_y_axis_coord "
                "double precision )",
                nullptr, nullptr))
        << pg_message();
    ASSERT_TRUE(pg_exec("insert into quenda values ( 1 , 'EDITED' , -180 , 180 , -90 , 90 )",
                        nullptr, nullptr))
        << pg_message();
  }
  void TearDown() override {
    basin_test::close_delineation_grid();
    pg_exec("drop table if exists quenda", nullptr, nullptr);
    SessionTest::TearDown();
  }

  orven_test::ScratchDir scratch_;
};

TEST_F(EnclosedDifferential, AgreesWithTheWholeBoxPasses) {
  std::mt19937 random(113);
  int labelled_some = 0;
  for (int k = 0; k < 300 && !HasFailure(); ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const bool medium = k >= 296;
    const enclosed_case c = random_enclosed(random, medium ? 60 : pick(random, 4, 14),
                                            medium ? 70 : pick(random, 4, 14));
    const std::string dir = scratch_.path() + "/case" + std::to_string(k);
    mkdir(dir.c_str(), 0755);
    basin_test::open_delineation_grid(dir, c.grid);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<double> cells[2];
    std::vector<int32_t> boxes[2];
    std::string out[2];
    Boolean result[2];
    for (int literal = 0; literal < 2; ++literal) {
      basin_test::set_basin_cells(c.grid.basin);
      d::min_basin_column = c.box[0];
      d::max_basin_column = c.box[1];
      d::min_basin_row = c.box[2];
      d::max_basin_row = c.box[3];
      StdoutCapture capture;
      result[literal] = literal ? basin_test::literal_enclosed_pixels(c.ror, c.include_nca, 7, 8)
                                : delineate_basin_09(c.ror, c.include_nca, 7, 8);
      out[literal] = capture.stop();
      cells[literal] = basin_test::basin_cells();
      boxes[literal] = {d::min_basin_column, d::max_basin_column, d::min_basin_row,
                        d::max_basin_row};
    }
    basin_test::close_delineation_grid();
    EXPECT_EQ(result[0], result[1]);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(cells[0], cells[1]);
    EXPECT_EQ(boxes[0], boxes[1]);
    EXPECT_EQ(boxes[1], std::vector<int32_t>(c.box, c.box + 4));
    if (cells[1] != c.grid.basin) ++labelled_some;
  }
  // The grids must hold enclosed pixels that are handed over
  EXPECT_GT(labelled_some, 20);
}

}  // namespace
