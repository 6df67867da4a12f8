// Menubars from description tables and dialog windows on a real display:
// widgets found by their labels, callbacks reached through XTEST clicks,
// footer buttons that hide, keep and release.
#include "x_fixture.h"
#include "test_support.h"

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/List.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "xinternal.h"
#include "zenkit.h"
#include "zenkit_x11_support.h"

namespace {

using orven_test::StdoutCapture;

// One callback as it arrived, kept for comparison. The callbacks fill it differently: menus give
// row and item number, dialog buttons their data and one value, form items a text, a value or
// position, and the item number.
struct call {
  std::string data;
  intptr_t a2, a3;
  bool operator==(const call &other) const {
    return data == other.data && a2 == other.a2 && a3 == other.a3;
  }
};
// Global because the callbacks are plain functions that know nothing of the fixture. SetUp empties
// it, so counts start from zero in each test.
std::vector<call> calls;

// The row and item numbers travel inside pointer arguments and are turned back into integers here;
// they must not be dereferenced.
int menu_cb(ADDR, ADDR row, ADDR item, ADDR) {
  calls.push_back({"menu", reinterpret_cast<intptr_t>(row), reinterpret_cast<intptr_t>(item)});
  return 0;
}

// The data pointer is read as a string, so each set_dialog_call that names this callback has to
// pass text that outlives the dialog; the tests pass literals.
int dialog_cb(ADDR, ADDR data, ADDR when, ADDR) {
  calls.push_back({static_cast<const char *>(data), reinterpret_cast<intptr_t>(when), 0});
  return 0;
}

// SetUp makes only the application record. A test adds a menubar if it wants one and then calls
// realise(), in that order, because a made window takes no menubar. TearDown frees the
// application, and all windows left in it are reached through that record.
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
    // TearDown also runs after a skipped SetUp, when there is no application to free.
    if (app_ == nullptr) return;
    // The picture has to be taken before free_application, while the window and its display
    // connection still exist.
    if (HasFailure() && main()->papp->toplevel != nullptr)
      zenkit_test::save_window_png(display(), XtWindow(main()->papp->toplevel), "forms_failure");
    StdoutCapture quiet;
    // A test that never started the toolkit has no toplevel; it gets one here, so free_application
    // meets the same state in both cases.
    if (main()->papp->toplevel == nullptr) xinit_xapp(main(), "F");
    free_application(app_);
    quiet.stop();
  }
  // Makes and shows the main window, then calls the focus callback by hand so that the tests do
  // not depend on a window manager giving it the focus. A failed ASSERT leaves only this helper,
  // and the calling test goes on.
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
  // Clicks until `done`: another program's pointer grab (a menu of its own
  // being open) takes a click now and then, and gives it up with that click.
  template <typename Done>
  bool click_until(Widget widget, Done done) {
    // `done` is asked right after each click, and a no leads to another click. It must therefore
    // turn true as soon as a click has worked, or the widget would be clicked twice; the tests
    // check the exact number of calls afterwards for that reason.
    return orven_test::wait_until([&] {
      click(widget);
      if (done()) return true;
      usleep(100000);  // another program's grab passes
      return false;
    });
  }
  tXWINDOW *main() { return static_cast<tXWINDOW *>(app_); }
  Display *display() { return main()->papp->pmon->display; }

  char program_[16] = "forms_x11";
  char *argv_[2] = {program_, nullptr};
  ADDR app_ = nullptr;
};

// Reads the child list from the widget's private record, which is why IntrinsicP.h is included.
// The parent must be a composite widget, since the cast is not checked.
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
  // Motif hands out a copy of the compound string, so the caller frees it after the text has been
  // taken from it.
  XtVaGetValues(widget, XmNlabelString, &string, NULL);
  std::string text = orven_test::compound_text(string, nullptr);
  XmStringFree(string);
  return text;
}

// XmIsSeparator is a macro in Motif, so a function is needed to pass the test to count_children.
bool is_separator(Widget widget) {
  return XmIsSeparator(widget);
}

TEST_F(FormsTest, MenubarFromATable) {
  // The second field holds the parent's row in its low bits and flags above them: 0x1000 and
  // 0x2000 for separators around an entry, 0x4000 for the help place and 0x8000 for a tear-off
  // pane. Row 5 hangs under row 4, which makes a nested pane.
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
  // The misplaced tear-off bit in row 11 is reported but does not stop the build: the menubar
  // still becomes item 1.
  ASSERT_EQ(add_menubar(app_, menu_cb, table), 1);
  // The tear-off bit of a plain entry: it has no pane.
  EXPECT_EQ(capture.stop(), "Unrecoverable Error in set_menu_data\n2\n");
  set_application_data(app_, "WDTH", "0.4");
  realise();

  Widget menubar = main()->pMenubar->menubar;
  EXPECT_EQ(main()->pMenubar->cShow, 'Y');
  EXPECT_TRUE(XtIsManaged(menubar));
  // The root row receives the bar itself, so a table's row 0 leads to the menubar once it is
  // built.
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
  // Row 8 carries the 0x1000 flag too, but it sits on the bar, where no separator is made.
  EXPECT_EQ(count_children(menubar, is_separator), 0);
  // The help entry at the right end, the tear-off pane.
  Widget help = nullptr;
  XtVaGetValues(menubar, XmNmenuHelpWidget, &help, NULL);
  EXPECT_EQ(help, table[9].button);
  // The resource is a single byte, and XtVaGetValues writes exactly the size of the resource, so
  // the variable must have that type.
  unsigned char model = 0;
  XtVaGetValues(table[4].menu, XmNtearOffModel, &model, NULL);
  EXPECT_EQ(model, XmTEAR_OFF_ENABLED);
  Position help_x = 0, redraw_x = 0;
  XtVaGetValues(table[9].button, XmNx, &help_x, NULL);
  XtVaGetValues(table[8].button, XmNx, &redraw_x, NULL);
  EXPECT_GT(help_x, redraw_x);

  // A cascade on the bar calls at once; an entry of a pane through its
  // pane; the row number survives the empty row before it.
  click_until(table[8].button, [] { return !calls.empty(); });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (call{"menu", 8, 1}));
  // The pane's parent is its menu shell, and whether that shell is viewable tells whether the menu
  // is open.
  Widget pane_shell = XtParent(table[1].menu);
  bool screenshot = false;
  // Opening the pane and choosing Quit are repeated as a pair, since either click may be lost to
  // another program's grab. A lost second click leaves the count at one and the round starts
  // again.
  orven_test::wait_until([&] {
    if (click_until(table[1].button, [&] { return orven_test::is_viewable(pane_shell); })) {
      if (!screenshot)
        screenshot =
            !zenkit_test::save_window_png(display(), XtWindow(pane_shell), "zenkit_menu").empty();
      click(table[7].button);
    }
    return calls.size() >= 2;
  });
  EXPECT_TRUE(screenshot);
  // Exactly two calls: the retries may click again, but must not choose the entry twice.
  ASSERT_EQ(calls.size(), 2u);
  // Quit reports row 7 although the row before it has an empty label: the number comes from the
  // table and not from the position in the pane.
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
  // The menubar made one record in the item chain, for the pane of Export, whose widget2 is the
  // pane itself. Open and the other plain entries leave none there.
  ASSERT_NE(tearoff, nullptr);
  EXPECT_EQ(tearoff->aa_bull, XOBJ_TEAROFF);
  EXPECT_EQ(tearoff->widget2, table[4].menu);
  EXPECT_TRUE(tearoff->bReal);
  // A made window takes no menubar.
  StdoutCapture refused;
  EXPECT_EQ(add_menubar(app_, menu_cb, table), 0);
  refused.stop();
}

// Button one gets a label, KEEP and a callback, and button three only a callback. That is enough
// for three to appear, with its default label Cancel, while button two, for which nothing was set,
// is not made.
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
  // Before the dialog is made a button number outside the footer is accepted with 0; once it is
  // made, DISABLE with the same 7 gives -1.
  EXPECT_EQ(set_dialog_data(dialog, "KEEP", "7"), 0);
  ASSERT_EQ(make_dialog(dialog), 0);
  pump();
  tXWINDOW *window = static_cast<tXWINDOW *>(dialog);
  Widget shell = XtParent(window->bigform);
  EXPECT_TRUE(orven_test::is_viewable(shell));
  // A dialog window still has its menubar and status bar widgets, but they are unmanaged and so
  // take no room.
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
  // Repeats the footer's arithmetic with the values the dialog had: the right edge of its items
  // plus the margin, and the two buttons that exist. The positions and the final width must then
  // agree.
  xdialog_footer(window->nMax.x + window->nMgn.x, 2, &width, &x, &step);
  Position one_x = 0, three_x = 0, label_y = 0;
  XtVaGetValues(one, XmNx, &one_x, NULL);
  XtVaGetValues(three, XmNx, &three_x, NULL);
  EXPECT_EQ(one_x, x);
  EXPECT_EQ(three_x, x + step);
  EXPECT_EQ(window->wdth, width);
  Widget *label = get_bullet_widget_ptr(dialog, 2);
  ASSERT_NE(label, nullptr);
  // The second label was added with '-', so it stands on the first row, at the top margin of 20,
  // and not below the first label.
  XtVaGetValues(*label, XmNy, &label_y, NULL);
  EXPECT_EQ(label_y, 20);
  EXPECT_FALSE(zenkit_test::save_window_png(display(), XtWindow(shell), "zenkit_dialog").empty());

  // KEEP: the callback runs, the dialog stays.
  click_until(one, [] { return calls.size() >= 1; });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (call{"apply", 66, 0}));
  EXPECT_TRUE(orven_test::is_viewable(shell));
  // The default action hides first, then calls.
  click_until(three, [] { return calls.size() >= 2; });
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
  // The label was not set again after reopening; it comes from the widgets that were kept.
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

// KILL releases the window after the callback has run. From then on `dialog` is a stale pointer,
// used only as a value to ask whether it is still live and to see make_dialog refuse it.
TEST_F(FormsTest, KillButtonReleasesAfterItsCallback) {
  realise();
  ADDR dialog = init_dialog(app_, "M", "Once");
  set_dialog_data(dialog, "KILL", "1");
  set_dialog_call(dialog, "1", dialog_cb, const_cast<char *>("kill"));
  ASSERT_EQ(make_dialog(dialog), 0);
  pump();
  Widget one = orven_test::find_widget(static_cast<tXWINDOW *>(dialog)->bigform, "one");
  ASSERT_NE(one, nullptr);
  // No label was set for button one, so it carries its default.
  EXPECT_EQ(label_of(one), "OK");
  click_until(one, [] { return !calls.empty(); });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (call{"kill", 66, 0}));
  EXPECT_FALSE(xwindow_is_live(dialog));
  // The main window is not counted in nWindows, so after the only dialog has gone the count is 0.
  EXPECT_EQ(main()->papp->nWindows, 0);
  StdoutCapture capture;
  EXPECT_EQ(make_dialog(dialog), -1);
  EXPECT_EQ(capture.stop(), "Unrecoverable Error in make_dialog\n1\n");
}

// Nothing is set for any button, and the dialog still gets one OK, which hides the window and
// calls nothing.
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
  // The footer's rule for a lone button: half the width less 36, so a dialog 400 wide would have
  // it at 164.
  EXPECT_EQ(x, window->wdth / 2 - 36);
  EXPECT_FALSE(
      zenkit_test::save_window_png(display(), XtWindow(XtParent(window->bigform)), "zenkit_note")
          .empty());
  click_until(one, [&] { return !orven_test::is_viewable(XtParent(window->bigform)); });
  EXPECT_FALSE(orven_test::is_viewable(XtParent(window->bigform)));
  EXPECT_TRUE(calls.empty());
}

// A window that already has a status bar refuses dialog data with -1, and eUsage stays XUSE_NONE:
// the refusal does not turn it halfway into a dialog.
TEST_F(FormsTest, WindowWithBarsCannotBecomeADialog) {
  realise();
  ADDR window = init_window(app_, "W", "Bars");
  add_statbar(window);
  StdoutCapture quiet;
  EXPECT_EQ(set_dialog_data(window, "1", "x"), -1);
  quiet.stop();
  EXPECT_EQ(static_cast<tXWINDOW *>(window)->eUsage, XUSE_NONE);
}

// The text may be null, as for the scale, and is then stored as an empty string, because a
// std::string cannot be built from a null pointer.
int item_cb(ADDR, ADDR a2, ADDR a3, ADDR a4) {
  std::string text = a4 != nullptr ? static_cast<const char *>(a4) : "";
  calls.push_back({text, reinterpret_cast<intptr_t>(a2), reinterpret_cast<intptr_t>(a3)});
  return 0;
}

std::string field_text(Widget field) {
  // The widget returns an allocated copy that belongs to the caller; it is copied into the result
  // before XtFree releases it.
  char *text = XmTextFieldGetString(field);
  std::string result = text != nullptr ? text : "";
  XtFree(text);
  return result;
}

// Builds one dialog with each kind of form item, makes it, and then works the items through clicks
// and direct calls. The numbers returned by the builders are kept because the callbacks report
// them and the setters find the widgets by them.
TEST_F(FormsTest, OptionsDialogWithEveryItemKind) {
  realise();
  // The application's vector palette, as the colour settings give it.
  tXVCOLOR palette[3] = {{BlackPixel(display(), 0), const_cast<char *>("Black")},
                         {WhitePixel(display(), 0), const_cast<char *>("White")},
                         {BlackPixel(display(), 0), const_cast<char *>("Blue water main")}};
  // The colours the application made at realisation go back at the end.
  tXVCOLOR *own_colors = main()->papp->pVectorColors;
  int32_t own_count = main()->papp->nVectorColors;
  main()->papp->pVectorColors = palette;
  main()->papp->nVectorColors = 3;

  ADDR d = init_dialog(app_, "W", "Every item");
  tXWINDOW *w = static_cast<tXWINDOW *>(d);
  add_label(d, "L", "Large");
  add_label(d, "-S", "small");
  add_ridge(d, "H", nullptr);
  tXBUTTON single[] = {{0, 0, "", nullptr, nullptr},
                       {1, 0, "One", nullptr, nullptr},
                       {2, 0, "Two", nullptr, nullptr},
                       {3, 0, "Three", nullptr, nullptr},
                       {0, 0, nullptr, nullptr, nullptr}};
  tXBUTTON partial[] = {{0, 0, "", nullptr, nullptr},
                        {1, 1, "Yes", nullptr, nullptr},
                        {2, 0, "No", nullptr, nullptr},
                        {0, 0, nullptr, nullptr, nullptr}};
  tXBUTTON many[] = {{0, 0, "", nullptr, nullptr},
                     {1, 1, "Rain", nullptr, nullptr},
                     {2, 0, "", nullptr, nullptr},
                     {3, 1, "Snow", nullptr, nullptr},
                     {0, 0, nullptr, nullptr, nullptr}};
  int16_t y_before = w->nPos.y;
  int radio_s = add_radiobox(d, "S", item_cb, single);
  // Three rows advance the cursor by 31 for each of the first two and 35 for the last, 97 in all.
  EXPECT_EQ(w->nPos.y, y_before + 31 * 2 + 35);
  EXPECT_EQ(single[3].state, 1);  // none was on: the last one
  // Kind P starts with nothing on: Yes was given as on in the table, and its state is written back
  // as 0. Kind M below keeps both states it was given.
  int radio_p = add_radiobox(d, "HP", item_cb, partial);
  EXPECT_EQ(partial[1].state, 0);
  int radio_m = add_radiobox(d, "HM", item_cb, many);
  EXPECT_EQ(many[1].state, 1);
  EXPECT_EQ(many[3].state, 1);
  StdoutCapture refused;
  // X names no kind of radio box, so nothing is added and the result is 0.
  EXPECT_EQ(add_radiobox(d, "VX", item_cb, partial), 0);
  refused.stop();
  // Asks for five decimals on purpose; the scale's limit of three is checked once the dialog is
  // made.
  int scale = add_scalebar(d, "MD", item_cb, -10, 100, 25, 5);
  bulletin(d, "NEXTCOL", nullptr);
  // The last argument is 0 for a read-only box, while a positive size makes an editable one. The
  // sign after the width letter sets the alignment: ']' right, '|' centred, '[' left.
  int readonly = add_textbox(d, "P]", "12.5", 0);
  int editable = add_textbox(d, "-L[", "", 300);
  int centred = add_textbox(d, "M|", "mid", 0);
  tXTRIBOX row = {1, 8, "Velocity", "-3>P]", {}, "", 0, 0, 0};
  EXPECT_EQ(add_tribox(d, &row), 1);
  EXPECT_GT(row.n3, row.n2);
  // Five pairs for four texts: the last one stays zero and ends the list.
  tSORTPAIR lines[] = {{}, {}, {}, {}, {}};
  const char *texts[] = {"b", "10", "A", "2"};
  for (int i = 0; i < 4; ++i) lines[i].value.t = const_cast<char *>(texts[i]);
  int list = add_listbox(d, "S", item_cb, lines);
  int16_t box_before = w->nBox.y;
  // A null array builds an empty list, which is filled further down. With '-' it joins the row of
  // the list before it.
  int two_line = add_listbox(d, "-T", item_cb, nullptr);
  EXPECT_GE(w->nBox.y, 68);
  EXPECT_GE(box_before, 0);
  int multi = add_listbox(d, "M", item_cb, lines);
  bulletin(d, "NEXTCOL", nullptr);
  int16_t max_x = w->nMax.x;
  int background = add_colorbox(d, "", item_cb, "B");
  // The colour box claims 160 pixels to the right of the cursor, but the extent never shrinks if
  // an earlier item reached further. std::max is given int explicitly because the two operands
  // differ in type.
  EXPECT_EQ(w->nMax.x, std::max<int>(max_x, w->nPos.x + 160));
  int vector = add_colorbox(d, ">", item_cb, "V");
  set_dialog_data(d, "1", "Close");
  ASSERT_EQ(make_dialog(d), 0);
  pump(300);
  Widget shell = XtParent(w->bigform);
  EXPECT_FALSE(zenkit_test::save_window_png(display(), XtWindow(shell), "zenkit_options").empty());

  // Radio boxes: in S only the button that went on is reported.
  calls.clear();
  // Choosing One also puts Three out, and both states change, but only one call arrives. The click
  // waits for that call before the states are read.
  click_until(single[1].button, [] { return !calls.empty(); });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (call{"DN", 1, radio_s}));
  EXPECT_EQ(single[1].state, 1);
  EXPECT_EQ(single[3].state, 0);
  // In kind P the same button goes on and, with the next click, off again. Each wait expects one
  // call more than the one before, so no click is mistaken for the next.
  click_until(partial[1].button, [] { return calls.size() >= 2; });
  click_until(partial[1].button, [] { return calls.size() >= 3; });
  click_until(many[3].button, [] { return calls.size() >= 4; });
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1], (call{"DN", 1, radio_p}));
  EXPECT_EQ(calls[2], (call{"UP", 1, radio_p}));
  EXPECT_EQ(calls[3], (call{"UP", 3, radio_m}));
  // A button with an empty label is given a single blank as its text.
  EXPECT_EQ(label_of(many[2].button), " ");

  // The scale shows at most three decimals and takes whole values.
  Widget *scale_widget = get_bullet_widget_ptr(d, scale);
  // XmNdecimalPoints is a short, and XtVaGetValues stores just that many bytes.
  short decimals = 0;
  XtVaGetValues(*scale_widget, XmNdecimalPoints, &decimals, NULL);
  EXPECT_EQ(decimals, 3);
  int value = 0;
  // The fraction is cut off toward zero, not rounded: 12.9 gives 12, and -3.7 gives -3 and not -4.
  EXPECT_EQ(set_scalebar_data(d, scale, "VAL", 12.9), 0);
  XtVaGetValues(*scale_widget, XmNvalue, &value, NULL);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(set_scalebar_data(d, scale, "VAL", -3.7), 0);
  XtVaGetValues(*scale_widget, XmNvalue, &value, NULL);
  EXPECT_EQ(value, -3);
  // A moved slider reaches the callback with its whole value.
  calls.clear();
  // The callback is called with a structure filled by hand, so the slider itself does not move.
  // The 42 found in the item's record must have come from the structure.
  XmScaleCallbackStruct moved = {};
  moved.reason = XmCR_VALUE_CHANGED;
  moved.value = 42;
  XtCallCallbacks(*scale_widget, XmNvalueChangedCallback, &moved);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (call{"", 42, scale}));
  EXPECT_EQ(xget_xbullet_structure(w, scale, nullptr)->value, 42);

  // Text boxes: read-only ones are not traversable; size 300 allows 44.
  Widget ro = *get_bullet_widget_ptr(d, readonly);
  Boolean edit = True, traversal = True;
  XtVaGetValues(ro, XmNeditable, &edit, XmNtraversalOn, &traversal, NULL);
  EXPECT_FALSE(edit);
  EXPECT_FALSE(traversal);
  int max_length = 0;
  XtVaGetValues(*get_bullet_widget_ptr(d, editable), XmNmaxLength, &max_length, NULL);
  EXPECT_EQ(max_length, 44);
  std::string padded = field_text(ro);
  size_t blanks = padded.find_first_not_of(' ');
  // The expected padding is worked out from the font the field shows, measured here again, and
  // from the pixels the field keeps on both sides of its text. The test thus holds for other
  // margins too, as long as the box is 96 wide.
  XFontStruct *font =
      XLoadQueryFont(display(), "-adobe-helvetica-medium-r-normal--14-*-75-75-*-*-iso8859-*");
  ASSERT_NE(font, nullptr);
  Dimension margin = 0, shadow = 0, highlight = 0;
  XtVaGetValues(ro, XmNmarginWidth, &margin, XmNshadowThickness, &shadow, XmNhighlightThickness,
                &highlight, NULL);
  int expected = xtextbox_blanks(96, XTextWidth(font, "12.5", 4), XTextWidth(font, " ", 1), 'R',
                                 2 * (margin + shadow + highlight));
  XFreeFont(display(), font);
  EXPECT_GT(expected, 0);
  EXPECT_EQ(blanks, static_cast<size_t>(expected));
  EXPECT_EQ(padded.substr(blanks), "12.5");
  // get_textdata gives the value without the blanks that were put in front of it for the
  // alignment.
  EXPECT_STREQ(get_textdata(d, readonly), "12.5");
  EXPECT_GT(field_text(*get_bullet_widget_ptr(d, centred)).find_first_not_of(' '), 0u);
  EXPECT_EQ(fill_textbox(d, editable, "typed"), 0);
  EXPECT_STREQ(get_textdata(d, editable), "typed");
  // No item has number 999, and the call answers with -1.
  EXPECT_EQ(fill_textbox(d, 999, "x"), -1);

  // Lists: sorted lines; a click reaches the select callback; not in M.
  Widget list_widget = *get_bullet_widget_ptr(d, list);
  EXPECT_EQ(orven_test::list_items(list_widget), (std::vector<std::string>{"2", "10", "A", "b"}));
  calls.clear();
  XmListSetKbdItemPos(list_widget, 3);
  // List positions count from 1, so 3 is A in the sorted lines. The True asks Motif to notify the
  // callback, as a click would.
  XmListSelectPos(list_widget, 3, True);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (call{"A", 3, list}));
  // The multiple list was given the same callback, but a selection in it does not reach it, so the
  // count stays at one.
  XmListSelectPos(*get_bullet_widget_ptr(d, multi), 2, True);
  EXPECT_EQ(calls.size(), 1u);
  // A null array is reported with -1, yet the old lines are gone afterwards.
  EXPECT_EQ(fill_listbox(d, list, nullptr), -1);
  EXPECT_TRUE(orven_test::list_items(list_widget).empty());
  EXPECT_EQ(fill_listbox(d, two_line, lines), 0);

  // Colour boxes
  Widget colours = *get_bullet_widget_ptr(d, vector);
  // The names are shown sorted, not in palette order: White is second in the palette and third in
  // the list. That is why the selected position below is 3.
  EXPECT_EQ(orven_test::list_items(colours),
            (std::vector<std::string>{"Black", "Blue water main", "White"}));
  EXPECT_EQ(set_colorbox(d, vector, "White"), 0);
  int *selected = nullptr, count = 0;
  ASSERT_TRUE(XmListGetSelectedPos(colours, &selected, &count));
  EXPECT_EQ(selected[0], 3);
  // XmListGetSelectedPos allocates the array of positions, and the caller frees it.
  XtFree(reinterpret_cast<char *>(selected));
  StdoutCapture quiet;
  EXPECT_EQ(set_colorbox(d, vector, "Purple"), -1);
  // The codes are those of xcolorbox_parse: -8 because no blank follows the last number, -4
  // because 300 is above 255. The same colour with its closing blank is accepted below.
  EXPECT_EQ(set_colorbox(d, background, "255 0 0"), -8);
  EXPECT_EQ(set_colorbox(d, background, "300 0 0 "), -4);
  quiet.stop();
  EXPECT_EQ(set_colorbox(d, background, "255 0 0 "), 0);
  tXPBULLET *swatch = xget_xbullet_structure(w, background, nullptr);
  Pixel shown = 0;
  XtVaGetValues(swatch->c_area, XmNbackground, &shown, NULL);
  XColor color;
  color.pixel = shown;
  XQueryColor(display(), main()->papp->pmon->colormap, &color);
  // X gives each channel 16 bits; the upper 8 are compared with the value that was set.
  EXPECT_EQ(color.red >> 8, 255);
  EXPECT_EQ(color.green >> 8, 0);
  calls.clear();
  XmListSetKbdItemPos(colours, 2);
  XmListSelectPos(colours, 2, True);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (call{"Blue water main", 2, vector}));
  int index = -1;
  // The name asked for differs from the palette's "Blue water main" in its last word and is still
  // found at index 2, so the names need not agree to the end. Without a match the result is -2 and
  // the index is set to 0.
  EXPECT_EQ(color_to_int(d, "Blue water pipes", &index), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(color_to_int(d, "Green", &index), -2);
  EXPECT_EQ(index, 0);
  int r = -1, g = -1, b = -1;
  EXPECT_EQ(get_color(d, "H", &r, &g, &b), 0);
  EXPECT_EQ(get_color(d, "Q", &r, &g, &b), -2);

  // The dialog goes first, while the palette it was built from is still in place. Then the
  // application gets its own colours back, before TearDown frees it.
  free_window(d);
  main()->papp->pVectorColors = own_colors;
  main()->papp->nVectorColors = own_count;
}

std::string text_of(Widget text_widget) {
  char *text = XmTextGetString(text_widget);
  std::string result = text != nullptr ? text : "";
  XtFree(text);
  return result;
}

// The fill equals inserting each text at its sorted_list_position.
TEST_F(FormsTest, ListFillEqualsInsertionOneByOne) {
  ADDR d = init_window(app_, "W", "Lists");
  int filled = add_listbox(d, "S", nullptr, nullptr);
  int by_one = add_listbox(d, "S", nullptr, nullptr);
  realise();
  ASSERT_EQ(make_window(d), 0);
  const char *texts[] = {"Basin", " 10 ",  "basin", "2 rivers", "BASIN", "10",  "  alpha",
                         "2.5",   "Alpha", "3",     "2 Rivers", "basin", "0.5", "zeta  "};
  // Fourteen texts and one zero pair, which ends the array.
  std::vector<tSORTPAIR> pairs(15);
  for (int i = 0; i < 14; ++i) pairs[i].value.t = const_cast<char *>(texts[i]);
  ASSERT_EQ(fill_listbox(d, filled, pairs.data()), 0);
  Widget one = *get_bullet_widget_ptr(d, by_one);
  for (const char *text : texts) {
    // full_trim works in place, so each text is copied first. 257 bytes leave room for the 256
    // characters a line may have and the closing zero.
    char item[257];
    snprintf(item, sizeof item, "%s", text);
    full_trim(item);
    // The position depends on the lines already in the list, so it has to be asked anew before
    // each insertion.
    int position = sorted_list_position(item, one);
    XmString string = XmStringCreate(item, const_cast<char *>("LIST"));
    XmListAddItemUnselected(one, string, position);
    // The list keeps its own copy of the item, so the string can be freed at once.
    XmStringFree(string);
  }
  std::vector<std::string> expected = orven_test::list_items(one);
  EXPECT_EQ(orven_test::list_items(*get_bullet_widget_ptr(d, filled)), expected);
  EXPECT_EQ(expected.front(), "0.5");
  EXPECT_EQ(expected.back(), "zeta");
}

TEST_F(FormsTest, HelpTopicsFromTwoLanguages) {
  realise();
  orven_test::ScratchDir dir;
  std::string english = dir.file("app.hlp"), spanish = dir.file("app.hlp.e");
  // The preface is dropped, the tag in front of "Then" is cut, and the page line and the unclosed
  // tag show nothing. The indented marker opens a topic and also stays in the text of Starting,
  // which runs on to the next marker in the first column.
  orven_test::write_file(english,
                         "Preface that belongs to no topic\n"
                         "/ONE Starting\n"
                         "Open a basin layer.\n"
                         "<b>Then choose a basin.\n"
                         "/PAGE\n"
                         "<unclosed tag\n"
                         "  /ONE Indented marker\n"
                         "/ONE Flow paths\n"
                         "Cells drain to a neighbour.   \n"
                         "/ONE Starting\n"
                         "Second topic of the same title.\n");
  // Saved with a UTF-8 byte-order mark, as editors on other systems save
  // it: its first marker is a topic all the same.
  orven_test::write_file(spanish,
                         "\xEF\xBB\xBF/ONE Inicio\nAbra una capa.\n/ONE Caudal\nCeldas.\n");
  ASSERT_EQ(make_help_dialog(app_, nullptr, english.c_str(), nullptr), 0);
  pump();
  tXHELPER *help = main()->papp->pHelp;
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(orven_test::is_viewable(XtParent(help->dialog)));
  EXPECT_EQ(orven_test::list_items(help->list_box),
            (std::vector<std::string>{"Starting", "Indented marker", "Flow paths", "Starting"}));
  EXPECT_EQ(text_of(help->text_box),
            "Open a basin layer.\nThen choose a basin.\n  /ONE Indented marker\n");
  EXPECT_FALSE(
      zenkit_test::save_window_png(display(), XtWindow(XtParent(help->dialog)), "zenkit_help")
          .empty());
  XmListSetKbdItemPos(help->list_box, 3);
  XmListSelectPos(help->list_box, 3, True);
  // The blanks at the end of the line in the file are not shown.
  EXPECT_EQ(text_of(help->text_box), "Cells drain to a neighbour.\n");
  // Two topics share the title Starting, and the fourth line must give the second one's text: the
  // topic is found by its position and not by its title.
  XmListSetKbdItemPos(help->list_box, 4);
  XmListSelectPos(help->list_box, 4, True);
  EXPECT_EQ(text_of(help->text_box), "Second topic of the same title.\n");

  // The same file again changes nothing; the other language reloads.
  ASSERT_EQ(make_help_dialog(app_, nullptr, english.c_str(), nullptr), 0);
  // Still the fourth topic, so asking for the file already shown does not go back to the first.
  EXPECT_EQ(help->selection, 4);
  ASSERT_EQ(make_help_dialog(app_, nullptr, spanish.c_str(), nullptr), 0);
  pump();
  EXPECT_EQ(orven_test::list_items(help->list_box), (std::vector<std::string>{"Inicio", "Caudal"}));
  EXPECT_EQ(text_of(help->text_box), "Abra una capa.\n");

  // A missing file releases the record and its dialog with it.
  Widget shell = XtParent(help->dialog);
  EXPECT_EQ(make_help_dialog(app_, nullptr, dir.file("none.hlp").c_str(), nullptr), -1);
  // Xt finishes destroying widgets while it handles events, so the loop has to run before the
  // dialog is looked for.
  pump();
  EXPECT_EQ(main()->papp->pHelp, nullptr);
  EXPECT_EQ(orven_test::find_widget(main()->widget1, "help"), nullptr);
  (void)shell;
  // Asked again, it starts afresh.
  ASSERT_EQ(make_help_dialog(app_, nullptr, english.c_str(), nullptr), 0);
  pump();
  ASSERT_NE(main()->papp->pHelp, nullptr);
  // free_help takes the dialog with it, as the missing file did, and leaves pHelp null.
  EXPECT_EQ(free_help(app_), 0);
  pump();
  EXPECT_EQ(main()->papp->pHelp, nullptr);
  EXPECT_EQ(orven_test::find_widget(main()->widget1, "help"), nullptr);
}

// A help file of every line-end form (line feed, carriage return and line
// feed, carriage return alone, mixed, none after the last line) and every
// start (no byte-order mark, one, two, half of one) lists its topics as
// they show, or names the line it cannot read over the window: its first
// topic is never lost without a word.  Later lines: a mark before a marker,
// a NUL byte; a line of 100,000 characters is shown whole.
TEST_F(FormsTest, HelpFilesOfEveryFormListTheirTopicsOrNameTheLine) {
  using namespace std::string_literals;
  realise();
  orven_test::ScratchDir dir;
  const std::vector<std::string> lines = {"/ONE First", "Its text.", "/ONE Second", "More text."};
  const char *mixed[] = {"\r", "\r\n", "\n"};
  const struct {
    const char *name, *end;  // "": mixed
  } ends[] = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}, {"mixed", ""}};
  const struct {
    const char *name, *mark;
    bool read;  // false: the first topic is named as not read
  } starts[] = {{"no mark", "", true},
                {"one mark", "\xEF\xBB\xBF", true},
                {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF", true},
                {"half a mark", "\xEF\xBB", false}};
  // With tracing on, the error text goes to standard output, where load() can capture and compare
  // it.
  set_xerror(app_, "TRACEON");
  int file = 0;
  // Loads `path` (a new name each time: the same file shown changes
  // nothing) and returns what the trace said; the help record in *help.
  auto load = [&](const std::string &contents, tXHELPER **help, std::string *path) {
    *path = dir.file("help" + std::to_string(++file) + ".hlp");
    orven_test::write_file(*path, contents);
    orven_test::StdoutCapture capture;
    // The result is 0 even when lines could not be read: the window opens with what was read, and
    // the lines left out are named.
    EXPECT_EQ(make_help_dialog(app_, nullptr, path->c_str(), nullptr), 0);
    pump();
    *help = main()->papp->pHelp;
    return capture.stop();
  };
  for (const auto &e : ends)
    for (const auto &s : starts)
      for (bool last_end : {true, false}) {
        // Names the combination in a failure message, since the four line ends, four starts and
        // two endings run through the same checks 32 times.
        SCOPED_TRACE(std::string(e.name) + ", " + s.name + (last_end ? "" : ", none at the end"));
        std::string text = s.mark;
        for (size_t k = 0; k < lines.size(); ++k) {
          text += lines[k];
          // The last line gets its end only if last_end is set; the lines before it always need
          // one.
          if (k + 1 < lines.size() || last_end) text += e.end[0] != '\0' ? e.end : mixed[k % 3];
        }
        tXHELPER *help = nullptr;
        std::string path;
        const std::string said = load(text, &help, &path);
        ASSERT_NE(help, nullptr);
        if (s.read) {
          EXPECT_EQ(said, "");
          EXPECT_EQ(orven_test::list_items(help->list_box),
                    (std::vector<std::string>{"First", "Second"}));
          EXPECT_EQ(text_of(help->text_box), "Its text.\n");
          XmListSetKbdItemPos(help->list_box, 2);
          XmListSelectPos(help->list_box, 2, True);
          EXPECT_EQ(text_of(help->text_box), "More text.\n");
        } else {
          EXPECT_EQ(said, "ERROR in make_help_dialog - Help file " + path +
                              ": 1 line not read as written\n"
                              "Line 1 begins with part of a byte-order mark\n");
          // The damaged marker opens no topic, so "Its text." falls into the preface and only
          // Second is listed.
          EXPECT_EQ(orven_test::list_items(help->list_box), (std::vector<std::string>{"Second"}));
        }
      }

  const std::string long_text(100000, 't');
  // A mark before a later marker keeps that line from being a topic, which leaves only First. A
  // NUL byte cuts its line there: "Its " is shown as "Its" once the end blank has gone, and the
  // second title becomes Sec.
  const struct {
    std::string contents;
    std::vector<std::string> topics;
    std::string first_text;  // "": not looked at
    std::string said;        // after "Help file PATH: "; "": nothing said
  } later[] = {
      {"/ONE First\rIts text.\r\xEF\xBB\xBF/ONE Second\rMore.\r"s,
       {"First"},
       "",
       "1 line not read as written\nLine 3 begins with a byte-order mark"},
      {"/ONE First\r\nIts \0text.\r\n/ONE Sec\0ond\r\n"s,
       {"First", "Sec"},
       "Its\n",
       "2 lines not read as written\nLine 2 holds a NUL byte\nLine 3 holds a NUL byte"},
      {"/ONE First\r" + long_text + "\r/ONE Second\r", {"First", "Second"}, long_text + "\n", ""},
  };
  for (const auto &c : later) {
    SCOPED_TRACE(c.contents.substr(0, 40));
    tXHELPER *help = nullptr;
    std::string path;
    const std::string said = load(c.contents, &help, &path);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(orven_test::list_items(help->list_box), c.topics);
    if (!c.first_text.empty()) {
      EXPECT_EQ(text_of(help->text_box), c.first_text);
    }
    // The expected message is put together only when something should be said; a file read in full
    // must leave the output empty.
    EXPECT_EQ(said, c.said.empty()
                        ? ""
                        : "ERROR in make_help_dialog - Help file " + path + ": " + c.said + "\n");
  }
  EXPECT_FALSE(zenkit_test::save_window_png(display(),
                                            XtWindow(XtParent(main()->papp->pHelp->dialog)),
                                            "zenkit_help_every_form")
                   .empty());
  // The error boxes of the named lines above the window, as a user sees them.
  EXPECT_FALSE(zenkit_test::save_window_png(display(), DefaultRootWindow(display()),
                                            "zenkit_help_every_form_screen")
                   .empty());
  // Later tests compare captured output too, so tracing is switched off again.
  set_xerror(app_, "TRACEOFF");
}

// A fifo or a directory named as the help file is refused by name at once
// (a fifo would hold the window until another program wrote to it, and the
// alarm would fail the test), and leaves no help record behind.
TEST_F(FormsTest, HelpRefusesFilesThatAreNoRegularFiles) {
  realise();
  orven_test::ScratchDir dir;
  const std::string fifo = dir.file("app.hlp"), folder = dir.file("folder.hlp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  set_xerror(app_, "TRACEON");
  // If the open blocked on the fifo, the signal would end the program after 60 seconds instead of
  // leaving the test hanging.
  alarm(60);
  // A file that opens but fails on read (the process's own memory) is
  // refused the same way, with the system's reason, instead of showing an
  // empty list of topics.
  const std::pair<std::string, std::string> cases[] = {{fifo, "Not a regular file"},
                                                       {folder, "Is a directory"},
                                                       {"/proc/self/mem", "Input/output error"}};
  for (const auto &c : cases) {
    const std::string &path = c.first;
    orven_test::StdoutCapture capture;
    EXPECT_EQ(make_help_dialog(app_, nullptr, path.c_str(), nullptr), -1) << path;
    // The message gives the path and the system's reason on lines of their own, so each case
    // checks that its own reason is passed on.
    EXPECT_EQ(capture.stop(),
              "ERROR in make_help_dialog - Unreadable help file\n" + path + "\n" + c.second + "\n");
    pump();
    EXPECT_EQ(main()->papp->pHelp, nullptr) << path;
    EXPECT_EQ(orven_test::find_widget(main()->widget1, "help"), nullptr) << path;
  }
  // Cancels the alarm; left running, it would end the program during a later test.
  alarm(0);
  set_xerror(app_, "TRACEOFF");
}

// Closed by the window manager, the help window leaves no cursor zone
// behind: the next busy state walks the zones (a freed widget there is a
// use after free, which the sanitizer build reports).
TEST_F(FormsTest, HelpClosedByWindowManagerThenBusy) {
  realise();
  orven_test::ScratchDir dir;
  std::string file = dir.file("app.hlp");
  orven_test::write_file(file, "/ONE Starting\nOpen a basin layer.\n");
  // The second round shows that the window opens again after the window manager has closed it,
  // with the same cleaning up.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(make_help_dialog(app_, nullptr, file.c_str(), nullptr), 0);
    pump();
    tXHELPER *help = main()->papp->pHelp;
    ASSERT_NE(help, nullptr);
    // Kept only to compare its address with the zones later; the widget is destroyed by then and
    // must not be touched.
    Widget dialog = help->dialog;
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(orven_test::is_viewable(XtParent(dialog)));
    zenkit_test::send_close(display(), XtWindow(XtParent(dialog)));
    pump();
    // Closing destroys the dialog but keeps the help record, whose pointer has to be null so that
    // the next call builds a new dialog.
    EXPECT_EQ(help->dialog, nullptr) << "round " << round;
    for (tXCZONE *zone = main()->papp->cursor_zone; zone != nullptr; zone = zone->prev)
      EXPECT_NE(zone->widget, dialog) << "round " << round;
    // Going busy walks the cursor zones, which is where a zone left over from the dialog would be
    // used. The ready call then ends the busy state before the next round.
    EXPECT_EQ(set_cursor_wait(app_), 0);
    pump();
    EXPECT_EQ(set_cursor_ready(app_), 0);
    pump();
  }
}

// Switched to a file without topics, the help window shows an empty list
// and an empty text pane, not the previous file's topic.
TEST_F(FormsTest, HelpFileWithoutTopicsShowsNothing) {
  realise();
  orven_test::ScratchDir dir;
  std::string topics = dir.file("app.hlp"), none = dir.file("blank.hlp");
  orven_test::write_file(topics, "/ONE Starting\nOpen a basin layer.\n");
  orven_test::write_file(none, "Only a preface, no marker line.\n");
  ASSERT_EQ(make_help_dialog(app_, nullptr, topics.c_str(), nullptr), 0);
  pump();
  tXHELPER *help = main()->papp->pHelp;
  ASSERT_NE(help, nullptr);
  ASSERT_EQ(text_of(help->text_box), "Open a basin layer.\n");
  // A file without a marker line is no error: the call returns 0 and the window stays open.
  ASSERT_EQ(make_help_dialog(app_, nullptr, none.c_str(), nullptr), 0);
  pump();
  EXPECT_TRUE(orven_test::list_items(help->list_box).empty());
  EXPECT_EQ(text_of(help->text_box), "");
  // Topics are numbered from 1, so 0 stands for none chosen.
  EXPECT_EQ(help->selection, 0);
  EXPECT_FALSE(zenkit_test::save_window_png(display(), XtWindow(XtParent(help->dialog)),
                                            "zenkit_help_no_topics")
                   .empty());
  // Back to the file with topics, its first topic shows again.
  ASSERT_EQ(make_help_dialog(app_, nullptr, topics.c_str(), nullptr), 0);
  pump();
  EXPECT_EQ(text_of(help->text_box), "Open a basin layer.\n");
}

TEST_F(FormsTest, AboutShownTwiceFromOneBuild) {
  realise();
  // The lines are joined as they stand: only the first brings its own line feed, and the null
  // pointer ends the array.
  const char *lines[] = {"Unit hydrographs\n", "for operational hydrology", nullptr};
  ASSERT_EQ(make_about_dialog(app_, lines, olkalogo), 0);
  pump();
  Widget dialog = main()->papp->pAbout->about_dialog;
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(orven_test::is_viewable(XtParent(dialog)));
  Pixmap symbol = None;
  XtVaGetValues(dialog, XmNsymbolPixmap, &symbol, NULL);
  ASSERT_NE(symbol, None);
  XmString message = nullptr;
  XtVaGetValues(dialog, XmNmessageString, &message, NULL);
  EXPECT_EQ(orven_test::compound_text(message, nullptr),
            "Unit hydrographs\nfor operational hydrology");
  XmStringFree(message);
  // "#Transparent" pixels take the shell's background.
  Pixel background = 0;
  XtVaGetValues(main()->papp->toplevel, XmNbackground, &background, NULL);
  // Reads a single pixel from the upper left corner of the logo, where its transparent colour is,
  // to see which colour was put there.
  XImage *corner = XGetImage(display(), symbol, 0, 0, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(XGetPixel(corner, 0, 0), background);
  XDestroyImage(corner);
  EXPECT_FALSE(
      zenkit_test::save_window_png(display(), XtWindow(XtParent(dialog)), "zenkit_about").empty());
  // The OK callback is called directly; it hides the dialog without destroying it, which the
  // second call relies on.
  XtCallCallbacks(dialog, XmNokCallback, nullptr);
  pump();
  EXPECT_FALSE(orven_test::is_viewable(XtParent(dialog)));
  ASSERT_EQ(make_about_dialog(app_, lines, olkalogo), 0);
  pump();
  EXPECT_EQ(main()->papp->pAbout->about_dialog, dialog);
  Pixmap again = None;
  // The same pixmap as before shows that the logo was not converted a second time.
  XtVaGetValues(dialog, XmNsymbolPixmap, &again, NULL);
  EXPECT_EQ(again, symbol);
  EXPECT_TRUE(orven_test::is_viewable(XtParent(dialog)));
}

TEST_F(FormsTest, UndeclaredPixelGivesNoSymbol) {
  realise();
  // The pixel 'x' has no colour line, so the image is refused as a whole. The conversion returns
  // None and prints nothing.
  const char *image[] = {"2 2 1 1", ". m white c #000000", "..", ".x", nullptr};
  tMONITOR *mon = main()->papp->pmon;
  StdoutCapture capture;
  EXPECT_EQ(
      xpm_to_pixmap(app_, mon->display, mon->screen, mon->colormap, mon->gc, mon->depth, image, 0),
      None);
  EXPECT_EQ(capture.stop(), "");
  const char *lines[] = {"No logo", nullptr};
  // The refused image does not stop the dialog: it is built all the same.
  ASSERT_EQ(make_about_dialog(app_, lines, image), 0);
  // Starts from 1 so that the check below notices if the resource was never written into it.
  Pixmap symbol = 1;
  XtVaGetValues(main()->papp->pAbout->about_dialog, XmNsymbolPixmap, &symbol, NULL);
  EXPECT_NE(symbol, 1u);
}

}  // namespace
