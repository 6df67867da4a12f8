// The basin raster's window that the steps after the labelling share: the
// pixels that the cut-off and enclosed-pixel steps write while it is held
// are the ones the later steps read, values of either sign and no data come
// back as the raster holds them, and the writers that change a whole window
// drop it.
#include "database_fixture.h"

#include <sys/stat.h>

#include <cmath>

#include "delineate_internal.h"
#include "delineation_grid.h"
#include "pg_access.h"

namespace {

using basin_test::delineation_grid;
namespace d = delineation;

// A grid of rows x columns, flow code 1 everywhere, no basin.
delineation_grid plain_grid(int32_t rows, int32_t columns) {
  delineation_grid g;
  g.rows = rows;
  g.columns = columns;
  const size_t n = static_cast<size_t>(rows) * columns;
  g.flow.assign(n, 1);
  g.dem.assign(n, 100);
  g.basin.assign(n, 0);
  g.rfc.assign(rows, {0, columns - 1});
  return g;
}

void paint(delineation_grid &g, const std::vector<std::string> &picture) {
  // '.' no data, digits a basin, a letter the negative of its place in the
  // alphabet (a = -1)
  for (int32_t r = 0; r < g.rows; ++r)
    for (int32_t c = 0; c < g.columns; ++c) {
      const char p = picture[r][c];
      double &v = g.basin[static_cast<size_t>(r) * g.columns + c];
      v = p == '.' ? 0 : p >= 'a' ? -(p - 'a' + 1) : p - '0';
    }
}

class SharedWindow : public orven_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    user_msg.destination = UM_STDOUT;
  }
  void TearDown() override {
    shared_window_close();
    basin_test::close_delineation_grid();
    pg_exec("drop table if exists quenda", nullptr, nullptr);
    SessionTest::TearDown();
  }

  void open(const delineation_grid &g, const std::string &name) {
    const std::string dir = scratch_.path() + "/" + name;
    mkdir(dir.c_str(), 0755);
    basin_test::open_delineation_grid(dir, g);
    grid_ = g;
  }

  // The window held over the whole grid and two cells around it.
  void hold() {
    shared_window_open();
    ASSERT_TRUE(shared_window_fill(-2, grid_.rows + 1, -2, grid_.columns + 1));
    ASSERT_TRUE(shared_window_covers(-2, grid_.rows + 1, -2, grid_.columns + 1));
  }

  // Every held pixel is the raster's.
  void expect_window_is_raster() {
    const std::vector<double> cells = basin_test::basin_cells();
    for (int32_t r = 0; r < grid_.rows; ++r)
      for (int32_t c = 0; c < grid_.columns; ++c) {
        const double v = cells[static_cast<size_t>(r) * grid_.columns + c];
        EXPECT_EQ(shared_window_value(r, c), v) << "row " << r << " column " << c;
        EXPECT_EQ(*shared_window_cells(r, c), static_cast<int16_t>(std::abs(v)))
            << "row " << r << " column " << c;
      }
  }

  // Step 11's areas of basin b read through the window (which it reads
  // again) are the ones read from the raster itself: count pixels of 1 km².
  void expect_same_areas(uint32_t b, int count) {
    d::ror_basin_found = 0;
    ASSERT_TRUE(delineate_basin_11(b, b));
    const double shared = d::local_area;
    shared_window_close();
    ASSERT_TRUE(delineate_basin_11(b, b));
    EXPECT_EQ(shared, d::local_area);
    double expected = 0;
    for (int32_t r = 0; r < grid_.rows; ++r)
      for (int32_t c = 0; c < grid_.columns; ++c)
        if (std::abs(basin_test::basin_cells()[static_cast<size_t>(r) * grid_.columns + c]) == b)
          expected +=
              pixel_area(row_to_y(r, &basin_raster_header), basin_raster_header.x_axis_resolution,
                         basin_raster_header.y_axis_resolution) /
              SQUARE_METRES_PER_SQUARE_KILOMETRE;
    EXPECT_DOUBLE_EQ(d::local_area, expected);
    int found = 0;
    for (double v : basin_test::basin_cells()) found += std::abs(v) == b;
    EXPECT_EQ(found, count);
  }

  orven_test::ScratchDir scratch_;
  delineation_grid grid_;
};

TEST_F(SharedWindow, HoldsEachSignAndNoData) {
  delineation_grid g = plain_grid(3, 5);
  paint(g, {"12.ab", "9.c3.", "....."});
  g.basin[2] = 32761;  // the largest identifier
  g.basin[14] = -32761;
  open(g, "signs");
  ASSERT_FALSE(HasFatalFailure());
  hold();
  expect_window_is_raster();
  // Beyond the raster: rows outside the area, columns no data
  EXPECT_EQ(*shared_window_cells(-1, 0), OUTSIDE_AREA);
  EXPECT_EQ(*shared_window_cells(3, 2), OUTSIDE_AREA);
  EXPECT_EQ(*shared_window_cells(1, -2), 0);
  EXPECT_EQ(*shared_window_cells(1, 6), 0);
  EXPECT_FALSE(shared_window_outside_value());
}

// Basin 3's pixels east of the new basin 7 lose their way to 3's outlet:
// step 15 gives them to 7 while the window is held, and the areas see them.
TEST_F(SharedWindow, SeesTheCutOffPixels) {
  delineation_grid g = plain_grid(6, 8);
  paint(g, {"........", ".337g33.", ".337333.", ".337333.", "...7....", "........"});
  open(g, "cut");
  ASSERT_FALSE(HasFatalFailure());
  hold();
  d::min_basin_column = 3;
  d::max_basin_column = 3;
  d::min_basin_row = 1;
  d::max_basin_row = 4;
  raster_header *raster = &basin_raster_header;
  ASSERT_TRUE(
      delineate_basin_15(0, 3, 0, 7, 0, 7, 0, 5, column_to_x(1, raster), row_to_y(1, raster)));
  expect_window_is_raster();
  EXPECT_EQ(shared_window_value(2, 5), -7);
  EXPECT_EQ(d::max_basin_column, 6);
  expect_same_areas(7, 5 + 8);
}

// Hand-edited basins near: the no-data pixels that basin 7 encloses drain
// into it and become its own while the window is held.
TEST_F(SharedWindow, SeesTheEnclosedPixels) {
  ASSERT_TRUE(
      pg_exec("create temp table quenda ( obj_status_flag smallint , name character ( 64 ) , "
              "min_x_axis_coord double precision , max_x_axis_coord double precision , "
              "min_y_axis_coord double precision , max_y_axis_coord double precision )",
              nullptr, nullptr))
      << pg_message();
  ASSERT_TRUE(pg_exec("insert into quenda values ( 1 , 'EDITED' , -180 , 180 , -90 , 90 )", nullptr,
                      nullptr))
      << pg_message();
  delineation_grid g = plain_grid(7, 7);
  paint(g, {".......", ".77777.", ".7...7.", ".7...7.", ".7...7.", ".77777.", "......."});
  open(g, "enclosed");
  ASSERT_FALSE(HasFatalFailure());
  hold();
  d::min_basin_column = 1;
  d::max_basin_column = 5;
  d::min_basin_row = 1;
  d::max_basin_row = 5;
  ASSERT_TRUE(delineate_basin_09(0, 1, 7, 7));
  expect_window_is_raster();
  EXPECT_EQ(shared_window_value(3, 3), 7);
  expect_same_areas(7, 25);
}

// The marks of an enclosing basin and the labelling change the window as a
// whole: it is dropped, and no step reads it again.
TEST_F(SharedWindow, DroppedByTheMarks) {
  delineation_grid g = plain_grid(4, 4);
  paint(g, {"....", ".33.", ".33.", "...."});
  open(g, "marks");
  ASSERT_FALSE(HasFatalFailure());
  hold();
  ASSERT_TRUE(delineate_basin_07(1, 0, 3, 0, 0, 3, 0, 3));
  EXPECT_FALSE(shared_window_covers(0, 0, 0, 0));
  // Nor is it read again until the next fill
  d::min_basin_column = d::min_basin_row = 1;
  d::max_basin_column = d::max_basin_row = 2;
  ASSERT_TRUE(delineate_basin_07(0, 0, 3, 0, 0, 3, 0, 3));
  d::ror_basin_found = 0;
  ASSERT_TRUE(delineate_basin_11(3, 3));
  EXPECT_GT(d::local_area, 0);
  ASSERT_TRUE(shared_window_covers(1, 2, 1, 2));
  expect_window_is_raster();
}

}  // namespace
