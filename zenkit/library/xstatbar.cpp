// Status bar: a message field on the left, up to nine indicator lights on the
// right and, in viewer windows, a position field at the right end.  Every
// write updates the display at once, so texts appear during long work.
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/Xm.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "xinternal.h"

namespace {

// The codes tie statbar_keys to the switch in set_statbar_data, so a new key needs an entry in
// both. 0 belongs to the table's first and closing rows and has no case there.
enum { SK_HIDE = 1, SK_LEDS = 2, SK_MESSAGE = 3, SK_POSITION = 4, SK_SHOW = 5 };
const tSTRTABLE statbar_keys[] = {{0, ""},
                                  {SK_HIDE, "HIDE"},
                                  {SK_LEDS, "LEDS"},
                                  {SK_MESSAGE, "MESSAGE"},
                                  {SK_POSITION, "POSITION"},
                                  {SK_SHOW, "SHOW"},
                                  {0, nullptr}};

// The label keeps its own copy of the compound string, so the one made here is freed at once.
// XmUpdateDisplay then handles the label's pending exposures without waiting for the event loop.
void set_label(Widget label, const char *text) {
  XmString string =
      XmStringCreateLtoR(const_cast<char *>(text), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
  XtVaSetValues(label, XmNlabelString, string, NULL);
  XmStringFree(string);
  XmUpdateDisplay(label);
}

// Shows or hides the bar and moves the work form's bottom edge with it.
void show_bar(tXWINDOW *window, bool show) {
  tSTATBAR *bar = window->pStatbar;
  // The choice is recorded before the widget test, so a wish expressed before the bar is built is
  // kept in cShow.
  bar->cShow = show ? 'Y' : 'N';
  if (bar->statbar == nullptr) return;
  if (show && !XtIsManaged(bar->statbar)) {
    // The bar joins the layout before the work form is attached to it, the reverse of the hiding
    // order below, so the form hangs on the bar only while the bar is managed.
    XtManageChild(bar->statbar);
    XtVaSetValues(window->widget1, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
                  bar->statbar, NULL);
  } else if (!show && XtIsManaged(bar->statbar)) {
    // Let go of the bar before it leaves the layout.
    XtVaSetValues(window->widget1, XmNbottomAttachment, XmATTACH_FORM, NULL);
    XtUnmanageChild(bar->statbar);
  }
}

// A framed field on the bar, its right edge on `right` (the bar's edge when none).
Widget field_frame(Widget bar, const char *name, Widget right, bool left_edge) {
  // Without left_edge the frame is as wide as its content needs; with it the frame stretches from
  // the bar's left edge to `right` and takes up the spare width.
  Widget frame = XtVaCreateManagedWidget(name, xmFrameWidgetClass, bar, XmNtopAttachment,
                                         XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, NULL);
  if (right != nullptr)
    XtVaSetValues(frame, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, right, NULL);
  else
    XtVaSetValues(frame, XmNrightAttachment, XmATTACH_FORM, NULL);
  if (left_edge) XtVaSetValues(frame, XmNleftAttachment, XmATTACH_FORM, NULL);
  return frame;
}

}  // namespace

int add_statbar(ADDR handle) {
  static const char FUNCTION[] = "add_statbar";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  window->pStatbar->cShow = 'Y';
  return 1;
}

// A window without a work widget is built first, because the message and position keys need its
// fields. Bad arguments and a HIDE or SHOW value other than Y or N give -1; a code without a case
// gives 0.
int set_statbar_data(ADDR handle, const char *key, const char *value) {
  static const char FUNCTION[] = "set_statbar_data";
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
    // A window without a parent is the application's own and is built through xinit_xapp; a child
    // goes through xinit_xwindow.
    int made = window->parent == nullptr ? xinit_xapp(window, "F") : xinit_xwindow(window, "F");
    if (made == 0) return 0;
  }
  tSTATBAR *bar = window->pStatbar;
  int code = table_lookup(statbar_keys, key);
  switch (code) {
    case SK_HIDE:
    case SK_SHOW: {
      // A missing or empty value counts as Y, so HIDE alone hides and SHOW alone shows.
      int letter = value == nullptr || value[0] == '\0'
                       ? 'Y'
                       : toupper(static_cast<unsigned char>(value[0]));
      if (letter != 'Y' && letter != 'N') {
        xerror1(window, FUNCTION, emsg[XERR_CASE].name);
        return -1;
      }
      // The two comparisons agree when the bar is to be seen: SHOW with Y gives true and true,
      // HIDE with N gives false and false. HIDE with Y and SHOW with N disagree and hide it.
      show_bar(window, (letter == 'Y') == (code == SK_SHOW));
      return 0;
    }
    case SK_LEDS:
      // xfinish_statbar makes the lights from this count; a change after that only moves the range
      // of numbers xshow_xled accepts.
      bar->nLEDs = xclamp_leds(value != nullptr ? str_to_long(value) : 0);
      return 0;
    case SK_MESSAGE:
      if (bar->msg_text != nullptr) {
        // xshow_xmsg drops the text unless cShow is Y, so the flag has to be set first.
        bar->cShow = 'Y';
        xshow_xmsg(window, value);
      }
      return 0;
    case SK_POSITION:
      if (bar->pos_text != nullptr) {
        bar->cShow = 'Y';
        xshow_xpos(window, value);
      }
      return 0;
    default:
      return 0;
  }
}

int xshow_xmsg(tXWINDOW *window, const char *text) {
  if (window == nullptr || window->pStatbar == nullptr) return -1;
  tSTATBAR *bar = window->pStatbar;
  if (bar->cShow != 'Y' || bar->msg_text == nullptr) return 0;
  // At most msgsize characters are kept, and a null text clears the field.
  snprintf(bar->pMessage1, window->papp->msgsize + 1, "%s", text != nullptr ? text : "");
  set_label(bar->msg_text, bar->pMessage0);
  return 0;
}

int xshow_xpos(tXWINDOW *window, const char *text) {
  if (window == nullptr || window->pStatbar == nullptr) return -1;
  tSTATBAR *bar = window->pStatbar;
  if (bar->cShow != 'Y' || bar->pos_text == nullptr) return 0;
  set_label(bar->pos_text, text != nullptr ? text : "");
  return 0;
}

int xshow_xled(tXWINDOW *window, int n, const char *text) {
  if (window == nullptr || window->pStatbar == nullptr) return -1;
  tSTATBAR *bar = window->pStatbar;
  if (bar->cShow != 'Y') return 0;
  // Lights are numbered from 1: with nLEDs at 3, the numbers 1 to 3 pass while 0 and 4 give -1.
  if (n < 1 || n > bar->nLEDs) return -1;
  // A number in range can still lack a label, when the bar is not finished or the count was raised
  // afterwards.
  if (bar->led_text[n] == nullptr) return 0;
  // The size of 7 leaves six characters and the closing zero.
  snprintf(bar->pMessage1, 7, "%s", text != nullptr ? text : "");
  set_label(bar->led_text[n], bar->pMessage0);
  return 0;
}

int xfinish_statbar(tXWINDOW *window, Widget position) {
  static const char FUNCTION[] = "xfinish_statbar";
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, emsg[XERR_NOWIN].name);
    return -1;
  }
  tSTATBAR *bar = window->pStatbar;
  if (bar == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (bar->statbar == nullptr) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  if (bar->msg_frame != nullptr) return 0;  // built once
  if (position != nullptr) bar->pos_frame = position;

  // Indicators right to left, each left of the one made before.
  Widget right = bar->pos_frame;
  // Light 1 ends up rightmost, so three lights read 3, 2, 1 from the left. Without a position
  // frame `right` is null and light 1 sits on the bar's own edge.
  for (int n = 1; n <= bar->nLEDs; ++n) {
    char name[16];
    snprintf(name, sizeof name, "led%d", n);
    Widget frame = field_frame(bar->statbar, "led_frame", right, false);
    bar->led_text[n] =
        XtVaCreateManagedWidget(name, xmLabelWidgetClass, frame, XmNwidth, 15, XmNalignment,
                                XmALIGNMENT_CENTER, XmNrecomputeSize, False, NULL);
    set_label(bar->led_text[n], " ");
    right = frame;
  }
  // The message frame comes last because it fills what the lights leave free. It is also the mark
  // by which a second call sees that the bar is finished.
  bar->msg_frame = field_frame(bar->statbar, "msg_frame", right, true);
  bar->msg_text = XtVaCreateManagedWidget("message", xmLabelWidgetClass, bar->msg_frame,
                                          XmNalignment, XmALIGNMENT_BEGINNING, NULL);
  set_label(bar->msg_text, " Show Message Here");
  return 0;
}

int show_ready_message(ADDR handle) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) return -1;
  return xshow_xmsg(window, window->papp->pReadyMsg);
}

int show_wait_message(ADDR handle) {
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) return -1;
  return xshow_xmsg(window, window->papp->pWaitMsg);
}
