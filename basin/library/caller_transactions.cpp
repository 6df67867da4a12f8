// Basin operations inside a transaction of their caller's.  An operation
// writes its working files at once, and its rows of quenda under a
// savepoint inside the caller's transaction; once it has released that
// savepoint, the caller decides whether the rows stay.  Whatever takes them
// back (a whole rollback, a rollback to a savepoint of the caller's, at
// any depth of nesting, before or after a release, a statement that
// aborted the transaction and the rollback that ends it, a new connection,
// which takes the temporary table with it) leaves files that describe rows
// that are not there: an outline and pixels of an identifier without a row,
// which the next delineation would give again.
//
// So each such operation leaves a mark beside its rows, in the same
// savepoint: a setting of the session, which follows the fate of the
// (sub)transaction that set it as the rows do, numbered afresh each time.
// Before the next operation builds on the files, the mark must still be the
// last one made; once it is seen with no transaction open, it has been
// committed and there is nothing more to ask.  An operation that runs on
// its own transaction needs no mark: its commit or its put-back keeps files
// and rows together.  The mark is a setting and not a row so that reading
// it can never fail inside the caller's transaction and abort it.
#include "delineate_internal.h"
#include "pg_access.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

const char MARK_NAME[] = "orven.quenda_kept";

struct caller_rows_state {
  bool pending = false;  // a mark not yet seen committed
  bool lost = false;     // rows were taken back: refused until the layer closes
  uint64_t generation = 0;
  // The server process the rows live in: another one holds no quenda
  int backend = 0;
};
caller_rows_state state;

int backend_now() {
  PGconn *connection = pg_connection();
  return connection != nullptr ? PQbackendPID(connection) : 0;
}

Boolean refuse_lost(const char *function) {
  state.lost = true;
  fatal_error = 1;
  pg_clear_error();
  return report_failure(-1,
                        "Basins temporary database table corrupted\nRows of basin operations were "
                        "taken back while their files stayed (a transaction of the caller's rolled "
                        "back, or a new database connection): close the basin layer and open it "
                        "again",
                        function, 0);
}

}  // namespace

Boolean caller_rows_kept(const char *function) {
  if (state.lost) return refuse_lost(function);
  if (state.backend != 0 && backend_now() != state.backend) return refuse_lost(function);
  if (!state.pending) return True;
  pg_params name;
  name.text(MARK_NAME);
  pg_result_ptr result;
  if (!pg_exec("select current_setting ( $1 , true )", &name, &result) ||
      PQntuples(result.get()) != 1) {
    pg_copy_error();
    return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
  }
  char expected[32];
  snprintf(expected, sizeof expected, "%" PRIu64, state.generation);
  if (PQgetisnull(result.get(), 0, 0) || strcmp(PQgetvalue(result.get(), 0, 0), expected) != 0)
    return refuse_lost(function);
  // Seen outside any transaction: committed
  if (PQtransactionStatus(pg_connection()) == PQTRANS_IDLE) state.pending = false;
  return True;
}

Boolean caller_rows_mark(const char *function) {
  char next[32];
  snprintf(next, sizeof next, "%" PRIu64, state.generation + 1);
  pg_params values;
  values.text(MARK_NAME);
  values.text(next);
  if (!pg_exec("select set_config ( $1 , $2 , false )", &values, nullptr)) {
    pg_copy_error();
    return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
  }
  return True;
}

void caller_rows_marked() {
  ++state.generation;
  state.pending = true;
  state.backend = backend_now();
}

void caller_rows_forget() {
  state.pending = false;
  state.lost = false;
  state.backend = backend_now();
}
