// Bulk insert, filtered fetch, data-file unload and load of 1,000,000 rows
// (the first argument sets another count) of a six-column table, each
// against PostgreSQL's COPY of the same rows, in paired rounds:
// - insert: the library's batched insert, prepared 1,000-row insert
//   statements each waited for before the next batch is made, on this
//   process's open connection; its peer is COPY FROM STDIN fed from the data
//   file on another open connection of this process, as psql's \copy does;
// - fetch: the library's filtered fetch of every row (a prepared select
//   behind a WITH HOLD cursor, read whole with one FETCH ALL in text form and
//   handed out row by row); its peer is COPY TO STDOUT written to the data
//   file;
// - unload: a `KARVEL_systems -table_unload` process (COPY TO STDOUT
//   streamed into the data file); its peer a psql process running \copy out;
// - load: a `KARVEL_systems -table_load` process (the old rows deleted and
//   the file loaded through COPY in batches of 20,000 rows, in one
//   transaction); its peer a psql process deleting the old rows and running
//   \copy in, in one transaction.  Both processes are started the same way,
//   with an argument vector, and timed from the fork to the wait.
// The server's work differs between the sides, so it is counted: the
// processor time (user and system) of each side's server backend, read
// from its /proc/PID/stat (the backend found by PQbackendPID on an open
// connection, before and after the step; for a process, by its
// application name in pg_stat_activity, its counters read every 5 ms from
// its start to its end).  Every pair runs in ORVEN_BENCH_ROUNDS paired
// rounds (5), the order alternating; each line prints the medians and
// ranges of wall time, the client's processor time (this process's for the
// in-process pairs, the child's for the processes) and the server's, and
// the ratios of each round, the peer's over ours, with the load sampled
// during the run and the processors the run may use.  The round trip is
// checked in this process: the table loaded from the data file unloads to
// the same bytes, and the unload's resident memory does not grow with the
// rows (it is printed beside the bytes of the file).
//
// Needs the libpq environment (PGHOST, PGUSER), ORVEN_DATABASE, psql and
// the server on this machine (its backends' /proc entries); works in a
// schema of its own, dropped at the end.  Goals on wall time: insert at
// least 1/2, fetch at least 1/3, unload and load at least 0.7 of the
// peer's speed.  Repeat a run with, for example,
//   taskset -c 0,1 build-release/bench/table_io_bench
#include "common_external.h"

#include "bench_support.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pg_access.h"

namespace {

int32_t ROWS = 1000000;
const int32_t BATCH = 1000;

// Whether two files hold the same bytes; the size of the first in *size.
bool same_bytes(const std::string &a, const std::string &b, long long *size) {
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  std::vector<char> block_a(1 << 16), block_b(1 << 16);
  *size = 0;
  while (in_a && in_b) {
    in_a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
    in_b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
    if (in_a.gcount() != in_b.gcount() ||
        memcmp(block_a.data(), block_b.data(), static_cast<size_t>(in_a.gcount())) != 0)
      return false;
    *size += in_a.gcount();
  }
  return in_a.eof() && in_b.eof();
}

using bench::cpu_now;
using bench::psql;
using bench::spread;
using bench::spread_of;
using bench::spread_text;

// One side of one round: wall seconds, the client's and the server
// backend's processor seconds.
struct timing {
  double wall = 0, client = 0, server = 0;
};

// A pair's rounds, side by side.
struct pair_rounds {
  std::vector<timing> ours, theirs;
};

// Processor seconds of the backend serving `conn`; -1 when unreadable.
double backend_seconds(PGconn *conn) {
  return bench::process_seconds_of(PQbackendPID(conn));
}

// A COPY statement begun: whether the server is ready for its data.
bool begin_copy(PGconn *conn, const std::string &statement, ExecStatusType ready) {
  PGresult *result = PQexec(conn, statement.c_str());
  const bool ok = PQresultStatus(result) == ready;
  PQclear(result);
  return ok;
}

// The results of a COPY once its data has gone: whether it and every
// result succeeded.
bool end_copy(PGconn *conn, bool ok) {
  PGresult *result;
  while ((result = PQgetResult(conn)) != nullptr) {
    ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
  }
  return ok;
}

// What psql's \copy does, on an open connection of this process: COPY
// FROM STDIN fed from the file in blocks, or COPY TO STDOUT written to it.
bool copy_in(PGconn *conn, const std::string &table, const std::string &path) {
  FILE *in = fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  bool ok = begin_copy(conn, "copy " + table + " from stdin", PGRES_COPY_IN);
  char block[65536];
  size_t n;
  while (ok && (n = fread(block, 1, sizeof block, in)) > 0)
    ok = PQputCopyData(conn, block, static_cast<int>(n)) == 1;
  fclose(in);
  ok = PQputCopyEnd(conn, ok ? nullptr : "read failed") == 1 && ok;
  return end_copy(conn, ok);
}

bool copy_out(PGconn *conn, const std::string &table, const std::string &path) {
  FILE *out = fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool started = begin_copy(conn, "copy " + table + " to stdout", PGRES_COPY_OUT);
  bool ok = started;
  char *line = nullptr;
  // Every row is taken, also after a failed write: the copy must end.
  int n;
  while (started && (n = PQgetCopyData(conn, &line, 0)) > 0) {
    if (ok) ok = fwrite(line, 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
    PQfreemem(line);
  }
  ok = end_copy(conn, ok);
  return fclose(out) == 0 && ok;
}

// Runs `step` on the connection `conn` and times it on this process's
// clocks and on the clocks of the backend serving the connection.
template <typename F>
bool timed(PGconn *conn, std::vector<timing> *rounds, F step) {
  timing t;
  const double server = backend_seconds(conn);
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = cpu_now();
  const bool ok = step();
  t.wall = bench::seconds_since(wall);
  t.client = cpu_now() - cpu;
  t.server = backend_seconds(conn) - server;
  if (server < 0 || t.server < 0) {
    fprintf(stderr, "table_io_bench: the backend's processor time cannot be read\n");
    return false;
  }
  rounds->push_back(t);
  return ok;
}

// Runs a program as a peer is run, its server backends found in
// pg_stat_activity by the application name the program is given
// (PGAPPNAME) on the connection `monitor` and their processor time read
// every 5 ms while it runs: from each backend's start to the last reading
// before it ends (the few milliseconds after it are lost, on both sides).
bool timed_process(PGconn *monitor, const std::vector<std::string> &argv,
                   std::vector<timing> *rounds) {
  static int runs = 0;
  const std::string name =
      "table_io_bench_" + std::to_string(getpid()) + "_" + std::to_string(++runs);
  std::map<int, double> backends;  // pid: the last processor seconds read
  int polls = 0;
  const auto watch = [&] {
    // Asking the server for new backends every 5 ms until one is seen,
    // then every 50 ms; reading the counters of those known every 5 ms.
    if (backends.empty() || polls++ % 10 == 0) {
      const char *values[] = {name.c_str()};
      PGresult *found =
          PQexecParams(monitor, "select pid from pg_stat_activity where application_name = $1", 1,
                       nullptr, values, nullptr, nullptr, 0);
      if (PQresultStatus(found) == PGRES_TUPLES_OK)
        for (int r = 0; r < PQntuples(found); ++r)
          backends.emplace(atoi(PQgetvalue(found, r, 0)), 0);
      PQclear(found);
    }
    for (auto &backend : backends) {
      const double seconds = bench::process_seconds_of(backend.first);
      if (seconds >= 0) backend.second = seconds;
    }
  };
  setenv("PGAPPNAME", name.c_str(), 1);
  const bench::process_run run = bench::run_process(argv, watch);
  unsetenv("PGAPPNAME");
  if (run.status != 0) {
    fprintf(stderr, "table_io_bench: %s exited with status %d\n", argv[0].c_str(), run.status);
    return false;
  }
  if (backends.empty()) {
    fprintf(stderr, "table_io_bench: no server backend of %s seen (too few rows?)\n",
            argv[0].c_str());
    return false;
  }
  timing t;
  t.wall = run.wall;
  t.client = run.cpu;
  for (const auto &backend : backends) t.server += backend.second;
  rounds->push_back(t);
  return true;
}

// A pair's medians and ranges over its rounds, the ratios of each round
// (the peer's over ours: above 1, ours was faster) and the goal on wall
// time judged on the median ratio.
void print_pair(const char *what, const char *peer, const pair_rounds &p, double goal) {
  std::vector<double> figures[3][2], ratios[4];
  for (size_t k = 0; k < p.ours.size() && k < p.theirs.size(); ++k) {
    const timing &o = p.ours[k], &t = p.theirs[k];
    const double ours[3] = {o.wall, o.client, o.server}, theirs[3] = {t.wall, t.client, t.server};
    for (int f = 0; f < 3; ++f) {
      figures[f][0].push_back(ours[f]);
      figures[f][1].push_back(theirs[f]);
      ratios[f].push_back(ours[f] > 0 ? theirs[f] / ours[f] : 0);
    }
    ratios[3].push_back(t.client + t.server > 0 && o.client + o.server > 0
                            ? (t.client + t.server) / (o.client + o.server)
                            : 0);
  }
  printf("%s, against %s (%zu paired rounds; medians, range in parentheses):\n", what, peer,
         p.ours.size());
  printf("  %-12s %-22s %-26s %-26s\n", "", "wall s", "client processor s", "server processor s");
  for (int side = 0; side < 2; ++side)
    printf("  %-12s %-22s %-26s %-26s\n", side == 0 ? "ORVEN" : "peer",
           spread_text(spread_of(figures[0][side])).c_str(),
           spread_text(spread_of(figures[1][side])).c_str(),
           spread_text(spread_of(figures[2][side])).c_str());
  const spread wall = spread_of(ratios[0]);
  printf("  %-12s %-22s %-26s %-26s client and server %s\n", "peer / ORVEN",
         spread_text(wall).c_str(), spread_text(spread_of(ratios[1])).c_str(),
         spread_text(spread_of(ratios[2])).c_str(), spread_text(spread_of(ratios[3])).c_str());
  printf("  %.0f rows/s against %.0f; goal on wall time at least %.2f of the peer's speed: %s\n",
         ROWS / spread_of(figures[0][0]).median, ROWS / spread_of(figures[0][1]).median, goal,
         wall.median >= goal ? "goal met" : "GOAL MISSED");
}

// The library's insert of the benchmark's rows in batches of BATCH.
bool insert_rows() {
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  bool done = table_insert_row(GO_INITIALIZE, "rows", BATCH, &columns, &row);
  char name[33];
  for (int32_t i = 0; done && i < ROWS; ++i) {
    snprintf(name, sizeof name, "row %d", i);
    done = table_put_column_value(0, row, 0, nullptr, i) &&
           table_put_column_value(1, row, sizeof name, name, 0) &&
           table_put_column_value(2, row, 0, nullptr, i * 0.001 - 45.5) &&
           table_put_column_value(3, row, 0, nullptr, 1.0 / (i + 1)) &&
           table_put_column_value(4, row, 0, nullptr, i * 0.25) &&
           table_put_column_value(5, row, 0, nullptr, i % 30000) &&
           table_insert_row(GO_COMPUTE, "rows", BATCH, &columns, &row);
  }
  return table_insert_row(GO_TERMINATE, "rows", BATCH, &columns, &row) && done;
}

// The library's filtered fetch of every row; whether all ROWS came.
bool fetch_rows() {
  int32_t columns = 0, rows = 0, fetched = 0;
  struct sqlda *row = nullptr;
  bool more = table_fetch_row(GO_INITIALIZE, "rows", "id", ">=", nullptr, 0, nullptr, nullptr,
                              nullptr, 0, &columns, &rows, &row);
  while (more) {
    more = table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                           nullptr, 0, &columns, &rows, &row);
    if (!more || rows == 0) break;
    ++fetched;
  }
  table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                  &columns, &rows, &row);
  if (fetched != ROWS) fprintf(stderr, "table_io_bench: fetched %d rows\n", fetched);
  return more && fetched == ROWS;
}

// Empties the table, untimed, on the connection `conn`.
bool empty_table(PGconn *conn, const std::string &table) {
  PGresult *result = PQexec(conn, ("truncate " + table).c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) ROWS = atoi(argv[1]);
  const char *database = getenv("ORVEN_DATABASE");
  if (database == nullptr || ROWS < 1) {
    fprintf(stderr, "table_io_bench [rows]: set ORVEN_DATABASE (and PGHOST, PGUSER)\n");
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
  PGconn *library = pg_connection();
  // The peer's connection, which also empties the table between steps and
  // finds the backends of the processes.
  PGconn *conn = PQconnectdb(("dbname=" + std::string(database)).c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    fprintf(stderr, "table_io_bench: %s", PQerrorMessage(conn));
    return 1;
  }
  const int rounds = bench::rounds_setting(5);
  bench::run_conditions conditions;

  // The data file of the rows, made once, untimed.
  std::vector<timing> untimed;
  if (!insert_rows() || !timed(conn, &untimed, [&] { return copy_out(conn, table, data); }))
    return 1;

  // --- bulk insert against COPY FROM STDIN, each into the emptied table ---
  pair_rounds insert, fetch, unload, load;
  bool ok = bench::paired_rounds(
      rounds, &conditions,
      [&](int) { return empty_table(conn, table) && timed(library, &insert.ours, insert_rows); },
      [&](int) {
        return empty_table(conn, table) &&
               timed(conn, &insert.theirs, [&] { return copy_in(conn, table, data); });
      });
  if (!ok) return 1;

  // --- filtered fetch of every row against COPY TO STDOUT ---
  ok = bench::paired_rounds(
      rounds, &conditions, [&](int) { return timed(library, &fetch.ours, fetch_rows); },
      [&](int) { return timed(conn, &fetch.theirs, [&] { return copy_out(conn, table, data); }); });
  if (!ok) return 1;

  // --- the data file out and back in, process against process: unload and
  // \copy out read the same rows; load and a \copy in that also deletes the
  // old rows in one transaction write the same rows over the same table ---
  const std::string unloaded = "/tmp/" + schema + ".unl", again = "/tmp/" + schema + ".again";
  const std::vector<std::string> psql_copy_out = {"psql",
                                                  "-X",
                                                  "-q",
                                                  "-v",
                                                  "ON_ERROR_STOP=1",
                                                  "-d",
                                                  database,
                                                  "-c",
                                                  "\\copy " + table + " to '" + data + "'"};
  const std::vector<std::string> psql_copy_in = {
      "psql", "-X",
      "-q",   "-1",
      "-v",   "ON_ERROR_STOP=1",
      "-d",   database,
      "-c",   "delete from " + table,
      "-c",   "\\copy " + table + " from '" + data + "'"};
  ok = bench::paired_rounds(
      rounds, &conditions,
      [&](int) {
        return timed_process(conn, {KARVEL_SYSTEMS_PROGRAM, "-table_unload", "rows", unloaded},
                             &unload.ours);
      },
      [&](int) { return timed_process(conn, psql_copy_out, &unload.theirs); });
  ok = ok && bench::paired_rounds(
                 rounds, &conditions,
                 [&](int) {
                   return timed_process(
                       conn, {KARVEL_SYSTEMS_PROGRAM, "-table_load", "rows", unloaded}, &load.ours);
                 },
                 [&](int) { return timed_process(conn, psql_copy_in, &load.theirs); });
  if (!ok) return 1;
  PQfinish(conn);

  // The round trip, in this process and quietly: the table loaded from the
  // unloaded file unloads to the same bytes, and the unload's resident
  // memory does not grow with the rows.
  user_msg.destination = UM_NOWHERE;
  ok = table_load("rows", unloaded.c_str());
  const long resident_before = bench::start_memory();
  ok = ok && table_unload("rows", again.c_str());
  const long unload_growth = bench::status_kilobytes("VmHWM") - resident_before;
  long long file_size = 0;
  const bool same = ok && same_bytes(unloaded, again, &file_size);
  unlink(again.c_str());
  if (!same) {
    fprintf(stderr, "table_io_bench: %s\n",
            ok ? "the reloaded table unloads to other bytes" : user_msg.text);
    return 1;
  }
  unlink(unloaded.c_str());
  unlink(data.c_str());
  ORVEN_database(GO_CLOSE, nullptr);
  psql("set client_min_messages to warning; drop schema " + schema + " cascade");

  printf("%d rows; %s\n", ROWS, conditions.text().c_str());
  printf("in this process, each side on an open connection of its own:\n");
  print_pair("bulk insert (prepared 1,000-row inserts, each waited for)",
             "COPY FROM STDIN of the data file", insert, 0.5);
  print_pair("filtered fetch (WITH HOLD cursor, FETCH ALL)", "COPY TO STDOUT into the data file",
             fetch, 1.0 / 3);
  printf("as processes, KARVEL_systems against psql:\n");
  print_pair("table unload (COPY TO STDOUT streamed)", "psql \\copy out", unload, 0.7);
  print_pair("table load (delete, COPY in 20,000-row batches, one transaction)",
             "psql -1: delete, \\copy in", load, 0.7);
  printf(
      "round trip of %d rows: the reloaded table unloads to the same %lld bytes; the unload's "
      "peak resident memory grew by %ld kB\n",
      ROWS, file_size, unload_growth);
  return 0;
}
