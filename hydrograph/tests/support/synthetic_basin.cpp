#include "synthetic_basin.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace orven_test {

namespace {

char *dup(const std::string &text) {
  return strdup(text.c_str());
}

std::vector<double> cells_of(const std::vector<std::string> &rows, double no_data, int32_t *cols) {
  std::vector<double> cells;
  *cols = 0;
  for (const std::string &row : rows) {
    std::istringstream in(row);
    std::string word;
    int32_t n = 0;
    while (in >> word) {
      cells.push_back(word == "." ? no_data : std::stod(word));
      ++n;
    }
    *cols = n;
  }
  return cells;
}

// One raster on the synthetic grid.
bool write_raster(const std::string &header_path, const std::vector<std::string> &rows,
                  signed char type, unsigned char bytes, double no_data, double resolution,
                  const char *units) {
  int32_t cols = 0;
  std::vector<double> cells = cells_of(rows, no_data, &cols);
  const int32_t nrows = static_cast<int32_t>(rows.size());
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  h.format_version = dup(raster_header_version_10);
  h.data_source = dup("synthetic basin");
  h.created_by_module = dup("synthetic_basin");
  h.created_year = h.last_modified_year = 2024;
  h.created_month = h.last_modified_month = 1;
  h.created_day = h.last_modified_day = 1;
  h.description = dup("synthetic basin raster");
  h.data_units = dup(units);
  std::string stem = header_path.substr(0, header_path.size() - 4);
  h.data_file_pathname = dup(stem + ".dat");
  h.data_type = type;
  h.data_bytes_per_pixel = bytes;
  h.no_data_value = no_data;
  h.number_of_columns = cols;
  h.number_of_rows = nrows;
  h.geographically_corrected = 1;
  h.horizontal_datum = dup("WGS84");
  h.benchmark_x_axis_coordinate = kSeedWest + resolution / 2;
  h.benchmark_y_axis_coordinate = kSeedNorth - resolution / 2;
  h.x_axis_resolution = resolution;
  h.y_axis_resolution = resolution;
  raster_file_offsets(h.benchmark_x_axis_coordinate, h.benchmark_y_axis_coordinate, resolution,
                      resolution, &h.x_axis_offset, &h.y_axis_offset);
  h.minimum_x_axis_coordinate = kSeedWest;
  h.maximum_x_axis_coordinate = kSeedWest + cols * resolution;
  h.minimum_y_axis_coordinate = kSeedNorth - nrows * resolution;
  h.maximum_y_axis_coordinate = kSeedNorth;
  h.start_year = h.stop_year = 2024;
  h.start_month = h.stop_month = 1;
  h.start_day = h.stop_day = 1;
  h.minimum_data_value = 1.7976931348623157e308;
  h.maximum_data_value = -1.7976931348623157e308;
  bool ok = open_raster_file(RASTER_OPEN_CREATE, &h);
  for (int32_t r = 0; ok && r < nrows; ++r) {
    for (int32_t c = 0; c < cols; ++c) h.data[c] = cells[static_cast<size_t>(r) * cols + c];
    ok = write_raster_file(r, &h);
  }
  if (ok) ok = data_range(&h);
  if (h.data_file_desc >= 0 && !close_raster_file(&h)) ok = false;
  std::string path = header_path;
  if (ok) ok = write_raster_header(&path[0], &h);
  free_raster_header(&h);
  if (!ok)
    ADD_FAILURE() << "synthetic raster " << header_path << ": "
                  << (user_msg.text ? user_msg.text : "");
  return ok;
}

// The outline vector layer: one rectangle object per basin.
bool write_outlines(const std::string &header_path, const SyntheticLayer &layer,
                    const std::string &flow_layer, const std::string &basin_raster,
                    const std::string &table) {
  std::string stem = header_path.substr(0, header_path.size() - 4);
  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  h.format_version = dup("KARVEL ORV/EN vector file v1.0");
  h.data_source = dup(flow_layer);
  h.created_by_module = dup("synthetic_basin");
  h.last_modified_by_module_comment = dup(basin_raster);
  h.created_year = h.last_modified_year = 2024;
  h.created_month = h.last_modified_month = 1;
  h.created_day = h.last_modified_day = 1;
  h.description = dup("synthetic basins");
  h.object_type = VECTOR_AREA;
  h.arc_file = 0;
  h.object_file = 1;
  h.object_attribute_table = dup(table);
  h.arc_file_pathname = dup(stem + ".arc");
  h.object_file_pathname = dup(stem + ".obj");
  h.string_file_pathname = dup(stem + ".str");
  h.geographically_corrected = 1;
  h.horizontal_datum = dup("WGS84");
  h.minimum_x_axis_coordinate = kSeedWest;
  h.maximum_x_axis_coordinate = kSeedWest + 1;
  h.minimum_y_axis_coordinate = kSeedNorth - 1;
  h.maximum_y_axis_coordinate = kSeedNorth;
  h.start_year = h.stop_year = 2024;
  h.start_month = h.stop_month = 1;
  h.start_day = h.stop_day = 1;
  bool ok = open_vector_file(VECTOR_OPEN_CREATE, &h);
  const double res = kSeedResolution;
  for (size_t k = 0; ok && k < layer.basins.size(); ++k) {
    const SyntheticBasin &b = layer.basins[k];
    double west = kSeedWest + b.first_column * res, east = kSeedWest + (b.last_column + 1) * res;
    double north = kSeedNorth - b.first_row * res, south = kSeedNorth - (b.last_row + 1) * res;
    double ring[10] = {west, north, east, north, east, south, west, south, west, north};
    h.string_vertices = static_cast<double *>(malloc(sizeof ring));
    memcpy(h.string_vertices, ring, sizeof ring);
    h.string_number_of_vertices = 5;
    uint32_t offset = 0;
    ok = write_string(&h, &offset);
    free(h.string_vertices);
    h.string_vertices = nullptr;
    if (!ok) break;
    int32_t count = 5;
    vector_object_header o = {};
    o.status_flag = 1;
    o.object_identifier = static_cast<uint32_t>(b.id);
    o.minimum_x_axis_coordinate = west;
    o.maximum_x_axis_coordinate = east;
    o.minimum_y_axis_coordinate = south;
    o.maximum_y_axis_coordinate = north;
    o.number_of_vertices_strings = 1;
    o.vector_string_offset = &offset;
    o.number_of_string_vertices = &count;
    ok = write_object_header(&o, &h);
  }
  if (!close_vector_file(&h)) ok = false;
  if (ok) ok = write_vector_header(header_path.c_str(), &h);
  free_vector_header(&h);
  if (!ok)
    ADD_FAILURE() << "synthetic outlines " << header_path << ": "
                  << (user_msg.text ? user_msg.text : "");
  return ok;
}

}  // namespace

void BasinLayerTest::SetUp() {
  memset(&vheader_, 0, sizeof vheader_);
  init_vector_header(&vheader_);
  memset(&slope_, 0, sizeof slope_);
  init_raster_header(&slope_);
  CatalogueTest::SetUp();
}

void BasinLayerTest::TearDown() {
  init_hydrograph_externals(GO_TERMINATE);
  close_raster_file(&slope_);
  free_raster_header(&slope_);
  free_vector_header(&vheader_);
  CatalogueTest::TearDown();
}

bool BasinLayerTest::write_layer(const SyntheticLayer &layer) {
  // Each layer of a test gets files and names of its own.
  ++layers_;
  const std::string n = layers_ == 1 ? "" : std::to_string(layers_);
  flow_layer_ = "test_flow" + n;
  attribute_table_ = "test_basins" + n;
  const std::string basin_raster = data_file("basins" + n + "_cells.hdr");
  const std::string flow_raster = data_file(flow_layer_ + ".hdr");
  const std::string slope_raster = data_file("test_slope" + n + ".hdr");
  const std::string outlines = data_file("basins" + n + ".hdr");
  free_vector_header(&vheader_);
  close_raster_file(&slope_);
  free_raster_header(&slope_);
  if (!write_raster(basin_raster, layer.basin_numbers, -1, 4, -9999, kSeedResolution, "basin"))
    return false;
  if (!write_raster(flow_raster, layer.flow, 0, 1, layer.flow_no_data, layer.flow_resolution,
                    "direction"))
    return false;
  if (!layer.slope.empty() &&
      !write_raster(slope_raster, layer.slope, -1, 2, -32768, kSeedResolution, "percent"))
    return false;
  if (!write_outlines(outlines, layer, flow_layer_, basin_raster, attribute_table_)) return false;
  if (register_layer(204, flow_layer_, flow_raster) < 0) return false;

  const std::string table = schema() + "." + attribute_table_;
  exec("create table " + table +
       " (obj_identifier integer, pnt_lat_adjusted float8, pnt_lng_adjusted float8,"
       " ror_basin_id integer, down_basin_id integer, total_area float8)");
  for (const SyntheticBasin &b : layer.basins) {
    std::ostringstream sql;
    sql.precision(17);
    sql << "insert into " << table << " values (" << b.id << ", "
        << kSeedNorth - (b.outlet_row + 0.5) * kSeedResolution << ", "
        << kSeedWest + (b.outlet_column + 0.5) * kSeedResolution << ", " << b.ror_basin_id << ", "
        << b.down_basin_id << ", " << b.total_area << ")";
    exec(sql.str());
  }
  if (!read_vector_header(outlines.c_str(), &vheader_)) {
    ADD_FAILURE() << "read back " << outlines;
    return false;
  }
  if (!layer.slope.empty()) {
    std::string path = slope_raster;
    if (!read_raster_header(&path[0], &slope_)) {
      ADD_FAILURE() << "read back " << slope_raster;
      return false;
    }
  }
  return true;
}

}  // namespace orven_test
