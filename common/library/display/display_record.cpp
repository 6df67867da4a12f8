// The display record's starting values and the pixel bytes of the image at
// each display depth, shared by the drawing, colouring and overlay files.
#include "common_globals.h"
#include "common_coordinates.h"
#include "common_display.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// Keeps the viewer's shared record displa and turns red, green and blue levels into the bytes of
// its image. Reset puts the record into an empty state that set-up then fills in. Drawing code
// scales a data value to a level with the ramp from display_grey_ramp, stores it through
// put_display_rgb or put_display_grey, and then shows the result. Pixels travel from the client's
// image to the pixmap and from there to the window, so the show functions differ in where they
// start on that path.
void reset_display_record(void) {
  displa.drawing_area = nullptr;
  displa.drawable = 0;
  displa.x_axis_origin = displa.y_axis_origin = 0;
  displa.height = displa.width = 0;
  // The pointers are dropped here, not freed, so buffers still held by the record have to be
  // released before a reset.
  displa.raw_data = displa.raw_data_red = displa.raw_data_green = displa.raw_data_blue = nullptr;
  displa.data = nullptr;
  displa.image = nullptr;
  displa.pixmap = 0;
  displa.bits_per_pixel = 0;
  displa.number_of_colors = 0;
  displa.private_colormap = 0;
  displa.colormap = 0;
  // Only the first cell is cleared; number_of_colors at 0 is what marks the rest of the array as
  // unused.
  displa.colors[0] = 0;
  displa.ct_count = 0;
  displa.start_value = displa.stop_value = displa.delta_value = nullptr;
  displa.start_red = displa.start_green = displa.start_blue = nullptr;
  displa.delta_red = displa.delta_green = displa.delta_blue = nullptr;
  displa.parent_widget = nullptr;
  displa.parent_display = nullptr;
  displa.parent_window = 0;
  displa.new_dialog = 0;
  displa.view_dialog = 0;
  displa.view_dialog_bulletin_board = nullptr;

  displa.raster_mode = 4;
  char *const names[] = {displa.default_raster_layer,
                         displa.default_raster_layer_red,
                         displa.default_raster_layer_green,
                         displa.default_raster_layer_blue,
                         displa.default_vector_layer,
                         displa.raster_layer,
                         displa.raster_layer_red,
                         displa.raster_layer_green,
                         displa.raster_layer_blue,
                         displa.vector_layer_01,
                         displa.vector_layer_02,
                         displa.vector_layer_03,
                         displa.vector_layer_04,
                         displa.vector_layer_05,
                         displa.vector_layer_06,
                         displa.vector_layer_07,
                         displa.vector_layer_08,
                         displa.vector_layer_09,
                         displa.vector_layer_10,
                         displa.vector_layer_11,
                         displa.vector_layer_12,
                         displa.vector_layer_13,
                         displa.vector_layer_14,
                         displa.vector_layer_15,
                         displa.vector_layer_16,
                         displa.background_layer,
                         displa.tiles_name,
                         displa.tiles_name_red,
                         displa.tiles_name_green,
                         displa.tiles_name_blue};
  // An empty first byte means no layer; set-up tests the default names exactly this way.
  for (char *name : names) name[0] = '\0';
  // The default region: 179 59'59" west to 0, 0 to 89 59'59" north
  displa.default_min_lon = DMS_to_real(DMS_WHOLE_SECONDS, -179, -59, -59, 0.0);
  displa.default_max_lon = 0.0;
  displa.default_min_lat = 0.0;
  displa.default_max_lat = DMS_to_real(DMS_WHOLE_SECONDS, 89, 59, 59, 0.0);
  displa.number_of_vector_layers = 0;
  // The box starts inside out, with its minimum above its maximum, so that it holds no coordinate
  // until a real region is stored.
  displa.min_lon = displa.min_lat = DBL_MAX;
  displa.max_lon = displa.max_lat = -DBL_MAX;
  displa.x_axis_resolution = displa.y_axis_resolution = 0.0;
  displa.zoom_factor = 4;

  displa.detail = displa.detail_red = displa.detail_green = displa.detail_blue = 0;
  displa.bright = displa.bright_red = displa.bright_green = displa.bright_blue = 0;
  displa.dim = displa.dim_red = displa.dim_green = displa.dim_blue = 0;
  displa.color_table_header_index = 0;
  displa.color_table_list_index = 1;
  displa.legend = 0;
  displa.region = 0;
  displa.query = 0;

  displa.tiles = displa.tiles_red = displa.tiles_green = displa.tiles_blue = 0;
  // The position within each row carries the meaning: longitude, latitude and value, each as
  // minimum then maximum. The loop below writes by position, so a swapped pair would get the wrong
  // limits without any warning.
  double *const bounds[][6] = {
      {&displa.tiles_min_lon, &displa.tiles_max_lon, &displa.tiles_min_lat, &displa.tiles_max_lat,
       &displa.tiles_min_value, &displa.tiles_max_value},
      {&displa.tiles_min_lon_red, &displa.tiles_max_lon_red, &displa.tiles_min_lat_red,
       &displa.tiles_max_lat_red, &displa.tiles_min_value_red, &displa.tiles_max_value_red},
      {&displa.tiles_min_lon_green, &displa.tiles_max_lon_green, &displa.tiles_min_lat_green,
       &displa.tiles_max_lat_green, &displa.tiles_min_value_green, &displa.tiles_max_value_green},
      {&displa.tiles_min_lon_blue, &displa.tiles_max_lon_blue, &displa.tiles_min_lat_blue,
       &displa.tiles_max_lat_blue, &displa.tiles_min_value_blue, &displa.tiles_max_value_blue}};
  // The limits start at the whole globe and the full range of a double, so they exclude nothing
  // until they are narrowed.
  for (auto &set : bounds) {
    *set[0] = -180.0;
    *set[1] = 180.0;
    *set[2] = -90.0;
    *set[3] = 90.0;
    *set[4] = -DBL_MAX;
    *set[5] = DBL_MAX;
  }
  displa.manage_tiles = 1;
  displa.modeled = 0;
  displa.post_processed_modeled = 1;
  displa.assimilated = 0;
  displa.post_processed_assimilated = 1;
}

// k counts from 0, so 0 gives vector_layer_01 and 15 gives vector_layer_16; it is not checked, and
// the caller must keep it in range. The result points into displa itself, so writing through it
// changes the record.
char *display_vector_layer(int k) {
  char *const names[DISPLAY_VECTOR_LAYERS] = {
      displa.vector_layer_01, displa.vector_layer_02, displa.vector_layer_03,
      displa.vector_layer_04, displa.vector_layer_05, displa.vector_layer_06,
      displa.vector_layer_07, displa.vector_layer_08, displa.vector_layer_09,
      displa.vector_layer_10, displa.vector_layer_11, displa.vector_layer_12,
      displa.vector_layer_13, displa.vector_layer_14, displa.vector_layer_15,
      displa.vector_layer_16};
  return names[k];
}

// A 16-bit pixel gets 5 bits for each colour, hence 32 levels; other depths use a full byte.
// Levels passed to encode_display_pixel must stay below this number.
unsigned int display_levels(void) {
  return displa.bits_per_pixel == 16 ? 32u : 256u;
}

void encode_display_pixel(unsigned char *bytes, unsigned int red, unsigned int green,
                          unsigned int blue) {
  // A level above 31 would spill into the neighbouring colour's bits. White, 31 for each colour,
  // packs to 63488 + 1984 + 31 = 65503, or 0xFFDF, stored as DF then FF. Low byte first matches
  // the byte order make_view_buffers gives the image.
  if (displa.bits_per_pixel == 16) {
    // green's 5 bits fill the top of its 6-bit field
    unsigned int packed = red * 2048u + green * 64u + blue;
    bytes[0] = static_cast<unsigned char>(packed & 0xff);
    bytes[1] = static_cast<unsigned char>(packed >> 8);
  } else {
    // Only three bytes of the four-byte pixel are written; the fourth keeps what it had, zero from
    // the allocation.
    bytes[0] = static_cast<unsigned char>(blue);
    bytes[1] = static_cast<unsigned char>(green);
    bytes[2] = static_cast<unsigned char>(red);
  }
}

// index counts pixels, not bytes, and runs row by row without gaps. An 8-bit image holds one byte
// per pixel, so it must not be written through here: the offset would be four times too large.
void put_display_rgb(size_t index, unsigned int red, unsigned int green, unsigned int blue) {
  encode_display_pixel(displa.data + index * (displa.bits_per_pixel == 16 ? 2 : 4), red, green,
                       blue);
}

void put_display_grey(size_t index, unsigned int level) {
  put_display_rgb(index, level, level, level);
}

// step is 1/256 of the value range, whatever the number of levels; the formula rescales and rounds
// to the nearest level. A value 100 steps above the minimum gives level 100 of 256, or 100 * 32 /
// 256 + 0.5 = 13 of 32.
unsigned int display_level(double value, double minimum, double step, unsigned int levels) {
  double level = (value - minimum) / step * levels / 256.0 + 0.5;
  // The negated test also catches a NaN, for which every comparison is false; converting one to
  // unsigned would be undefined.
  if (!(level >= 0.0)) return 0;  // below, or not a number
  // The maximum itself comes out at 256.5 with 256 levels, so the top has to be held at 255.
  if (level > levels - 1) return levels - 1;
  return static_cast<unsigned int>(level);
}

// Copies an inclusive range of rows to the pixmap and, if there is one, the window. It does not
// flush, so a caller drawing in strips decides when the output is sent.
void show_display_rows(int first, int last) {
  if (displa.parent_display == nullptr || displa.image == nullptr || displa.pixmap == 0) return;
  if (first < 0) first = 0;
  // With a height of 0 this makes last -1, and the next test returns before the row count could
  // wrap.
  if (last > displa.height - 1) last = displa.height - 1;
  if (first > last) return;
  GC gc = DefaultGC(displa.parent_display, DefaultScreen(displa.parent_display));
  unsigned int rows = static_cast<unsigned int>(last - first + 1);
  XPutImage(displa.parent_display, displa.pixmap, gc, displa.image, 0, first, 0, first,
            displa.width, rows);
  if (displa.drawable != 0)
    XCopyArea(displa.parent_display, displa.pixmap, displa.drawable, gc, 0, first, displa.width,
              rows, 0, first);
}

// Starting from the image paints over whatever was drawn straight into the pixmap, such as the
// cursor dialog's rubber bands. show_display_pixmap keeps those.
void show_display_image(void) {
  show_display_rows(0, displa.height - 1);
  if (displa.parent_display != nullptr) XFlush(displa.parent_display);
}

void display_grey_ramp(double minimum, double maximum, double *start, double *step) {
  *start = minimum;
  *step = (maximum - minimum) / 256.0;
  // Constant data would give a step of 0 and a division by it in display_level. Shifting the start
  // puts the data at mid-grey: for a constant 10 the ramp starts at -117, and 10 falls on level
  // 127 of 256.
  if (*step == 0.0) {
    *start -= 127.0;
    *step = 1.0;
  }
}

// Leaves the image out, so lines drawn in the pixmap reach the window; the cursor dialog depends
// on this after each exclusive-or drawing.
void show_display_pixmap(void) {
  if (displa.parent_display == nullptr || displa.pixmap == 0 || displa.drawable == 0) return;
  GC gc = DefaultGC(displa.parent_display, DefaultScreen(displa.parent_display));
  XCopyArea(displa.parent_display, displa.pixmap, displa.drawable, gc, 0, 0, displa.width,
            displa.height, 0, 0);
  XFlush(displa.parent_display);
}
