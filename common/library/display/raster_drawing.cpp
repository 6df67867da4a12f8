// Raster drawing: the single raster or the red, green and blue composite of
// displa drawn row by row into the image, the value buffers, the pixmap and
// the window, then enhanced or coloured; and the erase of the image.
//
// Only the data rows that map onto display rows are read; replicated rows
// and pixels are copied; every write stays inside the drawing area.
// A tiled plane (its displa.tiles code set) is drawn from the rows the
// tiled-product manager assembles over the product's whole width; its
// header is that of the tile the plane names.
#include "common_globals.h"
#include "common_catalogue.h"
#include "common_display.h"
#include "common_geometry.h"
#include "common_message.h"
#include "common_raster.h"
#include "common_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A composite plane that is not shown holds this in its value buffer.
constexpr double ABSENT_PLANE = -999.0;

// One plane of the drawing: its header (read and opened here), the ramp
// that turns its values into levels, and the value buffer it fills.
struct plane {
  raster_header header;
  bool present = false;
  double no_data = ABSENT_PLANE;
  double minimum = 0.0, step = 1.0;
  int32_t column = 0;  // data column of the first drawn pixel
  double *values = nullptr;
  // A tiled plane: its manager's plane (mode), the mosaic's extent (min
  // lon, max lon, min lat, max lat) and data range, the row borrowed for
  // the current data row and its number of values.
  bool tiled = false;
  char mode = 4;
  double extent[4] = {0, 0, 0, 0};
  double tiles_minimum = 0.0, tiles_maximum = 0.0;
  const double *row = nullptr;
  int64_t row_columns = 0;
  plane() { init_raster_header(&header); }
  ~plane() {
    close_raster_file(&header);
    free_raster_header(&header);
  }
};

// Reads the header of layer `name` into p and opens its data file.
Boolean open_plane(const char *name, plane *p, bool open_file) {
  char layer[ORVEN_NAME_SIZE];
  char path[ORVEN_PATH_SIZE];
  snprintf(layer, sizeof layer, "%s", name);
  if (!get_GIS_file(layer, path)) return False;
  if (!read_raster_header(path, &p->header)) return False;
  if (open_file && !open_raster_file(RASTER_OPEN_READ, &p->header)) return False;
  p->present = true;
  p->no_data = p->header.no_data_value;
  return True;
}

// The data range of a plane: its tiles' for a tiled plane.
double plane_minimum(const plane &p) {
  return p.tiled ? p.tiles_minimum : p.header.minimum_data_value;
}
double plane_maximum(const plane &p) {
  return p.tiled ? p.tiles_maximum : p.header.maximum_data_value;
}

// The grey ramp of a 16/24-bit plane: 256 steps over the plane's range.
void grey_ramp(plane *p) {
  display_grey_ramp(plane_minimum(*p), plane_maximum(*p), &p->minimum, &p->step);
}

// The pixel made for one data cell: its bytes and the values it shows.
struct pixel {
  unsigned char bytes[4];
  double red, green, blue;
};

size_t pixel_bytes() {
  return displa.bits_per_pixel == 8 ? 1 : displa.bits_per_pixel == 16 ? 2 : 4;
}

// Bytes of a pixel of levels (r, g, b) at the display's depth.
void encode(pixel *out, unsigned int r, unsigned int g, unsigned int b) {
  encode_display_pixel(out->bytes, r, g, b);
}

unsigned int no_data_grey() {
  return displa.bits_per_pixel == 16 ? DISPLAY_NO_DATA_GREY_16 : DISPLAY_NO_DATA_GREY_24;
}

// Everything one drawing needs: the planes, the layout and the rules.
struct drawing {
  bool single = true;
  plane reference;
  plane planes[3];  // blue, green, red
  raster_layout layout{};
  unsigned int levels = 256;
  bool use_table = false;
  color_table_rule table;
  double cells_minimum = 0.0, cells_step = 1.0;  // 8-bit ramp
};

// The single plane's pixel for value v.
void single_pixel(drawing *d, double v, pixel *out) {
  plane &p = d->reference;
  out->red = out->green = out->blue = v;
  if (displa.bits_per_pixel == 8) {
    unsigned int cell = 0;
    if (v != p.no_data) {
      const unsigned int last = displa.number_of_colors - 1;
      double x = (v - d->cells_minimum) / d->cells_step + DISPLAY_RAMP_FIRST_CELL + 0.5;
      cell = !(x >= DISPLAY_RAMP_FIRST_CELL) ? DISPLAY_RAMP_FIRST_CELL
             : x > last                      ? last
                                             : static_cast<unsigned int>(x);
    }
    out->bytes[0] = static_cast<unsigned char>(displa.colors[cell]);
    return;
  }
  if (v == p.no_data) {
    encode(out, no_data_grey(), no_data_grey(), no_data_grey());
    return;
  }
  if (!d->use_table) {
    unsigned int level = display_level(v, p.minimum, p.step, d->levels);
    encode(out, level, level, level);
    return;
  }
  const unsigned int *c = d->table.levels_of(v, d->levels);
  encode(out, c[0], c[1], c[2]);
}

// The composite's pixel from the planes' values (blue, green, red).
void composite_pixel(drawing *d, const double v[3], pixel *out) {
  unsigned int colour[3];  // blue, green, red
  bool has_data[3];
  int present = 0, with_data = 0;
  for (int k = 0; k < 3; ++k) {
    plane &p = d->planes[k];
    colour[k] = no_data_grey();
    has_data[k] = p.present && v[k] != p.no_data;
    if (p.present) ++present;
    if (has_data[k]) {
      ++with_data;
      colour[k] = display_level(v[k], p.minimum, p.step, d->levels);
    }
  }
  if (with_data > 0)
    for (int k = 0; k < 3; ++k)
      if (present == 1 ? !d->planes[k].present : !has_data[k]) colour[k] = 0;
  encode(out, colour[2], colour[1], colour[0]);
  out->blue = v[0];
  out->green = v[1];
  out->red = v[2];
}

// Where the pixels of display rows go, the buffers' addresses taken once:
// a byte store through displa.data may alias the record, so writing
// through it would read them again for every pixel.
struct pixel_target {
  unsigned char *bytes = displa.data;
  size_t size = pixel_bytes();
  bool eight = displa.bits_per_pixel == 8;
  double *raw = displa.raw_data, *red = displa.raw_data_red, *green = displa.raw_data_green,
         *blue = displa.raw_data_blue;

  void put(const pixel &px, size_t index) const {
    memcpy(bytes + index * size, px.bytes, size);
    if (eight) {
      raw[index] = px.blue;
    } else {
      red[index] = px.red;
      green[index] = px.green;
      blue[index] = px.blue;
    }
  }
  // Every pixel from index for count pixels.
  void fill(const pixel &px, size_t index, size_t count) const {
    for (size_t i = index; i < index + count; ++i) memcpy(bytes + i * size, px.bytes, size);
    if (eight) {
      std::fill_n(raw + index, count, px.blue);
    } else {
      std::fill_n(red + index, count, px.red);
      std::fill_n(green + index, count, px.green);
      std::fill_n(blue + index, count, px.blue);
    }
  }
};

// Copies display row `from` (pixel bytes and values) onto row `to`.
void copy_row(int from, int to) {
  const size_t width = displa.width, bytes = pixel_bytes();
  memcpy(displa.data + to * width * bytes, displa.data + from * width * bytes, width * bytes);
  double *buffers[] = {displa.raw_data, displa.raw_data_red, displa.raw_data_green,
                       displa.raw_data_blue};
  for (double *b : buffers)
    if (b != nullptr) memcpy(b + to * width, b + from * width, width * sizeof(double));
}

// Step 8: every pixel the no-data colour, every value the no-data value.
void fill_background(drawing *d) {
  const size_t count = static_cast<size_t>(displa.width) * displa.height;
  pixel px;
  if (displa.bits_per_pixel == 8) {
    px.bytes[0] = static_cast<unsigned char>(displa.colors[0]);
    px.blue = d->reference.no_data;
  } else {
    encode(&px, no_data_grey(), no_data_grey(), no_data_grey());
    if (d->single) {
      px.red = px.green = px.blue = d->reference.no_data;
    } else {
      px.blue = d->planes[0].no_data;
      px.green = d->planes[1].no_data;
      px.red = d->planes[2].no_data;
    }
  }
  pixel_target().fill(px, 0, count);
  show_display_image();
}

// Step 9: whether the data lies in the snapped region.
bool data_in_region(const drawing &d) {
  double west = 0, east = 0, south = 0, north = 0;
  bool first = true;
  auto add = [&](const plane &p) {
    const raster_header &h = p.header;
    const double e[4] = {p.tiled ? p.extent[0] : h.minimum_x_axis_coordinate,
                         p.tiled ? p.extent[1] : h.maximum_x_axis_coordinate,
                         p.tiled ? p.extent[2] : h.minimum_y_axis_coordinate,
                         p.tiled ? p.extent[3] : h.maximum_y_axis_coordinate};
    if (first || e[0] < west) west = e[0];
    if (first || e[1] > east) east = e[1];
    if (first || e[2] < south) south = e[2];
    if (first || e[3] > north) north = e[3];
    first = false;
  };
  if (d.single) {
    add(d.reference);
  } else {
    for (const plane &p : d.planes)
      if (p.present) add(p);
  }
  const raster_layout &l = d.layout;
  return !(west > l.max_lon || l.min_lon >= east || south >= l.max_lat || l.min_lat > north);
}

// Reads one data row of a plane, only its columns first..first + span that
// lie on the grid (a region of a large raster costs the region, not the
// row); a row off the plane's grid is no data.
Boolean fetch_row(plane *p, int32_t row, int64_t first, int64_t span, bool *inside) {
  *inside = row >= 0 && row < p->header.number_of_rows;
  if (!*inside) return True;
  const int64_t columns = p->header.number_of_columns;
  const int64_t low = std::max<int64_t>(first, 0);
  const int64_t high = std::min<int64_t>(first + span, columns - 1);
  if (low > high) return True;  // every column drawn is off the grid
  return read_raster_columns(row, static_cast<int32_t>(low), static_cast<int32_t>(high),
                             &p->header);
}

// Borrows the tiled plane's row at latitude lat from its manager; the row
// is used for this data row only.
Boolean fetch_tiled_row(plane *p, double lat, bool *inside) {
  double *row = nullptr;
  *inside = false;
  if (!tile_disp_mgr(2, nullptr, nullptr, nullptr, p->mode, lat, nullptr, &row)) return False;
  p->row = row;
  *inside = row != nullptr;
  return True;
}

// The value of a plane's column in its fetched row.
double cell_value(const plane &p, bool row_inside, int64_t column) {
  if (p.tiled) {
    if (!row_inside || column < 0 || column >= p.row_columns) return p.no_data;
    return p.row[column];
  }
  if (!row_inside || column < 0 || column >= p.header.number_of_columns) return p.no_data;
  return p.header.data[column];
}

// Step 10: the rows.
Boolean draw_rows(drawing *d) {
  const raster_layout &l = d->layout;
  const int width = displa.width, height = displa.height;
  const int last_column = l.d1 < width - 1 ? l.d1 : width - 1;
  const int last_row = l.e1 < height - 1 ? l.e1 : height - 1;
  // The first data column on each plane's own grid: a tiled plane's on
  // its mosaic, whose column 0 is the product's west edge.
  int64_t first_column = l.c1;
  const double lon = column_to_x(l.c1, &d->reference.header);
  if (d->single && d->reference.tiled)
    first_column = static_cast<int64_t>(
        std::trunc((lon - d->reference.extent[0]) / d->reference.header.x_axis_resolution));
  if (!d->single) {
    for (plane &p : d->planes)
      if (p.present)
        p.column =
            p.tiled
                ? static_cast<int32_t>(std::trunc((lon - p.extent[0]) / p.header.x_axis_resolution))
                : x_to_column(lon, &p.header);
  }
  // The data columns a row's pixels take, from each plane's first: one
  // step beyond the last pixel's, which rounding can never outrun.
  const int64_t span = l.q > 0 && l.Y >= 1
                           ? static_cast<int64_t>(l.n) * (static_cast<int64_t>((l.Y - 1) / l.q) + 1)
                           : 0;
  double vertical_carry = 0.0;
  int display_row = l.e0;
  int64_t data_row = l.rF;
  for (double counter = 1; counter <= l.Z && display_row <= last_row;
       counter += l.q, data_row += l.n) {
    bool inside[3] = {false, false, false};
    const double lat = row_to_y(static_cast<int32_t>(data_row), &d->reference.header);
    if (d->single) {
      if (d->reference.tiled ? !fetch_tiled_row(&d->reference, lat, &inside[0])
                             : !fetch_row(&d->reference, static_cast<int32_t>(data_row),
                                          first_column, span, &inside[0]))
        return False;
    } else {
      for (int k = 0; k < 3; ++k) {
        plane &p = d->planes[k];
        if (!p.present) continue;
        if (p.tiled ? !fetch_tiled_row(&p, lat, &inside[k])
                    : !fetch_row(&p, y_to_row(lat, &p.header), p.column, span, &inside[k]))
          return False;
      }
    }
    if (display_row >= 0) {
      double carry = 0.0;
      int column = l.d0;
      int64_t offset = 0;  // data columns from the first
      pixel px;
      const pixel_target target;
      const size_t row_start = static_cast<size_t>(display_row) * displa.width;
      for (double c = 1; c <= l.Y && column <= last_column; c += l.q, offset += l.n) {
        if (d->single) {
          single_pixel(d, cell_value(d->reference, inside[0], first_column + offset), &px);
        } else {
          double v[3];
          for (int k = 0; k < 3; ++k)
            v[k] = d->planes[k].present
                       ? cell_value(d->planes[k], inside[k], d->planes[k].column + offset)
                       : d->planes[k].no_data;
          composite_pixel(d, v, &px);
        }
        const double span = l.q + carry;
        for (int k = 1; k <= span && column <= last_column; ++k, ++column)
          if (column >= 0) target.put(px, row_start + static_cast<size_t>(column));
        carry = span - std::trunc(span);
      }
    }
    int first_shown = display_row;
    const double span = l.q + vertical_carry;
    for (int j = 2; j <= span && display_row < last_row; ++j) {
      if (display_row >= 0) copy_row(display_row, display_row + 1);
      ++display_row;
    }
    vertical_carry = span - std::trunc(span);
    show_display_rows(first_shown, display_row);
    ++display_row;
  }
  if (displa.parent_display != nullptr) XFlush(displa.parent_display);
  return True;
}

// The tiled-product codes and mosaics of the planes (single, red, green,
// blue), as the manager left them in displa.
struct tiled_fields {
  int32_t code;
  const double *extent[4];
  const double *minimum, *maximum;
};

tiled_fields tiled_fields_of(char mode) {
  switch (mode) {
    case 1:
      return {displa.tiles_red,
              {&displa.tiles_min_lon_red, &displa.tiles_max_lon_red, &displa.tiles_min_lat_red,
               &displa.tiles_max_lat_red},
              &displa.tiles_min_value_red,
              &displa.tiles_max_value_red};
    case 2:
      return {displa.tiles_green,
              {&displa.tiles_min_lon_green, &displa.tiles_max_lon_green,
               &displa.tiles_min_lat_green, &displa.tiles_max_lat_green},
              &displa.tiles_min_value_green,
              &displa.tiles_max_value_green};
    case 3:
      return {displa.tiles_blue,
              {&displa.tiles_min_lon_blue, &displa.tiles_max_lon_blue, &displa.tiles_min_lat_blue,
               &displa.tiles_max_lat_blue},
              &displa.tiles_min_value_blue,
              &displa.tiles_max_value_blue};
    default:
      return {displa.tiles,
              {&displa.tiles_min_lon, &displa.tiles_max_lon, &displa.tiles_min_lat,
               &displa.tiles_max_lat},
              &displa.tiles_min_value,
              &displa.tiles_max_value};
  }
}

// Marks plane p as tiled (its code set) and takes its mosaic from displa.
void take_tiles(plane *p, char mode) {
  const tiled_fields t = tiled_fields_of(mode);
  p->mode = mode;
  p->tiled = t.code != 0;
  if (!p->tiled) return;
  for (int k = 0; k < 4; ++k) p->extent[k] = *t.extent[k];
  p->tiles_minimum = *t.minimum;
  p->tiles_maximum = *t.maximum;
}

// The layer names of the planes red, green, blue (modes 1 to 3).
char *default_name(char mode) {
  return mode == 1   ? displa.default_raster_layer_red
         : mode == 2 ? displa.default_raster_layer_green
         : mode == 3 ? displa.default_raster_layer_blue
                     : displa.default_raster_layer;
}

// Step 1: the tiles of every tiled plane to be drawn opened, unless the
// caller has just opened them.
Boolean open_tiles(bool single) {
  if (displa.manage_tiles == 0) {
    displa.manage_tiles = 1;
    return True;
  }
  const char single_mode[] = {4}, composite_modes[] = {1, 2, 3};
  const char *modes = single ? single_mode : composite_modes;
  const int count = single ? 1 : 3;
  for (int k = 0; k < count; ++k) {
    char *name = default_name(modes[k]);
    if (name[0] != '\0' && tiled_fields_of(modes[k]).code != 0 &&
        !tile_disp_mgr(0, nullptr, nullptr, name, modes[k], 0.0, nullptr, nullptr))
      return False;
  }
  return True;
}

// Step 12: the tiles of the tiled planes drawn closed.
Boolean close_tiles(drawing *d) {
  if (d->single) {
    if (d->reference.tiled &&
        !tile_disp_mgr(-1, nullptr, nullptr, nullptr, 4, 0.0, nullptr, nullptr))
      return False;
    return True;
  }
  const int order[] = {2, 1, 0};  // red, green, blue
  for (int k : order) {
    plane &p = d->planes[k];
    if (p.present && p.tiled &&
        !tile_disp_mgr(-1, nullptr, nullptr, nullptr, p.mode, 0.0, nullptr, nullptr))
      return False;
  }
  return True;
}

// Step 2: the reference plane and, in a composite, the planes present.
Boolean read_headers(drawing *d) {
  const char *reference = displa.default_raster_layer;
  if (!d->single) {
    const char *defaults[] = {displa.default_raster_layer_red, displa.default_raster_layer_green,
                              displa.default_raster_layer_blue};
    const char *drawn[] = {displa.raster_layer_red, displa.raster_layer_green,
                           displa.raster_layer_blue};
    int k = displa.raster_mode - 1;
    reference = defaults[k][0] != '\0' ? defaults[k] : drawn[k];
  }
  if (d->single) {
    take_tiles(&d->reference, 4);
    if (d->reference.tiled && displa.default_raster_layer[0] == '\0') d->reference.tiled = false;
    if (!open_plane(reference, &d->reference, !d->reference.tiled)) return False;
    if (d->reference.tiled)
      d->reference.row_columns =
          static_cast<int64_t>(std::trunc((d->reference.extent[1] - d->reference.extent[0]) /
                                              d->reference.header.x_axis_resolution +
                                          0.5));
    return True;
  }
  if (!open_plane(reference, &d->reference, false)) return False;
  const char modes[] = {3, 2, 1};  // blue, green, red
  for (int k = 0; k < 3; ++k) {
    plane &p = d->planes[k];
    const char *name = default_name(modes[k]);
    if (name[0] == '\0') continue;
    take_tiles(&p, modes[k]);
    if (!open_plane(name, &p, !p.tiled)) return False;
    if (p.tiled)
      p.row_columns = static_cast<int64_t>(
          std::trunc((p.extent[1] - p.extent[0]) / p.header.x_axis_resolution + 0.5));
  }
  return True;
}

// Step 11's constants: the 8-bit ramp, the grey ramps and the colour table.
void prepare_rules(drawing *d) {
  if (displa.bits_per_pixel == 8) {
    raster_header &h = d->reference.header;
    const unsigned int cells = displa.number_of_colors - DISPLAY_RAMP_FIRST_CELL;
    double minimum = plane_minimum(d->reference);
    double maximum = plane_maximum(d->reference) + (h.thematic ? 1.0 : 0.0);
    double step = (maximum - minimum) / cells;
    if (step == 0.0) {
      minimum -= cells / 2;
      step = 1.0;
    }
    d->cells_minimum = minimum;
    d->cells_step = step;
    return;
  }
  if (d->single) {
    grey_ramp(&d->reference);
    if (displa.color_table_list_index != 1) {
      if (color_color_table() && displa.ct_count > 0) {
        d->use_table = true;
        d->table.begin(d->levels);
      } else {
        displa.color_table_list_index = 1;
      }
    }
    return;
  }
  for (plane &p : d->planes)
    if (p.present) grey_ramp(&p);
}

bool enhancement_wanted(bool single) {
  if (single) return displa.detail != 0 || displa.bright != 0 || displa.dim != 0;
  return displa.detail_red != 0 || displa.detail_green != 0 || displa.detail_blue != 0 ||
         displa.bright_red != 0 || displa.bright_green != 0 || displa.bright_blue != 0 ||
         displa.dim_red != 0 || displa.dim_green != 0 || displa.dim_blue != 0;
}

// Step 12's record of what was drawn: names and view.
void record_drawing(const drawing &d) {
  if (d.single) {
    snprintf(displa.raster_layer, sizeof displa.raster_layer, "%s", displa.default_raster_layer);
  } else {
    snprintf(displa.raster_layer_red, ORVEN_NAME_SIZE, "%s", displa.default_raster_layer_red);
    snprintf(displa.raster_layer_green, ORVEN_NAME_SIZE, "%s", displa.default_raster_layer_green);
    snprintf(displa.raster_layer_blue, ORVEN_NAME_SIZE, "%s", displa.default_raster_layer_blue);
  }
  const raster_layout &l = d.layout;
  displa.min_lon = l.vmin_lon;
  displa.max_lon = l.vmax_lon;
  displa.min_lat = l.vmin_lat;
  displa.max_lat = l.vmax_lat;
  displa.x_axis_resolution = l.px;
  displa.y_axis_resolution = l.py;
  displa.manage_tiles = 1;
}

bool display_ready() {
  return displa.data != nullptr && displa.width > 0 && displa.height > 0 &&
         (displa.bits_per_pixel == 8
              ? displa.raw_data != nullptr
              : displa.raw_data_red != nullptr && displa.raw_data_green != nullptr &&
                    displa.raw_data_blue != nullptr);
}

}  // namespace

char raster_image(char redraw) {
  if (!display_ready()) {
    static const char FUNCTION[] = "raster_image";
    report_failure(-1, "Viewer display not initialized", FUNCTION, 0);
    return -1;
  }
  drawing d;
  d.single = displa.raster_mode == 4 || displa.bits_per_pixel == 8 || displa.raster_mode < 1 ||
             displa.raster_mode > 4;
  d.levels = display_levels();
  // Step 1: tiles
  if (!open_tiles(d.single)) return -1;
  // Step 2: headers
  if (!read_headers(&d)) return -1;
  // Steps 3 to 6: the region snapped, scaled, centred and clipped
  raster_layout &l = d.layout;
  l.min_lon = displa.default_min_lon;
  l.max_lon = displa.default_max_lon;
  l.min_lat = displa.default_min_lat;
  l.max_lat = displa.default_max_lat;
  const double previous[6] = {displa.min_lon, displa.max_lon,           displa.min_lat,
                              displa.max_lat, displa.x_axis_resolution, displa.y_axis_resolution};
  layout_raster_region(redraw, &d.reference.header, displa.width, displa.height, previous, False,
                       &l);
  if (d.single)
    clip_raster_layout(d.reference.tiled
                           ? tiled_raster_clip(&d.reference.header, d.reference.extent)
                           : plain_raster_clip(&d.reference.header),
                       &l);
  displa.default_min_lon = l.min_lon;
  displa.default_max_lon = l.max_lon;
  displa.default_min_lat = l.min_lat;
  displa.default_max_lat = l.max_lat;
  // Steps 7 and 8: no-data values and the background
  if (displa.region != 2) fill_background(&d);
  // Step 9: nothing to read when the data misses the region
  if (displa.region == 2 || !data_in_region(d)) {
    record_drawing(d);
    return l.result;
  }
  // Steps 10 and 11: the rows
  prepare_rules(&d);
  if (!draw_rows(&d)) return -1;
  // Step 12: the tiles closed, the record, the enhancement and the 8-bit
  // colours
  if (!close_tiles(&d)) return -1;
  record_drawing(d);
  if (enhancement_wanted(d.single) && !enhance_raster_image()) return -1;
  if (displa.bits_per_pixel == 8) {
    if (displa.color_table_list_index != 1 && !color_color_table())
      displa.color_table_list_index = 1;
    if (displa.color_table_list_index == 1) bw_color_table();
  }
  if (!close_raster_file(&d.reference.header)) return -1;
  for (plane &p : d.planes)
    if (!close_raster_file(&p.header)) return -1;
  return l.result;
}

Boolean raster_erase(void) {
  static const char FUNCTION[] = "raster_erase";
  if (!display_ready()) return report_failure(-1, "Viewer display not initialized", FUNCTION, 0);
  const size_t count = static_cast<size_t>(displa.width) * displa.height;
  if (displa.bits_per_pixel == 8) {
    memset(displa.data, static_cast<unsigned char>(displa.colors[0]), count);
    for (size_t i = 0; i < count; ++i) displa.raw_data[i] = 0.0;
  } else {
    for (size_t i = 0; i < count; ++i) {
      put_display_grey(i, no_data_grey());
      displa.raw_data_red[i] = displa.raw_data_green[i] = displa.raw_data_blue[i] = 0.0;
    }
  }
  show_display_image();
  return vector_image(0);
}
