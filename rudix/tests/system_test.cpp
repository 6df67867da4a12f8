// Program paths and the search for configuration and help files.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cpublic.h"
#include "test_support.h"

namespace {

using orven_test::write_file;

// Sets or unsets an environment variable for one test and puts it back.
class EnvSetting {
 public:
  // A null value unsets the variable. The old value is copied into a string before setenv runs,
  // because the pointer from getenv may stop being valid once the environment changes.
  EnvSetting(const char *name, const char *value) : name_(name) {
    const char *old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // had_ separates a variable that was unset from one set to an empty text, so each is put back as
  // it was.
  ~EnvSetting() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// Works in a scratch directory that is also the working directory.
class PathTest : public ::testing::Test {
 protected:
  // The working directory is read back after chdir because getcwd gives the path with symbolic
  // links resolved, which can differ from dir_.path(). Directories are made parent first, since
  // mkdir makes one level at a time.
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    old_cwd_ = buffer;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    cwd_ = buffer;
    home_ = cwd_ + "/home";
    quenda_ = cwd_ + "/quenda";
    mkdir(home_.c_str(), 0755);
    mkdir((home_ + "/bin").c_str(), 0755);
    mkdir((home_ + "/bin/RFC").c_str(), 0755);
    mkdir(quenda_.c_str(), 0755);
    mkdir((cwd_ + "/work").c_str(), 0755);
  }
  // Runs before the fixture's members are destroyed, so the process has left the scratch directory
  // by the time dir_ goes away.
  void TearDown() override { chdir(old_cwd_.c_str()); }

  // Runs find_path from a directory text; answers the failure text ("" when
  // found) and leaves the directory found in `found`.
  std::string search(const char *start, const char *file, const char *extension,
                     std::string &found) {
    // find_path takes the address of the pointer and may put another text in its place, so it gets
    // an allocated copy, and whatever pointer it leaves is freed here.
    char *directory = str_new(start);
    const char *failure = find_path(&directory, file, extension);
    found = directory ? directory : "(null)";
    str_free(directory);
    return failure ? failure : "";
  }

  orven_test::ScratchDir dir_;
  std::string old_cwd_, cwd_, home_, quenda_;
};

TEST_F(PathTest, SearchesGivenDirectoryThenHomeThenQuenda) {
  EnvSetting home("ORVEN_HOME", home_.c_str());
  EnvSetting quenda("QUENDA", quenda_.c_str());
  write_file(cwd_ + "/work/here.cfg", "");
  write_file(home_ + "/bin/RFC/rfc.cfg", "");
  write_file(home_ + "/bin/RFC/here.cfg", "");
  write_file(quenda_ + "/last.cfg", "");
  write_file(quenda_ + "/rfc.cfg", "");

  std::string work = cwd_ + "/work";
  // here.cfg is in both work and home, and work wins; rfc.cfg is in both home and quenda, and home
  // wins. A hit in a later place replaces the directory text with one ending in a slash, while a
  // hit in the first place or a failed search leaves the text as given.
  struct {
    const char *file;
    const char *extension;
    std::string failure;
    std::string found;
  } cases[] = {
      {"here", "cfg", "", work},
      {"here", ".cfg", "", work},
      {"rfc", "cfg", "", home_ + "/bin/RFC/"},
      {"last", ".cfg", "", quenda_ + "/"},
      {"nowhere", "cfg", "File not found\n", work},
  };
  for (const auto &c : cases) {
    std::string found;
    EXPECT_EQ(search(work.c_str(), c.file, c.extension, found), c.failure) << c.file;
    EXPECT_EQ(found, c.found) << c.file;
  }

  // Without an extension no dot is added in any place.
  write_file(quenda_ + "/README", "");
  std::string readme;
  EXPECT_EQ(search(work.c_str(), "README", "", readme), "");
  EXPECT_EQ(readme, quenda_ + "/");

  // No directory: the working directory is the first place.
  write_file(cwd_ + "/local.cfg", "");
  // The file is found, yet the pointer stays null, which search shows as "(null)".
  std::string found;
  EXPECT_EQ(search(nullptr, "local", "cfg", found), "");
  EXPECT_EQ(found, "(null)");
}

TEST_F(PathTest, QuendaWithFinalSlashAndMissingVariables) {
  write_file(quenda_ + "/last.hlp", "");
  std::string work = cwd_ + "/work";
  std::string found;
  {
    // last.hlp does exist under quenda_, but the search needs ORVEN_HOME first and stops there
    // with the directory text unchanged.
    EnvSetting home("ORVEN_HOME", nullptr);
    EnvSetting quenda("QUENDA", nullptr);
    EXPECT_EQ(search(work.c_str(), "last", "hlp", found),
              "Missing environment variable ORVEN_HOME\n");
    EXPECT_EQ(found, work);
  }
  {
    EnvSetting home("ORVEN_HOME", home_.c_str());
    EnvSetting quenda("QUENDA", nullptr);
    EXPECT_EQ(search(work.c_str(), "last", "hlp", found), "Missing environment variable QUENDA\n");
  }
  {
    EnvSetting home("ORVEN_HOME", home_.c_str());
    EnvSetting quenda("QUENDA", (quenda_ + "/").c_str());
    EXPECT_EQ(search(work.c_str(), "last", "hlp", found), "");
    EXPECT_EQ(found, quenda_ + "/");
  }
  {
    std::string long_home(240, 'h');
    EnvSetting home("ORVEN_HOME", ("/" + long_home).c_str());
    EXPECT_EQ(search(work.c_str(), "last", "hlp", found),
              "Environment variable ORVEN_HOME too long\n");
  }
  {
    // ORVEN_HOME must be valid here, or the search would end there and not reach the 251
    // characters of QUENDA.
    EnvSetting home("ORVEN_HOME", home_.c_str());
    std::string long_quenda(250, 'q');
    EnvSetting quenda("QUENDA", ("/" + long_quenda).c_str());
    EXPECT_EQ(search(work.c_str(), "last", "hlp", found), "Environment variable QUENDA too long\n");
  }
}

// A look-up that fails for another reason than a missing file (here a
// directory text that names a plain file) ends the search at once.
TEST_F(PathTest, LookUpFailureIsDiskError) {
  EnvSetting home("ORVEN_HOME", home_.c_str());
  // This file would be found if the search went on to the home directory, so the error below shows
  // that it did not.
  write_file(home_ + "/bin/RFC/in.cfg", "");
  std::string plain = cwd_ + "/plain";
  write_file(plain, "");
  std::string found;
  EXPECT_EQ(search(plain.c_str(), "in", "cfg", found), "Disk I/O error\n");
  EXPECT_EQ(found, plain);
}

TEST_F(PathTest, ProgramDirectoryFromFirstWord) {
  std::string bin = cwd_ + "/bin";
  mkdir(bin.c_str(), 0755);
  write_file(bin + "/quenda", "");

  // A word with a slash is resolved without PATH: a leading "./" is dropped, and "../up" is joined
  // without being folded. A bare word goes through PATH. The absolute entry for bin gives that
  // directory with a final slash, but a relative entry "bin", or an empty entry ahead of the
  // absolute one, gives null. An unset PATH gives an empty text instead of null.
  struct {
    const char *word;
    std::string path;  // "-" leaves PATH unset
    std::string directory;
  } cases[] = {
      {"/opt/x/bin/quenda", "/usr/bin", "/opt/x/bin"},
      {"./quenda", "/usr/bin", cwd_},
      {"./bin/quenda", "/usr/bin", cwd_ + "/bin"},
      {"bin/quenda", "/usr/bin", cwd_ + "/bin"},
      {"../up/quenda", "/usr/bin", cwd_ + "/../up"},
      {"quenda", "/usr/bin:" + bin, bin + "/"},
      {"quenda", "bin:/usr/bin", "(null)"},
      {"quenda", "/usr/bin::" + bin, "(null)"},
      {"quenda", ".:/usr/bin", cwd_},
      {"quenda", "/usr/bin", "(null)"},
      {"quenda", "-", ""},
  };
  for (const auto &c : cases) {
    EnvSetting path("PATH", c.path == "-" ? nullptr : c.path.c_str());
    char *argv[] = {const_cast<char *>(c.word), nullptr};
    char *directory = get_progpath(1, argv);
    EXPECT_EQ(directory ? std::string(directory) : "(null)", c.directory)
        << c.word << " PATH=" << c.path;
    char *own = get_progdir(1, argv);
    EXPECT_EQ(own ? std::string(own) : "(null)", c.directory) << c.word;
  }
  EXPECT_EQ(get_progpath(0, nullptr), nullptr);
  EXPECT_EQ(get_progdir(0, nullptr), nullptr);
}

TEST(ProgramName, NamePartOfFirstWord) {
  // The name loses its directory and extension. A word ending in a slash has no name part, and a
  // name with a hyphen is refused, so both give null.
  struct {
    const char *word;
    const char *name;
  } cases[] = {{"/a/b/quenda.exe", "quenda"},
               {"quenda", "quenda"},
               {"./vog", "vog"},
               {"/a/b/", nullptr},
               {"", nullptr},
               {"/a/na-me.x", nullptr}};
  for (const auto &c : cases) {
    char *argv[] = {const_cast<char *>(c.word), nullptr};
    char *name = get_program_name(1, argv);
    if (c.name) {
      ASSERT_NE(name, nullptr) << c.word;
      EXPECT_STREQ(name, c.name);
    } else {
      EXPECT_EQ(name, nullptr) << c.word;
    }
  }
  EXPECT_EQ(get_program_name(0, nullptr), nullptr);
}

TEST(Environment, CopiesVariableIntoMemoryBlock) {
  EnvSetting scratch("ORVEN_SCRATCH_PATH", "/data/scratch");
  EnvSetting unset("ORVEN_NO_SUCH_VARIABLE", nullptr);
  char *copy = get_envtdir("ORVEN_SCRATCH_PATH");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "/data/scratch");
  // Different addresses show that the caller gets a block of its own, not a pointer into the
  // environment.
  EXPECT_NE(copy, getenv("ORVEN_SCRATCH_PATH"));
  EXPECT_EQ(get_envtdir("ORVEN_NO_SUCH_VARIABLE"), nullptr);
  EXPECT_EQ(get_envtdir(nullptr), nullptr);

  char buffer[4096];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(get_workdir(), buffer);
  // The test sets up nothing for these three: null, null and 0 are expected in whatever
  // environment it runs.
  EXPECT_EQ(get_homedir(), nullptr);
  EXPECT_EQ(get_userid(), nullptr);
  EXPECT_EQ(get_version(), 0);
}

}  // namespace
