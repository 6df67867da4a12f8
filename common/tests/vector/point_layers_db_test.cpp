// Point layers loaded from a real table on the throwaway cluster.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pg_access.h"
#include "common_external.h"
#include "test_support.h"

namespace {

// Tests fill in the table and field names through set() and then call load(), so one header record
// serves several loads in a row.
class PointLayerTest : public orven_test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A skip raised in the base SetUp returns from the base only. Without this check the override
    // would go on to connect without a database.
    if (IsSkipped()) return;
    orven_test::reset_user_msg();
    ASSERT_TRUE(pg_connect(database_name().c_str()));
    pg_params params;
    params.text(schema().c_str());
    // The third argument false makes the setting last for the session and not just for one
    // transaction, so the unqualified name gauges is found in the test's schema by later
    // statements.
    ASSERT_TRUE(pg_exec("select set_config('search_path', $1, false)", &params, nullptr));
    snprintf(current_schema, sizeof current_schema, "%s", schema().c_str());
    exec("create table " + schema() +
         ".gauges (id integer, lon double precision, lat double precision)");
    exec("insert into " + schema() + ".gauges values (1, -97.5, 35.25), (2, -96, 36)");
    exec("create table " + schema() + ".empty_points (lon double precision, lat double precision)");
    memset(&h_, 0, sizeof h_);
    init_vector_header(&h_);
    h_.object_type = VECTOR_POINT;
  }
  void TearDown() override {
    free_vector_header(&h_);
    if (pg_connection() != nullptr) pg_disconnect();
    DatabaseTest::TearDown();
  }
  void set(const char *table, const char *fields) {
    // The previous names are freed first so that set() can be called repeatedly. strdup gives the
    // header heap copies, which TearDown releases through free_vector_header.
    free(h_.object_attribute_table);
    free(h_.string_file_pathname);
    h_.object_attribute_table = strdup(table);
    // For a point layer this field carries the axis keywords and column names, not a path.
    h_.string_file_pathname = strdup(fields);
  }
  Boolean load() {
    orven_test::StdoutCapture capture;
    Boolean result = read_points(&h_);
    capture.stop();
    return result;
  }
  vector_header h_;
};

TEST_F(PointLayerTest, LoadsPointsInEitherKeywordOrder) {
  for (const char *fields :
       {"x_axis_field lon y_axis_field lat", "y_axis_field lat x_axis_field lon"}) {
    SCOPED_TRACE(fields);
    set("gauges", fields);
    ASSERT_TRUE(load());
    ASSERT_EQ(h_.number_of_points, 2);
    // The rows may come back in either order, so the four coordinates are compared as a sum: -97.5
    // + 35.25 - 96 + 36 = -122.25.
    double sum = h_.points[0] + h_.points[1] + h_.points[2] + h_.points[3];
    EXPECT_DOUBLE_EQ(sum, -97.5 + 35.25 - 96 + 36);
    EXPECT_FALSE(pg_is_prepared("sid1"));  // nothing left behind
  }
  set("empty_points", "x_axis_field lon y_axis_field lat");
  ASSERT_TRUE(load());
  EXPECT_EQ(h_.number_of_points, 0);
  EXPECT_EQ(h_.points, nullptr);
}

TEST_F(PointLayerTest, RefusesBadHeadersAndNamesBeforeAnyStatement) {
  struct {
    uint8_t type;
    const char *table;
    const char *fields;
    const char *text;
  } cases[] = {
      {VECTOR_AREA, "gauges", "x_axis_field lon y_axis_field lat",
       "Must be a point file to use this function"},
      {VECTOR_POINT, "gauges", "y_axis_field lat", "X-axis field name not in header"},
      {VECTOR_POINT, "gauges", "x_axis_field lon", "Y-axis field name not header"},
      {VECTOR_POINT, "gauges;drop table gauges", "x_axis_field lon y_axis_field lat",
       "Invalid SQL identifier gauges;drop table gauges"},
      {VECTOR_POINT, "gauges", "x_axis_field lon,(select(1)) y_axis_field lat",
       "Invalid SQL identifier lon,(select(1))"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    h_.object_type = c.type;
    set(c.table, c.fields);
    orven_test::reset_user_msg();
    EXPECT_FALSE(load());
    // Option -1 marks a refusal by the function's own checks; an error from the server gives 512
    // below.
    EXPECT_EQ(user_msg.option, -1);
    EXPECT_STREQ(user_msg.function, "read_points");
    EXPECT_STREQ(user_msg.text, c.text);
    EXPECT_EQ(h_.number_of_points, 0);
  }
  // Two rows still there show that the drop inside the fourth case's table name did not run.
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".gauges"), "2");
  // A column that is not there: the server's report travels with code 512.
  h_.object_type = VECTOR_POINT;
  set("gauges", "x_axis_field longitude y_axis_field lat");
  EXPECT_FALSE(load());
  EXPECT_EQ(user_msg.option, 512);
  EXPECT_STREQ(user_msg.text, "select longitude, lat from gauges");
  EXPECT_STRNE(user_msg.esql_state, "");
  EXPECT_FALSE(pg_is_prepared("sid1"));
}

}  // namespace
