// Texts of the shared dialogs and of the error dialog as a user reads them,
// with the small font the tests' resources give the tag "MED" and the
// medium helvetica 18 that the toolkit's resources give it: no label is
// covered by another or cut, the Part's places are kept where the texts fit,
// and a long error message is wrapped to the screen.  Compiled into one test
// program per display (24-bit and 8-bit).
#ifndef ORVEN_DIALOG_TEXTS_CHECKS_H
#define ORVEN_DIALOG_TEXTS_CHECKS_H

#include "shared_dialog_check.h"

#include <X11/IntrinsicP.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared_dialog.h"

namespace {

using orven_test::find_widget;
using orven_test::Geometry;
using orven_test::geometry_of;
using orven_test::layout_faults;

struct font_case {
  const char *name;
  int pixels;  // of the helvetica the tag stands for
};
const font_case FONTS[] = {{"small", 14}, {"medium", 18}};

std::string helvetica(int pixels) {
  return "-adobe-helvetica-medium-r-normal--" + std::to_string(pixels) + "-*-75-75-p-*-iso8859-1";
}

std::string joined(const std::vector<std::string> &faults) {
  std::string text;
  for (const std::string &fault : faults) text += fault + "\n";
  return text;
}

class DialogTextsTest : public orven_test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    if (IsSkipped()) return;
    depth_ = DefaultDepth(orven_test::x_display(), DefaultScreen(orven_test::x_display()));
    memset(&time_zon, 0, sizeof time_zon);
    memset(&coord_format, 0, sizeof coord_format);
    memset(&graphic_windo, 0, sizeof graphic_windo);
    time_zon.parent = coord_format.parent = graphic_windo.parent = form_;
    time_zon.caption = "TEST Time Zone";
    coord_format.caption = "TEST Coordinate Format";
    graphic_windo.caption = "TEST Graphic Window";
  }
  void TearDown() override {
    for (Widget board :
         {time_zon.bulletin_board, coord_format.bulletin_board, graphic_windo.bulletin_board})
      if (board != nullptr) XtDestroyWidget(XtParent(board));
    orven_test::pump_events();
    // Later tests of the program meet the tests' own fonts again.
    if (x_display_open()) {
      orven_test::use_font_for_tag(form_, "MED", helvetica(14));
      orven_test::use_font_for_tag(form_, "DEFAULT", helvetica(12));
    }
    DialogTest::TearDown();
    memset(&time_zon, 0, sizeof time_zon);
    memset(&coord_format, 0, sizeof coord_format);
    memset(&graphic_windo, 0, sizeof graphic_windo);
  }
  bool x_display_open() { return form_ != nullptr; }
  // A picture of the dialog to look at, named by display and font.
  void picture(Widget board, const std::string &name, const font_case &font) {
    std::string file = name + "_" + font.name + "_" + std::to_string(depth_) + "bit";
    EXPECT_FALSE(
        orven_test::save_window_png(XtDisplay(board), XtWindow(XtParent(board)), file).empty());
  }
  // The height of the text "Hg" in the font the board's labels get for MED.
  int med_height(Widget label) {
    XmRenderTable table = nullptr;
    XtVaGetValues(label, XmNrenderTable, &table, NULL);
    XmString text = shared_dialog_string("Hg", "MED");
    int height = XmStringHeight(table, text);
    XmStringFree(text);
    return height;
  }

  int depth_ = 0;
};

TEST_F(DialogTextsTest, TimeZoneRowsNeverCoverEachOther) {
  for (const font_case &font : FONTS) {
    SCOPED_TRACE(font.name);
    orven_test::use_font_for_tag(form_, "MED", helvetica(font.pixels));
    time_zon.time_zone = 5;
    time_zone();
    orven_test::pump_events();
    Widget board = time_zon.bulletin_board;
    ASSERT_NE(board, nullptr);
    Widget box = find_widget(board, "time_zone format radio box");
    Widget daylight = find_widget(board, "daylight button");
    ASSERT_TRUE(box && daylight);
    // The font asked for is the one the zone toggles got.
    EXPECT_GE(med_height(find_widget(board, "Eastern Time Zone")), font.pixels - 2);
    EXPECT_EQ(joined(layout_faults(board)), "");
    Geometry zones = geometry_of(box);
    EXPECT_LE(zones.y + zones.height, geometry_of(daylight).y);
    if (font.pixels == 14) {
      // Where the texts fit, the places are the Part's.
      EXPECT_EQ(geometry_of(daylight).y, 155);
      EXPECT_EQ(geometry_of(find_widget(board, "Dismiss")).y, 205);
      EXPECT_EQ(geometry_of(board).height, 250);
    }
    picture(board, "time_zone", font);
    orven_test::click_widget(find_widget(board, "Dismiss"));
    orven_test::pump_events();
    ASSERT_EQ(time_zon.bulletin_board, nullptr);
  }
}

TEST_F(DialogTextsTest, CoordinateFormatTextsWhole) {
  for (const font_case &font : FONTS) {
    SCOPED_TRACE(font.name);
    orven_test::use_font_for_tag(form_, "MED", helvetica(font.pixels));
    coordinate_format();
    orven_test::pump_events();
    Widget board = coord_format.bulletin_board;
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(joined(layout_faults(board)), "");
    picture(board, "coordinate_format", font);
    XtDestroyWidget(XtParent(board));
    orven_test::pump_events();
    ASSERT_EQ(coord_format.bulletin_board, nullptr);
  }
}

// The widest values a limit can show, written when the dialog opens and
// again as the pointer moves: each label shows its whole text.
TEST_F(DialogTextsTest, GraphicWindowValuesWhole) {
  coord_format.dms = 1;
  for (const font_case &font : FONTS) {
    SCOPED_TRACE(font.name);
    orven_test::use_font_for_tag(form_, "MED", helvetica(font.pixels));
    graphic_windo.lon = -1;
    graphic_windo.lat = 1;
    graphic_window();
    orven_test::pump_events();
    Widget board = graphic_windo.bulletin_board;
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(geometry_of(board).width, 560);  // short values fit the Part's board
    graphic_windo.first = 1;
    graphic_windo.lon = -179.9999;
    graphic_windo.lat = -89.9999;
    graphic_window_aa();
    orven_test::pump_events();
    // The empty button that takes the default has no text: the board's
    // margin puts it under the first caption, where it draws nothing.
    std::vector<std::string> faults;
    for (const std::string &fault : layout_faults(board))
      if (fault.find("graphic_window button") == std::string::npos) faults.push_back(fault);
    EXPECT_EQ(joined(faults), "");
    Widget value = find_widget(board, "graphic_window minimum longitude");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(geometry_of(value).x, 300);
    char text[32];
    ASSERT_TRUE(format_coordinate(COORDINATE_LONGITUDE, 1, 1, 0, -179.9999, text));
    XmString shown = nullptr;
    XtVaGetValues(value, XmNlabelString, &shown, NULL);
    EXPECT_EQ(orven_test::compound_text(shown, "MED"), text);
    XmStringFree(shown);
    picture(board, "graphic_window", font);
    orven_test::close_by_window_manager(XtParent(board));
    ASSERT_EQ(graphic_windo.bulletin_board, nullptr);
  }
}

// A 200-character error on a 1280-pixel screen: the dialog stays on the
// screen, its lines broken at blanks, no word lost.
TEST_F(DialogTextsTest, LongErrorWrapsToTheScreen) {
  std::string words;
  while (words.size() < 200) words += "catchment" + std::to_string(words.size()) + " ";
  words.pop_back();
  for (const font_case &font : FONTS) {
    SCOPED_TRACE(font.name);
    orven_test::use_font_for_tag(form_, "DEFAULT", helvetica(font.pixels));
    orven_test::reset_user_msg();
    user_msg.destination = UM_STATUS_LABEL;
    user_msg.top = top_;
    user_msg.parent = form_;
    user_msg.status_label = label_;
    user_msg.option = -1;
    user_msg.text = words.c_str();
    user_msg.function = "read_basin";
    user_msg.id = 3;
    orven_test::StdoutCapture quiet;
    user_message();
    quiet.stop();
    orven_test::pump_events();
    Widget dialog = find_widget(top_, "user_message error");
    ASSERT_NE(dialog, nullptr);
    Widget shell = XtParent(dialog);
    Screen *screen = XtScreen(shell);
    Position x = 0, y = 0;
    XtTranslateCoords(shell, 0, 0, &x, &y);
    Geometry frame = geometry_of(shell);
    EXPECT_GE(x, 0);
    EXPECT_LE(x + frame.width, WidthOfScreen(screen));
    EXPECT_LE(frame.width, WidthOfScreen(screen));
    XmString message = nullptr;
    XtVaGetValues(dialog, XmNmessageString, &message, NULL);
    std::string text = orven_test::compound_text(message, "DEFAULT");
    XmStringFree(message);
    std::string last_line = text.substr(text.find("MessageID: 3\n") + 13);
    EXPECT_NE(last_line.find('\n'), std::string::npos);  // broken at least once
    std::string unbroken = last_line;
    for (char &c : unbroken)
      if (c == '\n') c = ' ';
    EXPECT_EQ(unbroken, words);
    EXPECT_EQ(joined(layout_faults(dialog)), "");
    picture(dialog, "error_dialog", font);
    XtDestroyWidget(shell);
    orven_test::pump_events();
  }
}

// The wrapping itself: blanks become line breaks where a line would be too
// wide, the text's own breaks and indents stay, a word wider than the line
// is cut.  Ten pixels a character.
int ten_per_character(const std::string &line, void *) {
  return static_cast<int>(line.size()) * 10;
}

TEST(DialogWrap, BreaksAtBlanksToTheWidth) {
  struct {
    const char *text;
    int limit;
    const char *wrapped;
  } cases[] = {
      {"short", 100, "short"},
      {"one two three four", 100, "one two\nthree four"},
      {"one two three four", 70, "one two\nthree\nfour"},
      {"Module:    x\nFunction:  y", 130, "Module:    x\nFunction:  y"},
      {"  indented words here", 100, "  indented\nwords here"},
      {"abcdefghijklmnop qr", 50, "abcde\nfghij\nklmno\np qr"},
      {"", 50, ""},
      {"a\n\nb", 50, "a\n\nb"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(shared_dialog_wrap(c.text, c.limit, ten_per_character, nullptr), c.wrapped)
        << c.text << " / " << c.limit;
  }
}

}  // namespace

#endif
