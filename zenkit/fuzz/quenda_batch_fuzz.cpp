// libFuzzer target: quenda's batch-delineation file over arbitrary
// contents, read as a batch reads it (lines at any line end, the first past
// its byte-order marks): its lines counted, then read again
// through the header lines and into the records of the discharge points
// (a line holding a NUL byte refused in its place).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common_external.h"
#include "quenda.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char path[64] = "";
  if (path[0] == '\0')
    snprintf(path, sizeof path, "/tmp/orven_fuzz_batch_%d.txt", static_cast<int>(getpid()));
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  batch_reader_state reader;
  memset(&reader, 0, sizeof reader);
  batch_defaults(&reader);
  int32_t handle = BegFiler(path, "i");
  if (handle <= 0) abort();
  int32_t count = 0;
  uint32_t length = 0;
  long line_number = 0;
  for (char *line = batch_next_line(handle, &length, &line_number); line != nullptr;
       line = batch_next_line(handle, &length, &line_number)) {
    const batch_line kind = batch_line_kind(line, length);
    if (kind == BATCH_LINE_RECORD || kind == BATCH_LINE_REFUSED) ++count;
  }
  EndFiler(handle);
  std::vector<tBATCHIN> records(static_cast<size_t>(count) + 1);
  handle = BegFiler(path, "i");
  if (handle <= 0) abort();
  int32_t n = 0;
  line_number = 0;
  for (char *line = batch_next_line(handle, &length, &line_number); line != nullptr && n < count;
       line = batch_next_line(handle, &length, &line_number)) {
    switch (batch_line_kind(line, length)) {
      case BATCH_LINE_HEADER:
        batch_header(&reader, line);
        break;
      case BATCH_LINE_RECORD:
        ++n;
        if (batch_marked_header(line, length) == nullptr)
          batch_record(&reader, line, n, &records[static_cast<size_t>(n)]);
        break;
      case BATCH_LINE_REFUSED:
        ++n;
        break;
      case BATCH_LINE_EMPTY:
        break;
    }
  }
  EndFiler(handle);
  unlink(path);
  return 0;
}
