// The administration window's dialogs: the six layer dialogs (copy,
// remove, rename, compress, uncompress, archive/share), the restore dialog,
// the operational status windows, Start-Up and What's Busy.  Every routine
// with the X Toolkit callback signature is a callback; the builders without
// a suffix are the Files menu entries.
#ifndef ORVEN_KARVEL_SYSTEMS_DIALOGS_H
#define ORVEN_KARVEL_SYSTEMS_DIALOGS_H

#include "KARVEL_systems.h"
#include "common_external.h"

// The title prefix of every dialog: the window's caption
// (KARVEL_systems_caption), "KARVEL Systems" before the window has set it.
const char *KARVEL_systems_dialog_caption(void);

// --- KARVEL_systems_status.cpp: Operations Status and Update Table
// Statistics Status (records karvel_stat and update_stats_stat of the
// module frame; menu entries KARVEL_systems_01 and _02) ---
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

// --- The layer dialogs (KARVEL_systems_layer_dialogs.cpp,
// KARVEL_systems_copy_rename.cpp): builders 03 copy, 05 remove, 07 rename,
// 08 compress, 09 uncompress, 10 archive/share; _01 group chosen, _02 layer
// chosen, _03 action (10_03: client data 0 Archive, 1 Share), _04 Dismiss
// (Cancel for copy and rename), _05 Dismiss of copy and rename, _97 focus
// (_98 its hint), _99 destroyed ---
void KARVEL_systems_03(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_03_01(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_03_02(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_03_03(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_03_04(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_03_05(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_03_97(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_03_98(void);
void KARVEL_systems_03_99(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_05(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_05_01(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_05_02(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_05_03(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_05_04(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_05_97(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_05_98(void);
void KARVEL_systems_05_99(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_07(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_07_01(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_07_02(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_07_03(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_07_04(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_07_05(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_07_97(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_07_98(void);
void KARVEL_systems_07_99(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_08(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_08_01(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_08_02(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_08_03(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_08_04(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_08_97(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_08_98(void);
void KARVEL_systems_08_99(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_09(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_09_01(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_09_02(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_09_03(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_09_04(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_09_97(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_09_98(void);
void KARVEL_systems_09_99(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_10(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_10_01(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_10_02(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_10_03(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_10_04(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_10_97(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_10_98(void);
void KARVEL_systems_10_99(Widget widget, XtPointer client_data, XtPointer call_data);

// --- The restore dialog (KARVEL_systems_restore.cpp): _01 entry chosen, _02
// Restore, _08 Dismiss, _09 Enter in the directory box, _97 focus (_98 its
// hint), _99 destroyed ---
void KARVEL_systems_12(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_12_01(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_12_02(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_12_08(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_12_09(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_12_97(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_12_98(void);
void KARVEL_systems_12_99(Widget widget, XtPointer client_data, XtPointer call_data);

// Clears the state of every dialog of this header: no widget, nothing
// shown, nothing selected, no remembered names (main, before anything).
void KARVEL_systems_clear_dialogs(void);
// The same for each family.
void KARVEL_systems_clear_layer_dialogs(void);
void KARVEL_systems_clear_copy_rename(void);
void KARVEL_systems_clear_restore(void);
void KARVEL_systems_clear_startup(void);

#endif
