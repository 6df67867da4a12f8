// Catalogue installation: the four core tables and one product-group table
// per row of table_descriptions, each created from a schema file of the
// installation directory only when it does not exist yet, so that the
// installation can run again after a failure or after new product groups.
// Each statement commits by itself; a table is dropped again when its
// indexes or constraints could not be completed.
#include "KARVEL_systems.h"
#include "pg_access.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char FUNCTION[] = "KARVEL_systems_16";

const char *const CORE_TABLES[] = {"table_descriptions", "product", "protected_tables",
                                   "archive_control"};

// The state of one installation run, for the failure step.
struct install_state {
  char table[ORVEN_NAME_SIZE] = "";
  unsigned char drop = 0;           // the table of the current step lacks its constraints
  unsigned char remove_option = 0;  // a schema file was unpacked from ".gz"
  std::string schema_path;
  bool fetch_open = false;
};

void report_note(const std::string &text) {
  report_failure(0, text.c_str(), nullptr, 0);
}

// Step 9: undo the current step and end with 0.
Boolean fail(install_state *state) {
  pg_release("sid1");
  if (state->fetch_open) {
    int32_t columns = 0, rows = 0;
    struct sqlda *row = nullptr;
    table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                    0, &columns, &rows, &row);
    state->fetch_open = false;
  }
  if (state->drop) {
    table_drop(state->table, user_msg.parent);
    state->drop = 0;
  }
  if (!state->schema_path.empty()) {
    std::string path = state->schema_path;
    table_create_from_schema(2, state->table, &path[0], &state->remove_option);
  }
  return False;
}

// "Unable to add constraint to %s %s table", code 519 with the statement's
// state and message.
void constraint_failure(const char *table) {
  char text[256];
  snprintf(text, sizeof text, "Unable to add constraint to %s %s table", ORVEN_schema, table);
  pg_report(519, text, FUNCTION, 0, 1);
}

// Creates one table from its schema file: the bare table, the data of
// table_descriptions, its indexes and constraints.  The drop flag is left
// set for the caller's constraint statements.
Boolean create_table(install_state *state, const std::string &schema_path,
                     const std::string &data_path) {
  report_note(std::string("Creating the ") + state->table + " table...");
  state->schema_path = schema_path;
  state->remove_option = 0;
  if (!table_create_from_schema(0, state->table, schema_path.c_str(), &state->remove_option))
    return False;
  state->drop = 1;
  if (!data_path.empty() && !table_load(state->table, data_path.c_str())) return False;
  if (!table_create_from_schema(1, state->table, schema_path.c_str(), &state->remove_option))
    return False;
  state->schema_path.clear();
  return True;
}

bool table_present(const char *table, Boolean *exists) {
  *exists = 0;
  return table_exists(table, exists) != 0;
}

}  // namespace

Boolean KARVEL_systems_16(char *install_directory) {
  install_state state;

  // Steps 1 and 2: the directory
  if (install_directory == nullptr)
    return report_failure(-1, "NULL pointer passed in", FUNCTION, 0);
  if (!check_directory_path(install_directory)) return False;
  if (strlen(install_directory) + 30 > ORVEN_PATH_SIZE - 1)
    return report_failure(302, "installation directory path", FUNCTION, 0);
  const std::string directory = install_directory;

  // Step 3: the core tables
  for (const char *table : CORE_TABLES) {
    snprintf(state.table, sizeof state.table, "%s", table);
    Boolean exists = False;
    if (!table_present(state.table, &exists)) return fail(&state);
    if (exists) continue;
    const bool descriptions = strcmp(table, "table_descriptions") == 0;
    if (!create_table(&state, directory + "/" + table + "_schema",
                      descriptions ? directory + "/table_descriptions" : std::string()))
      return fail(&state);
    if (strcmp(table, "product") == 0) {
      if (!pg_exec("alter table only product add constraint orven_product_product_id_pkey "
                   "primary key ( product_id )",
                   nullptr, nullptr) ||
          !pg_exec("alter table only product add foreign key ( tabname ) references "
                   "table_descriptions ( tabname )",
                   nullptr, nullptr)) {
        constraint_failure("product");
        return fail(&state);
      }
    }
    state.drop = 0;
  }

  // Step 4: every product group of table_descriptions
  int32_t columns = 0, rows = 0;
  struct sqlda *row = nullptr;
  if (!table_fetch_row(GO_INITIALIZE, "table_descriptions", "*", nullptr, nullptr, 0, nullptr,
                       nullptr, nullptr, 0, &columns, &rows, &row))
    return fail(&state);
  state.fetch_open = true;
  int32_t tabname_index = 0, type_index = 0;
  if (!table_column_index("tabname", row, &tabname_index) ||
      !table_column_index("type", row, &type_index))
    return fail(&state);

  while (true) {
    if (!table_fetch_row(GO_COMPUTE, "table_descriptions", "*", nullptr, nullptr, 0, nullptr,
                         nullptr, nullptr, 0, &columns, &rows, &row))
      return fail(&state);
    if (rows == 0) break;
    char type[ORVEN_NAME_SIZE];
    double number = 0.0;
    unsigned char character = 0, numeric = 0;
    state.table[0] = '\0';
    if (!table_column_value(tabname_index, row, sizeof state.table, state.table, &number,
                            &character, &numeric) ||
        !table_column_value(type_index, row, sizeof type, type, &number, &character, &numeric))
      return fail(&state);
    left_justify(state.table);
    NULL_terminate(state.table);
    left_justify(type);
    NULL_terminate(type);

    // Step 5: the common schema of the group's kind
    std::string schema_path;
    if (strcasecmp(type, "v") == 0) {
      schema_path = directory + "/common_vector_schema";
    } else if (strcasecmp(type, "r") == 0) {
      schema_path = directory + "/common_raster_schema";
    } else {
      report_failure_format(-1, FUNCTION, 0,
                            "Unknown type of \"%s\" found in table_description data", type);
      return fail(&state);
    }

    // Step 6: the group's table; its name goes into statements, so it must be a
    // plain SQL name
    if (!pg_check_table_name(state.table, 0, FUNCTION, 0)) return fail(&state);
    Boolean exists = False;
    if (!table_present(state.table, &exists)) return fail(&state);
    if (exists) continue;
    if (!create_table(&state, schema_path, std::string())) return fail(&state);
    char statement[256];
    snprintf(statement, sizeof statement,
             "alter table only %s add constraint orven_%s_product_id_fkey foreign key "
             "(product_id) references product",
             state.table, state.table);
    if (!pg_prepare("sid1", statement)) {
      pg_report(512, statement, FUNCTION, 0, 1);
      return fail(&state);
    }
    if (!pg_execute("sid1", nullptr, nullptr)) {
      constraint_failure(state.table);
      return fail(&state);
    }
    pg_release("sid1");
    state.drop = 0;
  }

  // Steps 7 and 8: done
  table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                  &columns, &rows, &row);
  state.fetch_open = false;
  report_note("All necessary tables created");
  return True;
}
