// The scale arithmetic of graph windows without a display: tick steps and
// counts of the worked ranges, bases, pixel steps, the value-to-pixel
// mapping, and ranges that have no tick interval.
#include <gtest/gtest.h>

#include "xinternal.h"

namespace {

struct scale_row {
  double low, high;
  double step;
  int pieces;
  double first, last;
};

TEST(Scale, WorkedRanges) {
  const scale_row rows[] = {
      {0, 37, 10, 4, 0, 40},     {0, 95, 20, 5, 0, 100},
      {0, 1.5, 0.5, 4, 0, 2},    {0, 3, 1, 3, 0, 3},
      {-0.5, 3, 1, 4, 0, 4},     {0, 0.3, 0.1, 3, 0, 0.3},
      {12, 480, 100, 5, 0, 500}, {0, 250000, 100000, 3, 0, 300000},
      {-37, 0, 10, 4, -30, 10},  {0, 8.5, 2, 5, 0, 10},
  };
  for (const scale_row &row : rows) {
    xscale_axis axis;
    ASSERT_TRUE(xscale_compute(row.low, row.high, 800, 16, eCX, &axis))
        << row.low << " " << row.high;
    EXPECT_DOUBLE_EQ(axis.step, row.step) << row.low << " " << row.high;
    EXPECT_EQ(axis.pieces, row.pieces) << row.low << " " << row.high;
    EXPECT_NEAR(axis.first, row.first, 1e-12) << row.low << " " << row.high;
    EXPECT_NEAR(axis.last, row.last, 1e-12) << row.low << " " << row.high;
  }
}

TEST(Scale, PixelStepsOriginsAndMapping) {
  xscale_axis x, y;
  ASSERT_TRUE(xscale_compute(0, 37, 800, 16, eCX, &x));
  EXPECT_EQ(x.origin, 46);
  EXPECT_EQ(x.pixel_step, (800 - 32 - 60) / 4);
  // Ticks land on their pixels: the origin, then one pixel step each.
  for (int j = 0; j <= x.pieces; ++j)
    EXPECT_EQ(xscale_pixel(x, eCX, x.first + j * x.step), x.origin + j * x.pixel_step) << j;
  ASSERT_TRUE(xscale_compute(0, 95, 600, 16, eCY, &y));
  EXPECT_EQ(y.origin, 600 - 16 - 27);
  EXPECT_EQ(y.pixel_step, (600 - 32 - 54) / 5);
  for (int j = 0; j <= y.pieces; ++j)
    EXPECT_EQ(xscale_pixel(y, eCY, y.first + j * y.step), y.origin - j * y.pixel_step) << j;
  EXPECT_DOUBLE_EQ(y.pix_to_val * y.val_to_pix, 1.0);
  // Half way between two pixels rounds to the nearer one.
  double half = x.pix_to_val / 2;
  EXPECT_EQ(xscale_pixel(x, eCX, x.first + half * 0.9), x.origin);
  EXPECT_EQ(xscale_pixel(x, eCX, x.first + half * 1.1), x.origin + 1);
}

TEST(Scale, RangesWithoutATickIntervalDrawNothing) {
  struct {
    double low, high;
    int extent;
  } rows[] = {
      {5, 5, 800},     // a flat curve or a single point
      {0, 0, 800},     // MINY equal to MAXY
      {10, 2, 800},    // inverted
      {0, 37, 0},      // a canvas not yet sized
      {0, 37, 80},     // a canvas smaller than its margins
      {0, 1e12, 800},  // more intervals than pixels
  };
  for (const auto &row : rows) {
    xscale_axis axis;
    EXPECT_FALSE(xscale_compute(row.low, row.high, row.extent, 16, eCY, &axis))
        << row.low << " " << row.high << " " << row.extent;
    EXPECT_EQ(axis.first, axis.last);
    EXPECT_EQ(axis.pixel_step, 0);
  }
}

}  // namespace
