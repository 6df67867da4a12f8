// A file that takes its target's place only once it is complete: it is
// written in a temporary file, synced, and moved over the target in one
// rename, so a failure at any point leaves the old target as it was.  Shared
// by the raster and vector header writers and the table dumps.
#ifndef ORVEN_REPLACEMENT_FILE_H
#define ORVEN_REPLACEMENT_FILE_H

#include "common_base.h"

#include <cstddef>
#include <cstdio>

class replacement_file {
 public:
  replacement_file() = default;
  replacement_file(const replacement_file &) = delete;
  replacement_file &operator=(const replacement_file &) = delete;
  // Closes and removes a temporary file that was not committed, silently.
  ~replacement_file();

  // Makes and opens an empty temporary file in the directory of `place`
  // (the target's own path, or another file's in the directory to use),
  // which temporary_file trims in place.  temporary_file reports a failure.
  Boolean open(char *place);
  // The open temporary file wrapped in a stdio stream, which the helper
  // then owns; null (nothing reported) when the stream cannot be made.
  FILE *stream();
  // Writes all `size` bytes at the current offset and flushes them to
  // disk; false (nothing reported) on a short write or a failed flush.
  bool write_synced(const void *data, size_t size);
  // Closes the stream made by stream(); false (nothing reported) when the
  // close fails, which leaves the temporary file for abandon() to remove.
  bool close_stream();
  // Closes the temporary file and renames it over `target`; temporary_file
  // reports a failure, and the temporary file is then removed.
  Boolean commit(const char *target);
  // Closes and removes the temporary file, reporting a failed close or
  // removal through temporary_file.
  void discard();

  int descriptor() const { return descriptor_; }
  // The temporary file's name, "" when there is none.
  const char *temporary() const { return temporary_; }

 private:
  void abandon();

  char temporary_[ORVEN_PATH_SIZE] = "";
  int descriptor_ = -1;
  FILE *stream_ = nullptr;
};

#endif
