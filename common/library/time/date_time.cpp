// Date and time: date-times held as the decimal number YYYYMMDDhhmmss in a
// double, their text form, the Gregorian calendar, shifts by hours, time
// differences, rounding, UTC conversion and United States daylight saving.
// The predicates valid_date, valid_time, valid_time_zone and days_month
// report nothing; the other functions report their own failures once.
#include "common_text.h"
#include "common_message.h"
#include "common_time.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Years are held in 16 signed bits.
constexpr int YEAR_LOWEST = -32768;
constexpr int YEAR_HIGHEST = 32767;
// The text form has four digits for the year.
constexpr int TEXT_YEAR_HIGHEST = 9999;
// 1 January of this year was a Monday: the day of the week counts from it.
constexpr int MONDAY_NEW_YEAR = 1996;
// United States daylight saving: none up to this year, then the first
// Sunday of April to the last Sunday of October up to LAST_APRIL_RULE_YEAR,
// then the second Sunday of March to the first Sunday of November.
constexpr int LAST_YEAR_WITHOUT_SAVING = 1917;
constexpr int LAST_APRIL_RULE_YEAR = 2006;

Boolean report_date(int year, int month, int day, const char *function) {
  return report_failure_format(-1, function, 0, "Invalid date of %04d-%02d-%02d", year, month, day);
}

Boolean report_time(int hour, int minute, int second, const char *function) {
  return report_failure_format(-1, function, 0, "Invalid time of %02d:%02d:%02d", hour, minute,
                               second);
}

Boolean report_year(long year, const char *function) {
  return report_failure_format(-1, function, 0, "Invalid year \"%ld\"", year);
}

const double ZONES[40] = {-12, -11,  -10, -9.5, -9, -8,   -7, -6,   -5, -4.5,  -4,   -3.5, -3,  -2,
                          -1,  0,    1,   2,    3,  3.5,  4,  4.5,  5,  5.5,   5.75, 6,    6.5, 7,
                          8,   8.75, 9,   9.5,  10, 10.5, 11, 11.5, 12, 12.75, 13,   14};

double compose(int year, int month, int day, int hour, int minute, int second) {
  return year * 1e10 + month * 1e8 + day * 1e6 + hour * 1e4 + minute * 100.0 + second;
}

int year_length(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 366 : 365;
}

// The year, month and day of a day of year that may have left its year; the
// year must stay within 0 to 32767.  Reports with the caller's name.
bool normalise(long year, long day_of_year, int16_t *out_year, int8_t *month, int8_t *day,
               const char *function) {
  while (day_of_year <= 0) {
    --year;
    // The year's length is leap_year's to give; it refuses a negative year.
    if (year < 0) {
      leap_year(static_cast<int16_t>(year));
      return false;
    }
    day_of_year += year_length(static_cast<int>(year));
  }
  while (day_of_year > year_length(static_cast<int>(year))) {
    day_of_year -= year_length(static_cast<int>(year));
    ++year;
  }
  if (year > YEAR_HIGHEST) {
    report_year(year, function);
    return false;
  }
  *out_year = static_cast<int16_t>(year);
  return to_dmy(static_cast<int16_t>(day_of_year), *out_year, day, month) != 0;
}

// One component peeled off the top; a value that cannot be one is -1, which
// no check accepts.
int8_t small_part(double value) {
  return value >= -128.0 && value <= 127.0 ? static_cast<int8_t>(value) : static_cast<int8_t>(-1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Predicates
// ---------------------------------------------------------------------------

Boolean valid_date(int16_t year, int8_t month, int8_t day) {
  int8_t days = 0;
  if (!days_month(month, year, &days)) return False;
  return day >= 1 && day <= days ? True : False;
}

Boolean valid_time(int8_t hour, int8_t minute, int8_t second) {
  if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0 || second > 59) return False;
  if (hour == 24 && (minute != 0 || second != 0)) return False;
  return True;
}

Boolean valid_time_zone(double hour_offset) {
  for (double zone : ZONES)
    if (hour_offset == zone) return True;
  return False;
}

// ---------------------------------------------------------------------------
// Composition and splitting
// ---------------------------------------------------------------------------

Boolean to_double_datetime(int16_t year, int8_t month, int8_t day, int8_t hour, int8_t minute,
                           int8_t second, double *datetime) {
  static const char FUNCTION[] = "to_double_datetime";
  if (!valid_date(year, month, day)) return report_date(year, month, day, FUNCTION);
  if (!valid_time(hour, minute, second)) return report_time(hour, minute, second, FUNCTION);
  *datetime = compose(year, month, day, hour, minute, second);
  return True;
}

Boolean from_double_datetime(double datetime, int16_t *year, int8_t *month, int8_t *day,
                             int8_t *hour, int8_t *minute, int8_t *second) {
  static const char FUNCTION[] = "from_double_datetime";
  double v = datetime;
  double y = std::trunc(v / 1e10);
  v -= y * 1e10;
  double mo = std::trunc(v / 1e8);
  v -= mo * 1e8;
  double d = std::trunc(v / 1e6);
  v -= d * 1e6;
  double h = std::trunc(v / 1e4);
  v -= h * 1e4;
  double mi = std::trunc(v / 100.0);
  v -= mi * 100.0;
  double s = std::trunc(v);
  *year =
      y >= YEAR_LOWEST && y <= YEAR_HIGHEST ? static_cast<int16_t>(y) : static_cast<int16_t>(-1);
  *month = small_part(mo);
  *day = small_part(d);
  *hour = small_part(h);
  *minute = small_part(mi);
  *second = small_part(s);

  char text[96];
  bool bad_number = !(std::fabs(datetime) <= 1e100);
  if (!valid_date(*year, *month, *day)) {
    if (bad_number)
      snprintf(text, sizeof text, "Invalid date found in bad number");
    else
      snprintf(text, sizeof text, "Invalid date found in %14.0f", datetime);
    return report_failure(-1, text, FUNCTION, 0);
  }
  if (!valid_time(*hour, *minute, *second)) {
    if (bad_number)
      snprintf(text, sizeof text, "Invalid time found in bad number");
    else
      snprintf(text, sizeof text, "Invalid time found in %14.0f", datetime);
    return report_failure(-1, text, FUNCTION, 0);
  }
  return True;
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

// The caller's buffer holds 20 characters: a year of five digits would need
// 21, so such a value fails like any other that cannot be written.
Boolean dttoascii(double datetime, char *ascii) {
  static const char FUNCTION[] = "dttoascii";
  const char *failed = "YYY?-M?-D? H?:M?:S?";
  int16_t year = 0;
  int8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!from_double_datetime(datetime, &year, &month, &day, &hour, &minute, &second)) {
    snprintf(ascii, 20, "%s", failed);
    return False;
  }
  if (!valid_date(year, month, day) || !valid_time(hour, minute, second) ||
      year > TEXT_YEAR_HIGHEST) {
    snprintf(ascii, 20, "%s", failed);
    return report_failure(-1, "Invalid date or time encountered", FUNCTION, 0);
  }
  // Every part is now within its range, so the text is exactly 19 characters.
  char text[40];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
           second);
  memcpy(ascii, text, 20);
  return True;
}

Boolean dtcvascii(const char *ascii, double *datetime) {
  static const char FUNCTION[] = "dtcvascii";
  if (ascii == nullptr)
    return report_failure(-1, "NULL pointer used as input variable", FUNCTION, 0);
  // Step 1: a trimmed work copy
  if (strlen(ascii) > 128) return report_failure(302, "ascii date and time", FUNCTION, 0);
  char work[130];
  snprintf(work, sizeof work, "%s", ascii);
  left_justify(work);
  NULL_terminate(work);

  // The reporter keeps its own copy of the text: nothing of this frame is
  // left behind in user_msg.
  auto invalid = [&](int32_t step) {
    return report_failure_format(-1, FUNCTION, step,
                                 "Invalid ASCII date and time \"%s\" encountered", ascii);
  };
  // A field of exactly `width` characters that converts as an unsigned number.
  uint32_t values[6] = {0, 0, 0, 0, 0, 0};
  auto field = [&](const char *start, const char *end, size_t width, int index) {
    if (static_cast<size_t>(end - start) != width) return 1;
    std::string text(start, end);
    if (orven_atoul(&text[0], &values[index]) != ORVEN_NUMBER_VALID) return 2;
    return 0;
  };

  // Step 2: year, month, day
  char *first = strchr(work, '-');
  if (first == nullptr) return invalid(1);
  if (int bad = field(work, first, 4, 0)) return invalid(1 + bad);
  char *second_dash = strchr(first + 1, '-');
  if (second_dash == nullptr) return invalid(4);
  if (int bad = field(first + 1, second_dash, 2, 1)) return invalid(4 + bad);
  char *blank = strchr(second_dash + 1, ' ');
  char *day_end = blank ? blank : second_dash + 1 + strlen(second_dash + 1);
  if (int bad = field(second_dash + 1, day_end, 2, 2)) return invalid(6 + bad);

  // Step 3: hour, minute, second, each only when its separator came
  if (blank != nullptr) {
    char *start = blank + 1;
    char *colon = strchr(start, ':');
    char *end = colon ? colon : start + strlen(start);
    if (int bad = field(start, end, 2, 3)) return invalid(8 + bad);
    if (colon != nullptr) {
      start = colon + 1;
      colon = strchr(start, ':');
      end = colon ? colon : start + strlen(start);
      if (int bad = field(start, end, 2, 4)) return invalid(10 + bad);
      if (colon != nullptr) {
        start = colon + 1;
        char *point = strchr(start, '.');
        end = point ? point : start + strlen(start);
        if (int bad = field(start, end, 2, 5)) return invalid(12 + bad);
      }
    }
  }

  // Step 5: the date and time
  if (values[0] > YEAR_HIGHEST ||
      !valid_date(static_cast<int16_t>(values[0]), static_cast<int8_t>(values[1]),
                  static_cast<int8_t>(values[2])) ||
      !valid_time(static_cast<int8_t>(values[3]), static_cast<int8_t>(values[4]),
                  static_cast<int8_t>(values[5])))
    return report_failure(-1, "Invalid date or time encountered", FUNCTION, 0);
  return to_double_datetime(static_cast<int16_t>(values[0]), static_cast<int8_t>(values[1]),
                            static_cast<int8_t>(values[2]), static_cast<int8_t>(values[3]),
                            static_cast<int8_t>(values[4]), static_cast<int8_t>(values[5]),
                            datetime);
}

// ---------------------------------------------------------------------------
// Calendar
// ---------------------------------------------------------------------------

Boolean leap_year(int16_t year) {
  static const char FUNCTION[] = "leap_year";
  if (year < 0) return report_year(year, FUNCTION);
  return year_length(year) == 366 ? True : False;
}

Boolean days_month(int8_t month, int16_t year, int8_t *days) {
  static const int8_t LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || year < 0) return False;
  *days = LENGTHS[month - 1];
  if (month == 2 && year_length(year) == 366) *days = 29;
  return True;
}

Boolean from_dmy(int8_t day_of_month, int8_t month, int16_t year, int16_t *day_of_year) {
  static const char FUNCTION[] = "from_dmy";
  *day_of_year = 0;
  if (!valid_date(year, month, day_of_month))
    return report_date(year, month, day_of_month, FUNCTION);
  int total = 0;
  for (int8_t m = 1; m < month; ++m) {
    int8_t days = 0;
    days_month(m, year, &days);
    total += days;
  }
  *day_of_year = static_cast<int16_t>(total + day_of_month);
  return True;
}

Boolean to_dmy(int16_t day_of_year, int16_t year, int8_t *day_of_month, int8_t *month) {
  static const char FUNCTION[] = "to_dmy";
  if (year < 0) return leap_year(year);  // refuses it with its own report
  int length = year_length(year);
  if (day_of_year < 1 || day_of_year > length) {
    return report_failure_format(-1, FUNCTION, 0, "Invalid day of year \"%d\"", day_of_year);
  }
  int total = 0;
  for (int8_t m = 1; m <= 12; ++m) {
    int8_t days = 0;
    days_month(m, year, &days);
    if (total + days >= day_of_year) {
      *month = m;
      *day_of_month = static_cast<int8_t>(day_of_year - total);
      return True;
    }
    total += days;
  }
  return False;  // not reached: the day of year is within the year
}

Boolean day_of_week(int16_t year, int8_t month, int8_t day, int8_t *day_week) {
  static const char FUNCTION[] = "day_of_week";
  if (!valid_date(year, month, day)) return report_date(year, month, day, FUNCTION);
  auto wrap = [](int value) { return ((value - 1) % 7 + 7) % 7 + 1; };
  int result = 1;  // Monday
  if (year > MONDAY_NEW_YEAR) {
    for (int y = MONDAY_NEW_YEAR + 1; y <= year; ++y)
      result = wrap(result + (year_length(y - 1) == 366 ? 2 : 1));
  } else if (year < MONDAY_NEW_YEAR) {
    for (int y = MONDAY_NEW_YEAR - 1; y >= year; --y)
      result = wrap(result - (year_length(y) == 366 ? 2 : 1));
  }
  int16_t day_of_year = 0;
  from_dmy(day, month, year, &day_of_year);
  *day_week = static_cast<int8_t>(wrap(result + day_of_year % 7 - 1));
  return True;
}

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

Boolean time_plus_hours(double *time, int32_t hours) {
  static const char FUNCTION[] = "time_plus_hours";
  if (hours == 0) return True;
  int16_t year = 0;
  int8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!from_double_datetime(*time, &year, &month, &day, &hour, &minute, &second)) return False;
  int16_t day_of_year = 0;
  if (!from_dmy(day, month, year, &day_of_year)) return False;

  long total = static_cast<long>(hour) + hours;
  long quotient = total / 24, remainder = total % 24;
  if (hours < 0 && remainder < 0) {
    remainder += 24;
    --quotient;
  }
  int16_t new_year;
  if (!normalise(year, day_of_year + quotient, &new_year, &month, &day, FUNCTION)) return False;
  return to_double_datetime(new_year, month, day, static_cast<int8_t>(remainder), minute, second,
                            time);
}

Boolean time_plus_hours_d(double *time, double hours) {
  static const char FUNCTION[] = "time_plus_hours_d";
  if (hours == 0.0) return True;
  int16_t year = 0;
  int8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!from_double_datetime(*time, &year, &month, &day, &hour, &minute, &second)) return False;
  int16_t start_day = 0;
  if (!from_dmy(day, month, year, &start_day)) return False;
  // More hours than every year that can be held has: a year out of range.
  if (!std::isfinite(hours) || std::fabs(hours) > 24.0 * 366.0 * (YEAR_HIGHEST + 1.0))
    return report_year(hours > 0 ? YEAR_HIGHEST + 1L : -1L, FUNCTION);

  // Steps 1 to 3: whole days and the hour within the day
  double h = hour + minute / 60.0 + second / 3600.0 + hours;
  long day_of_year = start_day + static_cast<long>(std::trunc(h / 24.0));
  double r = std::fmod(h, 24.0);
  if (hours < 0.0) {
    if (h < 0.0 && r != 0.0) --day_of_year;
    if (r < 0.0) r += 24.0;
  }
  // Step 4: to the nearest second
  int new_hour = static_cast<int>(std::trunc(r));
  int new_minute = static_cast<int>(std::trunc((r - new_hour) * 60.0));
  int new_second = static_cast<int>(std::trunc((r - new_hour - new_minute / 60.0) * 3600.0 + 0.5));
  // Step 5: carries
  if (new_second >= 60) {
    new_second -= 60;
    ++new_minute;
  }
  if (new_minute >= 60) {
    new_minute -= 60;
    ++new_hour;
  }
  if (new_hour >= 24) {
    new_hour -= 24;
    ++day_of_year;
  }
  // Step 6: the day of the year carried into a date
  int16_t new_year;
  if (!normalise(year, day_of_year, &new_year, &month, &day, FUNCTION)) return False;
  return to_double_datetime(new_year, month, day, static_cast<int8_t>(new_hour),
                            static_cast<int8_t>(new_minute), static_cast<int8_t>(new_second), time);
}

Boolean time_diff(char option, double time1, double time2, double *diff) {
  if (time1 == time2) {
    *diff = 0.0;
    return True;
  }
  double earlier = time1 < time2 ? time1 : time2;
  double later = time1 < time2 ? time2 : time1;
  int16_t y1, y2, d1, d2;
  int8_t mo1, da1, h1, mi1, s1, mo2, da2, h2, mi2, s2;
  if (!from_double_datetime(earlier, &y1, &mo1, &da1, &h1, &mi1, &s1)) return False;
  if (!from_double_datetime(later, &y2, &mo2, &da2, &h2, &mi2, &s2)) return False;
  if (!from_dmy(da1, mo1, y1, &d1) || !from_dmy(da2, mo2, y2, &d2)) return False;

  // Whole days strictly between the two dates
  double days;
  if (y1 == y2) {
    days = d2 - d1 - 1;
  } else {
    days = year_length(y1) - d1;
    for (int y = y1 + 1; y < y2; ++y) days += year_length(y);
    days += d2 - 1;
  }
  double left = 24.0 - h1 - mi1 / 60.0 - s1 / 3600.0;
  double gone = h2 + mi2 / 60.0 + s2 / 3600.0;
  *diff = option == TIME_DIFF_DAYS ? days + left / 24.0 + gone / 24.0 : days * 24.0 + left + gone;
  return True;
}

Boolean round_hour(int16_t *year, int8_t *month, int8_t *day, int8_t *hour, int8_t *minute,
                   int8_t *second) {
  if (*minute < 0 || *minute > 60 || *second < 0 || *second > 60) return False;
  double value;
  if (!to_double_datetime(*year, *month, *day, *hour, 0, 0, &value)) return False;
  if (*minute > 30 || (*minute == 30 && *second > 0)) {
    if (!time_plus_hours(&value, 1)) return False;
  }
  int8_t m, s;
  if (!from_double_datetime(value, year, month, day, hour, &m, &s)) return False;
  *minute = 0;
  *second = 0;
  return True;
}

namespace {

// Shared by to_UTC (+1) and from_UTC (-1).
Boolean shift_zone(int16_t *year, int8_t *month, int8_t *day, int8_t *hour, double time_difference,
                   int direction, const char *function) {
  if (!valid_time_zone(-time_difference) && !valid_time_zone(-time_difference - 1.0)) {
    // The report holds at most 255 characters, however large the number.
    char text[256];
    snprintf(text, sizeof text, "Invalid time difference of %4.2f hours", time_difference);
    return report_failure(-1, text, function, 0);
  }
  double value;
  if (!to_double_datetime(*year, *month, *day, *hour, 0, 0, &value)) return False;
  if (!time_plus_hours_d(&value, direction * time_difference)) return False;
  int16_t y;
  int8_t mo, d, h, mi, s;
  if (!from_double_datetime(value, &y, &mo, &d, &h, &mi, &s)) return False;
  *year = y;
  *month = mo;
  *day = d;
  *hour = h;
  return True;
}

// The day of month of the n-th Sunday (counting from the first day upward,
// n > 0) or of the last Sunday (n == 0) of a month.
int8_t sunday(int16_t year, int8_t month, int n) {
  int8_t days = 0, week_day = 0;
  days_month(month, year, &days);
  if (n == 0) {
    for (int8_t d = days; d >= 1; --d) {
      day_of_week(year, month, d, &week_day);
      if (week_day == 7) return d;
    }
    return 0;
  }
  int seen = 0;
  for (int8_t d = 1; d <= days; ++d) {
    day_of_week(year, month, d, &week_day);
    if (week_day == 7 && ++seen == n) return d;
  }
  return 0;
}

}  // namespace

Boolean to_UTC(int16_t *year, int8_t *month, int8_t *day, int8_t *hour, double time_difference) {
  static const char FUNCTION[] = "to_UTC";
  return shift_zone(year, month, day, hour, time_difference, 1, FUNCTION);
}

Boolean from_UTC(int16_t *year, int8_t *month, int8_t *day, int8_t *hour, double time_difference) {
  static const char FUNCTION[] = "from_UTC";
  return shift_zone(year, month, day, hour, time_difference, -1, FUNCTION);
}

Boolean daylight_savings(int16_t year, int8_t month, int8_t day, int8_t hour, int8_t minute,
                         int8_t second, int8_t *savings_time) {
  static const char FUNCTION[] = "daylight_savings";
  *savings_time = 0;
  if (!valid_date(year, month, day)) return report_date(year, month, day, FUNCTION);
  if (!valid_time(hour, minute, second)) return report_time(hour, minute, second, FUNCTION);
  if (year <= LAST_YEAR_WITHOUT_SAVING) return True;

  double start, stop;
  if (year <= LAST_APRIL_RULE_YEAR) {
    start = compose(year, 4, sunday(year, 4, 1), 2, 0, 0);
    stop = compose(year, 10, sunday(year, 10, 0), 2, 0, 0);
  } else {
    start = compose(year, 3, sunday(year, 3, 2), 2, 0, 0);
    stop = compose(year, 11, sunday(year, 11, 1), 2, 0, 0);
  }
  double value = compose(year, month, day, hour, minute, second);
  *savings_time = value >= start && value < stop ? 1 : 0;
  return True;
}
