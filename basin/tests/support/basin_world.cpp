#include "basin_world.h"

#include <fcntl.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace basin_test {

namespace {

char *dup(const char *text) {
  return text ? strdup(text) : nullptr;
}

std::string stem_of(const std::string &header_path) {
  size_t dot = header_path.rfind(".hdr");
  return dot == std::string::npos ? header_path : header_path.substr(0, dot);
}

void fixed_dates(raster_header *h) {
  h->created_year = h->last_modified_year = h->start_year = h->stop_year = 2020;
  h->created_month = h->last_modified_month = h->start_month = h->stop_month = 6;
  h->created_day = h->last_modified_day = h->start_day = h->stop_day = 1;
}

}  // namespace

const raster_kind FLOW_KIND = {"Flat-area-routed flow directions",
                               "Cardinal directions",
                               "plainrun",
                               "plainrun",
                               "direction",
                               0,
                               1,
                               255,
                               1};
const raster_kind DEM_KIND = {
    "Depression-filled elevations", "Meters", "demfill", "demfill", nullptr, -1, 2, -32768, 0};
const raster_kind ACCUMULATION_KIND = {"Flow accumulations",
                                       "Square kilometers",
                                       "plainrun",
                                       "plainrun",
                                       nullptr,
                                       1,
                                       8,
                                       -999999999999999.0,
                                       0};
const raster_kind SLOPE_KIND = {"Slopes", "Percent", "demslope", "demslope", nullptr,
                                -1,       2,         -32768,     0};
const raster_kind ASPECT_KIND = {
    "Aspects", "Clockwise degrees from north", "demslope", "demslope", nullptr, -1, 2, -32768, 0};
const raster_kind BASIN_RASTER_KIND = {"Hydrologic basins",
                                       "Hydrologic basin object identifier",
                                       "QUENDA",
                                       "QUENDA",
                                       nullptr,
                                       -1,
                                       2,
                                       0,
                                       0};

std::vector<double> grid_values(const std::vector<std::string> &rows, double no_data) {
  std::vector<double> values;
  for (const std::string &row : rows) {
    std::istringstream in(row);
    std::string item;
    while (in >> item) values.push_back(item == "n" ? no_data : strtod(item.c_str(), nullptr));
  }
  return values;
}

void fill_raster_header(raster_header *h, const world_grid &grid, const raster_kind &kind) {
  memset(h, 0, sizeof *h);
  init_raster_header(h);
  fixed_dates(h);
  h->data_source = dup("basin test world");
  h->created_by_module = dup(kind.created_by);
  h->last_modified_by_module = dup(kind.last_modified_by);
  h->description = dup(kind.description);
  h->data_units = dup(kind.units);
  h->attribute_table = dup(kind.attribute_table);
  h->thematic = kind.thematic;
  h->data_type = kind.data_type;
  h->data_bytes_per_pixel = kind.bytes;
  h->no_data_value = kind.no_data;
  h->number_of_rows = grid.rows;
  h->number_of_columns = grid.columns;
  h->geographically_corrected = 1;
  h->projected = 0;
  h->horizontal_datum = dup("WGS84");
  h->horizontal_precision = grid.resolution;
  h->elevation_above_datum = 1;
  h->vertical_datum = dup("NGVD29");
  h->benchmark_column = 0;
  h->benchmark_row = 0;
  h->benchmark_x_axis_coordinate = grid.x(0);
  h->benchmark_y_axis_coordinate = grid.y(0);
  h->x_axis_resolution = grid.resolution;
  h->y_axis_resolution = grid.resolution;
  raster_file_offsets(h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate,
                      grid.resolution, grid.resolution, &h->x_axis_offset, &h->y_axis_offset);
  raster_file_limits(grid.columns, grid.rows, 0, 0, h->benchmark_x_axis_coordinate,
                     h->benchmark_y_axis_coordinate, grid.resolution, grid.resolution,
                     &h->minimum_x_axis_coordinate, &h->maximum_x_axis_coordinate,
                     &h->minimum_y_axis_coordinate, &h->maximum_y_axis_coordinate);
}

void write_raster(const std::string &header_path, raster_header *h,
                  const std::vector<double> &cells, bool compress) {
  const std::string stem = stem_of(header_path);
  free(h->data_file_pathname);
  h->data_file_pathname = dup((stem + ".dat").c_str());
  const int64_t count = static_cast<int64_t>(h->number_of_rows) * h->number_of_columns;
  ASSERT_EQ(static_cast<int64_t>(cells.size()), count) << header_path;
  double low = DBL_MAX, high = -DBL_MAX;
  for (double v : cells) {
    if (v == h->no_data_value) continue;
    if (v < low) low = v;
    if (v > high) high = v;
  }
  h->minimum_data_value = low;
  h->maximum_data_value = high;
  if (low > high) h->minimum_data_value = h->maximum_data_value = h->no_data_value;
  ASSERT_TRUE(open_raster_file(64, h)) << header_path;
  for (int32_t r = 0; r < h->number_of_rows; ++r) {
    for (int32_t c = 0; c < h->number_of_columns; ++c)
      h->data[c] = cells[static_cast<size_t>(r) * h->number_of_columns + c];
    ASSERT_TRUE(write_raster_file(r, h)) << header_path << " row " << r;
  }
  ASSERT_TRUE(close_raster_file(h));
  std::string path = header_path;
  ASSERT_TRUE(write_raster_header(&path[0], h)) << header_path;
  if (compress) {
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    ASSERT_TRUE(compress_raster_file(&path[0], h)) << header_path;
    ASSERT_EQ(h->compressed, 1) << header_path << " did not compress";
  }
}

void write_grid(const std::string &header_path, const world_grid &grid, const raster_kind &kind,
                const std::vector<double> &cells, bool compress) {
  raster_header h;
  fill_raster_header(&h, grid, kind);
  write_raster(header_path, &h, cells, compress);
  free_raster_header(&h);
}

std::vector<double> cell_box(const world_grid &grid, int32_t r0, int32_t c0, int32_t r1,
                             int32_t c1) {
  const double west = grid.west + c0 * grid.resolution;
  const double east = grid.west + (c1 + 1) * grid.resolution;
  const double north = grid.north - r0 * grid.resolution;
  const double south = grid.north - (r1 + 1) * grid.resolution;
  // Clockwise from the north-west corner.
  return {west, north, east, north, east, south, west, south, west, north};
}

void write_area_layer(const std::string &header_path, const area_layer_kind &kind,
                      const std::vector<area_object> &objects) {
  const std::string stem = stem_of(header_path);
  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  h.format_version = dup("KARVEL ORV/EN vector file v1.0");
  h.data_source = dup(kind.data_source);
  h.created_by_module = dup(kind.created_by);
  h.last_modified_by_module = dup(kind.last_modified_by);
  h.last_modified_by_module_comment = dup(kind.last_modified_comment);
  h.created_year = h.last_modified_year = h.start_year = h.stop_year = 2020;
  h.created_month = h.last_modified_month = h.start_month = h.stop_month = 6;
  h.created_day = h.last_modified_day = h.start_day = h.stop_day = 1;
  h.description = dup(kind.description);
  h.object_type = VECTOR_AREA;
  h.arc_file = 0;
  h.object_file = 1;
  h.object_attribute_table = dup(kind.object_attribute_table);
  h.object_file_pathname = dup((stem + ".obj").c_str());
  h.string_file_pathname = dup((stem + ".str").c_str());
  h.geographically_corrected = 1;
  h.projected = 0;
  h.horizontal_datum = dup("WGS84");
  h.horizontal_precision = 0.01;
  h.next_arc_identifier = 1;
  h.next_object_identifier = 1;
  h.layer_color_red = 100;
  h.layer_color_green = 255;
  // An empty layer spans the globe; objects narrow it below.
  h.minimum_x_axis_coordinate = -180;
  h.maximum_x_axis_coordinate = 180;
  h.minimum_y_axis_coordinate = -90;
  h.maximum_y_axis_coordinate = 90;
  ASSERT_TRUE(open_vector_file(O_CREAT, &h)) << header_path;
  bool first = true;
  for (const area_object &object : objects) {
    std::vector<uint32_t> offsets;
    std::vector<int32_t> counts;
    double west = DBL_MAX, east = -DBL_MAX, south = DBL_MAX, north = -DBL_MAX;
    for (const std::vector<double> &ring : object.rings) {
      std::vector<double> copy(ring);
      h.string_vertices = copy.data();
      h.string_number_of_vertices = static_cast<int32_t>(copy.size() / 2);
      uint32_t offset = 0;
      ASSERT_TRUE(write_string(&h, &offset)) << header_path;
      h.string_vertices = nullptr;
      offsets.push_back(offset);
      counts.push_back(static_cast<int32_t>(ring.size() / 2));
      for (size_t i = 0; i + 1 < ring.size(); i += 2) {
        west = std::min(west, ring[i]);
        east = std::max(east, ring[i]);
        south = std::min(south, ring[i + 1]);
        north = std::max(north, ring[i + 1]);
      }
    }
    if (first) {
      // The writer widens the layer extent: start it at the first object.
      h.minimum_x_axis_coordinate = west;
      h.maximum_x_axis_coordinate = east;
      h.minimum_y_axis_coordinate = south;
      h.maximum_y_axis_coordinate = north;
      first = false;
    }
    vector_object_header o;
    memset(&o, 0, sizeof o);
    o.status_flag = object.status;
    o.object_identifier = object.id;
    o.minimum_x_axis_coordinate = west;
    o.maximum_x_axis_coordinate = east;
    o.minimum_y_axis_coordinate = south;
    o.maximum_y_axis_coordinate = north;
    o.number_of_vertices_strings = static_cast<int32_t>(offsets.size());
    o.vector_string_offset = offsets.data();
    o.number_of_string_vertices = counts.data();
    ASSERT_TRUE(write_object_header(&o, &h)) << header_path;
  }
  ASSERT_TRUE(close_vector_file(&h));
  ASSERT_TRUE(write_vector_header(header_path.c_str(), &h)) << header_path;
  free_vector_header(&h);
}

}  // namespace basin_test
