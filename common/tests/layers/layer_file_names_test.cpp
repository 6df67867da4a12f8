/*
 * Exercises the functions that turn layer names into files: file_name completes a name in place or
 * derives a sibling name, file_path joins a data root with a group directory, and
 * layer_file_in_place judges whether a file lies where it may be replaced. Refusals show up in two
 * places, text captured from standard output and the global user_msg, which the fixture resets
 * before each test. Data roots are environment variables of the test process, so a value set by
 * one test outlives it unless unset. Tests that depend on a root therefore set or clear it
 * themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common_include.h"
#include "test_support.h"

namespace {

class LayerFileNames : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
};

TEST_F(LayerFileNames, CompletesAndDerivesNames) {
  // Negative options edit the buffer itself and need no output pointer. The second call finds the
  // suffix already there and adds nothing, so completing a name twice does no harm.
  char name[ORVEN_PATH_SIZE] = "basins";
  ASSERT_TRUE(file_name(-1, name, nullptr));
  EXPECT_STREQ(name, "basins.hdr");
  ASSERT_TRUE(file_name(-1, name, nullptr));
  EXPECT_STREQ(name, "basins.hdr");

  // Option -2 appends ".nc" after an existing ".hdr" instead of replacing it.
  char nc[ORVEN_PATH_SIZE] = "x.hdr";
  ASSERT_TRUE(file_name(-2, nc, nullptr));
  EXPECT_STREQ(nc, "x.hdr.nc");

  // Positive options build a new string from the input. Most swap ".hdr" for another suffix, 7
  // expects a ".nc" name and keeps it, and 9 drops the suffix, so "dir/x.hdr" becomes "dir/x".
  struct {
    signed char option;
    const char *input;
    const char *expected;
  } cases[] = {{1, "dir/x.hdr", "dir/x.dat"}, {2, "dir/x.hdr", "dir/x.cmp"},
               {3, "dir/x.hdr", "dir/x.hst"}, {4, "dir/x.hdr", "dir/x.arc"},
               {5, "dir/x.hdr", "dir/x.obj"}, {6, "dir/x.hdr", "dir/x.str"},
               {7, "dir/x.nc", "dir/x.nc"},   {9, "dir/x.hdr", "dir/x"}};
  for (const auto &c : cases) {
    char input[ORVEN_PATH_SIZE];
    strcpy(input, c.input);
    char *derived = nullptr;
    ASSERT_TRUE(file_name(c.option, input, &derived)) << int(c.option);
    EXPECT_STREQ(derived, c.expected);
    // Deriving must leave the input as it was, unlike the negative options above.
    EXPECT_STREQ(input, c.input);
    // The derived name is heap memory that belongs to the caller.
    free(derived);
  }
}

TEST_F(LayerFileNames, RefusesWrongSuffixAndLongNames) {
  // The suffix check is case-sensitive: "x.HDR" is neither a ".hdr" nor a ".nc" name. On refusal
  // the output pointer stays null, so there is nothing to free.
  char upper[ORVEN_PATH_SIZE] = "x.HDR";
  char *derived = nullptr;
  orven_test::StdoutCapture capture;
  EXPECT_FALSE(file_name(3, upper, &derived));
  EXPECT_EQ(derived, nullptr);
  EXPECT_FALSE(file_name(7, upper, &derived));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Invalid KARVEL file header file name"), std::string::npos);
  EXPECT_NE(out.find("Invalid KARVEL NetCDF file name"), std::string::npos);

  // The limit is 256 characters without the terminator. 252 letters plus ".hdr" make exactly 256
  // and pass; 253 would make 257, which sets option 302 and leaves the name at its 253 characters.
  char name[ORVEN_PATH_SIZE];
  memset(name, 'a', 252);
  name[252] = '\0';
  EXPECT_TRUE(file_name(-1, name, nullptr));
  EXPECT_EQ(strlen(name), 256u);
  memset(name, 'a', 253);
  name[253] = '\0';
  orven_test::StdoutCapture capture2;
  EXPECT_FALSE(file_name(-1, name, nullptr));
  capture2.stop();
  EXPECT_EQ(user_msg.option, 302);
  EXPECT_EQ(strlen(name), 253u);
}

TEST_F(LayerFileNames, PathUnderDataRoot) {
  setenv("ORVEN_BASIN_DATA", "/hydro", 1);
  setenv("ORVEN_MIRA_DATA", "/mira", 1);
  setenv("ORVEN_RUSK_DATA", "/rusk", 1);
  // This root ends in a slash and the join adds its own, hence the "/snow//data" in the expected
  // paths.
  setenv("ORVEN_SNOW_MODEL_DATA", "/snow/", 1);
  // Blanks and tabs around a name are trimmed, as for basin1.hdr, and an empty name yields the
  // group directory with a trailing slash.
  struct {
    int32_t code;
    const char *name;
    const char *expected;
  } cases[] = {
      {301, " basin1.hdr\t", "/hydro/data/basin/vector/basin1.hdr"},
      {9, "v.hdr", "/mira/data/MIRA/vector/v.hdr"},
      {804, "s.hdr", "/rusk/data/RUSK/raster/snow/s.hdr"},
      {623, "f.hdr", "/rusk/data/RUSK/raster/snowfall/f.hdr"},
      {1063, "r.hdr", "/snow//data/snow_model/raster/surface_runoff/r.hdr"},
      {1099, "p.hdr", "/snow//data/snow_model/raster/sm_post_processed/p.hdr"},
      {201, "", "/hydro/data/basin/raster/u_flow/"},
  };
  for (const auto &c : cases) {
    char name[ORVEN_PATH_SIZE];
    strcpy(name, c.name);
    char path[ORVEN_PATH_SIZE] = "";
    ASSERT_TRUE(file_path(c.code, name, path)) << c.code;
    EXPECT_STREQ(path, c.expected);
  }
}

TEST_F(LayerFileNames, PathRefusals) {
  setenv("ORVEN_COMMON_DATA", "/common", 1);
  // Several of these codes lie next to accepted ones, so a range test in place of exact codes
  // would fail here: 623, 804, 1063 and 1099 are known, while 624, 805, 1064 and 1098 are not.
  for (int32_t code : {2, 207, 624, 805, 1064, 1098}) {
    char name[ORVEN_PATH_SIZE] = "x.hdr";
    char path[ORVEN_PATH_SIZE];
    orven_test::StdoutCapture capture;
    EXPECT_FALSE(file_path(code, name, path));
    std::string out = capture.stop();
    EXPECT_NE(out.find("Unknown product group " + std::to_string(code)), std::string::npos);
    EXPECT_STREQ(user_msg.function, "file_path_01");
  }

  // A name that is not one path component would leave the group directory.
  for (const char *bad : {"a b.hdr", "../x.hdr", "sub/x.hdr", "..", "/etc/passwd"}) {
    char name[ORVEN_PATH_SIZE];
    strcpy(name, bad);
    char path[ORVEN_PATH_SIZE];
    orven_test::StdoutCapture capture;
    EXPECT_FALSE(file_path(0, name, path)) << bad;
    std::string out = capture.stop();
    // Only the inner blank has its message checked; for the other names the refusal itself is
    // enough.
    if (strchr(bad, ' ') != nullptr) {
      EXPECT_NE(out.find("File name contains blanks"), std::string::npos);
    }
  }

  unsetenv("ORVEN_FLOOD_DATA");
  char name[ORVEN_PATH_SIZE] = "x.hdr";
  char path[ORVEN_PATH_SIZE];
  orven_test::StdoutCapture capture;
  EXPECT_FALSE(file_path(401, name, path));
  capture.stop();
  // A group whose root variable is unset reports option 301, distinct from 302 for a path that is
  // too long.
  EXPECT_EQ(user_msg.option, 301);
}

TEST_F(LayerFileNames, PathLengthLimit) {
  // root + "/data/common/raster" + "/" + name: exactly 256 is accepted.
  std::string root = "/" + std::string(100, 'r');
  setenv("ORVEN_COMMON_DATA", root.c_str(), 1);
  // The root has 101 characters, the group directory 19 and the slash 1, so used is 121 and the
  // name may fill 135. One more "n" gives 257 and is refused.
  size_t used = root.size() + strlen("/data/common/raster") + 1;
  std::string fits(256 - used, 'n');
  char name[ORVEN_PATH_SIZE];
  char path[ORVEN_PATH_SIZE];
  strcpy(name, fits.c_str());
  ASSERT_TRUE(file_path(0, name, path));
  EXPECT_EQ(strlen(path), 256u);
  strcpy(name, (fits + "n").c_str());
  orven_test::StdoutCapture capture;
  EXPECT_FALSE(file_path(0, name, path));
  std::string out = capture.stop();
  EXPECT_EQ(user_msg.option, 302);
  EXPECT_NE(out.find("File pathname"), std::string::npos);
}

// The rule a header-named file must pass before it is removed or overwritten:
// the layer's own directory or a data root, judged on its directory with
// symbolic links and ".." resolved; a ".." that stays inside is inside.
TEST_F(LayerFileNames, FileInPlace) {
  orven_test::ScratchDir scratch;
  const std::string s = scratch.path();
  // Parents come before children because mkdir creates one level at a time. "root2" begins with
  // the same letters as "root", which catches a comparison by plain string prefix.
  for (const char *directory : {"layer", "layer/sub", "root", "root/a", "root2", "other"})
    ASSERT_EQ(mkdir((s + "/" + directory).c_str(), 0755), 0) << directory;
  // Both links look inside by their text but resolve to "other", which is outside.
  ASSERT_EQ(symlink((s + "/other").c_str(), (s + "/layer/link").c_str()), 0);
  ASSERT_EQ(symlink((s + "/other").c_str(), (s + "/root/link").c_str()), 0);
  // Roots left over from other tests would otherwise widen what is accepted.
  for (const char *variable : {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA", "ORVEN_FLOOD_DATA",
                               "ORVEN_RUSK_DATA", "ORVEN_MIRA_DATA", "ORVEN_SNOW_MODEL_DATA"})
    unsetenv(variable);
  // A root with a trailing slash, a missing one, and "/" which grants nothing.
  setenv("ORVEN_FLOOD_DATA", (s + "/root/").c_str(), 1);
  setenv("ORVEN_RUSK_DATA", (s + "/missing").c_str(), 1);
  setenv("ORVEN_MIRA_DATA", "/", 1);
  // An empty value must grant nothing either.
  setenv("ORVEN_COMMON_DATA", "", 1);

  const std::string header = s + "/layer/x.hdr";
  // A header grants its own directory only, so layer/sub/x.dat is refused, while a root also
  // grants what lies below it, as root/a/b.dat shows. In layer/link/../x.dat the link is followed
  // first, so ".." leads to the parent of "other" and not back to layer. A path ending in "." or
  // ".." names no file and is refused.
  struct {
    const char *header;  // relative to the scratch directory; nullptr for none
    const char *file;    // likewise; a leading '!' marks an absolute outside path
    bool expected;
  } cases[] = {
      {"layer/x.hdr", "layer/x.dat", true},
      {"layer/x.hdr", "layer/./x.dat", true},
      {"layer/x.hdr", "layer/..x.dat", true},
      {"layer/x.hdr", "layer/../layer/x.dat", true},
      {"layer/x.hdr", "root/a/../b.dat", true},
      {"layer/x.hdr", "layer/sub/../x.dat", true},
      {"layer/x.hdr", "layer/../x.dat", false},
      {"layer/x.hdr", "root/../other/x.dat", false},
      {"layer/x.hdr", "layer/link/../x.dat", false},
      {"layer/x.hdr", "layer/sub/..", false},
      {"layer/x.hdr", "root/a/.", false},
      {"layer/x.hdr", "layer/sub/x.dat", false},
      {"layer/x.hdr", "other/x.dat", false},
      {"layer/x.hdr", "layer/link/x.dat", false},
      {"layer/x.hdr", "root/link/x.dat", false},
      {"layer/x.hdr", "missing/x.dat", false},
      {"layer/x.hdr", "root/b.dat", true},
      {"layer/x.hdr", "root/a/b.dat", true},
      {"layer/x.hdr", "root2/b.dat", false},
      {"layer/x.hdr", "!/etc/passwd", false},
      {"missing/x.hdr", "layer/x.dat", false},
      {nullptr, "layer/x.dat", false},
      {nullptr, "root/a/b.dat", true},
      {"layer/x.dat", "layer/x.cmp", true},
  };
  for (const auto &c : cases) {
    std::string file = c.file[0] == '!' ? std::string(c.file + 1) : s + "/" + c.file;
    std::string header_path = c.header != nullptr ? s + "/" + c.header : std::string();
    EXPECT_EQ(
        layer_file_in_place(c.header != nullptr ? header_path.c_str() : nullptr, file.c_str()),
        c.expected)
        << (c.header ? c.header : "(none)") << " " << c.file;
  }
  // Even with a valid header, a null, empty or bare ".." file name is refused.
  EXPECT_FALSE(layer_file_in_place(header.c_str(), nullptr));
  EXPECT_FALSE(layer_file_in_place(header.c_str(), ""));
  EXPECT_FALSE(layer_file_in_place(header.c_str(), ".."));
  for (const char *variable :
       {"ORVEN_FLOOD_DATA", "ORVEN_RUSK_DATA", "ORVEN_MIRA_DATA", "ORVEN_COMMON_DATA"})
    unsetenv(variable);
}

}  // namespace
