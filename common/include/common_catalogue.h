// Layer catalogue: layer file names and data roots, registration, lookups,
// updates, shared attribute tables, removal, archive, restore, copy and
// rename, the header geometry check and attribute-table queries.
#ifndef ORVEN_COMMON_CATALOGUE_H
#define ORVEN_COMMON_CATALOGUE_H

#include "common_base.h"
#include "common_raster.h"
#include "common_vector.h"

// --- layer_file_names.cpp ---
// option -1 / -2: complete the header name in place with ".hdr" / ".nc"
// (buffer of 257 bytes); 0: check ".hdr"; 1 to 7: a new string (free) with
// the suffix of the derived file (.dat .cmp .hst .arc .obj .str .nc).
Boolean file_name(signed char option, char *header_name, char **filename);
// Full path of a new file of product group `code` under its data root; the
// name is trimmed in place and must be one path component.
Boolean file_path(int32_t code, char *name, char *path);
// Subdirectory of a product group, at most 256 characters.
Boolean file_path_01(int32_t code, char *subdirectory);
// Whether a file that a layer header names may be removed or overwritten on
// the header's word.  True only when file_path names a file (its last
// component is not empty, "." or "..") and its directory, with symbolic links
// and ".." resolved as the system resolves them, is the directory of header_path
// (the layer's header, or any file of the layer's own set) or lies at or under
// one of the data roots: ORVEN_COMMON_DATA, ORVEN_BASIN_DATA,
// ORVEN_FLOOD_DATA, ORVEN_RUSK_DATA, ORVEN_MIRA_DATA, ORVEN_SNOW_MODEL_DATA
// (unset, empty or unresolvable roots and a root that resolves to "/" grant
// nothing).  False for a NULL or empty file_path and when its directory does
// not exist; a NULL header_path leaves only the data roots.  Reports nothing:
// the caller decides whether a refused file is kept quietly or is an error.
bool layer_file_in_place(const char *header_path, const char *file_path);
// Makes the directories that are missing between the data root of product
// group `code` and the directory of header_path (a path that file_path built
// for the group, a sub-directory perhaps added), each with the data root's
// permissions, so that a fresh installation needs no directory made by hand.
// The data root itself must exist; a path outside it is left alone.  Reports
// (function "make_layer_directory") naming the directory that could not be
// made or examined.
Boolean make_layer_directory(int32_t code, const char *header_path);
// A basin layer keeps beside its vector header a record of the flow files its
// basins were measured on, named by the header's path followed by this.  The
// record goes with the layer's removal and with the old header of a rename;
// a layer found without it is measured once at its next open.
extern const char BASIN_CODES_RECORD_SUFFIX[];

// --- layer_files_held.cpp ---
// Whether compressing (compress true) or expanding the raster of catalogued
// layer `layer`, whose header at header_path is read into *h, leaves alone
// every file that another catalogued layer holds (one that its header names,
// or its header itself): the data file that the switch rewrites and the
// compression file that an expansion deletes.  When one is held the switch
// is refused (function, step 0) naming the file and the layer that holds it,
// before anything changes.  1 too when there is nothing to switch.
Boolean raster_switch_leaves_other_layers(const char *layer, const char *header_path,
                                          const raster_header *h, bool compress,
                                          const char *function);

// ---------------------------------------------------------------------------
// Catalogue of layers: tables product, table_descriptions, protected_tables,
// archive_control and one table per product group, in the ORVEN schema.
// Product identifiers are int32_t; -1 from a lookup means "no such layer".
// Every function returns 1 on success and 0 after one report through
// user_msg; callers only propagate a 0.
// ---------------------------------------------------------------------------

// --- catalogue_registration.cpp ---
// Registers a new layer of product group `option` with status 0: its
// product row and its group row (the header of the group's kind must be
// given; its product_code receives the new identifier).  Layer name, filter
// (groups 0, 1, 203, 801) and header path are trimmed in place; the header's
// texts are trimmed in place as they are stored.  On failure no row remains
// and product_code is 0.  The registering session holds the layer's writer
// lock until update_GIS_layer sets status 1 or the layer is deleted.
Boolean insert_GIS_layer(int32_t option, char *filter, char *layer, char *pathname,
                         const char *type_code, int16_t temp_flag, char *datafilepathname,
                         char *arcfilepathname, char *objectfilepathname, char *stringfilepathname,
                         raster_header *r_header, vector_header *v_header);
// A header text as stored (database_text holds width + 1 bytes): trimmed in
// place, "Not applicable" for NULL or empty, a longer one cut to width with
// " ..." as its last four characters.
Boolean insert_GIS_layer_01(char *database_text, char *header_text, size_t width);
// "%04d-%02d-%02d %02d:%02d:%02d" into text (at least 20 bytes).
Boolean insert_GIS_layer_02(int year, int month, int day, int hour, int minute, int second,
                            char *text);

// --- catalogue_updates.cpp ---
// Sets the status of the layer whose product_id is the header's product_code
// (header of group `option`'s kind) in its group row and its product row,
// with the changed header fields, in one transaction (the caller's when one
// is open).  Status 0 takes the layer's writer lock, status 1 releases it.
Boolean update_GIS_layer(int16_t status, int32_t option, raster_header *r_header,
                         vector_header *v_header);
// insert_GIS_layer_01 and insert_GIS_layer_02 under the names update's callers use.
Boolean update_GIS_layer_01(char *database_text, char *header_text, size_t width);
Boolean update_GIS_layer_02(int year, int month, int day, int hour, int minute, int second,
                            char *text);
// Deletes the catalogue rows of a layer, whatever its status; files stay.
// The name is trimmed in place.
Boolean delete_GIS_layer(char *layer);
// Deletes the row of product_code in group table `table` (a missing one is only a note) and
// its product row in one transaction (the caller's when one is open), and releases this
// session's writer lock; layer names it in messages.
Boolean delete_GIS_layer_01(const char *layer, const char *table, int32_t product_code);

// --- catalogue_updates.cpp (continued) ---
// Makes sure no layer of the name exists: one found, valid or not, is
// removed (files, unshared attribute tables, rows) through remove_layer_01;
// *removed (may be NULL) tells whether one was.  A layer of status 0 whose
// writer lock another session holds is refused.  The name is trimmed.  Under
// the layer's lock (layer_change_lock), from before the look-up.
Boolean ensure_no_layer(char *layer_name, char *removed);
// option 0 clears the records of the name in the group table (table_name,
// or the table of group `code` when NULL) and in product, in one
// transaction; other options check that both exist and agree.
Boolean test_layer_records(unsigned char option, char *layer_name, char *table_name, int32_t code);

// --- shared_attribute_tables.cpp ---
// option non-zero registers a header's attribute tables as shared, 0
// releases them (dropping a table no other layer names).  type 0 raster
// (its attribute table when thematic), 1 vector (arc, then object table).
Boolean protect_table(unsigned char option, unsigned char type, raster_header *r_header,
                      vector_header *v_header);
// Releases one table: kind 0 raster attribute table, 1 arc, 2 object
// attribute table.  A catalogue table is never dropped.
Boolean protect_table_01(unsigned char kind, char *table);
// Registers one table as shared (not permanent); a table already listed keeps its row.
Boolean protect_table_02(char *table);

// --- layer_removal.cpp ---
// Removes a layer: its files, its attribute tables as far as protect_table
// lets them go, and its catalogue rows.  Missing header files and empty or
// unreadable raster headers only give hints; an unreadable vector header fails.
Boolean remove_layer(char *layer);
// remove_layer for a layer already looked up: its product type, group table and product_id.
// It takes the layer's lock itself (once more when the caller holds it).
Boolean remove_layer_01(char *layer, char *type, char *table, int32_t code);

// --- layer_archive.cpp ---
// Archives (sharing GO_NO, logged in archive_control) or shares (no row) a
// layer into a new dated directory under ORVEN_ARCHIVE (from_dialog GO_YES)
// or archive_dir.  The name is trimmed in place.
Boolean archive_layer(unsigned char from_dialog, char *layer_name, unsigned char sharing,
                      char *archive_dir);
// Dumps an attribute table into the directory archive_layer is writing: "<table>_schema" and
// "<table>" (rows); only during archive_layer, and existing files are refused.
Boolean archive_layer_01(char *table);
// The files of the last archive or share run of this process that could
// not be compressed and lie in its directory as they are, by base name and
// separated by ", " ("" when every file was compressed); the closing line
// of the run names them.
const char *archive_files_left_plain(void);

// --- layer_restore.cpp ---
// Restores an archived layer from its "product" file; every argument after
// the first may be NULL or empty to keep the archived value.
Boolean restore_layer(char *product_file, char *header_file, char *layer_name, char *r_table_name,
                      char *o_table_name, char *a_table_name);
// Restores one archived file; option 0 a colour table into output_path
// (the colour-table directory), others beside the new header output_path.
// On success *header_path holds the new path (a new allocation) and
// *delete_flag is set.
Boolean restore_layer_01(unsigned char option, char **header_path, const char *output_path,
                         const char *input_directory, Boolean *delete_flag);

// --- layer_copy_rename.cpp ---
// Both trim their names in place (blanks in the new file and table names become '_') and take
// back what they changed when a later step fails; new files go under the group's data root.
// A valid layer copied as new_layer, file new_filename, registered valid: its files copied, a
// vector's arc (else object) table copied as new_tablename (required), other tables shared.
Boolean copy_layer(char *old_layer, char *new_layer, char *new_filename, char *new_tablename);
// Renames a layer, moves its files to new_filename and renames a vector's unshared attribute
// table to new_tablename; each may be NULL or empty to keep it as it is.
Boolean rename_layer(char *old_layer, char *new_layer, char *new_filename, char *new_tablename);

// --- archive_status_dialog.cpp ---
// The archive status dialog's record; one global instance
// archive_ORVEN_stat per program (common_external.h).  Named like its
// function, so it goes by its struct tag.
struct archive_ORVEN_status {
  Widget bulletin_board;  // the dialog while it exists, else NULL
  const char *caption;    // dialog title
  Widget parent;
  int32_t code;  // product-group code whose archives are listed; -1 every code
};
// Opens the dialog over archive_ORVEN_stat.parent and fills it; nothing when it is open.
void archive_ORVEN_status(void);
// Refills the busy label and the archived-layer list from archive_control (codes of the
// hundred of `code` and the next, or all for -1); failures are reported over the dialog.
void archive_ORVEN_status_00(void);
// Update button: archive_ORVEN_status_00.
void archive_ORVEN_status_01(Widget widget, XtPointer client_data, XtPointer call_data);
// Dismiss button: destroys the dialog.
void archive_ORVEN_status_02(Widget widget, XtPointer client_data, XtPointer call_data);
// Focus callback (_97) and the hint it shows in the status label alone (_98).
void archive_ORVEN_status_97(Widget widget, XtPointer client_data, XtPointer call_data);
void archive_ORVEN_status_98(void);
// Destroy callback: unregisters the dialog's cursor and clears bulletin_board.
void archive_ORVEN_status_99(Widget widget, XtPointer client_data, XtPointer call_data);

// --- catalogue_lookups.cpp ---
// Lookups for use see valid layers only (status 1); lookups for management
// (get_layer_info, get_code_info, get_GIS_file, get_GIS_file_01) see a layer
// whatever its status.  A row not found is not a failure: the outputs then
// read -1, empty or 0 as described.  Output sizes: layer and filter 65 bytes,
// type 17, group table 19 from product (get_layer_info, get_code_info,
// get_layer_table) and 65 from table_descriptions, table type 2, description
// 256, header path 257.  Optional outputs may be NULL.
// The product row of a layer by name; product_id -1 when there is none (fate then unchanged).
Boolean get_layer_info(const char *layer, int32_t *product_id, char *type, char *table,
                       char *filter, int16_t *fate, double *modify_time, int16_t *status);
// The product row by identifier; layer "" when there is none (fate, modify_time and status
// are then left as they were).
Boolean get_code_info(int32_t product_id, char *layer, char *type, char *table, char *filter,
                      int16_t *fate, double *modify_time, int16_t *status);
// *code: the product identifier of a valid layer, -1 when there is none.
Boolean get_layer_code(const char *layer, int32_t *code);
// layer: the name of the valid layer with product identifier code, "" when there is none.
Boolean get_code_layer(int32_t code, char *layer);
// table: the group table of a valid layer, "" when there is none.
Boolean get_layer_table(const char *layer, char *table);
// type: the product type of a valid layer ("raster", "raster tile", ...), "" when none.
Boolean get_layer_type(const char *layer, char *type);
// The first valid layer in name order whose name matches the POSIX pattern.
Boolean get_layer_name(const char *pattern, char *layer);
// The table_descriptions row of a group table: type "r" or "v", code (-1 when none), description.
Boolean get_table_info(const char *table, char *type, int32_t *code, char *description);
// The table_descriptions row of a group code; "" outputs when there is none.
Boolean get_group_code_info(int32_t code, char *table, char *type, char *description);
// The table_descriptions row of a group description; code -1 when there is none.
Boolean get_description_info(const char *description, char *table, char *type, int32_t *code);
// The group code of a valid layer; here a layer or group not found is a reported failure.
Boolean get_layer_group_code(const char *layer, int32_t *code);
// The header path of a layer (any status); the name is trimmed in place.  A
// layer not found or without a group row is a failure.
Boolean get_GIS_file(char *layer, char *header_path);
// The header path in the group table for a product identifier; "" when no
// row.  Layer and table are trimmed in place.
Boolean get_GIS_file_01(char *layer, char *table, int32_t product_id, char *header_path);

// --- header_geometry_check.cpp ---
// option 0: not geographically corrected; 1: corrected, unprojected, WGS84 or
// NAD83; other (2): as 1 and, for a raster, heights in Feet or Meters above
// NGVD29 or WGS84.  type 0 tests r_header, other v_header.  path goes into
// the message.  Changes nothing.
Boolean geometry_check(char option, char type, raster_header *r_header, vector_header *v_header,
                       const char *path);

// --- attribute_queries.cpp ---
// A theme of a thematic raster and a named feature of a vector layer, as the
// attribute-table queries hand them out.
typedef struct raster_themes_structure {
  int32_t data_value;          // the cell value of the theme
  char name[ORVEN_NAME_SIZE];  // up to 64 characters and a terminator
} raster_themes;

typedef struct vector_names_structure {
  int32_t id;  // arc or object identifier
  char name[ORVEN_NAME_SIZE];
} vector_names;

// Each list operation keeps its array itself: it stays valid until the next
// call of the same operation; option 0 releases it (count 0, no array).
Boolean get_raster_themes(unsigned char option, raster_header *header, int32_t *number_themes,
                          raster_themes **themes, Widget parent_widget);
// The cell value of the first theme named `name` (trimmed in place) of a thematic raster;
// a theme not found is a reported failure.  Reports appear over parent.
Boolean get_raster_data_value(raster_header *header, char *name, int32_t *data_value,
                              Widget parent);
// option 1: named arcs; other non-zero: named objects; 0: release.
Boolean get_vector_names(unsigned char option, vector_header *header, int32_t *number_names,
                         vector_names **names, Widget parent_widget);
// The identifier of the arc (option 1) or object named `name` (trimmed in place, its first 64
// characters); a name not found is a reported failure.  Reports appear over parent.
Boolean get_vector_id(unsigned char option, vector_header *header, char *name, int32_t *id,
                      Widget parent);

// ---------------------------------------------------------------------------
// Shared dialog records.  A record opened by a function of the same name
// (time_zone, graphic_window, widget_window) goes by its struct tag.  A
// dialog is open while bulletin_board is set; caption is the window title.
// ---------------------------------------------------------------------------
struct time_zone {
  Widget parent;
  Widget bulletin_board;
  const char *caption;
  double time_zone;                // hours west of UTC: 5, 6, 7 or 8
  unsigned char daylight_savings;  // 1 while daylight-saving time is in force
  double difference;               // time_zone - daylight_savings
};

// The record owns vertices and coordinates (malloc); every failure frees
// them and sets number_shared_objects to 0.
typedef struct db_polygon_structure {
  Widget parent;
  Widget bulletin_board;
  const char *caption;
  int32_t number_shared_objects;  // rings of the loaded polygon, 0 none
  int32_t *vertices;              // vertex count of each ring
  double *coordinates;            // x, y pairs, ring after ring
  char layer[ORVEN_NAME_SIZE];
  char object[ORVEN_NAME_SIZE];
} db_polygon;

struct graphic_window {
  Widget parent;
  Widget bulletin_board;
  const char *caption;
  double min_lon, max_lon, min_lat, max_lat;  // the region, degrees
  double first_lon, first_lat;                // the first corner
  double lon, lat;                            // the pointer, set by the caller
  unsigned char first;                        // 1 until the first corner is fixed
  int firstx, firsty;                         // first corner, map pixels
  int secondx, secondy;                       // pointer, map pixels, set by the caller
  signed char drawn;          // 1 a rectangle is drawn, 0 none, -1 compute firstx/firsty first
  unsigned char window_open;  // the caller's flag
};

// Region in signed decimal degrees, east and north positive.
struct widget_window {
  Widget parent;
  Widget bulletin_board;
  const char *caption;
  double min_lon, max_lon, min_lat, max_lat;
  unsigned char file_selected;  // 1 when the limits came from a layer header
};

// --- snapping.cpp ---
// Nearest position on the arcs (or, for a line layer without arcs, on the
// first vertex string of each line object) inside the window, by the
// ellipsoidal distance.  arc: 1 arcs searched, 0 line objects; where: 1 the
// segment's first vertex, 2 its second, 3 between.  dx, dy, segment, where
// and ddistance are written only when something is found (identifier not 0).
// An invalid position is a warning: reported, True with identifier 0.
Boolean snap_to_line(vector_header *header, const char *path, double sx, double sy, double min_x,
                     double max_x, double min_y, double max_y, double *dx, double *dy, char *arc,
                     uint32_t *identifier, int32_t *segment, char *where, double *ddistance);
// Nearest point of a point layer (its rows in the object attribute table);
// of equally near points the last row read wins.
Boolean snap_to_point(vector_header *header, const char *path, double sx, double sy, double min_x,
                      double max_x, double min_y, double max_y, double *dx, double *dy,
                      uint32_t *identifier, double *ddistance);

// --- point_queries.cpp ---
// The vector queries read the layer's open files (open_vector_file); path goes into messages.
// The area object holding the position, 0 for none; an invalid position is a warning:
// reported, True with identifier 0.
Boolean determine_area(vector_header *header, const char *path, double sx, double sy,
                       uint32_t *identifier);
// determine_area for each of number_points positions (an invalid one gets 0, unreported).
Boolean determine_areas(vector_header *header, const char *path, int32_t number_points, double *sx,
                        double *sy, uint32_t *identifiers);
// verts may be moved by 1e-6 where a vertex lies on the position (the
// preparation of object_intervals).
Boolean determine_if_area(int32_t num_poly, int32_t *numv, double *verts, double sx, double sy,
                          char *within);
// Value, row and column of the cell under the position in a raster opened for reading (the row
// read into header->data); no_data_value off the grid or for an invalid position (warned, True).
Boolean determine_raster(raster_header *header, const char *path, double sx, double sy,
                         int32_t *column, int32_t *row, double *value);
// Box of the object with its above, below and island objects; the layer's
// object-file read position is kept.  array: the caller's index or null.
Boolean object_limits(vector_object_header *o_header, vector_header *v_header, uint32_t *array,
                      double *min_lon, double *max_lon, double *min_lat, double *max_lat);
// The first object of a line layer built on the arc's vertex string, 0 for none.
Boolean arc_object(vector_header *header, uint32_t arc_identifier, uint32_t *object_identifier);

// --- layer_lists.cpp ---
// Fill Motif lists with the descriptions of product groups or the names of
// layers, each item (tag "LIST") at its sorted_list_position.  Only
// get_GIS_group empties its target list first.
// option 0 raster groups, 1 vector groups, other values all groups.
Boolean get_GIS_groups(int32_t option, Widget widget);
// The layers of the group selected in group_widget into product_widget, emptied first
// (get_GIS_layers); no selection is a reported failure.
Boolean get_GIS_group(Widget group_widget, Widget product_widget);
// The layers of group code `option` (a name listed twice is added twice).  filter: trimmed
// in place; empty, "All" and "None" list every layer.
Boolean get_GIS_layers(int32_t option, char *filter, Widget widget);
// The layers of every vector group whose object_type is "area".
Boolean get_area_GIS_layers(Widget widget);

// --- tile_layer_lists.cpp ---
// get_GIS_group over get_GIS_layers_d; *pg_code (may be NULL) receives the group's code.
Boolean get_GIS_group_d(Widget group_widget, Widget product_widget, int32_t *pg_code);
// get_GIS_layers for tiled groups: the tiles of a run (of the kinds displa shows) as one item,
// their description (get_GIS_layers_d_01), with the post-processed tiles made from the group.
Boolean get_GIS_layers_d(int32_t option, char *filter, Widget widget);
// Description of a tile layer name into tiles (512 bytes, cleared first).
// The caller's cache of group descriptions: number_descs entries, codes and
// descriptions (256-byte slots) grown with realloc; the caller frees both.
Boolean get_GIS_layers_d_01(char add, int32_t code, const char *gis_layer, char *tiles,
                            int32_t *number_descs, int32_t **codes, char **descriptions);

// --- coordinate_format.cpp, time_zone.cpp ---
// The shared dialogs: opening one that is open does nothing; _97 shows the
// hint (_98) on focus, _99 is the destroy callback.
// The dialog over coord_format.parent; its choice goes to coord_format.dms.
void coordinate_format(void);
// Toggles: degrees, minutes and seconds (_01: dms 1) or floating point (_02: dms 0).
void coordinate_format_01(Widget widget, XtPointer client_data, XtPointer call_data);
void coordinate_format_02(Widget widget, XtPointer client_data, XtPointer call_data);
// Dismiss button: destroys the dialog.
void coordinate_format_03(Widget widget, XtPointer client_data, XtPointer call_data);
void coordinate_format_97(Widget widget, XtPointer client_data, XtPointer call_data);
void coordinate_format_98(void);
void coordinate_format_99(Widget widget, XtPointer client_data, XtPointer call_data);
// The dialog over time_zon.parent; its choices go to time_zon, difference kept with them.
void time_zone(void);
// client_data: the zone's hours (5, 6, 7, 8)
void time_zone_01(Widget widget, XtPointer client_data, XtPointer call_data);
// Daylight-saving toggle: flips daylight_savings.
void time_zone_02(Widget widget, XtPointer client_data, XtPointer call_data);
// Dismiss button: destroys the dialog.
void time_zone_03(Widget widget, XtPointer client_data, XtPointer call_data);
void time_zone_97(Widget widget, XtPointer client_data, XtPointer call_data);
void time_zone_98(void);
void time_zone_99(Widget widget, XtPointer client_data, XtPointer call_data);

// --- database_polygon.cpp ---
// The dialog over db_poly.parent: lists the area layers and loads the first named object of
// the first layer into db_poly.  Reports of its work appear over the dialog.
void database_polygon(void);
// Layer list selection: lists the layer's named objects and loads the first one.
void database_polygon_01(Widget widget, XtPointer client_data, XtPointer call_data);
// Object list selection: loads the chosen object.
void database_polygon_02(Widget widget, XtPointer client_data, XtPointer call_data);
// Fills the object list with the named objects of the selected layer.
Boolean database_polygon_03(void);
// database_polygon_05 of the selected layer and object.
Boolean database_polygon_04(void);
// Loads the rings of the object named `object` (trimmed in place) of area layer `layer` into
// db_poly, replacing the polygon it held, and records both names.
Boolean database_polygon_05(char *layer, char *object);
// Focus callback (_97) and the hint it shows in the status label alone (_98).
void database_polygon_97(Widget widget, XtPointer client_data, XtPointer call_data);
void database_polygon_98(void);
// Destroy callback: unregisters the dialog's cursor; db_poly keeps the polygon last loaded.
void database_polygon_99(Widget widget, XtPointer client_data, XtPointer call_data);

// --- graphic_window.cpp ---
// The dialog over graphic_windo.parent, the region collapsed to the pointer (lon, lat); the
// map takes the sizing cursor.
void graphic_window(void);
// Called by the map on each pointer event with lon, lat, secondx, secondy and first set: the
// region and its labels follow, the rubber band is redrawn (erased while first is 1).
void graphic_window_aa(void);
// Focus callback (_97) and the hint it shows in the status label alone (_98).
void graphic_window_97(Widget widget, XtPointer client_data, XtPointer call_data);
void graphic_window_98(void);
// Destroy callback: erases the band, frees its graphics context, unregisters the dialog's
// cursor, gives the map the cursor of its pointing mode, clears parent and sets first to 1.
void graphic_window_99(Widget widget, XtPointer client_data, XtPointer call_data);

// --- widget_window.cpp ---
// The dialog over widget_windo.parent: the record's region when file_selected is 1, else the
// largest west-north region (the record unchanged until a bar moves).
void widget_window(void);
// The region of the layer selected first in input_list (file_selected 1), or the default
// region with none selected (file_selected 0), shown in an open dialog.  option 0: raster
// layers; other values: vector layers.
Boolean update_widget_window(char option, Widget input_list);
// client_data 1 to 12: degrees, minutes, seconds of the minimum and maximum
// longitude and latitude rows.
void widget_window_01(Widget widget, XtPointer client_data, XtPointer call_data);
// Shows widget_windo's region in the open dialog; the region ends at whole seconds.
void widget_window_02(void);
// Focus callback (_97) and the hint it shows in the status label alone (_98).
void widget_window_97(Widget widget, XtPointer client_data, XtPointer call_data);
void widget_window_98(void);
// Destroy callback: unregisters the dialog's cursor; widget_windo keeps its region.
void widget_window_99(Widget widget, XtPointer client_data, XtPointer call_data);

// --- rasterize.cpp (raster group: it needs both layer kinds and the catalogue) ---
// The raster layer output_layer (header file `filename` under the data root
// of product group 0) of the object identifiers of the area layer
// input_header (a filled header, files closed), on the grid of
// geometry_header: its whole grid (limits_mode non-zero) or its resolution
// and offsets over the vector's extent (0).  Registered and marked valid.
Boolean rasterize_vector(char limits_mode, vector_header *input_header,
                         raster_header *geometry_header, char *output_layer, char *filename);
// The header of that raster (output_header initialised by the caller).
Boolean rasterize_vector_01(char limits_mode, vector_header *input_header,
                            raster_header *geometry_header, char *output_file,
                            raster_header *output_header);

// --- layer_locks.cpp ---
// The operations that change a layer (compress, uncompress, copy, rename,
// remove, archive, restore) hold an exclusive lock on each layer name they
// change, from before they look the layer up until they are done.  The lock
// is a PostgreSQL advisory lock of the session, keyed by the catalogue's
// schema and the layer name: every workstation that shares the catalogue
// meets it, and it goes with the session when a process ends or is killed.
// A lock that another session holds is waited for, after the note "GIS layer
// "%s" is being changed by another process: waiting until it is done".
// Before the names' locks, every holder takes the catalogue's one
// layer-files lock (kind "ORVEN layer files " and the schema, key 0): the
// operations that delete, move or rewrite layer files run one at a time in
// a catalogue, so that what the guard of other layers' files saw holds until
// the last change; a writer of a new layer holds it from before the layer is
// registered until its header is written.  Beside it the holder holds a
// lock keyed by its own process id (kind "ORVEN layer files holder " and the
// schema), so that a wait of more than a moment names the holding program's
// own process, not the server's, and its application.
// Locks of one session stack, so a caller may hold a layer across several
// operations (an archive and the removal after it).
class layer_change_lock {
 public:
  layer_change_lock() = default;
  ~layer_change_lock() { release(); }
  layer_change_lock(const layer_change_lock &) = delete;
  layer_change_lock &operator=(const layer_change_lock &) = delete;
  // Takes the lock of each name given (NULL and empty names are skipped), in
  // one order for every process, so that two operations on the same pair
  // never wait for each other.  A failed lock statement is reported
  // (function, step 0) and what was taken here is released.  What an
  // earlier take() of this object took is released first.
  Boolean take(const char *function, const char *name, const char *second = nullptr);
  // From now on the temporary files this process makes carry the tag of
  // `name`, one of the names take() took (the layer whose files they
  // become), so that what a killed holder staged goes with that layer;
  // until release().  Without it they carry the first name's.
  void files_of(const char *name);
  // Releases what take() took; also done by the destructor.
  void release(void);

 private:
  // take() without the recovery of an interrupted rename.
  Boolean lock_names(const char *function, const char *name, const char *second);
  const void *connection_ = nullptr;  // the session that holds the keys
  int32_t keys_[2] = {0, 0};
  int held_ = 0;
  bool files_held_ = false;  // the catalogue's layer-files lock
  // The tag of each key held (its temporary files carry it), the names
  // given while take() runs, and the tag in force before take() set its own.
  char tags_[2][32] = {"", ""};
  const char *names_[2] = {nullptr, nullptr};
  char previous_owner_[32] = "";
  bool owner_set_ = false;
};

#endif
