// The arithmetic of the method windows without a display: the mass curve,
// the channel percentage, the export interval, the numbers typed into the
// boxes, and the menu states the windows go through.
#include "test_support.h"

#include <cmath>
#include <string>

#include "vog_method_window.h"

namespace {

TEST(VogMethodCurves, MassCurveIsTheRunningVolumeInPercentOfAnInch) {
  // One inch over 1 km2 is 25400 m3; flows of 1 m3/s for one hour each
  // make 3600 m3 per ordinate.
  const tDD flow[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}};
  tDD mass[5];
  vog_mass_curve(flow, 5, 1.0, mass);
  const double one = 3600.0 / 25400.0 * 100;
  const double expected[] = {0, one, 2 * one, 3 * one, 3 * one};
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(mass[i].x, flow[i].x) << i;
    EXPECT_NEAR(mass[i].y, expected[i], 1e-9) << i;
  }
  EXPECT_DOUBLE_EQ(vog_mass_factor(0.5, 2.0), 0.5 * 3600 / 0.0254 / 1e6 / 2.0 * 100);

  // Half-hour steps over 4 km2: a first ordinate other than 0 starts the sum.
  const tDD half[] = {{0, 2}, {0.5, 4}, {1.0, 0}};
  tDD out[3];
  vog_mass_curve(half, 3, 4.0, out);
  const double factor = vog_mass_factor(0.5, 4.0);
  EXPECT_NEAR(out[0].y, 2 * factor, 1e-12);
  EXPECT_NEAR(out[1].y, 6 * factor, 1e-12);
  EXPECT_NEAR(out[2].y, 6 * factor, 1e-12);

  // Fewer than two ordinates: nothing is written.
  tDD untouched[1] = {{-1, -1}};
  vog_mass_curve(half, 1, 4.0, untouched);
  EXPECT_EQ(untouched[0].x, -1);
}

TEST(VogMethodCurves, ChannelPercentage) {
  struct {
    int option;
    double accumulation, area;
    int expected;
  } cases[] = {
      {'R', 6, 24, -1},     // rivers: whatever the accumulation
      {'R', 500, 24, -1},   //
      {'F', 6, 24, 25},     // a quarter of the basin
      {'F', 5.99, 24, 24},  // truncated toward zero
      {'F', 12, 24, 50},    // the default, half the basin
      {'F', 0, 24, 0},      //
      {'F', 24, 24, 100},   //
      {'F', 48, 24, 127},   // held to a signed byte; the channel map refuses it
      {'F', -1, 24, -4},    //
      {'F', -1e9, 24, -128},
  };
  for (const auto &c : cases)
    EXPECT_EQ(vog_channel_percent(c.option, c.accumulation, c.area), c.expected)
        << static_cast<char>(c.option) << " " << c.accumulation;
}

TEST(VogMethodCurves, ExportIntervalIsTheDurationInWholeHours) {
  struct {
    double duration;
    int interval;
  } cases[] = {{1.5, 1}, {0.5, 0}, {1.0, 1}, {24.9, 24}, {0, 0}, {-2, 0}, {NAN, 0}};
  for (const auto &c : cases) EXPECT_EQ(vog_export_interval(c.duration), c.interval) << c.duration;
}

TEST(VogMethodCurves, ABoxGivesTheNumberAtItsStart) {
  struct {
    const char *text;
    bool number;
    double value;
  } cases[] = {
      {"2", true, 2},       {"2.50", true, 2.5}, {" 3.25", true, 3.25}, {"7abc", true, 7},
      {"-0.5", true, -0.5}, {"1e2", true, 100},  {"abc", false, 9},     {"", false, 9},
      {nullptr, false, 9},  {"   ", false, 9},   {"nan", false, 9},     {"inf", false, 9},
  };
  for (const auto &c : cases) {
    double value = 9;
    EXPECT_EQ(vog_box_number(c.text, &value) != 0, c.number) << (c.text ? c.text : "(none)");
    EXPECT_DOUBLE_EQ(value, c.value) << (c.text ? c.text : "(none)");
  }
}

TEST(VogMethodCurves, EveryObjectHasItsOwnTables) {
  // The toolkit writes widgets and states into a window's tables: no two
  // windows share one.
  for (int a = 0; a < VOG_WINDOWS; ++a)
    for (int b = a + 1; b < VOG_WINDOWS; ++b) {
      EXPECT_NE(vog_window_object(a)->menu_list, vog_window_object(b)->menu_list);
      EXPECT_NE(vog_window_object(a)->new6_list, vog_window_object(b)->new6_list);
    }
  const method_window &scs = *vog_window_object(1);
  EXPECT_STREQ(scs.menu_list[VOG_WMENU_SAVEAS].label, "SaveAs...");
  EXPECT_EQ(scs.menu_list[VOG_WMENU_CLOSE].state, 0x1000 | VOG_WMENU_FILE);
  EXPECT_EQ(scs.menu_list[VOG_WMENU_ROWS - 1].label, nullptr);
  EXPECT_STREQ(scs.new1_list[1].label, "Regression SCS ");
  EXPECT_STREQ(vog_window_object(0)->details_list[1].t1, "Storm Duration");
  EXPECT_STREQ(vog_window_object(4)->details_list[1].t1, "Time of Conc.");
  EXPECT_EQ(vog_window_object(5), nullptr);
  EXPECT_STREQ(vog_window_object(3)->prefix, "DTA");
}

}  // namespace
