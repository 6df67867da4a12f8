// Coordinate text: decoding, formatting and checking latitudes and longitudes.
#ifndef ORVEN_COMMON_COORDINATES_H
#define ORVEN_COMMON_COORDINATES_H

#include "common_base.h"

// --- coordinate_text.cpp ---
// Which axis a coordinate text is (decode_coordinate option, format_coordinate option1)
enum { COORDINATE_LONGITUDE = 0, COORDINATE_LATITUDE = 1 };
// Degrees or "d m s" with an optional hemisphere letter (option non-zero: latitude; 0: longitude,
// west without a letter); text_string is trimmed in place, bad text reported, *coordinate kept.
Boolean decode_coordinate(unsigned char option, double *coordinate, char *text_string);
// Into text_string (24 characters and a NUL): option1 latitude, option2 "~" first, option3 degree
// signs, option4 decimal seconds (coord_format.dms 1); out of range: "" and False, unreported.
Boolean format_coordinate(unsigned char option1, unsigned char option2, unsigned char option3,
                          unsigned char option4, double coordinate, char *text_string);
// Seconds that DMS_to_real reads
enum { DMS_WHOLE_SECONDS = 0, DMS_DECIMAL_SECONDS = 1 };
// Decimal degrees of degrees, minutes and seconds (option 0: long_seconds,
// otherwise double_seconds); the parts carry their own signs.
double DMS_to_real(unsigned char option, int32_t degrees, int32_t minutes, int32_t long_seconds,
                   double double_seconds);
// How real_to_DMS gives the seconds
enum { TO_DMS_DECIMAL_SECONDS = 0, TO_DMS_ROUND_CARRY = 1, TO_DMS_ROUND_HOLD = 2 };
// Splits decimal degrees into parts truncated towards zero (option 0: the
// seconds in *double_seconds; 1: rounded whole seconds, 60 carried into the
// minutes; other: rounded and held at 59).  Null outputs are skipped.
void real_to_DMS(unsigned char option, double real, int32_t *degrees, int32_t *minutes,
                 int32_t *long_seconds, double *double_seconds);
// Which arguments valid_latitude and valid_longitude check
enum {
  VALID_COORDINATE_DEGREES = 0,
  VALID_COORDINATE_WHOLE_SECONDS = 1,
  VALID_COORDINATE_DECIMAL_SECONDS = 2
};
// Whether a latitude is within -90 to 90: option 0 double_degrees; 1 degrees,
// minutes and long_seconds; other double_seconds, the parts of one sign with
// minutes and seconds below 60.  Nothing is reported.
Boolean valid_latitude(char option, double double_degrees, int32_t long_degrees, int32_t minutes,
                       int32_t long_seconds, double double_seconds);
// The same for a longitude, within -180 to 180.
Boolean valid_longitude(char option, double double_degrees, int32_t long_degrees, int32_t minutes,
                        int32_t long_seconds, double double_seconds);

#endif
