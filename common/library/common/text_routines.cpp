// Text and number routines shared by every library: trimming in place,
// strict number parsing with a three-way result, fixed-point formatting,
// byte order, cell-type ranges, pattern matching and sorting.
#include "common_text.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Newlines are not blanks here, so a text that still ends in one keeps it through NULL_terminate
// and then fails the number parsers as trailing text.
inline bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Fifteen significant digits of the largest negative double in fixed point
// with 312 decimals need 315 characters and a terminator; keep some room.
char dtoa_buffer[320];

// Range of a raster cell type; integer kinds by type -1/0, floating otherwise.
struct cell_range {
  // For integer kinds low and high bound the value itself; for floating kinds they bound its
  // magnitude, so low is positive and zero needs separate handling.
  double low;
  double high;
  bool floating;
};

// Byte counts without a case of their own fall to the 8-byte range, and a type other than -1 or 0
// is taken as floating.
cell_range range_of(signed char type, unsigned char bytes) {
  if (type == -1) {
    switch (bytes) {
      case 1:
        return {-128.0, 127.0, false};
      case 2:
        return {-32768.0, 32767.0, false};
      case 4:
        return {-2147483648.0, 2147483647.0, false};
      default:
        return {-9.223372036854776e18, 9.223372036854776e18, false};
    }
  }
  if (type == 0) {
    switch (bytes) {
      case 1:
        return {0.0, 255.0, false};
      case 2:
        return {0.0, 65535.0, false};
      case 4:
        return {0.0, 4294967295.0, false};
      default:
        return {0.0, 1.8446744073709552e19, false};
    }
  }
  // The lower limits are the smallest normal magnitudes, so denormal numbers count as too small.
  if (bytes == 4) return {1.1754943508222875e-38, 3.4028234663852886e38, true};
  return {2.2250738585072014e-308, 1.7976931348623157e308, true};
}

}  // namespace

// Shifts in place and keeps the length: "  ab" becomes "ab  ", the freed places filled with
// blanks. An all-blank text stays as it is.
void left_justify(char *string) {
  if (string == nullptr || *string == '\0') return;
  size_t length = strlen(string);
  size_t lead = 0;
  while (lead < length && is_blank(string[lead])) ++lead;
  if (lead == 0 || lead == length) return;
  // Source and target overlap, which memcpy does not allow.
  memmove(string, string + lead, length - lead);
  memset(string + length - lead, ' ', lead);
}

// Overwrites trailing blanks in the caller's buffer, so an all-blank text becomes empty.
void NULL_terminate(char *string) {
  if (string == nullptr) return;
  size_t length = strlen(string);
  while (length > 0 && is_blank(string[length - 1])) string[--length] = '\0';
}

// *value stays untouched for a null or blank text but is written otherwise, even on failure:
// "12abc" stores 12 and returns ORVEN_NUMBER_INVALID.
unsigned char orven_atod(char *string, double *value) {
  NULL_terminate(string);
  if (string == nullptr || *string == '\0') return ORVEN_NUMBER_INVALID;
  char *end = nullptr;
  // strtod leaves errno alone on success, so an ERANGE from an earlier call would be mistaken for
  // this one's; any other value serves.
  errno = EDOM;
  *value = strtod(string, &end);
  // Tested before the trailing text, so "1e999x" is reported as out of range, not as invalid.
  if (errno == ERANGE) return ORVEN_NUMBER_RANGE;
  return *end == '\0' ? ORVEN_NUMBER_VALID : ORVEN_NUMBER_INVALID;
}

unsigned char orven_atol(char *string, int32_t *value) {
  NULL_terminate(string);
  if (string == nullptr || *string == '\0') return ORVEN_NUMBER_INVALID;
  char *end = nullptr;
  errno = EDOM;
  // Base 10 is fixed: "010" is ten, and "0x1F" stops at the x and is invalid.
  long long wide = strtoll(string, &end, 10);
  // The value is 32-bit: a number that fits a wider integer is still out of range.
  if (errno != ERANGE && (wide > INT32_MAX || wide < INT32_MIN)) errno = ERANGE;
  // Clamping keeps the narrowing cast from changing the number: "3000000000" stores 2147483647 and
  // returns ORVEN_NUMBER_RANGE.
  if (wide > INT32_MAX) wide = INT32_MAX;
  if (wide < INT32_MIN) wide = INT32_MIN;
  *value = static_cast<int32_t>(wide);
  if (errno == ERANGE) return ORVEN_NUMBER_RANGE;
  return *end == '\0' ? ORVEN_NUMBER_VALID : ORVEN_NUMBER_INVALID;
}

unsigned char orven_atoul(char *string, uint32_t *value) {
  left_justify(string);
  // strtoull accepts a minus and wraps the result to a large positive number, so the sign is
  // refused here; left_justify must run first to bring it to the front.
  if (string != nullptr && *string == '-') return ORVEN_NUMBER_INVALID;
  NULL_terminate(string);
  if (string == nullptr || *string == '\0') return ORVEN_NUMBER_INVALID;
  char *end = nullptr;
  errno = EDOM;
  unsigned long long wide = strtoull(string, &end, 10);
  if (errno != ERANGE && wide > UINT32_MAX) errno = ERANGE;
  if (wide > UINT32_MAX) wide = UINT32_MAX;
  *value = static_cast<uint32_t>(wide);
  if (errno == ERANGE) return ORVEN_NUMBER_RANGE;
  return *end == '\0' ? ORVEN_NUMBER_VALID : ORVEN_NUMBER_INVALID;
}

// Turns the last D, or the last d if there is no D, into E in the caller's buffer, since strtod
// does not know that exponent letter: "1.5D+03" is read as 1500.
unsigned char FORTRAN_to_C(char *ASCII, double *value) {
  if (ASCII == nullptr) return ORVEN_NUMBER_INVALID;
  char *mark = strrchr(ASCII, 'D');
  if (mark == nullptr) mark = strrchr(ASCII, 'd');
  if (mark != nullptr) *mark = 'E';
  return orven_atod(ASCII, value);
}

// Gives 15 significant digits without an exponent: 1234.5 has 4 integer digits and so gets 11
// decimals. The result lies in one static buffer that the next call overwrites; callers must copy
// it to keep it and must not free it.
char *orven_dtoa(double value) {
  int integer_digits = 1;
  int decimals = 14;
  bool no_fraction = false;
  // Zero has no finite logarithm to convert to int, so it keeps the defaults of one integer digit
  // and 14 decimals.
  if (value != 0.0 && !std::isnan(value)) {
    // Infinities are written as the largest finite double.
    if (value > DBL_MAX) value = DBL_MAX;
    if (value < -DBL_MAX) value = -DBL_MAX;
    double p = log10(fabs(value));
    if (p >= 0.0) {
      int d = static_cast<int>(p);
      integer_digits = d + 1;
      decimals = 14 - d;
      if (decimals <= 0) {
        decimals = 0;
        no_fraction = true;
      }
    } else {
      integer_digits = 1;
      // The zeros after the point are not significant and need extra decimals: 0.00123 has
      // floor(p) = -3 and gets 17.
      decimals = 14 - static_cast<int>(floor(p));
    }
  }
  // 2e-298 needs exactly 312 decimals and is kept; 2e-299 would need 313.
  if (decimals > 312) {  // too small for the buffer: written as zero
    value = 0.0;
    integer_digits = 1;
    decimals = 14;
    no_fraction = false;
  }
  // The 1 is the place of the decimal point.
  int width = integer_digits + decimals + 1 + (value < 0.0 ? 1 : 0);
  if (std::isnan(value)) {
    snprintf(dtoa_buffer, sizeof dtoa_buffer, "%f", value);
    return dtoa_buffer;
  }
  snprintf(dtoa_buffer, sizeof dtoa_buffer, "%-*.*f", width, decimals, value);
  // Without decimals no point is printed, and the left-justified field fills its place with a
  // blank, which is cut here: 1e15 has 16 digits in a width of 17.
  if (no_fraction) {
    size_t length = strlen(dtoa_buffer);
    if (length > 0) dtoa_buffer[length - 1] = '\0';
  }
  return dtoa_buffer;
}

// Reverses a single value in place; an array needs one call per element. A second call restores
// the bytes.
void flipbyte(void *word, int number_bytes) {
  if (word == nullptr || number_bytes <= 1) return;
  unsigned char *bytes = static_cast<unsigned char *>(word);
  for (int i = 0, j = number_bytes - 1; i < j; ++i, --j) {
    unsigned char swap = bytes[i];
    bytes[i] = bytes[j];
    bytes[j] = swap;
  }
}

Boolean is_little_endian(void) {
  const uint16_t probe = 1;
  unsigned char first;
  memcpy(&first, &probe, 1);
  return first == 1;
}

// The threshold is absolute. A negative one selects 1e-10, zero asks for equality, and NaN matches
// nothing, not even NaN.
Boolean compare_doubles(double value_1, double value_2, double threshold) {
  if (std::isnan(value_1) || std::isnan(value_2)) return False;
  if (threshold < 0.0) threshold = 1e-10;
  return fabs(value_1 - value_2) <= threshold;
}

// NaN passes for every type, and a fraction is not refused for integer kinds: 1.5 is valid for one
// byte.
Boolean valid_number(double value, signed char type, unsigned char bytes) {
  if (std::isnan(value)) return True;
  cell_range range = range_of(type, bytes);
  if (!range.floating) return value >= range.low && value <= range.high;
  double magnitude = fabs(value);
  return value == 0.0 || (magnitude >= range.low && magnitude <= range.high);
}

// Brings a number to the nearest limit, so that valid_number accepts it: 300 becomes 255 in an
// unsigned byte, and 1e-40 becomes 0 in a 4-byte floating cell.
double correct_number(double value, signed char type, unsigned char bytes) {
  if (std::isnan(value)) return value;
  cell_range range = range_of(type, bytes);
  if (!range.floating) {
    if (value < range.low) return range.low;
    if (value > range.high) return range.high;
    return value;
  }
  double magnitude = fabs(value);
  if (magnitude < range.low) return 0.0;
  if (magnitude > range.high) return value < 0.0 ? -range.high : range.high;
  return value;
}

char *strrstr(const char *haystack, const char *needle) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  if (*needle == '\0') return const_cast<char *>(haystack);
  size_t hay_length = strlen(haystack);
  size_t needle_length = strlen(needle);
  // Keeps the unsigned subtraction below from wrapping.
  if (needle_length > hay_length) return nullptr;
  // Tries the rightmost position first and ends after 0 without wrapping: "bc" in "abcabc" is
  // found at 4 at once.
  for (size_t start = hay_length - needle_length + 1; start-- > 0;) {
    if (strncmp(haystack + start, needle, needle_length) == 0)
      return const_cast<char *>(haystack + start);
  }
  return nullptr;
}

// Returns 0 for a match. Stars act at one end of string2, and a leading one takes precedence:
// "*.hdr" compares the last four characters of the text, "ab*" the first two.
int strwcmp(const char *string1, const char *string2) {
  if (string1 == nullptr || string2 == nullptr) return string1 == string2 ? 0 : 1;
  size_t text_length = strlen(string1);
  if (*string2 == '*') {
    while (*string2 == '*') ++string2;
    size_t rest = strlen(string2);
    // A shorter text would make the tail start before its beginning.
    if (text_length < rest) return -1;
    return strcmp(string1 + text_length - rest, string2);
  }
  size_t pattern_length = strlen(string2);
  if (pattern_length > 0 && string2[pattern_length - 1] == '*') {
    while (pattern_length > 0 && string2[pattern_length - 1] == '*') --pattern_length;
    return strncmp(string1, string2, pattern_length);
  }
  return strcmp(string1, string2);
}

// Shell sort with steps 1, 4, 13 and so on; ten elements are sorted with step 4, then 1. Equal
// elements may change their order. An empty array returns True untouched.
Boolean ssort(void *array, size_t number_values, size_t size,
              int (*compare)(const void *, const void *)) {
  size_t h = 1;
  while (h <= number_values) h = 3 * h + 1;
  unsigned char *work = static_cast<unsigned char *>(malloc(size > 0 ? size : 1));
  // The one failure comes before any element moves, so False leaves the array as it was.
  if (work == nullptr) return False;
  unsigned char *base = static_cast<unsigned char *>(array);
  // Positions count from 1 as in the classic formulation; element k lives at base + (k-1)*size.
  auto at = [&](size_t k) { return base + (k - 1) * size; };
  while (h != 1) {
    // Integer division undoes 3h + 1, so the last pass always has step 1.
    h /= 3;
    for (size_t i = h + 1; i <= number_values; ++i) {
      memcpy(work, at(i), size);
      size_t j = i;
      while (j > h && compare(at(j - h), work) >= 0) {
        memcpy(at(j), at(j - h), size);
        j -= h;
      }
      memcpy(at(j), work, size);
    }
  }
  free(work);
  return True;
}

// NaN sorts ahead of every number. Copying the values out spares the pointers any alignment
// demand.
int sort_cmp_dbl(const void *value1, const void *value2) {
  double a, b;
  memcpy(&a, value1, sizeof a);
  memcpy(&b, value2, sizeof b);
  if (std::isnan(a)) return -1;
  if (std::isnan(b)) return 1;
  return a < b ? -1 : (a > b ? 1 : 0);
}

// An element is two adjacent doubles; the second decides when the first are equal, so (1, 5)
// precedes (1, 7).
int sort_cmp_dblpair(const void *value1, const void *value2) {
  int first = sort_cmp_dbl(value1, value2);
  if (first != 0) return first;
  return sort_cmp_dbl(static_cast<const double *>(value1) + 1,
                      static_cast<const double *>(value2) + 1);
}

int sort_cmp_long(const void *value1, const void *value2) {
  int32_t a = *static_cast<const int32_t *>(value1), b = *static_cast<const int32_t *>(value2);
  // Comparing avoids the overflow a subtraction could give, as for -2147483648 and 1.
  return a < b ? -1 : (a > b ? 1 : 0);
}

int sort_cmp_longpair(const void *value1, const void *value2) {
  int first = sort_cmp_long(value1, value2);
  if (first != 0) return first;
  return sort_cmp_long(static_cast<const int32_t *>(value1) + 1,
                       static_cast<const int32_t *>(value2) + 1);
}

// Must match the unsigned element type: 4294967295 sorts last here, but sort_cmp_long would read
// the same bits as -1.
int sort_cmp_ulong(const void *value1, const void *value2) {
  uint32_t a = *static_cast<const uint32_t *>(value1), b = *static_cast<const uint32_t *>(value2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

int sort_cmp_ulongpair(const void *value1, const void *value2) {
  int first = sort_cmp_ulong(value1, value2);
  if (first != 0) return first;
  return sort_cmp_ulong(static_cast<const uint32_t *>(value1) + 1,
                        static_cast<const uint32_t *>(value2) + 1);
}

// Text elements are pointers to terminated texts.
int sort_cmp_str(const void *value1, const void *value2) {
  return strcmp(*static_cast<char *const *>(value1), *static_cast<char *const *>(value2));
}

// Elements are pointers, as for sort_cmp_str, and must not be null. "Road" and "road" are equal,
// so ssort may leave them in either order.
int sort_cmp_strcase(const void *value1, const void *value2) {
  return strcasecmp(*static_cast<char *const *>(value1), *static_cast<char *const *>(value2));
}
