// Colour boxes: a framed swatch of the background, foreground or highlight
// colour, or, for kind V, of a named vector colour picked from a list.
#include <Xm/DrawingA.h>
#include <Xm/Frame.h>
#include <Xm/List.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"
#include "xinternal.h"

namespace {

// The pixel a colour box of kind B, F or H shows; false for another kind.
bool kind_pixel(tXWINDOW *window, int kind, Pixel *pixel) {
  tMONITOR *mon = window->papp->pmon;
  switch (kind) {
    case 'B':
      *pixel = mon->bg_pixel;
      return true;
    case 'F':
      *pixel = mon->fg_pixel;
      return true;
    case 'H':
      *pixel = mon->hi_pixel;
      return true;
    default:
      return false;
  }
}

// A box without a drawing area is passed over, so callers need no check of their own.
void show_pixel(tXPBULLET *bullet, Pixel pixel) {
  if (bullet->c_area != nullptr) XtVaSetValues(bullet->c_area, XmNbackground, pixel, NULL);
}

// One number of a colour value: digits up to the next blank, 0-255.  The
// codes are relative: 0 no blank after it, 1 not a number, 2 out of range.
int read_component(const char **cursor, int *value, bool print_word) {
  const char *start = *cursor;
  // The blank that ends the number is required, even after the last one: "10 20 30 " is read
  // whole, while "10 20 30" fails on its third number with fault 0.
  const char *blank = strchr(start, ' ');
  if (blank == nullptr) return 0;
  std::string word(start, static_cast<size_t>(blank - start));
  int32_t number = 0;
  if (orven_atol(&word[0], &number) != ORVEN_NUMBER_VALID) {
    if (print_word) {
      printf("|%s|\n", word.c_str());
      fflush(stdout);
    }
    return 1;
  }
  if (number < 0 || number > 255) return 2;
  *value = number;
  while (*blank == ' ') ++blank;
  *cursor = blank;
  // -1 marks success because 0 is already a fault code. By now the cursor has moved past the whole
  // run of blanks, so the next call starts at the next number; on a fault the cursor and the value
  // are left as they were.
  return -1;
}

}  // namespace

// Returns 0, or one negative code that tells both which number failed and why. The value must not
// be null, and on failure the numbers before the bad one have already been written to rgb.
int xcolorbox_parse(const char *value, int rgb[3]) {
  const char *cursor = value;
  for (int component = 0; component < 3; ++component) {
    int fault = read_component(&cursor, &rgb[component], component == 0);
    // Each number has a block of three codes: -2 to -4 for the first, -5 to -7 for the second, -8
    // to -10 for the third. For "10 300 5 " component is 1 and fault is 2, giving -(2 + 3 + 2) =
    // -7.
    if (fault >= 0) return -(2 + 3 * component + fault);
  }
  return 0;
}

int add_colorbox(ADDR handle, const char *key, tXCB4 callback, const char *kind) {
  static const char FUNCTION[] = "add_colorbox";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  if (kind == nullptr) {
    xerror1(window, FUNCTION, "4");
    return 0;
  }
  // On a rerun only the item counter advances and its new value is returned; no widget is created,
  // and the placement and the callback are left alone.
  if (window->bRerun) return ++window->bulletid;
  if (window->bMade) {
    xerror1(window, FUNCTION, "5");
    return 0;
  }
  if (!xbuilder_ready(window, FUNCTION)) return 0;
  // Step 2: the colour box's own placement: '-' and tab steps only
  const char *p = key;
  // A leading '-' goes back to the position saved in nWas before the tab steps are applied.
  if (*p == '-') {
    window->nPos = window->nWas;
    ++p;
  }
  // A step of at least 1 keeps the remainder below from dividing by zero. Each '>' moves to the
  // next multiple of the step: with step 8, x 19 becomes 19 + 8 - 3 = 24, and a further '>' gives
  // 32.
  int step = window->nTab.x > 0 ? window->nTab.x : 1;
  for (; *p == '>'; ++p)
    window->nPos.x = static_cast<int16_t>(window->nPos.x + step - window->nPos.x % step);

  // Step 3: the item and its table of vector colour names, sorted by name
  tXPBULLET *bullet = xnew_xbullet(window, XOBJ_COLORBOX);
  if (bullet == nullptr) return 0;
  tAPPLICA *app = window->papp;
  int32_t count = app->pVectorColors != nullptr ? app->nVectorColors : 0;
  // One entry more than there are colours, zeroed by calloc: its null name is what ends the search
  // in set_colorbox, and it keeps the table valid when there are no colours.
  tSORTPAIR *table =
      static_cast<tSORTPAIR *>(calloc(static_cast<size_t>(count) + 1, sizeof(tSORTPAIR)));
  if (table == nullptr) {
    xerror1(window, FUNCTION, emsg[XERR_NOMEM].name);
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    table[i].value.t = app->pVectorColors[i].label;
    // The position in pVectorColors travels with the name through the sort. Labels "red", "blue"
    // become rows "blue" with index 1 and "red" with index 0, so a list row still leads to its own
    // pixel.
    table[i].index.l = i;
  }
  if (count > 1) qsort_by_text(table, 1, 0, count - 1);
  // The item keeps the table, since both xcolorbox_cb and set_colorbox read it after this function
  // has returned.
  bullet->table = table;

  // Step 4: the swatch
  bullet->c_frame =
      XtVaCreateManagedWidget("", xmFrameWidgetClass, window->widget1, XmNshadowThickness, 5, XmNx,
                              window->nPos.x + 20, XmNy, window->nPos.y, NULL);
  bullet->c_area = XtVaCreateManagedWidget("", xmDrawingAreaWidgetClass, bullet->c_frame, XmNwidth,
                                           100, XmNheight, 50, XmNbackground, window->pixel, NULL);
  window->nPos.y = static_cast<int16_t>(window->nPos.y + 70);
  window->nMax.x = std::max<int16_t>(window->nMax.x, static_cast<int16_t>(window->nPos.x + 100));
  window->nMax.y = std::max(window->nMax.y, window->nPos.y);

  // Step 5: the list of vector colours, in the table's order
  int letter = toupper(static_cast<unsigned char>(kind[0]));
  if (letter == 'V') {
    Widget list = xmake_xlist(window, 'S', 160, bullet);
    // The item itself is the client data, so it has to live as long as the list can call back.
    XtAddCallback(list, XmNbrowseSelectionCallback, xcolorbox_cb, bullet);
    bullet->widget2 = list;
    for (int32_t i = 0; i < count; ++i) {
      XmString string =
          XmStringCreate(const_cast<char *>(table[i].value.t != nullptr ? table[i].value.t : ""),
                         const_cast<char *>("LIST"));
      // Position 0 appends at the end, which keeps list position n equal to table row n - 1; the
      // callback and set_colorbox both count on this.
      XmListAddItemUnselected(list, string, 0);
      XmStringFree(string);
    }
    window->nPos.y = static_cast<int16_t>(window->nPos.y + 7 * 19 + 5);
  }
  // Step 6: the window's extent and the item's callback
  window->nMax.x = std::max<int16_t>(window->nMax.x, static_cast<int16_t>(window->nPos.x + 160));
  window->nMax.y = std::max(window->nMax.y, window->nPos.y);
  bullet->cb1 = callback;
  bullet->items = 7;
  // The letter is stored as given, so set_colorbox converts it to upper case again before
  // comparing.
  bullet->type = kind[0];
  // Kind V keeps the window's own colour in the swatch until a name is picked or set. An unknown
  // kind keeps it too, and is reported only when set_colorbox is called.
  if (letter != 'V') {
    Pixel pixel;
    if (kind_pixel(window, letter, &pixel)) show_pixel(bullet, pixel);
  }
  return bullet->index;
}

// Runs when the user picks a row: it copies the name to the application's buffer, recolours the
// swatch, then calls the program's callback with the window, the colour's index, the item's index
// and the name.
void xcolorbox_cb(Widget widget, XtPointer client, XtPointer) {
  tXPBULLET *bullet = static_cast<tXPBULLET *>(client);
  if (widget == nullptr || bullet == nullptr) {
    xerror1(nullptr, nullptr, "");
    return;
  }
  int position = XmListGetKbdItemPos(widget);
  // Motif counts list positions from 1, and 0 means there is no current item, so the table must
  // not be indexed then.
  if (position <= 0) return;
  tXWINDOW *window = bullet->pwin;
  tAPPLICA *app = window->papp;
  const char *name = bullet->table[position - 1].value.t;
  // The name is passed on in the buffer shared by the whole application, so a callback that needs
  // it later has to copy it.
  snprintf(app->buff, app->buffsize + 1, "%s", name != nullptr ? name : "");
  int32_t index = bullet->table[position - 1].index.l;
  if (index >= 0 && index < app->nVectorColors) show_pixel(bullet, app->pVectorColors[index].pixel);
  if (bullet->cb1 != nullptr)
    bullet->cb1(window->xid, reinterpret_cast<ADDR>(static_cast<intptr_t>(index)),
                reinterpret_cast<ADDR>(static_cast<intptr_t>(bullet->index)), app->buff);
}

// The form of the value depends on the kind: an exact colour name for V, three numbers for B and
// H. Returns 0 on success, -1 for a bad call or unknown name, and the codes of xcolorbox_parse,
// from -2 down, for bad numbers.
int set_colorbox(ADDR handle, int item, const char *value) {
  static const char FUNCTION[] = "set_colorbox";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tXPBULLET *bullet = xget_xbullet_structure(window, item, nullptr);
  if (bullet == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (value == nullptr || bullet->aa_bull != XOBJ_COLORBOX) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  int letter = toupper(bullet->type);
  Pixel pixel = 0;
  if (letter != 'V' && !kind_pixel(window, letter, &pixel)) {
    xerror1(window, FUNCTION, "");
    return -1;
  }
  // A foreground box accepts any non-null value and changes nothing; the value is not even parsed.
  if (letter == 'F') return 0;
  tAPPLICA *app = window->papp;
  if (letter == 'V') {
    for (int row = 0; bullet->table[row].value.t != nullptr; ++row) {
      if (strcmp(bullet->table[row].value.t, value) != 0) continue;
      // False keeps the list from running its selection callback, so a change made by the program
      // does not reach the program's own callback; the swatch is therefore recoloured here.
      XmListSelectPos(bullet->widget2, row + 1, False);
      int32_t index = bullet->table[row].index.l;
      if (index >= 0 && index < app->nVectorColors)
        show_pixel(bullet, app->pVectorColors[index].pixel);
      return 0;
    }
    xerror1(window, FUNCTION, "5");
    return -1;
  }
  int rgb[3];
  int code = xcolorbox_parse(value, rgb);
  if (code != 0) return code;
  tMONITOR *mon = app->pmon;
  XColor color;
  memset(&color, 0, sizeof color);
  color.red = static_cast<unsigned short>(rgb[0] * XCOLOR_COMPONENT_SCALE);
  color.green = static_cast<unsigned short>(rgb[1] * XCOLOR_COMPONENT_SCALE);
  color.blue = static_cast<unsigned short>(rgb[2] * XCOLOR_COMPONENT_SCALE);
  // XStoreColor changes only the components flagged here, so all three are needed.
  color.flags = DoRed | DoGreen | DoBlue;
  color.pixel = pixel;
  // With bStore set, the colormap cell behind the pixel is rewritten, so whatever else is drawn
  // with that pixel changes as well. Otherwise the swatch takes the pixel left in color by the
  // allocation, and the monitor's own bg_pixel or hi_pixel stays as it was.
  if (mon->bStore) {
    XStoreColor(mon->display, mon->colormap, &color);
  } else {
    xalloc_xcolor(2, mon->display, mon->colormap, static_cast<unsigned char>(mon->depth), &color,
                  nullptr);
    pixel = color.pixel;
  }
  show_pixel(bullet, pixel);
  return 0;
}

// Reads the colour back from the colormap, so a cell changed through set_colorbox shows its new
// value. Only kinds B, F and H are known, in either case, and any of the three results may be null
// if it is not wanted.
int get_color(ADDR handle, const char *key, int *red, int *green, int *blue) {
  static const char FUNCTION[] = "get_color";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  Pixel pixel;
  if (key == nullptr || !kind_pixel(window, toupper(static_cast<unsigned char>(key[0])), &pixel)) {
    xerror1(window, FUNCTION, "2");
    return -2;
  }
  tMONITOR *mon = window->papp->pmon;
  XColor color;
  color.pixel = pixel;
  XQueryColor(mon->display, mon->colormap, &color);
  // X holds 16 bits for each component; the high byte gives the 0-255 range, so 65535 becomes 255.
  if (red != nullptr) *red = color.red >> 8;
  if (green != nullptr) *green = color.green >> 8;
  if (blue != nullptr) *blue = color.blue >> 8;
  return 0;
}

// The result is an index into pVectorColors, not a table row. It is set to 0 on failure too, and 0
// is also a valid index, so callers must look at the return code.
int color_to_int(ADDR handle, const char *name, int *value) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (value != nullptr) *value = 0;
  if (window == nullptr || name == nullptr) return -2;
  tAPPLICA *app = window->papp;
  for (int32_t i = 0; i < app->nVectorColors && app->pVectorColors != nullptr; ++i) {
    const char *label = app->pVectorColors[i].label;
    // At most ten characters are compared, case included; among labels alike that far, the one
    // with the lowest index is taken.
    if (label != nullptr && strncmp(label, name, 10) == 0) {
      if (value != nullptr) *value = i;
      return 0;
    }
  }
  return -2;
}
