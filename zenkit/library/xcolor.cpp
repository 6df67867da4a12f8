// Application colours and colour cells: the colour keys of the
// configuration, the vector palette, the grey ramp and the raster themes'
// cells (read-write cells on a display that has them, read-only colours with
// a nearest-colour fallback elsewhere), the background, highlight and
// foreground pixels, and the dialog that changes the background or the
// highlight.
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "common_external.h"
#include "xinternal.h"

// Option 0 drops the shared colormap copy, option 1 clears it before a series of calls, and
// another value allocates a colour. With a cache given, options 0 and 1 return before `xcolor` is
// used, so callers pass null for it. Option 1 without a cache goes on to allocate.
Boolean xalloc_xcolor(unsigned char option, Display *display, Colormap colormap,
                      unsigned char depth, XColor *xcolor, XColor **cache) {
  // Steps 1 and 2: cache control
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
  // Step 3: a read-only cell of the colour
  if (XAllocColor(display, colormap, xcolor)) return True;
  // Steps 4 to 8: nearest entry of a small colormap
  if (depth == 0 || depth > 8) return False;
  // Only depths 1 to 8 get here, so the copy has 2 to 256 entries; at depth 8 it is 256. Deeper
  // displays have returned False with `xcolor` untouched, which xtest_xgray_colors counts on.
  int entries = 1 << depth;
  XColor *copy = cache != nullptr ? *cache : nullptr;
  bool made = false;
  if (copy == nullptr) {
    copy = static_cast<XColor *>(calloc(static_cast<size_t>(entries), sizeof(XColor)));
    if (copy == nullptr) return False;
    // XQueryColors fills in the colour of the pixel named in each entry, so the pixels must be set
    // first; here the entry's index is its pixel.
    for (int i = 0; i < entries; ++i) copy[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(display, colormap, copy, entries);
    made = true;
  }
  unsigned long pixel =
      copy[xnearest_xcolor(copy, entries, xcolor->red, xcolor->green, xcolor->blue)].pixel;
  // A copy made here passes to the cache, whose holder must release it with option 0. Without a
  // cache it is freed at once, and the colormap is queried again on the next fallback.
  if (made) {
    if (cache != nullptr)
      *cache = copy;
    else
      free(copy);
  }
  // Stored before the last allocation, so the caller has the nearest pixel whatever that
  // allocation returns. xput_xcolor ignores the result and takes the pixel from here.
  xcolor->pixel = pixel;
  // XAllocColor overwrites the structure it succeeds on, so it gets a copy and the caller keeps
  // its requested components.
  XColor again = *xcolor;
  return XAllocColor(display, colormap, &again) ? True : False;
}

int xmake_xbg_color(tXWINDOW *window) {
  // Works in a fixed order: the screen's colour range, writable cells if there are any, the two
  // colours, then the foreground. The menubar must exist by then, since its background is the
  // default. Returns 0, or -1 after a report.
  static const char FUNCTION[] = "make_xbg_colors";
  if (!xcolor_window_ready(window, FUNCTION)) return -1;
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;
  Display *display = mon->display;
  // A depth above 255 does not fit the parameter and becomes 0, which switches off the
  // nearest-colour search in xalloc_xcolor.
  unsigned char depth = static_cast<unsigned char>(mon->depth > 255 ? 0 : mon->depth);
  Pixel black = BlackPixel(display, mon->scrn);
  Pixel white = WhitePixel(display, mon->scrn);

  // Step 1: colour range of the screen
  XColor black_color, white_color;
  black_color.pixel = black;
  XQueryColor(display, mon->colormap, &black_color);
  mon->min_rgb = std::min({black_color.red, black_color.green, black_color.blue});
  XColor *cache = nullptr;
  xalloc_xcolor(1, display, mon->colormap, depth, nullptr, &cache);
  white_color.pixel = white;
  XQueryColor(display, mon->colormap, &white_color);
  mon->max_rgb = std::max({white_color.red, white_color.green, white_color.blue});

  // Step 2: writable cells for the background and the highlight
  if (mon->bStore) {
    unsigned long pixel = 0;
    // The cells are asked for one at a time, with no planes and no need to be contiguous. If the
    // first is refused the function goes on read-only; if the second is refused it returns an
    // error.
    if (!XAllocColorCells(display, mon->colormap, False, nullptr, 0, &pixel, 1)) {
      printf("Unable to allocate color cells - attempting to compensate...\n\n");
      fflush(stdout);
      // This changes the monitor record, so xput_xcolor and the cell functions that look at it
      // later take the read-only path as well.
      mon->bStore = False;
    } else {
      mon->bg_pixel = pixel;
      XStoreNamedColor(display, mon->colormap, "white", pixel, DoRed | DoGreen | DoBlue);
      if (!XAllocColorCells(display, mon->colormap, False, nullptr, 0, &pixel, 1)) {
        xerror1(window, FUNCTION, "Unable to allocate hi read/write colorcell.");
        xalloc_xcolor(0, display, mon->colormap, depth, nullptr, &cache);
        return -1;
      }
      mon->hi_pixel = pixel;
      XStoreNamedColor(display, mon->colormap, "black", pixel, DoRed | DoGreen | DoBlue);
    }
  }

  // Step 3: the colour menu on the menubar
  Widget menubar = window->pMenubar != nullptr ? window->pMenubar->menubar : nullptr;
  if (menubar == nullptr) {
    xerror1(window, FUNCTION, "Give up for now");
    xalloc_xcolor(0, display, mon->colormap, depth, nullptr, &cache);
    return -1;
  }

  // Steps 4 and 5: background and highlight, configured or the defaults
  XColor color;
  memset(&color, 0, sizeof color);
  // The red component alone tells whether a background was configured: a negative one means it was
  // not. The three values have already been scaled by xcolor_config_value.
  if (app->bg_def_red >= 0) {
    color.red = static_cast<unsigned short>(app->bg_def_red);
    color.green = static_cast<unsigned short>(app->bg_def_green);
    color.blue = static_cast<unsigned short>(app->bg_def_blue);
  } else {
    Pixel background = 0;
    // The default is the menubar's own background. The widget gives just a pixel, so the colormap
    // is asked for its components.
    XtVaGetValues(menubar, XmNbackground, &background, NULL);
    color.pixel = background;
    XQueryColor(display, mon->colormap, &color);
  }
  color.flags = DoRed | DoGreen | DoBlue;
  // With writable cells the colour goes into the cell already in `bg_pixel`; otherwise `bg_pixel`
  // receives the pixel that was allocated.
  xput_xcolor(mon, &color, &mon->bg_pixel, &cache);
  XColor background = color;

  memset(&color, 0, sizeof color);
  if (app->hi_def_red >= 0) {
    color.red = static_cast<unsigned short>(app->hi_def_red);
    color.green = static_cast<unsigned short>(app->hi_def_green);
    color.blue = static_cast<unsigned short>(app->hi_def_blue);
  } else {
    // The default highlight is the screen's white, whose components were read in step 1.
    color = white_color;
  }
  color.flags = DoRed | DoGreen | DoBlue;
  xput_xcolor(mon, &color, &mon->hi_pixel, &cache);

  // Step 6: foreground by the background's brightness
  xalloc_xcolor(0, display, mon->colormap, depth, nullptr, &cache);
  // Asks what the pixel really shows, because a read-only allocation may have ended on a near
  // colour instead of the requested one. The foreground has to suit the colour on the screen.
  XQueryColor(display, mon->colormap, &background);
  // Mean component as a share of the brightest one. With `max_rgb` 65535 and 49344 in each
  // component it is 0.75, above 0.5, so the foreground is black. A `max_rgb` of 0 is replaced by
  // 65535 to avoid dividing by zero.
  double brightness = (static_cast<double>(background.red) + background.green + background.blue) /
                      (3.0 * (mon->max_rgb > 0 ? mon->max_rgb : 65535.0));
  mon->fg_pixel = brightness > 0.5 ? black : white;
  return 0;
}

// --- plain arithmetic ------------------------------------------------------------------

int32_t xnearest_xcolor(const XColor *colors, int32_t count, long red, long green, long blue) {
  // The distance is the sum of the three absolute differences; -1 means that no entry has been
  // looked at yet. For the request 100, 100, 100 the entry 0, 0, 0 is 300 away and 200, 120, 100
  // is 120 away, so the second wins. An empty table gives index 0.
  long best = -1;
  int32_t nearest = 0;
  for (int32_t i = 0; i < count; ++i) {
    long d = labs(static_cast<long>(colors[i].red) - red) +
             labs(static_cast<long>(colors[i].green) - green) +
             labs(static_cast<long>(colors[i].blue) - blue);
    // The strict comparison keeps the first of several equally near entries.
    if (best < 0 || d < best) {
      best = d;
      nearest = i;
    }
  }
  return nearest;
}

// Cell 0 is black and the last cell stays one step below `max_white`. With 65535 and 32 cells the
// step is 2047.97, so cell 31 gets 63487 after truncation. `count` must not be 0;
// xgrab_xgray_colors requires at least 4.
unsigned short xgray_ramp_value(uint16_t max_white, int32_t count, int32_t cell) {
  double step = static_cast<double>(max_white) / count;
  return static_cast<unsigned short>(cell * step);
}

namespace {

// The messages of a bad colour value by key kind (BGCOLOR, HICOLOR, VCOLOR)
// and fault; the texts differ from key to key as the configuration's users
// have always seen them.
const char *const value_messages[3][6] = {
    {nullptr, "%s: Bad BGCOLOR format in config\n", "%s: BGCOLOR not 0-255 in config\n",
     "%s,Bad BGCOLOR format in config\n", "%s BGCOLOR not 0-255 in config\n", nullptr},
    {nullptr, "%s: Bad HICOLOR format in config\n", "%s: HICOLOR not 0-255 in config\n",
     "%s: Bad1 HICOLOR format in config\n", "%s: HICOLOR not 0-255 in config\n", nullptr},
    {nullptr, "%s: Bad VCOLOR format in config\n", "%s: VCOLOR not 0-255 in config\n",
     "%s: Bad VCOLOR format in config\n", "%s: VCOLOR not 0-255 in config\n",
     "%s: VCOLOR missing \" in config\n"},
};

// `code` indexes the message table without a check, so it has to be one of the table's own codes.
const char *err(int code) {
  return emsg[code].name;
}

// Turns a handle into a window whose application and monitor are both set. On null the error has
// already been reported, and the caller just returns.
tXWINDOW *color_window(ADDR handle, const char *name) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  return xcolor_window_ready(window, name) ? window : nullptr;
}

// Narrows the depth for xalloc_xcolor. A plain cast would turn 257 into 1 and start a search of a
// two-entry colormap; 0 rules that out.
unsigned char depth_of(const tMONITOR *mon) {
  return static_cast<unsigned char>(mon->depth > 255 ? 0 : mon->depth);
}

// The map is indexed by pixel, so it needs at least as many entries as xcolor_pixel_values gives.
// For a depth outside 0 to 31 that number is 0 and nothing is marked.
void mark_pixel(tAPPLICA *app, Pixel pixel) {
  if (app->pixel_map != nullptr && static_cast<int64_t>(pixel) < xcolor_pixel_values(app->pmon))
    app->pixel_map[pixel] = True;
}

// Gives vector colour `index` its name and colour: stored into its cell on a
// display with writable cells, else allocated read-only (`cache` shares one
// colormap copy among the calls); its pixel is marked in the pixel map.
void set_vector_color(tXWINDOW *window, int32_t index, const int32_t rgb[3], const char *label,
                      XColor **cache) {
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;
  tXVCOLOR *entry = &app->pVectorColors[index];
  // The palette owns its labels, so the old one is released before its pointer is replaced.
  str_free(entry->label);
  entry->label = str_new(label);
  // Starts from the entry's present pixel. On a display with writable cells this must be a cell
  // from xgrab_xvector_colors, because xput_xcolor stores into it; otherwise the pixel is replaced
  // by the allocated one.
  XColor color = xrgb_xcolor(rgb[0], rgb[1], rgb[2], entry->pixel);
  xput_xcolor(mon, &color, &entry->pixel, cache);
  mark_pixel(app, entry->pixel);
}

}  // namespace

// Makes the two per-theme arrays, zeroed, for `themes` themes including the greys, which are theme
// 0. Existing arrays are freed first, so a false result for a bad count or lack of memory leaves
// both null and the theme count 0.
bool xalloc_xtheme_arrays(tAPPLICA *app, int32_t themes) {
  if (app->pRasterColors != nullptr) return false;  // laid-out cells keep their tables
  free(app->nRasterColors);
  free(app->pRasterTable);
  app->nRasterColors = nullptr;
  app->pRasterTable = nullptr;
  app->nRasterThemes = 0;
  if (themes < 1) return false;
  app->nRasterColors = static_cast<int32_t *>(calloc(static_cast<size_t>(themes), sizeof(int32_t)));
  app->pRasterTable =
      static_cast<xcolor_table **>(calloc(static_cast<size_t>(themes), sizeof(xcolor_table *)));
  // Both arrays or neither: the other functions treat the two as a pair.
  if (app->nRasterColors == nullptr || app->pRasterTable == nullptr) {
    free(app->nRasterColors);
    free(app->pRasterTable);
    app->nRasterColors = nullptr;
    app->pRasterTable = nullptr;
    return false;
  }
  // Set last, so the theme count is not above 0 while an array is absent.
  app->nRasterThemes = themes;
  return true;
}

// The display is set up through the application's main window, not through the window passed in.
// If the main window has its form already, nothing is done; otherwise a nonzero result of
// xinit_xapp counts as success.
bool xcolor_display_ready(tXWINDOW *window) {
  tXWINDOW *main = window->papp->pwin;
  return main->bigform != nullptr || xinit_xapp(main, "F") != 0;
}

// Two to the power of the depth: 256 for depth 8, 16777216 for depth 24. Depths outside 0 to 31
// give 0, so the upper-limit checks made against it refuse every positive count.
int64_t xcolor_pixel_values(const tMONITOR *mon) {
  return mon->depth >= 0 && mon->depth < 32 ? int64_t{1} << mon->depth : 0;
}

// Tests window, application and monitor in that order, as each is reached through the one before.
// The report goes out with a null window because the given one may be the broken link.
bool xcolor_window_ready(const tXWINDOW *window, const char *name) {
  if (window != nullptr && window->papp != nullptr && window->papp->pmon != nullptr) return true;
  xerror1(nullptr, name, "1");
  return false;
}

void xput_xcolor(tMONITOR *mon, XColor *color, Pixel *pixel, XColor **cache) {
  // With writable cells the pixel stays and the cell changes, so things already drawn with it
  // change colour too. Without them the pixel changes and the caller must use the new value.
  if (mon->bStore) {
    color->pixel = *pixel;
    XStoreColor(mon->display, mon->colormap, color);
  } else {
    xalloc_xcolor(2, mon->display, mon->colormap, static_cast<unsigned char>(mon->depth), color,
                  cache);
    *pixel = color->pixel;
  }
}

// Takes components on X's 16-bit scale; larger values lose their upper bits in the cast. The flags
// are needed by the store calls, which change just the components flagged.
XColor xrgb_xcolor(long red, long green, long blue, Pixel pixel) {
  XColor color;
  memset(&color, 0, sizeof color);
  color.red = static_cast<unsigned short>(red);
  color.green = static_cast<unsigned short>(green);
  color.blue = static_cast<unsigned short>(blue);
  color.flags = DoRed | DoGreen | DoBlue;
  color.pixel = pixel;
  return color;
}

// Reads three numbers separated by blanks and, for a named colour, a quoted label after them, as
// in 255 128 0 "Orange". Returns the kind of fault, which selects the message. The numbers are
// written as they are read, so `rgb` may be partly changed when a fault is returned.
int xcolor_config_value(const char *value, bool named, int32_t rgb[3], std::string *name) {
  std::string text(value != nullptr ? value : "");
  size_t position = 0;
  for (int k = 0; k < 3; ++k) {
    // The third number of BGCOLOR and HICOLOR is the rest of the value;
    // every other number ends at a blank that must be there.
    bool rest = k == 2 && !named;
    // For the unnamed value 10 20 30 the first blank is at 2, giving 10, and the second at 5,
    // giving 20; the third word runs from 6 to the end. In a named value a third number with no
    // blank after it is a format fault.
    size_t end = rest ? text.size() : text.find(' ', position);
    if (end == std::string::npos) return XCOLOR_BAD_FORMAT;
    std::string word = text.substr(position, end - position);
    int32_t number = 0;
    if (orven_atol(&word[0], &number) != ORVEN_NUMBER_VALID)
      return k == 2 ? XCOLOR_BAD_THIRD : XCOLOR_BAD_FORMAT;
    // The third number has fault codes of its own because some keys word its message differently.
    if (number < 0 || number > 255) return k == 2 ? XCOLOR_THIRD_RANGE : XCOLOR_BAD_RANGE;
    rgb[k] = number * XCOLOR_COMPONENT_SCALE;
    if (rest) break;
    // Several blanks in a row count as one separator, so the next word starts at its first other
    // character.
    position = end;
    while (position < text.size() && text[position] == ' ') ++position;
  }
  if (!named) return XCOLOR_GOOD;
  // The label is the text between the first two quotes after the numbers. It may hold blanks or be
  // empty; anything after the closing quote is ignored.
  size_t open = text.find('"', position);
  size_t close = open == std::string::npos ? open : text.find('"', open + 1);
  if (close == std::string::npos) return XCOLOR_NO_QUOTE;
  if (name != nullptr) *name = text.substr(open + 1, close - open - 1);
  return XCOLOR_GOOD;
}

const char *xcolor_config_message(int key, int fault) {
  // Null also comes back where the table has no text, as for a missing quote on BGCOLOR or
  // HICOLOR, a fault that just the named form can give. The texts hold one %s, which the caller
  // fills.
  if (key < 0 || key > 2 || fault < 0 || fault > XCOLOR_NO_QUOTE) return nullptr;
  return value_messages[key][fault];
}

const char *xread_xcolor_settings(const std::function<const char *(const char *)> &lookup,
                                  xcolor_settings *settings) {
  *settings = xcolor_settings();
  // A key that is absent leaves the default in place. The first faulty colour ends the reading and
  // its message is returned; null means that the whole configuration was read.
  const char *keys[2] = {"BGCOLOR", "HICOLOR"};
  int32_t *targets[2] = {settings->background, settings->highlight};
  for (int key = 0; key < 2; ++key) {
    const char *value = lookup(keys[key]);
    if (value == nullptr) continue;
    int fault = xcolor_config_value(value, false, targets[key], nullptr);
    if (fault != XCOLOR_GOOD) return xcolor_config_message(key, fault);
  }
  // Sixteen is also the largest palette that xcreate_vector_ctbl accepts. Missing numbers leave no
  // gap: with VCOLOR01 and VCOLOR03 alone, the second becomes palette entry 1.
  for (int n = 1; n <= 16; ++n) {
    char key[16];
    snprintf(key, sizeof key, "VCOLOR%02d", n);
    const char *value = lookup(key);
    if (value == nullptr) continue;
    xcolor_settings::named color;
    int fault = xcolor_config_value(value, true, color.rgb, &color.name);
    if (fault != XCOLOR_GOOD) return xcolor_config_message(2, fault);
    settings->vectors.push_back(color);
  }
  // Theme counts are packed in the same way. An unreadable count becomes 0 without a message here;
  // xcreate_raster_ctbls refuses it later, as it needs at least one cell per theme.
  for (int n = 1; n <= 16; ++n) {
    char key[16];
    snprintf(key, sizeof key, "THEME%02d", n);
    const char *value = lookup(key);
    if (value == nullptr) continue;
    std::string text(value);
    int32_t count = 0;
    if (orven_atol(&text[0], &count) != ORVEN_NUMBER_VALID) count = 0;
    settings->themes.push_back(count);
  }
  // An absent key keeps the default number of greys, while an unreadable one gives 0.
  if (const char *value = lookup("GRAYCOLORS")) {
    std::string text(value);
    int32_t count = 0;
    if (orven_atol(&text[0], &count) != ORVEN_NUMBER_VALID) count = 0;
    settings->grays = count;
  }
  return nullptr;
}

// --- palette, cell layout, grey ramp ----------------------------------------------------

int xcreate_vector_ctbl(tXWINDOW *window, int32_t count) {
  // Makes the table of palette entries only: they are zeroed, with no label and pixel 0. Cells
  // come from xgrab_xvector_colors and colours from set_vector_color, in that order. A table that
  // exists already is an error and is left as it is.
  static const char FUNCTION[] = "xcreate_vector_ctbl";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tAPPLICA *app = window->papp;
  if (app->pVectorColors != nullptr) {
    xerror1(window, FUNCTION, "CTBL already exist");
    return -1;
  }
  // A configuration without vector colours still gets one entry, which read_color_config makes
  // black.
  if (count == 0) count = 1;
  if (count < 1 || count > 16) {
    xerror1(window, FUNCTION, "# Vector Colors out of range");
    return -1;
  }
  app->pVectorColors =
      static_cast<tXVCOLOR *>(calloc(static_cast<size_t>(count), sizeof(tXVCOLOR)));
  if (app->pVectorColors == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return -1;
  }
  app->nVectorColors = count;
  return 0;
}

int xcreate_raster_ctbls(tXWINDOW *window) {
  // Lays the cells of the themes end to end in one block and points each theme's table entry into
  // it. The counts must be filled in beforehand. As the table entries own nothing, xfree_rc_memory
  // frees just the block.
  static const char FUNCTION[] = "xcreate_raster_ctbls";
  if (!xcolor_window_ready(window, FUNCTION)) return -1;
  tAPPLICA *app = window->papp;
  if (app->pRasterColors != nullptr) {
    xerror1(window, FUNCTION, "CTBLS already exist");
    return -1;
  }
  // The limit of 10 includes the greys, so at most nine THEME keys can be used.
  if (app->nRasterThemes < 1 || app->nRasterThemes > 10) {
    xerror1(window, FUNCTION, "Bad # of themes");
    return -1;
  }
  if (app->nRasterColors == nullptr || app->pRasterTable == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  int64_t most = xcolor_pixel_values(app->pmon);
  // Summed in 64 bits: ten counts that each fit 32 bits can exceed the 32-bit range together.
  int64_t total = 0;
  for (int32_t theme = 0; theme < app->nRasterThemes; ++theme) {
    int32_t count = app->nRasterColors[theme];
    if (count < 1 || count > most) {
      xerror1(window, FUNCTION, "Bad # of raster colors");
      return -1;
    }
    total += count;
  }
  app->pRasterColors =
      static_cast<xcolor_table *>(calloc(static_cast<size_t>(total), sizeof(xcolor_table)));
  if (app->pRasterColors == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return -1;
  }
  // With counts 32, 16 and 8 the block has 56 cells; theme 0 starts at cell 0, theme 1 at 32 and
  // theme 2 at 48.
  xcolor_table *cell = app->pRasterColors;
  for (int32_t theme = 0; theme < app->nRasterThemes; ++theme) {
    app->pRasterTable[theme] = cell;
    cell += app->nRasterColors[theme];
  }
  return 0;
}

int xtest_xgray_colors(tXWINDOW *window, int32_t *count) {
  // Adjusts `count` to the greys the display can show; returns 1, or 0 on failure. Writable cells
  // can hold whatever greys are wanted, so there the count stays as asked.
  if (window == nullptr || window->papp == nullptr || count == nullptr) return 0;
  tMONITOR *mon = window->papp->pmon;
  if (mon->bStore) return 1;
  Display *display = mon->display;
  unsigned char depth = depth_of(mon);
  if (mon->depth <= 8) {
    // The greys the colormap already holds are the ones to share.
    int entries = 1 << mon->depth;
    std::vector<XColor> colors;
    try {
      colors.resize(static_cast<size_t>(entries));
    } catch (const std::bad_alloc &) {
      return 0;
    }
    for (int i = 0; i < entries; ++i) colors[static_cast<size_t>(i)].pixel = static_cast<Pixel>(i);
    XQueryColors(display, mon->colormap, colors.data(), entries);
    int32_t grays = 0;
    for (const XColor &color : colors)
      if (color.red == color.green && color.green == color.blue) ++grays;
    // On a small colormap the count can just go down: asking for 32 where 20 greys exist gives 20,
    // asking for 16 leaves 16.
    if (*count > grays) *count = grays;
    return 1;
  }
  // Deeper displays: halve the distance to white until two greys share a
  // pixel; the steps taken tell how many greys the display shows.
  XColor black, white;
  black.pixel = BlackPixel(display, mon->scrn);
  white.pixel = WhitePixel(display, mon->scrn);
  XQueryColor(display, mon->colormap, &black);
  XQueryColor(display, mon->colormap, &white);
  long lo = black.red, hi = white.red;
  Pixel last = white.pixel;
  // If the first two midpoints get new pixels and the third shares the second's, `steps` goes 1,
  // 2, 3 and the count is 1 << 3 = 8. Unlike on the small colormap, this result replaces the
  // requested count.
  int32_t steps = 1;
  XColor *cache = nullptr;
  xalloc_xcolor(1, display, mon->colormap, depth, nullptr, &cache);
  // The limit keeps the final shift within a signed 32-bit number.
  while (steps < 30) {
    long mid = (lo + hi) / 2;
    // Starts with the previous pixel, so an allocation that fails and leaves it unchanged looks
    // like a shared pixel and ends the loop.
    XColor gray = xrgb_xcolor(mid, mid, mid, last);
    xalloc_xcolor(2, display, mon->colormap, depth, &gray, &cache);
    if (gray.pixel == last) break;
    last = gray.pixel;
    lo = mid;
    ++steps;
  }
  xalloc_xcolor(0, display, mon->colormap, depth, nullptr, &cache);
  *count = int32_t{1} << steps;
  return 1;
}

int xgrab_xgray_colors(tXWINDOW *window) {
  // Takes the cells of theme 0 and loads them with a ramp from black towards white. The tables
  // from xcreate_raster_ctbls must exist. Returns 0 on success and also when the display has no
  // writable cells.
  static const char FUNCTION[] = "xgrab_xgray_colors";
  if (!xcolor_window_ready(window, FUNCTION)) return -1;
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;
  if (app->nRasterColors == nullptr || app->pRasterTable == nullptr ||
      app->pRasterTable[0] == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  int32_t count = app->nRasterColors[0];
  if (count < 4 || count > xcolor_pixel_values(mon)) {
    xerror1(window, FUNCTION, "# Grays out of range");
    return -1;
  }
  // Without writable cells the greys keep pixel 0 until a colour table is
  // loaded into them.
  if (!mon->bStore) return 0;
  std::vector<Pixel> pixels(static_cast<size_t>(count));
  // The request is granted whole or not at all, so there is nothing to give back on failure.
  if (!XAllocColorCells(mon->display, mon->colormap, False, nullptr, 0, pixels.data(),
                        static_cast<unsigned>(count))) {
    char text[80];
    snprintf(text, sizeof text, "Unable to allocate read/write %ld colorcells",
             static_cast<long>(count));
    xerror1(window, FUNCTION, text);
    return -1;
  }
  // Set once the cells are really held; xfree_xgray_colors releases nothing without it.
  app->bGrabbedGrays = True;
  XColor white;
  white.pixel = WhitePixel(mon->display, mon->scrn);
  XQueryColor(mon->display, mon->colormap, &white);
  // Kept in the application because grab_them_colors later uses it as the upper limit of its
  // placeholder colours.
  app->max_white = white.red;
  std::vector<XColor> colors(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    XColor &color = colors[static_cast<size_t>(i)];
    color.pixel = pixels[static_cast<size_t>(i)];
    color.red = color.green = color.blue = xgray_ramp_value(app->max_white, count, i);
    color.flags = DoRed | DoGreen | DoBlue;
    // The pixel is recorded in the theme's table, which is where xfree_xgray_colors finds the
    // cells to free.
    app->pRasterTable[0][i].pixel = static_cast<int32_t>(color.pixel);
  }
  XStoreColors(mon->display, mon->colormap, colors.data(), count);
  return 0;
}

int xgrab_xvector_colors(tXWINDOW *window) {
  // Takes one writable cell for each palette entry. Without writable cells it returns 0 with the
  // pixels untouched, and set_vector_color allocates them later.
  static const char FUNCTION[] = "xgrab_xvector_colors";
  if (!xcolor_window_ready(window, FUNCTION)) return -1;
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;
  if (app->pVectorColors == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (!mon->bStore) return 0;
  int32_t count = app->nVectorColors;
  std::vector<Pixel> pixels(static_cast<size_t>(count));
  if (!XAllocColorCells(mon->display, mon->colormap, False, nullptr, 0, pixels.data(),
                        static_cast<unsigned>(count))) {
    // Not an error: the process goes on with read-only colours.
    printf("Unable to allocate color cells - attempting to compensate...\n\n");
    fflush(stdout);
    // Later steps see this too: the greys and the themes then take no cells either, and the vector
    // colours are allocated read-only.
    mon->bStore = False;
    return 0;
  }
  app->bGrabbedVectors = True;
  std::vector<XColor> colors(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    app->pVectorColors[i].pixel = pixels[static_cast<size_t>(i)];
    // The cells start black, so they show a defined colour until set_vector_color stores the
    // configured one.
    colors[static_cast<size_t>(i)] = xrgb_xcolor(0, 0, 0, pixels[static_cast<size_t>(i)]);
  }
  XStoreColors(mon->display, mon->colormap, colors.data(), count);
  return 0;
}

// --- the colours of a process -------------------------------------------------------------

int read_color_config(ADDR handle) {
  // Reads the colour keys first, then builds the palette, the theme tables, the greys and the
  // theme cells. Each stage uses what the one before set up. Returns 0, or -1 as soon as a stage
  // fails.
  static const char FUNCTION[] = "read_color_config";
  // Step 1: the window, and whether colours are wanted
  tXWINDOW *window = color_window(handle, FUNCTION);
  if (window == nullptr) return -1;
  tAPPLICA *app = window->papp;
  if (!app->bInColor) {
    printf("%s: No Colors", FUNCTION);
    fflush(stdout);
    return -1;
  }
  if (!xcolor_display_ready(window)) return -1;
  tMONITOR *mon = app->pmon;

  // Step 2: the role
  switch (app->apptype) {
    case XAPP_NONE:
    case XAPP_PARENT:
    case XAPP_ORPHAN:
      break;
    case XAPP_CHILD:
      // A child program is refused on a display with writable cells; it may go on only with
      // read-only colours.
      if (mon->bStore) {
        xerror1(window, FUNCTION, err(XERR_REQST));
        return -1;
      }
      break;
    default:
      xerror1(window, FUNCTION, err(XERR_CASE));
      return -1;
  }

  // Steps 3-4 and the values of steps 6-8: the colour keys
  xcolor_settings settings;
  const char *message = xread_xcolor_settings(
      [handle](const char *key) -> const char * {
        // The key is handed on in a local buffer; 16 characters hold the longest one, GRAYCOLORS,
        // with its end mark.
        char name[16];
        snprintf(name, sizeof name, "%s", key);
        return get_config(handle, name, nullptr);
      },
      &settings);
  if (message != nullptr) {
    printf(message, FUNCTION);
    fflush(stdout);
    return -1;
  }
  // Indexing from the red field reaches green and blue, so these fields must stay next to each
  // other in that order and with the same type as `rgb`.
  for (int k = 0; k < 3; ++k) {
    (&app->bg_def_red)[k] = settings.background[k];
    (&app->hi_def_red)[k] = settings.highlight[k];
  }

  // Steps 5-6: the vector palette, its cells and colours
  int32_t count = static_cast<int32_t>(settings.vectors.size());
  // The cells must be taken before a colour is set, because set_vector_color stores into the pixel
  // the entry has by then.
  if (xcreate_vector_ctbl(window, count) != 0 || xgrab_xvector_colors(window) != 0) return -1;
  if (count == 0) {
    const int32_t black[3] = {0, 0, 0};
    set_vector_color(window, 0, black, "Black", nullptr);
  } else {
    // One colormap copy serves the whole loop, so a small read-only colormap is queried at most
    // once. It has to be released after the loop.
    XColor *cache = nullptr;
    xalloc_xcolor(1, mon->display, mon->colormap, depth_of(mon), nullptr, &cache);
    for (int32_t k = 0; k < count; ++k) {
      const xcolor_settings::named &color = settings.vectors[static_cast<size_t>(k)];
      set_vector_color(window, k, color.rgb, color.name.c_str(), &cache);
    }
    xalloc_xcolor(0, mon->display, mon->colormap, depth_of(mon), nullptr, &cache);
  }

  // Step 7: the themes
  int32_t themes = static_cast<int32_t>(settings.themes.size()) + 1;
  // The count includes the greys at index 0, so the first THEME key found becomes theme 1.
  if (!xalloc_xtheme_arrays(app, themes)) {
    printf("%s: Memory allocation error\n", FUNCTION);
    fflush(stdout);
    return -1;
  }

  // Step 8: the cell counts
  int32_t grays = settings.grays;
  // May change the number of greys, so it has to run before the cells are counted and laid out.
  if (xtest_xgray_colors(window, &grays) == 0) return -1;
  app->nRasterColors[0] = grays;
  for (int32_t theme = 1; theme < themes; ++theme)
    app->nRasterColors[theme] = settings.themes[static_cast<size_t>(theme - 1)];

  // Step 9: the cells and the grey ramp
  if (xcreate_raster_ctbls(window) != 0 || xgrab_xgray_colors(window) != 0) return -1;

  // Step 10: a program on its own takes its themes' cells now
  if (app->apptype == XAPP_NONE) app->apptype = XAPP_ORPHAN;
  if (app->apptype == XAPP_ORPHAN) {
    // If theme 3 cannot get its cells, those of themes 1 and 2 are given back before the error is
    // returned. Theme 3 itself holds none, since its request fails as a whole. Parents and
    // children skip this loop.
    for (int32_t theme = 1; theme < themes; ++theme) {
      if (grab_them_colors(handle, theme) == 0) continue;
      for (int32_t taken = 1; taken < theme; ++taken) free_them_colors(handle, taken);
      return -1;
    }
  }
  return 0;
}

int xset_default_colors(tXWINDOW *window) {
  // Sets up colours without a configuration: one black vector colour and up to 32 greys on a
  // writable or small colormap, with no further themes. It follows the order of read_color_config
  // and refuses to run when a palette exists.
  static const char FUNCTION[] = "xset_default_colors";
  if (!xcolor_window_ready(window, FUNCTION)) return -1;
  tAPPLICA *app = window->papp;
  if (app->pVectorColors != nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (xcreate_vector_ctbl(window, 1) != 0 || xgrab_xvector_colors(window) != 0) return -1;
  const int32_t black[3] = {0, 0, 0};
  set_vector_color(window, 0, black, "Black", nullptr);
  if (!xalloc_xtheme_arrays(app, 1)) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return -1;
  }
  int32_t grays = 32;
  if (xtest_xgray_colors(window, &grays) == 0) return -1;
  app->nRasterColors[0] = grays;
  if (xcreate_raster_ctbls(window) != 0 || xgrab_xgray_colors(window) != 0) return -1;
  return 0;
}

// --- theme cells ------------------------------------------------------------------------

namespace {

// The checks grab_them_colors and free_them_colors share; 1 to go on, 0 to
// return 0 at once (no writable cells), -1 after a report.
int theme_checks(tXWINDOW *window, int32_t theme, const char *name) {
  tAPPLICA *app = window->papp;
  if (app->nRasterColors == nullptr || app->pRasterTable == nullptr ||
      app->pRasterColors == nullptr) {
    xerror1(window, name, "Colors not yet created");
    return -1;
  }
  // Tested before the theme number, so on a display without writable cells a number out of range
  // returns 0 with no report.
  if (!app->pmon->bStore) return 0;
  // Theme 0 is refused because the greys are taken and released by functions of their own.
  if (theme < 1 || theme >= app->nRasterThemes) {
    xerror1(window, name, "Theme out of range");
    return -1;
  }
  return 1;
}

}  // namespace

int grab_them_colors(ADDR handle, int32_t theme) {
  // Takes writable cells for one theme and records their pixels in its table, where
  // free_them_colors looks for them. A display without writable cells returns 0 with nothing
  // taken.
  static const char FUNCTION[] = "grab_them_colors";
  tXWINDOW *window = color_window(handle, FUNCTION);
  if (window == nullptr) return -1;
  int go = theme_checks(window, theme, FUNCTION);
  if (go <= 0) return go;
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;
  int32_t count = app->nRasterColors[theme];
  if (count < 2) {
    xerror1(window, FUNCTION, "# Theme Colors out of range");
    return -1;
  }
  std::vector<Pixel> pixels(static_cast<size_t>(count));
  if (!XAllocColorCells(mon->display, mon->colormap, False, nullptr, 0, pixels.data(),
                        static_cast<unsigned>(count))) {
    char text[80];
    snprintf(text, sizeof text, "Unable to allocate %ld read/write colorcells",
             static_cast<long>(count));
    xerror1(window, FUNCTION, text);
    return -1;
  }
  // Placeholders until a colour table is loaded into the cells.
  static uint32_t seed = 20261214u;
  // The seed lives on between calls, so the next theme continues the sequence instead of repeating
  // the same colours.
  std::vector<XColor> colors(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    XColor &color = colors[static_cast<size_t>(i)];
    color.pixel = pixels[static_cast<size_t>(i)];
    unsigned short *components[3] = {&color.red, &color.green, &color.blue};
    for (unsigned short *component : components) {
      // The upper 16 bits of the new seed are reduced to 0 up to `max_white`. Adding 1 lets that
      // value itself occur and keeps the divisor from being 0 when no white has been recorded.
      seed = seed * 1103515245u + 12345u;
      *component = static_cast<unsigned short>((seed >> 16) % (app->max_white + 1u));
    }
    color.flags = DoRed | DoGreen | DoBlue;
    app->pRasterTable[theme][i].pixel = static_cast<int32_t>(color.pixel);
  }
  XStoreColors(mon->display, mon->colormap, colors.data(), count);
  return 0;
}

int free_them_colors(ADDR handle, int32_t theme) {
  // Gives back the cells a theme holds and sets its pixels to 0. A second call, or one for a theme
  // that was not grabbed, finds nothing to free and still returns 0.
  static const char FUNCTION[] = "free_them_colors";
  tXWINDOW *window = color_window(handle, FUNCTION);
  if (window == nullptr) return -1;
  int go = theme_checks(window, theme, FUNCTION);
  if (go <= 0) return go;
  tAPPLICA *app = window->papp;
  tMONITOR *mon = app->pmon;
  // Pixel 0 marks a cell not held: the screen's black pixel, which holds
  // it, is never one of our read-write cells.
  std::vector<Pixel> held;
  xcolor_table *cells = app->pRasterTable[theme];
  for (int32_t i = 0; i < app->nRasterColors[theme]; ++i) {
    if (cells[i].pixel != 0) held.push_back(static_cast<Pixel>(cells[i].pixel));
    cells[i].pixel = 0;
  }
  // An empty list is skipped, so no request is made with nothing to free.
  if (!held.empty())
    XFreeColors(mon->display, mon->colormap, held.data(), static_cast<int>(held.size()), 0);
  return 0;
}

// --- release ----------------------------------------------------------------------------

int xfree_xgray_colors(tXWINDOW *window) {
  // Must run before xfree_rc_memory, which frees the table these pixels are read from. The flag
  // makes repeated calls harmless: the second returns 0 at once.
  if (window == nullptr || window->papp == nullptr) return -1;
  tAPPLICA *app = window->papp;
  if (!app->bGrabbedGrays || app->pRasterTable == nullptr || app->pRasterTable[0] == nullptr)
    return 0;
  std::vector<Pixel> held;
  for (int32_t i = 0; i < app->nRasterColors[0]; ++i) {
    held.push_back(static_cast<Pixel>(app->pRasterTable[0][i].pixel));
    app->pRasterTable[0][i].pixel = 0;
  }
  if (!held.empty())
    XFreeColors(app->pmon->display, app->pmon->colormap, held.data(), static_cast<int>(held.size()),
                0);
  app->bGrabbedGrays = False;
  return 0;
}

int xfree_xvector_colors(tXWINDOW *window) {
  if (window == nullptr || window->papp == nullptr) return -1;
  tAPPLICA *app = window->papp;
  // Without the flag the pixels are not cells this process took, as with read-only colours, so
  // they are left alone.
  if (!app->bGrabbedVectors || app->pVectorColors == nullptr) return 0;
  std::vector<Pixel> held;
  for (int32_t i = 0; i < app->nVectorColors; ++i) {
    held.push_back(app->pVectorColors[i].pixel);
    // Cleared so that the palette no longer refers to a cell that has been given back.
    app->pVectorColors[i].pixel = 0;
  }
  if (!held.empty())
    XFreeColors(app->pmon->display, app->pmon->colormap, held.data(), static_cast<int>(held.size()),
                0);
  app->bGrabbedVectors = False;
  return 0;
}

int xfree_xvector_memory(tXWINDOW *window) {
  // Frees the labels and the palette table but no colour cells. xfree_xvector_colors has to come
  // first, since it reads the pixels from this table. The name in the reports differs from the
  // function's own.
  static const char FUNCTION[] = "xfree_vc_memory";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tAPPLICA *app = window->papp;
  if (app->pVectorColors != nullptr)
    for (int32_t i = 0; i < app->nVectorColors; ++i) str_free(app->pVectorColors[i].label);
  free(app->pVectorColors);
  app->pVectorColors = nullptr;
  app->nVectorColors = 0;
  return 0;
}

int xfree_rc_memory(tXWINDOW *window) {
  if (window == nullptr || window->papp == nullptr) return -1;
  tAPPLICA *app = window->papp;
  // Frees memory only; the cells recorded in the block must have been given back before. The null
  // pointers let xalloc_xtheme_arrays and xcreate_raster_ctbls start afresh.
  free(app->pRasterColors);
  free(app->pRasterTable);
  free(app->nRasterColors);
  app->pRasterColors = nullptr;
  app->pRasterTable = nullptr;
  app->nRasterColors = nullptr;
  app->nRasterThemes = 0;
  return 0;
}

void xfree_xcolors(tXWINDOW *window) {
  // Cells go back to the display before the tables that record their pixels are freed: theme cells
  // and greys before the raster memory, vector cells before the palette.
  if (window == nullptr || window->papp == nullptr || window->papp->pmon == nullptr) return;
  tAPPLICA *app = window->papp;
  // Only a program on its own holds its theme cells; a parent leaves them
  // to the programs it started, a child never held them.
  if (app->apptype == XAPP_ORPHAN && app->pRasterColors != nullptr)
    for (int32_t theme = 1; theme < app->nRasterThemes; ++theme)
      free_them_colors(window->xid, theme);
  if (app->bGrabbedGrays) xfree_xgray_colors(window);
  xfree_rc_memory(window);
  if (app->bGrabbedVectors) xfree_xvector_colors(window);
  xfree_xvector_memory(window);
  xfree_xfind_xcolor(window);
}

// --- nearest vector colour --------------------------------------------------------------

int xinit_xfind_xcolor(tXWINDOW *window) {
  // Takes a snapshot of the palette's colours for xfind_xcolor, so it must be called again after
  // the palette changes. Here 1 is success and 0 failure, unlike the 0 and -1 of the cell
  // functions.
  static const char FUNCTION[] = "xinit_xfind_xcolor";
  if (window == nullptr || window->papp == nullptr || window->papp->pmon == nullptr) return 0;
  tAPPLICA *app = window->papp;
  xfree_xfind_xcolor(window);
  int32_t count = app->pVectorColors != nullptr ? app->nVectorColors : 0;
  // An empty palette counts as success; xfind_xcolor then finds no snapshot and answers 0.
  if (count == 0) return 1;
  app->xcolors = static_cast<XColor *>(calloc(static_cast<size_t>(count), sizeof(XColor)));
  if (app->xcolors == nullptr) {
    xerror1(window, FUNCTION, err(XERR_NOMEM));
    return 0;
  }
  // The query fills in components for the pixels given here, so the snapshot holds what the screen
  // shows, which may differ from the configured colours.
  for (int32_t i = 0; i < count; ++i) app->xcolors[i].pixel = app->pVectorColors[i].pixel;
  XQueryColors(app->pmon->display, app->pmon->colormap, app->xcolors, count);
  return 1;
}

int32_t xfind_xcolor(tXWINDOW *window, unsigned short red, unsigned short green,
                     unsigned short blue) {
  // Returns a palette index, not a pixel. 0 is also the answer without a snapshot, so it does not
  // prove a match. The snapshot must be as long as the present palette, whose count is used for
  // the search.
  if (window == nullptr || window->papp == nullptr || window->papp->xcolors == nullptr) return 0;
  return xnearest_xcolor(window->papp->xcolors, window->papp->nVectorColors, red, green, blue);
}

int xfree_xfind_xcolor(tXWINDOW *window) {
  if (window == nullptr || window->papp == nullptr) return -1;
  free(window->papp->xcolors);
  window->papp->xcolors = nullptr;
  return 0;
}

// --- the colour dialog ------------------------------------------------------------------

namespace {

// One dialog per colour kind (background, highlight): the colour it started
// with and the one being edited (0-255 each), the items it reaches.
struct color_dialog {
  ADDR dialog = nullptr;
  // Holds the letter B or H, which xsystem_color_cb2 uses to choose the key it sets.
  int kind = 0;
  // The first triple is what Cancel goes back to; the second follows the scales and is what Apply
  // sends.
  int start[3] = {0, 0, 0};
  int edited[3] = {0, 0, 0};
  int box = 0;
  int scales[3] = {0, 0, 0};
};
// Slot 0 is the background and slot 1 the highlight. Opening a kind again overwrites its slot.
color_dialog dialogs[2];

color_dialog *dialog_of(ADDR handle) {
  // Slots not opened yet hold a null handle; the extra test keeps a null argument from matching
  // one of them.
  for (color_dialog &state : dialogs)
    if (state.dialog != nullptr && state.dialog == handle) return &state;
  return nullptr;
}

// Shows `rgb` in the colour box, which on a display with writable cells
// changes the background or highlight cell itself.
int show_color(color_dialog *state, const int rgb[3]) {
  char text[64];
  snprintf(text, sizeof text, "%1.0f  %3.0f  %3.0f ", static_cast<double>(rgb[0]),
           static_cast<double>(rgb[1]), static_cast<double>(rgb[2]));
  // A failure is printed and returned, but the callbacks ignore it and the edited values stay.
  int result = set_colorbox(state->dialog, state->box, text);
  if (result != 0) {
    printf("Error %d assigning color %s\n", result, text);
    fflush(stdout);
  }
  return result;
}

int scale_changed(ADDR window, ADDR value, int component) {
  // The scale's position arrives as a number carried in the pointer argument. One component is
  // replaced and the whole colour shown again, so the other two keep their last positions.
  color_dialog *state = dialog_of(window);
  if (state == nullptr) return 0;
  state->edited[component] = static_cast<int>(reinterpret_cast<intptr_t>(value));
  show_color(state, state->edited);
  return 0;
}

}  // namespace

int xscale_red_cb(ADDR window, ADDR value, ADDR, ADDR) {
  return scale_changed(window, value, 0);
}

int xscale_green_cb(ADDR window, ADDR value, ADDR, ADDR) {
  return scale_changed(window, value, 1);
}

int xscale_blue_cb(ADDR window, ADDR value, ADDR, ADDR) {
  return scale_changed(window, value, 2);
}

int xsystem_color_cb(ADDR window, ADDR, ADDR, ADDR) {
  // Serves both Cancel and the closing of the window. The starting colour is shown first, because
  // the box may have changed the real cell while the scales moved; then the dialog is hidden.
  color_dialog *state = dialog_of(window);
  if (state == nullptr) return 0;
  show_color(state, state->start);
  hide_window(window);
  return 0;
}

int xsystem_color_cb2(ADDR window, ADDR, ADDR, ADDR) {
  color_dialog *state = dialog_of(window);
  if (state == nullptr) return 0;
  char text[64];
  // The scales run from 0 to 255, so the values are multiplied by the same factor that
  // xcolor_config_value applies to the configuration.
  snprintf(text, sizeof text, "%d %d %d ", state->edited[0] * XCOLOR_COMPONENT_SCALE,
           state->edited[1] * XCOLOR_COMPONENT_SCALE, state->edited[2] * XCOLOR_COMPONENT_SCALE);
  ADDR parent = get_window_info(window, "P");
  // The colour is set on the dialog's parent, not on the dialog itself.
  set_window_data(parent, state->kind == 'B' ? "BGCOLOR" : "HICOLOR", text);
  if (state->kind != 'B' || xhooks.redraw_viewer == nullptr) return 0;
  // The map's rasters are drawn over the background: redraw them.
  tXWINDOW *owner = xget_xwindow_structure(parent, nullptr);
  if (owner == nullptr) return 0;
  // The application's selected viewer comes first. Without one, the parent window is redrawn if it
  // is a viewer itself; otherwise nothing is redrawn.
  tXWINDOW *viewer = xget_xwindow_structure(owner->papp->select_viewer, nullptr);
  if (viewer == nullptr && owner->eUsage == XUSE_VIEWER) viewer = owner;
  if (viewer != nullptr) xhooks.redraw_viewer(viewer, 2);
  return 0;
}

void set_system_color(ADDR handle, const char *arg) {
  // Step 1: the dialog of the kind
  if (arg == nullptr || (arg[0] != 'B' && arg[0] != 'H')) return;
  int kind = arg[0];
  ADDR dialog =
      init_dialog(handle, "W", kind == 'B' ? "Set Background Color" : "Set Highlight Color");
  if (dialog == nullptr) return;
  color_dialog *state = &dialogs[kind == 'B' ? 0 : 1];
  // Recorded before the scales are added, since their callbacks find the state by this handle.
  state->dialog = dialog;
  state->kind = kind;
  const char letter[2] = {static_cast<char>(kind), '\0'};

  // Step 2: the colour box and the three scales, from the current colour
  state->box = add_colorbox(dialog, ">>>>S", nullptr, letter);
  // Supplies the starting colour for the box, the scales and Cancel. The edited copy starts equal
  // to it, so Apply without moving a scale sends the same colour back.
  get_color(handle, letter, &state->start[0], &state->start[1], &state->start[2]);
  for (int k = 0; k < 3; ++k) state->edited[k] = state->start[k];
  const char *names[3] = {"Red", "Green", "Blue"};
  tXCB4 calls[3] = {xscale_red_cb, xscale_green_cb, xscale_blue_cb};
  for (int k = 0; k < 3; ++k) {
    if (k == 0) add_space(dialog, "", -10);
    add_label(dialog, "M", names[k]);
    add_space(dialog, "", -10);
    // The edited value is the scale's initial position, within the limits 0 and 255. The returned
    // number is kept to address this scale afterwards.
    state->scales[k] = add_scalebar(dialog, "MD", calls[k], 0, 255, state->edited[k], 0);
    // A dialog opened again shows the current colour on its scales too.
    set_scalebar_data(dialog, state->scales[k], "VAL", state->edited[k]);
  }
  add_space(dialog, "", -20);

  // Step 3: the colour box shows the starting colour
  char text[64];
  snprintf(text, sizeof text, "%1.0f  %3.0f  %3.0f ", static_cast<double>(state->start[0]),
           static_cast<double>(state->start[1]), static_cast<double>(state->start[2]));
  // A failure is printed but does not stop the dialog from opening.
  int result = set_colorbox(dialog, state->box, text);
  if (result != 0) {
    printf("|err is |%s|%d|\n", text, result);
    fflush(stdout);
  }

  // Step 4: Apply and Cancel; both leave the dialog to the callbacks
  set_dialog_data(dialog, "1", "Apply");
  set_dialog_call(dialog, "1", xsystem_color_cb2, nullptr);
  set_dialog_data(dialog, "2", "Cancel");
  set_dialog_call(dialog, "2", xsystem_color_cb, nullptr);
  set_dialog_call(dialog, "CLOSE", xsystem_color_cb, nullptr);
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_data(dialog, "KEEP", "2");
  make_dialog(dialog);
}
