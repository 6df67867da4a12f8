// The demonstration region: one small generated forecast centre that the map
// programs start on for a new user.  Its terrain, flow directions and rivers
// are made here (seeded, so every run gives the same region); the layers are
// written with the project's raster and vector writers, registered in the
// catalogue, and its basin layer is delineated by the basin engine itself.
//
// The layer names come from the configuration file the programs read, so
// that the region is registered under exactly the names they look for.
#ifndef ORVEN_DEMO_REGION_H
#define ORVEN_DEMO_REGION_H

#include "basin_include.h"
#include "common_external.h"

#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// The grid: rows run south from the north-west corner (west, north); square
// cells of `resolution` degrees.
// ---------------------------------------------------------------------------
struct demo_grid {
  int32_t rows;
  int32_t columns;
  double west;
  double north;
  double resolution;

  double x(int32_t column) const { return west + (column + 0.5) * resolution; }
  double y(int32_t row) const { return north - (row + 0.5) * resolution; }
  int64_t cells() const { return static_cast<int64_t>(rows) * columns; }
  int64_t index(int32_t row, int32_t column) const {
    return static_cast<int64_t>(row) * columns + column;
  }
};

// The region every run makes: 300 x 400 cells of 0.005 degrees (about
// 500 m), 2 degrees of longitude by 1.5 of latitude.
extern const demo_grid DEMO_REGION_GRID;
extern const uint32_t DEMO_REGION_SEED;

// --- demo_terrain.cpp ---
// The terrain grids, row after row.  Elevations are depression-filled whole
// metres; flow directions are the basin engine's codes 1 to 8 (every cell
// drains, through the grid, off one of its edges, most of it through one
// outlet on the south edge); accumulation is the area in square kilometres
// draining through a cell, the cell included; slope is in whole percent and
// aspect in whole clockwise degrees from north (360 where the surface is
// flat).
struct demo_terrain {
  demo_grid grid;
  std::vector<int16_t> elevation;
  std::vector<uint8_t> flow;
  std::vector<double> accumulation;
  std::vector<int16_t> slope;
  std::vector<int16_t> aspect;
};
// Makes the terrain of a grid from a seed: the same seed gives the same
// terrain.  Linear in the cells but for the priority queue of the filling
// (n log n).
void demo_terrain_make(const demo_grid &grid, uint32_t seed, demo_terrain *terrain);

// --- demo_rivers.cpp ---
// One reach of the river network: the cells from a channel head or a
// confluence down to the next confluence (whose cell ends the line too) or
// off the grid.
struct demo_reach {
  int32_t id;                  // arc identifier, from 1
  int32_t downstream_id;       // the reach it joins, 0 when it leaves the grid
  int32_t order;               // Strahler order
  std::vector<double> line;    // x, y pairs from upstream to downstream
  std::vector<int64_t> cells;  // its cells in the same order (the joining cell excluded)
  double length_km;            // length of its line
  double sum_drain_length_km;  // its length and that of every reach above it
  double terminus_km;          // from its downstream end to where the network leaves the grid
};
// The reaches of every cell draining at least `threshold_km2`, in the order
// of their identifiers (heads first, so every reach comes before the one it
// joins).
std::vector<demo_reach> demo_rivers_trace(const demo_terrain &terrain, double threshold_km2);
// Channel threshold of the region's river layer, square kilometres.
extern const double DEMO_RIVER_THRESHOLD_KM2;

// --- demo_outlets.cpp ---
// Where the region's basins are delineated, in order: the heads of the
// largest tributaries first, then the main river inside the forecast
// centre's boundary, so that the last basin holds the others.
struct demo_outlet {
  int32_t row;
  int32_t column;
  std::string name;    // SHEF identifier
  std::string ch5_id;  // COMS Handbook 5 identifier
};
std::vector<demo_outlet> demo_outlets_choose(const demo_terrain &terrain,
                                             const std::vector<demo_reach> &reaches);
// The forecast centre's boundary: a closed ring (x, y pairs) a few cells
// inside the grid; and the two state boundaries that split the grid.
std::vector<double> demo_rfc_ring(const demo_grid &grid);
std::vector<std::vector<double>> demo_state_rings(const demo_grid &grid);
extern const char *const DEMO_STATE_NAMES[2];

// --- demo_settings.cpp ---
// What the region is registered as: the database and schema the programs
// use, the forecast centre's name and the layer names of the configuration.
struct demo_region_settings {
  std::string database = "orven";
  std::string schema;
  std::string rfc;           // RFC: the forecast centre's object name
  std::string rfcs;          // RFCS: its boundary layer
  std::string states;        // STATES
  std::string elevation;     // ELEVATION
  std::string flow;          // FLOWDIRECTION
  std::string accumulation;  // ACCUMULATION
  std::string slope;         // SLOPE
  std::string aspect;        // ASPECT
  std::string rivers;        // RIVERS
  std::string basins;        // BASINS
};
// Reads the settings from a configuration file of KEY = value lines (the
// toolkit's reader).  A key missing from the file, or a layer or schema name
// that is no plain SQL name, is reported and gives false.
bool demo_region_read_settings(const char *path, demo_region_settings *settings);

// --- demo_region.cpp ---
// The record of a new basin of the region at the centre of cell (row,
// column) of the grid, on the configured flow and river layers, for the
// engine's delineate_basin: identifiers, forecast centre, the point as
// picked and as adjusted, the reach it lies on (0 for none).
void demo_region_basin_record(const demo_region_settings &settings, const demo_grid &grid,
                              int32_t row, int32_t column, const char *name, const char *ch5_id,
                              int32_t stream_id, basin_info *basin);
// Connects to the settings' database with the schema on the search path, as
// the programs do.  False after a report.
bool demo_region_connect(const demo_region_settings &settings);
// The configured layers that are not valid layers of the catalogue, by name.
bool demo_region_missing(const demo_region_settings &settings, std::vector<std::string> *missing);
// Writes and registers every configured layer that is missing (a layer left
// half-made by an interrupted run, not valid, is removed first); a region
// that is whole is left as it is.  The data roots and ORVEN_SCRATCH_PATH are
// those of the environment.  False after a report.
bool demo_region_write(const demo_region_settings &settings);

#endif
