// Text and number routines (text_routines.cpp).  None of them reports: they
// return a result and the caller reports.
#ifndef ORVEN_COMMON_TEXT_H
#define ORVEN_COMMON_TEXT_H

#include "common_base.h"

// Number parsing results
enum { ORVEN_NUMBER_VALID = 0, ORVEN_NUMBER_INVALID = 1, ORVEN_NUMBER_RANGE = 2 };

// --- text_routines.cpp ---
// Moves leading blanks and tabs to the end, keeping the length; null, empty
// and all-blank texts stay as they are.
void left_justify(char *string);
// Cuts trailing blanks and tabs in place; null is left alone.
void NULL_terminate(char *string);
// The whole text as a number (trailing blanks cut in place first):
// ORVEN_NUMBER_VALID, _INVALID (empty or not a number to its end) or _RANGE.
unsigned char orven_atod(char *string, double *value);
// The same for a base-10 integer; out of range leaves *value at the limit.
unsigned char orven_atol(char *string, int32_t *value);
// The same unsigned, leading blanks moved off first; a "-" is _INVALID.
unsigned char orven_atoul(char *string, uint32_t *value);
// orven_atod once the last "D" (else "d"), the exponent mark, is made "E" in place.
unsigned char FORTRAN_to_C(char *ASCII, double *value);
// Fixed point with 15 significant digits (below 1e-298 written as 0), in a
// static buffer that the next call overwrites: copy it, never free it.
char *orven_dtoa(double value);
// Reverses the order of the number_bytes bytes at word in place.
void flipbyte(void *word, int number_bytes);
// Whether this machine stores the least significant byte first.
Boolean is_little_endian(void);
// |value_1 - value_2| <= threshold (a negative one means 1e-10); a NaN never matches.
Boolean compare_doubles(double value_1, double value_2, double threshold);
// Whether value fits a cell of type (-1 signed, 0 unsigned, else real) and
// bytes: reals must be 0 or of a normal magnitude; a NaN fits.
Boolean valid_number(double value, signed char type, unsigned char bytes);
// value held to that range: integers to the nearer limit (not rounded), reals
// below the smallest normal magnitude to 0; a NaN comes back unchanged.
double correct_number(double value, signed char type, unsigned char bytes);
// The last needle in haystack (haystack itself for an empty needle), or null.
char *strrstr(const char *haystack, const char *needle);
// 0 when string1 matches string2, whose leading "*" matches any start or
// else trailing "*" any end; other values as strcmp (two nulls match).
int strwcmp(const char *string1, const char *string2);
// Sorts in place, ascending by compare (a Shell sort, not stable); false only
// when the one element of scratch space cannot be allocated.
Boolean ssort(void *array, size_t number_values, size_t size,
              int (*compare)(const void *, const void *));
// Comparators for ssort and qsort over doubles (a NaN first), int32_t (long)
// and uint32_t (ulong) elements, the pair forms by the first value then the
// second of two-element records; str and strcase over char * elements,
// strcase ignoring letter case.
int sort_cmp_dbl(const void *value1, const void *value2);
int sort_cmp_dblpair(const void *value1, const void *value2);
int sort_cmp_long(const void *value1, const void *value2);
int sort_cmp_longpair(const void *value1, const void *value2);
int sort_cmp_ulong(const void *value1, const void *value2);
int sort_cmp_ulongpair(const void *value1, const void *value2);
int sort_cmp_str(const void *value1, const void *value2);
int sort_cmp_strcase(const void *value1, const void *value2);

#endif
