// Graph windows on a real display: the window's parts, curves and axes read
// back from the canvas pixmap, point picks and the vertical bar driven by
// XTEST clicks and keys, priming at the first exposure, and a resize.
#include "x_fixture.h"

#include <X11/keysym.h>
#include <X11/IntrinsicP.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <Xm/MessageB.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/canvas_x11_support.h"

namespace {

using canvas_test::CanvasInput;
using canvas_test::GraphApp;
using canvas_test::Pixels;
using canvas_test::read_pixels;
using orven_test::StdoutCapture;

// Fixture for one application and one graph window. SetUp only checks for a display and each test
// calls open() itself, because FirstExposurePrimesTheCanvas needs the window made without focus. A
// skip in SetUp keeps the test body from running, but TearDown still runs, so it has to cope with
// null members.
class GraphsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
  }
  void open(bool focus = true) {
    // The process id and the test name go into the title, so windows of test programs running at
    // the same time on one display can be told apart.
    std::string title = "Graphs " + std::to_string(getpid()) + " " +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    app_.reset(new GraphApp(title, focus));
    ASSERT_NE(app_->handle(), nullptr);
    graphs_ = app_->open_graphs(title + " window");
    ASSERT_NE(graphs_, nullptr);
    window_ = static_cast<tXWINDOW *>(graphs_);
    canvas_ = xget_xcanvas_structure(window_, nullptr);
    ASSERT_NE(canvas_, nullptr);
  }
  void TearDown() override {
    // The picture must be taken before app_.reset(), which ends the application. The window is
    // checked first because a test may have failed before the window was made or after it was
    // freed.
    if (HasFailure() && window_ != nullptr && xwindow_is_live(window_))
      zenkit_test::save_window_png(app_->display(), XtWindow(XtParent(window_->bigform)),
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    app_.reset();
  }
  void ranges(const char *min_x, const char *max_x, const char *min_y, const char *max_y) {
    // A range key that passes the opposite end drags that end along: on 0 to 10, MINX 12 gives 12
    // to 12, and MAXX 20 then gives 12 to 20. Setting each minimum before its maximum therefore
    // yields the wanted range from any earlier one, as long as low is below high.
    ASSERT_EQ(set_graphs_data(graphs_, "MINX", min_x), 0);
    ASSERT_EQ(set_graphs_data(graphs_, "MAXX", max_x), 0);
    ASSERT_EQ(set_graphs_data(graphs_, "MINY", min_y), 0);
    ASSERT_EQ(set_graphs_data(graphs_, "MAXY", max_y), 0);
  }
  Pixels pixmap() {
    // Read from the off-screen pixmap, so the result does not depend on whether other windows
    // cover the canvas.
    return read_pixels(app_->display(), canvas_->pixmap, canvas_->wdth, canvas_->hght);
  }
  // The canvas window as the user sees it, read while nothing covers it.
  Pixels screen() {
    Display *display = app_->display();
    // The server stays held from here to release_server, so other clients cannot cover the window
    // again before it is read. An early return in between would leave the display held.
    orven_test::raise_and_hold(XtParent(window_->bigform));
    // What another window covered comes back from the pixmap at its exposure.
    app_->pump(150);
    Pixels pixels = read_pixels(display, canvas_->window, canvas_->wdth, canvas_->hght);
    orven_test::release_server(display);
    // Waits until the server has processed the release, so that other clients, a window manager
    // among them, can go on before the test does.
    XSync(display, False);
    return pixels;
  }
  tXGRAPHS *graphs() { return window_->pGraphs; }

  // Owns the application. The three pointers below are borrowed from its records and must not be
  // used once app_ is reset.
  std::unique_ptr<GraphApp> app_;
  ADDR graphs_ = nullptr;
  tXWINDOW *window_ = nullptr;
  tXCANVAS *canvas_ = nullptr;
};

TEST_F(GraphsTest, WindowHasMenubarFramedCanvasAndStatusBarWithoutPosition) {
  open();
  EXPECT_EQ(window_->eUsage, XUSE_GRAPHS);
  EXPECT_EQ(window_->cResize, 'N');
  EXPECT_TRUE(XtIsManaged(window_->pMenubar->menubar));
  EXPECT_TRUE(XtIsManaged(window_->pStatbar->statbar));
  EXPECT_NE(window_->pStatbar->msg_text, nullptr);
  EXPECT_EQ(window_->pStatbar->pos_frame, nullptr);
  EXPECT_EQ(window_->pStatbar->pos_text, nullptr);
  // XtVaGetValues writes through the address in the resource's own size, so the variables need
  // exactly these types: unsigned char for the shadow type and Dimension for the thickness.
  unsigned char shadow = 0;
  Dimension thickness = 0;
  XtVaGetValues(canvas_->frame, XmNshadowType, &shadow, XmNshadowThickness, &thickness, NULL);
  EXPECT_EQ(shadow, XmSHADOW_IN);
  EXPECT_EQ(thickness, 2);
  EXPECT_EQ(XtParent(canvas_->widget), canvas_->frame);
  EXPECT_EQ(canvas_->bullet->aa_bull, XOBJ_CANVAS);
  EXPECT_EQ(canvas_->bullet->widget2, canvas_->widget);
  EXPECT_EQ(canvas_->mgn.x, 16);
  // Made on a running, focused application: primed at once, at its size.
  Dimension width = 0, height = 0;
  XtVaGetValues(canvas_->widget, XmNwidth, &width, XmNheight, &height, NULL);
  EXPECT_EQ(canvas_->wdth, width);
  EXPECT_EQ(canvas_->hght, height);
  EXPECT_GT(width, 300);
  EXPECT_NE(canvas_->pixmap, 0u);
  EXPECT_EQ(canvas_->window, XtWindow(canvas_->widget));
  EXPECT_TRUE(window_->bCalled1);

  // Canvas keys: TITLE, "" and unknown keys change nothing.
  for (const char *key : {"TITLE", "", "SOMETHING"})
    EXPECT_EQ(set_canvas_data(graphs_, key, "12"), 0) << key;
  EXPECT_EQ(set_canvas_data(graphs_, "CURSOR", "HAND"), 0);
  EXPECT_EQ(set_canvas_data(graphs_, "HGHT", nullptr), 0);
  // Refusals: a window without canvas, the main window's usage.
  StdoutCapture capture;
  // The codes tell the refusals apart: -5 for a window that has no graph canvas, -3 for a negative
  // count, -4 for a curve asked for (66 is 0x40 | 2) with null points, and -1 for a null window.
  // Null points are accepted when no curve bit is set, as with 8.
  EXPECT_EQ(clear_graphs(app_->handle()), -5);
  EXPECT_EQ(draw_graphs(app_->handle(), 8, 0, nullptr), -5);
  EXPECT_EQ(draw_graphs(graphs_, 8, -1, nullptr), -3);
  EXPECT_EQ(draw_graphs(graphs_, 66, 3, nullptr), -4);
  EXPECT_EQ(draw_graphs(nullptr, 8, 0, nullptr), -1);
  EXPECT_EQ(clear_graphs(graphs_), 0);
  capture.stop();
}

TEST_F(GraphsTest, CurvesAndAxesWhereTheMappingPutsThemErasedAgain) {
  open();
  // The axis ends on a whole tick: 95 with a step of 20 takes 5 pieces and reaches 100, while 10
  // is already an end and stays.
  ranges("0.0", "10", "0.0", "95");
  EXPECT_EQ(graphs()->news.e, 10);
  EXPECT_EQ(graphs()->news.n, 100);
  Pixel hi = canvas_->hi_pixel, bg = canvas_->bg_pixel;
  ASSERT_NE(hi, bg);
  std::vector<tDD> flow, mass;
  // 41 points from t = 0 to 10. The flow is a bell that peaks at 90 where t is 3, and the mass
  // climbs to about 94.4, so both curves stay inside the 0 to 100 axis.
  for (int i = 0; i <= 40; ++i) {
    double t = i * 0.25;
    flow.push_back({t, 90 * std::exp(-(t - 3) * (t - 3) / 4)});
    mass.push_back({t, 95 * (1 - std::exp(-t / 2))});
  }
  // 8 draws the time axis alone and needs no points. 66 is 0x40 | 2, a curve with the flow axis,
  // and 65 is 0x40 | 1, a curve with the mass axis. None of them has a range bit, so the ranges
  // set above stay in force.
  ASSERT_EQ(draw_graphs(graphs_, 8, 0, nullptr), 0);
  ASSERT_EQ(draw_graphs(graphs_, 66, static_cast<int>(flow.size()), flow.data()), 0);
  ASSERT_EQ(draw_graphs(graphs_, 65, static_cast<int>(mass.size()), mass.data()), 0);
  app_->pump();
  Pixels drawn = pixmap();
  ASSERT_EQ(drawn.width, canvas_->wdth);
  for (const std::vector<tDD> *curve : {&flow, &mass})
    for (const tDD &point : *curve) {
      // Only the given points are checked. Each is the end of a line segment, so its pixel is set
      // whatever path the server takes between two points.
      XPoint p = xgraphs_pixel(canvas_, point);
      EXPECT_EQ(drawn.at(p.x, p.y), hi) << point.x << " " << point.y;
    }
  // Ticks below the time axis and left of the flow axis, the axis lines, and
  // ticks right of the mass-volume axis.
  const tXGRAPHS &g = *graphs();
  // A tick is six pixels long, k = 0 being the pixel on the axis line itself.
  for (int j = 0; j <= g.pieces.x; ++j)
    for (int k = 0; k <= 5; ++k)
      EXPECT_EQ(drawn.at(g.origin.x + j * g.ssSpan.x, g.origin.y + k), hi) << j << " " << k;
  int right = g.origin.x + g.pieces.x * g.ssSpan.x;
  int top = g.origin.y - g.pieces.y * g.ssSpan.y;
  for (int x = g.origin.x; x <= right; ++x) EXPECT_EQ(drawn.at(x, g.origin.y), hi) << x;
  for (int y = top; y <= g.origin.y; ++y) {
    EXPECT_EQ(drawn.at(g.origin.x, y), hi) << y;
    EXPECT_EQ(drawn.at(right, y), hi) << y;
  }
  for (int j = 0; j <= g.pieces.y; ++j)
    for (int k = 0; k <= 5; ++k) {
      EXPECT_EQ(drawn.at(g.origin.x - k, g.origin.y - j * g.ssSpan.y), hi) << j;
      EXPECT_EQ(drawn.at(right + k, g.origin.y - j * g.ssSpan.y), hi) << j;
    }
  EXPECT_EQ(drawn.at(g.origin.x + 1, g.origin.y + 1), bg);  // between ticks
  EXPECT_FALSE(zenkit_test::save_window_png(app_->display(), XtWindow(XtParent(window_->bigform)),
                                            "zenkit_graphs_window")
                   .empty());
  // The pixmap reached the window.
  Pixels shown = screen();
  // Point 12 lies at t = 12 * 0.25 = 3, the peak of the flow curve, where the value is 90.
  XPoint p = xgraphs_pixel(canvas_, flow[12]);
  EXPECT_EQ(shown.at(p.x, p.y), hi);

  // Drawn again in the background colour, everything goes.
  EXPECT_EQ(draw_graphs(graphs_, 0x80 | 66, static_cast<int>(flow.size()), flow.data()), 0);
  EXPECT_EQ(draw_graphs(graphs_, 0x80 | 65, static_cast<int>(mass.size()), mass.data()), 0);
  EXPECT_EQ(draw_graphs(graphs_, 0x80 | 8, 0, nullptr), 0);
  // The whole pixmap is compared, labels and titles included, so erasing must repeat the same
  // lines and text at the same places. That holds only while the ranges are those used for
  // drawing. The stray pixels are counted to give one failure instead of one for each pixel.
  Pixels erased = pixmap();
  size_t left = 0;
  for (unsigned long value : erased.values) left += value != bg;
  EXPECT_EQ(left, 0u);
}

// The title of an axis as the pixmap holds it, against the same text drawn
// in the axes' font in a pixmap of its own.
bool title_drawn(GraphApp *app, tXCANVAS *canvas, const Pixels &drawn, int x, int y,
                 const char *title) {
  Display *display = app->display();
  // The font choice has to match the one the axes use, fallback included, or the comparison fails
  // on glyph shapes alone. Without either font the title counts as not drawn.
  XFontStruct *font = XLoadQueryFont(display, "7x13");
  if (font == nullptr) font = XLoadQueryFont(display, "fixed");
  if (font == nullptr) return false;
  // The reference has the canvas's size and depth, so x and y can be used unchanged and the two
  // images compare pixel by pixel at equal coordinates.
  Pixmap reference = XCreatePixmap(display, canvas->window, canvas->wdth, canvas->hght,
                                   static_cast<unsigned>(app->monitor()->depth));
  GC gc = XCreateGC(display, reference, 0, nullptr);
  // The contents of a new pixmap are undefined, so it is filled with the canvas background before
  // the text is drawn.
  XSetForeground(display, gc, canvas->bg_pixel);
  XFillRectangle(display, reference, gc, 0, 0, canvas->wdth, canvas->hght);
  XSetForeground(display, gc, canvas->hi_pixel);
  XSetFont(display, gc, font->fid);
  int length = static_cast<int>(strlen(title));
  XDrawString(display, reference, gc, x, y, title, length);
  Pixels expected = read_pixels(display, reference, canvas->wdth, canvas->hght);
  int width = XTextWidth(font, title, length);
  bool same = true;
  // y is the baseline, so the box runs from the ascent above it to the descent below it.
  // Background pixels in the box count as well, which means that a line crossing the title makes
  // the result false. Pixels outside the image are left out.
  for (int row = y - font->ascent; row < y + font->descent; ++row)
    for (int column = x; column < x + width; ++column)
      if (row >= 0 && column >= 0 && row < drawn.height && column < drawn.width)
        same = same && expected.at(column, row) == drawn.at(column, row);
  XFreeGC(display, gc);
  XFreePixmap(display, reference);
  XFreeFont(display, font);
  return same;
}

TEST_F(GraphsTest, AxisTitlesByUnits) {
  open();
  ranges("0", "24", "0", "3");
  // A y range of 0 to 3: ticks 0 to 3 labelled with one decimal.
  EXPECT_EQ(graphs()->pieces.y, 3);
  EXPECT_STREQ(xgraphs_label_format(graphs()->ddSpan.y), "%2.1f");
  const tXGRAPHS &g = *graphs();
  int top = g.origin.y - g.pieces.y * g.ssSpan.y;
  int right = g.origin.x + g.pieces.x * g.ssSpan.x;
  // 2 | 8 asks for the flow and time axes without a curve, so a count of 0 and null points are
  // accepted.
  ASSERT_EQ(draw_graphs(graphs_, 2 | 8, 0, nullptr), 0);
  Pixels cfs = pixmap();
  EXPECT_TRUE(title_drawn(app_.get(), canvas_, cfs, g.origin.x - 40, top - 20, "Flow - cfs"));
  // The two titles differ in a single letter, so this shows that the comparison can tell the units
  // apart.
  EXPECT_FALSE(title_drawn(app_.get(), canvas_, cfs, g.origin.x - 40, top - 20, "Flow - cms"));
  EXPECT_TRUE(title_drawn(app_.get(), canvas_, cfs, canvas_->wdth / 2 - 40, g.origin.y + 2 * 13 + 9,
                          "Time - in hr."));
  // The new unit shows at the next drawing. The canvas is cleared first because the old title
  // would otherwise stay under the new one and spoil the comparison at the same place.
  ASSERT_EQ(set_application_data(app_->handle(), "UNITS", "M"), 0);
  ASSERT_EQ(clear_graphs(graphs_), 0);
  ASSERT_EQ(draw_graphs(graphs_, 2, 0, nullptr), 0);
  Pixels cms = pixmap();
  EXPECT_TRUE(title_drawn(app_.get(), canvas_, cms, g.origin.x - 40, top - 20, "Flow - cms"));
  ASSERT_EQ(clear_graphs(graphs_), 0);
  ASSERT_EQ(draw_graphs(graphs_, 1, 0, nullptr), 0);
  Pixels mass = pixmap();
  EXPECT_TRUE(title_drawn(app_.get(), canvas_, mass, right - 50, top - 20, "Mass Volume %"));
  // Tick labels: "3.0" at the top of the right axis.
  EXPECT_TRUE(title_drawn(app_.get(), canvas_, mass, right + 7, top, "3.0"));
}

TEST_F(GraphsTest, FlatCurvesAndLongCurves) {
  open();
  // Bits 0 (as 250): both ranges from the points, a flat curve has no y
  // interval: -1, nothing divided by zero.
  std::vector<tDD> flat = {{0, 5}, {1, 5}, {2, 5}};
  EXPECT_EQ(draw_graphs(graphs_, 0, 3, flat.data()), -1);
  EXPECT_EQ(graphs()->news.s, graphs()->news.n);
  tDD single = {4, 4};
  // 0x30 takes both ranges from the points and 0x40 asks for the curve. A single point gives 4 to
  // 4 on both axes, so neither has an interval.
  EXPECT_EQ(draw_graphs(graphs_, 0x30 | 0x40, 1, &single), -1);
  StdoutCapture quiet;
  ASSERT_EQ(set_graphs_data(graphs_, "MINY", "0.0"), 0);
  ASSERT_EQ(set_graphs_data(graphs_, "MAXY", "0"), 0);
  quiet.stop();
  // Asking for an axis alone fails too, since the y range is now 0 to 0 and has no interval.
  EXPECT_EQ(draw_graphs(graphs_, 8, 0, nullptr), -1);

  // A curve of many requests: each request starts where the last ended, so
  // every segment is drawn, the joints too.
  ranges("0", "40", "0", "100");
  ASSERT_EQ(clear_graphs(graphs_), 0);
  std::vector<tDD> stairs;
  // A zigzag between 10 and 90, one unit of x for each segment, so a missing segment cannot be
  // hidden by its neighbours.
  for (int i = 0; i < 40; ++i) stairs.push_back({static_cast<double>(i), i % 2 ? 90.0 : 10.0});
  int32_t max_size = app_->monitor()->max_size;
  // An artificially small limit forces the 40 points into several requests. The monitor record
  // serves later drawings too, so the saved limit is put back before the long curve relies on it.
  app_->monitor()->max_size = 7;
  StdoutCapture output;
  ASSERT_EQ(draw_graphs(graphs_, 0x40, static_cast<int>(stairs.size()), stairs.data()), 0);
  EXPECT_EQ(output.stop(), "");
  app_->monitor()->max_size = max_size;
  Pixels drawn = pixmap();
  for (size_t i = 0; i + 1 < stairs.size(); ++i) {
    XPoint a = xgraphs_pixel(canvas_, stairs[i]), b = xgraphs_pixel(canvas_, stairs[i + 1]);
    // Half way between 10 and 90 is 50, so segment i crosses y 50 at x = i + 0.5. One pixel to
    // either side is allowed because the ends are rounded to whole pixels.
    XPoint middle = xgraphs_pixel(canvas_, {(stairs[i].x + stairs[i + 1].x) / 2, 50});
    EXPECT_EQ(drawn.at(a.x, a.y), canvas_->hi_pixel) << i;
    EXPECT_EQ(drawn.at(b.x, b.y), canvas_->hi_pixel) << i;
    // the segment crosses y 50 within a pixel of its middle
    bool crossed = false;
    for (int dx = -1; dx <= 1; ++dx)
      crossed = crossed || drawn.at(middle.x + dx, middle.y) == canvas_->hi_pixel;
    EXPECT_TRUE(crossed) << i;
  }

  // 100,000 points on the display's own request size, drawn whole.
  ASSERT_EQ(clear_graphs(graphs_), 0);
  std::vector<tDD> wave;
  for (int i = 0; i < 100000; ++i) {
    // t runs from 0 to exactly 40 at i = 99999, and the wave stays between 5 and 95, inside the
    // ranges set above.
    double t = i * 40.0 / 99999;
    wave.push_back({t, 50 + 45 * std::sin(t * 1.3)});
  }
  // Guards the purpose of this part: if the limit were not below the number of points, the curve
  // would not have to be split.
  ASSERT_LT(app_->monitor()->max_size, 100000);
  StdoutCapture long_output;
  ASSERT_EQ(draw_graphs(graphs_, 0x40, static_cast<int>(wave.size()), wave.data()), 0);
  EXPECT_EQ(long_output.stop(), "");
  Pixels long_drawn = pixmap();
  size_t missing = 0;
  for (const tDD &point : wave) {
    XPoint p = xgraphs_pixel(canvas_, point);
    missing += long_drawn.at(p.x, p.y) != canvas_->hi_pixel;
  }
  EXPECT_EQ(missing, 0u);
}

// --- picks and the bar ---------------------------------------------------------------

std::vector<std::string> picks;
// pick_cb is a plain function and cannot reach the fixture, so it reports through these globals.
// They outlive a test: one that counts picks must clear the list and set rearm before its first
// click.
tDD picked = {0, 0};
bool rearm = false;
// Records the value and appends the data string and the code, such as "pick 3". The code arrives
// as an integer carried in a pointer. data must be a non-null string wherever a pick can really
// happen.
int pick_cb(ADDR window, ADDR data, ADDR result, ADDR code) {
  picked = *static_cast<tDD *>(result);
  picks.push_back(std::string(static_cast<const char *>(data)) + " " +
                  std::to_string(reinterpret_cast<intptr_t>(code)));
  // Arming from inside the callback must outlast the pick that called it: the bar test expects
  // XCAN_VBAR to be set after its arrow keys.
  if (rearm) set_canvas_call(window, "VBAR", pick_cb, data);
  return 0;
}

// Collects the message boxes below a form. Popup shells are not among a widget's ordinary
// children, so the private popup list is walked, and each shell is then searched as the composite
// widget it is. The result keeps the order of that list.
std::vector<Widget> error_dialogs(Widget form) {
  std::vector<Widget> found;
  for (Cardinal i = 0; i < form->core.num_popups; ++i) {
    Widget shell = form->core.popup_list[i];
    CompositeWidget composite = reinterpret_cast<CompositeWidget>(shell);
    for (Cardinal j = 0; j < composite->composite.num_children; ++j)
      if (XmIsMessageBox(composite->composite.children[j]))
        found.push_back(composite->composite.children[j]);
  }
  return found;
}

TEST_F(GraphsTest, PointPickHandsTheValueUnderThePointer) {
  open();
  ranges("0", "10", "0", "100");
  picks.clear();
  rearm = false;
  // Static, so the address stays valid for as long as the canvas may hold it.
  static char data[] = "pick";
  ASSERT_EQ(set_canvas_call(graphs_, "USER", pick_cb, data), 0);
  CanvasInput input(app_.get(), window_);
  XPoint at = xgraphs_pixel(canvas_, {4, 60});
  input.move(at.x, at.y);
  EXPECT_EQ(canvas_->pos_x, at.x);
  EXPECT_EQ(canvas_->pos_y, at.y);
  // Button 3 and XACT_CUT change nothing: still armed, no call.
  input.button(3);
  EXPECT_EQ(xuser_xaction(window_, XACT_CUT), 0);
  EXPECT_TRUE(window_->papp->bUserInterrupt);
  EXPECT_TRUE(picks.empty());
  EXPECT_EQ(canvas_->eAction, XCAN_USER);
  input.button(1);
  // The 3 is the code passed to the callback, not the mouse button, for button 1 made this pick.
  ASSERT_EQ(picks, (std::vector<std::string>{"pick 3"}));
  // The pointer can stand only on whole pixels, so the value may be off by half a pixel in data
  // units; 1e-9 covers rounding.
  EXPECT_NEAR(picked.x, 4, canvas_->dPixToVal.x / 2 + 1e-9);
  EXPECT_NEAR(picked.y, 60, canvas_->dPixToVal.y / 2 + 1e-9);
  EXPECT_EQ(canvas_->eAction, XCAN_NONE);
  // Disarmed: the next click calls nothing.
  input.button(1);
  EXPECT_EQ(picks.size(), 1u);
  // A motion outside the canvas moves nothing.
  EXPECT_EQ(user_motion(graphs_, canvas_->wdth, 3), -1);
  EXPECT_EQ(user_motion(graphs_, -1, 3), -1);
  EXPECT_EQ(canvas_->pos_x, at.x);
  // The space bar picks too; user_action "E" gives a pick up.
  set_canvas_call(graphs_, "USER", pick_cb, data);
  input.key(XK_space);
  EXPECT_EQ(picks.size(), 2u);
  set_canvas_call(graphs_, "USER", pick_cb, data);
  // Giving a pick up does not call the callback: the count stays at 2.
  EXPECT_EQ(user_action(graphs_, "E"), 0);
  EXPECT_EQ(canvas_->eAction, XCAN_NONE);
  EXPECT_EQ(canvas_->user_call, nullptr);
  EXPECT_EQ(picks.size(), 2u);
  // Armed without a callback: "11", still armed.
  set_canvas_call(graphs_, "USER", nullptr, nullptr);
  input.button(1);
  EXPECT_EQ(canvas_->eAction, XCAN_USER);
  // This error is shown in a dialog under the window's form, so it is looked for among the popups
  // and not in the standard output.
  std::vector<Widget> dialogs = error_dialogs(window_->bigform);
  ASSERT_FALSE(dialogs.empty());
  XmString message = nullptr;
  XtVaGetValues(dialogs.back(), XmNmessageString, &message, NULL);
  EXPECT_EQ(orven_test::compound_text(message, nullptr), "11");
  // Motif hands out a copy of the message string, which the caller has to free.
  XmStringFree(message);
  StdoutCapture capture;
  EXPECT_EQ(user_action(graphs_, "X"), -1);
  EXPECT_EQ(set_canvas_call(app_->handle(), "USER", pick_cb, data), -1);
  capture.stop();
}

// The columns of the canvas window where the bar's XOR shows.
std::vector<int> bar_columns(const Pixels &shown, Pixel bg, int row) {
  // Every pixel that differs from the background counts, so the row must hold nothing but the bar.
  // The tests use a canvas without curves or axes for this.
  std::vector<int> columns;
  for (int x = 0; x < shown.width; ++x)
    if (shown.at(x, row) != bg) columns.push_back(x);
  return columns;
}

TEST_F(GraphsTest, VerticalBarFollowsArrowKeysNotTheMouse) {
  open();
  ranges("0", "10", "0", "100");
  ASSERT_EQ(clear_graphs(graphs_), 0);
  picks.clear();
  // With rearm set, each pick arms the bar again, so that the arrow keys go on reporting.
  rearm = true;
  static char data[] = "bar";
  ASSERT_EQ(set_canvas_call(graphs_, "VBAR", pick_cb, data), 0);
  CanvasInput input(app_.get(), window_);
  Pixel bg = canvas_->bg_pixel;
  int row = canvas_->hght / 3;
  input.move(100, row);
  input.button(1);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0], "bar 3");
  EXPECT_NEAR(picked.x, xcanvas_value(canvas_).x, 1e-9);
  EXPECT_TRUE(app_->monitor()->bBusy);
  EXPECT_EQ(canvas_->eMotion, XCAM_VBAR);
  // The list must hold exactly one column, so a leftover or doubled bar fails as well as a missing
  // one.
  EXPECT_EQ(bar_columns(input.shown(), bg, row), std::vector<int>{100});
  // XOR with the highlight pixel turns bg into bg ^ hi, and a second XOR at the same place gives
  // bg back. Row 0 shows that the bar reaches the top edge.
  EXPECT_EQ(input.shown().at(100, 0), bg ^ canvas_->hi_pixel);

  // One pixel per arrow press, each reported.
  input.key(XK_Right);
  EXPECT_EQ(bar_columns(input.shown(), bg, row), std::vector<int>{101});
  EXPECT_EQ(picks.size(), 2u);
  EXPECT_EQ(canvas_->zbox->pos1.x, 101);
  // The mouse does not move the bar; the next arrow starts from the bar.
  input.move(150, row);
  EXPECT_EQ(canvas_->pos_x, 150);
  EXPECT_EQ(bar_columns(input.shown(), bg, row), std::vector<int>{101});
  // The bar stands at 101 and the pointer at 150. Left gives 100, not 149, and the canvas position
  // follows the bar.
  input.key(XK_Left);
  EXPECT_EQ(bar_columns(input.shown(), bg, row), std::vector<int>{100});
  EXPECT_EQ(canvas_->pos_x, 100);
  // Escape while armed removes the bar.
  EXPECT_EQ(canvas_->eAction, XCAN_VBAR);
  input.key(XK_Escape);
  EXPECT_TRUE(bar_columns(input.shown(), bg, row).empty());
  EXPECT_FALSE(app_->monitor()->bBusy);
  EXPECT_EQ(canvas_->eAction, XCAN_NONE);
  EXPECT_EQ(canvas_->eMotion, XCAM_NONE);
  EXPECT_EQ(canvas_->zbox->bDrawn, 0);

  // A pick that does not arm again leaves the bar, and its busy flag,
  // until Escape, armed or not: left, it would hold every menu.
  rearm = false;
  set_canvas_call(graphs_, "VBAR", pick_cb, data);
  input.move(40, row);
  input.button(1);
  EXPECT_EQ(canvas_->eAction, XCAN_NONE);
  EXPECT_EQ(bar_columns(input.shown(), bg, row), std::vector<int>{40});
  EXPECT_TRUE(app_->monitor()->bBusy);
  input.key(XK_Escape);
  EXPECT_TRUE(bar_columns(input.shown(), bg, row).empty());
  EXPECT_FALSE(app_->monitor()->bBusy);
  // Armed again without a callback, Escape removes it.
  set_canvas_call(graphs_, "VBAR", nullptr, nullptr);
  input.move(60, row);
  input.button(1);
  // The bar is drawn even though no callback is there to be told.
  EXPECT_EQ(bar_columns(input.shown(), bg, row), std::vector<int>{60});
  input.key(XK_Escape);
  EXPECT_TRUE(bar_columns(input.shown(), bg, row).empty());
  EXPECT_FALSE(app_->monitor()->bBusy);
}

// The bar of a graph sets the busy flag that makes every menu wait.  Every
// input that is not the bar's own (the wheel and the zoom keys, which zoom
// maps only, Escape, the application's end or another arming) and every
// hiding, freeing or closing of the window ends it: the flag clear, the bar
// off, and no report.
TEST_F(GraphsTest, EveryInputButTheBarsOwnAndEveryEndOfItsWindowEndTheBar) {
  open();
  // One way to end the bar. window_goes marks an ending that frees the window, after which the
  // window and canvas pointers must not be read.
  struct ending {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*give)(CanvasInput &input, ADDR graphs);
    bool window_goes;
  };
  const ending endings[] = {
      {"wheel up", [](CanvasInput &in, ADDR) { in.button(4); }, false},
      {"wheel down", [](CanvasInput &in, ADDR) { in.button(5); }, false},
      {"Control-a", [](CanvasInput &in, ADDR) { in.key(XK_a, true); }, false},
      {"Control-e", [](CanvasInput &in, ADDR) { in.key(XK_e, true); }, false},
      {"Control-f", [](CanvasInput &in, ADDR) { in.key(XK_f, true); }, false},
      {"Control-i", [](CanvasInput &in, ADDR) { in.key(XK_i, true); }, false},
      {"Control-o", [](CanvasInput &in, ADDR) { in.key(XK_o, true); }, false},
      {"Control-v", [](CanvasInput &in, ADDR) { in.key(XK_v, true); }, false},
      {"Control-x", [](CanvasInput &in, ADDR) { in.key(XK_x, true); }, false},
      {"Escape", [](CanvasInput &in, ADDR) { in.key(XK_Escape); }, false},
      {"the application's end", [](CanvasInput &, ADDR g) { user_action(g, "E"); }, false},
      {"a pick armed", [](CanvasInput &, ADDR g) { set_canvas_call(g, "USER", pick_cb, nullptr); },
       false},
      {"hide_window", [](CanvasInput &, ADDR g) { hide_window(g); }, false},
      {"the window manager's close",
       [](CanvasInput &, ADDR g) {
         tXWINDOW *w = static_cast<tXWINDOW *>(g);
         Display *d = w->papp->pmon->display;
         zenkit_test::send_close(d, XtWindow(XtParent(w->bigform)));
         // The close request arrives as an event, so the loop has to run until the bar's end has
         // cleared the busy flag.
         zenkit_test::pump_until(
             w->papp->appcontext, d, [w] { return !w->papp->pmon->bBusy; }, 10);
       },
       false},
      {"free_window", [](CanvasInput &, ADDR g) { free_window(g); }, true},
  };
  static char data[] = "bar";
  // The callback arms again during the pick, so each ending meets a bar that is both drawn and
  // armed.
  rearm = true;
  int shots = 0;
  for (const ending &e : endings) {
    SCOPED_TRACE(e.name);
    // Each ending gets a window of its own, so nothing left by one can affect the next.
    ADDR graphs = app_->open_graphs(std::string("Bar ends by ") + e.name);
    ASSERT_NE(graphs, nullptr);
    tXWINDOW *window = static_cast<tXWINDOW *>(graphs);
    tXCANVAS *canvas = xget_xcanvas_structure(window, nullptr);
    ASSERT_EQ(set_graphs_data(graphs, "MINX", "0"), 0);
    ASSERT_EQ(set_graphs_data(graphs, "MAXX", "10"), 0);
    ASSERT_EQ(clear_graphs(graphs), 0);
    ASSERT_EQ(set_canvas_call(graphs, "VBAR", pick_cb, data), 0);
    const int row = canvas->hght / 3;
    {
      // The inner block ends this helper before free_window below takes the window away.
      CanvasInput input(app_.get(), window);
      input.move(100, row);
      input.button(1);
      const Pixel bg = canvas->bg_pixel;
      ASSERT_TRUE(app_->monitor()->bBusy);
      ASSERT_EQ(bar_columns(input.shown(), bg, row), std::vector<int>{100});
      if (shots++ == 0)
        zenkit_test::save_window_png(app_->display(), XtWindow(XtParent(window->bigform)),
                                     "zenkit_graphs_bar_before_its_end");
      e.give(input, graphs);
      // The flag belongs to the application's monitor record, so it can be read even when the
      // ending has freed the window.
      EXPECT_FALSE(app_->monitor()->bBusy);
      if (!e.window_goes) {
        EXPECT_EQ(canvas->eMotion, XCAM_NONE);
        EXPECT_EQ(canvas->zbox->bDrawn, 0);
        EXPECT_TRUE(error_dialogs(window->bigform).empty());
        // A hidden window shows nothing to read, so the screen is checked only while the form is
        // still managed.
        if (XtIsManaged(window->bigform)) {
          EXPECT_TRUE(bar_columns(input.shown(), bg, row).empty());
        }
      }
    }
    // The main window is searched too, because an error may be reported there, above all when the
    // graph window is already gone.
    EXPECT_TRUE(error_dialogs(app_->record()->bigform).empty());
    if (!e.window_goes) free_window(graphs);
  }
  rearm = false;
}

// A window passing over the canvas (a pulldown menu) exposes it: the bar
// stays drawn once, on this display.
TEST_F(GraphsTest, BarSurvivesAnExposureAndStaysSingle) {
  open();
  ranges("0", "10", "0", "100");
  ASSERT_EQ(clear_graphs(graphs_), 0);
  // The 8-bit test runs the same check, so a change to it applies to both displays.
  canvas_test::check_bar_survives_exposure(app_.get(), window_, "zenkit_graphs_bar_after_expose");
}

TEST_F(GraphsTest, ResizeCancelsTheBarAndRemakesTheImages) {
  open();
  set_canvas_call(graphs_, "VBAR", nullptr, nullptr);
  {
    // The block ends the input helper before the resize, for while it lives a window manager could
    // not answer.
    CanvasInput input(app_.get(), window_);
    input.move(60, 20);
    input.button(1);
  }
  // The server is free again: a window manager answers the shell's resize.
  ASSERT_EQ(canvas_->zbox->bDrawn, 1);
  ASSERT_TRUE(app_->monitor()->bBusy);
  Dimension old_width = canvas_->wdth, old_height = canvas_->hght;
  Widget shell = XtParent(window_->bigform);
  Dimension width = 0, height = 0;
  XtVaGetValues(shell, XmNwidth, &width, XmNheight, &height, NULL);
  // One side grows and the other shrinks, so an exchange of width and height or a missed update of
  // one of them shows up. The canvas is expected to take up both differences in full.
  XtVaSetValues(shell, XmNwidth, width + 60, XmNheight, height - 40, NULL);
  // A window manager answers the request when it gets to it.
  zenkit_test::pump_until(app_->record()->papp->appcontext, app_->display(), [&] {
    return canvas_->wdth == old_width + 60 && canvas_->hght == old_height - 40;
  });
  app_->pump();
  EXPECT_EQ(canvas_->wdth, old_width + 60);
  EXPECT_EQ(canvas_->hght, old_height - 40);
  EXPECT_EQ(canvas_->eAction, XCAN_NONE);
  EXPECT_EQ(canvas_->zbox->bDrawn, 0);
  EXPECT_FALSE(app_->monitor()->bBusy);
  ASSERT_NE(canvas_->image, nullptr);
  EXPECT_EQ(canvas_->image->width, canvas_->wdth);
  EXPECT_EQ(canvas_->combine->height, canvas_->hght);
  Window root;
  int x, y;
  unsigned int pixmap_width, pixmap_height, border, depth;
  // Asks the server for the pixmap's real size, where the checks above read only client-side
  // records. The position, border and depth are filled in because the call requires them.
  ASSERT_TRUE(XGetGeometry(app_->display(), canvas_->pixmap, &root, &x, &y, &pixmap_width,
                           &pixmap_height, &border, &depth));
  EXPECT_EQ(pixmap_width, canvas_->wdth);
  EXPECT_EQ(pixmap_height, canvas_->hght);
}

TEST_F(GraphsTest, FirstExposurePrimesTheCanvas) {
  // Made before the application's first focus: no user callback primes it.
  open(false);
  app_->pump(300);
  // An exposure without a user callback identifies this path; a window made with focus has
  // bCalled1 set instead.
  EXPECT_TRUE(window_->bExposed1);
  EXPECT_NE(canvas_->pixmap, 0u);
  EXPECT_NE(canvas_->image, nullptr);
  EXPECT_FALSE(window_->bCalled1);
}

TEST_F(GraphsTest, ImageBuffersClearsAndBackupsOnThisScreen) {
  open();
  canvas_test::check_images_and_backups(app_.get(), window_);
}

// --- the sample program ---------------------------------------------------------------

TEST(SampleGraphs, GraphsWindowOfTheSampleProgram) {
  // The sample runs as a separate process, so this test does without the fixture and checks for
  // the display itself.
  Display *display = orven_test::x_display();
  if (display == nullptr) GTEST_SKIP() << "no X display";
  orven_test::ScratchDir dir;
  std::string title = "Sample With Graphs " + std::to_string(getpid());
  orven_test::write_file(dir.file("zenkit_sample.cfg"),
                         "TITLE = " + title + "\nREADY = Ready\nGRAPHS = Y\n");
  std::string out = dir.file("out.txt");
  // Taken before the fork so that the child can recognise its parent. The death signal covers only
  // a parent that dies after prctl; the getppid comparison catches one that died earlier.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(93);
    // Each failing step has its own exit status: 90 for the directory, 91 for the output file, 92
    // for the start of the program and 93 for a lost parent. _exit avoids running the test
    // program's exit handlers and flushing its copied buffers a second time.
    if (chdir(dir.path().c_str()) != 0) _exit(90);
    setenv("ORVEN_HOME", dir.path().c_str(), 1);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(91);
    dup2(fd, 1);
    dup2(fd, 2);
    execl(ZENKIT_SAMPLE, "zenkit_sample", static_cast<char *>(nullptr));
    _exit(92);
  }
  // Reads the file anew at each call, so a waiting loop sees what the sample has written since.
  auto output = [&]() { return orven_test::read_file(out); };
  Window main = zenkit_test::wait_for_window(display, title);
  ASSERT_NE(main, None) << output();
  // The first focus starts the program's windows.
  zenkit_test::focus_until(display, main,
                           [&] { return output().find("GRAPHS drawn") != std::string::npos; });
  EXPECT_NE(output().find("GRAPHS drawn"), std::string::npos) << output();
  Window graphs = zenkit_test::wait_for_window(display, "Sample Graphs");
  ASSERT_NE(graphs, None);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(display, graphs, &attributes));
  // Integer arithmetic, multiplied before it is divided: 512 by 409, the latter cut down from
  // 409.6.
  EXPECT_EQ(attributes.width, 1280 * 4 / 10);
  EXPECT_EQ(attributes.height, 1024 * 4 / 10);
  XMoveWindow(display, graphs, 300, 200);
  XRaiseWindow(display, graphs);
  XSync(display, False);
  // XSync shows only that the server has moved and raised the window. Repainting is up to the
  // other process, whose events cannot be pumped from here, so it is given 300 ms before the
  // picture.
  usleep(300000);
  EXPECT_FALSE(zenkit_test::save_window_png(display, graphs, "zenkit_sample_graphs").empty());
  zenkit_test::send_close(display, main);
  int status = -1;
  orven_test::wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  // The initial status of -1 does not count as a normal exit, so a sample still running after the
  // wait comes here, is killed and is then collected. The final check fails for it and prints its
  // output.
  if (!WIFEXITED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
}

}  // namespace
