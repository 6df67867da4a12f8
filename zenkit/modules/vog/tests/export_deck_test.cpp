// Export decks without a display: the resampling of ordinates at a whole-hour
// interval (whole-hour, interpolated, half-hourly and one-minute ordinates,
// and the refusals) and decks written byte for byte.
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vog.h"

namespace {

// Times are multiplied out from i rather than summed, so rounding does not build up over the 1441
// one-minute ordinates. A count of 0 gives an empty vector.
std::vector<tDD> ordinates(int count, double interval, double (*flow)(double)) {
  std::vector<tDD> points(count);
  for (int i = 0; i < count; ++i) points[i] = {i * interval, flow(i * interval)};
  return points;
}

double rising_root(double t) {
  return 10 * std::sqrt(t);
}
// Rises to 30 at hour 6 and is back to 0 at hour 18 (30 - 2.5 * 12); fmax holds it at 0 after
// that.
double triangle(double t) {
  return t <= 6 ? 5 * t : std::fmax(0, 30 - 2.5 * (t - 6));
}

// The exported values: the y of points 2, 4, ..., count.
std::vector<double> values(const tDD *series, int32_t count) {
  // `count` is the index of the last point, not the number of points, so the loop includes it: a
  // count of 12 gives six values.
  std::vector<double> v;
  for (int32_t k = 2; k <= count; k += 2) v.push_back(series[k].y);
  return v;
}

class ExportTest : public ::testing::Test {
 protected:
  // A refused export leaves series_ null, which free accepts.
  void TearDown() override { free(series_); }
  int make(const std::vector<tDD> &points, int interval) {
    return vog_make_export(points.data(), static_cast<int32_t>(points.size()), &series_, &count_,
                           interval);
  }
  tDD *series_ = nullptr;
  int32_t count_ = 0;
};

TEST_F(ExportTest, HourlyOrdinatesEverySixHoursMakeAStaircase) {
  // 30 hours: n = 5, six values, the last 0.
  ASSERT_EQ(make(ordinates(31, 1.0, rising_root), 6), 0);
  ASSERT_EQ(count_, 12);
  std::vector<double> v = values(series_, count_);
  ASSERT_EQ(v.size(), 6u);
  // Hour 6 * j is itself an hourly ordinate, so the value is taken as it stands and compared
  // without a tolerance of its own.
  for (int j = 1; j <= 5; ++j) EXPECT_DOUBLE_EQ(v[j - 1], rising_root(6.0 * j)) << j;
  // The closing 0 replaces nothing by chance: rising_root(30) is about 54.8, so a copied last
  // ordinate would show here.
  EXPECT_EQ(v[5], 0.0);
  // Each step's two points share its time: the previous and the new value.
  EXPECT_EQ(series_[0].x, 0.0);
  EXPECT_EQ(series_[0].y, 0.0);
  for (int32_t k = 2; k <= count_; k += 2) {
    EXPECT_DOUBLE_EQ(series_[k - 1].x, series_[k].x);
    EXPECT_DOUBLE_EQ(series_[k - 1].y, series_[k - 2].y);
    // The time runs one step past the data: point 12 lies at 36 hours, though the last ordinate is
    // at 30.
    EXPECT_DOUBLE_EQ(series_[k].x, 6.0 * (k / 2));
  }
}

TEST_F(ExportTest, ValuesBetweenOrdinatesAreInterpolated) {
  struct resample_case {
    const char *what;
    int count;
    double interval;
    int hours;
    // The steps that fit into the span: 145 ten-minute ordinates cover 24 hours, which at 8 hours
    // makes 3.
    int32_t steps;  // n
  } cases[] = {
      {"two-hourly at 3 hours", 13, 2.0, 3, 8},
      {"hourly at 1 hour", 25, 1.0, 1, 24},
      // Ordinates under an hour apart: each value at its own time, never a
      // later ordinate's, and none read past the last one.
      {"half-hourly at 1 hour", 49, 0.5, 1, 24},
      {"half-hourly at 4 hours", 49, 0.5, 4, 6},
      {"one-minute at 1 hour", 1441, 1.0 / 60, 1, 24},
      {"one-minute at 6 hours", 1441, 1.0 / 60, 6, 4},
      {"ten-minute at 8 hours", 145, 1.0 / 6, 8, 3},
  };
  for (const resample_case &c : cases) {
    std::vector<tDD> points = ordinates(c.count, c.interval, triangle);
    ASSERT_EQ(make(points, c.hours), 0) << c.what;
    // Two points per value and one value more than steps: 8 steps give 18.
    ASSERT_EQ(count_, 2 * (c.steps + 1)) << c.what;
    std::vector<double> v = values(series_, count_);
    // The bends of the triangle, at hours 6 and 18, fall on ordinates in every case, so straight
    // interpolation gives the triangle's own value. Two-hourly at 3 hours: halfway between 10 at
    // hour 2 and 20 at hour 4 is 15, which is 5 * 3.
    for (int j = 1; j <= c.steps; ++j)
      EXPECT_NEAR(v[j - 1], triangle(j * c.hours), 1e-9) << c.what << " step " << j;
    EXPECT_EQ(v.back(), 0.0) << c.what;
    // Point count_ - 2 carries the last value taken from the data; only the closing 0 may lie
    // beyond the last ordinate.
    EXPECT_LE(series_[count_ - 2].x, points.back().x + 1e-9) << c.what;
  }
}

// The resampling as first written, for ordinates a whole number of hours
// apart, where it reads the right ordinates.
std::vector<double> first_written(const std::vector<tDD> &y, int interval) {
  const double d = y[1].x - y[0].x, r = interval / d;
  const int n = static_cast<int>((y.size() - 1) * d / interval);
  std::vector<double> v;
  // s is the index of the ordinate at or before t. It advances by the whole part of r, or by r
  // itself when the interval is shorter than d (d = 3, interval 1: a third at a time).
  double s = std::trunc(r) != 0 ? std::trunc(r) : r;
  for (int j = 1; j <= n; ++j) {
    const double t = j * static_cast<double>(interval);
    // With d of 1 or more two neighbouring ordinates never share a whole hour, so this stays idle
    // for the spacings compared below.
    if (std::trunc((s + 1) * d) == std::trunc(s * d)) s += 1;
    // Makes up for the fraction of r dropped from the advance. With d = 2 and interval 3, r = 1.5
    // advances s by 1; at j = 3, t = 9 is past (3 + 1) * 2 = 8, so s becomes 4 and the value is
    // interpolated from hour 8.
    if (t > (s + 1) * d) s += 1;
    const int i = static_cast<int>(std::trunc(s));
    v.push_back(std::trunc(i * d) == t ? y[i].y : y[i].y + (t - i * d) * (y[i + 1].y - y[i].y) / d);
    s += std::trunc(r) != 0 ? std::trunc(r) : r;
  }
  v.push_back(0);
  return v;
}

TEST_F(ExportTest, WholeHourOrdinatesKeepTheirFirstResults) {
  int compared = 0;
  for (double d : {1.0, 2.0, 3.0})
    for (int interval : {1, 2, 3, 4, 6, 8, 12, 24})
      for (int count : {9, 25, 49, 73}) {
        std::vector<tDD> points = ordinates(count, d, triangle);
        // Less than one step is refused by the export with 1, so there is nothing to compare, as
        // with 9 hourly ordinates at 12 hours.
        if ((count - 1) * d / interval < 1) continue;
        ASSERT_EQ(make(points, interval), 0);
        std::vector<double> got = values(series_, count_), want = first_written(points, interval);
        ASSERT_EQ(got.size(), want.size()) << d << " " << interval << " " << count;
        for (size_t k = 0; k < got.size(); ++k)
          EXPECT_NEAR(got[k], want[k], 1e-9) << d << " " << interval << " " << count << " " << k;
        ++compared;
      }
  // 3 of the 96 combinations are too short, which leaves 93; the bound keeps the test from passing
  // on skipped cases alone.
  EXPECT_GT(compared, 50);
}

TEST_F(ExportTest, RefusalsHoldNoSeries) {
  struct refusal {
    const char *what;
    int count;
    double interval;
    // The result is 2 for an interval that is not positive and 1 for ordinates that do not fill a
    // single step.
    int hours, result;
  } cases[] = {
      {"no interval", 31, 1.0, 0, 2},
      {"negative interval", 31, 1.0, -6, 2},
      {"shorter than one step", 5, 1.0, 6, 1},
      {"a one-minute hydrograph of 30 minutes", 31, 1.0 / 60, 1, 1},
      {"one ordinate", 1, 1.0, 1, 1},
      {"no ordinates", 0, 1.0, 1, 1},
      {"ordinates without time between them", 5, 0.0, 1, 1},
  };
  for (const refusal &c : cases) {
    std::vector<tDD> points = ordinates(c.count, c.interval, triangle);
    // A good export first fills series_ and count_, so the null and 0 checked below must come from
    // the refusal itself.
    ASSERT_EQ(make(ordinates(31, 1.0, triangle), 1), 0);
    EXPECT_EQ(
        vog_make_export(c.count ? points.data() : nullptr, c.count, &series_, &count_, c.hours),
        c.result)
        << c.what;
    EXPECT_EQ(series_, nullptr) << c.what;
    EXPECT_EQ(count_, 0) << c.what;
  }
}

std::string deck(const char *name, double area, bool english, int interval, int count,
                 double step) {
  std::vector<tDD> points(count);
  for (int i = 0; i < count; ++i) points[i] = {1.0 * i, i * step};
  tDD *series = nullptr;
  int32_t pairs = 0;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns a
  // string.
  EXPECT_EQ(vog_make_export(points.data(), count, &series, &pairs, interval), 0);
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  EXPECT_EQ(vog_write_deck(out, name, area, english, interval, series, pairs), 0);
  // The stream sets text and size on a flush or close, so they can be read only after this; the
  // buffer is then the caller's to free.
  fclose(out);
  std::string result(text, size);
  free(text);
  free(series);
  return result;
}

TEST(ExportDeck, CardsByteForByte) {
  struct deck_case {
    const char *what, *name;
    double area;
    bool english;
    // 14 hourly ordinates span 13 steps, which with the closing 0 makes 14 values, two cards of
    // seven. One ordinate more puts the 0 alone on a third card.
    int interval, count;
    double step;
    // The long name is cut to "Upper Long River at" on the first card and to its first 8
    // characters, "Upper Lo", on the second. The first flow in cfs is 1.5 * 35.31, or 53.0.
    const char *expected;
  } cases[] = {
      {"14 values make two full cards", "Basin 7", 73.5, false, 1, 14, 1.5,
       "Basin 7                        73.5   14           METR     0.000\n"
       "  Basin 7  INFW    1  Basin 7  SQIN    1\n"
       "       1.5       3.0       4.5       6.0       7.5       9.0      10.5\n"
       "      12.0      13.5      15.0      16.5      18.0      19.5       0.0\n"},
      // 1,000 km2 is 386.1 square miles; flows in cfs.
      {"15 values in English with a long name", "Upper Long River at Bridge", 1000, true, 1, 15,
       1.5,
       "Upper Long River at           386.1   15           ENGL     0.000\n"
       "  Upper Lo INFW    1  Upper Lo SQIN    1\n"
       "      53.0     105.9     158.9     211.9     264.9     317.8     370.8\n"
       "     423.8     476.7     529.7     582.7     635.7     688.6     741.6\n"
       "       0.0\n"},
      {"30 hours at 6", "Basin 7", 73.5, false, 6, 31, 2.0,
       "Basin 7                        73.5    6           METR     0.000\n"
       "  Basin 7  INFW    6  Basin 7  SQIN    6\n"
       "      12.0      24.0      36.0      48.0      60.0       0.0\n"},
  };
  for (const deck_case &c : cases)
    EXPECT_EQ(deck(c.name, c.area, c.english, c.interval, c.count, c.step), c.expected) << c.what;
}

}  // namespace
