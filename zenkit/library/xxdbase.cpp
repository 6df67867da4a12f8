// The program's one database connection, opened and closed through the
// application object, and the schema on its search path.  Failures are
// printed on standard output; the caller sees the result only.
#include <cstdio>
#include <cstring>

#include "common_external.h"
#include "xinternal.h"

namespace {

// A name cut to its first 64 characters.
void cut_name(char *buffer, const char *name) {
  snprintf(buffer, ORVEN_NAME_SIZE, "%s", name);
}

}  // namespace

int xinit_xdatabase(tXWINDOW *pwin, const char *dbname) {
  static const char FUNCTION[] = "xinit_xdatabase";
  if (pwin == nullptr || pwin->papp == nullptr) {
    xerror1(nullptr, FUNCTION, emsg[XERR_NOWIN].name);
    return 0;
  }
  tAPPLICA *app = pwin->papp;
  if (app->pDatabase != nullptr) xfree_xdatabase(pwin);
  if (dbname == nullptr) return 0;

  char name[ORVEN_NAME_SIZE];
  cut_name(name, dbname);
  if (!database_connect(name)) {
    printf("Unable to open database\nDatabase name %.80s\nSQL error code %s\n%s\n", name,
           database_error_state(), database_error_message());
    fflush(stdout);
    return 0;
  }
  app->pDatabase = str_new(name);
  cut_name(database, name);
  if (app->pSchema != nullptr && xinit_xschema(pwin, app->pSchema) != 1) {
    xfree_xdatabase(pwin);
    return 0;
  }
  return 1;
}

// A failed search path keeps the schema that was in place before: storing the
// refused name would make a retry with the same name "already set" while the
// server's path was never changed.
int xinit_xschema(tXWINDOW *pwin, const char *schema_name) {
  static const char FUNCTION[] = "xinit_xschema";
  if (pwin == nullptr || pwin->papp == nullptr) {
    xerror1(nullptr, FUNCTION, emsg[XERR_NOWIN].name);
    return 0;
  }
  if (schema_name == nullptr) return 1;
  tAPPLICA *app = pwin->papp;
  char name[ORVEN_NAME_SIZE];
  cut_name(name, schema_name);
  bool same = app->pSchema != nullptr && strncmp(app->pSchema, schema_name, 64) == 0;

  if (app->pDatabase != nullptr && !database_search_path(name)) {
    printf("Unable to set search path\nDatabase name %.80s\nSQL error code %s\n", database,
           database_error_state());
    fflush(stdout);
    return 0;
  }
  if (!same) {
    char *copy = str_new(schema_name);
    if (copy == nullptr) {
      xerror1(pwin, FUNCTION, emsg[XERR_NOMEM].name);
      return 0;
    }
    str_free(app->pSchema);
    app->pSchema = copy;
    cut_name(current_schema, schema_name);
  }
  return 1;
}

int xfree_xdatabase(tXWINDOW *pwin) {
  static const char FUNCTION[] = "xfree_xdatabase";
  if (pwin == nullptr || pwin->papp == nullptr) {
    xerror1(nullptr, FUNCTION, emsg[XERR_NOWIN].name);
    return 0;
  }
  tAPPLICA *app = pwin->papp;
  if (app->pDatabase == nullptr) {
    xerror1(pwin, FUNCTION, "2");
    return 0;
  }
  if (!database_disconnect()) {
    printf("Unable to close database\nDatabase name %.64s\nSQL error code %s\n", app->pDatabase,
           database_error_state());
    fflush(stdout);
    return 0;
  }
  app->pDatabase = str_free(app->pDatabase);
  database[0] = '\0';
  return 0;
}
