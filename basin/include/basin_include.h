// Basin delineation engine: the working state of one basin boundaries
// session (required layers, the flow-direction layer, the basin layer and the
// temporary table quenda) and the entry points that open, close and use it.
//
// The state lives in process-wide globals: the application reads the flags,
// layer names and header paths directly and writes the layer names before it
// calls an opener.  Every entry point first tests the flags in a fixed order
// and refuses a call out of order with a "Programmer did not ensure ..."
// report.
#ifndef ORVEN_BASIN_INCLUDE_H
#define ORVEN_BASIN_INCLUDE_H

#include "common_external.h"

// ---------------------------------------------------------------------------
// Flow-direction codes (unsigned 8-bit cells, no-data 255): the neighbour a
// cell drains into, 0 a flat cell; inside a non-contributing area the code
// plus 10.  9, below 0 and above 18 are invalid.
// ---------------------------------------------------------------------------
enum {
  FLOW_FLAT = 0,
  FLOW_NORTH = 1,
  FLOW_NORTH_EAST = 2,
  FLOW_EAST = 3,
  FLOW_SOUTH_EAST = 4,
  FLOW_SOUTH = 5,
  FLOW_SOUTH_WEST = 6,
  FLOW_WEST = 7,
  FLOW_NORTH_WEST = 8,
  FLOW_NON_CONTRIBUTING = 10,  // added to the code inside such an area
  FLOW_NO_DATA = 255
};

// Basin identifiers run from 1; status of a deleted basin row or object.
#define BASIN_DELETED 2

// ---------------------------------------------------------------------------
// One basin as the engine and the application hold it; the fields follow the
// columns of the table quenda (text fields: the column width and a
// terminator).
// ---------------------------------------------------------------------------
typedef struct basin_info_structure {
  int16_t status_flag;  // obj_status_flag: 0 delineated, 1 edited, 2 deleted
  int32_t obj_id;       // obj_identifier
  char name[65];
  double min_x_axis_coord;
  double max_x_axis_coord;
  double min_y_axis_coord;
  double max_y_axis_coord;
  char rfc[6];
  char huc[17];
  char cwa[4];
  char fcg[33];  // forecast_group
  char ch5_id[6];
  char type[2];  // point_type; "r" marks a rain-on-reservoir basin
  char description[81];
  char attribute[41];   // user_attribute
  char time_stamp[32];  // timestamp as text
  char quenda_version[65];
  char flow_dir_layer[65];  // fdir_layer
  double x_res;             // x_resolution
  double y_res;             // y_resolution
  char rivers_layer[65];
  double rivers_precision;
  double outlet_lat_user;  // pnt_lat_user
  double outlet_lng_user;  // pnt_lng_user
  double outlet_lat_adj;   // pnt_lat_adjusted
  double outlet_lng_adj;   // pnt_lng_adjusted
  char adjustment[17];
  int32_t downstream_basin_id;  // down_basin_id
  int32_t ror_basin_id;
  int32_t ror_elevation;
  char includes_nca[2];
  double local_nca;
  double local_area;
  double total_area;
  int32_t stream_id;
  char boundary_flag[2];
  int32_t number_zones;  // 0 to 6
  int32_t zone_1;        // zone_1_min_elev ...
  int32_t zone_2;
  int32_t zone_3;
  int32_t zone_4;
  int32_t zone_5;
  int32_t zone_6;
  double discharge_elev;
  double mean_elevation;
  double minimum_elevation;
  double maximum_elevation;
  double mean_slope;
  double minimum_slope;
  double maximum_slope;
  double mean_aspect;
  double minimum_aspect;
  double maximum_aspect;
} basin_info;

// ---------------------------------------------------------------------------
// Engine state (basin_state.cpp)
// ---------------------------------------------------------------------------
// Flags, one byte each holding 0 or 1
extern unsigned char ok_to_close_required;  // required layers open, quenda exists
extern unsigned char ok_to_close_flow;      // a flow-direction layer is open
extern unsigned char ok_to_close_basin;     // a basin layer is open
extern unsigned char fatal_error;           // the open layers are unfit for more work
extern unsigned char basin_new;             // the open basin layer has no catalogue entry
extern unsigned char basin_deleted;
extern unsigned char flow_edited;
extern unsigned char basin_changes_not_saved;
extern unsigned char flow_changes_not_saved;

// Counters
extern int32_t number_basins;       // live basins of the open basin layer
extern uint32_t target_edit_basin;  // basin whose outline the running operation changes

// Layer names (64 characters and a terminator)
extern char orig_flow_name[ORVEN_NAME_SIZE];
extern char open_flow_name[ORVEN_NAME_SIZE];
extern char open_basin_name[ORVEN_NAME_SIZE];
extern char saveas_basin_name[ORVEN_NAME_SIZE];
extern char saveas_basin_table[ORVEN_NAME_SIZE];
extern char saveas_flow_name[ORVEN_NAME_SIZE];

// Paths (256 characters and a terminator)
extern char orig_flow_path[ORVEN_PATH_SIZE];
extern char flow_header_path[ORVEN_PATH_SIZE];
extern char flow_data_path[ORVEN_PATH_SIZE];
extern char orig_basin_path[ORVEN_PATH_SIZE];
extern char orig_raster_path[ORVEN_PATH_SIZE];
extern char basin_header_path[ORVEN_PATH_SIZE];
extern char basin_object_path[ORVEN_PATH_SIZE];
extern char basin_string_path[ORVEN_PATH_SIZE];
extern char raster_header_path[ORVEN_PATH_SIZE];
extern char raster_data_path[ORVEN_PATH_SIZE];
extern char saveas_basin_file[ORVEN_PATH_SIZE];
extern char saveas_flow_file[ORVEN_PATH_SIZE];

// Open layers.  The working basin raster is named basin_raster_header: in
// C++ a variable may not share the name of the record type raster_header.
extern raster_header dem_header;
extern raster_header accumulation_header;
extern raster_header slope_header;
extern raster_header aspect_header;
extern raster_header flow_header;
extern raster_header basin_raster_header;
extern vector_header basin_header;

// RFC polygon: bounding box, rings, and per flow-grid row the column
// intervals inside it (pairs of first and last column) while a flow layer
// is open.
extern double rfc_min_lon, rfc_max_lon, rfc_min_lat, rfc_max_lat;
extern int32_t rfc_shared_objects;
extern int32_t *rfc_vertices;
extern double *rfc_coordinates;
extern int32_t **rfc_intervalss;
extern int32_t *rfc_number_intervalss;

// --- read_basin_record.cpp ---
// The row of quenda with obj_identifier basin_id into *record (texts
// trimmed, numbers limited to their types).
Boolean read_basin_record(uint32_t basin_id, basin_info *record);

// --- basin_geo.cpp ---
// Mean, minimum and maximum elevation, slope and aspect over the flow-grid
// cells inside the rings (aspect 360 is flat; the mean aspect is circular).
Boolean basin_geo(int32_t number_objects, int32_t *number_vertices, double *vertices,
                  double *mean_elev, double *min_elev, double *max_elev, double *mean_slope,
                  double *min_slope, double *max_slope, double *mean_aspect, double *min_aspect,
                  double *max_aspect);

// --- open_required_layers.cpp ---
Boolean open_required_layers(char *rfc, char *rfcs, char *dem, char *original_flow,
                             char *accumulation, char *slope, char *aspect, char *database_in,
                             char *schema_in, Widget parent, Widget drawing_area, Widget status);
Boolean close_required_layers(void);

// --- open_flow_layer.cpp ---
// option 0 read only in place; 1 takes `layer` as open_flow_name first; any
// other value a working copy.  *header receives flow_header_path.
Boolean open_flow_layer(unsigned char option, const char *layer, char **header);
// option 0 keeps the files, non-zero removes a working copy, 1 also empties
// open_flow_name.
Boolean close_flow_layer(unsigned char option);

// --- new_basin_layer.cpp ---
Boolean new_basin_layer(char **vheader, char **rheader);

// --- open_basin_layer.cpp ---
// Result 0 opened, 1 failed, 2 (option 1) made on another flow layer.
int open_basin_layer(unsigned char option, char **vheader, char **rheader);

// --- close_basin_layer.cpp ---
Boolean close_basin_layer(unsigned char option);

// --- edit_flow_layer.cpp ---
// Marks the flow-direction pixels under a closed polygon (longitude,
// latitude pairs) as non-contributing (option 1) or clears the mark (any
// other option).  1 edited, 2 basin pixels lie under the polygon (nothing
// changed), 0 failed (reported).
int edit_flow_layer(char option, int32_t vertices, double *coordinates);

// --- edit_basin.cpp ---
// Hand edits in two calls.  fill_editlist fills the empty "Change From"
// (listbox1) and "To" (listbox2) lists with the basins under the polygon and
// keeps a copy of it (option 1 move pixels, 2 make them non-contributing,
// 3 contributing); process_edit_basin applies the lists' selections to the
// kept polygon; edit_cleanup drops it.
Boolean fill_editlist(char option, Widget listbox1, Widget listbox2, int32_t vertices,
                      double *coordinates);
void edit_cleanup(void);
// 1 edited (or nothing to do), 0 refused or failed (reported); a refusal
// keeps the polygon for another try.
Boolean process_edit_basin(Widget listbox1, Widget listbox2);

// --- delineate_basin.cpp ---
// Delineates a new basin at (longitude, latitude) (option 0), checks the
// point only (1), or, for the engine's own callers, re-delineates (244,
// 245) or re-measures (254, 255) basin parent_id with its reservoir basin
// ror_id.  0 success, 1 a failure (fatal_error set unless an entry check
// refused), otherwise the refusal code.
int delineate_basin(unsigned char option, char ror_basin, char include_nca, double longitude,
                    double latitude, int32_t ror_elevation, uint32_t parent_id, uint32_t ror_id,
                    double ratio, basin_info *basin_structure, basin_info *ror_basin_structure);

// --- delineate_point_checks.cpp ---
// True when the point lies within the forecast centre's extents
// (rfc_min_lon to rfc_max_lon, rfc_min_lat to rfc_max_lat).
Boolean inside_rfc_extents(double longitude, double latitude);
// Reports the point as outside the forecast centre, in the words the
// delineation uses for a point outside its boundary; returns False.
Boolean report_outside_rfc(double longitude, double latitude, const char *function);
// Those words, for a report that gathers several.
void outside_rfc_text(char *text, size_t size, double longitude, double latitude);

// --- delete_basin.cpp ---
// Takes basin_id out of the open basin layer: option 255 withdraws the
// outlines of the basin and its reservoir basin, 254 also their pixels, any
// other value removes the basin.  1 done, 0 failed (fatal_error set).
Boolean delete_basin(unsigned char option, uint32_t basin_id);

// --- save_basin_layer.cpp ---
// Writes the open stored basin layer's working copies back over it after
// putting the review of affected unit hydrographs into the list `widget`.
Boolean save_basin_layer(Widget widget);
// Drops the objects of deleted basins from the working vector files (left
// closed).
Boolean zap_dead_basins(void);

// --- saveas_basin_layer.cpp ---
// Store the open basin layer (names saveas_basin_file, saveas_basin_name,
// saveas_basin_table) or flow-direction layer (saveas_flow_file,
// saveas_flow_name) as a new catalogue layer, which the engine works on
// afterwards.
Boolean saveas_basin_layer(void);
Boolean saveas_flow_layer(void);

// --- save_flow_layer.cpp ---
// Result 0 saved or nothing to save, 1 not saved, 2 and 3 (option 1) the
// layer is the data source of another stored basin layer / of a stored
// basin layer while none is open.
int32_t save_flow_layer(unsigned char option);

// --- basin_attributes.cpp ---
// option 1 reads basin |id| into *attributes (and fills the up list and the
// down text when given), 0 writes it back after the uniqueness and reserved
// name checks.
Boolean basin_attributes(unsigned char option, int32_t id, basin_info *attributes,
                         Widget dialog_widget, Widget up_list_widget, Widget down_text_widget);

#endif
