// Benchmark of the basin labelling (delineate_basin_08) on synthetic flow
// rasters written with the project's writer.
//   1. Grids of n/4, n/2 and n cells a side (default n = 10,000) whose basin
//      covers all but the two outermost rows and columns: rivers run south
//      and then east to an outlet near the south-east corner, with a
//      diagonal pattern of non-contributing cells that join the basin.  Each
//      labelling is timed from its first row read to the header written;
//      printed: basin cells per second and the growth of the peak memory per
//      cell of the basin's window.  Linear work shows as the same rate at
//      every size.
//   2. The same grid at a small size labelled by the literal sweeps of the
//      tests' support and by the library: the same labels, both times and
//      their ratio (south-east drainage is the sweeps' worst case: each sweep
//      adds one cell along every river).
// GRASS GIS r.water.outlet is not timed here: without it installed the
// comparison is skipped with a note.
// Usage: basin_labelling_bench [cells_per_side [literal_cells_per_side]]
#include "basin_world.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "delineate_internal.h"
#include "literal_delineation.h"

namespace {

namespace d = delineation;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peak_megabytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// The flow code of a cell of the n x n grid: south to the last basin row,
// then east to the outlet at (n - 3, n - 3); no data on the two outermost
// rows and columns; every 97th diagonal non-contributing.
double flow_code(int32_t n, int32_t row, int32_t column) {
  if (row < 2 || row > n - 3 || column < 2 || column > n - 3) return 255;
  const double code = row < n - 3 ? 5 : 3;
  return (row + column) % 97 == 0 ? code + 10 : code;
}

bool write_raster(const std::string &path, int32_t n, const basin_test::raster_kind &kind,
                  bool flow) {
  basin_test::world_grid grid{n, n, -100.0, 40.0, 0.001};
  raster_header h;
  basin_test::fill_raster_header(&h, grid, kind);
  const std::string data = path.substr(0, path.size() - 4) + ".dat";
  h.data_file_pathname = strdup(data.c_str());
  // An empty basin raster has the range 1 to 1, as a new basin layer.
  h.minimum_data_value = flow ? 3 : 1;
  h.maximum_data_value = flow ? 15 : 1;
  bool ok = open_raster_file(RASTER_OPEN_CREATE, &h);
  for (int32_t r = 0; ok && r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) h.data[c] = flow ? flow_code(n, r, c) : kind.no_data;
    ok = write_raster_file(r, &h);
  }
  ok = close_raster_file(&h) && ok;
  std::string p = path;
  ok = ok && write_raster_header(&p[0], &h);
  free_raster_header(&h);
  return ok;
}

// The working layers of one grid in a directory of its own.
struct bench_grid {
  int32_t n = 0;
  std::string dir;

  bool open(int32_t size) {
    n = size;
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/labelling_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return false;
    dir = name.data();
    const std::string flow = dir + "/flow.hdr", basin = dir + "/basin.hdr";
    if (!write_raster(flow, n, basin_test::FLOW_KIND, true) ||
        !write_raster(basin, n, basin_test::BASIN_RASTER_KIND, false))
      return false;
    std::string f = flow, b = basin;
    memset(&flow_header, 0, sizeof flow_header);
    init_raster_header(&flow_header);
    memset(&basin_raster_header, 0, sizeof basin_raster_header);
    init_raster_header(&basin_raster_header);
    // Without a reservoir the labelling reads only the DEM's grid.
    memset(&dem_header, 0, sizeof dem_header);
    init_raster_header(&dem_header);
    if (!read_raster_header(&f[0], &flow_header) ||
        !open_raster_file(RASTER_OPEN_READ, &flow_header) ||
        !read_raster_header(&b[0], &basin_raster_header) ||
        !open_raster_file(RASTER_OPEN_UPDATE, &basin_raster_header) ||
        !read_raster_header(&f[0], &dem_header))
      return false;
    snprintf(raster_header_path, sizeof raster_header_path, "%s", basin.c_str());
    rfc_number_intervalss = static_cast<int32_t *>(malloc(sizeof(int32_t) * n));
    rfc_intervalss = static_cast<int32_t **>(malloc(sizeof(int32_t *) * n));
    for (int32_t r = 0; r < n; ++r) {
      rfc_number_intervalss[r] = 1;
      rfc_intervalss[r] = static_cast<int32_t *>(malloc(sizeof(int32_t) * 2));
      rfc_intervalss[r][0] = 0;
      rfc_intervalss[r][1] = n - 1;
    }
    d::adj_lon = column_to_x(n - 3, &basin_raster_header);
    d::adj_lat = row_to_y(n - 3, &basin_raster_header);
    return true;
  }

  // The basin raster empty again.
  bool clear() {
    for (int32_t r = 0; r < n; ++r) {
      for (int32_t c = 0; c < n; ++c) basin_raster_header.data[c] = 0;
      if (!write_raster_file(r, &basin_raster_header)) return false;
    }
    basin_raster_header.minimum_data_value = basin_raster_header.maximum_data_value = 1;
    return true;
  }

  std::vector<double> cells() {
    std::vector<double> all;
    for (int32_t r = 0; r < n; ++r) {
      read_raster_file(r, &basin_raster_header);
      all.insert(all.end(), basin_raster_header.data, basin_raster_header.data + n);
    }
    return all;
  }

  void close() {
    for (int32_t r = 0; r < n && rfc_intervalss != nullptr; ++r) free(rfc_intervalss[r]);
    free(rfc_intervalss);
    free(rfc_number_intervalss);
    rfc_intervalss = nullptr;
    rfc_number_intervalss = nullptr;
    close_raster_file(&flow_header);
    close_raster_file(&basin_raster_header);
    free_raster_header(&flow_header);
    free_raster_header(&basin_raster_header);
    free_raster_header(&dem_header);
    if (!dir.empty()) {
      for (const char *name : {"flow.hdr", "flow.dat", "basin.hdr", "basin.dat"})
        unlink((dir + "/" + name).c_str());
      rmdir(dir.c_str());
    }
  }
};

basin_info bench_basin() {
  basin_info basin;
  memset(&basin, 0, sizeof basin);
  strcpy(basin.name, "BENCH");
  return basin;
}

// Labels grid n with the library; false on any failure.
bool time_library(int32_t n) {
  bench_grid grid;
  if (!grid.open(n)) {
    fprintf(stderr, "could not write the %d x %d grid\n", n, n);
    grid.close();
    return false;
  }
  basin_info basin = bench_basin();
  const double peak_before = peak_megabytes();
  const auto start = std::chrono::steady_clock::now();
  const Boolean ok = delineate_basin_08(&basin, 0, 1, 7, 0, 0, 1, 0);
  const double seconds = seconds_since(start);
  const double peak_after = peak_megabytes();
  const double cells = static_cast<double>(n - 4) * (n - 4);
  const double window = static_cast<double>(d::max_basin_row - d::min_basin_row + 1) *
                        (d::max_basin_column - d::min_basin_column + 1);
  printf("%6d x %-6d %8.3f s  %7.1f million basin cells/s  peak +%.2f bytes/window cell%s\n", n, n,
         seconds, cells / seconds / 1e6, (peak_after - peak_before) * 1048576.0 / window,
         ok ? "" : "  (FAILED)");
  grid.close();
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  const int32_t n = argc > 1 ? atoi(argv[1]) : 10000;
  const int32_t small = argc > 2 ? atoi(argv[2]) : 300;
  user_msg.destination = UM_STDOUT;
  user_msg.module = const_cast<char *>("QUENDA");  // no progress hints

  printf("Labelling from the first row read to the header written:\n");
  for (int32_t size : {n / 4, n / 2, n})
    if (!time_library(size)) return 1;

  printf("\nLiteral sweeps against the library on %d x %d:\n", small, small);
  bench_grid grid;
  if (!grid.open(small)) return 1;
  basin_info basin = bench_basin();
  auto start = std::chrono::steady_clock::now();
  const Boolean literal_ok = basin_test::literal_delineate_basin_08(&basin, 0, 1, 7, 0, 0, 1, 0);
  const double literal_seconds = seconds_since(start);
  const std::vector<double> literal_cells = grid.cells();
  grid.clear();
  start = std::chrono::steady_clock::now();
  const Boolean library_ok = delineate_basin_08(&basin, 0, 1, 7, 0, 0, 1, 0);
  const double library_seconds = seconds_since(start);
  const bool same = literal_ok && library_ok && grid.cells() == literal_cells;
  grid.close();
  printf("  sweeps %.3f s, library %.3f s: %.0f times faster, labels %s\n", literal_seconds,
         library_seconds, literal_seconds / library_seconds, same ? "the same" : "DIFFER");

  printf("\nGRASS GIS r.water.outlet: not timed (%s)\n",
         system("command -v r.water.outlet >/dev/null 2>&1") == 0
             ? "its timing is not built into this benchmark"
             : "not installed");
  return same ? 0 : 1;
}
