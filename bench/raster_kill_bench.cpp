// Kills a process at random moments while it compresses and expands a
// raster over and over, then opens the raster and reads every cell.
// Prints how many of the 100 kills left a raster that did not read back
// whole (must be 0).  ORVEN_KILL_RUNS sets another number of kills.
#include "common_external.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

const int32_t ROWS = 400;
const int32_t COLUMNS = 500;

// The left half is one constant and the right half changes value every 8 columns, so each row
// holds both a long run and short ones. For row 2, columns 250 to 255 give 62 + 31 = 93 and column
// 256 gives 94. Results stay within 0 to 999, so none equals the no-data value 65535.
double cell(int32_t row, int32_t column) {
  return column < COLUMNS / 2 ? 7.0 : static_cast<double>((row * 31 + column / 8) % 1000);
}

void fill_header(raster_header *h, const std::string &stem) {
  memset(h, 0, sizeof *h);
  init_raster_header(h);
  h->created_year = h->last_modified_year = 2024;
  h->created_month = h->last_modified_month = 1;
  h->created_day = h->last_modified_day = 1;
  h->description = strdup("kill stress");
  h->data_file_pathname = strdup((stem + ".dat").c_str());
  h->data_type = 0;
  h->data_bytes_per_pixel = 2;
  h->minimum_data_value = 0;
  h->maximum_data_value = 1000;
  h->no_data_value = 65535;
  h->number_of_columns = COLUMNS;
  h->number_of_rows = ROWS;
  h->x_axis_resolution = h->y_axis_resolution = 1;
  h->start_year = h->stop_year = 2024;
  h->start_month = h->stop_month = 1;
  h->start_day = h->stop_day = 1;
}

// Stops at the first failed call or differing cell, since `whole` guards both loops. Exact
// comparison of doubles is sound here because the cells are whole numbers below 1000, which two
// bytes hold without rounding.
bool reads_whole(char *header_path) {
  raster_header r;
  init_raster_header(&r);
  bool whole = read_raster_header(header_path, &r) && open_raster_file(RASTER_OPEN_READ, &r);
  for (int32_t row = 0; whole && row < ROWS; ++row) {
    whole = read_raster_file(row, &r);
    for (int32_t c = 0; whole && c < COLUMNS; ++c) whole = r.data[c] == cell(row, c);
  }
  close_raster_file(&r);
  free_raster_header(&r);
  return whole;
}

}  // namespace

int main() {
  user_msg.destination = UM_STDOUT;
  user_msg.status = 1;
  user_msg.module = "raster_kill_bench";
  const char *runs_text = getenv("ORVEN_KILL_RUNS");
  const int runs = runs_text != nullptr ? atoi(runs_text) : 100;
  char directory[] = "/tmp/orven_kill_bench.XXXXXX";
  if (mkdtemp(directory) == nullptr) return 2;
  const std::string stem = std::string(directory) + "/layer";
  std::string header_path = stem + ".hdr";
  // Set before any fork, so that every child inherits it.
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "90", 1);

  raster_header h;
  fill_header(&h, stem);
  if (!open_raster_file(RASTER_OPEN_CREATE, &h)) return 2;
  for (int32_t row = 0; row < ROWS; ++row) {
    for (int32_t c = 0; c < COLUMNS; ++c) h.data[c] = cell(row, c);
    if (!write_raster_file(row, &h)) return 2;
  }
  close_raster_file(&h);
  if (!write_raster_header(&header_path[0], &h)) return 2;
  free_raster_header(&h);

  // The fixed seed repeats the same series of delays in each execution; where a kill lands still
  // depends on scheduling.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 60000);
  int unreadable = 0, compressed_left = 0;
  for (int run = 0; run < runs; ++run) {
    // The raster is written only once, above, so each child starts from whatever state the
    // previous kill left.
    pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
      // The child leaves this loop only by SIGKILL or `_exit`, which does not flush stdio buffers
      // copied from the parent. Rereading the header on each pass picks the direction, so
      // successful passes alternate.
      for (;;) {
        raster_header c;
        init_raster_header(&c);
        if (!read_raster_header(&header_path[0], &c)) _exit(1);
        if (c.compressed ? !uncompress_raster_file(&header_path[0], &c)
                         : !compress_raster_file(&header_path[0], &c))
          _exit(1);
        free_raster_header(&c);
      }
    }
    usleep(static_cast<useconds_t>(delay_us(random)));
    kill(child, SIGKILL);
    // Waiting makes sure the child has ended before the check, so nothing is still changing the
    // files being read.
    waitpid(child, nullptr, 0);
    if (!reads_whole(&header_path[0])) {
      ++unreadable;
      fprintf(stderr, "raster_kill_bench: run %d left an unreadable raster\n", run);
      break;  // the next runs would start from it
    }
    raster_header c;
    init_raster_header(&c);
    // Only reported; it does not affect the exit status.
    if (read_raster_header(&header_path[0], &c) && c.compressed) ++compressed_left;
    free_raster_header(&c);
  }
  printf("raster kill stress: %d kills, %d unreadable rasters, %d left saying compressed\n", runs,
         unreadable, compressed_left);
  std::string remove = std::string("rm -rf -- '") + directory + "'";
  if (system(remove.c_str()) != 0) return 2;
  // Status 1 means a raster failed the check, 2 that set-up, a fork or the removal failed.
  return unreadable == 0 ? 0 : 1;
}
