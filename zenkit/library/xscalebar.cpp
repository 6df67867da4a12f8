// Scale bars: a horizontal scale over an integer range shown with a number of
// decimals; the callback receives the integer.
#include <Xm/Scale.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "xinternal.h"

// Width in pixels for a capital size letter. The 0 for other letters lets the caller tell that the
// letter names no size.
int xitem_width(char letter) {
  switch (letter) {
    case 'P':
      return 96;
    case 'S':
      return 176;
    case 'M':
      return 240;
    case 'L':
      return 284;
    default:
      return 0;
  }
}

namespace {

// The mask also delivers configure events, which a raise can itself cause; acting on MapNotify
// alone avoids answering a raise with another. XtWindow needs a realized widget.
void raise_when_mapped(Widget widget, XtPointer, XEvent *event, Boolean *) {
  if (event->type == MapNotify && XtIsRealized(widget))
    XRaiseWindow(XtDisplay(widget), XtWindow(widget));
}

}  // namespace

// Returns the item's index, or 0 on failure. The range and value are plain integers and decimals
// only places the point: 125 with 2 decimals is shown as 1.25.
int add_scalebar(ADDR handle, const char *key, tXCB4 callback, int lo, int hi, int value,
                 int decimals) {
  static const char FUNCTION[] = "add_scalebar";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, emsg[XERR_NOWIN].name);
    return 0;
  }
  if (window->bRerun) return ++window->bulletid;
  if (window->bMade) {
    xerror1(window, FUNCTION, "5");
    return 0;
  }
  if (!xbuilder_ready(window, FUNCTION)) return 0;
  tXPBULLET *bullet = xnew_xbullet(window, XOBJ_SCALE);
  if (bullet == nullptr) return 0;
  const char *rest = xadjust_xbullet(window, key != nullptr ? key : "");
  bool drag = false;
  int width = 176;
  // The last size letter wins, so "SL" gives 284, and "LD" gives 284 with drag reports. Letters
  // with no meaning here are skipped, and without a size letter the width stays 176.
  for (const char *p = rest; *p != '\0'; ++p) {
    if (*p == 'D') drag = true;
    if (int letter_width = xitem_width(*p)) width = letter_width;
  }
  decimals = std::max(0, std::min(3, decimals));
  bullet->cb1 = callback;
  bullet->items = decimals;
  bullet->value = value;
  bullet->wdth = static_cast<Dimension>(width);
  // The widget refuses a value outside its range; the item keeps the given one.
  int shown = std::max(std::min(lo, hi), std::min(std::max(lo, hi), value));
  // For a range of 0 to 10 and a value of 15 the slider starts at 10, while bullet->value holds 15
  // until the user first moves it.
  Widget scale = XtVaCreateManagedWidget("", xmScaleWidgetClass, window->widget1, XmNdecimalPoints,
                                         decimals, XmNmaximum, hi, XmNminimum, lo, XmNorientation,
                                         XmHORIZONTAL, XmNprocessingDirection, XmMAX_ON_RIGHT,
                                         XmNshowValue, True, XmNvalue, shown, XmNwidth, width, XmNx,
                                         window->nPos.x, XmNy, window->nPos.y - 10, NULL);
  bullet->widget2 = scale;
  // The scale stands 10 pixels into the item above it; that item's window
  // would hide the top of the value shown over the slider.
  XtAddEventHandler(scale, StructureNotifyMask, False, raise_when_mapped, nullptr);
  XtAddCallback(scale, XmNvalueChangedCallback, xscalebar_cb, bullet);
  // The value-changed callback comes when a move is finished; with D the program also hears each
  // step while the slider is dragged.
  if (drag) XtAddCallback(scale, XmNdragCallback, xscalebar_cb, bullet);

  // Must come before nPos is reset, because it records the spot right of this bar on the same
  // line: 186 pixels on for the default width.
  window->nWas = {static_cast<int16_t>(window->nPos.x + width + 10), window->nPos.y};
  window->nPos = {window->nBeg.x, static_cast<int16_t>(window->nPos.y + 35)};
  window->nMax.x = std::max(window->nMax.x, window->nWas.x);
  window->nMax.y = std::max(window->nMax.y, window->nPos.y);
  return bullet->index;
}

// Stores the new value in the item even when the program gave no callback. The program receives
// the unscaled integer, so a bar showing 1.25 reports 125, and a null last argument.
void xscalebar_cb(Widget widget, XtPointer client, XtPointer call) {
  static const char FUNCTION[] = "xscalebar_cb";
  tXPBULLET *bullet = static_cast<tXPBULLET *>(client);
  if (widget == nullptr) {
    xerror1(nullptr, FUNCTION, "0");
    return;
  }
  if (bullet == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return;
  }
  if (call == nullptr) {
    xerror1(nullptr, FUNCTION, "2");
    return;
  }
  bullet->value = static_cast<XmScaleCallbackStruct *>(call)->value;
  if (bullet->cb1 != nullptr)
    bullet->cb1(bullet->pwin->xid, reinterpret_cast<ADDR>(static_cast<intptr_t>(bullet->value)),
                reinterpret_cast<ADDR>(static_cast<intptr_t>(bullet->index)), nullptr);
}

// Changes one limit or the value of a bar. The number is in the scale's integer units, so 125 sets
// 1.25 on a bar with 2 decimals. An unknown key changes nothing and still returns 0.
int set_scalebar_data(ADDR handle, int item, const char *key, double value) {
  static const char FUNCTION[] = "set_scalebar_data";
  tXWINDOW *window = xget_xwindow_structure(handle, nullptr);
  if (key == nullptr) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  tXPBULLET *bullet = xget_xbullet_structure(window, item, nullptr);
  // A bar that xfree_scalebar has unmanaged is passed over here without an error.
  if (bullet == nullptr || bullet->widget2 == nullptr || !XtIsWidget(bullet->widget2) ||
      !XtIsManaged(bullet->widget2))
    return 0;
  // 2.9 becomes 2 and -2.9 becomes -2.
  int number = static_cast<int>(value);  // toward zero
  const char *resource = nullptr;
  if (strcmp(key, "MAX") == 0)
    resource = XmNmaximum;
  else if (strcmp(key, "MIN") == 0)
    resource = XmNminimum;
  else if (strcmp(key, "VAL") == 0)
    resource = XmNvalue;
  // Setting a resource from the program does not run the scale's value-changed callback.
  if (resource != nullptr) XtVaSetValues(bullet->widget2, resource, number, NULL);
  return 0;
}

// Only takes the bar off the screen: the widget is not destroyed and widget2 keeps pointing to it.
// Returns -1 when there is no item or no widget.
int xfree_scalebar(tXPBULLET *bullet) {
  if (bullet == nullptr || bullet->widget2 == nullptr) return -1;
  XtUnmanageChild(bullet->widget2);
  return 0;
}
