// The launcher as a user starts it: the program run as a process on the
// test displays against the cluster, its configuration in the
// installation's bin/RFC, the programs it starts stand-ins on its search
// path; its exit status and standard output checked, its window found,
// photographed, driven with the keys and closed by the window manager.
#include "karvel_process.h"

#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

namespace {

using karvel_test::identity_lines;
using karvel_test::KarvelProcess;
using karvel_test::LauncherProcess;

// Presses keys on the display, one after the other, as a user at the
// keyboard of the window that has the focus.
void press(Display *display, std::initializer_list<KeySym> keys) {
  for (KeySym sym : keys) {
    KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    usleep(300000);
  }
}

// Clicks at (x, y) of another program's top-level `window` once it is the
// window under that point: the server is held from the check to the click,
// so that no other test's window comes between.  False when it stays
// covered for 10 s.
bool click_on_top(Display *display, Window window, int x, int y) {
  XErrorHandler previous = XSetErrorHandler(zenkit_test::ignore_x_error);
  Window root = DefaultRootWindow(display), child = None;
  int root_x = 0, root_y = 0;
  bool clicked = false;
  for (int tries = 0; tries < 100 && !clicked; ++tries) {
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    usleep(100000);
    XGrabServer(display);
    XTranslateCoordinates(display, window, root, x, y, &root_x, &root_y, &child);
    // The window under the point, as deep as it goes.
    Window under = root, next = None;
    int wx = 0, wy = 0;
    for (;;) {
      if (!XTranslateCoordinates(display, root, under, root_x, root_y, &wx, &wy, &next) ||
          next == None)
        break;
      under = next;
      if (under == window) break;
    }
    Window w = under;
    bool inside = false;
    for (int depth = 0; depth < 8 && w != None && w != root; ++depth) {
      if (w == window) inside = true;
      Window r = None, parent = None, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display, w, &r, &parent, &children, &count)) break;
      if (children != nullptr) XFree(children);
      w = parent;
    }
    if (inside) {
      XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
      XTestFakeButtonEvent(display, 1, True, CurrentTime);
      XTestFakeButtonEvent(display, 1, False, CurrentTime);
      clicked = true;
    }
    XUngrabServer(display);
    XSync(display, False);
  }
  XSetErrorHandler(previous);
  usleep(500000);
  return clicked;
}

TEST_F(KarvelProcess, WithoutConfigurationTheFindersTextAndTerminalError2) {
  std::string out;
  EXPECT_EQ(run({}, &out), 2);
  EXPECT_EQ(
      out.rfind(
          "File not found\nTerminal Error 2\nUnable to find config file\n\n" + identity_lines(), 0),
      0u)
      << out;
}

TEST_F(KarvelProcess, AnUnusableDatabaseEndsWithTerminalError11) {
  orven_test::write_file(rfc("karvel.cfg"), "DATABASE = orven_no_such_database\n");
  std::string out;
  EXPECT_EQ(run({}, &out), 11);
  EXPECT_NE(out.find("Terminal Error 11\nUnable to set database\n\n" + identity_lines()),
            std::string::npos)
      << out;
}

// A user's run: option -c names a configuration whose name holds a shell
// command; it is found, cannot be loaded (its full name holds blanks), and
// the launcher runs all the same.  Run - QUENDA, chosen with the keys,
// starts quenda with the extension as one argument, and nothing else runs.
TEST_F(KarvelProcess, AHostileExtensionStartsQuendaWithOneArgumentOnly) {
  orven_test::write_file(rfc("karvel.cfg;touch pwned"), configuration());
  LauncherProcess karvel(work_.path(), home_, bin_.path(), {"-ccfg;touch pwned"});
  Display *display = orven_test::x_display();
  ASSERT_NE(display, nullptr);
  Window window = zenkit_test::wait_for_window(display, "KARVEL Launcher", 30);
  ASSERT_NE(window, None) << karvel.output();
  usleep(500000);
  mkdir(KARVEL_SHOT_DIR, 0755);
  std::string shot = zenkit_test::save_window_png(display, window, "karvel_process");
  EXPECT_FALSE(shot.empty());
  orven_test::write_file(std::string(KARVEL_SHOT_DIR) + "/karvel_process.png",
                         orven_test::read_file(shot));
  // A click on the menubar's Run (the second title; the layout is the
  // launcher's own) posts it with its first item armed; Return takes it.
  ASSERT_TRUE(click_on_top(display, window, 64, 16)) << "the launcher stayed covered";
  std::string menu = zenkit_test::save_window_png(display, DefaultRootWindow(display), "root");
  mkdir(KARVEL_SHOT_DIR, 0755);
  orven_test::write_file(std::string(KARVEL_SHOT_DIR) + "/karvel_process_menu.png",
                         orven_test::read_file(menu));
  press(display, {XK_Return});
  EXPECT_EQ(started("quenda"), (std::vector<std::string>{"-acat|-ccfg;touch pwned|"}))
      << karvel.output();
  EXPECT_FALSE(orven_test::file_exists(work_.file("pwned")));
  zenkit_test::send_close(display, window);
  EXPECT_EQ(karvel.wait_exit(), 0) << karvel.output();
  EXPECT_EQ(karvel.output().find("Terminal Error"), std::string::npos) << karvel.output();
}

}  // namespace
