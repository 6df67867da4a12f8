// The time zone dialog: the US time zone and the daylight-saving flag, kept
// in time_zon with their difference (hours to add to local time for UTC).
#include "common_external.h"

#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <algorithm>
#include <cstdint>

#include "shared_dialog.h"

namespace {

// Builds and runs one Motif dialog that edits the time_zon record in place. The toggles start from
// the stored zone and flag, and their callbacks write each change straight back and recompute the
// difference, so Dismiss only closes the window and there is nothing to cancel. The board pointer
// in the record doubles as the "already open" mark: it is set on creation and cleared by the
// destroy callback.
const struct {
  const char *name;
  int hours;
} ZONES[] = {{"Eastern Time Zone", 5},
             {"Central Time Zone", 6},
             {"Mountain Time Zone", 7},
             {"Pacific Time Zone", 8}};

// Must follow every change of either operand: zone 5 with the flag at 1 gives 4, with the flag at
// 0 it gives 5.
void recompute_difference() {
  time_zon.difference = time_zon.time_zone - time_zon.daylight_savings;
}

}  // namespace

void time_zone(void) {
  if (time_zon.bulletin_board != nullptr) return;
  Widget board = shared_dialog_board(time_zon.parent, "time_zone bulletin board", time_zon.caption,
                                     600, 250, 20, 20);
  XtAddCallback(board, XmNdestroyCallback, time_zone_99, nullptr);
  XtAddCallback(board, XmNfocusCallback, time_zone_97, nullptr);
  // Set before force_update below, which dispatches events: a nested call of time_zone then
  // returns at once instead of building a second board.
  time_zon.bulletin_board = board;

  Widget box =
      XmCreateRadioBox(board, const_cast<char *>("time_zone format radio box"), nullptr, 0);
  XtVaSetValues(box, XmNx, 191, XmNy, 20, NULL);
  for (const auto &zone : ZONES) {
    XmString label = shared_dialog_string(zone.name, "MED");
    Widget toggle =
        XtVaCreateManagedWidget(zone.name, xmToggleButtonGadgetClass, box, XmNlabelString, label,
                                XmNset, time_zon.time_zone == zone.hours ? XmSET : XmUNSET, NULL);
    XmStringFree(label);
    // The hours travel inside the pointer value itself, so there is no client data to allocate or
    // free.
    XtAddCallback(toggle, XmNvalueChangedCallback, time_zone_01,
                  reinterpret_cast<XtPointer>(static_cast<intptr_t>(zone.hours)));
  }
  XtManageChild(box);
  // The rows below keep their places while the zone box ends above them; a
  // taller font moves them down by what the box needs (the board grows).
  XtWidgetGeometry wanted;
  wanted.height = 0;
  XtQueryGeometry(box, nullptr, &wanted);
  // The box starts at y 20 and needs a gap of 5 before the daylight toggle at 155, so up to 130
  // pixels of height shift nothing. A height of 150 gives 20: the toggle moves to 175 and the
  // board grows to 270.
  const int below = std::max(0, 20 + static_cast<int>(wanted.height) + 5 - 155);
  if (below > 0) XtVaSetValues(board, XmNheight, static_cast<Dimension>(250 + below), NULL);

  XmString daylight = shared_dialog_string("Daylight Savings Time", "LIST");
  Widget toggle = XtVaCreateManagedWidget("daylight button", xmToggleButtonWidgetClass, board, XmNx,
                                          191, XmNy, 155 + below, XmNlabelString, daylight, XmNset,
                                          time_zon.daylight_savings == 1 ? XmSET : XmUNSET, NULL);
  XmStringFree(daylight);
  XtAddCallback(toggle, XmNvalueChangedCallback, time_zone_02, nullptr);

  XtVaCreateManagedWidget("time_zone separator", xmSeparatorWidgetClass, board, XmNx, 20, XmNy,
                          195 + below, XmNwidth, 560, XmNseparatorType, XmSHADOW_ETCHED_OUT, NULL);
  XmString dismiss = shared_dialog_string("Dismiss", "MED");
  Widget button = XtVaCreateManagedWidget("Dismiss", xmPushButtonWidgetClass, board, XmNx, 480,
                                          XmNy, 205 + below, XmNwidth, 100, XmNrecomputeSize, False,
                                          XmNlabelString, dismiss, NULL);
  XmStringFree(dismiss);
  XtAddCallback(button, XmNactivateCallback, time_zone_03, nullptr);

  XtManageChild(board);
  force_update(board);
  manage_cursors(1, board);
}

// The zone toggle that becomes set decides; its radio box unsets the old
// one in either order.
void time_zone_01(Widget, XtPointer client_data, XtPointer call_data) {
  if (call_data == nullptr || !static_cast<XmToggleButtonCallbackStruct *>(call_data)->set) return;
  time_zon.time_zone = static_cast<double>(reinterpret_cast<intptr_t>(client_data));
  recompute_difference();
}

// Flips the stored flag without reading the button's state; the two agree because the button was
// drawn from that flag.
void time_zone_02(Widget, XtPointer, XtPointer) {
  time_zon.daylight_savings = time_zon.daylight_savings ? 0 : 1;
  recompute_difference();
}

void time_zone_03(Widget, XtPointer, XtPointer) {
  // Destroying the parent shell takes the board with it, and time_zone_99 then clears the pointer.
  if (time_zon.bulletin_board != nullptr) XtDestroyWidget(XtParent(time_zon.bulletin_board));
}

void time_zone_97(Widget, XtPointer, XtPointer) {
  time_zone_98();
}

void time_zone_98(void) {
  shared_dialog_hint("Select time zone ...");
}

// Runs however the dialog is destroyed, by Dismiss or by the window manager; with the pointer left
// set, time_zone would never open the dialog again.
void time_zone_99(Widget widget, XtPointer, XtPointer) {
  manage_cursors(255, widget);
  time_zon.bulletin_board = nullptr;
}
