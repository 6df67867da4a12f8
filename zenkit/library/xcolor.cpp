// Application colours, the part the frame needs at realisation: colour
// allocation with a nearest-colour fallback on small read-only displays, and
// the background, highlight and foreground pixels.
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "xinternal.h"

Boolean xalloc_xcolor(unsigned char option, Display *display, Colormap colormap,
                      unsigned char depth, XColor *xcolor, XColor **cache) {
  // 1-2. cache control
  if (option == 0) {
    if (cache != nullptr) {
      free(*cache);
      *cache = nullptr;
    }
    return True;
  }
  if (option == 1 && cache != nullptr) {
    free(*cache);
    *cache = nullptr;
    return True;
  }
  // 3. a read-only cell of the colour
  if (XAllocColor(display, colormap, xcolor)) return True;
  // 4-8. nearest entry of a small colormap
  if (depth == 0 || depth > 8) return False;
  int entries = 1 << depth;
  XColor *copy = cache != nullptr ? *cache : nullptr;
  bool made = false;
  if (copy == nullptr) {
    copy = static_cast<XColor *>(calloc(static_cast<size_t>(entries), sizeof(XColor)));
    if (copy == nullptr) return False;
    for (int i = 0; i < entries; ++i) copy[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(display, colormap, copy, entries);
    made = true;
  }
  long best = -1;
  int nearest = 0;
  for (int i = 0; i < entries; ++i) {
    long d = labs(static_cast<long>(copy[i].red) - xcolor->red) +
             labs(static_cast<long>(copy[i].green) - xcolor->green) +
             labs(static_cast<long>(copy[i].blue) - xcolor->blue);
    if (best < 0 || d < best) {
      best = d;
      nearest = i;
    }
  }
  unsigned long pixel = copy[nearest].pixel;
  if (made) {
    if (cache != nullptr)
      *cache = copy;
    else
      free(copy);
  }
  xcolor->pixel = pixel;
  XColor again = *xcolor;
  return XAllocColor(display, colormap, &again) ? True : False;
}

int xmake_xbg_color(tXWINDOW *window) {
  const char *f = "make_xbg_colors";
  if (window == nullptr || window->papp == nullptr || window->papp->pmon == nullptr) {
    xerror1(nullptr, f, "1");
    return -1;
  }
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;
  Display *display = mon->display;
  unsigned char depth = static_cast<unsigned char>(mon->depth > 255 ? 0 : mon->depth);
  Pixel black = BlackPixel(display, mon->scrn);
  Pixel white = WhitePixel(display, mon->scrn);

  // 1. colour range of the screen
  XColor black_color, white_color;
  black_color.pixel = black;
  XQueryColor(display, mon->colormap, &black_color);
  mon->min_rgb = std::min({black_color.red, black_color.green, black_color.blue});
  XColor *cache = nullptr;
  xalloc_xcolor(1, display, mon->colormap, depth, nullptr, &cache);
  white_color.pixel = white;
  XQueryColor(display, mon->colormap, &white_color);
  mon->max_rgb = std::max({white_color.red, white_color.green, white_color.blue});

  // 2. writable cells for the background and the highlight
  if (mon->bStore) {
    unsigned long pixel = 0;
    if (!XAllocColorCells(display, mon->colormap, False, nullptr, 0, &pixel, 1)) {
      printf("Unable to allocate color cells - attempting to compensate...\n\n");
      fflush(stdout);
      mon->bStore = False;
    } else {
      mon->bg_pixel = pixel;
      XStoreNamedColor(display, mon->colormap, "white", pixel, DoRed | DoGreen | DoBlue);
      if (!XAllocColorCells(display, mon->colormap, False, nullptr, 0, &pixel, 1)) {
        xerror1(window, f, "Unable to allocate hi read/write colorcell.");
        xalloc_xcolor(0, display, mon->colormap, depth, nullptr, &cache);
        return -1;
      }
      mon->hi_pixel = pixel;
      XStoreNamedColor(display, mon->colormap, "black", pixel, DoRed | DoGreen | DoBlue);
    }
  }

  // 3.
  Widget menubar = window->pMenubar != nullptr ? window->pMenubar->menubar : nullptr;
  if (menubar == nullptr) {
    xerror1(window, f, "Give up for now");
    xalloc_xcolor(0, display, mon->colormap, depth, nullptr, &cache);
    return -1;
  }

  // 4-5. background and highlight, configured or the defaults
  XColor color;
  memset(&color, 0, sizeof color);
  if (app->bg_def_red >= 0) {
    color.red = static_cast<unsigned short>(app->bg_def_red);
    color.green = static_cast<unsigned short>(app->bg_def_green);
    color.blue = static_cast<unsigned short>(app->bg_def_blue);
  } else {
    Pixel background = 0;
    XtVaGetValues(menubar, XmNbackground, &background, NULL);
    color.pixel = background;
    XQueryColor(display, mon->colormap, &color);
  }
  color.flags = DoRed | DoGreen | DoBlue;
  if (mon->bStore) {
    color.pixel = mon->bg_pixel;
    XStoreColor(display, mon->colormap, &color);
  } else {
    xalloc_xcolor(2, display, mon->colormap, depth, &color, &cache);
    mon->bg_pixel = color.pixel;
  }
  XColor background = color;

  memset(&color, 0, sizeof color);
  if (app->hi_def_red >= 0) {
    color.red = static_cast<unsigned short>(app->hi_def_red);
    color.green = static_cast<unsigned short>(app->hi_def_green);
    color.blue = static_cast<unsigned short>(app->hi_def_blue);
  } else {
    color = white_color;
  }
  color.flags = DoRed | DoGreen | DoBlue;
  if (mon->bStore) {
    color.pixel = mon->hi_pixel;
    XStoreColor(display, mon->colormap, &color);
  } else {
    xalloc_xcolor(2, display, mon->colormap, depth, &color, &cache);
    mon->hi_pixel = color.pixel;
  }

  // 6. foreground by the background's brightness
  xalloc_xcolor(0, display, mon->colormap, depth, nullptr, &cache);
  XQueryColor(display, mon->colormap, &background);
  double brightness = (static_cast<double>(background.red) + background.green + background.blue) /
                      (3.0 * (mon->max_rgb > 0 ? mon->max_rgb : 65535.0));
  mon->fg_pixel = brightness > 0.5 ? black : white;
  return 0;
}
