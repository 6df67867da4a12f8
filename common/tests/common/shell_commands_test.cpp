#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "failing_writes.h"
#include "test_support.h"

namespace {

using orven_test::file_exists;
using orven_test::read_file;
using orven_test::ScratchDir;
using orven_test::StdoutCapture;
using orven_test::write_file;

// Names that a shell would read as something else.
const char *const AWKWARD_NAMES[] = {
    "plain",         "with blank", "quote\"double", "quote'single",     "$(touch pwned)",
    "`touch pwned`", "-rf",        "--help",        "semi;touch pwned",
};

class ShellCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    // Whatever a shell might run lands in the scratch directory.
    ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(saved_cwd_), 0); }

  void expect_nothing_ran() { EXPECT_FALSE(file_exists(dir_.file("pwned"))); }

  ScratchDir dir_;
  char saved_cwd_[4096];
};

bool process_gone(pid_t pid) {
  // Gone, or a zombie that a container's init has not reaped yet.
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  size_t close_paren = stat.rfind(')');
  return close_paren != std::string::npos && stat.compare(close_paren + 2, 1, "Z") == 0;
}

// Waits up to 30 s (a loaded machine starts a shell late) for a process
// id, one line, that a child writes.
pid_t read_pid(const std::string &path) {
  for (int i = 0; i < 3000; ++i) {
    std::string text = read_file(path);
    if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// ---------------------------------------------------------------------------
// orven_system
// ---------------------------------------------------------------------------

TEST_F(ShellCommands, SystemReturnsExitCodes) {
  struct Case {
    const char *command;
    int32_t code;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"no_such_program_anywhere_xyz 2>/dev/null", 127},
      // A child ended by a signal did not succeed.
      {"kill -9 $$", 128 + SIGKILL},
      {"kill -TERM $$", 128 + SIGTERM},
  };
  for (const Case &c : cases) EXPECT_EQ(orven_system(c.command), c.code) << c.command;
  EXPECT_EQ(orven_system(nullptr), 1);
}

TEST_F(ShellCommands, ArgumentVectorRunsWithoutShell) {
  std::string name = dir_.file("$(touch pwned) 'x'");
  const char *argv[] = {"touch", "--", name.c_str(), nullptr};
  EXPECT_EQ(orven_system_argv(argv, nullptr, False), 0);
  EXPECT_TRUE(file_exists(name));
  expect_nothing_ran();
  const char *missing[] = {"no_such_program_anywhere_xyz", nullptr};
  EXPECT_EQ(orven_system_argv(missing, nullptr, True), 127);
}

// ---------------------------------------------------------------------------
// start_detached
// ---------------------------------------------------------------------------

// Field `index` (1-based, as proc(5) counts) of a /proc/<pid>/stat text.
long stat_field(const std::string &stat, int index) {
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  at += 2;  // the state, field 3
  for (int field = 3; field < index; ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return -1;
    ++at;
  }
  return std::stol(stat.substr(at));
}

// A stand-in found on a PATH of the test's own: it records its arguments one
// a line, then its /proc stat (pid, parent, session), then waits for "go".
class StartDetached : public ShellCommands {
 protected:
  void SetUp() override {
    ShellCommands::SetUp();
    write_file(dir_.file("stand_in"),
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.tmp\n"
               "mv args.tmp args\n"
               "while [ ! -e go ]; do sleep 0.05; done\n"
               "cat /proc/$$/stat > stat.tmp && mv stat.tmp stat\n");
    ASSERT_EQ(chmod(dir_.file("stand_in").c_str(), 0755), 0);
    const char *path = getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    setenv("PATH", (dir_.path() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    ShellCommands::TearDown();
  }
  std::string wait_for(const std::string &name) {
    for (int i = 0; i < 3000; ++i) {
      if (file_exists(dir_.file(name))) return read_file(dir_.file(name));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
  std::string saved_path_;
};

TEST_F(StartDetached, RunsByNameWithLiteralArgumentsInItsOwnSession) {
  std::string error = "stale";
  std::vector<std::string> argv = {
      "stand_in",      "plain", "with blank", "quote\"double", "quote'single", "$(touch pwned)",
      "`touch pwned`", "",      "-rf"};
  ASSERT_TRUE(start_detached(argv, &error));
  EXPECT_EQ(error, "");
  std::string expected;
  for (size_t i = 1; i < argv.size(); ++i) expected += argv[i] + "\n";
  EXPECT_EQ(wait_for("args"), expected);
  write_file(dir_.file("go"), "");
  std::string stat = wait_for("stat");
  ASSERT_FALSE(stat.empty());
  long pid = std::stol(stat);
  // A session of its own that it does not lead (so no terminal can become
  // its controlling one), and not our child: nothing for us to wait for.
  EXPECT_NE(stat_field(stat, 6), static_cast<long>(getsid(0)));
  EXPECT_NE(stat_field(stat, 6), pid);
  EXPECT_NE(stat_field(stat, 4), static_cast<long>(getpid()));
  int status = 0;
  errno = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  expect_nothing_ran();
}

TEST_F(StartDetached, ReportsWhyAProgramCannotBeExecuted) {
  write_file(dir_.file("not_executable"), "#!/bin/sh\nexit 0\n");
  struct Case {
    std::vector<std::string> argv;
    const char *reason;
  } cases[] = {
      {{"no_such_program_anywhere_xyz", "a"}, "No such file or directory"},
      {{dir_.file("not_executable")}, "Permission denied"},
      {{dir_.path()}, "Permission denied"},
      {{""}, "No such file or directory"},
      {{}, "No such file or directory"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(start_detached(c.argv, &error)) << (c.argv.empty() ? "(none)" : c.argv[0]);
    EXPECT_EQ(error, c.reason) << (c.argv.empty() ? "(none)" : c.argv[0]);
    EXPECT_STREQ(strerror(errno), c.reason);
    EXPECT_FALSE(start_detached(c.argv, nullptr));
  }
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
}

// A caller that ignores SIGCHLD (its children reaped by the system) still
// learns whether the program started.
TEST_F(StartDetached, WorksWhenTheCallerIgnoresChildSignals) {
  struct sigaction ignore, saved;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &saved);
  EXPECT_TRUE(start_detached({"stand_in", "x"}, nullptr));
  EXPECT_FALSE(start_detached({"no_such_program_anywhere_xyz"}, nullptr));
  sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_EQ(wait_for("args"), "x\n");
  write_file(dir_.file("go"), "");
  EXPECT_FALSE(wait_for("stat").empty());
}

// The caller's handlers come back after every run, and an ignored signal
// stays ignored while the command runs.
TEST_F(ShellCommands, HandlersRestoredAndIgnoredStaysIgnored) {
  struct sigaction mine, saved_term, saved_int, now;
  memset(&mine, 0, sizeof mine);
  mine.sa_handler = [](int) {};
  sigaction(SIGTERM, &mine, &saved_term);
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &saved_int);

  // The child's mask of ignored signals holds SIGINT.
  std::string out = dir_.file("ignored");
  std::string command = "grep SigIgn /proc/$$/status > '" + out + "'";
  EXPECT_EQ(orven_system(command.c_str()), 0);
  std::string line = read_file(out);
  ASSERT_GT(line.size(), 8u);
  unsigned long long ignored = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
  EXPECT_TRUE(ignored & (1ull << (SIGINT - 1)));
  EXPECT_FALSE(ignored & (1ull << (SIGTERM - 1)));

  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, mine.sa_handler);
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);

  sigaction(SIGTERM, &saved_term, nullptr);
  sigaction(SIGINT, &saved_int, nullptr);
}

// SIGTERM while orven_system waits: the child is told to hang up and the
// program then ends by SIGTERM.
TEST_F(ShellCommands, TerminationIsForwardedToChild) {
  std::string marker = dir_.file("hup");
  std::string ready = dir_.file("ready");
  pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    std::string command = "trap 'echo hup > \"" + marker + "\"; exit 0' HUP; echo $$ > \"" + ready +
                          "\"; while :; do sleep 0.05; done";
    orven_system(command.c_str());
    _exit(42);  // not reached: SIGTERM ends the program
  }
  ASSERT_GT(read_pid(ready), 0);
  kill(program, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  for (int i = 0; i < 3000 && read_file(marker).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(marker), "hup\n");
}

// ---------------------------------------------------------------------------
// orven_system_dd
// ---------------------------------------------------------------------------

TEST_F(ShellCommands, TimedRunnerOutcomes) {
  int32_t status = 0;
  EXPECT_TRUE(orven_system_dd("exit 5", 3, &status));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_FALSE(orven_system_dd(nullptr, 3, &status));
  EXPECT_EQ(status, -1);
  EXPECT_FALSE(orven_system_dd("exit 0", 0, &status));
  EXPECT_EQ(status, -2);
  EXPECT_FALSE(orven_system_dd("no_such_program_anywhere_xyz 2>/dev/null", 3, &status));
  EXPECT_EQ(status, -4);
}

// A time-out ends the whole process group, also a grandchild and a child that
// ignores SIGHUP, and leaves nothing behind.
TEST_F(ShellCommands, TimedRunnerTimeOutLeavesNoProcess) {
  std::string pids = dir_.file("pids");
  std::string command =
      "trap '' HUP; sleep 30 & echo $! > '" + pids + "'; echo $$ >> '" + pids + "'; sleep 30; wait";
  int32_t status = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(orven_system_dd(command.c_str(), 2, &status));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(status, -9);
  // Not before the time-out, and long before the children's 30 s
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 25.0);
  // The processes the shell wrote down: both, unless a loaded machine
  // started it so late that the time-out came first (then what it wrote)
  std::ifstream in(pids);
  std::vector<pid_t> started;
  for (pid_t pid = 0; in >> pid && pid > 0;) started.push_back(pid);
  bool gone = false;
  for (int i = 0; i < 1500 && !gone; ++i) {
    gone = true;
    for (pid_t pid : started) gone = gone && process_gone(pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
  // The child was reaped: no child of ours is left to wait for.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

TEST_F(ShellCommands, CheckFileDirectory) {
  EXPECT_TRUE(check_file_directory("name_without_slash"));
  EXPECT_TRUE(check_file_directory(dir_.file("x").c_str()));
  EXPECT_TRUE(check_file_directory("/etc"));
  StdoutCapture capture;
  EXPECT_FALSE(check_file_directory(dir_.file("missing/x").c_str()));
  EXPECT_FALSE(check_file_directory(nullptr));
  EXPECT_FALSE(check_file_directory(std::string(300, 'a').c_str()));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Parent directory " + dir_.file("missing") + " does not exist"),
            std::string::npos);
  EXPECT_NE(out.find("NULL pointer used as input variable"), std::string::npos);
  EXPECT_NE(out.find(std::string(300, 'a') + " too long"), std::string::npos);
  EXPECT_NE(out.find("Function:  check_file_directory"), std::string::npos);
}

TEST_F(ShellCommands, CopyMoveCompressRemoveAwkwardNames) {
  for (const char *name : AWKWARD_NAMES) {
    SCOPED_TRACE(name);
    std::string source = dir_.file(name);
    std::string copy = dir_.file(std::string(name) + ".copy");
    std::string moved = dir_.file(std::string(name) + ".moved");
    write_file(source, std::string("content of ") + name);
    EXPECT_TRUE(orven_cp(source.c_str(), copy.c_str()));
    EXPECT_EQ(read_file(copy), std::string("content of ") + name);
    EXPECT_TRUE(orven_mv(copy.c_str(), moved.c_str()));
    EXPECT_FALSE(file_exists(copy));
    EXPECT_EQ(read_file(moved), std::string("content of ") + name);
    EXPECT_TRUE(orven_zip(moved.c_str(), ".z"));
    EXPECT_FALSE(file_exists(moved));
    EXPECT_TRUE(file_exists(moved + ".z"));
    EXPECT_EQ(gzip_expand((moved + ".z").c_str(), moved.c_str()), 0);
    EXPECT_EQ(read_file(moved), std::string("content of ") + name);
    EXPECT_TRUE(orven_zip(moved.c_str(), nullptr));
    EXPECT_TRUE(file_exists(moved + ".gz"));
    // A directory of that name goes with everything in it, and only it.
    std::string tree = dir_.file(std::string(name) + ".d");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    write_file(tree + "/inner", "x");
    EXPECT_EQ(remove_tree(tree.c_str()), 0);
    EXPECT_FALSE(file_exists(tree));
    EXPECT_TRUE(file_exists(source));
  }
  expect_nothing_ran();
}

TEST_F(ShellCommands, CopyChecksAndFailures) {
  std::string source = dir_.file("source");
  write_file(source, "12345");
  EXPECT_TRUE(orven_cp(source.c_str(), source.c_str()));  // nothing to do

  // A directory tree is copied whole.
  std::string tree = dir_.file("tree");
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  write_file(tree + "/leaf", "leaf");
  EXPECT_TRUE(orven_cp(tree.c_str(), dir_.file("tree2").c_str()));
  EXPECT_EQ(read_file(dir_.file("tree2/leaf")), "leaf");

  StdoutCapture capture;
  EXPECT_FALSE(orven_cp(dir_.file("missing").c_str(), dir_.file("x").c_str()));
  EXPECT_FALSE(orven_cp(source.c_str(), dir_.file("no_dir/x").c_str()));
  EXPECT_FALSE(orven_cp(nullptr, source.c_str()));
  // A link put in place of the target is not written through.
  std::string victim = dir_.file("victim");
  write_file(victim, "keep");
  std::string link = dir_.file("link");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  EXPECT_FALSE(orven_cp(source.c_str(), link.c_str()));
  // cp itself fails: the source cannot be read.
  std::string unreadable = dir_.file("sub");
  ASSERT_EQ(mkdir(unreadable.c_str(), 0755), 0);
  std::string out_of_reach = dir_.file("copy_of_dir_into_file");
  write_file(out_of_reach, "file");
  EXPECT_FALSE(orven_cp(unreadable.c_str(), out_of_reach.c_str()));
  std::string out = capture.stop();
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_NE(out.find("File " + dir_.file("missing") + " does not exist"), std::string::npos);
  EXPECT_NE(out.find("Parent directory " + dir_.file("no_dir") + " does not exist"),
            std::string::npos);
  EXPECT_NE(out.find(link + " is an invalid file pathname"), std::string::npos);
  EXPECT_NE(out.find("Unable to execute cp -fR --preserve=mode,timestamps \"" + unreadable +
                     "\" \"" + out_of_reach + "\""),
            std::string::npos);
  EXPECT_NE(out.find("Function:  orven_cp"), std::string::npos);
}

// A copy whose target is its own source, by whatever name: the same path,
// another spelling of it, a second name (hard link) of the file, or the
// directory that holds it.  Nothing is done, and the source stays byte for
// byte; identity decides, not the names.
TEST_F(ShellCommands, CopyOntoItsOwnSourceLeavesItByteForByte) {
  const std::string content(300000, 'q');
  const std::string source = dir_.file("layer.dat");
  const std::string second = dir_.file("second name.dat");
  write_file(source, content);
  ASSERT_EQ(link(source.c_str(), second.c_str()), 0);
  ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0755), 0);
  struct spelling_case {
    const char *name;
    std::string from, to;
  };
  const spelling_case cases[] = {
      {"the same path", source, source},
      {"through the directory's dot", source, dir_.path() + "/./layer.dat"},
      {"through a dot-dot", source, dir_.path() + "/sub/../layer.dat"},
      {"relative to the working directory", source, "layer.dat"},
      {"onto its hard link", source, second},
      {"from its hard link", second, source},
      {"into its own directory", source, dir_.path()},
      {"into its own directory by a second spelling", source, dir_.path() + "/sub/.."},
  };
  for (const spelling_case &c : cases) {
    SCOPED_TRACE(c.name);
    orven_test::reset_user_msg();
    StdoutCapture capture;
    EXPECT_TRUE(orven_cp(c.from.c_str(), c.to.c_str()));
    const std::string out = capture.stop();
    EXPECT_EQ(out, "");
    EXPECT_TRUE(read_file(source) == content) << "the source is changed";
    struct stat status;
    ASSERT_EQ(stat(source.c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 2u) << "the names are split";
  }
  // A file with one name, copied onto itself by another spelling: only the
  // judgement by device and inode keeps it, since a copy would take its
  // place under a new inode (a file with two names is written in place,
  // where a copy onto itself changes no byte either).
  const std::string alone = dir_.file("alone.dat");
  write_file(alone, content);
  struct stat alone_before;
  ASSERT_EQ(stat(alone.c_str(), &alone_before), 0);
  for (const std::string &spelling :
       {dir_.path() + "/./alone.dat", dir_.path() + "/sub/../alone.dat",
        std::string("alone.dat")}) {
    SCOPED_TRACE(spelling);
    EXPECT_TRUE(orven_cp(alone.c_str(), spelling.c_str()));
    struct stat status;
    ASSERT_EQ(stat(alone.c_str(), &status), 0);
    EXPECT_EQ(status.st_ino, alone_before.st_ino) << "the file was replaced by a copy";
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_TRUE(read_file(alone) == content);
  }
  // A copy onto a hard link of another file still writes that file.
  const std::string other = dir_.file("other.dat"), its_link = dir_.file("its link.dat");
  write_file(other, "old");
  ASSERT_EQ(link(other.c_str(), its_link.c_str()), 0);
  ASSERT_TRUE(orven_cp(source.c_str(), its_link.c_str()));
  EXPECT_TRUE(read_file(other) == content);
}

// Moves between two file systems go through a flushed temporary file beside
// the target; a failed move leaves the source, the old target and no copy.
class CrossDevice : public ShellCommands {
 protected:
  void SetUp() override {
    ShellCommands::SetUp();
    char pattern[] = "/dev/shm/orven_mv_XXXXXX";
    if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no second file system";
    other_ = pattern;
    struct stat a, b;
    if (stat(other_.c_str(), &a) != 0 || stat(dir_.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
      GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  void TearDown() override {
    if (!other_.empty()) remove_tree(other_.c_str());
    ShellCommands::TearDown();
  }
  std::string other_;
};

TEST_F(CrossDevice, MoveReplacesTarget) {
  std::string source = other_ + "/source $(touch pwned)";
  std::string target = dir_.file("target");
  write_file(source, "new content");
  write_file(target, "old");
  // The copy keeps the source's mode and times, as cp --preserve did.
  ASSERT_EQ(chmod(source.c_str(), 0640), 0);
  const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  EXPECT_TRUE(orven_mv(source.c_str(), target.c_str()));
  EXPECT_EQ(read_file(target), "new content");
  EXPECT_FALSE(file_exists(source));
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(status.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 500);
  expect_nothing_ran();
}

TEST_F(CrossDevice, FailedMoveKeepsSourceAndTarget) {
  // A directory that cannot be removed because it is not empty.
  std::string source = other_ + "/tree";
  ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
  write_file(source + "/leaf", "leaf");
  std::string target = dir_.file("tree_target");
  StdoutCapture capture;
  EXPECT_FALSE(orven_mv(source.c_str(), target.c_str()));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Unable to remove file " + source), std::string::npos);
  EXPECT_TRUE(file_exists(source + "/leaf"));
  EXPECT_FALSE(file_exists(target));

  // A file whose copy would not fit: the target's directory is gone.
  std::string file = other_ + "/file";
  write_file(file, "data");
  StdoutCapture capture2;
  EXPECT_FALSE(orven_mv(file.c_str(), dir_.file("missing/target").c_str()));
  capture2.stop();
  EXPECT_EQ(read_file(file), "data");
}

// The copy of a private file, made across file systems, is readable by its
// maker alone until it is whole: the process killed at every write of the
// move in turn leaves no copy that anyone else may read, and the moved
// file keeps its mode.
TEST_F(CrossDevice, PrivateFileIsNeverReadableByOthersWhileCopied) {
  char *resolved = realpath(dir_.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string directory = resolved;
  free(resolved);
  const std::string source = other_ + "/private", target = directory + "/moved";
  failing_writes_arm(nullptr, 0);  // the shared count, before any child
  long n = 1;
  for (;; n++) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 100);
    unlink(target.c_str());
    write_file(source, std::string(200000, 'x'));
    ASSERT_EQ(chmod(source.c_str(), 0600), 0);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      user_msg.destination = UM_NOWHERE;
      failing_writes_arm(directory.c_str(), n);
      failing_writes_fault(0, false);  // this process is killed at the n-th write
      _exit(orven_mv(source.c_str(), target.c_str()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const long failed = failing_writes_failed();
    failing_writes_arm(nullptr, 0);
    bool left = false;
    if (DIR *d = opendir(directory.c_str())) {
      while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string name = directory + "/" + e->d_name;
        struct stat copy;
        ASSERT_EQ(lstat(name.c_str(), &copy), 0);
        EXPECT_EQ(copy.st_mode & 077, 0u) << name << " may be read by others";
        if (name != target) {
          left = true;
          unlink(name.c_str());
        }
      }
      closedir(d);
    }
    if (failed == 0) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_FALSE(left);
      break;
    }
    EXPECT_TRUE(WIFSIGNALED(status));
  }
  EXPECT_GT(n, 1);
  struct stat moved;
  ASSERT_EQ(stat(target.c_str(), &moved), 0);
  EXPECT_EQ(moved.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file(target), std::string(200000, 'x'));
}

// A move across file systems killed at any write, its copy's included:
// the file is whole under its old name or its new one, never only under a
// temporary name that the next holder of the layer would clear.
TEST_F(CrossDevice, MoveKilledAtAnyWriteKeepsTheFileUnderOneOfItsNames) {
  char *resolved = realpath(dir_.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string directory = resolved;
  free(resolved);
  const std::string content(200000, 'm');
  const std::string source = other_ + "/moving", target = directory + "/moved";
  failing_writes_arm(nullptr, 0);  // the shared count, before any child
  long n = 1;
  for (;; n++) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 100);
    unlink(target.c_str());
    write_file(source, content);
    write_file(target, "old target");
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      user_msg.destination = UM_NOWHERE;
      failing_writes_arm(directory.c_str(), n);
      failing_writes_fault(0, false);  // this process is killed at the n-th write
      _exit(orven_mv(source.c_str(), target.c_str()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const long failed = failing_writes_failed();
    failing_writes_arm(nullptr, 0);
    const bool at_source = file_exists(source) && read_file(source) == content;
    const bool at_target = read_file(target) == content;
    if (failed == 0) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_TRUE(at_target);
      EXPECT_FALSE(file_exists(source));
      break;
    }
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(at_source || at_target) << "the file is only under a temporary name";
    if (!at_target) {
      EXPECT_EQ(read_file(target), "old target");
    }
  }
  EXPECT_GT(n, 2);
}

// ---------------------------------------------------------------------------
// Temporary files
// ---------------------------------------------------------------------------

std::string expected_temporary(const std::string &directory, long counter) {
  char pid[32];
  snprintf(pid, sizeof pid, "%05ld", static_cast<long>(getpid()));
  pid[5] = '\0';
  char name[64];
  snprintf(name, sizeof name, "Tmp%s%05ld.tmp", pid, counter);
  return directory + "/" + name;
}

TEST_F(ShellCommands, TemporaryFileNamesAndModes) {
  std::string target_text = "  " + dir_.file("layer.hdr") + " ";
  char target[ORVEN_PATH_SIZE];
  snprintf(target, sizeof target, "%s", target_text.c_str());
  char temporary[ORVEN_PATH_SIZE] = "";
  int fd = -1;
  mode_t mask = umask(022);
  ASSERT_TRUE(temporary_file(1, target, temporary, &fd));
  EXPECT_EQ(std::string(target), dir_.file("layer.hdr"));  // trimmed in place
  EXPECT_EQ(std::string(temporary), expected_temporary(dir_.path(), 0));
  EXPECT_GE(fd, 0);
  struct stat status;
  ASSERT_EQ(stat(temporary, &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0664u);
  EXPECT_EQ(umask(mask), 022);  // the caller's mask is back

  // The next one takes the next counter; a link of a free name is skipped.
  std::string planted = expected_temporary(dir_.path(), 1);
  ASSERT_EQ(symlink(dir_.file("elsewhere").c_str(), planted.c_str()), 0);
  char second[ORVEN_PATH_SIZE] = "";
  ASSERT_TRUE(temporary_file(4, target, second, nullptr));
  EXPECT_EQ(std::string(second), expected_temporary(dir_.path(), 2));
  EXPECT_FALSE(file_exists(dir_.file("elsewhere")));

  ASSERT_TRUE(temporary_file(2, target, temporary, &fd));
  EXPECT_EQ(fd, -1);
  EXPECT_TRUE(temporary_file(2, target, temporary, &fd));  // already closed
  EXPECT_TRUE(temporary_file(255, target, second, nullptr));
  EXPECT_FALSE(file_exists(second));
  char empty[1] = "";
  EXPECT_TRUE(temporary_file(255, target, empty, nullptr));
  EXPECT_TRUE(temporary_file(7, nullptr, nullptr, nullptr));

  // Without a slash the name is made in the current directory.
  char bare[] = "bare.hdr";
  char here[ORVEN_PATH_SIZE] = "";
  ASSERT_TRUE(temporary_file(4, bare, here, nullptr));
  // (counter 2 was freed above and is taken again)
  EXPECT_EQ(std::string(here), expected_temporary(".", 2).substr(2));
}

TEST_F(ShellCommands, TemporaryFileRefusals) {
  char temporary[ORVEN_PATH_SIZE] = "";
  int fd = -1;
  std::string long_directory = dir_.path() + "/" + std::string(240 - dir_.path().size(), 'd');
  std::string long_target = long_directory + "/x";
  char target[ORVEN_PATH_SIZE];
  char blank[] = "   ";
  char trailing[] = "/tmp/dir/";
  StdoutCapture capture;
  EXPECT_FALSE(temporary_file(1, blank, temporary, &fd));
  EXPECT_FALSE(temporary_file(1, trailing, temporary, &fd));
  EXPECT_FALSE(temporary_file(1, nullptr, temporary, &fd));
  snprintf(target, sizeof target, "%s", long_target.c_str());
  EXPECT_FALSE(temporary_file(1, target, temporary, &fd));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Blank is an invalid file pathname"), std::string::npos);
  EXPECT_NE(out.find(long_target + " too long"), std::string::npos);
  EXPECT_EQ(fd, -1);
}

// The writer's sequence 1, write, 2, 0, 3 replaces the target in one step:
// the old content is there until the new one is.
TEST_F(ShellCommands, ReplacedFileIsNeverMissing) {
  char target[ORVEN_PATH_SIZE];
  snprintf(target, sizeof target, "%s", dir_.file("layer.hdr").c_str());
  write_file(target, "old header");
  char temporary[ORVEN_PATH_SIZE] = "";
  int fd = -1;
  ASSERT_TRUE(temporary_file(1, target, temporary, &fd));
  ASSERT_EQ(write(fd, "new header", 10), 10);
  ASSERT_TRUE(temporary_file(2, target, temporary, &fd));
  ASSERT_TRUE(temporary_file(0, target, temporary, &fd));
  EXPECT_EQ(read_file(target), "old header");
  ASSERT_TRUE(temporary_file(3, target, temporary, &fd));
  EXPECT_EQ(read_file(target), "new header");
  EXPECT_FALSE(file_exists(temporary));

  // A move that fails (the temporary file is gone) leaves the old target.
  ASSERT_TRUE(temporary_file(4, target, temporary, nullptr));
  ASSERT_EQ(unlink(temporary), 0);
  ASSERT_TRUE(temporary_file(0, target, temporary, &fd));
  StdoutCapture capture;
  EXPECT_FALSE(temporary_file(3, target, temporary, &fd));
  capture.stop();
  EXPECT_EQ(read_file(target), "new header");
}

TEST_F(ShellCommands, TemporaryDirectory) {
  char parent[ORVEN_PATH_SIZE];
  snprintf(parent, sizeof parent, "%s", dir_.path().c_str());
  char made[ORVEN_PATH_SIZE] = "";
  ASSERT_TRUE(temporary_directory(1, parent, made));
  std::string expected = expected_temporary(dir_.path(), 0);
  EXPECT_EQ(std::string(made), expected.substr(0, expected.size() - 4));
  struct stat status;
  ASSERT_EQ(stat(made, &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0775u);
  write_file(std::string(made) + "/inner", "x");
  EXPECT_TRUE(temporary_directory(0, nullptr, made));
  EXPECT_FALSE(file_exists(made));
  char empty[1] = "";
  EXPECT_TRUE(temporary_directory(0, nullptr, empty));
}

// ---------------------------------------------------------------------------
// A copy on a failing disk, and tools that fail
// ---------------------------------------------------------------------------

// A copy whose write, flush, close or rename fails at any of its calls
// reports the cause it met and leaves the target as it was (or absent), no
// part of a copy at its name and no temporary file beside it.
TEST_F(ShellCommands, CopyOnAFailingDiskLeavesTheTargetWhole) {
  const std::string source_dir = dir_.file("from"), target_dir = dir_.file("to");
  ASSERT_EQ(mkdir(source_dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(target_dir.c_str(), 0755), 0);
  const std::string source = source_dir + "/layer.dat";
  write_file(source, std::string(200000, 'n'));
  struct Case {
    const char *what;
    bool target_there;  // a file stands at the target's name already
    bool second_name;   // and has a second name: it is written into
  };
  const Case cases[] = {{"new name", false, false},
                        {"over a file", true, false},
                        {"over a file with a second name", true, true}};
  const std::string second = target_dir + "/second.dat";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    bool failed = true;
    long faulted = 0;
    for (long n = 1; failed && n < 100; ++n) {
      SCOPED_TRACE("call " + std::to_string(n));
      const std::string target = target_dir + "/copy.dat";
      unlink(target.c_str());
      unlink(second.c_str());
      if (c.target_there) write_file(target, "old contents");
      if (c.second_name) {
        ASSERT_EQ(link(target.c_str(), second.c_str()), 0);
      }
      StdoutCapture capture;
      failing_writes_arm(target_dir.c_str(), n);
      const Boolean copied = orven_cp(source.c_str(), target.c_str());
      failed = failing_writes_failed() > 0;
      faulted += failed ? 1 : 0;
      failing_writes_arm(nullptr, 0);
      const std::string out = capture.stop();
      if (!failed) {
        EXPECT_TRUE(copied) << out;
        EXPECT_EQ(read_file(target), std::string(200000, 'n'));
      } else {
        EXPECT_FALSE(copied);
        EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
        EXPECT_EQ(out.find("Unable to execute"), std::string::npos) << out;
        if (c.target_there) {
          EXPECT_EQ(read_file(target), "old contents");
        } else {
          EXPECT_FALSE(file_exists(target));
        }
      }
      if (c.second_name) {
        EXPECT_EQ(read_file(second), read_file(target)) << "the names are split";
      }
      for (const std::string &name : orven_test::names_in(target_dir))
        EXPECT_TRUE(name == "copy.dat" || (c.second_name && name == "second.dat"))
            << name << " left beside the copy";
    }
    EXPECT_FALSE(failed) << "the copy makes more calls than tried";
    // The copy's writes are this process's own, where the disk fails.
    EXPECT_GT(faulted, 2);
  }
}

// A copy keeps its source's mode from its first byte; a target with a
// second name (a hard link) is written in place, so both names keep
// showing one file.
TEST_F(ShellCommands, CopyKeepsModeAndLinks) {
  const std::string source = dir_.file("private");
  write_file(source, "secret");
  ASSERT_EQ(chmod(source.c_str(), 0600), 0);
  const std::string target = dir_.file("copy");
  ASSERT_TRUE(orven_cp(source.c_str(), target.c_str()));
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  const std::string linked = dir_.file("linked"), other = dir_.file("other name");
  write_file(linked, "old");
  ASSERT_EQ(link(linked.c_str(), other.c_str()), 0);
  ASSERT_TRUE(orven_cp(source.c_str(), linked.c_str()));
  EXPECT_EQ(read_file(other), "secret");
  ASSERT_EQ(stat(other.c_str(), &status), 0);
  EXPECT_EQ(status.st_nlink, 2u);

  // A source named through a symbolic link is copied as the file it leads to.
  const std::string through = dir_.file("through a link");
  write_file(dir_.file("linked source"), "by way of a link");
  ASSERT_EQ(symlink(dir_.file("linked source").c_str(), through.c_str()), 0);
  ASSERT_TRUE(orven_cp(through.c_str(), linked.c_str())) << user_msg.text;
  EXPECT_EQ(read_file(other), "by way of a link");
  ASSERT_EQ(stat(other.c_str(), &status), 0);
  EXPECT_EQ(status.st_nlink, 2u);
}

// Fake tools on the search path fail as the real ones do on a full disk:
// each failure is reported with the tool's exit status and its own words,
// never a stale system error, and a partial output is removed.
TEST_F(ShellCommands, ToolFailuresGiveTheToolsReason) {
  const std::string bin = dir_.file("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  // pigz that writes half a compressed file, complains and fails.
  write_file(bin + "/pigz",
             "#!/bin/sh\nfor last; do :; done\nprintf 'partial' > \"$last.gz\"\n"
             "echo \"pigz: write error on $last.gz: No space left on device\" >&2\nexit 1\n");
  // cp killed by a signal after it began the tree (at the target, or in
  // it under the source's name when the target is a directory).
  write_file(bin + "/cp",
             "#!/bin/sh\nfor last; do source=$before; before=$last; done\n"
             "if [ -d \"$last\" ]; then last=\"$last/$(basename \"$source\")\"; fi\n"
             "mkdir \"$last\"\necho 'cp: halfway' >&2\nkill -9 $$\n");
  ASSERT_EQ(chmod((bin + "/pigz").c_str(), 0755), 0);
  ASSERT_EQ(chmod((bin + "/cp").c_str(), 0755), 0);
  const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + saved_path).c_str(), 1);

  const std::string plain = dir_.file("table");
  write_file(plain, "rows\n");
  const std::string tree = dir_.file("tree");
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  write_file(tree + "/leaf", "leaf");
  const std::string into = dir_.file("into");
  ASSERT_EQ(mkdir(into.c_str(), 0755), 0);

  struct Case {
    const char *what;
    std::function<Boolean()> run;
    std::string said;     // the reason, in the report
    std::string removed;  // the partial output, gone afterwards
  };
  const Case cases[] = {
      {"compress", [&] { return orven_zip(plain.c_str(), nullptr); },
       "Unable to execute pigz -f \"" + plain +
           "\"\npigz exited with status 1: pigz: write error on " + plain +
           ".gz: No space left on device",
       plain + ".gz"},
      {"copy a tree", [&] { return orven_cp(tree.c_str(), dir_.file("tree copy").c_str()); },
       "cp was ended by signal 9 (Killed): cp: halfway", dir_.file("tree copy")},
      {"copy a tree into a directory", [&] { return orven_cp(tree.c_str(), into.c_str()); },
       "cp was ended by signal 9 (Killed): cp: halfway", into + "/tree"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    StdoutCapture capture;
    EXPECT_FALSE(c.run());
    const std::string out = capture.stop();
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_EQ(out.find("\nSuccess\n"), std::string::npos) << out;
    EXPECT_FALSE(file_exists(c.removed));
  }
  EXPECT_EQ(read_file(plain), "rows\n");
  EXPECT_TRUE(file_exists(into));
  setenv("PATH", saved_path.c_str(), 1);

  // A program that cannot be started says so.
  std::string reason;
  const char *missing[] = {"no_such_tool_xyz", nullptr};
  EXPECT_EQ(orven_system_argv_reason(missing, nullptr, &reason), 127);
  EXPECT_EQ(reason, "no_such_tool_xyz could not be started: No such file or directory");
  const char *fine[] = {"true", nullptr};
  EXPECT_EQ(orven_system_argv_reason(fine, nullptr, &reason), 0);
  EXPECT_EQ(reason, "");
}

}  // namespace
