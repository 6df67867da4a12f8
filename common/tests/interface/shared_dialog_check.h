// Checks shared by the tests of the shared dialogs: where a widget sits in
// its dialog, and whether something is drawn in a rectangle of the dialog.
#ifndef ORVEN_SHARED_DIALOG_CHECK_H
#define ORVEN_SHARED_DIALOG_CHECK_H

#include "test_support.h"
#include "x_fixture.h"

#include <X11/Xutil.h>
#include <Xm/Xm.h>
#include <Xm/Label.h>
#include <Xm/DrawingA.h>

#include <string>

namespace orven_test {

// Whether any pixel of the rectangle of `board` differs from the board's
// background: text, a shadow or a mark is drawn there.  The board's
// children of the same depth are read with it.
inline bool drawn_in(Widget board, int x, int y, int width, int height) {
  // Other test programs share the display: hold it while the dialog is
  // raised, redrawn and read, so no other window covers what is read.
  Display *display = XtDisplay(board);
  Widget shell = board;
  while (shell != nullptr && !XtIsShell(shell)) shell = XtParent(shell);
  XGrabServer(display);
  if (shell != nullptr) XRaiseWindow(display, XtWindow(shell));
  XSync(display, False);
  pump_events();
  XSync(display, False);
  pump_events();
  Pixel background = 0;
  XtVaGetValues(board, XmNbackground, &background, NULL);
  XImage *image = XGetImage(display, XtWindow(board), x, y, width, height, AllPlanes, ZPixmap);
  XUngrabServer(display);
  XSync(display, False);
  if (image == nullptr) return false;
  bool drawn = false;
  for (int j = 0; j < height && !drawn; ++j)
    for (int i = 0; i < width && !drawn; ++i)
      if (XGetPixel(image, i, j) != background) drawn = true;
  XDestroyImage(image);
  return drawn;
}

// A test window with a status label, a map drawing area and the cursor
// registry started as a program starts it.
class DialogTest : public XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    if (IsSkipped()) return;
    reset_user_msg();
    label_ = XtVaCreateManagedWidget("status", xmLabelWidgetClass, form_, NULL);
    drawing_ = XtVaCreateManagedWidget("map", xmDrawingAreaWidgetClass, form_, XmNtopAttachment,
                                       XmATTACH_WIDGET, XmNtopWidget, label_, XmNwidth, 200,
                                       XmNheight, 150, NULL);
    pump_events();
    user_msg.destination = UM_STDOUT;
    user_msg.top = top_;
    user_msg.parent = form_;
    user_msg.status_label = label_;
    displa.drawing_area = drawing_;
    ASSERT_TRUE(manage_cursors(1, form_));
    ASSERT_TRUE(manage_cursors(1, drawing_));
  }
  void TearDown() override {
    XTest::TearDown();
    manage_cursors(0, nullptr);
    memset(&displa, 0, sizeof displa);
    reset_user_msg();
  }
  // The status line's text after a hint.
  std::string status() { return label_text(label_); }

  Widget label_ = nullptr;
  Widget drawing_ = nullptr;
};

}  // namespace orven_test

#endif
