// Text boxes and tri-boxes: single-line fields whose key chooses width and
// alignment and whose size makes them editable or read-only; read-only values
// are padded with leading blanks to show right-aligned or centred.
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "xinternal.h"

namespace {

const char kBoxFont[] = "-adobe-helvetica-medium-r-normal--14-*-75-75-*-*-iso8859-*";

// The box font of a display, loaded once; NULL when the server lacks it.
XFontStruct *box_font(Display *display) {
  // One font is kept for the last display asked about. The display is noted before the load, so a
  // failed load is remembered too and not tried again on each fill.
  static Display *loaded_for = nullptr;
  static XFontStruct *font = nullptr;
  if (loaded_for != display) {
    loaded_for = display;
    font = XLoadQueryFont(display, kBoxFont);
  }
  return font;
}

int text_width(XFontStruct *font, const char *text) {
  return XTextWidth(font, text, static_cast<int>(strlen(text)));
}

}  // namespace

// The count is rounded down so that the padded text still fits. With a box of 176, text of 70,
// blanks of 4 and an allowance of 18, the leftover is 88: 22 blanks for R, 11 for C, which pads
// one side with half of it.
int xtextbox_blanks(int box_width, int text_width, int blank_width, int justify, int allowance) {
  // 14 pixels were allowed for the field's own border; Motif's field keeps
  // more (18 with its default margins), which cut the last character of a
  // right-aligned value.
  int leftover = box_width - text_width - std::max(14, allowance);
  if (leftover <= 0 || blank_width <= 0) return 0;
  if (justify == 'R') return leftover / blank_width;
  if (justify == 'C') return leftover / (2 * blank_width);
  return 0;
}

// Returns the new item's index, or 0 on failure. The key is read twice: xadjust_xbullet uses its
// leading part for the position, and the rest gives width and justification.
int add_textbox(ADDR handle, const char *key, const char *text, int size) {
  static const char FUNCTION[] = "add_textbox";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  // A rerun makes no widget; it only advances the item count and returns it.
  if (window->bRerun) return ++window->bulletid;
  if (!xbuilder_ready(window, FUNCTION)) return 0;
  tXPBULLET *bullet = xnew_xbullet(window, XOBJ_TEXTBOX);
  if (bullet == nullptr) return 0;
  const char *rest = xadjust_xbullet(window, key);
  int width = 176;
  int justify = 'L';
  // Later letters override earlier ones, so the last width letter and the last of [ ] and |
  // decide. Without any, the box is 176 pixels wide and left-aligned.
  for (const char *p = rest; *p != '\0'; ++p) {
    if (int letter_width = xitem_width(*p)) width = letter_width;
    if (*p == '[') justify = 'L';
    if (*p == ']') justify = 'R';
    if (*p == '|') justify = 'C';
  }
  bullet->justify = justify;
  bullet->wdth = static_cast<Dimension>(width);
  bool editable = size != 0;

  Display *display = XtDisplay(window->widget1);
  XmFontListEntry entry = XmFontListEntryLoad(display, const_cast<char *>(kBoxFont), XmFONT_IS_FONT,
                                              const_cast<char *>("FIXED"));
  XmFontList fonts = entry != nullptr ? XmFontListAppendEntry(nullptr, entry) : nullptr;
  if (entry != nullptr) XmFontListEntryFree(&entry);
  // At most nine of the twelve slots are used; the font list and the maximum length are the
  // optional ones, which is why n counts as it goes.
  Arg args[12];
  int n = 0;
  XtSetArg(args[n], XmNeditable, editable ? True : False);
  ++n;
  if (fonts != nullptr) {
    XtSetArg(args[n], XmNfontList, fonts);
    ++n;
  }
  if (editable) {
    XtSetArg(args[n], XmNmaxLength, size % 256);
    ++n;
  }
  XtSetArg(args[n], XmNcursorPositionVisible, editable ? True : False);
  ++n;
  // A read-only box is left out of keyboard traversal and shows no cursor, so Tab passes over it.
  XtSetArg(args[n], XmNtraversalOn, editable ? True : False);
  ++n;
  XtSetArg(args[n], XmNmarginHeight, 4);
  ++n;
  XtSetArg(args[n], XmNwidth, width);
  ++n;
  XtSetArg(args[n], XmNx, window->nPos.x);
  ++n;
  XtSetArg(args[n], XmNy, window->nPos.y - 5);
  ++n;
  bullet->widget2 = XmCreateTextField(window->widget1, const_cast<char *>(""), args, n);
  // The field holds its own copy of the font list, so this one can go once the widget exists.
  if (fonts != nullptr) XmFontListFree(fonts);
  XtManageChild(bullet->widget2);

  // The row is at least 35 pixels high. From nPos (10, 100) with a width of 176 and a row height
  // of 20, nWas becomes (186, 100) and nPos moves to nBeg.x and 135, the start of the next row.
  window->nBox.y = std::max<int16_t>(window->nBox.y, 35);
  window->nWas = {static_cast<int16_t>(window->nPos.x + width), window->nPos.y};
  window->nPos = {window->nBeg.x, static_cast<int16_t>(window->nPos.y + window->nBox.y)};
  window->nMax.x = std::max(window->nMax.x, window->nWas.x);
  window->nMax.y = std::max(window->nMax.y, window->nPos.y);
  xfill_xtextbox(window, bullet, text);
  return bullet->index;
}

int xfill_xtextbox(tXWINDOW *window, tXPBULLET *bullet, const char *text) {
  if (bullet == nullptr || bullet->widget2 == nullptr) return -1;
  // These stand in when the font is missing: a text as wide as the box leaves nothing over, so no
  // blanks are added and the value shows at the left.
  int width = bullet->wdth, blank = 10;
  if (text != nullptr) {
    if (XFontStruct *font = box_font(XtDisplay(bullet->widget2))) {
      width = text_width(font, text);
      blank = text_width(font, " ");
    }
  }
  Dimension margin = 0, shadow = 0, highlight = 0;
  XtVaGetValues(bullet->widget2, XmNmarginWidth, &margin, XmNshadowThickness, &shadow,
                XmNhighlightThickness, &highlight, NULL);
  // The text area loses margin, shadow and highlight on both sides, so the sum is doubled: 5, 2
  // and 2 give 18.
  const int allowance = 2 * (margin + shadow + highlight);
  int blanks =
      text != nullptr ? xtextbox_blanks(bullet->wdth, width, blank, bullet->justify, allowance) : 0;
  // Blanks and text together hold at most 255 characters.
  std::string padded(static_cast<size_t>(std::min(blanks, 255)), ' ');
  padded += text != nullptr ? text : "";
  // The text follows the blanks, so an overlong value loses its end.
  if (padded.size() > 255) padded.resize(255);
  XmTextFieldSetString(bullet->widget2, const_cast<char *>(padded.c_str()));
  return 0;
}

int fill_textbox(ADDR handle, int item, const char *text) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  tXPBULLET *bullet = xget_xbullet_structure(window, item, nullptr);
  if (bullet == nullptr || bullet->widget2 == nullptr) return -1;
  return xfill_xtextbox(window, bullet, text);
}

// The result lies in the application's shared buffer and holds until something else writes there.
// Trimming is needed because the field's string includes the blanks that xfill_xtextbox put in
// front.
char *get_textdata(ADDR handle, int item) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  tXPBULLET *bullet = xget_xbullet_structure(window, item, nullptr);
  if (bullet == nullptr || bullet->widget2 == nullptr) return nullptr;
  char *text = XmTextFieldGetString(bullet->widget2);
  if (text == nullptr) return nullptr;
  tAPPLICA *app = window->papp;
  snprintf(app->buff, app->buffsize + 1, "%s", text);
  XtFree(text);
  full_trim(app->buff);
  return app->buff;
}

// Builds label, box and optional second label in that order, storing each index in the row. It
// stops at the first failure with 0, leaving the items already made in place.
int add_tribox(ADDR handle, tXTRIBOX *row) {
  static const char FUNCTION[] = "add_tribox";
  if (row == nullptr) {
    xerror1(xget_xwindow_structure(handle, nullptr), FUNCTION, "2");
    return 0;
  }
  row->n1 = add_label(handle, "S", row->t1);
  if (row->n1 <= 0) return 0;
  row->n2 = add_textbox(handle, row->tab != nullptr ? row->tab : "", nullptr, row->size);
  if (row->n2 <= 0) return 0;
  // Without a third text the row is complete with two items, and n3 keeps the value it had.
  if (row->t3 == nullptr) return 1;
  row->n3 = add_label(handle, "-S", row->t3);
  return row->n3 > 0 ? 1 : 0;
}
