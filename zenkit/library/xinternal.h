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
};
extern struct xhooks_tg xhooks;

// --- xerror.cpp ---
int xerror1(tXWINDOW *window, const char *name, const char *text);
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

// The least of the viewer record that the canvas reads; the map viewer
// completes it.
typedef struct xviewer_structure_tg {
  tXCANVAS *pcan;
  tXWINDOW *pwin;
  tDD dPos;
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
// The footer's arithmetic: the width raised for k buttons, the first
// button's x and the step between buttons.
void xdialog_footer(int width, int buttons, int *new_width, int *first_x, int *step);

// --- xcolor.cpp (least of the application colours) ---
Boolean xalloc_xcolor(unsigned char option, Display *display, Colormap colormap,
                      unsigned char depth, XColor *xcolor, XColor **cache);
int xmake_xbg_color(tXWINDOW *window);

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

// --- xcanvas_actions.cpp (exposures) ---
// Draws a graph canvas's vertical bar again after its window was refreshed
// from the pixmap, when the canvas counts it as drawn; 0.
int xredraw_xvbar(tXWINDOW *window);

#endif
