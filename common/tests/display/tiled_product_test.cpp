// Tiled products without the catalogue: descriptions read back into tile
// name patterns (every shape and the failure of each grammar step), tile
// numbers and patterns from tile names, the row buffer's cut, and the
// query list's number texts.
#include <gtest/gtest.h>

#include <regex.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "common_external.h"
#include "query_items.h"
#include "tile_display_internal.h"

namespace {

// One description with the results wanted for it. The pattern is compared as an exact string, so a
// change in the width, filling or order of a field shows up as a failure.
struct pattern_case {
  const char *description;
  // The group code goes into the pattern as four digits filled with zeros, so 801 gives
  // "goes0801".
  int32_t code;
  // Anchored at the start only. The ".*" stands where a tile name has its row and column, and the
  // "A" and "P" marks follow it because they end the name.
  const char *pattern;
  // True for the descriptions that carry "(Assim'd)"; the same descriptions put an "A" behind the
  // ".*".
  bool assimilated;
};

// A pattern is the root, the code, optional layer and processing fields, then the two times
// without separators. "swe. Target 24-01-15 12; Step 24-01-16 00" with 1034 gives swe, 1034,
// 24011512 and 24011600, and "minus 006 hrs" adds M006 after them.
TEST(DescriptionPattern, EveryShapeGivesItsTileNamePattern) {
  // The layer fields count differently: "Snowpack 2nd layer" becomes L01, counted from 0, while
  // "Level 07" keeps its number as L07. A processed product such as "0024-hour Total for Snowpack
  // Top Layer" gives lL00T0024 and a final "P". "Instantaneous" is written as T0001.
  const pattern_case cases[] = {
      {"swe [Snow Water Equivalent]. Target 24-01-15 12; Step 24-01-16 00", 1034,
       "^swe10342401151224011600.*", false},
      {"swe [Snow Water Equivalent] (Scaled). Target 24-01-15 12; Step 24-01-16 00", 1034,
       "^swe1034S2401151224011600.*", false},
      {"swe (Snowpack 2nd layer). Target 24-01-15 12; Step 24-01-16 00", 1034,
       "^swe1034L012401151224011600.*", false},
      {"swe (Level 07). Target 24-01-15 12; Step 24-01-16 00", 1099,
       "^swe1099L072401151224011600.*", false},
      {"swe. Target 24-01-15 12; Step 24-01-16 00 minus 006 hrs", 1034,
       "^swe10342401151224011600M006.*", false},
      {"swe. Target 24-01-15 12; Step 24-01-16 00 plus 012 hrs (Assim'd)", 1034,
       "^swe10342401151224011600P012.*A", true},
      {"swe. Target 24-01-15 12; Step 24-01-16 00 (Assim'd)", 1034, "^swe10342401151224011600.*A",
       true},
      {"sm [SWE] (Scaled) (0024-hour Total for Snowpack Top Layer). Target 24-01-15 12; Step "
       "24-01-16 00",
       1034, "^sm1034SlL00T00242401151224011600.*P", false},
      {"sm (Instantaneous for Snowpack Bottom Layer). Target 24-01-15 12; Step 24-01-16 00", 1034,
       "^sm1034bS__T00012401151224011600.*P", false},
      {"sm (0006-hour Simple Average for SWE Weighted Average of All Layers). Target 24-01-15 12; "
       "Step 24-01-16 00",
       1034, "^sm1034wA__A00062401151224011600.*P", false},
      {"at (0003-hour Maximum for Atm Level 07). Target 24-01-15 12; Step 24-01-16 00", 1005,
       "^at1005lL07X00032401151224011600.*P", false},
      {"at (0003-hour Change). Target 24-01-15 12; Step 24-01-16 00 (Assim'd)", 1005,
       "^at1005lL__C00032401151224011600.*AP", true},
      {"goes (Instantaneous for GOES Band 1). Target 24-01-15 12; Step 24-01-16 00", 801,
       "^goes0801lL01T00012401151224011600.*P", false},
      {"goes (0024-hour Change for GOES Band 3). Target 24-01-15 12; Step 24-01-16 00", 801,
       "^goes0801lL03C00242401151224011600.*P", false},
      // a root holding characters of the expression language matches itself only
      {"s.w+(1) [x]. Target 24-01-15 12; Step 24-01-16 00", 1034,
       "^s\\.w\\+\\(1\\)10342401151224011600.*", false},
  };
  for (const pattern_case &c : cases) {
    // A new result for each case, so that a pattern or flag left by the case before cannot make
    // this one pass.
    tile_description parsed;
    EXPECT_EQ(description_pattern(c.description, c.code, &parsed), 0) << c.description;
    EXPECT_EQ(parsed.pattern, c.pattern) << c.description;
    EXPECT_EQ(parsed.assimilated, c.assimilated) << c.description;
  }
}

// The return value names the grammar step that refused the text, and the numbers are part of what
// is tested: renumbering the steps breaks the table. They do not give the order of the checks.
// "(Assim'd) minus 006 hrs" fails at 12, although 15 and 17 belong to the assimilated mark.
TEST(DescriptionPattern, EachGrammarStepFails) {
  // A valid ending shared by most rows, so that the fault lies in what stands before or after it.
  // Used alone it is a description without a root, which fails at step 9.
  const std::string t = ". Target 24-01-15 12; Step 24-01-16 00";
  const struct {
    std::string description;
    // The code takes part in the check. "0024-hour Total for Snow" is refused at step 35 for 1037
    // and at step 36 for 1099, and the change for GOES Band 3 is accepted for 801 but refused at
    // 25 for 803.
    int32_t code;
    int32_t step;
  } cases[] = {
      {"swe [Snow" + t, 1034, 2},
      {"swe [] (Scaled)" + t, 1034, 3},
      {"swe (Level 01" + t, 1034, 4},
      {"swe (Scaled)x (Level 01)" + t, 1034, 5},
      {"swe (Scaled). Goal 24-01-15 12; Step 24-01-16 00", 1034, 6},
      {"swe (Level 01) x" + t, 1034, 7},
      {"swe (Scaled) x" + t, 1034, 8},
      {t, 1034, 9},
      {"swe. Target 24-01-15 12; Stop 24-01-16 00", 1034, 10},
      {"swe. Target 24-01-15 12 ; Step 24-01-16 00", 1034, 11},
      {"swe" + t + "x minus 006 hrs", 1034, 12},
      {"swe" + t + "x plus 006 hrs", 1034, 13},
      {"swe" + t + " (Assim'd) minus 006 hrs", 1034, 12},
      {"swe" + t + " minus 006 hrs  (Assim'd)", 1034, 15},
      {"swe" + t + " plus 006 hrs (Assim'd)x", 1034, 19},
      {"swe" + t + "x (Assim'd)", 1034, 17},
      {"swe. Target 24/01-15 12; Step 24-01-16 00", 1034, 18},
      {"swe" + t + "x", 1034, 19},
      {"a_root_long_enough_to_make_the_tile_name_too_long_by_far" + t, 1034, 20},
      {"goes (0024-hour Change for GOES Band 3)" + t, 803, 25},
      {"goes (0024-hour Total for GOES Band 3)" + t, 801, 26},
      {"sm (0024-hour Sum for Snow)" + t, 1034, 39},
      {"sm (0024-hour Total for Gauge)" + t, 1001, 28},
      {"at (0024-hour Total for Cloud)" + t, 1005, 29},
      {"at (0024-hour Total for Atm Level xx)" + t, 1005, 30},
      {"sm (0024-hour Total for 1 cm Soil Depth)" + t, 1015, 32},
      {"sm (0024-hour Total for Rain)" + t, 1025, 33},
      {"sm (0024-hour Total for Snowpack 4th Layer)" + t, 1034, 34},
      {"sm (0024-hour Total for Snow)" + t, 1037, 35},
      {"sm (0024-hour Total for Snow)" + t, 1099, 36},
      {"sm (0024-hour Total for Total of Ice Layers)" + t, 1034, 37},
      {"sm (" + std::string(256, 'x') + ")" + t, 1034, 38},
      {"sm (Sleet)" + t, 1034, 39},
      {"sm (Level x1)" + t, 1034, 40},
      {"sm (Level 100)" + t, 1034, 41},
      {"sm. Target 24-13-15 12; Step 24-01-16 00", 1034, 45},
      {"sm. Target 24-01-15 25; Step 24-01-16 00", 1034, 47},
      {"sm. Target 24-01-15 12; Step 2x-01-16 00", 1034, 48},
      {"sm. Target 24-01-15 12; Step 24-02-30 00", 1034, 51},
      {"sm" + t + " minus 0x6 hrs", 1034, 54},
  };
  for (const auto &c : cases) {
    tile_description parsed;
    EXPECT_EQ(description_pattern(c.description, c.code, &parsed), c.step) << c.description;
  }
}

// The name is read backwards: optional "P" and "A" marks, three column digits, "C", three row
// digits, "R". The result is 0 with the numbers filled in, -1 for a tile to be passed over
// quietly, or a positive step number for a malformed name.
TEST(TileNames, NumbersFromTheEndOfTheName) {
  const struct {
    const char *name;
    // Whether assimilated tiles are wanted. It also selects the step number for bad column digits:
    // 64 for a plain name, 61 with "P", 55 with "A" and 58 with "AP".
    bool assimilated;
    int32_t result, row, column;
  } cases[] = {
      {"swe1034R002C013", false, 0, 2, 13},
      {"swe1034R002C013P", false, 0, 2, 13},
      {"swe1034R002C013A", true, 0, 2, 13},
      {"swe1034R002C013AP", true, 0, 2, 13},
      {"swe1034R002C013A", false, -1, 0, 0},   // an assimilated tile, not asked for
      {"swe1034R002C013AP", false, -1, 0, 0},  // likewise
      {"swe1034R002X013", false, -1, 0, 0},    // no "C": skipped silently
      {"C013", false, 65, 0, 0},               // no room for the "R"
      {"swe1034R002C0x3", false, 64, 0, 0},    // column digits
      {"swe1034X002C013", false, 65, 0, 0},    // no "R"
      {"swe1034R0x2C013", false, 66, 0, 0},    // row digits
      {"swe1034R002C0x3A", true, 55, 0, 0},
      {"swe1034R002C0x3AP", true, 58, 0, 0},
      {"swe1034R002C0x3P", false, 61, 0, 0},
  };
  for (const auto &c : cases) {
    tile_number n;
    EXPECT_EQ(tile_numbers(c.name, c.assimilated, &n), c.result) << c.name;
    // The row and column of a refused name are not examined; the zeros in those rows of the table
    // only fill the fields.
    if (c.result == 0) {
      EXPECT_EQ(n.row, c.row) << c.name;
      EXPECT_EQ(n.column, c.column) << c.name;
    }
  }
  // The result is the index of the first row digit. In "swe1034R002C013" the "R" stands at index
  // 7, so the digits begin at 8, and the marks at the end do not move them.
  EXPECT_EQ(tile_row_digits("swe1034R002C013"), 8);
  EXPECT_EQ(tile_row_digits("swe1034R002C013A"), 8);
  EXPECT_EQ(tile_row_digits("swe1034R002C013AP"), 8);
  EXPECT_EQ(tile_row_digits("R002C013"), 1);
  // Four characters leave no place for "R" and three row digits in front of the "C", so the answer
  // is -1 and must not be used as an index.
  EXPECT_EQ(tile_row_digits("C013"), -1);
}

// The way back from one tile to its product: blanks and tabs around the name are dropped, the row
// and column part is replaced by ".*", and the marks after it are kept. Step 1 means that the name
// has no product part in front of a row and column.
TEST(TileNames, PatternFromATileName) {
  const struct {
    const char *name;
    int32_t step;
    const char *pattern;
    bool assimilated;
  } cases[] = {
      {"  swe10342401151224011600R000C001\t", 0, "^swe10342401151224011600.*", false},
      {"swe10342401151224011600R000C001A", 0, "^swe10342401151224011600.*A", true},
      {"swe10342401151224011600R000C001AP", 0, "^swe10342401151224011600.*AP", true},
      {"swe10342401151224011600R000C001P", 0, "^swe10342401151224011600.*P", false},
      {"s.w10342401151224011600R000C001", 0, "^s\\.w10342401151224011600.*", false},
      {"R000C001", 1, "", false},
      {"x", 1, "", false},
  };
  for (const auto &c : cases) {
    char layer[ORVEN_NAME_SIZE];
    // The name goes into a writable buffer of the layer name size, as the layer names in the
    // display record are kept.
    snprintf(layer, sizeof layer, "%s", c.name);
    std::string pattern;
    bool assimilated = false;
    EXPECT_EQ(tile_name_pattern(layer, &pattern, &assimilated), c.step) << c.name;
    // After a refusal neither the pattern nor the flag is compared, so the table's values for
    // those rows carry no meaning.
    if (c.step != 0) continue;
    EXPECT_EQ(pattern, c.pattern) << c.name;
    EXPECT_EQ(assimilated, c.assimilated) << c.name;
  }
  char long_name[80];
  // 65 characters with no row or column, written straight into a buffer of 80 so that the length
  // does not depend on the layer name size. memset writes no terminator, which is why the next
  // line is needed.
  memset(long_name, 'x', 65);
  long_name[65] = '\0';
  std::string pattern;
  bool assimilated = false;
  EXPECT_EQ(tile_name_pattern(long_name, &pattern, &assimilated), 1);
}

TEST(TileNames, EscapedPatternsMatchOnlyTheirOwnProduct) {
  // The root holds the special characters of an extended expression, so one that is left without
  // its backslash either spoils the compilation or changes what matches.
  const std::string pattern = "^" + escape_pattern("s.w[1]+(a)|b*c?d{2}^$\\") + ".*";
  // An extended POSIX expression, the family of the catalogue's own
  // matching the pattern is made for.
  regex_t re;
  // An assertion, because regexec and regfree may not be given an expression that failed to
  // compile. REG_NOSUB fits the calls below, which ask for no match positions.
  ASSERT_EQ(regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB), 0) << pattern;
  EXPECT_EQ(regexec(&re, "s.w[1]+(a)|b*c?d{2}^$\\R000C000", 0, nullptr, 0), 0);
  // Only the second character differs, an "x" in place of the dot. An unescaped dot would accept
  // it, and the tiles of another product would be taken for this one's.
  EXPECT_NE(regexec(&re, "sxw[1]+(a)|b*c?d{2}^$\\R000C000", 0, nullptr, 0), 0);
  regfree(&re);
}

// Four values are put into a buffer of six from a start that may lie outside it. At 4 only 1 and 2
// fit, at -2 only 3 and 4 remain, and at 6 or -4 the tile just misses the buffer and nothing is
// written.
TEST(TileRow, ValuesOutsideTheBufferAreCut) {
  const double tile[] = {1, 2, 3, 4};
  const struct {
    // Signed, since a tile may begin to the left of the buffer; a start of -2 skips the first two
    // values.
    int64_t start;
    std::vector<double> row;
  } cases[] = {
      {0, {1, 2, 3, 4, -9, -9}},    {2, {-9, -9, 1, 2, 3, 4}},     {4, {-9, -9, -9, -9, 1, 2}},
      {-2, {3, 4, -9, -9, -9, -9}}, {6, {-9, -9, -9, -9, -9, -9}}, {-4, {-9, -9, -9, -9, -9, -9}},
  };
  for (const auto &c : cases) {
    // -9 occurs in no tile value, so a cell that still holds it was not written.
    std::vector<double> row(6, -9);
    place_tile_row(tile, 4, c.start, row.data(), 6);
    EXPECT_EQ(row, c.row) << c.start;
  }
}

// Builds just enough of a header for the text functions. The units point at a string literal that
// the header does not own, so it must be neither freed nor written to.
raster_header value_header(int8_t type, uint8_t bytes, double intercept = 0, double slope = 1) {
  raster_header h;
  // Fields that are not set below are zero instead of leftovers from the stack.
  memset(&h, 0, sizeof h);
  h.data_type = type;
  h.data_bytes_per_pixel = bytes;
  h.intercept = intercept;
  h.slope = slope;
  h.data_units = const_cast<char *>("Meters");
  return h;
}

// The value is printed as passed in. The row with intercept 1.5 and slope 2 still gives 3.5 and
// not 1.5 + 2 x 3.5 = 8.5, so the scaling only selects the decimal format for an integer type.
// Short texts are filled with blanks on the right, and longer ones are not cut.
TEST(QueryItems, RasterValuesAreListedAsTheyAre) {
  const struct {
    raster_header h;
    double value;
    const char *text;
  } cases[] = {
      {value_header(1, 4), 12.5, "02) 12.500000 Meters     "},
      // beyond the old limit of 999999: the value itself, not 999999.000000
      {value_header(1, 4), 1500000, "02) 1500000.000000 Meters"},
      {value_header(1, 4), -1500000, "02) -1500000.000000 Meters"},
      {value_header(1, 8), 0.25, "02) 0.250000000000000 Meters"},
      {value_header(1, 8), 2e15, "02) 2000000000000000 Meters"},
      {value_header(-1, 4), 42, "02) 42 Meters"},
      {value_header(-1, 2, 1.5, 2), 3.5, "02) 3.50000000000000 Meters"},
  };
  for (const auto &c : cases) EXPECT_EQ(raster_value_text(c.h, c.value), c.text) << c.value;
  EXPECT_EQ(value_line_text(7, 2.5), "07) Value: 2.5000000000000000              ");
  // A value too long for the blank filling is written in full, without losing digits.
  EXPECT_EQ(value_line_text(7, 2e15), "07) Value: 2000000000000000.0000000000000000");
}

// Character and boolean columns are taken from the text, numeric ones from the value. Integer
// types drop the fraction towards zero, so -7.9 gives -7 and 123456.7 gives 123456. Leading blanks
// of a text move to its end, which keeps its length, and an unknown type gives a message in place
// of a value.
TEST(QueryItems, AttributeColumnsByType) {
  const struct {
    int32_t type;
    const char *text;
    double value;
    const char *item;
  } cases[] = {
      {SQL_TYPE_CHAR, "Platte", 0, "03) name: Platte"},
      {SQL_TYPE_CHAR, "  padded", 0, "03) name: padded  "},
      {SQL_TYPE_BOOLEAN, "t", 0, "03) name: t"},
      {SQL_TYPE_SMALLINT, "", -7.9, "03) name: -7"},
      {SQL_TYPE_INTEGER, "", 123456.7, "03) name: 123456"},
      {SQL_TYPE_SERIAL, "", 9, "03) name: 9"},
      {SQL_TYPE_FLOAT8, "", 0.5, "03) name: 0.500000000000000"},
      {SQL_TYPE_FLOAT4, "", 0.5, "03) name: 0.500000      "},
      {SQL_TYPE_FLOAT4, "", 1500000, "03) name: 1500000.000000"},
      {99, "", 0, "03) name: This data type can not be listed"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(column_item_text(3, "name", c.type, c.text, c.value), c.item) << c.type;
}

}  // namespace
