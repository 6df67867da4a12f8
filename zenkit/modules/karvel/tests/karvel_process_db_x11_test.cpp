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

using zenkit_test::press;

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
  ASSERT_TRUE(zenkit_test::post_menu(display, window, 64, 16)) << "the Run menu was not shown";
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
