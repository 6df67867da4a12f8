// Sorted fetch (rows in order, read in batches through a cursor held across
// commits) and the prepared row update of the table layer.
#include "common_database.h"
#include "table_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// --- sorted fetch -----------------------------------------------------------------

namespace {

const char SORTED_FUNCTION[] = "table_fetch_row_sorted";

// State of the one sorted fetch the process can hold at a time. It survives between calls, so two
// interleaved sorted fetches would share the cursor, the batch and the position.
fetch_result sorted;
// Index in the current batch of the next row to hand out; once it reaches sorted.num_rows the
// batch is used up.
int32_t loc2 = 0;
// True while the caller's *row holds a descriptor from this fetch; it decides whether a new
// initialize has one to release and whether compute may run.
bool zap2 = false;
bool close_cursor_Z = false;    // "cidZ" is open
bool free_cursor_Z = false;     // the cursor is to be released
bool free_statement_Z = false;  // "sidz" is prepared
// Kept from initialize for the error text of read_batch, which also runs from later calls where
// the table name is not passed down.
std::string sorted_table;

// Common way out for failures and for terminate. The flags make it usable at any stage: only a
// cursor or statement that was really obtained is given back, the cursor before the statement it
// was declared on, and a second call finds both flags cleared.
void sorted_idle(int32_t *number_columns, int32_t *number_rows, struct sqlda **row) {
  if (close_cursor_Z) pg_close("cidZ");
  close_cursor_Z = false;
  free_cursor_Z = false;
  if (free_statement_Z) pg_release("sidz");
  free_statement_Z = false;
  fetch_reset(&sorted, &zap2, &loc2, number_columns, number_rows, row);
}

// The sort column: one column of the table or a list of them separated by
// commas; each must be a column of the descriptor.  Writes the list as it
// goes into the statement.
Boolean sort_columns(const char *sort_column_name, struct sqlda *row, const char *table_name,
                     std::string *list) {
  std::string text = sort_column_name;
  size_t start = 0;
  list->clear();
  // The test is <= so that an empty string or a trailing comma still yields one more, empty name
  // for the identifier check instead of being skipped. For "a, b" the comma is at 1, start becomes
  // 2, and " b" is trimmed to "b".
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string name =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t first = name.find_first_not_of(" \t");
    size_t last = name.find_last_not_of(" \t");
    // An item of blanks only gives npos for first, and substr would throw on that, hence the
    // separate empty case.
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    // The names are pasted into the statement as text, since a placeholder cannot stand for a
    // column name, so each one passes this check before it is added to the list.
    if (!pg_check_identifier(name.c_str(), 0, SORTED_FUNCTION, 0)) return False;
    int32_t index = 0;
    if (!table_column_check(name.c_str(), row, &index)) {
      char message[256];
      snprintf(message, sizeof message, "Column \"%s\" not found in table %s %s", name.c_str(),
               current_schema, table_name);
      pg_report(-1, message, SORTED_FUNCTION, 0, 0);
      return False;
    }
    *list += (list->empty() ? "" : ", ") + name;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return True;
}

// Reads the next batch (or everything) from the cursor into memory.
Boolean read_batch(int32_t increment, int32_t *number_rows, struct sqlda *row) {
  char text[256];
  // An increment of 0 takes the whole result in one go; 100 gives "fetch forward 100 from cidZ",
  // and the cursor stays behind the last row read, ready for the next batch.
  std::string sql = increment != 0 ? "fetch forward " + std::to_string(increment) + " from cidZ"
                                   : std::string("fetch all from cidZ");
  pg_result_ptr result;
  if (!pg_exec(sql.c_str(), nullptr, &result)) {
    snprintf(text, sizeof text, "%s %s", current_schema, sorted_table.c_str());
    pg_report(507, text, SORTED_FUNCTION, 0, 1);
    return False;
  }
  // The new batch replaces the old one, so the position starts again at its first row.
  loc2 = 0;
  int32_t columns = row->sqld;
  if (!fetch_load(result.get(), row, &sorted, SORTED_FUNCTION)) return False;
  // The column count is set again from the descriptor after the load, so it holds for an empty
  // batch too.
  sorted.num_cols = columns;
  *number_rows = sorted.num_rows;
  return True;
}

// Checks the arguments, describes the table, builds and prepares the select, opens the cursor and
// loads the first batch. It sets *number_rows to the size of that batch but copies no row into
// *row; the first compute does that. Each failure after the opening release goes through
// sorted_idle, so nothing half built is left.
Boolean sorted_initialize(const char *table_name, const table_filter &filter,
                          const char *sort_column_name, unsigned char order, int32_t increment,
                          int32_t *number_columns, int32_t *number_rows, struct sqlda **row) {
  char text[256];
  // Step 1: the previous result and descriptor go; a cursor still open stays,
  // and the declaration below fails on it.
  fetch_release(&sorted);
  // The descriptor is reached through the caller's row pointer, not through a copy kept here, so
  // the caller must pass the same pointer for as long as zap2 is true.
  if (zap2) table_column_names(GO_TERMINATE, nullptr, row, number_columns);
  zap2 = false;
  *number_columns = 0;
  *number_rows = 0;
  if (table_name == nullptr || filter.column_name == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", SORTED_FUNCTION, 0, 0);
    sorted_idle(number_columns, number_rows, row);
    return False;
  }
  if (increment < 0) {
    snprintf(text, sizeof text, "Invalid number of rows per batch %ld",
             static_cast<long>(increment));
    pg_report(-1, text, SORTED_FUNCTION, 0, 0);
    sorted_idle(number_columns, number_rows, row);
    return False;
  }
  // Step 2: length limits, names and the filter
  if (strlen(table_name) + strlen(filter.column_name) > 512) {
    pg_report(302, filter.column_name, SORTED_FUNCTION, 0, 0);
    sorted_idle(number_columns, number_rows, row);
    return False;
  }
  if (!filter_check(table_name, filter, SORTED_FUNCTION)) {
    sorted_idle(number_columns, number_rows, row);
    return False;
  }
  sorted_table = table_name;

  // Step 3: the descriptor; filter and sort columns must be among its columns
  int32_t type = 0;
  if (!filter_descriptor(table_name, filter, SORTED_FUNCTION, row, number_columns, &type)) {
    sorted_idle(number_columns, number_rows, row);
    return False;
  }
  // Set only once the descriptor exists; from here on a failure has to give it back.
  zap2 = true;
  sorted.num_cols = *number_columns;
  std::string order_list;
  // A null or empty sort column means no "order by" at all, and the order argument is then
  // ignored.
  bool ordered = sort_column_name != nullptr && sort_column_name[0] != '\0';
  if (ordered && !sort_columns(sort_column_name, *row, table_name, &order_list)) {
    sorted_idle(number_columns, number_rows, row);
    return False;
  }

  // Steps 4 and 5: the statement
  size_t pasted = strlen(table_name) + filter_length(filter);
  if (filter.two() && pasted > 768) {
    pg_report(302, filter.column_name, SORTED_FUNCTION, 0, 0);
    sorted_idle(number_columns, number_rows, row);
    return False;
  }
  // The length limit depends on the filter: 768 with two conditions, 512 with one. Without an
  // active filter only the limit on the finished statement below applies.
  if (filter.active() && !filter.two() && pasted > 512) {
    pg_report(-1, "Fatal programming error encountered", SORTED_FUNCTION, 3, 0);
    sorted_idle(number_columns, number_rows, row);
    return False;
  }
  std::string sql = std::string("select * from ") + table_name + filter_clause(filter);
  // An order of 0 sorts ascending, any other value descending.
  if (ordered) sql += " order by " + order_list + (order != 0 ? " desc" : " asc");
  if (sql.size() > 1023) {
    pg_report(-1, "Fatal programming error encountered", SORTED_FUNCTION, 4, 0);
    sorted_idle(number_columns, number_rows, row);
    return False;
  }

  // Step 6: the statement prepared
  if (!pg_prepare("sidz", sql.c_str())) {
    pg_report(512, sql.c_str(), SORTED_FUNCTION, 0, 1);
    sorted_idle(number_columns, number_rows, row);
    return False;
  }
  // Set right after the prepare succeeds, so that every later failure releases "sidz".
  free_statement_Z = true;
  free_cursor_Z = true;

  // Steps 7 and 8: the values and the cursor, held across the caller's commits
  pg_params params;
  // Without an active filter the parameter list stays empty, matching a statement that has no
  // placeholders.
  if (filter.active() && !filter_bind(type, filter, &params)) {
    snprintf(text, sizeof text, "Unable to handle type %ld", static_cast<long>(type));
    pg_report(-1, text, SORTED_FUNCTION, 1, 0);
    sorted_idle(number_columns, number_rows, row);
    return False;
  }
  if (!pg_declare("cidZ", "sidz", &params)) {
    pg_report(510, "", SORTED_FUNCTION, filter_step(type, filter, true), 1);
    // The cursor of an earlier sorted fetch still open is closed now.
    close_cursor_Z = true;
    sorted_idle(number_columns, number_rows, row);
    return False;
  }
  close_cursor_Z = true;
  sorted.num_rows = 0;

  // Step 9: the first batch
  if (!read_batch(increment, number_rows, *row)) {
    sorted_idle(number_columns, number_rows, row);
    return False;
  }
  return True;
}

}  // namespace

// Entry point for the three phases. With 250 rows and an increment of 100, initialize loads 100;
// the 101st compute reads the next 100 and the 201st the last 50. The 251st reads an empty batch
// and returns True with *number_rows 0, which is how the end is told from an error.
Boolean table_fetch_row_sorted(unsigned char option, const char *table_name,
                               const char *column_name, const char *relate1, const char *value1_c,
                               double value1_d, const char *andor, const char *relate2,
                               const char *value2_c, double value2_d, const char *sort_column_name,
                               unsigned char order, int32_t increment, int32_t *number_columns,
                               int32_t *number_rows, struct sqlda **row) {
  if (option == GO_INITIALIZE) {
    table_filter filter = {column_name, relate1, value1_c, value1_d,
                           andor,       relate2, value2_c, value2_d};
    return sorted_initialize(table_name, filter, sort_column_name, order, increment, number_columns,
                             number_rows, row);
  }
  if (option == GO_COMPUTE) {
    // Compute without a started fetch counts as end of data, not as a failure.
    if (row == nullptr || *row == nullptr || !zap2) {
      *number_rows = 0;
      return True;
    }
    // The increment comes from this call and is not remembered, so pass the same one as at
    // initialize. With 0 everything is already in memory and no further read is tried.
    // *number_rows changes only when a batch is read or the data ends.
    if (increment > 0 && loc2 >= sorted.num_rows && close_cursor_Z) {
      if (!read_batch(increment, number_rows, *row)) {
        sorted_idle(number_columns, number_rows, row);
        return False;
      }
    }
    // Also reached right after an empty batch was read, where both loc2 and num_rows are 0.
    if (loc2 >= sorted.num_rows) {
      *number_rows = 0;
      return True;
    }
    if (!fetch_copy_row(sorted, loc2, *row, SORTED_FUNCTION, 2)) {
      sorted_idle(number_columns, number_rows, row);
      return False;
    }
    ++loc2;
    return True;
  }
  if (option == GO_TERMINATE) {
    // Starts as true so that terminating with no open cursor succeeds.
    bool closed = true;
    if (close_cursor_Z) {
      closed = pg_close("cidZ");
      // Cleared even if the close failed, so that sorted_idle does not close the cursor a second
      // time. The rest is released either way and only the return value tells of the failure.
      close_cursor_Z = false;
    }
    if (!closed) pg_report(511, "", SORTED_FUNCTION, 0, 1);
    sorted_idle(number_columns, number_rows, row);
    return closed;
  }
  return True;
}

// --- row update -------------------------------------------------------------------------

namespace {

const char UPDATE_FUNCTION[] = "table_update_rows";

// Module state: one prepared update per process.
prepared_filter prepared = {"sid18", nullptr, false, false, false, false};
// Types of the updated column (type1) and of the filter column (type2), found at initialize and
// used by each compute to bind the values.
int32_t type1 = 0;
bool character1 = false;
int32_t type2 = 0;
std::string update_table;

void update_idle(int32_t *number_columns, struct sqlda **row) {
  prepared_release(&prepared, number_columns, row);
}

// Class of the update column in the step numbers: 0 character, 1 smallint,
// 2 integer or serial, 3 float8, 4 float4.
int32_t value_class(int32_t type) {
  switch (type) {
    case SQL_TYPE_SMALLINT:
      return 1;
    case SQL_TYPE_INTEGER:
    case SQL_TYPE_SERIAL:
      return 2;
    case SQL_TYPE_FLOAT8:
      return 3;
    case SQL_TYPE_FLOAT4:
      return 4;
    default:
      return 0;
  }
}

// Looks the column up in prepared.row_data, so the descriptor must have been loaded first. False
// means the column was not found or its type could not be determined.
Boolean column_type(const char *column, int32_t *type, bool *character) {
  int32_t index = 0;
  unsigned char is_character = 0, number = 0;
  if (!table_column_index(column, prepared.row_data, &index)) return False;
  if (!table_column_type(index, prepared.row_data, type, &is_character, &number)) return False;
  *character = is_character != 0;
  return True;
}

// Prepares one update that compute can then run many times with different values. The early
// returns need no release, since the previous update went first and nothing new is held until the
// descriptor is loaded.
Boolean update_initialize(const char *table_name, const char *update_column,
                          const table_filter &filter, int32_t *number_columns, struct sqlda **row) {
  // Step 1: an earlier update released; the arguments
  update_idle(number_columns, row);
  if (table_name == nullptr || update_column == nullptr || filter.column_name == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", UPDATE_FUNCTION, 0, 0);
    return False;
  }
  // Step 4: (lengths first, so that nothing longer is ever pasted)
  size_t pasted = strlen(table_name) + strlen(update_column) + filter_length(filter);
  // The fixed parts "update ", " set " and " = ?" add 16 characters, so names totalling 239 give
  // at most 255 before a filter clause; one condition lowers the limit to 229, two to 224.
  size_t limit = !filter.active() ? 239 : filter.two() ? 224 : 229;
  if (pasted > limit) {
    pg_report(302, table_name, UPDATE_FUNCTION, !filter.active() ? 1 : filter.two() ? 2 : 3, 0);
    return False;
  }
  if (!filter_check(table_name, filter, UPDATE_FUNCTION) ||
      !pg_check_identifier(update_column, 0, UPDATE_FUNCTION, 0))
    return False;

  // Steps 2 and 3: the descriptor and the two columns
  if (!table_column_names(GO_INITIALIZE, table_name, &prepared.row_data, number_columns))
    return False;
  // The descriptor belongs to the prepared update; the caller's *row is only a second pointer to
  // it and must not be used after the update is released.
  prepared.held = true;
  *row = prepared.row_data;
  bool ignored = false;
  if (!column_type(update_column, &type1, &character1) ||
      (filter.active() && !column_type(filter.column_name, &type2, &ignored))) {
    update_idle(number_columns, row);
    return False;
  }

  // The placeholder of the new value comes before those of the filter, and compute must bind in
  // the same order.
  std::string sql = std::string("update ") + table_name + " set " + update_column + " = ?" +
                    filter_clause(filter);
  update_table = table_name;
  // Step 5: the statement prepared
  if (!prepared_start(&prepared, filter, sql, UPDATE_FUNCTION)) {
    update_idle(number_columns, row);
    return False;
  }
  return True;
}

Boolean update_compute(const char *update_value_c, double update_value_d,
                       const table_filter &values, int32_t *number_columns, struct sqlda **row) {
  char text[256];
  // Compute depends on a successful initialize; the table and column names given to a compute call
  // are not used to build anything.
  if (!prepared.prepared) {
    pg_report(-1, "Update not prepared", UPDATE_FUNCTION, 0, 0);
    return False;
  }
  // Step 1: the new value, then the filter values, each by its column's type
  table_filter value = {"x", "=", update_value_c, update_value_d, nullptr, nullptr, nullptr, 0};
  pg_params params;
  if (!filter_bind(type1, value, &params)) {
    snprintf(text, sizeof text, "PostgreSQL data type %ld not handled yet. See Elsom",
             static_cast<long>(type1));
    pg_report(-1, text, UPDATE_FUNCTION, 1, 0);
    update_idle(number_columns, row);
    return False;
  }
  table_filter filter = prepared_values(prepared, values);
  // Whether there is a filter was settled when the statement was prepared; this call supplies only
  // the values. They are appended after the new value.
  if (prepared.filtered && !filter_bind(type2, filter, &params)) {
    snprintf(text, sizeof text, "PostgreSQL data type %ld not handled yet. See Elsom",
             static_cast<long>(type2));
    pg_report(-1, text, UPDATE_FUNCTION, 2, 0);
    update_idle(number_columns, row);
    return False;
  }
  // Steps 2 and 3: no row updated is a failure as well
  int32_t step = 15 * value_class(type1) + filter_step(type2, filter, true);
  // An update that matches no row also ends the prepared update, so a caller looping over keys has
  // to initialize again after a key that is absent.
  if (!pg_execute(prepared.statement, &params, nullptr) || pg_no_data()) {
    snprintf(text, sizeof text, "%s %s", current_schema, update_table.c_str());
    pg_report(516, text, UPDATE_FUNCTION, step, 1);
    update_idle(number_columns, row);
    return False;
  }
  return True;
}

}  // namespace

Boolean table_update_rows(unsigned char option, const char *table_name, const char *update_column,
                          const char *update_value_c, double update_value_d,
                          const char *column_name, const char *relate1, const char *value1_c,
                          double value1_d, const char *andor, const char *relate2,
                          const char *value2_c, double value2_d, int32_t *number_columns,
                          struct sqlda **row) {
  // Built for every option, though terminate does not use it: initialize takes the columns and
  // relations from it, compute the values.
  table_filter filter = {column_name, relate1, value1_c, value1_d,
                         andor,       relate2, value2_c, value2_d};
  if (option == GO_INITIALIZE)
    return update_initialize(table_name, update_column, filter, number_columns, row);
  if (option == GO_COMPUTE)
    return update_compute(update_value_c, update_value_d, filter, number_columns, row);
  if (option == GO_TERMINATE) {
    update_idle(number_columns, row);
    return True;
  }
  // An unknown option does nothing and counts as success.
  return True;
}
