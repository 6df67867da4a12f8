// pg_dump started with an argument vector against the throwaway cluster.
#include <string>

#include "test_support.h"

namespace {

using orven_test::read_file;

class PgDumpTableSchema : public orven_test::DatabaseTest {
 protected:
  std::string dump(const char *table, const char *database_name, Boolean separate = False,
                   int32_t *result = nullptr) {
    std::string file = dir_.file("schema $(touch pwned).sql");
    int32_t code =
        pg_dump_table_schema(schema().c_str(), table, file.c_str(), database_name, separate);
    if (result) *result = code;
    return read_file(file);
  }
  orven_test::ScratchDir dir_;
};

TEST_F(PgDumpTableSchema, DumpsExactlyTheNamedTable) {
  exec("create table " + schema() + ".gauges (id integer, name text)");
  exec("create table " + schema() + ".\"a*b\" (star integer)");
  exec("create table " + schema() + ".axb (other integer)");
  exec("create table " + schema() + ".\"q\"\"t\" (quoted integer)");

  // An unquoted name folds to lower case, as it would pasted into the line.
  int32_t result = -1;
  std::string text = dump("GAUGES", database_name().c_str(), False, &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(text.find("CREATE TABLE"), std::string::npos);
  EXPECT_NE(text.find(schema() + ".gauges"), std::string::npos);

  // Pattern characters are the name's own: only "a*b", not axb.
  text = dump("a*b", database_name().c_str());
  EXPECT_NE(text.find("star integer"), std::string::npos);
  EXPECT_EQ(text.find("other integer"), std::string::npos);

  text = dump("q\"t", database_name().c_str());
  EXPECT_NE(text.find("quoted integer"), std::string::npos);

  EXPECT_FALSE(orven_test::file_exists(dir_.file("pwned")));
}

// A database name is a name: "=" does not make it connection options.
TEST_F(PgDumpTableSchema, DatabaseNameIsNotAConnectionString) {
  exec("create table " + schema() + ".gauges (id integer)");
  int32_t result = 0;
  std::string options = "dbname=" + database_name() + " application_name=x";
  dump("gauges", options.c_str(), False, &result);
  EXPECT_NE(result, 0);
  dump("gauges", "no_such_database_here", False, &result);
  EXPECT_NE(result, 0);
  dump("no_such_table", database_name().c_str(), False, &result);
  EXPECT_NE(result, 0);
}

// A failed dump says why in pg_dump's own words, after its exit status.
TEST_F(PgDumpTableSchema, FailureGivesPgDumpsReason) {
  exec("create table " + schema() + ".gauges (id integer)");
  const std::string file = dir_.file("schema.sql");
  std::string reason;
  EXPECT_NE(pg_dump_table_schema(schema().c_str(), "gauges", file.c_str(), "no_such_database_here",
                                 False, &reason),
            0);
  EXPECT_EQ(reason.rfind("pg_dump exited with status 1: pg_dump: error: ", 0), 0u) << reason;
  EXPECT_NE(reason.find("no_such_database_here"), std::string::npos) << reason;
  EXPECT_EQ(pg_dump_table_schema(schema().c_str(), "gauges", file.c_str(), database_name().c_str(),
                                 False, &reason),
            0);
  EXPECT_EQ(reason, "");
}

}  // namespace
