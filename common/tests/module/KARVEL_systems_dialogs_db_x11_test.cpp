// The layer dialogs on the test display against a catalogue of the test's
// own: layers written by the project's writers, choices and buttons
// clicked through XTest, lists read back from the widgets.
#include "karvel_window_fixture.h"

#include <Xm/TextF.h>

#include "KARVEL_systems_layer_dialogs.h"

namespace {

using items = std::vector<std::string>;

class LayerDialogs : public karvel_test::KarvelWindow {
 protected:
  void SetUp() override {
    KarvelWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    layer_world();
  }

  void rasters(const items &names) {
    for (const std::string &name : names) raster(name);
  }

  static void type(Widget box, const std::string &text) {
    XmTextFieldSetString(box, const_cast<char *>(text.c_str()));
  }
  static items listed(Widget list) { return orven_test::list_items(list); }
  std::string catalogue() {
    return query_value("select string_agg ( layer , ',' order by layer ) from " + schema() +
                       ".product");
  }
};

TEST_F(LayerDialogs, RemoveRefusalsAndOtherListsFollow) {
  rasters({"r1", "r2", "r3", "r4", "r5", "r6"});
  const std::string vector_path = group_file(1, "v1.hdr");
  ASSERT_TRUE(orven_test::write_test_vector(vector_path));
  ASSERT_GT(register_layer(1, "v1", vector_path), 0);

  KARVEL_systems_05(nullptr, nullptr, nullptr);
  KARVEL_systems_07(nullptr, nullptr, nullptr);
  KARVEL_systems_08(nullptr, nullptr, nullptr);
  KARVEL_systems_09(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  ASSERT_NE(remove_bb, nullptr);
  const items six = {"r1", "r2", "r3", "r4", "r5", "r6"};
  EXPECT_EQ(listed(remove_groups), (items{"Common Raster Layers", "Common vector layers"}));
  EXPECT_EQ(listed(uncompress_groups), (items{"Common Raster Layers"}));
  for (Widget list : {remove_layers, rename_layers, compress_layers, uncompress_layers})
    EXPECT_EQ(listed(list), six);
  EXPECT_EQ(remove_group, 1);
  EXPECT_EQ(remove_open, 1);
  std::string title;
  {
    char *value = nullptr;
    XtVaGetValues(XtParent(remove_bb), XmNtitle, &value, NULL);
    title = value != nullptr ? value : "";
  }
  EXPECT_EQ(title, "KARVEL Systems Remove GIS Layer");

  // Nothing chosen; then the layer chosen in the compress dialog too.
  std::string out = press(remove_bb, "Remove");
  EXPECT_TRUE(has(out, "GIS layer has not been selected")) << out;
  EXPECT_TRUE(has(out, "KARVEL_systems_05_03")) << out;
  choose(remove_layers, 2);
  choose(compress_layers, 2);
  EXPECT_EQ(remove_layer_p, 2);
  out = press(remove_bb, "Remove");
  EXPECT_TRUE(has(out, "GIS layer is in use by another option")) << out;
  EXPECT_EQ(catalogue(), "r1,r2,r3,r4,r5,r6,v1");

  // The 3rd goes while rename has the 5th: it becomes the 4th.
  choose(remove_layers, 3);
  choose(rename_layers, 5);
  EXPECT_EQ(box(rename_text1), "r5");
  out = press(remove_bb, "Remove");
  EXPECT_TRUE(has(out, "GIS layer \"r3\" removed")) << out;
  const items five = {"r1", "r2", "r4", "r5", "r6"};
  for (Widget list : {remove_layers, rename_layers, compress_layers, uncompress_layers})
    EXPECT_EQ(listed(list), five);
  EXPECT_EQ(remove_layer_p, 0);
  EXPECT_EQ(rename_layer_p, 4);
  EXPECT_EQ(compress_layer, 2);
  EXPECT_EQ(catalogue(), "r1,r2,r4,r5,r6,v1");
  picture(remove_bb, "karvel_remove_layer");

  // Compress: a note for the raster; Dismiss and reopen keep the lists.
  out = press(compress_bb, "Compress");
  EXPECT_TRUE(has(out, "GIS raster layer \"r2\" compressed")) << out;
  press(compress_bb, "Dismiss");
  EXPECT_EQ(compress_open, 0);
  EXPECT_EQ(compress_layer, 0);
  KARVEL_systems_08(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  EXPECT_EQ(compress_open, 1);
  EXPECT_EQ(listed(compress_layers), five);
  EXPECT_EQ(compress_group, 1);

  // A vector layer: nothing done, nothing said.
  choose(compress_groups, 2);
  EXPECT_EQ(listed(compress_layers), (items{"v1"}));
  choose(compress_layers, 1);
  out = press(compress_bb, "Compress");
  EXPECT_FALSE(has(out, "compressed")) << out;
  EXPECT_FALSE(has(out, "Function")) << out;
}

TEST_F(LayerDialogs, ListsKeptRightAfterAnotherProgramChangedTheCatalogue) {
  rasters({"r1", "r2", "r3", "r4", "r5", "r6"});
  KARVEL_systems_05(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  // Another program removes r2; the compress dialog is filled afterwards.
  exec("delete from " + schema() + ".common_raster where product_id = ( select product_id from " +
       schema() + ".product where layer = 'r2' )");
  exec("delete from " + schema() + ".product where layer = 'r2'");
  KARVEL_systems_08(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  EXPECT_EQ(listed(remove_layers), (items{"r1", "r2", "r3", "r4", "r5", "r6"}));
  EXPECT_EQ(listed(compress_layers), (items{"r1", "r3", "r4", "r5", "r6"}));

  // r4 is 4th in one list and 3rd in the other: still in use.
  choose(compress_layers, 3);
  choose(remove_layers, 4);
  std::string out = press(remove_bb, "Remove");
  EXPECT_TRUE(has(out, "GIS layer is in use by another option")) << out;

  // r3 goes: the compress list loses r3 (not its 3rd item, r4), and its
  // choice stays on r4.
  choose(remove_layers, 3);
  out = press(remove_bb, "Remove");
  EXPECT_TRUE(has(out, "GIS layer \"r3\" removed")) << out;
  EXPECT_EQ(listed(compress_layers), (items{"r1", "r4", "r5", "r6"}));
  EXPECT_EQ(compress_layer, 2);
  EXPECT_EQ(list_item_text(compress_layers, compress_layer), "r4");
  EXPECT_EQ(catalogue(), "r1,r4,r5,r6");
}

TEST_F(LayerDialogs, CopyAndRenameBoxesAndUpkeep) {
  rasters({"a1", "b2", "c3", "d4", "e5"});
  KARVEL_systems_03(nullptr, nullptr, nullptr);
  KARVEL_systems_05(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  ASSERT_NE(copy_bb, nullptr);
  EXPECT_FALSE(XtIsSensitive(copy_text3));
  EXPECT_FALSE(XtIsSensitive(copy_label3));

  // A raster chosen: its name and file; no table.
  choose(remove_layers, 4);
  choose(copy_layers, 1);
  EXPECT_EQ(box(copy_text1), "a1");
  EXPECT_EQ(box(copy_text2), "a1");
  EXPECT_EQ(box(copy_text3), " ");
  EXPECT_FALSE(XtIsSensitive(copy_text3));

  // Input errors change nothing.
  type(copy_text1, "b1");
  type(copy_text2, "");
  std::string out = press(copy_bb, "Copy");
  EXPECT_TRUE(has(out, "GIS layer name is expected")) << out;
  EXPECT_TRUE(has(out, "KARVEL_systems_03_03")) << out;
  type(copy_text1, std::string(65, 'n'));
  type(copy_text2, "b1");
  out = press(copy_bb, "Copy");
  EXPECT_TRUE(has(out, "GIS layer name is too long (more than 64 characters)")) << out;
  EXPECT_EQ(catalogue(), "a1,b2,c3,d4,e5");

  // Cancel brings the chosen name back.
  press(copy_bb, "Cancel");
  EXPECT_EQ(box(copy_text1), "a1");

  // A copy sorted to 2: the remove dialog's 4th becomes its 5th.
  type(copy_text1, "b1");
  type(copy_text2, "b1");
  out = press(copy_bb, "Copy");
  EXPECT_EQ(catalogue(), "a1,b1,b2,c3,d4,e5") << out;
  const items six = {"a1", "b1", "b2", "c3", "d4", "e5"};
  EXPECT_EQ(listed(copy_layers), six);
  EXPECT_EQ(listed(remove_layers), six);
  EXPECT_EQ(copy_layer_p, 2);
  EXPECT_EQ(remove_layer_p, 5);
  EXPECT_EQ(list_item_text(remove_layers, remove_layer_p), "d4");
  EXPECT_TRUE(orven_test::file_exists(group_file(0, "b1.hdr")));
  picture(copy_bb, "karvel_copy_layer");

  // The copy is still chosen in the copy dialog: in use there.
  KARVEL_systems_07(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  choose(rename_layers, 2);
  out = press(rename_bb, "Rename");
  EXPECT_TRUE(has(out, "GIS layer is in use by another option")) << out;
  press(copy_bb, "Dismiss");
  EXPECT_EQ(copy_open, 0);
  EXPECT_EQ(copy_layer_p, 0);

  // Rename: unchanged names do nothing and say nothing.
  choose(rename_layers, 1);
  orven_test::pump_events();
  choose(remove_layers, 4);
  choose(rename_layers, 2);
  EXPECT_EQ(box(rename_text1), "b1");
  out = press(rename_bb, "Rename");
  EXPECT_FALSE(has(out, "renamed")) << out;
  EXPECT_FALSE(has(out, "Function")) << out;
  // The 2nd renamed to a name that sorts 6th: the remove dialog's 4th is 3rd.
  type(rename_text1, "e9");
  type(rename_text2, "e9");
  out = press(rename_bb, "Rename");
  EXPECT_TRUE(has(out, "GIS layer \"b1\" renamed")) << out;
  const items renamed = {"a1", "b2", "c3", "d4", "e5", "e9"};
  for (Widget list : {rename_layers, remove_layers, copy_layers}) EXPECT_EQ(listed(list), renamed);
  EXPECT_EQ(rename_layer_p, 6);
  EXPECT_EQ(remove_layer_p, 3);
  EXPECT_EQ(list_item_text(remove_layers, remove_layer_p), "c3");
  EXPECT_EQ(catalogue(), "a1,b2,c3,d4,e5,e9");
  EXPECT_TRUE(orven_test::file_exists(group_file(0, "e9.hdr")));
  picture(rename_bb, "karvel_rename_layer");

  // Dismiss empties the name box and forgets the choice.
  press(rename_bb, "Dismiss");
  EXPECT_EQ(rename_open, 0);
  EXPECT_EQ(rename_layer_p, 0);
  EXPECT_EQ(box(rename_text1), " ");
}

TEST_F(LayerDialogs, CopyOfAVectorLayerShowsItsTable) {
  const std::string path = group_file(1, "wells.hdr");
  ASSERT_TRUE(orven_test::write_test_vector(path, "wells_table"));
  ASSERT_GT(register_layer(1, "wells", path), 0);
  raster("r1");
  KARVEL_systems_03(nullptr, nullptr, nullptr);
  orven_test::pump_events();
  choose(copy_groups, 2);
  EXPECT_EQ(copy_group, 2);
  EXPECT_EQ(listed(copy_layers), (items{"wells"}));
  choose(copy_layers, 1);
  EXPECT_TRUE(XtIsSensitive(copy_text3));
  EXPECT_EQ(box(copy_text3), "wells_table");
  // Back to the rasters: the boxes are blank, the choice gone.
  choose(copy_groups, 1);
  EXPECT_EQ(copy_layer_p, 0);
  EXPECT_EQ(box(copy_text1), " ");
}

}  // namespace
