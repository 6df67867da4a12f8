/*
 * Checks calendar and clock functions that carry a moment as one double whose decimal digits read
 * year, month, day, hour, minute, second. Expected values come from dt, which does plain
 * arithmetic and calls none of the functions under test. Good input is judged by the return value
 * and the variables written; refused input also by its report, which is read from captured
 * standard output, from the shared user_msg, or both. A StdoutCapture therefore has to exist
 * before the refusing call, and its text is examined only after stop().
 */
#include <cstring>
#include <string>

#include "test_support.h"

namespace {

using orven_test::StdoutCapture;

// Gives each field its own decimal places: dt(2007, 3, 11, 2, 30, 15) is 20070311023015. Such
// whole numbers lie far below 2^53, so a double holds them exactly and the tests may compare with
// EXPECT_EQ. Nothing is range-checked, which lets tests build bad values such as month 13.
double dt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return year * 1e10 + month * 1e8 + day * 1e6 + hour * 1e4 + minute * 100.0 + second;
}

class DateTime : public ::testing::Test {
 protected:
  // user_msg outlives a single test, so a report left by an earlier one could otherwise satisfy or
  // spoil a check here.
  void SetUp() override { orven_test::reset_user_msg(); }
};

TEST_F(DateTime, CalendarPredicates) {
  // 2000 is divisible by 400 and keeps its leap day; 1900 and 2100 are divisible by 100 only and
  // lose it.
  EXPECT_TRUE(valid_date(2000, 2, 29));
  EXPECT_TRUE(valid_date(2004, 2, 29));
  EXPECT_FALSE(valid_date(1900, 2, 29));
  EXPECT_FALSE(valid_date(2100, 2, 29));
  EXPECT_FALSE(valid_date(-1, 1, 1));
  EXPECT_FALSE(valid_date(2007, 13, 1));
  EXPECT_FALSE(valid_date(2007, 4, 31));
  int8_t days = 0;
  EXPECT_TRUE(days_month(2, 1900, &days));
  EXPECT_EQ(days, 28);
  EXPECT_FALSE(days_month(0, 2000, &days));

  // Hour 24 is accepted as the end of a day, but only at exactly 24:00:00.
  EXPECT_TRUE(valid_time(24, 0, 0));
  EXPECT_FALSE(valid_time(24, 0, 1));
  EXPECT_FALSE(valid_time(23, 60, 0));
  EXPECT_FALSE(valid_time(-1, 0, 0));
  EXPECT_FALSE(valid_time(0, 0, -1));

  for (double zone : {5.75, -9.5, 0.0, 14.0, 12.75}) EXPECT_TRUE(valid_time_zone(zone)) << zone;
  // 5.25 is refused although 5.75 and 12.75 pass, so being a multiple of a quarter hour is not
  // enough. The other two are too far out on either side.
  for (double zone : {5.25, -13.0, 15.0}) EXPECT_FALSE(valid_time_zone(zone)) << zone;
}

TEST_F(DateTime, DayOfWeekAndDayOfYear) {
  // Week days run from 1 for Monday to 7 for Sunday: 1 January 1996 was a Monday, 1 January 1995 a
  // Sunday.
  struct Case {
    int16_t year;
    int8_t month, day, week_day;
  } cases[] = {{1996, 1, 1, 1}, {1995, 1, 1, 7}, {2007, 3, 11, 7},
               {2001, 1, 1, 1}, {1900, 1, 1, 1}, {2024, 12, 31, 2}};
  for (const Case &c : cases) {
    int8_t week_day = 0;
    EXPECT_TRUE(day_of_week(c.year, c.month, c.day, &week_day));
    // int8_t would print as a character, hence the int() around month and day.
    EXPECT_EQ(week_day, c.week_day) << c.year << "-" << int(c.month) << "-" << int(c.day);
  }
  int16_t day_of_year = -1;
  EXPECT_TRUE(from_dmy(31, 12, 2000, &day_of_year));
  EXPECT_EQ(day_of_year, 366);
  int8_t day = 0, month = 0;
  // January has 31 days, so day 60 of a leap year is 31 + 29, the last of February.
  EXPECT_TRUE(to_dmy(60, 2004, &day, &month));
  EXPECT_EQ(month, 2);
  EXPECT_EQ(day, 29);

  StdoutCapture capture;
  // 366 was a good day number for 2000 above, but 2007 has only 365 days.
  EXPECT_FALSE(to_dmy(366, 2007, &day, &month));
  EXPECT_FALSE(leap_year(-4));
  EXPECT_FALSE(from_dmy(30, 2, 2007, &day_of_year));
  // A refused date overwrites the earlier 366 with 0; the old result does not survive.
  EXPECT_EQ(day_of_year, 0);
  std::string out = capture.stop();
  EXPECT_NE(out.find("Invalid day of year \"366\""), std::string::npos);
  EXPECT_NE(out.find("Invalid year \"-4\""), std::string::npos);
  EXPECT_NE(out.find("Invalid date of 2007-02-30"), std::string::npos);
}

TEST_F(DateTime, ComposeAndSplit) {
  double value = 0;
  // 24:00 stays in the day it closes instead of becoming 0:00 of the next. The two name the same
  // instant, yet as numbers the first is smaller, so comparing doubles does not treat them as
  // equal.
  ASSERT_TRUE(to_double_datetime(2007, 3, 10, 24, 0, 0, &value));
  EXPECT_EQ(value, 20070310240000.0);
  EXPECT_LT(value, dt(2007, 3, 11));
  int16_t year;
  int8_t month, day, hour, minute, second;
  // The .75 is dropped, not rounded: the second comes back as 15.
  ASSERT_TRUE(
      from_double_datetime(20070311023015.75, &year, &month, &day, &hour, &minute, &second));
  EXPECT_EQ(year, 2007);
  EXPECT_EQ(month, 3);
  EXPECT_EQ(day, 11);
  EXPECT_EQ(hour, 2);
  EXPECT_EQ(minute, 30);
  EXPECT_EQ(second, 15);

  StdoutCapture capture;
  EXPECT_FALSE(to_double_datetime(2007, 2, 29, 0, 0, 0, &value));
  EXPECT_FALSE(to_double_datetime(2007, 2, 28, 24, 0, 1, &value));
  EXPECT_FALSE(
      from_double_datetime(20071301000000.0, &year, &month, &day, &hour, &minute, &second));
  EXPECT_EQ(month, 13);  // stored before the check
  EXPECT_FALSE(
      from_double_datetime(20070101250000.0, &year, &month, &day, &hour, &minute, &second));
  // Too large to be read as date digits; the report then says "bad number" where it otherwise
  // quotes the value.
  EXPECT_FALSE(from_double_datetime(1e200, &year, &month, &day, &hour, &minute, &second));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Invalid date of 2007-02-29"), std::string::npos);
  EXPECT_NE(out.find("Invalid time of 24:00:01"), std::string::npos);
  EXPECT_NE(out.find("Invalid date found in 20071301000000"), std::string::npos);
  EXPECT_NE(out.find("Invalid time found in 20070101250000"), std::string::npos);
  EXPECT_NE(out.find("Invalid date found in bad number"), std::string::npos);
  EXPECT_NE(out.find("Function:  from_double_datetime"), std::string::npos);
}

// The buffer holds 20 characters; a five-digit year would overrun it.
TEST_F(DateTime, DtToAscii) {
  // The text takes 19 characters and its terminating null, which fills the buffer exactly.
  char text[20];
  ASSERT_TRUE(dttoascii(dt(2007, 3, 11, 2, 30, 15), text));
  EXPECT_STREQ(text, "2007-03-11 02:30:15");

  StdoutCapture capture;
  EXPECT_FALSE(dttoascii(dt(2007, 13, 1), text));
  // On refusal the good text from the call above is replaced by a placeholder of the same length,
  // so a caller who ignores the result does not show a stale date.
  EXPECT_STREQ(text, "YYY?-M?-D? H?:M?:S?");
  // Four spare bytes filled with '#' show how far the call writes. The placeholder's null belongs
  // at index 19, so index 20 must still be '#' even for a five-digit year.
  char guarded[24];
  memset(guarded, '#', sizeof guarded);
  EXPECT_FALSE(dttoascii(dt(12007, 3, 11), guarded));
  EXPECT_STREQ(guarded, "YYY?-M?-D? H?:M?:S?");
  EXPECT_EQ(guarded[20], '#');
  std::string out = capture.stop();
  EXPECT_NE(out.find("Invalid date found in 20071301000000"), std::string::npos);
  EXPECT_NE(out.find("Function:  dttoascii"), std::string::npos);
  EXPECT_NE(out.find("Invalid date or time encountered"), std::string::npos);
}

TEST_F(DateTime, DtCvAscii) {
  // Surrounding blanks are allowed, the time may stop after the hour or the minute, and missing
  // parts count as zero. Fractions of a second are cut off, and 24:00:00 is kept as hour 24.
  struct Good {
    const char *text;
    double value;
  } good[] = {
      {"2007-03-11", dt(2007, 3, 11)},
      {"  2007-03-11 02\t", dt(2007, 3, 11, 2)},
      {"2007-03-11 02:30", dt(2007, 3, 11, 2, 30)},
      {"2007-03-11 02:30:15.75", dt(2007, 3, 11, 2, 30, 15)},
      {"2007-03-10 24:00:00", dt(2007, 3, 10, 24)},
  };
  for (const Good &g : good) {
    double value = 0;
    EXPECT_TRUE(dtcvascii(g.text, &value)) << g.text;
    EXPECT_EQ(value, g.value) << g.text;
  }
  // All these texts get the same message; user_msg.id alone tells which check refused them.
  // Changing the order or numbering of the checks in dtcvascii changes the ids expected here.
  struct Bad {
    const char *text;
    int32_t id;
  } bad[] = {
      {"20070311", 1},
      {"207-03-11", 2},
      {"2o07-03-11", 3},
      {"2007-0311", 4},
      {"2007-3-11", 5},
      {"2007-0x-11", 6},
      {"2007-03-1", 7},
      {"2007-03-1x", 8},
      {"2007-03-11 2:30", 9},
      {"2007-03-11 x2:30", 10},
      {"2007-03-11 02:3", 11},
      {"2007-03-11 02:-3", 12},
      {"2007-03-11 02:30:15+0100", 13},
      {"2007-03-11 02:30:1x", 14},
  };
  for (const Bad &b : bad) {
    // Without the reset, an id left by the previous text could pass for this one's.
    orven_test::reset_user_msg();
    double value = 0;
    StdoutCapture capture;
    EXPECT_FALSE(dtcvascii(b.text, &value)) << b.text;
    std::string out = capture.stop();
    EXPECT_EQ(user_msg.id, b.id) << b.text;
    EXPECT_NE(out.find(std::string("Invalid ASCII date and time \"") + b.text + "\" encountered"),
              std::string::npos)
        << out;
  }
  double value = 0;
  StdoutCapture capture;
  // Over-long input is refused on its length and marked through user_msg.option.
  EXPECT_FALSE(dtcvascii(std::string(129, '1').c_str(), &value));
  EXPECT_EQ(user_msg.option, 302);
  // Well formed, but no such day exists: this gets the general message instead of the one that
  // quotes the text.
  EXPECT_FALSE(dtcvascii("2007-02-30", &value));
  std::string out = capture.stop();
  EXPECT_NE(out.find("ascii date and time too long"), std::string::npos);
  EXPECT_NE(out.find("Invalid date or time encountered"), std::string::npos);
}

// Overwrites the stack below the caller, where a report text left in a
// returned function's frame would lie.
__attribute__((noinline)) void scribble_stack() {
  // volatile keeps the compiler from dropping writes to an array nobody reads, and noinline on the
  // function gives the array a frame of its own below the caller's.
  volatile char junk[4096];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 'x';
}

TEST_F(DateTime, ReportTextOutlivesTheCall) {
  // user_msg.text must still read right once dtcvascii has returned and its
  // frame has been reused.
  double value = 0;
  StdoutCapture capture;
  EXPECT_FALSE(dtcvascii("2007-0311", &value));
  scribble_stack();
  EXPECT_STREQ(user_msg.text, "Invalid ASCII date and time \"2007-0311\" encountered");
  EXPECT_STREQ(user_msg.function, "dtcvascii");
  EXPECT_EQ(user_msg.id, 4);
  // The second refusal takes the other route, a well-formed text with an impossible date, and its
  // message must replace the first.
  EXPECT_FALSE(dtcvascii("2007-02-30", &value));
  scribble_stack();
  EXPECT_STREQ(user_msg.text, "Invalid date or time encountered");
  capture.stop();
}

TEST_F(DateTime, Shifts) {
  // The cases cross a year's end both ways and a leap day backwards. 2000 has 366 days, so 24 *
  // 366 + 1 hours lead to the same date a year later, one hour on.
  struct Case {
    double start;
    int32_t hours;
    double result;
  } whole[] = {
      {dt(2007, 12, 31, 23), 1, dt(2008, 1, 1, 0)},
      {dt(2008, 3, 1), -24, dt(2008, 2, 29)},
      {dt(2008, 1, 1), -1, dt(2007, 12, 31, 23)},
      {dt(2007, 6, 1, 5, 7, 9), 0, dt(2007, 6, 1, 5, 7, 9)},
      {dt(2000, 1, 1, 12, 30, 45), 24 * 366 + 1, dt(2001, 1, 1, 13, 30, 45)},
  };
  for (const Case &c : whole) {
    double value = c.start;
    EXPECT_TRUE(time_plus_hours(&value, c.hours));
    EXPECT_EQ(value, c.result) << c.hours;
  }
  // 0.0001 hours is 0.36 seconds and leaves the time as it was, while 1/3600 hour is a full
  // second. From 23:59:59 that second gives 0:00:00 of the next day, not 24:00:00.
  struct FractionCase {
    double start;
    double hours;
    double result;
  } fractional[] = {
      {dt(2007, 1, 1), 1.5, dt(2007, 1, 1, 1, 30)},
      {dt(2007, 1, 1), -0.25, dt(2006, 12, 31, 23, 45)},
      {dt(2007, 1, 1), 0.0001, dt(2007, 1, 1)},
      {dt(2007, 1, 1), -24.0, dt(2006, 12, 31)},
      {dt(2007, 1, 1, 23, 59, 59), 1.0 / 3600.0, dt(2007, 1, 2)},
  };
  for (const FractionCase &c : fractional) {
    double value = c.start;
    EXPECT_TRUE(time_plus_hours_d(&value, c.hours));
    EXPECT_EQ(value, c.result) << c.hours;
  }
  // Before year 0: refused, and the value stays.
  double value = dt(0, 1, 1, 0);
  StdoutCapture capture;
  EXPECT_FALSE(time_plus_hours(&value, -1));
  EXPECT_EQ(value, dt(0, 1, 1, 0));
  // The year's length is leap_year's to give: it refuses the year, once.
  std::string out = capture.stop();
  EXPECT_NE(out.find("Function:  leap_year\nInvalid year \"-1\"\n"), std::string::npos) << out;
  // Searching again from just past the first match proves that the year is reported a single time.
  EXPECT_EQ(out.find("Invalid year", out.find("Invalid year") + 1), std::string::npos) << out;
  value = dt(0, 1, 1, 0);
  StdoutCapture fractional_capture;
  EXPECT_FALSE(time_plus_hours_d(&value, -0.5));
  out = fractional_capture.stop();
  EXPECT_NE(out.find("Function:  leap_year\nInvalid year \"-1\"\n"), std::string::npos) << out;
  EXPECT_EQ(value, dt(0, 1, 1, 0));
}

TEST_F(DateTime, DifferencesAndRounding) {
  double diff = -1;
  EXPECT_TRUE(time_diff(TIME_DIFF_HOURS, dt(2007, 1, 1), dt(2007, 1, 2, 12), &diff));
  EXPECT_DOUBLE_EQ(diff, 36.0);
  // The later moment comes first here and the difference is still positive, so the order of the
  // two does not matter.
  EXPECT_TRUE(time_diff(TIME_DIFF_DAYS, dt(2007, 1, 2, 12), dt(2007, 1, 1), &diff));
  EXPECT_DOUBLE_EQ(diff, 1.5);
  EXPECT_TRUE(time_diff(TIME_DIFF_HOURS, dt(2007, 1, 1, 10), dt(2007, 1, 1, 11, 30), &diff));
  EXPECT_DOUBLE_EQ(diff, 1.5);
  EXPECT_TRUE(time_diff(TIME_DIFF_DAYS, dt(2006, 12, 31), dt(2009, 1, 1), &diff));
  EXPECT_DOUBLE_EQ(diff, 365.0 + 366.0 + 1.0);  // 2007, 2008 and 31 December 2006
  EXPECT_TRUE(time_diff(TIME_DIFF_DAYS, dt(2006, 12, 31), dt(2006, 12, 31), &diff));
  EXPECT_EQ(diff, 0.0);

  // Half past exactly goes down to the hour and one second more goes up. Rounding up from 23:45 on
  // 31 December carries through day, month and year.
  struct Case {
    int year, month, day, hour, minute, second;
    int r_year, r_month, r_day, r_hour;
  } cases[] = {
      {2007, 6, 1, 12, 30, 0, 2007, 6, 1, 12},
      {2007, 6, 1, 12, 30, 1, 2007, 6, 1, 13},
      {2007, 12, 31, 23, 45, 0, 2008, 1, 1, 0},
  };
  for (const Case &c : cases) {
    // round_hour changes its arguments in place, so each case works on copies of the narrow types
    // it takes.
    int16_t year = static_cast<int16_t>(c.year);
    int8_t month = static_cast<int8_t>(c.month), day = static_cast<int8_t>(c.day),
           hour = static_cast<int8_t>(c.hour), minute = static_cast<int8_t>(c.minute),
           second = static_cast<int8_t>(c.second);
    EXPECT_TRUE(round_hour(&year, &month, &day, &hour, &minute, &second));
    EXPECT_EQ(year, c.r_year);
    EXPECT_EQ(month, c.r_month);
    EXPECT_EQ(day, c.r_day);
    EXPECT_EQ(hour, c.r_hour);
    EXPECT_EQ(minute, 0);
    EXPECT_EQ(second, 0);
  }
  int16_t year = 2007;
  int8_t month = 1, day = 1, hour = 1, minute = 61, second = 0;
  EXPECT_FALSE(round_hour(&year, &month, &day, &hour, &minute, &second));
  // Refused input is left as it was, with minute still 61.
  EXPECT_EQ(minute, 61);
}

TEST_F(DateTime, TimeZones) {
  int16_t year = 2007;
  int8_t month = 1, day = 1, hour = 20;
  // The difference is added on the way to UTC: 20 + 6 = 26, which is 2:00 of the next day.
  // from_UTC subtracts it and returns to 20:00 on the 1st.
  EXPECT_TRUE(to_UTC(&year, &month, &day, &hour, 6));
  EXPECT_EQ(year, 2007);
  EXPECT_EQ(month, 1);
  EXPECT_EQ(day, 2);
  EXPECT_EQ(hour, 2);
  EXPECT_TRUE(from_UTC(&year, &month, &day, &hour, 6));
  EXPECT_EQ(day, 1);
  EXPECT_EQ(hour, 20);
  hour = 12;
  EXPECT_TRUE(to_UTC(&year, &month, &day, &hour, 5.5 - 11.0));  // -5.5: 12:00 -> 06:30
  // No minutes are passed, so the half hour of 06:30 is lost and 6 remains.
  EXPECT_EQ(hour, 6);
  EXPECT_TRUE(to_UTC(&year, &month, &day, &hour, -15));  // accepted as daylight time
  StdoutCapture capture;
  EXPECT_FALSE(to_UTC(&year, &month, &day, &hour, 13));
  EXPECT_NE(capture.stop().find("Invalid time difference of 13.00 hours"), std::string::npos);
  // Going through std::string compares the characters, not the addresses.
  EXPECT_EQ(user_msg.function, std::string("to_UTC"));
  // However large the difference, the report is cut at 255 characters.
  StdoutCapture huge;
  EXPECT_FALSE(from_UTC(&year, &month, &day, &hour, -1e300));
  huge.stop();
  // ASSERT, not EXPECT: strlen below must not be given a null pointer.
  ASSERT_NE(user_msg.text, nullptr);
  EXPECT_EQ(strlen(user_msg.text), 255u);
  // Written out, the number alone has over 300 digits; the first 28 characters end with its minus
  // sign, so the cut takes the tail and keeps the start.
  EXPECT_EQ(std::string(user_msg.text).substr(0, 28), "Invalid time difference of -");
}

TEST_F(DateTime, DaylightSavings) {
  // Both changes fall at 2:00: savings begin with that second in spring and end with it in autumn.
  // 2007 runs from the second Sunday of March to the first of November, 2006 from the first Sunday
  // of April to the last of October. 1917 has none, even in July.
  struct Case {
    int year, month, day, hour, minute, second;
    int8_t savings;
  } cases[] = {
      {2007, 3, 11, 2, 0, 0, 1},    {2007, 3, 11, 1, 59, 59, 0}, {2007, 11, 4, 1, 59, 59, 1},
      {2007, 11, 4, 2, 0, 0, 0},    {2006, 4, 2, 2, 0, 0, 1},    {2006, 4, 2, 1, 59, 59, 0},
      {2006, 10, 29, 1, 59, 59, 1}, {2006, 10, 29, 2, 0, 0, 0},  {1917, 7, 1, 12, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // 9 is neither answer, so a result that was never written shows up as a failure.
    int8_t savings = 9;
    EXPECT_TRUE(daylight_savings(static_cast<int16_t>(c.year), static_cast<int8_t>(c.month),
                                 static_cast<int8_t>(c.day), static_cast<int8_t>(c.hour),
                                 static_cast<int8_t>(c.minute), static_cast<int8_t>(c.second),
                                 &savings));
    EXPECT_EQ(savings, c.savings) << c.year << "-" << c.month << "-" << c.day << " " << c.hour;
  }
  int8_t savings = 9;
  StdoutCapture capture;
  EXPECT_FALSE(daylight_savings(2007, 2, 30, 0, 0, 0, &savings));
  // A refused date still sets the result, to 0.
  EXPECT_EQ(savings, 0);
  EXPECT_NE(capture.stop().find("Invalid date of 2007-02-30"), std::string::npos);
}

}  // namespace
