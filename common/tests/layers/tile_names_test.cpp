// Descriptions decoded from tile layer names: levels of table B, the
// post-processing fields of table A, times, offsets, runs, and the names
// that do not read (listed as they stand, with a note).
#include "layer_fixture.h"

namespace {

// Sixteen digits hold two times of eight, each as year, month, day and hour in pairs: 24 01 15 12,
// then 24 01 16 00. As a plain pointer it can only be joined with + to a std::string, so the cases
// wrap their first piece.
const char *const T = "2401151224011600";  // target 24-01-15 12, step 24-01-16 00
// Must agree with the digits above, since the expected descriptions are built from it; change both
// together.
const char *const TIMES = ". Target 24-01-15 12; Step 24-01-16 00";

// What one call leaves behind, copied out so that the C buffers can be released before the tests
// compare anything.
struct Decoded {
  Boolean ok;
  std::string tiles;
  std::string output;
};

// Makes a single call for one layer name under a group code, and returns its result, its text and
// whatever it printed.
Decoded decode(int32_t code, const std::string &name) {
  Decoded d;
  char tiles[512];
  // Filled with a nonzero character, so a terminator found in the last byte must have been written
  // by the call and is not left over from the stack.
  memset(tiles, 'x', sizeof tiles);
  int32_t number = 0;
  // Both pointers start null, so the free calls below do no harm if the call sets neither.
  int32_t *codes = nullptr;
  char *descriptions = nullptr;
  // user_msg outlives the call and is read after this function returns, so a note from an earlier
  // case must not remain.
  orven_test::reset_user_msg();
  d.ok = orven_test::quietly(
      [&] {
        return get_GIS_layers_d_01(0, code, name.c_str(), tiles, &number, &codes, &descriptions);
      },
      &d.output);
  d.tiles = tiles;
  // An EXPECT rather than an ASSERT, because ASSERT returns without a value and would not compile
  // in a function returning Decoded.
  EXPECT_EQ(tiles[511], '\0');  // cleared, so always terminated
  free(codes);
  free(descriptions);
  return d;
}

TEST(TileNames, StandardNamesReadAsDescriptions) {
  struct {
    // Names carry the code as four digits, so 803 appears as 0803. Code 1099 accepts a name
    // holding 1077, while 1005 with a name holding 1006 is refused in the next test.
    int32_t code;
    // For example, hrrrv31005L07 with M003 splits into prefix hrrrv3, code 1005, level 07 and
    // "minus 003 hrs". In post-processed names T0024 gives "0024-hour Total" but T0001 gives
    // "Instantaneous", and a run such as R001C001 leaves no trace in the description.
    std::string name, description;
  } cases[] = {
      {1001, std::string("qpe1001L02") + T + "P006",
       std::string("qpe (Gauge corrected)") + TIMES + " plus 006 hrs"},
      {1015, std::string("sm1015S") + "2402291224030100R001C002A",
       "sm (Scaled). Target 24-02-29 12; Step 24-03-01 00 (Assim'd)"},
      {1005, std::string("hrrrv31005L07") + T + "M003",
       std::string("hrrrv3 (Level 07)") + TIMES + " minus 003 hrs"},
      {803, std::string("goes0803L01") + T + "A",
       std::string("goes (West)") + TIMES + " (Assim'd)"},
      {1036, std::string("snow1036L02") + T + "R001C001",
       std::string("snow (Snowpack 3rd layer)") + TIMES},
      // Post-processed names (ending in "P")
      {1005, std::string("sm1005lA__T0024") + T + "AP",
       std::string("sm (0024-hour Total)") + TIMES + " (Assim'd)"},
      {1005, std::string("sm1005lA00T0001") + T + "R001C001P",
       std::string("sm (Instantaneous for Surface)") + TIMES},
      {1030, std::string("at1030lA12X0003") + T + "R001C001P",
       std::string("at (0003-hour Maximum for Atm Level 12)") + TIMES},
      {1015, std::string("sm1015lS03A0006") + T + "R001C001P",
       std::string("sm (0006-hour Simple Average for 40 cm Soil Depth)") + TIMES},
      {1034, std::string("swe1034tS__A0012") + T + "R001C001P",
       std::string("swe (0012-hour Simple Average for Total of Snow Layers)") + TIMES},
      {1034, std::string("swe1034bD__C0024") + T + "R001C001P",
       std::string("swe (0024-hour Change for Soil Bottom Layer)") + TIMES},
      {1099, std::string("any1077wA__N0002") + T + "R001C001P",
       std::string("any (0002-hour Minimum for SWE Weighted Average of All Layers)") + TIMES},
      {1077, std::string("other1077lA00T0024") + T + "R001C001P",
       std::string("other (0024-hour Total)") + TIMES},
      {801, std::string("goes0801xx03T0001") + T + "R010C020P",
       std::string("goes (Instantaneous for GOES Band 3)") + TIMES},
      {802, std::string("goes0802xx01A0003") + T + "R010C020P",
       std::string("goes (0003-hour Simple Average for GOES Band 1)") + TIMES},
  };
  for (const auto &c : cases) {
    // Also labels a failure raised inside decode, which does not know which case it serves.
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.code, c.name);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.tiles, c.description);
    EXPECT_EQ(d.output, "");
  }
}

TEST(TileNames, NonStandardNamesAreListedAsTheyStand) {
  // Several cases sit just beside a name that reads: February 30 is refused where the test above
  // accepts 24-02-29, and a final P alone fails where AP is read.
  struct {
    const char *why;
    int32_t code;
    // Serves as input and as expected output, since an unreadable name comes back unchanged.
    std::string name;
  } cases[] = {
      {"code digits differ from the group", 1005, std::string("sm1006L01") + T + "A"},
      {"a temporal range of 0", 1005, std::string("sm1005lA__T0000") + T + "R001C001P"},
      {"the final P read as a plus sign", 1005, std::string("sm1005lA__T0024") + T + "P"},
      {"a prefix of 23 characters", 1005, std::string("abcdefghijklmnopqrstuvw1005L01") + T + "A"},
      {"month 13", 1005, std::string("sm1005L01") + "2413151224011600" + "A"},
      {"February 30 in the step", 1005, std::string("sm1005L01") + "2401151224023000" + "A"},
      {"hour 25", 1005, std::string("sm1005L01") + "2401152524011600" + "A"},
      {"nothing after the step hour", 1001, std::string("qpe1001L02") + T},
      {"an empty cell of table B", 803, std::string("goes0803L03") + T + "A"},
      {"an empty cell of table A", 1025, std::string("rain1025lA02T0001") + T + "R001C001P"},
      {"band 6 of code 801", 801, std::string("goes0801xx06T0001") + T + "R010C020P"},
      {"a known level of an unlisted code", 1077,
       std::string("other1077lA03T0024") + T + "R001C001P"},
      {"no level for code 1001", 1001, std::string("qpe1001lA__T0024") + T + "R001C001P"},
      {"an unknown run field", 1005, std::string("sm1005L01") + T + "X001C001"},
      {"characters after the end", 1005, std::string("sm1005L01") + T + "APQ"},
      {"no digit after the first character", 1005, "smoke"},
      {"a shortened name", 1005, "sm1005L0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    Decoded d = decode(c.code, c.name);
    // An unreadable name is not an error: the call still succeeds and reports it only through
    // user_msg.
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.tiles, c.name);
    EXPECT_EQ(user_msg.option, 0);
    EXPECT_STREQ(user_msg.function, "get_GIS_layers_d_01");
    // Compared whole, so the wording, the quotes around the name and the lack of a final period
    // are all fixed here.
    EXPECT_EQ(std::string(user_msg.text), "Non-standard raster tile layer \"" + c.name + "\"");
  }
}

}  // namespace
