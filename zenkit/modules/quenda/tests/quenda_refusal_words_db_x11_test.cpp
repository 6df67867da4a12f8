// quenda's refusals as a user meets them in its windows: each names the
// layer or basin, its cause and what to do, read off the screen.
#include "quenda_program.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "journey/journey_x11.h"
#include "support/program_process.h"
#include "support/screen_text.h"
#include "zenkit_x11_support.h"

namespace {

using journey::shown_window;
using quenda_test::choose_world_flow;
using quenda_test::failing_writes_environment;
using quenda_test::keep_shot;
using quenda_test::quenda_process;
using quenda_test::QuendaProgramTest;
using quenda_test::shown_windows_named;

// Open Flow on a disk that is full or failing at the working copy's first
// write: the layer's words carry the write's own cause.  They said
// "Resource temporarily unavailable" before, the cause the error dialog of
// the write's own report left behind as it was drawn.
TEST_F(QuendaProgramTest, AnOpenOnAFailingDiskSaysTheWritesOwnCause) {
  const struct {
    const char *what, *error, *cause;
  } cases[] = {{"full", "ENOSPC", "No space left on device"},
               {"failing", "EIO", "Input/output error"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    orven_test::ScratchDir dir;
    orven_test::write_file(dir.file("karvel.cfg"), configuration());
    Display *display = orven_test::x_display();
    ASSERT_NE(display, nullptr);
    // No scratch directory: the working copy goes beside the layer's data,
    // on the disk that fails.
    std::vector<std::pair<std::string, std::string>> environment =
        failing_writes_environment(data_file(""), c.error, dir.file("failed.txt"));
    environment.emplace_back("ORVEN_SCRATCH_PATH", "");
    zenkit_test::ProgramProcess quenda = quenda_process(dir, {}, "", environment);
    const Window main = shown_window(display, "QUENDA");
    ASSERT_NE(main, None) << quenda.output();
    ASSERT_NO_FATAL_FAILURE(choose_world_flow(display, main, quenda));
    ASSERT_NE(shown_window(display, "Error"), None)
        << quenda.output() << orven_test::read_file(dir.file("failed.txt"));
    // The layer's words come after the write's own report.
    Window words = None;
    const std::string said = std::string("cannot be written (") + c.cause + ")";
    ASSERT_TRUE(journey::wait_until(
        [&] {
          for (Window w : shown_windows_named(display, "Error")) {
            zenkit_test::screen_text screen(display, w);
            if (screen.shows("is not opened")) {
              words = w;
              return true;
            }
          }
          return false;
        },
        30))
        << quenda.output();
    const std::string shot = std::string("quenda_open_flow_disk_") + c.what;
    keep_shot(display, words, shot);
    {
      zenkit_test::screen_text screen(display, words);
      EXPECT_TRUE(screen.shows(said)) << "no " << said << " in " << shot;
      EXPECT_TRUE(screen.shows("world_flow")) << "no layer in " << shot;
      EXPECT_FALSE(screen.shows("Resource temporarily unavailable")) << shot;
    }
    EXPECT_EQ(journey::name_of(display, main).find("world_flow"), std::string::npos)
        << journey::name_of(display, main);
    for (Window w : shown_windows_named(display, "Error")) {
      journey::press_keys(display, w, {XK_Return});
      XSync(display, False);
    }
    EXPECT_TRUE(journey::wait_gone(display, "Error", 30));
    ASSERT_EQ(journey::choose_menu(display, main, {0, 5}), "");
    EXPECT_EQ(quenda.wait_exit(60), 0) << quenda.output();
  }
}

}  // namespace

namespace {

// A required layer misspelt in the configuration, its key or its value:
// the window says which key and why ("GIS layer world_flwo not found"),
// and quenda runs on.  Before, the words went to the terminal alone, and a
// missing FLOWDIRECTION was not told at all.
TEST_F(QuendaProgramTest, AMisspeltRequiredLayerIsNamedInTheWindow) {
  const struct {
    const char *what, *from, *to, *said;
  } cases[] = {{"value", "FLOWDIRECTION = world_flow", "FLOWDIRECTION = world_flwo", "world_flwo"},
               {"key", "FLOWDIRECTION = world_flow", "FLOWDIRECTON = world_flow", "FLOWDIRECTION"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = configuration();
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, strlen(c.from), c.to);
    orven_test::ScratchDir dir;
    orven_test::write_file(dir.file("karvel.cfg"), text);
    Display *display = orven_test::x_display();
    ASSERT_NE(display, nullptr);
    zenkit_test::ProgramProcess quenda = quenda_process(dir, {});
    const Window main = shown_window(display, "QUENDA");
    ASSERT_NE(main, None) << quenda.output();
    const std::string shot = std::string("quenda_misspelt_required_") + c.what;
    const Window error = shown_window(display, "Error");
    ASSERT_NE(error, None) << quenda.output();
    keep_shot(display, error, shot);
    {
      zenkit_test::screen_text screen(display, error);
      EXPECT_TRUE(screen.shows(c.said)) << "no " << c.said << " in " << shot << "\n"
                                        << quenda.output();
    }
    journey::press_keys(display, error, {XK_Return});
    EXPECT_TRUE(journey::wait_gone(display, "Error", 30));
    zenkit_test::send_close(display, main);
    EXPECT_EQ(quenda.wait_exit(60), 0) << quenda.output();
  }
}

}  // namespace
