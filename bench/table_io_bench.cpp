// Bulk insert, filtered fetch, data-file unload and load of 100,000 rows of
// a six-column table, against psql's \copy in and out of the same rows in
// the same run.
//
// Needs the libpq environment (PGHOST, PGUSER) and ORVEN_DATABASE; works in
// a schema of its own, dropped at the end.  Prints rows per second and the
// ratios (goal: insert at least 1/5, fetch at least 1/3, unload and load at
// least 1/2 of \copy).
#include "common_external.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const int32_t ROWS = 100000;
const int32_t BATCH = 1000;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int psql(const std::string &command) {
  std::string line =
      "psql -X -q -v ON_ERROR_STOP=1 -d \"$ORVEN_DATABASE\" -c \"" + command + "\" >/dev/null";
  return system(line.c_str());
}

}  // namespace

int main() {
  if (getenv("ORVEN_DATABASE") == nullptr) {
    fprintf(stderr, "table_io_bench: set ORVEN_DATABASE (and PGHOST, PGUSER)\n");
    return 2;
  }
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = "table_io_bench";
  std::string schema = "bench_" + std::to_string(getpid());
  std::string table = schema + ".rows";
  std::string data = "/tmp/" + schema + ".copy";
  if (psql("create schema " + schema + "; create table " + table +
           " ( id integer, name character(32), x double precision, y double precision, v real, "
           "s smallint )") != 0)
    return 1;
  setenv("ORVEN_SCHEMA", schema.c_str(), 1);
  setenv("ORVEN_FILE_SIZE_PAUSE_SECONDS", "0", 0);
  if (!ORVEN_database(GO_OPEN, nullptr)) return 1;

  // --- bulk insert ---
  double start = now();
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  bool ok = table_insert_row(GO_INITIALIZE, "rows", BATCH, &columns, &row);
  char name[33];
  for (int32_t i = 0; ok && i < ROWS; ++i) {
    snprintf(name, sizeof name, "row %d", i);
    ok = table_put_column_value(0, row, 0, nullptr, i) &&
         table_put_column_value(1, row, sizeof name, name, 0) &&
         table_put_column_value(2, row, 0, nullptr, i * 0.001 - 45.5) &&
         table_put_column_value(3, row, 0, nullptr, 1.0 / (i + 1)) &&
         table_put_column_value(4, row, 0, nullptr, i * 0.25) &&
         table_put_column_value(5, row, 0, nullptr, i % 30000) &&
         table_insert_row(GO_COMPUTE, "rows", BATCH, &columns, &row);
  }
  ok = table_insert_row(GO_TERMINATE, "rows", BATCH, &columns, &row) && ok;
  double insert_seconds = now() - start;
  if (!ok) return 1;

  // --- filtered fetch of every row ---
  start = now();
  int32_t rows = 0;
  ok = table_fetch_row(GO_INITIALIZE, "rows", "id", ">=", nullptr, 0, nullptr, nullptr, nullptr, 0,
                       &columns, &rows, &row);
  int32_t fetched = 0;
  while (ok) {
    ok = table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                         nullptr, 0, &columns, &rows, &row);
    if (!ok || rows == 0) break;
    ++fetched;
  }
  table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                  &columns, &rows, &row);
  double fetch_seconds = now() - start;
  if (!ok || fetched != ROWS) {
    fprintf(stderr, "table_io_bench: fetched %d rows\n", fetched);
    return 1;
  }
  // --- the data file out and back in ---
  const std::string unloaded = "/tmp/" + schema + ".unl";
  start = now();
  ok = table_unload("rows", unloaded.c_str());
  double unload_seconds = now() - start;
  if (!ok) return 1;
  start = now();
  ok = table_load("rows", unloaded.c_str());
  double load_seconds = now() - start;
  unlink(unloaded.c_str());
  if (!ok) return 1;
  ORVEN_database(GO_CLOSE, nullptr);

  // --- the peer: \copy out and in of the same rows ---
  start = now();
  if (psql("\\copy " + table + " to '" + data + "'") != 0) return 1;
  double copy_out_seconds = now() - start;
  psql("truncate " + table);
  start = now();
  if (psql("\\copy " + table + " from '" + data + "'") != 0) return 1;
  double copy_in_seconds = now() - start;
  unlink(data.c_str());
  psql("drop schema " + schema + " cascade");

  printf("bulk insert   %9.0f rows/s   \\copy in  %9.0f rows/s   ratio %.2f (goal 0.20)\n",
         ROWS / insert_seconds, ROWS / copy_in_seconds, copy_in_seconds / insert_seconds);
  printf("filtered fetch %8.0f rows/s   \\copy out %9.0f rows/s   ratio %.2f (goal 0.33)\n",
         ROWS / fetch_seconds, ROWS / copy_out_seconds, copy_out_seconds / fetch_seconds);
  printf("table unload  %9.0f rows/s   \\copy out %9.0f rows/s   ratio %.2f (goal 0.50)\n",
         ROWS / unload_seconds, ROWS / copy_out_seconds, copy_out_seconds / unload_seconds);
  printf("table load    %9.0f rows/s   \\copy in  %9.0f rows/s   ratio %.2f (goal 0.50)\n",
         ROWS / load_seconds, ROWS / copy_in_seconds, copy_in_seconds / load_seconds);
  return 0;
}
