// The filter protocol of the table layer and the in-memory rows of a fetch.
#include "table_filter.h"
#include "common_message.h"
#include "common_database.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a caller's one- or two-condition filter on a column into a parameterised where clause, and
// holds fetched rows in memory, column by column, until they are copied into a row descriptor. A
// filter passes through filter_check, then filter_descriptor, whose type code selects how
// filter_bind sends the values for the placeholders of filter_clause. A prepared_filter keeps the
// shape of its statement, so later calls supply new values only. On the fetch side, fetch_load
// fills the arrays from a libpq result and fetch_copy_row moves one row at a time into the
// descriptor; both follow the column types of that descriptor.
bool table_filter::active() const {
  return column_name != nullptr && strcmp(column_name, "*") != 0;
}

// An empty conjunction counts as one condition, just as a null one does. The inactive case is
// ruled out first, so two() implies active() and callers need not test both.
bool table_filter::two() const {
  return active() && andor != nullptr && andor[0] != '\0';
}

// Without an active filter only the table name is checked, so the relations and conjunction may
// then be null or hold anything.
Boolean filter_check(const char *table_name, const table_filter &filter, const char *function) {
  if (!pg_check_identifier(table_name, 1, function, 0)) return False;
  if (!filter.active()) return True;
  if (!pg_check_identifier(filter.column_name, 0, function, 0)) return False;
  // The second entry stays null with one condition, and the loop bound below keeps it from being
  // read.
  const char *relations[] = {filter.relate1, filter.two() ? filter.relate2 : nullptr};
  for (int i = 0; i < (filter.two() ? 2 : 1); ++i) {
    if (!pg_relation(relations[i])) {
      pg_clear_error();
      return report_failure_format(-1, function, 0, "Invalid SQL relation %.64s",
                                   relations[i] ? relations[i] : "");
    }
  }
  if (filter.two() && !pg_conjunction(filter.andor)) {
    pg_clear_error();
    return report_failure_format(-1, function, 0, "Invalid SQL conjunction %.64s", filter.andor);
  }
  return True;
}

// On success the descriptor stays with the caller, who has to release it. The type is zeroed
// first, so an early return leaves a defined value there.
Boolean filter_descriptor(const char *table_name, const table_filter &filter, const char *function,
                          struct sqlda **row, int32_t *number_columns, int32_t *type) {
  *type = 0;
  if (!table_column_names(GO_INITIALIZE, table_name, row, number_columns)) return False;
  if (!filter.active()) return True;
  int32_t index = 0;
  unsigned char character = 0, number = 0;
  if (!table_column_check(filter.column_name, *row, &index)) {
    pg_clear_error();
    report_failure_format(-1, function, 0, "Column \"%s\" not found in table %s %s",
                          filter.column_name, current_schema, table_name);
  } else if (table_column_type(index, *row, type, &character, &number)) {
    return True;
  }
  // Reached both when the column is missing and when its type cannot be read; either way the
  // descriptor made above has to go before the failure is returned.
  table_column_names(GO_TERMINATE, nullptr, row, number_columns);
  return False;
}

// Column, relations and conjunction are pasted in as they stand, so the filter has to pass
// filter_check first. The values appear only as placeholders. Column id with >= and < joined by
// and gives " where id >= ? and id < ?".
std::string filter_clause(const table_filter &filter) {
  if (!filter.active()) return "";
  std::string clause = std::string(" where ") + filter.column_name + " " + filter.relate1 + " ?";
  if (filter.two())
    clause +=
        std::string(" ") + filter.andor + " " + filter.column_name + " " + filter.relate2 + " ?";
  return clause;
}

// Counts the caller's texts only, not the fixed parts of the clause. For id >= ? and id < ? it
// gives 2+2+3+2+1 = 10, while the whole clause has 25 characters; the fixed parts take 10 with one
// condition and 15 with two.
size_t filter_length(const table_filter &filter) {
  if (!filter.active()) return 0;
  size_t length = strlen(filter.column_name) + strlen(filter.relate1);
  if (filter.two())
    length += strlen(filter.andor) + strlen(filter.column_name) + strlen(filter.relate2);
  return length;
}

namespace {
// Truncation toward zero into the column's integer range.  A value outside
// the range is sent as the nearest value the type holds; at the low end that
// is the null marker, which goes as NULL and selects no row.
int32_t to_int32(double value) {
  double whole = std::trunc(value);
  // Written as a negated comparison so that NaN, which fails every ordering test, also ends here.
  // Both range tests have to come before the cast, because converting an out-of-range double to an
  // integer is undefined.
  if (!(whole >= -2147483648.0)) return INT32_MIN;
  if (whole > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(whole);
}

// Same scheme as to_int32 in the narrower range: 2.9 becomes 2, -2.9 becomes -2, 40000 becomes
// 32767 and NaN becomes -32768.
int16_t to_int16(double value) {
  double whole = std::trunc(value);
  if (!(whole >= -32768.0)) return INT16_MIN;
  if (whole > 32767.0) return INT16_MAX;
  return static_cast<int16_t>(whole);
}

// NaN and the infinities keep their meaning, while a finite value beyond the float range becomes
// the largest float of its sign: 1e39 is sent as FLT_MAX, not as infinity. The tests precede the
// cast because an out-of-range conversion is undefined.
float to_float(double value) {
  if (std::isnan(value)) return NAN;
  if (value > FLT_MAX) return value == HUGE_VAL ? INFINITY : FLT_MAX;
  if (value < -FLT_MAX) return value == -HUGE_VAL ? -INFINITY : -FLT_MAX;
  return static_cast<float>(value);
}
}  // namespace

// Values are added in the order of the placeholders in filter_clause. The count is 1 even for an
// inactive filter, for which the clause has no placeholder, so the two agree only while active()
// holds.
Boolean filter_bind(int32_t type, const table_filter &filter, pg_params *params) {
  int count = filter.two() ? 2 : 1;
  const char *texts[] = {filter.value1_c, filter.value2_c};
  double numbers[] = {filter.value1_d, filter.value2_d};
  for (int i = 0; i < count; ++i) {
    switch (type) {
      case SQL_TYPE_CHAR:
      case SQL_TYPE_TIMESTAMP:
      case SQL_TYPE_TEXT:
      case SQL_TYPE_BOOLEAN:
        params->text(texts[i]);
        break;
      case SQL_TYPE_SMALLINT:
        params->int16(to_int16(numbers[i]));
        break;
      case SQL_TYPE_INTEGER:
      case SQL_TYPE_SERIAL:
        params->int32(to_int32(numbers[i]));
        break;
      case SQL_TYPE_FLOAT4:
        params->float4(to_float(numbers[i]));
        break;
      case SQL_TYPE_FLOAT8:
        params->float8(numbers[i]);
        break;
      default:
        // The type is the same for both values, so an unsupported one is refused on the first
        // pass, before any parameter has been added.
        return False;
    }
  }
  return True;
}

// Each base is the even number used for two conditions, and a single condition adds one: an
// integer column gives 6 with two and 7 with one.
int32_t filter_step(int32_t type, const table_filter &filter, bool split_character) {
  if (!filter.active()) return 1;
  int32_t base = 2;
  switch (type) {
    case SQL_TYPE_SMALLINT:
      base = 4;
      break;
    case SQL_TYPE_INTEGER:
    case SQL_TYPE_SERIAL:
      base = 6;
      break;
    case SQL_TYPE_FLOAT8:
      base = 8;
      break;
    case SQL_TYPE_FLOAT4:
      base = 10;
      break;
    case SQL_TYPE_TIMESTAMP:
      base = split_character ? 12 : 2;
      break;
    case SQL_TYPE_BOOLEAN:
      base = split_character ? 14 : 2;
      break;
    default:
      base = 2;
  }
  return filter.two() ? base : base + 1;
}

// --- prepared statements ----------------------------------------------------------

Boolean prepared_start(prepared_filter *prepared, const table_filter &filter,
                       const std::string &sql, const char *function) {
  // The length limits of the callers keep every statement within the 255.
  std::string statement = sql.substr(0, 255);
  // The shape is stored even if preparing fails; prepared alone tells whether there is a statement
  // to release.
  prepared->filtered = filter.active();
  prepared->two_conditions = filter.two();
  if (!pg_prepare(prepared->statement, statement.c_str())) {
    pg_report(512, statement.c_str(), function, 0, 1);
    return False;
  }
  prepared->prepared = true;
  return True;
}

// Both flags are cleared after use, so a second call releases nothing more. The caller's pointers
// may be null, and the descriptor is therefore released with a local count.
void prepared_release(prepared_filter *prepared, int32_t *number_columns, struct sqlda **row) {
  if (prepared->prepared) pg_release(prepared->statement);
  prepared->prepared = false;
  if (prepared->held) {
    int32_t count = 0;
    table_column_names(GO_TERMINATE, nullptr, &prepared->row_data, &count);
  }
  prepared->held = false;
  prepared->row_data = nullptr;
  if (number_columns != nullptr) *number_columns = 0;
  if (row != nullptr) *row = nullptr;
}

table_filter prepared_values(const prepared_filter &prepared, const table_filter &values) {
  table_filter filter = values;
  // The name x is never sent; any name other than * makes active() true. Likewise "and" makes
  // two() true, so filter_bind supplies as many values as the prepared statement has placeholders,
  // whatever conjunction this call passed. Without a filter, * already makes two() false and the
  // conjunction can stay.
  filter.column_name = prepared.filtered ? "x" : "*";
  if (prepared.filtered) filter.andor = prepared.two_conditions ? "and" : nullptr;
  return filter;
}

// --- rows in memory -------------------------------------------------------------

void fetch_release(fetch_result *rows) {
  table_fetch_row_01(&rows->num_rows, &rows->num_cols, &rows->is_null1, &rows->sql_value_ca1,
                     &rows->sql_value_da1, &rows->sql_value_fa1, &rows->sql_value_la1,
                     &rows->sql_value_sa1);
}

// The held flag and the read position are required, while the counts and row may be null. With
// *held false the descriptor is left alone, as it was not made for this fetch.
void fetch_reset(fetch_result *rows, bool *held, int32_t *loc, int32_t *number_columns,
                 int32_t *number_rows, struct sqlda **row) {
  fetch_release(rows);
  if (*held) {
    struct sqlda *ignored = nullptr;
    int32_t count = 0;
    table_column_names(GO_TERMINATE, nullptr, row ? row : &ignored, &count);
  }
  *held = false;
  *loc = 0;
  if (number_columns != nullptr) *number_columns = 0;
  if (number_rows != nullptr) *number_rows = 0;
}

namespace {
template <typename T>
T **column_table(int32_t columns) {
  // At least one entry is requested because calloc may return null for zero, which the caller
  // would take for lack of memory. Zeroed entries mark the columns that have no array in this
  // table.
  return static_cast<T **>(calloc(columns > 0 ? columns : 1, sizeof(T *)));
}

// Bytes of a text that fit a buffer of limit bytes with its terminator, cut
// at a character boundary of UTF-8 text.
size_t fitting_length(const char *text, size_t length, size_t limit) {
  if (length < limit) return length;
  // One byte is kept for the terminator, then the cut moves back over UTF-8 continuation bytes to
  // the start of a character. For bytes 61 C3 A9 and a limit of 3 it starts at 2, moves to 1 and
  // keeps only the first byte.
  size_t cut = limit > 0 ? limit - 1 : 0;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}
}  // namespace

// Whatever rows held before is released first, so one fetch_result can serve successive fetches.
// The descriptor decides how many columns are read; further fields in the result are ignored.
Boolean fetch_load(PGresult *result, struct sqlda *row, fetch_result *rows, const char *function) {
  int32_t count = PQntuples(result);
  int32_t columns = row->sqld;
  fetch_release(rows);
  // The counts are set before any allocation, so that a release after a failure knows the extent
  // of the tables.
  rows->num_rows = count;
  rows->num_cols = columns;
  // An empty result succeeds with all tables null, so no row may be copied from it. Column types
  // are not examined in this case.
  if (count == 0) return True;
  // Common exit for failed allocations: it drops everything loaded so far, and the step number
  // tells which allocation failed.
  auto memory = [&](int32_t step) {
    fetch_release(rows);
    pg_report(300, "descriptor area column array", function, step, 0);
    return False;
  };
  // Step 10: the six tables
  if ((rows->is_null1 = column_table<int32_t>(columns)) == nullptr) return memory(1);
  if ((rows->sql_value_ca1 = column_table<char *>(columns)) == nullptr) return memory(2);
  if ((rows->sql_value_da1 = column_table<double>(columns)) == nullptr) return memory(3);
  if ((rows->sql_value_fa1 = column_table<float>(columns)) == nullptr) return memory(4);
  if ((rows->sql_value_la1 = column_table<int32_t>(columns)) == nullptr) return memory(5);
  if ((rows->sql_value_sa1 = column_table<int16_t>(columns)) == nullptr) return memory(6);
  if (PQnfields(result) < columns) {
    fetch_release(rows);
    pg_report(519, "Unable to extract from descriptor area", function, 0, 1);
    return False;
  }

  // Step 11: column by column, every row at once
  for (int32_t c = 0; c < columns; ++c) {
    int32_t type = row->sqlvar[c].sqltype;
    int32_t *is_null = static_cast<int32_t *>(calloc(count, sizeof(int32_t)));
    if (is_null == nullptr) return memory(7);
    // Here and below, each array is attached to rows as soon as it is allocated, so that a later
    // failure releases it with the rest.
    rows->is_null1[c] = is_null;
    for (int32_t r = 0; r < count; ++r) is_null[r] = PQgetisnull(result, r, c);
    switch (type) {
      case SQL_TYPE_CHAR:
      case SQL_TYPE_TIMESTAMP:
      case SQL_TYPE_TEXT:
      case SQL_TYPE_BOOLEAN: {
        char **texts = static_cast<char **>(calloc(count, sizeof(char *)));
        if (texts == nullptr) return memory(8);
        rows->sql_value_ca1[c] = texts;
        for (int32_t r = 0; r < count; ++r) {
          // The entry of a NULL stays the null pointer left by calloc, which keeps it apart from
          // an empty text.
          if (is_null[r]) continue;
          const char *value = PQgetvalue(result, r, c);
          // A truth value keeps just the first character of its text; other types keep the length
          // the server reported.
          size_t length =
              type == SQL_TYPE_BOOLEAN ? 1 : static_cast<size_t>(PQgetlength(result, r, c));
          texts[r] = static_cast<char *>(malloc(length + 1));
          if (texts[r] == nullptr) return memory(9);
          memcpy(texts[r], value, length);
          texts[r][length] = '\0';
        }
        break;
      }
      case SQL_TYPE_SMALLINT: {
        // Rows that are NULL keep 0 here, as in the other number arrays, so a zero can be told
        // from a NULL only through is_null.
        int16_t *values = static_cast<int16_t *>(calloc(count, sizeof(int16_t)));
        if (values == nullptr) return memory(10);
        rows->sql_value_sa1[c] = values;
        for (int32_t r = 0; r < count; ++r)
          if (!is_null[r])
            values[r] = static_cast<int16_t>(strtol(PQgetvalue(result, r, c), nullptr, 10));
        break;
      }
      case SQL_TYPE_INTEGER:
      case SQL_TYPE_SERIAL: {
        int32_t *values = static_cast<int32_t *>(calloc(count, sizeof(int32_t)));
        if (values == nullptr) return memory(11);
        rows->sql_value_la1[c] = values;
        for (int32_t r = 0; r < count; ++r)
          if (!is_null[r])
            values[r] = static_cast<int32_t>(strtol(PQgetvalue(result, r, c), nullptr, 10));
        break;
      }
      case SQL_TYPE_FLOAT4: {
        float *values = static_cast<float *>(calloc(count, sizeof(float)));
        if (values == nullptr) return memory(12);
        rows->sql_value_fa1[c] = values;
        for (int32_t r = 0; r < count; ++r)
          if (!is_null[r]) values[r] = strtof(PQgetvalue(result, r, c), nullptr);
        break;
      }
      case SQL_TYPE_FLOAT8: {
        double *values = static_cast<double *>(calloc(count, sizeof(double)));
        if (values == nullptr) return memory(13);
        rows->sql_value_da1[c] = values;
        for (int32_t r = 0; r < count; ++r)
          if (!is_null[r]) values[r] = strtod(PQgetvalue(result, r, c), nullptr);
        break;
      }
      default: {
        char text[160];
        snprintf(text, sizeof text, "Unable to handle type %ld (%s)", static_cast<long>(type),
                 row->sqlvar[c].sqlname);
        fetch_release(rows);
        pg_report(-1, text, function, 2, 0);
        return False;
      }
    }
  }
  return True;
}

namespace {

// A character value into its column as a fetch leaves it: a NULL as an
// empty text with sqlisnull set, a fixed buffer's text cut to fit.
Boolean store_text(struct sqlvar_struct &column, bool null, const char *text, const char *function,
                   int32_t step) {
  if (column.sqltype == SQL_TYPE_TEXT) {
    const char *value = (null || text == nullptr) ? "" : text;
    size_t length = strlen(value);
    // The new buffer is obtained before the old one is freed, so a failed allocation leaves the
    // column with its previous text. The column's buffer must come from malloc, since it is freed
    // here on each row.
    char *buffer = static_cast<char *>(malloc(length + 1));
    if (buffer == nullptr) {
      pg_report(300, "text column string", function, step, 0);
      return False;
    }
    memcpy(buffer, value, length + 1);
    free(column.sqldata);
    column.sqldata = buffer;
    // The length of a text column includes the terminator and changes with each row.
    column.sqllen = static_cast<int32_t>(length + 1);
    if (null) column.sqlisnull = 1;
    return True;
  }
  // A column without a buffer is passed over and does not fail the row.
  if (column.sqldata == nullptr) return True;
  if (null || text == nullptr) {
    column.sqldata[0] = '\0';
    column.sqlisnull = 1;
  } else {
    // fetch_text_length leaves room for the terminator written below, provided the buffer has
    // sqllen + 1 bytes for a character column, 32 for a timestamp and 2 for a truth value.
    size_t length = fetch_text_length(column, text, strlen(text));
    memcpy(column.sqldata, text, length);
    column.sqldata[length] = '\0';
  }
  return True;
}

// A number into its column as a fetch leaves it: the value in the column's
// own type (the sentinel of the type for a NULL), sqlisnull set for a NULL.
void store_number(struct sqlvar_struct &column, bool null, double value) {
  unsigned char bytes[8];
  size_t size = 0;
  switch (column.sqltype) {
    case SQL_TYPE_SMALLINT: {
      const int16_t v =
          null ? static_cast<int16_t>(SQL_NULL_SMALLINT) : static_cast<int16_t>(value);
      // The value is built in a local of the column's type and moved as bytes, so nothing is
      // assumed about the alignment of sqldata. The assignment inside the call also sets the size
      // for the copy after the switch.
      memcpy(bytes, &v, size = sizeof v);
      break;
    }
    case SQL_TYPE_FLOAT4: {
      const float v = null ? static_cast<float>(SQL_NULL_FLOAT4) : static_cast<float>(value);
      memcpy(bytes, &v, size = sizeof v);
      break;
    }
    case SQL_TYPE_FLOAT8: {
      const double v = null ? SQL_NULL_FLOAT8 : value;
      memcpy(bytes, &v, size = sizeof v);
      break;
    }
    // Integer and serial columns end here; fetch_copy_row lets no other remaining type through.
    default: {
      const int32_t v = null ? SQL_NULL_INTEGER : static_cast<int32_t>(value);
      memcpy(bytes, &v, size = sizeof v);
    }
  }
  if (column.sqldata) memcpy(column.sqldata, bytes, size);
  column.sqlisnull = null;
}

// Returns False in every case, so a caller can report and leave in one statement.
Boolean unhandled_type(const struct sqlvar_struct &column, const char *function, int32_t step) {
  char message[160];
  snprintf(message, sizeof message, "Unable to handle type %ld (%s)",
           static_cast<long>(column.sqltype), column.sqlname);
  pg_report(-1, message, function, step, 0);
  return False;
}

}  // namespace

size_t fetch_text_length(const struct sqlvar_struct &column, const char *text, size_t length) {
  if (column.sqltype == SQL_TYPE_TEXT) return length;
  // The limit counts the terminator. With sqllen 3 it is 4, so three characters of two bytes each
  // (6 bytes) are first cut at 3, inside the second character, and then at 2, leaving one whole
  // character.
  const size_t limit = column.sqltype == SQL_TYPE_BOOLEAN ? 2
                       : column.sqltype == SQL_TYPE_TIMESTAMP
                           ? 32
                           : static_cast<size_t>(column.sqllen) + 1;
  // A value of more bytes than the buffer (characters of several bytes) is
  // cut at the last whole character that fits.
  return fitting_length(text, length, limit);
}

// The position is not checked: it has to lie from 0 to num_rows - 1. The descriptor needs the
// column types it had in fetch_load, since the type selects which array is read. After a failure,
// the columns before the failing one already hold the new row.
Boolean fetch_copy_row(const fetch_result &rows, int32_t loc, struct sqlda *row,
                       const char *function, int32_t step) {
  for (int32_t c = 0; c < row->sqld && c < rows.num_cols; ++c) {
    struct sqlvar_struct &column = row->sqlvar[c];
    // Cleared for every row because store_text only ever sets the flag; otherwise a NULL in one
    // row would still show in the next.
    column.sqlisnull = 0;
    bool null = rows.is_null1[c][loc] != 0;
    const char *text = null                    ? nullptr
                       : rows.sql_value_ca1[c] ? rows.sql_value_ca1[c][loc]
                                               : nullptr;
    switch (column.sqltype) {
      case SQL_TYPE_CHAR:
      case SQL_TYPE_TIMESTAMP:
      case SQL_TYPE_BOOLEAN:
      case SQL_TYPE_TEXT:
        if (!store_text(column, null, text, function, step)) return False;
        break;
      case SQL_TYPE_SMALLINT:
        store_number(column, null, null ? 0 : rows.sql_value_sa1[c][loc]);
        break;
      case SQL_TYPE_INTEGER:
      case SQL_TYPE_SERIAL:
        store_number(column, null, null ? 0 : rows.sql_value_la1[c][loc]);
        break;
      case SQL_TYPE_FLOAT4:
        store_number(column, null, null ? 0 : rows.sql_value_fa1[c][loc]);
        break;
      case SQL_TYPE_FLOAT8:
        store_number(column, null, null ? 0 : rows.sql_value_da1[c][loc]);
        break;
      default:
        return unhandled_type(column, function, step);
    }
  }
  return True;
}
