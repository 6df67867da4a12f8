// Tiled products for the tests: tiles written by the project's raster
// writer with their own place on the map, registered as "raster tile"
// layers of group 1099 (or any group), and a snow-model product group whose
// descriptions the product list decodes.
#ifndef ORVEN_TEST_TILE_FIXTURE_H
#define ORVEN_TEST_TILE_FIXTURE_H

#include "catalogue_fixture.h"
#include "layer_fixture.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tile_test {

using orven_test::quietly;

// The product group of the tile names' four-digit code ("Snow Model " is
// what the product list takes off the bracketed group).
inline const orven_test::catalogue_group &swe_group() {
  static const orven_test::catalogue_group group = {1034, "sm_swe", "r",
                                                    "Snow Model Snow Water Equivalent"};
  return group;
}

// One tile: rows x cols cells of `resolution` degrees with its north-west
// corner at (west, north), the cells in row order; `edit` may change the
// header before it is written again (a mismatched attribute).
struct tile_spec {
  int32_t rows = 3, cols = 3;
  double west = -106, north = 41, resolution = 1;
  std::vector<double> cells;
  std::function<void(raster_header *)> edit;
};

// Writes the tile's header and data at header_path; false after a test
// failure.
inline bool write_tile(const std::string &header_path, const tile_spec &t) {
  if (!orven_test::write_test_raster(header_path, t.rows, t.cols, t.cells)) return false;
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  std::string path = header_path;
  bool ok = quietly([&] { return read_raster_header(&path[0], &h); });
  h.x_axis_resolution = h.y_axis_resolution = t.resolution;
  h.benchmark_column = h.benchmark_row = 0;
  h.benchmark_x_axis_coordinate = t.west + t.resolution / 2;
  h.benchmark_y_axis_coordinate = t.north - t.resolution / 2;
  raster_file_offsets(h.benchmark_x_axis_coordinate, h.benchmark_y_axis_coordinate,
                      h.x_axis_resolution, h.y_axis_resolution, &h.x_axis_offset, &h.y_axis_offset);
  h.minimum_x_axis_coordinate = t.west;
  h.maximum_x_axis_coordinate = t.west + t.cols * t.resolution;
  h.maximum_y_axis_coordinate = t.north;
  h.minimum_y_axis_coordinate = t.north - t.rows * t.resolution;
  if (t.edit) t.edit(&h);
  ok = ok && quietly([&] { return write_raster_header(&path[0], &h); });
  free_raster_header(&h);
  EXPECT_TRUE(ok) << header_path;
  return ok;
}

// A tile name: stem, "R" row, "C" column (three digits each) and suffix.
inline std::string tile_name(const std::string &stem, int row, int column,
                             const std::string &suffix = "") {
  char text[32];
  snprintf(text, sizeof text, "R%03dC%03d", row, column);
  return stem + text + suffix;
}

}  // namespace tile_test

#endif
