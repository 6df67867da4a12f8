// The reporter's window destinations with real widgets: the error dialog,
// the status label and the message list.
#include "test_support.h"
#include "x_fixture.h"

#include <Xm/Xm.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using orven_test::find_widget;
using orven_test::label_text;
using orven_test::list_items;
using orven_test::StdoutCapture;

// Runs the reporter against live Motif widgets and checks what each window destination shows.
// SetUp builds a label above a scrolled list and points the global user_msg at them; a test then
// picks a destination and calls report(), which fills in the rest of user_msg, fixes errno and
// calls user_message(). Whatever reaches standard output comes back as the return value, while the
// dialog, label and list are read back from the widgets. The tests share user_msg and the
// ORVEN_MAXIMUM_MESSAGES variable, so TearDown resets both.
class UserMessageX11Test : public orven_test::XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so this one has to stop by
    // itself before it uses form_.
    if (IsSkipped()) return;
    orven_test::reset_user_msg();
    label_ = XtVaCreateManagedWidget("status", xmLabelWidgetClass, form_, NULL);
    list_ = XmCreateScrolledList(form_, const_cast<char *>("messages"), nullptr, 0);
    // Two visible rows against a bound of three messages leave one row out of view, which lets the
    // list test see which end is scrolled to.
    XtVaSetValues(list_, XmNvisibleItemCount, 2, NULL);
    // XmCreateScrolledList returns the list, but the child of the form is the scrolled window
    // around it, so the attachments go on the parent.
    XtVaSetValues(XtParent(list_), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label_, NULL);
    XtManageChild(list_);
    orven_test::pump_events();
    user_msg.top = top_;
    user_msg.parent = form_;
    user_msg.status_label = label_;
    user_msg.status_list = list_;
    setenv("ORVEN_MAXIMUM_MESSAGES", "3", 1);
  }
  void TearDown() override {
    // Drops the widget pointers held in user_msg before the base class finishes, so that a later
    // report cannot reach widgets of an ended test.
    orven_test::reset_user_msg();
    unsetenv("ORVEN_MAXIMUM_MESSAGES");
    XTest::TearDown();
  }

  // Reports and returns what the reporter printed on standard output.
  static std::string report(int32_t option, const char *text, const char *function = nullptr,
                            int32_t id = 0) {
    user_msg.option = option;
    user_msg.text = text;
    user_msg.function = function;
    user_msg.id = id;
    StdoutCapture capture;
    // Set last before the call because starting the capture may change errno. Error reports append
    // its text, here "No such file or directory".
    errno = ENOENT;
    user_message();
    return capture.stop();
  }

  Widget error_dialog() { return find_widget(top_, "user_message error"); }

  Widget label_ = nullptr;
  Widget list_ = nullptr;
};

TEST_F(UserMessageX11Test, ErrorShowsDialogWithOnlyOkAndTheLineInTheLabel) {
  user_msg.destination = UM_STATUS_LABEL;
  // The %d in the path must come out unchanged in the dialog and the label, which shows that the
  // text is not taken as a format. The empty result means that nothing was printed besides.
  EXPECT_EQ(report(101, "/data/50%d.hdr", "read_header", 2), "");

  Widget dialog = error_dialog();
  ASSERT_NE(dialog, nullptr);
  Widget shell = XtParent(dialog);
  // force_update has put it on the screen before the reporter returned.
  EXPECT_TRUE(orven_test::is_viewable(shell));
  // This pointer belongs to the shell and is not freed. The compound string fetched further down
  // is a copy, so that one is.
  char *title = nullptr;
  XtVaGetValues(shell, XmNtitle, &title, NULL);
  EXPECT_STREQ(title, "Error");
  unsigned char delete_response = 0;
  XtVaGetValues(shell, XmNdeleteResponse, &delete_response, NULL);
  EXPECT_EQ(delete_response, XmDESTROY);
  Boolean no_resize = False;
  XtVaGetValues(dialog, XmNnoResize, &no_resize, NULL);
  EXPECT_TRUE(no_resize);
  EXPECT_TRUE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON)));
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON)));
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON)));

  XmString message = nullptr;
  XtVaGetValues(dialog, XmNmessageString, &message, NULL);
  EXPECT_EQ(orven_test::compound_text(message, "DEFAULT"),
            "Module:    orven_test\nFunction:  read_header\nMessageID: 2\n"
            "Unable to open file /data/50%d.hdr\nNo such file or directory");
  XmStringFree(message);
  EXPECT_EQ(label_text(label_),
            "read_header:2: Unable to open file /data/50%d.hdr: No such file or directory");
  EXPECT_TRUE(list_items(list_).empty());

  // OK takes the dialog away with its shell.
  orven_test::click_widget(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
  EXPECT_EQ(error_dialog(), nullptr);
}

TEST_F(UserMessageX11Test, WindowManagerCloseDestroysTheDialog) {
  user_msg.destination = UM_LABEL_AND_LIST;
  // Both reports come before the first close, so the two dialogs exist together and their
  // addresses must differ.
  report(-1, "first");
  report(-1, "second");
  Widget dialog = error_dialog();
  ASSERT_NE(dialog, nullptr);
  orven_test::close_by_window_manager(XtParent(dialog));
  // Each error has a dialog of its own: one is left.
  Widget other = error_dialog();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, dialog);
  orven_test::close_by_window_manager(XtParent(other));
  EXPECT_EQ(error_dialog(), nullptr);
}

TEST_F(UserMessageX11Test, NotesGoToTheLabelWithoutDialog) {
  // The prefix is built from what is given: function and id 4 make "copy:4: ", a function with id
  // 0 makes "pick: ", and id 7 alone makes "7: ". Options 620 and 604 bring their own sentence, so
  // their text stays empty.
  struct note_case {
    int32_t option;
    const char *text;
    const char *function;
    int32_t id;
    const char *line;
  } cases[] = {
      {0, "Select a layer", nullptr, 0, "Select a layer"},
      {0, "Select a layer", "pick", 0, "pick: Select a layer"},
      {620, "", "copy", 4, "copy:4: Copying input file to output file"},
      {604, "", nullptr, 7, "7: Building output file header"},
  };
  user_msg.destination = UM_STATUS_LABEL;
  for (const note_case &c : cases) {
    // errno is ENOENT here too, yet the expected lines do not end with its text as the error line
    // does.
    EXPECT_EQ(report(c.option, c.text, c.function, c.id), "");
    EXPECT_EQ(label_text(label_), c.line);
  }
  EXPECT_EQ(error_dialog(), nullptr);
}

TEST_F(UserMessageX11Test, ListKeepsTheNewestLinesInView) {
  user_msg.destination = UM_LABEL_AND_LIST;
  const char *lines[] = {"one", "two", "three", "four", "five"};
  // With the bound at 3, "four" pushes out "one" and "five" pushes out "two".
  for (const char *line : lines) report(0, line);
  EXPECT_EQ(list_items(list_), (std::vector<std::string>{"three", "four", "five"}));
  EXPECT_EQ(label_text(label_), "five");
  int top = 0;
  XtVaGetValues(list_, XmNtopItemPosition, &top, NULL);
  EXPECT_EQ(top, 2);  // 3 items, 2 visible: the newest at the bottom

  // Only the list at destination 1; a lowered bound trims at once.
  user_msg.destination = UM_STATUS_LIST;
  setenv("ORVEN_MAXIMUM_MESSAGES", "2", 1);
  report(0, "six");
  EXPECT_EQ(list_items(list_), (std::vector<std::string>{"five", "six"}));
  EXPECT_EQ(label_text(label_), "five");
  XtVaGetValues(list_, XmNtopItemPosition, &top, NULL);
  // The same sum as above: 2 items less 2 visible plus 1 gives position 1.
  EXPECT_EQ(top, 1);
}

TEST_F(UserMessageX11Test, WidgetAndSettingFailuresArePrinted) {
  struct failure_case {
    int8_t destination;
    const char *maximum;  // nullptr: unset
    // Puts the list widget in the label's place: a live widget, but of the wrong class.
    bool label_is_list;
    bool no_list;
    const char *reason;
  } cases[] = {
      {UM_STATUS_LABEL, "3", true, false, "Invalid status label widget"},
      {UM_LABEL_AND_LIST, "3", true, false, "Invalid status label widget"},
      {UM_STATUS_LIST, "3", false, true, "Status list widget not defined"},
      {UM_STATUS_LIST, nullptr, false, false,
       "Environment variable ORVEN_MAXIMUM_MESSAGES not defined"},
      {UM_STATUS_LIST, "0", false, false, "Invalid environment variable ORVEN_MAXIMUM_MESSAGES"},
      {UM_STATUS_LIST, "many", false, false, "Invalid environment variable ORVEN_MAXIMUM_MESSAGES"},
  };
  for (const failure_case &c : cases) {
    SCOPED_TRACE(c.reason);
    user_msg.destination = c.destination;
    user_msg.status_label = c.label_is_list ? list_ : label_;
    user_msg.status_list = c.no_list ? nullptr : list_;
    if (c.maximum)
      setenv("ORVEN_MAXIMUM_MESSAGES", c.maximum, 1);
    else
      unsetenv("ORVEN_MAXIMUM_MESSAGES");
    // The reporter falls back to standard output. It prints its own failure first, as module,
    // function and reason, and then the message it could not deliver, with the percent sign
    // intact.
    EXPECT_EQ(report(0, "50% done", "f", 1),
              std::string("orven_test\nuser_message\n") + c.reason + "\nf:1: 50% done\n");
    // A failure at the label ends the report before the list.
    EXPECT_TRUE(list_items(list_).empty());
  }
  user_msg.status_label = nullptr;
  user_msg.destination = UM_STATUS_LABEL;
  EXPECT_EQ(report(0, "x"), "orven_test\nuser_message\nStatus label widget not defined\nx\n");
}

TEST_F(UserMessageX11Test, ForceUpdateWaitsForTheDialogToBeDrawn) {
  Widget dialog = XmCreateInformationDialog(form_, const_cast<char *>("info"), nullptr, 0);
  XtManageChild(dialog);
  force_update(dialog);
  // No events are pumped in between, so the shell can only be viewable because force_update
  // handled them itself.
  EXPECT_TRUE(orven_test::is_viewable(XtParent(dialog)));
  XtDestroyWidget(XtParent(dialog));
  force_update(nullptr);  // no widget: nothing to do
}

}  // namespace
