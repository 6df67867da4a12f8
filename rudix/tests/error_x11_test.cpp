// Error, warning and information dialogs and the message line, on a real
// display.  Events are pumped by hand; buttons are pressed through their
// activate callbacks, as a click would.
#include "test_support.h"
#include "x_fixture.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpublic.h"

namespace {

// Xt uses these when it finds no application defaults file. They give the widgets a render table
// named MED built on the plain server font "fixed", and the list has to end with a null pointer.
const char *fallback_resources[] = {
    "*renderTable: MED",
    "*MED.fontName: fixed",
    "*MED.fontType: FONT_IS_FONT",
    nullptr,
};

// Both are made once, by the first test that finds a display, and shared by the later tests, which
// add and destroy just their own form below the shell. A null app tells SetUp that the toolkit
// still has to be started.
XtAppContext app = nullptr;
Widget shell = nullptr;

// Serves events and due timers for a short while, then until the dialogs
// on their way to the screen are there (a window manager maps them late).
void pump(int milliseconds = 150) {
  Display *display = XtDisplay(shell);
  // XSync waits until the server has handled the requests sent so far, so the events they cause
  // are already queued when XtAppPending looks.
  auto serve = [display] {
    XSync(display, False);
    while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
  };
  // The default of 150 gives 30 rounds with a sleep of 5 ms each. Time spent in serving is not
  // counted, so the wait is at least that long.
  for (int waited = 0; waited < milliseconds; waited += 5) {
    serve();
    usleep(5000);
  }
  // The condition serves events itself, since nothing else dispatches them while wait_until polls.
  orven_test::wait_until([&] {
    serve();
    return !orven_test::shells_awaiting_map(display);
  });
}

// Gives the plain text of a compound string, "" for null. The argument stays with the caller; just
// the unparsed copy is freed here.
std::string xm_text(XmString text) {
  if (text == nullptr) return "";
  char *plain = static_cast<char *>(
      XmStringUnparse(text, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = plain ? plain : "";
  XtFree(plain);
  return out;
}

unsigned char dialog_type(Widget dialog) {
  // XtVaGetValues writes through the address, so the variable must have the resource's own type.
  // The start value 255 matches no dialog type and remains if the widget has no such resource.
  unsigned char type = 255;
  XtVaGetValues(dialog, XmNdialogType, &type, nullptr);
  return type;
}

std::string resource_text(Widget widget, const char *resource) {
  // Motif hands out a copy of a compound string resource, which is why it is freed below. Starting
  // at null makes an unanswered query read as "".
  XmString text = nullptr;
  XtVaGetValues(widget, resource, &text, nullptr);
  std::string out = xm_text(text);
  XmStringFree(text);
  return out;
}

// The message box's buttons are gadgets, which take no actions: a press is
// their activate callback with the event a click would bring.
void press(Widget button) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xbutton.type = ButtonRelease;
  // A gadget has no window of its own. The OfObject calls go up to the nearest widget, where plain
  // XtDisplay and XtWindow would read the gadget as if it were one.
  event.xbutton.display = XtDisplayOfObject(button);
  event.xbutton.window = XtWindowOfObject(button);
  event.xbutton.time = CurrentTime;
  XmPushButtonCallbackStruct call;
  memset(&call, 0, sizeof call);
  call.reason = XmCR_ACTIVATE;
  call.event = &event;
  call.click_count = 1;
  // The callbacks have run when this returns; pump then lets the resulting unmapping reach the
  // screen before the test looks.
  XtCallCallbacks(button, XmNactivateCallback, &call);
  pump();
}

Widget find_dialog(Widget parent, const char *name) {
  // The "*" matches at any depth, which is needed because a dialog sits inside its own shell below
  // the parent. The result is null when there is no match.
  return XtNameToWidget(parent, (std::string("*") + name).c_str());
}

struct Calls {
  int count = 0;
};
// Registered with the address of a Calls as its data. It also checks that the module passes
// neither a widget nor call data to a user callback.
int record_call(Widget widget, XtPointer data, XtPointer call_data) {
  EXPECT_EQ(widget, nullptr);
  EXPECT_EQ(call_data, nullptr);
  static_cast<Calls *>(data)->count++;
  return 0;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves out the test body but TearDown still runs, so form_ and app may be null there.
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    if (app == nullptr) {
      XtToolkitInitialize();
      app = XtCreateApplicationContext();
      // Has to come before XtOpenDisplay, which builds the resource database of the display.
      XtAppSetFallbackResources(app, const_cast<char **>(fallback_resources));
      int argc = 1;
      char name[] = "rudix_test";
      char *argv[] = {name, nullptr};
      Display *display =
          XtOpenDisplay(app, nullptr, "rudix_test", "RudixTest", nullptr, 0, &argc, argv);
      ASSERT_NE(display, nullptr);
      // The size is given because Xt refuses to realize a shell of zero size, and the form below
      // it starts out empty.
      shell = XtVaAppCreateShell("rudix_test", "RudixTest", applicationShellWidgetClass, display,
                                 XmNwidth, 300, XmNheight, 200, nullptr);
    }
    form_ = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
    // From the second test on the shell is already realized and this does nothing; the new form
    // was realized when it was managed.
    XtRealizeWidget(shell);
    pump();
    BegError();
    log_ = dir_.file("x11.log");
  }
  // The callbacks registered by a test point at its locals: a restart drops
  // them before the dialogs go with the form.
  void TearDown() override {
    BegError();
    if (form_ != nullptr) XtDestroyWidget(form_);
    if (app != nullptr) pump();
    EndError();
    EndFiler(-1);
  }

  Widget form_ = nullptr;
  orven_test::ScratchDir dir_;
  // Just a path: a log is written when a test passes it to SetError under "LOG".
  std::string log_;
};

TEST_F(DialogTest, ErrorDialogShowsCutTextAndCallsOk) {
  Calls calls;
  SetError("PARENT", form_);
  SetError("TRACE", "ON");
  SetError("LOG", log_.c_str());
  SetErrorCB("OK", record_call, &calls);

  std::string text100(100, 'x');
  orven_test::StdoutCapture out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Error(7, "xload_layer", text100.c_str()), 0);
  pump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The trace shows the same 80 of the 100 characters as the dialog and the log, while standard
  // error stays empty because a usable parent is set.
  EXPECT_EQ(out.stop(), "Error in <xload_layer>\n----- -- |" + text100.substr(0, 80) + "|\n");

  Widget dialog = find_dialog(form_, "error_dial");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(XtIsManaged(dialog));
  EXPECT_EQ(resource_text(dialog, XmNmessageString), text100.substr(0, 80));
  EXPECT_EQ(resource_text(dialog, XmNokLabelString), "  OK  ");
  EXPECT_EQ(resource_text(dialog, XmNdialogTitle), "ERROR");
  EXPECT_EQ(dialog_type(dialog), XmDIALOG_ERROR);
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON)));
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON)));
  EXPECT_TRUE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON)));

  press(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  EXPECT_FALSE(XtIsManaged(dialog));
  EXPECT_EQ(calls.count, 1);

  // The dialog is reused and its OK callback stays registered.
  SetError("TRACE", "OFF");
  Error(8, "again", "second report");
  pump();
  EXPECT_EQ(find_dialog(form_, "error_dial"), dialog);
  EXPECT_EQ(resource_text(dialog, XmNmessageString), "second report");
  press(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  EXPECT_EQ(calls.count, 2);
  // Turning the trace off does not touch the log: both reports are in it.
  EXPECT_EQ(orven_test::read_file(log_), "** error in\nxload_layer\n" + text100.substr(0, 80) +
                                             "\n** error in\nagain\nsecond report\n");
}

TEST_F(DialogTest, DialogStaysWithItsFirstParentUntilDestroyed) {
  Calls calls;
  SetErrorCB("OK", record_call, &calls);
  // This form lies inside form_, so a search from form_ would also find a dialog below it. The
  // checks on where a dialog went therefore search from here.
  Widget other = XtVaCreateManagedWidget("other", xmFormWidgetClass, form_, nullptr);
  pump();
  SetError("PARENT", form_);
  Error(0, "one", "first");
  pump();
  Widget dialog = find_dialog(form_, "error_dial");
  ASSERT_NE(dialog, nullptr);

  // A later parent only tells whether a usable parent exists.
  SetError("PARENT", other);
  Error(0, "two", "second");
  pump();
  EXPECT_EQ(find_dialog(other, "error_dial"), nullptr);
  EXPECT_EQ(resource_text(dialog, XmNmessageString), "second");

  // Closing the dialog destroys it (and counts as its OK); the next report
  // makes a new one under the parent given then.
  XtDestroyWidget(XtParent(dialog));
  pump();
  EXPECT_EQ(calls.count, 1);
  SetError("PARENT", other);
  Error(0, "three", "third");
  pump();
  Widget again = find_dialog(other, "error_dial");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(XtIsManaged(again));
  EXPECT_EQ(resource_text(again, XmNmessageString), "third");
}

TEST_F(DialogTest, UnusableParentsDropTheDialogButKeepTheLog) {
  Widget hidden = XtVaCreateWidget("hidden", xmFormWidgetClass, form_, nullptr);
  SetError("LOG", log_.c_str());
  SetError("PARENT", hidden);  // never managed: not usable, and it is the permanent parent
  testing::internal::CaptureStderr();
  EXPECT_EQ(Error(0, "lost", "not shown"), 0);
  pump();
  // Once a parent has been set, an unusable one does not send the report back to standard error;
  // the log alone receives it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(find_dialog(form_, "error_dial"), nullptr);
  EXPECT_EQ(orven_test::read_file(log_), "** error in\nlost\nnot shown\n");

  // A usable current parent is taken even when the permanent one is not.
  SetError("PARENT", form_);
  Error(0, "shown", "over the form");
  pump();
  Widget dialog = find_dialog(form_, "error_dial");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(resource_text(dialog, XmNmessageString), "over the form");

  // A destroyed permanent parent leaves reports with nowhere to go.
  EndError();
  BegError();
  Widget doomed = XtVaCreateManagedWidget("doomed", xmFormWidgetClass, form_, nullptr);
  SetError("PARENT", doomed);
  XtDestroyWidget(doomed);
  pump();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Error(0, "gone", "dropped"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DialogTest, WarningDialogCallbacksRunOnce) {
  Calls ok, cancel;
  SetError("PARENT", form_);
  SetWarningCB("OK", record_call, &ok);
  SetWarningCB("CANCEL", record_call, &cancel);
  // With a dialog the call returns 0 at once and the answer comes through the callbacks; on the
  // console it waits for input and gives 1.
  EXPECT_EQ(Warning(0, "delete", "Delete the basin?"), 0);
  pump();
  Widget dialog = find_dialog(form_, "warning_dial");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(resource_text(dialog, XmNmessageString), "Delete the basin?");
  EXPECT_EQ(resource_text(dialog, XmNdialogTitle), "WARNING");
  EXPECT_EQ(dialog_type(dialog), XmDIALOG_WARNING);
  EXPECT_EQ(resource_text(dialog, XmNcancelLabelString), "Cancel");
  EXPECT_TRUE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON)));
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON)));
  press(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  EXPECT_EQ(ok.count, 1);

  Warning(0, "delete", "Again?");
  pump();
  press(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  EXPECT_EQ(ok.count, 1);  // cleared after its one run
  Warning(0, "delete", "Cancel it");
  pump();
  press(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
  // The cancel callback outlived two presses of OK: a press uses up the callback of its own
  // button.
  EXPECT_EQ(cancel.count, 1);
}

TEST_F(DialogTest, InformDialogUsesItsTitleAndLabel) {
  Calls ok;
  SetError("PARENT", form_);
  SetInform("TITLE", "NOTICE");
  SetInform("OK", "Fine");
  SetInformCB("OK", record_call, &ok);
  EXPECT_EQ(Inform(0, "save", "Layer saved"), 0);
  pump();
  Widget dialog = find_dialog(form_, "inform_dial");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(resource_text(dialog, XmNdialogTitle), "NOTICE");
  EXPECT_EQ(dialog_type(dialog), XmDIALOG_INFORMATION);
  EXPECT_EQ(resource_text(dialog, XmNokLabelString), "Fine");
  EXPECT_EQ(resource_text(dialog, XmNmessageString), "Layer saved");
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON)));
  press(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  EXPECT_EQ(ok.count, 1);
  Inform(0, "save", "Twice");
  pump();
  press(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  // As with warnings, and unlike errors, the callback is gone after one run, so the second press
  // adds nothing.
  EXPECT_EQ(ok.count, 1);
}

TEST_F(DialogTest, MessageLineInLabelsAndTexts) {
  Widget label = XtVaCreateManagedWidget("label", xmLabelWidgetClass, form_, nullptr);
  Widget field = XtVaCreateManagedWidget("field", xmTextFieldWidgetClass, form_, nullptr);
  Widget text = XtVaCreateManagedWidget("text", xmTextWidgetClass, form_, nullptr);
  pump();
  SetError("TOPLEVEL", shell);
  SetError("PARENT", form_);

  SetError("MESSAGELINE", label);
  // The longest text accepted: 249 characters, which become 250 with the blank that Message puts
  // in front.
  std::string text249(249, 'a');
  EXPECT_EQ(Message(0, text249.c_str()), 0);
  EXPECT_EQ(resource_text(label, XmNlabelString), " " + text249);

  SetError("MESSAGELINE", field);
  EXPECT_EQ(Message(0, "Reading rows"), 0);
  // The text widgets return an allocated copy, to be released with XtFree.
  char *value = XmTextFieldGetString(field);
  EXPECT_STREQ(value, " Reading rows");
  XtFree(value);

  SetError("MESSAGELINE", text);
  EXPECT_EQ(Message(0, "Done"), 0);
  value = XmTextGetString(text);
  EXPECT_STREQ(value, " Done");
  XtFree(value);

  // One character over the limit. The text is refused with -1 and the refusal is itself reported
  // through the error dialog, which is why PARENT was set above.
  EXPECT_EQ(Message(0, std::string(250, 'b').c_str()), -1);
  pump();
  Widget dialog = find_dialog(form_, "error_dial");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(resource_text(dialog, XmNmessageString), "message too long");

  // A form is neither a label nor a text widget, so there is no place for the text and Message
  // answers -1.
  SetError("MESSAGELINE", form_);
  EXPECT_EQ(Message(0, "nowhere"), -1);

  // A destroyed message widget is forgotten: the text goes to standard output.
  SetError("MESSAGELINE", label);
  XtDestroyWidget(label);
  pump();
  orven_test::StdoutCapture out;
  EXPECT_EQ(Message(0, "after"), 0);
  EXPECT_EQ(out.stop(), "after\n");
}

}  // namespace
