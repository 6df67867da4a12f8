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
//      Printed per basin: its cells, the whole call's wall and processor
//      time, each step's processor time, the labelling's and its rate
//      (goal: at least 50 M basin cells/s of processor time), and the
//      memory the journal took for what the call overwrote, per cell it
//      wrote, and the processor time it took to keep those cells.
//   3. The same outlets with r.water.outlet (GRASS code = (3 - code) mod 8,
//      0 written as 8; codes 11 to 18 less 10; no data null) in a temporary
//      GRASS location, timed around the module alone; its cell counts are
//      checked against the delineation's.  Printed: the ratios of the wall
//      and of the processor times (user + system; goal, on processor time,
//      the machine being shared: ORVEN at least 3 times faster at every
//      size).  Skipped with a
//      note where GRASS is not installed (scripts/setup --bench).
// Needs the database of ORVEN_DATABASE (libpq's variables).
// Usage: basin_delineation_bench [cells_per_side [seed]]
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basin_bench_support.h"
#include "delineate_internal.h"

// The processor time of each step inside the call, taken by wrapping the
// steps' symbols at link time (bench/CMakeLists.txt): the library stays as
// it is.
namespace {
// The process's processor time (user + system), seconds.
double cpu_now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
enum step {
  LABELLING,
  ENCLOSED,
  AREAS,
  LINKS,
  OUTLINE,
  ROWS,
  TERRAIN,
  SMOOTHING,
  STEPS,
  JOURNAL = STEPS,  // the keeping of overwritten cells, inside the steps
  TIMED
};
const char *const STEP_NAMES[STEPS] = {"labelling", "enclosed", "areas",   "links",
                                       "outline",   "rows",     "terrain", "smoothing"};
double step_seconds[TIMED];
// Times one call of a step.
struct step_timer {
  step s;
  double start = cpu_now();
  ~step_timer() { step_seconds[s] += cpu_now() - start; }
};
// The journal keeps cells once per row a step writes, some hundred thousand
// times in a large call, where the processor clock would weigh on the step
// it is inside (a system call of about 2 us on a virtual machine); the keep
// only copies from the page cache and never waits, so the monotonic clock
// (no system call) gives its processor time.
double monotonic_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
struct keep_timer {
  double start = monotonic_now();
  ~keep_timer() { step_seconds[JOURNAL] += monotonic_now() - start; }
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
void __real__Z23edit_journal_keep_cellsPK23raster_header_structureiii(const raster_header *,
                                                                      int32_t, int32_t, int32_t);
void __wrap__Z23edit_journal_keep_cellsPK23raster_header_structureiii(const raster_header *h,
                                                                      int32_t row, int32_t first,
                                                                      int32_t last) {
  keep_timer t;
  __real__Z23edit_journal_keep_cellsPK23raster_header_structureiii(h, row, first, last);
}
Boolean __real__Z12pretty_basindddd(double, double, double, double);
Boolean __wrap__Z12pretty_basindddd(double a, double b, double c, double d) {
  step_timer t{SMOOTHING};
  return __real__Z12pretty_basindddd(a, b, c, d);
}
}

namespace {

using bench::cell_x;
using bench::cell_y;
using bench::drainage;
using bench::NO_FLOW;
using bench::seconds_since;
using bench::stop;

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

struct outcome {
  int64_t cells = 0;
  double seconds = 0, cpu_seconds = 0, labelling = 0, terrain = 0;
  int64_t grass_cells = -1;
  double grass_seconds = 0, grass_cpu_seconds = 0;
};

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
  bench::generate(n, seed, &d);
  const std::vector<int64_t> outlets = choose_outlets(d, targets);
  bench::write_drainage_layers(dir, d);
  bench::open_basin_layers(dir, n);

  // --- Step 2: the delineations ---
  std::vector<outcome> results(outlets.size());
  printf("\n%-10s %12s %10s %10s %10s %14s %14s\n", "basin", "cells", "call s", "call cpu s",
         "labelling", "labelling M/s", "journal B/cell");
  for (size_t k = 0; k < outlets.size(); ++k) {
    const int32_t row = static_cast<int32_t>(outlets[k] / n);
    const int32_t column = static_cast<int32_t>(outlets[k] % n);
    const std::string name = "B" + std::to_string(k + 1);
    basin_info basin = bench::bench_basin(name.c_str(), ("C" + std::to_string(k + 1)).c_str());
    basin_info reservoir;
    memset(&reservoir, 0, sizeof reservoir);
    std::fill(step_seconds, step_seconds + TIMED, 0.0);
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_now();
    if (delineate_basin(0, 0, 1, cell_x(column), cell_y(row), 0, 0, 0, 1e300, &basin, &reservoir) !=
        0)
      stop("delineate_basin");
    outcome &o = results[k];
    o.cpu_seconds = cpu_now() - cpu_start;
    o.seconds = seconds_since(start);
    o.labelling = step_seconds[LABELLING];
    o.terrain = step_seconds[TERRAIN];
    o.cells = bench::labelled_cells(basin.obj_id);
    const edit_journal_use journal = edit_journal_last_use();
    printf("%-10s %12" PRId64 " %10.3f %10.3f %10.3f %14.1f %14.2f\n", name.c_str(), o.cells,
           o.seconds, o.cpu_seconds, o.labelling, o.cells / o.labelling / 1e6,
           journal.cells > 0 ? static_cast<double>(journal.memory) / journal.cells : 0.0);
    printf("           steps (cpu s):");
    // The terrain statistics are part of the rows' step
    for (int s = 0; s < STEPS; ++s) printf(" %s %.3f", STEP_NAMES[s], step_seconds[s]);
    printf(" (rows without terrain %.3f; the journal's keeping, inside them, %.3f)\n",
           step_seconds[ROWS] - step_seconds[TERRAIN], step_seconds[JOURNAL]);
    fflush(stdout);
  }

  // --- Step 3: the peer ---
  printf("\nGRASS GIS r.water.outlet on the same directions:\n");
  fflush(stdout);
  int status = 0;
  std::vector<bench::grass_outlet> grass;
  if (!bench::run_grass(dir, n, outlets, &grass)) {
    printf("  not timed (GRASS GIS not installed or failed: scripts/setup --bench installs it)\n");
  } else {
    printf("%-10s %12s %10s %10s %8s %10s %10s %8s  %s\n", "basin", "GRASS cells", "GRASS s",
           "ORVEN s", "ratio", "GRASS cpu", "ORVEN cpu", "cpu ratio",
           "goal: cpu ratio >= 3, labelling >= 50 M cells/s");
    for (size_t k = 0; k < results.size(); ++k) {
      outcome &o = results[k];
      o.grass_seconds = grass[k].seconds;
      o.grass_cpu_seconds = grass[k].cpu_seconds;
      o.grass_cells = grass[k].cells;
      const double ratio = o.grass_seconds / o.seconds;
      const double cpu_ratio = o.grass_cpu_seconds / o.cpu_seconds;
      const bool same = o.grass_cells == o.cells;
      if (!same) status = 1;
      printf("B%-9zu %12" PRId64 " %10.3f %10.3f %8.2f %10.3f %10.3f %8.2f  %s, %s%s\n", k + 1,
             o.grass_cells, o.grass_seconds, o.seconds, ratio, o.grass_cpu_seconds, o.cpu_seconds,
             cpu_ratio, cpu_ratio >= 3 ? "met" : "NOT met",
             o.cells / o.labelling >= 50e6 ? "met" : "NOT met",
             same ? "" : " (CELL COUNTS DIFFER)");
    }
    // How far a basin short of 3 x is: the processor time 3 x allows
    // against the steps' shares, and what the labelling would have to take
    // with the other steps as they are.
    for (size_t k = 0; k < results.size(); ++k) {
      const outcome &o = results[k];
      const double allowed = o.grass_cpu_seconds / 3;
      if (o.cpu_seconds <= allowed) continue;
      const double others = o.cpu_seconds - o.labelling;
      printf(
          "B%zu short of 3 x: it needs ORVEN at %.3f s of processor time or less; of its %.3f s "
          "the labelling takes %.3f s, the terrain statistics %.3f s, the other steps %.3f s",
          k + 1, allowed, o.cpu_seconds, o.labelling, o.terrain, others - o.terrain);
      if (others >= allowed)
        printf("; the steps besides the labelling alone exceed the allowance\n");
      else
        printf(
            "; with the other steps as they are the labelling would have to take %.3f s (%.0f "
            "M cells/s)\n",
            allowed - others, o.cells / (allowed - others) / 1e6);
    }
  }

  // --- Clean up ---
  bench::close_basin_session(dir);
  return status;
}
