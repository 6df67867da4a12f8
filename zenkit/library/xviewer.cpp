// The map viewer window: a window of usage viewer that shows the layer table
// on a canvas, with a coordinate label at each corner of the map, a legend
// pane on the left or right and the pointer's position in the status bar.
// The viewer keeps the requested extent (keys N, E, W, S), the universe
// (MINX, MAXX, MINY, MAXY), the fitted and visible extents, the scale, the
// drawing orders and the flags of what must be redrawn.
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "xinternal.h"

// The codes link viewer_keys with number_key and the switch in xset_xviewer_data. A new key needs
// a table row and a case, and a place in number_key if its value is a real number.
enum viewer_key {
  VK_ACTION = 1,
  VK_CURSOR = 2,
  VK_E = 3,
  VK_LEGEND = 4,
  VK_MARGIN = 5,
  VK_MAXX = 6,
  VK_MAXY = 7,
  VK_MINX = 8,
  VK_MINY = 9,
  VK_N = 10,
  VK_RESCALE = 11,
  VK_S = 12,
  VK_SPLIT = 13,
  VK_W = 14,
  VK_ZOOMFACTOR = 15
};

const tSTRTABLE viewer_keys[] = {
    {0, ""},
    {VK_ACTION, "ACTION"},
    {VK_CURSOR, "CURSOR"},
    {VK_E, "E"},
    {VK_LEGEND, "LEGEND"},
    {VK_MARGIN, "MARGIN"},
    {VK_MAXX, "MAXX"},
    {VK_MAXY, "MAXY"},
    {VK_MINX, "MINX"},
    {VK_MINY, "MINY"},
    {VK_N, "N"},
    {VK_RESCALE, "RESCALE"},
    {VK_S, "S"},
    {VK_SPLIT, "SPLIT"},
    {VK_W, "W"},
    {VK_ZOOMFACTOR, "ZOOMFACTOR"},
    {0, nullptr},
};

namespace {

const char *err(int code) {
  return emsg[code].name;
}

// The members run north, east, west, south, the same order that xuniverse_of_keys fills in.
const tNEWS whole_map = {75, 180, -180, -75};

// The first test is written as a negation so that NaN, which fails every comparison, comes out as
// `low` instead of passing through.
double clamp(double value, double low, double high) {
  if (!(value >= low)) return low;
  if (value > high) return high;
  return value;
}

// The keys whose value is a real number.
bool number_key(int code) {
  switch (code) {
    case VK_E:
    case VK_W:
    case VK_N:
    case VK_S:
    case VK_MAXX:
    case VK_MAXY:
    case VK_MINX:
    case VK_MINY:
    case VK_SPLIT:
    case VK_ZOOMFACTOR:
      return true;
    default:
      return false;
  }
}

// A label's text as Latin-1 bytes (the degree sign is one byte).
void set_label(Widget label, const char *text) {
  // Corner labels not asked for in eNEWS are null, so xshow_news can pass all four without testing
  // them.
  if (label == nullptr) return;
  XmString string =
      XmStringCreateLtoR(const_cast<char *>(text), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
  XtVaSetValues(label, XmNlabelString, string, NULL);
  XmStringFree(string);
}

bool realized(tXWINDOW *window) {
  return window->papp != nullptr && window->papp->bAppRealized;
}

// Whether the window's widgets are built: from then on the legend pane's
// side is fixed and the window's usage can no longer change.  A child
// window made after the application is realized has its own moment.
bool made(tXWINDOW *window) {
  return window->bMade || (window->parent == nullptr && realized(window));
}

// After a request edge: a first scale from the canvas size, the pointer
// put at the bottom-right corner, then the map size and the labels.
void request_changed(tXWINDOW *window) {
  tXVIEWER *v = window->pViewer;
  tXCANVAS *canvas = v->pcan;
  // The shown extent starts as the request itself; the calls at the end work from it and from the
  // scale set here.
  v->news = v->req;
  // A canvas without a size keeps the earlier scale, since a zero would make the divisions below
  // infinite. For 720 pixels over 360 degrees the scale is 2 pixels per degree and its inverse
  // 0.5. The XEPS gap kept by request_key stops the divisors from reaching zero.
  if (canvas->wdth > 0 && canvas->hght > 0) {
    v->deg_to_pix.x = canvas->wdth / (v->req.e - v->req.w);
    v->deg_to_pix.y = canvas->hght / (v->req.n - v->req.s);
    v->pix_to_deg.x = 1 / v->deg_to_pix.x;
    v->pix_to_deg.y = 1 / v->deg_to_pix.y;
  }
  // Pixels count from 0, so the last column is the width less 1. The pointer's pixel and its
  // coordinates in dPos are set together so that they describe the same corner.
  canvas->pos_x = static_cast<Position>(canvas->wdth > 0 ? canvas->wdth - 1 : 0);
  canvas->pos_y = static_cast<Position>(canvas->hght > 0 ? canvas->hght - 1 : 0);
  v->dPos.x = v->news.e;
  v->dPos.y = v->news.s;
  xcompute_mapsize(window);
  xshow_news(window);
}

// The top strip's sides by the legend's place: the pane takes `legratio`
// of the form's width on its side.
void attach_strip(tXVIEWER *v, bool shown) {
  // Form positions are hundredths of the width: a legratio of 0.2 gives 20, so a left pane ends at
  // 20 and a right pane begins at 80. Both sides of the strip are set each time, so the side
  // without a pane returns to the form's edge.
  int share = static_cast<int>(v->legratio * 100);
  if (shown && v->pleg->cSide == 'L')
    XtVaSetValues(v->news1, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, share, NULL);
  else
    XtVaSetValues(v->news1, XmNleftAttachment, XmATTACH_FORM, NULL);
  if (shown && v->pleg->cSide == 'R')
    XtVaSetValues(v->news1, XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 100 - share,
                  NULL);
  else
    XtVaSetValues(v->news1, XmNrightAttachment, XmATTACH_FORM, NULL);
}

// Only the first letter counts, and only in capitals: H and S hide and show, L, R and X choose the
// side. Before the widgets exist the choice is just stored, and xmake_xviewer builds from it. A
// missing value or another letter changes nothing and still gives 0.
int legend_key(tXWINDOW *window, const char *value) {
  if (value == nullptr) return 0;
  tXVIEWER *v = window->pViewer;
  tXLEGEND *legend = v->pleg;
  bool after = made(window);
  switch (value[0]) {
    case 'H':
      if (legend->cShow == 'N') return 0;
      legend->cShow = 'N';
      if (after && v->news1 != nullptr) {
        // The pane leaves the layout before the strip takes over its width, so the two do not
        // compete for the same space.
        if (legend->frame != nullptr) XtUnmanageChild(legend->frame);
        attach_strip(v, false);
      }
      return 0;
    case 'S':
      if (legend->cShow == 'Y') return 0;
      legend->cShow = 'Y';
      // Without a side there is no pane to show, so X only has its flag changed. The strip makes
      // room first, because the pane is attached to the strip's edge.
      if (after && v->news1 != nullptr && (legend->cSide == 'L' || legend->cSide == 'R')) {
        attach_strip(v, true);
        if (legend->frame != nullptr) XtManageChild(legend->frame);
        if (xhooks.redraw_legend != nullptr) xhooks.redraw_legend(window, 1);
      }
      return 0;
    case 'L':
    case 'R':
    case 'X':
      // The pane's side is fixed once the window is on the screen.
      if (after) return 0;
      legend->cSide = value[0];
      // Choosing a side also asks for the legend to be shown, and X turns it off, so an earlier H
      // or S is overridden.
      legend->cShow = value[0] == 'X' ? 'N' : 'Y';
      return 0;
    default:
      return 0;
  }
}

// A universe key: the edge set, its opposite pushed to keep XEPS, and the
// request clamped again through its own key when it lies outside.
int universe_key(tXWINDOW *window, int code, const char *value, double d) {
  tXVIEWER *v = window->pViewer;
  switch (code) {
    case VK_MAXX:
      v->univ.e = d;
      // The opposite edge moves only if the axis would become narrower than XEPS: MAXX 10 over a
      // western edge of 20 pulls that edge to 10 less XEPS.
      if (v->univ.w > d - XEPS) v->univ.w = d - XEPS;
      if (v->req.e > v->univ.e) return xset_xviewer_data(window, "E", value);
      return 0;
    case VK_MAXY:
      v->univ.n = d;
      if (v->univ.s > d - XEPS) v->univ.s = d - XEPS;
      if (v->req.n > v->univ.n) return xset_xviewer_data(window, "N", value);
      return 0;
    case VK_MINX:
      v->univ.w = d;
      if (d + XEPS > v->univ.e) v->univ.e = d + XEPS;
      if (v->univ.w > v->req.w) return xset_xviewer_data(window, "W", value);
      return 0;
    default:  // VK_MINY
      v->univ.s = d;
      if (d + XEPS > v->univ.n) v->univ.n = d + XEPS;
      if (v->univ.s > v->req.s) return xset_xviewer_data(window, "S", value);
      return 0;
  }
}

// A request edge clamped into the universe, its opposite pushed to keep
// XEPS between them.
void request_key(tXVIEWER *v, int code, double d) {
  switch (code) {
    case VK_E:
      v->req.e = clamp(d, v->univ.w, v->univ.e);
      if (v->req.w > v->req.e - XEPS) v->req.w = v->req.e - XEPS;
      return;
    case VK_W:
      v->req.w = clamp(d, v->univ.w, v->univ.e);
      if (v->req.w + XEPS > v->req.e) v->req.e = v->req.w + XEPS;
      return;
    case VK_N:
      v->req.n = clamp(d, v->univ.s, v->univ.n);
      if (v->req.s > v->req.n - XEPS) v->req.s = v->req.n - XEPS;
      return;
    default:  // VK_S
      v->req.s = clamp(d, v->univ.s, v->univ.n);
      if (v->req.s + XEPS > v->req.n) v->req.n = v->req.s + XEPS;
      return;
  }
}

// The caller supplies the messages, so each public call reports under its own name. Only the
// viewer itself is checked here; calls that go on to use the canvas without a check of their own
// need xkeyed_viewer or xviewer_checked.
tXWINDOW *viewer_window(ADDR handle, const char *name, const char *no_window,
                        const char *no_viewer) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, name, no_window);
    return nullptr;
  }
  if (window->pViewer == nullptr) {
    xerror1(window, name, no_viewer);
    return nullptr;
  }
  return window;
}

Widget corner_label(Widget strip, const char *name, bool left) {
  // The label hangs on one side of the strip only and so takes its width from its text. The
  // alignment follows that side, which keeps the text against the map's corner.
  Widget label = XtVaCreateManagedWidget(
      name, xmLabelWidgetClass, strip, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
      XmATTACH_FORM, left ? XmNleftAttachment : XmNrightAttachment, XmATTACH_FORM, XmNalignment,
      left ? XmALIGNMENT_BEGINNING : XmALIGNMENT_END, NULL);
  // The sample text gives the label the size of a full coordinate until xshow_news writes the real
  // one.
  set_label(label, " 000.0000 W, 00.0000 N ");
  return label;
}

}  // namespace

tXVIEWER *xviewer_checked(tXWINDOW *window, const char *name, const char *no_window,
                          const char *no_viewer) {
  if (window == nullptr) {
    xerror1(window, name, no_window);
    return nullptr;
  }
  if (window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, name, no_viewer);
    return nullptr;
  }
  return window->pViewer;
}

// The key is checked before the viewer, so a null key is reported as such even on a window that
// has no viewer. After a non-null return the caller may use window, key, pViewer and pcan without
// further tests.
tXWINDOW *xkeyed_viewer(ADDR handle, const char *name, const char *no_window, const char *key) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, name, no_window);
    return nullptr;
  }
  if (key == nullptr) {
    xerror1(window, name, "2");
    return nullptr;
  }
  if (window->pViewer == nullptr || window->pViewer->pcan == nullptr) {
    xerror1(window, name, "3");
    return nullptr;
  }
  return window;
}

// dOffCenter holds the coordinates of pixel (0, 0). Rows count downwards while latitude grows
// upwards, hence the minus sign. From (-180, 75) at 0.5 degree per pixel, pixel (20, 10) is at
// longitude -170 and latitude 70.
tDD xviewer_point(const tXVIEWER *viewer, double x, double y) {
  tDD point;
  point.x = viewer->dOffCenter.x + x * viewer->pix_to_deg.x;
  point.y = viewer->dOffCenter.y - y * viewer->pix_to_deg.y;
  return point;
}

// --- public calls --------------------------------------------------------------------

tNEWS xuniverse_of_keys(const tNEWS &start, const char *maxx, const char *maxy, const char *minx,
                        const char *miny) {
  // A missing text keeps the starting edge, and so does one that is not finite. Such a text must
  // be caught separately, which axis_refusal does by reading it again.
  auto edge = [](const char *value, double kept) {
    if (value == nullptr) return kept;
    const double d = str_to_double(value);
    return std::isfinite(d) ? d : kept;
  };
  return {edge(maxy, start.n), edge(maxx, start.e), edge(minx, start.w), edge(miny, start.s)};
}

namespace {

// The refusal of one axis of the universe: its low key `low` and high key
// `high` with their texts, `from` and `to` their edges as read.  A key
// that is no finite number is named alone (its axis would be a strip or
// nothing); otherwise the axis must run from low to high over the
// viewer's smallest extent at least, which it would push a narrower one
// out to without a word (a strip whose corner labels are alike).
std::string axis_refusal(const char *low, const char *low_text, const char *high,
                         const char *high_text, double from, double to) {
  std::string lines;
  char line[240];
  // Both keys are looked at before returning, so two bad numbers give two lines. The text is cut
  // at 80 characters to fit the line buffer.
  for (const auto &key : {std::make_pair(low, low_text), std::make_pair(high, high_text)}) {
    if (key.second == nullptr || std::isfinite(str_to_double(key.second))) continue;
    snprintf(line, sizeof line, "Configuration key %s (%.80s) is not a finite number\n", key.first,
             key.second);
    lines += line;
  }
  // The range tests are skipped after a bad number, because its edge is only the starting value
  // and a message about it would mislead.
  if (!lines.empty()) return lines;
  // Equal edges are refused here too: 10 and 10 fail the test, and so do 20 and 10.
  if (!(from < to)) {
    snprintf(line, sizeof line, "Configuration key %s (%.15g) is not less than %s (%.15g)\n", low,
             from, high, to);
    lines += line;
  } else if (to - from < XEPS) {
    snprintf(line, sizeof line,
             "Configuration keys %s (%.15g) and %s (%.15g) are less than 0.1 second of arc "
             "apart\n",
             low, from, high, to);
    lines += line;
  }
  return lines;
}

}  // namespace

// The keys are judged together against the starting universe, so the order in which they are later
// set does not matter here. An empty result means that neither axis is refused; otherwise the
// lines for longitude come before those for latitude.
std::string xuniverse_refusal(const tNEWS &start, const char *maxx, const char *maxy,
                              const char *minx, const char *miny) {
  const tNEWS univ = xuniverse_of_keys(start, maxx, maxy, minx, miny);
  return axis_refusal("MINX", minx, "MAXX", maxx, univ.w, univ.e) +
         axis_refusal("MINY", miny, "MAXY", maxy, univ.s, univ.n);
}

// The text is static, so the pointer returned holds only until the next call.
const char *universe_refusal(ADDR handle, const char *maxx, const char *maxy, const char *minx,
                             const char *miny) {
  static std::string text;
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  // A window that has no viewer yet is judged against the whole map, the universe that
  // xinit_xviewer would give it.
  const tNEWS start =
      window != nullptr && window->pViewer != nullptr ? window->pViewer->univ : whole_map;
  text = xuniverse_refusal(start, maxx, maxy, minx, miny);
  return text.c_str();
}

int set_viewer_data(ADDR handle, const char *key, const char *value) {
  static const char FUNCTION[] = "set_viewer_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  // The first key set on a window turns it into a viewer, so no separate call is needed. Once the
  // widgets are built it is too late for that, and the call fails.
  if (window->pViewer == nullptr) {
    if (made(window)) {
      xerror1(window, FUNCTION, "Unable to find Viewer");
      return -1;
    }
    if (xinit_xviewer(window) != 1) return -1;
    // The window's widgets are made here as well if need be, since the key is applied straight
    // afterwards.
    if (window->widget1 == nullptr && xinit_xwindow(window, "F") == 0) return -1;
  }
  return xset_xviewer_data(window, key, value);
}

// The answer is written into the application's shared buffer, so it must be used or copied before
// another call writes there. Other keys give null without an error message. LEGEND can answer with
// a question mark while neither shown nor hidden has been chosen.
char *get_viewer_info(ADDR handle, const char *key) {
  static const char FUNCTION[] = "get_viewer_info";
  tXWINDOW *window = xkeyed_viewer(handle, FUNCTION, err(XERR_NOWIN), key);
  if (window == nullptr) return nullptr;
  tXVIEWER *v = window->pViewer;
  tAPPLICA *app = window->papp;
  if (strcmp(key, "LEGEND") == 0)
    snprintf(app->buff, app->buffsize + 1, "%c", v->pleg->cShow);
  else if (strcmp(key, "RESCALE") == 0)
    snprintf(app->buff, app->buffsize + 1, "%s", v->bRescale ? "Y" : "N");
  else
    return nullptr;
  return app->buff;
}

int redraw_viewer(ADDR handle, int flags) {
  static const char FUNCTION[] = "redraw_viewer";
  tXWINDOW *window = viewer_window(handle, FUNCTION, "1", "2");
  if (window == nullptr) return -1;
  return xredraw_xviewer(window, flags);
}

int show_news(ADDR handle) {
  static const char FUNCTION[] = "show_news";
  tXWINDOW *window = viewer_window(handle, FUNCTION, "1", "2");
  if (window == nullptr) return -1;
  return xshow_news(window);
}

// The address of the viewer's own field is returned, not the widget, so a caller may fetch it
// before the widget exists and read it later. It is valid until xfree_xviewer releases the viewer.
// Only the first letter of the key counts, in either case.
Widget *get_viewer_widget_ptr(ADDR handle, const char *key) {
  static const char FUNCTION[] = "get_viewer_widget_ptr";
  tXWINDOW *window = xkeyed_viewer(handle, FUNCTION, "1", key);
  if (window == nullptr) return nullptr;
  tXVIEWER *v = window->pViewer;
  switch (key[0]) {
    case 'C':
    case 'c':
      return &v->pcan->widget;
    case 'L':
    case 'l':
      return &v->pleg->widget;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return nullptr;
  }
}

// Returns 1 for success and 0 for failure, whereas set_window_data gives 0 for success, hence the
// turned test at the end. A window that is a viewer already is accepted, so repeating the call is
// harmless.
int add_viewer(ADDR handle) {
  static const char FUNCTION[] = "add_viewer";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (window->eUsage == XUSE_VIEWER) return 1;
  if (window->eUsage != XUSE_NONE) {
    xerror1(window, FUNCTION, err(XERR_REQST));
    return 0;
  }
  return set_window_data(handle, "USAGE", "V") == 0 ? 1 : 0;
}

ADDR init_viewer(ADDR parent, const char *style, const char *title) {
  ADDR handle = init_window(parent, style, title);
  if (handle == nullptr) return nullptr;
  if (set_window_data(handle, "USAGE", "VIEWER") != 0) return nullptr;
  return handle;
}

int make_viewer(ADDR handle) {
  static const char FUNCTION[] = "make_viewer";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (window->eUsage == XUSE_NONE && set_window_data(handle, "USAGE", "V") != 0) return -1;
  // The usage is read again after the call above, so a window that had another use from the start
  // and one that did not become a viewer are both refused.
  if (window->eUsage != XUSE_VIEWER) {
    xerror1(window, FUNCTION, err(XERR_REQST));
    return -1;
  }
  return make_window(handle);
}

int clear_viewer(ADDR handle, const char *key) {
  static const char FUNCTION[] = "clear_viewer";
  tXWINDOW *window = xkeyed_viewer(handle, FUNCTION, err(XERR_NOWIN), key);
  if (window == nullptr) return -1;
  return xclear_xcanvas(window, key);
}

// All bits set means that there is no window or viewer; 0 means that the point is clipped, no
// backup image is kept or the point lies outside it. As 0 can also be a real pixel value, a caller
// cannot tell these apart.
Pixel get_viewer_pixel(ADDR handle, double longitude, double latitude) {
  static const char FUNCTION[] = "get_viewer_pixel";
  tXWINDOW *window = viewer_window(handle, FUNCTION, "1", "2");
  if (window == nullptr) return ~static_cast<Pixel>(0);
  tXVIEWER *v = window->pViewer;
  if (xclip_point(window, longitude, latitude) != 1) return 0;
  XImage *backup = v->pcan->backup;
  if (backup == nullptr) return 0;
  // Columns count east from the corner and rows south from it. With the corner at (-180, 75) and 2
  // pixels per degree, longitude -170 and latitude 70 give column 20 and row 10.
  int column = static_cast<int>((longitude - v->dOffCorner.x) * v->deg_to_pix.x);
  int row = static_cast<int>((v->dOffCorner.y - latitude) * v->deg_to_pix.y);
  // XGetPixel does not check its coordinates, so a column or row beyond the image has to be
  // stopped here.
  if (column < 0 || row < 0 || column >= backup->width || row >= backup->height) return 0;
  return XGetPixel(backup, column, row);
}

double *get_geomap_info(ADDR handle, const char *key) {
  static const char FUNCTION[] = "get_geomao_info";
  // All keys share this one static value, so a caller that wants two edges must copy the first
  // before asking for the second.
  static double value;
  tXWINDOW *window = xkeyed_viewer(handle, FUNCTION, "1", key);
  if (window == nullptr) return nullptr;
  tXVIEWER *v = window->pViewer;
  tMONITOR *mon = window->papp->pmon;
  if (strcmp(key, "EAST") == 0)
    value = v->fit.e;
  else if (strcmp(key, "NORTH") == 0)
    value = v->fit.n;
  else if (strcmp(key, "SOUTH") == 0)
    value = v->fit.s;
  else if (strcmp(key, "WEST") == 0)
    value = v->fit.w;
  else if (strcmp(key, "CANHGHT") == 0)
    value = v->pcan->hght * v->deg_to_pix.y * mon->pix_to_mm.y;
  else if (strcmp(key, "CANWDTH") == 0)
    value = v->pcan->wdth * v->deg_to_pix.x * mon->pix_to_mm.x;
  else
    return nullptr;
  return &value;
}

// --- internal routines ----------------------------------------------------------------

int xinit_xviewer(tXWINDOW *window) {
  static const char FUNCTION[] = "xinit_xviewer";
  if (window == nullptr) return 0;
  if (window->eUsage == XUSE_VIEWER && window->pViewer != nullptr) return 1;
  if (window->eUsage != XUSE_NONE) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  window->eUsage = XUSE_VIEWER;
  tXVIEWER *v = static_cast<tXVIEWER *>(calloc(1, sizeof(tXVIEWER)));
  window->pViewer = v;
  if (v != nullptr) {
    v->pwin = window;
    // The blocks are zeroed, so after a partial failure xfree_xviewer finds null for whatever was
    // not reached and can release the rest.
    v->pcan = static_cast<tXCANVAS *>(calloc(1, sizeof(tXCANVAS)));
    if (v->pcan != nullptr) {
      v->pleg = static_cast<tXLEGEND *>(calloc(1, sizeof(tXLEGEND)));
      v->pcan->poly = static_cast<tXDOODLER *>(calloc(1, sizeof(tXDOODLER)));
      v->pcan->zbox = static_cast<tXDOODLER *>(calloc(1, sizeof(tXDOODLER)));
    }
  }
  if (v == nullptr || v->pcan == nullptr || v->pleg == nullptr || v->pcan->poly == nullptr ||
      v->pcan->zbox == nullptr) {
    xfree_xviewer(window);
    // The usage was set before the allocations, so it is taken back here; otherwise the window
    // would count as a viewer without having one and a later attempt would be refused.
    window->eUsage = XUSE_NONE;
    return 0;
  }
  // The colours are provisional and may be missing altogether; xmake_xviewer reads them from the
  // monitor again.
  tMONITOR *mon = window->papp != nullptr ? window->papp->pmon : nullptr;
  Pixel bg = mon != nullptr ? mon->bg_pixel : 0;
  tXCANVAS *canvas = v->pcan;
  canvas->bg_pixel = bg;
  canvas->fg_pixel = mon != nullptr ? mon->fg_pixel : 0;
  canvas->hi_pixel = mon != nullptr ? mon->hi_pixel : 0;
  canvas->ovly_pixel = bg;
  canvas->mgn.x = canvas->mgn.y = 16;
  canvas->zoom_factor = 2.0;
  canvas->poly->more = 100;
  // 40 pixels are taken off each dimension as a first estimate: a window 640 wide gives a canvas
  // of 600. A window of 40 or less gives 0, which keeps request_changed from working out a scale.
  canvas->wdth = static_cast<Dimension>(window->wdth > 40 ? window->wdth - 40 : 0);
  canvas->hght = static_cast<Dimension>(window->hght > 40 ? window->hght - 40 : 0);
  tXLEGEND *legend = v->pleg;
  // Neither Y nor N, so that the first H or S is not mistaken by legend_key for a repeated one.
  legend->cShow = '?';
  legend->cSide = 'X';
  legend->bg_pixel = bg;
  legend->mgn.x = 8;
  legend->mgn.y = 10;
  legend->spacing = 1.5f;
  // One bit for each corner label that xmake_xviewer makes: 1 north-east, 2 south-west, 4
  // south-east and 8 north-west, together 15.
  v->eNEWS = 15;
  v->legratio = 0.2;
  v->pos_wdth = 190;
  // A scale of 1 keeps both directions usable until a request key or the canvas size brings a real
  // one.
  v->deg_to_pix = {1, 1};
  v->pix_to_deg = {1, 1};
  v->news = v->req = v->univ = v->view = whole_map;
  // The fitted extent is the map with its margin of 16 pixels on each side. At one degree per
  // pixel that gives 91 north, 196 east, -196 west and -91 south.
  v->fit.n = whole_map.n + 16 * v->pix_to_deg.y;
  v->fit.e = whole_map.e + 16 * v->pix_to_deg.x;
  v->fit.w = whole_map.w - 16 * v->pix_to_deg.x;
  v->fit.s = whole_map.s - 16 * v->pix_to_deg.y;
  return 1;
}

// Public calls and universe_key both come through here, so the checks hold for each of them.
// Returns -1 for a bad argument, a number that is not finite or a failed canvas call, and 0
// otherwise, even when a value is ignored.
int xset_xviewer_data(tXWINDOW *window, const char *key, const char *value) {
  static const char FUNCTION[] = "xset_xviewer_data";
  // Step 1: the arguments.
  if (window == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tXVIEWER *v = window->pViewer;
  if (v == nullptr || v->pcan == nullptr) {
    xerror1(window, FUNCTION, "5");
    return -1;
  }
  // Step 2: the trace.
  if (window->papp != nullptr && window->papp->bPgmTrace) {
    printf("    . %s %s %s\n", FUNCTION, key, value != nullptr ? value : "");
    fflush(stdout);
  }
  // Step 3: the key.
  tXCANVAS *canvas = v->pcan;
  int code = table_lookup(viewer_keys, key);
  // A missing value reads as 0, which is finite, so a number key without a value acts as if 0 had
  // been given.
  double d = value != nullptr ? str_to_double(value) : 0;
  // NaN passes every range test below and an infinity makes the next zoom
  // NaN: a number key that is not finite is out of range and refused.
  if (number_key(code) && !std::isfinite(d)) {
    xerror1(window, FUNCTION, err(XERR_INDEX));
    return -1;
  }
  switch (code) {
    case VK_ACTION:
      return xset_xcanvas_data(window, "ACTION", value) != 0 ? -1 : 0;
    case VK_CURSOR:
      return xset_xcanvas_data(window, "CURSOR", value) != 0 ? -1 : 0;
    case VK_E:
    case VK_W:
    case VK_N:
    case VK_S:
      // A band drawn in the pixels of the old view would mean nothing in
      // the new one: it is given up before the view changes.
      if (xband_in_progress(window)) xend_xband(window, XACT_END);
      // The edge is clamped before request_changed, which divides by the extent and so relies on
      // the gap that request_key leaves.
      request_key(v, code, d);
      // Step 4: the scale and labels follow a request edge.
      request_changed(window);
      return 0;
    case VK_MAXX:
    case VK_MAXY:
    case VK_MINX:
    case VK_MINY:
      return universe_key(window, code, value, d);
    case VK_LEGEND:
      return legend_key(window, value);
    case VK_MARGIN: {
      int32_t margin = value != nullptr ? str_to_long(value) : 0;
      if (margin < 0) margin = 0;
      // The margin is stored in 16 bits; without the limit a larger number would wrap, possibly to
      // a negative margin. 40000 becomes 32767.
      if (margin > INT16_MAX) margin = INT16_MAX;
      canvas->mgn.x = canvas->mgn.y = static_cast<int16_t>(margin);
      return 0;
    }
    case VK_RESCALE: {
      int letter = value != nullptr ? toupper(static_cast<unsigned char>(value[0])) : 0;
      if (letter == 'Y') v->bRescale = True;
      if (letter == 'N') v->bRescale = False;
      // The rasters are marked for redrawing whatever the letter, even when the flag itself does
      // not change.
      v->bRedrawRasters = True;
      return 0;
    }
    case VK_SPLIT:
      // A share that would leave the pane or the map with a twentieth or less is ignored, and the
      // old one stays. The limits themselves are excluded.
      if (d > 0.05 && d < 0.95) v->legratio = d;
      return 0;
    case VK_ZOOMFACTOR:
      // The factor stays between 1.1 and 10, so that a zoom step is always a real enlargement: 0.5
      // becomes 1.1 and 25 becomes 10.
      canvas->zoom_factor = d <= 1.1 ? 1.1 : d >= 10 ? 10 : d;
      return 0;
    default:
      return 0;
  }
}

// The widgets are made in the order of their attachments, since a form child can only refer to a
// sibling that exists: the top strip first, then the bottom strip, the legend pane and the canvas
// frame, which all refer to it. Any failure gives -1 and leaves the widgets already made in place.
int xmake_xviewer(tXWINDOW *window) {
  static const char FUNCTION[] = "xmake_xviewer";
  const char *text = nullptr;
  if (window == nullptr)
    text = "1";
  else if (window->pViewer == nullptr)
    text = "3";
  else if (window->pViewer->pcan == nullptr || window->pViewer->pleg == nullptr)
    text = "4";
  if (text != nullptr) {
    xerror1(window, FUNCTION, text);
    return -1;
  }
  if (window->bigform == nullptr && xinit_xwindow(window, "F") == 0) return -1;
  tXVIEWER *v = window->pViewer;
  tXCANVAS *canvas = v->pcan;
  tXLEGEND *legend = v->pleg;
  tSTATBAR *bar = window->pStatbar;
  Widget work = window->widget1;
  // The monitor's colours are settled once the application is made.
  tMONITOR *mon = window->papp->pmon;
  canvas->bg_pixel = mon->bg_pixel;
  canvas->fg_pixel = mon->fg_pixel;
  canvas->hi_pixel = mon->hi_pixel;
  // Once an overlay line exists, the overlay keeps the colour it has.
  if (canvas->ovly_pline == nullptr) canvas->ovly_pixel = mon->bg_pixel;
  legend->bg_pixel = mon->bg_pixel;

  // Step 1: the big form keeps the size it is given.
  XtVaSetValues(window->bigform, XmNresizePolicy, XmRESIZE_NONE, NULL);
  // Step 2: the position field at the status bar's right end.
  if (bar->pos_frame == nullptr) {
    // This frame has to come before xfinish_statbar, which places the lights and the message to
    // the left of it and does nothing on a second call.
    Widget frame = XtVaCreateManagedWidget("pos_frame", xmFrameWidgetClass, bar->statbar,
                                           XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment,
                                           XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, NULL);
    // The width is fixed and recomputing is off, so the field does not change size with each
    // position and push the lights about.
    bar->pos_text = XtVaCreateManagedWidget("position", xmLabelWidgetClass, frame, XmNalignment,
                                            XmALIGNMENT_END, XmNwidth, v->pos_wdth,
                                            XmNrecomputeSize, False, NULL);
    set_label(bar->pos_text, "00.0000 N, 00.0000 W ");
    xfinish_statbar(window, frame);
  }
  // Step 3: the top strip, beside the legend pane when it is shown.
  bool shown = legend->cShow == 'Y';
  v->news1 = XtVaCreateManagedWidget("news1", xmFormWidgetClass, work, XmNtopAttachment,
                                     XmATTACH_FORM, NULL);
  // The strip carries the split between map and legend. The bottom strip and the canvas frame are
  // attached to its sides, so moving this one widget moves them too, which is how legend_key shows
  // and hides the pane later.
  attach_strip(v, shown);
  // Step 4: the bottom strip under it, as wide.
  v->news2 = XtVaCreateManagedWidget("news2", xmFormWidgetClass, work, XmNbottomAttachment,
                                     XmATTACH_FORM, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET,
                                     XmNleftWidget, v->news1, XmNrightAttachment,
                                     XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, v->news1, NULL);
  // Step 5: the corner labels asked for.
  if (v->eNEWS & 8) v->nw_label = corner_label(v->news1, "nw_label", true);
  if (v->eNEWS & 1) v->ne_label = corner_label(v->news1, "ne_label", false);
  if (v->eNEWS & 2) v->sw_label = corner_label(v->news2, "sw_label", true);
  if (v->eNEWS & 4) v->se_label = corner_label(v->news2, "se_label", false);
  // Step 6: the legend pane on its side.
  if (legend->cSide != 'X') {
    if (legend->cSide != 'L' && legend->cSide != 'R') {
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
    }
    bool left = legend->cSide == 'L';
    // The pane is created unmanaged and takes part in the layout only if the legend is shown. It
    // is made for a hidden legend as well, so that a later S finds it ready.
    legend->frame =
        XtVaCreateWidget("legend_pane", xmScrolledWindowWidgetClass, work, XmNscrollingPolicy,
                         XmAUTOMATIC, XmNscrollBarDisplayPolicy, XmSTATIC, XmNscrollBarPlacement,
                         left ? XmBOTTOM_LEFT : XmBOTTOM_RIGHT, XmNbottomAttachment, XmATTACH_FORM,
                         XmNbottomOffset, 0, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                         v->news1, XmNtopOffset, 0, XmNleftOffset, 0, XmNrightOffset, 0, NULL);
    if (left)
      XtVaSetValues(legend->frame, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                    XmATTACH_WIDGET, XmNrightWidget, v->news1, NULL);
    else
      XtVaSetValues(legend->frame, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, v->news1,
                    XmNrightAttachment, XmATTACH_FORM, NULL);
    if (legend->cShow == 'Y') XtManageChild(legend->frame);
  }
  // Step 7: the canvas frame between the strips.
  canvas->frame = XtVaCreateManagedWidget(
      "map_frame", xmFrameWidgetClass, work, XmNshadowType, XmSHADOW_IN, XmNshadowThickness, 2,
      XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, v->news1, XmNtopOffset, 1,
      XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, v->news2, XmNbottomOffset, 0,
      XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, v->news1, XmNleftOffset, 5,
      XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, v->news1, XmNrightOffset, 5,
      NULL);
  // Step 8: the legend's drawing area, then the canvas.
  if (legend->cSide == 'X')
    legend->cShow = 'N';
  else if (xhooks.make_legend != nullptr && xhooks.make_legend(window) != 0)
    return -1;
  if (xmake_xcanvas(window) != 0) return -1;
  // Step 9: the pointer stands at the map's south-east corner; the read-out
  // stays blank until the pointer comes onto the map.
  v->dPos.x = v->news.e;
  v->dPos.y = v->news.s;
  // Written into the field directly: the status bar's shown state is
  // settled only once the window's usage is built.
  set_label(bar->pos_text, v->bPosShown ? xform_latlon(window, v->dPos.x, v->dPos.y) : " ");
  return 0;
}

// The counts of piecons, rasters and vectors must be final, as the arrays are sized from them. The
// old arrays go first, so the call can be repeated when the counts change, but the orders they
// held are lost.
int xfinish_xviewer(tXWINDOW *window) {
  static const char FUNCTION[] = "xfinish_xviewer";
  tXVIEWER *v = xviewer_checked(window, FUNCTION, err(XERR_NOWIN), "2");
  if (v == nullptr) return -1;
  free(v->pPieconOrder);
  free(v->pRasterOrder);
  free(v->pVectorOrder);
  // Two entries beyond the count are kept, zeroed, so the array is not empty even when there are
  // no piecons; the two arrays after it follow the same rule.
  v->pPieconOrder = static_cast<int *>(calloc(static_cast<size_t>(v->nPiecons) + 2, sizeof(int)));
  v->pRasterOrder = static_cast<int *>(calloc(static_cast<size_t>(v->nRasters) + 2, sizeof(int)));
  v->pVectorOrder = static_cast<int *>(calloc(static_cast<size_t>(v->nVectors) + 2, sizeof(int)));
  // Arrays that were obtained stay with the viewer, and the next call or xfree_xviewer releases
  // them.
  if (v->pPieconOrder == nullptr || v->pRasterOrder == nullptr || v->pVectorOrder == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return -1;
  }
  return 0;
}

// Copes with a viewer that is only partly built, because xinit_xviewer calls it after a failed
// allocation. The window's usage is left as it is, so that caller resets it itself.
int xfree_xviewer(tXWINDOW *window) {
  if (window == nullptr || window->pViewer == nullptr) return 0;
  tXVIEWER *v = window->pViewer;
  free(v->pPieconOrder);
  free(v->pRasterOrder);
  free(v->pVectorOrder);
  Display *display = window->papp != nullptr && window->papp->pmon != nullptr
                         ? window->papp->pmon->display
                         : nullptr;
  if (v->pcan != nullptr) {
    tXCANVAS *canvas = v->pcan;
    // Images, pixmaps and fonts belong to a display connection, so they can be given back only
    // while the display is known; plain memory is freed in either case.
    if (display != nullptr) xdelete_xcanvas_images(window);
    // The points of each band are freed before the band that holds the pointer to them.
    for (tXDOODLER *band : {canvas->poly, canvas->zbox})
      if (band != nullptr) free(band->pline);
    free(canvas->poly);
    free(canvas->zbox);
    free(canvas->ovly_pline);
    free(canvas->ovly_pairs);
    free(canvas);
  }
  if (v->pleg != nullptr) {
    tXLEGEND *legend = v->pleg;
    if (display != nullptr) {
      if (legend->pixmap != 0) XFreePixmap(display, legend->pixmap);
      if (legend->font != nullptr) XFreeFont(display, legend->font);
      if (legend->t_font != nullptr) XFreeFont(display, legend->t_font);
    }
    free(legend);
  }
  free(v);
  // With the pointer cleared, a second call returns at once instead of freeing the same blocks
  // again.
  window->pViewer = nullptr;
  return 0;
}

int xredraw_xviewer(tXWINDOW *window, int flags) {
  static const char FUNCTION[] = "xredraw_xviewer";
  if (xviewer_checked(window, FUNCTION, "1", "2") == nullptr) return -1;
  // The cursor is switched for the length of the drawing. Both outcomes run on to the call that
  // switches it back, so an early return must not be added in between.
  xset_xcursor(window, 1);
  int result = 0;
  // The legend is drawn first, and if it fails the map is not drawn at all. Without a legend hook
  // the map is drawn directly.
  if (xhooks.redraw_legend != nullptr && xhooks.redraw_legend(window, flags) != 0)
    result = -1;
  else if (xredraw_xgeomap(window, flags) != 0)
    result = -1;
  xset_xcursor(window, 0);
  return result;
}

int xshow_news(tXWINDOW *window) {
  static const char FUNCTION[] = "xshow_news";
  if (window == nullptr || window->pViewer == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  // Before the application is realized there is nothing on the screen to write to, so the call
  // succeeds without doing anything; request_changed relies on this while keys are set early.
  if (!realized(window)) return 0;
  tXVIEWER *v = window->pViewer;
  // Two labels stand side by side in each strip, so the canvas must be wider than two fields. With
  // pos_wdth at 190, a canvas of 381 shows all four corners and one of 380 only south-east and
  // north-west.
  bool all = 2 * v->pos_wdth < v->pcan->wdth;
  // South-east, north-east, north-west, south-west, in that order; a narrow
  // canvas keeps only the two opposite corners.
  set_label(v->se_label, xform_latlon(window, v->news.e, v->news.s));
  set_label(v->ne_label, all ? xform_latlon(window, v->news.e, v->news.n) : " ");
  set_label(v->nw_label, xform_latlon(window, v->news.w, v->news.n));
  set_label(v->sw_label, all ? xform_latlon(window, v->news.w, v->news.s) : " ");
  // The labels are sent out at once, since set_label here, unlike the status bar's, does not
  // update the display itself.
  flush_now(window->xid);
  return 0;
}

// The canvas must already hold the pointer's pixel in pos_x and pos_y; this call turns it into
// coordinates, keeps them in dPos and writes them to the status bar.
int xshow_xviewer_xpos(tXWINDOW *window) {
  static const char FUNCTION[] = "xshow_xviewer_xpos";
  tXCANVAS *canvas = xget_xcanvas_structure(window, FUNCTION);
  if (canvas == nullptr || window->pViewer == nullptr) return -1;
  tXVIEWER *v = window->pViewer;
  tDD point = xviewer_point(v, canvas->pos_x, canvas->pos_y);
  // Never a position outside the universe, even over the margins.
  v->dPos.x = clamp(point.x, v->univ.w, v->univ.e);
  v->dPos.y = clamp(point.y, v->univ.s, v->univ.n);
  // From here on the read-out counts as started, and xmake_xviewer would write a position instead
  // of a blank.
  v->bPosShown = True;
  xshow_xpos(window, xform_latlon(window, v->dPos.x, v->dPos.y));
  return 0;
}
