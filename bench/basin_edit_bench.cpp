// Benchmark of basin removal and of a hand edit at national size, each
// beside a delineation of a basin of the merged size in the same run.
//   1. An n x n flow grid (default 10,000) inside a frame of no data: the
//      west half drains south and then east into the east half, which drains
//      south and then east to an outlet near the grid's south-east corner.  The whole grid is
//      delineated as one basin (the peer), then the west half as a basin nested in it.
//   2. The west half is removed into the basin downstream (its pixels handed
//      over, the receiver measured again).
//   3. The west half is delineated again, and the pixels of the whole
//      basin under an (n/2) x (n/2) polygon that overlaps the west half by
//      ten columns are moved to it (lists filled, checks, moves, rebuilds).
// Each operation prints its time, its ratio to the peer (goal: at most 2)
// and the growth of the resident memory it caused per cell of its window
// (goal: about 10 bytes).
// Needs the database of ORVEN_DATABASE (libpq's variables) and an X display
// for the edit dialog's two lists.
// Usage: basin_edit_bench [cells_per_side]
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/List.h>
#include <Xm/Xm.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "basin_internal.h"
#include "pg_access.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resident memory figures of the process in kilobytes ("VmRSS", "VmHWM").
long status_kilobytes(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, strlen(key), key) == 0)
      return strtol(line.c_str() + strlen(key) + 1, nullptr, 10);
  return 0;
}

// Starts a measurement: the peak is reset to the present size.
long start_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kilobytes("VmRSS");
}

void fail(const char *what) {
  fprintf(stderr, "basin_edit_bench: %s failed\n", what);
  exit(1);
}

// Writes a raster of n x n cells (north-west corner -100, 45, 0.0001
// degrees) whose cell values value(row, column) gives, and opens it into
// *h with mode (RASTER_OPEN_READ or RASTER_OPEN_UPDATE).
template <typename F>
void write_and_open(const std::string &path, int32_t n, signed char type, unsigned char bytes,
                    double no_data, const char *description, int mode, raster_header *h, F value) {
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
  h->data_file_pathname = text((path.substr(0, path.size() - 4) + ".dat").c_str());
  double low = 1e300, high = -1e300;
  if (!open_raster_file(RASTER_OPEN_CREATE, h)) fail("raster creation");
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      const double v = value(r, c);
      h->data[c] = v;
      if (v != no_data) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
    if (!write_raster_file(r, h)) fail("raster row");
  }
  if (!close_raster_file(h)) fail("raster close");
  h->minimum_data_value = low;
  h->maximum_data_value = high;
  std::string header = path;
  if (!write_raster_header(&header[0], h)) fail("raster header");
  if (!open_raster_file(mode, h)) fail("raster open");
}

}  // namespace

int main(int argc, char **argv) {
  const int32_t n = argc > 1 ? atoi(argv[1]) : 10000;
  const int32_t half = n / 2;
  if (n < 100) fail("a grid of at least 100 cells per side");

  // --- The session: database, scratch directory, X display ---
  const char *database = getenv("ORVEN_DATABASE");
  if (database == nullptr) database = getenv("PGDATABASE");
  if (database == nullptr || !pg_connect(database)) fail("database connection");
  if (!pg_exec(quenda_create_statement().c_str(), nullptr, nullptr)) fail("table quenda");
  const char *tmp = getenv("TMPDIR");
  std::string scratch_template = std::string(tmp ? tmp : "/tmp") + "/basin_edit_bench.XXXXXX";
  std::vector<char> scratch(scratch_template.begin(), scratch_template.end());
  scratch.push_back('\0');
  if (mkdtemp(scratch.data()) == nullptr) fail("scratch directory");
  const std::string dir = scratch.data();
  setenv("ORVEN_SCRATCH_PATH", dir.c_str(), 1);
  user_msg.destination = UM_STDOUT;
  user_msg.module = strdup("QUENDA");

  XtToolkitInitialize();
  XtAppContext context = XtCreateApplicationContext();
  int x_argc = 1;
  char name[] = "basin_edit_bench";
  char *x_argv[] = {name, nullptr};
  Display *display =
      XtOpenDisplay(context, nullptr, name, "BasinEditBench", nullptr, 0, &x_argc, x_argv);
  if (display == nullptr) fail("X display");
  Widget shell =
      XtVaAppCreateShell(name, "BasinEditBench", applicationShellWidgetClass, display, NULL);
  Widget from = XtVaCreateWidget("from", xmListWidgetClass, shell, XmNselectionPolicy,
                                 XmMULTIPLE_SELECT, NULL);
  Widget to = XtVaCreateWidget("to", xmListWidgetClass, shell, NULL);

  // --- The rasters ---
  printf("Writing the %d x %d rasters ...\n", n, n);
  fflush(stdout);
  // A frame of two cells of no data; inside it every cell drains south, and
  // the last row east, into the last column
  write_and_open(dir + "/flow.hdr", n, 0, 1, 255, "Flat-area-routed flow directions",
                 RASTER_OPEN_UPDATE, &flow_header, [&](int32_t r, int32_t c) {
                   if (r < 2 || r > n - 3 || c < 2 || c > n - 3) return 255.0;
                   return r == n - 3 && c < n - 3 ? 3.0 : 5.0;
                 });
  write_and_open(dir + "/dem.hdr", n, -1, 2, -32768, "Depression-filled elevations",
                 RASTER_OPEN_READ, &dem_header, [&](int32_t r, int32_t c) {
                   return 20000.0 - 2.0 * r * 10000 / n - (c < half ? 0 : 1);
                 });
  write_and_open(dir + "/accumulation.hdr", n, 1, 4, -1, "Flow accumulations", RASTER_OPEN_READ,
                 &accumulation_header, [](int32_t r, int32_t) { return 1.0 + r; });
  write_and_open(dir + "/slope.hdr", n, -1, 2, -32768, "Slopes", RASTER_OPEN_READ, &slope_header,
                 [](int32_t, int32_t) { return 3.0; });
  write_and_open(dir + "/aspect.hdr", n, -1, 2, -32768, "Aspects", RASTER_OPEN_READ, &aspect_header,
                 [](int32_t, int32_t) { return 180.0; });
  basin_copy(orig_flow_path, sizeof orig_flow_path, (dir + "/flow.hdr").c_str());
  basin_copy(flow_header_path, sizeof flow_header_path, orig_flow_path);
  basin_copy(orig_flow_name, sizeof orig_flow_name, "bench_flow");
  basin_copy(open_flow_name, sizeof open_flow_name, "bench_flow");

  // The RFC: the grid inside its frame
  rfc_number_intervalss = static_cast<int32_t *>(malloc(sizeof(int32_t) * n));
  rfc_intervalss = static_cast<int32_t **>(malloc(sizeof(int32_t *) * n));
  for (int32_t r = 0; r < n; ++r) {
    rfc_number_intervalss[r] = r == 0 || r == n - 1 ? 0 : 1;
    rfc_intervalss[r] = static_cast<int32_t *>(malloc(2 * sizeof(int32_t)));
    rfc_intervalss[r][0] = 1;
    rfc_intervalss[r][1] = n - 2;
  }
  rfc_min_lon = flow_header.minimum_x_axis_coordinate;
  rfc_max_lon = flow_header.maximum_x_axis_coordinate;
  rfc_min_lat = flow_header.minimum_y_axis_coordinate;
  rfc_max_lat = flow_header.maximum_y_axis_coordinate;
  ok_to_close_required = 1;
  ok_to_close_flow = 1;
  if (!new_basin_layer(nullptr, nullptr)) fail("new_basin_layer");

  auto delineate = [&](const char *basin_name, const char *ch5, int32_t row, int32_t column) {
    basin_info basin, reservoir;
    memset(&basin, 0, sizeof basin);
    memset(&reservoir, 0, sizeof reservoir);
    basin_copy(basin.name, sizeof basin.name, basin_name);
    basin_copy(basin.ch5_id, sizeof basin.ch5_id, ch5);
    basin_copy(basin.type, sizeof basin.type, "b");
    basin_copy(basin.rfc, sizeof basin.rfc, "ABRFC");
    basin_copy(basin.cwa, sizeof basin.cwa, "OUN");
    basin_copy(basin.quenda_version, sizeof basin.quenda_version, "bench");
    basin_copy(basin.flow_dir_layer, sizeof basin.flow_dir_layer, "bench_flow");
    basin_copy(basin.rivers_layer, sizeof basin.rivers_layer, "rivers");
    basin_copy(basin.adjustment, sizeof basin.adjustment, "new");
    basin_copy(basin.includes_nca, sizeof basin.includes_nca, "y");
    const double lng = column_to_x(column, &basin_raster_header);
    const double lat = row_to_y(row, &basin_raster_header);
    if (delineate_basin(0, 0, 1, lng, lat, 0, 0, 0, 1e300, &basin, &reservoir) != 0)
      fail("delineate_basin");
    return basin.obj_id;
  };
  const double cells = static_cast<double>(n) * n;

  // --- 1. The peer: the whole grid as one basin ---
  long base = start_memory();
  auto start = std::chrono::steady_clock::now();
  const int32_t whole = delineate("WHOLE", "W0001", n - 3, n - 4);
  const double peer = seconds_since(start);
  printf("delineation of the whole grid (%.0f cells): %.2f s, %.1f bytes per cell\n", cells, peer,
         (status_kilobytes("VmHWM") - base) * 1024.0 / cells);
  int32_t west = delineate("HALF", "H0001", n - 3, half - 1);

  // --- 2. Removal of the west half into the whole ---
  base = start_memory();
  start = std::chrono::steady_clock::now();
  if (!delete_basin(1, static_cast<uint32_t>(west))) fail("delete_basin");
  const double removal = seconds_since(start);
  printf(
      "removal of the west half into its downstream basin: %.2f s (%.2f x the delineation), "
      "%.1f bytes per cell\n",
      removal, removal / peer, (status_kilobytes("VmHWM") - base) * 1024.0 / cells);

  // --- 3. Pixels of the whole basin under a polygon moved to the west half ---
  west = delineate("HALF", "H0001", n - 3, half - 1);
  const int32_t side = n / 2;
  const int32_t top = n / 10, left = half - 10;
  const double x0 = -100 + left * 0.0001, x1 = -100 + (left + side) * 0.0001;
  const double y0 = 45 - top * 0.0001, y1 = 45 - (top + side) * 0.0001;
  std::vector<double> polygon = {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
  base = start_memory();
  start = std::chrono::steady_clock::now();
  if (!fill_editlist(1, from, to, 5, polygon.data())) fail("fill_editlist");
  XmString whole_item =
      XmStringCreate(const_cast<char *>("Basin WHOLE"), const_cast<char *>("LIST"));
  XmString west_item = XmStringCreate(const_cast<char *>("Basin HALF"), const_cast<char *>("LIST"));
  XmListSelectItem(from, whole_item, False);
  XmListSelectItem(to, west_item, False);
  XmStringFree(whole_item);
  XmStringFree(west_item);
  if (!process_edit_basin(from, to)) fail("process_edit_basin");
  const double move = seconds_since(start);
  const double window = static_cast<double>(side + 2) * (side + 2);
  printf(
      "%d x %d polygon of pixels moved to the neighbouring basin: %.2f s (%.2f x the "
      "delineation), %.1f bytes per window cell\n",
      side, side, move, move / peer, (status_kilobytes("VmHWM") - base) * 1024.0 / window);
  printf("basins: whole %d, west half %d\n", whole, west);

  // --- Clean up ---
  close_basin_layer(1);
  for (raster_header *h :
       {&flow_header, &dem_header, &accumulation_header, &slope_header, &aspect_header})
    close_raster_file(h);
  // The scratch directory holds files only
  if (DIR *listing = opendir(dir.c_str())) {
    while (struct dirent *entry = readdir(listing))
      if (entry->d_name[0] != '.') unlink((dir + "/" + entry->d_name).c_str());
    closedir(listing);
  }
  if (rmdir(dir.c_str()) != 0) fprintf(stderr, "basin_edit_bench: %s left behind\n", dir.c_str());
  XtCloseDisplay(display);
  return 0;
}
