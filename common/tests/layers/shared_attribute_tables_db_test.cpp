// Shared attribute tables: registration and release against group rows that
// name the tables.
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue_fixture.h"

namespace {

// Exercises protect_table, which registers an attribute table in protected_tables when its first
// argument is 1 and releases it when that is 0; the second argument selects the raster or the
// vector header. A release unlists, drops or keeps the table, depending on its permanent flag and
// on how many group rows still name it. The helpers build that state with plain SQL and read it
// back afterwards. The headers r_ and v_ are zeroed before each test, which then sets just the
// names it needs.
class SharedTables : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    user_msg.destination = UM_NOWHERE;
    memset(&r_, 0, sizeof r_);
    memset(&v_, 0, sizeof v_);
    // Without this the raster's attribute table would be passed over and the release tests would
    // check nothing.
    r_.thematic = 1;
  }
  // Constructing a std::string from a null pointer is undefined, hence the empty string for no
  // message.
  std::string text() const { return user_msg.text ? user_msg.text : ""; }

  // A catalogue row pair whose group row names `table` in `column`.
  void user(const std::string &layer, const std::string &group, const std::string &column,
            const std::string &table) {
    // The product row goes in first because the group row carries the product_id it returns.
    std::string id = query_value("insert into " + schema() +
                                 ".product ( type , tabname , layer , status ) values ( 'raster' "
                                 ", '" +
                                 group + "' , '" + layer + "' , 1 ) returning product_id");
    exec("insert into " + schema() + "." + group + " ( product_id , gis_layer , " + column +
         " ) values ( " + id + " , '" + layer + "' , '" + table + "' )");
  }
  void attribute_table(const std::string &name) {
    exec("create table " + schema() + "." + name + " ( data_value integer , name text )");
  }
  bool exists(const std::string &name) {
    return query_value("select count ( * ) from pg_tables where schemaname = '" + schema() +
                       "' and tablename = '" + name + "'") == "1";
  }
  // With no matching row the result is an empty string, which the cases below use to mean "not
  // listed".
  std::string listed(const std::string &name) {
    return query_value("select permanent from " + schema() +
                       ".protected_tables where attribute_table = '" + name + "'");
  }

  raster_header r_;
  vector_header v_;
};

TEST_F(SharedTables, ReleaseCases) {
  struct Case {
    const char *what;
    const char *flag;  // nullptr: not listed
    int users;         // raster group rows naming the table
    bool kept;
    const char *listed_after;  // "" when no row
  };
  // With two users left the table is still shared and its row stays. With one it is no longer
  // shared, so the row goes but the table remains for that user. With none both go, unless
  // permanent is y.
  const Case cases[] = {
      {"unlisted, unused: dropped", nullptr, 0, false, ""},
      {"unlisted, used by another layer: kept", nullptr, 1, true, ""},
      {"shared, two users: unchanged", "n", 2, true, "n"},
      {"shared, one user: unlisted, kept", "n", 1, true, ""},
      {"shared, no user: dropped", "n", 0, false, ""},
      {"N counts as n", "N", 0, false, ""},
      {"permanent y: left alone", "y", 0, true, "y"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh table for each case, so that group rows left by earlier cases do not count as users.
    std::string table = "themes_" + std::to_string(n++);
    attribute_table(table);
    if (c.flag)
      exec("insert into " + schema() + ".protected_tables values ( '" + table + "' , '" + c.flag +
           "' )");
    // Users alternate between common_raster and df_dem, so the case with two users holds only if
    // the count covers both group tables.
    for (int u = 0; u < c.users; ++u)
      user(table + "_user_" + std::to_string(u), u % 2 ? "df_dem" : "common_raster",
           "attribute_table", table);
    r_.attribute_table = &table[0];
    EXPECT_TRUE(protect_table(0, 0, &r_, nullptr)) << text();
    EXPECT_EQ(exists(table), c.kept);
    EXPECT_EQ(listed(table), c.listed_after);
  }
}

TEST_F(SharedTables, CatalogueTablesAreNeverDropped) {
  for (const char *name : {"product", "protected_tables", "uf_flow"}) {
    SCOPED_TRACE(name);
    std::string table = name;
    r_.attribute_table = &table[0];
    // Keeping a catalogue table still counts as success; the message is the only sign that nothing
    // was released.
    EXPECT_TRUE(protect_table(0, 0, &r_, nullptr)) << text();
    EXPECT_TRUE(exists(name));
    EXPECT_EQ(text(), "Catalogue table " + table + " named as an attribute table is kept");
  }
}

TEST_F(SharedTables, RegistrationAndHeaderRules) {
  // Registering twice leaves one row; a vector's "Not applicable" arc table
  // is passed over.
  std::string arc = "Not applicable", object = "objects";
  v_.arc_attribute_table = &arc[0];
  v_.object_attribute_table = &object[0];
  ASSERT_TRUE(protect_table(1, 1, nullptr, &v_)) << text();
  ASSERT_TRUE(protect_table(1, 1, nullptr, &v_)) << text();
  // Joining all rows into one string proves three things together: one row after two
  // registrations, the flag n, and no entry for the arc table.
  EXPECT_EQ(query_value("select string_agg ( attribute_table || ':' || permanent , ',' ) from " +
                        schema() + ".protected_tables"),
            "objects:n");
  // This variant takes the name directly and must also find the existing row rather than add a
  // second.
  ASSERT_TRUE(protect_table_02(&object[0]));
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".protected_tables"), "1");

  // A header of the wrong kind missing.
  EXPECT_FALSE(protect_table(1, 0, nullptr, &v_));
  EXPECT_EQ(text(), "Null header pointer passed into function");
  // The id tells the two refusals apart: 1 for a missing raster header, 2 for a missing vector
  // header.
  EXPECT_EQ(user_msg.id, 1);
  EXPECT_FALSE(protect_table(0, 1, &r_, nullptr));
  EXPECT_EQ(user_msg.id, 2);

  // A name over 64 characters is refused before the database is asked.
  std::string long_name(65, 't');
  r_.attribute_table = &long_name[0];
  EXPECT_FALSE(protect_table(1, 0, &r_, nullptr));
  EXPECT_EQ(user_msg.id, 4);

  // A raster that is not thematic asks nothing of the database: with
  // protected_tables gone any question would fail.
  exec("drop table " + schema() + ".protected_tables");
  r_.thematic = 0;
  EXPECT_TRUE(protect_table(0, 0, &r_, nullptr));
  EXPECT_TRUE(protect_table(1, 0, &r_, nullptr));
  r_.thematic = 1;
  std::string table = "x";
  r_.attribute_table = &table[0];
  // The same release as before, now thematic, does fail. So the two successes above came from
  // skipping the database, not from a query that tolerates the missing table.
  EXPECT_FALSE(protect_table(0, 0, &r_, nullptr));
  EXPECT_EQ(user_msg.option, 506);
  EXPECT_EQ(text(), schema() + " protected_tables");
}

}  // namespace
