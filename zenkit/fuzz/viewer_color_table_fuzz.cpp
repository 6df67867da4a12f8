// libFuzzer target: the map viewer's raster colour-table reader over
// arbitrary contents, with the cells it builds from a table that reads.
// The first byte chooses exact or spread cells and whether the raster is
// thematic, the second the number of cells (3 to 258), the next four the
// raster's data range; the rest is the table file.  No display: the cells'
// ranges are made, no colour is stored.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common_external.h"
#include "xinternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  static char path[64] = "";
  if (path[0] == '\0')
    snprintf(path, sizeof path, "/tmp/orven_fuzz_xctable_%d.ctb", static_cast<int>(getpid()));
  user_msg.destination = UM_NOWHERE;
  xctable_request request;
  request.exact_colors = data[0] & 1;
  request.selected_color_table = 1;
  request.number_pixels = 3 + data[1];
  const int16_t low = static_cast<int16_t>(data[2] << 8 | data[3]);
  const uint16_t span = static_cast<uint16_t>(data[4] << 8 | data[5]);
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 6) fwrite(data + 6, 1, size - 6, file);
  fclose(file);

  raster_header header;
  memset(&header, 0, sizeof header);
  init_raster_header(&header);
  header.thematic = (data[0] >> 1) & 1;
  header.minimum_data_value = low;
  header.maximum_data_value = static_cast<double>(low) + span;
  header.number_of_color_tables = 1;
  header.*raster_color_table_files[0] = strdup(path);
  std::vector<xcolor_table> pixels(static_cast<size_t>(request.number_pixels));
  int32_t used = 0;
  double minimum = 0, maximum = 0;
  xload_xcolor_table(request, &used, pixels.data(), &header, &minimum, &maximum, nullptr, nullptr);
  free_raster_header(&header);
  unlink(path);
  return 0;
}
