// Coordinate text: decoding, formatting and checking latitudes and longitudes.
#ifndef ORVEN_COMMON_COORDINATES_H
#define ORVEN_COMMON_COORDINATES_H

#include "common_base.h"

// --- coordinate_text.cpp ---
// option non-zero: latitude; 0: longitude.  text_string is trimmed in place.
Boolean decode_coordinate(unsigned char option, double *coordinate, char *text_string);
// text_string has room for 24 characters and a terminator; reads coord_format.dms.
Boolean format_coordinate(unsigned char option1, unsigned char option2, unsigned char option3,
                          unsigned char option4, double coordinate, char *text_string);
double DMS_to_real(unsigned char option, int32_t degrees, int32_t minutes, int32_t long_seconds,
                   double double_seconds);
void real_to_DMS(unsigned char option, double real, int32_t *degrees, int32_t *minutes,
                 int32_t *long_seconds, double *double_seconds);
Boolean valid_latitude(char option, double double_degrees, int32_t long_degrees, int32_t minutes,
                       int32_t long_seconds, double double_seconds);
Boolean valid_longitude(char option, double double_degrees, int32_t long_degrees, int32_t minutes,
                        int32_t long_seconds, double double_seconds);

#endif
