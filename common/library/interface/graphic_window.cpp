// The graphic window dialog: a processing region dragged with the mouse on
// the map.  A rubber band follows the pointer in the map's pixmap, drawn
// with exclusive or so that drawing the same rectangle again erases it, and
// the dialog shows the region's limits as they change.  The region lives in
// graphic_windo; the map drawing in displa.
#include "common_external.h"

#include <Xm/PushB.h>

#include <algorithm>
#include <cmath>

#include "shared_dialog.h"

namespace {

// The dialog's own state: its four value labels with the values they show,
// and the rubber band's graphics context, colour and last rectangle.
struct rubber_band_state {
  Widget labels[4] = {nullptr, nullptr, nullptr, nullptr};
  double shown[4] = {0, 0, 0, 0};
  GC gc = nullptr;
  Display *gc_display = nullptr;
  bool colour_allocated = false;
  unsigned long colour = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the rectangle now drawn
} state;

const char *const CAPTIONS[4] = {
    "Minimum Longitude:", "Maximum Longitude:", "Minimum Latitude:", "Maximum Latitude:"};
const char *const LABEL_NAMES[4] = {
    "graphic_window minimum longitude", "graphic_window maximum longitude",
    "graphic_window minimum latitude", "graphic_window maximum latitude"};

double limit(int k) {
  switch (k) {
    case 0:
      return graphic_windo.min_lon;
    case 1:
      return graphic_windo.max_lon;
    case 2:
      return graphic_windo.min_lat;
    default:
      return graphic_windo.max_lat;
  }
}

// The text of a limit: approximate, wide form, whole seconds.
void limit_text(int k, char *text) {
  if (!format_coordinate(k < 2 ? COORDINATE_LONGITUDE : COORDINATE_LATITUDE, 1, 1, 0, limit(k),
                         text))
    text[0] = '\0';
}

// The band's graphics context on the map pixmap, made on first use.
GC band_gc() {
  Display *display = displa.parent_display;
  if (state.gc != nullptr && state.gc_display == display) return state.gc;
  if (display == nullptr || displa.pixmap == 0) return nullptr;
  unsigned long pixel = 0;
  if (displa.bits_per_pixel == 8) {
    pixel = displa.colors[0];
  } else {
    XColor grey;
    grey.red = grey.green = grey.blue = 20000;
    grey.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display, displa.colormap, &grey)) {
      pixel = grey.pixel;
      state.colour_allocated = true;
      state.colour = grey.pixel;
    }
  }
  state.gc = XCreateGC(display, displa.pixmap, 0, nullptr);
  state.gc_display = display;
  XSetForeground(display, state.gc, pixel);
  return state.gc;
}

void release_band_gc() {
  if (state.gc != nullptr && state.gc_display != nullptr) {
    XFreeGC(state.gc_display, state.gc);
    if (state.colour_allocated && displa.colormap != 0)
      XFreeColors(state.gc_display, displa.colormap, &state.colour, 1, 0);
  }
  state.gc = nullptr;
  state.gc_display = nullptr;
  state.colour_allocated = false;
}

// Draws the rectangle's outline with exclusive or: a second drawing erases it.
void draw_band(int x0, int y0, int x1, int y1) {
  GC gc = band_gc();
  if (gc == nullptr) return;
  XSetFunction(displa.parent_display, gc, GXxor);
  XDrawRectangle(displa.parent_display, displa.pixmap, gc, x0, y0,
                 static_cast<unsigned int>(x1 - x0), static_cast<unsigned int>(y1 - y0));
  XSetFunction(displa.parent_display, gc, GXcopy);
}

void show_map() {
  if (displa.parent_display == nullptr || displa.pixmap == 0 || displa.drawable == 0) return;
  GC gc = band_gc();
  if (gc == nullptr) return;
  XCopyArea(displa.parent_display, displa.pixmap, displa.drawable, gc, 0, 0,
            static_cast<unsigned int>(displa.width), static_cast<unsigned int>(displa.height), 0,
            0);
  XFlush(displa.parent_display);
}

void erase_band() {
  if (graphic_windo.drawn != 1) return;
  draw_band(state.x0, state.y0, state.x1, state.y1);
  show_map();
  graphic_windo.drawn = 0;
}

}  // namespace

void graphic_window(void) {
  if (graphic_windo.bulletin_board != nullptr) return;
  // Without a parent the toolkit would end the program; refuse instead.
  if (graphic_windo.parent == nullptr) {
    static const char FUNCTION[] = "graphic_window";
    report_failure(-1, "No parent window for the graphic window dialog", FUNCTION, 0);
    return;
  }
  // Step 1: the first corner at the pointer
  graphic_windo.first = 1;
  graphic_windo.first_lon = graphic_windo.min_lon = graphic_windo.max_lon = graphic_windo.lon;
  graphic_windo.first_lat = graphic_windo.min_lat = graphic_windo.max_lat = graphic_windo.lat;
  // Step 2: the dialog board and its callbacks
  Widget board = shared_dialog_board(graphic_windo.parent, "graphic_window bulletin board",
                                     graphic_windo.caption, 560, 140, 125, 20);
  XtAddCallback(board, XmNdestroyCallback, graphic_window_99, nullptr);
  XtAddCallback(board, XmNfocusCallback, graphic_window_97, nullptr);
  graphic_windo.bulletin_board = board;
  // Step 3: a caption and a value label for each of the four limits
  for (int k = 0; k < 4; ++k) {
    char text[32];
    limit_text(k, text);
    state.shown[k] = limit(k);
    shared_dialog_label(board, CAPTIONS[k], CAPTIONS[k], 125, static_cast<Position>(20 + 25 * k));
    state.labels[k] =
        shared_dialog_label(board, LABEL_NAMES[k], text, 300, static_cast<Position>(20 + 25 * k));
  }
  // Step 4: takes the dialog's default button and focus
  XmString empty = shared_dialog_string("", "MED");
  XtVaCreateManagedWidget("graphic_window button", xmPushButtonWidgetClass, board, XmNx, 20, XmNy,
                          20, XmNwidth, 0, XmNheight, 0, XmNlabelString, empty, NULL);
  XmStringFree(empty);
  // Step 5: show the dialog, register it with the cursors and give the map its box cursor
  XtManageChild(board);
  force_update(board);
  manage_cursors(1, board);
  manage_cursors(8, nullptr);
}

void graphic_window_aa(void) {
  if (graphic_windo.bulletin_board == nullptr) return;
  struct graphic_window &g = graphic_windo;
  // Step 1: the box spanned by the first corner and the pointer
  if (g.first == 1) {
    g.first_lon = g.min_lon = g.max_lon = g.lon;
    g.first_lat = g.min_lat = g.max_lat = g.lat;
  } else {
    g.min_lon = std::fmin(g.first_lon, g.lon);
    g.max_lon = std::fmax(g.first_lon, g.lon);
    g.min_lat = std::fmin(g.first_lat, g.lat);
    g.max_lat = std::fmax(g.first_lat, g.lat);
  }
  // Step 2: only a label whose value changed is rewritten
  for (int k = 0; k < 4; ++k) {
    double value = limit(k);
    if (value == state.shown[k]) continue;
    char text[32];
    limit_text(k, text);
    shared_dialog_set_label(state.labels[k], text);
    state.shown[k] = value;
  }
  // Step 3: the last band erased and the new one drawn
  if (g.first == 0) {
    erase_band();
    if (g.drawn == -1) {
      g.firstx = static_cast<int>((g.first_lon - displa.min_lon) / displa.x_axis_resolution);
      g.firsty = static_cast<int>((displa.max_lat - g.first_lat) / displa.y_axis_resolution);
    }
    state.x0 = std::min(g.firstx, g.secondx);
    state.x1 = std::max(g.firstx, g.secondx);
    state.y0 = std::min(g.firsty, g.secondy);
    state.y1 = std::max(g.firsty, g.secondy);
    draw_band(state.x0, state.y0, state.x1, state.y1);
    show_map();
    g.drawn = 1;
  } else {
    erase_band();
  }
}

void graphic_window_97(Widget, XtPointer, XtPointer) {
  graphic_window_98();
}

void graphic_window_98(void) {
  shared_dialog_hint("Position cursor on processing region corners and press mouse button ...");
}

void graphic_window_99(Widget widget, XtPointer, XtPointer) {
  erase_band();
  release_band_gc();
  manage_cursors(255, widget);
  // The map's cursor follows its pointing mode again.
  if (displa.region != 254) manage_cursors(6, nullptr);
  switch (displa.region) {
    case 1:
      manage_cursors(4, nullptr);
      break;
    case 4:
      manage_cursors(9, nullptr);
      break;
    case 5:
      manage_cursors(10, nullptr);
      break;
    default:
      break;
  }
  for (Widget &label : state.labels) label = nullptr;
  // The parent the caller gave stays: the next opening builds over it.
  graphic_windo.bulletin_board = nullptr;
  graphic_windo.first = 1;
}
