// libFuzzer target: the colour information file a parent program leaves for
// its child, over arbitrary contents and a colormap of 2 to 2^16 pixels
// (the first byte).  A file that reads must write back as the parent
// writes it and read again to the same contents.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "xinternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int64_t pixels = int64_t{2} << (data[0] % 16);
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  xcat_contents contents;
  if (xparse_xcat_file(text, pixels, &contents) != XCAT_GOOD) return 0;
  xcat_contents again;
  if (xparse_xcat_file(xcat_file_text(contents), pixels, &again) != XCAT_GOOD) abort();
  // A negative palette size reads no vector colours (and the palette
  // refuses it); the parent writes the count of those it lists.
  const int32_t palette = contents.palette < 0 ? 0 : contents.palette;
  if (again.palette != palette || again.vectors != contents.vectors ||
      again.counts != contents.counts || again.pixels != contents.pixels ||
      !std::equal(again.background, again.background + 3, contents.background) ||
      !std::equal(again.highlight, again.highlight + 3, contents.highlight))
    abort();
  return 0;
}
