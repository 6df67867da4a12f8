// libFuzzer target: table creation from a schema file over arbitrary
// contents.  Phase 1 reads and checks the whole file before it touches the
// database; with no connection every statement it would run is refused, so
// the file's reading is what runs.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common_external.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char path[64] = "";
  if (path[0] == '\0')
    snprintf(path, sizeof path, "/tmp/orven_fuzz_schema_%d.sql", static_cast<int>(getpid()));
  user_msg.destination = UM_NOWHERE;
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  char table[] = "fuzz_table";
  table_create_from_schema(1, table, path, nullptr);
  unlink(path);
  return 0;
}
