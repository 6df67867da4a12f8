// Grids for the delineation steps without a catalogue: a flow-direction
// raster, a DEM and a working basin raster written with the project's
// writers into a scratch directory and opened as the engine's working layers,
// with the RFC column intervals of each row.
#ifndef ORVEN_DELINEATION_GRID_H
#define ORVEN_DELINEATION_GRID_H

// gtest first: the X headers behind common_external.h define None.
#include "basin_world.h"

#include <string>
#include <vector>

namespace basin_test {

struct delineation_grid {
  int32_t rows = 0, columns = 0;
  // Row after row; flow no data 255, DEM no data -32768, basin no data 0.
  std::vector<double> flow, dem, basin;
  // For each row the RFC intervals as pairs of first and last column.
  std::vector<std::vector<int32_t>> rfc;

  world_grid geometry() const { return {rows, columns, -100.0, 40.0, 0.01}; }
};

// Writes the grid's rasters into dir and opens them: flow_header and
// dem_header for reading, basin_raster_header for reading and writing under
// raster_header_path; sets rfc_intervalss and rfc_number_intervalss.  Fails
// the test on any error.
void open_delineation_grid(const std::string &dir, const delineation_grid &grid);
// Closes the three rasters and frees the intervals.
void close_delineation_grid();

// The working basin raster's cells, row after row.
std::vector<double> basin_cells();
// Writes the cells into the working basin raster and sets its header range
// to theirs (1 to 1 without any, as a new basin layer has it).
void set_basin_cells(const std::vector<double> &cells);

}  // namespace basin_test

#endif
