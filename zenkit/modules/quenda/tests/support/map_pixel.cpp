// Where a longitude and latitude fall on the map viewer's canvas, for
// tests that pick a point with the mouse.  Apart from the session: the
// toolkit's internal header and quenda's menu share names.
#include "xinternal.h"

namespace quenda_test {

bool map_pixel(ADDR window, double lon, double lat, int *x, int *y) {
  tXWINDOW *w = xget_xwindow_structure(window, nullptr);
  if (w == nullptr || w->pViewer == nullptr) return false;
  const tXVIEWER *v = w->pViewer;
  *x = static_cast<int>((lon - v->dOffCorner.x) * v->deg_to_pix.x);
  *y = static_cast<int>((v->dOffCorner.y - lat) * v->deg_to_pix.y);
  return true;
}

}  // namespace quenda_test
