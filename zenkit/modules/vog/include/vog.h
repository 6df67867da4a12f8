// The unit hydrograph application: a map viewer on which the user opens a
// basin layer, selects and prepares one basin, and opens one hydrograph
// window per method.  The program's state is global, defined once for the
// program, its tests and its benchmarks (vog_globals.cpp); the library's
// files below act on it from the Xt event loop's callbacks.
#ifndef ORVEN_VOG_H
#define ORVEN_VOG_H

#include "common_external.h"
#include "gbasin.h"
#include "zenkit.h"

#include <cstdint>
#include <cstdio>

// Index of the reference window and the number of hydrograph windows (the
// reference window and the four method windows: 1 SCS, 2 classic time
// area, 3 distributed time area, 4 fully distributed).
enum { VOG_REFERENCE = 0, VOG_WINDOWS = 5 };

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// One row of the hydrograph table.
typedef struct vog_table_record_tg {
  char rfc_name[65];
  char basin_name[65];
  char layer_name[65];
  int32_t basin_id;
  char hydrograph_name[65];
  char algorithm[65];
  char velocity_method[65];
  double duration;  // hours
  char edited[2];   // "y" edited by hand, "n" otherwise
  char file_name[256];
} vog_table_record_tg;

// The whole state of one hydrograph window (vog_data[index]): times in
// hours, flows in m3/s, areas in km2.  The ordinate arrays and the texts
// belong to the record; whoever replaces one releases the old one.
typedef struct vog_hydrograph_struct_tg {
  int signature;  // 85 + the record's index once initialised
  ADDR app;
  Boolean bAutoclear;
  Boolean bInitialized;
  char buff[256];  // window title "%s hydrograph - %s"
  ADDR dialog;     // the window, 0 while closed
  int gui_method;  // the record's index
  int vog_method;  // the computation's slot: gui_method - 1 (0 for the reference)
  int32_t basin;
  char *rivers;     // rivers layer's vector header path, or none
  char *landcover;  // land-use layer's raster header path, or none
  ADDR new_dialog_id;
  int new1_bullet, new2_bullet, new3_bullet;
  ADDR open_dialog_id, saveas_dialog_id;
  ADDR parent;
  const char *prefix;  // "REF", "SCS", "CTA", "DTA", "FDM"
  int32_t polypairs;
  tDD *restorepoly;
  tDD *flowpoly;
  tDD *masspoly;
  tDD *exportpoly;
  int32_t exportpairs;
  int export_interval;
  Boolean hIsEdited;
  double time_interval;
  tDD graphs_size;
  ADDR qhydro_dialog_id, details_dialog_id;
  int edit_bullet, name_bullet, interval_bullet;
  char *bs_time_text, *pk_flow_text, *pk_mass_text;
  double conc_time, bs_time, lg_time, pk_time, pk_flow, bs_area;
  ADDR velocity_dialog_id, kfactors_dialog_id;
  Boolean view_flow, view_mass, view_export, is_displayed, is_generated, bSuperImpose;
  int sub_method;  // SCS: 1 regression, 2 segmental
  int vel_method1, vel_method1_old, vel_method2, vel_method2_old, vel_method, vel_method_old;
  char shape, shape_old;  // 0 triangle, 1 gamma function
  char channeling;
  double coefficient, curvenumber, duration, overland, channaccum, vel_constant, vel_mean;
  int chan_optn;  // 'R' the rivers layer, 'F' flow accumulation
  int no_of_uses;
  int32_t use_lc[7];
  double vel_flow_ch, vel_flow_ol, vel_flow_sw, vel_land_ch;
  double vel_lc[7];
  tXTRIBOX *velocity_list, *kfactors_list;
  tSORTPAIR *openlist;
  char *opened_hydro_2b;
  char *opened_hydro;
  Boolean hydro_is_opened;
  vog_table_record_tg table_record;
  double que_time, que_flow, que_mass;
  double pk_time2, pk_flow2, bs_time2, time_interval2, conc_time2, lg_time2;
  double chanaccum, R_factor, vel_lcc;
  Boolean param_visible;
  ADDR param_dialog, details_dialog;
  double vel_factor_ch, vel_factor_ol, vel_factor_sw;
  int v_method;
  int32_t segments;
  double time_interval_2;
  Boolean bDisplayed, bViewflow, bViewmass;
  ADDR ref_dialog_id, que_dialog_id, det_dialog_id;
} tVOG;

// ---------------------------------------------------------------------------
// The program's state (vog_globals.cpp)
// ---------------------------------------------------------------------------

extern ADDR application;
extern char *progpath;
extern char *config_extn, *colors_extn, *config_file;
extern char *vog_datapath;
extern char *vog_table_name;
extern char *vog_rfc_name;
extern int vog_display_units;  // 'E' English, 'M' metric
extern int vog_display_radix;  // 10 decimal degrees, 60 degrees-minutes-seconds
extern double vog_dialog_hght, vog_dialog_wdth;
extern Boolean vog_bAutoclear;
extern double vog_vel_constant, vog_vel_mean, vog_vel_land_ch, vog_vel_flow_ol, vog_vel_flow_sw,
    vog_vel_flow_ch, vog_overland;
extern double vog_vel_lc[7];
extern double vog_overland_distance_max;
extern double aspect_no_data_value, dem_no_data_value, flowacc_no_data_value, landuse_no_data_value,
    slope_no_data_value;

extern Boolean basin_layer_is_opened;
extern char *opened_basin_layer_2b;  // layer to open (BASINS or the open dialog)
extern char *vog_opened_basin_layer;
extern int32_t vog_basin_layer_index;  // layer number of the basins row while a layer is open
extern int32_t vog_opened_basin_id;    // the selected and prepared basin, 0 for none
extern double vog_basin_area;          // km2
extern double vog_channel_accumulation;

extern Boolean any_method_in_use;
extern Boolean method_in_use[VOG_WINDOWS];
extern ADDR method_dialog[VOG_WINDOWS];
extern char vog_rivers_vector_path[256];

extern char *selected_hydrograph;
extern int interval_duration, export_units;
extern ADDR velocity_dialog_id, kfactors_dialog_id, query_rasters_dialog_id, open_hydro_dialog_id;
extern Boolean query_rasters_filled;
extern int drawn_raster;
extern int selected_vector_layer, selected_vector_color, selected_point_layer, selected_point_color,
    colorbox_id;
// The display dialog's Yes toggles of rescale and legend at its first showing.
extern Boolean display_rescale_yes, display_legend_yes;

extern char *english_help, *spanish_help;

extern vector_header vog_b_header;
extern raster_header vog_s_header;

extern tVOG vog_data[VOG_WINDOWS];
extern vog_table_record_tg vog_table_record[VOG_WINDOWS];

// ---------------------------------------------------------------------------
// vog_layers.cpp: the layer table
// ---------------------------------------------------------------------------

// Rows of glays (row 0 empty, row 19 ends the table).
enum {
  VOG_BASINS = 1,
  VOG_STATIONS = 2,
  VOG_ASPECTS = 3,
  VOG_ELEVATIONS = 4,
  VOG_ACCUMULATIONS = 5,
  VOG_FLOWDIRECTIONS = 6,
  VOG_LANDUSE = 7,
  VOG_SLOPES = 8,
  VOG_COUNTIES = 9,
  VOG_CWAS = 10,
  VOG_HUCS = 11,
  VOG_RFCS = 12,
  VOG_RIVERS = 13,
  VOG_LAKES = 14,
  VOG_STATES = 15,
  VOG_EXPORT_BASINS = 16,
  VOG_WORLD = 17,
  VOG_REFBASINS = 18,
  VOG_LAYER_ROWS = 20
};
extern tXLAYER glays[VOG_LAYER_ROWS];
// The layer number of a row when it is loaded, else 0.
int32_t vog_layer(int row);
// Puts every keyed row's configured name (none when absent) in the table
// and empties the numbers, before add_layers.
void vog_layers_from_config(ADDR window);
// Releases the names of the keyed rows.
void vog_layers_free(void);

// ---------------------------------------------------------------------------
// vog_menu.cpp: the main menu
// ---------------------------------------------------------------------------

enum {
  VOG_MENU_FILE = 1,
  VOG_MENU_OPEN_LAYER = 2,
  VOG_MENU_CLOSE_LAYER = 3,
  VOG_MENU_VIEW_HYDRO = 4,
  VOG_MENU_REMOVE_HYDRO = 5,
  VOG_MENU_EXPORT_HYDRO = 6,
  VOG_MENU_EXIT = 7,
  VOG_MENU_SELECT = 8,
  VOG_MENU_SELECT_MOUSE = 9,
  VOG_MENU_SELECT_LIST = 10,
  VOG_MENU_GENERATE = 11,
  VOG_MENU_SCS = 12,  // methods 1 to 4: rows 12 to 15
  VOG_MENU_QUERY_BASINS = 21,
  VOG_MENU_ZOOM_BASIN = 33,
  VOG_MENU_HELP = 41,
  VOG_MENU_HELP_ESPANOL = 42,
  VOG_MENU_ABOUT = 43,
  VOG_MENU_ROWS = 45
};
extern tXBUTTON menulist[VOG_MENU_ROWS];
extern const char *about_msg[15];
int menu_cb(ADDR window, ADDR row, ADDR item, ADDR unused);
// Makes one menu row usable or not (nothing before the menubar exists).
void vog_menu_sensitive(int row, Boolean sensitive);
// Whether a menu row is usable (false when it has no widget).
Boolean vog_menu_is_sensitive(int row);

// ---------------------------------------------------------------------------
// vog_start.cpp: start-up and configuration
// ---------------------------------------------------------------------------

// Steps 1 to 15 of the start-up and the clearing of step 16; 0 when the
// window is ready for the event loop, else the exit status for quit.
int vog_start(int argc, char **argv);
// The state table's start values.
void vog_reset_state(void);
// Reads a configuration key with its default and hands a value to the viewer.
void set_vog_viewer(ADDR window, const char *key, const char *viewer_key,
                    const char *default_value);
// UNITS and RADIX as the program reads them: 'E' or 'M'; 10 or 60.
int vog_units_of(const char *text);
int vog_radix_of(const char *text);

// ---------------------------------------------------------------------------
// vog_quit.cpp: the end of the program
// ---------------------------------------------------------------------------

// The text of an exit status (none for 0 and unknown statuses).
const char *vog_exit_text(int status);
// The lines quit prints for a non-zero status.
void vog_print_exit(int status);
// Releases the windows, the configuration, the application and the state.
void vog_release(void);
[[noreturn]] void quit(int status);
// The main window has been realised (the toolkit can then tear it down).
extern Boolean vog_realised;
// Version line parts.
extern const char vog_program_name[], vog_version[], vog_program_date[];
// The build date and time (the "Compiled" line, the About status line).
const char *vog_build_date(void);
const char *vog_build_time(void);

// ---------------------------------------------------------------------------
// vog_main_cb.cpp: the main window's events
// ---------------------------------------------------------------------------

int main_cb(ADDR window, ADDR data, ADDR event, ADDR unused);

// ---------------------------------------------------------------------------
// vog_basin_layer.cpp: the basin layer
// ---------------------------------------------------------------------------

int open_a_layer(ADDR window);
int open_a_layer_cb1(ADDR dialog, ADDR position, ADDR item, ADDR text);
int open_a_layer_cb2(ADDR dialog, ADDR position, ADDR item, ADDR text);
int open_a_layer_cb3(ADDR dialog, ADDR data, ADDR code, ADDR unused);
int open_the_layer(ADDR window);
// Forgets the dialog's handle (its application is gone).
void vog_forget_open_dialog(void);
int close_the_layer(ADDR window);

// ---------------------------------------------------------------------------
// vog_basin_select.cpp: basin selection
// ---------------------------------------------------------------------------

int select_by_mouse(ADDR window);
int select_by_mouse_cb(ADDR window, ADDR data, ADDR point, ADDR code);
int select_from_list(ADDR window);
int select_from_list_cb(ADDR window, ADDR row, ADDR a3, ADDR a4);
int select_the_basin(ADDR window);
// A map pick armed by select_by_mouse and not yet made.
extern Boolean vog_pick_pending;

// ---------------------------------------------------------------------------
// vog_basin_qc.cpp: basin preparation
// ---------------------------------------------------------------------------

int basin_qc_init(ADDR window, int32_t basin);
int basin_qc_free(ADDR window);

// ---------------------------------------------------------------------------
// vog_methods.cpp: opening and closing the method windows
// ---------------------------------------------------------------------------

int vog_begin(ADDR window, int method);
int vog_end(ADDR window, int method);

// ---------------------------------------------------------------------------
// vog_windows.cpp and vog_method_*.cpp: the hydrograph windows (the
// reference window and the method window template); the whole class and
// every operation in vog_method_window.h
// ---------------------------------------------------------------------------

// Releases the record's texts and arrays and clears it.
void vog_window_release(int index);

void ref_init(ADDR addr, int method);
void scs_init(ADDR addr, int method);
void cta_init(ADDR addr, int method);
void dta_init(ADDR addr, int method);
void fdm_init(ADDR addr, int method);
ADDR scs_main(ADDR addr, int method, int32_t basin, const char *rivers, const char *landcover);
ADDR cta_main(ADDR addr, int method, int32_t basin, const char *rivers, const char *landcover);
ADDR dta_main(ADDR addr, int method, int32_t basin, const char *rivers, const char *landcover);
ADDR fdm_main(ADDR addr, int method, int32_t basin, const char *rivers, const char *landcover);
ADDR ref_main(ADDR addr);
// Show the hydrograph named by the record's opened_hydro in the window.
int ref_open_the_hydro(ADDR addr);
int scs_open_the_hydro(ADDR addr);
int cta_open_the_hydro(ADDR addr);
int dta_open_the_hydro(ADDR addr);
int fdm_open_the_hydro(ADDR addr);
// The display units changed: relabel the open dialogs, redraw the graph.
// The one-argument forms take the units from vog_display_units.
int ref_units(ADDR addr);
int scs_units(ADDR addr);
int cta_units(ADDR addr);
int dta_units(ADDR addr);
int fdm_units(ADDR addr);
void ref_units(ADDR addr, int units);
void scs_units(ADDR addr, int units);
void cta_units(ADDR addr, int units);
void dta_units(ADDR addr, int units);
void fdm_units(ADDR addr, int units);

// ---------------------------------------------------------------------------
// The main menu's dialogs (hydrograph_dialogs.cpp, export_deck.cpp,
// vog_options.cpp, raster_query.cpp, view_features.cpp)
// ---------------------------------------------------------------------------

int open_a_hydro(ADDR window);
int remove_a_hydro(ADDR window);
int export_dialog(ADDR window);
int display_dialog(ADDR window);
int velocity_dialog(ADDR window);
int kfactors_dialog(ADDR window);
// Refills the velocity dialog (relabelled when asked); nothing while it is
// not open.
int velocity_data(int relabel);
int query_rasters_dialog(ADDR window);
int view_features(ADDR window);
int vector_colors(ADDR window);
int point_colors(ADDR window);

// --- view_features.cpp: the Features and colour dialogs ---

// Rows of the view features dialog that the main window's steps change.
enum {
  VOG_FEATURE_BASINS_RASTER = 0,
  VOG_FEATURE_BASINS_VECTOR = 1,
  VOG_FEATURE_BASIN_OUTLETS = 2,
  VOG_FEATURE_STATES = 3,
  VOG_FEATURE_RFCS = 4,
  VOG_FEATURE_ROWS = 5
};
struct vog_feature_row {
  const char *label;
  Boolean drawn;      // the feature is on the map
  Boolean toggle;     // its toggle is on
  Boolean sensitive;  // the row is usable
};
extern vog_feature_row vog_features[VOG_FEATURE_ROWS];
void vog_feature_mark(int row, Boolean drawn);
void vog_features_reset(void);
void vog_feature_sensitive(int row, Boolean sensitive);
// The basins vector and basin-outlets rows of the colour dialogs, and the
// Basin row of the raster query dialog.
extern Boolean vog_color_basins_sensitive, vog_color_outlets_sensitive;
extern Boolean vog_query_basin_sensitive;
// The basin rows of the colour dialogs usable or not (and cleared when not).
void vog_color_rows_sensitive(Boolean sensitive);
extern tXBUTTON rasters_vu[10], piecons_vu[4], vectors_vu[12], vcolors_list[12], pcolors_list[4];
int raster_cb(ADDR window, ADDR row, ADDR item, ADDR state);
int piecon_cb(ADDR window, ADDR row, ADDR item, ADDR state);
int vector_cb(ADDR window, ADDR row, ADDR item, ADDR state);
int vcolors_cb1(ADDR window, ADDR row, ADDR item, ADDR state);
int vcolors_cb2(ADDR window, ADDR colour, ADDR item, ADDR name);
int vcolors_cb3(ADDR dialog, ADDR data, ADDR code, ADDR unused);
int pcolors_cb1(ADDR window, ADDR row, ADDR item, ADDR state);
int pcolors_cb2(ADDR window, ADDR colour, ADDR item, ADDR name);
int pcolors_cb3(ADDR dialog, ADDR data, ADDR code, ADDR unused);

// --- vog_options.cpp: Display Options, Velocity Parameters, K factors ---

enum { VOG_VELOCITY_ROWS = 10, VOG_KFACTOR_ROWS = 8 };
extern tXBUTTON opts_units_list[4], opts_radix_list[4], opts_rescale_list[4], opts_legend_list[4];
extern tXTRIBOX velocity_list[VOG_VELOCITY_ROWS], kfactors_list[VOG_KFACTOR_ROWS];
int opts_units_call(ADDR window, ADDR row, ADDR item, ADDR state);
int opts_radix_call(ADDR window, ADDR row, ADDR item, ADDR state);
int opts_rescale_call(ADDR window, ADDR row, ADDR item, ADDR state);
int opts_legend_call(ADDR window, ADDR row, ADDR item, ADDR state);
int set_radix_option(ADDR window, int row);
int set_rescale_option(ADDR window, int row);
int set_legend_option(ADDR window, int row);
int velocity_call(ADDR dialog, ADDR data, ADDR code, ADDR unused);
int kfactors_data(int relabel);
int kfactors_call(ADDR dialog, ADDR data, ADDR code, ADDR unused);

// --- raster_query.cpp: the raster query dialog ---

enum { VOG_QUERY_ROWS = 10 };
extern tXTRIBOX queras_list[VOG_QUERY_ROWS];
int query_rasters_cb(ADDR window, ADDR data, ADDR point, ADDR code);
int query_rasters_dlg_cb(ADDR dialog, ADDR data, ADDR code, ADDR unused);
// The Query button: the menu's "Query Rasters..." again.
int query_rasters_again(ADDR dialog, ADDR data, ADDR code, ADDR unused);
// Reformat the coordinates, or the unit-dependent rows (relabelled when
// asked); nothing while the dialog does not exist.
int query_rasters_radix(ADDR window, int flag);
int query_rasters_units(ADDR window, Boolean relabel);
int query_rasters_clear(ADDR window, int flag);
// The Basin row usable or not, as a basin layer is open or not.
void query_rasters_basin_row(Boolean usable);

// ---------------------------------------------------------------------------
// The hydrograph store: its table, its files and its export decks
// ---------------------------------------------------------------------------

// Names stored in the table's algorithm and velocity_method columns.
inline constexpr char VOG_SCS_REGRESSION[] = "Regression SCS";
inline constexpr char VOG_SCS_SEGMENTAL[] = "Segmental SCS";
inline constexpr char VOG_CTA_ALGORITHM[] = "Classic Time Area";
inline constexpr char VOG_DTA_ALGORITHM[] = "Distributed Time Area";
inline constexpr char VOG_FDM_ALGORITHM[] = "Fully Distributed Method";
inline constexpr char VOG_BAD_ALGORITHM[] = "Improper Algorithm";
inline constexpr char VOG_CON_VELOCITY[] = "Constant Velocity";
inline constexpr char VOG_LAN_VELOCITY[] = "Landcover Based";
inline constexpr char VOG_FLO_VELOCITY[] = "Flow Type Based";
inline constexpr char VOG_ACC_VELOCITY[] = "Accumulation Based";
inline constexpr char VOG_BAD_VELOCITY[] = "Improper Velocity Method";

// --- hydrograph_table.cpp: the hydrograph table (TABLENAME) ---

// One column of a table's schema description.
typedef struct meta_table_structure_tg {
  int index;
  const char *name;  // none ends the description
  int type;          // 0 character of `size`, 2 integer, 3 double precision
  int size;
  int not_null;
  int unique;
} meta_table_structure_tg;
extern meta_table_structure_tg hydrograph_table[11];

// The rows of the last vog_load_list: value.t the row's text, index.l its
// position from 0; an entry without text, whose index is the count, ends
// it.  None until a list was loaded.  A new list releases the previous one.
extern tSORTPAIR *vog_listpair;

// 1 when the table exists, 0 when not, -1 when the test failed (reported).
int vog_check_table(ADDR window, const char *table);
// 0 created, -1 failed (reported).
int vog_create_table(ADDR window, const char *table);
// A row for the open basin of the open layer and the forecast centre; the
// table is made by the first insert and its rfc_name column widened to 64.
// True when inserted; otherwise reported.  `method` is not used.
Boolean vog_insert_record(ADDR application_window, int method, const char *hydrograph_name,
                          const char *algorithm, const char *velocity_method, double duration,
                          Boolean edited, const char *file_path);
// Method -1: every hydrograph of the forecast centre ("%s - %s - %s - %s":
// name, basin, layer, algorithm); 0 those of the open basin; 1 to 4 those
// of the open basin made by that method (the name alone).  1 with
// vog_listpair replaced; 0 after a report; -1 for another method or without
// a table (no report, vog_listpair unchanged).
int vog_load_list(ADDR window, int method);
// The row of that hydrograph in a record of this routine, overwritten by
// the next call; none after a report (a name without a row included).
vog_table_record_tg *vog_get_record(ADDR window, const char *hydrograph_name);
// Removes the hydrograph's row and its file: 0 when the row is gone (a file
// that could not, or may not, be deleted is reported), 1 otherwise.
int vog_removeit(ADDR window, const char *hydrograph_name);
// The Open dialog of a method window: 1 shown, 0 not.
int vog_obtain_record(ADDR window, const char *prefix);
int vog_obtain_cb1(ADDR dialog, ADDR position, ADDR item, ADDR text);
int vog_obtain_cb3(ADDR dialog, ADDR data, ADDR code, ADDR unused);
// Releases vog_listpair; 1.
int vog_free_list(ADDR window, int method);
// The hydrograph name of a list row: its text up to the first blank (none
// stays none).
char *vog_row_name(const char *row_text);

// --- hydrograph_file.cpp: the hydrograph files ---

extern tSTRTABLE vog_io_table[33];
extern tSTRTABLE vog_io_value[4];
// The window's hydrograph under `name`: a table row and the file
// DATAPATH/name.vog.  0 saved; 1 not saved (reported, nothing left behind).
int vog_saveit(ADDR window, tVOG *record, const char *name);
// The file into the record: 0 read; -1 failed (reported).
int vog_readit(ADDR window, tVOG *record, const char *path);
// The algorithm and velocity method names a window's record is saved with.
const char *vog_algorithm_name(const tVOG *record);
const char *vog_velocity_name(const tVOG *record);

// --- hydrograph_dialogs.cpp: the View and Remove Hydrograph dialogs ---

extern int open_hydro_listbox;  // the View dialog's list item
int open_hydro_cb1(ADDR dialog, ADDR position, ADDR item, ADDR text);
int open_hydro_cb2(ADDR dialog, ADDR position, ADDR item, ADDR text);
int open_hydro_cb3(ADDR dialog, ADDR data, ADDR code, ADDR unused);
int remove_files_call(ADDR dialog, ADDR position, ADDR item, ADDR text);
int remove_a_hydro_cb(ADDR dialog, ADDR data, ADDR code, ADDR unused);
// Refills an open View dialog's list from vog_listpair.
void vog_refresh_view_list(void);

// --- dialog_handles.cpp ---

// Keeps *handle while `dialog` lives: the toolkit's destruction of the
// dialog's widgets sets *handle to none (when it still names that dialog).
void vog_forget_on_destroy(ADDR dialog, ADDR *handle);
// Buttons 1 and 2 of a dialog under their labels, both calling `callback`
// with the data "1" or "2"; button 1 leaves the dialog open when `keep`.
void vog_dialog_buttons(ADDR dialog, const char *first, const char *second, tXCB4 callback,
                        Boolean keep);

// --- export_deck.cpp: the export decks and the Export Hydrograph dialog ---

extern tXBUTTON tinterval_list[10];
extern tXBUTTON export_units_list[4];
extern int export_file_bullet, export_duration_bullet;
// The ordinates (evenly spaced) resampled every `interval` hours into a
// staircase: point 0 (0, 0); for step j = 1 .. n points 2j - 1 and 2j at
// j x interval with the previous and the new value; a last step to 0.  The
// old *series is released first.  0 done (*count = 2(n + 1)), 1 fewer than
// two output points, 2 an interval below 1 hour (then no series is held),
// -1 no memory.
int vog_make_export(const tDD *ordinates, int32_t number, tDD **series, int32_t *count,
                    int interval);
// The deck of a resampled series: 0, or -1 when a write failed.
int vog_write_deck(FILE *out, const char *basin_name, double area_km2, Boolean english,
                   int interval, const tDD *series, int32_t count);
int export_files_call(ADDR dialog, ADDR position, ADDR item, ADDR text);
int export_time_call(ADDR dialog, ADDR row, ADDR item, ADDR state);
int export_units_call(ADDR dialog, ADDR row, ADDR item, ADDR state);
int export_dialog_cb(ADDR dialog, ADDR data, ADDR code, ADDR unused);

#endif
