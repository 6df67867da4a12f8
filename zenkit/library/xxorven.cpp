// Routing of the common runtime's reports: to standard output from start-up,
// to the main window's status line and error dialogs from its first focus.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>

#include "common_catalogue.h"
#include "common_database.h"
#include "common_external.h"
#include "common_geometry.h"
#include "common_raster.h"
#include "common_vector.h"
#include "gbasin.h"
#include "xinternal.h"

namespace {

// Row numbers that xset_xorven_xface acts on: 2 routes reports to the window, 1 to standard
// output. The row with a null text ends the table, so new commands go before it.
const tSTRTABLE route_commands[] = {{1, "INIT"}, {2, "UPDT"}, {0, nullptr}};
const tSTRTABLE info_keys[] = {{1, "GRAYCOLORS"}, {0, nullptr}};

// The texts user_msg points at after routing; the module name is the
// application's title cut to 64 characters.
char function_buffer[ORVEN_NAME_SIZE];
char module_buffer[ORVEN_NAME_SIZE];
char text_buffer[ORVEN_NAME_SIZE];

}  // namespace

// Makes a zeroed record and hands it to the caller without storing it. xget_pars and
// xfree_xorven_xface look for it in papp->pGIS, so it has to be placed there to be found and freed
// later.
ADDR xinit_xorven_xface(tXWINDOW *pwin) {
  static const char FUNCTION[] = "xinit_xorven_xface";
  if (pwin == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  tXORVEN *record = static_cast<tXORVEN *>(calloc(1, sizeof(tXORVEN)));
  if (record == nullptr) {
    xerror1(pwin, FUNCTION, emsg[XERR_NOMEM].name);
    return nullptr;
  }
  return record;
}

// Fills the shared user_msg record from the window and its application. The return value is null
// in every case, success included, so it can't be used to detect a refusal. The third argument is
// ignored.
ADDR xset_xorven_xface(tXWINDOW *pwin, const char *arg, const char *) {
  static const char FUNCTION[] = "xset_xorven_xface";
  if (pwin == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  if (arg == nullptr) {
    xerror1(pwin, FUNCTION, "2");
    return nullptr;
  }
  int command = table_lookup(route_commands, arg);
  // An unknown command leaves user_msg exactly as it was and reports nothing.
  if (command == 0) return nullptr;
  tAPPLICA *app = pwin->papp;
  bool update = command == 2;
  const char *title = app != nullptr ? app->apptitle : nullptr;
  // user_msg keeps pointers to these three texts after the call returns, so they sit in file-level
  // buffers; local arrays would leave it pointing at dead storage.
  snprintf(function_buffer, sizeof function_buffer, "%s", "main");
  snprintf(module_buffer, sizeof module_buffer, "%s",
           title != nullptr && title[0] != '\0' ? title : "Module");
  snprintf(text_buffer, sizeof text_buffer, "%s", "Text");
  user_msg.destination = update ? UM_STATUS_LABEL : UM_STDOUT;
  // The widget pointers are filled for UPDT alone. With INIT they are cleared, so a repeated INIT
  // also drops the widgets of an earlier UPDT.
  user_msg.parent = update && app != nullptr ? app->bigform : nullptr;
  user_msg.status_label = update && pwin->pStatbar != nullptr ? pwin->pStatbar->msg_text : nullptr;
  user_msg.status_list = nullptr;
  user_msg.module = module_buffer;
  user_msg.function = function_buffer;
  user_msg.id = 1;
  user_msg.option = -1;
  user_msg.text = text_buffer;
  user_msg.esql_state[0] = '\0';
  user_msg.esql_text[0] = '\0';
  user_msg.status = 1;
  return nullptr;
}

// Lends the record held in papp->pGIS; it stays owned by the application, and xfree_xorven_xface
// frees it. Null means no window, no application or no record.
tXORVEN *xget_pars(tXWINDOW *pwin) {
  if (pwin == nullptr || pwin->papp == nullptr) return nullptr;
  return static_cast<tXORVEN *>(pwin->papp->pGIS);
}

ADDR xfree_xorven_xface(tXWINDOW *pwin) {
  static const char FUNCTION[] = "xfree_xorven_xface";
  if (pwin == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  // The colour hook runs first, while the record can still be reached through xget_pars.
  if (xhooks.free_colors != nullptr) xhooks.free_colors(pwin);
  free(xget_pars(pwin));
  // Clearing the pointer keeps xget_pars from returning freed memory, and a second call then frees
  // null, which does nothing.
  if (pwin->papp != nullptr) pwin->papp->pGIS = nullptr;
  return nullptr;
}

ADDR xget_xorven_info(tXWINDOW *pwin, const char *arg) {
  static const char FUNCTION[] = "xget_xorven_info";
  if (pwin == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  if (arg == nullptr) {
    xerror1(pwin, FUNCTION, "2");
    return nullptr;
  }
  if (table_lookup(info_keys, arg) != 1) return nullptr;
  tAPPLICA *app = pwin->papp;
  // The count itself travels in the pointer: 16 colours come back as the address value 16. Callers
  // cast it back to an integer and must not dereference it. A count of zero looks the same as the
  // null of a refused call.
  intptr_t count = app->nRasterColors != nullptr ? app->nRasterColors[0] : 0;
  return reinterpret_cast<ADDR>(count);
}

// --- layer queries at a point ------------------------------------------------
//
// Answers about a map position and a layer: a raster cell's value, the basin
// or area object there, a flow-direction code's name, a layer's attribute
// table, box and object type.  Texts come back in the application's buffer.

namespace {

const char *err(int code) {
  return emsg[code].name;
}

// A raster header that is freed (its file closed) however the query ends.
struct raster_scope {
  raster_header h;
  // The destructor also runs when a query returns before the header was read or the file opened,
  // so the header must be zeroed and initialised here before anything else can fail.
  raster_scope() {
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
  }
  ~raster_scope() {
    close_raster_file(&h);
    free_raster_header(&h);
  }
  // A copy would close and free the same header a second time.
  raster_scope(const raster_scope &) = delete;
  raster_scope &operator=(const raster_scope &) = delete;
};

// The same for a vector header and its open files.
struct vector_scope {
  vector_header h;
  vector_scope() {
    memset(&h, 0, sizeof h);
    init_vector_header(&h);
  }
  ~vector_scope() {
    // The files are closed first, while the header that describes them is still intact.
    close_vector_file(&h);
    free_vector_header(&h);
  }
  vector_scope(const vector_scope &) = delete;
  vector_scope &operator=(const vector_scope &) = delete;
};

// A text into the application's buffer (at most buffsize characters).
char *to_buffer(tAPPLICA *app, const char *text) {
  // The buffer must have room for buffsize + 1 bytes: with a buffsize of 10, up to 10 characters
  // and the terminator are written, and longer text is cut. Each call overwrites the previous
  // text, so a caller that needs it longer has to copy it.
  snprintf(app->buff, static_cast<size_t>(app->buffsize) + 1, "%s", text);
  return app->buff;
}

// Degrees of longitude and latitude, limits included. A NaN fails every comparison and is refused
// too.
bool valid_point(double x, double y) {
  return x >= -180.0 && x <= 180.0 && y >= -90.0 && y <= 90.0;
}

}  // namespace

// Reports the failure itself, so callers just return on null. *window is set even when the layer
// is missing; it is null only when the window was not found.
tGISLAYER *xquery_xlayer(ADDR addr, int32_t index, const char *name, const char *no_window,
                         tXWINDOW **window) {
  *window = xget_xwindow_structure(addr, nullptr);
  if (*window == nullptr) {
    xerror1(nullptr, name, no_window);
    return nullptr;
  }
  tGISLAYER *layer = xget_xlayer((*window)->papp, index);
  if (layer == nullptr) xerror1(*window, name, "2");
  return layer;
}

// Reads the number back from the text of get_raster_value. *value is written on success alone, and
// a no-data cell counts as success, giving its no-data number.
bool get_raster_number(ADDR addr, int32_t index, double x, double y, double *value) {
  if (index == 0) return false;
  const char *text = get_raster_value(addr, index, x, y);
  if (text == nullptr) return false;
  *value = strtod(text, nullptr);
  return true;
}

// Null covers both errors and ordinary misses: index 0, an unreadable header and a point off the
// raster add no report here. The text lies in the application's buffer and lasts until the next
// text put there.
char *get_raster_value(ADDR addr, int32_t index, double x, double y) {
  static const char FUNCTION[] = "get_raster_value";
  // Step 1: the window and a raster or basin layer.
  tXWINDOW *window = xget_xwindow_structure(addr, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_NOWIN));
    return nullptr;
  }
  if (index == 0) return nullptr;
  tGISLAYER *layer = xget_xlayer(window->papp, index);
  if (layer == nullptr) {
    xerror1(window, FUNCTION, "2");
    return nullptr;
  }
  if (layer->type != 'B' && layer->type != 'R') {
    xerror1(window, FUNCTION, "5");
    return nullptr;
  }
  // Step 2: the raster's header.
  raster_scope raster;
  if (layer->path_raster == nullptr || !read_raster_header(layer->path_raster, &raster.h))
    return nullptr;
  // Step 3: the raster holds its west and north edges, not its east and
  // south ones.
  const raster_header &h = raster.h;
  // For a raster spanning x 10 to 20 and y 40 to 50, x = 10 and y = 50 are inside, x = 20 and y =
  // 40 outside. The test is written as a negated "inside" so that a NaN coordinate is turned away
  // as well.
  if (!(x >= h.minimum_x_axis_coordinate && x < h.maximum_x_axis_coordinate &&
        y > h.minimum_y_axis_coordinate && y <= h.maximum_y_axis_coordinate))
    return nullptr;
  // Step 4: the cell's row, its value.
  int32_t row = y_to_row(y, &raster.h);
  int32_t column = x_to_column(x, &raster.h);
  // Guards the index into the row's data below: with 100 columns only 0 to 99 may pass.
  if (column < 0 || column >= h.number_of_columns) return nullptr;
  if (!open_raster_file(0, &raster.h) || !read_raster_file(row, &raster.h)) return nullptr;
  char text[64];
  // One digit plus 32 decimals is more than the 17 significant digits a double needs to survive
  // the trip through text. get_basin_id depends on this when it compares the parsed value with the
  // no-data value for equality. Padding to 48 characters puts blanks in front, which strtod skips.
  snprintf(text, sizeof text, "%48.32e", raster.h.data[column]);
  return to_buffer(window->papp, text);
}

// Searches the layer's vector areas for the point. 0 means no area found, but also a bad point, a
// missing layer or a file that could not be read.
int32_t get_polygon_id(ADDR addr, int32_t index, double x, double y) {
  static const char FUNCTION[] = "get_polygon_id";
  tXWINDOW *window = xget_xwindow_structure(addr, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_NOWIN));
    return 0;
  }
  if (!valid_point(x, y)) {
    xerror1(window, FUNCTION, "3");
    return 0;
  }
  tGISLAYER *layer = xget_xlayer(window->papp, index);
  if (layer == nullptr || layer->path_vector == nullptr) return 0;
  vector_scope vector;
  uint32_t id = 0;
  // The order matters: the header has to be read before the files can be opened, and the search
  // needs them open. The first failure stops the chain, and vector_scope releases whatever was
  // acquired.
  if (!read_vector_header(layer->path_vector, &vector.h) ||
      !open_vector_file(VECTOR_OPEN_READ, &vector.h) ||
      !determine_area(&vector.h, layer->path_vector, x, y, &id))
    return 0;
  return static_cast<int32_t>(id);
}

int32_t get_object_id(ADDR addr, int32_t index, double x, double y) {
  static const char FUNCTION[] = "get_object_id";
  tXWINDOW *window = xget_xwindow_structure(addr, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_NOWIN));
    return 0;
  }
  if (index == 0) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  if (!valid_point(x, y)) {
    xerror1(window, FUNCTION, "3");
    return 0;
  }
  tGISLAYER *layer = xget_xlayer(window->papp, index);
  if (layer == nullptr) return 0;
  // A basin layer is answered from its raster, where a cell of -12 yields basin 12; a vector layer
  // is answered by searching its polygons. Other types hold no objects to find and give 0 without
  // a report.
  switch (layer->type) {
    case 'B':
      return get_basin_id(addr, index, x, y);
    case 'V':
      return get_polygon_id(addr, index, x, y);
    default:
      return 0;
  }
}

// Looks up the name in the layer's attribute table by its data_value column, much as
// get_basin_name does by obj_identifier.
char *get_flow_dir(ADDR addr, int32_t index, int direction) {
  static const char FUNCTION[] = "get_flow_dir";
  tXWINDOW *window = nullptr;
  tGISLAYER *layer = xquery_xlayer(addr, index, FUNCTION, err(XERR_NOWIN), &window);
  if (layer == nullptr) return nullptr;
  // A raster without an attribute table has no names: none, not a report.
  const char *table = layer->table_name;
  if (table == nullptr || table[0] == '\0' || strcasecmp(table, "Not applicable") == 0)
    return nullptr;
  return xload_xfirst_name(window->papp, layer->table_name, "data_value",
                           static_cast<double>(direction));
}

// Takes the name from the file's header rather than from layer->table_name. An empty text means
// the header names no table; null means the query failed.
char *get_table_name(ADDR addr, int32_t index) {
  static const char FUNCTION[] = "get_table_name";
  tXWINDOW *window = nullptr;
  tGISLAYER *layer = xquery_xlayer(addr, index, FUNCTION, err(XERR_NOWIN), &window);
  if (layer == nullptr) return nullptr;
  std::string name;
  if (layer->type == 'B') {
    vector_scope vector;
    if (layer->path_vector == nullptr || !read_vector_header(layer->path_vector, &vector.h))
      return nullptr;
    if (vector.h.object_type != VECTOR_AREA) {
      xerror1(window, FUNCTION, "Object Type");
      return nullptr;
    }
    // Copied into a string because the header, and the text it owns, is released at the end of
    // this block, before to_buffer runs.
    name = vector.h.object_attribute_table != nullptr ? vector.h.object_attribute_table : "";
  } else if (layer->type == 'R') {
    raster_scope raster;
    if (layer->path_raster == nullptr || !read_raster_header(layer->path_raster, &raster.h))
      return nullptr;
    if (raster.h.thematic != 1) {
      xerror1(window, FUNCTION, "Not Thematic");
      return nullptr;
    }
    name = raster.h.attribute_table != nullptr ? raster.h.attribute_table : "";
  } else {
    xerror1(window, FUNCTION, err(XERR_CASE));
    return nullptr;
  }
  return to_buffer(window->papp, name.c_str());
}

// On success *news holds north, east, west, south in that order: a box from longitude -10 to 5 and
// latitude 40 to 50 becomes {50, 5, -10, 40}. Item 0 asks for the whole layer and needs the header
// alone. On -1 *news is left untouched.
int xget_vector_news(ADDR addr, int32_t index, int32_t itemid, tNEWS *news) {
  static const char FUNCTION[] = "xget_vector_news";
  // Step 1: the arguments.
  tXWINDOW *window = nullptr;
  tGISLAYER *layer = xquery_xlayer(addr, index, FUNCTION, err(XERR_NOWIN), &window);
  if (layer == nullptr) return -1;
  // Refused before the cast to unsigned below, where -1 would turn into 4294967295.
  if (itemid < 0) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  if (news == nullptr) {
    xerror1(window, FUNCTION, "4");
    return -1;
  }
  if (layer->type != 'B' && layer->type != 'V') {
    xerror1(window, FUNCTION, err(XERR_CASE));
    return -1;
  }
  // Step 2: the header.
  vector_scope vector;
  vector_header *h = &vector.h;
  if (layer->path_vector == nullptr || !read_vector_header(layer->path_vector, h)) return -1;
  // Step 3: the layer's box.
  if (itemid == 0) {
    *news = {h->maximum_y_axis_coordinate, h->maximum_x_axis_coordinate,
             h->minimum_x_axis_coordinate, h->minimum_y_axis_coordinate};
    return 0;
  }
  // Step 4: an arc's or an object's box; deleted ones are not found.
  if (!open_vector_file(VECTOR_OPEN_READ, h)) return -1;
  uint32_t id = static_cast<uint32_t>(itemid);
  if (h->arc_file) {
    vector_arc_header arc;
    memset(&arc, 0, sizeof arc);
    // The arc record is initialised first, then filled for the wanted arc; a failure of either
    // step ends the query.
    if (!read_arc_header(INIT_ARC, 0, &arc, h) || !read_arc_header(THIS_ARC, id, &arc, h))
      return -1;
    *news = {arc.maximum_y_axis_coordinate, arc.maximum_x_axis_coordinate,
             arc.minimum_x_axis_coordinate, arc.minimum_y_axis_coordinate};
    return 0;
  }
  if (h->object_file) {
    vector_object_header object;
    memset(&object, 0, sizeof object);
    read_object_header(VECTOR_RECORD_INIT, 0, &object, h);
    // The result is kept rather than returned at once, because the object record must be released
    // on both outcomes, and its box copied out before that release.
    bool found =
        read_object_header(INIT_OBJ, 0, &object, h) && read_object_header(THIS_OBJ, id, &object, h);
    if (found)
      *news = {object.maximum_y_axis_coordinate, object.maximum_x_axis_coordinate,
               object.minimum_x_axis_coordinate, object.minimum_y_axis_coordinate};
    read_object_header(FREE_OBJ, 0, &object, h);
    return found ? 0 : -1;
  }
  // Reached when the header has neither an arc file nor an object file.
  xerror1(window, FUNCTION, "bad object type");
  return -1;
}

// Reads the type from the vector file's header on each call, so it reflects the file and not a
// stored value. 0 stands for every failure.
int xget_xvector_type(tXWINDOW *pwin, tGISLAYER *pgis) {
  static const char FUNCTION[] = "xget_xvector_type";
  if (pwin == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (pgis == nullptr) {
    xerror1(pwin, FUNCTION, "2");
    return 0;
  }
  if (pgis->type != 'B' && pgis->type != 'V') {
    xerror1(pwin, FUNCTION, "5");
    return 0;
  }
  if (pgis->path_vector == nullptr) {
    xerror1(pwin, FUNCTION, "6");
    return 0;
  }
  vector_scope vector;
  if (!read_vector_header(pgis->path_vector, &vector.h)) return 0;
  // Only these three types are passed on; any other value in the header is reported and becomes 0,
  // so callers need not handle unknown types.
  switch (vector.h.object_type) {
    case POINT_TYPE:
    case LINE_TYPE:
    case AREA_TYPE:
      return vector.h.object_type;
    default:
      xerror1(pwin, FUNCTION, err(XERR_CASE));
      return 0;
  }
}
