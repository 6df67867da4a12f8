// The records and constants every topic header builds on: text field sizes,
// the message reporter record, the coordinate format and viewer records.
//
// Records keep their historical field names and order; fixed text fields keep
// their sizes (65 for names, 257 for paths) because files and other code rely
// on them.
#ifndef ORVEN_COMMON_BASE_H
#define ORVEN_COMMON_BASE_H

#include <X11/Intrinsic.h>  // Boolean (one byte, 1 true, 0 false) and Widget
#include <X11/Xlib.h>       // XImage

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Sizes of fixed text fields
// ---------------------------------------------------------------------------
#define ORVEN_NAME_SIZE 65   // 64 characters and a terminator
#define ORVEN_PATH_SIZE 257  // 256 characters and a terminator
#define USER_MESSAGE_SIZE 4096

// ---------------------------------------------------------------------------
// Message reporter record (global user_msg)
// ---------------------------------------------------------------------------
// Pointer fields are borrowed except error_cache, which the reporter grows
// and the program releases at exit.  The record and the reporting function
// share their name, so the record is always named with its struct tag.
struct user_message {
  int8_t destination;  // 0 label, 1 list, 2 both, 3 stdout, 4 mail cache, 5 nowhere, 6 syslog
  Widget top;
  Widget parent;
  Widget status_label;
  Widget status_list;
  Widget bulletin_board;
  const char *caption;
  unsigned char debug;
  int32_t log_level;
  unsigned char status;
  const char *module;
  const char *function;
  int32_t id;
  int32_t option;
  const char *text;
  char esql_state[16];
  char esql_text[256];
  Widget menu_bar;
  char *error_cache;
};

// Message destinations
enum {
  UM_STATUS_LABEL = 0,
  UM_STATUS_LIST = 1,
  UM_LABEL_AND_LIST = 2,
  UM_STDOUT = 3,
  UM_MAIL = 4,
  UM_NOWHERE = 5,
  UM_SYSLOG = 6
};

// ---------------------------------------------------------------------------
// Coordinate format dialog record (global coord_format).  The dialog opens
// with the function of the same name, so the record goes by its struct tag.
// ---------------------------------------------------------------------------
struct coordinate_format {
  Widget parent;
  Widget bulletin_board;
  const char *caption;
  unsigned char dms;  // 1 degrees, minutes and seconds; 0 decimal degrees
};

// ---------------------------------------------------------------------------
// Viewer drawing state (global displa), one record for the whole process.
// Per-pixel buffers hold height x width entries, row by row from the
// top-left pixel.  Signedness: region is unsigned (254 and 255 are modes);
// view_dialog is signed (negative while the dialog is hidden); the other
// one-byte fields hold small non-negative numbers.
// ---------------------------------------------------------------------------
#define DISPLAY_COLOR_CELLS 256
#define DISPLAY_TILES_NAME_SIZE 512
typedef struct display_structure {
  // Drawing surface and image buffers
  Widget drawing_area;
  Drawable drawable;
  Position x_axis_origin;
  Position y_axis_origin;
  Dimension height;
  Dimension width;
  double *raw_data;      // 8-bit displays: the value under each pixel
  double *raw_data_red;  // 16- and 24-bit displays: the value of each plane
  double *raw_data_green;
  double *raw_data_blue;
  unsigned char *data;  // the pixel bytes under image: 1, 2 or 4 a pixel
  XImage *image;
  Pixmap pixmap;
  char bits_per_pixel;        // 8 PseudoColor, 16 or 24 TrueColor, 0 unsupported
  uint32_t number_of_colors;  // colour cells held (8-bit displays)
  char private_colormap;      // 1 when colormap is the engine's own
  Colormap colormap;          // 0 when none is held
  // Cell 0 the no-data grey, 1 to 16 the vector layers, 17 up the ramp
  unsigned long colors[DISPLAY_COLOR_CELLS];
  // Colour-table ramps (16- and 24-bit displays), ct_count entries each
  int32_t ct_count;
  double *start_value;
  double *stop_value;
  double *delta_value;
  int32_t *start_red;  // intensities on 0..255
  int32_t *start_green;
  int32_t *start_blue;
  int32_t *delta_red;
  int32_t *delta_green;
  int32_t *delta_blue;
  // Host and dialog links
  Widget parent_widget;
  Display *parent_display;
  Window parent_window;
  char new_dialog;
  signed char view_dialog;  // 1 to 7 built, negative hidden, 0 none
  Widget view_dialog_bulletin_board;
  const char *view_dialog_caption;
  // Layers and region
  char raster_mode;  // 1, 2, 3 a composite plane, 4 a single plane
  char default_raster_layer[ORVEN_NAME_SIZE];
  char default_raster_layer_red[ORVEN_NAME_SIZE];
  char default_raster_layer_green[ORVEN_NAME_SIZE];
  char default_raster_layer_blue[ORVEN_NAME_SIZE];
  char default_vector_layer[ORVEN_NAME_SIZE];
  double default_min_lon;  // the requested region, degrees
  double default_max_lon;
  double default_min_lat;
  double default_max_lat;
  char raster_layer[ORVEN_NAME_SIZE];  // the rasters last drawn
  char raster_layer_red[ORVEN_NAME_SIZE];
  char raster_layer_green[ORVEN_NAME_SIZE];
  char raster_layer_blue[ORVEN_NAME_SIZE];
  char number_of_vector_layers;  // 0 to 16
  char vector_layer_01[ORVEN_NAME_SIZE];
  char vector_layer_02[ORVEN_NAME_SIZE];
  char vector_layer_03[ORVEN_NAME_SIZE];
  char vector_layer_04[ORVEN_NAME_SIZE];
  char vector_layer_05[ORVEN_NAME_SIZE];
  char vector_layer_06[ORVEN_NAME_SIZE];
  char vector_layer_07[ORVEN_NAME_SIZE];
  char vector_layer_08[ORVEN_NAME_SIZE];
  char vector_layer_09[ORVEN_NAME_SIZE];
  char vector_layer_10[ORVEN_NAME_SIZE];
  char vector_layer_11[ORVEN_NAME_SIZE];
  char vector_layer_12[ORVEN_NAME_SIZE];
  char vector_layer_13[ORVEN_NAME_SIZE];
  char vector_layer_14[ORVEN_NAME_SIZE];
  char vector_layer_15[ORVEN_NAME_SIZE];
  char vector_layer_16[ORVEN_NAME_SIZE];
  char background_layer[ORVEN_NAME_SIZE];
  double min_lon;  // the view: the whole drawing area as last drawn
  double max_lon;
  double min_lat;
  double max_lat;
  double x_axis_resolution;  // degrees a screen pixel
  double y_axis_resolution;
  char zoom_factor;  // 4, 9, 16 or 25
  // Colouring and interaction
  char detail;  // 0 header, 1 stretch, 2 equalise, 3 and 4 the same without 0.0
  char detail_red;
  char detail_green;
  char detail_blue;
  uint32_t bright;  // percent clipped off the top (8-bit: the ramp's white cell)
  uint32_t bright_red;
  uint32_t bright_green;
  uint32_t bright_blue;
  uint32_t dim;  // percent clipped off the bottom (8-bit: the ramp's black cell)
  uint32_t dim_red;
  uint32_t dim_green;
  uint32_t dim_blue;
  char color_table_header_index;  // 1 to 16, 0 none
  char color_table_list_index;    // 1 the grey ramp, other the header's table
  char legend;
  unsigned char region;  // input mode: 0 none, 1, 2, 4, 5 viewer steps, 254 polygon, 255 window
  unsigned char query;   // open query dialogs
  // Tiled products: the single plane, then red, green, blue
  int32_t tiles;  // product-group code, 0 a plain raster
  int32_t tiles_red;
  int32_t tiles_green;
  int32_t tiles_blue;
  char tiles_name[DISPLAY_TILES_NAME_SIZE];
  char tiles_name_red[DISPLAY_TILES_NAME_SIZE];
  char tiles_name_green[DISPLAY_TILES_NAME_SIZE];
  char tiles_name_blue[DISPLAY_TILES_NAME_SIZE];
  double tiles_min_lon;
  double tiles_max_lon;
  double tiles_min_lat;
  double tiles_max_lat;
  double tiles_min_lon_red;
  double tiles_max_lon_red;
  double tiles_min_lat_red;
  double tiles_max_lat_red;
  double tiles_min_lon_green;
  double tiles_max_lon_green;
  double tiles_min_lat_green;
  double tiles_max_lat_green;
  double tiles_min_lon_blue;
  double tiles_max_lon_blue;
  double tiles_min_lat_blue;
  double tiles_max_lat_blue;
  double tiles_min_value;
  double tiles_max_value;
  double tiles_min_value_red;
  double tiles_max_value_red;
  double tiles_min_value_green;
  double tiles_max_value_green;
  double tiles_min_value_blue;
  double tiles_max_value_blue;
  char manage_tiles;  // 0: the caller opened the tiles for the next drawing
  // The viewer dialog's product-kind toggles
  unsigned char modeled;
  unsigned char post_processed_modeled;
  unsigned char assimilated;
  unsigned char post_processed_assimilated;
} display;
#endif
