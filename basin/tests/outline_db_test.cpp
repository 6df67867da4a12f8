// The outline step on the small world: the ring and record written to the
// working vector files, the header, the upstream links in quenda and in the
// upstream records, the non-contributing area and the refusals.
#include "outline_world.h"

namespace {

namespace d = delineation;
using Outline = basin_test::OutlineWorld;

const std::vector<std::string> TWO_BASINS = {
    ". . . . . . . . . . . . . .",   //
    ". . . . . . . . . . . . . .",   //
    ". . . 12 . . . . . . . . . .",  //
    ". . . 12 . . . . . . . . . .",  //
    ". . 7 7 7 . . . . . . . . .",   //
    ". . 7 7 -7 . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",   //
    ". . . . . . . . . . . . . .",   //
    ". . . . . . . . . . . . . .",   //
    ". . . . . . . . . . . . . .",   //
    ". . . . . . . . . . . . . .",   //
    ". . . . . . . . . . . . . .",   //
};

TEST_F(Outline, RingRecordHeaderAndUpstreamLinks) {
  set_basin(TWO_BASINS);
  insert_row(12);
  insert_row(7);
  // Two non-contributing flow codes inside basin 7, one outside it, and a
  // pixel without flow direction inside it, which is no such area
  set_flow_cell(5, 4, 13);
  set_flow_cell(4, 2, 11);
  set_flow_cell(8, 8, 15);
  set_flow_cell(4, 3, 255);
  const int32_t basins = number_basins;

  // The upstream basin first: a 1 x 2 column draining south into 7
  prepare(2, 3, 3, 3, 3, 3, FLOW_SOUTH, 7);
  std::string out;
  ASSERT_TRUE(trace(0, 0, 12, 0, &out)) << out;
  EXPECT_EQ(d::local_nca, 0);
  // Then 7 with 12 upstream of it, discharging south from (5,3)
  prepare(4, 2, 5, 4, 5, 3, FLOW_SOUTH, 0, {12});
  ASSERT_TRUE(trace(0, 0, 7, 0, &out)) << out;
  EXPECT_EQ(number_basins, basins + 2);
  EXPECT_EQ(d::up_basin_ids, nullptr);  // freed after linking
  EXPECT_EQ(d::boundary_basin, 0);

  // Its ring: the start corner in the middle of the southern edge, passed
  // straight at the end (10 vertices)
  read_back(7);
  expect_ring(at({{3, 6},
                  {2.495, 6},
                  {2, 6},
                  {2, 4.495},
                  {2, 4},
                  {4.505, 4},
                  {5, 4},
                  {5, 5.505},
                  {5, 6},
                  {3, 6}}));
  EXPECT_EQ(record_.status_flag, 0);
  EXPECT_EQ(record_.shared_object_identifier, 0u);
  EXPECT_NEAR(record_.minimum_x_axis_coordinate, grid_.west + 0.02, 1e-11);
  EXPECT_NEAR(record_.maximum_x_axis_coordinate, grid_.west + 0.05, 1e-11);
  EXPECT_NEAR(record_.minimum_y_axis_coordinate, grid_.north - 0.06, 1e-11);
  EXPECT_NEAR(record_.maximum_y_axis_coordinate, grid_.north - 0.04, 1e-11);
  EXPECT_EQ(d::min_basin_lon, record_.minimum_x_axis_coordinate);
  EXPECT_EQ(d::max_basin_lat, record_.maximum_y_axis_coordinate);
  ASSERT_EQ(record_.number_of_vertices_strings, 1);
  EXPECT_EQ(record_.number_of_island_objects, 0);
  ASSERT_EQ(record_.number_of_above_objects, 1);
  EXPECT_EQ(record_.above_object_identifier[0], 12u);
  ASSERT_EQ(record_.number_of_below_objects, 1);
  EXPECT_EQ(record_.below_object_identifier[0], 0u);

  // The non-contributing pixels inside the outline, at their rows' areas
  const double expected_nca =
      (pixel_area(grid_.y(5), 0.01, 0.01) + pixel_area(grid_.y(4), 0.01, 0.01)) / 1000000;
  EXPECT_NEAR(d::local_nca, expected_nca, 1e-9);

  // The upstream basin drains into 7, in quenda and in its record, whose
  // other bytes are untouched
  EXPECT_EQ(down_of(12), 7);
  read_back(12);
  ASSERT_EQ(record_.number_of_below_objects, 1);
  EXPECT_EQ(record_.below_object_identifier[0], 7u);
  EXPECT_EQ(record_.number_of_above_objects, 0);
  EXPECT_EQ(ring_.size(), 2u * 9);

  // The header file was rewritten with both objects
  vector_header written;
  memset(&written, 0, sizeof written);
  init_vector_header(&written);
  ASSERT_TRUE(read_vector_header(basin_header_path, &written));
  EXPECT_EQ(written.number_of_objects, 2u);
  free_vector_header(&written);
}

TEST_F(Outline, RainOnReservoirBasinLinksItsOneUpstreamBasin) {
  set_basin(TWO_BASINS);
  insert_row(12);
  insert_row(7);
  std::string out;
  prepare(2, 3, 3, 3, 3, 3, FLOW_SOUTH, 7);
  ASSERT_TRUE(trace(0, 0, 12, 0, &out)) << out;
  // Option 1: basin 7 as the rain-on-reservoir basin below 12
  prepare(4, 2, 5, 4, 5, 3, FLOW_SOUTH, 0);
  d::up_basin_id = 12;
  ASSERT_TRUE(trace(1, 0, 7, 0, &out)) << out;
  EXPECT_EQ(down_of(12), 7);
  read_back(7);
  ASSERT_EQ(record_.number_of_above_objects, 1);
  EXPECT_EQ(record_.above_object_identifier[0], 12u);
  read_back(12);
  EXPECT_EQ(record_.below_object_identifier[0], 7u);
}

TEST_F(Outline, BasinWithItsReservoirInside) {
  // 7 round its rain-on-reservoir basin 8, the discharge pixel in 8: one
  // ring round both, 8 as the island.
  set_basin({". . . . . . . . . . . . . .", ". . . . . . . . . . . . . .",
             ". . 7 7 7 . . . . . . . . .", ". . 7 8 7 . . . . . . . . .",
             ". . 7 8 7 . . . . . . . . .", ". . . . . . . . . . . . . .",
             ". . . . . . . . . . . . . .", ". . . . . . . . . . . . . .",
             ". . . . . . . . . . . . . .", ". . . . . . . . . . . . . .",
             ". . . . . . . . . . . . . .", ". . . . . . . . . . . . . ."});
  prepare(2, 2, 4, 4, 4, 3, FLOW_SOUTH, 0);
  d::ror_basin_found = 1;
  std::string out;
  ASSERT_TRUE(trace(0, 1, 7, 8, &out)) << out;
  read_back(7);
  expect_ring(at({{3, 5},
                  {2.495, 5},
                  {2, 5},
                  {2, 2.495},
                  {2, 2},
                  {4.505, 2},
                  {5, 2},
                  {5, 4.505},
                  {5, 5},
                  {3, 5}}));
  ASSERT_EQ(record_.number_of_island_objects, 1);
  EXPECT_EQ(record_.island_object_identifier[0], 8u);
}

TEST_F(Outline, EdgeOfTheForecastCentreArea) {
  // The RFC covers columns 1 to 10: a basin on column 10 runs along cells
  // outside it; one on column 9 does not.
  struct edge_case {
    int32_t column;
    char boundary;
  } cases[] = {{10, 1}, {9, 0}};
  for (const edge_case &c : cases) {
    SCOPED_TRACE(c.column);
    std::vector<std::string> rows(12, ". . . . . . . . . . . . . .");
    rows[4][2 * c.column] = '9';
    set_basin(rows);
    prepare(4, c.column, 4, c.column, 4, c.column, FLOW_SOUTH, 0);
    std::string out;
    ASSERT_TRUE(trace(0, 0, 9, 0, &out)) << out;
    EXPECT_EQ(d::boundary_basin, c.boundary);
  }
}

TEST_F(Outline, Refusals) {
  set_basin(TWO_BASINS);
  struct refusal {
    const char *name;
    int32_t last_column, outlet_row, outlet_column;
    char ror_found;
    int32_t id;
  } cases[] = {
      {"the discharge cell holds neither identifier", 5, 4, 5, 0, 5},
      {"the discharge cell on the window's edge", 4, 6, 3, 0, 4},
      {"the discharge cell outside the reservoir", 4, 5, 3, 1, 6},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    prepare(4, 2, 5, c.last_column, c.outlet_row, c.outlet_column, FLOW_SOUTH, 0, {12});
    d::ror_basin_found = c.ror_found;
    std::string out;
    EXPECT_FALSE(trace(0, c.ror_found, 7, 9, &out));
    EXPECT_EQ(user_msg.id, c.id);
    EXPECT_NE(out.find("Serious programming error"), std::string::npos) << out;
    EXPECT_EQ(d::up_basin_ids, nullptr);  // freed on failure too
    EXPECT_EQ(basin_header.string_vertices, nullptr);
  }
  EXPECT_EQ(basin_header.number_of_objects, 0u);

  // The link update fails: code 516 with the schema, step 2 (1 for option 1)
  ASSERT_TRUE(pg_exec("alter table quenda rename to quenda_away", nullptr, nullptr));
  for (char option : {0, 1}) {
    prepare(4, 2, 5, 4, 5, 3, FLOW_SOUTH, 0, {12});
    d::up_basin_id = 12;
    std::string out;
    EXPECT_FALSE(trace(option, 0, 7, 0, &out));
    EXPECT_EQ(user_msg.option, 516);
    EXPECT_EQ(user_msg.id, option == 1 ? 1 : 2);
    EXPECT_NE(out.find(std::string(ORVEN_schema) + " quenda"), std::string::npos) << out;
    EXPECT_EQ(d::up_basin_ids, nullptr);
  }
  ASSERT_TRUE(pg_exec("alter table quenda_away rename to quenda", nullptr, nullptr));
}

}  // namespace
