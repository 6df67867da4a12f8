// What the viewer engine's benchmarks share: timing, the bytes a process
// has read, the peer programs run with their argument vectors, and the
// surface their rasters hold.
#ifndef ORVEN_DISPLAY_BENCH_SUPPORT_H
#define ORVEN_DISPLAY_BENCH_SUPPORT_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace display_bench {

inline double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Bytes this process has read through read() and its kin so far.
inline long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// The path of `program` on PATH, or "" when it is not installed.
inline std::string on_path(const char *program) {
  const char *path = getenv("PATH");
  std::string list = path ? path : "";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string candidate = list.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs a program with its argument vector, quietly; milliseconds or -1.
// posix_spawn shares the address space until the program starts, so the
// benchmark's own buffers are not made copy-on-write by the peer's start
// (a fork would make the next drawing pay a fault on every page).
inline double run_tool(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  fflush(stdout);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return since(start);
}

// A smooth surface with a little noise, as a DEM of whole metres, level
// over runs of 8 cells along a row so that run-length compression pays.
inline int32_t surface(int32_t row, int32_t column) {
  const int32_t run = column / 8 * 8;
  return static_cast<int32_t>(std::floor(1500.0 +
                                         800.0 * std::sin(row * 0.0031) * std::cos(run * 0.0023) +
                                         (row * 7 + run * 13) % 17));
}

}  // namespace display_bench

#endif
