// Helpers of the toolkit's display tests: pumping the events of the
// application under test (it has a display connection and an application
// context of its own), finding another program's window, sending the window
// manager's close, and saving a window as a PNG image.
#ifndef ORVEN_ZENKIT_X11_SUPPORT_H
#define ORVEN_ZENKIT_X11_SUPPORT_H

#include <X11/Intrinsic.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <Xm/Xm.h>

#include "x_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zenkit_test {

// Dispatches the application's pending events (X events, timers, inputs).
inline void dispatch(XtAppContext context, Display *display) {
  XSync(display, False);
  while (XtAppPending(context) & (XtIMXEvent | XtIMTimer | XtIMAlternateInput))
    XtAppProcessEvent(context, XtIMXEvent | XtIMTimer | XtIMAlternateInput);
}

// Dispatches the application's events for about `milliseconds`, then until
// every one of its shells on its way to the screen is there (a window
// manager maps them late, once framed; see shells_awaiting_map), at most
// `window_wait` more.
inline void pump(XtAppContext context, Display *display, int milliseconds = 120) {
  for (int waited = 0; waited <= milliseconds; waited += 10) {
    dispatch(context, display);
    usleep(10000);
  }
  orven_test::wait_until([&] {
    dispatch(context, display);
    return !orven_test::shells_awaiting_map(display);
  });
  dispatch(context, display);
}

// Dispatches the application's events until `done()` holds, at most
// `seconds`; returns whether it held.  For what comes from another client
// (a window manager's answer to a resize) at an unknown moment.
template <typename Done>
bool pump_until(XtAppContext context, Display *display, Done done,
                int seconds = static_cast<int>(orven_test::window_wait.count())) {
  return orven_test::wait_until(
      [&] {
        dispatch(context, display);
        return done();
      },
      std::chrono::seconds(seconds));
}

inline int ignore_x_error(Display *, XErrorEvent *) {
  return 0;
}

namespace detail {

// The window named `name` at or below `window`, at most `depth` levels down.
inline Window named_below(Display *display, Window window, const std::string &name, int depth) {
  char *window_name = nullptr;
  if (XFetchName(display, window, &window_name) && window_name != nullptr) {
    bool same = name == window_name;
    XFree(window_name);
    if (same) return window;
  }
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (depth == 0 || !XQueryTree(display, window, &root, &parent, &children, &count)) return None;
  Window found = None;
  for (unsigned int i = 0; i < count && found == None; ++i)
    found = named_below(display, children[i], name, depth - 1);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace detail

// The top-level window whose name is `name`: a child of the root, or under a
// window manager the client window inside the manager's frame; None when
// there is none.  Other programs' windows come and go meanwhile.
inline Window window_named(Display *display, const std::string &name) {
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int count = 0;
  Window found = None;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) {
    XSetErrorHandler(previous);
    return None;
  }
  // A frame holds the client a level or two down (openbox: frame, client).
  for (unsigned int i = 0; i < count && found == None; ++i)
    found = detail::named_below(display, children[i], name, 2);
  if (children != nullptr) XFree(children);
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

// The viewable top-level window named `name` once there is one, at most
// `seconds`; None when none came.
inline Window wait_for_window(Display *display, const std::string &name,
                              int seconds = static_cast<int>(orven_test::window_wait.count())) {
  Window window = None;
  const bool shown = orven_test::wait_until(
      [&] {
        window = window_named(display, name);
        XWindowAttributes attributes;
        XErrorHandler previous = XSetErrorHandler(ignore_x_error);
        bool viewable = window != None && XGetWindowAttributes(display, window, &attributes) &&
                        attributes.map_state == IsViewable;
        XSync(display, False);
        XSetErrorHandler(previous);
        return viewable;
      },
      std::chrono::seconds(seconds));
  return shown ? window : None;
}

// The window manager's close request (WM_DELETE_WINDOW) to a shell's window;
// a window gone meanwhile is no error of the test.
inline void send_close(Display *display, Window window) {
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XSetErrorHandler(previous);
}

// Clicks mouse button `button` in the middle of `widget` (a gadget draws in
// its parent's window) through XTEST, then pumps the application's events.
// Other test programs share the display: the server is held while the
// widget's shell is on top and the click lands.
inline void click(XtAppContext context, Widget widget, unsigned int button = 1) {
  Dimension width = 0, height = 0;
  XtVaGetValues(widget, "width", &width, "height", &height, NULL);
  // The click may destroy the widget (a dialog's button).
  Display *display = XtDisplayOfObject(widget);
  orven_test::click_at(widget, width / 2, height / 2, button);
  pump(context, display, 200);
}

// Whether keys pressed now reach `widget`: the toolkit has moved its own
// focus onto the widget and the X input focus lies in the widget's shell
// (the window manager has given it the focus).  After a click on a text
// box both take a moment on a loaded machine; keys sent before then are
// lost to another window.
inline bool has_keyboard_focus(Widget widget) {
  if (XmGetFocusWidget(widget) != widget) return false;
  Widget shell = widget;
  while (shell != nullptr && !XtIsShell(shell)) shell = XtParent(shell);
  if (shell == nullptr || XtWindow(shell) == 0) return false;
  Display *display = XtDisplay(widget);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  for (Window w = focus; w != 0 && w != PointerRoot;) {
    if (w == XtWindow(shell)) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    if (parent == root) return false;
    w = parent;
  }
  return false;
}

// Saves the window's contents as an RGB PNG in TMPDIR (or /tmp); returns its
// path, "" on failure.
inline std::string save_window_png(Display *display, Window window, const std::string &name) {
  return orven_test::save_window_png(display, window, name);
}

// --- another program's windows ---

// Gives another program's `window` the input focus, as a user's click on it
// would, until `done()` holds: again every 300 ms, as the window manager may
// take the focus back while it frames the window; at most `window_wait`.
template <typename Done>
bool focus_until(Display *display, Window window, Done done) {
  auto next = std::chrono::steady_clock::now();
  return orven_test::wait_until([&] {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= next) {
      XErrorHandler previous = XSetErrorHandler(ignore_x_error);
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
      XSync(display, False);
      XSetErrorHandler(previous);
      next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    }
    return false;
  });
}

// Presses keys on the display, one after the other, as a user at the
// keyboard of the window that has the focus.
inline void press(Display *display, std::initializer_list<KeySym> keys) {
  for (KeySym sym : keys) {
    KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    usleep(300000);
  }
}

// Clicks at (x, y) of another program's top-level `window` once it is the
// window under that point: the server is held from the check to the click,
// so that no other test's window comes between.  False when it stays
// covered for `window_wait`.
inline bool click_on_top(Display *display, Window window, int x, int y) {
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  Window root = DefaultRootWindow(display), child = None;
  int root_x = 0, root_y = 0;
  bool clicked = false;
  orven_test::wait_until([&] {
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    // The window manager restacks the frame only while the server is free.
    usleep(100000);
    XGrabServer(display);
    XTranslateCoordinates(display, window, root, x, y, &root_x, &root_y, &child);
    // The window under the point, as deep as it goes.
    Window under = root, next = None;
    int wx = 0, wy = 0;
    for (;;) {
      if (!XTranslateCoordinates(display, root, under, root_x, root_y, &wx, &wy, &next) ||
          next == None)
        break;
      under = next;
      if (under == window) break;
    }
    Window w = under;
    bool inside = false;
    for (int depth = 0; depth < 8 && w != None && w != root; ++depth) {
      if (w == window) inside = true;
      Window r = None, parent = None, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display, w, &r, &parent, &children, &count)) break;
      if (children != nullptr) XFree(children);
      w = parent;
    }
    if (inside) {
      XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
      XTestFakeButtonEvent(display, 1, True, CurrentTime);
      XTestFakeButtonEvent(display, 1, False, CurrentTime);
      clicked = true;
    }
    XUngrabServer(display);
    XSync(display, False);
    return clicked;
  });
  XSetErrorHandler(previous);
  usleep(500000);
  return clicked;
}

// The viewable override-redirect windows at the top of the screen's tree:
// menus' pop-ups among them.
inline std::vector<Window> shown_overrides(Display *display) {
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  std::vector<Window> shown;
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) && a.override_redirect &&
          a.map_state == IsViewable)
        shown.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return shown;
}

// Whether the square of 2 * `half` + 1 pixels around (x, y) of `window`
// shows more than one colour: a title's text drawn on its bar.
inline bool drawn_around(Display *display, Window window, int x, int y, int half) {
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  bool drawn = false;
  XWindowAttributes a;
  if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable) {
    const int left = std::max(0, x - half), top = std::max(0, y - half);
    const int width = std::min(a.width, x + half + 1) - left;
    const int height = std::min(a.height, y + half + 1) - top;
    XImage *image = width > 0 && height > 0
                        ? XGetImage(display, window, left, top, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height), AllPlanes, ZPixmap)
                        : nullptr;
    if (image != nullptr) {
      const unsigned long first = XGetPixel(image, 0, 0);
      for (int row = 0; row < height && !drawn; ++row)
        for (int column = 0; column < width && !drawn; ++column)
          drawn = XGetPixel(image, column, row) != first;
      XDestroyImage(image);
    }
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return drawn;
}

// Posts the pull-down of the menubar title at (x, y) of another program's
// `window`, as a user does: once the title is drawn (a program draws its
// window a while after mapping it, and a press on a bar not yet ready can
// be lost), a click on it, and another when no pull-down is shown within
// 5 s, for up to `window_wait`.  True once a new pop-up is on the screen.
inline bool post_menu(Display *display, Window window, int x, int y) {
  orven_test::wait_until([&] { return drawn_around(display, window, x, y, 12); });
  const std::vector<Window> before = shown_overrides(display);
  auto posted = [&] {
    for (Window w : shown_overrides(display))
      if (std::find(before.begin(), before.end(), w) == before.end()) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + orven_test::window_wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!click_on_top(display, window, x, y)) return false;
    if (orven_test::wait_until(posted, std::chrono::seconds(5))) return true;
  }
  return false;
}

}  // namespace zenkit_test

#endif
