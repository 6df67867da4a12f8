// vog as a user starts it: the program run as a process on the test display
// and the throwaway cluster, its configuration in the installation's bin/RFC
// under a scratch root; its exit status and standard output checked, its
// window found, photographed and closed as the window manager closes it.
#include "vog_world.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "zenkit_x11_support.h"

namespace {

// The program with its output captured; killed with the test.
class VogProcess {
 public:
  VogProcess(const std::string &directory, const std::string &out, const char *option) : out_(out) {
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(93);
      if (chdir(directory.c_str()) != 0) _exit(90);
      setenv("ORVEN_HOME", directory.c_str(), 1);
      setenv("QUENDA", directory.c_str(), 1);
      int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(91);
      dup2(fd, 1);
      dup2(fd, 2);
      execl(VOG_PROGRAM, "vog", option, static_cast<char *>(nullptr));
      _exit(92);
    }
  }
  ~VogProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string output() const { return orven_test::read_file(out_); }
  int wait_exit(int seconds = 30) {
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
    VogProcess vog(data_root(), data_file("vog_out.txt"), "-cvogp");
    int status = vog.wait_exit();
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
  VogProcess vog(data_root(), data_file("vog_out.txt"), "-cvogp");
  Display *display = orven_test::x_display();
  Window window = zenkit_test::wait_for_window(display, "Unit Hydrograph - " + names_.basins, 30);
  ASSERT_NE(window, None) << vog.output();
  usleep(500000);
  vog_test::keep_png(zenkit_test::save_window_png(display, window, "vog_process_window"));
  zenkit_test::send_close(display, window);
  EXPECT_EQ(vog.wait_exit(), 0) << vog.output();
}

}  // namespace
