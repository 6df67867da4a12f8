// The map viewer as a user meets it on a real display: the labelled map
// frame with its legend pane and read-out, zooms by the wheel, Control keys,
// a zoom box and the full extent, the zoom factor dialog, overlays on the
// window, the digitised polygon, the redraw order and a resize.
#include <gtest/gtest.h>
#include <X11/keysym.h>
#include <unistd.h>
#include <Xm/Scale.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "journey/journey_x11.h"
#include "support/sample_process.h"
#include "support/viewer_x11_support.h"

namespace {

using canvas_test::CanvasInput;
using canvas_test::GraphApp;
using canvas_test::Pixels;
using canvas_test::read_pixels;
using orven_test::StdoutCapture;
using viewer_test::calls;
using viewer_test::viewer_menu;
using viewer_test::viewer_setup;

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
    saved_ = xhooks;
    calls.clear();
    std::string title = "Viewer " + std::to_string(getpid()) + " " +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    app_.reset(new GraphApp(title, true, viewer_setup));
    ASSERT_NE(app_->handle(), nullptr);
    window_ = app_->record();
    ASSERT_EQ(window_->eUsage, XUSE_VIEWER);
    viewer_ = window_->pViewer;
    canvas_ = viewer_->pcan;
    ASSERT_TRUE(app_->monitor()->display != nullptr);
    app_->pump(300);
    ASSERT_NE(canvas_->pixmap, 0u);
  }
  void TearDown() override {
    if (app_ != nullptr && window_ != nullptr && xwindow_is_live(window_)) {
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      zenkit_test::save_window_png(app_->display(), XtWindow(XtParent(window_->bigform)),
                                   "zenkit_viewer_" + name);
    }
    app_.reset();
    xhooks = saved_;
  }
  // Layers in their drawing orders, drawn through recording hooks.
  void add_layers() {
    xhooks.draw_raster_layer = viewer_test::raster_hook;
    xhooks.draw_vector_layer = viewer_test::vector_hook;
    xhooks.draw_piecon_layer = viewer_test::piecon_hook;
    viewer_->pRasterOrder[1] = 1;
    viewer_->pVectorOrder[1] = 2;
    viewer_->pPieconOrder[1] = 3;
  }
  std::string text_of(Widget label) { return orven_test::label_text(label); }
  // The corner labels as the extent shown says they must read.
  void expect_corner_labels() {
    tNEWS n = viewer_->news;
    EXPECT_EQ(text_of(viewer_->se_label), xform_latlon(window_, n.e, n.s));
    EXPECT_EQ(text_of(viewer_->ne_label), xform_latlon(window_, n.e, n.n));
    EXPECT_EQ(text_of(viewer_->nw_label), xform_latlon(window_, n.w, n.n));
    EXPECT_EQ(text_of(viewer_->sw_label), xform_latlon(window_, n.w, n.s));
  }
  // A zoom about a point as the viewer's keys take it: each edge within
  // the universe.
  tNEWS zoomed(const tNEWS &before, tDD at, int letter) {
    tNEWS edges = xzoom_edges(before, at.x, at.y, letter, canvas_->zoom_factor);
    const tNEWS &u = viewer_->univ;
    edges.n = std::min(std::max(edges.n, u.s), u.n);
    edges.s = std::min(std::max(edges.s, u.s), u.n);
    edges.e = std::min(std::max(edges.e, u.w), u.e);
    edges.w = std::min(std::max(edges.w, u.w), u.e);
    return edges;
  }
  void expect_request(tNEWS want, double tol = 2e-6) {
    EXPECT_NEAR(viewer_->req.n, want.n, tol);
    EXPECT_NEAR(viewer_->req.e, want.e, tol);
    EXPECT_NEAR(viewer_->req.w, want.w, tol);
    EXPECT_NEAR(viewer_->req.s, want.s, tol);
  }
  // The whole window as the user sees it, saved as a PNG to look at.
  void shot(const std::string &name) {
    EXPECT_FALSE(zenkit_test::save_window_png(app_->display(), XtWindow(XtParent(window_->bigform)),
                                              "zenkit_viewer_" + name)
                     .empty());
  }
  Pixels pixmap() {
    return read_pixels(app_->display(), canvas_->pixmap, canvas_->wdth, canvas_->hght);
  }

  struct xhooks_tg saved_;
  std::unique_ptr<GraphApp> app_;
  tXWINDOW *window_ = nullptr;
  tXVIEWER *viewer_ = nullptr;
  tXCANVAS *canvas_ = nullptr;
};

TEST_F(ViewerTest, LabelledMapFrameLegendPaneAndReadOut) {
  // The strips, the four corner labels, the legend pane on the left.
  ASSERT_NE(viewer_->news1, nullptr);
  ASSERT_NE(viewer_->news2, nullptr);
  for (Widget label : {viewer_->nw_label, viewer_->ne_label, viewer_->sw_label, viewer_->se_label})
    ASSERT_NE(label, nullptr);
  ASSERT_NE(viewer_->pleg->frame, nullptr);
  EXPECT_TRUE(XtIsManaged(viewer_->pleg->frame));
  EXPECT_EQ(viewer_->pleg->cShow, 'Y');
  Position legend_x = 0, strip_x = 0;
  XtVaGetValues(viewer_->pleg->frame, XmNx, &legend_x, NULL);
  XtVaGetValues(viewer_->news1, XmNx, &strip_x, NULL);
  EXPECT_LT(legend_x, strip_x);
  Dimension form_width = 0;
  XtVaGetValues(window_->widget1, XmNwidth, &form_width, NULL);
  EXPECT_NEAR(strip_x, form_width * 0.2, 2);
  unsigned char shadow = 0;
  XtVaGetValues(canvas_->frame, XmNshadowType, &shadow, NULL);
  EXPECT_EQ(shadow, XmSHADOW_IN);
  EXPECT_EQ(XtParent(canvas_->widget), canvas_->frame);
  // Primed: the map size for the canvas's own size; the labels follow.
  Dimension width = 0, height = 0;
  XtVaGetValues(canvas_->widget, XmNwidth, &width, XmNheight, &height, NULL);
  EXPECT_EQ(canvas_->wdth, width);
  EXPECT_GT(width, 2 * viewer_->pos_wdth);
  tXVIEWER expected = *viewer_;
  xmap_geometry(&expected, canvas_->wdth, canvas_->hght, canvas_->mgn, app_->monitor()->mm_to_pix);
  EXPECT_DOUBLE_EQ(viewer_->deg_to_pix.x, expected.deg_to_pix.x);
  EXPECT_DOUBLE_EQ(viewer_->news.n, expected.news.n);
  expect_corner_labels();
  // The read-out follows the pointer, in the application's radix.
  ASSERT_NE(window_->pStatbar->pos_text, nullptr);
  {
    CanvasInput input(app_.get(), window_);
    input.move(100, 80);
    tDD at = xviewer_point(viewer_, 100, 80);
    EXPECT_NEAR(viewer_->dPos.x, at.x, 1e-9);
    EXPECT_NEAR(viewer_->dPos.y, at.y, 1e-9);
    EXPECT_EQ(text_of(window_->pStatbar->pos_text), xform_latlon(window_, at.x, at.y));
  }
  EXPECT_NE(text_of(window_->pStatbar->pos_text).find("\xb0"), std::string::npos);
  shot("frame_radix60");
  // A new radix rewrites the labels and the read-out at once.
  ASSERT_EQ(set_application_data(app_->handle(), "RADIX", "10"), 0);
  expect_corner_labels();
  EXPECT_EQ(text_of(viewer_->nw_label).find("\xb0"), std::string::npos);
  EXPECT_EQ(text_of(window_->pStatbar->pos_text),
            xform_latlon(window_, viewer_->dPos.x, viewer_->dPos.y));
  shot("frame_radix10");
  // Queries.
  EXPECT_STREQ(get_viewer_info(app_->handle(), "LEGEND"), "Y");
  EXPECT_STREQ(get_viewer_info(app_->handle(), "RESCALE"), "N");
  EXPECT_EQ(get_viewer_info(app_->handle(), "OTHER"), nullptr);
  EXPECT_EQ(get_viewer_widget_ptr(app_->handle(), "c"), &canvas_->widget);
  EXPECT_EQ(get_viewer_widget_ptr(app_->handle(), "Legend"), &viewer_->pleg->widget);
  double *north = get_geomap_info(app_->handle(), "NORTH");
  ASSERT_NE(north, nullptr);
  EXPECT_DOUBLE_EQ(*north, viewer_->fit.n);
  // Hiding the legend gives the map the whole width; showing brings it back.
  ASSERT_EQ(set_viewer_data(app_->handle(), "LEGEND", "H"), 0);
  app_->pump();
  EXPECT_FALSE(XtIsManaged(viewer_->pleg->frame));
  EXPECT_STREQ(get_viewer_info(app_->handle(), "LEGEND"), "N");
  ASSERT_EQ(set_viewer_data(app_->handle(), "LEGEND", "S"), 0);
  app_->pump();
  EXPECT_TRUE(XtIsManaged(viewer_->pleg->frame));
  // After realisation: no new side, no new viewer, refusals reported.
  StdoutCapture capture;
  EXPECT_EQ(set_viewer_data(app_->handle(), "LEGEND", "R"), 0);
  EXPECT_EQ(viewer_->pleg->cSide, 'L');
  EXPECT_EQ(get_viewer_widget_ptr(app_->handle(), "Q"), nullptr);
  EXPECT_EQ(set_viewer_data(nullptr, "N", "1"), -1);
  EXPECT_EQ(redraw_viewer(nullptr, 1), -1);
  EXPECT_EQ(draw_polyline(app_->handle()), -1);
  capture.stop();
}

TEST_F(ViewerTest, ZoomsByWheelKeysCursorAndFullExtent) {
  CanvasInput input(app_.get(), window_);
  const tNEWS start = viewer_->req;
  // Keys reach the canvas under the pointer.  Control-i: in about the
  // centre of the request.
  input.move(200, 150);
  input.key(XK_i, true);
  expect_request(xzoom_edges(start, -100, 45, 'I', 2));
  expect_corner_labels();
  // Control-o: out again.
  input.key(XK_o, true);
  expect_request(start);
  // The wheel: in about the point under the pointer.
  input.move(150, 120);
  tDD at = viewer_->dPos;
  tNEWS before = viewer_->req;
  input.button(4);
  expect_request(zoomed(before, at, 'I'));
  EXPECT_EQ(canvas_->eAction, XCAN_NONE);
  // ... and out.
  input.move(200, 100);
  at = viewer_->dPos;
  before = viewer_->req;
  input.button(5);
  expect_request(zoomed(before, at, 'O'));
  // Control-a arms a pan, carried out by the next click; the one after
  // does nothing.
  input.key(XK_a, true);
  EXPECT_EQ(canvas_->eAction, XCAN_PANIT);
  input.move(120, 90);
  at = viewer_->dPos;
  before = viewer_->req;
  input.button(1);
  expect_request(zoomed(before, at, 'P'));
  tNEWS panned = viewer_->req;
  input.button(1);
  expect_request(panned);
  // Control-f: the whole universe; again does nothing.
  input.key(XK_f, true);
  expect_request({55, -60, -130, 20});
  expect_corner_labels();
  EXPECT_EQ(zoom_full(app_->handle()), 0);
  EXPECT_EQ(zoom_at_center(app_->handle(), "O"), 0);
  expect_request({55, -60, -130, 20});
  // Keys refused.
  EXPECT_EQ(zoom_at_center(app_->handle(), "P"), -1);
  EXPECT_EQ(zoom_on_cursor(app_->handle(), "Z"), -1);
  EXPECT_EQ(zoom_at_center(app_->handle(), nullptr), -1);
}

TEST_F(ViewerTest, ZoomBoxDrawnInXorAndEscapeKeepsTheRequest) {
  CanvasInput input(app_.get(), window_);
  Pixel bg = canvas_->bg_pixel;
  const tNEWS start = viewer_->req;
  // Escape during the box removes it and keeps the request.
  input.move(100, 60);
  input.key(XK_e, true);
  EXPECT_EQ(canvas_->eAction, XCAN_ZOOMBOX);
  input.move(100, 60);
  input.button(1);
  EXPECT_TRUE(app_->monitor()->bBusy);
  input.move(220, 150);
  Pixels shown = input.shown();
  EXPECT_NE(shown.at(100, 60), bg);
  EXPECT_NE(shown.at(160, 150), bg);
  EXPECT_NE(shown.at(220, 100), bg);
  EXPECT_EQ(shown.at(160, 100), bg);
  shot("zoom_box");
  input.key(XK_Escape);
  expect_request(start);
  EXPECT_FALSE(app_->monitor()->bBusy);
  EXPECT_EQ(input.shown().at(160, 150), bg);
  // A box zooms to its corners.
  ASSERT_EQ(zoom_to_box(app_->handle()), 0);
  input.move(100, 60);
  input.button(1);
  input.move(220, 150);
  tDD first = xviewer_point(viewer_, 100, 60), second = xviewer_point(viewer_, 220, 150);
  input.button(1);
  expect_request({first.y, second.x, first.x, second.y});
  EXPECT_FALSE(app_->monitor()->bBusy);
  EXPECT_EQ(canvas_->eAction, XCAN_NONE);
  expect_corner_labels();
}

// A zoom factor or edge of NaN (say from a configuration file) is refused,
// so the zooms after it keep a request of numbers and labels of degrees.
TEST_F(ViewerTest, NotANumberKeysRefusedAndZoomsStayFinite) {
  const tNEWS start = viewer_->req;
  {
    // Reported on standard output, not in dialogs over the map.
    window_->papp->bAppRealized = False;
    StdoutCapture capture;
    EXPECT_EQ(set_viewer_data(app_->handle(), "ZOOMFACTOR", "nan"), -1);
    EXPECT_EQ(set_viewer_data(app_->handle(), "N", "NaN"), -1);
    EXPECT_EQ(set_viewer_data(app_->handle(), "MINX", "-inf"), -1);
    EXPECT_NE(capture.stop().find("Index Not in Range"), std::string::npos);
    window_->papp->bAppRealized = True;
  }
  expect_request(start);
  EXPECT_DOUBLE_EQ(canvas_->zoom_factor, 2);
  ASSERT_EQ(zoom_at_center(app_->handle(), "I"), 0);
  const tNEWS &req = viewer_->req;
  for (double edge : {req.n, req.e, req.w, req.s}) EXPECT_TRUE(std::isfinite(edge));
  expect_request(xzoom_edges(start, 0.5 * (start.e + start.w), 0.5 * (start.n + start.s), 'I', 2));
  expect_corner_labels();
}

TEST_F(ViewerTest, ZoomFactorDialogSetsTheFactor) {
  ASSERT_EQ(set_viewer_data(app_->handle(), "ZOOMFACTOR", "2.05"), 0);
  ASSERT_EQ(zoomset_dialog(app_->handle(), "W"), 0);
  app_->pump(400);
  tXWINDOW *dialog = window_->child;
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(dialog->title, "Set Zoom Factor");
  Widget scale = nullptr;
  for (tXPBULLET *item = dialog->bullet; item != nullptr; item = item->prev)
    if (item->aa_bull == XOBJ_SCALE) scale = item->widget2;
  ASSERT_NE(scale, nullptr);
  ASSERT_TRUE(XmIsScale(scale));
  int value = 0;
  XmScaleGetValue(scale, &value);
  EXPECT_EQ(value, 20);
  zenkit_test::save_window_png(app_->display(), XtWindow(XtParent(dialog->bigform)),
                               "zenkit_viewer_zoom_factor");
  XmScaleSetValue(scale, 35);
  XmScaleCallbackStruct call{};
  call.reason = XmCR_VALUE_CHANGED;
  call.value = 35;
  XtCallCallbacks(scale, XmNvalueChangedCallback, &call);
  EXPECT_DOUBLE_EQ(canvas_->zoom_factor, 3.5);
}

TEST_F(ViewerTest, OverlayLineOnTheWindowOnlyAndAfterRefreshes) {
  CanvasInput input(app_.get(), window_);
  Pixel hi = canvas_->hi_pixel, bg = canvas_->bg_pixel;
  // A line across the map at 45 N, from 120 W (outside the view) to 80 W.
  tDD line[] = {{-125, 45}, {-80, 45}};
  ASSERT_EQ(draw_pline(app_->handle(), "H", 2, line), 0);
  int row = static_cast<int>((viewer_->dOffCorner.y - 45) * viewer_->deg_to_pix.y);
  int column = static_cast<int>((-100 - viewer_->dOffCorner.x) * viewer_->deg_to_pix.x);
  EXPECT_EQ(input.shown().at(column, row), hi);
  EXPECT_EQ(pixmap().at(column, row), bg);
  shot("overlay_line");
  ASSERT_EQ(xshow_xpixmap(window_), 0);
  EXPECT_EQ(input.shown().at(column, row), hi);
  ASSERT_EQ(erase_pline(app_->handle()), 0);
  EXPECT_EQ(input.shown().at(column, row), bg);
  EXPECT_EQ(canvas_->ovly_number, 0);
  // Lines drawn into the pixmap reach the window only where shown.
  XPoint marks[] = {{20, 20}, {60, 20}};
  XSetForeground(app_->display(), app_->monitor()->gc, canvas_->fg_pixel);
  ASSERT_EQ(xdraw_lines(window_, marks, 2), 0);
  EXPECT_EQ(pixmap().at(40, 20), canvas_->fg_pixel);
  EXPECT_EQ(input.shown().at(40, 20), bg);
  tDD from = xviewer_point(viewer_, 20, 20), to = xviewer_point(viewer_, 60, 20);
  ASSERT_EQ(xshow_lines(window_, from, to), 0);
  EXPECT_EQ(input.shown().at(40, 20), canvas_->fg_pixel);
  EXPECT_EQ(draw_pline(app_->handle(), "H", 0, line), -1);
  EXPECT_EQ(draw_pline(app_->handle(), nullptr, 2, line), -1);
  EXPECT_EQ(canvas_->ovly_number, 0);
}

TEST_F(ViewerTest, ChildViewerWindow) {
  ADDR child = init_viewer(app_->handle(), "W", "Viewer child");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(add_viewer(child), 1);
  ASSERT_EQ(set_viewer_data(child, "MARGIN", "8"), 0);
  ASSERT_EQ(set_viewer_data(child, "LEGEND", "R"), 0);
  set_window_data(child, "WDTH", "0.4");
  set_window_data(child, "HGHT", "0.4");
  ASSERT_EQ(make_viewer(child), 0);
  app_->pump(400);
  tXWINDOW *record = static_cast<tXWINDOW *>(child);
  ASSERT_NE(record->pViewer, nullptr);
  tXVIEWER *v = record->pViewer;
  EXPECT_EQ(v->pcan->mgn.x, 8);
  ASSERT_NE(v->pleg->frame, nullptr);
  Position legend_x = 0, strip_x = 0;
  XtVaGetValues(v->pleg->frame, XmNx, &legend_x, NULL);
  XtVaGetValues(v->news1, XmNx, &strip_x, NULL);
  EXPECT_GT(legend_x, strip_x);
  EXPECT_NE(v->pcan->pixmap, 0u);
  // The read-out stays blank until the pointer has been on the map.
  EXPECT_EQ(orven_test::label_text(record->pStatbar->pos_text), " ");
  EXPECT_FALSE(zenkit_test::save_window_png(app_->display(), XtWindow(XtParent(record->bigform)),
                                            "zenkit_viewer_child")
                   .empty());
  // Other usages are no viewers.
  ADDR graphs = init_graphs(app_->handle(), "W", "Graphs beside");
  ASSERT_NE(graphs, nullptr);
  EXPECT_EQ(add_viewer(graphs), 0);
  EXPECT_EQ(make_viewer(graphs), -1);
  EXPECT_EQ(set_viewer_data(graphs, "N", "1"), -1);
  free_window(graphs);
  free_window(child);
  app_->pump();
}

std::vector<std::vector<tDD>> rings;
int ring_cb(ADDR, ADDR, ADDR points, ADDR count) {
  const tDD *p = static_cast<const tDD *>(points);
  rings.emplace_back(p, p + reinterpret_cast<intptr_t>(count));
  return 0;
}

TEST_F(ViewerTest, DigitisedRingHandedOverRedrawnAndErased) {
  CanvasInput input(app_.get(), window_);
  rings.clear();
  Pixel fg = canvas_->fg_pixel, bg = canvas_->bg_pixel;
  ASSERT_EQ(draw_polygon(app_->handle(), "F", ring_cb, nullptr), 0);
  const int corners[][2] = {{100, 100}, {250, 100}, {250, 200}, {120, 220}};
  std::vector<tDD> clicked;
  for (int i = 0; i < 4; ++i) {
    input.move(corners[i][0], corners[i][1]);
    clicked.push_back(viewer_->dPos);
    input.move(corners[i][0] + 1, corners[i][1] + 1);
    input.move(corners[i][0], corners[i][1]);
    input.button(i < 3 ? 1 : 2);
  }
  ASSERT_EQ(rings.size(), 1u);
  ASSERT_EQ(rings[0].size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(rings[0][i].x, clicked[i].x, 1e-9) << i;
    EXPECT_NEAR(rings[0][i].y, clicked[i].y, 1e-9) << i;
  }
  EXPECT_DOUBLE_EQ(rings[0][4].x, rings[0][0].x);
  EXPECT_FALSE(app_->monitor()->bBusy);
  // Redrawn in its colour at every refresh until erased.
  for (int refresh = 0; refresh < 2; ++refresh) {
    ASSERT_EQ(xshow_xpixmap(window_), 0);
    Pixels shown = input.shown();
    EXPECT_EQ(shown.at(175, 100), fg) << refresh;
    EXPECT_EQ(shown.at(250, 150), fg) << refresh;
    EXPECT_EQ(shown.at(175, 150), bg) << refresh;
    EXPECT_EQ(pixmap().at(175, 100), bg);
  }
  shot("ring");
  ASSERT_EQ(erase_polygon(app_->handle()), 0);
  EXPECT_EQ(input.shown().at(175, 100), bg);
  EXPECT_EQ(input.shown().at(250, 150), bg);
}

TEST_F(ViewerTest, MenusWorkAfterARingEndedWithoutMotion) {
  rings.clear();
  {
    CanvasInput input(app_.get(), window_);
    ASSERT_EQ(draw_polygon(app_->handle(), "H", ring_cb, nullptr), 0);
    // Space and Return click where the pointer is, without moving it.
    input.move(150, 150);
    input.key(XK_space);
    EXPECT_TRUE(app_->monitor()->bBusy);
    input.key(XK_Return);
  }
  EXPECT_TRUE(rings.empty());
  EXPECT_FALSE(app_->monitor()->bBusy);
  EXPECT_EQ(canvas_->eAction, XCAN_NONE);
  EXPECT_EQ(canvas_->poly->pline, nullptr);
  // A menu selection now reaches its callback.
  calls.clear();
  orven_test::wait_until([&] {
    zenkit_test::click(window_->papp->appcontext, viewer_menu[1].button);
    return !calls.empty();
  });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "menu 1");
}

// Every input while a polygon or a zoom box is drawn belongs to it or
// ends it cleanly; the map is the one redrawn from scratch and the menus
// answer afterwards.
TEST_F(ViewerTest, EveryInputWhileABandIsDrawnBelongsToItOrEndsIt) {
  viewer_test::every_input_while_a_band_is_drawn(app_.get(), "zenkit_viewer_band_inputs");
}

// A child viewer hidden, freed or closed by the window manager while a
// polygon or a zoom box is drawn on it: the band goes with the window, and
// the busy flag with it, so the main window's menus answer.  Iconified (the
// window manager takes the main window with it) the band stays with the
// window, and when both come back its own Escape ends it.
TEST_F(ViewerTest, AChildViewerHiddenOrFreedMidBandLeavesTheMenusAnswering) {
  enum class ending { hide, free, close, iconify };
  const struct {
    const char *name;
    ending how;
  } endings[] = {
      {"hide_window", ending::hide},
      {"free_window", ending::free},
      {"the window manager's close", ending::close},
      {"iconified", ending::iconify},
  };
  Display *display = app_->display();
  XtAppContext context = window_->papp->appcontext;
  auto viewable = [display](Window w) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable;
  };
  int shots = 0;
  bool restored_shot = false;
  for (const char *band : {"zoom box", "polygon"}) {
    for (const auto &e : endings) {
      SCOPED_TRACE(std::string(band) + ", " + e.name);
      ADDR child = init_viewer(app_->handle(), "W", "Child viewer mid-band");
      ASSERT_NE(child, nullptr);
      set_window_data(child, "WDTH", "0.4");
      set_window_data(child, "HGHT", "0.4");
      ASSERT_EQ(make_viewer(child), 0);
      tXWINDOW *record = static_cast<tXWINDOW *>(child);
      tXCANVAS *canvas = record->pViewer->pcan;
      zenkit_test::pump_until(context, display, [&] { return canvas->pixmap != 0; });
      ASSERT_NE(canvas->pixmap, 0u);
      const Window shell = XtWindow(XtParent(record->bigform));
      {
        CanvasInput in(app_.get(), record);
        in.move(60, 40);
        if (std::string(band) == "zoom box") {
          ASSERT_EQ(zoom_to_box(child), 0);
          in.button(1);
        } else {
          ASSERT_EQ(draw_polygon(child, "H", nullptr, nullptr), 0);
          in.button(1);
          in.move(120, 50);
          in.button(1);
        }
        in.move(110, 90);
        ASSERT_TRUE(app_->monitor()->bBusy);
        if (shots++ == 0)
          zenkit_test::save_window_png(display, shell, "zenkit_viewer_child_mid_band");
        switch (e.how) {
          case ending::free:
            free_window(child);
            break;
          case ending::hide:
            hide_window(child);
            break;
          case ending::close:
            zenkit_test::send_close(display, shell);
            zenkit_test::pump_until(
                context, display, [&] { return !app_->monitor()->bBusy; }, 10);
            break;
          case ending::iconify:
            break;
        }
        if (e.how != ending::iconify) {
          EXPECT_FALSE(app_->monitor()->bBusy);
        }
      }
      if (e.how == ending::iconify) {
        // The window manager answers with the server free.
        const Window top = XtWindow(window_->papp->toplevel);
        XIconifyWindow(display, shell, DefaultScreen(display));
        EXPECT_TRUE(zenkit_test::pump_until(
            context, display, [&] { return !viewable(shell) && !viewable(top); }, 10));
        EXPECT_TRUE(app_->monitor()->bBusy);
        XMapWindow(display, top);
        EXPECT_TRUE(zenkit_test::pump_until(
            context, display, [&] { return viewable(shell) && viewable(top); }, 10));
        if (!restored_shot) {
          restored_shot = true;
          zenkit_test::save_window_png(display, shell, "zenkit_viewer_child_band_deiconified");
        }
        EXPECT_TRUE(app_->monitor()->bBusy);
        CanvasInput in(app_.get(), record);
        in.key(XK_Escape);
        EXPECT_FALSE(app_->monitor()->bBusy);
      }
      if (e.how != ending::free) {
        EXPECT_EQ(canvas->eMotion, XCAM_NONE);
        EXPECT_EQ(canvas->eAction, XCAN_NONE);
        EXPECT_EQ(canvas->zbox->bDrawn, 0);
        EXPECT_EQ(canvas->poly->pline, nullptr);
        free_window(child);
      }
      calls.clear();
      orven_test::wait_until([&] {
        zenkit_test::click(context, viewer_menu[1].button);
        return !calls.empty();
      });
      EXPECT_EQ(calls, (std::vector<std::string>{"menu 1"}));
    }
  }
}

// A zoom box begun and given up on a child viewer while a polygon is
// drawn on the map: each band is its window's own, so the polygon stays
// under way (the menus wait for it) and its ring is handed over.  Before,
// the box's end cleared the application's one busy flag under the polygon.
TEST_F(ViewerTest, AZoomBoxEndedInAChildViewerLeavesThePolygonDrawnHere) {
  ADDR child = init_viewer(app_->handle(), "W", "Child viewer beside a polygon");
  ASSERT_NE(child, nullptr);
  set_window_data(child, "WDTH", "0.3");
  set_window_data(child, "HGHT", "0.3");
  ASSERT_EQ(make_viewer(child), 0);
  tXWINDOW *record = static_cast<tXWINDOW *>(child);
  tXCANVAS *box = record->pViewer->pcan;
  Display *display = app_->display();
  zenkit_test::pump_until(window_->papp->appcontext, display, [&] { return box->pixmap != 0; });
  ASSERT_NE(box->pixmap, 0u);
  // The window manager keeps the child above the map, and a map uncovered
  // has its legend exposed, which gives up its band: the child goes to the
  // screen's far corner first, off the polygon's corners.
  const Window shell = XtWindow(XtParent(record->bigform));
  XWindowAttributes size{};
  XGetWindowAttributes(display, shell, &size);
  XMoveWindow(display, shell, DisplayWidth(display, DefaultScreen(display)) - size.width - 40,
              DisplayHeight(display, DefaultScreen(display)) - size.height - 60);
  app_->pump(300);

  rings.clear();
  ASSERT_EQ(draw_polygon(app_->handle(), "H", ring_cb, nullptr), 0);
  {
    CanvasInput in(app_.get(), window_);
    in.move(100, 100);
    in.button(1);
    in.move(200, 110);
    in.button(1);
    in.move(180, 200);
  }
  ASSERT_TRUE(app_->monitor()->bBusy);
  {
    CanvasInput in(app_.get(), record);
    in.move(40, 40);
    in.key(XK_e, true);
    EXPECT_EQ(box->eAction, XCAN_ZOOMBOX);
    in.button(1);
    in.move(90, 80);
    EXPECT_EQ(box->eMotion, XCAM_ZOOM);
    zenkit_test::save_window_png(display, shell, "zenkit_viewer_child_box_beside_polygon");
    in.key(XK_Escape);
    EXPECT_EQ(box->eMotion, XCAM_NONE);
    EXPECT_EQ(box->eAction, XCAN_NONE);
  }
  EXPECT_TRUE(app_->monitor()->bBusy) << "the polygon's wait was cleared by the box";
  EXPECT_EQ(canvas_->eMotion, XCAM_POLY);
  EXPECT_EQ(canvas_->eAction, XCAN_POLYGON);
  // A menu chosen meanwhile waits, and the status line says why.
  calls.clear();
  EXPECT_TRUE(orven_test::wait_until([&] {
    zenkit_test::click(window_->papp->appcontext, viewer_menu[1].button);
    // The status line shows its texts after a space.
    return orven_test::label_text(window_->pStatbar->msg_text) == std::string(" ") + kMenusWaitHint;
  })) << orven_test::label_text(window_->pStatbar->msg_text);
  EXPECT_TRUE(calls.empty());
  {
    CanvasInput in(app_.get(), window_);
    in.move(170, 190);
    in.move(160, 200);
    zenkit_test::save_window_png(display, XtWindow(XtParent(window_->bigform)),
                                 "zenkit_viewer_polygon_after_child_box");
    in.button(2);
  }
  // The three corners clicked and the ring closed on the first.
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].size(), 4u);
  EXPECT_FALSE(app_->monitor()->bBusy);
  free_window(child);
  app_->pump();
}

// The busy flag is the application's, the legend the map's: the legend
// exposed while a graph's bar is drawn leaves the bar, its flag and a pick
// armed on the map as they are.
TEST_F(ViewerTest, TheLegendExposedLeavesAnotherWindowsBandAndThePickArmedHere) {
  ADDR graphs = app_->open_graphs("Bar beside the legend");
  ASSERT_NE(graphs, nullptr);
  tXWINDOW *record = static_cast<tXWINDOW *>(graphs);
  tXCANVAS *bar = xget_xcanvas_structure(record, nullptr);
  ASSERT_EQ(set_graphs_data(graphs, "MINX", "0"), 0);
  ASSERT_EQ(set_graphs_data(graphs, "MAXX", "10"), 0);
  ASSERT_EQ(clear_graphs(graphs), 0);
  ASSERT_EQ(set_canvas_call(graphs, "VBAR", nullptr, nullptr), 0);
  {
    CanvasInput in(app_.get(), record);
    in.move(100, bar->hght / 3);
    in.button(1);
  }
  ASSERT_TRUE(app_->monitor()->bBusy);
  ASSERT_EQ(bar->zbox->bDrawn, 1);
  calls.clear();
  ASSERT_EQ(set_canvas_call(app_->handle(), "USER", viewer_test::pick_cb, nullptr), 0);
  ASSERT_NE(viewer_->pleg, nullptr);
  ASSERT_NE(viewer_->pleg->window, 0u);
  // The graph window may cover the legend, which the server then exposes
  // no part of: the exposure is sent, as the server sends one.
  XEvent expose;
  memset(&expose, 0, sizeof expose);
  expose.xexpose.type = Expose;
  expose.xexpose.display = app_->display();
  expose.xexpose.window = viewer_->pleg->window;
  expose.xexpose.width = viewer_->pleg->wdth;
  expose.xexpose.height = viewer_->pleg->hght;
  ASSERT_NE(XSendEvent(app_->display(), viewer_->pleg->window, False, ExposureMask, &expose), 0);
  app_->pump(300);
  EXPECT_TRUE(app_->monitor()->bBusy);
  EXPECT_EQ(bar->zbox->bDrawn, 1);
  EXPECT_EQ(canvas_->eAction, XCAN_USER);
  {
    CanvasInput in(app_.get(), record);
    in.key(XK_Escape);
  }
  EXPECT_FALSE(app_->monitor()->bBusy);
  // The graph window, kept above the map by the window manager, goes
  // first; the pick armed on the map answers the next click there.
  free_window(graphs);
  EXPECT_EQ(canvas_->eAction, XCAN_USER);
  {
    CanvasInput in(app_.get(), window_);
    in.move(80, 80);
    in.button(1);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"pick"}));
}

TEST_F(ViewerTest, RedrawOrderOfLayerKinds) {
  add_layers();
  // Everything: rasters, vectors, point layers, in that order.
  ASSERT_EQ(redraw_viewer(app_->handle(), 1), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"raster 1", "vector 2", "piecon 3"}));
  EXPECT_FALSE(viewer_->bRedrawRasters || viewer_->bRedrawVectors || viewer_->bRecopyVectors ||
               viewer_->bRedrawPiecons);
  // Nothing flagged: the window from the pixmap only.
  calls.clear();
  XSetForeground(app_->display(), app_->monitor()->gc, canvas_->hi_pixel);
  XFillRectangle(app_->display(), canvas_->window, app_->monitor()->gc, 0, 0, 30, 30);
  ASSERT_EQ(redraw_viewer(app_->handle(), 0), 0);
  EXPECT_TRUE(calls.empty());
  {
    CanvasInput input(app_.get(), window_);
    EXPECT_EQ(input.shown().values, pixmap().values);
  }
  // Rasters flagged with vectors shown: the vectors come from the backup.
  calls.clear();
  ASSERT_EQ(redraw_viewer(app_->handle(), 2), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"raster 1", "piecon 3"}));
  EXPECT_FALSE(viewer_->bRecopyVectors);
  // Vectors flagged: drawn again, then the point layers.
  calls.clear();
  ASSERT_EQ(redraw_viewer(app_->handle(), 4), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"vector 2", "piecon 3"}));
  // RESCALE flags the rasters.
  calls.clear();
  ASSERT_EQ(set_viewer_data(app_->handle(), "RESCALE", "Y"), 0);
  ASSERT_EQ(redraw_viewer(app_->handle(), 0), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"raster 1", "piecon 3"}));
  Pixel black = BlackPixel(app_->display(), app_->monitor()->scrn);
  EXPECT_EQ(pixmap().at(5, 5), black);
}

TEST_F(ViewerTest, ResizeRedrawsInFull) {
  add_layers();
  calls.clear();
  Dimension width = canvas_->wdth;
  Widget shell = XtParent(window_->bigform);
  Dimension shell_width = 0, shell_height = 0;
  XtVaGetValues(shell, XmNwidth, &shell_width, XmNheight, &shell_height, NULL);
  XtVaSetValues(shell, XmNwidth, shell_width + 80, XmNheight, shell_height + 40, NULL);
  ASSERT_TRUE(zenkit_test::pump_until(window_->papp->appcontext, app_->display(),
                                      [&] { return canvas_->wdth != width; }));
  app_->pump(200);
  // Each resize step (a window manager may give more than one) redraws
  // every kind in order.
  ASSERT_FALSE(calls.empty());
  ASSERT_EQ(calls.size() % 3, 0u);
  for (size_t i = 0; i < calls.size(); i += 3)
    EXPECT_EQ(std::vector<std::string>(calls.begin() + i, calls.begin() + i + 3),
              (std::vector<std::string>{"raster 1", "vector 2", "piecon 3"}));
  Dimension now = 0;
  XtVaGetValues(canvas_->widget, XmNwidth, &now, NULL);
  EXPECT_EQ(canvas_->wdth, now);
  tXVIEWER expected = *viewer_;
  xmap_geometry(&expected, canvas_->wdth, canvas_->hght, canvas_->mgn, app_->monitor()->mm_to_pix);
  EXPECT_DOUBLE_EQ(viewer_->fit.e, expected.fit.e);
  expect_corner_labels();
}

// The sample program with VIEWER = Y: its main window is a map viewer.
TEST(SampleViewer, MainWindowIsAMapViewer) {
  Display *display = orven_test::x_display();
  if (display == nullptr) GTEST_SKIP() << "no X display";
  orven_test::ScratchDir dir;
  std::string title = "Sample Viewer " + std::to_string(getpid());
  zenkit_test::SampleProcess sample(
      dir, "TITLE = " + title + "\nREADY = Ready\nVIEWER = Y\nWDTH = 0.5\nHGHT = 0.5\n");
  Window main = zenkit_test::wait_for_window(display, title);
  ASSERT_NE(main, None) << sample.output();
  // The first focus starts the program's windows.
  zenkit_test::focus_until(display, main,
                           [&] { return sample.output().find("VIEWER") != std::string::npos; });
  EXPECT_TRUE(sample.wait_for("VIEWER legend Y")) << sample.output();
  // The child window the program opens at start goes aside.
  Window child = zenkit_test::wait_for_window(display, "Sample Child");
  if (child != None) XMoveWindow(display, child, 900, 700);
  XRaiseWindow(display, main);
  XSync(display, False);
  usleep(500000);
  EXPECT_FALSE(zenkit_test::save_window_png(display, main, "zenkit_sample_viewer").empty());
  zenkit_test::send_close(display, main);
  EXPECT_EQ(sample.wait_exit(), 0) << sample.output();
}

// The largest window without children below `top`: a viewer's canvas.
Window canvas_below(Display *display, Window top) {
  Window found = None;
  int area = 0;
  for (const journey::placed &p : journey::windows_below(display, top))
    if (p.children == 0 && p.width * p.height > area) {
      area = p.width * p.height;
      found = p.id;
    }
  return found;
}

// The sample program as a user meets it: a polygon half drawn on its map
// while a zoom box is begun and given up (a click, then button 2) on a
// child viewer.  The box's end leaves the polygon its own: button 2 back on
// the map hands its ring over.
TEST(SampleViewer, AZoomBoxEndedInAChildViewerLeavesThePolygonOnTheMap) {
  Display *display = orven_test::x_display();
  if (display == nullptr) GTEST_SKIP() << "no X display";
  orven_test::ScratchDir dir;
  std::string title = "Sample Bands " + std::to_string(getpid());
  zenkit_test::SampleProcess sample(dir, "TITLE = " + title +
                                             "\nREADY = Ready\nVIEWER = Y\nBANDS = Y\nWDTH = "
                                             "0.5\nHGHT = 0.5\n");
  const Window main = zenkit_test::wait_for_window(display, title);
  ASSERT_NE(main, None) << sample.output();
  zenkit_test::focus_until(display, main,
                           [&] { return sample.output().find("VIEWER") != std::string::npos; });
  ASSERT_TRUE(sample.wait_for("POLYGON armed")) << sample.output();
  ASSERT_TRUE(sample.wait_for("CHILD VIEWER made")) << sample.output();
  // Another window over the map would take its clicks, and one moved off
  // it would expose the legend, which gives up a band: the program's other
  // windows go to the screen's far corners before the polygon begins.
  const int screen_w = DisplayWidth(display, DefaultScreen(display));
  const int screen_h = DisplayHeight(display, DefaultScreen(display));
  auto aside = [&](Window window, bool bottom) {
    XWindowAttributes a{};
    XGetWindowAttributes(display, window, &a);
    const int x = screen_w - a.width - 40, y = bottom ? screen_h - a.height - 60 : 40;
    XMoveWindow(display, window, x, y);
    XSync(display, False);
    journey::wait_until(
        [&] {
          journey::placed p;
          return journey::place_of(display, window, &p) && p.x >= x - 20;
        },
        10);
  };
  const Window plain = zenkit_test::wait_for_window(display, "Sample Child");
  if (plain != None) aside(plain, false);
  const Window child = journey::shown_window(display, "Sample Child Viewer");
  ASSERT_NE(child, None) << sample.output();
  aside(child, true);
  const Window canvas = canvas_below(display, main);
  const Window box_canvas = canvas_below(display, child);
  ASSERT_NE(canvas, None);
  ASSERT_NE(box_canvas, None);
  XWindowAttributes c{};
  ASSERT_TRUE(XGetWindowAttributes(display, canvas, &c));
  const int w = c.width, h = c.height;

  // The polygon armed at start: two corners, the pointer on.
  const std::vector<unsigned long> map = journey::settled_pixels(display, canvas);
  ASSERT_TRUE(journey::click(display, canvas, w * 3 / 10, h * 3 / 10, 1, main));
  journey::move_to(display, canvas, w * 4 / 10, h * 35 / 100);
  ASSERT_TRUE(journey::click(display, canvas, w * 6 / 10, h * 3 / 10, 1, main));
  journey::move_to(display, canvas, w * 5 / 10, h * 6 / 10);
  EXPECT_NE(journey::settled_pixels(display, canvas), map) << "no rubber lines";

  // On the child viewer: the box armed at start begun with its first
  // corner, the pointer on, then given up with button 2.
  const std::vector<unsigned long> child_map = journey::settled_pixels(display, box_canvas);
  ASSERT_TRUE(journey::click(display, box_canvas, 30, 30, 1, child));
  journey::move_to(display, box_canvas, 80, 70);
  EXPECT_TRUE(journey::wait_until(
      [&] { return journey::window_pixels(display, box_canvas) != child_map; }, 10))
      << "no zoom box drawn\n"
      << sample.output();
  zenkit_test::save_window_png(display, child, "zenkit_sample_child_box");
  ASSERT_TRUE(journey::click(display, box_canvas, 80, 70, 2, child));
  EXPECT_TRUE(journey::wait_until(
      [&] { return journey::window_pixels(display, box_canvas) == child_map; }, 10))
      << "the box given up left lines";

  // Button 2 back on the map ends the polygon, and its ring (three
  // corners and the first again) is handed over.
  journey::move_to(display, canvas, w * 45 / 100, h * 6 / 10);
  zenkit_test::save_window_png(display, main, "zenkit_sample_polygon_beside_box");
  ASSERT_TRUE(journey::click(display, canvas, w * 45 / 100, h * 6 / 10, 2, main));
  EXPECT_TRUE(sample.wait_for("RING 4")) << sample.output();
  zenkit_test::send_close(display, main);
  EXPECT_EQ(sample.wait_exit(), 0) << sample.output();
}

}  // namespace
