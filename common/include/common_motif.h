// Motif services: the cursor registry of the program's dialogs and the
// directory browser (sorted lists of files and directories).
#ifndef ORVEN_COMMON_MOTIF_H
#define ORVEN_COMMON_MOTIF_H

#include <Xm/Xm.h>

#include "common_base.h"

// --- cursor_registry.cpp ---
// Cursor registry: 1 add (user_msg.parent first, displa.drawing_area second), 255 remove,
// 0 empty, 2 busy, 3 normal, 4-10 map cursors; a failure is reported and empties the registry.
Boolean manage_cursors(unsigned char option, Widget dialog_widget);

// --- directory_browser.cpp ---
// Position (from 1) of `item` in the sorted list `widget`; 0 for an empty list.
// item is left-justified in place; it goes after the items equal to it.
int32_t sorted_list_position(char *item, Widget widget);
// The order sorted_list_position keeps (left-justified texts): below 0 when
// a comes first, 0 for equal texts, above 0 when b comes first.
int sorted_list_compare(const char *a, const char *b);
// Directory listing records: "f " or "d ", the name, a terminator.
#define DIRECTORY_LIST_RECORD_SIZE 259
// Option 1 initialise, 0 release, 2 files, 3 directories, 4 both; 254, 253
// and 252 the same sorted by name.  *list gets *number records that the
// caller releases with option 0; a failure is reported and leaves NULL and 0.
Boolean directory_list(unsigned char option, const char *branch, char **list, int32_t *number);
// qsort order of two directory records: their names by strcmp, kinds ignored.
int directory_list_01(const void *value1, const void *value2);
// Replaces the items of widget with the sorted files and directories of
// branch; a failure is reported (through directory_list) and leaves it empty.
Boolean update_directory(Widget widget, const char *branch);
// Enters the selected directory (or "..") under the keyboard focus: lists it into widget and
// writes its path to branch (room for 257 characters); a failure is reported, the item deselected.
Boolean list_directory(Widget widget, char *branch);

// --- compound_string.cpp ---
// `text` (Latin-1 bytes, each line feed a line break) as a compound string
// drawn with the rendition `tag` ("MED", "SMALL", ...; NULL the default
// one), its text tagged with the character set ISO8859-1, so that a drag of
// a label's text converts.  Read it back with XmStringUnparse, or
// XmStringGetLtoR with the tag "ISO8859-1".  The caller frees it.
XmString latin1_compound_string(const char *text, const char *tag);

// --- shared_dialog.cpp (message texts) ---
// A message box's text as a compound string with `tag`, its lines broken at
// blanks so that none is wider than the screen less the room the box and a
// window manager's frame take, measured in the render table of the box's
// message label.  The caller frees it.
XmString wrapped_message_string(Widget message_box, const char *text, const char *tag);
// Keeps a message box that is about to be shown above the window it
// answers: the top-level window of `over`, or with NULL the program's
// top-level window that holds the keyboard (the one the user acted in).
// The box's shell is made transient for it, so that a window manager
// stacks the box above it rather than above its own parent alone; nothing
// changes when that window is the box's parent's own or none is found.
void keep_above_answered_window(Widget message_box, Widget over);

#endif
