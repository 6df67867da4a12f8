// The unit hydrograph application's benchmark world, which its benchmarks
// share: basin layers of n x n cells laid as in the preparation benchmark
// (one basin whose rivers run north and then west to an outlet in the
// north-west corner, an edited strip along the eastern edge, flat blocks on
// a diagonal pattern), written with the project's writers and registered in
// a catalogue of their own, a small river layer along the outlet's row, and
// the program started in this process on the X display.
//
// Needs the libpq environment (PGHOST, PGUSER), ORVEN_DATABASE and an X
// display in DISPLAY (Xvfb will do); works in a schema and a directory of its
// own, both removed by vog_bench::world::close.
#ifndef ORVEN_VOG_BENCH_LAYERS_H
#define ORVEN_VOG_BENCH_LAYERS_H

#include "catalogue_fixture.h"

#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common_catalogue.h"
#include "common_database.h"
#include "vog.h"
#include "xinternal.h"

namespace vog_bench {

const double kResolution = 0.001;  // degrees, about 111 m on the equator
const double kWest = 10.0, kNorth = 0.5;
const int kEditedStrip = 3;
// The river layer's arcs lie on the outlet's row, within the smallest grid.
const int32_t kRiverCells = 600, kRiverArcs = 3;

// The benchmark's name in its reports.
inline const char *&program_name() {
  static const char *name = "vog_bench";
  return name;
}

inline int fail(const char *what) {
  fprintf(stderr, "%s: %s failed%s%s\n", program_name(), what, user_msg.text ? ": " : "",
          user_msg.text ? user_msg.text : "");
  return 1;
}

// Resident memory now, in bytes.
inline double resident_bytes() {
  FILE *status = fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (status != nullptr) {
    if (fscanf(status, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(status);
  }
  return static_cast<double>(resident) * sysconf(_SC_PAGESIZE);
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The cell codes of the layout: raster cell (i, j) of an (n + 2)-cell grid
// whose border holds no data; the basin fills rows and columns 1 to n.
inline bool inside(int32_t n, int32_t i, int32_t j) {
  return i >= 1 && i <= n && j >= 1 && j <= n;
}
inline bool edited(int32_t n, int32_t j) {
  return j > n - kEditedStrip;
}
inline double basin_cell(int32_t n, int32_t i, int32_t j) {
  if (!inside(n, i, j)) return -9999;
  return edited(n, j) ? -1 : 1;
}
inline double flow_cell(int32_t n, int32_t i, int32_t j) {
  if (!inside(n, i, j)) return 255;
  if (edited(n, j)) return 0;
  return i == 1 ? 7 : 1;  // north, then west along the first row
}
inline double slope_cell(int32_t n, int32_t i, int32_t j) {
  if (!inside(n, i, j)) return -32768;
  return ((i / 40 + j / 40) % 7 == 0) ? 0 : 1 + (i + j) % 9;
}

// Longitude and latitude of the centre of raster cell (i, j).
inline double cell_lon(int32_t j) {
  return kWest + (j + 0.5) * kResolution;
}
inline double cell_lat(int32_t i) {
  return kNorth - (i + 0.5) * kResolution;
}

// One raster of the layout written row by row with the project's writer.
inline bool write_grid(const std::string &header_path, int32_t n, signed char type,
                       unsigned char bytes, double no_data,
                       double (*cell)(int32_t, int32_t, int32_t)) {
  const orven_test::raster_layout layout{n + 2,       n + 2, kWest, kNorth,
                                         kResolution, type,  bytes, no_data};
  raster_header h;
  orven_test::start_raster_header(&h, header_path, layout, program_name(), program_name(),
                                  "benchmark basin raster", "none");
  return orven_test::write_raster_rows(header_path, &h,
                                       [n, cell](int32_t r, int32_t c) { return cell(n, r, c); });
}

// The header of a vector layer of the world, whose files are stem.arc,
// stem.obj and stem.str, opened for writing.
inline bool create_vector(vector_header *h, const std::string &header_path, const char *description,
                          int32_t object_type, double west, double east, double south,
                          double north) {
  orven_test::start_vector_header(h, header_path.substr(0, header_path.size() - 4), program_name(),
                                  program_name(), description, object_type);
  h->minimum_x_axis_coordinate = west;
  h->maximum_x_axis_coordinate = east;
  h->minimum_y_axis_coordinate = south;
  h->maximum_y_axis_coordinate = north;
  return open_vector_file(VECTOR_OPEN_CREATE, h);
}

// Closes a vector file and writes its header; the header is released.
inline bool finish_vector(vector_header *h, const std::string &header_path, bool ok) {
  if (!close_vector_file(h)) ok = false;
  if (ok) ok = write_vector_header(header_path.c_str(), h);
  free_vector_header(h);
  return ok;
}

// The basin's outline: one rectangle object on the cells' edges.
inline bool write_outline(const std::string &header_path, int32_t n, const std::string &flow_layer,
                          const std::string &basin_raster, const std::string &table) {
  const double west = kWest + kResolution, east = kWest + (n + 1) * kResolution;
  const double north = kNorth - kResolution, south = kNorth - (n + 1) * kResolution;
  vector_header h;
  bool ok =
      create_vector(&h, header_path, "benchmark basin", VECTOR_AREA, west, east, south, north);
  // The outline names the flow directions it was drawn on and its raster.
  free(h.data_source);
  h.data_source = strdup(flow_layer.c_str());
  h.last_modified_by_module_comment = strdup(basin_raster.c_str());
  h.object_attribute_table = strdup(table.c_str());
  vector_object_header live = {};
  live.status_flag = 1;
  if (ok)
    ok = orven_test::write_feature(
        &h, 1, {west, north, east, north, east, south, west, south, west, north}, live);
  return finish_vector(&h, header_path, ok);
}

// The small river layer: kRiverArcs arcs end to end along the outlet's row,
// from column kRiverCells to the outlet.
inline bool write_rivers(const std::string &header_path) {
  vector_header h;
  bool ok = create_vector(&h, header_path, "benchmark rivers", VECTOR_LINE, cell_lon(1),
                          cell_lon(kRiverCells), cell_lat(1), cell_lat(1));
  const int32_t step = kRiverCells / kRiverArcs;
  for (int32_t k = 0; ok && k < kRiverArcs; ++k) {
    const int32_t from = kRiverCells - k * step, to = std::max(1, from - step);
    ok = orven_test::write_feature(&h, static_cast<uint32_t>(k + 1),
                                   {cell_lon(from), cell_lat(1), cell_lon((from + to) / 2),
                                    cell_lat(1), cell_lon(to), cell_lat(1)});
  }
  return finish_vector(&h, header_path, ok);
}

// Registers a raster (group 0) or vector (group 1) layer of the world; group,
// when given, is the product group instead.
inline bool register_layer(bool vector, const std::string &name, const std::string &header_path,
                           int32_t group = -1) {
  return orven_test::register_layer_file(group >= 0 ? group
                                         : vector   ? 1
                                                    : 0,
                                         vector, name, header_path, true, "bench") >= 0;
}

// The basin layer of n x n cells: files, attribute table, catalogue rows.
inline bool make_layer(PGconn *conn, const std::string &schema, const std::string &dir, int32_t n) {
  const std::string tag = std::to_string(n);
  const std::string basin_raster = dir + "/basins" + tag + "_cells.hdr";
  const std::string table = "bench_basins" + tag;
  if (!write_grid(basin_raster, n, -1, 4, -9999, basin_cell) ||
      !write_grid(dir + "/flow" + tag + ".hdr", n, 0, 1, 255, flow_cell) ||
      !write_grid(dir + "/slope" + tag + ".hdr", n, -1, 2, -32768, slope_cell) ||
      !write_outline(dir + "/basins" + tag + ".hdr", n, "bench_flow" + tag, basin_raster, table))
    return false;
  // The attribute table of a basin layer, one basin.
  char row[2048];
  snprintf(row, sizeof row,
           "create table %s.%s (obj_identifier integer, obj_status_flag smallint, "
           "min_x_axis_coord float8, max_x_axis_coord float8, min_y_axis_coord float8, "
           "max_y_axis_coord float8, name varchar(64), rfc varchar(5), huc varchar(16), "
           "cwa varchar(3), forecast_group varchar(32), ch5_id varchar(5), point_type "
           "varchar(1), description varchar(80), user_attribute varchar(40), quenda_version "
           "varchar(64), fdir_layer varchar(64), x_resolution float8, y_resolution float8, "
           "rivers_layer varchar(64), rivers_precision float8, pnt_lat_user float8, pnt_lng_user "
           "float8, pnt_lat_adjusted float8, pnt_lng_adjusted float8, adjustment varchar(16), "
           "down_basin_id integer, ror_basin_id integer, ror_elevation integer, includes_nca "
           "varchar(1), local_nca float8, local_area float8, total_area float8, stream_id "
           "integer, boundary_flag varchar(1)); insert into %s.%s (obj_identifier, "
           "obj_status_flag, name, pnt_lat_adjusted, pnt_lng_adjusted, down_basin_id, "
           "ror_basin_id, local_area, total_area) values (1, 0, 'Bench', %.9f, %.9f, 0, 0, %.3f, "
           "%.3f)",
           schema.c_str(), table.c_str(), schema.c_str(), table.c_str(), kNorth - 1.5 * kResolution,
           kWest + 1.5 * kResolution, 0.0123 * n * n, 0.0123 * n * n);
  PGresult *result = PQexec(conn, row);
  const bool made = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  return made && register_layer(false, "bench_flow" + tag, dir + "/flow" + tag + ".hdr", 204) &&
         register_layer(false, "bench_slope" + tag, dir + "/slope" + tag + ".hdr") &&
         register_layer(true, "bench_basins" + tag, dir + "/basins" + tag + ".hdr", 301);
}

// The command line of a benchmark: --cells N adds a size (1,000 and 3,200
// when none is given), --rounds N sets the rounds (5); `more(option,
// value)` takes the benchmark's own options and says whether it knew one.
// The environment is checked and the program's reports go to standard
// output under `name`.  False after a message: the exit status is 2.
struct options {
  std::vector<int32_t> sizes;
  int rounds = 5;
};
template <typename More>
bool read_options(int argc, char **argv, const char *name, int32_t least_cells,
                  const char *more_usage, More more, options *out) {
  bool known = argc % 2 == 1;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string option = argv[k];
    if (option == "--cells")
      out->sizes.push_back(atoi(argv[k + 1]));
    else if (option == "--rounds")
      out->rounds = atoi(argv[k + 1]);
    else if (!more(option, argv[k + 1]))
      known = false;
  }
  if (out->sizes.empty()) out->sizes = {1000, 3200};
  if (out->rounds < 1 || !known ||
      std::any_of(out->sizes.begin(), out->sizes.end(),
                  [&](int32_t n) { return n < least_cells; })) {
    fprintf(stderr, "usage: %s [--cells N >= %d]... [--rounds N]%s\n", name, least_cells,
            more_usage);
    return false;
  }
  if (getenv("ORVEN_DATABASE") == nullptr || getenv("DISPLAY") == nullptr) {
    fprintf(stderr, "%s: set ORVEN_DATABASE (and PGHOST, PGUSER) and DISPLAY\n", name);
    return false;
  }
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = name;
  program_name() = name;
  return true;
}

// The program's pending X events and timers handled, the display synced.
inline void pump() {
  tXWINDOW *window = static_cast<tXWINDOW *>(application);
  XtAppContext context = window->papp->appcontext;
  XSync(window->papp->pmon->display, False);
  while (XtAppPending(context) & (XtIMXEvent | XtIMTimer | XtIMAlternateInput))
    XtAppProcessEvent(context, XtIMXEvent | XtIMTimer | XtIMAlternateInput);
}

// Opens basin layer n x n in the program's basins row.
inline bool open_basin_layer(int32_t n) {
  str_free(opened_basin_layer_2b);
  opened_basin_layer_2b = str_new(("bench_basins" + std::to_string(n)).c_str());
  if (open_the_layer(application) != 0) return fail("open_the_layer") == 0;
  pump();
  return true;
}

// Names slope layer n x n as the one the program reads; its header's path
// into slope_path.
inline bool use_slopes(int32_t n, char (&slope_path)[ORVEN_PATH_SIZE]) {
  char slope_name[ORVEN_NAME_SIZE];
  snprintf(slope_name, sizeof slope_name, "bench_slope%d", n);
  if (!get_GIS_file(slope_name, slope_path)) return fail("get_GIS_file") == 0;
  str_free(glays[VOG_SLOPES].layer);
  glays[VOG_SLOPES].layer = str_new(slope_name);
  return true;
}

// The schema, catalogue, layers, directory and installation of one run,
// and the program started on them.
class world {
 public:
  // Makes the basin layers of `sizes` (with the river layer when `rivers`)
  // and starts the program with `extra` appended to its configuration.
  // False after a failure, reported; close() still cleans up.
  bool open(const std::vector<int32_t> &sizes, bool rivers, const std::string &extra) {
    const char *database_name = getenv("ORVEN_DATABASE");
    schema_ = "bench_vog_" + std::to_string(getpid());
    char directory_template[] = "/tmp/vog_bench.XXXXXX";
    if (mkdtemp(directory_template) == nullptr) return fail("mkdtemp") == 0;
    dir_ = directory_template;
    // A schema, a catalogue, data roots and an installation of its own.
    for (const char *root : {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA"})
      setenv(root, dir_.c_str(), 1);
    unsetenv("ORVEN_SCRATCH_PATH");
    setenv("ORVEN_SCHEMA", schema_.c_str(), 1);
    setenv("ORVEN_HOME", dir_.c_str(), 1);
    setenv("QUENDA", dir_.c_str(), 1);
    if (bench::psql("create schema " + schema_) != 0) return fail("create schema") == 0;
    schema_made_ = true;
    conn_ = PQconnectdb(("dbname=" + std::string(database_name)).c_str());
    if (PQstatus(conn_) != CONNECTION_OK) return fail("connection") == 0;
    orven_test::create_catalogue(conn_, schema_);
    if (!ORVEN_database(GO_OPEN, nullptr)) return fail("ORVEN_database") == 0;
    bool made = true;
    for (int32_t n : sizes) {
      auto start = std::chrono::steady_clock::now();
      made = made && make_layer(conn_, schema_, dir_, n);
      printf("%d x %d basin layer written and registered in %.1f s\n", n, n,
             bench::seconds_since(start));
    }
    std::string config =
        "VCOLOR01 = 0 0 0 \"Black\"\nTHEME01 = 4\nTHEME02 = 4\nGRAYCOLORS = 16\n"
        "DATABASE = " +
        std::string(database_name) + "\nSCHEMA = " + schema_ +
        "\nRFC = BENCH\nFLOWDIRECTION = bench_flow" + std::to_string(sizes[0]) + "\n";
    if (made && rivers) {
      made = write_rivers(dir_ + "/rivers.hdr") &&
             register_layer(true, "bench_rivers", dir_ + "/rivers.hdr");
      config += "RIVERS = bench_rivers\n";
    }
    if (!made) return fail("layers") == 0;
    mkdir((dir_ + "/bin").c_str(), 0755);
    mkdir((dir_ + "/bin/RFC").c_str(), 0755);
    orven_test::write_file(dir_ + "/bin/RFC/karvel.bench", config + extra);
    char program[] = "vog", option[] = "-cbench";
    char *arguments[] = {program, option, nullptr};
    started_ = true;
    if (vog_start(2, arguments) != 0 || xprepare_xloop(application) != 0)
      return fail("vog start-up") == 0;
    pump();
    return true;
  }

  // The program released, the schema and the directory removed; false when
  // the directory stays.
  bool close() {
    if (started_) vog_release();
    if (conn_ != nullptr) PQfinish(conn_);
    if (schema_made_)
      bench::psql("set client_min_messages to warning; drop schema " + schema_ + " cascade");
    return dir_.empty() || system(("rm -rf -- '" + dir_ + "'").c_str()) == 0;
  }

  const std::string &dir() const { return dir_; }

 private:
  std::string schema_, dir_;
  PGconn *conn_ = nullptr;
  bool schema_made_ = false, started_ = false;
};

}  // namespace vog_bench

#endif
