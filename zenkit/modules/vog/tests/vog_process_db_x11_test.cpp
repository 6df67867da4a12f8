// vog as a user starts it: the program run as a process on the test display
// and the throwaway cluster, its configuration in the installation's bin/RFC
// under a scratch root; its exit status and standard output checked, its
// window found, photographed and closed as the window manager closes it.
#include "vog_world.h"

#include <sys/stat.h>
#include <unistd.h>

// The toolkit's process runner starts this program (its configuration
// written by the tests themselves).
#define ZENKIT_SAMPLE VOG_PROGRAM
#include "journey/journey_x11.h"
#include "sample_process.h"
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
  EXPECT_NE(out.find("Error 1 in init_config\nTerminal Error 3\nUnable to read config file\n\n" +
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
  const Window window =
      zenkit_test::wait_for_window(display, "Unit Hydrograph - " + names_.basins, 30);
  ASSERT_NE(window, None) << vog.output();
  journey::wait_until(
      [&] {
        journey::placed p;
        return journey::place_of(display, window, &p) && p.width > 20;
      },
      30);
  XWindowAttributes a;
  XGetWindowAttributes(display, window, &a);
  ASSERT_TRUE(journey::click(display, window, 40, a.height - 10, 1, window));
  const size_t titles = journey::menubar_titles(display, window).size();
  ASSERT_GE(titles, 2u) << journey::describe(display, window);
  ASSERT_EQ(journey::choose_menu(display, window, {static_cast<int>(titles) - 1, 0}), "");
  const Window refusal = zenkit_test::wait_for_window(display, "ERROR", 30);
  ASSERT_NE(refusal, None) << "the help file was not refused\n" << vog.output();
  usleep(500000);
  vog_test::keep_png(zenkit_test::save_window_png(display, refusal, "vog_unreadable_help_refused"));
  zenkit_test::send_close(display, refusal);
  EXPECT_TRUE(journey::wait_gone(display, "ERROR", 30));
  zenkit_test::send_close(display, window);
  EXPECT_EQ(vog.wait_exit(30), 0) << vog.output();
}

}  // namespace
