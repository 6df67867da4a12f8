// The guard of other layers' files, with the locks an operation takes
// before it (the catalogue's layer-files lock and the layer's own): the
// processor time they take, this process's and its database server
// backend's (the scheduler's count in nanoseconds, /proc/PID/schedstat of
// PQbackendPID, so the server must run on this machine), for a
// removal, a rename and a compression of one raster layer with 20 and with
// 2,000 other catalogued layers (half rasters, half vectors, their headers
// in four directories), in paired rounds against the peer: the same
// headers each opened and read once with open(2) and read(2).  Prints the
// medians (and ranges) per operation and per catalogued layer, the goal
// being at most 0.5 ms a layer, and what an operation reads when no other
// layer is catalogued (nothing: "0 headers").
//
// Needs the libpq environment (PGHOST, PGUSER) and ORVEN_DATABASE; works in
// schemas and a directory of its own, all removed at the end.
// ORVEN_BENCH_ROUNDS sets the rounds (default 9).  Under strace, the
// access(2) of "/nonexistent/layer_guard_bench/<step>" marks where each
// timed step begins.
// gtest first (through the fixture): the X headers define None.
#include "catalogue_fixture.h"

#include "bench_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common_catalogue.h"
#include "common_database.h"
#include "layer_files_held.h"
#include "pg_access.h"

namespace {

int failed(const char *what) {
  fprintf(stderr, "layer_guard_bench: %s failed: %s\n", what,
          user_msg.text != nullptr ? user_msg.text : "");
  return 1;
}

// One catalogue: its schema, the operated raster and the other layers'
// header files.
struct catalogue {
  int others = 0;
  std::string schema, directory, header;
  int32_t product_id = -1;
  std::vector<std::string> other_headers;
};

bool use_schema(const std::string &schema) {
  pg_params p;
  p.text(schema.c_str());
  return pg_exec("select set_config ( 'search_path' , $1 , false ) ", &p, nullptr);
}

bool make_catalogue(PGconn *conn, const std::string &root, int others, catalogue *c) {
  c->others = others;
  c->schema = "layer_guard_bench_" + std::to_string(getpid()) + "_" + std::to_string(others);
  c->directory = root + "/" + std::to_string(others);
  if (bench::psql("create schema " + c->schema) != 0) return false;
  orven_test::create_catalogue(conn, c->schema);
  if (!use_schema(c->schema)) return false;
  mkdir(c->directory.c_str(), 0775);
  for (int d = 0; d < 4; ++d) mkdir((c->directory + "/d" + std::to_string(d)).c_str(), 0775);
  c->header = c->directory + "/operated.hdr";
  std::vector<double> cells;
  for (int i = 0; i < 35; ++i) cells.push_back(i / 7);
  if (!orven_test::write_test_raster(c->header, 5, 7, cells)) return false;
  c->product_id = orven_test::register_layer_file(0, false, "operated", c->header);
  if (c->product_id < 0) return false;
  for (int i = 0; i < others; ++i) {
    const bool vector = i % 2 == 1;
    const std::string name = "other" + std::to_string(i);
    const std::string header = c->directory + "/d" + std::to_string(i % 4) + "/" + name + ".hdr";
    if (vector ? !orven_test::write_test_vector(header)
               : !orven_test::write_test_raster(header, 5, 7, cells))
      return false;
    if (orven_test::register_layer_file(vector ? 1 : 0, vector, name, header) < 0) return false;
    c->other_headers.push_back(header);
  }
  return true;
}

void mark(const std::string &step) {
  access(("/nonexistent/layer_guard_bench/" + step).c_str(), F_OK);
}

// The guard of each operation on the operated layer, as the operation asks
// it: the files a removal deletes, those a rename moves, and a compression's.
bool guard(const catalogue &c, const std::string &operation, raster_header *h) {
  mark(operation + "_" + std::to_string(c.others));
  layer_change_lock lock;
  if (!lock.take("bench", "operated")) return false;
  std::vector<layer_files::held> found;
  if (operation == "compress")
    return raster_switch_leaves_other_layers("operated", c.header.c_str(), h, true, "bench");
  std::vector<layer_files::use> uses = {{h->data_file_pathname}, {c.header.c_str()}};
  if (operation == "remove")
    for (const char *file : {h->theme_file, h->projection_file, h->histogram_file})
      uses.push_back({file});
  return layer_files::held_by_other_layers(c.product_id, uses, &found, "bench") && found.empty();
}

// Processor seconds of this process and of the backend serving the
// session.
double both_now(void) {
  const double server = bench::process_seconds_precise_of(PQbackendPID(pg_connection()));
  return server < 0 ? -1e9 : bench::cpu_now() + server;
}

// The peer: every other layer's header opened and read once.
bool read_headers(const catalogue &c) {
  mark("peer_" + std::to_string(c.others));
  static char buffer[1 << 16];
  for (const std::string &header : c.other_headers) {
    const int descriptor = open(header.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat st;
    if (fstat(descriptor, &st) != 0) return false;
    while (read(descriptor, buffer, sizeof buffer) > 0) {
    }
    close(descriptor);
  }
  return true;
}

int remove_tree(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

}  // namespace

int main() {
  if (getenv("ORVEN_DATABASE") == nullptr) {
    fprintf(stderr, "layer_guard_bench: set ORVEN_DATABASE (and PGHOST, PGUSER)\n");
    return 1;
  }
  const int rounds = bench::rounds_setting(9);
  user_msg.destination = UM_STDOUT;
  char root_template[] = "/tmp/layer_guard_bench.XXXXXX";
  if (mkdtemp(root_template) == nullptr) return failed("mkdtemp");
  const std::string root = root_template;
  for (const char *variable : {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA"})
    setenv(variable, root.c_str(), 1);
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "90", 1);

  // The session on the first schema; the catalogues switch by search path.
  catalogue alone, small, large;
  alone.schema = "layer_guard_bench_" + std::to_string(getpid()) + "_0";
  if (bench::psql("create schema " + alone.schema) != 0) return failed("create schema");
  setenv("ORVEN_SCHEMA", alone.schema.c_str(), 1);
  PGconn *conn = PQconnectdb(("dbname=" + std::string(getenv("ORVEN_DATABASE"))).c_str());
  if (PQstatus(conn) != CONNECTION_OK) return failed("connection");
  if (!ORVEN_database(GO_OPEN, nullptr)) return failed("ORVEN_database");
  bench::psql("drop schema " + alone.schema);
  int status = 0;
  if (!make_catalogue(conn, root, 0, &alone) || !make_catalogue(conn, root, 20, &small) ||
      !make_catalogue(conn, root, 2000, &large)) {
    status = failed("catalogue");
  } else {
    const std::vector<std::string> operations = {"remove", "rename", "compress"};
    std::map<std::string, std::vector<double>> cpu;  // "operation size" -> seconds
    std::map<int, std::vector<double>> peer_cpu;
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    auto ours = [&](int k) {
      const catalogue *order[2] = {&small, &large};
      if (k % 2 == 1) std::swap(order[0], order[1]);
      for (const catalogue *c : order) {
        if (!use_schema(c->schema)) return false;
        std::string path = c->header;
        free_raster_header(&h);
        if (!read_raster_header(&path[0], &h)) return false;
        for (const std::string &operation : operations) {
          const double start = both_now();
          if (!guard(*c, operation, &h)) return false;
          const double spent = both_now() - start;
          if (start < 0 || spent < 0) return false;
          cpu[operation + " " + std::to_string(c->others)].push_back(spent);
        }
      }
      return true;
    };
    auto peer = [&](int k) {
      for (const catalogue *c : {&small, &large}) {
        const double start = bench::cpu_now();
        if (!read_headers(*c)) return false;
        peer_cpu[c->others].push_back(bench::cpu_now() - start);
      }
      return true;
    };
    bench::run_conditions conditions;
    if (!bench::paired_rounds(rounds, &conditions, ours, peer)) {
      status = failed("rounds");
    } else {
      printf(
          "layer_guard_bench: processor time of the locks and the guard, this process's and "
          "its server backend's, medians (ranges) of %d paired rounds, %s\n",
          rounds, conditions.text().c_str());
      for (const catalogue *c : {&small, &large}) {
        const bench::spread peer_spread = bench::spread_of(peer_cpu[c->others]);
        for (const std::string &operation : operations) {
          const bench::spread s =
              bench::spread_of(cpu[operation + " " + std::to_string(c->others)]);
          printf(
              "  %-8s %5d other layers: %s ms, %.3f ms a layer (goal 0.5); peer (each header "
              "read once) %s ms, ratio %.1f\n",
              operation.c_str(), c->others,
              bench::spread_text({s.median * 1e3, s.low * 1e3, s.high * 1e3}, "%.2f").c_str(),
              s.median * 1e3 / c->others,
              bench::spread_text(
                  {peer_spread.median * 1e3, peer_spread.low * 1e3, peer_spread.high * 1e3}, "%.2f")
                  .c_str(),
              peer_spread.median > 0 ? s.median / peer_spread.median : 0.0);
        }
      }
      // No other layer: the guard reads no file (its catalogue holds only
      // the operated layer; under strace no open follows the marks).
      if (!use_schema(alone.schema)) {
        status = failed("schema");
      } else {
        std::string path = alone.header;
        free_raster_header(&h);
        if (!read_raster_header(&path[0], &h)) return failed("header");
        std::map<std::string, std::vector<double>> alone_cpu;
        for (int k = 0; k < rounds; ++k)
          for (const std::string &operation : operations) {
            const double start = both_now();
            if (!guard(alone, operation, &h)) status = failed(operation.c_str());
            alone_cpu[operation].push_back(both_now() - start);
          }
        for (const std::string &operation : operations) {
          const bench::spread s = bench::spread_of(alone_cpu[operation]);
          printf("  %-8s no other layer: %s ms (goal 5)\n", operation.c_str(),
                 bench::spread_text({s.median * 1e3, s.low * 1e3, s.high * 1e3}, "%.2f").c_str());
        }
        printf("  with no other layer the three guards passed (opens: see strace marks)\n");
      }
    }
    free_raster_header(&h);
  }
  ORVEN_database(GO_CLOSE, nullptr);
  PQfinish(conn);
  for (const catalogue *c : {&alone, &small, &large})
    bench::psql("set client_min_messages to warning; drop schema if exists " + c->schema +
                " cascade");
  nftw(root.c_str(), remove_tree, 16, FTW_DEPTH | FTW_PHYS);
  return status;
}
