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
#include "vog_bench_layers.h"

#include "hydrograph_external.h"

namespace {

using vog_bench::fail;
using vog_bench::median;
using vog_bench::pump;
using vog_bench::resident_bytes;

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
  if (!vog_bench::open_basin_layer(n)) return false;
  const std::string outlines = get_layer_data(application, vog_basin_layer_index, "V");
  // The slope layer the program reads is the configured one.
  char slope_path[ORVEN_PATH_SIZE] = "";
  if (!vog_bench::use_slopes(n, slope_path)) return false;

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
      (program_turn ? program : library).push_back(bench::seconds_since(start));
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
  vog_bench::options options;
  if (!vog_bench::read_options(
          argc, argv, "vog_basin_qc_bench", 10, "",
          [](const std::string &, const char *) { return false; }, &options))
    return 2;

  vog_bench::world world;
  int status = 1;
  if (world.open(options.sizes, false, "")) {
    status = 0;
    for (int32_t n : options.sizes)
      if (!measure(n, options.rounds)) status = 1;
  }
  return world.close() ? status : 1;
}
