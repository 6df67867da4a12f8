/*
 * Exercises the routines that turn coordinate text into decimal degrees and back, split degrees
 * into minutes and seconds, check ranges, and derive the limits, offsets and resolutions of a
 * raster grid. Refusals are observed through the global user_msg and captured standard output,
 * while the style of formatted text depends on the global coord_format.dms. The CoordinateText
 * fixture therefore resets both globals before a test, and the raster tests do without it. Tables
 * of cases carry most of the input rules, so a new rule is usually a new row.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "test_support.h"

namespace {

using orven_test::StdoutCapture;

class CoordinateText : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    coord_format.dms = 0;
  }
  // The Format test leaves dms at 1, so it is put back here for whatever test runs next in the
  // same program.
  void TearDown() override { coord_format.dms = 0; }
};

// A longitude without a letter is counted positive to the west, so "-105.5" comes out as +105.5,
// whereas with E the written sign holds. A latitude keeps its written sign with N or without a
// letter, and S turns it round.
TEST_F(CoordinateText, DecodeAccepted) {
  struct Case {
    unsigned char latitude;
    const char *text;
    double value;
  } cases[] = {
      {COORDINATE_LATITUDE, "45 30 15 N", 45.0 + 30.0 / 60.0 + 15.0 / 3600.0},
      {COORDINATE_LATITUDE, "  45 30 15   s ", -(45.0 + 30.0 / 60.0 + 15.0 / 3600.0)},
      {COORDINATE_LONGITUDE, "105.5", -105.5},  // a longitude without letter is west
      {COORDINATE_LONGITUDE, "105.5 E", 105.5},
      {COORDINATE_LONGITUDE, "-105.5", 105.5},
      {COORDINATE_LATITUDE, "45.25", 45.25},
      {COORDINATE_LATITUDE, "-45.25 N", -45.25},
      // The degrees' sign covers unsigned minutes and seconds.
      {COORDINATE_LATITUDE, "-12 30 0", -12.5},
      {COORDINATE_LATITUDE, "-12 -30 -0", -12.5},
      {COORDINATE_LATITUDE, "-0 30 0", -0.5},
      // Zero degrees have no sign: the minutes' (or seconds') sign holds.
      {COORDINATE_LATITUDE, "0 -30 0 N", -0.5},
      {COORDINATE_LATITUDE, "0 0 -36", -0.01},
      {COORDINATE_LONGITUDE, "0 -30 0 E", -0.5},
      {COORDINATE_LONGITUDE, "-12 30 0 W", 12.5},
      {COORDINATE_LONGITUDE, "180 0 0 e", 180.0},
  };
  for (const Case &c : cases) {
    // decode_coordinate trims its argument in place, so the literal is copied to a writable buffer
    // first.
    char text[64];
    snprintf(text, sizeof text, "%s", c.text);
    // 999 lies outside both ranges, so a result that was never written cannot pass as a decoded
    // one.
    double value = 999;
    EXPECT_TRUE(decode_coordinate(c.latitude, &value, text)) << c.text;
    EXPECT_NEAR(value, c.value, 1e-12) << c.text;
  }
  char text[] = "  45 N ";
  double value = 0;
  EXPECT_TRUE(decode_coordinate(COORDINATE_LATITUDE, &value, text));
  EXPECT_STREQ(text, "45 N");  // trimmed in place
}

TEST_F(CoordinateText, DecodeRefused) {
  struct Case {
    unsigned char latitude;
    const char *text;
    // Expected in user_msg.option: -1 goes with the two general messages, 307 with a part that is
    // no integer, 308 and 309 with a part that is no real.
    int32_t code;
    // Tells apart refusals that share a message. "Text string is invalid" has ids 1 to 7 here, and
    // "Coordinate is invalid" has 1 for a longitude and 2 for a latitude.
    int32_t id;
    const char *message;
  } cases[] = {
      {COORDINATE_LATITUDE, "   ", -1, 1, "Text string is invalid"},
      {COORDINATE_LATITUDE, "1 2 3 4 N", -1, 2, "Text string is invalid"},
      {COORDINATE_LATITUDE, "1 2 3 4", -1, 3, "Text string is invalid"},
      {COORDINATE_LATITUDE, "45 30 15 NN", -1, 4, "Text string is invalid"},
      {COORDINATE_LONGITUDE, "105 30 15 N", -1, 5, "Text string is invalid"},
      {COORDINATE_LATITUDE, "45 30 E", -1, 6, "Text string is invalid"},
      {COORDINATE_LONGITUDE, "105 30", -1, 7, "Text string is invalid"},
      {COORDINATE_LATITUDE, "45 N 30", 307, 2, "N is an invalid integer"},
      {COORDINATE_LATITUDE, "45N", 309, 1, "45N is an invalid real"},
      {COORDINATE_LATITUDE, "4x 30 0", 307, 1, "4x is an invalid integer"},
      {COORDINATE_LATITUDE, "45 30 1e999 N", 308, 2, "1e999 is an invalid real"},
      {COORDINATE_LATITUDE, "91", -1, 2, "Coordinate is invalid"},
      {COORDINATE_LONGITUDE, "180 0 1 E", -1, 1, "Coordinate is invalid"},
      // Contrary written signs are not a coordinate.
      {COORDINATE_LATITUDE, "12 -30 0", -1, 7, "Text string is invalid"},
      {COORDINATE_LATITUDE, "-12 +30 0", -1, 7, "Text string is invalid"},
      {COORDINATE_LATITUDE, "-12 30 +5", -1, 7, "Text string is invalid"},
      // The most negative 32-bit parts have no positive counterpart.
      {COORDINATE_LONGITUDE, "-2147483648 0 0 E", -1, 1, "Coordinate is invalid"},
      {COORDINATE_LATITUDE, "-0 -2147483648 0", -1, 2, "Coordinate is invalid"},
  };
  for (const Case &c : cases) {
    // Reset for each row, or the option and id left by the row before could satisfy the checks.
    orven_test::reset_user_msg();
    char text[64];
    snprintf(text, sizeof text, "%s", c.text);
    double value = 999;
    StdoutCapture capture;
    EXPECT_FALSE(decode_coordinate(c.latitude, &value, text)) << c.text;
    std::string out = capture.stop();
    // A refusal must leave the caller's value as it was.
    EXPECT_EQ(value, 999) << c.text;
    EXPECT_EQ(user_msg.option, c.code) << c.text;
    EXPECT_EQ(user_msg.id, c.id) << c.text;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.text << "\n" << out;
    EXPECT_NE(out.find("Function:  decode_coordinate"), std::string::npos);
  }
}

// The three flags after the axis put a tilde in front, add the degree, minute and second signs,
// and give the seconds seven decimals. The last one matters only in the degrees, minutes and
// seconds style. Blanks at the end make up for missing degree digits: 45 gets one and 5 gets two,
// as long as a three-digit longitude.
TEST_F(CoordinateText, Format) {
  // The longest text checked below has 24 characters, which with the terminator fills this buffer
  // exactly.
  char text[25];
  ASSERT_TRUE(format_coordinate(COORDINATE_LATITUDE, 0, 0, 0, 45.5, text));
  EXPECT_STREQ(text, "45.5000000 N ");
  ASSERT_TRUE(format_coordinate(COORDINATE_LONGITUDE, 1, 1, 0, -105.25, text));
  EXPECT_STREQ(text, "~105.2500000\xB0 W");

  coord_format.dms = 1;
  ASSERT_TRUE(format_coordinate(COORDINATE_LONGITUDE, 0, 1, 0, -105.25, text));
  EXPECT_STREQ(text, "105\xB0 15\xB4 00\xB4\xB4 W");
  ASSERT_TRUE(format_coordinate(COORDINATE_LONGITUDE, 0, 0, 0, -105.25, text));
  EXPECT_STREQ(text, "105 15 00 W");
  ASSERT_TRUE(format_coordinate(COORDINATE_LATITUDE, 0, 0, 1, 45.5 + 5.25 / 3600.0, text));
  EXPECT_STREQ(text, "45 30 05.2500000 N ");
  ASSERT_TRUE(
      format_coordinate(COORDINATE_LATITUDE, 1, 1, 1, -(5.0 + 1.0 / 60.0 + 12.5 / 3600.0), text));
  EXPECT_STREQ(text, "~5\xB0 01\xB4 12.5000000\xB4\xB4 S  ");
  EXPECT_EQ(strlen(text), 24u);
  // Whole seconds are held at 59 rather than carried.
  ASSERT_TRUE(format_coordinate(COORDINATE_LATITUDE, 0, 0, 0, 10.99999999, text));
  // The part after 10 degrees is 59 minutes 59.999964 seconds, which plain rounding would show as
  // 60 seconds.
  EXPECT_STREQ(text, "10 59 59 N ");

  EXPECT_FALSE(format_coordinate(COORDINATE_LATITUDE, 1, 0, 0, 90.5, text));
  // On refusal the buffer is emptied, so the text of the previous call does not linger.
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(format_coordinate(COORDINATE_LONGITUDE, 0, 0, 0, -180.01, text));
}

TEST_F(CoordinateText, DegreesMinutesSeconds) {
  int32_t degrees = 0, minutes = 0, seconds = 0;
  double fraction = 0;
  // Hold and carry differ only when the seconds round up to 60: hold stops at 10 59 59, carry
  // passes it on through the minutes to 11 0 0.
  real_to_DMS(TO_DMS_ROUND_HOLD, 10.99999999, &degrees, &minutes, &seconds, nullptr);
  EXPECT_EQ(degrees, 10);
  EXPECT_EQ(minutes, 59);
  EXPECT_EQ(seconds, 59);
  real_to_DMS(TO_DMS_ROUND_CARRY, 10.99999999, &degrees, &minutes, &seconds, nullptr);
  EXPECT_EQ(degrees, 11);
  EXPECT_EQ(minutes, 0);
  EXPECT_EQ(seconds, 0);
  // Each part carries the sign: 0.5125 degrees is 30.75 minutes, and 0.75 minutes is 45 seconds,
  // giving -12, -30 and -45. The whole-seconds pointer may be null in this mode, as the fraction
  // pointer may be in the other two.
  real_to_DMS(TO_DMS_DECIMAL_SECONDS, -12.5125, &degrees, &minutes, nullptr, &fraction);
  EXPECT_EQ(degrees, -12);
  EXPECT_EQ(minutes, -30);
  EXPECT_NEAR(fraction, -45.0, 1e-9);

  EXPECT_DOUBLE_EQ(DMS_to_real(DMS_WHOLE_SECONDS, -12, -30, -45, 0.0), -12.5125);
  // In decimal mode the whole seconds are ignored: the 99 has no effect and only 15.0 counts.
  EXPECT_DOUBLE_EQ(DMS_to_real(DMS_DECIMAL_SECONDS, 45, 30, 99, 15.0),
                   45.0 + 30.0 / 60.0 + 15.0 / 3600.0);
}

TEST_F(CoordinateText, RangeChecks) {
  // The parts must agree in sign, since each is added with its own: -45 -30 -10 passes and -45 30
  // 10 does not.
  EXPECT_TRUE(valid_latitude(VALID_COORDINATE_WHOLE_SECONDS, 0, -45, -30, -10, 0));
  EXPECT_FALSE(valid_latitude(VALID_COORDINATE_WHOLE_SECONDS, 0, -45, 30, 10, 0));
  // Stricter than decode_coordinate, which takes the text "0 -30 0 N" as -0.5: here negative
  // minutes need negative degrees.
  EXPECT_FALSE(valid_latitude(VALID_COORDINATE_WHOLE_SECONDS, 0, 0, -30, 0, 0));
  EXPECT_FALSE(valid_latitude(VALID_COORDINATE_WHOLE_SECONDS, 0, 90, 0, 1, 0));
  EXPECT_TRUE(valid_latitude(VALID_COORDINATE_WHOLE_SECONDS, 0, 90, 0, 0, 0));
  EXPECT_FALSE(valid_latitude(VALID_COORDINATE_WHOLE_SECONDS, 0, 10, 60, 0, 0));
  // Seconds may come as close to 60 as they like but not reach it.
  EXPECT_TRUE(valid_latitude(VALID_COORDINATE_DECIMAL_SECONDS, 0, 89, 59, 0, 59.999));
  EXPECT_FALSE(valid_latitude(VALID_COORDINATE_DECIMAL_SECONDS, 0, 89, 59, 0, 60.0));
  EXPECT_TRUE(valid_longitude(VALID_COORDINATE_DEGREES, 180.0, 0, 0, 0, 0));
  EXPECT_TRUE(valid_longitude(VALID_COORDINATE_DEGREES, -180.0, 0, 0, 0, 0));
  EXPECT_FALSE(valid_longitude(VALID_COORDINATE_DEGREES, 180.0000001, 0, 0, 0, 0));
  // NaN compares false with both limits, so a check that only looks for values beyond them would
  // let it through.
  EXPECT_FALSE(valid_latitude(VALID_COORDINATE_DEGREES, NAN, 0, 0, 0, 0));
}

TEST(RasterGridLimits, LimitsOffsetsAndResolutions) {
  double min_x, max_x, min_y, max_y;
  // 7 columns, 5 rows, benchmark cell (0, 0) centred at (-105.5, 40.5), 1 degree.
  raster_file_limits(7, 5, 0, 0, -105.5, 40.5, 1.0, 1.0, &min_x, &max_x, &min_y, &max_y);
  // Limits are cell edges, not centres: half a cell west of -105.5 is -106, and seven columns on
  // is -99. Rows run south, from 41 down to 36.
  EXPECT_DOUBLE_EQ(min_x, -106.0);
  EXPECT_DOUBLE_EQ(max_x, -99.0);
  EXPECT_DOUBLE_EQ(min_y, 36.0);
  EXPECT_DOUBLE_EQ(max_y, 41.0);
  // The same grid from its last cell.
  raster_file_limits(7, 5, 6, 4, -99.5, 36.5, 1.0, 1.0, &min_x, &max_x, &min_y, &max_y);
  EXPECT_DOUBLE_EQ(min_x, -106.0);
  EXPECT_DOUBLE_EQ(max_x, -99.0);
  EXPECT_DOUBLE_EQ(min_y, 36.0);
  EXPECT_DOUBLE_EQ(max_y, 41.0);

  // The offset is the signed distance from the nearest multiple of the resolution: 10.8 is 0.2
  // below 11, so -0.2, and -10.8 is 0.2 above -11, so 0.2. Halfway between two multiples it is
  // positive, as for -105.5.
  struct Offset {
    double x, y, x_resolution, y_resolution, x_offset, y_offset;
  } offsets[] = {
      {-105.5, 40.25, 1.0, 0.5, 0.5, 0.25}, {10.75, 40.0, 0.5, 0.5, 0.25, 0.0},
      {10.8, -40.2, 1.0, 1.0, -0.2, -0.2},  {-10.8, 40.8, 1.0, 1.0, 0.2, -0.2},
      {0.0, 0.0, 0.25, 0.25, 0.0, 0.0},
  };
  for (const Offset &o : offsets) {
    double x_offset, y_offset;
    raster_file_offsets(o.x, o.y, o.x_resolution, o.y_resolution, &x_offset, &y_offset);
    EXPECT_NEAR(x_offset, o.x_offset, 1e-12) << o.x;
    EXPECT_NEAR(y_offset, o.y_offset, 1e-12) << o.y;
  }

  // Flag 0 allows up to 180 degrees and flag 1 up to 90, both inclusive; zero and negative
  // resolutions are refused.
  EXPECT_TRUE(valid_resolution(0, 180.0));
  EXPECT_FALSE(valid_resolution(0, 180.5));
  EXPECT_TRUE(valid_resolution(1, 90.0));
  EXPECT_FALSE(valid_resolution(1, 90.5));
  EXPECT_FALSE(valid_resolution(0, 0.0));
  EXPECT_FALSE(valid_resolution(1, -1.0));
}

// A new geographic header's grid: the same limits from its corner, and the
// datum texts it owns replaced, not leaked.
TEST(RasterGridLimits, GeographicGridFromItsCorner) {
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  h.horizontal_datum = strdup("NAD27");
  // Takes rows before columns, then the west and north edges of the grid, not the centre of its
  // first cell.
  raster_geographic_grid(&h, 5, 7, -106.0, 41.0, 1.0);
  EXPECT_EQ(h.number_of_rows, 5);
  EXPECT_EQ(h.number_of_columns, 7);
  // The benchmark is the centre of the north-west cell: -106 + 0.5 and 41 - 0.5.
  EXPECT_DOUBLE_EQ(h.benchmark_x_axis_coordinate, -105.5);
  EXPECT_DOUBLE_EQ(h.benchmark_y_axis_coordinate, 40.5);
  EXPECT_DOUBLE_EQ(h.minimum_x_axis_coordinate, -106.0);
  EXPECT_DOUBLE_EQ(h.maximum_x_axis_coordinate, -99.0);
  EXPECT_DOUBLE_EQ(h.minimum_y_axis_coordinate, 36.0);
  EXPECT_DOUBLE_EQ(h.maximum_y_axis_coordinate, 41.0);
  EXPECT_DOUBLE_EQ(h.x_axis_offset, 0.5);
  EXPECT_DOUBLE_EQ(h.y_axis_offset, 0.5);
  EXPECT_STREQ(h.horizontal_datum, "WGS84");
  EXPECT_STREQ(h.vertical_datum, "NGVD29");
  EXPECT_EQ(h.geographically_corrected, 1);
  EXPECT_EQ(h.projected, 0);
  free_raster_header(&h);
}

}  // namespace
