// Helpers of the canvas's display tests: an application run up to its main
// loop with a graphs window, input through XTEST at a canvas position while
// the application's connection holds the server (other test programs share
// the display), and the pixels of a pixmap or window read back.
#ifndef ORVEN_ZENKIT_CANVAS_X11_SUPPORT_H
#define ORVEN_ZENKIT_CANVAS_X11_SUPPORT_H

#include <X11/Intrinsic.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <Xm/Xm.h>

#include <gtest/gtest.h>

#include <cstring>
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
// window with a menubar.  `setup`, when given, shapes the main window before
// it is made (a map viewer's keys, say); when it fails nothing is made.
class GraphApp {
 public:
  explicit GraphApp(const std::string &title, bool focus = true, bool (*setup)(ADDR) = nullptr) {
    orven_test::StdoutCapture quiet;
    argv_.push_back(program_);
    argv_.push_back(nullptr);
    app_ = init_application(nullptr, title.c_str(), 1, argv_.data());
    if (app_ == nullptr) return;
    set_application_data(app_, "READY", "Ready");
    if (setup != nullptr && !setup(app_)) return;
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

// Input to a canvas as a user gives it.  The application's connection holds
// the server for the object's lifetime, with its window raised and given
// the keyboard focus: other programs share the display, and a rubber band
// drawn in XOR on the window would be lost to another program's window
// passing over it.  Each step pumps the application's answer.
class CanvasInput {
 public:
  CanvasInput(GraphApp *app, tXWINDOW *window)
      : app_(app), window_(window), canvas_(xget_xcanvas_structure(window, nullptr)) {
    Widget shell = XtParent(window_->bigform);
    orven_test::raise_and_hold(shell);
    XSetInputFocus(display(), XtWindow(shell), RevertToParent, CurrentTime);
    XmProcessTraversal(canvas_->widget, XmTRAVERSE_CURRENT);
    app_->pump(150);
  }
  ~CanvasInput() {
    orven_test::release_server(display());
    XSync(display(), False);
  }
  CanvasInput(const CanvasInput &) = delete;
  CanvasInput &operator=(const CanvasInput &) = delete;

  void move(int x, int y) {
    root_position(x, y);
    XTestFakeMotionEvent(display(), -1, root_x_, root_y_, CurrentTime);
    app_->pump(150);
  }
  void button(unsigned int number) {
    root_position(canvas_->pos_x, canvas_->pos_y);
    XTestFakeMotionEvent(display(), -1, root_x_, root_y_, CurrentTime);
    XTestFakeButtonEvent(display(), number, True, CurrentTime);
    XTestFakeButtonEvent(display(), number, False, CurrentTime);
    // Another client that took the click (a window manager's click-to-focus
    // grab) gives it only once the server is free: hold it again then, with
    // the window still on top.
    if (!orven_test::await_click(display(), app_->record()->papp->appcontext)) {
      Widget shell = XtParent(window_->bigform);
      orven_test::raise_and_hold(shell);
      XSetInputFocus(display(), XtWindow(shell), RevertToParent, CurrentTime);
    }
    app_->pump(150);
  }
  void key(KeySym symbol, bool control = false) {
    KeyCode code = XKeysymToKeycode(display(), symbol);
    KeyCode control_code = XKeysymToKeycode(display(), XK_Control_L);
    if (control) XTestFakeKeyEvent(display(), control_code, True, CurrentTime);
    XTestFakeKeyEvent(display(), code, True, CurrentTime);
    XTestFakeKeyEvent(display(), code, False, CurrentTime);
    if (control) XTestFakeKeyEvent(display(), control_code, False, CurrentTime);
    app_->pump(150);
  }
  // The canvas window as the user sees it now.
  Pixels shown() {
    XSync(display(), False);
    return read_pixels(display(), canvas_->window, canvas_->wdth, canvas_->hght);
  }

 private:
  Display *display() { return app_->display(); }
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

namespace detail {

inline int rearm_bar(ADDR window, ADDR data, ADDR, ADDR) {
  set_canvas_call(window, "VBAR", rearm_bar, data);
  return 0;
}

// The columns of a row of the canvas window that differ from the background.
inline std::vector<int> marked_columns(const Pixels &shown, Pixel bg, int row) {
  std::vector<int> columns;
  for (int x = 0; x < shown.width; ++x)
    if (shown.at(x, row) != bg) columns.push_back(x);
  return columns;
}

}  // namespace detail

// The vertical bar across an exposure of a cleared graph canvas: a window
// passing over the canvas (a pulldown menu) and gone again must leave the
// bar the canvas counts as drawn on the screen, so that the next click
// moves the one bar and Escape leaves none.  While the bar is up the status
// line says how to finish, since menus ignore their selections meanwhile.
inline void check_bar_survives_exposure(GraphApp *app, tXWINDOW *window, const std::string &shot) {
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  ASSERT_NE(canvas, nullptr);
  static char data[] = "bar";
  ASSERT_EQ(set_canvas_call(window->xid, "VBAR", detail::rearm_bar, data), 0);
  CanvasInput input(app, window);
  Display *display = app->display();
  Pixel bg = canvas->bg_pixel;
  int row = canvas->hght / 3;
  input.move(80, row);
  input.button(1);
  ASSERT_EQ(detail::marked_columns(input.shown(), bg, row), std::vector<int>{80});
  EXPECT_STREQ(window->pStatbar->pMessage1, "Press Mouse button 2 when done");

  // A window over the canvas's left half, then gone: an exposure.
  int root_x = 0, root_y = 0;
  Window child;
  XTranslateCoordinates(display, canvas->window, DefaultRootWindow(display), 0, 0, &root_x, &root_y,
                        &child);
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
  Window menu = XCreateWindow(display, DefaultRootWindow(display), root_x, root_y, 160,
                              canvas->hght, 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, menu);
  XSync(display, False);
  app->pump(150);
  XDestroyWindow(display, menu);
  XSync(display, False);
  app->pump(200);
  EXPECT_EQ(detail::marked_columns(input.shown(), bg, row), std::vector<int>{80});
  EXPECT_EQ(canvas->zbox->bDrawn, 1);

  // The next click moves the one bar; Escape removes it.
  input.move(120, row);
  input.button(1);
  EXPECT_EQ(detail::marked_columns(input.shown(), bg, row), std::vector<int>{120});
  EXPECT_FALSE(
      zenkit_test::save_window_png(display, XtWindow(XtParent(window->bigform)), shot).empty());
  input.key(XK_Escape);
  EXPECT_TRUE(detail::marked_columns(input.shown(), bg, row).empty());
  EXPECT_FALSE(app->monitor()->bBusy);
  EXPECT_STREQ(window->pStatbar->pMessage1, "Ready");
}

// The canvas's images at the display's depth: buffers of depth_pad
// elements, clears, the backup taken only where colour cells are
// read-write, the overlay combine, and the pixmap rebuilt from the images.
inline void check_images_and_backups(GraphApp *app, tXWINDOW *window) {
  ADDR handle = window->xid;
  tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
  ASSERT_NE(canvas, nullptr);
  ASSERT_NE(canvas->pixmap, 0u);
  tMONITOR *mon = app->monitor();
  int pad = mon->depth_pad;
  EXPECT_EQ(pad, mon->depth <= 8 ? 8 : mon->depth <= 16 ? 16 : 32);
  size_t count = static_cast<size_t>(canvas->wdth) * canvas->hght;
  for (XImage *image : {canvas->image, canvas->backup, canvas->combine}) {
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bits_per_pixel, pad);
    EXPECT_EQ(image->bytes_per_line, canvas->wdth * pad / 8);
    EXPECT_EQ(image->width, canvas->wdth);
    EXPECT_EQ(image->height, canvas->hght);
  }
  EXPECT_EQ(canvas->image->data, canvas->image_array);
  Pixel bg = canvas->bg_pixel, hi = canvas->hi_pixel;
  auto all = [&](XImage *image, Pixel value) {
    size_t other = 0;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) other += XGetPixel(image, x, y) != value;
    return other == 0;
  };
  // Clears fill every element with the background pixel.
  memset(canvas->image_array, 0x5A, count * static_cast<size_t>(pad / 8));
  memset(canvas->backup_array, 0x5A, count * static_cast<size_t>(pad / 8));
  memset(canvas->combine_array, 0x5A, count * static_cast<size_t>(pad / 8));
  EXPECT_EQ(xclear_xcanvas(window, "Image"), 0);
  EXPECT_TRUE(all(canvas->image, bg));
  EXPECT_FALSE(all(canvas->backup, bg));
  EXPECT_EQ(xclear_xcanvas(window, "B"), 0);
  EXPECT_TRUE(all(canvas->backup, bg));
  EXPECT_TRUE(all(canvas->combine, bg));

  // A curve in the highlight, then the backup.
  set_graphs_data(handle, "MINX", "0");
  set_graphs_data(handle, "MAXX", "10");
  set_graphs_data(handle, "MINY", "0");
  set_graphs_data(handle, "MAXY", "10");
  tDD curve[] = {{1, 1}, {9, 9}};
  ASSERT_EQ(draw_graphs(handle, 0x40, 2, curve), 0);
  XPoint on = xgraphs_pixel(canvas, {5, 5});
  XImage *before = canvas->backup;
  EXPECT_EQ(xbackup_pixmap(window), 0);
  if (mon->bStore) {
    EXPECT_EQ(canvas->backup_array, canvas->backup->data);
    EXPECT_EQ(XGetPixel(canvas->backup, on.x, on.y), hi);
    EXPECT_EQ(XGetPixel(canvas->backup, 0, 0), bg);
  } else {
    // Without read-write cells the backup stays as it was.
    EXPECT_EQ(canvas->backup, before);
    EXPECT_TRUE(all(canvas->backup, bg));
  }
  // The image as painted rasters; the highlight marked as an overlay colour.
  Pixel raster = BlackPixel(mon->display, mon->scrn);
  if (raster == bg || raster == hi) raster = WhitePixel(mon->display, mon->scrn);
  ASSERT_NE(raster, bg);
  ASSERT_NE(raster, hi);
  xcanvas_fill(canvas->image_array, count, pad, raster);
  Boolean *map = window->papp->pixel_map;
  Boolean saved = map[hi];
  map[hi] = 1;
  EXPECT_EQ(xcopy_backup(window), 0);
  map[hi] = saved;
  Pixels combined = read_pixels(mon->display, canvas->pixmap, canvas->wdth, canvas->hght);
  EXPECT_EQ(combined.at(on.x, on.y), mon->bStore ? hi : raster);
  EXPECT_EQ(combined.at(0, 0), raster);
  EXPECT_EQ(combined.at(canvas->wdth - 1, canvas->hght - 1), raster);
  // A graph's pixmap is rebuilt from its images by clearing it.
  EXPECT_EQ(xcopy_image(window), 0);
  Pixels cleared = read_pixels(mon->display, canvas->pixmap, canvas->wdth, canvas->hght);
  size_t other = 0;
  for (unsigned long value : cleared.values) other += value != bg;
  EXPECT_EQ(other, 0u);
  // Unknown clear keys are refused.
  orven_test::StdoutCapture quiet;
  EXPECT_EQ(xclear_xcanvas(window, "Q"), -1);
  EXPECT_EQ(xclear_xcanvas(window, nullptr), -1);
  quiet.stop();
  EXPECT_EQ(xredraw_xcanvas(window, 0), 0);
}

}  // namespace canvas_test

#endif
