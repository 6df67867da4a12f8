// The launcher run as a process by the tests: on the test displays against
// the cluster, its configuration in the installation's bin/RFC, the
// programs it starts stand-ins on its search path.
#ifndef ORVEN_KARVEL_PROCESS_H
#define ORVEN_KARVEL_PROCESS_H

#include "karvel_session.h"
#include "program_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

namespace karvel_test {

// The launcher run in `work` with ORVEN_HOME (and QUENDA) `home` and the
// stand-ins of `bin` first on its search path.
class LauncherProcess : public zenkit_test::ProgramProcess {
 public:
  LauncherProcess(const std::string &work, const std::string &home, const std::string &bin,
                  const std::vector<std::string> &options, const std::string &display = "")
      : ProgramProcess(KARVEL_PROGRAM, arguments(options), work,
                       {{"ORVEN_HOME", home},
                        {"QUENDA", home},
                        {"PATH", bin + ":" + environment("PATH")},
                        {"DISPLAY", !display.empty() ? display : environment("DISPLAY")}},
                       work + "/karvel.out") {}

 private:
  static std::string environment(const char *name) {
    const char *value = getenv(name);
    return value != nullptr ? value : "";
  }
  static std::vector<std::string> arguments(const std::vector<std::string> &options) {
    std::vector<std::string> argv = {"karvel"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }
};

inline std::string identity_lines() {
  return "KARVEL Launcher Version 1.05 - Dec 09, 2006\nCompiled: ";
}

class KarvelProcess : public layers_test::WorldTest {
 protected:
  void SetUp() override {
    layers_test::WorldTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const char *display = getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no X display";
    karvel_test::write_stand_ins(bin_.path(), records_.path());
    home_ = root_.path() + "/home";
    for (const std::string &dir :
         {home_, home_ + "/bin", home_ + "/bin/RFC", home_ + "/color_tables"})
      mkdir(dir.c_str(), 0755);
  }

  std::string rfc(const std::string &name) const { return home_ + "/bin/RFC/" + name; }
  std::string configuration() const {
    return "DATABASE = " + database_name() + "\nSCHEMA = " + schema() + "\n";
  }
  // Runs the launcher to its end; its status, its output in *out.
  int run(const std::vector<std::string> &options, std::string *out) {
    LauncherProcess karvel(work_.path(), home_, bin_.path(), options);
    int status = karvel.wait_exit();
    *out = karvel.output();
    return status;
  }
  // The lines the stand-in `name` recorded, waiting for one.
  std::vector<std::string> started(const std::string &name) {
    std::string text;
    orven_test::wait_until([&] {
      text = orven_test::read_file(records_.file(name + ".log"));
      return !text.empty();
    });
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  orven_test::ScratchDir root_, bin_, records_, work_;
  std::string home_;
};

}  // namespace karvel_test

#endif
