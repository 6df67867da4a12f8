// The basin dialog's rules without a display: discharge coordinates as
// typed in either degrees format, lengths typed in feet or metres stored
// as whole metres, and the elevation zones against one another and against
// the delineated basin's ground.
#include "test_support.h"

#include <string>

#include "quenda.h"

namespace {

// Silences the global report destination for one test and puts it back afterwards. Only the
// coordinate test needs this, so the length and zone tests below use plain TEST.
class QuendaBasinRules : public ::testing::Test {
 protected:
  void SetUp() override {
    destination_ = user_msg.destination;
    // decode_coordinate's own report has nowhere to go here.
    user_msg.destination = UM_NOWHERE;
  }
  // GoogleTest runs this after a failed assertion too, so later tests in the same process get the
  // saved destination back.
  void TearDown() override { user_msg.destination = destination_; }
  unsigned char destination_ = 0;
};

struct coordinate_case {
  bool latitude;
  // 10 for decimal degrees, 60 for degrees, minutes and seconds.
  int radix;
  const char *text;
  bool valid;
  double value;         // when valid
  const char *message;  // when refused
};

TEST_F(QuendaBasinRules, CoordinatesAsTyped) {
  // The sign rule differs by format: a decimal longitude comes out negative whatever was typed,
  // while in radix 60 a trailing E makes it positive and no letter means west. Out-of-range
  // decimals are reported as the signed number with six decimals, but radix 60 refusals quote the
  // typed text.
  const coordinate_case cases[] = {
      // Decimal degrees: a longitude is west whatever its sign
      {false, 10, "105.5", true, -105.5, nullptr},
      {false, 10, "-105.5", true, -105.5, nullptr},
      {true, 10, "39.945", true, 39.945, nullptr},
      {true, 10, "-45", true, -45.0, nullptr},
      {true, 10, "91", false, 0, "91.000000 is an\ninvalid latitude."},
      {false, 10, "180.5", false, 0, "-180.500000 is an\ninvalid longitude."},
      // Empty and malformed texts are refused with the text itself
      {true, 10, "", false, 0, " is an\ninvalid latitude."},
      {true, 10, "39.5x", false, 0, "39.5x is an\ninvalid latitude."},
      {false, 10, "abc", false, 0, "abc is an\ninvalid longitude."},
      // Degrees, minutes and seconds
      {true, 60, "39 56 42 N", true, 39.945, nullptr},
      {false, 60, "99 57 54", true, -99.965, nullptr},
      {false, 60, "99 57 54 E", true, 99.965, nullptr},
      {true, 60, "", false, 0, " is an\ninvalid latitude."},
      {true, 60, "95 00 00 N", false, 0, "95 00 00 N is an\ninvalid latitude."},
      {false, 60, "west", false, 0, "west is an\ninvalid longitude."},
  };
  for (const coordinate_case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " radix " + std::to_string(c.radix));
    // Lies outside any coordinate range, so a call that reports success without storing a value
    // fails the comparison below.
    double value = 12345.0;
    char message[160] = "";
    Boolean ok =
        read_discharge_coordinate(c.latitude ? True : False, c.radix, c.text, &value, message);
    EXPECT_EQ(ok != 0, c.valid);
    if (c.valid) {
      // The tolerance absorbs binary rounding: 39 + 56/60 + 42/3600 need not equal the literal
      // 39.945 exactly.
      EXPECT_NEAR(value, c.value, 1e-9);
    } else {
      EXPECT_STREQ(message, c.message);
    }
  }
}

struct length_case {
  const char *text;
  // Metres per typed unit: 0.3048 for feet, 1.0 for metres.
  double factor;
  bool valid;
  int32_t metres;
};

TEST(QuendaBasinLengths, TypedLengthsBecomeWholeMetresTruncated) {
  // Rounding would fail here: 98 ft is 29.8704 m and must give 29, not 30. Flooring would fail
  // too, as -10.7 must give -10, not -11. 1e400 is refused because it exceeds the range of a
  // double.
  const length_case cases[] = {
      {"1000", 0.3048, true, 304},  // 304.8 m
      {"1001", 0.3048, true, 305},  // 305.1 m
      {"98", 0.3048, true, 29},     // 29.87 m
      {"305", 1.0, true, 305},     {"305.9", 1.0, true, 305},
      {"-10.7", 1.0, true, -10},  // toward zero
      {" 250 ", 1.0, true, 250},   {"", 1.0, false, 0},
      {"12 ft", 1.0, false, 0},    {"1e400", 1.0, false, 0},
  };
  for (const length_case &c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects -1, so a success that stores nothing is caught.
    int32_t metres = -1;
    EXPECT_EQ(typed_whole_metres(c.text, c.factor, &metres) != 0, c.valid);
    if (c.valid) {
      EXPECT_EQ(metres, c.metres);
    }
  }
}

struct zone_case {
  int32_t number_zones;
  int32_t zones[6];  // zone 1 .. zone 6
  // nullptr when the order is accepted.
  const char *message;
};

TEST(QuendaBasinZones, OrderOfTheZonesInUse) {
  const zone_case cases[] = {
      {0, {500, 100, 0, 0, 0, 0}, nullptr},
      {2, {100, 200, 0, 0, 0, 0}, nullptr},
      {2, {200, 200, 0, 0, 0, 0}, nullptr},  // equal zones pass
      {2, {200, 100, 0, 0, 0, 0}, "Zone 2 must be greater than\nZone 1 in value"},
      {3, {100, 300, 200, 0, 0, 0}, "Zone 3 must be greater than\nZone 2 in value"},
      // zones above the number in use take no part
      {3, {100, 200, 300, 10, 5, 1}, nullptr},
      // the highest broken pair is named first
      {6, {600, 500, 400, 300, 200, 100}, "Zone 6 must be greater than\nZone 5 in value"},
      {6, {100, 200, 300, 400, 500, 450}, "Zone 6 must be greater than\nZone 5 in value"},
      {5, {100, 200, 300, 250, 500, 0}, "Zone 4 must be greater than\nZone 3 in value"},
  };
  for (const zone_case &c : cases) {
    basin_info b{};
    b.number_zones = c.number_zones;
    // All six zones are written, even those above number_zones, so the row ending 10, 5, 1 shows
    // that unused zones are ignored.
    for (int k = 1; k <= 6; ++k) set_basin_zone(&b, k, c.zones[k - 1]);
    // Reading back only after every write also catches a setter that overwrites another zone.
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(basin_zone(&b, k), c.zones[k - 1]);
    const char *message = zone_order_error(&b);
    if (c.message == nullptr) {
      // The message is streamed only on failure, when it is not null.
      EXPECT_EQ(message, nullptr) << message;
    } else {
      EXPECT_STREQ(message, c.message);
    }
  }
}

struct range_case {
  int32_t number_zones;
  // Whole metres, even in rows whose messages are in feet.
  int32_t zone_1, zone_2;
  double minimum, maximum;
  bool english;
  std::vector<std::string> messages;
};

TEST(QuendaBasinZones, ZonesAgainstTheBasinsGround) {
  // A zone equal to the minimum passes. Limits are cut to whole units in the text: 247.9 m is
  // shown as 247, and with English units 247 m (810.4 ft) as 810 and 297 m (974.4 ft) as 974.
  const range_case cases[] = {
      {0, 500, 0, 247, 297, false, {}},
      {1, 247, 0, 247, 297, false, {}},
      {1, 250, 0, 247.5, 297, false, {}},
      {1,
       240,
       0,
       247.9,
       297,
       false,
       {"Zone 1 elevation must be greater than\n the minimum elevation of 247 m"}},
      {1,
       304,
       0,
       247,
       297,
       true,
       {"Zone 1 elevation must be less than\n the maximum elevation of 974 ft"}},
      {2,
       200,
       300,
       247,
       297,
       true,
       {"Zone 1 elevation must be greater than\n the minimum elevation of 810 ft",
        "Zone 2 elevation must be less than\n the maximum elevation of 974 ft"}},
  };
  for (const range_case &c : cases) {
    basin_info b{};
    b.number_zones = c.number_zones;
    b.zone_1 = c.zone_1;
    b.zone_2 = c.zone_2;
    b.minimum_elevation = c.minimum;
    b.maximum_elevation = c.maximum;
    // Two buffers suffice because no row uses more than two zones or expects more than two
    // messages.
    char messages[2][160];
    const int count = zone_range_messages(&b, c.english ? True : False, messages);
    // Must be an ASSERT: the loop below indexes c.messages up to count, so a larger count would
    // read past its end.
    ASSERT_EQ(count, static_cast<int>(c.messages.size())) << c.zone_1;
    for (int n = 0; n < count; ++n) EXPECT_EQ(messages[n], c.messages[n]);
  }
}

}  // namespace
