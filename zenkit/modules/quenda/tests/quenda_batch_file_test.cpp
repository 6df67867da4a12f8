// The batch delineation input file without a display: header lines,
// records read with the defaults and with changed columns, separators,
// bases and signs, and the order of delineation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "quenda.h"
#include "test_support.h"

namespace {

// Reads the lines as a batch reads them and returns the records.
std::vector<tBATCHIN> read_lines(const std::vector<std::string> &lines) {
  batch_reader_state r = {};
  batch_defaults(&r);
  std::vector<tBATCHIN> records;
  int32_t n = 0;
  for (const std::string &line : lines) {
    switch (batch_line_kind(line.c_str(), line.size())) {
      case BATCH_LINE_HEADER:
        batch_header(&r, line.c_str());
        break;
      case BATCH_LINE_REFUSED:
        ADD_FAILURE() << "a line of the test holds a NUL byte";
        break;
      case BATCH_LINE_RECORD: {
        tBATCHIN record = {};
        batch_record(&r, line.c_str(), ++n, &record);
        records.push_back(record);
        break;
      }
      case BATCH_LINE_EMPTY:
        break;
    }
  }
  return records;
}

TEST(QuendaBatchFile, DefaultsGiveTheColumnsAndBases) {
  batch_reader_state r = {};
  batch_defaults(&r);
  EXPECT_EQ(r.fs, '|');
  EXPECT_EQ(r.lat_base, 60);
  EXPECT_EQ(r.lon_base, 60);
  EXPECT_EQ(r.lat_sign, 1);
  EXPECT_EQ(r.lon_sign, -1);
  const int expected_m2[] = {0, 2, 3, 4, 5, 6, 7, 10, 13, 15};
  for (int field = 1; field <= BATCH_FIELDS; ++field)
    EXPECT_EQ(r.m2[field], expected_m2[field]) << field;
  const int expected_f2[] = {0,
                             0,
                             BATCH_COMSID,
                             BATCH_SHEFID,
                             BATCH_CWAID,
                             BATCH_FCGID,
                             BATCH_TYPE,
                             BATCH_LAT,
                             0,
                             0,
                             BATCH_LON,
                             0,
                             0,
                             BATCH_DESCTXT,
                             0,
                             BATCH_USERTXT};
  for (int column = 1; column <= BATCH_COLUMNS; ++column)
    EXPECT_EQ(r.f2[column], expected_f2[column]) << column;
}

// A NUL byte anywhere refuses the line, whatever its text before the byte
// would read as.
TEST(QuendaBatchFile, LinesAreEmptyHeadersRecordsOrRefused) {
  using namespace std::string_literals;
  struct {
    std::string line;
    batch_line kind;
  } cases[] = {
      {"", BATCH_LINE_EMPTY},
      {"/ a comment", BATCH_LINE_HEADER},
      {"/FS = ','", BATCH_LINE_HEADER},
      {" /not a header", BATCH_LINE_RECORD},
      {"x|A0001", BATCH_LINE_RECORD},
      {"|CA001|NU\0L2|TUL|GRP|f|39.935|||99.965"s, BATCH_LINE_REFUSED},
      {"NU\0L2"s, BATCH_LINE_REFUSED},
      {"\0|CA001|AAAA"s, BATCH_LINE_REFUSED},
      {"/LATBASE = 1\0"s, BATCH_LINE_REFUSED},
      {"\0"s, BATCH_LINE_REFUSED},
  };
  for (const auto &c : cases)
    EXPECT_EQ(batch_line_kind(c.line.c_str(), c.line.size()), c.kind)
        << std::string(c.line.c_str()) << " of " << c.line.size() << " bytes";
}

// A default record: column 1 unread, 2 Coms ID, 3 SHEF ID, 4 CWA, 5 group,
// 6 type, 7-9 latitude, 10-12 longitude, 13 description, 15 user text.
const char DEFAULT_RECORD[] =
    "1|CM001|ABCD1|TUL|ARKANSAS|F|35|15|0|105|30|0|Arkansas River at X|skip|mine";

TEST(QuendaBatchFile, DefaultRecordReadsEveryField) {
  std::vector<tBATCHIN> records = read_lines({DEFAULT_RECORD});
  ASSERT_EQ(records.size(), 1u);
  const tBATCHIN &b = records[0];
  EXPECT_STREQ(b.coms_id, "CM001");
  EXPECT_STREQ(b.shef_id, "ABCD1");
  EXPECT_STREQ(b.cwa_id, "TUL");
  EXPECT_STREQ(b.fcg_id, "ARKANSAS");
  EXPECT_STREQ(b.type, "f");
  EXPECT_NEAR(b.picked.y, 35.25, 1e-12);
  // 105, 30 and 0 with the default sign: west.
  EXPECT_NEAR(b.picked.x, -105.5, 1e-12);
  EXPECT_EQ(b.snapped.x, b.picked.x);
  EXPECT_EQ(b.snapped.y, b.picked.y);
  EXPECT_EQ(b.stream_id, 0u);
  EXPECT_EQ(b.precision, 0);
  EXPECT_STREQ(b.desctxt, "Arkansas River at X");
  EXPECT_STREQ(b.usertxt, "mine");
}

struct record_case {
  const char *what;
  std::vector<std::string> lines;  // the last record is checked
  const char *shef, *coms, *type, *desc, *user;
  double lat, lon;
};

TEST(QuendaBatchFile, RecordsByTable) {
  const std::string seventh = "|   |ABCD1|TUL|G|f|35|0|0|96|0|0";
  const record_case cases[] = {
      {"the 7th record without Coms ID gets A0007",
       {"|C1|S1", "|C2|S2", "|C3|S3", "|C4|S4", "|C5|S5", "|C6|S6", seventh},
       "ABCD1",
       "A0007",
       "f",
       "",
       "",
       35,
       -96},
      {"past record 9999 the made Coms ID keeps five characters",
       {},
       "ZX",
       "Z1123",
       "f",
       "",
       "",
       0,
       0},
      {"texts are cut to their sizes",
       {"|123456|SHEFLONGER|CWAS|"
        "G123456789012345678901234567890123456789|Forecast|1|0|0|2|0|0"},
       "SHEFLONG",
       "12345",
       "f",
       "",
       "",
       1,
       -2},
      {"type D is d", {"|C|S|W|G|D|1|0|0|1|0|0"}, "S", "C", "d", "", "", 1, -1},
      {"type x is kept out", {"|C|S|W|G|x|1|0|0|1|0|0"}, "S", "C", "", "", "", 1, -1},
      {"without SHEF ID no type", {"|C||W|G|f|1|0|0|1|0|0"}, "", "C", "", "", "", 1, -1},
      {"a line ending before the texts does not keep the previous ones",
       {"|C|S|W|G|f|1|0|0|1|0|0|first|x|user1", "|C2|S2|W|G|f|2|0|0|2|0|0"},
       "S2",
       "C2",
       "f",
       "",
       "",
       2,
       -2},
      {"fields are trimmed", {"| C9 |  S9 | W |G| d |1|0|0|1|0|0"}, "S9", "C9", "d", "", "", 1, -1},
      {"comma separator", {"/FS = ','", ",C,S,W,G,f,1,30,0,2,0,0"}, "S", "C", "f", "", "", 1.5, -2},
      {"tab separator by its code",
       {"/FS = 9", "\tC\tS\tW\tG\tf\t3\t0\t0\t4\t0\t0"},
       "S",
       "C",
       "f",
       "",
       "",
       3,
       -4},
      {"an escaped quote character",
       {"/FS = '\\;'", ";C;S;W;G;f;3;0;0;4;0;0"},
       "S",
       "C",
       "f",
       "",
       "",
       3,
       -4},
      {"decimal latitude in one column",
       {"/LATBASE = 10", "|C|S|W|G|f|35.75|99|99|96|15|0"},
       "S",
       "C",
       "f",
       "",
       "",
       35.75,
       -96.25},
      {"signs: LATSIGN negative, LONSIGN positive",
       {"/LATSIGN = -1", "/LONSIGN = 1", "|C|S|W|G|f|10|0|0|20|0|0"},
       "S",
       "C",
       "f",
       "",
       "",
       -10,
       20},
      {"negative degrees take their minutes with them",
       {"/LONSIGN = 1", "|C|S|W|G|f|10|0|0|-105|30|0"},
       "S",
       "C",
       "f",
       "",
       "",
       10,
       -105.5},
      {"moved columns",
       {"/SHEFID = 1", "/COMSID = 0", "/LAT = 2", "/LATBASE = 10", "/LON = 3", "/LONBASE = 10",
        "/USERTXT = 4", "/DESCTXT = 5", "ABC|36.5|95.25|u|d"},
       "ABC",
       "A0001",
       "f",
       "d",
       "u",
       36.5,
       -95.25},
      {"two fields on one column: the later is read",
       {"/CWAID = 3", "|C|S|W|G|f|1|0|0|1|0|0"},
       "",
       "C",
       "",
       "",
       "",
       1,
       -1},
      {"comments, unknown keys, AREA, COLS and lines without = change nothing",
       {"/", "//FS = ','", "/ FS = ','", "/AREA = 1", "/COLS = 3", "/FSX = ','", "/FS ','",
        "/LATITUDE = 2", "|C|S|W|G|f|1|0|0|1|0|0"},
       "S",
       "C",
       "f",
       "",
       "",
       1,
       -1},
      {"a column past 15 leaves its field unread",
       {"/SHEFID = 16", "|C|S|W|G|f|1|0|0|1|0|0"},
       "",
       "C",
       "",
       "",
       "",
       1,
       -1},
      {"an empty coordinate is 0", {"|C|S|W|G|f||0||0|0|0"}, "S", "C", "f", "", "", 0, 0},
      {"letters in a coordinate leave the record without type",
       {"|C|S|W|G|f||x|0|abc|0|0"},
       "S",
       "C",
       "",
       "",
       "",
       0,
       0},
      {"columns after the fifteenth are not read",
       {"/USERTXT = 15", "|C|S|W|G|f|1|0|0|1|0|0|d|x|u|extra|more"},
       "S",
       "C",
       "f",
       "d",
       "u",
       1,
       -1},
  };
  for (const record_case &c : cases) {
    std::vector<tBATCHIN> records;
    if (c.lines.empty()) {
      // Record 11234 of a file.
      batch_reader_state r = {};
      batch_defaults(&r);
      tBATCHIN record = {};
      batch_record(&r, "|  |ZX", 11234, &record);
      records.push_back(record);
    } else {
      records = read_lines(c.lines);
    }
    ASSERT_FALSE(records.empty()) << c.what;
    const tBATCHIN &b = records.back();
    EXPECT_STREQ(b.shef_id, c.shef) << c.what;
    EXPECT_STREQ(b.coms_id, c.coms) << c.what;
    EXPECT_STREQ(b.type, c.type) << c.what;
    EXPECT_STREQ(b.desctxt, c.desc) << c.what;
    EXPECT_STREQ(b.usertxt, c.user) << c.what;
    EXPECT_NEAR(b.picked.y, c.lat, 1e-9) << c.what;
    EXPECT_NEAR(b.picked.x, c.lon, 1e-9) << c.what;
  }
}

// A zero coordinate is kept without a sign, whichever way the file signs
// it: a refusal prints the point, and "(0.000000,-0.000000)" named a
// longitude of 0 made west.
TEST(QuendaBatchFile, ZeroCoordinatesHaveNoSign) {
  const struct {
    const char *what;
    std::vector<std::string> lines;
  } cases[] = {
      {"a zero longitude made west", {"|C|S|W|G|f|0|0|0|0|0|0"}},
      {"a zero latitude made south", {"/LATSIGN = -1", "|C|S|W|G|f|0|0|0|0|0|0"}},
      {"zero written with a minus", {"/LONSIGN = 1", "|C|S|W|G|f|-0|0|0|-0.0|0|0"}},
      {"decimal zeros", {"/LATBASE = 10", "/LONBASE = 10", "|C|S|W|G|f|-0.000|||0.0"}},
  };
  for (const auto &c : cases) {
    const std::vector<tBATCHIN> records = read_lines(c.lines);
    ASSERT_FALSE(records.empty()) << c.what;
    const tBATCHIN &b = records.back();
    EXPECT_FALSE(std::signbit(b.picked.x) || std::signbit(b.picked.y)) << c.what;
    char text[64];
    snprintf(text, sizeof text, "(%f,%f)", b.picked.y, b.picked.x);
    EXPECT_STREQ(text, "(0.000000,0.000000)") << c.what;
  }
}

// Letters where a coordinate should be are refused and named, never read
// as 0; the record keeps no type, so it is not delineated.  Empty minutes
// and seconds, and an empty column of a decimal coordinate, are 0.
TEST(QuendaBatchFile, CoordinatesThatAreNoNumbersAreNamed) {
  struct {
    std::vector<std::string> headers;
    std::string line;
    const char *bad;  // "" when the record is sound
    double lat, lon;
  } cases[] = {
      {{}, "|C|S|W|G|f|abc|0|0|96|0|0", "latitude \"abc\"", 0, 0},
      {{}, "|C|S|W|G|f|35|x|0|96|0|0", "latitude \"x\"", 0, 0},
      {{}, "|C|S|W|G|f|35|0|0|96|0|4s", "longitude \"4s\"", 35, 0},
      {{}, "|C|S|W|G|f|35N|0|0|96|0|0", "latitude \"35N\"", 0, 0},
      {{}, "|C|S|W|G|f|nan|0|0|96|0|0", "latitude \"nan\"", 0, 0},
      {{}, "|C|S|W|G|f|0x23|0|0|96|0|0", "latitude \"0x23\"", 0, 0},
      {{"/LATBASE = 10", "/LONBASE = 10"}, "|C|S|W|G|f|35.5|||west", "longitude \"west\"", 35.5, 0},
      {{}, "|C|S|W|G|f|35|||96|30|", "", 35, -96.5},
      {{"/LATBASE = 10", "/LONBASE = 10"}, "|C|S|W|G|f|3.55e1|||96", "", 35.5, -96},
  };
  for (const auto &c : cases) {
    batch_reader_state r = {};
    batch_defaults(&r);
    for (const std::string &h : c.headers) batch_header(&r, h.c_str());
    tBATCHIN record = {};
    const bool sound = c.bad[0] == '\0';
    EXPECT_EQ(batch_record(&r, c.line.c_str(), 1, &record) != False, sound) << c.line;
    EXPECT_STREQ(r.bad_coordinate, c.bad) << c.line;
    EXPECT_STREQ(record.type, sound ? "f" : "") << c.line;
    EXPECT_NEAR(record.picked.y, c.lat, 1e-9) << c.line;
    EXPECT_NEAR(record.picked.x, c.lon, 1e-9) << c.line;
  }
}

TEST(QuendaBatchFile, OnlyHeadersAndCommentsHoldNoRecord) {
  EXPECT_TRUE(read_lines({"/ header only", "/FS = ','", "", "/LAT = 7"}).empty());
}

TEST(QuendaBatchFile, HeadersHoldUntilTheNextBatch) {
  batch_reader_state r = {};
  batch_defaults(&r);
  batch_header(&r, "/FS = ','");
  batch_header(&r, "/SHEFID = 1");
  EXPECT_EQ(r.fs, ',');
  EXPECT_EQ(r.f2[3], 0);
  batch_defaults(&r);
  EXPECT_EQ(r.fs, '|');
  EXPECT_EQ(r.f2[1], 0);
  EXPECT_EQ(r.f2[3], BATCH_SHEFID);
}

TEST(QuendaBatchFile, HighestFirstEqualOnesInFileOrder) {
  struct sort_case {
    std::vector<double> elevations;
    std::vector<int> order;  // indexes after the sort
  } cases[] = {{{800, 1200}, {1, 0}},
               {{1200, 800}, {0, 1}},
               {{500, 700, 500, 0, 700}, {1, 4, 0, 2, 3}},
               {{3}, {0}},
               {{}, {}}};
  for (const sort_case &c : cases) {
    std::vector<tSORTPAIR> pairs(c.elevations.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      pairs[i].value.d = c.elevations[i];
      pairs[i].index.l = static_cast<int32_t>(i);
    }
    batch_sort(pairs.data(), static_cast<int32_t>(pairs.size()));
    std::vector<int> order;
    for (const tSORTPAIR &p : pairs) order.push_back(p.index.l);
    EXPECT_EQ(order, c.order);
  }
}

// A file that is plainly no text is known by its first line: a UTF-16
// byte-order mark (either order, even on a line of its own) or a NUL byte.
// A first line of text, a UTF-8 mark among them, may be a batch file.
TEST(QuendaBatchFile, FilesThatArePlainlyNoTextAreKnownByTheirFirstLine) {
  using namespace std::string_literals;
  struct {
    std::string first_line;
    const char *why;  // nullptr: may be text
  } cases[] = {
      {"\xff\xfe/\0F\0S\0"s, "it begins with a UTF-16 byte-order mark"},
      {"\xff\xfe"s, "it begins with a UTF-16 byte-order mark"},
      {"\xfe\xff\0/\0F"s, "it begins with a UTF-16 byte-order mark"},
      {"/\0F\0S\0"s, "its first line holds a NUL byte"},
      {"|A001|AAAA\0"s, "its first line holds a NUL byte"},
      {"/FS = ','", nullptr},
      {"", nullptr},
      {"\xef\xbb\xbf/FS = ','", nullptr},
      {"\xff", nullptr},
  };
  for (const auto &c : cases) {
    const char *why = batch_file_not_text(c.first_line.data(), c.first_line.size());
    if (c.why == nullptr)
      EXPECT_EQ(why, nullptr) << c.first_line;
    else
      EXPECT_STREQ(why, c.why) << c.first_line;
  }
}

// What a batch makes of a file's bytes as the reader takes its lines: the
// SHEF IDs of the records that would be delineated, and the lines named
// for a header behind a stray mark or a NUL byte.
struct file_reading {
  std::vector<std::string> delineated;
  std::vector<std::string> refused;
  long records = 0;  // data records counted, refused ones among them
};
file_reading read_file(const std::string &path) {
  file_reading got;
  batch_reader_state r = {};
  batch_defaults(&r);
  const int32_t file = BegFiler(path.c_str(), "i");
  EXPECT_GT(file, 0);
  uint32_t length = 0;
  long line_number = 0;
  int32_t n = 0;
  for (char *line = batch_next_line(file, &length, &line_number); line != nullptr;
       line = batch_next_line(file, &length, &line_number)) {
    const batch_line kind = batch_line_kind(line, length);
    if (kind == BATCH_LINE_HEADER) batch_header(&r, line);
    if (kind != BATCH_LINE_RECORD && kind != BATCH_LINE_REFUSED) continue;
    ++got.records;
    const std::string at = "Line " + std::to_string(line_number);
    if (kind == BATCH_LINE_REFUSED) {
      got.refused.push_back(at + " holds a NUL byte");
    } else if (const char *marked = batch_marked_header(line, length)) {
      got.refused.push_back(at + marked);
    } else {
      tBATCHIN record = {};
      if (batch_record(&r, line, ++n, &record) && record.type[0] != '\0')
        got.delineated.push_back(record.shef_id);
    }
  }
  EXPECT_EQ(read_error(file), 0);
  EndFiler(file);
  return got;
}

// A batch file of every line-end form (line feed, carriage return and line
// feed, an old Mac editor's carriage return alone, mixed, none after the
// last line) and every start (no byte-order mark, one, two, half of one) is
// read as its lines show, or its unreadable header is named: never one
// line taken for a header with nothing delineated and no word said.
TEST(QuendaBatchFile, FilesOfEveryLineEndAndMarkAreReadOrNamed) {
  orven_test::ScratchDir dir;
  const std::string path = dir.file("points.txt");
  const std::vector<std::string> lines = {"/FS = ','",
                                          "/LATBASE = 10",
                                          "/LONBASE = 10",
                                          "",
                                          ",CB001,BBBB,TUL,GRP,f,39.915,,,99.955",
                                          ",CA001,AAAA,TUL,GRP,d,39.935,,,99.965"};
  const char *mixed[] = {"\r", "\n", "\r\n"};
  const struct {
    const char *name, *end;  // "" mixed
  } ends[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}, {"mixed", ""}};
  const struct {
    const char *name, *mark;
    bool read;  // false: the header is named and nothing is delineated
  } starts[] = {{"no mark", "", true},
                {"one mark", "\xEF\xBB\xBF", true},
                {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF", true},
                {"half a mark", "\xEF\xBB", false}};
  for (const auto &e : ends)
    for (const auto &s : starts)
      for (bool last_end : {true, false}) {
        SCOPED_TRACE(std::string(e.name) + ", " + s.name + (last_end ? "" : ", none at the end"));
        std::string text = s.mark;
        for (size_t k = 0; k < lines.size(); ++k) {
          text += lines[k];
          if (k + 1 < lines.size() || last_end) text += e.end[0] != '\0' ? e.end : mixed[k % 3];
        }
        orven_test::write_file(path, text);
        EXPECT_EQ(batch_file_not_text(text.data(), text.size()), nullptr);
        const file_reading got = read_file(path);
        EXPECT_EQ(got.records, 2 + (s.read ? 0 : 1));
        if (s.read) {
          EXPECT_EQ(got.delineated, (std::vector<std::string>{"BBBB", "AAAA"}));
          EXPECT_EQ(got.refused, std::vector<std::string>{});
        } else {
          EXPECT_TRUE(got.delineated.empty());
          EXPECT_EQ(got.refused,
                    (std::vector<std::string>{
                        "Line 1 begins with part of a byte-order mark before its header line"}));
        }
      }

  // A mark before a later header (files put together) names that line; a
  // line of 100,000 characters is one record; a NUL byte refuses its line.
  using namespace std::string_literals;
  const struct {
    std::string contents;
    std::vector<std::string> delineated, refused;
  } later[] = {
      {"/LATBASE = 10\r\xEF\xBB\xBF/FS = ','\r,CB001,BBBB,TUL,GRP,f,39.915,,,99.955\r"s,
       {},
       {"Line 2 begins with a byte-order mark before its header line"}},
      {"/LATBASE = 10\r/LONBASE = 10\r|CL001|LONG|TUL|GRP|f|39.9|||99.9|||" +
           std::string(100000, 'd') + "\r|CA001|AAAA|TUL|GRP|d|39.935|||99.965",
       {"LONG", "AAAA"},
       {}},
      {"/LATBASE = 10\r\n/LONBASE = 10\r|CN001|NU\0L|TUL|GRP|f|39.9|||99.9\n"
       "|CA001|AAAA|TUL|GRP|d|39.935|||99.965\r"s,
       {"AAAA"},
       {"Line 3 holds a NUL byte"}},
  };
  for (const auto &c : later) {
    SCOPED_TRACE(c.contents.substr(0, 40));
    orven_test::write_file(path, c.contents);
    const file_reading got = read_file(path);
    EXPECT_EQ(got.delineated, c.delineated);
    EXPECT_EQ(got.refused, c.refused);
  }
  EndFiler(-1);
}

// The refusals of a batch make one report: the file, how many lines in
// all, the first ten in file order, and how many more.
TEST(QuendaBatchFile, RefusalsMakeOneReportOfTheFirstLines) {
  batch_refusals none;
  EXPECT_EQ(batch_refusal_text("/d/points.txt", none), "");

  batch_refusals one;
  batch_refuse(&one, 8, " holds a NUL byte");
  EXPECT_EQ(batch_refusal_text("/d/points.txt", one),
            "Batch delineation file /d/points.txt: 1 line refused\nLine 8 holds a NUL byte");

  batch_refusals mixed;
  batch_refuse(&mixed, 3, ": the latitude \"abc\" is not a number");
  batch_refuse(&mixed, 5, " holds a NUL byte");
  EXPECT_EQ(batch_refusal_text("p.txt", mixed),
            "Batch delineation file p.txt: 2 lines refused\n"
            "Line 3: the latitude \"abc\" is not a number\nLine 5 holds a NUL byte");

  batch_refusals many;
  for (long line = 2; line <= 201; ++line) batch_refuse(&many, line, " holds a NUL byte");
  std::string expected = "Batch delineation file p.txt: 200 lines refused";
  for (long line = 2; line <= 11; ++line)
    expected += "\nLine " + std::to_string(line) + " holds a NUL byte";
  expected += "\n... and 190 more";
  EXPECT_EQ(batch_refusal_text("p.txt", many), expected);
  EXPECT_EQ(many.listed.size(), static_cast<size_t>(BATCH_REFUSALS_LISTED));
}

}  // namespace
