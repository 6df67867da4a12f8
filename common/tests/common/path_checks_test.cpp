/*
 * Exercises helpers that validate directory paths, wait for a file to stop growing, read a file
 * whole, detect a primary installation and check user and group privileges. Most tests call a
 * helper, capture what it prints and compare the result, the output arguments and parts of the
 * message. The helpers share the global user_msg, which is reset before each test, and some take
 * settings from environment variables, which are removed afterwards. Waiting goes through a
 * replaced sleep that counts pauses and can run a hook, so growth is simulated without a second
 * process.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "paused_sleep.h"
#include "test_support.h"

namespace {

// The pauses of check_file_stopped_growing between its looks at a file.
using orven_test::during_pause;
using orven_test::pauses;
using orven_test::ScratchDir;
using orven_test::StdoutCapture;
using orven_test::write_file;

class PathChecks : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  // The environment belongs to the whole process. StoppedGrowing and PrimaryInstallation both
  // begin by expecting their variable to be undefined, so a value left by another test would break
  // them.
  void TearDown() override {
    unsetenv("ORVEN_FILE_SIZE_PAUSE_SECONDS");
    unsetenv("ORVEN_HOME");
  }
};

TEST_F(PathChecks, DirectoryPaths) {
  struct Case {
    const char *path;
    bool ok;
    const char *result_or_message;
  } cases[] = {
      {" /data/basin/ ", true, "/data/basin"},
      {"/data/basin", true, "/data/basin"},
      {"/data", false, "/data disk root directory"},
      {"/", false, "/ disk root directory"},
      {"data/basin", false, "data/basin not a full pathname"},
      {"basin", false, "basin subdirectory of current directory"},
  };
  for (const Case &c : cases) {
    // The helper edits its argument in place, turning " /data/basin/ " into "/data/basin", so each
    // literal is first copied to a writable buffer.
    char path[ORVEN_PATH_SIZE];
    snprintf(path, sizeof path, "%s", c.path);
    StdoutCapture capture;
    Boolean result = check_directory_path(path);
    std::string out = capture.stop();
    EXPECT_EQ(result != 0, c.ok) << c.path;
    if (c.ok) {
      EXPECT_STREQ(path, c.result_or_message);
    } else {
      EXPECT_NE(out.find(c.result_or_message), std::string::npos) << out;
      EXPECT_NE(out.find("Function:  check_directory_path"), std::string::npos);
    }
  }
  StdoutCapture capture;
  EXPECT_FALSE(check_directory_path(nullptr));
  EXPECT_NE(capture.stop().find("NULL pointer used as input argument"), std::string::npos);
}

TEST_F(PathChecks, StoppedGrowing) {
  ScratchDir dir;
  char missing[ORVEN_PATH_SIZE];
  snprintf(missing, sizeof missing, "%s", dir.file("missing").c_str());
  // The value 9 is neither 0 nor 1, so the later checks for 0 prove that the helper wrote its
  // outputs.
  unsigned char exists = 9;
  int64_t size = 9;

  // Settings first.
  StdoutCapture capture;
  // The file does not exist, yet the call fails over the setting: the pause length is checked
  // before the file is looked at.
  EXPECT_FALSE(check_file_stopped_growing(missing, &exists, &size));
  setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "-1", 1);
  EXPECT_FALSE(check_file_stopped_growing(missing, &exists, &size));
  setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "99999999999", 1);
  EXPECT_FALSE(check_file_stopped_growing(missing, &exists, &size));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Environment variable ORVEN_FILE_SIZE_PAUSE_SECONDS not defined"),
            std::string::npos);
  EXPECT_NE(out.find("-1 is an invalid integer"), std::string::npos);
  EXPECT_NE(out.find("99999999999 is an invalid integer"), std::string::npos);

  // A missing file answers at once, without a pause, even a long one.
  setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "30", 1);
  pauses = 0;
  EXPECT_TRUE(check_file_stopped_growing(missing, &exists, &size));
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(size, 0);

  // A file that grows between looks is waited for: a second pause, and the
  // size that two looks agree on.
  setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "1", 1);
  std::string path = dir.file("growing");
  write_file(path, "1234");
  // The file has 4 bytes at the first look and 8 after the hook has appended "5678". Two looks
  // must agree, so a second pause follows and again finds 8, giving 2 pauses and size 8.
  during_pause = [&] { std::ofstream(path, std::ios::app) << "5678"; };
  char name[ORVEN_PATH_SIZE];
  // The surrounding blanks are trimmed in the caller's buffer, which the comparison with the bare
  // path confirms.
  snprintf(name, sizeof name, " %s ", path.c_str());
  pauses = 0;
  EXPECT_TRUE(check_file_stopped_growing(name, &exists, &size));
  EXPECT_EQ(pauses, 2);
  EXPECT_STREQ(name, path.c_str());
  EXPECT_EQ(exists, 1);
  EXPECT_EQ(size, 8);
}

TEST_F(PathChecks, FileGetContents) {
  ScratchDir dir;
  std::string path = dir.file("contents");
  // The single 'y' at offset 12345 makes a shifted or repeated block show up, which a run of equal
  // letters would hide.
  std::string data(200000, 'x');
  data[12345] = 'y';
  write_file(path, data);
  char *contents = nullptr;
  ASSERT_TRUE(file_get_contents(path.c_str(), &contents));
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(std::string(contents), data);
  // The buffer belongs to the caller and is released with free.
  free(contents);

  contents = nullptr;
  // A missing file is not a failure: the call succeeds and hands back an allocated empty string,
  // which must be freed too.
  ASSERT_TRUE(file_get_contents(dir.file("missing").c_str(), &contents));
  ASSERT_NE(contents, nullptr);
  EXPECT_STREQ(contents, "");
  free(contents);

  // The running program cannot be opened for writing, not even by root: it is
  // read all the same.
  char exe[4096];
  // readlink adds no terminating NUL, so one byte is held back for the one stored below.
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  exe[length] = '\0';
  std::string image = orven_test::read_file(exe);
  contents = nullptr;
  ASSERT_TRUE(file_get_contents(exe, &contents));
  // A program image contains NUL bytes, so a string comparison would stop early; the whole length
  // is compared, then the terminator just behind it.
  EXPECT_EQ(memcmp(contents, image.data(), image.size()), 0);
  EXPECT_EQ(contents[image.size()], '\0');
  free(contents);

  StdoutCapture capture;
  EXPECT_FALSE(file_get_contents(path.c_str(), nullptr));
  EXPECT_NE(capture.stop().find("NULL pointer used as input variable"), std::string::npos);
}

// Paths are at most 256 characters: a longer one is refused with 302 and
// the path, before anything is looked at or waited for.
TEST_F(PathChecks, OverlongPathsAreRefused) {
  setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "30", 1);
  // The slash and 256 letters make 257 characters, one over the limit.
  std::string long_path = "/" + std::string(256, 'p');
  // A path cut short by snprintf could pass the length check, hence the room beyond
  // ORVEN_PATH_SIZE.
  char name[ORVEN_PATH_SIZE + 8];
  snprintf(name, sizeof name, "%s", long_path.c_str());
  unsigned char exists = 9;
  int64_t size = 9;
  char *contents = nullptr;
  // The helpers run while this table is being filled, so the loop only reports their results.
  struct Case {
    const char *function;
    bool result;
  } cases[] = {
      {"check_file_stopped_growing", check_file_stopped_growing(name, &exists, &size) != 0},
      {"file_get_contents", file_get_contents(long_path.c_str(), &contents) != 0},
  };
  for (const Case &c : cases) EXPECT_FALSE(c.result) << c.function;
  // A refusal leaves the outputs alone: contents is still null and exists still holds 9.
  EXPECT_EQ(contents, nullptr);
  EXPECT_EQ(exists, 9);

  StdoutCapture capture;
  EXPECT_FALSE(file_get_contents(long_path.c_str(), &contents));
  EXPECT_EQ(capture.stop(),
            "Module:    orven_test\nFunction:  file_get_contents\n" + long_path + " too long\n\n");
  EXPECT_EQ(user_msg.option, 302);
}

TEST_F(PathChecks, PrimaryInstallation) {
  ScratchDir dir;
  unsigned char primary = 9;
  StdoutCapture capture;
  EXPECT_FALSE(is_primary(&primary));
  // The flag is cleared even when the call fails, so 9 has become 0.
  EXPECT_EQ(primary, 0);
  setenv("ORVEN_HOME", "relative/home", 1);
  EXPECT_FALSE(is_primary(&primary));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Environment variable ORVEN_HOME not defined"), std::string::npos);
  EXPECT_NE(out.find("relative/home not a full pathname"), std::string::npos);

  // The trailing slash and blank must be tolerated, as the marker file is later found below this
  // home.
  std::string home = dir.path() + "/ ";
  setenv("ORVEN_HOME", home.c_str(), 1);
  // Without the marker file the call still succeeds and answers 0; only a bad ORVEN_HOME makes it
  // return false.
  EXPECT_TRUE(is_primary(&primary));
  EXPECT_EQ(primary, 0);
  // mkdir creates one level at a time, so data must exist before data/common.
  ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("data/common").c_str(), 0755), 0);
  write_file(dir.file("data/common/PRIMARY"), "");
  EXPECT_TRUE(is_primary(&primary));
  EXPECT_EQ(primary, 1);
}

TEST_F(PathChecks, PrivilegedUserAndGroup) {
  // Names are looked up from the effective ids, so the test works under any account that has a
  // passwd and a group entry.
  struct passwd *user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  std::string login = user->pw_name;
  struct group *own = getgrgid(getegid());
  ASSERT_NE(own, nullptr);
  std::string own_group = own->gr_name;

  // This made-up pointer must never be dereferenced; it only shows whether user_msg.parent is
  // restored after a call.
  Widget parent = reinterpret_cast<Widget>(0x1234);
  user_msg.parent = nullptr;
  // The unknown name comes first, so the search has to go on past it. Passing a count of 1 later
  // cuts the list down to that name and gives the refusal.
  const char *users[] = {"nobody_here_xyz", login.c_str()};
  EXPECT_TRUE(privileged_user(2, users, parent));
  EXPECT_EQ(user_msg.parent, nullptr);  // put back

  const char *groups[] = {"no_such_group_xyz", own_group.c_str()};
  StdoutCapture capture;
  EXPECT_TRUE(privileged_group(1, 2, groups, parent));
  EXPECT_FALSE(privileged_user(1, users, parent));
  EXPECT_FALSE(privileged_group(0, 1, groups, parent));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Unable to get system group information for group \"no_such_group_xyz\""),
            std::string::npos);
  EXPECT_NE(out.find("The current user is not privileged to this operation"), std::string::npos);
  EXPECT_NE(out.find("The current user's groups are not privileged to this operation"),
            std::string::npos);
  // The parent is put back after refusals as well as after successful calls.
  EXPECT_EQ(user_msg.parent, nullptr);
}

}  // namespace
