// Withdrawing basins before a rebuild: the pair rules of rain-on-reservoir
// basins, options 255 and 254, and the one-basin worker.
#include "delineation_world.h"

#include <cmath>
#include <cstring>

#include "delineate_internal.h"
#include "pg_access.h"

namespace {

using basin_test::DelineationWorld;
using basin_test::outline;
using basin_test::stored_basin;
using orven_test::StdoutCapture;

// Basin 1 (rows 2 to 4, columns 2 to 4) with its reservoir basin 2 (rows 5
// to 6), both discharging at (4,3); basin 3 on its own (rows 6 to 8,
// columns 6 to 8); basin 5 (rows 2 to 3, columns 9 to 10).
class DeleteBasin : public DelineationWorld {
 protected:
  void SetUp() override {
    DelineationWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_stored({{1, 0, 2, 2, 4, 4, grid_.y(4), grid_.x(3)},
                 {2, 0, 5, 2, 6, 4, grid_.y(4), grid_.x(3)},
                 {3, 0, 6, 6, 8, 8, grid_.y(8), grid_.x(7)},
                 {5, 0, 2, 9, 3, 10, grid_.y(3), grid_.x(10)}});
    if (HasFatalFailure()) return;
    run("update quenda set ror_basin_id = 2, down_basin_id = 2 where obj_identifier = 1");
    run("update quenda set ror_basin_id = 1, point_type = 'r' where obj_identifier = 2");
    ASSERT_EQ(number_basins, 4);
    basin_deleted = basin_changes_not_saved = 0;
    raster_before_ = basin_rows();
    run("create temp table quenda_saved as select * from quenda");
  }

  // Back to the state SetUp left.
  void reset() {
    run("delete from quenda");
    run("insert into quenda select * from quenda_saved");
    set_basins(raster_before_);
    for (const outline &o : outlines()) ASSERT_TRUE(write_object_status(o.offset, 0, "test"));
    number_basins = 4;
    basin_deleted = basin_changes_not_saved = fatal_error = 0;
  }

  Boolean withdraw(unsigned char option, uint32_t id, std::string *out) {
    StdoutCapture capture;
    Boolean ok = delete_basin(option, id);
    *out = capture.stop();
    return ok;
  }

  // Identifiers of the live outline objects, in file order.
  std::vector<uint32_t> live_ids() {
    std::vector<uint32_t> ids;
    for (const outline &o : outlines())
      if (o.status != BASIN_DELETED) ids.push_back(o.id);
    return ids;
  }

  std::vector<std::string> raster_before_;
};

TEST_F(DeleteBasin, WithdrawingAPair) {
  // 254 also takes the pixels of both
  std::vector<std::string> without_pair = raster_before_;
  without_pair[2] = without_pair[3] = ". . . . . . . . . 5 5 . . .";
  without_pair[4] = without_pair[5] = ". . . . . . . . . . . . . .";
  without_pair[6] = ". . . . . . 3 3 3 . . . . .";
  struct withdraw_case {
    unsigned char option;
    std::vector<std::string> raster;
  } cases[] = {{255, raster_before_}, {254, without_pair}};
  for (const withdraw_case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.option));
    reset();
    std::string out;
    ASSERT_TRUE(withdraw(c.option, 1, &out)) << out;
    EXPECT_EQ(live_ids(), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(number_basins, 2);
    EXPECT_EQ(basin_deleted, 1);
    EXPECT_EQ(basin_changes_not_saved, 1);
    EXPECT_EQ(fatal_error, 0);
    // The rows stay for the rebuild under the same identifiers
    EXPECT_EQ(value("select count(*) from quenda"), "4");
    EXPECT_EQ(basin_rows(), c.raster);
    EXPECT_EQ(basin_raster_header.minimum_data_value, 1);  // the range is not touched
    EXPECT_EQ(basin_raster_header.maximum_data_value, 5);
  }
}

TEST_F(DeleteBasin, ReservoirBasinAloneIsNeverWithdrawn) {
  std::string out;
  EXPECT_FALSE(withdraw(255, 2, &out));
  EXPECT_NE(out.find("Serious programming error"), std::string::npos) << out;
  EXPECT_EQ(user_msg.id, 1);
  EXPECT_EQ(live_ids(), (std::vector<uint32_t>{1, 2, 3, 5}));
  // Nothing was written: the engine goes on (before, every entry refused
  // until the application cleared the flag)
  EXPECT_EQ(fatal_error, 0);
  EXPECT_TRUE(withdraw(255, 3, &out)) << out;
  EXPECT_EQ(number_basins, 3);
}

TEST_F(DeleteBasin, PairRules) {
  struct pair_case {
    const char *name;
    const char *change;
    uint32_t id;
    bool accepted;
  } cases[] = {
      {"points 5e-11 apart",
       "update quenda set pnt_lat_adjusted = pnt_lat_adjusted + 5e-11 "
       "where obj_identifier = 2",
       1, true},
      {"points 2e-10 apart",
       "update quenda set pnt_lat_adjusted = pnt_lat_adjusted + 2e-10 "
       "where obj_identifier = 2",
       1, false},
      {"longitudes apart", "update quenda set pnt_lng_adjusted = 0 where obj_identifier = 1", 1,
       false},
      {"different includes_nca", "update quenda set includes_nca = 'n' where obj_identifier = 2", 1,
       false},
      {"includes_nca of another letter",
       "update quenda set includes_nca = 'x' where obj_identifier = 3", 3, false},
      {"the basin not draining into its reservoir",
       "update quenda set down_basin_id = 3 where obj_identifier = 1", 1, false},
      {"the reservoir basin of another type",
       "update quenda set point_type = 'b' where obj_identifier = 2", 1, false},
      {"the reservoir basin naming another basin",
       "update quenda set ror_basin_id = 3 where obj_identifier = 2", 1, false},
      {"no reservoir row", "delete from quenda where obj_identifier = 2", 1, false},
      {"no row at all", "select 1", 9, false},
      {"a reservoir basin whose holder drains elsewhere",
       "update quenda set down_basin_id = 0 where obj_identifier = 1", 2, false},
      {"upper-case letters",
       "update quenda set point_type = 'R', includes_nca = 'Y' where "
       "obj_identifier = 2",
       1, true},
  };
  for (const pair_case &c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    run(c.change);
    std::string out;
    EXPECT_EQ(withdraw(254, c.id, &out), c.accepted) << out;
    if (c.accepted) continue;
    EXPECT_NE(out.find("Basins temporary database table corrupted\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nThe basin layer's saved files are as they were: close it without "
                       "saving and open it again to work on from them"),
              std::string::npos)
        << out;
    // The cause, after the words, names the basin asked for
    EXPECT_NE(out.find("corrupted\nBasin " + std::to_string(c.id)), std::string::npos) << out;
    // Found before anything is written: the engine stays usable
    EXPECT_EQ(fatal_error, 0);
    EXPECT_EQ(number_basins, 4);
    EXPECT_EQ(basin_rows(), raster_before_);
    EXPECT_EQ(live_ids(), (std::vector<uint32_t>{1, 2, 3, 5}));
  }
}

TEST_F(DeleteBasin, RemovalThroughTheEntry) {
  // Option 1 passes the entry's checks on to the full removal
  std::string out;
  EXPECT_TRUE(withdraw(1, 3, &out)) << out;
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(number_basins, 3);
  EXPECT_EQ(value("select count(*) from quenda where obj_identifier = 3"), "0");
  for (const std::string &row : basin_rows()) EXPECT_EQ(row.find('3'), std::string::npos) << row;
}

TEST_F(DeleteBasin, TheLastBasin) {
  // Basins 1, 2 and 5 leave first: 3 is the last one
  run("update quenda set down_basin_id = 0, ror_basin_id = 0, point_type = 'b' where "
      "obj_identifier in (1, 2)");
  for (uint32_t id : {1, 2, 5}) {
    std::string out;
    ASSERT_TRUE(withdraw(254, id, &out)) << out;
  }
  for (unsigned char option : {255, 254}) {
    SCOPED_TRACE(static_cast<int>(option));
    number_basins = 1;
    for (const outline &o : outlines()) {
      if (o.id != 3) continue;
      ASSERT_TRUE(write_object_status(o.offset, 0, "test"));
    }
    basin_header.minimum_x_axis_coordinate = grid_.west;
    std::string out;
    ASSERT_TRUE(withdraw(option, 3, &out)) << out;
    EXPECT_EQ(number_basins, 0);
    EXPECT_EQ(basin_header.minimum_x_axis_coordinate, -180);
    EXPECT_EQ(basin_header.maximum_x_axis_coordinate, 180);
    EXPECT_EQ(basin_header.minimum_y_axis_coordinate, -90);
    EXPECT_EQ(basin_header.maximum_y_axis_coordinate, 90);
    // Only a removal sets the range of an empty layer
    EXPECT_EQ(basin_raster_header.minimum_data_value, 1);
    EXPECT_EQ(basin_raster_header.maximum_data_value, 5);
    EXPECT_EQ(basin_rows()[7] == ". . . . . . . . . . . . . .", option == 254);
  }
}

TEST_F(DeleteBasin, OneBasinRemoved) {
  // Basin 4 drains into 3 and its outline says so; basin 5 drains into 3
  // but its stored outline holds no downstream basin.  Object 4 follows
  // object 5 in the file.
  insert_row(4, 0, 7, 11, 3);
  append_outline(4, 6, 10, 7, 11, {}, {3});
  run("update quenda set down_basin_id = 3 where obj_identifier = 5");
  ++number_basins;
  for (int32_t column : {6, 7}) {
    ASSERT_TRUE(read_raster_file(7, &basin_raster_header));
    basin_raster_header.data[column] = -3;
    ASSERT_TRUE(write_raster_file(7, &basin_raster_header));
  }

  StdoutCapture capture;
  Boolean ok = delete_basin_01(1, 3, 1);
  std::string out = capture.stop();
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(out.find("Outline of basin 5 holds no downstream basin to clear"), std::string::npos)
      << out;
  EXPECT_EQ(value("select count(*) from quenda where obj_identifier = 3"), "0");
  EXPECT_EQ(value("select string_agg(obj_identifier || ':' || down_basin_id, ' ' order by "
                  "obj_identifier) from quenda where obj_identifier in (4, 5)"),
            "4:0 5:0");
  // Its pixels go to basin 1, each keeping its sign
  std::vector<std::string> rows = basin_rows();
  EXPECT_EQ(rows[6], ". . 2 2 2 . 1 1 1 . . . . .");
  EXPECT_EQ(rows[7], ". . . . . . -1 -1 1 . . . . .");
  // Object 3 deleted; object 4's downstream link cleared in place, its
  // record otherwise whole; object 5 as it was
  std::vector<outline> objects = outlines();
  ASSERT_EQ(objects.size(), 5u);
  EXPECT_EQ(objects[2].id, 3u);
  EXPECT_EQ(objects[2].status, BASIN_DELETED);
  EXPECT_EQ(objects[3].id, 5u);
  EXPECT_TRUE(objects[3].below.empty());
  EXPECT_EQ(objects[4].id, 4u);
  EXPECT_EQ(objects[4].status, 0);
  EXPECT_EQ(objects[4].below, (std::vector<uint32_t>{0}));
  EXPECT_EQ(objects[4].extent[0], grid_.west + 0.10);
  EXPECT_EQ(number_basins, 4);
  EXPECT_EQ(basin_deleted, 1);

  // With no basin left to count, the worker refuses
  number_basins = 0;
  StdoutCapture refused;
  EXPECT_FALSE(delete_basin_01(255, 5, 0));
  out = refused.stop();
  EXPECT_NE(out.find("Serious programming error"), std::string::npos) << out;
  EXPECT_EQ(live_ids(), (std::vector<uint32_t>{1, 2, 5, 4}));
}

}  // namespace
