// The cursor-position dialog: the longitude and latitude under the pointer
// while one point or a polygon is picked on the viewer's drawing area.  A
// polygon's edges and the rubber bands from the pointer to its last and
// first vertices are drawn in the viewer's pixmap with exclusive or, so that
// drawing a line again removes it; the pixmap is then copied to the window.
//
// drawn and vertices are signed: the drawing area's resize stores 255 in
// drawn (read as -1: redraw the open polygon from its map coordinates), and
// an owner negates vertices to ask for the erasure of a closed polygon.
#include "common_external.h"

#include <Xm/PushB.h>

#include <cstdlib>

#include "shared_dialog.h"

namespace {

// The dialog's own state: the value labels with the values they show and
// the graphics context of the lines with its colour.
struct cursor_dialog_state {
  Widget lon_label = nullptr, lat_label = nullptr;
  double shown_lon = 0.0, shown_lat = 0.0;
  GC gc = nullptr;
  Display *gc_display = nullptr;
} state;

struct point {
  int x, y;
};

void coordinate_text(unsigned char latitude, double value, char *text) {
  if (!format_coordinate(latitude, 1, 1, 0, value, text)) text[0] = '\0';
}

// The line colour: cell 0 on 8-bit displays, else grey 20000 of 65535.
unsigned long line_colour() {
  if (displa.bits_per_pixel == 8) return displa.colors[0];
  XColor grey;
  grey.red = grey.green = grey.blue = DISPLAY_NO_DATA_INTENSITY;
  grey.flags = DoRed | DoGreen | DoBlue;
  grey.pixel = 0;
  XAllocColor(displa.parent_display, displa.colormap, &grey);
  return grey.pixel;
}

// The XOR context on the pixmap, made on first use (null without a view).
GC xor_gc() {
  Display *display = displa.parent_display;
  if (display == nullptr || displa.pixmap == 0) return nullptr;
  if (state.gc == nullptr || state.gc_display != display) {
    state.gc = XCreateGC(display, displa.pixmap, 0, nullptr);
    state.gc_display = display;
  }
  XSetForeground(display, state.gc, line_colour());
  XSetFunction(display, state.gc, GXxor);
  return state.gc;
}

void release_gc() {
  if (state.gc != nullptr && state.gc_display != nullptr) XFreeGC(state.gc_display, state.gc);
  state.gc = nullptr;
  state.gc_display = nullptr;
}

void line(GC gc, point a, point b) {
  XDrawLine(displa.parent_display, displa.pixmap, gc, a.x, a.y, b.x, b.y);
}

point screen_point(int32_t k) {
  return {cursor_pos.screen_coordinates[2 * k], cursor_pos.screen_coordinates[2 * k + 1]};
}

// The lines on the screen of a polygon of n vertices (open) or of n - 1
// vertices and the closing press (closed), drawn once more to remove them.
// The previous pointer position stands for the pointer's ends of the bands.
// Each line is drawn from the end it was drawn from (an edge from its later
// vertex, which was the pointer then), so that exclusive or takes exactly
// its pixels off whatever way the server rasterises a line.
void erase_polygon(GC gc, int32_t n, bool open) {
  if (n <= 0 || cursor_pos.screen_coordinates == nullptr) return;
  const point pointer = {cursor_pos.lastx, cursor_pos.lasty};
  if (open) {
    for (int32_t k = 0; k + 1 < n; ++k) line(gc, screen_point(k + 1), screen_point(k));
    line(gc, pointer, screen_point(n - 1));
    if (n > 1) line(gc, pointer, screen_point(0));
    return;
  }
  if (n == 3) {
    // the edge and the closing line coincide
    line(gc, screen_point(1), screen_point(0));
    return;
  }
  for (int32_t k = 0; k + 1 < n - 1; ++k) line(gc, screen_point(k + 1), screen_point(k));
  if (n >= 2) line(gc, screen_point(n - 2), screen_point(0));
}

// Step 3.3: the open polygon's pixels again from its map coordinates (the
// drawing area changed under it) and its edges.
void redraw_from_map(GC gc) {
  const int32_t n = cursor_pos.vertices;
  for (int32_t k = 0; k <= n; ++k) {
    cursor_pos.screen_coordinates[2 * k] = static_cast<int>(
        (cursor_pos.coordinates[2 * k] - displa.min_lon) / displa.x_axis_resolution);
    cursor_pos.screen_coordinates[2 * k + 1] = static_cast<int>(
        (displa.max_lat - cursor_pos.coordinates[2 * k + 1]) / displa.y_axis_resolution);
  }
  cursor_pos.anchorx = cursor_pos.screen_coordinates[2 * (n - 1)];
  cursor_pos.anchory = cursor_pos.screen_coordinates[2 * (n - 1) + 1];
  cursor_pos.firstx = cursor_pos.screen_coordinates[0];
  cursor_pos.firsty = cursor_pos.screen_coordinates[1];
  for (int32_t k = 0; k + 1 < n; ++k) line(gc, screen_point(k + 1), screen_point(k));
}

void update_labels() {
  char text[64];
  if (cursor_pos.lon != state.shown_lon) {
    coordinate_text(COORDINATE_LONGITUDE, cursor_pos.lon, text);
    shared_dialog_set_label(state.lon_label, text);
    state.shown_lon = cursor_pos.lon;
  }
  if (cursor_pos.lat != state.shown_lat) {
    coordinate_text(COORDINATE_LATITUDE, cursor_pos.lat, text);
    shared_dialog_set_label(state.lat_label, text);
    state.shown_lat = cursor_pos.lat;
  }
}

// Step 3: a polygon in progress.
void draw_progress() {
  GC gc = xor_gc();
  if (gc == nullptr || cursor_pos.screen_coordinates == nullptr) return;
  const point last = {cursor_pos.lastx, cursor_pos.lasty};
  const point anchor = {cursor_pos.anchorx, cursor_pos.anchory};
  const point first = {cursor_pos.firstx, cursor_pos.firsty};
  const int32_t n = cursor_pos.vertices;
  // Step 3.1: the bands of the previous update
  if (cursor_pos.drawn == 1) {
    if (cursor_pos.erase == 2) line(gc, last, anchor);
    if (n > 1 && cursor_pos.erase != 0 && (n > 2 || cursor_pos.erase == 2)) line(gc, last, first);
  }
  // Steps 3.2 and 3.3: the polygon drawn again from its map coordinates after a redraw
  if (cursor_pos.drawn == -1 && cursor_pos.coordinates != nullptr) redraw_from_map(gc);
  // Step 3.4: the bands from the pointer to the last and the first vertex
  const point next = {cursor_pos.nextx, cursor_pos.nexty};
  line(gc, next, {cursor_pos.anchorx, cursor_pos.anchory});
  if (n > 1) line(gc, next, {cursor_pos.firstx, cursor_pos.firsty});
  // Step 3.5: the drawing shown
  XSetFunction(displa.parent_display, gc, GXcopy);
  show_display_pixmap();
  cursor_pos.drawn = 1;
  cursor_pos.erase = 2;
}

}  // namespace

void cursor_position(void) {
  if (cursor_pos.bulletin_board != nullptr || cursor_pos.parent == nullptr) return;
  // Step 1: the position shown first
  state.shown_lon = cursor_pos.lon;
  state.shown_lat = cursor_pos.lat;
  // Step 2: the dialog board and its callbacks
  Widget board = shared_dialog_board(cursor_pos.parent, "cursor_position bulletin board",
                                     cursor_pos.caption, 480, 90, 125, 20);
  XtAddCallback(board, XmNdestroyCallback, cursor_position_99, nullptr);
  XtAddCallback(board, XmNfocusCallback, cursor_position_97, nullptr);
  cursor_pos.bulletin_board = board;
  // Step 3: the longitude and latitude labels
  char text[64];
  shared_dialog_label(board, "Longitude:", "Longitude:", 125, 20);
  shared_dialog_label(board, "Latitude:", "Latitude:", 125, 45);
  coordinate_text(COORDINATE_LONGITUDE, cursor_pos.lon, text);
  state.lon_label = shared_dialog_label(board, "cursor_position longitude", text, 217, 20);
  coordinate_text(COORDINATE_LATITUDE, cursor_pos.lat, text);
  state.lat_label = shared_dialog_label(board, "cursor_position latitude", text, 217, 45);
  // Step 4: takes the dialog's default button and focus
  XmString empty = shared_dialog_string("", "MED");
  XtVaCreateManagedWidget("", xmPushButtonWidgetClass, board, XmNx, 20, XmNy, 20, XmNwidth, 0,
                          XmNheight, 0, XmNlabelString, empty, NULL);
  XmStringFree(empty);
  // Step 5: show the dialog and register it with the cursors
  XtManageChild(board);
  force_update(board);
  manage_cursors(1, board);
  // the drawing area's cursor for the input mode
  const struct { unsigned char region, cursor; } cursors[] = {{254, 5}, {1, 4}, {4, 9}, {5, 10}};
  for (const auto &c : cursors)
    if (displa.region == c.region) manage_cursors(c.cursor, nullptr);
}

void cursor_position_aa(void) {
  if (cursor_pos.bulletin_board == nullptr) return;
  // Step 1: the labels follow the pointer
  update_labels();
  // Step 2: a point mode draws no band
  if (cursor_pos.mode == 1) return;
  // Steps 3 and 4: the band of a polygon or a line in progress
  if (cursor_pos.vertices > 0) {
    draw_progress();
  } else if (cursor_pos.drawn == 1) {
    GC gc = xor_gc();
    if (gc != nullptr) {
      erase_polygon(gc, -cursor_pos.vertices, cursor_pos.polygon_open == 1);
      XSetFunction(displa.parent_display, gc, GXcopy);
      show_display_pixmap();
    }
    cursor_pos.drawn = 0;
  }
  // Step 5: the pointer's position noted for the next update
  cursor_pos.lastx = cursor_pos.nextx;
  cursor_pos.lasty = cursor_pos.nexty;
}

void cursor_position_97(Widget, XtPointer, XtPointer) {
  cursor_position_98();
}

void cursor_position_98(void) {
  shared_dialog_hint(cursor_pos.mode == 1
                         ? "Position cursor on coordinate and press mouse button ..."
                         : "Position cursor on coordinate and press mouse button  ( Button 2 "
                           "closes polygon ) ...");
}

void cursor_position_99(Widget widget, XtPointer, XtPointer) {
  // Step 1: the last band erased
  if (cursor_pos.mode != 1 && cursor_pos.drawn == 1) {
    GC gc = xor_gc();
    if (gc != nullptr) {
      const int32_t n = cursor_pos.vertices < 0 ? -cursor_pos.vertices : cursor_pos.vertices;
      erase_polygon(gc, n, cursor_pos.polygon_open == 1);
      XSetFunction(displa.parent_display, gc, GXcopy);
      show_display_pixmap();
    }
    cursor_pos.drawn = 0;
  }
  release_gc();
  // Step 2: the cursors handed back
  manage_cursors(255, widget);
  if (displa.region != 255) manage_cursors(6, nullptr);
  if (displa.region == 2) manage_cursors(8, nullptr);
  // Step 3: the dialog forgotten
  state.lon_label = state.lat_label = nullptr;
  cursor_pos.bulletin_board = nullptr;
  cursor_pos.parent = nullptr;
}
