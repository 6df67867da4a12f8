// Layer lists for selection widgets: real Motif lists filled from a fixture
// catalogue on the throwaway cluster (each test in a schema of its own).
#include "catalogue_fixture.h"
#include "layer_fixture.h"
#include "x_fixture.h"

#include <Xm/Form.h>
#include <Xm/List.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;
using orven_test::quietly;

// Gives each test two realized scrolled lists, groups_ and layers_, beside the catalogue of the
// base fixture. The global displa, whose flags choose the kinds of tiles listed, is zeroed before
// and after each test so that no choice leaks into the next.
class LayerListTest : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // A skip or fatal failure inside the base SetUp returns only from that function, so it has to
    // be tested here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    if (orven_test::x_application() == nullptr) GTEST_SKIP() << "no X display";
    // Lets the unqualified table names used below resolve to this test's own schema.
    exec("set search_path to " + schema());
    top_ = XtVaAppCreateShell("lists", "OrvenTest", topLevelShellWidgetClass,
                              orven_test::x_display(), XmNwidth, 300, XmNheight, 300, NULL);
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top_, NULL);
    // XmCreateScrolledList returns the list, not the scrolled window around it, and leaves it
    // unmanaged until XtManageChild.
    groups_ = XmCreateScrolledList(form, const_cast<char *>("groups"), nullptr, 0);
    layers_ = XmCreateScrolledList(form, const_cast<char *>("layers"), nullptr, 0);
    XtManageChild(groups_);
    XtManageChild(layers_);
    XtRealizeWidget(top_);
    orven_test::pump_events();
    memset(&displa, 0, sizeof displa);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when top_ is still null. Destroying the shell
    // destroys both lists with it.
    if (top_ != nullptr) XtDestroyWidget(top_);
    memset(&displa, 0, sizeof displa);
    CatalogueTest::TearDown();
  }
  // A row of a group table and of product, straight into the tables.
  void layer(const std::string &table, const std::string &name, const std::string &type = "raster",
             const std::string &filter = "test", const std::string &comment = "",
             const std::string &object_type = "") {
    std::string product_table = table == "sm_post_processed" ? "sm_post_processed" : table;
    // Dollar quoting lets names, filters and comments hold an apostrophe, as "o'brien" does,
    // without escaping; they must not contain "$$" themselves. The filter is stored in product,
    // while the comment and object type go to the group table.
    exec("insert into product (type, tabname, layer, filter, status) values ('" + type + "', '" +
         product_table + "', $$" + name + "$$, $$" + filter + "$$, 1)");
    std::string columns = "gis_layer, type, create_comment";
    std::string values = "$$" + name + "$$, '" + type + "', $$" + comment + "$$";
    // The column is named only when a value is given, so a table without object_type can be filled
    // too.
    if (!object_type.empty()) {
      columns += ", object_type";
      values += ", '" + object_type + "'";
    }
    exec("insert into " + table + " (" + columns + ") values (" + values + ")");
  }
  void select_group(const char *description) {
    // The list finds the item by comparing compound strings, so the "LIST" tag must match the one
    // on the filled items. False keeps the selection from calling any callback.
    XmString item = XmStringCreate(const_cast<char *>(description), const_cast<char *>("LIST"));
    XmListSelectItem(groups_, item, False);
    XmStringFree(item);
  }
  Items items(Widget list) { return orven_test::list_items(list); }

  Widget top_ = nullptr, groups_ = nullptr, layers_ = nullptr;
};

TEST_F(LayerListTest, GroupsThatHoldLayersAreListedSorted) {
  layer("common_raster", "dem");
  layer("df_dem", "dem 2");
  layer("basin_vector", "basins", "vector");
  // Listed in table_descriptions, but its table does not exist.
  exec("insert into table_descriptions values ('ghost_table', 'r', 900, 'A ghost')");
  // Option -1 lists raster and vector groups together, 0 raster groups only and 1 vector groups
  // only. "A ghost" appears in none of them, and the missing table does not make the call fail.
  struct {
    int32_t option;
    Items expected;
  } cases[] = {
      {-1, {"Basin boundaries", "Common raster layers", "Digital elevation models"}},
      {0, {"Common raster layers", "Digital elevation models"}},
      {1, {"Basin boundaries"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option);
    XmListDeleteAllItems(groups_);
    ASSERT_TRUE(quietly([&] { return get_GIS_groups(c.option, groups_); }));
    EXPECT_EQ(items(groups_), c.expected);
  }
}

TEST_F(LayerListTest, LayersOfAGroupSortedAndFiltered) {
  // Added out of order to pin the sorting: numbers compare by value, so "2" precedes "10", and
  // letter case does not separate words, so "ABC" stays next to "abc" and ahead of "b2".
  for (const char *name : {"Zeta", "abc", "10", "b2", "ABC", "2"}) layer("common_raster", name);
  layer("common_raster", "quoted", "raster", "o'brien");
  layer("common_raster", "abc2", "raster", "other");
  // Must be a writable array, since the filter is trimmed where it stands.
  char all[] = " All ";
  ASSERT_TRUE(quietly([&] { return get_GIS_layers(0, all, layers_); }));
  EXPECT_STREQ(all, "All");  // trimmed in place
  EXPECT_EQ(items(layers_), (Items{"2", "10", "abc", "ABC", "abc2", "b2", "quoted", "Zeta"}));

  // "none" and an empty filter select the same layers as "All". A filter that matches nothing
  // still succeeds and leaves the list empty.
  struct {
    const char *filter;
    Items expected;
  } cases[] = {
      {"none", {"2", "10", "abc", "ABC", "abc2", "b2", "quoted", "Zeta"}},
      {"", {"2", "10", "abc", "ABC", "abc2", "b2", "quoted", "Zeta"}},
      {"other", {"abc2"}},
      {"o'brien", {"quoted"}},
      {"nothing", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.filter);
    XmListDeleteAllItems(layers_);
    std::string filter = c.filter;
    // Passing &filter[0] gives a writable pointer, which is valid for an empty string too, where
    // it points at the terminator.
    ASSERT_TRUE(quietly([&] { return get_GIS_layers(0, &filter[0], layers_); }));
    EXPECT_EQ(items(layers_), c.expected);
  }
  // Nothing is emptied: a second fill adds every name again.
  char other[] = "other";
  ASSERT_TRUE(quietly([&] { return get_GIS_layers(0, other, layers_); }));
  ASSERT_TRUE(quietly([&] { return get_GIS_layers(0, other, layers_); }));
  EXPECT_EQ(items(layers_), (Items{"abc2", "abc2"}));

  // One character over the limit of 64.
  std::string long_filter(65, 'f');
  EXPECT_FALSE(quietly([&] { return get_GIS_layers(0, &long_filter[0], layers_); }));
  EXPECT_STREQ(user_msg.text, "Filter name is too long (more than 64 characters)");
  EXPECT_FALSE(quietly([&] { return get_GIS_layers(777, all, layers_); }));
  EXPECT_STREQ(user_msg.text, "Product group table description not found for code 777");
  EXPECT_STREQ(user_msg.function, "get_GIS_layers");
  // A group table whose name is not an identifier is never pasted.
  exec("insert into table_descriptions values ('bad;name', 'r', 901, 'Bad')");
  EXPECT_FALSE(quietly([&] { return get_GIS_layers(901, all, layers_); }));
  EXPECT_STREQ(user_msg.text, "Invalid SQL identifier bad;name");
}

TEST_F(LayerListTest, ChosenGroupRefillsTheLayerList) {
  layer("common_raster", "dem");
  layer("basin_vector", "basins", "vector");
  ASSERT_TRUE(quietly([&] { return get_GIS_groups(-1, groups_); }));
  // The groups are listed but none is selected yet, which is an error and not an empty result.
  EXPECT_FALSE(quietly([&] { return get_GIS_group(groups_, layers_); }));
  EXPECT_STREQ(user_msg.text, "KARVEL product group not selected");

  // The stale entry proves that get_GIS_group empties the layer list before filling it, whereas
  // get_GIS_layers only appends.
  XmString stale = XmStringCreate(const_cast<char *>("stale"), const_cast<char *>("LIST"));
  XmListAddItem(layers_, stale, 0);
  XmStringFree(stale);
  select_group("Basin boundaries");
  ASSERT_TRUE(quietly([&] { return get_GIS_group(groups_, layers_); }));
  EXPECT_EQ(items(layers_), Items{"basins"});

  // A description no longer in the catalogue.
  exec("delete from product where layer = 'dem'");
  exec("delete from common_raster");
  // The widget still shows the old description. The group is looked up by that text, so once the
  // catalogue row is renamed the selection no longer leads to a code.
  exec("update table_descriptions set description = 'Renamed' where code = 0");
  select_group("Common raster layers");
  EXPECT_FALSE(quietly([&] { return get_GIS_group(groups_, layers_); }));
  EXPECT_STREQ(user_msg.text, "Product group table description not found");
}

TEST_F(LayerListTest, AreaLayersOfEveryVectorGroup) {
  // Only rows with object type "area" are wanted, so "rivers" is left out and the rest of both
  // vector tables ends up in one list.
  layer("basin_vector", "basins", "vector", "test", "", "area");
  layer("basin_vector", "rivers", "vector", "test", "", "line");
  layer("common_vector", "counties", "vector", "test", "", "area");
  exec("insert into table_descriptions values ('ghost_vectors', 'v', 902, 'Ghost vectors')");
  // The group without a table is passed over. That differs from the case below, where the table
  // exists but lacks a column and the whole call fails.
  ASSERT_TRUE(quietly([&] { return get_area_GIS_layers(layers_); }));
  EXPECT_EQ(items(layers_), (Items{"basins", "counties"}));

  // A vector group table without an object_type column: the table layer's report.
  exec("create table odd_vectors (gis_layer varchar(64))");
  exec("insert into table_descriptions values ('odd_vectors', 'v', 903, 'Odd vectors')");
  std::string output;
  EXPECT_FALSE(quietly([&] { return get_area_GIS_layers(layers_); }, &output));
  EXPECT_NE(output.find("object_type"), std::string::npos) << output;
}

TEST_F(LayerListTest, TileRunsMergedAndHiddenByKind) {
  orven_test::add_catalogue_group(conn_, schema(), {1005, "rusk_atm", "r", "RUSK Atmosphere"});
  // Eight digits of year, month, day and hour: this one is shown as "24-01-15 12".
  const std::string T = "24011512";  // target
  // Group 1099: tiles of input group 1005, runs of the four kinds.
  const std::string comment = "Input product group 1005";
  // Six tiles give three lines. In "sm1005L01" + T + "24011600R001C001" the parts after the
  // letters are the input group, the level, the target time and the step time. Tiles that differ
  // only in the row and column at the end share one description, and a final "A" adds "(Assim'd)".
  for (const std::string &name :
       {"sm1005L01" + T + "24011600R001C001", "sm1005L01" + T + "24011600R002C001",  // runs
        "sm1005L02" + T + "24011600R001C001", "sm1005L02" + T + "24011600R002C001",  // another base
        "sm1005L01" + T + "24011600R001C001A", "sm1005L01" + T + "24011600R002C001A"})
    layer("sm_post_processed", name, "raster tile", "test", comment);
  // Layers that are not of type "raster tile" are listed under their own names.
  layer("sm_post_processed", "plain layer", "raster", "test", comment);
  layer("sm_post_processed", "plain layer 2", "raster", "test", comment);

  // Both kinds have to be switched on here, since SetUp zeroed every flag.
  displa.modeled = displa.assimilated = 1;
  char all[] = "All";
  ASSERT_TRUE(quietly([&] { return get_GIS_layers_d(1099, all, layers_); }));
  const std::string level1 = "sm [Atmosphere] (Level 01). Target 24-01-15 12; Step 24-01-16 00";
  const std::string level2 = "sm [Atmosphere] (Level 02). Target 24-01-15 12; Step 24-01-16 00";
  EXPECT_EQ(items(layers_),
            (Items{"plain layer", "plain layer 2", level1, level1 + " (Assim'd)", level2}));

  // Assimilated tiles hidden; a second fill adds no equal description.
  displa.assimilated = 0;
  // The list is not emptied, so the plain names appear twice while a tile description already
  // present is not repeated. The assimilated line remains from the first fill: the flags decide
  // what is added, not what is already shown.
  ASSERT_TRUE(quietly([&] { return get_GIS_layers_d(1099, all, layers_); }));
  EXPECT_EQ(items(layers_), (Items{"plain layer", "plain layer", "plain layer 2", "plain layer 2",
                                   level1, level1 + " (Assim'd)", level2}));

  // A tile of group 1099 without its input group ends the fill.
  layer("sm_post_processed", "sm1005L03" + T + "24011600R001C001", "raster tile", "test",
        "no comment");
  // The input group is read from the creation comment. The 1005 inside the tile name does not
  // stand in for it.
  EXPECT_FALSE(quietly([&] { return get_GIS_layers_d(1099, all, layers_); }));
  EXPECT_STREQ(user_msg.text, "Fatal programming error encountered");
  EXPECT_STREQ(user_msg.function, "get_GIS_layers_d");
}

TEST_F(LayerListTest, GroupTilesAndTheirPostProcessedTiles) {
  orven_test::add_catalogue_group(conn_, schema(), {1005, "rusk_atm", "r", "RUSK Atmosphere"});
  const std::string T = "24011512";
  // A tile listed under its own group gets no bracketed group name, unlike the tiles of group
  // 1099.
  layer("rusk_atm", "atm1005L01" + T + "24011600R001C001", "raster tile");
  // The code in this name is 1006, not that of the group being listed, so the name is shown
  // without being turned into a description.
  layer("rusk_atm", "atm1006L01" + T + "24011600R001C001", "raster tile");  // as it stands
  // Stored in sm_post_processed, yet listed with group 1005 because its comment names that group.
  // The "T0024" part becomes "0024-hour Total".
  layer("sm_post_processed", "sm1005lA__T0024" + T + "24011600R001C001P", "raster tile", "test",
        "Input product group 1005");
  layer("sm_post_processed", "sm1006lA__T0024" + T + "24011600R001C001P", "raster tile", "test",
        "Input product group 1006");  // made from another group
  XmString stale = XmStringCreate(const_cast<char *>("stale"), const_cast<char *>("LIST"));
  XmListAddItem(layers_, stale, 0);
  XmStringFree(stale);

  // The second flag admits the post-processed tile whose name ends in "P"; modeled covers the
  // group's own tile.
  displa.modeled = displa.post_processed_modeled = 1;
  exec("update table_descriptions set description = 'Atmosphere layers' where code = 1005");
  XmString item =
      XmStringCreate(const_cast<char *>("Atmosphere layers"), const_cast<char *>("LIST"));
  // The group list was never filled in this test, so the entry is added by hand with the
  // description just stored in the catalogue.
  XmListAddItem(groups_, item, 0);
  XmListSelectItem(groups_, item, False);
  XmStringFree(item);
  int32_t code = 0;
  // Besides replacing the stale entry, the call hands back the code of the chosen group.
  ASSERT_TRUE(quietly([&] { return get_GIS_group_d(groups_, layers_, &code); }));
  EXPECT_EQ(code, 1005);
  EXPECT_EQ(items(layers_), (Items{"atm (Level 01). Target 24-01-15 12; Step 24-01-16 00",
                                   "atm1006L01" + T + "24011600R001C001",
                                   "sm (0024-hour Total). Target 24-01-15 12; Step 24-01-16 00"}));

  // Filters: a group above 799 may not filter; others filter by parameter.
  char filter[] = "o'brien";
  EXPECT_FALSE(quietly([&] { return get_GIS_layers_d(1005, filter, layers_); }));
  EXPECT_STREQ(user_msg.text, "Fatal programming error encountered");
  layer("common_raster", "kept", "raster", "o'brien");
  // get_GIS_layers_d appends, so the earlier entries have to go before the result can be compared.
  XmListDeleteAllItems(layers_);
  ASSERT_TRUE(quietly([&] { return get_GIS_layers_d(0, filter, layers_); }));
  EXPECT_EQ(items(layers_), Items{"kept"});
}

TEST_F(LayerListTest, DescriptionsOfInputGroupsAreCached) {
  orven_test::add_catalogue_group(conn_, schema(), {1005, "rusk_atm", "r", "RUSK Atmosphere"});
  orven_test::add_catalogue_group(conn_, schema(), {1015, "snow_soil", "r", "Snow Model Soil"});
  // The cache is held by the caller: a count and two arrays that start empty, grow as new input
  // groups are met, and are freed at the end of the test.
  int32_t number = 0;
  int32_t *codes = nullptr;
  char *descriptions = nullptr;
  char tiles[512];
  const std::string T = "2401151224011600A";
  // For group 1015 the level is worded as a depth, so L02 reads "20 cm depth" and L00 further down
  // reads "Surface".
  ASSERT_TRUE(get_GIS_layers_d_01(1, 1015, ("sm1015L02" + T).c_str(), tiles, &number, &codes,
                                  &descriptions));
  EXPECT_STREQ(tiles, "sm [Soil] (20 cm depth). Target 24-01-15 12; Step 24-01-16 00 (Assim'd)");
  ASSERT_TRUE(get_GIS_layers_d_01(1, 1005, ("sm1005L02" + T).c_str(), tiles, &number, &codes,
                                  &descriptions));
  // One entry for each distinct input group, 1015 and 1005.
  EXPECT_EQ(number, 2);
  // Taken from the cache, not the catalogue, the second time.
  exec("delete from table_descriptions where code = 1015");
  // With the row deleted a catalogue lookup would fail, so success proves that the cache answered,
  // and the count stays at 2.
  ASSERT_TRUE(get_GIS_layers_d_01(1, 1015, ("sm1015L00" + T).c_str(), tiles, &number, &codes,
                                  &descriptions));
  EXPECT_STREQ(tiles, "sm [Soil] (Surface). Target 24-01-15 12; Step 24-01-16 00 (Assim'd)");
  EXPECT_EQ(number, 2);
  // Group 1077 is in neither the cache nor the catalogue, so the lookup fails.
  EXPECT_FALSE(quietly([&] {
    return get_GIS_layers_d_01(1, 1077, ("sm1077L00" + T).c_str(), tiles, &number, &codes,
                               &descriptions);
  }));
  EXPECT_STREQ(user_msg.text, "Product group table description not found for code 1077");
  free(codes);
  free(descriptions);
}

}  // namespace
