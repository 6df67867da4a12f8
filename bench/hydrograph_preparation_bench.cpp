// Benchmark of the hydrograph's basin preparation at national size.
//   1. A 10,000 x 10,000 flow-direction raster written with the project's
//      writer and read back into the state: one basin over most of it whose
//      rivers run north and then west to an outlet in the north-west corner
//      (the sweeps' worst case), an edited strip along the eastern edge, flat
//      blocks, three upstream basins.  Each preparation stage is timed with
//      the growth of the peak memory it causes.
//   2. The accumulation's own sweeps (the literal procedure of the tests'
//      support) on a 1,000 x 1,000 cut of it and on the full grid turned to
//      drain south and east (few sweeps): same results, both ratios.
//   3. The stages on a 5,000 x 5,000 cut: a linear stage takes about a
//      quarter of the full time.
// Usage: hydrograph_preparation_bench [cells_per_side [literal_cut]]
#include "hydrograph_fixtures.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peak_megabytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// The synthetic basin on a seeded state of n x n cells.  north_west: rivers
// north then west to (1, 1); otherwise south then east to (n, n).
struct Basin {
  std::vector<double> upstream_area;
  std::vector<int32_t> entry_index;
};

Basin make_basin(int32_t n, bool north_west) {
  orven_test::seed_window(n, n, 1);
  Basin basin;
  const int32_t strip = 3;
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) {
      int64_t index = orven_test::cell(i, j);
      bool edited = north_west ? j > n - strip : j <= strip;
      basin_map[index] = edited ? -basin_id : basin_id;
      int16_t code;
      if (edited)
        code = 0;
      else if (north_west)
        code = i == 1 ? 7 : 1;
      else
        code = i == n ? 3 : 5;
      flow_map[index] = code;
      // Flat blocks of 40 x 40 cells on a diagonal pattern.
      slope_map[index] = ((i / 40 + j / 40) % 7 == 0) ? 0 : static_cast<int16_t>(1 + (i + j) % 9);
    }
  dp_index = static_cast<int32_t>(north_west ? orven_test::cell(1, 1) : orven_test::cell(n, n));
  for (int32_t k = 1; k <= 3; ++k) {
    basin.entry_index.push_back(static_cast<int32_t>(orven_test::cell(k * n / 4, n / 2)));
    basin.upstream_area.push_back(100.0 * k);
  }
  return basin;
}

void blank_accumulation() {
  for (int64_t k = 0; k <= max_index; ++k)
    accum_map[k] = flow_map[k] == flow_ndv ? accum_ndv : -1.0;
}

struct Timing {
  double seconds;
  double extra_megabytes;
  bool ok;
};

// User-mode processor seconds of the process so far: the work itself, free
// of the kernel's page handling and of waiting for a core on a shared
// machine.
double user_seconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6;
}

template <typename Call>
Timing timed(Call call) {
  double before = peak_megabytes();
  auto start = std::chrono::steady_clock::now();
  bool ok = call();
  return {seconds_since(start), peak_megabytes() - before, ok};
}

// Writes flow_map's window with the project's writer (1-byte cells) and
// reads it back row by row into flow_map, as the routing step loads it.
bool write_and_load(const std::string &directory, Timing *write, Timing *load) {
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  h.format_version = strdup(raster_header_version_10);
  h.description = strdup("benchmark flow directions");
  h.created_year = h.last_modified_year = h.start_year = h.stop_year = 2024;
  h.created_month = h.last_modified_month = h.start_month = h.stop_month = 1;
  h.created_day = h.last_modified_day = h.start_day = h.stop_day = 1;
  std::string header_path = directory + "/bench_flow.hdr";
  h.data_file_pathname = strdup((directory + "/bench_flow.dat").c_str());
  h.data_type = 0;
  h.data_bytes_per_pixel = 1;
  h.no_data_value = 255;
  h.number_of_columns = map_columns;
  h.number_of_rows = map_rows;
  h.x_axis_resolution = h.y_axis_resolution = orven_test::kSeedResolution;
  h.minimum_data_value = 0;
  h.maximum_data_value = 18;
  *write = timed([&] {
    if (!open_raster_file(RASTER_OPEN_CREATE, &h)) return false;
    for (int32_t i = 1; i <= map_rows; ++i) {
      for (int32_t j = 1; j <= map_columns; ++j) h.data[j - 1] = flow_map[orven_test::cell(i, j)];
      if (!write_raster_file(i - 1, &h)) return false;
    }
    return static_cast<bool>(close_raster_file(&h)) &&
           static_cast<bool>(write_raster_header(&header_path[0], &h));
  });
  free_raster_header(&h);
  init_raster_header(&h);
  *load = timed([&] {
    if (!read_raster_header(&header_path[0], &h) || !open_raster_file(RASTER_OPEN_READ, &h))
      return false;
    for (int32_t i = 1; i <= map_rows; ++i) {
      if (!read_raster_file(i - 1, &h)) return false;
      for (int32_t j = 1; j <= map_columns; ++j)
        flow_map[orven_test::cell(i, j)] = static_cast<int16_t>(h.data[j - 1]);
    }
    return static_cast<bool>(close_raster_file(&h));
  });
  remove_raster_file(&header_path[0], &h);
  free_raster_header(&h);
  return write->ok && load->ok;
}

struct Stages {
  Timing route, accumulate, grade;
};

Stages run_stages(Basin &basin) {
  Stages s;
  s.route = timed([] { return route_edited_cells(basin_id); });
  blank_accumulation();
  std::vector<double> areas = orven_test::seeded_row_areas();
  s.accumulate = timed([&] {
    return accumulate_cells(areas.data(), 3, basin.upstream_area.data(), basin.entry_index.data(),
                            -1.0);
  });
  s.grade = timed([&] { return grade_flat_cells(2, areas.data()); });
  return s;
}

void print_stage(const char *name, const Timing &t, int64_t cells) {
  printf("  %-28s %8.3f s  %10.1f Mcells/s  peak +%7.1f MB (%5.2f bytes/cell)%s\n", name, t.seconds,
         cells / t.seconds / 1e6, t.extra_megabytes, t.extra_megabytes * 1048576.0 / cells,
         t.ok ? "" : "  FAILED");
}

// The accumulation on the present state by the fast stage and by the
// literal sweeps; prints both and whether they agree to the bit.
void accumulation_peers(const char *what, Basin &basin) {
  const int64_t cells = static_cast<int64_t>(map_rows) * map_columns;
  std::vector<double> areas = orven_test::seeded_row_areas();
  blank_accumulation();
  Timing fast = timed([&] {
    return accumulate_cells(areas.data(), 3, basin.upstream_area.data(), basin.entry_index.data(),
                            -1.0);
  });
  std::vector<double> fast_result(accum_map, accum_map + max_index + 1);
  blank_accumulation();
  Timing literal = timed([&] {
    return orven_test::literal_accumulate_cells(areas.data(), 3, basin.upstream_area.data(),
                                                basin.entry_index.data(), -1.0);
  });
  bool same = memcmp(fast_result.data(), accum_map, sizeof(double) * (max_index + 1)) == 0;
  printf("%s (%d x %d):\n", what, map_rows, map_columns);
  print_stage("accumulation, dependency order", fast, cells);
  print_stage("accumulation, sweeps", literal, cells);
  printf("  ratio %.1f, results %s\n", literal.seconds / fast.seconds,
         same ? "identical" : "DIFFER");
}

// The speed reference of the accumulation: one plain pass in row order
// over the same codes, each cell adding its value and its row's area to the
// cell it drains into (right only where flow runs with the scan).  Writes
// over accum_map.
double single_pass_seconds() {
  std::vector<double> areas = orven_test::seeded_row_areas();
  const int64_t columns = number_of_columns;
  int64_t offset[9] = {0};
  for (int32_t d = 1; d <= 8; ++d) offset[d] = neighbour_offset(d, columns);
  auto start = std::chrono::steady_clock::now();
  for (int64_t i = 1; i <= map_rows; ++i) {
    const double area = areas[i];
    for (int64_t j = 1; j <= map_columns; ++j) {
      const int64_t index = i * columns + j;
      const int32_t d = pointed_direction(flow_map[index]);
      if (d == 0 || flow_map[index] == flow_ndv) continue;
      accum_map[index + offset[d]] += accum_map[index] + area;
    }
  }
  return seconds_since(start);
}

bool on_path(const char *program) {
  const char *path = getenv("PATH");
  if (path == nullptr) return false;
  std::string paths = path;
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    std::string candidate = paths.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  const int32_t n = argc > 1 ? atoi(argv[1]) : 10000;
  const int32_t cut = argc > 2 ? atoi(argv[2]) : 1000;
  user_msg.destination = UM_STDOUT;
  user_msg.module = "hydrograph_preparation_bench";
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/hydrograph_bench.XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  const std::string directory = pattern;

  // --- 1. The national basin ---
  double base = peak_megabytes();
  Basin basin = make_basin(n, true);
  const int64_t cells = static_cast<int64_t>(n) * n;
  printf("Basin of %d x %d cells, rivers north then west; state grids %.1f MB (%.1f bytes/cell)\n",
         n, n, peak_megabytes() - base, (peak_megabytes() - base) * 1048576.0 / cells);
  Timing write{}, load{};
  bool written = write_and_load(directory, &write, &load);
  rmdir(directory.c_str());
  if (!written) {
    printf("writing or reading the flow raster failed\n");
    return 1;
  }
  print_stage("flow raster written", write, cells);
  print_stage("flow raster loaded", load, cells);
  Stages full = run_stages(basin);
  print_stage("routing (edited strip)", full.route, cells);
  print_stage("accumulation", full.accumulate, cells);
  print_stage("grading of flat areas", full.grade, cells);
  const double outlet = accum_map[dp_index];
  // The machine is shared: rounds of the accumulation and the single pass
  // in turn, their medians compared.
  std::vector<double> accumulation_rounds, single_rounds, accumulation_user, single_user;
  std::vector<double> areas = orven_test::seeded_row_areas();
  for (int round = 0; round < 5; ++round) {
    blank_accumulation();
    double user = user_seconds();
    accumulation_rounds.push_back(timed([&] {
                                    return accumulate_cells(areas.data(), 3,
                                                            basin.upstream_area.data(),
                                                            basin.entry_index.data(), -1.0);
                                  }).seconds);
    accumulation_user.push_back(user_seconds() - user);
    user = user_seconds();
    single_rounds.push_back(single_pass_seconds());
    single_user.push_back(user_seconds() - user);
  }
  for (auto *rounds : {&accumulation_rounds, &single_rounds, &accumulation_user, &single_user})
    std::sort(rounds->begin(), rounds->end());
  const double accumulation = accumulation_rounds[2], single = single_rounds[2];
  printf("  %-28s %8.3f s  %10.1f Mcells/s (median of 5; user time %.3f s)\n", "accumulation again",
         accumulation, cells / accumulation / 1e6, accumulation_user[2]);
  printf("  %-28s %8.3f s  %10.1f Mcells/s (median of 5; user time %.3f s)\n",
         "single pass over the codes", single, cells / single / 1e6, single_user[2]);
  printf(
      "  accumulation takes %.2f times the single pass, %.2f times in user time (goal at most "
      "1.2)\n",
      accumulation / single, accumulation_user[2] / single_user[2]);

  // --- 3. Linear growth: a 5,000 x 5,000 cut ---
  const int32_t half = n / 2;
  Basin half_basin = make_basin(half, true);
  Stages part = run_stages(half_basin);
  printf(
      "%d x %d cut (a quarter of the cells): time ratios full/cut routing %.2f, accumulation "
      "%.2f, grading %.2f (4 for linear)\n",
      half, half, full.route.seconds / part.route.seconds,
      full.accumulate.seconds / part.accumulate.seconds, full.grade.seconds / part.grade.seconds);

  // --- 2. The sweeps ---
  Basin cut_basin = make_basin(cut, true);
  accumulation_peers("Cut draining north and west", cut_basin);
  Basin south_east = make_basin(n, false);
  accumulation_peers("Full grid draining south and east", south_east);

  printf("Outlet accumulation of the national basin: %.3f km2\n", outlet);
  if (on_path("r.accumulate"))
    printf(
        "r.accumulate is on the PATH; this benchmark does not start it (no comparable input "
        "written for it)\n");
  else
    printf("No GRASS peer ran: r.accumulate (an add-on, not in grass-core) is not on the PATH\n");
  printf(
      "Goals: accumulation at least 50 Mcells/s, at most about 10 bytes/cell beyond the state's "
      "grids\n");
  init_hydrograph_externals(GO_TERMINATE);
  return 0;
}
