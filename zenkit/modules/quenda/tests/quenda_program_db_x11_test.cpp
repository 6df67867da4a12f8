// quenda as a program: started with an argument vector on the test display
// against the cluster, its standard output and exit status read, its main
// window found by name on the screen and closed by the window manager.
#include "quenda_world.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/program_process.h"
#include "zenkit_x11_support.h"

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
