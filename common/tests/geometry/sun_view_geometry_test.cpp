// Sun angles against published ephemerides, and satellite parallax.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "test_support.h"

namespace {

class SunViewGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    user_msg.destination = 3;
  }
};

struct Sun {
  double azimuth, zenith;
};

Sun sun_at(int year, int month, int day, int hour, int minute, int second, double lat, double lon) {
  Sun s{0, 0};
  EXPECT_TRUE(solar_angles(SOLAR_ANGLES_TIME, year, month, day, hour, minute, second, 0, 0, nullptr,
                           nullptr));
  EXPECT_TRUE(solar_angles(SOLAR_ANGLES_LATITUDE, 0, 0, 0, 0, 0, 0, lat, 0, nullptr, nullptr));
  EXPECT_TRUE(
      solar_angles(SOLAR_ANGLES_LONGITUDE, 0, 0, 0, 0, 0, 0, 0, lon, &s.azimuth, &s.zenith));
  return s;
}

TEST_F(SunViewGeometry, SunAnglesAgainstEphemerides) {
  struct {
    int year, month, day, hour, minute, second;
    double lat, lon, zenith, azimuth, tolerance;
  } cases[] = {
      // Equinox noon at (0, 0): the equation of time of about -7.3 minutes
      // keeps the sun east of the meridian.
      {2007, 3, 21, 12, 0, 0, 0, 0, 1.83, 83.9, 0.05},
      // Solstice at 40 N 90 W near local noon: zenith 40 - 23.44.
      {2007, 6, 21, 18, 0, 0, 40, -90, 16.56, 178.6, 0.05},
      // 1992 October 13.0: apparent right ascension 198.38083 and
      // declination -7.78507 (Meeus, Astronomical Algorithms, example 25.a)
      // with the mean sidereal time of that instant give these.
      {1992, 10, 13, 0, 0, 0, 40, -170, 49.3688, 197.6383, 0.03},
      {1992, 10, 13, 0, 0, 0, -30, 150, 33.3749, 53.6934, 0.03},
      {1992, 10, 13, 0, 0, 0, 10, 120, 59.0767, 105.4243, 0.03},
      // NREL solar position algorithm report, 2003-10-17 12:30:30 at -7 h,
      // Golden, Colorado: topocentric zenith 50.11162 and azimuth 194.34024;
      // without refraction and seen from the earth's centre the zenith is
      // about 50.126.
      {2003, 10, 17, 19, 30, 30, 39.742476, -105.1786, 50.126, 194.340, 0.03},
  };
  for (auto &c : cases) {
    Sun s = sun_at(c.year, c.month, c.day, c.hour, c.minute, c.second, c.lat, c.lon);
    EXPECT_NEAR(s.zenith, c.zenith, c.tolerance) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_NEAR(s.azimuth, c.azimuth, c.tolerance) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST_F(SunViewGeometry, BelowTheHorizonGivesTheMostNegativeDouble) {
  Sun s = sun_at(2007, 3, 21, 0, 0, 0, 0, 0);
  EXPECT_EQ(s.zenith, -DBL_MAX);
  EXPECT_EQ(s.azimuth, -DBL_MAX);
}

TEST_F(SunViewGeometry, OptionsTwoAndThreeReuseTheSunOfOptionOne) {
  // One time, a row of latitudes and a row of longitudes, as an image sweep
  // calls it; the sun's subsolar point has the smallest zenith.
  ASSERT_TRUE(solar_angles(SOLAR_ANGLES_TIME, 2007, 6, 21, 12, 0, 0, 0, 0, nullptr, nullptr));
  double best = 1e9, best_lat = 0, best_lon = 0;
  for (double lat = -10; lat <= 40; lat += 1) {
    solar_angles(SOLAR_ANGLES_LATITUDE, 0, 0, 0, 0, 0, 0, lat, 0, nullptr, nullptr);
    for (double lon = -20; lon <= 20; lon += 1) {
      double az, zen;
      solar_angles(SOLAR_ANGLES_LONGITUDE, 0, 0, 0, 0, 0, 0, 0, lon, &az, &zen);
      if (zen >= 0 && zen < best) best = zen, best_lat = lat, best_lon = lon;
    }
  }
  EXPECT_EQ(best_lat, 23);
  EXPECT_EQ(best_lon, 0);
  EXPECT_LT(best, 1.0);
  EXPECT_TRUE(solar_angles(7, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr));  // any other option
}

TEST_F(SunViewGeometry, BadInputIsReportedAndKeepsTheSun) {
  Sun before = sun_at(2007, 6, 21, 18, 0, 0, 40, -90);
  struct {
    int year, month, day, hour;
    double lat, lon;
    const char *text;
  } cases[] = {
      {2007, 3, 21, 12, 91, 0, "Improper input coordinate"},
      {2007, 3, 21, 12, 0, -181, "Improper input coordinate"},
      {2001, 2, 29, 12, 0, 0, "Invalid date"},
      {2007, 3, 21, 25, 0, 0, "Invalid time"},
  };
  for (auto &c : cases) {
    orven_test::StdoutCapture capture;
    EXPECT_FALSE(solar_angles(SOLAR_ANGLES_TIME, c.year, c.month, c.day, c.hour, 0, 0, c.lat, c.lon,
                              nullptr, nullptr));
    std::string out = capture.stop();
    EXPECT_NE(out.find("Function:  solar_angle\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
  Sun after{0, 0};
  solar_angles(SOLAR_ANGLES_LATITUDE, 0, 0, 0, 0, 0, 0, 40, 0, nullptr, nullptr);
  solar_angles(SOLAR_ANGLES_LONGITUDE, 0, 0, 0, 0, 0, 0, 0, -90, &after.azimuth, &after.zenith);
  EXPECT_EQ(after.zenith, before.zenith);
  EXPECT_EQ(after.azimuth, before.azimuth);
}

TEST_F(SunViewGeometry, Parallax) {
  const double earth = 6371000.0, geostationary = 42164000.0;
  double p_lon = 0, p_lat = 0, shift = 0;
  // On the ground the point shows where it is.
  ASSERT_TRUE(parallax(0, 0, geostationary, 10, 40, 0, earth, &p_lon, &p_lat, &shift));
  EXPECT_NEAR(shift, 0, 1e-3);
  EXPECT_NEAR(p_lon, 10, 1e-7);
  EXPECT_NEAR(p_lat, 40, 1e-7);

  // A cloud top 10 km up shows farther from the sub-satellite point, by
  // about its height times the tangent of the view zenith angle.
  ASSERT_TRUE(parallax(0, 0, geostationary, 10, 40, 10000, earth, &p_lon, &p_lat, &shift));
  EXPECT_GT(shift, 8000);
  EXPECT_LT(shift, 12000);
  EXPECT_GT(p_lat, 40);
  EXPECT_GT(p_lon, 10);
  double moved = distance(GC_DISTANCE_GREAT_CIRCLE, 10, 40, p_lon, p_lat);
  EXPECT_NEAR(moved, shift, 0.01 * shift);

  // A point whose line of sight passes beside the sphere, and the point
  // straight below the satellite, fail.
  EXPECT_FALSE(parallax(0, 0, geostationary, 85, 0, 1000000, earth, &p_lon, &p_lat, &shift));
  EXPECT_FALSE(parallax(5, 5, geostationary, 5, 5, 1000, earth, &p_lon, &p_lat, &shift));
}

}  // namespace
