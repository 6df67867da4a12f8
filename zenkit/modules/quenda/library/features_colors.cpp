// The View menu's dialogs: Features chooses which layers the map shows (one
// raster at a time, any points and vectors); Vector Colors and Point Colors
// set a layer's line or point colour.  The entry tables' states say what is
// shown; other parts read them to decide what to redraw and query.
#include <cstdio>
#include <cstring>

#include "common_external.h"
#include "griver.h"
#include "quenda.h"

int32_t selected_vector_layer = 0, selected_vector_color = 0;
int32_t selected_point_layer = 0, selected_point_color = 0;
int colorbox_id = 0;

namespace {

// The glays row of each entry (0: "None", no layer).
const int RASTER_ROWS[] = {0,
                           QUENDA_ROW_ASPECT,
                           QUENDA_ROW_BASINS,
                           QUENDA_ROW_FLOWS,
                           QUENDA_ROW_ELEVATION,
                           QUENDA_ROW_ACCUMULATION,
                           QUENDA_ROW_REF_FLOW,
                           QUENDA_ROW_SLOPE,
                           QUENDA_ROW_LANDUSE,
                           0};
const int PIECON_ROWS[] = {0, QUENDA_ROW_STATIONS, QUENDA_ROW_BASINS};
const int VECTOR_ROWS[] = {0,
                           QUENDA_ROW_BASINS,
                           QUENDA_ROW_REF_BASINS,
                           QUENDA_ROW_RIVERS,
                           QUENDA_ROW_MAJOR_RIVERS,
                           QUENDA_ROW_LAKES,
                           QUENDA_ROW_COUNTIES,
                           QUENDA_ROW_HUCS,
                           QUENDA_ROW_CWAS,
                           QUENDA_ROW_STATES,
                           QUENDA_ROW_RFCS,
                           QUENDA_ROW_WORLD};
const int VECTOR_ENTRIES = 11;
const int PIECON_ENTRIES = 2;
const int VECTOR_VU_MAJOR_RIVERS = 4;

int row_of(intptr_t entry, const int *rows, int entries) {
  return entry >= 1 && entry <= entries ? rows[entry] : 0;
}

int32_t layer_of(int row) {
  return row > 0 ? glays[row].idx : 0;
}

// Whether an entry's layer can be chosen: loaded, and for the working
// layers, open.
bool usable(int row) {
  if (layer_of(row) == 0) return false;
  if (row == QUENDA_ROW_BASINS) return ok_to_close_basin != 0;
  if (row == QUENDA_ROW_FLOWS) return ok_to_close_flow != 0;
  return true;
}

void grey_unusable(tXBUTTON *table, const int *rows, int entries) {
  for (int entry = 1; entry <= entries; ++entry)
    if (rows[entry] != 0) set_view_entry(table, entry, usable(rows[entry]) ? True : False, -1);
}

// The index of a layer's colour ("C" line, "P" point); false when it has
// none the chooser knows.
bool layer_color(int row, const char *key, int32_t *index) {
  const char *name = get_layer_data(application, layer_of(row), key);
  int value = 0;
  if (name == nullptr || color_to_int(application, name, &value) != 0) return false;
  *index = value;
  return true;
}

// Sets a dialog's chooser to a layer's colour; false when it cannot.
bool show_layer_color(ADDR dialog, int item, int row, const char *key) {
  const char *name = get_layer_data(application, layer_of(row), key);
  return name != nullptr && set_colorbox(dialog, item, name) == 0;
}

// --- Features ---

// The entry of a drawn raster, None for none.
int raster_entry(int32_t layer) {
  for (int entry = 1; entry < RASTER_VU_NONE; ++entry)
    if (layer != 0 && layer_of(RASTER_ROWS[entry]) == layer) return entry;
  return RASTER_VU_NONE;
}

// The raster entries show `chosen` alone, their sensitivity kept.
void show_raster_entry(int chosen) {
  for (int entry = 1; entry <= RASTER_VU_NONE; ++entry) {
    Widget button = rasters_vu[entry].button;
    const Boolean sensitive = button != nullptr && XtIsSensitive(button) ? True : False;
    set_view_entry(rasters_vu, entry, sensitive, entry == chosen ? 1 : 0);
  }
}

int raster_cb(ADDR, ADDR entry, ADDR, ADDR) {
  const int row = row_of(reinterpret_cast<intptr_t>(entry), RASTER_ROWS, RASTER_VU_NONE);
  set_cursor_wait(application);
  if (row != 0) {
    const int32_t previous = drawn_raster;
    if (drawn_raster != 0) erase_raster_layer(application, drawn_raster);
    drawn_raster = layer_of(row);
    if (draw_raster_layer(application, drawn_raster) != 0) {
      // Refused (and said so): the map keeps what it showed, and the
      // entries say what is drawn.
      drawn_raster = previous != 0 && draw_raster_layer(application, previous) == 0 ? previous : 0;
      show_raster_entry(raster_entry(drawn_raster));
    }
  } else {
    if (drawn_raster == 0) {
      set_cursor_ready(application);
      return 0;
    }
    erase_raster_layer(application, drawn_raster);
    drawn_raster = 0;
  }
  redraw_viewer(application, 0);
  set_cursor_ready(application);
  return 0;
}

int piecon_cb(ADDR, ADDR entry, ADDR, ADDR state) {
  const int row = row_of(reinterpret_cast<intptr_t>(entry), PIECON_ROWS, PIECON_ENTRIES);
  set_cursor_wait(application);
  if (strcmp(static_cast<const char *>(state), "DN") == 0)
    draw_piecon_layer(application, layer_of(row));
  else
    erase_piecon_layer(application, layer_of(row));
  redraw_viewer(application, 0);
  set_cursor_ready(application);
  return 0;
}

int vector_cb(ADDR, ADDR entry, ADDR, ADDR state) {
  const intptr_t e = reinterpret_cast<intptr_t>(entry);
  const int row = row_of(e, VECTOR_ROWS, VECTOR_ENTRIES);
  const bool on = strcmp(static_cast<const char *>(state), "DN") == 0;
  set_cursor_wait(application);
  if (on && e == VECTOR_VU_MAJOR_RIVERS) make_major_river_list();
  if (on)
    draw_vector_layer(application, layer_of(row));
  else
    erase_vector_layer(application, layer_of(row));
  redraw_viewer(application, 0);
  set_cursor_ready(application);
  return 0;
}

// --- Vector Colors and Point Colors: one dialog of two kinds ---

struct color_dialog {
  const char *title;
  tXBUTTON *entries;      // the dialog's entries
  const tXBUTTON *shown;  // the Features entries of the same layers
  const int *rows;        // the glays row of each entry
  int count;
  const char *key;  // the layer's colour: "C" line, "P" point
  int32_t *layer, *color;
  int *chooser;
  int (*set_color)(ADDR, int32_t, const char *, const char *);
  const char *attribute;
  int redraw;  // the viewer's flag of the kind
};

int vector_attributes(ADDR window, int32_t layer, const char *key, const char *value) {
  return set_vector_attributes(window, layer, key, value);
}
int piecon_attributes(ADDR window, int32_t layer, const char *key, const char *value) {
  return set_piecon_attributes(window, layer, key, value);
}

int point_colorbox_id = 0;
const color_dialog VECTOR_COLORS = {"Vector Colors",
                                    vcolors_list,
                                    vectors_vu,
                                    VECTOR_ROWS,
                                    VECTOR_ENTRIES,
                                    "C",
                                    &selected_vector_layer,
                                    &selected_vector_color,
                                    &colorbox_id,
                                    vector_attributes,
                                    "LINECOLOR",
                                    4};
const color_dialog POINT_COLORS = {"Point Colors",        pcolors_list,          piecons_vu,
                                   PIECON_ROWS,           PIECON_ENTRIES,        "P",
                                   &selected_point_layer, &selected_point_color, &point_colorbox_id,
                                   piecon_attributes,     "POINTCOLOR",          8};

// Choosing an entry: its layer, and the chooser on its colour.
void choose_entry(const color_dialog &d, ADDR dialog, intptr_t entry) {
  *d.layer = row_of(entry, d.rows, d.count);
  if (layer_color(*d.layer, d.key, d.color)) show_layer_color(dialog, *d.chooser, *d.layer, d.key);
}

// Apply: the chosen layer's colour, redrawn when the layer is shown.
void apply(const color_dialog &d) {
  for (int entry = 1; entry <= d.count; ++entry) {
    if (d.rows[entry] != *d.layer || *d.layer == 0) continue;
    char number[16];
    snprintf(number, sizeof number, "%d", static_cast<int>(*d.color));
    d.set_color(application, layer_of(*d.layer), d.attribute, number);
    if (d.shown[entry].state) redraw_viewer(application, d.redraw);
    break;
  }
}

int vcolor_entry_cb(ADDR dialog, ADDR entry, ADDR, ADDR) {
  choose_entry(VECTOR_COLORS, dialog, reinterpret_cast<intptr_t>(entry));
  return 0;
}
int pcolor_entry_cb(ADDR dialog, ADDR entry, ADDR, ADDR) {
  choose_entry(POINT_COLORS, dialog, reinterpret_cast<intptr_t>(entry));
  return 0;
}

int vcolor_color_cb(ADDR, ADDR index, ADDR, ADDR) {
  selected_vector_color = static_cast<int32_t>(reinterpret_cast<intptr_t>(index));
  return 0;
}
int pcolor_color_cb(ADDR, ADDR index, ADDR, ADDR) {
  selected_point_color = static_cast<int32_t>(reinterpret_cast<intptr_t>(index));
  return 0;
}

// Apply and Close (data: the dialog's description).
int apply_cb(ADDR, ADDR data, ADDR, ADDR) {
  apply(*static_cast<const color_dialog *>(data));
  return 0;
}
int close_cb(ADDR, ADDR data, ADDR, ADDR) {
  const color_dialog &d = *static_cast<const color_dialog *>(data);
  *d.layer = *d.color = 0;
  return 0;
}

// Steps 2 to 4 of a colour dialog whose first entry is chosen: the entries
// (`entry_cb`), the chooser (`color_cb`) on the layer's colour, the
// buttons.  Not shown when the chooser cannot be set.
void show_color_dialog(const color_dialog &d, int first, tXCB4 entry_cb, tXCB4 color_cb) {
  d.entries[first].state = 1;
  *d.layer = d.rows[first];
  *d.color = 0;
  layer_color(*d.layer, d.key, d.color);
  ADDR dialog = init_dialog(application, "W", d.title);
  add_radiobox(dialog, "S", entry_cb, d.entries);
  bulletin(dialog, "NEXTCOL", nullptr);
  *d.chooser = add_colorbox(dialog, "", color_cb, "VECTOR");
  for (int entry = 1; entry <= d.count; ++entry)
    set_view_entry(d.entries, entry, True, entry == first ? 1 : 0);
  if (!show_layer_color(dialog, *d.chooser, *d.layer, d.key)) return;
  grey_unusable(d.entries, d.rows, d.count);
  set_dialog_data(dialog, "1", "Apply");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_data(dialog, "2", "Close");
  auto data = reinterpret_cast<ADDR>(const_cast<color_dialog *>(&d));
  set_dialog_call(dialog, "1", apply_cb, data);
  set_dialog_call(dialog, "2", close_cb, data);
  make_dialog(dialog);
}

// The entry chosen first in a colour dialog: the first shown, else the
// first that can be chosen; 0 for none.
int first_entry(const tXBUTTON *table, const int *rows, int entries) {
  for (int entry = 1; entry <= entries; ++entry)
    if (table[entry].state && usable(rows[entry])) return entry;
  for (int entry = 1; entry <= entries; ++entry)
    if (usable(rows[entry])) return entry;
  return 0;
}

}  // namespace

Boolean make_major_river_list(void) {
  if (major_river_att_table == nullptr || major_river_list != nullptr) return True;
  set_statbar_data(application, "MESSAGE", "Calculating major rivers....");
  return get_major_rivers(&major_river_list, &number_of_major_rivs, major_river_att_table,
                          major_length);
}

void view_features(void) {
  ADDR dialog = init_dialog(application, "W", "Features");
  add_label(dialog, "M", "Rasters");
  add_radiobox(dialog, "S", raster_cb, rasters_vu);
  add_space(dialog, "", 20);
  add_label(dialog, "M", "Points");
  add_radiobox(dialog, "M", piecon_cb, piecons_vu);
  bulletin(dialog, "NEXTCOL", nullptr);
  add_label(dialog, "M", "Vectors");
  add_radiobox(dialog, "M", vector_cb, vectors_vu);
  set_dialog_data(dialog, "1", "Close");
  make_dialog(dialog);
  grey_unusable(rasters_vu, RASTER_ROWS, RASTER_VU_NONE);
  grey_unusable(piecons_vu, PIECON_ROWS, PIECON_ENTRIES);
  grey_unusable(vectors_vu, VECTOR_ROWS, VECTOR_ENTRIES);
}

void vector_colors(void) {
  // Step 1: the first shown entry; with no vector shown the first that can
  // be chosen
  for (int entry = 1; entry <= VECTOR_ENTRIES; ++entry) vcolors_list[entry].state = 0;
  const int first = first_entry(vectors_vu, VECTOR_ROWS, VECTOR_ENTRIES);
  if (first == 0) {
    selected_vector_layer = selected_vector_color = 0;
    return;
  }
  show_color_dialog(VECTOR_COLORS, first, vcolor_entry_cb, vcolor_color_cb);
}

void point_colors(void) {
  static const char FUNCTION[] = "point_colors";
  // Step 1: the first shown entry, else Stations, else Basin Outlets
  for (int entry = 1; entry <= PIECON_ENTRIES; ++entry) pcolors_list[entry].state = 0;
  int first = 0;
  for (int entry = 1; entry <= PIECON_ENTRIES && first == 0; ++entry)
    if (piecons_vu[entry].state && usable(PIECON_ROWS[entry])) first = entry;
  if (first == 0 && usable(QUENDA_ROW_STATIONS)) first = PIECON_VU_STATIONS;
  if (first == 0 && usable(QUENDA_ROW_BASINS)) first = PIECON_VU_OUTLETS;
  if (first == 0) {
    xerror(application, FUNCTION, "No Points Available");
    return;
  }
  show_color_dialog(POINT_COLORS, first, pcolor_entry_cb, pcolor_color_cb);
}
