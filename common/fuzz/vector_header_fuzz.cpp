// libFuzzer target: the vector header reader over arbitrary file contents.
// A malformed file must give a report, never a crash or a huge allocation;
// a header that reads must write back and read again; what the layer guard
// reads of a header names no file the reader would not: the reader's own
// names where the reader takes the header, and no name holding a carriage
// return where it refuses it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"
#include "vector_records_internal.h"

namespace {

// The files and texts the guard's reader takes from a vector header.
char *vector_header::*const NAMED[] = {
    &vector_header::created_by_module,      &vector_header::last_modified_by_module_comment,
    &vector_header::arc_attribute_file,     &vector_header::object_attribute_file,
    &vector_header::arc_file_pathname,      &vector_header::object_file_pathname,
    &vector_header::string_file_pathname,   &vector_header::projection_file,
    &vector_header::drawing_attributes_file};

// The guard's reading of the file at `path`, held against the reader's
// (`strict`, null when the reader refused the file).
void check_names(const char *path, const vector_header *strict) {
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return;
  vector_header names;
  memset(&names, 0, sizeof names);
  init_vector_header(&names);
  const bool read = read_vector_header_names_at(descriptor, path, &names);
  if (read) {
    for (char *vector_header::*field : NAMED) {
      const char *name = names.*field;
      if (name == nullptr || strchr(name, '\r') != nullptr) abort();
      if (strict != nullptr && strcmp(name, strict->*field != nullptr ? strict->*field : "") != 0)
        abort();
    }
  }
  free_vector_header(&names);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char path[64] = "";
  if (path[0] == '\0')
    snprintf(path, sizeof path, "/tmp/orven_fuzz_header_%d.hdr", static_cast<int>(getpid()));
  user_msg.destination = UM_NOWHERE;
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  vector_header header;
  memset(&header, 0, sizeof header);
  init_vector_header(&header);
  if (read_vector_header(path, &header)) {
    check_names(path, &header);
    // A header that reads must write back and read again.
    char out[80];
    snprintf(out, sizeof out, "%s.out", path);
    unlink(out);
    if (write_vector_header(out, &header)) {
      vector_header again;
      memset(&again, 0, sizeof again);
      init_vector_header(&again);
      if (!read_vector_header(out, &again)) abort();
      free_vector_header(&again);
    }
    unlink(out);
  } else {
    check_names(path, nullptr);
  }
  free_vector_header(&header);
  unlink(path);
  return 0;
}
