// Basin lookups (the basin at a point, a basin's name, the identifier of a
// listed entry, the object list of a vector layer) and the basin selection
// panel: a list of a basin layer's basins by name from which the
// application picks one.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_catalogue.h"
#include "common_database.h"
#include "common_external.h"
#include "common_vector.h"
#include "gbasin.h"
#include "xinternal.h"

namespace {

const char *err(int code) {
  return emsg[code].name;
}

// A window record, else "1" reported under `name`.
tXWINDOW *window_of(ADDR addr, const char *name, const char *no_window = "1") {
  tXWINDOW *window = xget_xwindow_structure(addr, nullptr);
  if (window == nullptr) xerror1(nullptr, name, no_window);
  return window;
}

// The window and its layer `index`, else "1" (or `no_window`) or "2"
// reported under `name`.
tGISLAYER *window_layer(ADDR addr, int32_t index, const char *name, tXWINDOW **window,
                        const char *no_window = "1") {
  return xquery_xlayer(addr, index, name, no_window, window);
}

// A refusal: `text` reported under `name`; -1.
int refuse(tXWINDOW *window, const char *name, const char *text) {
  xerror1(window, name, text);
  return -1;
}

bool has_panel(const tGISLAYER *layer) {
  return layer->select_dialog != nullptr && xwindow_is_live(layer->select_dialog);
}

// Layer `index`, else "2<" / "2>" reported.
tGISLAYER *ranged_layer(tXWINDOW *window, int32_t index, const char *name) {
  tGISLAYER *layer = xget_xlayer(window->papp, index);
  if (layer == nullptr) xerror1(window, name, index <= 0 ? "2<" : "2>");
  return layer;
}

// The (identifier, name) pairs of the object attribute table of the vector
// layer at `path`, sorted by name: *items + 1 pairs, the end pair with a
// NULL text and the count as index.  False when nothing could be read (the
// layer routines have reported why) or out of memory (reported here).
bool read_name_pairs(tXWINDOW *window, const char *name, const char *path, Widget parent,
                     tSORTPAIR **list, int32_t *items) {
  vector_header header;
  memset(&header, 0, sizeof header);
  init_vector_header(&header);
  vector_names *names = nullptr;
  int32_t count = 0;
  bool read = path != nullptr && read_vector_header(path, &header) &&
              get_vector_names(2, &header, &count, &names, parent);
  free_vector_header(&header);
  if (!read) {
    get_vector_names(0, nullptr, &count, &names, parent);
    return false;
  }
  tSORTPAIR *pairs =
      static_cast<tSORTPAIR *>(calloc(static_cast<size_t>(count) + 1, sizeof *pairs));
  bool good = pairs != nullptr;
  for (int32_t k = 0; good && k < count; ++k) {
    pairs[k].index.l = names[k].id;
    pairs[k].value.t = str_new(names[k].name);
    good = pairs[k].value.t != nullptr;
  }
  const int32_t read_count = count;  // the release below empties count
  get_vector_names(0, nullptr, &count, &names, parent);
  count = read_count;
  if (!good) {
    int32_t none = 0;
    xfree_xname_pairs(&pairs, &none);
    xerror1(window, name, err(XERR_NOMEM));
    return false;
  }
  pairs[count].value.t = nullptr;
  pairs[count].index.l = count;
  if (count > 1) qsort_by_text(pairs, 1, 0, count - 1);
  *list = pairs;
  *items = count;
  return true;
}

}  // namespace

void xfree_xname_pairs(tSORTPAIR **list, int32_t *items) {
  if (*list != nullptr) {
    for (tSORTPAIR *pair = *list; pair->value.t != nullptr; ++pair) str_free(pair->value.t);
    free(*list);
  }
  *list = nullptr;
  *items = 0;
}

int32_t get_basin_id(ADDR addr, int32_t index, double x, double y) {
  char *text = get_raster_value(addr, index, x, y);
  if (text == nullptr) return 0;
  double value = str_to_double(text);
  // A cell without data lies in no basin: its no-data value is no
  // identifier.
  tXWINDOW *window = xget_xwindow_structure(addr, nullptr);
  tGISLAYER *layer = window != nullptr ? xget_xlayer(window->papp, index) : nullptr;
  if (layer != nullptr && layer->r_att != nullptr && value == layer->r_att->no_data_value) return 0;
  // Cells of an edited or non-contributing area hold the negative number.
  value = std::trunc(value);
  if (!std::isfinite(value) || std::fabs(value) > INT32_MAX) return 0;
  return static_cast<int32_t>(std::fabs(value));
}

char *get_basin_name(ADDR addr, int32_t index, int32_t basinid) {
  static const char FUNCTION[] = "get_basin_name";
  tXWINDOW *window = nullptr;
  tGISLAYER *layer = window_layer(addr, index, FUNCTION, &window, err(XERR_NOWIN));
  if (layer == nullptr) return nullptr;
  tAPPLICA *app = window->papp;
  if (basinid == 0) {
    app->buff[0] = '\0';
    return app->buff;
  }
  return xload_xfirst_name(app, layer->table_name, "obj_identifier", basinid);
}

int32_t get_listed_basin_id(ADDR addr, int32_t index, int32_t ndx) {
  static const char FUNCTION[] = "get_listed_basin_id";
  tXWINDOW *window = window_of(addr, FUNCTION);
  if (window == nullptr) return 0;
  tGISLAYER *layer = ranged_layer(window, index, FUNCTION);
  if (layer == nullptr) return 0;
  if (ndx < 1) {
    xerror1(window, FUNCTION, "3<");
    return 0;
  }
  if (ndx > layer->select_items || layer->select_list == nullptr) {
    xerror1(window, FUNCTION, "3>");
    return 0;
  }
  return layer->select_list[ndx - 1].index.l;
}

int select_basin_dialog(ADDR addr, int32_t index, const char *arg, tXCB4 call) {
  static const char FUNCTION[] = "select_basin_dialog";
  tXWINDOW *window = nullptr;
  tGISLAYER *layer = window_layer(addr, index, FUNCTION, &window);
  if (layer == nullptr) return -1;
  if (window->pViewer == nullptr) return refuse(window, FUNCTION, "3");
  // A panel made before (another style, another title) is replaced.
  if (has_panel(layer)) free_window(layer->select_dialog);
  layer->select_dialog = nullptr;
  ADDR panel = init_dialog(addr, arg, layer->label != nullptr ? layer->label : "");
  if (panel == nullptr) return -1;
  int item = add_listbox(panel, "S", call, nullptr);
  layer->select_dialog = panel;
  layer->select_listbox = item;
  set_dialog_call(panel, "1", call, const_cast<char *>("1"));
  set_dialog_data(panel, "1", "Close");
  if (make_dialog(panel) != 0) return -1;
  return select_basin_fill(addr, index) != 0 ? -1 : 0;
}

int select_basin_call(ADDR addr, int32_t index, const char *arg, tXCB4 call) {
  static const char FUNCTION[] = "select_basin_call";
  tXWINDOW *window = window_of(addr, FUNCTION);
  if (window == nullptr) return -1;
  tGISLAYER *layer = ranged_layer(window, index, FUNCTION);
  if (layer == nullptr) return -1;
  if (arg == nullptr) return refuse(window, FUNCTION, "3");
  if (window->pViewer == nullptr) return refuse(window, FUNCTION, "5");
  if (!has_panel(layer)) return refuse(window, FUNCTION, "6");
  if (arg[0] != '1' && arg[0] != '2') return refuse(window, FUNCTION, err(XERR_CASE));
  return set_listbox_call(layer->select_dialog, layer->select_listbox, arg, call) != 0 ? -1 : 0;
}

int select_basin_fill(ADDR addr, int32_t index) {
  static const char FUNCTION[] = "select_basin_fill";
  tXWINDOW *window = nullptr;
  tGISLAYER *layer = window_layer(addr, index, FUNCTION, &window);
  if (layer == nullptr) return -1;
  if (window->pViewer == nullptr) return refuse(window, FUNCTION, "5");
  if (layer->type != 'B') return refuse(window, FUNCTION, "6");
  if (!has_panel(layer)) return refuse(window, FUNCTION, "7");
  xfree_xname_pairs(&layer->select_list, &layer->select_items);
  // A header or name failure (reported by the layer routines) or no memory
  // leaves the list empty.
  tXWINDOW *panel = static_cast<tXWINDOW *>(layer->select_dialog);
  if (!read_name_pairs(window, FUNCTION, layer->path_vector, panel->bigform, &layer->select_list,
                       &layer->select_items))
    return 0;
  return fill_listbox(layer->select_dialog, layer->select_listbox, layer->select_list) != 0 ? -1
                                                                                            : 0;
}

int select_basin_title(ADDR addr, int32_t index, const char *title) {
  static const char FUNCTION[] = "select_basin_title";
  tXWINDOW *window = nullptr;
  tGISLAYER *layer = window_layer(addr, index, FUNCTION, &window);
  if (layer == nullptr) return -1;
  return set_window_data(layer->select_dialog, "TITLE", title);
}

int select_basin_free(ADDR addr, int32_t index) {
  static const char FUNCTION[] = "select_basin_free";
  tXWINDOW *window = nullptr;
  tGISLAYER *layer = window_layer(addr, index, FUNCTION, &window);
  if (layer == nullptr) return -1;
  if (has_panel(layer)) free_window(layer->select_dialog);
  layer->select_dialog = nullptr;
  layer->select_listbox = 0;
  return 0;
}

int get_layer_list(ADDR addr, const char *layer, const char *path_name, tSORTPAIR **data,
                   int32_t *items) {
  static const char FUNCTION[] = "get_layer_list";
  if (data == nullptr || items == nullptr) return 0;
  xfree_xname_pairs(data, items);
  tXWINDOW *window = xget_xwindow_structure(addr, nullptr);
  char path[ORVEN_PATH_SIZE] = "";
  if (path_name != nullptr) {
    snprintf(path, sizeof path, "%s", path_name);
  } else {
    char name[ORVEN_PATH_SIZE];
    snprintf(name, sizeof name, "%s", layer != nullptr ? layer : "");
    if (!get_GIS_file(name, path)) return 0;
  }
  Widget parent = window != nullptr && window->papp != nullptr ? window->papp->bigform : nullptr;
  read_name_pairs(window, FUNCTION, path, parent, data, items);
  return 0;
}
