// Bulk insert, filtered fetch, data-file unload and load of 1,000,000 rows
// (the first argument sets another count) of a six-column table, each
// against PostgreSQL's COPY of the same rows in the same run, like with
// like:
// - insert and fetch are library calls on this process's open connection;
//   their peer is COPY FROM STDIN / TO STDOUT on an open connection of this
//   process too, reading and writing the data file as psql's \copy does;
// - unload and load are `KARVEL_systems -table_unload` / `-table_load`
//   processes; their peer is a psql process running \copy out, or deleting
//   the old rows and running \copy in within one transaction (what a load
//   does); both started the same way, with an argument vector, and timed
//   from the fork to the wait (medians of ORVEN_BENCH_ROUNDS paired rounds,
//   3).
// Each line prints wall and processor time (this process's for the
// in-process pairs, the child's user and system time for the processes;
// the server's work is the same on both sides and counted in neither) and
// the ratio of each, the peer's over ours.  The round trip is checked in
// this process: the table loaded from the data file unloads to the same
// bytes, and the unload's resident memory does not grow with the rows (it
// is printed beside the bytes of the file).
//
// Needs the libpq environment (PGHOST, PGUSER), ORVEN_DATABASE and psql;
// works in a schema of its own, dropped at the end.  Goals on wall time:
// insert at least 1/2, fetch at least 1/3, unload and load at least 0.7 of
// the peer's speed.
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
#include <string>
#include <vector>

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

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using bench::cpu_now;
using bench::psql;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Wall and processor seconds of one timed step.
struct timing {
  double wall = 0, cpu = 0;
};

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

// Runs `step` and times it on this process's clocks.
template <typename F>
bool timed(timing *t, F step) {
  const double wall = now(), cpu = cpu_now();
  const bool ok = step();
  t->wall = now() - wall;
  t->cpu = cpu_now() - cpu;
  return ok;
}

void print_pair(const char *what, const timing &ours, const char *peer, const timing &theirs,
                double goal) {
  const double ratio = theirs.wall / ours.wall;
  printf(
      "%-14s %9.0f rows/s (%.2f s, processor %.2f s)   %-20s %9.0f rows/s (%.2f s, processor "
      "%.2f s)   ratio %.2f (goal %.2f): %s; processor time ratio %.2f\n",
      what, ROWS / ours.wall, ours.wall, ours.cpu, peer, ROWS / theirs.wall, theirs.wall,
      theirs.cpu, ratio, goal, ratio >= goal ? "goal met" : "GOAL MISSED", theirs.cpu / ours.cpu);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) ROWS = atoi(argv[1]);
  const char *database = getenv("ORVEN_DATABASE");
  if (database == nullptr) {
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
  timing insert;
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  bool ok = timed(&insert, [&] {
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
  });
  if (!ok) return 1;

  // --- filtered fetch of every row ---
  timing fetch;
  int32_t fetched = 0;
  ok = timed(&fetch, [&] {
    int32_t rows = 0;
    bool more = table_fetch_row(GO_INITIALIZE, "rows", "id", ">=", nullptr, 0, nullptr, nullptr,
                                nullptr, 0, &columns, &rows, &row);
    while (more) {
      more = table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                             nullptr, 0, &columns, &rows, &row);
      if (!more || rows == 0) break;
      ++fetched;
    }
    table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                    0, &columns, &rows, &row);
    return more;
  });
  if (!ok || fetched != ROWS) {
    fprintf(stderr, "table_io_bench: fetched %d rows\n", fetched);
    return 1;
  }

  // --- the peers of the insert and the fetch on an open connection ---
  PGconn *conn = PQconnectdb(("dbname=" + std::string(database)).c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    fprintf(stderr, "table_io_bench: %s", PQerrorMessage(conn));
    return 1;
  }
  timing copied_out, copied_in;
  if (!timed(&copied_out, [&] { return copy_out(conn, table, data); })) return 1;
  PQclear(PQexec(conn, ("truncate " + table).c_str()));
  if (!timed(&copied_in, [&] { return copy_in(conn, table, data); })) return 1;
  PQfinish(conn);

  // --- the data file out and back in, process against process in the same
  // round: unload and \copy out read the same rows; load and a \copy in
  // that also deletes the old rows in one transaction write the same rows
  // over the same table ---
  const std::string unloaded = "/tmp/" + schema + ".unl", again = "/tmp/" + schema + ".again";
  const char *rounds_text = getenv("ORVEN_BENCH_ROUNDS");
  const int rounds = rounds_text != nullptr && atoi(rounds_text) > 0 ? atoi(rounds_text) : 3;
  std::vector<double> unload_wall, unload_cpu, load_wall, load_cpu;
  std::vector<double> out_wall, out_cpu, in_wall, in_cpu;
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
  for (int k = 0; k < rounds; ++k) {
    const bench::process_run unload =
        bench::run_process({KARVEL_SYSTEMS_PROGRAM, "-table_unload", "rows", unloaded});
    const bench::process_run out = bench::run_process(psql_copy_out);
    const bench::process_run load =
        bench::run_process({KARVEL_SYSTEMS_PROGRAM, "-table_load", "rows", unloaded});
    const bench::process_run in = bench::run_process(psql_copy_in);
    if (unload.status != 0 || out.status != 0 || load.status != 0 || in.status != 0) {
      fprintf(stderr,
              "table_io_bench: exit statuses %d %d %d %d (unload, \\copy out, load, "
              "\\copy in)\n",
              unload.status, out.status, load.status, in.status);
      return 1;
    }
    unload_wall.push_back(unload.wall);
    unload_cpu.push_back(unload.cpu);
    load_wall.push_back(load.wall);
    load_cpu.push_back(load.cpu);
    out_wall.push_back(out.wall);
    out_cpu.push_back(out.cpu);
    in_wall.push_back(in.wall);
    in_cpu.push_back(in.cpu);
  }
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
  psql("drop schema " + schema + " cascade");

  printf("in this process on an open connection, against COPY on an open connection:\n");
  print_pair("bulk insert", insert, "COPY from file", copied_in, 0.5);
  printf("  (each batch of %d rows is one statement, waited for before the next is made)\n", BATCH);
  print_pair("filtered fetch", fetch, "COPY to file", copied_out, 1.0 / 3);
  printf("as processes (KARVEL_systems against psql, medians of %d paired rounds):\n", rounds);
  print_pair("table unload", {median(unload_wall), median(unload_cpu)}, "psql \\copy out",
             {median(out_wall), median(out_cpu)}, 0.7);
  print_pair("table load", {median(load_wall), median(load_cpu)}, "psql delete, \\copy in",
             {median(in_wall), median(in_cpu)}, 0.7);
  printf(
      "round trip of %d rows: the reloaded table unloads to the same %lld bytes; the unload's "
      "peak resident memory grew by %ld kB\n",
      ROWS, file_size, unload_growth);
  return 0;
}
