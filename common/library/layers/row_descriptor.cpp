// Row descriptor of the generic table layer: built from the catalogue for
// any table or view on the search path, and the column accessors through
// which every user of the layer reads and stores values.
#include "common_text.h"
#include "common_database.h"
#include "pg_access.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// The one descriptor table_column_names has made and still owns.
struct sqlda *held = nullptr;

// The helpers below report under the public function's name, so a failure deep in the build still
// reads as one of table_column_names.
const char NAMES_FUNCTION[] = "table_column_names";

// Accepts null, so it can be called on the held pointer before anything has been built. It also
// copes with a half-built descriptor: calloc leaves the sqldata of unfilled columns null, and free
// ignores null. The value buffers go first because sqlvar holds the only pointers to them.
void free_descriptor(struct sqlda *descriptor) {
  if (descriptor == nullptr) return;
  for (int32_t i = 0; i < descriptor->sqld && descriptor->sqlvar != nullptr; ++i)
    free(descriptor->sqlvar[i].sqldata);
  free(descriptor->sqlvar);
  free(descriptor);
}

// Types whose values travel as text. Timestamp and boolean belong here too, so the accessors below
// use the char argument for them and ignore the double.
bool character_type(int32_t type) {
  return type == SQL_TYPE_CHAR || type == SQL_TYPE_TIMESTAMP || type == SQL_TYPE_TEXT ||
         type == SQL_TYPE_BOOLEAN;
}

// table_column_type calls everything that is not a character type a number. This stricter test
// lets table_column_value refuse a type it cannot widen, such as the -1 that build_descriptor sets
// before a column is filled.
bool known_type(int32_t type) {
  return character_type(type) || type == SQL_TYPE_SMALLINT || type == SQL_TYPE_INTEGER ||
         type == SQL_TYPE_SERIAL || type == SQL_TYPE_FLOAT8 || type == SQL_TYPE_FLOAT4;
}

// Catalogue type names and what they become; the step is that of a memory
// failure of the value buffer.
struct type_entry {
  const char *name;
  // A starting point only: build_descriptor may turn a character type into text and an int4 into
  // serial.
  int32_t type;
  int32_t length;  // 0: from the type modifier
  int32_t buffer;  // bytes of the value buffer; 0: length + 1; -1: none
  int32_t step;
};
// Names are matched exactly, and one column of an unlisted type fails the whole table. A new type
// also needs a place in character_type or known_type and in the switches of the value functions.
// Timestamp holds 31 characters plus a terminator, hence 32 bytes; bool holds one character plus a
// terminator.
const type_entry type_table[] = {
    {"bpchar", SQL_TYPE_CHAR, 0, 0, 3},           {"varchar", SQL_TYPE_CHAR, 0, 0, 3},
    {"int2", SQL_TYPE_SMALLINT, 2, 2, 4},         {"int4", SQL_TYPE_INTEGER, 4, 4, 5},
    {"float4", SQL_TYPE_FLOAT4, 4, 4, 6},         {"float8", SQL_TYPE_FLOAT8, 8, 8, 7},
    {"timestamp", SQL_TYPE_TIMESTAMP, 31, 32, 8}, {"text", SQL_TYPE_TEXT, -1, -1, 0},
    {"bool", SQL_TYPE_BOOLEAN, 2, 2, 9}};

// Reports a failure of table_column_names; cleans up nothing.
void names_failure(int32_t code, const char *text, int32_t step, Boolean with_state) {
  pg_report(code, text, NAMES_FUNCTION, step, with_state);
}

// Is the int4 column (number attnum) of table oid fed by a sequence?
// *serial answers; 0 after a report.
Boolean serial_column(const char *oid, int16_t attnum, bool *serial) {
  *serial = false;
  std::string column = std::to_string(attnum);
  pg_params params;
  params.text(oid);
  params.text(column.c_str());
  pg_result_ptr result;

  // [3] a default at all
  if (!pg_exec("select adnum from pg_attrdef where adrelid = $1  and adnum = $2  limit 1", &params,
               &result)) {
    names_failure(506, "pg_attrdef", 3, 1);
    return False;
  }
  // A column without a default cannot be fed by a sequence, so the answer stays false. No
  // statement or cursor is open yet, which is why the returns up to here clean up nothing.
  if (PQntuples(result.get()) == 0) return True;
  // [4] anything that depends on the column
  if (!pg_exec("select refobjid from pg_depend where refobjid = $1  and refobjsubid = $2  limit 1",
               &params, &result)) {
    names_failure(506, "pg_depend", 4, 1);
    return False;
  }
  if (PQntuples(result.get()) == 0) return True;
  // [2] the dependent objects ...
  const char *sql = "select objid from pg_depend where refobjid = ? and refobjsubid = ?";
  // The names differ from sid101 and cid101 because table_column_names still has that pair open
  // while this runs.
  if (!pg_prepare("sid102", sql)) {
    names_failure(512, sql, 2, 1);
    return False;
  }
  if (!pg_declare("cid102", "sid102", &params)) {
    names_failure(510, "", 2, 1);
    pg_release("sid102");
    return False;
  }
  pg_result_ptr objects;
  // From here on each way out has to close the cursor and then release the statement it was
  // declared from.
  if (!pg_exec("fetch all from cid102", nullptr, &objects)) {
    names_failure(507, "pg_depend", 2, 1);
    pg_close("cid102");
    pg_release("sid102");
    return False;
  }
  // [5] ... of which the first sequence makes the column serial
  for (int i = 0; i < PQntuples(objects.get()) && !*serial; ++i) {
    pg_params object;
    object.text(PQgetvalue(objects.get(), i, 0));
    // In pg_class relkind 'S' marks a sequence. Another kind of dependent object, such as an
    // index, gives no row and the loop moves on to the next one.
    if (!pg_exec("select oid from pg_class where oid = $1  and relkind = 'S' limit 1", &object,
                 &result)) {
      char text[128];
      snprintf(text, sizeof text, "%s pg_class", current_schema);
      names_failure(506, text, 5, 1);
      pg_close("cid102");
      pg_release("sid102");
      return False;
    }
    *serial = PQntuples(result.get()) > 0;
  }
  // [1]
  if (!pg_close("cid102")) {
    // A failed close fails the detection even when the answer is already known; the caller then
    // discards the descriptor it was building.
    names_failure(511, "", 1, 1);
    pg_release("sid102");
    return False;
  }
  pg_release("sid102");
  return True;
}

// Builds the descriptor of the table with oid from the rows of
// (attname, atttypid, typname, attlen, atttypmod).
Boolean build_descriptor(const char *oid, PGresult *columns, struct sqlda **out) {
  int32_t count = PQntuples(columns);
  struct sqlda *descriptor = static_cast<struct sqlda *>(calloc(1, sizeof(struct sqlda)));
  if (descriptor == nullptr) {
    names_failure(300, "sqlda structure", 1, 0);
    return False;
  }
  // At least one element is requested because calloc may return null for a size of zero, which
  // would look like a memory failure. A table without columns thus gets a valid descriptor with
  // sqld 0.
  descriptor->sqlvar = static_cast<struct sqlvar_struct *>(
      calloc(count > 0 ? count : 1, sizeof(struct sqlvar_struct)));
  if (descriptor->sqlvar == nullptr) {
    free(descriptor);
    names_failure(300, "sqlda.sqlvar_struct structures", 2, 0);
    return False;
  }
  // Set before any column is filled, so free_descriptor covers all of them if the loop below stops
  // halfway.
  descriptor->sqld = count;
  for (int32_t i = 0; i < count; ++i) {
    descriptor->sqlvar[i].sqltype = -1;
    descriptor->sqlvar[i].sqllen = -1;
  }
  for (int32_t i = 0; i < count; ++i) {
    struct sqlvar_struct *column = &descriptor->sqlvar[i];
    std::string name = PQgetvalue(columns, i, 0);
    std::string type_name = PQgetvalue(columns, i, 2);
    left_justify(&name[0]);
    NULL_terminate(&name[0]);
    left_justify(&type_name[0]);
    NULL_terminate(&type_name[0]);
    // The trimming works on the raw characters and leaves the string object's size as it was.
    // Assigning from c_str() cuts the string at its terminator; without this the comparison with
    // type_table could fail on leftover characters.
    name = name.c_str();
    type_name = type_name.c_str();
    // A name longer than sqlname is cut but still terminated, and later lookups compare against
    // the cut form.
    snprintf(column->sqlname, sizeof column->sqlname, "%s", name.c_str());
    int32_t modifier = static_cast<int32_t>(strtol(PQgetvalue(columns, i, 4), nullptr, 10));

    const type_entry *entry = nullptr;
    for (const type_entry &candidate : type_table)
      if (type_name == candidate.name) entry = &candidate;
    if (entry == nullptr) {
      char text[256];
      snprintf(text, sizeof text, "PostgreSQL data type %s in column %s not handled yet. See Elsom",
               type_name.c_str(), name.c_str());
      free_descriptor(descriptor);
      names_failure(-1, text, 0, 0);
      return False;
    }
    int32_t type = entry->type;
    int32_t length = entry->length;
    int32_t buffer = entry->buffer;
    if (type == SQL_TYPE_CHAR) {
      // PostgreSQL stores the declared length plus 4 in atttypmod, and -1 when none was declared.
      // A varchar(20) arrives as 24 and gives length 20 and a buffer of 21 bytes with the
      // terminator. The smallest declared length, 1, gives 5, so anything below that means no
      // length.
      if (modifier < 5) {
        // A varying character column without a declared length holds texts
        // of any length: it is described as a text column.
        type = SQL_TYPE_TEXT;
        length = -1;
        buffer = -1;
      } else {
        length = modifier - 4;
        buffer = length + 1;
      }
    }
    // Only int4 columns are looked up. A smallint fed by a sequence keeps its plain type, and each
    // int4 column costs at least one extra query.
    if (type == SQL_TYPE_INTEGER) {
      bool serial = false;
      // The catalogue's own column number, which differs from the position
      // once a column has been dropped.
      int16_t attnum = static_cast<int16_t>(strtol(PQgetvalue(columns, i, 5), nullptr, 10));
      if (!serial_column(oid, attnum, &serial)) {
        free_descriptor(descriptor);
        return False;
      }
      if (serial) type = SQL_TYPE_SERIAL;
    }
    column->sqltype = type;
    column->sqllen = length;
    // Text columns get no buffer here; their sqldata stays null until table_put_column_value
    // allocates one to measure. The other buffers start zeroed, so an untouched column reads as an
    // empty text or as 0.
    if (buffer > 0) {
      column->sqldata = static_cast<char *>(calloc(buffer, 1));
      if (column->sqldata == nullptr) {
        free_descriptor(descriptor);
        names_failure(300, "sqlda.sqlvar_struct structures data", entry->step, 0);
        return False;
      }
    }
  }
  *out = descriptor;
  // The out pointer is set only on success, and ownership passes to the caller. On failure
  // everything allocated here has been freed and the error reported.
  return True;
}

// Counts without the terminator, so callers that need a buffer size add 1.
int32_t text_length(const char *text) {
  return static_cast<int32_t>(strlen(text));
}

}  // namespace

// --- building and releasing ----------------------------------------------------------

Boolean table_column_names(unsigned char option, const char *table_name,
                           struct sqlda **column_names, int32_t *number_columns) {
  // Frees the held descriptor whatever pointer the caller passes in, and both out arguments may be
  // null. When initializing they are written without a test and must be valid.
  if (option == GO_TERMINATE) {
    free_descriptor(held);
    held = nullptr;
    if (column_names != nullptr) *column_names = nullptr;
    if (number_columns != nullptr) *number_columns = 0;
    return True;
  }
  if (option != GO_INITIALIZE) return True;

  // Step 1: release the descriptor still held
  free_descriptor(held);
  // Cleared at once, so that an early return below leaves no pointer to be freed twice. A
  // descriptor handed out by an earlier call is invalid from here on, even if this call fails.
  held = nullptr;
  *column_names = nullptr;
  *number_columns = 0;
  if (table_name == nullptr) {
    names_failure(-1, "NULL pointer passed in as argument", 1, 0);
    return False;
  }
  if (strlen(table_name) > 64) {
    names_failure(302, table_name, 1, 0);
    return False;
  }

  // Step 2: the table or view the search path shows
  bool found = false;
  std::string oid;
  if (!pg_visible_table(table_name, &found, &oid, nullptr)) {
    names_failure(506, "pg_class", 2, 1);
    return False;
  }
  // A failed query and a missing table are told apart: the first makes pg_visible_table return
  // false, the second leaves found false.
  if (!found) {
    char text[160];
    snprintf(text, sizeof text, "Table %s not found in current open schema", table_name);
    names_failure(-1, text, 0, 1);
    return False;
  }

  // Steps 3 and 4: its columns in table order, without system and dropped columns
  // (attnum rides along for the serial detection)
  const char *sql =
      "select attname, atttypid, typname, attlen, atttypmod, attnum from pg_attribute, pg_type "
      "where attrelid = ? and attnum > 0 and attisdropped = 'f' and pg_attribute.atttypid = "
      "pg_type.oid order by attnum";
  if (!pg_prepare("sid101", sql)) {
    names_failure(512, sql, 1, 1);
    return False;
  }
  pg_params oid_param;
  oid_param.text(oid.c_str());
  if (!pg_declare("cid101", "sid101", &oid_param)) {
    names_failure(510, "", 1, 1);
    pg_release("sid101");
    return False;
  }
  pg_result_ptr columns;
  // All rows are brought over in one fetch, but the cursor stays open until the descriptor is
  // built, so the failure paths below must close it too.
  if (!pg_exec("fetch all from cid101", nullptr, &columns)) {
    names_failure(507, "pg_attribute", 1, 1);
    pg_close("cid101");
    pg_release("sid101");
    return False;
  }

  // Steps 5 and 6: the descriptor
  struct sqlda *descriptor = nullptr;
  // The cause has already been reported inside, so only the cursor and the statement are let go
  // here.
  if (!build_descriptor(oid.c_str(), columns.get(), &descriptor)) {
    pg_close("cid101");
    pg_release("sid101");
    return False;
  }

  // Step 7: the cursor closed, the statement released
  if (!pg_close("cid101")) {
    names_failure(511, "", 2, 1);
    pg_release("sid101");
    // The descriptor is not yet in held, so nothing else would free it.
    free_descriptor(descriptor);
    return False;
  }
  pg_release("sid101");
  // The layer keeps ownership. The caller only borrows the pointer, must not free it, and loses it
  // at the next GO_INITIALIZE or GO_TERMINATE call.
  held = descriptor;
  *column_names = descriptor;
  *number_columns = descriptor->sqld;
  return True;
}

// --- lookups ----------------------------------------------------------------------

Boolean table_column_check(const char *column_name, struct sqlda *column_names,
                           int32_t *column_index) {
  if (column_name == nullptr || column_names == nullptr) return False;
  for (int32_t i = 0; i < column_names->sqld; ++i) {
    // The comparison is exact, including case. When nothing matches, the caller's index is left
    // untouched.
    if (strcmp(column_names->sqlvar[i].sqlname, column_name) == 0) {
      *column_index = i;
      return True;
    }
  }
  return False;
}

// The same lookup as table_column_check, but a miss is reported. Use the check when a missing
// column is an ordinary answer and this one when it is an error.
Boolean table_column_index(const char *column_name, struct sqlda *column_names,
                           int32_t *column_index) {
  if (table_column_check(column_name, column_names, column_index)) return True;
  pg_report(-1, "Column name not found in structure", "table_column_index", 0, 0);
  return False;
}

namespace {
// sqld is a count, so the last valid index is sqld - 1 and an empty descriptor has no valid index.
bool valid_index(int32_t column_index, struct sqlda *columns) {
  return columns != nullptr && column_index >= 0 && column_index < columns->sqld;
}
}  // namespace

Boolean table_column_length(int32_t column_index, struct sqlda *column_names, int32_t *length) {
  if (!valid_index(column_index, column_names)) {
    pg_report(-1, "Invalid column index", "table_column_length", 0, 0);
    return False;
  }
  const struct sqlvar_struct &column = column_names->sqlvar[column_index];
  // The answer is the bytes needed to hold the value, terminator included. A char column of 20
  // gives 21 and a timestamp gives 32. Text is measured from its current value, so "abc" gives 4,
  // and -1 means it has no value yet. Other types, boolean among them, give sqllen as it is.
  switch (column.sqltype) {
    case SQL_TYPE_CHAR:
    case SQL_TYPE_TIMESTAMP:
      *length = column.sqllen + 1;
      break;
    case SQL_TYPE_TEXT:
      *length = column.sqldata != nullptr ? text_length(column.sqldata) + 1 : -1;
      break;
    default:
      *length = column.sqllen;
  }
  return True;
}

Boolean table_column_name(int32_t column_index, struct sqlda *column_names, int32_t bytes,
                          char *column_name) {
  static const char FUNCTION[] = "table_column_name";
  if (!valid_index(column_index, column_names)) {
    pg_report(-1, "Invalid column index", FUNCTION, 0, 0);
    return False;
  }
  const char *name = column_names->sqlvar[column_index].sqlname;
  int32_t length = text_length(name);
  // The byte count includes the terminator: a name of 10 characters needs 11 bytes, and 10 are
  // refused.
  if (length >= bytes) {
    char text[256];
    // A longer name is left out of the message to keep it within the text buffer.
    if (length <= 127)
      snprintf(text, sizeof text, "Not enough bytes %ld/%ld in column_name %s",
               static_cast<long>(bytes), static_cast<long>(length), name);
    else
      snprintf(text, sizeof text, "Not enough bytes %ld/%ld in column_name",
               static_cast<long>(bytes), static_cast<long>(length));
    pg_report(-1, text, FUNCTION, 0, 0);
    return False;
  }
  memcpy(column_name, name, length + 1);
  return True;
}

Boolean table_column_type(int32_t column_index, struct sqlda *column_names, int32_t *type,
                          unsigned char *character, unsigned char *number) {
  if (!valid_index(column_index, column_names)) {
    pg_report(-1, "Invalid column index", "table_column_type", 0, 0);
    return False;
  }
  *type = column_names->sqlvar[column_index].sqltype;
  // The two flags are always opposites, so a type this layer does not know also comes back as a
  // number. Callers that care must check the type itself.
  bool is_character = character_type(*type);
  *character = is_character ? GO_YES : GO_NO;
  *number = is_character ? GO_NO : GO_YES;
  return True;
}

// --- values ------------------------------------------------------------------------

Boolean table_column_value(int32_t column_index, struct sqlda *row, int32_t bytes,
                           char *column_value_c, double *column_value_d, unsigned char *character,
                           unsigned char *number) {
  static const char FUNCTION[] = "table_column_value";
  char text[512];
  // Step 1: the column index
  if (row == nullptr || column_index < 0 || column_index >= row->sqld) {
    snprintf(text, sizeof text, "Invalid column index %ld (0-%ld)", static_cast<long>(column_index),
             static_cast<long>(row ? row->sqld : 0));
    pg_report(-1, text, FUNCTION, 0, 0);
    return False;
  }
  // Step 2: the column's length and type
  int32_t length = 0, type = 0;
  // For character types the length serves only the error message at the end; whether the value
  // fits is decided by the stored text itself.
  if (!table_column_length(column_index, row, &length)) return False;
  if (!table_column_type(column_index, row, &type, character, number)) return False;
  const struct sqlvar_struct &column = row->sqlvar[column_index];
  // A missing buffer reads as an empty text, which is what a text column holds before its first
  // put.
  const char *data = column.sqldata != nullptr ? column.sqldata : "";

  if (character_type(type)) {
    if (column_value_c == nullptr) {
      snprintf(text, sizeof text,
               "Column \"%s\" type %ld is a character type. Null pointer passed in", column.sqlname,
               static_cast<long>(type));
      pg_report(-1, text, FUNCTION, 0, 0);
      return False;
    }
    // Step 3: one character, no terminator
    if (type == SQL_TYPE_BOOLEAN) {
      // The caller must provide at least one byte and must not treat the result as a string. The
      // byte count is not consulted here.
      column_value_c[0] = data[0];
      return True;
    }
    // Step 4: the text, or the text without its padding when only that fits
    int32_t used = text_length(data) + 1;
    if (length < 0) length = used;
    if (used <= bytes) {
      memcpy(column_value_c, data, used);
      return True;
    }
    // Works on a copy, so the stored value keeps its padding. For example, "abc" padded to ten
    // characters needs 11 bytes; with 5 bytes on offer the padded text is refused above, but the
    // trimmed one needs only 4 and is copied.
    std::string trimmed(data);
    left_justify(&trimmed[0]);
    NULL_terminate(&trimmed[0]);
    trimmed = trimmed.c_str();
    if (static_cast<int32_t>(trimmed.size()) < bytes) {
      memcpy(column_value_c, trimmed.c_str(), trimmed.size() + 1);
      return True;
    }
    snprintf(text, sizeof text, "Not enough bytes for column \"%s\" in column_value_c (%ld/%ld)",
             column.sqlname, static_cast<long>(bytes), static_cast<long>(length));
    pg_report(-1, text, FUNCTION, 0, 0);
    return False;
  }

  // Step 5: numbers, widened to a double
  if (!known_type(type)) {
    snprintf(text, sizeof text, "PostgreSQL column \"%s\" data type %ld not handled yet. See Elsom",
             column.sqlname, static_cast<long>(type));
    pg_report(-1, text, FUNCTION, 0, 0);
    return False;
  }
  if (column_value_d == nullptr) {
    snprintf(text, sizeof text,
             "Column \"%s\" type %ld is a numerical type. Null pointer passed in", column.sqlname,
             static_cast<long>(type));
    pg_report(-1, text, FUNCTION, 0, 0);
    return False;
  }
  // Returns zero and success, so the caller cannot tell a missing buffer from a stored 0.
  // Descriptors from build_descriptor have a buffer for each numeric column.
  if (column.sqldata == nullptr) {
    *column_value_d = 0.0;
    return True;
  }
  switch (type) {
    case SQL_TYPE_SMALLINT: {
      int16_t value;
      // The bytes are copied rather than read through a cast pointer, because sqldata is a plain
      // char buffer. The widening to double is exact for both integer sizes and for float4.
      memcpy(&value, column.sqldata, sizeof value);
      *column_value_d = value;
      break;
    }
    case SQL_TYPE_INTEGER:
    case SQL_TYPE_SERIAL: {
      int32_t value;
      memcpy(&value, column.sqldata, sizeof value);
      *column_value_d = value;
      break;
    }
    case SQL_TYPE_FLOAT8:
      memcpy(column_value_d, column.sqldata, sizeof(double));
      break;
    // Only float4 can arrive here: character types returned earlier and known_type refused the
    // rest.
    default: {
      float value;
      memcpy(&value, column.sqldata, sizeof value);
      *column_value_d = value;
    }
  }
  return True;
}

// The counterpart of table_column_value. The column's type decides which of the two value
// arguments is stored, and the other is ignored. Only the row in memory changes; nothing is
// written to the database.
Boolean table_put_column_value(int32_t column_index, struct sqlda *row, int32_t bytes,
                               const char *column_value_c, double column_value_d) {
  static const char FUNCTION[] = "table_put_column_value";
  char text[512];
  // Step 1: the column index, length and type
  if (row == nullptr || column_index < 0 || column_index >= row->sqld) {
    pg_report(-1, "Invalid column index", FUNCTION, 0, 0);
    return False;
  }
  int32_t length = 0, type = 0;
  unsigned char character = 0, number = 0;
  if (!table_column_length(column_index, row, &length)) return False;
  if (!table_column_type(column_index, row, &type, &character, &number)) return False;
  struct sqlvar_struct &column = row->sqlvar[column_index];

  if (character) {
    if (column_value_c == nullptr) {
      snprintf(text, sizeof text,
               "Column \"%s\" type %ld is a character type. Null pointer passed in", column.sqlname,
               static_cast<long>(type));
      pg_report(-1, text, FUNCTION, 0, 0);
      return False;
    }
    // The text's own length decides, not the count the caller gives: a
    // count too small would let a long text run past the buffer.
    int32_t used = text_length(column_value_c) + 1;
    switch (type) {
      case SQL_TYPE_BOOLEAN:  // 2.
        // Without a buffer the break leaves the switch, the null test of step 5 skips the numbers,
        // and the call ends in the report of step 6. The same holds for char and timestamp below.
        if (column.sqldata == nullptr) break;
        column.sqldata[0] = column_value_c[0];
        column.sqldata[1] = '\0';
        return True;
      case SQL_TYPE_TEXT: {  // 3.
        // The new buffer is allocated and filled before the old one is freed. A memory failure
        // thus keeps the old value, and the caller may pass a text that lies in the old buffer.
        char *buffer = static_cast<char *>(malloc(used));
        if (buffer == nullptr) {
          pg_report(300, "text string buffer", FUNCTION, 0, 0);
          return False;
        }
        memcpy(buffer, column_value_c, used);
        free(column.sqldata);
        column.sqldata = buffer;
        // Now counts the terminator, unlike the -1 set at build time. table_column_length measures
        // text afresh and does not rely on it.
        column.sqllen = used;
        return True;
      }
      default:  // 4. char and timestamp
        if (column.sqldata == nullptr) break;
        // Both sides count the terminator. For a char column of 20 the length is 21, so a text of
        // 20 characters (used 21) fits and one of 21 (used 22) is refused.
        if (used > length) {
          snprintf(text, sizeof text, "Too many bytes (%ld) in column_value_c (%ld)",
                   static_cast<long>(used), static_cast<long>(length));
          pg_report(-1, text, FUNCTION, 0, 0);
          return False;
        }
        // A shorter text is stored as given, without padding to the declared length.
        memcpy(column.sqldata, column_value_c, used);
        return True;
    }
  }

  // Step 5: numbers, converted to the column's type
  if (column.sqldata != nullptr) {
    switch (type) {
      case SQL_TYPE_SMALLINT:
      case SQL_TYPE_INTEGER:
      case SQL_TYPE_SERIAL: {
        double low = type == SQL_TYPE_SMALLINT ? -32768.0 : -2147483648.0;
        double high = type == SQL_TYPE_SMALLINT ? 32767.0 : 2147483647.0;
        // The fraction is dropped toward zero before the range test, so for a smallint 32767.9 is
        // stored as 32767 while 32768.0 is refused.
        double whole = std::trunc(column_value_d);
        // A value the column cannot hold is refused rather than wrapped.
        if (!(whole >= low && whole <= high)) {
          snprintf(text, sizeof text, "Value %.17g out of range for column \"%s\"", column_value_d,
                   column.sqlname);
          pg_report(-1, text, FUNCTION, 0, 0);
          return False;
        }
        if (type == SQL_TYPE_SMALLINT) {
          int16_t value = static_cast<int16_t>(whole);
          memcpy(column.sqldata, &value, sizeof value);
        } else {
          int32_t value = static_cast<int32_t>(whole);
          memcpy(column.sqldata, &value, sizeof value);
        }
        return True;
      }
      case SQL_TYPE_FLOAT8:
        memcpy(column.sqldata, &column_value_d, sizeof column_value_d);
        return True;
      case SQL_TYPE_FLOAT4: {
        float value;
        // Unlike the integers, float4 clamps: a finite value beyond the range, such as 1e39,
        // becomes FLT_MAX with its sign kept, while infinities and NaN are stored as such. The
        // plain cast is thus reached only by values within the float range.
        if (std::isnan(column_value_d))
          value = NAN;
        else if (column_value_d > FLT_MAX)
          value = (column_value_d < HUGE_VAL) ? FLT_MAX : INFINITY;
        else if (column_value_d < -FLT_MAX)
          value = (column_value_d > -HUGE_VAL) ? -FLT_MAX : -INFINITY;
        else
          value = static_cast<float>(column_value_d);
        memcpy(column.sqldata, &value, sizeof value);
        return True;
      }
      default:
        break;
    }
  }
  // Step 6: any other type
  snprintf(text, sizeof text, "PostgreSQL data type %ld not handled yet. See Elsom",
           static_cast<long>(type));
  pg_report(-1, text, FUNCTION, 0, 0);
  return False;
}

// Adds up what table_column_length gives for each column: an integer, a char of 20 and a boolean
// make 4 + 21 + 2 = 27. It goes through table_column_names and so replaces the one held
// descriptor; a caller still using a descriptor from there loses it by this call.
Boolean table_row_size(const char *table_name, int32_t *size) {
  struct sqlda *columns = nullptr;
  int32_t count = 0;
  *size = 0;
  // Nothing needs releasing on this path, because a failed call leaves no descriptor held. The
  // size stays 0 on each failure.
  if (!table_column_names(GO_INITIALIZE, table_name, &columns, &count)) return False;
  int32_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    if (!table_column_length(i, columns, &length)) {
      table_column_names(GO_TERMINATE, nullptr, &columns, &count);
      return False;
    }
    total += length;
  }
  // Also resets columns and count, so the sum has to be finished before this call.
  table_column_names(GO_TERMINATE, nullptr, &columns, &count);
  *size = total;
  return True;
}
