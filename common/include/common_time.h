// Date and time: date-times held as the decimal number YYYYMMDDhhmmss in a
// double (date_time.cpp).  Month, day, hour, minute and second are signed
// 8-bit, the year and the day of year signed 16-bit.
#ifndef ORVEN_COMMON_TIME_H
#define ORVEN_COMMON_TIME_H

#include "common_base.h"

// --- date_time.cpp ---
// *datetime gets the date-time as YYYYMMDDhhmmss (24:00:00 allowed); an
// invalid date or time is reported and leaves *datetime unchanged.
Boolean to_double_datetime(int16_t year, int8_t month, int8_t day, int8_t hour, int8_t minute,
                           int8_t second, double *datetime);
// Splits datetime into its parts (a part out of its type's range comes out
// -1); reports and returns False when they are not a valid date and time.
Boolean from_double_datetime(double datetime, int16_t *year, int8_t *month, int8_t *day,
                             int8_t *hour, int8_t *minute, int8_t *second);
// Writes "YYYY-MM-DD hh:mm:ss"; an invalid date-time or a year past 9999 is
// reported and leaves "YYY?-M?-D? H?:M?:S?" in ascii.
Boolean dttoascii(double datetime, char *ascii);  // ascii holds at least 20 characters
// Reads "YYYY-MM-DD[ hh[:mm[:ss[.fraction]]]]" after leading blanks (the
// fraction ignored); bad text is reported with its step and *datetime unchanged.
Boolean dtcvascii(const char *ascii, double *datetime);
// True for a Gregorian leap year; a negative year is reported and gives False.
Boolean leap_year(int16_t year);
// *days gets the month's length in that year; False, unreported, for a month
// outside 1 to 12 or a negative year.
Boolean days_month(int8_t month, int16_t year, int8_t *days);
// *day_week gets 1 (Monday) to 7 (Sunday); an invalid date is reported.
Boolean day_of_week(int16_t year, int8_t month, int8_t day, int8_t *day_week);
// *day_of_year gets 1 to 366 (0 when the date is invalid, which is reported).
Boolean from_dmy(int8_t day_of_month, int8_t month, int16_t year, int16_t *day_of_year);
// The day of month and month of a day of year within that year; a day
// outside the year or a negative year is reported, the outputs unchanged.
Boolean to_dmy(int16_t day_of_year, int16_t year, int8_t *day_of_month, int8_t *month);
// Predicates, reporting nothing: a Gregorian date of a year from 0; a time
// of day (24:00:00 allowed); one of the 40 standard zone offsets in hours.
Boolean valid_date(int16_t year, int8_t month, int8_t day);
Boolean valid_time(int8_t hour, int8_t minute, int8_t second);
Boolean valid_time_zone(double hour_offset);
// Moves *time by whole hours (to the second for time_plus_hours_d); an
// invalid *time or a year leaving 0 to 32767 is reported, *time unchanged.
Boolean time_plus_hours(double *time, int32_t hours);
Boolean time_plus_hours_d(double *time, double hours);
// Units of time_diff
enum { TIME_DIFF_DAYS = 1, TIME_DIFF_HOURS = 2 };
// *diff gets the absolute difference of the two date-times, in days for
// option 1 and hours otherwise; an invalid date-time is reported.
Boolean time_diff(char option, double time1, double time2, double *diff);
// Rounds to the nearest hour (past hh:30:00 up) and zeroes minute and second; an invalid
// date is reported, a minute or second outside 0 to 60 fails unreported.
Boolean round_hour(int16_t *year, int8_t *month, int8_t *day, int8_t *hour, int8_t *minute,
                   int8_t *second);
// Shift date and hour by time_difference (to_UTC adds it, from_UTC takes it off): minus a zone
// offset, or an hour less in daylight saving, else reported; a part-hour's minutes are lost.
Boolean to_UTC(int16_t *year, int8_t *month, int8_t *day, int8_t *hour, double time_difference);
Boolean from_UTC(int16_t *year, int8_t *month, int8_t *day, int8_t *hour, double time_difference);
// *savings_time gets 1 inside United States daylight saving time of that year (none before
// 1918), else 0; an invalid date or time is reported.
Boolean daylight_savings(int16_t year, int8_t month, int8_t day, int8_t hour, int8_t minute,
                         int8_t second, int8_t *savings_time);

#endif
