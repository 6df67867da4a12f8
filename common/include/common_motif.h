// Motif services: the cursor registry of the program's dialogs and the
// directory browser (sorted lists of files and directories).
#ifndef ORVEN_COMMON_MOTIF_H
#define ORVEN_COMMON_MOTIF_H

#include "common_base.h"

// --- cursor_registry.cpp ---
// Cursor registry: 1 add, 255 remove, 0 empty, 2 busy, 3 normal, 4-10 map cursors.
Boolean manage_cursors(unsigned char option, Widget dialog_widget);

// --- directory_browser.cpp ---
// Position (from 1) of `item` in the sorted list `widget`; 0 for an empty list.
int32_t sorted_list_position(char *item, Widget widget);
// The order sorted_list_position keeps (left-justified texts): below 0 when
// a comes first, 0 for equal texts, above 0 when b comes first.
int sorted_list_compare(const char *a, const char *b);
// Directory listing records: "f " or "d ", the name, a terminator.
#define DIRECTORY_LIST_RECORD_SIZE 259
// Option 1 initialise, 0 release, 2 files, 3 directories, 4 both; 254, 253
// and 252 the same sorted by name.
Boolean directory_list(unsigned char option, const char *branch, char **list, int32_t *number);
int directory_list_01(const void *value1, const void *value2);
Boolean update_directory(Widget widget, const char *branch);
// `branch` holds room for 257 characters.
Boolean list_directory(Widget widget, char *branch);

#endif
