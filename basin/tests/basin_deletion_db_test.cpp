// Removing basins from a basin layer of the small world: where the pixels
// go, which rows and outlines leave, which basin is measured again, and the
// conversion of the receiver's non-contributing pixels.
#include "edit_world.h"

#include <cstring>

#include "delineate_internal.h"

namespace {

using basin_test::EditWorld;
using basin_test::quietly;
using basin_test::stored_basin;

// Basin 5 drains into 1; 1, 2 and 3 drain out of the world's south edge
// (every flow code of the world is south).  The RFC covers rows and
// columns 1 to 10.
const std::vector<std::string> LAYOUT = {
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . 5 5 5 . . . . . . . . .",  //
    ". . 5 5 5 . . . . . . . . .",  //
    ". . 1 1 1 2 2 3 3 . . . . .",  //
    ". . 1 1 1 2 2 3 3 . . . . .",  //
    ". . 1 1 1 2 2 3 3 . . . . .",  //
    ". . 1 1 1 2 2 3 3 . . . . .",  //
    ". . 1 1 1 2 2 3 3 . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
};

std::vector<std::string> with_rows(std::vector<std::string> rows, int32_t first,
                                   const std::vector<std::string> &middle) {
  for (size_t i = 0; i < middle.size(); ++i) rows[first + i] = middle[i];
  return rows;
}

class BasinDeletion : public EditWorld {
 protected:
  void SetUp() override {
    EditWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    flow_ = flow_rows();
  }

  // The four basins of LAYOUT, and with a reservoir basin 6 held by 2 over
  // rows 7 and 8 of 2's columns.
  void open_layout(bool with_reservoir) {
    std::vector<stored_basin> basins = {{5, 0, 2, 2, 3, 4, grid_.y(3), grid_.x(3)},
                                        {1, 0, 4, 2, 8, 4, grid_.y(8), grid_.x(3)},
                                        {2, 0, 4, 5, 8, 6, grid_.y(8), grid_.x(6)},
                                        {3, 0, 4, 7, 8, 8, grid_.y(8), grid_.x(8)}};
    if (with_reservoir) {
      basins[2].r1 = 6;
      basins.push_back({6, 0, 7, 5, 8, 6, grid_.y(8), grid_.x(6)});
    }
    open_basins(basins);
    if (HasFatalFailure()) return;
    engine_exec("update quenda set down_basin_id = 1 where obj_identifier = 5");
    if (with_reservoir) {
      engine_exec("update quenda set down_basin_id = 6, ror_basin_id = 6 where obj_identifier = 2");
      engine_exec(
          "update quenda set point_type = 'r', ror_basin_id = 2, ror_elevation = 230 where "
          "obj_identifier = 6");
      set_basins(
          with_rows(LAYOUT, 7, {". . 1 1 1 6 6 3 3 . . . . .", ". . 1 1 1 6 6 3 3 . . . . ."}));
    }
  }

  Boolean remove(uint32_t id, std::string *out) {
    return quietly([&] { return delete_basin(1, id); }, out);
  }

  // The status of the last object record of a basin (a rebuild appends a
  // new record), deleted records included; -1 when it has none.
  int object_status(uint32_t id) {
    vector_object_header object;
    memset(&object, 0, sizeof object);
    read_object_header(VECTOR_RECORD_INIT, 0, &object, &basin_header);
    int status = -1;
    EXPECT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &object, &basin_header));
    for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
      if (!read_object_header(VECTOR_RECORD_NEXT, 0, &object, &basin_header)) break;
      if (object.object_identifier == id) status = object.status_flag;
    }
    read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
    return status;
  }
  // The box of a basin's row: the outer edges of cells r0..r1, c0..c1.
  void set_box(int id, int32_t r0, int32_t c0, int32_t r1, int32_t c1) {
    std::vector<double> ring = box(r0, c0, r1, c1);
    char statement[256];
    snprintf(statement, sizeof statement,
             "update quenda set min_x_axis_coord = %.10f, max_x_axis_coord = %.10f, "
             "min_y_axis_coord = %.10f, max_y_axis_coord = %.10f where obj_identifier = %d",
             ring[0], ring[2], ring[5], ring[1], id);
    engine_exec(statement);
  }
  std::string column(const char *name, int id) {
    return engine_value(std::string("select ") + name +
                        " from quenda where obj_identifier = " + std::to_string(id));
  }

  std::vector<std::string> flow_;
};

TEST_F(BasinDeletion, TheOnlyBasin) {
  open_basins({{1, 0, 4, 2, 8, 4, grid_.y(8), grid_.x(3)}});
  std::string out;
  ASSERT_TRUE(remove(1, &out)) << out;
  EXPECT_EQ(engine_value("select count(*) from quenda"), "0");
  EXPECT_EQ(object_status(1), BASIN_DELETED);
  EXPECT_EQ(basin_rows(), std::vector<std::string>(12, ". . . . . . . . . . . . . ."));
  EXPECT_EQ(basin_header.minimum_x_axis_coordinate, -180);
  EXPECT_EQ(basin_header.maximum_x_axis_coordinate, 180);
  EXPECT_EQ(basin_header.minimum_y_axis_coordinate, -90);
  EXPECT_EQ(basin_header.maximum_y_axis_coordinate, 90);
  EXPECT_EQ(basin_raster_header.minimum_data_value, 1);
  EXPECT_EQ(basin_raster_header.maximum_data_value, 1);
  EXPECT_EQ(number_basins, 0);
  EXPECT_EQ(basin_deleted, 1);
  EXPECT_EQ(basin_changes_not_saved, 1);
  EXPECT_EQ(fatal_error, 0);
}

TEST_F(BasinDeletion, NoDownstreamBasin) {
  open_layout(false);
  std::string out;
  ASSERT_TRUE(remove(1, &out)) << out;
  EXPECT_EQ(basin_rows(), with_rows(LAYOUT, 4,
                                    {
                                        ". . . . . 2 2 3 3 . . . . .",
                                        ". . . . . 2 2 3 3 . . . . .",
                                        ". . . . . 2 2 3 3 . . . . .",
                                        ". . . . . 2 2 3 3 . . . . .",
                                        ". . . . . 2 2 3 3 . . . . .",
                                    }));
  EXPECT_EQ(column("count(*)", 1), "0");
  EXPECT_EQ(column("down_basin_id", 5), "0");
  EXPECT_EQ(object_status(1), BASIN_DELETED);
  // Nothing was measured again
  for (int id : {5, 2, 3}) {
    EXPECT_EQ(object_status(id), 0) << id;
    EXPECT_EQ(column("local_area", id), "1") << id;
  }
  EXPECT_EQ(number_basins, 3);
}

TEST_F(BasinDeletion, AnOrdinaryReceiverTakesThePixelsWithTheirSigns) {
  open_layout(false);
  // Two non-contributing pixels of 5: one drains west out of the basin, the
  // other into 5's contributing pixels
  set_basins(with_rows(LAYOUT, 2, {". . -5 5 -5 . . . . . . . . ."}));
  std::vector<std::string> flow = flow_;
  flow[2] = "5 5 7 5 5 5 5 5 5 5 5 5 5 5";
  set_flow(flow);
  const double old_area = std::stod(column("local_area", 1));
  std::string out;
  ASSERT_TRUE(remove(5, &out)) << out;
  EXPECT_EQ(basin_rows(),
            with_rows(LAYOUT, 2, {". . -1 1 1 . . . . . . . . .", ". . 1 1 1 . . . . . . . . ."}));
  EXPECT_EQ(column("count(*)", 5), "0");
  EXPECT_EQ(object_status(5), BASIN_DELETED);
  // 1 measured again over its new pixels: a new outline and a wider box
  EXPECT_GT(std::stod(column("local_area", 1)), old_area);
  EXPECT_NEAR(std::stod(column("max_y_axis_coord", 1)), grid_.north - 2 * grid_.resolution, 1e-9);
  EXPECT_EQ(object_status(2), 0);
  EXPECT_EQ(number_basins, 3);
  EXPECT_EQ(fatal_error, 0);
  // The receiver's non-contributing value is inside the header's range
  EXPECT_LE(basin_raster_header.minimum_data_value, -1);
}

// The receiver of a removal is measured again with its reservoir basin, and
// the non-contributing pixels of both whose water now runs into their
// contributing pixels turn contributing: the reservoir basin's -6 above
// its own 6 becomes 6; the one that drains east into 3 stays -6.
TEST_F(BasinDeletion, TheReceiversReservoirBasinTakesItsNonContributingPixelsThatDrainIntoIt) {
  open_basins({{5, 0, 2, 2, 3, 4, grid_.y(3), grid_.x(3)},
               {1, 0, 4, 2, 8, 4, grid_.y(8), grid_.x(3)},
               {2, 0, 4, 5, 6, 6, grid_.y(8), grid_.x(6)},
               {3, 0, 4, 7, 8, 8, grid_.y(8), grid_.x(8)},
               {6, 0, 7, 5, 8, 6, grid_.y(8), grid_.x(6)},
               {7, 0, 2, 5, 3, 6, grid_.y(3), grid_.x(6)}});
  engine_exec("update quenda set down_basin_id = 1 where obj_identifier = 5");
  engine_exec("update quenda set down_basin_id = 6, ror_basin_id = 6 where obj_identifier = 2");
  engine_exec(
      "update quenda set point_type = 'r', ror_basin_id = 2, ror_elevation = 230 where "
      "obj_identifier = 6");
  engine_exec("update quenda set down_basin_id = 2 where obj_identifier = 7");
  set_basins(with_rows(
      LAYOUT, 2,
      {". . 5 5 5 7 7 . . . . . . .", ". . 5 5 5 7 7 . . . . . . .", ". . 1 1 1 2 2 3 3 . . . . .",
       ". . 1 1 1 2 2 3 3 . . . . .", ". . 1 1 1 2 2 3 3 . . . . .",
       ". . 1 1 1 -6 -6 3 3 . . . . .", ". . 1 1 1 6 6 3 3 . . . . ."}));
  std::vector<std::string> flow = flow_;
  flow[7] = "5 5 5 5 5 5 3 5 5 5 5 5 5 5";
  set_flow(flow);
  std::string out;
  ASSERT_TRUE(remove(7, &out)) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  EXPECT_EQ(basin_rows(), with_rows(LAYOUT, 2,
                                    {". . 5 5 5 2 2 . . . . . . .", ". . 5 5 5 2 2 . . . . . . .",
                                     ". . 1 1 1 2 2 3 3 . . . . .", ". . 1 1 1 2 2 3 3 . . . . .",
                                     ". . 1 1 1 2 2 3 3 . . . . .", ". . 1 1 1 6 -6 3 3 . . . . .",
                                     ". . 1 1 1 6 6 3 3 . . . . ."}));
  EXPECT_EQ(column("ror_basin_id", 2), "6");
}

TEST_F(BasinDeletion, ABasinDrainingIntoAReservoirBasinGoesToItsHolder) {
  // Basin 7 at (9,5) drains north into reservoir basin 6, held by 2
  open_basins({{5, 0, 2, 2, 3, 4, grid_.y(3), grid_.x(3)},
               {1, 0, 4, 2, 8, 4, grid_.y(8), grid_.x(3)},
               {2, 0, 4, 5, 8, 6, grid_.y(8), grid_.x(6)},
               {3, 0, 4, 7, 8, 8, grid_.y(8), grid_.x(8)},
               {6, 0, 7, 5, 8, 6, grid_.y(8), grid_.x(6)},
               {7, 0, 9, 5, 9, 5, grid_.y(9), grid_.x(5)}});
  engine_exec("update quenda set down_basin_id = 1 where obj_identifier = 5");
  engine_exec("update quenda set down_basin_id = 6, ror_basin_id = 6 where obj_identifier = 2");
  engine_exec(
      "update quenda set point_type = 'r', ror_basin_id = 2, ror_elevation = 230 where "
      "obj_identifier = 6");
  engine_exec("update quenda set down_basin_id = 6 where obj_identifier = 7");
  const std::vector<std::string> pair_rows = {
      ". . 1 1 1 6 6 3 3 . . . . .", ". . 1 1 1 6 6 3 3 . . . . .", ". . . . . 7 . . . . . . . ."};
  set_basins(with_rows(LAYOUT, 7, pair_rows));
  std::vector<std::string> flow = flow_;
  flow[9] = "5 5 5 5 5 1 5 5 5 5 5 5 5 5";
  set_flow(flow);
  std::string out;
  ASSERT_TRUE(remove(7, &out)) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  // The reservoir basin stays with its holder, which takes 7's pixel
  EXPECT_EQ(basin_rows(),
            with_rows(LAYOUT, 7, {pair_rows[0], pair_rows[1], ". . . . . 2 . . . . . . . ."}));
  EXPECT_EQ(column("count(*)", 6), "1");
  EXPECT_EQ(column("ror_basin_id", 2), "6");
  EXPECT_EQ(object_status(6), 0);
  EXPECT_EQ(column("count(*)", 7), "0");
  EXPECT_EQ(number_basins, 5);
}

TEST_F(BasinDeletion, PixelsCutOffByANestedBasinFollowTheWater) {
  // Basin 1 with a pixel at (4,3) joined to the rest only through column
  // 4; basin 5's outlet (3,3) drains south into that pixel, a flat one, in
  // which its water ends.  A basin at (6,4) takes column 4's rows 4 to 6
  // and cuts (4,3) off from 1's outlet.
  open_basins(
      {{5, 0, 2, 3, 3, 3, grid_.y(3), grid_.x(3)}, {1, 0, 4, 3, 8, 8, grid_.y(8), grid_.x(6)}});
  engine_exec("update quenda set down_basin_id = 1 where obj_identifier = 5");
  set_flow(basin_test::with_cells(flow_, {{4, 3, "0"}}));
  std::vector<std::string> raster(12, ". . . . . . . . . . . . . .");
  raster[2] = raster[3] = ". . . 5 . . . . . . . . . .";
  raster[4] = ". . . 1 1 1 1 1 1 . . . . .";
  for (int row = 5; row <= 8; ++row) raster[row] = ". . . . 1 1 1 1 1 . . . . .";
  set_basins(raster);
  basin_info record = basin_test::basin_record("NEST", "NEST");
  basin_info ror = basin_test::basin_record("", "", "r");
  std::string out;
  ASSERT_EQ(quietly(
                [&] {
                  return delineate_basin(0, 0, 0, grid_.x(4), grid_.y(6), 0, 0, 0, 1e300, &record,
                                         &ror);
                },
                &out),
            0)
      << out;
  ASSERT_EQ(record.obj_id, 2);
  std::vector<std::string> nested = raster;
  nested[4] = ". . . -2 2 1 1 1 1 . . . . .";
  nested[5] = nested[6] = ". . . . 2 1 1 1 1 . . . . .";
  ASSERT_EQ(basin_rows(), nested);
  // 5 now drains into 2, and the header's range covers the new -2
  EXPECT_EQ(column("down_basin_id", 5), "2");
  EXPECT_LE(basin_raster_header.minimum_data_value, -2);
  EXPECT_GE(basin_raster_header.maximum_data_value, 5);

  // Removing 5 hands its pixels to 2, joined to 2's outlet through (4,3);
  // 1 keeps its pixels and 2's outline takes in the new ones
  ASSERT_TRUE(remove(5, &out)) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  nested[2] = nested[3] = ". . . 2 . . . . . . . . . .";
  EXPECT_EQ(basin_rows(), nested);
  EXPECT_NEAR(std::stod(column("max_y_axis_coord", 2)), grid_.north - 2 * grid_.resolution, 1e-9);
  EXPECT_NEAR(std::stod(column("min_x_axis_coord", 2)), grid_.west + 3 * grid_.resolution, 1e-9);
  EXPECT_NEAR(std::stod(column("max_y_axis_coord", 1)), grid_.north - 4 * grid_.resolution, 1e-9);
  EXPECT_EQ(number_basins, 2);
}

// 5's outlet drains back into 5: its pixels go to no basin, and 1, which
// took 5's total through its link, and 2 below 1 are summed again.
// Before, their totals kept 5's.
TEST_F(BasinDeletion, ABasinDrainingIntoItselfLeavesTheTotalsBelowSound) {
  open_layout(false);
  engine_exec("update quenda set down_basin_id = 2 where obj_identifier = 1");
  engine_exec("update quenda set total_area = 2 where obj_identifier = 1");
  engine_exec("update quenda set total_area = 3 where obj_identifier = 2");
  std::vector<std::string> flow = flow_;
  flow[3] = "5 5 5 1 5 5 5 5 5 5 5 5 5 5";
  set_flow(flow);
  std::string out;
  ASSERT_TRUE(remove(5, &out)) << out;
  EXPECT_EQ(basin_rows(),
            with_rows(LAYOUT, 2, {". . . . . . . . . . . . . .", ". . . . . . . . . . . . . ."}));
  EXPECT_EQ(column("count(*)", 5), "0");
  EXPECT_EQ(column("total_area", 1), "1");
  EXPECT_EQ(column("total_area", 2), "2");
  EXPECT_EQ(column("total_area", 3), "1");
  EXPECT_EQ(fatal_error, 0);
}

TEST_F(BasinDeletion, ABasinWhoseReservoirBasinDrainsNowhere) {
  open_layout(true);
  std::string out;
  ASSERT_TRUE(remove(2, &out)) << out;
  EXPECT_EQ(basin_rows(), with_rows(LAYOUT, 4,
                                    {
                                        ". . 1 1 1 . . 3 3 . . . . .",
                                        ". . 1 1 1 . . 3 3 . . . . .",
                                        ". . 1 1 1 . . 3 3 . . . . .",
                                        ". . 1 1 1 . . 3 3 . . . . .",
                                        ". . 1 1 1 . . 3 3 . . . . .",
                                    }));
  EXPECT_EQ(engine_value("select count(*) from quenda where obj_identifier in (2, 6)"), "0");
  EXPECT_EQ(object_status(2), BASIN_DELETED);
  EXPECT_EQ(object_status(6), BASIN_DELETED);
  EXPECT_EQ(number_basins, 3);
}

TEST_F(BasinDeletion, AReservoirBasinMergesIntoItsHolder) {
  open_layout(true);
  engine_exec("update quenda set down_basin_id = 3 where obj_identifier = 6");
  set_basins(with_rows(LAYOUT, 7, {". . 1 1 1 6 -6 3 3 . . . . .", ". . 1 1 1 6 6 3 3 . . . . ."}));
  std::string out;
  ASSERT_TRUE(remove(6, &out)) << out;
  EXPECT_EQ(basin_rows(),
            with_rows(LAYOUT, 7, {". . 1 1 1 2 2 3 3 . . . . .", ". . 1 1 1 2 2 3 3 . . . . ."}));
  EXPECT_EQ(column("count(*)", 6), "0");
  EXPECT_EQ(column("ror_basin_id", 2), "0");
  EXPECT_EQ(column("down_basin_id", 2), "3");
  EXPECT_EQ(object_status(6), BASIN_DELETED);
  EXPECT_EQ(number_basins, 4);
  EXPECT_EQ(fatal_error, 0);
}

TEST_F(BasinDeletion, AMissingReservoirBasinOfTheReceiverIsNoted) {
  open_layout(false);
  engine_exec("update quenda set ror_basin_id = 77 where obj_identifier = 1");
  std::string out;
  ASSERT_TRUE(remove(5, &out)) << out;
  EXPECT_NE(out.find("Removing reference to corrupt/non-existent ROR basin (ROR 77 in 1). "
                     "Continuing..."),
            std::string::npos)
      << out;
  EXPECT_EQ(column("ror_basin_id", 1), "0");
  EXPECT_EQ(basin_rows(),
            with_rows(LAYOUT, 2, {". . 1 1 1 . . . . . . . . .", ". . 1 1 1 . . . . . . . . ."}));
  EXPECT_EQ(fatal_error, 0);
}

TEST_F(BasinDeletion, ConversionFailures) {
  open_layout(false);
  struct failure {
    const char *name;
    const char *statement;
    uint32_t id;
    const char *message;
  } cases[] = {
      {"no row", nullptr, 99, "Serious programming error"},
      {"a bad rule for non-contributing areas",
       "update quenda set includes_nca = 'x' where obj_identifier = 2", 2,
       "Serious programming error"},
  };
  for (const failure &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.statement != nullptr) engine_exec(c.statement);
    std::string out;
    EXPECT_FALSE(quietly([&] { return delete_basin_02(c.id); }, &out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_STREQ(user_msg.function, "delete_basin_02");
  }
  // A non-contributing pixel on an invalid code
  set_box(1, 4, 2, 8, 4);
  set_basins(with_rows(LAYOUT, 5, {". . 1 -1 1 2 2 3 3 . . . . ."}));
  std::vector<std::string> flow = flow_;
  flow[5] = "5 5 5 9 5 5 5 5 5 5 5 5 5 5";
  set_flow(flow);
  std::string out;
  EXPECT_FALSE(quietly([] { return delete_basin_02(1); }, &out));
  EXPECT_NE(out.find("Invalid flow direction value encountered"), std::string::npos) << out;
  EXPECT_EQ(basin_rows(), with_rows(LAYOUT, 5, {". . 1 -1 1 2 2 3 3 . . . . ."}));
}

TEST_F(BasinDeletion, ConversionOfAChain) {
  open_layout(false);
  // A chain running north against the row sweep, a pixel running west into
  // it, and a flat non-contributing pixel that leads nowhere
  set_box(1, 4, 2, 8, 4);
  set_basins(with_rows(LAYOUT, 4,
                       {
                           ". . -1 1 1 2 2 3 3 . . . . .",
                           ". . -1 1 1 2 2 3 3 . . . . .",
                           ". . -1 -1 -1 2 2 3 3 . . . . .",
                           ". . -1 1 1 2 2 3 3 . . . . .",
                       }));
  std::vector<std::string> flow = flow_;
  flow[4] = "5 5 3 5 5 5 5 5 5 5 5 5 5 5";
  flow[5] = "5 5 1 5 5 5 5 5 5 5 5 5 5 5";
  flow[6] = "5 5 1 7 10 5 5 5 5 5 5 5 5 5";
  flow[7] = "5 5 1 5 5 5 5 5 5 5 5 5 5 5";
  set_flow(flow);
  std::string out;
  ASSERT_TRUE(quietly([] { return delete_basin_02(1); }, &out)) << out;
  EXPECT_EQ(basin_rows(), with_rows(LAYOUT, 6, {". . 1 1 -1 2 2 3 3 . . . . ."}));
}

TEST_F(BasinDeletion, ConversionAtTheEdgeOfTheRaster) {
  // A box whose east and south edges are the raster's: the window ends at
  // the raster's last column and row
  open_layout(false);
  std::vector<std::string> layout = LAYOUT;
  layout[10] = ". . . . . . . . . . . . 3 -3";
  layout[11] = ". . . . . . . . . . . . 3 -3";
  set_basins(layout);
  std::vector<std::string> flow = flow_;
  flow[10] = "5 5 5 5 5 5 5 5 5 5 5 5 5 7";
  flow[11] = "5 5 5 5 5 5 5 5 5 5 5 5 5 7";
  set_flow(flow);
  set_box(3, 4, 7, 11, 13);
  std::string out;
  ASSERT_TRUE(quietly([] { return delete_basin_02(3); }, &out)) << out;
  layout[10] = layout[11] = ". . . . . . . . . . . . 3 3";
  EXPECT_EQ(basin_rows(), layout);
}

}  // namespace
