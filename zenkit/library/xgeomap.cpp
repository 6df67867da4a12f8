// Map geometry and redraw order of the map viewer.  The map is a plate of
// equal millimetres per degree on both axes, at the largest scale at which
// the request fits inside the canvas less its margins; the extents that
// follow (the whole canvas, the part inside the margins, the part inside the
// universe) are computed here.  Redraws go rasters, vectors, point layers,
// then the overlays on the window, and only the kinds flagged: new rasters
// get the saved vector drawing laid over them instead of new vectors.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xinternal.h"

namespace {

tXCANVAS *canvas_of(tXWINDOW *window) {
  return window != nullptr && window->pViewer != nullptr ? window->pViewer->pcan : nullptr;
}

void trace_layer(tXWINDOW *window, const char *kind, int layer) {
  if (window->papp != nullptr && window->papp->bPgmTrace) {
    printf("drawing %s %d\n", kind, layer);
    fflush(stdout);
  }
}

// Each layer of an order (entries from the second on, ended by 0, at most
// `room` entries) handed to the layer kind's drawing.
void draw_order(tXWINDOW *window, const int *order, int room, const char *kind,
                int (*draw)(tXWINDOW *, int)) {
  for (int i = 1; i < room && order[i] != 0; ++i) {
    trace_layer(window, kind, order[i]);
    // A layer that fails has reported; the next one is drawn all the same.
    if (draw != nullptr) draw(window, order[i]);
  }
}

// Usable pixels on one axis: a canvas no larger than twice its margin keeps
// one pixel, so the scale stays finite and positive.
double usable(int size, int margin) {
  int pixels = size - 2 * margin;
  return pixels >= 1 ? pixels : 1;
}

// The map is as high as the request: east and west follow from the canvas
// width, centred on the request unless the universe's edge is reached.
void height_limited(tXVIEWER *v, int wdth, int mgn_y) {
  double cx = (v->req.w + v->req.e) / 2;
  double D = wdth * v->pix_to_deg.x;
  double m = mgn_y * v->pix_to_deg.y;
  v->fit.n = v->req.n + m;
  v->fit.s = v->req.s - m;
  v->fit.e = cx + D / 2;
  v->fit.w = cx - D / 2;
  v->news.n = v->req.n;
  v->news.s = v->req.s;
  v->view.n = v->univ.n < v->fit.n ? v->univ.n : v->fit.n;
  v->view.s = v->univ.s > v->fit.s ? v->univ.s : v->fit.s;
  if (v->fit.e - v->fit.w >= v->univ.e - v->univ.w) {
    // The universe's whole width fits: centred on it.
    v->news.e = v->view.e = v->univ.e;
    v->news.w = v->view.w = v->univ.w;
    v->fit.e = (v->univ.w + v->univ.e + D) / 2;
    v->fit.w = (v->univ.w + v->univ.e - D) / 2;
  } else if (v->univ.w > v->fit.w) {
    // Shifted east onto the universe's west edge.
    v->news.w = v->view.w = v->univ.w;
    v->news.e = v->univ.w + D - 2 * m;
    v->view.e = v->univ.w + D - m;
    v->fit.w = v->univ.w - m;
    v->fit.e = v->news.e + m;
  } else if (v->fit.e >= v->univ.e) {
    // Shifted west onto the universe's east edge.
    v->news.e = v->view.e = v->univ.e;
    v->news.w = v->univ.e - D + 2 * m;
    v->view.w = v->univ.e - D + m;
    v->fit.e = v->univ.e + m;
    v->fit.w = v->news.w - m;
  } else {
    v->news.e = v->fit.e - m;
    v->news.w = v->fit.w + m;
    v->view.e = v->fit.e;
    v->view.w = v->fit.w;
  }
}

// The map is as wide as the request: north and south follow from the
// canvas height.
void width_limited(tXVIEWER *v, int hght, int mgn_x) {
  double cy = (v->req.s + v->req.n) / 2;
  double D = hght * v->pix_to_deg.y;
  double m = mgn_x * v->pix_to_deg.x;
  v->fit.w = v->req.w - m;
  v->fit.e = v->req.e + m;
  v->fit.n = cy + D / 2;
  v->fit.s = cy - D / 2;
  v->news.w = v->req.w;
  v->news.e = v->req.e;
  v->view.w = v->fit.w > v->univ.w ? v->fit.w : v->univ.w;
  v->view.e = v->fit.e < v->univ.e ? v->fit.e : v->univ.e;
  if (v->fit.n - v->fit.s >= v->univ.n - v->univ.s) {
    v->news.n = v->view.n = v->univ.n;
    v->news.s = v->view.s = v->univ.s;
    v->fit.n = (v->univ.s + v->univ.n + D) / 2;
    v->fit.s = (v->univ.s + v->univ.n - D) / 2;
  } else if (v->fit.n > v->univ.n) {
    // Shifted south under the universe's north edge.
    v->news.n = v->view.n = v->univ.n;
    v->news.s = v->univ.n - D + 2 * m;
    v->view.s = v->univ.n - D + m;
    v->fit.n = v->news.n + m;
    v->fit.s = v->news.s - m;
  } else if (v->univ.s >= v->fit.s) {
    // Shifted north above the universe's south edge.
    v->news.s = v->view.s = v->univ.s;
    v->news.n = v->univ.s + D - 2 * m;
    v->view.n = v->univ.s + D - m;
    v->fit.s = v->news.s - m;
    v->fit.n = v->news.n + m;
  } else {
    v->news.n = v->fit.n - m;
    v->news.s = v->fit.s + m;
    v->view.n = v->fit.n;
    v->view.s = v->fit.s;
  }
}

int compute_mapsize(tXWINDOW *window, const char *name) {
  tXCANVAS *canvas = canvas_of(window);
  if (canvas == nullptr) {
    xerror1(window, name, "1");
    return -1;
  }
  tDD mm_to_pix = {1, 1};
  if (window->papp != nullptr && window->papp->pmon != nullptr &&
      window->papp->pmon->mm_to_pix.x > 0 && window->papp->pmon->mm_to_pix.y > 0)
    mm_to_pix = window->papp->pmon->mm_to_pix;
  xmap_geometry(window->pViewer, canvas->wdth, canvas->hght, canvas->mgn, mm_to_pix);
  return 0;
}

}  // namespace

void xmap_geometry(tXVIEWER *v, int wdth, int hght, tSS mgn, tDD mm_to_pix) {
  // Step 1: the usable size.
  double W = usable(wdth, mgn.x), H = usable(hght, mgn.y);
  // Step 2: the request in pixels at one millimetre per degree.
  double Vw = (v->req.e - v->req.w) * mm_to_pix.x;
  double Vh = (v->req.n - v->req.s) * mm_to_pix.y;
  // Step 3: the millimetres per degree that fit; a tie is width-limited.
  double fw = W / Vw, fh = H / Vh;
  bool by_height = fw > fh;
  double fact = by_height ? fh : fw;
  // Step 4: the scale.
  v->deg_to_pix.x = mm_to_pix.x * fact;
  v->deg_to_pix.y = mm_to_pix.y * fact;
  v->pix_to_deg.x = 1 / v->deg_to_pix.x;
  v->pix_to_deg.y = 1 / v->deg_to_pix.y;
  // Steps 5 and 6: the extents.
  if (by_height)
    height_limited(v, wdth, mgn.y);
  else
    width_limited(v, hght, mgn.x);
  // Step 7: the corner and the centre of pixel (0, 0).
  v->dOffCorner.x = v->fit.w;
  v->dOffCorner.y = v->fit.n;
  v->dOffCenter.x = v->fit.w + v->pix_to_deg.x / 2;
  v->dOffCenter.y = v->fit.n - v->pix_to_deg.y / 2;
}

int xcompute_mapsize(tXWINDOW *window) {
  static const char FUNCTION[] = "xcompute_mapsize";
  return compute_mapsize(window, FUNCTION);
}

int jjxviewer_compute_size(tXWINDOW *window) {
  static const char FUNCTION[] = "xviewer_compute_size";
  return compute_mapsize(window, FUNCTION);
}

int xredraw_xgeomap(tXWINDOW *window, int flags) {
  static const char FUNCTION[] = "xredraw_xgeomap";
  tXVIEWER *viewer = xviewer_checked(window, FUNCTION, "1", "2");
  if (viewer == nullptr) return -1;
  tXCANVAS *canvas = viewer->pcan;
  // Step 1: nothing before the drawing area is on the screen with a pixmap.
  if (canvas->widget == nullptr || !XtIsRealized(canvas->widget) || canvas->pixmap == 0) return 0;
  // Step 2: a full redraw.
  if (flags & 1) {
    xcompute_mapsize(window);
    xshow_news(window);
    xset_xcursor(window, 1);
    xclear_xcanvas(window, "W");
    xclear_xcanvas(window, "B");
    xredraw_rasters(window);
    xredraw_vectors(window);
    xredraw_piecons(window);
    xshow_xpixmap(window);
    xset_xcursor(window, 0);
    return 0;
  }
  // Step 3: the kinds flagged by the caller.
  if (flags & 2) viewer->bRedrawRasters = True;
  if (flags & 4) viewer->bRedrawVectors = True;
  if (flags & 8) viewer->bRedrawPiecons = True;
  // Step 4: nothing flagged: the window from the pixmap.
  if (!viewer->bRedrawRasters && !viewer->bRedrawVectors && !viewer->bRecopyVectors &&
      !viewer->bRedrawPiecons)
    return xshow_xpixmap(window) != 0 ? -1 : 0;
  // Step 5: the flagged kinds in order under the busy state.
  set_cursor_wait(window->xid);
  if (viewer->bRedrawRasters) xredraw_rasters(window);
  if (viewer->bRedrawVectors)
    xredraw_vectors(window);
  else if (viewer->bRecopyVectors)
    xcopy_backup(window);
  if (viewer->bRedrawPiecons) xredraw_piecons(window);
  xshow_xpixmap(window);
  set_cursor_ready(window->xid);
  return 0;
}

int xredraw_rasters(tXWINDOW *window) {
  static const char FUNCTION[] = "xredraw_rasters";
  if (window == nullptr || window->pViewer == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tXVIEWER *viewer = window->pViewer;
  if (viewer->pRasterOrder == nullptr) return 0;
  xclear_xcanvas(window, "I");
  xclear_xcanvas(window, "P");
  draw_order(window, viewer->pRasterOrder, viewer->nRasters + 2, "raster",
             xhooks.draw_raster_layer);
  viewer->bRedrawRasters = False;
  if (viewer->pVectorOrder != nullptr && viewer->bRedrawVectors != 1) viewer->bRecopyVectors = True;
  if (viewer->pPieconOrder != nullptr) viewer->bRedrawPiecons = True;
  return 0;
}

int xredraw_vectors(tXWINDOW *window) {
  static const char FUNCTION[] = "xredraw_vectors";
  tXVIEWER *viewer = xviewer_checked(window, FUNCTION, "1", "2");
  if (viewer == nullptr) return -1;
  if (viewer->pVectorOrder == nullptr) return 0;
  // The rasters under the vectors, then the vectors; without read-write
  // colour cells no backup tells overlay pixels, so it is cleared.
  xcopy_image(window);
  if (viewer->pcan != nullptr && viewer->pcan->pixmap != 0 && viewer->pcan->window != 0)
    xshow_xpixmap(window);
  if (!window->papp->pmon->bStore) xclear_xcanvas(window, "B");
  draw_order(window, viewer->pVectorOrder, viewer->nVectors + 2, "vector",
             xhooks.draw_vector_layer);
  viewer->bRecopyVectors = False;
  viewer->bRedrawVectors = False;
  if (viewer->pPieconOrder != nullptr) viewer->bRedrawPiecons = True;
  xbackup_pixmap(window);
  return 0;
}

int xredraw_piecons(tXWINDOW *window) {
  static const char FUNCTION[] = "xredraw_piecons";
  if (window == nullptr || window->pViewer == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tXVIEWER *viewer = window->pViewer;
  if (viewer->pPieconOrder == nullptr) return 0;
  // Rasters and the saved vectors first (vectors drawn anew when flagged).
  xcopy_backup(window);
  draw_order(window, viewer->pPieconOrder, viewer->nPiecons + 2, "piecon",
             xhooks.draw_piecon_layer);
  viewer->bRedrawPiecons = False;
  return 0;
}

// --- the older viewer-only canvas routines ---------------------------------------

int xxmake_xcanvas(tXWINDOW *window) {
  if (xmake_xcanvas(window) != 0) return -1;
  tXCANVAS *canvas = canvas_of(window);
  Dimension width = 0, height = 0;
  XtVaGetValues(canvas->widget, XmNwidth, &width, XmNheight, &height, NULL);
  canvas->wdth = width;
  canvas->hght = height;
  return 0;
}

int xcreate_xgeomap_images(tXWINDOW *window) {
  if (xcreate_xcanvas_images(window) != 0) return -1;
  tXVIEWER *viewer = window->pViewer;
  tXCANVAS *canvas = canvas_of(window);
  if (viewer == nullptr || canvas == nullptr) return 0;
  // The image only with raster layers, backup and combine only with vectors.
  if (viewer->nRasters <= 0 && canvas->image != nullptr) {
    XDestroyImage(canvas->image);
    canvas->image = nullptr;
    canvas->image_array = nullptr;
  }
  if (viewer->nVectors <= 0) {
    if (canvas->backup != nullptr) XDestroyImage(canvas->backup);
    if (canvas->combine != nullptr) XDestroyImage(canvas->combine);
    canvas->backup = canvas->combine = nullptr;
    canvas->backup_array = canvas->combine_array = nullptr;
  }
  return 0;
}

int xdelete_xgeomap_images(tXWINDOW *window) {
  return xdelete_xcanvas_images(window);
}

int xxclear_xcanvas(tXWINDOW *window, const char *key) {
  static const char FUNCTION[] = "clear_xcanvas";
  tXCANVAS *canvas = canvas_of(window);
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr || key[0] != 'B') return xclear_xcanvas(window, key);
  // The backup starts empty (0), the combine as background.
  int pad = window->papp->pmon->depth_pad;
  size_t count = static_cast<size_t>(canvas->wdth) * canvas->hght;
  if (canvas->backup != nullptr) xcanvas_fill(canvas->backup_array, count, pad, 0);
  if (canvas->combine != nullptr) xcanvas_fill(canvas->combine_array, count, pad, canvas->bg_pixel);
  return 0;
}

int xxshow_pixmap(tXWINDOW *window) {
  static const char FUNCTION[] = "xshow_pixmap";
  tXCANVAS *canvas = canvas_of(window);
  if (canvas == nullptr || canvas->pixmap == 0 || canvas->window == 0) {
    xerror1(window, FUNCTION, canvas == nullptr ? "1" : canvas->pixmap == 0 ? "2" : "3");
    return -1;
  }
  tMONITOR *mon = window->papp->pmon;
  XCopyArea(mon->display, canvas->pixmap, canvas->window, mon->gc, 0, 0, canvas->wdth, canvas->hght,
            0, 0);
  XFlush(mon->display);
  // Only a polygon being marked comes back.
  if (canvas->eMotion == XCAM_POLY && canvas->poly != nullptr && canvas->poly->pline != nullptr)
    xredraw_xpline(window, "M");
  return 0;
}

int yxbackup_pixmap(tXWINDOW *window) {
  static const char FUNCTION[] = "xbackup_pixmap";
  if (canvas_of(window) == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  // Read on every display, whatever its colour cells: the backup as a
  // display with read-write cells takes it.
  tMONITOR *mon = window->papp->pmon;
  Boolean store = mon->bStore;
  mon->bStore = True;
  int result = xbackup_pixmap(window);
  mon->bStore = store;
  return result;
}

int xxcopy_backup(tXWINDOW *window) {
  return xcopy_backup(window);
}

int xxcopy_image(tXWINDOW *window) {
  return xcopy_image(window);
}
