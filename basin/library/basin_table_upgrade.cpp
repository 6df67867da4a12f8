// Upgrade of a basin layer's attribute table of the older kind (without the
// elevation zones and terrain statistics), a step of open_basin_layer.
//
// The 17 columns and their values go in in one transaction: a failure or a
// killed process midway leaves the table as it was, never with part of the
// columns (a table with number_zones but not the rest would be refused by
// every later open).  Removal after a later failure of the open is one
// transaction too.
#include "basin_internal.h"
#include "pg_access.h"

#include <cinttypes>
#include <cstring>
#include <string>

namespace {

static const char FUNCTION[] = "open_basin_layer";

struct added_column {
  const char *name;
  const char *definition;
  int32_t type;  // row descriptor type a current table has
};

const added_column ADDED_COLUMNS[17] = {
    {"number_zones", "integer default 0 not null", SQL_TYPE_INTEGER},
    {"zone_1_min_elev", "integer default 0 not null", SQL_TYPE_INTEGER},
    {"zone_2_min_elev", "integer default 0 not null", SQL_TYPE_INTEGER},
    {"zone_3_min_elev", "integer default 0 not null", SQL_TYPE_INTEGER},
    {"zone_4_min_elev", "integer default 0 not null", SQL_TYPE_INTEGER},
    {"zone_5_min_elev", "integer default 0 not null", SQL_TYPE_INTEGER},
    {"zone_6_min_elev", "integer default 0 not null", SQL_TYPE_INTEGER},
    {"discharge_elev", "double precision default -9999.9 not null", SQL_TYPE_FLOAT8},
    {"mean_elevation", "double precision default -9999.9 not null", SQL_TYPE_FLOAT8},
    {"minimum_elevation", "double precision default -9999.9 not null", SQL_TYPE_FLOAT8},
    {"maximum_elevation", "double precision default -9999.9 not null", SQL_TYPE_FLOAT8},
    {"mean_slope", "double precision default -9999.9 not null", SQL_TYPE_FLOAT8},
    {"minimum_slope", "double precision default -9999.9 not null", SQL_TYPE_FLOAT8},
    {"maximum_slope", "double precision default -9999.9 not null", SQL_TYPE_FLOAT8},
    {"mean_aspect", "double precision default -9999.9 not null", SQL_TYPE_FLOAT8},
    {"minimum_aspect", "double precision default -9999.9 not null", SQL_TYPE_FLOAT8},
    {"maximum_aspect", "double precision default -9999.9 not null", SQL_TYPE_FLOAT8},
};

// Test of a table that has number_zones: every later column present with
// its type.  0 after the report.
Boolean check_current_columns(struct sqlda *names) {
  for (const added_column &column : ADDED_COLUMNS) {
    int32_t index = -1;
    if (strcmp(column.name, "number_zones") == 0) {
      table_column_check(column.name, names, &index);
    } else if (!table_column_index(column.name, names, &index)) {
      return report_failure(-1, "Basin attribute table column is missing or invalid", FUNCTION, 0);
    }
    if (index < 0 || names->sqlvar[index].sqltype != column.type)
      return report_failure(-1, "Basin attribute table column is missing or invalid", FUNCTION, 0);
  }
  return True;
}

void release_statements() {
  pg_release("sid1");
  pg_release("sid2");
}

// The statistics of every live basin, inside the caller's transaction.
Boolean fill_terrain_values(const char *table) {
  vector_object_header object;
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &basin_header);
  auto failed = [&]() {
    read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
    release_statements();
    return False;
  };
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, &object, &basin_header)) return failed();

  const std::string select = std::string("select pnt_lat_adjusted, pnt_lng_adjusted from ") +
                             table + " where obj_identifier = ?";
  const std::string update =
      std::string("update ") + table +
      " set discharge_elev = ?, mean_elevation = ?, minimum_elevation = ?, maximum_elevation = "
      "?, mean_slope = ?, minimum_slope = ?, maximum_slope = ?, mean_aspect = ?, "
      "minimum_aspect = ?, maximum_aspect = ?  where obj_identifier = ?";
  const uint32_t objects = basin_header.number_of_objects;
  for (uint32_t number = 1; number <= objects; ++number) {
    char hint[128];
    snprintf(hint, sizeof hint, "Updating basin %" PRIu32 " of %" PRIu32 " ...", number, objects);
    basin_status_hint(hint);
    if (!read_object_header(VECTOR_RECORD_NEXT, 0, &object, &basin_header)) return failed();
    if (object.status_flag == VECTOR_DELETED) continue;

    // The stored discharge point
    if (!pg_prepare("sid1", select.c_str())) {
      pg_report(512, select.c_str(), FUNCTION, 0, 1);
      return failed();
    }
    pg_params key;
    key.int32(static_cast<int32_t>(object.object_identifier));
    pg_result_ptr result;
    if (!pg_execute("sid1", &key, &result)) {
      pg_copy_error();
      report_failure_format(507, FUNCTION, 0, "%s %s", ORVEN_schema, table);
      return failed();
    }
    if (PQntuples(result.get()) < 1) {
      pg_copy_error();
      report_failure_format(-1, FUNCTION, 0,
                            "Unable to find basin id %" PRIu32
                            "ld in table %s\nPossible basin database table corruption",
                            object.object_identifier, table);
      return failed();
    }
    const double latitude = strtod(PQgetvalue(result.get(), 0, 0), nullptr);
    const double longitude = strtod(PQgetvalue(result.get(), 0, 1), nullptr);
    pg_release("sid1");

    // Terrain statistics over the outline
    if (!read_object(&object, &basin_header)) return failed();
    double v[10];
    if (!basin_geo(basin_header.number_shared_objects, basin_header.object_number_of_vertices,
                   basin_header.object_vertices, &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                   &v[8], &v[9]))
      return failed();

    // The discharge elevation, only for a point on the DEM grid: outside
    // it the default stays and the user is told which basin lacks it.
    v[0] = -9999.9;
    const int32_t row = y_to_row(latitude, &dem_header);
    const int32_t column = x_to_column(longitude, &dem_header);
    if (row >= 0 && row < dem_header.number_of_rows && column >= 0 &&
        column < dem_header.number_of_columns) {
      if (!read_raster_file(row, &dem_header)) return failed();
      v[0] = dem_header.data[column];
    } else {
      char note[160];
      snprintf(note, sizeof note,
               "Basin %" PRIu32
               " discharge point lies outside the DEM; discharge elevation "
               "left at -9999.9",
               object.object_identifier);
      basin_status_hint(note);
    }

    if (!pg_prepare("sid2", update.c_str())) {
      pg_report(512, update.c_str(), FUNCTION, 0, 1);
      return failed();
    }
    pg_params values;
    for (double value : v) values.float8(value);
    values.int32(static_cast<int32_t>(object.object_identifier));
    if (!pg_execute("sid2", &values, nullptr)) {
      pg_copy_error();
      report_failure_format(516, FUNCTION, 0, "%s %s", ORVEN_schema, table);
      return failed();
    }
    pg_release("sid2");
  }
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
  return True;
}

}  // namespace

Boolean basin_table_upgrade(const char *table, basin_table_upgrade_state *state) {
  state->number_added = 0;
  basin_copy(state->table, sizeof state->table, table);
  // The name is pasted into the statements: it must be a plain identifier.
  if (!pg_check_table_name(table, 0, FUNCTION, 0)) return False;

  // Test
  struct sqlda *names = nullptr;
  int32_t count = 0;
  if (!table_column_names(GO_INITIALIZE, table, &names, &count)) return False;
  int32_t index = -1;
  const bool current = table_column_check("number_zones", names, &index);
  if (current) {
    const Boolean ok = check_current_columns(names);
    table_column_names(GO_TERMINATE, table, &names, &count);
    return ok;
  }
  table_column_names(GO_TERMINATE, table, &names, &count);

  // Upgrade: every column and every value in one transaction
  basin_status_hint("Updating basin table ...");
  if (!database_begin_work()) return False;
  for (int i = 0; i < 17; ++i) {
    const std::string statement = std::string("alter table only ") + table + " add " +
                                  ADDED_COLUMNS[i].name + " " + ADDED_COLUMNS[i].definition;
    if (!pg_exec(statement.c_str(), nullptr, nullptr)) {
      pg_copy_error();
      report_failure_format(-1, FUNCTION, i + 1, "Unable to alter PostgreSQL database %s table",
                            table);
      database_rollback_work();
      return False;
    }
  }
  if (!fill_terrain_values(table)) {
    database_rollback_work();
    return False;
  }
  if (!database_commit_work()) {
    database_rollback_work();
    return False;
  }
  state->number_added = 17;
  return True;
}

Boolean basin_table_downgrade(basin_table_upgrade_state *state) {
  if (state->number_added == 0) return True;
  if (!database_begin_work()) return False;
  for (int i = 0; i < state->number_added; ++i) {
    const std::string statement =
        std::string("alter table only ") + state->table + " drop " + ADDED_COLUMNS[i].name;
    if (!pg_exec(statement.c_str(), nullptr, nullptr)) {
      pg_copy_error();
      report_failure_format(-1, FUNCTION, 0, "Unable to alter PostgreSQL database %s table",
                            state->table);
      database_rollback_work();
      return False;
    }
  }
  if (!database_commit_work()) {
    database_rollback_work();
    return False;
  }
  state->number_added = 0;
  return True;
}
