// Helpers shared by the layer lists of selection widgets.
#ifndef ORVEN_LAYER_LISTS_INTERNAL_H
#define ORVEN_LAYER_LISTS_INTERNAL_H

#include <string>

#include "common_external.h"

// Adds text (tag "LIST") at its sorted_list_position.
void list_add_sorted(Widget list, const char *text);
// The first selected item, trimmed; False when nothing is selected.
Boolean list_selected_item(Widget list, std::string *text);
// The group code of the description selected in group_widget, reported
// under `function` when none is selected or found.
Boolean group_code_of_selection(Widget group_widget, const char *function, int32_t *code);
// Trims the filter in place; true when it filters (not empty, "All" or "None").
bool list_filtering(char *filter);

#endif
