// Database session and the generic table layer.  Each function reports its
// failures where they happen and returns false, unless its comment says
// otherwise; the ones that take a parent widget report over it.
#ifndef ORVEN_COMMON_DATABASE_H
#define ORVEN_COMMON_DATABASE_H

#include "common_base.h"

// ---------------------------------------------------------------------------
// Row descriptor of the generic table layer (this system's own record, not
// the client library's record of the same name)
// ---------------------------------------------------------------------------
// Column type codes (sqltype), assigned from the catalogue's type name.
enum {
  SQL_TYPE_CHAR = 0,        // bpchar, varchar: sqllen the declared length
  SQL_TYPE_SMALLINT = 1,    // int2
  SQL_TYPE_INTEGER = 2,     // int4
  SQL_TYPE_FLOAT8 = 3,      // float8
  SQL_TYPE_FLOAT4 = 4,      // float4
  SQL_TYPE_SERIAL = 6,      // int4 fed by a sequence
  SQL_TYPE_TIMESTAMP = 10,  // timestamp, text form in 32 bytes
  SQL_TYPE_TEXT = 12,       // text: sqllen -1 until a value is present
  SQL_TYPE_BOOLEAN = 45     // bool: "t" or "f" and a terminator
};

// Values a NULL reads as (sqlisnull 1); character types read the empty text.
#define SQL_NULL_SMALLINT (-32768)
#define SQL_NULL_INTEGER (-2147483647 - 1)
#define SQL_NULL_FLOAT4 (-3.4028234663852886e+38)
#define SQL_NULL_FLOAT8 (-1.7976931348623157e+308)

struct sqlvar_struct {
  int32_t sqltype;   // type code; -1 while not yet set
  int32_t sqllen;    // value length of the type; -1 while not yet set
  char *sqldata;     // value buffer (host byte order), owned, or none
  int8_t sqlisnull;  // 1 for a NULL read from the database
  char sqlname[ORVEN_NAME_SIZE];
};

struct sqlda {
  int32_t sqld;                  // number of columns
  struct sqlvar_struct *sqlvar;  // sqld entries, owned
};

// --- database_session.cpp ---
// GO_OPEN: the connection to $ORVEN_DATABASE (retried each second for up to
// $ORVEN_DATABASE_WAIT_SECONDS while none can be made) with $ORVEN_SCHEMA as
// search path, set in database, ORVEN_schema and current_schema; a failed
// open leaves no connection.  GO_CLOSE ends it.
Boolean ORVEN_database(unsigned char option, Widget parent_widget);
// The same from $WEB_DATABASE and $WEB_SCHEMA (ORVEN_schema untouched), with
// $WEB_PGHOST, $WEB_PGHOSTADDR and $WEB_PGUSER in place of the PG variables
// until GO_CLOSE puts back those that were set before.
Boolean web_database(unsigned char option, Widget parent_widget);
// Option 1: the search path to $KARVEL_SCHEMA (KARVEL_schema); 0: back to
// ORVEN_schema; both set current_schema, and a failure leaves the path on
// ORVEN_schema.  Any other option restores ORVEN_schema without a report.
Boolean set_search_path(unsigned char option, Widget parent_widget);
// *version: the server's version as major.minor (15.4).
Boolean database_version(double *version);
// Begin, commit or roll back the transaction of the connection.
Boolean database_begin_work(void);
Boolean database_commit_work(void);
Boolean database_rollback_work(void);
// Locks the table (a checked name, may be schema-qualified) until the open
// transaction ends: option 0 exclusive, other share mode; outside a
// transaction the server refuses.
Boolean database_lock_table(unsigned char option, const char *table);
// Only checks the name: a lock ends with the commit or rollback of its
// transaction.
Boolean database_unlock_table(const char *table);
// Grants select on the table, view or sequence (a checked name) to public.
Boolean grant_public(const char *object);
// Hands the table to the role alter_owner_to_group_01 finds; without one the
// owner stays and the result is true.
Boolean alter_owner_to_group(const char *table);
// role_name (128 bytes): the first, by name, of the roles the current user
// belongs to directly that may create in the current schema; "" for none.
Boolean alter_owner_to_group_01(char *role_name);
// sequence_name (256 bytes): the schema-qualified sequence that feeds the
// column, "" when none does; names of at most 64 characters.
Boolean get_serial_sequence(const char *table_name, const char *column_name, char *sequence_name);
// Draws the next value of the column's sequence (used up, even when the
// caller's work is rolled back); a column without a sequence is a failure.
Boolean get_serial_value(const char *table_name, const char *column_name, int32_t *serial_value);
// The next value the column's sequence gives becomes serial_value.
Boolean set_serial_value(const char *table_name, const char *column_name, int32_t serial_value);

// --- row_descriptor.cpp ---
// GO_INITIALIZE: *column_names, the descriptor of the table or view the search
// path shows, with *number_columns entries.  One descriptor exists at a time,
// owned here (never free it): the next GO_INITIALIZE or a GO_TERMINATE
// releases it.  The fetches, the filtered count, the delete, the update, the
// bulk insert, table_row_size and table_copy_contents make theirs here too, so
// starting one of them releases a descriptor another still uses.
Boolean table_column_names(unsigned char option, const char *table_name,
                           struct sqlda **column_names, int32_t *number_columns);
// *column_index of the column named exactly column_name; false, without a
// report, when there is none.
Boolean table_column_check(const char *column_name, struct sqlda *column_names,
                           int32_t *column_index);
// The same, with a report when there is none.
Boolean table_column_index(const char *column_name, struct sqlda *column_names,
                           int32_t *column_index);
// *length: the bytes of a char or timestamp value with its terminator, of a
// text value held with its terminator (-1 with none), else the value size.
Boolean table_column_length(int32_t column_index, struct sqlda *column_names, int32_t *length);
// The column's name into column_name, which has room for `bytes` with the
// terminator.
Boolean table_column_name(int32_t column_index, struct sqlda *column_names, int32_t bytes,
                          char *column_name);
// *type: its SQL_TYPE_ code; *character and *number GO_YES or GO_NO (char,
// timestamp, text and boolean are character types).
Boolean table_column_type(int32_t column_index, struct sqlda *column_names, int32_t *type,
                          unsigned char *character, unsigned char *number);
// A character value into column_value_c (room for `bytes`; without its
// blanks when only so it fits; a boolean as its one character, unterminated),
// a number widened into *column_value_d; *character and *number as above.
Boolean table_column_value(int32_t column_index, struct sqlda *row, int32_t bytes,
                           char *column_value_c, double *column_value_d, unsigned char *character,
                           unsigned char *number);
// Stores column_value_c (its own length decides, not bytes; too long for a
// char column is refused; a text column takes a copy) or column_value_d
// (integers truncated, out of range refused; float4 held to its range).
Boolean table_put_column_value(int32_t column_index, struct sqlda *row, int32_t bytes,
                               const char *column_value_c, double column_value_d);
// *size: the sum of table_column_length over the table's columns (-1 for each
// text column).
Boolean table_row_size(const char *table_name, int32_t *size);

// --- table_create.cpp ---
// GO_INITIALIZE: arrays for the key columns of data (GO_ANY none, thematic
// raster, vector point, arc, object; identifier serial when serial is GO_YES),
// filled, then *number columns for the caller; *number becomes the total.
// GO_COMPUTE creates `table` (trimmed in place) from them, with select
// granted to public and the group as owner.  The arrays stay here: GO_TERMINATE or a failure
// frees them.
Boolean table_create(unsigned char option, unsigned char data, unsigned char serial, char *table,
                     int32_t *number, char **name, signed char **type, int32_t **length,
                     unsigned char **null, unsigned char **unique, Widget parent);
// Bulk insert, one per process: GO_INITIALIZE gives *row_data, the first of
// batch_rows rows to fill; each GO_COMPUTE takes the row filled (a full batch
// is sent) and gives the next; GO_TERMINATE sends the rest and moves serial
// sequences past the values given.  A serial 0 draws from its sequence; an
// empty text or sqlisnull < 0 is NULL.  A failure drops the unsent rows.
Boolean table_insert_row(unsigned char option, const char *table_name, int32_t batch_rows,
                         int32_t *number_columns, struct sqlda **row_data);
// GO_INITIALIZE: *rows, number_rows empty rows shaped like the table;
// GO_TERMINATE with the same number_rows frees them.
Boolean table_insert_row_01(unsigned char option, const char *table_name, int32_t number_rows,
                            struct sqlda **rows, int32_t *number_columns);
// Appends every row of table_in to table_out by table_in's column names,
// which table_out must have.
Boolean table_copy_contents(const char *table_in, const char *table_out);
// Deletes every row under an exclusive lock in a transaction of its own,
// which commits: call it outside a transaction.
Boolean table_clear(const char *table);
// Drops the table; the name is trimmed in place.
Boolean table_drop(char *table, Widget parent);
// Renames table_in to table_out, a plain name in the same schema; both are
// trimmed in place.
Boolean table_rename(char *table_in, char *table_out);
// *exists: whether the search path shows a table or view of that name.
Boolean table_exists(const char *table, Boolean *exists);
// *not_empty: whether the table holds a row.
Boolean table_not_empty(const char *table, Boolean *not_empty);

// --- table_fetch.cpp ---
// Filter arguments of every filtered operation: column_name "*" selects
// every row; relate1/relate2 from "=", "<>", "!=", "<", "<=", ">", ">=",
// "like", "not like", "ilike", "not ilike"; andor none (one condition),
// "and" or "or".
// GO_INITIALIZE reads every matching row into memory: *row the descriptor
// (see table_column_names), *number_rows their count.  Each GO_COMPUTE copies
// the next row into *row, or sets *number_rows 0 when none is left;
// GO_TERMINATE frees them.  One fetch per process: a GO_INITIALIZE ends the
// one before.
Boolean table_fetch_row(unsigned char option, const char *table_name, const char *column_name,
                        const char *relate1, const char *value1_c, double value1_d,
                        const char *andor, const char *relate2, const char *value2_c,
                        double value2_d, int32_t *number_columns, int32_t *number_rows,
                        struct sqlda **row);
// Frees rows held in memory (*num_cols arrays of *num_rows values, and each
// text) and sets the pointers null and both counts 0.
Boolean table_fetch_row_01(int32_t *num_rows, int32_t *num_cols, int32_t ***is_null,
                           char ****sql_value_c, double ***sql_value_d, float ***sql_value_f,
                           int32_t ***sql_value_l, int16_t ***sql_value_s);

// --- table_count_delete.cpp ---
// *number_rows: the rows that match; with no filter and option non-zero the
// planner's estimate instead (an exact count for a table never analysed).
Boolean table_count_rows(unsigned char option, const char *table_name, const char *column_name,
                         const char *relate1, const char *value1_c, double value1_d,
                         const char *andor, const char *relate2, const char *value2_c,
                         double value2_d, int32_t *number_rows);
// GO_INITIALIZE prepares the one delete of the process for the filter's shape
// (*row the descriptor); each GO_COMPUTE deletes the rows its own filter values
// match (none matching is no failure); GO_TERMINATE or a failure releases it.
Boolean table_delete_rows(unsigned char option, const char *table_name, const char *column_name,
                          const char *relate1, const char *value1_c, double value1_d,
                          const char *andor, const char *relate2, const char *value2_c,
                          double value2_d, int32_t *number_columns, struct sqlda **row);

// --- table_sorted_fetch.cpp ---
// sort_column_name: none or empty for no order, else a column of the table
// or a comma-separated list of them; order 0 ascending, else descending;
// increment: rows per batch, 0 for all at once.  Otherwise as table_fetch_row
// (one sorted fetch per process), but *number_rows counts the batch in memory
// and the next one is read, through a cursor held across commits, as it runs out.
Boolean table_fetch_row_sorted(unsigned char option, const char *table_name,
                               const char *column_name, const char *relate1, const char *value1_c,
                               double value1_d, const char *andor, const char *relate2,
                               const char *value2_c, double value2_d, const char *sort_column_name,
                               unsigned char order, int32_t increment, int32_t *number_columns,
                               int32_t *number_rows, struct sqlda **row);
// GO_INITIALIZE prepares the one update of the process ("update table set
// update_column = ?") for the filter's shape; each GO_COMPUTE sets
// update_value_c or _d, by the column's type, where its filter values match
// (none matching is a failure); GO_TERMINATE or a failure releases it.
Boolean table_update_rows(unsigned char option, const char *table_name, const char *update_column,
                          const char *update_value_c, double update_value_d,
                          const char *column_name, const char *relate1, const char *value1_c,
                          double value1_d, const char *andor, const char *relate2,
                          const char *value2_c, double value2_d, int32_t *number_columns,
                          struct sqlda **row);

// --- table_files.cpp ---
// Each file written replaces file_path only once it is complete.
// The definition of the table in the current schema, by pg_dump of the
// server's major version, else in table_schema_01's form.
Boolean table_schema(const char *table_name, const char *file_path);
// CREATE TABLE with the columns (types, NOT NULL, defaults, serials), then
// the statements of its indexes.
Boolean table_schema_01(const char *table_name, const char *file_path);
// One line per row, each field followed by "|"; numbers in the shortest text that reads back
// exactly, NULLs empty; a text holding "|" or a line break is refused.  The rows are read whole
// through table_fetch_row, which ends any fetch in progress.
Boolean table_unload(const char *table_name, const char *file_path);
// Replaces the table's rows with those of a table_unload file (or of its
// ".gz" copy, unpacked beside it and removed) in one transaction under an
// exclusive lock: call it outside a transaction; a failure keeps the old rows.
Boolean table_load(const char *table, const char *data_path_name);

// --- table_from_schema.cpp ---
// option 0 creates the bare table, 1 adds constraints and indexes, 2 only
// removes a schema file that phase 0 unpacked; remove_option (set to 0 by
// the caller before phase 0) carries that between the calls.
Boolean table_create_from_schema(unsigned char option, char *table, const char *schema_path_name,
                                 unsigned char *remove_option);

// --- database_session.cpp: the connection of a toolkit program, by name ---
// No reports: a failure leaves its SQLSTATE and message for the two getters.
// The name goes to the client as a plain database name, never expanded as a
// connection string; host and user are the client library's defaults.
Boolean database_connect(const char *database_name);
// Closes that connection (one open before it becomes current again); false
// when none is open.
Boolean database_disconnect(void);
// Sets the search path to the schema, sent as a parameter.
Boolean database_search_path(const char *schema);
// The SQLSTATE ("00000" after success) and message of the last call; valid
// until the next one.
const char *database_error_state(void);
const char *database_error_message(void);

#endif
