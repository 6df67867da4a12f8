// vog as a user starts it: the program run as a process on the test display
// and the throwaway cluster, its configuration in the installation's bin/RFC
// under a scratch root; its exit status and standard output checked, its
// window found, photographed and closed as the window manager closes it.
#include "vog_world.h"
#include "vog_query_bar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// The toolkit's process runner starts this program (its configuration
// written by the tests themselves).
#define ZENKIT_SAMPLE VOG_PROGRAM
#include "journey/journey_x11.h"
#include "sample_process.h"
#include "support/screen_text.h"
#include "zenkit_x11_support.h"

namespace {

std::string version_lines() {
  return "Unit Hydrograph Version 1.28 - Jun 15, 2009\nCompiled: ";
}

class VogProcessTest : public vog_test::VogWorld {
 protected:
  void SetUp() override {
    VogWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
  }
  // Runs vog with option -cvogp on the configuration (none when empty).
  int run(const std::string &config, std::string *out) {
    if (!config.empty()) orven_test::write_file(rfc_dir() + "/karvel.vogp", config);
    zenkit_test::SampleProcess vog(data_, "", "-cvogp");
    int status = vog.wait_exit(30);
    *out = vog.output();
    return status;
  }
  // Waits for vog's window (into *window), then chooses the first entry of
  // its last menu, Help, as a user does once the window has taken its size.
  void open_help(const zenkit_test::SampleProcess &vog, Display *display, Window *window) {
    *window = journey::shown_window(display, "Unit Hydrograph - " + names_.basins);
    ASSERT_NE(*window, None) << vog.output();
    ASSERT_TRUE(journey::click_status_line(display, *window));
    ASSERT_EQ(journey::choose_help(display, *window), "");
  }
};

TEST_F(VogProcessTest, WithoutConfigurationTheSearchSaysWhy) {
  std::string out;
  EXPECT_EQ(run("", &out), 2);
  EXPECT_EQ(out.find("File not found\nTerminal Error 2\nUnable to find config file\n\n"), 0u)
      << out;
  EXPECT_NE(out.find(version_lines()), std::string::npos) << out;
}

// A configuration that is a directory is no empty configuration: the
// program ends as for any file it cannot read.
TEST_F(VogProcessTest, ConfigurationThatIsADirectoryEndsWithStatus3) {
  ASSERT_EQ(mkdir((rfc_dir() + "/karvel.vogp").c_str(), 0755), 0);
  std::string out;
  EXPECT_EQ(run("", &out), 3);
  EXPECT_NE(out.find("Unreadable configuration file\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nIs a directory Error 1 in init_config\nTerminal Error 3\nUnable to read "
                     "config file\n\n" +
                     version_lines()),
            std::string::npos)
      << out;
}

TEST_F(VogProcessTest, StartUpFailuresEndWithTheirStatus) {
  struct {
    const char *name;
    std::string config;
    int status;
    const char *text;
  } cases[] = {
      {"no RFC", base_config(), 9, "RFC not specified in configuration file\n"},
      {"unusable database", "DATABASE = orven_no_such_database\nRFC = X\n", 11,
       "Unable to set database\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(run(c.config, &out), c.status);
    std::string expected =
        "Terminal Error " + std::to_string(c.status) + "\n" + c.text + "\n" + version_lines();
    EXPECT_NE(out.find(expected), std::string::npos) << out;
  }
}

// A universe that is not one refuses the start, naming the keys; a key
// left out keeps the viewer's own edge (180 east).
TEST_F(VogProcessTest, AUniverseThatIsNoneRefusesTheStart) {
  const struct {
    const char *what;
    const char *keys;
    const char *named;
  } cases[] = {
      {"MINX = MAXX", "MINX = 10.5\nMAXX = 10.5\n",
       "Configuration key MINX (10.5) is not less than MAXX (10.5)\n"},
      {"MINX alone beyond the east edge", "MINX = 200\n",
       "Configuration key MINX (200) is not less than MAXX (180)\n"},
      {"MINY above MAXY", "MINY = 0.5\nMAXY = -0.5\n",
       "Configuration key MINY (0.5) is not less than MAXY (-0.5)\n"},
      // The viewer answered "Index Not in Range" and ran on.
      {"MAXX no number", "MAXX = nan\n", "Configuration key MAXX (nan) is not a finite number\n"},
      // It opened on a strip whose corner labels were alike.
      {"no width in practice", "MINX = -90\nMAXX = -89.99999999999\n",
       "Configuration keys MINX (-90) and MAXX (-89.99999999999) are less than 0.1 second of arc "
       "apart\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(run(base_config() + "RFC = X\n" + c.keys, &out), 13);
    EXPECT_NE(out.find(std::string(c.named) + "Terminal Error 13\nUnable to set map universe\n\n" +
                       version_lines()),
              std::string::npos)
        << out;
  }
}

// A box the map cannot open on (a point, a line, an inverted box, or one
// outside the universe), the forecast centre's or, without the RFC
// Boundaries layer, the configured extent's: the map opens on the
// universe, its four corners in the corner labels.
TEST_F(VogProcessTest, AFirstViewThatIsNoBoxOpensOnTheUniverse) {
  make_world();
  if (HasFatalFailure()) return;
  struct first_view_case {
    const char *what;
    bool centre_layer;   // an RFC Boundaries layer with the centre's box
    double centre[4];    // west, east, south, north
    const char *extent;  // NORTH, EAST, WEST, SOUTH lines
  } cases[] = {
      {"a point for the centre", true, {10.05, 10.05, -0.02, -0.02}, ""},
      // The layer readers refuse an inverted object box: only the
      // configured extent can be one.
      {"an inverted extent",
       false,
       {0, 0, 0, 0},
       "NORTH = -0.2\nEAST = 10.0\nWEST = 10.2\nSOUTH = 0.2\n"},
      {"a centre outside", true, {12, 13, 2, 3}, ""},
      {"an extent that is a line",
       false,
       {0, 0, 0, 0},
       "NORTH = 0.2\nEAST = 10.1\nWEST = 10.1\nSOUTH = -0.2\n"},
      {"an extent north-west of the universe",
       false,
       {0, 0, 0, 0},
       "NORTH = 5\nEAST = 9\nWEST = 8\nSOUTH = 1\n"},
  };
  const std::vector<std::string> corners = {"0.5000 N, 9.5000 E", "0.5000 N, 10.5000 E",
                                            "0.5000 S, 9.5000 E", "0.5000 S, 10.5000 E"};
  exec("create table " + schema() +
       ".odd_rfc_table (obj_identifier integer, obj_status_flag smallint, name varchar(64))");
  exec("insert into " + schema() + ".odd_rfc_table values (1, 0, '" + names_.rfc + "')");
  int n = 0;
  for (const first_view_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The world's lines, its RFC Boundaries layer taken out.
    std::string config = world_config();
    const std::string world_rfcs = "RFCS = " + names_.rfcs + "\n";
    config.erase(config.find(world_rfcs), world_rfcs.size());
    config +=
        "RADIX = 10\nMINX = 9.5\nMAXX = 10.5\nMINY = -0.5\nMAXY = 0.5\n" + std::string(c.extent);
    if (c.centre_layer) {
      const std::string layer = "odd_rfcs_" + std::to_string(++n);
      orven_test::VectorLayer rfcs(data_, layer, VECTOR_AREA, false, true);
      rfcs.put_object(
          orven_test::VectorLayer::object(1, {orven_test::square_ring(10.0, -0.1, 0.1)}), c.centre);
      rfcs.h.object_attribute_table = strdup("odd_rfc_table");
      ASSERT_TRUE(write_vector_header(rfcs.path.c_str(), &rfcs.h));
      ASSERT_GT(register_layer(1, layer, rfcs.path), 0);
      config += "RFCS = " + layer + "\n";
    } else {
      ++n;
    }
    orven_test::write_file(rfc_dir() + "/karvel.vogp", config);
    zenkit_test::SampleProcess vog(data_, "", "-cvogp");
    Display *display = orven_test::x_display();
    Window window = zenkit_test::wait_for_window(display, "Unit Hydrograph", 30);
    ASSERT_NE(window, None) << vog.output();
    std::vector<std::pair<int, int>> at;
    orven_test::wait_until(
        [&] {
          at.clear();
          zenkit_test::screen_text screen(display, window);
          for (const std::string &text : corners) {
            int x = 0, y = 0;
            if (!screen.find(text, &x, &y)) return false;
            at.emplace_back(x, y);
          }
          return true;
        },
        std::chrono::seconds(30));
    vog_test::keep_png(
        zenkit_test::save_window_png(display, window, "vog_first_view_" + std::to_string(n)));
    ASSERT_EQ(at.size(), 4u) << "the corner labels do not show the universe\n" << vog.output();
    EXPECT_LT(at[0].first, at[1].first);
    EXPECT_LT(at[0].second, at[2].second);
    EXPECT_LT(at[2].first, at[3].first);
    EXPECT_LT(at[1].second, at[3].second);
    zenkit_test::send_close(display, window);
    EXPECT_EQ(vog.wait_exit(30), 0) << vog.output();
  }
}

TEST_F(VogProcessTest, TheForecastCentreOpensAndTheWindowManagerClosesIt) {
  make_world();
  if (HasFatalFailure()) return;
  orven_test::write_file(rfc_dir() + "/karvel.vogp",
                         world_config() + "BASINS = " + names_.basins + "\n");
  zenkit_test::SampleProcess vog(data_, "", "-cvogp");
  Display *display = orven_test::x_display();
  Window window = zenkit_test::wait_for_window(display, "Unit Hydrograph - " + names_.basins, 30);
  ASSERT_NE(window, None) << vog.output();
  usleep(500000);
  vog_test::keep_png(zenkit_test::save_window_png(display, window, "vog_process_window"));
  zenkit_test::send_close(display, window);
  EXPECT_EQ(vog.wait_exit(30), 0) << vog.output();
}

// A help file that opens but fails on read (a link to the program's own
// memory) is refused by name with the system's reason, in one ERROR box,
// and the window answers on: the window manager's close ends it.
TEST_F(VogProcessTest, UnreadableHelpFileIsRefusedByName) {
  make_world();
  if (HasFatalFailure()) return;
  orven_test::write_file(rfc_dir() + "/karvel.vogp",
                         world_config() + "BASINS = " + names_.basins + "\n");
  ASSERT_EQ(symlink("/proc/self/mem", (rfc_dir() + "/vog.hlp").c_str()), 0);
  zenkit_test::SampleProcess vog(data_, "", "-cvogp");
  Display *display = orven_test::x_display();
  Window window = None;
  ASSERT_NO_FATAL_FAILURE(open_help(vog, display, &window));
  const Window refusal = zenkit_test::wait_for_window(display, "ERROR", 30);
  ASSERT_NE(refusal, None) << "the help file was not refused\n" << vog.output();
  usleep(500000);
  vog_test::keep_png(zenkit_test::save_window_png(display, refusal, "vog_unreadable_help_refused"));
  zenkit_test::send_close(display, refusal);
  EXPECT_TRUE(journey::wait_gone(display, "ERROR", 30));
  zenkit_test::send_close(display, window);
  EXPECT_EQ(vog.wait_exit(30), 0) << vog.output();
}

// A help file whose topics are listed but whose first topic's text fails
// on read (the read-failing shim loaded into the program): the refusal
// comes up above the Help window it answers, not under it.
TEST_F(VogProcessTest, AHelpTopicThatFailsOnReadIsRefusedAboveTheHelpWindow) {
  make_world();
  if (HasFatalFailure()) return;
  orven_test::write_file(rfc_dir() + "/karvel.vogp", world_config() + "BASINS = " + names_.basins +
                                                         "\nVOGHELP = topics_failing.hlp\n");
  orven_test::write_file(rfc_dir() + "/topics_failing.hlp",
                         "/ONE First topic\nIts text.\n/ONE Second topic\nMore text.\n");
  const char *asan = getenv("ASAN_OPTIONS");
  const std::string options = asan != nullptr && asan[0] != '\0' ? std::string(asan) + ":" : "";
  zenkit_test::SampleProcess vog(
      data_, "", "-cvogp",
      {{"LD_PRELOAD", HELP_READ_FAILURE}, {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}});
  Display *display = orven_test::x_display();
  Window window = None;
  ASSERT_NO_FATAL_FAILURE(open_help(vog, display, &window));
  const Window refusal = zenkit_test::wait_for_window(display, "ERROR", 30);
  ASSERT_NE(refusal, None) << "the topic was not refused\n" << vog.output();
  const Window help = zenkit_test::wait_for_window(display, "Unit Hydrograph - Help", 30);
  ASSERT_NE(help, None) << vog.output();
  EXPECT_TRUE(
      journey::wait_until([&] { return journey::stacked_above(display, refusal, help); }, 10))
      << "the box is stacked under the Help window";
  EXPECT_TRUE(journey::framed_above(display, refusal, help))
      << "the box is shown under the Help window";
  usleep(500000);
  vog_test::keep_png(
      zenkit_test::save_window_png(display, DefaultRootWindow(display), "vog_help_topic_refused"));
  zenkit_test::send_close(display, refusal);
  EXPECT_TRUE(journey::wait_gone(display, "ERROR", 30));
  zenkit_test::send_close(display, help);
  zenkit_test::send_close(display, window);
  EXPECT_EQ(vog.wait_exit(30), 0) << vog.output();
}

// The query bar drawn on an SCS hydrograph holds every menu until it ends;
// each way it ends leaves the menus answering and the next method window
// opening.
class VogQueryBarProcess : public vog_test::VogQueryBar {};

TEST_F(VogQueryBarProcess, EveryEndOfTheQueryBarLeavesTheMenusAnswering) {
  const char *name = getenv("DISPLAY");
  if (orven_test::x_display() == nullptr || name == nullptr || name[0] == '\0')
    GTEST_SKIP() << "no X display";
  every_end_of_the_query_bar(name, "24bit");
}

}  // namespace
