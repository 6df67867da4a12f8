// The coordinate format dialog: degrees, minutes and seconds or decimal
// degrees, the choice kept in coord_format.dms for format_coordinate.
#include "common_external.h"

#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleBG.h>

#include "shared_dialog.h"

namespace {

Widget create_toggle(Widget box, const char *text, bool set, XtCallbackProc callback) {
  XmString label = shared_dialog_string(text, "MED");
  Widget toggle = XtVaCreateManagedWidget(text, xmToggleButtonGadgetClass, box, XmNlabelString,
                                          label, XmNset, set ? XmSET : XmUNSET, NULL);
  XmStringFree(label);
  XtAddCallback(toggle, XmNvalueChangedCallback, callback, nullptr);
  return toggle;
}

// A radio box unsets the old toggle and sets the new one in either order;
// only the toggle that becomes set decides.
bool becomes_set(XtPointer call_data) {
  return call_data != nullptr && static_cast<XmToggleButtonCallbackStruct *>(call_data)->set;
}

}  // namespace

void coordinate_format(void) {
  if (coord_format.bulletin_board != nullptr) return;
  // Step 1: the dialog board and its callbacks
  Widget board = shared_dialog_board(coord_format.parent, "coordinate_format bulletin board",
                                     coord_format.caption, 600, 150, 20, 20);
  XtAddCallback(board, XmNdestroyCallback, coordinate_format_99, nullptr);
  XtAddCallback(board, XmNfocusCallback, coordinate_format_97, nullptr);
  coord_format.bulletin_board = board;
  // Step 2: the two format choices
  Widget box =
      XmCreateRadioBox(board, const_cast<char *>("coordinate_format format radio box"), nullptr, 0);
  XtVaSetValues(box, XmNx, 191, XmNy, 20, NULL);
  create_toggle(box, "Degree, Minutes, and Seconds", coord_format.dms != 0, coordinate_format_01);
  create_toggle(box, "Floating Point", coord_format.dms == 0, coordinate_format_02);
  XtManageChild(box);
  // Step 3: the separator
  XtVaCreateManagedWidget("coordinate_format separator", xmSeparatorWidgetClass, board, XmNx, 20,
                          XmNy, 95, XmNwidth, 560, XmNseparatorType, XmSHADOW_ETCHED_OUT, NULL);
  // Step 4: the Dismiss button
  XmString dismiss = shared_dialog_string("Dismiss", "MED");
  Widget button = XtVaCreateManagedWidget("Dismiss", xmPushButtonWidgetClass, board, XmNx, 480,
                                          XmNy, 105, XmNwidth, 100, XmNrecomputeSize, False,
                                          XmNlabelString, dismiss, NULL);
  XmStringFree(dismiss);
  XtAddCallback(button, XmNactivateCallback, coordinate_format_03, nullptr);
  // Step 5: show the dialog and register it with the cursors
  XtManageChild(board);
  force_update(board);
  manage_cursors(1, board);
}

void coordinate_format_01(Widget, XtPointer, XtPointer call_data) {
  if (becomes_set(call_data)) coord_format.dms = 1;
}

void coordinate_format_02(Widget, XtPointer, XtPointer call_data) {
  if (becomes_set(call_data)) coord_format.dms = 0;
}

void coordinate_format_03(Widget, XtPointer, XtPointer) {
  if (coord_format.bulletin_board != nullptr)
    XtDestroyWidget(XtParent(coord_format.bulletin_board));
}

void coordinate_format_97(Widget, XtPointer, XtPointer) {
  coordinate_format_98();
}

void coordinate_format_98(void) {
  shared_dialog_hint("Select coordinate format ...");
}

void coordinate_format_99(Widget widget, XtPointer, XtPointer) {
  manage_cursors(255, widget);
  coord_format.bulletin_board = nullptr;
}
