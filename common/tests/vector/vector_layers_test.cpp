// Vector layers: header files, arc, object and string files, geometry
// readers, file sets and extents, on small layers built by the tests.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common_external.h"
#include "failing_writes.h"
#include "test_support.h"

namespace {

using orven_test::ScratchDir;
using orven_test::StdoutCapture;

// strdup on null is undefined, so null is passed through. The result is a heap copy that belongs
// to the header record it is stored in and is released with free.
char *dup(const char *text) {
  return text ? strdup(text) : nullptr;
}

// Building a std::string from a null pointer is undefined, so a message without text is turned
// into an empty string that the comparisons can handle.
std::string msg_text() {
  return user_msg.text ? user_msg.text : "";
}

// Runs a call with standard output captured; returns the call's result.
template <typename Call>
Boolean quiet(Call call, std::string *output = nullptr) {
  // The capture starts before the call and is stopped before the result is returned, so the
  // reports of an expected refusal stay out of the test log. A caller that wants to examine them
  // passes a string for output.
  StdoutCapture capture;
  Boolean result = call();
  std::string text = capture.stop();
  if (output) *output = text;
  return result;
}

// A header record of a new layer at dir/name.hdr.
void fill_header(vector_header *h, const ScratchDir &dir, const std::string &name, uint8_t type,
                 bool arcs, bool objects) {
  // The record may be uninitialised stack memory, so it is zeroed before it is initialised.
  // Nothing it held is freed, so it must not own any strings when it is passed in.
  memset(h, 0, sizeof *h);
  init_vector_header(h);
  h->format_version = dup("KARVEL ORV/EN vector file v1.0");
  // The blanks in front and the tab behind are deliberate input for the round trip test, which
  // expects the writer to trim this to "test fixture".
  h->data_source = dup("  test fixture\t");
  h->created_by_module = dup("vector_layers_test");
  h->created_year = 2024;
  h->created_month = 5;
  h->created_day = 6;
  h->created_hour = 7;
  h->last_modified_year = 2024;
  h->last_modified_month = 5;
  h->last_modified_day = 6;
  // One hour after the creation hour 7. The header tests lean on this distance: changing it to 6
  // puts the modification before the creation and is refused, while 7 makes the two equal and is
  // accepted.
  h->last_modified_hour = 8;
  h->description = dup("a small layer");
  h->object_type = type;
  h->arc_file = arcs;
  h->object_file = objects;
  std::string base = dir.file(name);
  // A point layer has its coordinates in a database table and gets no arc, object or string file
  // here.
  if (type != VECTOR_POINT) {
    h->arc_file_pathname = dup((base + ".arc").c_str());
    h->object_file_pathname = dup((base + ".obj").c_str());
    h->string_file_pathname = dup((base + ".str").c_str());
  }
  h->geographically_corrected = 1;
  // With projected at 0 the extent is checked as degrees, so the box below has to lie within
  // longitudes of -180 to 180. The tests of the limit raise the maximum to 180.5 and then switch
  // projected on.
  h->projected = 0;
  h->horizontal_datum = dup("WGS84");
  h->horizontal_precision = 0.5;
  h->minimum_x_axis_coordinate = -100;
  h->maximum_x_axis_coordinate = -90;
  h->minimum_y_axis_coordinate = 30;
  h->maximum_y_axis_coordinate = 40;
  h->start_year = 2024;
  h->start_month = 1;
  h->start_day = 1;
  h->stop_year = 2024;
  h->stop_month = 12;
  h->stop_day = 31;
  h->layer_color_red = 255;
}

// The text of a header file written by write_vector_header for a line layer.
std::string written_header(const ScratchDir &dir) {
  // The header goes through the real writer, so the text has the writer's record order and
  // padding, and the tests can damage one line of a header known to be complete. The file is
  // removed again, which leaves the directory as the caller had it.
  vector_header h;
  fill_header(&h, dir, "text", VECTOR_LINE, true, false);
  std::string path = dir.file("text.hdr");
  EXPECT_TRUE(quiet([&] { return write_vector_header(path.c_str(), &h); }));
  free_vector_header(&h);
  std::string text = orven_test::read_file(path);
  unlink(path.c_str());
  return text;
}

// The key counts only at the start of a line, so a key quoted inside another record's text is
// passed over. The first line has no break before it and is tried separately. In "A: 1\nB: 2\n"
// the key "B:" is found through the break at 4, at becomes 5 and end 9, and "B: 2" is replaced
// while its line break stays.
std::string replace_line(std::string text, const std::string &key, const std::string &line) {
  size_t at = text.find("\n" + key);
  if (at == std::string::npos)
    at = text.find(key) == 0 ? 0 : std::string::npos;
  else
    at += 1;
  EXPECT_NE(at, std::string::npos) << key;
  size_t end = text.find('\n', at);
  return text.replace(at, end - at, line);
}

// user_msg is shared by all tests of the program, so it is cleared before each one; otherwise a
// message left by an earlier test could satisfy a check here. GoogleTest builds a new fixture for
// each test, which gives each its own scratch directory.
class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  ScratchDir dir_;
};

// ---------------------------------------------------------------------------
// Header files
// ---------------------------------------------------------------------------
// A vector header written over one that is a symbolic link or has a
// second name replaces that name by a rename: the link becomes a regular
// file, the second name keeps the old header.
TEST_F(VectorTest, HeaderWrittenOverALinkOrASecondNameReplacesThatName) {
  vector_header h;
  fill_header(&h, dir_, "roads", VECTOR_LINE, true, false);
  const std::string path = dir_.file("roads.hdr");
  ASSERT_TRUE(quiet([&] { return write_vector_header(path.c_str(), &h); }));
  const std::string old_text = orven_test::read_file(path);
  const std::string linked = dir_.file("linked.hdr"), second = dir_.file("second.hdr");
  ASSERT_EQ(symlink(path.c_str(), linked.c_str()), 0);
  ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
  // Each pair holds the name written through and the name that must keep the old text. The order
  // matters: the first write detaches linked.hdr from path, which still shares its file with
  // second.hdr, and the second write then detaches path from second.hdr.
  const std::pair<std::string, std::string> cases[] = {{linked, path}, {path, second}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    free(h.description);
    // The description carries the name being written, so finding it in the file afterwards proves
    // that this pass wrote it and not the one before.
    h.description = dup(("written through " + c.first).c_str());
    ASSERT_TRUE(quiet([&] { return write_vector_header(c.first.c_str(), &h); }));
    struct stat status;
    // lstat looks at the name itself. stat would follow a symbolic link and report a regular file
    // even if the link were still there.
    ASSERT_EQ(lstat(c.first.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Before the second case this file had two names. A count of 1 shows that a new file took over
    // the name instead of the shared one being rewritten.
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_NE(orven_test::read_file(c.first).find("written through " + c.first), std::string::npos);
    EXPECT_EQ(orven_test::read_file(c.second), old_text);
  }
  free_vector_header(&h);
}

TEST_F(VectorTest, HeaderRoundTripTrimsTextsAndWritesNotApplicable) {
  vector_header h;
  fill_header(&h, dir_, "roads", VECTOR_LINE, true, false);
  // The record owns its strings, so the comma expression frees the old text before the new one is
  // stored. A text of blanks trims to nothing, which the file then shows as "Not applicable".
  h.description = (free(h.description), dup("   "));
  std::string path = dir_.file("roads.hdr");
  ASSERT_TRUE(quiet([&] { return write_vector_header(path.c_str(), &h); }));
  EXPECT_STREQ(h.data_source, "test fixture");  // trimmed in place
  EXPECT_STREQ(h.description, "");              // the record keeps its own pointer
  std::string text = orven_test::read_file(path);
  EXPECT_NE(
      text.find("Format version: KARVEL ORV/EN vector file v1.0\nData source: test fixture\n"),
      std::string::npos);
  // Numbers are padded with blanks on the right, so these comparisons include the padding.
  // Searching with the line break in front ties the match to a whole line.
  EXPECT_NE(text.find("\nCreated month: 5 \n"), std::string::npos);
  EXPECT_NE(text.find("\nDescription: Not applicable\n"), std::string::npos);
  EXPECT_NE(text.find("\nProduct code: 0         \n"), std::string::npos);
  EXPECT_NE(text.find("\nObject type: line\n"), std::string::npos);

  vector_header back;
  memset(&back, 0, sizeof back);
  init_vector_header(&back);
  ASSERT_TRUE(quiet([&] { return read_vector_header(path.c_str(), &back); }));
  // The replacement text is read back as ordinary text and is not turned into an empty string
  // again, so an empty description does not survive the round trip unchanged.
  EXPECT_STREQ(back.description, "Not applicable");
  EXPECT_STREQ(back.arc_file_pathname, h.arc_file_pathname);
  EXPECT_EQ(back.object_type, VECTOR_LINE);
  EXPECT_EQ(back.arc_file, 1);
  EXPECT_EQ(back.object_file, 0);
  EXPECT_EQ(back.created_hour, 7);
  EXPECT_EQ(back.last_modified_hour, 8);
  EXPECT_EQ(back.horizontal_precision, 0.5);
  EXPECT_EQ(back.minimum_x_axis_coordinate, -100);
  EXPECT_EQ(back.maximum_y_axis_coordinate, 40);
  EXPECT_EQ(back.stop_month, 12);
  EXPECT_EQ(back.layer_color_red, 255);
  free_vector_header(&back);
  free_vector_header(&h);
}

TEST_F(VectorTest, HeaderRecordsInAnyOrderReadTheSame) {
  std::string text = written_header(dir_);
  // Reverse the lines.
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop needs a text that ends in a line break. Without one, find would return npos at the
  // last line, end + 1 would wrap to 0 and the split would start over from the top.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::string reversed;
  // Going through the lines backwards puts the format version last and the final record first, so
  // the read succeeds only if records are found by their key and not by their position.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) reversed += *it + "\n";
  std::string path = dir_.file("reversed.hdr");
  orven_test::write_file(path, reversed);
  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  ASSERT_TRUE(quiet([&] { return read_vector_header(path.c_str(), &h); }));
  EXPECT_STREQ(h.data_source, "test fixture");
  EXPECT_EQ(h.stop_day, 31);
  free_vector_header(&h);
}

// A text that names a later record reads fine where that record came first,
// but written in record order it would hide the record: refused, and the old
// header stays.  A line break in a text would split its record.
TEST_F(VectorTest, HeaderWriterRefusesTextsThatWouldNotReadBack) {
  std::string text = written_header(dir_);
  // After these steps the record stands at the head of the file and again in its usual place, and
  // the projection file's text names it in between. The copy at the head comes first, so the
  // reader is not misled by the quoted one.
  std::string moved = replace_line(text, "Start minute:", "Start minute: 0 ");
  moved = "Start minute: 0\n" +
          replace_line(moved, "Projection file:", "Projection file: p.prj Start minute: 3");
  std::string path = dir_.file("moved.hdr");
  orven_test::write_file(path, moved);
  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  ASSERT_TRUE(quiet([&] { return read_vector_header(path.c_str(), &h); }));
  std::string out = dir_.file("out.hdr");
  // The target starts out as a sound header, so comparing its bytes after each refusal shows that
  // the old file was neither cut short nor replaced.
  orven_test::write_file(out, text);
  orven_test::StdoutCapture capture;
  EXPECT_FALSE(write_vector_header(out.c_str(), &h));
  EXPECT_NE(capture.stop().find("Vector header record \"Start minute:\" holds a line break or "
                                "the name of another record"),
            std::string::npos);
  EXPECT_EQ(orven_test::read_file(out), text);

  h.description = (free(h.description), dup("two\nlines"));
  // The projection text that caused the first refusal is replaced by a plain one, so the line
  // break in the description is the one thing left for the writer to object to.
  free(h.projection_file);
  h.projection_file = dup("p.prj");
  EXPECT_FALSE(quiet([&] { return write_vector_header(out.c_str(), &h); }));
  EXPECT_EQ(orven_test::read_file(out), text);
  free_vector_header(&h);
}

// The last record has no record after it to hide, but a line break in its
// text would still lose what follows the break when read back.
TEST_F(VectorTest, HeaderWriterRefusesALineBreakInTheLastRecord) {
  vector_header h;
  fill_header(&h, dir_, "last", VECTOR_LINE, true, false);
  h.drawing_attributes_file = dup("attributes\nsecond line");
  // No file stands at this name, unlike in the test before, so here the refusal must not create
  // one either.
  std::string out = dir_.file("last.hdr");
  std::string output;
  EXPECT_FALSE(quiet([&] { return write_vector_header(out.c_str(), &h); }, &output));
  EXPECT_NE(output.find("Vector header record \"Drawing attributes file:\" holds a line break "
                        "or the name of another record"),
            std::string::npos)
      << output;
  EXPECT_FALSE(orven_test::file_exists(out));
  free_vector_header(&h);
}

// A NUL byte ends the value it stands in, before the value is trimmed.
TEST_F(VectorTest, HeaderNulByteEndsOnlyItsValue) {
  using namespace std::string_literals;
  // The s suffix builds the strings with their full length; a plain literal would end at the NUL
  // and the bytes after it would not reach the file. "yes \0no" is cut to "yes " and then trimmed
  // to "yes". In the other order the blank before the NUL would survive the trim and the value
  // would not match.
  std::string good = written_header(dir_);
  std::string text = replace_line(good, "Arc file:", "Arc file: yes \0no"s);
  text = replace_line(text, "Description:", "Description: a small \0layer"s);
  std::string path = dir_.file("nul.hdr");
  orven_test::write_file(path, text);
  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  std::string output;
  ASSERT_TRUE(quiet([&] { return read_vector_header(path.c_str(), &h); }, &output)) << output;
  EXPECT_EQ(h.arc_file, 1);
  EXPECT_STREQ(h.description, "a small");
  // This record comes after both altered ones, so reading it shows that the NUL bytes ended their
  // own values and not the header as a whole.
  EXPECT_STREQ(h.drawing_attributes_file, "Not applicable");
  free_vector_header(&h);
}

// One damaged header and the message it must cause. Most cases replace a single line; key2 and
// line2 serve the case that needs two records to contradict each other.
struct HeaderCase {
  const char *name;
  const char *key;   // the record replaced
  const char *line;  // its new line
  const char *key2;  // a second record replaced, or null
  const char *line2;
  // Compared with user_msg.option: -1 for the reader's own checks, 305 for the number field that
  // holds nothing but blanks.
  int32_t code;
  // Compared with user_msg.id, which tells at which record the reader stopped, for example 20 for
  // the object type and 24 for the arc file.
  int32_t id;
  const char *text;  // expected message text ("%s" replaced by the path)
};

TEST_F(VectorTest, HeaderReaderRefusesBadFilesWithTheirMessages) {
  // Each line is written over its record in a good header. "yes" followed by a carriage return is
  // neither yes nor no, so it is refused. Two arcs with a next identifier of 1 contradict each
  // other, because that number is not above the count. "Projectd:" leaves the file without any
  // "Projected:" record, which is how the missing record is produced.
  const HeaderCase cases[] = {
      {"quoted key above", "Format version:",
       "Format version: KARVEL ORV/EN vector file v1.0\nDescription: see Data source: below",
       nullptr, nullptr, -1, 2, "Invalid vector file header file format in %s"},
      {"key without data", "Arc file:", "Arc file:", nullptr, nullptr, -1, 24,
       "Vector file header file is missing data"},
      {"blanks only", "Number of arcs:", "Number of arcs:   ", nullptr, nullptr, 305, 31, ""},
      {"carriage return", "Arc file:", "Arc file: yes\r", nullptr, nullptr, -1, 24,
       "Yes or No expected in %s"},
      {"version", "Format version:", "Format version: KARVEL ORV/EN vector file v2.0", nullptr,
       nullptr, -1, 1, "Invalid vector file version in %s"},
      {"CR LF line ends", "Format version:", "Format version: KARVEL ORV/EN vector file v1.0\r",
       nullptr, nullptr, -1, 1,
       "Vector header file %s has CR LF line ends; each of its lines must end in a line feed "
       "alone"},
      {"object type", "Object type:", "Object type: polygon", nullptr, nullptr, -1, 20,
       "Invalid vector object type in %s"},
      {"no data file", "Arc file:", "Arc file: NO", nullptr, nullptr, -1, 25,
       "Vector file %s is missing data file"},
      {"next arc below count", "Number of arcs:", "Number of arcs: 2", "Next arc identifier:",
       "Next arc identifier: 1", -1, 33, "Invalid next arc identifier in %s"},
      {"longitude 180.5", "Maximum x-axis coordinate:", "Maximum x-axis coordinate: 180.5", nullptr,
       nullptr, -1, 41, "Invalid vector file coordinate in %s"},
      {"negative precision", "Horizontal precision:", "Horizontal precision: -1", nullptr, nullptr,
       -1, 39, "Invalid vector file horizontal precision in %s"},
      {"modified before created", "Last modified hour:", "Last modified hour: 6", nullptr, nullptr,
       -1, 18, "Invalid time"},
      {"bad month", "Start month:", "Start month: 13", nullptr, nullptr, -1, 46, "Invalid date"},
      {"colour", "Layer color blue:", "Layer color blue: 256", nullptr, nullptr, -1, 58,
       "Layer color blue must be between 0 and 255"},
      {"missing record", "Projected:", "Projectd: no", nullptr, nullptr, -1, 36,
       "Vector file header file %s is missing a record"},
  };
  std::string good = written_header(dir_);
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The replacement starts from the good text each time, so the damage of one case is not
    // carried into the next.
    std::string text = replace_line(good, c.key, c.line);
    if (c.key2 != nullptr) text = replace_line(text, c.key2, c.line2);
    std::string path = dir_.file("case.hdr");
    orven_test::write_file(path, text);
    vector_header h;
    memset(&h, 0, sizeof h);
    init_vector_header(&h);
    // Cleared for each case, so that codes left by the case before cannot pass for the ones
    // expected now.
    orven_test::reset_user_msg();
    EXPECT_FALSE(quiet([&] { return read_vector_header(path.c_str(), &h); }));
    EXPECT_EQ(user_msg.option, c.code);
    EXPECT_EQ(user_msg.id, c.id);
    EXPECT_STREQ(user_msg.function, "read_vector_header");
    // An empty text means that only the codes are compared. In the others the path takes the place
    // of "%s", since the scratch directory's name is not known before the test runs.
    if (c.text[0] != '\0') {
      std::string expected = c.text;
      size_t at = expected.find("%s");
      if (at != std::string::npos) expected.replace(at, 2, path);
      EXPECT_EQ(msg_text(), expected);
    }
    // A failed read leaves the record in its initial state.
    EXPECT_EQ(h.format_version, nullptr);
    // With the strings back at null there is nothing to release, which is why the loop ends
    // without a call to free_vector_header.
    EXPECT_EQ(h.data_source, nullptr);
  }
}

TEST_F(VectorTest, HeaderReaderEdgeValues) {
  std::string good = written_header(dir_);
  std::string path = dir_.file("edge.hdr");
  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  // Equal creation and modification; a longitude of 180.
  std::string text = replace_line(good, "Last modified hour:", "Last modified hour: 7");
  // 180 is the limit itself and must still pass in a layer that is not projected; 180.5 is one of
  // the refused values in the test above.
  text = replace_line(text, "Maximum x-axis coordinate:", "Maximum x-axis coordinate: 180");
  orven_test::write_file(path, text);
  EXPECT_TRUE(quiet([&] { return read_vector_header(path.c_str(), &h); }));
  // The same record takes the next read, so its strings are released in between.
  free_vector_header(&h);
  // 180.5 in a projected layer reads.
  text = replace_line(good, "Maximum x-axis coordinate:", "Maximum x-axis coordinate: 180.5");
  // A projected layer has coordinates that are not degrees, so the limit of 180 does not apply to
  // it.
  text = replace_line(text, "Projected:", "Projected: yes");
  orven_test::write_file(path, text);
  EXPECT_TRUE(quiet([&] { return read_vector_header(path.c_str(), &h); }));
  free_vector_header(&h);
  // Not corrected: records 36 to 43 need only be present.
  text = replace_line(good, "Geographically corrected:", "Geographically corrected: no");
  text = replace_line(text, "Horizontal precision:", "Horizontal precision: anything");
  orven_test::write_file(path, text);
  // A marker set by hand. The word "anything" is no number, so a reader that parsed this record
  // would fail or change the field; finding 7 afterwards shows that it was left alone.
  h.horizontal_precision = 7;
  ASSERT_TRUE(quiet([&] { return read_vector_header(path.c_str(), &h); }));
  EXPECT_EQ(h.horizontal_precision, 7);
  // Written back: "no" and five times "0.0".
  std::string out = dir_.file("edge_out.hdr");
  // The record still holds the marker 7, but for a layer that is not corrected the writer puts
  // fixed values into these records, so 0.0 is expected and not 7.
  ASSERT_TRUE(quiet([&] { return write_vector_header(out.c_str(), &h); }));
  std::string written = orven_test::read_file(out);
  EXPECT_NE(written.find(
                "Projected: no\nProjection file: Not applicable\nHorizontal datum: Not applicable\n"
                "Horizontal precision: 0.0\nMinimum x-axis coordinate: 0.0\n"
                "Maximum x-axis coordinate: 0.0\nMinimum y-axis coordinate: 0.0\n"
                "Maximum y-axis coordinate: 0.0\n"),
            std::string::npos);
  free_vector_header(&h);
  // A point layer with "no" twice reads; "yes" in record 24 does not.
  text = replace_line(good, "Object type:", "Object type: POINT");
  // The type is given in capitals here and still has to be recognised. The good header says "yes"
  // for the arc file, which a point layer may not have, so that record is changed as well.
  text = replace_line(text, "Arc file:", "Arc file: no");
  orven_test::write_file(path, text);
  EXPECT_TRUE(quiet([&] { return read_vector_header(path.c_str(), &h); }));
  free_vector_header(&h);
  // This time "Arc file: yes" is left as it was, which contradicts a layer whose points are
  // database records.
  text = replace_line(good, "Object type:", "Object type: point");
  orven_test::write_file(path, text);
  EXPECT_FALSE(quiet([&] { return read_vector_header(path.c_str(), &h); }));
  EXPECT_EQ(msg_text(), "Points can only be defined as database records in " + path);
  // Empty and missing files.
  orven_test::write_file(path, "");
  // An empty file gets a message of its own, instead of a complaint about the first record that is
  // missing from it.
  EXPECT_FALSE(quiet([&] { return read_vector_header(path.c_str(), &h); }));
  EXPECT_EQ(msg_text(), "Vector header file " + path + " is empty, size 0");
  std::string missing = dir_.file("missing.hdr");
  EXPECT_FALSE(quiet([&] { return read_vector_header(missing.c_str(), &h); }));
  EXPECT_EQ(user_msg.option, 117);
}

// A header written over a full disk (at one write) or a file system
// turned read-only (from a given write on), at every write in turn: the
// failure names the header and that it is left as it was, whatever
// temporary file it met, the old header stays byte for byte, its mode
// stays, and no temporary file is left.
TEST_F(VectorTest, HeaderThatFailsAtAnyWriteNamesItAndLeavesTheOldOne) {
  // The faults are armed for a directory name and the header path is built from the same string,
  // so both use the name with its links resolved.
  char *resolved = realpath(dir_.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string directory = resolved;
  free(resolved);
  vector_header h;
  fill_header(&h, dir_, "w", VECTOR_AREA, false, true);
  const std::string path = directory + "/w.hdr";
  ASSERT_TRUE(quiet([&] { return write_vector_header(path.c_str(), &h); }));
  // A mode set by hand. The writer replaces the file by a new one, so this mode stays only if the
  // writer carries it over.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct fault {
    const char *name;
    int error;
    // False lets one write fail and the later ones work, as on a disk that is full for a moment;
    // true makes the chosen write and those after it fail.
    bool onward;
  };
  const fault faults[] = {{"a full disk", ENOSPC, false},
                          {"a file system turned read-only", EROFS, true},
                          {"an input and output error", EIO, true}};
  for (const fault &f : faults) {
    SCOPED_TRACE(f.name);
    long n = 1;
    // The n-th write is made to fail, with n rising from 1. Once n is larger than the number of
    // writes the writer makes, nothing fails, the header must be written, and the loop ends. This
    // visits each write without the test having to know how many there are.
    for (;; n++) {
      SCOPED_TRACE(n);
      // A bound for the case that the faults do not run out, so the loop ends with a failure
      // instead of running on.
      ASSERT_LT(n, 100);
      const std::string before = orven_test::read_file(path);
      free(h.description);
      // The text differs in each round, so a new header that slipped into place despite the
      // failure would show in the comparison with the bytes taken before.
      h.description = strdup(("written at " + std::to_string(n)).c_str());
      std::string report;
      failing_writes_arm(directory.c_str(), n);
      failing_writes_fault(f.error, f.onward);
      const Boolean written = quiet([&] { return write_vector_header(path.c_str(), &h); }, &report);
      // The count is taken while the faults are still armed, and they are switched off right after
      // it. The test's own work in the directory, such as the unlink below, would otherwise run
      // into them too.
      const long failed = failing_writes_failed();
      failing_writes_arm(nullptr, 0);
      struct stat status;
      ASSERT_EQ(stat(path.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0640u);
      // A file system turned read-only keeps the writer from removing its
      // temporary file: the layer's next holder clears it.
      if (f.error == EROFS)
        for (const std::string &name : orven_test::names_in(directory))
          if (name.compare(0, 3, "Tmp") == 0) unlink((directory + "/" + name).c_str());
      // grep exits with 0 when it finds a name, so the comparison with false demands that no name
      // beginning with Tmp is left.
      EXPECT_EQ(system(("ls '" + directory + "' | grep -q '^Tmp'").c_str()) == 0, false);
      if (failed == 0) {
        EXPECT_TRUE(written) << report;
        break;
      }
      EXPECT_FALSE(written);
      EXPECT_NE(report.find("vector header for " + path + ", which is left as it was"),
                std::string::npos)
          << report;
      EXPECT_NE(report.find(strerror(f.error)), std::string::npos) << report;
      EXPECT_EQ(orven_test::read_file(path), before);
    }
    // n is the first round without a failure, so at least 4 means that three or more writes were
    // made to fail. A lower number would suggest that the faults did not reach the writer.
    EXPECT_GE(n, 4);
  }
  vector_header r;
  init_vector_header(&r);
  // The last round of the last fault went through, so the file now holds the text stored in
  // h.description by that round.
  ASSERT_TRUE(quiet([&] { return read_vector_header(path.c_str(), &r); }));
  EXPECT_STREQ(r.description, h.description);
  free_vector_header(&r);
  free_vector_header(&h);
}

TEST_F(VectorTest, HeaderWriterChecksAndKeepsForeignFiles) {
  vector_header h;
  fill_header(&h, dir_, "w", VECTOR_AREA, false, true);
  // Over a file that is not a vector header: the reader's report, file kept.
  std::string path = dir_.file("w.hdr");
  // A raster header stands where the vector header should go. The writer reads an existing file
  // before replacing it, so the message carries the reader's name and the foreign file is kept.
  orven_test::write_file(path, "KARVEL ORV/EN raster file v1.0\n");
  EXPECT_FALSE(quiet([&] { return write_vector_header(path.c_str(), &h); }));
  EXPECT_STREQ(user_msg.function, "read_vector_header");
  EXPECT_EQ(orven_test::read_file(path), "KARVEL ORV/EN raster file v1.0\n");
  // Over an empty file it writes without reading it.
  orven_test::write_file(path, "");
  EXPECT_TRUE(quiet([&] { return write_vector_header(path.c_str(), &h); }));
  // Record checks with their steps; nothing is written and no temporary left.
  struct {
    const char *name;
    // Each case spoils one field of a valid record. Lambdas without captures convert to this plain
    // function pointer, which keeps the table simple.
    void (*change)(vector_header *);
    const char *text;
    int32_t id;
  } cases[] = {
      {"type", [](vector_header *v) { v->object_type = 4; }, "Invalid vector object type", 20},
      {"flag", [](vector_header *v) { v->object_file = 2; }, "1 or 0 expected", 25},
      {"no files", [](vector_header *v) { v->object_file = 0; }, "Vector file is missing data file",
       25},
      {"precision", [](vector_header *v) { v->horizontal_precision = 1e16; },
       "Invalid vector file horizontal precision", 39},
      {"extent", [](vector_header *v) { v->minimum_y_axis_coordinate = 50; },
       "Invalid vector file coordinate", 43},
      {"stop before start", [](vector_header *v) { v->stop_year = 2023; }, "Invalid date", 64},
      {"drawing", [](vector_header *v) { v->drawing_attributes = 3; }, "1 or 0 expected", 68},
  };
  // The file holds a valid header by now, written over the empty one. It must be the same after
  // all the refusals that follow.
  std::string before = orven_test::read_file(path);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vector_header changed;
    // A fresh record for each case keeps the changes from adding up. The extent case, for
    // instance, sets a minimum y of 50 above the maximum of 40, and the stop year 2023 lies before
    // the start in 2024.
    fill_header(&changed, dir_, "w", VECTOR_AREA, false, true);
    c.change(&changed);
    EXPECT_FALSE(quiet([&] { return write_vector_header(path.c_str(), &changed); }));
    EXPECT_EQ(msg_text(), c.text);
    EXPECT_EQ(user_msg.id, c.id);
    free_vector_header(&changed);
  }
  EXPECT_EQ(orven_test::read_file(path), before);
  EXPECT_EQ(system(("ls " + dir_.path() + " | grep -q '^Tmp'").c_str()) == 0, false);
  free_vector_header(&h);
}

// ---------------------------------------------------------------------------
// Arc, object and string files
// ---------------------------------------------------------------------------
// Starts empty, so that a test which never creates its layer tears down
// nothing.
struct Layer {
  vector_header h;
  Layer() {
    memset(&h, 0, sizeof h);
    init_vector_header(&h);
  }
  ~Layer() {
    // The descriptors are kept in the record, so the files are closed before the record is
    // released.
    close_vector_file(&h);
    free_vector_header(&h);
  }
};

// xy is flat, with x and y in turn, so its length divided by two is the number of vertices. The
// result is the byte at which the string starts in the string file, which arcs and objects store
// to find it. A vertex takes 16 bytes, so strings of five vertices written one after the other
// start at 0, 80 and 160.
uint32_t put_string(vector_header *h, std::vector<double> xy) {
  h->string_vertices = static_cast<double *>(malloc(sizeof(double) * xy.size()));
  memcpy(h->string_vertices, xy.data(), sizeof(double) * xy.size());
  h->string_number_of_vertices = static_cast<int32_t>(xy.size() / 2);
  uint32_t offset = 0;
  EXPECT_TRUE(quiet([&] { return write_string(h, &offset); }));
  // The buffer was allocated here, so it is freed here. The pointer is cleared because the record
  // is released later and must not free the same memory again.
  free(h->string_vertices);
  h->string_vertices = nullptr;
  return offset;
}

// The string is written first because the arc record needs its offset. The vertex count is taken
// from xy as given, while write_string drops repeated neighbours, so xy must not hold the same
// vertex twice in a row or the count would not match the string file.
void put_arc(vector_header *h, uint32_t id, uint8_t status, std::vector<double> xy) {
  vector_arc_header a = {};
  a.status_flag = status;
  a.arc_identifier = id;
  a.vector_string_offset = put_string(h, xy);
  a.number_of_string_vertices = static_cast<int32_t>(xy.size() / 2);
  a.minimum_x_axis_coordinate = a.maximum_x_axis_coordinate = xy[0];
  a.minimum_y_axis_coordinate = a.maximum_y_axis_coordinate = xy[1];
  // The box grows from the first vertex over the others. For {-95, 35, -94, 36, -93, 37} it ends
  // as x from -95 to -93 and y from 35 to 37.
  for (size_t k = 0; k < xy.size(); k += 2) {
    a.minimum_x_axis_coordinate = std::min(a.minimum_x_axis_coordinate, xy[k]);
    a.maximum_x_axis_coordinate = std::max(a.maximum_x_axis_coordinate, xy[k]);
    a.minimum_y_axis_coordinate = std::min(a.minimum_y_axis_coordinate, xy[k + 1]);
    a.maximum_y_axis_coordinate = std::max(a.maximum_y_axis_coordinate, xy[k + 1]);
  }
  EXPECT_TRUE(quiet([&] { return write_arc_header(&a, h); }));
}

// The parts of an object as the tests write them down. The box is given and not worked out from
// the strings, so a test can store one that is wider than the outline or otherwise does not follow
// it.
struct ObjectSpec {
  uint32_t id;
  uint32_t shared;
  uint8_t status;
  std::vector<std::vector<double>> strings;
  std::vector<uint32_t> islands, above, below;
  double box[4];  // min x, max x, min y, max y
};

// Without offsets each string is written first and its place is noted. With offsets no string is
// written and the values go into the record as they are, which lets a test store them out of
// order, twice or out of range. The counts come from spec.strings in both cases, so the two lists
// must run in parallel.
Boolean put_object(vector_header *h, const ObjectSpec &spec, std::vector<uint32_t> offsets = {}) {
  std::vector<int32_t> counts;
  bool given = !offsets.empty();
  for (size_t k = 0; k < spec.strings.size(); ++k) {
    if (!given) offsets.push_back(put_string(h, spec.strings[k]));
    counts.push_back(static_cast<int32_t>(spec.strings[k].size() / 2));
  }
  // The record takes pointers to data that may be changed, and spec is const, so its lists are
  // copied. The copies live until the write below is done.
  std::vector<uint32_t> islands = spec.islands, above = spec.above, below = spec.below;
  vector_object_header o = {};
  o.status_flag = spec.status;
  o.object_identifier = spec.id;
  o.shared_object_identifier = spec.shared;
  o.minimum_x_axis_coordinate = spec.box[0];
  o.maximum_x_axis_coordinate = spec.box[1];
  o.minimum_y_axis_coordinate = spec.box[2];
  o.maximum_y_axis_coordinate = spec.box[3];
  o.number_of_vertices_strings = static_cast<int32_t>(offsets.size());
  o.number_of_island_objects = static_cast<int32_t>(islands.size());
  o.number_of_above_objects = static_cast<int32_t>(above.size());
  o.number_of_below_objects = static_cast<int32_t>(below.size());
  o.vector_string_offset = offsets.data();
  o.number_of_string_vertices = counts.data();
  o.island_object_identifier = islands.data();
  o.above_object_identifier = above.data();
  o.below_object_identifier = below.data();
  return quiet([&] { return write_object_header(&o, h); });
}

// A closed ring: the fifth vertex repeats the first, which an area needs, since read_object
// refuses a ring that does not close. It starts at the corner (x0, y0).
std::vector<double> square(double x0, double y0, double side) {
  return {x0, y0, x0 + side, y0, x0 + side, y0 + side, x0, y0 + side, x0, y0};
}

// layer_ belongs to the derived class and dir_ to the base, so C++ destroys layer_ first and the
// files are closed before their directory goes.
class VectorFilesTest : public VectorTest {
 protected:
  void create(const char *name, uint8_t type, bool arcs, bool objects) {
    fill_header(&layer_.h, dir_, name, type, arcs, objects);
    // An empty layer starts with both counts at zero; the writers raise them with each record they
    // append.
    layer_.h.number_of_arcs = layer_.h.number_of_objects = 0;
    ASSERT_TRUE(quiet([&] { return open_vector_file(VECTOR_OPEN_CREATE, &layer_.h); }));
  }
  Layer layer_;
};

TEST_F(VectorFilesTest, ArcsReadInOrderWrapAndBySearch) {
  create("lines", VECTOR_LINE, true, false);
  vector_header *h = &layer_.h;
  put_arc(h, 1, 0, {-99, 31, -98, 32});
  put_arc(h, 2, VECTOR_DELETED, {-97, 33, -96, 34});
  put_arc(h, 3, 0, {-95, 35, -94, 36, -93, 37});
  // The deleted arc counts as a record, so the count is 3 and the next identifier 4.
  EXPECT_EQ(h->number_of_arcs, 3u);
  EXPECT_EQ(h->next_arc_identifier, 4u);
  // fill_header set the extent to -100 and 40. The values here come from the arcs alone, so the
  // first record written replaces the extent and does not merely widen it.
  EXPECT_EQ(h->minimum_x_axis_coordinate, -99);
  EXPECT_EQ(h->maximum_y_axis_coordinate, 37);
  struct stat status;
  ASSERT_EQ(stat(h->arc_file_pathname, &status), 0);
  // An arc record has a fixed length of 53 bytes: 1 for the status, 5 times 4 for the integers and
  // 4 times 8 for the box.
  EXPECT_EQ(status.st_size, 3 * 53);

  vector_arc_header a;
  ASSERT_TRUE(read_arc_header(VECTOR_RECORD_REWIND, 0, &a, h));
  // Sequential reads hand out the deleted arc 2 like the others. The fourth read wraps to the
  // first record, after which the cursor stands at 1 again.
  const uint32_t expected[] = {1, 2, 3, 1};
  for (uint32_t id : expected) {
    ASSERT_TRUE(quiet([&] { return read_arc_header(VECTOR_RECORD_NEXT, 0, &a, h); }));
    EXPECT_EQ(a.arc_identifier, id);
  }
  EXPECT_EQ(h->next_arc_number, 1u);
  // A search finds arc 3 wherever the cursor stands and leaves the cursor.
  ASSERT_TRUE(quiet([&] { return read_arc_header(VECTOR_RECORD_FIND, 3, &a, h); }));
  // Arc 3 is the third record and starts at 2 * 53 = 106.
  EXPECT_EQ(a.header_offset, 106u);
  EXPECT_EQ(h->next_arc_number, 1u);
  ASSERT_TRUE(quiet([&] { return read_arc(&a, h); }));
  ASSERT_EQ(h->arc_number_of_vertices, 3);
  // The vertices are stored flat, so positions 4 and 5 are x and y of the third vertex.
  EXPECT_EQ(h->arc_vertices[4], -93);
  EXPECT_EQ(h->arc_vertices[5], 37);
  // The deleted arc is never found by identifier.
  EXPECT_FALSE(quiet([&] { return read_arc_header(VECTOR_RECORD_FIND, 2, &a, h); }));
  EXPECT_EQ(msg_text(), "Arc identifier 2 was not encountered");
  // The index positions the next sequential read.
  uint32_t *index = nullptr;
  // The order of calls is init, build, seek and free. A seek only moves the cursor; the record
  // itself is fetched by the sequential read after it. Freeing sets the caller's pointer to null.
  ASSERT_TRUE(index_vector(VECTOR_INDEX_INIT, h, &index, 0));
  ASSERT_TRUE(quiet([&] { return index_vector(VECTOR_INDEX_BUILD, h, &index, 0); }));
  ASSERT_TRUE(quiet([&] { return index_vector(VECTOR_INDEX_SEEK, h, &index, 3); }));
  ASSERT_TRUE(quiet([&] { return read_arc_header(VECTOR_RECORD_NEXT, 0, &a, h); }));
  EXPECT_EQ(a.arc_identifier, 3u);
  EXPECT_TRUE(index_vector(VECTOR_INDEX_FREE, h, &index, 0));
  EXPECT_EQ(index, nullptr);
}

// Block reads of arc headers give what single reads give, stop at the end
// instead of wrapping, and stop before a record that single reads refuse, so
// that the single read of it reports the failure as before.
TEST_F(VectorFilesTest, ArcBlocksMatchSingleReadsAndStopBeforeBadRecords) {
  create("blocks", VECTOR_LINE, true, false);
  vector_header *h = &layer_.h;
  for (uint32_t id = 1; id <= 7; ++id)
    put_arc(h, id, id == 4 ? VECTOR_DELETED : 0, {-99.0 + id, 31, -98.5 + id, 32});
  // Single reads fill the reference. The block buffer has room for one record more than the file
  // holds, so a request can go past the end.
  std::vector<vector_arc_header> single(7), block(8);
  ASSERT_TRUE(read_arc_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  for (auto &a : single)
    ASSERT_TRUE(quiet([&] { return read_arc_header(VECTOR_RECORD_NEXT, 0, &a, h); }));
  ASSERT_TRUE(read_arc_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  // Of seven records the first call takes three and the second the remaining four, though five
  // were asked for. The third returns 0 and the cursor stays at 7, where a single read would have
  // wrapped.
  EXPECT_EQ(read_next_arc_headers(h, block.data(), 3), 3u);
  EXPECT_EQ(read_next_arc_headers(h, block.data() + 3, 5), 4u);  // no wrap past the last
  EXPECT_EQ(read_next_arc_headers(h, block.data(), 1), 0u);
  EXPECT_EQ(h->next_arc_number, 7u);
  ASSERT_TRUE(read_arc_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  EXPECT_EQ(read_next_arc_headers(h, block.data(), 8), 7u);
  for (size_t k = 0; k < 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(block[k].status_flag, single[k].status_flag);
    EXPECT_EQ(block[k].arc_identifier, single[k].arc_identifier);
    EXPECT_EQ(block[k].vector_string_offset, single[k].vector_string_offset);
    EXPECT_EQ(block[k].minimum_x_axis_coordinate, single[k].minimum_x_axis_coordinate);
    EXPECT_EQ(block[k].maximum_y_axis_coordinate, single[k].maximum_y_axis_coordinate);
    EXPECT_EQ(block[k].header_offset, single[k].header_offset);
  }

  // Record 5 with its minimum x above its maximum.
  unsigned char bad[8] = {0x40, 0x8f, 0x40, 0, 0, 0, 0, 0};  // 1000.0
  // Record 5 starts at 4 * 53 = 212 and its minimum x lies 21 bytes further, after the status and
  // five integers. The value becomes 1000 against a maximum of -98.5 + 5 = -93.5. pwrite is used
  // so that the position of the shared descriptor does not move.
  ASSERT_EQ(pwrite(h->arc_file_desc, bad, 8, 4 * 53 + 21), 8);
  ASSERT_TRUE(read_arc_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  // The four sound records come through. The second call then gets nothing, because the cursor
  // stands right at the bad record, and it is the single read that has to name the fault.
  EXPECT_EQ(read_next_arc_headers(h, block.data(), 8), 4u);
  EXPECT_EQ(read_next_arc_headers(h, block.data(), 8), 0u);
  vector_arc_header a;
  EXPECT_FALSE(quiet([&] { return read_arc_header(VECTOR_RECORD_NEXT, 0, &a, h); }));
  EXPECT_EQ(msg_text(), "Invalid minimum x-axis coordinate");

  // A file shorter than its count: nothing from a block that runs past its
  // end; single reads go as far as the file does and report the short read.
  ASSERT_EQ(ftruncate(h->arc_file_desc, 3 * 53), 0);
  ASSERT_TRUE(read_arc_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  EXPECT_EQ(read_next_arc_headers(h, block.data(), 8), 0u);
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(quiet([&] { return read_arc_header(VECTOR_RECORD_NEXT, 0, &a, h); }));
  EXPECT_FALSE(quiet([&] { return read_arc_header(VECTOR_RECORD_NEXT, 0, &a, h); }));
  // The fourth single read finds no more bytes, and 106 is its code for the short read.
  EXPECT_EQ(user_msg.option, 106);
}

TEST_F(VectorFilesTest, StringsDropRepeatsAndRefuseDegenerateOnes) {
  create("strings", VECTOR_LINE, true, false);
  vector_header *h = &layer_.h;
  double xy[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3};
  h->string_vertices = static_cast<double *>(malloc(sizeof xy));
  memcpy(h->string_vertices, xy, sizeof xy);
  h->string_number_of_vertices = 5;
  // A value that the first string cannot have. It has to be overwritten with 0, the start of the
  // empty file.
  uint32_t offset = 99;
  ASSERT_TRUE(write_string(h, &offset));
  EXPECT_EQ(offset, 0u);
  // The five vertices are (1,1) twice, (2,2) twice and (3,3). Dropping repeated neighbours leaves
  // three, in the record's own buffer and count as well as in the file, where they take 3 * 16 =
  // 48 bytes.
  EXPECT_EQ(h->string_number_of_vertices, 3);
  std::string bytes = orven_test::read_file(h->string_file_pathname);
  ASSERT_EQ(bytes.size(), 48u);
  // Big-endian x of the second vertex: 2.0 is 0x4000000000000000.
  EXPECT_EQ(static_cast<unsigned char>(bytes[16]), 0x40);
  EXPECT_EQ(bytes[17], 0);
  h->string_number_of_vertices = 2;  // A, A
  // After the first write the second vertex is (2,2). Setting it back to (1,1) makes both vertices
  // equal, so the string would shrink to a single point.
  h->string_vertices[2] = 1;
  h->string_vertices[3] = 1;
  EXPECT_FALSE(quiet([&] { return write_string(h, &offset); }));
  EXPECT_EQ(msg_text(), "String degenerates into a single vertex");
  EXPECT_EQ(orven_test::read_file(h->string_file_pathname).size(), 48u);
}

TEST_F(VectorFilesTest, ObjectsReadBackSortedAndRefuseBrokenRecords) {
  create("areas", VECTOR_AREA, false, true);
  vector_header *h = &layer_.h;
  // Three strings written at 0, 80, 160 (5 vertices each) and stored out of order.
  std::vector<double> s0 = square(-99, 31, 1), s1 = square(-98, 31, 1), s2 = square(-97, 31, 1);
  uint32_t o0 = put_string(h, s0), o1 = put_string(h, s1), o2 = put_string(h, s2);
  ASSERT_EQ(o2, 160u);
  // Strings, offsets and islands are all out of order on purpose. The writer stores them as given
  // and the reader has to sort them, which the checks after the read look for.
  ObjectSpec spec = {5, 0, 0, {s2, s0, s1}, {9, 7}, {}, {}, {-99, -96, 31, 32}};
  ASSERT_TRUE(put_object(h, spec, {o2, o0, o1}));
  EXPECT_EQ(h->minimum_x_axis_coordinate, -99);  // first object sets the extent
  ObjectSpec wider = {6, 0, 0, {s0}, {}, {}, {}, {-99.5, -96, 30, 32}};
  // The second box reaches further west and south than the first, so the header's extent must grow
  // on those two sides.
  ASSERT_TRUE(put_object(h, wider, {o0}));
  EXPECT_EQ(h->minimum_x_axis_coordinate, -99.5);
  EXPECT_EQ(h->minimum_y_axis_coordinate, 30);
  // Two records give a next identifier of 3, although the identifiers stored are 5 and 6.
  EXPECT_EQ(h->next_object_identifier, 3u);

  vector_object_header o;
  // The record starts as plain stack memory, and reading fills it with arrays that belong to it.
  // Init gives it empty pointers before the first read, and release at the end gives the arrays
  // back.
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_NEXT, 0, &o, h); }));
  EXPECT_EQ(o.vector_string_offset[0], 0u);
  EXPECT_EQ(o.vector_string_offset[1], 80u);
  EXPECT_EQ(o.vector_string_offset[2], 160u);
  EXPECT_EQ(o.island_object_identifier[0], 7u);
  EXPECT_EQ(o.island_object_identifier[1], 9u);
  // The first record takes 57 fixed bytes, 3 * 8 for its strings and 2 * 4 for its islands, 89 in
  // all, and the cursor stands at the record behind it.
  EXPECT_EQ(h->next_object_offset, 57u + 24 + 8);

  // Checks of the writer: the file keeps its size.
  struct stat before, after;
  ASSERT_EQ(stat(h->object_file_pathname, &before), 0);
  ObjectSpec one_vertex = {7, 0, 0, {{-99, 31}}, {}, {}, {}, {-99, -99, 31, 31}};
  EXPECT_FALSE(put_object(h, one_vertex, {0}));
  EXPECT_EQ(msg_text(), "Invalid number of vertices");
  ObjectSpec far_offset = {7, 0, 0, {s0}, {}, {}, {}, {-99, -98, 31, 32}};
  // 0x80000000 is one more than the largest signed 32 bit number and is refused as an offset.
  EXPECT_FALSE(put_object(h, far_offset, {0x80000000u}));
  EXPECT_EQ(msg_text(), "Invalid vector string offset");
  ASSERT_EQ(stat(h->object_file_pathname, &after), 0);
  EXPECT_EQ(before.st_size, after.st_size);

  // Read checks: redundant offsets; the later of two failing checks.
  ObjectSpec twice = {8, 0, 0, {s0, s0}, {}, {}, {}, {-99, -98, 31, 32}};
  // The writer takes the same offset twice without complaint, so the record reaches the file and
  // the reader is the one to refuse it.
  ASSERT_TRUE(put_object(h, twice, {0, 0}));
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  EXPECT_FALSE(quiet([&] { return read_object_header(VECTOR_RECORD_FIND, 8, &o, h); }));
  EXPECT_EQ(msg_text(), "Redundant vector string offsets");
  EXPECT_EQ(user_msg.id, 219);
  // A read that fails hands back no arrays, so the caller cannot go on with half a record.
  EXPECT_EQ(o.vector_string_offset, nullptr);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
}

// Big-endian fields of a file's bytes.
uint32_t be32(const std::string &bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}
double be_double(const std::string &bytes, size_t at) {
  // The first four bytes are the upper half. The bits are copied into the double, since a cast
  // would convert the number instead of reinterpreting it.
  uint64_t bits = static_cast<uint64_t>(be32(bytes, at)) << 32 | be32(bytes, at + 4);
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

TEST_F(VectorFilesTest, RecordsHaveTheirFieldsAtTheNamedOffsets) {
  create("layout", VECTOR_AREA, true, true);
  vector_header *h = &layer_.h;
  vector_arc_header a = {};
  // The byte patterns differ from field to field and within each field, so two fields swapped or a
  // reversed byte order cannot pass. The coordinates are sums of powers of two and compare
  // exactly.
  a.status_flag = 7;
  a.arc_identifier = 0x01020304;
  a.vector_string_offset = 0x05060708;
  // No string of this length exists in the layer. The arc writer stores offset and count without
  // looking into the string file.
  a.number_of_string_vertices = 0x0a0b0c0f;
  a.object_1_identifier = 0x11121314;
  a.object_2_identifier = 0x15161718;
  a.minimum_x_axis_coordinate = -99.5;
  a.maximum_x_axis_coordinate = -98.25;
  a.minimum_y_axis_coordinate = 31.125;
  a.maximum_y_axis_coordinate = 32.0625;
  ASSERT_TRUE(quiet([&] { return write_arc_header(&a, h); }));
  std::string arc = orven_test::read_file(h->arc_file_pathname);
  ASSERT_EQ(arc.size(), 53u);
  EXPECT_EQ(static_cast<unsigned char>(arc[0]), 7);
  EXPECT_EQ(be32(arc, 1), 0x01020304u);
  EXPECT_EQ(be32(arc, 5), 0x05060708u);
  EXPECT_EQ(be32(arc, 9), 0x0a0b0c0fu);
  EXPECT_EQ(be32(arc, 13), 0x11121314u);
  EXPECT_EQ(be32(arc, 17), 0x15161718u);
  EXPECT_EQ(be_double(arc, 21), -99.5);
  EXPECT_EQ(be_double(arc, 29), -98.25);
  EXPECT_EQ(be_double(arc, 37), 31.125);
  EXPECT_EQ(be_double(arc, 45), 32.0625);

  // An object with S = 2, I = 1, A = 2, B = 1: 57 + 16 + 4 + 8 + 4 bytes.
  uint32_t offsets[2] = {0x00000100, 0x00000040};
  int32_t counts[2] = {5, 0x00010203};
  uint32_t islands[1] = {0x21222324}, above[2] = {0x31323334, 0x35363738}, below[1] = {0x41424344};
  vector_object_header o = {};
  o.status_flag = 2;
  o.object_identifier = 0x0badcafe;
  o.shared_object_identifier = 0x01010101;
  o.minimum_x_axis_coordinate = -99.5;
  o.maximum_x_axis_coordinate = -98.25;
  o.minimum_y_axis_coordinate = 31.125;
  o.maximum_y_axis_coordinate = 32.0625;
  o.number_of_vertices_strings = 2;
  o.number_of_island_objects = 1;
  o.number_of_above_objects = 2;
  o.number_of_below_objects = 1;
  o.vector_string_offset = offsets;
  o.number_of_string_vertices = counts;
  o.island_object_identifier = islands;
  o.above_object_identifier = above;
  o.below_object_identifier = below;
  ASSERT_TRUE(quiet([&] { return write_object_header(&o, h); }));
  std::string obj = orven_test::read_file(h->object_file_pathname);
  ASSERT_EQ(obj.size(), 57u + 16 + 4 + 8 + 4);
  EXPECT_EQ(static_cast<unsigned char>(obj[0]), 2);
  EXPECT_EQ(be32(obj, 1), 0x0badcafeu);
  EXPECT_EQ(be32(obj, 5), 0x01010101u);
  EXPECT_EQ(be_double(obj, 9), -99.5);
  EXPECT_EQ(be_double(obj, 17), -98.25);
  EXPECT_EQ(be_double(obj, 25), 31.125);
  EXPECT_EQ(be_double(obj, 33), 32.0625);
  // The four counts follow the box in the order strings, islands, above, below. The island count
  // at byte 45 is the field that later tests overwrite in the file to make a record claim too
  // much.
  EXPECT_EQ(be32(obj, 41), 2u);
  EXPECT_EQ(be32(obj, 45), 1u);
  EXPECT_EQ(be32(obj, 49), 2u);
  EXPECT_EQ(be32(obj, 53), 1u);
  // The strings pair by pair, in the order given (the writer does not sort).
  EXPECT_EQ(be32(obj, 57), 0x100u);
  EXPECT_EQ(be32(obj, 61), 5u);
  EXPECT_EQ(be32(obj, 65), 0x40u);
  EXPECT_EQ(be32(obj, 69), 0x00010203u);
  EXPECT_EQ(be32(obj, 73), 0x21222324u);
  EXPECT_EQ(be32(obj, 77), 0x31323334u);
  EXPECT_EQ(be32(obj, 81), 0x35363738u);
  EXPECT_EQ(be32(obj, 85), 0x41424344u);
}

// The writers look at a zero identifier first, so a later failing check is
// the one reported, as the readers do.
TEST_F(VectorFilesTest, WritersReportTheLastFailingCheck) {
  create("checks", VECTOR_AREA, true, true);
  vector_header *h = &layer_.h;
  uint32_t offsets[1] = {0};
  int32_t counts[1] = {5};
  // In the second case both the zero identifier and the crossed box are wrong, and the box is
  // reported. In the fourth the box and the island count are wrong, and the count is reported
  // because it is checked last.
  struct {
    uint32_t id;
    double min_x, max_x;
    int32_t islands;
    const char *text;
  } cases[] = {
      {0, -99, -98, 0, "Vector file object file object identifier 0"},
      {0, -98, -99, 0, "Invalid minimum x-axis coordinate"},
      {0, -99, -98, -1, "Invalid number of island objects"},
      {3, -98, -99, -1, "Invalid number of island objects"},
  };
  for (const auto &c : cases) {
    vector_object_header o = {};
    o.object_identifier = c.id;
    o.minimum_x_axis_coordinate = c.min_x;
    o.maximum_x_axis_coordinate = c.max_x;
    o.minimum_y_axis_coordinate = 31;
    o.maximum_y_axis_coordinate = 32;
    o.number_of_vertices_strings = 1;
    o.number_of_island_objects = c.islands;
    o.vector_string_offset = offsets;
    o.number_of_string_vertices = counts;
    orven_test::reset_user_msg();
    EXPECT_FALSE(quiet([&] { return write_object_header(&o, h); })) << c.text;
    EXPECT_EQ(msg_text(), c.text);
    EXPECT_EQ(user_msg.id, 0);

    vector_arc_header a = {};
    a.arc_identifier = c.id;
    a.number_of_string_vertices = 2;
    a.minimum_x_axis_coordinate = c.min_x;
    a.maximum_x_axis_coordinate = c.max_x;
    a.minimum_y_axis_coordinate = 31;
    a.maximum_y_axis_coordinate = 32;
    // An arc has no islands, so it can fail only for its identifier or its box. Each case listed
    // has one of these two faults; the test is there for a case that would fail for its islands
    // alone.
    bool arc_fails = c.id == 0 || c.min_x > c.max_x;
    if (!arc_fails) continue;
    EXPECT_FALSE(quiet([&] { return write_arc_header(&a, h); }));
    EXPECT_EQ(msg_text(), c.min_x > c.max_x ? "Invalid minimum x-axis coordinate"
                                            : "Vector file arc file arc identifier 0");
  }
  // Records that were refused must not have been counted.
  EXPECT_EQ(h->number_of_objects, 0u);
  EXPECT_EQ(h->number_of_arcs, 0u);
}

TEST_F(VectorFilesTest, ObjectSearchStartsAtTheCursor) {
  create("search", VECTOR_AREA, false, true);
  vector_header *h = &layer_.h;
  for (uint32_t id = 1; id <= 5; ++id) {
    ObjectSpec spec = {id, id, 0,  {square(-99 + id, 31, 1)},
                       {}, {}, {}, {-99.0 + id, -98.0 + id, 31, 32}};
    ASSERT_TRUE(put_object(h, spec));
  }
  vector_object_header o;
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  // Four reads leave the cursor at object 5. The search for 3 looks from there to the end and does
  // not wrap, so it fails, unlike the search for an arc, which finds its record from any position.
  // After a rewind the same search succeeds.
  for (int k = 0; k < 4; ++k)
    ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_NEXT, 0, &o, h); }));
  EXPECT_FALSE(quiet([&] { return read_object_header(VECTOR_RECORD_FIND, 3, &o, h); }));
  EXPECT_EQ(msg_text(), "Object identifier 3 was not encountered");
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_FIND, 3, &o, h); }));
  EXPECT_EQ(o.object_identifier, 3u);
  // A successful search moves the cursor behind the record it found, again unlike the search for
  // an arc.
  EXPECT_EQ(h->next_object_number, 3u);
  // Option 4 with no match succeeds and leaves the record.
  ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_FIND_SHARED, 42, &o, h); }));
  EXPECT_EQ(o.object_identifier, 3u);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
}

TEST_F(VectorFilesTest, IndexFindsIdentifiersWrittenOutOfOrder) {
  create("index", VECTOR_AREA, false, true);
  vector_header *h = &layer_.h;
  // The identifiers do not follow the places in the file, so a look-up that took the identifier
  // for a position would read the wrong object.
  for (uint32_t id : {3u, 1u, 2u}) {
    ObjectSpec spec = {id, 0,  0,  {square(-99 + id, 31, 1)},
                       {}, {}, {}, {-99.0 + id, -98.0 + id, 31, 32}};
    ASSERT_TRUE(put_object(h, spec));
  }
  uint32_t *index = nullptr;
  ASSERT_TRUE(quiet([&] { return index_vector(VECTOR_INDEX_BUILD, h, &index, 0); }));
  vector_object_header o;
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  for (uint32_t id : {1u, 2u, 3u}) {
    ASSERT_TRUE(quiet([&] { return index_vector(VECTOR_INDEX_SEEK, h, &index, id); }));
    ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_NEXT, 0, &o, h); }));
    EXPECT_EQ(o.object_identifier, id);
  }
  EXPECT_FALSE(quiet([&] { return index_vector(VECTOR_INDEX_SEEK, h, &index, 4); }));
  EXPECT_EQ(msg_text(), "Item with identifier 4 not found");
  EXPECT_EQ(user_msg.id, 2);
  // A look-up that finds nothing leaves the index in place, and the caller still has to free it.
  EXPECT_NE(index, nullptr);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
  index_vector(VECTOR_INDEX_FREE, h, &index, 0);
}

// After a look-up the cursor stands on the record's place in the file, so
// the sequential reads that follow go on in file order and wrap only after
// the file's last record, whatever order the identifiers were written in.
TEST_F(VectorFilesTest, IndexLookUpThenSequentialReadsFollowTheFile) {
  const uint32_t written[] = {3, 1, 2};  // file order
  // Identifier 1 is the second record, so its place is 1. From there the file gives 1 and 2, and
  // the third read wraps to 3, the first record.
  struct {
    uint32_t id;
    uint32_t place;     // the record's place in the file
    uint32_t reads[3];  // identifiers of the next three sequential reads
  } cases[] = {
      {3, 0, {3, 1, 2}},
      {1, 1, {1, 2, 3}},
      {2, 2, {2, 3, 1}},
  };
  for (bool lines : {true, false}) {
    SCOPED_TRACE(lines ? "line layer" : "area layer");
    // A layer of its own for each round, closed when the round ends; the fixture's layer_ holds
    // just one.
    Layer layer{};
    fill_header(&layer.h, dir_, lines ? "seek_lines" : "seek_areas",
                lines ? VECTOR_LINE : VECTOR_AREA, lines, !lines);
    layer.h.number_of_arcs = layer.h.number_of_objects = 0;
    ASSERT_TRUE(quiet([&] { return open_vector_file(VECTOR_OPEN_CREATE, &layer.h); }));
    vector_header *h = &layer.h;
    for (uint32_t id : written) {
      if (lines) {
        put_arc(h, id, 0, {-99.0 + id, 31, -98.0 + id, 32});
      } else {
        ObjectSpec spec = {id, 0,  0,  {square(-99 + id, 31, 1)},
                           {}, {}, {}, {-99.0 + id, -98.0 + id, 31, 32}};
        ASSERT_TRUE(put_object(h, spec));
      }
    }
    uint32_t *index = nullptr;
    ASSERT_TRUE(quiet([&] { return index_vector(VECTOR_INDEX_BUILD, h, &index, 0); }));
    vector_arc_header a;
    vector_object_header o;
    read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
    for (const auto &c : cases) {
      ASSERT_TRUE(quiet([&] { return index_vector(VECTOR_INDEX_SEEK, h, &index, c.id); }));
      // The cursor's number is checked as well as its offset, since the number decides when a
      // sequential read wraps. A wrong number would show only later, as a wrap that comes too
      // early or too late.
      EXPECT_EQ(lines ? h->next_arc_number : h->next_object_number, c.place) << c.id;
      for (uint32_t expected : c.reads) {
        uint32_t got = 0;
        if (lines) {
          ASSERT_TRUE(quiet([&] { return read_arc_header(VECTOR_RECORD_NEXT, 0, &a, h); }));
          got = a.arc_identifier;
        } else {
          ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_NEXT, 0, &o, h); }));
          got = o.object_identifier;
        }
        EXPECT_EQ(got, expected) << "after the look-up of " << c.id;
      }
    }
    read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
    index_vector(VECTOR_INDEX_FREE, h, &index, 0);
  }
}

// A search and an index read a file of thousands of objects through a
// buffer of many records: records of different lengths that straddle the
// buffer's ends, identifiers out of order and an identifier whose first
// record is deleted are found where a record-by-record walk finds them.
TEST_F(VectorFilesTest, SearchesAndTheIndexFindWhatAWalkFindsInALargeFile) {
  create("large", VECTOR_AREA, false, true);
  vector_header *h = &layer_.h;
  const uint32_t count = 6000;
  for (uint32_t k = 0; k < count; ++k) {
    // 7919 is a prime that does not divide 6000, so the products run through all remainders and
    // each identifier from 1 to 6000 comes up once. For k = 1 the remainder is 1919 and the
    // identifier 1920.
    const uint32_t id = (k * 7919u) % count + 1;  // each once, out of order
    std::vector<uint32_t> islands;                // 0 to 6, for records of different lengths
    for (uint32_t j = 0; j < k % 7; ++j) islands.push_back(count + 1 + 7 * k + j);
    ObjectSpec spec = {id, 0, 0, {square(-99, 31, 0.5)}, islands, {}, {}, {-99, -98.5, 31, 31.5}};
    ASSERT_TRUE(put_object(h, spec));
  }
  // A later record of identifier 7, the first one deleted
  ObjectSpec again = {7, 0, 0, {square(-99, 31, 0.5)}, {1, 2, 3}, {}, {}, {-99, -98.5, 31, 31.5}};
  ASSERT_TRUE(put_object(h, again));
  struct stat status;
  ASSERT_EQ(fstat(h->object_file_desc, &status), 0);
  ASSERT_GT(status.st_size, 256 * 1024) << "the file must span more than one buffer";

  // The walk: every record, its place and its islands
  std::map<uint32_t, std::pair<uint32_t, int32_t>> walked;  // first live record of each id
  std::vector<uint32_t> deleted_at;
  vector_object_header o;
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  // There are count + 1 records because of the second 7. The place of the first 7 is noted and
  // skipped, so the map holds for each identifier the record that a search should find.
  for (uint32_t k = 0; k <= count; ++k) {
    ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_NEXT, 0, &o, h); }))
        << "record " << k << ": " << msg_text();
    if (o.object_identifier == 7 && deleted_at.empty()) {
      deleted_at.push_back(o.header_offset);
      continue;
    }
    walked.emplace(o.object_identifier,
                   std::make_pair(o.header_offset, o.number_of_island_objects));
  }
  ASSERT_EQ(walked.size(), count);
  // The first record of 7 deleted in place
  const unsigned char deleted = VECTOR_DELETED;
  // The status is the first byte of a record, so writing one byte at the record's start marks it
  // as deleted. This comes after the walk, which needed both records of 7, and before the index is
  // built.
  ASSERT_EQ(pwrite(h->object_file_desc, &deleted, 1, deleted_at[0]), 1);

  uint32_t *index = nullptr;
  ASSERT_TRUE(quiet([&] { return index_vector(VECTOR_INDEX_BUILD, h, &index, 0); }));
  for (const auto &[id, place] : walked) {
    if (id % 5 != 0 && id != 7) continue;  // a search passes half the file on average
    // A search starts at the cursor, so each one begins with a rewind; otherwise records that lie
    // before the last find would be missed.
    ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
    ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_FIND, id, &o, h); })) << id;
    EXPECT_EQ(o.object_identifier, id);
    EXPECT_EQ(o.header_offset, place.first) << id;
    EXPECT_EQ(o.number_of_island_objects, place.second) << id;
  }
  // The index holds every record by identifier, the deleted one included
  std::set<std::pair<uint32_t, uint32_t>> indexed, expected;
  // The index is a flat array of pairs, the identifier and then the record's offset. Comparing
  // sets leaves the order of the two entries for 7 open.
  for (uint32_t k = 0; k <= count; ++k) indexed.emplace(index[2 * k], index[2 * k + 1]);
  for (const auto &[id, place] : walked) expected.emplace(id, place.first);
  expected.emplace(7, deleted_at[0]);
  EXPECT_TRUE(indexed == expected);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
  index_vector(VECTOR_INDEX_FREE, h, &index, 0);
}

// What a pass reads while the layer's files are read ahead is what reading
// record by record gives: across the blocks, a ring larger than a block,
// in the file's order and out of it; a record whose counts run past the
// end refused alike; and what is written once the pass ends read as
// written.
TEST_F(VectorFilesTest, OutlinesReadAheadAreTheOnesReadOneByOne) {
  create("ahead", VECTOR_AREA, false, true);
  vector_header *h = &layer_.h;
  const uint32_t count = 3000, large = 1500;
  for (uint32_t k = 0; k < count; ++k) {
    std::vector<double> ring = square(-99 + 0.001 * k, 31, 0.0005);
    if (k == large) {  // 6,000 vertices: 96 kB of the string file in one read
      // The ring has 6001 vertices with the closing one, 96,016 bytes in all, more than one block
      // of 64 * 1024, so a single string has to be put together from several blocks.
      ring.clear();
      for (int v = 0; v < 6000; ++v)
        ring.insert(ring.end(), {-99 + 0.5 * std::cos(v * 2 * M_PI / 6000),
                                 31 + 0.5 * std::sin(v * 2 * M_PI / 6000)});
      // The first vertex is copied to close the ring. Computing it again from the full angle could
      // differ in the last bits, and the ring would not count as closed.
      ring.insert(ring.end(), {ring[0], ring[1]});
    }
    std::vector<uint32_t> islands;
    for (uint32_t j = 0; j < k % 4; ++j) islands.push_back(count + 1 + 4 * k + j);
    ASSERT_TRUE(put_object(h, {k + 1, 0, 0, {ring}, islands, {}, {}, {-99.5, -95, 30.5, 31.5}}));
  }
  struct outline {
    uint32_t id = 0, offset = 0;
    std::vector<uint32_t> islands;
    std::vector<double> ring;
    bool operator==(const outline &o) const {
      return id == o.id && offset == o.offset && islands == o.islands && ring == o.ring;
    }
  };
  vector_object_header o;
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  // Sets the cursor by hand, so records can be read in any order. The number 0 stays below the
  // count, so the read takes the offset as it is and does not wrap. Record and outline are copied
  // out because the next read reuses their arrays.
  auto read_at = [&](uint32_t offset, outline *out) {
    h->next_object_number = 0;
    h->next_object_offset = offset;
    if (!quiet([&] { return read_object_header(VECTOR_RECORD_NEXT, 0, &o, h); }) ||
        !quiet([&] { return read_object(&o, h); }))
      return false;
    out->id = o.object_identifier;
    out->offset = o.header_offset;
    out->islands.assign(o.island_object_identifier,
                        o.island_object_identifier + o.number_of_island_objects);
    out->ring.assign(h->object_vertices, h->object_vertices + 2 * h->object_number_of_vertices[0]);
    return true;
  };
  // Record by record, each read from the file
  std::vector<outline> expected(count);
  // The reference is read before any read-ahead object exists. After the loop offset stands behind
  // the last record, which is where the object appended later on will begin, and it is used again
  // there.
  uint32_t offset = 0;
  for (uint32_t k = 0; k < count; ++k) {
    ASSERT_TRUE(read_at(offset, &expected[k])) << k << ": " << msg_text();
    offset = h->next_object_offset;
  }
  struct stat status;
  ASSERT_EQ(fstat(h->string_file_desc, &status), 0);
  ASSERT_GT(status.st_size, 4 * 64 * 1024) << "the strings must span several blocks";
  ASSERT_EQ(expected[large].ring.size(), 2u * 6001);

  const struct {
    const char *order;
    bool nested;
  } passes[] = {{"forward", false}, {"backward", false}, {"strided", true}};
  for (const auto &pass : passes) {
    // Reading ahead lasts as long as this object, here for one pass. The strided pass holds a
    // second one on the same header at the same time.
    vector_read_ahead ahead(h);
    std::unique_ptr<vector_read_ahead> inner;
    if (pass.nested) inner.reset(new vector_read_ahead(h));
    for (uint32_t n = 0; n < count; ++n) {
      // The first letter picks the order. The stride 997 is a prime that does not divide 3000, so
      // each record is still read once: n = 4 gives 3988 % 3000 = 988.
      const uint32_t k = pass.order[0] == 'f'   ? n
                         : pass.order[0] == 'b' ? count - 1 - n
                                                : (n * 997) % count;
      outline got;
      ASSERT_TRUE(read_at(expected[k].offset, &got))
          << pass.order << " " << k << ": " << msg_text();
      ASSERT_TRUE(got == expected[k]) << pass.order << " " << k;
    }
  }

  // Written after the passes: a new record, and the last one's counts
  // made to run past the end of the file
  ASSERT_TRUE(
      put_object(h, {count + 1, 0, 0, {square(-97, 31, 1)}, {7}, {}, {}, {-97, -96, 31, 32}}));
  outline added;
  {
    // The object was appended after the earlier passes ended, so blocks kept from them would lack
    // it. A new read-ahead has to show the file as it is now.
    vector_read_ahead ahead(h);
    ASSERT_TRUE(read_at(offset, &added)) << msg_text();
  }
  EXPECT_EQ(added.id, count + 1);
  EXPECT_EQ(added.islands, std::vector<uint32_t>{7});
  EXPECT_EQ(added.ring, square(-97, 31, 1));
  const unsigned char islands[4] = {0, 0, 0x03, 0xe8};
  // Byte 45 of the record is its island count, raised here from 1 to 0x3e8 = 1000. Those islands
  // would take 4000 bytes, far more than is left in the file.
  ASSERT_EQ(pwrite(h->object_file_desc, islands, 4, offset + 45), 4);
  for (const bool ahead_on : {false, true}) {
    std::unique_ptr<vector_read_ahead> ahead;
    if (ahead_on) ahead.reset(new vector_read_ahead(h));
    outline refused;
    EXPECT_FALSE(read_at(offset, &refused)) << ahead_on;
    // The same code with and without reading ahead: the check against the file's end must not
    // depend on where the bytes come from.
    EXPECT_EQ(user_msg.option, 113) << ahead_on;
  }
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
}

TEST_F(VectorFilesTest, CountsBeyondTheFileAreRefusedBeforeAllocating) {
  create("bounds", VECTOR_AREA, false, true);
  vector_header *h = &layer_.h;
  ObjectSpec spec = {1, 0, 0, {square(-99, 31, 1)}, {}, {}, {}, {-99, -98, 31, 32}};
  ASSERT_TRUE(put_object(h, spec));
  // A record claiming 2^31 - 1 islands.
  int fd = h->object_file_desc;
  unsigned char huge[4] = {0x7f, 0xff, 0xff, 0xff};
  // At 4 bytes each these islands would need about 8 GB. The reader has to compare the count with
  // the size of the file before it asks for memory.
  ASSERT_EQ(pwrite(fd, huge, 4, 45), 4);
  vector_object_header o;
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  EXPECT_FALSE(quiet([&] { return read_object_header(VECTOR_RECORD_NEXT, 0, &o, h); }));
  EXPECT_EQ(user_msg.option, 113);
  // A header count far above what the file holds.
  h->number_of_objects = 4000000000u;
  uint32_t *index = nullptr;
  EXPECT_FALSE(quiet([&] { return index_vector(VECTOR_INDEX_BUILD, h, &index, 0); }));
  EXPECT_EQ(user_msg.option, 113);
  EXPECT_EQ(index, nullptr);
  // The count goes back to the one record that is really in the file.
  h->number_of_objects = 1;
}

// A record whose counts run past the end of the file, read after a sound
// one: the sound record's arrays must not outlive the failure.
TEST_F(VectorFilesTest, RecordPastTheFileEndReleasesThePreviousArrays) {
  create("short", VECTOR_AREA, false, true);
  vector_header *h = &layer_.h;
  ASSERT_TRUE(put_object(h, {1, 0, 0, {square(-99, 31, 1)}, {2}, {}, {}, {-99, -98, 31, 32}}));
  ASSERT_TRUE(put_object(h, {2, 0, 0, {square(-97, 31, 1)}, {}, {}, {}, {-97, -96, 31, 32}}));
  // The second record starts after the first's 57 fixed bytes, its one
  // string (8) and its one island (4); claim 1000 islands for it.
  unsigned char islands[4] = {0, 0, 0x03, 0xe8};
  ASSERT_EQ(pwrite(h->object_file_desc, islands, 4, 57 + 8 + 4 + 45), 4);

  vector_object_header o;
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
  ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_NEXT, 0, &o, h); }));
  // The first record has an island, so there is an array to lose. Without this check the null
  // pointers after the failure would prove nothing.
  ASSERT_NE(o.island_object_identifier, nullptr);
  EXPECT_FALSE(quiet([&] { return read_object_header(VECTOR_RECORD_NEXT, 0, &o, h); }));
  EXPECT_EQ(user_msg.option, 113);
  EXPECT_EQ(o.vector_string_offset, nullptr);
  EXPECT_EQ(o.number_of_string_vertices, nullptr);
  EXPECT_EQ(o.island_object_identifier, nullptr);
  // The extent walks the same records: refused, nothing held, extent kept.
  h->minimum_x_axis_coordinate = 5;
  EXPECT_FALSE(quiet([&] { return string_limits(h); }));
  EXPECT_EQ(user_msg.option, 113);
  EXPECT_EQ(h->minimum_x_axis_coordinate, 5);
}

TEST_F(VectorFilesTest, FailedAppendIsCutBack) {
  create("full", VECTOR_LINE, true, false);
  vector_header *h = &layer_.h;
  put_arc(h, 1, 0, {-99, 31, -98, 32});
  struct stat status;
  ASSERT_EQ(stat(h->arc_file_pathname, &status), 0);
  // Let the file grow by 20 bytes only: the 53-byte record is cut short.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old_limit, limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  limit = old_limit;
  // Only the soft limit is lowered, to 53 + 20 = 73 bytes. The hard limit stays, so the old value
  // can be restored without privileges.
  limit.rlim_cur = static_cast<rlim_t>(status.st_size + 20);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  vector_arc_header a = {};
  a.arc_identifier = 2;
  a.number_of_string_vertices = 2;
  a.minimum_x_axis_coordinate = a.maximum_x_axis_coordinate = -99;
  a.minimum_y_axis_coordinate = a.maximum_y_axis_coordinate = 31;
  Boolean written = quiet([&] { return write_arc_header(&a, h); });
  // The limit holds for all files the process writes, so it is lifted before the checks, which may
  // have something to report.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(written);
  EXPECT_EQ(user_msg.option, 107);
  ASSERT_EQ(stat(h->arc_file_pathname, &status), 0);
  // The 20 bytes that fitted are gone again. Left in place, they would shift the records behind
  // them, since an arc is found by its number times 53.
  EXPECT_EQ(status.st_size, 53);
  EXPECT_EQ(h->number_of_arcs, 1u);
  // The next record lands right after the first.
  put_arc(h, 2, 0, {-97, 33, -96, 34});
  vector_arc_header back;
  ASSERT_TRUE(quiet([&] { return read_arc_header(VECTOR_RECORD_FIND, 2, &back, h); }));
  EXPECT_EQ(back.header_offset, 53u);
}

TEST_F(VectorTest, OpenInCreateModeRemovesWhatItCreated) {
  vector_header h;
  fill_header(&h, dir_, "exists", VECTOR_AREA, true, true);
  // Only the string file is there beforehand. The open has to fail because of it, and the arc and
  // object files must not be left behind.
  orven_test::write_file(h.string_file_pathname, "");
  EXPECT_FALSE(quiet([&] { return open_vector_file(VECTOR_OPEN_CREATE, &h); }));
  EXPECT_EQ(user_msg.option, 109);
  EXPECT_EQ(user_msg.id, 3);
  EXPECT_FALSE(orven_test::file_exists(h.arc_file_pathname));
  EXPECT_FALSE(orven_test::file_exists(h.object_file_pathname));
  // The descriptor is back at -1, so a later close has nothing to close here.
  EXPECT_EQ(h.arc_file_desc, -1);
  free_vector_header(&h);
}

// An arc, object or string file that is no regular file is refused at once
// by a read or an update, naming what stands there: a fifo would hold every
// read of the layer for ever, a directory or a device reads as garbage.  A
// link to the file is followed.  A refusal keeps no file open and changes
// nothing at any name.
TEST_F(VectorTest, LayerFilesThatAreNoRegularFileAreRefusedAtOnce) {
  const std::vector<double> arc = {-99, 31, -98, 32, -97, 31};
  alarm(60);  // a wait on a fifo fails the test
  // Each case gets a layer name of its own, so its files do not meet those of the cases before.
  int number = 0;
  for (const char *target : {".arc", ".obj", ".str"})
    for (const int option : {VECTOR_OPEN_READ, VECTOR_OPEN_UPDATE})
      for (const orven_test::stand_in_case &c : orven_test::stand_in_cases()) {
        SCOPED_TRACE(std::string(target) + (option == VECTOR_OPEN_READ ? " read, " : " update, ") +
                     c.name);
        const std::string name = "v" + std::to_string(++number);
        {
          // The layer is made and closed inside this block, so no descriptor still holds the real
          // file when something else is put in its place.
          Layer made;
          fill_header(&made.h, dir_, name, VECTOR_AREA, true, true);
          ASSERT_TRUE(quiet([&] { return open_vector_file(VECTOR_OPEN_CREATE, &made.h); }));
          put_arc(&made.h, 1, 0, arc);
          ASSERT_TRUE(close_vector_file(&made.h));
        }
        const std::string path = dir_.file(name + target);
        orven_test::put_stand_in(path, c.kind);
        if (HasFatalFailure()) return;
        std::map<std::string, std::string> before, after;
        orven_test::file_contents_under(dir_.path(), &before);
        const std::string stood = orven_test::what_stands_at(path);

        Layer layer;
        fill_header(&layer.h, dir_, name, VECTOR_AREA, true, true);
        // The count is set by hand because this record comes from fill_header and not from a
        // header file. The search for arc 1 needs a layer with one arc.
        layer.h.number_of_arcs = 1;
        std::string out;
        const bool opened = quiet([&] { return open_vector_file(option, &layer.h); }, &out);
        if (c.kind == orven_test::stand_in::file_link) {
          ASSERT_TRUE(opened) << out;
          vector_arc_header a;
          ASSERT_TRUE(quiet([&] { return read_arc_header(VECTOR_RECORD_FIND, 1, &a, &layer.h); }));
          ASSERT_TRUE(quiet([&] { return read_arc(&a, &layer.h); }));
          EXPECT_EQ(std::vector<double>(layer.h.arc_vertices,
                                        layer.h.arc_vertices + 2 * layer.h.arc_number_of_vertices),
                    arc);
          continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_NE(out.find(orven_test::stand_in_said(c, path)), std::string::npos) << out;
        // All three descriptors are checked whichever file was replaced, so files opened before
        // the refused one must have been closed again.
        EXPECT_EQ(layer.h.arc_file_desc, -1);
        EXPECT_EQ(layer.h.object_file_desc, -1);
        EXPECT_EQ(layer.h.string_file_desc, -1);
        orven_test::file_contents_under(dir_.path(), &after);
        EXPECT_TRUE(after == before) << out;
        EXPECT_EQ(orven_test::what_stands_at(path), stood);
      }
  alarm(0);
}

// ---------------------------------------------------------------------------
// Geometry readers
// ---------------------------------------------------------------------------
TEST_F(VectorFilesTest, OutlinesChainFromTheirStrings) {
  create("chain", VECTOR_AREA, false, true);
  vector_header *h = &layer_.h;
  // A: P to Q over the top, B: P to Q underneath.
  std::vector<double> a = {0, 0, 0, 1, 1, 1}, b = {0, 0, 1, 0, 1, 1};
  vector_object_header o = {};
  std::vector<uint32_t> offsets = {put_string(h, a), put_string(h, b)};
  // The record is built in memory and not written to the object file; read_object needs just its
  // offsets, counts and box to collect the outline.
  std::vector<int32_t> counts = {3, 3};
  o.object_identifier = 1;
  o.number_of_vertices_strings = 2;
  o.vector_string_offset = offsets.data();
  o.number_of_string_vertices = counts.data();
  ASSERT_TRUE(quiet([&] { return read_object(&o, h); }));
  ASSERT_EQ(h->number_shared_objects, 1);
  // Three and three vertices make five: the junction (1,1) is kept once, and the last vertex
  // closes the ring. String a runs forward to (1,1) and b is followed backward from there through
  // (1,0) to (0,0).
  ASSERT_EQ(h->object_number_of_vertices[0], 5);
  const double ring[] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(h->object_vertices[k], ring[k]) << k;
  // An open ring is refused with its box in the message.
  std::vector<double> open = {0, 0, 0, 1, 1, 1, 2, 2};
  std::vector<uint32_t> one = {put_string(h, open)};
  std::vector<int32_t> four = {4};
  o.number_of_vertices_strings = 1;
  o.vector_string_offset = one.data();
  o.number_of_string_vertices = four.data();
  o.minimum_x_axis_coordinate = 0;
  o.maximum_x_axis_coordinate = 2;
  o.maximum_y_axis_coordinate = 2;
  EXPECT_FALSE(quiet([&] { return read_object(&o, h); }));
  // rfind with position 0 tests whether the text starts with this, so the coordinates after
  // "start/end:(" are left open.
  EXPECT_EQ(msg_text().rfind("Area object does not close\nArea extents:(  0.000000,  0.000000   "
                             "2.000000,  2.000000)\nstart/end:(",
                             0),
            0u);
  // The outline from the successful read before must be gone, so that it cannot be taken for the
  // result of this one.
  EXPECT_EQ(h->object_vertices, nullptr);
  EXPECT_EQ(h->number_shared_objects, 0);
}

TEST_F(VectorFilesTest, LinesBeginAtAFreeEnd) {
  create("line", VECTOR_LINE, true, true);
  vector_header *h = &layer_.h;
  // start: 0,0 -> 1,0; middle: 1,0 -> 2,0; end: 3,0 -> 2,0 (stored reversed).
  std::vector<double> start = {0, 0, 1, 0}, middle = {1, 0, 2, 0}, end = {3, 0, 2.5, 0, 2, 0};
  uint32_t om = put_string(h, middle), oe = put_string(h, end), os = put_string(h, start);
  // The expected step is compared with user_msg.id and tells the failures apart, as they share one
  // text. In the loop both ends meet, so there is no free end to begin at (3). The string from
  // (9,9) touches no other (1). In the fork three strings meet at (1,0) (2).
  struct Case {
    const char *name;
    std::vector<uint32_t> offsets;
    std::vector<int32_t> counts;
    int32_t step;  // 0: success
  } cases[] = {
      {"middle, end, start", {om, oe, os}, {2, 3, 2}, 0},
      {"loop", {om, put_string(h, {2, 0, 1, 0})}, {2, 2}, 3},
      {"touches nothing", {put_string(h, {9, 9, 8, 8}), om}, {2, 2}, 1},
      {"fork", {put_string(h, {5, 5, 1, 0}), om, put_string(h, {1, 0, 7, 7})}, {2, 2, 2}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> offsets = c.offsets;
    std::vector<int32_t> counts = c.counts;
    vector_object_header o = {};
    o.object_identifier = 1;
    o.number_of_vertices_strings = static_cast<int32_t>(offsets.size());
    o.vector_string_offset = offsets.data();
    o.number_of_string_vertices = counts.data();
    Boolean ok = quiet([&] { return read_object(&o, h); });
    if (c.step == 0) {
      ASSERT_TRUE(ok);
      // The strings have 2 + 3 + 2 = 7 vertices, and the two junctions (2,0) and (1,0) are kept
      // once each.
      ASSERT_EQ(h->object_number_of_vertices[0], 5);  // N - 2
      // From the free end of the end string to the free end of the start string.
      const double line[] = {3, 0, 2.5, 0, 2, 0, 1, 0, 0, 0};
      for (int k = 0; k < 10; ++k) EXPECT_EQ(h->object_vertices[k], line[k]) << k;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(msg_text(), "Incoherent object");
      EXPECT_EQ(user_msg.id, c.step);
    }
  }
}

TEST_F(VectorFilesTest, PolygonSetsHoldIslandsAndSkipOtherSharedObjects) {
  create("set", VECTOR_AREA, false, true);
  vector_header *h = &layer_.h;
  // 1: an area with island 2, both of shared object 1; 3: a basin above 1
  // that belongs to no shared object; 4: deleted island of 1.
  ASSERT_TRUE(put_object(h, {1, 1, 0, {square(0, 0, 10)}, {2, 4}, {3}, {}, {0, 10, 0, 10}}));
  ASSERT_TRUE(put_object(h, {2, 1, 0, {square(2, 2, 2)}, {}, {}, {}, {2, 4, 2, 4}}));
  ASSERT_TRUE(put_object(h, {3, 0, 0, {square(10, 0, 5)}, {}, {}, {1}, {10, 15, 0, 5}}));
  ASSERT_TRUE(put_object(h, {4, 1, VECTOR_DELETED, {square(5, 5, 1)}, {}, {}, {}, {5, 6, 5, 6}}));

  vector_object_header o, next;
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  read_object_header(VECTOR_RECORD_INIT, 0, &next, nullptr);
  for (bool with_index : {false, true}) {
    SCOPED_TRACE(with_index ? "caller's index" : "kept index");
    // With null, read_objects has to manage without an index from the caller. Both ways must give
    // the same sets.
    uint32_t *index = nullptr;
    if (with_index) {
      ASSERT_TRUE(quiet([&] { return index_vector(VECTOR_INDEX_BUILD, h, &index, 0); }));
    }
    // Starting from the base or from its island gives the same two rings. Object 4 is named as an
    // island but is deleted, and object 3 belongs to no shared object, so neither adds a ring.
    for (uint32_t id : {1u, 2u}) {
      ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
      ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_FIND, id, &o, h); }));
      // read_objects visits other records of the file to collect the set. It has to put the cursor
      // back, or a caller that walks through the objects would skip or repeat some.
      uint32_t cursor = h->next_object_offset;
      ASSERT_TRUE(quiet([&] { return read_objects(&o, h, index); }));
      ASSERT_EQ(h->number_shared_objects, 2);
      EXPECT_EQ(h->object_number_of_vertices[0], 5);
      EXPECT_EQ(h->object_vertices[0], 0);   // the base ring first
      // The base ring has five vertices and fills positions 0 to 9, so the island starts at 10.
      EXPECT_EQ(h->object_vertices[10], 2);  // then the island
      EXPECT_EQ(h->next_object_offset, cursor);
      ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_NEXT, 0, &next, h); }));
      EXPECT_EQ(next.object_identifier, id + 1);
    }
    // Basin 3 above 1 has no shared object: its set is its own ring.
    ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, h));
    ASSERT_TRUE(quiet([&] { return read_object_header(VECTOR_RECORD_FIND, 3, &o, h); }));
    ASSERT_TRUE(quiet([&] { return read_objects(&o, h, index); }));
    EXPECT_EQ(h->number_shared_objects, 1);
    index_vector(VECTOR_INDEX_FREE, h, &index, 0);
  }
  // A deleted object leaves the buffers as they were.
  double *before = h->object_vertices;
  // The flag is changed in memory only, which is enough because read_objects decides by the record
  // it is given.
  o.status_flag = VECTOR_DELETED;
  EXPECT_TRUE(read_objects(&o, h, nullptr));
  EXPECT_EQ(h->object_vertices, before);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &next, nullptr);
}

// ---------------------------------------------------------------------------
// File sets and extents
// ---------------------------------------------------------------------------
TEST_F(VectorFilesTest, ExtentsFromPresentRecords) {
  create("extent", VECTOR_AREA, true, true);
  vector_header *h = &layer_.h;
  // Without any record the extent becomes the whole globe, so the values from fill_header do not
  // stay.
  ASSERT_TRUE(quiet([&] { return string_limits(h); }));  // nothing present
  EXPECT_EQ(h->minimum_x_axis_coordinate, -180);
  EXPECT_EQ(h->maximum_y_axis_coordinate, 90);
  ASSERT_TRUE(put_object(h, {1, 0, 0, {square(-99, 31, 1)}, {}, {}, {}, {-99, -98, 31, 32}}));
  ASSERT_TRUE(
      put_object(h, {2, 0, VECTOR_DELETED, {square(-90, 31, 1)}, {}, {}, {}, {-90, -89, 31, 32}}));
  put_arc(h, 1, 0, {-99, 31, -98, 32});
  // A wrong value that the next call has to replace. The deleted object reaches to -89, so a
  // maximum of -98 shows that it was left out, while the object and the arc agree on the same box.
  h->minimum_x_axis_coordinate = 0;
  ASSERT_TRUE(quiet([&] { return string_limits(h); }));
  EXPECT_EQ(h->minimum_x_axis_coordinate, -99);
  EXPECT_EQ(h->maximum_x_axis_coordinate, -98);
  // Arcs and objects that disagree: refused, extent kept.
  put_arc(h, 2, 0, {-80, 31, -79, 32});
  // A marker again, to show that a refused call writes nothing into the header.
  h->minimum_x_axis_coordinate = 1;
  EXPECT_FALSE(quiet([&] { return string_limits(h); }));
  EXPECT_EQ(msg_text(), "Vector file header, object header, or arc header file corrupted");
  EXPECT_EQ(h->minimum_x_axis_coordinate, 1);
}

// Without a header path the string file's directory is the layer's; under a
// data root, a directory link that leads out of the root does not count.
TEST_F(VectorTest, RemovalFollowsLinksOutOfTheDataRoot) {
  ScratchDir root, elsewhere;
  std::string link = root.file("link");
  ASSERT_EQ(symlink(elsewhere.path().c_str(), link.c_str()), 0);
  // Three places are tried: own.att lies in the data root, set.prj in the layer's directory, and
  // keep.att in neither. Its name through the link begins inside the root, but the file it leads
  // to lies outside.
  std::string in_root = root.file("own.att"), kept = elsewhere.file("keep.att");
  std::string through_link = link + "/keep.att", beside = dir_.file("set.prj");
  for (const std::string &path : {in_root, kept, beside}) orven_test::write_file(path, "x");
  vector_header h;
  fill_header(&h, dir_, "set", VECTOR_LINE, true, false);
  h.arc_attribute_file = dup(in_root.c_str());
  h.object_attribute_file = dup(through_link.c_str());
  h.projection_file = dup(beside.c_str());
  const char *saved = getenv("ORVEN_COMMON_DATA");
  // The value is copied because setenv may change or release the memory that getenv points to.
  std::string saved_root = saved ? saved : "";
  setenv("ORVEN_COMMON_DATA", root.path().c_str(), 1);
  // The call succeeds although one file is kept; the message is what tells about that file. With
  // null for the header path, the layer's directory is taken from the string file's name.
  EXPECT_TRUE(quiet([&] { return remove_vector_file(nullptr, &h); }));
  // The setting is put back before the checks, so later tests do not see this root. A variable
  // that was not set is removed and not left empty.
  if (saved)
    setenv("ORVEN_COMMON_DATA", saved_root.c_str(), 1);
  else
    unsetenv("ORVEN_COMMON_DATA");
  EXPECT_FALSE(orven_test::file_exists(in_root));
  EXPECT_FALSE(orven_test::file_exists(beside));
  EXPECT_TRUE(orven_test::file_exists(kept));
  EXPECT_EQ(msg_text(), "File " + through_link +
                            " is outside the layer directory and the data roots and is kept");
  EXPECT_STREQ(user_msg.function, "remove_vector_file");
  EXPECT_EQ(user_msg.id, 3);
  free_vector_header(&h);
}

TEST_F(VectorFilesTest, FileSetTestsRemovalAndScratchCopies) {
  create("set", VECTOR_AREA, false, true);
  vector_header *h = &layer_.h;
  ASSERT_TRUE(put_object(h, {1, 0, 0, {square(-99, 31, 1)}, {}, {}, {}, {-99, -98, 31, 32}}));
  std::string header_path = dir_.file("set.hdr");
  ASSERT_TRUE(quiet([&] { return write_vector_header(header_path.c_str(), h); }));

  EXPECT_TRUE(
      quiet([&] { return test_vector_file(VECTOR_FILES_CHECK, header_path.c_str(), nullptr); }));
  std::string other = dir_.file("other.hdr");
  // The same files that pass the first test make this one fail, since it asks for names that are
  // still free. The name other.hdr passes because nothing stands under it.
  EXPECT_FALSE(
      quiet([&] { return test_vector_file(VECTOR_FILES_UNUSED, header_path.c_str(), nullptr); }));
  EXPECT_EQ(user_msg.option, 109);
  EXPECT_TRUE(quiet([&] { return test_vector_file(VECTOR_FILES_UNUSED, other.c_str(), nullptr); }));
  // A header naming another object file is not coherent.
  ASSERT_EQ(rename(header_path.c_str(), other.c_str()), 0);
  EXPECT_FALSE(quiet([&] { return test_vector_file(VECTOR_FILES_CHECK, other.c_str(), nullptr); }));
  EXPECT_EQ(msg_text(), "File " + dir_.file("other.obj") +
                            " is an invalid KARVEL vector file object file pathname");
  ASSERT_EQ(rename(other.c_str(), header_path.c_str()), 0);

  // Scratch copies: none without the setting.
  unsigned char in_use = 7;
  char *own_str = nullptr;
  unsetenv("ORVEN_SCRATCH_PATH");
  ASSERT_TRUE(cache_vector_file(VECTOR_SCRATCH_COPY, h, &in_use, &own_str, nullptr, nullptr));
  EXPECT_EQ(in_use, 0);
  // Releasing when nothing was copied must succeed too, so callers can pair the two calls without
  // asking first.
  ASSERT_TRUE(cache_vector_file(VECTOR_SCRATCH_RELEASE, h, &in_use, &own_str, nullptr, nullptr));
  ScratchDir scratch;
  // The two blanks in front must be dropped; otherwise the copy would go to a directory that does
  // not exist.
  setenv("ORVEN_SCRATCH_PATH", ("  " + scratch.path()).c_str(), 1);
  std::string str_path = h->string_file_pathname;
  ASSERT_TRUE(quiet([&] {
    return cache_vector_file(VECTOR_SCRATCH_COPY, h, &in_use, &own_str, nullptr, nullptr);
  }));
  EXPECT_EQ(in_use, 1);
  // While the copy is in use the header names the copy, and own_str keeps the layer's own path.
  // The release needs it to put the header back, after which the copy is deleted.
  EXPECT_EQ(own_str, str_path);
  std::string copy = h->string_file_pathname;
  EXPECT_EQ(copy.rfind(scratch.path() + "/Tmp", 0), 0u);
  EXPECT_EQ(orven_test::read_file(copy), orven_test::read_file(str_path));
  ASSERT_TRUE(cache_vector_file(VECTOR_SCRATCH_RELEASE, h, &in_use, &own_str, nullptr, nullptr));
  EXPECT_EQ(std::string(h->string_file_pathname), str_path);
  EXPECT_FALSE(orven_test::file_exists(copy));
  unsetenv("ORVEN_SCRATCH_PATH");

  // Removal: attribute files beside the layer go, one elsewhere stays.
  ScratchDir elsewhere;
  std::string beside = dir_.file("set.att"), outside = elsewhere.file("keep.att");
  orven_test::write_file(beside, "a");
  orven_test::write_file(outside, "b");
  h->arc_attribute_file = (free(h->arc_attribute_file), dup(beside.c_str()));
  h->object_attribute_file = (free(h->object_attribute_file), dup(outside.c_str()));
  // Through "..": refused even though the name starts in the layer's directory.
  std::string dotdot =
      dir_.path() + "/../" + dir_.path().substr(dir_.path().rfind('/') + 1) + ".prj";
  // For a layer in /x/d this is /x/d/../d.prj, which is /x/d.prj, a file next to the directory and
  // not in it. Comparing the beginnings of the names would take it for one of the layer's files.
  orven_test::write_file(dotdot, "c");
  h->projection_file = (free(h->projection_file), dup(dotdot.c_str()));
  // The files are closed before they are removed; the record keeps their names, which the checks
  // below still use.
  close_vector_file(h);
  EXPECT_TRUE(quiet([&] { return remove_vector_file(header_path.c_str(), h); }));
  for (const std::string &gone : {header_path, beside, std::string(h->object_file_pathname),
                                  std::string(h->string_file_pathname)})
    EXPECT_FALSE(orven_test::file_exists(gone)) << gone;
  EXPECT_TRUE(orven_test::file_exists(outside));
  EXPECT_TRUE(orven_test::file_exists(dotdot));
  // The file lies outside the scratch directory, so the test removes it itself.
  unlink(dotdot.c_str());
  // Option 2 removes leftovers with a notice; option 3 of a point layer looks at nothing.
  orven_test::write_file(dir_.file("set.obj"), "x");
  std::string output;
  EXPECT_TRUE(quiet(
      [&] { return test_vector_file(VECTOR_FILES_CLEAR, header_path.c_str(), nullptr); }, &output));
  EXPECT_NE(output.find("Removing existing file " + dir_.file("set.obj")), std::string::npos);
  EXPECT_FALSE(orven_test::file_exists(dir_.file("set.obj")));
  vector_header points;
  fill_header(&points, dir_, "p", VECTOR_POINT, false, false);
  // A point layer has no arc, object or string file to look for, so this succeeds without a header
  // path.
  EXPECT_TRUE(test_vector_file(VECTOR_FILES_PRESENT, nullptr, &points));
  free_vector_header(&points);
}

TEST_F(VectorFilesTest, FailedScratchCopyLeavesNoCopyAndTheOwnNames) {
  create("nocopy", VECTOR_AREA, false, true);
  vector_header *h = &layer_.h;
  ScratchDir scratch;
  setenv("ORVEN_SCRATCH_PATH", scratch.path().c_str(), 1);
  unsigned char in_use = 7;
  // Without a string file name the copy fails; nothing of it may stay.
  char *str_name = h->string_file_pathname;
  h->string_file_pathname = nullptr;
  std::string obj_name = h->object_file_pathname;
  EXPECT_FALSE(quiet([&] {
    return cache_vector_file(VECTOR_SCRATCH_COPY, h, &in_use, nullptr, nullptr, nullptr);
  }));
  unsetenv("ORVEN_SCRATCH_PATH");
  // The flag must say that nothing is in use, or a later release would try to put back names that
  // were not replaced.
  EXPECT_EQ(in_use, 0);
  EXPECT_EQ(h->string_file_pathname, nullptr);
  ASSERT_NE(h->object_file_pathname, nullptr);
  // The header must name the layer's own object file, not a copy that has been given up.
  EXPECT_EQ(std::string(h->object_file_pathname), obj_name);
  std::vector<std::string> left;
  {
    DIR *d = opendir(scratch.path().c_str());
    ASSERT_NE(d, nullptr);
    for (dirent *e; (e = readdir(d)) != nullptr;)
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) left.push_back(e->d_name);
    closedir(d);
  }
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(left.empty()) << left.front();
  h->string_file_pathname = str_name;
}

}  // namespace
