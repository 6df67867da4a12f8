// The preparation steps on synthetic basin layers: files written with the
// project's writers, the flow layer in a fixture catalogue, the attribute
// table on the throwaway cluster.
#include "synthetic_basin.h"

#include <cmath>

namespace {

using orven_test::BasinLayerTest;
using orven_test::StdoutCapture;
using orven_test::SyntheticBasin;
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
  // Window grids carry a border one cell wide, so the window's first raster row and column land on
  // grid row 1 and column 1. The result holds only once check() has set the window. For a window
  // of 4 by 4 cells starting at (1, 1), number_of_columns is 6 and cell (4, 2) has index 4 x 6 + 2
  // = 26.
  return static_cast<int64_t>(row - init_map_row + 1) * number_of_columns +
         (column - init_map_column + 1);
}

// One cell's area in the unit of the accumulation grid. It depends on the row alone, so the
// expected sums can multiply it by the number of cells in a row.
double row_area(int32_t row) {
  return pixel_area(row_to_y(row, bheader), bheader->x_axis_resolution,
                    bheader->y_axis_resolution) *
         1e-6;
}

// Basin 7: rows 1-4, columns 1-4, an edited column without outflow on its
// east side; basin 3 east of it drains into the edited column.
SyntheticLayer two_basins() {
  // Rows and columns count from 0. Codes run clockwise from 1 for north to 8 for north-west: the
  // plain cells of basin 7 lead to its outlet at (4, 2), and the 7 at basin 3's outlet (2, 5)
  // points west into edited cell (2, 4).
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

// Each step reads grids the one before left in globals, so the wrappers have to be called in the
// order check, route, accumulate, grade; sentinel goes from 0 to 4 as they succeed.
class Preparation : public BasinLayerTest {
 protected:
  void SetUp() override {
    BasinLayerTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    init_hydrograph_externals(GO_INITIALIZE);
  }
  Boolean check(int32_t basin) {
    return quiet([&] { return check_basin(&vheader_, basin, nullptr); });
  }
  Boolean route() {
    return quiet([&] { return route_edited_areas(&vheader_, nullptr); });
  }
  Boolean accumulate() {
    return quiet([&] { return generate_accumulation(&vheader_, nullptr); });
  }
  Boolean grade(int16_t slope) {
    return quiet([&] { return grade_flat_areas(&slope_, slope, nullptr); });
  }
};

TEST_F(Preparation, WholeRoad) {
  ASSERT_TRUE(write_layer(two_basins()));

  // --- Basin check ---
  ASSERT_TRUE(check(7)) << msg_text();
  EXPECT_EQ(sentinel, 1);
  EXPECT_EQ(basin_id, 7);
  // The outline's edges map onto its cells, or one cell beyond (ties).
  EXPECT_GE(init_map_row, 0);
  EXPECT_LE(init_map_row, 1);
  EXPECT_GE(init_map_column, 0);
  EXPECT_LE(init_map_column, 1);
  EXPECT_GE(init_map_row + map_rows - 1, 4);
  EXPECT_GE(init_map_column + map_columns - 1, 4);
  EXPECT_EQ(number_of_columns, map_columns + 2);
  EXPECT_EQ(max_index, number_of_rows * number_of_columns - 1);
  EXPECT_EQ(basin_map[at(1, 1)], 7);
  EXPECT_EQ(basin_map[at(2, 4)], -7);
  EXPECT_EQ(basin_map[at(4, 2)], 7);
  EXPECT_EQ(basin_map[at(4, 1)], -9999);
  EXPECT_EQ(basin_map[0], -9999);
  EXPECT_EQ(bheader->data_file_desc, -1);
  // Again without a reset: out of sequence, grids kept.
  int32_t *grid = basin_map;
  EXPECT_FALSE(check(7));
  EXPECT_EQ(msg_text(), "Function called out of sequence");
  EXPECT_EQ(basin_map, grid);

  // --- Routing: the edited column points west in one sweep ---
  ASSERT_TRUE(route()) << msg_text();
  EXPECT_EQ(sentinel, 2);
  EXPECT_EQ(flow_ndv, 255);
  // dp_row and dp_column count raster cells; dp_index is the position in the window grids.
  EXPECT_EQ(dp_row, 4);
  EXPECT_EQ(dp_column, 2);
  EXPECT_EQ(dp_index, at(4, 2));
  // These cells also touch draining cells diagonally, for instance (2, 3) south-west of (1, 4),
  // yet the straight west neighbour is taken.
  for (int32_t r = 1; r <= 3; ++r) {
    EXPECT_EQ(flow_map[at(r, 4)], 7) << r;
    EXPECT_EQ(basin_map[at(r, 4)], -7) << r;
  }
  EXPECT_EQ(flow_map[at(3, 1)], 4);
  EXPECT_EQ(flow_map[at(4, 3)], 255);
  EXPECT_EQ(fheader->data_file_desc, -1);

  // --- Accumulation: the outlet holds every other cell and basin 3 ---
  ASSERT_TRUE(accumulate()) << msg_text();
  EXPECT_EQ(sentinel, 3);
  double all = 42.5;
  // Rows 1 to 3 hold four cells each, three plain and one edited. The only basin cell in row 4 is
  // the outlet, whose own area is not part of its value.
  for (int32_t r = 1; r <= 3; ++r) all += 4 * row_area(r);
  EXPECT_NEAR(accum_map[at(4, 2)], all, 1e-9);
  EXPECT_DOUBLE_EQ(accum_map[at(2, 4)], 42.5);  // basin 3 enters here
  // (1, 3) with the edited cell east of it, and (2, 4).
  EXPECT_DOUBLE_EQ(accum_map[at(2, 3)], (row_area(1) + row_area(1)) + (42.5 + row_area(2)));
  // Nothing flows into (1, 1), and a cell's own area counts only from the next cell downstream on.
  EXPECT_DOUBLE_EQ(accum_map[at(1, 1)], 0.0);
  EXPECT_EQ(accum_map[at(4, 1)], accum_ndv);

  // --- Grading ---
  ASSERT_TRUE(grade(2)) << msg_text();
  EXPECT_EQ(sentinel, 4);
  EXPECT_EQ(slope_ndv, -32768);
  EXPECT_EQ(slope_map[at(1, 2)], 2);  // nothing flows into it
  EXPECT_EQ(slope_map[at(1, 3)], 3);  // only the edited cell east of it
  // Grading runs downstream: (1, 2) has taken the default 2 and is the only cell flowing into (2,
  // 2), which therefore gets 2 as well.
  EXPECT_EQ(slope_map[at(2, 2)], 2);
  EXPECT_EQ(slope_map[at(2, 3)], 3);
  EXPECT_EQ(slope_map[at(1, 1)], 5);
  EXPECT_EQ(slope_map[at(3, 3)], 2);
  EXPECT_EQ(slope_map[at(4, 1)], -32768);
  for (int64_t k = 0; k <= max_index; ++k) EXPECT_NE(slope_map[k], 0) << k;
  EXPECT_EQ(slope_.data_file_desc, -1);
}

TEST_F(Preparation, BasinCheckCells) {
  SyntheticLayer layer;
  // Basin 7 holds nested basin 5, edited cells and zero cells; 8 is its
  // rain-on-reservoir partner.
  layer.basin_numbers = {". . . . .", ". 7 5 -7 .", ". 0 8 -8 .", ". 7 7 7 .", ". . . . ."};
  layer.flow = {". . . . .", ". 5 5 5 .", ". 5 5 5 .", ". 3 3 5 .", ". . . . ."};
  layer.basins = {{7, 8, 8, 0, 3, 3, 1, 1, 3, 3},
                  {5, 0, 7, 1, 1, 2, 1, 2, 1, 2},
                  {8, 0, 0, 1, 2, 2, 2, 2, 2, 3},
                  {6, 0, 0, 1, 1, 1, 1, 1, 1, 1}};
  ASSERT_TRUE(write_layer(layer));
  ASSERT_TRUE(check(7)) << msg_text();
  EXPECT_EQ(basin_map[at(1, 2)], -9999);  // nested basin
  EXPECT_EQ(basin_map[at(1, 3)], -7);
  EXPECT_EQ(basin_map[at(2, 2)], 8);
  EXPECT_EQ(basin_map[at(2, 3)], -8);
  EXPECT_EQ(basin_map[at(2, 1)], -9999);  // 0 is no partner here

  // Without a partner, cells holding 0 are the partner's.
  init_hydrograph_externals(GO_INITIALIZE);
  // Basin 6 has an attribute row but no cell of its own; its outline is the single cell (1, 1),
  // which holds 7 and so is loaded as no-data.
  ASSERT_TRUE(check(6)) << msg_text();
  EXPECT_EQ(basin_map[at(1, 1)], -9999);

  // A basin without attribute row.
  init_hydrograph_externals(GO_INITIALIZE);
  exec("delete from " + schema() + "." + attribute_table_ + " where obj_identifier = 5");
  EXPECT_FALSE(check(5));
  EXPECT_EQ(msg_text(), "Basin 5 has no row in table test_basins");
  EXPECT_STREQ(user_msg.function, "check_basin");
  EXPECT_EQ(basin_map, nullptr);
  EXPECT_EQ(sentinel, 0);
}

TEST_F(Preparation, ZeroCellsBelongToABasinWithoutPartner) {
  SyntheticLayer layer;
  layer.basin_numbers = {". . . .", ". 7 0 .", ". 7 7 .", ". . . ."};
  layer.flow = {". . . .", ". 5 6 .", ". 3 5 .", ". . . ."};
  layer.basins = {{7, 0, 0, 0, 2, 2, 1, 1, 2, 2}};
  ASSERT_TRUE(write_layer(layer));
  ASSERT_TRUE(check(7)) << msg_text();
  // The cell keeps its 0 rather than taking the basin's number 7.
  EXPECT_EQ(basin_map[at(1, 2)], 0);
}

TEST_F(Preparation, OutlinePastTheEasternEdge) {
  SyntheticLayer layer = two_basins();
  layer.basins[0].last_column = 7;
  ASSERT_TRUE(write_layer(layer));
  EXPECT_FALSE(check(7));
  EXPECT_EQ(msg_text(), "Attempted raster file column > max");
  EXPECT_EQ(user_msg.id, 2);
  EXPECT_EQ(sentinel, 0);
}

TEST_F(Preparation, RoutingRefusals) {
  struct Case {
    const char *name;
    double flow_no_data;
    double resolution;
    int32_t outlet_row;
    // The text "flow layer" is swapped for the fixture's flow_layer_ when compared; step and
    // option are matched with user_msg.id and user_msg.option.
    std::string text;
    int32_t step, option;
  } cases[] = {
      {"no-data value among the codes", 0, orven_test::kSeedResolution, 4, "Unusable no data value",
       0, -1},
      {"another grid", 255, 0.02, 4, "flow layer", 1, 200},
      {"discharge point north of the window", 255, orven_test::kSeedResolution, -1,
       "Attempted raster file row < 0", 4, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SyntheticLayer layer = two_basins();
    layer.flow_no_data = c.flow_no_data;
    layer.flow_resolution = c.resolution;
    // With 0 as no-data value the edited column's zeros would count as no-data, so they become 1.
    // Replacing single characters works because the codes here have one digit.
    if (c.flow_no_data == 0)
      for (std::string &row : layer.flow)
        for (char &ch : row)
          if (ch == '0') ch = '1';
    layer.basins[0].outlet_row = c.outlet_row;
    ASSERT_TRUE(write_layer(layer));
    // check() is accepted only from the initial state; without this reset the second case would be
    // refused as out of sequence.
    init_hydrograph_externals(GO_INITIALIZE);
    ASSERT_TRUE(check(7)) << msg_text();
    EXPECT_FALSE(route());
    EXPECT_EQ(msg_text(), c.text == "flow layer" ? flow_layer_ : c.text);
    EXPECT_EQ(user_msg.id, c.step);
    EXPECT_EQ(user_msg.option, c.option);
    EXPECT_EQ(flow_map, nullptr);
    EXPECT_EQ(sentinel, 1);
    EXPECT_EQ(fheader->data_file_desc, -1);
  }
}

TEST_F(Preparation, DischargePointOffTheWindow) {
  SyntheticLayer layer = two_basins();
  layer.flow.insert(layer.flow.begin(), 2, ". . . . . . .");
  layer.basin_numbers.insert(layer.basin_numbers.begin(), 2, ". . . . . . .");
  layer.slope.clear();
  for (SyntheticBasin &b : layer.basins) {
    b.first_row += 2;
    b.last_row += 2;
    b.outlet_row += 2;
  }
  // The basin now starts at raster row 3. Even if the window takes in row 2 and its border lies on
  // row 1, row 0 is beyond it, though it is a valid raster row.
  layer.basins[0].outlet_row = 0;  // two rows north of the window
  ASSERT_TRUE(write_layer(layer));
  ASSERT_TRUE(check(7)) << msg_text();
  EXPECT_FALSE(route());
  EXPECT_EQ(msg_text(), "Discharge point not in map");
  EXPECT_EQ(user_msg.id, 1);
}

TEST_F(Preparation, UpstreamOutletWithoutAPlainDirection) {
  SyntheticLayer layer = two_basins();
  // 17 is west plus ten. Routing basin 7 is not affected by it, but accumulation needs a plain
  // direction at this outlet to find the cell where basin 3 enters.
  layer.flow[2] = ". 5 5 5 0 17 .";
  ASSERT_TRUE(write_layer(layer));
  ASSERT_TRUE(check(7) && route()) << msg_text();
  EXPECT_FALSE(accumulate());
  EXPECT_EQ(msg_text(), "Bad flow direction of upstream dp");
  EXPECT_STREQ(user_msg.function, "generate_accumulation");
  EXPECT_EQ(accum_map, nullptr);
  EXPECT_EQ(sentinel, 2);
}

TEST_F(Preparation, DefaultSlopeOutOfRange) {
  ASSERT_TRUE(write_layer(two_basins()));
  ASSERT_TRUE(check(7) && route() && accumulate()) << msg_text();
  // These are the values just outside 1 to 10. Each refusal leaves sentinel at 3, so grading can
  // be called again without repeating the earlier steps.
  for (int16_t slope : {0, 11}) {
    EXPECT_FALSE(grade(slope));
    EXPECT_EQ(msg_text(), "Default value out of range");
    EXPECT_EQ(slope_map, nullptr);
    EXPECT_EQ(sentinel, 3);
  }
  ASSERT_TRUE(grade(10));
}

}  // namespace
