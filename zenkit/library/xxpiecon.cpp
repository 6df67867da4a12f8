// Point layers on the map viewer: a point layer's points from its database
// table, a basin layer's outlets from its attribute table, each drawn as a
// small unfilled square in the layer's colour on the canvas pixmap.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common_external.h"
#include "common_vector.h"
#include "pg_access.h"
#include "xinternal.h"

namespace {

const char *err(int code) {
  return emsg[code].name;
}

// Resolves a handle and a layer number together and reports the first test that fails: the window,
// its point order when `viewer` is set, the layer, then the layer's type. Both 'P' and 'B' layers
// pass. Callers take a non-null result to mean that the number names an existing layer, and look
// that layer up again without a test.
tXWINDOW *checked_window(ADDR handle, const char *function, int32_t number, bool viewer) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, function, "1");
    return nullptr;
  }
  if (viewer && (window->pViewer == nullptr || window->pViewer->pPieconOrder == nullptr)) {
    xerror1(window, function, "2");
    return nullptr;
  }
  tGISLAYER *layer = xget_xlayer(window->papp, number);
  if (layer == nullptr) {
    xerror1(window, function, "piecon out of range");
    return nullptr;
  }
  if (layer->type != 'P' && layer->type != 'B') {
    xerror1(window, function, err(XERR_INDEX));
    return nullptr;
  }
  return window;
}

// Saturated as the polyline path's pixels: a point 100 degrees off a
// canvas zoomed to its smallest extent lies past the range of int.
int cut(double value) {
  return xpixel_coordinate(value);
}

}  // namespace

// The square reaches 0.02 degrees to each side of the point and is held to 3 to 9 pixels per axis,
// short of saturation. Rows count downward from the corner, so north is the smaller value. With
// corner.x 0 and x 1, a scale of 100 gives about 98 to 102, 5 pixels, which is kept; a scale of
// 1000 gives 980 to 1020, which is cut to 996 to 1004; a scale of 10 spans at most 2 pixels and
// becomes 9 to 11.
xpoint_square xpiecon_square(tDD corner, tDD k, double x, double y) {
  xpoint_square q;
  double p = (x - corner.x) * k.x, r = (corner.y - y) * k.y;
  q.east = cut((x + 0.02 - corner.x) * k.x);
  q.west = cut((x - 0.02 - corner.x) * k.x);
  // The replacement edges are taken from the centre p, not from the edges already cut to pixels,
  // so the point stays in the middle of the square.
  if (q.east - q.west + 1 <= 2) {
    q.east = cut(p + 1);
    q.west = cut(p - 1);
  }
  q.south = cut((corner.y - (y - 0.02)) * k.y);
  q.north = cut((corner.y - (y + 0.02)) * k.y);
  if (q.south - q.north + 1 <= 2) {
    q.north = cut(r - 1);
    q.south = cut(r + 1);
  }
  if (q.east - q.west + 1 > 9) {
    q.east = cut(p + 4);
    q.west = cut(p - 4);
  }
  if (q.south - q.north + 1 > 9) {
    q.north = cut(r - 4);
    q.south = cut(r + 4);
  }
  return q;
}

// Replaces the header's points with the outlets of the table, stored as x, y pairs. The old array
// is freed and the count set to 0 before the first test, so a bad name or a failed fetch leaves an
// empty list instead of the previous layer's points.
Boolean xread_outlet_points(const char *table_name, vector_header *header) {
  static const char FUNCTION[] = "xread_outlet_points";
  static const char statement[] = "state_id2";
  static const char cursor[] = "loop2";
  free(header->points);
  header->points = nullptr;
  header->number_of_points = 0;
  // The table name comes from a layer's header: an identifier, never SQL.
  if (table_name == nullptr || !pg_check_identifier(table_name, True, FUNCTION, 0)) return False;
  // A table name cannot travel as a statement parameter, so it is joined into the text, which is
  // why the identifier check has to come first.
  std::string sql = std::string("select pnt_lng_adjusted, pnt_lat_adjusted from ") + table_name;
  if (!pg_prepare(statement, sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, True);
    return False;
  }
  if (!pg_declare(cursor, statement, nullptr)) {
    pg_report(510, "", FUNCTION, 0, True);
    pg_release(statement);
    return False;
  }
  pg_result_ptr rows;
  // The cursor name is spelled out in this text and must match `cursor`. An end-of-data state is
  // not a failure: it gives an empty layer, and `rows` may then be null. Each failure from here on
  // closes the cursor before it releases the statement.
  if (!pg_exec("fetch all from loop2", nullptr, &rows) && !pg_no_data()) {
    std::string text = std::string(current_schema) + " " + table_name;
    pg_report(507, text.c_str(), FUNCTION, 0, True);
    pg_close(cursor);
    pg_release(statement);
    return False;
  }
  // The array holds the rows fetched, however many the layer counts.
  int count = rows != nullptr ? PQntuples(rows.get()) : 0;
  if (count > 0) {
    header->points = static_cast<double *>(malloc(sizeof(double) * 2 * static_cast<size_t>(count)));
    if (header->points == nullptr) {
      pg_report(300, "point array", FUNCTION, 0, False);
      pg_close(cursor);
      pg_release(statement);
      return False;
    }
    for (int k = 0; k < count; ++k) {
      header->points[2 * k] = strtod(PQgetvalue(rows.get(), k, 0), nullptr);
      header->points[2 * k + 1] = strtod(PQgetvalue(rows.get(), k, 1), nullptr);
    }
  }
  // Set after the array is filled, so the count never promises pairs that are not there. With no
  // rows it is 0 and points stays null.
  header->number_of_points = count;
  if (!pg_close(cursor)) {
    pg_report(511, "", FUNCTION, 0, True);
    pg_release(statement);
    return False;
  }
  pg_release(statement);
  return True;
}

char *xget_xpiecon_color(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xget_xpiecon_color";
  int32_t index = layer != nullptr && layer->p_att != nullptr ? layer->p_att->color_index : -1;
  return xlayer_color_label(window, layer, FUNCTION, 'P', index);
}

// Returns 1 on success, not 0, and the caller tests for exactly that. The header it allocates
// belongs to the application record until xfree_xpiecon_loop; a second call before that would
// overwrite the pointer and lose the first header.
int xinit_xpiecon_loop(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xinit_xpiecon_loop";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (layer == nullptr || layer->p_att == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (window->pViewer == nullptr) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  tAPPLICA *app = window->papp;
  vector_header *header = static_cast<vector_header *>(calloc(1, sizeof(vector_header)));
  if (header == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return -1;
  }
  XSetForeground(app->pmon->display, app->pmon->gc, layer->p_att->pixel);
  init_vector_header(header);
  if (layer->path_vector == nullptr || !read_vector_header(layer->path_vector, header)) {
    free(header);
    return -1;
  }
  // Stored once the file's header has been read, so a failed start leaves pp_hdr as it was.
  app->pp_hdr = header;
  return 1;
}

int xfree_xpiecon_loop(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xfree_xpiecon_loop";
  if (!xcheck_xlayer_args(window, layer, FUNCTION)) return -1;
  vector_header *header = static_cast<vector_header *>(window->papp->pp_hdr);
  // What the header holds goes first, then the header itself. The pointer is cleared afterwards so
  // that get_piecon_header_ptr hands out null, not freed memory, once the loop is over.
  if (header != nullptr) free_vector_header(header);
  free(header);
  window->papp->pp_hdr = nullptr;
  return 0;
}

// Needs the header left by xinit_xpiecon_loop. The result is 0 both when the squares were drawn
// and when the layer lies outside the view, and -1 when a structure is missing or the points
// cannot be read.
int xloop_xpiecon(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xloop_xpiecon";
  // Step 1: the window, the layer and its header.
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (layer == nullptr || layer->p_att == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tXVIEWER *v = window->pViewer;
  vector_header *h = static_cast<vector_header *>(window->papp->pp_hdr);
  if (v == nullptr || v->pcan == nullptr || h == nullptr) {
    xerror1(window, FUNCTION, "5");
    return -1;
  }
  tXCANVAS *canvas = v->pcan;
  // Step 2: a layer outside the view.
  if (xbox_outside_view(v->view, h->minimum_x_axis_coordinate, h->maximum_x_axis_coordinate,
                        h->minimum_y_axis_coordinate, h->maximum_y_axis_coordinate))
    return 0;
  // Step 3: the points.
  Boolean read = layer->type == 'B' ? xread_outlet_points(layer->table_name, h) : read_points(h);
  if (!read) return -1;
  // Step 4: the layer's colour, and the window refreshed every tenth of the points.
  int32_t frequency = h->number_of_points / 10;
  // The floor keeps small layers from refreshing at nearly every point and keeps the divisor of
  // the modulo below above 0: 35 points give 3, raised to 10, so the window is refreshed at points
  // 0, 10, 20 and 30.
  if (frequency < 10) frequency = 10;
  tMONITOR *mon = window->papp->pmon;
  XSetForeground(mon->display, mon->gc, layer->p_att->pixel);
  // Step 5: the squares.
  for (int32_t k = 0; k < h->number_of_points; ++k) {
    xpoint_square q =
        xpiecon_square(v->dOffCorner, v->deg_to_pix, h->points[2 * k], h->points[2 * k + 1]);
    // A square that overlaps the canvas edge is still drawn; one wholly outside is skipped. The
    // test also has to come before the casts to 16 bits, since a far point's saturated coordinates
    // would wrap there and could land on the canvas.
    if (q.south >= 0 && q.north < canvas->hght && q.east >= 0 && q.west < canvas->wdth &&
        canvas->pixmap != 0)
      XDrawRectangle(mon->display, canvas->pixmap, mon->gc, static_cast<int16_t>(q.west),
                     static_cast<int16_t>(q.north), static_cast<uint16_t>(q.east - q.west + 1),
                     static_cast<uint16_t>(q.south - q.north + 1));
    if (k % frequency == 0 && canvas->window != 0 && canvas->pixmap != 0) xshow_xpixmap(window);
  }
  // Step 6: the last points on the window.
  if (canvas->window != 0 && canvas->pixmap != 0) xshow_xpixmap(window);
  return 0;
}

// Runs one whole loop: start, draw, free. The header is freed whatever the loop returns, and 0
// means that the loop was started, not that points were drawn.
int xdraw_xp_layer(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xdraw_xp_layer";
  if (!xcheck_xlayer_args(window, layer, FUNCTION)) return -1;
  if (xinit_xpiecon_loop(window, layer) != 1) return -1;
  window->papp->eLoopAction = 1;
  xloop_xpiecon(window, layer);
  xfree_xpiecon_loop(window, layer);
  return 0;
}

int erase_piecon_layer(ADDR handle, int32_t number) {
  static const char FUNCTION[] = "erase_piecon_layer";
  tXWINDOW *window = checked_window(handle, FUNCTION, number, true);
  if (window == nullptr) return -1;
  tXVIEWER *v = window->pViewer;
  // The squares stay on the pixmap here; the flag asks for a later redraw of the point layers. A
  // layer that was not in the order changes nothing and still gives 0.
  if (xorder_remove(v->pPieconOrder, v->nPiecons + 2, number)) {
    v->bRedrawPiecons = True;
    xredraw_xlegend(window, 1);
  }
  return 0;
}

int draw_piecon_layer(ADDR handle, int32_t number) {
  static const char FUNCTION[] = "draw_piecon_layer";
  // Step 1: a point layer of a viewer.
  tXWINDOW *window = checked_window(handle, FUNCTION, number, true);
  if (window == nullptr) return -1;
  tXVIEWER *v = window->pViewer;
  // Step 2: on top of the order.
  int room = v->nPiecons + 2;
  if (xorder_top(v->pPieconOrder, room) == number) return 0;
  // Taking the number out first keeps it from standing in the order twice. With the order 1, 2, 3,
  // drawing 2 leaves 1, 3 and then 1, 3, 2. The removal also sets bRedrawPiecons, so a moved layer
  // returns below and waits for the full redraw, while a new one is drawn at once.
  erase_piecon_layer(handle, number);
  if (!xorder_append(v->pPieconOrder, room, number)) {
    xerror1(window, FUNCTION, "piecon out of range");
    return -1;
  }
  // Step 3: the legend, then this layer unless a full redraw is pending.
  xredraw_xlegend(window, 1);
  if (v->bRedrawPiecons) return 0;
  if (xdraw_xp_layer(window, xget_xlayer(window->papp, number)) != 0) return -2;
  if (v->pcan != nullptr && v->pcan->pixmap != 0 && v->pcan->window != 0) xshow_xpixmap(window);
  return 0;
}

int set_piecon_attributes(ADDR handle, int32_t number, const char *key, const char *value) {
  static const char FUNCTION[] = "set_piecon_attributes";
  if (key == nullptr) return -1;
  tXWINDOW *window = checked_window(handle, FUNCTION, number, true);
  if (window == nullptr) return -1;
  if (strcmp(key, "POINTCOLOR") != 0) {
    xerror1(window, FUNCTION, err(XERR_CASE));
    return -1;
  }
  tAPPLICA *app = window->papp;
  // A null value becomes -1 and fails the range test like any other bad index. Valid indexes run
  // from 0 to nVectorColors - 1, as points share the palette of the vector layers.
  int32_t index = value != nullptr ? str_to_long(value) : -1;
  if (index < 0 || index >= app->nVectorColors) {
    xerror1(window, FUNCTION, "color index out of range");
    return -1;
  }
  tGISLAYER *layer = xget_xlayer(app, number);
  // Index and pixel must change together: the colour label is looked up by the index, the squares
  // are drawn with the pixel.
  layer->p_att->color_index = index;
  layer->p_att->pixel = app->pVectorColors[index].pixel;
  window->pViewer->bRedrawPiecons = True;
  return 0;
}

// The header is lent, not given: it is there from xinit_xpiecon_loop to xfree_xpiecon_loop, and
// the caller must not free it or keep it longer.
vector_header *get_piecon_header_ptr(ADDR handle) {
  static const char FUNCTION[] = "gphp";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  return static_cast<vector_header *>(window->papp->pp_hdr);
}
