// Raster data files at full size: writes, reads (every row decoded),
// compresses and expands a 10,000 x 10,000 raster of 2-byte cells (a
// DEM-like surface of 64 rows repeated) and one of 4-byte reals (a mostly
// constant mask), printing MB/s of plain data and each step's time as a
// multiple of `cat` of the same file to /dev/null or of `cp` of it, both
// timed in the same round, with the goal, and the peak memory.  Every
// timed step starts after sync(2), so that no step pays for the writing
// back of another's dirty pages (on disk `cp` ran at half its speed
// straight after the library's write); each step's processor time (user
// plus system, of this process or of the peer's process) is printed beside
// its wall time and the goals are judged on it, which the load of a shared
// machine moves far less than wall time.  For expansion, its user and
// system time and the bytes and calls through read and write are printed
// beside cp's: the packed DEM is three times its plain size (a run of one
// cell is 6 bytes), all of which the kernel hands over, while cp copies
// inside the kernel.  The DEM saves too little at a level of 1 percent; it
// is compressed once more at any size so that its expansion is measured
// too.  Medians of ORVEN_BENCH_ROUNDS rounds (3) with their ranges (a
// ratio's over the rounds' own ratios), the load sampled at every round
// and the processors the run may use; the read and `cat` take turns at
// going first, while the write necessarily comes before the `cp` of what
// it wrote.  ORVEN_BENCH_SIZE sets another side length.  Repeat a run
// with, for example,
//   taskset -c 0,1 build-release/bench/raster_io_bench
#include "common_external.h"

#include "bench_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int32_t side = 10000;

// User and system seconds of this process (RUSAGE_SELF) or of its
// waited-for children (RUSAGE_CHILDREN).
void cpu_seconds(int who, double *user, double *system) {
  struct rusage usage;
  getrusage(who, &usage);
  *user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6;
  *system = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

// What passed through read(2) and write(2) and their kin: bytes and calls
// ("rchar", "syscr", "wchar", "syscw" of /proc/self/io, which count the
// waited-for children too).
struct Io {
  double read_bytes = 0, reads = 0, written_bytes = 0, writes = 0;
};

Io io_now() {
  Io io;
  FILE *in = fopen("/proc/self/io", "r");
  if (in == nullptr) return io;
  char key[32];
  long long value = 0;
  while (fscanf(in, "%31s %lld", key, &value) == 2) {
    if (strcmp(key, "rchar:") == 0) io.read_bytes = static_cast<double>(value);
    if (strcmp(key, "syscr:") == 0) io.reads = static_cast<double>(value);
    if (strcmp(key, "wchar:") == 0) io.written_bytes = static_cast<double>(value);
    if (strcmp(key, "syscw:") == 0) io.writes = static_cast<double>(value);
  }
  fclose(in);
  return io;
}

// Wall and processor seconds of one step (cpu = user + system), and what
// it passed through read and write.
struct Times {
  double wall = 0, cpu = 0, user = 0, system = 0;
  Io io;
};

// Times a step from its start: the dirty pages of earlier steps are
// written back first, outside the step's time.
class Clock {
 public:
  explicit Clock(int who) : who_(who) {
    sync();
    io_ = io_now();
    cpu_seconds(who_, &user_, &system_);
    start_ = std::chrono::steady_clock::now();
  }
  Times stop() const {
    Times t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    cpu_seconds(who_, &t.user, &t.system);
    t.user -= user_;
    t.system -= system_;
    t.cpu = t.user + t.system;
    const Io now = io_now();
    t.io.read_bytes = now.read_bytes - io_.read_bytes;
    t.io.reads = now.reads - io_.reads;
    t.io.written_bytes = now.written_bytes - io_.written_bytes;
    t.io.writes = now.writes - io_.writes;
    return t;
  }

 private:
  int who_;
  double user_ = 0, system_ = 0;
  Io io_;
  std::chrono::steady_clock::time_point start_;
};

// Runs a program with its argument vector, its output to /dev/null; its
// times (processor time its process's), or a wall time of -1 on failure.
Times run_tool(const char *const argv[]) {
  fflush(stdout);
  Times failed;
  failed.wall = -1;
  Clock clock(RUSAGE_CHILDREN);
  pid_t child = fork();
  if (child < 0) return failed;
  if (child == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execv(argv[0], const_cast<char *const *>(argv));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed;
  return clock.stop();
}

struct surface {
  const char *name;
  signed char data_type;
  unsigned char bytes;
  double no_data, minimum, maximum;
  double (*cell)(int32_t row, int32_t column);
};

double dem(int32_t row, int32_t column) {
  return std::floor(1500.0 + 800.0 * std::sin(row * 0.0031) * std::cos(column * 0.0023) +
                    (row * 7 + column * 13) % 17);
}

double mask(int32_t row, int32_t column) {
  if (row < 50 || column < 50) return -9999.0;
  return ((row / 500 + column / 700) % 9 == 0) ? 0.0 : 1.0;
}

void fill_header(raster_header *h, const surface &s, const std::string &stem) {
  memset(h, 0, sizeof *h);
  init_raster_header(h);
  h->created_year = h->last_modified_year = 2024;
  h->created_month = h->last_modified_month = 1;
  h->created_day = h->last_modified_day = 1;
  h->description = strdup(s.name);
  h->data_file_pathname = strdup((stem + ".dat").c_str());
  h->data_type = s.data_type;
  h->data_bytes_per_pixel = s.bytes;
  h->minimum_data_value = s.minimum;
  h->maximum_data_value = s.maximum;
  h->no_data_value = s.no_data;
  h->number_of_columns = side;
  h->number_of_rows = side;
  h->x_axis_resolution = h->y_axis_resolution = 1;
  h->start_year = h->stop_year = 2024;
  h->start_month = h->stop_month = 1;
  h->start_day = h->stop_day = 1;
}

// Seconds of each step of one round, all on the same surface.
struct Round {
  Times write, read, cat, cp, compress, kept_compress, expand;
  bool compressed = false;
  double sink = 0;
};

bool compress_at(const char *level, std::string &header_path, Times *times, bool *kept) {
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", level, 1);
  raster_header c;
  init_raster_header(&c);
  Clock clock(RUSAGE_SELF);
  bool ok = read_raster_header(&header_path[0], &c) && compress_raster_file(&header_path[0], &c);
  *times = clock.stop();
  *kept = c.compressed;
  free_raster_header(&c);
  return ok;
}

bool expand(std::string &header_path, Times *times) {
  raster_header c;
  init_raster_header(&c);
  Clock clock(RUSAGE_SELF);
  bool ok = read_raster_header(&header_path[0], &c) && uncompress_raster_file(&header_path[0], &c);
  *times = clock.stop();
  free_raster_header(&c);
  return ok;
}

bool one_round(const surface &s, const std::string &stem, const std::vector<double> &rows,
               int32_t made_rows, int number, Round *round) {
  std::string header_path = stem + ".hdr";
  const std::string data_path = stem + ".dat";
  raster_header h;
  fill_header(&h, s, stem);
  Clock write_clock(RUSAGE_SELF);
  if (!open_raster_file(RASTER_OPEN_CREATE, &h)) return false;
  // Each row is handed to the writer where it lies, as a caller that
  // computes its rows into a buffer of its own does: copying the made rows
  // into the header's buffer is the benchmark's work, not the writer's, and
  // took about a sixth of the write's processor time.
  double *own = h.data;
  bool written = true;
  for (int32_t row = 0; row < side && written; ++row) {
    h.data = const_cast<double *>(&rows[static_cast<size_t>(row % made_rows) * side]);
    written = write_raster_file(row, &h);
  }
  h.data = own;
  if (!written) return false;
  if (!close_raster_file(&h) || !write_raster_header(&header_path[0], &h)) return false;
  round->write = write_clock.stop();
  free_raster_header(&h);

  // The read and cat take turns at going first.
  const auto read_all = [&] {
    raster_header r;
    init_raster_header(&r);
    Clock read_clock(RUSAGE_SELF);
    if (!read_raster_header(&header_path[0], &r) || !open_raster_file(RASTER_OPEN_READ, &r))
      return false;
    for (int32_t row = 0; row < side; ++row) {
      if (!read_raster_file(row, &r)) return false;
      round->sink += r.data[row % side];
    }
    close_raster_file(&r);
    round->read = read_clock.stop();
    free_raster_header(&r);
    return true;
  };
  const char *cat_argv[] = {"/bin/cat", data_path.c_str(), nullptr};
  const auto cat = [&] {
    round->cat = run_tool(cat_argv);
    return round->cat.wall >= 0;
  };
  if (!(number % 2 == 0 ? read_all() && cat() : cat() && read_all())) return false;
  const std::string copy = stem + ".copy";
  const char *cp_argv[] = {"/bin/cp", data_path.c_str(), copy.c_str(), nullptr};
  round->cp = run_tool(cp_argv);
  unlink(copy.c_str());
  if (round->cp.wall < 0) return false;

  // At the level a user sets (1 percent): kept only where it pays.
  if (!compress_at("1", header_path, &round->compress, &round->compressed)) return false;
  // Kept whatever its size, so that expansion is measured on every surface.
  bool kept = round->compressed;
  if (!kept && !compress_at("1000", header_path, &round->kept_compress, &kept)) return false;
  if (round->compressed) round->kept_compress = round->compress;
  if (!kept || !expand(header_path, &round->expand)) return false;

  raster_header gone;
  init_raster_header(&gone);
  if (!read_raster_header(&header_path[0], &gone) || !remove_raster_file(&header_path[0], &gone))
    return false;
  free_raster_header(&gone);
  return true;
}

bool run_surface(const surface &s, const std::string &directory, int rounds,
                 bench::run_conditions *conditions) {
  const std::string stem = directory + "/" + s.name;
  const double megabytes = static_cast<double>(side) * side * s.bytes / 1e6;

  // The cells come from rows made beforehand, so the write time is the
  // library's own.
  const int32_t made_rows = 64;
  std::vector<double> rows(static_cast<size_t>(made_rows) * side);
  for (int32_t row = 0; row < made_rows; ++row)
    for (int32_t c = 0; c < side; ++c) rows[static_cast<size_t>(row) * side + c] = s.cell(row, c);

  // Each round's figures against the peers of the same round (the machine
  // is shared: the ratios of a round hold better than its seconds).
  std::vector<Round> all;
  for (int k = 0; k < rounds; ++k) {
    Round round;
    conditions->sample();
    if (!one_round(s, stem, rows, made_rows, k, &round)) return false;
    all.push_back(round);
  }
  conditions->sample();
  const Round &last = all.back();
  // The median and range over the rounds of one of a round's figures.
  auto spread_over_rounds = [&](double (*figure)(const Round &)) {
    std::vector<double> values;
    for (const Round &round : all) values.push_back(figure(round));
    return bench::spread_of(values);
  };
  auto over_rounds = [&](double (*figure)(const Round &)) {
    return spread_over_rounds(figure).median;
  };
  printf(
      "%s: %d x %d cells of %d bytes, %.0f MB plain (checksum %.0f); medians of %d rounds, "
      "ranges in parentheses\n",
      s.name, side, side, s.bytes, megabytes, last.sink, rounds);
  printf("  %-20s %10s %-22s %-22s   %-24s %-24s %s\n", "step", "wall MB/s", "wall s", "cpu s",
         "cpu time", "wall time", "goal");
  auto peer_line = [&](const char *name, double (*wall)(const Round &),
                       double (*cpu)(const Round &)) {
    const bench::spread w = spread_over_rounds(wall);
    printf("  %-20s %10.1f %-22s %-22s\n", name, megabytes / w.median,
           bench::spread_text(w, "%.3f").c_str(),
           bench::spread_text(spread_over_rounds(cpu), "%.3f").c_str());
  };
  peer_line(
      "cat to /dev/null", [](const Round &r) { return r.cat.wall; },
      [](const Round &r) { return r.cat.cpu; });
  peer_line(
      "cp", [](const Round &r) { return r.cp.wall; }, [](const Round &r) { return r.cp.cpu; });
  // A step's line: its seconds, and its times as multiples of the peer's
  // of the same round; the goal is judged on processor time.
  auto step_line = [&](const char *name, const char *peer, double goal,
                       double (*wall)(const Round &), double (*cpu)(const Round &),
                       double (*ratio_wall)(const Round &), double (*ratio_cpu)(const Round &),
                       const char *note) {
    const bench::spread w = spread_over_rounds(wall), cpu_ratio = spread_over_rounds(ratio_cpu);
    printf("  %-20s %10.1f %-22s %-22s   %-17s x %-4s %-19s x   at most %.0f: %s%s\n", name,
           megabytes / w.median, bench::spread_text(w, "%.3f").c_str(),
           bench::spread_text(spread_over_rounds(cpu), "%.3f").c_str(),
           bench::spread_text(cpu_ratio).c_str(), peer,
           bench::spread_text(spread_over_rounds(ratio_wall)).c_str(), goal,
           cpu_ratio.median <= goal ? "met" : "MISSED", note);
  };
  step_line(
      "write", "cp", 2, [](const Round &r) { return r.write.wall; },
      [](const Round &r) { return r.write.cpu; },
      [](const Round &r) { return r.write.wall / r.cp.wall; },
      [](const Round &r) { return r.write.cpu / r.cp.cpu; }, "");
  step_line(
      "read to doubles", "cat", 2, [](const Round &r) { return r.read.wall; },
      [](const Round &r) { return r.read.cpu; },
      [](const Round &r) { return r.read.wall / r.cat.wall; },
      [](const Round &r) { return r.read.cpu / r.cat.cpu; }, "");
  step_line(
      "compress at 1 %", "cp", 3, [](const Round &r) { return r.compress.wall; },
      [](const Round &r) { return r.compress.cpu; },
      [](const Round &r) { return r.compress.wall / r.cp.wall; },
      [](const Round &r) { return r.compress.cpu / r.cp.cpu; },
      last.compressed ? "" : "  (saved too little: left plain)");
  if (!last.compressed)
    step_line(
        "compress, kept", "cp", 3, [](const Round &r) { return r.kept_compress.wall; },
        [](const Round &r) { return r.kept_compress.cpu; },
        [](const Round &r) { return r.kept_compress.wall / r.cp.wall; },
        [](const Round &r) { return r.kept_compress.cpu / r.cp.cpu; }, "");
  step_line(
      "expand", "cp", 3, [](const Round &r) { return r.expand.wall; },
      [](const Round &r) { return r.expand.cpu; },
      [](const Round &r) { return r.expand.wall / r.cp.wall; },
      [](const Round &r) { return r.expand.cpu / r.cp.cpu; }, "");
  // Where the write's and the expansion's processor time goes against
  // cp's: user time is the conversion of the doubles into cells (for the
  // write, beside the rows copied in) and the decoding, system time the
  // kernel taking the bytes (and for the expansion handing the packed bytes
  // over; cp copies inside the kernel, copy_file_range).
  auto where = [&](const char *name, double user, double system, const Io &io) {
    printf(
        "  %-20s user %.3f s, system %.3f s; read %.1f MB in %.0f calls, wrote %.1f MB in %.0f "
        "calls\n",
        name, user, system, io.read_bytes / 1e6, io.reads, io.written_bytes / 1e6, io.writes);
  };
  where("write", over_rounds([](const Round &r) { return r.write.user; }),
        over_rounds([](const Round &r) { return r.write.system; }), last.write.io);
  where("expand", over_rounds([](const Round &r) { return r.expand.user; }),
        over_rounds([](const Round &r) { return r.expand.system; }), last.expand.io);
  where("cp", over_rounds([](const Round &r) { return r.cp.user; }),
        over_rounds([](const Round &r) { return r.cp.system; }), last.cp.io);
  return true;
}

}  // namespace

int main() {
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = "raster_io_bench";
  if (const char *text = getenv("ORVEN_BENCH_SIZE")) side = atoi(text);
  if (side < 10) side = 10;
  const int rounds = bench::rounds_setting(3);
  bench::run_conditions conditions;
  char directory[] = "/tmp/orven_raster_io_bench.XXXXXX";
  if (mkdtemp(directory) == nullptr) return 2;
  const surface surfaces[] = {{"dem_2_byte", 0, 2, 65535, 0, 4000, dem},
                              {"mask_4_byte_real", 1, 4, -9999, 0, 1, mask}};
  bool ok = true;
  for (const surface &s : surfaces) ok = ok && run_surface(s, directory, rounds, &conditions);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("peak memory %.1f MB\n", usage.ru_maxrss / 1024.0);
  printf("rounds at %s\n", conditions.text().c_str());
  std::string remove = std::string("rm -rf -- '") + directory + "'";
  if (system(remove.c_str()) != 0) return 2;
  return ok ? 0 : 1;
}
