// The toolkit's sample program run as a process for the display tests: its
// configuration written to a scratch directory, its output captured, and
// the process killed with the test.  Needs ZENKIT_SAMPLE, the program's path.
#ifndef ORVEN_ZENKIT_SAMPLE_PROCESS_H
#define ORVEN_ZENKIT_SAMPLE_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace zenkit_test {

class SampleProcess {
 public:
  SampleProcess(const orven_test::ScratchDir &dir, const std::string &config,
                const char *option = "-csmp")
      : out_(dir.file("out.txt")) {
    orven_test::write_file(dir.file("zenkit_sample.smp"), config);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // The program goes with the test, whatever ends the test.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(93);
      if (chdir(dir.path().c_str()) != 0) _exit(90);
      // The file search's other places: the scratch directory too.
      setenv("ORVEN_HOME", dir.path().c_str(), 1);
      setenv("QUENDA", dir.path().c_str(), 1);
      int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(91);
      dup2(fd, 1);
      dup2(fd, 2);
      execl(ZENKIT_SAMPLE, "zenkit_sample", option, static_cast<char *>(nullptr));
      _exit(92);
    }
  }
  ~SampleProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string output() const { return orven_test::read_file(out_); }
  // Waits until the output holds `text`.
  bool wait_for(const std::string &text, int seconds = 15) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (output().find(text) != std::string::npos) return true;
      usleep(50000);
    }
    return false;
  }
  // The exit status, -1 when it did not end in time or ended by a signal.
  int wait_exit(int seconds = 15) {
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

}  // namespace zenkit_test

#endif
