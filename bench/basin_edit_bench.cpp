// Benchmark of basin removal and of hand edits at national size, each
// beside a delineation of a basin of the merged size in the same run.
//   1. An n x n flow grid (default 10,000) inside a frame of no data: the
//      west half drains south and then east into the east half, which drains
//      south and then east to an outlet near the grid's south-east corner.  The whole grid is
//      delineated as one basin (the peer), then the west half as a basin nested in it.
//   2. The west half is removed into the basin downstream (its pixels handed
//      over, the receiver measured again).
//   3. The west half is delineated again, and the flow codes under an
//      (n/4) x (n/4) polygon inside it are made non-contributing and then
//      contributing again (lists filled, checks, codes changed, the west
//      half rebuilt from its outlet each time, what the edit overwrites
//      kept in case the rebuild is refused).
//   4. The pixels of the whole basin under an (n/2) x (n/2) polygon that
//      overlaps the west half by ten columns are moved to it (lists filled,
//      checks, moves, rebuilds).
//   5. One flow code made non-contributing and back, by the flow layer's
//      edit, on a cell without basin that the whole basin's outline holds
//      (a flat cell nothing drains into), beside the peer of reading that
//      basin's flow rows once (goal: at most 1): the basin's local_nca as
//      the delineation measured it, taken forward by the cell, and a stored
//      value nothing vouches for, measured afresh under the outline.
//   6. On a cell between basins of a new layer of 20 and of 8,000 small
//      basins (goal: 8,000 within 2 x 20, counting the program's and the
//      server's processor time together): the same edit, the first after a
//      delineation (the median of five) and the mean of the next ones; the
//      flow code of a cell of the first basin made non-contributing and
//      back by the edit dialog; the cell moved into the basin beside it and
//      back to no basin; and the delineation of one more small basin (the
//      median of the five after which the first edits are timed).  The
//      small basins number at least 25, so that the second pass has
//      delineations to time.
//   7. The measure of a basin layer opened over flow codes nothing vouches
//      for (a copied, restored or older layer), over the small basins: every
//      basin's non-contributing area, link and totals, beside the peer of
//      reading the basin rows once by one statement (goal: at most 2,
//      program and server together).
// Each operation prints its time and processor time (user and system), the
// processor time of the server backend serving the session's connection
// (from its /proc entry, as table_io_bench finds it), its ratio to
// the peer (goal: at most 2) and the growth of the resident memory
// it caused per cell of its grid, rebuilt basin or window (goal: about 10
// bytes), and the memory the journal took for what the operation
// overwrote, per cell it wrote.
// Needs the database of ORVEN_DATABASE (libpq's variables) and an X display
// for the edit dialog's two lists.
// Usage: basin_edit_bench [cells_per_side [small_basins [small]]] (default
// 10,000 and 8,000; "small" runs steps 6 and 7 alone)
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/List.h>
#include <Xm/Xm.h>
#include <dirent.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "basin_bench_support.h"
#include "delineate_internal.h"

namespace {

using bench::process_seconds;
using bench::seconds_since;
using bench::write_and_open;

using bench::start_memory;
using bench::status_kilobytes;

// The journal's memory per cell written by the last operation, bytes.
double journal_per_cell() {
  const edit_journal_use use = edit_journal_last_use();
  return use.cells > 0 ? static_cast<double>(use.memory) / use.cells : 0.0;
}

void fail(const char *what) {
  fprintf(stderr, "basin_edit_bench: %s failed\n", what);
  exit(1);
}

// Processor seconds of the server backend serving the session's connection
// so far.  The checks before commit run on the server as much as in the
// program, so a step's cost is both.
double server_seconds() {
  const double seconds = bench::process_seconds_precise_of(PQbackendPID(pg_connection()));
  if (seconds < 0) fail("reading the server backend's processor time");
  return seconds;
}

}  // namespace

int main(int argc, char **argv) {
  const int32_t n = argc > 1 ? atoi(argv[1]) : 10000;
  const int32_t small_basins = argc > 2 ? atoi(argv[2]) : 8000;
  const int32_t half = n / 2;
  if (n < 100) fail("a grid of at least 100 cells per side");
  // The cell of step 5: flat, and the cell above it drains south-east, so
  // that nothing drains into it and the whole basin's outline holds it
  const int32_t hole_row = 8 * n / 10, hole_column = 3 * n / 4;
  // The small basins of step 6: one a column, ending in row 11 in the even
  // columns from 10, then in row 23 in the odd columns from 15.  No basin
  // drains into another, as in the first twenty, so that what grows with
  // them is only their number; columns 11 and 13 hold no basin.
  const int32_t first_band = (n - 5 - 10) / 2 + 1, second_band = (n - 5 - 15) / 2 + 1;
  // The first edit after a delineation, and the delineation, are timed
  // after each of the last few delineations of a pass: the pass among the
  // many needs that many delineations past the first twenty
  const int32_t firsts = 5;
  if (small_basins < 20 + firsts || small_basins > first_band + second_band) {
    fprintf(stderr,
            "basin_edit_bench: the small basins must number from %d (the 20 of the first pass "
            "and the %d delineations after which the second times its first edits) to %d on a "
            "grid of %d cells a side; %d given\n",
            20 + firsts, firsts, first_band + second_band, n, small_basins);
    return 2;
  }
  const bool small_only = argc > 3 && strcmp(argv[3], "small") == 0;

  // --- The session: database, scratch directory, X display ---
  const std::string dir = bench::open_basin_session("basin_edit_bench");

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
                   if (r == hole_row && c == hole_column) return 0.0;
                   if (r == hole_row - 1 && c == hole_column) return 4.0;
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
  bench::open_basin_layers(dir, n);

  auto delineate = [&](const char *basin_name, const char *ch5, int32_t row, int32_t column) {
    basin_info basin = bench::bench_basin(basin_name, ch5), reservoir;
    memset(&reservoir, 0, sizeof reservoir);
    const double lng = column_to_x(column, &basin_raster_header);
    const double lat = row_to_y(row, &basin_raster_header);
    if (delineate_basin(0, 0, 1, lng, lat, 0, 0, 0, 1e300, &basin, &reservoir) != 0)
      fail("delineate_basin");
    return basin.obj_id;
  };
  const double cells = static_cast<double>(n) * n;
  // A polygon of side x side cells from (top, left)
  auto square = [](int32_t top, int32_t left, int32_t side) {
    const double x0 = -100 + left * 0.0001, x1 = -100 + (left + side) * 0.0001;
    const double y0 = 45 - top * 0.0001, y1 = 45 - (top + side) * 0.0001;
    return std::vector<double>{x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
  };
  auto flow_edit = [&](char option, std::vector<double> &polygon) {
    if (edit_flow_layer(option, static_cast<int32_t>(polygon.size() / 2), polygon.data()) != 1)
      fail("edit_flow_layer");
  };
  // An edit as the dialog runs it: its lists filled from the polygon, the
  // source and target items selected (a flow-code edit's target is
  // selected by the engine), the edit applied
  auto edit = [&](char option, std::vector<double> &polygon, const char *source,
                  const char *target) {
    XmListDeleteAllItems(from);
    XmListDeleteAllItems(to);
    if (!fill_editlist(option, from, to, static_cast<int32_t>(polygon.size() / 2), polygon.data()))
      fail("fill_editlist");
    XmString item = XmStringCreate(const_cast<char *>(source), const_cast<char *>("LIST"));
    XmListSelectItem(from, item, False);
    XmStringFree(item);
    if (target != nullptr) {
      item = XmStringCreate(const_cast<char *>(target), const_cast<char *>("LIST"));
      XmListSelectItem(to, item, False);
      XmStringFree(item);
    }
    if (!process_edit_basin(from, to)) fail("process_edit_basin");
  };
  long base = 0;
  auto start = std::chrono::steady_clock::now();
  double cpu = 0, server = 0;

  if (!small_only) {
    // --- 1. The peer: the whole grid as one basin ---
    base = start_memory();
    start = std::chrono::steady_clock::now();
    cpu = process_seconds();
    server = server_seconds();
    const int32_t whole = delineate("WHOLE", "W0001", n - 3, n - 4);
    const double peer = seconds_since(start);
    printf(
        "delineation of the whole grid (%.0f cells): %.2f s (%.2f s processor, server %.3f s), "
        "%.1f bytes per cell, journal %.2f bytes per written cell\n",
        cells, peer, process_seconds() - cpu, server_seconds() - server,
        (status_kilobytes("VmHWM") - base) * 1024.0 / cells, journal_per_cell());

    // --- 5. One flow code under the whole basin's outline ---
    std::vector<double> hole = square(hole_row, hole_column, 1);
    // The peer: the basin's flow rows read once
    cpu = process_seconds();
    for (int32_t r = 2; r <= n - 3; ++r)
      if (!read_raster_columns(r, 2, n - 3, &flow_header)) fail("read_raster_columns");
    const double rows_read = process_seconds() - cpu;
    printf("the whole basin's flow rows read once: %.3f s processor\n", rows_read);
    for (const bool vouched : {true, false}) {
      if (!vouched && !pg_exec("update quenda set local_nca = local_nca + 1", nullptr, nullptr))
        fail("update quenda");
      for (const char option : {char{1}, char{2}}) {
        cpu = process_seconds();
        server = server_seconds();
        flow_edit(option, hole);
        const double used = process_seconds() - cpu;
        printf(
            "one cell under the whole basin's outline made %s, its local_nca %s: %.4f s processor "
            "(%.3f x reading its flow rows), server %.4f s\n",
            option == 1 ? "non-contributing" : "contributing",
            vouched || option == 2 ? "taken forward" : "measured afresh", used, used / rows_read,
            server_seconds() - server);
      }
    }

    int32_t west = delineate("HALF", "H0001", n - 3, half - 1);

    // --- 2. Removal of the west half into the whole ---
    base = start_memory();
    start = std::chrono::steady_clock::now();
    cpu = process_seconds();
    server = server_seconds();
    if (!delete_basin(1, static_cast<uint32_t>(west))) fail("delete_basin");
    const double removal = seconds_since(start);
    printf(
        "removal of the west half into its downstream basin: %.2f s (%.2f s processor, server "
        "%.3f s, %.2f x the delineation), %.1f bytes per cell, journal %.2f bytes per written "
        "cell\n",
        removal, process_seconds() - cpu, server_seconds() - server, removal / peer,
        (status_kilobytes("VmHWM") - base) * 1024.0 / cells, journal_per_cell());

    // --- 3. Flow codes under a polygon inside the west half made
    // non-contributing and contributing again ---
    west = delineate("HALF", "H0001", n - 3, half - 1);
    const int32_t quarter = n / 4;
    std::vector<double> inside = square(n / 10, n / 8, quarter);
    const double rebuilt = static_cast<double>(n - 4) * (half - 2);
    for (const char option : {char{2}, char{3}}) {
      base = start_memory();
      start = std::chrono::steady_clock::now();
      cpu = process_seconds();
      server = server_seconds();
      edit(option, inside, "Basin HALF", nullptr);
      const double flow_edit = seconds_since(start);
      printf(
          "%d x %d polygon of flow codes made %s, the west half rebuilt: %.2f s (%.2f s "
          "processor, server %.3f s, %.2f x the delineation), %.1f bytes per rebuilt cell, "
          "journal %.2f bytes per written cell\n",
          quarter, quarter, option == 2 ? "non-contributing" : "contributing", flow_edit,
          process_seconds() - cpu, server_seconds() - server, flow_edit / peer,
          (status_kilobytes("VmHWM") - base) * 1024.0 / rebuilt, journal_per_cell());
    }

    // --- 4. Pixels of the whole basin under a polygon moved to the west half ---
    const int32_t side = n / 2;
    std::vector<double> polygon = square(n / 10, half - 10, side);
    base = start_memory();
    start = std::chrono::steady_clock::now();
    cpu = process_seconds();
    server = server_seconds();
    edit(1, polygon, "Basin WHOLE", "Basin HALF");
    const double move = seconds_since(start);
    const double window = static_cast<double>(side + 2) * (side + 2);
    printf(
        "%d x %d polygon of pixels moved to the neighbouring basin: %.2f s (%.2f s processor, "
        "server %.3f s, %.2f x the delineation), %.1f bytes per window cell, journal %.2f bytes "
        "per written cell\n",
        side, side, move, process_seconds() - cpu, server_seconds() - server, move / peer,
        (status_kilobytes("VmHWM") - base) * 1024.0 / window, journal_per_cell());
    printf("basins: whole %d, west half %d\n", whole, west);
  }

  // --- 6. One cell between the small basins of a new layer ---
  if (!close_basin_layer(0) || !new_basin_layer(nullptr, nullptr)) fail("a new basin layer");
  // The edited cell lies between the first two basins, the
  // first basin's top cell the one the dialog makes non-contributing
  std::vector<double> between = square(5, 11, 1), in_first = square(2, 10, 1);
  // A move's lists are those of what lies under its polygon: the cell goes
  // in under one that takes the first basin's cell beside it too, and back
  // under one that takes the no-basin cell above it too
  std::vector<double> beside = between, below = between;
  for (size_t k = 0; k < beside.size(); k += 2) {
    if (beside[k] == between[0]) beside[k] -= 0.0001;
    if (below[k + 1] == between[1]) below[k + 1] += 0.0001;
  }
  int32_t made = 0;
  // Program and server together, with 20 basins: the first flow edit, the
  // later ones, the dialog's flow edits, the moves and the delineation
  double with_20[5] = {0, 0, 0, 0, 0};
  // The first edit after the layer changed is one edit of about a
  // millisecond, too short to read once: it is measured after each of the
  // last few delineations, the median taken (program and server apart), as
  // are those delineations
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // The mean program and server processor time of a pair of edits, each
  // pair leaving the cell as it found it
  const int pairs = 100;
  auto mean_of_pairs = [&](const std::function<void(int)> &one, double *program,
                           double *on_server) {
    cpu = process_seconds();
    server = server_seconds();
    for (int k = 0; k < 2 * pairs; ++k) one(k % 2);
    *program = (process_seconds() - cpu) / (2 * pairs);
    *on_server = (server_seconds() - server) / (2 * pairs);
  };
  for (const int32_t count : {20, small_basins}) {
    std::vector<double> first_program, first_server, delineation_program, delineation_server;
    for (; made < count; ++made) {
      char basin_name[16], ch5[16];
      snprintf(basin_name, sizeof basin_name, "S%d", made);
      snprintf(ch5, sizeof ch5, "S%04d", made);
      const bool timed = made >= count - firsts;
      cpu = process_seconds();
      server = server_seconds();
      if (made < first_band)
        delineate(basin_name, ch5, 11, 10 + 2 * made);
      else
        delineate(basin_name, ch5, 23, 15 + 2 * (made - first_band));
      if (!timed) continue;
      delineation_program.push_back(process_seconds() - cpu);
      delineation_server.push_back(server_seconds() - server);
      cpu = process_seconds();
      server = server_seconds();
      flow_edit(1, between);
      first_program.push_back(process_seconds() - cpu);
      first_server.push_back(server_seconds() - server);
      flow_edit(2, between);
    }
    double program[5], on_server[5];
    program[0] = median(first_program);
    on_server[0] = median(first_server);
    program[4] = median(delineation_program);
    on_server[4] = median(delineation_server);
    mean_of_pairs([&](int k) { flow_edit(k == 0 ? 1 : 2, between); }, &program[1], &on_server[1]);
    mean_of_pairs([&](int k) { edit(k == 0 ? 2 : 3, in_first, "Basin S0", nullptr); }, &program[2],
                  &on_server[2]);
    mean_of_pairs(
        [&](int k) {
          if (k == 0)
            edit(1, beside, "No Basin", "Basin S0");
          else
            edit(1, below, "Basin S0", "No Basin");
        },
        &program[3], &on_server[3]);
    if (count == 20)
      for (int k = 0; k < 5; ++k) with_20[k] = program[k] + on_server[k];
    static const char *const what[5] = {
        "a cell between two made non-contributing or back, the first edit after a delineation "
        "(median of 5)",
        "a cell between two made non-contributing or back, each later edit",
        "a cell of the first made non-contributing or back by the edit dialog",
        "a cell between two moved into the first or back",
        "a delineation of one more small basin (median of 5)",
    };
    for (int k = 0; k < 5; ++k)
      printf("among %d small basins, %s: %.5f s processor + server %.5f s (%.2f x among 20)\n",
             count, what[k], program[k], on_server[k], (program[k] + on_server[k]) / with_20[k]);
  }

  // --- 7. The measure of an open that nothing vouches for, over the small
  // basins: every basin's non-contributing area, link and totals ---
  {
    // The peer: the basin rows read once, by one statement
    cpu = process_seconds();
    server = server_seconds();
    if (!pg_exec("select * from quenda", nullptr, nullptr)) fail("select quenda");
    const double read_program = process_seconds() - cpu, read_server = server_seconds() - server;
    cpu = process_seconds();
    server = server_seconds();
    bool unchanged = false;
    if (!basin_measure_opened_layer("open_basin_layer", &unchanged)) fail("the open's measure");
    const double program = process_seconds() - cpu, on_server = server_seconds() - server;
    printf(
        "the open's measure of %d small basins: %.4f s processor + server %.4f s (%.4f ms a "
        "basin; %.2f x reading the rows once, %.4f s + server %.4f s; the server's %.2f x), rows "
        "%s\n",
        made, program, on_server, (program + on_server) * 1000 / made,
        (program + on_server) / (read_program + read_server), read_program, read_server,
        on_server / read_server, unchanged ? "as they were" : "changed");
  }

  // --- Clean up ---
  bench::close_basin_session(dir);
  XtCloseDisplay(display);
  return 0;
}
