// libFuzzer target: table_load's reading of an unloaded table data file
// (records joined over lines, blanked, split at "|" and their numbers read)
// over arbitrary contents, with no database behind it.  The first byte
// chooses the number of columns (1 to 8) and the next ones their types; the
// rest is the file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common_external.h"
#include "table_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static char path[64] = "";
  if (path[0] == '\0') {
    snprintf(path, sizeof path, "/tmp/orven_fuzz_table_%d.dat", static_cast<int>(getpid()));
    setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 1);
  }
  user_msg.destination = UM_NOWHERE;
  static const int32_t kinds[8] = {SQL_TYPE_CHAR,   SQL_TYPE_SMALLINT, SQL_TYPE_INTEGER,
                                   SQL_TYPE_FLOAT8, SQL_TYPE_FLOAT4,   SQL_TYPE_SERIAL,
                                   SQL_TYPE_TEXT,   SQL_TYPE_TIMESTAMP};
  const size_t columns = 1 + data[0] % 8;
  if (size < 1 + columns) return 0;
  std::vector<int32_t> types;
  std::vector<bool> characters;
  for (size_t c = 0; c < columns; ++c) {
    const int32_t type = kinds[data[1 + c] % 8];
    types.push_back(type);
    characters.push_back(type == SQL_TYPE_CHAR || type == SQL_TYPE_TEXT ||
                         type == SQL_TYPE_TIMESTAMP);
  }
  data += 1 + columns;
  size -= 1 + columns;
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  long records = 0;
  table_load_read("fuzz_table", path, types, characters, &records);
  unlink(path);
  return 0;
}
