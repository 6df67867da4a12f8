// The launcher as a process on the 8-bit PseudoColor display, one at a
// time with the other tests of that display's shared colour cells.
#include "karvel_process.h"

namespace {

using karvel_test::KarvelProcess;
using karvel_test::LauncherProcess;

TEST_F(KarvelProcess, OnTheEightBitDisplayTheWindowComesAndCloses) {
  const char *display8 = getenv("ORVEN_TEST_DISPLAY8");
  if (display8 == nullptr || display8[0] == '\0') GTEST_SKIP() << "no 8-bit display";
  orven_test::write_file(rfc("karvel.cfg"), configuration() + "GRAYCOLORS = 24\n");
  Display *display = XOpenDisplay(display8);
  ASSERT_NE(display, nullptr);
  {
    LauncherProcess karvel(work_.path(), home_, bin_.path(), {}, display8);
    Window window = zenkit_test::wait_for_window(display, "KARVEL Launcher", 30);
    EXPECT_NE(window, None) << karvel.output();
    if (window != None) {
      usleep(500000);
      std::string shot = zenkit_test::save_window_png(display, window, "karvel_process8");
      EXPECT_FALSE(shot.empty());
      mkdir(KARVEL_SHOT_DIR, 0755);
      orven_test::write_file(std::string(KARVEL_SHOT_DIR) + "/karvel_process8.png",
                             orven_test::read_file(shot));
      zenkit_test::send_close(display, window);
      EXPECT_EQ(karvel.wait_exit(), 0) << karvel.output();
    }
  }
  XCloseDisplay(display);
}

}  // namespace
