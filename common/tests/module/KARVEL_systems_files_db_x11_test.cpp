// KARVEL_systems as a user starts it: the program run as a process on the
// test display against a catalogue of the test's own; its Files menu worked
// from the keyboard through XTest (F10, the arrows, Return) opens the remove
// dialog, which is found by its title and photographed; the window
// manager's close ends the program.
#include "catalogue_fixture.h"
#include "program_run.h"
#include "x_fixture.h"
#include "zenkit_x11_support.h"

#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

class FilesMenu : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
    exec("update " + schema() +
         ".table_descriptions set description = 'Common Raster Layers' where code = 0");
  }
  void TearDown() override {
    if (program_.pid > 0) {
      kill(program_.pid, SIGKILL);
      orven_test::finish_program(&program_);
    }
    CatalogueTest::TearDown();
  }
  // A key pressed and let go in the window that has the focus.
  static void key(Display *display, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    usleep(150000);
  }

  orven_test::ScratchDir home_;
  orven_test::running_program program_;
};

TEST_F(FilesMenu, RemoveGisLayerOpensOnTheCommonRasters) {
  for (const char *name : {"alpha", "beta", "gamma"}) {
    const std::string path = group_file(0, std::string(name) + ".hdr");
    ASSERT_TRUE(orven_test::write_test_raster(path, 2, 2, {1, 2, 3, 4}));
    ASSERT_GT(register_layer(0, name, path), 0);
  }
  Display *display = orven_test::x_display();
  program_ = orven_test::start_program(KARVEL_SYSTEMS_PROGRAM, {},
                                       {"ORVEN_SCHEMA=" + schema(), "ORVEN_HOME=" + home_.path()});
  Window main = zenkit_test::wait_for_window(display, "KARVEL Systems", 30);
  ASSERT_NE(main, None);
  usleep(500000);

  // Files, then its fourth entry: KARVEL Operations Status, Update Table
  // Statistics Status, Copy GIS Layer, Remove GIS Layer.
  // Keys lost to a window not yet ready are sent again once no dialog has
  // come for a while.
  Window dialog = None;
  orven_test::wait_until(
      [&] {
        XRaiseWindow(display, main);
        XSetInputFocus(display, main, RevertToParent, CurrentTime);
        XSync(display, False);
        usleep(200000);
        key(display, XK_F10);
        key(display, XK_Down);
        for (int i = 0; i < 3; ++i) key(display, XK_Down);
        key(display, XK_Return);
        dialog = zenkit_test::wait_for_window(display, "KARVEL Systems Remove GIS Layer", 10);
        if (dialog == None) key(display, XK_Escape);
        return dialog != None;
      },
      2 * orven_test::window_wait);
  ASSERT_NE(dialog, None);
  usleep(500000);
  const std::string shot = zenkit_test::save_window_png(display, dialog, "karvel_files_remove");
  EXPECT_FALSE(shot.empty());
  std::cerr << "picture: " << shot << "\n";

  zenkit_test::send_close(display, dialog);
  zenkit_test::send_close(display, main);
  const orven_test::program_outcome outcome = orven_test::finish_program(&program_);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
}

}  // namespace
