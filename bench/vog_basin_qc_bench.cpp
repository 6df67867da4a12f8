// Benchmark of the unit hydrograph application's basin preparation: what the
// program adds around the hydrograph computation's four preparation steps.
//   Basin layers of 1,000 x 1,000 and 3,200 x 3,200 cells, laid as in the
//   preparation benchmark (one basin whose rivers run north and then west to
//   an outlet in the north-west corner, an edited strip along the eastern
//   edge, flat blocks on a diagonal pattern), are written with the project's
//   writers and registered in a catalogue of their own.  The program is
//   started in this process on the X display (its configuration naming the
//   flow and slope layers), each layer opened in its basins row, and
//   basin_qc_init is timed against the four library steps called directly
//   on the same headers, paired round by round, medians of the rounds.
//   Printed: seconds, cells per second, the ratio, and the resident memory
//   the program keeps beyond the library's grids.
//
// Needs the libpq environment (PGHOST, PGUSER), ORVEN_DATABASE and an X
// display in DISPLAY (Xvfb will do); works in a schema and a directory of its
// own, both removed at the end.  --cells N adds a size (the two above when
// none is given), --rounds N sets the rounds (5).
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

#include "common_catalogue.h"
#include "common_database.h"
#include "hydrograph_external.h"
#include "vog.h"
#include "xinternal.h"

namespace {

const double kResolution = 0.001;  // degrees, about 111 m on the equator
const double kWest = 10.0, kNorth = 0.5;
const int kEditedStrip = 3;

int fail(const char *what) {
  fprintf(stderr, "vog_basin_qc_bench: %s failed%s%s\n", what, user_msg.text ? ": " : "",
          user_msg.text ? user_msg.text : "");
  return 1;
}

int psql(const std::string &command) {
  return system(
      ("psql -X -q -v ON_ERROR_STOP=1 -d \"$ORVEN_DATABASE\" -c \"" + command + "\" >/dev/null")
          .c_str());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resident memory now, in bytes.
double resident_bytes() {
  FILE *status = fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (status != nullptr) {
    if (fscanf(status, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(status);
  }
  return static_cast<double>(resident) * sysconf(_SC_PAGESIZE);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The cell codes of the layout: raster cell (i, j) of an (n + 2)-cell grid
// whose border holds no data; the basin fills rows and columns 1 to n.
bool inside(int32_t n, int32_t i, int32_t j) {
  return i >= 1 && i <= n && j >= 1 && j <= n;
}
bool edited(int32_t n, int32_t j) {
  return j > n - kEditedStrip;
}
double basin_cell(int32_t n, int32_t i, int32_t j) {
  if (!inside(n, i, j)) return -9999;
  return edited(n, j) ? -1 : 1;
}
double flow_cell(int32_t n, int32_t i, int32_t j) {
  if (!inside(n, i, j)) return 255;
  if (edited(n, j)) return 0;
  return i == 1 ? 7 : 1;  // north, then west along the first row
}
double slope_cell(int32_t n, int32_t i, int32_t j) {
  if (!inside(n, i, j)) return -32768;
  return ((i / 40 + j / 40) % 7 == 0) ? 0 : 1 + (i + j) % 9;
}

// One raster of the layout written row by row with the project's writer.
bool write_grid(const std::string &header_path, int32_t n, signed char type, unsigned char bytes,
                double no_data, double (*cell)(int32_t, int32_t, int32_t)) {
  const int32_t side = n + 2;
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  h.format_version = strdup(raster_header_version_10);
  h.data_source = strdup("vog_basin_qc_bench");
  h.created_by_module = strdup("vog_basin_qc_bench");
  h.description = strdup("benchmark basin raster");
  h.data_units = strdup("none");
  h.created_year = h.last_modified_year = h.start_year = h.stop_year = 2024;
  h.created_month = h.last_modified_month = h.start_month = h.stop_month = 1;
  h.created_day = h.last_modified_day = h.start_day = h.stop_day = 1;
  const std::string stem = header_path.substr(0, header_path.size() - 4);
  h.data_file_pathname = strdup((stem + ".dat").c_str());
  h.data_type = type;
  h.data_bytes_per_pixel = bytes;
  h.no_data_value = no_data;
  h.number_of_columns = side;
  h.number_of_rows = side;
  h.geographically_corrected = 1;
  h.horizontal_datum = strdup("WGS84");
  h.benchmark_x_axis_coordinate = kWest + kResolution / 2;
  h.benchmark_y_axis_coordinate = kNorth - kResolution / 2;
  h.x_axis_resolution = h.y_axis_resolution = kResolution;
  raster_file_offsets(h.benchmark_x_axis_coordinate, h.benchmark_y_axis_coordinate, kResolution,
                      kResolution, &h.x_axis_offset, &h.y_axis_offset);
  h.minimum_x_axis_coordinate = kWest;
  h.maximum_x_axis_coordinate = kWest + side * kResolution;
  h.minimum_y_axis_coordinate = kNorth - side * kResolution;
  h.maximum_y_axis_coordinate = kNorth;
  h.minimum_data_value = 1.7976931348623157e308;
  h.maximum_data_value = -1.7976931348623157e308;
  bool ok = open_raster_file(RASTER_OPEN_CREATE, &h);
  for (int32_t r = 0; ok && r < side; ++r) {
    for (int32_t c = 0; c < side; ++c) h.data[c] = cell(n, r, c);
    ok = write_raster_file(r, &h);
  }
  if (ok) ok = data_range(&h);
  if (h.data_file_desc >= 0 && !close_raster_file(&h)) ok = false;
  std::string path = header_path;
  if (ok) ok = write_raster_header(&path[0], &h);
  free_raster_header(&h);
  return ok;
}

// The basin's outline: one rectangle object on the cells' edges.
bool write_outline(const std::string &header_path, int32_t n, const std::string &flow_layer,
                   const std::string &basin_raster, const std::string &table) {
  const std::string stem = header_path.substr(0, header_path.size() - 4);
  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  h.format_version = strdup("KARVEL ORV/EN vector file v1.0");
  h.data_source = strdup(flow_layer.c_str());
  h.created_by_module = strdup("vog_basin_qc_bench");
  h.last_modified_by_module_comment = strdup(basin_raster.c_str());
  h.created_year = h.last_modified_year = h.start_year = h.stop_year = 2024;
  h.created_month = h.last_modified_month = h.start_month = h.stop_month = 1;
  h.created_day = h.last_modified_day = h.start_day = h.stop_day = 1;
  h.description = strdup("benchmark basin");
  h.object_type = VECTOR_AREA;
  h.arc_file = 0;
  h.object_file = 1;
  h.object_attribute_table = strdup(table.c_str());
  h.arc_file_pathname = strdup((stem + ".arc").c_str());
  h.object_file_pathname = strdup((stem + ".obj").c_str());
  h.string_file_pathname = strdup((stem + ".str").c_str());
  h.geographically_corrected = 1;
  h.horizontal_datum = strdup("WGS84");
  const double west = kWest + kResolution, east = kWest + (n + 1) * kResolution;
  const double north = kNorth - kResolution, south = kNorth - (n + 1) * kResolution;
  h.minimum_x_axis_coordinate = west;
  h.maximum_x_axis_coordinate = east;
  h.minimum_y_axis_coordinate = south;
  h.maximum_y_axis_coordinate = north;
  bool ok = open_vector_file(VECTOR_OPEN_CREATE, &h);
  double ring[10] = {west, north, east, north, east, south, west, south, west, north};
  uint32_t offset = 0;
  if (ok) {
    h.string_vertices = static_cast<double *>(malloc(sizeof ring));
    memcpy(h.string_vertices, ring, sizeof ring);
    h.string_number_of_vertices = 5;
    ok = write_string(&h, &offset);
    free(h.string_vertices);
    h.string_vertices = nullptr;
  }
  if (ok) {
    int32_t count = 5;
    vector_object_header o = {};
    o.status_flag = 1;
    o.object_identifier = 1;
    o.minimum_x_axis_coordinate = west;
    o.maximum_x_axis_coordinate = east;
    o.minimum_y_axis_coordinate = south;
    o.maximum_y_axis_coordinate = north;
    o.number_of_vertices_strings = 1;
    o.vector_string_offset = &offset;
    o.number_of_string_vertices = &count;
    ok = write_object_header(&o, &h);
  }
  if (!close_vector_file(&h)) ok = false;
  if (ok) ok = write_vector_header(header_path.c_str(), &h);
  free_vector_header(&h);
  return ok;
}

// Registers a layer in its group, valid.
bool register_layer(int32_t code, const char *type, const std::string &layer,
                    const std::string &header_path) {
  const bool vector = strcmp(type, "vector") == 0;
  std::string path = header_path, name = layer;
  char filter[] = "bench";
  raster_header r;
  vector_header v;
  memset(&r, 0, sizeof r);
  memset(&v, 0, sizeof v);
  init_raster_header(&r);
  init_vector_header(&v);
  bool ok = vector ? read_vector_header(path.c_str(), &v) : read_raster_header(&path[0], &r);
  if (ok)
    ok = insert_GIS_layer(code, filter, &name[0], &path[0], type, 0, r.data_file_pathname,
                          v.arc_file_pathname, v.object_file_pathname, v.string_file_pathname,
                          vector ? nullptr : &r, vector ? &v : nullptr);
  if (ok) ok = vector ? write_vector_header(path.c_str(), &v) : write_raster_header(&path[0], &r);
  if (ok) ok = update_GIS_layer(1, code, vector ? nullptr : &r, vector ? &v : nullptr);
  free_raster_header(&r);
  free_vector_header(&v);
  return ok;
}

// The basin layer of n x n cells: files, attribute table, catalogue rows.
bool make_layer(PGconn *conn, const std::string &schema, const std::string &dir, int32_t n) {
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
  return made && register_layer(204, "raster", "bench_flow" + tag, dir + "/flow" + tag + ".hdr") &&
         register_layer(0, "raster", "bench_slope" + tag, dir + "/slope" + tag + ".hdr") &&
         register_layer(301, "vector", "bench_basins" + tag, dir + "/basins" + tag + ".hdr");
}

void pump() {
  tXWINDOW *window = static_cast<tXWINDOW *>(application);
  XtAppContext context = window->papp->appcontext;
  XSync(window->papp->pmon->display, False);
  while (XtAppPending(context) & (XtIMXEvent | XtIMTimer | XtIMAlternateInput))
    XtAppProcessEvent(context, XtIMXEvent | XtIMTimer | XtIMAlternateInput);
}

// The four library steps on the headers the program reads.
bool library_steps(const std::string &outlines, const std::string &slopes) {
  vector_header v;
  raster_header s;
  init_vector_header(&v);
  init_raster_header(&s);
  std::string slope_path = slopes;
  init_hydrograph_externals(GO_INITIALIZE);
  bool ok = read_vector_header(outlines.c_str(), &v) && check_basin(&v, 1, nullptr) &&
            route_edited_areas(&v, nullptr) && generate_accumulation(&v, nullptr) &&
            read_raster_header(&slope_path[0], &s) && grade_flat_areas(&s, 2, nullptr);
  free_vector_header(&v);
  free_raster_header(&s);
  return ok;
}

// One size: the program's preparation and the library's, `rounds` pairs.
bool measure(int32_t n, int rounds) {
  const std::string tag = std::to_string(n);
  str_free(opened_basin_layer_2b);
  opened_basin_layer_2b = str_new(("bench_basins" + tag).c_str());
  if (open_the_layer(application) != 0) return fail("open_the_layer") == 0;
  pump();
  const std::string outlines = get_layer_data(application, vog_basin_layer_index, "V");
  char slope_name[ORVEN_NAME_SIZE], slope_path[ORVEN_PATH_SIZE] = "";
  snprintf(slope_name, sizeof slope_name, "bench_slope%s", tag.c_str());
  if (!get_GIS_file(slope_name, slope_path)) return fail("get_GIS_file") == 0;
  // The slope layer the program reads is the configured one.
  str_free(glays[VOG_SLOPES].layer);
  glays[VOG_SLOPES].layer = str_new(slope_name);

  std::vector<double> program, library, beyond;
  // The pairs alternate which goes first, so that neither gains from the
  // other's caches; each holds the grids when its memory is read.
  for (int round = 0; round < rounds; ++round) {
    double with_program = 0, with_library = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool program_turn = (turn + round) % 2 == 0;
      auto start = std::chrono::steady_clock::now();
      if (program_turn && basin_qc_init(application, 1) != 0) return fail("basin_qc_init") == 0;
      if (!program_turn && !library_steps(outlines, slope_path)) return fail("library steps") == 0;
      (program_turn ? program : library).push_back(seconds_since(start));
      (program_turn ? with_program : with_library) = resident_bytes();
    }
    beyond.push_back(with_program - with_library);
  }
  const double cells = static_cast<double>(n) * n;
  const double p = median(program), l = median(library);
  printf(
      "%5d x %-5d  program %8.3f s %8.2f Mcells/s   library %8.3f s %8.2f Mcells/s   "
      "ratio %.3f  added %+7.1f ms  memory beyond the grids %+8.1f kB\n",
      n, n, p, cells / p / 1e6, l, cells / l / 1e6, p / l, (p - l) * 1e3, median(beyond) / 1024.0);
  fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int32_t> sizes;
  int rounds = 5;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string option = argv[k];
    if (option == "--cells")
      sizes.push_back(atoi(argv[k + 1]));
    else if (option == "--rounds")
      rounds = atoi(argv[k + 1]);
  }
  if (sizes.empty()) sizes = {1000, 3200};
  if (rounds < 1 || argc % 2 == 0 ||
      std::any_of(sizes.begin(), sizes.end(), [](int32_t n) { return n < 10; })) {
    fprintf(stderr, "usage: vog_basin_qc_bench [--cells N >= 10]... [--rounds N]\n");
    return 2;
  }
  const char *database_name = getenv("ORVEN_DATABASE");
  if (database_name == nullptr || getenv("DISPLAY") == nullptr) {
    fprintf(stderr, "vog_basin_qc_bench: set ORVEN_DATABASE (and PGHOST, PGUSER) and DISPLAY\n");
    return 2;
  }
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = "vog_basin_qc_bench";

  // A schema, a catalogue, data roots and an installation of its own.
  const std::string schema = "bench_vog_" + std::to_string(getpid());
  char directory_template[] = "/tmp/vog_basin_qc_bench.XXXXXX";
  if (mkdtemp(directory_template) == nullptr) return fail("mkdtemp");
  const std::string dir = directory_template;
  for (const char *root : {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA"}) setenv(root, dir.c_str(), 1);
  unsetenv("ORVEN_SCRATCH_PATH");
  setenv("ORVEN_SCHEMA", schema.c_str(), 1);
  setenv("ORVEN_HOME", dir.c_str(), 1);
  setenv("QUENDA", dir.c_str(), 1);
  if (psql("create schema " + schema) != 0) return fail("create schema");
  PGconn *conn = PQconnectdb(("dbname=" + std::string(database_name)).c_str());
  if (PQstatus(conn) != CONNECTION_OK) return fail("connection");
  orven_test::create_catalogue(conn, schema);
  int status = 1;
  if (!ORVEN_database(GO_OPEN, nullptr)) {
    fail("ORVEN_database");
  } else {
    bool made = true;
    for (int32_t n : sizes) {
      auto start = std::chrono::steady_clock::now();
      made = made && make_layer(conn, schema, dir, n);
      printf("%d x %d basin layer written and registered in %.1f s\n", n, n, seconds_since(start));
    }
    mkdir((dir + "/bin").c_str(), 0755);
    mkdir((dir + "/bin/RFC").c_str(), 0755);
    orven_test::write_file(dir + "/bin/RFC/karvel.bench",
                           "VCOLOR01 = 0 0 0 \"Black\"\nTHEME01 = 4\nTHEME02 = 4\nGRAYCOLORS = 16\n"
                           "DATABASE = " +
                               std::string(database_name) + "\nSCHEMA = " + schema +
                               "\nRFC = BENCH\nFLOWDIRECTION = bench_flow" +
                               std::to_string(sizes[0]) + "\n");
    char program[] = "vog", option[] = "-cbench";
    char *arguments[] = {program, option, nullptr};
    if (!made) {
      fail("layers");
    } else if (vog_start(2, arguments) != 0 || xprepare_xloop(application) != 0) {
      fail("vog start-up");
    } else {
      pump();
      status = 0;
      for (int32_t n : sizes)
        if (!measure(n, rounds)) status = 1;
    }
    vog_release();
  }
  PQfinish(conn);
  psql("set client_min_messages to warning; drop schema " + schema + " cascade");
  if (system(("rm -rf -- '" + dir + "'").c_str()) != 0) return 1;
  return status;
}
