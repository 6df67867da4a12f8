// The colour arithmetic without a display: the colour keys of the
// configuration, the grey ramp, the nearest colour, the colour information
// file as text, and colour-table files turned into cells.
#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <string>
#include <vector>

#include "common_display.h"
#include "common_external.h"
#include "support/color_fixture.h"
#include "test_support.h"
#include "xinternal.h"

namespace {

using color_test::table_magic;

// --- the configuration ----------------------------------------------------------------

struct SettingsCase {
  // A key missing from the map stands for a line missing from the configuration. The map is
  // sorted, so keys.begin(), which labels a failure, is the alphabetically first key: BGCOLOR in
  // the case that sets three keys.
  std::map<std::string, std::string> keys;
  const char *message;  // NULL when the keys are good
};

// Stands in for the configuration: the reader asks for each key through the callback and gets NULL
// for an absent one, which is not the same as an empty value. Callers pass temporary maps and look
// at *out after the map is gone, so the settings have to hold their own copies of names rather
// than pointers into it.
const char *read_settings(const std::map<std::string, std::string> &keys, xcolor_settings *out) {
  return xread_xcolor_settings(
      [&keys](const char *key) -> const char * {
        // The c_str() handed back points into the caller's map, which lives until the whole call
        // expression ends, so it stays valid for as long as the reader runs.
        auto found = keys.find(key);
        return found == keys.end() ? nullptr : found->second.c_str();
      },
      out);
}

// The reader returns an unfilled format, with %s left for the caller to replace by its own name.
// The wording depends on which component is bad: for BGCOLOR a bad first or second number gives
// "%s: ", while a bad third gives "%s," for its format and "%s " for its range. Tidying the
// punctuation in the reader breaks these cases.
TEST(ColorConfig, MessagesOfBadValuesByteForByte) {
  const SettingsCase cases[] = {
      {{{"BGCOLOR", "10 20"}}, "%s: Bad BGCOLOR format in config\n"},
      {{{"BGCOLOR", "10x 20 30"}}, "%s: Bad BGCOLOR format in config\n"},
      {{{"BGCOLOR", "10 300 30"}}, "%s: BGCOLOR not 0-255 in config\n"},
      {{{"BGCOLOR", "10 20 3x"}}, "%s,Bad BGCOLOR format in config\n"},
      {{{"BGCOLOR", "10 20 256"}}, "%s BGCOLOR not 0-255 in config\n"},
      {{{"HICOLOR", "1"}}, "%s: Bad HICOLOR format in config\n"},
      {{{"HICOLOR", "-1 2 3"}}, "%s: HICOLOR not 0-255 in config\n"},
      {{{"HICOLOR", "1 2 999"}}, "%s: HICOLOR not 0-255 in config\n"},
      {{{"HICOLOR", "1 2 z"}}, "%s: Bad1 HICOLOR format in config\n"},
      {{{"VCOLOR01", "0 0 0\"Black\""}}, "%s: Bad VCOLOR format in config\n"},
      {{{"VCOLOR03", "0 256 0 \"Green\""}}, "%s: VCOLOR not 0-255 in config\n"},
      {{{"VCOLOR01", "0 0 0 Black"}}, "%s: VCOLOR missing \" in config\n"},
      {{{"VCOLOR01", "0 0 0 \"Black"}}, "%s: VCOLOR missing \" in config\n"},
      {{{"BGCOLOR", "0 0 0"}, {"HICOLOR", "255 255 255"}, {"VCOLOR01", "1 2 3 \"Rust\""}}, nullptr},
  };
  for (const SettingsCase &c : cases) {
    xcolor_settings settings;
    const char *message = read_settings(c.keys, &settings);
    SCOPED_TRACE(c.keys.begin()->first + " = " + c.keys.begin()->second);
    if (c.message == nullptr)
      EXPECT_EQ(message, nullptr);
    else
      EXPECT_STREQ(message, c.message);
  }
}

TEST(ColorConfig, ComponentsRolesAndCounts) {
  xcolor_settings s;
  // Absent keys: nothing configured, one colour to come, 32 greys, no themes.
  ASSERT_EQ(read_settings({}, &s), nullptr);
  // -1 marks a component that was not configured. It cannot be 0, because 0 is a valid component
  // and would read as black.
  EXPECT_EQ(s.background[0], -1);
  EXPECT_EQ(s.highlight[2], -1);
  EXPECT_TRUE(s.vectors.empty());
  EXPECT_TRUE(s.themes.empty());
  EXPECT_EQ(s.grays, 32);

  // Components times 256; VCOLOR02 and VCOLOR05 become colours 0 and 1; the
  // themes take 1, 2, ... in key order; blanks between numbers are skipped.
  ASSERT_EQ(read_settings({{"BGCOLOR", "255  128 1"},
                           {"VCOLOR05", "0 0 255 \"Blue\" "},
                           {"VCOLOR02", "255 0 0   \"Red\""},
                           {"THEME03", "12"},
                           {"THEME01", "20"},
                           {"GRAYCOLORS", "24"}},
                          &s),
            nullptr);
  // Multiplying by 256 puts the configured number in the high byte of a 16-bit X component: 255
  // becomes 65280, not 65535, and shifting right by 8 gives exactly 255 back.
  EXPECT_EQ(s.background[0], 255 * 256);
  EXPECT_EQ(s.background[1], 128 * 256);
  EXPECT_EQ(s.background[2], 256);
  EXPECT_EQ(s.highlight[0], -1);
  // Gaps in the key numbers are closed up, so the index into vectors says nothing about the number
  // in the key. The order follows the key numbers, not the order in which the keys are written
  // above.
  ASSERT_EQ(s.vectors.size(), 2u);
  EXPECT_EQ(s.vectors[0].name, "Red");
  EXPECT_EQ(s.vectors[0].rgb[0], 255 * 256);
  EXPECT_EQ(s.vectors[1].name, "Blue");
  EXPECT_EQ(s.vectors[1].rgb[2], 255 * 256);
  // Index 0 holds the size of theme 1. THEME03 becomes theme 2 here because no THEME02 is given.
  EXPECT_EQ(s.themes, (std::vector<int32_t>{20, 12}));
  EXPECT_EQ(s.grays, 24);
}

TEST(ColorArithmetic, GrayRampUnderWhite) {
  // 32 cells under white 65535: 0, 2047, 4095, ..., 63487, one step below white.
  const int32_t expected[][2] = {{0, 0}, {1, 2047}, {2, 4095}, {16, 32767}, {31, 63487}};
  // Each value is white * i / 32 with the fraction dropped, not rounded: 65535 / 32 is 2047.97 and
  // gives 2047, and 65535 * 31 / 32 is 63487.03 and gives 63487.
  for (const auto &row : expected) EXPECT_EQ(xgray_ramp_value(65535, 32, row[0]), row[1]);
}

TEST(ColorArithmetic, NearestColourTiesToTheFirst) {
  XColor colors[4] = {};
  const unsigned short rgb[4][3] = {
      {0, 0, 0}, {1000, 1000, 1000}, {3000, 1000, 1000}, {1000, 1000, 3000}};
  for (int i = 0; i < 4; ++i) {
    colors[i].red = rgb[i][0];
    colors[i].green = rgb[i][1];
    colors[i].blue = rgb[i][2];
  }
  // The targets are long, wider than the 16-bit components of the entries. White is a second tie:
  // entries 2 and 3 hold the same three numbers in a different order, so they are equally far from
  // it and the lower index wins.
  struct {
    long r, g, b;
    int32_t nearest;
  } cases[] = {
      {0, 0, 0, 0},          {900, 1000, 1100, 1},
      {3000, 1000, 3000, 2},  // 2 and 3 both 2000 away: the first of them
      {1000, 1000, 2900, 3}, {65535, 65535, 65535, 2},
  };
  for (const auto &c : cases) EXPECT_EQ(xnearest_xcolor(colors, 4, c.r, c.g, c.b), c.nearest);
  // With no entries the result is still 0, so a caller cannot tell an empty table from a match at
  // entry 0 and has to check the count itself.
  EXPECT_EQ(xnearest_xcolor(colors, 0, 5, 5, 5), 0);
}

// --- the colour information file ------------------------------------------------------

xcat_contents launcher_file(int32_t c2, int32_t c3) {
  xcat_contents contents;
  contents.background[0] = 173;
  contents.highlight[1] = 255;
  for (int k = 0; k < 14; ++k) contents.vectors.emplace_back("Colour " + std::to_string(k), 2 + k);
  contents.palette = 14;
  contents.counts = {24, c2, c3};
  // The pixels of all themes form one flat list, split up by counts, so its length must equal
  // their sum. With c2 = 20 and c3 = 12 that is 56 pixels, 16 to 71, none of them shared with the
  // named colours.
  for (int32_t i = 0; i < 24 + c2 + c3; ++i) contents.pixels.push_back(16 + i);
  return contents;
}

TEST(ColorInfoFile, TextOfALauncherFileAndItsReading) {
  std::string text = xcat_file_text(launcher_file(20, 12));
  // 67 + c2 + c3 lines, the last one empty.
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // The 67 is made of 10 lines up to the colour count, 14 * 2 for names and pixels, 1 theme count,
  // 3 cell counts, the 24 pixels of the first theme and the empty line at the end.
  EXPECT_EQ(lines, 67u + 20 + 12);
  EXPECT_EQ(text.compare(0, 15, "BACKGROUND\n173\n"), 0);
  EXPECT_EQ(text.substr(text.size() - 5), "\n71\n\n");
  EXPECT_NE(text.find("HIGHLIGHT\n0\n255\n0\nCOLORS\n14\nColour 0\n2\n"), std::string::npos);

  xcat_contents back;
  // The second argument is the number of cells in the colormap, so a pixel has to lie in 0 to 255
  // here.
  ASSERT_EQ(xparse_xcat_file(text, 256, &back), XCAT_GOOD);
  EXPECT_EQ(back.background[0], 173);
  EXPECT_EQ(back.highlight[1], 255);
  ASSERT_EQ(back.vectors.size(), 14u);
  EXPECT_EQ(back.vectors[13].first, "Colour 13");
  // Colour k was given pixel 2 + k, so colour 13 must come back with 15. A reader that mixed up
  // name and pixel lines would slip here first.
  EXPECT_EQ(back.vectors[13].second, 15);
  EXPECT_EQ(back.counts, (std::vector<int32_t>{24, 20, 12}));
  EXPECT_EQ(back.pixels.size(), 56u);
  EXPECT_EQ(back.pixels.back(), 71);
}

TEST(ColorInfoFile, BadFilesAreRefused) {
  const std::string good = xcat_file_text(launcher_file(2, 3));
  // Changes the first place where the pattern occurs. A pattern that is not in the text makes find
  // return npos and replace throw std::out_of_range, so a case whose pattern no longer fits the
  // format fails loudly instead of testing the unchanged text.
  auto replaced = [&good](const std::string &from, const std::string &to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // With counts 24, 2 and 3 the text ends in "44\n\n", so cutting four characters removes exactly
  // the last pixel and the empty line. The patterns for the theme count include the three cell
  // counts after it, since a lone 3 could match elsewhere. The mark before 173 is a separate
  // literal because a hex escape would otherwise take the digits 173 as part of itself.
  struct {
    const char *what;
    std::string text;
    int result;
  } cases[] = {
      {"good, blanks and carriage returns at line ends", replaced("173\n", "173 \t\r\n"),
       XCAT_GOOD},
      {"no colours", "NOCOLORS\n\n", XCAT_NOCOLORS},
      // Saved with a UTF-8 byte-order mark, as editors on other systems
      // save it: read as without it.  Only the file's start may hold one.
      {"byte-order mark", "\xEF\xBB\xBF" + good, XCAT_GOOD},
      {"byte-order mark, no colours", "\xEF\xBB\xBFNOCOLORS\n\n", XCAT_NOCOLORS},
      {"byte-order mark on the second line",
       replaced("\n173\n",
                "\n\xEF\xBB\xBF"
                "173\n"),
       XCAT_BAD},
      {"first line", replaced("BACKGROUND", "FOREGROUND"), XCAT_BAD},
      {"empty file", "", XCAT_BAD},
      {"ends early", good.substr(0, good.size() / 2), XCAT_BAD},
      {"ends before the last pixel", good.substr(0, good.size() - 4), XCAT_BAD},
      {"not a number", replaced("COLORS\n14\n", "COLORS\nfourteen\n"), XCAT_BAD},
      {"theme count 0", replaced("\n3\n24\n2\n3\n", "\n0\n24\n2\n3\n"), XCAT_BAD},
      {"theme count 100", replaced("\n3\n24\n2\n3\n", "\n100\n24\n2\n3\n"), XCAT_BAD},
      {"pixel past the depth", replaced("\n16\n", "\n256\n"), XCAT_BAD},
      {"negative pixel", replaced("\n16\n", "\n-1\n"), XCAT_BAD},
      {"vector pixel past the depth", replaced("Colour 0\n2\n", "Colour 0\n4096\n"), XCAT_BAD},
  };
  for (const auto &c : cases) {
    // Fresh contents for each case, so nothing parsed from an earlier text can carry over.
    xcat_contents contents;
    EXPECT_EQ(xparse_xcat_file(c.text, 256, &contents), c.result) << c.what;
  }
}

// The file with every line-end form and start reads as written: the same
// contents at carriage return and line feed, carriage return alone, mixed,
// and behind one or two byte-order marks; half a mark is refused.
TEST(ColorInfoFile, EveryLineEndAndMarkReadsTheSame) {
  const std::string good = xcat_file_text(launcher_file(2, 3));
  // The plain text is parsed once as the yardstick, so the variants are compared with what the
  // reader makes of line feeds, not with numbers repeated here.
  xcat_contents expected;
  ASSERT_EQ(xparse_xcat_file(good, 256, &expected), XCAT_GOOD);
  // Rewrites every line feed of the good text. With mixed set, end is ignored and the three forms
  // take turns.
  auto ended = [&good](const char *end, bool mixed) {
    std::string text;
    int k = 0;
    // The order matters where an empty line puts two line ends side by side, as at the end of the
    // text. A carriage return is followed here by CR LF; were it followed by a lone line feed, the
    // two would read as one CR LF and the empty line would vanish.
    const char *ends[] = {"\r", "\r\n", "\n"};
    for (char c : good)
      text += c != '\n' ? std::string(1, c) : std::string(mixed ? ends[k++ % 3] : end);
    return text;
  };
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    const char *what;
    std::string text;
    int result;
  } cases[] = {
      {"CRLF", ended("\r\n", false), XCAT_GOOD},
      {"CR", ended("\r", false), XCAT_GOOD},
      {"mixed", ended("", true), XCAT_GOOD},
      {"CR behind two marks", mark + mark + ended("\r", false), XCAT_GOOD},
      {"half a mark", mark.substr(0, 2) + good, XCAT_BAD},
  };
  for (const auto &c : cases) {
    xcat_contents contents;
    ASSERT_EQ(xparse_xcat_file(c.text, 256, &contents), c.result) << c.what;
    // A refused text has no contents to compare.
    if (c.result != XCAT_GOOD) continue;
    EXPECT_EQ(contents.vectors, expected.vectors) << c.what;
    EXPECT_EQ(contents.counts, expected.counts) << c.what;
    EXPECT_EQ(contents.pixels, expected.pixels) << c.what;
  }
}

// --- colour-table files ---------------------------------------------------------------

std::string record(double start, double stop, int r, int g, int b) {
  // Writes the same colour as start and stop colour, so the record is not graded, and ends the
  // line directly after the eighth field, as the reader demands. The buffer holds the longest line
  // these formats can give, about 100 characters.
  char line[160];
  snprintf(line, sizeof line, "%g %g %d %d %d %d %d %d\n", start, stop, r, g, b, r, g, b);
  return line;
}

TEST(ColorTableFile, ParsingSortingAndContiguity) {
  std::string ascending;
  for (int k = 0; k < 20; ++k) ascending += record(k, k + 1, k * 1000, 0, 65535 - k * 1000);
  std::string descending;
  // The same twenty records as above in reverse, so that both texts must give the same sorted
  // result.
  for (int k = 19; k >= 0; --k) descending += record(k, k + 1, k * 1000, 0, 65535 - k * 1000);
  std::string gap;
  // Runs to 20 so that twenty records remain without number 11: one stops at 11 and the next
  // starts at 12. Every record is valid by itself, and just their sequence is refused.
  for (int k = 0; k <= 20; ++k)
    if (k != 11) gap += record(k, k + 1, 0, 0, 0);
  struct {
    const char *what;
    std::string text;
    // The step tells which check refused the text, so a case also fails when a bad text is turned
    // down for some other reason than the one it was written for.
    int step;  // 0 accepted; else the failure's step
  } cases[] = {
      {"magic with more text", "KARVEL ORV/EN raster color table file v1.0 (basins)\n" + ascending,
       0},
      {"descending records", table_magic() + descending, 0},
      {"blanks and tabs before fields", table_magic() + " \t0  \t1 0 0 0 0 0 0\n", 0},
      {"other magic", "KARVEL ORV/EN raster color table file v1.1\n" + ascending, 1},
      {"gap between 11 and 12", table_magic() + gap, 32},
      {"start above stop", table_magic() + record(5, 4, 0, 0, 0), 31},
      {"colour 65536", table_magic() + "0 1 0 65536 0 0 0 0\n", 12},
      {"blank before the line end", table_magic() + "0 1 0 0 0 0 0 0 \n", 25},
      {"no final line end", table_magic() + "0 1 0 0 0 0 0 0", 25},
      {"empty line", table_magic() + record(0, 1, 0, 0, 0) + "\n" + record(1, 2, 0, 0, 0), 4},
      {"seven fields", table_magic() + "0 1 0 0 0 0 0\n", 22},
      {"not a number", table_magic() + "0 one 0 0 0 0 0 0\n", 5},
  };
  for (const auto &c : cases) {
    std::vector<xctable_record> records;
    int step = xparse_xctable_text(c.text, &records);
    // Sorting runs on parsed records alone; after a parse failure the parser's step is kept and
    // not overwritten by a result from an incomplete list.
    if (step == 0) step = xsort_xctable(&records);
    EXPECT_EQ(step, c.step) << c.what;
    // Picks out the two twenty-record texts; the accepted one-record text has no fourth record to
    // look at.
    if (c.step == 0 && records.size() == 20) {
      for (size_t r = 0; r < records.size(); ++r) EXPECT_EQ(records[r].start, r) << c.what;
      EXPECT_EQ(records[3].red0, 3000) << c.what;
    }
  }
}

// One file means the same to the viewer's reader and the engine's: a record
// ends at its eighth field, a NUL byte inside a record (where the engine's
// line reading stops) refuses it, and so does a start or stop that is not
// finite or lies past half the largest double.
TEST(ColorTableFile, BothReadersRefuseARecordNotEndingAtItsEighthField) {
  // Texts with a NUL need an explicit length, because std::string built from a bare literal stops
  // at the first NUL. In the first of them 16 characters of fields, the NUL and the 8 of
  // "garbage\n" make 25. Half the largest double is about 8.99e307, so -8e307 passes and -1e308
  // does not; two values within that bound have a finite difference.
  struct {
    const char *what;
    std::string record;
    int step;  // the viewer's reader: 0 accepted, else its step
  } cases[] = {
      {"plain", "0 10 1 2 3 1 2 3\n", 0},
      {"NUL and text after the eighth field", std::string("0 10 1 2 3 1 2 3\0garbage\n", 25), 25},
      {"NUL at the line end", std::string("0 10 1 2 3 1 2 3\0\n", 18), 25},
      {"NUL inside the second field", std::string("0 10\0 1 2 3 1 2 3\n", 19), 7},
      {"NUL before the first field", std::string("\0 0 10 1 2 3 1 2 3\n", 20), 4},
      {"text after the eighth field", "0 10 1 2 3 1 2 3 garbage\n", 23},
      {"blank after the eighth field", "0 10 1 2 3 1 2 3 \n", 25},
      // Starts and stops are finite and within half the largest double.
      {"infinite stop", "0 inf 1 2 3 1 2 3\n", 5},
      {"infinite start", "-inf 10 1 2 3 1 2 3\n", 2},
      {"start past half the largest double", "-1e308 10 1 2 3 1 2 3\n", 2},
      {"start within it", "-8e307 10 1 2 3 1 2 3\n", 0},
  };
  orven_test::ScratchDir dir;
  for (const auto &c : cases) {
    // One text goes to both readers, to the viewer's from memory and to the engine's through a
    // file that is rewritten for each case.
    std::string text = table_magic() + c.record;
    std::vector<xctable_record> records;
    EXPECT_EQ(xparse_xctable_text(text, &records), c.step) << c.what;
    std::string path = dir.file("table.ctb");
    orven_test::write_file(path, text);
    std::vector<color_table_entry> entries;
    orven_test::StdoutCapture quiet;
    Boolean read = read_color_table_file(path.c_str(), 0, &entries);
    // Ends the capture before the check below, so that a failure message is printed and not
    // swallowed with the reader's own output.
    quiet.stop();
    // The engine's reader answers just yes or no, so the two are compared on acceptance and not on
    // the step.
    EXPECT_EQ(read != 0, c.step == 0) << c.what;
  }
}

// A file saved with UTF-8 byte-order marks, as editors on other systems
// save it (twice, when a marked file is saved as UTF-8 again), means to
// both readers what it means without them; half a mark, or a mark anywhere
// but at the file's start, is no part of the format and is refused.
TEST(ColorTableFile, BothReadersPassOverAByteOrderMarkAtTheStart) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string records = record(0, 10, 1, 2, 3) + record(10, 20, 4, 5, 6);
  // The steps show how far the reader got: half a mark spoils the magic line and stops at step 1,
  // while a whole mark after that line spoils the start field of the first record and stops at
  // step 2.
  struct {
    const char *what;
    std::string text;
    int step;
  } cases[] = {
      {"marked", mark + table_magic() + records, 0},
      {"marked twice", mark + mark + table_magic() + records, 0},
      {"half a mark", mark.substr(0, 2) + table_magic() + records, 1},
      {"mark before a record", table_magic() + mark + records, 2},
  };
  orven_test::ScratchDir dir;
  for (const auto &c : cases) {
    std::vector<xctable_record> records_read;
    EXPECT_EQ(xparse_xctable_text(c.text, &records_read), c.step) << c.what;
    if (c.step == 0) {
      // An assertion and not an expectation, since the next line reads the second record and would
      // run past a shorter list.
      ASSERT_EQ(records_read.size(), 2u) << c.what;
      EXPECT_EQ(records_read[1].red0, 4) << c.what;
    }
    std::string path = dir.file("table.ctb");
    orven_test::write_file(path, c.text);
    std::vector<color_table_entry> entries;
    orven_test::StdoutCapture quiet;
    Boolean read = read_color_table_file(path.c_str(), 0, &entries);
    quiet.stop();
    EXPECT_EQ(read != 0, c.step == 0) << c.what;
    if (c.step == 0) {
      EXPECT_EQ(entries.size(), 2u) << c.what;
    }
  }
}

TEST(ColorTableCells, GrayRampOverARangeAndOverOneValue) {
  std::vector<xctable_cell> cells = xgray_ramp_cells(4, 0, 100);
  ASSERT_EQ(cells.size(), 4u);
  // Each cell is (100 - 0) / 4 = 25 wide. The outer ends are opened to the limits of double, so a
  // value outside the given range still falls into the first or last cell.
  const double bounds[4][2] = {{-DBL_MAX, 25}, {25, 50}, {50, 75}, {75, DBL_MAX}};
  // The greys are i * 65535 / 3, so the last cell is full white. That differs from
  // xgray_ramp_value, which divides by the number of cells and stays one step below white.
  const unsigned short grays[4] = {0, 21845, 43690, 65535};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cells[i].start, bounds[i][0]) << i;
    EXPECT_EQ(cells[i].stop, bounds[i][1]) << i;
    EXPECT_EQ(cells[i].red, grays[i]) << i;
    EXPECT_EQ(cells[i].blue, grays[i]) << i;
  }
  // A constant raster of 7: cells 0 and 1 end at 7, cells 2 and 3 begin at it.
  cells = xgray_ramp_cells(4, 7, 7);
  EXPECT_EQ(cells[0].start, -DBL_MAX);
  EXPECT_EQ(cells[0].stop, 7);
  EXPECT_EQ(cells[1].stop, 7);
  EXPECT_EQ(cells[2].start, 7);
  // With a width of (7 - 7) / 4 = 0 each inner bound lands on 7. Cell 2 is open upwards although
  // it is not the last one; over the range 0 to 100 it ended at 75.
  EXPECT_EQ(cells[2].stop, DBL_MAX);
  EXPECT_EQ(cells[3].start, 7);
}

// Five adjoining records of width 20 from 0 to 100, with red k * 10000, green k * 100 and blue 7.
// All three components differ in size, so swapped components show up in the cells.
std::vector<xctable_record> five_classes(bool graded = false) {
  std::vector<xctable_record> records;
  for (int k = 0; k < 5; ++k) {
    xctable_record r = {k * 20.0, k * 20.0 + 20, k * 10000.0, 100.0 * k,
                        7.0,      k * 10000.0,   100.0 * k,   7.0};
    // One unit in one component of one record is enough to make start and stop colour differ, the
    // smallest grading there can be.
    if (graded && k == 2) r.blue1 = 8;
    records.push_back(r);
  }
  return records;
}

TEST(ColorTableCells, ExactColoursFitTheDataOrAreRefused) {
  std::vector<xctable_cell> cells;
  // Five records and twenty cells: five used, the ends open.
  ASSERT_EQ(xexact_xctable_cells(five_classes(), 20, 0, 99, &cells), 0);
  ASSERT_EQ(cells.size(), 5u);
  // The first and last cells lose their record's outer bounds, 0 and 100, to the limits of double;
  // the bounds in between are the records' own.
  EXPECT_EQ(cells[0].start, -DBL_MAX);
  EXPECT_EQ(cells[0].stop, 20);
  EXPECT_EQ(cells[2].start, 40);
  EXPECT_EQ(cells[2].red, 20000);
  EXPECT_EQ(cells[2].green, 200);
  EXPECT_EQ(cells[4].stop, DBL_MAX);
  // Each case changes one thing in the call accepted above. The maximum 100 is refused where 99
  // was taken, because a record does not include its stop: the last one covers 80 up to but not
  // including 100.
  struct {
    const char *what;
    int32_t cells;
    double minimum, maximum;
    bool graded;
    int step;
  } cases[] = {
      {"five records in four cells", 4, 0, 99, false, 1},
      {"minimum below the first start", 20, -1, 99, false, 2},
      {"maximum at the last stop", 20, 0, 100, false, 5},
      {"a record whose colours differ", 20, 0, 99, true, 8},
  };
  for (const auto &c : cases)
    EXPECT_EQ(xexact_xctable_cells(five_classes(c.graded), c.cells, c.minimum, c.maximum, &cells),
              c.step)
        << c.what;
}

TEST(ColorTableCells, WithoutExactColoursRecordsAreGroupedOrSpread) {
  std::vector<xctable_cell> cells;
  // As many records as cells: one each, the stop colour.
  ASSERT_EQ(xspread_xctable_cells(five_classes(), 5, 0, 99, &cells), 0);
  EXPECT_EQ(cells.size(), 5u);
  // Five records over three cells: groups of two, the last ending at the
  // record of the maximum.
  ASSERT_EQ(xspread_xctable_cells(five_classes(), 3, 0, 99, &cells), 0);
  // Five records over three cells, rounded up, make groups of two: records 0 and 1, 2 and 3, then
  // 4 alone. Cell 1 spans 40 to 80 and takes the colour of its last record, 3 * 10000.
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[1].start, 40);
  EXPECT_EQ(cells[1].stop, 80);
  EXPECT_EQ(cells[1].red, 30000);
  EXPECT_EQ(cells[2].red, 40000);
  // Five records over twelve cells: spread by span, never past the last cell.
  ASSERT_EQ(xspread_xctable_cells(five_classes(), 12, 0, 99, &cells), 0);
  EXPECT_LE(cells.size(), 12u);
  EXPECT_EQ(cells.front().start, -DBL_MAX);
  // Cells must join without gap or overlap. The exact number is left open above, as five equal
  // spans do not divide twelve cells evenly.
  for (size_t i = 1; i < cells.size(); ++i) EXPECT_EQ(cells[i].start, cells[i - 1].stop) << i;
  // A minimum no record holds.
  EXPECT_EQ(xspread_xctable_cells(five_classes(), 5, -5, 99, &cells), -1);
}

// --- the whole load over a raster -------------------------------------------------------

class ColorTableLoad : public ::testing::Test {
 protected:
  // user_msg is a global that the loads write their failures to; without the reset a test could
  // read the id left by an earlier one.
  void SetUp() override { orven_test::reset_user_msg(); }
  // Runs after a failed ASSERT as well. The fixture gives header_ no values itself, so each test
  // fills it through write_small_raster before its first ASSERT.
  void TearDown() override { free_raster_header(&header_); }
  // Results land in the fixture's members and stay there until the next load, so they have to be
  // checked before loading again. The printed text is captured on each call and handed over if
  // asked for.
  Boolean load(const xctable_request &request, std::string *output = nullptr) {
    orven_test::StdoutCapture capture;
    Boolean result = xload_xcolor_table(request, &used_, cells_, &header_, &minimum_, &maximum_,
                                        nullptr, nullptr);
    std::string text = capture.stop();
    if (output != nullptr) *output = text;
    return result;
  }
  orven_test::ScratchDir dir_;
  raster_header header_;
  // Has to hold at least as many entries as a request's number_pixels; the largest used here is
  // 20.
  xcolor_table cells_[32] = {};
  int32_t used_ = 0;
  double minimum_ = 0, maximum_ = 0;
};

TEST_F(ColorTableLoad, ExactColoursFromATableFile) {
  std::string table = table_magic();
  // Written from the last class to the first, so the ascending cells checked below also show that
  // the load sorts the records.
  for (int k = 4; k >= 0; --k) table += record(k * 20, k * 20 + 20, k * 10000, 0, 0);
  orven_test::write_file(dir_.file("five.ctb"), table);
  color_test::small_raster spec;
  spec.tables = {dir_.file("five.ctb")};
  spec.thematic = true;
  spec.maximum = 99;
  color_test::write_small_raster(dir_, "classes", spec, &header_);
  xctable_request request;
  request.number_pixels = 20;
  // Tables count from 1, so this is tables[0] of the raster; 0 selects the grey ramp.
  request.selected_color_table = 1;
  request.exact_colors = 1;
  std::string output;
  ASSERT_TRUE(load(request, &output)) << output;
  EXPECT_EQ(used_, 5);
  EXPECT_EQ(cells_[1].start, 20);
  EXPECT_EQ(cells_[1].stop, 40);
  EXPECT_EQ(cells_[4].stop, DBL_MAX);
  EXPECT_EQ(minimum_, 0);
  EXPECT_EQ(maximum_, 99);

  struct {
    const char *what;
    int32_t cells;
    signed char table;
    int step;
    const char *text;
  } refusals[] = {
      {"five records in four cells", 4, 1, 1, "Color table and data do not match exactly"},
      {"table 2 of a raster with one", 20, 2, 1, "Invalid color table number"},
      {"negative table", 20, -1, 2, "Invalid color table number"},
      {"grey ramp of a thematic raster", 20, 0, 0,
       "Thematic data may not use black and white color table"},
      {"two cells", 2, 1, 0, "Must have at least 3 pixels"},
  };
  // The request keeps exact_colors from the good load, and each case sets both varying fields so
  // that none inherits from the one before. Some cases share an id, hence the check of the text
  // too.
  for (const auto &c : refusals) {
    request.number_pixels = c.cells;
    request.selected_color_table = c.table;
    EXPECT_FALSE(load(request, &output)) << c.what;
    EXPECT_EQ(user_msg.id, c.step) << c.what;
    EXPECT_NE(output.find(c.text), std::string::npos) << c.what << ": " << output;
  }
}

TEST_F(ColorTableLoad, FileFailuresAreReportedWithTheirCodes) {
  orven_test::write_file(dir_.file("gap.ctb"),
                         table_magic() + record(0, 50, 0, 0, 0) + record(60, 100, 0, 0, 0));
  color_test::small_raster spec;
  // The raster names a table file that does not exist. That matters when table 1 is selected and
  // does not stop table 2 from being read and refused for its own gap between 50 and 60.
  spec.tables = {dir_.file("missing.ctb"), dir_.file("gap.ctb")};
  color_test::write_small_raster(dir_, "files", spec, &header_);
  xctable_request request;
  request.number_pixels = 8;
  request.selected_color_table = 1;
  std::string output;
  EXPECT_FALSE(load(request, &output));
  EXPECT_EQ(user_msg.option, 111);
  EXPECT_NE(output.find("missing.ctb"), std::string::npos) << output;
  request.selected_color_table = 2;
  EXPECT_FALSE(load(request, &output));
  // The same step that xsort_xctable gives for a gap, passed on as the message id.
  EXPECT_EQ(user_msg.id, 32);
  EXPECT_NE(output.find("Invalid color table file"), std::string::npos) << output;
}

TEST_F(ColorTableLoad, StretchOverAWindow) {
  color_test::small_raster spec;  // cells r * 10 + c, 5 rows of 7
  // Taken as data, the -9999 would become the minimum of each window that samples row 2, column 2.
  spec.cell = [](int32_t r, int32_t c) { return r == 2 && c == 2 ? -9999.0 : r * 10.0 + c; };
  spec.minimum = 0;
  spec.maximum = 46;
  std::string path;
  color_test::write_small_raster(dir_, "surface", spec, &header_, &path);
  xctable_request request;
  request.number_pixels = 4;
  // Needed together with maximize_contrast: the last check of this test clears it and is refused.
  request.exact_colors = 1;
  request.maximize_contrast = 1;
  // The raster covers 10 to 17 east and 45 to 50 north in cells of one degree, rows counted from
  // the north. So 11.5 to 13.5 is columns 1 to 3 and 48.5 down to 46.5 is rows 1 to 3. With a step
  // of 2 the window of rows and columns 1 to 4 samples 11, 13, 31 and 33, giving 11 to 33 instead
  // of 11 to 44.
  struct {
    const char *what;
    double west, east, south, north, step;
    double minimum, maximum;
  } cases[] = {
      // columns 1-3 of rows 1-3, the no-data cell skipped
      {"rows and columns 1-3", 11.5, 13.5, 46.5, 48.5, 1, 11, 33},
      {"rows and columns 1-4, every one", 11.5, 14.5, 45.5, 48.5, 1, 11, 44},
      {"rows and columns 1-4, every second", 11.5, 14.5, 45.5, 48.5, 2, 11, 33},
      {"a step of 1.2 rounds up to 2", 11.5, 14.5, 45.5, 48.5, 1.2, 11, 33},
      {"window wider than the raster on the west", -20, 10.5, 30, 60, 1, 0, 40},
  };
  for (const auto &c : cases) {
    request.min_lon = c.west;
    request.max_lon = c.east;
    request.min_lat = c.south;
    request.max_lat = c.north;
    request.increment = c.step;
    ASSERT_TRUE(load(request)) << c.what << ": " << user_msg.text;
    EXPECT_EQ(minimum_, c.minimum) << c.what;
    EXPECT_EQ(maximum_, c.maximum) << c.what;
    EXPECT_EQ(used_, 4) << c.what;
    // The ramp is spread over the stretched range, not the header's: for 11 to 33 cell 1 starts at
    // 11 + 22 / 4 = 16.5.
    EXPECT_EQ(cells_[1].start, minimum_ + (maximum_ - minimum_) / 4) << c.what;
  }

  // The whole raster, or a window beside it: the header's range without
  // reading the file, which is gone.
  ASSERT_EQ(unlink(header_.data_file_pathname), 0);
  // From 9 to 19 the window covers the whole raster; from 100 to 110 it misses it. Both succeed
  // with the header's 0 to 46.
  for (double west : {9.0, 100.0}) {
    request.min_lon = west;
    request.max_lon = west + 10;
    request.min_lat = 40;
    request.max_lat = 52;
    ASSERT_TRUE(load(request)) << west << ": " << user_msg.text;
    EXPECT_EQ(minimum_, 0);
    EXPECT_EQ(maximum_, 46);
  }
  // A window that needs the file now fails, with the file layer's report.
  request.min_lon = 11.5;
  // The window that gave 11 to 33 before, which needs the cells themselves and so cannot be
  // answered from the header.
  request.max_lon = 13.5;
  request.min_lat = 46.5;
  request.max_lat = 48.5;
  EXPECT_FALSE(load(request));

  // Each row breaks one rule, and the ids follow the order of the arguments: west, east, south and
  // north beyond 180 or 90 degrees, west above east, south above north, and a step of 0.
  struct {
    double west, east, south, north, step;
    int id;
  } bad[] = {{-181, 10, 40, 50, 1, 1}, {10, 181, 40, 50, 1, 2}, {10, 20, -91, 50, 1, 3},
             {10, 20, 40, 91, 1, 4},   {20, 10, 40, 50, 1, 5},  {10, 20, 50, 40, 1, 6},
             {10, 20, 40, 50, 0, 7}};
  for (const auto &c : bad) {
    request.min_lon = c.west;
    request.max_lon = c.east;
    request.min_lat = c.south;
    request.max_lat = c.north;
    request.increment = c.step;
    std::string output;
    EXPECT_FALSE(load(request, &output));
    EXPECT_EQ(user_msg.id, c.id);
    EXPECT_NE(output.find("Invalid argument for maximize_contrast"), std::string::npos) << output;
  }
  // The last bad row left a step of 0 in the request. All window fields are made valid again, so
  // that the cleared exact_colors is the one reason left for a refusal.
  request.min_lon = 10;
  request.max_lon = 20;
  request.min_lat = 40;
  request.max_lat = 50;
  request.increment = 1;
  request.exact_colors = 0;
  std::string output;
  EXPECT_FALSE(load(request, &output));
  EXPECT_NE(output.find("Use supply data range instead of maximize contrast"), std::string::npos);
}

}  // namespace
