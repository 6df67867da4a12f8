// The map legend: the pane beside a viewer's canvas naming what the map
// shows (point and basin outlets, vector layers, rasters with their colour
// keys), drawn off-screen into a pixmap that grows as entries need room and
// is copied to a drawing area in a scrolled window.
#include <Xm/DrawingA.h>
#include <Xm/ScrolledW.h>

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common_catalogue.h"
#include "common_external.h"
#include "common_raster.h"
#include "xinternal.h"

namespace {

// The window itself must not be null, since only its viewer is tested here. Code that may get a
// null window checks that first, as check_window does. Null comes back both for a window without a
// viewer and for a viewer without a legend.
tXLEGEND *legend_of(tXWINDOW *window) {
  return window->pViewer != nullptr ? window->pViewer->pleg : nullptr;
}

int char_height(const XFontStruct *font) {
  return font->ascent + font->descent;
}

// This is the widest glyph's width, so the number of characters times it gives the room a text
// needs. All width sums below count on that.
int char_width(const XFontStruct *font) {
  return font->max_bounds.width;
}

// A font by name, else "fixed"; NULL when neither loads.
XFontStruct *load_font(Display *display, const char *name) {
  XFontStruct *font = XLoadQueryFont(display, name);
  if (font == nullptr) font = XLoadQueryFont(display, "fixed");
  return font;
}

// The legend's regular (and title) fonts of its font size, replacing the
// ones of an earlier rebuild.
bool load_fonts(tXWINDOW *window, bool regular, bool title) {
  tXLEGEND *legend = legend_of(window);
  Display *display = window->papp->pmon->display;
  // The size is chosen by xcreate_xleg_image from the width of the pane, so the image has to be
  // created before fonts are loaded.
  bool small = legend->font_size == 1;
  if (regular) {
    // The old font is freed just before its field is overwritten. If loading then fails the field
    // is left null, so a later call does not free the same font twice.
    if (legend->font != nullptr) XFreeFont(display, legend->font);
    legend->font = load_font(display, small ? "6x9" : "7x13");
    if (legend->font == nullptr) return false;
  }
  if (title) {
    if (legend->t_font != nullptr) XFreeFont(display, legend->t_font);
    legend->t_font = load_font(display, small ? "7x13" : "9x15");
    if (legend->t_font == nullptr) return false;
  }
  return true;
}

// The image made at least w x h.  A side past the X protocol's 16-bit
// signed size would make the server refuse the pixmap: refused here, and
// the entry ends its section.
bool room(tXWINDOW *window, int w, int h) {
  tXLEGEND *legend = legend_of(window);
  if (w > XLEGEND_MAX_SIDE || h > XLEGEND_MAX_SIDE) return false;
  // A request that already fits costs nothing, so entries ask for room each time before they draw.
  if (legend->wdth >= w && legend->hght >= h) return true;
  // The casts lose nothing because both sides were checked against the limit above. Growing
  // replaces legend->pixmap, so a pixmap id read before this call must not be used after it.
  return enlarge_xleg_image(window, static_cast<uint16_t>(w), static_cast<uint16_t>(h)) == 0;
}

// Only the height can grow here; the present width is asked for again.
bool room_high(tXWINDOW *window, int h) {
  return room(window, legend_of(window)->wdth, h);
}

void draw_text(tXWINDOW *window, XFontStruct *font, int x, int y, const std::string &text) {
  tXLEGEND *legend = legend_of(window);
  tMONITOR *mon = window->papp->pmon;
  // The graphics context belongs to the monitor and is shared by all drawing here, so font and
  // foreground are set anew for each text. In the call below, y is the baseline of the text and
  // not its top.
  XSetFont(mon->display, mon->gc, font->fid);
  XSetForeground(mon->display, mon->gc, legend->font_pixel);
  XDrawString(mon->display, legend->pixmap, mon->gc, x, y, text.c_str(),
              static_cast<int>(text.size()));
}

void fill_box(tXWINDOW *window, Pixel pixel, int x, int y, int w, int h) {
  tMONITOR *mon = window->papp->pmon;
  XSetForeground(mon->display, mon->gc, pixel);
  XFillRectangle(mon->display, legend_of(window)->pixmap, mon->gc, x, y, static_cast<unsigned>(w),
                 static_cast<unsigned>(h));
}

// An outline drawn by XDrawRectangle covers w + 1 by h + 1 pixels. With the same arguments as
// fill_box its right and bottom edges therefore lie just outside the filled area.
void outline_box(tXWINDOW *window, Pixel pixel, int x, int y, int w, int h) {
  tMONITOR *mon = window->papp->pmon;
  XSetForeground(mon->display, mon->gc, pixel);
  XDrawRectangle(mon->display, legend_of(window)->pixmap, mon->gc, x, y, static_cast<unsigned>(w),
                 static_cast<unsigned>(h));
}

// The entries of a drawing order, topmost first.
std::vector<int> topmost_first(const int *order, int room_count) {
  std::vector<int> layers;
  if (order == nullptr) return layers;
  // Slot 0 is not read; the layer numbers start at slot 1 and end at the first 0 or at room_count.
  // Each number goes in front of the earlier ones, so slots 1 to 3 holding 5, 8, 0 give 8, 5.
  for (int i = 1; i < room_count && order[i] != 0; ++i) layers.insert(layers.begin(), order[i]);
  return layers;
}

bool check_window(tXWINDOW *window, const char *function) {
  // These tests must come before legend_of, which reads through the window pointer.
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, function, "1");
    return false;
  }
  if (legend_of(window) == nullptr) {
    xerror1(window, function, "2");
    return false;
  }
  return true;
}

// One point or vector entry: a symbol drawn by `symbol` at the row's centre
// and the text.  False when the image cannot hold it.
template <typename Symbol>
bool line_entry(tXWINDOW *window, const std::string &text, Symbol symbol) {
  tXLEGEND *legend = legend_of(window);
  XFontStruct *font = legend->font;
  // L is the width of the symbol column, three characters. Across the row come the margin, the
  // symbol, the margin again and then the text.
  int h = char_height(font), w = char_width(font), L = 3 * w;
  // v is where the following entry starts. With next_row 40, spacing 1.5 and a height of 13, it is
  // 40 + 19.5, cut to 59.
  int v = static_cast<int>(legend->next_row + legend->spacing * h);
  if (!room(window, 2 * legend->mgn.x + L + static_cast<int>(text.size()) * w, v)) return false;
  int y = static_cast<int>(legend->next_row + 0.5 * h);
  // The symbol is drawn only after room has returned, because room may have put a new pixmap in
  // the legend. It also leaves its own colour in the shared context, which draw_text then
  // replaces.
  symbol(y, w, L);
  // Half the ascent below the centre puts the baseline where the text looks centred on the symbol:
  // centre 46 and ascent 11 give 51.
  draw_text(window, font, 2 * legend->mgn.x + L, static_cast<int>(y + 0.5 * font->ascent), text);
  legend->next_row = v;
  return true;
}

// The theme boxes of a thematic raster.
int theme_boxes(tXWINDOW *window, tGISLAYER *layer, raster_header *header, int b) {
  tXLEGEND *legend = legend_of(window);
  XFontStruct *font = legend->font;
  int h = char_height(font), w = char_width(font);
  // raster_entry leaves next_row at a text baseline position, while boxes hang from next_row as
  // their top edge, so the first box is moved up by half a line.
  legend->next_row = static_cast<int32_t>(legend->next_row - 0.5 * h);
  int32_t count = 0;
  raster_themes *themes = nullptr;
  // The call with 1 fetches the themes and the call with 0 is its counterpart. Each way out of
  // this function makes the second call, also when fetching failed or the loop stopped early.
  if (!get_raster_themes(1, header, &count, &themes, window->bigform)) {
    get_raster_themes(0, header, &count, &themes, window->bigform);
    return -1;
  }
  const xcolor_table *cells = layer->r_att->pColors != nullptr ? *layer->r_att->pColors : nullptr;
  int32_t n = layer->r_att->nColors;
  int32_t k = 0;
  int result = 0;
  // Without colour cells no box is drawn, and that is not an error: the result stays 0 and the
  // caller goes on.
  for (int32_t t = 0; t < count && cells != nullptr && n > 0; ++t) {
    // Each row takes the box and a gap of half a text line. With b 17 and h 13 the step from row
    // to row is 23 pixels.
    int v = static_cast<int>(legend->next_row + b + 0.5 * h);
    std::string name = themes[t].name;
    if (!room(window, 2 * legend->mgn.x + b + static_cast<int>(name.size()) * w, v)) {
      result = -1;
      break;
    }
    // A cell's stop is the first value past it, so a theme at or above the stop takes the next
    // cell. With stops 2, 3, 4 the themes 1, 2, 3 get cells 0, 1, 2. The index moves by at most
    // one cell per theme and stays below n, which relies on themes in ascending order of value.
    if (k < n - 1 && themes[t].data_value >= cells[k].stop) ++k;
    fill_box(window, static_cast<Pixel>(cells[k].pixel), legend->mgn.x, legend->next_row, b, b);
    outline_box(window, legend->font_pixel, legend->mgn.x, legend->next_row, b, b);
    draw_text(window, font, 2 * legend->mgn.x + b,
              static_cast<int>(legend->next_row + 0.5 * (b + font->ascent)), name);
    legend->next_row = v;
  }
  if (!get_raster_themes(0, header, &count, &themes, window->bigform)) return -1;
  return result;
}

// The stacked ramp of a surface raster with its value labels.
int surface_ramp(tXWINDOW *window, tGISLAYER *layer, int b, double minimum, double maximum,
                 double multiplier) {
  tXLEGEND *legend = legend_of(window);
  XFontStruct *font = legend->font;
  int ch = char_height(font), w = char_width(font);
  int32_t n = layer->r_att->nColors;
  const xcolor_table *cells = layer->r_att->pColors != nullptr ? *layer->r_att->pColors : nullptr;
  // A raster without colours gets no ramp but still succeeds, so its entry goes on to the "Not
  // Estimated" box. Below this line n is at least 1, hence the step s is too, and the remainder by
  // s in the loop is defined.
  if (n <= 0 || cells == nullptr) return 0;
  int32_t s = 0, hbox = 0;
  xlegend_ramp(n, ch, &s, &hbox);
  // The product is formed in 64 bits because n comes from the layer and may be large. The limit is
  // tested on the wide value before it is narrowed to int.
  int64_t bottom = legend->next_row + static_cast<int64_t>(n) * hbox;
  if (bottom + ch > XLEGEND_MAX_SIDE || !room_high(window, static_cast<int>(bottom + ch)))
    return -1;
  // The ramp is drawn upwards from bottom, so its whole height is reserved first. The extra text
  // line leaves space for the lowest label, and as next_row is already final, the room calls in
  // label can widen the image but not heighten it.
  legend->next_row = static_cast<int32_t>(bottom + ch);
  int x_text = 2 * legend->mgn.x + b;
  auto label = [&](double value, int64_t baseline) {
    std::string text = xlegend_value_text(value);
    if (!room(window, x_text + static_cast<int>(text.size()) * w, legend->next_row)) return false;
    draw_text(window, font, x_text, static_cast<int>(baseline), text);
    return true;
  };
  for (int32_t j = 0; j < n; ++j) {
    // Cell 0, with the lowest values, lies at the bottom and each following cell is stacked on top
    // of it.
    int64_t top = bottom - static_cast<int64_t>(j + 1) * hbox;
    fill_box(window, static_cast<Pixel>(cells[j].pixel), legend->mgn.x, static_cast<int>(top), b,
             hbox);
    // The label belongs to the upper edge of each s-th cell. With 40 cells s is 3, so cells 2, 5,
    // 8 and so on up to 38 are labelled. The last cell is left out because its upper edge gets the
    // maximum after the loop.
    if (j % s == s - 1 && j != n - 1) {
      // A stop of DBL_MAX marks a cell open upwards; the raster's maximum is shown in its place.
      double stop = cells[j].stop == DBL_MAX ? maximum : cells[j].stop;
      if (!label(stop * multiplier, static_cast<int64_t>(top + 0.5 * font->ascent))) return -1;
    }
  }
  if (!label(minimum * multiplier, static_cast<int64_t>(bottom + 0.5 * font->ascent)) ||
      !label(maximum * multiplier,
             static_cast<int64_t>(bottom - static_cast<int64_t>(n) * hbox + 0.5 * font->ascent)))
    return -1;
  // The frame comes last, since the cells filled in the loop would paint over it.
  outline_box(window, legend->font_pixel, legend->mgn.x,
              static_cast<int>(bottom - static_cast<int64_t>(n) * hbox), b, n * hbox);
  return 0;
}

// The box of the cells without data: the canvas background.
int not_estimated(tXWINDOW *window, int b) {
  tXLEGEND *legend = legend_of(window);
  XFontStruct *font = legend->font;
  // 13 is the number of characters in "Not Estimated"; it has to follow the text if that changes.
  if (!room(window, 2 * legend->mgn.x + b + 13 * char_width(font),
            static_cast<int>(legend->next_row + 1.5 * b)))
    return -1;
  tXCANVAS *canvas = window->pViewer->pcan;
  // Without a canvas the legend's own background stands in.
  Pixel background = canvas != nullptr ? canvas->bg_pixel : legend->bg_pixel;
  fill_box(window, background, legend->mgn.x, legend->next_row, b, b);
  outline_box(window, legend->font_pixel, legend->mgn.x, legend->next_row, b, b);
  int r = static_cast<int>(legend->next_row + 0.5 * (b + font->ascent));
  draw_text(window, font, 2 * legend->mgn.x + b, r, "Not Estimated");
  // The step is counted from the text's baseline, so next_row can end below the present image.
  // That does no harm, because the next entry asks for its own room before it draws.
  legend->next_row = static_cast<int32_t>(r + 1.5 * b);
  return 0;
}

// One raster's entry: label, units, colour key, "Not Estimated".
int raster_entry(tXWINDOW *window, tGISLAYER *layer, raster_header *header, int b) {
  tXLEGEND *legend = legend_of(window);
  XFontStruct *tf = legend->t_font;
  int th = char_height(tf), tw = char_width(tf);
  // H lies two title lines down, one for the label and one for the units. It is fixed here because
  // next_row moves on between the two texts.
  int H = legend->next_row + 2 * th;
  std::string label = layer->label != nullptr ? layer->label : "";
  if (!room(window, legend->mgn.x + static_cast<int>(label.size()) * tw, H)) return -1;
  draw_text(window, tf, legend->mgn.x, legend->next_row, label);
  legend->next_row += th;
  // The header record is shared by the rasters of one section, so its contents are released on
  // each way out from here on, ready for the next raster to be read into it.
  if (layer->path_raster == nullptr || !read_raster_header(layer->path_raster, header)) {
    free_raster_header(header);
    return -1;
  }
  std::string units;
  double multiplier = 1;
  xlegend_units(header->data_units, window->papp->units, &units, &multiplier);
  if (!room(window, legend->mgn.x + static_cast<int>(units.size()) * tw, H)) {
    free_raster_header(header);
    return -1;
  }
  draw_text(window, tf, legend->mgn.x, legend->next_row, units);
  double minimum = 0, maximum = 0;
  // This has to precede the colour key: the key reads the layer's colour cells, and the surface
  // ramp also takes its end labels from minimum and maximum.
  xload_xraster_colors(window, layer, &minimum, &maximum);
  legend->next_row = H;
  tMONITOR *mon = window->papp->pmon;
  XSetFont(mon->display, mon->gc, legend->font->fid);
  // Only a surface needs the range and the multiplier, as themes are labelled by name.
  int result = header->thematic == 1 ? theme_boxes(window, layer, header, b)
                                     : surface_ramp(window, layer, b, minimum, maximum, multiplier);
  if (result == 0) result = not_estimated(window, b);
  free_raster_header(header);
  return result;
}

}  // namespace

// --- plain arithmetic ------------------------------------------------------------------

std::string xlegend_point_text(const char *label, char type) {
  // For type 'B' one final s is dropped and " Outlets" added, so "Basins" becomes "Basin Outlets".
  // Cutting at 55 leaves space for the 8 added characters, and both kinds end within 63. A null
  // label counts as empty.
  std::string text = label != nullptr ? label : "";
  if (type != 'B') return text.substr(0, 63);
  if (!text.empty() && (text.back() == 's' || text.back() == 'S')) text.pop_back();
  return text.substr(0, 55) + " Outlets";
}

void xlegend_units(const char *data_units, int32_t app_units, std::string *text,
                   double *multiplier) {
  // The units are compared in lower case, so "Meters" matches too. Units other than the two known
  // ones are shown in lower case with multiplier 1, whatever the application's system; null units
  // give just "In ".
  std::string units = data_units != nullptr ? std::string(data_units).substr(0, 63) : "";
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char &c : units) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  bool english = app_units == 'E';
  *multiplier = 1;
  if (units == "meters") {
    *text = english ? "In feet" : "In meters";
    if (english) *multiplier = ZENKIT_FEET_PER_METRE;
  } else if (units == "square kilometers") {
    *text = english ? "In square miles" : "In square kilometers";
    if (english) *multiplier = ZENKIT_SQ_MILES_PER_SQ_KM;
  } else {
    *text = "In " + units;
  }
}

// The step is the cell count divided by 16, rounded up, which keeps the ramp to about 16 labels.
// The height shares out 16 labels of 1.75 text lines among the cells. With a text height of 13, 40
// cells give step 3 and height 9, and 400 cells give step 25 and height 0.91, raised to 1.
void xlegend_ramp(int32_t cells, int char_height, int32_t *step, int32_t *box_height) {
  *step = (cells + 15) / 16;
  int32_t h = cells > 0 ? static_cast<int32_t>(16 * 1.75 * char_height / cells) : 1;
  *box_height = h < 1 ? 1 : h;
}

// The fraction is cut off towards zero: 2.9 gives "2" and -2.9 gives "-2". Going through an
// integer also turns -0.5 into "0" rather than "-0". Values beyond the integer range, and NaN,
// which fails both comparisons, take the floating format.
std::string xlegend_value_text(double value) {
  char text[64];
  double whole = std::trunc(value);
  // 2^63 is exact as a double: the integral values from -2^63 up to it
  // (not included) fit an int64_t.
  if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)
    snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(whole));
  else
    snprintf(text, sizeof text, "%.15g", whole);
  return text;
}

// --- the drawing area and its image --------------------------------------------------------

int xmake_xlegend(tXWINDOW *window) {
  static const char FUNCTION[] = "xmake_xlegend";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tXLEGEND *legend = legend_of(window);
  if (legend == nullptr || legend->frame == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tXPBULLET *bullet = xnew_xbullet(window, XOBJ_LEGEND);
  if (bullet == nullptr) return 0;
  legend->bullet = bullet;
  Widget area = XtVaCreateWidget("", xmDrawingAreaWidgetClass, legend->frame, NULL);
  legend->widget = area;
  bullet->widget2 = area;
  XtManageChild(area);
  // The scrolled window must be told which child it scrolls; its scroll bars then follow the size
  // given to the area when the image grows.
  XtVaSetValues(legend->frame, XmNworkWindow, area, NULL);
  // The window is handed over as client data, and xleg_expose_cb casts it back to this same type.
  XtAddCallback(area, XmNexposeCallback, xleg_expose_cb, window);
  bullet->bReal = True;
  legend->font_pixel = window->papp->pmon->fg_pixel;
  return 0;
}

int xdelete_xleg_image(tXWINDOW *window) {
  static const char FUNCTION[] = "xdelete_xleg_image";
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  tXLEGEND *legend = legend_of(window);
  if (legend != nullptr && legend->pixmap != 0) {
    XFreePixmap(window->papp->pmon->display, legend->pixmap);
    // Zero means "no image" to the functions that show, enlarge or repaint, so the field must be
    // cleared along with the pixmap. Having no legend or no image is not an error.
    legend->pixmap = 0;
  }
  return 0;
}

int xcreate_xleg_image(tXWINDOW *window) {
  static const char FUNCTION[] = "xcreate_xleg_image";
  if (!check_window(window, FUNCTION)) return -1;
  // The caller must have stored legend->window, which the pixmap is created for, and deleted any
  // earlier image, since the field is simply overwritten below.
  tXLEGEND *legend = legend_of(window);
  tMONITOR *mon = window->papp->pmon;
  // Step 2: the visible area of the scrolled window.
  Widget clip = nullptr;
  XtVaGetValues(legend->frame, XmNclipWindow, &clip, NULL);
  Dimension w = 0, h = 0;
  XtVaGetValues(clip != nullptr ? clip : legend->frame, XmNwidth, &w, XmNheight, &h, NULL);
  // The server rejects a pixmap with a zero side, so each side is at least 1. This also undoes the
  // growth of an earlier redraw: each image starts at the visible size.
  legend->wdth = static_cast<uint16_t>(w > 0 ? w : 1);
  legend->hght = static_cast<uint16_t>(h > 0 ? h : 1);
  XtVaSetValues(legend->widget, XmNwidth, legend->wdth, XmNheight, legend->hght, NULL);
  // Step 3: the font size by what the width holds.
  XFontStruct *measure = load_font(mon->display, "7x13");
  if (measure == nullptr) {
    xerror1(window, FUNCTION, "Unable to load large vector font");
    return -1;
  }
  // The large font is kept only if 13 of its characters and two margins fit. With a margin of 10
  // and a character width of 7 that is 111 pixels, so a pane 100 wide gets size 1 and one 120 wide
  // gets size 2.
  legend->font_size = 2 * legend->mgn.x + 13 * char_width(measure) > legend->wdth ? 1 : 2;
  XFreeFont(mon->display, measure);
  // Steps 4 and 5: the pixmap in the background.
  legend->pixmap = XCreatePixmap(mon->display, legend->window, legend->wdth, legend->hght,
                                 static_cast<unsigned>(mon->depth));
  // A new pixmap has undefined contents, so it is filled before anything is drawn on it.
  XSetForeground(mon->display, mon->gc, legend->bg_pixel);
  XFillRectangle(mon->display, legend->pixmap, mon->gc, 0, 0, legend->wdth, legend->hght);
  legend->next_row = legend->mgn.y;
  return 0;
}

int enlarge_xleg_image(tXWINDOW *window, uint16_t width, uint16_t height) {
  static const char FUNCTION[] = "enlarge_xleg_image";
  if (!check_window(window, FUNCTION)) return -1;
  tXLEGEND *legend = legend_of(window);
  if (legend->pixmap == 0) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  // Neither side shrinks: an image of 200 x 300 asked for 150 x 400 becomes 200 x 400.
  uint16_t w = legend->wdth > width ? legend->wdth : width;
  uint16_t h = legend->hght > height ? legend->hght : height;
  if (w > XLEGEND_MAX_SIDE || h > XLEGEND_MAX_SIDE) return -1;
  tMONITOR *mon = window->papp->pmon;
  Pixmap grown =
      XCreatePixmap(mon->display, legend->window, w, h, static_cast<unsigned>(mon->depth));
  XSetForeground(mon->display, mon->gc, legend->bg_pixel);
  // The whole new pixmap is filled first, so the strips that the copy of the old image does not
  // reach show the background.
  XFillRectangle(mon->display, grown, mon->gc, 0, 0, w, h);
  XCopyArea(mon->display, legend->pixmap, grown, mon->gc, 0, 0, legend->wdth, legend->hght, 0, 0);
  // The old pixmap may go only after its contents were copied, and the copy needs the old width
  // and height, so the legend's fields are updated last.
  XFreePixmap(mon->display, legend->pixmap);
  legend->pixmap = grown;
  legend->wdth = w;
  legend->hght = h;
  XtVaSetValues(legend->widget, XmNwidth, w, XmNheight, h, NULL);
  return 0;
}

int xshow_xlegend(tXWINDOW *window) {
  static const char FUNCTION[] = "xshow_xlegend";
  if (!check_window(window, FUNCTION)) return -1;
  tXLEGEND *legend = legend_of(window);
  // Here a missing image is reported, whereas the expose callback passes over it silently.
  if (legend->pixmap == 0) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tMONITOR *mon = window->papp->pmon;
  XCopyArea(mon->display, legend->pixmap, legend->window, mon->gc, 0, 0, legend->wdth, legend->hght,
            0, 0);
  XFlush(mon->display);
  return 0;
}

void xleg_expose_cb(Widget, XtPointer client, XtPointer) {
  tXWINDOW *window = static_cast<tXWINDOW *>(client);
  if (window == nullptr || window->papp == nullptr) return;
  tXLEGEND *legend = legend_of(window);
  tAPPLICA *app = window->papp;
  // Expose events can come before the legend has a window or an image, so these cases return
  // without an error.
  if (legend == nullptr || legend->window == 0 || !app->bAppRealized || !app->bAppLooped ||
      legend->pixmap == 0)
    return;
  // A rubber band in progress on this viewer is cancelled first.  The busy
  // flag is the application's: set for a graph's bar it would drop a pick
  // armed here and clear the flag under the bar still drawn.
  if (xband_in_progress(window)) xend_xband(window, XACT_END);
  // The whole image is copied whatever part was exposed; nothing is drawn again, as the pixmap
  // holds the finished legend.
  XCopyArea(app->pmon->display, legend->pixmap, legend->window, app->pmon->gc, 0, 0, legend->wdth,
            legend->hght, 0, 0);
  XFlush(app->pmon->display);
}

// --- the sections --------------------------------------------------------------------------

int xredraw_piecon_leg(tXWINDOW *window) {
  static const char FUNCTION[] = "xredraw_piecon_leg";
  if (!check_window(window, FUNCTION)) return -1;
  tXVIEWER *v = window->pViewer;
  // A viewer without an order list has an empty section, which counts as success.
  if (v->pPieconOrder == nullptr) return 0;
  if (!load_fonts(window, true, false)) {
    xerror1(window, FUNCTION, "Unable to load vector font");
    return -1;
  }
  tMONITOR *mon = window->papp->pmon;
  tXLEGEND *legend = v->pleg;
  for (int number : topmost_first(v->pPieconOrder, v->nPiecons + 2)) {
    tGISLAYER *layer = xget_xlayer(window->papp, number);
    if (layer == nullptr || layer->p_att == nullptr) continue;
    Pixel pixel = layer->p_att->pixel;
    bool drawn =
        line_entry(window, xlegend_point_text(layer->label, layer->type), [&](int y, int w, int) {
          // c is the middle of the symbol column and q the side of the small square. A character
          // width of 7 gives c 10 and q 3.
          int c = static_cast<int>(1.5 * w), q = static_cast<int>(0.5 * w);
          XSetForeground(mon->display, mon->gc, pixel);
          XDrawRectangle(
              mon->display, legend->pixmap, mon->gc, static_cast<int>(legend->mgn.x + c - 0.5 * q),
              static_cast<int>(y - 0.5 * q), static_cast<unsigned>(q), static_cast<unsigned>(q));
        });
    // Entries drawn so far stay in the image; the section just ends here.
    if (!drawn) return -1;
  }
  return 0;
}

int xredraw_vector_leg(tXWINDOW *window) {
  static const char FUNCTION[] = "xredraw_vector_leg";
  if (!check_window(window, FUNCTION)) return -1;
  tXVIEWER *v = window->pViewer;
  if (v->pVectorOrder == nullptr) return 0;
  if (!load_fonts(window, true, false)) {
    xerror1(window, FUNCTION, "Unable to load vector font");
    return -1;
  }
  tMONITOR *mon = window->papp->pmon;
  tXLEGEND *legend = v->pleg;
  for (int number : topmost_first(v->pVectorOrder, v->nVectors + 2)) {
    tGISLAYER *layer = xget_xlayer(window->papp, number);
    if (layer == nullptr || layer->v_att == nullptr) continue;
    Pixel pixel = layer->v_att->pixel;
    bool drawn =
        line_entry(window, layer->label != nullptr ? layer->label : "", [&](int y, int, int L) {
          XSetForeground(mon->display, mon->gc, pixel);
          XDrawLine(mon->display, legend->pixmap, mon->gc, legend->mgn.x, y, legend->mgn.x + L, y);
        });
    if (!drawn) return -1;
  }
  return 0;
}

int xredraw_raster_leg(tXWINDOW *window) {
  static const char FUNCTION[] = "xredraw_raster_leg";
  if (!check_window(window, FUNCTION)) return -1;
  tXVIEWER *v = window->pViewer;
  tAPPLICA *app = window->papp;
  if (v->pRasterOrder == nullptr) return 0;
  // Step 2: the header record of this run.
  raster_header *header = static_cast<raster_header *>(calloc(1, sizeof(raster_header)));
  if (header == nullptr) return -1;
  init_raster_header(header);
  // The application points to this record only while the section is drawn. Each return below must
  // go through release, which frees it and clears the pointer.
  app->pr_hdr = header;
  auto release = [&]() {
    free_raster_header(header);
    free(header);
    app->pr_hdr = nullptr;
  };
  // Step 3: fonts.
  if (!load_fonts(window, true, true)) {
    release();
    xerror1(window, FUNCTION, "Unable to load either raster or title font");
    return -1;
  }
  tXLEGEND *legend = v->pleg;
  // The side of the colour boxes is 2.5 characters: a width of 7 gives 17.
  int b = static_cast<int>(2.5 * char_width(legend->font));
  // raster_entry draws its label with next_row as the baseline, so one title line is added to keep
  // the letters clear of what is above.
  legend->next_row += char_height(legend->t_font);
  // Step 6: each raster, topmost first.
  int result = 0;
  for (int number : topmost_first(v->pRasterOrder, v->nRasters + 2)) {
    tGISLAYER *layer = xget_xlayer(app, number);
    if (layer == nullptr || layer->r_att == nullptr) continue;
    // A raster that finds no room or whose header cannot be read ends the section, so the rasters
    // under it get no entry either.
    if (raster_entry(window, layer, header, b) != 0) {
      result = -1;
      break;
    }
  }
  release();
  return result;
}

int xredraw_xlegend(tXWINDOW *window, int32_t mode) {
  static const char FUNCTION[] = "xredraw_xlegend";
  // Step 1: a viewer's legend.
  if (window == nullptr || window->papp == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (window->eUsage != XUSE_VIEWER) return 0;
  tXVIEWER *v = window->pViewer;
  if (v == nullptr || v->pleg == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  tXLEGEND *legend = v->pleg;
  tMONITOR *mon = window->papp->pmon;
  // Step 2: shown and realised.
  if (legend->widget == nullptr || !XtIsRealized(legend->widget) || legend->cShow != 'Y') return 0;
  // Step 3: the legend's window kept.
  if (legend->window == 0) legend->window = XtWindow(legend->widget);
  // Step 4: mode 0 only with layers to redraw.
  if (mode == 0 && !v->bRedrawRasters && !v->bRedrawVectors && !v->bRedrawPiecons) return 0;
  // Step 5: after a zoom only a stretched surface ramp changes.
  if (mode < 0) {
    // A negative mode does nothing unless the viewer is marked for rescaling and has rasters.
    if (!v->bRescale || v->pRasterOrder == nullptr) return 0;
    tGISLAYER *layer = xget_xlayer(window->papp, xorder_top(v->pRasterOrder, v->nRasters + 2));
    bool surface = false;
    if (layer != nullptr && layer->path_raster != nullptr) {
      raster_header header;
      memset(&header, 0, sizeof header);
      init_raster_header(&header);
      bool read = read_raster_header(layer->path_raster, &header);
      // Only the topmost raster decides, and its header is read into a local record that is freed
      // before either return.
      surface = read && header.thematic != 1;
      free_raster_header(&header);
      if (!read) return -1;
    }
    // The legend is still right in this case, so the existing image is only copied to the window
    // again.
    if (!surface) return legend->pixmap != 0 ? xshow_xlegend(window) : 0;
  }
  // Step 6: a new image.
  if (legend->pixmap != 0) xdelete_xleg_image(window);
  if (xcreate_xleg_image(window) != 0) return -1;
  // Step 7: the title font.
  if (!load_fonts(window, false, true)) {
    xerror1(window, FUNCTION, "Unable to load title font");
    return -1;
  }
  legend->font_pixel = mon->fg_pixel;
  // Steps 8 and 9: the title.
  XFontStruct *tf = legend->t_font;
  // 7 is the number of characters in "LEGEND:".
  if (!room(window, legend->mgn.x + 7 * char_width(tf),
            static_cast<int>(legend->next_row + 1.5 * char_height(tf))))
    return -1;
  draw_text(window, tf, legend->mgn.x, static_cast<int>(legend->next_row + 0.5 * tf->ascent),
            "LEGEND:");
  legend->next_row += char_height(tf);
  // Step 10: the sections; one that fails leaves what it drew.
  xredraw_piecon_leg(window);
  // The sections share next_row, each starting where the one before stopped, so the order of these
  // calls is the order down the pane.
  xredraw_vector_leg(window);
  xredraw_raster_leg(window);
  // Step 11: the image on the window.
  xshow_xlegend(window);
  // The results of the sections are not passed on: 0 also comes back when one of them ended early.
  return 0;
}
