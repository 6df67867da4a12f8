// Raster header record: its initial state, its release, the reader of the
// raster header file and the data value rules that reader and writer share.
#include "common_globals.h"
#include "common_text.h"
#include "common_message.h"
#include "common_system.h"
#include "common_time.h"
#include "common_coordinates.h"
#include "common_raster.h"
#include "cell_types.h"
#include "key_value_header.h"
#include "raster_internal.h"

#include <netcdf.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char raster_header_version_10[] = "KARVEL ORV/EN raster file v1.0";
const char raster_header_version_11[] = "KARVEL ORV/EN raster file v1.1";

// Keys of the header file records, by record number (index 0 unused).
const char *const raster_header_keys[ORVEN_RASTER_HEADER_RECORDS + 1] = {
    nullptr,
    "Format version:",
    "Data source:",
    "Created by module:",
    "Created by module comment:",
    "Created year:",
    "Created month:",
    "Created day:",
    "Created hour:",
    "Created minute:",
    "Created second:",
    "Last modified by module:",
    "Last modified by module comment:",
    "Last modified year:",
    "Last modified month:",
    "Last modified day:",
    "Last modified hour:",
    "Last modified minute:",
    "Last modified second:",
    "Satellite data:",
    "Satellite name:",
    "Satellite channel:",
    "Satellite data calibrated:",
    "Description:",
    "Thematic:",
    "Theme file:",
    "Data units:",
    "Product code:",
    "Attribute table:",
    "Data file pathname:",
    "Data type:",
    "Data bytes per pixel:",
    "Data intercept:",
    "Data slope:",
    "Minimum data value:",
    "Maximum data value:",
    "No data value:",
    "Number of columns:",
    "Number of rows:",
    "Geographically corrected:",
    "Projected:",
    "Projection file:",
    "Horizontal datum:",
    "Horizontal precision:",
    "Elevation above datum:",
    "Vertical datum:",
    "Vertical precision:",
    "Benchmark column:",
    "Benchmark row:",
    "Benchmark x-axis coordinate:",
    "Benchmark y-axis coordinate:",
    "X-axis resolution:",
    "Y-axis resolution:",
    "X-axis offset:",
    "Y-axis offset:",
    "Minimum x-axis coordinate:",
    "Maximum x-axis coordinate:",
    "Minimum y-axis coordinate:",
    "Maximum y-axis coordinate:",
    "Start year:",
    "Start month:",
    "Start day:",
    "Start hour:",
    "Start minute:",
    "Start second:",
    "Stop year:",
    "Stop month:",
    "Stop day:",
    "Stop hour:",
    "Stop minute:",
    "Stop second:",
    "Compressed:",
    "Compression file:",
    "Number of color tables:",
    "Color table 01 descriptor:",
    "Color table 02 descriptor:",
    "Color table 03 descriptor:",
    "Color table 04 descriptor:",
    "Color table 05 descriptor:",
    "Color table 06 descriptor:",
    "Color table 07 descriptor:",
    "Color table 08 descriptor:",
    "Color table 09 descriptor:",
    "Color table 10 descriptor:",
    "Color table 11 descriptor:",
    "Color table 12 descriptor:",
    "Color table 13 descriptor:",
    "Color table 14 descriptor:",
    "Color table 15 descriptor:",
    "Color table 16 descriptor:",
    "Color table 01 file:",
    "Color table 02 file:",
    "Color table 03 file:",
    "Color table 04 file:",
    "Color table 05 file:",
    "Color table 06 file:",
    "Color table 07 file:",
    "Color table 08 file:",
    "Color table 09 file:",
    "Color table 10 file:",
    "Color table 11 file:",
    "Color table 12 file:",
    "Color table 13 file:",
    "Color table 14 file:",
    "Color table 15 file:",
    "Color table 16 file:",
    "Histogram:",
    "Histogram file:"};

namespace {

// Records 32 and 33 stand only in a v1.1 file.
bool version_11_record(int record) {
  return record == 32 || record == 33;
}

}  // namespace

const key_value_format raster_internal::header_format = {
    raster_header_keys,
    ORVEN_RASTER_HEADER_RECORDS,
    version_11_record,
    "read_raster_header",
    "raster file header file contents",
    "Raster header file %s is empty, size 0",
    "Raster file header file %s is missing a record",
    "Invalid raster file header file format for %s",
    "Raster file header file is missing data for %s"};

char *raster_header::*const raster_color_table_descriptors[ORVEN_RASTER_COLOR_TABLES] = {
    &raster_header::color_table_01_descriptor, &raster_header::color_table_02_descriptor,
    &raster_header::color_table_03_descriptor, &raster_header::color_table_04_descriptor,
    &raster_header::color_table_05_descriptor, &raster_header::color_table_06_descriptor,
    &raster_header::color_table_07_descriptor, &raster_header::color_table_08_descriptor,
    &raster_header::color_table_09_descriptor, &raster_header::color_table_10_descriptor,
    &raster_header::color_table_11_descriptor, &raster_header::color_table_12_descriptor,
    &raster_header::color_table_13_descriptor, &raster_header::color_table_14_descriptor,
    &raster_header::color_table_15_descriptor, &raster_header::color_table_16_descriptor};

char *raster_header::*const raster_color_table_files[ORVEN_RASTER_COLOR_TABLES] = {
    &raster_header::color_table_01_file, &raster_header::color_table_02_file,
    &raster_header::color_table_03_file, &raster_header::color_table_04_file,
    &raster_header::color_table_05_file, &raster_header::color_table_06_file,
    &raster_header::color_table_07_file, &raster_header::color_table_08_file,
    &raster_header::color_table_09_file, &raster_header::color_table_10_file,
    &raster_header::color_table_11_file, &raster_header::color_table_12_file,
    &raster_header::color_table_13_file, &raster_header::color_table_14_file,
    &raster_header::color_table_15_file, &raster_header::color_table_16_file};

namespace {

// Every owned text of the record, header-file texts first.
char *raster_header::*const owned_texts[] = {&raster_header::format_version,
                                             &raster_header::data_source,
                                             &raster_header::created_by_module,
                                             &raster_header::created_by_module_comment,
                                             &raster_header::last_modified_by_module,
                                             &raster_header::last_modified_by_module_comment,
                                             &raster_header::satellite_name,
                                             &raster_header::description,
                                             &raster_header::theme_file,
                                             &raster_header::data_units,
                                             &raster_header::attribute_table,
                                             &raster_header::data_file_pathname,
                                             &raster_header::projection_file,
                                             &raster_header::horizontal_datum,
                                             &raster_header::vertical_datum,
                                             &raster_header::compression_file,
                                             &raster_header::histogram_file,
                                             &raster_header::netcdf_variable_name,
                                             &raster_header::netcdf_standard_name,
                                             &raster_header::netcdf_references,
                                             &raster_header::netcdf_source,
                                             &raster_header::netcdf_title,
                                             &raster_header::netcdf_cell_methods};

}  // namespace

void init_raster_header(raster_header *header) {
  if (header == nullptr) return;
  for (char *raster_header::*field : owned_texts) header->*field = nullptr;
  for (int i = 0; i < ORVEN_RASTER_COLOR_TABLES; ++i) {
    header->*raster_color_table_descriptors[i] = nullptr;
    header->*raster_color_table_files[i] = nullptr;
  }
  header->compression_table = nullptr;
  header->row = nullptr;
  header->data = nullptr;
  header->satellite_data = 0;
  header->thematic = 0;
  header->projected = 0;
  header->elevation_above_datum = 0;
  header->compressed = 0;
  header->histogram = 0;
  header->netcdf = 0;
  header->product_code = 0;
  header->number_of_color_tables = 0;
  header->intercept = 0.0;
  header->slope = 1.0;
  header->data_file_desc = -1;
  header->nc_file_id = -1;
  header->nc_data_id = -1;
  header->north_to_south = 1;
}

void free_raster_header(raster_header *header) {
  if (header == nullptr) return;
  for (char *raster_header::*field : owned_texts) free(header->*field);
  for (int i = 0; i < ORVEN_RASTER_COLOR_TABLES; ++i) {
    free(header->*raster_color_table_descriptors[i]);
    free(header->*raster_color_table_files[i]);
  }
  free(header->compression_table);
  free(header->row);
  free(header->data);
  init_raster_header(header);
}

// ---------------------------------------------------------------------------
// Data value rules
// ---------------------------------------------------------------------------

Boolean raster_type_range(signed char data_type, unsigned char bytes, double *lowest,
                          double *highest) {
  const raster_internal::cell_type *type = raster_internal::find_cell_type(data_type, bytes);
  if (type == nullptr) return False;
  *lowest = type->lowest;
  *highest = type->highest;
  return True;
}

Boolean raster_is_scaled(const raster_header *header) {
  return !(header->intercept == 0.0 && header->slope == 1.0);
}

// The stored number of a value: integers round half to even (the default
// rounding mode), reals are kept as computed.
static double raw_value(const raster_header *header, double value) {
  double raw = (value - header->intercept) / header->slope;
  return header->data_type == 1 ? raw : nearbyint(raw);
}

int check_raster_data_values(const raster_header *header) {
  double lowest, highest;
  if (!raster_type_range(header->data_type, header->data_bytes_per_pixel, &lowest, &highest))
    return 1;
  const bool scaled = raster_is_scaled(header);
  const double minimum = header->minimum_data_value;
  const double maximum = header->maximum_data_value;
  const double no_data = header->no_data_value;

  double raw = raw_value(header, minimum);
  if (minimum != no_data && !(lowest <= raw && raw <= highest)) return 1;
  if (scaled && raw == highest) return 1;

  raw = raw_value(header, maximum);
  if (!(minimum <= maximum)) return 2;
  if (maximum != no_data && !(lowest <= raw && raw <= highest)) return 2;
  if (scaled && raw == highest) return 2;

  if (!(minimum == maximum && maximum == no_data)) {
    if (no_data == minimum || no_data == maximum) return 3;
  }
  if (!scaled && !(lowest <= no_data && no_data <= highest)) return 3;
  return 0;
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

namespace {

const char function_name[] = "read_raster_header";
const char *const version_10 = raster_header_version_10;
const char *const version_11 = raster_header_version_11;

// One read of a header file: the engine's read of the text and its values,
// and the report helpers bound to the file's path.
class header_text_reader {
 public:
  header_text_reader(const char *pathname, raster_header *header)
      : path_(pathname), header_(header), text_(raster_internal::header_format, pathname) {}

  bool status(off_t *size) { return text_.file_size(size); }
  bool read(off_t size);

 private:
  bool report_path(const char *format, int32_t id) {
    return report_failure_format(-1, function_name, id, format, path_);
  }
  bool version(void);
  bool fill(void);

  // Value of record n, trimmed; empty when the record is absent.
  char *value(int n) { return text_.value(n); }
  bool found(int n) const { return text_.found(n); }
  bool text(int n, char **field);
  bool flag(int n, unsigned char *field);
  bool whole_unsigned(int n, uint32_t *field);
  bool whole_signed(int n, int32_t *field);
  bool real(int n, double *field);
  bool date_time(int first, uint16_t *year, uint8_t *month, uint8_t *day, uint8_t *hour,
                 uint8_t *minute, uint8_t *second);
  bool not_before(uint16_t y0, uint8_t mo0, uint8_t d0, uint8_t h0, uint8_t mi0, uint8_t s0,
                  uint16_t y1, uint8_t mo1, uint8_t d1, uint8_t h1, uint8_t mi1, uint8_t s1,
                  int32_t id);
  bool geometry(void);

  const char *path_;
  raster_header *header_;
  key_value_reader text_;
};

// Steps 4 to 9 are the engine's: the whole text, then every record located
// and its value taken.
bool header_text_reader::read(off_t size) {
  return text_.load(size) && text_.locate() && version() && fill();
}

// Step 10: the version rule.
bool header_text_reader::version(void) {
  const bool v10 = strcmp(value(1), version_10) == 0;
  const bool v11 = strcmp(value(1), version_11) == 0;
  if (!v10 && !v11) return report_path("Invalid raster file version for %s", 1);
  if (v11 && !(found(32) && found(33))) return report_path("Invalid raster file version for %s", 2);
  if (v10 && (found(32) || found(33))) return report_path("Invalid raster file version for %s", 3);
  return true;
}

bool header_text_reader::text(int n, char **field) {
  *field = strdup(value(n));
  if (*field == nullptr)
    return report_failure(300, "raster file header file record", function_name, n);
  return true;
}

bool header_text_reader::flag(int n, unsigned char *field) {
  if (strcasecmp(value(n), "yes") == 0) {
    *field = 1;
  } else if (strcasecmp(value(n), "no") == 0) {
    *field = 0;
  } else {
    return report_path("Yes or No expected for %s", n);
  }
  return true;
}

bool header_text_reader::whole_unsigned(int n, uint32_t *field) {
  unsigned char result = orven_atoul(value(n), field);
  if (result == ORVEN_NUMBER_VALID) return true;
  return report_failure(result == ORVEN_NUMBER_RANGE ? 304 : 305, value(n), function_name, n);
}

bool header_text_reader::whole_signed(int n, int32_t *field) {
  unsigned char result = orven_atol(value(n), field);
  if (result == ORVEN_NUMBER_VALID) return true;
  return report_failure(result == ORVEN_NUMBER_RANGE ? 306 : 307, value(n), function_name, n);
}

bool header_text_reader::real(int n, double *field) {
  unsigned char result = orven_atod(value(n), field);
  if (result == ORVEN_NUMBER_VALID) return true;
  return report_failure(result == ORVEN_NUMBER_RANGE ? 308 : 309, value(n), function_name, n);
}

// Six records from `first`: year, month, day, hour, minute, second.
bool header_text_reader::date_time(int first, uint16_t *year, uint8_t *month, uint8_t *day,
                                   uint8_t *hour, uint8_t *minute, uint8_t *second) {
  // The date's three records are converted and checked before the time's.
  uint32_t parts[6];
  for (int i = 0; i < 3; ++i)
    if (!whole_unsigned(first + i, &parts[i])) return false;
  // Parts beyond their field's width can be no valid date or time.
  if (parts[0] > 32767 || parts[1] > 127 || parts[2] > 127 ||
      !valid_date(static_cast<short>(parts[0]), static_cast<signed char>(parts[1]),
                  static_cast<signed char>(parts[2])))
    return report_path("Invalid date for %s", first);
  for (int i = 3; i < 6; ++i)
    if (!whole_unsigned(first + i, &parts[i])) return false;
  if (parts[3] > 127 || parts[4] > 127 || parts[5] > 127 ||
      !valid_time(static_cast<signed char>(parts[3]), static_cast<signed char>(parts[4]),
                  static_cast<signed char>(parts[5])))
    return report_path("Invalid time for %s", first + 3);
  *year = static_cast<uint16_t>(parts[0]);
  *month = static_cast<uint8_t>(parts[1]);
  *day = static_cast<uint8_t>(parts[2]);
  *hour = static_cast<uint8_t>(parts[3]);
  *minute = static_cast<uint8_t>(parts[4]);
  *second = static_cast<uint8_t>(parts[5]);
  return true;
}

// The later date-time (second six) must not lie before the earlier.
bool header_text_reader::not_before(uint16_t y0, uint8_t mo0, uint8_t d0, uint8_t h0, uint8_t mi0,
                                    uint8_t s0, uint16_t y1, uint8_t mo1, uint8_t d1, uint8_t h1,
                                    uint8_t mi1, uint8_t s1, int32_t id) {
  const long date0 = (y0 * 100L + mo0) * 100L + d0;
  const long date1 = (y1 * 100L + mo1) * 100L + d1;
  if (date1 < date0) return report_path("Invalid date for %s", id);
  if (date1 == date0 && (h1 * 100L + mi1) * 100L + s1 < (h0 * 100L + mi0) * 100L + s0)
    return report_path("Invalid time for %s", id);
  return true;
}

// Records 40 to 58 of a georeferenced grid.
bool header_text_reader::geometry(void) {
  raster_header *h = header_;
  uint32_t whole;
  if (!flag(40, &h->projected) || !text(41, &h->projection_file) ||
      !text(42, &h->horizontal_datum) || !real(43, &h->horizontal_precision))
    return false;
  if (!(h->horizontal_precision >= 0.0))
    return report_path("Invalid raster file horizontal precision for %s", 43);
  if (!flag(44, &h->elevation_above_datum) || !text(45, &h->vertical_datum) ||
      !real(46, &h->vertical_precision))
    return false;
  if (!(h->vertical_precision >= 0.0))
    return report_path("Invalid raster file vertical precision for %s", 46);
  for (int n = 47; n <= 48; ++n) {
    if (!whole_unsigned(n, &whole)) return false;
    if (whole > INT32_MAX) return report_failure(304, value(n), function_name, n);
    (n == 47 ? h->benchmark_column : h->benchmark_row) = static_cast<int32_t>(whole);
  }
  const bool geographic = !h->projected;
  auto longitude = [geographic](double v) {
    return !geographic || valid_longitude(VALID_COORDINATE_DEGREES, v, 0, 0, 0, 0.0);
  };
  auto latitude = [geographic](double v) {
    return !geographic || valid_latitude(VALID_COORDINATE_DEGREES, v, 0, 0, 0, 0.0);
  };

  if (!real(49, &h->benchmark_x_axis_coordinate)) return false;
  if (!longitude(h->benchmark_x_axis_coordinate))
    return report_path("Invalid benchmark x-axis coordinate for %s", 49);
  if (!real(50, &h->benchmark_y_axis_coordinate)) return false;
  if (!latitude(h->benchmark_y_axis_coordinate))
    return report_path("Invalid benchmark y-axis coordinate for %s", 50);
  if (!real(51, &h->x_axis_resolution)) return false;
  if (!valid_resolution(0, h->x_axis_resolution))
    return report_path("Invalid raster file resolution for %s", 51);
  if (!real(52, &h->y_axis_resolution)) return false;
  if (!valid_resolution(1, h->y_axis_resolution))
    return report_path("Invalid raster file resolution for %s", 52);
  if (!real(53, &h->x_axis_offset)) return false;
  if (!longitude(h->x_axis_offset))
    return report_path("Invalid x-axis offset coordinate for %s", 53);
  if (!real(54, &h->y_axis_offset)) return false;
  if (!latitude(h->y_axis_offset))
    return report_path("Invalid y-axis offset coordinate for %s", 54);

  double x_offset, y_offset;
  raster_file_offsets(h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate,
                      h->x_axis_resolution, h->y_axis_resolution, &x_offset, &y_offset);
  if (!compare_doubles(h->x_axis_offset, x_offset, -1.0)) {
    return report_failure_format(-1, function_name, 53,
                                 "Bad x-axis offset value of %14.11f (not %14.11f) in %s",
                                 h->x_axis_offset, x_offset, path_);
  }
  if (!compare_doubles(h->y_axis_offset, y_offset, -1.0)) {
    return report_failure_format(-1, function_name, 54,
                                 "Bad y-axis offset value of %14.11f (not %14.11f) in %s",
                                 h->y_axis_offset, y_offset, path_);
  }

  if (!real(55, &h->minimum_x_axis_coordinate)) return false;
  if (!longitude(h->minimum_x_axis_coordinate))
    return report_path("Invalid minimum x-axis coordinate for %s", 55);
  if (!real(56, &h->maximum_x_axis_coordinate)) return false;
  if (!longitude(h->maximum_x_axis_coordinate) ||
      h->maximum_x_axis_coordinate < h->minimum_x_axis_coordinate)
    return report_path("Invalid maximum x-axis coordinate for %s", 56);
  if (!real(57, &h->minimum_y_axis_coordinate)) return false;
  if (!latitude(h->minimum_y_axis_coordinate))
    return report_path("Invalid minimum y-axis coordinate for %s", 57);
  if (!real(58, &h->maximum_y_axis_coordinate)) return false;
  if (!latitude(h->maximum_y_axis_coordinate) ||
      h->maximum_y_axis_coordinate < h->minimum_y_axis_coordinate)
    return report_path("Invalid maximum y-axis coordinate for %s", 58);

  double edges[4];
  raster_file_limits(h->number_of_columns, h->number_of_rows, h->benchmark_column, h->benchmark_row,
                     h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate,
                     h->x_axis_resolution, h->y_axis_resolution, &edges[0], &edges[1], &edges[2],
                     &edges[3]);
  const double file_edges[4] = {h->minimum_x_axis_coordinate, h->maximum_x_axis_coordinate,
                                h->minimum_y_axis_coordinate, h->maximum_y_axis_coordinate};
  static const char *const formats[4] = {
      "Bad minimum x-axis coordinate of %14.11f (not %14.11f) in %s",
      "Bad maximum x-axis coordinate of %14.11f (not %14.11f) in %s",
      "Bad minimum y-axis coordinate of %14.11f (not %14.11f) in %s",
      "Bad maximum y-axis coordinate of %14.11f (not %14.11f) in %s"};
  for (int i = 0; i < 4; ++i) {
    if (!compare_doubles(file_edges[i], edges[i], -1.0)) {
      return report_failure_format(-1, function_name, 55 + i, formats[i], file_edges[i], edges[i],
                                   path_);
    }
  }
  return true;
}

// Step 11: the fields in record order, each converted and checked.
bool header_text_reader::fill(void) {
  raster_header *h = header_;
  uint32_t whole;
  if (!text(1, &h->format_version) || !text(2, &h->data_source) ||
      !text(3, &h->created_by_module) || !text(4, &h->created_by_module_comment))
    return false;
  if (!date_time(5, &h->created_year, &h->created_month, &h->created_day, &h->created_hour,
                 &h->created_minute, &h->created_second))
    return false;
  if (!text(11, &h->last_modified_by_module) || !text(12, &h->last_modified_by_module_comment))
    return false;
  if (!date_time(13, &h->last_modified_year, &h->last_modified_month, &h->last_modified_day,
                 &h->last_modified_hour, &h->last_modified_minute, &h->last_modified_second))
    return false;
  if (!not_before(h->created_year, h->created_month, h->created_day, h->created_hour,
                  h->created_minute, h->created_second, h->last_modified_year,
                  h->last_modified_month, h->last_modified_day, h->last_modified_hour,
                  h->last_modified_minute, h->last_modified_second, 13))
    return false;

  if (!flag(19, &h->satellite_data) || !text(20, &h->satellite_name)) return false;
  if (h->satellite_data) {
    if (!whole_unsigned(21, &h->satellite_channel)) return false;
    if (h->satellite_channel < 1) return report_path("A value of 1 or greater expected for %s", 21);
    if (!flag(22, &h->satellite_data_calibrated)) return false;
  } else {
    h->satellite_channel = 0;
    h->satellite_data_calibrated = 0;
  }

  if (!text(23, &h->description) || !flag(24, &h->thematic) || !text(25, &h->theme_file) ||
      !text(26, &h->data_units) || !whole_unsigned(27, &h->product_code) ||
      !text(28, &h->attribute_table) || !text(29, &h->data_file_pathname))
    return false;

  static const struct {
    const char *word;
    signed char type;
  } types[] = {{"unsigned integer", 0}, {"integer", -1}, {"real", 1}};
  bool known = false;
  for (const auto &t : types) {
    if (strcasecmp(value(30), t.word) == 0) {
      h->data_type = t.type;
      known = true;
    }
  }
  if (!known) return report_path("Invalid raster file data type for %s", 30);
  if (!whole_unsigned(31, &whole)) return false;
  const bool bytes_valid =
      whole <= 8 &&
      raster_internal::find_cell_type(h->data_type, static_cast<unsigned char>(whole)) != nullptr;
  if (!bytes_valid) return report_path("Invalid raster file data bytes per pixel for %s", 31);
  h->data_bytes_per_pixel = static_cast<uint8_t>(whole);

  h->intercept = 0.0;
  h->slope = 1.0;
  if (found(32) && !real(32, &h->intercept)) return false;
  if (found(33)) {
    if (!real(33, &h->slope)) return false;
    if (h->slope == 0.0) return report_path("Invalid raster file slope for %s", 33);
  }

  if (!real(34, &h->minimum_data_value) || !real(35, &h->maximum_data_value) ||
      !real(36, &h->no_data_value))
    return false;
  switch (check_raster_data_values(h)) {
    case 1:
      return report_path("Invalid raster file minimum data value for %s", 34);
    case 2:
      return report_path("Invalid raster file maximum data value for %s", 35);
    case 3:
      return report_path("Invalid raster file no data value for %s", 36);
    default:
      break;
  }

  if (!whole_signed(37, &h->number_of_columns)) return false;
  if (h->number_of_columns < 1) return report_path("A value of 1 or greater expected for %s", 37);
  if (!whole_signed(38, &h->number_of_rows)) return false;
  if (h->number_of_rows < 1) return report_path("A value of 1 or greater expected for %s", 38);

  if (!flag(39, &h->geographically_corrected)) return false;
  if (h->geographically_corrected) {
    if (!geometry()) return false;
  } else {
    if (!text(41, &h->projection_file) || !text(42, &h->horizontal_datum) ||
        !text(45, &h->vertical_datum))
      return false;
    h->projected = 0;
    h->horizontal_precision = 0.0;
    h->elevation_above_datum = 0;
    h->vertical_precision = 0.0;
    h->benchmark_column = 0;
    h->benchmark_row = 0;
    h->benchmark_x_axis_coordinate = 0.0;
    h->benchmark_y_axis_coordinate = 0.0;
    h->x_axis_resolution = 1.0;
    h->y_axis_resolution = 1.0;
    h->x_axis_offset = 0.0;
    h->y_axis_offset = 0.0;
    h->minimum_x_axis_coordinate = -0.5;
    h->maximum_x_axis_coordinate = h->number_of_columns - 0.5;
    h->minimum_y_axis_coordinate = -0.5;
    h->maximum_y_axis_coordinate = h->number_of_rows - 0.5;
  }

  if (!date_time(59, &h->start_year, &h->start_month, &h->start_day, &h->start_hour,
                 &h->start_minute, &h->start_second) ||
      !date_time(65, &h->stop_year, &h->stop_month, &h->stop_day, &h->stop_hour, &h->stop_minute,
                 &h->stop_second) ||
      !not_before(h->start_year, h->start_month, h->start_day, h->start_hour, h->start_minute,
                  h->start_second, h->stop_year, h->stop_month, h->stop_day, h->stop_hour,
                  h->stop_minute, h->stop_second, 65))
    return false;

  if (!flag(71, &h->compressed) || !text(72, &h->compression_file)) return false;
  if (!whole_unsigned(73, &whole)) return false;
  if (whole > ORVEN_RASTER_COLOR_TABLES)
    return report_path("Invalid raster file number of color tables for %s", 73);
  h->number_of_color_tables = static_cast<uint8_t>(whole);
  for (int i = 0; i < ORVEN_RASTER_COLOR_TABLES; ++i) {
    if (!text(74 + i, &(h->*raster_color_table_descriptors[i]))) return false;
  }
  for (int i = 0; i < ORVEN_RASTER_COLOR_TABLES; ++i) {
    if (!text(90 + i, &(h->*raster_color_table_files[i]))) return false;
  }
  return flag(106, &h->histogram) && text(107, &h->histogram_file);
}

}  // namespace

Boolean read_raster_header(char *pathname, raster_header *header) {
  if (pathname == nullptr || header == nullptr) {
    user_msg.option = -1;
    user_msg.text = "NULL pointer used as input variable";
    user_msg.function = function_name;
    user_msg.id = 0;
    user_message();
    return False;
  }

  header_text_reader reader(pathname, header);
  off_t size = 0;
  if (reader.status(&size)) {
    // --- 3. a netCDF file is read by its own reader ---
    int nc_id = -1;
    if (nc_open(pathname, NC_NOWRITE, &nc_id) == NC_NOERR) {
      nc_close(nc_id);
      header->nc_file_id = -1;
      return read_netcdf_header(pathname, header);
    }
    header->nc_file_id = -1;
    if (reader.read(size)) return True;
  }
  free_raster_header(header);
  return False;
}
