// The coordinate format and time zone dialogs with real widgets: built where
// they belong, driven by clicks, hinted, dismissed, closed and reopened.
#include "shared_dialog_check.h"

#include <Xm/ToggleB.h>

#include <cstring>

namespace {

using orven_test::drawn_in;
using orven_test::find_widget;
using orven_test::Geometry;
using orven_test::geometry_of;

// Opens the two settings dialogs on a real display and checks them through their global records,
// coord_format and time_zon. Each test fills a record, calls the opening function and takes the
// board from the record's bulletin_board field. It then compares names, positions and drawn
// pixels, and clicks toggles to see the record change with them. Closing a dialog must set
// bulletin_board back to null, while the chosen values stay in the record for the next opening.
// The fixture supplies the parent form and the captions, so it has to run before a dialog is
// opened.
bool toggle_set(Widget toggle) {
  unsigned char set = 0;
  XtVaGetValues(toggle, XmNset, &set, NULL);
  return set == XmSET;
}

class SettingsDialogTest : public orven_test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it is tested again here before
    // form_ is used.
    if (IsSkipped()) return;
    // The records are globals shared by the tests. Zeroing them gives a null bulletin_board, so a
    // dialog left by an earlier test is not taken for an open one.
    memset(&coord_format, 0, sizeof coord_format);
    memset(&time_zon, 0, sizeof time_zon);
    coord_format.parent = time_zon.parent = form_;
    coord_format.caption = "TEST Coordinate Format";
    time_zon.caption = "TEST Time Zone";
  }
  void TearDown() override {
    DialogTest::TearDown();
    memset(&coord_format, 0, sizeof coord_format);
    memset(&time_zon, 0, sizeof time_zon);
  }
};

TEST_F(SettingsDialogTest, CoordinateFormatBuiltDrivenAndDismissed) {
  // The choice is set before opening because the toggles take their first state from the record: 1
  // must show the degree form as set.
  coord_format.dms = 1;
  coordinate_format();
  Widget board = coord_format.bulletin_board;
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(std::string(XtName(board)), "coordinate_format bulletin board");
  char *title = nullptr;
  // The caption belongs to the shell around the board, so the title is read from the board's
  // parent.
  XtVaGetValues(XtParent(board), XmNtitle, &title, NULL);
  EXPECT_STREQ(title, "TEST Coordinate Format");
  Geometry frame = geometry_of(board);
  EXPECT_EQ(frame.width, 600);
  EXPECT_EQ(frame.height, 150);
  Boolean resizable = True;
  XtVaGetValues(board, XmNnoResize, &resizable, NULL);
  EXPECT_TRUE(resizable);  // noResize set

  Widget box = find_widget(board, "coordinate_format format radio box");
  Widget dms = find_widget(board, "Degree, Minutes, and Seconds");
  Widget real = find_widget(board, "Floating Point");
  Widget separator = find_widget(board, "coordinate_format separator");
  Widget dismiss = find_widget(board, "Dismiss");
  // Stops here if a lookup failed, since the geometry and toggle reads below need real widgets.
  ASSERT_TRUE(box && dms && real && separator && dismiss);
  EXPECT_EQ(geometry_of(box).x, 191);
  EXPECT_EQ(geometry_of(box).y, 20);
  Geometry line = geometry_of(separator);
  EXPECT_EQ(line.x, 20);
  EXPECT_EQ(line.y, 95);
  EXPECT_EQ(line.width, 560);
  Geometry button = geometry_of(dismiss);
  EXPECT_EQ(button.x, 480);
  EXPECT_EQ(button.y, 105);
  EXPECT_EQ(button.width, 100);
  EXPECT_TRUE(toggle_set(dms));
  EXPECT_FALSE(toggle_set(real));
  // Drawn where they belong: the toggles' texts, the line, the button.
  Geometry first = geometry_of(dms);
  // A toggle's position is relative to its radio box, which sits at 191, 20 in the board. Adding
  // the two gives the board coordinates that drawn_in reads.
  EXPECT_TRUE(drawn_in(board, 191 + first.x, 20 + first.y, first.width, first.height));
  EXPECT_TRUE(drawn_in(board, 20, 95, 560, 2));
  EXPECT_TRUE(drawn_in(board, 480, 105, 100, button.height));
  orven_test::save_screenshot("coordinate_format");

  // A second opening builds nothing.
  coordinate_format();
  EXPECT_EQ(coord_format.bulletin_board, board);

  orven_test::click_widget(real);
  EXPECT_EQ(coord_format.dms, 0);
  EXPECT_FALSE(toggle_set(dms));
  orven_test::click_widget(dms);
  EXPECT_EQ(coord_format.dms, 1);
  // Leaves Floating Point chosen, so that dms is 0 at dismissal; the reopened dialog is checked
  // against that value.
  orven_test::click_widget(real);

  // The hint callback is called directly, with no client or call data. It has to write to the
  // status label and then restore the destination that the fixture set to UM_STDOUT.
  coordinate_format_97(board, nullptr, nullptr);
  EXPECT_EQ(status(), "Select coordinate format ...");
  EXPECT_EQ(user_msg.destination, UM_STDOUT);  // put back

  orven_test::click_widget(dismiss);
  // Handles the events still queued after the click, so the closing is complete before the record
  // is examined.
  orven_test::pump_events();
  EXPECT_EQ(coord_format.bulletin_board, nullptr);
  EXPECT_EQ(coord_format.dms, 0);
  EXPECT_TRUE(manage_cursors(2, nullptr));  // the registry holds no dead dialog
  EXPECT_TRUE(manage_cursors(3, nullptr));

  // Reopened: built anew, showing the last choice.
  coordinate_format();
  ASSERT_NE(coord_format.bulletin_board, nullptr);
  EXPECT_TRUE(toggle_set(find_widget(coord_format.bulletin_board, "Floating Point")));
  // Closing through the window manager is a second way out, and it must clear the record just as
  // Dismiss does.
  orven_test::close_by_window_manager(XtParent(coord_format.bulletin_board));
  EXPECT_EQ(coord_format.bulletin_board, nullptr);
}

TEST_F(SettingsDialogTest, TimeZoneKeepsTheDifference) {
  time_zon.time_zone = 6;
  time_zon.daylight_savings = 0;
  // The difference is the zone less one hour when daylight time is on. Here it is off, so 6 stays
  // 6.
  time_zon.difference = 6;
  time_zone();
  Widget board = time_zon.bulletin_board;
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(std::string(XtName(board)), "time_zone bulletin board");
  Geometry frame = geometry_of(board);
  EXPECT_EQ(frame.width, 600);
  EXPECT_EQ(frame.height, 250);
  const char *zones[] = {"Eastern Time Zone", "Central Time Zone", "Mountain Time Zone",
                         "Pacific Time Zone"};
  for (const char *zone : zones) {
    ASSERT_NE(find_widget(board, zone), nullptr) << zone;
    // With time_zone 6 the Central toggle must be set and the other three clear.
    EXPECT_EQ(toggle_set(find_widget(board, zone)), std::string(zone) == "Central Time Zone");
  }
  Widget daylight = find_widget(board, "daylight button");
  ASSERT_NE(daylight, nullptr);
  EXPECT_EQ(geometry_of(daylight).x, 191);
  EXPECT_EQ(geometry_of(daylight).y, 155);
  EXPECT_EQ(geometry_of(find_widget(board, "time_zone separator")).y, 195);
  Geometry button = geometry_of(find_widget(board, "Dismiss"));
  EXPECT_EQ(button.x, 480);
  EXPECT_EQ(button.y, 205);
  EXPECT_FALSE(toggle_set(daylight));
  XmString label = nullptr;
  XtVaGetValues(daylight, XmNlabelString, &label, NULL);
  EXPECT_EQ(orven_test::compound_text(label, "LIST"), "Daylight Savings Time");
  // Motif hands out a copy of a label string, which the caller has to free.
  XmStringFree(label);
  EXPECT_TRUE(drawn_in(board, 191, 155, geometry_of(daylight).width, geometry_of(daylight).height));
  EXPECT_TRUE(drawn_in(board, 480, 205, 100, button.height));
  orven_test::save_screenshot("time_zone");

  // The steps build on one another, each starting from the state the previous click left. Pacific
  // with daylight off gives 8 and 8, daylight then lowers the difference to 7, and Eastern keeps
  // daylight on, giving 5 and 4.
  struct {
    const char *click;
    double zone, difference;
    unsigned char daylight;
  } steps[] = {
      {"daylight button", 6, 5, 1}, {"daylight button", 6, 6, 0},   {"Pacific Time Zone", 8, 8, 0},
      {"daylight button", 8, 7, 1}, {"Eastern Time Zone", 5, 4, 1},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.click);
    orven_test::click_widget(find_widget(board, s.click));
    // Exact comparison of doubles works because small whole numbers are represented exactly.
    EXPECT_EQ(time_zon.time_zone, s.zone);
    EXPECT_EQ(time_zon.difference, s.difference);
    EXPECT_EQ(time_zon.daylight_savings, s.daylight);
  }
  time_zone_97(board, nullptr, nullptr);
  EXPECT_EQ(status(), "Select time zone ...");

  orven_test::click_widget(find_widget(board, "Dismiss"));
  orven_test::pump_events();
  EXPECT_EQ(time_zon.bulletin_board, nullptr);

  // A zone of no toggle: none is set.
  time_zon.time_zone = 9;
  time_zone();
  ASSERT_NE(time_zon.bulletin_board, nullptr);
  for (const char *zone : zones)
    EXPECT_FALSE(toggle_set(find_widget(time_zon.bulletin_board, zone)));
  // The last step above left daylight savings at 1, and it must survive both the closing and a
  // zone without a toggle.
  EXPECT_TRUE(toggle_set(find_widget(time_zon.bulletin_board, "daylight button")));
  orven_test::close_by_window_manager(XtParent(time_zon.bulletin_board));
  EXPECT_EQ(time_zon.bulletin_board, nullptr);
}

}  // namespace
