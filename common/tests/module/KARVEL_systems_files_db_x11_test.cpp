// KARVEL_systems as a user starts it: the program run as a process on the
// test display against a catalogue of the test's own; its Files menu worked
// from the keyboard through XTest (F10, the arrows, Return) opens the remove
// dialog, which is found by its title and photographed; the window
// manager's close ends the program.
#include "catalogue_fixture.h"
#include "x_fixture.h"
#include "zenkit_x11_support.h"

#include <X11/keysym.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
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
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CatalogueTest::TearDown();
  }
  void start() {
    const std::string out = home_.file("out.txt");
    const std::string schema_setting = schema();
    const std::string home = home_.path();
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(93);
      setenv("ORVEN_SCHEMA", schema_setting.c_str(), 1);
      setenv("ORVEN_HOME", home.c_str(), 1);
      FILE *file = freopen(out.c_str(), "w", stdout);
      if (file == nullptr) _exit(91);
      execl(KARVEL_SYSTEMS_PROGRAM, "KARVEL_systems", static_cast<char *>(nullptr));
      _exit(92);
    }
  }
  int wait_exit(int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(50000);
    }
    return -1;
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
  pid_t pid_ = -1;
};

TEST_F(FilesMenu, RemoveGisLayerOpensOnTheCommonRasters) {
  for (const char *name : {"alpha", "beta", "gamma"}) {
    const std::string path = group_file(0, std::string(name) + ".hdr");
    ASSERT_TRUE(orven_test::write_test_raster(path, 2, 2, {1, 2, 3, 4}));
    ASSERT_GT(register_layer(0, name, path), 0);
  }
  Display *display = orven_test::x_display();
  start();
  Window main = zenkit_test::wait_for_window(display, "KARVEL Systems", 30);
  ASSERT_NE(main, None) << orven_test::read_file(home_.file("out.txt"));
  usleep(500000);

  // Files, then its fourth entry: KARVEL Operations Status, Update Table
  // Statistics Status, Copy GIS Layer, Remove GIS Layer.
  Window dialog = None;
  for (int attempt = 0; attempt < 5 && dialog == None; ++attempt) {
    XRaiseWindow(display, main);
    XSetInputFocus(display, main, RevertToParent, CurrentTime);
    XSync(display, False);
    usleep(200000);
    key(display, XK_F10);
    key(display, XK_Down);
    for (int i = 0; i < 3; ++i) key(display, XK_Down);
    key(display, XK_Return);
    dialog = zenkit_test::wait_for_window(display, "KARVEL Systems Remove GIS Layer", 5);
    if (dialog == None) key(display, XK_Escape);
  }
  ASSERT_NE(dialog, None) << orven_test::read_file(home_.file("out.txt"));
  usleep(500000);
  const std::string shot = zenkit_test::save_window_png(display, dialog, "karvel_files_remove");
  EXPECT_FALSE(shot.empty());
  std::cerr << "picture: " << shot << "\n";

  zenkit_test::send_close(display, dialog);
  zenkit_test::send_close(display, main);
  EXPECT_EQ(wait_exit(30), 0) << orven_test::read_file(home_.file("out.txt"));
}

}  // namespace
