// The basin query panel "Query Basin Attributes": a click on the map shows
// the attributes of the basin under it, in a short or an extended form, in
// English or metric units and with coordinates in the application's radix.
//
// One panel per program.  The basin shown is kept here, so that a rebuild
// (More, Less) and a change of units or radix show the same basin again.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common_base.h"
#include "common_coordinates.h"
#include "common_external.h"
#include "gbasin.h"
#include "xinternal.h"

namespace {

const char TITLE[] = "Query Basin Attributes";
const char PROMPT[] = "Select a Point to Query Basin Attributes";

// The rows of the panel: caption, layout code of the value, unit.  Row 0 is
// a blank header, a NULL caption ends a table.  The unit labels of rows
// that change with the units are rewritten by query_basins_units.
tXTRIBOX xquebsn_list[] = {
    {0, 0, "", "", {0}, nullptr, 0, 0, 0},
    {1, 0, "Discharge Point Latitude", "-1>]P", {0}, nullptr, 0, 0, 0},
    {2, 0, "Discharge Point Longitude", "-1>]P", {0}, nullptr, 0, 0, 0},
    {3, 0, "SHEF ID", "-9>P", {0}, nullptr, 0, 0, 0},
    {4, 0, "COMS Handbook 5 ID", "-4>P", {0}, nullptr, 0, 0, 0},
    {5, 0, "CWA ID", "-9>P", {0}, nullptr, 0, 0, 0},
    {6, 0, "Forecast Group", "-5>P", {0}, nullptr, 0, 0, 0},
    {7, 0, "Point type", "-1>H", {0}, nullptr, 0, 0, 0},
    {8, 0, "Description", "L", {0}, nullptr, 0, 0, 0},
    {9, 0, "User Attribute", "-S", {0}, nullptr, 0, 0, 0},
    {10, 0, "Include NonContributing Area?", "-1>M", {0}, nullptr, 0, 0, 0},
    {11, 0, "Rain-On-Reservoir Basin?", "-3>M", {0}, nullptr, 0, 0, 0},
    {12, 0, "ROR Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
    {13, 0, "Local NCA", "-3>]P", {0}, "sq km", 0, 0, 0},
    {14, 0, "Local Area", "-2>]P", {0}, "sq km", 0, 0, 0},
    {15, 0, "Total Area", "-2>]P", {0}, "sq km", 0, 0, 0},
    {16, 0, "SHEF ID's for Connecting Basins", "", {0}, nullptr, 0, 0, 0},
    {17, 0, "Upstream", "-3>T", {0}, nullptr, 0, 0, 0},
    {18, 0, "Downstream", "-2>[P", {0}, nullptr, 0, 0, 0},
    {19, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
};

// Rows 1 to 6 are the zones 6 down to 1.  Row 17 carries the index 16, as
// the table was always written.
tXTRIBOX elevation_list[] = {
    {0, 0, "", "", {0}, nullptr, 0, 0, 0},
    {1, 0, "Zone 6 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
    {2, 0, "Zone 5 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
    {3, 0, "Zone 4 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
    {4, 0, "Zone 3 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
    {5, 0, "Zone 2 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
    {6, 0, "Zone 1 Elevation", "-1>]P", {0}, "ft", 0, 0, 0},
    {7, 0, "Number of Zones", "-1>]P", {0}, "", 0, 0, 0},
    {8, 0, "Discharge Height", "-1>]P", {0}, "ft", 0, 0, 0},
    {9, 0, "Maximum elevation", "-1>]P", {0}, "ft", 0, 0, 0},
    {10, 0, "Mean elevation", "-2>]P", {0}, "ft", 0, 0, 0},
    {11, 0, "Minimum elevation", "-1>]P", {0}, "ft", 0, 0, 0},
    {12, 0, "Maximum Slope", "-3>]P", {0}, "%", 0, 0, 0},
    {13, 0, "Mean Slope", "-4>]P", {0}, "%", 0, 0, 0},
    {14, 0, "Minimum Slope", "-3>]P", {0}, "%", 0, 0, 0},
    {15, 0, "Maximum Aspect", "-2>]P", {0}, "deg", 0, 0, 0},
    {16, 0, "Mean Aspect", "-4>]P", {0}, "deg", 0, 0, 0},
    {16, 0, "Minimum Aspect", "-2>]P", {0}, "deg", 0, 0, 0},
    {18, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
};

tXBUTTON qb_type_list[] = {{0, 0, "", nullptr, nullptr},
                           {1, 1, "Forecast", nullptr, nullptr},
                           {2, 0, "Data point", nullptr, nullptr},
                           {3, 0, nullptr, nullptr, nullptr}};
tXBUTTON qb_nca_list[] = {
    {0, 0, "", nullptr, nullptr}, {1, 0, "", nullptr, nullptr}, {2, 0, nullptr, nullptr, nullptr}};
// Its button's state remembers whether the basin shown has a
// rain-on-reservoir basin.
tXBUTTON qb_ror_list[] = {
    {0, 0, "", nullptr, nullptr}, {1, 0, "", nullptr, nullptr}, {2, 0, nullptr, nullptr, nullptr}};

// The panel and the basin it shows.
struct query_panel {
  ADDR panel = nullptr;   // NULL while none was made
  ADDR window = nullptr;  // the application's window that opened it
  int32_t layer = 0;
  int extended = 0;
  int filled = 0;  // the last query loaded a basin
  int upstream_item = 0;
  int type_item = 0, nca_item = 0, ror_item = 0;
  // What the text rows show (empty when no basin was loaded).
  std::string texts[10];
  std::string downstream;
  tSORTPAIR *upstream = nullptr;  // names, ended by a NULL text
  int32_t upstream_items = 0;
  int zones = 0;
  bool ror = false;
};
query_panel state;

// Text rows of xquebsn_list and where their text is kept.
const int text_rows[] = {3, 4, 5, 6, 8, 9};

ADDR data_of(const char *text) {
  return const_cast<char *>(text);
}

bool panel_up() {
  return state.panel != nullptr && xwindow_is_live(state.panel);
}

void show(const tXTRIBOX &row, const std::string &text) {
  if (row.n2 > 0) fill_textbox(state.panel, row.n2, text.c_str());
}

void sensitive(const tXTRIBOX &row, bool on) {
  const char *value = on ? "Y" : "N";
  for (int item : {row.n1, row.n2, row.n3})
    if (item > 0) set_bulletin_data(state.panel, item, "S", value);
}

// The buttons of a radio box made insensitive: they only show.
void show_only(int item, int buttons) {
  for (int b = 1; b <= buttons; ++b)
    if (Widget *widget = get_button_widget_ptr(state.panel, item, b))
      if (*widget != nullptr) XtSetSensitive(*widget, False);
}

// A row: its caption, text box and unit, then the rows' spacing.
bool row(tXTRIBOX *table, int r) {
  if (add_tribox(state.panel, &table[r]) == 0) return false;
  return add_space(state.panel, "", -7) != 0;
}

bool label(const char *text) {
  return add_label(state.panel, "S", text) > 0;
}

// Steps 2 and 3 of query_basins_info: the two columns.
bool build_columns() {
  // Step 2: first column.
  for (int r : {1, 2, 3, 4, 5, 6})
    if (!row(xquebsn_list, r)) return false;
  if (!label(xquebsn_list[7].t1)) return false;
  state.type_item = add_radiobox(state.panel, xquebsn_list[7].tab, nullptr, qb_type_list);
  if (state.type_item <= 0) return false;
  show_only(state.type_item, 2);
  for (int r : {8, 9})
    if (!row(xquebsn_list, r)) return false;
  if (state.extended) {
    add_ridge(state.panel, "H", "");
    add_space(state.panel, "", 10);
    for (int r = 9; r <= 17; ++r)
      if (!row(elevation_list, r)) return false;
  }
  // Step 3: the next column.
  bulletin(state.panel, "NEXTCOL", "");
  if (!label(xquebsn_list[10].t1)) return false;
  state.nca_item = add_radiobox(state.panel, xquebsn_list[10].tab, nullptr, qb_nca_list);
  if (state.nca_item <= 0) return false;
  show_only(state.nca_item, 1);
  if (!label(xquebsn_list[11].t1)) return false;
  state.ror_item = add_radiobox(state.panel, xquebsn_list[11].tab, nullptr, qb_ror_list);
  if (state.ror_item <= 0) return false;
  show_only(state.ror_item, 1);
  for (int r : {12, 13, 14, 15})
    if (!row(xquebsn_list, r)) return false;
  if (!label(xquebsn_list[16].t1) || !label(xquebsn_list[17].t1)) return false;
  state.upstream_item = add_listbox(state.panel, xquebsn_list[17].tab, nullptr, nullptr);
  if (state.upstream_item <= 0) return false;
  if (!row(xquebsn_list, 18)) return false;
  if (state.extended) {
    add_space(state.panel, "", 2);
    add_ridge(state.panel, "H", "");
    add_space(state.panel, "", 10);
    if (!label("Elevation Zone Minimums")) return false;
    for (int r : {1, 2, 3, 4, 5, 6, 8})
      if (!row(elevation_list, r)) return false;
  }
  return true;
}

// The toggles, the texts, the lists and the sensitivity of the zone rows
// from the basin kept; the numbers are written by the radix and units
// refills.
void show_basin() {
  set_button_state(state.panel, state.type_item, 1, qb_type_list[1].state);
  set_button_state(state.panel, state.type_item, 2, qb_type_list[2].state);
  set_button_state(state.panel, state.nca_item, 1, qb_nca_list[1].state);
  set_button_state(state.panel, state.ror_item, 1, qb_ror_list[1].state);
  for (size_t k = 0; k < sizeof text_rows / sizeof text_rows[0]; ++k)
    show(xquebsn_list[text_rows[k]], state.texts[k]);
  sensitive(xquebsn_list[12], state.ror);
  fill_listbox(state.panel, state.upstream_item, state.upstream);
  show(xquebsn_list[18], state.downstream);
  if (state.extended) {
    for (int k = 1; k <= 6; ++k)
      sensitive(elevation_list[7 - k], xbasin_zone_shown(k, state.zones));
  }
}

// Step 3 of query_basins_cb: the basin (or none, when not loaded) kept.
void keep_basin(ADDR addr, const basin_info_tg &b, bool loaded) {
  state.filled = loaded ? 1 : 0;
  const char *texts[] = {b.name,           b.ch5_id,      b.cwa,
                         b.forecast_group, b.description, b.user_attribute};
  for (size_t k = 0; k < sizeof texts / sizeof texts[0]; ++k)
    state.texts[k] = loaded ? texts[k] : "";
  xquebsn_list[1].v2.d = b.pnt_lat_adjusted;
  xquebsn_list[2].v2.d = b.pnt_lng_adjusted;
  xbasin_point_type(b.point_type[0], &qb_type_list[1].state, &qb_type_list[2].state);
  qb_nca_list[1].state = b.includes_nca[0] == 'Y' || b.includes_nca[0] == 'y' ? 1 : 0;
  state.ror = b.ror_basin_id != 0;
  qb_ror_list[1].state = state.ror ? 1 : 0;
  xquebsn_list[12].v2.d = b.ror_elevation;
  xquebsn_list[13].v2.d = b.local_nca;
  xquebsn_list[14].v2.d = b.local_area;
  xquebsn_list[15].v2.d = b.total_area;
  xfree_xname_pairs(&state.upstream, &state.upstream_items);
  if (loaded && b.up_basin_ids != nullptr) {
    int32_t count = 0;
    while (b.up_basin_ids[count].value.t != nullptr) ++count;
    state.upstream =
        static_cast<tSORTPAIR *>(calloc(static_cast<size_t>(count) + 1, sizeof(tSORTPAIR)));
    for (int32_t k = 0; state.upstream != nullptr && k < count; ++k) {
      state.upstream[k].index.l = b.up_basin_ids[k].index.l;
      state.upstream[k].value.t = str_new(b.up_basin_ids[k].value.t);
      if (state.upstream[k].value.t == nullptr) break;
    }
    state.upstream_items = count;
  }
  const char *down = loaded ? get_basin_name(addr, state.layer, b.down_basin_id) : nullptr;
  state.downstream = down != nullptr ? down : "";
  state.zones = b.number_zones;
  const double zones[] = {b.zone_1, b.zone_2, b.zone_3, b.zone_4, b.zone_5, b.zone_6};
  for (int k = 1; k <= 6; ++k) elevation_list[7 - k].v2.d = zones[k - 1];
  elevation_list[7].v2.d = b.number_zones;
  const double terrain[] = {b.discharge_elev,    b.maximum_elevation, b.mean_elevation,
                            b.minimum_elevation, b.maximum_slope,     b.mean_slope,
                            b.minimum_slope,     b.maximum_aspect,    b.mean_aspect,
                            b.minimum_aspect};
  for (int r = 8; r <= 17; ++r) elevation_list[r].v2.d = terrain[r - 8];
}

// The map armed for the next query.
int arm_map(ADDR addr) {
  set_canvas_call(addr, "U", query_basins_cb, nullptr);
  set_viewer_data(addr, "CURSOR", "CROSS");
  return xshow_xmsg(xget_xwindow_structure(addr, nullptr), PROMPT);
}

}  // namespace

// --- arithmetic of the panel ------------------------------------------------------

xbasin_units xbasin_query_units(int32_t units) {
  xbasin_units u;
  if (units == 'E') {
    u.length = ZENKIT_FEET_PER_METRE;
    u.area = ZENKIT_SQ_MILES_PER_SQ_KM;
    u.length_label = "ft";
    u.area_label = "sq mi";
  }
  return u;
}

std::string xbasin_number(const char *format, double value, double factor) {
  char text[64];
  snprintf(text, sizeof text, format, value * factor);
  return text;
}

std::string xbasin_coordinate(int32_t radix, bool latitude, double value) {
  if (radix == 10) coord_format.dms = 0;
  if (radix == 60) coord_format.dms = 1;
  char text[64] = "";
  if (!format_coordinate(latitude ? 1 : 0, 0, 0, 0, value, text)) return "";
  full_trim(text);
  return text;
}

void xbasin_point_type(char type, int *forecast, int *data_point) {
  switch (type) {
    case 'F':
    case 'f':
      *forecast = 1, *data_point = 0;
      break;
    case 'D':
    case 'd':
      *forecast = 0, *data_point = 1;
      break;
    case 'R':
    case 'r':
      *forecast = 0, *data_point = 0;
      break;
    default:
      break;
  }
}

bool xbasin_zone_shown(int k, int zones) {
  return k <= zones && zones <= 6;
}

// --- the panel ----------------------------------------------------------------------

ADDR xquery_basins_panel(void) {
  return state.panel;
}

tXTRIBOX *xquery_basins_rows(char table) {
  return table == 'E' ? elevation_list : xquebsn_list;
}

int query_basins_info(ADDR addr, int32_t index) {
  // Step 1: the dialog (an existing one is brought back).
  state.panel = init_dialog(addr, "W", TITLE);
  if (state.panel == nullptr) return 0;
  state.window = addr;
  state.layer = index;
  // Steps 2 and 3: the columns.
  if (!build_columns()) return 0;
  // Step 4: Query, More or Less (both keep the panel open), Close.
  set_dialog_data(state.panel, "1", "Query");
  set_dialog_data(state.panel, "2", state.extended ? "Less" : "More");
  set_dialog_data(state.panel, "3", "Close");
  set_dialog_data(state.panel, "KEEP", "1");
  set_dialog_data(state.panel, "KEEP", "2");
  set_dialog_call(state.panel, "1", query_basins_dlg_cb, data_of("1"));
  set_dialog_call(state.panel, "2", query_basins_dlg_cb, data_of("2"));
  set_dialog_call(state.panel, "3", query_basins_dlg_cb, data_of("3"));
  set_dialog_call(state.panel, "CLOSE", query_basins_dlg_cb, data_of("3"));
  if (make_dialog(state.panel) != 0) return 0;
  // Step 5: the basin kept, its units, and the map armed.
  show_basin();
  query_basins_radix(addr, 0);
  query_basins_units(addr, 1);
  arm_map(addr);
  return 1;
}

int query_basins_cb(ADDR window, ADDR, ADDR point, ADDR) {
  // Step 1: no panel, no query.
  if (!panel_up() || point == nullptr) {
    set_canvas_call(window, "", nullptr, nullptr);
    set_viewer_data(window, "CURSOR", "");
    return 0;
  }
  const tDD *at = static_cast<const tDD *>(point);
  // Step 2: the basin at the point.
  set_cursor_wait(window);
  int32_t id = get_basin_id(window, state.layer, at->x, at->y);
  if (id == 0) id = get_polygon_id(window, state.layer, at->x, at->y);
  // Step 3: its record into the panel; a basin whose record cannot be made
  // or loaded shows as not loaded.
  if (id != 0) {
    basin_info_tg none;
    memset(&none, 0, sizeof none);
    basin_info_tg *record = init_basin_record(window, state.layer, id);
    bool loaded = record != nullptr && load_basin_record(window, state.layer, id, record) == 0;
    keep_basin(window, record != nullptr ? *record : none, loaded);
    free_basin_record(record);
    show_basin();
    query_basins_radix(state.window, 0);
    query_basins_units(state.window, 0);
    show_vector_object(window, state.layer, id);
  }
  // Step 4: ready for the next click.
  set_cursor_ready(window);
  return arm_map(window);
}

int query_basins_dlg_cb(ADDR panel, ADDR data, ADDR, ADDR) {
  const char *key = static_cast<const char *>(data);
  char letter = key != nullptr ? key[0] : '\0';
  switch (letter) {
    case '2':
      // More or Less: the other form, built again.
      state.extended = !state.extended;
      free_window(panel);
      state.panel = nullptr;
      return query_basins_info(state.window, state.layer);
    case '1':
      return query_basins_info(state.window, state.layer);
    case '3':
      hide_window(panel);
      show_vector_object(state.window, 0, 0);
      set_canvas_call(state.window, "", nullptr, nullptr);
      set_viewer_data(state.window, "CURSOR", "");
      // The prompt goes with the panel.
      if (tXWINDOW *window = xget_xwindow_structure(state.window, nullptr))
        xshow_xmsg(window, window->papp->pReadyMsg);
      return redraw_viewer(state.window, 0);
    default:
      return letter;
  }
}

int query_basins_clear(ADDR) {
  // The basin shown goes first, so that the panel made again shows none
  basin_info_tg none;
  memset(&none, 0, sizeof none);
  keep_basin(state.window, none, false);
  // Closed as its Close button closes it: the map no longer armed, so a
  // click does not ask the layer's files that are gone
  if (panel_up()) return query_basins_dlg_cb(state.panel, data_of("3"), nullptr, nullptr);
  return 0;
}

int query_basins_radix(ADDR addr, int) {
  if (!panel_up()) return 0;
  tXWINDOW *window = xget_xwindow_structure(addr, nullptr);
  int32_t radix = window != nullptr ? window->papp->radix : 10;
  std::string lat = xbasin_coordinate(radix, true, xquebsn_list[1].v2.d);
  std::string lon = xbasin_coordinate(radix, false, xquebsn_list[2].v2.d);
  show(xquebsn_list[1], state.filled ? lat : "");
  show(xquebsn_list[2], state.filled ? lon : "");
  return 0;
}

int query_basins_units(ADDR addr, int arg) {
  if (!panel_up()) return 0;
  tXWINDOW *window = xget_xwindow_structure(addr, nullptr);
  xbasin_units u = xbasin_query_units(window != nullptr ? window->papp->units : 'M');
  // Step 1: the unit labels.
  if (arg != 0) {
    auto relabel = [](const tXTRIBOX &row, const char *text) {
      if (row.n3 > 0) chg_label(state.panel, row.n3, "S", text);
    };
    relabel(xquebsn_list[12], u.length_label);
    for (int r : {13, 14, 15}) relabel(xquebsn_list[r], u.area_label);
    if (state.extended)
      for (int r : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11}) relabel(elevation_list[r], u.length_label);
  }
  // Steps 2 to 5: the numbers, only for a basin shown.
  auto number = [](const tXTRIBOX &row, const char *format, double factor, bool shown) {
    show(row, state.filled && shown ? xbasin_number(format, row.v2.d, factor) : "");
  };
  number(xquebsn_list[12], "%4.0f", u.length, state.ror);
  for (int r : {13, 14, 15}) number(xquebsn_list[r], "%8.2f", u.area, true);
  if (state.extended) {
    for (int k = 1; k <= 6; ++k)
      number(elevation_list[7 - k], "%4.0f", u.length, xbasin_zone_shown(k, state.zones));
    for (int r = 8; r <= 11; ++r) number(elevation_list[r], "%4.0f", u.length, true);
    for (int r = 12; r <= 17; ++r) number(elevation_list[r], "%4.0f", 1, true);
  }
  return 0;
}
