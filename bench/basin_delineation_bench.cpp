// Benchmark of whole delineations (delineate_basin, option 0) on a national
// flow layer, beside GRASS GIS r.water.outlet on the same directions.
//   1. A seeded generator draws an n x n flow layer (default 10,000) inside
//      a frame of two cells of no data: a fractal surface (octaves of value
//      noise) drained by a priority flood to one outlet near the south-east
//      corner, so that basins follow valleys and divides as on a real DEM;
//      every 97th cell of the diagonals is non-contributing.  The
//      accumulation layer holds the true counts.
//   2. Three outlets whose basins hold about 28 M, 5 M and 0.5 M cells
//      (n = 10,000; scaled by the area for other sizes), none inside
//      another, are delineated one after the other into a new basin layer.
//      Printed per basin: its cells, the whole call's time, the labelling's
//      share and its rate (goal: at least 50 M basin cells/s).
//   3. The same outlets with r.water.outlet (GRASS code = (3 - code) mod 8,
//      0 written as 8; codes 11 to 18 less 10; no data null) in a temporary
//      GRASS location, timed around the module alone; its cell counts are
//      checked against the delineation's.  Printed: the ratio of the times
//      (goal: ORVEN at least 3 times faster at every size).  Skipped with a
//      note where GRASS is not installed (scripts/setup --bench).
// Needs the database of ORVEN_DATABASE (libpq's variables).
// Usage: basin_delineation_bench [cells_per_side [seed]]
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "basin_bench_support.h"
#include "delineate_internal.h"

// The time of each step inside the call, taken by wrapping the steps'
// symbols at link time (bench/CMakeLists.txt): the library stays as it is.
namespace {
enum step { LABELLING, ENCLOSED, AREAS, LINKS, OUTLINE, ROWS, TERRAIN, SMOOTHING, STEPS };
const char *const STEP_NAMES[STEPS] = {"labelling", "enclosed", "areas",   "links",
                                       "outline",   "rows",     "terrain", "smoothing"};
double step_seconds[STEPS];
// Times one call of a step.
struct step_timer {
  step s;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~step_timer() {
    step_seconds[s] +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};
}  // namespace

extern "C" {
Boolean __real__Z18delineate_basin_08P20basin_info_structureccjjicj(basin_info *, char, char,
                                                                    uint32_t, uint32_t, int32_t,
                                                                    char, uint32_t);
Boolean __wrap__Z18delineate_basin_08P20basin_info_structureccjjicj(
    basin_info *basin1, char ror_basin, char include_nca, uint32_t basin_id, uint32_t ror_basin_id,
    int32_t ror_elevation, char ndv, uint32_t original_id) {
  step_timer t{LABELLING};
  return __real__Z18delineate_basin_08P20basin_info_structureccjjicj(
      basin1, ror_basin, include_nca, basin_id, ror_basin_id, ror_elevation, ndv, original_id);
}
Boolean __real__Z18delineate_basin_09ccjj(char, char, uint32_t, uint32_t);
Boolean __wrap__Z18delineate_basin_09ccjj(char a, char b, uint32_t c, uint32_t d) {
  step_timer t{ENCLOSED};
  return __real__Z18delineate_basin_09ccjj(a, b, c, d);
}
Boolean __real__Z18delineate_basin_11jj(uint32_t, uint32_t);
Boolean __wrap__Z18delineate_basin_11jj(uint32_t a, uint32_t b) {
  step_timer t{AREAS};
  return __real__Z18delineate_basin_11jj(a, b);
}
Boolean __real__Z18delineate_basin_12jj(uint32_t, uint32_t);
Boolean __wrap__Z18delineate_basin_12jj(uint32_t a, uint32_t b) {
  step_timer t{LINKS};
  return __real__Z18delineate_basin_12jj(a, b);
}
Boolean __real__Z18delineate_basin_13ccjj(char, char, uint32_t, uint32_t);
Boolean __wrap__Z18delineate_basin_13ccjj(char a, char b, uint32_t c, uint32_t d) {
  step_timer t{OUTLINE};
  return __real__Z18delineate_basin_13ccjj(a, b, c, d);
}
Boolean __real__Z18delineate_basin_14P20basin_info_structureiiddcic(basin_info *, int32_t, int32_t,
                                                                    double, double, char, int32_t,
                                                                    char);
Boolean __wrap__Z18delineate_basin_14P20basin_info_structureiiddcic(basin_info *a, int32_t b,
                                                                    int32_t c, double d, double e,
                                                                    char f, int32_t g, char h) {
  step_timer t{ROWS};
  return __real__Z18delineate_basin_14P20basin_info_structureiiddcic(a, b, c, d, e, f, g, h);
}
Boolean __real__Z9basin_geoiPiPdS0_S0_S0_S0_S0_S0_S0_S0_S0_(int32_t, int32_t *, double *, double *,
                                                            double *, double *, double *, double *,
                                                            double *, double *, double *, double *);
Boolean __wrap__Z9basin_geoiPiPdS0_S0_S0_S0_S0_S0_S0_S0_S0_(int32_t a, int32_t *b, double *c,
                                                            double *d, double *e, double *f,
                                                            double *g, double *h, double *i,
                                                            double *j, double *k, double *l) {
  step_timer t{TERRAIN};
  return __real__Z9basin_geoiPiPdS0_S0_S0_S0_S0_S0_S0_S0_S0_(a, b, c, d, e, f, g, h, i, j, k, l);
}
Boolean __real__Z12pretty_basindddd(double, double, double, double);
Boolean __wrap__Z12pretty_basindddd(double a, double b, double c, double d) {
  step_timer t{SMOOTHING};
  return __real__Z12pretty_basindddd(a, b, c, d);
}
}

namespace {

using bench::seconds_since;
using bench::stop;

const double WEST = -100, NORTH = 45, RESOLUTION = 0.0001;  // as bench::write_and_open
const uint8_t NO_FLOW = 255;

// A small seeded generator (splitmix64): the same layer on every machine.
struct generator {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

// The flow layer as codes (1 to 8, 11 to 18, NO_FLOW) and each cell's
// accumulation (the cells draining through it, itself included).
struct drainage {
  int32_t n = 0;
  std::vector<uint8_t> code;
  std::vector<uint32_t> accumulation;
  int64_t index(int32_t row, int32_t column) const {
    return static_cast<int64_t>(row) * n + column;
  }
  // The cell a cell drains to, -1 at the outlet.
  int64_t downstream(int64_t i) const {
    int32_t row_step = 0, column_step = 0;
    const int c = code[i] > 10 ? code[i] - 10 : code[i];
    if (!flow_step(c, &row_step, &column_step)) return -1;
    const int32_t row = static_cast<int32_t>(i / n) + row_step;
    const int32_t column = static_cast<int32_t>(i % n) + column_step;
    if (code[index(row, column)] == NO_FLOW) return -1;
    return index(row, column);
  }
};

// A fractal surface: octaves of value noise on lattices of 2048 down to 8
// cells, each octave's amplitude falling with its lattice (rougher at
// small scales as real relief is), hashed from the seed.
struct relief {
  uint64_t seed;
  double lattice_value(int64_t x, int64_t y, int octave) const {
    generator g{seed ^ (static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ULL) ^
                (static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4FULL) ^
                (static_cast<uint64_t>(octave) << 56)};
    return static_cast<double>(g.next() >> 11) / 9007199254740992.0;
  }
  // The heights of one row.
  void row(int32_t r, int32_t n, float *out) const {
    std::fill(out, out + n, 0.0f);
    int octave = 0;
    for (int32_t spacing = 2048; spacing >= 8; spacing /= 2, ++octave) {
      const double amplitude = std::pow(spacing / 2048.0, 0.7) * 1000.0;
      const int64_t y0 = r / spacing;
      const double fy = static_cast<double>(r % spacing) / spacing;
      for (int32_t c0 = 0; c0 < n; c0 += spacing) {
        const int64_t x0 = c0 / spacing;
        const double a = lattice_value(x0, y0, octave), b = lattice_value(x0 + 1, y0, octave);
        const double cc = lattice_value(x0, y0 + 1, octave),
                     dd = lattice_value(x0 + 1, y0 + 1, octave);
        const double top_step = (b - a) / spacing, bottom_step = (dd - cc) / spacing;
        double top = a, bottom = cc;
        for (int32_t c = c0; c < std::min(c0 + spacing, n); ++c) {
          out[c] += static_cast<float>(amplitude * (top + (bottom - top) * fy));
          top += top_step;
          bottom += bottom_step;
        }
      }
    }
  }
};

// Step 1: the drainage of the fractal surface towards one outlet at
// (n - 3, n - 3), by a priority flood (cells taken lowest first, each new
// neighbour draining to the cell that reached it, depressions filled on
// the way), then the accumulation in the reverse of the taking order
// (every cell after the one it drains to).
void generate(int32_t n, uint64_t seed, drainage *d) {
  static const int32_t ROWS[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  static const int32_t COLUMNS[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  // The code of the step from a neighbour in direction k back to the cell
  // that reached it.
  int back[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 8; ++k)
    for (int code = 1; code <= 8; ++code) {
      int32_t row_step = 0, column_step = 0;
      flow_step(code, &row_step, &column_step);
      if (row_step == -ROWS[k] && column_step == -COLUMNS[k]) back[k] = code;
    }
  d->n = n;
  std::vector<float> height(static_cast<size_t>(n) * n);
  const relief surface{seed};
  for (int32_t r = 0; r < n; ++r) surface.row(r, n, &height[static_cast<size_t>(r) * n]);
  d->code.assign(static_cast<size_t>(n) * n, NO_FLOW);
  std::vector<uint32_t> order;
  order.reserve(static_cast<size_t>(n - 4) * (n - 4));
  // The open cells, lowest first (ties by index, so the order is the same
  // everywhere)
  typedef std::pair<float, uint32_t> open_cell;
  std::priority_queue<open_cell, std::vector<open_cell>, std::greater<open_cell>> open;
  const int64_t outlet = d->index(n - 3, n - 3);
  d->code[outlet] = 4;  // south-east, into the frame
  open.push({height[outlet], static_cast<uint32_t>(outlet)});
  while (!open.empty()) {
    const open_cell top = open.top();
    open.pop();
    const int64_t i = top.second;
    order.push_back(top.second);
    const int32_t row = static_cast<int32_t>(i / n), column = static_cast<int32_t>(i % n);
    for (int k = 0; k < 8; ++k) {
      const int32_t nr = row + ROWS[k], nc = column + COLUMNS[k];
      if (nr < 2 || nr > n - 3 || nc < 2 || nc > n - 3) continue;
      const int64_t j = d->index(nr, nc);
      if (d->code[j] != NO_FLOW) continue;
      d->code[j] = static_cast<uint8_t>(back[k] + ((nr + nc) % 97 == 0 ? 10 : 0));
      // A cell in a depression is raised to its spill height
      open.push({std::max(height[j], top.first), static_cast<uint32_t>(j)});
    }
  }
  std::vector<float>().swap(height);
  d->accumulation.assign(static_cast<size_t>(n) * n, 0);
  for (size_t k = order.size(); k-- > 0;) {
    const int64_t i = order[k];
    d->accumulation[i] += 1;
    const int64_t j = d->downstream(i);
    if (j >= 0) d->accumulation[j] += d->accumulation[i];
  }
}

// Whether cell a drains through cell b.
bool drains_through(const drainage &d, int64_t a, int64_t b) {
  for (int64_t i = a; i >= 0; i = d.downstream(i))
    if (i == b) return true;
  return false;
}

// Step 2's outlets: for each target the cell whose accumulation comes
// nearest, away from the outlets already chosen (neither inside the
// other's basin).
std::vector<int64_t> choose_outlets(const drainage &d, const std::vector<double> &targets) {
  std::vector<int64_t> chosen;
  for (double target : targets) {
    int64_t best = -1;
    double best_gap = 1e300;
    for (int64_t i = 0; i < static_cast<int64_t>(d.code.size()); ++i) {
      if (d.code[i] == NO_FLOW || d.code[i] > 10) continue;
      const double gap = std::fabs(d.accumulation[i] - target);
      if (gap >= best_gap) continue;
      bool apart = true;
      for (int64_t c : chosen)
        if (drains_through(d, i, c) || drains_through(d, c, i)) apart = false;
      if (!apart) continue;
      best = i;
      best_gap = gap;
    }
    if (best < 0) stop("an outlet for every basin size");
    chosen.push_back(best);
  }
  return chosen;
}

double cell_x(int32_t column) {
  return WEST + (column + 0.5) * RESOLUTION;
}
double cell_y(int32_t row) {
  return NORTH - (row + 0.5) * RESOLUTION;
}

// The cells of basin b (either sign) in the whole basin raster.
int64_t labelled_cells(int32_t b) {
  raster_header *raster = &basin_raster_header;
  int64_t count = 0;
  for (int32_t row = 0; row < raster->number_of_rows; ++row) {
    if (!read_raster_file(row, raster)) stop("basin raster read");
    for (int32_t column = 0; column < raster->number_of_columns; ++column)
      if (std::abs(raster->data[column]) == b) ++count;
  }
  return count;
}

struct outcome {
  int64_t cells = 0;
  double seconds = 0, labelling = 0;
  int64_t grass_cells = -1;
  double grass_seconds = 0;
};

// Step 3: r.water.outlet at each outlet in a temporary location, the
// layer imported first (not timed).  False when GRASS is not there or
// fails.
bool run_grass(const std::string &dir, const drainage &d, const std::vector<int64_t> &outlets,
               std::vector<outcome> *results) {
  if (system("command -v grass >/dev/null 2>&1") != 0) return false;
  const int32_t n = d.n;
  const std::string script = dir + "/grass.sh", log = dir + "/grass.log";
  {
    std::ofstream out(script);
    out.precision(12);
    out << "set -e\n"
        << "r.in.bin --quiet input='" << dir << "/flow.dat' output=f bytes=1 rows=" << n
        << " cols=" << n << " north=" << NORTH << " south=" << NORTH - n * RESOLUTION
        << " west=" << WEST << " east=" << WEST + n * RESOLUTION << "\n"
        << "g.region --quiet raster=f\n"
        << "r.mapcalc --quiet expression='c = if(f >= 11 && f <= 18, f - 10, if(f >= 1 && f <= 8, "
           "f, null()))'\n"
        << "r.mapcalc --quiet expression='g = if((3 - c + 8) % 8 == 0, 8, (3 - c + 8) % 8)'\n";
    for (size_t k = 0; k < outlets.size(); ++k) {
      const int32_t row = static_cast<int32_t>(outlets[k] / n);
      const int32_t column = static_cast<int32_t>(outlets[k] % n);
      out << "start=$(date +%s.%N)\n"
          << "r.water.outlet --quiet --overwrite input=g output=w" << k
          << " coordinates=" << cell_x(column) << "," << cell_y(row) << "\n"
          << "end=$(date +%s.%N)\n"
          << "echo \"OUTLET " << k << " $start $end $(r.univar -g map=w" << k
          << " | sed -n 's/^n=//p')\"\n";
    }
  }
  const std::string command =
      "grass --tmp-location XY --exec bash '" + script + "' >'" + log + "' 2>&1";
  const int status = system(command.c_str());
  std::ifstream in(log);
  std::string line;
  int found = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag;
    size_t k = 0;
    double start = 0, end = 0;
    int64_t cells = -1;
    if (!(words >> tag >> k >> start >> end >> cells) || tag != "OUTLET" || k >= results->size())
      continue;
    (*results)[k].grass_seconds = end - start;
    (*results)[k].grass_cells = cells;
    ++found;
  }
  if (status != 0 || found != static_cast<int>(outlets.size())) {
    fprintf(stderr, "GRASS run failed (status %d); its log: %s\n", status, log.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const int32_t n = argc > 1 ? atoi(argv[1]) : 10000;
  const uint64_t seed = argc > 2 ? strtoull(argv[2], nullptr, 10) : 20260101;
  if (n < 200) stop("a grid of at least 200 cells per side");
  const double scale = static_cast<double>(n) * n / 1e8;
  const std::vector<double> targets = {28e6 * scale, 5e6 * scale, 0.5e6 * scale};

  // --- The session: database and scratch directory ---
  const std::string dir = bench::open_basin_session("basin_delineation");

  // --- Step 1: the layers ---
  printf("Generating the %d x %d flow layer (seed %" PRIu64 ") ...\n", n, n, seed);
  fflush(stdout);
  drainage d;
  generate(n, seed, &d);
  const std::vector<int64_t> outlets = choose_outlets(d, targets);
  bench::write_and_open(dir + "/flow.hdr", n, 0, 1, NO_FLOW, "Flat-area-routed flow directions",
                        RASTER_OPEN_UPDATE, &flow_header, [&](int32_t r, int32_t c) {
                          return static_cast<double>(d.code[d.index(r, c)]);
                        });
  bench::write_and_open(dir + "/dem.hdr", n, -1, 2, -32768, "Depression-filled elevations",
                        RASTER_OPEN_READ, &dem_header,
                        [&](int32_t r, int32_t c) { return 30000.0 - r - c; });
  bench::write_and_open(dir + "/accumulation.hdr", n, 1, 4, -1, "Flow accumulations",
                        RASTER_OPEN_READ, &accumulation_header, [&](int32_t r, int32_t c) {
                          const uint32_t a = d.accumulation[d.index(r, c)];
                          return a == 0 ? -1.0 : static_cast<double>(a);
                        });
  bench::write_and_open(dir + "/slope.hdr", n, -1, 2, -32768, "Slopes", RASTER_OPEN_READ,
                        &slope_header, [](int32_t, int32_t) { return 3.0; });
  bench::write_and_open(dir + "/aspect.hdr", n, -1, 2, -32768, "Aspects", RASTER_OPEN_READ,
                        &aspect_header, [](int32_t, int32_t) { return 135.0; });
  bench::open_basin_layers(dir, n);

  // --- Step 2: the delineations ---
  std::vector<outcome> results(outlets.size());
  printf("\n%-10s %12s %10s %10s %14s\n", "basin", "cells", "call s", "labelling", "labelling M/s");
  for (size_t k = 0; k < outlets.size(); ++k) {
    const int32_t row = static_cast<int32_t>(outlets[k] / n);
    const int32_t column = static_cast<int32_t>(outlets[k] % n);
    const std::string name = "B" + std::to_string(k + 1);
    basin_info basin = bench::bench_basin(name.c_str(), ("C" + std::to_string(k + 1)).c_str());
    basin_info reservoir;
    memset(&reservoir, 0, sizeof reservoir);
    std::fill(step_seconds, step_seconds + STEPS, 0.0);
    const auto start = std::chrono::steady_clock::now();
    if (delineate_basin(0, 0, 1, cell_x(column), cell_y(row), 0, 0, 0, 1e300, &basin, &reservoir) !=
        0)
      stop("delineate_basin");
    outcome &o = results[k];
    o.seconds = seconds_since(start);
    o.labelling = step_seconds[LABELLING];
    o.cells = labelled_cells(basin.obj_id);
    printf("%-10s %12" PRId64 " %10.3f %10.3f %14.1f\n", name.c_str(), o.cells, o.seconds,
           o.labelling, o.cells / o.labelling / 1e6);
    printf("           steps:");
    // The terrain statistics are part of the rows' step
    for (int s = 0; s < STEPS; ++s) printf(" %s %.3f", STEP_NAMES[s], step_seconds[s]);
    printf(" (rows without terrain %.3f)\n", step_seconds[ROWS] - step_seconds[TERRAIN]);
    fflush(stdout);
  }

  // --- Step 3: the peer ---
  printf("\nGRASS GIS r.water.outlet on the same directions:\n");
  fflush(stdout);
  int status = 0;
  if (!run_grass(dir, d, outlets, &results)) {
    printf("  not timed (GRASS GIS not installed or failed: scripts/setup --bench installs it)\n");
  } else {
    printf("%-10s %12s %10s %10s %8s  %s\n", "basin", "GRASS cells", "GRASS s", "ORVEN s", "ratio",
           "goal: ratio >= 3, labelling >= 50 M cells/s");
    for (size_t k = 0; k < results.size(); ++k) {
      const outcome &o = results[k];
      const double ratio = o.grass_seconds / o.seconds;
      const bool same = o.grass_cells == o.cells;
      if (!same) status = 1;
      printf("B%-9zu %12" PRId64 " %10.3f %10.3f %8.2f  %s, %s%s\n", k + 1, o.grass_cells,
             o.grass_seconds, o.seconds, ratio, ratio >= 3 ? "met" : "NOT met",
             o.cells / o.labelling >= 50e6 ? "met" : "NOT met",
             same ? "" : " (CELL COUNTS DIFFER)");
    }
  }

  // --- Clean up ---
  bench::close_basin_session(dir);
  return status;
}
