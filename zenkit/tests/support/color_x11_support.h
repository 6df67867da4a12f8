// Helpers of the colour tests on a display: an application in the test
// process that reads its colours from a configuration file, the sample
// program as a process (parent or child of shared cells), the colours of
// pixels read back, and a second client that takes every free colour cell.
#ifndef ORVEN_ZENKIT_COLOR_X11_SUPPORT_H
#define ORVEN_ZENKIT_COLOR_X11_SUPPORT_H

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <Xm/Scale.h>
#include <Xm/ScrollBar.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "../zenkit_x11_support.h"
#include "color_fixture.h"
#include "program_process.h"
#include "test_support.h"
#include "xinternal.h"
#include "zenkit.h"

namespace color_test {

// The colours of pixels of a colormap.
inline std::vector<XColor> query_colors(Display *display, Colormap colormap,
                                        const std::vector<Pixel> &pixels) {
  std::vector<XColor> colors(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) colors[i].pixel = pixels[i];
  if (!colors.empty())
    XQueryColors(display, colormap, colors.data(), static_cast<int>(colors.size()));
  return colors;
}

// An application of the test process whose configuration file holds
// `config`; read() reads its colours, realise() makes it and runs it up to
// its main loop.  Standard output is captured around each step.
class ColorApp {
 public:
  ColorApp(const orven_test::ScratchDir &dir, const std::string &config,
           const std::string &title = "Colour test") {
    argv_.push_back(program_);
    argv_.push_back(nullptr);
    orven_test::StdoutCapture quiet;
    handle_ = init_application(nullptr, title.c_str(), 1, argv_.data());
    if (handle_ == nullptr) return;
    std::string path = dir.file("colors.cfg");
    orven_test::write_file(path, config);
    init_config(handle_, path.c_str());
  }
  ~ColorApp() {
    if (handle_ != nullptr && xwindow_is_live(handle_)) {
      orven_test::StdoutCapture quiet;
      // Without Xt the tear-down would end the process.
      if (record()->papp->toplevel == nullptr) xinit_xapp(record(), "F");
      free_application(handle_);
    }
  }
  ColorApp(const ColorApp &) = delete;
  ColorApp &operator=(const ColorApp &) = delete;

  int read(const char *role = nullptr) {
    orven_test::StdoutCapture capture;
    if (role != nullptr && set_application_data(handle_, "APPTYPE", role) != 0) {
      output_ = capture.stop();
      return -2;
    }
    int result = read_color_config(handle_);
    output_ = capture.stop();
    return result;
  }
  int realise() {
    orven_test::StdoutCapture capture;
    int result = make_application(handle_);
    if (result == 0) result = xprepare_xloop(handle_);
    output_ += capture.stop();
    if (result == 0) pump();
    return result;
  }
  void pump(int milliseconds = 150) {
    zenkit_test::pump(app()->appcontext, display(), milliseconds);
  }
  std::vector<Pixel> theme_pixels(int32_t theme) const {
    std::vector<Pixel> pixels;
    for (int32_t i = 0; i < app()->nRasterColors[theme]; ++i)
      pixels.push_back(static_cast<Pixel>(app()->pRasterTable[theme][i].pixel));
    return pixels;
  }
  std::vector<XColor> colors(const std::vector<Pixel> &pixels) const {
    return query_colors(display(), mon()->colormap, pixels);
  }
  Pixel vector_pixel(int32_t index) const { return app()->pVectorColors[index].pixel; }
  std::string vector_label(int32_t index) const {
    const char *label = app()->pVectorColors[index].label;
    return label != nullptr ? label : "";
  }

  ADDR handle() const { return handle_; }
  tXWINDOW *record() const { return static_cast<tXWINDOW *>(handle_); }
  tAPPLICA *app() const { return record()->papp; }
  tMONITOR *mon() const { return app()->pmon; }
  Display *display() const { return mon()->display; }
  const std::string &output() const { return output_; }

 private:
  char program_[16] = "colors_x11";
  std::vector<char *> argv_;
  ADDR handle_ = nullptr;
  std::string output_;
};

// The sample program as a process in `dir` (its configuration file
// color_sample.<extension> written there), on the display `display`, with
// ORVEN_HOME at `dir`; its output kept in a file.  Ended with the object.
class ColorProcess {
 public:
  ColorProcess(const orven_test::ScratchDir &dir, const std::string &name,
               const std::vector<std::string> &arguments, const std::string &display)
      : process_(COLOR_SAMPLE, argv(arguments), dir.path(),
                 {{"ORVEN_HOME", dir.path()}, {"QUENDA", dir.path()}, {"DISPLAY", display}},
                 dir.file(name + ".out")) {}

  std::string output() const { return process_.output(); }
  // Waits until the output holds `text` or the program has ended.
  bool wait_for(const std::string &text, int seconds = 20) {
    return process_.wait_for(text, seconds);
  }
  // The output's lines that begin with `prefix`, the prefix cut off.
  std::vector<std::string> lines(const std::string &prefix) const {
    std::vector<std::string> found;
    std::istringstream text(output());
    std::string line;
    while (std::getline(text, line))
      if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line.substr(prefix.size()));
    return found;
  }

 private:
  static std::vector<std::string> argv(const std::vector<std::string> &arguments) {
    std::vector<std::string> words = {"color_sample"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
  }
  zenkit_test::ProgramProcess process_;
};

// A second client that takes every free cell of the default colormap and
// holds them until it is destroyed.
class CellHog {
 public:
  explicit CellHog(const std::string &display_name) {
    display_ = XOpenDisplay(display_name.c_str());
    if (display_ == nullptr) return;
    colormap_ = DefaultColormap(display_, DefaultScreen(display_));
    Pixel pixel;
    while (XAllocColorCells(display_, colormap_, False, nullptr, 0, &pixel, 1))
      pixels_.push_back(pixel);
    std::sort(pixels_.begin(), pixels_.end());
  }
  ~CellHog() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  CellHog(const CellHog &) = delete;
  CellHog &operator=(const CellHog &) = delete;

  // Stores one colour into the cell of pixel `pixel`.
  void store(Pixel pixel, unsigned short red, unsigned short green, unsigned short blue) {
    XColor color;
    color.pixel = pixel;
    color.red = red;
    color.green = green;
    color.blue = blue;
    color.flags = DoRed | DoGreen | DoBlue;
    XStoreColor(display_, colormap_, &color);
    XSync(display_, False);
  }
  const std::vector<Pixel> &pixels() const { return pixels_; }
  Display *display() const { return display_; }

 private:
  Display *display_ = nullptr;
  Colormap colormap_ = 0;
  std::vector<Pixel> pixels_;
};

// The colour dialog of an application: its window by title, its three
// scales in creation order, and the scroll bar of a scale (its trough).
inline tXWINDOW *child_titled(tXWINDOW *parent, const char *title) {
  for (tXWINDOW *child = parent->child; child != nullptr; child = child->next)
    if (child->title != nullptr && strcmp(child->title, title) == 0) return child;
  return nullptr;
}

inline std::vector<Widget> scales_of(tXWINDOW *dialog) {
  std::vector<Widget> scales;
  for (tXPBULLET *bullet = dialog->bullet; bullet != nullptr; bullet = bullet->prev)
    if (bullet->aa_bull == XOBJ_SCALE) scales.insert(scales.begin(), bullet->widget2);
  return scales;
}

// Opens the application's background ("B") or highlight ("H") dialog and
// returns its window.
inline tXWINDOW *open_color_dialog(ColorApp &app, const char *kind) {
  set_system_color(app.handle(), kind);
  app.pump(300);
  return child_titled(app.record(),
                      kind[0] == 'B' ? "Set Background Color" : "Set Highlight Color");
}

// Clicks the trough of a scale `from_end` pixels from its left end (or,
// negative, from its right end): the value steps toward the click.
inline void click_trough(ColorApp &app, Widget scale, int from_end) {
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(scale, XmNchildren, &children, XmNnumChildren, &count, NULL);
  Widget bar = nullptr;
  for (Cardinal i = 0; i < count; ++i)
    if (XmIsScrollBar(children[i])) bar = children[i];
  ASSERT_NE(bar, nullptr);
  Dimension width = 0, height = 0;
  XtVaGetValues(bar, XmNwidth, &width, XmNheight, &height, NULL);
  orven_test::click_at(bar, from_end >= 0 ? from_end : width + from_end, height / 2);
  app.pump(250);
}

}  // namespace color_test

#endif
