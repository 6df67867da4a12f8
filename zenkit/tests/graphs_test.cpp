// The arithmetic of graph windows without a display: tick steps and counts of
// the worked ranges, bases, pixel steps, the value-to-pixel mapping and the
// value under the pointer, ranges that have no tick interval, the range keys,
// the label formats and the option bits of draw_graphs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_support.h"
#include "xinternal.h"

namespace {

using orven_test::StdoutCapture;

// A graph window's records as the window builds them, without widgets.
struct FakeGraph {
  tAPPLICA app{};
  tMONITOR mon{};
  tXWINDOW window{};
  tXGRAPHS graphs{};
  tXCANVAS canvas{};
  tXDOODLER zbox{};
  FakeGraph(int width, int height) {
    app.pmon = &mon;
    window.papp = &app;
    window.eUsage = XUSE_GRAPHS;
    window.pGraphs = &graphs;
    graphs.pwin = &window;
    graphs.pcan = &canvas;
    canvas.zbox = &zbox;
    canvas.wdth = static_cast<Dimension>(width);
    canvas.hght = static_cast<Dimension>(height);
    canvas.mgn.x = canvas.mgn.y = 16;
  }
  // The scale of one axis for a requested range.
  int scale(int axis, double low, double high) {
    if (axis == eCX) {
      graphs.req.w = low;
      graphs.req.e = high;
    } else {
      graphs.req.s = low;
      graphs.req.n = high;
    }
    return xcompute_xscale(&window, axis);
  }
};

struct scale_row {
  double low, high;
  double step;
  int pieces;
  double first, last;
};

TEST(Scale, WorkedRanges) {
  const scale_row rows[] = {
      {0, 37, 10, 4, 0, 40},     {0, 95, 20, 5, 0, 100},
      {0, 1.5, 0.5, 4, 0, 2},    {0, 3, 1, 3, 0, 3},
      {-0.5, 3, 1, 4, 0, 4},     {0, 0.3, 0.1, 3, 0, 0.3},
      {12, 480, 100, 5, 0, 500}, {0, 250000, 100000, 3, 0, 300000},
      {-37, 0, 10, 4, -30, 10},  {0, 8.5, 2, 5, 0, 10},
  };
  for (const scale_row &row : rows) {
    for (int axis : {eCX, eCY}) {
      FakeGraph graph(800, 800);
      ASSERT_EQ(graph.scale(axis, row.low, row.high), 0);
      bool x = axis == eCX;
      std::string where = std::to_string(row.low) + " " + std::to_string(row.high) + " axis " +
                          std::to_string(axis);
      EXPECT_DOUBLE_EQ(x ? graph.graphs.ddSpan.x : graph.graphs.ddSpan.y, row.step) << where;
      EXPECT_EQ(x ? graph.graphs.pieces.x : graph.graphs.pieces.y, row.pieces) << where;
      EXPECT_NEAR(x ? graph.graphs.news.w : graph.graphs.news.s, row.first, 1e-12) << where;
      EXPECT_NEAR(x ? graph.graphs.news.e : graph.graphs.news.n, row.last, 1e-12) << where;
    }
  }
  // Truncation toward zero gives base 0, not -0, so its label reads " 0".
  FakeGraph graph(800, 600);
  graph.scale(eCY, -0.5, 3);
  char label[16];
  snprintf(label, sizeof label, "%2.0f", graph.graphs.news.s);
  EXPECT_STREQ(label, " 0");
}

TEST(Scale, PixelStepsOriginsMappingAndTheValueUnderThePointer) {
  FakeGraph graph(800, 600);
  ASSERT_EQ(graph.scale(eCX, 0, 37), 0);
  ASSERT_EQ(graph.scale(eCY, 0, 95), 0);
  const tXGRAPHS &g = graph.graphs;
  const tXCANVAS &c = graph.canvas;
  EXPECT_EQ(g.origin.x, 16 + 30);
  EXPECT_EQ(g.ssSpan.x, (800 - 32 - 60) / 4);
  EXPECT_EQ(g.origin.y, 600 - 16 - 27);
  EXPECT_EQ(g.ssSpan.y, (600 - 32 - 54) / 5);
  EXPECT_DOUBLE_EQ(c.dPixToVal.x, 10.0 / g.ssSpan.x);
  EXPECT_DOUBLE_EQ(c.dPixToVal.x * c.dValToPix.x, 1.0);
  EXPECT_DOUBLE_EQ(c.dCenter.x, 0 - g.origin.x * c.dPixToVal.x);
  EXPECT_DOUBLE_EQ(c.dCenter.y, 0 + g.origin.y * c.dPixToVal.y);
  // Every tick lands on its pixel: the origin, then one pixel step each.
  for (int j = 0; j <= g.pieces.x; ++j) {
    XPoint p = xgraphs_pixel(&c, {g.news.w + j * g.ddSpan.x, 0});
    EXPECT_EQ(p.x, g.origin.x + j * g.ssSpan.x) << j;
    EXPECT_EQ(p.y, g.origin.y) << j;
  }
  for (int j = 0; j <= g.pieces.y; ++j)
    EXPECT_EQ(xgraphs_pixel(&c, {0, g.news.s + j * g.ddSpan.y}).y, g.origin.y - j * g.ssSpan.y)
        << j;
  // Half way between two pixels goes to the nearer one.
  double half = c.dPixToVal.x / 2;
  EXPECT_EQ(xgraphs_pixel(&c, {half * 0.9, 0}).x, g.origin.x);
  EXPECT_EQ(xgraphs_pixel(&c, {half * 1.1, 0}).x, g.origin.x + 1);
  // The value under a pixel maps back to that pixel.
  const tDD values[] = {{0, 0}, {12.5, 40}, {37, 95}, {3.3, 0.7}};
  for (const tDD &value : values) {
    XPoint p = xgraphs_pixel(&c, value);
    graph.canvas.pos_x = p.x;
    graph.canvas.pos_y = p.y;
    tDD back = xcanvas_value(&c);
    EXPECT_NEAR(back.x, value.x, c.dPixToVal.x / 2 + 1e-9);
    EXPECT_NEAR(back.y, value.y, c.dPixToVal.y / 2 + 1e-9);
    XPoint again = xgraphs_pixel(&c, back);
    EXPECT_EQ(again.x, p.x);
    EXPECT_EQ(again.y, p.y);
  }
  // Far values stay within the 16 bits of a pixel position.
  XPoint far = xgraphs_pixel(&c, {1e12, -1e12});
  EXPECT_EQ(far.x, 32767);
  EXPECT_EQ(far.y, 32767);
  XPoint odd = xgraphs_pixel(&c, {std::nan(""), -INFINITY});
  EXPECT_EQ(odd.x, 32767);
  EXPECT_EQ(odd.y, 32767);
}

TEST(Scale, RangesWithoutATickIntervalLeaveTheAxisEmpty) {
  struct {
    double low, high;
    int extent;
  } rows[] = {
      {5, 5, 800},     // a flat curve or a single point
      {0, 0, 800},     // MINY equal to MAXY
      {10, 2, 800},    // inverted
      {0, 37, 0},      // a canvas not yet sized
      {0, 37, 80},     // a canvas smaller than its margins
      {0, 1e12, 800},  // more intervals than pixels
  };
  for (const auto &row : rows) {
    FakeGraph graph(row.extent, row.extent);
    EXPECT_EQ(graph.scale(eCY, row.low, row.high), 0);
    std::string where = std::to_string(row.low) + " " + std::to_string(row.high);
    EXPECT_EQ(graph.graphs.news.s, graph.graphs.news.n) << where;
    EXPECT_EQ(graph.graphs.ssSpan.y, 0) << where;
    EXPECT_EQ(graph.graphs.pieces.y, 0) << where;
    EXPECT_EQ(graph.canvas.dValToPix.y, 0) << where;
  }
}

TEST(Scale, RefusalsAreReported) {
  FakeGraph graph(800, 600);
  StdoutCapture capture;
  EXPECT_EQ(xcompute_xscale(nullptr, eCX), -1);
  EXPECT_EQ(xcompute_xscale(&graph.window, 3), -1);
  graph.graphs.pcan = nullptr;
  EXPECT_EQ(xcompute_xscale(&graph.window, eCX), -1);
  EXPECT_EQ(capture.stop(),
            "Unrecoverable Error in xcompute_xscale\n1\n"
            "Unrecoverable Error in xcompute_xscale\nCase Value Not in Range\n"
            "Unrecoverable Error in xcompute_xscale\n6\n");
}

TEST(Graphs, RangeKeysKeepTheirDistance) {
  struct {
    tNEWS before;
    const char *key;
    double value, eps;
    int axis;
    tNEWS after;  // n, e, w, s
  } rows[] = {
      {{0, 0, 0, 0}, "MAXX", 37, 0, eCX, {0, 37, 0, 0}},
      {{0, 10, 20, 0}, "MAXX", 15, 0, eCX, {0, 15, 15, 0}},
      {{0, 10, 20, 0}, "MAXX", 15, 1e-6, eCX, {0, 15, 15 - 1e-6, 0}},
      {{0, 10, 0, 0}, "MINX", 12, 0, eCX, {0, 12, 12, 0}},
      {{0, 10, 0, 0}, "MINX", 2, 0, eCX, {0, 10, 2, 0}},
      {{0, 0, 0, 0}, "MINY", 0, 0, eCY, {0, 0, 0, 0}},
      {{0, 0, 0, 0}, "MAXY", 37, 0, eCY, {37, 0, 0, 0}},
      {{5, 0, 0, 9}, "MAXY", 4, 0, eCY, {4, 0, 0, 4}},
      {{5, 0, 0, 1}, "MINY", 8, 0.5, eCY, {8.5, 0, 0, 8}},
      {{1, 2, 3, 4}, "maxy", 8, 0, 0, {1, 2, 3, 4}},
      {{1, 2, 3, 4}, "TITLE", 8, 0, 0, {1, 2, 3, 4}},
  };
  for (const auto &row : rows) {
    tNEWS req = row.before;
    EXPECT_EQ(xgraphs_range_key(&req, row.key, row.value, row.eps), row.axis) << row.key;
    EXPECT_DOUBLE_EQ(req.n, row.after.n) << row.key << " " << row.value;
    EXPECT_DOUBLE_EQ(req.e, row.after.e) << row.key << " " << row.value;
    EXPECT_DOUBLE_EQ(req.w, row.after.w) << row.key << " " << row.value;
    EXPECT_DOUBLE_EQ(req.s, row.after.s) << row.key << " " << row.value;
  }
  // MINY 0.0 then MAXY 37: the y axis runs 0 to 40 in steps of 10 with
  // whole-number labels, with nothing divided by zero on the way.
  FakeGraph graph(800, 600);
  graph.scale(eCY, 0, 0);
  ASSERT_EQ(xgraphs_range_key(&graph.graphs.req, "MINY", 0.0, 0), eCY);
  ASSERT_EQ(xcompute_xscale(&graph.window, eCY), 0);
  EXPECT_EQ(graph.graphs.news.s, graph.graphs.news.n);
  ASSERT_EQ(xgraphs_range_key(&graph.graphs.req, "MAXY", 37, 0), eCY);
  ASSERT_EQ(xcompute_xscale(&graph.window, eCY), 0);
  EXPECT_EQ(graph.graphs.news.s, 0);
  EXPECT_EQ(graph.graphs.news.n, 40);
  EXPECT_STREQ(xgraphs_label_format(graph.graphs.ddSpan.y), "%2.0f");
}

TEST(Graphs, LabelFormatsByStep) {
  const struct {
    double step;
    const char *format;
  } rows[] = {{0.1, "%2.1f"},  {0.5, "%2.1f"}, {1, "%2.1f"},  {2, "%2.1f"},
              {4.99, "%2.1f"}, {5, "%2.0f"},   {10, "%2.0f"}, {200000, "%2.0f"}};
  for (const auto &row : rows) EXPECT_STREQ(xgraphs_label_format(row.step), row.format) << row.step;
}

TEST(Graphs, OptionBits) {
  struct {
    int bits;
    bool range_x, range_y, curve, erase, time_axis, flow_axis, mass_axis;
  } rows[] = {
      {0, true, true, true, true, true, true, false},  // as 250
      {250, true, true, true, true, true, true, false},
      {8, false, false, false, false, true, false, false},
      {4, false, false, false, false, true, false, false},
      {66, false, false, true, false, false, true, false},
      {65, false, false, true, false, false, false, true},
      {0x43, false, false, true, false, false, true, false},  // flow wins over mass
      {0x80 | 66, false, false, true, true, false, true, false},
      {0x30, true, true, false, false, false, false, false},
  };
  for (const auto &row : rows) {
    xgraphs_bits bits = xgraphs_decode(row.bits);
    EXPECT_EQ(bits.range_x, row.range_x) << row.bits;
    EXPECT_EQ(bits.range_y, row.range_y) << row.bits;
    EXPECT_EQ(bits.curve, row.curve) << row.bits;
    EXPECT_EQ(bits.erase, row.erase) << row.bits;
    EXPECT_EQ(bits.time_axis, row.time_axis) << row.bits;
    EXPECT_EQ(bits.flow_axis, row.flow_axis) << row.bits;
    EXPECT_EQ(bits.mass_axis, row.mass_axis) << row.bits;
  }
}

}  // namespace
