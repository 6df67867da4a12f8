// The map viewer's arithmetic without a display: its keys (clamps, the
// XEPS push, universe keys re-setting request edges), the map size and its
// extents, the pointer read-out, zooms and zoom boxes, the line clipper, the
// coordinate texts, the strokes of an overlay polyline and the polygon's
// steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "xinternal.h"

namespace {

using orven_test::StdoutCapture;

// A window record made a viewer by the viewer's own set-up, without widgets.
struct FakeViewer {
  // The three records stand for what a running program would hold, and the pointers set in the
  // constructor run from window to app and from app to mon and buff. As they point into this same
  // object, a copied or moved FakeViewer would still refer to the one it came from, so make a new
  // one for each case.
  tAPPLICA app{};
  tMONITOR mon{};
  tXWINDOW window{};
  char buff[256] = "";
  char fmt10[16] = "%6.4f";
  // Empty until the constructor writes the finished format into it, because the three separator
  // characters are put in by number.
  char fmt60[16] = "";
  char spacer[8] = ", ";
  explicit FakeViewer(int width = 472, int height = 372) {
    // The doubled percent signs survive as single ones and each %c becomes a character, which
    // gives %d, the degree byte 0xb0, %02d, an apostrophe, %02d and a double quote. That is 13
    // characters and the closing null, so it fits the 16 bytes of fmt60.
    snprintf(fmt60, sizeof fmt60, "%%d%c%%02d%c%%02d%c", 176, 39, 34);
    app.pmon = &mon;
    app.buff = buff;
    // One less than the 256 bytes of buff, which leaves a byte over for the closing null.
    app.buffsize = 255;
    app.fmt10 = fmt10;
    app.fmt60 = fmt60;
    app.spacer = spacer;
    app.radix = 10;
    app.xyorder = 'Y';
    // Four pixels per millimetre on both axes. With equal values the map scale must come out equal
    // in x and y too, which several tests below rely on.
    mon.mm_to_pix = {4, 4};
    mon.max_size = 65536;
    window.papp = &app;
    window.xid = &window;
    // The canvas comes out 40 pixels smaller each way: the default 472 x 372 gives the 432 x 332
    // canvas on which the pixel numbers in the tests below are based.
    window.wdth = static_cast<uint16_t>(width);
    window.hght = static_cast<uint16_t>(height);
    // EXPECT and not ASSERT, because the fatal form contains a return statement with a value,
    // which a constructor may not have. A failed set-up is therefore reported, but the test runs
    // on.
    EXPECT_EQ(xinit_xviewer(&window), 1);
  }
  // Gives back what xinit_xviewer set up for this window. The body runs before the members are
  // destroyed, so app, mon and the buffers are still there when it is called.
  ~FakeViewer() { xfree_xviewer(&window); }
  tXVIEWER *viewer() { return window.pViewer; }
  tXCANVAS *canvas() { return window.pViewer->pcan; }
  // Values go in as text, as they would from a configuration, and the status comes back: 0 where
  // the key was taken or passed over, -1 where it was refused.
  int set(const char *key, const char *value) { return xset_xviewer_data(&window, key, value); }
};

// Compares edge by edge, so a failure names the edge as well as the case. Braced tNEWS values in
// these tests are in the order north, east, west, south; the latitudes stand outside and the
// longitudes inside. The default tolerance of 1e-9 degree is far below XEPS, so a missing or
// doubled push of an edge is still seen.
void expect_news(const tNEWS &got, const tNEWS &want, const std::string &where, double tol = 1e-9) {
  EXPECT_NEAR(got.n, want.n, tol) << where << " north";
  EXPECT_NEAR(got.e, want.e, tol) << where << " east";
  EXPECT_NEAR(got.w, want.w, tol) << where << " west";
  EXPECT_NEAR(got.s, want.s, tol) << where << " south";
}

// --- set-up and keys ----------------------------------------------------------------

TEST(ViewerSetUp, DefaultsOfViewerCanvasAndLegend) {
  // Reads the records straight after xinit_xviewer, before any key is set. The later tests take
  // these defaults as their starting point, so a changed default here also changes expected values
  // there.
  FakeViewer fake;
  tXVIEWER *v = fake.viewer();
  EXPECT_EQ(fake.window.eUsage, XUSE_VIEWER);
  EXPECT_EQ(v->pwin, &fake.window);
  EXPECT_EQ(v->eNEWS, 15);
  EXPECT_DOUBLE_EQ(v->legratio, 0.2);
  EXPECT_EQ(v->pos_wdth, 190);
  EXPECT_FALSE(v->bRescale);
  const tNEWS whole = {75, 180, -180, -75};
  expect_news(v->req, whole, "req");
  expect_news(v->univ, whole, "univ");
  expect_news(v->view, whole, "view");
  // The whole universe widened by 16 on each side: 75 + 16 = 91 and 180 + 16 = 196. That is the
  // margin of 16 pixels taken at one degree per pixel, a first scale that holds until a map size
  // is computed.
  expect_news(v->fit, {91, 196, -196, -91}, "fit");
  EXPECT_EQ(fake.canvas()->mgn.x, 16);
  EXPECT_EQ(fake.canvas()->mgn.y, 16);
  EXPECT_DOUBLE_EQ(fake.canvas()->zoom_factor, 2.0);
  EXPECT_EQ(fake.canvas()->poly->more, 100);
  EXPECT_EQ(fake.canvas()->wdth, 432);
  EXPECT_EQ(fake.canvas()->hght, 332);
  EXPECT_EQ(v->pleg->cShow, '?');
  EXPECT_EQ(v->pleg->cSide, 'X');
  EXPECT_EQ(v->pleg->mgn.x, 8);
  EXPECT_EQ(v->pleg->mgn.y, 10);
  EXPECT_FLOAT_EQ(v->pleg->spacing, 1.5f);
  // Again: the same viewer; another usage is refused.
  EXPECT_EQ(xinit_xviewer(&fake.window), 1);
  // A record already marked for graphs must not be turned into a viewer. One capture spans this
  // call and the one with a null window, so the text searched for may come from either of them.
  tXWINDOW other{};
  other.eUsage = XUSE_GRAPHS;
  StdoutCapture capture;
  EXPECT_EQ(xinit_xviewer(&other), 0);
  EXPECT_EQ(xinit_xviewer(nullptr), 0);
  EXPECT_NE(capture.stop().find("xinit_xviewer"), std::string::npos);
  // A window smaller than 40 pixels gets no negative canvas size.
  FakeViewer tiny(20, 10);
  // 20 - 40 and 10 - 40 would be negative, so both sizes are held at 0.
  EXPECT_EQ(tiny.canvas()->wdth, 0);
  EXPECT_EQ(tiny.canvas()->hght, 0);
}

// The expected code of a name is its place in this alphabetical list, counted from 1, and 0 means
// not found. A key put into the middle of the list moves the codes of the names after it, so
// whatever selects on those codes has to move with them.
TEST(ViewerKeys, TableOfCodes) {
  const char *names[] = {"ACTION",  "CURSOR", "E",     "LEGEND", "MARGIN",
                         "MAXX",    "MAXY",   "MINX",  "MINY",   "N",
                         "RESCALE", "S",      "SPLIT", "W",      "ZOOMFACTOR"};
  for (int code = 1; code <= 15; ++code)
    EXPECT_EQ(table_lookup(viewer_keys, names[code - 1]), code) << names[code - 1];
  // Exact, case included.
  EXPECT_EQ(table_lookup(viewer_keys, "n"), 0);
  EXPECT_EQ(table_lookup(viewer_keys, "Zoomfactor"), 0);
}

// Two rules act in turn. A request edge is first clamped to the universe, then the opposite edge
// is pushed XEPS away if the two meet or cross. The key set last keeps its value: after W 10, E 5
// gives east 5 and west 5 - XEPS. The push itself is not clamped, so S 75 leaves north at 75 +
// XEPS, just above the universe.
TEST(ViewerKeys, EdgesClampPushAndUniverse) {
  // Keys set in order on a new viewer; the request and universe after them.
  const double X = XEPS;
  const struct {
    const char *what;
    std::vector<std::pair<const char *, const char *>> keys;
    // The universe is checked in each row as well, since request keys must leave it alone while
    // MINX, MAXX, MINY and MAXY change it and pull the request along. MAXY 10 lowers the request's
    // north from 75 to 10, but MAXY 60 leaves a north of 50 as it is.
    tNEWS req, univ;
  } rows[] = {
      {"north above the universe", {{"N", "80"}}, {75, 180, -180, -75}, {75, 180, -180, -75}},
      {"south onto the north edge", {{"S", "75"}}, {75 + X, 180, -180, 75}, {75, 180, -180, -75}},
      {"south below the universe", {{"S", "-90"}}, {75, 180, -180, -75}, {75, 180, -180, -75}},
      {"east onto the west edge",
       {{"W", "10"}, {"E", "5"}},
       {75, 5, 5 - X, -75},
       {75, 180, -180, -75}},
      {"west past the east edge",
       {{"E", "-20"}, {"W", "0"}},
       {75, X, 0, -75},
       {75, 180, -180, -75}},
      {"north below the south edge",
       {{"S", "40"}, {"N", "30"}},
       {30, 180, -180, 30 - X},
       {75, 180, -180, -75}},
      {"a request",
       {{"N", "50"}, {"E", "-90"}, {"W", "-110"}, {"S", "40"}},
       {50, -90, -110, 40},
       {75, 180, -180, -75}},
      {"MINX above the universe's east edge",
       {{"MINX", "185"}},
       {75, 185 + X, 185, -75},
       {75, 185 + X, 185, -75}},
      {"MAXX below the west edge",
       {{"MAXX", "-185"}},
       {75, -185, -185 - X, -75},
       {75, -185, -185 - X, -75}},
      {"MAXY under the request", {{"MAXY", "10"}}, {10, 180, -180, -75}, {10, 180, -180, -75}},
      {"MINY over the request's south",
       {{"MINY", "-20"}},
       {75, 180, -180, -20},
       {75, 180, -180, -20}},
      {"universe inside the request",
       {{"MINX", "-10"}, {"MAXX", "10"}},
       {75, 10, -10, -75},
       {75, 10, -10, -75}},
      {"a universe key leaves a request inside it",
       {{"N", "50"}, {"MAXY", "60"}},
       {50, 180, -180, -75},
       {60, 180, -180, -75}},
  };
  for (const auto &row : rows) {
    FakeViewer fake;
    // Applied strictly in list order on a new viewer per row, because the outcome of a key depends
    // on the edges the earlier ones left behind.
    for (const auto &key : row.keys) EXPECT_EQ(fake.set(key.first, key.second), 0) << row.what;
    expect_news(fake.viewer()->req, row.req, row.what);
    expect_news(fake.viewer()->univ, row.univ, row.what);
  }
}

// NaN passes every range test and would make the next zoom NaN; an
// infinity is no place on a map: refused, the viewer as it was.
TEST(ViewerKeys, NumberKeysThatAreNotFiniteAreRefused) {
  const char *keys[] = {"E", "W", "N", "S", "MAXX", "MAXY", "MINX", "MINY", "SPLIT", "ZOOMFACTOR"};
  // Spellings that the C number conversion accepts as NaN or infinity, and 1e999, which looks like
  // an ordinary number but overflows a double to infinity.
  const char *values[] = {"nan", "NaN", "-nan", "inf", "-inf", "1e999", "infinity"};
  for (const char *key : keys)
    for (const char *value : values) {
      FakeViewer fake;
      // A shallow copy, good for the plain numbers held in the viewer itself. Its pcan still
      // points at the live canvas, so the zoom factor is saved separately by value; read through
      // the copy it would be compared with itself.
      tXVIEWER before = *fake.viewer();
      double zoom = fake.canvas()->zoom_factor;
      // Made anew for each key and value, so that the message looked for below must come from this
      // very call.
      StdoutCapture capture;
      EXPECT_EQ(fake.set(key, value), -1) << key << " " << value;
      EXPECT_NE(capture.stop().find("Index Not in Range"), std::string::npos) << key;
      expect_news(fake.viewer()->req, before.req, std::string(key) + " " + value);
      expect_news(fake.viewer()->univ, before.univ, std::string(key) + " " + value);
      EXPECT_DOUBLE_EQ(fake.viewer()->legratio, before.legratio) << key << " " << value;
      EXPECT_DOUBLE_EQ(fake.canvas()->zoom_factor, zoom) << key << " " << value;
    }
  // Finite values outside a key's range keep their clamps.
  FakeViewer fake;
  // Finite numbers out of range are taken and clamped, not refused: 1e300 ends at the largest zoom
  // factor, 10, and as an east edge at the universe's 180.
  EXPECT_EQ(fake.set("ZOOMFACTOR", "1e300"), 0);
  EXPECT_DOUBLE_EQ(fake.canvas()->zoom_factor, 10);
  EXPECT_EQ(fake.set("E", "1e300"), 0);
  EXPECT_DOUBLE_EQ(fake.viewer()->req.e, 180);
}

// The keys treat values out of range differently. ZOOMFACTOR is clamped to 1.1 to 10 and MARGIN to
// 0 to 32767, the largest 16-bit signed number, while a SPLIT such as 0.05 or 0.95 is dropped and
// the 0.2 in force stays. An unknown key also returns 0 and changes none of the fields compared
// here.
TEST(ViewerKeys, OtherKeys) {
  const struct {
    const char *key, *value;
    double zoom;
    int margin;
    double split;
    int rescale;  // -1 unchanged
  } rows[] = {
      {"ZOOMFACTOR", "1.0", 1.1, 16, 0.2, -1}, {"ZOOMFACTOR", "1.1", 1.1, 16, 0.2, -1},
      {"ZOOMFACTOR", "3.5", 3.5, 16, 0.2, -1}, {"ZOOMFACTOR", "25", 10, 16, 0.2, -1},
      {"ZOOMFACTOR", "10", 10, 16, 0.2, -1},   {"MARGIN", "-4", 2, 0, 0.2, -1},
      {"MARGIN", "20", 2, 20, 0.2, -1},        {"MARGIN", "99999", 2, 32767, 0.2, -1},
      {"SPLIT", "0.05", 2, 16, 0.2, -1},       {"SPLIT", "0.95", 2, 16, 0.2, -1},
      {"SPLIT", "0.3", 2, 16, 0.3, -1},        {"RESCALE", "yes", 2, 16, 0.2, 1},
      {"RESCALE", "N", 2, 16, 0.2, 0},         {"RESCALE", "maybe", 2, 16, 0.2, -1},
      {"SOMETHING", "1", 2, 16, 0.2, -1},
  };
  for (const auto &row : rows) {
    FakeViewer fake;
    // 7 is neither the 0 nor the 1 that RESCALE stores, so a value left alone can be told from one
    // written again.
    fake.viewer()->bRescale = 7;  // marks "unchanged"
    EXPECT_EQ(fake.set(row.key, row.value), 0) << row.key << " " << row.value;
    EXPECT_DOUBLE_EQ(fake.canvas()->zoom_factor, row.zoom) << row.key << " " << row.value;
    EXPECT_EQ(fake.canvas()->mgn.x, row.margin) << row.key << " " << row.value;
    EXPECT_EQ(fake.canvas()->mgn.y, row.margin) << row.key << " " << row.value;
    EXPECT_DOUBLE_EQ(fake.viewer()->legratio, row.split) << row.key << " " << row.value;
    EXPECT_EQ(fake.viewer()->bRescale, row.rescale < 0 ? 7 : row.rescale) << row.value;
    // Every RESCALE flags the rasters for redrawing.
    EXPECT_EQ(fake.viewer()->bRedrawRasters, strcmp(row.key, "RESCALE") == 0) << row.value;
  }
}

// L, R and X set the side and the show flag together, while H and S switch the show flag alone. So
// L followed by H gives side L and show N, and a further S brings the legend back on the same
// side. An unknown letter changes neither, and show stays at the '?' of a new viewer.
TEST(ViewerKeys, LegendSidesBeforeRealisation) {
  const struct {
    std::vector<const char *> values;
    char side, show;
  } rows[] = {
      {{"RIGHT"}, 'R', 'Y'},       {{"L"}, 'L', 'Y'}, {{"X"}, 'X', 'N'}, {{"L", "H"}, 'L', 'N'},
      {{"L", "H", "S"}, 'L', 'Y'}, {{"S"}, 'X', 'Y'}, {{"Q"}, 'X', '?'}, {{"H"}, 'X', 'N'},
  };
  for (const auto &row : rows) {
    FakeViewer fake;
    for (const char *value : row.values) EXPECT_EQ(fake.set("LEGEND", value), 0);
    EXPECT_EQ(fake.viewer()->pleg->cSide, row.side) << row.values.back();
    EXPECT_EQ(fake.viewer()->pleg->cShow, row.show) << row.values.back();
  }
  FakeViewer fake;
  // A null value is passed over with status 0, not reported as an error.
  EXPECT_EQ(fake.set("LEGEND", nullptr), 0);
  EXPECT_EQ(fake.viewer()->pleg->cShow, '?');
  // After realisation the side stays.
  fake.app.bAppRealized = True;
  EXPECT_EQ(fake.set("LEGEND", "L"), 0);
  EXPECT_EQ(fake.viewer()->pleg->cSide, 'X');
}

// Setting a request edge does more than store it: the map size is computed again and the pointer
// position is put on the last pixel of the canvas, 431 and 331 for 432 x 332. That pixel lies in
// the margin outside the universe, so the read-out gives the universe's south-east corner, 180 and
// -75.
TEST(ViewerKeys, RequestEdgeMovesThePointerToTheCornerAndRescales) {
  FakeViewer fake;
  fake.canvas()->pos_x = 5;
  ASSERT_EQ(fake.set("N", "50"), 0);
  EXPECT_EQ(fake.canvas()->pos_x, 431);
  EXPECT_EQ(fake.canvas()->pos_y, 331);
  EXPECT_DOUBLE_EQ(fake.viewer()->dPos.x, 180);
  EXPECT_DOUBLE_EQ(fake.viewer()->dPos.y, -75);
  // The map size replaced the first scale: equal millimetres per degree.
  EXPECT_DOUBLE_EQ(fake.viewer()->deg_to_pix.x, fake.viewer()->deg_to_pix.y);
  // Refusals leave everything as it was.
  StdoutCapture capture;
  EXPECT_EQ(fake.set(nullptr, "1"), -1);
  EXPECT_EQ(xset_xviewer_data(nullptr, "N", "1"), -1);
  // A zeroed record has neither the viewer usage nor a viewer behind it, so the call must stop at
  // its checks before it follows pViewer.
  tXWINDOW plain{};
  EXPECT_EQ(xset_xviewer_data(&plain, "N", "1"), -1);
  std::string out = capture.stop();
  EXPECT_NE(out.find("xset_xviewer_data"), std::string::npos);
  EXPECT_DOUBLE_EQ(fake.viewer()->req.n, 50);
}

// --- map size -----------------------------------------------------------------------

struct Geometry {
  // Holds just the viewer record, with no window, canvas or application. The map arithmetic reads
  // the request and the universe from it and writes its scales, extents and offsets back into it,
  // so a test can state its inputs on one line and then read v.
  tXVIEWER v{};
  Geometry(tNEWS req, tNEWS univ, int wdth, int hght, int margin = 16, double mm = 4) {
    v.req = req;
    v.univ = univ;
    // The margin is the same number of pixels on both axes, and so is the number of pixels per
    // millimetre. The canvas size is passed as it is, margins included.
    xmap_geometry(&v, wdth, hght, {static_cast<int16_t>(margin), static_cast<int16_t>(margin)},
                  {mm, mm});
  }
};

const tNEWS kWorld = {75, 180, -180, -75};

// The margins leave 432 - 32 = 400 by 332 - 32 = 300 pixels for a request of 20 x 10 degrees. That
// allows 20 pixels per degree across and 30 up; the smaller one, 20, is used for both axes so that
// the whole request fits.
TEST(MapSize, WorkedExample) {
  Geometry g({50, -90, -110, 40}, kWorld, 432, 332);
  EXPECT_DOUBLE_EQ(g.v.deg_to_pix.x, 20);
  EXPECT_DOUBLE_EQ(g.v.deg_to_pix.y, 20);
  EXPECT_DOUBLE_EQ(g.v.pix_to_deg.x, 0.05);
  // The canvas with its margins: 16 pixels are 0.8 degree, so west is -110 - 0.8. The height of
  // 332 pixels is 16.6 degrees, laid evenly about the request's middle latitude of 45, which gives
  // 53.3 and 36.7.
  expect_news(g.v.fit, {53.3, -89.2, -110.8, 36.7}, "fit");
  // The same extent without the margins, 53.3 - 0.8 = 52.5 and 36.7 + 0.8 = 37.5. It is higher
  // than the 10 degrees asked for, since the spare height is filled with map.
  expect_news(g.v.news, {52.5, -90, -110, 37.5}, "news");
  expect_news(g.v.view, g.v.fit, "view");
  expect_news(g.v.req, {50, -90, -110, 40}, "req unchanged");
  EXPECT_NEAR(g.v.dOffCorner.x, -110.8, 1e-9);
  EXPECT_NEAR(g.v.dOffCorner.y, 53.3, 1e-9);
  // Half a pixel, 0.025 degree, inside the corner on both axes. This is the centre of pixel (0,
  // 0), from which pointer positions are converted, while dOffCorner is the pixel's outer corner.
  EXPECT_NEAR(g.v.dOffCenter.x, -110.775, 1e-9);
  EXPECT_NEAR(g.v.dOffCenter.y, 53.275, 1e-9);
}

// The axis that limits the scale shows exactly what was requested. The other one has room to
// spare, and the rule letter says where its extent goes: about the request's centre, shifted back
// onto a universe edge it would pass, or centred on the universe if that fits in whole.
TEST(MapSize, RulesOfEachAxis) {
  // Canvas 432 x 332, margin 16, 4 pixels per millimetre.
  const struct {
    const char *what;
    tNEWS req, univ;
    bool by_height;
    char rule;  // C centred on the universe, L/H shifted onto the low/high edge, N none
  } rows[] = {
      {"width-limited, free", {50, -90, -110, 40}, kWorld, false, 'N'},
      {"width-limited, whole universe height", {10, 20, -20, 0}, {15, 180, -180, -5}, false, 'C'},
      {"width-limited, shifted south", {74, 20, -20, 60}, kWorld, false, 'H'},
      {"width-limited, shifted north", {-60, 20, -20, -74}, kWorld, false, 'L'},
      {"height-limited, free", {50, -99, -101, 40}, kWorld, true, 'N'},
      {"height-limited, whole universe width", {50, 1, -1, 40}, {75, 5, -5, -75}, true, 'C'},
      {"height-limited, shifted east", {50, -179, -180, 40}, kWorld, true, 'L'},
      {"height-limited, shifted west", {50, 180, 179, 40}, kWorld, true, 'H'},
  };
  for (const auto &row : rows) {
    Geometry g(row.req, row.univ, 432, 332);
    const tXVIEWER &v = g.v;
    const tNEWS &u = row.univ;
    // D is the canvas size in degrees along the axis with room to spare, margins included, and m
    // is the margin in degrees. It does not matter which axis m is taken from, because both scales
    // are equal.
    double D = row.by_height ? 432 * v.pix_to_deg.x : 332 * v.pix_to_deg.y;
    double m = row.by_height ? 16 * v.pix_to_deg.y : 16 * v.pix_to_deg.x;
    EXPECT_DOUBLE_EQ(v.deg_to_pix.x, v.deg_to_pix.y) << row.what;
    if (row.by_height) {
      // North and south as requested; the usable height filled.
      EXPECT_DOUBLE_EQ(v.news.n, row.req.n) << row.what;
      EXPECT_DOUBLE_EQ(v.news.s, row.req.s) << row.what;
      // 300 is the canvas height of 332 less two margins of 16. In the height-limited rows the
      // request must fill it exactly.
      EXPECT_NEAR((row.req.n - row.req.s) * v.deg_to_pix.y, 300, 1e-9) << row.what;
      EXPECT_NEAR(v.fit.e - v.fit.w, D, 1e-9) << row.what;
      EXPECT_NEAR(v.fit.n, row.req.n + m, 1e-9) << row.what;
      switch (row.rule) {
        case 'C':
          EXPECT_DOUBLE_EQ(v.news.e, u.e) << row.what;
          EXPECT_DOUBLE_EQ(v.news.w, u.w) << row.what;
          // The sum of two edges is twice their middle, so equal sums mean equal centres. With 30
          // pixels per degree the 400 usable pixels show 13.3 degrees, more than the 10 of this
          // row's universe, which is then shown whole in the middle.
          EXPECT_NEAR(v.fit.e + v.fit.w, u.e + u.w, 1e-9) << row.what;
          break;
        case 'L':
          EXPECT_DOUBLE_EQ(v.news.w, u.w) << row.what;
          EXPECT_DOUBLE_EQ(v.view.w, u.w) << row.what;
          EXPECT_NEAR(v.fit.w, u.w - m, 1e-9) << row.what;
          // For the request from -180 to -179 the scale is 30 pixels per degree, so D is 14.4 and
          // m about 0.533. West stays on -180 and the spare width goes wholly to the east, as far
          // as about -166.67.
          EXPECT_NEAR(v.news.e, u.w + D - 2 * m, 1e-9) << row.what;
          break;
        case 'H':
          EXPECT_DOUBLE_EQ(v.news.e, u.e) << row.what;
          EXPECT_DOUBLE_EQ(v.view.e, u.e) << row.what;
          EXPECT_NEAR(v.fit.e, u.e + m, 1e-9) << row.what;
          break;
        default:
          EXPECT_NEAR(v.fit.e + v.fit.w, row.req.e + row.req.w, 1e-9) << row.what;
          EXPECT_NEAR(v.news.e, v.fit.e - m, 1e-9) << row.what;
          EXPECT_DOUBLE_EQ(v.view.e, v.fit.e) << row.what;
      }
    } else {
      EXPECT_DOUBLE_EQ(v.news.w, row.req.w) << row.what;
      EXPECT_DOUBLE_EQ(v.news.e, row.req.e) << row.what;
      // 400 is the canvas width of 432 less two margins of 16, filled exactly by the request in
      // the width-limited rows.
      EXPECT_NEAR((row.req.e - row.req.w) * v.deg_to_pix.x, 400, 1e-9) << row.what;
      EXPECT_NEAR(v.fit.n - v.fit.s, D, 1e-9) << row.what;
      EXPECT_NEAR(v.fit.w, row.req.w - m, 1e-9) << row.what;
      switch (row.rule) {
        case 'C':
          EXPECT_DOUBLE_EQ(v.news.n, u.n) << row.what;
          EXPECT_DOUBLE_EQ(v.news.s, u.s) << row.what;
          EXPECT_NEAR(v.fit.n + v.fit.s, u.n + u.s, 1e-9) << row.what;
          break;
        case 'H':
          // For the request from 60 to 74 the scale is 10 pixels per degree. Centred on 67, the 30
          // usable degrees would reach 82, so the extent slides down until its north is 75; its
          // south then lies at 75 - 33.2 + 3.2 = 45.
          EXPECT_DOUBLE_EQ(v.news.n, u.n) << row.what;
          EXPECT_DOUBLE_EQ(v.view.n, u.n) << row.what;
          EXPECT_NEAR(v.fit.n, u.n + m, 1e-9) << row.what;
          EXPECT_NEAR(v.news.s, u.n - D + 2 * m, 1e-9) << row.what;
          break;
        case 'L':
          EXPECT_DOUBLE_EQ(v.news.s, u.s) << row.what;
          EXPECT_DOUBLE_EQ(v.view.s, u.s) << row.what;
          EXPECT_NEAR(v.fit.s, u.s - m, 1e-9) << row.what;
          break;
        default:
          EXPECT_NEAR(v.fit.n + v.fit.s, row.req.n + row.req.s, 1e-9) << row.what;
          EXPECT_NEAR(v.news.n, v.fit.n - m, 1e-9) << row.what;
          EXPECT_DOUBLE_EQ(v.view.n, v.fit.n) << row.what;
      }
    }
    // The view never leaves the universe or the canvas.
    EXPECT_GE(v.view.w, u.w - 1e-9) << row.what;
    EXPECT_LE(v.view.e, u.e + 1e-9) << row.what;
    EXPECT_GE(v.view.w, v.fit.w - 1e-9) << row.what;
    EXPECT_LE(v.view.n, v.fit.n + 1e-9) << row.what;
    // The corner must follow the extent after any shift or centring; one left at the unshifted
    // place would draw the map displaced.
    EXPECT_DOUBLE_EQ(v.dOffCorner.x, v.fit.w) << row.what;
    EXPECT_DOUBLE_EQ(v.dOffCorner.y, v.fit.n) << row.what;
  }
}

TEST(MapSize, TieIsWidthLimitedAndTinyCanvasStaysFinite) {
  // 400 x 200 usable pixels for a request of 20 x 10 degrees: fw = fh = 5.
  Geometry tie({10, 20, 0, 0}, kWorld, 432, 232);
  EXPECT_DOUBLE_EQ(tie.v.news.w, 0);
  EXPECT_DOUBLE_EQ(tie.v.news.e, 20);
  EXPECT_DOUBLE_EQ(tie.v.fit.w, 0 - 16 * tie.v.pix_to_deg.x);
  // A request twice as wide as high on a square canvas: width-limited, the
  // height shown grows around the request's centre latitude.
  Geometry wide({50, 20, 0, 40}, kWorld, 432, 432);
  EXPECT_DOUBLE_EQ(wide.v.news.w, 0);
  // The scale is 400 / 20 = 20 pixels per degree, so the square shows 20 degrees of latitude, from
  // 35 to 55. The two edges add up to 90, twice the request's middle of 45.
  EXPECT_NEAR(wide.v.news.n + wide.v.news.s, 90, 1e-9);
  EXPECT_GT(wide.v.news.n - wide.v.news.s, 10);
  // Canvases no larger than twice their margin: one usable pixel.
  for (int size : {0, 1, 16, 32}) {
    Geometry tiny({50, -90, -110, 40}, kWorld, size, size);
    EXPECT_TRUE(std::isfinite(tiny.v.deg_to_pix.x)) << size;
    EXPECT_GT(tiny.v.deg_to_pix.x, 0) << size;
    EXPECT_TRUE(std::isfinite(tiny.v.fit.e)) << size;
    // With one usable pixel for the 20 degrees of width the scale is 1 / 20, so the product is 1.
    // Without that lower limit the size less its margins would be zero or negative and so would
    // the scale, and its inverse could not be finite and positive.
    EXPECT_NEAR(tiny.v.deg_to_pix.x * 20, 1, 1e-9) << size;
  }
}

// The universe of 20 x 10 degrees is smaller than the canvas can show, so pixels near the border
// lie outside it. Pixel (0, 0) converts to -100.775 and 53.275 and is then held to -100 and 50.
TEST(MapSize, ReadOutStaysInTheUniverse) {
  FakeViewer fake;
  ASSERT_EQ(fake.set("MINX", "-100"), 0);
  ASSERT_EQ(fake.set("MAXX", "-80"), 0);
  ASSERT_EQ(fake.set("MINY", "40"), 0);
  ASSERT_EQ(fake.set("MAXY", "50"), 0);
  // Run after the four universe keys, so that the scales and offsets used for the read-out belong
  // to the new universe.
  ASSERT_EQ(xcompute_mapsize(&fake.window), 0);
  tXVIEWER *v = fake.viewer();
  const struct {
    int x, y;
    double lon, lat;
  } rows[] = {
      {0, 0, -100, 50},     // the margin's corner: the universe's corner
      {431, 331, -80, 40},  //
      {216, 166, 0, 0},     // middle: the mapping itself
  };
  for (const auto &row : rows) {
    fake.canvas()->pos_x = static_cast<Position>(row.x);
    fake.canvas()->pos_y = static_cast<Position>(row.y);
    EXPECT_EQ(xshow_xviewer_xpos(&fake.window), 0);
    // The middle pixel lies inside the universe and must come through unclamped, so it is compared
    // with the plain conversion; the zeros in its row are not used. Pixel 216 begins at the middle
    // of the 432, and its centre is half a pixel further east: -90 + 0.025.
    if (row.x == 216) {
      tDD at = xviewer_point(v, row.x, row.y);
      EXPECT_DOUBLE_EQ(v->dPos.x, at.x);
      EXPECT_DOUBLE_EQ(v->dPos.y, at.y);
      EXPECT_NEAR(at.x, -90 + 0.5 * v->pix_to_deg.x, 1e-9);
    } else {
      EXPECT_DOUBLE_EQ(v->dPos.x, row.lon) << row.x;
      EXPECT_DOUBLE_EQ(v->dPos.y, row.lat) << row.x;
    }
  }
}

// --- zooms ---------------------------------------------------------------------------

TEST(Zoom, EdgesAboutAPoint) {
  const tNEWS req = {50, -90, -110, 40};
  const struct {
    int letter;
    double x, y, factor;
    tNEWS edges;
  } rows[] = {
      {'I', -100, 45, 2, {47.5, -95, -105, 42.5}},
      {'O', -100, 45, 2, {55, -80, -120, 35}},
      {'P', -95, 41, 2, {46, -85, -105, 36}},
      {'I', -90, 50, 4, {51.25, -87.5, -92.5, 48.75}},
      {'O', -100, 45, 1.1, {50.5, -89, -111, 39.5}},
  };
  for (const auto &row : rows)
    expect_news(xzoom_edges(req, row.x, row.y, row.letter, row.factor), row.edges,
                std::string(1, static_cast<char>(row.letter)));
  // In and out again: the same size.
  tNEWS in = xzoom_edges({55, -90, -110, 35}, -100, 45, 'I', 2);
  expect_news(in, {50, -95, -105, 40}, "in");
  expect_news(xzoom_edges(in, -100, 45, 'O', 2), {55, -90, -110, 35}, "out");
}

// xzoom_edges knows nothing of the universe, so its result may reach outside and the keys do the
// limiting. Here 8 x 4 degrees about (-114, 48) become 16 x 8, from -122 to -106; MINX then holds
// the west edge at -120.
TEST(Zoom, OutNearTheUniverseEdgeIsClampedThroughTheKeys) {
  FakeViewer fake;
  for (const char *key : {"MINX", "MAXX", "MINY", "MAXY"})
    ASSERT_EQ(fake.set(key, strcmp(key, "MINX") == 0   ? "-120"
                            : strcmp(key, "MAXX") == 0 ? "-80"
                            : strcmp(key, "MINY") == 0 ? "30"
                                                       : "60"),
              0);
  tNEWS edges = xzoom_edges({50, -110, -118, 46}, -114, 48, 'O', 2);
  for (const char *key : {"N", "E", "W", "S"}) {
    double value = key[0] == 'N'   ? edges.n
                   : key[0] == 'E' ? edges.e
                   : key[0] == 'W' ? edges.w
                                   : edges.s;
    // The edge goes through text because the keys take strings, so the result also depends on
    // str_double keeping enough digits for the tolerance of the comparison below.
    ASSERT_EQ(fake.set(key, str_double(value)), 0);
  }
  // The west edge stops at the universe: no longer centred on -114.
  expect_news(fake.viewer()->req, {52, -106, -120, 44}, "clamped");
}

// A zoom to an object's box: only a box that the universe holds at least
// in part is shown; one outside it would collapse onto the universe's edge.
TEST(Zoom, ObjectBoxReachesTheUniverseOrIsRefused) {
  // For a box with an area, touching an edge is not enough: one from -99.9 to -99.5 shares just
  // the west edge and is refused. A box that is a single point is accepted even on the corner,
  // since a point object on the border still has a place to show.
  const tNEWS univ = {40.5, -98.5, -99.5, 39.5};
  const struct {
    const char *what;
    tNEWS box;
    bool reaches;
  } rows[] = {
      {"inside", {40.1, -98.9, -99.1, 39.9}, true},
      {"over the west edge", {40.1, -99.4, -99.8, 39.9}, true},
      {"holding the universe", {45, -90, -110, 35}, true},
      {"a point inside", {40, -99, -99, 40}, true},
      {"a point on the north-east corner", {40.5, -98.5, -98.5, 40.5}, true},
      {"a north-south line inside", {40.2, -99, -99, 39.8}, true},
      {"west of it (the forecast centre beside the grid)", {39.99, -99.89, -99.99, 39.89}, false},
      {"east of it", {40.1, -97, -98, 39.9}, false},
      {"north of it", {42, -98.9, -99.1, 41}, false},
      {"south of it", {39, -98.9, -99.1, 38}, false},
      {"north-west, beside both edges", {41, -99.6, -100, 40.6}, false},
      {"touching the west edge only", {40.1, -99.5, -99.9, 39.9}, false},
      {"touching a corner only", {41, -98, -98.5, 40.5}, false},
      {"a point outside", {40, -98, -98, 40}, false},
  };
  for (const auto &row : rows) EXPECT_EQ(xzoom_reaches(row.box, univ), row.reaches) << row.what;

  // Why: through the viewer's keys a box west of the universe becomes one
  // point on its west edge.
  FakeViewer fake;
  for (const auto &key : {std::make_pair("MINX", "-99.5"), std::make_pair("MAXX", "-98.5"),
                          std::make_pair("MINY", "39.5"), std::make_pair("MAXY", "40.5")})
    ASSERT_EQ(fake.set(key.first, key.second), 0);
  for (const auto &key : {std::make_pair("N", "39.99"), std::make_pair("E", "-99.89"),
                          std::make_pair("W", "-99.99"), std::make_pair("S", "39.89")})
    ASSERT_EQ(fake.set(key.first, key.second), 0);
  // E -99.89 is clamped to -99.5, meets the west edge there and pushes it out. W -99.99 is then
  // clamped to -99.5 as well and pushes east to -99.5 + XEPS. What is left is a strip of 1/36000
  // degree, 0.1 second of arc, and west holds the exact value because it was set last.
  const tNEWS &req = fake.viewer()->req;
  EXPECT_NEAR(req.e - req.w, 1.0 / 36000, 1e-9);
  EXPECT_NEAR(req.w, -99.5, 1e-9);
}

// A first view: only a box with an area inside the universe opens the map;
// a point, a line, an inverted box or one outside it would become one point
// through the viewer's keys.
TEST(FirstView, OnlyABoxWithAnAreaInsideTheUniverseOpensTheMap) {
  // Stricter than the zoom to an object: a point or a line inside the universe is accepted there
  // but refused here. A box must be finite, the right way round and about XEPS or more in each
  // direction; a square of XEPS passes and a height of a third of it does not.
  const tNEWS univ = {40.5, -98.5, -99.5, 39.5};
  // A comparison with NaN is false whichever way it is written, so a check that merely looks for
  // bad order would let this edge through.
  const double nan = std::nan("");
  const struct {
    const char *what;
    tNEWS box;
    bool shows;
  } rows[] = {
      {"inside", {40.1, -98.9, -99.1, 39.9}, true},
      {"over the west edge", {40.1, -99.4, -99.8, 39.9}, true},
      {"holding the universe", {45, -90, -110, 35}, true},
      {"XEPS square inside", {40 + XEPS, -99, -99 - XEPS, 40}, true},
      {"a point inside", {40, -99, -99, 40}, false},
      {"north = south", {40, -98.9, -99.1, 40}, false},
      {"west = east", {40.1, -99, -99, 39.9}, false},
      {"a third of XEPS high", {40 + XEPS / 3, -98.9, -99.1, 40}, false},
      {"inverted north-south", {39.9, -98.9, -99.1, 40.1}, false},
      {"inverted east-west", {40.1, -99.1, -98.9, 39.9}, false},
      {"inverted both", {39.9, -99.1, -98.9, 40.1}, false},
      {"west of it", {39.99, -99.89, -99.99, 39.89}, false},
      {"north-west of it", {45, -100, -110, 41}, false},
      {"south-east of it", {39, -90, -95, 30}, false},
      {"touching the west edge only", {40.1, -99.5, -99.9, 39.9}, false},
      {"a NaN edge", {nan, -98.9, -99.1, 39.9}, false},
      {"an infinite edge", {40.1, HUGE_VAL, -99.1, 39.9}, false},
  };
  for (const auto &row : rows) EXPECT_EQ(xfirst_view_shows(row.box, univ), row.shows) << row.what;
}

// The universe the keys give is read as the viewer reads them, without its
// push of the far edge; one that is not one is refused naming its keys.
TEST(FirstView, UniverseKeysThatGiveNoUniverseAreNamed) {
  // The start that the keys are laid over, edge by edge: a key not given, or one that is not
  // finite, leaves the edge it finds here.
  const tNEWS whole = {75, 180, -180, -75};
  const char *const none = nullptr;
  const struct {
    const char *what;
    // These columns follow the parameter order of the two functions, MAXX, MAXY, MINX, MINY, which
    // differs from the order of the tNEWS beside them. The first row gives -66, 55, -125, 24 and
    // expects {55, -66, -125, 24}.
    const char *maxx, *maxy, *minx, *miny;
    tNEWS univ;
    // An empty text means the universe is accepted. Otherwise there is one line per complaint,
    // with the MINX and MAXX axis before the other. Finite values appear as numbers, so the key
    // "-66.0" is shown as -66, while a key that is not finite is shown as it was written.
    const char *refusal;
  } rows[] = {
      {"the defaults", "-66.0", "55.0", "-125.0", "24.0", {55, -66, -125, 24}, ""},
      {"none given", none, none, none, none, whole, ""},
      {"MINX = MAXX",
       "-66",
       "55",
       "-66",
       "24",
       {55, -66, -66, 24},
       "Configuration key MINX (-66) is not less than MAXX (-66)\n"},
      {"MINX east of MAXX",
       "-66.0",
       "55.0",
       "-60.5",
       "24.0",
       {55, -66, -60.5, 24},
       "Configuration key MINX (-60.5) is not less than MAXX (-66)\n"},
      {"MINY above MAXY",
       "-66",
       "24",
       "-125",
       "55",
       {24, -66, -125, 55},
       "Configuration key MINY (55) is not less than MAXY (24)\n"},
      {"both axes",
       "-66",
       "24",
       "-66",
       "24",
       {24, -66, -66, 24},
       "Configuration key MINX (-66) is not less than MAXX (-66)\n"
       "Configuration key MINY (24) is not less than MAXY (24)\n"},
      {"MINX alone beyond the start's east",
       none,
       none,
       "200",
       none,
       {75, 180, 200, -75},
       "Configuration key MINX (200) is not less than MAXX (180)\n"},
      // A key that is no finite number keeps its edge in the viewer (which
      // says "Index Not in Range" and runs on): named and refused.
      {"keys that are no finite numbers", "nan", none, "inf", none, whole,
       "Configuration key MINX (inf) is not a finite number\n"
       "Configuration key MAXX (nan) is not a finite number\n"},
      {"a key past the doubles", none, "1e999", none, none, whole,
       "Configuration key MAXY (1e999) is not a finite number\n"},
      // Its axis is not compared: the edge kept is none the user gave.
      {"a key not finite on an axis that would be inverted",
       "-66",
       "-80",
       "-125",
       "-nan",
       {-80, -66, -125, -75},
       "Configuration key MINY (-nan) is not a finite number\n"},
      // Narrower than the viewer's smallest extent, 0.1 second of arc: it
      // would push the far edge out and open on a strip whose corner
      // labels are alike.
      {"a universe of no width in practice",
       "-89.99999999999",
       "55",
       "-90",
       "24",
       {55, -89.99999999999, -90, 24},
       "Configuration keys MINX (-90) and MAXX (-89.99999999999) are less than 0.1 second of arc "
       "apart\n"},
      {"a twentieth of a second high",
       none,
       "40.0000138888889",
       none,
       "40",
       {40.0000138888889, 180, -180, 40},
       "Configuration keys MINY (40) and MAXY (40.0000138888889) are less than 0.1 second of arc "
       "apart\n"},
      {"a little over 0.1 second of arc wide",
       "-89.99997",
       none,
       "-90",
       none,
       {75, -89.99997, -90, -75},
       ""},
      {"a text without a number is 0",
       "abc",
       none,
       "10",
       none,
       {75, 0, 10, -75},
       "Configuration key MINX (10) is not less than MAXX (0)\n"},
  };
  for (const auto &row : rows) {
    // The edges are read back even where they are refused, and they stay inverted or equal as
    // given. Pushing them apart first would hide the mistake that the refusal has to name.
    const tNEWS univ = xuniverse_of_keys(whole, row.maxx, row.maxy, row.minx, row.miny);
    expect_news(univ, row.univ, row.what);
    EXPECT_EQ(xuniverse_refusal(whole, row.maxx, row.maxy, row.minx, row.miny), row.refusal)
        << row.what;
  }
  // Why: the viewer's own keys push the far edge out and keep a universe
  // of no width without a word.
  FakeViewer fake;
  ASSERT_EQ(fake.set("MAXX", "-66"), 0);
  ASSERT_EQ(fake.set("MINX", "-60"), 0);
  // MINX -60 lies east of the -66 set before, so the universe's east is pushed to -60 + XEPS, and
  // both calls still return 0.
  EXPECT_NEAR(fake.viewer()->univ.e - fake.viewer()->univ.w, XEPS, 1e-9);
}

// A size under 3 pixels becomes 3, so that a click without a drag still gives a box that can be
// zoomed to. Such a box is moved back if it reaches the canvas edge: 99 + 3 is not below 100, so
// it starts at 100 - 4 = 96. A larger box is left alone, even the one whose 40 + 20 passes the
// height of 50.
TEST(Zoom, BoxSettlesToThreePixelsInsideTheCanvas) {
  const struct {
    int x, y, w, h;
    int to_x, to_y, to_w, to_h;
  } rows[] = {
      {50, 40, 0, 0, 50, 40, 3, 3},      // clicked twice at one point
      {50, 40, 1, 2, 50, 40, 3, 3},      //
      {50, 40, 10, 20, 50, 40, 10, 20},  // a real box stays
      {99, 40, 0, 0, 96, 40, 3, 3},      // right edge: 4 pixels in
      {97, 49, 0, 0, 96, 46, 3, 3},      // both edges
      {96, 40, 0, 0, 96, 40, 3, 3},      // 96 + 3 < 100 stays
      {0, 0, 0, 0, 0, 0, 3, 3},
  };
  for (const auto &row : rows) {
    tXDOODLER box{};
    box.orig.x = static_cast<short>(row.x);
    box.orig.y = static_cast<short>(row.y);
    box.size.x = static_cast<int16_t>(row.w);
    box.size.y = static_cast<int16_t>(row.h);
    xzoombox_settle(&box, 100, 50);
    EXPECT_EQ(box.orig.x, row.to_x) << row.x << "," << row.y;
    EXPECT_EQ(box.orig.y, row.to_y) << row.x << "," << row.y;
    EXPECT_EQ(box.size.x, row.to_w) << row.x << "," << row.y;
    EXPECT_EQ(box.size.y, row.to_h) << row.x << "," << row.y;
  }
  // Corners in map coordinates: pixel centres from dOffCenter.
  tXVIEWER v{};
  v.dOffCenter = {-110.775, 53.275};
  v.pix_to_deg = {0.05, 0.05};
  // Pixel rows count downwards while latitude grows upwards, so x is added and y subtracted:
  // -110.775 + 20 * 0.05 = -109.775 and 53.275 - 40 * 0.05 = 51.275.
  tDD corner = xviewer_point(&v, 20, 40);
  EXPECT_NEAR(corner.x, -109.775, 1e-9);
  EXPECT_NEAR(corner.y, 51.275, 1e-9);
}

// --- clipping -----------------------------------------------------------------------

TEST(Clip, EachDirectionAndEdge) {
  // North and east are 10, west and south 0. In the row names flat means a longer run in x and
  // steep a longer one in y, and the two signs are the directions of x and y.
  const tNEWS view = {10, 10, 0, 0};
  const struct {
    const char *what;
    double x1, y1, x2, y2;
    // 0 means no part is in view, 1 that the line starts inside and leaves, 2 that it enters and
    // ends inside, 3 that both ends are inside, and 4 that it crosses with both ends outside. An
    // end on the east or south edge counts as outside, one on the west or north edge as inside.
    int result;
    // The ends after clipping. A flat line is cut at west or east first; if that point misses the
    // view, south or north is tried. From (-4, -3) to (8, 1) the line is at y = -1.67 where x is
    // 0, so it is cut at y = 0 instead, where x is 5. A steep line does the same with the axes
    // exchanged.
    double X1, Y1, X2, Y2;
  } rows[] = {
      {"inside to inside", 1, 1, 9, 9, 3, 1, 1, 9, 9},
      {"wholly west", -5, 1, -1, 9, 0, -5, 1, -1, 9},
      {"wholly east, from the edge", 10, 1, 12, 9, 0, 10, 1, 12, 9},
      {"wholly south, on the edge", 1, 0, 9, -3, 0, 1, 0, 9, -3},
      {"wholly north", 1, 11, 9, 12, 0, 1, 11, 9, 12},
      {"flat ++ enters west", -2, 2, 4, 4, 2, 0, 2 + 2.0 / 3, 4, 4},
      {"flat ++ leaves east", 6, 2, 12, 4, 1, 6, 2, 10, 2 + 4.0 / 3},
      {"flat ++ crosses", -2, 2, 12, 4, 4, 0, 2 + 4.0 / 14, 10, 2 + 24.0 / 14},
      {"flat ++ enters by the south fallback", -4, -3, 8, 1, 2, 5, 0, 8, 1},
      {"flat ++ leaves by the north fallback", 5, 8, 15, 13, 1, 5, 8, 9, 10},
      {"flat ++ passes the north-west corner", -5, 8, 5, 14, 0, 0, 11, 5, 14},
      {"flat -+ enters east", 12, 2, 4, 4, 2, 10, 2.5, 4, 4},
      {"flat +- enters west", -2, 8, 4, 6, 2, 0, 8 - 2.0 / 3, 4, 6},
      {"flat -- leaves west", 6, 6, -4, 2, 1, 6, 6, 0, 3.6},
      {"steep ++ enters south", 2, -4, 4, 6, 2, 2.8, 0, 4, 6},
      {"steep ++ enters by the west fallback", -2, -4, 2, 6, 2, 0, 1, 2, 6},
      {"steep -+ leaves north", 4, 4, 2, 14, 1, 4, 4, 2.8, 10},
      {"steep +- crosses", 2, 14, 4, -6, 4, 2.4, 10, 3.4, 0},
      {"steep -- crosses", 9, 12, 1, -4, 4, 8, 10, 3, 0},
      {"ends on the east edge", 5, 5, 10, 5, 1, 5, 5, 10, 5},
      {"starts on the west edge", 0, 5, 5, 5, 3, 0, 5, 5, 5},
      {"ends on the south edge", 5, 5, 5, 0, 1, 5, 5, 5, 0},
      {"vertical, short, crosses south", 5, 0.5, 5, -0.3, 1, 5, 0.5, 5, 0},
      {"diagonal through a corner", -1, 11, 11, -1, 4, 0, 10, 10, 0},
  };
  for (const auto &row : rows) {
    // 99 occurs in no expected result, so an output that was never written fails the comparison.
    double X1 = 99, Y1 = 99, X2 = 99, Y2 = 99;
    EXPECT_EQ(xclip_segment(view, row.x1, row.y1, row.x2, row.y2, &X1, &Y1, &X2, &Y2), row.result)
        << row.what;
    // The line that passes the corner is moved to the west edge, at (0, 11), before it turns out
    // to miss the view. Its outputs are leftovers of that work and are not compared, whereas lines
    // wholly to one side must give back their ends unchanged.
    if (row.result == 0 && strncmp(row.what, "wholly", 6) != 0) continue;
    EXPECT_NEAR(X1, row.X1, 1e-9) << row.what;
    EXPECT_NEAR(Y1, row.Y1, 1e-9) << row.what;
    EXPECT_NEAR(X2, row.X2, 1e-9) << row.what;
    EXPECT_NEAR(Y2, row.Y2, 1e-9) << row.what;
  }
}

TEST(Clip, ReportsAndPointsOfAWindow) {
  FakeViewer fake;
  // Written straight into the record, so the clipping is tested against round numbers and not
  // against an extent derived from the canvas.
  fake.viewer()->view = {10, 10, 0, 0};
  double a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(xclip_line(&fake.window, -2, 2, 4, 4, &a, &b, &c, &d), 2);
  // The view holds its west and north edges but not its east and south ones. Points and lines must
  // agree on this, or a symbol and a line end at the same place could differ in being shown.
  EXPECT_EQ(xclip_point(&fake.window, 0, 10), 1);
  EXPECT_EQ(xclip_point(&fake.window, 10, 5), 0);
  EXPECT_EQ(xclip_point(&fake.window, 5, 0), 0);
  const struct {
    tXWINDOW *window;
    double *X1, *Y1, *X2, *Y2;
    // The digit expected in the report. A null window is 1 and the four output pointers are 6 to
    // 9, numbered X1, X2, Y1, Y2, which is not the order in which they are passed.
    const char *text;
  } rows[] = {
      {nullptr, &a, &b, &c, &d, "1"},           {&fake.window, nullptr, &b, &c, &d, "6"},
      {&fake.window, &a, &b, nullptr, &d, "7"}, {&fake.window, &a, nullptr, &c, &d, "8"},
      {&fake.window, &a, &b, &c, nullptr, "9"},
  };
  for (const auto &row : rows) {
    StdoutCapture capture;
    // 42 cannot result from the segment (1, 1) to (2, 2), so a sum of 84 below shows that a and c
    // were not written before the bad pointer was noticed.
    a = b = c = d = 42;
    EXPECT_EQ(xclip_line(row.window, 1, 1, 2, 2, row.X1, row.Y1, row.X2, row.Y2), -1);
    std::string out = capture.stop();
    EXPECT_NE(out.find("xclip_line"), std::string::npos) << row.text;
    EXPECT_NE(out.find(row.text), std::string::npos) << row.text;
    EXPECT_EQ(a + c, 84) << row.text;  // outputs untouched
  }
  tXWINDOW plain{};
  StdoutCapture capture;
  EXPECT_EQ(xclip_point(&plain, 1, 1), -1);
  EXPECT_NE(capture.stop().find("clip_point"), std::string::npos);
}

// --- coordinate texts ---------------------------------------------------------------

TEST(CoordinateText, AnglesInBothRadixes) {
  // The sign is dropped and values beyond 180 are held there. Seconds are not rounded to the
  // nearest: 29.5 stays 29. But 59.995 counts as full and carries through the minutes, so 10
  // degrees 59 minutes becomes 11 degrees 00 minutes and never shows 60 seconds.
  const double second = 1.0 / 3600;
  const struct {
    int radix;
    const char *fmt10;
    double angle;
    // The sexagesimal texts are split after the degree byte because a hex escape takes in as many
    // hex digits as follow it; joined, the digits of the minutes would become part of the escape.
    const char *text;
  } rows[] = {
      {10, "%6.4f", 45.5, "45.5000"},
      {10, "%6.4f", -93.2575, "93.2575"},
      {10, "%8.3f", 7.25, "   7.250"},  // PLACES 3
      {10, "%6.4f", 200, "180.0000"},
      {60, "", 45.5,
       "45\xb0"
       "30'00\""},
      {60, "", 93.2575,
       "93\xb0"
       "15'27\""},
      {60, "", 10 + 59.0 / 60 + 59.995 * second,
       "11\xb0"
       "00'00\""},
      {60, "", 10 + 29.5 * second,
       "10\xb0"
       "00'29\""},
      {60, "", -0.5,
       "0\xb0"
       "30'00\""},
  };
  for (const auto &row : rows) {
    FakeViewer fake;
    fake.app.radix = row.radix;
    // The field is a plain char pointer, hence the cast; the format may be a literal, so it must
    // not be written through. Rows with radix 60 keep the format made by the constructor.
    if (row.radix == 10) fake.app.fmt10 = const_cast<char *>(row.fmt10);
    char buffer[32] = "";
    EXPECT_EQ(xform_angle(&fake.window, buffer, row.angle), 0);
    EXPECT_STREQ(buffer, row.text) << row.angle;
  }
  FakeViewer fake;
  // Neither of the two radixes that are supported, so the call must refuse it; buffer is left
  // without a value because nothing reads it afterwards.
  fake.app.radix = 30;
  char buffer[32];
  EXPECT_EQ(xform_angle(&fake.window, buffer, 1), -1);
  EXPECT_EQ(xform_angle(nullptr, buffer, 1), -1);
}

// The hemisphere letter carries the sign that the angle text drops, so -93.2575 becomes 93.2575 W.
// Latitude is held to 90 and longitude to 180, and xyorder Y puts the latitude first while X puts
// the longitude first. The blanks at both ends are part of the text.
TEST(CoordinateText, PositionsInOrder) {
  const struct {
    int radix, xyorder;
    double lon, lat;
    const char *text;
  } rows[] = {
      {10, 'Y', -93.2575, 45.5, " 45.5000 N, 93.2575 W "},
      {10, 'X', -93.2575, 45.5, " 93.2575 W, 45.5000 N "},
      {10, 'Y', 12, -3, " 3.0000 S, 12.0000 E "},
      {10, 'Y', -200, 95, " 90.0000 N, 180.0000 W "},
      {60, 'Y', -93.2575, 45.5,
       " 45\xb0"
       "30'00\" N, 93\xb0"
       "15'27\" W "},
  };
  for (const auto &row : rows) {
    FakeViewer fake;
    fake.app.radix = row.radix;
    fake.app.xyorder = row.xyorder;
    const char *text = xform_latlon(&fake.window, row.lon, row.lat);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, row.text);
    // Compares addresses, not characters: the text is in the application's shared buffer. It lasts
    // until that buffer is written again, so two positions cannot be held at once without a copy.
    EXPECT_EQ(text, fake.app.buff);
  }
  EXPECT_EQ(xform_latlon(nullptr, 1, 1), nullptr);
}

// --- overlay strokes ----------------------------------------------------------------

struct Strokes {
  std::vector<std::vector<std::pair<int, int>>> lines;
  // Called once per finished stroke. It is static so that it can be passed as a plain function
  // pointer, and the object to fill arrives as the context. The points are copied because they lie
  // in a working buffer that serves for more than one stroke.
  static void sink(void *context, const XPoint *points, int count) {
    auto *self = static_cast<Strokes *>(context);
    self->lines.emplace_back();
    for (int i = 0; i < count; ++i) self->lines.back().emplace_back(points[i].x, points[i].y);
  }
};

// A point becomes the pixel (10 * x, 10 * (10 - y)), so (1, 1) is (10, 90). Each segment is
// clipped to the view, and a new stroke starts where the line comes back in. In the second row (5,
// 5) to (12, 5) is cut at pixel 100, the piece outside is dropped, and the return starts at (100,
// 40).
TEST(OverlayStrokes, PixelListsOfClippedPolylines) {
  // Ten pixels per degree, the view 0..10 both ways, the canvas corner at (0, 10).
  tXVIEWER v{};
  v.view = {10, 10, 0, 0};
  v.dOffCorner = {0, 10};
  v.deg_to_pix = {10, 10};
  using S = std::vector<std::vector<std::pair<int, int>>>;
  const struct {
    const char *what;
    std::vector<tDD> points;
    // The largest number of points in one stroke. With 3, six points give strokes of 3, 3 and 2;
    // each begins with the last point of the one before, since a gap would show in the line
    // otherwise.
    int most;
    S strokes;
  } rows[] = {
      {"inside", {{1, 1}, {5, 5}, {9, 2}}, 100, {{{10, 90}, {50, 50}, {90, 80}}}},
      {"out and back: two strokes, nothing outside",
       {{1, 1}, {5, 5}, {12, 5}, {12, 6}, {5, 6}, {1, 9}},
       100,
       {{{10, 90}, {50, 50}, {100, 50}}, {{100, 40}, {50, 40}, {10, 10}}}},
      {"one pixel twice is drawn once",
       {{1, 1}, {1.001, 0.999}, {5, 5}, {6, 6}},
       100,
       {{{10, 90}, {50, 50}, {60, 40}}}},
      {"wholly outside", {{-3, 1}, {-1, 5}, {-2, 9}}, 100, {}},
      {"crossing the view", {{-1, 5}, {11, 5}}, 100, {{{0, 50}, {100, 50}}}},
      {"a single point", {{5, 5}}, 100, {}},
      {"long strokes split, sharing their joint",
       {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}},
       3,
       {{{10, 90}, {20, 90}, {30, 90}}, {{30, 90}, {40, 90}, {50, 90}}, {{50, 90}, {60, 90}}}},
  };
  for (const auto &row : rows) {
    Strokes strokes;
    // The caller provides the working space, sized from the number of points in the row. The row
    // with a single point hands over a stroke of none, as one pixel position makes no line.
    std::vector<XPoint> buffer(row.points.size() + 2);
    EXPECT_EQ(xpline_strokes(&v, static_cast<int>(row.points.size()), row.points.data(), row.most,
                             buffer.data(), Strokes::sink, &strokes),
              0)
        << row.what;
    EXPECT_EQ(strokes.lines, row.strokes) << row.what;
  }
}

// --- the polygon's steps ------------------------------------------------------------

std::vector<std::vector<tDD>> rings;
// The callback receives untyped pointers, and the last one is not an address but the number of
// points carried in a pointer, hence the cast to an integer. The ring is copied here, because the
// viewer's own list can be erased once the callback has returned.
int ring_cb(ADDR, ADDR data, ADDR points, ADDR count) {
  EXPECT_STREQ(static_cast<const char *>(data), "ring");
  const tDD *p = static_cast<const tDD *>(points);
  rings.emplace_back(p, p + reinterpret_cast<intptr_t>(count));
  return 0;
}

// Drives the polygon steps without an event loop: click stands for a button or key event at a map
// position, and move for a motion of the pointer. The base constructor runs first, so the canvas
// is there when the callback is attached to it.
struct Digitiser : FakeViewer {
  Digitiser() {
    // A static array, since the pointer is kept in the canvas after this constructor has ended. It
    // is not const because user_data takes a writable pointer.
    static char data[] = "ring";
    canvas()->user_call = ring_cb;
    canvas()->user_data = data;
    // The list is shared by the tests in this file, so a ring left by an earlier one would upset
    // the counts.
    rings.clear();
  }
  int click(double lon, double lat, int action) {
    // The step takes the vertex from the last pointer read-out and not from its arguments, so the
    // position has to be in place before the call.
    viewer()->dPos = {lon, lat};
    return xmark_xpolygon(&window, action);
  }
  void move() { xdraw_xpolygon(&window); }
};

// The first click and two more give three vertices, button two adds its own position as the
// fourth, and the ring is closed by repeating the first, which makes five. The callback runs at
// that last step and is then detached, so a later ring needs it set again.
TEST(PolygonSteps, ThreeClicksAndButtonTwoGiveFivePoints) {
  Digitiser d;
  ASSERT_EQ(d.click(1, 1, XACT_BEG), 0);
  EXPECT_TRUE(d.mon.bBusy);
  d.move();
  ASSERT_EQ(d.click(2, 1, XACT_ONE), 0);
  d.move();
  ASSERT_EQ(d.click(2, 2, XACT_ONE), 0);
  d.move();
  ASSERT_EQ(d.click(1.5, 3, XACT_TWO), 0);
  ASSERT_EQ(rings.size(), 1u);
  const std::vector<std::pair<double, double>> want = {{1, 1}, {2, 1}, {2, 2}, {1.5, 3}, {1, 1}};
  ASSERT_EQ(rings[0].size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_DOUBLE_EQ(rings[0][i].x, want[i].first) << i;
    EXPECT_DOUBLE_EQ(rings[0][i].y, want[i].second) << i;
  }
  EXPECT_FALSE(d.mon.bBusy);
  EXPECT_EQ(d.canvas()->user_call, nullptr);
  // The ring stays stored for the refreshes until it is erased.
  EXPECT_EQ(d.canvas()->poly->pairs, 5);
  EXPECT_NE(d.canvas()->poly->pline, nullptr);
  // Finishing does not free the points; this action does. Pointer and count are cleared together,
  // so a refresh that follows finds nothing left to draw.
  EXPECT_EQ(xmark_xpolygon(&d.window, XACT_CLR), 0);
  EXPECT_EQ(d.canvas()->poly->pline, nullptr);
  EXPECT_EQ(d.canvas()->poly->pairs, 0);
}

// The step of 100 is divided into 96 usable places and 4 kept spare. When the places are full the
// list grows by a whole step, to 196 and the same 4 spare.
TEST(PolygonSteps, ListGrowsByItsStepWhenFull) {
  Digitiser d;
  ASSERT_EQ(d.click(0, 0, XACT_BEG), 0);
  EXPECT_EQ(d.canvas()->poly->room, 96);
  EXPECT_EQ(d.canvas()->poly->pad, 4);
  d.move();
  for (int i = 1; i <= 96; ++i) ASSERT_EQ(d.click(i, 0, XACT_ONE), 0);
  // While the ring is being drawn the count leaves out the first vertex: the starting click and 96
  // more have stored 97 positions, yet pairs is 96. The limit is therefore reached here but not
  // passed, and room has not changed yet.
  EXPECT_EQ(d.canvas()->poly->pairs, 96);
  EXPECT_EQ(d.canvas()->poly->room, 96);
  // At 96 the list first grows to 196 + 4, then the vertex is stored.
  ASSERT_EQ(d.click(97, 0, XACT_ONE), 0);
  EXPECT_EQ(d.canvas()->poly->room, 196);
  EXPECT_EQ(d.canvas()->poly->pairs, 97);
  // These clicks run past the next limits, 196 and 296, so the list has to grow more than once and
  // keep its contents each time.
  for (int i = 98; i <= 300; ++i) ASSERT_EQ(d.click(i, 0, XACT_ONE), 0);
  ASSERT_EQ(d.click(301, 5, XACT_TWO), 0);
  ASSERT_EQ(rings.size(), 1u);
  // The start, 300 further clicks, the vertex of button two and the closing point: 1 + 300 + 1 + 1
  // = 303. Index 302 is thus the closing point, equal to the start.
  ASSERT_EQ(rings[0].size(), 303u);
  for (int i = 0; i <= 300; ++i) EXPECT_DOUBLE_EQ(rings[0][i].x, i);
  EXPECT_DOUBLE_EQ(rings[0][302].x, 0);
}

TEST(PolygonSteps, ButtonTwoBeforeAnyMotionGivesUpTheRing) {
  // Finished right after the first click: no callback, and nothing of the
  // first click stays (busy flag, points), so menus hear their clicks.
  Digitiser d;
  ASSERT_EQ(d.click(1, 1, XACT_BEG), 0);
  ASSERT_TRUE(d.mon.bBusy);
  EXPECT_EQ(d.click(1, 1, XACT_TWO), 0);
  EXPECT_TRUE(rings.empty());
  EXPECT_FALSE(d.mon.bBusy);
  EXPECT_EQ(d.canvas()->poly->pline, nullptr);
  // Escape and a cut give up the ring the same way.
  for (int action : {XACT_END, XACT_CUT}) {
    ASSERT_EQ(d.click(1, 1, XACT_BEG), 0);
    d.move();
    EXPECT_EQ(d.click(2, 2, action), 0);
    EXPECT_TRUE(rings.empty());
    EXPECT_FALSE(d.mon.bBusy);
    EXPECT_EQ(d.canvas()->poly->pline, nullptr);
  }
  StdoutCapture capture;
  // 0 is no action and is reported, while a null window in the next call is passed over quietly
  // with status 0.
  EXPECT_EQ(xmark_xpolygon(&d.window, 0), -1);
  EXPECT_EQ(xmark_xpolygon(nullptr, XACT_ONE), 0);
  // A step of 4 is used up by the 4 spare places and leaves none for vertices, so the start must
  // be refused before the first point is stored.
  d.canvas()->poly->more = 4;
  EXPECT_EQ(d.click(1, 1, XACT_BEG), -1);
  std::string out = capture.stop();
  EXPECT_NE(out.find("Case Value Not in Range"), std::string::npos);
  EXPECT_NE(out.find("xinit_xpolygon"), std::string::npos);
  // The polyline digitiser is not built.
  EXPECT_EQ(xinit_xpolyline(nullptr), 0);
  EXPECT_EQ(xdraw_xpolyline(nullptr), 0);
}

}  // namespace
