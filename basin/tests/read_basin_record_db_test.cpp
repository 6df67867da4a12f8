// The NULL conventions of quenda round-tripped through read_basin_record.
#include "database_fixture.h"

#include <cmath>
#include <cstring>

#include "basin_internal.h"
#include "pg_access.h"

namespace {

using orven_test::SessionTest;

class ReadBasinRecord : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(pg_exec(quenda_create_statement().c_str(), nullptr, nullptr));
  }
  void TearDown() override {
    if (opened_) pg_exec("drop table if exists quenda", nullptr, nullptr);
    SessionTest::TearDown();
  }

  // Inserts a row through the engine's binding rules: empty texts and the
  // smallest integers go as NULL.
  bool insert(int32_t id, const char *name, const char *huc, const char *description, int32_t zones,
              int32_t down_basin) {
    std::string sql =
        "insert into quenda values (0, $1, $2, -100.5, -100.1, 39.5, 39.9, 'ABRFC',"
        " $3, 'OUN', 'fg one', $4, 'R', $5, NULL, '2026-03-04 05:06:07',"
        " 'v 1', 'flow_a', 0.01, 0.01, 'rivers', 0.5, 39.6, -100.4, 39.61, -100.41,"
        " 'snapped', $6, 0, -2147483648, 'y', 1.5, 2.5, 3.5, 77, 'n', $7,"
        " 100, 200, 300, 400, 500, 600, 123.4, 150, 100, 200, 5, 1, 9, 180, 90,"
        " 270)";
    pg_params p;
    p.int32(id);
    p.text(name);
    p.text(huc);
    p.text(("c" + std::to_string(id)).c_str());
    p.text(description);
    p.int32(down_basin);
    p.int32(zones);
    bool ok = pg_exec(sql.c_str(), &p, nullptr);
    if (!ok) last_error_ = pg_message();
    return ok;
  }
  std::string last_error_;
};

TEST_F(ReadBasinRecord, NullConventionsRoundTrip) {
  ASSERT_TRUE(insert(7, "  BASIN7", "", "", 9, SQL_NULL_INTEGER)) << last_error_;
  basin_info b;
  memset(&b, 0, sizeof b);
  std::string out;
  ASSERT_TRUE(captured([&] { return read_basin_record(7, &b); }, &out)) << out;
  EXPECT_EQ(b.status_flag, 0);
  EXPECT_EQ(b.obj_id, 7);
  EXPECT_STREQ(b.name, "BASIN7");  // trimmed of the padding and the leading blanks
  EXPECT_STREQ(b.rfc, "ABRFC");
  EXPECT_STREQ(b.huc, "");          // NULL reads as the empty text
  EXPECT_STREQ(b.description, "");  // likewise
  EXPECT_STREQ(b.attribute, "");
  EXPECT_STREQ(b.cwa, "OUN");
  EXPECT_STREQ(b.fcg, "fg one");
  EXPECT_STREQ(b.type, "R");
  EXPECT_STREQ(b.time_stamp, "2026-03-04 05:06:07");
  // rivers_layer is copied as read: padded to its width
  EXPECT_EQ(std::string(b.rivers_layer), "rivers" + std::string(58, ' '));
  EXPECT_EQ(b.downstream_basin_id, SQL_NULL_INTEGER);
  EXPECT_EQ(b.ror_elevation, SQL_NULL_INTEGER);
  EXPECT_EQ(b.number_zones, 0);  // 9 zones read back as none
  EXPECT_EQ(b.zone_6, 600);
  EXPECT_DOUBLE_EQ(b.outlet_lng_adj, -100.41);
  EXPECT_STREQ(b.adjustment, "snapped");
  EXPECT_STREQ(b.includes_nca, "y");
  EXPECT_DOUBLE_EQ(b.total_area, 3.5);
  EXPECT_EQ(b.stream_id, 77);
  EXPECT_DOUBLE_EQ(b.discharge_elev, 123.4);
  EXPECT_DOUBLE_EQ(b.maximum_aspect, 270);

  ASSERT_TRUE(insert(8, "BASIN8", "", "some text", 3, 7));
  ASSERT_TRUE(read_basin_record(8, &b));
  EXPECT_EQ(b.number_zones, 3);
  EXPECT_EQ(b.downstream_basin_id, 7);
  EXPECT_STREQ(b.description, "some text");
}

TEST_F(ReadBasinRecord, MissingRowAndEmptyName) {
  basin_info b;
  std::string out;
  EXPECT_FALSE(captured([&] { return read_basin_record(42, &b); }, &out));
  EXPECT_NE(out.find("Basin id 42 not found in database"), std::string::npos) << out;
  EXPECT_STREQ(user_msg.function, "read_basin_record");
  EXPECT_EQ(user_msg.option, -1);

  // An empty name goes as NULL, which the column refuses.
  EXPECT_FALSE(insert(9, "", "", "", 0, 0));

  // A failing statement: the table is gone.
  ASSERT_TRUE(pg_exec("drop table quenda", nullptr, nullptr));
  EXPECT_FALSE(captured([&] { return read_basin_record(42, &b); }, &out));
  EXPECT_EQ(user_msg.option, 506);
  EXPECT_STREQ(user_msg.text, (schema() + " quenda").c_str());
  EXPECT_STREQ(user_msg.esql_state, "42P01");
}

}  // namespace
