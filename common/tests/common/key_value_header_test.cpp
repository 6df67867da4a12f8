// The "Key: value" header engine on a small key table of its own, where one
// key ("Name:") also stands inside another ("Full Name:").
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common_external.h"
#include "key_value_header.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using orven_test::ScratchDir;
using orven_test::StdoutCapture;

// Records are numbered from 1 and index this table directly, so slot 0 is a null placeholder.
// "Name:" is also the tail of "Full Name:", so a search for record 1 can hit inside record 2's
// line.
const char *const keys[] = {nullptr, "Name:", "Full Name:", "Size:"};

// Records 1 and 2 are required, so a text lacking either one is refused, while a text lacking
// "Size:" still reads.
bool size_is_optional(int record) {
  return record == 3;
}

// The count of 3 leaves out the null slot. The reader and the composer share this table, and the
// %s in each message takes the path of the header.
const key_value_format format = {keys,
                                 3,
                                 size_is_optional,
                                 "read_test_header",
                                 "test header contents",
                                 "Test header %s is empty",
                                 "Test header %s is missing a record",
                                 "Invalid test header format in %s",
                                 "Test header %s is missing data"};

// A case expects either values or a failure: when message is set, the values are not looked at,
// and when it is null, the id is not.
struct ReadCase {
  const char *name;
  std::string text;
  // Expected values of the three records (null: the record is absent), or
  // the failure's message (with %s for the path) and step.
  const char *values[3];
  const char *message;
  // In the failing cases this matches the number of the record at fault, such as 2 when "Full
  // Name:" is absent.
  int32_t id;
};

TEST(KeyValueHeader, ReaderLocatesRecordsAndTakesTheirValues) {
  // The first occurrence of a key decides. In "Full Name: b\nName: a\n" the first "Name:" stands
  // at offset 5, not at a line start, so the text is refused although a proper line follows.
  // "Size: Name: a\n" has a misplaced record 1 but reports the missing record 2, so absence is
  // reported ahead of misplacement. Texts holding NUL bytes need the s suffix, since a plain
  // literal would end at the first NUL.
  const ReadCase cases[] = {
      {"in order, the last line without a line feed",
       "Name: a\nFull Name: b c\nSize: 3",
       {"a", "b c", "3"},
       nullptr,
       0},
      {"the longer key first hides the shorter",
       "Full Name: b\nName: a\n",
       {},
       "Invalid test header format in %s",
       1},
      {"any order, the shorter key first",
       "Name: a\nSize: 3\nFull Name: b\n",
       {"a", "b", "3"},
       nullptr,
       0},
      {"the optional record absent", "Name: a\nFull Name: b\n", {"a", "b", nullptr}, nullptr, 0},
      {"a key inside an earlier value",
       "Name: see Size: below\nFull Name: b\nSize: 3\n",
       {},
       "Invalid test header format in %s",
       3},
      {"an earlier key inside a later value",
       "Name: a\nFull Name: Name: x\n",
       {"a", "Name: x", nullptr},
       nullptr,
       0},
      {"the first of two records",
       "Name: a\nFull Name: b\nName: c\n",
       {"a", "b", nullptr},
       nullptr,
       0},
      {"a NUL byte ends its value only",
       "Name: a \0b\nFull Name: c\nSize: \0\n"s,
       {"a", "c", ""},
       nullptr,
       0},
      {"CR LF lines keep the CR",
       "Name: a\r\nFull Name: b \r\n",
       {"a\r", "b \r", nullptr},
       nullptr,
       0},
      {"blanks and tabs trimmed",
       "Name: \t a b \t\nFull Name:   \n",
       {"a b", "", nullptr},
       nullptr,
       0},
      {"a required record missing",
       "Name: a\nSize: 3\n",
       {},
       "Test header %s is missing a record",
       2},
      {"a missing record before a misplaced one",
       "Size: Name: a\n",
       {},
       "Test header %s is missing a record",
       2},
      {"a byte-order mark before the first record",
       "\xef\xbb\xbfName: a\nFull Name: b\n",
       {},
       "Header file %s begins with a byte-order mark",
       1},
      {"a byte-order mark before a line that is no record",
       "\xef\xbb\xbfNote\nName: a\nFull Name: b\n",
       {"a", "b", nullptr},
       nullptr,
       0},
      {"UTF-16 text", "\xff\xfeN\0a\0m\0e\0:\0 \0a\0\n\0"s, {}, "Header file %s is UTF-16 text", 1},
      {"nothing after the colon", "Name:\nFull Name: b\n", {}, "Test header %s is missing data", 1},
      {"nothing after the last colon",
       "Name: a\nFull Name:",
       {},
       "Test header %s is missing data",
       2},
  };
  ScratchDir dir;
  const std::string path = dir.file("test.hdr");
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    orven_test::write_file(path, c.text);
    // Without the reset, a message left by an earlier case could satisfy the checks of this one.
    orven_test::reset_user_msg();
    key_value_reader reader(format, path.c_str());
    off_t size = 0;
    StdoutCapture capture;
    // The order matters: file_size supplies the size that load takes, and locate works on the
    // loaded text. The && stops at the first failure, so the message checked below comes from that
    // step.
    const bool read = reader.file_size(&size) && reader.load(size) && reader.locate();
    capture.stop();
    if (c.message != nullptr) {
      EXPECT_FALSE(read);
      std::string expected = c.message;
      // Every expected message must contain %s, because replace throws when find returns npos.
      expected.replace(expected.find("%s"), 2, path);
      EXPECT_STREQ(user_msg.text, expected.c_str());
      // The reader leaves -1 here when it words the message itself; a missing file gives a number
      // instead, 117.
      EXPECT_EQ(user_msg.option, -1);
      EXPECT_EQ(user_msg.id, c.id);
      EXPECT_STREQ(user_msg.function, "read_test_header");
      continue;
    }
    // A failure here ends the whole test, so no values are taken from a reader that did not
    // finish.
    ASSERT_TRUE(read);
    for (int n = 1; n <= 3; ++n) {
      const char *value = c.values[n - 1];
      // found() tells an absent record from an empty one. "Size: \0\n" is found with the value "",
      // while a missing "Size:" is not found, yet value() gives "" for both.
      EXPECT_EQ(reader.found(n), value != nullptr) << n;
      EXPECT_EQ(std::string(reader.value(n)), value != nullptr ? value : "") << n;
    }
  }
}

// The holder is the record whose value spoils the text and hidden is the record that could not be
// read back because of it; both are 0 when the text is readable.
struct ComposeCase {
  const char *name;
  const char *values[3];  // null: the record is not composed
  int holder;
  int hidden;
};

// The composer refuses exactly the texts that would not read back as
// written; a readable text reads back through the reader unchanged.
TEST(KeyValueHeader, ComposerRefusesTextsThatWouldNotReadBack) {
  // With "see Size: 4" in record 1, the first "Size:" lies ahead of the real line, so record 1
  // hides record 3. "b Name: c" in record 2 does no harm, since the real "Name:" comes earlier. An
  // optional record left out still counts: "a Size: 1" would be taken for a misplaced record 3.
  const ComposeCase cases[] = {
      {"plain texts", {"a", "b", "3"}, 0, 0},
      {"a line break", {"a\nb", "c", "3"}, 1, 2},
      {"a line break in the last record", {"a", "b", "3\n4"}, 3, 3},
      {"a later key", {"see Size: 4", "b", "3"}, 1, 3},
      {"an earlier key", {"a", "b Name: c", "3"}, 0, 0},
      {"its own key", {"a", "Full Name: b", "3"}, 0, 0},
      {"the key of a record not composed", {"a Size: 1", "b", nullptr}, 1, 3},
  };
  ScratchDir dir;
  const std::string path = dir.file("composed.hdr");
  for (const ComposeCase &c : cases) {
    SCOPED_TRACE(c.name);
    key_value_composer composer(format);
    // Records go in by ascending number, which settles what counts as an earlier or a later key; a
    // null value leaves its record out.
    for (int n = 1; n <= 3; ++n)
      if (c.values[n - 1] != nullptr) composer.record(n, c.values[n - 1]);
    const key_value_composer::refusal refusal = composer.unreadable();
    EXPECT_EQ(refusal.holder, c.holder);
    EXPECT_EQ(refusal.hidden, c.hidden);
    // Only accepted texts make the round trip; a refused one has nothing to compare.
    if (c.holder != 0) continue;
    orven_test::write_file(path, composer.text());
    key_value_reader reader(format, path.c_str());
    off_t size = 0;
    ASSERT_TRUE(reader.file_size(&size) && reader.load(size) && reader.locate());
    for (int n = 1; n <= 3; ++n)
      EXPECT_EQ(std::string(reader.value(n)), c.values[n - 1] ? c.values[n - 1] : "") << n;
  }
  // The composer does not insist on required records: record 2 is skipped here without complaint.
  // "%-4d" pads 7 to "7   ", and the blanks stay in the text although the reader would trim them.
  key_value_composer composer(format);
  composer.record(1, "a");
  composer.recordf(3, "%-4d", 7);
  EXPECT_EQ(composer.text(), "Name: a\nSize: 7   \n");
}

// A header replaced by rename between the measure of its size and the read
// of its text (as a rewrite beside a reader does) is read whole as the file
// that was measured, never as a mix of the two; and a header whose file is
// missing or empty is refused as before.
TEST(KeyValueHeader, ReaderReadsTheFileItMeasured) {
  ScratchDir dir;
  const std::string path = dir.file("test.hdr");
  const std::string replacement = dir.file("replacement.hdr");
  // The first text is 21 bytes long. If load opened the path again and read 21 bytes of the longer
  // replacement, it would get "Name: a much longer n" and no second record. The shorter
  // replacement covers the opposite case, where fewer bytes exist than were measured.
  struct {
    const char *name;
    std::string first, second;
    const char *first_values;  // "Name|Full Name" of the first text
  } cases[] = {
      {"replaced by a longer text", "Name: a\nFull Name: b\n",
       "Name: a much longer name\nFull Name: b\nSize: 12345\n", "a|b"},
      {"replaced by a shorter text", "Name: a long name\nFull Name: b c d e\nSize: 3\n",
       "Name: x\nFull Name: y\n", "a long name|b c d e"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    orven_test::write_file(path, c.first);
    key_value_reader reader(format, path.c_str());
    off_t size = 0;
    ASSERT_TRUE(reader.file_size(&size));
    // The new text goes to a second file because writing to the path itself could change the very
    // file that was measured. The rename gives the path a new file and leaves the old one intact
    // for whoever holds it open.
    orven_test::write_file(replacement, c.second);
    ASSERT_EQ(rename(replacement.c_str(), path.c_str()), 0);
    ASSERT_TRUE(reader.load(size) && reader.locate());
    EXPECT_EQ(std::string(reader.value(1)) + "|" + reader.value(2), c.first_values);
  }

  // A null text means that only the code is checked.
  const struct {
    const char *name;
    bool make_file;
    int32_t code;
    const char *text;
  } refusals[] = {
      {"missing", false, 117, nullptr},
      {"empty", true, -1, "Test header %s is empty"},
      // Opened without waiting for a writer, and refused by its kind.
      {"a fifo", false, -1, "Header file %s is a fifo, not a regular file"},
      {"a directory", false, -1, "Header file %s is a directory, not a regular file"},
  };
  for (const auto &r : refusals) {
    SCOPED_TRACE(r.name);
    // Whatever the previous round left must go: unlink removes a file or fifo, rmdir an empty
    // directory. The call that does not fit simply fails, so the results are ignored.
    unlink(path.c_str());
    rmdir(path.c_str());
    if (r.make_file) orven_test::write_file(path, "");
    // No process opens this fifo for writing, so a plain blocking open for reading would hang the
    // test.
    if (strcmp(r.name, "a fifo") == 0) {
      ASSERT_EQ(mkfifo(path.c_str(), 0664), 0);
    }
    if (strcmp(r.name, "a directory") == 0) {
      ASSERT_EQ(mkdir(path.c_str(), 0775), 0);
    }
    orven_test::reset_user_msg();
    key_value_reader reader(format, path.c_str());
    off_t size = 0;
    StdoutCapture capture;
    // The refusal comes from file_size itself, before load is reached.
    EXPECT_FALSE(reader.file_size(&size));
    capture.stop();
    EXPECT_EQ(user_msg.option, r.code);
    if (r.text != nullptr) {
      std::string expected = r.text;
      expected.replace(expected.find("%s"), 2, path);
      EXPECT_STREQ(user_msg.text, expected.c_str());
    }
  }
}

}  // namespace
