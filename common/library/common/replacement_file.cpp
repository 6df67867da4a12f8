// Files replaced whole through a temporary file beside them.
#include "replacement_file.h"

#include "common_system.h"

#include <unistd.h>

#include <cerrno>
#include <string>

replacement_file::~replacement_file() {
  abandon();
}

Boolean replacement_file::open(char *place) {
  abandon();
  return temporary_file(1, place, temporary_, &descriptor_);
}

FILE *replacement_file::stream() {
  if (stream_ != nullptr || descriptor_ < 0) return stream_;
  stream_ = fdopen(descriptor_, "w");
  return stream_;
}

bool replacement_file::write_synced(const void *data, size_t size) {
  if (descriptor_ < 0) return false;
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t put = write(descriptor_, p, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    size -= static_cast<size_t>(put);
  }
  return fsync(descriptor_) == 0;
}

bool replacement_file::close_stream() {
  if (stream_ == nullptr) return true;
  FILE *s = stream_;
  stream_ = nullptr;
  descriptor_ = -1;  // fclose closes it
  return fclose(s) == 0;
}

Boolean replacement_file::commit(const char *target) {
  // The rename target is only read; temporary_file takes it as char *.
  std::string place(target != nullptr ? target : "");
  if (stream_ != nullptr && !close_stream()) {
    discard();
    return False;
  }
  if (temporary_file(2, &place[0], temporary_, &descriptor_) &&
      temporary_file(3, target != nullptr ? &place[0] : nullptr, temporary_, &descriptor_)) {
    temporary_[0] = '\0';
    return True;
  }
  // Silently: the move may have taken the temporary file already (across
  // file systems it goes before the last rename), and the report of the
  // failure, which may name the copy that holds the contents, stays the one
  // made.
  abandon();
  return False;
}

void replacement_file::discard() {
  // The failure that led here keeps its errno for the caller's report.
  const int saved = errno;
  if (stream_ != nullptr) {
    fclose(stream_);
    stream_ = nullptr;
    descriptor_ = -1;
  }
  if (descriptor_ >= 0) temporary_file(2, nullptr, temporary_, &descriptor_);
  temporary_file(255, nullptr, temporary_, &descriptor_);
  temporary_[0] = '\0';
  errno = saved;
}

void replacement_file::abandon() {
  const int saved = errno;
  if (stream_ != nullptr) fclose(stream_);
  stream_ = nullptr;
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  if (temporary_[0] != '\0') unlink(temporary_);
  temporary_[0] = '\0';
  errno = saved;
}
