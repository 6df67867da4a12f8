// Benchmark of snap_to_line on a national river layer: 100,000 arcs of
// about ten vertices, 1,000 positions, the whole region as the window.  The
// segment index (built once, its build counted in) against the record scan
// on a sample of the positions; both must give the same answers.  Prints
// seconds per position, the ratio and the index bytes per segment.
// Usage: snapping_bench [arcs positions sample]
#include "catalogue_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "snapping_internal.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Equality is exact on the doubles too, with no tolerance: the index and the scan agree only if
// they compute the same dx, dy and d, so a rounding difference in the last bit counts as a
// differing answer.
struct answer {
  Boolean ok;
  uint32_t id;
  int32_t segment;
  char where;
  double dx, dy, d;
  bool operator==(const answer &o) const {
    return ok == o.ok && id == o.id && segment == o.segment && where == o.where && dx == o.dx &&
           dy == o.dy && d == o.d;
  }
};

}  // namespace

int main(int argc, char **argv) {
  const int arcs = argc > 1 ? atoi(argv[1]) : 100000;
  const int positions = argc > 2 ? atoi(argv[2]) : 1000;
  const int sample = argc > 3 ? atoi(argv[3]) : 10;
  user_msg.destination = UM_STDOUT;
  user_msg.module = "snapping_bench";

  char directory[] = "/tmp/snapping_benchXXXXXX";
  // mkdtemp writes the chosen name over the X's, which is why directory is a writable array and
  // base is put together only afterwards.
  if (mkdtemp(directory) == nullptr) return 1;
  const std::string base = std::string(directory) + "/rivers";
  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  h.object_type = VECTOR_LINE;
  h.arc_file = 1;
  h.object_file = 0;
  h.arc_file_pathname = strdup((base + ".arc").c_str());
  h.object_file_pathname = strdup((base + ".obj").c_str());
  h.string_file_pathname = strdup((base + ".str").c_str());
  h.geographically_corrected = 1;
  h.horizontal_datum = strdup("WGS84");
  // Identifiers start at 1, in step with the n + 1 given to each arc below.
  h.next_arc_identifier = h.next_object_identifier = 1;
  if (!open_vector_file(VECTOR_OPEN_CREATE, &h)) return 1;

  // Rivers wandering over the conterminous states.
  std::mt19937 random(7);
  // The layer and the positions draw on one generator in turn, so another arc count also moves the
  // positions that are asked.
  std::uniform_real_distribution<double> lon(-124, -67), lat(25, 49), step(-0.02, 0.02);
  std::vector<double> xy;
  const auto build_start = std::chrono::steady_clock::now();
  for (int n = 0; n < arcs; ++n) {
    xy.clear();
    double x = lon(random), y = lat(random);
    // Cycles through 8 to 12 vertices, 10 on average: 100,000 arcs hold 1,000,000 vertices and so
    // 900,000 segments.
    const int vertices = 8 + n % 5;
    for (int k = 0; k < vertices; ++k) {
      xy.push_back(x);
      xy.push_back(y);
      x += step(random) + 0.001;
      y += step(random);
    }
    if (!orven_test::write_feature(&h, static_cast<uint32_t>(n + 1), xy)) return 1;
  }
  printf("layer: %d arcs written in %.2f s\n", arcs, seconds_since(build_start));

  // Drawn before either clock starts, so both timings cover only the queries.
  std::vector<double> sx(positions), sy(positions);
  for (int q = 0; q < positions; ++q) {
    sx[q] = lon(random);
    sy[q] = lat(random);
  }
  const double west = -180, east = 180, south = -90, north = 90;
  // Asks either search with the same arguments. The answer starts zeroed, so fields a search
  // leaves unset still compare equal; the arc flag is received but not compared.
  auto ask = [&](int q, bool scan) {
    answer a{};
    char arc = 0;
    a.ok = (scan ? snap_to_line_scan : snap_to_line)(&h, "rivers", sx[q], sy[q], west, east, south,
                                                     north, &a.dx, &a.dy, &arc, &a.id, &a.segment,
                                                     &a.where, &a.d);
    return a;
  };

  std::vector<answer> indexed(positions);
  const auto index_start = std::chrono::steady_clock::now();
  for (int q = 0; q < positions; ++q) indexed[q] = ask(q, false);
  const double index_seconds = seconds_since(index_start);

  // Spreads the sample evenly over the positions: 1,000 positions and a sample of 10 give a step
  // of 100, hence 0, 100, ... 900. A sample larger than the positions gives a step of 1.
  const int step_q = positions / (sample > 0 ? sample : 1) > 0 ? positions / sample : 1;
  int sampled = 0, differences = 0;
  const auto scan_start = std::chrono::steady_clock::now();
  // The count bound matters when the division leaves a remainder: 10 positions and a sample of 3
  // step by 3, and position 9 would otherwise be a fourth.
  for (int q = 0; q < positions && sampled < sample; q += step_q, ++sampled)
    if (!(ask(q, true) == indexed[q])) ++differences;
  const double scan_seconds = seconds_since(scan_start);

  size_t segments = 0;
  const size_t bytes = snap_index_bytes(&segments);
  // The index build is spread over all positions, so the ratio grows with their number; the scan
  // is divided by the queries actually made.
  const double per_index = index_seconds / positions, per_scan = scan_seconds / sampled;
  printf("index: %d positions in %.3f s (build included), %.6f s per position\n", positions,
         index_seconds, per_index);
  printf("scan:  %d positions in %.3f s, %.6f s per position\n", sampled, scan_seconds, per_scan);
  printf("ratio scan/index per position: %.1f\n", per_scan / per_index);
  printf("index: %zu segments, %.1f bytes per segment\n", segments,
         segments ? static_cast<double>(bytes) / segments : 0.0);
  printf("answers that differ on the sample: %d of %d\n", differences, sampled);

  close_vector_file(&h);
  free_vector_header(&h);
  unlink((base + ".arc").c_str());
  unlink((base + ".obj").c_str());
  unlink((base + ".str").c_str());
  // rmdir removes only an empty directory, so the three files go first.
  rmdir(directory);
  // Status 2 marks differing answers, apart from the 1 of a failed setup.
  return differences == 0 ? 0 : 2;
}
