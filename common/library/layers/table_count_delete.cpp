// Filtered count and delete: the rows of a table that match a one-column
// filter, counted (or estimated by the planner), or deleted by a statement
// prepared once and run with new values as often as the caller wants.
#include "common_database.h"
#include "table_filter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// --- count -----------------------------------------------------------------------------

namespace {

// Counting answers an unfiltered request with a non-zero option from the catalogue's estimate
// where there is one, and otherwise runs a select count through a prepared statement and a cursor.
// Names and lengths are checked and the filter values bound before that statement is prepared, so
// an early refusal has no statement to release. Deleting uses the same filter helpers but keeps
// its statement, descriptor and filter column type in module state between calls: GO_INITIALIZE
// has to succeed before GO_COMPUTE, and GO_TERMINATE lets go of what is held.
const char COUNT_FUNCTION[] = "table_count_rows";

// The planner's estimate of the rows of a table; a table that has never
// been analysed has no estimate (-1) and is counted instead.
Boolean estimate_rows(const char *table_name, int32_t *number_rows, bool *unknown) {
  char text[256];
  *unknown = false;
  if (strlen(table_name) > 64) {
    pg_report(302, table_name, COUNT_FUNCTION, 4, 0);
    return False;
  }
  bool found = false;
  double estimate = 0;
  if (!pg_visible_table(table_name, &found, nullptr, &estimate)) {
    pg_report(506, "pg_class", COUNT_FUNCTION, 0, 1);
    return False;
  }
  if (!found) {
    snprintf(text, sizeof text, "Table %s %s not found", current_schema, table_name);
    pg_report(-1, text, COUNT_FUNCTION, 0, 1);
    return False;
  }
  // A negative estimate is not a failure: the call succeeds with unknown set and number_rows
  // untouched, and the caller goes on to the exact count. Other estimates lose their fraction and
  // are capped at INT32_MAX, since converting a larger double to int32_t is undefined.
  if (estimate < 0.0) {
    *unknown = true;
    return True;
  }
  *number_rows = estimate > 2147483647.0 ? INT32_MAX : static_cast<int32_t>(std::trunc(estimate));
  return True;
}

}  // namespace

Boolean table_count_rows(unsigned char option, const char *table_name, const char *column_name,
                         const char *relate1, const char *value1_c, double value1_d,
                         const char *andor, const char *relate2, const char *value2_c,
                         double value2_d, int32_t *number_rows) {
  table_filter filter = {column_name, relate1, value1_c, value1_d,
                         andor,       relate2, value2_c, value2_d};
  char text[256];
  *number_rows = 0;
  if (table_name == nullptr || column_name == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", COUNT_FUNCTION, 0, 0);
    return False;
  }

  // Step 7: the estimate
  if (!filter.active() && option != 0) {
    // The estimate covers the whole table, so it can stand in for the count only when no filter is
    // active. An unknown estimate falls through to the steps below.
    bool unknown = false;
    if (!estimate_rows(table_name, number_rows, &unknown)) return False;
    if (!unknown) return True;
  }

  // Step 1: length limits and names
  size_t length = strlen(table_name) + filter_length(filter);
  // The limit applies to the table name and filter_length together. With one condition, a
  // 30-character name and a filter length of 195 make 225, which exceeds 224 and is refused under
  // step 3.
  int32_t limit = !filter.active() ? 234 : filter.two() ? 219 : 224;
  int32_t limit_step = !filter.active() ? 1 : filter.two() ? 2 : 3;
  if (length > static_cast<size_t>(limit)) {
    pg_report(302, table_name, COUNT_FUNCTION, limit_step, 0);
    return False;
  }
  if (!filter_check(table_name, filter, COUNT_FUNCTION)) return False;

  // Step 3: the filter column's type, from a descriptor held only for this
  int32_t type = 0;
  if (filter.active()) {
    // Only the type outlives this block. The descriptor is released at once, so the later error
    // exits need not think of it.
    struct sqlda *columns = nullptr;
    int32_t count = 0;
    if (!filter_descriptor(table_name, filter, COUNT_FUNCTION, &columns, &count, &type))
      return False;
    table_column_names(GO_TERMINATE, nullptr, &columns, &count);
  }
  pg_params params;
  // Binding comes before pg_prepare, so an unsupported type leaves neither statement nor cursor
  // behind. Without a filter, params stays empty.
  if (filter.active() && !filter_bind(type, filter, &params)) {
    snprintf(text, sizeof text, "PostgreSQL data type %ld not handled yet. See Elsom",
             static_cast<long>(type));
    pg_report(-1, text, COUNT_FUNCTION, 0, 0);
    return False;
  }

  // Step 2: the statement
  std::string sql = std::string("select count ( * ) from ") + table_name + filter_clause(filter);
  if (!pg_prepare("sidx", sql.c_str())) {
    pg_report(512, sql.c_str(), COUNT_FUNCTION, 1, 1);
    return False;
  }
  // Steps 3 to 5: the cursor
  if (!pg_declare("cursor_idX", "sidx", &params)) {
    pg_report(510, "", COUNT_FUNCTION, filter_step(type, filter, false), 1);
    pg_release("sidx");
    return False;
  }
  pg_result_ptr result;
  if (!pg_exec("fetch next from cursor_idX", nullptr, &result)) {
    snprintf(text, sizeof text, "%s %s", current_schema, table_name);
    pg_report(507, text, COUNT_FUNCTION, 1, 1);
    pg_close("cursor_idX");
    pg_release("sidx");
    return False;
  }
  int32_t count = 0;
  if (PQntuples(result.get()) > 0)
    count = static_cast<int32_t>(strtol(PQgetvalue(result.get(), 0, 0), nullptr, 10));
  // A failed close fails the whole count: number_rows keeps the 0 it was given at the start,
  // although a value was fetched.
  if (!pg_close("cursor_idX")) {
    pg_report(511, "", COUNT_FUNCTION, 2, 1);
    pg_release("sidx");
    return False;
  }
  pg_release("sidx");
  // Step 6: the count
  *number_rows = count;
  return True;
}

// --- delete ------------------------------------------------------------------------------

namespace {

const char DELETE_FUNCTION[] = "table_delete_rows";

// Module state: one prepared delete per process.
prepared_filter prepared = {"sid19", nullptr, false, false, false, false};
// Type of the filter column, found by GO_INITIALIZE and read by each GO_COMPUTE to bind the new
// values. It is set only when the delete has a filter.
int32_t type = 0;
// Copy of the table name for the error text of GO_COMPUTE, which does not look at its own
// table_name argument.
char table[ORVEN_NAME_SIZE * 2];

// Shared exit of GO_TERMINATE and of phases that fail while holding something. After it a delete
// has to start again with GO_INITIALIZE.
void delete_idle(int32_t *number_columns, struct sqlda **row) {
  prepared_release(&prepared, number_columns, row);
}

// Since the earlier delete is released first, even a call refused for its arguments ends it. On
// success the caller's row points at the descriptor held in prepared, so it must not be used after
// the release.
Boolean delete_initialize(const char *table_name, const table_filter &filter,
                          int32_t *number_columns, struct sqlda **row) {
  // Steps 1 and 2: an earlier delete released; the arguments
  delete_idle(number_columns, row);
  if (table_name == nullptr || filter.column_name == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", DELETE_FUNCTION, 0, 0);
    return False;
  }
  size_t length = strlen(table_name) + filter_length(filter);
  int32_t limit = !filter.active() ? 233 : filter.two() ? 228 : 233;
  if (length > static_cast<size_t>(limit)) {
    pg_report(302, table_name, DELETE_FUNCTION, !filter.active() ? 1 : filter.two() ? 2 : 3, 0);
    return False;
  }
  if (!filter_check(table_name, filter, DELETE_FUNCTION)) return False;

  // Step 3: the descriptor
  if (!table_column_names(GO_INITIALIZE, table_name, &prepared.row_data, number_columns))
    return False;
  // Set only once the descriptor exists. Failures before this point return directly, later ones go
  // through delete_idle.
  prepared.held = true;
  *row = prepared.row_data;

  // Step 4: the filter column
  if (filter.active()) {
    int32_t index = 0;
    unsigned char character = 0, number = 0;
    if (!table_column_index(filter.column_name, prepared.row_data, &index) ||
        !table_column_type(index, prepared.row_data, &type, &character, &number)) {
      delete_idle(number_columns, row);
      return False;
    }
  }

  // Step 5: the statement
  std::string sql = std::string("delete from ") + table_name + filter_clause(filter);
  snprintf(table, sizeof table, "%s", table_name);
  if (!prepared_start(&prepared, filter, sql, DELETE_FUNCTION)) {
    delete_idle(number_columns, row);
    return False;
  }
  return True;
}

// Runs the kept statement with new values. The clause was fixed in the text at GO_INITIALIZE, so a
// different column or relation needs a new GO_INITIALIZE. An unsupported type or a failed
// execution also ends the prepared delete, while success keeps it for the next call.
Boolean delete_compute(const table_filter &values, int32_t *number_columns, struct sqlda **row) {
  char text[256];
  if (!prepared.prepared) {
    pg_report(-1, "Delete not prepared", DELETE_FUNCTION, 0, 0);
    return False;
  }
  table_filter filter = prepared_values(prepared, values);
  pg_params params;
  if (prepared.filtered && !filter_bind(type, filter, &params)) {
    snprintf(text, sizeof text, "PostgreSQL data type %ld not handled yet. See Elsom",
             static_cast<long>(type));
    pg_report(-1, text, DELETE_FUNCTION, 0, 0);
    delete_idle(number_columns, row);
    return False;
  }
  // No result is asked for, so the caller does not learn how many rows went.
  if (!pg_execute(prepared.statement, &params, nullptr)) {
    snprintf(text, sizeof text, "%s %s", database, table);
    pg_report(515, text, DELETE_FUNCTION, filter_step(type, filter, false), 1);
    delete_idle(number_columns, row);
    return False;
  }
  return True;
}

}  // namespace

// The one entry point for all three phases. An option that is none of them does nothing and
// returns True.
Boolean table_delete_rows(unsigned char option, const char *table_name, const char *column_name,
                          const char *relate1, const char *value1_c, double value1_d,
                          const char *andor, const char *relate2, const char *value2_c,
                          double value2_d, int32_t *number_columns, struct sqlda **row) {
  table_filter filter = {column_name, relate1, value1_c, value1_d,
                         andor,       relate2, value2_c, value2_d};
  if (option == GO_INITIALIZE) return delete_initialize(table_name, filter, number_columns, row);
  if (option == GO_COMPUTE) return delete_compute(filter, number_columns, row);
  if (option == GO_TERMINATE) {
    delete_idle(number_columns, row);
    return True;
  }
  return True;
}
