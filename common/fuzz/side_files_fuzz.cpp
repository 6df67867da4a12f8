// libFuzzer target: a file at a name the system keeps beside a layer, read
// as such names are read (a regular file, without waiting or following a
// link, at most a bounded size), and judged by each kind of content the
// system writes there: a basin layer's save record or its cut-short
// staging, a record of flow codes or its partial file.  Whatever the bytes,
// the reading and the judging end, and a text judged the system's own is
// one the read returned whole; a record's parse names only files that a
// whole line of it names.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "layer_save_switch.h"
#include "layer_side_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char path[64] = "";
  if (path[0] == '\0')
    snprintf(path, sizeof path, "/tmp/orven_fuzz_side_%d.switch", static_cast<int>(getpid()));
  user_msg.destination = UM_NOWHERE;
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, file);
  fclose(file);
  std::string text, why;
  const side_files::found found = side_files::read(path, &text, &why);
  if (found == side_files::found::text) {
    if (text.size() != size && size <= side_files::LARGEST) abort();
    const bool whole = side_files::switch_text(text);
    if (whole && !side_files::switch_part_text(text)) abort();
    side_files::codes_part_text(text);
    if (whole) {
      const save_switch::record r = save_switch::parse_record(text);
      for (const auto *list : {&r.replaced, &r.removed})
        for (const std::string &target : *list) {
          const std::string key = list == &r.replaced ? "replace " : "remove ";
          if (target.empty() || target.find('\n') != std::string::npos ||
              text.find(key + target + "\n") == std::string::npos)
            abort();
        }
    }
  }
  unlink(path);
  return 0;
}
