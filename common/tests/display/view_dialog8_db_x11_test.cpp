// The viewer dialog on the 8-bit PseudoColor display (ORVEN_TEST_DISPLAY8):
// a single plane only, composite controls insensitive, and the colour-table
// list recolouring through the colour cells.
#include "view_dialog_host.h"

namespace {

using viewer_test::rgb;

class ViewDialog8 : public viewer_test::ViewDialogTest {
 protected:
  ViewDialog8() : ViewDialogTest("ORVEN_TEST_DISPLAY8") {}
};

TEST_F(ViewDialog8, SingleModeOnlyAndTheCellsRecoloured) {
  rainbow_dem();
  ASSERT_EQ(displa.bits_per_pixel, 8);
  // section 6 stays in single mode with its lists and composite controls off
  Widget form = open_section(6);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(displa.raster_mode, 4);
  EXPECT_FALSE(sensitive(find("view_dialog raster products list")));
  EXPECT_FALSE(sensitive(find("view_dialog raster groups list")));
  EXPECT_FALSE(sensitive(find("view_dialog raster label")));
  EXPECT_FALSE(sensitive(find("view_dialog composite radio box")));
  EXPECT_FALSE(sensitive(find("DC")));
  EXPECT_FALSE(save_dialog_png(form, "view_dialog8_section_6").empty());
  // section 7: no enhancement controls on cells
  open_section(7);
  EXPECT_FALSE(sensitive(find("view_dialog detail radio box")));
  EXPECT_FALSE(sensitive(find("bright scroll bar")));
  EXPECT_TRUE(sensitive(find("view_dialog color_tables list")));
  // the table's row loads its colours into the cells; the grey ramp comes back
  Widget tables = find("view_dialog color_tables list");
  click_row(tables, 2);
  EXPECT_EQ(displa.color_table_header_index, 1);
  const rgb red = colour(50, 30), blue = colour(10, 90);  // values 10 and 29
  EXPECT_GT(red.red, 50);
  EXPECT_EQ(red.green, 0);
  EXPECT_GT(blue.blue, 50);
  EXPECT_EQ(blue.red, 0);
  click_row(tables, 1);
  EXPECT_EQ(displa.color_table_list_index, 1);
  const rgb grey = colour(50, 30);
  EXPECT_EQ(grey.red, grey.green);
  EXPECT_EQ(grey.green, grey.blue);
}

}  // namespace
