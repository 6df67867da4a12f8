// libFuzzer target: a raster header in netCDF form over arbitrary contents,
// read as every program reads a raster header (the netCDF reader takes a
// file the netCDF library opens).
//
// Only the classic forms are fuzzed: a crafted netCDF-4 file reaches faults
// inside the HDF5 library (an overlapping copy of gigabytes in its global
// heap reader), which no code of ours can mend, and would stop every run
// there.  The library looks for the HDF5 signature at the start and at
// every user-block offset, so an input holding it anywhere is skipped.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const char HDF5_SIGNATURE[] = "\x89HDF\r\n\x1a\n";
  if (memmem(data, size, HDF5_SIGNATURE, sizeof HDF5_SIGNATURE - 1) != nullptr) return 0;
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
