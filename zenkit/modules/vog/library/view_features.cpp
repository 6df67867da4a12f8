// The View menu's Features dialog (one raster at a time, any number of point
// and vector layers on the map) and its two colour dialogs (the line colour
// of a vector layer, the symbol colour of a point layer).  The rows' state
// column says what is drawn; the main window's steps (start-up, opening and
// closing the basin layer) change the rows of the basin layer, the state and
// the forecast-centre boundaries through vog_feature_mark and
// vog_feature_sensitive, also while a dialog is open.
#include "vog.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Keeps three button tables, the feature rows and whatever dialogs are open in agreement about
// which layers are on the map. A toggle callback turns its dialog row into a layer table row,
// checks that the layer can be drawn, calls the map routine and then records the result through
// choose_raster or set_drawn, which also update the matching feature row. The main window enters
// from the other side through the vog_feature functions, which record but draw nothing. Both
// colour dialogs run through one set of functions steered by a constant descriptor, and read the
// Features tables to learn what is drawn. vog_features_reset must run before a colour dialog
// opens, because it fills their row tables.
tXBUTTON rasters_vu[10] = {{0, 0, "", nullptr, nullptr},
                           {1, 0, "Aspect", nullptr, nullptr},
                           {2, 0, "Basins", nullptr, nullptr},
                           {3, 0, "Elevation", nullptr, nullptr},
                           {4, 0, "Flow Accumulation", nullptr, nullptr},
                           {5, 0, "Flow Direction", nullptr, nullptr},
                           {6, 0, "Land Usage", nullptr, nullptr},
                           {7, 0, "Slope", nullptr, nullptr},
                           {8, 1, "None", nullptr, nullptr},
                           {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON piecons_vu[4] = {{0, 0, "", nullptr, nullptr},
                          {1, 0, "Stations", nullptr, nullptr},
                          {2, 0, "Basin Outlets", nullptr, nullptr},
                          {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON vectors_vu[12] = {{0, 0, "", nullptr, nullptr},
                           {1, 0, "Basins", nullptr, nullptr},
                           {2, 0, "Ref. Basins", nullptr, nullptr},
                           {3, 0, "Rivers", nullptr, nullptr},
                           {4, 0, "Lakes", nullptr, nullptr},
                           {5, 0, "Counties", nullptr, nullptr},
                           {6, 0, "HUCs", nullptr, nullptr},
                           {7, 0, "CWAs", nullptr, nullptr},
                           {8, 0, "States", nullptr, nullptr},
                           {9, 0, "RFCs", nullptr, nullptr},
                           {10, 0, "World", nullptr, nullptr},
                           {0, 0, nullptr, nullptr, nullptr}};
// The colour dialogs' rows are the Features dialog's rows of the same kind,
// with choice marks of their own (filled by vog_features_reset).
tXBUTTON vcolors_list[12], pcolors_list[4];

// Indexed by the VOG_FEATURE_ constants, in the same order as feature_places and the labels in
// vog_features_reset; the three must change together.
vog_feature_row vog_features[VOG_FEATURE_ROWS];
Boolean vog_color_basins_sensitive, vog_color_outlets_sensitive;
Boolean vog_query_basin_sensitive;

namespace {

// RASTER_ROWS counts the None row, so RASTER_NONE is also the last raster row; loops that want
// real rasters stop before it.
enum { RASTER_NONE = 8, RASTER_ROWS = 8, POINT_ROWS = 2, VECTOR_ROWS = 10 };

// The layer table row each dialog row stands for.
const int raster_layers[RASTER_ROWS + 1] = {
    0,           VOG_ASPECTS, VOG_BASINS, VOG_ELEVATIONS, VOG_ACCUMULATIONS, VOG_FLOWDIRECTIONS,
    VOG_LANDUSE, VOG_SLOPES,  0};
// Entry 0 is filler, so that a dialog row number indexes the array directly. Basin Outlets shares
// VOG_BASINS with the Basins raster and vector rows: one layer, drawn by three different routines.
const int point_layers[POINT_ROWS + 1] = {0, VOG_STATIONS, VOG_BASINS};
const int vector_layers[VECTOR_ROWS + 1] = {0,          VOG_BASINS,   VOG_REFBASINS, VOG_RIVERS,
                                            VOG_LAKES,  VOG_COUNTIES, VOG_HUCS,      VOG_CWAS,
                                            VOG_STATES, VOG_RFCS,     VOG_WORLD};

// Where the main window's feature rows sit in the dialogs' tables.
struct feature_place {
  tXBUTTON *table;
  // A dialog row counted from 1, since row 0 of each table is the empty heading row.
  int row;
};
const feature_place feature_places[VOG_FEATURE_ROWS] = {
    {rasters_vu, 2}, {vectors_vu, 1}, {piecons_vu, 2}, {vectors_vu, 8}, {vectors_vu, 9}};

// Null means there is no dialog to update; the helpers below then change only the tables.
ADDR features_dialog, vcolors_dialog, pcolors_dialog;
// Item numbers mean something only together with a non-null dialog. They are not cleared when it
// goes away, so test the dialog pointer before using them.
int rasters_item, piecons_item, vectors_item;
int vcolors_item, pcolors_item, vcolors_box, pcolors_box;

// Whether a layer table row can be drawn now: loaded, and for the basin
// layer's rows a basin layer open.
bool available(int layer_row) {
  // Row 0 is what the None raster row maps to, and None can be chosen at any time.
  if (layer_row == 0) return true;
  if (vog_layer(layer_row) == 0) return false;
  // A number in the layer table is not enough for the basins row: the open flag must be set too,
  // which open_the_layer does only after chg_layer has succeeded.
  return layer_row != VOG_BASINS || basin_layer_is_opened;
}

int32_t layer_number(int layer_row) {
  return vog_layer(layer_row);
}

// Does nothing without a dialog or a positive item number, so callers need not check whether the
// dialog is open. The widget pointer is tested at both levels before it is used.
void row_sensitive(ADDR dialog, int item, int row, bool sensitive) {
  if (dialog == nullptr || item <= 0) return;
  Widget *button = get_button_widget_ptr(dialog, item, row);
  if (button != nullptr && *button != nullptr) XtSetSensitive(*button, sensitive);
}

// The toggles of the Features dialog that stand for a feature row.
int features_item(const tXBUTTON *table) {
  // Tables are told apart by address. Anything that is not the raster or point table counts as
  // vectors, so do not pass a colour dialog's list here.
  if (table == rasters_vu) return rasters_item;
  if (table == piecons_vu) return piecons_item;
  return vectors_item;
}

// The feature row a dialog row mirrors, or -1.
int feature_of(const tXBUTTON *table, int row) {
  // For example, vectors_vu row 8 (States) gives 3, while vectors_vu row 3 (Rivers) matches no
  // place and gives -1.
  for (int f = 0; f < VOG_FEATURE_ROWS; ++f)
    if (feature_places[f].table == table && feature_places[f].row == row) return f;
  return -1;
}

// A dialog row drawn or not, and the feature row it mirrors.
void set_drawn(tXBUTTON *table, int row, bool drawn) {
  // The table is written even with no dialog open, because view_features builds its next dialog
  // from it and open_colours reads it to find drawn layers.
  table[row].state = drawn;
  if (features_dialog != nullptr)
    set_button_state(features_dialog, features_item(table), row, drawn);
  const int feature = feature_of(table, row);
  if (feature >= 0) vog_features[feature].drawn = vog_features[feature].toggle = drawn;
}

// The one raster choice; every toggle says it (a toggle set from here does
// not clear the others as a click does).
void choose_raster(int row) {
  // Runs through None as well, so exactly one state is 1 afterwards for a row from 1 to 8. With
  // row 3, Elevation becomes 1 and the other seven become 0.
  for (int r = 1; r <= RASTER_ROWS; ++r) {
    rasters_vu[r].state = r == row;
    if (features_dialog != nullptr) set_button_state(features_dialog, rasters_item, r, r == row);
  }
  // Basins is the one raster row with a feature row, so this lookup cannot give -1 as long as
  // feature_places keeps its first entry. Choosing any other raster clears the feature.
  const int feature = feature_of(rasters_vu, 2);
  vog_features[feature].drawn = vog_features[feature].toggle = row == 2;
}

}  // namespace

// --- the rows the main window changes -------------------------------------------------

void vog_features_reset(void) {
  static const char *const labels[VOG_FEATURE_ROWS] = {"Basins", "Basins", "Basin Outlets",
                                                       "States", "RFCs"};
  // The comparison below relies on the three basin constants coming before States and RFCs.
  for (int row = 0; row < VOG_FEATURE_ROWS; ++row) {
    // The basin rows are usable only while a basin layer is open.
    const Boolean basin_row = row <= VOG_FEATURE_BASIN_OUTLETS;
    // States and RFCs therefore start out usable, and the three basin rows do not.
    vog_features[row] = {labels[row], False, False, static_cast<Boolean>(!basin_row)};
  }
  // All 12 entries are copied, heading and null-label terminator included, since the loop further
  // down stops only at a null label.
  for (int row = 0; row < 12; ++row)
    vcolors_list[row] = {vectors_vu[row].index, 0, vectors_vu[row].label, nullptr, nullptr};
  for (int row = 0; row < 4; ++row)
    pcolors_list[row] = {piecons_vu[row].index, 0, piecons_vu[row].label, nullptr, nullptr};
  // Starts at 1 because the heading's label is an empty string, not null; row 0 keeps its state.
  for (tXBUTTON *table : {rasters_vu, piecons_vu, vectors_vu, vcolors_list, pcolors_list})
    for (int row = 1; table[row].label != nullptr; ++row) table[row].state = 0;
  rasters_vu[RASTER_NONE].state = 1;
  vog_color_basins_sensitive = vog_color_outlets_sensitive = False;
  vog_query_basin_sensitive = False;
  // The pointers are only dropped here; no window is closed.
  features_dialog = vcolors_dialog = pcolors_dialog = nullptr;
}

// Records a change the caller has made or is about to make on the map; nothing is drawn or erased
// here. Unmarking the raster feature selects None, so do that only while Basins is the raster
// shown, as erase_basin_features does. Row numbers out of range are ignored.
void vog_feature_mark(int row, Boolean drawn) {
  if (row < 0 || row >= VOG_FEATURE_ROWS) return;
  const feature_place &place = feature_places[row];
  if (place.table == rasters_vu)
    choose_raster(drawn ? place.row : static_cast<int>(RASTER_NONE));
  else
    set_drawn(place.table, place.row, drawn);
  vog_features[row].drawn = vog_features[row].toggle = drawn;
}

// The stored flag and an open dialog change together, but a dialog opened later does not read the
// flag: view_features asks available instead. The open state of the basin layer must therefore end
// up agreeing with what is passed here.
void vog_feature_sensitive(int row, Boolean sensitive) {
  if (row < 0 || row >= VOG_FEATURE_ROWS) return;
  vog_features[row].sensitive = sensitive;
  const feature_place &place = feature_places[row];
  row_sensitive(features_dialog, features_item(place.table), place.row, sensitive);
}

// Rows 1 and 2 are the basins rows of the vector and point lists. Turning them off also drops a
// basin selection, so that a later Apply finds layer 0 and does nothing; a selection of another
// layer is kept.
void vog_color_rows_sensitive(Boolean sensitive) {
  vog_color_basins_sensitive = vog_color_outlets_sensitive = sensitive;
  if (!sensitive) {
    vcolors_list[1].state = pcolors_list[2].state = 0;
    if (selected_vector_layer == VOG_BASINS) selected_vector_layer = 0;
    if (selected_point_layer == VOG_BASINS) selected_point_layer = 0;
  }
  row_sensitive(vcolors_dialog, vcolors_item, 1, sensitive);
  row_sensitive(pcolors_dialog, pcolors_item, 2, sensitive);
}

// --- Features ---------------------------------------------------------------------------

int view_features(ADDR window) {
  ADDR dialog = init_dialog(window, "W", "Features");
  if (dialog == nullptr) return -1;
  add_label(dialog, "M", "Rasters");
  rasters_item = add_radiobox(dialog, "S", raster_cb, rasters_vu);
  add_label(dialog, "M", "Points");
  piecons_item = add_radiobox(dialog, "M", piecon_cb, piecons_vu);
  bulletin(dialog, "NEXTCOL", nullptr);
  add_label(dialog, "M", "Vectors");
  vectors_item = add_radiobox(dialog, "M", vector_cb, vectors_vu);
  set_dialog_data(dialog, "1", "Close");
  // Set only after the three item numbers are in place, because set_drawn and row_sensitive take a
  // non-null dialog as leave to use them.
  features_dialog = dialog;
  vog_forget_on_destroy(dialog, &features_dialog);
  // A row whose layer cannot be drawn is not usable.
  for (int row = 1; row <= RASTER_ROWS; ++row)
    row_sensitive(dialog, rasters_item, row, available(raster_layers[row]));
  // With no basin layer open, Basin Outlets is greyed out even if the layer table holds a number
  // for it.
  for (int row = 1; row <= POINT_ROWS; ++row)
    row_sensitive(dialog, piecons_item, row, available(point_layers[row]));
  for (int row = 1; row <= VECTOR_ROWS; ++row)
    row_sensitive(dialog, vectors_item, row, available(vector_layers[row]));
  return make_dialog(dialog);
}

// The row number travels inside the data pointer. Only a state beginning with 'D' acts, so a
// toggle being switched off erases nothing here; the raster goes when another one or None is
// chosen.
int raster_cb(ADDR, ADDR row_data, ADDR, ADDR state) {
  const int row = static_cast<int>(reinterpret_cast<intptr_t>(row_data));
  const char *what = static_cast<const char *>(state);
  if (row < 1 || row > RASTER_ROWS || what == nullptr || what[0] != 'D') return 0;
  ADDR w = application;
  // Paired with set_cursor_ready at the end. There must be no early return in between, or the wait
  // cursor would stay.
  set_cursor_wait(w);
  if (row != RASTER_NONE && available(raster_layers[row])) {
    // The old number is kept because the erase comes before the new raster is known to draw, and a
    // refusal needs it to restore the map.
    const int32_t layer = layer_number(raster_layers[row]), previous = drawn_raster;
    if (drawn_raster != 0 && drawn_raster != layer) erase_raster_layer(w, drawn_raster);
    if (draw_raster_layer(w, layer) == 0) {
      drawn_raster = layer;
      choose_raster(row);
    } else {
      // Refused (and said so): the map keeps what it showed, and the rows
      // say what is drawn.
      drawn_raster =
          previous != 0 && previous != layer && draw_raster_layer(w, previous) == 0 ? previous : 0;
      // Finds the row again from the layer number. If Elevation is shown and Slope is refused,
      // Elevation has been erased and is drawn again: success marks row 3, failure leaves
      // drawn_raster at 0 and marks None, row 8.
      int shown = RASTER_NONE;
      for (int r = 1; r < RASTER_NONE; ++r)
        if (drawn_raster != 0 && available(raster_layers[r]) &&
            layer_number(raster_layers[r]) == drawn_raster)
          shown = r;
      choose_raster(shown);
    }
    // Needed after a refusal as well, since the erase and the second draw may already have changed
    // the map.
    redraw_viewer(w, 0);
  } else if (row == RASTER_NONE) {
    if (drawn_raster != 0) {
      erase_raster_layer(w, drawn_raster);
      drawn_raster = 0;
      redraw_viewer(w, 0);
    }
    choose_raster(RASTER_NONE);
  }
  set_cursor_ready(w);
  return 0;
}

int piecon_cb(ADDR, ADDR row_data, ADDR, ADDR state) {
  const int row = static_cast<int>(reinterpret_cast<intptr_t>(row_data));
  const char *what = static_cast<const char *>(state);
  // Tested before the wait cursor is set, so that returning here leaves the cursor alone.
  if (row < 1 || row > POINT_ROWS || what == nullptr || !available(point_layers[row])) return 0;
  ADDR w = application;
  // Unlike the raster callback, a state that does not begin with 'D' is acted on too: it erases
  // the layer. Each row is independent of the others.
  const bool on = what[0] == 'D';
  set_cursor_wait(w);
  const int32_t layer = layer_number(point_layers[row]);
  if (on)
    draw_piecon_layer(w, layer);
  else
    erase_piecon_layer(w, layer);
  set_drawn(piecons_vu, row, on);
  redraw_viewer(w, 0);
  set_cursor_ready(w);
  return 0;
}

// Works as piecon_cb does, but without the wait cursor, and hands back the result of the redraw.
int vector_cb(ADDR, ADDR row_data, ADDR, ADDR state) {
  const int row = static_cast<int>(reinterpret_cast<intptr_t>(row_data));
  const char *what = static_cast<const char *>(state);
  if (row < 1 || row > VECTOR_ROWS || what == nullptr || !available(vector_layers[row])) return 0;
  ADDR w = application;
  const bool on = what[0] == 'D';
  const int32_t layer = layer_number(vector_layers[row]);
  if (on)
    draw_vector_layer(w, layer);
  else
    erase_vector_layer(w, layer);
  set_drawn(vectors_vu, row, on);
  return redraw_viewer(w, 0);
}

// --- colours --------------------------------------------------------------------------

namespace {

// One colour dialog: vectors or points.
struct colour_dialog {
  const char *title, *none, *colour_key, *attribute;
  // rows holds this dialog's own choice marks; features is the Features table of the same kind,
  // whose state says what is drawn. Mixing them up would confuse "chosen" with "on the map".
  tXBUTTON *rows, *features;
  const int *layers;
  int count;
  // Pointers to the file's variables, so that a constant descriptor can still update the open
  // dialog and its item numbers.
  ADDR *dialog;
  int *item, *box;
  // selected_layer points to a layer table row such as VOG_BASINS, not a dialog row or a layer
  // number; 0 means nothing is selected.
  int *selected_layer, *selected_color;
  tXCB4 cb1, cb2, cb3;
  // Search order of the first row when none is drawn.
  const int *preferred;
};

// Dialog row numbers, ended by 0. Each of the ten vector rows appears once, so the "No Vector
// Available" message comes up only when none of them can be drawn. A new row has to be added here
// too.
const int vector_preference[] = {1, 5, 7, 6, 9, 3, 4, 8, 2, 10, 0};
const int point_preference[] = {1, 2, 0};

// The values are matched to the fields by position, so a field added to or moved in colour_dialog
// must be changed in both descriptors.
const colour_dialog vector_dialog = {"Vector Colors",
                                     "No Vector Available",
                                     "C",
                                     "LINECOLOR",
                                     vcolors_list,
                                     vectors_vu,
                                     vector_layers,
                                     VECTOR_ROWS,
                                     &vcolors_dialog,
                                     &vcolors_item,
                                     &vcolors_box,
                                     &selected_vector_layer,
                                     &selected_vector_color,
                                     vcolors_cb1,
                                     vcolors_cb2,
                                     vcolors_cb3,
                                     vector_preference};
const colour_dialog point_dialog = {"Point Colors",
                                    "No Points Available",
                                    "P",
                                    "POINTCOLOR",
                                    pcolors_list,
                                    piecons_vu,
                                    point_layers,
                                    POINT_ROWS,
                                    &pcolors_dialog,
                                    &pcolors_item,
                                    &pcolors_box,
                                    &selected_point_layer,
                                    &selected_point_color,
                                    pcolors_cb1,
                                    pcolors_cb2,
                                    pcolors_cb3,
                                    point_preference};

// The reverse of the layers array. Each layer table row occurs once per kind, so the first match
// is the only one; 0 means there is none.
int row_of_layer(const colour_dialog &c, int layer_row) {
  for (int row = 1; row <= c.count; ++row)
    if (c.layers[row] == layer_row) return row;
  return 0;
}

// Shows a layer's colour in the colour box; 0 when the box accepts it.
int show_colour(const colour_dialog &c, int row) {
  const char *colour = get_layer_data(application, layer_number(c.layers[row]), c.colour_key);
  if (colour == nullptr) return -1;
  // A writable copy for the calls below; a name longer than 63 characters is cut.
  char name[64];
  snprintf(name, sizeof name, "%s", colour);
  color_to_int(*c.dialog, name, c.selected_color);
  return set_colorbox(*c.dialog, *c.box, name);
}

// Returns -1 if no layer can be chosen or the dialog cannot be made. With Rivers and States drawn,
// the first loop picks row 3. With nothing drawn and no basin layer open, the preference list
// skips row 1 and tries Counties, row 5.
int open_colours(const colour_dialog &c, ADDR window) {
  // Step 1: the first row: the first drawn, else the first available.
  int chosen = 0;
  // Does not stop at the first match, because every old choice mark has to be cleared.
  for (int row = 1; row <= c.count; ++row) {
    c.rows[row].state = 0;
    if (chosen == 0 && c.features[row].state && available(c.layers[row])) chosen = row;
  }
  for (const int *row = c.preferred; *row != 0 && chosen == 0; ++row)
    if (available(c.layers[*row])) chosen = *row;
  if (chosen == 0) {
    xerror(window, c.rows == vcolors_list ? "vector_colors" : "point_colors", c.none);
    return -1;
  }
  c.rows[chosen].state = 1;
  *c.selected_layer = c.layers[chosen];

  // Step 2: the rows and the colour box.
  ADDR dialog = init_dialog(window, "W", c.title);
  if (dialog == nullptr) return -1;
  *c.dialog = dialog;
  vog_forget_on_destroy(dialog, c.dialog);
  *c.item = add_radiobox(dialog, "S", c.cb1, c.rows);
  bulletin(dialog, "NEXTCOL", nullptr);
  *c.box = add_colorbox(dialog, "S", c.cb2, "VECTOR");
  // One variable serves both colour dialogs, so it names the box of the one opened last.
  colorbox_id = *c.box;
  set_button_state(dialog, *c.item, chosen, 1);
  if (show_colour(c, chosen) == 0) {
    for (int row = 1; row <= c.count; ++row)
      row_sensitive(dialog, *c.item, row, available(c.layers[row]));
    vog_dialog_buttons(dialog, "Apply", "Close", c.cb3, True);
  }
  return make_dialog(dialog);
}

// A row out of range or not available leaves the selection as it was. Otherwise show_colour also
// passes selected_color along to take the new layer's colour, so a colour picked for the previous
// layer is not carried over.
int colour_row(const colour_dialog &c, ADDR row_data) {
  const int row = static_cast<int>(reinterpret_cast<intptr_t>(row_data));
  if (row < 1 || row > c.count || !available(c.layers[row])) return 0;
  *c.selected_layer = c.layers[row];
  show_colour(c, row);
  return 0;
}

// Data beginning with '1' applies the colour and '2' clears the selection; anything else is
// ignored.
int colour_button(const colour_dialog &c, ADDR data) {
  const char *what = static_cast<const char *>(data);
  if (what == nullptr) return 0;
  if (what[0] == '2') {
    *c.selected_layer = 0;
    *c.selected_color = 0;
    return 0;
  }
  // Availability is checked again because the basin layer may have been closed while the dialog
  // stayed open.
  if (what[0] != '1' || *c.selected_layer == 0 || !available(*c.selected_layer)) return 0;
  char number[16];
  // The attribute is passed as decimal text, so colour 7 becomes "7"; 16 characters hold any
  // 32-bit number with its sign.
  snprintf(number, sizeof number, "%d", *c.selected_color);
  const int32_t layer = layer_number(*c.selected_layer);
  if (c.rows == vcolors_list)
    set_vector_attributes(application, layer, c.attribute, number);
  else
    set_piecon_attributes(application, layer, c.attribute, number);
  // A layer not on the map changes its colour without a redraw.
  const int row = row_of_layer(c, *c.selected_layer);
  // Looks at the Features table, not at rows, where the chosen row is marked whether or not it is
  // drawn.
  if (row != 0 && c.features[row].state) redraw_viewer(application, 0);
  return 0;
}

}  // namespace

int vector_colors(ADDR window) {
  return open_colours(vector_dialog, window);
}
// The callback arguments carry no descriptor, so each kind has its own thin callbacks that supply
// one to the shared code.
int vcolors_cb1(ADDR, ADDR row, ADDR, ADDR) {
  return colour_row(vector_dialog, row);
}
int vcolors_cb2(ADDR, ADDR colour, ADDR, ADDR) {
  // The colour number itself is packed in the pointer. It is only remembered here; the layer
  // changes when vcolors_cb3 applies it.
  selected_vector_color = static_cast<int>(reinterpret_cast<intptr_t>(colour));
  return 0;
}
int vcolors_cb3(ADDR, ADDR data, ADDR, ADDR) {
  return colour_button(vector_dialog, data);
}

int point_colors(ADDR window) {
  return open_colours(point_dialog, window);
}
int pcolors_cb1(ADDR, ADDR row, ADDR, ADDR) {
  return colour_row(point_dialog, row);
}
int pcolors_cb2(ADDR, ADDR colour, ADDR, ADDR) {
  // Kept apart from the vector colour, so both dialogs can hold a pending choice at once.
  selected_point_color = static_cast<int>(reinterpret_cast<intptr_t>(colour));
  return 0;
}
int pcolors_cb3(ADDR, ADDR data, ADDR, ADDR) {
  return colour_button(point_dialog, data);
}
