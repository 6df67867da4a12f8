// Database session: opening and closing the one connection of the process
// (waiting while the server refuses connections), the schema search path,
// transactions, table locks, grants, ownership and serial sequences.
#include "common_text.h"
#include "common_database.h"
#include "pg_access.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Connection defaults saved by web_database while its connection is open.
char pghost[ORVEN_NAME_SIZE];
char pghostaddr[ORVEN_NAME_SIZE];
char pguser[ORVEN_NAME_SIZE];

// What differs between the two openers.
struct opener {
  const char *function;
  const char *database_variable;
  const char *wait_variable;
  const char *schema_variable;
  const char *invalid_wait;
  const char *no_connection;  // format with the database name
  // Selects the step numbers and codes of the reports, and whether step 5 records ORVEN_schema. A
  // web opening leaves that name alone, so set_search_path does not take the web schema for the
  // catalogue schema.
  bool web;
};

const opener ORVEN_opener = {
    "ORVEN_database",
    "ORVEN_DATABASE",
    "ORVEN_DATABASE_WAIT_SECONDS",
    "ORVEN_SCHEMA",
    "Invalid ORVEN_DATABASE_WAIT_SECONDS encountered",
    "Could not get database connection to %s.\n Make sure ORVEN_DATABASE is defined correctly.\n "
    "Otherwise reschedule, increase ORVEN_DATABASE_WAIT_SECONDS,\n or increase server RAM and "
    "reconfigure",
    false};

const opener web_opener = {
    "web_database",
    "WEB_DATABASE",
    "WEB_DATABASE_WAIT_SECONDS",
    "WEB_SCHEMA",
    "Invalid WEB_DATABASE_WAIT_SECONDS encountered",
    "Could not get database connection to %s.\n Make sure WEB_DATABASE is defined correctly.\n "
    "Otherwise reschedule, increase WEB_DATABASE_WAIT_SECONDS,\n or increase server RAM and "
    "reconfigure",
    true};

// The environment value trimmed of blanks and tabs; false when unset.
bool trimmed_environment(const char *variable, std::string *value) {
  const char *raw = getenv(variable);
  // An unset variable returns before *value is touched, so the caller's string keeps what it held.
  // A variable set to blanks only is not the same: it counts as set and gives an empty string.
  if (raw == nullptr) return false;
  std::string copy = raw;
  // Both helpers work on the characters in place and cannot change the string's own length. The
  // result is therefore taken up to its first null character; assigning the whole copy would carry
  // the old length along.
  left_justify(&copy[0]);
  NULL_terminate(&copy[0]);
  *value = copy.c_str();
  return true;
}

// The destination must have ORVEN_NAME_SIZE bytes, because the bound is that constant and not the
// size of the array passed in. A longer value would be cut without a report, so the limit of 64 is
// checked before values from outside get here.
void copy_name(char *destination, const std::string &value) {
  snprintf(destination, ORVEN_NAME_SIZE, "%s", value.c_str());
}

// "set search_path to" the schema, as a parameter rather than pasted text.
Boolean send_search_path(const char *schema) {
  pg_params params;
  params.text_exact(schema, strlen(schema));
  // The false makes the setting last for the session; with true it would end with the current
  // transaction. The server still takes the path back if the transaction in which it was set is
  // rolled back.
  return pg_exec("select set_config ( 'search_path' , $1 , false )", &params, nullptr);
}

// Steps 1 to 8 of opening; the caller cleans up after a failure.  Sets
// *connected once a connection is open.
Boolean open_connection(const opener &o, bool *connected) {
  const char *f = o.function;
  char text[1024];
  std::string value;

  // Step 1: database name
  if (!trimmed_environment(o.database_variable, &value)) {
    pg_report(301, o.database_variable, f, o.web ? 0 : 1, 0);
    return False;
  }
  // The limit counts bytes: a name of 64 passes, one of 65 is refused before it reaches the shared
  // name.
  if (value.size() > 64) {
    pg_report(302, value.c_str(), f, o.web ? 0 : 1, 0);
    return False;
  }
  copy_name(database, value);

  // Step 2: wait seconds
  uint32_t wait_seconds = 0;
  // An unset variable leaves the wait at 0, which means one attempt and no waiting.
  if (trimmed_environment(o.wait_variable, &value)) {
    if (orven_atoul(&value[0], &wait_seconds) != ORVEN_NUMBER_VALID) {
      pg_report(-1, o.invalid_wait, f, 0, 0);
      return False;
    }
  }

  // Steps 3 and 4: connect, retrying once a second while no connection is established
  uint32_t attempt = 0;
  // There is one attempt more than there are seconds to wait. With wait_seconds 2, the first
  // failure prints 1/2 and sleeps, the second prints 2/2 and sleeps, and the third raises attempt
  // to 3, which is above 2, and ends the opening. With 0, the first failure is already the last.
  while (!pg_connect(database)) {
    // SQLSTATE 08001 means that the client could not establish a connection, the one condition
    // retried here. Any other state ends the opening at once, however long the wait is.
    if (strcmp(pg_state(), "08001") != 0) {
      pg_report(501, database, f, 0, 1);
      return False;
    }
    // Reported once, at the first failure, and only when a retry will follow. The later rounds
    // show their progress with the printed line alone.
    if (attempt == 0 && wait_seconds > 0) {
      snprintf(text, sizeof text, "Waiting for free database connection to %s", database);
      pg_report(o.web ? 519 : -1, text, f, 0, o.web);
    }
    ++attempt;
    if (attempt > wait_seconds) {
      snprintf(text, sizeof text, o.no_connection, database);
      pg_report(-1, text, f, 0, 1);
      return False;
    }
    printf("Waiting for free database connection to %s (%ld/%ld seconds)\n", database,
           static_cast<long>(attempt), static_cast<long>(wait_seconds));
    // Standard output may be buffered when it is not a terminal; without the flush the line could
    // appear long after the wait it announces.
    fflush(stdout);
    sleep(1);
  }
  *connected = true;

  // Step 5: schema
  if (!trimmed_environment(o.schema_variable, &value)) {
    pg_report(301, o.schema_variable, f, o.web ? 0 : 3, 0);
    return False;
  }
  if (value.size() > 64) {
    pg_report(302, value.c_str(), f, o.web ? 0 : 2, 0);
    return False;
  }
  char schema[ORVEN_NAME_SIZE];
  copy_name(schema, value);
  // set_search_path goes back to this name with option 0 and on its failure paths, so it has to be
  // recorded before any switch to another schema.
  if (!o.web) copy_name(ORVEN_schema, value);

  // Step 6: search path
  if (!send_search_path(schema)) {
    pg_report(520, schema, f, 0, 1);
    return False;
  }
  // Recorded only after the server took the path, so a failed step 6 does not leave the new name
  // here.
  copy_name(current_schema, schema);

  // Step 7: application name, for servers that know it
  if (user_msg.module != nullptr && user_msg.module[0] != '\0') {
    double version = 0.0;
    // database_version has already reported its own failure, so nothing is added here. A server
    // whose version cannot be read fails the whole opening, while one not above 9.0 merely skips
    // the step.
    if (!database_version(&version)) return False;
    if (version > 9.0) {
      char module[ORVEN_NAME_SIZE];
      snprintf(module, sizeof module, "%s", user_msg.module);
      pg_params params;
      params.text_exact(module, strlen(module));
      if (!pg_exec("select set_config ( 'application_name' , $1 , false )", &params, nullptr)) {
        snprintf(text, sizeof text, "Unable to set application_name to %s", module);
        pg_report(519, text, f, 0, 1);
        return False;
      }
    }
  }
  return True;
}

// Puts back a saved connection default; empty saved values stay as they are.
Boolean restore_variable(const char *variable, const char *saved, int32_t step) {
  if (saved[0] == '\0') return True;
  // The last argument asks for overwriting. It is needed because the variable is normally still
  // set, possibly to the WEB_ value put there at opening.
  if (setenv(variable, saved, 1) != 0) {
    pg_report(118, "Unable to set environment variable", "web_database", step, 0);
    return False;
  }
  return True;
}

}  // namespace

// --- opening and closing -------------------------------------------------------

Boolean ORVEN_database(unsigned char option, Widget parent_widget) {
  pg_parent_scope parent(parent_widget);
  if (option == GO_OPEN) {
    bool connected = false;
    if (open_connection(ORVEN_opener, &connected)) return True;
    // A failed open leaves the process closed, also when it got as far as a
    // connection.
    if (connected) pg_disconnect();
    // The database name stays as it was tried, whereas web_database also clears it after a failed
    // open.
    current_schema[0] = '\0';
    return False;
  }
  if (option == GO_CLOSE) {
    // After a failed close current_schema is kept, since the connection has not been reported
    // closed.
    if (!pg_disconnect()) {
      pg_report(504, database, "ORVEN_database", 0, 1);
      return False;
    }
    current_schema[0] = '\0';
    return True;
  }
  // Any other option does nothing and counts as success.
  return True;
}

// libpq takes PGHOST, PGHOSTADDR and PGUSER from the environment for settings that the connection
// call leaves out. The method therefore swaps these variables before it opens, and puts the saved
// ones back after a failed open or at closing. The environment belongs to the whole process, so
// other code sees the swapped values in between.
Boolean web_database(unsigned char option, Widget parent_widget) {
  pg_parent_scope parent(parent_widget);
  static const char FUNCTION[] = "web_database";
  if (option == GO_OPEN) {
    // Step 1: save the connection defaults
    struct saved_variable {
      const char *variable;
      char *saved;
      const char *web_variable;
    } variables[] = {{"PGHOST", pghost, "WEB_PGHOST"},
                     {"PGHOSTADDR", pghostaddr, "WEB_PGHOSTADDR"},
                     {"PGUSER", pguser, "WEB_PGUSER"}};
    // All three are emptied before any is filled. If the second value is too long and the loop
    // stops there, the third is then empty instead of holding a value from an earlier opening, and
    // the failure path puts back only what this call saved.
    for (auto &v : variables) v.saved[0] = '\0';
    bool ok = true;
    std::string value;
    for (auto &v : variables) {
      if (!trimmed_environment(v.variable, &value)) continue;
      if (value.size() > 64) {
        pg_report(302, value.c_str(), FUNCTION, 0, 0);
        ok = false;
        break;
      }
      copy_name(v.saved, value);
    }
    // Step 2: the WEB_ values stand in for them
    for (int32_t i = 0; ok && i < 3; ++i) {
      if (!trimmed_environment(variables[i].web_variable, &value)) continue;
      if (setenv(variables[i].variable, value.c_str(), 1) != 0) {
        // Steps 1 to 3 stand for setting the three variables and steps 4 to 6 for restoring them
        // at closing, so the number tells which variable and which direction failed.
        pg_report(118, "Unable to set environment variable", FUNCTION, i + 1, 0);
        ok = false;
      }
    }
    // Step 3: open
    bool connected = false;
    if (ok && open_connection(web_opener, &connected)) return True;
    if (connected) pg_disconnect();
    // This runs for every kind of failure, also when no variable was replaced yet; writing the
    // saved value again then changes nothing but surrounding blanks. Emptying the saved copies
    // keeps a later close from restoring them a second time.
    for (int32_t i = 0; i < 3; ++i) {
      if (variables[i].saved[0] != '\0') setenv(variables[i].variable, variables[i].saved, 1);
      variables[i].saved[0] = '\0';
    }
    current_schema[0] = '\0';
    database[0] = '\0';
    return False;
  }
  if (option == GO_CLOSE) {
    // Nothing is cleared or restored before the connection is closed, so after a failed close the
    // call can be repeated with the saved defaults still at hand.
    if (!pg_disconnect()) {
      pg_report(504, database, FUNCTION, 0, 1);
      return False;
    }
    current_schema[0] = '\0';
    database[0] = '\0';
    // The connection is already closed at this point. False from here on means that a variable was
    // not put back, not that the connection is still open.
    if (!restore_variable("PGHOST", pghost, 4)) return False;
    if (!restore_variable("PGHOSTADDR", pghostaddr, 5)) return False;
    if (!restore_variable("PGUSER", pguser, 6)) return False;
    return True;
  }
  return True;
}

// --- search path ---------------------------------------------------------------

Boolean set_search_path(unsigned char option, Widget parent_widget) {
  pg_parent_scope parent(parent_widget);
  static const char FUNCTION[] = "set_search_path";
  // Option 1 switches to the schema named in the environment, option 0 returns to the catalogue
  // schema, and any other value returns there without a report. archive_layer_01 uses them as a
  // set: 1 before its work, then 0 after success or 2 after failure.
  if (option == 1) {
    std::string value;
    if (!trimmed_environment("KARVEL_SCHEMA", &value)) {
      pg_report(301, "KARVEL_SCHEMA", FUNCTION, 0, 0);
    } else if (value.size() > 64) {
      pg_report(302, value.c_str(), FUNCTION, 1, 0);
    } else {
      copy_name(current_schema, value);
      copy_name(KARVEL_schema, value);
      if (send_search_path(KARVEL_schema)) return True;
      pg_report(520, KARVEL_schema, FUNCTION, 1, 1);
    }
  } else if (option == 0) {
    if (strlen(ORVEN_schema) > 64) {
      pg_report(302, ORVEN_schema, FUNCTION, 2, 0);
    } else {
      copy_name(current_schema, ORVEN_schema);
      if (send_search_path(ORVEN_schema)) return True;
      pg_report(520, ORVEN_schema, FUNCTION, 2, 1);
    }
  } else {
    // Callers' failure paths: back to the catalogue schema, quietly.
    if (strlen(ORVEN_schema) > 64) return False;
    // The result is dropped, so True does not prove that the path changed; in a transaction that
    // has already failed, for example, the server refuses the statement. current_schema is not
    // touched either, which is why archive_layer_01 sets it itself after this call.
    send_search_path(ORVEN_schema);
    return True;
  }
  // After a failed switch the catalogue schema goes back on the path;
  // current_schema keeps what the switch put there.
  if (strlen(ORVEN_schema) <= 64) send_search_path(ORVEN_schema);
  return False;
}

// --- server version --------------------------------------------------------------

Boolean database_version(double *version) {
  static const char FUNCTION[] = "database_version";
  pg_result_ptr result;
  // The row count is looked at only after the statement succeeded, because result need not hold
  // anything before that.
  if (!pg_exec("select version ( )", nullptr, &result) || PQntuples(result.get()) < 1) {
    pg_report(506, "version()", FUNCTION, 0, 1);
    return False;
  }
  std::string text = PQgetvalue(result.get(), 0, 0);
  const std::string prefix = "PostgreSQL ";
  if (text.compare(0, prefix.size(), prefix) != 0) {
    pg_report(-1, "Unable to parse PostgreSQL server version", FUNCTION, 1, 0);
    return False;
  }
  // The prefix is 11 characters long, so "PostgreSQL 14.5 on x86_64" hands "14.5 on x86_64" to
  // pg_version_number.
  if (!pg_version_number(text.substr(prefix.size()), version)) {
    pg_report(-1, "Unable to parse PostgreSQL server version", FUNCTION, 2, 0);
    return False;
  }
  return True;
}

// --- transactions ----------------------------------------------------------------

namespace {
Boolean transaction_command(const char *sql, const char *failure, const char *function) {
  if (pg_exec(sql, nullptr, nullptr)) return True;
  pg_report(519, failure, function, 0, 1);
  return False;
}

// Prepares, runs and releases one dynamic statement under its fixed name.
Boolean run_dynamic(const char *name, const char *sql, const char *failure, const char *function) {
  // When preparing fails there is no statement to release. After that, both exits release the
  // name: it is fixed for each caller, and the server refuses to prepare a name that is still in
  // use in the session.
  if (!pg_prepare(name, sql)) {
    pg_report(512, sql, function, 0, 1);
    return False;
  }
  if (!pg_execute(name, nullptr, nullptr)) {
    pg_report(519, failure, function, 0, 1);
    pg_release(name);
    return False;
  }
  pg_release(name);
  return True;
}

// The argument checks of the grant and the ownership change.
Boolean object_argument(const char *object, const char *function) {
  if (object == nullptr) {
    pg_report(-1, "NULL pointer passed in as argument", function, 0, 0);
    return False;
  }
  if (object[0] == '\0') {
    pg_report(-1, "Empty string passed in as argument", function, 0, 0);
    return False;
  }
  if (strlen(object) > 256) {
    pg_report(302, object, function, 0, 0);
    return False;
  }
  // The name is pasted into the statement text, since SQL takes no parameter in the place of an
  // object name. This check therefore has to come before any statement is built.
  return pg_check_identifier(object, 1, function, 0);
}
}  // namespace

// PostgreSQL does not nest transactions. A second begin only draws a warning, and the first commit
// or rollback ends the work of both callers.
Boolean database_begin_work(void) {
  return transaction_command("begin work", "Unable to start SQL transaction",
                             "database_begin_work");
}

Boolean database_commit_work(void) {
  return transaction_command("commit work", "Unable to commit SQL transaction",
                             "database_commit_work");
}

// The rollback also takes back a search path that was set within the transaction, while
// current_schema is not changed here. A caller that switched schemas inside the transaction has to
// bring the two together again.
Boolean database_rollback_work(void) {
  return transaction_command("rollback work", "Unable to cancel and undo SQL transaction",
                             "database_rollback_work");
}

// --- locks ---------------------------------------------------------------------

Boolean database_lock_table(unsigned char option, const char *table) {
  static const char FUNCTION[] = "database_lock_table";
  if (table == nullptr || table[0] == '\0') {
    pg_report(-1, "Table not specified", FUNCTION, 0, 0);
    return False;
  }
  if (!pg_check_table_name(table, 1, FUNCTION, 0)) return False;
  char sql[128];
  // Exclusive mode still lets other sessions read the table but not write to it. Share mode also
  // keeps writers out, yet several sessions can hold it at once. The server accepts the statement
  // only inside a transaction, so database_begin_work comes first.
  snprintf(sql, sizeof sql,
           option == 0 ? "lock table %s in exclusive mode" : "lock table %s in share mode", table);
  return run_dynamic("sid22", sql, "Unable to lock database table", FUNCTION);
}

// The server has no statement that releases a table lock: a lock ends with
// the commit or rollback of its transaction.  So after the checks there is
// nothing to send.
Boolean database_unlock_table(const char *table) {
  static const char FUNCTION[] = "database_unlock_table";
  if (table == nullptr || table[0] == '\0') {
    pg_report(-1, "Table not specifed", FUNCTION, 0, 0);
    return False;
  }
  return pg_check_table_name(table, 1, FUNCTION, 0);
}

// --- grants and ownership --------------------------------------------------------

Boolean grant_public(const char *object) {
  static const char FUNCTION[] = "grant_public";
  if (!object_argument(object, FUNCTION)) return False;
  std::string sql = std::string("grant select on ") + object + " to public";
  // The fixed text takes 49 characters and the name at most 256, together 305, so the message is
  // never cut.
  char failure[400];
  snprintf(failure, sizeof failure, "Unable to grant permissions on PostgreSQL object %s", object);
  return run_dynamic("sid29", sql.c_str(), failure, FUNCTION);
}

Boolean alter_owner_to_group(const char *table) {
  static const char FUNCTION[] = "alter_owner_to_group";
  if (!object_argument(table, FUNCTION)) return False;
  // alter_owner_to_group_01 writes up to 128 bytes without knowing the size of the array, so this
  // must not be made smaller.
  char role[128];
  if (!alter_owner_to_group_01(role)) return False;
  // Having no suitable role is not an error: the table keeps its owner and the call succeeds.
  if (role[0] == '\0') return True;
  // The role comes from the catalogue as stored: quoted, it names exactly
  // that role.
  char *quoted = PQescapeIdentifier(pg_connection(), role, strlen(role));
  if (quoted == nullptr) {
    pg_report(300, "role name", FUNCTION, 0, 0);
    return False;
  }
  std::string sql = std::string("alter table ") + table + " owner to " + quoted;
  // libpq allocated the quoted name, so it is released with PQfreemem, and only after its text has
  // been copied into the statement.
  PQfreemem(quoted);
  char failure[512];
  snprintf(failure, sizeof failure, "Unable to alter table ownership on table %s to role %s", table,
           role);
  return run_dynamic("sid38", sql.c_str(), failure, FUNCTION);
}

// Finds a role that can become the owner: one the current user is a direct member of and that may
// create objects in the current schema. An access entry such as "staff=UC/admin" is split into the
// role "staff" and the privileges "UC", where C is the right to create. An entry with nothing
// before the "=" is granted to everybody, so each of the user's roles qualifies. Of several
// matches the first by name is taken; a schema without access entries gives none.
Boolean alter_owner_to_group_01(char *role_name) {
  // Emptied first, so that the caller finds an empty name both after a failure and when no role
  // matches; the return value tells the two apart.
  role_name[0] = '\0';
  pg_result_ptr result;
  if (!pg_exec(
          "select t4 . rolname from ( select unnest ( nspacl ) as nspacl , split_part ( unnest "
          "( nspacl ) :: text , '=' , 1 ) as rolename , split_part ( split_part ( unnest ( "
          "nspacl ) :: text , '=' , 2 ) , '/' , 1 ) as priv from pg_namespace where nspname = "
          "current_schema ) as t5 , ( select t3 . rolname from pg_auth_members as t1 , "
          "pg_roles as t2 , pg_roles as t3 where t2 . rolname = current_user and t1 . member "
          "= t2 . oid and t1 . roleid = t3 . oid ) as t4 where t5 . priv ~ 'C' and ( t5 . "
          "rolename = t4 . rolname or t5 . rolename = '' ) order by rolname limit 1",
          nullptr, &result)) {
    pg_report(506, "pg_namespace, pg_auth_members, pg_roles", "alter_owner_to_group_01", 0, 1);
    return False;
  }
  if (PQntuples(result.get()) > 0) {
    snprintf(role_name, 128, "%s", PQgetvalue(result.get(), 0, 0));
    left_justify(role_name);
    NULL_terminate(role_name);
  }
  return True;
}

// --- serial sequences --------------------------------------------------------------

namespace {
Boolean name_argument(const char *name, const char *function, int32_t step) {
  if (name == nullptr) {
    pg_report(-1, "NULL argument passed into function", function, step, 0);
    return False;
  }
  if (strlen(name) > 64) {
    pg_report(302, name, function, step, 0);
    return False;
  }
  return True;
}

// The sequence of a serial column; a column without one fails with the
// caller's text.
Boolean serial_sequence(const char *table_name, const char *column_name, char *sequence_name,
                        const char *function, const char *failure) {
  // get_serial_sequence reports its own failures, so the caller's text is used only when the
  // lookup worked and found no sequence.
  if (!get_serial_sequence(table_name, column_name, sequence_name)) return False;
  if (sequence_name[0] != '\0') return True;
  pg_report(519, failure, function, 0, 0);
  return False;
}
}  // namespace

// The caller's array must have 256 bytes. True with an empty name means that the column has no
// sequence; an unknown table or column is an error of the server and gives False.
Boolean get_serial_sequence(const char *table_name, const char *column_name, char *sequence_name) {
  static const char FUNCTION[] = "get_serial_sequence";
  sequence_name[0] = '\0';
  if (!name_argument(table_name, FUNCTION, 1) || !name_argument(column_name, FUNCTION, 2))
    return False;
  pg_params params;
  // The server reads the two arguments differently: the table name like an identifier in SQL,
  // folded to lower case unless it is in double quotes, and the column name literally.
  params.text_exact(table_name, strlen(table_name));
  params.text_exact(column_name, strlen(column_name));
  pg_result_ptr result;
  if (!pg_exec("select pg_get_serial_sequence ( $1  , $2  )", &params, &result)) {
    char failure[400];
    snprintf(failure, sizeof failure, "Unable to get serial sequence for table %s column \"%s\"",
             table_name, column_name);
    pg_report(519, failure, FUNCTION, 0, 1);
    return False;
  }
  if (PQntuples(result.get()) > 0 && !PQgetisnull(result.get(), 0, 0)) {
    snprintf(sequence_name, 256, "%s", PQgetvalue(result.get(), 0, 0));
    left_justify(sequence_name);
    NULL_terminate(sequence_name);
  }
  return True;
}

// Each call uses up a value. The sequence does not go back on a rollback, so gaps are normal, but
// two sessions never draw the same value unless the sequence is reset or cycles.
Boolean get_serial_value(const char *table_name, const char *column_name, int32_t *serial_value) {
  static const char FUNCTION[] = "get_serial_value";
  char failure[400];
  // The message is built before the names are checked, so a null pointer is replaced by an empty
  // string here; a null argument for %s is undefined.
  snprintf(failure, sizeof failure, "Unable to get next serial value for table %s column \"%s\"",
           table_name ? table_name : "", column_name ? column_name : "");
  char sequence[256];
  if (!serial_sequence(table_name, column_name, sequence, FUNCTION, failure)) return False;
  pg_params params;
  params.text(sequence);
  pg_result_ptr result;
  if (!pg_exec("select nextval ( $1  )", &params, &result) || PQntuples(result.get()) < 1) {
    pg_report(519, failure, FUNCTION, 0, 1);
    return False;
  }
  *serial_value = static_cast<int32_t>(strtol(PQgetvalue(result.get(), 0, 0), nullptr, 10));
  return True;
}

// The sequence is set as not yet called, so that its next value is
// serial_value itself (also for 1, which the value-minus-one form cannot
// express).
Boolean set_serial_value(const char *table_name, const char *column_name, int32_t serial_value) {
  static const char FUNCTION[] = "set_serial_value";
  char failure[400];
  snprintf(failure, sizeof failure,
           "Unable to set next serial value of %ld for table %s column \"%s\"",
           static_cast<long>(serial_value), table_name ? table_name : "",
           column_name ? column_name : "");
  char sequence[256];
  if (!serial_sequence(table_name, column_name, sequence, FUNCTION, failure)) return False;
  std::string value = std::to_string(serial_value);
  pg_params params;
  params.text(sequence);
  params.text_exact(value.c_str(), value.size());
  // With 500, the next get_serial_value returns 500 itself. The change is seen by other sessions
  // at once and is not undone by a rollback. A value below the sequence's minimum, normally 1, is
  // refused by the server and ends in the report.
  if (!pg_exec("select setval ( $1  , $2  , false )", &params, nullptr)) {
    pg_report(519, failure, FUNCTION, 0, 1);
    return False;
  }
  return True;
}

// --- the connection of a toolkit program --------------------------------------

Boolean database_connect(const char *database_name) {
  // A single attempt: unlike ORVEN_database it does not wait, report, set a search path or record
  // the database name.
  return pg_connect(database_name);
}

Boolean database_disconnect(void) {
  return pg_disconnect();
}

// Only the server's path changes. current_schema keeps its value, so code that compares it, such
// as archive_layer_01, does not notice this switch.
Boolean database_search_path(const char *schema) {
  return send_search_path(schema);
}

const char *database_error_state(void) {
  return pg_state();
}

const char *database_error_message(void) {
  return pg_message();
}
