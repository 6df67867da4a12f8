// Shell commands and files: the command runners with their forwarding of
// termination signals, copying, moving and compressing files, and the
// temporary files and directories that writers put in place of their targets.
//
// Only orven_system and orven_system_dd hand a command line to "/bin/sh";
// every tool started on behalf of a file or table name gets an argument
// vector with "--" before its operands, so no name is ever read by a shell.
#include "common_text.h"
#include "common_message.h"
#include "common_system.h"
#include "in_place_journal.h"
#include "replacement_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <time.h>

namespace {

const int forwarded_signals[3] = {SIGTERM, SIGHUP, SIGINT};

// The child of orven_system and orven_system_argv (-1 when none runs).
volatile sig_atomic_t system_child = -1;

const char NULL_TEXT[] = "NULL pointer used as input variable";

bool too_long(const char *path) {
  return strlen(path) > ORVEN_PATH_SIZE - 1;
}

int32_t exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal did not do its work.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Installs handler for the three forwarded signals, keeping the previous
// actions; a signal that the caller ignores stays ignored.
void install_handlers(void (*handler)(int), struct sigaction previous[3]) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    sigaction(forwarded_signals[i], &action, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN) sigaction(forwarded_signals[i], &previous[i], nullptr);
  }
}

void restore_handlers(const struct sigaction previous[3]) {
  for (int i = 0; i < 3; ++i) sigaction(forwarded_signals[i], &previous[i], nullptr);
}

// Starts program with argv and waits for it, forwarding SIGTERM, SIGHUP and
// SIGINT through orven_system_handler.  search_path: execvp instead of execv.
// error_fd (-1 for none) receives the child's standard error.
int32_t run_and_wait(const char *program, const char *const argv[], bool search_path,
                     const char *output_path, bool discard_output, int error_fd = -1,
                     int *start_errno = nullptr) {
  system_child = -1;
  struct sigaction previous[3];
  install_handlers(orven_system_handler, previous);

  int output_fd = -1;
  if (discard_output) {
    output_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  } else if (output_path != nullptr) {
    output_fd = open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if ((discard_output || output_path != nullptr) && output_fd < 0) {
    if (start_errno != nullptr) *start_errno = errno;
    restore_handlers(previous);
    return -1;
  }
  // The child writes the errno of a failed exec here (closed by a good one).
  int report[2] = {-1, -1};
  if (start_errno != nullptr && pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;

  // The forwarded signals wait until the child's id is recorded, so that none
  // is swallowed between fork and the record.
  sigset_t block, saved_mask;
  sigemptyset(&block);
  for (int signal_number : forwarded_signals) sigaddset(&block, signal_number);
  sigprocmask(SIG_BLOCK, &block, &saved_mask);

  pid_t pid = fork();
  if (pid == 0) {
    restore_handlers(previous);
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    if (output_fd >= 0) {
      dup2(output_fd, STDOUT_FILENO);
      if (discard_output) dup2(output_fd, STDERR_FILENO);
    }
    if (error_fd >= 0) dup2(error_fd, STDERR_FILENO);
    char *const *args = const_cast<char *const *>(argv);
    if (search_path) {
      execvp(program, args);
    } else {
      execv(program, args);
    }
    if (report[1] >= 0) {
      const int failed = errno;
      ssize_t put;
      do {
        put = write(report[1], &failed, sizeof failed);
      } while (put < 0 && errno == EINTR);
    }
    _exit(127);
  }
  int fork_errno = errno;
  if (pid > 0) system_child = pid;
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  if (output_fd >= 0) close(output_fd);
  if (report[1] >= 0) close(report[1]);
  if (pid < 0) {
    if (report[0] >= 0) close(report[0]);
    system_child = -1;
    restore_handlers(previous);
    if (start_errno != nullptr) *start_errno = fork_errno;
    errno = fork_errno;
    return -1;
  }
  if (report[0] >= 0) {
    int failed = 0;
    ssize_t got;
    do {
      got = read(report[0], &failed, sizeof failed);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failed)) *start_errno = failed;
  }

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  const int wait_errno = errno;
  system_child = -1;
  restore_handlers(previous);
  if (waited < 0) {
    if (start_errno != nullptr) *start_errno = wait_errno;
    return -1;
  }
  return exit_code(status);
}

// --- timed runner state, module-wide so that its handler reaches it --------
volatile sig_atomic_t kill_pid = -1;
struct sigaction returned1, returned2, returned3;
struct sigaction *const returned[3] = {&returned1, &returned2, &returned3};

bool put_back_dd_handlers() {
  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    if (sigaction(forwarded_signals[i], returned[i], nullptr) != 0) ok = false;
  }
  return ok;
}

// Ends the timed-out child's whole process group and reaps the child: SIGHUP
// first, then, after a short grace, SIGKILL to whatever of the group is left.
// The unreaped child keeps the group id reserved until the end.
bool stop_process_group(pid_t pid) {
  if (kill(-pid, SIGHUP) != 0 && errno != ESRCH) return false;
  struct timespec tick = {0, 10 * 1000 * 1000};
  for (int i = 0; i < 100; ++i) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
      break;
    nanosleep(&tick, nullptr);
  }
  kill(-pid, SIGKILL);
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

// Builds the copy command of this system (argument vector and the text that
// failure messages show).
bool copy_command(const char *file1, const char *file2, const char *function, std::string *text,
                  const char *argv[7]) {
  struct utsname names;
  if (uname(&names) != 0) {
    report_failure(118, "Unable to query operating system", function, 0);
    return false;
  }
  char line[3 * ORVEN_PATH_SIZE + 64];
  if (strcasecmp(names.sysname, "Linux") == 0) {
    snprintf(line, sizeof line, "cp -fR --preserve=mode,timestamps \"%s\" \"%s\"", file1, file2);
    const char *vector[] = {"cp", "-fR", "--preserve=mode,timestamps", "--", file1, file2, nullptr};
    memcpy(argv, vector, sizeof vector);
  } else {
    snprintf(line, sizeof line, "cp -fRp \"%s\" \"%s\"", file1, file2);
    const char *vector[] = {"cp", "-fRp", "--", file1, file2, nullptr, nullptr};
    memcpy(argv, vector, sizeof vector);
  }
  *text = line;
  return true;
}

// Looks at the source; size 0 for a directory.
bool look_at_source(const char *file1, const char *function, bool *is_directory, size_t *size) {
  struct stat status;
  if (stat(file1, &status) != 0) {
    report_failure(errno == ENOENT ? 117 : 111, file1, function, 0);
    return false;
  }
  *is_directory = S_ISDIR(status.st_mode);
  *size = *is_directory ? 0 : static_cast<size_t>(status.st_size);
  return true;
}

// A copy's target is reopened by cp: a symbolic link put in its place is
// refused rather than written through.
bool target_not_a_link(const char *file2, const char *function) {
  struct stat status;
  if (lstat(file2, &status) == 0 && S_ISLNK(status.st_mode)) {
    report_failure(100, file2, function, 0);
    return false;
  }
  return true;
}

// Runs the copy command for a directory tree and checks the target it
// made.  cp makes the tree at file2, or inside it under the source's base
// name when file2 is a directory: a tree cp began at a new name goes again
// when cp fails, and the report says so when it cannot.
bool copy_tree(const char *file1, const char *file2, const char *function) {
  if (!target_not_a_link(file2, function)) return false;
  std::string text;
  const char *argv[7];
  if (!copy_command(file1, file2, function, &text, argv)) return false;
  struct stat status;
  std::string made = file2;
  if (stat(file2, &status) == 0 && S_ISDIR(status.st_mode)) {
    std::string source = file1;
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    const size_t slash = source.rfind('/');
    made += "/" + (slash == std::string::npos ? source : source.substr(slash + 1));
  }
  const bool existed = lstat(made.c_str(), &status) == 0;
  std::string reason;
  if (orven_system_argv_reason(argv, nullptr, &reason) != 0) {
    if (!existed) {
      const char *rm[] = {"rm", "-fR", "--", made.c_str(), nullptr};
      std::string left;
      if (orven_system_argv_reason(rm, nullptr, &left) != 0 || lstat(made.c_str(), &status) == 0)
        reason += "\nWhat cp made at " + made + " cannot be removed" +
                  (left.empty() ? std::string() : ": " + left);
    }
    report_tool_failure(function, text.c_str(), reason);
    return false;
  }
  if (stat(file2, &status) != 0) {
    if (errno == ENOENT) {
      report_failure_format(-1, function, 0, "Successfully copied file \"%s\" does not exist",
                            file2);
    } else {
      report_failure(111, file2, function, 0);
    }
    return false;
  }
  return true;
}

bool copy_file_here(const char *file, const char *copy, const char *function,
                    const char *shown = nullptr);
bool sync_file(const char *path);
void sync_directory_of(const char *path);

// The size check of a copy that is in place.
bool copied_size_agrees(const std::string &target, size_t source_size, const char *function) {
  struct stat status;
  if (stat(target.c_str(), &status) != 0) {
    if (errno == ENOENT) {
      report_failure_format(-1, function, 0, "Successfully copied file \"%s\" does not exist",
                            target.c_str());
    } else {
      report_failure(111, target.c_str(), function, 0);
    }
    return false;
  }
  const size_t target_size = static_cast<size_t>(status.st_size);
  if (target_size != source_size) {
    report_failure_format(
        -1, function, 0,
        "Successfully copied file \"%s\" has incorrect size of %zu bytes - should be %zu bytes",
        target.c_str(), target_size, source_size);
    return false;
  }
  return true;
}

// The copy written into the target itself, which keeps its inode (its
// other names, its owner): the source's mode first, so that no byte is
// readable by more than the source allows, then the bytes, journaled (a
// write stopped part way is undone at once or by the file's next open),
// then the source's times.
bool copy_into_place(const char *file1, const std::string &target, const char *function,
                     size_t source_size) {
  struct stat source, old;
  if (stat(file1, &source) != 0) {
    report_failure(101, file1, function, 0);
    return false;
  }
  if (stat(target.c_str(), &old) != 0 || chmod(target.c_str(), source.st_mode & 07777) != 0) {
    report_failure(101, target.c_str(), function, 0);
    return false;
  }
  const in_place_journal::outcome written = in_place_journal::write_over(target.c_str(), file1);
  if (written.cause != 0) {
    // Left as it was, its mode too.
    if (written.old_bytes_back) chmod(target.c_str(), old.st_mode & 07777);
    errno = written.cause;
    if (written.pending) {
      report_failure_format(-1, function, 0, "File %s is not written\n%s", target.c_str(),
                            in_place_journal::refusal_text(written.cause, written.journal).c_str());
    } else if (written.cause == ENOTSUP || written.cause == EOPNOTSUPP) {
      report_failure_format(
          -1, function, 0,
          "File %s is not written: it keeps its inode (it has other names or another owner), "
          "and its file system cannot hold the mark, an extended attribute, that ties it to the "
          "journal that undoes a write stopped part way",
          target.c_str());
    } else if (written.mark_not_set) {
      report_failure_format(
          -1, function, 0,
          "File %s is not written, and is left as it was: the mark, an extended attribute, that "
          "ties it to the journal that undoes a write stopped part way cannot be set on it "
          "(%s)",
          target.c_str(), strerror(written.cause));
    } else if (written.old_bytes_back) {
      report_failure(107, target.c_str(), function, 0);
    } else {
      report_failure_format(107, function, 0,
                            "%s; its former contents are kept in %s, which its next open puts "
                            "back first",
                            target.c_str(), written.journal.c_str());
    }
    return false;
  }
  const std::array<timespec, 2> times{source.st_atim, source.st_mtim};
  if (utimensat(AT_FDCWD, target.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0) {
    report_failure(107, target.c_str(), function, 0);
    return false;
  }
  return copied_size_agrees(target, source_size, function);
}

// A write into the file at `path` that was stopped part way is put back
// before the file is read (the source of a copy or a move); false after a
// report when it cannot be.
bool source_put_back(const char *path, const char *function) {
  std::string why;
  if (in_place_journal::ready_to_read(path, -1, &why)) return true;
  report_failure_format(-1, function, 0, "File %s is not read\n%s", path, why.c_str());
  return false;
}

// Before a rename takes its name from the file at `path`, a journal of a
// write into it is dealt with, so that none outlives it; false after a
// report when it cannot be.
bool target_settled(const char *path, const char *function) {
  std::string journal;
  const int code = in_place_journal::settle_before_removal(path, &journal);
  if (code == 0) return true;
  report_failure_format(-1, function, 0, "File %s is not replaced\n%s", path,
                        in_place_journal::refusal_text(code, journal).c_str());
  return false;
}

// Copies a regular file in this process.  The copy is written to a
// temporary file beside the target and takes the target's name whole once
// flushed; a failure removes it and leaves the target as it was.  A target
// with other names or another owner is written in place instead (as cp
// does): a rename would split its links or give it to the copier.
bool copy_regular_file(const char *file1, const char *file2, const char *function,
                       size_t source_size) {
  std::string target = file2;
  struct stat status;
  // A directory receives the file under its own base name.
  if (stat(file2, &status) == 0 && S_ISDIR(status.st_mode)) {
    const char *slash = strrchr(file1, '/');
    target += std::string("/") + (slash != nullptr ? slash + 1 : file1);
    if (too_long(target.c_str())) {
      report_failure(302, target.c_str(), function, 0);
      return false;
    }
  }
  if (!target_not_a_link(target.c_str(), function)) return false;
  bool in_place = false;
  if (lstat(target.c_str(), &status) == 0) {
    // The target may be the source itself under another spelling or a
    // second name of it: identity decides, never the names.  Copying a file
    // onto itself would empty it before its first byte is read.
    struct stat source;
    if (stat(file1, &source) == 0 && source.st_dev == status.st_dev &&
        source.st_ino == status.st_ino) {
      return true;
    }
    if (!S_ISREG(status.st_mode)) {
      report_failure_format(-1, function, 0, "File %s is not a regular file; nothing is copied",
                            target.c_str());
      return false;
    }
    in_place = status.st_nlink > 1 || status.st_uid != geteuid();
  } else if (errno != ENOENT) {
    report_failure(111, target.c_str(), function, 0);
    return false;
  }
  if (!source_put_back(file1, function)) return false;
  // A put-back gives the source its old size again.
  struct stat put_back;
  if (stat(file1, &put_back) == 0 && S_ISREG(put_back.st_mode))
    source_size = static_cast<size_t>(put_back.st_size);
  if (in_place) return copy_into_place(file1, target, function, source_size);
  char model[ORVEN_PATH_SIZE + 1];
  snprintf(model, sizeof model, "%s", target.c_str());
  char temporary[ORVEN_PATH_SIZE + 1] = "";
  auto drop = [&]() {
    if (temporary[0] == '\0') return;
    const int saved = errno;
    unlink(temporary);
    errno = saved;
  };
  // Empty until copy_file_here gives it the file's mode, before any byte.
  if (!temporary_file(4, model, temporary, nullptr)) {
    drop();
    return false;
  }
  if (!copy_file_here(file1, temporary, function, target.c_str())) {
    drop();
    return false;
  }
  if (!sync_file(temporary)) {
    drop();
    report_failure(107, target.c_str(), function, 0);
    return false;
  }
  if (!target_settled(target.c_str(), function)) {
    drop();
    return false;
  }
  if (rename(temporary, target.c_str()) != 0) {
    const int saved = errno;
    unlink(temporary);
    errno = saved;
    report_failure_format(112, function, 0, "%s to %s", temporary, target.c_str());
    return false;
  }
  sync_directory_of(target.c_str());
  return copied_size_agrees(target, source_size, function);
}

// Copies file1 (a file or a tree) to file2 and checks the copy.
bool copy_and_check(const char *file1, const char *file2, const char *function,
                    bool source_is_directory, size_t source_size) {
  if (source_is_directory) return copy_tree(file1, file2, function);
  return copy_regular_file(file1, file2, function, source_size);
}

bool exists(const char *path) {
  struct stat status;
  return lstat(path, &status) == 0;
}

// Flushes a file to disk; a symbolic link is refused.
bool sync_file(const char *path) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

// Flushes the directory that holds path, so that a rename in it is durable.
void sync_directory_of(const char *path) {
  std::string directory(path);
  size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : directory.substr(0, slash));
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Trims a caller's path in place (leading blanks moved off, trailing cut).
void trim(char *text) {
  left_justify(text);
  NULL_terminate(text);
}

// "Tmp", the first five characters of the process id written with at least
// five digits, and the counter in five digits.
// The counter of a temporary name has five digits.
constexpr long TEMPORARY_COUNTER_LAST = 99999;

// The owner of the temporary files made now (see temporary_file_owner):
// empty, or the tag set.
std::string &current_owner() {
  static std::string owner;
  return owner;
}

// A temporary file of an owner carries its tag between the counter and the
// extension ("Tmp<pid><counter>.<tag>.tmp").
void temporary_name(char *buffer, size_t size, const std::string &directory, long pid, long counter,
                    const char *extension) {
  char pid_text[32];
  snprintf(pid_text, sizeof pid_text, "%05ld", pid);
  pid_text[5] = '\0';
  const std::string &owner = current_owner();
  if (owner.empty() || extension[0] == '\0')
    snprintf(buffer, size, "%sTmp%s%05ld%s", directory.c_str(), pid_text, counter, extension);
  else
    snprintf(buffer, size, "%sTmp%s%05ld.%s%s", directory.c_str(), pid_text, counter, owner.c_str(),
             extension);
}

}  // namespace

// ---------------------------------------------------------------------------
// Command runners
// ---------------------------------------------------------------------------

int32_t orven_system(const char *command) {
  system_child = -1;
  if (command == nullptr) return 1;
  const char *argv[] = {"sh", "-c", command, nullptr};
  return run_and_wait("/bin/sh", argv, false, nullptr, false);
}

int32_t orven_system_argv(const char *const argv[], const char *output_path,
                          Boolean discard_output) {
  system_child = -1;
  if (argv == nullptr || argv[0] == nullptr) return 1;
  return run_and_wait(argv[0], argv, true, output_path, discard_output != 0);
}

int32_t orven_system_argv_reason(const char *const argv[], const char *output_path,
                                 std::string *reason) {
  system_child = -1;
  if (reason != nullptr) reason->clear();
  if (argv == nullptr || argv[0] == nullptr) {
    if (reason != nullptr) *reason = "no program given";
    return 1;
  }
  // The tool's error output is kept in an unnamed file, so that a tool that
  // writes much of it never waits for a reader.
  const int error_fd = memfd_create("orven_tool_errors", MFD_CLOEXEC);
  int start_errno = 0;
  const int32_t result =
      run_and_wait(argv[0], argv, true, output_path, false, error_fd, &start_errno);
  std::string said;
  if (error_fd >= 0) {
    char buffer[4096];
    ssize_t got;
    // The end of a long error output holds the reason: its last 4 KB.
    const off_t size = lseek(error_fd, 0, SEEK_END);
    const off_t from =
        size > static_cast<off_t>(sizeof buffer) ? size - static_cast<off_t>(sizeof buffer) : 0;
    if (size > 0 && lseek(error_fd, from, SEEK_SET) == from) {
      while ((got = read(error_fd, buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(got));
    }
    close(error_fd);
  }
  if (reason == nullptr || result == 0) return result;
  // One line: the lines the tool wrote joined by "; ", blanks trimmed.
  std::string words;
  size_t at = 0;
  while (at < said.size()) {
    size_t end = said.find('\n', at);
    if (end == std::string::npos) end = said.size();
    std::string line = said.substr(at, end - at);
    while (!line.empty() && isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    size_t lead = 0;
    while (lead < line.size() && isspace(static_cast<unsigned char>(line[lead]))) ++lead;
    line.erase(0, lead);
    if (!line.empty()) words += (words.empty() ? "" : "; ") + line;
    at = end + 1;
  }
  if (words.size() > 600) words = "..." + words.substr(words.size() - 600);
  std::string what;
  if (result == -1) {
    what = std::string(argv[0]) + " could not be run: " + strerror(start_errno);
  } else if (result == 127 && start_errno != 0) {
    what = std::string(argv[0]) + " could not be started: " + strerror(start_errno);
  } else if (result > 128 && result < 128 + NSIG) {
    what = std::string(argv[0]) + " was ended by signal " + std::to_string(result - 128) + " (" +
           strsignal(result - 128) + ")";
  } else {
    what = std::string(argv[0]) + " exited with status " + std::to_string(result);
  }
  *reason = words.empty() ? what : what + ": " + words;
  return result;
}

Boolean report_tool_failure(const char *function, const char *command, const std::string &reason) {
  return report_failure_format(-1, function, 0, "Unable to execute %s\n%s", command,
                               reason.c_str());
}

namespace {

// Writes the errno of a failed step to the report pipe and ends the child.
// Only async-signal-safe calls: the parent may hold locks of other threads.
[[noreturn]] void report_start_failure(int report_fd, int error_number) {
  ssize_t written;
  do {
    written = write(report_fd, &error_number, sizeof error_number);
  } while (written < 0 && errno == EINTR);
  _exit(127);
}

}  // namespace

bool start_detached(const std::vector<std::string> &argv, std::string *error) {
  if (error != nullptr) error->clear();
  if (argv.empty() || argv[0].empty()) {
    if (error != nullptr) *error = strerror(ENOENT);
    errno = ENOENT;
    return false;
  }
  // Everything the children need is made before fork: after it, only
  // async-signal-safe calls.
  std::vector<char *> args;
  args.reserve(argv.size() + 1);
  for (const std::string &argument : argv) args.push_back(const_cast<char *>(argument.c_str()));
  args.push_back(nullptr);

  // The grandchild's exec closes the write end; a failure writes its errno
  // there first.  So the parent reads either nothing (started) or a reason.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int pipe_errno = errno;
    if (error != nullptr) *error = strerror(pipe_errno);
    errno = pipe_errno;
    return false;
  }

  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    setsid();
    pid_t grandchild = fork();
    if (grandchild < 0) report_start_failure(report[1], errno);
    if (grandchild > 0) _exit(0);
    // The program starts as from a fresh login: default actions and no
    // blocked signals, whatever its starter had set.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      if (signal_number != SIGKILL && signal_number != SIGSTOP) signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0 && null_fd != STDIN_FILENO) {
      dup2(null_fd, STDIN_FILENO);
      close(null_fd);
    }
    execvp(args[0], args.data());
    report_start_failure(report[1], errno);
  }
  int fork_errno = errno;
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    if (error != nullptr) *error = strerror(fork_errno);
    errno = fork_errno;
    return false;
  }
  // The middle child ends at once; a caller that ignores SIGCHLD has it
  // reaped already (ECHILD).
  pid_t waited;
  do {
    waited = waitpid(child, nullptr, 0);
  } while (waited < 0 && errno == EINTR);

  int error_number = 0;
  ssize_t got;
  do {
    got = read(report[0], &error_number, sizeof error_number);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error_number)) {
    if (error != nullptr) *error = strerror(error_number);
    errno = error_number;
    return false;
  }
  return true;
}

// Tells the child to hang up, then lets the signal end the program as it asks.
// With no child running the signal is swallowed.
void orven_system_handler(int signal_number) {
  pid_t pid = system_child;
  if (pid <= 0) return;
  system_child = -1;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  kill(pid, SIGHUP);
  raise(signal_number);
}

void orven_system_dd_handler(int signal_number) {
  pid_t pid = kill_pid;
  if (pid > 0) kill(-pid, SIGHUP);
  put_back_dd_handlers();
  raise(signal_number);
}

// Outcomes (status):  the wait status (true) when the command ended in time;
// -1 null command, -2 wait not positive, -3 no child, -4 the shell could not
// run it (exit 127), -5 a handler could not be installed, -6 a handler could
// not be put back, -7 waiting failed, -8 the time-out signal could not be
// sent (all false); -9 time-out (true).  The child runs in a process group of
// its own, which is ended and reaped at the time-out.
Boolean orven_system_dd(const char *command, int32_t wait, int32_t *status) {
  int32_t scratch = 0;
  if (status == nullptr) status = &scratch;
  if (command == nullptr) {
    *status = -1;
    return False;
  }
  if (wait <= 0) {
    *status = -2;
    return False;
  }

  // Step 1: the child
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
    _exit(127);
  }
  if (pid < 0) {
    *status = -3;
    return False;
  }
  setpgid(pid, pid);  // also here, so the group exists whichever runs first

  // Step 2: the handlers
  kill_pid = pid;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = orven_system_dd_handler;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    if (sigaction(forwarded_signals[i], &action, returned[i]) != 0) {
      for (int j = 0; j < i; ++j) sigaction(forwarded_signals[j], returned[j], nullptr);
      stop_process_group(pid);
      kill_pid = -1;
      *status = -5;
      return False;
    }
    if (returned[i]->sa_handler == SIG_IGN &&
        sigaction(forwarded_signals[i], returned[i], nullptr) != 0) {
      for (int j = 0; j < i; ++j) sigaction(forwarded_signals[j], returned[j], nullptr);
      stop_process_group(pid);
      kill_pid = -1;
      *status = -6;
      return False;
    }
  }

  // Step 3: a look once a second
  int32_t count = 0;
  for (;;) {
    int wait_status = 0;
    pid_t waited = waitpid(pid, &wait_status, WNOHANG);
    if (waited < 0 && errno != EINTR) {
      kill_pid = -1;
      *status = put_back_dd_handlers() ? -7 : -6;
      return False;
    }
    if (waited == pid) {
      kill_pid = -1;
      if (!put_back_dd_handlers()) {
        *status = -6;
        return False;
      }
      if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 127) {
        *status = -4;
        return False;
      }
      *status = wait_status;
      return True;
    }
    if (++count > wait) break;
    sleep(1);
  }

  // Step 4: time-out
  bool stopped = stop_process_group(pid);
  kill_pid = -1;
  bool put_back = put_back_dd_handlers();
  if (!stopped) {
    *status = put_back ? -8 : -6;
    return False;
  }
  if (!put_back) {
    *status = -6;
    return False;
  }
  *status = -9;
  return True;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

Boolean check_file_directory(const char *file_path) {
  static const char FUNCTION[] = "check_file_directory";
  if (file_path == nullptr) return report_failure(-1, NULL_TEXT, FUNCTION, 0);
  if (too_long(file_path)) return report_failure(302, file_path, FUNCTION, 0);
  std::string directory(file_path);
  size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "." : directory.substr(0, slash);
  // A path directly under the root names the root as its directory.
  if (slash == 0) directory = "/";
  struct stat status;
  if (stat(directory.c_str(), &status) == 0) return True;
  if (errno == ENOENT) {
    return report_failure_format(-1, FUNCTION, 0, "Parent directory %s does not exist",
                                 directory.c_str());
  }
  return report_failure(111, directory.c_str(), FUNCTION, 0);
}

Boolean orven_cp(const char *file1, const char *file2) {
  static const char FUNCTION[] = "orven_cp";
  // Step 1: arguments
  if (file1 == nullptr || file2 == nullptr) return report_failure(-1, NULL_TEXT, FUNCTION, 0);
  if (strcmp(file1, file2) == 0) return True;
  if (too_long(file1)) return report_failure(302, file1, FUNCTION, 0);
  if (too_long(file2)) return report_failure(302, file2, FUNCTION, 0);
  // Step 2: the source
  bool is_directory = false;
  size_t size = 0;
  if (!look_at_source(file1, FUNCTION, &is_directory, &size)) return False;
  // Step 3: the target's directory
  if (!check_file_directory(file2)) return False;
  // Steps 4 to 6: copy and check
  return copy_and_check(file1, file2, FUNCTION, is_directory, size) ? True : False;
}

bool copy_descriptor_bytes(int in, int out, bool *reading) {
  *reading = false;
  bool kernel_copy = true;
  for (;;) {
    if (kernel_copy) {
      const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
      if (copied > 0) continue;
      if (copied == 0) return true;
      if (errno == EINTR) continue;
      // Not offered between these files: on by hand from where it stopped.
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        kernel_copy = false;
        continue;
      }
      return false;
    }
    char buffer[1 << 16];
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *reading = true;
      return false;
    }
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = ENOSPC;
        return false;
      }
      done += put;
    }
  }
}

namespace {

// A file copied into the file `copy` (emptied), with its mode and times (as
// cp --preserve=mode,timestamps), in this process, so that a failure is
// reported with its own reason (a full disk, say) and the file it met
// (`shown`, when the copy stands for another name).
bool copy_file_here(const char *file, const char *copy, const char *function, const char *shown) {
  if (shown == nullptr) shown = copy;
  const int in = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    report_failure(101, file, function, 0);
    return false;
  }
  const int out = open(copy, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (out < 0) {
    const int saved = errno;
    close(in);
    errno = saved;
    report_failure(101, copy, function, 0);
    return false;
  }
  struct stat status;
  bool reading = false;
  // The mode first: no byte of the file is ever readable by more than its
  // source allows.
  bool ok = fstat(in, &status) == 0 && fchmod(out, status.st_mode & 07777) == 0 &&
            copy_descriptor_bytes(in, out, &reading) &&
            futimens(out, std::array<timespec, 2>{status.st_atim, status.st_mtim}.data()) == 0;
  const int saved = errno;
  close(in);
  if (close(out) != 0 && ok) {
    report_failure(102, shown, function, 0);
    return false;
  }
  errno = saved;
  if (!ok) report_failure(reading ? 106 : 107, reading ? file : shown, function, 0);
  return ok;
}

}  // namespace

// Within one file system a rename replaces the target in one step.  Across
// file systems a file is copied to a temporary file beside the target,
// flushed and renamed over the target, and only then is the source removed,
// so the target is never missing and a failed move leaves the source.
Boolean orven_mv(const char *file1, const char *file2) {
  static const char FUNCTION[] = "orven_mv";
  // Step 1: arguments
  if (file1 == nullptr || file2 == nullptr) return report_failure(-1, NULL_TEXT, FUNCTION, 0);
  if (strcmp(file1, file2) == 0) return True;
  if (too_long(file1)) return report_failure(302, file1, FUNCTION, 0);
  if (too_long(file2)) return report_failure(302, file2, FUNCTION, 0);

  // Steps 2 and 3: rename, a write into either file stopped part way
  // dealt with first (the source's journal would be left behind across file
  // systems, the target's by its file)
  if (!check_file_directory(file2)) return False;
  struct stat moved, replaced;
  if (lstat(file1, &moved) == 0 && S_ISREG(moved.st_mode)) {
    if (!source_put_back(file1, FUNCTION)) return False;
    if (lstat(file2, &replaced) == 0 && S_ISREG(replaced.st_mode) &&
        (replaced.st_dev != moved.st_dev || replaced.st_ino != moved.st_ino) &&
        !target_settled(file2, FUNCTION))
      return False;
  }
  if (rename(file1, file2) == 0) return True;
  if (errno != EXDEV) {
    return report_failure_format(112, FUNCTION, 0, "%s to %s", file1, file2);
  }

  // Step 4: across file systems
  bool is_directory = false;
  size_t size = 0;
  if (!look_at_source(file1, FUNCTION, &is_directory, &size)) return False;
  if (!check_file_directory(file2)) return False;

  if (is_directory) {
    bool target_existed = exists(file2);
    if (!copy_and_check(file1, file2, FUNCTION, true, 0)) {
      if (!target_existed) remove_tree(file2);
      return False;
    }
    // Step 5: a directory goes only when it is empty, as remove(3) does.
    if (remove(file1) != 0) {
      int saved = errno;
      if (!target_existed) remove_tree(file2);
      errno = saved;
      return report_failure(104, file1, FUNCTION, 0);
    }
    return True;
  }

  char target[ORVEN_PATH_SIZE + 1];
  snprintf(target, sizeof target, "%s", file2);
  char temporary[ORVEN_PATH_SIZE + 1] = "";
  // Readable by this user alone until the copy is whole and takes the
  // file's mode: never by more than the file it copies.
  if (!private_temporary_file(target, temporary)) return False;
  if (!copy_file_here(file1, temporary, FUNCTION)) {
    const int saved = errno;
    unlink(temporary);
    errno = saved;
    return False;
  }
  if (!sync_file(temporary)) {
    int saved = errno;
    unlink(temporary);
    errno = saved;
    return report_failure(107, temporary, FUNCTION, 0);
  }
  // Step 5: the copy takes the target's place and is flushed there before
  // the source goes, so that a kill at any moment leaves the file under one
  // of its two names (or both), never under a temporary one alone.
  if (rename(temporary, file2) != 0) {
    const int saved = errno;
    unlink(temporary);
    errno = saved;
    return report_failure_format(112, FUNCTION, 0, "%s to %s", temporary, file2);
  }
  sync_directory_of(file2);
  if (remove(file1) != 0) return report_failure(104, file1, FUNCTION, 0);
  sync_directory_of(file1);
  return True;
}

Boolean orven_zip(const char *input_file, const char *suffix) {
  static const char FUNCTION[] = "orven_zip";
  // Step 1: arguments
  if (input_file == nullptr) return report_failure(-1, NULL_TEXT, FUNCTION, 0);
  if (too_long(input_file)) return report_failure(302, input_file, FUNCTION, 0);
  if (suffix != nullptr && too_long(suffix)) return report_failure(302, suffix, FUNCTION, 0);
  // Step 2: the compressor
  const char *program = "pigz";
  if (shell_tool_found(program) != 0) {
    program = "gzip";
    if (shell_tool_found(program) != 0)
      return report_failure(-1, "Unable to find a gzip or pigz executable", FUNCTION, 0);
  }
  // Step 3: compress in place
  char text[2 * ORVEN_PATH_SIZE + 32];
  const bool suffixed = suffix != nullptr && *suffix != '\0';
  const std::string output = std::string(input_file) + (suffixed ? suffix : ".gz");
  // A compressed file left at the output's name by an earlier run is
  // replaced (-f); one this run began is removed when it fails.
  int32_t result;
  std::string reason;
  if (suffixed) {
    snprintf(text, sizeof text, "%s -f -S \"%s\" \"%s\"", program, suffix, input_file);
    const char *argv[] = {program, "-f", "-S", suffix, "--", input_file, nullptr};
    result = orven_system_argv_reason(argv, nullptr, &reason);
  } else {
    snprintf(text, sizeof text, "%s -f \"%s\"", program, input_file);
    const char *argv[] = {program, "-f", "--", input_file, nullptr};
    result = orven_system_argv_reason(argv, nullptr, &reason);
  }
  // Step 4: the outcome as the files show it: the input gone and its
  // compressed file there, or the input as it was and no part of one.
  const bool input_left = exists(input_file), output_made = exists(output.c_str());
  if (result == 0 && !input_left && output_made) return True;
  if (result == 0)
    reason = std::string(program) + " exited with status 0 but left " +
             (input_left ? "the file " + std::string(input_file) : "no file " + output);
  if (input_left && output_made) unlink(output.c_str());
  return report_tool_failure(FUNCTION, text, reason);
}

// ---------------------------------------------------------------------------
// Temporary files and directories
// ---------------------------------------------------------------------------

namespace {

Boolean create_temporary_file(unsigned char option, char *pathname, char *temporary_pathname,
                              int *file_desc) {
  static const char FUNCTION[] = "temporary_file";
  // Step 1: the target
  if (pathname == nullptr || temporary_pathname == nullptr)
    return report_failure(114, "", FUNCTION, 0);
  trim(pathname);
  if (*pathname == '\0') return report_failure(114, "", FUNCTION, 0);
  if (too_long(pathname)) return report_failure(302, pathname, FUNCTION, 0);
  size_t length = strlen(pathname);
  if (pathname[length - 1] == '/') return report_failure(114, "", FUNCTION, 0);
  if (option == 1 && file_desc == nullptr) return report_failure(-1, NULL_TEXT, FUNCTION, 0);

  // Step 2: its directory, with the slash
  const char *slash = strrchr(pathname, '/');
  std::string directory =
      slash ? std::string(pathname, static_cast<size_t>(slash + 1 - pathname)) : std::string();
  const size_t tag_length = current_owner().empty() ? 0 : current_owner().size() + 1;
  if (directory.size() + tag_length >= 240) return report_failure(302, pathname, FUNCTION, 0);

  // Step 3: the process id
  long pid = static_cast<long>(getpid());
  if (pid < 0) return report_failure(-1, "Unable to get current process id", FUNCTION, 0);

  // Step 4: the first free name
  char name[ORVEN_PATH_SIZE + 16];
  for (long counter = 0; counter <= TEMPORARY_COUNTER_LAST; ++counter) {
    temporary_name(name, sizeof name, directory, pid, counter, ".tmp");
    struct stat status;
    if (lstat(name, &status) == 0) continue;
    if (errno != ENOENT) return report_failure(111, name, FUNCTION, 0);
    mode_t mask = umask(0);
    // Exclusive and never through a link: the name is reopened later.
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    int saved = errno;
    umask(mask);
    errno = saved;
    if (fd < 0) {
      if (errno == EEXIST || errno == EISDIR) continue;
      return report_failure(103, name, FUNCTION, 0);
    }
    if (fstat(fd, &status) != 0) {
      saved = errno;
      close(fd);
      errno = saved;
      return report_failure(111, name, FUNCTION, 0);
    }
    if (status.st_size != 0) {
      report_failure_format(-1, FUNCTION, 0, "File %s is %zu bytes, not 0", name,
                            static_cast<size_t>(status.st_size));
      close(fd);
      continue;
    }
    // Step 5: success
    memcpy(temporary_pathname, name, strlen(name) + 1);  // at most 256 characters, checked above
    if (option == 1) {
      *file_desc = fd;
      return True;
    }
    if (close(fd) != 0) return report_failure(102, name, FUNCTION, 0);
    return True;
  }
  // Step 6: every counter taken
  return report_failure(
      -1,
      option == 1 ? "Unable to create temporary file" : "Unable to generate temporary file name",
      FUNCTION, 0);
}

}  // namespace

void temporary_file_owner(const char *tag) {
  current_owner() = tag != nullptr ? tag : "";
}

const char *temporary_file_owner(void) {
  return current_owner().c_str();
}

bool temporary_file_of_owner(const char *name, const char *tag) {
  if (name == nullptr || tag == nullptr || tag[0] == '\0') return false;
  const size_t length = strlen(name), tag_length = strlen(tag);
  // "Tmp", five characters of a process id, five digits, ".", the tag, ".tmp"
  if (length != 3 + 10 + 1 + tag_length + 4 || strncmp(name, "Tmp", 3) != 0) return false;
  for (size_t i = 8; i < 13; ++i)
    if (!isdigit(static_cast<unsigned char>(name[i]))) return false;
  return name[13] == '.' && strncmp(name + 14, tag, tag_length) == 0 &&
         strcmp(name + 14 + tag_length, ".tmp") == 0;
}

Boolean temporary_file(unsigned char option, char *pathname, char *temporary_pathname,
                       int *file_desc) {
  static const char FUNCTION[] = "temporary_file";
  switch (option) {
    case 1:
    case 4:
      return create_temporary_file(option, pathname, temporary_pathname, file_desc);
    case 2: {
      if (file_desc == nullptr) return report_failure(-1, NULL_TEXT, FUNCTION, 0);
      if (*file_desc < 0) return True;  // already closed
      int fd = *file_desc;
      *file_desc = -1;
      if (close(fd) != 0)
        return report_failure(102, temporary_pathname ? temporary_pathname : "", FUNCTION, 0);
      return True;
    }
    case 0:
      // The target stays until option 3 renames the temporary file over it in
      // one step: removing it here could lose the only copy when the move
      // then fails.
      if (pathname == nullptr) return report_failure(114, "", FUNCTION, 0);
      return True;
    case 3: {
      if (pathname == nullptr || temporary_pathname == nullptr)
        return report_failure(114, "", FUNCTION, 0);
      if (strcmp(pathname, temporary_pathname) == 0) return True;
      if (!sync_file(temporary_pathname)) {
        if (errno == ENOENT) return report_failure(117, temporary_pathname, FUNCTION, 0);
        return report_failure(107, temporary_pathname, FUNCTION, 0);
      }
      if (!orven_mv(temporary_pathname, pathname)) return False;
      sync_directory_of(pathname);
      return True;
    }
    case 255:
      if (temporary_pathname == nullptr) return report_failure(114, "", FUNCTION, 0);
      if (*temporary_pathname == '\0') return True;
      if (unlink(temporary_pathname) != 0)
        return report_failure(104, temporary_pathname, FUNCTION, 0);
      return True;
    default:
      return True;
  }
}

Boolean temporary_directory(unsigned char option, char *pathname, char *temporary_pathname) {
  static const char FUNCTION[] = "temporary_directory";
  if (option == 0) {
    if (temporary_pathname == nullptr) return report_failure(114, "", FUNCTION, 0);
    if (*temporary_pathname == '\0') return True;
    const char *argv[] = {"rm", "-fR", "--", temporary_pathname, nullptr};
    std::string reason;
    if (orven_system_argv_reason(argv, nullptr, &reason) != 0 || exists(temporary_pathname)) {
      if (reason.empty()) reason = std::string("rm left ") + temporary_pathname;
      const std::string text = std::string("rm -fR \"") + temporary_pathname + "\"";
      return report_tool_failure(FUNCTION, text.c_str(), reason);
    }
    return True;
  }

  // Step 1: the directory in which to make it
  if (pathname == nullptr || temporary_pathname == nullptr)
    return report_failure(114, "", FUNCTION, 0);
  trim(pathname);
  if (*pathname == '\0') return report_failure(114, "", FUNCTION, 0);
  if (too_long(pathname)) return report_failure(302, pathname, FUNCTION, 0);
  std::string directory(pathname);
  if (directory.back() != '/') directory += '/';
  // The name must fit the caller's room as well.
  if (directory.size() + 13 > ORVEN_PATH_SIZE - 1)
    return report_failure(302, pathname, FUNCTION, 0);
  long pid = static_cast<long>(getpid());
  if (pid < 0) return report_failure(-1, "Unable to get current process id", FUNCTION, 0);

  char name[ORVEN_PATH_SIZE + 16];
  for (long counter = 0; counter <= TEMPORARY_COUNTER_LAST; ++counter) {
    temporary_name(name, sizeof name, directory, pid, counter, "");
    struct stat status;
    if (lstat(name, &status) == 0) continue;
    if (errno != ENOENT) return report_failure(111, name, FUNCTION, 0);
    mode_t mask = umask(0);
    int made = mkdir(name, 0775);
    int saved = errno;
    umask(mask);
    errno = saved;
    if (made != 0) {
      if (errno == EEXIST) continue;
      return report_failure(103, name, FUNCTION, 0);
    }
    memcpy(temporary_pathname, name, strlen(name) + 1);  // at most 256 characters, checked above
    return True;
  }
  return report_failure_format(-1, FUNCTION, 0, "Unable to generate temporary directory name in %s",
                               directory.c_str());
}
