// Helpers of the canvas's display tests: an application run up to its main
// loop with a graphs window, input through XTEST at a canvas position while
// the application's connection holds the server (other test programs share
// the display and no window manager arranges the windows), and the pixels
// of a pixmap or window read back.
#ifndef ORVEN_ZENKIT_CANVAS_X11_SUPPORT_H
#define ORVEN_ZENKIT_CANVAS_X11_SUPPORT_H

#include <X11/Intrinsic.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <Xm/Xm.h>

#include <string>
#include <vector>

#include "../zenkit_x11_support.h"
#include "test_support.h"
#include "xinternal.h"
#include "zenkit.h"

namespace canvas_test {

// The pixels of a drawable's rectangle, row by row.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned long> values;
  unsigned long at(int x, int y) const {
    return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

inline Pixels read_pixels(Display *display, Drawable drawable, int width, int height) {
  Pixels pixels;
  XImage *image = XGetImage(display, drawable, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.values.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels.values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          XGetPixel(image, x, y);
  XDestroyImage(image);
  return pixels;
}

inline int ignore_menu(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}

// An application (main window made, looped, focused once) with one graphs
// window with a menubar.
class GraphApp {
 public:
  explicit GraphApp(const std::string &title, bool focus = true) {
    orven_test::StdoutCapture quiet;
    argv_.push_back(program_);
    argv_.push_back(nullptr);
    app_ = init_application(nullptr, title.c_str(), 1, argv_.data());
    if (app_ == nullptr) return;
    set_application_data(app_, "READY", "Ready");
    if (make_application(app_) != 0 || xprepare_xloop(app_) != 0) return;
    quiet.stop();
    pump();
    if (focus) first_focus();
  }
  ~GraphApp() {
    if (app_ != nullptr && xwindow_is_live(app_)) {
      orven_test::StdoutCapture quiet;
      free_application(app_);
      quiet.stop();
    }
  }
  void first_focus() {
    XtCallCallbacks(record()->bigform, XmNfocusCallback, nullptr);
    pump();
  }
  // A graphs window with a File menu, half the screen wide and tall.
  ADDR open_graphs(const std::string &title) {
    ADDR graphs = init_graphs(app_, "W", title.c_str());
    if (graphs == nullptr) return nullptr;
    if (add_menubar(graphs, ignore_menu, menu_) <= 0) return nullptr;
    set_window_data(graphs, "WDTH", "0.5");
    set_window_data(graphs, "HGHT", "0.5");
    if (make_graphs(graphs) != 0) return nullptr;
    pump(300);
    return graphs;
  }
  void pump(int milliseconds = 120) {
    zenkit_test::pump(record()->papp->appcontext, display(), milliseconds);
  }
  tXWINDOW *record() const { return static_cast<tXWINDOW *>(app_); }
  Display *display() const { return record()->papp->pmon->display; }
  tMONITOR *monitor() const { return record()->papp->pmon; }
  ADDR handle() const { return app_; }

 private:
  char program_[16] = "canvas_x11";
  std::vector<char *> argv_;
  ADDR app_ = nullptr;
  tXBUTTON menu_[4] = {{0, 0, "", nullptr, nullptr},
                       {1, 0, "File", nullptr, nullptr},
                       {2, 1, "Close", nullptr, nullptr},
                       {0, 0, nullptr, nullptr, nullptr}};
};

// Input to a canvas as a user gives it: the application's connection holds
// the server meanwhile, the window is raised and has the keyboard focus, and
// the application's answer is pumped before the server is let go.
class CanvasInput {
 public:
  CanvasInput(GraphApp *app, tXWINDOW *window)
      : app_(app), window_(window), canvas_(xget_xcanvas_structure(window, nullptr)) {}

  void move(int x, int y) {
    hold();
    root_position(x, y);
    XTestFakeMotionEvent(display(), -1, root_x_, root_y_, CurrentTime);
    release();
  }
  void button(unsigned int number) {
    hold();
    root_position(canvas_->pos_x, canvas_->pos_y);
    XTestFakeMotionEvent(display(), -1, root_x_, root_y_, CurrentTime);
    XTestFakeButtonEvent(display(), number, True, CurrentTime);
    XTestFakeButtonEvent(display(), number, False, CurrentTime);
    release();
  }
  void key(KeySym symbol, bool control = false) {
    hold();
    KeyCode code = XKeysymToKeycode(display(), symbol);
    KeyCode control_code = XKeysymToKeycode(display(), XK_Control_L);
    if (control) XTestFakeKeyEvent(display(), control_code, True, CurrentTime);
    XTestFakeKeyEvent(display(), code, True, CurrentTime);
    XTestFakeKeyEvent(display(), code, False, CurrentTime);
    if (control) XTestFakeKeyEvent(display(), control_code, False, CurrentTime);
    release();
  }

 private:
  Display *display() { return app_->display(); }
  void hold() {
    XGrabServer(display());
    Widget shell = XtParent(window_->bigform);
    XRaiseWindow(display(), XtWindow(shell));
    XSetInputFocus(display(), XtWindow(shell), RevertToParent, CurrentTime);
    XmProcessTraversal(canvas_->widget, XmTRAVERSE_CURRENT);
    XSync(display(), False);
  }
  void release() {
    app_->pump(150);
    XUngrabServer(display());
    XSync(display(), False);
  }
  void root_position(int x, int y) {
    Window child;
    XTranslateCoordinates(display(), canvas_->window, DefaultRootWindow(display()), x, y, &root_x_,
                          &root_y_, &child);
  }
  GraphApp *app_;
  tXWINDOW *window_;
  tXCANVAS *canvas_;
  int root_x_ = 0, root_y_ = 0;
};

}  // namespace canvas_test

#endif
