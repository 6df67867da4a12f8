// The query dialog: what lies under the pointer in every raster plane and
// vector layer the viewer shows.  Two labels follow the pointer over the
// drawing area; each click lists, layer by layer, the raster's value with
// its units or attribute row, its times and cell, and the vector feature
// found at the point with its attribute row, extent, status and
// identifier.  The module frame's drawing-area hooks store the pointer in
// query_disp and call query_displayed_aa and query_displayed_bb.
#include "common_globals.h"
#include "common_catalogue.h"
#include "common_coordinates.h"
#include "common_database.h"
#include "common_display.h"
#include "common_geometry.h"
#include "common_message.h"
#include "common_motif.h"
#include "common_raster.h"
#include "common_text.h"
#include "common_time.h"
#include "common_vector.h"
#include "common_external.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "query_items.h"
#include "shared_dialog.h"
#include "text_helpers.h"

namespace {

static const char FUNCTION[] = "query_displayed_bb";

// The dialog's widgets and the live position last shown.
Widget lon_label1b = nullptr, lat_label1b = nullptr;
// The 1b labels hold the position of the last click and are rewritten by query_displayed_bb; the
// 2b labels follow the pointer and are rewritten by query_displayed_aa.
Widget lon_label2b = nullptr, lat_label2b = nullptr;
Widget list_s2 = nullptr;
// new_parent_s2 is the open form, and old_parent_s2 is what user_msg.parent held when the dialog
// was opened. query_scope swaps between the two, so reports raised during a query appear over the
// form.
Widget new_parent_s2 = nullptr, old_parent_s2 = nullptr;
// A position no pointer reaches: the next one is always shown.
constexpr double NO_POSITION = 2147483647.0;
// Compared with the pointer position in query_displayed_aa to skip needless label updates.
// query_displayed sets both back to NO_POSITION, so a reopened dialog does not mistake an old
// position for the current one.
double last_lon_s2 = NO_POSITION, last_lat_s2 = NO_POSITION;
// Column count of the row fetched last, written by the table_fetch_row calls in query_raster,
// object_part and arc_part. query_displayed_bb_01 takes it as its loop limit, so it must be called
// after a fetch and before another one changes the count.
int32_t number_columns = 0;

// The approximate flag goes straight to format_coordinate: pointer positions pass 1, the extents
// listed by query_displayed_bb_02 pass 0.
std::string position_text(unsigned char axis, double value, unsigned char approximate) {
  char text[32] = "";
  format_coordinate(axis, approximate, 1, 0, value, text);
  return text;
}

// Position 0 appends at the end of the list, so items stand in the order they are added. The list
// keeps its own copy of the string, which is why the XmString is freed here. Without a dialog
// list_s2 is null and the call does nothing.
void add_item(const std::string &text) {
  if (list_s2 == nullptr) return;
  XmString item = shared_dialog_string(text.c_str(), "LIST");
  XmListAddItemUnselected(list_s2, item, 0);
  XmStringFree(item);
}

// Reports go over the dialog, the watch cursor is shown, and both are put
// back on every way out of a query.
struct query_scope {
  query_scope() {
    manage_cursors(2, nullptr);
    user_msg.parent = new_parent_s2;
  }
  ~query_scope() {
    user_msg.parent = old_parent_s2;
    manage_cursors(3, nullptr);
  }
};

// The attribute fetch of a query, ended on every way out.
struct fetch_scope {
  // Set to true just before GO_INITIALIZE, not after it, so that a fetch that fails while starting
  // is terminated too.
  bool open = false;
  ~fetch_scope() { end(); }
  void end() {
    // Makes end() harmless when repeated: an explicit call followed by the destructor terminates
    // the fetch once. The counts and row pointer below are throwaway locals, so number_columns
    // keeps its value.
    if (!open) return;
    int32_t columns = 0, rows = 0;
    struct sqlda *row = nullptr;
    table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0.0, nullptr, nullptr,
                    nullptr, 0.0, &columns, &rows, &row);
    open = false;
  }
};

// The search path switched to the KARVEL schema for the station tables,
// quietly set back to the catalogue schema if the query ends early.
struct search_path_scope {
  // True from a successful switch to the station schema until object_part starts switching back
  // itself; the destructor acts just in that interval.
  bool switched = false;
  ~search_path_scope() {
    if (switched) set_search_path(2, nullptr);
  }
};

// Owns a vector header and, once open is set, the open layer file as well. Callers set open after
// open_vector_file succeeds, so a failed open is not followed by a close.
struct vector_scope {
  vector_header header;
  bool open = false;
  vector_scope() {
    memset(&header, 0, sizeof header);
    init_vector_header(&header);
  }
  ~vector_scope() {
    // The close needs the header, so it has to come before the header's contents are freed.
    if (open) close_vector_file(&header);
    free_vector_header(&header);
  }
};

// Frees the raster header on each return of query_raster, including the early ones after a failed
// read or fetch.
struct raster_scope {
  raster_header header;
  raster_scope() {
    memset(&header, 0, sizeof header);
    init_raster_header(&header);
  }
  ~raster_scope() { free_raster_header(&header); }
};

// The layer's start and stop date-times, numbered on from *count.
void add_times(int start_year, int start_month, int start_day, int start_hour, int start_minute,
               int start_second, int stop_year, int stop_month, int stop_day, int stop_hour,
               int stop_minute, int stop_second, int32_t *count) {
  // Row 0 is the start and row 1 the stop, matching the order of the formats. Both lines are added
  // even when a date cannot be converted, so *count always goes up by two.
  const int parts[2][6] = {
      {start_year, start_month, start_day, start_hour, start_minute, start_second},
      {stop_year, stop_month, stop_day, stop_hour, stop_minute, stop_second}};
  const char *const formats[] = {"%02ld) Start Date Time: %s UTC", "%02ld) Stop Date Time: %s UTC"};
  for (int k = 0; k < 2; ++k) {
    double datetime = 0.0;
    char ascii[32] = "";
    // The header's int fields are narrowed to the small types the conversion takes. When it
    // rejects the parts, for instance because the header has no real date, a placeholder with
    // question marks is listed and the query goes on.
    if (to_double_datetime(static_cast<int16_t>(parts[k][0]), static_cast<int8_t>(parts[k][1]),
                           static_cast<int8_t>(parts[k][2]), static_cast<int8_t>(parts[k][3]),
                           static_cast<int8_t>(parts[k][4]), static_cast<int8_t>(parts[k][5]),
                           &datetime))
      dttoascii(datetime, ascii);
    else
      snprintf(ascii, sizeof ascii, "YYY?-M?-D? H?:M?:S?");
    add_item(query_format(formats[k], static_cast<long>((*count)++), ascii));
  }
}

// A template because raster_header and vector_header are separate types that merely share the
// names of these twelve fields.
template <typename H>
void add_header_times(const H &h, int32_t *count) {
  add_times(h.start_year, h.start_month, h.start_day, h.start_hour, h.start_minute, h.start_second,
            h.stop_year, h.stop_month, h.stop_day, h.stop_hour, h.stop_minute, h.stop_second,
            count);
}

// Looks the layer up by a local copy of its name, cut to ORVEN_NAME_SIZE - 1 characters. The
// caller's path buffer must hold ORVEN_PATH_SIZE characters.
Boolean header_path(const char *name, char *path) {
  char layer[ORVEN_NAME_SIZE];
  snprintf(layer, sizeof layer, "%s", name);
  return get_GIS_file(layer, path);
}

// The value under the pointer in a value buffer; false when the pointer's
// pixel is not on the drawing area (a position left from another size).
bool pixel_value(const double *buffer, double *value) {
  // The buffer is stored row by row at the width of the drawing area: with a width of 800, row 2
  // and column 5 give index 2 * 800 + 5 = 1605. When the test fails, *value is left as the caller
  // set it.
  if (buffer == nullptr || query_disp.column < 0 || query_disp.row < 0 ||
      query_disp.column >= static_cast<int32_t>(displa.width) ||
      query_disp.row >= static_cast<int32_t>(displa.height))
    return false;
  *value = buffer[static_cast<size_t>(query_disp.row) * displa.width +
                  static_cast<size_t>(query_disp.column)];
  return true;
}

// Step 2 for one raster plane.
Boolean query_raster(const char *layer, const char *tiles_name, int32_t tiles,
                     const double *buffer) {
  // A tiled plane is headed by its tiles name, but the header read below is still that of the
  // layer itself.
  add_item(tiles != 0 ? tiles_name : layer);
  char path[ORVEN_PATH_SIZE];
  raster_scope raster;
  raster_header &h = raster.header;
  if (!header_path(layer, path) || !read_raster_header(path, &h)) return False;
  add_item(query_format("01) %s", h.description != nullptr ? h.description : ""));
  // Starts as no-data, so a pointer outside the drawing area ends up in the same branch as a pixel
  // without data.
  double value = h.no_data_value;
  const bool on_area = pixel_value(buffer, &value);
  // The cell comes from the pointer's longitude and latitude through the layer's header, whereas
  // the value comes from the screen-sized buffer. The cell can therefore be listed even where
  // there is no value.
  const int32_t column = x_to_column(query_disp.lon, &h);
  const int32_t row = y_to_row(query_disp.lat, &h);
  const bool has_data = on_area && value != h.no_data_value;
  // Number of the next item. The description has taken 01, and what follows continues the
  // sequence: with no data the message is 02 and the start time is 03.
  int32_t count = 2;
  if (!has_data) {
    add_item("02) No data at cursor");
    ++count;
  } else if (h.thematic) {
    bool attributed = false;
    fetch_scope fetch;
    // Thematic values are looked up in the attribute table by data_value. GO_INITIALIZE delivers
    // the number of matching rows, and GO_COMPUTE then fetches the row itself.
    if (names_something(h.attribute_table)) {
      int32_t rows = 0;
      struct sqlda *row_data = nullptr;
      fetch.open = true;
      if (!table_fetch_row(GO_INITIALIZE, h.attribute_table, "data_value", "=", "", value, nullptr,
                           nullptr, nullptr, 0.0, &number_columns, &rows, &row_data))
        return False;
      // A data value must match at most one row; several are reported as a database error and stop
      // the whole query, layers still to come included.
      if (rows > 1) return report_failure(-1, "Fatal database error", FUNCTION, 1);
      if (rows == 1) {
        if (!table_fetch_row(GO_COMPUTE, h.attribute_table, "data_value", "=", "", value, nullptr,
                             nullptr, nullptr, 0.0, &number_columns, &rows, &row_data))
          return False;
        if (!query_displayed_bb_01(0, row_data, &count)) return False;
        attributed = true;
      }
      fetch.end();
    }
    // Reached with attributed false both when the layer names no attribute table and when the
    // table has no row for this value.
    if (!attributed)
      add_item(query_format("%02ld) Data value %ld not attributed", static_cast<long>(count++),
                            whole_number(value)));
  } else {
    add_item(raster_value_text(h, value));
    ++count;
  }
  add_header_times(h, &count);
  add_item(query_format("%02ld) Row: %ld (of %ld)", static_cast<long>(count++),
                        static_cast<long>(row), static_cast<long>(h.number_of_rows)));
  add_item(query_format("%02ld) Column: %ld (of %ld)", static_cast<long>(count++),
                        static_cast<long>(column), static_cast<long>(h.number_of_columns)));
  // The plain value closes the list for this plane; it is left out when there is none, as the
  // no-data item has already said so.
  if (has_data) add_item(value_line_text(count++, value));
  return True;
}

// These two tables are the ones object_part reads with the search path switched. The comparison is
// case-sensitive.
bool station_table(const char *table) {
  return strcmp(table, "station") == 0 || strcmp(table, "allstation") == 0;
}

// Step 4: the object part.
Boolean object_part(const vector_header &h, uint32_t identifier, bool point, bool with_distance,
                    double distance, int32_t *count) {
  // Lists one object by its identifier. The point flag selects the columns query_displayed_bb_01
  // leaves out, and for points it drops the extent, status and identifier items. with_distance has
  // an effect for points alone, so the line and area callers pass false and 0.0.
  const char *table = h.object_attribute_table;
  bool attributed = false;
  if (names_something(table, letter_case::exact)) {
    // Declared before the fetch on purpose: destructors run in reverse order, so on an early
    // return the fetch is terminated while the station schema is still in force, and the path is
    // put back afterwards.
    search_path_scope path;
    if (station_table(table)) {
      if (!set_search_path(1, new_parent_s2)) return False;
      path.switched = true;
    }
    fetch_scope fetch;
    int32_t rows = 0;
    struct sqlda *row = nullptr;
    fetch.open = true;
    if (!table_fetch_row(GO_INITIALIZE, table, "obj_identifier", "=", "", identifier, nullptr,
                         nullptr, nullptr, 0.0, &number_columns, &rows, &row))
      return False;
    // Several matching rows are accepted here, unlike in arc_part, but GO_COMPUTE is called once,
    // so a single row is listed.
    if (rows >= 1) {
      if (!table_fetch_row(GO_COMPUTE, table, "obj_identifier", "=", "", identifier, nullptr,
                           nullptr, nullptr, 0.0, &number_columns, &rows, &row))
        return False;
      if (!query_displayed_bb_01(point ? 1 : 2, row, count)) return False;
      double status = 0.0;
      if (!point) {
        // Columns 3 to 6 hold minimum longitude, maximum longitude, minimum latitude and maximum
        // latitude, and k = 0 to 3 is the matching option of query_displayed_bb_02. So k = 2 reads
        // column 5 and labels it as the minimum latitude.
        for (int k = 0; k < 4; ++k) {
          double v = 0.0;
          if (!column_number(3 + k, row, &v)) return False;
          query_displayed_bb_02(static_cast<char>(k), v, count);
        }
        // Column 0 is the status. It is read now, while the row is at hand, and listed after the
        // times.
        if (!column_number(0, row, &status)) return False;
      }
      if (point && with_distance)
        add_item(query_format("%02ld) Distance from nearest feature: %f meters",
                              static_cast<long>((*count)++), distance));
      add_header_times(h, count);
      if (!point) {
        add_item(query_format("%02ld) Object status: %d", static_cast<long>((*count)++),
                              static_cast<int>(whole_number(status))));
        add_item(query_format("%02ld) Object identifier: %ld", static_cast<long>((*count)++),
                              static_cast<long>(identifier)));
      }
      attributed = true;
    }
    // The fetch must be over before the search path changes back below.
    fetch.end();
    if (path.switched) {
      // Cleared before the call, so the destructor does not switch the path a second time, even if
      // this switch fails. Unlike the destructor, this call passes the dialog as parent.
      path.switched = false;
      if (!set_search_path(0, new_parent_s2)) return False;
    }
  }
  // Covers a layer without an object table as well as an identifier without a row. The times are
  // added here because the attributed branch, which adds them otherwise, was not taken.
  if (!attributed) {
    add_item(query_format("%02ld) Object %ld not attributed", static_cast<long>((*count)++),
                          static_cast<long>(identifier)));
    add_header_times(h, count);
  }
  return True;
}

// Step 5: the arc part.
Boolean arc_part(const vector_header &h, uint32_t identifier, bool with_distance, double distance,
                 int32_t *count) {
  const char *table = h.arc_attribute_table;
  bool attributed = false;
  if (names_something(table, letter_case::exact)) {
    // Lives until the end of this block, so its destructor terminates the fetch before the
    // unattributed case below is handled, and also on the early returns.
    fetch_scope fetch;
    int32_t rows = 0;
    struct sqlda *row = nullptr;
    fetch.open = true;
    if (!table_fetch_row(GO_INITIALIZE, table, "arc_identifier", "=", "", identifier, nullptr,
                         nullptr, nullptr, 0.0, &number_columns, &rows, &row))
      return False;
    // An arc identifier has to be unique in its table; duplicates stop the query.
    if (rows > 1) return report_failure(-1, "Fatal database error", FUNCTION, 3);
    if (rows == 1) {
      if (!table_fetch_row(GO_COMPUTE, table, "arc_identifier", "=", "", identifier, nullptr,
                           nullptr, nullptr, 0.0, &number_columns, &rows, &row))
        return False;
      if (!query_displayed_bb_01(2, row, count)) return False;
      // The same column layout as for line and area objects: the extent is in columns 3 to 6.
      for (int k = 0; k < 4; ++k) {
        double v = 0.0;
        if (!column_number(3 + k, row, &v)) return False;
        query_displayed_bb_02(static_cast<char>(k), v, count);
      }
      double status = 0.0, arc = 0.0;
      // Columns 0 and 1 are the arc's status and identifier. query_displayed_bb_01 skips them with
      // option 2, and they are listed below with labels of their own.
      if (!column_number(0, row, &status) || !column_number(1, row, &arc)) return False;
      if (with_distance)
        add_item(query_format("%02ld) Distance from nearest feature: %f meters",
                              static_cast<long>((*count)++), distance));
      add_header_times(h, count);
      add_item(query_format("%02ld) Arc status: %d", static_cast<long>((*count)++),
                            static_cast<int>(whole_number(status))));
      add_item(query_format("%02ld) Arc identifier: %ld", static_cast<long>((*count)++),
                            whole_number(arc)));
      attributed = true;
    }
  }
  if (!attributed) {
    add_item(query_format("%02ld) Arc %ld not attributed", static_cast<long>((*count)++),
                          static_cast<long>(identifier)));
    add_header_times(h, count);
  }
  return True;
}

// Step 3 for one vector layer.
Boolean query_vector(const char *layer) {
  add_item(layer);
  char path[ORVEN_PATH_SIZE];
  vector_scope vector;
  vector_header &h = vector.header;
  if (!header_path(layer, path) || !read_vector_header(path, &h)) return False;
  add_item(query_format("01) %s", h.description != nullptr ? h.description : ""));
  // Point layers are searched through the header and path alone; the other types need the file
  // open for the snapping and area calls below.
  if (h.object_type != 1) {
    if (!open_vector_file(VECTOR_OPEN_READ, &h)) return False;
    vector.open = true;
  }
  const double lon = query_disp.lon, lat = query_disp.lat;
  // Shared by the parts listed for this layer, so the numbering runs on when an arc is followed by
  // its object or an area by its nearest line.
  int32_t count = 2;
  double x = 0.0, y = 0.0, distance = 0.0;
  uint32_t identifier = 0;
  if (h.object_type == 1) {
    // The search is given the displayed map window as its bounds. An identifier of 0 means that no
    // feature was found, which is a normal result and not a failure.
    if (!snap_to_point(&h, path, lon, lat, displa.min_lon, displa.max_lon, displa.min_lat,
                       displa.max_lat, &x, &y, &identifier, &distance))
      return False;
    if (identifier == 0) {
      add_item("02) No data at cursor");
      return True;
    }
    return object_part(h, identifier, true, true, distance, &count);
  }
  char arc = 0, where = 0;
  int32_t segment = 0;
  if (h.object_type == 2) {
    if (!snap_to_line(&h, path, lon, lat, displa.min_lon, displa.max_lon, displa.min_lat,
                      displa.max_lat, &x, &y, &arc, &identifier, &segment, &where, &distance))
      return False;
    if (identifier == 0) {
      add_item("02) No data at cursor");
      return True;
    }
    // The arc flag tells what the identifier refers to: with 1 it is an arc identifier for
    // arc_part, otherwise an object identifier for object_part.
    if (arc != 1) return object_part(h, identifier, false, false, 0.0, &count);
    if (!arc_part(h, identifier, true, distance, &count)) return False;
    // Without an object file an arc cannot belong to an object, so the arc's own items are the
    // complete answer.
    if (!h.object_file) return True;
    uint32_t object = 0;
    // Finds the object the arc is part of; 0 means it belongs to none, and nothing more is listed.
    if (!arc_object(&h, identifier, &object)) return False;
    if (object != 0) return object_part(h, object, false, false, 0.0, &count);
    return True;
  }
  // The remaining types are queried twice: first for the area enclosing the point, then for the
  // nearest line. Either one may be found without the other, and both are listed when both exist.
  uint32_t area = 0;
  if (!determine_area(&h, path, lon, lat, &area)) return False;
  if (area != 0 && !object_part(h, area, false, false, 0.0, &count)) return False;
  if (!snap_to_line(&h, path, lon, lat, displa.min_lon, displa.max_lon, displa.min_lat,
                    displa.max_lat, &x, &y, &arc, &identifier, &segment, &where, &distance))
    return False;
  if (identifier != 0) {
    if (arc == 1) {
      if (!arc_part(h, identifier, true, distance, &count)) return False;
    } else if (!object_part(h, identifier, false, false, 0.0, &count)) {
      return False;
    }
  }
  // With both identifiers 0 nothing has been listed after the description, so 02 is still the
  // right number.
  if (area == 0 && identifier == 0) add_item("02) No data at cursor");
  return True;
}

// Steps 2 and 3: every raster plane and vector layer shown.
Boolean query_layers() {
  // Remembers whether something stands above the vector layers, which decides if the first of them
  // needs a blank line before it.
  bool raster_shown = false;
  // The same condition by which enhance_raster_image chooses a single plane over three colour
  // planes.
  const bool single = displa.raster_mode == 4 || displa.bits_per_pixel == 8;
  if (single) {
    if (displa.raster_layer[0] != '\0') {
      raster_shown = true;
      const double *buffer = displa.bits_per_pixel == 8 ? displa.raw_data : displa.raw_data_red;
      if (!query_raster(displa.raster_layer, displa.tiles_name, displa.tiles, buffer)) return False;
    }
  } else {
    const bool red = displa.raster_layer_red[0] != '\0';
    const bool green = displa.raster_layer_green[0] != '\0';
    const bool blue = displa.raster_layer_blue[0] != '\0';
    raster_shown = red || green || blue;
    if (red && !query_raster(displa.raster_layer_red, displa.tiles_name_red, displa.tiles_red,
                             displa.raw_data_red))
      return False;
    // Blank items separate the planes present and never lead the list: with red and blue shown but
    // no green, this one is skipped and the one before blue is added.
    if (red && green) add_item(" ");
    if (green && !query_raster(displa.raster_layer_green, displa.tiles_name_green,
                               displa.tiles_green, displa.raw_data_green))
      return False;
    if (blue && (red || green)) add_item(" ");
    if (blue && !query_raster(displa.raster_layer_blue, displa.tiles_name_blue, displa.tiles_blue,
                              displa.raw_data_blue))
      return False;
  }
  // Limits the count to DISPLAY_VECTOR_LAYERS, so the loop does not ask for a layer beyond that
  // number.
  const int layers = displa.number_of_vector_layers < DISPLAY_VECTOR_LAYERS
                         ? displa.number_of_vector_layers
                         : DISPLAY_VECTOR_LAYERS;
  for (int k = 0; k < layers; ++k) {
    if (k > 0 || raster_shown) add_item(" ");
    if (!query_vector(display_vector_layer(k))) return False;
  }
  return True;
}

// The label is managed without attachments; callers add them straight afterwards, since they
// depend on neighbouring labels. Motif copies the label string, so it is freed here.
Widget position_label(Widget form, const char *name, const std::string &text) {
  XmString s = shared_dialog_string(text.c_str(), "MED");
  Widget label = XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, XmNlabelString, s, NULL);
  XmStringFree(s);
  return label;
}

}  // namespace

void query_displayed(void) {
  // Step 1: one picking dialog at a time, and a parent window to open it over
  if (query_disp.bulletin_board != nullptr || query_disp.parent == nullptr) return;
  if (cursor_pos.bulletin_board != nullptr || graphic_windo.bulletin_board != nullptr) {
    report_failure(440, nullptr, nullptr, 0);
    return;
  }
  // Step 2: no position shown yet
  last_lon_s2 = last_lat_s2 = NO_POSITION;
  // Saved before the form exists, for query_scope to restore after each query.
  old_parent_s2 = user_msg.parent;
  // Step 3: the form
  Arg args[10];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, 600), ++n;
  XtSetArg(args[n], XmNheight, 327), ++n;
  XtSetArg(args[n], XmNmarginWidth, 20), ++n;
  XtSetArg(args[n], XmNmarginHeight, 20), ++n;
  XtSetArg(args[n], XmNnoResize, True), ++n;
  XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
  // Without this Motif would take the dialog down as soon as a button in it is activated.
  XtSetArg(args[n], XmNautoUnmanage, False), ++n;
  Widget form = XmCreateFormDialog(query_disp.parent,
                                   const_cast<char *>("query_displayed bulletin board"), args, n);
  // The form's parent is the dialog shell, which owns the window manager's close action and the
  // title. With XmDESTROY, closing the window destroys the form too and so runs
  // query_displayed_99, just as Dismiss does.
  XtVaSetValues(XtParent(form), XmNdeleteResponse, XmDESTROY, NULL);
  if (query_disp.caption != nullptr)
    XtVaSetValues(XtParent(form), XmNtitle, query_disp.caption, NULL);
  XtAddCallback(form, XmNdestroyCallback, query_displayed_99, nullptr);
  XtAddCallback(form, XmNfocusCallback, query_displayed_97, nullptr);
  // A non-null value marks the dialog as open: it blocks a second one and lets query_displayed_aa
  // and query_displayed_bb work. query_displayed_99 clears it.
  query_disp.bulletin_board = form;
  new_parent_s2 = form;

  // Step 4: the Dismiss button, the labels and the value list
  XmString dismiss_text = shared_dialog_string("Dismiss", "MED");
  Widget dismiss = XtVaCreateManagedWidget(
      "Dismiss", xmPushButtonWidgetClass, form, XmNlabelString, dismiss_text, XmNwidth, 100,
      XmNrecomputeSize, False, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 20,
      XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 20, NULL);
  XmStringFree(dismiss_text);
  XtAddCallback(dismiss, XmNactivateCallback, query_displayed_01, nullptr);
  // The lower part is laid out from the bottom up: the button sits on the form's edge, the
  // separator above it, and the list later fills the space between the latitude labels and the
  // separator.
  Widget separator = XtVaCreateManagedWidget(
      "query_displayed separator", xmSeparatorWidgetClass, form, XmNseparatorType,
      XmSHADOW_ETCHED_OUT, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20, XmNrightAttachment,
      XmATTACH_FORM, XmNrightOffset, 20, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
      dismiss, XmNbottomOffset, 20, NULL);
  // Both pairs of labels start with the position last stored in query_disp, until the pointer
  // moves or a click arrives.
  const std::string lon_text = position_text(COORDINATE_LONGITUDE, query_disp.lon, 1);
  const std::string lat_text = position_text(COORDINATE_LATITUDE, query_disp.lat, 1);
  Widget queried_lon = position_label(form, "Queried Longitude:", "Queried Longitude:");
  XtVaSetValues(queried_lon, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20, XmNtopAttachment,
                XmATTACH_FORM, XmNtopOffset, 20, NULL);
  lon_label1b = position_label(form, "query_displayed queried longitude", lon_text);
  // The value labels are attached by their right edges, here at 45 percent of the form's width, so
  // texts of different length stay aligned on the right and grow to the left.
  XtVaSetValues(lon_label1b, XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 45,
                XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, queried_lon, NULL);
  Widget queried_lat = position_label(form, "Queried Latitude:", "Queried Latitude:");
  XtVaSetValues(queried_lat, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
                queried_lon, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, queried_lon,
                XmNtopOffset, 10, NULL);
  lat_label1b = position_label(form, "query_displayed queried latitude", lat_text);
  XtVaSetValues(lat_label1b, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget,
                lon_label1b, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, queried_lat,
                NULL);
  Widget live_lon = position_label(form, "Longitude:", "Longitude:");
  XtVaSetValues(live_lon, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 60,
                XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 20, NULL);
  lon_label2b = position_label(form, "query_displayed longitude", lon_text);
  XtVaSetValues(lon_label2b, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 40,
                XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, live_lon, NULL);
  Widget live_lat = position_label(form, "Latitude:", "Latitude:");
  XtVaSetValues(live_lat, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, live_lon,
                XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, live_lon, XmNtopOffset, 10, NULL);
  lat_label2b = position_label(form, "query_displayed latitude", lat_text);
  XtVaSetValues(lat_label2b, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget,
                lon_label2b, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, live_lat,
                NULL);
  n = 0;
  XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT), ++n;
  XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmSTATIC), ++n;
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT), ++n;
  list_s2 = XmCreateScrolledList(form, const_cast<char *>("query_displayed list"), args, n);
  // XmCreateScrolledList returns the list, but the form's child is the scrolled window around it,
  // so the attachments go on the parent.
  XtVaSetValues(XtParent(list_s2), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, queried_lat,
                XmNtopOffset, 20, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20,
                XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 20, XmNbottomAttachment,
                XmATTACH_WIDGET, XmNbottomWidget, separator, XmNbottomOffset, 20, NULL);
  XtManageChild(list_s2);
  add_item("Nothing queried yet");
  // Step 5: show the form, register it with the cursors and give the map its query cursor
  XtManageChild(form);
  force_update(form);
  manage_cursors(1, form);
  manage_cursors(7, nullptr);
  // Counted down again in query_displayed_99, where reaching 0 triggers the cursor call that ends
  // querying.
  ++displa.query;
}

void query_displayed_aa(void) {
  if (displa.region != 0 || query_disp.bulletin_board == nullptr) return;
  // Longitude and latitude are tested separately, so a pointer moving straight along one axis
  // redraws one label instead of two.
  if (query_disp.lon != last_lon_s2) {
    shared_dialog_set_label(lon_label2b,
                            position_text(COORDINATE_LONGITUDE, query_disp.lon, 1).c_str());
    last_lon_s2 = query_disp.lon;
  }
  if (query_disp.lat != last_lat_s2) {
    shared_dialog_set_label(lat_label2b,
                            position_text(COORDINATE_LATITUDE, query_disp.lat, 1).c_str());
    last_lat_s2 = query_disp.lat;
  }
}

void query_displayed_bb(void) {
  static const char FUNCTION[] = "query_displayed";
  if (displa.region != 0 || query_disp.bulletin_board == nullptr) return;
  // Step 1: the queried and the live positions
  query_scope scope;
  shared_dialog_set_label(lon_label1b,
                          position_text(COORDINATE_LONGITUDE, query_disp.lon, 1).c_str());
  shared_dialog_set_label(lat_label1b,
                          position_text(COORDINATE_LATITUDE, query_disp.lat, 1).c_str());
  // Emptied before the layers are read, so a query that stops halfway shows its own items and none
  // from the click before.
  XmListDeleteAllItems(list_s2);
  // Steps 2 to 7: the value of each layer shown; a failure has been reported and the items so far
  // stay
  try {
    // On a failure or an exception the fetch, path and header scopes inside have already cleaned
    // up. The query_scope above is still alive in the handler, so the memory report also appears
    // over the dialog.
    query_layers();
  } catch (const std::bad_alloc &) {
    report_failure(300, "text string", FUNCTION, 1);
  }
}

// Lists the columns of the fetched row as numbered items and advances *count for each one listed.
// It returns False as soon as a column cannot be read; items already added stay.
Boolean query_displayed_bb_01(char option, struct sqlda *row, int32_t *count) {
  const Widget saved = user_msg.parent;
  user_msg.parent = new_parent_s2 != nullptr ? new_parent_s2 : saved;
  Boolean ok = True;
  for (int32_t k = 0; k < number_columns && ok; ++k) {
    char name[257] = "";
    if (!table_column_name(k, row, sizeof name, name)) {
      ok = False;
      break;
    }
    // Option 0 is a raster row, whose first column is passed over. Option 1 is a point object,
    // where the identifier is recognised by name. Option 2 is an arc or a line or area object,
    // whose status, identifier and extent the caller lists itself: of nine columns, 2, 7 and 8
    // remain.
    if (option == 0 && k == 0) continue;
    if (option == 1 && strcmp(name, "obj_identifier") == 0) continue;
    if (option == 2 && (k == 0 || k == 1 || (k >= 3 && k <= 6))) continue;
    int32_t type = 0;
    unsigned char character = 0, number = 0;
    if (!table_column_type(k, row, &type, &character, &number)) {
      ok = False;
      break;
    }
    int32_t length = 0;
    table_column_length(k, row, &length);
    // Two characters more than the column length leave room for the terminator; a length of 10
    // gives a buffer of 12. A zero or negative length still gives 2, so &text[0] is always valid.
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 2, '\0');
    double value = 0.0;
    if (!table_column_value(k, row, static_cast<int32_t>(text.size()), &text[0], &value, &character,
                            &number)) {
      ok = False;
      break;
    }
    // A boolean is shown by its first character.
    if (type == SQL_TYPE_BOOLEAN) text.resize(1);
    // Drops the unused rest of the buffer after the terminator.
    text.resize(strlen(text.c_str()));
    add_item(column_item_text(*count, name, type, text.c_str(), value));
    ++*count;
  }
  user_msg.parent = saved;
  return ok;
}

void query_displayed_bb_02(char option, double value, int32_t *count) {
  static const char *const labels[] = {"%02ld) Minimum longitude: ", "%02ld) Maximum longitude: ",
                                       "%02ld) Minimum latitude: ", "%02ld) Maximum latitude: "};
  // The option indexes labels, so values outside 0 to 3 are turned away before anything is added
  // or counted.
  if (option < 0 || option > 3) return;
  const unsigned char axis = option < 2 ? COORDINATE_LONGITUDE : COORDINATE_LATITUDE;
  add_item(query_format(labels[static_cast<int>(option)], static_cast<long>(*count)) +
           position_text(axis, value, 0));
  ++*count;
}

void query_displayed_01(Widget, XtPointer, XtPointer) {
  // Destroying the form runs query_displayed_99, which does the actual clean-up, so nothing is
  // reset here.
  if (query_disp.bulletin_board != nullptr) XtDestroyWidget(query_disp.bulletin_board);
}

// Focus callback: the hint is shown again whenever the dialog gets the focus.
void query_displayed_97(Widget, XtPointer, XtPointer) {
  query_displayed_98();
}

void query_displayed_98(void) {
  shared_dialog_hint("Position cursor on coordinate and press mouse button ...");
}

void query_displayed_99(Widget widget, XtPointer, XtPointer) {
  manage_cursors(255, widget);
  // The test keeps the count from going below zero.
  if (displa.query > 0) --displa.query;
  if (displa.query == 0) manage_cursors(6, nullptr);
  query_disp.bulletin_board = nullptr;
  // The widgets are going away with the form. A null list turns add_item into a no-op, and the
  // cleared pointers keep later code from touching destroyed widgets.
  list_s2 = nullptr;
  lon_label1b = lat_label1b = lon_label2b = lat_label2b = nullptr;
  new_parent_s2 = nullptr;
}
