// The program's database connection through the application keys DATABASE
// and SCHEMA on the throwaway cluster: opened, kept, replaced, refused,
// closed; the schema before and after connecting; a refused search path.
#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xinternal.h"
#include "zenkit.h"

namespace {

using orven_test::StdoutCapture;

// One application for the program (no display: it is never torn down).
ADDR application() {
  static ADDR app = nullptr;
  static char program[] = "database_db_test";
  static char *argv[] = {program, nullptr};
  if (app == nullptr) {
    StdoutCapture quiet;
    app = init_application(nullptr, "Database Test", 1, argv);
    quiet.stop();
  }
  return app;
}

tAPPLICA *app_record() {
  return static_cast<tXWINDOW *>(application())->papp;
}

class ConnectionTest : public orven_test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exec("create table " + schema() + ".gauges (id integer)");
    exec("insert into " + schema() + ".gauges values (1), (2), (3)");
  }
  void TearDown() override {
    tAPPLICA *app = app_record();
    StdoutCapture quiet;
    if (app->pDatabase != nullptr) xfree_xdatabase(app->pwin);
    quiet.stop();
    app->pSchema = str_free(app->pSchema);
    current_schema[0] = '\0';
    DatabaseTest::TearDown();
  }
  // Rows of the fixture's table through the program's connection and path.
  int32_t gauges() {
    int32_t rows = -1;
    StdoutCapture quiet;
    Boolean ok = table_count_rows(0, "gauges", "*", nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                  0, &rows);
    quiet.stop();
    return ok ? rows : -1;
  }
};

TEST_F(ConnectionTest, OpenedWithTheSchemaAndKept) {
  ADDR app = application();
  // A schema stored before the connection takes effect when it opens.
  ASSERT_EQ(set_application_data(app, "SCHEMA", schema().c_str()), 0);
  EXPECT_EQ(current_schema, schema());
  EXPECT_EQ(database[0], '\0');
  ASSERT_EQ(set_application_data(app, "DATABASE", database_name().c_str()), 0);
  EXPECT_EQ(database, database_name());
  EXPECT_STREQ(static_cast<char *>(get_application_info(app, "DATABASE")), database_name().c_str());
  EXPECT_STREQ(static_cast<char *>(get_application_info(app, "SCHEMA")), schema().c_str());
  EXPECT_EQ(gauges(), 3);

  // The same name again keeps the connection: a transaction begun on it
  // is still open afterwards.
  ASSERT_TRUE(database_begin_work());
  ASSERT_EQ(set_application_data(app, "DATABASE", database_name().c_str()), 0);
  StdoutCapture quiet;
  EXPECT_TRUE(database_lock_table(1, "gauges"));
  quiet.stop();
  EXPECT_TRUE(database_rollback_work());

  // No value closes it; the schema stays stored.
  EXPECT_EQ(set_application_data(app, "DATABASE", nullptr), 0);
  EXPECT_EQ(app_record()->pDatabase, nullptr);
  EXPECT_EQ(database[0], '\0');
  EXPECT_EQ(current_schema, schema());
}

TEST_F(ConnectionTest, SchemaAfterConnectingAndTheSameAgain) {
  ADDR app = application();
  ASSERT_EQ(set_application_data(app, "DATABASE", database_name().c_str()), 0);
  EXPECT_EQ(gauges(), -1);  // not on the path yet
  ASSERT_EQ(set_application_data(app, "SCHEMA", schema().c_str()), 0);
  EXPECT_EQ(gauges(), 3);
  EXPECT_EQ(set_application_data(app, "SCHEMA", schema().c_str()), 0);
  EXPECT_EQ(gauges(), 3);
  // NULL changes nothing
  EXPECT_EQ(xinit_xschema(app_record()->pwin, nullptr), 1);
  EXPECT_EQ(current_schema, schema());
}

TEST_F(ConnectionTest, RefusedSearchPathKeepsThePreviousSchema) {
  ADDR app = application();
  ASSERT_EQ(set_application_data(app, "DATABASE", database_name().c_str()), 0);
  ASSERT_EQ(set_application_data(app, "SCHEMA", schema().c_str()), 0);
  StdoutCapture capture;
  EXPECT_EQ(set_application_data(app, "SCHEMA", "bad name"), -1);
  // A retry is refused again: the refused name was never taken as set.
  EXPECT_EQ(set_application_data(app, "SCHEMA", "bad name"), -1);
  std::string out = capture.stop();
  std::string once =
      "Unable to set search path\nDatabase name " + database_name() + "\nSQL error code 22023\n";
  EXPECT_EQ(out, once + once);
  EXPECT_STREQ(app_record()->pSchema, schema().c_str());
  EXPECT_EQ(current_schema, schema());
  EXPECT_EQ(gauges(), 3);
}

TEST_F(ConnectionTest, ASchemaTheServerRefusesClosesANewConnection) {
  ADDR app = application();
  ASSERT_EQ(set_application_data(app, "SCHEMA", "bad name"), 0);  // stored, no connection
  StdoutCapture capture;
  EXPECT_EQ(set_application_data(app, "DATABASE", database_name().c_str()), -1);
  std::string out = capture.stop();
  EXPECT_NE(out.find("Unable to set search path"), std::string::npos) << out;
  EXPECT_EQ(app_record()->pDatabase, nullptr);
  EXPECT_EQ(database[0], '\0');
}

TEST_F(ConnectionTest, AnotherNameReplacesAndAFailedOneLeavesNone) {
  ADDR app = application();
  ASSERT_EQ(set_application_data(app, "DATABASE", database_name().c_str()), 0);
  ASSERT_EQ(set_application_data(app, "DATABASE", "postgres"), 0);
  EXPECT_STREQ(database, "postgres");
  std::string long_name = "no_such_database_" + std::string(60, 'z');
  StdoutCapture capture;
  EXPECT_EQ(set_application_data(app, "DATABASE", long_name.c_str()), -1);
  std::string out = capture.stop();
  std::string cut = long_name.substr(0, 64);
  EXPECT_EQ(
      out.rfind("Unable to open database\nDatabase name " + cut + "\nSQL error code 3D000\n", 0),
      0u)
      << out;
  EXPECT_EQ(app_record()->pDatabase, nullptr);
  EXPECT_EQ(database[0], '\0');
}

TEST_F(ConnectionTest, ClosingWithoutADatabaseIsReported) {
  tXWINDOW *main = app_record()->pwin;
  StdoutCapture capture;
  EXPECT_EQ(xfree_xdatabase(main), 0);
  EXPECT_EQ(xinit_xdatabase(main, nullptr), 0);
  EXPECT_EQ(xinit_xdatabase(nullptr, "x"), 0);
  EXPECT_EQ(capture.stop(),
            "Unrecoverable Error in xfree_xdatabase\n2\n"
            "Unrecoverable Error in xinit_xdatabase\nProgrammer Error\n");
}

// The tear-down of an application closes its connection (a display is
// needed for an application that can be torn down).
TEST_F(ConnectionTest, TearDownClosesTheConnection) {
  const char *display = getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
  char program[] = "teardown";
  char *argv[] = {program, nullptr};
  StdoutCapture quiet;
  ADDR other = init_application(nullptr, "Tear Down", 1, argv);
  ASSERT_EQ(set_application_data(other, "TITLE", "Tear Down"), 0);  // Xt initialised
  ASSERT_EQ(set_application_data(other, "DATABASE", database_name().c_str()), 0);
  EXPECT_EQ(database, database_name());
  free_application(other);
  quiet.stop();
  EXPECT_EQ(database[0], '\0');
  EXPECT_EQ(gauges(), -1);
}

}  // namespace
