// libFuzzer target: vog's hydrograph file over arbitrary contents, read into
// a window's record as the View Hydrograph dialog reads it.  (No write-back:
// what a save writes comes from the window's method as well as the record.)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hydrograph_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char path[64] = "";
  if (path[0] == '\0')
    snprintf(path, sizeof path, "/tmp/orven_fuzz_vog_%d.vog", static_cast<int>(getpid()));
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  static tVOG record;
  memset(&record, 0, sizeof record);
  vog_readit(nullptr, &record, path);
  free(record.flowpoly);
  free(record.restorepoly);
  free(record.masspoly);
  unlink(path);
  return 0;
}
