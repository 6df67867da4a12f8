// The basin boundaries application (quenda): its program-wide state, the
// start-up from the launcher's configuration, the menubar and its item
// states, the basin and flow-direction layer files, the option dialogs and
// the way out.  The engine (basin_include.h) owns the layer names, working
// paths, save-as names and state flags; this program reads them for its
// menu states, titles and exit questions.
#ifndef ORVEN_QUENDA_H
#define ORVEN_QUENDA_H

#include "basin_include.h"
#include "gbasin.h"
#include "zenkit.h"

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Program identity (quenda_globals.cpp)
// ---------------------------------------------------------------------------
extern const char quenda_program_name[];  // "QUENDA " with its trailing blank
extern const char quenda_program_version[];
extern const char quenda_program_date[];
extern const char quenda_compile_date[];
extern const char quenda_compile_time[];

// ---------------------------------------------------------------------------
// Program-wide state (quenda_globals.cpp); `database` is a common global.
// ---------------------------------------------------------------------------
extern ADDR application;
// The map layers, 21 rows, the last the end marker (see QUENDA_ROW_*).
extern tXLAYER glays[];
enum {
  QUENDA_ROW_BASINS = 1,
  QUENDA_ROW_FLOWS = 2,
  QUENDA_ROW_STATIONS = 3,
  QUENDA_ROW_ASPECT = 4,
  QUENDA_ROW_ELEVATION = 5,
  QUENDA_ROW_ACCUMULATION = 6,
  QUENDA_ROW_REF_FLOW = 7,
  QUENDA_ROW_SLOPE = 8,
  QUENDA_ROW_LANDUSE = 9,
  QUENDA_ROW_COUNTIES = 10,
  QUENDA_ROW_CWAS = 11,
  QUENDA_ROW_HUCS = 12,
  QUENDA_ROW_RFCS = 13,
  QUENDA_ROW_RIVERS = 14,
  QUENDA_ROW_MAJOR_RIVERS = 15,
  QUENDA_ROW_LAKES = 16,
  QUENDA_ROW_STATES = 17,
  QUENDA_ROW_WORLD = 18,
  QUENDA_ROW_REF_BASINS = 19,
  QUENDA_LAYER_ROWS = 21
};
extern char rfcname[ORVEN_NAME_SIZE];
extern char river_layer[ORVEN_NAME_SIZE];
extern char open_basin_table[ORVEN_NAME_SIZE];
extern char open_flow_name_2b[ORVEN_NAME_SIZE];  // the flow layer chosen in its dialog
extern char *open_basin_name_2b;                 // the basin layer the Open dialog offers
extern unsigned char write_flow;                 // 0 read-only, 2 writable
extern unsigned char did_saveas_flow;
extern unsigned char temp_not_found;
extern int32_t major_length;  // kilometres
extern int32_t accum_ratio;
extern Boolean bSnap, bMove, bRescaleGray;
extern double aspect_no_data_value, dem_no_data_value, flowacc_no_data_value, slope_no_data_value;
extern char *major_river_att_table;
extern int32_t *major_river_list;
extern int32_t number_of_major_rivs;
extern char *english_help, *spanish_help;
extern Widget parent, canvas, lstatus;
extern char *colors_extn, *config_extn, *config_file;

// ---------------------------------------------------------------------------
// Start-up, window callbacks and exit (quenda_startup.cpp, quenda_exit.cpp)
// ---------------------------------------------------------------------------
// Start-up steps 1 to 14: the window made, realised and on the first view,
// the configuration freed.  Fatal failures end the process through quit.
void quenda_start(int argc, char **argv);
// Step 15's loop; it does not come back.
void quenda_loop(void);
// Hands a configuration value (or the default) to the viewer under its key.
void set_viewer(ADDR window, const char *viewer_key, const char *config_key,
                const char *default_value);
// "Terminal Error %d" and the identity lines, done, exit with the code.
void quit(int code);
// The main window's callbacks: "1" start, "f" focus, "X" the window
// manager's close, "x" the menu's Exit.
int maincb(ADDR window, ADDR data, ADDR event, ADDR unused);
void prepare_exit(void);
// Looks for temporary files the engine left in the basin data directories;
// ends the program when there are none (or after the alert is closed).
void check_tmp(void);
int done(void);
// The item processor of the Major Rivers row: draws only listed reaches.
int check_major(ADDR window, ADDR item, ADDR event, ADDR data);
// The process's end; a test replaces it to see the status and go on.
extern void (*quenda_exit)(int status);
// The toolkit ends the process once the window manager's close callback
// returns: while its question is open the session's events are dispatched
// from inside the callback, for the rest of the session when the answer is
// No.  A test that calls the callback itself replaces it.
extern void (*quenda_keep_running)(void);

// --- the configuration's keys as settings, without a display
// (quenda_settings.cpp) ---
// A configuration look-up: the value of the key or the default.
typedef const char *(*quenda_lookup)(void *context, const char *key, const char *default_value);
struct quenda_settings {
  char units;            // 'E' or 'M'
  const char *radix;     // "10" or "60"
  Boolean dms;           // coordinate format degrees-minutes-seconds
  Boolean legend_shown;  // the legend radio's Yes
  Boolean rescale;       // bRescaleGray and the viewer's RESCALE
  Boolean snap, move;    // bSnap, bMove
  int32_t major_length;  // km
};
// The keys of the settings table in their order (DATABASE .. MOVE) read into
// a settings record.
void read_quenda_settings(quenda_lookup lookup, void *context, quenda_settings *settings);
// Whether a name matches the engine's temporary file names Tmp?????.tmp.
Boolean is_temporary_name(const char *name);
// Whether the directory holds such a file; a directory that cannot be read
// holds none.
Boolean directory_has_temporary_files(const char *directory);
// Whether a reach identifier is in the sorted major-river list.
Boolean major_river_listed(int32_t id, const int32_t *list, int32_t count);

// ---------------------------------------------------------------------------
// Menu (quenda_menu.cpp)
// ---------------------------------------------------------------------------
enum MENU_OPTIONs {
  eFILE = 1,
  eF_NEW,
  eF_NEWBO,
  eF_NEWBFD,
  eF_OPEN,
  eF_OPENBO,
  eF_OPENBFD,
  eF_OPENF,
  eF_CLOSE,
  eF_SAVE,
  eF_SAVEAS,
  eF_SBASIN,
  eF_SFLOW,
  eF_EXIT,
  eDELIN,
  eD_POINTM,
  eD_POINTC,
  eD_REMBASINM,
  eD_REMBASINL,
  eD_BATCH,
  eEDIT,
  eE_MODIFY,
  eE_UPDATEM,
  eE_UPDATEL,
  eE_REMOVEM,
  eE_REMOVEL,
  eE_DEFINE,
  eE_UNDEFINE,
  eOPTS,
  eO_DELIN,
  eO_DISPLAY,
  eO_PARAM,
  eQUER,
  eQ_BASIN,
  eQ_RASTER,
  eVIEW,
  eV_FEATURES,
  eV_SYSCOLORS,
  eV_VCOLORS,
  eV_PCOLORS,
  eV_BGCOLOR,
  eZOOM,
  eZ_ZOOMBOX,
  eZ_ZOOMFULL,
  eZ_TOBASIN,
  eZ_ZOOMCIN,
  eZ_ZOOMCOUT,
  eZ_ZOOMPIN,
  eZ_ZOOMPOUT,
  eZ_PAN,
  eZ_ZOOMSET,
  eHELP,
  eH_HELP,
  eH_HELPE,
  eH_ABOUT,
  eMENU_END
};
extern tXBUTTON menulist[];
extern const char *about_msg[];
int menucb(ADDR window, ADDR data, ADDR item, ADDR unused);
void show_about(void);

// The events that change menu items, and the items each makes sensitive
// and grey.  An item changes only when its button exists.
enum quenda_menu_event {
  MENU_HELP_MISSING,  // the item given
  MENU_REQUIRED_FAILED,
  MENU_START,
  MENU_FLOW_DIALOG_SHOWN,
  MENU_FLOW_DIALOG_CANCELLED,
  MENU_BASIN_DIALOG_CANCELLED,
  MENU_FLOW_OPENED,  // writable adds 13, 27, 28
  MENU_FLOW_NOT_OPENED,
  MENU_BASIN_OPENED,
  MENU_BASIN_NEW,
  MENU_BASIN_NOT_OPENED,
  MENU_LAYERS_CLOSED,
  MENU_CHANGED  // delineated, edited, removed, saved as ...
};
// The items an event makes sensitive (on) and grey (off), each list ended
// by 0; `detail` is the help item for MENU_HELP_MISSING and the writable
// flag for MENU_FLOW_OPENED.
void menu_event_items(quenda_menu_event event, int detail, int *on, int *off);
void menu_event(quenda_menu_event event, int detail = 0);
// One routine per event.
void menu_help_missing(int item);
void menu_required_failed(void);
void menu_start(void);
void menu_flow_dialog_shown(void);
void menu_flow_dialog_cancelled(void);
void menu_basin_dialog_cancelled(void);
void menu_flow_opened(Boolean writable);
void menu_flow_not_opened(void);
void menu_basin_opened(void);
void menu_basin_new(void);
void menu_basin_not_opened(void);
void menu_layers_closed(void);
void menu_changed(void);
// The map armed by a menu item for a click or polygon on the open layers
// (an outlet, a basin to remove or update, a boundary or non-contributing
// area to draw).  It goes with the layers: left armed across their close
// or replacement, a click would act on the layers opened next.  Its
// callback calls layer_tool_taken; the layers' close and replacement call
// drop_layer_tool, which disarms the map only while such a tool is armed.
void layer_tool_taken(void);
void drop_layer_tool(void);

// ---------------------------------------------------------------------------
// Layer files (quenda_layer_files.cpp, quenda_save.cpp)
// ---------------------------------------------------------------------------
extern tXTRIBOX flow_save_list[];
extern tXTRIBOX Basin_save_list[];
void open_a_basin(unsigned char option);
int open_the_basin_layer(unsigned char option);
void open_a_flow(unsigned char option, Boolean new_layer);
int open_the_flow_layer(unsigned char option);
int open_new(unsigned char option);
void close_layers(void);
int close_the_layers(void);
void save(void);
void save_basin_dialog(void);
void save_flow_dialog(void);
// The main window's title for the open layers: flow and basin names (NULL
// or empty when none), whether the basin layer is new (untitled) and
// whether the flow layer is read-only, written into `title` (at least 160
// characters).
void quenda_title(char *title, const char *flow, const char *basin, Boolean untitled,
                  Boolean read_only);
// Asks `question` in a modal "Alert Message" when `ask`, and runs `then`
// on Yes (at once when not asked).
void ask_before(Boolean ask, const char *const *lines, void (*then)(void));

// ---------------------------------------------------------------------------
// Options (quenda_options.cpp)
// ---------------------------------------------------------------------------
extern tXBUTTON opts_delineate_snap[], opts_delineate_move[], opts_units_list[], opts_format_list[],
    opts_rescale_list[], opts_legend_list[];
extern tXTRIBOX opts_param_list[];
extern ADDR optn_param_dialog_id;
void optn_delineate_dialog(void);
void optn_display_dialog(void);
void optn_param_dialog(void);
void optn_export_units(ADDR window, Boolean relabel);
// The length shown for `km` kilometres: miles (rounded) in English units.
int32_t major_length_shown(int32_t km, Boolean english);
// The length in km for a typed whole number (miles in English units);
// negative results are 0.
int32_t major_length_stored(int32_t typed, Boolean english);
// The whole number a parameter box holds ("%ld"), 0 when none.
int32_t parameter_value(const char *text);
Boolean english_units(void);

// ---------------------------------------------------------------------------
// The entries of the Features and colour dialogs and the rows of the raster
// query (quenda_views.cpp), whose states are kept from the start on.
// ---------------------------------------------------------------------------
extern tXBUTTON rasters_vu[], piecons_vu[], vectors_vu[], vcolors_list[], pcolors_list[];
extern int32_t drawn_raster;
extern tXTRIBOX queras_list[];
enum {
  RASTER_VU_ASPECT = 1,
  RASTER_VU_BASINS,
  RASTER_VU_OPENED_FLOW,
  RASTER_VU_ELEVATION,
  RASTER_VU_ACCUMULATION,
  RASTER_VU_REF_FLOW,
  RASTER_VU_SLOPE,
  RASTER_VU_LANDUSE,
  RASTER_VU_NONE,
  PIECON_VU_STATIONS = 1,
  PIECON_VU_OUTLETS,
  VECTOR_VU_BASINS = 1,
  VECTOR_VU_STATES = 9,
  VECTOR_VU_RFCS = 10,
  QUERAS_BASIN_ID = 4
};
// An entry's usability in its dialog (when built); `shown` <0 leaves the
// state, else sets it (and the toggle).
void set_view_entry(tXBUTTON *table, int row, Boolean sensitive, int shown);
// Features, Vector Colors and Point Colors (features_colors.cpp): the
// colour dialogs' choice (a glays row and a vector colour index).
extern int32_t selected_vector_layer, selected_vector_color;
extern int32_t selected_point_layer, selected_point_color;
extern int colorbox_id;
void view_features(void);
void vector_colors(void);
void point_colors(void);
// The major-river list, made once before the Major Rivers row is first
// drawn when the river layer stands for it.
Boolean make_major_river_list(void);
// Query Raster Layers (raster_query.cpp).
extern ADDR query_rasters_dialog_id;
extern Boolean query_rasters_filled;
void query_rasters_dialog(void);
// A pick on the map (point: the tDD longitude and latitude).
int query_rasters_cb(ADDR window, ADDR data, ADDR point, ADDR code);
// Close: the map is no longer armed.
int query_rasters_dlg_cb(ADDR dialog, ADDR data, ADDR unused3, ADDR unused4);
void query_rasters_radix(void);
void query_rasters_units(ADDR window, Boolean relabel);
// The Basin ID row of the raster query.
void query_rasters_basin_row(Boolean sensitive);
// The layers closed: the raster query's Basin ID row greyed, and the
// basin and flow direction it showed of them emptied.
void query_rasters_layers_closed(void);

// ---------------------------------------------------------------------------
// Batch delineation input file (batch_file.cpp): the reader's state and one
// record per data line, parsed without a display.
// ---------------------------------------------------------------------------
// The fields a column can be read into, numbered as the reader's tables
// number them (m2[field] its column, f2[column] its field).
enum batch_field {
  BATCH_COMSID = 1,
  BATCH_SHEFID,
  BATCH_CWAID,
  BATCH_FCGID,
  BATCH_TYPE,
  BATCH_LAT,
  BATCH_LON,
  BATCH_DESCTXT,
  BATCH_USERTXT,
  BATCH_FIELDS = 9,
  BATCH_COLUMNS = 15
};
struct batch_reader_state {
  char import_file[ORVEN_PATH_SIZE];  // the chosen file
  char fs;                            // field separator
  int lat_base, lon_base;             // 60: degrees, minutes, seconds in three columns
  int lat_sign, lon_sign;             // negative: the coordinate is negated
  int f2[BATCH_COLUMNS + 1];          // column -> field, 0 none
  int m2[BATCH_FIELDS + 1];           // field -> column, 0 unread
  // The record being read.
  char shef_id[9], coms_id[6], cwa_id[4], fcg_id[33], type[2], desctxt[81], usertxt[41];
  double lat, lon;
  // The first coordinate field of the record that is no number ("" when
  // every one is), e.g. "latitude \"abc\"".
  char bad_coordinate[128];
  // The record goes on past its last column: a text in it (a description,
  // say) holds the separator, and every field after that text moved.
  bool past_last_column;
  // The run's file and memory handles (rudix), 0 while not held.
  int32_t file, pairs_memory, records_memory;
};
extern batch_reader_state rcc;
typedef struct batch_input_record {
  double precision;    // river precision handed on, always 0
  tDD picked;          // x longitude, y latitude, signs applied
  tDD snapped;         // after snapping (the picked point without it)
  int32_t position;    // byte position in the file after the line
  uint32_t stream_id;  // the reach snapped to, 0 none
  char shef_id[9];
  char coms_id[6];
  char cwa_id[4];
  char fcg_id[32 + 1];
  char type[2];  // "f" forecast, "d" data point, "" not delineated
  char desctxt[81];
  char usertxt[41];
} tBATCHIN;
// What a line of the file is, `length` its bytes as read (the filer's
// whole line).  A line holding a NUL byte is refused: its text would end at
// the byte and the rest be lost (a record cut short reads as a point at
// 0,0).  A batch counts a refused line as a record that is never
// delineated, so that it is reported in its place among the records.
enum batch_line { BATCH_LINE_EMPTY, BATCH_LINE_HEADER, BATCH_LINE_RECORD, BATCH_LINE_REFUSED };
batch_line batch_line_kind(const char *line, size_t length);
// The next line of an open batch file (a rudix input handle), read whole
// at any line end (line feed, carriage return and line feed, or an old Mac
// editor's carriage return alone), `length` its bytes; the first line past
// the UTF-8 byte-order marks that editors on other systems save before the
// text: a header line behind them ("/FS = ','") would read as a record,
// and the records after it be dropped under the separator it did not set.
// *line_number counts the lines from 1 (start it at 0).  NULL at the end
// of the file or on a read error (read_error tells which).
char *batch_next_line(int32_t file, uint32_t *length, long *line_number);
// The refusal of a header line behind bytes of a byte-order mark that the
// file's start did not account for (part of one, or one on a later line):
// it would read as a record without its columns, and its setting be lost;
// the text after "Line N", or NULL for any other line.
const char *batch_marked_header(const char *line, size_t length);
// Why a file whose first line is this is plainly no text (a UTF-16
// byte-order mark, a NUL byte), so that it is refused once as a whole
// instead of line by line; NULL for a file that may be one.
const char *batch_file_not_text(const char *first_line, size_t length);
// The refused lines of one batch, said in one report: how many in all and
// the first BATCH_REFUSALS_LISTED of them, in file order.
const long BATCH_REFUSALS_LISTED = 10;
struct batch_refusals {
  long total = 0;
  std::vector<std::string> listed;  // "Line 8 holds a NUL byte"
};
// Adds line `line_number`'s refusal: "Line N" and the text after it (": "
// and the reason, or " holds a NUL byte").
void batch_refuse(batch_refusals *refusals, long line_number, const char *text);
// The one report of a batch's refusals of `file`; empty when there are none.
std::string batch_refusal_text(const char *file, const batch_refusals &refusals);
// Step 1 of a batch: both column tables cleared and the default header
// lines applied.
void batch_defaults(batch_reader_state *r);
// Applies a header line (it begins with "/"); comments, lines without "="
// and unknown keys change nothing.
void batch_header(batch_reader_state *r, const char *line);
// Parses data record n (from 1) into `record` (its position left as it
// was); the reader's record fields hold it too.  False when a coordinate
// field holds something other than a number (named in bad_coordinate): the
// record then has no type and is not delineated.
Boolean batch_record(batch_reader_state *r, const char *line, int32_t n, tBATCHIN *record);
// Highest elevation (value.d) first, equal ones in their order.
void batch_sort(tSORTPAIR *pairs, int32_t count);

// ---------------------------------------------------------------------------
// Batch delineation (batch_delineation.cpp)
// ---------------------------------------------------------------------------
void batch_delineate_dialog(void);
// A batch of rcc.import_file: 0, -1 the file cannot be opened, -2 or -3 no
// memory handle, -4 no memory for the tables, -5 the river layer cannot be
// opened for snapping, -6 a delineation failed.
int process_new_basins(void);
int process_basins_2(int32_t count, tBATCHIN *records, tSORTPAIR *pairs);
int batch_delineate(tBATCHIN *record);
void display_new_basins(void);

// ---------------------------------------------------------------------------
// Boundary and non-contributing area editing (boundary_editing.cpp)
// ---------------------------------------------------------------------------
extern Widget listbox1, listbox2;
// "E" modify a boundary, "D" define, "U" undefine non-contributing areas.
void modify_basin_boundary(const char *kind);
// The open edit dialog, if any, closed and its edit dropped; layers opened
// or closed and basin operations call it.
void close_edit_dialog();
int edit_basin_cb1(ADDR window, ADDR kind, ADDR vertices, ADDR count);
int edit_basin(ADDR window, int option, int32_t count, double *vertices);
int edit_call1(ADDR dialog, ADDR option, ADDR, ADDR);
int edit_call2(ADDR dialog, ADDR, ADDR, ADDR);

// ---------------------------------------------------------------------------
// The working basin layer on the map (basins_refresh.cpp)
// ---------------------------------------------------------------------------
// Points the Basins layer (and with `with_flow` the Flow Directions layer)
// at the working copies again, keeps the Basins layer's line and point
// colours, and redraws the kinds of layer that show them.
void refresh_basins_layer(Boolean with_flow);

// ---------------------------------------------------------------------------
// Basin dialog and delineation (basin_dialog.cpp)
// ---------------------------------------------------------------------------
// The dialog's records, made when it is built and released when it closes.
extern basin_info_tg *new_basin;
extern basin_info *basin_info1, *basin_info2;
extern ADDR basin_dialog_addr;
extern int description_bullet, attribute_bullet, basin_radio_bullet, ror_radio_bullet;
extern tXTRIBOX basin_coords_list[], basin_att_list[], elev_list[], ror_att_list[];
extern tXBUTTON point_type_list[], include_nca[], rain_on_res[];
void delineate_mouse(void);
int delineate_mouse_cb(ADDR window, ADDR data, ADDR point, ADDR code);
void delineate_coords_dialog(void);
// Mode "A" typed coordinates, "M" a picked point, "E" the update of
// basin_id; NULL when the dialog could not be made.
ADDR make_basin_dialog(const char *mode, int32_t basin_id);
// OK in modes "A" and "M" (data: the mode's letter).
int delineate_basin_call(ADDR dialog, ADDR mode, ADDR unused3, ADDR unused4);
// Cancel and the window's close.
int basin_dialog_cb(ADDR dialog, ADDR data, ADDR unused3, ADDR unused4);
// The zone scale: `count` zones in use (clamped to 0..6).
int basin_dialog_cb4(ADDR dialog, ADDR count, ADDR unused3, ADDR unused4);
// The discharge point's coordinate as typed: `latitude` or a longitude (a
// positive decimal longitude is west), degrees format 10 or 60.  False with
// the dialog's message in `message` (at least 128 characters).
Boolean read_discharge_coordinate(Boolean latitude, int radix, const char *text, double *value,
                                  char *message);
// A length typed in the display unit as whole metres, truncated toward zero
// (`factor` 0.3048 in English units, else 1); an empty or malformed text is
// refused.
Boolean typed_whole_metres(const char *text, double factor, int32_t *metres);
// The first zone-order message that applies to the zones in use, or NULL.
const char *zone_order_error(const basin_info *basin);
// The coordinate as the dialog shows it (latitude or longitude).
void show_coordinate(ADDR dialog, int item, Boolean latitude, double value);
// Zone k (1 to 6) of a basin record.
int32_t basin_zone(const basin_info *basin, int k);
void set_basin_zone(basin_info *basin, int k, int32_t metres);
// The zone boxes into zone_1 .. zone_6 (whole metres); False with the
// message (128 characters) when a zone in use is not a number.
Boolean read_zones(ADDR dialog, double factor, basin_info *basin, char *message);
// The messages of zones that do not fit the basin's lowest and highest
// ground (elevations in the display unit, truncated); their count.
int zone_range_messages(const basin_info *basin, Boolean english, char messages[2][160]);
// The zone scale set to `count` and its action run.
void set_zone_scale(ADDR dialog, int count);
// The rain-on-reservoir label, rows and unit usable or grey.
void sensitive_ror(ADDR dialog, Boolean on);
// The dialog freed and its records released.
void close_basin_dialog(void);
// A refused input: the busy state ended, the text over the dialog; 0.
int refuse_in_dialog(ADDR dialog, const char *function, const char *text);
// A one-letter field of the basin record (the point type "f", "d" or "r",
// the non-contributing flag "Y" or "N") from the dialog's wider copy: the
// letter and its terminator, all the field holds.
void copy_record_letter(char (&target)[2], const char *source);

// ---------------------------------------------------------------------------
// Basin attribute update (basin_update.cpp)
// ---------------------------------------------------------------------------
void edit_basin_dialog(int32_t basin_id);
void edit_basin_call(ADDR dialog, int32_t basin_id);
// OK in mode "E" (data: the basin id).
int update_basin_call(ADDR dialog, ADDR basin_id, ADDR unused3, ADDR unused4);

// ---------------------------------------------------------------------------
// Basin selection and removal (basin_selection.cpp)
// ---------------------------------------------------------------------------
extern uint32_t basin;
extern tSORTPAIR *select_list;
extern int32_t select_items;
extern int32_t list_selection;
extern char *selected_basin;
extern ADDR basin_list_dialog_id;
extern int select_listbox_bullet;
extern Boolean basin_list_flag;
// "R" remove, "U" update.
void select_by_mouse(const char *kind);
int select_by_mouse_cb(ADDR window, ADDR kind, ADDR point, ADDR code);
void select_basin_list(const char *kind);
void warning_box(const char *text);

#endif
