// The contrast stretch of a colour-table load at full size: a 10,000 x
// 10,000 raster of 2-byte cells, stretched over windows of the whole raster,
// a quarter and a hundredth of it with the sampling step of a 1,000 x 800
// canvas.  Prints milliseconds and bytes read (/proc/self/io) for the load,
// and for reading the same rows with read_raster_file alone in the same run,
// with their ratio (goal: at most 1.2), and the rows read against the
// window's rows divided by the step.  ORVEN_BENCH_SIZE sets another side.
#include "common_external.h"
#include "xinternal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

int32_t side = 10000;

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

using bench::bytes_read;

double cell(int32_t row, int32_t column) {
  return std::floor(1500.0 + 800.0 * std::sin(row * 0.0031) * std::cos(column * 0.0023) +
                    (row * 7 + column * 13) % 17);
}

bool write_surface(const std::string &stem, std::string *header_path) {
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  h.created_year = h.last_modified_year = h.start_year = h.stop_year = 2024;
  h.created_month = h.last_modified_month = h.start_month = h.stop_month = 1;
  h.created_day = h.last_modified_day = h.start_day = h.stop_day = 1;
  h.description = strdup("stretch surface");
  h.data_file_pathname = strdup((stem + ".dat").c_str());
  h.data_type = -1;
  h.data_bytes_per_pixel = 2;
  h.minimum_data_value = 0;
  h.maximum_data_value = 3000;
  h.no_data_value = -9999;
  h.number_of_columns = side;
  h.number_of_rows = side;
  h.geographically_corrected = 1;
  h.x_axis_resolution = h.y_axis_resolution = 10.0 / side;
  h.benchmark_x_axis_coordinate = -100 + h.x_axis_resolution / 2;
  h.benchmark_y_axis_coordinate = 45 - h.y_axis_resolution / 2;
  raster_file_limits(side, side, 0, 0, h.benchmark_x_axis_coordinate, h.benchmark_y_axis_coordinate,
                     h.x_axis_resolution, h.y_axis_resolution, &h.minimum_x_axis_coordinate,
                     &h.maximum_x_axis_coordinate, &h.minimum_y_axis_coordinate,
                     &h.maximum_y_axis_coordinate);
  raster_file_offsets(h.benchmark_x_axis_coordinate, h.benchmark_y_axis_coordinate,
                      h.x_axis_resolution, h.y_axis_resolution, &h.x_axis_offset, &h.y_axis_offset);
  if (!open_raster_file(RASTER_OPEN_CREATE, &h)) return false;
  for (int32_t row = 0; row < side; ++row) {
    for (int32_t c = 0; c < side; ++c) h.data[c] = cell(row, c);
    if (!write_raster_file(row, &h)) return false;
  }
  *header_path = stem + ".hdr";
  bool good = close_raster_file(&h) && write_raster_header(&(*header_path)[0], &h);
  free_raster_header(&h);
  return good;
}

struct window {
  const char *name;
  double fraction;  // of the raster's side
};

}  // namespace

int main() {
  if (const char *size = getenv("ORVEN_BENCH_SIZE")) side = std::max(100, atoi(size));
  char directory_template[] = "/tmp/orven-stretch-XXXXXX";
  const char *scratch = getenv("ORVEN_SCRATCH_PATH");
  std::string directory;
  if (scratch != nullptr && *scratch != '\0') {
    directory = std::string(scratch) + "/orven-stretch-" + std::to_string(getpid());
    if (mkdir(directory.c_str(), 0700) != 0) return 1;
  } else {
    if (mkdtemp(directory_template) == nullptr) return 1;
    directory = directory_template;
  }
  std::string header_path;
  printf("writing a %d x %d raster of 2-byte cells...\n", side, side);
  fflush(stdout);
  if (!write_surface(directory + "/surface", &header_path)) return 2;

  raster_header header;
  init_raster_header(&header);
  if (!read_raster_header(&header_path[0], &header)) return 3;
  const double resolution = header.x_axis_resolution;
  const window windows[] = {{"whole", 1.0}, {"quarter", 0.5}, {"hundredth", 0.1}};
  printf("%-10s %6s %8s %10s %12s %10s %12s %6s\n", "window", "step", "rows", "load ms",
         "load bytes", "rows ms", "rows bytes", "ratio");
  for (const window &w : windows) {
    // A window of w.fraction of each side, in the middle of the raster.
    int32_t cells = static_cast<int32_t>(side * w.fraction);
    int32_t first = (side - cells) / 2;
    double west = header.minimum_x_axis_coordinate + first * resolution;
    double north = header.maximum_y_axis_coordinate - first * resolution;
    double east = west + (cells - 1) * resolution + resolution / 2;
    double south = north - (cells - 1) * resolution - resolution / 2;
    west += resolution / 2;
    north -= resolution / 2;
    // Raster rows (or columns) per canvas pixel of a 1,000 x 800 canvas.
    double increment = std::max(cells / 1000.0, cells / 800.0);
    int32_t step = static_cast<int32_t>(std::ceil(increment));
    int32_t most_rows = w.fraction >= 1.0 ? 0 : (cells + step - 1) / step;

    // Each measured three times, alternately, the best kept: the page cache
    // then serves both alike.
    std::vector<xcolor_table> pixels(32);
    int32_t used = 0;
    double low = 0, high = 0;
    double load_ms = 1e30, rows_ms = 1e30;
    long long load_bytes = 0, rows_bytes = 0;
    for (int run = 0; run < 3; ++run) {
      long long before = bytes_read();
      auto start = std::chrono::steady_clock::now();
      if (!load_color_table(0, 8, 32, &used, pixels.data(), &header, 0, 1, west, east, south, north,
                            increment, &low, &high, 0, 0, 0, 1, nullptr, nullptr))
        return 4;
      load_ms = std::min(load_ms, milliseconds_since(start));
      load_bytes = bytes_read() - before;

      // The peer: the same rows with read_raster_file alone.
      if (w.fraction >= 1.0) {
        rows_ms = 0;
        continue;
      }
      before = bytes_read();
      start = std::chrono::steady_clock::now();
      if (!open_raster_file(RASTER_OPEN_READ, &header)) return 5;
      double sink = 0;
      for (int32_t row = first; row < first + cells; row += step) {
        if (!read_raster_file(row, &header)) return 6;
        sink += header.data[first];
      }
      if (!close_raster_file(&header)) return 7;
      rows_ms = std::min(rows_ms, milliseconds_since(start));
      rows_bytes = bytes_read() - before;
      if (sink == 0.5) printf(" ");
    }
    double row_bytes = static_cast<double>(side) * 2;
    printf("%-10s %6d %8.0f %10.1f %12lld %10.1f %12lld %6.2f   range %.0f-%.0f, at most %d rows\n",
           w.name, step, load_bytes / row_bytes, load_ms, load_bytes, rows_ms, rows_bytes,
           rows_ms > 0 ? load_ms / rows_ms : 0.0, low, high, most_rows);
    fflush(stdout);
  }
  free_raster_header(&header);
  std::string data = directory + "/surface.dat";
  unlink(data.c_str());
  unlink(header_path.c_str());
  rmdir(directory.c_str());
  return 0;
}
