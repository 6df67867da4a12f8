// Filtered row access: every row of a table that matches a one-column
// filter, read in one round trip and handed out one per call in the row
// descriptor.
#include "common_database.h"
#include "table_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Three option codes drive a fetch: GO_INITIALIZE builds and runs the select and loads its rows
// into the shared state, GO_COMPUTE copies the next of them into the caller's descriptor, and
// GO_TERMINATE releases everything. Because that state belongs to the process, starting a second
// fetch discards the first, so two cannot be interleaved. The separate table_fetch_row_01 leaves
// this state alone and frees per-column arrays that the caller holds.
const char FUNCTION[] = "table_fetch_row";

// Module state: one fetch per process.
fetch_result state;
// Zero-based index of the next row to hand out; once it reaches state.num_rows the result is used
// up.
int32_t loc2 = 0;
bool zap2 = false;  // the row descriptor was made here and is still to be released

void release_all(int32_t *number_columns, int32_t *number_rows, struct sqlda **row) {
  fetch_reset(&state, &zap2, &loc2, number_columns, number_rows, row);
}

// Reports and returns False but frees nothing, so a caller that already holds a descriptor must
// call release_all first.
Boolean fatal(int32_t step) {
  pg_report(-1, "Fatal programming error encountered", FUNCTION, step, 1);
  return False;
}

// The old result is released before the arguments are checked, so even a refused call loses the
// rows of the previous fetch.
Boolean initialize(const char *table_name, const table_filter &filter, int32_t *number_columns,
                   int32_t *number_rows, struct sqlda **row) {
  char text[256];
  // Step 1: the previous result goes
  release_all(number_columns, number_rows, row);
  if (table_name == nullptr || filter.column_name == nullptr) return fatal(1);

  // Step 2: length, then the names that go into the statement
  if (strlen(table_name) + strlen(filter.column_name) > 512) return fatal(1);
  if (!filter_check(table_name, filter, FUNCTION)) return False;

  // Step 3: the row descriptor; the filter column must be one of its columns
  int32_t type = 0;
  if (!filter_descriptor(table_name, filter, FUNCTION, row, number_columns, &type)) return False;
  // Set only once the descriptor exists; each later failure exit goes through release_all.
  zap2 = true;
  state.num_cols = *number_columns;

  // Step 4: the statement
  if (filter.two() && strlen(table_name) + filter_length(filter) > 768) {
    release_all(number_columns, number_rows, row);
    return fatal(2);
  }
  // A single condition has the tighter limit: names and filter totalling 520 are refused here,
  // while two conditions may reach 768.
  if (filter.active() && !filter.two() && strlen(table_name) + filter_length(filter) > 512) {
    release_all(number_columns, number_rows, row);
    return fatal(3);
  }
  // Table and column names cannot be bound as parameters in PostgreSQL and become part of the
  // text, so filter_check has to run before this.
  std::string sql = std::string("select * from ") + table_name + filter_clause(filter);
  if (!pg_prepare("sidy", sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, 1);
    release_all(number_columns, number_rows, row);
    return False;
  }

  // Step 6: the values
  pg_params params;
  if (filter.active() && !filter_bind(type, filter, &params)) {
    snprintf(text, sizeof text, "Unable to handle type %ld", static_cast<long>(type));
    pg_report(-1, text, FUNCTION, 1, 0);
    pg_release("sidy");
    release_all(number_columns, number_rows, row);
    return False;
  }
  int32_t step = filter_step(type, filter, false);

  // Steps 7 and 8: the cursor, read whole
  if (!pg_declare("cidY", "sidy", &params)) {
    pg_report(510, "", FUNCTION, step, 1);
    pg_release("sidy");
    release_all(number_columns, number_rows, row);
    return False;
  }
  pg_result_ptr result;
  if (!pg_exec("fetch all from cidY", nullptr, &result)) {
    snprintf(text, sizeof text, "%s %s", current_schema, table_name);
    pg_report(507, text, FUNCTION, step, 1);
    // Undone in reverse order: the cursor, then the statement it was declared on, then the
    // descriptor and rows.
    pg_close("cidY");
    pg_release("sidy");
    release_all(number_columns, number_rows, row);
    return False;
  }

  // Steps 9 to 11: into memory
  int32_t columns = *number_columns;
  if (!fetch_load(result.get(), *row, &state, FUNCTION)) {
    pg_close("cidY");
    pg_release("sidy");
    release_all(number_columns, number_rows, row);
    return False;
  }
  state.num_cols = columns;
  *number_rows = state.num_rows;
  result.reset();

  // Step 12: nothing stays open on the server
  loc2 = 0;
  // A failed close fails the whole call, and the rows already loaded are dropped.
  if (!pg_close("cidY")) {
    pg_report(511, "", FUNCTION, 0, 1);
    pg_release("sidy");
    release_all(number_columns, number_rows, row);
    return False;
  }
  pg_release("sidy");
  return True;
}

}  // namespace

Boolean table_fetch_row(unsigned char option, const char *table_name, const char *column_name,
                        const char *relate1, const char *value1_c, double value1_d,
                        const char *andor, const char *relate2, const char *value2_c,
                        double value2_d, int32_t *number_columns, int32_t *number_rows,
                        struct sqlda **row) {
  if (option == GO_INITIALIZE) {
    table_filter filter = {column_name, relate1, value1_c, value1_d,
                           andor,       relate2, value2_c, value2_d};
    return initialize(table_name, filter, number_columns, number_rows, row);
  }
  if (option == GO_COMPUTE) {
    // The end is signalled by zero rows with True, so callers must test number_rows. With 3 rows,
    // calls one to three copy rows 0 to 2 and the fourth stops here. Memory stays held until a
    // terminate or the next initialize.
    if (loc2 >= state.num_rows || row == nullptr || *row == nullptr) {
      *number_rows = 0;
      return True;
    }
    // A row that cannot be copied ends the fetch, and the rows after it are lost too.
    if (!fetch_copy_row(state, loc2, *row, FUNCTION, 3)) {
      release_all(number_columns, number_rows, row);
      return False;
    }
    ++loc2;
    return True;
  }
  if (option == GO_TERMINATE) {
    release_all(number_columns, number_rows, row);
    return True;
  }
  // An unknown option does nothing and still reports success.
  return True;
}

// Arrays are indexed by column, then row. Both counts must still be those used at allocation,
// since they bound the loops; they are zeroed last. Null tables are skipped and freed ones set to
// null, so a repeated call does nothing.
Boolean table_fetch_row_01(int32_t *num_rows, int32_t *num_cols, int32_t ***is_null,
                           char ****sql_value_c, double ***sql_value_d, float ***sql_value_f,
                           int32_t ***sql_value_l, int16_t ***sql_value_s) {
  int32_t columns = *num_cols;
  if (*is_null != nullptr) {
    for (int32_t c = 0; c < columns; ++c) free((*is_null)[c]);
    free(*is_null);
    *is_null = nullptr;
  }
  if (*sql_value_c != nullptr) {
    for (int32_t c = 0; c < columns; ++c) {
      char **texts = (*sql_value_c)[c];
      // A column without texts has no array, and reading texts[r] through null would crash.
      if (texts == nullptr) continue;
      for (int32_t r = 0; r < *num_rows; ++r) free(texts[r]);
      free(texts);
    }
    free(*sql_value_c);
    *sql_value_c = nullptr;
  }
  auto release = [columns](auto ***table) {
    if (*table == nullptr) return;
    for (int32_t c = 0; c < columns; ++c) free((*table)[c]);
    free(*table);
    *table = nullptr;
  };
  release(sql_value_d);
  release(sql_value_f);
  release(sql_value_l);
  release(sql_value_s);
  *num_rows = 0;
  *num_cols = 0;
  return True;
}
