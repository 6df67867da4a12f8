// Small synthetic basin layers for the hydrograph's database tests, written
// with the project's raster and vector writers: a basin-number raster, a
// flow-direction raster registered in the fixture catalogue, a slope raster,
// basin outlines and the basin attribute table.  The rasters lie on the
// equator (the grid of the seeded state: cell (r, c) centred at
// 10.005 + 0.01 c east, -0.01 r north), so lengths and areas are known by
// hand.
#ifndef ORVEN_SYNTHETIC_BASIN_H
#define ORVEN_SYNTHETIC_BASIN_H

#include "catalogue_fixture.h"

#include <string>
#include <vector>

#include "hydrograph_fixtures.h"

namespace orven_test {

struct SyntheticBasin {
  int32_t id;
  int32_t ror_basin_id;
  int32_t down_basin_id;
  double total_area;
  int32_t outlet_row, outlet_column;  // raster cell of the discharge point
  // Outline: a rectangle on cell edges around raster rows first_row to
  // last_row and columns first_column to last_column.
  int32_t first_row, first_column, last_row, last_column;
};

struct SyntheticLayer {
  // Whole rasters as tables: numbers separated by blanks, "." for no data.
  std::vector<std::string> basin_numbers;  // 4-byte signed, no data -9999
  std::vector<std::string> flow;           // 1-byte unsigned, no data `flow_no_data`
  std::vector<std::string> slope;          // 2-byte signed, no data -32768
  std::vector<SyntheticBasin> basins;
  double flow_no_data = 255;
  double flow_resolution = kSeedResolution;  // another value puts the grids apart
};

// A catalogue test that writes synthetic basin layers.
class BasinLayerTest : public CatalogueTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the layer's files and table and registers its flow layer
  // ("test_flow", then "test_flow2" ... for further layers of the test);
  // leaves vheader_ read and slope_ read (not open).
  // Returns false after a test failure.
  bool write_layer(const SyntheticLayer &layer);

  vector_header vheader_;
  raster_header slope_;
  std::string attribute_table_ = "test_basins";
  std::string flow_layer_ = "test_flow";
  int layers_ = 0;
};

}  // namespace orven_test

#endif
