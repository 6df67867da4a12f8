// Bulk insert, filtered fetch, data-file unload and load of 1,000,000 rows
// (the first argument sets another count) of a six-column table, against
// psql's \copy in and out of the same rows in the same run (unload and
// load: medians of ORVEN_BENCH_ROUNDS paired rounds, 3; the load's peer
// deletes the old rows and copies in one transaction, as a load does).
// The round trip is checked: the table loaded from the data file unloads
// to the same bytes, and the unload's resident memory does not grow with
// the rows (it is printed beside the bytes of the file).
//
// Needs the libpq environment (PGHOST, PGUSER) and ORVEN_DATABASE; works in
// a schema of its own, dropped at the end.  Prints rows per second and the
// ratios (goal: insert at least 1/2, fetch at least 1/3, unload and load at
// least 0.7 of \copy), and the insert's processor time beside its wall time:
// each batch is a statement of its own, waited for before the next is made.
#include "common_external.h"

#include "bench_support.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int32_t ROWS = 1000000;
const int32_t BATCH = 1000;

using bench::start_memory;
using bench::status_kilobytes;

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds of processor time this process (the client) has used.
double cpu_now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

using bench::psql;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) ROWS = atoi(argv[1]);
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
  const double insert_cpu_start = cpu_now();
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
  const double insert_cpu = cpu_now() - insert_cpu_start;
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
  // --- the data file out and back in, each beside its peer in the same
  // round: unload and \copy out read the same rows; load and a \copy in
  // that also deletes the old rows in one transaction (what a load does)
  // write the same rows over the same table ---
  const std::string unloaded = "/tmp/" + schema + ".unl", again = "/tmp/" + schema + ".again";
  const char *rounds_text = getenv("ORVEN_BENCH_ROUNDS");
  const int rounds = rounds_text != nullptr && atoi(rounds_text) > 0 ? atoi(rounds_text) : 3;
  std::vector<double> unload_ratios, load_ratios, unload_times, load_times, out_times, in_times;
  long unload_growth = 0;
  std::string first_text;
  const std::string copy_in =
      "psql -X -q -1 -v ON_ERROR_STOP=1 -d \"$ORVEN_DATABASE\" -c \"delete from " + table +
      "\" -c \"\\copy " + table + " from '" + data + "'\" >/dev/null";
  for (int k = 0; k < rounds; ++k) {
    const long resident_before = start_memory();
    start = now();
    ok = table_unload("rows", unloaded.c_str());
    const double unload_seconds = now() - start;
    unload_growth = std::max(unload_growth, status_kilobytes("VmHWM") - resident_before);
    if (!ok) return 1;
    start = now();
    if (psql("\\copy " + table + " to '" + data + "'") != 0) return 1;
    const double copy_out_seconds = now() - start;
    start = now();
    ok = table_load("rows", unloaded.c_str());
    const double load_seconds = now() - start;
    if (!ok) return 1;
    start = now();
    if (system(copy_in.c_str()) != 0) return 1;
    const double copy_in_seconds = now() - start;
    // The round trip: what was loaded unloads to the same bytes
    if (k == 0) {
      ok = table_load("rows", unloaded.c_str()) && table_unload("rows", again.c_str());
      first_text = file_text(unloaded);
      const bool same = ok && first_text == file_text(again);
      unlink(again.c_str());
      if (!same) {
        fprintf(stderr, "table_io_bench: the reloaded table unloads to other bytes\n");
        return 1;
      }
    }
    unload_ratios.push_back(copy_out_seconds / unload_seconds);
    load_ratios.push_back(copy_in_seconds / load_seconds);
    unload_times.push_back(unload_seconds);
    load_times.push_back(load_seconds);
    out_times.push_back(copy_out_seconds);
    in_times.push_back(copy_in_seconds);
  }
  unlink(unloaded.c_str());
  ORVEN_database(GO_CLOSE, nullptr);

  // --- the peer of the bulk insert and the fetch: \copy out and in ---
  start = now();
  if (psql("\\copy " + table + " to '" + data + "'") != 0) return 1;
  double copy_out_seconds = now() - start;
  psql("truncate " + table);
  start = now();
  if (psql("\\copy " + table + " from '" + data + "'") != 0) return 1;
  double copy_in_seconds = now() - start;
  unlink(data.c_str());
  psql("drop schema " + schema + " cascade");

  printf(
      "bulk insert   %9.0f rows/s   \\copy in  %9.0f rows/s   ratio %.2f (goal 0.50): %s; the "
      "client's processor time %.2f s of %.2f s, the rest waiting for the server to insert each "
      "batch of %d rows (one statement) before the next is made\n",
      ROWS / insert_seconds, ROWS / copy_in_seconds, copy_in_seconds / insert_seconds,
      copy_in_seconds / insert_seconds >= 0.5 ? "goal met" : "GOAL MISSED", insert_cpu,
      insert_seconds, BATCH);
  printf("filtered fetch %8.0f rows/s   \\copy out %9.0f rows/s   ratio %.2f (goal 0.33)\n",
         ROWS / fetch_seconds, ROWS / copy_out_seconds, copy_out_seconds / fetch_seconds);
  printf("table unload  %9.0f rows/s   \\copy out %9.0f rows/s   ratio %.2f (goal 0.70)\n",
         ROWS / median(unload_times), ROWS / median(out_times), median(unload_ratios));
  printf(
      "table load    %9.0f rows/s   delete and \\copy in %9.0f rows/s   ratio %.2f (goal 0.70)\n",
      ROWS / median(load_times), ROWS / median(in_times), median(load_ratios));
  printf("(unload and load: medians of %d paired rounds)\n", rounds);
  printf(
      "round trip of %d rows: the reloaded table unloads to the same %zu bytes; the unload's "
      "peak resident memory grew by %ld kB\n",
      ROWS, first_text.size(), unload_growth);
  return 0;
}
