// Radio boxes: toggle buttons from a description table, one of many (S, P)
// or several of many (M), with one callback for the changes.
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "xinternal.h"
#include "common_motif.h"

namespace {

// Highest row number accepted, not a count of rows. Row 0 is never made into a button, so rows 1
// to 19 give at most 19 toggles.
const int kMaxButtonRow = 19;

}  // namespace

// Returns the new item's index, or 0 on failure. The item keeps the table's address, not a copy;
// states and toggle widgets are written into it here and states again in xradiobox_cb, so it must
// stay alive and writable until xfree_radiobox has run.
int add_radiobox(ADDR handle, const char *key, tXCB4 callback, tXBUTTON *table) {
  static const char FUNCTION[] = "add_radiobox";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  if (table == nullptr) {
    xerror1(window, FUNCTION, "4");
    return 0;
  }
  // A rerun builds nothing: it only advances the item counter and returns that number.
  if (window->bRerun) return ++window->bulletid;
  if (window->bMade) {
    xerror1(window, FUNCTION, "5");
    return 0;
  }
  // Step 2: the whole table before any widget
  int rows = 0, selected = 0;
  // A null label ends the table, while an empty one still counts as a row.
  for (int row = 0; table[row].label != nullptr; ++row) {
    if (table[row].index != row) {
      xerror1(window, FUNCTION, emsg[XERR_ORDER].name);
      return 0;
    }
    if (row > kMaxButtonRow) {
      xerror1(window, FUNCTION, "max no. of buttons exceeded");
      return 0;
    }
    // The last row with a state wins. A result of 0 means none, since row 0 is no button.
    if (table[row].state != 0) selected = row;
    rows = row + 1;
  }
  // Rows 0 to 3 give n = 3. An empty table gives -1 and row 0 alone gives 0; both are refused.
  int n = rows - 1;
  if (n < 1) {
    xerror1(window, FUNCTION, "need at least one button");
    return 0;
  }
  // Steps 3 and 4: forms, placement, key letters
  if (!xbuilder_ready(window, FUNCTION)) return 0;
  const char *rest = xadjust_xbullet(window, key);
  bool vertical = true;
  int type = 'S';
  bool clear_all = false, select_one = false;
  // Case is ignored and a later letter overrides an earlier one, so "HV" ends vertical. An unknown
  // letter ends the call before an item is requested.
  for (const char *p = rest; *p != '\0'; ++p) {
    switch (toupper(static_cast<unsigned char>(*p))) {
      case 'V':
        vertical = true;
        break;
      case 'H':
        vertical = false;
        break;
      case 'S':
        type = 'S';
        select_one = true;
        clear_all = false;
        break;
      case 'P':
        type = 'P';
        clear_all = true;
        select_one = false;
        break;
      case 'M':
        type = 'M';
        break;
      default:
        xtrace1(window);
        xerror1(window, FUNCTION, emsg[XERR_CASE].name);
        return 0;
    }
  }
  // With S, states 0, 1, 1, 0 leave only row 2 set; if none was set, the last button n is. P
  // starts with every button off. Without either letter the table's states stand.
  if (select_one || clear_all) {
    for (int row = 0; row < rows; ++row) table[row].state = 0;
    if (select_one) table[selected != 0 ? selected : n].state = 1;
  }

  // Step 5: the item and its box
  tXPBULLET *bullet = xnew_xbullet(window, XOBJ_RADIO);
  if (bullet == nullptr) return 0;
  bullet->buttons = table;
  bullet->cb1 = callback;
  bullet->items = n;
  bullet->type = type;
  Arg args[6];
  int count = 0;
  XtSetArg(args[count], XmNorientation, vertical ? XmVERTICAL : XmHORIZONTAL);
  ++count;
  // Radio behavior makes Motif turn the other toggles off for S and P. Always-one stops a click
  // from clearing the set button in S, whereas P may end with none set.
  XtSetArg(args[count], XmNradioBehavior, type != 'M' ? True : False);
  ++count;
  XtSetArg(args[count], XmNradioAlwaysOne, type == 'S' ? True : False);
  ++count;
  XtSetArg(args[count], XmNx, window->nPos.x);
  ++count;
  XtSetArg(args[count], XmNy, window->nPos.y - 5);
  ++count;
  Widget box = XmCreateRadioBox(window->widget1, const_cast<char *>(""), args, count);
  bullet->widget2 = box;

  // Step 6: one toggle per row
  int longest = 0, total = 0;
  for (int row = 1; row <= n; ++row) {
    tXPBUTTON *record = xnew_xbutton(bullet);
    if (record == nullptr) {
      xerror1(window, FUNCTION, "11");
      return 0;
    }
    tXBUTTON &entry = table[row];
    // The blank label is given at creation: set afterwards, the toggle
    // kept the taller size it took for an empty label, and the box, which
    // sizes every row alike, grew past the room the cursor leaves it.
    Arg toggle_args[2];
    int toggle_count = 0;
    XtSetArg(toggle_args[toggle_count], XmNset, entry.state != 0 ? XmSET : XmUNSET);
    ++toggle_count;
    XmString blank = nullptr;
    if (type == 'M' && entry.label[0] == '\0') {
      blank = latin1_compound_string(" ", "SMALL");
      XtSetArg(toggle_args[toggle_count], XmNlabelString, blank);
      ++toggle_count;
    }
    Widget toggle =
        XtCreateWidget(entry.label, xmToggleButtonWidgetClass, box, toggle_args, toggle_count);
    // The toggle took its own copy of the label when it was created, so this one can be freed.
    if (blank != nullptr) XmStringFree(blank);
    XtManageChild(toggle);
    entry.button = toggle;
    // The record is the client data through which the callback finds the item.
    XtAddCallback(toggle, XmNvalueChangedCallback, xradiobox_cb, record);
    record->index = row;
    record->state = entry.state;
    record->widget3 = toggle;
    int length = static_cast<int>(strlen(entry.label));
    longest = std::max(longest, length);
    total += length;
  }
  // The box is managed only after its toggles, so it is laid out once with all of them.
  XtManageChild(box);

  // Step 7: cursor
  if (vertical) {
    // With n = 3 and a longest label of 6 bytes, the right edge moves 8 * 6 + 30 = 78 pixels and
    // the next line starts 31 * 2 + 35 = 97 lower.
    window->nWas.x = static_cast<int16_t>(window->nPos.x + 8 * longest + 30);
    window->nPos.y = static_cast<int16_t>(window->nPos.y + 31 * (n - 1) + 35);
  } else {
    window->nWas.x = static_cast<int16_t>(window->nPos.x + total + 30);
    window->nPos.y = static_cast<int16_t>(window->nPos.y + 35);
  }
  // The next item starts at the left margin again, while nWas keeps the end of this one and nMax
  // only grows.
  window->nPos.x = window->nBeg.x;
  window->nWas.y = window->nPos.y;
  window->nMax.x = std::max(window->nMax.x, window->nWas.x);
  window->nMax.y = std::max(window->nMax.y, window->nPos.y);
  return bullet->index;
}

// Finds the change by comparing the toggles with the states in the table, not from the widget that
// called. Each call settles at most one difference, so a click that turns one toggle off and
// another on takes a call for each.
void xradiobox_cb(Widget widget, XtPointer client, XtPointer) {
  static const char FUNCTION[] = "xradiobox_cb";
  tXPBUTTON *record = static_cast<tXPBUTTON *>(client);
  if (widget == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return;
  }
  if (record == nullptr) {
    xerror1(nullptr, FUNCTION, "2");
    return;
  }
  tXPBULLET *bullet = record->bull;
  if (bullet == nullptr) {
    xerror1(nullptr, FUNCTION, "5");
    return;
  }
  static char down[] = "DN", up[] = "UP";
  for (tXPBUTTON *button = bullet->button; button != nullptr; button = button->prev) {
    tXBUTTON &row = bullet->buttons[button->index];
    int state = XmToggleButtonGetState(button->widget3) ? 1 : 0;
    // The table may hold any nonzero value for on, so both sides are reduced to 0 or 1 before they
    // are compared.
    if (state == (row.state != 0 ? 1 : 0)) continue;
    button->state = state;
    row.state = state;
    // In S the toggle going off is stored but not reported; the program hears only of the new
    // choice. P and M report both directions.
    if ((bullet->type == 'S' && state == 0) || bullet->cb1 == nullptr) return;
    tXWINDOW *window = bullet->pwin;
    // The callback gets the button's row and the item's index as integers carried in pointers,
    // then "DN" or "UP" from static storage, which outlives the call.
    bullet->cb1(window->xid, reinterpret_cast<ADDR>(static_cast<intptr_t>(button->index)),
                reinterpret_cast<ADDR>(static_cast<intptr_t>(bullet->index)), state ? down : up);
    return;
  }
}

// Clears the widget pointers in the caller's table first, as destroying the box also destroys its
// toggles. The states stay readable there, and the nulled widget2 keeps a second call from
// destroying the box twice.
int xfree_radiobox(tXPBULLET *bullet) {
  if (bullet == nullptr) return -1;
  if (bullet->buttons != nullptr)
    for (int row = 1; row <= bullet->items; ++row) bullet->buttons[row].button = nullptr;
  if (bullet->widget2 != nullptr) XtDestroyWidget(bullet->widget2);
  bullet->widget2 = nullptr;
  return 0;
}
