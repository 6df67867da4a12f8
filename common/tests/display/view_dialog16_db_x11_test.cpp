// The viewer dialog's colour-table list on the 16-bit TrueColor display
// (ORVEN_TEST_DISPLAY16): 32 levels a channel packed 5-6-5.
#include "view_dialog_host.h"

namespace {

using viewer_test::rgb;

class ViewDialog16 : public viewer_test::ViewDialogTest {
 protected:
  ViewDialog16() : ViewDialogTest("ORVEN_TEST_DISPLAY16") {}
};

TEST_F(ViewDialog16, ColourTableRowsRecolourTheRaster) {
  rainbow_dem();
  ASSERT_EQ(displa.bits_per_pixel, 16);
  open_section(5);
  Widget tables = find("view_dialog color_tables list");
  click_row(tables, 2);
  // value 10 halfway up the red ramp: (0 + 255 x 10/20) x 32/256 + 0.5
  EXPECT_EQ(colour(50, 30), (rgb{16, 0, 0}));
  EXPECT_EQ(colour(10, 90), (rgb{0, 0, 14}));  // 29: 255 x 9/20 on 32 levels
  click_row(tables, 1);
  const int g = static_cast<int>(display_level(10, 1, 34.0 / 256, 32));
  EXPECT_EQ(colour(50, 30), (rgb{g, g, g}));
}

}  // namespace
