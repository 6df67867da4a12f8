// The menubar of a window, built from a description table: cascades with
// pulldown panes nested to any depth, push buttons, separators, the help
// entry at the right end and tear-off panes; every selection reaches one
// callback with the row's number.  Shown or hidden by key, the work form's
// top edge following it.  The records are made and released with the window.
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <cstdint>

#include "xinternal.h"

namespace {

// Builds a Motif menubar from a caller's table and turns each selection into a call with the row
// number. add_menubar validates the table, marks the rows that have children, then creates the
// widgets in ascending row order, so a parent's pane exists before its children ask for it. The
// table is shared state: the makers write each row's widgets back into it, and later rows and the
// flag pass read them there. Selections arrive at xmenubar_cb through the record given to each
// button, while set_menubar_data manages or unmanages the finished bar.
enum { MK_HIDE = 1, MK_SHOW = 2 };
const tSTRTABLE menubar_keys[] = {{0, ""}, {MK_HIDE, "HIDE"}, {MK_SHOW, "SHOW"}, {0, nullptr}};
const tSTRTABLE menu_keys[] = {{1, "H"}, {2, "T"}, {0, nullptr}};

// The low twelve bits of a row's state hold its parent's row number, the bits above are flags. A
// state of 0x1003 means a child of row 3 with a separator before it; parent 0 is the menubar
// itself.
const int kParentMask = 0xfff;
const int kSeparatorBefore = 0x1000;
const int kSeparatorAfter = 0x2000;
const int kHelpEntry = 0x4000;
const int kTearOff = 0x8000;

// Marks a row whose number a later row names as its parent.
Widget const kHasChildren = reinterpret_cast<Widget>(static_cast<uintptr_t>(1));

// A button record numbered by its table row: a row with an empty label
// builds nothing, and the numbers of later rows must not move with it.
tXPBUTTON *row_record(tXPBULLET *bullet, int row) {
  tXPBUTTON *record = xnew_xbutton(bullet);
  if (record != nullptr) record->index = row;
  return record;
}

}  // namespace

// Returns nullptr for a usable table, otherwise the text to report. The table ends at a null
// label; an empty label is still a row and keeps its number.
const char *xcheck_menu_table(tXBUTTON *table) {
  for (int row = 0; table[row].label != nullptr; ++row)
    if (table[row].index != row) return emsg[XERR_ORDER].name;
  if (table[0].label == nullptr) return nullptr;
  // Parents must come before their children, because the build pass makes one trip down the table.
  // Row 2 with state 0x2001 has parent 1 and passes; with state 0x0002 it names itself, 2 >= 2,
  // and is refused.
  for (int row = 1; table[row].label != nullptr; ++row)
    if ((table[row].state & kParentMask) >= table[row].index) return "reverse order";
  return nullptr;
}

// Returns 1 when built or when the table is empty, 0 on most failures, -1 for a dialog, and the
// advanced bulletid on a rerun. The table is kept by pointer and its button and menu fields are
// written, so it must be writable, and using it for a second window overwrites the first one's
// widgets.
int add_menubar(ADDR handle, tXCB4 callback, tXBUTTON *table) {
  static const char FUNCTION[] = "add_menubar";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (callback == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  if (table == nullptr) {
    xerror1(window, FUNCTION, "3");
    return 0;
  }
  // Steps 2 and 3: rerun and made windows
  if (window->bRerun) return ++window->bulletid;
  if (window->bMade) {
    xerror1(window, FUNCTION, "4");
    return 0;
  }
  // Steps 4 and 5: the table, checked before anything exists
  if (const char *fault = xcheck_menu_table(table)) {
    xerror1(window, FUNCTION, fault);
    return 0;
  }
  if (table[0].label == nullptr) return 1;
  int rows = 0;
  // Clears button values left by an earlier use, since the build pass compares this field with the
  // child mark. Row 0 is skipped: it stands for the menubar. rows ends as the last row number, so
  // a table with rows 0 to 5 gives 5.
  for (int row = 1; table[row].label != nullptr; ++row) {
    table[row].button = nullptr;
    rows = row;
  }
  for (int row = 1; row <= rows; ++row)
    if ((table[row].state & kParentMask) != 0)
      table[table[row].state & kParentMask].button = kHasChildren;

  // Steps 6 to 8: forms, the menubar item
  if (window->widget1 == nullptr) {
    int made = window->parent == nullptr ? xinit_xapp(window, "F") : xinit_xwindow(window, "F");
    if (made == 0) return 0;
  }
  // A dialog is refused with -1, unlike the 0 of the other failures here.
  if (window->eUsage == XUSE_DIALOG) {
    xerror1(window, FUNCTION, emsg[XERR_REQST].name);
    return -1;
  }
  tXPBULLET *bullet = xnew_xbullet(window, XOBJ_MENUBAR);
  if (bullet == nullptr) return 0;
  bullet->cb1 = callback;
  bullet->items = rows;
  tMENUBAR *record = window->pMenubar;
  record->bullet = bullet;
  record->cShow = 'Y';
  record->menulist = table;
  Widget menubar = record->menubar;
  // Row 0 takes the menubar as its pane, so a row with parent 0 finds its place through the same
  // lookup as a nested one.
  table[0].button = table[0].menu = menubar;

  // Step 9: build pass
  for (int row = 1; row <= rows; ++row) {
    tXBUTTON &entry = table[row];
    if (entry.label[0] == '\0') continue;
    int parent = entry.state & kParentMask;
    Widget pane = table[parent].menu;
    // The mark is tested before the maker replaces it with the real widget. Separator flags count
    // only for a plain button inside a pane; on a cascade or a top-level button they have no
    // effect.
    if (entry.button == kHasChildren) {
      xmake_xmenu(bullet, pane, row);
    } else if (parent != 0) {
      if (entry.state & kSeparatorBefore) xmake_xspacer(bullet, pane);
      xmake_xbutton(bullet, pane, row);
      if (entry.state & kSeparatorAfter) xmake_xspacer(bullet, pane);
    } else {
      xmake_xbutton(bullet, menubar, row);
    }
  }
  // Step 10: flag pass
  for (int row = 1; row <= rows; ++row) {
    tXBUTTON &entry = table[row];
    if (entry.label[0] == '\0') continue;
    // Help applies to the button on the bar, tear-off to the pane below it, hence the two
    // different widgets. A tear-off flag on a row without children passes a null menu, which
    // set_menu_data reports.
    if (entry.state & kHelpEntry) set_menu_data(handle, entry.button, "H");
    if (entry.state & kTearOff) set_menu_data(handle, entry.menu, "T");
  }
  return 1;
}

// Makes a pane and the cascade that opens it, and returns the pane. The pane is also stored in the
// row's menu field, where the build pass looks it up for the children.
Widget xmake_xmenu(tXPBULLET *bullet, Widget parent, int row) {
  static const char FUNCTION[] = "xmake_xmenu";
  const char *fault = nullptr;
  if (bullet == nullptr)
    fault = "1";
  else if (parent == nullptr)
    fault = "2";
  else if (row == 0)
    fault = "3";
  else if (bullet->pwin->pMenubar == nullptr || bullet->pwin->pMenubar->menulist == nullptr)
    fault = "4";
  else if (row > bullet->items)
    fault = "5";
  if (fault != nullptr) {
    xerror1(bullet != nullptr ? bullet->pwin : nullptr, FUNCTION, fault);
    return nullptr;
  }
  tXBUTTON &entry = bullet->pwin->pMenubar->menulist[row];
  tXPBUTTON *record = row_record(bullet, row);
  if (record == nullptr) {
    xerror1(bullet->pwin, FUNCTION, "11");
    return nullptr;
  }
  char *name = const_cast<char *>(entry.label);
  // The pane comes first because the cascade needs it as its XmNsubMenuId. It is left unmanaged;
  // Motif posts it when the cascade is used.
  Widget pane = XmCreatePulldownMenu(parent, name, nullptr, 0);
  entry.menu = pane;
  XmString string = XmStringCreateLtoR(name, const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
  Widget cascade = XtVaCreateWidget(name, xmCascadeButtonWidgetClass, parent, XmNlabelString,
                                    string, XmNsubMenuId, pane, NULL);
  // The widget holds its own copy of the label, so the string can be released here.
  XmStringFree(string);
  entry.button = cascade;
  record->widget3 = cascade;
  XtManageChild(cascade);
  XtAddCallback(cascade, XmNactivateCallback, xmenubar_cb, record);
  return pane;
}

Widget xmake_xbutton(tXPBULLET *bullet, Widget parent, int row) {
  static const char FUNCTION[] = "xmake_xbutton";
  const char *fault = nullptr;
  if (bullet == nullptr)
    fault = "1";
  else if (parent == nullptr)
    fault = "2";
  else if (bullet->pwin->pMenubar == nullptr || bullet->pwin->pMenubar->menulist == nullptr)
    fault = "3";
  else if (row < 1 || row > bullet->items)
    fault = "4";
  if (fault != nullptr) {
    xerror1(bullet != nullptr ? bullet->pwin : nullptr, FUNCTION, fault);
    return nullptr;
  }
  tMENUBAR *menubar = bullet->pwin->pMenubar;
  tXBUTTON &entry = menubar->menulist[row];
  tXPBUTTON *record = row_record(bullet, row);
  if (record == nullptr) {
    xerror1(bullet->pwin, FUNCTION, "5");
    return nullptr;
  }
  // A Motif menubar accepts only cascade buttons as children, so a childless entry on the bar is a
  // cascade without a pane; inside a pane it is a push button.
  WidgetClass kind =
      parent == menubar->menubar ? xmCascadeButtonWidgetClass : xmPushButtonWidgetClass;
  Widget button = XtVaCreateWidget(entry.label, kind, parent, NULL);
  entry.button = button;
  entry.menu = nullptr;
  record->widget3 = button;
  XtManageChild(button);
  XtAddCallback(button, XmNactivateCallback, xmenubar_cb, record);
  return button;
}

// Separators get no record and no row number, so adding one does not shift the numbers the
// callback receives.
Widget xmake_xspacer(tXPBULLET *bullet, Widget parent) {
  static const char FUNCTION[] = "xmake_xspacer";
  if (bullet == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  if (parent == nullptr) {
    xerror1(bullet->pwin, FUNCTION, "2");
    return nullptr;
  }
  return XtVaCreateManagedWidget("", xmSeparatorWidgetClass, parent, NULL);
}

void xmenubar_cb(Widget widget, XtPointer client, XtPointer) {
  static const char FUNCTION[] = "xmenubar_cb";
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
  tXWINDOW *window = bullet->pwin;
  // A band being drawn holds every menu; the status line says why and how
  // to go on, or the choice would seem lost.
  if (window->papp->pmon != nullptr && window->papp->pmon->bBusy) {
    xshow_xmsg(window, kMenusWaitHint);
    return;
  }
  if (bullet->cb1 == nullptr) return;
  // The row and bullet numbers travel as integers cast to ADDR: row 7 arrives as the value 7,
  // which must be cast back and not dereferenced.
  bullet->cb1(window->xid, reinterpret_cast<ADDR>(static_cast<intptr_t>(record->index)),
              reinterpret_cast<ADDR>(static_cast<intptr_t>(bullet->index)), nullptr);
}

// Returns 0 on success and also for an unknown key, -1 for a missing argument or a failed tear-off
// record.
int set_menu_data(ADDR handle, Widget widget, const char *key) {
  static const char FUNCTION[] = "set_menu_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (widget == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  switch (table_lookup(menu_keys, key)) {
    case 1:
      // XmNmenuHelpWidget is a resource of the menubar, so it is set on the button's parent.
      XtVaSetValues(XtParent(widget), XmNmenuHelpWidget, widget, NULL);
      return 0;
    case 2: {
      tXPBULLET *bullet = xnew_xbullet(window, XOBJ_TEAROFF);
      if (bullet == nullptr) return -1;
      bullet->widget2 = widget;
      XtVaSetValues(widget, XmNtearOffModel, XmTEAR_OFF_ENABLED, NULL);
      bullet->bReal = True;
      xadd_xcursor_zone(window, widget);
      return 0;
    }
    default:
      return 0;
  }
}

int set_menubar_data(ADDR handle, const char *key, const char *value) {
  static const char FUNCTION[] = "set_menubar_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (window->widget1 == nullptr) {
    int made = window->parent == nullptr ? xinit_xapp(window, "F") : xinit_xwindow(window, "F");
    if (made == 0) return -1;
  }
  int code = table_lookup(menubar_keys, key);
  if (code != MK_HIDE && code != MK_SHOW) return 0;
  // A value starting with N or n reverses the key; null or other text leaves it as is. SHOW with
  // "No" hides, HIDE with "No" shows, and HIDE with null hides.
  bool no = value != nullptr && (value[0] == 'N' || value[0] == 'n');
  bool show = code == MK_SHOW ? !no : no;
  tMENUBAR *record = window->pMenubar;
  Widget menubar = record->menubar;
  // The wish is recorded even when no menubar widget exists yet.
  record->cShow = show ? 'Y' : 'N';
  if (menubar == nullptr) return 0;
  // Asking for the state already in force changes neither the management nor the form's
  // attachment.
  if (show && !XtIsManaged(menubar)) {
    XtManageChild(menubar);
    XtVaSetValues(window->widget1, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, menubar, NULL);
  } else if (!show && XtIsManaged(menubar)) {
    // Let go of the menubar before it leaves the layout.
    XtVaSetValues(window->widget1, XmNtopAttachment, XmATTACH_FORM, NULL);
    XtUnmanageChild(menubar);
  }
  return 0;
}

// Does nothing and reports success whatever the handle; the widgets and records stay as they are.
int free_menubar(ADDR) {
  return 0;
}
