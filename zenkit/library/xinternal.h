// Private records of the toolkit frame: the application object, the monitor,
// the window and its bars, cursor zones, configuration pairs and the
// database interface record, with the internal operations the sources share.
// Members keep their declaration order; the owners of members that later
// parts fill are named beside them.
#ifndef ORVEN_ZENKIT_XINTERNAL_H
#define ORVEN_ZENKIT_XINTERNAL_H

#include <X11/Intrinsic.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cpublic.h"
#include "zenkit.h"

// Object tags.
enum XOBJECT_TYPEs {
  XOBJ_NONE = 0,
  XOBJ_BUTTON = 1,
  XOBJ_CANVAS = 2,
  XOBJ_COLORBAR = 3,
  XOBJ_COLORBOX = 4,
  XOBJ_LABEL = 5,
  XOBJ_LEGEND = 6,
  XOBJ_LISTBOX = 7,
  XOBJ_MENUBAR = 8,
  XOBJ_RADIO = 9,
  XOBJ_SCALE = 10,
  XOBJ_TEAROFF = 11,
  XOBJ_TEXTBOX = 12,
  XOBJ_WINDOW = 112,
  XOBJECT_TYPES = 113
};

enum XUSAGETYPEs {
  XUSE_NONE = 0,
  XUSE_BANNER = 1,
  XUSE_DIALOG = 2,
  XUSE_GRAPHS = 3,
  XUSE_VIEWER = 4,
  XUSAGETYPES = 5
};

// Texts of the toolkit's error table, by enumerator.
enum XERR_MSGs {
  XERR_NONE = 0,
  XERR_ARG = 1,
  XERR_CASE = 2,
  XERR_INDEX = 3,
  XERR_NODB = 4,
  XERR_NOMEM = 5,
  XERR_NOWIN = 6,
  XERR_ORDER = 7,
  XERR_REQST = 8,
  XERR_TYPE = 9,
  XERR_MSGS = 10
};
extern const tSTRTABLE emsg[];

enum XMESSAGEs { XMSG_NONE = 0, XMSG_READY = 1, XMSG_WAIT = 2, XMESSAGES = 3 };
extern const tSTRTABLE xmsg[];

enum CURSORNAMEs {
  eDEFAULT = 0,
  eARROW = 1,
  eTCROSS = 2,
  eHAND1 = 3,
  eHAND2 = 4,
  ePENCIL = 5,
  ePOINTER = 6,
  eTARGET = 7,
  eXCUR = 8,
  eZOOM = 9,
  eCURSORNAMES = 10
};

// Application types (colour roles).
enum { XAPP_NONE = 0, XAPP_PARENT = 1, XAPP_CHILD = 2, XAPP_ORPHAN = 3 };

struct xapplication_structure_tg;
struct xwindow_structure_tg;
struct xpbullet_structure_tg;  // form item (form builders)
struct xpbutton_structure_tg;  // button record of a form item
struct xdialog_structure_tg;   // dialog part (dialog builders)
struct xgraphs_structure_tg;   // graphs part (graph windows)
struct xviewer_structure_tg;   // viewer part (map viewer)
struct xhelp_structure_tg;     // help window (xhelper_structure_tg)
struct xabout_structure_tg;    // about window (xpabout_structure_tg)

typedef struct xapplication_structure_tg tAPPLICA;
typedef struct xwindow_structure_tg tXWINDOW;
typedef struct xpbullet_structure_tg tXPBULLET;
typedef struct xpbutton_structure_tg tXPBUTTON;

// One configuration pair: key and value (NULL for a line without "=").
typedef struct tagTT {
  char *arg;
  char *val;
} tTT;

// One cursor zone.
typedef struct xczone_structure_tg {
  Boolean bDefined;
  struct xczone_structure_tg *prev;
  Widget widget;
} tXCZONE;

// Display facts (members in alphabetical order).
typedef struct xmonitor_structure_tg {
  // The rubber bands' own context (exclusive-or), made on first use; the
  // shared `gc` always copies.
  GC band_gc;
  Boolean bBusy;
  Pixel bg_pixel;
  Boolean bStore;
  Boolean bWait;
  Colormap colormap;
  int32_t depth;
  int16_t depth_pad;
  Display *display;
  Pixel fg_pixel;
  GC gc;
  Pixel hi_pixel;
  double max_rgb;
  int32_t max_size;
  double min_rgb;
  tDD mm_to_pix;
  tDD pix_to_mm;
  Window rootwindow;
  Screen *screen;
  int32_t scrn;
  tSS size_mm;
  tSS size_pix;
  Visual *visual;
  Cursor wait_cursor;
} tMONITOR;

// One raster colour cell and one named vector colour (colour state).
typedef struct {
  double start;
  double stop;
  int32_t pixel;
} xcolor_table;

typedef struct xvcolor_structure_tg {
  Pixel pixel;
  char *label;
} tXVCOLOR;

// One form item of a window's chain (newest first through prev).
struct xpbullet_structure_tg {
  int aa_bull;
  Boolean bReal;
  tXPBUTTON *button;
  tXBUTTON *buttons;
  tXCB4 cb1, cb2;
  Widget c_frame, c_area;
  int index;
  int items;
  char **list;
  int justify;
  tXPBULLET *prev;
  tXWINDOW *pwin;
  tSORTPAIR *table;
  int type;
  int value;
  Dimension wdth;
  Widget widget2;
};

// One button of a form item (newest first through prev).
struct xpbutton_structure_tg {
  tXPBULLET *bull;
  int index;
  tXPBUTTON *prev;
  int state;
  Widget widget3;
};

// The dialog part of a window; slot 0 of each array is not used.
typedef struct xdialog_structure_tg {
  int bMade;
  Widget button[6];
  tXCB4 call1, call2, call3, call4, call5;
  int cWhat[6];
  int cWhen[6];
  ADDR data1, data2, data3, data4, data5;
  int foot;
  int head;
  char *label[6];
  tXWINDOW *pwin;
} tXDIALOG;

// The menubar record of a window.
typedef struct xmenubar_structure_tg {
  int aa_menu;
  tXPBULLET *bullet;
  char cShow;
  Widget menubar;
  tXBUTTON *menulist;
  tXWINDOW *pwin;
} tMENUBAR;

// The status-bar record of a window.
typedef struct xstatbar_structure_tg {
  int aa_menu;
  tXPBUTTON *button;
  char cShow;
  Widget led_text[10];
  Widget msg_frame;
  Widget msg_text;
  int nLEDs;
  char *pMessage0;
  char *pMessage1;
  Widget pos_frame;
  Widget pos_text;
  tXWINDOW *pwin;
  Widget statbar;
} tSTATBAR;

typedef struct xbanner_structure_tg {
  Boolean bMade;
} tXBANNER;

// The database and message interface record.
typedef struct xorven_structure_tg {
  Boolean bUsed;
} tXORVEN;

struct xwindow_structure_tg {
  int32_t aa_wind;
  Boolean bCalled1;
  Boolean bExposed1, bFocused1;
  Widget bigform;
  Boolean bMade;
  Boolean bRerun;
  tXCB4 cb1_call;
  ADDR cb1_data;
  tXCB4 cb2_call;
  ADDR cb2_data;
  tXCB4 cbx_call;
  ADDR cbx_data;
  tXWINDOW *child;
  int32_t cModal;
  int32_t cResize;
  int32_t cStyle;
  int32_t cType;
  int32_t eUsage;
  uint16_t hght;
  int32_t nBars;
  tXWINDOW *next;
  tXWINDOW *parent;
  tAPPLICA *papp;
  tXBANNER *pBanner;
  struct xdialog_structure_tg *pDialog;
  struct xgraphs_structure_tg *pGraphs;
  struct xviewer_structure_tg *pViewer;
  tMENUBAR *pMenubar;
  tXWINDOW *prev;
  tSTATBAR *pStatbar;
  char *title;
  ADDR user_data;
  uint16_t wdth;
  Widget werror, widget0;
  Widget widget1;
  ADDR xid;
  tXPBULLET *bullet;
  int32_t bulletid;
  tSS nBeg, nBox, nMax, nMgn, nPos, nTab, nWas;
  int32_t nCols;
  Pixel pixel;
};

// The answer buffer `buff` of the information calls: this many characters
// (`buffsize`) and the terminator; answers longer than it are cut.
const uint32_t XAPP_BUFFER_CHARS = 255;

struct xapplication_structure_tg {
  XtAppContext appcontext;
  char *appname;
  char *apppath;
  char *apptitle;
  int32_t apptype;
  int32_t argc;
  char **argv;
  Boolean bAppLooped;
  Boolean bAppPartOne;
  Boolean bAppPartTwo;
  Boolean bAppRealized;
  Boolean bErrTrace;
  Boolean bExposeCalled;
  Boolean bFocusCalled;
  Boolean bFocused;
  Boolean bGrabbedGrays, bGrabbedVectors;
  Boolean bHideMenubar, bHideStatbar;
  Widget bigform;
  Boolean bInColor;
  Boolean bIsDrawingZoombox;
  Boolean bMade;
  Boolean bPgmTrace;
  Boolean bProcItems;
  Boolean bUserInterrupt;
  Boolean bUserCalled;
  char *buff;
  uint32_t buffsize;
  char *catextn;
  char *Configpath;
  Widget error_label;
  int32_t hConfig;
  uint16_t max_white;
  uint32_t msgsize;
  int32_t nHelpListRows, nHelpTextRows;
  int32_t nMaxWindows, nWindows;
  struct xabout_structure_tg *pAbout;
  tTT *pConfig;
  char *pDatabase, *pSchema;
  struct xhelp_structure_tg *pHelp;
  tMONITOR *pmon;
  char *pReadyMsg, *pWaitMsg;
  tXWINDOW *pwin;
  Widget toplevel;
  // colour state
  int32_t nRasterThemes;
  int32_t *nRasterColors;
  int32_t nVectorColors;
  Boolean *pixel_map;
  xcolor_table *pRasterColors;
  xcolor_table **pRasterTable;
  tXVCOLOR *pVectorColors;
  XColor *xcolors;
  int32_t bg_def_red, bg_def_green, bg_def_blue;
  int32_t hi_def_red, hi_def_green, hi_def_blue;
  int32_t cursor_dpth;
  tXCZONE *cursor_zone;
  tXCB4 xerror_call;
  ADDR xerror_data;
  tXCB4 xwarng_call;
  ADDR xwarng_data;
  int32_t eLoopAction;
  int32_t hLayers;
  void *layers;
  int32_t nLayers, nPiecons, nRasters, nVectors;
  void *pa_hdr, *po_hdr, *pp_hdr, *pr_hdr, *pv_hdr;
  ADDR pGIS;
  ADDR select_viewer;
  char *fmt10;
  char *fmt60;
  int32_t places;
  char *spacer;
  int32_t radix;
  int32_t units;
  int32_t xyorder;
  ADDR pHook;
  // the layer table: 1 while it exists, the colour table of thematic rasters
  int32_t nColorTable;
};

// --- xhooks.cpp: calls into parts built later -------------------------------
// Each is empty (NULL) until its owner registers it; the frame then skips the
// step, or, where a window's usage needs it, refuses the usage.
struct xhooks_tg {
  // the viewer usage: set-up (USAGE key), making (realisation) and release
  int (*init_viewer)(tXWINDOW *window);
  int (*make_viewer)(tXWINDOW *window);
  int (*free_viewer)(tXWINDOW *window);
  // viewer at the main loop's start (background pixel, layer counts, finish)
  int (*finish_viewer)(tXWINDOW *window);
  // RADIX and UNITS changes on a window with a viewer; BGCOLOR/HICOLOR follow-up
  void (*radix_changed)(tXWINDOW *window);
  void (*units_changed)(tXWINDOW *window);
  void (*viewer_colors)(tXWINDOW *window);
  // colours: defaults at realisation, cells and memory at tear-down
  int (*set_default_colors)(tXWINDOW *window);
  void (*free_colors)(tXWINDOW *window);
  // the layer table at tear-down
  void (*free_layers)(tXWINDOW *window);
  // The viewer's side of its canvas.  Priming: the map size, the legend in
  // full and the corner labels; redraws of the map (flags 0: what is
  // flagged) and of the whole viewer (after a resize).
  int (*viewer_map_size)(tXWINDOW *window);
  int (*viewer_legend)(tXWINDOW *window);
  int (*viewer_corner_labels)(tXWINDOW *window);
  int (*redraw_geomap)(tXWINDOW *window, int flags);
  int (*redraw_viewer)(tXWINDOW *window, int flags);
  // Backups: true when the vector layers are flagged and were redrawn
  // instead of the combine; after a combine, the viewer's flags; whether a
  // raster layer is in the drawing order (the image goes to the pixmap).
  Boolean (*viewer_redraws_vectors)(tXWINDOW *window);
  void (*viewer_backup_copied)(tXWINDOW *window);
  Boolean (*viewer_shows_rasters)(tXWINDOW *window);
  // The pointer in map coordinates (dPos) and the status bar's read-out.
  int (*show_viewer_pos)(tXWINDOW *window);
  // Zooms from keys and the wheel (public calls on the window handle).
  int (*zoom_on_cursor)(ADDR handle, const char *key);
  int (*zoom_to_box)(ADDR handle);
  int (*zoom_full)(ADDR handle);
  int (*zoom_at_center)(ADDR handle, const char *key);
  // Steps of the viewer's actions: zoom about the pointer, the zoom box and
  // the polygon by action code, and their rubber bands following the pointer.
  int (*zoomit)(tXWINDOW *window, int action);
  int (*mark_zoombox)(tXWINDOW *window, int action);
  int (*draw_zoombox)(tXWINDOW *window);
  int (*mark_polygon)(tXWINDOW *window, int action);
  int (*draw_polygon)(tXWINDOW *window);
  // Overlays on the canvas window after a refresh: "A" polylines, "M" polygon.
  int (*redraw_pline)(tXWINDOW *window, const char *key);
  // --- filled by the map layers and the basin panels ---
  // One layer of a drawing order (its number in the layer table): raster
  // into the image, vector and point layers into the pixmap.
  int (*draw_raster_layer)(tXWINDOW *window, int layer);
  int (*draw_vector_layer)(tXWINDOW *window, int layer);
  int (*draw_piecon_layer)(tXWINDOW *window, int layer);
  // The legend's drawing area in its pane, and its redraw with the flags of
  // a viewer redraw (1 in full, 2/4/8 the flagged layer kinds).
  int (*make_legend)(tXWINDOW *window);
  int (*redraw_legend)(tXWINDOW *window, int flags);
  // The basin query panel's texts after a change of radix.
  void (*basins_radix)(tXWINDOW *window);
  // The basin panel after a change of UNITS (the legend is redrawn first).
  void (*basins_units)(tXWINDOW *window);
};
extern struct xhooks_tg xhooks;

// --- xerror.cpp ---
int xerror1(tXWINDOW *window, const char *name, const char *text);
// xerror1 with the dialog kept above the top-level window of `over` (NULL:
// the program's window that holds the keyboard).
int xerror_over(tXWINDOW *window, Widget over, const char *name, const char *text);
int xtrace1(tXWINDOW *window);
// The console text of a report before realisation (without its final line end).
void xerror_console_text(const char *name, const char *text, char *buffer, size_t size);

// --- xapp.cpp ---
int xinit_xapp(tXWINDOW *window, const char *style);
ADDR xfree_xapp(tXWINDOW *window);
int xcall_appuser(tXWINDOW *window);
void xquit(tXWINDOW *window);
// Everything application_loop does before the Xt main loop; 0 or -1.
int xprepare_xloop(ADDR handle);
extern const char *xapp_fallback_resources[];

// --- xwindow.cpp ---
tXWINDOW *xget_xwindow_structure(ADDR handle, const char *name);
// Whether a record is a live window (known to the frame and tagged 112).
Boolean xwindow_is_live(const void *record);
// Whether a live window of `window`'s application other than `window`
// itself has a rubber band drawn (xband_in_progress).
bool xother_xband(const tXWINDOW *window);
tXWINDOW *xnew_xwindow(tXWINDOW *parent, const char *style, const char *title);
int xinit_xwindow(tXWINDOW *window, const char *style);
int xmake_more_widgets(tXWINDOW *window);
int xmake_xwindow(tXWINDOW *window);
int xinit_more_structs(tXWINDOW *window);
int xfree_more_stuff(tXWINDOW *window);
ADDR xfree_xwindow(tXWINDOW *window);
tXWINDOW *xfind_xwindow(tXWINDOW *parent, const char *style, const char *title);
int xcall_xuser(tXWINDOW *window);
void xwindow_cbf(Widget widget, XtPointer client, XtPointer call);
void xwindow_cbx(Widget widget, XtPointer client, XtPointer call);
// Window key arithmetic: a fraction of a screen size, the LEDS clamp.
int32_t xwindow_size_fraction(const char *value, int32_t screen_pixels);
int32_t xclamp_leds(int32_t value);

// --- xbanner.cpp ---
int xinit_xbanner(tXWINDOW *window);
int xmake_xbanner(tXWINDOW *window);
int xfree_xbanner(tXWINDOW *window);

// --- xconfig.cpp ---
int xread_xconfig(tXWINDOW *window, int32_t file);
// One configuration line split by the file format's rules; false when the
// line makes no pair.  *value is NULL for a line without "=".
bool xconfig_split_line(const char *line, std::string *key, std::string *value, bool *has_value);

// --- xsystem.cpp ---
char *xget_progname(tXWINDOW *window);
char *xget_progpath(tXWINDOW *window);
char *xget_workdir(tXWINDOW *window);
int xfree_apptype(tXWINDOW *window);
int xinit_apptype(tXWINDOW *window);

// --- xcursor.cpp ---
int xadd_xcursor_zone(tXWINDOW *window, Widget widget);
int xdel_xcursor_zone(tXWINDOW *window, Widget widget);
int xset_xcursor(tXWINDOW *window, int busy);
int xinit_xcursors(tXWINDOW *window);
int xmake_xcursor(tXWINDOW *window, int code);
int xfree_xcursors(tXWINDOW *window);
extern const tSTRTABLE xcursor_shapes[];

// --- xstatbar.cpp ---
int xshow_xmsg(tXWINDOW *window, const char *text);
int xshow_xpos(tXWINDOW *window, const char *text);
int xshow_xled(tXWINDOW *window, int n, const char *text);
int xfinish_statbar(tXWINDOW *window, Widget position);

// --- xbullet.cpp: form items and button records ---
tXPBULLET *xnew_xbullet(tXWINDOW *window, int type);
tXPBULLET *xget_xbullet_structure(tXWINDOW *window, int number, const char *name);
const char *xadjust_xbullet(tXWINDOW *window, const char *key);
// The cursor advance after an item of width w and height h placed at nPos.
void xadvance_xbullet(tXWINDOW *window, int w, int h);
void xfree_xbullet(tXPBULLET *bullet);
void xfree_xbullets(tXWINDOW *window);
tXPBUTTON *xnew_xbutton(tXPBULLET *bullet);
tXPBUTTON *xget_xbutton_structure(tXPBULLET *bullet, int number, const char *name);
void xfree_xbutton(tXPBUTTON *button);
// Font of a label key (exact, no prefix): tag, line height, character width.
int xlabel_font(const char *key, const char **tag, int *line_height, double *char_width);
// Width and height of a label text in a font.
void xlabel_size(const char *text, int line_height, double char_width, int *width, int *height);
// What every builder does after its rerun check: a made window is refused
// ("2"), the work form is made when missing.  False when the builder stops.
bool xbuilder_ready(tXWINDOW *window, const char *name);

// --- xmenubar.cpp ---
Widget xmake_xmenu(tXPBULLET *bullet, Widget parent, int row);
Widget xmake_xbutton(tXPBULLET *bullet, Widget parent, int row);
Widget xmake_xspacer(tXPBULLET *bullet, Widget parent);
void xmenubar_cb(Widget widget, XtPointer client, XtPointer call);
// The checks of a menu table made before any widget: 0 when good, else the
// report text ("Index Out of Order" or "reverse order").
const char *xcheck_menu_table(tXBUTTON *table);

// --- xradiobox.cpp, xscalebar.cpp, xtextbox.cpp ---
void xradiobox_cb(Widget widget, XtPointer client, XtPointer call);
void xscalebar_cb(Widget widget, XtPointer client, XtPointer call);
int xfree_radiobox(tXPBULLET *bullet);
int xfree_scalebar(tXPBULLET *bullet);
int xfill_xtextbox(tXWINDOW *window, tXPBULLET *bullet, const char *text);
// Leading blanks of a text in a box: `justify` 'R' or 'C', widths in pixels;
// `allowance` is what the field keeps beside its text (margins, shadows and
// highlight of both sides), at least 14.
int xtextbox_blanks(int box_width, int text_width, int blank_width, int justify, int allowance);
// Width in pixels of a width letter (P, S, M, L) of scales and text boxes; 0
// for another character.
int xitem_width(char letter);

// --- xlistbox.cpp, xcolorbox.cpp ---
int xfill_xlistbox(tXPBULLET *bullet, tSORTPAIR *pairs);
// The texts a fill shows, in the order it shows them: each cut to 256
// characters, trimmed, left-justified, sorted stably in the list order.
std::vector<std::string> xlistbox_lines(const tSORTPAIR *pairs);
int xfree_xlistbox(tXPBULLET *bullet);
void xlistbox_cb1(Widget widget, XtPointer client, XtPointer call);
void xlistbox_cb2(Widget widget, XtPointer client, XtPointer call);
void xcolorbox_cb(Widget widget, XtPointer client, XtPointer call);
// The red, green and blue of a colour box value "r g b " (0-255 each, every
// number followed by a blank): 0, or -2 to -10 as set_colorbox returns them.
int xcolorbox_parse(const char *value, int rgb[3]);
// A scrolled list on a work form: kind S, T or M (lines, width), at (x, y).
Widget xmake_xlist(tXWINDOW *window, int kind, int width, tXPBULLET *bullet);

// --- xhelp.cpp ---
typedef struct xhelp_structure_tg {
  char beg_chr;
  char command;
  Widget dialog;
  char end_chr;
  int32_t hfile;
  int32_t hpair;
  int is_filled;
  Widget list_box;
  char **msg;
  tSORTPAIR *pair;
  tAPPLICA *papp;
  int selection;
  char *text;
  Widget text_box;
  char *file_name;
} tXHELPER;
int xinit_xhelp_dialog(tXWINDOW *window);
int xmake_xhelp_dialog(tXWINDOW *window);
int xload_xhelp_list(tXWINDOW *window);
int xload_xhelp_text(tXWINDOW *window, int position);
int xhelp_command(tXWINDOW *window, const char *line);
int xfree_xhelp_dialog(tXWINDOW *window);
// A help file's line in a topic's text: 0 shown (its text in *shown, with
// its line feed), 1 the next topic's marker, 2 a command line, 3 dropped.
int xhelp_text_line(const char *line, std::string *shown);
// Whether a line (trimmed) starts a topic; its title (trimmed) in *title.
bool xhelp_topic_line(const char *line, std::string *title);
// Why a help file's line (`length` its bytes, the first line past its
// byte-order marks) cannot be read as written, NULL when it can: "holds a
// NUL byte" (its text would end there), or a topic marker behind bytes of
// a byte-order mark (line_mark_problem), whose topic would be lost.
const char *xhelp_line_problem(const char *line, uint32_t length);
// The one report of the lines of `file_name` not read as written: how many
// in all (`total`), the first of them ("Line 3 holds a NUL byte"), and how
// many more; empty when there are none.
std::string xhelp_unread_text(const char *file_name, const std::vector<std::string> &lines,
                              long total);

// --- xabout.cpp ---
typedef struct xabout_structure_tg {
  Widget about_dialog;
} tXPABOUT;
Widget xmake_xabout_dialog(tXWINDOW *window, const char *const *lines, const char *const *image);
int xfree_xabout_dialog(tXWINDOW *window);
// The parts of an XPM image: header numbers, colour keys and colour texts,
// pixel rows.  False with the report text in *error (empty for an
// undeclared pixel character, which is refused without a report).
struct xpm_image {
  int width = 0, height = 0, colors = 0;
  std::string keys;
  std::vector<std::string> color_names;
  std::vector<std::string> rows;
};
bool xpm_parse(const char *const *lines, xpm_image *image, std::string *error);

// --- xcanvas.cpp, xcanvas_actions.cpp: the drawing canvas and its actions ---
// Action codes from buttons and keys.
enum XACTIONs {
  XACT_NONE = 0,
  XACT_BEG = 1,
  XACT_END = 2,
  XACT_ONE = 3,
  XACT_TWO = 4,
  XACT_CUT = 5,
  XACT_CLR = 6,
  XACTIONS = 7
};
// The rubber band on a canvas.
enum XCAM_MOTIONs {
  XCAM_NONE = 0,
  XCAM_LINE = 1,
  XCAM_POLY = 2,
  XCAM_VBAR = 3,
  XCAM_ZOOM = 4,
  XCAM_MOTIONS = 5
};
// The armed action of a canvas.
enum XCAN_ACTIONs {
  XCAN_NONE = 0,
  XCAN_ONE = 1,
  XCAN_HLINE = 2,
  XCAN_PANIT = 3,
  XCAN_POLYGON = 4,
  XCAN_POLYLINE = 5,
  XCAN_TWO = 6,
  XCAN_USER = 7,
  XCAN_VBAR = 8,
  XCAN_ZOOMBOX = 9,
  XCAN_ZOOMIN = 10,
  XCAN_ZOOMOUT = 11,
  XCAN_ACTIONS = 12
};

// One rubber band: zoom box, polygon or vertical bar.
typedef struct xdoodler_structure_tg {
  int bDrawn;
  int more;
  XPoint orig;
  int pad;
  int32_t pairs;
  Pixel pixel;
  tDD *pline;
  XPoint pos1;
  XPoint pos2;
  int32_t room;
  tSS size;
} tXDOODLER;

// The canvas of a graph or viewer window.  The three client-side images
// hold wdth x hght elements of depth_pad / 8 bytes; each buffer belongs to
// its image.
typedef struct xcanvas_structure_tg {
  XImage *backup;
  char *backup_array;
  Pixel bg_pixel;
  tXPBULLET *bullet;
  XImage *combine;
  char *combine_array;
  tDD dCenter;
  tDD dCorner;
  tDD dPixToVal;
  tDD dValToPix;
  tDD dValue;
  int eAction;
  int eMotion;
  Pixel fg_pixel;
  Widget frame;
  Dimension hght;
  Pixel hi_pixel;
  XImage *image;
  char *image_array;
  tSS mgn;
  Pixmap pixmap;
  tXDOODLER *poly;
  Position pos_x, pos_y;
  tXCB4 user_call;
  ADDR user_data;
  Dimension wdth;
  Widget widget;
  Window window;
  tXDOODLER *zbox;
  double zoom_factor;
  int32_t ovly_number;
  int32_t *ovly_pairs;
  Pixel ovly_pixel;
  tDD *ovly_pline;
} tXCANVAS;

// --- map viewer: xviewer.cpp, xgeomap.cpp, xzoom.cpp, xclip.cpp, xpline.cpp ---

// The smallest distance kept between opposite edges of an extent: 0.1 second
// of arc.
const double XEPS = 1.0 / 36000.0;

// The legend part of a viewer.  The viewer writes the set-up values ('?',
// 'X', background pixel, margins 8 and 10, spacing 1.5); the legend's own
// drawing fills the rest.
typedef struct xlegend_structure_tg {
  tXPBULLET *bullet;
  char cShow;     // 'Y' shown, 'N' not, '?' not yet decided
  int32_t cSide;  // 'L' left, 'R' right, 'X' no pane
  Widget frame;   // the scrolled window the viewer makes
  Widget widget;  // the drawing area
  Window window;
  Pixmap pixmap;
  Widget scroll;
  uint16_t wdth, hght;
  Pixel bg_pixel;
  Pixel font_pixel;
  tSS mgn;
  int32_t next_row;
  XFontStruct *font;
  XFontStruct *t_font;
  int32_t font_size;
  float spacing;
} tXLEGEND;

// One map viewer: extents in decimal degrees (north, east, west, south),
// scales in pixels per degree.  Drawing orders hold layer numbers from
// their second entry on, ended by 0.
typedef struct xviewer_structure_tg {
  Boolean bRescale;
  int eNEWS;  // corner labels made: 8 north-west, 1 north-east, 2 south-west, 4 south-east
  double legratio;
  Widget news1;
  Widget news2;
  Widget ne_label, nw_label;
  tXCANVAS *pcan;
  tXLEGEND *pleg;
  int pos_wdth;
  tXWINDOW *pwin;
  Widget se_label, sw_label;
  Boolean bRecopyVectors;
  Boolean bRedrawPiecons;
  Boolean bRedrawRasters;
  Boolean bRedrawVectors;
  int nLayers, nPiecons, nRasters, nVectors;
  int *pPieconOrder, *pRasterOrder, *pVectorOrder;
  tDD dPos;
  // The pointer has been over the map: until then the read-out stays blank
  // rather than naming a corner the user never pointed at.
  Boolean bPosShown;
  tDD deg_to_pix;
  tDD pix_to_deg;
  tDD dOffCenter;
  tDD dOffCorner;
  tNEWS fit;
  tNEWS news;
  tNEWS req;
  tNEWS univ;
  tNEWS view;
} tXVIEWER;

tXCANVAS *xget_xcanvas_structure(tXWINDOW *window, const char *name);
int xset_xcanvas_call(tXWINDOW *window, const char *key, tXCB4 callback, ADDR data);
int xset_xcanvas_data(tXWINDOW *window, const char *key, const char *value);
int xmake_xcanvas(tXWINDOW *window);
int xprime_xcanvas(tXWINDOW *window);
int xcreate_xcanvas_images(tXWINDOW *window);
int xdelete_xcanvas_images(tXWINDOW *window);
int xclear_xcanvas(tXWINDOW *window, const char *key);
int xshow_xpixmap(tXWINDOW *window);
// Copies a part of the canvas's pixmap (the map) to its window.
void xcopy_map_area(tXWINDOW *window, int x, int y, unsigned width, unsigned height);
int xbackup_pixmap(tXWINDOW *window);
int xcopy_backup(tXWINDOW *window);
int xcopy_image(tXWINDOW *window);
int xredraw_xcanvas(tXWINDOW *window, int flags);
void xcan_expose_cb(Widget widget, XtPointer client, XtPointer call);
void xcan_input_cb(Widget widget, XtPointer client, XtPointer call);
void xcan_resize_cb(Widget widget, XtPointer client, XtPointer call);
void xcan_focus_eh(Widget widget, XtPointer client, XEvent *event, Boolean *dispatch);
void xcan_motion_eh(Widget widget, XtPointer client, XEvent *event, Boolean *dispatch);
// The drawing area's size in pixels for a size in millimetres (HGHT, WDTH):
// at least 1 mm, at most the screen's millimetres less 25.
int xcanvas_pixels(double millimetres, int screen_mm, int screen_pixels);
// The action code of a mouse button; -1 for a button without one.
int xcanvas_button_action(unsigned int button);
// What a key press does: an action code, a zoom ('a' .. 'x', Control keys
// only with exactly the Control mask), an arrow step, or nothing.
struct xcanvas_key {
  enum { NOTHING, ACTION, ZOOM, ARROW } kind = NOTHING;
  int action = XACT_NONE;
  char zoom = 0;  // the Control letter
};
xcanvas_key xcanvas_key_action(KeySym symbol, unsigned int state);
// The pointer's position after an arrow key, kept inside the canvas.
void xcanvas_arrow(KeySym symbol, int width, int height, int *x, int *y);
// Fills a buffer of `count` elements of `pad` bits with a pixel value.
void xcanvas_fill(char *buffer, size_t count, int pad, Pixel pixel);
// Lays the overlay pixels of `backup` (the values marked in `map`, of
// `map_size` entries) over `combine`: both images of one size and depth.
// `common` is the value the backup mostly holds (its background).
void xcanvas_combine(XImage *backup, XImage *combine, const Boolean *map, size_t map_size,
                     Pixel common);

int xuser_xaction(tXWINDOW *window, int action);
// The graphics context of the rubber bands, drawing `pixel` in exclusive-or,
// so that a second drawing takes a line off again; NULL without a display.
// Only the bands draw in exclusive-or: the shared context copies, so that
// a redraw of the map while a band is on it draws the map.
GC xband_gc(tXWINDOW *window, Pixel pixel);
// Gives up whatever a canvas is doing (a map viewer's or a graph window's),
// the one way every path ends a rubber band that is not finished: the band
// erased from the window, the busy flag cleared, the canvas disarmed
// (callback dropped) with its default cursor, and the ready text in the
// status line.  Nothing is applied.  `action`, the code that ends it
// (XACT_END, XACT_CUT, or XACT_TWO), goes to the band's own step.  Every
// input that is not the band's own, every arming of another interaction and
// every hiding or freeing of the window comes here while a band is drawn.
// Returns 0; -1 for a window without a canvas.
int xend_xband(tXWINDOW *window, int action);
// Whether a rubber band is on a canvas, the busy flag set for it: a polygon
// or a zoom box on a map viewer's, the vertical bar on a graph window's.
bool xband_in_progress(tXWINDOW *window);
// The busy flag after `window`'s band has ended: the monitor's one flag
// stays set while a band of another window of the application is drawn,
// so that ending one band leaves another's wait (and its menus) as it is.
void xrelease_xbusy(tXWINDOW *window);
// What the status line says to a menu chosen while a band holds the menus.
extern const char kMenusWaitHint[];
int xgraphs_xaction(tXWINDOW *window, int action);
int xviewer_xaction(tXWINDOW *window, int action);
int xdraw_xvbar(tXWINDOW *window, int action);
int xuser_xmotion(tXWINDOW *window, const char *source, int x, int y);
// The data value of the pointer's pixel on a graph canvas.
tDD xcanvas_value(const tXCANVAS *canvas);

// --- xgraphs.cpp: graph windows ---
enum XCOMPUTE_XSCALE_ARGUMENTs { eCX = 1, eCY = 2 };
typedef struct xgraphs_structure_tg {
  tXWINDOW *pwin;
  tXCANVAS *pcan;
  tNEWS news;
  tNEWS req;
  tDD ddSpan;
  tSS ssSpan;
  tSS origin;
  tSS pieces;
  XFontStruct *font;  // the axes' font, loaded at the first axis
  XPoint *pixels;     // pixel points of the last curve, kept for the next
  size_t room;        // capacity of pixels
} tXGRAPHS;
int xinit_xgraphs(tXWINDOW *window);
int xmake_xgraphs(tXWINDOW *window);
int xfree_xgraphs(tXWINDOW *window);
// The scale of one axis from the requested range and the canvas size: ticks,
// drawn range, pixel step and the canvas's conversion fields.  A range with
// no tick interval (flat, a single point, inverted) or a canvas too small for
// one pixel per interval leaves the axis's drawn range empty; nothing is
// divided by zero.
int xcompute_xscale(tXWINDOW *window, int axis);
int xdraw_axis(tXWINDOW *window, int letter, const char *title);
// The pixel of a value on a graph canvas (each coordinate truncated toward
// zero, kept within 16 bits).
XPoint xgraphs_pixel(const tXCANVAS *canvas, tDD value);
// The option bits of draw_graphs decoded (0 stands for 250).
struct xgraphs_bits {
  bool range_x = false, range_y = false, curve = false, erase = false;
  bool time_axis = false, flow_axis = false, mass_axis = false;
};
xgraphs_bits xgraphs_decode(int bits);
// A range key (MINX, MAXX, MINY, MAXY) on the requested range: the edge is
// set and the opposite edge pushed to keep eps between them.  The axis to
// recompute (eCX, eCY), 0 for another key.
int xgraphs_range_key(tNEWS *req, const char *key, double value, double eps);
// The tick label format of an axis by its value step.
const char *xgraphs_label_format(double step);

// --- xdialog.cpp ---
int xinit_xdialog(tXWINDOW *window);
int xmake_xdialog(tXWINDOW *window);
int xfree_xdialog(tXWINDOW *window);
void xdialog_cb(Widget widget, XtPointer client, XtPointer call);
// The footer button that dismisses a dialog as its Cancel would (labelled
// Cancel, Close, No or Exit, or the only button); 0 when there is none.
int xdialog_cancel_button(const tXWINDOW *window);
// Button `n` of a made dialog pressed: hidden, kept or freed as set, with its callback.
void xdialog_press(tXWINDOW *window, int n);
// The footer's arithmetic: the width raised for k buttons, the first
// button's x and the step between buttons.
void xdialog_footer(int width, int buttons, int *new_width, int *first_x, int *step);

// --- xcolor.cpp: application colours and colour cells ---
// X colour components run 0 to 65535; the configuration, the layer headers,
// the colour information file and the colour box carry 0 to 255.  One factor
// converts both ways, so a colour read, shown and written back stays the same.
const int XCOLOR_COMPONENT_SCALE = 256;
// Allocation with the nearest-colour fallback of displays of at most 8 bits:
// option 0 frees the cache's colormap copy, 1 starts a series sharing one
// copy, any other allocates the colour read-only.
Boolean xalloc_xcolor(unsigned char option, Display *display, Colormap colormap,
                      unsigned char depth, XColor *xcolor, XColor **cache);
int xmake_xbg_color(tXWINDOW *window);
// The palette (count 0 makes 1; 1-16), the theme cells' layout, the grey
// count a display can show (1, or 0 out of memory), the grey and vector
// read-write cells; each 0 or -1 after a report.
int xcreate_vector_ctbl(tXWINDOW *window, int32_t count);
int xcreate_raster_ctbls(tXWINDOW *window);
int xtest_xgray_colors(tXWINDOW *window, int32_t *count);
int xgrab_xgray_colors(tXWINDOW *window);
int xgrab_xvector_colors(tXWINDOW *window);
// One vector colour "Black" and a grey ramp of 32, for a program that read
// no colours.
int xset_default_colors(tXWINDOW *window);
// Release: grey cells, vector cells, the palette ("xfree_vc_memory"), the
// theme tables; xfree_xcolors runs them in the tear-down's order.
int xfree_xgray_colors(tXWINDOW *window);
int xfree_xvector_colors(tXWINDOW *window);
int xfree_xvector_memory(tXWINDOW *window);
int xfree_rc_memory(tXWINDOW *window);
void xfree_xcolors(tXWINDOW *window);
// The vector colour nearest to an RGB (16-bit components), between the
// init (1, or 0 out of memory) and the free.
int xinit_xfind_xcolor(tXWINDOW *window);
int32_t xfind_xcolor(tXWINDOW *window, unsigned short red, unsigned short green,
                     unsigned short blue);
int xfree_xfind_xcolor(tXWINDOW *window);
// The colour dialog's scales, Cancel (and close) and Apply.
int xscale_red_cb(ADDR window, ADDR value, ADDR item, ADDR unused);
int xscale_green_cb(ADDR window, ADDR value, ADDR item, ADDR unused);
int xscale_blue_cb(ADDR window, ADDR value, ADDR item, ADDR unused);
int xsystem_color_cb(ADDR window, ADDR data, ADDR code, ADDR unused);
int xsystem_color_cb2(ADDR window, ADDR data, ADDR code, ADDR unused);
// The entry of `colors` nearest to an RGB by the sum of absolute
// differences; the first of equally near entries; 0 for none.
int32_t xnearest_xcolor(const XColor *colors, int32_t count, long red, long green, long blue);
// Grey of cell `cell` of a ramp of `count` cells under white `max_white`.
unsigned short xgray_ramp_value(uint16_t max_white, int32_t count, int32_t cell);
// One colour value of the configuration: "r g b" (BGCOLOR, HICOLOR; the third
// number is the rest of the value) or, `named`, "r g b " and a name between
// double quotes (VCOLORnn).  Components come back times 256.
enum xcolor_value_fault {
  XCOLOR_GOOD = 0,
  XCOLOR_BAD_FORMAT = 1,   // a blank missing, first or second number unreadable
  XCOLOR_BAD_RANGE = 2,    // first or second number not 0-255
  XCOLOR_BAD_THIRD = 3,    // third number unreadable
  XCOLOR_THIRD_RANGE = 4,  // third number not 0-255
  XCOLOR_NO_QUOTE = 5      // a double quote missing around the name
};
int xcolor_config_value(const char *value, bool named, int32_t rgb[3], std::string *name);
// The standard-output message (a format taking the function name) of a fault
// of key kind 0 BGCOLOR, 1 HICOLOR, 2 VCOLOR; NULL for none.
const char *xcolor_config_message(int key, int fault);
// The colour keys of a configuration, as found through `lookup` (NULL for an
// absent key): components times 256 (-1 when not configured), the vector
// colours and theme counts in key order, the grey count (32 by default).
struct xcolor_settings {
  struct named {
    int32_t rgb[3] = {0, 0, 0};
    std::string name;
  };
  int32_t background[3] = {-1, -1, -1};
  int32_t highlight[3] = {-1, -1, -1};
  std::vector<named> vectors;
  std::vector<int32_t> themes;
  int32_t grays = 32;
};
// NULL, or the message of the first bad value.
const char *xread_xcolor_settings(const std::function<const char *(const char *)> &lookup,
                                  xcolor_settings *settings);
// Xt and the display opened when they are not yet (colours are read before
// realisation); false after a report.
bool xcolor_display_ready(tXWINDOW *window);
// 2^depth: the number of pixel values of the display.
int64_t xcolor_pixel_values(const tMONITOR *mon);
// A window with its application and monitor; else reported ("1") under `name`.
bool xcolor_window_ready(const tXWINDOW *window, const char *name);
// An XColor of 16-bit components for all three channels.
XColor xrgb_xcolor(long red, long green, long blue, Pixel pixel);
// A colour of the process: stored into the cell of *pixel on a display
// with writable cells, else allocated read-only (nearest-colour fallback,
// `cache` shared by a series) and *pixel replaced by the result.
void xput_xcolor(tMONITOR *mon, XColor *color, Pixel *pixel, XColor **cache);
// The per-theme counts and first-cell pointers of `themes` themes, zeroed;
// arrays of an earlier read are released first.  False out of memory.
bool xalloc_xtheme_arrays(tAPPLICA *app, int32_t themes);

// --- xcatfile.cpp: the colour information file ---
// What the file tells a child: components 0-255, the palette size and the
// vector colours (name, pixel), the cell count of the grey ramp and of each
// listed theme, every cell's pixel theme after theme.  `nocolors`: the file
// says "NOCOLORS".
struct xcat_contents {
  bool nocolors = false;
  int32_t background[3] = {0, 0, 0};
  int32_t highlight[3] = {0, 0, 0};
  int32_t palette = 0;
  std::vector<std::pair<std::string, long>> vectors;
  std::vector<int32_t> counts;
  std::vector<long> pixels;
};
// The file's text, one item a line, ended by an empty line.
std::string xcat_file_text(const xcat_contents &contents);
// Reads a file's text: XCAT_GOOD, XCAT_NOCOLORS, or XCAT_BAD for a first line
// of another kind, a file that ends early, a non-number where a number is
// due, a theme count outside 1-99, or a pixel outside 0 to pixel_limit - 1.
enum { XCAT_GOOD = 0, XCAT_NOCOLORS = 1, XCAT_BAD = -1 };
int xparse_xcat_file(const std::string &text, int64_t pixel_limit, xcat_contents *contents);
// Writes the file `name` for the listed themes (NULL: "NOCOLORS"): 0, or -1
// with no file of that name left.
int xmake_cat_file(tXWINDOW *window, const char *name, const int *themes);

// --- xctable.cpp: raster colour-table files and colour cells ---
typedef struct raster_header_structure raster_header;
// One record of a colour-table file: eight doubles (64 bytes), the value
// range and the colour at each end.
struct xctable_record {
  double start, stop;
  double red0, green0, blue0;
  double red1, green1, blue1;
};
// One cell as a load makes it: its value range and its colour.
struct xctable_cell {
  double start, stop;
  unsigned short red, green, blue;
};
// The records of a file's text: 0, or the step of the failure (1 the magic
// line, 2-25 the field of a record that failed).
int xparse_xctable_text(const std::string &text, std::vector<xctable_record> *records);
// Sorted by start (equal starts keep their order), then contiguous: 0, or
// step 31 (a start above its stop) or 32 (a start not the previous stop).
int xsort_xctable(std::vector<xctable_record> *records);
// The grey ramp of `count` cells over minimum to maximum.
std::vector<xctable_cell> xgray_ramp_cells(int32_t count, double minimum, double maximum);
// One cell a record with the record's colour: 0, or the step (1-8) of the
// test the file failed against the data range and the cell count.
int xexact_xctable_cells(const std::vector<xctable_record> &records, int32_t count, double minimum,
                         double maximum, std::vector<xctable_cell> *cells);
// The records holding minimum to maximum fitted to `count` cells (taken one
// a cell, grouped, or spread by value span up to the last cell): 0, or -1
// when no record holds the minimum or the maximum.
int xspread_xctable_cells(const std::vector<xctable_record> &records, int32_t count, double minimum,
                          double maximum, std::vector<xctable_cell> *cells);
// The data range seen in a window (degrees) of the raster, every step-th
// row and column of it; the header's range for a window covering the whole
// raster or lying outside it (no file read).  False after the file layer's
// report.
Boolean xstretch_xrange(raster_header *header, double west, double east, double south, double north,
                        int32_t step, double *minimum, double *maximum);
// The arguments of load_color_table but the cells, the raster and the
// results, with their defaults.
struct xctable_request {
  unsigned char store_colors = 0;  // 0 ranges only, 1 stored into the cells, other allocated
  unsigned char bit_depth = 8;
  int32_t number_pixels = 0;
  signed char selected_color_table = 0;  // 0 the grey ramp, 1-16 the header's files
  unsigned char maximize_contrast = 0;
  double min_lon = 0, max_lon = 0, min_lat = 0, max_lat = 0;
  double increment = 1;
  unsigned char range_supplied = 0;
  double dimmest = 0, brightest = 0;
  unsigned char exact_colors = 0;
};
Boolean xload_xcolor_table(const xctable_request &request, int32_t *number_pixels_used,
                           xcolor_table *pixels, raster_header *header, double *min_value,
                           double *max_value, Display *parent_display, Widget parent_widget);
// A colour table (or the grey ramp) into `pixels`: True, or False after a
// report under "load_color_table"; the message parent is the given widget
// during the call.
Boolean load_color_table(unsigned char store_colors, unsigned char bit_depth, int32_t number_pixels,
                         int32_t *number_pixels_used, xcolor_table *pixels, raster_header *header,
                         signed char selected_color_table, unsigned char maximize_contrast,
                         double min_lon, double max_lon, double min_lat, double max_lat,
                         double increment, double *min_value, double *max_value,
                         unsigned char range_supplied, double dimmest, double brightest,
                         unsigned char exact_colors, Display *parent_display, Widget parent_widget);

// --- xxdbase.cpp ---
int xinit_xdatabase(tXWINDOW *pwin, const char *dbname);
int xinit_xschema(tXWINDOW *pwin, const char *schema_name);
int xfree_xdatabase(tXWINDOW *pwin);

// --- xxorven.cpp ---
ADDR xinit_xorven_xface(tXWINDOW *pwin);
ADDR xset_xorven_xface(tXWINDOW *pwin, const char *arg, const char *val);
tXORVEN *xget_pars(tXWINDOW *pwin);
ADDR xfree_xorven_xface(tXWINDOW *pwin);
ADDR xget_xorven_info(tXWINDOW *pwin, const char *arg);

// --- xviewer.cpp: the map viewer window ---
extern const tSTRTABLE viewer_keys[];
int xinit_xviewer(tXWINDOW *window);
int xmake_xviewer(tXWINDOW *window);
int xfinish_xviewer(tXWINDOW *window);
int xfree_xviewer(tXWINDOW *window);
int xset_xviewer_data(tXWINDOW *window, const char *key, const char *value);
int xredraw_xviewer(tXWINDOW *window, int flags);
int xshow_news(tXWINDOW *window);
int xshow_xviewer_xpos(tXWINDOW *window);
int jjxviewer_compute_size(tXWINDOW *window);
// The viewer (with its canvas) of a window record; NULL after reporting
// `no_window` for no record or `no_viewer` for a window without viewer.
tXVIEWER *xviewer_checked(tXWINDOW *window, const char *name, const char *no_window,
                          const char *no_viewer);
// The window of a handle for a keyed viewer call; NULL after reporting
// `no_window` (invalid handle), "2" (NULL key) or "3" (no viewer).
tXWINDOW *xkeyed_viewer(ADDR handle, const char *name, const char *no_window, const char *key);
// The map point at the centre of canvas pixel (x, y).
tDD xviewer_point(const tXVIEWER *viewer, double x, double y);

// --- xgeomap.cpp: map geometry and redraw order ---
int xcompute_mapsize(tXWINDOW *window);
int xredraw_xgeomap(tXWINDOW *window, int flags);
int xredraw_rasters(tXWINDOW *window);
int xredraw_vectors(tXWINDOW *window);
int xredraw_piecons(tXWINDOW *window);
// The scale and extents of a viewer for a canvas of wdth x hght pixels with
// margins mgn, at mm_to_pix pixels per millimetre.  A canvas no larger than
// twice its margin keeps a usable size of one pixel.
void xmap_geometry(tXVIEWER *viewer, int wdth, int hght, tSS mgn, tDD mm_to_pix);
// Viewer-only twins of the canvas routines, kept for callers of the older
// interface.
int xxmake_xcanvas(tXWINDOW *window);
int xcreate_xgeomap_images(tXWINDOW *window);
int xdelete_xgeomap_images(tXWINDOW *window);
int xxclear_xcanvas(tXWINDOW *window, const char *key);
int xxshow_pixmap(tXWINDOW *window);
int yxbackup_pixmap(tXWINDOW *window);
int xxcopy_backup(tXWINDOW *window);
int xxcopy_image(tXWINDOW *window);

// --- xzoom.cpp: zoom operations ---
int xzoomit(tXWINDOW *window, int action);
int zoom_to_point_cb(ADDR handle, ADDR key, ADDR point, ADDR code);
int zoom_to_box_cb(ADDR handle, ADDR data, ADDR corners, ADDR code);
int zoomset_scale_cb(ADDR handle, ADDR value, ADDR, ADDR);
int xinit_xzoombox(tXWINDOW *window);
int xdraw_xzoombox(tXWINDOW *window);
int xfree_xzoombox(tXWINDOW *window);
int xmark_xzoombox(tXWINDOW *window, int action);
// Draws the zoom box being drawn again after a copy of the map covered it.
int xredraw_xzoombox(tXWINDOW *window);
// The request after a zoom about (x, y): letter I in, O out, P pan.
tNEWS xzoom_edges(const tNEWS &req, double x, double y, int letter, double factor);
// Whether a zoom to `box` shows it: it shares more than a point or an
// edge with the universe `univ` (a box of no width or height may lie on an
// edge).  A box that misses it would collapse onto the universe's edge.
bool xzoom_reaches(const tNEWS &box, const tNEWS &univ);
// Whether `box` can open a map on the universe `univ`: finite edges, and a
// part inside the universe about XEPS wide and high at least.  A point, a line,
// an inverted box or one outside the universe cannot: through the viewer's
// keys it would become one point.
bool xfirst_view_shows(const tNEWS &box, const tNEWS &univ);
// The universe the keys MAXX, MAXY, MINX and MINY give over `start` (the
// viewer's universe before them), unpushed: a key that is absent (NULL) or
// whose value is no finite number keeps its edge, as the viewer's keys do.
tNEWS xuniverse_of_keys(const tNEWS &start, const char *maxx, const char *maxy, const char *minx,
                        const char *miny);
// The lines that refuse the universe the keys give over `start`: for each
// axis, a key whose value is no finite number, or else an axis that is not
// one (west not below east, south not below north) or is narrower than
// XEPS, the viewer's smallest extent; each line names its keys and values.
// Empty when the universe is one.
std::string xuniverse_refusal(const tNEWS &start, const char *maxx, const char *maxy,
                              const char *minx, const char *miny);
// A finished zoom box made at least 3 x 3 pixels and kept off the canvas's
// right and bottom edges.
void xzoombox_settle(tXDOODLER *box, int wdth, int hght);

// --- xclip.cpp: clipping and coordinate text ---
int xclip_line(tXWINDOW *window, double x1, double y1, double x2, double y2, double *X1, double *Y1,
               double *X2, double *Y2);
int xclip_point(tXWINDOW *window, double x, double y);
// The clipper on an extent: the same results without a window.
int xclip_segment(const tNEWS &view, double x1, double y1, double x2, double y2, double *X1,
                  double *Y1, double *X2, double *Y2);
char *xform_latlon(tXWINDOW *window, double longitude, double latitude);
int xform_angle(tXWINDOW *window, char *buffer, double angle);
int xinit_odometer(tXWINDOW *window);
int xfree_odometer(tXWINDOW *window);
int xshow_odometer(tXWINDOW *window, int item, int items);

// --- xpline.cpp: overlay polylines and the digitised polygon ---
int xredraw_xpline(tXWINDOW *window, const char *key);
int xdraw_xpline(tXWINDOW *window, int number, const tDD *points, int size, XPoint *buffer);
int xdraw_lines(tXWINDOW *window, XPoint *points, int count);
int xshow_lines(tXWINDOW *window, tDD first, tDD second);
int xmark_xpolygon(tXWINDOW *window, int action);
// Draws again, in XOR, the rubber lines of the polygon being marked as they
// were on the window before a copy of the map covered them.
int xredraw_xband(tXWINDOW *window);
int xinit_xpolygon(tXWINDOW *window);
int xfree_xpolygon(tXWINDOW *window);
int xdraw_xpolygon(tXWINDOW *window);
int xinit_xpolyline(tXWINDOW *window);
int xfree_xpolyline(tXWINDOW *window);
int xdraw_xpolyline(tXWINDOW *window);
// The strokes of one polyline clipped to `view`, in pixels: each finished
// stroke goes to `draw` (two or more points are connected lines, one is a
// point).  At most `most` points per stroke; 0, or -1 for a clipper result
// out of range.
typedef void (*xstroke_sink)(void *context, const XPoint *points, int count);
int xpline_strokes(const tXVIEWER *viewer, int number, const tDD *points, int most, XPoint *buffer,
                   xstroke_sink draw, void *context);
// --- xcanvas_actions.cpp (exposures) ---
// Draws a graph canvas's vertical bar again after its window was refreshed
// from the pixmap, when the canvas counts it as drawn; 0.
int xredraw_xvbar(tXWINDOW *window);

// --- map layers: xlayers.cpp, xraster.cpp, xlegend.cpp, xxvector.cpp, xxpiecon.cpp ---
typedef struct raster_header_structure raster_header;
typedef struct vector_header_structure vector_header;

// Raster attributes of a raster or basin layer.  pColors points at the
// application's pointer to the theme's first cell, so the layer follows its
// theme's current cells; nColors is the theme's cell count, then the count
// the last colour load used.
typedef struct xraster_attributes_tg {
  Boolean bThematic;
  char *data_units;
  double no_data_value;
  int32_t nColors;
  int32_t nThemes;
  xcolor_table **pColors;
  char *theme_file;
  tSORTPAIR *themes;
} tRASTER_ATTRIBUTES;

// Line attributes of a vector or basin layer; drawing reads only `pixel`.
typedef struct xvector_attributes_tg {
  int32_t color_index;
  int32_t line_style;   // 0 solid, 1 on-off dash, 2 double dash
  uint32_t line_width;  // 0 to 10
  int32_t object_type;  // '0' point, '1' line, '2' area
  Pixel pixel;
} tVECTOR_ATTRIBUTES;

// Point colour of a point layer or of a basin layer's outlets.
typedef struct xpiecon_attributes_tg {
  Pixel pixel;
  int32_t color_index;
} tPIECON_ATTRIBUTES;

// One layer of the application's layer table (slot 0 is a blank record of
// kind '?'; layers are slots 1 to nLayers).  Texts but `label` and the
// attribute records are owned by the table.
typedef struct xlayer_attributes_tg {
  Boolean bChanged;
  Boolean bDraw;
  Boolean draw_process;
  int32_t index;
  Boolean is_any_item_drawn;
  const char *label;
  char *layer_name;
  char *path_raster;
  char *path_vector;
  ADDR select_dialog;
  int32_t select_items;
  tSORTPAIR *select_list;
  int32_t select_listbox;
  char *table_name;
  char type;
  tXCB4 xproccall;
  ADDR xprocdata;
  tPIECON_ATTRIBUTES *p_att;
  tRASTER_ATTRIBUTES *r_att;
  tVECTOR_ATTRIBUTES *v_att;
} tGISLAYER;

// The layer record of number n (1 .. nLayers), NULL outside.
tGISLAYER *xget_xlayer(tAPPLICA *app, int32_t number);
int xinit_xlayers(tXWINDOW *window);
int xfree_xlayers(tXWINDOW *window);
int xload_xlayer_data(tXWINDOW *window, tGISLAYER *layer, const char *name, const char *path);
int xread_basin_header(tXWINDOW *window, raster_header *header, char *path);
// The vector colour nearest to a layer colour of 0-255 components.
int32_t xlayer_color_index(tXWINDOW *window, int red, int green, int blue);
// A drawing order of `room` slots (slot 0 holds no layer, the shown layers
// follow bottom to top, ended by 0): its topmost layer (0 when empty),
// a layer taken out (false when absent), a layer put on top (false when
// full).
int xorder_top(const int *order, int room);
// A window with its application and a layer record, else "1" or "2"
// reported under `name`.
bool xcheck_xlayer_args(tXWINDOW *window, tGISLAYER *layer, const char *name);
// Layer `number` of kind `kind` or 'B': 0, else -1 after a report under
// `name` ("1", "Layer not available", "Layer out of range", "Unknown layer
// type").
int xtest_xlayer_kind(tXWINDOW *window, const char *name, int32_t number, char kind);
// The label of vector colour `index` of a layer of kind `kind` or 'B';
// NULL after a report ("Programmer Error", "2", "bad type", "5").
char *xlayer_color_label(tXWINDOW *window, tGISLAYER *layer, const char *name, char kind,
                         int32_t index);
bool xorder_remove(int *order, int room, int number);
bool xorder_append(int *order, int room, int number);

// Raster drawing.  The canvas columns first..final that a raster covers and
// the raster column of each (clamped to the raster), the canvas rows
// likewise with their raster rows: plain arithmetic of the mapping.
struct xraster_span {
  int first = 0, final = -1;
  std::vector<int32_t> cells;  // raster column or row of each canvas column or row
};
xraster_span xraster_columns(const tXVIEWER *viewer, int width, raster_header *header);
xraster_span xraster_rows(const tXVIEWER *viewer, int height, raster_header *header);
// Whether a box (west, east, south, north) misses the view: the east and
// south edges of the view are not in it.
bool xbox_outside_view(const tNEWS &view, double min_x, double max_x, double min_y, double max_y);
// The cell of a value among n cells: the first of 0 .. n - 2 whose stop is
// above it, else n - 1.
int32_t xraster_cell(const xcolor_table *cells, int32_t count, double value);
int xdraw_xraster(tXWINDOW *window, tGISLAYER *layer);
int xload_xraster_colors(tXWINDOW *window, tGISLAYER *layer, double *minimum, double *maximum);
int xinit_xraster_loop(tXWINDOW *window, tGISLAYER *layer);
int xloop_xraster(tXWINDOW *window, tGISLAYER *layer);
int xfree_xraster_loop(tXWINDOW *window, tGISLAYER *layer);
int xtest_xraster_layer(tXWINDOW *window, const char *name, int32_t number);
// Forgets the last colour load, so the next one loads.
void xforget_xraster_colors();

// The legend.
int xmake_xlegend(tXWINDOW *window);
int xredraw_xlegend(tXWINDOW *window, int32_t mode);
int xshow_xlegend(tXWINDOW *window);
void xleg_expose_cb(Widget widget, XtPointer client, XtPointer call);
int xcreate_xleg_image(tXWINDOW *window);
int xdelete_xleg_image(tXWINDOW *window);
int enlarge_xleg_image(tXWINDOW *window, uint16_t width, uint16_t height);
int xredraw_piecon_leg(tXWINDOW *window);
int xredraw_vector_leg(tXWINDOW *window);
int xredraw_raster_leg(tXWINDOW *window);
// The text of a point entry: a basin layer's label without a final 's' or
// 'S' in "%s Outlets" (at most 55 characters of it), another label as it is
// (at most 63).
std::string xlegend_point_text(const char *label, char type);
// The units line and the value multiplier of a raster's units text.
void xlegend_units(const char *data_units, int32_t app_units, std::string *text,
                   double *multiplier);
// The surface ramp's label step and box height for n cells and a character
// height.
void xlegend_ramp(int32_t cells, int char_height, int32_t *step, int32_t *box_height);
// A ramp label: the integer part of value in decimal at any magnitude; a
// value past what a 64-bit integer holds in exponent form ("nan", "inf"
// as printf writes them).
std::string xlegend_value_text(double value);
// The legend image's largest side: the X protocol's 16-bit signed sizes.
const int32_t XLEGEND_MAX_SIDE = 32767;

// Vector drawing.
enum ORVENARCFLAGs { INIT_ARC = 0, NEXT_ARC = 1, THIS_ARC = 2, FREE_ARC = 3 };
enum ORVENOBJFLAGs { INIT_OBJ = 0, NEXT_OBJ = 1, THIS_OBJ = 2, FREE_OBJ = 3 };
// Processing callback codes.
enum { XVEC_CB_START = 16, XVEC_CB_END = 32, XVEC_CB_ITEM = 64 };
int xdraw_xvector_layer(tXWINDOW *window, tGISLAYER *layer);
int xinit_xvector_loop(tXWINDOW *window, tGISLAYER *layer);
int xloop_xvector(tXWINDOW *window, tGISLAYER *layer);
int xfree_xvector_loop(tXWINDOW *window, tGISLAYER *layer);
char *xget_xvector_color(tXWINDOW *window, tGISLAYER *layer);
int xtest_xvector_layer(tXWINDOW *window, const char *name, int32_t number);
// Items shown between two refreshes by a layer's item count.
int32_t xvector_show_frequency(uint32_t items);

// Point layers.
int xdraw_xp_layer(tXWINDOW *window, tGISLAYER *layer);
int xinit_xpiecon_loop(tXWINDOW *window, tGISLAYER *layer);
int xloop_xpiecon(tXWINDOW *window, tGISLAYER *layer);
int xfree_xpiecon_loop(tXWINDOW *window, tGISLAYER *layer);
char *xget_xpiecon_color(tXWINDOW *window, tGISLAYER *layer);
Boolean xread_outlet_points(const char *table_name, vector_header *header);
// The square of a point (x, y) on the canvas: corners in pixels, 3 to 9
// pixels a side.
struct xpoint_square {
  int west, east, north, south;
};
xpoint_square xpiecon_square(tDD corner, tDD deg_to_pix, double x, double y);
// A canvas pixel coordinate (the integer part) saturated to the X
// protocol's 16-bit range, so that a point far off a deeply zoomed canvas
// stays off it; NaN goes to the low end (xpline.cpp).
int16_t xpixel_coordinate(double value);

// --- xxorven.cpp, xxtables.cpp: layer boxes, vector kinds, column readers ---
// The box of vector or basin layer `index` (item 0) or of one of its arcs or
// area objects: 0 filled, -1 failed.
int xget_vector_news(ADDR addr, int32_t index, int32_t itemid, tNEWS *news);
// The object type of a vector or basin layer: POINT_TYPE, LINE_TYPE or
// AREA_TYPE, 0 after a report.
enum ORVENOBJTYPEs { POINT_TYPE = 1, LINE_TYPE = 2, AREA_TYPE = 3 };
int xget_xvector_type(tXWINDOW *pwin, tGISLAYER *pgis);
// The window of a handle and its layer `index`: NULL after reporting
// `no_window` (no window) or "2" (no such layer) under `name`.
tGISLAYER *xquery_xlayer(ADDR addr, int32_t index, const char *name, const char *no_window,
                         tXWINDOW **window);
// One named column of a fetched row as a number or as text (at most `size`
// characters and a terminator): 0 read, -1 not.
struct sqlda;
int xload_xtable_double(struct sqlda *record, const char *fld, double *data);
int xload_xtable_string(struct sqlda *record, const char *fld, char *data, int size);
// The "name" of the first row of `table` whose `column` equals `value`,
// trimmed at both ends, into the application's buffer; NULL when no row
// matched or a step failed (the table layer has reported it).
char *xload_xfirst_name(tAPPLICA *app, const char *table, const char *column, double value);
// One fetched column's place in a record: how it is converted, its offset
// and size, and for texts the characters kept (the host buffer less its
// terminator).  A NULL column leaves the record's zeros.
enum xrow_kind {
  XROW_SHORT = 0,       // int16_t, truncated and held to its range
  XROW_LONG = 1,        // int32_t, the same
  XROW_REAL = 2,        // double
  XROW_WHOLE = 3,       // double truncated toward zero
  XROW_TEXT = 4,        // left-justified, trailing blanks cut
  XROW_TEXT_RIGHT = 5,  // trailing blanks cut
  XROW_TEXT_RAW = 6     // as fetched
};
typedef struct xrow_slot_tg {
  int kind;
  size_t offset;
  size_t size;
  size_t keep;
} tXROWSLOT;
typedef struct pg_result PGresult;
// Row `row` of a result, column k into slot k of `record`.
void xcopy_xrow(const PGresult *result, int row, const tXROWSLOT *slots, size_t count,
                void *record);
// --- xxbasin3.cpp: the basin query panel's arithmetic ---
// Stored lengths are metres and areas square kilometres; English units
// show feet and square miles.
struct xbasin_units {
  double length = 1, area = 1;
  const char *length_label = "m";
  const char *area_label = "sq km";
};
// The factors and labels of an application's UNITS ('E' English, other
// letters metric).
xbasin_units xbasin_query_units(int32_t units);
// "%4.0f" or "%8.2f" (the format given) of value times factor.
std::string xbasin_number(const char *format, double value, double factor);
// A latitude or longitude in a RADIX (10 decimal degrees, 60 degrees,
// minutes and whole seconds): the common coordinate format is set to it,
// the text trimmed; "" for a value out of range.
std::string xbasin_coordinate(int32_t radix, bool latitude, double value);
// The point-type toggles after a basin of point type `type` is shown:
// F forecast, D data point, R neither, other letters leave them.
void xbasin_point_type(char type, int *forecast, int *data_point);
// Whether the row of zone k (1 to 6) shows a value for `zones` zones.
bool xbasin_zone_shown(int k, int zones);
// The query panel (NULL while none was made) and its row tables: 'Q' the
// basin rows, 'E' the elevation rows (item numbers in n1, n2, n3).
ADDR xquery_basins_panel(void);
tXTRIBOX *xquery_basins_rows(char table);
// --- xxbasins.cpp ---
// Releases a list of (identifier, name) pairs ended by a NULL name: the
// names, the array; *list NULL and *items 0 after.
void xfree_xname_pairs(tSORTPAIR **list, int32_t *items);

#endif
