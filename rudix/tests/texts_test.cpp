// Strings, file names and keyword tables of the utility library.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cpublic.h"
#include "test_support.h"

namespace {

// Captures standard error (file descriptor 2) between construction and stop.
class StderrCapture {
 public:
  // Text already buffered is flushed first so that it goes to the real standard error and not into
  // the capture. mkstemp writes the final name over the X characters, so the name must be a
  // modifiable array. The file stays open through descriptor 2 after fd is closed.
  StderrCapture() {
    fflush(stderr);
    char name[] = "/tmp/rudix_stderr_XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    saved_ = dup(2);
    dup2(fd, 2);
    close(fd);
  }
  // Puts descriptor 2 back even when a failed ASSERT leaves the test before stop is called.
  ~StderrCapture() { stop(); }
  // May be called again: once saved_ is -1 it only answers the text kept from the first call. The
  // flush must come before descriptor 2 is put back, or buffered text would miss the file.
  std::string stop() {
    if (saved_ < 0) return text_;
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    text_ = orven_test::read_file(path_);
    unlink(path_.c_str());
    return text_;
  }

 private:
  std::string path_;
  std::string text_;
  int saved_ = -1;
};

TEST(KeywordTable, LooksUpExactlyAndAnswersZeroWhenAbsent) {
  // The entry with a null text ends a table. Two keys may share a code, as CROSS and CROSSHAIR do;
  // a prefix such as CROS or a key in other case does not match, and a null table answers 0 like
  // an absent key.
  const tSTRTABLE cursors[] = {
      {1, "ARROW"}, {2, "CROSS"}, {2, "CROSSHAIR"}, {3, "HGHT"}, {0, nullptr}};
  const tSTRTABLE empty[] = {{0, nullptr}};
  struct {
    const tSTRTABLE *table;
    const char *key;
    int32_t code;
  } cases[] = {
      {cursors, "ARROW", 1}, {cursors, "CROSSHAIR", 2}, {cursors, "CROSS", 2},
      {cursors, "HGHT", 3},  {cursors, "hght", 0},      {cursors, "CROS", 0},
      {cursors, "", 0},      {empty, "HGHT", 0},        {nullptr, "HGHT", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(table_lookup(c.table, c.key), c.code) << c.key;
}

TEST(FileNames, CombineJoinsPartsAndChecksThem) {
  std::string long_dir(200, 'd');
  std::string name53(53, 'n');
  // A slash or dot is added only where the parts lack one, and an empty or null directory adds no
  // slash. On a bad part the result keeps what was joined before it: a bad name leaves "/tmp/", a
  // bad extension "/tmp/karvel", a bad directory nothing.
  struct {
    const char *directory;
    const char *name;
    const char *extension;
    int32_t status;
    const char *result;
  } cases[] = {
      {"/tmp", "karvel", "cfg", 0, "/tmp/karvel.cfg"},
      {"/tmp/", "karvel", ".cfg", 0, "/tmp/karvel.cfg"},
      {nullptr, "karvel", "cfg", 0, "karvel.cfg"},
      {"", "karvel", "", 0, "karvel"},
      {"/tmp", "karvel", nullptr, 0, "/tmp/karvel"},
      {"/my dir", "karvel", "cfg", -1, ""},
      {"/tmp", "my file", "cfg", -2, "/tmp/"},
      {"/tmp", "", "cfg", -2, "/tmp/"},
      {"/tmp", "karvel", "c-g", -3, "/tmp/karvel"},
      // 200 + 53 + 2 characters, with the 2 added: 257 > 256
      {long_dir.c_str(), name53.c_str(), "ab", -4, ""},
  };
  for (const auto &c : cases) {
    // Room for 256 characters and the terminator. The garbage shows that the result is overwritten
    // on failure too.
    char result[257];
    strcpy(result, "garbage");
    EXPECT_EQ(combine_filename(result, c.directory, c.name, c.extension), c.status) << c.name;
    EXPECT_STREQ(result, c.result) << c.name;
  }
  // Without a result buffer an empty name passes the check.
  EXPECT_EQ(combine_filename(nullptr, "/tmp", "", "cfg"), 0);
  EXPECT_EQ(combine_filename(nullptr, "/tmp", "bad name", "cfg"), -2);
  // The directory alone is over the 256 limit, which is checked even without a result buffer.
  std::string too_long(257, 'x');
  EXPECT_EQ(combine_filename(nullptr, too_long.c_str(), "a", "b"), -4);
}

TEST(FileNames, SplitFindsDirectoryNameAndExtension) {
  // The last slash ends the directory and is dropped; the last dot after it starts the extension
  // and is kept, so name.tar.gz gives name.tar and .gz. The failing rows show the order of work,
  // extension, then name, then directory: a bad extension leaves all three empty, while a bad name
  // is still handed back with its extension but without the directory.
  struct {
    const char *full;
    int32_t status;
    const char *directory;
    const char *name;
    const char *extension;
  } cases[] = {
      {"/a/b/quenda.hlp", 0, "/a/b", "quenda", ".hlp"},
      {"/quenda.hlp", 0, "", "quenda", ".hlp"},
      {"b/quenda", 0, "b", "quenda", ""},
      {"quenda", 0, "", "quenda", ""},
      {"/a/b.d/name", 0, "/a/b.d", "name", ""},
      {"name.tar.gz", 0, "", "name.tar", ".gz"},
      {"/a/b/", -3, "", "", ""},
      {".hlp", -3, "", "", ".hlp"},
      {"dir/na-me.d", -3, "", "na-me", ".d"},
      {"dir/name.c-g", -3, "", "", ""},
      {nullptr, -4, "", "", ""},
      {"", -5, "", "", ""},
      {"a b/c", -7, "", "", ""},
  };
  for (const auto &c : cases) {
    // The "x" in each buffer shows that parts which are absent or not reached are set to empty
    // texts.
    char directory[257] = "x", name[257] = "x", extension[257] = "x";
    EXPECT_EQ(split_filename(c.full, directory, name, extension), c.status)
        << (c.full ? c.full : "NULL");
    EXPECT_STREQ(directory, c.directory) << (c.full ? c.full : "NULL");
    EXPECT_STREQ(name, c.name) << (c.full ? c.full : "NULL");
    EXPECT_STREQ(extension, c.extension) << (c.full ? c.full : "NULL");
  }
  std::string too_long(257, 'x');
  EXPECT_EQ(split_filename(too_long.c_str(), nullptr, nullptr, nullptr), -6);
  // Parts that are not wanted are not checked.
  char extension[257];
  EXPECT_EQ(split_filename(".hlp", nullptr, nullptr, extension), 0);
  EXPECT_STREQ(extension, ".hlp");
  EXPECT_EQ(split_filename("dir/na-me.d", nullptr, nullptr, extension), 0);
}

// The round trip holds because split drops the slash that combine adds again, and keeps the dot
// that combine then does not double.
TEST(FileNames, SplitAndCombineRoundTrip) {
  const char *paths[] = {"/a/b/quenda.hlp", "b/karvel.cfg", "/opt/orven/bin/RFC/vog.cfg"};
  for (const char *path : paths) {
    char directory[257], name[257], extension[257], joined[257];
    ASSERT_EQ(split_filename(path, directory, name, extension), 0) << path;
    ASSERT_EQ(combine_filename(joined, directory, name, extension), 0) << path;
    EXPECT_STREQ(joined, path);
  }
}

TEST(FileNames, QualityChecksOfNamesAndExtensions) {
  std::string long65(65, 'a');
  // The two checks differ on dots: "a.b" is a good file name but no extension, while ".x#" passes
  // only as an extension. qc_folder is held to the file name column.
  struct {
    const char *text;
    int32_t extension;
    int32_t filename;
  } cases[] = {
      {".x#", 0, -3},    {"cfg", 0, 0},      {"c-g", -3, -3},          {".", 0, 0},
      {"a.b", -3, 0},    {"a_b", 0, 0},      {long65.c_str(), -4, -4}, {"", -2, -2},
      {nullptr, -1, -1}, {"na\xe9", -3, -3},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(qc_extension(c.text), c.extension) << (c.text ? c.text : "NULL");
    EXPECT_EQ(qc_filename(c.text), c.filename) << (c.text ? c.text : "NULL");
    EXPECT_EQ(qc_folder(c.text), c.filename) << (c.text ? c.text : "NULL");
  }
}

TEST(Strings, TrimmingRemovesOnlyBlanks) {
  // A tab is not a blank here, so "\tA " keeps its tab. For "  ab c  " full_trim leaves 4
  // characters and trim, which cuts only the end, leaves 6; the inner blank stays in both.
  struct {
    const char *input;
    const char *full;
    int32_t full_length;
    const char *trailing;
    int32_t trailing_length;
  } cases[] = {
      {"   ", "", 0, "", 0},
      {"\tA ", "\tA", 2, "\tA", 2},
      {"  ab c  ", "ab c", 4, "  ab c", 6},
      {"", "", 0, "", 0},
  };
  for (const auto &c : cases) {
    // Both functions edit the text in place, so each gets its own modifiable copy.
    char a[32], b[32];
    strcpy(a, c.input);
    strcpy(b, c.input);
    EXPECT_EQ(full_trim(a), c.full_length);
    EXPECT_STREQ(a, c.full);
    EXPECT_EQ(trim(b), c.trailing_length);
    EXPECT_STREQ(b, c.trailing);
  }
  EXPECT_EQ(full_trim(nullptr), 0);
  EXPECT_EQ(trim(nullptr), 0);
  EXPECT_EQ(trim2(nullptr), nullptr);
  char text[] = " x ";
  EXPECT_STREQ(trim3(text), "x");
}

TEST(Strings, CopiesAndConversions) {
  char target[8];
  // The z bytes make visible what str_copy writes: a count of 3 takes "abc" and a terminator, and
  // a count of 4 with the shorter "a" fills the rest with zeros, five bytes in all.
  memset(target, 'z', sizeof target);
  EXPECT_STREQ(str_copy(target, "abcdef", 3), "abc");
  EXPECT_STREQ(str_copy(target, nullptr, 3), "");
  memset(target, 'z', sizeof target);
  str_copy(target, "a", 4);
  EXPECT_EQ(std::string(target, 5), std::string("a\0\0\0\0", 5));

  char *copy = str_new("quenda");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "quenda");
  // str_free answers null, so a caller can free and clear a pointer in one assignment.
  EXPECT_EQ(str_free(copy), nullptr);
  EXPECT_EQ(str_new(nullptr), nullptr);
  EXPECT_EQ(str_free(nullptr), nullptr);

  char mixed[] = "MiXeD 9";
  EXPECT_STREQ(str_to_upper(mixed), "MIXED 9");
  EXPECT_STREQ(str_to_lower(mixed), "mixed 9");

  EXPECT_STREQ(str_double(1.5), "1.500000");
  // The widest doubles need over 300 characters: the text is cut to the
  // buffer instead of running past it.
  EXPECT_EQ(strlen(str_double(-1.7e308)), 255u);
  EXPECT_EQ(std::string(str_double(1e300)).substr(0, 4), "1000");
  EXPECT_STREQ(str_long(-42), "-42");
  EXPECT_STREQ(long_to_str(2147483647), "2147483647");
  // Both conversions pass over leading blanks and stop at the first character that is not part of
  // the number.
  EXPECT_DOUBLE_EQ(str_to_double("  3.25xyz"), 3.25);
  EXPECT_EQ(str_to_long(" -17 apples"), -17);

  char chars[] = "a,b,,c";
  delete_character(chars, ',');
  EXPECT_STREQ(chars, "abc");
  replace_character(chars, 'b', 'x');
  EXPECT_STREQ(chars, "axc");
}

TEST(Strings, AsciiCodeOfADelimiterText) {
  // A number is taken as the code itself, so "9" gives 9 and not the code of the digit. Codes wrap
  // at 256: 300 - 256 = 44. In quotes a backslash is passed over without being an escape, so '\t'
  // gives the letter t.
  struct {
    const char *text;
    int32_t code;
  } cases[] = {{" '|' ", 124}, {"9", 9},       {"", 0},     {"   ", 0},
               {"'A'", 65},    {"'\\t'", 't'}, {"300", 44}, {"44", 44}};
  for (const auto &c : cases) {
    char text[16];
    strcpy(text, c.text);
    EXPECT_EQ(str_to_ascii(text), c.code) << c.text;
  }
}

// Only whole UTF-8 marks at the very start count (two of them when an
// editor saved a marked file again): a part of one, one behind a blank,
// or the UTF-16 marks are text (or refused as no text by their readers).
TEST(Strings, ByteOrderMarkAtTheStartOfAText) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes of the UTF-16 rows, which a plain C string would be cut at.
  struct {
    std::string text;
    uint32_t mark;
  } cases[] = {
      {"\xEF\xBB\xBF/FS = ','"s, 3},
      {"\xEF\xBB\xBF"s, 3},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"s, 6},
      {"\xEF\xBB\xBF\xEF\xBB\xBF/FS"s, 6},
      {"\xEF\xBB\xBF\xEF\xBB/FS"s, 3},
      {"\xEF\xBB"s, 0},
      {"\xEF\xBB/FS"s, 0},
      {" \xEF\xBB\xBF/FS"s, 0},
      {"\xFF\xFE/\0F\0"s, 0},
      {"\xFE\xFF\0/\0F"s, 0},
      {"/FS = ','"s, 0},
      {""s, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(byte_order_mark_length(c.text.data(), c.text.size()), c.mark) << c.text;
  // The length given bounds the look: a mark cut short by it is none.
  EXPECT_EQ(byte_order_mark_length("\xEF\xBB\xBF", 2), 0u);
  EXPECT_EQ(byte_order_mark_length(nullptr, 3), 0u);
}

// A line that begins with bytes of a byte-order mark: whole marks or a
// piece of one, named, with the bytes to pass over; other lines none.
TEST(Strings, LinesThatBeginWithMarkBytesAreNamed) {
  using namespace std::string_literals;
  const char *WHOLE = "begins with a byte-order mark";
  const char *PIECE = "begins with part of a byte-order mark";
  // The skip counts all leading mark bytes: one whole mark and two bytes of a second give 3 + 2 =
  // 5, and the unfinished second makes it a piece. "\xBB\xBF" stands apart from "DATABASE" because
  // a hex escape would otherwise take the D and A as further digits. In "\xC2\xBF" the mark byte
  // is not first, so it is ordinary text.
  struct {
    std::string line;
    const char *problem;
    uint32_t skip;
  } cases[] = {
      {"\xEF\xBB\xBF/ONE Topic"s, WHOLE, 3},
      {"\xEF\xBB\xBF\xEF\xBB\xBF DATABASE"s, WHOLE, 6},
      {"\xEF\xBB/ONE Topic"s, PIECE, 2},
      {"\xEF/FS"s, PIECE, 1},
      {"\xBB\xBF"
       "DATABASE"s,
       PIECE, 2},
      {"\xBF"s, PIECE, 1},
      {"\xEF\xBB\xBF\xEF\xBB"s, PIECE, 5},
      {"/ONE Topic"s, nullptr, 0},
      {" \xEF\xBB"s, nullptr, 0},
      {"\xC2\xBFQu\xC3\xA9?"s, nullptr, 0},
      {""s, nullptr, 0},
  };
  for (const auto &c : cases) {
    // The odd start value shows that skip is set to 0 for lines without a problem.
    uint32_t skip = 99;
    const char *problem = line_mark_problem(c.line.data(), c.line.size(), &skip);
    if (c.problem == nullptr)
      EXPECT_EQ(problem, nullptr) << c.line;
    else
      EXPECT_STREQ(problem, c.problem) << c.line;
    EXPECT_EQ(skip, c.skip) << c.line;
  }
}

TEST(Strings, ListToTextJoinsOneTextAtATime) {
  const char *lines[] = {"first line\n", "", "second\n", "third", nullptr};
  // Action 1 joins the texts up to the null pointer and holds the block; action 2 releases it.
  // Each successful join needs a release before the next one.
  char *text = list_to_text(1, lines);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "first line\nsecond\nthird");

  // A second join while one is held is refused with a report of the
  // fallback text, and the held text stays.
  SetError("NULLMESSAGE", "Program Error.");
  StderrCapture err;
  EXPECT_EQ(list_to_text(1, lines), nullptr);
  EXPECT_EQ(list_to_text(7, lines), nullptr);
  EXPECT_EQ(err.stop(),
            "\n ERROR in \n       Program Error.\n\n ERROR in \n       Program Error.\n");
  EXPECT_STREQ(text, "first line\nsecond\nthird");

  // A release also answers null, so the return value does not tell it from a refusal; only the
  // report does.
  EXPECT_EQ(list_to_text(2, nullptr), nullptr);
  StderrCapture err2;
  EXPECT_EQ(list_to_text(2, nullptr), nullptr);  // nothing held any more
  EXPECT_NE(err2.stop().find("Program Error."), std::string::npos);

  // An empty list still gives a held block with an empty text, not null, so it must be released as
  // well.
  const char *empty[] = {nullptr};
  text = list_to_text(1, empty);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  list_to_text(2, nullptr);

  // A long list grows the block many times and keeps every text.
  std::string expected;
  std::string chunk(100, 'q');
  const char *many[51];
  // 50 texts of 100 characters make 5000 in all.
  for (int i = 0; i < 50; i++) {
    many[i] = chunk.c_str();
    expected += chunk;
  }
  many[50] = nullptr;
  text = list_to_text(1, many);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), expected);
  // The block is held between calls, so it is released here to keep it from blocking a later join.
  list_to_text(2, nullptr);
  EndError();
}

TEST(Strings, MessageOutPagesByTen) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The two bytes fit in the pipe, so this does not wait for a reader. With the write end closed,
  // a read past them meets the end of input instead of hanging.
  ASSERT_EQ(write(pipe_fds[1], "\n\n", 2), 2);
  close(pipe_fds[1]);
  int saved = dup(0);
  dup2(pipe_fds[0], 0);
  close(pipe_fds[0]);
  // An end-of-file mark left on stdin from earlier use would make reads fail before they reached
  // the pipe.
  clearerr(stdin);

  std::string texts[12];
  const char *list[13];
  std::string expected;
  for (int i = 0; i < 12; i++) {
    texts[i] = "line " + std::to_string(i) + "\n";
    list[i] = texts[i].c_str();
    expected += texts[i];
    // The prompt follows the tenth line, index 9; the last two lines end the list without another.
    if (i == 9) expected += "<enter Enter to continue>\n";
  }
  list[12] = nullptr;
  orven_test::StdoutCapture capture;
  EXPECT_EQ(message_out(list), 0);
  std::string printed = capture.stop();

  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
  EXPECT_EQ(printed, expected);
}

}  // namespace
