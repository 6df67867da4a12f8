// Test support of the land-cover and segmental time maps: their per-cell
// walks as written (a traced walk per cell, its segments timed in order),
// which the fast maps must match, and the layers they read: land-cover
// rasters on the seeded grid and river arcs.
#ifndef ORVEN_CHANNEL_TIME_WALKS_H
#define ORVEN_CHANNEL_TIME_WALKS_H

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hydrograph_fixtures.h"

namespace orven_test {

// Land-cover map of slots 0 to 2: every basin cell walked with a trace; each
// segment timed in the cell holding its midpoint at its land-use K-factor
// until a channel cell, at ch_factor from there on.  Map values from the
// centre, the longest time from the upstream edge.
Boolean literal_landcover_walk_map(int32_t num_uses, const int32_t *codes, const double *factors,
                                   double ch_factor, const int8_t *channel,
                                   std::vector<double> *map, double *longest);

// The walk of window cell (i, j) alone: its map value and its time from
// the upstream edge.
Boolean literal_landcover_cell(int32_t i, int32_t j, int32_t num_uses, const int32_t *codes,
                               const double *factors, double ch_factor, const int8_t *channel,
                               double *value, double *full);

// Segmental map of slots 0 to 2: two walks per basin cell (from the upstream
// edge and from the centre), overland for divide metres, then swale, then
// channel; slots 0 and 1 test the longest path against the divide.
Boolean literal_segmental_walk_map(int8_t slot, double divide, double ol, double sw, double ch,
                                   const int8_t *channel, std::vector<double> *map,
                                   double *longest);

// The two walks of window cell (i, j): the map value, the time from the
// upstream edge and the path length from there.
Boolean literal_segmental_cell(int32_t i, int32_t j, double divide, double ol, double sw, double ch,
                               const int8_t *channel, double *value, double *full,
                               double *path_length);

// The slope and accumulation walk of window cell (i, j) over its whole
// trace, backward, the cells other than (i, j) that `timed` gives a value
// (hours at mean_velocity) taken as timed before it: the value of (i, j) at
// mean_velocity, with the cell area of its own row.  It is the map value of
// a cell that its own walk times.
Boolean literal_maidment_cell(int32_t i, int32_t j, double mean_factor, double mean_velocity,
                              const double *timed, double *value);

// A land-cover raster (4-byte signed, no data -9999) with the seeded grid's
// geometry: the table gives raster rows 1 to map_rows and columns 1 to
// map_columns ("." for no data); the border rows and columns hold 0.
// `resolution` other than 0 replaces both resolutions.  Leaves `header`
// read, not open.  False after a test failure.
bool write_cover_raster(const std::string &header_path, const std::vector<std::string> &rows,
                        raster_header *header, double resolution = 0);

// A line layer of arcs (x, y vertex lists); status 2 marks a deleted arc.
// Leaves `header` with the files' paths, not open.
bool write_river_arcs(const std::string &base,
                      const std::vector<std::pair<uint8_t, std::vector<double>>> &arcs,
                      vector_header *header);

// A random prepared basin of 1 to 9 rows and columns: most cells drain
// toward a random outlet, some anywhere (codes 0 to 18, 10 added to some),
// a tenth left out; slopes 1 to 40 (with negative_slopes, one cell in
// twenty below 0); accumulations summed along the flow (random where a
// cycle leaves them blank); basin_map set on the basin cells.  True when
// every accumulation was summed.
bool random_basin(std::mt19937 &engine, bool negative_slopes);

}  // namespace orven_test

#endif
