// Zooms of the map viewer: in or out by the zoom factor about the map's
// centre or a clicked point, a pan to a clicked point, a rubber-band box,
// the whole universe, and the dialog that sets the factor.  Every new edge
// goes to the viewer's own keys as "%f" text, so the keys clamp it into the
// universe and keep opposite edges apart; the map is then redrawn in full.
#include <X11/Xlib.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gbasin.h"
#include "xinternal.h"

namespace {

const char *err(int code) {
  return emsg[code].name;
}

// The letter of a zoom key (I, O, P in any case), 0 for another.
int zoom_letter(const char *key) {
  int letter = key != nullptr ? toupper(static_cast<unsigned char>(key[0])) : 0;
  return letter == 'I' || letter == 'O' || letter == 'P' ? letter : 0;
}

bool same_extent(const tNEWS &a, const tNEWS &b) {
  return a.n == b.n && a.e == b.e && a.w == b.w && a.s == b.s;
}

// The four request edges through the viewer's keys, north, east, west,
// south in that order, then the full redraw under the busy state.
int set_request(tXWINDOW *window, const tNEWS &edges) {
  xset_xviewer_data(window, "N", str_double(edges.n));
  xset_xviewer_data(window, "E", str_double(edges.e));
  xset_xviewer_data(window, "W", str_double(edges.w));
  xset_xviewer_data(window, "S", str_double(edges.s));
  set_cursor_wait(window->xid);
  xredraw_xviewer(window, -1);
  set_cursor_ready(window->xid);
  return 0;
}

// The window of `handle` when it holds a map viewer with its canvas; NULL
// after reporting, under `function`, "1" for a handle that is no window and
// `no_viewer` for a window without a viewer.
tXWINDOW *viewer_window(ADDR handle, const char *function, const char *no_viewer) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, function, "1");
    return nullptr;
  }
  if (window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, function, no_viewer);
    return nullptr;
  }
  return window;
}

int zoom_about(tXWINDOW *window, double x, double y, int letter) {
  return set_request(
      window, xzoom_edges(window->pViewer->req, x, y, letter, window->pViewer->pcan->zoom_factor));
}

// The rubber band in XOR on the canvas window.
void draw_box(tXWINDOW *window, const tXDOODLER *box) {
  tMONITOR *mon = window->papp->pmon;
  tXCANVAS *canvas = window->pViewer->pcan;
  if (mon->display == nullptr || canvas->window == 0) return;
  GC gc = xband_gc(window, canvas->hi_pixel);
  if (gc == nullptr) return;
  XDrawRectangle(mon->display, canvas->window, gc, box->orig.x, box->orig.y,
                 static_cast<unsigned>(box->size.x), static_cast<unsigned>(box->size.y));
  XFlush(mon->display);
}

}  // namespace

tNEWS xzoom_edges(const tNEWS &req, double x, double y, int letter, double factor) {
  // Step 1: half the new size as a share of the current one.
  double fact = letter == 'I' ? 0.5 / factor : letter == 'O' ? 0.5 * factor : 0.5;
  // Step 2: from the current request.
  double h = fact * (req.n - req.s), w = fact * (req.e - req.w);
  tNEWS edges;
  edges.n = y + h;
  edges.e = x + w;
  edges.w = x - w;
  edges.s = y - h;
  return edges;
}

bool xzoom_reaches(const tNEWS &box, const tNEWS &univ) {
  // Per axis: the part of the box inside the universe.  A box of no width
  // (a point, a north-south line) may lie on the universe's edge; a wider
  // one that only touches the edge would still shrink to XEPS there.
  auto meets = [](double low, double high, double univ_low, double univ_high) {
    const double from = low > univ_low ? low : univ_low;
    const double to = high < univ_high ? high : univ_high;
    return to > from || (to == from && high == low);
  };
  return meets(box.w, box.e, univ.w, univ.e) && meets(box.s, box.n, univ.s, univ.n);
}

bool xfirst_view_shows(const tNEWS &box, const tNEWS &univ) {
  // NaN fails every comparison below; an infinite edge is no box either.
  for (double edge : {box.n, box.e, box.w, box.s})
    if (!std::isfinite(edge)) return false;
  // The part inside the universe: about the viewer's smallest extent on
  // both axes at least (half of it, so that a box of XEPS is one whatever
  // its rounding); a point or a line would be pushed out to a point's size.
  const double w = box.w > univ.w ? box.w : univ.w, e = box.e < univ.e ? box.e : univ.e;
  const double s = box.s > univ.s ? box.s : univ.s, n = box.n < univ.n ? box.n : univ.n;
  return e - w >= XEPS / 2 && n - s >= XEPS / 2;
}

void xzoombox_settle(tXDOODLER *box, int wdth, int hght) {
  if (box->size.x < 3) {
    box->size.x = 3;
    if (box->orig.x + 3 >= wdth) box->orig.x = static_cast<short>(wdth - 4);
  }
  if (box->size.y < 3) {
    box->size.y = 3;
    if (box->orig.y + 3 >= hght) box->orig.y = static_cast<short>(hght - 4);
  }
}

// --- public calls --------------------------------------------------------------------

int zoom_at_center(ADDR handle, const char *key) {
  static const char FUNCTION[] = "zoom_at_center";
  tXWINDOW *window = xkeyed_viewer(handle, FUNCTION, "1", key);
  if (window == nullptr) return -1;
  int letter = zoom_letter(key);
  if (letter != 'I' && letter != 'O') {
    xerror1(window, FUNCTION, "case");
    return -1;
  }
  tXVIEWER *v = window->pViewer;
  if (letter == 'O' && same_extent(v->req, v->univ)) return 0;
  return zoom_about(window, (v->req.w + v->req.e) / 2, (v->req.n + v->req.s) / 2, letter);
}

int zoom_on_cursor(ADDR handle, const char *key) {
  static const char FUNCTION[] = "zoom_on_cursor";
  tXWINDOW *window = xkeyed_viewer(handle, FUNCTION, "1", key);
  if (window == nullptr) return -1;
  static const char letters[][2] = {"I", "O", "P"};
  int letter = zoom_letter(key);
  if (letter == 0) {
    xerror1(window, FUNCTION, err(XERR_CASE));
    return -1;
  }
  const char *data = letter == 'I' ? letters[0] : letter == 'O' ? letters[1] : letters[2];
  if (xset_xcanvas_call(window, "USER", zoom_to_point_cb, const_cast<char *>(data)) != 0) return -1;
  xset_xcanvas_data(window, "CURSOR", "HAND");
  window->pViewer->pcan->eAction = letter == 'O'   ? XCAN_ZOOMOUT
                                   : letter == 'P' ? XCAN_PANIT
                                                   : XCAN_ZOOMIN;
  return 0;
}

int zoom_to_box(ADDR handle) {
  static const char FUNCTION[] = "zoom_to_box";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_TYPE));
    return -1;
  }
  // As the other zooms: a box armed on a graph would hold a bar it
  // cannot end.
  if (window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  if (xset_xcanvas_call(window, "BOX", zoom_to_box_cb, nullptr) != 0) return -1;
  xset_xcanvas_data(window, "ACTION", "ZOOMBOX");
  xset_xcanvas_data(window, "CURSOR", "ZOOM");
  xshow_xmsg(window, "Position cursor on 1st corner. Click mouse button 1");
  return 0;
}

int zoom_full(ADDR handle) {
  static const char FUNCTION[] = "zoom_full";
  tXWINDOW *window = viewer_window(handle, FUNCTION, "3");
  if (window == nullptr) return -1;
  tXVIEWER *v = window->pViewer;
  if (same_extent(v->req, v->univ)) return 0;
  tNEWS universe = v->univ;
  return set_request(window, universe);
}

int zoomset_dialog(ADDR handle, const char *style) {
  static const char FUNCTION[] = "zoomset_dialog";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  tXCANVAS *canvas = window != nullptr ? xget_xcanvas_structure(window, nullptr) : nullptr;
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  const char *shape = style != nullptr && style[0] == 'M' ? "M" : "W";
  ADDR dialog = init_dialog(handle, shape, "Set Zoom Factor");
  if (dialog == nullptr) return 0;
  add_label(dialog, "M", "Zoom Factor  :");
  add_scalebar(dialog, "->S", zoomset_scale_cb, 11, 100, static_cast<int>(canvas->zoom_factor * 10),
               1);
  make_dialog(dialog);
  return 0;
}

// --- internal routines ----------------------------------------------------------------

int xzoomit(tXWINDOW *window, int action) {
  static const char FUNCTION[] = "xzoomit";
  if (window == nullptr || window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  int letter;
  switch (action) {
    case XCAN_ZOOMIN:
      letter = 'I';
      break;
    case XCAN_ZOOMOUT:
      letter = 'O';
      break;
    case XCAN_PANIT:
      letter = 'P';
      break;
    default:
      return -1;
  }
  tDD at = window->pViewer->dPos;
  return zoom_about(window, at.x, at.y, letter);
}

int zoom_to_point_cb(ADDR handle, ADDR key, ADDR point, ADDR) {
  static const char FUNCTION[] = "zoom_to_pnt_cb";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr || window->pViewer == nullptr || window->pViewer->pcan == nullptr ||
      point == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  int letter = zoom_letter(static_cast<const char *>(key));
  if (letter == 0) {
    xerror1(window, FUNCTION, err(XERR_CASE));
    return -1;
  }
  const tDD *at = static_cast<const tDD *>(point);
  return zoom_about(window, at->x, at->y, letter);
}

int zoom_to_box_cb(ADDR handle, ADDR, ADDR corners, ADDR) {
  static const char FUNCTION[] = "zoom_to_box_cb";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr || window->pViewer == nullptr || corners == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  xset_xviewer_data(window, "ACTION", "");
  xset_xviewer_data(window, "CURSOR", "");
  const tDD *c = static_cast<const tDD *>(corners);
  tNEWS edges;
  edges.w = c[0].x < c[1].x ? c[0].x : c[1].x;
  edges.e = c[0].x < c[1].x ? c[1].x : c[0].x;
  edges.s = c[0].y < c[1].y ? c[0].y : c[1].y;
  edges.n = c[0].y < c[1].y ? c[1].y : c[0].y;
  return set_request(window, edges);
}

int zoomset_scale_cb(ADDR handle, ADDR value, ADDR, ADDR) {
  tXWINDOW *dialog = xget_xwindow_structure(handle, nullptr);
  if (dialog == nullptr || dialog->parent == nullptr) return 0;
  char text[32];
  snprintf(text, sizeof text, "%14.6f",
           static_cast<double>(static_cast<int>(reinterpret_cast<intptr_t>(value))) / 10);
  return set_viewer_data(dialog->parent->xid, "ZOOMFACTOR", text);
}

int xinit_xzoombox(tXWINDOW *window) {
  static const char FUNCTION[] = "xinit_xzoombox";
  if (window == nullptr || window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tXCANVAS *canvas = window->pViewer->pcan;
  tXDOODLER *box = canvas->zbox;
  free(box->pline);
  box->pline = static_cast<tDD *>(calloc(2, sizeof(tDD)));
  if (box->pline == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return -1;
  }
  box->bDrawn = 0;
  box->pos1.x = box->pos2.x = box->orig.x = canvas->pos_x;
  box->pos1.y = box->pos2.y = box->orig.y = canvas->pos_y;
  box->size.x = box->size.y = 0;
  window->papp->pmon->bBusy = True;
  xshow_xmsg(window, "Position cursor on 2nd corner. Click mouse button 1");
  return 0;
}

int xdraw_xzoombox(tXWINDOW *window) {
  static const char FUNCTION[] = "xdraw_xzoombox";
  if (window == nullptr || window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tXCANVAS *canvas = window->pViewer->pcan;
  tXDOODLER *box = canvas->zbox;
  if (box->bDrawn) draw_box(window, box);
  box->pos2.x = canvas->pos_x;
  box->pos2.y = canvas->pos_y;
  box->orig.x = box->pos2.x < box->pos1.x ? box->pos2.x : box->pos1.x;
  box->orig.y = box->pos2.y < box->pos1.y ? box->pos2.y : box->pos1.y;
  box->size.x = static_cast<int16_t>(abs(box->pos2.x - box->pos1.x));
  box->size.y = static_cast<int16_t>(abs(box->pos2.y - box->pos1.y));
  draw_box(window, box);
  box->bDrawn = 1;
  return 0;
}

int xfree_xzoombox(tXWINDOW *window) {
  static const char FUNCTION[] = "xfree_xzoombox";
  if (xviewer_checked(window, FUNCTION, err(XERR_NOWIN), "2") == nullptr) return -1;
  tXDOODLER *box = window->pViewer->pcan->zbox;
  if (box->bDrawn) draw_box(window, box);
  xset_xcanvas_data(window, "CURSOR", "");
  box->bDrawn = 0;
  xrelease_xbusy(window);
  return 0;
}

int xredraw_xzoombox(tXWINDOW *window) {
  static const char FUNCTION[] = "xredraw_xzoombox";
  if (window == nullptr || window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tXCANVAS *canvas = window->pViewer->pcan;
  if (canvas->eMotion == XCAM_ZOOM && canvas->zbox != nullptr && canvas->zbox->bDrawn)
    draw_box(window, canvas->zbox);
  return 0;
}

int xmark_xzoombox(tXWINDOW *window, int action) {
  static const char FUNCTION[] = "xmark_xzoombox";
  tXVIEWER *v = xviewer_checked(window, FUNCTION, err(XERR_NOWIN), "3");
  if (v == nullptr) return -1;
  tXCANVAS *canvas = v->pcan;
  tXDOODLER *box = canvas->zbox;
  switch (action) {
    case XACT_BEG:
      return xinit_xzoombox(window);
    case XACT_ONE: {
      xset_xcanvas_data(window, "ACTION", "");
      xfree_xzoombox(window);
      xzoombox_settle(box, canvas->wdth, canvas->hght);
      if (box->pline == nullptr) return 0;
      box->pline[0] = xviewer_point(v, box->orig.x, box->orig.y);
      box->pline[1] = xviewer_point(v, box->orig.x + box->size.x, box->orig.y + box->size.y);
      // The callback stays stored for the next box.
      if (canvas->user_call != nullptr)
        canvas->user_call(window->xid, canvas->user_data, box->pline, nullptr);
      return 0;
    }
    case XACT_END:
    case XACT_TWO:
    case XACT_CUT:
      xset_xcanvas_data(window, "ACTION", "");
      xfree_xzoombox(window);
      return 0;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
}

// --- zooms to an object and to a listed basin ---

int zoom_to_object(ADDR handle, int32_t layer, int32_t object) {
  static const char FUNCTION[] = "zoom_to_object";
  tXWINDOW *window = viewer_window(handle, FUNCTION, "v");
  if (window == nullptr) return -1;
  tNEWS box;
  if (xget_vector_news(handle, layer, object, &box) != 0) return -1;
  // A box outside the universe would be clamped onto its edge, every corner
  // of the map one point: the request stays and the caller picks a view.
  if (!xzoom_reaches(box, window->pViewer->univ)) return -1;
  // The object's own box: the map's margin is the only border.
  return set_request(window, box);
}

int zoom_first_view(ADDR handle, int32_t layer, int32_t object, const tNEWS *fallback) {
  static const char FUNCTION[] = "zoom_first_view";
  tXWINDOW *window = viewer_window(handle, FUNCTION, "v");
  if (window == nullptr) return -1;
  const tNEWS univ = window->pViewer->univ;
  tNEWS box;
  if (layer != 0 && xget_vector_news(handle, layer, object, &box) == 0 &&
      xfirst_view_shows(box, univ)) {
    set_request(window, box);
    return 0;
  }
  if (fallback != nullptr && xfirst_view_shows(*fallback, univ)) {
    set_request(window, *fallback);
    return 1;
  }
  set_request(window, univ);
  return 2;
}

int zoom_to_layer(ADDR handle, int32_t layer) {
  static const char FUNCTION[] = "zoom_to_layer";
  const char *type = get_layer_data(handle, layer, "Type");
  if (type == nullptr || type[0] != 'B') {
    xerror(handle, FUNCTION, "3");
    return -1;
  }
  select_basin_dialog(handle, layer, "W", zoom_to_layer_cb1);
  select_basin_call(handle, layer, "1", zoom_to_layer_cb);
  select_basin_title(handle, layer, "Zoom to a Basin");
  return 0;
}

// A pick in a layer's selection panel: (panel, list position, list item,
// text); the layer is the one whose panel it is.
int zoom_to_layer_cb(ADDR panel, ADDR item, ADDR, ADDR) {
  static const char FUNCTION[] = "zoom_to_layer_cb";
  tXWINDOW *window = xget_xwindow_structure(panel, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_TYPE));
    return 0;
  }
  tAPPLICA *app = window->papp;
  tXWINDOW *viewer = xget_xwindow_structure(app->select_viewer, nullptr);
  int32_t position = static_cast<int32_t>(reinterpret_cast<intptr_t>(item));
  for (int32_t number = 1; number <= app->nLayers; ++number) {
    tGISLAYER *layer = xget_xlayer(app, number);
    if (layer->select_dialog != panel) continue;
    if (position < 1 || position > layer->select_items || layer->select_list == nullptr) return 0;
    if (viewer == nullptr) viewer = window->parent;
    return zoom_to_object(viewer != nullptr ? viewer->xid : nullptr, number,
                          layer->select_list[position - 1].index.l);
  }
  return 0;
}

int zoom_to_layer_cb1(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}

// The layer's number is checked against the table: a wrong one would read
// past it.  Every refusal is silent, as the callers close layers this way.
int set_zoom_to_layer(ADDR handle, const char *key, int32_t layer) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr || key == nullptr) return -1;
  tGISLAYER *record = xget_xlayer(window->papp, layer);
  if (record == nullptr || record->select_dialog == nullptr ||
      !xwindow_is_live(record->select_dialog))
    return -1;
  switch (toupper(static_cast<unsigned char>(key[0]))) {
    case 'H':
      hide_window(record->select_dialog);
      return 0;
    case 'K':
      free_window(record->select_dialog);
      record->select_dialog = nullptr;
      record->select_listbox = 0;
      return 0;
    default:
      return -1;
  }
}
