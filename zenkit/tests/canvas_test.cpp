// The canvas without a display: sizes in millimetres, buttons and keys to
// action codes, the arrow-key clamps, buffer fills and the overlay combine at
// each element width, and the action handling of graph and viewer windows
// (the viewer's steps through recording hooks).
#include <gtest/gtest.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "xinternal.h"

namespace {

using orven_test::StdoutCapture;

// The expected size is screen_pixels * mm / screen_mm, cut to a whole number. A request that
// reaches the screen's size is replaced by screen_mm - 25, so 270 and 9999 both give 1024 * 245 /
// 270 = 929. A screen size of 0 mm must yield 0 and not divide.
TEST(Canvas, SizeInMillimetres) {
  // A screen of 1280 x 1024 pixels and 338 x 270 mm.
  const struct {
    double mm;
    int screen_mm, screen_pixels, pixels;
  } rows[] = {
      {0.5, 270, 1024, 1024 / 270},         // below 1 mm: 1 mm
      {1, 270, 1024, 1024 / 270},           //
      {-7, 270, 1024, 1024 / 270},          //
      {100, 270, 1024, 1024 * 100 / 270},   // truncated toward zero
      {150.5, 338, 1280, 569},              // 1280 * 150.5 / 338 = 569.9
      {270, 270, 1024, 1024 * 245 / 270},   // the screen's size: less 25 mm
      {9999, 270, 1024, 1024 * 245 / 270},  //
      {100, 0, 1024, 0},                    // no size in millimetres
  };
  for (const auto &row : rows)
    EXPECT_EQ(xcanvas_pixels(row.mm, row.screen_mm, row.screen_pixels), row.pixels) << row.mm;
}

// Buttons 4 and 5, which X servers commonly send for the scroll wheel, count as a click of button
// 1. A number outside 1 to 5 gives -1, which is distinct from XACT_NONE.
TEST(Canvas, ButtonsToActionCodes) {
  const struct {
    unsigned int button;
    int action;
  } rows[] = {{1, XACT_ONE}, {2, XACT_TWO}, {3, XACT_NONE}, {4, XACT_ONE},
              {5, XACT_ONE}, {6, -1},       {0, -1},        {9, -1}};
  for (const auto &row : rows)
    EXPECT_EQ(xcanvas_button_action(row.button), row.action) << row.button;
}

TEST(Canvas, KeysToActionCodesAndZooms) {
  using K = xcanvas_key;
  const struct {
    KeySym symbol;
    unsigned int state;
    int kind, action;
    char zoom;
  } rows[] = {
      {XK_space, 0, K::ACTION, XACT_ONE, 0},
      {XK_space, ShiftMask, K::ACTION, XACT_ONE, 0},
      {XK_Return, 0, K::ACTION, XACT_TWO, 0},
      {XK_Escape, ControlMask, K::ACTION, XACT_END, 0},
      {XK_Left, 0, K::ARROW, XACT_NONE, 0},
      {XK_Down, Mod1Mask, K::ARROW, XACT_NONE, 0},
      {XK_a, ControlMask, K::ZOOM, XACT_NONE, 'a'},
      {XK_e, ControlMask, K::ZOOM, XACT_NONE, 'e'},
      {XK_f, ControlMask, K::ZOOM, XACT_NONE, 'f'},
      {XK_i, ControlMask, K::ZOOM, XACT_NONE, 'i'},
      {XK_o, ControlMask, K::ZOOM, XACT_NONE, 'o'},
      {XK_v, ControlMask, K::ZOOM, XACT_NONE, 'v'},
      {XK_x, ControlMask, K::ZOOM, XACT_NONE, 'x'},
      // Control keys only with exactly the Control mask
      {XK_a, 0, K::NOTHING, XACT_NONE, 0},
      {XK_f, ControlMask | ShiftMask, K::NOTHING, XACT_NONE, 0},
      {XK_i, ControlMask | LockMask, K::NOTHING, XACT_NONE, 0},
      {XK_v, Mod1Mask, K::NOTHING, XACT_NONE, 0},
      {XK_b, ControlMask, K::NOTHING, XACT_NONE, 0},
      {XK_Tab, 0, K::NOTHING, XACT_NONE, 0},
  };
  for (const auto &row : rows) {
    xcanvas_key key = xcanvas_key_action(row.symbol, row.state);
    EXPECT_EQ(key.kind, row.kind) << row.symbol << " " << row.state;
    EXPECT_EQ(key.action, row.action) << row.symbol;
    EXPECT_EQ(key.zoom, row.zoom) << row.symbol;
  }
}

// A step moves one pixel, and then both coordinates are brought into 0..99 and 0..49, including
// the one the key does not move: Left from (-3, 60) ends at (0, 49). A key that is no arrow leaves
// an inside position alone.
TEST(Canvas, ArrowKeysStayInsideTheCanvas) {
  const struct {
    KeySym symbol;
    int x, y, to_x, to_y;
  } rows[] = {
      {XK_Left, 0, 5, 0, 5},    {XK_Left, 7, 5, 6, 5},    {XK_Up, 7, 0, 7, 0},
      {XK_Up, 7, 5, 7, 4},      {XK_Right, 98, 5, 99, 5}, {XK_Right, 99, 5, 99, 5},
      {XK_Down, 7, 48, 7, 49},  {XK_Down, 7, 49, 7, 49},  {XK_Right, 150, 5, 99, 5},
      {XK_Left, -3, 60, 0, 49}, {XK_space, 4, 4, 4, 4},
  };
  for (const auto &row : rows) {
    int x = row.x, y = row.y;
    xcanvas_arrow(row.symbol, 100, 50, &x, &y);
    EXPECT_EQ(x, row.to_x) << row.symbol << " " << row.x << "," << row.y;
    EXPECT_EQ(y, row.to_y) << row.symbol << " " << row.x << "," << row.y;
  }
}

// An image over a buffer of elements of `pad` bits in this machine's order.
struct TestImage {
  // The image's data pointer refers to this vector's storage. A copied TestImage gets a new vector
  // but still points at the source's pixels until its data is set again.
  std::vector<char> buffer;
  XImage image{};
  TestImage(int width, int height, int pad, int depth) {
    buffer.assign(static_cast<size_t>(width) * height * (pad / 8), 0);
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.data = buffer.data();
    // Looks at the first byte of a 16-bit 1 to learn the byte order. The fills write whole
    // elements in machine order, so XGetPixel and XPutPixel must be told the same order or the 16
    // and 32-bit rows would read swapped values.
    uint16_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    image.byte_order = first == 1 ? LSBFirst : MSBFirst;
    image.bitmap_unit = pad;
    image.bitmap_bit_order = image.byte_order;
    image.bitmap_pad = pad;
    image.depth = depth;
    image.bits_per_pixel = pad;
    // Rows follow each other without padding, which lets one fill of width * height elements cover
    // the whole image.
    image.bytes_per_line = width * (pad / 8);
    // Installs the functions that XGetPixel and XPutPixel call through the image, chosen from the
    // fields above, so it has to come after they are set.
    XInitImage(&image);
  }
};

// Fills are read back through Xlib, and the combine is checked against a plain loop over the
// pixels. The odd 13 x 7 size gives rows that are no multiple of a machine word, and the marked
// pixels include the first and last of the image as well as two neighbours.
TEST(Canvas, FillsAndTheOverlayCombineAtEachElementWidth) {
  const struct {
    int pad, depth;
    unsigned long background, overlay, raster;
  } rows[] = {
      {8, 8, 3, 200, 17},
      {16, 16, 0x1234, 0xF00F, 0x0101},
      {32, 24, 0xC0C0C0, 0xFF0000, 0x00AA55},
  };
  const int width = 13, height = 7;
  for (const auto &row : rows) {
    TestImage image(width, height, row.pad, row.depth);
    xcanvas_fill(image.buffer.data(), width * height, row.pad, row.background);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(XGetPixel(&image.image, x, y), row.background) << row.pad;
    // A backup with a few overlay pixels and other pixels not marked.
    TestImage backup(width, height, row.pad, row.depth);
    xcanvas_fill(backup.buffer.data(), width * height, row.pad, row.background);
    const int marked[][2] = {{0, 0}, {12, 6}, {5, 3}, {6, 3}};
    for (const auto &p : marked) XPutPixel(&backup.image, p[0], p[1], row.overlay);
    // This value, for example 18 in the 8-bit row, differs from the background but has no mark in
    // the map, so the combine must leave the raster value at (2, 2).
    XPutPixel(&backup.image, 2, 2, row.raster + 1);  // drawn, but not an overlay colour
    // The map is indexed by pixel value and sized by depth, not by element width: the 32-bit row
    // has depth 24 and needs 16777216 entries.
    size_t map_size = static_cast<size_t>(1) << row.depth;
    std::vector<Boolean> map(map_size, 0);
    map[row.overlay] = 1;
    // The combine starts as the image (rasters) and takes the overlay pixels.
    TestImage fast(width, height, row.pad, row.depth);
    xcanvas_fill(fast.buffer.data(), width * height, row.pad, row.raster);
    TestImage slow = fast;
    // The copy above still points at the pixels of fast. Without this line the reference loop
    // would draw into the image under test, and the comparison would prove nothing.
    slow.image.data = slow.buffer.data();
    xcanvas_combine(&backup.image, &fast.image, map.data(), map_size, row.background);
    // The same combine pixel by pixel, as a reference.
    for (int x = 0; x < width; ++x)
      for (int y = 0; y < height; ++y) {
        unsigned long value = XGetPixel(&backup.image, x, y);
        // The bound is tested before the map is read, so a value outside the map counts as not
        // marked.
        if (value < map_size && map[value]) XPutPixel(&slow.image, x, y, value);
      }
    // Compares the raw bytes, so a stray write anywhere in the buffer shows, not just at the
    // pixels looked at below.
    EXPECT_EQ(fast.buffer, slow.buffer) << row.pad;
    for (const auto &p : marked) EXPECT_EQ(XGetPixel(&fast.image, p[0], p[1]), row.overlay);
    EXPECT_EQ(XGetPixel(&fast.image, 2, 2), row.raster);
    EXPECT_EQ(XGetPixel(&fast.image, 1, 0), row.raster);
  }
}

// --- the action handling ---------------------------------------------------------

std::vector<std::string> steps;
int zoomit_hook(tXWINDOW *, int action) {
  steps.push_back("zoomit " + std::to_string(action));
  return 0;
}
// Number of coming zoom box or polygon steps that shall fail. Both hooks share the count and lower
// it on each call, so with 1 the first call returns -1 and the next succeeds. It runs below zero
// when no failure is asked for, so a test sets it afresh before relying on it.
int fail_next = 0;
int zoombox_hook(tXWINDOW *, int action) {
  steps.push_back("zoombox " + std::to_string(action));
  return fail_next-- > 0 ? -1 : 0;
}
int polygon_hook(tXWINDOW *, int action) {
  steps.push_back("polygon " + std::to_string(action));
  return fail_next-- > 0 ? -1 : 0;
}
int draw_zoombox_hook(tXWINDOW *) {
  steps.push_back("draw zoombox");
  return 0;
}
int draw_polygon_hook(tXWINDOW *) {
  steps.push_back("draw polygon");
  return 0;
}
// Reads the position from the canvas at the time of the call, so the logged text shows that the
// new position was stored before this hook ran.
int position_hook(tXWINDOW *window) {
  steps.push_back("position " + std::to_string(window->pViewer->pcan->pos_x) + "," +
                  std::to_string(window->pViewer->pcan->pos_y));
  return 0;
}

std::vector<std::string> picks;
// The result arrives as a pointer to a pair of doubles, while the action code is carried in the
// pointer value itself and must be cast back, not dereferenced. A click with data "viewer" at
// (-100.5, 45.25) is logged as "viewer -100.5 45.25 3".
int pick_cb(ADDR, ADDR data, ADDR result, ADDR code) {
  const tDD *value = static_cast<const tDD *>(result);
  char text[96];
  snprintf(text, sizeof text, "%s %g %g %ld", static_cast<const char *>(data), value->x, value->y,
           static_cast<long>(reinterpret_cast<intptr_t>(code)));
  picks.push_back(text);
  return 0;
}

// A window's records with a canvas, without widgets: a viewer or a graph.
struct FakeCanvas {
  // The records are members that start zeroed and point at each other, so an object of this type
  // must stay where it was built: a copy would still refer to the records of the first one.
  tAPPLICA app{};
  tMONITOR mon{};
  tXWINDOW window{};
  tXVIEWER viewer{};
  tXGRAPHS graphs{};
  tXCANVAS canvas{};
  tXDOODLER zbox{};
  explicit FakeCanvas(int usage) {
    app.pmon = &mon;
    window.papp = &app;
    window.xid = &window;
    window.eUsage = usage;
    // Only the branch that fits the usage is linked; the other pointer in the window stays null.
    // Any usage other than a viewer is built as a graph.
    if (usage == XUSE_VIEWER) {
      window.pViewer = &viewer;
      viewer.pcan = &canvas;
      viewer.pwin = &window;
    } else {
      window.pGraphs = &graphs;
      graphs.pcan = &canvas;
      graphs.pwin = &window;
    }
    canvas.zbox = &zbox;
    // With 100 x 50 pixels the positions inside run from 0 to 99 and from 0 to 49, which the
    // motion test's edge rows rely on.
    canvas.wdth = 100;
    canvas.hght = 50;
  }
};

class ViewerActions : public ::testing::Test {
 protected:
  // The hook table is global, so it is saved whole before the recording hooks go in. The logs and
  // the failure count are global too and are reset here, so that nothing is carried over from the
  // test before.
  void SetUp() override {
    saved_ = xhooks;
    xhooks.zoomit = zoomit_hook;
    xhooks.mark_zoombox = zoombox_hook;
    xhooks.mark_polygon = polygon_hook;
    xhooks.draw_zoombox = draw_zoombox_hook;
    xhooks.draw_polygon = draw_polygon_hook;
    xhooks.show_viewer_pos = position_hook;
    steps.clear();
    picks.clear();
    fail_next = 0;
  }
  // Puts the whole table back, so tests outside this fixture do not run into the recording hooks.
  void TearDown() override { xhooks = saved_; }
  struct xhooks_tg saved_;
};

// The number in a step is what the hook received, not the row's code: one XACT_ONE gives "zoombox
// 1" when no band is running and "zoombox 3" when one is. A second click ends a zoom box, but a
// polygon keeps taking vertices with step 3 until XACT_TWO finishes it with step 4. Giving up is
// step 2 for XACT_END and step 5 for XACT_CUT.
TEST_F(ViewerActions, TransitionsByArmedActionAndCode) {
  // armed action, motion before, code -> steps, armed after, motion after
  const struct {
    int armed, motion, action;
    std::vector<std::string> steps;
    int armed_after, motion_after, result;
  } rows[] = {
      {XCAN_ZOOMIN, XCAM_NONE, XACT_ONE, {"zoomit 10"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_ZOOMOUT, XCAM_NONE, XACT_ONE, {"zoomit 11"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_PANIT, XCAM_NONE, XACT_ONE, {"zoomit 3"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_ZOOMIN, XCAM_NONE, XACT_TWO, {}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_PANIT, XCAM_NONE, XACT_END, {}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_ZOOMIN, XCAM_NONE, XACT_NONE, {}, XCAN_ZOOMIN, XCAM_NONE, 0},
      {XCAN_ZOOMIN, XCAM_NONE, XACT_CLR, {}, XCAN_ZOOMIN, XCAM_NONE, 0},
      {XCAN_ZOOMBOX, XCAM_NONE, XACT_ONE, {"zoombox 1"}, XCAN_ZOOMBOX, XCAM_ZOOM, 0},
      {XCAN_ZOOMBOX, XCAM_ZOOM, XACT_ONE, {"zoombox 3"}, XCAN_ZOOMBOX, XCAM_NONE, 0},
      // A band given up leaves the canvas disarmed whatever its step does.
      {XCAN_ZOOMBOX, XCAM_ZOOM, XACT_TWO, {"zoombox 4"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_ZOOMBOX, XCAM_ZOOM, XACT_END, {"zoombox 2"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_ZOOMBOX, XCAM_ZOOM, XACT_CUT, {"zoombox 5"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_ZOOMBOX, XCAM_NONE, XACT_END, {"zoombox 2"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_POLYGON, XCAM_NONE, XACT_END, {"polygon 2"}, XCAN_NONE, XCAM_NONE, 0},
      // A band whose action went is given up too.
      {XCAN_NONE, XCAM_POLY, XACT_END, {"polygon 2"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_USER, XCAM_ZOOM, XACT_END, {"zoombox 2"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_POLYGON, XCAM_NONE, XACT_ONE, {"polygon 1"}, XCAN_POLYGON, XCAM_POLY, 0},
      {XCAN_POLYGON, XCAM_POLY, XACT_ONE, {"polygon 3"}, XCAN_POLYGON, XCAM_POLY, 0},
      {XCAN_POLYGON, XCAM_POLY, XACT_TWO, {"polygon 4"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_POLYGON, XCAM_NONE, XACT_TWO, {}, XCAN_POLYGON, XCAM_NONE, 0},
      {XCAN_POLYGON, XCAM_POLY, XACT_END, {"polygon 2"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_POLYGON, XCAM_POLY, XACT_CUT, {"polygon 5"}, XCAN_NONE, XCAM_NONE, 0},
      {XCAN_POLYLINE, XCAM_NONE, XACT_ONE, {}, XCAN_POLYLINE, XCAM_NONE, 0},
      {XCAN_VBAR, XCAM_NONE, XACT_ONE, {}, XCAN_VBAR, XCAM_NONE, 0},
      {XCAN_NONE, XCAM_NONE, XACT_ONE, {}, XCAN_NONE, XCAM_NONE, 0},
  };
  for (const auto &row : rows) {
    // A new set of records for each row keeps the interrupt flag of an XACT_CUT row from leaking
    // into the next one.
    FakeCanvas fake(XUSE_VIEWER);
    fake.canvas.eAction = row.armed;
    fake.canvas.eMotion = row.motion;
    steps.clear();
    EXPECT_EQ(xviewer_xaction(&fake.window, row.action), row.result);
    std::string where = std::to_string(row.armed) + "/" + std::to_string(row.motion) + "/" +
                        std::to_string(row.action);
    EXPECT_EQ(steps, row.steps) << where;
    EXPECT_EQ(fake.canvas.eAction, row.armed_after) << where;
    EXPECT_EQ(fake.canvas.eMotion, row.motion_after) << where;
    // Only XACT_CUT raises the interrupt flag, and it does so along with the canvas step, not in
    // place of it.
    EXPECT_EQ(fake.app.bUserInterrupt, row.action == XACT_CUT) << where;
  }
}

// One canvas is used throughout, so each part sets the armed action it needs and the order of the
// parts matters. The pick cases rely on the failure cases before them having left no band running.
TEST_F(ViewerActions, FailingStepsAndPicks) {
  FakeCanvas fake(XUSE_VIEWER);
  // A zoom box that cannot begin stays unbegun; a polygon vertex that fails
  // gives the polygon up (disarmed); a polygon that fails to finish still
  // disarms.
  fake.canvas.eAction = XCAN_ZOOMBOX;
  fail_next = 1;
  EXPECT_EQ(xviewer_xaction(&fake.window, XACT_ONE), -1);
  EXPECT_EQ(fake.canvas.eMotion, XCAM_NONE);
  fake.canvas.eAction = XCAN_POLYGON;
  fake.canvas.eMotion = XCAM_POLY;
  fail_next = 1;
  steps.clear();
  EXPECT_EQ(xviewer_xaction(&fake.window, XACT_ONE), -1);
  // The failing vertex is step 3, and the handler then gives the polygon up with step 2. The
  // failure count was 1, so this second step succeeds, yet the call still returns the -1 of the
  // vertex.
  EXPECT_EQ(steps, (std::vector<std::string>{"polygon 3", "polygon 2"}));
  EXPECT_EQ(fake.canvas.eMotion, XCAM_NONE);
  EXPECT_EQ(fake.canvas.eAction, XCAN_NONE);
  fake.canvas.eAction = XCAN_POLYGON;
  fake.canvas.eMotion = XCAM_POLY;
  fail_next = 1;
  EXPECT_EQ(xviewer_xaction(&fake.window, XACT_TWO), -1);
  EXPECT_EQ(fake.canvas.eAction, XCAN_NONE);
  EXPECT_EQ(fake.canvas.eMotion, XCAM_NONE);

  // A point pick hands over the viewer's map position and disarms first.
  fake.viewer.dPos = {-100.5, 45.25};
  // An array and not a literal, because the data travels through a non-const pointer. The callback
  // reads it as text.
  static char data[] = "viewer";
  ASSERT_EQ(xset_xcanvas_call(&fake.window, "USER", pick_cb, data), 0);
  EXPECT_EQ(fake.canvas.eAction, XCAN_USER);
  EXPECT_EQ(xviewer_xaction(&fake.window, XACT_ONE), 0);
  EXPECT_EQ(picks, (std::vector<std::string>{"viewer -100.5 45.25 3"}));
  // A pick is good for one click: the action and the callback are both gone afterwards, so the
  // next click finds nothing to call and returns 0.
  EXPECT_EQ(fake.canvas.eAction, XCAN_NONE);
  EXPECT_EQ(fake.canvas.user_call, nullptr);
  EXPECT_EQ(xviewer_xaction(&fake.window, XACT_ONE), 0);  // the next click does nothing
  EXPECT_EQ(picks.size(), 1u);
  // XACT_CUT cancels a viewer's pick.
  xset_xcanvas_call(&fake.window, "U", pick_cb, data);
  EXPECT_EQ(xviewer_xaction(&fake.window, XACT_CUT), 0);
  EXPECT_EQ(fake.canvas.eAction, XCAN_NONE);
  EXPECT_EQ(fake.canvas.user_call, nullptr);
  EXPECT_TRUE(fake.app.bUserInterrupt);
  // Without a callback: "11", still armed.
  xset_xcanvas_call(&fake.window, "U", nullptr, nullptr);
  StdoutCapture capture;
  EXPECT_EQ(xviewer_xaction(&fake.window, XACT_ONE), -1);
  EXPECT_EQ(capture.stop(), "Unrecoverable Error in xviewer_xaction\n11\n");
  EXPECT_EQ(fake.canvas.eAction, XCAN_USER);
}

// The range is checked before anything is stored: x = 100 or y = 50 is already outside, returns
// -1, runs no hook and leaves the old position. Inside, a running zoom box or polygon is redrawn
// first and the position shown after it; the other motions in the rows just show the position.
TEST_F(ViewerActions, MotionMovesRubberBandsInsideTheCanvasOnly) {
  FakeCanvas fake(XUSE_VIEWER);
  const struct {
    int motion;
    const char *source;
    int x, y, result;
    std::vector<std::string> steps;
  } rows[] = {
      {XCAM_ZOOM, "MOUSE", 10, 20, 0, {"draw zoombox", "position 10,20"}},
      {XCAM_POLY, "MOUSE", 99, 49, 0, {"draw polygon", "position 99,49"}},
      {XCAM_NONE, "USER", 0, 0, 0, {"position 0,0"}},
      {XCAM_LINE, "MOUSE", 3, 4, 0, {"position 3,4"}},
      {XCAM_ZOOM, "MOUSE", 100, 20, -1, {}},
      {XCAM_ZOOM, "MOUSE", 10, 50, -1, {}},
      {XCAM_POLY, "MOUSE", -1, 5, -1, {}},
  };
  for (const auto &row : rows) {
    fake.canvas.eMotion = row.motion;
    // A position that no accepted row uses, so a refused motion that still stored its coordinates
    // would be noticed.
    fake.canvas.pos_x = 7;
    fake.canvas.pos_y = 8;
    steps.clear();
    EXPECT_EQ(xuser_xmotion(&fake.window, row.source, row.x, row.y), row.result) << row.x;
    EXPECT_EQ(steps, row.steps) << row.x << "," << row.y;
    if (row.result != 0) {
      EXPECT_EQ(fake.canvas.pos_x, 7);
      EXPECT_EQ(fake.canvas.pos_y, 8);
    }
  }
}

// A graph window handles XACT_CUT differently from a viewer: the interrupt flag is raised, but the
// pick stays armed.
TEST_F(ViewerActions, GraphPicksAndTrace) {
  FakeCanvas fake(XUSE_GRAPHS);
  // The picked value is worked out from these: x = -2 + 10 * 0.5 = 3 and y = 50 - 5 * 2 = 40. The
  // y term is subtracted because pixel rows count downwards while graph values grow upwards.
  fake.canvas.dCenter = {-2, 50};
  fake.canvas.dPixToVal = {0.5, 2};
  fake.canvas.pos_x = 10;
  fake.canvas.pos_y = 5;
  static char data[] = "graph";
  ASSERT_EQ(xset_xcanvas_call(&fake.window, "USER", pick_cb, data), 0);
  // Button 3, Return-less codes and XACT_CUT leave the pick armed.
  EXPECT_EQ(xgraphs_xaction(&fake.window, XACT_NONE), 0);
  EXPECT_EQ(xgraphs_xaction(&fake.window, XACT_CUT), 0);
  EXPECT_TRUE(fake.app.bUserInterrupt);
  EXPECT_EQ(fake.canvas.eAction, XCAN_USER);
  EXPECT_TRUE(picks.empty());
  // Tracing is switched on for a single call, so that its one line can be compared exactly, and
  // off again below so that it does not mix into the refusals captured later.
  fake.app.bPgmTrace = True;
  StdoutCapture capture;
  EXPECT_EQ(xgraphs_xaction(&fake.window, XACT_ONE), 0);
  EXPECT_EQ(capture.stop(), "    . xgraphs_xaction action = 3\n");
  EXPECT_EQ(picks, (std::vector<std::string>{"graph 3 40 3"}));
  EXPECT_EQ(fake.canvas.dValue.x, 3);
  EXPECT_EQ(fake.canvas.dValue.y, 40);
  EXPECT_EQ(fake.canvas.eAction, XCAN_NONE);
  fake.app.bPgmTrace = False;
  // Return gives the pick up without calling.
  xset_xcanvas_call(&fake.window, "U", pick_cb, data);
  EXPECT_EQ(xgraphs_xaction(&fake.window, XACT_TWO), 0);
  EXPECT_EQ(fake.canvas.eAction, XCAN_NONE);
  // The count is still 1 from the earlier click, which shows that giving up did not run the
  // callback.
  EXPECT_EQ(picks.size(), 1u);
  // Without a callback: "11", still armed; an unknown key is refused but
  // stores the callback, so the armed pick now calls it.
  xset_xcanvas_call(&fake.window, "U", nullptr, nullptr);
  // One capture spans all the refusals below, and the comparison at its end is exact. It therefore
  // also checks their order and that the successful call among them prints nothing.
  StdoutCapture refusals;
  EXPECT_EQ(xgraphs_xaction(&fake.window, XACT_ONE), -1);
  EXPECT_EQ(fake.canvas.eAction, XCAN_USER);
  EXPECT_EQ(xset_xcanvas_call(&fake.window, "Q", pick_cb, data), -1);
  EXPECT_EQ(fake.canvas.user_call, pick_cb);
  EXPECT_EQ(fake.canvas.eAction, XCAN_USER);
  // The general entry chooses the handler from the window's usage. A graph goes to the graph
  // handler, while the banner and dialog usages are refused with the marks B and D.
  EXPECT_EQ(xuser_xaction(&fake.window, XACT_ONE), 0);
  EXPECT_EQ(picks.size(), 2u);
  fake.window.eUsage = XUSE_BANNER;
  EXPECT_EQ(xuser_xaction(&fake.window, XACT_ONE), -1);
  fake.window.eUsage = XUSE_DIALOG;
  EXPECT_EQ(xuser_xaction(&fake.window, XACT_ONE), -1);
  fake.window.eUsage = XUSE_GRAPHS;
  // Calling the graph handler directly with a viewer's window gets past that choice, so the
  // handler's own check of the window must refuse it, with mark 2.
  FakeCanvas viewer(XUSE_VIEWER);
  EXPECT_EQ(xgraphs_xaction(&viewer.window, XACT_ONE), -1);
  EXPECT_EQ(refusals.stop(),
            "Unrecoverable Error in xgraphs_xaction\n11\n"
            "Unrecoverable Error in xset_xcanvas_call\nCase Value Not in Range\n"
            "Unrecoverable Error in xuser_xaction\nB\n"
            "Unrecoverable Error in xuser_xaction\nD\n"
            "Unrecoverable Error in xgraphs_xaction\n2\n");
  // Disarming keeps nothing armed.
  xset_xcanvas_call(&fake.window, "U", pick_cb, data);
  // A null key is a valid way to disarm and returns 0, in contrast to the unknown key "Q" above.
  EXPECT_EQ(xset_xcanvas_call(&fake.window, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(fake.canvas.eAction, XCAN_NONE);
}

// Names for the data call must match in full and in case: "zoomin" disarms just as an empty or
// null value does. VBAR is not among them, though the same word as a key of the other call arms
// it.
TEST(CanvasKeys, ActionNamesArmAndOthersDisarm) {
  FakeCanvas fake(XUSE_VIEWER);
  const struct {
    const char *value;
    int armed;
  } rows[] = {
      {"PANIT", XCAN_PANIT},   {"POLYGON", XCAN_POLYGON}, {"POLYLINE", XCAN_POLYLINE},
      {"ZOOMIN", XCAN_ZOOMIN}, {"ZOOMOUT", XCAN_ZOOMOUT}, {"ZOOMBOX", XCAN_ZOOMBOX},
      {"", XCAN_NONE},         {nullptr, XCAN_NONE},      {"zoomin", XCAN_NONE},
      {"VBAR", XCAN_NONE},
  };
  for (const auto &row : rows) {
    // Starting from an armed action makes the XCAN_NONE rows meaningful: they pass only if the
    // call really disarms, not if it does nothing.
    fake.canvas.eAction = XCAN_USER;
    EXPECT_EQ(xset_xcanvas_data(&fake.window, "ACTION", row.value), 0);
    EXPECT_EQ(fake.canvas.eAction, row.armed) << (row.value ? row.value : "NULL");
  }
  // Keys by first letter: B, G, L, U, V arm; other keys of the data call do nothing.
  const struct {
    const char *key;
    int armed;
  } calls[] = {{"BOX", XCAN_ZOOMBOX}, {"G", XCAN_POLYGON}, {"LINE", XCAN_POLYLINE},
               {"USER", XCAN_USER},   {"VBAR", XCAN_VBAR}, {"", XCAN_NONE}};
  // The action is not reset between these rows, so the empty key at the end is tested against the
  // XCAN_VBAR armed just before it.
  for (const auto &row : calls) {
    EXPECT_EQ(xset_xcanvas_call(&fake.window, row.key, nullptr, nullptr), 0);
    EXPECT_EQ(fake.canvas.eAction, row.armed) << row.key;
  }
  // Neither an unrelated key nor a cursor change may touch the armed action. With no drawing area
  // the cursor request still returns 0, so callers may send it early.
  fake.canvas.eAction = XCAN_USER;
  EXPECT_EQ(xset_xcanvas_data(&fake.window, "TITLE", "x"), 0);
  EXPECT_EQ(xset_xcanvas_data(&fake.window, "CURSOR", "HAND"), 0);  // no drawing area yet
  EXPECT_EQ(fake.canvas.eAction, XCAN_USER);
}

}  // namespace
