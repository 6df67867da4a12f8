// Texts of the toolkit's form items as a user reads them: radio boxes keep
// their rows at the height the cursor leaves them, so the item below is not
// covered, and right-aligned or centred values end inside their boxes.
// Compiled into one test program per display (24-bit and 8-bit).
#ifndef ORVEN_FORM_TEXTS_CHECKS_H
#define ORVEN_FORM_TEXTS_CHECKS_H

#include "x_fixture.h"
#include "test_support.h"

#include <X11/IntrinsicP.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <string>
#include <vector>

#include "xinternal.h"
#include "zenkit.h"
#include "zenkit_x11_support.h"

namespace {

using orven_test::Geometry;
using orven_test::geometry_of;

std::string joined(const std::vector<std::string> &faults) {
  std::string text;
  for (const std::string &fault : faults) text += fault + "\n";
  return text;
}

class FormTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
    orven_test::StdoutCapture quiet;
    app_ = init_application(nullptr, "Form texts", 1, argv_);
    ASSERT_NE(app_, nullptr);
    ASSERT_EQ(make_application(app_), 0);
    ASSERT_EQ(xprepare_xloop(app_), 0);
    quiet.stop();
    XtCallCallbacks(main()->bigform, XmNfocusCallback, nullptr);
    pump();
  }
  void TearDown() override {
    if (app_ == nullptr) return;
    orven_test::StdoutCapture quiet;
    free_application(app_);
    quiet.stop();
  }
  void pump(int milliseconds = 150) {
    zenkit_test::pump(main()->papp->appcontext, display(), milliseconds);
  }
  tXWINDOW *main() { return static_cast<tXWINDOW *>(app_); }
  Display *display() { return main()->papp->pmon->display; }
  int depth() { return DefaultDepth(display(), DefaultScreen(display())); }
  void picture(ADDR dialog, const std::string &name) {
    Widget shell = XtParent(static_cast<tXWINDOW *>(dialog)->bigform);
    EXPECT_FALSE(zenkit_test::save_window_png(display(), XtWindow(shell),
                                              name + "_" + std::to_string(depth()) + "bit")
                     .empty());
  }

  char program_[16] = "form_texts";
  char *argv_[2] = {program_, nullptr};
  ADDR app_ = nullptr;
};

// A several-of-many box with an empty-label row, between a plain box and a
// scale: every row keeps the height of the plain box's rows, the box ends
// where the cursor put the next item, and the scale's value shows.
TEST_F(FormTextsTest, RadioBoxWithABlankRowKeepsItsRows) {
  ADDR d = init_dialog(app_, "W", "Radio rows");
  tXWINDOW *w = static_cast<tXWINDOW *>(d);
  tXBUTTON plain[] = {{0, 0, "", nullptr, nullptr},
                      {1, 1, "Rain", nullptr, nullptr},
                      {2, 0, "Hail", nullptr, nullptr},
                      {3, 1, "Snow", nullptr, nullptr},
                      {0, 0, nullptr, nullptr, nullptr}};
  tXBUTTON blank[] = {{0, 0, "", nullptr, nullptr},
                      {1, 1, "Rain", nullptr, nullptr},
                      {2, 0, "", nullptr, nullptr},
                      {3, 1, "Snow", nullptr, nullptr},
                      {0, 0, nullptr, nullptr, nullptr}};
  ASSERT_GT(add_radiobox(d, "M", nullptr, plain), 0);
  int16_t top = w->nPos.y;
  int boxed = add_radiobox(d, "M", nullptr, blank);
  ASSERT_GT(boxed, 0);
  int16_t next = w->nPos.y;
  EXPECT_EQ(next - top, 31 * 2 + 35);
  int scale = add_scalebar(d, "M", nullptr, 0, 100, 25, 0);
  ASSERT_GT(scale, 0);
  ASSERT_EQ(make_dialog(d), 0);
  pump(300);
  const int row_height = geometry_of(plain[1].button).height;
  for (int row = 1; row <= 3; ++row)
    EXPECT_EQ(geometry_of(blank[row].button).height, row_height) << "row " << row;
  Geometry box = geometry_of(*get_bullet_widget_ptr(d, boxed));
  // The box stands at the row's y - 5 and may reach the next row's y - 5.
  EXPECT_LE(box.y + box.height, next - 5 + 5);
  Geometry slider = geometry_of(*get_bullet_widget_ptr(d, scale));
  EXPECT_GE(slider.y + 10, box.y + box.height - 5);
  EXPECT_EQ(joined(orven_test::layout_faults(w->bigform)), "");
  picture(d, "zenkit_radio_rows");
}

// Read-only values of every width letter, right-aligned and centred: the
// last character ends inside the field's visible area.
TEST_F(FormTextsTest, AlignedValuesEndInsideTheirBoxes) {
  ADDR d = init_dialog(app_, "W", "Aligned values");
  tXWINDOW *w = static_cast<tXWINDOW *>(d);
  const char *keys[] = {"P]", "M]", "L]", "P|"};
  const char *values[] = {"12.5", "1234.5678", "-179.99999", "8", "1,234,567.0", "0.000123"};
  std::vector<int> items;
  for (const char *key : keys) {
    for (const char *value : values) items.push_back(add_textbox(d, key, value, 0));
    bulletin(d, "NEXTCOL", nullptr);
  }
  ASSERT_EQ(make_dialog(d), 0);
  pump(300);
  size_t k = 0;
  for (const char *key : keys)
    for (const char *value : values) {
      Widget field = *get_bullet_widget_ptr(d, items[k++]);
      char *text = XmTextFieldGetString(field);
      std::string shown = text;
      XtFree(text);
      EXPECT_EQ(shown.substr(shown.find_first_not_of(' ')), value) << key;
    }
  EXPECT_EQ(joined(orven_test::layout_faults(w->bigform)), "");
  picture(d, "zenkit_aligned_values");
}

// A 200-character report in the toolkit's error dialog (helvetica 18): the
// dialog stays on the screen, its text broken at blanks, no word lost.
TEST_F(FormTextsTest, LongErrorWrapsToTheScreen) {
  std::string words;
  while (words.size() < 200) words += "subbasin" + std::to_string(words.size()) + " ";
  words.pop_back();
  ASSERT_EQ(xerror1(main(), "read_basin", words.c_str()), 0);
  pump(300);
  Widget dialog = nullptr;
  Widget form = main()->bigform;
  for (Cardinal i = 0; i < form->core.num_popups && dialog == nullptr; ++i) {
    CompositeWidget shell = reinterpret_cast<CompositeWidget>(form->core.popup_list[i]);
    for (Cardinal j = 0; j < shell->composite.num_children; ++j)
      if (XmIsMessageBox(shell->composite.children[j])) dialog = shell->composite.children[j];
  }
  ASSERT_NE(dialog, nullptr);
  Widget shell = XtParent(dialog);
  Position x = 0, y = 0;
  XtTranslateCoords(shell, 0, 0, &x, &y);
  const int screen_width = WidthOfScreen(XtScreen(shell));
  EXPECT_GE(x, 0);
  EXPECT_LE(x + geometry_of(shell).width, screen_width);
  XmString message = nullptr;
  XtVaGetValues(dialog, XmNmessageString, &message, NULL);
  std::string text = orven_test::compound_text(message, "MED");
  XmStringFree(message);
  EXPECT_NE(text.find('\n'), std::string::npos);
  for (char &c : text)
    if (c == '\n') c = ' ';
  EXPECT_EQ(text, words);
  EXPECT_EQ(joined(orven_test::layout_faults(dialog)), "");
  EXPECT_FALSE(zenkit_test::save_window_png(display(), XtWindow(shell),
                                            "zenkit_error_" + std::to_string(depth()) + "bit")
                   .empty());
  XtDestroyWidget(shell);
  pump();
}

}  // namespace

#endif
