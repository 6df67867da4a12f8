// Benchmark of the rasterisation of an area layer (rasterize_vector) onto a
// national grid, beside gdal_rasterize of the same polygons in the same run.
//   1. An area layer of k x k blobs (default 100 x 100, one per tile of the
//      grid's extent), each a ring of 256 vertices whose radius wobbles
//      around 0.45 of its tile, written through the project's vector writer
//      and registered in a catalogue of its own.
//   2. rasterize_vector onto the whole n x n grid (default 10,000 x 10,000
//      cells of 0.0001 degrees), timed from the call to the registered layer
//      (its output compressed where that keeps 80 % or less, the level
//      scripts/run sets, unless ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL is
//      set).
//   3. gdal_rasterize of the same rings (a CSV of WKT polygons, burning each
//      blob's identifier) onto the same grid as a raw 4-byte raster, timed
//      as a process.  The cells each tool fills are counted and compared.
// Prints both times and their ratio (goal: rasterize_vector at least as fast
// as gdal_rasterize).  Skips the peer with a note when GDAL is not installed
// (scripts/setup --bench).
// Needs the libpq environment (PGHOST, PGUSER) and ORVEN_DATABASE; works in a
// schema and a directory of its own, both removed at the end.
// Usage: rasterize_bench [cells_per_side [blobs_per_side]]
#include "catalogue_fixture.h"

#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common_catalogue.h"

namespace {

using bench::seconds_since;
using bench::stop;

const double WEST = -100, NORTH = 45, RESOLUTION = 0.0001;  // as bench::fill_header
const int VERTICES = 256;

using bench::psql;

// The closed ring of blob (i, j) of k x k over a square of side span.
std::vector<double> blob(int32_t i, int32_t j, int32_t k, double span) {
  const double tile = span / k;
  const double cx = WEST + (j + 0.5) * tile, cy = NORTH - (i + 0.5) * tile;
  std::vector<double> ring;
  for (int v = 0; v <= VERTICES; ++v) {
    const double angle = 2 * M_PI * (v % VERTICES) / VERTICES;
    const double radius =
        tile * (0.45 + 0.04 * std::sin(angle * (3 + (i + j) % 5)) + 0.02 * std::cos(angle * 11));
    ring.push_back(cx + radius * std::cos(angle));
    ring.push_back(cy + radius * std::sin(angle));
  }
  return ring;
}

// Step 1: the area layer at stem (.hdr, .obj, .str) and the same rings as
// a CSV of WKT polygons for GDAL.
bool write_blobs(const std::string &stem, const std::string &csv, int32_t k, double span) {
  vector_header h;
  orven_test::start_vector_header(&h, stem, "rasterize_bench", "rasterize_bench", "blobs",
                                  VECTOR_AREA);
  h.horizontal_precision = RESOLUTION;
  h.minimum_x_axis_coordinate = WEST;
  h.maximum_x_axis_coordinate = WEST + span;
  h.minimum_y_axis_coordinate = NORTH - span;
  h.maximum_y_axis_coordinate = NORTH;
  if (!open_vector_file(VECTOR_OPEN_CREATE, &h)) return false;
  FILE *out = fopen(csv.c_str(), "w");
  bool ok = out != nullptr && fprintf(out, "id,WKT\n") > 0;
  for (int32_t i = 0; ok && i < k; ++i) {
    for (int32_t j = 0; ok && j < k; ++j) {
      std::vector<double> ring = blob(i, j, k, span);
      fprintf(out, "%d,\"POLYGON((", i * k + j + 1);
      for (size_t v = 0; v + 1 < ring.size(); v += 2)
        fprintf(out, "%s%.10f %.10f", v == 0 ? "" : ",", ring[v], ring[v + 1]);
      fprintf(out, "))\"\n");
      ok = orven_test::write_feature(&h, static_cast<uint32_t>(i * k + j + 1), ring);
    }
  }
  if (out != nullptr) ok = fclose(out) == 0 && ok;
  ok = close_vector_file(&h) && ok;
  ok = ok && write_vector_header((stem + ".hdr").c_str(), &h);
  free_vector_header(&h);
  return ok;
}

// The cells of a raster of 4-byte identifiers that hold one (not 0), read
// through the project's reader.
int64_t filled_cells(const std::string &header_path) {
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  std::string path = header_path;
  int64_t count = -1;
  if (read_raster_header(&path[0], &h) && open_raster_file(RASTER_OPEN_READ, &h)) {
    count = 0;
    for (int32_t r = 0; r < h.number_of_rows && count >= 0; ++r) {
      if (!read_raster_file(r, &h)) count = -1;
      for (int32_t c = 0; count >= 0 && c < h.number_of_columns; ++c)
        if (h.data[c] != 0) ++count;
    }
    close_raster_file(&h);
  }
  free_raster_header(&h);
  return count;
}

// The cells of GDAL's raw output (native 4-byte words) that are not 0.
int64_t filled_raw_cells(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint32_t> words(1 << 20);
  int64_t count = 0;
  while (in) {
    in.read(reinterpret_cast<char *>(words.data()),
            static_cast<std::streamsize>(words.size() * sizeof(uint32_t)));
    const size_t got = static_cast<size_t>(in.gcount()) / sizeof(uint32_t);
    for (size_t i = 0; i < got; ++i)
      if (words[i] != 0) ++count;
  }
  return count;
}

}  // namespace

int main(int argc, char **argv) {
  const int32_t n = argc > 1 ? atoi(argv[1]) : 10000;
  const int32_t k = argc > 2 ? atoi(argv[2]) : 100;
  if (n < 100 || k < 1 || k > n / 10) stop("a grid of at least 100 cells and tiles of 10 cells");
  if (getenv("ORVEN_DATABASE") == nullptr) stop("ORVEN_DATABASE");
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = const_cast<char *>("rasterize_bench");

  // --- The session: schema, catalogue, directory ---
  const std::string schema = "bench_rasterize_" + std::to_string(getpid());
  char directory_template[] = "/tmp/rasterize_bench.XXXXXX";
  if (mkdtemp(directory_template) == nullptr) stop("mkdtemp");
  const std::string dir = directory_template;
  setenv("ORVEN_COMMON_DATA", dir.c_str(), 1);
  // Product group 0's rasters go under the data root's raster folder
  if (system(("mkdir -p -- '" + dir + "/data/common/raster'").c_str()) != 0) stop("data folders");
  unsetenv("ORVEN_SCRATCH_PATH");
  // The output is compressed where that pays, as scripts/run sets it
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "80", 0);
  setenv("ORVEN_SCHEMA", schema.c_str(), 1);
  if (psql("create schema " + schema) != 0) stop("create schema");
  PGconn *conn = PQconnectdb(("dbname=" + std::string(getenv("ORVEN_DATABASE"))).c_str());
  if (PQstatus(conn) != CONNECTION_OK) stop("connection");
  orven_test::create_catalogue(conn, schema);
  if (!ORVEN_database(GO_OPEN, nullptr)) stop("ORVEN_database");

  // --- Step 1: the layers ---
  const double span = n * RESOLUTION;
  const std::string blobs = dir + "/blobs", csv = dir + "/blobs.csv";
  if (!write_blobs(blobs, csv, k, span) ||
      orven_test::register_layer_file(1, true, "blobs", blobs + ".hdr", true, "bench") < 0)
    stop("the area layer");
  raster_header grid;
  bench::fill_header(&grid, n, 0, 4, 0, "grid", dir + "/grid.dat");
  printf("rasterize bench: %d x %d blobs of %d vertices onto %d x %d cells\n", k, k, VERTICES, n,
         n);
  fflush(stdout);

  // --- Step 2: rasterize_vector ---
  vector_header v;
  memset(&v, 0, sizeof v);
  init_vector_header(&v);
  if (!read_vector_header((blobs + ".hdr").c_str(), &v)) stop("vector header");
  // A product code of no layer: the note of the rasterized layer's name
  // that a registered code brings holds "Product code:", which the raster
  // header writer refuses as the name of another record
  v.product_code = 999999;
  char layer[] = "blobs_raster", filename[] = "blobs_raster.hdr";
  auto start = std::chrono::steady_clock::now();
  if (!rasterize_vector(1, &v, &grid, layer, filename)) stop("rasterize_vector");
  const double ours = seconds_since(start);
  free_vector_header(&v);
  char output[ORVEN_PATH_SIZE] = "";
  const int64_t our_cells =
      file_path(0, filename, output) ? filled_cells(output) : static_cast<int64_t>(-1);
  printf("rasterize_vector  %8.3f s  %12lld cells filled\n", ours,
         static_cast<long long>(our_cells));

  // --- Step 3: the peer ---
  int status = 0;
  if (system("command -v gdal_rasterize >/dev/null 2>&1") != 0) {
    printf("gdal_rasterize: not timed (GDAL not installed: scripts/setup --bench installs it)\n");
  } else {
    char extent[256];
    snprintf(extent, sizeof extent, "-te %.10f %.10f %.10f %.10f -ts %d %d", WEST, NORTH - span,
             WEST + span, NORTH, n, n);
    const std::string raw = dir + "/gdal.bin";
    const std::string command = "gdal_rasterize -q -a id -ot UInt32 -of ENVI -init 0 " +
                                std::string(extent) + " '" + csv + "' '" + raw + "'";
    start = std::chrono::steady_clock::now();
    const int result = system(command.c_str());
    const double peer = seconds_since(start);
    if (result != 0) {
      printf("gdal_rasterize failed (status %d)\n", result);
      status = 1;
    } else {
      const int64_t gdal_cells = filled_raw_cells(raw);
      printf("gdal_rasterize    %8.3f s  %12lld cells filled (%+.4f %% of ORVEN's)\n", peer,
             static_cast<long long>(gdal_cells),
             our_cells > 0 ? 100.0 * (gdal_cells - our_cells) / our_cells : 0.0);
      printf("ratio gdal_rasterize / rasterize_vector: %.2f (goal: at least 1, %s)\n", peer / ours,
             peer / ours >= 1 ? "met" : "NOT met");
    }
  }

  // --- Clean up ---
  free_raster_header(&grid);
  ORVEN_database(GO_CLOSE, nullptr);
  PQfinish(conn);
  psql("set client_min_messages to warning; drop schema " + schema + " cascade");
  system(("rm -rf -- '" + dir + "'").c_str());
  return status;
}
