// The application's layer table: layers described by the program, looked up
// in the catalogue, their header files read into one record each.  Every
// drawing, query and selection names a layer by its number in this table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common_catalogue.h"
#include "common_external.h"
#include "common_raster.h"
#include "common_vector.h"
#include "xinternal.h"

namespace {

// The code indexes emsg directly with no range check, so callers pass only the XERR_ constants.
const char *err(int code) {
  return emsg[code].name;
}

// The application record keeps the table behind an untyped pointer; this is the one cast back.
// Element 0 is a placeholder, so layer n sits at element n.
tGISLAYER *layers_of(tAPPLICA *app) {
  return static_cast<tGISLAYER *>(app->layers);
}

// What a layer's header files say of it, read by kind.
struct layer_facts {
  // Both paths are fixed buffers, empty until a header is located. For a basin layer raster_path
  // first carries the vector path and is then overwritten with the raster header's path.
  char vector_path[ORVEN_PATH_SIZE] = "";
  char raster_path[ORVEN_PATH_SIZE] = "";
  int32_t color_index = 0;
  Pixel pixel = 0;
  // Filled only for basin layers, from the highlight colour; the other kinds leave both outlet
  // fields at 0.
  int32_t outlet_index = 0;
  Pixel outlet_pixel = 0;
  // Holds the character code '0', '1' or '2' for point, line or area, so a line layer stores 49 in
  // ASCII, not 1. It stays 0 when no vector header was read.
  int32_t object_type = 0;
  char *table_name = nullptr;  // owned until taken
  Boolean thematic = False;
  char *data_units = nullptr;  // owned until taken
  double no_data_value = 0;
  char *theme_file = nullptr;  // owned until taken
  // Frees whatever was not moved out with take(), which lets every early return in the callers
  // drop partly read facts. The struct must be passed by pointer: a plain copy would free the same
  // strings twice.
  ~layer_facts() {
    free(table_name);
    free(data_units);
    free(theme_file);
  }
};

// Moves ownership out by clearing the source, so the layer_facts destructor later frees a null
// pointer instead of the string now held by a layer.
char *take(char **text) {
  char *kept = *text;
  *text = nullptr;
  return kept;
}

// Pixel 0 stands for an index outside 0 to nVectorColors - 1 or for a missing colour table, so
// callers need no check of their own.
Pixel vector_pixel(tAPPLICA *app, int32_t index) {
  if (app->pVectorColors == nullptr || index < 0 || index >= app->nVectorColors) return 0;
  return app->pVectorColors[index].pixel;
}

// The highlight's components on the 16-bit scale: configured, else the
// highlight pixel's current colour.
void highlight_rgb(tXWINDOW *window, unsigned short rgb[3]) {
  tAPPLICA *app = window->papp;
  // Only the red component is tested: a negative red means no highlight was configured, and green
  // and blue are then ignored too.
  if (app->hi_def_red >= 0) {
    rgb[0] = static_cast<unsigned short>(app->hi_def_red);
    rgb[1] = static_cast<unsigned short>(app->hi_def_green);
    rgb[2] = static_cast<unsigned short>(app->hi_def_blue);
    return;
  }
  // Black is the answer when there is no open display to ask.
  rgb[0] = rgb[1] = rgb[2] = 0;
  tMONITOR *mon = app->pmon;
  if (mon == nullptr || mon->display == nullptr) return;
  XColor color = {};
  color.pixel = mon->hi_pixel;
  // XQueryColor reads the pixel field and fills in red, green and blue from the colormap, hence
  // pixel is set first.
  XQueryColor(mon->display, mon->colormap, &color);
  rgb[0] = color.red;
  rgb[1] = color.green;
  rgb[2] = color.blue;
}

// Components are on the 16-bit scale. The search is set up and released around each look-up, and
// the release must follow every successful set-up. Index 0 is also returned when the set-up fails,
// so 0 does not prove a match.
int32_t nearest_index(tXWINDOW *window, unsigned short red, unsigned short green,
                      unsigned short blue) {
  if (xinit_xfind_xcolor(window) != 1) return 0;
  int32_t index = xfind_xcolor(window, red, green, blue);
  xfree_xfind_xcolor(window);
  return index;
}

// Passes null through, since header text fields may be absent and strdup does not accept null.
char *copy_text(const char *text) {
  return text != nullptr ? strdup(text) : nullptr;
}

// Prints only when the application's error trace is on; otherwise an unreadable header shows only
// in the caller's failed result.
void trace_unreadable(tXWINDOW *window, const char *path) {
  static const char FUNCTION[] = "add_layer";
  if (window->papp->bErrTrace) {
    printf("Error in %s\nCan't read %s\n", FUNCTION, path);
    fflush(stdout);
  }
}

// The vector header of a layer: colour, nearest vector colour, object type
// code, attribute table (basin layers: the object table).  False after a
// report.
bool read_vector_facts(tXWINDOW *window, const char *name, char kind, const char *path,
                       layer_facts *facts) {
  vector_header header;
  // Cleared before the library's own initialisation so that no field starts with stack garbage.
  memset(&header, 0, sizeof header);
  init_vector_header(&header);
  if (!read_vector_header(path, &header)) {
    trace_unreadable(window, path);
    return false;
  }
  bool good = true;
  switch (header.object_type) {
    case VECTOR_POINT:
      facts->object_type = '0';
      break;
    case VECTOR_LINE:
      facts->object_type = '1';
      break;
    case VECTOR_AREA:
      facts->object_type = '2';
      break;
    default:
      good = false;
  }
  // A basin layer must consist of areas. A header holding lines passes the switch for kind 'V' but
  // is refused here for kind 'B'.
  if (kind == 'B' && header.object_type != VECTOR_AREA) good = false;
  if (!good) {
    xerror1(window, name, "qc");
    free_vector_header(&header);
    return false;
  }
  tAPPLICA *app = window->papp;
  // The header's colour components are multiplied up to the 16-bit scale that the colour search
  // works on.
  facts->color_index = nearest_index(
      window, static_cast<unsigned short>(header.layer_color_red * XCOLOR_COMPONENT_SCALE),
      static_cast<unsigned short>(header.layer_color_green * XCOLOR_COMPONENT_SCALE),
      static_cast<unsigned short>(header.layer_color_blue * XCOLOR_COMPONENT_SCALE));
  facts->pixel = vector_pixel(app, facts->color_index);
  if (kind == 'B') {
    // The strings belong to the header, which is freed below, so the table name has to be copied
    // out before that.
    facts->table_name = copy_text(header.object_attribute_table);
    unsigned short rgb[3];
    highlight_rgb(window, rgb);
    // Outlets are drawn in the vector colour nearest to the highlight, while the basin itself
    // keeps the colour found from its header.
    facts->outlet_index = nearest_index(window, rgb[0], rgb[1], rgb[2]);
    facts->outlet_pixel = vector_pixel(app, facts->outlet_index);
  } else if (header.arc_file) {
    facts->table_name = copy_text(header.arc_attribute_table);
  } else if (header.object_file) {
    // Reached only when the header has no arc file: with both files present the arc attribute
    // table wins. With neither, table_name stays null.
    facts->table_name = copy_text(header.object_attribute_table);
  }
  free_vector_header(&header);
  return true;
}

// The raster header at facts->raster_path (basin layers: found through the
// vector header): thematic flag, units, no-data value, theme file and, for
// a raster layer, its attribute table.  False after a report.
bool read_raster_facts(tXWINDOW *window, char kind, layer_facts *facts) {
  raster_header header;
  memset(&header, 0, sizeof header);
  init_raster_header(&header);
  bool read = false;
  if (kind == 'B') {
    // xread_basin_header uses one buffer for input and output, so it gets a copy and vector_path
    // survives for the message below and for the layer record.
    snprintf(facts->raster_path, sizeof facts->raster_path, "%s", facts->vector_path);
    read = xread_basin_header(window, &header, facts->raster_path) == 0;
    if (!read) {
      printf("Error reading raster header %s\n", facts->vector_path);
      fflush(stdout);
    }
  } else {
    read = read_raster_header(facts->raster_path, &header);
    if (!read) trace_unreadable(window, facts->raster_path);
  }
  // Text is copied because the header is freed on both outcomes. After a failed read the facts
  // keep their defaults.
  if (read) {
    facts->thematic = header.thematic == 1 ? True : False;
    facts->data_units = copy_text(header.data_units);
    facts->no_data_value = header.no_data_value;
    facts->theme_file = copy_text(header.theme_file);
    // A basin layer already has its table name from the vector header; setting it here as well
    // would replace that pointer without freeing it.
    if (kind == 'R') facts->table_name = copy_text(header.attribute_table);
  }
  free_raster_header(&header);
  return read;
}

// Every header a layer of `kind` has, from its header path.
bool read_layer_facts(tXWINDOW *window, const char *name, char kind, const char *path,
                      layer_facts *facts) {
  switch (kind) {
    case 'B':
      snprintf(facts->vector_path, sizeof facts->vector_path, "%s", path);
      // The order matters: the raster header of a basin layer is reached through its vector
      // header, and a vector failure skips the raster read.
      return read_vector_facts(window, name, kind, path, facts) &&
             read_raster_facts(window, kind, facts);
    case 'V':
    case 'P':
      snprintf(facts->vector_path, sizeof facts->vector_path, "%s", path);
      return read_vector_facts(window, name, kind, path, facts);
    case 'R':
      snprintf(facts->raster_path, sizeof facts->raster_path, "%s", path);
      return read_raster_facts(window, kind, facts);
    // A kind outside B, V, P and R has no headers, so there is nothing that can fail.
    default:
      return true;
  }
}

// A catalogue name trimmed into `trimmed`, its header path into `path`.
bool catalogue_path(const char *layer, char *trimmed, char *path) {
  snprintf(trimmed, ORVEN_NAME_SIZE, "%s", layer);
  full_trim(trimmed);
  return get_GIS_file(trimmed, path) == 1;
}

// The raster record owns two strings that must go before the record itself. Clearing the pointers
// afterwards makes a second call harmless, and a layer without some of the records is fine too.
void free_attributes(tGISLAYER *layer) {
  if (layer->r_att != nullptr) {
    free(layer->r_att->data_units);
    free(layer->r_att->theme_file);
    free(layer->r_att);
  }
  free(layer->v_att);
  free(layer->p_att);
  layer->r_att = nullptr;
  layer->v_att = nullptr;
  layer->p_att = nullptr;
}

// Frees the table again when the first layer of a process failed.
void free_if_empty(tXWINDOW *window) {
  // add_layer creates the table on demand, so a failed first layer would leave one holding only
  // the placeholder. With layers present this does nothing.
  if (window->papp->nLayers == 0) xfree_xlayers(window);
}

}  // namespace

// Valid numbers run from 1 to nLayers; anything else gives null without a report. The pointer
// refers into the table, which add_layer may move when it grows, so keep the number and not the
// pointer across an add.
tGISLAYER *xget_xlayer(tAPPLICA *app, int32_t number) {
  if (app == nullptr || app->layers == nullptr || number < 1 || number > app->nLayers)
    return nullptr;
  return &layers_of(app)[number];
}

bool xcheck_xlayer_args(tXWINDOW *window, tGISLAYER *layer, const char *name) {
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, name, "1");
    return false;
  }
  if (layer == nullptr) {
    xerror1(window, name, "2");
    return false;
  }
  return true;
}

// Returns 0 when the layer can serve as `kind` and -1 after a report. Number 0 gets its own
// message because add_layer returns 0 for a layer it could not create.
int xtest_xlayer_kind(tXWINDOW *window, const char *name, int32_t number, char kind) {
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, name, "1");
    return -1;
  }
  if (number == 0) {
    xerror1(window, name, "Layer not available");
    return -1;
  }
  tGISLAYER *layer = xget_xlayer(window->papp, number);
  if (layer == nullptr) {
    xerror1(window, name, "Layer out of range");
    return -1;
  }
  // A basin layer carries raster, vector and piecon records at once, so it passes for every kind
  // asked.
  if (layer->type != 'B' && layer->type != kind) {
    xerror1(window, name, "Unknown layer type");
    return -1;
  }
  return 0;
}

// Hands out the label stored in the vector colour table, not a copy, so the caller must not free
// it. Null follows a report.
char *xlayer_color_label(tXWINDOW *window, tGISLAYER *layer, const char *name, char kind,
                         int32_t index) {
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, name, err(XERR_NOWIN));
    return nullptr;
  }
  if (layer == nullptr) {
    xerror1(window, name, "2");
    return nullptr;
  }
  if (layer->type != 'B' && layer->type != kind) {
    xerror1(window, name, "bad type");
    return nullptr;
  }
  tAPPLICA *app = window->papp;
  if (app->pVectorColors == nullptr || index < 0 || index >= app->nVectorColors) {
    xerror1(window, name, "5");
    return nullptr;
  }
  return app->pVectorColors[index].label;
}

// Order lists leave slot 0 unused, start at slot 1 and end at the first 0. The last number before
// that 0 is the top: with room 5, {0, 3, 5, 2, 0} gives 2. A null or empty list gives 0.
int xorder_top(const int *order, int room) {
  int top = 0;
  for (int i = 1; order != nullptr && i < room && order[i] != 0; ++i) top = order[i];
  return top;
}

// Removes the first match and closes the gap. Taking 5 from {0, 3, 5, 2, 0} leaves {0, 3, 2, 0,
// 0}. False means the number was not in the list.
bool xorder_remove(int *order, int room, int number) {
  for (int i = 1; order != nullptr && i < room && order[i] != 0; ++i) {
    if (order[i] != number) continue;
    for (int k = i; k + 1 < room; ++k) order[k] = order[k + 1];
    // The shift leaves the last slot as it was; setting it to 0 keeps the list terminated.
    order[room - 1] = 0;
    return true;
  }
  return false;
}

// Adds at the top. With room 5, slots 1 to 3 can hold numbers, and a fourth append finds i = 4 and
// is refused. Duplicates are not looked for.
bool xorder_append(int *order, int room, int number) {
  if (order == nullptr) return false;
  int i = 1;
  while (i < room && order[i] != 0) ++i;
  // The last slot stays the terminator.
  if (i >= room - 1) return false;
  order[i] = number;
  return true;
}

// Takes components on the same scale as the layer colours in a vector header and applies the same
// multiplication as read_vector_facts.
int32_t xlayer_color_index(tXWINDOW *window, int red, int green, int blue) {
  return nearest_index(window, static_cast<unsigned short>(red * XCOLOR_COMPONENT_SCALE),
                       static_cast<unsigned short>(green * XCOLOR_COMPONENT_SCALE),
                       static_cast<unsigned short>(blue * XCOLOR_COMPONENT_SCALE));
}

// Allocates just the placeholder at element 0. The old table pointer is overwritten, so an
// existing table has to be released with xfree_xlayers first. Returns 1 on success and 0 on
// failure.
int xinit_xlayers(tXWINDOW *window) {
  static const char FUNCTION[] = "xinit_layers";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, FUNCTION, "1");
    return 0;
  }
  tAPPLICA *app = window->papp;
  tGISLAYER *table = static_cast<tGISLAYER *>(calloc(1, sizeof(tGISLAYER)));
  if (table == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return 0;
  }
  table[0].type = '?';
  app->layers = table;
  app->nLayers = 0;
  app->nColorTable = 1;
  return 1;
}

// Can be called again or before any layer exists, because the table pointer and the counts are
// reset. All layer pointers obtained earlier are invalid afterwards.
int xfree_xlayers(tXWINDOW *window) {
  static const char FUNCTION[] = "xfree_xlayers";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tAPPLICA *app = window->papp;
  tGISLAYER *table = layers_of(app);
  if (table != nullptr) {
    // Starts at 1, as the placeholder owns nothing. The label is left alone: add_layer stores the
    // caller's pointer without copying it.
    for (int32_t i = 1; i <= app->nLayers; ++i) {
      free(table[i].table_name);
      free(table[i].path_raster);
      free(table[i].path_vector);
      free(table[i].layer_name);
      xfree_xname_pairs(&table[i].select_list, &table[i].select_items);
      free_attributes(&table[i]);
    }
    free(table);
  }
  app->layers = nullptr;
  app->nLayers = app->nRasters = app->nVectors = app->nPiecons = 0;
  app->nColorTable = 0;
  return 0;
}

// `path` goes in as the vector header's path and comes out as the raster header's, so its buffer
// must have ORVEN_PATH_SIZE bytes. The caller initialises and frees `header`. Returns 0 on
// success, -1 otherwise; path may already be changed when the raster read fails.
int xread_basin_header(tXWINDOW *window, raster_header *header, char *path) {
  static const char FUNCTION[] = "xread_basin_header";
  if (window == nullptr || header == nullptr || path == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  vector_header vector;
  memset(&vector, 0, sizeof vector);
  init_vector_header(&vector);
  if (!read_vector_header(path, &vector)) {
    printf("Error reading vector header %s\n", path);
    fflush(stdout);
    return -1;
  }
  // The comment names the basin-number raster's header; one that does not
  // fit the caller's path buffer is refused, never cut to another path.
  const char *comment = vector.last_modified_by_module_comment;
  if (comment == nullptr || strlen(comment) >= ORVEN_PATH_SIZE) {
    xerror1(window, FUNCTION, "raster header path too long");
    free_vector_header(&vector);
    return -1;
  }
  // The comment belongs to the vector header, so it is copied before that header is freed.
  snprintf(path, ORVEN_PATH_SIZE, "%s", comment);
  free_vector_header(&vector);
  if (!read_raster_header(path, header)) return -1;
  return 0;
}

// Adds every usable row and stores each layer's number in the row's idx. A return of 1 means the
// table itself was well formed; a single layer that failed shows as idx 0.
int add_layers(ADDR handle, tXLAYER *table) {
  static const char FUNCTION[] = "add_layers";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (table == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  // Step 2: every row up to the end carries its own position.
  for (int32_t i = 0; table[i].label != nullptr; ++i)
    if (table[i].index != i) {
      // This pass is complete before any layer is added, so a misnumbered table changes nothing.
      xerror1(window, FUNCTION, err(XERR_ORDER));
      return 0;
    }
  // Steps 3 and 4: rows 1 onward; a coded row the configuration did not name
  // is skipped.
  if (table[0].label == nullptr) return 1;
  for (int32_t i = 1; table[i].label != nullptr; ++i) {
    if (table[i].code != nullptr && table[i].layer == nullptr) continue;
    // Skipped rows keep the idx they came with. A row with neither code nor layer name is still
    // added, as a layer to be opened later.
    table[i].idx = add_layer(handle, table[i].type, table[i].label, table[i].layer, table[i].theme);
  }
  return 1;
}

// Builds the layer in a local record and puts it in the table only when nothing more can fail,
// then returns its number, or 0 on failure. `label` is stored uncopied and must outlive the table;
// only the first letter of `kind` counts.
int add_layer(ADDR handle, const char *kind, const char *label, const char *layer, int32_t theme) {
  static const char FUNCTION[] = "add_layer";
  // Step 1: arguments, the database, the table.
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (label == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  tAPPLICA *app = window->papp;
  if (app->pDatabase == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NODB));
    return 0;
  }
  // The table is created with the first layer, so programs need no separate set-up call.
  if (app->layers == nullptr && xinit_xlayers(window) != 1) return 0;
  char type = kind != nullptr ? kind[0] : '\0';
  // Step 2: the attribute records of the kind.
  bool wants_r = type == 'B' || type == 'R';
  bool wants_v = type == 'B' || type == 'V';
  bool wants_p = type == 'B' || type == 'P';
  // A program without colours (a colour information file saying NOCOLORS)
  // has no themes to check against: its rasters are kept, without cells.
  const bool themes_known = app->bInColor || app->nRasterThemes > 0;
  // Basin layers accept only theme 0. A raster's theme must lie in 0 to nRasterThemes - 1 once
  // themes are known: with 4 themes, 3 passes and 4 is refused. Without colours only negative
  // themes are refused.
  if ((type == 'B' && theme != 0) ||
      (type == 'R' && (theme < 0 || (themes_known && theme >= app->nRasterThemes)))) {
    xerror1(window, FUNCTION, "Theme out of Range");
    free_if_empty(window);
    return 0;
  }
  tGISLAYER record;
  // Zeroing matters beyond neatness: xfree_xlayers frees the record's pointers, so those a kind
  // does not use must be null.
  memset(&record, 0, sizeof record);
  if (wants_r)
    record.r_att = static_cast<tRASTER_ATTRIBUTES *>(calloc(1, sizeof(tRASTER_ATTRIBUTES)));
  if (wants_v)
    record.v_att = static_cast<tVECTOR_ATTRIBUTES *>(calloc(1, sizeof(tVECTOR_ATTRIBUTES)));
  if (wants_p)
    record.p_att = static_cast<tPIECON_ATTRIBUTES *>(calloc(1, sizeof(tPIECON_ATTRIBUTES)));
  if ((wants_r && record.r_att == nullptr) || (wants_v && record.v_att == nullptr) ||
      (wants_p && record.p_att == nullptr)) {
    free_attributes(&record);
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    free_if_empty(window);
    return 0;
  }
  // Step 3: the headers of a named layer.
  layer_facts facts;
  char trimmed[ORVEN_NAME_SIZE] = "";
  bool named = layer != nullptr;
  if (named) {
    char path[ORVEN_PATH_SIZE] = "";
    if (!catalogue_path(layer, trimmed, path) ||
        !read_layer_facts(window, FUNCTION, type, path, &facts)) {
      free_attributes(&record);
      free_if_empty(window);
      return 0;
    }
  } else {
    // Step 4: a layer opened later.
    facts.thematic = type == 'R' && theme != 0 ? True : False;
  }
  if (record.r_att != nullptr) {
    // The strings move into the raster record here, so from this point free_attributes releases
    // them and no longer the facts.
    record.r_att->bThematic = facts.thematic;
    record.r_att->data_units = take(&facts.data_units);
    record.r_att->no_data_value = facts.no_data_value;
    record.r_att->theme_file = take(&facts.theme_file);
  }
  // Step 6 checks before the table grows: a thematic raster on the grey ramp.
  if ((type == 'B' && facts.thematic) || (type == 'R' && facts.thematic && theme == 0)) {
    xerror1(window, FUNCTION, "Can't assign thematic to gray");
    free_attributes(&record);
    free_if_empty(window);
    return 0;
  }
  // Step 5: the table grows by one record.
  int32_t number = app->nLayers + 1;
  tGISLAYER *grown = static_cast<tGISLAYER *>(
      realloc(app->layers, static_cast<size_t>(number + 1) * sizeof(tGISLAYER)));
  char *name_copy = named ? strdup(trimmed) : nullptr;
  if (grown == nullptr || (named && name_copy == nullptr)) {
    free(name_copy);
    free_attributes(&record);
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    free_if_empty(window);
    return 0;
  }
  app->layers = grown;
  record.index = number;
  record.label = label;
  record.layer_name = name_copy;
  record.type = type;
  record.table_name = take(&facts.table_name);
  // Step 6: by kind.
  auto theme_cells = [&](int32_t t) {
    // False for a program without colours: theme 3 with nRasterThemes 0 gives no cells and a null
    // table, instead of an index past the end.
    const bool known = t < app->nRasterThemes;
    record.r_att->nColors = known && app->nRasterColors != nullptr ? app->nRasterColors[t] : 0;
    record.r_att->pColors = known && app->pRasterTable != nullptr ? &app->pRasterTable[t] : nullptr;
  };
  switch (type) {
    case 'B':
      theme_cells(0);
      // In a basin layer the piecon record carries the outlet colour and the vector record the
      // layer's own. A plain 'P' layer puts its own colour in the piecon record.
      record.p_att->pixel = facts.outlet_pixel;
      record.p_att->color_index = facts.outlet_index;
      record.v_att->line_width = 1;
      record.v_att->object_type = facts.object_type;
      record.v_att->pixel = facts.pixel;
      record.v_att->color_index = facts.color_index;
      if (named) {
        record.path_raster = strdup(facts.raster_path);
        record.path_vector = strdup(facts.vector_path);
      }
      // One basin layer counts in all three totals, so nRasters, nVectors and nPiecons can add up
      // to more than nLayers.
      app->nRasters++;
      app->nVectors++;
      app->nPiecons++;
      break;
    case 'P':
      record.p_att->pixel = facts.pixel;
      record.p_att->color_index = facts.color_index;
      if (named) record.path_vector = strdup(facts.vector_path);
      app->nPiecons++;
      break;
    case 'R':
      theme_cells(theme);
      if (named) record.path_raster = strdup(facts.raster_path);
      app->nRasters++;
      break;
    case 'V':
      record.v_att->line_width = 1;
      record.v_att->object_type = facts.object_type;
      record.v_att->pixel = facts.pixel;
      record.v_att->color_index = facts.color_index;
      if (named) record.path_vector = strdup(facts.vector_path);
      app->nVectors++;
      break;
    default:
      break;
  }
  // Step 7: the new count.
  layers_of(app)[number] = record;
  app->nLayers = number;
  return number;
}

// Points an existing layer at other data while it keeps its number, label and kind. The old
// strings are freed before `name` and `path` are read, so neither may point into this layer;
// chg_layer passes its own buffers.
int xload_xlayer_data(tXWINDOW *window, tGISLAYER *layer, const char *name, const char *path) {
  static const char FUNCTION[] = "chg_layer";
  if (window == nullptr || layer == nullptr || path == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  free(layer->layer_name);
  free(layer->path_raster);
  free(layer->path_vector);
  layer->layer_name = layer->path_raster = layer->path_vector = nullptr;
  // A layer of another kind has no headers to read and ends here with its name and paths cleared.
  if (layer->type != 'B' && layer->type != 'P' && layer->type != 'R' && layer->type != 'V')
    return 0;
  layer_facts facts;
  if (!read_layer_facts(window, FUNCTION, layer->type, path, &facts)) {
    if (layer->type == 'B') free_if_empty(window);
    return -1;
  }
  // A null name is allowed, as when chg_layer is given a bare path; the layer then has paths but
  // no name.
  layer->layer_name = copy_text(name);
  if (layer->type == 'B' || layer->type == 'R') {
    layer->r_att->no_data_value = facts.no_data_value;
    layer->path_raster = strdup(facts.raster_path);
  }
  if (layer->type != 'R') layer->path_vector = strdup(facts.vector_path);
  if (layer->type == 'B') {
    layer->p_att->pixel = facts.outlet_pixel;
    layer->p_att->color_index = facts.outlet_index;
  } else if (layer->type == 'P') {
    layer->p_att->pixel = facts.pixel;
    layer->p_att->color_index = facts.color_index;
  }
  // Covers the two kinds that own a vector record, B and V.
  if (layer->v_att != nullptr) {
    layer->v_att->pixel = facts.pixel;
    layer->v_att->color_index = facts.color_index;
  }
  // Replaced only after the headers were read, so a failed change leaves the former table name in
  // place.
  free(layer->table_name);
  layer->table_name = take(&facts.table_name);
  return 0;
}

// `layer` is looked up in the catalogue and wins when both are given; `path` is used only when it
// is null. Returns 0 on success, -1 on failure.
int chg_layer(ADDR handle, int32_t number, const char *layer, const char *path) {
  static const char FUNCTION[] = "chg_layer";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tAPPLICA *app = window->papp;
  tGISLAYER *record = xget_xlayer(app, number);
  if (record == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (app->pDatabase == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NODB));
    return -1;
  }
  // Changing is refused until bAppLooped is set; before that, layers are only added.
  if (!app->bAppLooped) {
    xerror1(window, FUNCTION, "5");
    return -1;
  }
  char trimmed[ORVEN_NAME_SIZE] = "";
  char header_path[ORVEN_PATH_SIZE] = "";
  if (layer != nullptr) {
    if (!catalogue_path(layer, trimmed, header_path)) return -1;
  } else if (path == nullptr || strlen(path) >= ORVEN_PATH_SIZE) {
    xerror1(window, FUNCTION, "4");
    return -1;
  } else {
    snprintf(header_path, sizeof header_path, "%s", path);
  }
  if (xload_xlayer_data(window, record, layer != nullptr ? trimmed : nullptr, header_path) != 0)
    return -1;
  // Set only after a successful load, so a failed change does not mark the layer.
  record->bChanged = True;
  return 0;
}

// Selects by the first letter of `key` alone. Names and paths are the layer's own strings: they
// must not be freed, and they become invalid when chg_layer replaces them. Null can mean an error
// or simply a value the layer lacks.
char *get_layer_data(ADDR handle, int32_t number, const char *key) {
  static const char FUNCTION[] = "get_layer_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, err(XERR_NOWIN));
    return nullptr;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return nullptr;
  }
  tAPPLICA *app = window->papp;
  tGISLAYER *layer = xget_xlayer(app, number);
  if (layer == nullptr) {
    xerror1(window, FUNCTION, err(XERR_INDEX));
    return nullptr;
  }
  switch (key[0]) {
    case 'C':
      return layer->type == 'P' ? xget_xpiecon_color(window, layer)
                                : xget_xvector_color(window, layer);
    case 'P':
      return xget_xpiecon_color(window, layer);
    case 'D':
      // Only raster and basin layers have a no-data value; the others give null without a report.
      return layer->r_att != nullptr ? str_double(layer->r_att->no_data_value) : nullptr;
    case 'N':
      return layer->layer_name;
    case 'R':
      return layer->path_raster;
    case 'T':
      if (app->buff == nullptr) return nullptr;
      // The kind is a single character, so it is turned into a string in the application's shared
      // buffer. Copy it before anything else writes there.
      app->buff[0] = layer->type;
      app->buff[1] = '\0';
      return app->buff;
    case 'V':
      return layer->path_vector;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return nullptr;
  }
}

double get_layer_double(ADDR handle, int32_t number, const char *key) {
  static const char FUNCTION[] = "get_layer_double";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  // Number 0, the result of a failed add, quietly gives 0 here, whereas get_layer_data reports it
  // as a bad index.
  if (number == 0) return 0;
  tGISLAYER *layer = xget_xlayer(window->papp, number);
  if (layer == nullptr) {
    xerror1(window, FUNCTION, err(XERR_INDEX));
    return 0;
  }
  if (key[0] != 'D') {
    xerror1(window, FUNCTION, err(XERR_CASE));
    return 0;
  }
  // A 0 may be a real no-data value, a layer without a raster record or an earlier error; the
  // result alone does not tell them apart.
  return layer->r_att != nullptr ? layer->r_att->no_data_value : 0;
}
