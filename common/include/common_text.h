// Text and number routines (text_routines.cpp).  None of them reports: they
// return a result and the caller reports.
#ifndef ORVEN_COMMON_TEXT_H
#define ORVEN_COMMON_TEXT_H

#include "common_base.h"

// Number parsing results
enum { ORVEN_NUMBER_VALID = 0, ORVEN_NUMBER_INVALID = 1, ORVEN_NUMBER_RANGE = 2 };

// --- text_routines.cpp ---
void left_justify(char *string);
void NULL_terminate(char *string);
unsigned char orven_atod(char *string, double *value);
unsigned char orven_atol(char *string, int32_t *value);
unsigned char orven_atoul(char *string, uint32_t *value);
unsigned char FORTRAN_to_C(char *ASCII, double *value);
char *orven_dtoa(double value);
void flipbyte(void *word, int number_bytes);
Boolean is_little_endian(void);
Boolean compare_doubles(double value_1, double value_2, double threshold);
Boolean valid_number(double value, signed char type, unsigned char bytes);
double correct_number(double value, signed char type, unsigned char bytes);
char *strrstr(const char *haystack, const char *needle);
int strwcmp(const char *string1, const char *string2);
Boolean ssort(void *array, size_t number_values, size_t size,
              int (*compare)(const void *, const void *));
int sort_cmp_dbl(const void *value1, const void *value2);
int sort_cmp_dblpair(const void *value1, const void *value2);
int sort_cmp_long(const void *value1, const void *value2);
int sort_cmp_longpair(const void *value1, const void *value2);
int sort_cmp_ulong(const void *value1, const void *value2);
int sort_cmp_ulongpair(const void *value1, const void *value2);
int sort_cmp_str(const void *value1, const void *value2);
int sort_cmp_strcase(const void *value1, const void *value2);

#endif
