// Menubars from description tables and dialog windows on a real display:
// widgets found by their labels, callbacks reached through XTEST clicks,
// footer buttons that hide, keep and release.
#include "x_fixture.h"
#include "test_support.h"

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <string>
#include <vector>

#include "xinternal.h"
#include "zenkit.h"
#include "zenkit_x11_support.h"

namespace {

using orven_test::StdoutCapture;

struct call {
  std::string data;
  intptr_t a2, a3;
  bool operator==(const call &other) const {
    return data == other.data && a2 == other.a2 && a3 == other.a3;
  }
};
std::vector<call> calls;

int menu_cb(ADDR, ADDR row, ADDR item, ADDR) {
  calls.push_back({"menu", reinterpret_cast<intptr_t>(row), reinterpret_cast<intptr_t>(item)});
  return 0;
}

int dialog_cb(ADDR, ADDR data, ADDR when, ADDR) {
  calls.push_back({static_cast<const char *>(data), reinterpret_cast<intptr_t>(when), 0});
  return 0;
}

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
    StdoutCapture quiet;
    app_ = init_application(nullptr, "Forms X", 1, argv_);
    quiet.stop();
    calls.clear();
  }
  void TearDown() override {
    if (app_ == nullptr) return;
    if (HasFailure() && main()->papp->toplevel != nullptr)
      zenkit_test::save_window_png(display(), XtWindow(main()->papp->toplevel), "forms_failure");
    StdoutCapture quiet;
    if (main()->papp->toplevel == nullptr) xinit_xapp(main(), "F");
    free_application(app_);
    quiet.stop();
  }
  void realise() {
    StdoutCapture quiet;
    ASSERT_EQ(make_application(app_), 0);
    ASSERT_EQ(xprepare_xloop(app_), 0);
    quiet.stop();
    XtCallCallbacks(main()->bigform, XmNfocusCallback, nullptr);
    pump();
  }
  void pump(int milliseconds = 150) {
    zenkit_test::pump(main()->papp->appcontext, display(), milliseconds);
  }
  void click(Widget widget) { zenkit_test::click(main()->papp->appcontext, widget); }
  tXWINDOW *main() { return static_cast<tXWINDOW *>(app_); }
  Display *display() { return main()->papp->pmon->display; }

  char program_[16] = "forms_x11";
  char *argv_[2] = {program_, nullptr};
  ADDR app_ = nullptr;
};

int count_children(Widget parent, bool (*kind)(Widget)) {
  CompositeWidget composite = reinterpret_cast<CompositeWidget>(parent);
  int count = 0;
  for (Cardinal i = 0; i < composite->composite.num_children; ++i)
    if (kind(composite->composite.children[i])) ++count;
  return count;
}

// A label's text whatever font tag it was made with.
std::string label_of(Widget widget) {
  XmString string = nullptr;
  XtVaGetValues(widget, XmNlabelString, &string, NULL);
  std::string text = orven_test::compound_text(string, nullptr);
  XmStringFree(string);
  return text;
}

bool is_separator(Widget widget) {
  return XmIsSeparator(widget);
}

TEST_F(FormsTest, MenubarFromATable) {
  tXBUTTON table[] = {
      {0, 0, "", nullptr, nullptr},
      {1, 0, "File", nullptr, nullptr},
      {2, 1, "Open", nullptr, nullptr},
      {3, 1 | 0x1000 | 0x2000, "Save", nullptr, nullptr},
      {4, 1 | 0x8000, "Export", nullptr, nullptr},
      {5, 4, "PNG", nullptr, nullptr},
      {6, 1, "", nullptr, nullptr},
      {7, 1, "Quit", nullptr, nullptr},
      {8, 0 | 0x1000, "Redraw", nullptr, nullptr},
      {9, 0 | 0x4000, "Help", nullptr, nullptr},
      {10, 9, "About", nullptr, nullptr},
      {11, 1 | 0x8000, "Plain", nullptr, nullptr},
      {0, 0, nullptr, nullptr, nullptr},
  };
  StdoutCapture capture;
  ASSERT_EQ(add_menubar(app_, menu_cb, table), 1);
  // The tear-off bit of a plain entry: it has no pane.
  EXPECT_EQ(capture.stop(), "Unrecoverable Error in set_menu_data\n2\n");
  set_application_data(app_, "WDTH", "0.4");
  realise();

  Widget menubar = main()->pMenubar->menubar;
  EXPECT_EQ(main()->pMenubar->cShow, 'Y');
  EXPECT_TRUE(XtIsManaged(menubar));
  EXPECT_EQ(table[0].button, menubar);
  // Cascades with panes, a cascade without pane on the bar, nesting.
  ASSERT_NE(table[1].menu, nullptr);
  EXPECT_EQ(XtParent(table[1].button), menubar);
  Widget submenu = nullptr;
  XtVaGetValues(table[1].button, XmNsubMenuId, &submenu, NULL);
  EXPECT_EQ(submenu, table[1].menu);
  EXPECT_EQ(XtParent(table[8].button), menubar);
  EXPECT_TRUE(XmIsCascadeButton(table[8].button));
  EXPECT_EQ(table[8].menu, nullptr);
  EXPECT_EQ(XtParent(table[5].button), table[4].menu);
  EXPECT_TRUE(XmIsPushButton(table[2].button));
  EXPECT_EQ(orven_test::label_text(table[2].button), "Open");
  // Separators only in panes, around Save.
  EXPECT_EQ(count_children(table[1].menu, is_separator), 2);
  EXPECT_EQ(count_children(menubar, is_separator), 0);
  // The help entry at the right end, the tear-off pane.
  Widget help = nullptr;
  XtVaGetValues(menubar, XmNmenuHelpWidget, &help, NULL);
  EXPECT_EQ(help, table[9].button);
  unsigned char model = 0;
  XtVaGetValues(table[4].menu, XmNtearOffModel, &model, NULL);
  EXPECT_EQ(model, XmTEAR_OFF_ENABLED);
  Position help_x = 0, redraw_x = 0;
  XtVaGetValues(table[9].button, XmNx, &help_x, NULL);
  XtVaGetValues(table[8].button, XmNx, &redraw_x, NULL);
  EXPECT_GT(help_x, redraw_x);

  // A cascade on the bar calls at once; an entry of a pane through its
  // pane; the row number survives the empty row before it.
  click(table[8].button);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (call{"menu", 8, 1}));
  click(table[1].button);
  Widget pane_shell = XtParent(table[1].menu);
  EXPECT_TRUE(orven_test::is_viewable(pane_shell));
  EXPECT_FALSE(
      zenkit_test::save_window_png(display(), XtWindow(pane_shell), "zenkit_menu").empty());
  click(table[7].button);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (call{"menu", 7, 1}));
  EXPECT_FALSE(orven_test::is_viewable(pane_shell));

  // Ignored while a rubber band is drawn.
  main()->papp->pmon->bBusy = True;
  XtCallCallbacks(table[2].button, XmNactivateCallback, nullptr);
  main()->papp->pmon->bBusy = False;
  XtCallCallbacks(table[2].button, XmNactivateCallback, nullptr);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], (call{"menu", 2, 1}));

  // The tear-off pane is a cursor zone until its item goes.
  tXPBULLET *tearoff = main()->bullet;
  ASSERT_NE(tearoff, nullptr);
  EXPECT_EQ(tearoff->aa_bull, XOBJ_TEAROFF);
  EXPECT_EQ(tearoff->widget2, table[4].menu);
  EXPECT_TRUE(tearoff->bReal);
  // A made window takes no menubar.
  StdoutCapture refused;
  EXPECT_EQ(add_menubar(app_, menu_cb, table), 0);
  refused.stop();
}

TEST_F(FormsTest, DialogButtonsHideKeepAndRelease) {
  realise();
  ADDR dialog = init_dialog(app_, "W", "Options");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(add_label(dialog, "M", "Level of detail"), 1);
  EXPECT_EQ(add_label(dialog, "-S", "(metres)"), 2);
  EXPECT_EQ(set_dialog_data(dialog, "1", "Apply"), 0);
  EXPECT_EQ(set_dialog_data(dialog, "KEEP", "1"), 0);
  EXPECT_EQ(set_dialog_call(dialog, "1", dialog_cb, const_cast<char *>("apply")), 0);
  EXPECT_EQ(set_dialog_call(dialog, "3", dialog_cb, const_cast<char *>("three")), 0);
  EXPECT_EQ(set_dialog_data(dialog, "KEEP", "7"), 0);
  ASSERT_EQ(make_dialog(dialog), 0);
  pump();
  tXWINDOW *window = static_cast<tXWINDOW *>(dialog);
  Widget shell = XtParent(window->bigform);
  EXPECT_TRUE(orven_test::is_viewable(shell));
  EXPECT_FALSE(XtIsManaged(window->pMenubar->menubar));
  EXPECT_FALSE(XtIsManaged(window->pStatbar->statbar));
  Widget one = orven_test::find_widget(window->bigform, "one");
  Widget three = orven_test::find_widget(window->bigform, "three");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(orven_test::find_widget(window->bigform, "two"), nullptr);
  EXPECT_EQ(label_of(one), "Apply");
  EXPECT_EQ(label_of(three), "Cancel");
  int width, x, step;
  xdialog_footer(window->nMax.x + window->nMgn.x, 2, &width, &x, &step);
  Position one_x = 0, three_x = 0, label_y = 0;
  XtVaGetValues(one, XmNx, &one_x, NULL);
  XtVaGetValues(three, XmNx, &three_x, NULL);
  EXPECT_EQ(one_x, x);
  EXPECT_EQ(three_x, x + step);
  EXPECT_EQ(window->wdth, width);
  Widget *label = get_bullet_widget_ptr(dialog, 2);
  ASSERT_NE(label, nullptr);
  XtVaGetValues(*label, XmNy, &label_y, NULL);
  EXPECT_EQ(label_y, 20);
  EXPECT_FALSE(zenkit_test::save_window_png(display(), XtWindow(shell), "zenkit_dialog").empty());

  // KEEP: the callback runs, the dialog stays.
  click(one);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (call{"apply", 66, 0}));
  EXPECT_TRUE(orven_test::is_viewable(shell));
  // The default action hides first, then calls.
  click(three);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (call{"three", 66, 0}));
  EXPECT_FALSE(orven_test::is_viewable(shell));

  // Opened again by title: the same window, shown with its values.
  EXPECT_EQ(init_dialog(app_, "W", "Options"), dialog);
  EXPECT_EQ(add_label(dialog, "M", "Level of detail"), 1);
  EXPECT_EQ(add_label(dialog, "-S", "(metres)"), 2);
  ASSERT_EQ(make_dialog(dialog), 0);
  pump();
  EXPECT_TRUE(orven_test::is_viewable(shell));
  EXPECT_EQ(label_of(one), "Apply");

  // Refusals
  StdoutCapture quiet;
  EXPECT_EQ(set_dialog_data(dialog, "DISABLE", "7"), -1);
  EXPECT_EQ(set_dialog_data(dialog, "DISABLE", "1"), 0);
  EXPECT_FALSE(XtIsSensitive(one));
  EXPECT_EQ(set_dialog_data(dialog, "ENABLE", "1"), 0);
  EXPECT_TRUE(XtIsSensitive(one));
  EXPECT_EQ(set_dialog_data(dialog, "TITLE", "Options (2)"), 0);
  quiet.stop();
}

TEST_F(FormsTest, KillButtonReleasesAfterItsCallback) {
  realise();
  ADDR dialog = init_dialog(app_, "M", "Once");
  set_dialog_data(dialog, "KILL", "1");
  set_dialog_call(dialog, "1", dialog_cb, const_cast<char *>("kill"));
  ASSERT_EQ(make_dialog(dialog), 0);
  pump();
  Widget one = orven_test::find_widget(static_cast<tXWINDOW *>(dialog)->bigform, "one");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(label_of(one), "OK");
  click(one);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (call{"kill", 66, 0}));
  EXPECT_FALSE(xwindow_is_live(dialog));
  EXPECT_EQ(main()->papp->nWindows, 0);
  StdoutCapture capture;
  EXPECT_EQ(make_dialog(dialog), -1);
  EXPECT_EQ(capture.stop(), "Unrecoverable Error in make_dialog\n1\n");
}

TEST_F(FormsTest, LoneOkButtonIsCentredAndHides) {
  realise();
  ADDR dialog = init_dialog(app_, "W", "Note");
  add_label(dialog, "L", "Nothing to say here");
  ASSERT_EQ(make_dialog(dialog), 0);
  pump();
  tXWINDOW *window = static_cast<tXWINDOW *>(dialog);
  Widget one = orven_test::find_widget(window->bigform, "one");
  ASSERT_NE(one, nullptr);
  Position x = 0;
  XtVaGetValues(one, XmNx, &x, NULL);
  EXPECT_EQ(x, window->wdth / 2 - 36);
  EXPECT_FALSE(
      zenkit_test::save_window_png(display(), XtWindow(XtParent(window->bigform)), "zenkit_note")
          .empty());
  click(one);
  EXPECT_FALSE(orven_test::is_viewable(XtParent(window->bigform)));
  EXPECT_TRUE(calls.empty());
}

TEST_F(FormsTest, WindowWithBarsCannotBecomeADialog) {
  realise();
  ADDR window = init_window(app_, "W", "Bars");
  add_statbar(window);
  StdoutCapture quiet;
  EXPECT_EQ(set_dialog_data(window, "1", "x"), -1);
  quiet.stop();
  EXPECT_EQ(static_cast<tXWINDOW *>(window)->eUsage, XUSE_NONE);
}

}  // namespace
