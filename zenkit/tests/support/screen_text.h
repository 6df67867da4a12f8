// Texts another program shows, read off the screen as a user reads them: a
// text is on a window when its glyphs, drawn here in the program's font,
// appear there pixel for pixel (every inked pixel of one colour, every
// other pixel of the glyphs' box of another).  Core fonts are drawn alike
// by the one server, so a text found is the text shown.
#ifndef ORVEN_ZENKIT_SCREEN_TEXT_H
#define ORVEN_ZENKIT_SCREEN_TEXT_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zenkit_test {

// The font of the toolkit's labels and corner labels ("DEFAULT").
inline const char *label_font_name() {
  return "-adobe-helvetica-medium-r-normal--14-*-75-75-*-*-iso8859-1";
}

// Where a text shows on a window's picture taken once.
class screen_text {
 public:
  screen_text(Display *display, Window window) : display_(display) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return;
    image_ = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width),
                       static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  }
  ~screen_text() {
    if (image_ != nullptr) XDestroyImage(image_);
  }
  screen_text(const screen_text &) = delete;
  screen_text &operator=(const screen_text &) = delete;

  // The top-left corner of the first place (row by row) where `text` shows
  // in `font`, in window pixels; false when it shows nowhere.
  bool find(const std::string &text, int *x, int *y, const char *font = label_font_name()) const {
    if (image_ == nullptr) return false;
    std::vector<std::vector<bool>> ink = glyphs(text, font);
    if (ink.empty()) return false;
    const int h = static_cast<int>(ink.size()), w = static_cast<int>(ink[0].size());
    // The first inked pixel anchors the search.
    int ax = -1, ay = -1;
    for (int r = 0; r < h && ay < 0; ++r)
      for (int c = 0; c < w; ++c)
        if (ink[r][c]) {
          ax = c;
          ay = r;
          break;
        }
    if (ay < 0) return false;
    for (int oy = 0; oy + h <= image_->height; ++oy)
      for (int ox = 0; ox + w <= image_->width; ++ox)
        if (matches(ink, ox, oy, XGetPixel(image_, ox + ax, oy + ay))) {
          *x = ox;
          *y = oy;
          return true;
        }
    return false;
  }

  bool shows(const std::string &text, const char *font = label_font_name()) const {
    int x = 0, y = 0;
    return find(text, &x, &y, font);
  }

 private:
  // The text's inked pixels in `font`, cut to their box; empty when the
  // font cannot be had.
  std::vector<std::vector<bool>> glyphs(const std::string &text, const char *font) const {
    XFontStruct *f = XLoadQueryFont(display_, font);
    if (f == nullptr) return {};
    const int width = XTextWidth(f, text.c_str(), static_cast<int>(text.size()));
    const int height = f->ascent + f->descent;
    std::vector<std::vector<bool>> ink;
    if (width > 0 && height > 0) {
      Pixmap pixmap = XCreatePixmap(display_, DefaultRootWindow(display_),
                                    static_cast<unsigned>(width), static_cast<unsigned>(height), 1);
      GC gc = XCreateGC(display_, pixmap, 0, nullptr);
      XSetForeground(display_, gc, 0);
      XFillRectangle(display_, pixmap, gc, 0, 0, static_cast<unsigned>(width),
                     static_cast<unsigned>(height));
      XSetForeground(display_, gc, 1);
      XSetFont(display_, gc, f->fid);
      XDrawString(display_, pixmap, gc, 0, f->ascent, text.c_str(), static_cast<int>(text.size()));
      XImage *drawn = XGetImage(display_, pixmap, 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 1, XYPixmap);
      if (drawn != nullptr) {
        int west = width, east = -1, north = height, south = -1;
        for (int r = 0; r < height; ++r)
          for (int c = 0; c < width; ++c)
            if (XGetPixel(drawn, c, r) != 0) {
              west = std::min(west, c);
              east = std::max(east, c);
              north = std::min(north, r);
              south = std::max(south, r);
            }
        for (int r = north; r <= south; ++r) {
          ink.emplace_back();
          for (int c = west; c <= east; ++c) ink.back().push_back(XGetPixel(drawn, c, r) != 0);
        }
        XDestroyImage(drawn);
      }
      XFreeGC(display_, gc);
      XFreePixmap(display_, pixmap);
    }
    XFreeFont(display_, f);
    return ink;
  }

  bool matches(const std::vector<std::vector<bool>> &ink, int ox, int oy,
               unsigned long inked) const {
    bool have_ground = false;
    unsigned long ground = 0;
    for (size_t r = 0; r < ink.size(); ++r)
      for (size_t c = 0; c < ink[r].size(); ++c) {
        const unsigned long pixel =
            XGetPixel(image_, ox + static_cast<int>(c), oy + static_cast<int>(r));
        if (ink[r][c]) {
          if (pixel != inked) return false;
        } else if (!have_ground) {
          if (pixel == inked) return false;
          ground = pixel;
          have_ground = true;
        } else if (pixel != ground) {
          return false;
        }
      }
    return true;
  }

  Display *display_;
  XImage *image_ = nullptr;
};

}  // namespace zenkit_test

#endif
