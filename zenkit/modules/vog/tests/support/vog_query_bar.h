// The query bar of a method window as a user ends it: vog run as a process
// on a display, basin 7 selected from the list, its SCS hydrograph
// generated and queried by a click on the graph, which draws the bar and
// makes every menu wait; then each way the bar can end (each zoom key and
// arming, the wheel, Escape, the Query dialog's Close, the window manager's
// close of the Query dialog and of the hydrograph window), after which the
// menus of the main window and of the method window answer and the next
// method window opens.
#ifndef ORVEN_VOG_QUERY_BAR_H
#define ORVEN_VOG_QUERY_BAR_H

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "journey/journey_x11.h"
#include "support/program_process.h"
#include "vog_world.h"
#include "zenkit_x11_support.h"

namespace vog_test {

class VogQueryBar : public VogWorld {
 protected:
  void every_end_of_the_query_bar(const std::string &display_name, const std::string &tag);

 private:
  // The largest window without children below `window`: its canvas.
  static journey::placed canvas_of(Display *display, Window window) {
    journey::placed largest;
    for (const journey::placed &p : journey::windows_below(display, window))
      if (p.children == 0 && p.width * p.height > largest.width * largest.height) largest = p;
    return largest;
  }
  // A point of the canvas that no other window covers (the Query dialog
  // comes up over the graph): false when there is none.
  static bool uncovered(Display *display, const journey::placed &canvas, int *x, int *y) {
    for (int row : {2, 1, 3})
      for (int column : {2, 1, 3, 4, 5}) {
        const int px = canvas.width * column / 6, py = canvas.height * row / 4;
        Window child;
        int root_x = 0, root_y = 0;
        if (!XTranslateCoordinates(display, canvas.id, DefaultRootWindow(display), px, py, &root_x,
                                   &root_y, &child))
          return false;
        if (journey::within(display, journey::window_at(display, root_x, root_y), canvas.id)) {
          *x = px;
          *y = py;
          return true;
        }
      }
    return false;
  }
  // A key (with Control or not) pressed with the pointer at (x, y) of the
  // canvas, into the top-level window `top`, the server held meanwhile.
  static void key_on(Display *display, Window top, const journey::placed &canvas, int x, int y,
                     KeySym symbol, bool control) {
    journey::move_to(display, canvas.id, x, y);
    journey::quiet_errors quiet(display);
    XGrabServer(display);
    XSetInputFocus(display, top, RevertToParent, CurrentTime);
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (control) XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (control) XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
    XUngrabServer(display);
    XSync(display, False);
  }
  // A window named `title` opened by the menu `path` of `top`, then closed
  // by the window manager; what went wrong, or "".
  std::string opens(Display *display, Window top, const std::vector<int> &path,
                    const std::string &title, const std::string &shot) {
    const std::string fault = journey::choose_menu(display, top, path);
    if (!fault.empty()) return fault;
    const Window w = zenkit_test::wait_for_window(display, title, 30);
    if (w == None) return "no window \"" + title + "\": the menu was ignored";
    if (!shot.empty()) {
      journey::wait_until(
          [&] {
            journey::placed p;
            return journey::place_of(display, w, &p) && p.width > 20;
          },
          10);
      keep_png(zenkit_test::save_window_png(display, w, shot));
    }
    zenkit_test::send_close(display, w);
    if (!journey::wait_gone(display, title, 30)) return "\"" + title + "\" did not close";
    return "";
  }
  // The dialog's footer button `slot` (from 1) clicked.
  static bool press(Display *display, Window dialog, size_t slot) {
    const std::vector<journey::placed> buttons = journey::dialog_buttons(display, dialog);
    return buttons.size() >= slot && journey::click_middle(display, buttons[slot - 1], dialog);
  }
};

inline void VogQueryBar::every_end_of_the_query_bar(const std::string &display_name,
                                                    const std::string &tag) {
  make_world();
  if (HasFatalFailure()) return;
  orven_test::write_file(rfc_dir() + "/karvel.vogp",
                         world_config() + "BASINS = " + names_.basins + "\n");
  zenkit_test::ProgramProcess vog(
      VOG_PROGRAM, {"vog", "-cvogp"}, data_.path(),
      {{"ORVEN_HOME", data_.path()}, {"QUENDA", data_.path()}, {"DISPLAY", display_name}},
      data_.file("out.txt"));
  Display *display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr) << display_name;
  struct closer {
    Display *display;
    ~closer() { XCloseDisplay(display); }
  } close_display{display};
  const std::string main_title = "Unit Hydrograph - " + names_.basins;
  const Window main = journey::shown_window(display, main_title);
  ASSERT_NE(main, None) << vog.output();
  ASSERT_TRUE(journey::click_status_line(display, main));

  // Step 1: basin 7 (the third line: Basin 3, Basin 4, Basin 7) from
  // Select - Select Basin From List...; the panel holds the main window
  // until it is closed.
  ASSERT_EQ(journey::choose_menu(display, main, {1, 1}), "");
  const Window panel = zenkit_test::wait_for_window(display, "Select a basin", 30);
  ASSERT_NE(panel, None) << vog.output();
  std::vector<journey::placed> lists;
  journey::wait_until([&] { return !(lists = journey::dialog_lists(display, panel)).empty(); }, 10);
  ASSERT_FALSE(lists.empty()) << journey::describe(display, panel);
  ASSERT_TRUE(journey::click(display, lists[0].id, lists[0].width / 2,
                             journey::list_row_y(lists[0], 3), 1, panel));
  ASSERT_TRUE(journey::wait_named(display, main, main_title + ": Basin 7", 60))
      << journey::name_of(display, main) << "\n"
      << vog.output();
  ASSERT_TRUE(press(display, panel, 1));
  ASSERT_TRUE(journey::wait_gone(display, "Select a basin", 30)) << vog.output();

  // Step 2: the SCS window from Generate, its hydrograph from File - New...
  // and the dialog's Generate; the dialog then cancelled.
  auto open_scs = [&]() -> Window {
    if (journey::choose_menu(display, main, {2, 0}) != "") return None;
    return zenkit_test::wait_for_window(display, "SCS hydrograph", 60);
  };
  auto generate = [&](Window scs) {
    ASSERT_EQ(journey::choose_menu(display, scs, {0, 0}), "");
    const Window method = zenkit_test::wait_for_window(display, "SCS Method", 30);
    ASSERT_NE(method, None) << vog.output();
    ASSERT_TRUE(press(display, method, 1));
    ASSERT_TRUE(journey::wait_named(display, scs, "SCS hydrograph - untitled", 120))
        << journey::name_of(display, scs) << "\n"
        << vog.output();
    ASSERT_TRUE(press(display, method, 2));
    ASSERT_TRUE(journey::wait_gone(display, "SCS Method", 30)) << vog.output();
  };
  Window scs = open_scs();
  ASSERT_NE(scs, None) << vog.output();
  generate(scs);
  if (HasFatalFailure()) return;

  // Step 3: each end of the bar, the bar drawn afresh before it.
  struct bar_end {
    const char *name;
    unsigned int button;  // a button over the graph, or 0
    KeySym key;           // else a key with the pointer on the graph
    bool control;
    bool close_query;   // then the Query dialog's Close
    bool close_window;  // the window manager's close of the hydrograph window
    bool drop_query;    // the window manager's close of the Query dialog
  };
  const bar_end ends[] = {
      {"wheel up", 4, 0, false, false, false, false},
      {"wheel down", 5, 0, false, false, false, false},
      {"Control-a", 0, XK_a, true, false, false, false},
      {"Control-e", 0, XK_e, true, false, false, false},
      {"Control-e, the Query dialog closed", 0, XK_e, true, true, false, false},
      {"Control-f", 0, XK_f, true, false, false, false},
      {"Control-i", 0, XK_i, true, false, false, false},
      {"Control-o", 0, XK_o, true, false, false, false},
      {"Control-v", 0, XK_v, true, false, false, false},
      {"Control-x", 0, XK_x, true, false, false, false},
      {"Escape", 0, XK_Escape, false, false, false, false},
      {"the Query dialog closed", 0, 0, false, true, false, false},
      {"the Query dialog closed by the window manager", 0, 0, false, false, false, true},
      {"the hydrograph window closed by the window manager", 0, 0, false, false, true, false},
  };
  bool first = true;
  for (const bar_end &e : ends) {
    SCOPED_TRACE(e.name);
    // Query - Query Hydrograph..., then a click on the graph: the bar.
    ASSERT_EQ(journey::choose_menu(display, scs, {2, 0}), "");
    const Window query = zenkit_test::wait_for_window(display, "SCS Query", 30);
    ASSERT_NE(query, None) << vog.output();
    const journey::placed graph = canvas_of(display, scs);
    ASSERT_NE(graph.id, None) << journey::describe(display, scs);
    const std::vector<unsigned long> before = journey::settled_pixels(display, graph.id);
    int x = 0, y = 0;
    if (!uncovered(display, graph, &x, &y))
      keep_png(zenkit_test::save_window_png(display, DefaultRootWindow(display),
                                            "vog_query_bar_" + tag + "_covered"));
    ASSERT_TRUE(uncovered(display, graph, &x, &y)) << "the graph is covered";
    ASSERT_TRUE(journey::click(display, graph.id, x, y, 1, scs));
    ASSERT_TRUE(journey::wait_until(
        [&] { return journey::window_pixels(display, graph.id) != before; }, 30))
        << "no bar drawn\n"
        << vog.output();
    if (first)
      keep_png(zenkit_test::save_window_png(display, DefaultRootWindow(display),
                                            "vog_query_bar_" + tag));
    // The end.
    if (e.button != 0) {
      ASSERT_TRUE(journey::click(display, graph.id, x + 5, y, e.button, scs));
    } else if (e.key != 0) {
      key_on(display, scs, graph, x + 5, y, e.key, e.control);
    }
    if (e.close_query) {
      ASSERT_TRUE(press(display, query, 2));
      ASSERT_TRUE(journey::wait_gone(display, "SCS Query", 30));
    }
    if (e.drop_query) {
      zenkit_test::send_close(display, query);
      ASSERT_TRUE(journey::wait_gone(display, "SCS Query", 30));
    }
    if (e.close_window) {
      zenkit_test::send_close(display, scs);
      ASSERT_TRUE(journey::wait_gone(display, "SCS hydrograph - untitled", 30)) << vog.output();
    }
    // Every menu answers: the main window's Options, the method window's
    // View, and the next method window opens from Generate.
    const std::string shot = first ? "vog_query_bar_" + tag + "_" : "";
    EXPECT_EQ(opens(display, main, {3, 0}, "Display Options",
                    shot.empty() ? "" : shot + "display_options"),
              "");
    if (!e.close_window) {
      EXPECT_EQ(opens(display, scs, {3, 0}, "SCS Details", shot.empty() ? "" : shot + "details"),
                "");
      EXPECT_EQ(opens(display, main, {2, 1}, "CTA hydrograph", shot.empty() ? "" : shot + "cta"),
                "");
    } else {
      scs = open_scs();
      ASSERT_NE(scs, None) << "the next method window did not open\n" << vog.output();
      keep_png(zenkit_test::save_window_png(display, scs, "vog_query_bar_" + tag + "_reopened"));
    }
    // The wheel and the zoom keys zoom maps only: nothing to report.
    EXPECT_EQ(zenkit_test::window_named(display, "ERROR"), None) << vog.output();
    if (HasFailure())
      keep_png(zenkit_test::save_window_png(display, DefaultRootWindow(display),
                                            "vog_query_bar_" + tag + "_failed"));
    ASSERT_FALSE(HasFailure()) << vog.output();
    // The Query dialog closed for the next case.
    const Window still = zenkit_test::window_named(display, "SCS Query");
    if (still != None && press(display, still, 2)) {
      ASSERT_TRUE(journey::wait_gone(display, "SCS Query", 30));
    }
    first = false;
  }
  zenkit_test::send_close(display, main);
  EXPECT_EQ(vog.wait_exit(30), 0) << vog.output();
}

}  // namespace vog_test

#endif
