// The layer dialogs' plain rules: list upkeep by name, the in-use rule and
// the archived layer product file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KARVEL_systems_lists.h"

namespace {

using items = std::vector<std::string>;

// Selected positions count from 1, and 0 means nothing is selected. new_name is read for 'n'
// alone; the other rows pass an empty string.
struct upkeep_case {
  const char *what;
  items before;
  int32_t selected_before;
  char operation;  // 'r' removed, 'a' added, 'n' renamed
  const char *name;
  const char *new_name;
  items after;
  int32_t selected_after;
};

TEST(LayerListUpkeep, FollowsRemovalCopyAndRenameByName) {
  // Kept in sorted order, since an added or renamed item is expected at its sorted place and not
  // at the end.
  const items five = {"a1", "b2", "c3", "d4", "e5"};
  // The selection has to stay on the same name while positions shift. With b2 renamed to f7,
  // removing position 2 moves d4 from 4 to 3, and inserting at 6 lies behind it, so 3 remains.
  // With d4 renamed to a0, the insert at 1 pushes a1 from 1 to 2.
  const std::vector<upkeep_case> cases = {
      {"the 3rd removed: the 5th becomes 4", five, 5, 'r', "c3", "", {"a1", "b2", "d4", "e5"}, 4},
      {"removed after the selection", five, 2, 'r', "d4", "", {"a1", "b2", "c3", "e5"}, 2},
      {"nothing selected stays so", five, 0, 'r', "a1", "", {"b2", "c3", "d4", "e5"}, 0},
      {"a name the list lacks changes nothing", five, 4, 'r', "zz", "", five, 4},
      // Another program removed b2 after this list was filled: by position
      // the item at 2 (c3, still in the catalogue) would go.
      {"lists that disagree: the right item goes",
       {"a1", "c3", "d4", "e5"},
       3,
       'r',
       "c3",
       "",
       {"a1", "d4", "e5"},
       2},
      {"the selected item gone leaves nothing selected",
       five,
       3,
       'r',
       "c3",
       "",
       {"a1", "b2", "d4", "e5"},
       0},
      {"a copy sorted to 2 moves the 4th to 5",
       five,
       4,
       'a',
       "b1",
       "",
       {"a1", "b1", "b2", "c3", "d4", "e5"},
       5},
      {"a copy after the selection",
       five,
       2,
       'a',
       "f6",
       "",
       {"a1", "b2", "c3", "d4", "e5", "f6"},
       2},
      {"a copy into an empty list", {}, 0, 'a', "x", "", {"x"}, 0},
      {"case-blind order, numbers first",
       {"10", "Alpha", "gamma"},
       3,
       'a',
       "beta",
       "",
       {"10", "Alpha", "beta", "gamma"},
       4},
      {"a copy the list holds already", five, 4, 'a', "c3", "", five, 4},
      {"a rename from 2 to 6 moves the 4th to 3",
       {"a1", "b2", "c3", "d4", "e5", "f6"},
       4,
       'n',
       "b2",
       "f7",
       {"a1", "c3", "d4", "e5", "f6", "f7"},
       3},
      {"a rename forward past the selection",
       five,
       1,
       'n',
       "d4",
       "a0",
       {"a0", "a1", "b2", "c3", "e5"},
       2},
      {"the renamed layer stays selected",
       five,
       2,
       'n',
       "b2",
       "z9",
       {"a1", "c3", "d4", "e5", "z9"},
       5},
      {"a rename the list did not hold adds the new name",
       {"a1", "c3"},
       2,
       'n',
       "b2",
       "b3",
       {"a1", "b3", "c3"},
       3},
  };
  for (const upkeep_case &c : cases) {
    vector_layer_list list(c.before);
    int32_t selected = c.selected_before;
    if (c.operation == 'r') layer_list_removed(&list, &selected, c.name);
    if (c.operation == 'a') layer_list_added(&list, &selected, c.name);
    if (c.operation == 'n') layer_list_renamed(&list, &selected, c.name, c.new_name);
    // The items and the position are checked apart, because a right list with a stale position
    // would make the next action hit another layer.
    EXPECT_EQ(list.items(), c.after) << c.what;
    EXPECT_EQ(selected, c.selected_after) << c.what;
  }
}

TEST(LayerListUpkeep, InUseComparesGroupDescriptionAndLayerName) {
  // The first entry stands for a dialog with a group but no layer chosen. It equals the pair asked
  // for in the fourth check, which must still be false: an empty layer name is not in use.
  const std::vector<layer_choice> others = {
      {"Common Raster Layers", ""}, {"Common Raster Layers", "dem"}, {"Rivers", "main"}};
  EXPECT_TRUE(layer_in_use({"Common Raster Layers", "dem"}, others));
  EXPECT_FALSE(layer_in_use({"Common Raster Layers", "slope"}, others));
  EXPECT_FALSE(layer_in_use({"Rivers", "dem"}, others));  // same name, other group
  EXPECT_FALSE(layer_in_use({"Common Raster Layers", ""}, others));
  EXPECT_FALSE(layer_in_use({"Common Raster Layers", "dem"}, {}));
}

// id is the return value of parse_product_file: 0 for a line that parses, otherwise the number of
// the check that failed.
struct product_case {
  const char *what;
  std::string text;
  int32_t id;
};

TEST(ProductFile, FieldsSizesAndStepIds) {
  // Pairs at the limit and one past it: 64 for the table, 255 for the layer name, 256 for the
  // header path. The slash counts, so path256 is 1 + 255 characters.
  const std::string table64(64, 't'), table65(65, 't'), name255(255, 'n'), name256(256, 'n');
  const std::string path256 = "/" + std::string(255, 'p'), path257 = "/" + std::string(256, 'p');
  // Five bars are needed, the last one closing the header. "raster|t|l|f|h" has four, so the
  // header stays open and gives 11. Text after the fifth bar is ignored. Only the first line
  // counts: in "raster|t|l|f\n|h|" the filter is left without its bar, hence 9.
  const std::vector<product_case> cases = {
      {"whole", "raster|common_raster|dem|All|/data/dem.hdr|\n", 0},
      {"blanks trimmed, any case", " Raster Tile | t |  l | f | /x/y.hdr |rest\nmore", 0},
      {"no line break", "raster|t|l|f|/h.hdr|", 1},
      {"empty", "", 1},
      {"no bar after the type", "raster\n", 2},
      {"type too long", std::string(256, 'r') + "|t|l|f|h|\n", 3},
      {"type not known", "image|t|l|f|h|\n", 4},
      {"no bar after the table", "vector|t\n", 5},
      {"table of 64", "vector|" + table64 + "|l|f|h|\n", 0},
      {"table of 65", "vector|" + table65 + "|l|f|h|\n", 6},
      {"four bars only", "raster|t|l|f|h\n", 11},
      {"no bar after the layer", "raster|t|l\n", 7},
      {"layer of 255", "raster|t|" + name255 + "|f|h|\n", 0},
      {"layer of 256", "raster|t|" + name256 + "|f|h|\n", 8},
      {"no bar after the filter", "raster|t|l|f\n", 9},
      {"filter of 65", "raster|t|l|" + table65 + "|h|\n", 10},
      {"header of 256", "raster|t|l|f|" + path256 + "|\n", 0},
      {"header of 257", "raster|t|l|f|" + path257 + "|\n", 12},
      {"a bar on the second line is no field", "raster|t|l|f\n|h|\n", 9},
  };
  for (const product_case &c : cases) {
    // Declared inside the loop so that no case sees fields filled by the one before.
    product_file_fields fields;
    EXPECT_EQ(parse_product_file(c.text.data(), c.text.size(), &fields), c.id) << c.what;
  }
  product_file_fields fields;
  const std::string text = " Raster Tile | t |  l 1 | f | /x/y.hdr |rest\n";
  // Stops here on failure, as the fields below mean something only after a successful parse.
  ASSERT_EQ(parse_product_file(text.data(), text.size(), &fields), 0);
  EXPECT_STREQ(fields.type, "Raster Tile");
  EXPECT_STREQ(fields.table, "t");
  // Blanks are trimmed at the ends alone; the one inside the layer name stays.
  EXPECT_STREQ(fields.layer, "l 1");
  EXPECT_STREQ(fields.filter, "f");
  EXPECT_STREQ(fields.header, "/x/y.hdr");
  // Both raster spellings share kind 1, vector is 255, and 0 stands for an unknown type, whatever
  // the letter case.
  EXPECT_EQ(product_file_kind("RASTER"), 1);
  EXPECT_EQ(product_file_kind("raster tile"), 1);
  EXPECT_EQ(product_file_kind("Vector"), 255);
  EXPECT_EQ(product_file_kind("image"), 0);
}

}  // namespace
