// libFuzzer target: the toolkit's help file over arbitrary contents, read
// as the help dialog reads it: the topic lines and their positions for the
// list, then each topic's text from its position to the next topic.  The
// dialog's widgets are left out (no display).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xinternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char path[64] = "";
  if (path[0] == '\0')
    snprintf(path, sizeof path, "/tmp/orven_fuzz_help_%d.hlp", static_cast<int>(getpid()));
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  int32_t handle = BegFiler(path, "i");
  if (handle <= 0) abort();
  std::vector<std::string> positions;
  std::string title, shown, text;
  SetFileInfo(handle, "POSITION", "TOP");
  while (const char *line = ReadWholeLine(handle)) {
    if (!xhelp_topic_line(line, &title)) continue;
    const char *where = GetFileInfo(handle, "POSITION");
    positions.emplace_back(where != nullptr ? where : "0");
  }
  for (const std::string &where : positions) {
    if (SetFileInfo(handle, "POSITION", where.c_str()) != 0) abort();
    text.clear();
    while (const char *line = ReadWholeLine(handle)) {
      int kind = xhelp_text_line(line, &shown);
      if (kind == 1) break;
      if (kind == 0) text += shown;
    }
  }
  EndFiler(handle);
  unlink(path);
  return 0;
}
