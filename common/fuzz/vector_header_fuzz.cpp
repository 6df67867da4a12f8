// libFuzzer target: the vector header reader over arbitrary file contents.
// A malformed file must give a report, never a crash or a huge allocation.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"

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
  }
  free_vector_header(&header);
  unlink(path);
  return 0;
}
