// A disk that fills up on demand, for the tests of writers that must leave
// their target whole when a write fails part way.  Linked into a test
// program as a shared library, it stands in front of the C library's write,
// pwrite, ftruncate, copy_file_range, fsync, fdatasync, close, fclose,
// fflush and rename (and link, unlink and remove, where the test asks for
// them):
// once armed, the n-th of those calls on a file under the armed directory
// fails with ENOSPC (a close, of a file open for writing, closes the
// descriptor first, as a close that fails on a full disk does).  Calls on other files pass
// untouched, so the test framework's own output is never counted.
//
// Preloaded into a program (LD_PRELOAD), it is armed from the environment
// instead (see failing_writes.h), and can fail with EIO or EROFS, fail
// every call from the n-th on (a disk remounted read-only), or kill the
// process at the n-th call.
#include "failing_writes.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>

#include <initializer_list>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The `error` of a shared state that stops the process instead (no errno
// is negative).
const int STOP_HERE = -1;

// The state lives in a shared page, so that a child process the code under
// test forks counts on with its parent.
struct shared_state {
  char watched[PATH_MAX];
  size_t watched_length;
  char also[PATH_MAX];  // a second directory, "" for none
  size_t also_length;
  long fail_at;  // 0: disarmed
  long seen;
  long failed;
  int error;              // the errno of a failure; 0 kills, STOP_HERE stops the process
  bool onward;            // every call from fail_at on fails, not only that one
  bool links;             // link(2) under the directory is counted too
  bool unlinks;           // unlink(2), unlinkat(2) and remove(3) there too
  pid_t victim;           // the process a kill ends too, with the caller
  char report[PATH_MAX];  // "" or a file that gets a line for each failure
  char trace[PATH_MAX];   // "" or a file that gets a line for each counted call
  size_t short_copies;    // 0, or the most bytes a copy_file_range there copies
};

shared_state *state() {
  static shared_state *shared = nullptr;
  if (shared == nullptr) {
    void *page = mmap(nullptr, sizeof(shared_state), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) abort();
    shared = static_cast<shared_state *>(page);
  }
  return shared;
}

// Nothing is watched before the first arming (and no page is made).
bool armed = false;

template <typename function>
function next(const char *name) {
  return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

bool watching() {
  return armed && state()->watched_length > 0;
}

bool watched_path(const char *path) {
  if (!watching() || path == nullptr) return false;
  const shared_state *s = state();
  return (strncmp(path, s->watched, s->watched_length) == 0 && path[s->watched_length] == '/') ||
         (s->also_length > 0 && strncmp(path, s->also, s->also_length) == 0 &&
          path[s->also_length] == '/');
}

bool watched_descriptor(int fd) {
  if (!watching() || fd < 0) return false;
  const int saved = errno;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  ssize_t length = readlink(link, path, sizeof path - 1);
  errno = saved;
  if (length <= 0) return false;
  path[length] = '\0';
  return watched_path(path);
}

// A line for the report file: the call that failed (or killed).
void note_failure(const char *call) {
  const shared_state *s = state();
  if (s->report[0] == '\0') return;
  static auto real_open =
      reinterpret_cast<int (*)(const char *, int, ...)>(dlsym(RTLD_NEXT, "open"));
  static auto real_write = next<ssize_t (*)(int, const void *, size_t)>("write");
  static auto real_close = next<int (*)(int)>("close");
  const int fd = real_open(s->report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[128];
  const int length = snprintf(line, sizeof line, "%ld %s\n", s->seen, call);
  if (length > 0) real_write(fd, line, static_cast<size_t>(length));
  real_close(fd);
}

// A line for the trace file: the call counted.  A run armed past its last
// call traces every call it makes, so that a test can cut a writer at each
// of its steps by number.
void note_call(const char *call) {
  const shared_state *s = state();
  if (s->trace[0] == '\0') return;
  static auto real_open =
      reinterpret_cast<int (*)(const char *, int, ...)>(dlsym(RTLD_NEXT, "open"));
  static auto real_write = next<ssize_t (*)(int, const void *, size_t)>("write");
  static auto real_close = next<int (*)(int)>("close");
  const int saved = errno;
  const int fd = real_open(s->trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    char line[128];
    const int length = snprintf(line, sizeof line, "%ld %s\n", s->seen, call);
    if (length > 0) real_write(fd, line, static_cast<size_t>(length));
    real_close(fd);
  }
  errno = saved;
}

// Counts a call on a watched file; true when this one is to fail (errno is
// then set), or the end of the process when it is to be killed.
bool fails_now(bool watched_file, const char *call) {
  if (!watched_file) return false;
  shared_state *s = state();
  if (s->fail_at == 0) return false;
  ++s->seen;
  note_call(call);
  if (s->seen != s->fail_at && !(s->onward && s->seen > s->fail_at)) return false;
  ++s->failed;
  note_failure(call);
  if (s->error == STOP_HERE) {
    // Stopped before the call, which is then made as usual once the
    // process is continued: a test can act while a writer is mid-way.
    raise(SIGSTOP);
    return false;
  }
  if (s->error == 0) {
    // Killed before the call is made, as a power cut or kill -9 would.
    if (s->victim > 0) kill(s->victim, SIGKILL);
    raise(SIGKILL);
    _exit(137);
  }
  errno = s->error;
  return true;
}

// A file whose every open fails with EIO (FAILING_READS_PATH), as one on a
// bad stretch of disk: "" for none.
char unreadable[PATH_MAX] = "";

bool unreadable_now(const char *path) {
  if (unreadable[0] == '\0' || path == nullptr || strcmp(path, unreadable) != 0) return false;
  errno = EIO;
  return true;
}

// An extended attribute whose every read fails with EIO
// (FAILING_ATTRIBUTE_READS), as one in a bad block: "" for none.
char unreadable_attribute[256] = "";

bool unreadable_attribute_now(const char *name) {
  if (unreadable_attribute[0] == '\0' || name == nullptr || strcmp(name, unreadable_attribute) != 0)
    return false;
  errno = EIO;
  return true;
}

// Arming from the environment of a program the shim is preloaded into:
// FAILING_WRITES_DIRECTORY, FAILING_WRITES_AT (n), FAILING_WRITES_ERROR
// (ENOSPC, EIO, EROFS or KILL), FAILING_WRITES_ONWARD=1 and
// FAILING_WRITES_REPORT (a file).  The settings are taken out of the
// environment, so the tools the program starts write as they would.
__attribute__((constructor)) void arm_from_environment() {
  const char *broken = getenv("FAILING_READS_PATH");
  if (broken != nullptr) {
    snprintf(unreadable, sizeof unreadable, "%s", broken);
    unsetenv("FAILING_READS_PATH");
  }
  const char *attribute = getenv("FAILING_ATTRIBUTE_READS");
  if (attribute != nullptr) {
    snprintf(unreadable_attribute, sizeof unreadable_attribute, "%s", attribute);
    unsetenv("FAILING_ATTRIBUTE_READS");
  }
  const char *directory = getenv("FAILING_WRITES_DIRECTORY");
  const char *at = getenv("FAILING_WRITES_AT");
  if (directory == nullptr || at == nullptr) return;
  failing_writes_arm(directory, atol(at));
  shared_state *s = state();
  const char *error = getenv("FAILING_WRITES_ERROR");
  if (error != nullptr) {
    if (strcmp(error, "EIO") == 0) s->error = EIO;
    if (strcmp(error, "EROFS") == 0) s->error = EROFS;
    if (strcmp(error, "KILL") == 0) s->error = 0;
    if (strcmp(error, "STOP") == 0) s->error = STOP_HERE;
  }
  const char *onward = getenv("FAILING_WRITES_ONWARD");
  s->onward = onward != nullptr && strcmp(onward, "1") == 0;
  const char *links = getenv("FAILING_WRITES_LINKS");
  s->links = links != nullptr && strcmp(links, "1") == 0;
  const char *unlinks = getenv("FAILING_WRITES_UNLINKS");
  s->unlinks = unlinks != nullptr && strcmp(unlinks, "1") == 0;
  const char *report = getenv("FAILING_WRITES_REPORT");
  snprintf(s->report, sizeof s->report, "%s", report != nullptr ? report : "");
  const char *trace = getenv("FAILING_WRITES_TRACE");
  snprintf(s->trace, sizeof s->trace, "%s", trace != nullptr ? trace : "");
  const char *short_copies = getenv("FAILING_WRITES_SHORT_COPIES");
  s->short_copies = short_copies != nullptr ? strtoul(short_copies, nullptr, 10) : 0;
  for (const char *name : {"FAILING_WRITES_DIRECTORY", "FAILING_WRITES_AT", "FAILING_WRITES_ERROR",
                           "FAILING_WRITES_ONWARD", "FAILING_WRITES_REPORT", "FAILING_WRITES_LINKS",
                           "FAILING_WRITES_UNLINKS", "FAILING_WRITES_TRACE",
                           "FAILING_WRITES_SHORT_COPIES", "LD_PRELOAD"})
    unsetenv(name);
}

// A stream open for writing flushes its buffer at fclose and fflush
// through the C library's own write, which no shim sees: each counts as
// one write of its file.
bool writing_stream(FILE *stream) {
  if (!watching() || stream == nullptr) return false;
  const int fd = fileno(stream);
  const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && watched_descriptor(fd);
}

// A disk remounted read-only (FAILING_WRITES_ONWARD with EROFS): from the
// failure on, no file under the directory is created, opened for writing,
// removed, linked or made a directory either.  Those calls are not
// counted, so the n-th call is the same whatever the disk's state.
bool read_only_now(const char *path) {
  if (!watched_path(path)) return false;
  const shared_state *s = state();
  if (!s->onward || s->error != EROFS || s->fail_at == 0 || s->seen < s->fail_at) return false;
  errno = EROFS;
  return true;
}

bool opens_for_writing(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

// The path an *at call names, for the watch (absolute, or relative to the
// working directory).
const char *at_path(int directory, const char *path, char *buffer, size_t size) {
  if (path == nullptr || path[0] == '/') return path;
  if (directory != AT_FDCWD) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", directory);
    const ssize_t length = readlink(link, buffer, size - 1);
    if (length <= 0) return path;
    buffer[length] = '\0';
  } else if (getcwd(buffer, size) == nullptr) {
    return path;
  }
  const size_t used = strlen(buffer);
  snprintf(buffer + used, size - used, "/%s", path);
  return buffer;
}

const char *full_path(const char *path, char *buffer, size_t size) {
  return at_path(AT_FDCWD, path, buffer, size);
}

}  // namespace

extern "C" {

void failing_reads_path(const char *path) {
  snprintf(unreadable, sizeof unreadable, "%s", path != nullptr ? path : "");
}

void failing_attribute_reads(const char *name) {
  snprintf(unreadable_attribute, sizeof unreadable_attribute, "%s", name != nullptr ? name : "");
}

ssize_t getxattr(const char *path, const char *name, void *value, size_t size) {
  static auto real = next<ssize_t (*)(const char *, const char *, void *, size_t)>("getxattr");
  if (unreadable_attribute_now(name)) return -1;
  return real(path, name, value, size);
}

ssize_t lgetxattr(const char *path, const char *name, void *value, size_t size) {
  static auto real = next<ssize_t (*)(const char *, const char *, void *, size_t)>("lgetxattr");
  if (unreadable_attribute_now(name)) return -1;
  return real(path, name, value, size);
}

ssize_t fgetxattr(int fd, const char *name, void *value, size_t size) {
  static auto real = next<ssize_t (*)(int, const char *, void *, size_t)>("fgetxattr");
  if (unreadable_attribute_now(name)) return -1;
  return real(fd, name, value, size);
}

void failing_writes_arm(const char *directory, long n) {
  shared_state *s = state();
  armed = true;
  snprintf(s->watched, sizeof s->watched, "%s", directory != nullptr ? directory : "");
  s->watched_length = n > 0 ? strlen(s->watched) : 0;
  s->fail_at = n > 0 ? n : 0;
  s->seen = 0;
  s->failed = 0;
  s->also[0] = '\0';
  s->also_length = 0;
  s->error = ENOSPC;
  s->onward = false;
  s->links = false;
  s->unlinks = false;
  s->victim = 0;
  s->report[0] = '\0';
  s->trace[0] = '\0';
  s->short_copies = 0;
}

void failing_writes_fault(int error, int onward) {
  shared_state *s = state();
  s->error = error;
  s->onward = onward != 0;
  s->victim = error == 0 ? getpid() : 0;
}

void failing_writes_also(const char *directory) {
  shared_state *s = state();
  snprintf(s->also, sizeof s->also, "%s", directory != nullptr ? directory : "");
  s->also_length = strlen(s->also);
}

void failing_writes_count_links(int on) {
  state()->links = on != 0;
}

void failing_writes_count_unlinks(int on) {
  state()->unlinks = on != 0;
}

long failing_writes_seen(void) {
  return armed ? state()->seen : 0;
}

long failing_writes_failed(void) {
  return armed ? state()->failed : 0;
}

ssize_t write(int fd, const void *buffer, size_t count) {
  static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
  if (fails_now(watched_descriptor(fd), "write")) return -1;
  return real(fd, buffer, count);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
  static auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
  if (fails_now(watched_descriptor(fd), "pwrite")) return -1;
  return real(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset) {
  static auto real = next<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
  if (fails_now(watched_descriptor(fd), "pwrite")) return -1;
  return real(fd, buffer, count, offset);
}

int ftruncate(int fd, off_t length) {
  static auto real = next<int (*)(int, off_t)>("ftruncate");
  if (fails_now(watched_descriptor(fd), "ftruncate")) return -1;
  return real(fd, length);
}

ssize_t copy_file_range(int in, off64_t *in_offset, int out, off64_t *out_offset, size_t count,
                        unsigned int flags) {
  static auto real =
      next<ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned int)>("copy_file_range");
  const bool watched = watched_descriptor(out);
  if (fails_now(watched, "copy_file_range")) return -1;
  // A kernel may copy less than it is asked to: a copy of a large file
  // then takes several calls, and a kill can land between them.
  if (watched && state()->short_copies > 0 && count > state()->short_copies)
    count = state()->short_copies;
  return real(in, in_offset, out, out_offset, count, flags);
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (fails_now(watched_descriptor(fd), "fsync")) return -1;
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = next<int (*)(int)>("fdatasync");
  if (fails_now(watched_descriptor(fd), "fdatasync")) return -1;
  return real(fd);
}

int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  // Only a close of a file open for writing can lose data.
  const int flags = watching() ? fcntl(fd, F_GETFL) : -1;
  const bool fail =
      fails_now(flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && watched_descriptor(fd), "close");
  const int saved = errno;
  const int result = real(fd);
  if (fail) {
    errno = saved;
    return -1;
  }
  return result;
}

int fclose(FILE *stream) {
  static auto real = next<int (*)(FILE *)>("fclose");
  const bool fail = fails_now(writing_stream(stream), "fclose");
  const int saved = errno;
  const int result = real(stream);
  if (fail) {
    errno = saved;
    return EOF;
  }
  return result;
}

int fflush(FILE *stream) {
  static auto real = next<int (*)(FILE *)>("fflush");
  if (fails_now(writing_stream(stream), "fflush")) return EOF;
  return real(stream);
}

int rename(const char *from, const char *to) {
  static auto real = next<int (*)(const char *, const char *)>("rename");
  if (fails_now(watched_path(from) || watched_path(to), "rename")) return -1;
  return real(from, to);
}

// Where removals are counted, a rename that never replaces its target
// counts as a rename too, and a disk turned read-only refuses it as it
// refuses a link.
int renameat2(int from_directory, const char *from, int to_directory, const char *to,
              unsigned int flags) {
  static auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
  if (watching() && state()->unlinks) {
    char from_buffer[PATH_MAX], to_buffer[PATH_MAX];
    const char *from_path = at_path(from_directory, from, from_buffer, sizeof from_buffer);
    const char *to_path = at_path(to_directory, to, to_buffer, sizeof to_buffer);
    if (read_only_now(to_path) ||
        fails_now(watched_path(from_path) || watched_path(to_path), "rename"))
      return -1;
  }
  return real(from_directory, from, to_directory, to, flags);
}

int open(const char *path, int flags, ...) {
  static auto real = reinterpret_cast<int (*)(const char *, int, ...)>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  char buffer[PATH_MAX];
  if (opens_for_writing(flags) && read_only_now(full_path(path, buffer, sizeof buffer))) return -1;
  if (unreadable_now(full_path(path, buffer, sizeof buffer))) return -1;
  return real(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  static auto real = reinterpret_cast<int (*)(const char *, int, ...)>(dlsym(RTLD_NEXT, "open64"));
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  char buffer[PATH_MAX];
  if (opens_for_writing(flags) && read_only_now(full_path(path, buffer, sizeof buffer))) return -1;
  if (unreadable_now(full_path(path, buffer, sizeof buffer))) return -1;
  return real(path, flags, mode);
}

int openat(int directory, const char *path, int flags, ...) {
  static auto real =
      reinterpret_cast<int (*)(int, const char *, int, ...)>(dlsym(RTLD_NEXT, "openat"));
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  char buffer[PATH_MAX];
  if (opens_for_writing(flags) && read_only_now(at_path(directory, path, buffer, sizeof buffer)))
    return -1;
  if (unreadable_now(at_path(directory, path, buffer, sizeof buffer))) return -1;
  return real(directory, path, flags, mode);
}

FILE *fopen(const char *path, const char *how) {
  static auto real = next<FILE *(*)(const char *, const char *)>("fopen");
  char buffer[PATH_MAX];
  if (how != nullptr && how[0] != 'r' && read_only_now(full_path(path, buffer, sizeof buffer)))
    return nullptr;
  if (how != nullptr && strchr(how, '+') != nullptr &&
      read_only_now(full_path(path, buffer, sizeof buffer)))
    return nullptr;
  if (unreadable_now(full_path(path, buffer, sizeof buffer))) return nullptr;
  return real(path, how);
}

int unlink(const char *path) {
  static auto real = next<int (*)(const char *)>("unlink");
  char buffer[PATH_MAX];
  const char *full = full_path(path, buffer, sizeof buffer);
  if (read_only_now(full) || fails_now(watched_path(full) && state()->unlinks, "unlink")) return -1;
  return real(path);
}

int unlinkat(int directory, const char *path, int flags) {
  static auto real = next<int (*)(int, const char *, int)>("unlinkat");
  char buffer[PATH_MAX];
  const char *full = at_path(directory, path, buffer, sizeof buffer);
  if (read_only_now(full) || fails_now(watched_path(full) && state()->unlinks, "unlinkat"))
    return -1;
  return real(directory, path, flags);
}

int remove(const char *path) {
  static auto real = next<int (*)(const char *)>("remove");
  char buffer[PATH_MAX];
  const char *full = full_path(path, buffer, sizeof buffer);
  if (read_only_now(full) || fails_now(watched_path(full) && state()->unlinks, "remove")) return -1;
  return real(path);
}

int rmdir(const char *path) {
  static auto real = next<int (*)(const char *)>("rmdir");
  char buffer[PATH_MAX];
  if (read_only_now(full_path(path, buffer, sizeof buffer))) return -1;
  return real(path);
}

int mkdir(const char *path, mode_t mode) {
  static auto real = next<int (*)(const char *, mode_t)>("mkdir");
  char buffer[PATH_MAX];
  if (read_only_now(full_path(path, buffer, sizeof buffer))) return -1;
  return real(path, mode);
}

int link(const char *from, const char *to) {
  static auto real = next<int (*)(const char *, const char *)>("link");
  char buffer[PATH_MAX];
  const char *path = full_path(to, buffer, sizeof buffer);
  if (read_only_now(path)) return -1;
  if (fails_now(watched_path(path) && state()->links, "link")) return -1;
  return real(from, to);
}

int symlink(const char *target, const char *path) {
  static auto real = next<int (*)(const char *, const char *)>("symlink");
  char buffer[PATH_MAX];
  if (read_only_now(full_path(path, buffer, sizeof buffer))) return -1;
  return real(target, path);
}

}  // extern "C"
