// Graph windows: a framed canvas between the menubar and the status bar on
// which curves of (time, value) points are drawn with a time axis and a flow
// or mass-volume axis.  Tick steps are powers of ten, halved or doubled, so
// that an axis has a few ticks; values reach pixels through the canvas's
// conversion fields.
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Xm.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xinternal.h"

namespace {

// Codes start at 1 because set_graphs_data reads a lookup result of 0 as "not a graph key" and
// hands such a key to set_window_data.
enum { GK_HGHT = 1, GK_MAXX = 2, GK_MAXY = 3, GK_MINX = 4, GK_MINY = 5, GK_TITLE = 6, GK_WDTH = 7 };

// Names stand in alphabetical order, each at the index equal to its code, and a null name closes
// the table.
const tSTRTABLE graphs_keys[] = {
    {0, ""},           {GK_HGHT, "HGHT"},   {GK_MAXX, "MAXX"}, {GK_MAXY, "MAXY"}, {GK_MINX, "MINX"},
    {GK_MINY, "MINY"}, {GK_TITLE, "TITLE"}, {GK_WDTH, "WDTH"}, {0, nullptr},
};

// Largest first, because scale_axis takes the first entry that fits into the range; a range below
// 1 fits none of them and gets 0.1.
const double kSteps[] = {100000, 10000, 1000, 100, 10, 1};

// The code indexes emsg directly, without a range check, so pass an XERR_ constant.
const char *err(int code) {
  return emsg[code].name;
}

// Truncated toward zero and held within 16 bits (NaN as the upper limit);
// plain comparisons, so that a loop of them runs in vector registers.
inline int16_t clamp16(double value) {
  // The test is written so that NaN, which fails it, becomes 32767. Turned round as value >
  // 32767.0, it would let NaN through to the integer cast, whose result is then undefined.
  double held = value < 32767.0 ? value : 32767.0;
  held = held > -32768.0 ? held : -32768.0;
  return static_cast<int16_t>(static_cast<int32_t>(held));
}

// The drawn range, tick count and pixel step of one axis; false when the
// axis has no tick interval on this canvas.
struct axis_scale {
  // Both are in the units of the curve: the distance between ticks, and the value at the origin
  // pixel.
  double step = 0, base = 0;
  // An axis of n pieces has n + 1 ticks; pixel_step and origin are in pixels. Pieces and
  // pixel_step stay 0 when scale_axis returns false.
  int pieces = 0, pixel_step = 0, origin = 0;
};

// Picks a power of ten for the step, counts the intervals, halves or doubles the step if they are
// too few or too many, then shares out the pixels. For 0 to 24 on an X extent of 600 with margin
// 16: step 10, 3 intervals, room 600 - 32 - 60 = 508, so 169 pixels per interval from origin 46,
// and the axis runs from 0 to 30.
bool scale_axis(double low, double high, int extent, int margin, int axis, axis_scale *out) {
  // X counts from the left edge. Y pixels grow downward, so the Y origin is measured up from the
  // bottom of the canvas.
  out->origin = axis == eCX ? margin + 30 : extent - margin - 27;
  double range = high - low;
  // A flat curve, a single point or an inverted request has no tick interval.
  if (!(range > 0) || !std::isfinite(range) || !std::isfinite(low)) {
    // The base is kept finite so that xcompute_xscale stores two equal, finite ends, which
    // draw_graphs recognises as an axis without a scale.
    out->base = std::isfinite(low) ? low : 0;
    return false;
  }
  double step = 0.1;
  for (double candidate : kSteps)
    if (candidate <= range) {
      step = candidate;
      break;
    }
  double whole = std::trunc(range / step);
  // Ranges here can reach about 1e307, and converting such a quotient to long would be undefined.
  // The capped count is still far more than a canvas has pixels, so the room test below turns it
  // down.
  if (whole > 1e9) whole = 1e9;
  long n = static_cast<long>(whole);
  // A part interval at the end counts as a whole one: 24 / 10 gives 2, and the remaining 4 makes
  // it 3.
  if (range > n * step) ++n;
  // Too few ticks: a range of 15 has 2 intervals of 10 and becomes 4 intervals of 5.
  if (n <= 2) {
    n *= 2;
    step /= 2;
  }
  // Too many ticks: a range of 85 has 9 intervals of 10 and becomes 4 of 20. The integer division
  // drops the odd interval, and the next test restores it, giving 5 of 20.
  if (n > 8) {
    n /= 2;
    step *= 2;
  }
  if (range > n * step) ++n;
  // Halving can leave a spare interval: a range of 12 becomes 4 intervals of 5, and as 20 exceeds
  // 12 + 5 one is dropped, leaving 15.
  if (n * step > range + step) --n;
  // Truncation toward zero; adding 0 turns -0 into 0 for the labels.
  out->base = step * std::trunc(low / step) + 0.0;
  out->step = step;
  // A canvas too small (or not sized yet) for one pixel per interval draws
  // nothing.
  int room = axis == eCX ? extent - 2 * margin - 60 : extent - 2 * margin - 54;
  // Comparing n with room first also keeps the narrowing to int in range. The division rounds
  // down, so a few pixels may stay unused past the last tick: 3 * 169 = 507 of 508.
  int pixel_step = n > 0 && room > 0 && n <= room ? room / static_cast<int>(n) : 0;
  if (pixel_step < 1) return false;
  out->pieces = static_cast<int>(n);
  out->pixel_step = pixel_step;
  return true;
}

// Null when a link from the window to its monitor is missing; callers here test the result before
// they make X calls.
Display *display_of(tXWINDOW *window) {
  if (window == nullptr || window->papp == nullptr || window->papp->pmon == nullptr) return nullptr;
  return window->papp->pmon->display;
}

}  // namespace

// --- the scale ---------------------------------------------------------------------

int xcompute_xscale(tXWINDOW *window, int axis) {
  static const char FUNCTION[] = "xcompute_xscale";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tXGRAPHS *graphs = window->pGraphs;
  tXCANVAS *canvas = graphs != nullptr ? graphs->pcan : nullptr;
  if (canvas == nullptr) {
    xerror1(window, FUNCTION, "6");
    return -1;
  }
  if (axis != eCX && axis != eCY) {
    xerror1(window, FUNCTION, err(XERR_CASE));
    return -1;
  }
  bool x = axis == eCX;
  axis_scale scale;
  bool drawn =
      scale_axis(x ? graphs->req.w : graphs->req.s, x ? graphs->req.e : graphs->req.n,
                 x ? canvas->wdth : canvas->hght, x ? canvas->mgn.x : canvas->mgn.y, axis, &scale);
  double first = scale.base;
  double last = drawn ? scale.base + scale.pieces * scale.step : scale.base;
  // Value units per pixel, for example 10 / 169. It stays 0 without a scale, where pixel_step is 0
  // and cannot be divided by.
  double ratio = drawn ? scale.step / scale.pixel_step : 0;
  double center = 0, corner = 0;
  if (drawn && x) {
    // Center is the value at the middle of pixel 0, and corner lies half a pixel before it. That
    // half makes the truncation in clamp16 round to the nearest pixel: with origin 46, the base
    // value comes out as 46.5 and lands on pixel 46.
    center = scale.base - scale.origin * ratio;
    corner = center - ratio / 2;
  } else if (drawn) {
    // Pixel 0 is the top row and so has the highest value; the signs are the reverse of X, and
    // values are subtracted from the corner.
    center = scale.base + scale.origin * ratio;
    corner = center + ratio / 2;
  }
  if (x) {
    graphs->origin.x = clamp16(scale.origin);
    graphs->news.w = first;
    graphs->news.e = last;
    // The step can be set even though the axis was refused for lack of room, so it is replaced by
    // 0 here.
    graphs->ddSpan.x = drawn ? scale.step : 0;
    graphs->ssSpan.x = static_cast<int16_t>(scale.pixel_step);
    graphs->pieces.x = static_cast<int16_t>(scale.pieces);
    canvas->dPixToVal.x = ratio;
    // Zero instead of an infinite factor: without a scale, finite values then all map to pixel 0.
    canvas->dValToPix.x = drawn ? 1 / ratio : 0;
    canvas->dCenter.x = center;
    canvas->dCorner.x = corner;
  } else {
    graphs->origin.y = clamp16(scale.origin);
    graphs->news.s = first;
    graphs->news.n = last;
    graphs->ddSpan.y = drawn ? scale.step : 0;
    graphs->ssSpan.y = static_cast<int16_t>(scale.pixel_step);
    graphs->pieces.y = static_cast<int16_t>(scale.pieces);
    canvas->dPixToVal.y = ratio;
    canvas->dValToPix.y = drawn ? 1 / ratio : 0;
    canvas->dCenter.y = center;
    canvas->dCorner.y = corner;
  }
  return 0;
}

// The loop in draw_graphs repeats this arithmetic on local copies of the fields; change both
// together, or single points and curves will no longer line up.
XPoint xgraphs_pixel(const tXCANVAS *canvas, tDD value) {
  XPoint point;
  point.x = clamp16((value.x - canvas->dCorner.x) * canvas->dValToPix.x);
  point.y = clamp16((canvas->dCorner.y - value.y) * canvas->dValToPix.y);
  return point;
}

// Zero stands for 0xFA: both ranges, curve, erase, time axis and flow axis. The flow axis wins
// over the mass axis when both bits are set, so 0x43 gives the curve and the flow axis alone.
xgraphs_bits xgraphs_decode(int bits) {
  if (bits == 0) bits = 0xFA;
  xgraphs_bits out;
  out.range_x = (bits & 0x10) != 0;
  out.range_y = (bits & 0x20) != 0;
  out.curve = (bits & 0x40) != 0;
  out.erase = (bits & 0x80) != 0;
  out.time_axis = (bits & 0x0C) != 0;
  out.flow_axis = (bits & 0x02) != 0;
  out.mass_axis = (bits & 0x01) != 0 && !out.flow_axis;
  return out;
}

// Steps are powers of ten, halved or doubled, so those from 5 up are whole numbers and need no
// decimals, while 0.5 does. The result is a format for exactly one double.
const char *xgraphs_label_format(double step) {
  return step >= 5 ? "%2.0f" : "%2.1f";
}

// --- the window --------------------------------------------------------------------

ADDR init_graphs(ADDR parent, const char *style, const char *title) {
  ADDR handle = init_window(parent, style, title);
  if (handle == nullptr) return nullptr;
  if (set_window_data(handle, "USAGE", "GRAPHS") != 0) return nullptr;
  return handle;
}

// Marks the window before making it, so a handle that did not come from init_graphs can be passed
// too.
int make_graphs(ADDR handle) {
  if (set_window_data(handle, "USAGE", "GRAPHS") != 0) return -1;
  return make_window(handle) != 0 ? -1 : 0;
}

// Returns 1 for success and 0 for failure, unlike the 0 and -1 of the functions around it. Nothing
// is attached to the window until all three blocks are allocated, so a failure leaves the window
// as it was.
int xinit_xgraphs(tXWINDOW *window) {
  static const char FUNCTION[] = "xinit_xgraphs";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (window->widget1 == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  // A repeated call succeeds without allocating again; this must come before the usage test, which
  // would refuse a graph window.
  if (window->eUsage == XUSE_GRAPHS || window->pGraphs != nullptr) return 1;
  if (window->eUsage != XUSE_NONE) {
    xerror1(window, FUNCTION, "3");
    return 0;
  }
  // Zeroed memory matters: later code takes a zero pixmap as "not primed", a null font as "not
  // loaded" and a zero room as "no buffer".
  tXGRAPHS *graphs = static_cast<tXGRAPHS *>(calloc(1, sizeof(tXGRAPHS)));
  tXCANVAS *canvas = static_cast<tXCANVAS *>(calloc(1, sizeof(tXCANVAS)));
  tXDOODLER *zbox = static_cast<tXDOODLER *>(calloc(1, sizeof(tXDOODLER)));
  if (graphs == nullptr || canvas == nullptr || zbox == nullptr) {
    free(graphs);
    free(canvas);
    free(zbox);
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return 0;
  }
  graphs->pwin = window;
  graphs->pcan = canvas;
  canvas->zbox = zbox;
  tMONITOR *mon = window->papp != nullptr ? window->papp->pmon : nullptr;
  if (mon != nullptr) {
    canvas->bg_pixel = mon->bg_pixel;
    canvas->fg_pixel = mon->fg_pixel;
    canvas->hi_pixel = mon->hi_pixel;
  }
  // scale_axis adds these margins to its own space for labels, so the X origin lies at 16 + 30 =
  // 46 pixels.
  canvas->mgn.x = 16;
  canvas->mgn.y = 16;
  window->cResize = 'N';
  window->eUsage = XUSE_GRAPHS;
  window->pGraphs = graphs;
  // A missing bar is tolerated here, but xmake_xgraphs refuses a window that lacks either one.
  if (window->pMenubar != nullptr) window->pMenubar->cShow = 'Y';
  if (window->pStatbar != nullptr) window->pStatbar->cShow = 'Y';
  return 1;
}

// Needs both bars and the records from xinit_xgraphs, and reads papp and pmon unchecked, so the
// window must already belong to an application with a monitor. The frame is created before
// xmake_xcanvas runs.
int xmake_xgraphs(tXWINDOW *window) {
  static const char FUNCTION[] = "xmake_xgraphs";
  const char *text = nullptr;
  if (window == nullptr)
    text = "1";
  else if (window->pMenubar == nullptr)
    text = "5";
  else if (window->pStatbar == nullptr)
    text = "6";
  else if (window->pGraphs == nullptr || window->pGraphs->pcan == nullptr)
    text = "7";
  if (text != nullptr) {
    xerror1(window, FUNCTION, text);
    return -1;
  }
  // xinit_xwindow reports failure as 0, whereas xmake_xcanvas below reports it as nonzero.
  if (window->bigform == nullptr && xinit_xwindow(window, "F") == 0) return -1;
  tXCANVAS *canvas = window->pGraphs->pcan;
  // The monitor's colours are settled once the application is made.
  tMONITOR *mon = window->papp->pmon;
  canvas->bg_pixel = mon->bg_pixel;
  canvas->fg_pixel = mon->fg_pixel;
  canvas->hi_pixel = mon->hi_pixel;
  // The work form lies between the menubar and the status bar already.
  canvas->frame = XtVaCreateManagedWidget(
      "graph_frame", xmFrameWidgetClass, window->widget1, XmNtopAttachment, XmATTACH_FORM,
      XmNtopOffset, 1, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 0, XmNleftAttachment,
      XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5,
      XmNshadowThickness, 2, XmNshadowType, XmSHADOW_IN, NULL);
  xfinish_statbar(window, nullptr);
  return xmake_xcanvas(window) != 0 ? -1 : 0;
}

// Returns -1 when there is nothing to release. The cleared pointer at the end makes a second call
// stop there instead of freeing twice.
int xfree_xgraphs(tXWINDOW *window) {
  if (window == nullptr || window->pGraphs == nullptr) return -1;
  tXGRAPHS *graphs = window->pGraphs;
  tXCANVAS *canvas = graphs->pcan;
  Display *display = display_of(window);
  if (canvas != nullptr) {
    // The pixmap and images go with the window.
    if (display != nullptr) xdelete_xcanvas_images(window);
    if (canvas->zbox != nullptr) free(canvas->zbox->pline);
    free(canvas->zbox);
    free(canvas);
  }
  if (graphs->font != nullptr && display != nullptr) XFreeFont(display, graphs->font);
  // The point buffer that draw_graphs keeps between calls.
  free(graphs->pixels);
  free(graphs);
  window->pGraphs = nullptr;
  return 0;
}

// A range key changes req and rescales that axis at once, but draws nothing; the new scale shows
// with the next draw. Keys outside the table go to set_window_data, whose result is returned.
int set_graphs_data(ADDR handle, const char *key, const char *value) {
  static const char FUNCTION[] = "set_graphs_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (xget_xcanvas_structure(window, nullptr) == nullptr) {
    xerror1(window, FUNCTION, "5");
    return -1;
  }
  tXGRAPHS *graphs = window->pGraphs;
  if (window->eUsage != XUSE_GRAPHS || graphs == nullptr) {
    xerror1(window, FUNCTION, "6");
    return -1;
  }
  tMONITOR *mon = window->papp->pmon;
  int per_pixel = mon->size_pix.x > 0 ? mon->size_mm.x / mon->size_pix.x : 0;
  double eps = 9e-9 * per_pixel;
  int code = table_lookup(graphs_keys, key);
  if (code == 0) return set_window_data(handle, key, value);
  int axis = xgraphs_range_key(&graphs->req, key, str_to_double(value), eps);
  if (axis != 0) xcompute_xscale(window, axis);
  return 0;
}

// Sets one end of the range and pushes the other along if they would cross, so limits can be
// changed one after the other. Moving 0..24 to 30..48 with eps 0: MINX 30 gives 30..30, then MAXX
// 48 gives 30..48. Returns the axis to rescale, or 0 if the key sets no range.
int xgraphs_range_key(tNEWS *req, const char *key, double value, double eps) {
  switch (table_lookup(graphs_keys, key)) {
    case GK_MAXX:
      req->e = value;
      if (req->w > value - eps) req->w = value - eps;
      return eCX;
    case GK_MINX:
      req->w = value;
      if (value + eps > req->e) req->e = value + eps;
      return eCX;
    case GK_MAXY:
      req->n = value;
      if (req->s > value - eps) req->s = value - eps;
      return eCY;
    case GK_MINY:
      req->s = value;
      if (value + eps > req->n) req->n = value + eps;
      return eCY;
    default:
      return 0;
  }
}

int clear_graphs(ADDR handle) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) return -1;
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) return -5;
  if (window->eUsage != XUSE_GRAPHS || window->pGraphs == nullptr) return -6;
  // Before the canvas is primed there is nothing to clear.
  if (canvas->pixmap == 0) return 0;
  xclear_xcanvas(window, "P");
  xshow_xpixmap(window);
  return 0;
}

// Works in a fixed order: range of the points, scale, curve, axes, then the pixmap is shown.
// Without a range bit an axis keeps its earlier scale, so several curves can share one pair of
// axes. The points are read, not changed.
int draw_graphs(ADDR handle, int bits, int number, tDD *points) {
  static const char FUNCTION[] = "draw_graphs";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) return -1;
  if (number < 0) return -3;
  if (number > 0 && points == nullptr) return -4;
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  if (canvas == nullptr) return -5;
  tXGRAPHS *graphs = window->pGraphs;
  if (graphs == nullptr) return -6;
  xgraphs_bits option = xgraphs_decode(bits);

  if (option.range_x || option.range_y) {
    // Without points the limits would keep their starting values and spoil the scale already set.
    if (number == 0) return -1;
    // Starting values outside the usual data, so the first point replaces them. A NaN fails the
    // comparisons and is left out of the range.
    double min_x = 1e307, max_x = -1e307, min_y = 1e307, max_y = -1e307;
    for (int i = 0; i < number; ++i) {
      if (points[i].x < min_x) min_x = points[i].x;
      if (points[i].x > max_x) max_x = points[i].x;
      if (points[i].y < min_y) min_y = points[i].y;
      if (points[i].y > max_y) max_y = points[i].y;
    }
    if (option.range_x) {
      graphs->req.w = min_x;
      graphs->req.e = max_x;
      xcompute_xscale(window, eCX);
    }
    if (option.range_y) {
      graphs->req.s = min_y;
      graphs->req.n = max_y;
      xcompute_xscale(window, eCY);
    }
  }
  // An axis without a tick interval has nothing to draw on.
  if (graphs->news.w == graphs->news.e || graphs->news.n == graphs->news.s) return -1;
  if (option.curve && number == 0) return -1;
  Display *display = display_of(window);
  // Not an error: the scale has been set, and there is just no pixmap to draw on yet.
  if (display == nullptr || canvas->pixmap == 0) return 0;
  tMONITOR *mon = window->papp->pmon;
  GC gc = mon->gc;
  // xdraw_axis sets the font but no colour, so this foreground serves the axes as well as the
  // curve.
  XSetForeground(display, gc, option.erase ? canvas->bg_pixel : canvas->hi_pixel);

  if (option.curve) {
    // The buffer stays for the next curve: no fresh pages for every call.
    if (graphs->room < static_cast<size_t>(number)) {
      // Held in a separate pointer because a failed realloc leaves the old block allocated, and
      // graphs->pixels must go on pointing to it.
      XPoint *grown = static_cast<XPoint *>(
          realloc(graphs->pixels, static_cast<size_t>(number) * sizeof(XPoint)));
      if (grown == nullptr) {
        xerror1(window, FUNCTION, err(XERR_NOMEM));
        XSetForeground(display, gc, canvas->bg_pixel);
        return -1;
      }
      graphs->pixels = grown;
      graphs->room = static_cast<size_t>(number);
    }
    const double corner_x = canvas->dCorner.x, corner_y = canvas->dCorner.y;
    const double scale_x = canvas->dValToPix.x, scale_y = canvas->dValToPix.y;
    XPoint *out = graphs->pixels;
    for (int i = 0; i < number; ++i) {
      out[i].x = clamp16((points[i].x - corner_x) * scale_x);
      out[i].y = clamp16((corner_y - points[i].y) * scale_y);
    }
    // Requests of at most the display's size, each starting at the point
    // where the one before ended, so the whole curve is drawn unbroken.
    size_t most = mon->max_size > 2 ? static_cast<size_t>(mon->max_size) : 2;
    size_t total = static_cast<size_t>(number);
    size_t start = 0;
    while (total > 0) {
      size_t count = total - start < most ? total - start : most;
      XDrawLines(display, canvas->pixmap, gc, out + start, static_cast<int>(count),
                 CoordModeOrigin);
      if (start + count >= total) break;
      // Steps back one point to join the pieces. With 10 points and at most 4 per request, the
      // pieces are 0-3, 3-6 and 6-9.
      start += count - 1;
    }
  }
  int result = 0;
  // A failed axis is remembered in result but does not stop the others, and what was drawn is
  // still shown.
  if (option.time_axis && xdraw_axis(window, 'X', "Time - in hr.") != 0) result = -1;
  if (option.flow_axis &&
      xdraw_axis(window, 'L', window->papp->units == 'E' ? "Flow - cfs" : "Flow - cms") != 0)
    result = -1;
  if (option.mass_axis && xdraw_axis(window, 'R', "Mass Volume %") != 0) result = -1;
  // The graphics context belongs to the monitor, not to this window, so it is left with the
  // background colour, as on the failure path above.
  XSetForeground(display, gc, canvas->bg_pixel);
  xshow_xpixmap(window);
  return result;
}

// --- the axes ----------------------------------------------------------------------

int xdraw_axis(tXWINDOW *window, int letter, const char *title) {
  static const char FUNCTION[] = "xdraw_axis";
  if (window == nullptr || letter == 0) return -1;
  tXGRAPHS *graphs = window->pGraphs;
  tXCANVAS *canvas = graphs != nullptr ? graphs->pcan : nullptr;
  Display *display = display_of(window);
  if (canvas == nullptr || display == nullptr || canvas->pixmap == 0) return -1;
  // Loaded on the first axis and kept until xfree_xgraphs, with "fixed" as the fallback.
  if (graphs->font == nullptr) {
    graphs->font = XLoadQueryFont(display, "7x13");
    if (graphs->font == nullptr) graphs->font = XLoadQueryFont(display, "fixed");
    if (graphs->font == nullptr) {
      xerror1(window, FUNCTION, "Unable to load vector font");
      return -1;
    }
  }
  XFontStruct *font = graphs->font;
  GC gc = window->papp->pmon->gc;
  XSetFont(display, gc, font->fid);
  Pixmap pixmap = canvas->pixmap;
  if (title == nullptr) title = "";
  int title_length = static_cast<int>(strlen(title));
  int height = font->ascent + font->descent;
  int ox = graphs->origin.x, oy = graphs->origin.y;
  int x_length = graphs->pieces.x * graphs->ssSpan.x;
  int top = oy - graphs->pieces.y * graphs->ssSpan.y;
  char label[64];

  switch (letter) {
    case 'A':
    case 'B':
    case 'T':
    case 'X': {
      const char *format = xgraphs_label_format(graphs->ddSpan.x);
      // Up to and including pieces, as the far end has a tick too: 3 intervals of 10 give 0, 10,
      // 20 and 30.
      for (int j = 0; j <= graphs->pieces.x; ++j) {
        int x = ox + j * graphs->ssSpan.x;
        XDrawLine(display, pixmap, gc, x, oy, x, oy + 5);
        // Computed from the start for each tick rather than summed up, so rounding errors do not
        // build up. snprintf cuts a very long number to the buffer.
        snprintf(label, sizeof label, format, graphs->news.w + j * graphs->ddSpan.x);
        XDrawString(display, pixmap, gc, x - 12, oy + height + 6, label,
                    static_cast<int>(strlen(label)));
      }
      XDrawLine(display, pixmap, gc, ox, oy, ox + x_length, oy);
      XDrawString(display, pixmap, gc, canvas->wdth / 2 - 40, oy + 2 * height + 9, title,
                  title_length);
      return 0;
    }
    case 'L':
    case 'Y': {
      const char *format = xgraphs_label_format(graphs->ddSpan.y);
      for (int j = 0; j <= graphs->pieces.y; ++j) {
        int y = oy - j * graphs->ssSpan.y;
        XDrawLine(display, pixmap, gc, ox - 5, y, ox, y);
        snprintf(label, sizeof label, format, graphs->news.s + j * graphs->ddSpan.y);
        int length = static_cast<int>(strlen(label));
        // The measured width right-aligns the labels, which end 6 pixels left of the axis whatever
        // their length.
        int width = XTextWidth(font, label, length);
        XDrawString(display, pixmap, gc, ox - 6 - width, y, label, length);
      }
      XDrawLine(display, pixmap, gc, ox, oy, ox, top);
      XDrawString(display, pixmap, gc, ox - 40, top - 20, title, title_length);
      return 0;
    }
    case 'R': {
      const char *format = xgraphs_label_format(graphs->ddSpan.y);
      // Stands at the last tick of the time axis, so its place depends on the X scale, while its
      // ticks use the same Y scale as the left axis.
      int x = ox + x_length;
      for (int j = 0; j <= graphs->pieces.y; ++j) {
        int y = oy - j * graphs->ssSpan.y;
        XDrawLine(display, pixmap, gc, x, y, x + 5, y);
        snprintf(label, sizeof label, format, graphs->news.s + j * graphs->ddSpan.y);
        // The format pads a single digit to two columns, and that blank would push the label away
        // from its tick, as the text starts at a fixed x here.
        trim2(label);
        XDrawString(display, pixmap, gc, x + 7, y, label, static_cast<int>(strlen(label)));
      }
      XDrawLine(display, pixmap, gc, x, oy, x, top);
      XDrawString(display, pixmap, gc, x - 50, top - 20, title, title_length);
      return 0;
    }
    default:
      return 0;
  }
}
