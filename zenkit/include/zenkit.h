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

#include <cstdint>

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

// --- xmenubar.cpp: the window's menubar ---
int set_menubar_data(ADDR handle, const char *key, const char *value);
int free_menubar(ADDR handle);

// --- xstatbar.cpp: status bar ---
int add_statbar(ADDR handle);
int set_statbar_data(ADDR handle, const char *key, const char *value);
int show_ready_message(ADDR handle);
int show_wait_message(ADDR handle);

#endif
