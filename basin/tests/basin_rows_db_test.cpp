// The rows of quenda a delineation owns: the placeholder row and its
// identifier, the areas on the working basin raster, and the finished row.
#include "delineation_world.h"

#include <cmath>
#include <cstring>

#include "delineate_internal.h"
#include "pg_access.h"

namespace {

using basin_test::DelineationWorld;
using orven_test::StdoutCapture;
namespace d = delineation;

class BasinRows : public DelineationWorld {
 protected:
  void SetUp() override {
    DelineationWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    new_layer();
  }

  Boolean reserve(const char *name, int32_t *id, std::string *out) {
    d::warn = 0;
    StdoutCapture capture;
    Boolean ok = delineate_basin_10(name, id);
    *out = capture.stop();
    return ok;
  }

  // Area in square kilometres of one cell of a row.
  double cell_area(int32_t row) {
    return pixel_area(row_to_y(row, &basin_raster_header), 0.01, 0.01) / 1000000.0;
  }
};

TEST_F(BasinRows, SmallestFreeIdentifier) {
  struct reserve_case {
    const char *name;
    const char *rows;  // statement filling the table first, or ""
    int32_t expected_new1, expected_new2;
  } cases[] = {
      {"an empty table", "", 1, 2},
      {"1, 2 and 4 in use", "1,2,4", 3, 5},
      {"a deleted row beyond the first gap", "1,4d", 2, 3},
  };
  for (const reserve_case &c : cases) {
    SCOPED_TRACE(c.name);
    run("delete from quenda");
    std::string list = c.rows;
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      std::string item = list.substr(start, end - start);
      const bool deleted = item.back() == 'd';
      if (deleted) item.pop_back();
      insert_row(std::stoi(item), deleted ? BASIN_DELETED : 0, 2, 2);
      start = end + 1;
    }
    int32_t id = 0;
    std::string out;
    ASSERT_TRUE(reserve("new1", &id, &out)) << out;
    EXPECT_EQ(id, c.expected_new1);
    ASSERT_TRUE(reserve("new2", &id, &out)) << out;
    EXPECT_EQ(id, c.expected_new2);
  }

  // The placeholder row
  EXPECT_EQ(value("select trim(name) || '|' || trim(ch5_id) || '|' || obj_status_flag || '|' || "
                  "point_type || '|' || trim(adjustment) || '|' || trim(rfc) from quenda where "
                  "obj_identifier = 2"),
            "new1|new1|0|n|n|new");
  // Stamped with the local time of the call
  EXPECT_EQ(value("select abs(extract(epoch from (localtimestamp - timestamp))) < 120 from quenda "
                  "where obj_identifier = 2"),
            "t");
}

TEST_F(BasinRows, CorruptedOrFullTable) {
  // A deleted row before the first gap
  insert_row(1, BASIN_DELETED, 2, 2);
  int32_t id = 0;
  std::string out;
  EXPECT_FALSE(reserve("new1", &id, &out));
  // The cause and what to do after the words
  EXPECT_NE(out.find("Basins temporary database table corrupted\nBasin 1, a removed basin's "
                     "row, still holds its identifier\nThe basin layer's saved files are as "
                     "they were"),
            std::string::npos)
      << out;
  EXPECT_EQ(d::warn, 0);

  // Every identifier a basin may hold is taken: both kinds of placeholder
  // are refused, the marks above 32761 never handed out
  run("delete from quenda");
  run(basin_test::insert_identifiers_from(1));
  for (const char *name : {"new1", "new2"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(reserve(name, &id, &out));
    EXPECT_EQ(d::warn, 12);
    EXPECT_NE(out.find("Temporary PostgreSQL database " + schema() + " table quenda is full"),
              std::string::npos)
        << out;
  }
  EXPECT_EQ(value("select count(*) from quenda where obj_identifier > 32761"), "0");
  // One identifier freed: taken
  run("delete from quenda where obj_identifier = 32761");
  ASSERT_TRUE(reserve("new2", &id, &out)) << out;
  EXPECT_EQ(id, 32761);
}

// Within an operation the identifiers held come from the rows the session
// keeps and those written since the operation began, not from a read of
// every row: the same identifiers as the table gives, the same refusals.
TEST_F(BasinRows, IdentifiersWithinAnOperationAreTheTables) {
  struct kept_case {
    const char *name;
    std::vector<const char *> before;  // rows ("d" deleted) or statements before the operation
    std::vector<const char *> during;  // after it began
    std::string new1, new2;            // identifiers, or the refusal
  } cases[] = {
      {"an empty table", {}, {}, "1", "2"},
      {"1, 2 and 4 in use", {"1", "2", "4"}, {}, "3", "5"},
      {"a deleted row beyond the first gap", {"1", "4d"}, {}, "2", "3"},
      {"identifiers past the last a basin may hold",
       {"1", "3", "4",
        "update quenda set obj_identifier = 32759 + obj_identifier * 2 where "
        "obj_identifier > 1"},
       {},
       "2",
       "3"},
      {"a deleted row before the first gap", {"1d", "3"}, {}, "corrupted", "corrupted"},
      {"a row taken away after the operation began",
       {"1", "2", "3"},
       {"delete from quenda where obj_identifier = 2"},
       "2",
       "4"},
      {"a row made after the operation began",
       {"1", "3"},
       {"update quenda set obj_identifier = 2 where obj_identifier = 3"},
       "3",
       "4"},
      {"the deleted rows taken away after the operation began",
       {"1", "2d", "3"},
       {"delete from quenda where obj_status_flag = 2"},
       "2",
       "4"},
      {"a row deleted after the operation began",
       {"1", "2"},
       {"update quenda set obj_status_flag = 2 where obj_identifier = 1"},
       "corrupted",
       "corrupted"},
      {"every identifier held", {"every"}, {}, "full", "full"},
      {"every identifier held, the last freed after the operation began",
       {"every"},
       {"delete from quenda where obj_identifier = 32761"},
       "32761",
       "full"},
  };
  // What a reservation gives: the identifier or the refusal
  const auto reserved = [&](const char *name) {
    int32_t id = 0;
    std::string out;
    if (reserve(name, &id, &out)) return std::to_string(id);
    if (out.find("Basins temporary database table corrupted") != std::string::npos)
      return std::string("corrupted");
    if (d::warn == 12) return std::string("full");
    return out;
  };
  for (const kept_case &c : cases) {
    for (const bool within : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (within ? ", within an operation" : ", on its own"));
      run("delete from quenda");
      for (const std::string row : c.before) {
        if (row == "every" || row.find(' ') != std::string::npos) {
          run(row == "every" ? basin_test::insert_identifiers_from(1) : row);
          continue;
        }
        const bool deleted = row.back() == 'd';
        insert_row(std::stoi(row), deleted ? BASIN_DELETED : 0, 2, 2);
      }
      if (within) {
        ASSERT_TRUE(operation_results_begin("test", false));
      }
      for (const char *statement : c.during) run(statement);
      EXPECT_EQ(reserved("new1"), c.new1);
      EXPECT_EQ(reserved("new2"), c.new2);
      if (within) {
        StdoutCapture capture;
        operation_results_hold("test");
      }
    }
  }
}

TEST_F(BasinRows, Areas) {
  set_basins({
      ". . . . . . . . . . . . . .",   //
      ". . . . . . . . . . . . . .",   //
      ". . 7 7 -7 . . . . . . . . .",  //
      ". . 7 8 8 9 . . . . . . . .",   //
      ". . . -8 . . . . . . . . . .",  //
      ". . . . . . . . . . . . . .",   //
      ". . . . . . . . . . . . . .",   //
      ". . . . . . . . . . . . . .",   //
      ". . . . . . . . . . . . . .",   //
      ". . . . . . . . . . . . . .",   //
      ". . . . . . . . . . . . . .",   //
      ". . . . . . . . . . . . . .",   //
  });
  d::min_basin_row = 2;
  d::max_basin_row = 4;
  d::min_basin_column = 2;
  d::max_basin_column = 5;
  struct area_case {
    char ror_found;
    double local, ror;
  } cases[] = {
      // The non-contributing pixel -7 counts in basin 7
      {1, 3 * cell_area(2) + cell_area(3), 2 * cell_area(3) + cell_area(4)},
      // Without a reservoir basin its pixels count nowhere
      {0, 3 * cell_area(2) + cell_area(3), 0},
  };
  for (const area_case &c : cases) {
    d::ror_basin_found = c.ror_found;
    d::local_area = d::local_area_ror = 99;
    ASSERT_TRUE(delineate_basin_11(7, 8));
    EXPECT_NEAR(d::local_area, c.local, 1e-12);
    EXPECT_NEAR(d::local_area_ror, c.ror, 1e-12);
  }
  EXPECT_GT(cell_area(2), 0.9);  // about a square kilometre at 40 degrees north
}

class FinishedRow : public BasinRows {
 protected:
  void SetUp() override {
    BasinRows::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Basin 7 over rows 2 to 4, columns 2 to 4, its outlet (4,3); two
    // basins drain into it
    insert_row(7, 0, 4, 3);
    insert_row(3, 0, 1, 3, 7, 0, "b", 10);
    insert_row(5, 0, 3, 6, 7, 0, "b", 20);
    append_outline(7, 2, 2, 4, 4, {3, 5}, {0});
    ++number_basins;
    d::orig_status_flag = 0;
    d::min_basin_lon = grid_.west + 0.02;
    d::max_basin_lon = grid_.west + 0.05;
    d::min_basin_lat = grid_.north - 0.05;
    d::max_basin_lat = grid_.north - 0.02;
    d::adj_lat = grid_.y(4);
    d::adj_lon = grid_.x(3);
    d::down_basin_id = 0;
    d::ror_basin_found = 0;
    d::local_area = 5;
    d::local_area_ror = 2;
    d::local_nca = 0.25;
    d::boundary_basin = 1;
    record_ = new_record("TEST7", "T7");
    record_.number_zones = 9;
    record_.rivers_precision = 1e-320;
    record_.outlet_lat_user = 39.955;
    basin_copy(record_.adjustment, sizeof record_.adjustment, "shifted");
  }

  Boolean write_row(int32_t basin, int32_t ror, char ror_basin, char include_nca,
                    std::string *out) {
    StdoutCapture capture;
    Boolean ok = delineate_basin_14(&record_, basin, ror, -1, -1, ror_basin, 266, include_nca);
    *out = capture.stop();
    return ok;
  }

  basin_info record_;
};

TEST_F(FinishedRow, BasinRow) {
  std::string out;
  ASSERT_TRUE(write_row(7, 0, 0, 1, &out)) << out;
  basin_info stored;
  ASSERT_TRUE(read_basin_record(7, &stored));
  EXPECT_STREQ(stored.name, "TEST7");
  EXPECT_EQ(stored.local_area, 5);
  EXPECT_EQ(stored.total_area, 35);
  EXPECT_EQ(stored.number_zones, 6);
  EXPECT_EQ(stored.rivers_precision, 0);
  EXPECT_STREQ(stored.includes_nca, "y");
  EXPECT_STREQ(stored.boundary_flag, "y");
  EXPECT_EQ(stored.local_nca, 0.25);
  EXPECT_EQ(stored.ror_basin_id, 0);  // the raster's no-data value
  EXPECT_EQ(stored.ror_elevation, 0);
  EXPECT_EQ(stored.outlet_lat_adj, grid_.y(4));
  EXPECT_EQ(stored.outlet_lat_user, 39.955);
  EXPECT_STREQ(stored.adjustment, "shifted");
  EXPECT_EQ(stored.min_x_axis_coord, grid_.west + 0.02);
  EXPECT_EQ(stored.x_res, 0.01);
  EXPECT_EQ(stored.discharge_elev, 300 - 10 * 4 - 3);  // the world's DEM at (4,3)
  EXPECT_NEAR(stored.mean_aspect, 180, 1e-6);
  EXPECT_GE(stored.maximum_elevation, stored.minimum_elevation);
  EXPECT_GT(stored.minimum_elevation, 0);
  // The caller's record shows what was stored
  EXPECT_EQ(record_.obj_id, 7);
  EXPECT_EQ(record_.total_area, 35);
  EXPECT_STREQ(record_.time_stamp, stored.time_stamp);
  EXPECT_EQ(strlen(stored.time_stamp), strlen(record_.time_stamp));

  // Written again: the statement and the cursor of the total area are
  // free for the next call; any include_nca other than 1 is "n"
  ASSERT_TRUE(write_row(7, 0, 0, 2, &out)) << out;
  ASSERT_TRUE(read_basin_record(7, &stored));
  EXPECT_STREQ(stored.includes_nca, "n");
  EXPECT_EQ(stored.total_area, 35);
}

TEST_F(FinishedRow, ReservoirRow) {
  // Reservoir basin 8 of basin 7: its own area, the totals of the rows
  // draining into it (7 among them) and the statistics of object 7
  insert_row(8, 0, 4, 3, 0, 7, "r");
  run("update quenda set down_basin_id = 8, total_area = 100 where obj_identifier = 7");
  d::ror_basin_found = 1;
  record_ = new_record("TEST8", "T8", "r");
  std::string out;
  ASSERT_TRUE(write_row(7, 8, 1, 0, &out)) << out;
  basin_info stored;
  ASSERT_TRUE(read_basin_record(8, &stored));
  EXPECT_EQ(stored.local_area, 2);
  EXPECT_EQ(stored.total_area, 102);
  EXPECT_EQ(stored.ror_basin_id, 7);
  EXPECT_EQ(stored.ror_elevation, 266);
  EXPECT_STREQ(stored.type, "r");
  EXPECT_NEAR(stored.mean_aspect, 180, 1e-6);
}

TEST_F(FinishedRow, OutletBeyondTheDem) {
  d::adj_lat = grid_.y(grid_.rows);  // one row south of the DEM
  std::string out;
  EXPECT_FALSE(write_row(7, 0, 0, 1, &out));
  EXPECT_NE(out.find("Database corrupted"), std::string::npos) << out;
  EXPECT_EQ(value("select name from quenda where obj_identifier = 7"),
            "B7                                                              ");
  // The zone count is clamped in the caller's record all the same
  EXPECT_EQ(record_.number_zones, 6);
  EXPECT_EQ(record_.obj_id, 0);

  // The next call finds no statement or cursor left behind
  d::adj_lat = grid_.y(4);
  ASSERT_TRUE(write_row(7, 0, 0, 1, &out)) << out;
  EXPECT_EQ(value("select total_area from quenda where obj_identifier = 7"), "35");
}

}  // namespace
