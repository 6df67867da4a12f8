// Benchmark of the unit-hydrograph ordinates.
//   1. scs_vog on the preparation benchmark's basin (rivers north and then
//      west to an outlet in the north-west corner, flat blocks on a
//      diagonal pattern): basin cells per second; and on a 400 x 400 cut
//      of it beside the trace-and-mark search (a walker trace from every
//      unmarked cell with a positive slope): the same lag, both rates and
//      their ratio.  Every cell of this basin starts a trace as long as its
//      way to the outlet, so the search grows as the cube of the cut's side
//      and the ratio as its square: the 1,000 x 1,000 cut (--long) takes
//      the search some eight minutes on a loaded machine, 400 x 400 half a
//      minute.
//   2. distributed_vog on a 300 x 300 basin (D = 1 h, the interval below the
//      shortest crossing time, S = 2) beside the procedure with shifting
//      bins, arrays per cell and a walk per cell: the same ordinates,
//      cell-steps per second, bytes per basin cell and the ratio.
// Usage: hydrograph_ordinates_bench [--long] [cells_per_side [cut [distributed_side]]]
#include "literal_unit_hydrographs.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peak_kilobytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

// The preparation benchmark's basin on a prepared state of n x n cells.
void make_basin(int32_t n) {
  orven_test::seed_window(n, n, 4);
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) {
      const int64_t index = orven_test::cell(i, j);
      basin_map[index] = basin_id;
      flow_map[index] = static_cast<int16_t>(i == 1 ? 7 : 1);
      slope_map[index] = ((i / 40 + j / 40) % 7 == 0) ? 2 : static_cast<int16_t>(1 + (i + j) % 9);
    }
  dp_index = static_cast<int32_t>(orven_test::cell(1, 1));
}

void scs_part(int32_t n, int32_t cut) {
  make_basin(n);
  orven_test::OrdinateResult fast;
  auto start = std::chrono::steady_clock::now();
  fast = orven_test::run_scs_vog(0, 1.0, 484, 75);
  double seconds = seconds_since(start);
  const double cells = static_cast<double>(n) * n;
  printf("scs_vog %d x %d: %s, %.3f s, %.1f million cells/s (goal 10)\n", n, n,
         fast.ok ? "ok" : fast.text.c_str(), seconds, cells / seconds / 1e6);

  // The one pass on a small cut takes milliseconds: the median of five.
  make_basin(cut);
  std::vector<double> passes;
  for (int k = 0; k < 5; ++k) {
    start = std::chrono::steady_clock::now();
    fast = orven_test::run_scs_vog(0, 1.0, 484, 75);
    passes.push_back(seconds_since(start));
  }
  std::sort(passes.begin(), passes.end());
  const double fast_seconds = passes[passes.size() / 2];
  orven_test::OrdinateResult slow;
  start = std::chrono::steady_clock::now();
  {
    orven_test::StdoutCapture capture;
    orven_test::literal_scs_vog(0, 1.0, 484, 75, &slow);
    capture.stop();
  }
  const double slow_seconds = seconds_since(start);
  const double cut_cells = static_cast<double>(cut) * cut;
  printf(
      "  cut %d x %d: one pass %.3f s (%.1f million cells/s), trace-and-mark %.3f s "
      "(%.3f million cells/s), ratio %.1f; lags %.15g and %.15g\n",
      cut, cut, fast_seconds, cut_cells / fast_seconds / 1e6, slow_seconds,
      cut_cells / slow_seconds / 1e6, slow_seconds / fast_seconds, fast.lag, slow.lag);
  init_hydrograph_externals(GO_TERMINATE);
}

// A 300 x 300 basin draining as the preparation basin, crossing times from
// 0.06 to 0.1 hours.
void make_distributed_basin(int32_t n) {
  make_basin(n);
  const_dist->time_map = static_cast<double *>(malloc(sizeof(double) * (max_index + 1)));
  for (int64_t k = 0; k <= max_index; ++k)
    const_dist->time_map[k] =
        flow_map[k] == flow_ndv ? time_ndv : 0.06 + 0.04 * static_cast<double>(k % 7) / 6;
}

void distributed_part(int32_t n) {
  const double interval = 0.05;
  make_distributed_basin(n);
  const double before = peak_kilobytes();
  auto start = std::chrono::steady_clock::now();
  orven_test::OrdinateResult fast = orven_test::run_distributed_vog(0, 1.0, 0.5, interval, 2);
  const double fast_seconds = seconds_since(start);
  const double bytes = (peak_kilobytes() - before) * 1024;
  make_distributed_basin(n);
  orven_test::OrdinateResult slow;
  start = std::chrono::steady_clock::now();
  {
    orven_test::StdoutCapture capture;
    if (!orven_test::literal_distributed_vog(0, 1.0, 0.5, interval, 2, false, &slow))
      slow.text = "failed";
    capture.stop();
  }
  const double slow_seconds = seconds_since(start);
  double largest = 0;
  bool same = fast.ok && slow.ok && fast.number == slow.number;
  for (size_t k = 0; same && k < fast.pairs.size(); ++k) {
    const double d = std::fabs(fast.pairs[k] - slow.pairs[k]);
    largest = std::max(largest, d / std::max(1e-300, std::fabs(slow.pairs[k])));
  }
  const double cells = static_cast<double>(n) * n;
  const double cell_steps = cells * fast.number;
  printf(
      "distributed_vog %d x %d, %d steps: rings %.3f s (%.1f million cell-steps/s, %.0f "
      "bytes per basin cell), shifting bins %.3f s (%.1f million cell-steps/s), ratio %.2f "
      "(goal 3); same ordinates: %s (largest relative difference %.3g)\n",
      n, n, fast.number, fast_seconds, cell_steps / fast_seconds / 1e6, bytes / cells, slow_seconds,
      cell_steps / slow_seconds / 1e6, slow_seconds / fast_seconds, same ? "yes" : "NO", largest);
  init_hydrograph_externals(GO_TERMINATE);
}

}  // namespace

int main(int argc, char **argv) {
  orven_test::reset_user_msg();
  // --long: the trace-and-mark search on the 1,000 x 1,000 cut.
  const bool long_run = argc > 1 && strcmp(argv[1], "--long") == 0;
  if (long_run) {
    --argc;
    ++argv;
  }
  const int32_t n = argc > 1 ? atoi(argv[1]) : 10000;
  const int32_t cut = argc > 2 ? atoi(argv[2]) : long_run ? 1000 : 400;
  const int32_t side = argc > 3 ? atoi(argv[3]) : 300;
  init_hydrograph_externals(GO_INITIALIZE);
  scs_part(n, cut);
  distributed_part(side);
  return 0;
}
