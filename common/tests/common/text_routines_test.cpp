/*
 * Checks the C helpers for text, numbers, byte order, cell value ranges, matching and sorting
 * against fixed answers. The trimming and parsing routines can change the text they are given, so
 * the tests pass writable arrays, not string literals. The integer parsers answer 0 for a good
 * number, 1 for text they refuse and 2 for a number out of range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common_include.h"

namespace {

TEST(Trimming, LeftJustifyKeepsLengthAndNullTerminateCuts) {
  // Eight characters in, eight out: the three leading blanks, tab included, go behind "ab c" and
  // join the one already there.
  char text[] = " \t ab c ";
  left_justify(text);
  EXPECT_STREQ(text, "ab c    ");
  NULL_terminate(text);
  EXPECT_STREQ(text, "ab c");
  char blanks[] = " \t ";
  left_justify(blanks);
  EXPECT_STREQ(blanks, " \t ");
  left_justify(nullptr);
  NULL_terminate(nullptr);
}

// With result 1 the value is a filler that the loop skips. Result 2 comes with the nearest limit,
// so -2147483649 gives INT32_MIN.
struct IntCase {
  const char *text;
  unsigned char result;
  int32_t value;
};

TEST(NumberParsing, Integers) {
  const IntCase cases[] = {
      {"12 ", 0, 12},
      {"12a", 1, 0},
      {"", 1, 0},
      {"99999999999", 2, INT32_MAX},
      {"-2147483648", 0, INT32_MIN},
      {"-2147483649", 2, INT32_MIN},
      {"  -7", 0, -7},
  };
  for (const IntCase &c : cases) {
    char text[64];
    // The parser cuts trailing blanks in the caller's buffer, as "12 " shows below, so it gets a
    // copy.
    strcpy(text, c.text);
    int32_t value = 0;
    EXPECT_EQ(orven_atol(text, &value), c.result) << c.text;
    if (c.result != 1) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  char kept[] = "12 ";
  int32_t value = 0;
  orven_atol(kept, &value);
  EXPECT_STREQ(kept, "12");
  char empty[] = "   ";
  // 55 is a marker: refused text must leave the caller's number as it was.
  value = 55;
  EXPECT_EQ(orven_atol(empty, &value), 1);
  EXPECT_EQ(value, 55);
}

TEST(NumberParsing, UnsignedAndReal) {
  char minus[] = " -1";
  uint32_t u = 9;
  EXPECT_EQ(orven_atoul(minus, &u), 1);
  EXPECT_EQ(u, 9u);
  char plus[] = "+5";
  EXPECT_EQ(orven_atoul(plus, &u), 0);
  EXPECT_EQ(u, 5u);
  char big[] = "4294967296";
  EXPECT_EQ(orven_atoul(big, &u), 2);

  double d = 0;
  char huge[] = "1e999";
  EXPECT_EQ(orven_atod(huge, &d), 2);
  char lead[] = " 3.5";
  EXPECT_EQ(orven_atod(lead, &d), 0);
  EXPECT_EQ(d, 3.5);
  // The exponent letter D is rewritten as E in the buffer itself.
  char fortran[] = "1.5D+02";
  EXPECT_EQ(FORTRAN_to_C(fortran, &d), 0);
  EXPECT_EQ(d, 150.0);
  EXPECT_STREQ(fortran, "1.5E+02");
}

TEST(Formatting, DtoaFifteenDigits) {
  EXPECT_STREQ(orven_dtoa(0.0), "0.00000000000000");
  EXPECT_STREQ(orven_dtoa(123.456), "123.456000000000");
  // Digits count from the first nonzero one: 0.001 takes 2 + 15 = 17 decimals, and "0." makes 19
  // characters.
  EXPECT_EQ(strlen(orven_dtoa(0.001)), 19u);
  EXPECT_STREQ(orven_dtoa(1e20), "100000000000000000000");
  EXPECT_STREQ(orven_dtoa(-2.5), "-2.50000000000000");
  // The longest texts: the largest magnitudes and the smallest that still print.
  EXPECT_EQ(strlen(orven_dtoa(-1.7976931348623157e308)), 310u);
  std::string tiny = orven_dtoa(-1e-298);
  // Sign, "0." and 298 + 14 = 312 decimals: 1 + 2 + 312 = 315.
  EXPECT_EQ(tiny.size(), 315u);
  EXPECT_EQ(tiny.substr(0, 3), "-0.");
  EXPECT_STREQ(orven_dtoa(1e-320), "0.00000000000000");
  EXPECT_EQ(strlen(orven_dtoa(std::numeric_limits<double>::infinity())), 309u);
}

TEST(Bytes, FlipAndEndianness) {
  EXPECT_TRUE(is_little_endian());
  // The fifth byte is a guard: flipping four must not move it.
  unsigned char word[5] = {1, 2, 3, 4, 5};
  flipbyte(word, 4);
  EXPECT_EQ(std::vector<unsigned char>(word, word + 5),
            (std::vector<unsigned char>{4, 3, 2, 1, 5}));
  flipbyte(word, 5);
  EXPECT_EQ(std::vector<unsigned char>(word, word + 5),
            (std::vector<unsigned char>{5, 1, 2, 3, 4}));
  flipbyte(word, 1);
  EXPECT_EQ(word[0], 5);
}

TEST(Values, CompareDoubles) {
  // A negative tolerance selects a built-in one, wide enough for 1e-11; 0 asks for equality, and a
  // difference equal to the tolerance still passes.
  EXPECT_TRUE(compare_doubles(1.0, 1.0 + 1e-11, -1));
  EXPECT_FALSE(compare_doubles(1.0, 1.0 + 1e-11, 0));
  EXPECT_FALSE(compare_doubles(NAN, NAN, 100));
  EXPECT_TRUE(compare_doubles(1.0, 1.5, 0.5));
}

// Type -1 is a signed integer, 0 an unsigned one and 1 floating point, each of the given width.
// Only the range counts, not the fraction: 2.5 is valid for two signed bytes.
struct RangeCase {
  double value;
  signed char type;
  unsigned char bytes;
  bool valid;
  double corrected;
};

TEST(Values, CellTypeRanges) {
  const RangeCase cases[] = {
      {300, -1, 1, false, 127},
      {-5, 0, 2, false, 0},
      {1e-40, 1, 4, false, 0},
      {-1e39, 1, 4, false, -3.4028234663852886e38},
      {65535, 0, 2, true, 65535},
      {-2147483648.0, -1, 4, true, -2147483648.0},
      {4294967296.0, 0, 4, false, 4294967295.0},
      {0, 1, 8, true, 0},
      {1e-310, 1, 8, false, 0},
      {2.5, -1, 2, true, 2.5},
      {1e19, -1, 8, false, 9.223372036854776e18},
  };
  for (const RangeCase &c : cases) {
    EXPECT_EQ(valid_number(c.value, c.type, c.bytes), c.valid) << c.value;
    EXPECT_EQ(correct_number(c.value, c.type, c.bytes), c.corrected) << c.value;
  }
  EXPECT_TRUE(valid_number(NAN, -1, 1));
  EXPECT_TRUE(std::isnan(correct_number(NAN, 0, 1)));
}

TEST(Matching, StrrstrAndStrwcmp) {
  const char *text = "abcabc";
  EXPECT_EQ(strrstr(text, "bc"), text + 4);
  EXPECT_EQ(strrstr(text, ""), text);
  EXPECT_EQ(strrstr(text, "x"), nullptr);
  EXPECT_EQ(strrstr(nullptr, "x"), nullptr);

  // A star is a wildcard only at either end of the pattern; inside, as in "a*c", it stands for
  // itself.
  struct {
    const char *text, *pattern;
    bool match;
  } cases[] = {
      {"file.tmp", "*.tmp", true},
      {"file.tmp", "fi*", true},
      {"a", "*.tmp", false},
      {"anything", "*", true},
      {"", "", true},
      {"x", "", false},
      {"abc", "a*c", false},
      {"a*c", "a*c", true},
      {"xabc*", "*abc*", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(strwcmp(c.text, c.pattern) == 0, c.match) << c.text << " " << c.pattern;
}

int counting_compare_calls = 0;
int counting_compare(const void *a, const void *b) {
  ++counting_compare_calls;
  return sort_cmp_long(a, b);
}

TEST(Sorting, ShellSortOrdersAndComparators) {
  int32_t values[10] = {5, 3, 9, 1, 7, 2, 8, 6, 4, 0};
  ASSERT_TRUE(ssort(values, 10, sizeof(int32_t), counting_compare));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(values[i], i);

  // NaN has no order of its own, so the comparator must place it: first.
  double dbl[] = {3.0, NAN, -1.0, 2.0};
  ASSERT_TRUE(ssort(dbl, 4, sizeof(double), sort_cmp_dbl));
  EXPECT_TRUE(std::isnan(dbl[0]));
  EXPECT_EQ(dbl[1], -1.0);
  EXPECT_EQ(dbl[3], 3.0);

  double pairs[][2] = {{1, 5}, {0, 9}, {1, 2}};
  ASSERT_TRUE(ssort(pairs, 3, sizeof pairs[0], sort_cmp_dblpair));
  EXPECT_EQ(pairs[0][1], 9);
  EXPECT_EQ(pairs[1][1], 2);
  EXPECT_EQ(pairs[2][1], 5);

  // Compared as signed numbers, 4000000000 would be negative and sort first.
  uint32_t upairs[][2] = {{4000000000u, 1}, {1, 2}, {1, 1}};
  ASSERT_TRUE(ssort(upairs, 3, sizeof upairs[0], sort_cmp_ulongpair));
  EXPECT_EQ(upairs[0][1], 1u);
  EXPECT_EQ(upairs[2][0], 4000000000u);

  // Byte order puts capitals before small letters, so "beta" is last; ignoring case, "Gamma" is.
  const char *names[] = {"beta", "Alpha", "alpha", "Gamma"};
  ASSERT_TRUE(ssort(names, 4, sizeof(char *), sort_cmp_str));
  EXPECT_STREQ(names[0], "Alpha");
  EXPECT_STREQ(names[3], "beta");
  ASSERT_TRUE(ssort(names, 4, sizeof(char *), sort_cmp_strcase));
  EXPECT_STREQ(names[3], "Gamma");

  EXPECT_TRUE(ssort(values, 0, sizeof(int32_t), sort_cmp_long));
}

}  // namespace
