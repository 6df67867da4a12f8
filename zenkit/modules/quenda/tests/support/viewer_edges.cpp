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

// The canvas pixels of a request's west, east, north and south edges as the
// viewer fits the request {north, east, west, south} into `universe` on a
// canvas of `wdth` x `hght` pixels with its margin of 16 and the display's
// pixels per millimetre: for a test that reads another process's map.
std::vector<int> request_pixels(const std::vector<double> &request,
                                const std::vector<double> &universe, int wdth, int hght,
                                double mm_x, double mm_y) {
  tXVIEWER v{};
  v.req = {request[0], request[1], request[2], request[3]};
  v.univ = {universe[0], universe[1], universe[2], universe[3]};
  xmap_geometry(&v, wdth, hght, tSS{16, 16}, tDD{mm_x, mm_y});
  auto column = [&](double lon) {
    return static_cast<int>((lon - v.dOffCorner.x) * v.deg_to_pix.x);
  };
  auto row = [&](double lat) { return static_cast<int>((v.dOffCorner.y - lat) * v.deg_to_pix.y); };
  return {column(v.req.w), column(v.req.e), row(v.req.n), row(v.req.s)};
}

// What application_loop does before it dispatches: the first focus from now
// on runs the START callback.
void prepare_loop(ADDR window) {
  xprepare_xloop(window);
}

}  // namespace quenda_test
