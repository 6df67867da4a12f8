// A small world for the basin engine's tests: flow-direction, DEM,
// accumulation, slope and aspect grids written from text tables, an RFC
// area layer and stored basin layers, all through the project's own
// writers.
#ifndef ORVEN_BASIN_WORLD_H
#define ORVEN_BASIN_WORLD_H

// gtest first: the X headers behind common_external.h define None.
#include "test_support.h"

#include <string>
#include <vector>

#include "basin_include.h"

namespace basin_test {

// A grid of square cells whose north-west corner lies at (west, north).
struct world_grid {
  int32_t rows = 10;
  int32_t columns = 12;
  double west = -100.0;
  double north = 40.0;
  double resolution = 0.01;

  double x(int32_t column) const { return west + (column + 0.5) * resolution; }
  double y(int32_t row) const { return north - (row + 0.5) * resolution; }
};

// Cell values from a text table: one string per row, values separated by
// blanks; "n" stands for the raster's no-data value.
std::vector<double> grid_values(const std::vector<std::string> &rows, double no_data);

// What a layer's header says beyond its grid.
struct raster_kind {
  const char *description;
  const char *units;
  const char *created_by;
  const char *last_modified_by;
  const char *attribute_table;  // null: "Not applicable"
  signed char data_type;
  unsigned char bytes;
  double no_data;
  unsigned char thematic;
};
extern const raster_kind FLOW_KIND, DEM_KIND, ACCUMULATION_KIND, SLOPE_KIND, ASPECT_KIND,
    BASIN_RASTER_KIND;

// A header record on the grid: WGS84, geographically corrected, heights
// above NGVD29, fixed dates; the caller frees it.
void fill_raster_header(raster_header *h, const world_grid &grid, const raster_kind &kind);

// Writes header_path (".hdr") and its ".dat" beside it from the cells (row
// after row), with the data range computed; compressed when asked.  Fails
// the test on any error.
void write_raster(const std::string &header_path, raster_header *h,
                  const std::vector<double> &cells, bool compress = false);
// fill_raster_header and write_raster in one.
void write_grid(const std::string &header_path, const world_grid &grid, const raster_kind &kind,
                const std::vector<double> &cells, bool compress = false);

// One area object: identifier, status and its rings (x, y pairs, closed).
struct area_object {
  uint32_t id;
  uint8_t status;
  std::vector<std::vector<double>> rings;
};
// The closed ring of the cells rows r0..r1, columns c0..c1 (outer edges).
std::vector<double> cell_box(const world_grid &grid, int32_t r0, int32_t c0, int32_t r1,
                             int32_t c1);

// Writes an area layer: header_path (".hdr") with ".obj" and ".str" beside
// it.  Fails the test on any error.
struct area_layer_kind {
  const char *description;
  const char *created_by;
  const char *last_modified_by;
  const char *object_attribute_table;
  const char *data_source;
  const char *last_modified_comment;  // null: "Not applicable"
};
void write_area_layer(const std::string &header_path, const area_layer_kind &kind,
                      const std::vector<area_object> &objects);

}  // namespace basin_test

#endif
