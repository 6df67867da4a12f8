// Theme tables of thematic rasters on the real server: built, found equal,
// and refused for an extra or a changed row.
#include "database_fixture.h"
#include "layer_fixture.h"

#include <climits>
#include <vector>

namespace {

using orven_test::quietly;

// Each test drives build_raster_table through build, then asks the server itself what it left
// behind, so a table is judged by its rows and not only by the return value. The steps within a
// test build on each other: the comparisons in the first one need the twelve rows its first call
// stored.
class ThemeTableTest : public orven_test::SessionTest {
 protected:
  // Names in slots of 65 bytes, as the callers hand them over.
  Boolean build(const char *table, std::vector<int32_t> values, std::vector<std::string> names,
                unsigned char *built, int32_t count = INT32_MIN) {
    // Name k starts at byte 65 * k, so the third starts at 130. The zero fill ends each name, and
    // the spare slot keeps the buffer non-empty when there are no names.
    std::vector<char> slots(65 * (names.size() + 1), '\0');
    for (size_t k = 0; k < names.size(); ++k) snprintf(&slots[65 * k], 65, "%s", names[k].c_str());
    std::string name = table;
    return quietly([&] {
      // INT32_MIN means "as many as there are values", which leaves 0 and negative counts free to
      // be passed as test input.
      return build_raster_table(&name[0],
                                count != INT32_MIN ? count : static_cast<int32_t>(values.size()),
                                values.data(), slots.data(), built);
    });
  }
};

TEST_F(ThemeTableTest, BuiltFoundEqualAndRefusedWhenDifferent) {
  const std::vector<int32_t> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<std::string> names;
  for (int32_t v : values) names.push_back("  class " + std::to_string(v) + " ");
  // Neither 0 nor 1, so the check for 1 shows that the call set it.
  unsigned char built = 9;
  ASSERT_TRUE(build("soil_themes", values, names, &built)) << user_msg.text;
  EXPECT_EQ(built, 1);
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".soil_themes"), "12");
  // The blanks around "  class 11 " are gone, and the column pads the 8 characters left to 64 with
  // 56 blanks.
  EXPECT_EQ(query_value("select name from " + schema() + ".soil_themes where data_value = 11"),
            std::string("class 11") + std::string(56, ' '));
  EXPECT_EQ(
      query_value("select column_name from information_schema.columns where table_schema = '" +
                  schema() + "' and ordinal_position = 1 and table_name = 'soil_themes'"),
      "data_value");

  // The same pairs in another order: found equal, nothing built.
  std::vector<int32_t> reversed(values.rbegin(), values.rend());
  // Both lists are turned round, so each value keeps its own name.
  std::vector<std::string> reversed_names(names.rbegin(), names.rend());
  ASSERT_TRUE(build("soil_themes", reversed, reversed_names, &built)) << user_msg.text;
  EXPECT_EQ(built, 0);

  const std::string invalid =
      "Table " + std::string(current_schema) + " soil_themes exists but contains invalid data";
  // One pair fewer than rows, a changed name, a pair used twice.
  std::vector<int32_t> fewer(values.begin(), values.end() - 1);
  std::vector<std::string> fewer_names(names.begin(), names.end() - 1);
  std::vector<std::string> changed = names;
  // Index 4 belongs to value 5; one added full stop is enough to differ.
  changed[4] = "class 5.";
  std::vector<int32_t> twice = values;
  // Still twelve pairs, each of them in the table, but value 2 is missing: neither the count nor a
  // lookup of each pair would show it.
  twice[1] = 1;
  std::vector<std::string> twice_names = names;
  twice_names[1] = names[0];
  struct {
    std::vector<int32_t> values;
    std::vector<std::string> names;
  } cases[] = {{fewer, fewer_names}, {values, changed}, {twice, twice_names}};
  for (const auto &c : cases) {
    EXPECT_FALSE(build("soil_themes", c.values, c.names, &built));
    EXPECT_EQ(std::string(user_msg.text), invalid);
    EXPECT_EQ(built, 0);
  }
  // Now the table has the surplus, 13 rows against 12 pairs.
  exec("insert into " + schema() + ".soil_themes values (13, 'extra')");
  EXPECT_FALSE(build("soil_themes", values, names, &built));
  EXPECT_EQ(std::string(user_msg.text), invalid);
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".soil_themes"), "13");  // kept
}

TEST_F(ThemeTableTest, CountsAndLayouts) {
  unsigned char built = 9;
  // A count of zero succeeds without creating a table.
  EXPECT_TRUE(build("nothing", {}, {}, &built, 0));
  EXPECT_EQ(query_value("select count(*) from information_schema.tables where table_name = "
                        "'nothing' and table_schema = '" +
                        schema() + "'"),
            "0");
  // The count is refused although a usable pair comes with it.
  EXPECT_FALSE(build("nothing", {1}, {"a"}, &built, -2));
  EXPECT_STREQ(user_msg.text, "Invalid number of fields");

  // An existing table of another layout is not a theme table.
  exec("create table " + schema() + ".odd ( name character(64), data_value integer )");
  // The column names are familiar but stand in the other order; a built table has data_value
  // first.
  EXPECT_FALSE(build("odd", {1}, {"a"}, &built));
  EXPECT_EQ(std::string(user_msg.text),
            "Table " + std::string(current_schema) + " odd exists but contains invalid data");
}

}  // namespace
