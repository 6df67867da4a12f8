// Region navigation of the viewer dialog: centre on a clicked point, zoom in
// or out about it, show a rectangle drawn on the map, or go back to the
// layers' whole extent.  A raster region is snapped to whole cells and a
// zoom to whole cells (or whole fractions of a cell) a pixel; the region is
// kept inside the data; only vector overlays keep the drawing area's
// proportions exactly.
#include "view_dialog_internal.h"

#include <Xm/ToggleB.h>

#include <cfloat>
#include <cmath>

namespace {

enum region_toggle { CENTRE, GRAPHIC_WINDOW, RESET, ZOOM_IN, ZOOM_OUT };

Widget form() {
  return displa.view_dialog_bulletin_board;
}

void clear_toggle(region_toggle t) {
  if (view_s3.region_toggles[t] != nullptr)
    XmToggleButtonSetState(view_s3.region_toggles[t], False, False);
}

bool cursor_dialog_is_viewers() {
  return cursor_pos.bulletin_board != nullptr && cursor_pos.parent == form();
}

bool graphic_dialog_is_viewers() {
  return graphic_windo.bulletin_board != nullptr && graphic_windo.parent == form();
}

void destroy_cursor_dialog() {
  if (cursor_dialog_is_viewers()) XtDestroyWidget(cursor_pos.bulletin_board);
}

void destroy_graphic_dialog() {
  if (graphic_dialog_is_viewers()) XtDestroyWidget(graphic_windo.bulletin_board);
}

// A picking dialog of another owner refuses the toggle.
bool owner_allows(region_toggle t) {
  const bool other_cursor = cursor_pos.bulletin_board != nullptr && cursor_pos.parent != form();
  const bool other_window =
      graphic_windo.bulletin_board != nullptr && graphic_windo.parent != form();
  if (!other_cursor && !other_window) return true;
  clear_toggle(t);
  report_failure(440, "", nullptr, 0);
  return false;
}

// The empty extent: every union makes it grow.
view_region empty_extent() {
  return {DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX};
}

void grow(view_region *e, double west, double east, double south, double north) {
  e->min_lon = std::fmin(e->min_lon, west);
  e->max_lon = std::fmax(e->max_lon, east);
  e->min_lat = std::fmin(e->min_lat, south);
  e->max_lat = std::fmax(e->max_lat, north);
}

// The extent of a raster plane: its tiled product's (opened for it) or its header's.
Boolean plane_extent(int mode, raster_header *h, view_region *e) {
  const view_plane p = view_plane_of(mode);
  if (!view_read_header(p.shown, h)) return False;
  if (*p.tiles == 0) {
    grow(e, h->minimum_x_axis_coordinate, h->maximum_x_axis_coordinate,
         h->minimum_y_axis_coordinate, h->maximum_y_axis_coordinate);
    return True;
  }
  char layer[ORVEN_NAME_SIZE];
  snprintf(layer, sizeof layer, "%s", p.chosen);
  if (!tile_disp_mgr(0, nullptr, nullptr, layer, static_cast<char>(mode), 0.0, nullptr, nullptr))
    return False;
  const double *extents[4][4] = {
      {&displa.tiles_min_lon, &displa.tiles_max_lon, &displa.tiles_min_lat, &displa.tiles_max_lat},
      {&displa.tiles_min_lon_red, &displa.tiles_max_lon_red, &displa.tiles_min_lat_red,
       &displa.tiles_max_lat_red},
      {&displa.tiles_min_lon_green, &displa.tiles_max_lon_green, &displa.tiles_min_lat_green,
       &displa.tiles_max_lat_green},
      {&displa.tiles_min_lon_blue, &displa.tiles_max_lon_blue, &displa.tiles_min_lat_blue,
       &displa.tiles_max_lat_blue}};
  const double *const *t = extents[mode == 4 ? 0 : mode];
  grow(e, *t[0], *t[1], *t[2], *t[3]);
  return True;
}

// The data extent E of what is on the screen and the reference header H
// (the single raster, else the last composite plane read: red, green, blue).
Boolean data_extent(raster_header *h, view_region *e) {
  *e = empty_extent();
  if (displa.raster_mode == 4) {
    if (displa.raster_layer[0] != '\0' && !plane_extent(4, h, e)) return False;
  } else {
    for (int mode : {3, 2, 1})
      if (view_plane_of(mode).shown[0] != '\0' && !plane_extent(mode, h, e)) return False;
  }
  for (int k = 0; k < displa.number_of_vector_layers; ++k) {
    char layer[ORVEN_NAME_SIZE];
    char path[ORVEN_PATH_SIZE];
    snprintf(layer, sizeof layer, "%s", display_vector_layer(k));
    vector_header v;
    init_vector_header(&v);
    const bool read = get_GIS_file(layer, path) && read_vector_header(path, &v);
    if (read)
      grow(e, v.minimum_x_axis_coordinate, v.maximum_x_axis_coordinate, v.minimum_y_axis_coordinate,
           v.maximum_y_axis_coordinate);
    free_vector_header(&v);
    if (!read) return False;
  }
  return True;
}

bool extent_empty(const view_region &e) {
  return e.min_lon > e.max_lon || e.min_lat > e.max_lat;
}

// Writes R into the requested region and draws it.
Boolean draw_region(const view_region &r) {
  displa.default_min_lon = r.min_lon;
  displa.default_max_lon = r.max_lon;
  displa.default_min_lat = r.min_lat;
  displa.default_max_lat = r.max_lat;
  if (raster_on_screen()) {
    displa.manage_tiles = 0;
    if (raster_image(-1) == -1) return False;
  }
  if (displa.number_of_vector_layers > 0 && !vector_image(0)) return False;
  return True;
}

// The headers of a step, released on every return.
struct step_headers {
  raster_header h;
  step_headers() { init_raster_header(&h); }
  ~step_headers() { free_raster_header(&h); }
};

// Centre or zoom about (lon, lat) at rx, ry degrees a pixel (fitted to the
// cells when a raster is shown); true when a region was drawn.
Boolean show_about(double lon, double lat, double rx, double ry, bool fit) {
  step_headers s;
  view_region e;
  if (!data_extent(&s.h, &e)) return False;
  if (extent_empty(e)) return True;  // nothing on the screen to move
  const bool raster = raster_on_screen();
  if (raster && fit) {
    rx = view_fit_pixel_size(rx, s.h.x_axis_resolution);
    ry = view_fit_pixel_size(ry, s.h.y_axis_resolution);
  }
  view_region r;
  view_region_about(raster ? &s.h : nullptr, lon, lat, displa.width, displa.height, rx, ry, &r);
  if (raster) view_snap_outward(&s.h, &e);
  view_keep_inside(e, &r);
  return draw_region(r);
}

// The end of a completed centre or zoom step.
void finish_pick(region_toggle t) {
  destroy_cursor_dialog();
  clear_toggle(t);
  displa.region = 0;
}

void zoom(bool in) {
  view_parent_guard parent;
  view_wait_cursor wait;
  const double f = std::sqrt(static_cast<double>(displa.zoom_factor));
  const double rx = in ? displa.x_axis_resolution / f : displa.x_axis_resolution * f;
  const double ry = in ? displa.y_axis_resolution / f : displa.y_axis_resolution * f;
  if (!show_about(cursor_pos.lon, cursor_pos.lat, rx, ry, true)) return;
  finish_pick(in ? ZOOM_IN : ZOOM_OUT);
}

// The toggles that pick one point: region 1, 4 or 5.
void pick_point(region_toggle t, unsigned char region, unsigned char cursor) {
  view_parent_guard parent;
  if (!owner_allows(t)) return;
  destroy_graphic_dialog();
  displa.region = region;
  cursor_pos.lon = cursor_pos.lat = 0.0;
  if (cursor_pos.bulletin_board != nullptr) {
    manage_cursors(cursor, nullptr);
    cursor_position_aa();
    return;
  }
  cursor_pos.mode = 1;
  cursor_pos.parent = form();
  cursor_position();
}

}  // namespace

// ---------------------------------------------------------------------------
// The arithmetic of a region
// ---------------------------------------------------------------------------
double view_fit_pixel_size(double r, double cell) {
  if (compare_doubles(r, cell, -1.0)) return cell;
  if (r > cell) return std::trunc(r / cell + 0.5) * cell;
  const double k = std::trunc(cell / r + 0.5);
  return k > 0 ? cell / k : cell;
}

void view_cell_edges(double x, double y, raster_header *h, view_region *edges) {
  const double cx = column_to_x(x_to_column(x, h), h);
  const double cy = row_to_y(y_to_row(y, h), h);
  edges->min_lon = cx - h->x_axis_resolution / 2;
  edges->max_lon = cx + h->x_axis_resolution / 2;
  edges->min_lat = cy - h->y_axis_resolution / 2;
  edges->max_lat = cy + h->y_axis_resolution / 2;
}

void view_snap_outward(raster_header *h, view_region *e) {
  view_region low, high;
  view_cell_edges(e->min_lon, e->min_lat, h, &low);
  view_cell_edges(e->max_lon, e->max_lat, h, &high);
  *e = {low.min_lon, high.max_lon, low.min_lat, high.max_lat};
}

void view_keep_inside(const view_region &e, view_region *r) {
  double *lows[] = {&r->min_lon, &r->min_lat};
  double *highs[] = {&r->max_lon, &r->max_lat};
  const double e_lows[] = {e.min_lon, e.min_lat};
  const double e_highs[] = {e.max_lon, e.max_lat};
  for (int k = 0; k < 2; ++k) {
    double &low = *lows[k], &high = *highs[k];
    if (e_lows[k] > low) {
      const double d = e_lows[k] - low;
      low = e_lows[k];
      high += d;
      if (high > e_highs[k]) high = e_highs[k];
    }
    if (high > e_highs[k]) {
      const double d = high - e_highs[k];
      high = e_highs[k];
      low -= d;
      if (e_lows[k] > low) low = e_lows[k];
    }
  }
}

void view_region_about(raster_header *h, double lon, double lat, int width, int height, double rx,
                       double ry, view_region *r) {
  if (h == nullptr) {
    r->min_lon = lon - width / 2.0 * rx;
    r->max_lon = r->min_lon + width * rx;
    r->max_lat = lat + height / 2.0 * ry;
    r->min_lat = r->max_lat - height * ry;
    return;
  }
  const double hx = h->x_axis_resolution, hy = h->y_axis_resolution;
  view_region west, north;
  view_cell_edges(lon - width / 2.0 * rx, lat, h, &west);
  view_cell_edges(lon, lat + height / 2.0 * ry, h, &north);
  r->min_lon = west.min_lon;
  r->max_lon = r->min_lon + std::trunc(width * rx / hx) * hx;
  r->max_lat = north.max_lat;
  r->min_lat = r->max_lat - std::trunc(height * ry / hy) * hy;
}

// ---------------------------------------------------------------------------
// The toggles and the steps the drawing area's input hook calls
// ---------------------------------------------------------------------------
void view_dialog_07(Widget, XtPointer, XtPointer) {
  pick_point(CENTRE, 1, 4);
}

void view_dialog_10(Widget, XtPointer, XtPointer) {
  pick_point(ZOOM_IN, 4, 9);
}

void view_dialog_11(Widget, XtPointer, XtPointer) {
  pick_point(ZOOM_OUT, 5, 10);
}

void view_dialog_08(Widget, XtPointer, XtPointer) {
  view_parent_guard parent;
  if (!owner_allows(GRAPHIC_WINDOW)) return;
  destroy_cursor_dialog();
  displa.region = 2;
  graphic_windo.lon = graphic_windo.lat = 0.0;
  graphic_windo.window_open = 1;
  if (graphic_windo.bulletin_board != nullptr) {
    graphic_windo.first = 1;
    graphic_window_aa();
    return;
  }
  graphic_windo.parent = form();
  graphic_window();
}

void view_dialog_09(Widget, XtPointer, XtPointer) {
  view_parent_guard parent;
  if (!owner_allows(RESET)) return;
  view_wait_cursor wait;
  step_headers s;
  view_region e;
  if (!data_extent(&s.h, &e)) return;
  // With nothing on the screen there is no extent: the region stays.
  if (!extent_empty(e) && !draw_region(e)) return;
  destroy_cursor_dialog();
  graphic_windo.drawn = 0;
  destroy_graphic_dialog();
  clear_toggle(RESET);
}

void view_dialog_07_aa(char option) {
  if (option == 1) {
    show_about((displa.min_lon + displa.max_lon) / 2, (displa.min_lat + displa.max_lat) / 2,
               displa.x_axis_resolution, displa.y_axis_resolution, false);
    return;
  }
  view_parent_guard parent;
  view_wait_cursor wait;
  if (!show_about(cursor_pos.lon, cursor_pos.lat, displa.x_axis_resolution,
                  displa.y_axis_resolution, false))
    return;
  finish_pick(CENTRE);
}

void view_dialog_08_aa(void) {
  view_parent_guard parent;
  view_wait_cursor wait;
  step_headers s;
  view_region e;
  if (!data_extent(&s.h, &e)) return;
  view_region r = {graphic_windo.min_lon, graphic_windo.max_lon, graphic_windo.min_lat,
                   graphic_windo.max_lat};
  if (raster_on_screen()) {
    view_snap_outward(&s.h, &r);
    view_snap_outward(&s.h, &e);
  }
  if (r.min_lon >= e.max_lon || e.min_lon >= r.max_lon || r.min_lat >= e.max_lat ||
      e.min_lat >= r.max_lat) {
    destroy_graphic_dialog();
    clear_toggle(GRAPHIC_WINDOW);
    if (form() != nullptr) XtManageChild(form());
    displa.region = 0;
    return;
  }
  r = {std::fmax(r.min_lon, e.min_lon), std::fmin(r.max_lon, e.max_lon),
       std::fmax(r.min_lat, e.min_lat), std::fmin(r.max_lat, e.max_lat)};
  if (!draw_region(r)) return;
  displa.region = 1;
  view_dialog_07_aa(1);
  graphic_windo.drawn = 0;
  destroy_graphic_dialog();
  clear_toggle(GRAPHIC_WINDOW);
  displa.region = 0;
}

void view_dialog_10_aa(void) {
  zoom(true);
}

void view_dialog_11_aa(void) {
  zoom(false);
}
