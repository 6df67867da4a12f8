// Helpers the benchmarks share: clocks, the bytes a process has read, a
// peer program run with its processor time, another process's processor
// time, paired rounds with their medians, ranges and the machine's load,
// and rasters written from a function of the cell for the benchmarks'
// layers.
#ifndef ORVEN_BENCH_SUPPORT_H
#define ORVEN_BENCH_SUPPORT_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "common_external.h"

namespace bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of processor time (user and system) this process has used.
inline double cpu_now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Bytes this process has read through read(2) and its kin so far
// (/proc/self/io "rchar"); -1 where the system does not say.
inline long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// Resident memory figures of the process in kilobytes ("VmRSS", "VmHWM").
inline long status_kilobytes(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, strlen(key), key) == 0)
      return strtol(line.c_str() + strlen(key) + 1, nullptr, 10);
  return 0;
}

// Starts a memory measurement: the peak is reset to the present size,
// which is returned ("VmRSS").
inline long start_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kilobytes("VmRSS");
}

// Runs one psql command on the database of ORVEN_DATABASE, quietly; its
// exit status.
inline int psql(const std::string &command) {
  return system(
      ("psql -X -q -v ON_ERROR_STOP=1 -d \"$ORVEN_DATABASE\" -c \"" + command + "\" >/dev/null")
          .c_str());
}

// One program run to its end as a peer is run: started directly with an
// argument vector (found on PATH), standard input and output /dev/null.
struct process_run {
  int status = -1;  // exit status; -1 when it did not exit
  double wall = 0;  // seconds from the fork to the wait
  double cpu = 0;   // user and system seconds of it and what it waited for
};

inline double rusage_seconds(const rusage &u) {
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec * 1e-6;
}

// User and system seconds this process has used so far.
inline double process_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return rusage_seconds(u);
}

// User and system seconds another process of this machine has used so
// far (fields 14 and 15 of /proc/PID/stat); -1 when it cannot be read (the
// process has ended, or is hidden).
inline double process_seconds_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return -1;
  // The command name in parentheses may hold blanks: count from its end.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  const char *p = stat.c_str() + name_end + 1;
  unsigned long long ticks[2] = {0, 0};
  // After the name: state (field 3) ... utime (14) and stime (15).
  for (int field = 3; field <= 15 && *p != '\0'; ++field) {
    while (*p == ' ') ++p;
    if (field >= 14) ticks[field - 14] = strtoull(p, nullptr, 10);
    while (*p != ' ' && *p != '\0') ++p;
  }
  return static_cast<double>(ticks[0] + ticks[1]) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor seconds another process of this machine has used so far, in
// the scheduler's own count of the time it ran (/proc/PID/schedstat, in
// nanoseconds), where the system keeps it; /proc/PID/stat counts in clock
// ticks (10 ms), coarser than a step of a few milliseconds, and is read
// otherwise.  -1 when neither can be read.
inline double process_seconds_precise_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long nanoseconds = 0;
  if (in >> nanoseconds) return static_cast<double>(nanoseconds) * 1e-9;
  return process_seconds_of(pid);
}

// Runs a program to its end; while it runs, `waiting` (when given) is
// called every 5 ms, to watch what the program makes other processes do.
inline process_run run_process(const std::vector<std::string> &argv,
                               const std::function<void()> &waiting = nullptr) {
  process_run run;
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, waiting ? WNOHANG : 0);
    if (ended == pid) break;
    if (ended != 0) return run;
    waiting();
    const timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
  }
  run.wall = seconds_since(start);
  getrusage(RUSAGE_CHILDREN, &after);
  run.cpu = rusage_seconds(after) - rusage_seconds(before);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// --- paired rounds ---

// A figure over the rounds: its median and its range.
struct spread {
  double median = 0, low = 0, high = 0;
};

inline spread spread_of(std::vector<double> values) {
  spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.median = values[values.size() / 2];
  s.low = values.front();
  s.high = values.back();
  return s;
}

// "median (low-high)" with each number in `format`.
inline std::string spread_text(const spread &s, const char *format = "%.2f") {
  char median[32], low[32], high[32];
  snprintf(median, sizeof median, format, s.median);
  snprintf(low, sizeof low, format, s.low);
  snprintf(high, sizeof high, format, s.high);
  return std::string(median) + " (" + low + "-" + high + ")";
}

// The rounds a benchmark runs: ORVEN_BENCH_ROUNDS, else `fallback`.
inline int rounds_setting(int fallback) {
  const char *text = getenv("ORVEN_BENCH_ROUNDS");
  return text != nullptr && atoi(text) > 0 ? atoi(text) : fallback;
}

// The machine's 1-minute load average (/proc/loadavg); -1 when unknown.
inline double load_average() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return in ? load : -1;
}

// What a run's figures were measured under, for the lines that print them:
// the load sampled at every round and the processors the run may use
// (taskset), e.g. "load 7.1 (6.2-8.0) in 10 samples, on 2 of 8 processors
// (0,1)".
class run_conditions {
 public:
  void sample() {
    const double load = load_average();
    if (load >= 0) loads_.push_back(load);
  }
  std::string text() const {
    std::string out = loads_.empty() ? std::string("load unknown")
                                     : "load " + spread_text(spread_of(loads_), "%.1f") + " in " +
                                           std::to_string(loads_.size()) + " samples";
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      std::string list;
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) list += (list.empty() ? "" : ",") + std::to_string(cpu);
      out += ", on " + std::to_string(CPU_COUNT(&set)) + " of " +
             std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " processors (" + list + ")";
    }
    return out;
  }

 private:
  std::vector<double> loads_;
};

// Runs `rounds` paired rounds of our step and the peer's, ours first in
// the even rounds and the peer's first in the odd ones, so that neither
// side always meets the caches and the load the other leaves; the load is
// sampled at every round.  Each step is called with the round's number and
// returns whether it succeeded; the first failure ends the rounds.
template <typename Ours, typename Peer>
bool paired_rounds(int rounds, run_conditions *conditions, Ours ours, Peer peer) {
  for (int k = 0; k < rounds; ++k) {
    conditions->sample();
    const bool ok = k % 2 == 0 ? ours(k) && peer(k) : peer(k) && ours(k);
    if (!ok) return false;
  }
  conditions->sample();
  return true;
}

// Ends a benchmark whose set-up failed, with the library's report.
inline void stop(const char *what) {
  fprintf(stderr, "%s failed%s%s\n", what, user_msg.text != nullptr ? ": " : "",
          user_msg.text != nullptr ? user_msg.text : "");
  exit(1);
}

// The header of a raster of n x n cells (north-west corner -100, 45,
// 0.0001 degrees) of the cell type and no-data value given, its data file
// at data_path; dates 2020-01-01, WGS84.
inline void fill_header(raster_header *h, int32_t n, signed char type, unsigned char bytes,
                        double no_data, const char *description, const std::string &data_path) {
  memset(h, 0, sizeof *h);
  init_raster_header(h);
  const double resolution = 0.0001;
  auto text = [](const char *t) { return strdup(t); };
  h->data_source = text("benchmark");
  h->created_by_module = text("bench");
  h->last_modified_by_module = text("bench");
  h->description = text(description);
  h->data_units = text("units");
  h->horizontal_datum = text("WGS84");
  h->vertical_datum = text("NGVD29");
  h->data_type = type;
  h->data_bytes_per_pixel = bytes;
  h->no_data_value = no_data;
  h->thematic = type == 0 ? 1 : 0;
  h->number_of_rows = h->number_of_columns = n;
  h->geographically_corrected = 1;
  h->elevation_above_datum = 1;
  h->horizontal_precision = resolution;
  h->x_axis_resolution = h->y_axis_resolution = resolution;
  h->benchmark_x_axis_coordinate = -100 + resolution / 2;
  h->benchmark_y_axis_coordinate = 45 - resolution / 2;
  raster_file_offsets(h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate, resolution,
                      resolution, &h->x_axis_offset, &h->y_axis_offset);
  raster_file_limits(n, n, 0, 0, h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate,
                     resolution, resolution, &h->minimum_x_axis_coordinate,
                     &h->maximum_x_axis_coordinate, &h->minimum_y_axis_coordinate,
                     &h->maximum_y_axis_coordinate);
  h->created_year = h->last_modified_year = h->start_year = h->stop_year = 2020;
  h->created_month = h->last_modified_month = h->start_month = h->stop_month = 1;
  h->created_day = h->last_modified_day = h->start_day = h->stop_day = 1;
  h->data_file_pathname = text(data_path.c_str());
}

// Writes a raster of fill_header's grid whose cell values value(row,
// column) gives, and opens it into *h with mode (RASTER_OPEN_READ or
// RASTER_OPEN_UPDATE); a failure ends the benchmark.
template <typename F>
void write_and_open(const std::string &path, int32_t n, signed char type, unsigned char bytes,
                    double no_data, const char *description, int mode, raster_header *h, F value) {
  fill_header(h, n, type, bytes, no_data, description, path.substr(0, path.size() - 4) + ".dat");
  double low = 1e300, high = -1e300;
  if (!open_raster_file(RASTER_OPEN_CREATE, h)) stop("raster creation");
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      const double v = value(r, c);
      h->data[c] = v;
      if (v != no_data) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
    if (!write_raster_file(r, h)) stop("raster row");
  }
  if (!close_raster_file(h)) stop("raster close");
  h->minimum_data_value = low;
  h->maximum_data_value = high;
  std::string header = path;
  if (!write_raster_header(&header[0], h)) stop("raster header");
  if (!open_raster_file(mode, h)) stop("raster open");
}

}  // namespace bench

#endif
