// The map canvas's hooks of a module program: its input, exposure, pointer
// motion and size handed to the viewer engine and to the open picking
// dialogs.
#include "common_external.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/Label.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Only the first call of each pair acts (a canvas reports each input twice).
bool pairing_toggle = false;

// Capacity grows in steps of this many vertices: the first vertex reserves room for 256, and the
// 257th raises it to 512.
constexpr int32_t VERTEX_STEP = 256;

// Frees both vertex arrays: the polygon is empty.
void drop_vertex_arrays() {
  // free accepts null, so this may run on a polygon that is already empty. The pointers must then
  // be cleared, because size_vertex_arrays passes them to realloc, which needs null or a live
  // block.
  free(cursor_pos.coordinates);
  free(cursor_pos.screen_coordinates);
  cursor_pos.coordinates = nullptr;
  cursor_pos.screen_coordinates = nullptr;
  cursor_pos.vertices = 0;
}

// Room for max_vertices + 1 coordinate pairs and max_vertices + 2 screen
// points; on failure both arrays are gone and the polygon is empty.
Boolean size_vertex_arrays(int32_t max_vertices, bool first) {
  // Failures are reported under the public entry's name; the id tells the first allocation (1)
  // from a later growth (2).
  static const char FUNCTION[] = "drawing_area_input";
  const int32_t id = first ? 1 : 2;
  // The result goes into a local first, because a failed realloc leaves the old block allocated
  // and drop_vertex_arrays still has to free it. A maximum of 256 gives 257 pairs, the extra one
  // holding the closing copy of the first vertex.
  double *coordinates = static_cast<double *>(
      realloc(cursor_pos.coordinates, sizeof(double) * 2 * static_cast<size_t>(max_vertices + 1)));
  if (coordinates == nullptr) {
    drop_vertex_arrays();
    return report_failure(300, "user polygon coordinates", FUNCTION, id);
  }
  cursor_pos.coordinates = coordinates;
  int *screen = static_cast<int *>(realloc(
      cursor_pos.screen_coordinates, sizeof(int) * 2 * static_cast<size_t>(max_vertices + 2)));
  if (screen == nullptr) {
    drop_vertex_arrays();
    return report_failure(300, "user polygon screen coordinates", FUNCTION, id);
  }
  cursor_pos.screen_coordinates = screen;
  // Raised only after both arrays have grown, so the recorded capacity never exceeds the room in
  // either one.
  cursor_pos.max_vertices = max_vertices;
  return True;
}

// Appends the recorded pointer position as a vertex, and with button 2 also finishes the polygon.
// It returns False only when memory runs out, and the polygon is then empty.
Boolean add_vertex(unsigned char button) {
  const int32_t n = cursor_pos.vertices < 0 ? 0 : cursor_pos.vertices;
  if (n == 0) {
    drop_vertex_arrays();
    if (!size_vertex_arrays(VERTEX_STEP, true)) return False;
  } else if (n >= cursor_pos.max_vertices) {
    if (!size_vertex_arrays(cursor_pos.max_vertices + VERTEX_STEP, false)) return False;
  }
  double *c = cursor_pos.coordinates;
  int *s = cursor_pos.screen_coordinates;
  // Longitude or x takes the even slot and latitude or y the odd one. The new vertex overwrites
  // the previous closing pair: with n = 2 it lands in slots 4 and 5, and the first vertex is
  // copied again into 6 and 7.
  c[2 * n] = cursor_pos.lon;
  c[2 * n + 1] = cursor_pos.lat;
  s[2 * n] = cursor_pos.lastx;
  s[2 * n + 1] = cursor_pos.lasty;
  // The polygon in the arrays is always closed.
  c[2 * n + 2] = c[0];
  c[2 * n + 3] = c[1];
  s[2 * n + 2] = s[0];
  s[2 * n + 3] = s[1];
  cursor_pos.anchorx = cursor_pos.lastx;
  cursor_pos.anchory = cursor_pos.lasty;
  if (n == 0) {
    cursor_pos.firstx = cursor_pos.lastx;
    cursor_pos.firsty = cursor_pos.lasty;
    cursor_pos.erase = 0;
  } else {
    cursor_pos.erase = 1;
  }
  cursor_pos.vertices = n + 1;
  // The finished count includes the closing pair: if button 2 sets the third vertex, vertices
  // becomes 3 and then 4. Before that, the closing pair is stored but not counted.
  if (button == 2) {
    // The record is settled before the widget is destroyed, so a destroy callback already finds
    // the polygon closed and region 0.
    Widget board = cursor_pos.bulletin_board;
    cursor_pos.polygon_open = 0;
    cursor_pos.vertices += 1;
    displa.region = 0;
    if (board != nullptr) XtDestroyWidget(board);
  }
  return True;
}

// The arrow keys move the pointer one pixel inside the image.
void warp_pointer(XKeyEvent *key, KeySym symbol) {
  int dx = 0, dy = 0;
  switch (symbol) {
    case XK_Left:
      dx = -1;
      break;
    case XK_Right:
      dx = 1;
      break;
    case XK_Up:
      dy = -1;
      break;
    case XK_Down:
      dy = 1;
      break;
    default:
      return;
  }
  const int x = key->x + displa.x_axis_origin + dx;
  const int y = key->y + displa.y_axis_origin + dy;
  // Steps that would leave the image are dropped, not clamped. With origin 0 and width 800, Right
  // at x = 799 gives 800, beyond the last column, and the pointer stays.
  if (x < displa.x_axis_origin || y < displa.y_axis_origin ||
      x > displa.x_axis_origin + displa.width - 1 || y > displa.y_axis_origin + displa.height - 1)
    return;
  // The server moves the pointer only if it currently lies inside the source rectangle, which is
  // the image area here.
  XWarpPointer(key->display, key->window, key->window, displa.x_axis_origin, displa.y_axis_origin,
               displa.width, displa.height, x, y);
}

// Reduces an event to 1 (Button1 or space), 2 (Button2 or Return) or 0 for no selection. A button
// release gives the same number as its press, so drawing_area_input relies on its toggle to act
// once. Arrow keys move the pointer as a side effect and still return 0.
unsigned char event_button(XEvent *event) {
  if (event == nullptr) return 0;
  if (event->type == ButtonPress || event->type == ButtonRelease) {
    if (event->xbutton.button == Button1) return 1;
    if (event->xbutton.button == Button2) return 2;
    return 0;
  }
  if (event->type != KeyPress) return 0;
  char text[8];
  KeySym symbol = NoSymbol;
  // Only the key symbol is wanted; the text buffer is never read.
  XLookupString(&event->xkey, text, sizeof text, &symbol, nullptr);
  if (symbol == XK_space) return 1;
  if (symbol == XK_Return) return 2;
  warp_pointer(&event->xkey, symbol);
  return 0;
}

// The flag is 0 for a longitude and 1 for a latitude, as cursor_read_out passes it.
std::string coordinate_text(unsigned char latitude, double value) {
  char text[64] = "";
  format_coordinate(latitude, 1, 1, 0, value, text);
  return text;
}

}  // namespace

// Makes the next input count as the first of a pair. If a pair was left half finished, that input
// would otherwise be swallowed.
void drawing_area_input_reset(void) {
  pairing_toggle = false;
}

// Sets button to 0 when the input is not a selection or is the second of a pair. The result is
// False only when add_vertex fails.
Boolean drawing_area_input(XtPointer call_data, unsigned char *button) {
  if (pairing_toggle) {
    pairing_toggle = false;
    *button = 0;
    return True;
  }
  // Set before the event is examined, so an arrow key press, which yields 0, still pairs with its
  // release.
  pairing_toggle = true;
  auto *data = static_cast<XmDrawingAreaCallbackStruct *>(call_data);
  *button = event_button(data != nullptr ? data->event : nullptr);
  if (*button == 0) return True;
  // An open query dialog gets the selection first, whichever of the other dialogs is also open.
  if (query_disp.bulletin_board != nullptr) query_displayed_bb();
  if (cursor_pos.bulletin_board == nullptr) {
    if (graphic_windo.bulletin_board != nullptr) {
      // A region of 255 takes two selections: the first clears the flag, after which move_cursor
      // tracks the second corner, and the next one ends the choice and closes the dialog.
      if (displa.region == 255) {
        if (graphic_windo.first) {
          graphic_windo.first = 0;
        } else {
          Widget board = graphic_windo.bulletin_board;
          displa.region = 0;
          graphic_windo.window_open = 0;
          XtDestroyWidget(board);
        }
      } else if (displa.region == 2) {
        // The same two selections apply here, but the second is handed to view_dialog_08_aa
        // instead of closing the dialog at this point.
        if (graphic_windo.first)
          graphic_windo.first = 0;
        else
          view_dialog_08_aa();
      }
    }
    return True;
  }
  switch (displa.region) {
    case 254:
      return add_vertex(*button);
    case 1:
      view_dialog_07_aa(0);
      break;
    case 4:
      view_dialog_10_aa();
      break;
    case 5:
      view_dialog_11_aa();
      break;
    default:
      break;
  }
  return True;
}

// The expose count tells how many more events of the same series follow. For counts 2, 1, 0 the
// picture is shown once, at the last.
void expose_drawing_area(unsigned char initialized, XtPointer call_data) {
  auto *data = static_cast<XmDrawingAreaCallbackStruct *>(call_data);
  if (!initialized || data == nullptr || data->event == nullptr || data->event->type != Expose ||
      data->event->xexpose.count != 0)
    return;
  show_display_pixmap();
}

std::string cursor_read_out(int x, int y) {
  // The half pixel addresses the pixel's centre. With min_lon -100 and a resolution of 0.01, x = 0
  // gives -99.995. Rows count downwards from the north edge, so latitude is subtracted from
  // max_lat.
  const double lon = displa.min_lon + (x + 0.5) * displa.x_axis_resolution;
  const double lat = displa.max_lat - (y + 0.5) * displa.y_axis_resolution;
  return coordinate_text(0, lon) + " " + coordinate_text(1, lat);
}

void move_cursor(XEvent *event, Widget coord_label) {
  if (event == nullptr || event->type != MotionNotify) return;
  const int x = event->xmotion.x, y = event->xmotion.y;
  // This must stay the same formula as in cursor_read_out, or the label and the dialogs would show
  // different positions.
  const double lon = displa.min_lon + (x + 0.5) * displa.x_axis_resolution;
  const double lat = displa.max_lat - (y + 0.5) * displa.y_axis_resolution;
  if (coord_label != nullptr) {
    const std::string text = cursor_read_out(x, y);
    XmString string =
        XmStringCreate(const_cast<char *>(text.c_str()), const_cast<char *>("DEFAULT"));
    XtVaSetValues(coord_label, XmNlabelString, string, NULL);
    // The label widget keeps its own copy of the string, so this one must be freed on each motion.
    XmStringFree(string);
  }
  // The cursor dialog takes precedence over the graphic window, the same order as in
  // drawing_area_input. The query dialog is served besides either one.
  if (cursor_pos.bulletin_board != nullptr) {
    cursor_pos.lon = lon;
    cursor_pos.lat = lat;
    cursor_pos.nextx = x;
    cursor_pos.nexty = y;
    cursor_position_aa();
  } else if (graphic_windo.bulletin_board != nullptr) {
    graphic_windo.lon = lon;
    graphic_windo.lat = lat;
    if (graphic_windo.first) {
      graphic_windo.firstx = x;
      graphic_windo.firsty = y;
    } else {
      graphic_windo.secondx = x;
      graphic_windo.secondy = y;
    }
    graphic_window_aa();
  }
  if (query_disp.bulletin_board != nullptr) {
    query_disp.lon = lon;
    query_disp.lat = lat;
    query_disp.row = y;
    query_disp.column = x;
    query_displayed_aa();
  }
}

// Replaces everything that depends on the canvas size and redraws the layers. Before
// initialization it does nothing and reports success.
Boolean resize_drawing_area(unsigned char initialized) {
  if (!initialized) return True;
  static const char FUNCTION[] = "resize_drawing_area";
  // Xt writes values of type Dimension through these pointers, so the sizes are read into locals
  // of that type before being stored in the record.
  Dimension height = 0, width = 0;
  XtVaGetValues(displa.drawing_area, XmNheight, &height, XmNwidth, &width, NULL);
  displa.height = height;
  displa.width = width;
  double **planes[] = {&displa.raw_data, &displa.raw_data_red, &displa.raw_data_green,
                       &displa.raw_data_blue};
  for (double **plane : planes) {
    free(*plane);
    *plane = nullptr;
  }
  if (displa.image != nullptr) XDestroyImage(displa.image);  // the pixel bytes go with it
  displa.image = nullptr;
  displa.data = nullptr;
  if (displa.pixmap != 0) XFreePixmap(displa.parent_display, displa.pixmap);
  displa.pixmap = 0;
  // The old buffers are released and their pointers cleared first, so a failure here leaves no
  // pointer to freed memory in the record.
  if (!make_view_buffers(FUNCTION)) return False;
  // Raster mode 4 looks at the single layer name; in other modes one named colour layer out of
  // three is enough.
  const bool shown = displa.raster_mode == 4 ? displa.raster_layer[0] != '\0'
                                             : (displa.raster_layer_red[0] != '\0' ||
                                                displa.raster_layer_green[0] != '\0' ||
                                                displa.raster_layer_blue[0] != '\0');
  if (shown) {
    if (raster_image(-1) == -1) return False;
    show_display_image();
    if (displa.number_of_vector_layers > 0 && !vector_image(0)) return False;
    show_display_pixmap();
  } else if (!raster_erase()) {
    return False;
  }
  // Drawn outlines are drawn again with the new picture while their
  // dialogs stay open.
  if (cursor_pos.drawn == 1) cursor_pos.drawn = cursor_pos.polygon_open ? -1 : 0;
  // Only a value of 1 changes: to -1 while the window is open, otherwise to 0. A window finished
  // in drawing_area_input has window_open cleared and so gets 0.
  if (graphic_windo.drawn == 1) graphic_windo.drawn = graphic_windo.window_open ? -1 : 0;
  return True;
}
