// quenda as a program: started with an argument vector on the test display
// against the cluster, its standard output and exit status read, its main
// window found by name on the screen and closed by the window manager.
#include "quenda_world.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/program_process.h"
#include "zenkit_x11_support.h"

namespace quenda_test {
std::vector<int> request_pixels(const std::vector<double> &request,
                                const std::vector<double> &universe, int wdth, int hght,
                                double mm_x, double mm_y);
}  // namespace quenda_test

namespace {

// The program run in `dir` (its working directory, ORVEN_HOME and QUENDA),
// output captured, killed with the test.
zenkit_test::ProgramProcess quenda_process(const orven_test::ScratchDir &dir,
                                           const std::vector<std::string> &options,
                                           const std::string &display = "") {
  std::vector<std::string> argv = {"quenda"};
  argv.insert(argv.end(), options.begin(), options.end());
  std::vector<std::pair<std::string, std::string>> environment = {{"ORVEN_HOME", dir.path()},
                                                                  {"QUENDA", dir.path()}};
  if (!display.empty()) environment.emplace_back("DISPLAY", display);
  return zenkit_test::ProgramProcess(QUENDA_PROGRAM, argv, dir.path(), environment,
                                     dir.file("quenda.out"));
}

class QuendaProgramTest : public quenda_test::QuendaWorld {
 protected:
  // Runs the program with the world's configuration under `extension`
  // until its window is on `display`, saves its picture and closes it as
  // the window manager does; returns the exit status.
  int run_and_close(const std::vector<std::string> &options, const std::string &extension,
                    const std::string &display_name, const std::string &picture) {
    orven_test::ScratchDir dir;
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
      usleep(1500000);
      EXPECT_FALSE(orven_test::save_window_png(display, window, picture).empty());
      zenkit_test::send_close(display, window);
      status = quenda.wait_exit();
    }
    XCloseDisplay(display);
    output_ = quenda.output();
    return status;
  }

  std::string output_;
};

// The largest window under `window` without children of its own: the map's
// canvas of another program's main window.
Window largest_leaf(Display *display, Window window, int *area) {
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
    Window below = largest_leaf(display, children[i], area);
    if (below != None) found = below;
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The box (west, east, north, south pixels) of what is drawn on a canvas in
// other colours than its corner pixel, the background; empty while nothing
// is.
std::vector<int> drawn_box(Display *display, Window canvas, int width, int height) {
  XImage *image = XGetImage(display, canvas, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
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

// A universe set around a grid away from the forecast centre's area, as a
// user's own terrain has it: the centre cannot be zoomed to, and the map
// opens on NORTH, EAST, WEST and SOUTH instead of one point of the
// universe's edge.  Read as the user sees it: a frame drawn along those
// four edges (the State Boundaries layer) fills the map to its margin.
TEST_F(QuendaProgramTest, CentreOutsideTheUniverseOpensOnTheConfiguredView) {
  const double north = 40.1, east = -98.8, west = -99.1, south = 39.9;
  {
    orven_test::VectorLayer frame(data_, "view_frame", VECTOR_LINE, true, false);
    frame.put_arc(1, {west, north, east, north, east, south, west, south, west, north});
    ASSERT_TRUE(write_vector_header(frame.path.c_str(), &frame.h));
    ASSERT_GT(register_layer(1, "view_frame", frame.path), 0);
  }
  // The centre (ABRFC) covers the grid at 100 W, 40 N; the universe lies
  // east of it.
  orven_test::ScratchDir dir;
  orven_test::write_file(dir.file("karvel.cfg"),
                         configuration("QUENDAHEIGHT = 0.5\nQUENDAWIDTH = 0.5\n"
                                       "MINX = -99.5\nMAXX = -98.5\nMINY = 39.5\nMAXY = 40.5\n"
                                       "NORTH = 40.1\nEAST = -98.8\nWEST = -99.1\nSOUTH = 39.9\n"
                                       "STATES = view_frame\n"));
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  zenkit_test::ProgramProcess quenda = quenda_process(dir, {});
  Window window = zenkit_test::wait_for_window(display, "QUENDA", 30);
  ASSERT_NE(window, None) << quenda.output();
  // The frame is drawn at the first focus, which the window manager gives.
  Window canvas = None;
  XWindowAttributes a{};
  std::vector<int> drawn;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (drawn.empty() && std::chrono::steady_clock::now() < deadline) {
    int area = 0;
    canvas = largest_leaf(display, window, &area);
    if (canvas != None && XGetWindowAttributes(display, canvas, &a))
      drawn = drawn_box(display, canvas, a.width, a.height);
    if (drawn.empty()) usleep(100000);
  }
  std::string picture = orven_test::save_window_png(display, window, "quenda_program_own_view");
  EXPECT_FALSE(picture.empty());
  printf("screenshot %s\n", picture.c_str());
  ASSERT_FALSE(drawn.empty()) << "nothing drawn on the map\n" << quenda.output();
  Screen *screen = DefaultScreenOfDisplay(display);
  const std::vector<int> want = quenda_test::request_pixels(
      {north, east, west, south}, {40.5, -98.5, -99.5, 39.5}, a.width, a.height,
      static_cast<double>(WidthOfScreen(screen)) / WidthMMOfScreen(screen),
      static_cast<double>(HeightOfScreen(screen)) / HeightMMOfScreen(screen));
  const char *edge[] = {"west", "east", "north", "south"};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(drawn[k], want[k], 2) << edge[k];
  // Fitted to the map: one pair of edges at the margin.
  EXPECT_TRUE((std::abs(drawn[0] - 16) <= 2 && std::abs(drawn[1] - (a.width - 17)) <= 2) ||
              (std::abs(drawn[2] - 16) <= 2 && std::abs(drawn[3] - (a.height - 17)) <= 2))
      << drawn[0] << " " << drawn[1] << " " << drawn[2] << " " << drawn[3] << " on " << a.width
      << " x " << a.height;
  zenkit_test::send_close(display, window);
  EXPECT_EQ(quenda.wait_exit(), 0) << quenda.output();
  XCloseDisplay(display);
}

TEST_F(QuendaProgramTest, WithoutConfigurationEndsWithTerminalError2) {
  orven_test::ScratchDir dir;
  zenkit_test::ProgramProcess quenda = quenda_process(dir, {});
  EXPECT_EQ(quenda.wait_exit(), 2);
  std::string out = quenda.output();
  EXPECT_EQ(out.rfind("File not found\nTerminal Error 2\nUnable to find config file\n\n"
                      "QUENDA  Version 3.23 - Jan 14, 2011\nCompiled: ",
                      0),
            0u)
      << out;
}

// A karvel.cfg that is a directory is refused as unreadable: the program
// ends with status 3 instead of running on with every default.
TEST_F(QuendaProgramTest, ConfigurationThatIsADirectoryEndsWithTerminalError3) {
  orven_test::ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("karvel.cfg").c_str(), 0755), 0);
  zenkit_test::ProgramProcess quenda = quenda_process(dir, {"-ccfg"});
  EXPECT_EQ(quenda.wait_exit(), 3);
  std::string out = quenda.output();
  EXPECT_EQ(out.rfind("Unreadable configuration file\n", 0), 0u) << out;
  EXPECT_NE(out.find(" Error 1 in init_config\nTerminal Error 3\nUnable to read config file\n\n"
                     "QUENDA  Version 3.23 - Jan 14, 2011\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Theme out of Range"), std::string::npos) << out;
}

TEST_F(QuendaProgramTest, OptionCNamesTheConfigurationExtension) {
  EXPECT_EQ(run_and_close({"-cops"}, "ops", "", "quenda_program_ops"), 0) << output_;
  EXPECT_EQ(output_.find("Terminal Error"), std::string::npos) << output_;
}

TEST_F(QuendaProgramTest, OptionAOnTheEightBitDisplay) {
  const char *display8 = getenv("ORVEN_TEST_DISPLAY8");
  if (display8 == nullptr || display8[0] == '\0') GTEST_SKIP() << "no 8-bit display";
  // No colour information file was left: the colours of the configuration.
  EXPECT_EQ(run_and_close({"-aqcol", "-cops"}, "ops", display8, "quenda_program_8bit"), 0)
      << output_;
  EXPECT_EQ(output_.find("Terminal Error"), std::string::npos) << output_;
}

}  // namespace
