// Runs KARVEL_systems as a process for the process tests: the argument
// vector in; exit status and standard output out.  Standard input is empty,
// so every "Press Enter" pause passes at once.
#ifndef ORVEN_PROGRAM_RUN_H
#define ORVEN_PROGRAM_RUN_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orven_test {

struct program_outcome {
  int status = -1;  // exit status, -1 when the program did not exit
  std::string out;  // standard output
};

// A program started and not yet waited for: its process and the read end
// of its standard output.
struct running_program {
  pid_t pid = -1;
  int out = -1;
  std::string read_so_far;
};

// environment: extra NAME=value settings on top of this process's own.
inline running_program start_program(const std::string &program,
                                     const std::vector<std::string> &words,
                                     const std::vector<std::string> &environment = {}) {
  running_program started;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return started;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    for (const std::string &setting : environment) putenv(const_cast<char *>(setting.c_str()));
    std::vector<char *> argv = {const_cast<char *>(program.c_str())};
    for (const std::string &word : words) argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(126);
  }
  close(pipe_ends[1]);
  started.pid = pid;
  started.out = pipe_ends[0];
  return started;
}

// Reads the program's output until it holds `text` or the output ends;
// whether it does.
inline bool wait_for_output(running_program *running, const std::string &text) {
  char buffer[4096];
  ssize_t n;
  while (running->read_so_far.find(text) == std::string::npos &&
         (n = read(running->out, buffer, sizeof buffer)) > 0)
    running->read_so_far.append(buffer, static_cast<size_t>(n));
  return running->read_so_far.find(text) != std::string::npos;
}

// The rest of its output, then its exit status.
inline program_outcome finish_program(running_program *running) {
  program_outcome result;
  if (running->pid < 0) return result;
  result.out = running->read_so_far;
  char buffer[4096];
  ssize_t n;
  while ((n = read(running->out, buffer, sizeof buffer)) > 0)
    result.out.append(buffer, static_cast<size_t>(n));
  close(running->out);
  int status = 0;
  waitpid(running->pid, &status, 0);
  running->pid = -1;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

inline program_outcome run_program(const std::string &program,
                                   const std::vector<std::string> &words,
                                   const std::vector<std::string> &environment = {}) {
  running_program running = start_program(program, words, environment);
  return finish_program(&running);
}

// The block the program prints for a note or an error without function.
inline std::string note_block(const std::string &text) {
  return "Module:    KARVEL_systems\n" + text + "\n\n";
}

}  // namespace orven_test

#endif
