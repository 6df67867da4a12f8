// quenda as a program: started with an argument vector on the test display
// against the cluster, its standard output and exit status read, its main
// window found by name on the screen and closed by the window manager.
#include "quenda_program.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "journey/journey_x11.h"
#include "support/private_display.h"
#include "support/program_process.h"
#include "support/screen_text.h"
#include "zenkit_x11_support.h"

namespace {

using journey::shown_window;
using quenda_test::batch_dialog_typed;
using quenda_test::exit_leaving_unsaved;
using quenda_test::failing_writes_environment;
using quenda_test::keep_shot;
using quenda_test::largest_leaf;
using quenda_test::open_flow_and_new_basin_layer;
using quenda_test::quenda_process;
using quenda_test::QuendaProgramTest;
using quenda_test::shown_windows_named;
using quenda_test::wait_for_drawn_map;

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
  XWindowAttributes a{};
  const std::vector<int> drawn = wait_for_drawn_map(display, window, 60, &a);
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

// The four corner labels of a map showing the universe west -100.5, east
// -99.5, south 39.5, north 40.5 in decimal degrees: north-west, north-east,
// south-west, south-east.
const char *const UNIVERSE_CORNERS[] = {"40.5000 N, 100.5000 W", "40.5000 N, 99.5000 W",
                                        "39.5000 N, 100.5000 W", "39.5000 N, 99.5000 W"};

// Where each of `texts` shows on the window once all of them do, within
// `seconds` (the labels are written when the map is first drawn); empty
// when they did not all show.
std::vector<std::pair<int, int>> wait_for_texts(Display *display, Window window,
                                                const std::vector<std::string> &texts,
                                                int seconds) {
  std::vector<std::pair<int, int>> found;
  orven_test::wait_until(
      [&] {
        found.clear();
        zenkit_test::screen_text screen(display, window);
        for (const std::string &text : texts) {
          int x = 0, y = 0;
          if (!screen.find(text, &x, &y)) return false;
          found.emplace_back(x, y);
        }
        return true;
      },
      std::chrono::seconds(seconds));
  if (found.size() != texts.size()) found.clear();
  return found;
}

// A box the map cannot open on (a point, a line, an inverted box, or one
// outside the universe), whether the forecast centre's or the configured
// view: the map opens on the universe, its four corners in the corner
// labels, where it opened on one point before (all four labels alike).
TEST_F(QuendaProgramTest, AFirstViewThatIsNoBoxOpensOnTheUniverse) {
  struct first_view_case {
    const char *what;
    bool centre_layer;  // an RFC Boundaries layer with the centre's box
    double centre[4];   // that box: west, east, south, north
    const char *view;   // NORTH, EAST, WEST, SOUTH lines
  } cases[] = {
      {"points",
       true,
       {-99.95, -99.95, 39.95, 39.95},
       "NORTH = 40.0\nEAST = -100.0\nWEST = -100.0\nSOUTH = 40.0\n"},
      {"north-south lines",
       true,
       {-99.95, -99.95, 39.9, 39.99},
       "NORTH = 40.2\nEAST = -100.0\nWEST = -100.0\nSOUTH = 39.8\n"},
      {"outside, north-west of it",
       true,
       {-105, -104, 44, 45},
       "NORTH = 45.0\nEAST = -101.0\nWEST = -110.0\nSOUTH = 41.0\n"},
      // The layer readers refuse an inverted object box: only the
      // configured view can be one.
      {"an inverted view without the RFC Boundaries layer",
       false,
       {0, 0, 0, 0},
       "NORTH = 39.8\nEAST = -100.2\nWEST = -99.8\nSOUTH = 40.2\n"},
  };
  const std::string universe = "MINX = -100.5\nMAXX = -99.5\nMINY = 39.5\nMAXY = 40.5\n";
  exec("create table " + schema() +
       ".odd_names (obj_status_flag smallint, obj_identifier integer, name character(64))");
  exec("insert into " + schema() + ".odd_names values (0, 5, 'ABRFC')");
  int n = 0;
  for (const first_view_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The centre's object, its ring inside the grid, its box as the case has it.
    const std::string layer = "odd_rfcs_" + std::to_string(++n);
    if (c.centre_layer) {
      orven_test::VectorLayer rfcs(data_, layer, VECTOR_AREA, false, true);
      rfcs.put_object(
          orven_test::VectorLayer::object(5, {orven_test::square_ring(-99.9, 39.9, 0.05)}),
          c.centre);
      rfcs.h.object_attribute_table = strdup("odd_names");
      ASSERT_TRUE(write_vector_header(rfcs.path.c_str(), &rfcs.h));
      ASSERT_GT(register_layer(1, layer, rfcs.path), 0);
    }
    std::string config = configuration("RADIX = 10\n" + universe + c.view);
    config.replace(config.find("RFCS = rfc_boundaries\n"), 22,
                   c.centre_layer ? "RFCS = " + layer + "\n" : "");
    orven_test::ScratchDir dir;
    orven_test::write_file(dir.file("karvel.cfg"), config);
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    zenkit_test::ProgramProcess quenda = quenda_process(dir, {});
    Window window = zenkit_test::wait_for_window(display, "QUENDA", 30);
    ASSERT_NE(window, None) << quenda.output();
    const std::vector<std::pair<int, int>> at = wait_for_texts(
        display, window, {std::begin(UNIVERSE_CORNERS), std::end(UNIVERSE_CORNERS)}, 30);
    keep_shot(display, window, std::string("quenda_first_view_") + std::to_string(n));
    ASSERT_EQ(at.size(), 4u) << "the corner labels do not show the universe\n" << quenda.output();
    // Each at its corner: north-west left of north-east, above south-west.
    EXPECT_LT(at[0].first, at[1].first);
    EXPECT_LT(at[0].second, at[2].second);
    EXPECT_LT(at[2].first, at[3].first);
    EXPECT_LT(at[1].second, at[3].second);
    zenkit_test::send_close(display, window);
    EXPECT_EQ(quenda.wait_exit(), 0) << quenda.output();
    XCloseDisplay(display);
  }
}

// A universe that is not one (MINX not below MAXX, MINY not below MAXY,
// a key left to its default included, a key that is no finite number, an
// axis narrower than the map shows) refuses the start, naming the keys.
TEST_F(QuendaProgramTest, AUniverseThatIsNoneRefusesTheStart) {
  const struct {
    const char *what;
    const char *keys;
    const char *named;
  } cases[] = {
      {"MINX = MAXX", "MINX = -99.5\nMAXX = -99.5\n",
       "Configuration key MINX (-99.5) is not less than MAXX (-99.5)\n"},
      {"MINX east of the default MAXX", "MINX = -60\n",
       "Configuration key MINX (-60) is not less than MAXX (-66)\n"},
      {"both axes", "MINX = -99\nMAXX = -100\nMINY = 41\nMAXY = 40\n",
       "Configuration key MINX (-99) is not less than MAXX (-100)\n"
       "Configuration key MINY (41) is not less than MAXY (40)\n"},
      // The viewer answered "Index Not in Range" and ran on.
      {"MAXX no number", "MAXX = nan\n", "Configuration key MAXX (nan) is not a finite number\n"},
      // It opened on a strip whose corner labels were alike.
      {"no width in practice", "MINX = -90\nMAXX = -89.99999999999\n",
       "Configuration keys MINX (-90) and MAXX (-89.99999999999) are less than 0.1 second of arc "
       "apart\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    orven_test::ScratchDir dir;
    orven_test::write_file(dir.file("karvel.cfg"), configuration(c.keys));
    zenkit_test::ProgramProcess quenda = quenda_process(dir, {});
    EXPECT_EQ(quenda.wait_exit(), 13);
    const std::string out = quenda.output();
    EXPECT_NE(out.find(std::string(c.named) + "Terminal Error 13\nUnable to set map universe\n\n"
                                              "QUENDA  Version 3.23 - Jan 14, 2011\n"),
              std::string::npos)
        << out;
  }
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
  EXPECT_NE(out.find("\nIs a directory Error 1 in init_config\nTerminal Error 3\n"
                     "Unable to read config file\n\n"
                     "QUENDA  Version 3.23 - Jan 14, 2011\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Theme out of Range"), std::string::npos) << out;
}

// What the program did with a file, seen through inotify: "open" and
// "close" in their order.  A refusal of a fifo by its name opens it without
// waiting and closes it again; a blocking open never finishes (no "open").
class file_watch {
 public:
  explicit file_watch(const std::string &path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~file_watch() {
    if (fd_ >= 0) close(fd_);
  }
  file_watch(const file_watch &) = delete;
  file_watch &operator=(const file_watch &) = delete;
  // The events since the last call, blank-separated.
  std::string events() {
    std::string seen;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0;)
      for (char *p = buffer; p < buffer + n;) {
        const inotify_event *event = reinterpret_cast<const inotify_event *>(p);
        if (event->mask & IN_OPEN) seen += seen.empty() ? "open" : " open";
        if (event->mask & IN_CLOSE) seen += seen.empty() ? "close" : " close";
        p += sizeof(inotify_event) + event->len;
      }
    return seen;
  }

 private:
  int fd_;
};

// A fifo named as the help file (QUENDAHELP) or typed as the batch file
// is refused at once, by name (the message's text is checked in the
// session tests), and the window goes on answering: read blocking, the
// file left the window at "Please wait..." until another program wrote to
// the fifo twice.  Driven as a user drives it: the menus, the file dialog
// and the keys through XTest; each refusal is a dialog of its own.
TEST_F(QuendaProgramTest, FifosAsHelpAndBatchFilesAreRefusedAtOnce) {
  orven_test::ScratchDir dir;
  const std::string help = dir.file("fifo.hlp"), points = dir.file("points.txt");
  ASSERT_EQ(mkfifo(help.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(points.c_str(), 0644), 0);
  file_watch help_watch(help), points_watch(points);
  orven_test::write_file(dir.file("karvel.cfg"), configuration("QUENDAHELP = fifo.hlp\n"));
  Display *display = orven_test::x_display();
  ASSERT_NE(display, nullptr);
  zenkit_test::ProgramProcess quenda = quenda_process(dir, {"-ccfg"});
  const Window main = shown_window(display, "QUENDA");
  ASSERT_NE(main, None) << quenda.output();
  ASSERT_TRUE(journey::click_status_line(display, main));

  // Help - Help, the last title's first item: the toolkit's ERROR box.
  ASSERT_EQ(journey::choose_help(display, main), "");
  Window refusal = shown_window(display, "ERROR");
  ASSERT_NE(refusal, None) << "the help file was not refused\n" << quenda.output();
  EXPECT_EQ(help_watch.events(), "open close");
  keep_shot(display, refusal, "quenda_fifo_help_refused");
  zenkit_test::send_close(display, refusal);
  EXPECT_TRUE(journey::wait_gone(display, "ERROR", 30));

  // The world's one flow layer and a new basin layer.
  ASSERT_NO_FATAL_FAILURE(open_flow_and_new_basin_layer(display, main, quenda));

  // Delineate - Batch Delineation...: the fifo's full name typed over what
  // the selection box shows, Return for OK; the reporter's Error box.
  ASSERT_EQ(journey::choose_menu(display, main, {1, 4}), "");
  const Window batch = batch_dialog_typed(display, points);
  ASSERT_NE(batch, None) << quenda.output();
  keep_shot(display, batch, "quenda_fifo_batch_dialog");
  // A fifo waited on would hold the program and the refusal would never come
  journey::press_keys(display, batch, {XK_Return});
  refusal = shown_window(display, "Error");
  ASSERT_NE(refusal, None) << "the batch file was not refused\n" << quenda.output();
  EXPECT_EQ(points_watch.events(), "open close");
  keep_shot(display, refusal, "quenda_fifo_batch_refused");
  keep_shot(display, DefaultRootWindow(display), "quenda_fifo_batch_screen");
  zenkit_test::send_close(display, refusal);
  EXPECT_TRUE(journey::wait_gone(display, "Error", 30));

  // The window answers: File - Exit ends the program.
  ASSERT_EQ(journey::choose_menu(display, main, {0, 5}), "");
  EXPECT_EQ(quenda.wait_exit(60), 0) << quenda.output();
}

// Files that open but fail on read (links to the program's own memory,
// which reads fail from its start) as help and batch file are refused by
// name with the system's reason, and the window answers on; a batch file
// saved as UTF-16 is refused once, as a whole; a batch file with a few NUL
// lines among good records says them in one dialog and delineates the
// good records; a batch file whose first line is not taken for a header
// (behind half a byte-order mark) names it and the lines that make no
// record, where it ended on "Ready" with nothing made.  Each refusal is
// one dialog: when it is closed, no other is left.
TEST_F(QuendaProgramTest, UnreadableAndNonTextFilesAreRefusedOnce) {
  using namespace std::string_literals;
  orven_test::ScratchDir dir;
  const std::string help = dir.file("mem.hlp"), unreadable = dir.file("mem.txt"),
                    utf16 = dir.file("utf16.txt"), points = dir.file("points.txt");
  ASSERT_EQ(symlink("/proc/self/mem", help.c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/mem", unreadable.c_str()), 0);
  const std::vector<std::string> good = {"/LATBASE = 10", "/LONBASE = 10",
                                         "|CB001|BBBB|TUL|GRP|f|39.915|||99.955",
                                         "|CA001|AAAA|TUL|GRP|d|39.935|||99.965"};
  std::string wide = "\xff\xfe"s;
  for (const std::string &line : good)
    for (char c : line + "\n") wide += std::string(1, c) + '\0';
  orven_test::write_file(utf16, wide);
  orven_test::write_file(points, good[0] + "\n" + good[1] + "\n" + good[2] +
                                     "\n|CN001|NU\0L1|TUL|GRP|f|39.955|||99.925\n"s + good[3] +
                                     "\n|CN002|NU\0L2\n\0\n"s);
  orven_test::write_file(dir.file("karvel.cfg"),
                         configuration("QUENDAHELP = mem.hlp\nSNAP = Yes\nMOVE = No\n"));
  Display *display = orven_test::x_display();
  ASSERT_NE(display, nullptr);
  zenkit_test::ProgramProcess quenda = quenda_process(dir, {"-ccfg"});
  const Window main = shown_window(display, "QUENDA");
  ASSERT_NE(main, None) << quenda.output();
  ASSERT_TRUE(journey::click_status_line(display, main));

  // Help - Help: the toolkit's ERROR box names the file and the reason.
  ASSERT_EQ(journey::choose_help(display, main), "");
  Window refusal = shown_window(display, "ERROR");
  ASSERT_NE(refusal, None) << "the help file was not refused\n" << quenda.output();
  keep_shot(display, refusal, "quenda_unreadable_help_refused");
  zenkit_test::send_close(display, refusal);
  EXPECT_TRUE(journey::wait_gone(display, "ERROR", 30));
  EXPECT_EQ(zenkit_test::wait_for_window(display, "help", 1), None) << "a help window was left";

  // A flow layer and a new basin layer to delineate into.
  ASSERT_NO_FATAL_FAILURE(open_flow_and_new_basin_layer(display, main, quenda));

  // Delineate - Batch Delineation... with `path` typed over the selection,
  // Return for OK: the one Error box that comes of it, pictured as `shot`,
  // read for the lines it should say (`said`) and closed; false when none
  // came or another was left.
  auto batch_refused = [&](const std::string &path, const std::string &shot,
                           const std::vector<std::string> &said = {}) {
    if (journey::choose_menu(display, main, {1, 4}) != "") return false;
    const Window box = batch_dialog_typed(display, path);
    if (box == None) return false;
    journey::press_keys(display, box, {XK_Return});
    const Window error = shown_window(display, "Error");
    if (error == None) return false;
    keep_shot(display, error, shot);
    if (!said.empty()) {
      EXPECT_FALSE(wait_for_texts(display, error, said, 10).empty()) << shot << " says other";
    }
    zenkit_test::send_close(display, error);
    const bool gone = journey::wait_gone(display, "Error", 30);
    if (!gone) keep_shot(display, DefaultRootWindow(display), shot + "_left");
    return gone;
  };
  // The map as drawn now: the basins of the last batch change it.
  int area = 0;
  const Window canvas = largest_leaf(display, main, &area);
  ASSERT_NE(canvas, None);
  XWindowAttributes c{};
  XGetWindowAttributes(display, canvas, &c);
  auto map_image = [&] {
    XImage *image = XGetImage(display, canvas, 0, 0, static_cast<unsigned>(c.width),
                              static_cast<unsigned>(c.height), AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    for (int y = 0; image != nullptr && y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) pixels.push_back(XGetPixel(image, x, y));
    if (image != nullptr) XDestroyImage(image);
    return pixels;
  };
  // Looked at once two looks agree: the map is redrawn a moment after the
  // layers opened (and where a closed dialog lay, a moment after it went).
  auto settled_map = [&] {
    std::vector<unsigned long> last, now;
    journey::wait_until(
        [&] {
          now = map_image();
          const bool same = !now.empty() && now == last;
          last = now;
          return same;
        },
        10);
    return now;
  };
  const std::vector<unsigned long> before = settled_map();

  EXPECT_TRUE(batch_refused(unreadable, "quenda_unreadable_batch_refused")) << quenda.output();
  EXPECT_TRUE(batch_refused(utf16, "quenda_utf16_batch_refused")) << quenda.output();
  // The separator's header behind half a mark is named as such; the
  // comma-separated records after it have no SHEF ID under "|"; the empty
  // line stays silent.  (Two whole marks are passed over as one is.)
  const std::string half = dir.file("half_mark.txt");
  orven_test::write_file(half,
                         "\xEF\xBB/FS = ','\n/LATBASE = 10\n/LONBASE = 10\n\n"
                         ",CB001,BBBB,TUL,GRP,f,39.915,,,99.955\n"
                         ",CA001,AAAA,TUL,GRP,d,39.935,,,99.965\n");
  EXPECT_TRUE(batch_refused(half, "quenda_half_mark_batch_refused",
                            {"Batch delineation file " + half + ": 3 lines refused",
                             "Line 1 begins with part of a byte-order mark before its header line",
                             "Line 5: no SHEF ID in column 3", "Line 6: no SHEF ID in column 3"}))
      << quenda.output();
  EXPECT_TRUE(journey::wait_until([&] { return map_image() == before; }, 10))
      << "a refused file made basins";
  // Lines 4, 6 and 7 hold NUL bytes: one dialog says them, after the
  // batch, and the two good records are delineated: their basins are on
  // the map and in the new layer's working header.
  EXPECT_TRUE(batch_refused(
      points, "quenda_nul_lines_batch_refused",
      {"Batch delineation file " + points + ": 3 lines refused", "Line 4 holds a NUL byte",
       "Line 6 holds a NUL byte", "Line 7 holds a NUL byte"}))
      << quenda.output();
  EXPECT_TRUE(journey::wait_until([&] { return map_image() != before; }, 30));
  keep_shot(display, main, "quenda_nul_lines_batch_basins");
  EXPECT_EQ(working_basins(), 2) << quenda.output();

  // The window answers: File - Exit, and Yes to leaving the new basins
  // unsaved.
  ASSERT_NO_FATAL_FAILURE(exit_leaving_unsaved(display, main, quenda, true));
}

// The Batch Delineation dialog opens 450 pixels wide every time (it opened
// so the first time and 241 after): opened, cancelled, opened again and
// run on a file of an old Mac editor (carriage returns alone, two
// byte-order marks before its first line), which delineates its two points
// (it read as one header line and ended on "Ready" with nothing made), and
// opened a third time.
TEST_F(QuendaProgramTest, TheBatchDialogKeepsItsWidthAndOldMacFilesAreRead) {
  orven_test::ScratchDir dir;
  const std::string points = dir.file("mac.txt");
  orven_test::write_file(points,
                         "\xEF\xBB\xBF\xEF\xBB\xBF/FS = ','\r/LATBASE = 10\r/LONBASE = 10\r\r"
                         ",CB001,BBBB,TUL,GRP,f,39.915,,,99.955\r"
                         ",CA001,AAAA,TUL,GRP,d,39.935,,,99.965");
  orven_test::write_file(dir.file("karvel.cfg"), configuration("SNAP = Yes\nMOVE = No\n"));
  Display *display = orven_test::x_display();
  ASSERT_NE(display, nullptr);
  zenkit_test::ProgramProcess quenda = quenda_process(dir, {"-ccfg"});
  const Window main = shown_window(display, "QUENDA");
  ASSERT_NE(main, None) << quenda.output();
  ASSERT_TRUE(journey::click_status_line(display, main));
  ASSERT_NO_FATAL_FAILURE(open_flow_and_new_basin_layer(display, main, quenda));

  // Delineate - Batch Delineation...: the dialog's width once it is shown
  // (the window manager maps it a moment after), pictured as `shot`.
  auto opened_width = [&](const std::string &shot, Window *box) {
    if (journey::choose_menu(display, main, {1, 4}) != "") return -1;
    *box = journey::shown_window(display, "Batch Delineation");
    if (*box == None) return -1;
    XWindowAttributes a{};
    int width = -1;
    journey::wait_until(
        [&] {
          XGetWindowAttributes(display, *box, &a);
          const bool same = a.map_state == IsViewable && a.width == width;
          width = a.width;
          return same;
        },
        10);
    keep_shot(display, *box, shot);
    return width;
  };
  Window box = None;
  EXPECT_EQ(opened_width("quenda_batch_dialog_first", &box), 450);
  ASSERT_NE(box, None) << quenda.output();
  // Escape cancels it.
  journey::press_keys(display, box, {XK_Escape});
  ASSERT_TRUE(journey::wait_gone(display, "Batch Delineation", 30));

  EXPECT_EQ(opened_width("quenda_batch_dialog_second", &box), 450);
  ASSERT_EQ(batch_dialog_typed(display, points), box);
  journey::press_keys(display, box, {XK_Return});
  EXPECT_TRUE(journey::wait_until([&] { return working_basins() == 2; }, 60))
      << working_basins() << " basins\n"
      << quenda.output();
  EXPECT_EQ(zenkit_test::wait_for_window(display, "Error", 1), None) << quenda.output();
  keep_shot(display, main, "quenda_mac_batch_basins");

  EXPECT_EQ(opened_width("quenda_batch_dialog_third", &box), 450);
  journey::press_keys(display, box, {XK_Escape});
  ASSERT_TRUE(journey::wait_gone(display, "Batch Delineation", 30));

  // File - Exit, and Yes to leaving the new basins unsaved.
  ASSERT_NO_FATAL_FAILURE(exit_leaving_unsaved(display, main, quenda, true));
}

// The Help window's topic list: the lowest of its lists (the text pane is
// above it); none when the window shows none.
journey::placed help_topic_list(Display *display, Window help) {
  std::vector<journey::placed> lists;
  journey::wait_until([&] { return (lists = journey::dialog_lists(display, help)).size() >= 2; },
                      10);
  journey::placed list{};
  for (const journey::placed &p : lists)
    if (list.id == None || p.y > list.y) list = p;
  return list;
}

// The colour most of a row of the topic list (four lines) shows along its
// middle, its borders left out: the selection's colour on the selected row.
unsigned long help_row_colour(Display *display, const journey::placed &list, int row) {
  const int y = journey::list_row_y(list, row, 4);
  XImage *image = XGetImage(display, list.id, 10, y, static_cast<unsigned>(list.width - 20), 1,
                            AllPlanes, ZPixmap);
  if (image == nullptr) return ~0UL;
  std::map<unsigned long, int> counts;
  for (int x = 0; x < list.width - 20; ++x) ++counts[XGetPixel(image, x, 0)];
  XDestroyImage(image);
  return std::max_element(counts.begin(), counts.end(),
                          [](const auto &a, const auto &b) { return a.second < b.second; })
      ->first;
}

// Two help topics in topics_failing.hlp, the first's text before byte 40
// and the second's after it, and the configuration that names them.
void write_two_topic_help(const orven_test::ScratchDir &dir, const std::string &configuration) {
  orven_test::write_file(dir.file("topics_failing.hlp"),
                         "/ONE First topic\nIts text.\n/ONE Second topic\nMore text.\n");
  orven_test::write_file(dir.file("karvel.cfg"), configuration);
}

// A help file whose topics are listed but whose first topic's text fails
// on read: the refusal ("Unreadable help file", the file and the reason)
// comes up above the Help window it answers, not under it, and the list
// then shows no topic chosen, as the text pane shows none.
TEST_F(QuendaProgramTest, AHelpTopicThatFailsOnReadIsRefusedAboveTheHelpWindow) {
  orven_test::ScratchDir dir;
  write_two_topic_help(dir, configuration("QUENDAHELP = topics_failing.hlp\n"));
  Display *display = orven_test::x_display();
  ASSERT_NE(display, nullptr);
  zenkit_test::ProgramProcess quenda =
      quenda_process(dir, {"-ccfg"}, "", quenda_test::failing_help_environment());
  const Window main = shown_window(display, "QUENDA");
  ASSERT_NE(main, None) << quenda.output();
  ASSERT_TRUE(journey::click_status_line(display, main));

  // Help - Help: the Help window, and the box above it.
  ASSERT_EQ(journey::choose_help(display, main), "");
  const Window refusal = shown_window(display, "ERROR");
  ASSERT_NE(refusal, None) << "the topic was not refused\n" << quenda.output();
  const Window window = shown_window(display, "QUENDA - Help");
  ASSERT_NE(window, None) << quenda.output();
  EXPECT_TRUE(
      journey::wait_until([&] { return journey::stacked_above(display, refusal, window); }, 10))
      << "the box is stacked under the Help window";
  EXPECT_TRUE(journey::framed_above(display, refusal, window))
      << "the box is shown under the Help window";
  keep_shot(display, DefaultRootWindow(display), "quenda_help_topic_refused");
  zenkit_test::send_close(display, refusal);
  EXPECT_TRUE(journey::wait_gone(display, "ERROR", 30));
  const journey::placed list = help_topic_list(display, window);
  ASSERT_NE(list.id, None) << journey::describe(display, window);
  EXPECT_TRUE(journey::wait_until(
      [&] { return help_row_colour(display, list, 1) == help_row_colour(display, list, 3); }, 10))
      << "the refused first topic shows chosen";
  EXPECT_EQ(help_row_colour(display, list, 2), help_row_colour(display, list, 3));
  keep_shot(display, window, "quenda_help_topic_refused_list");
  zenkit_test::send_close(display, window);
  EXPECT_TRUE(journey::wait_gone(display, "QUENDA - Help", 30));

  ASSERT_EQ(journey::choose_menu(display, main, {0, 5}), "");
  EXPECT_EQ(quenda.wait_exit(60), 0) << quenda.output();
}

// A topic that fails on read, chosen while another is shown: the box comes
// above the Help window, and the list goes back to the topic the text pane
// still shows (it kept the refused one chosen over the other's text).
TEST_F(QuendaProgramTest, AHelpTopicThatFailsOnReadLeavesTheListOnTheTopicShown) {
  orven_test::ScratchDir dir;
  // The first topic's text lies before byte 40, the second's after it.
  write_two_topic_help(dir, configuration("QUENDAHELP = topics_failing.hlp\n"));
  Display *display = orven_test::x_display();
  ASSERT_NE(display, nullptr);
  std::vector<std::pair<std::string, std::string>> environment =
      quenda_test::failing_help_environment();
  environment.emplace_back("HELP_FAILING_FROM", "40");
  zenkit_test::ProgramProcess quenda = quenda_process(dir, {"-ccfg"}, "", environment);
  const Window main = shown_window(display, "QUENDA");
  ASSERT_NE(main, None) << quenda.output();
  ASSERT_TRUE(journey::click_status_line(display, main));

  // Help - Help: the first topic, chosen and shown.
  ASSERT_EQ(journey::choose_help(display, main), "");
  const Window window = shown_window(display, "QUENDA - Help");
  ASSERT_NE(window, None) << quenda.output();
  EXPECT_FALSE(wait_for_texts(display, window, {"Its text."}, 10).empty());
  EXPECT_EQ(zenkit_test::wait_for_window(display, "ERROR", 1), None) << quenda.output();
  const journey::placed list = help_topic_list(display, window);
  ASSERT_NE(list.id, None) << journey::describe(display, window);
  const unsigned long chosen = help_row_colour(display, list, 1),
                      plain = help_row_colour(display, list, 2);
  EXPECT_NE(chosen, plain) << "the first topic does not show chosen";
  keep_shot(display, window, "quenda_help_first_topic");

  // The second topic: refused above the window.
  ASSERT_TRUE(
      journey::click(display, list.id, list.width / 2, journey::list_row_y(list, 2, 4), 1, window));
  const Window refusal = shown_window(display, "ERROR");
  ASSERT_NE(refusal, None) << "the topic was not refused\n" << quenda.output();
  EXPECT_TRUE(
      journey::wait_until([&] { return journey::stacked_above(display, refusal, window); }, 10))
      << "the box is stacked under the Help window";
  keep_shot(display, DefaultRootWindow(display), "quenda_help_second_topic_refused");
  zenkit_test::send_close(display, refusal);
  EXPECT_TRUE(journey::wait_gone(display, "ERROR", 30));

  // The list on the first topic again, its text still shown.
  EXPECT_TRUE(journey::wait_until(
      [&] {
        return help_row_colour(display, list, 1) == chosen &&
               help_row_colour(display, list, 2) == plain;
      },
      10))
      << "the list shows the refused topic chosen";
  EXPECT_FALSE(wait_for_texts(display, window, {"Its text."}, 10).empty());
  keep_shot(display, window, "quenda_help_back_on_first_topic");

  zenkit_test::send_close(display, window);
  EXPECT_TRUE(journey::wait_gone(display, "QUENDA - Help", 30));
  ASSERT_EQ(journey::choose_menu(display, main, {0, 5}), "");
  EXPECT_EQ(quenda.wait_exit(60), 0) << quenda.output();
}

TEST_F(QuendaProgramTest, APolygonBeingMarkedKeepsTheMapUnderAMenu) {
  polygon_kept_through_a_menu("", "quenda_polygon_menu");
}

// Whether a file whose name begins with `stem` lies under `directory`.
bool file_under(const std::string &directory, const std::string &stem) {
  std::error_code error;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(directory, error))
    if (entry.path().filename().string().rfind(stem, 0) == 0) return true;
  return false;
}

// Saving as a user meets it.  Save As offers the layer's names selected:
// what is typed replaces a name (the box the dialog opens on, and a box
// reached by Tab), not added to it.  The save's notes open wide enough for
// their longest line, and when the window is widened its separator spans
// it and its OK stays centred.
TEST_F(QuendaProgramTest, SaveAsReplacesTheNamesAndTheNotesOpenWide) {
  orven_test::ScratchDir dir;
  const std::string first = dir.file("first.txt"), second = dir.file("second.txt");
  orven_test::write_file(first,
                         "/LATBASE = 10\n/LONBASE = 10\n|CB001|BBBB|TUL|GRP|f|39.915|||99.955\n"
                         "|CA001|AAAA|TUL|GRP|d|39.935|||99.965\n");
  orven_test::write_file(second,
                         "/LATBASE = 10\n/LONBASE = 10\n|CC001|CCCC|TUL|GRP|f|39.955|||99.925\n");
  orven_test::write_file(dir.file("karvel.cfg"), configuration("SNAP = Yes\nMOVE = No\n"));
  Display *display = orven_test::x_display();
  ASSERT_NE(display, nullptr);
  zenkit_test::ProgramProcess quenda = quenda_process(dir, {"-ccfg"});
  const Window main = shown_window(display, "QUENDA");
  ASSERT_NE(main, None) << quenda.output();
  ASSERT_TRUE(journey::click_status_line(display, main));

  // A flow layer and a new basin layer.
  ASSERT_NO_FATAL_FAILURE(open_flow_and_new_basin_layer(display, main, quenda));

  // Delineate - Batch Delineation... of `path`, until the layer's object
  // file has `basins` more records (a record replaced by a rebuild stays
  // in the working file marked deleted, so the count is of records).
  auto batch = [&](const std::string &path, int basins) {
    const int before = std::max(working_basins(), 0);
    if (journey::choose_menu(display, main, {1, 4}) != "") return false;
    const Window box = batch_dialog_typed(display, path);
    if (box == None) return false;
    journey::press_keys(display, box, {XK_Return});
    return journey::wait_until([&] { return working_basins() >= before + basins; }, 60);
  };
  // Keys typed into the window that has the keyboard.
  auto type = [&](Window top, const std::string &text) {
    std::vector<KeySym> keys;
    for (char c : text) keys.push_back(c == '\t' ? XK_Tab : journey::key_of(c));
    journey::press_keys(display, top, keys);
  };
  // The window's title once it ends in `end` (the layer's name).
  auto titled = [&](const std::string &end) {
    return journey::wait_until(
        [&] {
          const std::string name = journey::name_of(display, main);
          return name.size() >= end.size() &&
                 name.compare(name.size() - end.size(), end.size(), end) == 0;
        },
        60);
  };
  ASSERT_TRUE(batch(first, 2)) << quenda.output();

  // File - Save of the new layer: the Save-As dialog, its boxes empty.
  ASSERT_EQ(journey::choose_menu(display, main, {0, 3}), "");
  Window save_as = shown_window(display, " Save the Basin Layer ");
  ASSERT_NE(save_as, None) << quenda.output();
  type(save_as, "first_hdr\tfirst_layer\tfirst_table");
  std::vector<journey::placed> buttons = journey::dialog_buttons(display, save_as);
  ASSERT_FALSE(buttons.empty()) << journey::describe(display, save_as);
  ASSERT_TRUE(journey::click_middle(display, buttons[0], save_as));
  ASSERT_TRUE(titled(",  first_layer")) << journey::name_of(display, main) << "\n"
                                        << quenda.output();

  // File - SaveAs - SaveAs Basin GIS Layer...: the names typed over those
  // offered, as the dialog opens and after each Tab.
  ASSERT_EQ(journey::choose_menu(display, main, {0, 4, 0}), "");
  save_as = shown_window(display, " Save the Basin Layer ");
  ASSERT_NE(save_as, None) << quenda.output();
  type(save_as, "second_hdr\tsecond_layer\tsecond_table");
  {
    // Shown once the dialog has drawn every key typed (however long that
    // takes): until the last box holds its name, the boxes after the first
    // still show the names offered, on a busy machine too.  The box's cursor
    // stands over the last letter
    int x = 0, y = 0;
    EXPECT_TRUE(journey::wait_until(
        [&] {
          zenkit_test::screen_text screen(display, save_as);
          return screen.find("second_hd", &x, &y) && screen.find("second_la", &x, &y) &&
                 screen.find("second_ta", &x, &y);
        },
        30))
        << "the typed names are not shown";
    zenkit_test::screen_text screen(display, save_as);
    EXPECT_FALSE(screen.find("first", &x, &y)) << "the typed name went beside the old one";
  }
  keep_shot(display, save_as, "quenda_save_as_names_typed");
  buttons = journey::dialog_buttons(display, save_as);
  ASSERT_FALSE(buttons.empty()) << journey::describe(display, save_as);
  ASSERT_TRUE(journey::click_middle(display, buttons[0], save_as));
  EXPECT_TRUE(titled(",  second_layer")) << journey::name_of(display, main) << "\n"
                                         << quenda.output();
  EXPECT_TRUE(file_under(data_root(), "second_hdr.")) << "no header second_hdr";
  EXPECT_FALSE(file_under(data_root(), "first_hdrsecond_hdr")) << "the names ran together";

  // Another basin, then File - Save: the notes, their longest line whole.
  ASSERT_TRUE(batch(second, 1)) << quenda.output();
  ASSERT_EQ(journey::choose_menu(display, main, {0, 3}), "");
  const Window notes = shown_window(display, "Alert Message");
  ASSERT_NE(notes, None) << quenda.output();
  const std::string longest =
      "!!! Hydrographs for reattributed basins require special attention !!!";
  EXPECT_TRUE(journey::wait_until(
      [&] {
        zenkit_test::screen_text screen(display, notes);
        int x = 0, y = 0;
        return screen.find(longest, &x, &y);
      },
      10))
      << "the longest note is cut";
  keep_shot(display, notes, "quenda_save_notes");

  // Widened by 200 pixels: the separator spans the window, OK is centred.
  journey::placed before;
  ASSERT_TRUE(journey::place_of(display, notes, &before));
  XResizeWindow(display, notes, static_cast<unsigned>(before.width + 200),
                static_cast<unsigned>(before.height));
  XSync(display, False);
  journey::placed after;
  EXPECT_TRUE(journey::wait_until(
      [&] {
        if (!journey::place_of(display, notes, &after) || after.width != before.width + 200)
          return false;
        const std::vector<journey::placed> ok = journey::dialog_buttons(display, notes);
        bool spans = false;
        for (const journey::placed &p : journey::windows_below(display, notes))
          if (p.height == 2 && p.width == after.width) spans = true;
        return spans && ok.size() == 1 && std::abs(ok[0].x - after.x - (after.width / 2 - 36)) <= 2;
      },
      10))
      << journey::describe(display, notes);
  keep_shot(display, notes, "quenda_save_notes_widened");
  buttons = journey::dialog_buttons(display, notes);
  ASSERT_FALSE(buttons.empty()) << journey::describe(display, notes);
  ASSERT_TRUE(journey::click_middle(display, buttons[0], notes));
  EXPECT_TRUE(journey::wait_gone(display, "Alert Message", 30));

  ASSERT_EQ(journey::choose_menu(display, main, {0, 5}), "");
  EXPECT_EQ(quenda.wait_exit(60), 0) << quenda.output();
}

// A Save As as a user meets it on a disk that turns read-only or is full at
// the save's first write of the layer's files: one error dialog, naming
// the layer and the cause, and the dialog kept open for another try.
// Before, a full disk showed two dialogs, and the read-only one's layer
// words carried no cause.
TEST_F(QuendaProgramTest, ASaveAsOnAFailingDiskShowsOneDialogWithTheCause) {
  const struct {
    const char *what, *error, *cause, *layer;
  } cases[] = {{"read-only", "EROFS", "Read-only file system", "fail_ro"},
               {"full", "ENOSPC", "No space left on device", "fail_full"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    orven_test::ScratchDir dir;
    orven_test::write_file(dir.file("karvel.cfg"), configuration("SNAP = Yes\nMOVE = No\n"));
    const std::string points = dir.file("points.txt");
    orven_test::write_file(points,
                           "/LATBASE = 10\n/LONBASE = 10\n|CB001|BBBB|TUL|GRP|f|39.915|||99.955\n");
    Display *display = orven_test::x_display();
    ASSERT_NE(display, nullptr);
    zenkit_test::ProgramProcess quenda = quenda_process(
        dir, {"-ccfg"}, "",
        failing_writes_environment(group_file(301, ""), c.error, dir.file("failed.txt")));
    const Window main = shown_window(display, "QUENDA");
    ASSERT_NE(main, None) << quenda.output();
    ASSERT_TRUE(journey::click_status_line(display, main));
    ASSERT_NO_FATAL_FAILURE(open_flow_and_new_basin_layer(display, main, quenda));
    // A basin by Delineate - Batch Delineation...
    const int before = std::max(working_basins(), 0);
    ASSERT_EQ(journey::choose_menu(display, main, {1, 4}), "");
    const Window box = batch_dialog_typed(display, points);
    ASSERT_NE(box, None) << quenda.output();
    journey::press_keys(display, box, {XK_Return});
    ASSERT_TRUE(journey::wait_until([&] { return working_basins() >= before + 1; }, 60))
        << quenda.output();

    // File - Save of the new layer: the Save-As dialog, the names typed.
    ASSERT_EQ(journey::choose_menu(display, main, {0, 3}), "");
    const Window save_as = shown_window(display, " Save the Basin Layer ");
    ASSERT_NE(save_as, None) << quenda.output();
    journey::type_text(display, save_as, std::string(c.layer) + "_hdr");
    journey::press_keys(display, save_as, {XK_Tab});
    journey::type_text(display, save_as, c.layer);
    journey::press_keys(display, save_as, {XK_Tab});
    journey::type_text(display, save_as, std::string(c.layer) + "_table");
    const std::vector<journey::placed> buttons = journey::dialog_buttons(display, save_as);
    ASSERT_FALSE(buttons.empty()) << journey::describe(display, save_as);
    ASSERT_TRUE(journey::click_middle(display, buttons[0], save_as));

    const Window error = shown_window(display, "Error");
    ASSERT_NE(error, None) << quenda.output() << orven_test::read_file(dir.file("failed.txt"));
    // A second report would come at once after the first.
    usleep(1500000);
    XSync(display, False);
    EXPECT_EQ(shown_windows_named(display, "Error").size(), 1u) << quenda.output();
    const std::string shot = std::string("quenda_save_as_") + c.what;
    keep_shot(display, error, shot);
    {
      zenkit_test::screen_text screen(display, error);
      int x = 0, y = 0;
      EXPECT_TRUE(screen.find(c.cause, &x, &y)) << "no cause in " << shot;
      EXPECT_TRUE(screen.find(std::string(c.layer) + ",", &x, &y)) << "no layer in " << shot;
      EXPECT_TRUE(screen.find("not made", &x, &y)) << "not said what was left in " << shot;
    }
    // OK has the keyboard.
    journey::press_keys(display, error, {XK_Return});
    EXPECT_TRUE(journey::wait_gone(display, "Error", 30));
    // The Save-As dialog stays for another try; the layer is not made.
    EXPECT_NE(zenkit_test::window_named(display, " Save the Basin Layer "), None);
    EXPECT_FALSE(file_under(data_root(), std::string(c.layer) + "_hdr."));
    exit_leaving_unsaved(display, main, quenda, true);
  }
}

TEST_F(QuendaProgramTest, OptionCNamesTheConfigurationExtension) {
  EXPECT_EQ(run_and_close({"-cops"}, "ops", "", "quenda_program_ops"), 0) << output_;
  EXPECT_EQ(output_.find("Terminal Error"), std::string::npos) << output_;
}

}  // namespace

namespace {

// A quenda session's own configuration and scratch directories, and what
// the scratch directory holds of its sessions: their working copies and
// their lock files.
struct session_places {
  explicit session_places(const std::string &configuration) {
    orven_test::write_file(dir.file("karvel.cfg"), configuration);
  }
  std::vector<std::string> copies() const {
    return orven_test::names_starting(scratch.path(), "Tmp");
  }
  std::vector<std::string> locks() const {
    return orven_test::names_starting(scratch.path(), ".orven_session.");
  }
  orven_test::ScratchDir dir, scratch;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"ORVEN_SCRATCH_PATH", scratch.path()}};
};

}  // namespace

// quenda's working copies in the scratch directory carry its session's
// tag: a session killed mid-work (SIGKILL) leaves copies that the next
// start clears, and a running session's copies are never cleared by
// another session's start.
TEST_F(QuendaProgramTest, AKilledSessionsWorkingCopiesGoAtTheNextStart) {
  const session_places places(configuration());
  Display *display = orven_test::x_display();
  ASSERT_NE(display, nullptr);
  std::vector<std::string> killed;
  {
    zenkit_test::ProgramProcess quenda = quenda_process(places.dir, {}, "", places.env);
    const Window main = shown_window(display, "QUENDA");
    ASSERT_NE(main, None) << quenda.output();
    ASSERT_NO_FATAL_FAILURE(open_flow_and_new_basin_layer(display, main, quenda));
    keep_shot(display, main, "quenda_session_before_its_kill");
    killed = places.copies();
    ASSERT_FALSE(killed.empty()) << "no working copy in the scratch directory";
    ASSERT_EQ(places.locks().size(), 1u);
    for (const std::string &name : killed)
      EXPECT_NE(name.find("." + places.locks()[0].substr(15, 17) + ".tmp"), std::string::npos)
          << name;
  }  // killed (SIGKILL) with its copies in place
  ASSERT_TRUE(journey::wait_gone(display, "QUENDA", 30));
  EXPECT_EQ(places.copies(), killed);
  {
    zenkit_test::ProgramProcess quenda = quenda_process(places.dir, {}, "", places.env);
    const Window main = shown_window(display, "QUENDA");
    ASSERT_NE(main, None) << quenda.output();
    // Cleared at the start, with the killed session's lock file.
    EXPECT_EQ(places.copies(), std::vector<std::string>{});
    EXPECT_EQ(places.locks().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(open_flow_and_new_basin_layer(display, main, quenda));
    const std::vector<std::string> live = places.copies();
    ASSERT_FALSE(live.empty());
    {
      // Another session starts while this one runs: its lock file shows
      // its start has looked at the scratch directory.
      zenkit_test::ProgramProcess other = quenda_process(places.dir, {}, "", places.env);
      ASSERT_TRUE(orven_test::wait_until([&] { return places.locks().size() == 2u; },
                                         std::chrono::seconds(30)))
          << other.output();
      EXPECT_EQ(places.copies(), live);
    }
    EXPECT_EQ(places.copies(), live);
  }
  ASSERT_TRUE(journey::wait_gone(display, "QUENDA", 30));
  {
    // Both killed: the next start clears every copy they left.
    zenkit_test::ProgramProcess quenda = quenda_process(places.dir, {}, "", places.env);
    const Window main = shown_window(display, "QUENDA");
    ASSERT_NE(main, None) << quenda.output();
    EXPECT_EQ(places.copies(), std::vector<std::string>{});
    EXPECT_EQ(places.locks().size(), 1u);
    zenkit_test::send_close(display, main);
    EXPECT_EQ(quenda.wait_exit(60), 0) << quenda.output();
  }
  // A normal end takes its lock file with it.
  EXPECT_EQ(places.locks(), std::vector<std::string>{});
  EXPECT_EQ(places.copies(), std::vector<std::string>{});
}

// A quenda whose display goes away under it, its X server killed or its
// connection closed by the server (as xkill does), ends as every exit
// ends it: its session's working copies cleared, and then its lock file.
// It left its copies there for ever, and its lock file not, so that no
// start could prove the session gone.  A start after it finds nothing of
// it, and leaves nothing at its own end.  Its catalogue connection is
// closed too (under the sanitizers every display loss was a leak report).
TEST_F(QuendaProgramTest, AQuendaThatLosesItsDisplayLeavesNoWorkingCopy) {
  struct loss {
    const char *name;
    bool server_killed;  // on a display of the test's own, else the server closes its connection
  } losses[] = {{"server_killed", true}, {"connection_closed", false}};
  for (const loss &l : losses) {
    SCOPED_TRACE(l.name);
    const session_places places(configuration());
    Display *shared = orven_test::x_display();
    ASSERT_NE(shared, nullptr);
    std::unique_ptr<zenkit_test::PrivateDisplay> own;
    Display *display = shared;
    if (l.server_killed) {
      own = std::make_unique<zenkit_test::PrivateDisplay>(ORVEN_SOURCE_DIR
                                                          "/scripts/openbox-test.xml");
      ASSERT_NE(own->display(), nullptr) << own->why();
      display = own->display();
    }
    {
      zenkit_test::ProgramProcess quenda =
          quenda_process(places.dir, {}, l.server_killed ? own->name() : "", places.env);
      const Window main = shown_window(display, "QUENDA");
      ASSERT_NE(main, None) << quenda.output();
      ASSERT_NO_FATAL_FAILURE(open_flow_and_new_basin_layer(display, main, quenda));
      keep_shot(display, main, std::string("quenda_display_lost_") + l.name);
      ASSERT_FALSE(places.copies().empty()) << "no working copy in the scratch directory";
      ASSERT_EQ(places.locks().size(), 1u);
      if (l.server_killed) {
        own->end_server();
      } else {
        ASSERT_NO_FATAL_FAILURE(zenkit_test::kill_client_of(shared, main, "quenda"));
      }
      EXPECT_EQ(quenda.wait_exit(60), 1) << quenda.output();
      EXPECT_NE(quenda.output().find("XIO:  fatal IO error"), std::string::npos) << quenda.output();
      // Its catalogue connection closed on the way out: the sanitized
      // build's leak check finds nothing of libpq's left behind.
      EXPECT_EQ(quenda.output().find("LeakSanitizer"), std::string::npos) << quenda.output();
      EXPECT_EQ(places.copies(), std::vector<std::string>{});
      EXPECT_EQ(places.locks(), std::vector<std::string>{});
    }
    ASSERT_TRUE(journey::wait_gone(shared, "QUENDA", 30));
    zenkit_test::ProgramProcess next = quenda_process(places.dir, {}, "", places.env);
    const Window main = shown_window(shared, "QUENDA");
    ASSERT_NE(main, None) << next.output();
    EXPECT_EQ(places.copies(), std::vector<std::string>{});
    EXPECT_EQ(places.locks().size(), 1u);
    keep_shot(shared, main, std::string("quenda_display_lost_next_start_") + l.name);
    zenkit_test::send_close(shared, main);
    EXPECT_EQ(next.wait_exit(60), 0) << next.output();
    EXPECT_EQ(places.locks(), std::vector<std::string>{});
    EXPECT_EQ(places.copies(), std::vector<std::string>{});
  }
}
