// The header update of a netCDF raster, which writes the changed
// attributes into a copy of the file and puts the copy in the file's place
// (copied, updated, closed, flushed, renamed), beside what that safety
// costs at most: `cp` of the same file in the same round, and `cp` with the
// copy then flushed (fsync), as the update flushes its copy.  The update in
// place that it replaces (the library opening the file for writing, the
// same attributes put, closed) is timed in the same round, so the added
// cost reads as the update less the update in place; the goal is that it
// is at most `cp`'s.  A 4,000 x 4,000 raster of 2-byte cells (ORVEN_BENCH_SIZE
// sets the side) of rough values, so that deflate leaves most of the bytes.
// Every timed step starts after sync(2), so that no step pays for writing
// back another's dirty pages.  Wall and processor time (this process's and
// its children's, or the peer processes'), medians and ranges of ORVEN_BENCH_ROUNDS paired
// rounds (5), with the load sampled at every round; the update and the
// peers take turns at going first.  Repeat a run with, for example,
//   taskset -c 0,1 build-release/bench/netcdf_header_bench
#include "common_external.h"

#include "bench_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <netcdf.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A wall and a processor time.
struct timing {
  double wall = 0, cpu = 0;
};

// The netCDF raster of n x n 2-byte cells, its header complete.
void make_raster(const std::string &path, int32_t n, raster_header *h) {
  bench::fill_header(h, n, -1, 2, -9999, "netCDF header bench", path);
  h->thematic = 0;
  h->netcdf = 1;
  h->north_to_south = 1;
  h->netcdf_standard_name = strdup("height");
  h->netcdf_references = strdup("none");
  h->netcdf_source = strdup("bench");
  h->netcdf_title = strdup("netCDF header bench");
  h->maximum_data_value = 4000;
  if (nc_create(path.c_str(), NC_NETCDF4 | NC_CLASSIC_MODEL, &h->nc_file_id) != NC_NOERR)
    bench::stop("nc_create");
  if (!open_raster_file_01(h)) bench::stop("open_raster_file_01");
  h->data = static_cast<double *>(calloc(n, sizeof(double)));
  h->row = calloc(n, sizeof(double));
  uint32_t state = 12345;
  for (int32_t r = 0; r < n; r++) {
    for (int32_t c = 0; c < n; c++) {
      state = state * 1664525u + 1013904223u;
      h->data[c] = (r + c) % 2000 + (state >> 24);
    }
    if (!write_netcdf_raster(r, h)) bench::stop("write_netcdf_raster");
  }
  if (nc_close(h->nc_file_id) != NC_NOERR) bench::stop("nc_close");
  h->nc_file_id = -1;
  free(h->data);
  free(h->row);
  h->data = nullptr;
  h->row = nullptr;
  if (!write_netcdf_header(const_cast<char *>(path.c_str()), h)) bench::stop("header");
}

// Processor seconds of this process and of the children it has waited
// for (the update writes its copy in a child process of its own).
double cpu_with_children() {
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  return bench::cpu_now() + bench::rusage_seconds(children);
}

template <typename Step>
timing timed_here(Step step) {
  sync();
  const auto start = std::chrono::steady_clock::now();
  const double cpu = cpu_with_children();
  step();
  return {bench::seconds_since(start), cpu_with_children() - cpu};
}

// The update in place, as the library did it before: the file opened for
// writing, the attributes an update puts written into it, closed.
void update_in_place(const std::string &path, const raster_header &h, int round) {
  int id, data;
  if (nc_open(path.c_str(), NC_WRITE, &id) != NC_NOERR || nc_inq_varid(id, "Data", &data) ||
      nc_redef(id) != NC_NOERR)
    bench::stop("in-place open");
  const std::string line = "2030-01-01 00:00:" + std::to_string(10 + round % 50);
  const char *texts[][2] = {{"institution", h.data_source}, {"long_name", h.description},
                            {"units", h.data_units},        {"thematic", "no"},
                            {"satellite_data", "no"},       {"start_date", line.c_str()},
                            {"stop_date", line.c_str()},    {"standard_name", "height"},
                            {"data_are_elevations", "yes"}, {"vertical_datum", "NGVD29"}};
  for (const auto &text : texts)
    if (!write_netcdf_header_01(id, data, text[0], text[1])) bench::stop("in-place attribute");
  for (const char *global : {"references", "source", "title", "Conventions", "comment", "history"})
    if (!write_netcdf_header_01(id, NC_GLOBAL, global, line.c_str()))
      bench::stop("in-place attribute");
  const double numbers[] = {0.0, 4000.0, 0.5};
  const char *names[] = {"minimum_data_value", "maximum_data_value", "vertical_precision"};
  for (int i = 0; i < 3; i++)
    if (nc_put_att_double(id, data, names[i], NC_DOUBLE, 1, &numbers[i]) != NC_NOERR)
      bench::stop("in-place number");
  if (nc_close(id) != NC_NOERR) bench::stop("in-place close");
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

void print(const char *what, const std::vector<timing> &runs) {
  std::vector<double> wall, cpu;
  for (const timing &t : runs) wall.push_back(t.wall * 1e3), cpu.push_back(t.cpu * 1e3);
  printf("  %-44s wall %s ms, processor %s ms\n", what,
         bench::spread_text(bench::spread_of(wall), "%.1f").c_str(),
         bench::spread_text(bench::spread_of(cpu), "%.1f").c_str());
}

}  // namespace

int main() {
  const int rounds = bench::rounds_setting(5);
  const char *size_text = getenv("ORVEN_BENCH_SIZE");
  const int32_t n = size_text != nullptr && atoi(size_text) > 0 ? atoi(size_text) : 4000;
  user_msg.destination = UM_STDOUT;
  const char *tmp = getenv("TMPDIR");
  std::string root_template = std::string(tmp != nullptr ? tmp : "/tmp") + "/netcdf_header.XXXXXX";
  if (mkdtemp(&root_template[0]) == nullptr) bench::stop("mkdtemp");
  const std::string root = root_template;
  const std::string file = root + "/raster.nc", in_place = root + "/in_place.nc",
                    copy = root + "/copy.nc";

  raster_header h;
  make_raster(file, n, &h);
  struct stat status;
  stat(file.c_str(), &status);
  // The update in place works on a file of its own, a copy made untimed.
  if (bench::run_process({"cp", file, in_place}).status != 0) bench::stop("cp");

  std::vector<timing> ours, place, cp, cp_flushed;
  auto our_steps = [&](int k) {
    // A later modification each round: the history and comment gain a line.
    h.last_modified_year = static_cast<uint16_t>(2021 + k);
    ours.push_back(timed_here([&] {
      if (!write_netcdf_header(const_cast<char *>(file.c_str()), &h)) bench::stop("update");
    }));
    place.push_back(timed_here([&] { update_in_place(in_place, h, k); }));
    return true;
  };
  auto peer_steps = [&](int k) {
    for (bool flush : {false, true}) {
      unlink(copy.c_str());
      sync();
      const auto start = std::chrono::steady_clock::now();
      bench::process_run run = bench::run_process({"cp", file, copy});
      if (run.status != 0) return false;
      timing t{0, run.cpu};
      if (flush) {
        const double cpu = bench::cpu_now();
        const int fd = open(copy.c_str(), O_RDONLY);
        if (fd < 0 || fsync(fd) != 0) return false;
        close(fd);
        t.cpu += bench::cpu_now() - cpu;
      }
      t.wall = bench::seconds_since(start);
      (flush ? cp_flushed : cp).push_back(t);
    }
    return true;
  };
  bench::run_conditions conditions;
  if (!bench::paired_rounds(rounds, &conditions, our_steps, peer_steps)) bench::stop("rounds");

  printf(
      "netcdf_header_bench: header update of a %d x %d netCDF raster of 2-byte cells, %.1f MB, "
      "medians (ranges) of %d paired rounds, %s\n",
      n, n, status.st_size / 1e6, rounds, conditions.text().c_str());
  print("update through a copy (copied, flushed)", ours);
  print("update in place (reference)", place);
  print("cp of the file (a process)", cp);
  print("cp of the file, the copy then flushed", cp_flushed);
  std::vector<double> added_wall, added_cpu, wall_ratio, cpu_ratio;
  for (size_t k = 0; k < ours.size(); k++) {
    const double wall = ours[k].wall - place[k].wall, cpu = ours[k].cpu - place[k].cpu;
    added_wall.push_back(wall * 1e3);
    added_cpu.push_back(cpu * 1e3);
    wall_ratio.push_back(wall / cp_flushed[k].wall);
    cpu_ratio.push_back(cpu / cp_flushed[k].cpu);
  }
  printf(
      "  added by the copy: wall %s ms, processor %s ms; over cp with its flush: wall %s, "
      "processor %s (goal: at most 1)\n",
      bench::spread_text(bench::spread_of(added_wall), "%.1f").c_str(),
      bench::spread_text(bench::spread_of(added_cpu), "%.1f").c_str(),
      bench::spread_text(bench::spread_of(wall_ratio), "%.2f").c_str(),
      bench::spread_text(bench::spread_of(cpu_ratio), "%.2f").c_str());
  free_raster_header(&h);
  nftw(root.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
  return 0;
}
