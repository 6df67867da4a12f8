// Form items on a window's work form: the item chain and button records, the
// layout cursor with its placement prefixes, labels, ridges, spaces and
// columns, and the generic item accessors.
#include <X11/IntrinsicP.h>
#include <Xm/Label.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "xinternal.h"
#include "common_motif.h"

namespace {

// Pixel estimates that xlabel_size uses to lay items out; the finished widget is not measured.
struct label_font {
  const char *tag;
  int line_height;
  double char_width;
};

// Several spellings share one code. Code 0 is kept for the closing entry, and xlabel_font treats
// it as no match.
const tSTRTABLE label_fonts[] = {
    {1, "L"}, {1, "LARGE"},  {1, "LRG"}, {2, "M"},     {2, "MED"},  {2, "MEDIUM"},
    {4, "S"}, {4, "SMALL"},  {4, "SML"}, {4, "T"},     {4, "TEXT"}, {4, "TXT"},
    {5, "X"}, {5, "XLARGE"}, {5, "XLG"}, {0, nullptr},
};

// Code 2 and unknown codes both end in the default branch, so a font is returned for every input.
label_font font_of_code(int code) {
  switch (code) {
    case 1:
      return {"LARGE", 25, 16.0};
    case 4:
      return {"SMALL", 20, 7.0};
    case 5:
      return {"XLB", 25, 16.0};
    default:
      return {"MED", 20, 8.8};
  }
}

XmString label_string(const char *text, const char *tag) {
  return latin1_compound_string(text, tag);
}

// Cursor coordinates are 16 bits wide. Callers add in long and saturate here, so 32760 plus 20
// gives 32767 instead of wrapping to a negative position.
int16_t clamp16(long value) {
  return static_cast<int16_t>(std::max(-32768L, std::min(32767L, value)));
}

}  // namespace

// --- items and buttons -----------------------------------------------------------------

tXPBULLET *xnew_xbullet(tXWINDOW *window, int type) {
  static const char FUNCTION[] = "xbullet_new";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  if (type == 0) {
    xerror1(window, FUNCTION, "2");
    return nullptr;
  }
  tXPBULLET *bullet = static_cast<tXPBULLET *>(calloc(1, sizeof(tXPBULLET)));
  if (bullet == nullptr) {
    xerror1(window, FUNCTION, emsg[XERR_NOMEM].name);
    return nullptr;
  }
  bullet->aa_bull = type;
  // New items go to the head of the chain, so the head carries the highest number. Numbering
  // starts at 1, which leaves 0 free to mean "no item" in the lookup and the window itself in the
  // widget accessors.
  bullet->index = window->bullet != nullptr ? window->bullet->index + 1 : 1;
  bullet->justify = 'N';
  bullet->pwin = window;
  bullet->prev = window->bullet;
  window->bullet = bullet;
  window->bulletid = bullet->index;
  return bullet;
}

// Walks from the newest item back to the oldest. A null window is tolerated, so accessors can pass
// on a failed window lookup unchecked, and a null name keeps the failure silent.
tXPBULLET *xget_xbullet_structure(tXWINDOW *window, int number, const char *name) {
  const char *text = nullptr;
  if (window == nullptr)
    text = "1";
  else if (number == 0)
    text = "2";
  if (text == nullptr) {
    for (tXPBULLET *bullet = window->bullet; bullet != nullptr; bullet = bullet->prev)
      if (bullet->index == number) return bullet;
    text = "missing bullet";
  }
  if (name != nullptr) xerror1(window, name, text);
  return nullptr;
}

// Frees the item's buttons and sort table before the record itself. Only the head of the chain is
// unlinked, so items have to be freed newest first; otherwise a newer record would keep a prev
// pointer to freed memory.
void xfree_xbullet(tXPBULLET *bullet) {
  if (bullet == nullptr) return;
  while (bullet->button != nullptr) xfree_xbutton(bullet->button);
  free_sortpairs(bullet->table, bullet->items, 0);
  bullet->table = nullptr;
  tXWINDOW *window = bullet->pwin;
  if (bullet->bReal && window != nullptr) xdel_xcursor_zone(window, bullet->widget2);
  if (window != nullptr && window->bullet == bullet) window->bullet = bullet->prev;
  free(bullet);
}

// Each pass frees the head and moves window->bullet to its predecessor, which both ends the loop
// and keeps the newest-first order that xfree_xbullet needs.
void xfree_xbullets(tXWINDOW *window) {
  while (window->bullet != nullptr) xfree_xbullet(window->bullet);
}

// Buttons are chained like items: newest at the head, numbered from 1 within their own item.
tXPBUTTON *xnew_xbutton(tXPBULLET *bullet) {
  static const char FUNCTION[] = "xnew_xbutton";
  if (bullet == nullptr) {
    xerror1(nullptr, FUNCTION, emsg[XERR_NOWIN].name);
    return nullptr;
  }
  tXPBUTTON *button = static_cast<tXPBUTTON *>(calloc(1, sizeof(tXPBUTTON)));
  if (button == nullptr) {
    xerror1(bullet->pwin, FUNCTION, emsg[XERR_NOMEM].name);
    return nullptr;
  }
  button->bull = bullet;
  button->index = bullet->button != nullptr ? bullet->button->index + 1 : 1;
  button->prev = bullet->button;
  bullet->button = button;
  return button;
}

// A null item is reported as an ordinary failure, so the result of xget_xbullet_structure can be
// passed in directly. Number 0 matches nothing, since numbering starts at 1.
tXPBUTTON *xget_xbutton_structure(tXPBULLET *bullet, int number, const char *name) {
  const char *text;
  if (bullet == nullptr) {
    text = "1";
  } else if (bullet->button == nullptr) {
    text = "2";
  } else {
    for (tXPBUTTON *button = bullet->button; button != nullptr; button = button->prev)
      if (button->index == number) return button;
    text = "missing button";
  }
  if (name != nullptr) xerror1(nullptr, name, text);
  return nullptr;
}

// Unlinks the button only when it heads its item's chain, so buttons too must go newest first.
void xfree_xbutton(tXPBUTTON *button) {
  if (button == nullptr) return;
  tXPBULLET *bullet = button->bull;
  if (bullet != nullptr && bullet->button == button) bullet->button = button->prev;
  free(button);
}

// --- the layout cursor -----------------------------------------------------------------

const char *xadjust_xbullet(tXWINDOW *window, const char *key) {
  // The empty string lets callers go on reading the rest of the key without a null test.
  if (window == nullptr || key == nullptr) return "";
  const char *p = key;
  while (*p == ' ') ++p;
  // A leading '-' keeps the item on the previous line: the cursor returns to nWas, the right end
  // of the last item, and nBox keeps the line height reached so far. Without it a new line starts
  // and that height is cleared.
  if (*p == '-') {
    window->nPos = window->nWas;
    ++p;
  } else {
    window->nBox = {0, 0};
  }
  // Digits count as a tab prefix only when '>' follows. Otherwise they belong to the key and are
  // handed back, so "12L" comes back whole while "2>L" yields "L".
  const char *digits = p;
  int count = 0;
  while (*p >= '0' && *p <= '9') {
    // The cap at 99 prevents integer overflow on long digit runs and bounds the tab loop below.
    count = std::min(99, count * 10 + (*p - '0'));
    ++p;
  }
  if (*p != '>') return digits;
  ++p;
  // p is already past the '>', so being one beyond digits means there was no number, and a bare
  // '>' moves one tab.
  if (p == digits + 1) count = 1;
  int step = window->nTab.x > 0 ? window->nTab.x : 1;
  long x = window->nPos.x;
  // Moves to the next tab stop, even from a position already on one. With a step of 20, "2>" takes
  // x from 35 to 40 and then to 60.
  for (int i = 0; i < count; ++i) x += step - x % step;
  window->nPos.x = clamp16(x);
  return p;
}

// Books an item of size w by h at the cursor. From (10,50) with nBeg.x 10, an 80 by 30 item leaves
// nWas at (90,50) and nPos at (10,80). If a '-' item 45 high follows, it starts at (90,50), the
// line height grows to 45 and nPos.y becomes 95. nMax keeps the furthest extent, from which a
// banner without a given size is measured.
void xadvance_xbullet(tXWINDOW *window, int w, int h) {
  window->nBox.y = clamp16(std::max<long>(window->nBox.y, h));
  window->nWas = {clamp16(static_cast<long>(window->nPos.x) + w), window->nPos.y};
  window->nPos = {window->nBeg.x, clamp16(static_cast<long>(window->nPos.y) + window->nBox.y)};
  window->nMax.x = std::max(window->nMax.x, window->nWas.x);
  window->nMax.y = std::max(window->nMax.y, window->nPos.y);
}

// Gate for the functions that add content: it refuses a window that is already made, and creates
// the work form on first use, so callers can rely on widget1 after a true return.
bool xbuilder_ready(tXWINDOW *window, const char *name) {
  if (window->bMade) {
    xerror1(window, name, "2");
    return false;
  }
  if (window->widget1 != nullptr) return true;
  int made = window->parent == nullptr ? xinit_xapp(window, "B") : xinit_xwindow(window, "B");
  return made != 0;
}

// Each output pointer may be null when the caller has no use for it. A null or unknown key gives
// the medium font and returns 2, the same code as an explicit "M".
int xlabel_font(const char *key, const char **tag, int *line_height, double *char_width) {
  int code = key != nullptr ? table_lookup(label_fonts, key) : 0;
  label_font font = font_of_code(code);
  if (tag != nullptr) *tag = font.tag;
  if (line_height != nullptr) *line_height = font.line_height;
  if (char_width != nullptr) *char_width = font.char_width;
  return code == 0 ? 2 : code;
}

// Rows are lines; columns the longest line, where every line after the
// first counts one character more.
void xlabel_size(const char *text, int line_height, double char_width, int *width, int *height) {
  int rows = 1, columns = 0, current = 0;
  for (const char *p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    if (*p == '\n') {
      columns = std::max(columns, current);
      ++rows;
      current = 1;
    } else {
      ++current;
    }
  }
  columns = std::max(columns, current);
  // "AB\nCDE" in the medium font counts 2 columns, then 4 because the second line starts at 1.
  // That gives 4 * 8.8, cut to 35, plus 10 for a width of 45, and 2 * 20 + 10 for a height of 50.
  // Empty text has width 0 but keeps the height of one row.
  int w = static_cast<int>(columns * char_width);
  *width = w != 0 ? w + 10 : 0;
  *height = rows * line_height + 10;
}

// --- labels, ridges, spaces, columns ----------------------------------------------------

int add_label(ADDR handle, const char *key, const char *text) {
  static const char FUNCTION[] = "add_label";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  // A rerun creates no widget or record; it only advances the counter, so the call still returns a
  // number in sequence.
  if (window->bRerun) return ++window->bulletid;
  if (!xbuilder_ready(window, FUNCTION)) return 0;
  tXPBULLET *bullet = xnew_xbullet(window, XOBJ_LABEL);
  if (bullet == nullptr) return 0;
  // This must come before the widget is created, because the prefixes move nPos, which supplies
  // its position. What remains of the key selects the font.
  const char *rest = xadjust_xbullet(window, key);
  const char *tag;
  int line_height;
  double char_width;
  xlabel_font(rest, &tag, &line_height, &char_width);
  int width, height;
  xlabel_size(text, line_height, char_width, &width, &height);
  XmString string = label_string(text, tag);
  bullet->widget2 =
      XtVaCreateManagedWidget("", xmLabelWidgetClass, window->widget1, XmNx, window->nPos.x, XmNy,
                              window->nPos.y, XmNlabelString, string, NULL);
  // The label widget keeps its own copy of the compound string, so this one is released at once.
  XmStringFree(string);
  xadvance_xbullet(window, width, height);
  return bullet->index;
}

// Replaces text and font together; a null font selects the medium one rather than keeping the
// current one. The layout cursor is not touched, so neighbouring items are not moved to suit a
// longer text.
int chg_label(ADDR handle, int item, const char *font, const char *text) {
  static const char FUNCTION[] = "chg_label";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  tXPBULLET *bullet = xget_xbullet_structure(window, item, nullptr);
  if (bullet == nullptr) return -1;
  if (bullet->widget2 == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  const char *tag;
  xlabel_font(font, &tag, nullptr, nullptr);
  XmString string = label_string(text, tag);
  XtVaSetValues(bullet->widget2, XmNlabelString, string, NULL);
  XmStringFree(string);
  return 0;
}

// Returns 1 for success, not an item number: a ridge has no record in the chain and cannot be
// reached through the item accessors. A key that does not start with 'H' draws nothing and still
// succeeds.
int add_ridge(ADDR handle, const char *key, const char *) {
  static const char FUNCTION[] = "add_ridge";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  if (window->bRerun) return 1;
  if (!xbuilder_ready(window, FUNCTION)) return 0;
  if (key[0] != 'H') return 1;
  // The line spans from the current column's left edge to the widest extent reached so far, so
  // wider items added later do not lengthen it. The minimum of 1 is needed because X windows
  // cannot have zero width.
  int width = window->nMax.x - window->nBeg.x;
  XtVaCreateManagedWidget("", xmSeparatorWidgetClass, window->widget1, XmNx, window->nPos.x, XmNy,
                          window->nPos.y, XmNwidth, width > 0 ? width : 1, XmNorientation,
                          XmHORIZONTAL, NULL);
  window->nPos = {window->nBeg.x, clamp16(static_cast<long>(window->nPos.y) + 10)};
  // Moving nWas as well makes a following '-' item start below the ridge instead of beside the
  // item above it.
  window->nWas = window->nPos;
  return 1;
}

int add_space(ADDR handle, const char *key, int pixels) {
  static const char FUNCTION[] = "add_space";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (window->bRerun) return 1;
  if (!xbuilder_ready(window, FUNCTION)) return 0;
  // With '-' the gap is horizontal. If nWas is (90,50), 20 pixels move it to (110,50), where the
  // next '-' item will start; nPos goes back to that line's y.
  if (key != nullptr && key[0] == '-') {
    window->nWas.x = clamp16(static_cast<long>(window->nWas.x) + pixels);
    window->nPos = {window->nBeg.x, window->nWas.y};
  } else {
    window->nBox = {0, 0};
    // nWas must be computed before nPos changes, otherwise the gap would be added twice to its y.
    window->nWas = {window->nPos.x, clamp16(static_cast<long>(window->nPos.y) + pixels)};
    window->nPos = {window->nBeg.x, clamp16(static_cast<long>(window->nPos.y) + pixels)};
  }
  window->nMax.x = std::max(window->nMax.x, window->nWas.x);
  window->nMax.y = std::max(window->nMax.y, window->nPos.y);
  return 1;
}

// Starts a new column to the right of everything placed so far. NEXTCOL is the only key accepted,
// and a rerun returns before the key is compared.
int bulletin(ADDR handle, const char *key, const char *) {
  static const char FUNCTION[] = "bulletin";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr || key == nullptr) {
    xerror1(window, FUNCTION, "1");
    return -1;
  }
  if (window->bRerun) return 0;
  if (!xbuilder_ready(window, FUNCTION)) return -1;
  if (strcmp(key, "NEXTCOL") != 0) {
    xerror1(window, FUNCTION, emsg[XERR_CASE].name);
    return -1;
  }
  int step = window->nTab.x > 0 ? window->nTab.x : 1;
  // Rounds the right edge up to a tab stop, adding a whole step if it already lies on one. With a
  // step of 20 and a margin of 10, 130 becomes 140 and the column starts at 150. nMax.y is left
  // alone, so the total height still covers the tallest column.
  window->nMax.x = clamp16(static_cast<long>(window->nMax.x) + step - window->nMax.x % step);
  window->nBox = {0, 0};
  window->nBeg = {clamp16(static_cast<long>(window->nMax.x) + window->nMgn.x), window->nMgn.y};
  window->nWas = window->nPos = window->nBeg;
  return 0;
}

// --- accessors ----------------------------------------------------------------------------

Widget *get_bullet_widget_ptr(ADDR handle, int item) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) return nullptr;
  // Item 0 stands for the work form. The result points into the window or item record, so it must
  // not be used after that record is freed.
  if (item == 0) return &window->widget1;
  tXPBULLET *bullet = xget_xbullet_structure(window, item, nullptr);
  return bullet != nullptr ? &bullet->widget2 : nullptr;
}

// Only the first letter of the key counts. 'S' enables the widget when the value starts with 'Y'
// and disables it for anything else, including null; other keys are ignored and return 0.
int set_bulletin_data(ADDR handle, int item, const char *key, const char *value) {
  static const char FUNCTION[] = "set_bulletin_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  tXPBULLET *bullet = xget_xbullet_structure(window, item, nullptr);
  if (bullet == nullptr) return -1;
  if (bullet->widget2 == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  if (key[0] == 'S')
    XtSetSensitive(bullet->widget2, value != nullptr && value[0] == 'Y' ? True : False);
  return 0;
}

Widget *get_button_widget_ptr(ADDR handle, int item, int number) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) return nullptr;
  if (item == 0) return &window->widget1;
  tXPBULLET *bullet = xget_xbullet_structure(window, item, nullptr);
  if (bullet == nullptr) return nullptr;
  // Number 0 selects the item's own widget instead of one of its buttons.
  if (number == 0) return &bullet->widget2;
  tXPBUTTON *button = xget_xbutton_structure(bullet, number, nullptr);
  return button != nullptr ? &button->widget3 : nullptr;
}

// Returns 1 only when the state shown by a toggle button really changed. The record's state is
// stored even for widgets of other classes, although they then return 0.
int set_button_state(ADDR handle, int item, int number, int state) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  tXPBULLET *bullet = xget_xbullet_structure(window, item, nullptr);
  tXPBUTTON *button = xget_xbutton_structure(bullet, number, nullptr);
  if (button == nullptr || button->widget3 == nullptr || !XtIsWidget(button->widget3)) return 0;
  button->state = state;
  if (!XmIsToggleButton(button->widget3)) return 0;
  Boolean current = XmToggleButtonGetState(button->widget3);
  if ((current != 0) == (state != 0)) return 0;
  // The last argument suppresses the value-changed callbacks, so a change made by the program is
  // not reported as a user's click.
  XmToggleButtonSetState(button->widget3, state != 0 ? True : False, False);
  return 1;
}

int add_buttons(ADDR handle, const char *, tXCB4, tXBUTTON *table) {
  static const char FUNCTION[] = "add_buttons";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (table == nullptr) xerror1(window, FUNCTION, "3");
  return 0;
}
