// Toolkit (ZENKIT): a Motif application built from description tables behind
// an opaque window handle.  The frame holds the application object and its
// main loop, the windows, the configuration file and command line, the error
// reports, the cursors, the status bar, the menubar record, and the program's
// database connection and message routing.
//
// Every public call takes a window handle (ADDR); an operation that sets or
// makes something returns 0 or -1, one that returns a handle or a text
// returns NULL on failure; every refusal is reported once through xerror1.
#ifndef ORVEN_ZENKIT_H
#define ORVEN_ZENKIT_H

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include <cstdint>

#include "cpublic.h"

// The opaque window handle: the address of a window record.
typedef void *ADDR;

// The toolkit's user callback: the window handle first; each caller says
// what the other three carry.  Its result goes back to the dispatcher.
typedef int (*tXCB4)(ADDR window, ADDR arg2, ADDR arg3, ADDR arg4);

// A map point in degrees, a scale or a graph value.
typedef struct tagDD {
  double x;
  double y;
} tDD;

// A pixel position or size.
typedef struct tagSS {
  int16_t x;
  int16_t y;
} tSS;

// An extent in degrees or a graph range.
typedef struct tagNEWS {
  double n;
  double e;
  double w;
  double s;
} tNEWS;

// --- xapp.cpp: application object and main loop ---
ADDR init_application(ADDR parent, const char *title, int argc, char **argv);
int make_application(ADDR handle);
int application_loop(ADDR handle);
int set_application_data(ADDR handle, const char *key, const char *value);
ADDR get_application_info(ADDR handle, const char *key);
char *get_program_info(ADDR handle, const char *key);
double *get_monitor_info(ADDR handle, const char *key);
ADDR get_application_context(ADDR handle);
ADDR free_application(ADDR handle);
int exit_application(ADDR handle);

// --- xwindow.cpp, xbanner.cpp: windows ---
ADDR init_window(ADDR parent, const char *style, const char *title);
int make_window(ADDR handle);
int show_window(ADDR handle);
int hide_window(ADDR handle);
ADDR free_window(ADDR handle);
int set_window_data(ADDR handle, const char *key, const char *value);
int set_window_call(ADDR handle, const char *key, tXCB4 callback, ADDR data);
ADDR get_window_info(ADDR handle, const char *key);
Widget *get_window_widget_ptr(ADDR handle, const char *key);
ADDR init_banner(ADDR parent, const char *style, const char *title);
int make_banner(ADDR handle);

// --- xconfig.cpp, xcommand.cpp: configuration and command line ---
int init_config(ADDR handle, const char *path);
char *get_config(ADDR handle, char *key, char *default_value);
int free_config(ADDR handle);
char *get_command(ADDR handle, const char *option, char *default_value);

// --- xerror.cpp, xmessage.cpp: error reports and trace ---
void xerror(ADDR handle, const char *name, const char *text);
void xerror2(ADDR handle, const char *name, const char *text);
int set_xerror(ADDR handle, const char *key);
int set_xerror_call(ADDR handle, const char *ignored, tXCB4 callback, ADDR data);
int set_xwarning_call(ADDR handle, const char *ignored, tXCB4 callback, ADDR data);
int xwarning(ADDR handle, const char *name, const char *text);
void xtrace(ADDR handle, const char *name, const char *text);
int xmessage(void);

// --- xcursor.cpp: cursors and the busy state ---
int set_cursor_wait(ADDR handle);
int set_cursor_ready(ADDR handle);
int set_cursor_zone(ADDR handle, const char *shape, Widget widget);
int add_cursor_zone(ADDR handle, Widget widget);
int del_cursor_zone(ADDR handle, Widget widget);

// One row of a menu or radio description table, written by the application
// and kept alive while its window exists; the toolkit fills the two widget
// columns.  In a menu table: index = the row's number from 0; state bits
// 0-11 the parent row (0 the menubar), 0x1000 a separator before, 0x2000 a
// separator after, 0x4000 the help entry, 0x8000 a tear-off pane; a NULL
// label ends the table, an empty one builds nothing.
typedef struct xbutton_structure_tg {
  int index;
  int state;
  const char *label;
  Widget button;
  Widget menu;
} tXBUTTON;

// --- xbullet.cpp: form items on a window's work form ---
int add_label(ADDR handle, const char *key, const char *text);
int chg_label(ADDR handle, int item, const char *font, const char *text);
int add_ridge(ADDR handle, const char *key, const char *style);
int add_space(ADDR handle, const char *key, int pixels);
int bulletin(ADDR handle, const char *key, const char *value);
Widget *get_bullet_widget_ptr(ADDR handle, int item);
int set_bulletin_data(ADDR handle, int item, const char *key, const char *value);
Widget *get_button_widget_ptr(ADDR handle, int item, int button);
int set_button_state(ADDR handle, int item, int button, int state);
int add_buttons(ADDR handle, const char *key, tXCB4 callback, tXBUTTON *table);

// One caption / text box / unit row of a parameter form.
typedef struct xtribox_structure_tg {
  int index;
  int size;         // characters of the text box; 0 makes it read-only
  const char *t1;   // caption
  const char *tab;  // key of the text box: placement, width and alignment
  tLTD v2;          // the row's value, kept by the application
  const char *t3;   // unit text, NULL for none
  int n1, n2, n3;   // item numbers filled by add_tribox
} tXTRIBOX;

// --- xradiobox.cpp, xscalebar.cpp, xtextbox.cpp: choice and value items ---
int add_radiobox(ADDR handle, const char *key, tXCB4 callback, tXBUTTON *table);
int add_scalebar(ADDR handle, const char *key, tXCB4 callback, int lo, int hi, int value,
                 int decimals);
int set_scalebar_data(ADDR handle, int item, const char *key, double value);
int add_textbox(ADDR handle, const char *key, const char *text, int size);
int add_tribox(ADDR handle, tXTRIBOX *row);
int fill_textbox(ADDR handle, int item, const char *text);
char *get_textdata(ADDR handle, int item);

// --- xlistbox.cpp, xcolorbox.cpp: list and colour boxes ---
int add_listbox(ADDR handle, const char *key, tXCB4 callback, tSORTPAIR *pairs);
int fill_listbox(ADDR handle, int item, tSORTPAIR *pairs);
int set_listbox_call(ADDR handle, int item, const char *key, tXCB4 callback);
int add_colorbox(ADDR handle, const char *key, tXCB4 callback, const char *kind);
int set_colorbox(ADDR handle, int item, const char *value);
int get_color(ADDR handle, const char *key, int *red, int *green, int *blue);
int color_to_int(ADDR handle, const char *name, int *value);

// --- xhelp.cpp, xabout.cpp: help and about windows ---
int make_help_dialog(ADDR handle, char **messages, const char *file_name, const char *text);
int free_help(ADDR handle);
int make_about_dialog(ADDR handle, const char *const *lines, const char *const *image);
Pixmap xpm_to_pixmap(ADDR handle, Display *display, Screen *screen, Colormap colormap, GC gc,
                     int depth, const char *const *lines, Pixel transparent);
// The organisation's logo (XPM lines), for make_about_dialog.
extern const char *const olkalogo[];

// --- xdialog.cpp: dialog windows ---
ADDR init_dialog(ADDR parent, const char *style, const char *title);
int make_dialog(ADDR handle);
int set_dialog_call(ADDR handle, const char *key, tXCB4 callback, ADDR data);
int set_dialog_data(ADDR handle, const char *key, const char *value);

// --- xmenubar.cpp: the window's menubar ---
int add_menubar(ADDR handle, tXCB4 callback, tXBUTTON *table);
int set_menu_data(ADDR handle, Widget widget, const char *key);
int set_menubar_data(ADDR handle, const char *key, const char *value);
int free_menubar(ADDR handle);

// --- xstatbar.cpp: status bar ---
int add_statbar(ADDR handle);
int set_statbar_data(ADDR handle, const char *key, const char *value);
int show_ready_message(ADDR handle);
int show_wait_message(ADDR handle);

// --- xgraphs.cpp: graph windows ---
// draw_graphs option bits (0 stands for 0xFA): 0x10 x range from the points,
// 0x20 y range from the points, 0x40 the points as one polyline, 0x80 in the
// background colour (erase), 0x04 or 0x08 the time axis, 0x02 the flow axis
// on the left, 0x01 without 0x02 the mass-volume axis on the right.
ADDR init_graphs(ADDR parent, const char *style, const char *title);
int make_graphs(ADDR handle);
int set_graphs_data(ADDR handle, const char *key, const char *value);
int clear_graphs(ADDR handle);
int draw_graphs(ADDR handle, int bits, int number, tDD *points);

// --- xcanvas.cpp, xcanvas_actions.cpp: the drawing canvas and its actions ---
// set_canvas_call keys by first letter: B zoom box, G polygon, L polyline,
// U point pick, V vertical bar; NULL or empty disarms.  The callback gets
// (window, data, result address, action code or count).
int set_canvas_call(ADDR handle, const char *key, tXCB4 callback, ADDR data);
int set_canvas_data(ADDR handle, const char *key, const char *value);
int user_action(ADDR handle, const char *action);
int user_motion(ADDR handle, int x, int y);

// --- xviewer.cpp, xgeomap.cpp: the map viewer window ---
// Viewer keys: ACTION, CURSOR, N, E, W, S (requested edges), MAXX, MAXY,
// MINX, MINY (universe), LEGEND, MARGIN, RESCALE, SPLIT, ZOOMFACTOR.
// redraw_viewer flags: 1 everything, 2 rasters, 4 vectors, 8 point layers.
int set_viewer_data(ADDR handle, const char *key, const char *value);
char *get_viewer_info(ADDR handle, const char *key);
int redraw_viewer(ADDR handle, int flags);
int show_news(ADDR handle);
Widget *get_viewer_widget_ptr(ADDR handle, const char *key);
int add_viewer(ADDR handle);
ADDR init_viewer(ADDR parent, const char *style, const char *title);
int make_viewer(ADDR handle);
int clear_viewer(ADDR handle, const char *key);
Pixel get_viewer_pixel(ADDR handle, double longitude, double latitude);
double *get_geomap_info(ADDR handle, const char *key);

// --- xviewer.cpp: the universe a configuration gives ---
// The lines that refuse the universe the configuration's MAXX, MAXY, MINX
// and MINY (their values, NULL when absent) give over the viewer's present
// one, for each axis that is not one: "Configuration key MAXX (nan) is not
// a finite number\n" for each such key of the axis, else "Configuration
// key MINX (-60) is not less than MAXX (-66)\n", or "Configuration keys
// MINX (-90) and MAXX (-89.99999999999) are less than 0.1 second of arc
// apart\n" (the viewer's smallest extent); "" when the universe is one.
// A window that is no viewer yet starts from the universe a new viewer
// has.  The text lives until the next call.
const char *universe_refusal(ADDR handle, const char *maxx, const char *maxy, const char *minx,
                             const char *miny);

// --- xzoom.cpp: zooms of the map viewer ---
int zoom_at_center(ADDR handle, const char *key);
int zoom_on_cursor(ADDR handle, const char *key);
int zoom_to_box(ADDR handle);
int zoom_full(ADDR handle);
int zoomset_dialog(ADDR handle, const char *style);

// --- xclip.cpp: brings the screen up to date inside a callback ---
int flush_now(ADDR handle);

// --- xpline.cpp: overlays on the map viewer's window ---
// The polygon callback gets (window, data, the ring's tDD points with the
// first repeated at the end, the number of points).
int draw_pline(ADDR handle, const char *color, int number, const tDD *points);
int erase_pline(ADDR handle);
int draw_polygon(ADDR handle, const char *color, tXCB4 callback, ADDR data);
int erase_polygon(ADDR handle);
int free_polygon(ADDR handle);
int draw_polyline(ADDR handle);
int erase_polyline(ADDR handle);
// --- xcolor.cpp, xcatfile.cpp: application colours and colour cells ---
// The colours of the configuration (BGCOLOR, HICOLOR, VCOLOR01-16,
// THEME01-16, GRAYCOLORS), their cells allocated: 0, or -1 after a message.
int read_color_config(ADDR handle);
// Read-write cells of raster theme 1 to n - 1 (placeholder colours until a
// colour table is loaded), and their release; 0 or -1.
int grab_them_colors(ADDR handle, int32_t theme);
int free_them_colors(ADDR handle, int32_t theme);
// The dialog that changes the background ("B") or highlight ("H") colour.
void set_system_color(ADDR handle, const char *arg);
// The colour information file "$ORVEN_HOME/color_tables/<base>.<extn>" for a
// child program: the parent's themes listed in `themes` (ended by 0) become
// the child's themes 1, 2, ...; 0, or -1 when it could not be written (then
// no such file is left).  `path` is not used.
int make_attrib_file(ADDR handle, const char *path, const char *base, const char *extn,
                     int *themes);
// The child's side: the colours of the file named by the program's name and
// the extension of its option a, the file removed once read; a missing file
// makes the program one on its own, with the colours of its configuration.
int read_color_info(ADDR handle, const char *extn);

// --- xlayers.cpp: the application's layer table ---
// One row of a program's description table of map layers.  Row 0 is a
// header row, never loaded; a NULL label ends the table.  `type`'s first
// character is the kind: 'B' basin layer, 'R' raster, 'V' vector, 'P' point
// layer.  The label is kept by reference: it must outlive the table.
typedef struct xlayer_structure_tg {
  int32_t index;      // the row's position (0, 1, 2, ...)
  int32_t idx;        // set by add_layers: the layer's number, 0 when not added
  const char *label;  // shown in menus and the legend
  const char *code;   // configuration key whose value goes into `layer`, or NULL
  char *layer;        // catalogue name, or NULL
  const char *type;   // kind letter first
  int32_t theme;      // raster colour theme: 0 the grey ramp, 1 .. n - 1 thematic
} tXLAYER;
// get_layer_data keys (first letter): C colour name, P point colour name,
// D no-data value, N catalogue name, R raster header path, T kind letter,
// V vector header path.  get_layer_double knows D only.
int add_layers(ADDR handle, tXLAYER *table);
int add_layer(ADDR handle, const char *kind, const char *label, const char *layer, int32_t theme);
int chg_layer(ADDR handle, int32_t number, const char *layer, const char *path);
char *get_layer_data(ADDR handle, int32_t number, const char *key);
double get_layer_double(ADDR handle, int32_t number, const char *key);
// --- xraster.cpp: raster and basin layers on the map viewer ---
int draw_raster_layer(ADDR handle, int32_t number);
int erase_raster_layer(ADDR handle, int32_t number);
int load_sample_colors(ADDR handle, int32_t number);
int draw_raster_overlay(ADDR handle, int32_t number, double value, Pixel pixel);
// --- xxvector.cpp: line and area layers on the map viewer ---
// The processing callback gets (window, item, code, layer number): code 16
// at the start with the registered data, 64 per arc or object with its
// identifier, 32 at the end with the registered data.
struct vector_header_structure;
struct vector_arc_header_structure;
struct vector_object_header_structure;
int draw_vector_layer(ADDR handle, int32_t number);
int erase_vector_layer(ADDR handle, int32_t number);
int set_vector_attributes(ADDR handle, int32_t number, const char *key, const char *value);
int set_vector_processor(ADDR handle, Boolean drawtoo, int32_t number, tXCB4 callback,
                         ADDR calldata);
void nodraw_item(ADDR handle, int32_t number);
int process_vector_layer(ADDR handle, int32_t number);
int show_vector_object(ADDR handle, int32_t number, int32_t object);
struct vector_arc_header_structure *get_vector_arc_ptr(ADDR handle);
struct vector_object_header_structure *get_vector_obj_ptr(ADDR handle);
struct vector_header_structure *get_vector_header_ptr(ADDR handle);
// --- xxpiecon.cpp: point layers and basin outlets on the map viewer ---
int draw_piecon_layer(ADDR handle, int32_t number);
int erase_piecon_layer(ADDR handle, int32_t number);
int set_piecon_attributes(ADDR handle, int32_t number, const char *key, const char *value);
struct vector_header_structure *get_piecon_header_ptr(ADDR handle);
// --- xxorven.cpp: layer queries at a point (basin panels' block) ---
// Texts come back in the application's text buffer, valid until the next
// call that writes it.
// The raster cell of a raster or basin layer at a longitude and latitude,
// "%48.32e"; NULL when the point is outside the raster or on failure.
char *get_raster_value(ADDR addr, int32_t index, double x, double y);
// The same cell as a number; false for layer 0 or where get_raster_value
// gives NULL.  The query dialogs' rows read their rasters through it.
bool get_raster_number(ADDR addr, int32_t index, double x, double y, double *value);
// The basin (basin layer) or area object (vector layer) at a point; 0 none.
int32_t get_object_id(ADDR addr, int32_t index, double x, double y);
// The area object of vector layer `index` containing the point; 0 none.
int32_t get_polygon_id(ADDR addr, int32_t index, double x, double y);
// The name of a flow-direction code in the layer's attribute table; NULL
// when it has none.
char *get_flow_dir(ADDR addr, int32_t index, int direction);
// The attribute table of a basin or thematic raster layer; NULL otherwise.
char *get_table_name(ADDR addr, int32_t index);
// --- xzoom.cpp: zooms to an object and to a listed basin ---
// The request becomes the box of object `object` of vector layer `layer`;
// -1 without a report, the request unchanged, when that box lies outside
// the universe (the caller chooses the view instead).
int zoom_to_object(ADDR handle, int32_t layer, int32_t object);
// A map program's first view: the request becomes the box of object
// `object` of vector layer `layer` (layer 0: none) when that box opens a
// map (finite, and a part inside the universe that is more than a point or
// a line); else `fallback` (NULL: none) when it does; else the whole
// universe.  Returns 0, 1 or 2 for the view taken; -1 after reporting a
// handle that is no viewer.
int zoom_first_view(ADDR handle, int32_t layer, int32_t object, const tNEWS *fallback);
// A basin layer's selection panel "Zoom to a Basin"; a pick zooms to it.
int zoom_to_layer(ADDR handle, int32_t layer);
int zoom_to_layer_cb(ADDR panel, ADDR item, ADDR layer, ADDR text);
int zoom_to_layer_cb1(ADDR panel, ADDR data, ADDR arg3, ADDR arg4);
// Hides ("H") or frees ("K") the selection panel of a layer; -1 without a
// report for anything else, a layer number outside the table included.
int set_zoom_to_layer(ADDR handle, const char *key, int32_t layer);

// --- Units the windows show: lengths are stored in metres, areas in square
// kilometres and flows in cubic metres per second; English units show feet,
// square miles and cubic feet per second.  One definition each, from the
// international foot (0.3048 m) and mile (1609.344 m).
constexpr double ZENKIT_METRES_PER_FOOT = 0.3048;
constexpr double ZENKIT_FEET_PER_METRE = 3.280839895013123;       // 1 / 0.3048
constexpr double ZENKIT_SQ_MILES_PER_SQ_KM = 0.3861021585424458;  // 1 / 1.609344^2
constexpr double ZENKIT_SQ_KM_PER_SQ_MILE = 2.5899881103360003;   // 1.609344^2
constexpr double ZENKIT_CFS_PER_CMS = 35.314666721488585;         // 1 / 0.3048^3

#endif
