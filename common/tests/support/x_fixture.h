// Real Motif widgets on the test display (Xvfb, DISPLAY from scripts/test).
// The display and the application context are opened once per test program;
// each test gets a realized top-level shell of its own.  Events are pumped by
// hand: no test enters the main loop.
#ifndef ORVEN_TEST_X_FIXTURE_H
#define ORVEN_TEST_X_FIXTURE_H

#include <gtest/gtest.h>
#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace orven_test {

// How long a window test waits for what it checks to come about (the
// server's answer, a window manager's framing or restacking, another
// program's window): generous, for a busy machine; a test that passes goes
// on as soon as it holds.
constexpr std::chrono::seconds window_wait{30};

// Asks `done` every 10 ms until it holds or `limit` has passed;
// returns whether it held.  `done` does the pumping or the round trip that
// brings the answer.
template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds limit = window_wait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(10000);
  }
}

// The application context, opened on first use with fallback resources that
// give the font tags "DEFAULT", "LIST" and "FIXED" (Latin-1 fonts); null when
// the display cannot be opened.
XtAppContext x_application();
Display *x_display();

// Dispatches events until the display has nothing left for us and every
// shell of the test that is on its way to the screen is mapped (a window
// manager maps them late): at most `window_wait`, and not at all while our
// connection holds the server (the manager cannot act then).
void pump_events();

// Unmaps a popped-up shell that a test sets aside (so that a click reaches
// what it covers) and maps it again; pumps do not wait for a shell that is
// set aside.  The caller pumps its own connection after each.
void set_aside(Widget shell);
void bring_back(Widget shell);

// The first widget named `name` under `root`, searching normal and pop-up
// children (dialog shells) depth first; null when there is none.
Widget find_widget(Widget root, const std::string &name);

// Texts of an XmList's items (read with the font tag "LIST").
std::vector<std::string> list_items(Widget list);
// Text of an XmLabel's label string (font tag "DEFAULT").
std::string label_text(Widget label);
// Text of a compound string read with `tag`, line breaks as "\n".
std::string compound_text(XmString string, const char *tag);

// Sends the window manager's close request (WM_DELETE_WINDOW) to `shell`.
void close_by_window_manager(Widget shell);

// Clicks mouse button 1 in the middle of `widget` through XTEST, as a user
// would, and dispatches what follows.
void click_widget(Widget widget);
// The same with `button` at (x, y) of the widget.
void click_at(Widget widget, int x, int y, unsigned int button = 1);

// Holds the server on the connection `dpy` (XGrabServer) and lets it go
// again; whether that connection holds it now.  While it does no other
// client is served, a window manager among them: a pump does not wait for
// shells to be mapped then.
void hold_server(Display *dpy);
void release_server(Display *dpy);
bool server_held(Display *dpy);

// Raises the widget's shell and holds the server (of the widget's display
// connection, through hold_server: let go of it with release_server) once
// no other window covers the shell's window, so that what follows reaches
// it; a window manager gets up to `window_wait` to restack its frame.  The
// shell's own dialogs, which the manager keeps above it, do not count.
void raise_and_hold(Widget widget);
// The same once no other window holds the point (x, y) of the widget's
// window: a dialog the manager keeps above its parent may cover part of it.
void raise_and_hold_at(Widget widget, int x, int y);
// After a click faked while the connection `dpy` holds the server:
// dispatches the events of the application `context` until the button's
// release has come.  Returns true when it came with the server still held;
// false when another client had taken the click (a window manager's
// click-to-focus grab replays it only once the server is free): the server
// is then let go of, and the click waited for up to `window_wait`.
bool await_click(Display *dpy, XtAppContext context);

// Whether a shell of the connection `dpy` (the fixture's or a toolkit
// application's) is on its way to the screen and not there yet: under a
// window manager a shell is mapped only once the manager has framed it.
// A top-level shell counts until it has been mapped or is unmapped (by
// the program or, iconified, by the manager), and again once it is mapped
// again; a pop-up shell while it is popped up (one the program unmaps
// itself while popped up counts on).  None does while `dpy` holds the
// server (nothing can be mapped then).
bool shells_awaiting_map(Display *dpy);

// Whether the widget's window is on the screen (mapped with its ancestors).
bool is_viewable(Widget widget);

// The image of the pointer's cursor while the pointer is over the middle of
// `widget`, as the server shows it (XFixes); empty when XFixes is not there.
// Given the image a test expects, it looks again until the server shows it
// (another program's pointer grab hides ours for a moment), at most
// `window_wait`.  Animated cursors are loaded as their first frame in test
// programs, so that one image stands for each cursor.
std::vector<unsigned long> cursor_under(Widget widget,
                                        const std::vector<unsigned long> &expected = {});
// The image of font cursor `shape` (XC_watch, ...); -1 the screen's default.
std::vector<unsigned long> font_cursor_image(int shape);

// Saves the whole screen as an xwd file in TMPDIR; returns its path ("" on failure).
std::string save_screenshot(const std::string &name);

// A widget's place in its parent and its size.
struct Geometry {
  int x, y, width, height;
};
Geometry geometry_of(Widget widget);

// Points the fixture (and a toolkit application, which opens the display
// DISPLAY names) at the 8-bit display of ORVEN_TEST_DISPLAY8; without one
// DISPLAY is unset, so that the display tests skip.  For a test program's
// static initialisation, before any display is opened; returns true.
bool use_eight_bit_display();

// Saves the window's contents as an RGB PNG in TMPDIR (or /tmp); returns its
// path, "" on failure.  Works on TrueColor and colormapped visuals alike.
std::string save_window_png(Display *display, Window window, const std::string &name);

// What a user would find wrong in the layout under `parent`: a managed
// widget that sticks out of its parent (which clips it), a widget that
// draws over the text of a label, toggle, button, text field or scale (a
// composite draws through its children), a label, toggle or button smaller
// than its text needs (the text is cut), a text field whose text ends past
// the field's visible area.  One line per fault naming the widgets; empty
// when the layout holds.
std::vector<std::string> layout_faults(Widget parent);

// Sets the font that the tag `tag` stands for in the render tables of
// widgets made from now on (on `widget`'s display), as a user's resources
// would; `font` is an XLFD name.
void use_font_for_tag(Widget widget, const std::string &tag, const std::string &font);

// Each test gets `top_`, a realized top-level shell holding a form `form_`;
// a failed test leaves a screenshot in TMPDIR.  Tests skip without a display.
class XTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Widget top_ = nullptr;
  Widget form_ = nullptr;
};

}  // namespace orven_test

#endif
