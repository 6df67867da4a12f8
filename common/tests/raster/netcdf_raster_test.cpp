// netCDF rasters of the system's convention: definition, rows, header read
// and update, against files written here and files made by ncgen.
#include <dirent.h>
#include <netcdf.h>
#include <grp.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "in_place_journal.h"
#include "failing_writes.h"
#include "test_support.h"
// After the test framework: the library's headers bring Xlib's macros.
#include "netcdf_internal.h"

namespace {

using orven_test::ScratchDir;
using orven_test::StdoutCapture;

char *dup(const char *text) {
  return strdup(text);
}

// A georeferenced raster of 3 rows and 4 columns at 0.5 degrees whose
// north-west cell centre is (-100.25, 40.25), as a header read from a netCDF
// raster would describe it.
void fill_header(raster_header *h, int8_t data_type, uint8_t bytes, double no_data) {
  init_raster_header(h);
  h->data_source = dup("Test centre");
  h->created_by_module = dup("maker");
  h->created_by_module_comment = dup("first version");
  h->created_year = 2020, h->created_month = 1, h->created_day = 2;
  h->created_hour = 3, h->created_minute = 4, h->created_second = 5;
  h->last_modified_by_module = dup("maker");
  h->last_modified_by_module_comment = dup("first version");
  h->last_modified_year = 2020, h->last_modified_month = 1, h->last_modified_day = 2;
  h->last_modified_hour = 3, h->last_modified_minute = 4, h->last_modified_second = 5;
  h->satellite_data = 0;
  h->satellite_channel = 0;
  h->satellite_data_calibrated = 0;
  h->description = dup("Snow water equivalent");
  h->data_units = dup("mm");
  h->product_code = 42;
  h->data_type = data_type;
  h->data_bytes_per_pixel = bytes;
  h->intercept = 0.0;
  h->slope = 1.0;
  h->minimum_data_value = 0.0;
  h->maximum_data_value = 100.0;
  h->no_data_value = no_data;
  h->number_of_columns = 4;
  h->number_of_rows = 3;
  h->geographically_corrected = 1;
  h->projected = 0;
  h->horizontal_datum = dup("WGS84");
  h->horizontal_precision = 0.0;
  h->elevation_above_datum = 0;
  h->vertical_precision = 0.0;
  h->benchmark_column = 0;
  h->benchmark_row = 0;
  h->benchmark_x_axis_coordinate = -100.25;
  h->benchmark_y_axis_coordinate = 40.25;
  h->x_axis_resolution = 0.5;
  h->y_axis_resolution = 0.5;
  raster_file_offsets(h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate, 0.5, 0.5,
                      &h->x_axis_offset, &h->y_axis_offset);
  raster_file_limits(4, 3, 0, 0, -100.25, 40.25, 0.5, 0.5, &h->minimum_x_axis_coordinate,
                     &h->maximum_x_axis_coordinate, &h->minimum_y_axis_coordinate,
                     &h->maximum_y_axis_coordinate);
  h->start_year = 2020, h->start_month = 1, h->start_day = 1;
  h->start_hour = 0, h->start_minute = 0, h->start_second = 0;
  h->stop_year = 2020, h->stop_month = 1, h->stop_day = 2;
  h->stop_hour = 0, h->stop_minute = 0, h->stop_second = 0;
  h->number_of_color_tables = 0;
  h->netcdf = 1;
  h->north_to_south = 1;
  h->netcdf_standard_name = dup("lwe_thickness_of_surface_snow_amount");
  h->netcdf_references = dup("none");
  h->netcdf_source = dup("model");
  h->netcdf_title = dup("Snow test");
}

// Creates and defines the file as open_raster_file does for a new netCDF
// raster, with its two row buffers.
void create_file(raster_header *h, const std::string &path) {
  free(h->data_file_pathname);
  h->data_file_pathname = dup(path.c_str());
  int mode = NC_NETCDF4 | NC_NOCLOBBER | (h->data_type == 0 ? 0 : NC_CLASSIC_MODEL);
  ASSERT_EQ(nc_create(path.c_str(), mode, &h->nc_file_id), NC_NOERR);
  ASSERT_TRUE(open_raster_file_01(h));
  h->data = static_cast<double *>(calloc(h->number_of_columns, sizeof(double)));
  h->row = calloc(h->number_of_columns, sizeof(double));
}

void close_file(raster_header *h) {
  ASSERT_EQ(nc_close(h->nc_file_id), NC_NOERR);
  h->nc_file_id = -1;
  h->nc_data_id = -1;
  free(h->data);
  free(h->row);
  h->data = nullptr;
  h->row = nullptr;
}

// Opens an existing file for its rows, as open_raster_file does.
void open_file(raster_header *h, int mode) {
  ASSERT_EQ(nc_open(h->data_file_pathname, mode, &h->nc_file_id), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(h->nc_file_id, h->netcdf_variable_name, &h->nc_data_id), NC_NOERR);
  h->data = static_cast<double *>(calloc(h->number_of_columns, sizeof(double)));
  h->row = calloc(h->number_of_columns, sizeof(double));
}

void write_rows(raster_header *h, const std::vector<double> &cells) {
  for (int32_t r = 0; r < h->number_of_rows; r++) {
    for (int32_t c = 0; c < h->number_of_columns; c++)
      h->data[c] = cells[r * h->number_of_columns + c];
    ASSERT_TRUE(write_netcdf_raster(r, h)) << user_msg.text;
  }
}

std::vector<double> read_rows(raster_header *h) {
  std::vector<double> cells;
  for (int32_t r = 0; r < h->number_of_rows; r++) {
    EXPECT_TRUE(read_netcdf_raster(r, h)) << user_msg.text;
    cells.insert(cells.end(), h->data, h->data + h->number_of_columns);
  }
  return cells;
}

// The stored numbers of the data variable, file order.
std::vector<double> stored_values(const std::string &path, const char *variable = "Data") {
  int id, var;
  std::vector<double> values;
  if (nc_open(path.c_str(), NC_NOWRITE, &id) != NC_NOERR) return values;
  int dims[2];
  size_t rows = 0, columns = 0;
  nc_inq_varid(id, variable, &var);
  nc_inq_vardimid(id, var, dims);
  nc_inq_dimlen(id, dims[0], &rows);
  nc_inq_dimlen(id, dims[1], &columns);
  values.resize(rows * columns);
  nc_get_var_double(id, var, values.data());
  nc_close(id);
  return values;
}

std::vector<double> coordinate(const std::string &path, const char *name) {
  int id, var, dims[2];
  int count = 0;
  size_t length[2] = {1, 1};
  std::vector<double> values;
  if (nc_open(path.c_str(), NC_NOWRITE, &id) != NC_NOERR) return values;
  nc_inq_varid(id, name, &var);
  nc_inq_varndims(id, var, &count);
  nc_inq_vardimid(id, var, dims);
  for (int d = 0; d < count; d++) nc_inq_dimlen(id, dims[d], &length[d]);
  values.resize(length[0] * length[1]);
  nc_get_var_double(id, var, values.data());
  nc_close(id);
  return values;
}

std::string text_attribute(const std::string &path, const char *variable, const char *name) {
  int id, var = NC_GLOBAL;
  if (nc_open(path.c_str(), NC_NOWRITE, &id) != NC_NOERR) return "<no file>";
  if (variable) nc_inq_varid(id, variable, &var);
  char *value = nullptr;
  std::string text = "<missing>";
  if (read_netcdf_header_01(path.c_str(), id, var, name, &value)) text = value;
  free(value);
  nc_close(id);
  return text;
}

bool has_attribute(const std::string &path, const char *variable, const char *name) {
  int id, var = NC_GLOBAL;
  if (nc_open(path.c_str(), NC_NOWRITE, &id) != NC_NOERR) return false;
  if (variable) nc_inq_varid(id, variable, &var);
  int number;
  bool found = nc_inq_attid(id, var, name, &number) == NC_NOERR;
  nc_close(id);
  return found;
}

std::string run(const std::string &command) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// Writes a new file whose header is complete: created, rows written, closed,
// header attributes updated.
void make_raster(raster_header *h, const std::string &path, const std::vector<double> &cells) {
  create_file(h, path);
  write_rows(h, cells);
  close_file(h);
  ASSERT_TRUE(write_netcdf_header(const_cast<char *>(path.c_str()), h)) << user_msg.text;
}

class NetcdfRaster : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    init_raster_header(&written_);
    init_raster_header(&read_);
  }
  void TearDown() override {
    free_raster_header(&written_);
    free_raster_header(&read_);
  }
  std::string path(const char *name) { return dir_.file(name); }
  // Reads the header of `file` into read_; expects success.
  void read_back(const std::string &file) {
    free_raster_header(&read_);
    ASSERT_TRUE(read_netcdf_header(const_cast<char *>(file.c_str()), &read_)) << user_msg.text;
  }
  // Expects the header read of `file` to fail with `text` and step `id`.
  void expect_read_failure(const std::string &file, const std::string &text, int32_t id = 0) {
    free_raster_header(&read_);
    StdoutCapture capture;
    EXPECT_FALSE(read_netcdf_header(const_cast<char *>(file.c_str()), &read_));
    capture.stop();
    EXPECT_EQ(std::string(user_msg.text), text);
    EXPECT_EQ(user_msg.id, id);
    EXPECT_EQ(read_.nc_file_id, -1);
  }

  ScratchDir dir_;
  raster_header written_;
  raster_header read_;
};

// ---------------------------------------------------------------------------
// Round trips for every cell type, scaled and not
// ---------------------------------------------------------------------------
struct cell_case {
  const char *name;
  int8_t data_type;
  uint8_t bytes;
  double slope, intercept, no_data;
  double fill;  // the stored fill expected
  std::vector<double> cells;
};

// What a cell reads back as: its stored number (rounded for integers, a
// float for 4-byte reals) scaled again, or the no-data value.
double expected_cell(const cell_case &c, double value) {
  if (value == c.no_data) return c.no_data;
  double stored = (value - c.intercept) / c.slope;
  if (c.data_type != 1) stored = rint(stored);
  if (c.data_type == 1 && c.bytes == 4) stored = static_cast<float>(stored);
  return stored * c.slope + c.intercept;
}

TEST_F(NetcdfRaster, RoundTripsEveryCellType) {
  const std::vector<cell_case> cases = {
      {"u1", 0, 1, 1, 0, 255, 255, {0, 1, 2, 254, 255, 7, 8, 9, 10, 11, 12, 13}},
      {"u2", 0, 2, 1, 0, 65535, 65535, {0, 1, 65534, 65535, 300, 7, 8, 9, 10, 11, 12, 13}},
      {"u4", 0, 4, 1, 0, 0, 0, {4294967295.0, 1, 4000000000.0, 0, 5, 7, 8, 9, 10, 11, 12, 13}},
      {"s1", -1, 1, 1, 0, -128, -128, {-127, -128, 0, 127, 5, 7, 8, 9, 10, 11, 12, 13}},
      {"s2", -1, 2, 1, 0, -9999, -9999, {-9999, -32768, 32767, 0, 5, 7, 8, 9, 10, 11, 12, 13}},
      {"s4",
       -1,
       4,
       1,
       0,
       -9999,
       -9999,
       {-2147483647.0, 2147483647.0, -9999, 0, 5, 7, 8, 9, 10, 11, 12, 13}},
      {"f4", 1, 4, 1, 0, -9999, -9999, {1.5, -2.25, -9999, 3e30, 0.125, 7, 8, 9, 10, 11, 12, 13}},
      {"f8", 1, 8, 1, 0, -9999, -9999, {0.1, -1e300, -9999, 1e-300, 5, 7, 8, 9, 10, 11, 12, 13}},
      // Scaled rasters store the type's extreme value as fill.
      {"u1 scaled", 0, 1, 2, 10, -1, 255, {10, 12, -1, 518, 20, 24, 14, 14, 16, 18, 20, 22}},
      {"s2 scaled",
       -1,
       2,
       0.1,
       0,
       -9999,
       -32768,
       {12.3, -5.0, -9999, 0.0, 3276.7, 1, 2, 3, 4, 5, 6, 7}},
      {"s4 scaled",
       -1,
       4,
       0.01,
       -50,
       -1,
       -2147483648.0,
       {-50, 0, -1, 12.34, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"f4 scaled",
       1,
       4,
       0.5,
       1,
       -9999,
       3.4028234663852886e38,
       {1, 2, -9999, 3.5, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"f8 scaled",
       1,
       8,
       2,
       0,
       -9999,
       1.7976931348623157e308,
       {2, 4, -9999, 0.5, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  int n = 0;
  for (const cell_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = path(("type" + std::to_string(n++) + ".nc").c_str());
    free_raster_header(&written_);
    fill_header(&written_, c.data_type, c.bytes, c.no_data);
    written_.slope = c.slope;
    written_.intercept = c.intercept;
    make_raster(&written_, file, c.cells);
    EXPECT_EQ(written_.nc_fill_value, c.fill);

    read_back(file);
    EXPECT_EQ(read_.netcdf, 1);
    EXPECT_STREQ(read_.netcdf_variable_name, "Data");
    EXPECT_EQ(read_.data_type, c.data_type);
    EXPECT_EQ(read_.data_bytes_per_pixel, c.bytes);
    EXPECT_EQ(read_.slope, c.slope);
    EXPECT_EQ(read_.intercept, c.intercept);
    EXPECT_EQ(read_.no_data_value, c.no_data);
    EXPECT_EQ(read_.nc_fill_value, c.fill);
    EXPECT_EQ(read_.nc_file_id, -1);
    EXPECT_EQ(read_.nc_data_id, -1);

    open_file(&read_, NC_NOWRITE);
    std::vector<double> cells = read_rows(&read_);
    close_file(&read_);
    ASSERT_EQ(cells.size(), c.cells.size());
    for (size_t i = 0; i < cells.size(); i++) {
      double expected = expected_cell(c, c.cells[i]);
      if (c.slope == 1 && c.intercept == 0)
        EXPECT_EQ(cells[i], expected) << "cell " << i;
      else
        EXPECT_NEAR(cells[i], expected, 1e-12 * std::max(1.0, fabs(expected))) << "cell " << i;
    }
  }
}

TEST_F(NetcdfRaster, HeaderFieldsRoundTrip) {
  std::string file = path("fields.nc");
  fill_header(&written_, -1, 2, -9999);
  written_.format_version = dup("  KARVEL NetCDF raster file v1.2\t");
  written_.netcdf_cell_methods = dup("time: mean");
  written_.number_of_color_tables = 3;
  written_.color_table_01_descriptor = dup("Blues");
  written_.color_table_01_file = dup("/tables/blues.clr");
  written_.color_table_02_descriptor = dup("Reds");
  make_raster(&written_, file, std::vector<double>(12, 1.0));
  read_back(file);

  EXPECT_STREQ(read_.format_version, "KARVEL NetCDF raster file v1.2");
  EXPECT_STREQ(read_.data_source, "Test centre");
  EXPECT_STREQ(read_.created_by_module, "maker");
  EXPECT_STREQ(read_.created_by_module_comment, "first version");
  EXPECT_EQ(read_.created_year, 2020);
  EXPECT_EQ(read_.created_month, 1);
  EXPECT_EQ(read_.created_day, 2);
  EXPECT_EQ(read_.created_hour, 3);
  EXPECT_EQ(read_.created_minute, 4);
  EXPECT_EQ(read_.created_second, 5);
  EXPECT_STREQ(read_.last_modified_by_module, "maker");
  EXPECT_EQ(read_.satellite_data, 0);
  EXPECT_STREQ(read_.satellite_name, "Not applicable");
  EXPECT_STREQ(read_.description, "Snow water equivalent");
  EXPECT_EQ(read_.thematic, 0);
  EXPECT_STREQ(read_.attribute_table, "Not applicable");
  EXPECT_STREQ(read_.theme_file, "Not applicable");
  EXPECT_STREQ(read_.data_units, "mm");
  EXPECT_EQ(read_.product_code, 42u);
  EXPECT_STREQ(read_.data_file_pathname, file.c_str());
  EXPECT_EQ(read_.minimum_data_value, 0.0);
  EXPECT_EQ(read_.maximum_data_value, 100.0);
  EXPECT_EQ(read_.number_of_columns, 4);
  EXPECT_EQ(read_.number_of_rows, 3);
  EXPECT_EQ(read_.geographically_corrected, 1);
  EXPECT_EQ(read_.projected, 0);
  EXPECT_STREQ(read_.projection_file, "Not applicable");
  EXPECT_STREQ(read_.horizontal_datum, "WGS84");
  EXPECT_EQ(read_.elevation_above_datum, 0);
  EXPECT_STREQ(read_.vertical_datum, "Not applicable");
  EXPECT_EQ(read_.benchmark_column, 0);
  EXPECT_EQ(read_.benchmark_row, 0);
  EXPECT_DOUBLE_EQ(read_.benchmark_x_axis_coordinate, -100.25);
  EXPECT_DOUBLE_EQ(read_.benchmark_y_axis_coordinate, 40.25);
  EXPECT_DOUBLE_EQ(read_.x_axis_resolution, 0.5);
  EXPECT_DOUBLE_EQ(read_.y_axis_resolution, 0.5);
  EXPECT_DOUBLE_EQ(read_.minimum_x_axis_coordinate, -100.5);
  EXPECT_DOUBLE_EQ(read_.maximum_x_axis_coordinate, -98.5);
  EXPECT_DOUBLE_EQ(read_.minimum_y_axis_coordinate, 39.0);
  EXPECT_DOUBLE_EQ(read_.maximum_y_axis_coordinate, 40.5);
  EXPECT_EQ(read_.north_to_south, 1);
  EXPECT_EQ(read_.start_year, 2020);
  EXPECT_EQ(read_.start_day, 1);
  EXPECT_EQ(read_.stop_day, 2);
  EXPECT_EQ(read_.compressed, 0);
  EXPECT_STREQ(read_.compression_file, "Not applicable");
  // A count of 3 is written, only the first table travels, and reads as 1.
  EXPECT_EQ(read_.number_of_color_tables, 1);
  EXPECT_STREQ(read_.color_table_01_descriptor, "Blues");
  EXPECT_STREQ(read_.color_table_01_file, "/tables/blues.clr");
  EXPECT_STREQ(read_.color_table_02_descriptor, "Not applicable");
  EXPECT_STREQ(read_.color_table_16_file, "Not applicable");
  EXPECT_EQ(read_.histogram, 0);
  EXPECT_STREQ(read_.histogram_file, "Not applicable");
  EXPECT_STREQ(read_.netcdf_standard_name, "lwe_thickness_of_surface_snow_amount");
  EXPECT_STREQ(read_.netcdf_references, "none");
  EXPECT_STREQ(read_.netcdf_source, "model");
  EXPECT_STREQ(read_.netcdf_title, "Snow test");
  EXPECT_STREQ(read_.netcdf_cell_methods, "time: mean");
  std::string dump = run("ncdump -h '" + file + "'");
  EXPECT_NE(dump.find("Data:number_of_color_tables = 3 ;"), std::string::npos) << dump;
}

// ---------------------------------------------------------------------------
// The layout that ncdump shows
// ---------------------------------------------------------------------------
TEST_F(NetcdfRaster, NcdumpShowsTheConvention) {
  std::string file = path("layout.nc");
  fill_header(&written_, -1, 2, -9999);
  make_raster(&written_, file, std::vector<double>(12, 3.0));
  std::string dump = run("ncdump -h -s '" + file + "'");
  const char *expected[] = {
      "lat = 3 ;",
      "lon = 4 ;",
      "nv = 2 ;",
      "double lat(lat) ;",
      "double lon(lon) ;",
      "double lat_bounds(lat, nv) ;",
      "double lon_bounds(lon, nv) ;",
      "short Data(lat, lon) ;",
      "Data:_FillValue = -9999s ;",
      "Data:no_data_value = -9999. ;",
      "Data:scale_factor = 1. ;",
      "Data:add_offset = 0. ;",
      "Data:grid_mapping = \"crs\" ;",
      "Data:_Storage = \"chunked\" ;",
      "Data:_ChunkSizes = 1, 4 ;",
      "Data:_DeflateLevel = 1 ;",
      "Data:_Shuffle = \"true\" ;",
      "Data:institution = \"Test centre\" ;",
      "Data:long_name = \"Snow water equivalent\" ;",
      "Data:units = \"mm\" ;",
      "Data:standard_name = \"lwe_thickness_of_surface_snow_amount\" ;",
      "Data:satellite_data = \"no\" ;",
      "Data:thematic = \"no\" ;",
      "Data:orven_product_code = 42 ;",
      "Data:minimum_data_value = 0. ;",
      "Data:maximum_data_value = 100. ;",
      "Data:start_date = \"2020-01-01 00:00:00\" ;",
      "Data:stop_date = \"2020-01-02 00:00:00\" ;",
      "Data:number_of_color_tables = 0 ;",
      "Data:data_are_elevations = \"no\" ;",
      "int crs ;",
      "crs:grid_mapping_name = \"latitude_longitude\" ;",
      "crs:longitude_of_prime_meridian = 0. ;",
      "crs:horizontal_datum = \"WGS84\" ;",
      "crs:semi_major_axis = 6378137. ;",
      "crs:semi_minor_axis = 6356752.314245 ;",
      "crs:inverse_flattening = 298.257223563 ;",
      "lat:bounds = \"lat_bounds\" ;",
      "lat:long_name = \"latitude\" ;",
      "lat:units = \"degrees_north\" ;",
      "lat:standard_name = \"latitude\" ;",
      "lat:resolution = 0.5 ;",
      "lat:origin_offset = 0.25 ;",
      "lon:bounds = \"lon_bounds\" ;",
      "lon:units = \"degrees_east\" ;",
      "lon:standard_name = \"longitude\" ;",
      "lon:resolution = 0.5 ;",
      "lon:origin_offset = 0.25 ;",
      ":format_version = \"KARVEL NetCDF raster file v1.2\" ;",
      ":Conventions = \"CF-1.6\" ;",
      ":history = \"2020-01-02 03:04:05 UTC created by module: maker\" ;",
      ":comment = \"2020-01-02 03:04:05 UTC created comment: first version\" ;",
      ":references = \"none\" ;",
      ":source = \"model\" ;",
      ":title = \"Snow test\" ;",
      ":_Format = \"netCDF-4 classic model\" ;",
  };
  for (const char *line : expected) EXPECT_NE(dump.find(line), std::string::npos) << line;
  // Absent without satellite data, elevations and themes.
  for (const char *absent : {"satellite_name", "vertical_datum", "flag_values", "color_table_file"})
    EXPECT_EQ(dump.find(absent), std::string::npos) << absent;

  // Reals are deflated without the shuffle filter; unsigned types need the
  // full netCDF-4 model.
  std::string real_file = path("real.nc");
  free_raster_header(&written_);
  fill_header(&written_, 1, 4, -9999);
  make_raster(&written_, real_file, std::vector<double>(12, 3.0));
  dump = run("ncdump -h -s '" + real_file + "'");
  EXPECT_NE(dump.find("float Data(lat, lon) ;"), std::string::npos);
  EXPECT_NE(dump.find("Data:_DeflateLevel = 1 ;"), std::string::npos);
  EXPECT_EQ(dump.find("Data:_Shuffle"), std::string::npos);
  std::string unsigned_file = path("unsigned.nc");
  free_raster_header(&written_);
  fill_header(&written_, 0, 2, 65535);
  make_raster(&written_, unsigned_file, std::vector<double>(12, 3.0));
  dump = run("ncdump -h -s '" + unsigned_file + "'");
  EXPECT_NE(dump.find("ushort Data(lat, lon) ;"), std::string::npos);
  EXPECT_NE(dump.find(":_Format = \"netCDF-4\" ;"), std::string::npos);
}

TEST_F(NetcdfRaster, CoordinatesAndBoundsFollowTheRowOrder) {
  struct {
    unsigned char north_to_south;
    std::vector<double> lat, lat_bounds;
  } cases[] = {
      {1, {40.25, 39.75, 39.25}, {40.5, 40.0, 40.0, 39.5, 39.5, 39.0}},
      {0, {39.25, 39.75, 40.25}, {39.0, 39.5, 39.5, 40.0, 40.0, 40.5}},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.north_to_south));
    std::string file = path(("order" + std::to_string(n++) + ".nc").c_str());
    free_raster_header(&written_);
    fill_header(&written_, -1, 4, -9999);
    written_.north_to_south = c.north_to_south;
    std::vector<double> cells;
    for (int i = 0; i < 12; i++) cells.push_back(i);
    make_raster(&written_, file, cells);
    EXPECT_EQ(coordinate(file, "lat"), c.lat);
    EXPECT_EQ(coordinate(file, "lat_bounds"), c.lat_bounds);
    EXPECT_EQ(coordinate(file, "lon"), (std::vector<double>{-100.25, -99.75, -99.25, -98.75}));
    EXPECT_EQ(coordinate(file, "lon_bounds"),
              (std::vector<double>{-100.5, -100.0, -100.0, -99.5, -99.5, -99.0, -99.0, -98.5}));
    // The system's row 0 is the northern row whatever the file order.
    std::vector<double> stored = stored_values(file);
    EXPECT_EQ(stored[0], c.north_to_south ? 0.0 : 8.0);

    read_back(file);
    EXPECT_EQ(read_.north_to_south, c.north_to_south);
    EXPECT_DOUBLE_EQ(read_.benchmark_y_axis_coordinate, 40.25);
    EXPECT_DOUBLE_EQ(read_.minimum_y_axis_coordinate, 39.0);
    EXPECT_DOUBLE_EQ(read_.maximum_y_axis_coordinate, 40.5);
    open_file(&read_, NC_NOWRITE);
    EXPECT_EQ(read_rows(&read_), cells);
    close_file(&read_);
  }
}

// ---------------------------------------------------------------------------
// Row conversion
// ---------------------------------------------------------------------------
TEST_F(NetcdfRaster, WritingRoundsIntegersHalfToEvenAndKeepsReals) {
  struct {
    int8_t data_type;
    uint8_t bytes;
    double slope;
    std::vector<double> cells, stored;
  } cases[] = {
      {-1,
       2,
       1,
       {2.5, 3.5, -2.5, 12.6, -9999, 0, 0, 0, 0, 0, 0, 0},
       {2, 4, -2, 13, -9999, 0, 0, 0, 0, 0, 0, 0}},
      {1,
       8,
       1,
       {2.5, 3.5, -2.5, 12.6, -9999, 0, 0, 0, 0, 0, 0, 0},
       {2.5, 3.5, -2.5, 12.6, -9999, 0, 0, 0, 0, 0, 0, 0}},
      // Scaled: 12.3 is stored as 123 and no-data as the type's lowest value.
      {-1,
       2,
       0.1,
       {12.3, 12.04, -9999, 0.2, -0.4, 0, 0, 0, 0, 0, 0, 0},
       {123, 120, -32768, 2, -4, 0, 0, 0, 0, 0, 0, 0}},
      // Halves of stored numbers go to the even neighbour.
      {-1,
       2,
       0.5,
       {1.25, 1.75, -1.25, -9999, 0, 0, 0, 0, 0, 0, 0, 0},
       {2, 4, -2, -32768, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string file = path(("round" + std::to_string(n++) + ".nc").c_str());
    free_raster_header(&written_);
    fill_header(&written_, c.data_type, c.bytes, -9999);
    written_.slope = c.slope;
    make_raster(&written_, file, c.cells);
    EXPECT_EQ(stored_values(file), c.stored) << "case " << n;
  }
}

TEST_F(NetcdfRaster, RowOperationsRefuseBadRequests) {
  std::string file = path("rows.nc");
  fill_header(&written_, -1, 2, -9999);
  make_raster(&written_, file, std::vector<double>(12, 1.0));
  read_back(file);
  open_file(&read_, NC_WRITE);
  struct {
    bool write;
    int32_t row;
    const char *text;
    int32_t id;
  } cases[] = {
      {false, -1, "Invalid row index of -1 (max 3)", 1},
      {false, 3, "Invalid row index of 3 (max 3)", 2},
      {true, -1, "Row -1 out of range (number of rows: 3)", 0},
      {true, 3, "Row 3 out of range (number of rows: 3)", 0},
  };
  for (const auto &c : cases) {
    StdoutCapture capture;
    EXPECT_FALSE(c.write ? write_netcdf_raster(c.row, &read_) : read_netcdf_raster(c.row, &read_));
    std::string out = capture.stop();
    EXPECT_STREQ(user_msg.text, c.text);
    EXPECT_EQ(user_msg.id, c.id);
    EXPECT_STREQ(user_msg.function, c.write ? "write_netcdf_raster" : "read_netcdf_raster");
    EXPECT_NE(out.find(c.text), std::string::npos);
  }
  read_.netcdf = 0;
  {
    StdoutCapture capture;
    EXPECT_FALSE(read_netcdf_raster(0, &read_));
    EXPECT_STREQ(user_msg.text, "Data file is not a NetCDF file");
    EXPECT_FALSE(write_netcdf_raster(0, &read_));
    EXPECT_STREQ(user_msg.text, "Unable to write NetCDF row to non-NetCDF file");
  }
  read_.netcdf = 1;
  close_file(&read_);
}

// ---------------------------------------------------------------------------
// Definition failures
// ---------------------------------------------------------------------------
TEST_F(NetcdfRaster, DefinitionRefusesUnsupportedTypesAndDatums) {
  struct {
    int8_t data_type;
    uint8_t bytes;
    const char *datum;
    const char *text;
  } cases[] = {
      {-1, 8, "WGS84", "Unsupported 64 bits per pixel integer type in %s"},
      {0, 8, "WGS84", "Unsupported 64 bits per pixel unsigned integer type in %s"},
      {1, 2, "WGS84", "Unsupported 16 bits per pixel float type in %s"},
      {3, 4, "WGS84", "Unknown or unsupported data type in %s"},
      {-1, 2, "NAD27", "Unsupported or undefined datum in %s"},
  };
  int n = 0;
  for (const auto &c : cases) {
    std::string file = path(("bad" + std::to_string(n++) + ".nc").c_str());
    free_raster_header(&written_);
    fill_header(&written_, c.data_type, c.bytes, -9999);
    free(written_.horizontal_datum);
    written_.horizontal_datum = dup(c.datum);
    written_.data_file_pathname = dup(file.c_str());
    ASSERT_EQ(nc_create(file.c_str(), NC_NETCDF4, &written_.nc_file_id), NC_NOERR);
    StdoutCapture capture;
    EXPECT_FALSE(open_raster_file_01(&written_));
    capture.stop();
    char expected[512];
    snprintf(expected, sizeof expected, c.text, file.c_str());
    EXPECT_STREQ(user_msg.text, expected);
    EXPECT_STREQ(user_msg.function, "open_raster_file_01");
    nc_close(written_.nc_file_id);
    written_.nc_file_id = -1;
  }
}

// ---------------------------------------------------------------------------
// A raster that is not georeferenced: no crs and no grid_mapping, so that it
// reads back and can be updated
// ---------------------------------------------------------------------------
TEST_F(NetcdfRaster, NotGeoreferencedRasterHasNoGridMappingAndReadsBack) {
  std::string file = path("plain.nc");
  fill_header(&written_, -1, 2, -9999);
  written_.geographically_corrected = 0;
  // Geometry fields mean nothing without georeference: the file gets the
  // fixed grid of such a raster whatever they hold.
  written_.benchmark_x_axis_coordinate = 1234.5;
  written_.benchmark_y_axis_coordinate = NAN;
  written_.x_axis_resolution = 0;
  written_.y_axis_resolution = -3;
  std::vector<double> cells;
  for (int i = 0; i < 12; i++) cells.push_back(i * 3);
  make_raster(&written_, file, cells);

  std::string dump = run("ncdump -h '" + file + "'");
  EXPECT_EQ(coordinate(file, "lon"), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(coordinate(file, "lat"), (std::vector<double>{0, -1, -2}));
  EXPECT_EQ(dump.find("crs"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("grid_mapping"), std::string::npos) << dump;

  read_back(file);
  EXPECT_EQ(read_.geographically_corrected, 0);
  EXPECT_STREQ(read_.horizontal_datum, "Not applicable");
  EXPECT_EQ(read_.elevation_above_datum, 0);
  open_file(&read_, NC_NOWRITE);
  EXPECT_EQ(read_rows(&read_), cells);
  close_file(&read_);

  // The update accepts it, once and again.
  read_.last_modified_day = 3;
  ASSERT_TRUE(write_netcdf_header(const_cast<char *>(file.c_str()), &read_)) << user_msg.text;
  ASSERT_TRUE(write_netcdf_header(const_cast<char *>(file.c_str()), &read_)) << user_msg.text;
  read_back(file);
  EXPECT_EQ(read_.last_modified_day, 3);

  // Georeference cannot be added afterwards.
  read_.geographically_corrected = 1;
  StdoutCapture capture;
  EXPECT_FALSE(write_netcdf_header(const_cast<char *>(file.c_str()), &read_));
  capture.stop();
  EXPECT_STREQ(user_msg.text, "Geographic correction cannot be changed after file creation");
}

// ---------------------------------------------------------------------------
// Header update
// ---------------------------------------------------------------------------
TEST_F(NetcdfRaster, UpdateAppendsModificationLinesOnlyWhenLater) {
  std::string file = path("history.nc");
  fill_header(&written_, -1, 2, -9999);
  make_raster(&written_, file, std::vector<double>(12, 1.0));
  const std::string created_history = "2020-01-02 03:04:05 UTC created by module: maker";
  // Same time as the last line: nothing appended.
  EXPECT_EQ(text_attribute(file, nullptr, "history"), created_history);

  read_back(file);
  read_.last_modified_year = 2021;
  free(read_.last_modified_by_module);
  read_.last_modified_by_module = dup("editor");
  free(read_.last_modified_by_module_comment);
  read_.last_modified_by_module_comment = nullptr;  // written as "Not applicable"
  ASSERT_TRUE(write_netcdf_header(const_cast<char *>(file.c_str()), &read_)) << user_msg.text;
  EXPECT_EQ(text_attribute(file, nullptr, "history"),
            created_history + "\n2021-01-02 03:04:05 UTC modified by module: editor");
  EXPECT_EQ(text_attribute(file, nullptr, "comment"),
            "2020-01-02 03:04:05 UTC created comment: first version\n"
            "2021-01-02 03:04:05 UTC modified comment: Not applicable");
  // Earlier than the last line: left alone.
  read_.last_modified_year = 2020;
  read_.last_modified_month = 6;
  ASSERT_TRUE(write_netcdf_header(const_cast<char *>(file.c_str()), &read_)) << user_msg.text;
  EXPECT_EQ(text_attribute(file, nullptr, "history"),
            created_history + "\n2021-01-02 03:04:05 UTC modified by module: editor");

  read_back(file);
  EXPECT_STREQ(read_.created_by_module, "maker");
  EXPECT_STREQ(read_.last_modified_by_module, "editor");
  EXPECT_STREQ(read_.last_modified_by_module_comment, "Not applicable");
  EXPECT_EQ(read_.last_modified_year, 2021);
}

TEST_F(NetcdfRaster, UpdateWritesAndDeletesOptionalAttributes) {
  std::string file = path("optional.nc");
  fill_header(&written_, -1, 2, -9999);
  make_raster(&written_, file, std::vector<double>(12, 1.0));

  read_back(file);
  read_.satellite_data = 1;
  read_.satellite_channel = 4;
  read_.satellite_data_calibrated = 1;
  free(read_.satellite_name);
  read_.satellite_name = dup("GOES-16");
  read_.elevation_above_datum = 1;
  free(read_.vertical_datum);
  read_.vertical_datum = dup("NAVD88");
  read_.vertical_precision = 0.25;
  read_.number_of_color_tables = 1;
  ASSERT_TRUE(write_netcdf_header(const_cast<char *>(file.c_str()), &read_)) << user_msg.text;
  read_back(file);
  EXPECT_EQ(read_.satellite_data, 1);
  EXPECT_EQ(read_.satellite_channel, 4u);
  EXPECT_EQ(read_.satellite_data_calibrated, 1);
  EXPECT_STREQ(read_.satellite_name, "GOES-16");
  EXPECT_EQ(read_.elevation_above_datum, 1);
  EXPECT_STREQ(read_.vertical_datum, "NAVD88");
  EXPECT_EQ(read_.vertical_precision, 0.25);
  EXPECT_EQ(read_.number_of_color_tables, 1);
  EXPECT_STREQ(read_.color_table_01_descriptor, "Not applicable");

  read_.satellite_data = 0;
  read_.elevation_above_datum = 0;
  read_.number_of_color_tables = 0;
  ASSERT_TRUE(write_netcdf_header(const_cast<char *>(file.c_str()), &read_)) << user_msg.text;
  for (const char *name :
       {"satellite_name", "satellite_channel", "satellite_data_calibrated", "vertical_datum",
        "vertical_precision", "color_table_descriptor", "color_table_file"})
    EXPECT_FALSE(has_attribute(file, "Data", name)) << name;
  read_back(file);
  EXPECT_EQ(read_.satellite_data, 0);
  EXPECT_EQ(read_.elevation_above_datum, 0);
  EXPECT_EQ(read_.vertical_precision, 0.0);
}

// The text `format` with its "%s" (if any) replaced by `file`.
std::string with_file(const std::string &format, const std::string &file) {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, file);
  return text;
}

// Replaces the global text attribute `name` of `file` by `value`, as a hand
// edit of the file would.
void put_global_text(const std::string &file, const char *name, const std::string &value) {
  int id;
  ASSERT_EQ(nc_open(file.c_str(), NC_WRITE, &id), NC_NOERR);
  ASSERT_EQ(nc_redef(id), NC_NOERR);
  ASSERT_EQ(nc_put_att_text(id, NC_GLOBAL, name, value.size(), value.data()), NC_NOERR);
  ASSERT_EQ(nc_close(id), NC_NOERR);
}

// The names in a directory.
// The name of the journal a write into a file leaves beside it until the
// write is whole.
bool undo_journal_name(const std::string &name) {
  const std::string prefix = ".orven-undo.";
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

std::set<std::string> names_in(const std::string &directory) {
  std::set<std::string> names;
  DIR *d = opendir(directory.c_str());
  if (d == nullptr) return names;
  while (struct dirent *entry = readdir(d))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.insert(entry->d_name);
  closedir(d);
  return names;
}

// Anything the update writes, the header read reads: an update the reader
// would then refuse is refused before the first write, in the reader's
// words where the reader has them, and names the file.  Each header below
// also carries a later modification (a history and a comment line to add)
// and a new description, which an update that checks too late would have
// put into the file.
TEST_F(NetcdfRaster, RefusedUpdateLeavesTheFileByteForByte) {
  struct refusal {
    const char *name;
    int geographically_corrected;  // what the file was made with
    std::function<void(raster_header *)> change;
    // The report's text, its "%s" standing for the file's path; a text
    // ending in a line feed is the report's first line.
    const char *message;
    std::function<void(const std::string &)> edit_file = nullptr;  // before the update
  };
  const std::vector<refusal> refusals = {
      {"georeference dropped", 1, [](raster_header *h) { h->geographically_corrected = 0; },
       "Geographic correction cannot be changed after file creation"},
      {"georeference added", 0, [](raster_header *h) { h->geographically_corrected = 1; },
       "Geographic correction cannot be changed after file creation"},
      {"no such stop month", 1, [](raster_header *h) { h->stop_month = 13; },
       "Invalid stop date and time for NetCDF file %s\n"},
      {"no such start day", 1, [](raster_header *h) { h->start_day = 32; },
       "Invalid start date and time for NetCDF file %s\n"},
      {"no such modification hour", 1, [](raster_header *h) { h->last_modified_hour = 25; },
       "Invalid last modified date and time for NetCDF file %s\n"},
      {"start a second after the stop", 1,
       [](raster_header *h) {
         h->start_year = h->stop_year, h->start_month = h->stop_month;
         h->start_day = h->stop_day, h->start_hour = h->stop_hour;
         h->start_minute = h->stop_minute, h->start_second = h->stop_second + 1;
       },
       "Start time must be less than or equal to stop time in NetCDF file %s"},
      {"start a year after the stop", 1, [](raster_header *h) { h->start_year = 2030; },
       "Start time must be less than or equal to stop time in NetCDF file %s"},
      {"another format version", 1,
       [](raster_header *h) {
         free(h->format_version);
         h->format_version = strdup("KARVEL NetCDF raster file v1.3");
       },
       "Unknown NetCDF format found in NetCDF file %s"},
      {"own-format version", 1,
       [](raster_header *h) {
         free(h->format_version);
         h->format_version = strdup("KARVEL ORV/EN raster file v1.0");
       },
       "Unknown NetCDF format found in NetCDF file %s"},
      {"line feed in the module", 1,
       [](raster_header *h) {
         free(h->last_modified_by_module);
         h->last_modified_by_module = strdup("editor\nsecond line");
       },
       "The last modified by module name holds a line feed, which would split the line it adds "
       "to attribute \"history\" in NetCDF file %s"},
      {"line feed in the comment", 1,
       [](raster_header *h) {
         free(h->last_modified_by_module_comment);
         h->last_modified_by_module_comment = strdup("one\n");
       },
       "The last modified by module comment holds a line feed, which would split the line it "
       "adds to attribute \"comment\" in NetCDF file %s"},
      {"undated last history line", 1, [](raster_header *) {},
       "Undated last line of attribute \"history\" in NetCDF file %s: an update adds its line "
       "after a dated one\nInvalid ASCII date and time \"note added by hand\" encountered",
       [](const std::string &file) {
         put_global_text(file, "history",
                         "2020-01-02 03:04:05 UTC created by module: maker\nnote added by hand");
       }},
      {"history a line ahead of the comment", 1, [](raster_header *) {},
       "Comment and history attribute date mismatch in NetCDF file %s",
       [](const std::string &file) {
         put_global_text(file, "history",
                         "2020-01-02 03:04:05 UTC created by module: maker\n"
                         "2021-01-02 03:04:05 UTC modified by module: elsewhere");
       }},
      {"comment a line ahead, the update between", 1,
       [](raster_header *h) { h->last_modified_year = 2020, h->last_modified_month = 6; },
       "Comment and history attribute date mismatch in NetCDF file %s",
       [](const std::string &file) {
         put_global_text(file, "comment",
                         "2020-01-02 03:04:05 UTC created comment: first version\n"
                         "2021-01-02 03:04:05 UTC modified comment: elsewhere");
       }},
      {"undated last comment line", 1, [](raster_header *) {},
       "Undated last line of attribute \"comment\" in NetCDF file %s: an update adds its line "
       "after a dated one\nInvalid ASCII date and time \"\" encountered",
       [](const std::string &file) {
         put_global_text(file, "comment",
                         "2020-01-02 03:04:05 UTC created comment: first version\n");
       }},
  };
  for (const refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    std::string file = path((std::string("refused ") + r.name + ".nc").c_str());
    free_raster_header(&written_);
    fill_header(&written_, -1, 2, -9999);
    written_.geographically_corrected = static_cast<unsigned char>(r.geographically_corrected);
    make_raster(&written_, file, std::vector<double>(12, 1.0));
    read_back(file);
    if (r.edit_file) r.edit_file(file);
    const std::string before = orven_test::read_file(file);
    ASSERT_FALSE(before.empty());

    read_.last_modified_year = 2024;
    free(read_.description);
    read_.description = dup("changed on the way");
    r.change(&read_);
    orven_test::reset_user_msg();
    StdoutCapture capture;
    EXPECT_FALSE(write_netcdf_header(const_cast<char *>(file.c_str()), &read_));
    capture.stop();
    const std::string expected = with_file(r.message, file);
    if (!expected.empty() && expected.back() == '\n') {
      EXPECT_EQ(std::string(user_msg.text).substr(0, expected.size()), expected);
      EXPECT_GT(strlen(user_msg.text), expected.size()) << "the cause is given";
    } else {
      EXPECT_EQ(std::string(user_msg.text), expected);
    }
    EXPECT_EQ(std::string(user_msg.function), "write_netcdf_header");
    EXPECT_TRUE(orven_test::read_file(file) == before) << "the file changed";
    EXPECT_EQ(names_in(dir_.path()).count(file.substr(dir_.path().size() + 1)), 1u);
  }
  EXPECT_EQ(names_in(dir_.path()).size(), refusals.size()) << "a copy was left behind";
}

// The other side of the same rule: what the update accepts reads back as
// written.
TEST_F(NetcdfRaster, AcceptedUpdateReadsBack) {
  struct acceptance {
    const char *name;
    std::function<void(raster_header *)> change;
    std::function<void(const raster_header &)> check;
  };
  const std::vector<acceptance> acceptances = {
      {"start equal to the stop",
       [](raster_header *h) {
         h->start_year = h->stop_year, h->start_month = h->stop_month;
         h->start_day = h->stop_day, h->start_hour = h->stop_hour;
         h->start_minute = h->stop_minute, h->start_second = h->stop_second;
       },
       [](const raster_header &h) {
         EXPECT_EQ(h.start_day, h.stop_day);
         EXPECT_EQ(h.start_second, h.stop_second);
       }},
      {"format version with blanks round it",
       [](raster_header *h) {
         free(h->format_version);
         h->format_version = strdup("  KARVEL NetCDF raster file v1.2\t");
       },
       [](const raster_header &h) {
         EXPECT_STREQ(h.format_version, "KARVEL NetCDF raster file v1.2");
       }},
      {"no format version",
       [](raster_header *h) {
         free(h->format_version);
         h->format_version = nullptr;
       },
       [](const raster_header &h) {
         EXPECT_STREQ(h.format_version, "KARVEL NetCDF raster file v1.2");
       }},
      {"a line feed in a text not written",
       [](raster_header *h) {
         h->last_modified_year = 2020;  // not later: no line is added
         free(h->last_modified_by_module);
         h->last_modified_by_module = strdup("two\nlines");
       },
       [](const raster_header &h) { EXPECT_STREQ(h.last_modified_by_module, "maker"); }},
      {"a tab and a carriage return in the module",
       [](raster_header *h) {
         free(h->last_modified_by_module);
         h->last_modified_by_module = strdup("edit\tor\r");
       },
       [](const raster_header &h) { EXPECT_STREQ(h.last_modified_by_module, "edit\tor\r"); }},
  };
  for (const acceptance &a : acceptances) {
    SCOPED_TRACE(a.name);
    std::string file = path((std::string("accepted ") + a.name + ".nc").c_str());
    free_raster_header(&written_);
    fill_header(&written_, -1, 2, -9999);
    make_raster(&written_, file, std::vector<double>(12, 1.0));
    read_back(file);
    read_.last_modified_year = 2024;
    free(read_.description);
    read_.description = dup("changed on the way");
    a.change(&read_);
    ASSERT_TRUE(write_netcdf_header(const_cast<char *>(file.c_str()), &read_)) << user_msg.text;
    read_back(file);
    EXPECT_STREQ(read_.description, "changed on the way");
    a.check(read_);
  }
  EXPECT_EQ(names_in(dir_.path()).size(), acceptances.size()) << "a copy was left behind";
}

// The library does the real writes of an update when it closes the file;
// an update is therefore made in a copy that takes the file's place whole,
// or, for a file with a second name, is written over the file with a copy
// of its old bytes to put back.  Every write, flush, close and rename of
// the update's files is made to fail in turn, as on a full disk: each
// failure says why and leaves the layer's file byte for byte and readable
// under every name, and nothing beside it.
TEST_F(NetcdfRaster, UpdateThatFailsAtAnyWriteLeavesTheFileWhole) {
  char *resolved = realpath(dir_.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string directory = resolved;
  free(resolved);
  const std::string file = directory + "/full disk.nc";
  const std::string link = directory + "/link to it.nc";
  const std::string second = directory + "/second name.nc";
  std::vector<double> cells;
  for (int i = 0; i < 12; i++) cells.push_back(i);
  fill_header(&written_, -1, 2, -9999);
  make_raster(&written_, file, cells);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(symlink("full disk.nc", link.c_str()), 0);
  std::string before = orven_test::read_file(file);
  std::string description = "Snow water equivalent";

  // Through the file's own name, then through a link to it, then through a
  // second name of the file.
  const std::string targets[] = {file, link, second};
  std::set<std::string> reports;  // their beginnings, up to the file's name
  for (int round = 0; round < 3; round++) {
    const std::string &target = targets[round];
    if (target == second) {
      ASSERT_EQ(::link(file.c_str(), second.c_str()), 0);
    }
    const std::set<std::string> names = names_in(directory);
    const std::string updated = "after update " + std::to_string(round);
    SCOPED_TRACE(target);
    long n = 1;
    for (;; n++) {
      SCOPED_TRACE(n);
      ASSERT_LT(n, 2000);
      read_back(target);
      read_.last_modified_year = static_cast<uint16_t>(2024 + round);
      free(read_.description);
      read_.description = dup(updated.c_str());
      orven_test::reset_user_msg();
      failing_writes_arm(directory.c_str(), n);
      StdoutCapture capture;
      const Boolean written = write_netcdf_header(const_cast<char *>(target.c_str()), &read_);
      const std::string report = capture.stop();
      const long failed = failing_writes_failed();
      failing_writes_arm(nullptr, 0);
      if (failed == 0) {
        ASSERT_TRUE(written) << user_msg.text;
        break;
      }
      EXPECT_FALSE(written);
      // Which file, and why: the system's reason, or, where a write of
      // the library's own close failed, that the library stopped (in a
      // process of its own, which takes nothing else with it).
      EXPECT_NE(report.find(target), std::string::npos) << report;
      // A stopped library is no cause: the failed write's is given too.
      EXPECT_NE(report.find(strerror(ENOSPC)), std::string::npos) << report;
      reports.insert(report.substr(0, report.find(target)));
      ASSERT_TRUE(orven_test::read_file(file) == before) << user_msg.text;
      if (target == second) {
        ASSERT_TRUE(orven_test::read_file(second) == before);
      }
      EXPECT_EQ(names_in(directory), names);
      read_back(file);
      EXPECT_EQ(read_.description, description);
      EXPECT_EQ(stored_values(file), cells);
    }
    // The update's own writes were all met: the copy, the library's
    // writes and its close, the flush and the rename.
    EXPECT_GT(n, 5);

    read_back(file);
    EXPECT_EQ(read_.description, updated);
    EXPECT_EQ(read_.last_modified_year, 2024 + round);
    EXPECT_EQ(stored_values(file), cells);
    EXPECT_EQ(names_in(directory), names);
    struct stat status;
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link is kept";
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (target == second) {
      EXPECT_EQ(status.st_nlink, 2u) << "the names stay one file";
      EXPECT_EQ(orven_test::read_file(second), orven_test::read_file(file));
    }
    before = orven_test::read_file(file);
    description = updated;
  }
  // Each kind of step failed at least once.
  for (const char *kind :
       {"Unable to write a copy of NetCDF file ", "Unable to open NetCDF file ",
        "Unable to close NetCDF file ", "Unable to put in place the new NetCDF file for ",
        "Unable to write the update into NetCDF file "}) {
    bool met = false;
    for (const std::string &report : reports) met = met || report.find(kind) != std::string::npos;
    EXPECT_TRUE(met) << kind;
  }
}

// Runs `update` in a child process as user `uid` in group `gid` (when uid
// is not this process's own): its outcome and its report.
std::pair<bool, std::string> as_user(uid_t uid, gid_t gid, const std::function<bool()> &update) {
  int channel[2];
  if (pipe(channel) != 0) return {false, "no pipe"};
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    bool ok = true;
    if (uid != geteuid()) {
      const gid_t groups[] = {gid};
      ok = setgroups(1, groups) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
    }
    std::string record = ok ? "" : "no change of user";
    if (ok) {
      ok = update();
      record = user_msg.text != nullptr ? user_msg.text : "";
    }
    record.insert(record.begin(), ok ? 'Y' : 'N');
    if (write(channel[1], record.data(), record.size()) < 0) _exit(3);
    _exit(0);
  }
  close(channel[1]);
  std::string record;
  char buffer[4096];
  ssize_t got;
  while ((got = read(channel[0], buffer, sizeof buffer)) > 0)
    record.append(buffer, static_cast<size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (record.empty()) return {false, "the child ended with status " + std::to_string(status)};
  return {record[0] == 'Y', record.substr(1)};
}

// The update met by a disk that stays full, fails with an I/O error or
// turns read-only from a given write on, or by the process killed at a
// given write, at every write in turn: the file is left byte for byte as it
// was, or holds the new header with its cells, under every name, and
// nothing is left beside it but, after a kill, the killed process's own
// temporary files (which the layer's next holder clears) or a copy of the
// old bytes that the report names.
TEST_F(NetcdfRaster, UpdateMetByEveryFaultLeavesTheOldFileOrTheNew) {
  char *resolved = realpath(dir_.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string directory = resolved;
  free(resolved);
  struct fault_case {
    const char *name;
    int error;  // 0: killed
    bool onward;
  };
  const fault_case faults[] = {
      {"a disk that stays full", ENOSPC, true},
      {"an input and output error from then on", EIO, true},
      {"a file system turned read-only", EROFS, true},
      {"the process killed", 0, false},
  };
  std::vector<double> cells;
  for (int i = 0; i < 12; i++) cells.push_back(i * 2);
  failing_writes_arm(nullptr, 0);  // the shared count, before any child
  for (const bool second_name : {false, true}) {
    for (const fault_case &f : faults) {
      SCOPED_TRACE(std::string(f.name) + (second_name ? ", a file with a second name" : ""));
      const std::string file = directory + "/" + f.name + (second_name ? " linked" : "") + ".nc";
      const std::string second = file + ".second";
      free_raster_header(&written_);
      fill_header(&written_, -1, 2, -9999);
      make_raster(&written_, file, cells);
      // A private file: no copy of it may be readable by anyone else.
      ASSERT_EQ(chmod(file.c_str(), 0600), 0);
      if (second_name) {
        ASSERT_EQ(::link(file.c_str(), second.c_str()), 0);
      }
      const std::set<std::string> names = names_in(directory);
      long n = 1;
      for (;; n++) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 2000);
        const std::string before = orven_test::read_file(file);
        read_back(file);
        free(read_.description);
        read_.description = dup(("written at " + std::to_string(n)).c_str());
        raster_header *header = &read_;
        const std::pair<bool, std::string> outcome = as_user(geteuid(), getegid(), [&] {
          failing_writes_arm(directory.c_str(), n);
          failing_writes_fault(f.error, f.onward);
          return write_netcdf_header(const_cast<char *>(file.c_str()), header) == True;
        });
        const long failed = failing_writes_failed();
        failing_writes_arm(nullptr, 0);
        if (failed == 0) {
          ASSERT_TRUE(outcome.first) << outcome.second;
          break;
        }
        EXPECT_FALSE(outcome.first);
        if (f.error != 0) {
          EXPECT_NE(outcome.second.find(file), std::string::npos) << outcome.second;
          // Where the library stopped, the cause is the failed write's.
          EXPECT_NE(outcome.second.find(strerror(f.error)), std::string::npos) << outcome.second;
        }
        // What is left beside the file: the temporary files of a killed
        // process or of a file system turned read-only, or the copy of the
        // old bytes a report names.
        for (const std::string &name : names_in(directory)) {
          if (names.count(name) != 0) continue;
          const std::string left = directory + "/" + name;
          const bool named = outcome.second.find(left) != std::string::npos &&
                             outcome.second.find("kept in " + left) != std::string::npos;
          // The journal of a write into the file, left by a kill or named
          // by a report: the next open puts it back.
          const bool journal = undo_journal_name(name);
          // A temporary file is left by a kill, or by a file system turned
          // read-only before it could be removed: the next holder clears it.
          EXPECT_TRUE(named || (journal && f.error == 0) ||
                      ((f.error == 0 || f.error == EROFS) && name.compare(0, 3, "Tmp") == 0 &&
                       name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0))
              << name << "\n"
              << outcome.second;
          if (named && !journal) {
            EXPECT_TRUE(orven_test::read_file(left) == before);
          }
          struct stat copy_status;
          ASSERT_EQ(lstat(left.c_str(), &copy_status), 0);
          EXPECT_EQ(copy_status.st_mode & 07777 & ~0600u, 0u)
              << name << " is readable by more than the file it copies";
          if (!journal) unlink(left.c_str());
        }
        // The next open puts back what a stopped write left, under either name.
        read_back(second_name && n % 2 == 0 ? second : file);
        EXPECT_EQ(names_in(directory), names) << "a journal was not put back";
        if (orven_test::read_file(file) != before) {
          read_back(file);
          EXPECT_STREQ(read_.description, ("written at " + std::to_string(n)).c_str())
              << outcome.second;
        }
        EXPECT_EQ(stored_values(file), cells) << outcome.second;
        if (second_name) {
          EXPECT_TRUE(orven_test::read_file(second) == orven_test::read_file(file));
        }
      }
      EXPECT_GT(n, 5);
      read_back(file);
      EXPECT_STREQ(read_.description, ("written at " + std::to_string(n)).c_str());
      struct stat status;
      ASSERT_EQ(stat(file.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
  }
}

// The update written into a file of several megabytes with a second name
// (so that it keeps its inode), its header grown by a long description so
// that the data moves, cut at every 64 KB of that write by a process
// stopped there (a kill in the middle of a write, not before one): after
// each cut the next open, through either name, finds the old file byte
// for byte and its cells; the uncut update gives the new one.  For each
// form a netCDF file takes.
TEST_F(NetcdfRaster, UpdateWrittenIntoTheFileCutAtEvery64KbIsUndoneByTheNextOpen) {
  char *resolved = realpath(dir_.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string directory = resolved;
  free(resolved);
  struct form_case {
    const char *name;
    const char *kind;  // nccopy's, for a form the system's writer does not make
  };
  const form_case forms[] = {
      {"classic", "classic"},
      {"64-bit offset", "64-bit offset"},
      {"netCDF-4", nullptr},
  };
  // 3.3 MB of shorts, of a fixed pseudo-random sequence that compression
  // barely shrinks.
  const int32_t rows = 1100, columns = 1500;
  std::vector<double> cells(static_cast<size_t>(rows) * columns);
  uint32_t seed = 112;
  for (double &cell : cells) {
    seed = seed * 1103515245u + 12345u;
    cell = static_cast<double>((seed >> 8) % 30000);
  }
  const std::string grown(3000, 'g');
  for (const form_case &form : forms) {
    SCOPED_TRACE(form.name);
    const std::string file = directory + "/" + form.name + ".nc";
    const std::string second = directory + "/" + form.name + " second.nc";
    free_raster_header(&written_);
    fill_header(&written_, -1, 2, -9999);
    written_.number_of_rows = rows;
    written_.number_of_columns = columns;
    const std::string made = form.kind == nullptr ? file : file + ".made";
    make_raster(&written_, made, cells);
    if (form.kind != nullptr) {
      const std::string output =
          run("nccopy -k '" + std::string(form.kind) + "' '" + made + "' '" + file + "' 2>&1");
      ASSERT_EQ(unlink(made.c_str()), 0) << output;
      free(written_.data_file_pathname);
      written_.data_file_pathname = dup(file.c_str());
    }
    ASSERT_EQ(::link(file.c_str(), second.c_str()), 0);
    const std::string before = orven_test::read_file(file);
    ASSERT_GT(before.size(), 2500000u);
    const std::set<std::string> names = names_in(directory);

    int torn = 0;  // cuts that left the file torn until its next open
    bool whole = false;
    for (uint64_t cut = 0; !whole; cut += 64 * 1024) {
      SCOPED_TRACE(cut);
      ASSERT_LT(cut, 2 * before.size());
      read_back(file);
      free(read_.description);
      read_.description = dup(grown.c_str());
      raster_header *header = &read_;
      whole = orven_test::runs_whole_unless_cut_at(
          cut, [&] { return write_netcdf_header(const_cast<char *>(file.c_str()), header) != 0; });
      if (HasFailure()) return;
      if (!whole) {
        if (orven_test::read_file(file) != before) torn++;
        // The stopped process's own copy, which the layer's next holder
        // clears, and the journal beside the file.
        bool journal = false;
        for (const std::string &name : names_in(directory)) {
          if (names.count(name) != 0) continue;
          journal = journal || undo_journal_name(name);
          if (name.compare(0, 3, "Tmp") == 0) unlink((directory + "/" + name).c_str());
        }
        EXPECT_TRUE(journal) << "no journal stands beside the cut file";
      }
      // The next open, by either name, puts back what the cut left.
      read_back(cut % (128 * 1024) == 0 ? file : second);
      EXPECT_EQ(names_in(directory), names);
      if (!whole) {
        EXPECT_STREQ(read_.description, "Snow water equivalent");
        ASSERT_TRUE(orven_test::read_file(file) == before) << "the old file is not back";
      } else {
        EXPECT_EQ(read_.description, grown);
        EXPECT_GT(orven_test::read_file(file).size(), before.size()) << "the header did not grow";
      }
      EXPECT_TRUE(orven_test::read_file(second) == orven_test::read_file(file));
      ASSERT_EQ(stored_values(file), cells);
    }
    // The cuts fell inside the write, most of them leaving a torn file.
    EXPECT_GT(torn, 40);
  }
}

// The journal a stopped write into a file leaves is put back by the next
// open only when it proves itself whole and carries the mark the file
// carries; one that a mark names but that cannot be proved is held: every
// open of the file (its header read as a netCDF header or as a layer's
// header, its update) refuses, naming the journal, and leaves the file and
// the journal as they are.  A mark whose journal is nowhere, or is another
// inode's, proves nothing: it goes with a note and the file stands as it
// is.  A whole journal beside a file that carries no mark (the file that
// took its inode) is not the file's: it is cleared with a note and the
// file is read as it stands.  A journal that a live write holds is waited
// for.
TEST_F(NetcdfRaster, JournalThatCannotBeProvedIsHeldAndEveryOpenRefuses) {
  char *resolved = realpath(dir_.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string directory = resolved;
  free(resolved);
  const std::string file = directory + "/held.nc", second = directory + "/held second.nc";
  std::vector<double> cells;
  for (int i = 0; i < 12; i++) cells.push_back(i * 3);
  fill_header(&written_, -1, 2, -9999);
  make_raster(&written_, file, cells);
  ASSERT_EQ(::link(file.c_str(), second.c_str()), 0);
  const std::string before = orven_test::read_file(file);
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  const std::string journal = directory + "/.orven-undo." + std::to_string(status.st_ino);

  // A write into the file cut after 4 KB of its new bytes.
  read_back(file);
  free(read_.description);
  read_.description = dup(std::string(5000, 'h').c_str());
  raster_header *header = &read_;
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    user_msg.destination = UM_NOWHERE;
    setenv("ORVEN_TEST_CUT_IN_PLACE_WRITE_AT", "4096", 1);
    _exit(write_netcdf_header(const_cast<char *>(file.c_str()), header) ? 0 : 1);
  }
  int child_status = 0;
  ASSERT_EQ(waitpid(child, &child_status, 0), child);
  ASSERT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 137) << child_status;
  for (const std::string &name : names_in(directory))
    if (name.compare(0, 3, "Tmp") == 0) unlink((directory + "/" + name).c_str());
  const std::string torn = orven_test::read_file(file);
  const std::string whole_journal = orven_test::read_file(journal);
  ASSERT_TRUE(torn != before);
  ASSERT_EQ(whole_journal.compare(0, 16, "ORVEN undo 0003\n"), 0);
  ASSERT_GT(whole_journal.size(), 96 + before.size());
  // The file's mark: the write's own bytes, as in the journal, and the
  // journal's path.
  std::string mark(512, '\0');
  const ssize_t mark_length = getxattr(file.c_str(), "user.orven.undo", &mark[0], mark.size());
  ASSERT_GT(mark_length, 33);
  mark.resize(static_cast<size_t>(mark_length));
  EXPECT_EQ(mark.substr(33), journal);

  // The journal's header with a field changed and its sum made again.
  auto with_inode = [&](uint64_t inode) {
    std::string bytes = whole_journal;
    for (int i = 0; i < 8; i++) bytes[24 + i] = static_cast<char>(inode >> (56 - 8 * i));
    const uint32_t sum = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(92)));
    for (int i = 0; i < 4; i++) bytes[92 + i] = static_cast<char>(sum >> (24 - 8 * i));
    return bytes;
  };
  enum class fate { put_back, held, kept, cleared };
  struct journal_case {
    const char *name;
    std::function<void()> make;  // puts the journal in its state
    fate expected;
    std::string file_mark;  // "" for none
    std::string file_bytes;
  };
  auto journal_bytes = [&](const std::string &bytes) {
    return [&, bytes] { orven_test::write_file(journal, bytes); };
  };
  std::string flipped = whole_journal;
  flipped[64 + before.size() / 2] ^= 0x40;
  std::string magic = whole_journal;
  magic[0] = 'o';
  std::string other_mark = mark;
  other_mark[0] = other_mark[0] == '0' ? '1' : '0';
  const journal_case cases[] = {
      {"cut short by a byte", journal_bytes(whole_journal.substr(0, whole_journal.size() - 1)),
       fate::held, mark, torn},
      {"longer by a byte", journal_bytes(whole_journal + "x"), fate::held, mark, torn},
      {"only its header", journal_bytes(whole_journal.substr(0, 64)), fate::held, mark, torn},
      {"empty", journal_bytes(""), fate::held, mark, torn},
      {"another beginning", journal_bytes(magic), fate::held, mark, torn},
      {"a byte of the old contents changed", journal_bytes(flipped), fate::held, mark, torn},
      {"of another inode", journal_bytes(with_inode(status.st_ino + 1)), fate::kept, mark, torn},
      {"the file marked by another write", journal_bytes(whole_journal), fate::held, other_mark,
       torn},
      {"a directory at its name", [&] { ASSERT_EQ(mkdir(journal.c_str(), 0700), 0); }, fate::held,
       mark, torn},
      {"gone, the file still marked", [] {}, fate::kept, mark, torn},
      {"beside a file that carries no mark", journal_bytes(whole_journal), fate::cleared, "",
       before},
      {"whole and the file's own", journal_bytes(whole_journal), fate::put_back, mark, torn},
  };
  for (const journal_case &c : cases) {
    SCOPED_TRACE(c.name);
    orven_test::write_file(file, c.file_bytes);
    removexattr(file.c_str(), "user.orven.undo");
    if (!c.file_mark.empty()) {
      ASSERT_EQ(
          setxattr(file.c_str(), "user.orven.undo", c.file_mark.data(), c.file_mark.size(), 0), 0);
    }
    c.make();
    if (c.expected == fate::kept) {
      // A mark whose journal is nowhere proves nothing: it goes, with a
      // note, and the file stands as it is.
      StdoutCapture notes;
      std::string why;
      EXPECT_TRUE(in_place_journal::ready_to_read(file.c_str(), -1, &why)) << why;
      const std::string noted = notes.stop();
      EXPECT_NE(noted.find("the mark is removed and the file's bytes are kept as they are"),
                std::string::npos)
          << noted;
      EXPECT_TRUE(orven_test::read_file(file) == torn);
      EXPECT_EQ(getxattr(file.c_str(), "user.orven.undo", nullptr, 0), -1) << "the mark stays";
      EXPECT_FALSE(orven_test::file_exists(journal)) << "a journal of another inode stays";
      continue;
    }
    if (c.expected == fate::put_back || c.expected == fate::cleared) {
      StdoutCapture notes;
      read_back(second);
      const std::string noted = notes.stop();
      EXPECT_TRUE(orven_test::read_file(file) == before) << "the old file is not back";
      EXPECT_FALSE(orven_test::file_exists(journal));
      EXPECT_EQ(getxattr(file.c_str(), "user.orven.undo", nullptr, 0), -1) << "the mark stays";
      EXPECT_EQ(stored_values(file), cells);
      EXPECT_EQ(noted.find("Journal " + journal) != std::string::npos, c.expected == fate::cleared)
          << noted;
      continue;
    }
    const std::string journal_before =
        orven_test::file_exists(journal + "/.") ? "" : orven_test::read_file(journal);
    const std::string reason =
        "\nA write into it was stopped part way, and its former contents, kept in " + journal +
        ", cannot be put back: it is not read until they are (the journal is not whole, or "
        "does not prove itself the file's; the removal of the file's layer keeps it aside)";
    const std::string refusal = "Unable to open NetCDF file " + file + reason;
    expect_read_failure(file, refusal);
    // As a layer's header (by the reader of every header), and by an update.
    free_raster_header(&read_);
    init_raster_header(&read_);
    StdoutCapture capture;
    EXPECT_FALSE(read_raster_header(const_cast<char *>(file.c_str()), &read_));
    const std::string layer_refusal = capture.stop();
    EXPECT_NE(layer_refusal.find("Header file " + file + " is not read" + reason),
              std::string::npos)
        << layer_refusal;
    fill_header(&read_, -1, 2, -9999);
    StdoutCapture update_capture;
    EXPECT_FALSE(write_netcdf_header(const_cast<char *>(file.c_str()), &read_));
    EXPECT_NE(update_capture.stop().find(refusal), std::string::npos);
    EXPECT_TRUE(orven_test::read_file(file) == torn) << "a held file was written";
    if (!journal_before.empty()) {
      EXPECT_TRUE(orven_test::read_file(journal) == journal_before) << "the journal changed";
    }
    if (orven_test::file_exists(journal + "/.")) {
      ASSERT_EQ(rmdir(journal.c_str()), 0);
    } else {
      ASSERT_EQ(unlink(journal.c_str()), 0);
    }
  }

  // A journal held by a live write: the open waits until the write is done
  // (here its process ends without removing it), then puts it back.
  orven_test::write_file(file, torn);
  ASSERT_EQ(setxattr(file.c_str(), "user.orven.undo", mark.data(), mark.size(), 0), 0);
  orven_test::write_file(journal, whole_journal);
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  fflush(nullptr);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(channel[0]);
    const int fd = open(journal.c_str(), O_RDONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(channel[1], "L", 1) != 1) _exit(1);
    sleep(1);
    _exit(0);
  }
  close(channel[1]);
  char locked = 0;
  ASSERT_EQ(read(channel[0], &locked, 1), 1);
  close(channel[0]);
  read_back(file);
  EXPECT_TRUE(orven_test::read_file(file) == before);
  EXPECT_FALSE(orven_test::file_exists(journal));
  ASSERT_EQ(waitpid(holder, &child_status, 0), holder);
  EXPECT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0);
}

// An access list in the form the kernel keeps as system.posix_acl_access:
// the owner read and write, user `reader` read, the group read and write
// (the mask too), others nothing, as setfacl -m u:<reader>:r on a 0660
// file; a mode given after it narrows the mask to the mode's group bits.
std::string access_list(uint32_t reader) {
  std::string list;
  auto put32 = [&](uint32_t value) {
    for (int i = 0; i < 4; i++) list += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  auto entry = [&](uint16_t tag, uint16_t permissions, uint32_t id) {
    list += static_cast<char>(tag & 0xff);
    list += static_cast<char>(tag >> 8);
    list += static_cast<char>(permissions & 0xff);
    list += static_cast<char>(permissions >> 8);
    put32(id);
  };
  put32(2);                    // the version
  entry(0x01, 6, 0xffffffff);  // the owner
  entry(0x02, 4, reader);      // a named user
  entry(0x04, 6, 0xffffffff);  // the group
  entry(0x10, 6, 0xffffffff);  // the mask
  entry(0x20, 0, 0xffffffff);  // others
  return list;
}

// An update keeps the file what it was for everyone else, as an update
// written into the file does: its owner, group and mode, its extended
// attributes, every name it has, and its place in a directory the updater
// may not write; no copy it makes is readable by more than the file.  As
// root, the updater is a member of the file's group who is not its owner
// (in a shared group directory), or root for another user's file.
TEST_F(NetcdfRaster, UpdateKeepsTheFilesOwnerGroupModeAndNames) {
  const bool root = geteuid() == 0;
  const uid_t owner = root ? 54301 : geteuid();
  const uid_t member = root ? 54302 : geteuid();
  const gid_t group = root ? 54300 : getegid();
  struct identity_case {
    const char *name;
    uid_t updater;
    mode_t mode;
    bool second_name;
    mode_t directory_mode;  // of the shared directory
    bool attribute;         // a user attribute on the file
    // No journal of the write into the file can stand beside it: refused,
    // the file left byte for byte.
    bool refused = false;
  };
  const identity_case cases[] = {
      {"a group member, the file alone", member, 0664, false, 02775, false},
      {"a group member, a file with an access list", member, 0664, false, 02775, true},
      {"a group member, the file with a second name", member, 0664, true, 02775, false},
      {"a group member, a directory it may not write", member, 0660, false, 02755, false, true},
      {"the owner, the file with a second name", owner, 0640, true, 02775, false},
      {"root for another user's private file", 0, 0600, false, 02775, true},
      {"root for another user's file with a second name", 0, 0640, true, 02775, true},
  };
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  // Where the update's copies go when the file's directory is not the
  // updater's to write.
  const std::string scratch = path("scratch");
  ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
  ASSERT_EQ(chmod(scratch.c_str(), 01777), 0);
  orven_test::ScopedEnv scratch_setting("ORVEN_SCRATCH_PATH", scratch.c_str());
  for (const identity_case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!root && (c.updater != geteuid() || c.updater == 0)) {
      // A second user needs root to be made.
      continue;
    }
    const std::string shared = path((std::string("shared ") + c.name).c_str());
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    const std::string file = shared + "/layer.nc", second = shared + "/other name.nc";
    free_raster_header(&written_);
    fill_header(&written_, -1, 2, -9999);
    make_raster(&written_, file, std::vector<double>(12, 2.0));
    if (c.second_name) {
      ASSERT_EQ(::link(file.c_str(), second.c_str()), 0);
    }
    bool attribute = c.attribute;
    if (attribute && setxattr(file.c_str(), "user.origin", "gauge", 5, 0) != 0) {
      attribute = false;  // a file system without user attributes
    }
    ASSERT_EQ(chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    // The access list after the mode, whose group bits become its mask.
    std::string list = access_list(54303);
    bool listed = c.attribute;
    if (listed &&
        setxattr(file.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
      listed = false;  // a file system without access lists
    }
    if (listed) {
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
      list.assign(256, '\0');
      const ssize_t length =
          getxattr(file.c_str(), "system.posix_acl_access", &list[0], list.size());
      ASSERT_GT(length, 0);
      list.resize(static_cast<size_t>(length));
    }
    ASSERT_EQ(chown(shared.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.directory_mode), 0);
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const std::set<std::string> names = names_in(shared);
    const std::string bytes_before = orven_test::read_file(file);

    read_back(file);
    free(read_.description);
    read_.description = dup("updated by another user");
    raster_header *header = &read_;
    const std::pair<bool, std::string> outcome = as_user(c.updater, group, [&] {
      return write_netcdf_header(const_cast<char *>(file.c_str()), header) == True;
    });
    if (c.refused) {
      EXPECT_FALSE(outcome.first);
      EXPECT_NE(outcome.second.find("Unable to write the update into NetCDF file " + file +
                                    ", which is left as it was"),
                std::string::npos)
          << outcome.second;
      EXPECT_NE(outcome.second.find("cannot hold the journal"), std::string::npos)
          << outcome.second;
      EXPECT_TRUE(orven_test::read_file(file) == bytes_before) << "the file is changed";
      EXPECT_EQ(names_in(shared), names) << "a copy was left behind";
      EXPECT_TRUE(names_in(scratch).empty()) << "a copy was left behind";
      continue;
    }
    ASSERT_TRUE(outcome.first) << outcome.second;

    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    if (c.second_name) {
      EXPECT_EQ(after.st_ino, before.st_ino) << "the names stay one file";
      read_back(second);
      EXPECT_STREQ(read_.description, "updated by another user");
    }
    if (attribute) {
      char value[16] = "";
      EXPECT_EQ(getxattr(file.c_str(), "user.origin", value, sizeof value), 5);
      EXPECT_STREQ(value, "gauge");
    }
    if (listed) {
      std::string kept(256, '\0');
      const ssize_t length =
          getxattr(file.c_str(), "system.posix_acl_access", &kept[0], kept.size());
      ASSERT_GT(length, 0) << "the access list is gone";
      kept.resize(static_cast<size_t>(length));
      EXPECT_TRUE(kept == list) << "the access list changed";
    }
    read_back(file);
    EXPECT_STREQ(read_.description, "updated by another user");
    EXPECT_EQ(stored_values(file), std::vector<double>(12, 2.0));
    EXPECT_EQ(names_in(shared), names) << "a copy was left behind";
    EXPECT_TRUE(names_in(scratch).empty()) << "a copy was left behind";
  }
}

// ---------------------------------------------------------------------------
// Files written by ncgen from CDL text of the convention
// ---------------------------------------------------------------------------
// A 2 x 3 scaled short raster stored south first with the data variable
// "data", string-typed global texts, elevations and two modifications.
const char *const BASE_CDL = R"(netcdf sample {
dimensions:
  latitude = 2 ;
  longitude = 3 ;
  nv = 2 ;
variables:
  double latitude(latitude) ;
    latitude:bounds = "latitude_bnds" ;
    latitude:resolution = 1.0 ;
    latitude:origin_offset = 0.5 ;
  double latitude_bnds(latitude, nv) ;
  double longitude(longitude) ;
    longitude:bounds = "longitude_bnds" ;
    longitude:resolution = 1.0 ;
    longitude:origin_offset = 0.5 ;
  double longitude_bnds(longitude, nv) ;
  int crs ;
    crs:grid_mapping_name = "latitude_longitude" ;
    crs:horizontal_datum = "WGS84" ;
  short Data(DIMS) ;
    Data:_FillValue = -32768s ;
    Data:no_data_value = -1.0 ;
    Data:scale_factor = 0.5 ;
    Data:add_offset = 1.0 ;
    Data:grid_mapping = "crs" ;
    Data:data_are_elevations = "Yes" ;
    Data:vertical_datum = "NAVD88" ;
    Data:vertical_precision = 0.25 ;
    Data:satellite_data = "FALSE" ;
    Data:thematic = "no" ;
    Data:institution = "River centre" ;
    Data:long_name = "Terrain" ;
    Data:units = "m" ;
    Data:standard_name = "height" ;
    Data:orven_product_code = 7 ;
    Data:minimum_data_value = 1.0 ;
    Data:maximum_data_value = 3.0 ;
    Data:start_date = "START UTC" ;
    Data:stop_date = "2019-05-02" ;
    Data:cell_methods = "area: mean" ;
    Data:number_of_color_tables = 2 ;
    Data:color_table_descriptor = "Terrain" ;
    Data:color_table_file = "/tables/terrain.clr" ;
// global attributes:
    :format_version = "FORMAT" ;
    :history = "2019-05-06 07:08:09 UTC created by module: ncgen_writer\n2019-06-01 00:00:00 UTC modified by module:  editor " ;
    :comment = "2019-05-06 07:08:09 UTC created comment: made by hand\n2019-06-01 00:00:00 UTC modified comment: checked" ;
    string :title = "A string title" ;
    :references = "none" ;
    :source = "hand" ;
data:
  latitude = LATITUDES ;
  latitude_bnds = 40, 41, 41, 42 ;
  longitude = -99.5, -98.5, -97.5 ;
  longitude_bnds = -100, -99, -99, -98, -98, -97 ;
  Data = 4, 0, -32768, 2, 6, 8 ;
}
)";

std::string cdl(std::vector<std::pair<std::string, std::string>> replacements) {
  std::vector<std::pair<std::string, std::string>> all = {
      {"FORMAT", "KARVEL NetCDF raster file v1.2"},
      {"DIMS", "latitude, longitude"},
      {"LATITUDES", "40.5, 41.5"},
      {"START", "2019-05-01 00:00:00"},
  };
  for (auto &r : replacements)
    for (auto &a : all)
      if (a.first == r.first) a.second = r.second;
  std::string text = BASE_CDL;
  for (auto &a : all) {
    for (size_t at = text.find(a.first); at != std::string::npos; at = text.find(a.first, at))
      text.replace(at, a.first.size(), a.second), at += a.second.size();
  }
  return text;
}

// Writes the CDL text and has ncgen make the file of that kind from it
// (netCDF-4 unless told).
std::string ncgen(const ScratchDir &dir, const std::string &name, const std::string &text,
                  const std::string &kind = "nc4") {
  std::string cdl_path = dir.file(name + ".cdl");
  std::string nc_path = dir.file(name + ".nc");
  orven_test::write_file(cdl_path, text);
  std::string output = run("ncgen -k " + kind + " -o '" + nc_path + "' '" + cdl_path + "' 2>&1");
  EXPECT_TRUE(orven_test::file_exists(nc_path)) << output;
  return nc_path;
}

TEST_F(NetcdfRaster, ReadsAFileMadeByNcgen) {
  std::string file = ncgen(dir_, "sample", cdl({}));
  read_back(file);
  EXPECT_STREQ(read_.netcdf_variable_name, "Data");

  // Without "Data" the variable "data" is taken (CDL reserves the name, so
  // the library renames it here).
  int rename_id, variable;
  ASSERT_EQ(nc_open(file.c_str(), NC_WRITE, &rename_id), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(rename_id, "Data", &variable), NC_NOERR);
  ASSERT_EQ(nc_rename_var(rename_id, variable, "data"), NC_NOERR);
  ASSERT_EQ(nc_close(rename_id), NC_NOERR);
  read_back(file);
  EXPECT_STREQ(read_.netcdf_variable_name, "data");
  EXPECT_EQ(read_.number_of_rows, 2);
  EXPECT_EQ(read_.number_of_columns, 3);
  EXPECT_EQ(read_.data_type, -1);
  EXPECT_EQ(read_.data_bytes_per_pixel, 2);
  EXPECT_EQ(read_.north_to_south, 0);
  EXPECT_DOUBLE_EQ(read_.benchmark_y_axis_coordinate, 41.5);
  EXPECT_DOUBLE_EQ(read_.benchmark_x_axis_coordinate, -99.5);
  EXPECT_DOUBLE_EQ(read_.minimum_y_axis_coordinate, 40.0);
  EXPECT_DOUBLE_EQ(read_.maximum_y_axis_coordinate, 42.0);
  EXPECT_DOUBLE_EQ(read_.minimum_x_axis_coordinate, -100.0);
  EXPECT_DOUBLE_EQ(read_.maximum_x_axis_coordinate, -97.0);
  EXPECT_EQ(read_.geographically_corrected, 1);
  EXPECT_STREQ(read_.horizontal_datum, "WGS84");
  EXPECT_EQ(read_.elevation_above_datum, 1);
  EXPECT_STREQ(read_.vertical_datum, "NAVD88");
  EXPECT_EQ(read_.vertical_precision, 0.25);
  EXPECT_EQ(read_.satellite_data, 0);
  EXPECT_STREQ(read_.data_source, "River centre");
  EXPECT_STREQ(read_.netcdf_title, "A string title");
  EXPECT_EQ(read_.product_code, 7u);
  EXPECT_EQ(read_.slope, 0.5);
  EXPECT_EQ(read_.intercept, 1.0);
  EXPECT_EQ(read_.nc_fill_value, -32768.0);
  EXPECT_EQ(read_.no_data_value, -1.0);
  EXPECT_STREQ(read_.created_by_module, "ncgen_writer");
  EXPECT_STREQ(read_.created_by_module_comment, "made by hand");
  EXPECT_EQ(read_.created_year, 2019);
  EXPECT_EQ(read_.created_second, 9);
  EXPECT_STREQ(read_.last_modified_by_module, "editor");
  EXPECT_STREQ(read_.last_modified_by_module_comment, "checked");
  EXPECT_EQ(read_.last_modified_month, 6);
  EXPECT_EQ(read_.start_day, 1);
  EXPECT_EQ(read_.stop_day, 2);
  EXPECT_STREQ(read_.netcdf_cell_methods, "area: mean");
  EXPECT_EQ(read_.number_of_color_tables, 1);
  EXPECT_STREQ(read_.color_table_01_file, "/tables/terrain.clr");

  // Rows: the file stores the south row first; fill reads as no-data and
  // the rest is scaled.
  open_file(&read_, NC_WRITE);
  EXPECT_EQ(read_rows(&read_), (std::vector<double>{2, 4, 5, 3, 1, -1}));

  // Writing a row back goes to the right file row, scaled and filled.
  read_.data[0] = -1, read_.data[1] = 2, read_.data[2] = 3;
  ASSERT_TRUE(write_netcdf_raster(0, &read_)) << user_msg.text;
  close_file(&read_);
  EXPECT_EQ(stored_values(file, "data"), (std::vector<double>{4, 0, -32768, -32768, 2, 4}));

  // The update keeps the variable name and the string type of the title.
  read_.last_modified_year = 2024;
  ASSERT_TRUE(write_netcdf_header(const_cast<char *>(file.c_str()), &read_)) << user_msg.text;
  int id, title_type = 0;
  ASSERT_EQ(nc_open(file.c_str(), NC_NOWRITE, &id), NC_NOERR);
  nc_type type;
  nc_inq_atttype(id, NC_GLOBAL, "title", &type);
  title_type = type;
  nc_inq_atttype(id, NC_GLOBAL, "source", &type);
  nc_close(id);
  EXPECT_EQ(title_type, NC_STRING);
  EXPECT_EQ(type, NC_CHAR);
  read_back(file);
  EXPECT_STREQ(read_.netcdf_variable_name, "data");
  EXPECT_STREQ(read_.netcdf_title, "A string title");
  EXPECT_EQ(read_.last_modified_year, 2024);
  EXPECT_STREQ(read_.last_modified_by_module, "editor");
}

TEST_F(NetcdfRaster, RefusesFilesOutsideTheConvention) {
  struct {
    const char *name;
    std::vector<std::pair<std::string, std::string>> changes;
    const char *text;
    int32_t id;
  } cases[] = {
      {"version",
       {{"FORMAT", "KARVEL NetCDF raster file v1.3"}},
       "Unknown NetCDF format found in NetCDF file %s",
       0},
      {"swapped",
       {{"DIMS", "longitude, latitude"}},
       "Dimensions not latitude/longitude in NetCDF file %s",
       0},
      {"spacing",
       {{"LATITUDES", "40.5, 41.50001"}},
       "Dimension variable coordinate pixel centers do not match resolution in "
       "NetCDF file %s",
       1},
      {"start",
       {{"START", "2019-05-02 00:00:01"}},
       "Start time must be less than or equal to stop time in NetCDF file %s",
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = ncgen(dir_, c.name, cdl(c.changes));
    char expected[1024];
    snprintf(expected, sizeof expected, c.text, file.c_str());
    expect_read_failure(file, expected, c.id);
  }
  // A start equal to the stop, with a trailing zone, is accepted.
  read_back(ncgen(dir_, "equal", cdl({{"START", "2019-05-02 00:00:00"}})));
  EXPECT_EQ(read_.start_day, 2);
}

// The classic forms are walked before the library opens them: each kind
// ncgen makes must still read whole.
TEST_F(NetcdfRaster, ReadsEveryClassicKind) {
  for (const char *kind : {"classic", "64-bit-offset", "cdf5"}) {
    SCOPED_TRACE(kind);
    // The classic forms have no string type.
    std::string text = cdl({});
    text.replace(text.find("string :title"), 13, ":title");
    read_back(ncgen(dir_, std::string("kind_") + (kind[0] == '6' ? "offset" : kind), text, kind));
    EXPECT_STREQ(read_.netcdf_variable_name, "Data");
    EXPECT_STREQ(read_.netcdf_title, "A string title");
    EXPECT_STREQ(read_.netcdf_cell_methods, "area: mean");
    EXPECT_EQ(read_.number_of_rows, 2);
  }
}

// A classic header of one dimension "x" of 2, a global text attribute "t" and
// a variable "v" of shorts over x, with `ndims`, the name length of "v" and
// the attribute's value count as given, followed by its data.
std::string classic_file(uint32_t ndims = 1, uint32_t name_length = 1, uint32_t values = 3) {
  std::string bytes("CDF\x01", 4);
  auto word = [&bytes](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
  };
  auto name = [&](uint32_t length, char letter) {
    word(length);
    bytes += std::string(1, letter) + std::string(3, '\0');
  };
  word(0);                                     // records
  word(0x0A), word(1), name(1, 'x'), word(2);  // the dimension
  word(0x0C), word(1), name(1, 't'), word(NC_CHAR), word(values);
  bytes += std::string("abc\0", 4);  // the attribute's text
  word(0x0B), word(1), name(name_length, 'v'), word(ndims), word(0);
  word(0), word(0);  // no attributes of v
  word(NC_SHORT), word(4);
  word(static_cast<uint32_t>(bytes.size() + 4));  // where the data begins
  bytes += std::string("\0\1\0\2", 4);
  return bytes;
}

// A classic header that claims more than its file holds (600 million
// dimensions, a 2 GB name, a billion attribute values) is refused before the
// netCDF library sizes its allocations by the claim; the honest file opens.
TEST_F(NetcdfRaster, ClassicHeadersThatClaimMoreThanTheFileAreRefused) {
  struct {
    const char *name;
    std::string bytes;
    int status;
  } cases[] = {
      {"honest", classic_file(), NC_NOERR},
      {"dimensions", classic_file(600000000u), NC_ENOTNC},
      {"name", classic_file(1, 0x7FFFFFF0u), NC_ENOTNC},
      {"values", classic_file(1, 1, 1000000000u), NC_ENOTNC},
      {"cut", classic_file().substr(0, 40), NC_ENOTNC},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = path(c.name);
    orven_test::write_file(file, c.bytes);
    int id = -1;
    EXPECT_EQ(netcdf_internal::open_netcdf(file.c_str(), NC_NOWRITE, &id), c.status);
    if (c.status == NC_NOERR) {
      size_t length = 0;
      EXPECT_EQ(nc_inq_dimlen(id, 0, &length), NC_NOERR);
      EXPECT_EQ(length, 2u);
      nc_close(id);
    }
  }
}

TEST_F(NetcdfRaster, DimensionNamesAreCheckedByPrefix) {
  // "lat", "Lat" and "latitude" pass; "y" does not.
  std::string text = cdl({});
  for (const char *name : {"Lat", "y"}) {
    SCOPED_TRACE(name);
    std::string changed = text;
    for (size_t at = changed.find("latitude"); at != std::string::npos;
         at = changed.find("latitude", at + 1)) {
      changed.replace(at, 8, name);
    }
    std::string file = ncgen(dir_, std::string("dim_") + name, changed);
    if (std::string(name) == "y") {
      char expected[1024];
      snprintf(expected, sizeof expected, "Dimensions not latitude/longitude in NetCDF file %s",
               file.c_str());
      expect_read_failure(file, expected);
    } else {
      read_back(file);
      EXPECT_EQ(read_.number_of_rows, 2);
    }
  }
}

// ---------------------------------------------------------------------------
// The raster operations hand netCDF layers to these functions
// ---------------------------------------------------------------------------
TEST_F(NetcdfRaster, RasterOperationsServeNetcdfLayers) {
  std::string file = path("layer.nc");
  char *name = const_cast<char *>(file.c_str());
  fill_header(&written_, 1, 4, -9999);
  written_.data_file_pathname = dup(name);
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, &written_)) << user_msg.text;
  std::vector<double> cells;
  for (int i = 0; i < 12; i++) cells.push_back(i == 5 ? -9999 : i * 0.5);
  for (int32_t r = 0; r < 3; r++) {
    for (int32_t c = 0; c < 4; c++) written_.data[c] = cells[r * 4 + c];
    ASSERT_TRUE(write_raster_file(r, &written_)) << user_msg.text;
  }
  ASSERT_TRUE(close_raster_file(&written_)) << user_msg.text;
  ASSERT_TRUE(write_raster_header(name, &written_)) << user_msg.text;

  ASSERT_TRUE(read_raster_header(name, &read_)) << user_msg.text;
  EXPECT_EQ(read_.netcdf, 1);
  EXPECT_EQ(read_.number_of_rows, 3);
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &read_)) << user_msg.text;
  std::vector<double> back;
  for (int32_t r = 0; r < 3; r++) {
    ASSERT_TRUE(read_raster_file(r, &read_)) << user_msg.text;
    back.insert(back.end(), read_.data, read_.data + 4);
  }
  ASSERT_TRUE(close_raster_file(&read_)) << user_msg.text;
  EXPECT_EQ(back, cells);

  // A header whose netCDF flag is clear is written as a text header.
  std::string text_file = path("layer.hdr");
  read_.netcdf = 0;
  free(read_.format_version);
  read_.format_version = nullptr;
  ASSERT_TRUE(write_netcdf_header(const_cast<char *>(text_file.c_str()), &read_)) << user_msg.text;
  EXPECT_EQ(
      orven_test::read_file(text_file).rfind("Format version: KARVEL ORV/EN raster file v1.0\n", 0),
      0u);
}

}  // namespace
