// The raster query dialog: for a point clicked on the map, its latitude and
// longitude and the values there of the aspect, basin, elevation, flow
// accumulation, flow direction, slope and land-use rasters.  The map stays
// in query mode (cross cursor, every click answered) until the dialog is
// closed.
#include "vog.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common_coordinates.h"

tXTRIBOX queras_list[VOG_QUERY_ROWS] = {
    {0, 0, "", nullptr, {0}, nullptr, 0, 0, 0},
    {1, 0, "Latitude", "-3>]P", {0}, nullptr, 0, 0, 0},
    {2, 0, "Longitude", "-3>]P", {0}, nullptr, 0, 0, 0},
    {3, 0, "Aspect", "-4>]P", {0}, "deg", 0, 0, 0},
    {4, 0, "Basin", "-4>]P", {0}, nullptr, 0, 0, 0},
    {5, 0, "Elevation", "-3>]P", {0}, "m", 0, 0, 0},
    {6, 0, "Flow Accum.", "-2>]P", {0}, "sq km", 0, 0, 0},
    {7, 0, "Flow Direction", "-]P", {0}, nullptr, 0, 0, 0},
    {8, 0, "Slope", "-4>]P", {0}, "%", 0, 0, 0},
    {9, 0, "Land Usage", "->]S", {0}, nullptr, 0, 0, 0},
};

namespace {

enum {
  Q_LATITUDE = 1,
  Q_LONGITUDE,
  Q_ASPECT,
  Q_BASIN,
  Q_ELEVATION,
  Q_ACCUMULATION,
  Q_DIRECTION,
  Q_SLOPE,
  Q_LANDUSE
};

const char kQueryMessage[] = "Select a Point to Query Raster Layers";

void show(int row, const char *text) {
  fill_textbox(query_rasters_dialog_id, queras_list[row].n2, text);
}

// "%4.0f" of a value, or blank.
void show_whole(int row, bool shown, double value) {
  char text[64];
  snprintf(text, sizeof text, "%4.0f", value);
  show(row, shown ? text : nullptr);
}

void item_sensitive(int item, bool sensitive) {
  if (item > 0) set_bulletin_data(query_rasters_dialog_id, item, "S", sensitive ? "Y" : "N");
}

// The raster's value at the point; false when the layer is not loaded or
// the point lies outside it.
bool value_at(int layer_row, const tDD &point, double *value) {
  const int32_t layer = layer_row == VOG_BASINS ? vog_basin_layer_index : vog_layer(layer_row);
  return get_raster_number(application, layer, point.x, point.y, value);
}

// A thematic raster's class name at the point, or blank.
void show_theme(int row, int layer_row, const tDD &point) {
  double value = 0;
  const char *name = nullptr;
  if (value_at(layer_row, point, &value))
    name = get_flow_dir(application, vog_layer(layer_row), static_cast<int>(value));
  show(row, name);
}

void arm(ADDR window) {
  set_canvas_call(window, "USER", query_rasters_cb, nullptr);
  set_viewer_data(window, "CURSOR", "CROSS");
  set_statbar_data(window, "MESSAGE", kQueryMessage);
}

}  // namespace

int query_rasters_dialog(ADDR window) {
  // Step 1: the rows, latitude and longitude apart from the rasters.
  ADDR dialog = init_dialog(window, "W", "Query Raster Layers");
  if (dialog == nullptr) return -1;
  const int order[] = {Q_LATITUDE,     Q_LONGITUDE, Q_ASPECT,  Q_BASIN, Q_ELEVATION,
                       Q_ACCUMULATION, Q_DIRECTION, Q_LANDUSE, Q_SLOPE};
  for (int k = 0; k < 9; ++k) {
    if (k > 0 && order[k] != Q_ASPECT) add_space(dialog, "", -7);
    add_tribox(dialog, &queras_list[order[k]]);
  }
  set_dialog_data(dialog, "1", "Query");
  set_dialog_data(dialog, "2", "Close");
  set_dialog_data(dialog, "KEEP", "1");
  static char query_data[] = "1";
  set_dialog_call(dialog, "1", query_rasters_again, query_data);
  set_dialog_call(dialog, "2", query_rasters_dlg_cb, nullptr);
  const bool shown_before = query_rasters_dialog_id == dialog;
  query_rasters_dialog_id = dialog;
  vog_forget_on_destroy(dialog, &query_rasters_dialog_id);
  if (!shown_before) query_rasters_filled = False;

  // Step 2: rows of rasters that are not loaded cannot be used.
  const struct {
    int row, layer_row;
  } rasters[] = {{Q_ASPECT, VOG_ASPECTS},
                 {Q_ELEVATION, VOG_ELEVATIONS},
                 {Q_ACCUMULATION, VOG_ACCUMULATIONS},
                 {Q_DIRECTION, VOG_FLOWDIRECTIONS},
                 {Q_LANDUSE, VOG_LANDUSE},
                 {Q_SLOPE, VOG_SLOPES}};
  for (const auto &r : rasters) item_sensitive(queras_list[r.row].n1, vog_layer(r.layer_row) != 0);
  query_rasters_basin_row(basin_layer_is_opened);

  // Step 3: units, degrees format, and the map armed
  query_rasters_radix(window, 1);
  query_rasters_units(window, True);
  make_dialog(dialog);
  arm(window);
  return 0;
}

void query_rasters_basin_row(Boolean usable) {
  vog_query_basin_sensitive = usable;
  if (query_rasters_dialog_id == nullptr) return;
  item_sensitive(queras_list[Q_BASIN].n1, usable);
  item_sensitive(queras_list[Q_BASIN].n2, usable);
}

int query_rasters_again(ADDR, ADDR, ADDR, ADDR) {
  return menu_cb(application, reinterpret_cast<ADDR>(static_cast<intptr_t>(22)), nullptr, nullptr);
}

int query_rasters_cb(ADDR window, ADDR, ADDR point, ADDR) {
  if (point == nullptr || query_rasters_dialog_id == nullptr) return 0;
  const tDD where = *static_cast<const tDD *>(point);
  set_cursor_wait(window);
  // Step 1: the point's latitude and longitude
  queras_list[Q_LATITUDE].v2.d = where.y;
  queras_list[Q_LONGITUDE].v2.d = where.x;
  double value = 0;
  // Step 2: the aspect
  const bool aspect = value_at(VOG_ASPECTS, where, &value);
  show_whole(Q_ASPECT, aspect && value != aspect_no_data_value, value);
  // Step 3: the basin number, from the open basin layer only.
  // A cell outside every basin holds the layer's no-data value, which is
  // no basin number however it is signed.
  if (basin_layer_is_opened) {
    const bool basin = value_at(VOG_BASINS, where, &value) &&
                       value != get_layer_double(application, vog_basin_layer_index, "DATA");
    value = std::fabs(value);
    show_whole(Q_BASIN, basin && value > 0, value);
  }
  // Step 4: shown by the units step.
  queras_list[Q_ELEVATION].v2.d =
      value_at(VOG_ELEVATIONS, where, &value) ? value : dem_no_data_value;
  queras_list[Q_ACCUMULATION].v2.d =
      value_at(VOG_ACCUMULATIONS, where, &value) ? value : flowacc_no_data_value;
  // Steps 5 and 6: the flow direction and land use names
  show_theme(Q_DIRECTION, VOG_FLOWDIRECTIONS, where);
  show_theme(Q_LANDUSE, VOG_LANDUSE, where);
  // Step 7: the slope
  const bool slope = value_at(VOG_SLOPES, where, &value);
  show_whole(Q_SLOPE, slope && value != slope_no_data_value, value);
  // Step 8: the boxes shown in the current units, the map armed again
  query_rasters_filled = True;
  query_rasters_radix(window, 0);
  query_rasters_units(window, False);
  set_cursor_ready(window);
  arm(window);
  return 0;
}

int query_rasters_dlg_cb(ADDR, ADDR, ADDR, ADDR) {
  query_rasters_filled = False;
  set_canvas_call(application, nullptr, nullptr, nullptr);
  set_viewer_data(application, "CURSOR", "");
  return 0;
}

int query_rasters_radix(ADDR, int) {
  if (query_rasters_dialog_id == nullptr) return 0;
  for (int row : {Q_LATITUDE, Q_LONGITUDE}) {
    char text[64] = "";
    if (query_rasters_filled)
      format_coordinate(row == Q_LATITUDE ? COORDINATE_LATITUDE : COORDINATE_LONGITUDE, 0, 0, 0,
                        queras_list[row].v2.d, text);
    full_trim(text);
    show(row, text[0] != '\0' ? text : nullptr);
  }
  return 0;
}

int query_rasters_units(ADDR, Boolean relabel) {
  ADDR dialog = query_rasters_dialog_id;
  if (dialog == nullptr) return 0;
  const bool english = vog_display_units == 'E';
  if (relabel) {
    chg_label(dialog, queras_list[Q_ELEVATION].n3, "S", english ? "ft" : "m");
    chg_label(dialog, queras_list[Q_ACCUMULATION].n3, "S", english ? "sq mi" : "sq km");
  }
  const double elevation = queras_list[Q_ELEVATION].v2.d;
  const double accumulation = queras_list[Q_ACCUMULATION].v2.d;
  show_whole(Q_ELEVATION, query_rasters_filled && elevation != dem_no_data_value,
             elevation * (english ? ZENKIT_FEET_PER_METRE : 1.0));
  show_whole(Q_ACCUMULATION, query_rasters_filled && accumulation != flowacc_no_data_value,
             accumulation * (english ? ZENKIT_SQ_MILES_PER_SQ_KM : 1.0));
  return 0;
}

int query_rasters_clear(ADDR, int) {
  return 0;
}
