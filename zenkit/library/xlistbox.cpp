// List boxes: a scrolled list kept in the order of sorted_list_position
// (numbers first, then texts that begin with a number, then other texts
// ignoring case; equal texts in the order given), with a select and a
// double-click callback that receive the chosen line.
#include <Xm/List.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "common_external.h"
#include "xinternal.h"

namespace {

// Lines and width of each list kind.
bool list_kind(int kind, int *lines, int *width, bool *multiple) {
  switch (toupper(kind)) {
    case 'S':
      *lines = 7, *width = 200, *multiple = false;
      return true;
    case 'T':
      *lines = 2, *width = 112, *multiple = false;
      return true;
    case 'M':
      *lines = 7, *width = 200, *multiple = true;
      return true;
    // The outputs are left untouched for an unknown kind, so a caller must either test the result
    // or set its own values beforehand.
    default:
      return false;
  }
}

// The text of list line `position` (from 1) into the application's buffer.
char *line_text(tXPBULLET *bullet, Widget list, int position) {
  // The item table belongs to the list widget and must not be freed here.
  XmStringTable items = nullptr;
  int count = 0;
  XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, NULL);
  tAPPLICA *app = bullet->pwin->papp;
  // Emptying the buffer first makes a position past the end, or an item that yields no text, come
  // back as "". The buffer is the application's, so the text lasts only until its next use.
  app->buff[0] = '\0';
  char *text = nullptr;
  // "LIST" must be the same tag that xfill_xlistbox gives its strings, or no text is found.
  // Positions count from 1, the table from 0.
  if (position <= count &&
      XmStringGetLtoR(items[position - 1], const_cast<char *>("LIST"), &text) && text != nullptr) {
    // The size passed here requires a buffer of buffsize + 1 bytes; longer texts are cut.
    snprintf(app->buff, app->buffsize + 1, "%s", text);
    XtFree(text);
  }
  return app->buff;
}

void list_callback(Widget widget, XtPointer client, bool double_click) {
  tXPBULLET *bullet = static_cast<tXPBULLET *>(client);
  const char *name = double_click ? "xlistbox_cb2" : "xlistbox_cb1";
  if (widget == nullptr) {
    xerror1(nullptr, name, "0");
    return;
  }
  if (bullet == nullptr) {
    xerror1(nullptr, name, "1");
    return;
  }
  // The line is the one with the keyboard cursor, numbered from 1. 0 means that there is none, as
  // in an empty list, and then nothing is reported.
  int position = XmListGetKbdItemPos(widget);
  if (position <= 0) return;
  char *text = line_text(bullet, widget, position);
  tXWINDOW *window = bullet->pwin;
  if (double_click && window->papp->bPgmTrace) {
    static long counter = 0;
    printf("%3ld . %s double-clicked\n", ++counter, name);
    fflush(stdout);
  }
  // A list may have only one of the two callbacks, since add_listbox sets just the first and
  // set_listbox_call can change either, so null is skipped.
  tXCB4 callback = double_click ? bullet->cb2 : bullet->cb1;
  if (callback != nullptr)
    callback(window->xid, reinterpret_cast<ADDR>(static_cast<intptr_t>(position)),
             reinterpret_cast<ADDR>(static_cast<intptr_t>(bullet->index)), text);
}

}  // namespace

Widget xmake_xlist(tXWINDOW *window, int kind, int width, tXPBULLET *bullet) {
  int lines = 7, kind_width = 200;
  bool multiple = false;
  // For an unknown kind the values set above remain: 7 lines and single selection.
  list_kind(kind, &lines, &kind_width, &multiple);
  Arg args[8];
  int n = 0;
  // With a constant size policy a long line does not widen the list; it is scrolled sideways
  // instead.
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT);
  ++n;
  XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmSTATIC);
  ++n;
  XtSetArg(args[n], XmNselectionPolicy, multiple ? XmMULTIPLE_SELECT : XmBROWSE_SELECT);
  ++n;
  XtSetArg(args[n], XmNvisibleItemCount, lines);
  ++n;
  XtSetArg(args[n], XmNwidth, width);
  ++n;
  XtSetArg(args[n], XmNx, window->nPos.x);
  ++n;
  XtSetArg(args[n], XmNy, window->nPos.y);
  ++n;
  // Motif creates a scrolled window around the list but returns the list itself, which is what the
  // callbacks and the fill functions need.
  Widget list = XmCreateScrolledList(window->widget1, const_cast<char *>(""), args, n);
  XtManageChild(list);
  return list;
}

std::vector<std::string> xlistbox_lines(const tSORTPAIR *pairs) {
  std::vector<std::string> lines;
  // The array ends at the first entry whose text is null. The pointer itself must not be null,
  // which xfill_xlistbox checks.
  for (const tSORTPAIR *pair = pairs; pair->value.t != nullptr; ++pair) {
    char text[257];
    // Each text is cut to 256 characters and trimmed before sorting, so blanks around it do not
    // affect its place.
    snprintf(text, sizeof text, "%s", pair->value.t);
    full_trim(text);
    left_justify(text);
    lines.emplace_back(text);
  }
  // The sort must be stable to keep texts that compare equal in the order given.
  std::stable_sort(lines.begin(), lines.end(), [](const std::string &a, const std::string &b) {
    return sorted_list_compare(a.c_str(), b.c_str()) < 0;
  });
  return lines;
}

// One sort and one insertion of all lines: the same list as inserting each
// text at its sorted_list_position, without a search and a move per text.
int xfill_xlistbox(tXPBULLET *bullet, tSORTPAIR *pairs) {
  static const char FUNCTION[] = "xfill_xlistbox";
  if (bullet == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  Widget list = bullet->widget2;
  // The list is emptied before the pairs are looked at, so null pairs clear it and return -1.
  XmListDeleteAllItems(list);
  if (pairs == nullptr) return -1;
  std::vector<std::string> lines;
  std::vector<XmString> strings;
  try {
    lines = xlistbox_lines(pairs);
    // Reserving here keeps the later push_back calls from allocating. Memory can thus run out only
    // inside this block, before any Motif string exists that would have to be freed.
    strings.reserve(lines.size());
  } catch (const std::bad_alloc &) {
    xerror1(bullet->pwin, FUNCTION, emsg[XERR_NOMEM].name);
    return -1;
  }
  for (const std::string &line : lines)
    strings.push_back(XmStringCreate(const_cast<char *>(line.c_str()), const_cast<char *>("LIST")));
  if (!strings.empty())
    XmListAddItemsUnselected(list, strings.data(), static_cast<int>(strings.size()), 0);
  // The list widget keeps its own copies of the items, so these strings are freed here.
  for (XmString string : strings) XmStringFree(string);
  return 0;
}

int add_listbox(ADDR handle, const char *key, tXCB4 callback, tSORTPAIR *pairs) {
  static const char FUNCTION[] = "add_listbox";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  // A rerun creates nothing but still counts the bullet, so that it returns a number as a first
  // run does.
  if (window->bRerun) return ++window->bulletid;
  if (window->bMade) {
    xerror1(window, FUNCTION, "5");
    return 0;
  }
  if (!xbuilder_ready(window, FUNCTION)) return 0;
  // What is left of the key after the position part begins with the letter of the list kind.
  const char *rest = xadjust_xbullet(window, key);
  int lines, width;
  bool multiple;
  if (!list_kind(rest[0], &lines, &width, &multiple)) {
    xerror1(window, FUNCTION, "6");
    return 0;
  }
  tXPBULLET *bullet = xnew_xbullet(window, XOBJ_LISTBOX);
  if (bullet == nullptr) return 0;
  bullet->cb1 = callback;
  bullet->items = lines;
  bullet->type = toupper(static_cast<unsigned char>(rest[0]));
  Widget list = xmake_xlist(window, bullet->type, width, bullet);
  bullet->widget2 = list;
  XtAddCallback(list, XmNbrowseSelectionCallback, xlistbox_cb1, bullet);
  XtAddCallback(list, XmNdefaultActionCallback, xlistbox_cb2, bullet);

  // The height allowed is 19 pixels a line plus 30: 163 for 7 lines and 68 for 2. A taller box
  // already in the row keeps its height.
  window->nBox.y = std::max<int16_t>(window->nBox.y, static_cast<int16_t>(19 * lines + 30));
  // nWas takes the right end of this list, and nPos then drops to the start of the next row. From
  // position (10, 20) with width 200 and height 163, nWas is (210, 20) and the new y is 183. nWas
  // must be set first, as it uses the old nPos.
  window->nWas = {static_cast<int16_t>(window->nPos.x + width), window->nPos.y};
  window->nPos = {window->nBeg.x, static_cast<int16_t>(window->nPos.y + window->nBox.y)};
  window->nMax.x = std::max(window->nMax.x, window->nWas.x);
  window->nMax.y = std::max(window->nMax.y, window->nPos.y);
  // Without pairs the list starts empty and can be filled later by fill_listbox.
  if (pairs != nullptr) xfill_xlistbox(bullet, pairs);
  return bullet->index;
}

int fill_listbox(ADDR handle, int item, tSORTPAIR *pairs) {
  static const char FUNCTION[] = "fill_listbox";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tXPBULLET *bullet = xget_xbullet_structure(window, item, nullptr);
  if (bullet == nullptr) return -1;
  // Other kinds of bullet are refused because xfill_xlistbox uses widget2 as a Motif list.
  if (bullet->aa_bull != XOBJ_LISTBOX) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  return xfill_xlistbox(bullet, pairs);
}

int set_listbox_call(ADDR handle, int item, const char *key, tXCB4 callback) {
  static const char FUNCTION[] = "set_listbox_call";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  tXPBULLET *bullet = xget_xbullet_structure(window, item, nullptr);
  if (bullet == nullptr) return -1;
  if (bullet->aa_bull != XOBJ_LISTBOX) {
    xerror1(window, FUNCTION, "5");
    return -1;
  }
  // Only the first character counts: '1' is selection, '2' the double click. Another key changes
  // nothing and still returns 0; a null callback switches that event off.
  if (key[0] == '1') bullet->cb1 = callback;
  if (key[0] == '2') bullet->cb2 = callback;
  return 0;
}

int xfree_xlistbox(tXPBULLET *) {
  return 0;
}

void xlistbox_cb1(Widget widget, XtPointer client, XtPointer) {
  list_callback(widget, client, false);
}

void xlistbox_cb2(Widget widget, XtPointer client, XtPointer) {
  list_callback(widget, client, true);
}
