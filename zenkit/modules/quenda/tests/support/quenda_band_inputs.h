// A polygon being drawn in quenda met by the inputs that are not its own:
// the wheel, the zoom keys and the zooms they arm.  Each ends it cleanly:
// the map afterwards is the map redrawn from scratch, the menus answer (the
// next polygon begins from the Edit menu), and Save As saves.  The 24-bit
// and the 8-bit program tests share it.
#ifndef ORVEN_QUENDA_BAND_INPUTS_H
#define ORVEN_QUENDA_BAND_INPUTS_H

#include "quenda_program.h"

#include <X11/XKBlib.h>

#include <string>
#include <vector>

namespace quenda_test {

// Control and `key` pressed into the top-level window `top` with the
// pointer where it is (the map's canvas takes keys under the pointer).
inline void press_control_key(Display *display, Window top, KeySym key) {
  journey::quiet_errors quiet(display);
  XGrabServer(display);
  XSetInputFocus(display, top, RevertToParent, CurrentTime);
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, control, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XTestFakeKeyEvent(display, control, False, CurrentTime);
  XSync(display, False);
  XUngrabServer(display);
  XSync(display, False);
}

// A button (the wheel's 4 and 5 too) at (x, y) of the canvas.
inline bool press_button(Display *display, Window canvas, Window main, int x, int y,
                         unsigned int button) {
  return journey::click(display, canvas, x, y, button, main);
}

class QuendaBandInputsTest : public QuendaProgramTest {
 protected:
  // The program on `display_name` with the world's flow layer, a new basin
  // layer and one basin from a batch; then, per case of the table: Edit -
  // Modify Basin Boundary..., two vertices, the pointer moved on (rubber
  // lines drawn), the case's input.  The map then equals the map the
  // viewer draws from scratch at that view (the window widened and given
  // its width back: a full redraw); the next case's polygon shows that
  // the menus answer again.  Last, SaveAs Basin GIS Layer... saves under
  // new names and File - Exit ends the program.  Pictures under `shot`.
  void band_inputs_end_the_polygon(const std::string &display_name, const std::string &shot) {
    orven_test::ScratchDir dir;
    const std::string batch_file = dir.file("one.txt");
    orven_test::write_file(batch_file,
                           "/LATBASE = 10\n/LONBASE = 10\n|CC001|CCCC|TUL|GRP|f|39.955|||99.925\n");
    orven_test::write_file(dir.file("karvel.cfg"), configuration("SNAP = Yes\nMOVE = No\n"));
    Display *display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    ASSERT_NE(display, nullptr) << display_name;
    zenkit_test::ProgramProcess quenda = quenda_process(dir, {"-ccfg"}, display_name);
    const Window main = journey::shown_window(display, "QUENDA");
    ASSERT_NE(main, None) << quenda.output();
    ASSERT_TRUE(journey::click_status_line(display, main));
    ASSERT_NO_FATAL_FAILURE(open_flow_and_new_basin_layer(display, main, quenda));

    // Delineate - Batch Delineation... of one basin.
    ASSERT_EQ(journey::choose_menu(display, main, {1, 4}), "");
    const Window box = batch_dialog_typed(display, batch_file);
    ASSERT_NE(box, None) << quenda.output();
    journey::press_keys(display, box, {XK_Return});
    ASSERT_TRUE(journey::wait_until([&] { return working_basins() >= 1; }, 60)) << quenda.output();
    journey::wait_gone(display, "Batch Delineation", 30);

    int area = 0;
    const Window canvas = largest_leaf(display, main, &area);
    ASSERT_NE(canvas, None);
    XWindowAttributes c{};
    ASSERT_TRUE(XGetWindowAttributes(display, canvas, &c));
    const int w = c.width, h = c.height;
    ASSERT_GT(journey::drawn_pixels(journey::settled_pixels(display, canvas)), 100u)
        << "nothing drawn on the map";

    // The map the viewer draws from scratch at the view it shows: the
    // window widened by 40 pixels and given its width back, each a full
    // redraw (a resize also gives up whatever the canvas was armed for).
    auto redrawn_from_scratch = [&] {
      XWindowAttributes m{};
      XGetWindowAttributes(display, main, &m);
      auto canvas_width = [&] {
        XWindowAttributes now{};
        XGetWindowAttributes(display, canvas, &now);
        return now.width;
      };
      XResizeWindow(display, main, static_cast<unsigned>(m.width + 40),
                    static_cast<unsigned>(m.height));
      XSync(display, False);
      EXPECT_TRUE(journey::wait_until([&] { return canvas_width() != w; }, 30))
          << "the window was not widened";
      journey::settled_pixels(display, canvas);
      XResizeWindow(display, main, static_cast<unsigned>(m.width), static_cast<unsigned>(m.height));
      XSync(display, False);
      EXPECT_TRUE(journey::wait_until([&] { return canvas_width() == w; }, 30))
          << "the window did not get its width back";
      return journey::settled_pixels(display, canvas);
    };

    // The inputs that are not the polygon's own, and what a user does
    // with them: a key, the wheel, or a zoom armed and clicked.  In an
    // order that never asks a zoom out of the whole universe (nothing to
    // do: the polygon would stay).
    struct band_case {
      const char *name;
      KeySym control_key;   // NoSymbol: none
      unsigned int button;  // 0: none; 1 clicks an armed zoom
    };
    const band_case cases[] = {
        {"wheel up", NoSymbol, 4},     {"Control-i", XK_i, 0},
        {"wheel down", NoSymbol, 5},   {"Control-o", XK_o, 0},
        {"Control-v, click", XK_v, 1}, {"Control-x, click", XK_x, 1},
        {"Control-a, click", XK_a, 1}, {"Control-e, Escape", XK_e, 0},
        {"Control-f", XK_f, 0},
    };
    int number = 0;
    for (const band_case &input : cases) {
      SCOPED_TRACE(input.name);
      ++number;
      const std::vector<unsigned long> before = journey::settled_pixels(display, canvas);
      // Edit - Modify Basin Boundary..., two vertices, the pointer on.
      ASSERT_EQ(journey::choose_menu(display, main, {2, 0}), "");
      ASSERT_TRUE(wait_pointer_free(display)) << "the pointer stayed grabbed";
      ASSERT_TRUE(journey::click(display, canvas, w * 4 / 10, h * 4 / 10, 1, main));
      journey::move_to(display, canvas, w * 5 / 10, h * 45 / 100);
      ASSERT_TRUE(journey::click(display, canvas, w * 6 / 10, h * 5 / 10, 1, main));
      journey::move_to(display, canvas, w * 55 / 100, h * 65 / 100);
      const std::vector<unsigned long> marked = journey::settled_pixels(display, canvas);
      if (marked == before) keep_shot(display, main, shot + "_no_polygon");
      ASSERT_NE(marked, before) << "no rubber lines: the menu was not taken\n" << quenda.output();
      if (number == 1) keep_shot(display, main, shot + "_polygon");

      // The input.
      if (input.control_key != NoSymbol) press_control_key(display, main, input.control_key);
      if (input.control_key == XK_e) journey::press_keys(display, main, {XK_Escape});
      if (input.button != 0) {
        ASSERT_TRUE(press_button(display, canvas, main, w / 2, h / 2, input.button));
      }
      const std::vector<unsigned long> after = journey::settled_pixels(display, canvas);
      keep_shot(display, main, shot + "_" + std::to_string(number));

      // The map as drawn from scratch: no rubber line, nothing black.
      const std::vector<unsigned long> scratch = redrawn_from_scratch();
      EXPECT_TRUE(after == scratch)
          << "the map is not the one redrawn: " << journey::drawn_pixels(after) << " pixels drawn, "
          << journey::drawn_pixels(scratch) << " redrawn\n"
          << quenda.output();
      if (number == 1) keep_shot(display, main, shot + "_redrawn");
    }

    // A last polygon shows the menus still answer; Escape gives it up.
    ASSERT_EQ(journey::choose_menu(display, main, {2, 0}), "");
    ASSERT_TRUE(wait_pointer_free(display)) << "the pointer stayed grabbed";
    const std::vector<unsigned long> map = journey::settled_pixels(display, canvas);
    ASSERT_TRUE(journey::click(display, canvas, w * 4 / 10, h * 4 / 10, 1, main));
    journey::move_to(display, canvas, w * 6 / 10, h * 6 / 10);
    EXPECT_NE(journey::settled_pixels(display, canvas), map) << "the menu was not taken";
    journey::press_keys(display, main, {XK_Escape});
    EXPECT_TRUE(
        journey::wait_until([&] { return journey::window_pixels(display, canvas) == map; }, 10))
        << "the polygon given up left lines";

    // File - SaveAs - SaveAs Basin GIS Layer...: saved under new names.
    ASSERT_EQ(journey::choose_menu(display, main, {0, 4, 0}), "");
    const Window save_as = journey::shown_window(display, " Save the Basin Layer ");
    ASSERT_NE(save_as, None) << quenda.output();
    std::vector<KeySym> keys;
    for (char ch : std::string("band_hdr\tband_layer\tband_table"))
      keys.push_back(ch == '\t' ? XK_Tab : journey::key_of(ch));
    journey::press_keys(display, save_as, keys);
    const std::vector<journey::placed> buttons = journey::dialog_buttons(display, save_as);
    ASSERT_FALSE(buttons.empty()) << journey::describe(display, save_as);
    ASSERT_TRUE(journey::click_middle(display, buttons[0], save_as));
    EXPECT_TRUE(journey::wait_until(
        [&] {
          const std::string name = journey::name_of(display, main);
          const std::string end = ",  band_layer";
          return name.size() >= end.size() &&
                 name.compare(name.size() - end.size(), end.size(), end) == 0;
        },
        60))
        << journey::name_of(display, main) << "\n"
        << quenda.output();
    keep_shot(display, main, shot + "_saved");

    ASSERT_NO_FATAL_FAILURE(exit_leaving_unsaved(display, main, quenda, false));
    XCloseDisplay(display);
  }
};

}  // namespace quenda_test

#endif
