// Helpers shared by the catalogue operations: trimming, bounded copies of
// column values and the reports of failed catalogue statements.
#include "catalogue_internal.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "pg_access.h"

#include <set>
#include <utility>

namespace catalogue {

const char NOT_APPLICABLE[] = "Not applicable";

// Both steps work in the caller's own buffer, so the text must be writable; the lookups that trim
// a layer or table name change the caller's copy.
void trim(char *text) {
  if (text == nullptr) return;
  left_justify(text);
  NULL_terminate(text);
}

// Leading blanks are skipped before the length is measured, so they use up none of the room: size
// 5 and "  abcdef" give "abcd".
void copy_out(char *out, size_t size, const char *value) {
  if (out == nullptr || size == 0) return;
  if (value == nullptr) value = "";
  while (*value == ' ' || *value == '\t') value++;
  size_t length = strnlen(value, size - 1);
  memcpy(out, value, length);
  out[length] = '\0';
  // The end is trimmed on the copy, because value is const and may point into a result. Coming
  // after the cut, it also takes a blank that the cut left at the end.
  NULL_terminate(out);
}

// The pointer belongs to the result and dies with it, so a caller copies the text before the
// result is cleared.
const char *text_value(PGresult *result, int row, int column) {
  if (result == nullptr || row >= PQntuples(result) || column >= PQnfields(result)) return "";
  if (PQgetisnull(result, row, column)) return "";
  return PQgetvalue(result, row, column);
}

// A missing result or row gives the same marker as NULL. Text that does not start with a number
// reads as 0, as strtol defines it.
int32_t int32_value(PGresult *result, int row, int column) {
  if (result == nullptr || row >= PQntuples(result) || PQgetisnull(result, row, column))
    return INT32_MIN;
  return static_cast<int32_t>(strtol(PQgetvalue(result, row, column), nullptr, 10));
}

// A NULL status therefore reads as -32768 and is not mistaken for 0, the status of a layer being
// written.
int16_t int16_value(PGresult *result, int row, int column) {
  if (result == nullptr || row >= PQntuples(result) || PQgetisnull(result, row, column))
    return INT16_MIN;
  return static_cast<int16_t>(strtol(PQgetvalue(result, row, column), nullptr, 10));
}

std::string schema_text(const char *what) {
  return std::string(ORVEN_schema) + " " + what;
}

// The result is False on every path, so a caller can report and fail in one return statement.
Boolean report_statement(int32_t code, const char *what, const char *function, int32_t step) {
  pg_report(code, schema_text(what).c_str(), function, step, 1);
  return False;
}

Boolean report_text(const char *text, const char *function, int32_t step, bool with_state) {
  if (with_state)
    pg_copy_error();
  else
    pg_clear_error();
  return report_failure(-1, text, function, step);
}

std::string date_time_text(int year, int month, int day, int hour, int minute, int second) {
  // Wide enough for any int parts, so nothing is ever cut.
  char text[80];
  // Zero padding keeps the width fixed: 2024, 3, 7, 9, 5, 0 give "2024-03-07 09:05:00".
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
           second);
  return text;
}

std::string local_time_text(void) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // struct tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 2 become 2024
  // and 03.
  return date_time_text(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec);
}

void report_note(const char *text, const char *function, int32_t step, int32_t log_level,
                 bool with_state) {
  int32_t saved = user_msg.log_level;
  user_msg.log_level = log_level;
  report_text(text, function, step, with_state);
  user_msg.log_level = saved;
}

namespace {
bool missing_quiet = false;  // one thread
}  // namespace

// An object made with false leaves the flag alone, so inside a quiet scope it does not end the
// quiet. Each one puts back what it found, which relies on them ending in reverse order.
quiet_missing_headers::quiet_missing_headers(bool on) : previous_(missing_quiet) {
  if (on) missing_quiet = true;
}

quiet_missing_headers::~quiet_missing_headers() {
  missing_quiet = previous_;
}

bool missing_headers_quiet(void) {
  return missing_quiet;
}

namespace {
// The writer locks this session holds: (schema, product identifier).
std::set<std::pair<std::string, int32_t>> &held_locks() {
  // Session advisory locks survive a rollback, and so does this set, which keeps the two in step
  // across transactions.
  static std::set<std::pair<std::string, int32_t>> held;
  return held;
}

pg_params lock_key(int32_t product_id) {
  pg_params params;
  params.text(ORVEN_schema);
  params.int32(product_id);
  return params;
}
}  // namespace

void hold_writer_lock(int32_t product_id) {
  auto key = std::make_pair(std::string(ORVEN_schema), product_id);
  // PostgreSQL counts repeated locks by one session and wants as many unlocks. Taking the lock
  // once lets a single release free it.
  if (held_locks().count(key) != 0) return;
  pg_params params = lock_key(product_id);
  pg_result_ptr result;
  // The try form answers at once instead of waiting; "f" means another session has the lock, and
  // the key is then not recorded.
  if (pg_exec("select pg_try_advisory_lock ( hashtext ( $1 ) , $2 )", &params, &result) &&
      strcmp(text_value(result.get(), 0, 0), "t") == 0)
    held_locks().insert(key);
}

void release_writer_lock(int32_t product_id) {
  auto key = std::make_pair(std::string(ORVEN_schema), product_id);
  // The key is forgotten before the unlock is sent, and a lock this session never recorded is not
  // unlocked at all.
  if (held_locks().erase(key) == 0) return;
  pg_params params = lock_key(product_id);
  pg_exec("select pg_advisory_unlock ( hashtext ( $1 ) , $2 )", &params, nullptr);
}

Boolean writer_lock_elsewhere(int32_t product_id, bool *elsewhere) {
  *elsewhere = false;
  if (held_locks().count(std::make_pair(std::string(ORVEN_schema), product_id)) != 0) return True;
  pg_params params = lock_key(product_id);
  pg_result_ptr result;
  // A lock with two integer keys appears in pg_locks with the first as classid, the second as
  // objid and objsubid 2. Advisory locks belong to one database, hence the last condition.
  if (!pg_exec("select count ( * ) from pg_locks where locktype = 'advisory' and granted and "
               "classid = hashtext ( $1 ) :: oid and objid = $2 :: oid and objsubid = 2 and "
               "database = ( select oid from pg_database where datname = current_database ( ) )",
               &params, &result))
    return False;
  *elsewhere = strcmp(text_value(result.get(), 0, 0), "0") != 0;
  return True;
}

Boolean set_layer_status(const char *group, int32_t product_id, int16_t status,
                         const char *function) {
  // The name is pasted into the statement, where a parameter cannot stand for a table, so it is
  // checked first.
  if (!pg_check_table_name(group, 0, function, 0)) return False;
  // PostgreSQL runs an update inside "with" to its end even though nothing reads g. Being one
  // statement, it changes both rows or neither.
  const std::string sql = std::string("with g as ( update ") + group +
                          " set status = $2  where product_id = $1  ) update product set status "
                          "= $2  where product_id = $1 ";
  pg_params params;
  params.int32(product_id);
  params.int16(status);
  if (!pg_exec(sql.c_str(), &params, nullptr)) return report_statement(516, "product", function, 0);
  return True;
}

bool transaction_open(void) {
  PGconn *conn = pg_connection();
  // Every state but idle counts as open, a failed transaction included, so in_transaction joins it
  // rather than sending a second begin.
  return conn != nullptr && PQtransactionStatus(conn) != PQTRANS_IDLE;
}

Boolean begin_transaction(void) {
  return pg_exec("begin", nullptr, nullptr);
}

Boolean end_transaction(bool commit) {
  return pg_exec(commit ? "commit" : "rollback", nullptr, nullptr);
}

}  // namespace catalogue
