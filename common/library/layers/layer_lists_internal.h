// Helpers shared by the layer lists of selection widgets.
#ifndef ORVEN_LAYER_LISTS_INTERNAL_H
#define ORVEN_LAYER_LISTS_INTERNAL_H

#include <string>

#include "common_external.h"
#include "pg_access.h"

// Adds text (tag "LIST") at its sorted_list_position.
void list_add_sorted(Widget list, const char *text);
// The first selected item, trimmed; False when nothing is selected.
Boolean list_selected_item(Widget list, std::string *text);
// The group code of the description selected in group_widget, reported
// under `function` when none is selected or found.
Boolean group_code_of_selection(Widget group_widget, const char *function, int32_t *code);
// Trims the filter in place; true when it filters (not empty, "All" or "None").
bool list_filtering(char *filter);

// The statement that lists a product group's layers, and the table it reads
// as reports name it ("<schema> <table>").
struct layer_list_query {
  std::string statement;
  pg_params params;
  char text[200] = "";
};
// Builds the statement of the group with code `option`: with `filtering`,
// `product_columns` of the product rows of the group's table under the
// filter (both as parameters); else `group_columns` of the group's table
// itself, whose name, pasted into the statement, is checked first.  False
// after a report when the group or its table name is not found or not valid.
Boolean layer_list_statement(int32_t option, bool filtering, const char *filter,
                             const char *product_columns, const char *group_columns,
                             const char *function, layer_list_query *query);
// Prepares `statement` as `name`, declares `cursor` on it (closing any
// left open) and fetches all its rows.  On failure reports (512 prepare,
// 510 declare, 507 fetch, naming `text`), closes the cursor, releases the
// statement and returns False.
Boolean layer_list_fetch(const char *name, const char *cursor, const char *statement,
                         const pg_params *params, const char *text, const char *function,
                         pg_result_ptr *rows);
// Closes `cursor` (511 naming `text` on failure) and releases `name`.
Boolean layer_list_close(const char *name, const char *cursor, const char *text,
                         const char *function);
// Closes `cursor` and releases `name` after a failure reported elsewhere.
Boolean layer_list_abandon(const char *name, const char *cursor);

#endif
