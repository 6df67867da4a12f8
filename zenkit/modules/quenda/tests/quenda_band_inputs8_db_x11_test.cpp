// quenda as a program on the 8-bit PseudoColor display, one at a time with
// the other tests of that display: a polygon being drawn met by the wheel,
// each zoom key and each zoom they arm (support/quenda_band_inputs.h).
#include <cstdlib>

#include "quenda_band_inputs.h"

namespace {

using quenda_test::QuendaBandInputsTest;

TEST_F(QuendaBandInputsTest, TheWheelAndTheZoomKeysEndAPolygonCleanlyOnTheEightBitDisplay) {
  const char *display8 = getenv("ORVEN_TEST_DISPLAY8");
  if (display8 == nullptr || display8[0] == '\0') GTEST_SKIP() << "no 8-bit display";
  band_inputs_end_the_polygon(display8, "quenda_band_inputs_8bit");
}

}  // namespace
