// libFuzzer target: a tiled-product description (the name a tiled layer is
// shown and stored under) over arbitrary text: its pattern for a group code
// from the first two bytes, and the viewer's reading of it, which stops at
// the group's code when there is no database.
#include <cstdio>
#include <cstring>
#include <string>

#include "common_external.h"
#include "tile_display_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  user_msg.destination = UM_NOWHERE;
  const int32_t code = static_cast<int32_t>(data[0] << 8 | data[1]) - 1;
  const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
  tile_description parsed;
  description_pattern(text, code, &parsed);
  std::string name(text.c_str());  // as the dialog's text field gives it
  name.resize(name.size() + 1, '\0');
  std::string kept;
  tile_description read;
  describe_tiles(nullptr, &name[0], &kept, &read);
  return 0;
}
