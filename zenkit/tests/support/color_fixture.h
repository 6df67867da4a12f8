// Small rasters and colour-table files for the colour tests, written with
// the project's raster writers: a grid of whole degrees whose cell (row r,
// column c) has its centre at (west + c + 0.5, north - r - 0.5).
#ifndef ORVEN_ZENKIT_COLOR_FIXTURE_H
#define ORVEN_ZENKIT_COLOR_FIXTURE_H

#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace color_test {

struct small_raster {
  int32_t rows = 5, columns = 7;
  double west = 10, north = 50;
  double minimum = 0, maximum = 100, no_data = -9999;
  bool thematic = false;
  std::vector<std::string> tables;  // colour-table file paths, tables 1, 2, ...
  std::function<double(int32_t, int32_t)> cell = [](int32_t r, int32_t c) { return r * 10.0 + c; };
};

// Writes the raster `spec` as dir/name.hdr and .dat (2-byte signed cells)
// and leaves its header read back in `header` (to free with
// free_raster_header); the header's path in *path.
inline void write_small_raster(const orven_test::ScratchDir &dir, const std::string &name,
                               const small_raster &spec, raster_header *header,
                               std::string *path = nullptr) {
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  h.created_year = h.last_modified_year = h.start_year = h.stop_year = 2024;
  h.created_month = h.last_modified_month = h.start_month = h.stop_month = 1;
  h.created_day = h.last_modified_day = h.start_day = h.stop_day = 1;
  h.description = strdup("colour test raster");
  h.data_source = strdup("colour tests");
  std::string stem = dir.file(name);
  h.data_file_pathname = strdup((stem + ".dat").c_str());
  h.data_type = -1;
  h.data_bytes_per_pixel = 2;
  h.minimum_data_value = spec.minimum;
  h.maximum_data_value = spec.maximum;
  h.no_data_value = spec.no_data;
  h.thematic = spec.thematic ? 1 : 0;
  h.number_of_columns = spec.columns;
  h.number_of_rows = spec.rows;
  h.geographically_corrected = 1;
  h.x_axis_resolution = h.y_axis_resolution = 1;
  h.benchmark_column = 0;
  h.benchmark_row = 0;
  h.benchmark_x_axis_coordinate = spec.west + 0.5;
  h.benchmark_y_axis_coordinate = spec.north - 0.5;
  raster_file_limits(h.number_of_columns, h.number_of_rows, 0, 0, h.benchmark_x_axis_coordinate,
                     h.benchmark_y_axis_coordinate, 1, 1, &h.minimum_x_axis_coordinate,
                     &h.maximum_x_axis_coordinate, &h.minimum_y_axis_coordinate,
                     &h.maximum_y_axis_coordinate);
  raster_file_offsets(h.benchmark_x_axis_coordinate, h.benchmark_y_axis_coordinate, 1, 1,
                      &h.x_axis_offset, &h.y_axis_offset);
  h.number_of_color_tables = static_cast<uint8_t>(spec.tables.size());
  for (size_t t = 0; t < spec.tables.size(); ++t) {
    h.*raster_color_table_files[t] = strdup(spec.tables[t].c_str());
    h.*raster_color_table_descriptors[t] = strdup("colours");
  }
  orven_test::StdoutCapture quiet;
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, &h));
  for (int32_t r = 0; r < spec.rows; ++r) {
    for (int32_t c = 0; c < spec.columns; ++c) h.data[c] = spec.cell(r, c);
    ASSERT_TRUE(write_raster_file(r, &h));
  }
  ASSERT_TRUE(close_raster_file(&h));
  std::string header_path = stem + ".hdr";
  ASSERT_TRUE(write_raster_header(&header_path[0], &h));
  free_raster_header(&h);
  init_raster_header(header);
  ASSERT_TRUE(read_raster_header(&header_path[0], header)) << quiet.stop();
  if (path != nullptr) *path = header_path;
}

// The magic line of a colour-table file.
inline std::string table_magic() {
  return "KARVEL ORV/EN raster color table file v1.0\n";
}

}  // namespace color_test

#endif
