// The toolkit's sample program run as a process for the display tests: its
// configuration written to a scratch directory, its output captured, and
// the process killed with the test.  Needs ZENKIT_SAMPLE, the program's path.
#ifndef ORVEN_ZENKIT_SAMPLE_PROCESS_H
#define ORVEN_ZENKIT_SAMPLE_PROCESS_H

#include <string>
#include <utility>
#include <vector>

#include "program_process.h"
#include "test_support.h"

namespace zenkit_test {

class SampleProcess {
 public:
  // The file search's other places (ORVEN_HOME, QUENDA) are the scratch
  // directory too.
  // `extra` adds variables to its environment.
  SampleProcess(const orven_test::ScratchDir &dir, const std::string &config,
                const char *option = "-csmp",
                const std::vector<std::pair<std::string, std::string>> &extra = {})
      : config_written_(write_config(dir, config)),
        process_(ZENKIT_SAMPLE, {"zenkit_sample", option}, dir.path(), environment(dir, extra),
                 dir.file("out.txt")) {}
  std::string output() const { return process_.output(); }
  // Waits until the output holds `text`.
  bool wait_for(const std::string &text, int seconds = 15) {
    return process_.wait_for(text, seconds);
  }
  // The exit status, -1 when it did not end in time or ended by a signal.
  int wait_exit(int seconds = 15) { return process_.wait_exit(seconds); }

 private:
  static std::vector<std::pair<std::string, std::string>> environment(
      const orven_test::ScratchDir &dir,
      const std::vector<std::pair<std::string, std::string>> &extra) {
    std::vector<std::pair<std::string, std::string>> variables = {{"ORVEN_HOME", dir.path()},
                                                                  {"QUENDA", dir.path()}};
    variables.insert(variables.end(), extra.begin(), extra.end());
    return variables;
  }
  static bool write_config(const orven_test::ScratchDir &dir, const std::string &config) {
    orven_test::write_file(dir.file("zenkit_sample.smp"), config);
    return true;
  }
  [[maybe_unused]] bool config_written_;  // before the process starts
  ProgramProcess process_;
};

}  // namespace zenkit_test

#endif
