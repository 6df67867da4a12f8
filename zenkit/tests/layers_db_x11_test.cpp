// The map layers on the 24-bit display: rasters, vectors, points and the
// legend drawn from a real catalogue, pixels read back where the mapping
// puts them.
#include "support/layers_x11_support.h"

namespace {

class MapLayers : public layers_test::MapLayersBase {
 protected:
  void SetUp() override { start("", "zenkit_layers_"); }
};

TEST_F(MapLayers, RastersDrawnInOrderMovedAndErased) {
  rasters_in_order();
}

TEST_F(MapLayers, SurfaceRastersSharingCellsEachTakeTheirRange) {
  shared_cells_reload();
}

TEST_F(MapLayers, FailedColourLoadIsTriedAgain) {
  failed_load_retried();
}

TEST_F(MapLayers, VectorsStayOverRastersAndFollowTheirAttributes) {
  vectors_over_rasters();
}

TEST_F(MapLayers, ProcessingCallbackAndHighlightedObject) {
  processing_and_highlight();
}

TEST_F(MapLayers, PointSquaresAndBasinOutlets) {
  points_and_outlets();
}

TEST_F(MapLayers, LegendLabelsPastThe32BitIntegersAreDrawnWhole) {
  labels_past_32_bits();
}

TEST_F(MapLayers, FarPointsAtDeepZoomLeaveTheNearSquareInPlace) {
  far_points_at_deep_zoom();
}

TEST_F(MapLayers, LegendRebuildsByModeAndKeepsWithinThePixmapLimit) {
  legend_states();
}

}  // namespace
