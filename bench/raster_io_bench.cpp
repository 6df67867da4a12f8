// Raster data files at full size: writes, reads (every row decoded),
// compresses and expands a 10,000 x 10,000 raster of 2-byte cells (a
// DEM-like surface of 64 rows repeated) and one of 4-byte reals (a mostly
// constant mask),
// printing MB/s of plain data, the ratio to `cat` of the same file to
// /dev/null and to `cp` of it, both timed in the same run, and the peak
// memory.  ORVEN_BENCH_SIZE sets another side length.
#include "common_external.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int32_t side = 10000;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program with its argument vector, its output to /dev/null.
double run_tool(const char *const argv[]) {
  fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execv(argv[0], const_cast<char *const *>(argv));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds_since(start);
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

bool run_surface(const surface &s, const std::string &directory) {
  const std::string stem = directory + "/" + s.name;
  std::string header_path = stem + ".hdr";
  const std::string data_path = stem + ".dat";
  const double megabytes = static_cast<double>(side) * side * s.bytes / 1e6;

  // The cells come from rows made beforehand, so the write time is the
  // library's own.
  const int32_t made_rows = 64;
  std::vector<double> rows(static_cast<size_t>(made_rows) * side);
  for (int32_t row = 0; row < made_rows; ++row)
    for (int32_t c = 0; c < side; ++c) rows[static_cast<size_t>(row) * side + c] = s.cell(row, c);

  raster_header h;
  fill_header(&h, s, stem);
  auto start = std::chrono::steady_clock::now();
  if (!open_raster_file(RASTER_OPEN_CREATE, &h)) return false;
  for (int32_t row = 0; row < side; ++row) {
    memcpy(h.data, &rows[static_cast<size_t>(row % made_rows) * side], sizeof(double) * side);
    if (!write_raster_file(row, &h)) return false;
  }
  if (!close_raster_file(&h) || !write_raster_header(&header_path[0], &h)) return false;
  const double write_seconds = seconds_since(start);
  free_raster_header(&h);
  double sink = 0;

  raster_header r;
  init_raster_header(&r);
  start = std::chrono::steady_clock::now();
  if (!read_raster_header(&header_path[0], &r) || !open_raster_file(RASTER_OPEN_READ, &r))
    return false;
  for (int32_t row = 0; row < side; ++row) {
    if (!read_raster_file(row, &r)) return false;
    sink += r.data[row % side];
  }
  close_raster_file(&r);
  const double read_seconds = seconds_since(start);
  free_raster_header(&r);

  const char *cat_argv[] = {"/bin/cat", data_path.c_str(), nullptr};
  const double cat_seconds = run_tool(cat_argv);
  const std::string copy = stem + ".copy";
  const char *cp_argv[] = {"/bin/cp", data_path.c_str(), copy.c_str(), nullptr};
  const double cp_seconds = run_tool(cp_argv);
  unlink(copy.c_str());

  raster_header c;
  init_raster_header(&c);
  start = std::chrono::steady_clock::now();
  if (!read_raster_header(&header_path[0], &c) || !compress_raster_file(&header_path[0], &c))
    return false;
  const double compress_seconds = seconds_since(start);
  free_raster_header(&c);
  init_raster_header(&c);
  if (!read_raster_header(&header_path[0], &c)) return false;
  const bool compressed = c.compressed;
  free_raster_header(&c);
  init_raster_header(&c);
  start = std::chrono::steady_clock::now();
  if (!read_raster_header(&header_path[0], &c) || !uncompress_raster_file(&header_path[0], &c))
    return false;
  const double expand_seconds = seconds_since(start);
  free_raster_header(&c);

  printf("%s: %d x %d cells of %d bytes, %.0f MB plain (checksum %.0f)\n", s.name, side, side,
         s.bytes, megabytes, sink);
  printf("  cat to /dev/null %8.1f MB/s\n", megabytes / cat_seconds);
  printf("  cp               %8.1f MB/s\n", megabytes / cp_seconds);
  printf("  write            %8.1f MB/s  %.2f x cp\n", megabytes / write_seconds,
         cp_seconds / write_seconds);
  printf("  read             %8.1f MB/s  %.2f x cat\n", megabytes / read_seconds,
         cat_seconds / read_seconds);
  printf("  compress         %8.1f MB/s  %.2f x cp%s\n", megabytes / compress_seconds,
         cp_seconds / compress_seconds, compressed ? "" : "  (saved too little: left plain)");
  if (compressed)
    printf("  expand           %8.1f MB/s  %.2f x cp\n", megabytes / expand_seconds,
           cp_seconds / expand_seconds);
  return true;
}

}  // namespace

int main() {
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = "raster_io_bench";
  if (const char *text = getenv("ORVEN_BENCH_SIZE")) side = atoi(text);
  if (side < 10) side = 10;
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "1", 1);
  char directory[] = "/tmp/orven_raster_io_bench.XXXXXX";
  if (mkdtemp(directory) == nullptr) return 2;
  const surface surfaces[] = {{"dem_2_byte", 0, 2, 65535, 0, 4000, dem},
                              {"mask_4_byte_real", 1, 4, -9999, 0, 1, mask}};
  bool ok = true;
  for (const surface &s : surfaces) ok = ok && run_surface(s, directory);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("peak memory %.1f MB\n", usage.ru_maxrss / 1024.0);
  std::string remove = std::string("rm -rf -- '") + directory + "'";
  if (system(remove.c_str()) != 0) return 2;
  return ok ? 0 : 1;
}
