/*
 * Support code for tests: capturing standard output, scratch directories and files, replacing a
 * file with something else, mounting small disks, a private database schema per test, and running
 * work in a child that may be cut short. The resource holders record what they own only after
 * acquiring it, so their cleanup does nothing when setup failed or was skipped. Most helpers
 * report trouble as test failures or skips instead of returning errors. Those macros leave only
 * the helper itself, so a caller has to check the test's state before going on.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orven_test {

// Redirects descriptor 1 itself, so output from child processes and direct writes is caught along
// with stdio. The flush comes first to keep earlier text out of the capture file.
StdoutCapture::StdoutCapture() {
  fflush(stdout);
  const char *tmp = getenv("TMPDIR");
  std::string dir = (tmp && *tmp) ? tmp : "/tmp";
  char name[4096];
  snprintf(name, sizeof name, "%s/orven_stdout_XXXXXX", dir.c_str());
  int fd = mkstemp(name);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create stdout capture file";
    return;
  }
  path_ = name;
  saved_fd_ = dup(1);
  dup2(fd, 1);
  close(fd);
  active_ = true;
}

// Flushes while descriptor 1 still points at the file, then restores it. A second call returns an
// empty string, which lets the destructor call it unconditionally.
std::string StdoutCapture::stop() {
  if (!active_) return "";
  fflush(stdout);
  dup2(saved_fd_, 1);
  close(saved_fd_);
  active_ = false;
  std::string text = read_file(path_);
  unlink(path_.c_str());
  return text;
}

StdoutCapture::~StdoutCapture() {
  stop();
}

void reset_user_msg() {
  // Must come before the memset, which would lose the pointer. error_cache therefore has to be
  // null or heap memory that nobody else frees.
  free(user_msg.error_cache);
  memset(&user_msg, 0, sizeof user_msg);
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = "orven_test";
}

namespace {
// A nonzero result stops nftw, so the walk ends at the first entry that cannot be removed.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}
}  // namespace

ScratchDir::ScratchDir() {
  const char *tmp = getenv("TMPDIR");
  std::string dir = (tmp && *tmp) ? tmp : "/tmp";
  std::string pattern = dir + "/orven_test_XXXXXX";
  std::string buffer = pattern;
  // mkdtemp writes the final name into buffer. path_ is set only on success, and the destructor
  // skips an empty path_.
  if (mkdtemp(&buffer[0]) == nullptr) {
    ADD_FAILURE() << "cannot create scratch directory";
    return;
  }
  path_ = buffer;
}

ScratchDir::~ScratchDir() {
  // FTW_DEPTH visits contents before their directory, which must be empty to be removed. FTW_PHYS
  // removes links themselves and leaves their targets alone.
  if (!path_.empty()) nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string &path, const std::string &contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Closing before the check makes a failed final flush count as a write error.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool file_exists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

// Adds to the map under full paths without clearing it. Directories are recognised with lstat, so
// a link to a directory is not entered and a cycle of links cannot cause endless recursion. Empty
// directories leave no entry.
void file_contents_under(const std::string &directory, std::map<std::string, std::string> *out) {
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (struct dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name, path = directory + "/" + name;
    struct stat status;
    if (name == "." || name == ".." || lstat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode))
      file_contents_under(path, out);
    else if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
             !S_ISDIR(status.st_mode))
      // A fifo, a device or a link to one: its kind (a read of a fifo would wait).
      (*out)[path] = "<not a regular file, mode " + std::to_string(status.st_mode) + ">";
    else
      (*out)[path] = read_file(path);
  }
  closedir(dir);
}

std::vector<std::string> names_in(const std::string &directory) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(directory.c_str())) {
    while (struct dirent *entry = readdir(dir))
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    closedir(dir);
  }
  // readdir gives no particular order, so sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> names_starting(const std::string &directory, const std::string &start) {
  std::vector<std::string> found;
  for (const std::string &name : names_in(directory))
    if (name.compare(0, start.size(), start) == 0) found.push_back(name);
  return found;
}

std::vector<stand_in_case> stand_in_cases() {
  std::vector<stand_in_case> cases = {
      {stand_in::fifo, "fifo", "File %s is a fifo, not a regular file"},
      {stand_in::directory, "directory", "File %s is a directory, not a regular file"},
      {stand_in::device_link, "link to /dev/null",
       "File %s is a character device, not a regular file"},
      {stand_in::file_link, "link to the file", ""},
      {stand_in::missing, "missing", "File %s does not exist"},
      {stand_in::link_loop, "link to itself", "Unable to obtain file status on %s"},
  };
  // Root can open a file whatever its mode, so this case would not fail as expected there.
  if (geteuid() != 0)
    cases.push_back({stand_in::unreadable, "unreadable", "Unable to open file %s"});
  return cases;
}

std::string stand_in_said(const stand_in_case &c, const std::string &path) {
  std::string said = c.said;
  const size_t at = said.find("%s");
  if (at != std::string::npos) said.replace(at, 2, path);
  return said;
}

// Needs an existing file at path, which moves to path.real so that its contents survive. Only the
// unreadable case moves it back, because there the file itself stays in place with mode 0.
void put_stand_in(const std::string &path, stand_in kind) {
  const std::string real = path + ".real";
  ASSERT_EQ(rename(path.c_str(), real.c_str()), 0) << path;
  switch (kind) {
    case stand_in::fifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0664), 0) << path;
      break;
    case stand_in::directory:
      ASSERT_EQ(mkdir(path.c_str(), 0775), 0) << path;
      break;
    case stand_in::device_link:
      ASSERT_EQ(symlink("/dev/null", path.c_str()), 0) << path;
      break;
    case stand_in::file_link:
      ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0) << path;
      break;
    case stand_in::missing:
      break;
    case stand_in::unreadable:
      ASSERT_EQ(rename(real.c_str(), path.c_str()), 0) << path;
      ASSERT_EQ(chmod(path.c_str(), 0), 0) << path;
      break;
    case stand_in::link_loop:
      ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0) << path;
      break;
  }
}

// Describes the entry in a string that can be compared before and after an operation. Permissions
// are printed in decimal, so mode 0664 appears as "file, mode 436: " followed by the contents.
std::string what_stands_at(const std::string &path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return "nothing";
  if (S_ISLNK(status.st_mode)) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    // readlink does not terminate the text, so its result supplies the length.
    return "link to " + std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
  }
  if (S_ISREG(status.st_mode))
    return "file, mode " + std::to_string(status.st_mode & 07777) + ": " + read_file(path);
  return "mode " + std::to_string(status.st_mode);
}

namespace {

int run_quietly(const std::string &command) {
  fflush(nullptr);
  return system((command + " >/dev/null 2>&1").c_str());
}

}  // namespace

MountedDisk::~MountedDisk() {
  if (at_.empty()) return;
  // Remounting without MS_RDONLY makes the disk writable again if a test had made it read-only. If
  // the plain unmount fails, for example because a file is still open, MNT_DETACH takes it out of
  // the tree at once and finishes later.
  mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT, nullptr);
  if (umount(at_.c_str()) != 0) umount2(at_.c_str(), MNT_DETACH);
}

// Paths are placed in single quotes for the shell, so they must not contain one; options go in
// unquoted and may hold several arguments.
void MountedDisk::mount_ext4(const std::string &image, int megabytes, const std::string &options,
                             const std::string &at, const std::string &kind) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a disk for the test needs root";
  ASSERT_TRUE(at_.empty()) << "a disk is already mounted at " << at_;
  ASSERT_EQ(run_quietly("truncate -s " + std::to_string(megabytes) + "M '" + image + "'"), 0);
  ASSERT_EQ(run_quietly("mkfs.ext4 -q -F " + options + " '" + image + "'"), 0);
  if (run_quietly("mount -o loop '" + image + "' '" + at + "'") != 0)
    GTEST_SKIP() << "a loop device cannot be mounted here"
                 << (kind.empty() ? "" : " (" + kind + ")");
  // Set only once the mount has succeeded, so the destructor never unmounts something this object
  // did not mount.
  at_ = at;
}

void MountedDisk::mount_tmpfs(int megabytes, const std::string &at) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a disk for the test needs root";
  ASSERT_TRUE(at_.empty()) << "a disk is already mounted at " << at_;
  const std::string size = "size=" + std::to_string(megabytes) + "m";
  if (mount("tmpfs", at.c_str(), "tmpfs", 0, size.c_str()) != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here: " << strerror(errno);
  at_ = at;
}

void DatabaseTest::SetUp() {
  const char *db = getenv("PGDATABASE");
  if (getenv("PGHOST") == nullptr || db == nullptr) GTEST_SKIP() << "no test cluster configured";
  database_name_ = db;
  // An empty connection string makes libpq take its settings from the PG* environment variables
  // and its defaults.
  conn_ = PQconnectdb("");
  ASSERT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string base = std::string("t_") + info->test_suite_name() + "_" + info->name();
  std::string name;
  // PostgreSQL folds unquoted names to lower case, and other characters would need quoting. Test
  // Opens of SessionTest in process 1234 gets t_sessiontest_opens_1234.
  for (char c : base)
    name += isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(tolower(c)) : '_';
  // Schema names are bounded; the process id keeps parallel runs apart.
  name = name.substr(0, 48) + "_" + std::to_string(getpid());
  schema_ = name;
  // Process ids get reused, so a run that ended early may have left a schema with this name.
  exec("drop schema if exists " + schema_ + " cascade");
  exec("create schema " + schema_);
}

void DatabaseTest::TearDown() {
  // libpq returns an object even for a failed connection, and it still needs PQfinish. schema_ is
  // empty in that case, so no drop is attempted.
  if (conn_ != nullptr) {
    if (!schema_.empty()) {
      PGresult *r = PQexec(conn_, ("drop schema if exists " + schema_ + " cascade").c_str());
      PQclear(r);
    }
    PQfinish(conn_);
    conn_ = nullptr;
  }
}

void DatabaseTest::exec(const std::string &sql) {
  PGresult *r = PQexec(conn_, sql.c_str());
  ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    ADD_FAILURE() << sql << ": " << PQerrorMessage(conn_);
  PQclear(r);
}

// No rows and a NULL value both come back as an empty string.
std::string DatabaseTest::query_value(const std::string &sql) {
  PGresult *r = PQexec(conn_, sql.c_str());
  std::string value;
  if (PQresultStatus(r) != PGRES_TUPLES_OK)
    ADD_FAILURE() << sql << ": " << PQerrorMessage(conn_);
  else if (PQntuples(r) > 0 && PQnfields(r) > 0)
    value = PQgetvalue(r, 0, 0);
  PQclear(r);
  return value;
}

// Returns true when the work finished and false when it was cut. The child must exit normally with
// 0 or 137; status 1 means the work itself reported failure and is recorded as a test failure.
// Changes to files persist, while changes to memory end with the child.
bool runs_whole_unless_cut_at(uint64_t cut, const std::function<bool()> &work) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    user_msg.destination = UM_NOWHERE;
    // Set after the fork, so the parent's environment and later work there are unaffected.
    setenv("ORVEN_TEST_CUT_IN_PLACE_WRITE_AT", std::to_string(cut).c_str(), 1);
    _exit(work() ? 0 : 1);
  }
  EXPECT_GE(child, 0);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  if (!WIFEXITED(status)) return false;
  if (WEXITSTATUS(status) == 0) return true;
  EXPECT_EQ(WEXITSTATUS(status), 137) << "the work failed rather than being cut";
  return false;
}

}  // namespace orven_test
