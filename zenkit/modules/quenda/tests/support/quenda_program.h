// quenda as a program in the tests: started with an argument vector on a
// test display against the cluster, its output captured, its main window
// found by name, its map looked at, pictured and closed by the window
// manager.  The 24-bit and the 8-bit program tests share it.
#ifndef ORVEN_QUENDA_PROGRAM_H
#define ORVEN_QUENDA_PROGRAM_H

#include "quenda_world.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "journey/journey_x11.h"
#include "support/program_process.h"
#include "zenkit_x11_support.h"

namespace quenda_test {

// The canvas pixels of a request's west, east, north and south edges as the
// viewer fits the request {north, east, west, south} into `universe` on a
// canvas of `wdth` x `hght` pixels (support/viewer_edges.cpp), for reading
// another process's map.
std::vector<int> request_pixels(const std::vector<double> &request,
                                const std::vector<double> &universe, int wdth, int hght,
                                double mm_x, double mm_y);

// The program run in `dir` (its working directory, ORVEN_HOME and QUENDA),
// output captured, killed with the test.
// `extra` adds variables to its environment.
inline zenkit_test::ProgramProcess quenda_process(
    const orven_test::ScratchDir &dir, const std::vector<std::string> &options,
    const std::string &display = "",
    const std::vector<std::pair<std::string, std::string>> &extra = {}) {
  std::vector<std::string> argv = {"quenda"};
  argv.insert(argv.end(), options.begin(), options.end());
  std::vector<std::pair<std::string, std::string>> environment = {{"ORVEN_HOME", dir.path()},
                                                                  {"QUENDA", dir.path()}};
  if (!display.empty()) environment.emplace_back("DISPLAY", display);
  environment.insert(environment.end(), extra.begin(), extra.end());
  return zenkit_test::ProgramProcess(QUENDA_PROGRAM, argv, dir.path(), environment,
                                     dir.file("quenda.out"));
}

// File - Exit, with Yes to the question whether to leave unsaved work
// (`asks`: the question must come), and the program's end with status 0.
inline void exit_leaving_unsaved(Display *display, Window main, zenkit_test::ProgramProcess &quenda,
                                 bool asks) {
  ASSERT_EQ(journey::choose_menu(display, main, {0, 5}), "");
  const Window question = asks ? journey::shown_window(display, "Alert Message")
                               : zenkit_test::wait_for_window(display, "Alert Message", 5);
  ASSERT_TRUE(question != None || !asks) << quenda.output();
  if (question != None) {
    const std::vector<journey::placed> answers = journey::dialog_buttons(display, question);
    ASSERT_FALSE(answers.empty()) << journey::describe(display, question);
    ASSERT_TRUE(journey::click_middle(display, answers[0], question));
  }
  EXPECT_EQ(quenda.wait_exit(60), 0) << quenda.output();
}

namespace detail {

inline Window largest_leaf_below(Display *display, Window window, int *area) {
  Window root, parent, *children = nullptr, found = None;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
  if (count == 0) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable &&
        a.width * a.height > *area) {
      *area = a.width * a.height;
      found = window;
    }
  }
  for (unsigned int i = 0; i < count; ++i) {
    Window below = largest_leaf_below(display, children[i], area);
    if (below != None) found = below;
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace detail

// The largest window under `window` without children of its own: the map's
// canvas of another program's main window.  That program's windows come
// and go during the walk (its dialogs, or all of them when it ends): a
// window gone meanwhile is skipped, not the end of the test.
inline Window largest_leaf(Display *display, Window window, int *area) {
  journey::quiet_errors quiet(display);
  return detail::largest_leaf_below(display, window, area);
}

// The box (west, east, north, south pixels) of what is drawn on a canvas in
// other colours than its corner pixel, the background; empty while nothing
// is.
inline std::vector<int> drawn_box(Display *display, Window canvas, int width, int height) {
  XImage *image = nullptr;
  {
    journey::quiet_errors quiet(display);  // the canvas may be gone: no image
    image = XGetImage(display, canvas, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), AllPlanes, ZPixmap);
  }
  if (image == nullptr) return {};
  const unsigned long background = XGetPixel(image, 0, 0);
  int west = width, east = -1, north = height, south = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (XGetPixel(image, x, y) != background) {
        west = std::min(west, x);
        east = std::max(east, x);
        north = std::min(north, y);
        south = std::max(south, y);
      }
  XDestroyImage(image);
  if (east < 0) return {};
  return {west, east, north, south};
}

// What is drawn on the map of another program's main `window` once
// anything is (the map's layers are drawn a while after the window is
// mapped: at its first focus, which the window manager gives), at most
// `seconds`: the canvas's attributes in *canvas and the box of what is
// drawn (drawn_box), empty when nothing came.
inline std::vector<int> wait_for_drawn_map(Display *display, Window window, int seconds,
                                           XWindowAttributes *canvas) {
  std::vector<int> drawn;
  orven_test::wait_until(
      [&] {
        int area = 0;
        const Window leaf = largest_leaf(display, window, &area);
        bool known = false;
        if (leaf != None) {
          journey::quiet_errors quiet(display);
          known = XGetWindowAttributes(display, leaf, canvas) != 0;
        }
        if (known) drawn = drawn_box(display, leaf, canvas->width, canvas->height);
        // A look is a whole image from the server: not more often than that.
        if (drawn.empty()) usleep(90000);
        return !drawn.empty();
      },
      std::chrono::seconds(seconds));
  return drawn;
}

// The screen as a user sees it, kept beside the build for a look.
inline void keep_shot(Display *display, Window window, const std::string &name) {
  usleep(300000);  // the last expose drawn
  const std::string shot = orven_test::save_window_png(display, window, name);
  EXPECT_FALSE(shot.empty()) << name;
  mkdir(QUENDA_SHOT_DIR, 0755);
  orven_test::write_file(std::string(QUENDA_SHOT_DIR) + "/" + name + ".png",
                         orven_test::read_file(shot));
}

// The Batch Delineation dialog that Delineate - Batch Delineation... opened,
// with `path` typed over the whole name its selection field offers, OK not
// yet pressed; None when the dialog or its field did not come.
inline Window batch_dialog_typed(Display *display, const std::string &path) {
  const Window box = journey::shown_window(display, "Batch Delineation");
  if (box == None) return None;
  std::vector<journey::placed> fields;
  journey::wait_until([&] { return !(fields = journey::dialog_fields(display, box)).empty(); }, 10);
  if (fields.empty()) return None;
  const journey::placed &selection = fields.back();
  if (!journey::click(display, selection.id, selection.width - 8, selection.height / 2, 1, box))
    return None;
  std::vector<KeySym> keys = {XK_End};
  keys.insert(keys.end(), path.size() + 80, XK_BackSpace);
  for (char c : path) keys.push_back(journey::key_of(c));
  journey::press_keys(display, box, keys);
  return box;
}

// The environment that makes a help file named "*failing.hlp" fail under
// its topics' text (its list read whole): the read-failing shim loaded
// into the program, after the sanitizer's runtime when there is one.
inline std::vector<std::pair<std::string, std::string>> failing_help_environment() {
  const char *asan = getenv("ASAN_OPTIONS");
  std::string options = asan != nullptr && asan[0] != '\0' ? std::string(asan) + ":" : "";
  return {{"LD_PRELOAD", HELP_READ_FAILURE},
          {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}};
}

// The environment that makes every write under `directory` fail with
// `error` from the first on: the failing-writes shim loaded into the
// program, after the sanitizer's runtime when there is one, its counts
// reported in `report`.
inline std::vector<std::pair<std::string, std::string>> failing_writes_environment(
    std::string directory, const char *error, const std::string &report) {
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  const char *asan = getenv("ASAN_OPTIONS");
  std::string options = asan != nullptr && asan[0] != '\0' ? std::string(asan) + ":" : "";
  return {{"LD_PRELOAD", FAILING_WRITES_LIBRARY},
          {"ASAN_OPTIONS", options + "verify_asan_link_order=0"},
          {"FAILING_WRITES_DIRECTORY", directory},
          {"FAILING_WRITES_AT", "1"},
          {"FAILING_WRITES_ERROR", error},
          {"FAILING_WRITES_ONWARD", "1"},
          {"FAILING_WRITES_REPORT", report}};
}

// The viewable top-level windows named `name`, under the window manager's
// frames too.
inline std::vector<Window> shown_windows_named(Display *display, const std::string &name) {
  journey::quiet_errors quiet(display);
  std::vector<Window> found;
  std::function<void(Window, int)> walk = [&](Window window, int depth) {
    for (Window child : journey::children_of(display, window)) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display, child, &a) || a.map_state != IsViewable) continue;
      if (journey::name_of(display, child) == name)
        found.push_back(child);
      else if (depth < 3)
        walk(child, depth + 1);
    }
  };
  walk(DefaultRootWindow(display), 0);
  return found;
}

// Waits, at most `seconds`, until no client holds the pointer grabbed: a
// menu the program took down may keep its grab until the program has
// handled the item, and the pointer stays frozen meanwhile.  Clicks and
// moves faked then are queued by the server and delivered together at the
// last position, so that a polygon's vertices would all fall on one point.
inline bool wait_pointer_free(Display *display, int seconds = 30) {
  return journey::wait_until(
      [&] {
        const int grabbed = XGrabPointer(display, DefaultRootWindow(display), False, 0,
                                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        if (grabbed == GrabSuccess) {
          XUngrabPointer(display, CurrentTime);
          XSync(display, False);
          return true;
        }
        usleep(20000);
        return false;
      },
      seconds);
}

// File - Open - Open Flow Direction GIS Layer..., the world's one flow
// layer; File - New - New Basin GIS Layer with Flow Directions: the main
// window then names the flow layer and an untitled basin layer.
// File - Open - Flow Direction GIS Layer... of the world's flow layer, its
// dialog's OK pressed.
inline void choose_world_flow(Display *display, Window main,
                              const zenkit_test::ProgramProcess &quenda) {
  ASSERT_EQ(journey::choose_menu(display, main, {0, 1, 2}), "");
  const Window flow = journey::shown_window(display, "Open Flow Direction GIS Layer");
  ASSERT_NE(flow, None) << quenda.output();
  std::vector<journey::placed> lists;
  journey::wait_until([&] { return !(lists = journey::dialog_lists(display, flow)).empty(); }, 10);
  ASSERT_FALSE(lists.empty()) << journey::describe(display, flow);
  ASSERT_TRUE(journey::click(display, lists[0].id, lists[0].width / 2,
                             journey::list_row_y(lists[0], 1), 1, flow));
  const std::vector<journey::placed> buttons = journey::dialog_buttons(display, flow);
  ASSERT_FALSE(buttons.empty()) << journey::describe(display, flow);
  ASSERT_TRUE(journey::click_middle(display, buttons[0], flow));
}

inline void open_flow_and_new_basin_layer(Display *display, Window main,
                                          const zenkit_test::ProgramProcess &quenda) {
  ASSERT_NO_FATAL_FAILURE(choose_world_flow(display, main, quenda));
  ASSERT_TRUE(journey::wait_named(display, main, "QUENDA:  world_flow  ", 60))
      << journey::name_of(display, main) << "\n"
      << quenda.output();
  // New Basin GIS Layer with Flow Directions on the writable flow layer:
  // no "(read only)" (before, the title said so though edits and Save As
  // worked).
  ASSERT_EQ(journey::choose_menu(display, main, {0, 0, 1}), "");
  ASSERT_TRUE(journey::wait_until(
      [&] { return journey::name_of(display, main).find(",  Untitled ") != std::string::npos; },
      30))
      << journey::name_of(display, main);
  EXPECT_EQ(journey::name_of(display, main), "QUENDA:   world_flow,  Untitled ");
}

class QuendaProgramTest : public quenda_test::QuendaWorld {
 protected:
  void SetUp() override {
    drain_top_rows_north();
    quenda_test::QuendaWorld::SetUp();
  }

  // Runs the program with the world's configuration under `extension`
  // until its window is on `display`, saves its picture and closes it as
  // the window manager does; returns the exit status.
  // `prepare` puts what else the run needs into its directory; `use` works
  // the window (drawn and pictured) before it is closed.
  int run_and_close(
      const std::vector<std::string> &options, const std::string &extension,
      const std::string &display_name, const std::string &picture,
      const std::function<void(const orven_test::ScratchDir &)> &prepare = {},
      const std::function<void(Display *, Window, zenkit_test::ProgramProcess &)> &use = {}) {
    orven_test::ScratchDir dir;
    if (prepare) prepare(dir);
    orven_test::write_file(dir.file("karvel." + extension),
                           configuration("QUENDAHEIGHT = 0.5\nQUENDAWIDTH = 0.5\n"));
    Display *display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (display == nullptr) {
      ADD_FAILURE() << "no display " << display_name;
      return -1;
    }
    zenkit_test::ProgramProcess quenda = quenda_process(dir, options, display_name);
    Window window = zenkit_test::wait_for_window(display, "QUENDA", 30);
    EXPECT_NE(window, None) << quenda.output();
    int status = -1;
    if (window != None) {
      // Closed once it has drawn its map, as a user sees it.
      XWindowAttributes canvas{};
      EXPECT_FALSE(wait_for_drawn_map(display, window, 30, &canvas).empty())
          << "nothing drawn on the map\n"
          << quenda.output();
      keep_shot(display, window, picture);
      if (use) use(display, window, quenda);
      zenkit_test::send_close(display, window);
      status = quenda.wait_exit();
    }
    XCloseDisplay(display);
    output_ = quenda.output();
    return status;
  }

  // A polygon being marked keeps the map under a menu: Edit - Modify Basin
  // Boundary... on the world's flow layer and a new basin layer, two
  // vertices clicked and the pointer moved on (the rubber lines follow
  // it), then up to the menubar; the File menu opened over the map and
  // closed with Escape.  The map's window shows what it showed before the
  // menu, rubber lines and all (it went black, the part under the menu in
  // inverted colours); the pointer then moves the lines as before.
  // Pictures under `shot`.
  void polygon_kept_through_a_menu(const std::string &display_name, const std::string &shot) {
    orven_test::ScratchDir dir;
    orven_test::write_file(dir.file("karvel.cfg"), configuration(""));
    Display *display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    ASSERT_NE(display, nullptr) << display_name;
    zenkit_test::ProgramProcess quenda = quenda_process(dir, {"-ccfg"}, display_name);
    const Window main = journey::shown_window(display, "QUENDA");
    ASSERT_NE(main, None) << quenda.output();
    ASSERT_TRUE(journey::click_status_line(display, main));
    ASSERT_NO_FATAL_FAILURE(open_flow_and_new_basin_layer(display, main, quenda));
    int area = 0;
    const Window canvas = largest_leaf(display, main, &area);
    ASSERT_NE(canvas, None);
    XWindowAttributes c{};
    ASSERT_TRUE(XGetWindowAttributes(display, canvas, &c));
    const std::vector<unsigned long> map = journey::settled_pixels(display, canvas);
    ASSERT_GT(journey::drawn_pixels(map), 100u) << "nothing drawn on the map";

    // Two vertices in the map's lower right, away from where the menu drops.
    ASSERT_EQ(journey::choose_menu(display, main, {2, 0}), "");
    ASSERT_TRUE(wait_pointer_free(display)) << "the pointer stayed grabbed";
    const int w = c.width, h = c.height;
    ASSERT_TRUE(journey::click(display, canvas, w * 6 / 10, h * 6 / 10, 1, main));
    journey::move_to(display, canvas, w * 7 / 10, h * 65 / 100);
    ASSERT_TRUE(journey::click(display, canvas, w * 8 / 10, h * 7 / 10, 1, main));
    journey::move_to(display, canvas, w * 75 / 100, h * 85 / 100);
    journey::settled_pixels(display, canvas);
    const std::vector<journey::placed> titles = journey::menubar_titles(display, main);
    ASSERT_FALSE(titles.empty()) << journey::describe(display, main);
    journey::move_to(display, titles[0].id, titles[0].width / 2, titles[0].height / 2);
    const std::vector<unsigned long> marked = journey::settled_pixels(display, canvas);
    EXPECT_NE(marked, map) << "no rubber lines on the map";
    keep_shot(display, main, shot + "_before_menu");

    // File, then Escape: the menu down, the map exposed.
    std::set<Window> before = journey::shown_popups(display);
    ASSERT_TRUE(journey::click_middle(display, titles[0], main));
    const Window popup = journey::wait_new_popup(display, before, 30);
    ASSERT_NE(popup, None) << "the File menu did not open";
    keep_shot(display, DefaultRootWindow(display), shot + "_menu_open");
    {
      const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
      XTestFakeKeyEvent(display, escape, True, CurrentTime);
      XTestFakeKeyEvent(display, escape, False, CurrentTime);
      XSync(display, False);
    }
    EXPECT_TRUE(
        journey::wait_until([&] { return journey::shown_popups(display).count(popup) == 0; }, 30))
        << "the File menu stayed open";
    const std::vector<unsigned long> after = journey::settled_pixels(display, canvas);
    keep_shot(display, main, shot + "_after_menu");
    EXPECT_TRUE(after == marked) << "the map changed under the menu: "
                                 << journey::drawn_pixels(after) << " pixels drawn, "
                                 << journey::drawn_pixels(marked) << " before";

    // The rubber lines go on following the pointer: moved away and back to
    // where they were, they show as before the menu came.
    journey::move_to(display, canvas, w / 2, h / 2);
    journey::settled_pixels(display, canvas);
    journey::move_to(display, canvas, w * 75 / 100, h * 85 / 100);
    journey::settled_pixels(display, canvas);
    journey::move_to(display, titles[0].id, titles[0].width / 2, titles[0].height / 2);
    EXPECT_TRUE(journey::settled_pixels(display, canvas) == marked)
        << "the rubber lines left a trace";

    // Escape gives the polygon up, the map as it was; File - Exit.
    journey::press_keys(display, main, {XK_Escape});
    EXPECT_TRUE(
        journey::wait_until([&] { return journey::window_pixels(display, canvas) == map; }, 10))
        << "the polygon given up left lines";
    ASSERT_NO_FATAL_FAILURE(exit_leaving_unsaved(display, main, quenda, false));
    XCloseDisplay(display);
  }

  // The objects of the new basin layer's working vector header (the
  // engine writes it after each basin), -1 when there is none.
  int working_basins() {
    for (const std::string &name : work_files()) {
      const std::string path = work_.file(name);
      if (orven_test::read_file(path).find("Hydrologic basins") == std::string::npos) continue;
      vector_header v;
      memset(&v, 0, sizeof v);
      init_vector_header(&v);
      const bool read = read_vector_header(path.c_str(), &v);
      const int objects = read ? static_cast<int>(v.number_of_objects) : -1;
      free_vector_header(&v);
      if (read) return objects;
    }
    return -1;
  }

  std::string output_;
};

}  // namespace quenda_test

#endif
