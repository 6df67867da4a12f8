// Geodesy: constants, distances against known geodesic values, cell and
// polygon areas, centres, line length and middle vertex, box growth.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using orven_test::StdoutCapture;

class Geodesy : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    user_msg.destination = 3;
  }
};

// Runs f with standard output captured and returns what the reporter wrote.
template <typename F>
std::string reported(F f) {
  StdoutCapture capture;
  f();
  return capture.stop();
}

void expect_report(const std::string &out, const char *function, const char *text, int id) {
  EXPECT_NE(out.find(std::string("Function:  ") + function), std::string::npos) << out;
  EXPECT_NE(out.find(text), std::string::npos) << out;
  if (id > 0)
    EXPECT_NE(out.find("MessageID: " + std::to_string(id)), std::string::npos) << out;
  else
    EXPECT_EQ(out.find("MessageID"), std::string::npos) << out;
}

double dms(double d, double m, double s) {
  return d < 0 ? -(-d + m / 60 + s / 3600) : d + m / 60 + s / 3600;
}

TEST_F(Geodesy, ConstantsComeFromTheTenDigitPi) {
  EXPECT_EQ(GC_PI, 3.141592654);
  EXPECT_EQ(degrees_to_radians(180.0), 3.141592654);
  EXPECT_DOUBLE_EQ(radians_to_degrees(3.141592654), 180.0);
  struct {
    double value, expected;
  } table[] = {
      {GDC_DEG_TO_RAD, 0.017453292522222223},   {GDC_RAD_TO_DEG, 57.29577950560105},
      {GDC_ECCENTRICITY, 0.996647189318762},    {GDC_FLATTENING, 0.00335281068123805},
      {GDC_ELLIPSOIDAL, 0.006739496775591602},  {GDC_GREAT_CIRCLE, 111132.87421890367},
      {GDC_LAT_ARC_TO_LEN, 110946.25762999848}, {GDC_LON_ARC_TO_LEN, 111319.49080780888},
  };
  for (auto &row : table) EXPECT_NEAR(row.value, row.expected, std::fabs(row.expected) * 1e-15);
}

TEST_F(Geodesy, DistanceMethods) {
  struct {
    char method;
    double lon1, lat1, lon2, lat2, expected, tolerance;
  } cases[] = {
      {0, -100, 40, -99, 40, 98200.0, 1e-6},
      {1, -100, 40, -99, 40, 85275.68, 0.01},
      {2, -100, 40, -99, 40, 85132.27, 0.01},
      {3, -100, 40, -99, 40, 85393.41, 0.01},
      {1, -100, 40, -100, 41, GDC_LAT_ARC_TO_LEN, 0.0},
      // Known geodesics on WGS84: Flinders Peak to Buninyong; one degree of
      // the equator (a times the angle); meridian arcs from the equator to
      // 45 degrees and from 10 to 60 degrees.
      {3, dms(144, 25, 29.52440), dms(-37, 57, 3.72030), dms(143, 55, 35.38390),
       dms(-37, 39, 10.15610), 54972.271, 0.001},
      {3, 0, 0, 1, 0, 111319.4908, 0.001},
      {3, 0, 0, 0, 45, 4984944.378, 0.002},
      {3, 7, 10, 7, 60, 5548217.986, 0.002},
  };
  for (auto &c : cases)
    EXPECT_NEAR(distance(c.method, c.lon1, c.lat1, c.lon2, c.lat2), c.expected, c.tolerance)
        << "method " << int(c.method) << " to " << c.lon2 << "," << c.lat2;
  for (char method = 0; method < 5; ++method)
    EXPECT_EQ(distance(method, 12.5, -33.1, 12.5, -33.1), 0.0);
}

TEST_F(Geodesy, EllipsoidalDistanceOfNearlyAntipodalPoints) {
  // The iteration does not settle for these: the exact inverse stands in,
  // within a millimetre of GeodSolve -i on the same ellipsoid, and the call
  // returns at once.
  const struct {
    double lon1, lat1, lon2, lat2, geodsolve;
  } pairs[] = {{0, 0, 179.5, 0.5, 19936288.578833},
               {0, 0, 179.7, 0.2, 19975624.276854},
               {0, 0, 180, 0, 20003931.458460},
               {-30, 10, 149.9, -10.05, 19997550.697392},
               {20, -0.3, -160.2, 0.31, 19999195.172869}};
  auto start = std::chrono::steady_clock::now();
  for (auto &p : pairs)
    EXPECT_NEAR(distance(GC_DISTANCE_ELLIPSOIDAL, p.lon1, p.lat1, p.lon2, p.lat2), p.geodsolve,
                1e-3)
        << p.lon2 << "," << p.lat2;
  // Far past what any machine takes for five calls: only an iteration that
  // never settles comes near it
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // Where the iteration settles its own figure stands (the ten-digit pi in
  // its conversions keeps it a little off the exact one).
  EXPECT_NEAR(distance(GC_DISTANCE_ELLIPSOIDAL, 0, 0, 179, 0.9), 19869587.282924, 5.0);
}

TEST_F(Geodesy, AuthalicAndGeocentricLatitudes) {
  double beta, radius;
  authalic_latitude(0.0, &beta, &radius);
  EXPECT_EQ(beta, 0.0);
  EXPECT_NEAR(radius, 6371007.181, 0.001);
  authalic_latitude(90.0, &beta, &radius);
  EXPECT_NEAR(beta, 90.0, 1e-7);
  EXPECT_LT(beta, 90.0);  // 89.99999998..., the ten-digit pi
  authalic_latitude(-45.0, &beta, &radius);
  EXPECT_NEAR(beta, -44.8717, 1e-3);
  EXPECT_NEAR(radius, 6371007.181, 0.001);
  EXPECT_NEAR(geocentric_latitude(45.0), 44.8076, 1e-3);
  EXPECT_EQ(geocentric_latitude(0.0), 0.0);
}

TEST_F(Geodesy, PixelAreas) {
  EXPECT_NEAR(pixel_area(0.0, 1.0, 1.0), 1.2364e10, 0.0001e10);
  // The cells of a 0.1 degree grid add up to the ellipsoid's surface, up to
  // the cell height being taken in geodetic rather than authalic latitude.
  double total = 0.0;
  for (int row = 0; row < 1800; ++row)
    total += 3600 * pixel_area(-90.0 + 0.05 + row * 0.1, 0.1, 0.1);
  EXPECT_NEAR(total / 510065621.718e6, 1.0, 2e-3);
  // Symmetric about the equator up to the ten-digit pi, largest there.
  EXPECT_NEAR(pixel_area(30.0, 0.5, 0.25) / pixel_area(-30.0, 0.5, 0.25), 1.0, 1e-9);
  EXPECT_GT(pixel_area(0.0, 1, 1), pixel_area(1.0, 1, 1));
}

TEST_F(Geodesy, PolygonAndObjectAreas) {
  // A 5 x 5 degree box and a 1 x 1 degree hole; exact ellipsoidal areas of
  // latitude-longitude boxes from the authalic latitudes.
  const double box = 228198812541.19, hole = 9273263735.95;
  std::vector<double> ring = {-105, 40, -100, 40, -100, 45, -105, 45, -105, 40};
  double area = 0;
  ASSERT_TRUE(polygon_area(5, ring.data(), 0.01, &area));
  EXPECT_NEAR(area / box, 1.0, 2e-3);

  std::vector<double> coords = {-105, 40,   -102.5, 40,   -100, 40,   -100, 45,   -105, 45,   -105,
                                40,   -103, 41,     -102, 41,   -102, 42,   -103, 42,   -103, 41};
  int32_t lengths[] = {6, 5};
  ASSERT_TRUE(object_area(2, lengths, coords.data(), 0.01, &area));
  EXPECT_NEAR(area / (box - hole), 1.0, 2e-3);

  area = 5;
  EXPECT_FALSE(polygon_area(0, ring.data(), 0.01, &area));
  EXPECT_EQ(area, 0.0);
}

TEST_F(Geodesy, PolygonCenter) {
  raster_header grid;
  memset(&grid, 0, sizeof grid);
  grid.benchmark_y_axis_coordinate = 10.0;
  grid.x_axis_resolution = grid.y_axis_resolution = 1.0;
  double lon = 0, lat = 0;

  // A U shape whose middle column lies in its gap: the nearest interval's
  // middle cell is taken.
  std::vector<double> u = {0.5, 0.5, 6.5, 0.5, 6.5, 4.5, 4.5, 4.5, 4.5,
                           1.5, 2.5, 1.5, 2.5, 4.5, 0.5, 4.5, 0.5, 0.5};
  ASSERT_TRUE(polygon_center(9, u.data(), &grid, &lon, &lat));
  EXPECT_EQ(lat, 2.0);
  EXPECT_EQ(lon, 5.0);

  // A sliver between two columns of centres falls back to the centroid.
  std::vector<double> sliver = {3.2, 0.5, 3.4, 0.7, 3.4, 5.5, 3.2, 5.3, 3.2, 0.5};
  ASSERT_TRUE(polygon_center(5, sliver.data(), &grid, &lon, &lat));
  EXPECT_NEAR(lon, 3.3, 1e-9);
  EXPECT_NEAR(lat, 3.0, 1e-9);

  // So does a thin rectangle between two centres (its row holds only an
  // empty pair, no cell inside it).
  std::vector<double> thin = {3.2, 0.5, 3.4, 0.5, 3.4, 5.5, 3.2, 5.5, 3.2, 0.5};
  ASSERT_TRUE(polygon_center(5, thin.data(), &grid, &lon, &lat));
  EXPECT_NEAR(lon, 3.3, 1e-9);
  EXPECT_NEAR(lat, 3.0, 1e-9);

  std::vector<double> flat = {3.25, 0.5, 3.25, 2.5, 3.25, 4.5, 3.25, 0.5};
  std::string out =
      reported([&] { EXPECT_FALSE(polygon_center(4, flat.data(), &grid, &lon, &lat)); });
  expect_report(out, "polygon_center",
                "Non-contiguous polygon-- No interval found at latitude 2.000000", 0);

  out = reported([&] { EXPECT_FALSE(polygon_center(0, flat.data(), &grid, &lon, &lat)); });
  expect_report(out, "polygon_center", "Invalid polygon", 0);
}

TEST_F(Geodesy, LineLengthAndMidpoint) {
  // Segments of about 10 and 30 km along the equator.
  double d1 = 10000 / GDC_LON_ARC_TO_LEN, d2 = 30000 / GDC_LON_ARC_TO_LEN;
  std::vector<double> line = {0, 0, d1, 0, d1 + d2, 0};
  double length = 0, x = 0, y = 0;
  line_length(3, line.data(), 3, &length);
  EXPECT_NEAR(length, 40000, 0.01);
  line_length(1, line.data(), 3, &length);
  EXPECT_EQ(length, 0);
  ASSERT_TRUE(line_midpoint(3, line.data(), 3, &x, &y));
  EXPECT_EQ(x, d1);  // the target lies 10 km past it and 20 km before the end
  ASSERT_TRUE(line_midpoint(2, line.data(), 3, &x, &y));
  EXPECT_EQ(x, d1);  // half way exactly: the end vertex
  ASSERT_TRUE(line_midpoint(1, line.data(), 3, &x, &y));
  EXPECT_EQ(x, 0);
  std::string out = reported([&] { EXPECT_FALSE(line_midpoint(3, nullptr, 3, &x, &y)); });
  expect_report(out, "line_midpoint", "Valid pointer not passed into function", 0);
  // No vertex at all: refused, the outputs left alone.
  for (int32_t count : {0, -2}) {
    x = y = 7;
    out = reported([&] { EXPECT_FALSE(line_midpoint(count, line.data(), 3, &x, &y)); });
    expect_report(out, "line_midpoint", "Invalid number of vertices", 0);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
  }
}

TEST_F(Geodesy, RegionBufferChecks) {
  struct {
    double min_lon, max_lon, min_lat, max_lat, precision;
    const char *text;
    int id;
  } cases[] = {
      {-100, -99, 40, 41, 0.0, "Invalid precision encountered", 1},
      {-100, -99, 40, 41, 90.5, "Invalid precision encountered", 2},
      {-181, -99, 40, 41, 0.01, "Invalid longitude encountered", 1},
      {-100, 181, 40, 41, 0.01, "Invalid longitude encountered", 2},
      {-100, -99, -91, 41, 0.01, "Invalid latitude encountered", 1},
      {-100, -99, 40, 91, 0.01, "Invalid latitude encountered", 2},
  };
  for (auto &c : cases) {
    double box[] = {c.min_lon, c.max_lon, c.min_lat, c.max_lat};
    std::string out = reported([&] {
      EXPECT_FALSE(
          region_buffer(REGION_BUFFER_ALL, &box[0], &box[1], &box[2], &box[3], 1000, c.precision));
    });
    expect_report(out, "region_buffer", c.text, c.id);
    EXPECT_EQ(box[0], c.min_lon);  // a failed call changes nothing
    EXPECT_EQ(box[3], c.max_lat);
  }
}

TEST_F(Geodesy, RegionBufferGrowth) {
  // Zero buffer: only the reversed limits are put in order.
  double w = -99, e = -100, s = 41, n = 40;
  ASSERT_TRUE(region_buffer(REGION_BUFFER_ALL, &w, &e, &s, &n, 0, 0.001));
  EXPECT_EQ(w, -100);
  EXPECT_EQ(e, -99);
  EXPECT_EQ(s, 40);
  EXPECT_EQ(n, 41);

  // 10 km on every side, steps of 0.001 degree: each side ends within one
  // step beyond the distance.
  ASSERT_TRUE(region_buffer(REGION_BUFFER_ALL, &w, &e, &s, &n, 10000, 0.001));
  double east_step = distance(GC_DISTANCE_ELLIPSOIDAL, -99, 41, -99.001, 41),
         north_step = distance(GC_DISTANCE_ELLIPSOIDAL, 0, 41, 0, 41.001);
  double d_east = distance(GC_DISTANCE_ELLIPSOIDAL, -99, 41, e, 41),
         d_west = distance(GC_DISTANCE_ELLIPSOIDAL, -100, 41, w, 41);
  EXPECT_GE(d_east, 10000);
  EXPECT_LT(d_east, 10000 + east_step);
  EXPECT_GE(d_west, 10000);
  EXPECT_LT(d_west, 10000 + east_step);
  double middle = (w + e) / 2;
  double d_north = distance(GC_DISTANCE_ELLIPSOIDAL, middle, 41, middle, n),
         d_south = distance(GC_DISTANCE_ELLIPSOIDAL, middle, 40, middle, s);
  EXPECT_GE(d_north, 10000);
  EXPECT_LT(d_north, 10000 + north_step);
  EXPECT_GE(d_south, 10000);
  EXPECT_LT(d_south, 10000 + north_step);

  // REGION_BUFFER_EAST grows the east side only.
  double w3 = -100, e3 = -99, s3 = 40, n3 = 41;
  ASSERT_TRUE(region_buffer(REGION_BUFFER_EAST, &w3, &e3, &s3, &n3, 10000, 0.001));
  EXPECT_EQ(w3, -100);
  EXPECT_EQ(s3, 40);
  EXPECT_EQ(n3, 41);
  EXPECT_DOUBLE_EQ(e3, e);

  // Near the pole and near 180 degrees the limits hold.
  double pw = 170, pe = 179.9, ps = 89, pn = 89.9;
  ASSERT_TRUE(region_buffer(REGION_BUFFER_ALL, &pw, &pe, &ps, &pn, 500000, 0.01));
  EXPECT_EQ(pn, 90.0);
  EXPECT_EQ(pe, 180.0);
  EXPECT_LT(pw, 170);
  EXPECT_LT(ps, 89);
}

}  // namespace
