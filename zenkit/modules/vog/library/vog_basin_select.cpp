// Selecting one basin of the open basin layer, on the map or from a list:
// the basin is prepared for the hydrograph computation and the Generate
// menu follows.  While a method window is open the basin stays as it is:
// the windows compute with the prepared basin's grids and area.
#include <cstdint>
#include <cstdio>

#include "vog.h"

Boolean vog_pick_pending;

namespace {

// Basin highlight off and no basin prepared, after a failed preparation.
void drop_basin(ADDR window) {
  basin_qc_free(window);
  show_vector_object(window, 0, 0);
}

}  // namespace

int select_by_mouse(ADDR window) {
  set_canvas_call(window, "USER", select_by_mouse_cb, nullptr);
  set_viewer_data(window, "CURSOR", "CROSS");
  vog_pick_pending = True;
  return 0;
}

int select_by_mouse_cb(ADDR window, ADDR, ADDR point, ADDR) {
  static const char FUNCTION[] = "select_by_mouse_cb";
  vog_pick_pending = False;
  if (any_method_in_use || point == nullptr) return 0;
  const tDD *where = static_cast<const tDD *>(point);
  const int32_t layer = vog_basin_layer_index;
  set_cursor_wait(window);
  // Step 2: the basin raster's cell, else the outline around the point.
  int32_t id = get_basin_id(window, layer, where->x, where->y);
  if (id == 0) id = get_polygon_id(window, layer, where->x, where->y);
  // Step 3: a new basin replaces the prepared one.
  if (id > 0 && id != vog_opened_basin_id) {
    if (vog_opened_basin_id != 0) basin_qc_free(window);
    vog_opened_basin_id = id;
    show_vector_object(window, layer, id);
    if (basin_qc_init(window, id) != 0) {
      drop_basin(window);
      xerror(window, FUNCTION, "Basin failed data integrity test");
      erase_pline(window);
    }
    select_the_basin(window);
  }
  set_cursor_ready(window);
  return 0;
}

int select_from_list(ADDR window) {
  const int32_t layer = vog_basin_layer_index;
  select_basin_dialog(window, layer, "M", 0);
  select_basin_call(window, layer, "1", select_from_list_cb);
  select_basin_title(window, layer, "Select a basin");
  return 0;
}

int select_from_list_cb(ADDR, ADDR row, ADDR, ADDR) {
  static const char FUNCTION[] = "select_from_list_cb";
  const int position = static_cast<int>(reinterpret_cast<intptr_t>(row));
  if (position <= 0 || any_method_in_use) return 0;
  ADDR window = application;
  const int32_t layer = vog_basin_layer_index;
  set_cursor_wait(window);
  const int32_t id = get_listed_basin_id(window, layer, position);
  if (basin_qc_init(window, id) == 0) {
    vog_opened_basin_id = id;
    show_vector_object(window, layer, id);
    select_the_basin(window);
  } else {
    drop_basin(window);
    xerror(window, FUNCTION, "Basin Failed Data Integrity Test");
  }
  set_cursor_ready(window);
  return 0;
}

int select_the_basin(ADDR window) {
  if (vog_opened_basin_id == 0) return 0;
  for (int row = VOG_MENU_GENERATE; row <= VOG_MENU_SCS + 3; ++row) vog_menu_sensitive(row, True);
  vog_channel_accumulation = -1;
  velocity_data(1);
  const char *name = get_basin_name(window, vog_basin_layer_index, vog_opened_basin_id);
  char title[200];
  snprintf(title, sizeof title, "Unit Hydrograph - %s: %s",
           vog_opened_basin_layer != nullptr ? vog_opened_basin_layer : "",
           name != nullptr ? name : "");
  return set_window_data(window, "TITLE", title);
}
