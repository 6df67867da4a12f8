// Whether the window manager of DISPLAY still answers its clients: a small
// window asked for must be framed and shown by it within the seconds given
// (default 20).  A manager that has stopped answering leaves every window a
// test maps unshown, and the test then fails for a reason not its own;
// scripts/on-test-display asks this before each window test.
//
// Exit status: 0 shown, 1 not shown in time, 2 the display cannot be opened.
#include <X11/Xlib.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0,
                                            BlackPixel(display, DefaultScreen(display)),
                                            BlackPixel(display, DefaultScreen(display)));
  XStoreName(display, window, "window manager probe");
  XMapWindow(display, window);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  bool shown = false;
  for (;;) {
    XWindowAttributes attributes;
    shown = XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable;
    if (shown || std::chrono::steady_clock::now() >= deadline) break;
    usleep(10000);
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return shown ? 0 : 1;
}
