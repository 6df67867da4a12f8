// libFuzzer target: quenda's batch-delineation file over arbitrary
// contents, read as a batch reads it: its lines counted, then read again
// through the header lines and into the records of the discharge points
// (a line holding a NUL byte refused in its place).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common_external.h"
#include "quenda.h"

namespace {

// The first line past a UTF-8 byte-order mark, as the batch reads it.
char *past_mark(char *line, uint32_t *length) {
  const uint32_t mark = byte_order_mark_length(line, *length);
  *length -= mark;
  return line + mark;
}

}  // namespace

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
  bool first = true;
  for (char *line = ReadWholeLine(handle, &length); line != nullptr;
       line = ReadWholeLine(handle, &length)) {
    if (first) line = past_mark(line, &length);
    first = false;
    const batch_line kind = batch_line_kind(line, length);
    if (kind == BATCH_LINE_RECORD || kind == BATCH_LINE_REFUSED) ++count;
  }
  EndFiler(handle);
  std::vector<tBATCHIN> records(static_cast<size_t>(count) + 1);
  handle = BegFiler(path, "i");
  if (handle <= 0) abort();
  int32_t n = 0;
  first = true;
  for (char *line = ReadWholeLine(handle, &length); line != nullptr && n < count;
       line = ReadWholeLine(handle, &length)) {
    if (first) line = past_mark(line, &length);
    first = false;
    switch (batch_line_kind(line, length)) {
      case BATCH_LINE_HEADER:
        batch_header(&reader, line);
        break;
      case BATCH_LINE_RECORD:
        ++n;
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
