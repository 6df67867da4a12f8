// What the viewer engine's benchmarks share: timing, the bytes a process
// has read, the peer programs run with their argument vectors, and the
// surface their rasters hold.
#ifndef ORVEN_DISPLAY_BENCH_SUPPORT_H
#define ORVEN_DISPLAY_BENCH_SUPPORT_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Xm/DrawingA.h>
#include <Xm/Form.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "catalogue_fixture.h"
#include "common_display.h"
#include "common_globals.h"
#include "common_raster.h"
#include "x_fixture.h"

namespace display_bench {

inline double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

using bench::bytes_read;

// The path of `program` on PATH, or "" when it is not installed.
inline std::string on_path(const char *program) {
  const char *path = getenv("PATH");
  std::string list = path ? path : "";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string candidate = list.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs a program with its argument vector, quietly; milliseconds or -1.
// posix_spawn shares the address space until the program starts, so the
// benchmark's own buffers are not made copy-on-write by the peer's start
// (a fork would make the next drawing pay a fault on every page).
inline double run_tool(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  fflush(stdout);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return since(start);
}

// Reports a failed step of `program` on standard error; 1.
inline int fail(const char *program, const char *what) {
  fprintf(stderr, "%s: %s failed%s%s\n", program, what, user_msg.text ? ": " : "",
          user_msg.text ? user_msg.text : "");
  return 1;
}

using bench::psql;

// A smooth surface with a little noise, as a DEM of whole metres, level
// over runs of 8 cells along a row so that run-length compression pays.
inline int32_t surface(int32_t row, int32_t column) {
  const int32_t run = column / 8 * 8;
  return static_cast<int32_t>(std::floor(1500.0 +
                                         800.0 * std::sin(row * 0.0031) * std::cos(run * 0.0023) +
                                         (row * 7 + run * 13) % 17));
}

const double RESOLUTION = 0.001;  // degrees a cell
const double WEST = -100.0, NORTH = 45.0;
const int AREA_WIDTH = 1000, AREA_HEIGHT = 800;

// Writes rows x cols cells of the surface from mosaic cell (row0, col0),
// with the project's writers; `module` names the writer in the header.
inline bool write_raster(const std::string &stem, int32_t rows, int32_t cols, int32_t row0,
                         int32_t col0, const char *module) {
  const orven_test::raster_layout layout{rows, cols, WEST + col0 * RESOLUTION,
                                         NORTH - row0 * RESOLUTION, RESOLUTION};
  raster_header h;
  const std::string path = stem + ".hdr";
  orven_test::start_raster_header(&h, path, layout, module, module, "surface", "Meters");
  h.elevation_above_datum = 1;
  h.vertical_datum = strdup("NGVD29");
  return orven_test::write_raster_rows(
      path, &h, [&](int32_t r, int32_t c) { return surface(row0 + r, col0 + c); });
}

// The host window: a shell with a drawing area of the benchmarks' size.
inline Widget make_host(const char *title) {
  Display *display = orven_test::x_display();
  if (display == nullptr) return nullptr;
  Widget shell = XtVaAppCreateShell("viewer", "OrvenBench", topLevelShellWidgetClass, display,
                                    XmNtitle, title, NULL);
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, NULL);
  Widget area = XtVaCreateManagedWidget("map", xmDrawingAreaWidgetClass, form, XmNwidth, AREA_WIDTH,
                                        XmNheight, AREA_HEIGHT, XmNmarginWidth, 0, XmNmarginHeight,
                                        0, XmNresizePolicy, XmRESIZE_NONE, NULL);
  XtRealizeWidget(shell);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    orven_test::pump_events();
  } while (!orven_test::is_viewable(shell) && std::chrono::steady_clock::now() < until);
  displa.parent_widget = shell;
  displa.drawing_area = area;
  return shell;
}

struct cells_region {
  int32_t column, row, columns, rows;
};

inline void request(const cells_region &c) {
  const double inset = RESOLUTION / 10;
  displa.default_min_lon = WEST + c.column * RESOLUTION + inset;
  displa.default_max_lon = WEST + (c.column + c.columns) * RESOLUTION - inset;
  displa.default_max_lat = NORTH - c.row * RESOLUTION - inset;
  displa.default_min_lat = NORTH - (c.row + c.rows) * RESOLUTION + inset;
}

}  // namespace display_bench

#endif
