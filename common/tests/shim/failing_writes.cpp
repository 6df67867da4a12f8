// A disk that fills up on demand, for the tests of writers that must leave
// their target whole when a write fails part way.  Linked into a test
// program as a shared library, it stands in front of the C library's write,
// pwrite, ftruncate, copy_file_range, fsync, fdatasync, close and rename:
// once armed, the n-th of those calls on a file under the armed directory
// fails with ENOSPC (a close, of a file open for writing, closes the
// descriptor first, as a close that fails on a full disk does).  Calls on other files pass
// untouched, so the test framework's own output is never counted.
#include "failing_writes.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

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
  int error;     // the errno of a failing call; 0: the process is killed
  bool onward;   // every call from the n-th on fails, not the n-th alone
  pid_t victim;  // the process a kill ends, with the caller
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

// Counts a call on a watched file; true when this one is to fail.
bool fails_now(bool watched_file) {
  if (!watched_file) return false;
  shared_state *s = state();
  if (s->fail_at == 0) return false;
  ++s->seen;
  if (s->onward ? s->seen < s->fail_at : s->seen != s->fail_at) return false;
  ++s->failed;
  if (s->error == 0) {
    // Killed before the call is made, as a power cut or kill -9 would.
    if (s->victim > 0) kill(s->victim, SIGKILL);
    kill(getpid(), SIGKILL);
  }
  errno = s->error;
  return true;
}

}  // namespace

extern "C" {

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
  s->victim = 0;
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

long failing_writes_seen(void) {
  return armed ? state()->seen : 0;
}

long failing_writes_failed(void) {
  return armed ? state()->failed : 0;
}

ssize_t write(int fd, const void *buffer, size_t count) {
  static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
  if (fails_now(watched_descriptor(fd))) return -1;
  return real(fd, buffer, count);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
  static auto real = next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
  if (fails_now(watched_descriptor(fd))) return -1;
  return real(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset) {
  static auto real = next<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
  if (fails_now(watched_descriptor(fd))) return -1;
  return real(fd, buffer, count, offset);
}

int ftruncate(int fd, off_t length) {
  static auto real = next<int (*)(int, off_t)>("ftruncate");
  if (fails_now(watched_descriptor(fd))) return -1;
  return real(fd, length);
}

ssize_t copy_file_range(int in, off64_t *in_offset, int out, off64_t *out_offset, size_t count,
                        unsigned int flags) {
  static auto real =
      next<ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned int)>("copy_file_range");
  if (fails_now(watched_descriptor(out))) return -1;
  return real(in, in_offset, out, out_offset, count, flags);
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (fails_now(watched_descriptor(fd))) return -1;
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = next<int (*)(int)>("fdatasync");
  if (fails_now(watched_descriptor(fd))) return -1;
  return real(fd);
}

int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  // Only a close of a file open for writing can lose data.
  const int flags = watching() ? fcntl(fd, F_GETFL) : -1;
  const bool fail =
      fails_now(flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && watched_descriptor(fd));
  const int error = errno;
  const int result = real(fd);
  if (fail) {
    errno = error;
    return -1;
  }
  return result;
}

int rename(const char *from, const char *to) {
  static auto real = next<int (*)(const char *, const char *)>("rename");
  if (fails_now(watched_path(from) || watched_path(to))) return -1;
  return real(from, to);
}

}  // extern "C"
