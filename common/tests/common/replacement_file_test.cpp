#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <cstring>
#include <set>
#include <string>

#include "replacement_file.h"
#include "test_support.h"

namespace {

using orven_test::file_exists;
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

// The temporary file is readable by its maker alone from the start, and
// takes the target's mode (and, as root, its owner and group) only when it
// is committed; a new target gets the mode of new files.
TEST(ReplacementFile, CopyIsPrivateUntilItTakesTheTargetsMode) {
  const bool root = geteuid() == 0;
  struct mode_case {
    const char *name;
    bool target_exists;
    mode_t target_mode;
    bool other_owner;  // as root: the target belongs to another user
    mode_t expected;
  };
  const mode_case cases[] = {
      {"a new file", false, 0, false, 0664},
      {"a private file", true, 0600, false, 0600},
      {"a group-readable file", true, 0640, false, 0640},
      {"a file open to all", true, 0666, false, 0666},
      {"another user's private file", true, 0600, true, 0600},
  };
  for (const mode_case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_owner && !root) continue;  // a second owner needs root
    orven_test::reset_user_msg();
    ScratchDir dir;
    const std::string target = dir.file("layer.hdr");
    if (c.target_exists) {
      write_file(target, "old\n");
      ASSERT_EQ(chmod(target.c_str(), c.target_mode), 0);
      if (c.other_owner) {
        ASSERT_EQ(chown(target.c_str(), 54311, 54310), 0);
      }
    }
    replacement_file out;
    char place[ORVEN_PATH_SIZE];
    snprintf(place, sizeof place, "%s", target.c_str());
    ASSERT_TRUE(out.open(place, target.c_str(), "raster header"));
    struct stat status;
    ASSERT_EQ(fstat(out.descriptor(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "readable by more than its maker";
    ASSERT_TRUE(out.write_synced("new\n", 4));
    ASSERT_TRUE(out.commit(target.c_str())) << user_msg.text;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.expected);
    if (c.other_owner) {
      EXPECT_EQ(status.st_uid, 54311u);
      EXPECT_EQ(status.st_gid, 54310u);
    }
    EXPECT_EQ(read_file(target), "new\n");
  }
}

// A failure names the file it was to replace, what it holds and that it
// is left as it was, then the temporary file or the report met.
TEST(ReplacementFile, FailuresNameTheTarget) {
  ScratchDir dir;
  const std::string target = dir.file("taken");
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  struct failure_case {
    const char *name;
    std::function<Boolean(replacement_file &)> step;
    const char *words;
  };
  const failure_case cases[] = {
      {"a move over a directory", [&](replacement_file &out) { return out.commit(); },
       "Unable to put in place the new vector header for "},
      {"a write reported by the writer",
       [&](replacement_file &out) {
         errno = ENOSPC;
         return out.failed("write", "write_vector_header");
       },
       "Unable to write the new vector header for "},
  };
  for (const failure_case &c : cases) {
    SCOPED_TRACE(c.name);
    orven_test::reset_user_msg();
    replacement_file out;
    char place[ORVEN_PATH_SIZE];
    snprintf(place, sizeof place, "%s", target.c_str());
    ASSERT_TRUE(out.open(place, target.c_str(), "vector header"));
    const std::string temporary = out.temporary();
    orven_test::StdoutCapture capture;
    EXPECT_FALSE(c.step(out));
    capture.stop();
    EXPECT_EQ(std::string(user_msg.text).rfind(c.words + target + ", which is left as it was (", 0),
              0u)
        << user_msg.text;
    EXPECT_NE(std::string(user_msg.text).find(temporary), std::string::npos) << user_msg.text;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"taken"});
  }
}

// The words a writer's failure is told in.  A report that names only a
// temporary file is told again in the target's or the layer's words, with
// what it met and the system's reason; a report that names the target
// already, or names no temporary file, stands as made; a layer's
// failures are told in one report; a success or a failure that made no
// report tells nothing; a new file a failure leaves
// unmade is said to be not made.
TEST(ReplacementFile, FailuresAreToldInTheWordsOfWhatTheyWereWriting) {
  ScratchDir dir;
  const std::string target = dir.file("layer.hdr");
  const std::string temporary = dir.file("Tmp1234500000.tmp");
  auto fails_with = [](const std::string &text, int cause) {
    return [text, cause]() -> Boolean {
      errno = cause;
      return report_failure(107, text.c_str(), "a_writer", 3);
    };
  };
  struct words_case {
    const char *name;
    bool layer;  // in_layer_words, else in_target_words
    std::function<Boolean()> write;
    Boolean expected;
    std::string words;  // the report's beginning; "" for no report
  };
  const words_case cases[] = {
      {"a temporary file met", false, fails_with(temporary, ENOSPC), False,
       "Unable to write raster " + target + ", which is left as it was (writing " + temporary +
           ")\n" + strerror(ENOSPC)},
      // The temporary file is the caller's to remove: only the target is
      // said to be left as it was.
      {"a temporary file its writer calls left as it was", false,
       [&]() -> Boolean {
         errno = EIO;
         return report_failure_format(-1, "a_writer", 3,
                                      "Unable to write the update into NetCDF file %s, which is "
                                      "left as it was (nc_enddef)",
                                      temporary.c_str());
       },
       False,
       "Unable to write raster " + target +
           ", which is left as it was (Unable to write the update into NetCDF file " + temporary +
           " (nc_enddef))\n" + strerror(EIO)},
      {"the target named", false, fails_with(target, EIO), False, target},
      {"no temporary file named", false, fails_with(dir.file("other"), EIO), False,
       dir.file("other")},
      {"a success", false, []() -> Boolean { return True; }, True, ""},
      {"a failure with no report", false, []() -> Boolean { return False; }, False, ""},
      {"a layer's temporary file met", true, fails_with(temporary, EROFS), False,
       "Unable to restore GIS layer dem, which is not restored\nwriting " + temporary + "\n" +
           strerror(EROFS)},
      {"a layer's file named", true, fails_with(target, EIO), False, target},
      // What the undoing met comes in the same report, the first failure's
      // cause kept past the undoing's own errors.
      {"a layer's temporary file met, then a file the undoing kept", true,
       [&]() -> Boolean {
         fails_with(temporary, EROFS)();
         errno = EIO;
         report_failure_format(-1, "an_undo", 0, "File %s is kept", target.c_str());
         errno = 0;
         return False;
       },
       False,
       "Unable to restore GIS layer dem, which is not restored\nwriting " + temporary + "\n" +
           strerror(EROFS) + "\nFile " + target + " is kept"},
      {"two failures naming no temporary file", true,
       [&]() -> Boolean {
         fails_with(target, EIO)();
         return report_failure(109, target.c_str(), "another", 0);
       },
       False, "Unable to write file " + target + "\n" + strerror(EIO) + "\nFile " + target},
      {"a success that met a failure", true,
       [&]() -> Boolean {
         fails_with(target, EIO)();
         return True;
       },
       True, target},
  };
  for (const words_case &c : cases) {
    SCOPED_TRACE(c.name);
    orven_test::reset_user_msg();
    user_msg.text = nullptr;
    orven_test::StdoutCapture capture;
    const Boolean done =
        c.layer ? in_layer_words("restore", "dem", "not restored", c.write)
                : in_target_words("write raster", target.c_str(), "left as it was", c.write);
    const std::string shown = capture.stop();
    EXPECT_EQ(done, c.expected);
    const std::string text = user_msg.text != nullptr ? user_msg.text : "";
    if (c.words.empty()) {
      EXPECT_EQ(text, "");
      EXPECT_EQ(shown, "");
      continue;
    }
    EXPECT_EQ(text.rfind(c.words, 0), 0u) << text;
    // Told once, where reports go.
    EXPECT_NE(shown.find(c.words.substr(0, c.words.find('\n'))), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Module:"), shown.rfind("Module:")) << shown;
    EXPECT_EQ(shown.find(temporary + "\n" + temporary), std::string::npos) << shown;
  }

  // A writer of a new file says that it is not made, of an old one that it
  // is left as it was.
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "an old file" : "a new file");
    orven_test::reset_user_msg();
    const std::string file = dir.file(exists ? "old.hdr" : "new.hdr");
    if (exists) write_file(file, "old\n");
    replacement_file out;
    char place[ORVEN_PATH_SIZE];
    snprintf(place, sizeof place, "%s", file.c_str());
    ASSERT_TRUE(out.open(place, file.c_str(), "vector header"));
    orven_test::StdoutCapture capture;
    errno = ENOSPC;
    EXPECT_FALSE(out.failed("write", "write_vector_header"));
    capture.stop();
    EXPECT_EQ(std::string(user_msg.text)
                  .rfind("Unable to write the new vector header for " + file + ", which is " +
                             (exists ? "left as it was (" : "not made ("),
                         0),
              0u)
        << user_msg.text;
    EXPECT_EQ(file_exists(file), exists);
  }
}

}  // namespace
