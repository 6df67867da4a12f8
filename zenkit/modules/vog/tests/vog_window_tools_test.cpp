// The arithmetic of the hydrograph windows without a display: picks on the
// graph, the Details and Query texts, the drawing's calls, and the peak and
// base adjustments with their volume kept.
#include "test_support.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vog_window_tools.h"

namespace {

// A record holding a hydrograph that rises in a straight line from 0 to
// `peak` m3/s at `peak_time` and falls back to 0 at `base` hours, hourly
// ordinates from 0 to the base; generated and current values alike.  The
// curves live in the vectors of the fixture, not in the record's own
// allocations.
struct hydrograph {
  std::vector<tDD> flow, restore, mass;
  tVOG record{};

  // `curved` bends both sides (squares), so that a warp changes the volume.
  explicit hydrograph(bool curved = false, double peak_time = 6, double base = 20,
                      double peak = 10) {
    for (int i = 0; i <= static_cast<int>(base); ++i) {
      const double t = i;
      double side = t <= peak_time ? t / peak_time : (base - t) / (base - peak_time);
      if (curved) side *= side;
      flow.push_back({t, peak * side});
    }
    restore = flow;
    mass = flow;
    record.flowpoly = flow.data();
    record.restorepoly = restore.data();
    record.masspoly = mass.data();
    record.polypairs = static_cast<int32_t>(flow.size());
    record.pk_time = record.pk_time2 = peak_time;
    record.bs_time = record.bs_time2 = base;
    record.pk_flow = record.pk_flow2 = peak;
    record.time_interval = record.time_interval2 = 1;
    record.bs_area = 24;
    record.is_generated = True;
    record.gui_method = 1;
  }
  hydrograph(const hydrograph &) = delete;
  ~hydrograph() {
    for (char *text : {record.bs_time_text, record.pk_flow_text, record.pk_mass_text})
      str_free(text);
  }
  double volume() const { return vog_curve_volume(flow.data(), static_cast<int32_t>(flow.size())); }
  // The time of the largest ordinate.
  double top_time() const {
    size_t top = 0;
    for (size_t i = 1; i < flow.size(); ++i)
      if (flow[i].y > flow[top].y) top = i;
    return flow[top].x;
  }
};

// --- the Adjust boxes --------------------------------------------------------------------

TEST(VogAdjustBox, TheBoxShowsTheWholeHoursOfWhatWasTyped) {
  orven_test::reset_user_msg();
  struct {
    const char *typed;
    double hours;
    const char *shown;
  } cases[] = {
      {"+2", 2, "+2"},
      {"1.7", 1.7, "+1"},
      {"-0.5", -0.5, "0"},
      {"abc", 0, "+0"},
      {"", 0, "+0"},
      {"   ", 0, "+0"},
      {"-2.9", -2.9, "-2"},
      {"3hrs", 3, "+3"},
      {"inf", 0, "+0"},
      {"nan", 0, "+0"},
      {"1e300", 1e300, "+2147483647"},
      {" -13 ", -13, "-13"},
  };
  for (const auto &c : cases) {
    vog_adjust_entry entry = vog_adjust_parse(c.typed);
    EXPECT_DOUBLE_EQ(entry.hours, c.hours) << c.typed;
    EXPECT_EQ(entry.shown, c.shown) << c.typed;
  }
  EXPECT_EQ(vog_adjust_parse(nullptr).shown, "+0");
}

// --- peak and base adjustments ------------------------------------------------------------

TEST(VogAdjust, PeakMovesKeepTheVolumeWithinTheLimits) {
  struct {
    double shift;
    bool accepted;
  } cases[] = {
      {+2, true},     // 8 <= 18
      {+10, true},    // 16 > 18 is false
      {+12, true},    // exactly 0.9 x base
      {+13, false},   // 19 > 18
      {-5, true},     // 1 is one ordinate step
      {-5.5, false},  // before one ordinate step
      {1.7, true},
  };
  for (const auto &c : cases) {
    hydrograph h;
    const double v1 = h.volume();
    const std::vector<tDD> before = h.flow;
    EXPECT_EQ(vog_shift_peak(&h.record, c.shift), c.accepted ? VOG_ADJUST_DONE : VOG_ADJUST_REFUSED)
        << c.shift;
    if (!c.accepted) {
      EXPECT_DOUBLE_EQ(h.record.pk_time2, 6) << c.shift;
      EXPECT_DOUBLE_EQ(h.record.pk_flow2, 10) << c.shift;
      for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(h.flow[i].y, before[i].y) << i;
      continue;
    }
    EXPECT_DOUBLE_EQ(h.record.pk_time2, 6 + c.shift) << c.shift;
    EXPECT_NEAR(h.volume(), v1, 1e-9 * v1) << c.shift;
    // The times stay; the peak flow is scaled by the volume ratio and the
    // curve's top lies at the new peak (at a whole hour when it is one).
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(h.flow[i].x, before[i].x);
    if (c.shift == std::trunc(c.shift)) {
      EXPECT_DOUBLE_EQ(h.top_time(), 6 + c.shift) << c.shift;
      EXPECT_NEAR(h.record.pk_flow2, h.flow[static_cast<size_t>(6 + c.shift)].y, 1e-9) << c.shift;
    }
    for (const tDD &point : h.flow) EXPECT_GE(point.y, 0);
    // The generated curve is never touched.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(h.restore[i].y, before[i].y);
  }
}

TEST(VogAdjust, ABaseChangeStretchesAndMovesThePeakBack) {
  hydrograph h;
  const double v1 = h.volume();
  vog_adjust_outcome peak_back = VOG_ADJUST_REFUSED;
  EXPECT_EQ(vog_change_base(&h.record, +2, &peak_back), VOG_ADJUST_DONE);
  EXPECT_EQ(peak_back, VOG_ADJUST_DONE);
  EXPECT_DOUBLE_EQ(h.record.bs_time2, 22);
  EXPECT_NEAR(h.record.pk_time2, 6, 1e-12);
  // Every time stretched by 1.1: the step that a saved hydrograph places
  // its ordinates at.
  EXPECT_DOUBLE_EQ(h.record.time_interval2, 1.1);
  EXPECT_DOUBLE_EQ(h.flow.back().x, 22);
  EXPECT_NEAR(h.volume(), v1, 1e-9 * v1);
  for (const tDD &point : h.flow) EXPECT_GE(point.y, 0);

  // A base that would leave the peak at 0.9 of it or beyond is refused.
  hydrograph short_base;
  EXPECT_EQ(vog_change_base(&short_base.record, -13.4, &peak_back), VOG_ADJUST_REFUSED);
  EXPECT_EQ(vog_change_base(&short_base.record, -20, &peak_back), VOG_ADJUST_REFUSED);
  EXPECT_DOUBLE_EQ(short_base.record.bs_time2, 20);
  EXPECT_DOUBLE_EQ(short_base.flow.back().x, 20);
}

TEST(VogAdjust, MovesThatCancelOutAreSeenAndRestoreTheGeneratedCurve) {
  hydrograph h(true);
  ASSERT_EQ(vog_shift_peak(&h.record, +2), VOG_ADJUST_DONE);
  EXPECT_FALSE(vog_adjustments_cancel(h.record));
  ASSERT_EQ(vog_shift_peak(&h.record, -2), VOG_ADJUST_DONE);
  // The two warps do not cancel numerically; the peak flow differs.
  EXPECT_TRUE(vog_adjustments_cancel(h.record));
  vog_restore_curves(&h.record);
  for (size_t i = 0; i < h.flow.size(); ++i) {
    EXPECT_EQ(h.flow[i].x, h.restore[i].x);
    EXPECT_EQ(h.flow[i].y, h.restore[i].y);
  }
  EXPECT_EQ(h.record.pk_flow2, 10);
  EXPECT_EQ(h.record.pk_time2, 6);

  // A base change and its reverse come back too, and the step with them.
  hydrograph b;
  vog_adjust_outcome peak_back;
  ASSERT_EQ(vog_change_base(&b.record, +2, &peak_back), VOG_ADJUST_DONE);
  ASSERT_EQ(vog_change_base(&b.record, -2, &peak_back), VOG_ADJUST_DONE);
  EXPECT_NEAR(b.record.bs_time2, 20, 1e-12);
  vog_restore_curves(&b.record);
  EXPECT_EQ(b.record.time_interval2, 1);
  EXPECT_EQ(b.flow.back().x, 20);
}

TEST(VogAdjust, NegativeOrdinatesAfterAWarpBecomeZero) {
  hydrograph h;
  // A generated curve that dips below zero on its recession.
  h.flow[18].y = -0.4;
  h.flow[19].y = -0.2;
  ASSERT_EQ(vog_shift_peak(&h.record, +3), VOG_ADJUST_DONE);
  for (const tDD &point : h.flow) EXPECT_GE(point.y, 0) << point.x;
}

TEST(VogAdjust, TheMassCurveIsPercentOfAnInchOverTheBasin) {
  hydrograph h;
  vog_rebuild_mass(&h.record);
  EXPECT_EQ(h.mass[0].x, 0);
  EXPECT_EQ(h.mass[0].y, 0);
  // Sum of the flows x 3600 s over one inch on 24 km2, in percent.
  double sum = 0;
  for (size_t i = 1; i < h.flow.size(); ++i) sum += h.flow[i].y;
  EXPECT_NEAR(h.mass.back().y, sum * 3600 / 0.0254 / 24e6 * 100, 1e-9);
  EXPECT_EQ(h.mass.back().x, 20);
  // No area: no division by zero.
  h.record.bs_area = 0;
  vog_rebuild_mass(&h.record);
  EXPECT_EQ(h.mass.back().y, 0);
}

// --- picks ----------------------------------------------------------------------------------

TEST(VogQuery, PicksReadBetweenAndOnTheOrdinates) {
  // Exactly four points each: a read past the last would show under the
  // address sanitizer.
  const std::vector<tDD> flow = {{0, 0}, {1, 10}, {2, 20}, {3, 5}};
  const std::vector<tDD> mass = {{0, 0}, {1, 10}, {2, 30}, {3, 35}};
  struct {
    double t;
    vog_query_outcome outcome;
    double flow, mass;
  } cases[] = {
      {1, VOG_QUERY_VALUE, 10, 10},      {1.5, VOG_QUERY_VALUE, 15, 20},
      {0, VOG_QUERY_VALUE, 0, 0},        {2.25, VOG_QUERY_VALUE, 16.25, 31.25},
      {3, VOG_QUERY_VALUE, 5, 35},       {3.0001, VOG_QUERY_OUTSIDE, -1, -1},
      {-0.1, VOG_QUERY_OUTSIDE, -1, -1}, {NAN, VOG_QUERY_OUTSIDE, -1, -1},
  };
  for (const auto &c : cases) {
    double q = -1, m = -1;
    EXPECT_EQ(vog_query_at(flow.data(), mass.data(), 4, c.t, &q, &m), c.outcome) << c.t;
    EXPECT_DOUBLE_EQ(q, c.flow) << c.t;
    EXPECT_DOUBLE_EQ(m, c.mass) << c.t;
  }
  // Ordinates stretched by a base change: the last time is 3 x 1.1.
  const std::vector<tDD> stretched = {{0, 0}, {1.1, 10}, {2.2, 20}, {3 * 1.1, 5}};
  double q = -1, m = -1;
  EXPECT_EQ(vog_query_at(stretched.data(), nullptr, 4, 3 * 1.1, &q, &m), VOG_QUERY_VALUE);
  EXPECT_DOUBLE_EQ(q, 5);
  EXPECT_EQ(m, 0);
}

TEST(VogQuery, OrdinatesOutOfStepAreDataErrors) {
  double q = -1, m = -1;
  const std::vector<tDD> flat = {{0, 0}, {0, 1}, {2, 2}};
  EXPECT_EQ(vog_query_at(flat.data(), nullptr, 3, 1, &q, &m), VOG_QUERY_ERROR1);
  const std::vector<tDD> uneven = {{0, 0}, {0.5, 1}, {5, 2}, {6, 0}};
  EXPECT_EQ(vog_query_at(uneven.data(), nullptr, 4, 6, &q, &m), VOG_QUERY_ERROR2);
  EXPECT_EQ(q, -1);
  EXPECT_STREQ(vog_query_error_text(VOG_QUERY_ERROR1), "Data Error1");
  EXPECT_STREQ(vog_query_error_text(VOG_QUERY_ERROR2), "Data Error2");
  EXPECT_STREQ(vog_query_error_text(VOG_QUERY_ERROR3), "Data Error3");
  EXPECT_EQ(vog_query_error_text(VOG_QUERY_OUTSIDE), nullptr);
}

// --- Query and Details texts ----------------------------------------------------------------

TEST(VogDetails, RowsShowTheCurrentValuesInTheDisplayUnits) {
  hydrograph h;
  h.record.conc_time2 = 7.5;
  h.record.lg_time2 = 4.5;
  h.record.duration = 1.5;
  h.record.pk_flow2 = 2;
  struct {
    int method;
    bool reference, present;
    int units;
    std::vector<std::string> rows;
  } cases[] = {
      {1, false, true, 'M', {"7.50", "20.00", "4.50", "6.00", "  2.0", "24.00"}},
      {4, false, true, 'M', {"", "20.00", "", "6.00", "  2.0", "24.00"}},
      {2, false, true, 'E', {"7.50", "20.00", "4.50", "6.00", " 70.6", "9.27"}},
      {1, false, false, 'M', {"", "", "", "", "", "24.00"}},
      {4, true, true, 'M', {"1.50", "7.50", "20.00", "4.50", "6.00", "  2.0", "24.00"}},
      {4, true, false, 'E', {"", "", "", "", "", "", "9.27"}},
  };
  for (const auto &c : cases) {
    h.record.gui_method = c.method;
    h.record.is_generated = c.present;
    EXPECT_EQ(vog_details_row_texts(h.record, c.units, c.reference), c.rows)
        << c.method << " " << c.reference << " " << c.present << " " << char(c.units);
  }
  EXPECT_STREQ(vog_flow_unit('E'), "cfs");
  EXPECT_STREQ(vog_flow_unit('M'), "m3/s");
  EXPECT_STREQ(vog_area_unit('E'), "sq mi");
  EXPECT_STREQ(vog_area_unit('M'), "sq km");
}

TEST(VogDetails, QueryRowsAreEmptyWithoutAHydrograph) {
  hydrograph h;
  h.record.que_time = 2.5;
  h.record.que_flow = 1;
  h.record.que_mass = 12.346;
  vog_query_texts metric = vog_query_row_texts(h.record, 'M');
  EXPECT_EQ(metric.mass, "  12.35");
  EXPECT_EQ(metric.flow, "    1.0");
  EXPECT_EQ(metric.time, "   2.50");
  EXPECT_EQ(vog_query_row_texts(h.record, 'E').flow, "   35.3");
  h.record.is_generated = False;
  vog_query_texts none = vog_query_row_texts(h.record, 'M');
  EXPECT_EQ(none.mass + none.flow + none.time, "");
}

TEST(VogOptions, IntervalRows) {
  const int rows[][2] = {{1, 1},  {2, 2},  {3, 3}, {4, 4}, {6, 5}, {8, 6},
                         {12, 7}, {24, 8}, {5, 0}, {0, 0}, {48, 0}};
  for (const auto &r : rows) EXPECT_EQ(vog_interval_row(r[0]), r[1]) << r[0];
}

// --- the drawing ----------------------------------------------------------------------------

// The plan as one line per call: "clear", "MAXX=..." or "draw 0x42 n".
std::vector<std::string> calls(const std::vector<vog_draw_step> &steps) {
  std::vector<std::string> lines;
  char text[80];
  for (const vog_draw_step &step : steps) switch (step.kind) {
      case vog_draw_step::CLEAR:
        lines.push_back("clear");
        break;
      case vog_draw_step::SET:
        lines.push_back(std::string(step.key) + "=" + step.value);
        break;
      case vog_draw_step::DRAW:
        snprintf(text, sizeof text, "draw 0x%X %zu", step.bits, step.points.size());
        lines.push_back(text);
        break;
    }
  return lines;
}

TEST(VogGraph, DrawingCopiesStartAtTheOrigin) {
  const tDD curve[] = {{0.5, 3}, {1, 2}, {1.5, 1}};
  std::vector<tDD> copy = vog_drawing_copy(curve, 3, 2);
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy[0].x, 0);
  EXPECT_EQ(copy[0].y, 0);
  EXPECT_EQ(copy[1].x, 1);
  EXPECT_EQ(copy[1].y, 4);
  EXPECT_EQ(copy[2].y, 2);
  EXPECT_TRUE(vog_drawing_copy(nullptr, 3, 1).empty());
}

TEST(VogGraph, AutoClearDrawsTheCurrentHydrographOnItsOwnAxes) {
  hydrograph h;
  std::vector<tDD> exported = {{0, 0}, {1, 1}, {1, 2}, {2, 2}};
  h.record.exportpoly = exported.data();
  h.record.exportpairs = 4;
  h.record.bAutoclear = True;
  h.record.view_flow = h.record.view_mass = h.record.view_export = True;
  std::vector<std::string> expected = {
      "clear",        "MAXX=20.000000", "MINX=0.0",  "MAXY=10.000000", "MINY=0.0",
      "draw 0x42 21", "MAXY=100.0",     "MINY=0.0",  "draw 0x41 21",   "MAXY=10.000000",
      "MINY=0.0",     "draw 0x42 4",    "draw 0x8 0"};
  EXPECT_EQ(calls(vog_draw_plan(&h.record, false, 'M')), expected);
  EXPECT_TRUE(h.record.is_displayed);
  EXPECT_STREQ(h.record.bs_time_text, "20.000000");
  // An erase does nothing: the next drawing clears.
  EXPECT_TRUE(vog_draw_plan(&h.record, true, 'M').empty());

  // In English units the flows and their axis are in cfs.
  h.record.view_mass = h.record.view_export = False;
  std::vector<vog_draw_step> english = vog_draw_plan(&h.record, false, 'E');
  EXPECT_EQ(calls(english)[3], "MAXY=353.146667");
  EXPECT_NEAR(english[5].points[6].y, 353.14666721488585, 1e-9);

  // Nothing chosen: the graph is left empty, without the time axis.
  h.record.view_flow = False;
  expected = {"clear", "MAXX=20.000000", "MINX=0.0"};
  EXPECT_EQ(calls(vog_draw_plan(&h.record, false, 'M')), expected);
  EXPECT_FALSE(h.record.is_displayed);
}

TEST(VogGraph, SuperimposeKeepsTheFirstAxesAndErasesInTheBackground) {
  hydrograph h;
  h.record.bAutoclear = False;
  h.record.view_flow = True;
  std::vector<std::string> first = {"MAXX=20.000000", "MINX=0.0",     "MAXY=10.000000",
                                    "MINY=0.0",       "draw 0x42 21", "draw 0x8 0"};
  EXPECT_EQ(calls(vog_draw_plan(&h.record, false, 'M')), first);
  // A second hydrograph, larger: drawn on the first one's axes.
  h.record.pk_flow2 = 30;
  h.record.bs_time2 = 40;
  std::vector<std::string> second = {"MAXY=10.000000", "MINY=0.0", "draw 0x42 21", "draw 0x8 0"};
  EXPECT_EQ(calls(vog_draw_plan(&h.record, false, 'M')), second);
  // Erasing draws each shown curve in the background colour.
  h.record.view_mass = True;
  std::vector<std::string> erase = {"MAXY=10.000000", "MINY=0.0", "draw 0xC0 21",
                                    "MAXY=100.0",     "MINY=0.0", "draw 0xC0 21"};
  EXPECT_EQ(calls(vog_draw_plan(&h.record, true, 'M')), erase);
  EXPECT_TRUE(h.record.is_displayed);
}

}  // namespace
