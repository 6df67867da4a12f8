// A program of this tree run as a process by a display test: its argument
// vector and environment given, its standard input empty, its standard
// output and error captured in a file, and the process killed with the
// test.  Every test that runs a program of the tree runs it through this.
#ifndef ORVEN_ZENKIT_PROGRAM_PROCESS_H
#define ORVEN_ZENKIT_PROGRAM_PROCESS_H

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace zenkit_test {

class ProgramProcess {
 public:
  // Runs `program` with `argv` (argv[0] first) in the directory `work`,
  // with the variables of `environment` set (an empty value unsets one);
  // the output goes to `output`.
  ProgramProcess(const std::string &program, const std::vector<std::string> &argv,
                 const std::string &work,
                 const std::vector<std::pair<std::string, std::string>> &environment,
                 const std::string &output)
      : out_(output) {
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // The program goes with the test, whatever ends the test.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(93);
      if (chdir(work.c_str()) != 0) _exit(90);
      for (const auto &variable : environment) {
        if (variable.second.empty())
          unsetenv(variable.first.c_str());
        else
          setenv(variable.first.c_str(), variable.second.c_str(), 1);
      }
      int in = open("/dev/null", O_RDONLY);
      if (in >= 0) dup2(in, 0);
      int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(91);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      execv(program.c_str(), args.data());
      _exit(92);
    }
  }
  ProgramProcess(const ProgramProcess &) = delete;
  ProgramProcess &operator=(const ProgramProcess &) = delete;
  ~ProgramProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string output() const { return orven_test::read_file(out_); }
  // Sends the program the signal `number` (SIGTERM, say), as a user's kill
  // does; wait_exit then reaps it.
  void send(int number) const {
    if (pid_ > 0) kill(pid_, number);
  }
  // Waits until the output holds `text` or the program has ended.
  bool wait_for(const std::string &text, int seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (output().find(text) != std::string::npos) return true;
      if (reaped()) return output().find(text) != std::string::npos;
      usleep(50000);
    }
    return false;
  }
  // The exit status, -1 when it did not end in time or ended by a signal.
  int wait_exit(int seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (reaped()) return exit_status_;
      usleep(50000);
    }
    return -1;
  }

 private:
  // Whether the program has ended (its status then kept in exit_status_).
  bool reaped() {
    if (ended_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    ended_ = true;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  std::string out_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int exit_status_ = -1;
};

}  // namespace zenkit_test

#endif
