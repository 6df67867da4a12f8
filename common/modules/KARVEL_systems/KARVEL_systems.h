// The administration program's own routines: the batch options, the
// catalogue installation, the loop over every layer and the help text.
#ifndef ORVEN_KARVEL_SYSTEMS_H
#define ORVEN_KARVEL_SYSTEMS_H

#include "common_external.h"

// Installs the catalogue tables from the schema files of an installation
// directory (trimmed in place); every table exists afterwards on success.
Boolean KARVEL_systems_16(char *install_directory);
// The compress and uncompress workers: a raster layer's data file is
// compressed or expanded and its header rewritten; *raster tells whether the
// layer was a raster (other layers are left unchanged and succeed).
Boolean KARVEL_systems_08_05(const char *layer, unsigned char *raster);
Boolean KARVEL_systems_09_05(const char *layer, unsigned char *raster);
// Archives and removes (mode 0) or shares (mode 1) every valid layer.
Boolean KARVEL_systems_17(unsigned char mode);
// Prints the help text, reading one character after each page.
void KARVEL_systems_92(void);

// --- window mode: the main window's menus (KARVEL_systems_window.cpp) ---
// Launch (Files viewer entry, client data 0, and the "KARVEL Systems" menu,
// 1 to 5): the row's program is started detached through PATH; one that
// cannot be executed is reported (303, the row's name).
void KARVEL_systems_00(Widget widget, XtPointer client_data, XtPointer call_data);
// "Archive GIS Layer Status": every archive code.
void KARVEL_systems_11(Widget widget, XtPointer client_data, XtPointer call_data);
// "Display Messages": the message board.
void KARVEL_systems_15(Widget widget, XtPointer client_data, XtPointer call_data);
// Focus of the main window: messages over it and the hint "Select " +
// caption + " menu item ..." (_98).
void KARVEL_systems_97(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_98(void);
// Exit, and the window manager's close: 0, or 255 when the database close fails.
void KARVEL_systems_99(Widget widget, XtPointer client_data, XtPointer call_data);
// Builds the Files menu and, without zenkit, the "KARVEL Systems" menu;
// false when a launch entry cannot be checked (verify_module).
Boolean KARVEL_systems_menus(Widget menu_bar, unsigned char zenkit);
// The window's shell and caption, for the focus hint and the dialogs.
extern Widget KARVEL_systems_parent;
extern const char *KARVEL_systems_caption;

// --- the entries whose windows and dialogs live in their own files
// (KARVEL_systems_pending.cpp until they are built) ---
// "KARVEL Operations Status", "Update Table Statistics Status".
void KARVEL_systems_01(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_02(Widget widget, XtPointer client_data, XtPointer call_data);
// "Copy GIS Layer", "Remove GIS Layer", "Rename GIS Layer".
void KARVEL_systems_03(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_05(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_07(Widget widget, XtPointer client_data, XtPointer call_data);
// "Compress GIS Layer", "Uncompress GIS Layer", "Archive/Share GIS Layer".
void KARVEL_systems_08(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_09(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_10(Widget widget, XtPointer client_data, XtPointer call_data);
// "Restore GIS Layer".
void KARVEL_systems_12(Widget widget, XtPointer client_data, XtPointer call_data);
// "KARVEL Systems Start-Up", "What's Busy".
void KARVEL_systems_13(Widget widget, XtPointer client_data, XtPointer call_data);
void KARVEL_systems_14(Widget widget, XtPointer client_data, XtPointer call_data);

#endif
