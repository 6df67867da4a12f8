// Basin panels of the toolkit: the record of one basin loaded from a basin
// layer's attribute table, the basin query panel, the basin selection panel
// and the basin lookups (the identifier at a point, a basin's name, the
// identifier of a listed entry, the object list of a vector layer).
//
// A basin layer is a layer of kind 'B' of the application's layer table: a
// basin-number raster (a negative number marks an edited or non-contributing
// cell of that basin), an area vector layer and the attribute table its
// vector header names, one row per basin.
#ifndef ORVEN_GBASIN_H
#define ORVEN_GBASIN_H

#include <cstdint>

#include "zenkit.h"

// One basin as its layer's attribute table holds it.  Texts are terminated
// character arrays of the widths below (each one more than the column's
// width and a terminator, as the table stores them); identifiers are the
// table's 32-bit integers.
typedef struct basin_info_tg {
  int16_t obj_status_flag;  // 0 normal, 1 edited by hand, 2 deleted
  int32_t obj_identifier;   // the requested basin
  char name[66];
  double min_x_axis_coord;
  double max_x_axis_coord;
  double min_y_axis_coord;
  double max_y_axis_coord;
  char rfc[7];
  char huc[18];
  char cwa[5];
  char forecast_group[34];
  char ch5_id[7];
  char point_type[3];
  char description[82];
  char user_attribute[42];
  char quenda_version[66];
  char fdir_layer[66];
  double x_resolution;
  double y_resolution;
  char rivers_layer[66];
  double rivers_precision;
  double pnt_lat_user;
  double pnt_lng_user;
  double pnt_lat_adjusted;
  double pnt_lng_adjusted;
  char adjustment[18];
  int32_t down_basin_id;
  int32_t ror_basin_id;
  int32_t ror_elevation;
  char includes_nca[3];
  double local_nca;
  double local_area;
  double total_area;
  int32_t stream_id;
  char boundary_flag[3];
  int16_t number_zones;
  double zone_1;
  double zone_2;
  double zone_3;
  double zone_4;
  double zone_5;
  double zone_6;
  double discharge_elev;
  double maximum_elevation;
  double mean_elevation;
  double minimum_elevation;
  double maximum_slope;
  double mean_slope;
  double minimum_slope;
  double maximum_aspect;
  double mean_aspect;
  double minimum_aspect;
  // The basins draining directly into this one: value.t the name (owned),
  // index.l the identifier; a pair with a NULL text and index 0 ends it.
  tSORTPAIR *up_basin_ids;
} basin_info_tg;

// --- xxbasin2.cpp: the basin record ---
// A new zero-filled record for basin `id` of basin layer `index`; NULL after
// a report ("1" window, "2" layer number, "3" identifier 0, "4" not a basin
// layer).
basin_info_tg *init_basin_record(ADDR addr, int32_t index, int32_t id);
// Fills the record from the layer's attribute table: 0 loaded; -2 the
// basin's row cannot be fetched (none, or the fetch failed); -1 any other
// failure (a NULL record is refused with "4").  Reports of the basin row go
// to an error dialog of the window with the SQLSTATE; an attribute table
// without the elevation-zone columns loads them as 0 without a report.  A
// NULL column loads as an empty text or 0.
int load_basin_record(ADDR addr, int32_t index, int32_t basinid, basin_info_tg *b_info);
// Frees the record and everything it owns; NULL is allowed.  0.
int free_basin_record(basin_info_tg *b_info);

// --- xxbasin3.cpp: the basin query panel ("Query Basin Attributes") ---
// Builds (or brings back) the panel for basin layer `index` and arms the map
// so that a click queries the basin under it: 1, or 0 when a form item
// cannot be made.
int query_basins_info(ADDR addr, int32_t index);
// The map canvas's point callback: arg3 is the clicked tDD (longitude,
// latitude).  Fills the panel and arms the map again.
int query_basins_cb(ADDR window, ADDR data, ADDR point, ADDR code);
// The panel's buttons: data "1" Query, "2" More/Less, "3" Close.
int query_basins_dlg_cb(ADDR panel, ADDR data, ADDR arg3, ADDR arg4);
// The basin layer the panel queries has closed: the basin it showed is
// forgotten and an open panel is closed as by its Close button; 0.
int query_basins_clear(ADDR addr);
// The panel's coordinates in the application's RADIX (10 or 60); 0.
int query_basins_radix(ADDR addr, int ignored);
// The panel's numbers in the application's UNITS ('E' English, otherwise
// metric), the unit labels too when `arg` is non-zero; 0.
int query_basins_units(ADDR addr, int arg);

// --- xxbasins.cpp: basin lookups and the basin selection panel ---
// The basin identifier at a point of basin layer `index` (always positive),
// 0 when none.
int32_t get_basin_id(ADDR addr, int32_t index, double x, double y);
// The basin's name, trimmed, in the application's text buffer (valid until
// the next call that writes it); "" for identifier 0; NULL when absent.
char *get_basin_name(ADDR addr, int32_t index, int32_t basinid);
// The identifier of entry `ndx` (from 1) of the layer's sorted selection
// list; 0 after a report.
int32_t get_listed_basin_id(ADDR addr, int32_t index, int32_t ndx);
// A selection panel in style `arg`, titled with the layer's label, listing
// the layer's basins by name; `call` hears a selection (window, position,
// item, text) and button 1 "Close" (window, "1").  0 or -1.
int select_basin_dialog(ADDR addr, int32_t index, const char *arg, tXCB4 call);
// The list's callback: `arg` "1" selection, "2" double-click.  0 or -1.
int select_basin_call(ADDR addr, int32_t index, const char *arg, tXCB4 call);
// Reads the layer's names again into the panel's list.  0 or -1.
int select_basin_fill(ADDR addr, int32_t index);
// The panel's title.
int select_basin_title(ADDR addr, int32_t index, const char *title);
// Frees the layer's selection panel.  0 or -1.
int select_basin_free(ADDR addr, int32_t index);
// The (identifier, name) pairs of a vector layer's object attribute table,
// sorted by name: the header at `path_name`, or when NULL that of catalogue
// layer `layer`.  *data (freed first, with its texts) receives *items + 1
// pairs, value.t the name, index.l the identifier; the end pair has a NULL
// text and the count as index; *data stays NULL when nothing was read.  0.
int get_layer_list(ADDR addr, const char *layer, const char *path_name, tSORTPAIR **data,
                   int32_t *items);

#endif
