// libFuzzer target: the raster header reader over arbitrary file contents.
// A malformed file must give a report and a failure, never a crash, a hang
// or an allocation sized by the file's claims; a header that reads must
// write back and read again; what the layer guard reads of a refused one
// holds no carriage return.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"
#include "raster_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char path[64] = "";
  if (path[0] == '\0')
    snprintf(path, sizeof path, "/tmp/orven_fuzz_raster_%d.hdr", static_cast<int>(getpid()));
  user_msg.destination = UM_NOWHERE;
  unsetenv("ORVEN_SCRATCH_PATH");
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  raster_header header;
  memset(&header, 0, sizeof header);
  init_raster_header(&header);
  if (read_raster_header(path, &header)) {
    char out[80];
    snprintf(out, sizeof out, "%s.out.hdr", path);
    unlink(out);
    if (!header.netcdf && write_raster_header(out, &header)) {
      raster_header again;
      memset(&again, 0, sizeof again);
      init_raster_header(&again);
      if (!read_raster_header(out, &again)) abort();
      free_raster_header(&again);
    }
    unlink(out);
  } else {
    // What a refused header names, as the layer guard reads it: only where
    // every line reads as the reader reads it, so no name holds a carriage
    // return.
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0 &&
        raster_internal::read_raster_header_names_at(descriptor, path, &header)) {
      for (const char *name : {header.theme_file, header.data_file_pathname, header.projection_file,
                               header.compression_file, header.histogram_file})
        if (name == nullptr || strchr(name, '\r') != nullptr) abort();
    }
  }
  free_raster_header(&header);
  unlink(path);
  return 0;
}
