// Test support of the hydrograph library: a state seeded from text tables
// (no files), and the preparation steps' literal procedures, which the fast
// grid stages must match.
#ifndef ORVEN_HYDROGRAPH_FIXTURES_H
#define ORVEN_HYDROGRAPH_FIXTURES_H

#include "test_support.h"

#include <string>
#include <vector>

#include "hydrograph_external.h"
#include "hydrograph_internal.h"

namespace orven_test {

// Cell size and the north-west corner of the seeded rasters: on the equator,
// so that east-west lengths are 6378137 m times the angle in radians.
const double kSeedResolution = 0.01;
const double kSeedWest = 10.0;
const double kSeedNorth = 0.015;  // row 1 centres on the equator
const int32_t kSeedBasinNdv = -9999;
const int16_t kSeedFlowNdv = 255;
const int16_t kSeedSlopeNdv = -32768;

// Resets the state and lays a window of rows x columns cells over basin and
// flow rasters of (rows + 2) x (columns + 2) cells whose cell (0, 0) is the
// grid's north-west border cell: grid cell (i, j) is raster row i, column j.
// Allocates basin_map, flow_map, accum_map and slope_map filled with their
// no-data values; sentinel is left at `sentinel_value`.
void seed_window(int32_t rows, int32_t columns, int8_t sentinel_value);
// Grid index of window cell (row, column), both from 1.
int64_t cell(int32_t row, int32_t column);
// Fills window cells from a table: one text per row, numbers separated by
// blanks, "." for the no-data value.
void seed_basin(const std::vector<std::string> &rows);
void seed_flow(const std::vector<std::string> &rows);
void seed_slope(const std::vector<std::string> &rows);
// Raster-geometry checks of the state as a text table (for comparing).
std::string basin_table();
std::string flow_table();
std::string slope_table();
// Snapshot of the state's grids and report, for differential tests.
struct StateSnapshot {
  std::vector<int32_t> basin;
  std::vector<int16_t> flow;
  std::vector<double> accum;
  std::vector<int16_t> slope;
  bool result = false;
  std::string function, text;
  int32_t step = 0, option = 0;
};
StateSnapshot snapshot(bool result);
// Copies a snapshot's grids back into the state (same window).
void restore(const StateSnapshot &state);
// Area in square kilometres of a cell of each grid row, by the flow raster.
std::vector<double> seeded_row_areas();

// --- The literal procedures (grid stages, state in, state out) ---
Boolean literal_route_edited_cells(int32_t partner);
Boolean literal_accumulate_cells(const double *row_area, int32_t number_upstream,
                                 const double *upstream_area, const int32_t *entry_index,
                                 double blank);
Boolean literal_grade_flat_cells(int16_t default_slope, const double *row_area);

// The constant-velocity time map of slots 0 to 2 as written: every cell
// walked with a trace, its time the walk's length less the trace's first
// segment.  Fills map (time_ndv outside the basin) and the longest time.
Boolean literal_walk_time_map(double velocity, std::vector<double> *map, double *longest);

// The slope and accumulation map of slots 0 to 2 as written: a traced walk
// from every untimed cell, its segments timed backward from the end.
Boolean literal_maidment_walk_map(double mean_velocity, std::vector<double> *map, double *longest);

}  // namespace orven_test

#endif
