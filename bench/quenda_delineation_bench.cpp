// Benchmark of a delineation as quenda runs it: from the basin dialog's OK
// to the map redrawn, beside the engine alone and GRASS GIS r.water.outlet.
//   1. The seeded n x n flow layer of the delineation benchmarks (default
//      10,000) is written with the project's writer, with its DEM,
//      accumulation, slope and aspect, an RFC area over the grid and a
//      river whose reach ends at the layer's outlet; all registered in a
//      catalogue of its own.
//   2. quenda is started in this process on the X display (Basins raster
//      shown, snapping on, moving off), the flow layer opened writable.
//      Each round, on a new basin layer: the dialog of a picked point at
//      the largest inflow of the layer's outlet (most of the grid), SHEF
//      and COMS 5 IDs typed, the non-contributing area included, and
//      delineate_basin_call as OK runs it, timed until the map is redrawn
//      and the server has drawn it; then, on another new basin layer,
//      delineate_basin alone at the snapped point.  The two alternate
//      which goes first; medians of the rounds, after a first delineation
//      timed apart (the process's memory is fresh for it alone).
//   3. r.water.outlet at the outlet on the same directions (read from the
//      plain data file with r.in.bin and recoded), the module alone timed.
//   Printed: the times (the program's split into its engine's and its own
//   work, the engine's timed inside the call through a wrapper of its
//   symbol), the program's ratio to the engine alone (goal at most 1.25)
//   and r.water.outlet's to the program (goal at least 3), in wall time
//   and in processor time (user + system of this process and of the
//   module; the X server's drawing is not in the program's), the goal
//   judged on processor time as the machine is shared.
// Needs the libpq environment (PGHOST, PGUSER), ORVEN_DATABASE and an X
// display in DISPLAY (Xvfb at 1280 x 1024 will do); works in a schema and
// a directory of its own, both removed at the end.
// Usage: quenda_delineation_bench [cells_per_side [rounds [seed]]]
#include "catalogue_fixture.h"
#include "x_fixture.h"

#include <X11/Xlib.h>
#include <Xm/ToggleB.h>
#include <libpq-fe.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basin_bench_support.h"
#include "common_database.h"
#include "quenda.h"

// The loop's preparation, from quenda's test support (the toolkit's
// private header clashes with quenda.h's menu names).
namespace quenda_test {
void prepare_loop(ADDR window);
}

// The engine's time inside the program's call, taken by wrapping its
// symbol at link time (bench/CMakeLists.txt): on a loaded machine the
// program's own share is read from one call, not from two runs apart.
namespace {
double engine_seconds = 0;
}

extern "C" {
int __real__Z15delineate_basinhccddijjdP20basin_info_structureS0_(unsigned char, char, char, double,
                                                                  double, int32_t, uint32_t,
                                                                  uint32_t, double, basin_info *,
                                                                  basin_info *);
int __wrap__Z15delineate_basinhccddijjdP20basin_info_structureS0_(
    unsigned char option, char ror, char nca, double lon, double lat, int32_t elevation,
    uint32_t basin_id, uint32_t ror_id, double ratio, basin_info *basin, basin_info *reservoir) {
  const auto start = std::chrono::steady_clock::now();
  const int result = __real__Z15delineate_basinhccddijjdP20basin_info_structureS0_(
      option, ror, nca, lon, lat, elevation, basin_id, ror_id, ratio, basin, reservoir);
  engine_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}
}

namespace {

using bench::seconds_since;
using bench::stop;

const char SHEF[] = "BIGB1", COMS[] = "BIG01";

// The process's processor time (user + system), seconds.
double cpu_now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
// The processor time of the last program_run and engine_run.
double program_cpu = 0, engine_cpu = 0;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Everything the server, the window manager and the toolkit send, handled
// until nothing has come for a tenth of a second (ten seconds at most): the
// dialog's frame is gone and the map under it drawn again.  The time the
// last event was handled.
std::chrono::steady_clock::time_point pump() {
  XtAppContext context = XtWidgetToApplicationContext(parent);
  const XtInputMask events = XtIMXEvent | XtIMTimer | XtIMAlternateInput;
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  while (seconds_since(start) < 10) {
    XSync(XtDisplay(parent), False);
    if (XtAppPending(context) & events) {
      while (XtAppPending(context) & events) XtAppProcessEvent(context, events);
      XSync(XtDisplay(parent), False);
      last = std::chrono::steady_clock::now();
    } else if (seconds_since(last) > 0.1) {
      return last;
    } else {
      usleep(2000);
    }
  }
  return last;
}

// A vector layer of one object (an area) or one arc (a line) on `xy`,
// registered in group 1, with its attribute table `table` made of
// `columns` and holding `row`.
void write_vector(const std::string &stem, const std::string &layer, int32_t object_type,
                  const std::vector<double> &xy, const std::string &schema,
                  const std::string &table, const std::string &columns, const std::string &row) {
  if (bench::psql("create table " + schema + "." + table + " (" + columns + "); insert into " +
                  schema + "." + table + " values (" + row + ")") != 0)
    stop(table.c_str());
  vector_header h;
  orven_test::start_vector_header(&h, stem, "quenda_delineation_bench", "quenda_delineation_bench",
                                  layer.c_str(), object_type);
  h.horizontal_precision = bench::RESOLUTION;
  (object_type == VECTOR_LINE ? h.arc_attribute_table : h.object_attribute_table) =
      strdup(table.c_str());
  h.minimum_x_axis_coordinate = h.maximum_x_axis_coordinate = xy[0];
  h.minimum_y_axis_coordinate = h.maximum_y_axis_coordinate = xy[1];
  bool ok = open_vector_file(VECTOR_OPEN_CREATE, &h) && orven_test::write_feature(&h, 1, xy);
  ok = close_vector_file(&h) && ok;
  ok = ok && write_vector_header((stem + ".hdr").c_str(), &h);
  free_vector_header(&h);
  if (!ok || orven_test::register_layer_file(1, true, layer, stem + ".hdr", true, "bench") < 0)
    stop(layer.c_str());
}

// Step 1: the layers of the n x n grid in dir, registered; the outlet's
// cell index.
int64_t make_layers(const std::string &dir, const std::string &schema, int32_t n, uint64_t seed,
                    int64_t *true_cells) {
  bench::drainage d;
  bench::generate(n, seed, &d);
  // The layer's outlet drains into the frame, where the engine finds no
  // direction: the basin is that of its largest inflow, most of the grid.
  const int64_t mouth = d.index(n - 3, n - 3);
  int64_t outlet = -1;
  for (int32_t r = n - 4; r <= n - 2; ++r)
    for (int32_t c = n - 4; c <= n - 2; ++c) {
      const int64_t i = d.index(r, c);
      if (d.code[i] != bench::NO_FLOW && d.downstream(i) == mouth &&
          (outlet < 0 || d.accumulation[i] > d.accumulation[outlet]))
        outlet = i;
    }
  if (outlet < 0) stop("an inflow of the layer's outlet");
  *true_cells = d.accumulation[outlet];
  bench::write_drainage_layers(dir, d, true);
  for (raster_header *h :
       {&flow_header, &dem_header, &accumulation_header, &slope_header, &aspect_header}) {
    close_raster_file(h);
    free_raster_header(h);
    init_raster_header(h);
  }
  const struct {
    int32_t group;
    const char *layer, *file;
  } rasters[] = {{204, "bench_flow", "flow"},
                 {203, "bench_dem", "dem"},
                 {206, "bench_accumulation", "accumulation"},
                 {0, "bench_slope", "slope"},
                 {0, "bench_aspect", "aspect"}};
  for (const auto &r : rasters)
    if (orven_test::register_layer_file(r.group, false, r.layer, dir + "/" + r.file + ".hdr", true,
                                        "bench") < 0)
      stop(r.layer);
  // The RFC: the grid inside its outermost rows and columns.
  const double west = bench::WEST + bench::RESOLUTION, north = bench::NORTH - bench::RESOLUTION;
  const double east = bench::WEST + (n - 1) * bench::RESOLUTION;
  const double south = bench::NORTH - (n - 1) * bench::RESOLUTION;
  write_vector(
      dir + "/rfcs", "bench_rfcs", VECTOR_AREA,
      {west, north, east, north, east, south, west, south, west, north}, schema, "bench_rfc_names",
      "obj_status_flag smallint, obj_identifier integer, name character(64)", "0, 1, 'BENCH'");
  // The river: a reach from the north that ends at the outlet's centre.
  const int32_t row = static_cast<int32_t>(outlet / n), column = static_cast<int32_t>(outlet % n);
  write_vector(dir + "/rivers", "bench_rivers", VECTOR_LINE,
               {bench::cell_x(column), bench::cell_y(row - n / 4), bench::cell_x(column),
                bench::cell_y(row)},
               schema, "bench_river_arcs",
               "arc_identifier integer, sum_drain_length double precision", "1, 500");
  return outlet;
}

// A new working basin layer, as File New does, with the map redrawn.
void new_layer() {
  if (open_new(2) != 1) stop("open_new");
  pump();
}

// The Basins raster chosen in Features, the dialog then taken down.
void show_basins_raster() {
  view_features();
  pump();
  Widget toggle = rasters_vu[RASTER_VU_BASINS].button;
  if (toggle == nullptr || !XtIsSensitive(toggle)) stop("the Basins raster entry");
  XmToggleButtonSetState(toggle, True, True);
  pump();
  if (drawn_raster != glays[QUENDA_ROW_BASINS].idx) stop("the Basins raster shown");
  Widget shell = toggle;
  while (shell != nullptr && !XtIsShell(shell)) shell = XtParent(shell);
  if (shell != nullptr) XtPopdown(shell);
  pump();
}

// One delineation through the dialog as OK runs it; its seconds, the
// engine's inside it in *inside, the record read back into *stored.
double program_run(double lon, double lat, basin_info *stored, double *inside) {
  new_layer();
  tDD point;
  point.x = lon;
  point.y = lat;
  delineate_mouse_cb(application, nullptr, &point, nullptr);
  ADDR dialog = basin_dialog_addr;
  if (dialog == nullptr) stop("the basin dialog");
  fill_textbox(dialog, basin_att_list[3].n2, SHEF);
  fill_textbox(dialog, basin_att_list[4].n2, COMS);
  // The layer's diagonals of non-contributing cells cross every long path:
  // the basin includes them, as its radio box's Yes does.
  if (include_nca[1].button == nullptr) stop("the non-contributing area's radio box");
  XmToggleButtonSetState(include_nca[1].button, True, True);
  pump();
  static char picked[] = "M";
  engine_seconds = 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_now();
  delineate_basin_call(dialog, picked, nullptr, nullptr);
  const double seconds = std::chrono::duration<double>(pump() - start).count();
  program_cpu = cpu_now() - cpu_start;
  *inside = engine_seconds;
  memset(stored, 0, sizeof *stored);
  if (basin_dialog_addr != nullptr || !basin_changes_not_saved || !read_basin_record(1, stored) ||
      toupper(static_cast<unsigned char>(stored->includes_nca[0])) != 'Y')
    stop("delineate_basin_call");
  basin_changes_not_saved = 0;
  return seconds;
}

// The engine alone on a fresh working copy at the snapped point of `as`,
// with its adjustment, type and RFC.
double engine_run(const basin_info &as) {
  new_layer();
  basin_info basin = bench::bench_basin(SHEF, COMS);
  basin_info reservoir;
  memset(&reservoir, 0, sizeof reservoir);
  basin.stream_id = as.stream_id;
  basin.outlet_lat_adj = as.outlet_lat_adj;
  basin.outlet_lng_adj = as.outlet_lng_adj;
  basin.outlet_lat_user = as.outlet_lat_user;
  basin.outlet_lng_user = as.outlet_lng_user;
  basin_copy(basin.adjustment, sizeof basin.adjustment, as.adjustment);
  basin_copy(basin.type, sizeof basin.type, as.type);
  basin_copy(basin.rfc, sizeof basin.rfc, as.rfc);
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_now();
  const int result = delineate_basin(0, 0, 1, as.outlet_lng_adj, as.outlet_lat_adj, 0, 0, 0, 1e300,
                                     &basin, &reservoir);
  const double seconds = seconds_since(start);
  engine_cpu = cpu_now() - cpu_start;
  if (result != 0) stop("delineate_basin");
  return seconds;
}

}  // namespace

int main(int argc, char **argv) {
  const int32_t n = argc > 1 ? atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? atoi(argv[2]) : 3;
  const uint64_t seed = argc > 3 ? strtoull(argv[3], nullptr, 10) : 20260101;
  if (n < 200 || rounds < 1) stop("a grid of at least 200 cells per side and a round");
  const char *database_name = getenv("ORVEN_DATABASE");
  if (database_name == nullptr || getenv("DISPLAY") == nullptr) {
    fprintf(stderr,
            "quenda_delineation_bench: set ORVEN_DATABASE (and PGHOST, PGUSER) and "
            "DISPLAY\n");
    return 2;
  }
  user_msg.destination = UM_STDOUT;

  // A schema, a catalogue, data roots and a configuration of its own.
  const std::string schema = "bench_quenda_" + std::to_string(getpid());
  const char *tmp = getenv("TMPDIR");
  std::string dir_template = std::string(tmp ? tmp : "/tmp") + "/quenda_delineation.XXXXXX";
  if (mkdtemp(&dir_template[0]) == nullptr) stop("scratch directory");
  const std::string dir = dir_template;
  for (const char *root :
       {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA", "ORVEN_SCRATCH_PATH", "ORVEN_HOME", "QUENDA"})
    setenv(root, dir.c_str(), 1);
  setenv("ORVEN_SCHEMA", schema.c_str(), 1);
  if (bench::psql("create schema " + schema) != 0) stop("create schema");
  PGconn *conn = PQconnectdb(("dbname=" + std::string(database_name)).c_str());
  if (PQstatus(conn) != CONNECTION_OK) stop("connection");
  orven_test::create_catalogue(conn, schema);
  if (!ORVEN_database(GO_OPEN, nullptr)) stop("ORVEN_database");

  printf("Generating and registering the %d x %d flow layer (seed %" PRIu64 ") ...\n", n, n, seed);
  fflush(stdout);
  int64_t true_cells = 0;
  const int64_t outlet = make_layers(dir, schema, n, seed, &true_cells);
  const int32_t outlet_row = static_cast<int32_t>(outlet / n);
  const int32_t outlet_column = static_cast<int32_t>(outlet % n);

  // --- Step 2: quenda on the display ---
  {
    FILE *config = fopen((dir + "/karvel.bench").c_str(), "w");
    if (config == nullptr) stop("configuration");
    fprintf(config,
            "DATABASE = %s\nSCHEMA = %s\nRFC = BENCH\nRIVERS = bench_rivers\nRFCS = bench_rfcs\n"
            "ELEVATION = bench_dem\nFLOWDIRECTION = bench_flow\nACCUMULATION = "
            "bench_accumulation\nSLOPE = bench_slope\nASPECT = bench_aspect\nSNAP = yes\n"
            "MOVE = no\nRADIX = 10\nTHEME01 = 12\nTHEME02 = 16\n",
            database_name, schema.c_str());
    fclose(config);
    orven_test::write_file(dir + "/quenda.hlp", "/ONE Temporary Files\nTmp files.\n");
  }
  char name[] = "quenda", option[] = "-cbench";
  char *arguments[] = {name, option, nullptr};
  quenda_start(2, arguments);
  if (application == nullptr || parent == nullptr) stop("quenda start-up");
  quenda_test::prepare_loop(application);
  pump();
  user_msg.destination = UM_STDOUT;
  snprintf(open_flow_name_2b, sizeof open_flow_name_2b, "bench_flow");
  if (open_the_flow_layer(2) != 1 || !ok_to_close_flow) stop("open_the_flow_layer");
  new_layer();
  show_basins_raster();

  std::vector<double> program, inside, own, engine, program_cpus, engine_cpus;
  basin_info stored;
  memset(&stored, 0, sizeof stored);
  const double lon = bench::cell_x(outlet_column), lat = bench::cell_y(outlet_row);
  // The process's first delineation faults in the working memory that the
  // later ones reuse (until the flow layer closes): timed apart, so that
  // the rounds compare the program and the engine alike.
  {
    double first_inside = 0;
    const double first = program_run(lon, lat, &stored, &first_inside);
    printf(
        "first delineation of the process (the program's, its memory fresh): %.3f s, "
        "processor %.3f s\n",
        first, program_cpu);
  }
  printf("\n%-6s %12s %14s %12s %14s %12s %12s\n", "round", "program s", "its engine s",
         "its own s", "engine alone s", "program cpu", "engine cpu");
  for (int round = 0; round < rounds; ++round) {
    double p = 0, i = 0, e = 0;
    // The pairs alternate which goes first, so that neither gains from the
    // other's caches.
    if (round % 2 == 0) {
      p = program_run(lon, lat, &stored, &i);
      // The map of the first basin, to be looked at.
      if (round == 0)
        printf("screenshot %s\n", orven_test::save_window_png(XtDisplay(parent), XtWindow(parent),
                                                              "quenda_delineation_bench")
                                      .c_str());
      e = engine_run(stored);
    } else {
      e = engine_run(stored);
      p = program_run(lon, lat, &stored, &i);
    }
    program.push_back(p);
    inside.push_back(i);
    own.push_back(p - i);
    engine.push_back(e);
    program_cpus.push_back(program_cpu);
    engine_cpus.push_back(engine_cpu);
    printf("%-6d %12.3f %14.3f %12.3f %14.3f %12.3f %12.3f\n", round + 1, p, i, p - i, e,
           program_cpu, engine_cpu);
    fflush(stdout);
  }
  const int64_t cells = bench::labelled_cells(1);
  const double p = median(program), e = median(engine);
  const double i = median(inside), o = median(own);
  const double p_cpu = median(program_cpus), e_cpu = median(engine_cpus);
  printf("\nbasin: %" PRId64 " cells (%" PRId64 " drain to the outlet), snapped to %.7f %.7f\n",
         cells, true_cells, stored.outlet_lng_adj, stored.outlet_lat_adj);
  printf("program (OK to map redrawn) %.3f s, engine alone %.3f s: ratio %.3f (goal <= 1.25: %s)\n",
         p, e, p / e, p / e <= 1.25 ? "met" : "NOT met");
  printf("the program's own work %.3f s beside its engine's %.3f s: ratio %.3f\n", o, i,
         (i + o) / i);
  fflush(stdout);

  // --- Step 3: the peer ---
  std::vector<bench::grass_outlet> grass;
  int status = 0;
  if (!bench::run_grass(dir, n, {outlet}, &grass)) {
    printf(
        "GRASS GIS r.water.outlet: not timed (GRASS GIS not installed or failed: "
        "scripts/setup --bench installs it)\n");
  } else {
    const double ratio = grass[0].seconds / p;
    const double cpu_ratio = grass[0].cpu_seconds / p_cpu;
    printf("GRASS GIS r.water.outlet %.3f s (%" PRId64
           " cells), ratio to the program %.2f, to the engine %.2f\n",
           grass[0].seconds, grass[0].cells, ratio, grass[0].seconds / e);
    printf(
        "processor time: r.water.outlet %.3f s, the program %.3f s, the engine alone %.3f s: "
        "ratio to the program %.2f (goal >= 3: %s), to the engine %.2f\n",
        grass[0].cpu_seconds, p_cpu, e_cpu, cpu_ratio, cpu_ratio >= 3 ? "met" : "NOT met",
        grass[0].cpu_seconds / e_cpu);
    // How far 3 x is: the processor time it allows against the engine's
    // own (basin_delineation_bench prints the engine's steps)
    if (cpu_ratio < 3)
      printf(
          "3 x needs the program at %.3f s of processor time or less; its engine alone takes "
          "%.3f s, %.1f times that\n",
          grass[0].cpu_seconds / 3, e_cpu, e_cpu / (grass[0].cpu_seconds / 3));
    if (grass[0].cells != cells) {
      printf("  CELL COUNTS DIFFER\n");
      status = 1;
    }
  }

  // --- Clean up ---
  close_basin_layer(0);
  close_flow_layer(0);
  close_required_layers();
  PQfinish(conn);
  bench::psql("set client_min_messages to warning; drop schema " + schema + " cascade");
  if (system(("rm -rf -- '" + dir + "'").c_str()) != 0) return 1;
  return status;
}
