// The basin layer: the "Open Basin Layer" dialog, opening the chosen layer
// in the basins row of the layer table and closing it again.  Only one basin
// layer is open at a time.
#include <Xm/List.h>

#include <cstdint>
#include <cstdio>

#include "vog.h"

namespace {

ADDR open_dialog;
int open_list_item;

void keep_pending(const char *name) {
  char *copy = name != nullptr ? str_new(name) : nullptr;
  str_free(opened_basin_layer_2b);
  opened_basin_layer_2b = copy;
}

// The menu rows that follow an open basin layer.
void layer_rows(Boolean open) {
  vog_menu_sensitive(VOG_MENU_OPEN_LAYER, !open);
  for (int row : {VOG_MENU_CLOSE_LAYER, VOG_MENU_SELECT, VOG_MENU_SELECT_MOUSE,
                  VOG_MENU_SELECT_LIST, VOG_MENU_QUERY_BASINS, VOG_MENU_ZOOM_BASIN})
    vog_menu_sensitive(row, open);
  if (!open)
    for (int row = VOG_MENU_GENERATE; row <= VOG_MENU_SCS + 3; ++row)
      vog_menu_sensitive(row, False);
}

void free_open_dialog(void) {
  if (open_dialog != nullptr) free_window(open_dialog);
  open_dialog = nullptr;
}

// Step 4 of closing: the basin rows of the view features dialog.
void erase_basin_features(ADDR window, int32_t layer) {
  if (vog_features[VOG_FEATURE_BASINS_RASTER].drawn) {
    erase_raster_layer(window, layer);
    drawn_raster = 0;
    vog_feature_mark(VOG_FEATURE_BASINS_RASTER, False);
  }
  if (vog_features[VOG_FEATURE_BASINS_VECTOR].drawn) {
    erase_vector_layer(window, layer);
    vog_feature_mark(VOG_FEATURE_BASINS_VECTOR, False);
  }
  if (vog_features[VOG_FEATURE_BASIN_OUTLETS].drawn) {
    erase_piecon_layer(window, layer);
    vog_feature_mark(VOG_FEATURE_BASIN_OUTLETS, False);
  }
  for (int row : {VOG_FEATURE_BASINS_RASTER, VOG_FEATURE_BASINS_VECTOR, VOG_FEATURE_BASIN_OUTLETS})
    vog_feature_sensitive(row, False);
  vog_color_rows_sensitive(False);
}

}  // namespace

void vog_forget_open_dialog(void) {
  open_dialog = nullptr;
  open_list_item = 0;
}

int open_a_layer(ADDR window) {
  static const char FUNCTION[] = "open_a_layer";
  // Step 1: a list of layers; a click chooses, a double-click opens.
  keep_pending(nullptr);
  free_open_dialog();
  open_dialog = init_dialog(window, "M", "Open Basin Layer");
  if (open_dialog == nullptr) return -1;
  open_list_item = add_listbox(open_dialog, "S", open_a_layer_cb1, nullptr);
  set_listbox_call(open_dialog, open_list_item, "2", open_a_layer_cb2);

  // Step 2: the basin layers of the catalogue.
  Widget *list = get_bullet_widget_ptr(open_dialog, open_list_item);
  char all[] = "All";
  if (list == nullptr || *list == nullptr || !get_GIS_layers(301, all, *list)) {
    free_open_dialog();
    xerror(window, FUNCTION, "can't fill list");
    return -1;
  }

  // Step 3: OK opens (and stays open without a choice), Cancel hides.
  static char open_data[] = "o", cancel_data[] = "x";
  set_dialog_data(open_dialog, "KEEP", "1");
  set_dialog_call(open_dialog, "1", open_a_layer_cb3, open_data);
  set_dialog_call(open_dialog, "2", open_a_layer_cb3, cancel_data);
  return make_dialog(open_dialog);
}

int open_a_layer_cb1(ADDR, ADDR, ADDR, ADDR text) {
  keep_pending(static_cast<const char *>(text));
  return 0;
}

int open_a_layer_cb2(ADDR dialog, ADDR, ADDR, ADDR text) {
  keep_pending(static_cast<const char *>(text));
  hide_window(dialog);
  return open_the_layer(application);
}

int open_a_layer_cb3(ADDR dialog, ADDR data, ADDR, ADDR) {
  static const char FUNCTION[] = "open_a_layer";
  const char *what = static_cast<const char *>(data);
  if (what != nullptr && what[0] == 'o') {
    if (opened_basin_layer_2b == nullptr || opened_basin_layer_2b[0] == '\0') {
      xerror(dialog, FUNCTION, "You need to specify a Basin Layer.");
      return 0;
    }
    free_open_dialog();
    return open_the_layer(application);
  }
  if (!basin_layer_is_opened) vog_menu_sensitive(VOG_MENU_OPEN_LAYER, True);
  return 0;
}

int open_the_layer(ADDR window) {
  // Step 1: no window: the Open entry usable again
  if (window == nullptr) {
    vog_menu_sensitive(VOG_MENU_OPEN_LAYER, True);
    return -1;
  }
  // Step 2: one basin layer at a time; the pending name into the basins row.
  if (basin_layer_is_opened) close_the_layer(window);
  char *name = opened_basin_layer_2b != nullptr ? str_new(opened_basin_layer_2b) : nullptr;
  str_free(vog_opened_basin_layer);
  vog_opened_basin_layer = name;
  const int32_t layer = vog_layer(VOG_BASINS);
  if (name == nullptr || layer == 0 || chg_layer(window, layer, name, nullptr) != 0) {
    vog_opened_basin_layer = str_free(vog_opened_basin_layer);
    vog_menu_sensitive(VOG_MENU_OPEN_LAYER, True);
    return -1;
  }

  // Step 3: the layer on the map and the rows that use it.
  for (int row : {VOG_FEATURE_BASINS_RASTER, VOG_FEATURE_BASINS_VECTOR, VOG_FEATURE_BASIN_OUTLETS})
    vog_feature_sensitive(row, True);
  vog_color_rows_sensitive(True);
  draw_vector_layer(window, layer);
  vog_feature_mark(VOG_FEATURE_BASINS_VECTOR, True);
  layer_rows(True);
  query_rasters_basin_row(True);

  // Step 4: the layer recorded as open, the title naming it
  basin_layer_is_opened = True;
  vog_basin_layer_index = layer;
  char title[128];
  snprintf(title, sizeof title, "Unit Hydrograph - %s", name);
  set_window_data(window, "TITLE", title);
  return redraw_viewer(window, 0);
}

int close_the_layer(ADDR window) {
  static const char FUNCTION[] = "close_the_layer";
  // Step 1: a basin layer must be open
  if (!basin_layer_is_opened) {
    xerror(window, FUNCTION, "ERROR");
    return -1;
  }
  // Step 2: the layer's rows
  layer_rows(False);
  // Step 3: zoom list, velocity dialog, raster query row.
  const int32_t layer = vog_basin_layer_index;
  set_zoom_to_layer(window, "KILL", layer);
  velocity_data(1);
  query_rasters_basin_row(False);
  // Step 4: the basin features erased
  erase_basin_features(window, layer);
  // Step 5: the prepared basin and its highlight.
  if (vog_opened_basin_id != 0) basin_qc_free(window);
  show_vector_object(window, 0, 0);
  // Step 6: the layer forgotten, the window ready
  vog_basin_layer_index = 0;
  vog_opened_basin_layer = str_free(vog_opened_basin_layer);
  basin_layer_is_opened = False;
  set_application_data(window, "READY", "Ready");
  set_window_data(window, "TITLE", vog_program_name);
  return 0;
}
