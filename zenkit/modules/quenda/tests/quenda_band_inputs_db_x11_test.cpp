// quenda as a program on a 24-bit display: a polygon being drawn met by the
// wheel, each zoom key and each zoom they arm (support/quenda_band_inputs.h).
#include "quenda_band_inputs.h"

namespace {

using quenda_test::QuendaBandInputsTest;

TEST_F(QuendaBandInputsTest, TheWheelAndTheZoomKeysEndAPolygonCleanly) {
  band_inputs_end_the_polygon("", "quenda_band_inputs");
}

}  // namespace
