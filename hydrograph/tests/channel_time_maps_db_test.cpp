// The land-cover and segmental maps on a synthetic basin layer prepared by
// the preparation steps, with river arcs and a land-cover raster written by
// the project's writers: channels from the arcs, classes from the raster,
// and both maps as the per-cell walks give them.
#include "channel_time_walks.h"
#include "synthetic_basin.h"

#include <cmath>

namespace {

using orven_test::BasinLayerTest;
using orven_test::StdoutCapture;
using orven_test::SyntheticLayer;

std::string msg_text() {
  return user_msg.text ? user_msg.text : "";
}

template <typename Call>
Boolean quiet(Call call) {
  StdoutCapture capture;
  Boolean result = call();
  capture.stop();
  return result;
}

// Grid index of basin-raster cell (row, column).
int64_t at(int32_t row, int32_t column) {
  return static_cast<int64_t>(row - init_map_row + 1) * number_of_columns +
         (column - init_map_column + 1);
}
double lon(double column) {
  return orven_test::kSeedWest + 0.005 + 0.01 * column;
}
double lat(double row) {
  return orven_test::kSeedNorth - 0.005 - 0.01 * row;
}

// Basin 7 of the preparation tests: rows 1-4, columns 1-4, its edited
// column 4 routed west; the outlet (4, 2).
SyntheticLayer two_basins() {
  SyntheticLayer layer;
  layer.basin_numbers = {". . . . . . .",  ". 7 7 7 -7 . .", ". 7 7 7 -7 3 .",
                         ". 7 7 7 -7 3 .", ". . 7 . . . .",  ". . . . . . ."};
  layer.flow = {". . . . . . .", ". 5 5 5 0 . .", ". 5 5 5 0 7 .",
                ". 4 5 6 0 5 .", ". . 5 . . . .", ". . . . . . ."};
  layer.slope = {". . . . . . .", ". 5 0 0 3 . .", ". 4 0 0 3 1 .",
                 ". 6 0 2 3 1 .", ". . 2 . . . .", ". . . . . . ."};
  layer.basins = {{7, 0, 0, 0.0, 4, 2, 1, 1, 4, 4}, {3, 0, 7, 42.5, 2, 5, 2, 5, 3, 5}};
  return layer;
}

class ChannelTimeMaps : public BasinLayerTest {
 protected:
  void SetUp() override {
    BasinLayerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    memset(&rivers_, 0, sizeof rivers_);
    init_vector_header(&rivers_);
    memset(&cover_, 0, sizeof cover_);
    init_raster_header(&cover_);
    init_hydrograph_externals(GO_INITIALIZE);
  }
  void TearDown() override {
    free_vector_header(&rivers_);
    close_raster_file(&cover_);
    free_raster_header(&cover_);
    BasinLayerTest::TearDown();
  }
  // The four preparation steps on basin 7.
  bool prepare() {
    if (!write_layer(two_basins())) return false;
    const bool ok = quiet([&] {
      return check_basin(&vheader_, 7, nullptr) && route_edited_areas(&vheader_, nullptr) &&
             generate_accumulation(&vheader_, nullptr) && grade_flat_areas(&slope_, 2, nullptr);
    });
    EXPECT_TRUE(ok) << msg_text();
    return ok && sentinel == 4;
  }
  vector_header rivers_;
  raster_header cover_;
};

TEST_F(ChannelTimeMaps, RiverArcsAndLandCoverOnAPreparedBasin) {
  ASSERT_TRUE(prepare());
  // A river down column 2 to the outlet; a deleted one across row 1.
  ASSERT_TRUE(orven_test::write_river_arcs(
      data_file("rivers"),
      {{1, {lon(2), lat(0.6), lon(2), lat(4.4)}}, {2, {lon(0.6), lat(1), lon(4.4), lat(1)}}},
      &rivers_));
  ASSERT_TRUE(quiet([&] { return map_channel(VOG_SCS, &rivers_, -1, nullptr); })) << msg_text();
  for (int32_t r = 1; r <= 4; ++r) EXPECT_EQ(channel_map_scs[at(r, 2)], 1) << r;
  EXPECT_EQ(channel_map_scs[at(1, 1)], 0);
  EXPECT_EQ(channel_map_scs[at(1, 3)], 0);

  // Classes 1 and 2 in the basin, 3 on the edited column, 9 outside it.
  ASSERT_TRUE(orven_test::write_cover_raster(
      data_file("cover.hdr"), {"1 2 1 3 9 9", "2 1 2 3 9 9", "1 2 1 3 9 9", "9 2 9 9 9 9"},
      &cover_));
  int32_t codes[3] = {1, 2, 3};
  double factors[3] = {2.0, 3.0, 4.0};
  double longest = 0;
  ASSERT_TRUE(quiet([&] {
    return landcover_time(VOG_SCS, -1, &cover_, 3, codes, factors, 8.0, &longest, nullptr);
  })) << msg_text();
  EXPECT_EQ(cover_map[at(1, 4)], 3);
  EXPECT_EQ(cover_map[at(4, 1)], -2147483647);  // outside the basin
  std::vector<double> walks;
  double walks_longest = 0;
  ASSERT_TRUE(quiet([&] {
    return orven_test::literal_landcover_walk_map(3, codes, factors, 8.0, channel_map_scs, &walks,
                                                  &walks_longest);
  })) << msg_text();
  for (int64_t k = 0; k <= max_index; ++k)
    EXPECT_NEAR(cover_scs->time_map[k], walks[k], 1e-9 * std::fabs(walks[k])) << k;
  EXPECT_NEAR(longest, walks_longest, 1e-9 * walks_longest);
  // The edited column runs overland through column 3 into the river.
  EXPECT_GT(cover_scs->time_map[at(1, 4)], cover_scs->time_map[at(1, 3)]);

  ASSERT_TRUE(quiet([&] {
    return segmental_time(VOG_SCS, -1, 500.0, 1.0, 3.0, 8.0, &longest, nullptr);
  })) << msg_text();
  ASSERT_TRUE(quiet([&] {
    return orven_test::literal_segmental_walk_map(VOG_SCS, 500.0, 1.0, 3.0, 8.0, channel_map_scs,
                                                  &walks, &walks_longest);
  })) << msg_text();
  for (int64_t k = 0; k <= max_index; ++k)
    EXPECT_NEAR(seg_scs->time_map[k], walks[k], 1e-9 * std::fabs(walks[k])) << k;
  EXPECT_NEAR(longest, walks_longest, 1e-9 * walks_longest);
}

}  // namespace
