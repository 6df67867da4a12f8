// Database session and the generic table layer.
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
Boolean ORVEN_database(unsigned char option, Widget parent_widget);
Boolean web_database(unsigned char option, Widget parent_widget);
Boolean set_search_path(unsigned char option, Widget parent_widget);
Boolean database_version(double *version);
Boolean database_begin_work(void);
Boolean database_commit_work(void);
Boolean database_rollback_work(void);
Boolean database_lock_table(unsigned char option, const char *table);
Boolean database_unlock_table(const char *table);
Boolean grant_public(const char *object);
Boolean alter_owner_to_group(const char *table);
Boolean alter_owner_to_group_01(char *role_name);  // 128 bytes
Boolean get_serial_sequence(const char *table_name, const char *column_name,
                            char *sequence_name);  // 256 bytes
Boolean get_serial_value(const char *table_name, const char *column_name, int32_t *serial_value);
Boolean set_serial_value(const char *table_name, const char *column_name, int32_t serial_value);

// --- row_descriptor.cpp ---
// One descriptor made by table_column_names exists at a time: the next
// GO_INITIALIZE or a GO_TERMINATE releases it.
Boolean table_column_names(unsigned char option, const char *table_name,
                           struct sqlda **column_names, int32_t *number_columns);
Boolean table_column_check(const char *column_name, struct sqlda *column_names,
                           int32_t *column_index);
Boolean table_column_index(const char *column_name, struct sqlda *column_names,
                           int32_t *column_index);
Boolean table_column_length(int32_t column_index, struct sqlda *column_names, int32_t *length);
Boolean table_column_name(int32_t column_index, struct sqlda *column_names, int32_t bytes,
                          char *column_name);
Boolean table_column_type(int32_t column_index, struct sqlda *column_names, int32_t *type,
                          unsigned char *character, unsigned char *number);
Boolean table_column_value(int32_t column_index, struct sqlda *row, int32_t bytes,
                           char *column_value_c, double *column_value_d, unsigned char *character,
                           unsigned char *number);
Boolean table_put_column_value(int32_t column_index, struct sqlda *row, int32_t bytes,
                               const char *column_value_c, double column_value_d);
Boolean table_row_size(const char *table_name, int32_t *size);

// --- table_create.cpp ---
Boolean table_create(unsigned char option, unsigned char data, unsigned char serial, char *table,
                     int32_t *number, char **name, signed char **type, int32_t **length,
                     unsigned char **null, unsigned char **unique, Widget parent);
Boolean table_insert_row(unsigned char option, const char *table_name, int32_t batch_rows,
                         int32_t *number_columns, struct sqlda **row_data);
Boolean table_insert_row_01(unsigned char option, const char *table_name, int32_t number_rows,
                            struct sqlda **rows, int32_t *number_columns);
Boolean table_copy_contents(const char *table_in, const char *table_out);
Boolean table_clear(const char *table);
Boolean table_drop(char *table, Widget parent);
Boolean table_rename(char *table_in, char *table_out);
Boolean table_exists(const char *table, Boolean *exists);
Boolean table_not_empty(const char *table, Boolean *not_empty);

// --- table_fetch.cpp ---
// Filter arguments of every filtered operation: column_name "*" selects
// every row; relate1/relate2 from "=", "<>", "!=", "<", "<=", ">", ">=",
// "like", "not like", "ilike", "not ilike"; andor none (one condition),
// "and" or "or".
Boolean table_fetch_row(unsigned char option, const char *table_name, const char *column_name,
                        const char *relate1, const char *value1_c, double value1_d,
                        const char *andor, const char *relate2, const char *value2_c,
                        double value2_d, int32_t *number_columns, int32_t *number_rows,
                        struct sqlda **row);
Boolean table_fetch_row_01(int32_t *num_rows, int32_t *num_cols, int32_t ***is_null,
                           char ****sql_value_c, double ***sql_value_d, float ***sql_value_f,
                           int32_t ***sql_value_l, int16_t ***sql_value_s);

// --- table_count_delete.cpp ---
Boolean table_count_rows(unsigned char option, const char *table_name, const char *column_name,
                         const char *relate1, const char *value1_c, double value1_d,
                         const char *andor, const char *relate2, const char *value2_c,
                         double value2_d, int32_t *number_rows);
Boolean table_delete_rows(unsigned char option, const char *table_name, const char *column_name,
                          const char *relate1, const char *value1_c, double value1_d,
                          const char *andor, const char *relate2, const char *value2_c,
                          double value2_d, int32_t *number_columns, struct sqlda **row);

// --- table_sorted_fetch.cpp ---
// sort_column_name: none or empty for no order, else a column of the table
// or a comma-separated list of them; order 0 ascending, else descending;
// increment: rows per batch, 0 for all at once.
Boolean table_fetch_row_sorted(unsigned char option, const char *table_name,
                               const char *column_name, const char *relate1, const char *value1_c,
                               double value1_d, const char *andor, const char *relate2,
                               const char *value2_c, double value2_d, const char *sort_column_name,
                               unsigned char order, int32_t increment, int32_t *number_columns,
                               int32_t *number_rows, struct sqlda **row);
Boolean table_update_rows(unsigned char option, const char *table_name, const char *update_column,
                          const char *update_value_c, double update_value_d,
                          const char *column_name, const char *relate1, const char *value1_c,
                          double value1_d, const char *andor, const char *relate2,
                          const char *value2_c, double value2_d, int32_t *number_columns,
                          struct sqlda **row);

// --- table_files.cpp ---
Boolean table_schema(const char *table_name, const char *file_path);
Boolean table_schema_01(const char *table_name, const char *file_path);
Boolean table_unload(const char *table_name, const char *file_path);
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
Boolean database_disconnect(void);
// Sets the search path to the schema, sent as a parameter.
Boolean database_search_path(const char *schema);
const char *database_error_state(void);
const char *database_error_message(void);

#endif
