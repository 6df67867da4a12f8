// The records and constants every topic header builds on: text field sizes,
// the message reporter record, the coordinate format and viewer records.
//
// Records keep their historical field names and order; fixed text fields keep
// their sizes (65 for names, 257 for paths) because files and other code rely
// on them.
#ifndef ORVEN_COMMON_BASE_H
#define ORVEN_COMMON_BASE_H

#include <X11/Intrinsic.h>  // Boolean (one byte, 1 true, 0 false) and Widget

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
// Viewer drawing state (global displa); fields known to the common runtime
// ---------------------------------------------------------------------------
typedef struct display_structure {
  Widget drawing_area;
  unsigned char query;  // set while the viewer's query mode is on
  unsigned char
      region;  // pointing mode: 0 none, 1 tcross, 2/255 sizing, 254 pencil, 4 iron_cross, 5 fleur
  // The map drawing: the graphic window dialog draws its rubber band into
  // pixmap and copies it to drawable; colors[0] is the first colour cell.
  Display *parent_display;
  Drawable drawable;
  Pixmap pixmap;
  int32_t width;
  int32_t height;
  int32_t bits_per_pixel;
  Colormap colormap;
  unsigned long *colors;
  // West and north edges of the map and degrees per pixel
  double min_lon;
  double max_lat;
  double x_axis_resolution;
  double y_axis_resolution;
  // 1 when tile layers of that kind are listed
  unsigned char modeled;
  unsigned char post_processed_modeled;
  unsigned char assimilated;
  unsigned char post_processed_assimilated;
} display;
#endif
