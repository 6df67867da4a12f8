/*
 * Runs a body in a forked child that receives its own syslog datagrams, and brings them back to
 * the parent as framed records over a pipe. The child reports either a skip reason, when a setup
 * step fails, or one frame per datagram after the body has returned. The parent reads frames until
 * the pipe closes, parses them, reaps the child, and then collects the body's standard output from
 * a file in a temporary directory. That order matters: the pipe is drained before the wait, and
 * the file is read only once the child is gone.
 */
#include "syslog_capture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <regex.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orven_test {

namespace {

// Frames on the pipe from the child: a kind byte, a 32-bit length, the bytes.
constexpr char FRAME_SKIP = 'S';
constexpr char FRAME_LINE = 'L';

// Carries on after short writes and interrupted calls. Any other error ends it silently, and the
// reader then sees a truncated frame.
void write_all(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// The length goes out in the machine's own byte order, which suffices because both ends are the
// same program on either side of a fork.
void send_frame(int fd, char kind, const std::string &payload) {
  uint32_t size = static_cast<uint32_t>(payload.size());
  write_all(fd, &kind, 1);
  write_all(fd, &size, sizeof size);
  write_all(fd, payload.data(), payload.size());
}

// False means end of file as well as an error, which is how the parent's loop learns that the
// child has finished.
bool read_all(int fd, void *data, size_t size) {
  char *p = static_cast<char *>(data);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Call it straight after the failing call, while errno still belongs to it. _exit leaves without
// running the exit handlers inherited from the test program.
[[noreturn]] void child_skip(int fd, const std::string &what) {
  send_frame(fd, FRAME_SKIP, what + ": " + strerror(errno));
  _exit(0);
}

// The child: private mounts, our socket at /dev/log, the body, then every
// datagram that arrived back to the parent.
[[noreturn]] void run_child(const std::function<void()> &body, const std::string &socket_path,
                            const std::string &stdout_path, int report_fd) {
  if (unshare(CLONE_NEWNS) != 0) child_skip(report_fd, "unshare(CLONE_NEWNS)");
  // Nothing mounted from here on reaches the machine's own namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    child_skip(report_fd, "making mounts private");

  // Bound before the body runs, so its datagrams queue here until they are read after it returns.
  int receiver = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (receiver < 0) child_skip(report_fd, "socket");
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  if (bind(receiver, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0)
    child_skip(report_fd, "bind " + socket_path);

  struct stat status;
  if (stat("/dev/log", &status) != 0) {
    // No system log socket to cover: give this namespace a /dev of its own
    // with an empty mount point for ours.
    if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755,size=64k") != 0)
      child_skip(report_fd, "mounting a private /dev");
    // A bind mount needs an existing target, and an empty regular file will do for a socket.
    int point = open("/dev/log", O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (point < 0) child_skip(report_fd, "creating /dev/log");
    close(point);
  }
  if (mount(socket_path.c_str(), "/dev/log", nullptr, MS_BIND, nullptr) != 0)
    child_skip(report_fd, "bind-mounting the socket over /dev/log");

  int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out >= 0) {
    // The copy on descriptor 1 does not inherit O_CLOEXEC, so programs started by the body write
    // to the file too.
    dup2(out, 1);
    close(out);
  }
  body();
  // _exit does not flush stdio, so buffered text would be lost without this.
  fflush(stdout);

  char buffer[65536];
  for (;;) {
    // Each call takes one datagram. Not waiting makes an empty queue an error, which ends the
    // loop.
    ssize_t n = recv(receiver, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    send_frame(report_fd, FRAME_LINE, std::string(buffer, static_cast<size_t>(n)));
  }
  _exit(0);
}

}  // namespace

bool parse_syslog_line(const std::string &raw, syslog_line *line) {
  // The C library's matcher (GCC 12 to 14 warn falsely inside std::regex
  // when optimising with the sanitizers) on the header; the message is the
  // rest of the line, whatever its bytes.
  regex_t form;
  if (regcomp(&form,
              "^<([0-9]+)>[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} "
              "([^[]*)\\[([0-9]+)\\]: ",
              REG_EXTENDED) != 0)
    return false;
  // Entry 0 spans the whole header, and 1 to 3 are the code, ident and pid. "<131>May  6 10:00:00
  // prog[42]: hello" gives facility 128 (LOG_LOCAL0), priority 3 (LOG_ERR), ident "prog", pid 42
  // and message "hello".
  regmatch_t match[4];
  const bool header = regexec(&form, raw.c_str(), 4, match, 0) == 0;
  regfree(&form);
  if (!header) return false;
  const auto part = [&](int i) {
    return raw.substr(static_cast<size_t>(match[i].rm_so),
                      static_cast<size_t>(match[i].rm_eo - match[i].rm_so));
  };
  int code = std::stoi(part(1));
  line->raw = raw;
  line->facility = code & LOG_FACMASK;
  line->priority = LOG_PRI(code);
  line->ident = part(2);
  line->pid = std::stol(part(3));
  line->message = raw.substr(static_cast<size_t>(match[0].rm_eo));
  return true;
}

// The body runs in a copy of the process, so variables it changes keep their old values in the
// caller. Results have to come back through the log, standard output or the exit status.
syslog_capture_result capture_syslog(const std::function<void()> &body) {
  syslog_capture_result result;
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orven_log_XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) {
    result.reason = std::string("cannot create a directory for the log socket: ") + strerror(errno);
    return result;
  }
  const std::string directory = pattern;
  const std::string socket_path = directory + "/log";
  const std::string stdout_path = directory + "/stdout";
  // The path must fit sun_path with its terminating null, otherwise run_child would bind a
  // truncated name.
  if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    rmdir(directory.c_str());
    result.reason = "socket path too long: " + socket_path;
    return result;
  }

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    rmdir(directory.c_str());
    result.reason = std::string("pipe: ") + strerror(errno);
    return result;
  }
  // Text still buffered at the fork would exist in both processes, and the child would flush its
  // copy into the captured output.
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    run_child(body, socket_path, stdout_path, pipe_fds[1]);
  }
  // While the parent held this end open, its reads would never see end of file.
  close(pipe_fds[1]);
  if (child < 0) {
    close(pipe_fds[0]);
    rmdir(directory.c_str());
    result.reason = std::string("fork: ") + strerror(errno);
    return result;
  }

  bool skipped = false;
  for (;;) {
    char kind;
    uint32_t size;
    if (!read_all(pipe_fds[0], &kind, 1) || !read_all(pipe_fds[0], &size, sizeof size)) break;
    std::string payload(size, '\0');
    if (size > 0 && !read_all(pipe_fds[0], &payload[0], size)) break;
    if (kind == FRAME_SKIP) {
      skipped = true;
      result.reason = payload;
    } else {
      syslog_line line;
      // A datagram in another form is kept with only raw set.
      if (!parse_syslog_line(payload, &line)) line.raw = payload;
      result.lines.push_back(line);
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is reported as shells do it: signal 11 gives 139.
  result.child_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  std::ifstream in(stdout_path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  result.child_stdout = text.str();
  unlink(stdout_path.c_str());
  unlink(socket_path.c_str());
  rmdir(directory.c_str());
  // This stays true when the body crashes, so child_status has to be checked as well.
  result.ran = !skipped;
  return result;
}

}  // namespace orven_test
