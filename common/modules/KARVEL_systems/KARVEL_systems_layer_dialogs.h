// The six layer dialogs (copy, remove, rename, compress, uncompress,
// archive/share): their state, the pattern they share, and how each keeps
// the others' layer lists in step.  The copy and rename dialogs add their
// text boxes (KARVEL_systems_copy_rename.cpp); the restore dialog refills
// them after a restore.
#ifndef ORVEN_KARVEL_SYSTEMS_LAYER_DIALOGS_H
#define ORVEN_KARVEL_SYSTEMS_LAYER_DIALOGS_H

#include <string>

#include "KARVEL_systems_dialogs.h"

// Per dialog: the dialog (null until built and after it is destroyed), its
// shown flag, the 1-based positions of its selected group and layer (0
// none) and its group and layer lists.
extern Widget copy_bb, remove_bb, rename_bb, compress_bb, uncompress_bb, archive_GIS_bb;
extern unsigned char copy_open, remove_open, rename_open, compress_open, uncompress_open,
    archive_open;
extern int32_t copy_group, remove_group, rename_group, compress_group, uncompress_group,
    archive_GIS_group;
extern int32_t copy_layer_p, remove_layer_p, rename_layer_p, compress_layer, uncompress_layer,
    archive_GIS_layer;
extern Widget copy_groups, remove_groups, rename_groups, compress_groups, uncompress_groups,
    archive_GIS_groups;
extern Widget copy_layers, remove_layers, rename_layers, compress_layers, uncompress_layers,
    archive_GIS_layers;
// The copy and rename dialogs' boxes: new layer name, new file name, new
// attribute table (with its label, greyed for a layer without a table).
extern Widget copy_text1, copy_text2, copy_text3, copy_label3;
extern Widget rename_text1, rename_text2, rename_text3, rename_label3;
// The restore dialog's state.
extern Widget restore_bb, restore_text, restore_list;
extern unsigned char restore_open, restore_selected;
extern char restore_branch[ORVEN_PATH_SIZE], restore_table[ORVEN_NAME_SIZE],
    restore_filter[ORVEN_NAME_SIZE], restore_header[ORVEN_PATH_SIZE];
extern Widget restore_text1, restore_text2, restore_text3, restore_text4, restore_text5;
extern Widget restore_label1, restore_label2, restore_label3, restore_label4, restore_label5;

// The dialogs in the order their lists are kept: copy, remove, rename,
// compress, uncompress, archive/share.
enum layer_dialog_id {
  LD_COPY,
  LD_REMOVE,
  LD_RENAME,
  LD_COMPRESS,
  LD_UNCOMPRESS,
  LD_ARCHIVE,
  LD_COUNT
};

// References to one dialog's state.
struct layer_dialog {
  Widget &bb;
  unsigned char &open;
  int32_t &group;
  int32_t &layer;
  Widget &groups;
  Widget &layers;
};
layer_dialog layer_dialog_of(int id);

// Builds the dialog (the group and layer lists, then `extra` for the copy
// and rename text boxes, then the buttons) or shows it again; nothing while
// it is shown.
typedef void (*layer_dialog_extra)(Widget board, int id, Position *y);
void layer_dialog_open(int id, layer_dialog_extra extra);
// The group list's callback; true when the group changed (the layer list
// refilled).
bool layer_dialog_group_chosen(int id, XtPointer call_data);
// The layer list's callback; true when the chosen layer differs from the
// selected one (the caller then records it in the dialog's state).
bool layer_dialog_differs(int id, XtPointer call_data, int32_t *position);
// The common first steps of an action: a layer selected and not in use by
// another dialog; *name its trimmed name.  False after a report under
// `function`.
bool layer_dialog_action_start(int id, const char *function, std::string *name);
// Deselects, forgets the layer, hides the dialog.
void layer_dialog_dismiss(int id);
// Focus: the dialog becomes the parent of messages and shows its hint.
void layer_dialog_focus(int id);
void layer_dialog_hint(int id);
// Destroyed: out of the cursor registry, every state cleared.
void layer_dialog_destroyed(int id, Widget widget);
// The watch cursor for the length of a callback.
struct watch_cursor {
  watch_cursor() { manage_cursors(2, nullptr); }
  ~watch_cursor() { manage_cursors(3, nullptr); }
};
// A note (code 0).
void layer_dialog_note(const std::string &text);

// Upkeep of the other dialogs showing the acting dialog's group (by the
// group's description and the layer's name).
void layer_dialogs_removed(int acting, const char *name);
void layer_dialogs_added(int acting, const char *name);
void layer_dialogs_renamed(int acting, const char *old_name, const char *new_name);
// Every built dialog refills its layer list for its selected group and
// forgets its selected layer; false after a report.
bool layer_dialogs_refill(void);
// The layer list's item at a 1-based position, trimmed ("" none).
std::string list_item_text(Widget list, int32_t position);
// Inserts an item at its sorted position; returns the position.
int32_t list_insert_sorted(Widget list, const char *name);

// A browse-selection scrolled list of a fixed width at (x, y), the
// callback on selection.
Widget layer_dialog_list(Widget board, const char *name, Position x, Position y, Dimension width,
                         int visible, XtCallbackProc callback, XtPointer client_data);
// A font list with the boxes' font under the tag "FIXED".
XmFontList fixed_font_list(Widget widget);

// The restore dialog's directory list is refilled after an archive (when
// the dialog has been built); false after a report.
bool KARVEL_systems_restore_refresh(void);

#endif
