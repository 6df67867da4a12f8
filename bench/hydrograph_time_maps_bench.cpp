// Benchmark of the hydrograph's travel-time maps at national size.
//   1. The preparation benchmark's basin (rivers north then west to an
//      outlet in the north-west corner, an edited strip, flat blocks),
//      prepared by the grid stages; land uses in blocks of five classes.
//   2. Each map built once: constant velocity in slots 0 and 3, land cover
//      on threshold channels, slope and accumulation, segmental on
//      threshold channels.  Printed: basin cells per second, also without
//      the time the kernel takes to hand out the build's fresh pages
//      (measured on a block of the same size, allocated as the library
//      allocates its grids: on some virtual machines it is most of the
//      build), the processor time of the build (user: its own work; system:
//      mostly the kernel handing out pages, and on a loaded machine free of
//      the time spent waiting for a core), the peak memory each build adds
//      beyond the state's grids and its map, and a checksum of the map.
//   3. The per-cell walks that the maps replace (a traced walk of each
//      cell) for random basin cells: cost per cell, the whole map's time
//      extrapolated from it, the ratio to the fast build, and whether the
//      sampled values agree within 1e-9 relative.
// There is no GIS peer: no grass-core module makes a travel-time map from a
// given flow-direction grid.
// Usage: hydrograph_time_maps_bench [cells_per_side [samples (1,000)]]
#include "channel_time_walks.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resident memory in bytes, and its peak during a call, sampled every
// millisecond from another thread.
double resident_bytes() {
  std::ifstream in("/proc/self/statm");
  double pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

template <typename Call>
double peak_during(Call call, double *before) {
  *before = resident_bytes();
  std::atomic<bool> done(false);
  double peak = *before;
  std::thread sampler([&] {
    while (!done.load()) {
      peak = std::max(peak, resident_bytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  call();
  done.store(true);
  sampler.join();
  return std::max(peak, resident_bytes());
}

void make_basin(int32_t n) {
  orven_test::seed_window(n, n, 1);
  const int32_t strip = 3;
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) {
      int64_t index = orven_test::cell(i, j);
      bool edited = j > n - strip;
      basin_map[index] = edited ? -basin_id : basin_id;
      flow_map[index] = edited ? 0 : (i == 1 ? 7 : 1);
      slope_map[index] = ((i / 40 + j / 40) % 7 == 0) ? 0 : static_cast<int16_t>(1 + (i + j) % 9);
    }
  dp_index = static_cast<int32_t>(orven_test::cell(1, 1));
}

bool prepare(int32_t n) {
  make_basin(n);
  if (!route_edited_cells(basin_id)) return false;
  for (int64_t k = 0; k <= max_index; ++k)
    accum_map[k] = flow_map[k] == flow_ndv ? accum_ndv : -1.0;
  std::vector<double> areas = orven_test::seeded_row_areas();
  if (!accumulate_cells(areas.data(), 0, nullptr, nullptr, -1.0)) return false;
  if (!grade_flat_cells(2, areas.data())) return false;
  cover_map = static_cast<int32_t *>(malloc(sizeof(int32_t) * (max_index + 1)));
  for (int32_t i = 0; i < number_of_rows; ++i)
    for (int32_t j = 0; j < number_of_columns; ++j)
      cover_map[orven_test::cell(i, j)] = (i / 50 + j / 70) % 5 + 1;
  sentinel = 4;
  return true;
}

struct Build {
  const char *name;
  double seconds = 0;
  double extra_bytes = 0;    // peak growth less the map
  double touch_seconds = 0;  // first touch of as much fresh memory as the build took
  double user_seconds = 0, system_seconds = 0;  // processor time of the building thread
  bool ok = false;
  const double *map = nullptr;
  uint64_t checksum = 0;
};

// Seconds to take and touch `bytes` of fresh memory, allocated as the
// library allocates its grids (large pages where the system has them):
// what the kernel charges a build for its new pages, whatever its own work.
double first_touch_seconds(double bytes) {
  if (bytes <= 0) return 0;
  const size_t size = static_cast<size_t>(bytes);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto start = std::chrono::steady_clock::now();
  void *block = allocate_large_pages(size);
  if (block == nullptr) return 0;
  volatile char *bytes_of = static_cast<volatile char *>(block);
  for (size_t k = 0; k < size; k += page) bytes_of[k] = 1;
  const double seconds = seconds_since(start);
  free(block);
  return seconds;
}

// A checksum of a map's bytes (FNV-1a), to show that a build gives the same
// map as another version of it.
uint64_t map_checksum(const double *map) {
  uint64_t hash = 1469598103934665603ULL;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(map);
  const size_t size = sizeof(double) * (static_cast<size_t>(max_index) + 1);
  for (size_t k = 0; k < size; ++k) hash = (hash ^ bytes[k]) * 1099511628211ULL;
  return hash;
}

// Processor seconds of the calling thread so far, in user and system mode.
void thread_times(double *user, double *system) {
  struct rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  *user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6;
  *system = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

template <typename Call>
Build timed(const char *name, Call call) {
  Build b;
  b.name = name;
  double before = 0;
  const double peak = peak_during(
      [&] {
        double user = 0, system = 0;
        thread_times(&user, &system);
        auto start = std::chrono::steady_clock::now();
        b.ok = call(&b.map);
        b.seconds = seconds_since(start);
        thread_times(&b.user_seconds, &b.system_seconds);
        b.user_seconds -= user;
        b.system_seconds -= system;
      },
      &before);
  b.extra_bytes = peak - before - 8.0 * (max_index + 1);
  b.touch_seconds = first_touch_seconds(peak - before);
  if (b.ok) b.checksum = map_checksum(b.map);
  return b;
}

// The per-cell walk of one sampled cell: its value, false when it failed.
typedef bool (*CellWalk)(int32_t i, int32_t j, double *value);

const int32_t kCodes[5] = {1, 2, 3, 4, 5};
const double kFactors[5] = {1.5, 2.0, 2.5, 3.0, 4.0};
const double kVelocity = 1.2, kChannel = 6.0, kDivide = 150.0;
double mean_factor = 0;

bool constant_cell(int32_t i, int32_t j, double *value) {
  int32_t first_row = 0, first_column = 0;
  window_origin(fheader, &first_row, &first_column);
  int8_t destination = 0;
  double length = 0;
  if (!routed_distance(GO_YES, GO_YES, first_column + j - 1, first_row + i - 1, &destination,
                       &length, nullptr))
    return false;
  double first = distance(GC_DISTANCE_ELLIPSOIDAL, coord_pairs[0], coord_pairs[1], coord_pairs[2],
                          coord_pairs[3]);
  *value = (length - first) / kVelocity / 3600.0;
  return true;
}
bool landcover_cell(int32_t i, int32_t j, double *value) {
  double full = 0;
  return orven_test::literal_landcover_cell(i, j, 5, kCodes, kFactors, kChannel, channel_map_ta,
                                            value, &full);
}
const double *maidment_map = nullptr;
bool maidment_cell(int32_t i, int32_t j, double *value) {
  return orven_test::literal_maidment_cell(i, j, mean_factor, kVelocity, maidment_map, value);
}
bool segmental_cell(int32_t i, int32_t j, double *value) {
  double full = 0, length = 0;
  return orven_test::literal_segmental_cell(i, j, kDivide, 1.0, 3.0, kChannel, channel_map_scs,
                                            value, &full, &length);
}

void print_build(const Build &b, int64_t cells) {
  const double work = b.seconds - b.touch_seconds;
  char rest[64] = "   (all first touch)";
  if (work > 0) snprintf(rest, sizeof rest, "%7.1f Mcells/s", cells / work / 1e6);
  printf(
      "  %-32s %7.3f s %7.1f Mcells/s; less first touch (%.3f s) %s; peak +%7.1f MB beyond the "
      "map (%5.2f bytes/cell); map checksum %016llx%s\n",
      b.name, b.seconds, cells / b.seconds / 1e6, b.touch_seconds, rest, b.extra_bytes / 1048576.0,
      b.extra_bytes / cells, static_cast<unsigned long long>(b.checksum), b.ok ? "" : "  FAILED");
  const double both = b.user_seconds + b.system_seconds;
  printf(
      "    processor time: user %.3f s (%.1f Mcells/s), system %.3f s, user + system %.3f s "
      "(%.1f Mcells/s)\n",
      b.user_seconds, b.user_seconds > 0 ? cells / b.user_seconds / 1e6 : 0.0, b.system_seconds,
      both, both > 0 ? cells / both / 1e6 : 0.0);
}

void compare_walks(const Build &b, CellWalk walk, int32_t samples, int64_t cells) {
  if (!b.ok || walk == nullptr) return;
  std::mt19937 engine(17);
  std::uniform_int_distribution<int32_t> row(1, map_rows), column(1, map_columns);
  int32_t walked = 0, agree = 0;
  auto start = std::chrono::steady_clock::now();
  for (int32_t s = 0; s < samples; ++s) {
    int32_t i = row(engine), j = column(engine);
    const double fast = b.map[orven_test::cell(i, j)];
    if (fast == time_ndv) continue;
    double value = 0;
    if (!walk(i, j, &value)) continue;
    ++walked;
    if (std::fabs(value - fast) <= 1e-9 * std::fabs(value)) ++agree;
  }
  const double seconds = seconds_since(start);
  const double per_cell = seconds / std::max(walked, 1);
  printf(
      "    per-cell walks: %d cells, %.3f ms per cell, whole map about %.0f s (%.0f times the "
      "build, %.0f times per cell), %d of %d values agree\n",
      walked, per_cell * 1e3, per_cell * cells, per_cell * cells / b.seconds,
      per_cell / (b.seconds / cells), agree, walked);
}

}  // namespace

int main(int argc, char **argv) {
  const int32_t n = argc > 1 ? atoi(argv[1]) : 10000;
  const int32_t samples = argc > 2 ? atoi(argv[2]) : 1000;
  user_msg.destination = UM_STDOUT;
  user_msg.module = "hydrograph_time_maps_bench";
  // Large blocks from their own mappings, returned when freed: the resident
  // memory then shows what each build holds.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);

  // --- 1. The prepared basin ---
  const double base = resident_bytes();
  if (!prepare(n)) {
    printf("preparing the basin failed\n");
    return 1;
  }
  int64_t cells = 0;
  for (int64_t k = 0; k <= max_index; ++k)
    if (flow_map[k] != flow_ndv) ++cells;
  printf("Basin of %d x %d cells (%lld basin cells); state grids %.1f MB\n", n, n,
         static_cast<long long>(cells), (resident_bytes() - base) / 1048576.0);
  double sum = 0;
  int64_t counted = 0;
  for (int64_t k = 0; k <= max_index; ++k)
    if (slope_map[k] != slope_ndv) {
      sum += std::sqrt(static_cast<double>(slope_map[k])) * std::sqrt(accum_map[k]);
      ++counted;
    }
  mean_factor = sum / counted;
  // Threshold channels: cells draining at least 1 percent of the outlet.
  if (!map_channel(VOG_SCS, nullptr, 1, nullptr) || !map_channel(VOG_TA, nullptr, 1, nullptr)) {
    printf("channel grids failed\n");
    return 1;
  }
  user_msg.destination = 5;  // no progress hints in the timings

  // --- 2. The maps, each freed before the next ---
  double longest = 0;
  std::vector<std::pair<Build, CellWalk>> runs;
  runs.emplace_back(timed("constant velocity, slot 0",
                          [&](const double **map) {
                            bool ok = constant_time(VOG_SCS, kVelocity, &longest, nullptr);
                            *map = const_scs->time_map;
                            return ok;
                          }),
                    constant_cell);
  runs.emplace_back(timed("constant velocity, slot 3",
                          [&](const double **map) {
                            bool ok = constant_time(VOG_DIST, kVelocity, &longest, nullptr);
                            *map = const_dist->time_map;
                            return ok;
                          }),
                    nullptr);
  runs.emplace_back(timed("land cover, threshold channels",
                          [&](const double **map) {
                            int32_t codes[5] = {1, 2, 3, 4, 5};
                            double factors[5] = {1.5, 2.0, 2.5, 3.0, 4.0};
                            bool ok = landcover_time(VOG_TA, 1, nullptr, 5, codes, factors,
                                                     kChannel, &longest, nullptr);
                            *map = cover_ta->time_map;
                            return ok;
                          }),
                    landcover_cell);
  runs.emplace_back(timed("slope and accumulation, slot 2",
                          [&](const double **map) {
                            bool ok = maidment_time(VOG_DTA, kVelocity, &longest, nullptr);
                            *map = maidment_map = maid_dta->time_map;
                            return ok;
                          }),
                    maidment_cell);
  runs.emplace_back(timed("segmental, threshold channels",
                          [&](const double **map) {
                            bool ok = segmental_time(VOG_SCS, 1, kDivide, 1.0, 3.0, kChannel,
                                                     &longest, nullptr);
                            *map = seg_scs->time_map;
                            return ok;
                          }),
                    segmental_cell);
  user_msg.destination = UM_STDOUT;
  printf("Maps (one core):\n");
  for (auto &run : runs) {
    print_build(run.first, cells);
    if (!run.first.ok) printf("    %s\n", user_msg.text ? user_msg.text : "");
  }

  // --- 3. The per-cell walks ---
  printf("Per-cell walks of %d random cells:\n", samples);
  for (auto &run : runs) {
    if (run.second == nullptr) continue;
    printf("  %s\n", run.first.name);
    compare_walks(run.first, run.second, samples, cells);
  }
  printf(
      "Goals: every map at least 50 Mcells/s and 1,000 times cheaper per cell than the walk; at "
      "most 10 bytes/cell beyond the state's grids and the map\n");
  init_hydrograph_externals(GO_TERMINATE);
  return 0;
}
