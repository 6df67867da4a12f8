// The map layers on the 8-bit display (ORVEN_TEST_DISPLAY8), whose colour cells are read-write:
// rasters, vectors, points and the legend drawn from a real catalogue, pixels read back where the
// mapping puts them.
#include "support/layers_x11_support.h"

namespace {

class MapLayers8 : public layers_test::MapLayersBase {
 protected:
  void SetUp() override {
    const char *name = getenv("ORVEN_TEST_DISPLAY8");
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "no 8-bit display (ORVEN_TEST_DISPLAY8)";
    start(name, "zenkit_layers8_");
  }
};

TEST_F(MapLayers8, RastersDrawnInOrderMovedAndErased) {
  rasters_in_order();
}

TEST_F(MapLayers8, SurfaceRastersSharingCellsEachTakeTheirRange) {
  shared_cells_reload();
}

TEST_F(MapLayers8, FailedColourLoadIsTriedAgain) {
  failed_load_retried();
}

TEST_F(MapLayers8, VectorsStayOverRastersAndFollowTheirAttributes) {
  vectors_over_rasters();
}

TEST_F(MapLayers8, ProcessingCallbackAndHighlightedObject) {
  processing_and_highlight();
}

TEST_F(MapLayers8, PointSquaresAndBasinOutlets) {
  points_and_outlets();
}

TEST_F(MapLayers8, LegendRebuildsByModeAndKeepsWithinThePixmapLimit) {
  legend_states();
}

}  // namespace
