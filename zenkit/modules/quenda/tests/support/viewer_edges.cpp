// The map universe and view of a toolkit viewer window and the loop's
// preparation, from the toolkit's own record (its private header, kept apart from quenda.h, whose
// menu names it shares).
#include "xinternal.h"

#include <vector>

namespace quenda_test {

std::vector<double> viewer_edges(ADDR window, bool universe) {
  tXWINDOW *w = xget_xwindow_structure(window, nullptr);
  if (w == nullptr || w->pViewer == nullptr) return {};
  const tNEWS &edges = universe ? w->pViewer->univ : w->pViewer->view;
  return {edges.w, edges.e, edges.s, edges.n};
}

// The canvas position of a longitude and latitude, as the viewer maps them.
bool canvas_position(ADDR window, double longitude, double latitude, int *x, int *y) {
  tXWINDOW *w = xget_xwindow_structure(window, nullptr);
  if (w == nullptr || w->pViewer == nullptr) return false;
  const tXVIEWER *v = w->pViewer;
  *x = static_cast<int>((longitude - v->dOffCorner.x) * v->deg_to_pix.x);
  *y = static_cast<int>((v->dOffCorner.y - latitude) * v->deg_to_pix.y);
  return true;
}

// What application_loop does before it dispatches: the first focus from now
// on runs the START callback.
void prepare_loop(ADDR window) {
  xprepare_xloop(window);
}

}  // namespace quenda_test
