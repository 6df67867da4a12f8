// One journey across the system, as a test: from an empty schema to an
// exported unit hydrograph and back from the archive.  The programs run as
// the processes users start, on the test display and the throwaway
// cluster, each step checking what the next program relies on (catalogue
// rows, the files through the project's readers), not pixels.  The body is
// shared by the 24-bit and the 8-bit journeys.
#ifndef ORVEN_JOURNEY_H
#define ORVEN_JOURNEY_H

#include "test_support.h"
// after gtest
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <libgen.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common_external.h"
#include "journey_points.h"
#include "journey_x11.h"
#include "program_process.h"
#include "vog.h"
#include "zenkit_x11_support.h"

namespace journey {

using environment = std::vector<std::pair<std::string, std::string>>;

inline std::string directory_of(const std::string &path) {
  std::string copy = path;
  return dirname(&copy[0]);
}

// Every regular file under `directory` (recursively) and its bytes, by the
// path below it.
inline void files_below(const std::string &directory, const std::string &prefix,
                        std::map<std::string, std::string> *files) {
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = directory + "/" + name;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode))
      files_below(path, prefix + name + "/", files);
    else if (S_ISREG(info.st_mode))
      (*files)[prefix + name] = orven_test::read_file(path);
  }
  closedir(dir);
}

// The process running `program` in the working directory `work` (the
// journey's own, which a started program inherits), 0 when none.
inline long process_of(const std::string &program, const std::string &work) {
  long found = 0;
  char *real = realpath(work.c_str(), nullptr);
  const std::string where = real != nullptr ? real : work;
  free(real);
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (dirent *entry = readdir(proc)) {
    const long pid = atol(entry->d_name);
    if (pid <= 0) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    char exe[4096], cwd[4096];
    const ssize_t e = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
    const ssize_t c = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
    if (e <= 0 || c <= 0) continue;
    exe[e] = cwd[c] = '\0';
    if (program == exe && where == cwd) found = pid;
  }
  closedir(proc);
  return found;
}

// A process's argument vector, its arguments joined by "|".
inline std::string arguments_of(long pid) {
  std::string raw = orven_test::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  for (char &c : raw)
    if (c == '\0') c = '|';
  return raw;
}

// Every viewable window named `name` at or below `window`.
inline void named_windows(Display *display, Window window, const std::string &name, int depth,
                          std::vector<Window> *found) {
  char *window_name = nullptr;
  if (XFetchName(display, window, &window_name) && window_name != nullptr) {
    if (name == window_name) found->push_back(window);
    XFree(window_name);
  }
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (depth == 0 || !XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i)
    named_windows(display, children[i], name, depth - 1, found);
  if (children != nullptr) XFree(children);
}

// The program's main window named `name`: of the viewable top-level
// windows of that name (a toolkit program has more than one), the largest.
inline Window main_window(Display *display, const std::string &name, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    XErrorHandler previous = XSetErrorHandler(zenkit_test::ignore_x_error);
    std::vector<Window> found;
    named_windows(display, DefaultRootWindow(display), name, 3, &found);
    Window best = None;
    long best_area = 0;
    for (Window w : found) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable ||
          a.c_class != InputOutput)
        continue;
      if (static_cast<long>(a.width) * a.height > best_area) {
        best_area = static_cast<long>(a.width) * a.height;
        best = w;
      }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (best != None) return best;
    usleep(100000);
  }
  return None;
}

// Waits until the window shows more than its background (a program draws
// its window some time after it is mapped); false after `seconds`.
inline bool wait_drawn(Display *display, Window window, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable) {
      XImage *image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
      if (image != nullptr) {
        std::vector<unsigned long> seen;
        for (int y = 0; y < a.height && seen.size() < 3; y += 7)
          for (int x = 0; x < a.width && seen.size() < 3; x += 7) {
            const unsigned long pixel = XGetPixel(image, x, y);
            if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) seen.push_back(pixel);
          }
        XDestroyImage(image);
        if (seen.size() >= 3) return true;
      }
    }
    usleep(200000);
  }
  return false;
}

// Waits until the process `pid` has ended.
inline bool wait_ended(long pid, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    struct stat info;
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) return true;
    usleep(100000);
  }
  return false;
}

class Journey : public orven_test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    root_ = work_.path();
    for (const char *dir : {"/layers", "/archive", "/scratch", "/home", "/home/bin",
                            "/home/bin/RFC", "/home/color_tables", "/work"})
      mkdir((root_ + dir).c_str(), 0755);
    started_ = std::chrono::steady_clock::now();
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
    DatabaseTest::TearDown();
  }

  // The settings every program of the journey runs with, as scripts/run
  // gives them: the test's schema and data roots, the installation under
  // home, the programs of this build first on the search path.
  environment settings() const {
    environment e = {{"ORVEN_SCHEMA", schema()},
                     {"KARVEL_SCHEMA", schema()},
                     {"ORVEN_ARCHIVE", root_ + "/archive"},
                     {"ORVEN_SCRATCH_PATH", root_ + "/scratch"},
                     {"ORVEN_HOME", root_ + "/home"},
                     {"ORVEN_FILE_SIZE_PAUSE_SECONDS", "0"},
                     {"ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "80"},
                     {"QUENDA", ""},
                     {"DISPLAY", display_name_}};
    for (const char *data_root : {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA", "ORVEN_FLOOD_DATA",
                                  "ORVEN_RUSK_DATA", "ORVEN_MIRA_DATA", "ORVEN_SNOW_MODEL_DATA"})
      e.push_back({data_root, root_ + "/layers"});
    const char *path = getenv("PATH");
    e.push_back({"PATH", directory_of(QUENDA_PROGRAM) + ":" + directory_of(VOG_PROGRAM) + ":" +
                             directory_of(KARVEL_SYSTEMS_PROGRAM) + ":" +
                             (path != nullptr ? path : "/usr/bin:/bin")});
    return e;
  }

  // Runs a program to its end; its output in *out, its status returned.
  int run(const std::string &program, const std::vector<std::string> &argv,
          const environment &extra, const std::string &log, std::string *out, int seconds = 120) {
    environment e = settings();
    e.insert(e.end(), extra.begin(), extra.end());
    zenkit_test::ProgramProcess process(program, argv, root_ + "/work", e, output_ + "/" + log);
    const int status = process.wait_exit(seconds);
    *out = process.output();
    return status;
  }

  void step(const std::string &what) {
    const auto now = std::chrono::steady_clock::now();
    printf("journey: %-58s %6.1f s (%5.1f s in all)\n", what.c_str(),
           std::chrono::duration<double>(now - last_).count(),
           std::chrono::duration<double>(now - started_).count());
    fflush(stdout);
    last_ = now;
  }

  // Keeps a picture of the window with the journey's output: the window
  // raised and, once it is the one on the screen at its middle and drawn,
  // taken with the server held, so that no other window comes over it.
  void keep_shot(Window window, const std::string &name) {
    if (window != DefaultRootWindow(display_)) {
      {
        quiet_errors quiet(display_);
        XRaiseWindow(display_, window);
      }
      wait_until(
          [&] {
            quiet_errors quiet(display_);
            placed p;
            return place_of(display_, window, &p) &&
                   within(display_, window_at(display_, p.x + p.width / 2, p.y + p.height / 2),
                          window);
          },
          10);
      wait_drawn(display_, window, 10);
    }
    usleep(300000);
    XGrabServer(display_);
    const std::string shot = zenkit_test::save_window_png(display_, window, name);
    XUngrabServer(display_);
    XSync(display_, False);
    EXPECT_FALSE(shot.empty()) << name;
    if (shot.empty()) return;
    orven_test::write_file(output_ + "/" + name + ".png", orven_test::read_file(shot));
    printf("journey: screenshot %s/%s.png\n", output_.c_str(), name.c_str());
  }

  std::string row(const std::string &sql) { return query_value(sql); }
  std::string quoted(const std::string &text) { return "'" + text + "'"; }

  // The catalogue's record of a layer: "group table|status|type".
  std::string product_row(const std::string &layer) {
    return row("select trim(tabname) || '|' || status || '|' || trim(type) from " + schema() +
               ".product where layer = " + quoted(layer));
  }

  // A layer's files and rows, to compare before the archive and after the
  // restore: every file under the layers' root, and its catalogue,
  // attribute and hydrograph rows (but the product number and the time of
  // the change, which a restore makes anew).
  std::map<std::string, std::string> state_of(const std::string &layer, const std::string &table) {
    std::map<std::string, std::string> state;
    files_below(root_ + "/layers", "layers/", &state);
    // A header names the layer's product number, which a restore makes
    // anew: it is checked to be the catalogue's, then left out.
    const std::string product =
        row("select product_id from " + schema() + ".product where layer = " + quoted(layer));
    // So does a basin layer's companion raster header, in its maker's mark.
    for (auto &[path, text] : state) {
      if (path.size() < 4 || path.compare(path.size() - 4, 4, ".hdr") != 0) continue;
      for (const char *key : {"\nProduct code: ",
                              "\nLast modified by module comment: Basin raster of GIS layer "
                              "product "}) {
        const size_t at = text.find(key);
        if (at == std::string::npos) continue;
        const size_t from = at + strlen(key), end = text.find('\n', from);
        std::string code = text.substr(from, end - from);
        code.erase(code.find_last_not_of(' ') + 1);
        if (code == product) text.replace(from, end - from, "(the catalogue's)");
      }
    }
    // The archive carries a double in fifteen decimals: the rows are
    // compared to twelve significant digits.
    exec("set extra_float_digits = -3");
    state["row product"] =
        row("select type || tabname || layer || coalesce(filter, '') || "
            "coalesce(fate, -1) || status from " +
            schema() + ".product where layer = " + quoted(layer));
    state["row basin_vector"] =
        row("select string_agg(x, '|') from (select (to_jsonb(v) - 'product_id')::text as x from " +
            schema() + ".basin_vector v where gis_layer = " + quoted(layer) + ") rows");
    state["rows " + table] =
        row("select string_agg(x, '|' order by x) from (select "
            "t::text as x from " +
            schema() + "." + table + " t) rows");
    exec("set extra_float_digits = 1");
    return state;
  }

  void run_journey(const std::string &display_name, const std::string &tag);

  // What vog relies on in the basin layer quenda saved: its catalogue rows,
  // its header naming the flow layer and the attribute table, the three
  // basins' rows, and its cells: each basin every cell that drains through
  // its outlet but the cells of the basins inside it, apart from the
  // edited square, where the outer basin's cells went to the nested one.
  void check_basin_layer(const std::string &layer, const demo_region_settings &region,
                         const demo_terrain &terrain, const points &p) {
    EXPECT_EQ(product_row(layer), "basin_vector|1|vector");
    const std::string header = row("select trim(header_pathname) from " + schema() +
                                   ".basin_vector where gis_layer = " + quoted(layer));
    ASSERT_FALSE(header.empty());
    vector_header v;
    memset(&v, 0, sizeof v);
    init_vector_header(&v);
    ASSERT_TRUE(read_vector_header(const_cast<char *>(header.c_str()), &v)) << header;
    EXPECT_STREQ(v.data_source, region.flow.c_str());
    const std::string table = v.object_attribute_table != nullptr ? v.object_attribute_table : "";
    std::string raster_path =
        v.last_modified_by_module_comment != nullptr ? v.last_modified_by_module_comment : "";
    free_vector_header(&v);
    EXPECT_EQ(table, layer);
    EXPECT_EQ(row("select trim(obj_attrib_table) from " + schema() +
                  ".basin_vector where gis_layer = " + quoted(layer)),
              layer);
    // The rows vog lists and prepares from.
    std::map<std::string, int> ids;
    for (const outlet *o : {&p.outer, &p.nested, &p.typed}) {
      const std::string id = row("select obj_identifier from " + schema() + "." + table +
                                 " where trim(name) = " + quoted(o->name));
      ASSERT_FALSE(id.empty()) << o->name;
      ids[o->name] = std::stoi(id);
      EXPECT_EQ(row("select trim(ch5_id) || '|' || trim(fdir_layer) || '|' || trim(rfc) || '|' || "
                    "(local_area > 0) from " +
                    schema() + "." + table + " where obj_identifier = " + id),
                o->ch5_id + "|" + region.flow + "|" + region.rfc + "|true");
    }
    EXPECT_EQ(row("select count(*) from " + schema() + "." + table), "3");
    EXPECT_EQ(row("select (o.total_area > o.local_area) from " + schema() + "." + table +
                  " o where o.obj_identifier = " + std::to_string(ids[p.outer.name])),
              "t")
        << "the outer basin holds the others";

    // The cells, on the region's grid.
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    ASSERT_TRUE(read_raster_header(&raster_path[0], &h)) << raster_path;
    ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &h));
    const demo_grid &g = terrain.grid;
    std::vector<int> cells(static_cast<size_t>(g.cells()), 0);
    const int32_t first_column =
        static_cast<int32_t>(std::lround((h.minimum_x_axis_coordinate - g.west) / g.resolution));
    const int32_t first_row =
        static_cast<int32_t>(std::lround((g.north - h.maximum_y_axis_coordinate) / g.resolution));
    for (int32_t r = 0; r < h.number_of_rows; ++r) {
      ASSERT_TRUE(read_raster_file(r, &h));
      for (int32_t c = 0; c < h.number_of_columns; ++c) {
        const double value = h.data[c];
        const int32_t gr = first_row + r, gc = first_column + c;
        if (value == h.no_data_value || gr < 0 || gc < 0 || gr >= g.rows || gc >= g.columns)
          continue;
        cells[static_cast<size_t>(g.index(gr, gc))] =
            static_cast<int>(std::lround(std::fabs(value)));
      }
    }
    close_raster_file(&h);
    printf("journey: basin raster %d x %d from row %d column %d\n", h.number_of_rows,
           h.number_of_columns, first_row, first_column);
    free_raster_header(&h);

    // Each basin's outlet: its cell of the largest area draining through it.
    auto in_edit = [&](int64_t i) {
      const int32_t r = static_cast<int32_t>(i / g.columns),
                    c = static_cast<int32_t>(i % g.columns);
      return r >= p.edit_first_row && r <= p.edit_last_row && c >= p.edit_first_column &&
             c <= p.edit_last_column;
    };
    std::map<std::string, std::vector<bool>> upstream;
    for (const auto &[name, id] : ids) {
      int64_t outlet_cell = -1;
      for (int64_t i = 0; i < g.cells(); ++i)
        if (cells[static_cast<size_t>(i)] == id &&
            (outlet_cell < 0 || terrain.accumulation[static_cast<size_t>(i)] >
                                    terrain.accumulation[static_cast<size_t>(outlet_cell)]))
          outlet_cell = i;
      ASSERT_GE(outlet_cell, 0) << name << " has no cell";
      upstream[name] = upstream_of(terrain, outlet_cell);
    }
    // The engine keeps a basin inside the forecast centre's boundary: a
    // cell whose centre lies inside it.
    const std::vector<double> rfc = demo_rfc_ring(g);
    // A cell the boundary crosses may go either way.
    auto inside_rfc = [&](double x, double y) {
      bool in = false;
      for (size_t a = 0, b = rfc.size() - 2; a + 1 < rfc.size(); b = a, a += 2)
        if ((rfc[a + 1] > y) != (rfc[b + 1] > y) &&
            x < (rfc[b] - rfc[a]) * (y - rfc[a + 1]) / (rfc[b + 1] - rfc[a + 1]) + rfc[a])
          in = !in;
      return in;
    };
    std::vector<bool> inside_centre(static_cast<size_t>(g.cells())),
        on_boundary(static_cast<size_t>(g.cells()));
    const double half = g.resolution / 2;
    for (int64_t i = 0; i < g.cells(); ++i) {
      const double x = g.x(static_cast<int32_t>(i % g.columns));
      const double y = g.y(static_cast<int32_t>(i / g.columns));
      const bool in = inside_rfc(x, y);
      inside_centre[static_cast<size_t>(i)] = in;
      on_boundary[static_cast<size_t>(i)] =
          inside_rfc(x - half, y - half) != in || inside_rfc(x + half, y - half) != in ||
          inside_rfc(x - half, y + half) != in || inside_rfc(x + half, y + half) != in;
    }
    int64_t wrong = 0, edited = 0, nested_cells = 0, typed_cells = 0;
    std::map<std::string, int64_t> wrong_kinds;
    for (int64_t i = 0; i < g.cells(); ++i) {
      const size_t k = static_cast<size_t>(i);
      std::string expected;
      if (!inside_centre[k])
        expected = "";
      else if (upstream[p.nested.name][k])
        expected = p.nested.name;
      else if (upstream[p.typed.name][k])
        expected = p.typed.name;
      else if (upstream[p.outer.name][k])
        expected = p.outer.name;
      const int want = expected.empty() ? 0 : ids[expected];
      if (cells[k] == ids[p.nested.name]) ++nested_cells;
      if (cells[k] == ids[p.typed.name]) ++typed_cells;
      if (on_boundary[k]) continue;
      if (in_edit(i)) {
        if (want == ids[p.outer.name] && cells[k] == ids[p.nested.name]) ++edited;
        continue;
      }
      if (cells[k] != want) {
        const int32_t r = static_cast<int32_t>(i / g.columns),
                      c = static_cast<int32_t>(i % g.columns);
        bool edge = false;
        for (const auto &[dr, dc] : {std::make_pair(-1, 0), std::make_pair(1, 0),
                                     std::make_pair(0, -1), std::make_pair(0, 1)}) {
          const int32_t nr = r + dr, nc = c + dc;
          if (nr < 0 || nc < 0 || nr >= g.rows || nc >= g.columns) {
            edge = true;
            continue;
          }
          const size_t n = static_cast<size_t>(g.index(nr, nc));
          if (upstream[p.outer.name][n] != upstream[p.outer.name][k] ||
              upstream[p.nested.name][n] != upstream[p.nested.name][k] ||
              upstream[p.typed.name][n] != upstream[p.typed.name][k])
            edge = true;
        }
        if (edge) ++wrong_kinds["on an edge"];
        ++wrong;
        ++wrong_kinds[std::to_string(want) + " read as " + std::to_string(cells[k])];
      }
    }
    EXPECT_EQ(wrong, 0) << "cells outside the edited square that are not of the basin they "
                           "drain to (the basin expected read as the basin found): "
                        << testing::PrintToString(wrong_kinds);
    EXPECT_GT(edited, 0) << "the boundary edit moved no cell";
    EXPECT_GT(nested_cells, 0);
    EXPECT_GT(typed_cells, 0);
    printf("journey: basin layer %s: %lld cells of %s, %lld of %s, %lld moved by the edit\n",
           layer.c_str(), static_cast<long long>(nested_cells), p.nested.name.c_str(),
           static_cast<long long>(typed_cells), p.typed.name.c_str(),
           static_cast<long long>(edited));
  }

  // --- the programs driven from outside ---

  // A menu item of the window `main` chosen by its place (see choose_menu).
  void menu(Window main, const std::vector<int> &path) {
    const std::string fault = choose_menu(display_, main, path);
    if (!fault.empty()) keep_shot(DefaultRootWindow(display_), "journey_screen_menu");
    ASSERT_EQ(fault, "") << "menu " << testing::PrintToString(path);
  }

  // The dialog titled `title` once it is on the screen and drawn.
  Window dialog(const std::string &title, const zenkit_test::ProgramProcess &program,
                int seconds = 30) {
    Window w = zenkit_test::wait_for_window(display_, title, seconds);
    if (w == None) {
      keep_shot(DefaultRootWindow(display_), "journey_screen_missing");
      ADD_FAILURE() << "no window \"" << title << "\"; the program said:\n" << program.output();
      return None;
    }
    wait_drawn(display_, w, 10);
    return w;
  }

  // Clicks the footer button of `slot` (from 1, left to right) of a dialog.
  void press_button(Window dialog_window, size_t slot) {
    const std::vector<placed> buttons = dialog_buttons(display_, dialog_window);
    ASSERT_GE(buttons.size(), slot) << describe(display_, dialog_window);
    ASSERT_TRUE(click_middle(display_, buttons[slot - 1], dialog_window))
        << "the dialog's button stayed covered";
  }

  // Clicks line `line` (from 1) of the dialog's list `list` (from 0).
  void choose_line(Window dialog_window, size_t list, int line) {
    std::vector<placed> lists;
    wait_until([&] { return (lists = dialog_lists(display_, dialog_window)).size() > list; }, 10);
    ASSERT_GT(lists.size(), list) << describe(display_, dialog_window);
    const placed &l = lists[list];
    ASSERT_TRUE(click(display_, l.id, l.width / 2, list_row_y(l, line), 1, dialog_window))
        << "the list stayed covered";
  }

  // Where a longitude and latitude fall on a map viewer's canvas (the
  // largest window of no children in `main`): the view asked for is the
  // forecast centre's boundary, where the programs start, fitted into the
  // canvas inside its margin of 16 pixels at the screen's millimetres a
  // pixel, one axis filled and the other centred.
  bool map_point(Window main, double longitude, double latitude, placed *canvas, int *x, int *y) {
    placed best;
    for (const placed &w : windows_below(display_, main))
      if (w.children == 0 &&
          static_cast<long>(w.width) * w.height > static_cast<long>(best.width) * best.height)
        best = w;
    if (best.id == None) return false;
    *canvas = best;
    const std::vector<double> ring = demo_rfc_ring(DEMO_REGION_GRID);
    double west = ring[0], east = ring[0], south = ring[1], north = ring[1];
    for (size_t i = 0; i + 1 < ring.size(); i += 2) {
      west = std::min(west, ring[i]);
      east = std::max(east, ring[i]);
      south = std::min(south, ring[i + 1]);
      north = std::max(north, ring[i + 1]);
    }
    const int screen = DefaultScreen(display_);
    const double mm_x =
        static_cast<double>(DisplayWidth(display_, screen)) / DisplayWidthMM(display_, screen);
    const double mm_y =
        static_cast<double>(DisplayHeight(display_, screen)) / DisplayHeightMM(display_, screen);
    const int margin = 16;
    const double usable_w = std::max(1, best.width - 2 * margin);
    const double usable_h = std::max(1, best.height - 2 * margin);
    const double fit_w = usable_w / ((east - west) * mm_x);
    const double fit_h = usable_h / ((north - south) * mm_y);
    const bool by_height = fit_w > fit_h;
    const double factor = by_height ? fit_h : fit_w;
    const double per_x = mm_x * factor, per_y = mm_y * factor;
    double left = 0, top = 0;
    if (by_height) {
      top = north + margin / per_y;
      left = (west + east) / 2 - best.width / per_x / 2;
    } else {
      left = west - margin / per_x;
      top = (south + north) / 2 + best.height / per_y / 2;
    }
    *x = static_cast<int>((longitude - left) * per_x);
    *y = static_cast<int>((top - latitude) * per_y);
    return *x >= 0 && *y >= 0 && *x < best.width && *y < best.height;
  }

  // A click on the map at a longitude and latitude with `button`, the
  // pointer moved beside the point first (a rubber band follows motion).
  void click_map(Window main, double longitude, double latitude, unsigned int button = 1) {
    placed canvas;
    int x = 0, y = 0;
    ASSERT_TRUE(map_point(main, longitude, latitude, &canvas, &x, &y))
        << longitude << " " << latitude << " is off the map\n"
        << describe(display_, main);
    move_to(display_, canvas.id, x + 3, y + 3);
    usleep(100000);
    ASSERT_TRUE(click(display_, canvas.id, x, y, button, main)) << "the map stayed covered";
  }

  // Types into the text boxes of a dialog's first column, each given by its
  // place (from 0, top to bottom) and clicked into first.
  void fill(Window dialog_window, const std::vector<std::pair<size_t, std::string>> &boxes) {
    std::vector<placed> fields;
    for (const auto &[box, text] : boxes) {
      wait_until([&] { return (fields = dialog_fields(display_, dialog_window)).size() > box; },
                 10);
      ASSERT_GT(fields.size(), box) << describe(display_, dialog_window);
      ASSERT_TRUE(click(display_, fields[box].id, fields[box].width - 8, fields[box].height / 2, 1,
                        dialog_window))
          << "the box stayed covered";
      type_text(display_, dialog_window, text);
    }
  }

  // Waits until the dialog titled `title` is gone, a refusal failing the
  // step at once: the programs' Error box (the one reporter's) or the
  // toolkit's ERROR box; false (with the screen kept) when either.
  bool wait_done(const std::string &title, const std::string &shot, int seconds = 60) {
    bool refused = false;
    const bool done = wait_until(
        [&] {
          refused = zenkit_test::window_named(display_, "Error") != None ||
                    zenkit_test::window_named(display_, "ERROR") != None;
          placed p;
          const Window w = zenkit_test::window_named(display_, title);
          return refused || w == None || !place_of(display_, w, &p);
        },
        seconds);
    if (done && !refused) return true;
    keep_shot(DefaultRootWindow(display_), shot);
    return false;
  }

  // The Delineate Basin dialog: its boxes typed in (the first column's
  // boxes by place: latitude, longitude, SHEF ID, Coms Handbook 5 ID), then
  // OK, and the basin awaited (the dialog goes once it is delineated).
  void finish_basin(const std::vector<std::pair<size_t, std::string>> &boxes,
                    const std::string &name, const zenkit_test::ProgramProcess &quenda) {
    const Window d = dialog("Delineate Basin", quenda);
    ASSERT_NE(d, None) << name;
    fill(d, boxes);
    if (HasFatalFailure()) return;
    keep_shot(d, "journey_quenda_delineate_" + name);
    press_button(d, 1);
    ASSERT_TRUE(wait_done("Delineate Basin", "journey_screen_delineate_" + name))
        << name << " was not delineated; quenda said:\n"
        << quenda.output();
  }

  // The quenda step, the program started as the launcher starts it and
  // driven through its menus, map and dialogs.
  void quenda_step(const std::string &layer, const demo_region_settings &region, const points &p) {
    zenkit_test::ProgramProcess quenda(QUENDA_PROGRAM, {"quenda", "-ccfg"}, root_ + "/work",
                                       settings(), output_ + "/quenda.log");
    const Window main = main_window(display_, "QUENDA", 60);
    ASSERT_NE(main, None) << quenda.output();
    EXPECT_TRUE(wait_drawn(display_, main, 60));
    // A user's first click on the window (its status line) gives it the focus.
    XWindowAttributes a;
    XGetWindowAttributes(display_, main, &a);
    ASSERT_TRUE(click(display_, main, 40, a.height - 10, 1, main));
    step("quenda: started");

    // File - Open - Open Flow Direction GIS Layer..., the flow layer's line.
    menu(main, {0, 1, 2});
    if (HasFatalFailure()) return;
    Window d = dialog("Open Flow Direction GIS Layer", quenda);
    ASSERT_NE(d, None);
    const int line = std::stoi(row("select count(*) from " + schema() +
                                   ".product where tabname = (select tabname from " + schema() +
                                   ".product where layer = " + quoted(region.flow) +
                                   ") and layer <= " + quoted(region.flow)));
    choose_line(d, 0, line);
    keep_shot(d, "journey_quenda_open_flow");
    press_button(d, 1);
    ASSERT_TRUE(wait_named(display_, main, "QUENDA:  " + region.flow + "  ", 60))
        << "the flow layer did not open writable: " << name_of(display_, main) << "\n"
        << quenda.output();
    // File - New - New Basin GIS Layer with Flow Directions.
    menu(main, {0, 0, 1});
    if (HasFatalFailure()) return;
    // A new basin layer on the open flow layer takes the read-only form of
    // the title whatever the flow layer's mode; the saved layer's title
    // tells the mode again.
    ASSERT_TRUE(wait_until(
        [&] {
          const std::string title = name_of(display_, main);
          return title.rfind("QUENDA:   " + region.flow, 0) == 0 &&
                 title.find(",  Untitled ") != std::string::npos;
        },
        30))
        << name_of(display_, main);
    step("quenda: flow layer open, new basin layer");

    // The main river's basin, then the tributary's inside it, by mouse:
    // Delineate - Add Outlet Point - Locate Using Mouse..., the outlet clicked.
    for (const outlet *o : {&p.outer, &p.nested}) {
      menu(main, {1, 0});
      if (HasFatalFailure()) return;
      click_map(main, o->longitude, o->latitude);
      if (HasFatalFailure()) return;
      finish_basin({{2, o->name}, {3, o->ch5_id}}, o->name, quenda);
      if (HasFatalFailure()) return;
    }
    step("quenda: two basins by mouse");

    // A polygon of too few corners (one left click, then the middle
    // button), as when a corner falls off the map: Edit - Modify Basin
    // Boundary... and Edit - Define Non-Contributing Areas... each answer
    // with an error box and leave the session usable (before, every later
    // delineation and save answered "Programmer did not ensure fatal error
    // trapped"): the delineation and the save below go ahead.
    // The error box names the engine's function and words (the screenshot
    // shows them); the program writes nothing of them to its output.
    const std::vector<std::pair<std::vector<int>, const char *>> short_polygons = {
        {{2, 0}, "journey_quenda_short_boundary"}, {{2, 5}, "journey_quenda_short_nca"}};
    for (const auto &[item, shot] : short_polygons) {
      menu(main, item);
      if (HasFatalFailure()) return;
      click_map(main, p.edit_ring[0], p.edit_ring[1], 1);
      if (HasFatalFailure()) return;
      click_map(main, p.edit_ring[2], p.edit_ring[3], 2);
      if (HasFatalFailure()) return;
      d = dialog("Error", quenda);
      ASSERT_NE(d, None) << shot;
      keep_shot(d, shot);
      // Its OK button, a gadget without a window of its own, in the middle
      // of the box's footer
      XWindowAttributes box;
      ASSERT_TRUE(XGetWindowAttributes(display_, d, &box));
      ASSERT_TRUE(click(display_, d, box.width / 2, box.height - 25, 1, d)) << shot;
      ASSERT_TRUE(
          wait_until([&] { return zenkit_test::window_named(display_, "Error") == None; }, 10))
          << shot;
    }
    step("quenda: two-click polygons refused");

    // The third from typed coordinates, as the dialog shows them:
    // Delineate - Add Outlet Point - Define Coordinates...
    menu(main, {1, 1});
    if (HasFatalFailure()) return;
    char lat_text[64], lon_text[64];
    ASSERT_TRUE(format_coordinate(1, 0, 0, 0, p.typed.latitude, lat_text));
    ASSERT_TRUE(format_coordinate(0, 0, 0, 0, p.typed.longitude, lon_text));
    finish_basin({{0, lat_text}, {1, lon_text}, {2, p.typed.name}, {3, p.typed.ch5_id}},
                 p.typed.name, quenda);
    if (HasFatalFailure()) return;
    step("quenda: one basin typed");

    // The tributary's boundary moved: Edit - Modify Basin Boundary..., a
    // square on its edge drawn (the last corner with the middle button),
    // the outer basin's cells in it given to the tributary.
    menu(main, {2, 0});
    if (HasFatalFailure()) return;
    const std::vector<double> &ring = p.edit_ring;
    for (size_t i = 0; i + 2 < ring.size(); i += 2) {
      click_map(main, ring[i], ring[i + 1], i + 4 < ring.size() ? 1 : 2);
      if (HasFatalFailure()) return;
    }
    d = dialog("Modify Basin Boundary", quenda);
    ASSERT_NE(d, None);
    // Both lists name the basins in order: JMAIN, JTRIB, JTYPE.
    choose_line(d, 0, 1);
    choose_line(d, 1, 2);
    keep_shot(d, "journey_quenda_modify");
    press_button(d, 1);
    ASSERT_TRUE(wait_done("Modify Basin Boundary", "journey_screen_modify")) << quenda.output();
    step("quenda: boundary edited");
    keep_shot(main, "journey_quenda_basins");

    // File - SaveAs - SaveAs Basin GIS Layer...: the layer's name, its
    // description and its table.
    menu(main, {0, 4, 0});
    if (HasFatalFailure()) return;
    d = dialog(" Save the Basin Layer ", quenda);
    ASSERT_NE(d, None);
    fill(d, {{0, layer}, {1, layer}, {2, layer}});
    if (HasFatalFailure()) return;
    keep_shot(d, "journey_quenda_save");
    press_button(d, 1);
    ASSERT_TRUE(wait_named(display_, main, "QUENDA:   " + region.flow + ",  " + layer, 60))
        << name_of(display_, main) << "\n"
        << quenda.output();
    step("quenda: saved");

    // File - Exit.
    menu(main, {0, 5});
    if (HasFatalFailure()) return;
    EXPECT_EQ(quenda.wait_exit(30), 0) << quenda.output();
    step("quenda: exit");
  }

  // vog started on the journey's configuration (karvel.jrn, the basin
  // layer's), its main window titled for the layer; the nested basin chosen
  // from Select - Select Basin From List...
  Window vog_on_basin(const std::string &layer, const std::string &basin,
                      const zenkit_test::ProgramProcess &vog) {
    const Window main = zenkit_test::wait_for_window(display_, "Unit Hydrograph - " + layer, 60);
    if (main == None) {
      ADD_FAILURE() << "vog showed no window for " << layer << ":\n" << vog.output();
      return None;
    }
    EXPECT_TRUE(wait_drawn(display_, main, 60));
    XWindowAttributes a;
    XGetWindowAttributes(display_, main, &a);
    EXPECT_TRUE(click(display_, main, 40, a.height - 10, 1, main));
    menu(main, {1, 1});
    if (HasFailure()) return None;
    const Window panel = dialog("Select a basin", vog);
    if (panel == None) return None;
    // The basins' lines in order: JMAIN, JTRIB, JTYPE.
    choose_line(panel, 0, 2);
    if (!wait_named(display_, main, "Unit Hydrograph - " + layer + ": " + basin, 60)) {
      keep_shot(DefaultRootWindow(display_), "journey_screen_vog_select");
      ADD_FAILURE() << basin << " was not selected: " << name_of(display_, main) << "\n"
                    << vog.output();
      return None;
    }
    // The panel holds the main window until it is closed.
    press_button(panel, 1);
    if (HasFailure() || !wait_done("Select a basin", "journey_screen_vog_select_close", 30)) {
      ADD_FAILURE() << "the basin panel did not close\n" << vog.output();
      return None;
    }
    return main;
  }

  // Generate - <method>: the method's window, titled "<prefix> hydrograph".
  Window method_window(Window main, int item, const std::string &prefix,
                       const zenkit_test::ProgramProcess &vog) {
    menu(main, {2, item});
    if (HasFailure()) return None;
    return dialog(prefix + " hydrograph", vog, 60);
  }

  // The vog step: the nested basin's SCS and classic time-area unit
  // hydrographs generated and saved, the SCS one exported, and the deck
  // compared byte for byte with the library's deck of the saved file for
  // the basin's area.
  void vog_step(const std::string &layer, const std::string &basin, double area,
                const std::string &rfc) {
    zenkit_test::ProgramProcess vog(VOG_PROGRAM, {"vog", "-cjrn"}, root_ + "/work", settings(),
                                    output_ + "/vog.log");
    const Window main = vog_on_basin(layer, basin, vog);
    ASSERT_NE(main, None);
    step("vog: started, nested basin selected and prepared");

    // Each method's window: File - New..., Generate; File - Save, a name, OK.
    const std::vector<std::pair<std::string, std::string>> methods = {{"SCS", "journey_scs"},
                                                                      {"CTA", "journey_cta"}};
    Window scs = None;
    for (size_t m = 0; m < methods.size(); ++m) {
      const std::string &prefix = methods[m].first, &saved = methods[m].second;
      const Window w = method_window(main, static_cast<int>(m), prefix, vog);
      ASSERT_NE(w, None) << prefix;
      if (m == 0) scs = w;
      menu(w, {0, 0});
      if (HasFatalFailure()) return;
      const Window generate = dialog(prefix + " Method", vog);
      ASSERT_NE(generate, None);
      press_button(generate, 1);
      ASSERT_TRUE(wait_named(display_, w, prefix + " hydrograph - untitled", 120))
          << prefix << " was not generated: " << name_of(display_, w) << "\n"
          << vog.output();
      // The dialog stays for another generation, over the graph: Cancel.
      press_button(generate, 2);
      ASSERT_TRUE(wait_done(prefix + " Method", "journey_screen_vog_method_close", 30))
          << vog.output();
      menu(w, {0, 3});
      if (HasFatalFailure()) return;
      const Window saveas = dialog(prefix + " SaveAs", vog);
      ASSERT_NE(saveas, None);
      fill(saveas, {{0, saved}});
      if (HasFatalFailure()) return;
      press_button(saveas, 1);
      ASSERT_TRUE(wait_named(display_, w, prefix + " hydrograph - " + saved, 60))
          << prefix << " was not saved: " << name_of(display_, w) << "\n"
          << vog.output();
    }
    step("vog: SCS and time-area generated and saved");
    keep_shot(scs, "journey_vog_scs_hydrograph");

    // File - Export Hydrograph...: the SCS hydrograph's line (after the
    // time-area one's), the output file's name, Export.
    const std::string deck_path = root_ + "/work/journey_deck.hyd";
    menu(main, {0, 4});
    if (HasFatalFailure()) return;
    const Window export_dialog = dialog("Export Hydrograph", vog);
    ASSERT_NE(export_dialog, None);
    choose_line(export_dialog, 0, 2);
    // Its boxes: the storm duration (shown), the output file.
    fill(export_dialog, {{1, "journey_deck"}});
    if (HasFatalFailure()) return;
    keep_shot(export_dialog, "journey_vog_export");
    press_button(export_dialog, 1);
    // The deck is written under a temporary name and renamed: whole once there.
    ASSERT_TRUE(wait_until([&] { return !orven_test::read_file(deck_path).empty(); }, 30))
        << "no deck was written\n"
        << vog.output();
    // Byte for byte the library's deck of the saved hydrograph for the
    // basin's own area, at the dialog's interval and units as they start.
    tVOG record{};
    {
      orven_test::StdoutCapture quiet;
      ASSERT_EQ(vog_readit(nullptr, &record, (rfc + "/journey_scs.vog").c_str()), 0)
          << quiet.stop();
    }
    tDD *series = nullptr;
    int32_t count = 0;
    ASSERT_EQ(
        vog_make_export(record.flowpoly, record.polypairs, &series, &count, interval_duration), 0);
    char *deck = nullptr;
    size_t deck_size = 0;
    FILE *memory = open_memstream(&deck, &deck_size);
    ASSERT_NE(memory, nullptr);
    vog_write_deck(memory, basin.c_str(), area, export_units == 0, interval_duration, series,
                   count);
    fclose(memory);
    const std::string expected(deck, deck_size);
    free(deck);
    free(series);
    for (tDD *curve : {record.flowpoly, record.restorepoly, record.masspoly, record.exportpoly})
      free(curve);
    const std::string written = orven_test::read_file(deck_path);
    EXPECT_EQ(written, expected);
    printf("journey: the deck\n%s", written.c_str());
    step("vog: deck exported");
    // The dialog stays for another export, and holds the main window: Cancel.
    press_button(export_dialog, 2);
    ASSERT_TRUE(wait_done("Export Hydrograph", "journey_screen_vog_export_close", 30))
        << vog.output();

    // File - Exit.
    menu(main, {0, 5});
    if (HasFatalFailure()) return;
    EXPECT_EQ(vog.wait_exit(30), 0) << vog.output();
    step("vog: exit");
  }

  // vog on the restored layer: the nested basin chosen again, and the SCS
  // window's File - Open... lists the saved hydrograph, which opens as saved.
  void vog_reopen_step(const std::string &layer, const std::string &basin) {
    zenkit_test::ProgramProcess vog(VOG_PROGRAM, {"vog", "-cjrn"}, root_ + "/work", settings(),
                                    output_ + "/vog_restored.log");
    const Window main = vog_on_basin(layer, basin, vog);
    ASSERT_NE(main, None);
    keep_shot(main, "journey_vog_restored_layer");
    const Window w = method_window(main, 0, "SCS", vog);
    ASSERT_NE(w, None);
    menu(w, {0, 1});
    if (HasFatalFailure()) return;
    const Window open = dialog("SCS Open", vog);
    ASSERT_NE(open, None);
    choose_line(open, 0, 1);
    keep_shot(open, "journey_vog_open");
    press_button(open, 1);
    ASSERT_TRUE(wait_named(display_, w, "SCS hydrograph - journey_scs", 60))
        << name_of(display_, w) << "\n"
        << vog.output();
    keep_shot(w, "journey_vog_restored_hydrograph");
    menu(main, {0, 5});
    if (HasFatalFailure()) return;
    EXPECT_EQ(vog.wait_exit(30), 0) << vog.output();
  }

  orven_test::ScratchDir work_;
  std::string root_, output_, display_name_;
  Display *display_ = nullptr;
  std::chrono::steady_clock::time_point started_, last_ = std::chrono::steady_clock::now();
};

inline void Journey::run_journey(const std::string &display_name, const std::string &tag) {
  display_name_ = display_name;
  display_ = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display_, nullptr) << display_name;
  output_ = std::string(JOURNEY_OUTPUT_DIR) + "/" + tag;
  mkdir(JOURNEY_OUTPUT_DIR, 0755);
  mkdir(output_.c_str(), 0755);
  // The pictures of an earlier run go: a picture of a failing step is
  // then this run's.
  {
    std::map<std::string, std::string> earlier;
    files_below(output_, "", &earlier);
    for (const auto &[file, bytes] : earlier)
      if (file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0)
        unlink((output_ + "/" + file).c_str());
  }
  const std::string rfc = root_ + "/home/bin/RFC";
  const std::string config = rfc + "/karvel.cfg";
  const std::string layer = "journey_basins";
  std::string out;
  last_ = started_;

  // 1. KARVEL_systems -install of the tree's installation into the empty schema.
  ASSERT_EQ(run(KARVEL_SYSTEMS_PROGRAM,
                {"KARVEL_systems", "-install", std::string(ORVEN_SOURCE_DIR) + "/install"}, {},
                "install.log", &out),
            0)
      << out;
  EXPECT_EQ(row("select count(*) from " + schema() + ".product"), "0");
  EXPECT_EQ(row("select trim(tabname) from " + schema() + ".table_descriptions where code = 301"),
            "basin_vector");
  step("KARVEL_systems -install");

  // 2. The demonstration region, as scripts/run installs it: the
  // configuration with the database and schema of the run, the help files
  // beside it, the layers written by the region's generator.
  {
    std::ifstream in(std::string(ORVEN_SOURCE_DIR) + "/install/karvel.cfg");
    std::stringstream text;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("DATABASE", 0) == 0) line = "DATABASE   = " + database_name();
      if (line.rfind("SCHEMA", 0) == 0) line = "SCHEMA     = " + schema();
      text << line << "\n";
    }
    orven_test::write_file(config, text.str());
    for (const char *help : {"quenda.hlp", "quenda.hlp.e", "vog.hlp", "vog.hlp.e", "karvel.hlp"})
      orven_test::write_file(rfc + "/" + help, orven_test::read_file(std::string(ORVEN_SOURCE_DIR) +
                                                                     "/install/" + help));
  }
  ASSERT_EQ(run(DEMO_REGION_PROGRAM, {"orven_demo_region", config}, {}, "demo_region.log", &out), 0)
      << out;
  ASSERT_EQ(run(DEMO_REGION_PROGRAM, {"orven_demo_region", "--check", config}, {},
                "demo_region_check.log", &out),
            0)
      << out;
  demo_region_settings region;
  {
    orven_test::StdoutCapture quiet;
    ASSERT_TRUE(demo_region_read_settings(config.c_str(), &region)) << quiet.stop();
  }
  EXPECT_EQ(product_row(region.flow), "basin_uf_flow|1|raster");
  EXPECT_EQ(product_row(region.basins), "basin_vector|1|vector");
  EXPECT_EQ(product_row(region.rivers), "common_vector|1|vector");
  step("orven_demo_region");

  // 3. The launcher: Run - QUENDA starts quenda with the launcher's
  // arguments; on a colour-mapped display the colour information file it
  // leaves is the one quenda reads (and removes).
  {
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    inotify_add_watch(watch, (root_ + "/home/color_tables").c_str(),
                      IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
    environment e = settings();
    zenkit_test::ProgramProcess karvel(KARVEL_PROGRAM, {"karvel"}, root_ + "/work", e,
                                       output_ + "/karvel.log");
    Window launcher = main_window(display_, "KARVEL Launcher", 60);
    ASSERT_NE(launcher, None) << karvel.output();
    EXPECT_TRUE(wait_drawn(display_, launcher, 30));
    keep_shot(launcher, "journey_karvel_launcher");
    // Run is the menubar's second title; Return takes its first item, QUENDA,
    // once its pop-up is shown (a Return sent before the launcher posted the
    // menu went to the main window, and quenda never started).
    ASSERT_TRUE(zenkit_test::post_menu(display_, launcher, 64, 16)) << "the Run menu was not shown";
    zenkit_test::press(display_, {XK_Return});
    Window quenda = main_window(display_, "QUENDA", 60);
    ASSERT_NE(quenda, None) << karvel.output();
    long pid = 0;
    orven_test::wait_until(
        [&] {
          pid = process_of(QUENDA_PROGRAM, root_ + "/work");
          return pid != 0;
        },
        std::chrono::seconds(60));

    ASSERT_GT(pid, 0);
    EXPECT_EQ(arguments_of(pid), "quenda|-acat|-ccfg|");
    // Its start-up done: the map drawn (and the close heard).
    EXPECT_TRUE(wait_drawn(display_, quenda, 60));
    keep_shot(quenda, "journey_quenda_from_launcher");
    keep_shot(DefaultRootWindow(display_), "journey_screen_quenda");
    std::vector<std::string> events;
    char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
      for (char *p = buffer; p < buffer + n;) {
        const inotify_event *event = reinterpret_cast<const inotify_event *>(p);
        // The file is written under a temporary name first, then renamed.
        if (std::string(event->name) == "quenda.cat")
          events.push_back(std::string(event->mask & IN_DELETE ? "removed " : "written ") +
                           event->name);
        p += sizeof(inotify_event) + event->len;
      }
    close(watch);
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, DefaultRootWindow(display_), &attributes);
    if (attributes.depth <= 8)
      EXPECT_EQ(events, (std::vector<std::string>{"written quenda.cat", "removed quenda.cat"}));
    else
      EXPECT_TRUE(events.empty()) << events.front();
    // A user's first click on the window (its status line) gives it the
    // focus; then the window manager's close ends it.
    XWindowAttributes a;
    XGetWindowAttributes(display_, quenda, &a);
    EXPECT_TRUE(zenkit_test::click_on_top(display_, quenda, 40, a.height - 10));
    zenkit_test::send_close(display_, quenda);
    if (!wait_ended(pid, 30)) {
      keep_shot(DefaultRootWindow(display_), "journey_screen_quenda_closing");
      ADD_FAILURE() << "quenda did not end on the window manager's close";
    }
    zenkit_test::send_close(display_, launcher);
    EXPECT_EQ(karvel.wait_exit(30), 0) << karvel.output();
  }
  step("karvel: Run - QUENDA started quenda");

  // 4. quenda: the flow layer writable, a basin layer, two basins by mouse
  // (one nested in the other), one typed, a boundary edited, saved under a
  // new name.
  demo_terrain terrain;
  const points p = choose_points(&terrain);
  ASSERT_FALSE(p.edit_ring.empty()) << "no place for the boundary edit";
  quenda_step(layer, region, p);
  if (HasFatalFailure()) return;
  check_basin_layer(layer, region, terrain, p);
  if (HasFatalFailure()) return;
  step("quenda's basin layer read back");

  // 5. vog: the layer opened, the nested basin chosen from the list, its
  // SCS and time-area unit hydrographs generated and saved, the SCS one
  // exported as the forecast model's deck (checked there byte for byte
  // against the library's deck of the saved file for the basin's area).
  const std::string area = row("select local_area from " + schema() + "." + layer +
                               " where trim(name) = " + quoted(p.nested.name));
  ASSERT_FALSE(area.empty());
  {
    // The installed configuration on the new basin layer.
    std::string on_layer = orven_test::read_file(config);
    const size_t at = on_layer.find("\nBASINS");
    ASSERT_NE(at, std::string::npos);
    const size_t end = on_layer.find('\n', at + 1);
    on_layer = on_layer.substr(0, at) + "\nBASINS = " + layer + on_layer.substr(end);
    orven_test::write_file(rfc + "/karvel.jrn", on_layer);
  }
  vog_step(layer, p.nested.name, std::stod(area), rfc);
  if (HasFatalFailure()) return;
  // The hydrograph table's rows and files, as vog's lists read them.
  const std::string nested_id = row("select obj_identifier from " + schema() + "." + layer +
                                    " where trim(name) = " + quoted(p.nested.name));
  for (const char *name : {"journey_scs", "journey_cta"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(row("select trim(layer_name) || '|' || basin_id || '|' || trim(file_name) from " +
                  schema() + ".hydrograph where hydrograph_name = " + quoted(name)),
              layer + "|" + nested_id + "|" + rfc + "/" + name + ".vog");
    EXPECT_FALSE(orven_test::read_file(rfc + "/" + name + ".vog").empty());
  }
  EXPECT_FALSE(orven_test::read_file(root_ + "/work/journey_deck.hyd").empty());

  // 6. KARVEL_systems: the basin layer archived (which removes it), gone
  // from the catalogue and the disk, restored under its name, and then
  // every file byte-identical and every row equal.
  // The basin layer's record of its flow codes goes with it and is not
  // archived: the restored layer is measured at its next open.
  std::map<std::string, std::string> before = state_of(layer, layer);
  const std::string record = "/" + layer + ".hdr" + BASIN_CODES_RECORD_SUFFIX;
  auto is_record = [&](const std::string &what) {
    return what.size() > record.size() &&
           what.compare(what.size() - record.size(), record.size(), record) == 0;
  };
  for (auto it = before.begin(); it != before.end();)
    it = is_record(it->first) ? before.erase(it) : std::next(it);
  ASSERT_EQ(
      run(KARVEL_SYSTEMS_PROGRAM, {"KARVEL_systems", "-archive", layer}, {}, "archive.log", &out),
      0)
      << out;
  EXPECT_EQ(product_row(layer), "");
  EXPECT_EQ(
      run(KARVEL_SYSTEMS_PROGRAM, {"KARVEL_systems", "-exists", layer}, {}, "exists.log", &out),
      255)
      << out;
  std::map<std::string, std::string> archived;
  files_below(root_ + "/archive", "", &archived);
  ASSERT_FALSE(archived.empty());
  const std::string archive_dir =
      root_ + "/archive/" + archived.begin()->first.substr(0, archived.begin()->first.find('/'));
  std::map<std::string, std::string> left;
  files_below(root_ + "/layers", "layers/", &left);
  for (const auto &file : left)
    EXPECT_FALSE(is_record(file.first)) << file.first << " is left after the archive";
  step("KARVEL_systems -archive (and removal)");
  ASSERT_EQ(run(KARVEL_SYSTEMS_PROGRAM,
                {"KARVEL_systems", "-restore", archive_dir, "NULL", "NULL", "NULL"}, {},
                "restore.log", &out),
            0)
      << out;
  step("KARVEL_systems -restore");
  const std::map<std::string, std::string> after = state_of(layer, layer);
  for (const auto &[what, text] : before) {
    const auto found = after.find(what);
    ASSERT_NE(found, after.end()) << what << " is missing after the restore";
    if (found->second == text) continue;
    size_t at = 0;
    while (at < text.size() && at < found->second.size() && text[at] == found->second[at]) ++at;
    const size_t from = at > 60 ? at - 60 : 0;
    ADD_FAILURE() << what << " differs after the restore, from byte " << at
                  << ":\nbefore: " << text.substr(from, 160)
                  << "\nafter:  " << found->second.substr(from, 160);
  }
  for (const auto &[what, text] : after)
    EXPECT_TRUE(before.count(what)) << what << " is new after the restore";

  // 7. vog on the restored layer: the program as users start it shows it,
  // and the saved hydrograph opens again in its method window.
  vog_reopen_step(layer, p.nested.name);
  if (HasFatalFailure()) return;
  step("vog: the restored layer and the saved hydrograph open again");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
#ifndef __SANITIZE_ADDRESS__
  // The plain build's journey; the sanitizers' build runs several times slower.
  EXPECT_LT(seconds, 120) << "the journey took longer than two minutes";
#else
  (void)seconds;
#endif
}

}  // namespace journey

#endif
