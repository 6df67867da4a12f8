// Overlays on a map viewer's window: fixed polylines in map coordinates and
// the polygon the user digitises with the mouse.  They are drawn on the
// canvas window only, never into its pixmap, so that every refresh from the
// pixmap removes them and the refresh draws them again from their stored
// points, clipped to the visible extent.
#include <X11/Xlib.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "xinternal.h"

namespace {

const char *err(int code) {
  return emsg[code].name;
}

// The pixel of a map point, each coordinate cut to its integer part.
XPoint pixel_of(const tXVIEWER *v, double x, double y) {
  XPoint point;
  point.x = xpixel_coordinate((x - v->dOffCorner.x) * v->deg_to_pix.x);
  point.y = xpixel_coordinate((v->dOffCorner.y - y) * v->deg_to_pix.y);
  return point;
}

bool wholly_beyond(const tNEWS &view, const tDD &a, const tDD &b) {
  return (a.x < view.w && b.x < view.w) || (a.x >= view.e && b.x >= view.e) ||
         (a.y <= view.s && b.y <= view.s) || (a.y > view.n && b.y > view.n);
}

bool inside(const tNEWS &view, const tDD &p) {
  return view.w <= p.x && p.x < view.e && view.s < p.y && p.y <= view.n;
}

// The growing stroke: points appended, drawn as connected lines (or a
// point) when flushed.  A full buffer is drawn and restarted with its last
// point, so no append can pass its end.
struct stroke {
  XPoint *buffer;
  int size;
  int count;
  xstroke_sink draw;
  void *context;
  void flush() {
    if (count > 0) draw(context, buffer, count);
    count = 0;
  }
  void restart() {
    draw(context, buffer, count);
    buffer[0] = buffer[count - 1];
    count = 1;
  }
  void append(XPoint point) {
    if (count >= size) restart();
    buffer[count++] = point;
  }
};

struct window_sink {
  Display *display;
  Drawable drawable;
  GC gc;
};

void draw_on(void *context, const XPoint *points, int count) {
  window_sink *sink = static_cast<window_sink *>(context);
  if (sink->display == nullptr || sink->drawable == 0) return;
  if (count >= 2)
    XDrawLines(sink->display, sink->drawable, sink->gc, const_cast<XPoint *>(points), count,
               CoordModeOrigin);
  else
    XDrawPoint(sink->display, sink->drawable, sink->gc, points[0].x, points[0].y);
}

Pixel pixel_by_letter(tXCANVAS *canvas, const char *color) {
  switch (color[0]) {
    case '?':
      return canvas->poly->pixel;
    case 'B':
      return canvas->bg_pixel;
    case 'F':
      return canvas->fg_pixel;
    case 'H':
      return canvas->hi_pixel;
    default:
      return 0;
  }
}

void free_overlay(tXCANVAS *canvas) {
  free(canvas->ovly_pline);
  free(canvas->ovly_pairs);
  canvas->ovly_pline = nullptr;
  canvas->ovly_pairs = nullptr;
  canvas->ovly_number = 0;
  canvas->ovly_pixel = canvas->bg_pixel;
}

void refresh(tXWINDOW *window) {
  tXCANVAS *canvas = window->pViewer->pcan;
  if (canvas->pixmap != 0 && canvas->window != 0) xshow_xpixmap(window);
}

// The rubber lines on the window, each line or pixel drawn in XOR an odd
// number of times since the polygon began: what a copy of the map over the
// window must draw again for the window to look as before, and for the
// pointer's next move to erase what it expects to find.  Each canvas keeps
// its own: a band on another window (a child viewer's polygon) neither
// adds to nor clears this one's.
struct band_stroke {
  XPoint from, to;
  bool pixel;  // a pixel drawn by XDrawPoint, not a line
};
std::unordered_map<const tXCANVAS *, std::vector<band_stroke>> canvas_strokes;

std::vector<band_stroke> &strokes_of(const tXWINDOW *window) {
  return canvas_strokes[window->pViewer->pcan];
}

void forget_strokes(const tXWINDOW *window) {
  canvas_strokes.erase(window->pViewer->pcan);
}

bool same_stroke(const band_stroke &a, const band_stroke &b) {
  return a.pixel == b.pixel && a.from.x == b.from.x && a.from.y == b.from.y && a.to.x == b.to.x &&
         a.to.y == b.to.y;
}

// A stroke drawn once more: in XOR the second drawing takes it off.  The
// lines that follow the pointer are the last ones kept: looked for from
// the end, a move costs the same however many vertices the polygon has.
void toggle_stroke(std::vector<band_stroke> &strokes, const band_stroke &stroke) {
  for (size_t k = strokes.size(); k-- > 0;)
    if (same_stroke(strokes[k], stroke)) {
      strokes.erase(strokes.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
  strokes.push_back(stroke);
}

void draw_stroke(tXWINDOW *window, const band_stroke &stroke) {
  tMONITOR *mon = window->papp->pmon;
  tXCANVAS *canvas = window->pViewer->pcan;
  if (mon->display == nullptr || canvas->window == 0) return;
  GC gc = xband_gc(window, canvas->hi_pixel);
  if (gc == nullptr) return;
  if (stroke.pixel)
    XDrawPoint(mon->display, canvas->window, gc, stroke.from.x, stroke.from.y);
  else
    XDrawLine(mon->display, canvas->window, gc, stroke.from.x, stroke.from.y, stroke.to.x,
              stroke.to.y);
}

// A rubber line or pixel, drawn in XOR and remembered.
void band_draw(tXWINDOW *window, XPoint from, XPoint to, bool pixel = false) {
  const band_stroke stroke = {from, to, pixel};
  toggle_stroke(strokes_of(window), stroke);
  draw_stroke(window, stroke);
}

XPoint pointer(const tXCANVAS *canvas) {
  XPoint point;
  point.x = canvas->pos_x;
  point.y = canvas->pos_y;
  return point;
}

tXWINDOW *overlay_window(ADDR handle, const char *name, const char *no_viewer,
                         const char *no_canvas) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, name, "1");
    return nullptr;
  }
  if (window->pViewer == nullptr) {
    xerror1(window, name, no_viewer);
    return nullptr;
  }
  if (window->pViewer->pcan == nullptr) {
    xerror1(window, name, no_canvas);
    return nullptr;
  }
  return window;
}

}  // namespace

int16_t xpixel_coordinate(double value) {
  if (!(value > SHRT_MIN)) return SHRT_MIN;
  if (value > SHRT_MAX) return SHRT_MAX;
  return static_cast<int16_t>(value);
}

int xpline_strokes(const tXVIEWER *viewer, int number, const tDD *points, int most, XPoint *buffer,
                   xstroke_sink draw, void *context) {
  if (number < 2) return 0;
  const tNEWS &view = viewer->view;
  stroke line{buffer, most, 0, draw, context};
  // Whether a vertex lies inside is found once per vertex, not per segment.
  bool b_in = inside(view, points[0]);
  for (int i = 0; i + 1 < number; ++i) {
    const tDD &a = points[i], &b = points[i + 1];
    bool a_in = b_in;
    b_in = inside(view, b);
    bool both_in = a_in && b_in;
    bool last = i + 2 == number;
    // Step 1: a stroke at its most points is drawn and goes on from its
    // last point.
    if (!last && line.count >= most) line.restart();
    // Step 2: wholly beyond one edge.
    if (!both_in && wholly_beyond(view, a, b)) continue;
    double X1, Y1, X2, Y2;
    if (!last) {
      // Step 3: inside; a vertex on the pixel of the one before is dropped.
      if (both_in) {
        XPoint p = pixel_of(viewer, a.x, a.y);
        if (line.count == 0 || p.x != buffer[line.count - 1].x || p.y != buffer[line.count - 1].y)
          line.append(p);
        continue;
      }
      // Step 4: clipped; a stroke that leaves the extent ends there.
      switch (xclip_segment(view, a.x, a.y, b.x, b.y, &X1, &Y1, &X2, &Y2)) {
        case 0:
          line.flush();
          break;
        case 1:
          line.append(pixel_of(viewer, a.x, a.y));
          line.append(pixel_of(viewer, X2, Y2));
          line.flush();
          break;
        case 2:
          line.append(pixel_of(viewer, X1, Y1));
          break;
        case 4:
          line.append(pixel_of(viewer, X1, Y1));
          line.append(pixel_of(viewer, X2, Y2));
          line.flush();
          break;
        default:
          return -1;
      }
      continue;
    }
    // Step 5: the last segment gives both its ends.
    if (both_in) {
      line.append(pixel_of(viewer, a.x, a.y));
      line.append(pixel_of(viewer, b.x, b.y));
    } else {
      switch (xclip_segment(view, a.x, a.y, b.x, b.y, &X1, &Y1, &X2, &Y2)) {
        case 0:
          break;
        case 1:
        case 2:
        case 4:
          line.append(pixel_of(viewer, X1, Y1));
          line.append(pixel_of(viewer, X2, Y2));
          break;
        default:
          return -2;
      }
    }
  }
  line.flush();
  return 0;
}

// --- public calls --------------------------------------------------------------------

int draw_pline(ADDR handle, const char *color, int number, const tDD *points) {
  static const char FUNCTION[] = "draw_pline";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  const char *text = nullptr;
  if (window == nullptr)
    text = "1";
  else if (color == nullptr)
    text = "2";
  else if (number < 1)
    text = "3";
  else if (points == nullptr)
    text = "4";
  else if (window->pViewer == nullptr)
    text = "5";
  else if (window->pViewer->pcan == nullptr)
    text = "6";
  if (text != nullptr) {
    xerror1(window, FUNCTION, text);
    return -1;
  }
  tXCANVAS *canvas = window->pViewer->pcan;
  free_overlay(canvas);
  canvas->ovly_pline = static_cast<tDD *>(malloc(static_cast<size_t>(number) * sizeof(tDD)));
  canvas->ovly_pairs = static_cast<int32_t *>(malloc(sizeof(int32_t)));
  if (canvas->ovly_pline == nullptr || canvas->ovly_pairs == nullptr) {
    free_overlay(canvas);
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return -1;
  }
  memcpy(canvas->ovly_pline, points, static_cast<size_t>(number) * sizeof(tDD));
  canvas->ovly_pairs[0] = number;
  canvas->ovly_number = 1;
  canvas->ovly_pixel = pixel_by_letter(canvas, color);
  xredraw_xpline(window, "A");
  return 0;
}

int erase_pline(ADDR handle) {
  static const char FUNCTION[] = "erase_pline";
  tXWINDOW *window = overlay_window(handle, FUNCTION, "2", "3");
  if (window == nullptr) return -1;
  tXCANVAS *canvas = window->pViewer->pcan;
  if (canvas->ovly_pline == nullptr && canvas->ovly_number == 0) return 0;
  free_overlay(canvas);
  refresh(window);
  return 0;
}

int draw_polygon(ADDR handle, const char *color, tXCB4 callback, ADDR data) {
  static const char FUNCTION[] = "draw_polygon";
  tXWINDOW *window = overlay_window(handle, FUNCTION, "2", "2");
  if (window == nullptr) return -1;
  tXCANVAS *canvas = window->pViewer->pcan;
  if (canvas->poly->pline != nullptr) xmark_xpolygon(window, XACT_CLR);
  char letter = color != nullptr ? color[0] : 0;
  canvas->poly->pixel = letter == 'B'   ? canvas->bg_pixel
                        : letter == 'H' ? canvas->hi_pixel
                                        : canvas->fg_pixel;
  if (xset_xcanvas_call(window, "G", callback, data) != 0) return -1;
  xset_xcanvas_data(window, "CURSOR", "PENCIL");
  xshow_xmsg(window, "Press Mouse button 1 to begin");
  return 0;
}

int erase_polygon(ADDR handle) {
  static const char FUNCTION[] = "erase_polygon";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_TYPE));
    return -1;
  }
  // Erased while it is being drawn (an edit dropped from a dialog): the
  // band ends with it, or the next clicks would mark a polygon that is gone.
  if (window->eUsage == XUSE_VIEWER && window->pViewer != nullptr &&
      window->pViewer->pcan->eMotion == XCAM_POLY)
    return xend_xband(window, XACT_END);
  return xmark_xpolygon(window, XACT_CLR);
}

int free_polygon(ADDR handle) {
  static const char FUNCTION[] = "free_polygon";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_TYPE));
    return -1;
  }
  return xmark_xpolygon(window, XACT_END);
}

int draw_polyline(ADDR handle) {
  static const char FUNCTION[] = "draw_polyline";
  xerror1(xget_xwindow_structure(handle, nullptr), FUNCTION, "2B Implemented!");
  return -1;
}

int erase_polyline(ADDR handle) {
  static const char FUNCTION[] = "erase_polyline";
  xerror1(xget_xwindow_structure(handle, nullptr), FUNCTION, "2B Implemented!");
  return -1;
}

// --- internal routines ----------------------------------------------------------------

int xredraw_xpline(tXWINDOW *window, const char *key) {
  static const char FUNCTION[] = "xredraw_xpline";
  const char *text = nullptr;
  if (window == nullptr)
    text = "1";
  else if (key == nullptr)
    text = "2";
  else if (window->pViewer == nullptr)
    text = "5";
  else if (window->pViewer->pcan == nullptr)
    text = "6";
  if (text != nullptr) {
    xerror1(window, FUNCTION, text);
    return -1;
  }
  tXCANVAS *canvas = window->pViewer->pcan;
  int lines;
  const int32_t *counts;
  int32_t ring_count;
  const tDD *points;
  Pixel pixel;
  switch (key[0]) {
    case 'A':
      lines = canvas->ovly_number;
      counts = canvas->ovly_pairs;
      points = canvas->ovly_pline;
      pixel = canvas->ovly_pixel;
      break;
    case 'M':
      lines = 1;
      ring_count = canvas->poly->pairs;
      counts = &ring_count;
      points = canvas->poly->pline;
      pixel = canvas->poly->pixel;
      break;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
  if (points == nullptr || counts == nullptr) return 0;
  tMONITOR *mon = window->papp->pmon;
  if (mon->display != nullptr) XSetForeground(mon->display, mon->gc, pixel);
  // One point buffer serves every refresh: an outline of many vertices is
  // redrawn at each exposure, and a fresh allocation of that size each time
  // costs more than the drawing.  It is kept for the process (one thread).
  static std::vector<XPoint> buffer;
  int result = 0;
  for (int i = 0; i < lines && result == 0; ++i) {
    int count = counts[i];
    if (count >= 1) {
      try {
        if (buffer.size() < static_cast<size_t>(count)) buffer.resize(static_cast<size_t>(count));
      } catch (const std::bad_alloc &) {
        xerror1(window, FUNCTION, err(XERR_NOMEM));
        result = -1;
        break;
      }
      result = xdraw_xpline(window, count, points, count, buffer.data());
    }
    if (count > 0) points += count;
  }
  if (mon->display != nullptr) XSetForeground(mon->display, mon->gc, canvas->bg_pixel);
  return result;
}

int xdraw_xpline(tXWINDOW *window, int number, const tDD *points, int size, XPoint *buffer) {
  static const char FUNCTION[] = "xdraw_xpline";
  const char *text = nullptr;
  if (window == nullptr)
    text = "1";
  else if (points == nullptr)
    text = "2";
  else if (buffer == nullptr || (number >= 2 && size < 2))
    text = "3";
  else if (window->pViewer == nullptr || window->pViewer->pcan == nullptr)
    text = "4";
  if (text != nullptr) {
    xerror1(window, FUNCTION, text);
    return -1;
  }
  tMONITOR *mon = window->papp->pmon;
  int most = size;
  if (mon->max_size - 2 >= 2 && mon->max_size - 2 < most) most = mon->max_size - 2;
  window_sink sink{mon->display, window->pViewer->pcan->window, mon->gc};
  int result = xpline_strokes(window->pViewer, number, points, most, buffer, draw_on, &sink);
  if (result != 0) {
    xerror1(window, FUNCTION, result == -1 ? "bad clip return" : err(XERR_CASE));
    return -1;
  }
  return 0;
}

int xdraw_lines(tXWINDOW *window, XPoint *points, int count) {
  static const char FUNCTION[] = "xdraw_lines";
  tXCANVAS *canvas = xget_xcanvas_structure(window, FUNCTION);
  if (canvas == nullptr || points == nullptr || count < 1) return -1;
  tMONITOR *mon = window->papp->pmon;
  window_sink sink{mon->display, canvas->pixmap, mon->gc};
  draw_on(&sink, points, count);
  return 0;
}

int xshow_lines(tXWINDOW *window, tDD first, tDD second) {
  static const char FUNCTION[] = "xshow_lines";
  if (window == nullptr || window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tXVIEWER *v = window->pViewer;
  tXCANVAS *canvas = v->pcan;
  XPoint low =
      pixel_of(v, first.x < second.x ? first.x : second.x, first.y > second.y ? first.y : second.y);
  XPoint high =
      pixel_of(v, first.x < second.x ? second.x : first.x, first.y > second.y ? second.y : first.y);
  int left = low.x < 0 ? 0 : low.x, top = low.y < 0 ? 0 : low.y;
  int right = high.x > canvas->wdth - 1 ? canvas->wdth - 1 : high.x;
  int bottom = high.y > canvas->hght - 1 ? canvas->hght - 1 : high.y;
  if (right < left || bottom < top) return 0;
  tMONITOR *mon = window->papp->pmon;
  if (mon->display == nullptr || canvas->pixmap == 0 || canvas->window == 0) return 0;
  xcopy_map_area(window, left, top, static_cast<unsigned>(right - left + 1),
                 static_cast<unsigned>(bottom - top + 1));
  XFlush(mon->display);
  return 0;
}

int xmark_xpolygon(tXWINDOW *window, int action) {
  static const char FUNCTION[] = "xmark_xpolygon";
  if (window == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOWIN));
    return 0;
  }
  if (window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tXVIEWER *v = window->pViewer;
  tXCANVAS *canvas = v->pcan;
  tXDOODLER *poly = canvas->poly;
  switch (action) {
    case XACT_BEG:
      // Step 1: the first click begins the ring.
      if (xinit_xpolygon(window) != 0) return -1;
      xshow_xmsg(window, "Press Mouse button 2 when done");
      return 0;
    case XACT_ONE:
      // Step 3: a further vertex; the list grows by `more` when full.
      if (poly->pline == nullptr) return 0;
      if (poly->pairs == 0) band_draw(window, poly->orig, poly->pos2);
      if (poly->pairs >= poly->room) {
        int32_t room = poly->room + poly->more;
        tDD *grown = static_cast<tDD *>(
            realloc(poly->pline, (static_cast<size_t>(room) + poly->pad) * sizeof(tDD)));
        if (grown == nullptr) {
          xerror1(window, FUNCTION, err(XERR_NOMEM));
          return -1;
        }
        poly->pline = grown;
        poly->room = room;
      }
      poly->pline[++poly->pairs] = v->dPos;
      poly->pos2 = pointer(canvas);
      if (poly->pairs > 1) band_draw(window, poly->pos2, poly->pos2, true);
      poly->pos1 = poly->pos2;
      return 0;
    case XACT_TWO: {
      // Step 4: button 2 closes the ring.  A ring ended before the pointer
      // moved has no rubber lines: it is given up as Escape does, so the
      // busy flag, XOR drawing and pencil cursor of its first click go too.
      if (poly->pline == nullptr) return 0;
      if (!poly->bDrawn) return xmark_xpolygon(window, XACT_END);
      poly->pline[++poly->pairs] = v->dPos;
      poly->pline[++poly->pairs] = poly->pline[0];
      ++poly->pairs;
      // The rubber band ends with the ring, before the callback: a refresh
      // the callback makes (an edit redrawing the map) must not put the
      // XOR band back for the drawing that follows it, which would lay
      // the map over itself into black and leave the ring on the window.
      canvas->eMotion = XCAM_NONE;
      forget_strokes(window);
      xset_xcanvas_data(window, "CURSOR", "");
      tXCB4 callback = canvas->user_call;
      ADDR data = canvas->user_data;
      canvas->user_call = nullptr;
      canvas->user_data = nullptr;
      xrelease_xbusy(window);
      if (callback != nullptr)
        callback(window->xid, data, poly->pline,
                 reinterpret_cast<ADDR>(static_cast<intptr_t>(poly->pairs)));
      else
        xshow_xmsg(window, window->papp->pReadyMsg);
      return 0;
    }
    case XACT_END:
    case XACT_CUT:
      // Step 5: given up.
      xset_xcanvas_data(window, "CURSOR", "");
      [[fallthrough]];
    case XACT_CLR:
      // Step 6: erased; the refresh removes every line of it.
      if (xfree_xpolygon(window) != 0) return -1;
      refresh(window);
      return 0;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }
}

int xredraw_xband(tXWINDOW *window) {
  static const char FUNCTION[] = "xredraw_xband";
  if (window == nullptr || window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tXCANVAS *canvas = window->pViewer->pcan;
  if (canvas->eMotion != XCAM_POLY || canvas->poly->pline == nullptr) return 0;
  for (const band_stroke &stroke : strokes_of(window)) draw_stroke(window, stroke);
  tMONITOR *mon = window->papp->pmon;
  if (mon->display != nullptr) XFlush(mon->display);
  return 0;
}

int xinit_xpolygon(tXWINDOW *window) {
  static const char FUNCTION[] = "xinit_xpolygon";
  if (window == nullptr || window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tXVIEWER *v = window->pViewer;
  tXCANVAS *canvas = v->pcan;
  tXDOODLER *poly = canvas->poly;
  if (poly->pline != nullptr) xfree_xpolygon(window);
  poly->pad = 4;
  poly->room = poly->more - poly->pad;
  if (poly->room <= 0) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  poly->pline = static_cast<tDD *>(calloc(static_cast<size_t>(poly->more), sizeof(tDD)));
  if (poly->pline == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return -1;
  }
  poly->bDrawn = 0;
  poly->orig = poly->pos1 = poly->pos2 = pointer(canvas);
  poly->size.x = poly->size.y = 0;
  poly->pairs = 0;
  poly->pline[0] = v->dPos;
  forget_strokes(window);
  window->papp->pmon->bBusy = True;
  return 0;
}

int xfree_xpolygon(tXWINDOW *window) {
  static const char FUNCTION[] = "xfree_xploygon";
  if (xviewer_checked(window, FUNCTION, err(XERR_NOWIN), "2") == nullptr) return -1;
  tXCANVAS *canvas = window->pViewer->pcan;
  free(canvas->poly->pline);
  canvas->poly->pline = nullptr;
  canvas->poly->pairs = 0;
  forget_strokes(window);
  canvas->poly->pixel = canvas->bg_pixel;
  xrelease_xbusy(window);
  return 0;
}

int xdraw_xpolygon(tXWINDOW *window) {
  static const char FUNCTION[] = "xdraw_xpolygon";
  if (window == nullptr || window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tXCANVAS *canvas = window->pViewer->pcan;
  tXDOODLER *poly = canvas->poly;
  if (poly->pline == nullptr) return 0;
  // Step 2: the rubber lines follow the pointer, erased and drawn in XOR.
  if (poly->bDrawn) {
    band_draw(window, poly->orig, poly->pos2);
    if (poly->pairs > 0) band_draw(window, poly->pos1, poly->pos2);
  }
  poly->pos2 = pointer(canvas);
  band_draw(window, poly->orig, poly->pos2);
  if (poly->pairs > 0) band_draw(window, poly->pos1, poly->pos2);
  tMONITOR *mon = window->papp->pmon;
  if (mon->display != nullptr) XFlush(mon->display);
  poly->bDrawn = 1;
  return 0;
}

// The polyline digitiser is declared and not built.
int xinit_xpolyline(tXWINDOW *window) {
  static const char FUNCTION[] = "xinit_xpolyline";
  if (window != nullptr) xerror1(window, FUNCTION, "1");
  return 0;
}

int xfree_xpolyline(tXWINDOW *window) {
  static const char FUNCTION[] = "xfree_xpolyline";
  if (window != nullptr) xerror1(window, FUNCTION, "1");
  return 0;
}

int xdraw_xpolyline(tXWINDOW *window) {
  static const char FUNCTION[] = "xdraw_xpolyline";
  if (window != nullptr) xerror1(window, FUNCTION, "1");
  return 0;
}
