// Query Raster Layers...: for each point picked on the map, its coordinates
// and the terrain rasters, basin and county warning area there, in the
// current units and degrees format; picking goes on point after point
// until the dialog is closed.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common_external.h"
#include "quenda.h"

ADDR query_rasters_dialog_id = nullptr;
Boolean query_rasters_filled = False;

namespace {

enum {
  ROW_LATITUDE = 1,
  ROW_LONGITUDE,
  ROW_ASPECT,
  ROW_BASIN_ID,
  ROW_CWA,
  ROW_ELEVATION,
  ROW_ACCUMULATION,
  ROW_FLOW_DIRECTION,
  ROW_SLOPE,
  QUERAS_ROWS = 9
};

const char PICK_HINT[] = "Select a Point to Query Raster Layers";

// The value of a layer at the point; false when the layer is absent or has
// none there.
bool raster_value(int row, double longitude, double latitude, double *value) {
  return get_raster_number(application, glays[row].idx, longitude, latitude, value);
}

void show(int row, const char *text) {
  fill_textbox(query_rasters_dialog_id, queras_list[row].n2, text);
}

// "%4.0f" of the value, or an empty box.
void show_number(int row, bool shown, double value) {
  char text[48] = "";
  if (shown) snprintf(text, sizeof text, "%4.0f", value);
  show(row, text);
}

void sensitive(int item, bool usable) {
  set_bulletin_data(query_rasters_dialog_id, item, "S", usable ? "Y" : "N");
}

void arm_the_map() {
  set_canvas_call(application, "USER", query_rasters_cb, nullptr);
  set_canvas_data(application, "CURSOR", "CROSS");
  set_statbar_data(application, "MESSAGE", PICK_HINT);
}

int query_button_cb(ADDR, ADDR, ADDR, ADDR) {
  query_rasters_dialog();
  return 0;
}

// The window manager's close stops the picking as Close does.
int close_cb(ADDR dialog, ADDR, ADDR, ADDR) {
  query_rasters_dlg_cb(dialog, nullptr, nullptr, nullptr);
  hide_window(dialog);
  return 0;
}

}  // namespace

void query_rasters_dialog(void) {
  ADDR dialog = init_dialog(application, "W", "Query Raster Layers");
  query_rasters_dialog_id = dialog;
  for (int row = 1; row <= QUERAS_ROWS; ++row) {
    if (row > 1 && row != ROW_LONGITUDE + 1) add_space(dialog, "", -7);
    add_tribox(dialog, &queras_list[row]);
  }
  set_dialog_data(dialog, "1", "Query");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_data(dialog, "2", "Close");
  set_dialog_call(dialog, "1", query_button_cb, nullptr);
  set_dialog_call(dialog, "2", query_rasters_dlg_cb, nullptr);
  set_window_call(dialog, "CLOSE", close_cb, nullptr);
  make_dialog(dialog);
  // Captions of what cannot be read are grey
  sensitive(queras_list[ROW_ASPECT].n1, glays[QUENDA_ROW_ASPECT].idx != 0);
  query_rasters_basin_row(ok_to_close_basin ? True : False);
  sensitive(queras_list[ROW_CWA].n1, glays[QUENDA_ROW_CWAS].idx != 0);
  sensitive(queras_list[ROW_ELEVATION].n1, glays[QUENDA_ROW_ELEVATION].idx != 0);
  sensitive(queras_list[ROW_ACCUMULATION].n1, glays[QUENDA_ROW_ACCUMULATION].idx != 0);
  sensitive(queras_list[ROW_SLOPE].n1, glays[QUENDA_ROW_SLOPE].idx != 0);
  sensitive(queras_list[ROW_FLOW_DIRECTION].n1,
            glays[QUENDA_ROW_REF_FLOW].idx != 0 && ok_to_close_flow != 0);
  query_rasters_radix();
  query_rasters_units(dialog, True);
  arm_the_map();
}

void query_rasters_basin_row(Boolean usable) {
  if (query_rasters_dialog_id == nullptr) return;
  sensitive(queras_list[ROW_BASIN_ID].n1, usable != 0);
  sensitive(queras_list[ROW_BASIN_ID].n2, usable != 0);
}

void query_rasters_layers_closed(void) {
  query_rasters_basin_row(False);
  if (query_rasters_dialog_id == nullptr) return;
  // Left, they would read as values of the layers open next
  queras_list[ROW_BASIN_ID].v2.d = 0;
  show(ROW_BASIN_ID, "");
  show(ROW_FLOW_DIRECTION, "");
}

int query_rasters_cb(ADDR, ADDR, ADDR point, ADDR) {
  if (query_rasters_dialog_id == nullptr || point == nullptr) return 0;
  const tDD *picked = static_cast<const tDD *>(point);
  const double longitude = picked->x, latitude = picked->y;
  set_cursor_wait(application);
  queras_list[ROW_LATITUDE].v2.d = latitude;
  queras_list[ROW_LONGITUDE].v2.d = longitude;
  double value = 0;
  // Step 1: aspect
  if (glays[QUENDA_ROW_ASPECT].idx != 0) {
    bool read = raster_value(QUENDA_ROW_ASPECT, longitude, latitude, &value);
    queras_list[ROW_ASPECT].v2.d = value;
    show_number(ROW_ASPECT, read && value != aspect_no_data_value && value >= 0, value);
  }
  // Step 2: the basin, when the Basins layer is on the map
  const bool basins_shown =
      rasters_vu[RASTER_VU_BASINS].state != 0 || vectors_vu[VECTOR_VU_BASINS].state != 0;
  if (basins_shown && ok_to_close_basin && glays[QUENDA_ROW_BASINS].idx != 0) {
    value = 0;
    bool read = raster_value(QUENDA_ROW_BASINS, longitude, latitude, &value);
    value = std::fabs(value);
    queras_list[ROW_BASIN_ID].v2.d = value;
    show_number(ROW_BASIN_ID, read && value > 0, value);
  }
  // Step 3: the county warning area's name
  const int32_t cwas = glays[QUENDA_ROW_CWAS].idx;
  if (cwas != 0) {
    int32_t id = get_object_id(application, cwas, longitude, latitude);
    const char *name = get_basin_name(application, cwas, id);
    show(ROW_CWA, name != nullptr ? name : "");
  }
  // Steps 4 and 5: elevation and accumulation, shown in the units below
  if (!raster_value(QUENDA_ROW_ELEVATION, longitude, latitude, &value) || value == -32768)
    value = dem_no_data_value;
  queras_list[ROW_ELEVATION].v2.d = value;
  if (!raster_value(QUENDA_ROW_ACCUMULATION, longitude, latitude, &value))
    value = flowacc_no_data_value;
  queras_list[ROW_ACCUMULATION].v2.d = value;
  // Step 6: the flow direction by its name, while a flow layer is open
  if (ok_to_close_flow && glays[QUENDA_ROW_REF_FLOW].idx != 0) {
    const char *name = nullptr;
    if (raster_value(QUENDA_ROW_REF_FLOW, longitude, latitude, &value))
      name = get_flow_dir(application, glays[QUENDA_ROW_REF_FLOW].idx, static_cast<int>(value));
    show(ROW_FLOW_DIRECTION, name != nullptr ? name : "");
  }
  // Step 7: slope
  if (glays[QUENDA_ROW_SLOPE].idx != 0) {
    bool read = raster_value(QUENDA_ROW_SLOPE, longitude, latitude, &value);
    queras_list[ROW_SLOPE].v2.d = value;
    show_number(ROW_SLOPE, read && value != slope_no_data_value, value);
  }
  // Step 8: the next pick
  query_rasters_filled = True;
  query_rasters_radix();
  query_rasters_units(application, False);
  set_cursor_ready(application);
  arm_the_map();
  return 0;
}

int query_rasters_dlg_cb(ADDR, ADDR, ADDR, ADDR) {
  query_rasters_filled = False;
  set_canvas_call(application, nullptr, nullptr, nullptr);
  set_canvas_data(application, "CURSOR", "");
  return 0;
}

void query_rasters_radix(void) {
  if (query_rasters_dialog_id == nullptr) return;
  for (int row : {ROW_LATITUDE, ROW_LONGITUDE}) {
    char text[64] = "";
    if (query_rasters_filled)
      format_coordinate(row == ROW_LATITUDE ? 1 : 0, 0, 0, 0, queras_list[row].v2.d, text);
    show(row, text);
  }
}

void query_rasters_units(ADDR, Boolean relabel) {
  if (query_rasters_dialog_id == nullptr) return;
  const Boolean english = english_units();
  if (relabel) {
    chg_label(query_rasters_dialog_id, queras_list[ROW_ELEVATION].n3, "S", english ? "ft" : "m");
    chg_label(query_rasters_dialog_id, queras_list[ROW_ACCUMULATION].n3, "S",
              english ? "sq mi" : "sq km");
  }
  const double elevation = queras_list[ROW_ELEVATION].v2.d;
  const double accumulation = queras_list[ROW_ACCUMULATION].v2.d;
  show_number(ROW_ELEVATION, query_rasters_filled && elevation != dem_no_data_value,
              elevation * (english ? ZENKIT_FEET_PER_METRE : 1));
  show_number(ROW_ACCUMULATION, query_rasters_filled && accumulation != flowacc_no_data_value,
              accumulation * (english ? ZENKIT_SQ_MILES_PER_SQ_KM : 1));
}
