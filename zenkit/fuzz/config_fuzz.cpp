// libFuzzer target: the toolkit's configuration file over arbitrary
// contents, loaded into an application (with no display, as before its
// first window) and looked up.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "xinternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static ADDR application = nullptr;
  static char path[64] = "";
  if (application == nullptr) {
    snprintf(path, sizeof path, "/tmp/orven_fuzz_config_%d.cfg", static_cast<int>(getpid()));
    static char program[] = "/opt/orven/bin/fuzz_prog";
    static char *argv[] = {program, nullptr};
    application = init_application(nullptr, "Fuzz", 1, argv);
    if (application == nullptr) abort();
  }
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  if (init_config(application, path) == 1) {
    for (const char *name : {"DATABASE", "ZOOMFACTOR", "NORTH", "  TITLE ", "RIVERS"}) {
      char key[32];
      snprintf(key, sizeof key, "%s", name);
      get_config(application, key, nullptr);
    }
  }
  unlink(path);
  return 0;
}
