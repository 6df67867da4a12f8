// The administration window's dialogs: the six layer dialogs (copy,
// remove, rename, compress, uncompress, archive/share), the restore dialog,
// the operational status windows, Start-Up and What's Busy.  Every routine
// with the X Toolkit callback signature is a callback; the builders without
// a suffix are the Files menu entries.
#ifndef ORVEN_KARVEL_SYSTEMS_DIALOGS_H
#define ORVEN_KARVEL_SYSTEMS_DIALOGS_H

#include "common_external.h"

// The title prefix of every window (the module caption).
extern char module_caption[129];

// --- KARVEL_systems_status.cpp: Operations Status and Update Table
// Statistics Status.  bulletin_board is set while the window exists.
struct karvel_status {
  Widget bulletin_board;
  const char *caption;
  Widget parent;
};
struct update_stats_status {
  Widget bulletin_board;
  const char *caption;
  Widget parent;
};
extern struct karvel_status karvel_stat;
extern struct update_stats_status update_stats_stat;

void karvel_status(void);     // opens and fills; nothing when open
void karvel_status_00(void);  // refresh
void karvel_status_01(Widget widget, XtPointer client_data, XtPointer call_data);  // Update
void karvel_status_02(Widget widget, XtPointer client_data, XtPointer call_data);  // Dismiss
void karvel_status_97(Widget widget, XtPointer client_data, XtPointer call_data);  // focus
void karvel_status_98(void);                                                       // its hint
void karvel_status_99(Widget widget, XtPointer client_data, XtPointer call_data);  // destroyed
void update_stats_status(void);
void update_stats_status_00(void);
void update_stats_status_01(Widget widget, XtPointer client_data, XtPointer call_data);
void update_stats_status_02(Widget widget, XtPointer client_data, XtPointer call_data);
void update_stats_status_97(Widget widget, XtPointer client_data, XtPointer call_data);
void update_stats_status_98(void);
void update_stats_status_99(Widget widget, XtPointer client_data, XtPointer call_data);

// --- KARVEL_systems_startup.cpp: Start-Up (13) and What's Busy (14), both
// over user_msg.top (the main window) ---
void KARVEL_systems_13(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_13_01(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_13_02(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_13_97(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_13_98(void);
void KARVEL_systems_13_99(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_14(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_14_00(void);
void KARVEL_systems_14_01(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_14_02(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_14_97(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_14_98(void);
void KARVEL_systems_14_99(Widget widget, XtPointer client_data, XtPointer call_data);
// The open Start-Up and What's Busy windows (null while closed).
Widget KARVEL_systems_startup_window(void);
Widget KARVEL_systems_whats_busy_window(void);

// Clears the state of every dialog of this header: no widget, nothing
// shown, nothing selected, no remembered names (main, before anything).
void KARVEL_systems_clear_dialogs(void);
// The same for each family.
void KARVEL_systems_clear_layer_dialogs(void);
void KARVEL_systems_clear_restore(void);
void KARVEL_systems_clear_startup(void);

#endif
