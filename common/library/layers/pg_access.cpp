// The one libpq connection of the process and the embedded-SQL conventions
// of the table layer rebuilt on it (see pg_access.h).
#include "pg_access.h"
#include "common_text.h"
#include "common_message.h"

#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

// One open connection with the statements prepared and the cursors declared
// on it; the names are the embedded-SQL names, which stay unique per
// connection as they did there.
struct connection_state {
  PGconn *conn = nullptr;
  pid_t owner = 0;                                // the process that connected
  std::map<std::string, std::string> statements;  // name -> text with $n markers
  std::set<std::string> cursors;
  // Statements whose deallocate the server refused (inside an aborted
  // transaction) and so still holds: the next prepare of the name frees them.
  std::set<std::string> unreleased;
};

// The current connection is the last one; an earlier one becomes current
// again when the later one is closed.
std::vector<connection_state> connections;

// A process that ends by exit() without closing its connections (the lost
// display's handler, a fatal error of a window) closes them as it goes:
// the server sees the session end, and nothing of libpq is left
// unreachable.  A child forked after the connect shares the socket and
// must not end the parent's session, so only the connecting process does.
struct connections_closed_at_exit {
  ~connections_closed_at_exit() {
    for (auto c = connections.rbegin(); c != connections.rend(); ++c)
      if (c->owner == getpid()) PQfinish(c->conn);
    connections.clear();
  }
} connections_closed_at_exit_instance;

char last_state[6] = "00000";
std::string last_message;

connection_state *current() {
  return connections.empty() ? nullptr : &connections.back();
}

void set_outcome(const char *state, const std::string &message) {
  snprintf(last_state, sizeof last_state, "%s", state);
  last_message = message;
  while (!last_message.empty() && (last_message.back() == '\n' || last_message.back() == ' '))
    last_message.pop_back();
}

// The server's notices (for example "table does not exist, skipping") are
// not messages of this system.
void ignore_notice(void *, const char *) {}

// "?" markers outside quoted literals and quoted names become $1, $2 ...
std::string number_markers(const char *sql) {
  std::string out;
  int number = 0;
  char quote = '\0';
  for (const char *p = sql; *p != '\0'; ++p) {
    if (quote != '\0') {
      if (*p == quote) quote = '\0';
      out += *p;
    } else if (*p == '\'' || *p == '"') {
      quote = *p;
      out += *p;
    } else if (*p == '?') {
      out += '$' + std::to_string(++number);
    } else {
      out += *p;
    }
  }
  return out;
}

bool command_counts_rows(const char *status) {
  static const char *const commands[] = {"SELECT", "UPDATE", "DELETE", "INSERT", "FETCH", "MOVE"};
  for (const char *command : commands)
    if (strncmp(status, command, strlen(command)) == 0) return true;
  return false;
}

// Takes over a result: sets the outcome and keeps it for the caller.
Boolean finish(PGresult *raw, pg_result_ptr *out) {
  pg_result_ptr result(raw);
  connection_state *c = current();
  ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    bool none = false;
    if (status == PGRES_TUPLES_OK) {
      none = PQntuples(result.get()) == 0;
    } else {
      const char *rows = PQcmdTuples(result.get());
      none =
          *rows != '\0' && strcmp(rows, "0") == 0 && command_counts_rows(PQcmdStatus(result.get()));
    }
    set_outcome(none ? "02000" : "00000", "");
    if (out != nullptr) *out = std::move(result);
    return True;
  }
  const char *state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
  const char *primary =
      result ? PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string message = primary ? primary : (c && c->conn ? PQerrorMessage(c->conn) : "");
  if (state == nullptr)
    state = (c && c->conn && PQstatus(c->conn) == CONNECTION_BAD) ? "08006" : "XX000";
  set_outcome(state, message);
  if (out != nullptr) out->reset();
  return False;
}

Boolean no_connection(pg_result_ptr *out) {
  set_outcome("08003", "no connection to the server");
  if (out != nullptr) out->reset();
  return False;
}

// The SQLSTATE of an error the server sent while the connection was being
// set up.  The library offers no field for it, so the connection is polled
// with verbose errors, which put the state after the severity:
// "FATAL:  53300: sorry, too many clients already".
std::string startup_state(const char *message) {
  static const char *const severities[] = {"FATAL:  ", "ERROR:  ", "PANIC:  "};
  for (const char *severity : severities) {
    const char *p = strstr(message, severity);
    if (p == nullptr) continue;
    p += strlen(severity);
    bool code = true;
    for (int i = 0; i < 5; ++i)
      if (!isalnum(static_cast<unsigned char>(p[i]))) code = false;
    if (code && p[5] == ':') return std::string(p, 5);
  }
  return "";
}

std::string float_special(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "Infinity" : "-Infinity";
}

}  // namespace

// --- parameters --------------------------------------------------------------

void pg_params::text(const char *value) {
  if (value == nullptr || *value == '\0') return null();
  values_.emplace_back(value);
  is_null_.push_back(0);
}

void pg_params::text_exact(const char *value, size_t length) {
  values_.emplace_back(value ? std::string(value, length) : std::string());
  is_null_.push_back(0);
}

void pg_params::int16(int16_t value) {
  if (value == INT16_MIN) return null();
  values_.push_back(std::to_string(value));
  is_null_.push_back(0);
}

void pg_params::int32(int32_t value) {
  if (value == INT32_MIN) return null();
  values_.push_back(std::to_string(value));
  is_null_.push_back(0);
}

void pg_params::float4(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  if (bits == UINT32_MAX) return null();
  values_.push_back(pg_float4_text(value));
  is_null_.push_back(0);
}

void pg_params::float8(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  if (bits == UINT64_MAX) return null();
  values_.push_back(pg_float8_text(value));
  is_null_.push_back(0);
}

void pg_params::null() {
  values_.emplace_back();
  is_null_.push_back(1);
}

void pg_params::clear() {
  values_.clear();
  is_null_.clear();
  pointers_.clear();
}

const char *const *pg_params::values() const {
  pointers_.resize(values_.size());
  for (size_t i = 0; i < values_.size(); ++i)
    pointers_[i] = is_null_[i] ? nullptr : values_[i].c_str();
  return pointers_.data();
}

// The shortest texts that read back as the same number (the server's own
// float output since version 12): far cheaper to make than 17 or 9
// significant digits, and the column receives the same value.
std::string pg_float8_text(double value) {
  if (!std::isfinite(value)) return float_special(value);
  char text[40];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

std::string pg_float4_text(float value) {
  if (!std::isfinite(value)) return float_special(value);
  char text[40];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

Boolean pg_version_number(const std::string &text, double *version) {
  std::string number = text.substr(0, text.find(' '));
  size_t first = number.find('.');
  if (first != std::string::npos) {
    size_t second = number.find('.', first + 1);
    if (second != std::string::npos) number.resize(second);
  }
  return orven_atod(&number[0], version) == ORVEN_NUMBER_VALID;
}

// --- connection --------------------------------------------------------------

// Which failures count as "no connection was established" (SQLSTATE 08001,
// so the opener waits and tries again): every failure on the client side of
// the socket (no server at the socket or address, connection refused, host
// unreachable, timed out), and the server's refusals that pass with time:
// the server starting up, shutting down or in recovery (57P03), too many
// clients (53300) and lack of memory or other resources (53000, 53200).
// Refusals that waiting does not cure (an unknown database or role, a
// rejected password) keep the server's state and end the attempt at once.
Boolean pg_connect(const char *database_name) {
  const char *keys[] = {"dbname", nullptr};
  const char *values[] = {database_name, nullptr};
  PGconn *conn = PQconnectStartParams(keys, values, 0);
  if (conn == nullptr) {
    set_outcome("08001", "out of memory");
    return False;
  }
  PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  if (PQstatus(conn) == CONNECTION_BAD) polling = PGRES_POLLING_FAILED;
  while (polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
    struct pollfd wait_for = {
        PQsocket(conn), static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    if (poll(&wait_for, 1, 60000) <= 0) {
      polling = PGRES_POLLING_FAILED;
      break;
    }
    polling = PQconnectPoll(conn);
  }
  if (polling != PGRES_POLLING_OK || PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    std::string state = startup_state(message.c_str());
    static const char *const transient[] = {"57P03", "53300", "53000", "53200"};
    bool retry = state.empty() || state.compare(0, 2, "08") == 0;
    for (const char *code : transient)
      if (state == code) retry = true;
    if (state.empty() && PQconnectionNeedsPassword(conn)) {
      state = "28P01";
      retry = false;
    }
    set_outcome(retry ? "08001" : state.c_str(), message);
    PQfinish(conn);
    return False;
  }
  PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
  PQsetNoticeProcessor(conn, ignore_notice, nullptr);
  connections.emplace_back();
  connections.back().conn = conn;
  connections.back().owner = getpid();
  // The text forms of dates and floats that the files and filters rely on.
  if (!pg_exec("select set_config ( 'DateStyle' , 'ISO' , false ) , "
               "set_config ( 'extra_float_digits' , '3' , false )",
               nullptr, nullptr)) {
    std::string state = last_state, message = last_message;
    pg_disconnect();
    set_outcome(state.c_str(), message);
    return False;
  }
  set_outcome("00000", "");
  return True;
}

Boolean pg_disconnect(void) {
  connection_state *c = current();
  if (c == nullptr) {
    set_outcome("08003", "no connection to the server");
    return False;
  }
  PQfinish(c->conn);
  connections.pop_back();
  set_outcome("00000", "");
  return True;
}

PGconn *pg_connection(void) {
  connection_state *c = current();
  return c ? c->conn : nullptr;
}

// --- statements --------------------------------------------------------------

Boolean pg_exec(const char *sql, const pg_params *params, pg_result_ptr *result) {
  connection_state *c = current();
  if (c == nullptr) return no_connection(result);
  std::string text = number_markers(sql);
  int n = params ? params->count() : 0;
  return finish(PQexecParams(c->conn, text.c_str(), n, nullptr, n ? params->values() : nullptr,
                             nullptr, nullptr, 0),
                result);
}

namespace {

Boolean deallocate(connection_state *c, const char *name) {
  std::string sql = std::string("deallocate \"") + name + "\"";
  return finish(PQexec(c->conn, sql.c_str()), nullptr);
}

}  // namespace

Boolean pg_prepare(const char *name, const char *sql) {
  connection_state *c = current();
  if (c == nullptr) return no_connection(nullptr);
  if (c->statements.count(name) != 0 && !pg_release(name)) return False;
  if (c->unreleased.count(name) != 0) {
    // 26000: the server no longer holds it after all.
    if (!deallocate(c, name) && strcmp(last_state, "26000") != 0) return False;
    c->unreleased.erase(name);
  }
  std::string text = number_markers(sql);
  if (!finish(PQprepare(c->conn, name, text.c_str(), 0, nullptr), nullptr)) return False;
  c->statements[name] = text;
  return True;
}

Boolean pg_execute(const char *name, const pg_params *params, pg_result_ptr *result) {
  connection_state *c = current();
  if (c == nullptr) return no_connection(result);
  int n = params ? params->count() : 0;
  return finish(
      PQexecPrepared(c->conn, name, n, n ? params->values() : nullptr, nullptr, nullptr, 0),
      result);
}

Boolean pg_is_prepared(const char *name) {
  connection_state *c = current();
  return c != nullptr && c->statements.count(name) != 0;
}

Boolean pg_release(const char *name) {
  connection_state *c = current();
  if (c == nullptr || c->statements.count(name) == 0) return True;
  c->statements.erase(name);
  if (deallocate(c, name)) return True;
  c->unreleased.insert(name);
  return False;
}

Boolean pg_declare(const char *cursor, const char *statement, const pg_params *params) {
  connection_state *c = current();
  if (c == nullptr) return no_connection(nullptr);
  auto found = c->statements.find(statement);
  if (found == c->statements.end()) {
    set_outcome("26000", std::string("prepared statement \"") + statement + "\" does not exist");
    return False;
  }
  std::string sql = std::string("declare ") + cursor + " cursor with hold for " + found->second;
  int n = params ? params->count() : 0;
  if (!finish(PQexecParams(c->conn, sql.c_str(), n, nullptr, n ? params->values() : nullptr,
                           nullptr, nullptr, 0),
              nullptr))
    return False;
  c->cursors.insert(cursor);
  return True;
}

Boolean pg_close(const char *cursor) {
  connection_state *c = current();
  if (c == nullptr || c->cursors.count(cursor) == 0) return True;
  c->cursors.erase(cursor);
  std::string sql = std::string("close ") + cursor;
  return finish(PQexec(c->conn, sql.c_str()), nullptr);
}

Boolean pg_copy_in(const char *sql, const std::string &rows) {
  if (!pg_copy_start(sql)) return False;
  return pg_copy_end(pg_copy_send(rows.data(), rows.size()));
}

Boolean pg_copy_start(const char *sql) {
  connection_state *c = current();
  if (c == nullptr) return no_connection(nullptr);
  PGresult *start = PQexec(c->conn, sql);
  if (start == nullptr || PQresultStatus(start) != PGRES_COPY_IN) return finish(start, nullptr);
  PQclear(start);
  return True;
}

bool pg_copy_send(const char *data, size_t length) {
  connection_state *c = current();
  if (c == nullptr) return false;
  // The data goes in pieces; the server reads them while the caller makes
  // the next ones.
  const size_t piece = 1 << 18;
  for (size_t at = 0; at < length; at += piece)
    if (PQputCopyData(c->conn, data + at, static_cast<int>(std::min(piece, length - at))) != 1)
      return false;
  return true;
}

Boolean pg_copy_end(bool sent) {
  connection_state *c = current();
  if (c == nullptr) return no_connection(nullptr);
  // A failed send still ends the copy, and the server's answer to the end
  // carries the reason.
  if (PQputCopyEnd(c->conn, sent ? nullptr : "the rows could not be sent") != 1) {
    set_outcome("08006", PQerrorMessage(c->conn));
    while (PGresult *rest = PQgetResult(c->conn)) PQclear(rest);
    return False;
  }
  Boolean ok = finish(PQgetResult(c->conn), nullptr);
  while (PGresult *rest = PQgetResult(c->conn)) PQclear(rest);
  return ok;
}

Boolean pg_copy_out(const char *sql, const std::function<bool(const char *, size_t)> &take) {
  connection_state *c = current();
  if (c == nullptr) return no_connection(nullptr);
  PGresult *start = PQexec(c->conn, sql);
  if (start == nullptr || PQresultStatus(start) != PGRES_COPY_OUT) return finish(start, nullptr);
  PQclear(start);
  bool taking = true;
  for (;;) {
    char *row = nullptr;
    const int length = PQgetCopyData(c->conn, &row, 0);
    if (length < 0) break;  // -1 the end, -2 a failure the result carries
    if (taking) taking = take(row, static_cast<size_t>(length));
    PQfreemem(row);
  }
  Boolean ok = finish(PQgetResult(c->conn), nullptr);
  while (PGresult *rest = PQgetResult(c->conn)) PQclear(rest);
  return ok;
}

void pg_copy_field(std::string *rows, const char *value, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    switch (value[i]) {
      case '\\':
        *rows += "\\\\";
        break;
      case '\t':
        *rows += "\\t";
        break;
      case '\n':
        *rows += "\\n";
        break;
      case '\r':
        *rows += "\\r";
        break;
      default:
        *rows += value[i];
    }
  }
}

void pg_copy_null(std::string *rows) {
  *rows += "\\N";
}

Boolean pg_visible_table(const char *name, bool *found, std::string *oid, double *row_estimate) {
  *found = false;
  pg_params params;
  params.text_exact(name, strlen(name));
  pg_result_ptr result;
  if (!pg_exec("select oid , reltuples from pg_class where relname = $1  and ( relkind = 'r' or "
               "relkind = 'v' ) and pg_table_is_visible ( oid ) limit 1",
               &params, &result))
    return False;
  if (PQntuples(result.get()) == 0) return True;
  *found = true;
  if (oid != nullptr) *oid = PQgetvalue(result.get(), 0, 0);
  if (row_estimate != nullptr) *row_estimate = strtod(PQgetvalue(result.get(), 0, 1), nullptr);
  return True;
}

// --- outcome -----------------------------------------------------------------

const char *pg_state(void) {
  return last_state;
}
const char *pg_message(void) {
  return last_message.c_str();
}
Boolean pg_no_data(void) {
  return strcmp(last_state, "02000") == 0;
}

void pg_copy_error(void) {
  snprintf(user_msg.esql_state, sizeof user_msg.esql_state, "%s", last_state);
  snprintf(user_msg.esql_text, sizeof user_msg.esql_text, "%s", last_message.c_str());
}

void pg_clear_error(void) {
  user_msg.esql_state[0] = '\0';
  user_msg.esql_text[0] = '\0';
}

// --- names, relations --------------------------------------------------------

namespace {
// The server keeps 63 bytes of a name: a longer one would reach the table
// of its first 63, so it is refused rather than cut.
bool plain_identifier(const char *name, size_t length) {
  if (length == 0 || length > 63) return false;
  if (!(isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c > 127 || !(isalnum(c) || c == '_')) return false;
  }
  return true;
}

// A double-quoted name of the server's own making: no quote or control
// character inside, so it cannot end early.
bool quoted_identifier(const char *name, size_t length) {
  if (length < 3 || length > 65 || name[0] != '"' || name[length - 1] != '"') return false;
  for (size_t i = 1; i + 1 < length; ++i)
    if (name[i] == '"' || static_cast<unsigned char>(name[i]) < 32) return false;
  return true;
}

bool name_part(const char *name, size_t length) {
  return plain_identifier(name, length) || quoted_identifier(name, length);
}

bool in_list(const char *word, const char *const *list, size_t count) {
  if (word == nullptr) return false;
  for (size_t i = 0; i < count; ++i)
    if (strcasecmp(word, list[i]) == 0) return true;
  return false;
}
}  // namespace

Boolean pg_identifier(const char *name, Boolean qualified) {
  if (name == nullptr) return False;
  size_t length = strlen(name);
  if (!qualified) return plain_identifier(name, length);
  // The dot between the parts: the first one outside quotes.
  const char *dot = nullptr;
  bool quote = false;
  for (const char *p = name; *p != '\0'; ++p) {
    if (*p == '"') quote = !quote;
    if (*p == '.' && !quote) {
      dot = p;
      break;
    }
  }
  if (dot == nullptr) return name_part(name, length);
  return name_part(name, static_cast<size_t>(dot - name)) && name_part(dot + 1, strlen(dot + 1));
}

void pg_report(int32_t code, const char *text, const char *function, int32_t step,
               Boolean with_state) {
  if (with_state)
    pg_copy_error();
  else
    pg_clear_error();
  report_failure(code, text, function, step);
}

Boolean pg_check_identifier(const char *name, Boolean qualified, const char *function,
                            int32_t step) {
  if (pg_identifier(name, qualified)) return True;
  // The reporter keeps its own copy of the text: a buffer of this function
  // would be gone by the time the caller looks at user_msg.text.
  pg_clear_error();
  return report_failure_format(-1, function, step, "Invalid SQL identifier %.128s",
                               name ? name : "");
}

std::string pg_quoted(const char *name) {
  return std::string("\"") + name + "\"";
}

Boolean pg_check_table_name(const char *name, Boolean qualified, const char *function,
                            int32_t step) {
  if (strlen(name) > 64) {
    pg_report(302, name, function, step, 0);
    return False;
  }
  return pg_check_identifier(name, qualified, function, step);
}

Boolean pg_relation(const char *relation) {
  static const char *const relations[] = {"=",  "<>",   "!=",       "<",     "<=",       ">",
                                          ">=", "like", "not like", "ilike", "not ilike"};
  return in_list(relation, relations, sizeof relations / sizeof relations[0]);
}

Boolean pg_conjunction(const char *conjunction) {
  static const char *const conjunctions[] = {"and", "or"};
  return in_list(conjunction, conjunctions, 2);
}
