// What the launcher's loop does before it dispatches, from the toolkit's own
// record (its private header, kept apart from karvel.h, whose menu names it
// may share).
#include "xinternal.h"

namespace karvel_test {

// The first focus from now on runs the START callback.
void prepare_loop(ADDR window) {
  xprepare_xloop(window);
}

// The pixel of the first cell of raster theme `theme`.
int32_t first_theme_cell(ADDR window, int theme) {
  tXWINDOW *w = xget_xwindow_structure(window, nullptr);
  if (w == nullptr || w->papp->pRasterTable == nullptr) return 0;
  return w->papp->pRasterTable[theme][0].pixel;
}

}  // namespace karvel_test
