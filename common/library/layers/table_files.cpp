// Table schema and data files: the schema file of a table (through the
// machine's pg_dump, or the basic form from the catalogue), the
// pipe-delimited data file, and loading such a file back into a table.
#include "archive_internal.h"
#include "common_text.h"
#include "common_system.h"
#include "common_database.h"
#include "pg_access.h"
#include "replacement_file.h"
#include "table_files.h"
#include "table_filter.h"
#include "text_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

// A table file written through a replacement file beside its target, with
// this library's reports: the target is replaced only when everything has
// been written, and a failure leaves the old file as it was.
struct table_file {
  char target[ORVEN_PATH_SIZE] = "";
  replacement_file replacement;
  FILE *file = nullptr;
  const char *temporary = replacement.temporary();

  // 103 with the path when the temporary file cannot be made or opened.
  Boolean open(const char *path, const char *function) {
    if (strlen(path) >= sizeof target) {
      pg_report(302, path, function, 0, 0);
      return False;
    }
    snprintf(target, sizeof target, "%s", path);
    if (!replacement.open(target)) return False;
    file = replacement.stream();
    if (file == nullptr) {
      pg_report(103, path, function, 0, 0);
      return False;
    }
    return True;
  }
  // 102 on a failed close; then the temporary file takes the target's place.
  Boolean commit(const char *function) {
    file = nullptr;
    if (!replacement.close_stream()) {
      pg_report(102, target, function, 0, 0);
      return False;
    }
    return replacement.commit(target);
  }
};

bool write_text(FILE *file, const std::string &text) {
  return fwrite(text.data(), 1, text.size(), file) == text.size();
}

}  // namespace

// --- schema, basic form -----------------------------------------------------------

namespace {

const char BASIC_SCHEMA_FUNCTION[] = "table_schema_01";

// A basic schema dump from step to step: the table, the file, and the
// catalogue statement and cursor open (closed by a failure).
struct schema_dump {
  const char *table_name, *file_path;
  std::string oid;
  pg_params oid_param;
  table_file out;
  const char *statement = nullptr, *cursor = nullptr;

  schema_dump(const char *table, const char *path) : table_name(table), file_path(path) {}

  // The failure exit; an uncommitted file is abandoned with `out`.
  Boolean undo() {
    if (cursor != nullptr) pg_close(cursor);
    if (statement != nullptr) pg_release(statement);
    return False;
  }
};

Boolean schema_failure(int32_t code, const char *text, Boolean with_state = False) {
  pg_report(code, text, BASIC_SCHEMA_FUNCTION, 0, with_state);
  return False;
}

Boolean write_failure(const schema_dump &d) {
  return schema_failure(107, d.file_path);
}

// The rows of a catalogue query on the table's oid, through a prepared
// statement and a cursor with hold, both left open in d until closed.
Boolean fetch_catalogue(schema_dump &d, const char *statement, const char *cursor, const char *sql,
                        const char *what, pg_result_ptr *rows) {
  if (!pg_prepare(statement, sql)) return schema_failure(512, sql, True);
  d.statement = statement;
  if (!pg_declare(cursor, statement, &d.oid_param)) return schema_failure(510, d.table_name, True);
  d.cursor = cursor;
  if (!pg_exec((std::string("fetch all from ") + cursor).c_str(), nullptr, rows))
    return schema_failure(507, what, True);
  return True;
}

// The cursor closed and the statement released.
Boolean close_catalogue(schema_dump &d) {
  const char *statement = d.statement, *cursor = d.cursor;
  d.statement = d.cursor = nullptr;
  const Boolean closed = pg_close(cursor);
  if (!closed) schema_failure(511, d.table_name, True);
  pg_release(statement);
  return closed;
}

// Step 1: the table, by its oid
Boolean schema_find_table(schema_dump &d) {
  if (d.table_name == nullptr || d.file_path == nullptr)
    return schema_failure(-1, "NULL pointer passed in as argument");
  if (!pg_check_table_name(d.table_name, 0, BASIC_SCHEMA_FUNCTION, 0)) return False;
  bool found = false;
  if (!pg_visible_table(d.table_name, &found, &d.oid, nullptr))
    return schema_failure(506, "pg_class", True);
  if (!found) {
    char text[2048];
    snprintf(text, sizeof text, "Table %s not found", d.table_name);
    return schema_failure(-1, text, True);
  }
  d.oid_param.text(d.oid.c_str());
  return True;
}

// Step 2: the file and its first line
Boolean schema_open_file(schema_dump &d) {
  if (!d.out.open(d.file_path, BASIC_SCHEMA_FUNCTION)) return False;
  if (!write_text(d.out.file, std::string("CREATE TABLE ") + d.table_name + " (\n"))
    return write_failure(d);
  return True;
}

// The type text of a column of catalogue type `type` (Step 4); *serial for
// an integer with a default that a sequence owns.
Boolean column_type_text(const std::string &type, long modifier, bool has_default,
                         pg_params &attribute, std::string *type_text, bool *serial) {
  char text[2048];
  *serial = false;
  if (type == "bpchar") {
    snprintf(text, sizeof text, " character(%ld)", modifier - 4);
    *type_text = text;
  } else if (type == "varchar") {
    if (modifier >= 5) {
      snprintf(text, sizeof text, " character varying (%ld)", modifier - 4);
      *type_text = text;
    } else {
      *type_text = " character varying";
    }
  } else if (type == "int2") {
    *type_text = " smallint";
  } else if (type == "int4") {
    *type_text = " integer";
    if (has_default) {
      pg_result_ptr owner;
      if (!pg_exec("select objid from pg_depend as t1 , pg_class as t2 where t1 . refobjid = $1  "
                   "and t1 . refobjsubid = $2  and t1 . objid = t2 . oid and t2 . relkind = 'S' "
                   "limit 1",
                   &attribute, &owner))
        return schema_failure(506, "pg_depend", True);
      *serial = PQntuples(owner.get()) > 0;
      if (*serial) *type_text = " serial";
    }
  } else if (type == "float4") {
    *type_text = " real";
  } else if (type == "float8") {
    *type_text = " double precision";
  } else if (type == "timestamp") {
    *type_text = " timestamp without time zone";
  } else if (type == "text") {
    *type_text = " text";
  } else if (type == "bool") {
    *type_text = " bool";
  } else {
    snprintf(text, sizeof text, "Column type %s currently not supported", type.c_str());
    return schema_failure(-1, text, True);
  }
  return True;
}

// Step 4: the line of column i of the catalogue rows
Boolean column_line(schema_dump &d, PGresult *columns, int32_t i, int32_t count,
                    std::string *line) {
  std::string column = trimmed_text(PQgetvalue(columns, i, 0));
  std::string type = trimmed_text(PQgetvalue(columns, i, 3));
  long modifier = strtol(PQgetvalue(columns, i, 5), nullptr, 10);
  bool not_null = PQgetvalue(columns, i, 6)[0] == 't';
  bool has_default = PQgetvalue(columns, i, 7)[0] == 't';
  std::string number = PQgetvalue(columns, i, 8);
  // A keyword ("order") or a name with capitals ("Name") stands in quotes,
  // as pg_dump writes it, so that the file creates that very column.
  const std::string written_name = PQgetvalue(columns, i, 9);
  // The file is read back: its column names must be names.
  if (!pg_check_identifier(column.c_str(), 0, BASIC_SCHEMA_FUNCTION, 0)) return False;
  pg_params attribute;
  attribute.text(d.oid.c_str());
  attribute.text(number.c_str());
  std::string type_text;
  bool serial = false;
  if (!column_type_text(type, modifier, has_default, attribute, &type_text, &serial)) return False;
  if (column.size() + 52 > 1023) return schema_failure(302, column.c_str());
  *line = "    " + written_name + type_text;
  if (not_null) *line += " NOT NULL";
  if (has_default && !serial) {
    // The default as the server prints it (adsrc is gone from the catalogue).
    pg_result_ptr value;
    if (!pg_exec("select pg_get_expr ( adbin , adrelid ) from pg_attrdef where adrelid = $1  and "
                 "adnum = $2 ",
                 &attribute, &value))
      return schema_failure(506, "pg_attrdef", True);
    if (PQntuples(value.get()) > 0) {
      std::string expression = trimmed_text(PQgetvalue(value.get(), 0, 0));
      if (expression.size() + column.size() + 52 > 1024)
        return schema_failure(302, expression.c_str());
      *line += " default " + expression;
    }
  }
  if (i + 1 < count) *line += ",";
  *line += "\n";
  return True;
}

// Steps 3 to 5: the columns, one line each, and the statement's end
Boolean schema_columns(schema_dump &d) {
  const char *columns_sql =
      "select attname, attndims, atttypid, typname, attlen, atttypmod, attnotnull, atthasdef, "
      "attnum, quote_ident ( attname ) from pg_attribute, pg_type where attrelid = ? and attnum > "
      "0 and attisdropped = 'f' "
      "and pg_attribute.atttypid = pg_type.oid order by attnum";
  pg_result_ptr columns;
  if (!fetch_catalogue(d, "sid104", "cid104", columns_sql, "pg_attribute", &columns)) return False;
  // Step 4: one line per column
  int32_t count = PQntuples(columns.get());
  for (int32_t i = 0; i < count; ++i) {
    std::string line;
    if (!column_line(d, columns.get(), i, count, &line)) return False;
    if (!write_text(d.out.file, line)) return write_failure(d);
  }
  // Step 5: the statement's end
  if (!write_text(d.out.file, ");\n\n")) return write_failure(d);
  return close_catalogue(d);
}

// Step 6: the indexes
Boolean schema_indexes(schema_dump &d) {
  const char *index_sql =
      "select t1.indexdef, t1.tablespace from pg_indexes as t1, pg_class as t2, pg_namespace as "
      "t3 where t2.oid = ? and t1.tablename = t2.relname and t1.schemaname = t3.nspname and "
      "t2.relnamespace = t3.oid";
  pg_result_ptr indexes;
  if (!fetch_catalogue(d, "sid105", "cid105", index_sql, "pg_indexes", &indexes)) return False;
  for (int32_t i = 0; i < PQntuples(indexes.get()); ++i) {
    std::string lines =
        "SET default_tablespace = " + trimmed_text(PQgetvalue(indexes.get(), i, 1)) + ";\n\n" +
        trimmed_text(PQgetvalue(indexes.get(), i, 0)) + ";\n\n";
    if (!write_text(d.out.file, lines)) return write_failure(d);
  }
  return close_catalogue(d);
}

// Step 7: the file in place
Boolean schema_commit(schema_dump &d) {
  return d.out.commit(BASIC_SCHEMA_FUNCTION);
}

}  // namespace

Boolean table_schema_01(const char *table_name, const char *file_path) {
  schema_dump d(table_name, file_path);
  Boolean (*const steps[])(schema_dump &) = {schema_find_table, schema_open_file, schema_columns,
                                             schema_indexes, schema_commit};
  for (Boolean (*step)(schema_dump &) : steps)
    if (!step(d)) return d.undo();
  return True;
}

// --- schema, through pg_dump --------------------------------------------------------

namespace {

const char SCHEMA_FUNCTION[] = "table_schema";

// The version of the machine's pg_dump: "pg_dump (PostgreSQL) 15.18 (Debian
// Steps 15 to 18: -0+deb12u1)" gives 15.18; the text is cut at the first blank after
// the prefix and then at its second ".".
Boolean pg_dump_version(const char *beside, double *version) {
  char target[ORVEN_PATH_SIZE], scratch[ORVEN_PATH_SIZE] = "";
  snprintf(target, sizeof target, "%s", beside);
  // pg_dump's exit status and its own words, or the line it gave, say why.
  std::string reason;
  auto failure = [&]() {
    if (scratch[0] != '\0') unlink(scratch);
    const std::string text =
        "Unable to determine version of pg_dump" + (reason.empty() ? std::string() : "\n" + reason);
    pg_report(-1, text.c_str(), SCHEMA_FUNCTION, 0, 0);
    return False;
  };
  if (!temporary_file(4, target, scratch, nullptr)) return False;
  const char *argv[] = {"pg_dump", "--version", nullptr};
  if (orven_system_argv_reason(argv, scratch, &reason) != 0) return failure();
  FILE *file = fopen(scratch, "r");
  if (file == nullptr) {
    reason = std::string("its output ") + scratch + " cannot be read: " + strerror(errno);
    return failure();
  }
  char line[256];
  bool read = fgets(line, sizeof line, file) != nullptr;
  fclose(file);
  unlink(scratch);
  scratch[0] = '\0';
  if (!read || strchr(line, '\n') == nullptr) {
    reason = "pg_dump --version exited with status 0 but printed no whole line";
    return failure();
  }
  std::string text = trimmed_text(std::string(line, strcspn(line, "\n")).c_str());
  const std::string prefix = "pg_dump (PostgreSQL) ";
  reason = "pg_dump --version printed \"" + text + "\"";
  if (text.compare(0, prefix.size(), prefix) != 0) return failure();
  if (!pg_version_number(text.substr(prefix.size()), version)) return failure();
  return True;
}

// From version 10 on the first number is the major version; before, the
// first two are.
bool same_major_version(double client, double server) {
  if (client >= 10.0 || server >= 10.0) return std::floor(client) == std::floor(server);
  return client == server;
}

}  // namespace

Boolean table_schema(const char *table_name, const char *file_path) {
  char text[1024];
  if (table_name == nullptr || file_path == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", SCHEMA_FUNCTION, 0, 0);
    return False;
  }
  // Step 1: the table exists
  Boolean exists = False;
  if (!table_exists(table_name, &exists)) return False;
  if (!exists) {
    snprintf(text, sizeof text, "Unable to dump missing Postgresql schema %s %s table",
             current_schema, table_name);
    pg_report(-1, text, SCHEMA_FUNCTION, 0, 0);
    return False;
  }
  if (!pg_check_identifier(table_name, 0, SCHEMA_FUNCTION, 0)) return False;
  // Steps 2 to 4: the server's version, pg_dump found, and its version
  double server = 0, client = 0;
  if (!database_version(&server)) return False;
  if (shell_tool_found("pg_dump") != 0) {
    pg_report(-1, "Unable to find pg_dump executable", SCHEMA_FUNCTION, 0, 0);
    return False;
  }
  if (!pg_dump_version(file_path, &client)) return False;
  // Step 5: another major version writes the basic form
  if (!same_major_version(client, server)) {
    snprintf(text, sizeof text,
             "PostgreSQL client major version %3.1f differs from server major version %3.1f. "
             "\nGenerating basic table schema without pg_dump.",
             client, server);
    pg_report(0, text, SCHEMA_FUNCTION, 0, 0);
    return table_schema_01(table_name, file_path);
  }
  // Step 6: pg_dump writes the schema
  if (strlen(current_schema) + strlen(table_name) + strlen(file_path) + strlen(database) + 32 >=
      512) {
    pg_report(302, file_path, SCHEMA_FUNCTION, 0, 0);
    return False;
  }
  table_file out;
  if (!out.open(file_path, SCHEMA_FUNCTION)) return False;
  // pg_dump's own words say why it failed; the file it began is the
  // temporary one, which goes with `out`.
  std::string reason;
  const bool dumped = pg_dump_table_schema(current_schema, table_name, out.temporary, database,
                                           client < 8.2, &reason) == 0;
  struct stat written;
  if (dumped && (stat(out.temporary, &written) != 0 || written.st_size == 0))
    reason = "pg_dump exited with status 0 but wrote nothing";
  if (!dumped || !reason.empty()) {
    snprintf(text, sizeof text, "Unable to dump schema of %s %s table\n%s", current_schema,
             table_name, reason.c_str());
    pg_report(-1, text, SCHEMA_FUNCTION, 0, 0);
    return False;
  }
  return out.commit(SCHEMA_FUNCTION);
}

// --- data file ------------------------------------------------------------------------

namespace {

// One field of a row in COPY's text form (between tabs) back to its text in
// *value; false for COPY's NULL ("\N").  Escapes are those COPY writes and
// reads: a backslash before b, f, n, r, t, v, octal digits, x and hex
// digits, or any other character standing for itself.
bool copy_text(const char *p, size_t length, std::string *value) {
  value->clear();
  if (length == 2 && p[0] == '\\' && p[1] == 'N') return false;
  for (size_t i = 0; i < length; ++i) {
    if (p[i] != '\\' || i + 1 == length) {
      *value += p[i];
      continue;
    }
    const char c = p[++i];
    auto digit = [](char d, int base) {
      const int v = d >= '0' && d <= '9'   ? d - '0'
                    : d >= 'a' && d <= 'f' ? d - 'a' + 10
                    : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                           : 99;
      return v < base ? v : -1;
    };
    switch (c) {
      case 'b':
        *value += '\b';
        break;
      case 'f':
        *value += '\f';
        break;
      case 'n':
        *value += '\n';
        break;
      case 'r':
        *value += '\r';
        break;
      case 't':
        *value += '\t';
        break;
      case 'v':
        *value += '\v';
        break;
      case 'x': {
        int code = 0, digits = 0;
        while (digits < 2 && i + 1 < length && digit(p[i + 1], 16) >= 0)
          code = code * 16 + digit(p[++i], 16), ++digits;
        if (digits == 0)
          *value += 'x';
        else
          *value += static_cast<char>(code);
        break;
      }
      default:
        if (digit(c, 8) >= 0) {
          int code = digit(c, 8), digits = 1;
          while (digits < 3 && i + 1 < length && digit(p[i + 1], 8) >= 0)
            code = code * 8 + digit(p[++i], 8), ++digits;
          *value += static_cast<char>(code);
        } else {
          *value += c;
        }
    }
  }
  return true;
}

// A real as the shortest text that reads back as the very same value
// (std::to_chars, the server's own float output form), right-aligned in
// the field width the format has always given it, appended to *line.  The
// fifteen fixed decimals written before cut values needing sixteen or
// seventeen significant digits and wrote small values as 0; this text
// keeps every bit, and any strtod-style reader takes it, exponent and all.
template <typename Real>
void append_real(std::string *line, Real value, size_t width) {
  char digits[64];
  const std::to_chars_result made = std::to_chars(digits, digits + sizeof digits, value);
  const size_t length = static_cast<size_t>(made.ptr - digits);
  if (length < width) line->append(width - length, ' ');
  line->append(digits, length);
}

// A whole number as "%ld" writes it, appended to *line.
void append_whole(std::string *line, long value) {
  char digits[24];
  const std::to_chars_result made = std::to_chars(digits, digits + sizeof digits, value);
  line->append(digits, static_cast<size_t>(made.ptr - digits));
}

// A number of COPY's text form as strtod (or strtof) reads it; COPY writes
// its shortest exact text, which std::from_chars reads without strtod's
// locale work.  Texts it leaves ("Infinity") go to strtod.
template <typename Real>
Real copy_number(const std::string &text) {
  Real value = 0;
  const char *end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, value);
  if (read.ec == std::errc() && read.ptr == end) return value;
  return sizeof(Real) == sizeof(float) ? static_cast<Real>(strtof(text.c_str(), nullptr))
                                       : static_cast<Real>(strtod(text.c_str(), nullptr));
}

const char UNLOAD_FUNCTION[] = "table_unload";

// The widths of the number fields of the data file, as its fixed-point
// form had them: the loader trims the blanks, a reader by eye sees columns.
const size_t DOUBLE_WIDTH = 32;
const size_t REAL_WIDTH = 14;

// The work of table_unload over the rows COPY streams: each field of a
// row converted straight into the text the data file holds, the texts cut
// as when the row went through the row descriptor of a fetch, the numbers
// exact and NULLs empty.
struct unloader {
  const char *table_name = nullptr;
  const char *file_path = nullptr;
  FILE *file = nullptr;
  struct sqlda *row = nullptr;
  int32_t columns = 0;
  long row_number = 0;
  bool failed = false;       // a report was made; the copy's remaining rows are dropped
  std::vector<bool> padded;  // per column: character(n), whose trailing blanks are its pad
  std::string line, value;

  // One row of COPY's text form; false after a report.
  bool take(const char *data, size_t length) {
    ++row_number;
    if (length > 0 && data[length - 1] == '\n') --length;
    line.clear();
    size_t start = 0;
    for (int32_t c = 0; c < columns; ++c) {
      const char *tab = static_cast<const char *>(memchr(data + start, '\t', length - start));
      const size_t end = tab != nullptr ? static_cast<size_t>(tab - data) : length;
      const bool present = copy_text(data + start, end - start, &value);
      if (!put_field(row->sqlvar[c], static_cast<size_t>(c), present)) return false;
      line += '|';
      start = end < length ? end + 1 : length;
    }
    line += '\n';
    if (!write_text(file, line)) {
      pg_report(107, file_path, UNLOAD_FUNCTION, 0, 0);
      return false;
    }
    return true;
  }

  // The field of `column` (number c) in `value` (NULL unless present)
  // onto the line.
  bool put_field(const struct sqlvar_struct &column, size_t c, bool present) {
    char text[1024];
    switch (column.sqltype) {
      case SQL_TYPE_CHAR:
      case SQL_TYPE_TIMESTAMP:
      case SQL_TYPE_TEXT:
      case SQL_TYPE_BOOLEAN: {
        // What a fetch keeps: one byte of a truth value, a text cut to its
        // buffer (up to a NUL, as a C text ends), nothing for NULL
        if (!present) return true;
        size_t kept = column.sqltype == SQL_TYPE_BOOLEAN ? std::min<size_t>(value.size(), 1)
                                                         : strlen(value.c_str());
        kept = fetch_text_length(column, value.data(), kept);
        // The load keeps a field's blanks, so they are written as they
        // are: leading and trailing blanks come back, and a text of blanks
        // alone (a huc a batch file left blank) is no NULL.  Only the pad of
        // a character(n) column goes, which the column gives back; one blank
        // is kept of a value that is all pad.
        if (c < padded.size() && padded[c]) {
          size_t last = value.find_last_not_of(' ', kept == 0 ? 0 : kept - 1);
          kept = last == std::string::npos || kept == 0 ? std::min<size_t>(kept, 1) : last + 1;
        }
        const size_t at = line.size();
        line.append(value, 0, kept);
        // The format has no quoting: a "|" or a line break would move the
        // following fields when the file is loaded again.
        if (line.find_first_of("|\n\r", at) != std::string::npos) {
          snprintf(text, sizeof text,
                   "Column \"%s\" of row %ld of table %s holds a \"|\" or a line break, which the "
                   "data file cannot carry",
                   column.sqlname, row_number, table_name);
          pg_report(-1, text, UNLOAD_FUNCTION, 0, 0);
          return false;
        }
        for (size_t i = at; i < line.size(); ++i)
          if (static_cast<unsigned char>(line[i]) < ' ' ||
              static_cast<unsigned char>(line[i]) > '~')
            line[i] = ' ';
        return true;
      }
      // A NULL number is an empty field, which the load takes back as
      // NULL: the type's sentinel written in its place came back as a value
      // (two NULLs of a unique column as a duplicate key, a point without
      // place as one at -999999999999999).
      case SQL_TYPE_SMALLINT:
        if (present) append_whole(&line, static_cast<int16_t>(strtol(value.c_str(), nullptr, 10)));
        return true;
      case SQL_TYPE_INTEGER:
      case SQL_TYPE_SERIAL:
        if (present) append_whole(&line, static_cast<int32_t>(strtol(value.c_str(), nullptr, 10)));
        return true;
      case SQL_TYPE_FLOAT8:
        if (present) append_real(&line, copy_number<double>(value), DOUBLE_WIDTH);
        return true;
      case SQL_TYPE_FLOAT4:
        if (present) append_real(&line, copy_number<float>(value), REAL_WIDTH);
        return true;
      default:
        snprintf(text, sizeof text, "PostgreSQL data type %ld not handled yet. See Elsom",
                 static_cast<long>(column.sqltype));
        pg_report(-1, text, UNLOAD_FUNCTION, 0, 0);
        return false;
    }
  }
};

// Which columns of the table (in the order "select *" gives them) are
// character(n): their trailing blanks are the type's pad, not the value's.
// 0 after a report when the catalogue cannot say.
Boolean padded_columns(const char *table_name, int32_t columns, std::vector<bool> *padded) {
  pg_params params;
  params.text(table_name);
  pg_result_ptr types;
  if (!pg_exec("select a.atttypid = 'bpchar'::regtype from pg_attribute a where a.attrelid = "
               "$1::regclass and a.attnum > 0 and not a.attisdropped order by a.attnum",
               &params, &types) ||
      PQntuples(types.get()) != columns) {
    char text[256];
    snprintf(text, sizeof text, "%s %s", current_schema, table_name);
    pg_report(507, text, "table_fetch_row", 0, 1);
    return False;
  }
  padded->assign(static_cast<size_t>(columns), false);
  for (int32_t c = 0; c < columns; ++c) (*padded)[c] = PQgetvalue(types.get(), c, 0)[0] == 't';
  return True;
}

}  // namespace

Boolean table_unload(const char *table_name, const char *file_path) {
  if (table_name == nullptr || file_path == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", UNLOAD_FUNCTION, 0, 0);
    return False;
  }
  // Step 1: the file
  unloader u;
  u.table_name = table_name;
  u.file_path = file_path;
  table_file out;
  if (!out.open(file_path, UNLOAD_FUNCTION)) return False;
  u.file = out.file;

  // Step 2: the table's row descriptor, checked and described as a fetch
  // of every row checks and describes it
  const table_filter every_row = {"*", nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0};
  int32_t type = 0;
  if (!filter_check(table_name, every_row, "table_fetch_row") ||
      !filter_descriptor(table_name, every_row, "table_fetch_row", &u.row, &u.columns, &type))
    return False;
  auto end_rows = [&]() { table_column_names(GO_TERMINATE, nullptr, &u.row, &u.columns); };
  if (!padded_columns(table_name, u.columns, &u.padded)) {
    end_rows();
    return False;
  }

  // Steps 3 and 4: the rows streamed from COPY, one line each, so that
  // memory does not grow with the table
  const std::string sql = std::string("copy (select * from ") + table_name + ") to stdout";
  const Boolean copied = pg_copy_out(sql.c_str(), [&](const char *data, size_t length) {
    if (u.take(data, length)) return true;
    u.failed = true;
    return false;
  });
  if (u.failed) {
    end_rows();
    return False;
  }
  if (!copied) {
    char text[256];
    snprintf(text, sizeof text, "%s %s", current_schema, table_name);
    pg_report(507, text, "table_fetch_row", 0, 1);
    end_rows();
    return False;
  }
  // Step 5: the row access closed, the file in place
  end_rows();
  return out.commit(UNLOAD_FUNCTION);
}

// --- files beside a table ----------------------------------------------------------

Boolean table_file_find(char *path, const table_file_texts &texts, const char *function,
                        bool *unpacked, int64_t *size) {
  unsigned char exists = 0;
  *unpacked = false;
  *size = 0;
  if (!check_file_stopped_growing(path, &exists, size)) return False;
  if (!exists) {
    if (strlen(path) + 3 > 256) {
      pg_report(302, texts.name, function, 0, 0);
      return False;
    }
    char packed[ORVEN_PATH_SIZE + 4];
    snprintf(packed, sizeof packed, "%s.gz", path);
    int64_t packed_size = 0;
    if (!check_file_stopped_growing(packed, &exists, &packed_size)) return False;
    if (exists) {
      // The plain name must not exist as anything: a dangling symbolic link
      // would have the unpacked rows written wherever it points.
      struct stat link_status;
      if (lstat(path, &link_status) == 0) {
        pg_report(109, path, function, 0, 0);
        return False;
      }
      if (!archive::expand(packed, path)) {
        char command[2 * ORVEN_PATH_SIZE + 32];
        snprintf(command, sizeof command, "gzip -cd \"%s\" > \"%s\"", packed, path);
        pg_report(303, command, function, 0, 0);
        return False;
      }
      *unpacked = true;
      struct stat status;
      if (stat(path, &status) != 0) {
        pg_report(111, path, function, 0, 0);
        return False;
      }
      *size = static_cast<int64_t>(status.st_size);
    }
  }
  if (!exists) {
    pg_report(-1, texts.missing, function, 0, 0);
    return False;
  }
  if (*size == 0) {
    pg_report(-1, texts.empty, function, 0, 0);
    return False;
  }
  return True;
}

// --- loading ------------------------------------------------------------------------

namespace {

const char LOAD_FUNCTION[] = "table_load";

// A line read with getline, released on every way out.
struct line_buffer {
  char *data = nullptr;
  size_t capacity = 0;
  line_buffer() = default;
  line_buffer(const line_buffer &) = delete;
  line_buffer &operator=(const line_buffer &) = delete;
  ~line_buffer() { free(data); }
};
// Rows sent in one COPY: the round trips and the server's per-statement
// work fade against the rows' own at this size, while a batch's texts stay
// a few megabytes.
const int32_t LOAD_BATCH_ROWS = 20000;
// What a number beyond its type loads as: the largest value the data
// file's old fixed-point field could hold.
const double LARGEST_FIELD_VALUE = 999999999999999.0;

// A number of the whole text as strtod (or, for a real column, strtof:
// the value read straight into the column's precision, not rounded twice)
// reads it: ORVEN_NUMBER_RANGE beyond the type or below its normal values,
// ORVEN_NUMBER_INVALID for anything after the number, as orven_atod says.
unsigned char read_real(const char *text, bool single, double *value) {
  char *end = nullptr;
  errno = 0;
  *value = single ? strtof(text, &end) : strtod(text, &end);
  if (errno == ERANGE) return ORVEN_NUMBER_RANGE;
  return end != text && *end == '\0' ? ORVEN_NUMBER_VALID : ORVEN_NUMBER_INVALID;
}

// The value of a numeric field (single: of a real column); an empty field
// is NULL; 2 (nothing reported) for a field that is not a number.  The
// value is the one the text names, bit for bit (tiny, huge, -0, infinite);
// only a number beyond the type becomes the format's largest value (or 0
// for a negative exponent).  0 after a report when the field cannot be
// understood.  scratch: a buffer of the caller's, reused from field to
// field.
Boolean numeric_field(const std::string &field, long record, bool single, double *value, bool *null,
                      std::string *scratch) {
  *null = false;
  // The field without its blanks, in the caller's buffer
  const size_t first = field.find_first_not_of(" \t");
  std::string &copy = *scratch;
  if (first == std::string::npos)
    copy.clear();
  else
    copy.assign(field, first, field.find_last_not_of(" \t") - first + 1);
  if (copy.empty()) {
    *null = true;
    return True;
  }
  *value = 0;
  unsigned char result = read_real(copy.c_str(), single, value);
  // A value below the normal ones that the text names is kept as read.
  if (result == ORVEN_NUMBER_RANGE && std::isfinite(*value) && *value != 0) return True;
  if (result == ORVEN_NUMBER_RANGE) {
    size_t e = copy.find_first_of("eE");
    int32_t exponent = 0;
    std::vector<char> exponent_text;
    if (e != std::string::npos)
      exponent_text.assign(copy.begin() + static_cast<long>(e) + 1, copy.end());
    exponent_text.push_back('\0');
    if (e == std::string::npos ||
        orven_atol(exponent_text.data(), &exponent) != ORVEN_NUMBER_VALID) {
      char text[256];
      snprintf(text, sizeof text,
               "Unable to decipher numerical value \"%.128s\" in unloaded table file (record %ld)",
               field.c_str(), record);
      pg_report(118, text, LOAD_FUNCTION, 0, 0);
      return False;
    }
    *value = exponent > 0 ? (copy[0] == '-' ? -LARGEST_FIELD_VALUE : LARGEST_FIELD_VALUE) : 0.0;
  } else if (result == ORVEN_NUMBER_INVALID) {
    // Text that is not a number ("abc", "12abc") would load as 0 or as its
    // leading digits in place of the rows the load replaces.
    return 2;
  }
  return True;
}

// Reports a failure of the load; False.
Boolean load_failure(int32_t code, const char *text, Boolean with_state = False) {
  pg_report(code, text, LOAD_FUNCTION, 0, with_state);
  return False;
}

// A load from step to step: the file, the open insert, the record being
// read, and what a failure takes back.
struct table_loading {
  const char *table;
  const char *data_path_name;
  char path[ORVEN_PATH_SIZE] = "";
  bool unpacked = false;  // the file was unpacked here from its ".gz" copy
  int64_t size = 0;
  FILE *file = nullptr;
  // The insert, and the columns' types looked up once rather than for
  // every field
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  bool in_transaction = false, inserting = false;
  bool joined = false;  // inside a caller's transaction
  // The file read, split and its numbers read with no insert (and no
  // database) behind it
  bool reading_only = false;
  std::vector<int32_t> types;
  std::vector<bool> characters;
  // The records: texts reused from record to record
  std::vector<std::string> fields;
  long records = 0, skipped = 0, record_number = 0;
  std::string record, part, number;
  line_buffer line;
  bool starts_record = true;
  long line_number = 0, first_line = 0;

  table_loading(const char *table_name, const char *data_path)
      : table(table_name), data_path_name(data_path) {}

  // The failure exit: the insert closed, the transaction rolled back (the
  // old rows stay), the file closed and an unpacked copy removed.
  Boolean undo() {
    if (inserting) table_insert_row(GO_TERMINATE, nullptr, LOAD_BATCH_ROWS, &columns, &row);
    if (in_transaction) database_rollback_work();
    if (file != nullptr) fclose(file);
    if (unpacked) unlink(path);
    return False;
  }
};

Boolean load_arguments(table_loading &w) {
  if (w.table == nullptr || w.data_path_name == nullptr)
    return load_failure(-1, "NULL pointer passed in as argument");
  if (!pg_check_identifier(w.table, 1, LOAD_FUNCTION, 0)) return False;
  if (strlen(w.data_path_name) > 256) return load_failure(302, "Unloaded table data file name");
  snprintf(w.path, sizeof w.path, "%s", w.data_path_name);
  return True;
}

// Steps 2 and 3: the file is found, unpacked and checked before the table
// is touched
Boolean load_open_file(table_loading &w) {
  const table_file_texts texts = {"Unloaded table data file name",
                                  "Unloaded table data file does not exist",
                                  "Unloaded table data file is empty"};
  if (!table_file_find(w.path, texts, LOAD_FUNCTION, &w.unpacked, &w.size)) return False;
  w.file = fopen(w.path, "r");
  if (w.file == nullptr) return load_failure(101, w.path);
  return True;
}

// Steps 1 and 4: emptying and loading are one transaction, so that a
// failure leaves the old rows; the insert opened
Boolean load_begin(table_loading &w) {
  // Inside a caller's transaction (a restore registering its layer in the
  // same one) the load is part of it: the caller commits or rolls back.
  w.joined = PQtransactionStatus(pg_connection()) != PQTRANS_IDLE;
  if (!w.joined && !database_begin_work()) return False;
  w.in_transaction = !w.joined;
  if (!database_lock_table(0, w.table)) return False;
  std::string clear = std::string("delete from ") + w.table;
  if (!pg_exec(clear.c_str(), nullptr, nullptr)) {
    char text[1024];
    snprintf(text, sizeof text, "%s %s", current_schema, w.table);
    return load_failure(515, text, 1);
  }
  // Batches of many rows through COPY: a prepared insert of 10 rows at a
  // time spent most of the load waiting for the server.
  table_insert_row_copy();
  if (!table_insert_row(GO_INITIALIZE, w.table, LOAD_BATCH_ROWS, &w.columns, &w.row)) return False;
  w.inserting = true;
  w.types.resize(w.columns);
  w.characters.resize(w.columns);
  for (int32_t c = 0; c < w.columns; ++c) {
    unsigned char character = 0, number = 0;
    if (!table_column_type(c, w.row, &w.types[c], &character, &number)) return False;
    w.characters[c] = character != 0;
  }
  w.fields.resize(w.columns);
  return True;
}

// Step 5: one line read onto the record, which is complete once it holds
// its separators.  A line may end in a carriage return and line feed (a
// file from another system) and the last line may lack its line feed; a
// NUL byte refuses the load.
Boolean join_line(table_loading &w, size_t got, bool *complete) {
  std::string &part = w.part, &record = w.record;
  part.assign(w.line.data, got);
  if (part.find('\0') != std::string::npos) {
    char text[256];
    snprintf(text, sizeof text, "Unloaded table file line %ld holds a NUL byte", w.line_number);
    return load_failure(-1, text);
  }
  if (part.back() != '\n') part += '\n';
  const bool crlf = part.size() >= 2 && part[part.size() - 2] == '\r';
  if (crlf) part.erase(part.size() - 2, 1);
  if (w.starts_record) {
    // The blanks before a first number go; those of a first text are the
    // text's own.
    size_t first = w.characters.empty() || !w.characters[0] ? part.find_first_not_of(" \t") : 0;
    part.erase(0, first == std::string::npos ? part.size() : first);
    record.clear();
    w.first_line = w.line_number;
  }
  record += part;
  size_t separators = static_cast<size_t>(std::count(record.begin(), record.end(), '|'));
  *complete =
      separators + 1 >= static_cast<size_t>(w.columns) && part.find('\r') == std::string::npos;
  // A carriage return and line feed that does not end the record (too few
  // separators, or after a field that is still open) is a line break
  // inside a text: the record goes on, the pair read as blanks.
  if (crlf && (!*complete || (record.find_first_not_of(" \t\n") != std::string::npos &&
                              record[record.size() - 2] != '|'))) {
    record.insert(record.size() - 1, "\r");
    *complete = false;
  }
  w.starts_record = *complete;
  return True;
}

// Step 6: line breaks inside the record and characters outside printable
// ASCII become blanks (a line feed alone a separator); the last such
// character is noted, and the load goes on
void blank_record(table_loading &w) {
  std::string &record = w.record;
  int last_unprintable = -1;
  long unprintable_at = 0;
  for (size_t i = 0; i < record.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(record[i]);
    if (ch == '\r') {
      record[i] = ' ';
      if (i + 1 < record.size() && record[i + 1] == '\n') record[++i] = ' ';
    } else if (ch == '\n') {
      record[i] = '|';
    } else if (ch < ' ' || ch > '~') {
      last_unprintable = ch;
      unprintable_at = static_cast<long>(i);
      record[i] = ' ';
    }
  }
  if (last_unprintable >= 0) {
    char text[256];
    user_msg.log_level = 4;
    snprintf(text, sizeof text, "Unprintable character %d found on line %ld column %ld",
             last_unprintable, w.record_number, unprintable_at);
    pg_report(-1, text, LOAD_FUNCTION, 0, 0);
  }
}

// Step 7: the fields, at most one per column (their texts reuse the last
// record's); *whole false for a record short of fields, which is skipped.
// Every field of a whole record ends in a separator, as table_unload
// writes it (the record's own line feed reads as one more): a field
// missing or one too many would shift values into other columns.
Boolean split_record(table_loading &w, bool *whole) {
  const std::string &record = w.record;
  int32_t field_count = 0;
  size_t start = 0;
  while (field_count < w.columns) {
    size_t bar = record.find('|', start);
    const size_t end = bar == std::string::npos ? record.size() : bar;
    w.fields[field_count++].assign(record, start, end - start);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  *whole = field_count >= w.columns;
  if (!*whole) return True;
  const size_t bars = static_cast<size_t>(std::count(record.begin(), record.end(), '|'));
  const bool ends_in_bar = record.size() >= 2 && record[record.size() - 2] == '|';
  if (ends_in_bar && bars == static_cast<size_t>(w.columns) + 1) return True;
  char text[256];
  if (!ends_in_bar)
    snprintf(text, sizeof text, "Unloaded table file record on line %ld does not end in \"|\"",
             w.line_number);
  else
    snprintf(text, sizeof text, "Unloaded table file record on line %ld has %ld fields, not %ld",
             w.line_number, static_cast<long>(bars - 1), static_cast<long>(w.columns));
  return load_failure(-1, text);
}

// Steps 7 and 8: each field into its column, the row onto the insert; the
// progress every 1000 records
Boolean insert_record(table_loading &w) {
  char text[1024];
  struct sqlda *row = w.row;
  for (int32_t c = 0; c < w.columns; ++c) {
    const int32_t type = w.types[c];
    const std::string &field = w.fields[c];
    if (!w.reading_only) row->sqlvar[c].sqlisnull = 0;
    if (w.characters[c]) {
      if (!w.reading_only &&
          !table_put_column_value(c, row, static_cast<int32_t>(field.size() + 1), field.c_str(), 0))
        return False;
      continue;
    }
    if (type != SQL_TYPE_SMALLINT && type != SQL_TYPE_INTEGER && type != SQL_TYPE_SERIAL &&
        type != SQL_TYPE_FLOAT8 && type != SQL_TYPE_FLOAT4) {
      snprintf(text, sizeof text, "PostgreSQL data type %ld not handled yet. See Elsom",
               static_cast<long>(type));
      return load_failure(-1, text);
    }
    double value = 0;
    bool null = false;
    Boolean number_read =
        numeric_field(field, w.record_number, type == SQL_TYPE_FLOAT4, &value, &null, &w.number);
    if (number_read == 2) {
      snprintf(text, sizeof text,
               "Invalid numerical value \"%.128s\" on line %ld column %ld of unloaded table file",
               field.c_str(), w.line_number, static_cast<long>(c + 1));
      return load_failure(118, text);
    }
    if (!number_read) return False;
    if (w.reading_only) continue;
    if (null) {
      row->sqlvar[c].sqlisnull = -1;
      continue;
    }
    if (!table_put_column_value(c, row, 0, nullptr, value)) return False;
  }
  if (!w.reading_only &&
      !table_insert_row(GO_COMPUTE, w.table, LOAD_BATCH_ROWS, &w.columns, &w.row)) {
    w.inserting = false;
    return False;
  }
  ++w.records;
  if (w.records % 1000 == 0) {
    long position = ftell(w.file);
    snprintf(text, sizeof text, "%ld records inserted into table %s (%ld%% complete)", w.records,
             w.table, static_cast<long>(position * 100 / w.size));
    pg_report(0, text, LOAD_FUNCTION, 0, 0);
  }
  return True;
}

// Steps 5 to 8: the records, each loaded as it is read.  A last record
// that never holds its separators refuses the load: rows are never
// dropped without a word.
Boolean load_records(table_loading &w) {
  for (;;) {
    ssize_t got = getline(&w.line.data, &w.line.capacity, w.file);
    if (got <= 0) break;
    ++w.line_number;
    bool complete = false;
    if (!join_line(w, static_cast<size_t>(got), &complete)) return False;
    if (!complete) continue;
    // A record of nothing but its line feed is passed over silently.
    if (w.record.find_first_not_of(" \t\n") == std::string::npos) continue;
    ++w.record_number;
    blank_record(w);
    bool whole = false;
    if (!split_record(w, &whole)) return False;
    if (!whole) {
      ++w.skipped;
      continue;
    }
    if (!insert_record(w)) return False;
  }
  if (ferror(w.file)) return load_failure(106, w.path);
  if (!w.starts_record && w.record.find_first_not_of(" \t\n") != std::string::npos) {
    char text[256];
    snprintf(text, sizeof text,
             "Unloaded table file record on line %ld ends with the file before its %ld fields",
             w.first_line, static_cast<long>(w.columns));
    return load_failure(-1, text);
  }
  return True;
}

// Step 9: the end: flush, commit, tidy up
Boolean load_end(table_loading &w) {
  FILE *done = w.file;
  w.file = nullptr;
  if (fclose(done) != 0) return load_failure(102, w.path);
  w.inserting = false;
  if (!table_insert_row(GO_TERMINATE, w.table, LOAD_BATCH_ROWS, &w.columns, &w.row)) return False;
  w.in_transaction = false;
  if (!w.joined && !database_commit_work()) return False;
  if (w.unpacked) {
    w.unpacked = false;
    if (unlink(w.path) != 0) return load_failure(104, w.path);
  }
  if (w.skipped > 0) {
    char text[1024];
    snprintf(text, sizeof text,
             "%ld lines skipped in table %s data file due to incorrect number of data columns",
             w.skipped, w.table);
    pg_report(0, text, LOAD_FUNCTION, 0, 0);
  }
  return True;
}

}  // namespace

Boolean table_load(const char *table, const char *data_path_name) {
  table_loading w(table, data_path_name);
  Boolean (*const steps[])(table_loading &) = {load_arguments, load_open_file, load_begin,
                                               load_records, load_end};
  for (Boolean (*step)(table_loading &) : steps)
    if (!step(w)) return w.undo();
  return True;
}

Boolean table_load_read(const char *table, const char *data_path_name,
                        const std::vector<int32_t> &types, const std::vector<bool> &characters,
                        long *records) {
  *records = 0;
  if (types.empty() || characters.size() != types.size())
    return load_failure(-1, "Invalid column types");
  table_loading w(table, data_path_name);
  w.reading_only = true;
  w.columns = static_cast<int32_t>(types.size());
  w.types = types;
  w.characters = characters;
  w.fields.resize(types.size());
  if (!load_arguments(w) || !load_open_file(w) || !load_records(w)) return w.undo();
  FILE *done = w.file;
  w.file = nullptr;
  if (fclose(done) != 0) return load_failure(102, w.path);
  if (w.unpacked && unlink(w.path) != 0) return load_failure(104, w.path);
  *records = w.records;
  return True;
}
