// Raster and basin layers drawn into the map viewer's canvas: each canvas
// pixel takes the colour cell of the raster value at its centre.  Colour
// cells get their value ranges from the colour-table loader before a
// raster is drawn; vectors stay visible over the rasters through the
// canvas's backup image.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common_external.h"
#include "common_geometry.h"
#include "common_raster.h"
#include "xinternal.h"

namespace {

const char *err(int code) {
  return emsg[code].name;
}

// The last colour load of the process: it makes repeated draws of an
// unchanged view cheap.  Kept only for a load that succeeded.
struct color_load_memory {
  tNEWS view = {0, 0, 0, 0};
  int32_t layer = 0;
  char name[ORVEN_NAME_SIZE] = "";
  Boolean rescale = False;
  double minimum = 0, maximum = 0;
};
color_load_memory memory;

bool same_view(const tNEWS &a, const tNEWS &b) {
  return a.n == b.n && a.e == b.e && a.w == b.w && a.s == b.s;
}

raster_header *header_of(tAPPLICA *app) {
  return static_cast<raster_header *>(app->pr_hdr);
}

raster_header *new_header() {
  raster_header *header = static_cast<raster_header *>(calloc(1, sizeof(raster_header)));
  if (header != nullptr) init_raster_header(header);
  return header;
}

void delete_header(raster_header *header) {
  if (header == nullptr) return;
  free_raster_header(header);
  free(header);
}

bool order_shows(const int *order) {
  return order != nullptr && order[1] != 0;
}

tXWINDOW *viewer_window(ADDR handle, const char *function) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, function, "1");
    return nullptr;
  }
  if (window->pViewer == nullptr || window->pViewer->pRasterOrder == nullptr) {
    xerror1(window, function, "2");
    return nullptr;
  }
  return window;
}

// Canvas rows a..b of the raster image shown: the backup's vector pixels
// laid over them, put into the pixmap and copied to the window.
void show_rows(tXWINDOW *window, int a, int b) {
  tXCANVAS *canvas = window->pViewer->pcan;
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;
  if (canvas->pixmap == 0 || a > b) return;
  unsigned rows = static_cast<unsigned>(b - a + 1);
  XImage *shown = canvas->image;
  if (canvas->backup != nullptr && canvas->combine != nullptr && app->pixel_map != nullptr) {
    int64_t map_size = xcolor_pixel_values(mon);
    for (int y = a; y <= b; ++y)
      for (int x = 0; x < canvas->wdth; ++x) {
        unsigned long over = XGetPixel(canvas->backup, x, y);
        bool vector = static_cast<int64_t>(over) < map_size && app->pixel_map[over];
        XPutPixel(canvas->combine, x, y, vector ? over : XGetPixel(canvas->image, x, y));
      }
    shown = canvas->combine;
  }
  XPutImage(mon->display, canvas->pixmap, mon->gc, shown, 0, a, 0, a, canvas->wdth, rows);
  if (canvas->window != 0)
    XCopyArea(mon->display, canvas->pixmap, canvas->window, mon->gc, 0, a, canvas->wdth, rows, 0,
              a);
  XFlush(mon->display);
}

}  // namespace

// --- the mapping ------------------------------------------------------------------------

bool xbox_outside_view(const tNEWS &view, double min_x, double max_x, double min_y, double max_y) {
  return view.w > max_x || min_x >= view.e || view.s >= max_y || min_y > view.n;
}

int32_t xraster_cell(const xcolor_table *cells, int32_t count, double value) {
  for (int32_t k = 0; k < count - 1; ++k)
    if (cells[k].stop > value) return k;
  return count > 0 ? count - 1 : 0;
}

xraster_span xraster_columns(const tXVIEWER *v, int width, raster_header *h) {
  xraster_span span;
  double half = h->x_axis_resolution / 2, pix = v->pix_to_deg.x / 2;
  double first = (column_to_x(0, h) - half + pix - v->dOffCorner.x) * v->deg_to_pix.x;
  double final =
      (column_to_x(h->number_of_columns - 1, h) + half - pix - v->dOffCorner.x) * v->deg_to_pix.x;
  // Far edges saturate before the integer cut.
  span.first = static_cast<int>(std::max(0.0, std::min(first, 32767.0)));
  span.final = static_cast<int>(std::min<double>(width - 1, std::max(final, -1.0)));
  for (int c = span.first; c <= span.final; ++c) {
    int32_t column = x_to_column(v->dOffCenter.x + c * v->pix_to_deg.x, h);
    span.cells.push_back(std::min(std::max(column, 0), h->number_of_columns - 1));
  }
  return span;
}

xraster_span xraster_rows(const tXVIEWER *v, int height, raster_header *h) {
  xraster_span span;
  double half = h->y_axis_resolution / 2, pix = v->pix_to_deg.y / 2;
  double first = (v->dOffCorner.y - (row_to_y(0, h) + half - pix)) * v->deg_to_pix.y;
  double final =
      (v->dOffCorner.y - (row_to_y(h->number_of_rows - 1, h) - half + pix)) * v->deg_to_pix.y;
  span.first = static_cast<int>(std::max(0.0, std::min(first, 32767.0)));
  span.final = static_cast<int>(std::min<double>(height - 1, std::max(final, -1.0)));
  for (int r = span.first; r <= span.final; ++r) {
    int32_t row = y_to_row(v->dOffCenter.y - r * v->pix_to_deg.y, h);
    span.cells.push_back(std::min(std::max(row, 0), h->number_of_rows - 1));
  }
  return span;
}

void xforget_xraster_colors() {
  memory = color_load_memory();
}

// --- the drawing loop -------------------------------------------------------------------

int xtest_xraster_layer(tXWINDOW *window, const char *name, int32_t number) {
  return xtest_xlayer_kind(window, name, number, 'R');
}

int xload_xraster_colors(tXWINDOW *window, tGISLAYER *layer, double *minimum, double *maximum) {
  static const char FUNCTION[] = "xload_xraster_colors";
  // Step 1: arguments.
  if (!xcheck_xlayer_args(window, layer, FUNCTION)) return -1;
  if (layer->r_att == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tXVIEWER *v = window->pViewer;
  tAPPLICA *app = window->papp;
  raster_header *header = header_of(app);
  if (v == nullptr || header == nullptr) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  // Step 2: the same view, layer, name and stretch as the last load.
  const char *name = layer->layer_name != nullptr ? layer->layer_name : "";
  if (same_view(memory.view, v->view) && memory.layer == layer->index &&
      strcmp(memory.name, name) == 0 && memory.rescale == v->bRescale) {
    if (minimum != nullptr) *minimum = memory.minimum;
    if (maximum != nullptr) *maximum = memory.maximum;
    return 0;
  }
  tRASTER_ATTRIBUTES *r = layer->r_att;
  if (r->pColors == nullptr || *r->pColors == nullptr) {
    xerror1(window, FUNCTION, "no colour cells");
    return -1;
  }
  // Step 4: table, stretch and increment by the raster's kind.
  bool thematic = header->thematic == 1;
  signed char table = thematic ? static_cast<signed char>(app->nColorTable) : 0;
  unsigned char stretch = !thematic && v->bRescale ? 1 : 0;
  double increment = 1;
  if (!thematic && header->y_axis_resolution > 0)
    increment = v->pix_to_deg.y / header->y_axis_resolution;
  // Step 5: store mode by the display's cells and the colour role.
  tMONITOR *mon = app->pmon;
  unsigned char store = mon->bStore ? (app->apptype == XAPP_CHILD ? 0 : 1) : 2;
  // Steps 6 and 7: the load; only a load that succeeded is remembered.
  double low = 0, high = 0;
  int32_t cells = r->nColors;
  if (!load_color_table(store, static_cast<unsigned char>(mon->depth), cells, &r->nColors,
                        *r->pColors, header, table, stretch, v->view.w, v->view.e, v->view.s,
                        v->view.n, increment, &low, &high, 0, 0, 0, 1, mon->display,
                        window->bigform))
    return -1;
  memory.view = v->view;
  memory.layer = layer->index;
  snprintf(memory.name, sizeof memory.name, "%s", name);
  memory.rescale = v->bRescale;
  memory.minimum = low;
  memory.maximum = high;
  if (minimum != nullptr) *minimum = low;
  if (maximum != nullptr) *maximum = high;
  return 0;
}

int xinit_xraster_loop(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xinit_xraster_loop";
  if (!xcheck_xlayer_args(window, layer, FUNCTION)) return 0;
  tAPPLICA *app = window->papp;
  raster_header *header = new_header();
  if (header == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return 0;
  }
  app->pr_hdr = header;
  if (layer->path_raster == nullptr || !read_raster_header(layer->path_raster, header)) {
    xerror1(window, FUNCTION, "Can't read raster header");
    return 0;
  }
  if ((app->eLoopAction & 1) == 0) {
    xerror1(window, FUNCTION, "No Action Loop !");
    return 0;
  }
  if (window->pViewer == nullptr) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  // The load is a no-op when the legend already loaded this raster in this
  // view; two rasters sharing cells, or a load that failed, load again.
  return xload_xraster_colors(window, layer, nullptr, nullptr) == 0 ? 1 : 0;
}

int xfree_xraster_loop(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xfree_xraster_drawing";
  if (!xcheck_xlayer_args(window, layer, FUNCTION)) return -1;
  delete_header(header_of(window->papp));
  window->papp->pr_hdr = nullptr;
  return 0;
}

int xloop_xraster(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xloop_xraster";
  // Step 1: arguments.
  if (!xcheck_xlayer_args(window, layer, FUNCTION)) return -1;
  if (layer->r_att == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tXVIEWER *v = window->pViewer;
  raster_header *h = header_of(window->papp);
  if (v == nullptr || v->pcan == nullptr || h == nullptr) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  tXCANVAS *canvas = v->pcan;
  if (canvas->image == nullptr || layer->r_att->pColors == nullptr ||
      *layer->r_att->pColors == nullptr)
    return 0;
  // Step 2: a raster wholly outside the view is not drawn.
  if (xbox_outside_view(v->view, h->minimum_x_axis_coordinate, h->maximum_x_axis_coordinate,
                        h->minimum_y_axis_coordinate, h->maximum_y_axis_coordinate))
    return 0;
  // Step 3: the data.
  if (!open_raster_file(RASTER_OPEN_READ, h)) return -1;
  // Steps 4 and 5: the raster column and row of every canvas column and row.
  xraster_span columns = xraster_columns(v, canvas->wdth, h);
  xraster_span rows = xraster_rows(v, canvas->hght, h);
  const xcolor_table *cells = *layer->r_att->pColors;
  int32_t count = layer->r_att->nColors;
  double no_data = h->no_data_value;
  // Step 6: row by row; a raster row is read once, and the rows that share
  // it are shown as one batch.
  int32_t shown_row = -1;
  int batch_first = rows.first;
  for (int r = rows.first; r <= rows.final; ++r) {
    int32_t raster_row = rows.cells[static_cast<size_t>(r - rows.first)];
    bool fresh = raster_row != shown_row;
    if (fresh && !read_raster_file(raster_row, h)) {
      close_raster_file(h);
      return -1;
    }
    double remembered = no_data;
    unsigned long pixel = 0;
    for (int c = columns.first; c <= columns.final; ++c) {
      double value = h->data[columns.cells[static_cast<size_t>(c - columns.first)]];
      if (value == no_data) continue;
      if (value != remembered) {
        pixel = static_cast<unsigned long>(cells[xraster_cell(cells, count, value)].pixel);
        remembered = value;
      }
      XPutPixel(canvas->image, c, r, pixel);
    }
    if (fresh || r == rows.final) {
      show_rows(window, batch_first, r);
      batch_first = r + 1;
      shown_row = raster_row;
    }
  }
  // Step 7: the file's close decides.
  return close_raster_file(h) ? 0 : -1;
}

int xdraw_xraster(tXWINDOW *window, tGISLAYER *layer) {
  static const char FUNCTION[] = "xdraw_xraster";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  window->papp->eLoopAction = 1;
  if (xinit_xraster_loop(window, layer) == 1) {
    xloop_xraster(window, layer);
    xfree_xraster_loop(window, layer);
    return 0;
  }
  xfree_xraster_loop(window, layer);
  printf("can't init raster loop\n");
  fflush(stdout);
  return -1;
}

// --- public calls ----------------------------------------------------------------------

int erase_raster_layer(ADDR handle, int32_t number) {
  static const char FUNCTION[] = "erase_raster_layer";
  tXWINDOW *window = viewer_window(handle, FUNCTION);
  if (window == nullptr || xtest_xraster_layer(window, FUNCTION, number) != 0) return -1;
  tXVIEWER *v = window->pViewer;
  if (xorder_remove(v->pRasterOrder, v->nRasters + 2, number)) {
    v->bRedrawRasters = True;
    xredraw_xlegend(window, 1);
  }
  return 0;
}

int draw_raster_layer(ADDR handle, int32_t number) {
  static const char FUNCTION[] = "draw_raster_layer";
  // Step 1: arguments.
  tXWINDOW *window = viewer_window(handle, FUNCTION);
  if (window == nullptr || xtest_xraster_layer(window, FUNCTION, number) != 0) return -1;
  tXVIEWER *v = window->pViewer;
  tAPPLICA *app = window->papp;
  // A raster without colour cells (a process without colours) cannot be
  // drawn: refused before it enters the order, where each redraw would
  // refuse it again and the raster image it leaves would cover the
  // vectors drawn before.
  const tGISLAYER *layer = xget_xlayer(app, number);
  if (layer == nullptr || layer->r_att == nullptr || layer->r_att->pColors == nullptr ||
      *layer->r_att->pColors == nullptr) {
    xerror1(window, FUNCTION, "no colour cells");
    return -1;
  }
  // Step 2: on top of the order.
  int room = v->nRasters + 2;
  if (xorder_top(v->pRasterOrder, room) == number) return 0;
  erase_raster_layer(handle, number);
  if (!xorder_append(v->pRasterOrder, room, number)) {
    xerror1(window, FUNCTION, "Layer out of range");
    return -1;
  }
  // Step 3: the legend.
  xredraw_xlegend(window, 1);
  // Step 4: a pending full redraw draws it.
  if (v->bRedrawRasters) return 0;
  // Step 5: the rasters into the pixmap when vectors or points lie on it.
  if (app->nVectors > 0 && order_shows(v->pVectorOrder)) {
    xcopy_image(window);
    v->bRecopyVectors = True;
  }
  if (!v->bRecopyVectors && app->nPiecons > 0 && order_shows(v->pPieconOrder)) {
    xcopy_image(window);
    v->bRedrawPiecons = True;
  }
  // Step 6: the raster.
  if (xdraw_xraster(window, xget_xlayer(app, number)) != 0) return -1;
  if (v->pcan != nullptr && v->pcan->pixmap != 0 && v->pcan->window != 0) xshow_xpixmap(window);
  return 0;
}

int load_sample_colors(ADDR handle, int32_t number) {
  static const char FUNCTION[] = "load_sample_colors";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (xtest_xraster_layer(window, FUNCTION, number) != 0) return -1;
  tAPPLICA *app = window->papp;
  tGISLAYER *layer = xget_xlayer(app, number);
  bool own = app->pr_hdr == nullptr;
  raster_header *header = own ? new_header() : header_of(app);
  if (header == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return -1;
  }
  int result = -1;
  if (layer->path_raster == nullptr || !read_raster_header(layer->path_raster, header)) {
    xerror1(window, FUNCTION, "Can't read raster header");
  } else if (header->thematic != 1) {
    xerror1(window, FUNCTION, "Non-Thematic Sample");
  } else if (app->apptype != XAPP_PARENT) {
    xerror1(window, FUNCTION, "Not Parent");
  } else if (layer->r_att->pColors == nullptr || *layer->r_att->pColors == nullptr) {
    xerror1(window, FUNCTION, "no colour cells");
  } else {
    tMONITOR *mon = app->pmon;
    double low = 0, high = 0;
    int32_t cells = layer->r_att->nColors;
    result = load_color_table(mon->bStore ? 1 : 2, static_cast<unsigned char>(mon->depth), cells,
                              &layer->r_att->nColors, *layer->r_att->pColors, header,
                              static_cast<signed char>(app->nColorTable), 0, -180, 180, -90, 90, 1,
                              &low, &high, 0, 0, 0, 1, mon->display, window->bigform)
                 ? 0
                 : -1;
  }
  if (own)
    delete_header(header);
  else
    free_raster_header(header);
  return result;
}

int draw_raster_overlay(ADDR handle, int32_t number, double value, Pixel pixel) {
  static const char FUNCTION[] = "draw_raster_overlay";
  tXWINDOW *window = viewer_window(handle, FUNCTION);
  if (window == nullptr) return -1;
  set_cursor_wait(handle);
  if (xtest_xraster_layer(window, FUNCTION, number) != 0) {
    set_cursor_ready(handle);
    return -1;
  }
  tAPPLICA *app = window->papp;
  tGISLAYER *layer = xget_xlayer(app, number);
  app->eLoopAction = 1;
  int result = -1;
  if (xinit_xraster_loop(window, layer) == 1) {
    xcolor_table *cells = *layer->r_att->pColors;
    int32_t n = layer->r_att->nColors;
    std::vector<int32_t> saved;
    for (int32_t k = 0; k + 1 < n; ++k) {
      saved.push_back(cells[k].pixel);
      if (cells[k].start >= value) cells[k].pixel = static_cast<int32_t>(pixel);
    }
    result = xloop_xraster(window, layer) == 0 ? 0 : -1;
    for (size_t k = 0; k < saved.size(); ++k) cells[k].pixel = saved[k];
  }
  xfree_xraster_loop(window, layer);
  set_cursor_ready(handle);
  return result;
}
