// libFuzzer target: a raster header in netCDF form over arbitrary contents,
// read as every program reads a raster header (the netCDF reader takes a
// file the netCDF library opens).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char path[64] = "";
  if (path[0] == '\0')
    snprintf(path, sizeof path, "/tmp/orven_fuzz_netcdf_%d.nc", static_cast<int>(getpid()));
  user_msg.destination = UM_NOWHERE;
  unsetenv("ORVEN_SCRATCH_PATH");
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  raster_header header;
  memset(&header, 0, sizeof header);
  init_raster_header(&header);
  read_raster_header(path, &header);
  free_raster_header(&header);
  unlink(path);
  return 0;
}
