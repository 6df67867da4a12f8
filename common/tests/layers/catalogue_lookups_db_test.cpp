// Catalogue lookups on a fixture catalogue: lookups for use see valid layers
// only, lookups for management every layer.
#include <cstring>
#include <string>

#include "catalogue_fixture.h"

namespace {

// Compares the catalogue lookups on three small rasters: alpha and beta are valid layers of group
// 0, and gamma is registered in group 204 as not valid. SetUp writes the header files, registers
// the layers and keeps their identifiers for the tests. Most lookups return true even when nothing
// is found and tell it through their outputs, so outputs are often preset to values that must
// change or must stay. Real failures return false and leave their report in user_msg, which text()
// reads.
class CatalogueLookups : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Reports are not shown anywhere; the tests read them from user_msg itself.
    user_msg.destination = UM_NOWHERE;
    // The files come first, so that each layer is registered with a header that already exists.
    for (const char *name : {"alpha", "beta", "gamma"})
      ASSERT_TRUE(orven_test::write_test_raster(data_file(std::string(name) + ".hdr"), 2, 3));
    alpha_ = register_layer(0, "alpha", data_file("alpha.hdr"), true, "dem");
    beta_ = register_layer(0, "beta", data_file("beta.hdr"), true, "dem");
    gamma_ = register_layer(204, "gamma", data_file("gamma.hdr"), false);
    ASSERT_GT(alpha_, 0);
    ASSERT_GT(beta_, 0);
    ASSERT_GT(gamma_, 0);
  }
  std::string text() const { return user_msg.text ? user_msg.text : ""; }

  int32_t alpha_ = -1, beta_ = -1, gamma_ = -1;
};

TEST_F(CatalogueLookups, ManagementSeesEveryStatusUseOnlyValid) {
  int32_t id = 0;
  // Sized with one place for the terminating null: 18 characters for a table name and 64 for a
  // filter.
  char type[17], table[19], filter[65];
  // Starting at 9 proves that the zeros expected below were written by the call.
  int16_t fate = 9, status = 9;
  double modified = 0;
  ASSERT_TRUE(get_layer_info("gamma", &id, type, table, filter, &fate, &modified, &status));
  EXPECT_EQ(id, gamma_);
  EXPECT_STREQ(type, "raster");
  EXPECT_STREQ(table, "uf_flow");  // char(18) in product: the padding is trimmed
  EXPECT_STREQ(filter, "Not applicable");
  EXPECT_EQ(fate, 0);
  EXPECT_EQ(status, 0);
  EXPECT_GT(modified, 20200101000000.0);

  char path[ORVEN_PATH_SIZE];
  char name[ORVEN_NAME_SIZE] = "gamma";
  ASSERT_TRUE(get_GIS_file(name, path));
  EXPECT_EQ(path, data_file("gamma.hdr"));

  char layer[65] = "x";
  ASSERT_TRUE(get_code_info(gamma_, layer, nullptr, nullptr, nullptr, nullptr, nullptr, &status));
  EXPECT_STREQ(layer, "gamma");

  // Lookups for use: a layer of status 0 is not there.
  ASSERT_TRUE(get_layer_code("gamma", &id));
  EXPECT_EQ(id, -1);
  // Preset so that the empty string can only come from the lookup. The same is done for table and
  // layer below.
  strcpy(type, "x");
  ASSERT_TRUE(get_layer_type("gamma", type));
  EXPECT_STREQ(type, "");
  strcpy(table, "x");
  ASSERT_TRUE(get_layer_table("gamma", table));
  EXPECT_STREQ(table, "");
  strcpy(layer, "x");
  ASSERT_TRUE(get_code_layer(gamma_, layer));
  EXPECT_STREQ(layer, "");

  // ... and a valid one is.
  ASSERT_TRUE(get_layer_code("beta", &id));
  EXPECT_EQ(id, beta_);
  ASSERT_TRUE(get_layer_table("beta", table));
  EXPECT_STREQ(table, "common_raster");
  ASSERT_TRUE(get_layer_type("beta", type));
  EXPECT_STREQ(type, "raster");
  ASSERT_TRUE(get_code_layer(beta_, layer));
  EXPECT_STREQ(layer, "beta");
  int32_t group = 0;
  ASSERT_TRUE(get_layer_group_code("beta", &group));
  // 0 is an ordinary group code, so an absent layer cannot be signalled by it; for gamma the
  // function returns false with a report instead.
  EXPECT_EQ(group, 0);
  EXPECT_FALSE(get_layer_group_code("gamma", &group));
  EXPECT_EQ(text(), "Layer gamma not found");
}

TEST_F(CatalogueLookups, NotFoundOutputs) {
  int32_t id = 5;
  char type[17] = "x", table[19] = "x", filter[65] = "x", layer[65] = "x";
  // Nonzero start values show which outputs a lookup without a result resets: get_layer_info
  // clears modified and status but leaves fate alone.
  int16_t fate = 7, status = 7;
  double modified = 7;
  ASSERT_TRUE(get_layer_info("nothing", &id, type, table, filter, &fate, &modified, &status));
  EXPECT_EQ(id, -1);
  EXPECT_STREQ(type, "");
  EXPECT_STREQ(table, "");
  EXPECT_STREQ(filter, "");
  EXPECT_EQ(fate, 7);  // unchanged
  EXPECT_EQ(modified, 0);
  EXPECT_EQ(status, 0);
  // Optional outputs may be left out.
  ASSERT_TRUE(get_layer_info("alpha", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(id, alpha_);

  // Preset again because get_code_info differs from get_layer_info here: it leaves modified as it
  // was when the code is unknown.
  modified = 3;
  ASSERT_TRUE(get_code_info(99999, layer, type, table, filter, &fate, &modified, &status));
  EXPECT_STREQ(layer, "");
  EXPECT_EQ(modified, 3);
  EXPECT_EQ(status, 0);

  char description[256] = "x";
  int32_t code = 5;
  ASSERT_TRUE(get_table_info("no_such_group", type, &code, description));
  EXPECT_EQ(code, -1);
  EXPECT_STREQ(type, "");
  EXPECT_STREQ(description, "");
  ASSERT_TRUE(get_table_info("basin_vector", type, &code, description));
  EXPECT_STREQ(type, "v");
  EXPECT_EQ(code, 301);
  EXPECT_STREQ(description, "Basin boundaries");

  char group_table[65] = "x";
  ASSERT_TRUE(get_group_code_info(4242, group_table, type, description));
  EXPECT_STREQ(group_table, "");
  ASSERT_TRUE(get_group_code_info(206, group_table, type, description));
  EXPECT_STREQ(group_table, "accumulation");
  EXPECT_STREQ(type, "r");

  ASSERT_TRUE(get_description_info("Flow directions", group_table, type, &code));
  EXPECT_STREQ(group_table, "uf_flow");
  EXPECT_EQ(code, 204);
  // 255 characters is the longest description accepted, so this is searched and simply not found,
  // while 256 is refused in the input checks.
  ASSERT_TRUE(get_description_info(std::string(255, 'd').c_str(), group_table, type, &code));
  EXPECT_EQ(code, -1);
}

TEST_F(CatalogueLookups, InputChecks) {
  struct Case {
    const char *what;
    // A plain function pointer, which only a lambda without captures converts to. The long strings
    // are static for that reason, since a lambda can use them without capturing.
    bool (*call)();
    int32_t option;
    const char *function;
  };
  // Both strings are one character over their limits, 64 for names and 255 for descriptions and
  // patterns.
  static std::string long_name(65, 'n');
  static std::string long_text(256, 'd');
  const Case cases[] = {
      {"layer of 65",
       [] {
         return (bool)get_layer_info(long_name.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
       },
       302, "get_layer_info"},
      {"table of 65",
       [] { return (bool)get_table_info(long_name.c_str(), nullptr, nullptr, nullptr); }, 302,
       "get_table_info"},
      {"description of 256",
       [] { return (bool)get_description_info(long_text.c_str(), nullptr, nullptr, nullptr); }, 302,
       "get_description_info"},
      {"pattern of 256",
       [] {
         char l[65];
         return (bool)get_layer_name(long_text.c_str(), l);
       },
       302, "get_layer_name"},
      {"null table argument", [] { return (bool)get_layer_table("alpha", nullptr); }, -1,
       "get_layer_table"},
      {"null pattern",
       [] {
         char l[65];
         return (bool)get_layer_name(nullptr, l);
       },
       -1, "get_layer_name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(user_msg.option, c.option);
    EXPECT_STREQ(user_msg.function, c.function);
  }
  // Belongs to the last case of the table, the null pattern; adding a case after it changes what
  // this line sees.
  EXPECT_STREQ(user_msg.text, "NULL pointer passed in as argument");
}

TEST_F(CatalogueLookups, LayerNameByPattern) {
  char layer[65] = "x";
  ASSERT_TRUE(get_layer_name("a", layer));  // alpha, beta and gamma hold an "a"
  EXPECT_STREQ(layer, "alpha");
  // The pattern is a regular expression: the caret ties the b to the start of the name.
  ASSERT_TRUE(get_layer_name("^b", layer));
  EXPECT_STREQ(layer, "beta");
  ASSERT_TRUE(get_layer_name("mm", layer));  // only gamma, not valid
  EXPECT_STREQ(layer, "");
  ASSERT_TRUE(get_layer_name("A", layer));  // case-sensitive
  EXPECT_STREQ(layer, "");
}

TEST_F(CatalogueLookups, HeaderPaths) {
  // Leading blanks: found, and the caller's name is trimmed.
  char name[65] = "  alpha\t";
  char path[ORVEN_PATH_SIZE] = "";
  ASSERT_TRUE(get_GIS_file(name, path)) << text();
  EXPECT_STREQ(name, "alpha");
  EXPECT_EQ(path, data_file("alpha.hdr"));

  struct Case {
    const char *name;
    const char *message;
  };
  // Removes the row in the group's table but leaves beta in the product table, which produces the
  // third message below.
  exec("delete from " + schema() + ".common_raster where gis_layer = 'beta'");
  const Case cases[] = {
      {"   ", "GIS layer name is expected"},
      {"nothing", "GIS layer nothing not found"},
      {"beta", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh writable copy for each case, because get_GIS_file trims the name it is given.
    char buffer[65];
    strcpy(buffer, c.name);
    EXPECT_FALSE(get_GIS_file(buffer, path));
    EXPECT_STREQ(user_msg.function, "get_GIS_file");
    std::string expected = c.message ? c.message
                                     : "Layer beta missing from " + schema() +
                                           " common_raster table. Not inserted or removed "
                                           "properly. Layer should be removed from product table.";
    EXPECT_EQ(text(), expected);
  }

  // get_GIS_file_01 gives an empty path for a missing row, and refuses a
  // table that is not a plain name before it reaches a statement.
  char layer[65] = "beta", table[65] = "common_raster";
  // Preset so that the empty path must have been written by the call, which succeeds although
  // beta's row is gone.
  strcpy(path, "x");
  ASSERT_TRUE(get_GIS_file_01(layer, table, beta_, path));
  EXPECT_STREQ(path, "");
  struct Bad {
    const char *layer;
    const char *table;
    const char *message;
  };
  // The third table name has 19 characters, one over the limit. The last one is short enough to
  // pass the length check and is refused for its characters.
  const Bad bad[] = {
      {"  ", "common_raster", "Layer name is expected"},
      {"beta", " ", "Table name is expected for beta"},
      {"beta", "a_table_of_nineteen", "Table name is too long for beta (more than 18 characters)"},
      {"beta", "x;drop table y", "Invalid SQL identifier x;drop table y"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.table);
    strcpy(layer, b.layer);
    strcpy(table, b.table);
    EXPECT_FALSE(get_GIS_file_01(layer, table, beta_, path));
    EXPECT_EQ(text(), b.message);
  }
  // All three layers remain in the product table: the refused name ran no statement, and the
  // earlier delete touched only common_raster.
  EXPECT_EQ(query_value("select count ( * ) from " + schema() + ".product"), "3");
}

}  // namespace
