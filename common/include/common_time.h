// Date and time: date-times held as the decimal number YYYYMMDDhhmmss in a
// double (date_time.cpp).  Month, day, hour, minute and second are signed
// 8-bit, the year and the day of year signed 16-bit.
#ifndef ORVEN_COMMON_TIME_H
#define ORVEN_COMMON_TIME_H

#include "common_base.h"

// --- date_time.cpp ---
Boolean to_double_datetime(int16_t year, int8_t month, int8_t day, int8_t hour, int8_t minute,
                           int8_t second, double *datetime);
Boolean from_double_datetime(double datetime, int16_t *year, int8_t *month, int8_t *day,
                             int8_t *hour, int8_t *minute, int8_t *second);
Boolean dttoascii(double datetime, char *ascii);  // ascii holds at least 20 characters
Boolean dtcvascii(const char *ascii, double *datetime);
Boolean leap_year(int16_t year);
Boolean days_month(int8_t month, int16_t year, int8_t *days);
Boolean day_of_week(int16_t year, int8_t month, int8_t day, int8_t *day_week);
Boolean from_dmy(int8_t day_of_month, int8_t month, int16_t year, int16_t *day_of_year);
Boolean to_dmy(int16_t day_of_year, int16_t year, int8_t *day_of_month, int8_t *month);
Boolean valid_date(int16_t year, int8_t month, int8_t day);
Boolean valid_time(int8_t hour, int8_t minute, int8_t second);
Boolean valid_time_zone(double hour_offset);
Boolean time_plus_hours(double *time, int32_t hours);
Boolean time_plus_hours_d(double *time, double hours);
Boolean time_diff(char option, double time1, double time2, double *diff);
Boolean round_hour(int16_t *year, int8_t *month, int8_t *day, int8_t *hour, int8_t *minute,
                   int8_t *second);
Boolean to_UTC(int16_t *year, int8_t *month, int8_t *day, int8_t *hour, double time_difference);
Boolean from_UTC(int16_t *year, int8_t *month, int8_t *day, int8_t *hour, double time_difference);
Boolean daylight_savings(int16_t year, int8_t month, int8_t day, int8_t hour, int8_t minute,
                         int8_t second, int8_t *savings_time);

#endif
