// libFuzzer target: the display engine's raster colour-table reader over
// arbitrary contents, and what a table that reads is made into: the 8-bit
// colour cells it is shared out over (their number from the first byte)
// and the cell of values in and around each record.  The second byte's low
// bit makes the raster thematic.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common_external.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  static char path[64] = "";
  if (path[0] == '\0')
    snprintf(path, sizeof path, "/tmp/orven_fuzz_ctable_%d.ctb", static_cast<int>(getpid()));
  user_msg.destination = UM_NOWHERE;
  const unsigned int cells = 1 + data[0];
  const unsigned char thematic = data[1] & 1;
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 2) fwrite(data + 2, 1, size - 2, file);
  fclose(file);
  std::vector<color_table_entry> entries;
  std::vector<color_cell_range> ranges;
  if (read_color_table_file(path, thematic, &entries) &&
      distribute_color_cells(entries, cells, thematic, &ranges) && !ranges.empty()) {
    size_t cell = 0;
    for (const color_table_entry &e : entries)
      for (double v : {e.start, e.stop, e.start + (e.stop - e.start) / 2, e.start - 1, e.stop + 1})
        cell = find_color_cell(ranges, v, cell);
  }
  unlink(path);
  return 0;
}
