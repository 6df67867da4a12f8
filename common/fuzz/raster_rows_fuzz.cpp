// libFuzzer target: reading every row of a plain or compressed raster whose
// data file (and compression file) hold arbitrary bytes.  The first four
// bytes choose the cell type, the form and the grid size (at most 64 x 64);
// for a compressed raster the next (rows + 1) x 4 bytes are the compression
// file and the rest the data file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"

namespace {

void put(const char *path, const uint8_t *data, size_t size) {
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  static char data_path[64] = "";
  static char table_path[64] = "";
  if (data_path[0] == '\0') {
    snprintf(data_path, sizeof data_path, "/tmp/orven_fuzz_rows_%d.dat",
             static_cast<int>(getpid()));
    snprintf(table_path, sizeof table_path, "/tmp/orven_fuzz_rows_%d.cmp",
             static_cast<int>(getpid()));
  }
  user_msg.destination = UM_NOWHERE;
  static const signed char types[8] = {0, 0, 0, -1, -1, -1, 1, 1};
  static const unsigned char bytes[8] = {1, 2, 4, 1, 2, 4, 4, 8};
  const int kind = data[0] % 8;
  const bool compressed = (data[0] & 8) != 0;
  const bool scaled = (data[0] & 16) != 0;
  const int32_t columns = 1 + data[1] % 64;
  const int32_t rows = 1 + data[2] % 64;
  data += 4;
  size -= 4;

  raster_header header;
  memset(&header, 0, sizeof header);
  init_raster_header(&header);
  header.data_type = types[kind];
  header.data_bytes_per_pixel = bytes[kind];
  header.number_of_columns = columns;
  header.number_of_rows = rows;
  header.no_data_value = -1;
  if (scaled) header.slope = 0.5;
  header.compressed = compressed;
  header.data_file_pathname = strdup(data_path);
  if (compressed) {
    header.compression_file = strdup(table_path);
    const size_t table = (static_cast<size_t>(rows) + 1) * 4;
    const size_t used = table < size ? table : size;
    put(table_path, data, used);
    data += used;
    size -= used;
  }
  put(data_path, data, size);
  if (open_raster_file(RASTER_OPEN_READ, &header)) {
    for (int32_t r = 0; r < rows; ++r) read_raster_file(r, &header);
    close_raster_file(&header);
  }
  free_raster_header(&header);
  unlink(data_path);
  unlink(table_path);
  return 0;
}
