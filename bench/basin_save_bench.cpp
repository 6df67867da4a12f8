// Saving a basin layer of national size: a 10,000 x 10,000 basin raster and
// 5,000 basins, against the same run's peers: cp of the layer's files, psql
// \copy of its attribute table out and back in, and the raster's
// compression alone.  Prints the seconds of each and the ratio of the save
// to their sum (goal: at most 2).
//
// Needs the libpq environment (PGHOST, PGUSER) and ORVEN_DATABASE; works in
// a schema and a directory of its own, both removed at the end.
// ORVEN_BENCH_CELLS sets another side length of the raster (a multiple of
// 100; basins stay 5,000 blocks of it).
#include "basin_world.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basin_internal.h"
#include "pg_access.h"

namespace {

// The raster is cut into 50 x 100 = 5,000 equal blocks, one basin each; the cell values, area
// objects and table rows all derive from these two counts.
const int32_t BLOCK_ROWS = 50;      // basins down the raster
const int32_t BLOCK_COLUMNS = 100;  // and across

// Steady clock, so a change of the system time cannot distort a measurement; only the difference
// of two calls has a meaning.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Gives back the raw wait status of system(), not the exit code, so callers only test it against
// 0.
int run(const std::string &command) {
  return system(command.c_str());
}

// The shell expands $ORVEN_DATABASE and strips one level of quoting, so a command must escape its
// own double quotes, dollars and backslashes. ON_ERROR_STOP turns an SQL error into a nonzero
// status.
int psql(const std::string &command) {
  return run("psql -X -q -v ON_ERROR_STOP=1 -d \"$ORVEN_DATABASE\" -c \"" + command +
             "\" >/dev/null");
}

// Always returns false, so a bool function can report and leave in one statement; failed() does
// the same for main with exit status 1.
bool fail(const char *what) {
  fprintf(stderr, "basin_save_bench: %s failed\n", what);
  return false;
}
int failed(const char *what) {
  fail(what);
  return 1;
}

// The basin raster: cell value = its block's basin identifier (1 to 5000).
bool write_basin_raster(const std::string &header_path, const basin_test::world_grid &grid) {
  raster_header h;
  basin_test::fill_raster_header(&h, grid, basin_test::BASIN_RASTER_KIND);
  // The header owns its path as a malloc'd string, so the one already there is freed before the
  // strdup'd replacement goes in.
  free(h.data_file_pathname);
  h.data_file_pathname = strdup((header_path.substr(0, header_path.size() - 4) + ".dat").c_str());
  h.minimum_data_value = 1;
  h.maximum_data_value = BLOCK_ROWS * BLOCK_COLUMNS;
  if (!open_raster_file(RASTER_OPEN_CREATE, &h)) return fail("raster create");
  // Both divisions must be exact, which main ensures by accepting only multiples of 100. With 150
  // columns a block would be 1 wide and c / block_width would reach 149, running into the next
  // row's identifiers.
  const int32_t block_height = grid.rows / BLOCK_ROWS, block_width = grid.columns / BLOCK_COLUMNS;
  for (int32_t r = 0; r < grid.rows; ++r) {
    // With 10,000 cells a side, blocks are 200 rows by 100 columns: cell (200, 100) gets 1 + 1 *
    // 100 + 1 = 102 and the last cell 1 + 49 * 100 + 99 = 5000.
    for (int32_t c = 0; c < grid.columns; ++c)
      h.data[c] = 1 + (r / block_height) * BLOCK_COLUMNS + c / block_width;
    if (!write_raster_file(r, &h)) return fail("raster row");
  }
  if (!close_raster_file(&h)) return fail("raster close");
  std::string path = header_path;
  const bool ok = write_raster_header(&path[0], &h);
  free_raster_header(&h);
  return ok || fail("raster header");
}

}  // namespace

int main() {
  if (getenv("ORVEN_DATABASE") == nullptr) {
    fprintf(stderr, "basin_save_bench: set ORVEN_DATABASE (and PGHOST, PGUSER)\n");
    return 2;
  }
  int32_t cells = 10000;
  if (getenv("ORVEN_BENCH_CELLS") != nullptr) cells = atoi(getenv("ORVEN_BENCH_CELLS"));
  // fail() is always false, so a bad setting ends with status 2, as a missing ORVEN_DATABASE does;
  // a step that fails later gives 1. Text that atoi reads as 0 is caught by the lower bound.
  if (cells < 100 || cells % 100 != 0) return fail("ORVEN_BENCH_CELLS") ? 0 : 2;
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = "QUENDA";  // no progress hints

  // The process id keeps the schemas of simultaneous runs apart.
  const std::string schema = "bench_save_" + std::to_string(getpid());
  char directory_template[] = "/tmp/basin_save_bench.XXXXXX";
  if (mkdtemp(directory_template) == nullptr) return failed("mkdtemp");
  const std::string dir = directory_template;
  // Both data roots point at the temporary directory, and the schema is set below, before
  // ORVEN_database opens.
  for (const char *root : {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA"}) setenv(root, dir.c_str(), 1);
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "80", 1);
  unsetenv("ORVEN_SCRATCH_PATH");
  setenv("ORVEN_SCHEMA", schema.c_str(), 1);

  // --- the catalogue and the stored layer ---
  if (psql("create schema " + schema) != 0) return failed("create schema");
  // A connection of the benchmark's own, used to fill the catalogue; the schema has to exist by
  // now.
  PGconn *conn = PQconnectdb(("dbname=" + std::string(getenv("ORVEN_DATABASE"))).c_str());
  if (PQstatus(conn) != CONNECTION_OK) return failed("connection");
  orven_test::create_catalogue(conn, schema);
  if (!ORVEN_database(GO_OPEN, nullptr)) return failed("ORVEN_database");

  basin_test::world_grid grid{cells, cells, -100.0, 40.0, 0.001};
  const int32_t block_height = cells / BLOCK_ROWS, block_width = cells / BLOCK_COLUMNS;
  const std::string table = "bench_table";
  std::string create = "create table " + table + " (";
  for (int i = 0; i < 53; ++i)
    create +=
        std::string(i ? " , " : " ") + quenda_columns[i].name + " " + quenda_columns[i].definition;
  if (!pg_exec((create + " )").c_str(), nullptr, nullptr)) return failed("create table");
  // The insert names no columns, so its 53 values must stay in the order of quenda_columns. g runs
  // from 1 to 5000, the same numbers as the raster's cells and the area objects.
  std::string rows =
      "insert into " + table +
      " select 0, g, 'B' || g, 0, 0, 0, 0, 'ABRFC', NULL, 'OUN', NULL, 'C' || g, 'b', NULL, NULL, "
      "'2020-06-01 00:00:00', 'v1', 'bench_flow', 0.001, 0.001, 'rivers', 0, 0, 0, 0, 0, 'none', "
      "0, 0, 0, 'y', 0, 1, 1, 0, 'n', 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 from "
      "generate_series ( 1 , " +
      std::to_string(BLOCK_ROWS * BLOCK_COLUMNS) + " ) g";
  if (!pg_exec(rows.c_str(), nullptr, nullptr)) return failed("table rows");

  const std::string raster = dir + "/bench_raster.hdr", header = dir + "/bench.hdr";
  if (!write_basin_raster(raster, grid)) return 1;
  // One rectangle per basin, matching the raster's blocks: b = 101 gives r0 = 200 and c0 = 100 at
  // full size, object 102, the value those cells hold. The far corner is the block's last cell,
  // hence the - 1.
  std::vector<basin_test::area_object> objects;
  for (int32_t b = 0; b < BLOCK_ROWS * BLOCK_COLUMNS; ++b) {
    const int32_t r0 = (b / BLOCK_COLUMNS) * block_height, c0 = (b % BLOCK_COLUMNS) * block_width;
    objects.push_back(
        {static_cast<uint32_t>(b + 1),
         0,
         {basin_test::cell_box(grid, r0, c0, r0 + block_height - 1, c0 + block_width - 1)}});
  }
  basin_test::write_area_layer(
      header,
      {"Hydrologic basins", "QUENDA", "QUENDA", table.c_str(), "bench_flow", raster.c_str()},
      objects);
  vector_header stored;
  init_vector_header(&stored);
  if (!read_vector_header(header.c_str(), &stored)) return failed("read header");
  char filter[] = " ", layer[] = "bench", path[ORVEN_PATH_SIZE];
  basin_copy(path, sizeof path, header.c_str());
  std::string object_file = dir + "/bench.obj", string_file = dir + "/bench.str";
  if (!insert_GIS_layer(301, filter, layer, path, "vector", 0, nullptr, nullptr, &object_file[0],
                        &string_file[0], nullptr, &stored) ||
      !write_vector_header(header.c_str(), &stored) || !update_GIS_layer(1, 301, nullptr, &stored))
    return failed("registration");
  free_vector_header(&stored);

  // --- the engine's working copies, every basin's description changed ---
  basin_copy(orig_basin_path, sizeof orig_basin_path, header.c_str());
  basin_copy(orig_raster_path, sizeof orig_raster_path, raster.c_str());
  basin_copy(open_flow_name, sizeof open_flow_name, "bench_flow");
  const struct {
    char *path;
    const char *name;
  } work[] = {{basin_header_path, "/work.hdr"},
              {basin_object_path, "/work.obj"},
              {basin_string_path, "/work.str"},
              {raster_header_path, "/work_raster.hdr"},
              {raster_data_path, "/work_raster.dat"}};
  for (const auto &w : work) basin_copy(w.path, ORVEN_PATH_SIZE, (dir + w.name).c_str());
  // Only the object, string and raster data files are copied byte for byte. The two headers are
  // read from the stored layer, pointed at the copies and written anew.
  if (run("cp " + object_file + " " + basin_object_path + " && cp " + string_file + " " +
          basin_string_path + " && cp " + dir + "/bench_raster.dat " + raster_data_path) != 0)
    return failed("working copies");
  init_vector_header(&basin_header);
  // The order matters: the header goes to disk before raster_header_path is put in the module
  // comment, so that path is only in the header held in memory.
  if (!read_vector_header(header.c_str(), &basin_header) ||
      !basin_set_text(&basin_header.object_attribute_table, "quenda") ||
      !basin_set_text(&basin_header.object_file_pathname, basin_object_path) ||
      !basin_set_text(&basin_header.string_file_pathname, basin_string_path) ||
      !write_vector_header(basin_header_path, &basin_header) ||
      !basin_set_text(&basin_header.last_modified_by_module_comment, raster_header_path) ||
      !open_vector_file(VECTOR_OPEN_UPDATE, &basin_header))
    return failed("working vector");
  init_raster_header(&basin_raster_header);
  std::string raster_copy = raster;
  // The data path is switched before the file is opened for update, so the open works on the copy
  // and not on the stored raster.
  if (!read_raster_header(&raster_copy[0], &basin_raster_header) ||
      !basin_set_text(&basin_raster_header.data_file_pathname, raster_data_path) ||
      !write_raster_header(raster_header_path, &basin_raster_header) ||
      !open_raster_file(RASTER_OPEN_UPDATE, &basin_raster_header))
    return failed("working raster");
  // The quenda table starts as a copy of the stored rows; the update then touches all 5,000, so no
  // row is left equal to its stored one.
  if (!pg_exec(quenda_create_statement().c_str(), nullptr, nullptr) ||
      !pg_exec(("insert into quenda select * from " + table).c_str(), nullptr, nullptr) ||
      !pg_exec("update quenda set description = 'saved'", nullptr, nullptr))
    return failed("quenda");
  ok_to_close_required = ok_to_close_flow = ok_to_close_basin = 1;
  basin_changes_not_saved = 1;
  // Flushes what the set-up wrote, so that its write-back does not fall into the timed save.
  run("sync");

  // --- the save ---
  double start = now();
  if (!save_basin_layer(nullptr)) return failed("save_basin_layer");
  const double save_seconds = now() - start;

  // --- the peers on the same bytes ---
  run("sync");
  start = now();
  // The closing sync is part of the timed command, so this figure includes getting the copies to
  // disk.
  if (run("mkdir -p " + dir + "/peer && cp " + object_file + " " + string_file + " " +
          raster_data_path + " " + header + " " + raster + " " + dir + "/peer/ && sync") != 0)
    return failed("cp");
  const double cp_seconds = now() - start;
  const std::string copy_file = dir + "/table.copy";
  start = now();
  // Four backslashes here become two in the string and one after the shell, which is the \copy
  // psql expects. A backslash command needs a -c of its own, so the time includes three starts of
  // psql.
  if (psql("\\\\copy " + schema + "." + table + " to '" + copy_file + "'") != 0 ||
      psql("create table " + schema + ".peer_table ( like " + schema + "." + table + " )") != 0 ||
      psql("\\\\copy " + schema + ".peer_table from '" + copy_file + "'") != 0)
    return failed("psql copy");
  const double copy_seconds = now() - start;
  // The compression gets a header and data file of its own, prepared before the clock starts, so
  // neither the copying nor the working raster enters into it.
  raster_header plain;
  init_raster_header(&plain);
  std::string plain_header = dir + "/plain_raster.hdr";
  if (!read_raster_header(raster_header_path, &plain) ||
      !basin_set_text(&plain.data_file_pathname, (dir + "/plain_raster.dat").c_str()) ||
      run("cp " + std::string(raster_data_path) + " " + dir + "/plain_raster.dat") != 0 ||
      !write_raster_header(&plain_header[0], &plain))
    return failed("compression peer");
  start = now();
  if (!compress_raster_file(&plain_header[0], &plain)) return failed("compress");
  const double compress_seconds = now() - start;
  free_raster_header(&plain);

  // For example, a save of 30 s against 5 + 3 + 12 = 20 s of peers prints 1.50.
  const double peers = cp_seconds + copy_seconds + compress_seconds;
  printf("basin save: %d x %d raster, %d basins\n", cells, cells, BLOCK_ROWS * BLOCK_COLUMNS);
  printf("  save_basin_layer  %8.2f s\n", save_seconds);
  printf("  cp of the files   %8.2f s\n", cp_seconds);
  printf("  psql \\copy out+in %8.2f s\n", copy_seconds);
  printf("  compression alone %8.2f s\n", compress_seconds);
  printf("  ratio save / peers %.2f (goal at most 2)\n", save_seconds / peers);

  // Files and both connections are closed before the clean-up, since a transaction still open on
  // the schema's tables would make the drop wait for its locks.
  close_vector_file(&basin_header);
  close_raster_file(&basin_raster_header);
  ORVEN_database(GO_CLOSE, nullptr);
  PQfinish(conn);
  // Raising client_min_messages silences the notice that a cascading drop prints about the objects
  // it takes along.
  psql("set client_min_messages to warning; drop schema " + schema + " cascade");
  run("rm -rf " + dir);
  // The status says that the run completed; a ratio above the goal is printed but does not change
  // it.
  return 0;
}
