// The graphic window and widget window dialogs with real widgets: the rubber
// band read back from the map pixmap, the limits shown and kept, the scroll
// bars driven with clicks.
#include "shared_dialog_check.h"

#include "layer_fixture.h"
#include "shared_dialog.h"

#include <Xm/List.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>

#include <cstring>
#include <vector>

namespace {

using orven_test::drawn_in;
using orven_test::find_widget;
using orven_test::Geometry;
using orven_test::geometry_of;

// Makes the expected text with the same format_coordinate that the program offers, so the tests
// check which value a label shows and not how it is written. The three fixed arguments have to
// agree with those of the dialog.
std::string coordinate(int latitude, double value) {
  char text[32];
  format_coordinate(latitude, 1, 1, 0, value, text);
  return text;
}

// Reads a label's text under the font tag MED. XtVaGetValues returns a copy of a compound string,
// which the caller must free.
std::string label_med(Widget label) {
  XmString string = nullptr;
  XtVaGetValues(label, XmNlabelString, &string, NULL);
  std::string text = orven_test::compound_text(string, "MED");
  XmStringFree(string);
  return text;
}

class GraphicWindowTest : public orven_test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    if (IsSkipped()) return;
    Display *display = XtDisplay(drawing_);
    const int screen = DefaultScreen(display);
    const int depth = DefaultDepth(display, screen);
    // The band is read back from this pixmap. A new pixmap has undefined contents, so it is filled
    // with white before pixels can be counted. Its depth must match the screen's, because it is
    // used together with the window.
    pixmap_ = XCreatePixmap(display, XtWindow(drawing_), 200, 150, static_cast<unsigned>(depth));
    white_ = WhitePixel(display, screen);
    GC gc = XCreateGC(display, pixmap_, 0, nullptr);
    XSetForeground(display, gc, white_);
    XFillRectangle(display, pixmap_, gc, 0, 0, 200, 150);
    XFreeGC(display, gc);
    int formats = 0;
    XPixmapFormatValues *list = XListPixmapFormats(display, &formats);
    // Bits per pixel are not the same as depth: a depth of 24 is often stored in 32 bits. The
    // server's format list gives the right value, and the dialog chooses the band's colour by it.
    for (int k = 0; k < formats; ++k)
      if (list[k].depth == depth) displa.bits_per_pixel = static_cast<char>(list[k].bits_per_pixel);
    XFree(list);
    displa.parent_display = display;
    displa.drawable = XtWindow(drawing_);
    displa.pixmap = pixmap_;
    displa.width = 200;
    displa.height = 150;
    displa.colormap = DefaultColormap(display, screen);
    displa.colors[0] = 0x0000ff;
    // The upper left corner is 100 west, 40 north, and a pixel is 0.1 degree. The 200 x 150 pixmap
    // so reaches from -100 to -80 in longitude and from 40 down to 25 in latitude.
    displa.min_lon = -100;
    displa.max_lat = 40;
    displa.x_axis_resolution = displa.y_axis_resolution = 0.1;
    displa.region = 1;
    memset(&graphic_windo, 0, sizeof graphic_windo);
    graphic_windo.parent = form_;
    graphic_windo.caption = "TEST Graphic Window";
    coord_format.dms = 1;
  }
  void TearDown() override {
    // The dialog goes first, while the pixmap and graphic_windo are still valid, because closing
    // it may erase a band from the pixmap. The parent of the board is the shell, so the whole
    // window is destroyed.
    if (graphic_windo.bulletin_board) XtDestroyWidget(XtParent(graphic_windo.bulletin_board));
    if (pixmap_) XFreePixmap(orven_test::x_display(), pixmap_);
    DialogTest::TearDown();
    memset(&graphic_windo, 0, sizeof graphic_windo);
  }
  unsigned long pixel(int x, int y) {
    XImage *image = XGetImage(displa.parent_display, pixmap_, x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return value;
  }
  // Pixels of the pixmap other than white.
  int marked() {
    // Fetches the whole pixmap in one request; asking through pixel() would take 30,000.
    XImage *image = XGetImage(displa.parent_display, pixmap_, 0, 0, 200, 150, AllPlanes, ZPixmap);
    int count = 0;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) count += XGetPixel(image, x, y) != white_;
    XDestroyImage(image);
    return count;
  }
  // Plays a pointer movement: sets the position in degrees and in pixels, then lets the dialog
  // update itself. For -97, 36 the pixel is 30, 40. The 1e-9 keeps a quotient that falls just
  // below a whole number, such as 29.9999999999, from being cut to 29. Latitude is subtracted from
  // the top edge, since y grows downwards.
  void move(double lon, double lat) {
    graphic_windo.lon = lon;
    graphic_windo.lat = lat;
    graphic_windo.secondx =
        static_cast<int>((lon - displa.min_lon) / displa.x_axis_resolution + 1e-9);
    graphic_windo.secondy =
        static_cast<int>((displa.max_lat - lat) / displa.y_axis_resolution + 1e-9);
    graphic_window_aa();
  }
  Widget value_label(const char *which) {
    return find_widget(graphic_windo.bulletin_board, std::string("graphic_window ") + which);
  }

  Pixmap pixmap_ = 0;
  unsigned long white_ = 0;
};

TEST_F(GraphicWindowTest, RegionDraggedSouthWestWithItsRubberBand) {
  graphic_windo.lon = -95.5;
  graphic_windo.lat = 37.25;
  graphic_window();
  Widget board = graphic_windo.bulletin_board;
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(graphic_windo.first, 1);
  Geometry frame = geometry_of(board);
  EXPECT_EQ(frame.width, 560);
  EXPECT_EQ(frame.height, 140);
  const char *captions[] = {
      "Minimum Longitude:", "Maximum Longitude:", "Minimum Latitude:", "Maximum Latitude:"};
  const char *values[] = {"minimum longitude", "maximum longitude", "minimum latitude",
                          "maximum latitude"};
  // The rows are 25 pixels apart, starting at 20, so the third is at 70. Besides the positions,
  // drawn_in checks that something was really painted there.
  for (int k = 0; k < 4; ++k) {
    Widget caption = find_widget(board, captions[k]);
    Widget value = value_label(values[k]);
    ASSERT_TRUE(caption && value) << captions[k];
    EXPECT_EQ(geometry_of(caption).x, 125);
    EXPECT_EQ(geometry_of(caption).y, 20 + 25 * k);
    EXPECT_EQ(geometry_of(value).x, 300);
    EXPECT_EQ(geometry_of(value).y, 20 + 25 * k);
    EXPECT_TRUE(drawn_in(board, 125, 20 + 25 * k, geometry_of(caption).width, 15));
    EXPECT_TRUE(drawn_in(board, 300, 20 + 25 * k, geometry_of(value).width, 15));
  }
  // No corner is fixed yet, so the pointer's position serves as minimum and maximum at once.
  EXPECT_EQ(label_med(value_label("minimum longitude")), coordinate(COORDINATE_LONGITUDE, -95.5));
  EXPECT_EQ(label_med(value_label("maximum latitude")), coordinate(COORDINATE_LATITUDE, 37.25));
  EXPECT_NE(label_med(value_label("maximum latitude")).find('\xB0'), std::string::npos);
  EXPECT_EQ(label_med(value_label("maximum latitude"))[0], '~');
  orven_test::save_screenshot("graphic_window");
  graphic_window_97(board, nullptr, nullptr);
  EXPECT_EQ(status(), "Position cursor on processing region corners and press mouse button ...");

  // The caller fixes the first corner; the pointer goes south-west.
  graphic_windo.first = 0;
  // With -1 no band counts as drawn, so the first move has none to erase; afterwards the field
  // reads 1.
  graphic_windo.drawn = -1;
  move(-97, 36);
  // The pointer lies west and south of the first corner, so its values become the minima while the
  // corner's -95.5 and 37.25 become the maxima.
  EXPECT_EQ(graphic_windo.min_lon, -97);
  EXPECT_EQ(graphic_windo.max_lon, -95.5);
  EXPECT_EQ(graphic_windo.min_lat, 36);
  EXPECT_EQ(graphic_windo.max_lat, 37.25);
  // The first corner in pixels: (-95.5 + 100) / 0.1 = 45, and (40 - 37.25) / 0.1 = 27.5, cut to
  // 27.
  EXPECT_EQ(graphic_windo.firstx, 45);
  EXPECT_EQ(graphic_windo.firsty, 27);
  EXPECT_EQ(graphic_windo.drawn, 1);
  EXPECT_EQ(label_med(value_label("minimum longitude")), coordinate(COORDINATE_LONGITUDE, -97));
  EXPECT_EQ(label_med(value_label("maximum longitude")), coordinate(COORDINATE_LONGITUDE, -95.5));
  EXPECT_EQ(label_med(value_label("minimum latitude")), coordinate(COORDINATE_LATITUDE, 36));

  // The band: the grey cell xor white on the outline (30..45 x 27..40).
  XColor grey;
  grey.red = grey.green = grey.blue = 20000;
  // Asking for the same shade yields the cell that the dialog draws with. The band is combined
  // with the map by exclusive or, so its pixels on white are white xor that cell.
  ASSERT_TRUE(XAllocColor(displa.parent_display, displa.colormap, &grey));
  const unsigned long band = white_ ^ grey.pixel;
  EXPECT_EQ(pixel(30, 27), band);
  EXPECT_EQ(pixel(45, 40), band);
  EXPECT_EQ(pixel(37, 27), band);
  EXPECT_EQ(pixel(30, 33), band);
  EXPECT_EQ(pixel(37, 33), white_);  // inside
  // The band spans 15 pixels across and 13 down, which makes 56 outline pixels with each corner
  // counted once. A pixel drawn twice would turn white again and lower the count.
  EXPECT_EQ(marked(), 2 * 15 + 2 * 13);

  // A limit that does not change keeps its label as it is.
  shared_dialog_set_label(value_label("maximum longitude"), "kept");
  move(-97.5, 35.5);
  EXPECT_EQ(label_med(value_label("maximum longitude")), "kept");
  EXPECT_EQ(label_med(value_label("minimum longitude")), coordinate(COORDINATE_LONGITUDE, -97.5));
  // The pointer is now at 25, 45, so the sides measure 20 and 18. Remains of the old band would
  // raise the count above 76.
  EXPECT_EQ(marked(), 2 * 20 + 2 * 18);  // the old band erased, the new one drawn

  // Back to the first corner: the band is erased.
  graphic_windo.first = 1;
  graphic_window_aa();
  EXPECT_EQ(graphic_windo.drawn, 0);
  EXPECT_EQ(marked(), 0);

  // Closing with a band on the map takes it away.
  graphic_windo.first = 0;
  graphic_windo.drawn = -1;
  move(-99, 39);
  EXPECT_GT(marked(), 0);
  orven_test::close_by_window_manager(XtParent(board));
  EXPECT_EQ(marked(), 0);
  EXPECT_EQ(graphic_windo.bulletin_board, nullptr);
  // The parent has to survive the close, since the dialog is built over it when opened again.
  EXPECT_EQ(graphic_windo.parent, form_);
  EXPECT_EQ(graphic_windo.first, 1);
  EXPECT_EQ(graphic_windo.drawn, 0);
  EXPECT_TRUE(manage_cursors(2, nullptr));
  EXPECT_TRUE(manage_cursors(3, nullptr));
}

// Opened again after the window manager closed it, the dialog is built
// over the parent the caller gave; with no parent at all it is refused with
// a report, and the program goes on.
TEST_F(GraphicWindowTest, OpensAgainAfterCloseAndRefusesWithoutParent) {
  for (int round = 0; round < 3; ++round) {
    graphic_window();
    Widget board = graphic_windo.bulletin_board;
    ASSERT_NE(board, nullptr) << "round " << round;
    // Between the board and the form stands the dialog's shell, hence two steps up.
    EXPECT_EQ(XtParent(XtParent(board)), form_);
    orven_test::pump_events();
    EXPECT_TRUE(orven_test::is_viewable(XtParent(board)));
    orven_test::close_by_window_manager(XtParent(board));
    EXPECT_EQ(graphic_windo.bulletin_board, nullptr);
  }
  graphic_windo.parent = nullptr;
  orven_test::StdoutCapture capture;
  graphic_window();
  std::string out = capture.stop();
  EXPECT_EQ(graphic_windo.bulletin_board, nullptr);
  EXPECT_NE(out.find("No parent window for the graphic window dialog"), std::string::npos) << out;
  EXPECT_NE(out.find("graphic_window"), std::string::npos) << out;
}

TEST_F(GraphicWindowTest, EightBitDisplaysUseTheFirstColourCell) {
  // Forces the 8-bit choice of colour on whatever display the test runs on. The pixmap keeps its
  // real depth.
  displa.bits_per_pixel = 8;
  graphic_windo.lon = -99;
  graphic_windo.lat = 39;
  graphic_window();
  ASSERT_NE(graphic_windo.bulletin_board, nullptr);
  graphic_windo.first = 0;
  graphic_windo.drawn = -1;
  move(-98, 38);
  EXPECT_EQ(pixel(10, 10), white_ ^ displa.colors[0]);
  // Drawing the same rectangle again erases it.
  graphic_windo.drawn = 0;
  // With drawn at 0 the call does not erase before it draws. The corners are unchanged, so the
  // second exclusive or cancels the first and the map is white again.
  graphic_window_aa();
  EXPECT_EQ(marked(), 0);
}

// Fixture for the dialog with the scroll bars. The helpers find a widget by a name put together
// from row, part and kind, for example "widget_window minimum longitude degrees text", so they
// need the dialog to be open.
class WidgetWindowTest : public orven_test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    if (IsSkipped()) return;
    memset(&widget_windo, 0, sizeof widget_windo);
    widget_windo.parent = form_;
    widget_windo.caption = "TEST Widget Window";
  }
  void TearDown() override {
    if (widget_windo.bulletin_board) XtDestroyWidget(XtParent(widget_windo.bulletin_board));
    DialogTest::TearDown();
    memset(&widget_windo, 0, sizeof widget_windo);
  }
  Widget part(const char *row, const char *part, const char *kind) {
    return find_widget(widget_windo.bulletin_board,
                       std::string("widget_window ") + row + " " + part + " " + kind);
  }
  std::string text(const char *row, const char *which) {
    // The text field returns a copy that must be released with XtFree, so it is moved into a
    // string first.
    char *value = XmTextFieldGetString(part(row, which, "text"));
    std::string result = value;
    XtFree(value);
    return result;
  }
  int value(const char *row, const char *which) {
    // Starts at -1 so that a read that sets nothing is not taken for a bar standing at 0.
    int v = -1;
    XtVaGetValues(part(row, which, "scroll bar"), XmNvalue, &v, NULL);
    return v;
  }
};

TEST_F(WidgetWindowTest, BuiltWithTheDefaultRegionAndDrivenByItsScrollBars) {
  widget_windo.min_lon = -80;  // not from a layer: the dialog shows the default
  widget_window();
  Widget board = widget_windo.bulletin_board;
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(geometry_of(board).width, 620);
  EXPECT_EQ(geometry_of(board).height, 260);
  EXPECT_EQ(widget_windo.min_lon, -80);  // the record is not changed

  const char *rows[] = {"minimum longitude", "maximum longitude", "minimum latitude",
                        "maximum latitude"};
  const char *parts[] = {"degrees", "minutes", "seconds"};
  const int text_x[] = {200, 339, 478}, bar_x[] = {202, 341, 480};
  // The rows are 55 pixels apart and the columns 139, with a bar 37 below its field: in the third
  // row the fields are at 130 and the bars at 167.
  for (int r = 0; r < 4; ++r) {
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(std::string(rows[r]) + " " + parts[p]);
      Widget field = part(rows[r], parts[p], "text"), bar = part(rows[r], parts[p], "scroll bar");
      ASSERT_TRUE(field && bar);
      EXPECT_EQ(geometry_of(field).x, text_x[p]);
      EXPECT_EQ(geometry_of(field).y, 20 + 55 * r);
      EXPECT_EQ(geometry_of(field).width, 119);
      EXPECT_EQ(geometry_of(bar).x, bar_x[p]);
      EXPECT_EQ(geometry_of(bar).y, 57 + 55 * r);
      EXPECT_EQ(geometry_of(bar).width, 115);
      Boolean editable = True;
      int maximum = 0, slider = 0, page = 0;
      XtVaGetValues(field, XmNeditable, &editable, NULL);
      XtVaGetValues(bar, XmNmaximum, &maximum, XmNsliderSize, &slider, XmNpageIncrement, &page,
                    NULL);
      EXPECT_FALSE(editable);
      // A Motif scroll bar reaches its maximum less the slider size. That gives 69 - 10 = 59 for
      // minutes and seconds, 209 - 30 = 179 for longitude and 104 - 15 = 89 for latitude.
      EXPECT_EQ(maximum, p > 0 ? 69 : r < 2 ? 209 : 104);
      EXPECT_EQ(slider, p > 0 ? 10 : r < 2 ? 30 : 15);
      EXPECT_EQ(page, 10);
      EXPECT_TRUE(drawn_in(board, text_x[p], 20 + 55 * r, 119, 10));
    }
    Widget caption = find_widget(board, r == 0   ? "Minimum Longitude"
                                        : r == 1 ? "Maximum Longitude"
                                        : r == 2 ? "Minimum Latitude"
                                                 : "Maximum Latitude");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(geometry_of(caption).x, 20);
    EXPECT_EQ(geometry_of(caption).y, 25 + 55 * r);
    EXPECT_TRUE(drawn_in(board, 20, 25 + 55 * r, geometry_of(caption).width, 12));
  }
  // The rows show longitudes without their sign, so the smallest number belongs to the eastern
  // limit: the minimum row shows max_lon and the maximum row shows min_lon.
  EXPECT_EQ(text("minimum longitude", "degrees"), "000\xB0");
  EXPECT_EQ(text("maximum longitude", "degrees"), "179\xB0");
  EXPECT_EQ(text("maximum longitude", "minutes"), "59\xB4");
  EXPECT_EQ(text("maximum latitude", "seconds"), "59\xB4\xB4");
  orven_test::save_screenshot("widget_window");

  // A click in the trough right of the slider pages the degrees up by 10:
  // the minimum-longitude row is the region's eastern limit.
  orven_test::click_widget(part("minimum longitude", "degrees", "scroll bar"));
  EXPECT_EQ(value("minimum longitude", "degrees"), 10);
  EXPECT_EQ(text("minimum longitude", "degrees"), "010\xB0");
  EXPECT_EQ(widget_windo.max_lon, -10);
  // The first movement of a bar replaces the whole record with what the bars show, so the -80 set
  // at the start is gone.
  EXPECT_DOUBLE_EQ(widget_windo.min_lon, -(179 + 59 / 60.0 + 59 / 3600.0));

  // The bar set to 100 by the program: max_lon follows with the row's parts.
  XmScrollBarSetValues(part("minimum longitude", "seconds", "scroll bar"), 30, 10, 1, 10, True);
  // The last argument, True, runs the bar's callback as a user's movement would; without it the
  // record would not follow. The minutes stand at 0 and the seconds at 30, which gives 100 + 30 /
  // 3600 degrees west.
  XmScrollBarSetValues(part("minimum longitude", "degrees", "scroll bar"), 100, 30, 1, 10, True);
  EXPECT_DOUBLE_EQ(widget_windo.max_lon, -(100 + 30 / 3600.0));

  widget_window_97(board, nullptr, nullptr);
  EXPECT_EQ(status(), "Use scroll bars to define the processing region limits ...");
  orven_test::close_by_window_manager(XtParent(board));
  EXPECT_EQ(widget_windo.bulletin_board, nullptr);
  EXPECT_TRUE(manage_cursors(2, nullptr));
}

TEST_F(WidgetWindowTest, RefreshKeepsWholeSecondsAndNoSelectionGivesTheDefault) {
  // With this flag set, the dialog takes its limits from the record and not from the default
  // region.
  widget_windo.file_selected = 1;
  widget_windo.min_lon = -101.25;
  widget_windo.max_lon = -95.0;
  widget_windo.min_lat = 30 + 7 / 3600.0;
  widget_windo.max_lat = 40.5;
  widget_window();
  ASSERT_NE(widget_windo.bulletin_board, nullptr);
  // 30 + 7 / 3600 has no exact binary form, so simply cutting off the fraction could show 06.
  EXPECT_EQ(text("minimum latitude", "seconds"), "07\xB4\xB4");
  EXPECT_EQ(text("minimum longitude", "degrees"), "095\xB0");
  // The western limit, 101.25 degrees, is 101 degrees and 15 minutes, and it appears in the
  // maximum row.
  EXPECT_EQ(text("maximum longitude", "minutes"), "15\xB4");
  EXPECT_EQ(value("maximum latitude", "minutes"), 30);

  // A region with fractions of a second, refreshed into the open dialog,
  // ends at the nearest whole second.
  widget_windo.min_lat = 30 + 7.4 / 3600.0;
  widget_windo.max_lat = 40 + 0.6 / 3600.0;
  widget_window_02();
  // The refresh writes the rounded limits back into the record: 7.4 seconds become 7, and 0.6
  // become 1.
  EXPECT_DOUBLE_EQ(widget_windo.min_lat, 30 + 7 / 3600.0);
  EXPECT_DOUBLE_EQ(widget_windo.max_lat, 40 + 1 / 3600.0);
  EXPECT_DOUBLE_EQ(widget_windo.min_lon, -101.25);

  // Nothing selected in the list: the default region, shown at once.
  Widget list = XmCreateScrolledList(form_, const_cast<char *>("layers"), nullptr, 0);
  XtManageChild(list);
  ASSERT_TRUE(orven_test::quietly([&] { return update_widget_window(1, list); }));
  EXPECT_EQ(widget_windo.file_selected, 0);
  // The default western limit is 179 degrees, 59 minutes and 59 seconds, about 179.99972, hence
  // the small tolerance.
  EXPECT_NEAR(widget_windo.min_lon, -179.99972, 1e-5);
  EXPECT_EQ(widget_windo.max_lon, 0);
  EXPECT_EQ(widget_windo.min_lat, 0);
  EXPECT_NEAR(widget_windo.max_lat, 89.99972, 1e-5);
  EXPECT_EQ(text("maximum longitude", "degrees"), "179\xB0");
  EXPECT_EQ(text("minimum latitude", "seconds"), "00\xB4\xB4");

  // A selected item that is blank is no layer name.
  XmString blank = XmStringCreate(const_cast<char *>("   "), const_cast<char *>("LIST"));
  XmListAddItem(list, blank, 0);
  XmStringFree(blank);
  XmListSelectPos(list, 1, False);
  // A value unlike the default's, to show that a refused name leaves the record as it was.
  widget_windo.min_lon = -5;
  EXPECT_FALSE(orven_test::quietly([&] { return update_widget_window(1, list); }));
  EXPECT_EQ(user_msg.option, 425);
  EXPECT_STREQ(user_msg.function, "update_widget_window");
  EXPECT_EQ(widget_windo.min_lon, -5);
}

}  // namespace
