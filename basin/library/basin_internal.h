// Private helpers of the basin engine shared by its entry points: the entry
// checks, progress hints, the work directory and the columns of quenda.
#ifndef ORVEN_BASIN_INTERNAL_H
#define ORVEN_BASIN_INTERNAL_H

#include "basin_include.h"

#include <string>

// Tests every entry check of `entry_point` (its row of the entry table) in
// order and reports the first that fails as a free-text error under the
// entry point's name.  Returns 1 when all pass; an entry point not in the
// table passes.
Boolean basin_entry_checks(const char *entry_point);

// A progress hint (code 0, no function), shown only when user_msg.module is
// not "QUENDA".
void basin_hint(const char *text);
// A hint on the status line whatever the module (the table upgrade's).
void basin_status_hint(const char *text);

// The model path of the working files: ORVEN_SCRATCH_PATH (trimmed) and
// "/work" when that variable is set, else `fallback`.  model has room for
// ORVEN_PATH_SIZE characters.  Reports 302 with the value when it is longer
// than 251 characters (or the fallback longer than 256).
Boolean basin_work_model_path(const char *fallback, char *model, const char *function);

// Creates one working file with temporary_file option 4 from the model path
// into `path` (ORVEN_PATH_SIZE); 0 after temporary_file's report.
Boolean basin_work_file(const char *model, char *path);
// The report of an open whose working copy cannot be written, whose own
// failure named the working file only: the layer of `kind` ("Basin",
// "Flow direction") by its catalogue name and header, the directory of the
// working files (of `model`, the path basin_work_file takes), and that the
// layer's own files are left as they were.  0 after the report.
Boolean basin_work_copy_failed(const char *kind, const char *name, const char *header,
                               const char *model, const char *function);
// "Basins temporary database table corrupted" as the step gives it, then
// what was found wrong (`cause`, "" none) and what the user can do: the
// layer's saved files are as they were, and opening the layer again
// builds the table afresh from them.  0 after the report.
Boolean basin_table_corrupted(const char *function, int32_t step, const std::string &cause);
// A file of the layer being opened (`kind` "Flow direction" or "Basin")
// that is not at `path`: "File %s does not exist" as the step gives it,
// then the layer's name, the likely cause (moved or removed outside the
// system while the catalogue still holds the layer) and what to do.  Any
// other failure to look at it is code 111.  True when the file is there.
Boolean basin_layer_file_there(const char *kind, const char *layer, const char *path,
                               const char *function);
// Code 423 of a layer's header whose data file line is not the data file
// its own place gives (`expected`): the message, then the layer's name,
// both paths and what to do.  0 after the report.
Boolean basin_data_path_refused(const char *kind, const char *layer, const char *header,
                                const char *recorded, const char *expected, const char *function);
// Removes a working file and empties its path; an empty path or a missing
// file passes.  Reports 104 with the path under `function` when removal
// fails.
Boolean basin_remove_work_file(char *path, const char *function);

// Copies at most size - 1 characters and terminates.
void basin_copy(char *target, size_t size, const char *source);
// A copy of text on the heap (malloc) for a header field; null on failure.
char *basin_strdup(const char *text);
// Replaces a header text field with a copy of text (null text clears it);
// 0 on a failed allocation, the field then unchanged.
Boolean basin_set_text(char **field, const char *text);
// Case-insensitive equality of a header text with `expected`; a null text
// equals nothing.
bool basin_text_is(const char *text, const char *expected);
// Whether a header text is absent: null, empty or "Not applicable".
bool basin_text_absent(const char *text);

// Columns of quenda in table order: name and definition.
struct basin_column {
  const char *name;
  const char *definition;
};
extern const basin_column quenda_columns[53];
// "create temp table quenda ( ... )"
std::string quenda_create_statement(void);
// Makes table quenda and the keys an edit looks its rows up by; false with
// the server's error copied for the report.
Boolean create_quenda_table(void);
// The live outlets in a box of latitudes $1 to $2 and longitudes $3 to $4,
// found through the spatial key on the outlet (a key on latitude, then
// longitude, reads every entry of the latitude band, and the outlets of a
// layer often share a row of cells): the one-basin-a-cell check, half-open
// as a cell is ($1 < latitude <= $2, $3 <= longitude < $4; the name of one,
// at most), and the box with its edges ($1 <= latitude <= $2, $3 <=
// longitude <= $4; name, latitude, longitude of each; or identifier,
// latitude, longitude of each).  The key's box is closed; the exact edges
// are taken after it.
extern const char OUTLET_IN_CELL[];
extern const char OUTLETS_IN_BOX[];
extern const char OUTLET_IDS_IN_BOX[];
// Makes the notes of the rows written to a quenda just made, and prepares
// their read, so that the first operations do not pay for them; the
// checks make them where this could not.
void operation_results_prepare(void);
// The 53 names in table order separated by " , ".
std::string quenda_column_list(void);

// --- caller_transactions.cpp ---
// The rows of operations run inside a transaction of their caller's, and
// whether the caller kept them.  kept: 1 when every such operation's rows
// are still there (or may still be, their transaction open); after the
// caller took any back, or on another connection, it refuses ("Basins
// temporary database table corrupted" and why) and sets fatal_error, now
// and at every later call until the basin layer is closed or opened; 0
// also after a report of a failed read (a transaction the caller's failed
// statement aborted).  mark, inside the operation's savepoint before its
// release, leaves the operation's mark beside its rows (0 after a report
// under `function`); marked, once the savepoint is released, makes it the
// mark to look for.  forget: a basin layer opened or closed on the
// connection there is now.
Boolean caller_rows_kept(const char *function);
Boolean caller_rows_mark(const char *function);
void caller_rows_marked(void);
void caller_rows_forget(void);

// --- basin_table_upgrade.cpp ---
// The columns an upgrade of an older basin attribute table added, so that a
// failed open can take them out again.
struct basin_table_upgrade_state {
  char table[ORVEN_NAME_SIZE];
  int number_added;  // columns added, in the order of adding
};
// Tests the layer's attribute table and upgrades an older one (Part of
// open_basin_layer): 1 when the table has every current column afterwards.
Boolean basin_table_upgrade(const char *table, basin_table_upgrade_state *state);
// Drops the columns an upgrade added, in one transaction; 1 when nothing
// was added or all are gone.
Boolean basin_table_downgrade(basin_table_upgrade_state *state);

// --- basin_attributes.cpp ---
// The rows of deleted basins (status 2) keep their names and COMS Handbook 5
// identifiers, which quenda holds unique across all rows, until a save
// drops them.  Deletes those that hold `name` or `ch5_id`, other than row
// keep_id, so that a live basin can take the name; quiet: the caller
// reports a failure (code 515) with the statement's state.
Boolean basin_free_deleted_names(const char *name, const char *ch5_id, int32_t keep_id);

#endif
