#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "replacement_file.h"
#include "test_support.h"

namespace {

using orven_test::read_file;
using orven_test::ScratchDir;
using orven_test::write_file;

std::set<std::string> names_in(const std::string &directory) {
  std::set<std::string> names;
  if (DIR *dir = opendir(directory.c_str())) {
    while (struct dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.') names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

enum class Through { descriptor, stream };
enum class Ending { commit, discard, destroy };

struct Case {
  const char *name;
  bool target_exists;
  Through through;
  Ending ending;
  const char *expected;  // the target's text afterwards, null when absent
};

// The target holds the new text only after a commit; every other ending
// leaves it as it was, and no temporary file stays behind.
TEST(ReplacementFile, TargetReplacedOnlyByCommit) {
  const Case cases[] = {
      {"new file by descriptor", false, Through::descriptor, Ending::commit, "new text\n"},
      {"old file by descriptor", true, Through::descriptor, Ending::commit, "new text\n"},
      {"old file by stream", true, Through::stream, Ending::commit, "new text\n"},
      {"discarded", true, Through::descriptor, Ending::discard, "old text\n"},
      {"stream discarded", true, Through::stream, Ending::discard, "old text\n"},
      {"dropped unfinished", true, Through::stream, Ending::destroy, "old text\n"},
      {"new file dropped", false, Through::descriptor, Ending::destroy, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    orven_test::reset_user_msg();
    ScratchDir dir;
    std::string target = dir.file("layer.hdr");
    if (c.target_exists) write_file(target, "old text\n");
    {
      replacement_file out;
      char place[ORVEN_PATH_SIZE];
      snprintf(place, sizeof place, "%s", target.c_str());
      ASSERT_TRUE(out.open(place));
      ASSERT_EQ(names_in(dir.path()).size(), c.target_exists ? 2u : 1u);
      if (c.through == Through::descriptor) {
        ASSERT_TRUE(out.write_synced("new text\n", 9));
      } else {
        FILE *stream = out.stream();
        ASSERT_NE(stream, nullptr);
        ASSERT_GE(fputs("new text\n", stream), 0);
      }
      if (c.ending == Ending::commit) {
        EXPECT_TRUE(out.commit(target.c_str()));
        EXPECT_STREQ(out.temporary(), "");
      } else if (c.ending == Ending::discard) {
        out.discard();
      }
    }
    if (c.expected != nullptr) {
      EXPECT_EQ(read_file(target), c.expected);
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"layer.hdr"});
    } else {
      EXPECT_TRUE(names_in(dir.path()).empty());
    }
  }
}

// A rename that cannot happen (the target is a directory) fails, keeps the
// target and removes the temporary file.
TEST(ReplacementFile, FailedRenameRemovesTemporary) {
  orven_test::reset_user_msg();
  ScratchDir dir;
  std::string target = dir.file("taken");
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  write_file(target + "/inside", "kept\n");
  replacement_file out;
  char place[ORVEN_PATH_SIZE];
  snprintf(place, sizeof place, "%s", target.c_str());
  ASSERT_TRUE(out.open(place));
  ASSERT_TRUE(out.write_synced("new\n", 4));
  EXPECT_FALSE(out.commit(target.c_str()));
  EXPECT_STREQ(out.temporary(), "");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"taken"});
  EXPECT_EQ(read_file(target + "/inside"), "kept\n");
}

// A temporary file that cannot be made is reported and leaves nothing.
TEST(ReplacementFile, UnwritableDirectoryFails) {
  orven_test::reset_user_msg();
  replacement_file out;
  char place[] = "/nonexistent-directory/layer.hdr";
  EXPECT_FALSE(out.open(place));
  EXPECT_STREQ(out.temporary(), "");
  EXPECT_LT(out.descriptor(), 0);
  EXPECT_FALSE(out.commit("/nonexistent-directory/layer.hdr"));
}

}  // namespace
