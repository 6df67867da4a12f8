// The frame and the hint of the shared dialogs.
#include "shared_dialog.h"

#include <Xm/BulletinB.h>
#include <Xm/Label.h>

Widget shared_dialog_board(Widget parent, const char *name, const char *caption, Dimension width,
                           Dimension height, Dimension margin_width, Dimension margin_height) {
  Arg args[8];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, width);
  ++n;
  XtSetArg(args[n], XmNheight, height);
  ++n;
  XtSetArg(args[n], XmNmarginWidth, margin_width);
  ++n;
  XtSetArg(args[n], XmNmarginHeight, margin_height);
  ++n;
  XtSetArg(args[n], XmNnoResize, True);
  ++n;
  XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE);
  ++n;
  XtSetArg(args[n], XmNautoUnmanage, False);
  ++n;
  XtSetArg(args[n], XmNdefaultPosition, False);
  ++n;
  Widget board = XmCreateBulletinBoardDialog(parent, const_cast<char *>(name), args, n);
  XtVaSetValues(XtParent(board), XmNdeleteResponse, XmDESTROY, NULL);
  if (caption != nullptr) XtVaSetValues(XtParent(board), XmNtitle, caption, NULL);
  return board;
}

XmString shared_dialog_string(const char *text, const char *tag) {
  return XmStringCreate(const_cast<char *>(text), const_cast<char *>(tag));
}

Widget shared_dialog_label(Widget board, const char *name, const char *text, Position x,
                           Position y) {
  XmString string = shared_dialog_string(text, "MED");
  Widget label = XtVaCreateManagedWidget(name, xmLabelWidgetClass, board, XmNx, x, XmNy, y,
                                         XmNlabelString, string, NULL);
  XmStringFree(string);
  return label;
}

void shared_dialog_set_label(Widget label, const char *text) {
  XmString string = shared_dialog_string(text, "MED");
  XtVaSetValues(label, XmNlabelString, string, NULL);
  XmStringFree(string);
}

void shared_dialog_hint(const char *text) {
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_STATUS_LABEL;
  user_msg.option = 0;
  user_msg.text = text;
  user_msg.function = nullptr;
  user_msg.id = 0;
  user_message();
  user_msg.destination = destination;
}
