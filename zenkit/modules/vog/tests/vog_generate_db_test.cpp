// The method windows' generate step without a display: basin 7 of the
// hydrograph tests' synthetic layer prepared on the throwaway cluster, then
// every method and velocity method asked of the computation through
// vog_generate_hydrograph, the results and curves checked in the record,
// and the step's own refusals.
#include "channel_time_walks.h"
#include "vog_world.h"

#include <cmath>
#include <cstring>
#include <string>

#include "hydrograph_external.h"
#include "vog_method_window.h"

namespace {

using orven_test::StdoutCapture;

struct generate_case {
  const char *name;
  int method, sub_method, vel_method, chan_optn;
  bool landcover;    // a land-cover raster is given
  bool good_rivers;  // the rivers path names the layer
  bool ok;           // the generation succeeds
  const char *text;  // in the output, for a failure
};

class VogGenerate : public vog_test::VogWorld {
 protected:
  void SetUp() override {
    VogWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    init_hydrograph_externals(GO_INITIALIZE);
    make_world();
    if (HasFatalFailure()) return;
    StdoutCapture quiet;
    const bool prepared =
        check_basin(&vheader_, 7, nullptr) && route_edited_areas(&vheader_, nullptr) &&
        generate_accumulation(&vheader_, nullptr) && grade_flat_areas(&slope_, 2, nullptr);
    std::string out = quiet.stop();
    ASSERT_TRUE(prepared) << out;
    ASSERT_EQ(sentinel, 4);
    // The basin's own cells (the accumulation at the outlet also holds the
    // area of the basin upstream).
    for (int32_t i = 1; i <= map_rows; ++i) {
      const double cell_km2 = pixel_area(row_to_y(init_map_row + i - 1, bheader),
                                         bheader->x_axis_resolution, bheader->y_axis_resolution) *
                              1e-6;
      for (int32_t j = 1; j <= map_columns; ++j)
        if (flow_map[i * number_of_columns + j] != flow_ndv) area_ += cell_km2;
    }
    ASSERT_GT(area_, 0);
  }
  void TearDown() override {
    for (int k = 0; k < VOG_WINDOWS; ++k) vog_window_release(k);
    init_hydrograph_externals(GO_TERMINATE);
    VogWorld::TearDown();
  }

  // A record of `method` as a window holds it, on the prepared basin.
  tVOG &record(const generate_case &c) {
    vog_window_release(c.method);
    tVOG &r = vog_data[c.method];
    r.gui_method = c.method;
    r.vog_method = c.method - 1;
    r.sub_method = c.sub_method;
    r.vel_method = c.vel_method;
    r.chan_optn = c.chan_optn;
    r.shape = 0;
    r.duration = 0.5;
    r.coefficient = 484;
    r.curvenumber = 70;
    r.R_factor = 0.7;
    r.time_interval_2 = 2.0 / 60;
    r.segments = 10;
    r.bs_area = area_;
    r.channaccum = area_ * 0.5;
    r.overland = 50;
    r.vel_constant = r.vel_mean = 1.0;
    r.vel_land_ch = 2.1;
    r.vel_flow_ol = 0.48;
    r.vel_flow_sw = 1.2;
    r.vel_flow_ch = 2.1;
    const double k[7] = {0.25, 0.5, 0.7, 0.9, 1.0, 1.5, 2.0};
    for (int i = 0; i < 7; ++i) r.vel_lc[i] = k[i];
    r.no_of_uses = 7;
    r.rivers = str_new(c.good_rivers ? data_file("rivers.hdr").c_str()
                                     : data_file("no_rivers.hdr").c_str());
    if (c.landcover) r.landcover = str_new(cover_path_.c_str());
    return r;
  }

  // A land-cover raster of one code over the basin's window.
  void write_cover(int code) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < map_rows; ++i) {
      std::string row;
      for (int32_t j = 0; j < map_columns; ++j) row += (j ? " " : "") + std::to_string(code);
      rows.push_back(row);
    }
    raster_header header;
    memset(&header, 0, sizeof header);
    init_raster_header(&header);
    cover_path_ = data_file("cover" + std::to_string(code) + ".hdr");
    ASSERT_TRUE(orven_test::write_cover_raster(cover_path_, rows, &header));
    free_raster_header(&header);
  }

  double area_ = 0;
  std::string cover_path_;
};

TEST_F(VogGenerate, EveryMethodAndVelocityMethod) {
  write_cover(0);
  if (HasFatalFailure()) return;
  const generate_case cases[] = {
      {"SCS regression", 1, 1, 1, 'R', false, true, true, nullptr},
      {"SCS regression, no time map asked", 1, 1, 9, 'R', false, false, true, nullptr},
      {"SCS segmental, constant", 1, 2, 1, 'R', false, true, true, nullptr},
      {"SCS segmental, accumulation", 1, 2, 4, 'R', false, true, true, nullptr},
      {"CTA constant", 2, 0, 1, 'R', false, true, true, nullptr},
      {"CTA land cover", 2, 0, 2, 'R', true, true, true, nullptr},
      {"CTA flow type", 2, 0, 3, 'R', false, true, true, nullptr},
      {"CTA accumulation", 2, 0, 4, 'R', false, true, true, nullptr},
      {"DTA flow type, accumulation channels", 3, 0, 3, 'F', false, true, true, nullptr},
      {"DTA land cover, accumulation channels", 3, 0, 2, 'F', true, true, true, nullptr},
      {"DTA constant", 3, 0, 1, 'R', false, true, true, nullptr},
      {"FDM constant", 4, 0, 1, 'R', false, true, true, nullptr},
      {"FDM accumulation", 4, 0, 4, 'R', false, true, true, nullptr},
      // Refusals
      {"land cover without the layer", 2, 0, 2, 'R', false, true, false,
       "Unrecoverable Error in cta_generate\nMissing Landcover Layer\n"},
      {"velocity method out of range", 3, 0, 5, 'R', false, true, false,
       "Unrecoverable Error in dta_generate\nCase Value Not in Range\n"},
      {"velocity method 0", 1, 2, 0, 'R', false, true, false,
       "Unrecoverable Error in scs_generate\nCase Value Not in Range\n"},
      {"flow type without the rivers' header", 2, 0, 3, 'R', false, false, false, nullptr},
      {"constant velocity reads no rivers", 2, 0, 1, 'R', false, false, true, nullptr},
  };
  for (const generate_case &c : cases) {
    SCOPED_TRACE(c.name);
    tVOG &r = record(c);
    const char *warnings = nullptr;
    StdoutCapture capture;
    const Boolean made = vog_generate_hydrograph(&r, nullptr, nullptr, &warnings);
    std::string out = capture.stop();
    ASSERT_EQ(made != 0, c.ok) << out << (user_msg.text ? user_msg.text : "");
    if (!c.ok) {
      if (c.text != nullptr) {
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
      }
      continue;
    }
    // The results: generated and current alike.
    ASSERT_GE(r.polypairs, 3);
    ASSERT_NE(r.flowpoly, nullptr);
    ASSERT_NE(r.restorepoly, nullptr);
    ASSERT_NE(r.masspoly, nullptr);
    EXPECT_EQ(r.pk_time, r.pk_time2);
    EXPECT_EQ(r.pk_flow, r.pk_flow2);
    EXPECT_EQ(r.bs_time, r.bs_time2);
    EXPECT_EQ(r.lg_time, r.lg_time2);
    EXPECT_EQ(r.conc_time, r.conc_time2);
    EXPECT_GT(r.pk_flow, 0);
    if (c.method == 1 && c.sub_method == 1) {
      EXPECT_DOUBLE_EQ(r.conc_time, r.lg_time / 0.6);
    } else if (c.method != 1) {
      EXPECT_DOUBLE_EQ(r.lg_time, 0.6 * r.conc_time);
    }
    const double step = r.flowpoly[1].x - r.flowpoly[0].x;
    EXPECT_GT(step, 0);
    EXPECT_DOUBLE_EQ(r.time_interval, step);
    EXPECT_DOUBLE_EQ(r.time_interval2, step);
    double peak = 0;
    for (int32_t i = 0; i < r.polypairs; ++i) {
      EXPECT_EQ(r.flowpoly[i].x, r.restorepoly[i].x);
      EXPECT_EQ(r.flowpoly[i].y, r.restorepoly[i].y);
      EXPECT_EQ(r.masspoly[i].x, r.flowpoly[i].x);
      if (i > 0) {
        EXPECT_GE(r.masspoly[i].y, r.masspoly[i - 1].y);
      }
      peak = std::max(peak, r.flowpoly[i].y);
    }
    // The peak lies on the curve or, for the SCS shapes, between ordinates.
    EXPECT_LE(peak, r.pk_flow * (1 + 1e-9));
    EXPECT_GT(peak, 0.9 * r.pk_flow);
    // One inch over the basin's draining area: the mass curve ends near 100.
    EXPECT_NEAR(r.masspoly[r.polypairs - 1].y, 100, 3) << r.polypairs;
  }
}

TEST_F(VogGenerate, ALandUseOutsideTheCodesFails) {
  // The windows give the computation seven codes, all 0: land use 3 is none
  // of them.
  write_cover(3);
  if (HasFatalFailure()) return;
  generate_case c = {"code 3", 2, 0, 2, 'R', true, true, false, nullptr};
  tVOG &r = record(c);
  const char *warnings = nullptr;
  StdoutCapture capture;
  EXPECT_FALSE(vog_generate_hydrograph(&r, nullptr, nullptr, &warnings));
  std::string out = capture.stop();
  EXPECT_NE(out.find("Land use not found"), std::string::npos) << out;
  EXPECT_EQ(r.polypairs, 0);
}

TEST_F(VogGenerate, ABasinWithoutAreaIsRefusedBeforeTheComputation) {
  for (int method : {1, 2, 4}) {
    generate_case c = {"area 0", method, 1, 1, 'F', false, true, false, nullptr};
    tVOG &r = record(c);
    r.bs_area = 0;
    // Marks in the grids show whether the computation ran.
    free(const_ta->time_map);
    const_ta->time_map = nullptr;
    const char *warnings = nullptr;
    StdoutCapture capture;
    EXPECT_FALSE(vog_generate_hydrograph(&r, nullptr, nullptr, &warnings));
    std::string out = capture.stop();
    EXPECT_NE(out.find("Basin area is 0: no unit hydrograph can be made"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("percent complete"), std::string::npos) << out;
    EXPECT_EQ(const_ta->time_map, nullptr);
    EXPECT_EQ(r.polypairs, 0);
    EXPECT_EQ(r.flowpoly, nullptr);
  }
}

TEST_F(VogGenerate, TheComputationsRefusalsFailTheStep) {
  // Durations out of range, an interval longer than the crossing times:
  // the computation reports, the step fails and the record has no curve.
  struct {
    int method, sub_method, vel_method;
    double duration, interval;
    const char *text;
  } cases[] = {{1, 1, 1, 0, 2.0 / 60, "Duration out of range"},
               {2, 0, 1, 80, 2.0 / 60, "Duration out of range"},
               {4, 0, 1, 0.5, 50, "Time interval must be <="}};
  for (const auto &k : cases) {
    generate_case c = {"refused", k.method, k.sub_method, k.vel_method, 'R',
                       false,     true,     false,        nullptr};
    tVOG &r = record(c);
    r.duration = k.duration;
    r.time_interval_2 = k.interval;
    const char *warnings = nullptr;
    StdoutCapture capture;
    EXPECT_FALSE(vog_generate_hydrograph(&r, nullptr, nullptr, &warnings)) << k.text;
    std::string out = capture.stop();
    EXPECT_NE(out.find(k.text), std::string::npos) << out;
    EXPECT_EQ(r.flowpoly, nullptr);
  }
}

}  // namespace
