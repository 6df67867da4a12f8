// Vector overlays: up to 16 point, line and area layers drawn over the
// raster image in their own colours, culled against the requested region
// by layer, feature and segment, clipped to it, and shown on the window in
// about a hundred batches a layer.
#include "common_globals.h"
#include "common_catalogue.h"
#include "common_display.h"
#include "common_database.h"
#include "common_geometry.h"
#include "common_message.h"
#include "common_raster.h"
#include "common_vector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

static const char FUNCTION[] = "vector_image";
// Half the side of a point's box when no raster sets it: 1/240 degree
constexpr double POINT_HALF_SIZE = 1.0 / 240.0;

struct region {
  double west, east, south, north;
  bool misses(double x0, double x1, double y0, double y1) const {
    return x0 > east || west > x1 || y0 > north || south > y1;
  }
  bool holds(double x0, double x1, double y0, double y1) const {
    return x0 >= west && x1 <= east && y0 >= south && y1 <= north;
  }
  bool holds(double x, double y) const { return holds(x, x, y, y); }
};

struct view {
  double min_lon, max_lon, min_lat, max_lat, xres, yres;
};

// Window pixel of a coordinate, kept to what X coordinates can hold.
short window_pixel(double offset, double size) {
  double p = std::trunc(offset / size);
  if (!(p > SHRT_MIN)) return SHRT_MIN;
  if (p > SHRT_MAX) return SHRT_MAX;
  return static_cast<short>(p);
}

// The layers of one call, their files and the drawing's working state.
struct overlay_call {
  vector_header headers[DISPLAY_VECTOR_LAYERS];
  int count = 0;
  vector_object_header object;
  bool object_held = false;
  raster_header raster;
  GC gc = nullptr;
  region r{};
  view v{};
  double half_x = POINT_HALF_SIZE, half_y = POINT_HALF_SIZE;
  bool did_it = false;
  // the batch: segments not yet drawn and the rectangle they touch
  std::vector<XSegment> segments;
  int x_min = INT_MAX, x_max = INT_MIN, y_min = INT_MAX, y_max = INT_MIN;

  overlay_call() {
    for (vector_header &h : headers) init_vector_header(&h);
    init_raster_header(&raster);
    memset(&object, 0, sizeof object);
    read_object_header(VECTOR_RECORD_INIT, 0, &object, nullptr);
  }
  ~overlay_call() {
    if (object_held) read_object_header(VECTOR_RECORD_RELEASE, 0, &object, nullptr);
    for (vector_header &h : headers) {
      close_vector_file(&h);
      free_vector_header(&h);
    }
    free_raster_header(&raster);
  }
};

Boolean read_layer(const char *name, vector_header *header) {
  char layer[ORVEN_NAME_SIZE];
  char path[ORVEN_PATH_SIZE];
  snprintf(layer, sizeof layer, "%s", name);
  return get_GIS_file(layer, path) && read_vector_header(path, header);
}

// Step 2, vectors alone: the view fitted to the requested region.
view fit_view() {
  double west = displa.default_min_lon, east = displa.default_max_lon;
  double south = displa.default_min_lat, north = displa.default_max_lat;
  if (!(east - west > 0.0) && !(north - south > 0.0)) {
    // a region of one point (a layer of one point) gets one point box
    const double x = (west + east) / 2, y = (south + north) / 2;
    west = x - POINT_HALF_SIZE;
    east = x + POINT_HALF_SIZE;
    south = y - POINT_HALF_SIZE;
    north = y + POINT_HALF_SIZE;
  }
  const double rx = (east - west) / displa.width, ry = (north - south) / displa.height;
  const double r = rx > ry ? rx : ry;
  const int columns = static_cast<int>((east - west) / r);
  const int rows = static_cast<int>((north - south) / r);
  const int c0 = (displa.width - columns) / 2, e0 = (displa.height - rows) / 2;
  view v;
  v.min_lon = west - c0 * r;
  v.max_lon = v.min_lon + displa.width * r;
  v.max_lat = north + e0 * r;
  v.min_lat = v.max_lat - displa.height * r;
  v.xres = v.yres = r;
  return v;
}

// Draws the batch's segments and copies the rectangle they touched.
void flush_batch(overlay_call *call) {
  if (call->segments.empty()) return;
  XDrawSegments(displa.parent_display, displa.pixmap, call->gc, call->segments.data(),
                static_cast<int>(call->segments.size()));
  XCopyArea(displa.parent_display, displa.pixmap, displa.drawable, call->gc, call->x_min,
            call->y_min, static_cast<unsigned>(call->x_max - call->x_min + 1),
            static_cast<unsigned>(call->y_max - call->y_min + 1), call->x_min, call->y_min);
  call->segments.clear();
  call->x_min = call->y_min = INT_MAX;
  call->x_max = call->y_max = INT_MIN;
}

// Step 6: the segments of one feature's vertices.
void draw_vertices(overlay_call *call, const double *xy, int32_t vertices, bool entire2) {
  short last[4] = {SHRT_MAX, SHRT_MAX, SHRT_MAX, SHRT_MAX};
  const region &r = call->r;
  for (int32_t k = 0; k + 1 < vertices; ++k) {
    double x1 = xy[2 * k], y1 = xy[2 * k + 1], x2 = xy[2 * k + 2], y2 = xy[2 * k + 3];
    bool entire3 = true;
    if (!entire2) {
      const double bx0 = std::fmin(x1, x2), bx1 = std::fmax(x1, x2);
      const double by0 = std::fmin(y1, y2), by1 = std::fmax(y1, y2);
      if (r.misses(bx0, bx1, by0, by1)) continue;
      entire3 = r.holds(bx0, bx1, by0, by1);
    }
    if (!entire3 && !clip_segment(r.west, r.east, r.south, r.north, &x1, &y1, &x2, &y2)) continue;
    const view &v = call->v;
    XSegment s;
    s.x1 = window_pixel(x1 - v.min_lon, v.xres);
    s.y1 = window_pixel(v.max_lat - y1, v.yres);
    s.x2 = window_pixel(x2 - v.min_lon, v.xres);
    s.y2 = window_pixel(v.max_lat - y2, v.yres);
    if (s.x1 == last[0] && s.y1 == last[1] && s.x2 == last[2] && s.y2 == last[3]) continue;
    last[0] = s.x1;
    last[1] = s.y1;
    last[2] = s.x2;
    last[3] = s.y2;
    call->segments.push_back(s);
    call->x_min = std::min<int>({call->x_min, s.x1, s.x2});
    call->x_max = std::max<int>({call->x_max, s.x1, s.x2});
    call->y_min = std::min<int>({call->y_min, s.y1, s.y2});
    call->y_max = std::max<int>({call->y_max, s.y1, s.y2});
  }
}

// The point box half sizes: half the largest cell of the rasters shown.
Boolean settle_point_box(overlay_call *call) {
  call->did_it = true;
  if (!raster_on_screen()) return True;
  std::vector<const char *> names;
  if (displa.raster_mode == 4) {
    names.push_back(displa.raster_layer);
  } else {
    for (const char *n :
         {displa.raster_layer_blue, displa.raster_layer_green, displa.raster_layer_red})
      if (n[0] != '\0') names.push_back(n);
  }
  double x = 0.0, y = 0.0;
  for (const char *name : names) {
    char layer[ORVEN_NAME_SIZE];
    char path[ORVEN_PATH_SIZE];
    snprintf(layer, sizeof layer, "%s", name);
    free_raster_header(&call->raster);
    if (!get_GIS_file(layer, path) || !read_raster_header(path, &call->raster)) return False;
    x = std::fmax(x, call->raster.x_axis_resolution);
    y = std::fmax(y, call->raster.y_axis_resolution);
  }
  call->half_x = x / 2;
  call->half_y = y / 2;
  return True;
}

// Arc headers come in blocks of one read each: a view of a small part of a
// large layer skips most arcs on their boxes alone, and a read per 53-byte
// record was most of its time.
struct arc_block {
  std::vector<vector_arc_header> headers = std::vector<vector_arc_header>(1024);
  uint32_t count = 0, next = 0;
};

// The next arc header, as read_arc_header(NEXT) gives it.  A record the
// block reader stops before (unreadable or failing its checks) is read once
// more on its own, so that its failure is reported as a single read reports
// it.
Boolean next_arc(vector_header *h, arc_block *block, vector_arc_header *arc) {
  if (block->next == block->count) {
    block->next = 0;
    block->count = read_next_arc_headers(h, block->headers.data(),
                                         static_cast<uint32_t>(block->headers.size()));
    if (block->count == 0) return read_arc_header(VECTOR_RECORD_NEXT, 0, arc, h);
  }
  *arc = block->headers[block->next++];
  return True;
}

// Step 6 for one layer.
Boolean draw_layer(overlay_call *call, vector_header *h) {
  const region &r = call->r;
  const bool entire1 = r.holds(h->minimum_x_axis_coordinate, h->maximum_x_axis_coordinate,
                               h->minimum_y_axis_coordinate, h->maximum_y_axis_coordinate);
  const bool arcs = h->arc_file != 0, points = !arcs && h->object_type == VECTOR_POINT;
  vector_arc_header arc;
  memset(&arc, 0, sizeof arc);
  arc_block block;
  int64_t graphics = 0;
  if (arcs) {
    if (!read_arc_header(VECTOR_RECORD_REWIND, 0, &arc, h)) return False;
    graphics = h->number_of_arcs;
  } else if (points) {
    if (!read_points(h)) return False;
    graphics = h->number_of_points;
    if (!call->did_it && !settle_point_box(call)) return False;
  } else {
    if (!read_object_header(VECTOR_RECORD_REWIND, 0, &call->object, h)) return False;
    call->object_held = true;
    graphics = h->number_of_objects;
  }
  const int64_t max_count = graphics / 100 > 0 ? graphics / 100 : 1;
  int64_t count = 0;
  for (int64_t graphic = 1; graphic <= graphics; ++graphic) {
    double x0, x1, y0, y1;
    double box[10];
    const double *xy = nullptr;
    int32_t vertices = 0;
    if (points) {
      const double x = h->points[2 * (graphic - 1)], y = h->points[2 * (graphic - 1) + 1];
      if (x == SQL_NULL_FLOAT8 || y == SQL_NULL_FLOAT8) continue;  // a point without place
      const double hx = call->half_x, hy = call->half_y;
      x0 = x - hx;
      x1 = x + hx;
      y0 = y - hy;
      y1 = y + hy;
      const double outline[10] = {x0, y1, x1, y1, x1, y0, x0, y0, x0, y1};
      memcpy(box, outline, sizeof box);
      xy = box;
      vertices = 5;
    } else if (arcs) {
      if (!next_arc(h, &block, &arc)) return False;
      if (arc.status_flag == 2) continue;
      x0 = arc.minimum_x_axis_coordinate;
      x1 = arc.maximum_x_axis_coordinate;
      y0 = arc.minimum_y_axis_coordinate;
      y1 = arc.maximum_y_axis_coordinate;
    } else {
      if (!read_object_header(VECTOR_RECORD_NEXT, 0, &call->object, h)) return False;
      if (call->object.status_flag == 2) continue;
      x0 = call->object.minimum_x_axis_coordinate;
      x1 = call->object.maximum_x_axis_coordinate;
      y0 = call->object.minimum_y_axis_coordinate;
      y1 = call->object.maximum_y_axis_coordinate;
    }
    bool entire2 = true;
    if (!entire1) {
      if (r.misses(x0, x1, y0, y1)) continue;
      entire2 = r.holds(x0, x1, y0, y1);
    }
    if (arcs) {
      if (!read_arc(&arc, h)) return False;
      xy = h->arc_vertices;
      vertices = h->arc_number_of_vertices;
    } else if (!points) {
      if (!read_object(&call->object, h)) return False;
      xy = h->object_vertices;
      vertices = h->object_number_of_vertices != nullptr ? h->object_number_of_vertices[0] : 0;
    }
    if (xy != nullptr) draw_vertices(call, xy, vertices, entire2);
    if (++count >= max_count) {
      flush_batch(call);
      count = 0;
    }
  }
  flush_batch(call);
  XCopyArea(displa.parent_display, displa.pixmap, displa.drawable, call->gc, 0, 0, displa.width,
            displa.height, 0, 0);
  if (call->object_held) {
    read_object_header(VECTOR_RECORD_RELEASE, 0, &call->object, h);
    call->object_held = false;
  }
  return True;
}

// Step 5: the layer's colour, a cell of its own on 8-bit displays.
unsigned long layer_pixel(const vector_header &h, int cell) {
  XColor colour;
  colour.red = static_cast<unsigned short>(h.layer_color_red << 8);
  colour.green = static_cast<unsigned short>(h.layer_color_green << 8);
  colour.blue = static_cast<unsigned short>(h.layer_color_blue << 8);
  colour.flags = DoRed | DoGreen | DoBlue;
  if (displa.bits_per_pixel == 8) {
    colour.pixel = displa.colors[cell];
    if (displa.colormap != 0) XStoreColor(displa.parent_display, displa.colormap, &colour);
    return colour.pixel;
  }
  // the colour stays allocated for the run: a TrueColor visual holds every
  // colour anyway, and the next redraw asks for the same one
  Colormap map = displa.colormap != 0
                     ? displa.colormap
                     : DefaultColormap(displa.parent_display, DefaultScreen(displa.parent_display));
  if (XAllocColor(displa.parent_display, map, &colour)) return colour.pixel;
  return BlackPixel(displa.parent_display, DefaultScreen(displa.parent_display));
}

void append_added_layer() {
  snprintf(display_vector_layer(displa.number_of_vector_layers), ORVEN_NAME_SIZE, "%s",
           displa.default_vector_layer);
  ++displa.number_of_vector_layers;
}

}  // namespace

bool raster_on_screen(void) {
  if (displa.raster_mode == 4) return displa.raster_layer[0] != '\0';
  return displa.raster_layer_red[0] != '\0' || displa.raster_layer_green[0] != '\0' ||
         displa.raster_layer_blue[0] != '\0';
}

Boolean clip_segment(double west, double east, double south, double north, double *x1, double *y1,
                     double *x2, double *y2) {
  const region r{west, east, south, north};
  const bool s_in = r.holds(*x1, *y1), e_in = r.holds(*x2, *y2);
  if (s_in && e_in) return True;
  // Crossings of the segment's line with the edge lines: P1 west, P2
  // north, P3 east, P4 south
  double px[4], py[4];
  bool have[4] = {false, false, false, false};
  if (*x1 == *x2) {
    px[1] = px[3] = *x1;
    py[1] = north;
    py[3] = south;
    have[1] = have[3] = true;
  } else if (*y1 == *y2) {
    px[0] = west;
    px[2] = east;
    py[0] = py[2] = *y1;
    have[0] = have[2] = true;
  } else {
    double slope = 0.0, intercept = 0.0, sx = *x1, sy = *y1;
    line_equation(LINE_EQUATION_FIT, &sx, &sy, *x2, *y2, &slope, &intercept);
    const double xs[2] = {west, east};
    const double ys[2] = {north, south};
    for (int k = 0; k < 2; ++k) {
      double x = xs[k], y = 0.0;
      line_equation(LINE_EQUATION_Y_FOR_X, &x, &y, 0.0, 0.0, &slope, &intercept);
      px[2 * k] = xs[k];
      py[2 * k] = y;
      have[2 * k] = true;
      double yy = ys[k], xx = 0.0;
      if (line_equation(LINE_EQUATION_X_FOR_Y, &xx, &yy, 0.0, 0.0, &slope, &intercept)) {
        px[2 * k + 1] = xx;
        py[2 * k + 1] = ys[k];
        have[2 * k + 1] = true;
      }
    }
  }
  for (int k : {0, 2})
    if (have[k] && (py[k] < south || py[k] > north)) have[k] = false;
  for (int k : {1, 3})
    if (have[k] && (px[k] < west || px[k] > east)) have[k] = false;
  // the remaining candidate nearest (x, y), the first on equal distances
  auto nearest = [&](double x, double y, int skip) {
    int best = -1;
    double best_distance = 0.0;
    for (int k = 0; k < 4; ++k) {
      if (!have[k] || k == skip) continue;
      const double d = std::hypot(px[k] - x, py[k] - y);
      if (best < 0 || d < best_distance) {
        best = k;
        best_distance = d;
      }
    }
    return best;
  };
  if (s_in) {
    const int k = nearest(*x2, *y2, -1);
    if (k < 0) return False;
    *x2 = px[k];
    *y2 = py[k];
    return True;
  }
  if (e_in) {
    const int k = nearest(*x1, *y1, -1);
    if (k < 0) return False;
    *x1 = px[k];
    *y1 = py[k];
    return True;
  }
  const int a = nearest(*x1, *y1, -1);
  if (a < 0) return False;
  const int b = nearest(*x2, *y2, a);
  if (b < 0) return False;
  *x1 = px[a];
  *y1 = py[a];
  *x2 = px[b];
  *y2 = py[b];
  return True;
}

Boolean vector_image(char layers) {
  if (displa.parent_display == nullptr || displa.pixmap == 0 || displa.width == 0 ||
      displa.height == 0)
    return report_failure(-1, "Viewer display not initialized", FUNCTION, 0);
  const bool adding = layers == 1;
  // A 17th layer has no entry in the list
  if (adding && displa.number_of_vector_layers >= DISPLAY_VECTOR_LAYERS)
    return report_failure(-1, "16 vector GIS layers are already displayed", FUNCTION, 0);
  // Step 1: the layers of the call, their headers and files
  overlay_call call;
  call.gc = DefaultGC(displa.parent_display, DefaultScreen(displa.parent_display));
  call.count = adding ? 1 : displa.number_of_vector_layers;
  if (call.count < 0) call.count = 0;
  if (call.count > DISPLAY_VECTOR_LAYERS) call.count = DISPLAY_VECTOR_LAYERS;
  for (int k = 0; k < call.count; ++k) {
    const char *name = adding ? displa.default_vector_layer : display_vector_layer(k);
    if (!read_layer(name, &call.headers[k])) return False;
  }
  for (int k = 0; k < call.count; ++k)
    if (!open_vector_file(VECTOR_OPEN_READ, &call.headers[k])) return False;
  // Step 2: the view
  if (adding || raster_on_screen()) {
    call.v = {displa.min_lon, displa.max_lon,           displa.min_lat,
              displa.max_lat, displa.x_axis_resolution, displa.y_axis_resolution};
  } else {
    call.v = fit_view();
    displa.default_min_lon = call.v.min_lon;
    displa.default_max_lon = call.v.max_lon;
    displa.default_min_lat = call.v.min_lat;
    displa.default_max_lat = call.v.max_lat;
  }
  call.r = {displa.default_min_lon, displa.default_max_lon, displa.default_min_lat,
            displa.default_max_lat};
  // Step 3: a full redraw starts from the raster image alone
  if (displa.region != 2 && !adding && displa.image != nullptr)
    XPutImage(displa.parent_display, displa.pixmap, call.gc, displa.image, 0, 0, 0, 0, displa.width,
              displa.height);
  // Step 4: layers outside the region
  bool outside[DISPLAY_VECTOR_LAYERS];
  bool any_inside = false;
  for (int k = 0; k < call.count; ++k) {
    const vector_header &h = call.headers[k];
    outside[k] = call.r.misses(h.minimum_x_axis_coordinate, h.maximum_x_axis_coordinate,
                               h.minimum_y_axis_coordinate, h.maximum_y_axis_coordinate);
    any_inside = any_inside || !outside[k];
  }
  if (displa.region != 2 && any_inside) {
    // Steps 5 and 6: each layer in its colour
    for (int k = 0; k < call.count; ++k) {
      const int cell = adding ? displa.number_of_vector_layers + 1 : k + 1;
      if (displa.bits_per_pixel == 8) layer_pixel(call.headers[k], cell);
      if (outside[k]) continue;
      XSetForeground(displa.parent_display, call.gc, layer_pixel(call.headers[k], cell));
      if (!draw_layer(&call, &call.headers[k])) return False;
    }
    XFlush(displa.parent_display);
  }
  // Steps 8 and 9: the list, the view
  if (adding) append_added_layer();
  displa.min_lon = call.v.min_lon;
  displa.max_lon = call.v.max_lon;
  displa.min_lat = call.v.min_lat;
  displa.max_lat = call.v.max_lat;
  displa.x_axis_resolution = call.v.xres;
  displa.y_axis_resolution = call.v.yres;
  for (int k = 0; k < call.count; ++k)
    if (!close_vector_file(&call.headers[k])) return False;
  return True;
}
