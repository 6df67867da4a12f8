#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common_include.h"
#include "failing_writes.h"
#include "raster_internal.h"
#include "test_support.h"

namespace {

using orven_test::ScratchDir;
using orven_test::StdoutCapture;

char *dup(const std::string &text) {
  return strdup(text.c_str());
}

// A 5-row, 7-column georeferenced raster of 1-degree cells whose north-west
// cell centre lies at (-105.5, 40.5).
void fill_header(raster_header *h, const std::string &stem, signed char type, unsigned char bytes) {
  init_raster_header(h);
  h->created_year = 2020;
  h->created_month = 5;
  h->created_day = 1;
  h->created_hour = 12;
  h->created_minute = 0;
  h->created_second = 0;
  h->last_modified_year = 2020;
  h->last_modified_month = 5;
  h->last_modified_day = 2;
  h->last_modified_hour = 0;
  h->last_modified_minute = 0;
  h->last_modified_second = 0;
  h->satellite_channel = 0;
  h->satellite_data_calibrated = 0;
  h->description = dup("five by seven");
  h->data_file_pathname = dup(stem + ".dat");
  h->data_type = type;
  h->data_bytes_per_pixel = bytes;
  h->minimum_data_value = 1;
  h->maximum_data_value = 100;
  h->no_data_value = type == 0 ? 0 : -99;
  h->number_of_columns = 7;
  h->number_of_rows = 5;
  h->geographically_corrected = 1;
  h->horizontal_precision = 0;
  h->vertical_precision = 0;
  h->benchmark_column = 0;
  h->benchmark_row = 0;
  h->benchmark_x_axis_coordinate = -105.5;
  h->benchmark_y_axis_coordinate = 40.5;
  h->x_axis_resolution = 1;
  h->y_axis_resolution = 1;
  h->x_axis_offset = 0.5;
  h->y_axis_offset = 0.5;
  h->minimum_x_axis_coordinate = -106;
  h->maximum_x_axis_coordinate = -99;
  h->minimum_y_axis_coordinate = 36;
  h->maximum_y_axis_coordinate = 41;
  h->start_year = h->stop_year = 2020;
  h->start_month = h->stop_month = 1;
  h->start_day = h->stop_day = 1;
  h->start_hour = h->stop_hour = 0;
  h->start_minute = h->stop_minute = 0;
  h->start_second = h->stop_second = 0;
}

class RasterFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    unsetenv("ORVEN_SCRATCH_PATH");
    stem_ = dir_.file("layer");
    header_path_ = stem_ + ".hdr";
  }
  char *hdr() { return &header_path_[0]; }

  // Writes a header file from h and returns its text.
  std::string write(raster_header *h) {
    EXPECT_TRUE(write_raster_header(hdr(), h));
    return orven_test::read_file(header_path_);
  }

  ScratchDir dir_;
  std::string stem_;
  std::string header_path_;
};

size_t count_lines(const std::string &text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Reads header_path_ expecting failure with `needle` in the output.
std::string failing_read(char *path) {
  raster_header h;
  init_raster_header(&h);
  StdoutCapture capture;
  EXPECT_FALSE(read_raster_header(path, &h));
  std::string out = capture.stop();
  EXPECT_EQ(h.format_version, nullptr);
  EXPECT_EQ(h.description, nullptr);
  return out;
}

TEST_F(RasterFiles, HeaderRoundTripBothVersions) {
  raster_header h;
  fill_header(&h, stem_, -1, 2);
  std::string text = write(&h);
  EXPECT_EQ(count_lines(text), 105u);
  EXPECT_NE(text.find("Format version: KARVEL ORV/EN raster file v1.0\n"), std::string::npos);
  EXPECT_NE(text.find("Data source: Not applicable\n"), std::string::npos);
  EXPECT_EQ(text.find("Data slope:"), std::string::npos);
  EXPECT_EQ(h.data_source, nullptr);  // the caller's pointers come back

  raster_header r;
  init_raster_header(&r);
  ASSERT_TRUE(read_raster_header(hdr(), &r));
  EXPECT_STREQ(r.format_version, "KARVEL ORV/EN raster file v1.0");
  EXPECT_STREQ(r.data_source, "Not applicable");
  EXPECT_STREQ(r.description, "five by seven");
  EXPECT_EQ(r.data_type, -1);
  EXPECT_EQ(r.data_bytes_per_pixel, 2);
  EXPECT_EQ(r.intercept, 0.0);
  EXPECT_EQ(r.slope, 1.0);
  EXPECT_EQ(r.number_of_columns, 7);
  EXPECT_EQ(r.number_of_rows, 5);
  EXPECT_DOUBLE_EQ(r.maximum_y_axis_coordinate, 41.0);
  EXPECT_EQ(r.created_year, 2020);
  EXPECT_EQ(r.last_modified_day, 2);
  free_raster_header(&r);

  h.slope = 0.5;
  text = write(&h);
  EXPECT_EQ(count_lines(text), 107u);
  EXPECT_NE(text.find("Format version: KARVEL ORV/EN raster file v1.1\n"), std::string::npos);
  ASSERT_TRUE(read_raster_header(hdr(), &r));
  EXPECT_EQ(r.slope, 0.5);
  // A record read from v1.1 stays v1.1 when written back unscaled.
  r.slope = 1.0;
  text = write(&r);
  EXPECT_NE(text.find("Data slope: 1"), std::string::npos);
  free_raster_header(&r);

  // The same scaled record with the v1.0 text is refused; the target stays.
  std::string before = orven_test::read_file(header_path_);
  h.format_version = dup("KARVEL ORV/EN raster file v1.0");
  {
    StdoutCapture capture;
    EXPECT_FALSE(write_raster_header(hdr(), &h));
    EXPECT_NE(capture.stop().find("Invalid raster file version for"), std::string::npos);
    EXPECT_EQ(user_msg.id, 2);
  }
  EXPECT_EQ(orven_test::read_file(header_path_), before);
  free_raster_header(&h);
}

// A header rewritten is replaced by a rename of its new copy, never
// written into: a header name that is a symbolic link becomes a regular
// file with the new header, the file the link led to keeping the old one,
// and a header with a second name splits, the second name keeping the old
// header.
TEST_F(RasterFiles, RewrittenHeaderReplacesALinkAndSplitsASecondName) {
  raster_header h;
  fill_header(&h, stem_, -1, 2);
  const std::string old_text = write(&h);
  const std::string linked = dir_.file("linked.hdr"), second = dir_.file("second.hdr");
  ASSERT_EQ(symlink(header_path_.c_str(), linked.c_str()), 0);
  ASSERT_EQ(link(header_path_.c_str(), second.c_str()), 0);
  struct link_case {
    const char *name;
    std::string written, kept;  // the name written; the name that keeps the old header
  };
  const link_case cases[] = {
      {"through a symbolic link", linked, header_path_},
      {"through a name the header shares", header_path_, second},
  };
  for (const link_case &c : cases) {
    SCOPED_TRACE(c.name);
    raster_header r;
    init_raster_header(&r);
    ASSERT_TRUE(read_raster_header(const_cast<char *>(c.written.c_str()), &r));
    free(r.description);
    r.description = dup(c.name);
    ASSERT_TRUE(write_raster_header(const_cast<char *>(c.written.c_str()), &r)) << user_msg.text;
    free_raster_header(&r);
    struct stat status;
    ASSERT_EQ(lstat(c.written.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_NE(orven_test::read_file(c.written).find(std::string("Description: ") + c.name),
              std::string::npos);
    EXPECT_EQ(orven_test::read_file(c.kept), old_text);
  }
  free_raster_header(&h);
}

// A copy onto a header that has a second name is written into the header
// itself, journaled: stopped at any page (every 4096 bytes of the write, by
// a process cut there), the header reads back whole and old by either
// name, as the next read puts its old bytes back; the whole copy reads new.
TEST_F(RasterFiles, CopyOntoAHeaderWithASecondNameCutAnywhereReadsBackWhole) {
  raster_header h;
  fill_header(&h, stem_, -1, 2);
  const std::string old_text = write(&h);
  const std::string second = dir_.file("second.hdr");
  std::string fresh = dir_.file("fresh.hdr");
  ASSERT_EQ(link(header_path_.c_str(), second.c_str()), 0);
  free(h.description);
  // Some pages of it: a kill stops a write between pages.
  h.description = dup(std::string(30000, 'n').c_str());
  ASSERT_TRUE(write_raster_header(&fresh[0], &h)) << user_msg.text;
  const std::string new_text = orven_test::read_file(fresh);
  free_raster_header(&h);
  int torn = 0;
  bool whole = false;
  for (size_t cut = 0; !whole; cut += 4096) {
    SCOPED_TRACE(cut);
    ASSERT_LT(cut, 2 * new_text.size());
    whole = orven_test::runs_whole_unless_cut_at(
        cut, [&] { return orven_cp(fresh.c_str(), header_path_.c_str()) != 0; });
    if (HasFailure()) return;
    if (!whole && orven_test::read_file(header_path_) != old_text) torn++;
    raster_header r;
    init_raster_header(&r);
    ASSERT_TRUE(read_raster_header(
        const_cast<char *>((cut / 4096 % 2 == 0 ? second : header_path_).c_str()), &r))
        << user_msg.text;
    EXPECT_STREQ(r.description, whole ? std::string(30000, 'n').c_str() : "five by seven");
    free_raster_header(&r);
    EXPECT_EQ(orven_test::read_file(header_path_), whole ? new_text : old_text);
    EXPECT_EQ(orven_test::read_file(second), orven_test::read_file(header_path_));
    for (const std::string &name : orven_test::names_in(dir_.path()))
      EXPECT_TRUE(name == "layer.hdr" || name == "second.hdr" || name == "fresh.hdr") << name;
  }
  EXPECT_GT(torn, 5);
}

TEST_F(RasterFiles, ShuffledAndNonGeoreferencedHeaders) {
  raster_header h;
  fill_header(&h, stem_, 0, 1);
  h.geographically_corrected = 0;
  std::string text = write(&h);
  EXPECT_NE(text.find("X-axis resolution: 1.0\n"), std::string::npos);
  EXPECT_NE(text.find("Minimum x-axis coordinate: -0.5\n"), std::string::npos);
  // Reverse the lines and add an unknown one: read the same.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  std::string reversed = "Unknown key: x\n";
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) reversed += *it + "\n";
  orven_test::write_file(header_path_, reversed);
  raster_header r;
  init_raster_header(&r);
  ASSERT_TRUE(read_raster_header(hdr(), &r));
  EXPECT_EQ(r.x_axis_resolution, 1.0);
  EXPECT_EQ(r.maximum_x_axis_coordinate, 6.5);
  EXPECT_EQ(r.maximum_y_axis_coordinate, 4.5);
  EXPECT_EQ(r.data_type, 0);
  free_raster_header(&r);
  free_raster_header(&h);
}

struct Edit {
  const char *from;  // text replaced in a valid header (empty: append `to`)
  const char *to;
  const char *message;
  int32_t option;
  int32_t id;
};

TEST_F(RasterFiles, ReaderRefusals) {
  raster_header h;
  fill_header(&h, stem_, -1, 2);
  const std::string valid = write(&h);
  free_raster_header(&h);
  const Edit edits[] = {
      {"Histogram file: Not applicable\n", "", "is missing a record", -1, 107},
      {"Description: five by seven", "Description: No data value: 3",
       "Invalid raster file header file format for", -1, 36},
      {"Description: five by seven", "Description:", "Raster file header file is missing data for",
       -1, 23},
      {"Number of rows: 5", "Number of rows:    ", "", 307, 38},
      {"v1.0", "v1.2", "Invalid raster file version for", -1, 1},
      {"Data type: integer", "Data type: integer\nData slope: 2", "Invalid raster file version for",
       -1, 3},
      {"Thematic: no", "Thematic: y", "Yes or No expected for", -1, 24},
      {"Data bytes per pixel: 2", "Data bytes per pixel: 8",
       "Invalid raster file data bytes per pixel for", -1, 31},
      {"Data type: integer", "Data type: complex", "Invalid raster file data type for", -1, 30},
      {"Number of color tables: 0 ", "Number of color tables: 17",
       "Invalid raster file number of color tables for", -1, 73},
      {"X-axis resolution: 1.", "X-axis resolution: 1000.", "Invalid raster file resolution for",
       -1, 51},
      {"X-axis offset: 0.5", "X-axis offset: 0.25",
       "Bad x-axis offset value of  0.25000000000 (not  0.50000000000) in", -1, 53},
      {"Minimum data value: 1.", "Minimum data value: -99.",
       "Invalid raster file no data value for", -1, 36},
      {"Maximum data value: 100.", "Maximum data value: 40000.",
       "Invalid raster file maximum data value for", -1, 35},
      {"Created month: 5 ", "Created month: 13", "Invalid date for", -1, 5},
      // The date is checked before the time's records are converted.
      {"Created day: 1 \nCreated hour: 12", "Created day: 32\nCreated hour: x", "Invalid date for",
       -1, 5},
      {"Last modified day: 2 ", "Last modified day: 1 ", "Invalid time for", -1, 13},
  };
  for (const Edit &e : edits) {
    std::string text = valid;
    size_t at = text.find(e.from);
    ASSERT_NE(at, std::string::npos) << e.from;
    text.replace(at, strlen(e.from), e.to);
    orven_test::write_file(header_path_, text);
    std::string out = failing_read(hdr());
    EXPECT_NE(out.find(e.message), std::string::npos) << e.to << "\n" << out;
    EXPECT_EQ(user_msg.option, e.option) << e.to;
    EXPECT_EQ(user_msg.id, e.id) << e.to;
    EXPECT_STREQ(user_msg.function, "read_raster_header");
  }
  // Files that are no raster header as they stand: the refusal names why.
  std::string crlf, utf16;
  for (char c : valid) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    utf16 += std::string(1, c) + '\0';
  }
  const struct {
    const char *name;
    std::string text;
    const char *message;
    int32_t id;
  } whole[] = {
      {"CR LF", crlf, "has CR LF line ends; each of its lines must end in a line feed alone", 1},
      {"byte-order mark", "\xef\xbb\xbf" + valid,
       "begins with a byte-order mark; its first record must begin the file", 1},
      {"UTF-16", "\xff\xfe" + utf16, "is UTF-16 text; a raster header is ASCII text", 1},
  };
  for (const auto &w : whole) {
    SCOPED_TRACE(w.name);
    orven_test::write_file(header_path_, w.text);
    const std::string out = failing_read(hdr());
    EXPECT_NE(out.find("Raster header file " + header_path_ + " " + w.message), std::string::npos)
        << out;
    EXPECT_EQ(user_msg.option, -1);
    EXPECT_EQ(user_msg.id, w.id);
  }
  // A fifo or a directory at the header's name is refused at once: the
  // reader never waits for a writer.
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "fifo" : "directory");
    unlink(header_path_.c_str());
    ASSERT_EQ(fifo ? mkfifo(header_path_.c_str(), 0664) : mkdir(header_path_.c_str(), 0775), 0);
    const std::string out = failing_read(hdr());
    EXPECT_NE(out.find("Raster header file " + header_path_ + " is " +
                       (fifo ? "a fifo" : "a directory") + ", not a regular file"),
              std::string::npos)
        << out;
    if (!fifo) rmdir(header_path_.c_str());
  }
  unlink(header_path_.c_str());
  orven_test::write_file(header_path_, "");
  EXPECT_NE(failing_read(hdr()).find("is empty, size 0"), std::string::npos);
  std::string missing = dir_.file("none.hdr");
  failing_read(&missing[0]);
  EXPECT_EQ(user_msg.option, 117);
}

// A NUL byte ends the value it stands in, before the value is trimmed; the
// lines after it are read as usual.
TEST_F(RasterFiles, NulByteEndsOnlyItsValue) {
  using namespace std::string_literals;
  raster_header h;
  fill_header(&h, stem_, -1, 2);
  const std::string valid = write(&h);
  free_raster_header(&h);
  const struct {
    const char *from;
    std::string to;
    const char *description;
    signed char type;
  } cases[] = {
      {"Description: five by seven", "Description: five \0by seven"s, "five", -1},
      {"Data type: integer", "Data type: integer \0real"s, "five by seven", -1},
  };
  for (const auto &c : cases) {
    std::string text = valid;
    text.replace(text.find(c.from), strlen(c.from), c.to);
    orven_test::write_file(header_path_, text);
    raster_header back;
    init_raster_header(&back);
    StdoutCapture capture;
    EXPECT_TRUE(read_raster_header(hdr(), &back)) << capture.stop();
    EXPECT_STREQ(back.description, c.description) << c.from;
    EXPECT_EQ(back.data_type, c.type) << c.from;
    EXPECT_STREQ(back.histogram_file, "Not applicable") << c.from;
    free_raster_header(&back);
  }
}

// The reader and the writer compose their texts in storage of their own that
// ends with the call; the reported text must still be readable afterwards.
__attribute__((noinline)) void scribble_stack() {
  volatile char filler[2 * USER_MESSAGE_SIZE];
  for (size_t i = 0; i < sizeof filler; ++i) filler[i] = 'x';
}

TEST_F(RasterFiles, ReportTextsOutliveTheCall) {
  orven_test::write_file(header_path_, "");
  failing_read(hdr());
  scribble_stack();
  ASSERT_NE(user_msg.text, nullptr);
  EXPECT_NE(std::string(user_msg.text).find("is empty, size 0"), std::string::npos);

  raster_header h;
  fill_header(&h, stem_, -1, 2);
  h.last_modified_day = 1;
  {
    StdoutCapture capture;
    EXPECT_FALSE(write_raster_header(hdr(), &h));
    capture.stop();
  }
  scribble_stack();
  EXPECT_EQ(user_msg.id, 16);
  EXPECT_NE(std::string(user_msg.text).find("Invalid time for " + header_path_), std::string::npos);
  free_raster_header(&h);
}

TEST_F(RasterFiles, DataValueRules) {
  struct Case {
    signed char type;
    unsigned char bytes;
    double slope, minimum, maximum, no_data;
    int rule;
  } cases[] = {
      {0, 1, 1, 0, 254, 255, 0},   {0, 1, 2, 0, 508, -9999, 0}, {0, 1, 2, 0, 510, -9999, 2},
      {0, 1, 1, 7, 7, 7, 0},       {0, 1, 1, 7, 9, 7, 3},       {0, 1, 1, 0, 10, 256, 3},
      {-1, 2, 1, -32769, 0, 5, 1}, {1, 4, 1, -1e39, 0, 5, 1},   {1, 8, 1, -1e300, 1e300, -9999, 0},
  };
  for (const Case &c : cases) {
    raster_header h;
    init_raster_header(&h);
    h.data_type = c.type;
    h.data_bytes_per_pixel = c.bytes;
    h.slope = c.slope;
    h.minimum_data_value = c.minimum;
    h.maximum_data_value = c.maximum;
    h.no_data_value = c.no_data;
    EXPECT_EQ(check_raster_data_values(&h), c.rule) << c.maximum;
  }
}

TEST_F(RasterFiles, WriterChecksAndEmptyRange) {
  raster_header h;
  fill_header(&h, stem_, -1, 2);
  h.last_modified_day = 1;
  h.last_modified_hour = 11;
  h.last_modified_minute = 59;
  h.last_modified_second = 59;
  {
    StdoutCapture capture;
    EXPECT_FALSE(write_raster_header(hdr(), &h));
    EXPECT_NE(capture.stop().find("Created: 2020-05-01 12:00:00 and Modified: 2020-05-01 11:59:59"),
              std::string::npos);
  }
  EXPECT_FALSE(orven_test::file_exists(header_path_));
  h.last_modified_day = 2;
  h.projected = 1;
  h.benchmark_x_axis_coordinate = 1e15;
  {
    StdoutCapture capture;
    EXPECT_FALSE(write_raster_header(hdr(), &h));
    EXPECT_NE(capture.stop().find("Header value exceeds double precision maximum value for"),
              std::string::npos);
  }
  h.projected = 0;
  {
    StdoutCapture capture;
    EXPECT_FALSE(write_raster_header(hdr(), &h));
    EXPECT_NE(capture.stop().find("Invalid raster file coordinate for"), std::string::npos);
  }
  h.benchmark_x_axis_coordinate = -105.5;
  h.minimum_data_value = DBL_MAX;
  h.maximum_data_value = -DBL_MAX;
  write(&h);
  EXPECT_EQ(h.minimum_data_value, h.no_data_value);
  EXPECT_EQ(h.maximum_data_value, h.no_data_value);

  // A target that is not a raster header is never overwritten.
  orven_test::write_file(header_path_, "some other text\n");
  {
    StdoutCapture capture;
    EXPECT_FALSE(write_raster_header(hdr(), &h));
    capture.stop();
  }
  EXPECT_EQ(orven_test::read_file(header_path_), "some other text\n");

  // With a scratch directory the temporary file is made there and moved.
  ScratchDir scratch;
  setenv("ORVEN_SCRATCH_PATH", scratch.path().c_str(), 1);
  orven_test::write_file(header_path_, "");
  write(&h);
  unsetenv("ORVEN_SCRATCH_PATH");
  free_raster_header(&h);
}

// A text the reader would take for another record, or split at a line break,
// is refused before anything is written; the key of an earlier record inside
// a later text reads back unchanged.
TEST_F(RasterFiles, WriterRefusesTextsThatWouldNotReadBack) {
  raster_header h;
  fill_header(&h, stem_, -1, 2);
  const std::string valid = write(&h);
  struct Case {
    char *raster_header::*field;
    const char *text;
    int32_t holder;  // 0: written and read back
  } cases[] = {
      {&raster_header::description, "rain\nNo data value: 3", 23},
      {&raster_header::description, "rain, No data value: 3", 23},
      {&raster_header::description, "rain\nsnow", 23},
      {&raster_header::theme_file, "t Data slope: 2", 25},  // absent in a v1.0 file
      {&raster_header::histogram_file, "h Description: x", 0},
  };
  for (const Case &c : cases) {
    char *saved = h.*c.field;
    h.*c.field = dup(c.text);
    orven_test::reset_user_msg();
    if (c.holder != 0) {
      StdoutCapture capture;
      EXPECT_FALSE(write_raster_header(hdr(), &h)) << c.text;
      const std::string out = capture.stop();
      EXPECT_NE(out.find("holds a line break or the name of another record"), std::string::npos)
          << out;
      EXPECT_EQ(user_msg.id, c.holder) << c.text;
      EXPECT_EQ(orven_test::read_file(header_path_), valid) << c.text;
    } else {
      write(&h);
      raster_header back;
      init_raster_header(&back);
      ASSERT_TRUE(read_raster_header(hdr(), &back)) << c.text;
      EXPECT_STREQ(back.*c.field, c.text);
      EXPECT_STREQ(back.description, "five by seven");
      free_raster_header(&back);
    }
    free(h.*c.field);
    h.*c.field = saved;
  }
  free_raster_header(&h);
}

// Values of a 5 x 7 test pattern: long runs, no-data cells and a scaled value.
double pattern(int r, int c, double no_data) {
  if (c == r) return no_data;
  return c < 3 ? 10.0 : 20.0 + r;
}

void write_pattern(raster_header *h, double scale) {
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, h));
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 7; ++c) {
      double v = pattern(r, c, h->no_data_value);
      h->data[c] = v == h->no_data_value ? v : v * scale;
    }
    ASSERT_TRUE(write_raster_file(r, h));
  }
}

// The compression table of the five rows write_pattern wrote, as its file
// holds it (big-endian offsets).
std::string table_bytes(const raster_header &h) {
  std::string table;
  for (int r = 0; r <= 5; ++r) {
    const uint32_t v = h.compression_table[r];
    const char be[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    table.append(be, 4);
  }
  return table;
}

TEST_F(RasterFiles, EveryCellTypePlainAndCompressed) {
  struct Type {
    signed char type;
    unsigned char bytes;
  } types[] = {{0, 1}, {0, 2}, {0, 4}, {-1, 1}, {-1, 2}, {-1, 4}, {1, 4}, {1, 8}};
  for (const Type &t : types) {
    for (int compressed = 0; compressed <= 1; ++compressed) {
      for (double slope : {1.0, 0.5}) {
        SCOPED_TRACE(testing::Message() << int(t.type) << " " << int(t.bytes) << " compressed "
                                        << compressed << " slope " << slope);
        raster_header h;
        fill_header(&h, stem_, t.type, t.bytes);
        h.slope = slope;
        h.intercept = slope == 1.0 ? 0.0 : 3.0;
        h.no_data_value = t.type == 0 && slope == 1.0 ? 0 : -99;
        h.compressed = static_cast<unsigned char>(compressed);
        h.compression_file = compressed ? dup(stem_ + ".cmp") : nullptr;
        write_pattern(&h, 1.0);
        const std::string table = compressed ? table_bytes(h) : "";
        ASSERT_TRUE(close_raster_file(&h));
        if (compressed) {
          // The table reaches its file through compression only.
          orven_test::write_file(h.compression_file, table);
        } else {
          struct stat st;
          ASSERT_EQ(stat(h.data_file_pathname, &st), 0);
          EXPECT_EQ(st.st_size, 35 * t.bytes);
        }
        ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &h));
        for (int r = 0; r < 5; ++r) {
          ASSERT_TRUE(read_raster_file(r, &h));
          for (int c = 0; c < 7; ++c) EXPECT_EQ(h.data[c], pattern(r, c, h.no_data_value));
        }
        ASSERT_TRUE(close_raster_file(&h));
        remove_raster_file(nullptr, &h);
        free_raster_header(&h);
      }
    }
  }
}

// Row windows: a plain row's window is read and written alone, the rest of
// the caller's row and of the file untouched; a compressed row is read
// whole; a window outside the row is refused.
TEST_F(RasterFiles, RowWindowsTouchOnlyTheirColumns) {
  struct Type {
    signed char type;
    unsigned char bytes;
    double slope;
  } types[] = {{0, 1, 1.0}, {-1, 2, 1.0}, {-1, 2, 0.5}, {0, 4, 1.0}, {1, 4, 1.0}, {1, 8, 1.0}};
  const double UNTOUCHED = 77;
  for (const Type &t : types) {
    for (int compressed = 0; compressed <= 1; ++compressed) {
      SCOPED_TRACE(testing::Message() << int(t.type) << " " << int(t.bytes) << " slope " << t.slope
                                      << " compressed " << compressed);
      raster_header h;
      fill_header(&h, stem_, t.type, t.bytes);
      h.slope = t.slope;
      h.intercept = t.slope == 1.0 ? 0.0 : 3.0;
      h.compressed = static_cast<unsigned char>(compressed);
      h.compression_file = compressed ? dup(stem_ + ".cmp") : nullptr;
      write_pattern(&h, 1.0);
      const std::string table = compressed ? table_bytes(h) : "";
      ASSERT_TRUE(close_raster_file(&h));
      if (compressed) orven_test::write_file(h.compression_file, table);

      // Reads: the window's columns decoded, the others left (plain) or the
      // whole row (compressed)
      ASSERT_TRUE(open_raster_file(compressed ? RASTER_OPEN_READ : RASTER_OPEN_UPDATE, &h));
      for (int r = 0; r < 5; ++r) {
        std::fill(h.data, h.data + 7, UNTOUCHED);
        ASSERT_TRUE(read_raster_columns(r, 2, 4, &h));
        for (int c = 0; c < 7; ++c)
          EXPECT_EQ(h.data[c],
                    (c >= 2 && c <= 4) || compressed ? pattern(r, c, h.no_data_value) : UNTOUCHED)
              << r << " " << c;
      }

      // Writes of a plain raster: the window alone reaches the file
      if (!compressed) {
        for (int r = 0; r < 5; ++r) {
          std::fill(h.data, h.data + 7, 55.0);
          h.data[3] = h.no_data_value;
          ASSERT_TRUE(write_raster_columns(r, 3, 5, &h));
        }
        for (int r = 0; r < 5; ++r) {
          ASSERT_TRUE(read_raster_file(r, &h));
          for (int c = 0; c < 7; ++c)
            EXPECT_EQ(h.data[c], c == 3             ? h.no_data_value
                                 : c >= 4 && c <= 5 ? 55.0
                                                    : pattern(r, c, h.no_data_value))
                << r << " " << c;
        }
      }

      // Windows outside the row
      for (const std::pair<int, int> &bad :
           std::vector<std::pair<int, int>>{{-1, 2}, {5, 7}, {4, 3}}) {
        StdoutCapture capture;
        EXPECT_FALSE(read_raster_columns(0, bad.first, bad.second, &h));
        EXPECT_FALSE(write_raster_columns(0, bad.first, bad.second, &h));
        const std::string out = capture.stop();
        EXPECT_NE(out.find("Invalid raster file column"), std::string::npos) << out;
      }
      ASSERT_TRUE(close_raster_file(&h));
      remove_raster_file(nullptr, &h);
      free_raster_header(&h);
    }
  }
}

// Counts of the cells above a value within column ranges equal the counts
// of the cells read_raster_columns decodes, whatever the cell type, scaling,
// no-data code and compression: sixteen-cell blocks, their tails, cells at
// the type's ends and at the no-data code, values above and below the type.
// A plain raster of one-byte cells stored as they are is counted without
// decoding, the caller's row untouched.
TEST_F(RasterFiles, CountsAboveAValueAreThoseOfTheDecodedCells) {
  struct Type {
    signed char type;
    unsigned char bytes;
    double slope, no_data;
  } types[] = {{0, 1, 1.0, 0},     {0, 1, 1.0, 255},   {0, 1, 1.0, 9},  {-1, 1, 1.0, -128},
               {-1, 1, 1.0, 9},    {-1, 1, 1.0, 127},  {0, 1, 0.5, 0},  {-1, 2, 1.0, -99},
               {1, 4, 1.0, -99.5}, {0, 1, 1.0, 300.0}, {0, 1, 1.0, 8.5}};
  const int32_t columns = 600;
  const double UNTOUCHED = 77;
  const std::vector<std::vector<int32_t>> range_sets = {
      {0, columns - 1}, {3, 20, 40, 40, 100, columns - 1}, {5, 4}, {17, 33, 0, 0, 31, 47}};
  const double aboves[] = {8, 8.5, 7.99, -1, -200, 300, 254.5, 254, 126.5, 0, NAN};
  for (const Type &t : types) {
    for (int compressed = 0; compressed <= 1; ++compressed) {
      SCOPED_TRACE(testing::Message() << int(t.type) << " " << int(t.bytes) << " slope " << t.slope
                                      << " no data " << t.no_data << " compressed " << compressed);
      raster_header h;
      fill_header(&h, stem_, t.type, t.bytes);
      h.number_of_columns = columns;
      h.slope = t.slope;
      h.no_data_value = t.no_data;
      h.compressed = static_cast<unsigned char>(compressed);
      h.compression_file = compressed ? dup(stem_ + ".cmp") : nullptr;
      ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, &h));
      // Values around 8 and the no-data code, runs of them, the type's ends
      const double lowest = t.type == 0 ? 0 : t.bytes == 1 ? -128 : -1000;
      const double highest = t.type == 0 && t.bytes == 1 ? 255 : t.bytes == 1 ? 127 : 1000;
      // (a scaled raster keeps its highest stored number for no data)
      const double top = t.slope == 1.0 ? highest : highest - 1;
      const double disk =
          t.slope != 1.0 ? highest : std::min(std::max(std::nearbyint(t.no_data), lowest), highest);
      const double values[] = {7, 8, 9, 10, lowest, highest, -1, 1, t.no_data, 254, 126};
      uint32_t seed = 12345;
      for (int r = 0; r < 5; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
          seed = seed * 1103515245u + 12345u;
          const double v = (c / 50) % 3 == 0 ? values[(c / 50) % 11] : values[(seed >> 16) % 11];
          const double kept = std::min(std::max(v, lowest), top);
          // A value stored as the no-data code would be refused: no data
          // instead
          h.data[c] = v == t.no_data || (t.type != 1 && kept == disk) ? t.no_data : kept * t.slope;
        }
        ASSERT_TRUE(write_raster_file(r, &h));
      }
      std::string table;
      for (int r = 0; compressed && r <= 5; ++r) {
        const uint32_t v = h.compression_table[r];
        const char be[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        table.append(be, 4);
      }
      ASSERT_TRUE(close_raster_file(&h));
      if (compressed) orven_test::write_file(h.compression_file, table);
      ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &h));
      const bool stored_as_is = !compressed && t.bytes == 1 && t.type != 1 && t.slope == 1.0;
      std::vector<std::vector<double>> decoded_rows;
      for (int r = 0; r < 5; ++r) {
        ASSERT_TRUE(read_raster_file(r, &h));
        decoded_rows.emplace_back(h.data, h.data + columns);
      }
      // The rows counted in an order that comes back to them, plain and
      // over kept rows: with room for every row, and for two only (rows
      // given up and read again)
      raster_kept_rows kept_all, kept_two(static_cast<size_t>(columns) * t.bytes * 2);
      for (const int r : {0, 1, 2, 3, 4, 4, 0, 3, 0, 1, 2}) {
        const std::vector<double> &decoded = decoded_rows[r];
        for (const std::vector<int32_t> &ranges : range_sets)
          for (double above : aboves) {
            int64_t expected = 0;
            for (size_t k = 0; k < ranges.size(); k += 2)
              for (int32_t c = ranges[k]; c <= ranges[k + 1]; ++c)
                expected += decoded[c] > above && decoded[c] != h.no_data_value;
            const int32_t count = static_cast<int32_t>(ranges.size() / 2);
            std::fill(h.data, h.data + columns, UNTOUCHED);
            int64_t counted = -1, over_all = -1, over_two = -1;
            ASSERT_TRUE(count_raster_columns_above(r, count, ranges.data(), above, &h, &counted));
            if (stored_as_is) {
              EXPECT_EQ(h.data[ranges[0]], UNTOUCHED);
            }
            ASSERT_TRUE(count_raster_columns_above(r, count, ranges.data(), above, &h, &kept_all,
                                                   &over_all));
            ASSERT_TRUE(count_raster_columns_above(r, count, ranges.data(), above, &h, &kept_two,
                                                   &over_two));
            EXPECT_EQ(counted, expected) << "row " << r << " above " << above << " ranges from "
                                         << ranges[0] << " to " << ranges.back();
            EXPECT_EQ(over_all, expected) << "row " << r << " above " << above;
            EXPECT_EQ(over_two, expected) << "row " << r << " above " << above;
          }
      }
      // A range outside the row is refused as a window outside it is
      for (const std::vector<int32_t> &bad :
           std::vector<std::vector<int32_t>>{{-1, 2}, {5, columns}, {0, 3, columns, columns}}) {
        StdoutCapture capture;
        int64_t counted = -1;
        EXPECT_FALSE(count_raster_columns_above(0, static_cast<int32_t>(bad.size() / 2), bad.data(),
                                                8, &h, &counted));
        EXPECT_FALSE(count_raster_columns_above(0, static_cast<int32_t>(bad.size() / 2), bad.data(),
                                                8, &h, &kept_two, &counted));
        const std::string out = capture.stop();
        EXPECT_NE(out.find("Invalid raster file column"), std::string::npos) << out;
      }
      ASSERT_TRUE(close_raster_file(&h));
      remove_raster_file(nullptr, &h);
      free_raster_header(&h);
    }
  }
}

// The cell encoder and decoder specialised per cell kind and scaling give
// the bytes and values of the plain formula they replace: division by the
// slope, nearbyint() for integers, clamping into the type, big-endian
// cells; extended-precision decoding.
TEST_F(RasterFiles, SpecialisedCellCodingMatchesThePlainFormula) {
  struct Type {
    signed char type;
    unsigned char bytes;
  } types[] = {{0, 1}, {0, 2}, {0, 4}, {-1, 1}, {-1, 2}, {-1, 4}, {1, 4}, {1, 8}};
  struct Scaling {
    double slope, intercept;
  } scalings[] = {{1.0, 0.0}, {0.5, 10.0}, {1.0, -0.0}, {0.1, -3.0}};
  std::vector<double> fixed = {0.0,
                               -0.0,
                               0.5,
                               -0.5,
                               1.5,
                               -1.5,
                               2.5,
                               -2.5,
                               127.5,
                               128.5,
                               -128.5,
                               255.5,
                               32767.5,
                               -32768.5,
                               65535.5,
                               2147483647.5,
                               -2147483648.5,
                               4294967295.5,
                               2251799813685248.5,
                               4503599627370497.0,
                               1e300,
                               -1e300,
                               HUGE_VAL,
                               -HUGE_VAL,
                               NAN,
                               4e-320,
                               3.4028234663852886e38,
                               3.5e38,
                               -3.5e38,
                               1.0000000596046448};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> wide(-5e9, 5e9), narrow(-300.0, 300.0);
  for (int i = 0; i < 200; ++i) fixed.push_back(i % 2 ? wide(random) : narrow(random));
  for (int i = 0; i < 40; ++i) fixed.push_back(std::round(narrow(random)) + 0.5);
  const int64_t columns = static_cast<int64_t>(fixed.size());

  // 2-byte cells go through a loop four cells wide where the processor has
  // one and two cells wide else: both must give the formula's cells
  struct WideVectors {
    ~WideVectors() { raster_internal::use_wide_vectors(true); }
  } restore;
  for (const bool wide : {true, false})
    for (const Type &t : types) {
      for (const Scaling &scaling : scalings) {
        raster_internal::use_wide_vectors(wide);
        SCOPED_TRACE(testing::Message()
                     << int(t.type) << " " << int(t.bytes) << " slope " << scaling.slope
                     << " intercept " << scaling.intercept << (wide ? " wide" : " narrow"));
        double lowest, highest;
        ASSERT_TRUE(raster_type_range(t.type, t.bytes, &lowest, &highest));
        raster_header h;
        fill_header(&h, stem_, t.type, t.bytes);
        h.number_of_columns = static_cast<int32_t>(columns);
        h.number_of_rows = 1;
        h.slope = scaling.slope;
        h.intercept = scaling.intercept;
        h.no_data_value = -7777.0;
        const bool scaled = raster_is_scaled(&h);
        // The stored no-data code, as the reader expects it.
        double no_data_disk = scaled ? highest : h.no_data_value;
        if (!scaled && t.type != 1)
          no_data_disk = std::min(std::max(no_data_disk, lowest), highest);
        if (!scaled && t.type == 1 && t.bytes == 4) no_data_disk = static_cast<float>(no_data_disk);
        auto reference = [&](double value) {
          double raw = (value - h.intercept) / h.slope;
          if (t.type == 1 && t.bytes == 8) return raw;
          if (t.type != 1) raw = nearbyint(raw);
          if (std::isnan(raw)) return t.type == 1 ? raw : lowest;
          return raw < lowest ? lowest : raw > highest ? highest : raw;
        };
        auto same = [&](double a, double b) {
          return t.type == 1 && t.bytes == 4 ? static_cast<float>(a) == static_cast<float>(b)
                                             : a == b;
        };
        std::vector<double> row(fixed);
        std::string expected;
        for (double &value : row) {
          double raw = reference(value);
          if (same(raw, no_data_disk)) {  // refused by the writer: the test writes no-data
            value = h.no_data_value;
            raw = no_data_disk;
          }
          unsigned char cell[8];
          uint64_t bits = 0;
          if (t.type == 1 && t.bytes == 4) {
            float f = static_cast<float>(raw);
            uint32_t b32;
            memcpy(&b32, &f, 4);
            bits = b32;
          } else if (t.type == 1) {
            memcpy(&bits, &raw, 8);
          } else if (t.type == 0) {
            bits = static_cast<uint64_t>(raw);
          } else {
            bits = static_cast<uint64_t>(static_cast<int64_t>(raw));
          }
          for (int b = 0; b < t.bytes; ++b)
            cell[b] = static_cast<unsigned char>(bits >> (8 * (t.bytes - 1 - b)));
          expected.append(reinterpret_cast<char *>(cell), t.bytes);
        }
        ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, &h));
        memcpy(h.data, row.data(), sizeof(double) * row.size());
        ASSERT_TRUE(write_raster_file(0, &h));
        ASSERT_TRUE(close_raster_file(&h));
        ASSERT_EQ(orven_test::read_file(stem_ + ".dat"), expected);

        ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &h));
        ASSERT_TRUE(read_raster_file(0, &h));
        for (int64_t c = 0; c < columns; ++c) {
          const unsigned char *cell =
              reinterpret_cast<const unsigned char *>(&expected[c * t.bytes]);
          uint64_t bits = 0;
          for (int b = 0; b < t.bytes; ++b) bits = bits << 8 | cell[b];
          double stored;
          if (t.type == 1 && t.bytes == 4) {
            uint32_t b32 = static_cast<uint32_t>(bits);
            float f;
            memcpy(&f, &b32, 4);
            stored = f;
          } else if (t.type == 1) {
            memcpy(&stored, &bits, 8);
          } else if (t.type == 0) {
            stored = static_cast<double>(bits);
          } else {
            const int shift = 64 - 8 * t.bytes;
            stored = static_cast<double>(static_cast<int64_t>(bits << shift) >> shift);
          }
          const double want = stored == no_data_disk
                                  ? h.no_data_value
                                  : static_cast<double>(stored * static_cast<long double>(h.slope) +
                                                        static_cast<long double>(h.intercept));
          uint64_t got_bits, want_bits;
          memcpy(&got_bits, &h.data[c], 8);
          memcpy(&want_bits, &want, 8);
          if (std::isnan(want))
            EXPECT_TRUE(std::isnan(h.data[c])) << "column " << c;
          else
            EXPECT_EQ(got_bits, want_bits) << "column " << c << ": " << h.data[c] << " " << want;
        }
        ASSERT_TRUE(close_raster_file(&h));
        remove_raster_file(nullptr, &h);
        free_raster_header(&h);
      }
    }
}

TEST_F(RasterFiles, KnownBytesAndTheCompressionThreshold) {
  raster_header h;
  fill_header(&h, stem_, 0, 2);
  h.number_of_rows = 2;
  h.number_of_columns = 3;
  h.geographically_corrected = 0;
  h.minimum_data_value = 1;
  h.maximum_data_value = 3;
  h.no_data_value = 65535;
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, &h));
  const double rows[2][3] = {{1, 1, 1}, {2, 3, 3}};
  for (int r = 0; r < 2; ++r) {
    memcpy(h.data, rows[r], sizeof rows[r]);
    ASSERT_TRUE(write_raster_file(r, &h));
  }
  ASSERT_TRUE(close_raster_file(&h));
  write(&h);
  const std::string plain = orven_test::read_file(stem_ + ".dat");
  EXPECT_EQ(plain, std::string("\0\1\0\1\0\1\0\2\0\3\0\3", 12));

  // Without the variable compression of a plain raster fails; a level of 0
  // does nothing.
  unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
  {
    StdoutCapture capture;
    EXPECT_FALSE(compress_raster_file(hdr(), &h));
    capture.stop();
    EXPECT_EQ(user_msg.option, 301);
  }
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "0", 1);
  EXPECT_TRUE(compress_raster_file(hdr(), &h));
  // 18 compressed bytes for 12 plain: 150 percent.
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
  ASSERT_TRUE(compress_raster_file(hdr(), &h));
  EXPECT_EQ(h.compressed, 0);
  EXPECT_EQ(orven_test::read_file(stem_ + ".dat"), plain);
  EXPECT_FALSE(orven_test::file_exists(stem_ + ".cmp"));

  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "150", 1);
  ASSERT_TRUE(compress_raster_file(hdr(), &h));
  EXPECT_EQ(h.compressed, 1);
  EXPECT_STREQ(h.compression_file, (stem_ + ".cmp").c_str());
  EXPECT_EQ(orven_test::read_file(stem_ + ".dat"),
            std::string("\0\1\0\0\0\3\0\2\0\0\0\1\0\3\0\0\0\2", 18));
  EXPECT_EQ(orven_test::read_file(stem_ + ".cmp"), std::string("\0\0\0\0\0\0\0\6\0\0\0\x12", 12));
  raster_header r;
  init_raster_header(&r);
  ASSERT_TRUE(read_raster_header(hdr(), &r));
  EXPECT_EQ(r.compressed, 1);
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &r));
  ASSERT_TRUE(read_raster_file(1, &r));
  EXPECT_EQ(r.data[0], 2);
  EXPECT_EQ(r.data[2], 3);
  ASSERT_TRUE(close_raster_file(&r));

  // Expansion gives back the plain bytes and "Not applicable".
  ASSERT_TRUE(uncompress_raster_file(hdr(), &r));
  EXPECT_EQ(r.compressed, 0);
  EXPECT_STREQ(r.compression_file, "Not applicable");
  EXPECT_EQ(orven_test::read_file(stem_ + ".dat"), plain);
  EXPECT_FALSE(orven_test::file_exists(stem_ + ".cmp"));
  EXPECT_EQ(r.data_file_desc, -1);
  free_raster_header(&r);

  free_raster_header(&h);
}

// fill_header's raster with another number of rows and columns, its extent
// to match.
void resize(raster_header *h, int32_t rows, int32_t columns) {
  h->number_of_rows = rows;
  h->number_of_columns = columns;
  h->maximum_x_axis_coordinate = h->minimum_x_axis_coordinate + columns;
  h->minimum_y_axis_coordinate = h->maximum_y_axis_coordinate - rows;
}

// Writes a raster of `rows` rows from cell(row, column) with the plain or
// packed writer; the packed one's table goes to its file as compression
// would put it there.
void write_cells(raster_header *h, bool packed, const std::string &stem,
                 double (*cell)(int32_t row, int32_t column, const raster_header *h)) {
  free(h->data_file_pathname);
  h->data_file_pathname = dup(stem + ".dat");
  free(h->compression_file);
  h->compression_file = packed ? dup(stem + ".cmp") : nullptr;
  h->compressed = packed ? 1 : 0;
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, h));
  for (int32_t r = 0; r < h->number_of_rows; ++r) {
    for (int32_t c = 0; c < h->number_of_columns; ++c) h->data[c] = cell(r, c, h);
    ASSERT_TRUE(write_raster_file(r, h));
  }
  std::string table;
  for (int32_t r = 0; packed && r <= h->number_of_rows; ++r) {
    const uint32_t v = h->compression_table[r];
    const char be[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    table.append(be, 4);
  }
  ASSERT_TRUE(close_raster_file(h));
  if (packed) orven_test::write_file(h->compression_file, table);
}

// Every row read back as values, for the writer of the other form.
std::vector<double> read_values(raster_header *h) {
  std::vector<double> values;
  EXPECT_TRUE(open_raster_file(RASTER_OPEN_READ, h));
  for (int32_t r = 0; r < h->number_of_rows; ++r) {
    EXPECT_TRUE(read_raster_file(r, h));
    values.insert(values.end(), h->data, h->data + h->number_of_columns);
  }
  EXPECT_TRUE(close_raster_file(h));
  return values;
}

std::vector<double> copied_values;
double copied_cell(int32_t row, int32_t column, const raster_header *h) {
  return copied_values[static_cast<size_t>(row) * h->number_of_columns + column];
}

// Runs of equal values, no-data cells, signed zeros and NaN among them.
double mixed_cell(int32_t row, int32_t column, const raster_header *h) {
  if ((row + column) % 11 == 0) return h->no_data_value;
  if (h->data_type == 1 && column == 3) return row % 2 ? -0.0 : NAN;
  if (row == 2) return 5;  // one run
  return static_cast<double>((column / 4) * 3 + row % 3 - (h->data_type == -1 ? 20 : 0));
}

// Compression and expansion write, cell for cell, what the row writer of
// the other form writes for the values read back: for integer cells copied
// as stored bytes as well as for reals and scaled cells, which go through
// their values.
TEST_F(RasterFiles, CompressionAndExpansionKeepWhatTheRowsHold) {
  struct Type {
    signed char type;
    unsigned char bytes;
  } types[] = {{0, 1}, {0, 2}, {0, 4}, {-1, 1}, {-1, 2}, {-1, 4}, {1, 4}, {1, 8}};
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "1000", 1);
  for (const Type &t : types) {
    for (double slope : {1.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << int(t.type) << " " << int(t.bytes) << " slope " << slope);
      raster_header h;
      fill_header(&h, stem_, t.type, t.bytes);
      resize(&h, 6, 40);
      h.slope = slope;
      h.intercept = slope == 1.0 ? 0.0 : 3.0;
      h.no_data_value = t.type == 0 && slope == 1.0 ? 0 : -99;
      h.minimum_data_value = h.intercept + 1;  // within what the cells can hold
      h.maximum_data_value = 50;
      write_cells(&h, false, stem_, mixed_cell);
      write(&h);
      const std::string plain = orven_test::read_file(stem_ + ".dat");

      // The packed writer on the values the plain raster reads as.
      copied_values = read_values(&h);
      raster_header reference;
      fill_header(&reference, stem_, t.type, t.bytes);
      resize(&reference, h.number_of_rows, h.number_of_columns);
      reference.slope = h.slope;
      reference.intercept = h.intercept;
      reference.no_data_value = h.no_data_value;
      write_cells(&reference, true, stem_ + "_reference", copied_cell);

      ASSERT_TRUE(compress_raster_file(hdr(), &h));
      ASSERT_EQ(h.compressed, 1);
      EXPECT_EQ(orven_test::read_file(stem_ + ".dat"),
                orven_test::read_file(stem_ + "_reference.dat"));
      EXPECT_EQ(orven_test::read_file(stem_ + ".cmp"),
                orven_test::read_file(stem_ + "_reference.cmp"));

      // The plain writer on the values the packed raster reads as.
      copied_values = read_values(&h);
      write_cells(&reference, false, stem_ + "_plain", copied_cell);
      ASSERT_TRUE(uncompress_raster_file(hdr(), &h));
      ASSERT_EQ(h.compressed, 0);
      EXPECT_EQ(orven_test::read_file(stem_ + ".dat"), orven_test::read_file(stem_ + "_plain.dat"));
      // Integer cells without scaling come back byte for byte.
      if (t.type != 1 && slope == 1.0) {
        EXPECT_EQ(orven_test::read_file(stem_ + ".dat"), plain);
      }

      for (const char *suffix : {".dat", ".cmp", "_reference.dat", "_reference.cmp", "_plain.dat"})
        unlink((stem_ + suffix).c_str());
      unlink(hdr());
      free_raster_header(&reference);
      free_raster_header(&h);
    }
  }
}

// Expansion gathers rows into blocks for its writes: rasters of many blocks
// whose last block is partial, of every integer cell size, come back byte
// for byte; their rows mix runs of one cell with longer ones.
double banded_cell(int32_t row, int32_t column, const raster_header *h) {
  if (column % 10 < 6) return (row * 31 + column) % 200 + 1;
  return (row * 31 + column / 10) % 200 + 1;
}

TEST_F(RasterFiles, ExpansionOfManyBlocksGivesBackThePlainBytes) {
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "1000", 1);
  for (unsigned char bytes : {1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << int(bytes) << " bytes");
    raster_header h;
    fill_header(&h, stem_, 0, bytes);
    resize(&h, 701, 1503);  // 1 to 4 MB plain
    h.geographically_corrected = 0;
    h.maximum_data_value = 200;
    write_cells(&h, false, stem_, banded_cell);
    write(&h);
    const std::string plain = orven_test::read_file(stem_ + ".dat");
    ASSERT_TRUE(compress_raster_file(hdr(), &h));
    ASSERT_EQ(h.compressed, 1);
    ASSERT_TRUE(uncompress_raster_file(hdr(), &h));
    ASSERT_EQ(h.compressed, 0);
    EXPECT_TRUE(orven_test::read_file(stem_ + ".dat") == plain);
    unlink((stem_ + ".dat").c_str());
    unlink(hdr());
    free_raster_header(&h);
  }
}

// Packed rows of 11 cells written by hand, their runs given by their
// counts: expansion stores each run's cell as stored, at every integer
// cell size, whatever mixes runs of one cell (taken four at a time) with
// longer ones, and refuses a row whose runs do not fill it exactly.
TEST_F(RasterFiles, ExpansionOfEveryRowShape) {
  const int32_t columns = 11;
  const std::vector<std::vector<uint32_t>> rows = {
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},  // singles, the last three after two fours
      {11},                               // one run, the longest a row holds
      {2, 1, 1, 1, 1, 1, 1, 1, 1, 1},     // a longer run first
      {1, 1, 1, 2, 1, 1, 1, 1, 1, 1},     // ... last of a four
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 2},     // ... ending the row
      {1, 1, 1, 1, 7},                    // four singles, then the rest
      {1, 9, 1},
      // a run after the row's last cell is not read, as ever
      {4, 1, 1, 1, 1, 1, 1, 1, 1},
  };
  struct Refused {
    const char *what;
    std::vector<uint32_t> counts;
    int cut;  // bytes missing from the row's end
  } refused[] = {
      {"runs past the row", {1, 1, 1, 1, 1, 1, 1, 1, 4}, 0},
      {"runs past the row from the start", {12}, 0},
      {"runs short of the row", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0},
      {"a run cut short", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2},
  };
  // A row's packed bytes, cell values k + 1 in every byte of the cell, and
  // the plain cells they stand for.
  auto pack = [&](const std::vector<uint32_t> &counts, int bytes, std::string *plain) {
    std::string packed;
    int32_t cells = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
      const std::string cell(bytes, static_cast<char>(k + 1));
      const uint32_t n = counts[k];
      const char be[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
      packed += cell + std::string(be, 4);
      for (uint32_t c = 0; c < n && cells < columns; ++c, ++cells) *plain += cell;
    }
    return packed;
  };
  auto table = [](const std::vector<uint32_t> &offsets) {
    std::string bytes;
    for (uint32_t v : offsets) {
      const char be[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
      bytes.append(be, 4);
    }
    return bytes;
  };
  auto packed_header = [&](raster_header *h, signed char type, unsigned char bytes, int32_t n) {
    fill_header(h, stem_, type, bytes);
    resize(h, n, columns);
    h->geographically_corrected = 0;
    h->compressed = 1;
    h->compression_file = dup(stem_ + ".cmp");
    write(h);
  };
  for (signed char type : {0, -1}) {
    for (unsigned char bytes : {1, 2, 4}) {
      SCOPED_TRACE(testing::Message() << int(type) << " " << int(bytes) << " bytes");
      std::string packed, plain;
      std::vector<uint32_t> offsets = {0};
      for (const auto &counts : rows) {
        packed += pack(counts, bytes, &plain);
        offsets.push_back(static_cast<uint32_t>(packed.size()));
      }
      orven_test::write_file(stem_ + ".dat", packed);
      orven_test::write_file(stem_ + ".cmp", table(offsets));
      raster_header h;
      packed_header(&h, type, bytes, static_cast<int32_t>(rows.size()));
      ASSERT_TRUE(uncompress_raster_file(hdr(), &h));
      EXPECT_EQ(h.compressed, 0);
      EXPECT_TRUE(orven_test::read_file(stem_ + ".dat") == plain);
      free_raster_header(&h);

      for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        std::string ignored;
        std::string row = pack(r.counts, bytes, &ignored);
        row.resize(row.size() - r.cut);
        orven_test::write_file(stem_ + ".dat", row);
        orven_test::write_file(stem_ + ".cmp", table({0, static_cast<uint32_t>(row.size())}));
        raster_header bad;
        packed_header(&bad, type, bytes, 1);
        StdoutCapture capture;
        EXPECT_FALSE(uncompress_raster_file(hdr(), &bad));
        capture.stop();
        EXPECT_EQ(user_msg.option, 113);
        // left as it was: still compressed, its packed bytes in place
        EXPECT_TRUE(orven_test::read_file(stem_ + ".dat") == row);
        EXPECT_TRUE(orven_test::file_exists(stem_ + ".cmp"));
        free_raster_header(&bad);
      }
      unlink((stem_ + ".dat").c_str());
      unlink((stem_ + ".cmp").c_str());
      unlink(hdr());
    }
  }
}

// Rows of distinct values (a run each) and constant rows (one run): where
// the distinct rows lie decides how soon the packed form is out of reach.
int32_t distinct_rows_first = 1;
double distinct_or_constant(int32_t row, int32_t column, const raster_header *h) {
  const bool distinct = distinct_rows_first ? row == 0 : row == h->number_of_rows - 1;
  return distinct ? column + 1 : 7;
}

// Compression gives up early only when the packed form can no longer end
// within the level: the decision is the one the whole packed form gives,
// at the level's edge too, and nothing is left behind.
TEST_F(RasterFiles, CompressionGivesUpOnlyOutOfReach) {
  // 10 rows of 100 2-byte or 4-byte cells; one distinct row packs to 100
  // runs, each constant row to one: (600 + 9 x 6) / 2000 = 32.7 percent
  // for 2-byte cells, (800 + 9 x 8) / 4000 = 21.8 for 4-byte reals.
  struct Case {
    signed char type;
    unsigned char bytes;
    int32_t distinct_first;
    const char *level;
    bool kept;
  } cases[] = {{0, 2, 1, "33", true},  {0, 2, 1, "32", false}, {0, 2, 0, "33", true},
               {0, 2, 0, "32", false}, {1, 4, 1, "22", true},  {1, 4, 1, "21", false},
               {1, 4, 0, "22", true},  {1, 4, 0, "21", false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.type) << " " << int(k.bytes) << " distinct first "
                                    << k.distinct_first << " level " << k.level);
    distinct_rows_first = k.distinct_first;
    raster_header h;
    fill_header(&h, stem_, k.type, k.bytes);
    resize(&h, 10, 100);
    h.no_data_value = k.type == 0 ? 0 : -99;
    write_cells(&h, false, stem_, distinct_or_constant);
    write(&h);
    const std::string plain = orven_test::read_file(stem_ + ".dat");
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", k.level, 1);
    ASSERT_TRUE(compress_raster_file(hdr(), &h));
    EXPECT_EQ(h.compressed, k.kept ? 1 : 0);
    EXPECT_EQ(orven_test::file_exists(stem_ + ".cmp"), k.kept);
    if (!k.kept) {
      EXPECT_EQ(orven_test::read_file(stem_ + ".dat"), plain);
    }
    // Only the raster's own files remain.
    std::vector<std::string> names;
    if (DIR *dir = opendir(dir_.path().c_str())) {
      while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"layer.dat", "layer.hdr"};
    if (k.kept) expected.insert(expected.begin(), "layer.cmp");
    EXPECT_EQ(names, expected);
    remove_raster_file(hdr(), &h);
    free_raster_header(&h);
  }
}

TEST_F(RasterFiles, CompressedRowsInOrderAndRunBytes) {
  raster_header h;
  fill_header(&h, stem_, 0, 1);
  h.number_of_columns = 4;
  h.number_of_rows = 4;
  h.geographically_corrected = 0;
  h.no_data_value = 255;
  h.compressed = 1;
  h.compression_file = dup(stem_ + ".cmp");
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, &h));
  const double row[4] = {5, 5, 5, 7};
  memcpy(h.data, row, sizeof row);
  ASSERT_TRUE(write_raster_file(0, &h));
  EXPECT_EQ(h.compression_table[1], 10u);
  EXPECT_EQ(orven_test::read_file(stem_ + ".dat"), std::string("\5\0\0\0\3\7\0\0\0\1", 10));
  ASSERT_TRUE(write_raster_file(1, &h));
  ASSERT_TRUE(write_raster_file(2, &h));
  StdoutCapture capture;
  EXPECT_FALSE(write_raster_file(2, &h));
  EXPECT_EQ(user_msg.id, 3);
  ASSERT_TRUE(write_raster_file(0, &h));
  EXPECT_FALSE(write_raster_file(3, &h));
  EXPECT_NE(capture.stop().find("Invalid raster file row"), std::string::npos);
  close_raster_file(&h);
  free_raster_header(&h);
}

TEST_F(RasterFiles, ScalingNoDataAndClamping) {
  raster_header h;
  fill_header(&h, stem_, -1, 2);
  h.number_of_columns = 4;
  h.number_of_rows = 3;
  h.geographically_corrected = 0;
  h.slope = 0.1;
  h.no_data_value = -9999;
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, &h));
  const double values[4] = {12.04, -9999, 3276.6, -1e9};
  memcpy(h.data, values, sizeof values);
  ASSERT_TRUE(write_raster_file(1, &h));
  const std::string bytes = orven_test::read_file(stem_ + ".dat");
  ASSERT_EQ(bytes.size(), 16u);  // rows 0 and 1; row 0 never written
  // Row 1 starts at byte 8: 120, the scaled no-data code 32767, 32766 and a
  // value below the type clamped to its lowest code.
  EXPECT_EQ(bytes.substr(8, 8), std::string("\0\x78\x7f\xff\x7f\xfe\x80\0", 8));
  {
    StdoutCapture capture;
    h.data[2] = 3276.7;  // encodes to 32767
    EXPECT_FALSE(write_raster_file(1, &h));
    EXPECT_NE(capture.stop().find("Invalid slope or intercept"), std::string::npos);
  }
  h.data[2] = 3276.6;
  ASSERT_TRUE(write_raster_file(1, &h));
  ASSERT_TRUE(read_raster_file(1, &h));
  EXPECT_NEAR(h.data[0], 12.0, 1e-12);
  EXPECT_EQ(h.data[1], -9999);
  EXPECT_NEAR(h.data[3], -3276.8, 1e-9);
  // A value above the type's range clamps onto the no-data code of a scaled
  // raster: refused rather than read back as no-data.
  h.data[2] = 1e9;
  {
    StdoutCapture capture;
    EXPECT_FALSE(write_raster_file(1, &h));
    capture.stop();
  }
  // Unscaled, it clamps to the highest code.
  h.slope = 1.0;
  h.data[2] = 1e9;
  ASSERT_TRUE(write_raster_file(1, &h));
  ASSERT_TRUE(read_raster_file(1, &h));
  EXPECT_EQ(h.data[2], 32767);
  close_raster_file(&h);
  free_raster_header(&h);
}

TEST_F(RasterFiles, OpenRefusalsAndShortReads) {
  raster_header h;
  fill_header(&h, stem_, -1, 2);
  h.number_of_columns = 4;
  h.number_of_rows = 3;
  h.geographically_corrected = 0;
  orven_test::write_file(stem_ + ".dat", std::string(23, '\0'));
  {
    StdoutCapture capture;
    EXPECT_FALSE(open_raster_file(RASTER_OPEN_READ, &h));
    EXPECT_FALSE(open_raster_file(1, &h));
    const std::string out = capture.stop();
    EXPECT_NE(out.find("is 23 bytes, not 24"), std::string::npos);
    EXPECT_NE(out.find("Invalid option encountered"), std::string::npos);
  }
  EXPECT_EQ(h.data, nullptr);
  orven_test::write_file(stem_ + ".dat", std::string(24, '\0'));
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_UPDATE, &h));
  // The file shrinks under an open raster: the row read is short.
  ASSERT_EQ(truncate(h.data_file_pathname, 20), 0);
  {
    StdoutCapture capture;
    EXPECT_FALSE(read_raster_file(2, &h));
    capture.stop();
    EXPECT_EQ(user_msg.option, 106);
  }
  close_raster_file(&h);

  // A compressed row whose runs stop short of the columns is malformed.
  h.compressed = 1;
  h.number_of_rows = 1;
  h.compression_file = dup(stem_ + ".cmp");
  orven_test::write_file(stem_ + ".dat", std::string("\0\1\0\0\0\3", 6));
  orven_test::write_file(stem_ + ".cmp", std::string("\0\0\0\0\0\0\0\6", 8));
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &h));
  {
    StdoutCapture capture;
    EXPECT_FALSE(read_raster_file(0, &h));
    capture.stop();
    EXPECT_EQ(user_msg.option, 113);
  }
  close_raster_file(&h);
  orven_test::write_file(stem_ + ".cmp", std::string("\0\0\0\1\0\0\0\6", 8));
  {
    StdoutCapture capture;
    EXPECT_FALSE(open_raster_file(RASTER_OPEN_READ, &h));
    EXPECT_NE(capture.stop().find("Invalid raster file compression table entry in"),
              std::string::npos);
    EXPECT_EQ(user_msg.id, 1);
  }
  free_raster_header(&h);
}

TEST_F(RasterFiles, DataRangeAndFill) {
  raster_header h;
  fill_header(&h, stem_, 0, 1);
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, &h));
  ASSERT_TRUE(init_raster_file(RASTER_INIT_NO_DATA, &h, nullptr));
  ASSERT_TRUE(data_range(&h));
  EXPECT_EQ(h.minimum_data_value, DBL_MAX);
  EXPECT_EQ(h.maximum_data_value, -DBL_MAX);
  for (int c = 0; c < 7; ++c) h.data[c] = c + 1;
  ASSERT_TRUE(write_raster_file(3, &h));
  ASSERT_TRUE(data_range(&h));
  EXPECT_EQ(h.minimum_data_value, 1);
  EXPECT_EQ(h.maximum_data_value, 7);
  ASSERT_TRUE(close_raster_file(&h));
  write(&h);

  // A new raster shifted one cell east takes the overlap.
  raster_header n;
  std::string other = dir_.file("other");
  fill_header(&n, other, 0, 1);
  n.benchmark_x_axis_coordinate = -104.5;
  n.minimum_x_axis_coordinate = -105;
  n.maximum_x_axis_coordinate = -98;
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, &n));
  ASSERT_TRUE(init_raster_file(RASTER_INIT_FROM_EXISTING, &n, hdr()));
  ASSERT_TRUE(read_raster_file(3, &n));
  EXPECT_EQ(n.data[0], 2);
  EXPECT_EQ(n.data[5], 7);
  EXPECT_EQ(n.data[6], 0);
  close_raster_file(&n);
  free_raster_header(&n);
  free_raster_header(&h);
}

// A header's data range read back holds every cell it was written from,
// though its reals are written in 15 significant digits: an end whose
// nearest text lies inside the range goes out by the text's last digit.
// Values of real cells as a flow accumulation holds them (sums of cell
// areas), small and large, either sign, across a power of ten; and a range
// of no data at all keeps the no-data value's own text.
TEST_F(RasterFiles, DataRangeReadBackHoldsEveryCell) {
  const struct {
    double low, high;
  } cases[] = {
      {0.30000000000000004, 3493.1234567890119},
      {-3493.1234567890119, -0.30000000000000004},
      {0.1, 0.30000000000000004},
      {1.0000000000000002, 999.99999999999989},
      {9.9999999999999995e-08, 12345678901234.567},
      {-999999999999999, 999999999999999},
      {5, 5},
      {0.30000000000000004, 0.30000000000000004},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high));
    raster_header h;
    fill_header(&h, stem_, 1, 8);
    h.minimum_data_value = c.low;
    h.maximum_data_value = c.high;
    write(&h);
    raster_header back;
    init_raster_header(&back);
    ASSERT_TRUE(read_raster_header(hdr(), &back));
    EXPECT_LE(back.minimum_data_value, c.low);
    EXPECT_GE(back.maximum_data_value, c.high);
    // Out by no more than the last of the 15 digits
    EXPECT_LE(c.low - back.minimum_data_value, 1e-14 * std::max(1.0, std::fabs(c.low)) * 10);
    EXPECT_LE(back.maximum_data_value - c.high, 1e-14 * std::max(1.0, std::fabs(c.high)) * 10);
    // The caller's record keeps the values it gave
    EXPECT_EQ(h.minimum_data_value, c.low);
    EXPECT_EQ(h.maximum_data_value, c.high);
    free_raster_header(&back);
    free_raster_header(&h);
  }

  raster_header h;
  fill_header(&h, stem_, 1, 8);
  h.no_data_value = -0.30000000000000004;
  h.minimum_data_value = h.maximum_data_value = h.no_data_value;
  const std::string text = write(&h);
  EXPECT_NE(text.find("Minimum data value: -0.300000000000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Maximum data value: -0.300000000000000\n"), std::string::npos) << text;
  raster_header back;
  init_raster_header(&back);
  EXPECT_TRUE(read_raster_header(hdr(), &back));
  free_raster_header(&back);
  free_raster_header(&h);
}

TEST_F(RasterFiles, TestAndRemoveFileSets) {
  raster_header h;
  fill_header(&h, stem_, 0, 1);
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, &h));
  ASSERT_TRUE(init_raster_file(RASTER_INIT_NO_DATA, &h, nullptr));
  close_raster_file(&h);
  write(&h);
  {
    StdoutCapture capture;
    EXPECT_FALSE(test_raster_file(RASTER_FILES_UNUSED, hdr(), nullptr));
    capture.stop();
    EXPECT_EQ(user_msg.option, 109);
  }
  raster_header t;
  init_raster_header(&t);
  ASSERT_TRUE(test_raster_file(RASTER_FILES_CHECK, hdr(), &t));
  free_raster_header(&t);

  // Files named by the header outside the layer directory and the data
  // roots are left alone with a note.
  ScratchDir elsewhere;
  const std::string outside = elsewhere.file("precious.txt");
  const std::string inside = stem_ + ".prj";
  orven_test::write_file(outside, "keep");
  orven_test::write_file(inside, "go");
  h.theme_file = dup(outside);
  h.projection_file = dup(inside);
  h.histogram_file = dup(dir_.path() + "/../" + "x.hst");
  unsetenv("ORVEN_COMMON_DATA");
  {
    StdoutCapture capture;
    ASSERT_TRUE(remove_raster_file(hdr(), &h));
    EXPECT_NE(capture.stop().find("precious.txt"), std::string::npos);
  }
  EXPECT_TRUE(orven_test::file_exists(outside));
  EXPECT_FALSE(orven_test::file_exists(inside));
  EXPECT_FALSE(orven_test::file_exists(header_path_));
  EXPECT_FALSE(orven_test::file_exists(stem_ + ".dat"));

  // Under a data root the same file is removed.
  setenv("ORVEN_COMMON_DATA", elsewhere.path().c_str(), 1);
  ASSERT_TRUE(remove_raster_file(nullptr, &h));
  EXPECT_FALSE(orven_test::file_exists(outside));
  unsetenv("ORVEN_COMMON_DATA");
  free_raster_header(&h);
}

// A data file or compression table that is no regular file is refused at
// once by every open, compression and expansion, naming what stands there:
// a fifo would hold every read for ever, a directory or a device reads as
// garbage (and a netCDF layer's empty device would be written over).  A
// link to the file is followed.  A refusal changes nothing at any name.
// A copy onto a raster's data file that has a second name is written into
// the file itself, journaled: stopped at any byte (every 8 bytes of the
// write, by a process cut there), the next open of the raster finds the
// old cells, by either name of the file; the whole copy gives the new ones.
TEST_F(RasterFiles, CopyOntoADataFileWithASecondNameCutAnywhereReadsTheOldCells) {
  raster_header h;
  fill_header(&h, stem_, -1, 2);
  write_pattern(&h, 1.0);
  close_raster_file(&h);
  write(&h);
  const std::string data = stem_ + ".dat", second = dir_.file("second.dat");
  const std::string old_bytes = orven_test::read_file(data);
  ASSERT_EQ(old_bytes.size(), 70u);
  ASSERT_EQ(link(data.c_str(), second.c_str()), 0);
  std::string fresh = dir_.file("fresh.dat");
  std::string new_bytes;
  for (int i = 0; i < 35; ++i) new_bytes += std::string("\0", 1) + static_cast<char>(50 + i);
  orven_test::write_file(fresh, new_bytes);
  int torn = 0;
  bool whole = false;
  for (size_t cut = 0; !whole; cut += 8) {
    SCOPED_TRACE(cut);
    ASSERT_LT(cut, 200u);
    whole = orven_test::runs_whole_unless_cut_at(
        cut, [&] { return orven_cp(fresh.c_str(), data.c_str()) != 0; });
    if (HasFailure()) return;
    if (!whole && orven_test::read_file(data) != old_bytes) torn++;
    raster_header r;
    init_raster_header(&r);
    ASSERT_TRUE(read_raster_header(hdr(), &r)) << user_msg.text;
    if (cut % 16 == 8) {
      free(r.data_file_pathname);
      r.data_file_pathname = dup(second);
    }
    ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &r)) << user_msg.text;
    for (int row = 0; row < 5; ++row) {
      ASSERT_TRUE(read_raster_file(row, &r)) << user_msg.text;
      for (int c = 0; c < 7; ++c)
        EXPECT_EQ(r.data[c], whole ? 50.0 + row * 7 + c : pattern(row, c, r.no_data_value))
            << row << " " << c;
    }
    close_raster_file(&r);
    free_raster_header(&r);
    EXPECT_EQ(orven_test::read_file(data), whole ? new_bytes : old_bytes);
    EXPECT_EQ(orven_test::read_file(second), orven_test::read_file(data));
    for (const std::string &name : orven_test::names_in(dir_.path()))
      EXPECT_TRUE(name == "layer.hdr" || name == "layer.dat" || name == "second.dat" ||
                  name == "fresh.dat")
          << name;
  }
  // A kill stops a write between pages: a file of less than one is left
  // old or new, never torn (the header's copy above tears over pages).
  EXPECT_EQ(torn, 0);
  free_raster_header(&h);
}

TEST_F(RasterFiles, DataFilesThatAreNoRegularFileAreRefusedAtOnce) {
  enum class step { read, update, compress, expand, read_netcdf };
  const struct {
    step what;
    const char *name;
    bool compressed;
    const char *target;  // the suffix of the file replaced
  } steps[] = {
      {step::read, "read", false, ".dat"},
      {step::update, "update", false, ".dat"},
      {step::read, "read compressed", true, ".dat"},
      {step::read, "read compressed, table", true, ".cmp"},
      {step::compress, "compress", false, ".dat"},
      {step::expand, "expand", true, ".dat"},
      {step::expand, "expand, table", true, ".cmp"},
      {step::read_netcdf, "read netCDF", false, ".nc"},
  };
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "1000", 1);
  alarm(60);  // a wait on a fifo fails the test
  int number = 0;
  for (const auto &s : steps) {
    for (const orven_test::stand_in_case &c : orven_test::stand_in_cases()) {
      SCOPED_TRACE(std::string(s.name) + ", " + c.name);
      const std::string stem = dir_.file("r" + std::to_string(++number));
      std::string header_path = stem + ".hdr";
      raster_header h;
      fill_header(&h, stem, 0, 2);
      write_cells(&h, s.compressed, stem, mixed_cell);
      if (HasFatalFailure()) return;
      const std::vector<double> cells = read_values(&h);
      if (s.what == step::read_netcdf) {
        // Only the kind of the file matters here: it is refused before the
        // netCDF library is asked to open it.
        orven_test::write_file(stem + ".nc", "CDF\x01");
        free(h.data_file_pathname);
        h.data_file_pathname = dup(stem + ".nc");
        h.netcdf = 1;
        h.netcdf_variable_name = dup("data");
      } else {
        ASSERT_TRUE(write_raster_header(&header_path[0], &h));
      }
      const std::string target = stem + s.target;
      orven_test::put_stand_in(target, c.kind);
      if (HasFatalFailure()) return;
      std::map<std::string, std::string> before, after;
      orven_test::file_contents_under(dir_.path(), &before);
      const std::string stood = orven_test::what_stands_at(target);

      StdoutCapture capture;
      bool done = false;
      switch (s.what) {
        case step::read:
        case step::read_netcdf:
          done = open_raster_file(RASTER_OPEN_READ, &h);
          break;
        case step::update:
          done = open_raster_file(RASTER_OPEN_UPDATE, &h);
          break;
        case step::compress:
          done = compress_raster_file(&header_path[0], &h);
          break;
        case step::expand:
          done = uncompress_raster_file(&header_path[0], &h);
          break;
      }
      const std::string out = capture.stop();
      close_raster_file(&h);
      orven_test::file_contents_under(dir_.path(), &after);

      if (c.kind == orven_test::stand_in::file_link) {
        if (s.what == step::read_netcdf) {
          // Past the kind: the library itself refuses bytes of no netCDF file.
          EXPECT_FALSE(done);
          EXPECT_NE(out.find("Unable to open NetCDF file " + target), std::string::npos) << out;
        } else {
          EXPECT_TRUE(done) << out;
          EXPECT_EQ(read_values(&h), cells);
        }
      } else {
        EXPECT_FALSE(done);
        EXPECT_NE(out.find(orven_test::stand_in_said(c, target)), std::string::npos) << out;
        EXPECT_TRUE(after == before) << out;
        EXPECT_EQ(orven_test::what_stands_at(target), stood);
      }
      free_raster_header(&h);
    }
  }
  alarm(0);
}

// A process killed between any two steps of a compression or an expansion
// leaves a raster that opens and reads back every cell (the header may
// still say compressed over plain data, with or without its table), and no
// compression file that the header does not name.
int stop_at_step = 0;
void stop_here(int step) {
  if (step == stop_at_step) _exit(0);
}

TEST_F(RasterFiles, KilledReplacementsLeaveReadableRaster) {
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "1000", 1);
  const struct {
    bool compress;
    int step;
  } cases[] = {{true, 1}, {true, 2}, {true, 3}, {true, 4}, {false, 1}, {false, 2}, {false, 3}};
  for (const auto &k : cases) {
    SCOPED_TRACE((k.compress ? "compression stopped at " : "expansion stopped at ") +
                 std::to_string(k.step));
    unlink((stem_ + ".cmp").c_str());
    raster_header h;
    fill_header(&h, stem_, -1, 2);
    unlink(h.data_file_pathname);
    write_pattern(&h, 1.0);
    close_raster_file(&h);
    write(&h);
    if (!k.compress) {
      ASSERT_TRUE(compress_raster_file(hdr(), &h));
      ASSERT_EQ(h.compressed, 1);
    }
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      stop_at_step = k.step;
      raster_internal::replacement_step_hook = stop_here;
      user_msg.destination = UM_NOWHERE;
      k.compress ? compress_raster_file(hdr(), &h) : uncompress_raster_file(hdr(), &h);
      _exit(3);  // the step was never reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    free_raster_header(&h);

    raster_header r;
    init_raster_header(&r);
    ASSERT_TRUE(read_raster_header(hdr(), &r));
    if (orven_test::file_exists(stem_ + ".cmp")) {
      EXPECT_EQ(r.compressed, 1);
    }
    ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &r));
    for (int row = 0; row < 5; ++row) {
      ASSERT_TRUE(read_raster_file(row, &r));
      for (int c = 0; c < 7; ++c) EXPECT_EQ(r.data[c], pattern(row, c, r.no_data_value));
    }
    close_raster_file(&r);
    free_raster_header(&r);
    // Whatever form it was left in, the next expansion makes it plain again.
    init_raster_header(&r);
    ASSERT_TRUE(read_raster_header(hdr(), &r));
    ASSERT_TRUE(uncompress_raster_file(hdr(), &r));
    free_raster_header(&r);
    init_raster_header(&r);
    ASSERT_TRUE(read_raster_header(hdr(), &r));
    EXPECT_EQ(r.compressed, 0);
    ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &r));
    ASSERT_TRUE(read_raster_file(4, &r));
    EXPECT_EQ(r.data[4], r.no_data_value);
    close_raster_file(&r);
    free_raster_header(&r);
  }
}

// A failure at a replacement step leaves a raster whose header matches its
// data and which reads back the same cells.
TEST_F(RasterFiles, FailedReplacementsLeaveReadableRaster) {
  raster_header h;
  fill_header(&h, stem_, 0, 1);
  write_pattern(&h, 1.0);
  close_raster_file(&h);
  write(&h);
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "1000", 1);
  auto check_plain = [this]() {
    raster_header r;
    init_raster_header(&r);
    ASSERT_TRUE(read_raster_header(hdr(), &r));
    EXPECT_EQ(r.compressed, 0);
    ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &r));
    for (int row = 0; row < 5; ++row) {
      ASSERT_TRUE(read_raster_file(row, &r));
      for (int c = 0; c < 7; ++c) EXPECT_EQ(r.data[c], pattern(row, c, r.no_data_value));
    }
    close_raster_file(&r);
    free_raster_header(&r);
  };

  // Step: the compression file cannot be put in place.
  ASSERT_EQ(mkdir((stem_ + ".cmp").c_str(), 0775), 0);
  {
    StdoutCapture capture;
    EXPECT_FALSE(compress_raster_file(hdr(), &h));
    capture.stop();
  }
  EXPECT_EQ(h.compressed, 0);
  check_plain();
  rmdir((stem_ + ".cmp").c_str());

  // Step: the header cannot be rewritten (made unreadable for the writer).
  const std::string good_header = orven_test::read_file(header_path_);
  std::string broken = good_header + "Description: x\n";
  broken.replace(broken.find("Number of rows:"), 3, "Xum");
  orven_test::write_file(header_path_, broken);
  {
    StdoutCapture capture;
    EXPECT_FALSE(compress_raster_file(hdr(), &h));
    capture.stop();
  }
  EXPECT_EQ(h.compressed, 0);
  EXPECT_FALSE(orven_test::file_exists(stem_ + ".cmp"));
  orven_test::write_file(header_path_, good_header);
  check_plain();

  // Success, then a failed expansion leaves the compressed raster.
  ASSERT_TRUE(compress_raster_file(hdr(), &h));
  ASSERT_EQ(h.compressed, 1);
  const std::string compressed_header = orven_test::read_file(header_path_);
  broken = compressed_header;
  broken.replace(broken.find("Number of rows:"), 3, "Xum");
  orven_test::write_file(header_path_, broken);
  {
    StdoutCapture capture;
    EXPECT_FALSE(uncompress_raster_file(hdr(), &h));
    capture.stop();
  }
  EXPECT_EQ(h.compressed, 1);
  EXPECT_EQ(h.data_file_desc, -1);
  orven_test::write_file(header_path_, compressed_header);
  raster_header r;
  init_raster_header(&r);
  ASSERT_TRUE(read_raster_header(hdr(), &r));
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &r));
  ASSERT_TRUE(read_raster_file(4, &r));
  EXPECT_EQ(r.data[4], 0);
  EXPECT_EQ(r.data[5], 24);
  close_raster_file(&r);
  free_raster_header(&r);
  ASSERT_TRUE(uncompress_raster_file(hdr(), &h));
  check_plain();
  free_raster_header(&h);
}

// A new header that cannot be written or put in place, as on a full disk,
// leaves the old one as it was and says which header and why: every write,
// flush, close and rename of the header's files fails in turn, with the
// temporary file beside the header and, where a second file system is at
// hand, in a scratch directory on it (the move then copies).
TEST_F(RasterFiles, HeaderThatFailsAtAnyWriteLeavesTheOldOne) {
  char *resolved = realpath(dir_.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string directory = resolved;
  free(resolved);
  header_path_ = directory + "/layer.hdr";
  raster_header h;
  fill_header(&h, directory + "/layer", -1, 2);
  write_pattern(&h, 1.0);
  close_raster_file(&h);
  write(&h);
  std::string before = orven_test::read_file(header_path_);

  std::vector<std::string> scratches = {""};
  char pattern[] = "/dev/shm/orven_header_XXXXXX";
  std::string other;
  struct stat a, b;
  if (mkdtemp(pattern) != nullptr) {
    other = pattern;
    if (stat(other.c_str(), &a) == 0 && stat(directory.c_str(), &b) == 0 && a.st_dev != b.st_dev)
      scratches.push_back(other);
  }
  auto names = [](const std::string &where) {
    std::set<std::string> found;
    if (DIR *d = opendir(where.c_str())) {
      while (struct dirent *entry = readdir(d))
        if (entry->d_name[0] != '.') found.insert(entry->d_name);
      closedir(d);
    }
    return found;
  };
  const std::set<std::string> files = names(directory);
  int round = 0;
  for (const std::string &scratch : scratches) {
    SCOPED_TRACE(scratch.empty() ? "beside the header" : "in a scratch directory elsewhere");
    orven_test::ScopedEnv scratch_path("ORVEN_SCRATCH_PATH",
                                       scratch.empty() ? nullptr : scratch.c_str());
    long n = 1;
    for (;; n++) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 200);
      free(h.description);
      h.description = dup("description " + std::to_string(round));
      orven_test::reset_user_msg();
      failing_writes_arm(directory.c_str(), n);
      if (!scratch.empty()) failing_writes_also(scratch.c_str());
      StdoutCapture capture;
      const Boolean written = write_raster_header(hdr(), &h);
      const std::string report = capture.stop();
      const long failed = failing_writes_failed();
      failing_writes_arm(nullptr, 0);
      if (failed == 0) {
        ASSERT_TRUE(written) << report;
        break;
      }
      EXPECT_FALSE(written);
      EXPECT_NE(report.find("raster header for " + header_path_ + ", which is left as it was"),
                std::string::npos)
          << report;
      EXPECT_NE(report.find(strerror(ENOSPC)), std::string::npos) << report;
      ASSERT_EQ(orven_test::read_file(header_path_), before);
      // From elsewhere, the move removes its source only after its last
      // rename; when that rename fails, the copy it names is removed and
      // the source stays for the writer to abandon: nothing is left.
      const std::string kept_copy = " to " + header_path_ + ")";
      const size_t end = report.find(kept_copy);
      const size_t start = end == std::string::npos ? end : report.rfind('(', end) + 1;
      const std::string copy = end == std::string::npos ? "" : report.substr(start, end - start);
      if (!scratch.empty() && copy.compare(0, directory.size() + 1, directory + "/") == 0) {
        EXPECT_FALSE(orven_test::file_exists(copy)) << copy;
      }
      EXPECT_EQ(names(directory), files) << report;
      if (!other.empty()) {
        EXPECT_TRUE(names(other).empty());
      }
    }
    // The writes met: the text, its flush, the close and the rename (or,
    // from elsewhere, the copy's).
    EXPECT_GE(n, 4);
    raster_header r;
    init_raster_header(&r);
    ASSERT_TRUE(read_raster_header(hdr(), &r));
    EXPECT_EQ(std::string(r.description), "description " + std::to_string(round));
    free_raster_header(&r);
    before = orven_test::read_file(header_path_);
    round++;
  }
  if (!other.empty()) rmdir(other.c_str());
  free_raster_header(&h);
}

}  // namespace
