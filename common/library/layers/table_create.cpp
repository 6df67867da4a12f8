// Table creation and bulk insert, and the whole-table operations around
// them: copy, clear, drop, rename, existence and rows present.
#include "common_text.h"
#include "common_message.h"
#include "common_database.h"
#include "pg_access.h"

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// --- table_create ------------------------------------------------------------------

namespace {

// Creates tables, fills them in batches and runs single statements on whole tables. Creation and
// bulk insert are each driven by an option through GO_INITIALIZE, GO_COMPUTE and GO_TERMINATE, and
// keep their buffers in module state between the calls, so one creation and one insert can be
// under way at a time. GO_INITIALIZE hands the caller pointers into those buffers, the caller
// fills them, and GO_COMPUTE turns them into SQL. A failing phase normally frees the buffers,
// after which the caller must start again. Names are checked before they are pasted into a
// statement.
const char CREATE_FUNCTION[] = "table_create";

// A key column that GO_INITIALIZE puts in front of the caller's columns.
// type -2 stands for the identifier: serial or integer as the caller chose.
struct key_column {
  const char *name;
  signed char type;
  // Used in the SQL only for SQL_TYPE_CHAR. The other keys carry 0, and GO_COMPUTE insists on
  // finding that 0 unchanged.
  int32_t length;
  unsigned char unique;
};
const signed char IDENTIFIER = -2;

const key_column thematic_keys[] = {{"data_value", SQL_TYPE_INTEGER, 0, 1},
                                    {"name", SQL_TYPE_CHAR, 64, 1}};
const key_column point_keys[] = {{"obj_identifier", IDENTIFIER, 0, 1},
                                 {"name", SQL_TYPE_CHAR, 64, 1},
                                 {"x_axis_coord", SQL_TYPE_FLOAT8, 0, 0},
                                 {"y_axis_coord", SQL_TYPE_FLOAT8, 0, 0}};
const key_column arc_keys[] = {{"arc_status_flag", SQL_TYPE_SMALLINT, 0, 0},
                               {"arc_identifier", IDENTIFIER, 0, 1},
                               {"name", SQL_TYPE_CHAR, 64, 1},
                               {"min_x_axis_coord", SQL_TYPE_FLOAT8, 0, 0},
                               {"max_x_axis_coord", SQL_TYPE_FLOAT8, 0, 0},
                               {"min_y_axis_coord", SQL_TYPE_FLOAT8, 0, 0},
                               {"max_y_axis_coord", SQL_TYPE_FLOAT8, 0, 0}};
const key_column object_keys[] = {{"obj_status_flag", SQL_TYPE_SMALLINT, 0, 0},
                                  {"obj_identifier", IDENTIFIER, 0, 1},
                                  {"name", SQL_TYPE_CHAR, 64, 1},
                                  {"min_x_axis_coord", SQL_TYPE_FLOAT8, 0, 0},
                                  {"max_x_axis_coord", SQL_TYPE_FLOAT8, 0, 0},
                                  {"min_y_axis_coord", SQL_TYPE_FLOAT8, 0, 0},
                                  {"max_y_axis_coord", SQL_TYPE_FLOAT8, 0, 0}};

// The key columns of a kind, the step of its "Invalid number of columns"
// and the step of its first key entry in "Not initialized properly".
struct kind_keys {
  const key_column *keys;
  int32_t count;
  int32_t number_step;
  // A faulty key entry reports this step plus its index, so the kinds get separate ranges: 1 to 2,
  // 3 to 6, 7 to 13 and 14 to 20. For a point table a changed x_axis_coord, index 2, reports 3 + 2
  // = 5.
  int32_t first_entry_step;
};

// A kind not listed gets no key columns, just like GO_ANY, and differs only in the step reported
// for a bad column count.
kind_keys keys_of(unsigned char data) {
  if (data == GO_ANY) return {nullptr, 0, 1, 0};
  if (data == GO_RASTER_THEMATIC) return {thematic_keys, 2, 2, 1};
  if (data == GO_VECTOR_POINT) return {point_keys, 4, 3, 3};
  if (data == GO_VECTOR_ARC) return {arc_keys, 7, 4, 7};
  if (data == GO_VECTOR_OBJECT) return {object_keys, 7, 5, 14};
  return {nullptr, 0, 6, 0};
}

// Gives nullptr for a type that cannot be created. GO_COMPUTE relies on that to refuse it,
// including the 0 of a column whose type the caller never filled in.
const char *type_name(signed char type) {
  switch (type) {
    case SQL_TYPE_CHAR:
      return "character";
    case SQL_TYPE_SMALLINT:
      return "smallint";
    case SQL_TYPE_INTEGER:
      return "integer";
    case SQL_TYPE_FLOAT8:
      return "double precision";
    case SQL_TYPE_FLOAT4:
      return "real";
    case SQL_TYPE_SERIAL:
      return "serial";
    case SQL_TYPE_TIMESTAMP:
      return "timestamp without time zone";
    case SQL_TYPE_TEXT:
      return "text";
    case SQL_TYPE_BOOLEAN:
      return "boolean";
    default:
      return nullptr;
  }
}

// The five arrays, held from GO_INITIALIZE to GO_TERMINATE.
char *names = nullptr;
signed char *types = nullptr;
int32_t *lengths = nullptr;
unsigned char *nulls = nullptr;
unsigned char *uniques = nullptr;
// Remembered from GO_INITIALIZE together with identifier_type, so that GO_COMPUTE can compare the
// key entries with what was handed out. The data and serial arguments of GO_COMPUTE are not looked
// at.
kind_keys kind = {nullptr, 0, 1, 0};
signed char identifier_type = SQL_TYPE_INTEGER;

// Resetting the pointers makes a second call harmless, as free accepts null. A null names is also
// how GO_COMPUTE recognises that no GO_INITIALIZE came before.
void release_arrays() {
  free(names);
  free(types);
  free(lengths);
  free(nulls);
  free(uniques);
  names = nullptr;
  types = nullptr;
  lengths = nullptr;
  nulls = nullptr;
  uniques = nullptr;
}

void clear_outputs(int32_t *number, char **name, signed char **type, int32_t **length,
                   unsigned char **null, unsigned char **unique) {
  *number = 0;
  *name = nullptr;
  *type = nullptr;
  *length = nullptr;
  *null = nullptr;
  *unique = nullptr;
}

// The caller's pointers refer to the module's own arrays, so they are cleared together with them;
// otherwise the caller would be left with freed memory.
Boolean create_failure(int32_t code, const char *text, int32_t step, Boolean with_state,
                       int32_t *number, char **name, signed char **type, int32_t **length,
                       unsigned char **null, unsigned char **unique) {
  pg_report(code, text, CREATE_FUNCTION, step, with_state);
  release_arrays();
  clear_outputs(number, name, type, length, null, unique);
  return False;
}

}  // namespace

// On GO_INITIALIZE number goes in as the caller's own column count and comes back with the key
// columns added. With GO_VECTOR_POINT and 3 own columns it returns 7, and the caller fills the
// entries from index 4 on. GO_COMPUTE creates the table and on success leaves the arrays in place
// until GO_TERMINATE.
Boolean table_create(unsigned char option, unsigned char data, unsigned char serial, char *table,
                     int32_t *number, char **name, signed char **type, int32_t **length,
                     unsigned char **null, unsigned char **unique, Widget parent) {
  pg_parent_scope parent_scope(parent);
  auto fail = [&](int32_t code, const char *text, int32_t step, Boolean with_state) {
    return create_failure(code, text, step, with_state, number, name, type, length, null, unique);
  };

  if (option == GO_TERMINATE) {
    release_arrays();
    clear_outputs(number, name, type, length, null, unique);
    return True;
  }

  if (option == GO_INITIALIZE) {
    // Step 1: the arrays, with the key entries filled
    release_arrays();
    kind = keys_of(data);
    identifier_type = serial == GO_YES ? SQL_TYPE_SERIAL : SQL_TYPE_INTEGER;
    // A kind with key columns may do without further ones, while a table without keys needs at
    // least one column from the caller.
    if (*number < (kind.count > 0 ? 0 : 1))
      return fail(-1, "Invalid number of columns", kind.number_step, 0);
    int32_t total = *number + kind.count;
    // The arrays start zeroed. For the caller's entries a null flag left at 0 means NOT NULL and a
    // unique flag left at 0 means no UNIQUE.
    names = static_cast<char *>(calloc(total, ORVEN_NAME_SIZE));
    if (names == nullptr) return fail(300, "name", 0, 0);
    types = static_cast<signed char *>(calloc(total, 1));
    if (types == nullptr) return fail(300, "type", 0, 0);
    lengths = static_cast<int32_t *>(calloc(total, sizeof(int32_t)));
    if (lengths == nullptr) return fail(300, "length", 0, 0);
    nulls = static_cast<unsigned char *>(calloc(total, 1));
    if (nulls == nullptr) return fail(300, "null", 0, 0);
    uniques = static_cast<unsigned char *>(calloc(total, 1));
    if (uniques == nullptr) return fail(300, "unique", 0, 0);
    for (int32_t i = 0; i < kind.count; ++i) {
      const key_column &key = kind.keys[i];
      snprintf(names + ORVEN_NAME_SIZE * i, ORVEN_NAME_SIZE, "%s", key.name);
      types[i] = key.type == IDENTIFIER ? identifier_type : key.type;
      lengths[i] = key.length;
      nulls[i] = 0;
      uniques[i] = key.unique;
    }
    *number = total;
    *name = names;
    *type = types;
    *length = lengths;
    *null = nulls;
    *unique = uniques;
    return True;
  }

  if (option != GO_COMPUTE) return True;

  // Step 2: the table name and the column count
  if (table == nullptr) return fail(-1, "NULL pointer passed in as argument", 0, 0);
  // The name is trimmed in the caller's own buffer, so table must be writable, and the length
  // check sees the trimmed form.
  left_justify(table);
  NULL_terminate(table);
  if (table[0] == '\0') return fail(-1, "Attribute table name expected", 0, 0);
  if (strlen(table) > 64)
    return fail(-1, "Attribute table name too long (more than 64 characters)", 0, 0);
  if (*number < 1) return fail(-1, "Invalid number of columns", 7, 0);
  if (names == nullptr) return fail(-1, "Not initialized properly", 0, 0);
  if (!pg_check_identifier(table, 1, CREATE_FUNCTION, 0)) {
    release_arrays();
    clear_outputs(number, name, type, length, null, unique);
    return False;
  }

  // Step 3: the statement
  std::string sql = std::string("create table ") + table + " ( ";
  for (int32_t i = 0; i < *number; ++i) {
    char *column = names + ORVEN_NAME_SIZE * i;
    // The caller wrote into this fixed-size slot. Terminating its last byte keeps the string
    // functions below from running on into the next name.
    column[ORVEN_NAME_SIZE - 1] = '\0';
    left_justify(column);
    NULL_terminate(column);
    if (column[0] == '\0') return fail(-1, "Attribute table column name expected", 0, 0);
    if (strlen(column) > 64) return fail(-1, "Attribute table column name to long", 0, 0);
    const char *type_text = type_name(types[i]);
    if (type_text == nullptr)
      return fail(-1, "Invalid attribute table column type. See Elsom", 0, 0);
    if (types[i] == SQL_TYPE_CHAR && lengths[i] < 1)
      return fail(-1, "Invalid attribute table column length", 0, 0);
    // Key columns must come back exactly as they were handed out. The comparison is made before
    // the folding below, so a key name in other letter case is refused too.
    if (i < kind.count) {
      const key_column &key = kind.keys[i];
      signed char expected = key.type == IDENTIFIER ? identifier_type : key.type;
      if (strcmp(column, key.name) != 0 || types[i] != expected || lengths[i] != key.length ||
          nulls[i] != 0 || uniques[i] != key.unique)
        return fail(-1, "Not initialized properly", kind.first_entry_step + i, 0);
    }
    // Column names stand in double quotes: only plain names may go there.
    if (!pg_check_identifier(column, 0, CREATE_FUNCTION, 0)) {
      release_arrays();
      clear_outputs(number, name, type, length, null, unique);
      return False;
    }
    // Every other statement pastes a column's name bare, so the server folds
    // it to lower case: the column is created under that same name.
    std::string folded(column);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char &c : folded) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    sql += "\"" + folded + "\" " + type_text;
    // The name key of a point table comes out as "name" character(64) NOT NULL UNIQUE, followed by
    // a comma unless it is the last column.
    if (types[i] == SQL_TYPE_CHAR) sql += "(" + std::to_string(lengths[i]) + ")";
    if (nulls[i] == 0) sql += " NOT NULL";
    if (uniques[i] != 0) sql += " UNIQUE";
    if (i + 1 < *number) sql += ", ";
  }
  sql += " )";

  // Step 4: the table created
  if (!pg_prepare("sid15", sql.c_str())) return fail(512, sql.c_str(), 0, 1);
  if (!pg_execute("sid15", nullptr, nullptr)) {
    char text[160];
    snprintf(text, sizeof text, "Unable to create PostgreSQL table %s", table);
    pg_release("sid15");
    return fail(519, text, 0, 1);
  }
  pg_release("sid15");

  // Step 5: rights and owner; the table stays when these fail, but the phase has
  // failed and so lets go of the arrays like every failed phase
  bool granted = grant_public(table);
  // A serial column draws from a sequence of its own, which needs its own grant: rights on the
  // table do not extend to it. An empty sequence name means there is nothing to grant and is not a
  // failure.
  for (int32_t i = 0; granted && i < *number; ++i) {
    if (types[i] != SQL_TYPE_SERIAL) continue;
    char sequence[256];
    granted = get_serial_sequence(table, names + ORVEN_NAME_SIZE * i, sequence) &&
              (sequence[0] == '\0' || grant_public(sequence));
  }
  if (!granted || !alter_owner_to_group(table)) {
    release_arrays();
    clear_outputs(number, name, type, length, null, unique);
    return False;
  }
  return True;
}

// --- bulk insert -------------------------------------------------------------------

namespace {

const char INSERT_FUNCTION[] = "table_insert_row";

// State of the single bulk insert. rows is the batch buffer the caller fills one row at a time,
// and rows_loaded counts those filled since the last flush. insert_idle brings the fields back to
// their starting values.
struct insert_state {
  struct sqlda *rows = nullptr;
  int32_t columns = 0;
  int32_t rows_allocated = 0;
  int32_t rows_loaded = 0;
  // Sized only when the table has a serial column. Otherwise it stays empty, and the sequence loop
  // of GO_TERMINATE has nothing to go through.
  std::vector<char> advance;          // per column: a non-zero serial value was given
  std::vector<int32_t> serial_codes;  // per column: the largest such value
  int32_t prepared_rows = 0;          // rows of the statement "sid37" now prepared
  bool copy = false;                  // batches go through COPY rather than "sid37"
  bool copy_open = false;             // a COPY runs on the connection, fed batch by batch
  std::string copy_rows;              // a batch's rows in COPY's text form, reused
  std::string table;
} insert;

// Kept outside insert because GO_INITIALIZE resets that state before it reads this request.
bool copy_next_insert = false;  // the next GO_INITIALIZE takes the COPY transport

// Copes with partly built rows: the array comes from calloc, so a row not reached yet has a null
// sqlvar and an sqld of 0. Values are given to free, so a caller replacing an sqldata must supply
// memory from malloc or its relatives.
void release_rows(struct sqlda *rows, int32_t count) {
  if (rows == nullptr) return;
  for (int32_t r = 0; r < count; ++r) {
    for (int32_t c = 0; c < rows[r].sqld && rows[r].sqlvar != nullptr; ++c)
      free(rows[r].sqlvar[c].sqldata);
    free(rows[r].sqlvar);
  }
  free(rows);
}

void insert_idle(int32_t *number_columns, struct sqlda **row_data) {
  // A copy still running is abandoned: none of its rows are kept.
  if (insert.copy_open) pg_copy_end(false);
  insert.copy_open = false;
  insert.copy_rows.clear();
  if (insert.prepared_rows > 0) pg_release("sid37");
  insert.prepared_rows = 0;
  release_rows(insert.rows, insert.rows_allocated);
  insert.rows = nullptr;
  insert.columns = 0;
  insert.rows_allocated = 0;
  insert.rows_loaded = 0;
  insert.advance.clear();
  insert.serial_codes.clear();
  insert.table.clear();
  insert.copy = false;
  if (number_columns != nullptr) *number_columns = 0;
  if (row_data != nullptr) *row_data = nullptr;
}

// The next value a serial column's sequence gives, without drawing it.
Boolean next_serial(const char *table, const char *column, int64_t *next, bool *known) {
  // An empty or unusable sequence name returns True with known left false. GO_TERMINATE then sets
  // the serial value without comparing.
  char sequence[256];
  *known = false;
  if (!get_serial_sequence(table, column, sequence)) return False;
  if (sequence[0] == '\0' || !pg_identifier(sequence, 1)) return True;
  std::string sql = std::string("select last_value , is_called from ") + sequence;
  pg_result_ptr result;
  if (!pg_exec(sql.c_str(), nullptr, &result) || PQntuples(result.get()) < 1) {
    pg_report(506, sequence, INSERT_FUNCTION, 0, 1);
    return False;
  }
  // In PostgreSQL is_called tells whether last_value has been handed out already. With last_value
  // 7 the next value is 8 when it is true and 7 when it is false.
  int64_t last = strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
  *next = PQgetvalue(result.get(), 0, 1)[0] == 't' ? last + 1 : last;
  *known = true;
  return True;
}

// Values of a serial column's sequence, drawn in one round trip.
Boolean draw_serials(const char *table, const char *column, int32_t count,
                     std::vector<int32_t> *values) {
  // Clearing first means a count of 0 gives an empty list without any query, the usual case when
  // the caller supplies all serial values.
  values->clear();
  if (count == 0) return True;
  char sequence[256];
  char failure[400];
  snprintf(failure, sizeof failure, "Unable to get next serial value for table %s column \"%s\"",
           table, column);
  if (!get_serial_sequence(table, column, sequence)) return False;
  if (sequence[0] == '\0') {
    pg_report(519, failure, "get_serial_value", 0, 0);
    return False;
  }
  pg_params params;
  params.text(sequence);
  params.int32(count);
  pg_result_ptr result;
  // The row count must match exactly, because flush_rows takes one drawn value for each zero it
  // counted and does not check the list's length again.
  if (!pg_exec("select nextval ( $1 ) from generate_series ( 1 , $2 )", &params, &result) ||
      PQntuples(result.get()) != count) {
    pg_report(519, failure, "get_serial_value", 0, 1);
    return False;
  }
  for (int32_t i = 0; i < count; ++i)
    values->push_back(static_cast<int32_t>(strtol(PQgetvalue(result.get(), i, 0), nullptr, 10)));
  return True;
}

// Ends the COPY the batches have fed, with its outcome.
Boolean end_copy() {
  // With no copy open this succeeds at once, so callers need not ask first. The flag is cleared
  // before the outcome is known, so insert_idle does not end the same copy again after a failure.
  if (!insert.copy_open) return True;
  insert.copy_open = false;
  if (pg_copy_end(true)) return True;
  char text[256];
  snprintf(text, sizeof text, "%s %s", current_schema, insert.table.c_str());
  pg_report(514, text, INSERT_FUNCTION, 0, 1);
  return False;
}

// Step 4: sends the first n rows as one statement, or into the one COPY the
// batches of a copying insert share (the server takes each batch while the
// next is made; the outcome comes when the insert ends).
Boolean flush_rows(int32_t n) {
  // Works in a fixed order: prepare the insert if needed, draw the missing serial values, build
  // the texts of all rows, then send them. On failure it only reports; its callers then run
  // insert_idle. The row buffers are not cleared, so the next batch starts with the old values and
  // null marks in place.
  char text[256];
  const struct sqlda &model = insert.rows[0];
  int32_t columns = insert.columns;
  const char *table = insert.table.c_str();

  // The statement stays prepared for the next batch of the same size.
  if (!insert.copy && insert.prepared_rows != n) {
    std::string sql = "insert into " + insert.table + " (";
    for (int32_t c = 0; c < columns; ++c) {
      if (!pg_check_identifier(model.sqlvar[c].sqlname, 0, INSERT_FUNCTION, 0)) return False;
      sql += std::string(c ? ", " : " ") + pg_quoted(model.sqlvar[c].sqlname);
    }
    sql += " ) values";
    for (int32_t r = 0; r < n; ++r) {
      sql += r ? ", (" : " (";
      for (int32_t c = 0; c < columns; ++c) sql += c ? ", ?" : " ?";
      sql += " )";
    }
    if (insert.prepared_rows > 0) pg_release("sid37");
    // Reset before the new prepare, so that a failure there does not leave insert_idle releasing a
    // statement that is already gone.
    insert.prepared_rows = 0;
    if (!pg_prepare("sid37", sql.c_str())) {
      pg_report(512, sql.c_str(), INSERT_FUNCTION, 0, 1);
      return False;
    }
    insert.prepared_rows = n;
  }

  // Serial columns left at 0 take their sequence's next values.
  std::vector<std::vector<int32_t>> drawn(columns);
  for (int32_t c = 0; c < columns; ++c) {
    if (model.sqlvar[c].sqltype != SQL_TYPE_SERIAL) continue;
    int32_t zeros = 0;
    for (int32_t r = 0; r < n; ++r) {
      int32_t value;
      memcpy(&value, insert.rows[r].sqlvar[c].sqldata, sizeof value);
      if (value == 0) ++zeros;
    }
    // The connection runs nothing else while a copy is open
    if (zeros > 0 && !end_copy()) return False;
    if (!draw_serials(table, model.sqlvar[c].sqlname, zeros, &drawn[c])) return False;
  }

  // The values go as statement parameters or as COPY's text rows: the same
  // texts either way, and NULL for the same values.
  pg_params params;
  std::string &copy_rows = insert.copy_rows;
  copy_rows.clear();
  auto put_null = [&]() {
    if (insert.copy)
      pg_copy_null(&copy_rows);
    else
      params.null();
  };
  auto put = [&](const std::string &value) {
    if (insert.copy)
      pg_copy_field(&copy_rows, value.data(), value.size());
    else
      params.text_exact(value.c_str(), value.size());
  };
  std::vector<size_t> next_drawn(columns, 0);
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      if (insert.copy && c > 0) copy_rows += '\t';
      const struct sqlvar_struct &column = insert.rows[r].sqlvar[c];
      // A negative sqlisnull marks a NULL, and the value is then not read at all.
      if (column.sqlisnull < 0) {
        put_null();
        continue;
      }
      const char *data = column.sqldata;
      switch (column.sqltype) {
        case SQL_TYPE_CHAR:
        case SQL_TYPE_TIMESTAMP:
        case SQL_TYPE_TEXT:
        case SQL_TYPE_BOOLEAN:
          if (data == nullptr || data[0] == '\0')
            put_null();  // an empty text goes as NULL
          else
            put(data);
          break;
        case SQL_TYPE_SMALLINT: {
          int16_t value;
          // The values lie in plain char buffers, so they are copied out with memcpy, which asks
          // for no alignment and breaks no aliasing rule.
          memcpy(&value, data, sizeof value);
          put(std::to_string(value));
          break;
        }
        case SQL_TYPE_INTEGER: {
          int32_t value;
          memcpy(&value, data, sizeof value);
          put(std::to_string(value));
          break;
        }
        case SQL_TYPE_SERIAL: {
          int32_t value;
          memcpy(&value, data, sizeof value);
          // With the values 0, 15, 0 and the drawn numbers 8 and 9, the rows get 8, 15 and 9. Only
          // the given 15 goes into serial_codes, as the sequence already knows about the numbers
          // it handed out itself.
          if (value == 0) {
            value = drawn[c][next_drawn[c]++];
          } else {
            insert.advance[c] = 1;
            if (value > insert.serial_codes[c]) insert.serial_codes[c] = value;
          }
          put(std::to_string(value));
          break;
        }
        case SQL_TYPE_FLOAT8: {
          double value;
          memcpy(&value, data, sizeof value);
          put(pg_float8_text(value));
          break;
        }
        case SQL_TYPE_FLOAT4: {
          float value;
          memcpy(&value, data, sizeof value);
          put(pg_float4_text(value));
          break;
        }
        default:
          snprintf(text, sizeof text, "PostgreSQL data type %ld not handled yet. See Elsom",
                   static_cast<long>(column.sqltype));
          pg_report(-1, text, INSERT_FUNCTION, 0, 0);
          return False;
      }
    }
    if (insert.copy) copy_rows += '\n';
  }
  if (insert.copy) {
    // Only the first batch, or the first after a copy was ended for a serial draw, starts a COPY.
    // Later ones just send more rows.
    if (!insert.copy_open) {
      std::string sql = "copy " + insert.table + " (";
      for (int32_t c = 0; c < columns; ++c) {
        if (!pg_check_identifier(model.sqlvar[c].sqlname, 0, INSERT_FUNCTION, 0)) return False;
        sql += std::string(c ? ", " : " ") + pg_quoted(model.sqlvar[c].sqlname);
      }
      sql += " ) from stdin";
      if (!pg_copy_start(sql.c_str())) {
        snprintf(text, sizeof text, "%s %s", current_schema, table);
        pg_report(514, text, INSERT_FUNCTION, 0, 1);
        return False;
      }
      insert.copy_open = true;
    }
    if (!pg_copy_send(copy_rows.data(), copy_rows.size())) {
      // The server's reason comes with the end of the copy
      insert.copy_open = false;
      pg_copy_end(false);
      snprintf(text, sizeof text, "%s %s", current_schema, table);
      pg_report(514, text, INSERT_FUNCTION, 0, 1);
      return False;
    }
  } else if (!pg_execute("sid37", &params, nullptr)) {
    snprintf(text, sizeof text, "%s %s", current_schema, table);
    pg_report(514, text, INSERT_FUNCTION, 0, 1);
    return False;
  }
  // Reached only when the batch was sent, so the next row goes into slot 0 again.
  insert.rows_loaded = 0;
  return True;
}

}  // namespace

// Allocates number_rows descriptors, each with its own value buffers, modelled on the table's
// columns. GO_TERMINATE needs the same number_rows again, because the array does not record its
// length.
Boolean table_insert_row_01(unsigned char option, const char *table_name, int32_t number_rows,
                            struct sqlda **rows, int32_t *number_columns) {
  static const char FUNCTION[] = "table_insert_row_01";
  if (option == GO_TERMINATE) {
    release_rows(*rows, number_rows);
    *rows = nullptr;
    return True;
  }
  if (option != GO_INITIALIZE) return True;
  *rows = nullptr;
  *number_columns = 0;
  // The rows are handed out from the first one on: there must be one.
  if (number_rows < 1) {
    pg_clear_error();
    return report_failure_format(-1, FUNCTION, 0, "Invalid number of rows %ld",
                                 static_cast<long>(number_rows));
  }
  struct sqlda *model = nullptr;
  int32_t columns = 0;
  if (!table_column_names(GO_INITIALIZE, table_name, &model, &columns)) return False;
  struct sqlda *made = static_cast<struct sqlda *>(calloc(number_rows, sizeof(struct sqlda)));
  const char *failure = made == nullptr ? "table row array" : nullptr;
  for (int32_t r = 0; failure == nullptr && r < number_rows; ++r) {
    made[r].sqlvar = static_cast<struct sqlvar_struct *>(
        calloc(columns > 0 ? columns : 1, sizeof(struct sqlvar_struct)));
    if (made[r].sqlvar == nullptr) {
      failure = "table column array";
      // This leaves the outer loop, while a failed value below leaves only the column loop. There
      // the failure test in the outer loop's condition stops the work.
      break;
    }
    made[r].sqld = columns;
    for (int32_t c = 0; c < columns; ++c) {
      struct sqlvar_struct &entry = made[r].sqlvar[c];
      const struct sqlvar_struct &source = model->sqlvar[c];
      memcpy(entry.sqlname, source.sqlname, sizeof entry.sqlname);
      entry.sqltype = source.sqltype;
      entry.sqllen = source.sqllen;
      entry.sqlisnull = 0;
      // Text columns start with an empty text.
      int32_t bytes = source.sqltype == SQL_TYPE_TEXT ? 1 : source.sqllen + 1;
      // The extra byte leaves room for a terminator: a character column with sqllen 64 gets 65
      // zeroed bytes. A text column gets one byte, just enough for the empty text, so a longer
      // text needs a larger buffer put in its place.
      entry.sqldata = static_cast<char *>(calloc(bytes > 0 ? bytes : 1, 1));
      if (entry.sqldata == nullptr) {
        failure = "table column value";
        break;
      }
      if (source.sqltype == SQL_TYPE_TEXT) entry.sqllen = 1;
    }
  }
  table_column_names(GO_TERMINATE, nullptr, &model, &columns);
  if (failure != nullptr) {
    // made is null when the first allocation failed, and the count passed on is then 0. Otherwise
    // the full count is right even for a half-built array.
    release_rows(made, made ? number_rows : 0);
    pg_report(300, failure, FUNCTION, 0, 0);
    return False;
  }
  *rows = made;
  *number_columns = made[0].sqld;
  return True;
}

// The caller fills the row that row_data points to, calls GO_COMPUTE, and goes on with the row
// handed back, which may be another one. Rows reach the server only when a batch is full or at
// GO_TERMINATE, so an error may concern a row accepted several calls earlier.
Boolean table_insert_row(unsigned char option, const char *table_name, int32_t batch_rows,
                         int32_t *number_columns, struct sqlda **row_data) {
  char text[160];
  if (option == GO_INITIALIZE) {
    // Step 1: the rows of one batch
    insert_idle(number_columns, row_data);
    if (table_name == nullptr) {
      pg_report(-1, "NULL pointer passed in as argument", INSERT_FUNCTION, 0, 0);
      return False;
    }
    if (!pg_check_identifier(table_name, 1, INSERT_FUNCTION, 0)) return False;
    if (batch_rows < 1) batch_rows = 1;
    int32_t columns = 0;
    // The request is used up here even if allocating the rows then fails, but a call refused above
    // for its table name leaves it for the next attempt.
    insert.copy = copy_next_insert;
    copy_next_insert = false;
    if (!table_insert_row_01(GO_INITIALIZE, table_name, batch_rows, &insert.rows, &columns))
      return False;
    insert.columns = columns;
    insert.rows_allocated = batch_rows;
    insert.table = table_name;
    // Looks for just one serial column: the first found sizes both lists for all columns, so they
    // can be indexed by column number.
    for (int32_t c = 0; c < columns; ++c) {
      if (insert.rows[0].sqlvar[c].sqltype != SQL_TYPE_SERIAL) continue;
      insert.advance.assign(columns, 0);
      insert.serial_codes.assign(columns, 0);
      break;
    }
    *number_columns = columns;
    *row_data = &insert.rows[0];
    return True;
  }

  if (option == GO_COMPUTE) {
    // Step 2: the row added to the batch
    if (insert.rows == nullptr) {
      pg_report(-1, "Bulk insert not initialized", INSERT_FUNCTION, 0, 0);
      return False;
    }
    ++insert.rows_loaded;
    if (insert.rows_loaded > insert.rows_allocated) {
      snprintf(text, sizeof text, "Trying to load more than %ld rows",
               static_cast<long>(insert.rows_allocated));
      pg_report(-1, text, INSERT_FUNCTION, 0, 0);
      insert_idle(number_columns, row_data);
      return False;
    }
    // With a batch size of 3 the first two calls return rows 1 and 2. The third sends all three
    // rows and returns row 0 again.
    if (insert.rows_loaded == insert.rows_allocated) {
      if (!flush_rows(insert.rows_loaded)) {
        insert_idle(number_columns, row_data);
        return False;
      }
      *row_data = &insert.rows[0];
      return True;
    }
    *row_data = &insert.rows[insert.rows_loaded];
    return True;
  }

  if (option == GO_TERMINATE) {
    // Step 3: the rows still pending; after a failed phase nothing is left
    if (insert.rows != nullptr && insert.rows_loaded > 0 && !flush_rows(insert.rows_loaded)) {
      insert_idle(number_columns, row_data);
      return False;
    }
    // Must come before the sequence work, which runs queries on the same connection. It is also
    // where a copying insert learns whether the server took its rows.
    if (!end_copy()) {
      insert_idle(number_columns, row_data);
      return False;
    }
    // Sequences follow the largest values given, but never move back
    // below values they have already handed out.
    for (int32_t c = 0; c < static_cast<int32_t>(insert.advance.size()); ++c) {
      if (!insert.advance[c]) continue;
      const char *column = insert.rows[0].sqlvar[c].sqlname;
      int64_t next = 0;
      bool known = false;
      if (!next_serial(insert.table.c_str(), column, &next, &known)) {
        insert_idle(number_columns, row_data);
        return False;
      }
      // If the largest value given is 15 and the sequence would give 8 next, 16 is set. If it
      // would give 20, it is left alone. The sum is made in 64 bits, so a given INT32_MAX does not
      // overflow but is skipped below.
      int64_t wanted = static_cast<int64_t>(insert.serial_codes[c]) + 1;
      if (known && wanted <= next) continue;
      if (wanted > INT32_MAX) continue;
      if (!set_serial_value(insert.table.c_str(), column, static_cast<int32_t>(wanted))) {
        insert_idle(number_columns, row_data);
        return False;
      }
    }
    insert_idle(number_columns, row_data);
    return True;
  }
  return True;
}

// --- whole tables ---------------------------------------------------------------------

Boolean table_copy_contents(const char *table_in, const char *table_out) {
  // Names the columns in both halves of the statement, so they are matched by name and may stand
  // in another order in table_out. Each column of table_in must exist there, and further columns
  // of table_out take their defaults.
  static const char FUNCTION[] = "table_copy_contents";
  char text[256];
  if (!pg_check_identifier(table_in, 1, FUNCTION, 0) ||
      !pg_check_identifier(table_out, 1, FUNCTION, 0))
    return False;
  struct sqlda *columns = nullptr;
  int32_t count = 0;
  if (!table_column_names(GO_INITIALIZE, table_in, &columns, &count)) return False;
  // A table without columns has nothing to copy and counts as success, as an empty column list
  // would not be valid SQL.
  if (count == 0) {
    table_column_names(GO_TERMINATE, nullptr, &columns, &count);
    return True;
  }
  std::string list;
  for (int32_t c = 0; c < count; ++c) {
    char name[64];
    if (!table_column_name(c, columns, sizeof name, name) ||
        !pg_check_identifier(name, 0, FUNCTION, 0)) {
      table_column_names(GO_TERMINATE, nullptr, &columns, &count);
      return False;
    }
    list += std::string(c ? ", " : " ") + pg_quoted(name);
  }
  table_column_names(GO_TERMINATE, nullptr, &columns, &count);
  // The same list serves both places, which keeps targets and sources in step.
  std::string sql = std::string("insert into ") + table_out + " (" + list + " ) select" + list +
                    " from " + table_in;
  if (!pg_prepare("sid30", sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, 1);
    return False;
  }
  if (!pg_execute("sid30", nullptr, nullptr)) {
    snprintf(text, sizeof text, "%s %s", current_schema, table_out);
    pg_report(514, text, FUNCTION, 0, 1);
    pg_release("sid30");
    return False;
  }
  pg_release("sid30");
  return True;
}

// Empties the table inside a transaction of its own, so either all rows go or none. Each failure
// between begin and commit rolls back, which also gives up the lock.
Boolean table_clear(const char *table) {
  static const char FUNCTION[] = "table_clear";
  char text[256];
  if (table == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", FUNCTION, 0, 0);
    return False;
  }
  // The fixed part is 12 characters long, so names of up to 115 pass and one of 116 is refused.
  if (strlen("delete from ") + strlen(table) >= 128) {
    pg_report(302, table, FUNCTION, 0, 0);
    return False;
  }
  if (!pg_check_identifier(table, 1, FUNCTION, 0)) return False;
  std::string sql = std::string("delete from ") + table;
  if (!database_begin_work()) return False;
  // The exclusive lock waits for every other user of the table and keeps
  // them out until the commit.
  if (!database_lock_table(0, table)) {
    database_rollback_work();
    return False;
  }
  if (!pg_prepare("sid9", sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, 1);
    database_rollback_work();
    return False;
  }
  if (!pg_execute("sid9", nullptr, nullptr)) {
    snprintf(text, sizeof text, "%s %s", current_schema, table);
    pg_report(515, text, FUNCTION, 0, 1);
    pg_release("sid9");
    database_rollback_work();
    return False;
  }
  pg_release("sid9");
  if (!database_commit_work()) return False;
  return True;
}

// Trims the name in the caller's buffer, so a string literal must not be passed. The statement has
// no cascade, so PostgreSQL refuses the drop while other objects depend on the table, and the call
// then fails.
Boolean table_drop(char *table, Widget parent) {
  pg_parent_scope parent_scope(parent);
  static const char FUNCTION[] = "table_drop";
  if (table == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", FUNCTION, 0, 0);
    return False;
  }
  left_justify(table);
  NULL_terminate(table);
  if (strlen(table) > 64) {
    pg_report(302, "table name", FUNCTION, 0, 0);
    return False;
  }
  if (!pg_check_identifier(table, 1, FUNCTION, 0)) return False;
  std::string sql = std::string("drop table ") + table;
  if (!pg_prepare("sid16", sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, 1);
    return False;
  }
  if (!pg_execute("sid16", nullptr, nullptr)) {
    char text[160];
    snprintf(text, sizeof text, "Unable to drop PostgreSQL table %s", table);
    pg_report(519, text, FUNCTION, 0, 1);
    pg_release("sid16");
    return False;
  }
  pg_release("sid16");
  return True;
}

Boolean table_rename(char *table_in, char *table_out) {
  static const char FUNCTION[] = "table_rename";
  if (table_in == nullptr || table_out == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", FUNCTION, 0, 0);
    return False;
  }
  // Both names are trimmed in place before they are measured, so surrounding blanks do not count
  // towards the 64 characters.
  left_justify(table_in);
  NULL_terminate(table_in);
  left_justify(table_out);
  NULL_terminate(table_out);
  if (strlen(table_in) > 64 || strlen(table_out) > 64) {
    pg_report(302, "table name", FUNCTION, 0, 0);
    return False;
  }
  // The new name is a name in the table's own schema.
  if (!pg_check_identifier(table_in, 1, FUNCTION, 0) ||
      !pg_check_identifier(table_out, 0, FUNCTION, 0))
    return False;
  std::string sql = std::string("alter table ") + table_in + " rename to " + table_out;
  if (!pg_prepare("sid35", sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, 1);
    return False;
  }
  if (!pg_execute("sid35", nullptr, nullptr)) {
    char text[200];
    snprintf(text, sizeof text, "Unable to rename Postgres table %s to %s", table_in, table_out);
    pg_report(519, text, FUNCTION, 0, 1);
    pg_release("sid35");
    return False;
  }
  pg_release("sid35");
  return True;
}

// A missing table is an ordinary answer: the call returns True with exists at 0. False means the
// question could not be answered. exists is written before any check and must not be null.
Boolean table_exists(const char *table, Boolean *exists) {
  static const char FUNCTION[] = "table_exists";
  *exists = 0;
  if (table == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", FUNCTION, 0, 0);
    return False;
  }
  if (strlen(table) > 64) {
    pg_report(-1, "Table name cannot exceed 64 characters in length", FUNCTION, 0, 0);
    return False;
  }
  bool found = false;
  if (!pg_visible_table(table, &found, nullptr, nullptr)) {
    char text[160];
    snprintf(text, sizeof text, "%s pg_class", current_schema);
    pg_report(506, text, FUNCTION, 2, 1);
    return False;
  }
  *exists = found;
  return True;
}

// Writes not_empty only on success, so after a False return the caller's variable still holds its
// old value.
Boolean table_not_empty(const char *table, Boolean *not_empty) {
  static const char FUNCTION[] = "table_not_empty";
  if (table == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", FUNCTION, 0, 0);
    return False;
  }
  if (!pg_check_table_name(table, 1, FUNCTION, 0)) return False;
  // Only the presence of a row matters, not what it holds. The limit lets the server stop at the
  // first row instead of reading the whole table.
  std::string sql = std::string("select 1 = 1 from ") + table + " limit 1";
  if (!pg_prepare("sid36", sql.c_str())) {
    pg_report(512, sql.c_str(), FUNCTION, 0, 1);
    return False;
  }
  pg_result_ptr result;
  if (!pg_execute("sid36", nullptr, &result)) {
    char text[200];
    snprintf(text, sizeof text, "%s %s", current_schema, table);
    pg_report(507, text, FUNCTION, 0, 1);
    pg_release("sid36");
    return False;
  }
  *not_empty = PQntuples(result.get()) > 0;
  pg_release("sid36");
  return True;
}

// Call this just before the GO_INITIALIZE it is meant for. It does not affect an insert already
// under way, and the request covers one insert only.
void table_insert_row_copy(void) {
  copy_next_insert = true;
}
