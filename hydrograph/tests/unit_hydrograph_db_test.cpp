// The whole road from a synthetic basin layer: the preparation steps, the
// constant-velocity time maps of the slots, and every method's ordinates,
// each holding the inch over the basin.
#include "literal_unit_hydrographs.h"
#include "synthetic_basin.h"

#include <cmath>

namespace {

using orven_test::BasinLayerTest;
using orven_test::OrdinateResult;
using orven_test::StdoutCapture;
using orven_test::SyntheticLayer;

template <typename Call>
Boolean quiet(Call call) {
  StdoutCapture capture;
  Boolean result = call();
  capture.stop();
  return result;
}

std::string msg_text() {
  return user_msg.text ? user_msg.text : "";
}

// Volume (m^3) of pairs with a constant spacing, closed to zero at the end.
double volume(const OrdinateResult &r) {
  double v = 0;
  for (int32_t k = 1; k < r.number; ++k) v += (r.pairs[2 * k - 1] + r.pairs[2 * k + 1]) / 2;
  v += r.pairs[2 * r.number - 1] / 2;
  return v * r.pairs[2] * 3600;
}

// Basin 7: four columns running south into a bottom row that runs east to
// the outlet in its south-east corner; slopes of 3.
SyntheticLayer draining_block() {
  SyntheticLayer layer;
  layer.basin_numbers = {". . . . . .", ". 7 7 7 7 .", ". 7 7 7 7 .", ". 7 7 7 7 .", ". . . . . ."};
  layer.flow = {". . . . . .", ". 5 5 5 5 .", ". 5 5 5 5 .", ". 3 3 3 3 .", ". . . . . ."};
  layer.slope = {". . . . . .", ". 3 3 3 3 .", ". 3 3 3 3 .", ". 3 3 3 3 .", ". . . . . ."};
  layer.basins = {{7, 0, 0, 0.0, 3, 4, 1, 1, 3, 4}};
  return layer;
}

class UnitHydrographRoad : public BasinLayerTest {
 protected:
  void SetUp() override {
    BasinLayerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    init_hydrograph_externals(GO_INITIALIZE);
  }
  void TearDown() override {
    init_hydrograph_externals(GO_TERMINATE);
    BasinLayerTest::TearDown();
  }
  bool prepare(int32_t basin) {
    if (!quiet([&] { return check_basin(&vheader_, basin, nullptr); })) return false;
    if (!quiet([&] { return route_edited_areas(&vheader_, nullptr); })) return false;
    if (!quiet([&] { return generate_accumulation(&vheader_, nullptr); })) return false;
    return quiet([&] { return grade_flat_areas(&slope_, 2, nullptr); });
  }
  // The inch over the basin's cells, by the rows of the basin raster.
  double inch() {
    double v = 0;
    for (int32_t i = 1; i <= map_rows; ++i) {
      double a = pixel_area(row_to_y(init_map_row + i - 1, bheader), bheader->x_axis_resolution,
                            bheader->y_axis_resolution);
      for (int32_t j = 1; j <= map_columns; ++j)
        if (flow_map[i * number_of_columns + j] != flow_ndv) v += a * 0.0254;
    }
    return v;
  }
};

TEST_F(UnitHydrographRoad, EveryMethodHoldsTheInch) {
  ASSERT_TRUE(write_layer(draining_block()));
  ASSERT_TRUE(prepare(7)) << msg_text();
  ASSERT_EQ(sentinel, 4);
  const double full = inch();

  // SCS regression: the longest path from the north-west corner.
  OrdinateResult scs = orven_test::run_scs_vog(0, 0.5, 484, 75);
  ASSERT_TRUE(scs.ok) << scs.text;
  EXPECT_NEAR(volume(scs) / full, 1.0, 0.016666666666666666 / scs.base_time);
  EXPECT_NE(scs.output.find("Computing longest path 0 percent complete"), std::string::npos);

  // Time-area, both kinds, on the slots' constant-velocity maps.
  for (int8_t slot : {VOG_TA, VOG_DTA}) {
    double longest = 0;
    ASSERT_TRUE(quiet([&] { return constant_time(slot, 0.5, &longest, nullptr); })) << msg_text();
    OrdinateResult r = orven_test::run_time_area(slot == VOG_DTA, 0, 0.25, 0.3, longest);
    ASSERT_TRUE(r.ok) << r.text;
    const double last = r.pairs[2 * r.number - 1] * 0.25 * 3600;
    EXPECT_GE(volume(r), 0.99 * full - last);
    EXPECT_LE(volume(r), full * (1 + 1e-12));
    // The map-lag SCS form from the same map.
    OrdinateResult seg = orven_test::run_segmental_vog(1, 0.5, 484, longest);
    ASSERT_TRUE(seg.ok) << seg.text;
    EXPECT_DOUBLE_EQ(seg.lag, 0.6 * longest);
  }

  // On the slots' segmental maps (channels from a 50 % accumulation
  // threshold), velocity method 2.
  for (int8_t slot : {VOG_TA, VOG_DTA}) {
    double longest = 0;
    ASSERT_TRUE(quiet([&] { return map_channel(slot, nullptr, 50, nullptr); })) << msg_text();
    ASSERT_TRUE(quiet([&] { return segmental_time(slot, 50, 100, 1, 2, 3, &longest, nullptr); }))
        << msg_text();
    OrdinateResult r = orven_test::run_time_area(slot == VOG_DTA, 2, 0.1, 0.5, longest);
    ASSERT_TRUE(r.ok) << r.text;
    const double last = r.pairs[2 * r.number - 1] * 0.1 * 3600;
    EXPECT_GE(volume(r), 0.99 * full - last);
    EXPECT_LE(volume(r), full * (1 + 1e-12));
    // The constant-velocity map of the other method stays the one chosen by 0.
    EXPECT_NE(slot == VOG_TA ? const_ta->time_map : const_dta->time_map, nullptr);
  }
  {
    double longest = 0;
    ASSERT_TRUE(quiet([&] { return map_channel(VOG_DIST, nullptr, 50, nullptr); })) << msg_text();
    ASSERT_TRUE(quiet([&] {
      return segmental_time(VOG_DIST, 50, 100, 1, 2, 3, &longest, nullptr);
    })) << msg_text();
    double shortest = longest;
    for (int64_t k = 0; k <= max_index; ++k)
      if (seg_dist->time_map[k] != time_ndv) shortest = std::min(shortest, seg_dist->time_map[k]);
    OrdinateResult r = orven_test::run_distributed_vog(2, 0.5, 0.3, shortest, 1);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_NEAR(volume(r), full, 1e-9 * full);
  }

  // Fully distributed, on crossing times: the inch within 1e-9.
  double longest = 0;
  ASSERT_TRUE(quiet([&] { return constant_time(VOG_DIST, 1.0, &longest, nullptr); })) << msg_text();
  double shortest = longest;
  for (int64_t k = 0; k <= max_index; ++k)
    if (const_dist->time_map[k] != time_ndv) shortest = std::min(shortest, const_dist->time_map[k]);
  OrdinateResult dist = orven_test::run_distributed_vog(0, 0.5, 0.5, shortest, 2);
  ASSERT_TRUE(dist.ok) << dist.text;
  EXPECT_NEAR(volume(dist), full, 1e-9 * full);
  // A larger interval names the bound.
  dist = orven_test::run_distributed_vog(0, 0.5, 0.5, shortest * 1.01, 2);
  EXPECT_FALSE(dist.ok);
  EXPECT_EQ(dist.text.rfind("Time interval must be <= ", 0), 0u) << dist.text;
}

}  // namespace
