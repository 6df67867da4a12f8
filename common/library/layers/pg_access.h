// Internal helper of the database layer: the one libpq connection of the
// process and the embedded-SQL behaviour the table layer is written in,
// rebuilt once on libpq.
//
//   - Statement names ("sid101") are prepared statements on the server.
//     Statement texts may use "?" markers; they become $1, $2 ... in order.
//   - Cursor names ("cid101") are DECLARE ... CURSOR WITH HOLD cursors over
//     the text of a prepared statement.
//   - "No data" (a query, fetch, update or delete that touched no row) is a
//     success whose state is "02000"; ask pg_no_data().
//   - A connection that could not be established has the state "08001".
//   - Values travel as text parameters.  Values added through pg_params go
//     as NULL when they equal the null marker of their type (empty text,
//     -32768, -2147483648, all-ones float bits); NULLs fetched are handed out
//     by the callers as the sentinel of their type.
//   - Names pasted into statements are checked with pg_identifier first;
//     relations and conjunctions of filters come from fixed lists.
//
// None of the connection, statement and outcome functions reports: callers
// report (pg_report), after pg_copy_error() has copied the state and the
// server's message into user_msg.esql_state and user_msg.esql_text.
#ifndef ORVEN_PG_ACCESS_H
#define ORVEN_PG_ACCESS_H

#include <libpq-fe.h>

#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "common_globals.h"

struct pg_result_free {
  void operator()(PGresult *result) const { PQclear(result); }
};
typedef std::unique_ptr<PGresult, pg_result_free> pg_result_ptr;

// Text parameters of one statement, in marker order.
class pg_params {
 public:
  void text(const char *value);                       // empty or none: NULL
  void text_exact(const char *value, size_t length);  // never NULL, may be empty
  void int16(int16_t value);                          // -32768: NULL
  void int32(int32_t value);                          // -2147483648: NULL
  void float4(float value);                           // all bits set: NULL; 9 significant digits
  void float8(double value);                          // all bits set: NULL; 17 significant digits
  void null();
  void clear();
  int count() const { return static_cast<int>(values_.size()); }
  const char *const *values() const;

 private:
  std::vector<std::string> values_;
  std::vector<char> is_null_;
  mutable std::vector<const char *> pointers_;
};

// --- connection ---
// Opens a connection to the database (host and user from the libpq
// environment) and makes it the current one; a connection already open is
// kept aside and becomes current again when this one is closed.  Pins
// DateStyle ISO and extra_float_digits 3.  On failure pg_state() is "08001"
// when no connection could be established (see pg_access.cpp), else the
// server's state.
Boolean pg_connect(const char *database_name);
// Closes the current connection; 0 when none is open.
Boolean pg_disconnect(void);
PGconn *pg_connection(void);

// --- statements ---
// Runs a statement (markers "?" or $n) with parameters; the result is kept
// in *result when given.  1 on success (no-data included), 0 on failure.
Boolean pg_exec(const char *sql, const pg_params *params, pg_result_ptr *result);
// Prepares a named statement, replacing one of the same name.
Boolean pg_prepare(const char *name, const char *sql);
Boolean pg_execute(const char *name, const pg_params *params, pg_result_ptr *result);
// Releases a named statement; 1 also when it was not prepared.
Boolean pg_release(const char *name);
Boolean pg_is_prepared(const char *name);
// Declares a cursor with hold over a prepared statement with parameters.
Boolean pg_declare(const char *cursor, const char *statement, const pg_params *params);
// Closes a cursor; 1 also when it was not open.
Boolean pg_close(const char *cursor);
// Runs a "copy ... from stdin" statement with rows in COPY's text form
// (see pg_copy_field); the outcome is that of the whole copy, as for
// pg_exec.
Boolean pg_copy_in(const char *sql, const std::string &rows);
// The same copy in three steps, for rows made while the server reads the
// earlier ones: pg_copy_start runs the statement (0 as pg_exec would);
// pg_copy_send hands rows over (false when the connection took no more);
// pg_copy_end ends the copy, abandoned unless every send succeeded
// (sent), with the outcome of the whole copy.  Between start and end the
// connection runs no other statement.
Boolean pg_copy_start(const char *sql);
bool pg_copy_send(const char *data, size_t length);
Boolean pg_copy_end(bool sent);
// Runs a "copy ... to stdout" statement and hands each row in COPY's text
// form (its line feed included) to take, one at a time, so that memory
// does not grow with the rows.  Once take returns false the remaining rows
// are read and dropped: the copy ends on the server as it would, and a
// caller's transaction stays usable.  The outcome is that of the copy, as
// for pg_exec.
Boolean pg_copy_out(const char *sql, const std::function<bool(const char *, size_t)> &take);
// Appends one field in COPY's text form: backslash, tab, line feed and
// carriage return escaped; none is NULL.
void pg_copy_field(std::string *rows, const char *value, size_t length);
void pg_copy_null(std::string *rows);

// --- outcome of the last call ---
const char *pg_state(void);    // five characters, "00000" on success
const char *pg_message(void);  // the server's or the library's message
Boolean pg_no_data(void);
void pg_copy_error(void);   // into user_msg.esql_state and esql_text
void pg_clear_error(void);  // empties user_msg.esql_state and esql_text

// --- names, relations ---
// Letters, digits and underscores, starting with a letter or underscore, at
// most 63 characters (the server cuts longer names to 63 bytes); with qualified, optionally
// "schema.name", where either part may also be a double-quoted name without quotes inside (the form
// the server gives sequence names in).
Boolean pg_identifier(const char *name, Boolean qualified);
// Reports code -1 "Invalid SQL identifier %s" from function/step unless the
// name is valid.
Boolean pg_check_identifier(const char *name, Boolean qualified, const char *function,
                            int32_t step);
// A checked name in double quotes, for names read from the server's
// catalogue (the columns of a table): in quotes a keyword ("order") or a
// name with capitals ("Name") is the column itself, as the server has it.
std::string pg_quoted(const char *name);
// A table name given by a caller: code 302 with the name when it is longer
// than 64 characters, then pg_check_identifier.  The name is not NULL.
Boolean pg_check_table_name(const char *name, Boolean qualified, const char *function,
                            int32_t step);
// The table or view of that name the search path shows (the lookup every
// table function makes): *found, and when found its oid and the server's
// row estimate (negative when never counted).  0 when the catalogue query
// fails, with the outcome left for the caller's report.
Boolean pg_visible_table(const char *name, bool *found, std::string *oid, double *row_estimate);
// Filter relations ("=", "<>", "!=", "<", "<=", ">", ">=", "like", "not like",
// "ilike", "not ilike") and conjunctions ("and", "or"), any letter case.
Boolean pg_relation(const char *relation);
Boolean pg_conjunction(const char *conjunction);

// Copies the state and message of the last statement into user_msg when
// with_state (else empties them) and reports code, text, function and step
// through report_failure, which keeps its own copy of the text.
void pg_report(int32_t code, const char *text, const char *function, int32_t step,
               Boolean with_state);

// Sets user_msg.parent for the life of the scope, as the functions that take
// a parent widget do for their calls.
struct pg_parent_scope {
  explicit pg_parent_scope(Widget widget) : saved(user_msg.parent) { user_msg.parent = widget; }
  ~pg_parent_scope() { user_msg.parent = saved; }
  pg_parent_scope(const pg_parent_scope &) = delete;
  pg_parent_scope &operator=(const pg_parent_scope &) = delete;
  Widget saved;
};

// The version number at the start of text (up to the first blank) as a
// number of its first two parts: "15.4" 15.4, "9.6.24" 9.6.  The server's
// version() and pg_dump --version write it so.
Boolean pg_version_number(const std::string &text, double *version);

// Number formatting of parameters: the shortest text that reads back as the
// same double (float), which a column of that type stores as the number.
std::string pg_float8_text(double value);
std::string pg_float4_text(float value);

#endif
