// quenda as a program: started with an argument vector on the test display
// against the cluster, its standard output and exit status read, its main
// window found by name on the screen and closed by the window manager.
#include "quenda_world.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "zenkit_x11_support.h"

namespace {

// The program run in `dir` (its working directory, ORVEN_HOME and QUENDA),
// output captured, killed with the test.
class QuendaProcess {
 public:
  QuendaProcess(const orven_test::ScratchDir &dir, const std::vector<std::string> &options,
                const std::string &display = "")
      : out_(dir.file("quenda.out")) {
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(93);
      if (chdir(dir.path().c_str()) != 0) _exit(90);
      setenv("ORVEN_HOME", dir.path().c_str(), 1);
      setenv("QUENDA", dir.path().c_str(), 1);
      if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
      int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(91);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char *> argv = {const_cast<char *>("quenda")};
      for (const std::string &o : options) argv.push_back(const_cast<char *>(o.c_str()));
      argv.push_back(nullptr);
      execv(QUENDA_PROGRAM, argv.data());
      _exit(92);
    }
  }
  ~QuendaProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string output() const { return orven_test::read_file(out_); }
  // The exit status, -1 when it did not end in time or ended by a signal.
  int wait_exit(int seconds = 20) {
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

 private:
  std::string out_;
  pid_t pid_ = -1;
};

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
    QuendaProcess quenda(dir, options, display_name);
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
  QuendaProcess quenda(dir, {});
  EXPECT_EQ(quenda.wait_exit(), 2);
  std::string out = quenda.output();
  EXPECT_EQ(out.rfind("File not found\nTerminal Error 2\nUnable to find config file\n\n"
                      "QUENDA  Version 3.23 - Jan 14, 2011\nCompiled: ",
                      0),
            0u)
      << out;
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
