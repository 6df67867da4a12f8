// The message list window with real widgets: created, shown again, cleared,
// dismissed and closed by the window manager.
#include "test_support.h"
#include "x_fixture.h"

#include <Xm/Xm.h>
#include <Xm/DrawingA.h>
#include <Xm/Label.h>
#include <Xm/List.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using orven_test::find_widget;
using orven_test::label_text;
using orven_test::list_items;
using Lines = std::vector<std::string>;

// Opens the message window through message_bulletin_board() and compares what the widgets show
// with the state kept in the global user_msg. SetUp points user_msg at a status label, so messages
// start out going there; opening the window adds its list as a second target. The tests send text
// with note() and look the window up by widget name with board(). Since user_msg and displa
// outlive a test, TearDown resets both.
class MessageBulletinBoardX11Test : public orven_test::XTest {
 protected:
  void SetUp() override {
    XTest::SetUp();
    // A skip raised in the base SetUp ends only that function. Without this check the lines below
    // would go on to use a form that may not have been made.
    if (IsSkipped()) return;
    orven_test::reset_user_msg();
    label_ = XtVaCreateManagedWidget("status", xmLabelWidgetClass, form_, NULL);
    drawing_ = XtVaCreateManagedWidget("map", xmDrawingAreaWidgetClass, form_, XmNtopAttachment,
                                       XmATTACH_WIDGET, XmNtopWidget, label_, XmNwidth, 100,
                                       XmNheight, 100, NULL);
    orven_test::pump_events();
    user_msg.destination = UM_STATUS_LABEL;
    user_msg.top = top_;
    user_msg.parent = form_;
    user_msg.status_label = label_;
    user_msg.caption = "Messages of the test";
    setenv("ORVEN_MAXIMUM_MESSAGES", "50", 1);
    displa.drawing_area = drawing_;
    // The registry takes the parent form first and the drawing area second, and refuses another
    // order. The message window joins it later, when it is opened.
    ASSERT_TRUE(manage_cursors(1, form_));
    ASSERT_TRUE(manage_cursors(1, drawing_));
  }
  void TearDown() override {
    XTest::TearDown();  // destroys the window with the test's shell
    // The registry is emptied so that the next test can register its own form as the first entry.
    manage_cursors(0, nullptr);
    memset(&displa, 0, sizeof displa);
    unsetenv("ORVEN_MAXIMUM_MESSAGES");
    orven_test::reset_user_msg();
  }

  // user_message() has no arguments and reads its input from user_msg. The text is handed over as
  // a pointer, so callers pass literals that stay valid.
  static void note(const char *text) {
    user_msg.option = 0;
    user_msg.text = text;
    user_msg.function = nullptr;
    user_msg.id = 0;
    user_message();
  }

  Widget board() { return find_widget(top_, "message_bulletin_board bulletin board"); }

  Widget label_ = nullptr;
  Widget drawing_ = nullptr;
};

TEST_F(MessageBulletinBoardX11Test, OpeningBuildsTheWindowAndRoutesMessagesToIt) {
  message_bulletin_board();
  Widget window = board();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(user_msg.bulletin_board, window);
  EXPECT_TRUE(orven_test::is_viewable(XtParent(window)));
  EXPECT_EQ(user_msg.debug, 1);
  EXPECT_EQ(user_msg.destination, UM_LABEL_AND_LIST);

  char *title = nullptr;
  // The shell returns a pointer to its own title string, so it is not freed here.
  XtVaGetValues(XtParent(window), XmNtitle, &title, NULL);
  EXPECT_STREQ(title, "Messages of the test");
  Dimension width = 0, height = 0;
  XtVaGetValues(window, XmNwidth, &width, XmNheight, &height, NULL);
  EXPECT_EQ(width, 700);
  EXPECT_EQ(height, 322);

  Widget list = find_widget(window, "message_bulletin_board list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(user_msg.status_list, list);
  int visible = 0;
  unsigned char policy = 0;
  XtVaGetValues(list, XmNvisibleItemCount, &visible, XmNselectionPolicy, &policy, NULL);
  EXPECT_EQ(visible, 10);
  EXPECT_EQ(policy, XmBROWSE_SELECT);
  EXPECT_NE(find_widget(window, "message_bulletin_board separator"), nullptr);
  // Opening puts one line into the list, so later counts start from one.
  EXPECT_EQ(list_items(list), Lines{"First reported message"});

  note("Layer loaded");
  EXPECT_EQ(list_items(list), (Lines{"First reported message", "Layer loaded"}));
  EXPECT_EQ(label_text(label_), "Layer loaded");

  // A second opening while it is shown changes nothing.
  message_bulletin_board();
  EXPECT_EQ(board(), window);
  EXPECT_EQ(list_items(list).size(), 2u);

  // The window takes part in the busy cursor: it was registered after the map.
  std::vector<unsigned long> watch = orven_test::font_cursor_image(150);
  // The checks above have already run at this point; without XFixes just the cursor part is left
  // out.
  if (watch.empty()) GTEST_SKIP() << "no XFixes: cursor images cannot be read";
  ASSERT_TRUE(manage_cursors(2, nullptr));
  EXPECT_EQ(orven_test::cursor_under(window, watch), watch);
}

TEST_F(MessageBulletinBoardX11Test, ClearAndDismissKeepTheWindow) {
  message_bulletin_board();
  Widget window = board();
  ASSERT_NE(window, nullptr);
  note("one");
  orven_test::click_widget(find_widget(window, "Clear"));
  // Clearing leaves a line of its own: both the opening message and "one" must be gone.
  EXPECT_EQ(list_items(user_msg.status_list), Lines{"All messages cleared"});
  EXPECT_TRUE(orven_test::is_viewable(XtParent(window)));

  orven_test::click_widget(find_widget(window, "Dismiss"));
  EXPECT_FALSE(orven_test::is_viewable(XtParent(window)));
  EXPECT_EQ(user_msg.debug, 0);
  // Dismissing hides the window but keeps the list as a target, which is why "while hidden" turns
  // up when the window is shown again.
  EXPECT_EQ(user_msg.destination, UM_LABEL_AND_LIST);
  note("while hidden");

  message_bulletin_board();
  EXPECT_EQ(board(), window);
  orven_test::pump_events();
  EXPECT_TRUE(orven_test::is_viewable(XtParent(window)));
  EXPECT_EQ(user_msg.debug, 1);
  EXPECT_EQ(list_items(user_msg.status_list), (Lines{"All messages cleared", "while hidden"}));
}

TEST_F(MessageBulletinBoardX11Test, WindowManagerCloseReturnsToTheStatusLabel) {
  message_bulletin_board();
  Widget window = board();
  ASSERT_NE(window, nullptr);
  // Unlike Dismiss, this destroys the widgets. The pointers in user_msg must become null and the
  // destination must go back to the label, or the next message would be written to a list that is
  // gone.
  orven_test::close_by_window_manager(XtParent(window));
  EXPECT_EQ(board(), nullptr);
  EXPECT_EQ(user_msg.bulletin_board, nullptr);
  EXPECT_EQ(user_msg.status_list, nullptr);
  EXPECT_EQ(user_msg.debug, 0);
  EXPECT_EQ(user_msg.destination, UM_STATUS_LABEL);
  note("after close");
  EXPECT_EQ(label_text(label_), "after close");

  // It left the cursor registry: the busy and normal cursors touch only
  // live windows (a stale entry would be a use after free).
  EXPECT_TRUE(manage_cursors(2, nullptr));
  EXPECT_TRUE(manage_cursors(3, nullptr));

  // Opening again builds a new window.
  message_bulletin_board();
  ASSERT_NE(board(), nullptr);
  EXPECT_EQ(list_items(user_msg.status_list), Lines{"First reported message"});
}

TEST_F(MessageBulletinBoardX11Test, HintGoesToTheStatusLabelOnly) {
  message_bulletin_board();
  ASSERT_NE(board(), nullptr);
  message_bulletin_board_98();
  EXPECT_EQ(label_text(label_), "Press Clear to clear messages currently displayed ...");
  EXPECT_EQ(list_items(user_msg.status_list), Lines{"First reported message"});
  // The hint bypasses the list, but the destination must still name both targets afterwards, or
  // later messages would miss the list.
  EXPECT_EQ(user_msg.destination, UM_LABEL_AND_LIST);
}

TEST_F(MessageBulletinBoardX11Test, NoParentNoWindow) {
  user_msg.parent = nullptr;
  message_bulletin_board();
  EXPECT_EQ(board(), nullptr);
  EXPECT_EQ(user_msg.bulletin_board, nullptr);
  EXPECT_EQ(user_msg.debug, 0);
  // A refused opening must leave the routing that SetUp chose, so messages still reach the label.
  EXPECT_EQ(user_msg.destination, UM_STATUS_LABEL);
}

}  // namespace
