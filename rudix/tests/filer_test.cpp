// Buffered file handles, and the file checks, removal, copy and move.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cpublic.h"
#include "test_support.h"

namespace {

using orven_test::file_exists;
using orven_test::read_file;
using orven_test::write_file;

class FilerTest : public ::testing::Test {
 protected:
  void TearDown() override { EndFiler(-1); }

  // Every line of an input file, as ReadLine gives them.
  std::vector<std::string> read_lines(const std::string &path) {
    std::vector<std::string> lines;
    int32_t handle = BegFiler(path.c_str(), "i");
    EXPECT_GT(handle, 0);
    for (char *line; (line = ReadLine(handle)) != nullptr;) lines.push_back(line);
    EXPECT_EQ(EndFiler(handle), 0);
    return lines;
  }

  orven_test::ScratchDir dir_;
};

TEST(FilerBeforeStart, AnswersFailure) {
  EXPECT_EQ(EndFiler(1), -1);
  EXPECT_EQ(EndFiler(-1), -1);
  EXPECT_EQ(ReadLine(1), nullptr);
  EXPECT_EQ(RiteLine(1, "x"), -1);
  EXPECT_EQ(GetFileInfo(1, "FILENAME"), nullptr);
  EXPECT_EQ(ReadByte(1), -2);
}

TEST_F(FilerTest, DirectionsAndDeviceNames) {
  std::string present = dir_.file("present.txt");
  write_file(present, "x\n");
  struct {
    std::string path;
    const char *direction;
    bool handle;
    int32_t result;
  } cases[] = {
      {present, "I", true, 0},
      {present, "i", true, 0},
      {present, "r", false, 0},
      {present, "in", false, 0},
      {present, "", false, 0},
      {"prn:", "o", false, 0},
      {"CON:", "a", false, 0},
      {"Lpt1:", "o", false, 0},
      {dir_.file("missing"), "i", false, -1},
      {dir_.file("new"), "O", true, 0},
      {dir_.file("new2"), "A", true, 0},
  };
  for (const auto &c : cases) {
    int32_t handle = BegFiler(c.path.c_str(), c.direction);
    if (c.handle) {
      EXPECT_GT(handle, 0) << c.path << " " << c.direction;
      EXPECT_EQ(EndFiler(handle), 0);
    } else {
      EXPECT_EQ(handle, c.result) << c.path << " " << c.direction;
    }
  }
  // A handle that was never used opens nothing: no file appears.
  EXPECT_FALSE(file_exists(dir_.file("new")));
}

TEST_F(FilerTest, HandlesAreReusedLowestFirstAndAllReleased) {
  std::string path = dir_.file("f.txt");
  write_file(path, "a\n");
  int32_t first = BegFiler(path.c_str(), "i");
  int32_t second = BegFiler(path.c_str(), "i");
  int32_t third = BegFiler(path.c_str(), "i");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(third, 3);
  EXPECT_STREQ(ReadLine(second), "a");
  EXPECT_EQ(EndFiler(second), 0);
  EXPECT_EQ(EndFiler(second), -1);
  EXPECT_EQ(ReadLine(second), nullptr);
  EXPECT_EQ(BegFiler(path.c_str(), "i"), 2);

  // Many more handles open at once, each reading its own file.
  std::vector<int32_t> handles;
  for (int i = 0; i < 40; i++) {
    std::string name = dir_.file("f" + std::to_string(i));
    write_file(name, std::to_string(i) + "\n");
    int32_t handle = BegFiler(name.c_str(), "i");
    ASSERT_EQ(handle, 4 + i);
    handles.push_back(handle);
  }
  for (int i = 0; i < 40; i++) EXPECT_EQ(std::string(ReadLine(handles[i])), std::to_string(i));
  EXPECT_EQ(EndFiler(0), -1);
  EXPECT_EQ(EndFiler(1000), -1);

  // Releasing everything closes every file and stops the module.
  EXPECT_EQ(EndFiler(-1), 0);
  EXPECT_EQ(ReadLine(handles[0]), nullptr);
  EXPECT_EQ(EndFiler(-1), -1);
  EXPECT_EQ(BegFiler(path.c_str(), "i"), 1);
}

TEST_F(FilerTest, ReadLineTrimsAndHandlesFileEnds) {
  struct {
    std::string contents;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\ntwo\nlast", {"one", "two", "last"}},
      {"\n", {""}},
      {"", {}},
      {"abc \t\r\n", {"abc"}},
      {"a  b \n\n  c\r\n", {"a  b", "", "  c"}},
      {"x\r\n\r\n", {"x", ""}},
  };
  for (const auto &c : cases) {
    std::string path = dir_.file("lines.txt");
    write_file(path, c.contents);
    EXPECT_EQ(read_lines(path), c.lines) << c.contents;
  }
}

TEST_F(FilerTest, LinesAcrossBufferBoundaries) {
  // Lines of many lengths, so that line ends fall everywhere in the 3998-byte
  // buffer, some lines exactly filling it and one much longer.
  std::vector<std::string> lines;
  std::string contents;
  for (int i = 0; i < 400; i++) {
    std::string line(static_cast<size_t>((i * 37) % 251), static_cast<char>('a' + i % 26));
    lines.push_back(line);
    contents += line + "\n";
  }
  std::string exact(3997, 'e');  // with its line feed it fills the buffer
  lines.push_back(exact);
  contents += exact + "\n";
  lines.push_back("tail");
  contents += "tail";
  std::string path = dir_.file("boundaries.txt");
  write_file(path, contents);
  EXPECT_EQ(read_lines(path), lines);

  // A line longer than the buffer comes in buffer-sized pieces.
  std::string long_line(5000, 'L');
  write_file(path, "start\n" + long_line + "\nend\n");
  std::vector<std::string> got = read_lines(path);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "start");
  EXPECT_EQ(got[1], std::string(3998, 'L'));
  EXPECT_EQ(got[2], std::string(5000 - 3998, 'L'));
  EXPECT_EQ(got[3], "end");
}

// A line that exactly fills the buffer (or two) is still one line: the line
// end found at the next fill closes it instead of making an empty line.
TEST_F(FilerTest, LinesOfWholeBuffersGiveNoEmptyLine) {
  const std::string piece(3998, 'P');
  const std::string rest(1002, 'R');
  struct {
    std::string contents;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\n" + piece + "\nb\n", {"a", piece, "b"}},
      {piece + piece + "\nb\n", {piece, piece, "b"}},
      {piece + "\r\nb", {piece, "b"}},
      {piece + " \t\nb\n", {piece, "b"}},
      {piece + "\n", {piece}},
      {piece + "\n\nb\n", {piece, "", "b"}},  // a real empty line stays
      {piece + rest + "\nb\n", {piece, rest, "b"}},
  };
  std::string path = dir_.file("whole.txt");
  for (const auto &c : cases) {
    write_file(path, c.contents);
    EXPECT_EQ(read_lines(path), c.lines) << c.contents.size();
  }

  // Positions and counters stay those of the file.
  write_file(path, "a\n" + piece + "\nb\n");
  int32_t handle = BegFiler(path.c_str(), "i");
  EXPECT_STREQ(ReadLine(handle), "a");
  EXPECT_STREQ(ReadLine(handle), piece.c_str());
  EXPECT_STREQ(ReadLine(handle), "b");
  EXPECT_STREQ(GetFileInfo(handle, "POSITION1"), "4001");
  EXPECT_STREQ(GetFileInfo(handle, "BYTES"), "4003");
  EXPECT_EQ(ReadLine(handle), nullptr);
  // A seek right after a piece reads from there as it is.
  EXPECT_EQ(SetFileInfo(handle, "POSITION", "2"), 0);
  EXPECT_STREQ(ReadLine(handle), piece.c_str());
  EXPECT_EQ(SetFileInfo(handle, "POSITION", "4000"), 0);
  EXPECT_STREQ(ReadLine(handle), "");
  EXPECT_EQ(EndFiler(handle), 0);
}

// Whole lines whatever their length: a long line is one line, its blanks
// kept where a buffer ends, and nothing of its tail reads as a line.
TEST_F(FilerTest, WholeLinesSpanEveryBuffer) {
  const std::string long_head(3990, 'x');
  const std::string tail = "|PHANT|TUL|GRP|f|39.9|||99.9";
  const std::string spanning =
      long_head + "        " + tail;  // blanks across the first buffer's end
  const std::string huge(3 * 16382 + 7, 'h');
  struct {
    std::string contents;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\n" + spanning + "\nb\n", {"a", spanning, "b"}},
      {std::string(3998, 'P') + "\nb", {std::string(3998, 'P'), "b"}},
      {std::string(3998, 'P') + " \t\r\n\n", {std::string(3998, 'P'), ""}},
      {huge + "  \r\n" + huge, {huge, huge}},
      {"abc \t\r\n\nlast", {"abc", "", "last"}},
      {"", {}},
      {"\n", {""}},
  };
  std::string path = dir_.file("whole.txt");
  for (const auto &c : cases) {
    write_file(path, c.contents);
    int32_t handle = BegFiler(path.c_str(), "i");
    ASSERT_GT(handle, 0);
    std::vector<std::string> got;
    for (char *line; (line = ReadWholeLine(handle)) != nullptr;) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.contents.size();
    EXPECT_EQ(GetFileInfo(handle, "BYTES"), std::to_string(c.contents.size()));
    EXPECT_EQ(EndFiler(handle), 0);
  }

  // POSITION is the file offset after each line, and a seek reads on from there
  write_file(path, "a\n" + spanning + "\nb\n");
  int32_t handle = BegFiler(path.c_str(), "i");
  EXPECT_STREQ(ReadWholeLine(handle), "a");
  EXPECT_STREQ(ReadWholeLine(handle), spanning.c_str());
  const std::string after = std::to_string(2 + spanning.size() + 1);
  EXPECT_EQ(GetFileInfo(handle, "POSITION"), after);
  EXPECT_STREQ(ReadWholeLine(handle), "b");
  EXPECT_EQ(ReadWholeLine(handle), nullptr);
  EXPECT_EQ(SetFileInfo(handle, "POSITION", after.c_str()), 0);
  EXPECT_STREQ(ReadWholeLine(handle), "b");
  EXPECT_EQ(SetFileInfo(handle, "POSITION", "TOP"), 0);
  EXPECT_STREQ(ReadWholeLine(handle), "a");
  EXPECT_EQ(ReadWholeLine(99), nullptr);
  int32_t out = BegFiler(dir_.file("out.txt").c_str(), "o");
  EXPECT_EQ(ReadWholeLine(out), nullptr);
}

// Every line-end form an editor writes ends a whole line: a line feed, a
// carriage return and line feed, a carriage return alone (old Mac editors),
// mixed in one file, and none after the last line; a carriage return and
// its line feed are one end even when the buffer's boundary falls between
// them.  After each line POSITION is the next line's first byte.
TEST_F(FilerTest, WholeLinesEndAtEveryLineEndForm) {
  const std::string filler(3997, 'x');  // "x...x\r" fills the first buffer
  struct {
    const char *what;
    std::string contents;
    std::vector<std::string> lines;
  } cases[] = {
      {"line feeds", "/FS = ','\n,A,B\n,C,D\n", {"/FS = ','", ",A,B", ",C,D"}},
      {"carriage return and line feed",
       "/FS = ','\r\n,A,B\r\n,C,D\r\n",
       {"/FS = ','", ",A,B", ",C,D"}},
      {"carriage returns alone", "/FS = ','\r,A,B\r,C,D\r", {"/FS = ','", ",A,B", ",C,D"}},
      {"mixed", "/FS = ','\r,A,B\n,C,D\r\n,E,F", {"/FS = ','", ",A,B", ",C,D", ",E,F"}},
      {"none at the end", "/FS = ','\r,A,B", {"/FS = ','", ",A,B"}},
      {"empty lines of each form", "a\r\rb\n\nc\r\n\r\nd", {"a", "", "b", "", "c", "", "d"}},
      {"a pair split by the buffer", filler + "\r\nnext\r\n", {filler, "next"}},
      {"a lone return at the buffer's end", filler + "\rnext\r", {filler, "next"}},
  };
  const std::string path = dir_.file("ends.txt");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, c.contents);
    int32_t handle = BegFiler(path.c_str(), "i");
    ASSERT_GT(handle, 0);
    std::vector<std::string> got;
    std::vector<long> positions;
    for (char *line; (line = ReadWholeLine(handle)) != nullptr;) {
      got.push_back(line);
      positions.push_back(atol(GetFileInfo(handle, "POSITION")));
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(read_error(handle), 0);
    EXPECT_EQ(GetFileInfo(handle, "BYTES"), std::to_string(c.contents.size()));
    // Each line read again from the position before it.
    for (size_t k = 0; k + 1 < positions.size() && k + 1 < got.size(); ++k) {
      ASSERT_EQ(SetFileInfo(handle, "POSITION", std::to_string(positions[k]).c_str()), 0);
      const char *again = ReadWholeLine(handle);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(again, got[k + 1]) << "after line " << k + 1;
    }
    EXPECT_EQ(EndFiler(handle), 0);
  }
}

// The length of a whole line tells a NUL byte inside it, which its text
// alone hides.
TEST_F(FilerTest, WholeLinesGiveTheirLength) {
  using namespace std::string_literals;
  std::string path = dir_.file("nul.txt");
  write_file(path, "RFC = DE\0MO\nplain  \r\n\0\n"s);
  int32_t handle = BegFiler(path.c_str(), "i");
  ASSERT_GT(handle, 0);
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"RFC = DE", 11}, {"plain", 5}, {"", 1}};
  for (const auto &line : expected) {
    uint32_t length = 99;
    const char *text = ReadWholeLine(handle, &length);
    ASSERT_NE(text, nullptr) << line.first;
    EXPECT_STREQ(text, line.first.c_str());
    EXPECT_EQ(length, line.second) << line.first;
  }
  EXPECT_EQ(ReadWholeLine(handle), nullptr);
}

// A fifo, a device or a directory is no input file: refused at the first
// use, at once (a fifo opened blocking would wait for a writer, and the
// test with it; the alarm ends such a wait as a failure).
TEST_F(FilerTest, OnlyRegularFilesAreRead) {
  const std::string fifo = dir_.file("points.fifo"), folder = dir_.file("folder"),
                    plain = dir_.file("plain.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  write_file(plain, "one\n");
  struct {
    std::string path;
    int error;  // 0: opened
  } cases[] = {
      {plain, 0},       {fifo, FILE_NOT_REGULAR},    {"/dev/null", FILE_NOT_REGULAR},
      {folder, EISDIR}, {dir_.file("none"), ENOENT},
  };
  alarm(60);
  for (const auto &c : cases) {
    errno = 0;
    const int fd = open_regular_file(c.path.c_str());
    if (c.error == 0) {
      ASSERT_GE(fd, 0) << c.path;
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "left without blocking";
      close(fd);
    } else {
      EXPECT_EQ(fd, -1) << c.path;
      EXPECT_EQ(errno, c.error) << c.path;
    }
    if (c.error == ENOENT) continue;
    int32_t handle = BegFiler(c.path.c_str(), "i");
    ASSERT_GT(handle, 0) << c.path;
    if (c.error == 0) {
      EXPECT_STREQ(ReadWholeLine(handle), "one");
    } else {
      EXPECT_EQ(GetFileInfo(handle, "FILESIZE"), nullptr) << c.path;
      EXPECT_EQ(ReadLine(handle), nullptr) << c.path;
      EXPECT_EQ(ReadWholeLine(handle), nullptr) << c.path;
      EXPECT_EQ(SetFileInfo(handle, "POSITION", "TOP"), -1) << c.path;
    }
    EXPECT_EQ(EndFiler(handle), 0);
  }
  // Nor is a fifo copied.
  EXPECT_EQ(copy_file(fifo.c_str(), dir_.file("copy").c_str()), 1);
  EXPECT_FALSE(file_exists(dir_.file("copy")));
  alarm(0);
  // Said in words of its own, not as the system's "Invalid argument".
  EXPECT_STREQ(file_error_text(FILE_NOT_REGULAR), "Not a regular file");
  EXPECT_STREQ(file_error_text(EISDIR), strerror(EISDIR));
}

// A file that opens but fails on read (the process's own memory from its
// start) reads as no line, as the end of a file does: read_error tells
// the two apart, for every way of reading, until the handle is positioned
// again.  An empty file and one read to its end give 0.
TEST_F(FilerTest, ReadErrorsAreToldFromTheEnd) {
  const std::string empty = dir_.file("empty.txt"), plain = dir_.file("plain.txt");
  write_file(empty, "");
  write_file(plain, "one\ntwo\n");
  struct {
    std::string path;
    const char *how;
    int error;
  } cases[] = {
      {"/proc/self/mem", "whole", EIO},
      {"/proc/self/mem", "line", EIO},
      {"/proc/self/mem", "buff", EIO},
      {"/proc/self/mem", "byte", EIO},
      {empty, "whole", 0},
      {plain, "whole", 0},
      {plain, "line", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path + " " + c.how);
    const int32_t handle = BegFiler(c.path.c_str(), "i");
    ASSERT_GT(handle, 0);
    ASSERT_NE(GetFileInfo(handle, "FILESIZE"), nullptr) << "it opens";
    EXPECT_EQ(read_error(handle), 0) << "nothing read yet";
    const std::string how = c.how;
    int lines = 0;
    if (how == "whole") {
      while (ReadWholeLine(handle) != nullptr) ++lines;
    } else if (how == "line") {
      while (ReadLine(handle) != nullptr) ++lines;
    } else if (how == "buff") {
      char buffer[16];
      EXPECT_EQ(ReadBuff(handle, buffer, sizeof buffer), -1);
    } else {
      EXPECT_EQ(ReadByte(handle), 0);
    }
    EXPECT_EQ(read_error(handle), c.error);
    if (c.path == plain) {
      EXPECT_EQ(lines, 2);
    }
    if (c.error != 0) {
      EXPECT_EQ(lines, 0);
      EXPECT_EQ(ReadWholeLine(handle), nullptr);
      EXPECT_EQ(read_error(handle), c.error) << "kept";
      ASSERT_EQ(SetFileInfo(handle, "POSITION", "TOP"), 0);
      EXPECT_EQ(read_error(handle), 0) << "positioned again";
    }
    EXPECT_EQ(EndFiler(handle), 0);
  }
  EXPECT_EQ(read_error(0), -1);
}

TEST_F(FilerTest, PositionsAndSeeking) {
  std::string path = dir_.file("pos.txt");
  write_file(path, "first\nsecond\nthird\nfourth\nfifth\n");
  int32_t handle = BegFiler(path.c_str(), "i");
  EXPECT_STREQ(GetFileInfo(handle, "POSITION"), "0");
  ReadLine(handle);
  ReadLine(handle);
  ReadLine(handle);
  EXPECT_STREQ(GetFileInfo(handle, "POSITION"), "19");
  EXPECT_STREQ(GetFileInfo(handle, "POSITION2"), "19");
  EXPECT_STREQ(GetFileInfo(handle, "POSITION1"), "13");
  EXPECT_STREQ(ReadLine(handle), "fourth");
  EXPECT_EQ(SetFileInfo(handle, "POSITION", "19"), 0);
  EXPECT_STREQ(ReadLine(handle), "fourth");
  EXPECT_EQ(SetFileInfo(handle, "POSITION", "TOP"), 0);
  EXPECT_STREQ(ReadLine(handle), "first");
  EXPECT_EQ(SetFileInfo(handle, "POSITION", "END"), 0);
  EXPECT_EQ(ReadLine(handle), nullptr);
  EXPECT_EQ(SetFileInfo(handle, "POSITION", "-4"), -1);
  EXPECT_EQ(SetFileInfo(handle, "POSITION", "abc"), -1);

  EXPECT_STREQ(GetFileInfo(handle, "FILESIZE"), "32");
  EXPECT_STREQ(GetFileInfo(handle, "FILENAME"), path.c_str());
  EXPECT_STREQ(GetFileInfo(handle, "BUFFERSIZE"), "3998");
  // LINES answers whatever the handle answered last.
  EXPECT_STREQ(GetFileInfo(handle, "LINES"), "3998");
  EXPECT_EQ(GetFileInfo(handle, "position"), nullptr);
  EXPECT_EQ(SetFileInfo(handle, "BUFFERSIZE", "10"), 0);
  EXPECT_STREQ(GetFileInfo(handle, "BUFFERSIZE"), "62");
  EXPECT_EQ(SetFileInfo(handle, "BUFFERSIZE", "99999"), 0);
  EXPECT_STREQ(GetFileInfo(handle, "BUFFERSIZE"), "16382");
  EXPECT_EQ(SetFileInfo(handle, "NOSUCHKEY", "1"), 0);

  // A file name longer than the answer buffer grows it.
  std::string long_name = dir_.file(std::string(150, 'n'));
  write_file(long_name, "x\n");
  int32_t other = BegFiler(long_name.c_str(), "i");
  EXPECT_STREQ(GetFileInfo(other, "FILENAME"), long_name.c_str());
}

TEST_F(FilerTest, OutputReplacesFileWithMode0664) {
  std::string path = dir_.file("out.txt");
  write_file(path, "old contents that are longer\n");
  chmod(path.c_str(), 0600);
  mode_t old_mask = umask(077);
  int32_t handle = BegFiler(path.c_str(), "o");
  ASSERT_GT(handle, 0);
  EXPECT_EQ(RiteLine(handle, "alpha"), 0);
  EXPECT_EQ(RiteText(handle, "beta"), 0);
  EXPECT_EQ(RiteBuff(handle, "\ngamma\n", 7), 0);
  EXPECT_EQ(RiteBuff(handle, nullptr, 0), 0);
  EXPECT_EQ(RiteLine(handle, nullptr), -1);
  EXPECT_EQ(GetFileInfo(handle, "FILESIZE"), nullptr);
  EXPECT_STREQ(GetFileInfo(handle, "BYTES"), "17");
  EXPECT_STREQ(GetFileInfo(handle, "POSITION"), "17");
  EXPECT_EQ(ReadLine(handle), nullptr);
  EXPECT_EQ(EndFiler(handle), 0);
  umask(old_mask);
  EXPECT_EQ(read_file(path), "alpha\nbeta\ngamma\n");
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
}

TEST_F(FilerTest, OutputPermissionsAndLinks) {
  std::string path = dir_.file("ro.txt");
  int32_t handle = BegFiler(path.c_str(), "o");
  // The file is made by the first query, so these change only the record.
  EXPECT_EQ(SetFileInfo(handle, "READ", "ME"), 0);
  EXPECT_EQ(SetFileInfo(handle, "WRITE", "NONE"), 0);
  EXPECT_EQ(SetFileInfo(handle, "WRITE", "EVERYONE"), -1);
  EndFiler(handle);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0664u);

  // A link at the output path is replaced, not followed.
  std::string victim = dir_.file("victim.txt");
  std::string link = dir_.file("link.txt");
  write_file(victim, "keep me\n");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  handle = BegFiler(link.c_str(), "o");
  EXPECT_EQ(RiteLine(handle, "new"), 0);
  EndFiler(handle);
  EXPECT_EQ(read_file(victim), "keep me\n");
  ASSERT_EQ(lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(read_file(link), "new\n");

  // An output file that cannot be made fails every write; the handle stays.
  handle = BegFiler(dir_.file("no/such/dir.txt").c_str(), "o");
  ASSERT_GT(handle, 0);
  EXPECT_EQ(RiteLine(handle, "lost"), -1);
  EXPECT_EQ(GetFileInfo(handle, "BYTES"), nullptr);
  EXPECT_EQ(EndFiler(handle), 0);
}

TEST_F(FilerTest, AppendCreatesThenAdds) {
  std::string path = dir_.file("log.txt");
  for (const char *text : {"one", "two"}) {
    int32_t handle = BegFiler(path.c_str(), "a");
    EXPECT_EQ(RiteLine(handle, text), 0);
    EXPECT_EQ(EndFiler(handle), 0);
  }
  EXPECT_EQ(read_file(path), "one\ntwo\n");
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
}

TEST_F(FilerTest, BytesAndBlocks) {
  std::string path = dir_.file("bytes.bin");
  write_file(path, "line1\nABCDEFGHIJ");
  int32_t handle = BegFiler(path.c_str(), "i");
  EXPECT_STREQ(ReadLine(handle), "line1");
  char block[8];
  EXPECT_EQ(ReadBuff(handle, block, 0), -1);
  EXPECT_EQ(ReadBuff(handle, block, 4), 4);
  EXPECT_EQ(std::string(block, 4), "ABCD");
  EXPECT_EQ(ReadByte(handle), 'E');
  EXPECT_EQ(ReadBuff(handle, block, 8), 5);
  EXPECT_EQ(std::string(block, 5), "FGHIJ");
  EXPECT_EQ(ReadByte(handle), 0);
  EXPECT_STREQ(GetFileInfo(handle, "BYTES"), "16");
  EXPECT_EQ(RiteLine(handle, "no"), -1);
}

TEST_F(FilerTest, RemoveCopyAndMoveRunNoShell) {
  // Names full of shell syntax are plain names here.
  std::string source = dir_.file("a; touch pwned $(touch pwned2) `touch pwned3`");
  std::string copy = dir_.file("b & touch pwned4");
  std::string moved = dir_.file("c | touch pwned5");
  write_file(source, "payload\n");
  chmod(source.c_str(), 0640);

  EXPECT_EQ(check_file(source.c_str()), 0);
  EXPECT_EQ(check_file(copy.c_str()), ENOENT);
  EXPECT_EQ(check_file(nullptr), -1);

  EXPECT_EQ(copy_file(source.c_str(), copy.c_str()), 0);
  EXPECT_EQ(read_file(copy), "payload\n");
  struct stat status;
  ASSERT_EQ(stat(copy.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(copy_file(source.c_str(), copy.c_str()), -1);  // the target exists
  EXPECT_EQ(copy_file(dir_.file("none").c_str(), dir_.file("x").c_str()), -1);

  EXPECT_EQ(move_file(copy.c_str(), moved.c_str()), 0);
  EXPECT_FALSE(file_exists(copy));
  EXPECT_EQ(read_file(moved), "payload\n");
  EXPECT_EQ(move_file(source.c_str(), moved.c_str()), -1);
  EXPECT_EQ(move_file(copy.c_str(), dir_.file("y").c_str()), -1);

  EXPECT_EQ(delete_file(moved.c_str()), 0);
  EXPECT_FALSE(file_exists(moved));
  EXPECT_EQ(delete_file(moved.c_str()), -1);
  // A directory is not removed.
  std::string sub = dir_.file("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  EXPECT_EQ(delete_file(sub.c_str()), 1);

  for (const char *name : {"pwned", "pwned2", "pwned3", "pwned4", "pwned5"}) {
    EXPECT_FALSE(file_exists(dir_.file(name))) << name;
    EXPECT_FALSE(file_exists(name)) << name;
  }
}

}  // namespace
