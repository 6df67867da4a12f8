// which, gzip and touch started with argument vectors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

using orven_test::file_exists;
using orven_test::read_file;
using orven_test::ScratchDir;
using orven_test::write_file;

TEST(ShellTools, WhichFindsTools) {
  EXPECT_EQ(shell_tool_found("gzip"), 0);
  EXPECT_EQ(shell_tool_found("pg_dump"), 0);
  EXPECT_NE(shell_tool_found("no_such_program_anywhere_xyz"), 0);
  EXPECT_NE(shell_tool_found("-a"), 0);  // an option is not a program
}

TEST(ShellTools, GzipExpandAndTouchReference) {
  ScratchDir dir;
  std::string plain = dir.file("-data \"x\".txt");
  write_file(plain, "a|b|c\n");
  ASSERT_TRUE(orven_zip(plain.c_str(), nullptr));
  std::string packed = plain + ".gz";
  ASSERT_TRUE(file_exists(packed));
  struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, packed.c_str(), times, 0), 0);

  EXPECT_EQ(gzip_expand(packed.c_str(), plain.c_str()), 0);
  EXPECT_EQ(read_file(plain), "a|b|c\n");
  EXPECT_EQ(touch_reference(plain.c_str(), packed.c_str()), 0);
  struct stat status;
  ASSERT_EQ(stat(plain.c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 1200000000);

  // A missing compressed file fails and says so by its exit code; a file
  // cut short fails too, and neither leaves a plain file.
  EXPECT_NE(gzip_expand(dir.file("missing.gz").c_str(), dir.file("out").c_str()), 0);
  EXPECT_FALSE(orven_test::file_exists(dir.file("out")));
  const std::string whole = orven_test::read_file(packed);
  const std::string cut = dir.file("cut.gz");
  orven_test::write_file(cut, whole.substr(0, whole.size() - 6));
  EXPECT_NE(gzip_expand(cut.c_str(), dir.file("out").c_str()), 0);
  EXPECT_FALSE(orven_test::file_exists(dir.file("out")));
}

}  // namespace
