// The message list window: a scrolled list that collects the one-line form of
// every message while it exists, so the user can read back what happened.
// Its state lives in user_msg: bulletin_board (the window), status_list (its
// list), debug (1 while shown), caption (its title), parent (its owner).
#include "common_globals.h"
#include "common_message.h"
#include "common_motif.h"
#include "shared_dialog.h"

#include <Xm/Xm.h>
#include <Xm/BulletinB.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>

namespace {

void add_list_line(const char *line) {
  XmString item = XmStringCreate(const_cast<char *>(line), const_cast<char *>("LIST"));
  XmListAddItemUnselected(user_msg.status_list, item, 0);
  XmStringFree(item);
}

Widget create_button(Widget parent, const char *name, Position x, XtCallbackProc callback) {
  Widget button = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, XmNx, x, XmNy, 277,
                                          XmNwidth, 100, XmNrecomputeSize, False, NULL);
  XtAddCallback(button, XmNactivateCallback, callback, nullptr);
  return button;
}

}  // namespace

void message_bulletin_board(void) {
  // Step 1: already on the screen, or nothing to put it over.
  if (user_msg.debug || user_msg.parent == nullptr) return;

  // Step 2: hidden by Dismiss: show the same window and list again.
  if (user_msg.bulletin_board != nullptr) {
    XtManageChild(user_msg.bulletin_board);
    user_msg.debug = 1;
    return;
  }

  // Step 3: create the window.
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, 700);
  ++n;
  XtSetArg(args[n], XmNheight, 322);
  ++n;
  XtSetArg(args[n], XmNmarginWidth, 20);
  ++n;
  XtSetArg(args[n], XmNmarginHeight, 20);
  ++n;
  XtSetArg(args[n], XmNnoResize, True);
  ++n;
  XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE);
  ++n;
  XtSetArg(args[n], XmNautoUnmanage, False);
  ++n;
  Widget board = XmCreateBulletinBoardDialog(
      user_msg.parent, const_cast<char *>("message_bulletin_board bulletin board"), args, n);
  XtVaSetValues(XtParent(board), XmNdeleteResponse, XmDESTROY, NULL);
  if (user_msg.caption != nullptr) XtVaSetValues(XtParent(board), XmNtitle, user_msg.caption, NULL);
  XtAddCallback(board, XmNdestroyCallback, message_bulletin_board_99, nullptr);
  XtAddCallback(board, XmNfocusCallback, message_bulletin_board_97, nullptr);

  n = 0;
  XtSetArg(args[n], XmNwidth, 660);
  ++n;
  XtSetArg(args[n], XmNvisibleItemCount, 10);
  ++n;
  XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT);
  ++n;
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT);
  ++n;
  Widget list =
      XmCreateScrolledList(board, const_cast<char *>("message_bulletin_board list"), args, n);
  XtVaSetValues(XtParent(list), XmNx, 20, XmNy, 20, NULL);
  XtManageChild(list);

  XtVaCreateManagedWidget("message_bulletin_board separator", xmSeparatorWidgetClass, board, XmNx,
                          20, XmNy, 257, XmNwidth, 660, XmNseparatorType, XmSHADOW_ETCHED_OUT,
                          NULL);
  create_button(board, "Clear", 20, message_bulletin_board_01);
  create_button(board, "Dismiss", 580, message_bulletin_board_02);

  user_msg.bulletin_board = board;
  user_msg.status_list = list;

  // Step 4: show it and register it with the cursors.
  XtManageChild(board);
  force_update(board);
  manage_cursors(1, board);

  // Steps 5 and 6: first line; from now on messages go to the label and the list.
  add_list_line("First reported message");
  user_msg.debug = 1;
  user_msg.destination = UM_LABEL_AND_LIST;
}

// Clear: the list starts again with one line.
void message_bulletin_board_01(Widget, XtPointer, XtPointer) {
  if (user_msg.status_list == nullptr) return;
  XmListDeleteAllItems(user_msg.status_list);
  add_list_line("All messages cleared");
}

// Dismiss: hide the window; it keeps collecting messages while it exists.
void message_bulletin_board_02(Widget, XtPointer, XtPointer) {
  if (user_msg.bulletin_board != nullptr) XtUnmanageChild(user_msg.bulletin_board);
  user_msg.debug = 0;
}

void message_bulletin_board_97(Widget, XtPointer, XtPointer) {
  message_bulletin_board_98();
}

// The window's hint, in the status label only.
void message_bulletin_board_98(void) {
  shared_dialog_hint("Press Clear to clear messages currently displayed ...");
}

// The window is gone (closed by the window manager or destroyed with its
// parent): messages go to the status label only.
void message_bulletin_board_99(Widget widget, XtPointer, XtPointer) {
  manage_cursors(255, widget);
  user_msg.debug = 0;
  user_msg.destination = UM_STATUS_LABEL;
  user_msg.bulletin_board = nullptr;
  user_msg.status_list = nullptr;
}
