// Internal to the table layer: the filter protocol shared by the fetch, the
// sorted fetch, the count, the delete and the update (checks, where clause,
// value binding, step numbers) and the in-memory result of a fetch.
#ifndef ORVEN_TABLE_FILTER_H
#define ORVEN_TABLE_FILTER_H

#include <string>

#include "pg_access.h"

struct table_filter {
  const char *column_name;  // "*": every row
  const char *relate1;
  const char *value1_c;
  double value1_d;
  const char *andor;  // none or empty: one condition
  const char *relate2;
  const char *value2_c;
  double value2_d;

  bool active() const;  // a column other than "*"
  bool two() const;     // with a second condition
};

// Refuses, with a report from function (code -1, step 0), a table name or a
// filter column that is not a plain SQL name and a relation or conjunction
// outside the fixed lists.  Only what the filter uses is looked at.
Boolean filter_check(const char *table_name, const table_filter &filter, const char *function);

// Makes the row descriptor of table_name (table_column_names) and, with a
// filter, gives the filter column's type in *type (0 without a filter).  A
// filter column the table does not have is reported from function (code -1,
// step 0, "Column ... not found in table schema table").  On failure no
// descriptor is held and *number_columns is 0.
Boolean filter_descriptor(const char *table_name, const table_filter &filter, const char *function,
                          struct sqlda **row, int32_t *number_columns, int32_t *type);

// " where column relate1 ?" or " where column relate1 ? andor column relate2 ?";
// empty without a filter.
std::string filter_clause(const table_filter &filter);
// Sum of the lengths of the pasted filter texts (the column twice with two
// conditions), for the length limits of each statement.
size_t filter_length(const table_filter &filter);

// Adds the filter values as parameters by the type code of the filter
// column; 0 for a type outside the binding table.  With float4 both values
// are sent as floats.
Boolean filter_bind(int32_t type, const table_filter &filter, pg_params *params);
// Step number of a filter: 1 none; 2/3 character (two conditions / one),
// 4/5 smallint, 6/7 integer or serial, 8/9 float8, 10/11 float4; with
// split_character, timestamp 12/13 and boolean 14/15.
int32_t filter_step(int32_t type, const table_filter &filter, bool split_character);

// A statement over a table's descriptor, prepared once and run with new
// filter values on every call (the delete and the update): one per process
// of each.
struct prepared_filter {
  const char *statement;   // its name
  struct sqlda *row_data;  // the descriptor, while held
  bool held;               // the descriptor is to be released
  bool prepared;           // the statement is to be released
  bool filtered;           // the shape prepared: with a filter
  bool two_conditions;     // and with two conditions
};
// Prepares sql (at most 255 characters are sent) for the shape of filter;
// reports 512 with the statement from function (step 0) on failure.
Boolean prepared_start(prepared_filter *prepared, const table_filter &filter,
                       const std::string &sql, const char *function);
// Releases what is held; the caller's column count and row go to 0.
void prepared_release(prepared_filter *prepared, int32_t *number_columns, struct sqlda **row);
// This call's filter values in the shape prepared; their column name and
// conjunction are not looked at.
table_filter prepared_values(const prepared_filter &prepared, const table_filter &values);

// The rows of a fetch held in memory, by column (see table_fetch_row_01).
struct fetch_result {
  int32_t num_rows = 0;
  int32_t num_cols = 0;
  int32_t **is_null1 = nullptr;
  char ***sql_value_ca1 = nullptr;
  double **sql_value_da1 = nullptr;
  float **sql_value_fa1 = nullptr;
  int32_t **sql_value_la1 = nullptr;
  int16_t **sql_value_sa1 = nullptr;
};

// Loads every row of result into memory by the types of row; reports from
// function with its steps.  On failure everything loaded is released.
Boolean fetch_load(PGresult *result, struct sqlda *row, fetch_result *rows, const char *function);
// Copies row loc into the descriptor (values, sentinels, sqlisnull); step is
// that of a column of another type.
Boolean fetch_copy_row(const fetch_result &rows, int32_t loc, struct sqlda *row,
                       const char *function, int32_t step);
// The bytes of a text of `length` bytes that a fetch keeps in a character,
// timestamp or truth-value column (a text column keeps them all): cut to
// the column's buffer at a character boundary.
size_t fetch_text_length(const struct sqlvar_struct &column, const char *text, size_t length);
void fetch_release(fetch_result *rows);
// The end of a fetch: its rows go, and the descriptor made for it when
// *held; the read position *loc and the caller's counts go to 0.
void fetch_reset(fetch_result *rows, bool *held, int32_t *loc, int32_t *number_columns,
                 int32_t *number_rows, struct sqlda **row);

#endif
