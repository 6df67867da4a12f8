// Dialog windows: a child window without bars whose form holds the items and,
// below them, a footer of up to five push buttons that hide the dialog,
// leave it open or release it, each with its callback.
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "xinternal.h"
#include "common_motif.h"

namespace {

// The codes from DK_LABEL1 on stand for the five label keys, so a slot number is code - DK_LABEL1
// + 1. The numbers here and in dialog_keys must stay in step.
enum { DK_DISABLE = 0, DK_ENABLE = 1, DK_KEEP = 3, DK_KILL = 4, DK_LABEL1 = 5 };

// The key table's own codes; DISABLE's code 0 is told from a missing key by
// looking the key up among the names first.
const tSTRTABLE dialog_keys[] = {{DK_DISABLE, "DISABLE"},
                                 {DK_ENABLE, "ENABLE"},
                                 {DK_KEEP, "KEEP"},
                                 {DK_KILL, "KILL"},
                                 {5, "1"},
                                 {6, "2"},
                                 {7, "3"},
                                 {8, "4"},
                                 {9, "5"},
                                 {0, nullptr}};

// Widget names by slot number. Entry 0 only fills the place, since slots count from 1.
const char *const button_names[6] = {"", "one", "two", "three", "four", "five"};

// Gives the address of the callback field, so callers read and assign through it. The number is
// not checked: it must be 1 to 5, as slot 0 yields a null pointer.
tXCB4 *call_slot(tXDIALOG *dialog, int n) {
  tXCB4 *slots[6] = {nullptr,        &dialog->call1, &dialog->call2,
                     &dialog->call3, &dialog->call4, &dialog->call5};
  return slots[n];
}

ADDR *data_slot(tXDIALOG *dialog, int n) {
  ADDR *slots[6] = {nullptr,        &dialog->data1, &dialog->data2,
                    &dialog->data3, &dialog->data4, &dialog->data5};
  return slots[n];
}

// The row of a key in the table, -1 when it is not there.
int key_code(const char *key) {
  // The match is exact, case included. A key that differs in any letter gives -1, and
  // set_dialog_data then passes it on as an ordinary window key.
  for (const tSTRTABLE *row = dialog_keys; row->name != nullptr; ++row)
    if (strcmp(row->name, key) == 0) return row->code;
  return -1;
}

// Only the first character counts. "3" gives 3, while null, "6" or a word gives 0, which callers
// take as no button.
int button_number(const char *value) {
  return value != nullptr && value[0] >= '1' && value[0] <= '5' ? value[0] - '0' : 0;
}

// Plain and banner windows become dialogs; other usages are refused.
int ensure_dialog(tXWINDOW *window, const char *name) {
  // Translates the 1 or 0 of xinit_xdialog into the 0 or -1 that the setters return.
  switch (window->eUsage) {
    case XUSE_NONE:
    case XUSE_BANNER:
      return xinit_xdialog(window) == 1 ? 0 : -1;
    case XUSE_DIALOG:
      return 0;
    default:
      xerror1(window, name, emsg[XERR_REQST].name);
      return -1;
  }
}

}  // namespace

void xdialog_footer(int width, int buttons, int *new_width, int *first_x, int *step) {
  // The width grows when the buttons need more room. Three buttons in 300 pixels give w = max(300,
  // 380) = 380, step = (380 - 240 - 40) / 2 + 80 = 130 and first_x = 20, so they start at 20, 150
  // and 280. A single button in 300 keeps that width and starts at 150 - 36 = 114.
  int w = std::max(width, 130 * buttons - 10);
  *new_width = w;
  if (buttons > 1) {
    *step = (w - 80 * buttons - 40) / (buttons - 1) + 80;
    *first_x = 20;
  } else {
    *step = 0;
    *first_x = w / 2 - 36;
  }
}

// Returns 1 on success and 0 on failure, unlike the 0 and -1 of the other functions here. Each
// refusal comes before the first change, so a refused window keeps its usage, its banner and its
// settings.
int xinit_xdialog(tXWINDOW *window) {
  static const char FUNCTION[] = "xinit_xdialog";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return 0;
  }
  if (window->widget1 == nullptr) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  // A window that is already a dialog is accepted unchanged, so repeated calls keep its labels and
  // callbacks.
  if (window->pDialog != nullptr || window->eUsage == XUSE_DIALOG) return 1;
  if (window->eUsage != XUSE_NONE && window->eUsage != XUSE_BANNER) {
    xerror1(window, FUNCTION, "2");
    return 0;
  }
  if (window->pMenubar->cShow == 'Y' || window->pStatbar->cShow == 'Y') {
    xerror1(window, FUNCTION, emsg[XERR_REQST].name);
    return 0;
  }
  // The zeroed memory matters: null labels, callbacks and buttons mean "not set", and bMade starts
  // at 0.
  tXDIALOG *dialog = static_cast<tXDIALOG *>(calloc(1, sizeof(tXDIALOG)));
  if (dialog == nullptr) {
    xerror1(window, FUNCTION, emsg[XERR_NOMEM].name);
    return 0;
  }
  if (window->eUsage == XUSE_BANNER) xfree_xbanner(window);
  window->cResize = 'N';
  window->eUsage = XUSE_DIALOG;
  window->pDialog = dialog;
  window->pMenubar->cShow = 'N';
  window->pStatbar->cShow = 'N';
  for (int n = 0; n < 6; ++n) {
    // 'H' hides the dialog on a press. KEEP and KILL replace it for one button with 'K' or 'F'.
    dialog->cWhat[n] = 'H';
    dialog->cWhen[n] = 'B';
  }
  // Footer height in pixels: the buttons start 15 below the separator and are 22 high, which
  // leaves 18 beneath them.
  dialog->foot = 55;
  dialog->head = 0;
  return 1;
}

ADDR init_dialog(ADDR parent, const char *style, const char *title) {
  ADDR handle = init_window(parent, style, title);
  if (handle == nullptr) return nullptr;
  if (set_window_data(handle, "USAGE", "DIALOG") != 0) return nullptr;
  return handle;
}

int make_dialog(ADDR handle) {
  static const char FUNCTION[] = "make_dialog";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  // Only a plain window is converted here. A banner is refused, although ensure_dialog would
  // convert it.
  if (window->eUsage == XUSE_NONE) {
    if (set_window_data(handle, "USAGE", "D") != 0) return -1;
  } else if (window->eUsage != XUSE_DIALOG) {
    xerror1(window, FUNCTION, emsg[XERR_REQST].name);
    return -1;
  }
  return make_window(handle);
}

int set_dialog_call(ADDR handle, const char *key, tXCB4 callback, ADDR data) {
  static const char FUNCTION[] = "set_dialog_call";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (key == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  // The window's widget has to exist first, because xinit_xdialog refuses a window without
  // widget1.
  if (window->widget1 == nullptr && xinit_xwindow(window, "B") == 0) return -1;
  if (ensure_dialog(window, FUNCTION) != 0) return -1;
  // A callback stored before xmake_xdialog also brings its button into being. One stored later
  // takes effect at the next press, as xdialog_press reads the slot each time.
  int n = button_number(key);
  if (n == 0) {
    set_window_call(handle, key, callback, data);
    return 0;
  }
  *call_slot(window->pDialog, n) = callback;
  *data_slot(window->pDialog, n) = data;
  return 0;
}

int set_dialog_data(ADDR handle, const char *key, const char *value) {
  static const char FUNCTION[] = "set_dialog_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) return 0;
  if (key == nullptr) {
    xerror1(window, FUNCTION, "");
    return 0;
  }
  // Keys outside the table are passed on before the window is touched, so they do not turn it into
  // a dialog by this path.
  int code = key_code(key);
  if (code < 0) return set_window_data(handle, key, value);
  if (window->widget1 == nullptr && xinit_xwindow(window, "B") == 0) return -1;
  if (ensure_dialog(window, FUNCTION) != 0) return -1;
  tXDIALOG *dialog = window->pDialog;
  int n = button_number(value);
  switch (code) {
    case DK_DISABLE:
    case DK_ENABLE:
      if (n == 0) {
        xerror1(window, FUNCTION, "1d");
        return -1;
      }
      // The state is applied to the widget and not stored, so it needs a button that xmake_xdialog
      // has already created.
      if (dialog->button[n] != nullptr) XtSetSensitive(dialog->button[n], code == DK_ENABLE);
      return 0;
    case DK_KEEP:
    case DK_KILL:
      if (n != 0) dialog->cWhat[n] = code == DK_KEEP ? 'K' : 'F';
      return 0;
    default: {
      // Key "3" has code 7, and 7 - 5 + 1 gives slot 3.
      int slot = code - DK_LABEL1 + 1;
      // The new string is obtained before the old one is released, so running out of memory leaves
      // the previous label in place. A null value still stores a label, and that is enough to make
      // the button exist.
      char *copy = str_new(value != nullptr ? value : "");
      if (copy == nullptr) {
        xerror1(window, FUNCTION, emsg[XERR_NOMEM].name);
        return -1;
      }
      str_free(dialog->label[slot]);
      dialog->label[slot] = copy;
      return 0;
    }
  }
}

int xmake_xdialog(tXWINDOW *window) {
  static const char FUNCTION[] = "xmake_xdialog";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  if (window->widget1 == nullptr && xinit_xwindow(window, "B") == 0) return -1;
  tXDIALOG *dialog = window->pDialog;
  if (dialog == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  // The buttons are created once; a second call must not add another set over the first.
  if (dialog->bMade) return 0;

  // Step 2: the footer's item; no bars
  tXPBULLET *bullet = xnew_xbullet(window, XOBJ_BUTTON);
  if (bullet == nullptr) return -1;
  set_menubar_data(window->xid, "SHOW", "N");
  set_statbar_data(window->xid, "SHOW", "N");
  dialog->bMade = 1;

  // Steps 3 and 4: size from the items; buttons and their default labels
  int width = window->nMax.x + window->nMgn.x;
  int height = window->nMax.y + window->nMgn.y + dialog->foot;
  bool exists[6] = {false};
  int count = 0;
  for (int n = 1; n <= 5; ++n) {
    // A label or a callback is enough for a button. With only callback 2 set, the dialog gets one
    // button, in slot 2, labelled "OK".
    exists[n] = dialog->label[n] != nullptr || *call_slot(dialog, n) != nullptr;
    if (exists[n]) ++count;
  }
  // With nothing configured, slot 1 appears with its default "OK", so the dialog can still be
  // answered.
  if (count == 0) {
    exists[1] = true;
    count = 1;
  }
  const char *defaults[6] = {"", "OK", "OK", "Cancel", "Cancel", "Cancel"};
  // Slot 2 reads "OK" unless slot 1 exists too. xdialog_cancel_button repeats this table and rule,
  // so change both together.
  if (exists[1] && exists[2]) defaults[2] = "Cancel";

  // Steps 5 and 6: positions and the separator
  int step = 0, x = 0;
  xdialog_footer(width, count, &width, &x, &step);
  window->wdth = static_cast<uint16_t>(width);
  window->hght = static_cast<uint16_t>(height);
  int top = height - dialog->foot;
  // The separator takes entry 0 of the button array, which is why the loops over buttons start at
  // 1.
  dialog->button[0] =
      XtVaCreateManagedWidget("", xmSeparatorWidgetClass, window->widget1, XmNx, 0, XmNy, top,
                              XmNwidth, width, XmNseparatorType, XmSHADOW_ETCHED_OUT, NULL);

  // Step 7: the buttons in slot order
  for (int n = 1; n <= 5; ++n) {
    if (!exists[n]) continue;
    tXPBUTTON *record = xnew_xbutton(bullet);
    if (record == nullptr) {
      // The report names the slot: a failure at slot 3 reads "13".
      char code[4] = {'1', static_cast<char>('0' + n), '\0', '\0'};
      xerror1(window, FUNCTION, code);
      if (n < 5) return 0;
      continue;
    }
    const char *label = dialog->label[n] != nullptr ? dialog->label[n] : defaults[n];
    XmString string = latin1_compound_string(label, "SMALL");
    Widget button = XtVaCreateManagedWidget(
        button_names[n], xmPushButtonWidgetClass, window->widget1, XmNx, x, XmNy, top + 15,
        XmNwidth, 75, XmNheight, 22, XmNrecomputeSize, False, XmNlabelString, string, NULL);
    // The widget keeps its own copy of the label string, so this one can be freed.
    XmStringFree(string);
    dialog->button[n] = button;
    record->widget3 = button;
    record->index = n;
    // The record is the callback's client data and must live as long as the button can be pressed.
    XtAddCallback(button, XmNactivateCallback, xdialog_cb, record);
    // Only created buttons advance the position, so unused slots leave no gap.
    x += step;
  }
  return 0;
}

// Releases the labels and the structure but destroys no widgets. The cleared pointer lets
// xdialog_press report a late press instead of reading freed memory.
int xfree_xdialog(tXWINDOW *window) {
  if (window == nullptr || window->pDialog == nullptr) return -1;
  for (int n = 1; n <= 5; ++n) str_free(window->pDialog->label[n]);
  free(window->pDialog);
  window->pDialog = nullptr;
  return 0;
}

void xdialog_cb(Widget widget, XtPointer client, XtPointer) {
  static const char FUNCTION[] = "xdialog_cb";
  tXPBUTTON *record = static_cast<tXPBUTTON *>(client);
  if (widget == nullptr) {
    xerror1(nullptr, FUNCTION, "w0");
    return;
  }
  if (record == nullptr) {
    xerror1(nullptr, FUNCTION, "p1");
    return;
  }
  xdialog_press(record->bull->pwin, record->index);
}

// Returns the slot of the button that dismisses the dialog, or 0 when there is none or the buttons
// are not made yet.
int xdialog_cancel_button(const tXWINDOW *window) {
  const tXDIALOG *dialog = window != nullptr ? window->pDialog : nullptr;
  if (dialog == nullptr || !dialog->bMade) return 0;
  // The label a button shows: its own, else the default of its slot.
  const char *defaults[6] = {"", "OK", "OK", "Cancel", "Cancel", "Cancel"};
  if (dialog->button[1] != nullptr && dialog->button[2] != nullptr) defaults[2] = "Cancel";
  static const char *const dismissing[] = {"Cancel", "Close", "No", "Exit"};
  int only = 0, count = 0;
  for (int n = 1; n <= 5; ++n) {
    if (dialog->button[n] == nullptr) continue;
    ++count;
    only = n;
    std::string label = dialog->label[n] != nullptr ? dialog->label[n] : defaults[n];
    label.erase(0, label.find_first_not_of(' '));
    // A label of blanks only is already empty here; the failed search gives npos, and npos + 1
    // wraps to 0, so the erase stays valid.
    label.erase(label.find_last_not_of(' ') + 1);
    // Slots are tried in order and the lowest match wins: with "Yes", "No" and "Cancel" the answer
    // is 2. Case is ignored, so " close " matches as well.
    for (const char *word : dismissing)
      if (strcasecmp(label.c_str(), word) == 0) return n;
  }
  // A lone button (an alert's OK) is the only way out the dialog offers.
  return count == 1 ? only : 0;
}

void xdialog_press(tXWINDOW *window, int n) {
  static const char FUNCTION[] = "xdialog_cb";
  tXDIALOG *dialog = window->pDialog;
  if (dialog == nullptr) {
    xerror1(window, FUNCTION, "4");
    return;
  }
  // The action is read before the callback runs, because the callback may release the window and
  // its dialog structure with it.
  int action = n >= 1 && n <= 5 ? dialog->cWhat[n] : 'H';
  bool child = window->parent != nullptr;
  // Hiding comes before the callback, so a callback that shows the dialog again is not undone.
  // Windows without a parent are neither hidden nor released here.
  if (child && action == 'H') hide_window(window->xid);
  if (n < 1 || n > 5) {
    xerror1(window, FUNCTION, emsg[XERR_CASE].name);
    return;
  }
  if (tXCB4 callback = *call_slot(dialog, n))
    callback(window->xid, *data_slot(dialog, n), reinterpret_cast<ADDR>(static_cast<intptr_t>(66)),
             nullptr);
  // The callback may have released the window itself.
  if (child && action == 'F' && xwindow_is_live(window)) free_window(window->xid);
}
