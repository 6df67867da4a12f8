// A help file that fails on the text of its topics, for the programs' tests
// (loaded into the program with LD_PRELOAD): a file whose name ends in
// "failing.hlp" reads whole from its start, as the topic list reads it,
// and every read fails with EIO once the file was positioned past its
// start, as a topic's text is read; a disk that fails under one topic.
// HELP_FAILING_FROM (a byte offset) keeps the topics before it readable.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

const char kSuffix[] = "failing.hlp";
const int kFiles = 1024;
// Per descriptor: 1 the failing file, 2 that file positioned past its start.
unsigned char watched[kFiles];

template <typename Function>
Function next(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int watch(int fd, const char *path) {
  if (fd >= 0 && fd < kFiles) {
    const size_t length = strlen(path), suffix = sizeof kSuffix - 1;
    watched[fd] = length >= suffix && strcmp(path + length - suffix, kSuffix) == 0 ? 1 : 0;
  }
  return fd;
}

// Where the failing part of the file begins: past its start, or from
// HELP_FAILING_FROM.
off_t failing_from() {
  const char *from = getenv("HELP_FAILING_FROM");
  const long offset = from != nullptr ? atol(from) : 0;
  return offset > 0 ? offset : 1;
}

// Set into the failing part (a question of where the file is, a seek by 0
// from the current place, is no positioning); set before it, it reads.
void positioned(int fd, int whence, off_t landed) {
  if (fd >= 0 && fd < kFiles && watched[fd] != 0 && whence == SEEK_SET && landed > 0)
    watched[fd] = landed >= failing_from() ? 2 : 1;
}

int mode_of(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 ? va_arg(arguments, int) : 0;
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = mode_of(flags, arguments);
  va_end(arguments);
  static auto real = next<int (*)(const char *, int, ...)>("open");
  return watch(real(path, flags, mode), path);
}

int open64(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = mode_of(flags, arguments);
  va_end(arguments);
  static auto real = next<int (*)(const char *, int, ...)>("open64");
  return watch(real(path, flags, mode), path);
}

off_t lseek(int fd, off_t offset, int whence) {
  static auto real = next<off_t (*)(int, off_t, int)>("lseek");
  const off_t landed = real(fd, offset, whence);
  positioned(fd, whence, landed);
  return landed;
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  static auto real = next<off64_t (*)(int, off64_t, int)>("lseek64");
  const off64_t landed = real(fd, offset, whence);
  positioned(fd, whence, landed);
  return landed;
}

ssize_t read(int fd, void *buffer, size_t count) {
  if (fd >= 0 && fd < kFiles && watched[fd] == 2) {
    errno = EIO;
    return -1;
  }
  static auto real = next<ssize_t (*)(int, void *, size_t)>("read");
  return real(fd, buffer, count);
}

int close(int fd) {
  if (fd >= 0 && fd < kFiles) watched[fd] = 0;
  static auto real = next<int (*)(int)>("close");
  return real(fd);
}
}
