// A click on a basin answers at once: load_basin_record on an attribute
// table of 50,000 basins, for a basin with 20 upstream neighbours and for a
// headwater, and get_major_rivers on 200,000 reaches with a threshold that
// takes half of them, against psql running the same statements in the same
// run (the two basin selects and the upstream select; the reach select
// copied to /dev/null).
//
// Needs the libpq environment (PGHOST, PGUSER) and ORVEN_DATABASE; works in
// a schema of its own, dropped at the end.  Prints milliseconds per load and
// per list and the ratios to psql (goal: within 1.5 times).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common_external.h"
#include "gbasin.h"
#include "griver.h"
#include "xinternal.h"
#include "zenkit.h"

namespace {

const int32_t BASINS = 50000, REACHES = 200000, LOADS = 200, LISTS = 5;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int psql(const std::string &command, const std::string &schema = "") {
  std::string options = schema.empty() ? "" : " -c \"set search_path to " + schema + "\"";
  std::string line = "psql -X -q -v ON_ERROR_STOP=1 -d \"$ORVEN_DATABASE\"" + options + " -c \"" +
                     command + "\" >/dev/null";
  return system(line.c_str());
}

// psql running `script` (a file of statements) once; its seconds.
double psql_file(const std::string &path, const std::string &script) {
  FILE *file = fopen(path.c_str(), "w");
  if (file == nullptr) return -1;
  fputs(script.c_str(), file);
  fclose(file);
  double start = now();
  std::string line =
      "psql -X -q -v ON_ERROR_STOP=1 -d \"$ORVEN_DATABASE\" -f " + path + " >/dev/null";
  int status = system(line.c_str());
  double seconds = now() - start;
  unlink(path.c_str());
  return status == 0 ? seconds : -1;
}

std::string basin_statements(const std::string &schema, int32_t id) {
  std::string where = " from " + schema + ".basins where obj_identifier = " + std::to_string(id);
  return "select obj_status_flag, min_x_axis_coord, max_x_axis_coord, min_y_axis_coord, "
         "max_y_axis_coord, name, rfc, huc, cwa, forecast_group, ch5_id, point_type, "
         "description, user_attribute, quenda_version, fdir_layer, x_resolution, y_resolution, "
         "rivers_layer, rivers_precision, pnt_lat_user, pnt_lng_user, pnt_lat_adjusted, "
         "pnt_lng_adjusted, adjustment, down_basin_id, ror_basin_id, ror_elevation, "
         "includes_nca, local_nca, local_area, total_area, stream_id, boundary_flag" +
         where +
         ";\nselect number_zones, zone_1_min_elev, zone_2_min_elev, zone_3_min_elev, "
         "zone_4_min_elev, zone_5_min_elev, zone_6_min_elev, discharge_elev, mean_elevation, "
         "minimum_elevation, maximum_elevation, mean_slope, minimum_slope, maximum_slope, "
         "mean_aspect, minimum_aspect, maximum_aspect" +
         where + ";\nselect * from " + schema +
         ".basins where down_basin_id = " + std::to_string(id) + ";\n";
}

}  // namespace

int main() {
  if (getenv("ORVEN_DATABASE") == nullptr) {
    fprintf(stderr, "zenkit_basins_bench: set ORVEN_DATABASE (and PGHOST, PGUSER)\n");
    return 2;
  }
  std::string schema = "bench_" + std::to_string(getpid());
  // Basin 1 takes basins 2 to 21; basin 50000 is a headwater.
  std::string make =
      "create schema " + schema + "; set search_path to " + schema +
      "; create table basins (obj_identifier serial unique, obj_status_flag smallint, name "
      "char(64), min_x_axis_coord double precision, max_x_axis_coord double precision, "
      "min_y_axis_coord double precision, max_y_axis_coord double precision, rfc char(5), huc "
      "char(16), cwa char(3), forecast_group char(32), ch5_id char(5), point_type char(1), "
      "description char(80), user_attribute char(40), quenda_version char(64), fdir_layer "
      "char(64), x_resolution double precision, y_resolution double precision, rivers_layer "
      "char(64), rivers_precision double precision, pnt_lat_user double precision, pnt_lng_user "
      "double precision, pnt_lat_adjusted double precision, pnt_lng_adjusted double precision, "
      "adjustment char(16), down_basin_id integer, ror_basin_id integer, ror_elevation integer, "
      "includes_nca char(1), local_nca double precision, local_area double precision, "
      "total_area double precision, stream_id integer, boundary_flag char(1), number_zones "
      "smallint, zone_1_min_elev integer, zone_2_min_elev integer, zone_3_min_elev integer, "
      "zone_4_min_elev integer, zone_5_min_elev integer, zone_6_min_elev integer, "
      "discharge_elev double precision, mean_elevation double precision, minimum_elevation "
      "double precision, maximum_elevation double precision, mean_slope double precision, "
      "minimum_slope double precision, maximum_slope double precision, mean_aspect double "
      "precision, minimum_aspect double precision, maximum_aspect double precision); "
      "insert into basins (obj_identifier, obj_status_flag, name, down_basin_id, ror_basin_id, "
      "point_type, includes_nca, local_area, total_area, number_zones) select i, 0, 'Basin ' || "
      "i, case when i between 2 and 21 then 1 when i = 1 or i = " +
      std::to_string(BASINS) +
      " then 0 else (i + 1) / 2 + 20 end, 0, 'F', 'N', 10, 10, 0 from "
      "generate_series(1, " +
      std::to_string(BASINS) +
      ") i; create table reaches (arc_identifier integer, sum_drain_length double precision); "
      "insert into reaches select i, i from generate_series(1, " +
      std::to_string(REACHES) + ") i; analyze";
  if (psql(make) != 0) return 1;

  // An application without a display, its layer table one basin layer.
  static char program[] = "zenkit_basins_bench";
  static char *argv[] = {program, nullptr};
  ADDR app = init_application(nullptr, "Basin bench", 1, argv);
  if (app == nullptr || set_application_data(app, "SCHEMA", schema.c_str()) != 0 ||
      set_application_data(app, "DATABASE", getenv("ORVEN_DATABASE")) != 0) {
    psql("drop schema " + schema + " cascade");
    return 1;
  }
  static tGISLAYER layers[2] = {};
  static char table[] = "basins";
  layers[1].type = 'B';
  layers[1].table_name = table;
  tAPPLICA *record = static_cast<tXWINDOW *>(app)->papp;
  record->layers = layers;
  record->nLayers = 1;

  // --- load_basin_record, 20 upstream neighbours and none ---
  double load_ms[2] = {0, 0}, peer_ms[2] = {0, 0};
  const int32_t ids[2] = {1, BASINS};
  bool ok = true;
  for (int k = 0; k < 2 && ok; ++k) {
    basin_info_tg *b = init_basin_record(app, 1, ids[k]);
    double start = now();
    for (int n = 0; n < LOADS && ok; ++n) ok = load_basin_record(app, 1, ids[k], b) == 0;
    load_ms[k] = (now() - start) * 1000 / LOADS;
    int up = 0;
    while (b != nullptr && b->up_basin_ids != nullptr && b->up_basin_ids[up].value.t != nullptr)
      ++up;
    if (up != (k == 0 ? 20 : 0)) ok = false;
    free_basin_record(b);
    // The peer: one psql running the same selects as often (its start and
    // connection are spread over the loads).
    std::string script;
    for (int n = 0; n < LOADS; ++n) script += basin_statements(schema, ids[k]);
    peer_ms[k] = psql_file("/tmp/" + schema + ".sql", script) * 1000 / LOADS;
  }

  // --- get_major_rivers, half of the reaches ---
  int32_t *data = nullptr, items = 0;
  double start = now();
  for (int n = 0; n < LISTS && ok; ++n)
    ok = get_major_rivers(&data, &items, "reaches", REACHES / 2 + 1) && items == REACHES / 2;
  double list_ms = (now() - start) * 1000 / LISTS;
  free(data);
  std::string copy;
  for (int n = 0; n < LISTS; ++n)
    copy += "\\copy (select arc_identifier from " + schema +
            ".reaches where sum_drain_length >= " + std::to_string(REACHES / 2 + 1) +
            ") to '/dev/null'\n";
  double copy_ms = psql_file("/tmp/" + schema + ".sql", copy) * 1000 / LISTS;

  psql("drop schema " + schema + " cascade");
  if (!ok) {
    fprintf(stderr, "zenkit_basins_bench: a load or list failed\n");
    return 1;
  }
  printf("load_basin_record, 20 upstream: %8.3f ms  psql %8.3f ms  ratio %.2f\n", load_ms[0],
         peer_ms[0], load_ms[0] / peer_ms[0]);
  printf("load_basin_record, headwater:   %8.3f ms  psql %8.3f ms  ratio %.2f\n", load_ms[1],
         peer_ms[1], load_ms[1] / peer_ms[1]);
  printf("get_major_rivers, %d of %d:  %8.3f ms  psql %8.3f ms  ratio %.2f\n", REACHES / 2, REACHES,
         list_ms, copy_ms, list_ms / copy_ms);
  printf("goal: each ratio at most 1.5\n");
  return 0;
}
