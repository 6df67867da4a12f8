// A display of a test's own: an Xvfb with openbox on the tests' window
// manager configuration, which the test can end under a program, as a
// user's X server goes away under the programs on it.  The server and its
// manager go with the test, whatever ends the test.
#ifndef ORVEN_ZENKIT_PRIVATE_DISPLAY_H
#define ORVEN_ZENKIT_PRIVATE_DISPLAY_H

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_support.h"
#include "x_fixture.h"

namespace zenkit_test {

class PrivateDisplay {
 public:
  // Starts the server (`depth` bits a pixel) and openbox with the
  // configuration file `manager_config`; display() is null when either did
  // not come (the reason in why()).
  PrivateDisplay(const std::string &manager_config, int depth = 24) {
    int number[2];
    if (pipe(number) != 0) {
      why_ = "no pipe";
      return;
    }
    const pid_t parent = getpid();
    fflush(nullptr);
    server_ = fork();
    if (server_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(93);
      close(number[0]);
      const int out = open((work_.path() + "/xvfb.log").c_str(), O_WRONLY | O_CREAT, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      const std::string fd = std::to_string(number[1]);
      const std::string screen = "1280x1024x" + std::to_string(depth);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", static_cast<char *>(nullptr));
      _exit(92);
    }
    close(number[1]);
    // The server writes its number once it takes clients; a server that
    // fails closes the pipe unwritten.
    std::string text;
    char c = 0;
    for (ssize_t got; (got = read(number[0], &c, 1)) != 0 && c != '\n';) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      text += c;
    }
    close(number[0]);
    if (server_ < 0 || text.empty()) {
      why_ = "Xvfb named no display: " + orven_test::read_file(work_.path() + "/xvfb.log");
      return;
    }
    name_ = ":" + text;
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) {
      why_ = "display " + name_ + " does not open";
      return;
    }
    manager_ = fork();
    if (manager_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(93);
      const int out = open((work_.path() + "/openbox.log").c_str(), O_WRONLY | O_CREAT, 0644);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      setenv("DISPLAY", name_.c_str(), 1);
      setenv("XDG_CONFIG_HOME", work_.path().c_str(), 1);
      setenv("XDG_CACHE_HOME", work_.path().c_str(), 1);
      execlp("openbox", "openbox", "--sm-disable", "--config-file", manager_config.c_str(),
             static_cast<char *>(nullptr));
      _exit(92);
    }
    // The manager holds the screen once the root names its check window.
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    const bool held = orven_test::wait_until(
        [&] {
          Atom type = None;
          int format = 0;
          unsigned long items = 0, after = 0;
          unsigned char *data = nullptr;
          const bool named =
              XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False,
                                 XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
              items == 1;
          if (data != nullptr) XFree(data);
          return named;
        },
        std::chrono::seconds(30));
    if (!held) {
      why_ = "openbox did not take display " + name_ + ": " +
             orven_test::read_file(work_.path() + "/openbox.log");
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
  PrivateDisplay(const PrivateDisplay &) = delete;
  PrivateDisplay &operator=(const PrivateDisplay &) = delete;
  ~PrivateDisplay() { end_server(); }

  // The test's own connection (null once the server is ended).
  Display *display() const { return display_; }
  const std::string &name() const { return name_; }
  const std::string &why() const { return why_; }

  // The server killed (SIGKILL), as a crashed one goes, and reaped with its
  // manager, which ends with its display.  The test's own connection is
  // closed first: its loss would end the test.
  void end_server() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
    for (pid_t *pid : {&server_, &manager_}) {
      if (*pid <= 0) continue;
      kill(*pid, SIGKILL);
      waitpid(*pid, nullptr, 0);
      *pid = -1;
    }
  }

 private:
  orven_test::ScratchDir work_;
  pid_t server_ = -1, manager_ = -1;
  std::string name_, why_;
  Display *display_ = nullptr;
};

// The server closes the connection of the client that made `window`, as
// xkill does, once that client is seen to be `program` (by its class
// hint's name): never the window manager.
inline void kill_client_of(Display *display, Window window, const std::string &program) {
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(display, window, &hint));
  const std::string name = hint.res_name != nullptr ? hint.res_name : "";
  XFree(hint.res_name);
  XFree(hint.res_class);
  ASSERT_EQ(name, program);
  XKillClient(display, window);
  XSync(display, False);
}

}  // namespace zenkit_test

#endif
