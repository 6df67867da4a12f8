// Fixtures shared by the test programs: captured standard output, a private
// schema on the throwaway PostgreSQL cluster, and a scratch directory.
#ifndef ORVEN_TEST_SUPPORT_H
#define ORVEN_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common_external.h"

namespace orven_test {

// Captures what the process writes to standard output (file descriptor 1,
// so printf, std::cout and child processes alike) between start and stop.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  std::string stop();  // restores standard output, returns what was written

 private:
  int saved_fd_ = -1;
  std::string path_;
  bool active_ = false;
};

// Resets user_msg to standard output with notes shown and a module name.
void reset_user_msg();

// A directory of its own under TMPDIR, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// An environment variable set (or unset with nullptr) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Runs `work` in a child process whose writes over a file in place stop
// (the process ends with status 137) once `cut` bytes of the new contents
// have gone to the file, the write that crosses it cut short.  True when
// the work ran whole; false when it was cut.  A child that fails the work,
// or does not exit, fails the test.
bool runs_whole_unless_cut_at(uint64_t cut, const std::function<bool()> &work);

// Writes a whole file (binary); fails the test on error.
void write_file(const std::string &path, const std::string &contents);
// Reads a whole file; an empty string when it cannot be read.
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
// Every file under a directory, in its subdirectories too (links are not
// followed into), by path with its contents (a fifo or a device by its kind).
void file_contents_under(const std::string &directory, std::map<std::string, std::string> *out);
// The names in a directory ("." and ".." left out), sorted; none when it
// cannot be read.
std::vector<std::string> names_in(const std::string &directory);
// Those of them that begin with `start`.
std::vector<std::string> names_starting(const std::string &directory, const std::string &start);

// What a test puts at a layer file's name in place of the file: things a
// reader must refuse at once (a fifo would hold it for ever, a directory or
// a device reads as garbage), a link to the file, which it follows, and the
// ways a file is not there or does not open.
enum class stand_in { fifo, directory, device_link, file_link, missing, unreadable, link_loop };
struct stand_in_case {
  stand_in kind;
  const char *name;
  // The reader's refusal, %s standing for the file's path ("" for
  // file_link, which reads).
  const char *said;
};
// Every kind, with what a refusal says; unreadable only where the test runs
// as a user whom a file's mode stops (root reads any file).
std::vector<stand_in_case> stand_in_cases();
// `said` with the path in place of its %s.
std::string stand_in_said(const stand_in_case &c, const std::string &path);
// The file at `path` moved to path + ".real" and `kind` put in its place
// (nothing for missing, a link to itself for link_loop, the file left with
// mode 0 for unreadable); fails the test on error.
void put_stand_in(const std::string &path, stand_in kind);
// What stands at `path`, links not followed: its kind, and a link's target
// or a regular file's bytes, to show it unchanged.
std::string what_stands_at(const std::string &path);

// A disk of its own mounted over a directory of the test's, for tests that
// need a file system's own ways: ext4 without birth times (mkfs.ext4
// "-I 128"), with them ("-I 256"), or tmpfs.  A mount skips the test (not
// root, no loop device or tmpfs here) or fails it (the image cannot be
// made): the caller returns when IsSkipped() or HasFatalFailure().  The
// disk is unmounted when this goes, made writable again first where the
// test left it read-only, and detached where it is still busy.
class MountedDisk {
 public:
  MountedDisk() = default;
  MountedDisk(const MountedDisk &) = delete;
  MountedDisk &operator=(const MountedDisk &) = delete;
  ~MountedDisk();
  // An ext4 file system of `megabytes` made with mkfs.ext4 `options` in the
  // file `image`, loop-mounted over `at`.  `kind`, when given, names the disk
  // in a skip.
  void mount_ext4(const std::string &image, int megabytes, const std::string &options,
                  const std::string &at, const std::string &kind = "");
  // A tmpfs of `megabytes` mounted over `at`.
  void mount_tmpfs(int megabytes, const std::string &at);

 private:
  std::string at_;
};

// Each test gets its own schema on the throwaway cluster (PGHOST, PGUSER and
// PGDATABASE come from scripts/test); the schema is dropped afterwards.
// Tests skip when no cluster is configured.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs SQL on the fixture's own connection; fails the test on error.
  void exec(const std::string &sql);
  // First column of the first row as text ("" when no row).
  std::string query_value(const std::string &sql);
  const std::string &schema() const { return schema_; }
  const std::string &database_name() const { return database_name_; }

  PGconn *conn_ = nullptr;
  std::string schema_;
  std::string database_name_;
};

}  // namespace orven_test

#endif
