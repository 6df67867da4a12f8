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
#include "netcdf_internal.h"
#include "cpublic.h"

#include <netcdf.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads a raster header into a raster_header record and keeps the rules for that record's memory
// and data values. A read first settles whether the file is netCDF, which goes to the netCDF
// reader, or text, which goes through header_text_reader: load the text, locate the records, check
// the version, then convert and check the fields in record order. A georeferenced grid is also
// recomputed from its benchmark and compared with the file. The record must have been through
// init_raster_header before a read, because a failed text read releases it with
// free_raster_header. The key table, the record names and the member pointer tables share one
// numbering and have to change together.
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

// Reports from this reader carry this name, both those made here and those the engine makes
// through header_format.
static const char FUNCTION[] = "read_raster_header";

}  // namespace

namespace {

// Records 32 and 33 stand only in a v1.1 file.
bool version_11_record(int record) {
  // These are the data intercept and data slope. The numbers are positions in the key table, so a
  // key inserted before them would shift them; version() decides whether their presence suits the
  // file.
  return record == 32 || record == 33;
}

}  // namespace

// The engine that loads text and converts values is shared, and this table adapts it to raster
// headers: keys, optional records and wording of reports. The initialisers are positional, so
// their order must stay that of the members of key_value_format.
const key_value_format raster_internal::header_format = {
    raster_header_keys,
    ORVEN_RASTER_HEADER_RECORDS,
    version_11_record,
    FUNCTION,
    "raster file header file contents",
    "Raster header file %s is empty, size 0",
    "Raster file header file %s is missing a record",
    "Invalid raster file header file format for %s",
    "Raster file header file is missing data for %s",
    "raster file header file record",
    "Yes or No expected for %s",
    "Invalid date for %s",
    "Invalid time for %s",
    UINT32_MAX,
    UINT32_MAX,
    false,
    "Raster header file %s is %s, not a regular file",
    "Raster header file %s begins with a byte-order mark; its first record must begin the file",
    "Raster header file %s is UTF-16 text; a raster header is ASCII text",
    "Raster header file %s has CR LF line ends; each of its lines must end in a line feed alone"};

// The histogram file is the last record, so its number equals the record count. A key added
// without a matching name, or the reverse, stops the build here instead of shifting records at run
// time.
static_assert(raster_internal::record::histogram_file == ORVEN_RASTER_HEADER_RECORDS,
              "a name for every record of the key table");

// Member pointers let a loop treat separately named fields as an array. Entry i belongs to record
// color_table_01_descriptor + i, so the order must follow the key table: i = 2 is the descriptor
// of color table 03.
char *raster_header::*const raster_color_table_descriptors[ORVEN_RASTER_COLOR_TABLES] = {
    &raster_header::color_table_01_descriptor, &raster_header::color_table_02_descriptor,
    &raster_header::color_table_03_descriptor, &raster_header::color_table_04_descriptor,
    &raster_header::color_table_05_descriptor, &raster_header::color_table_06_descriptor,
    &raster_header::color_table_07_descriptor, &raster_header::color_table_08_descriptor,
    &raster_header::color_table_09_descriptor, &raster_header::color_table_10_descriptor,
    &raster_header::color_table_11_descriptor, &raster_header::color_table_12_descriptor,
    &raster_header::color_table_13_descriptor, &raster_header::color_table_14_descriptor,
    &raster_header::color_table_15_descriptor, &raster_header::color_table_16_descriptor};

// Index i means the same color table here as in the descriptor list, and the matching record is
// color_table_01_file + i.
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

// Run this on a new record before it is read into or freed, since the release passes its pointers
// to free. Earlier contents are overwritten, not released, so a filled record would lose its
// memory. Fields not set here, such as dates and grid sizes, hold nothing usable until they are
// filled.
void init_raster_header(raster_header *header) {
  if (header == nullptr) return;
  // The same list drives the release, so an owned text added to the record has to be added there
  // to be both cleared and freed.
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
  // With the intercept of 0 this makes stored number and value equal, the state that
  // raster_is_scaled reports as unscaled.
  header->slope = 1.0;
  // Zero is a valid file descriptor, so -1 has to stand for none open.
  header->data_file_desc = -1;
  header->nc_file_id = -1;
  header->nc_data_id = -1;
  header->north_to_south = 1;
}

// Releases the memory the record owns and leaves it initialised, so a second call is harmless and
// the record can be used again. The file descriptor and netCDF ids are not closed but reset to -1,
// so an open one must be closed by its owner beforehand.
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
  // When the table has no such type and size, the two outputs stay untouched, so a caller must
  // test the result before using them.
  const raster_internal::cell_type *type = raster_internal::find_cell_type(data_type, bytes);
  if (type == nullptr) return False;
  *lowest = type->lowest;
  *highest = type->highest;
  return True;
}

// The comparison is exact on purpose: 0 and 1 have exact doubles, and they are the defaults set by
// init_raster_header and fill().
Boolean raster_is_scaled(const raster_header *header) {
  return !(header->intercept == 0.0 && header->slope == 1.0);
}

// The stored number of a value: integers round half to even (the default
// rounding mode), reals are kept as computed.
static double raw_value(const raster_header *header, double value) {
  // This inverts value = stored * slope + intercept, so the slope must not be zero. With intercept
  // 10 and slope 0.5, the value 12.25 gives 4.5, which an integer type stores as 4 and a real type
  // keeps as 4.5.
  double raw = (value - header->intercept) / header->slope;
  return header->data_type == 1 ? raw : nearbyint(raw);
}

// Returns 0 when the values agree, or the number of the first one at fault: 1 for the minimum, 2
// for the maximum, 3 for the no data value. An unknown cell type also gives 1. Type, size,
// intercept and slope must already be set.
int check_raster_data_values(const raster_header *header) {
  double lowest, highest;
  if (!raster_type_range(header->data_type, header->data_bytes_per_pixel, &lowest, &highest))
    return 1;
  const bool scaled = raster_is_scaled(header);
  const double minimum = header->minimum_data_value;
  const double maximum = header->maximum_data_value;
  const double no_data = header->no_data_value;

  double raw = raw_value(header, minimum);
  // A minimum equal to the no data value is excused from the range here, so that a grid without
  // any data can pass; the test further down settles whether the equality is allowed. The range
  // test is written negated so that NaN fails it.
  if (minimum != no_data && !(lowest <= raw && raw <= highest)) return 1;
  // In a scaled raster the highest stored number may not stand for the minimum or the maximum. If
  // the type's highest is 255, a minimum stored as 254 passes and one stored as 255 is refused,
  // even when it equals the no data value.
  if (scaled && raw == highest) return 1;

  raw = raw_value(header, maximum);
  // Equal ends are allowed, as in a grid of one value; the negated form also refuses NaN at either
  // end.
  if (!(minimum <= maximum)) return 2;
  if (maximum != no_data && !(lowest <= raw && raw <= highest)) return 2;
  if (scaled && raw == highest) return 2;

  // All three equal means that no cell holds data, and that passes. Otherwise the no data value
  // may not be an end of the data range: -9999, -9999 and -9999 is accepted, but minimum -9999,
  // maximum 100 and no data -9999 returns 3.
  if (!(minimum == maximum && maximum == no_data)) {
    if (no_data == minimum || no_data == maximum) return 3;
  }
  // The range test compares the no data value directly with the type's limits, which makes sense
  // without scaling; in a scaled raster it is not range checked.
  if (!scaled && !(lowest <= no_data && no_data <= highest)) return 3;
  return 0;
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

namespace {

const char *const version_10 = raster_header_version_10;
const char *const version_11 = raster_header_version_11;

// One read of a header file: the engine's read of the text and its values
// and their conversions, and the report helpers bound to the file's path.
class header_text_reader {
 public:
  // The path and the record are kept as pointers, not copied, so both must outlive the reader.
  header_text_reader(const char *pathname, raster_header *header)
      : path_(pathname), header_(header), text_(raster_internal::header_format, pathname) {}

  bool status(off_t *size) { return text_.file_size(size); }
  // Hands the descriptor to the engine, so the caller must not close it afterwards. It has to come
  // before status(), which would otherwise have no open file to ask.
  void adopt(int descriptor) { text_.adopt(descriptor); }
  bool read(off_t size);
  bool names(off_t size);
  bool holds_nul() const { return text_.holds_nul(); }

 private:
  // The result is the failure itself, so a check can report and leave in one return statement. The
  // id is usually the record number; version() uses 1 to 3 instead.
  bool report_path(const char *format, int32_t id) {
    return report_failure_format(-1, FUNCTION, id, format, path_);
  }
  bool version(void);
  bool fill(void);
  bool geometry(void);

  // Value of record n, trimmed; empty when the record is absent.
  char *value(int n) { return text_.value(n); }
  // An absent record and one without a value both read as empty text, so this is what tells them
  // apart.
  bool found(int n) const { return text_.found(n); }
  bool text(int n, char **field) { return text_.text(n, field); }
  bool flag(int n, unsigned char *field) { return text_.yes_no(n, field); }
  // Allows the full unsigned range; signed fields call the engine directly with a limit that fits
  // them.
  bool whole_unsigned(int n, uint32_t *field) { return text_.whole(n, UINT32_MAX, field); }
  bool real(int n, double *field) { return text_.real(n, field); }

  const char *path_;
  raster_header *header_;
  key_value_reader text_;
};

// Steps 4 to 9 are the engine's: the whole text, then every record located
// and its value taken.
bool header_text_reader::read(off_t size) {
  // The order matters: records can be located only in loaded text, the version needs located
  // records, and fill() relies on version() having settled whether scaling records belong in the
  // file. The first failure ends the chain and may leave the record partly filled, which the
  // callers then release.
  return text_.load(size) && text_.locate() && version() && fill();
}

bool header_text_reader::names(off_t size) {
  using namespace raster_internal::record;
  raster_header *h = header_;
  // A short read for callers that need just the five file names. The version is still checked, but
  // the other fields are neither converted nor checked and keep what the caller put there. Text
  // with a carriage return or a NUL is refused, before any name is taken from it.
  return text_.load(size) && text_.locate() && version() && !text_.holds_carriage_return() &&
         !text_.holds_nul() && text(theme_file, &h->theme_file) &&
         text(data_file_pathname, &h->data_file_pathname) &&
         text(projection_file, &h->projection_file) &&
         text(compression_file, &h->compression_file) && text(histogram_file, &h->histogram_file);
}

// Step 10: the version rule.
bool header_text_reader::version(void) {
  using namespace raster_internal::record;
  const bool v10 = strcmp(value(format_version), version_10) == 0;
  const bool v11 = strcmp(value(format_version), version_11) == 0;
  // A version that does not match may be the right text followed by a carriage return. When the
  // engine refuses the file for its line ends, the read fails without a version report on top.
  if (!v10 && !v11)
    return !text_.refused_for_cr_lf(format_version) &&
           report_path("Invalid raster file version for %s", 1);
  // Version 1.1 must have both scaling records and version 1.0 neither. A lone slope is therefore
  // wrong in both: it gives id 2 in a 1.1 file and id 3 in a 1.0 file.
  const bool scaling = found(data_intercept) && found(data_slope);
  if (v11 && !scaling) return report_path("Invalid raster file version for %s", 2);
  if (v10 && (found(data_intercept) || found(data_slope)))
    return report_path("Invalid raster file version for %s", 3);
  return true;
}

// The records of a georeferenced grid, from projected to the maximum
// y-axis coordinate.
bool header_text_reader::geometry(void) {
  using namespace raster_internal::record;
  raster_header *h = header_;
  // The projected flag comes first because it decides below whether coordinates are held to the
  // limits of longitude and latitude.
  if (!flag(projected, &h->projected) || !text(projection_file, &h->projection_file) ||
      !text(horizontal_datum, &h->horizontal_datum) ||
      !real(horizontal_precision, &h->horizontal_precision))
    return false;
  // Written as a negated comparison so that NaN is refused along with negative numbers.
  if (!(h->horizontal_precision >= 0.0))
    return report_path("Invalid raster file horizontal precision for %s", horizontal_precision);
  if (!flag(elevation_above_datum, &h->elevation_above_datum) ||
      !text(vertical_datum, &h->vertical_datum) ||
      !real(vertical_precision, &h->vertical_precision))
    return false;
  if (!(h->vertical_precision >= 0.0))
    return report_path("Invalid raster file vertical precision for %s", vertical_precision);
  for (int n : {benchmark_column, benchmark_row}) {
    uint32_t whole;
    // The engine converts to unsigned, and the limit of INT32_MAX keeps the cast to the signed
    // field from changing the number.
    if (!text_.whole(n, INT32_MAX, &whole)) return false;
    (n == benchmark_column ? h->benchmark_column : h->benchmark_row) = static_cast<int32_t>(whole);
  }
  // Coordinates of a projected grid are not degrees, so the two checks below let them all pass;
  // for a geographic grid they must be valid longitudes and latitudes.
  const bool geographic = !h->projected;
  auto longitude = [geographic](double v) {
    return !geographic || valid_longitude(VALID_COORDINATE_DEGREES, v, 0, 0, 0, 0.0);
  };
  auto latitude = [geographic](double v) {
    return !geographic || valid_latitude(VALID_COORDINATE_DEGREES, v, 0, 0, 0, 0.0);
  };

  // From here each value is converted and checked before the next one is read, so the report names
  // the first bad record in file order.
  if (!real(benchmark_x_axis_coordinate, &h->benchmark_x_axis_coordinate)) return false;
  if (!longitude(h->benchmark_x_axis_coordinate))
    return report_path("Invalid benchmark x-axis coordinate for %s", benchmark_x_axis_coordinate);
  if (!real(benchmark_y_axis_coordinate, &h->benchmark_y_axis_coordinate)) return false;
  if (!latitude(h->benchmark_y_axis_coordinate))
    return report_path("Invalid benchmark y-axis coordinate for %s", benchmark_y_axis_coordinate);
  if (!real(x_axis_resolution, &h->x_axis_resolution)) return false;
  // Zero, negative and NaN resolutions have to be refused here, before raster_file_offsets divides
  // by them. Orientation 0 selects the wider limit for x, and 1 the narrower one for y.
  if (!valid_resolution(0, h->x_axis_resolution))
    return report_path("Invalid raster file resolution for %s", x_axis_resolution);
  if (!real(y_axis_resolution, &h->y_axis_resolution)) return false;
  if (!valid_resolution(1, h->y_axis_resolution))
    return report_path("Invalid raster file resolution for %s", y_axis_resolution);
  if (!real(x_axis_offset, &h->x_axis_offset)) return false;
  if (!longitude(h->x_axis_offset))
    return report_path("Invalid x-axis offset coordinate for %s", x_axis_offset);
  if (!real(y_axis_offset, &h->y_axis_offset)) return false;
  if (!latitude(h->y_axis_offset))
    return report_path("Invalid y-axis offset coordinate for %s", y_axis_offset);

  double x_offset, y_offset;
  // The offsets in the file repeat what benchmark and resolution already determine, so they are
  // computed again and must agree. A benchmark x of -179.5 at resolution 1 gives 0.5; a file that
  // says -0.5 is refused although it is a valid longitude. The report shows the file's value
  // first, then the computed one.
  raster_file_offsets(h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate,
                      h->x_axis_resolution, h->y_axis_resolution, &x_offset, &y_offset);
  if (!compare_doubles(h->x_axis_offset, x_offset, -1.0)) {
    return report_failure_format(-1, FUNCTION, x_axis_offset,
                                 "Bad x-axis offset value of %14.11f (not %14.11f) in %s",
                                 h->x_axis_offset, x_offset, path_);
  }
  if (!compare_doubles(h->y_axis_offset, y_offset, -1.0)) {
    return report_failure_format(-1, FUNCTION, y_axis_offset,
                                 "Bad y-axis offset value of %14.11f (not %14.11f) in %s",
                                 h->y_axis_offset, y_offset, path_);
  }

  if (!real(minimum_x_axis_coordinate, &h->minimum_x_axis_coordinate)) return false;
  if (!longitude(h->minimum_x_axis_coordinate))
    return report_path("Invalid minimum x-axis coordinate for %s", minimum_x_axis_coordinate);
  if (!real(maximum_x_axis_coordinate, &h->maximum_x_axis_coordinate)) return false;
  // Checked against the minimum read just before, so reversed edges are reported as such and not
  // as a mismatch with the computed grid.
  if (!longitude(h->maximum_x_axis_coordinate) ||
      h->maximum_x_axis_coordinate < h->minimum_x_axis_coordinate)
    return report_path("Invalid maximum x-axis coordinate for %s", maximum_x_axis_coordinate);
  if (!real(minimum_y_axis_coordinate, &h->minimum_y_axis_coordinate)) return false;
  if (!latitude(h->minimum_y_axis_coordinate))
    return report_path("Invalid minimum y-axis coordinate for %s", minimum_y_axis_coordinate);
  if (!real(maximum_y_axis_coordinate, &h->maximum_y_axis_coordinate)) return false;
  if (!latitude(h->maximum_y_axis_coordinate) ||
      h->maximum_y_axis_coordinate < h->minimum_y_axis_coordinate)
    return report_path("Invalid maximum y-axis coordinate for %s", maximum_y_axis_coordinate);

  // The order is minimum x, maximum x, minimum y, maximum y, and file_edges, formats and the
  // record numbers used in the loop must keep it.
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
      // Adding i to the first record works because the four edge records are consecutive: i = 2
      // reports the minimum y-axis coordinate.
      return report_failure_format(-1, FUNCTION, minimum_x_axis_coordinate + i, formats[i],
                                   file_edges[i], edges[i], path_);
    }
  }
  return true;
}

// Step 11: the fields in record order, each converted and checked.
bool header_text_reader::fill(void) {
  using namespace raster_internal::record;
  raster_header *h = header_;
  uint32_t whole;
  // Groups the date fields of the record, so that the engine can fill a whole date and time and
  // compare two of them.
  const key_value_header_dates<raster_header> dates(h);
  if (!text(format_version, &h->format_version) || !text(data_source, &h->data_source) ||
      !text(created_by_module, &h->created_by_module) ||
      !text(created_by_module_comment, &h->created_by_module_comment))
    return false;
  // The date is named by its year record; the month to the second follow it directly in the key
  // table.
  if (!text_.date_time(created_year, dates.created)) return false;
  if (!text(last_modified_by_module, &h->last_modified_by_module) ||
      !text(last_modified_by_module_comment, &h->last_modified_by_module_comment))
    return false;
  // Both dates must be converted before they can be compared, and a modification earlier than the
  // creation fails the read.
  if (!text_.date_time(last_modified_year, dates.modified) ||
      !text_.in_order(dates.created, dates.modified, last_modified_year))
    return false;

  if (!flag(satellite_data, &h->satellite_data) || !text(satellite_name, &h->satellite_name))
    return false;
  // Channel and calibration are read just for satellite data. Otherwise whatever the file says
  // there is ignored and both become 0, which cannot be mistaken for a real channel since those
  // start at 1.
  if (h->satellite_data) {
    if (!whole_unsigned(satellite_channel, &h->satellite_channel)) return false;
    if (h->satellite_channel < 1)
      return report_path("A value of 1 or greater expected for %s", satellite_channel);
    if (!flag(satellite_data_calibrated, &h->satellite_data_calibrated)) return false;
  } else {
    h->satellite_channel = 0;
    h->satellite_data_calibrated = 0;
  }

  if (!text(description, &h->description) || !flag(thematic, &h->thematic) ||
      !text(theme_file, &h->theme_file) || !text(data_units, &h->data_units) ||
      !whole_unsigned(product_code, &h->product_code) ||
      !text(attribute_table, &h->attribute_table) ||
      !text(data_file_pathname, &h->data_file_pathname))
    return false;

  // The codes are what the cell type lookup and raw_value expect: 0 for unsigned, -1 for signed
  // and 1 for real numbers.
  static const struct {
    const char *word;
    signed char type;
  } types[] = {{"unsigned integer", 0}, {"integer", -1}, {"real", 1}};
  bool known = false;
  for (const auto &t : types) {
    // The whole word is compared without regard to case, so "Integer" matches and "unsigned
    // integer" is not taken for "integer". An absent record is empty and matches none of them.
    if (strcasecmp(value(data_type), t.word) == 0) {
      h->data_type = t.type;
      known = true;
    }
  }
  if (!known) return report_path("Invalid raster file data type for %s", data_type);
  if (!whole_unsigned(data_bytes_per_pixel, &whole)) return false;
  // The limit of 8 is tested before the cast to one byte; without it 257 would turn into 1 and
  // could pass as a valid size.
  const bool bytes_valid =
      whole <= 8 &&
      raster_internal::find_cell_type(h->data_type, static_cast<unsigned char>(whole)) != nullptr;
  if (!bytes_valid)
    return report_path("Invalid raster file data bytes per pixel for %s", data_bytes_per_pixel);
  h->data_bytes_per_pixel = static_cast<uint8_t>(whole);

  // Set before the optional records are looked at, because a version 1.0 file has neither and the
  // record must not keep an earlier scaling.
  h->intercept = 0.0;
  h->slope = 1.0;
  if (found(data_intercept) && !real(data_intercept, &h->intercept)) return false;
  if (found(data_slope)) {
    if (!real(data_slope, &h->slope)) return false;
    // raw_value divides by the slope, so zero must be stopped before the data values are checked.
    if (h->slope == 0.0) return report_path("Invalid raster file slope for %s", data_slope);
  }

  if (!real(minimum_data_value, &h->minimum_data_value) ||
      !real(maximum_data_value, &h->maximum_data_value) || !real(no_data_value, &h->no_data_value))
    return false;
  // Needs the type, size, scaling and all three values in place, hence its position after them.
  // The result selects which of the three records the report names.
  switch (check_raster_data_values(h)) {
    case 1:
      return report_path("Invalid raster file minimum data value for %s", minimum_data_value);
    case 2:
      return report_path("Invalid raster file maximum data value for %s", maximum_data_value);
    case 3:
      return report_path("Invalid raster file no data value for %s", no_data_value);
    default:
      break;
  }

  if (!text_.whole(number_of_columns, &h->number_of_columns)) return false;
  // A grid has at least one cell each way, so its outer edges can never coincide at a positive
  // resolution.
  if (h->number_of_columns < 1)
    return report_path("A value of 1 or greater expected for %s", number_of_columns);
  if (!text_.whole(number_of_rows, &h->number_of_rows)) return false;
  if (h->number_of_rows < 1)
    return report_path("A value of 1 or greater expected for %s", number_of_rows);

  if (!flag(geographically_corrected, &h->geographically_corrected)) return false;
  if (h->geographically_corrected) {
    // The edge check in geometry() uses the numbers of columns and rows, so both must have been
    // read by now.
    if (!geometry()) return false;
  } else {
    // Without georeferencing the texts are still taken from the file, but the numbers there are
    // ignored and replaced by a plain grid counted in cells.
    if (!text(projection_file, &h->projection_file) ||
        !text(horizontal_datum, &h->horizontal_datum) || !text(vertical_datum, &h->vertical_datum))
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
    // Cell 0, 0 is centred on the origin and cells are 1 wide, so 100 columns run from -0.5 to
    // 99.5. Here y grows with the row number, unlike in raster_file_limits: 50 rows give -0.5 to
    // 49.5, where that function would give -49.5 to 0.5.
    h->minimum_x_axis_coordinate = -0.5;
    h->maximum_x_axis_coordinate = h->number_of_columns - 0.5;
    h->minimum_y_axis_coordinate = -0.5;
    h->maximum_y_axis_coordinate = h->number_of_rows - 0.5;
  }

  // The same rule as for creation and modification: a stop before the start fails the read.
  if (!text_.date_time(start_year, dates.start) || !text_.date_time(stop_year, dates.stop) ||
      !text_.in_order(dates.start, dates.stop, stop_year))
    return false;

  if (!flag(compressed, &h->compressed) || !text(compression_file, &h->compression_file))
    return false;
  if (!whole_unsigned(number_of_color_tables, &whole)) return false;
  // The count is limited before it is narrowed to one byte, so a large number cannot wrap into a
  // valid one.
  if (whole > ORVEN_RASTER_COLOR_TABLES)
    return report_path("Invalid raster file number of color tables for %s", number_of_color_tables);
  h->number_of_color_tables = static_cast<uint8_t>(whole);
  // All descriptor records are read whatever the count says, and the record number is found by
  // adding i, which needs them consecutive in the key table.
  for (int i = 0; i < ORVEN_RASTER_COLOR_TABLES; ++i) {
    if (!text(color_table_01_descriptor + i, &(h->*raster_color_table_descriptors[i])))
      return false;
  }
  for (int i = 0; i < ORVEN_RASTER_COLOR_TABLES; ++i) {
    if (!text(color_table_01_file + i, &(h->*raster_color_table_files[i]))) return false;
  }
  // These are the last two records; a true result here means that the whole header was accepted.
  return flag(histogram, &h->histogram) && text(histogram_file, &h->histogram_file);
}

}  // namespace

namespace {

// The header at `pathname`, whose file `judged` (when not -1) was opened
// without waiting and is taken over here.  A netCDF file is handed to the
// netCDF library as the file judged, never by its name again: a fifo put
// at the name meanwhile would hold the library's open for ever.
Boolean read_judged(int judged, char *pathname, raster_header *header) {
  header_text_reader reader(pathname, header);
  // Without a descriptor the reader has nothing to adopt and goes by the path instead, which also
  // produces the report for a missing or unsuitable file.
  if (judged >= 0) reader.adopt(judged);
  off_t size = 0;
  if (reader.status(&size)) {
    // Step 3: a netCDF file is read by its own reader
    {
      // Ties the library's open of this path to the judged file for as long as the object lives.
      // The inner block keeps it alive through the netCDF reader's call and ends it before the
      // text is read.
      const netcdf_internal::judged_file bound(pathname, judged);
      int nc_id = -1;
      const int opened = netcdf_internal::open_netcdf(pathname, NC_NOWRITE, &nc_id);
      if (opened == NC_NOERR) {
        // The open served just to recognise the format. Its id is closed and the record's id reset
        // before the netCDF reader starts from the path itself.
        nc_close(nc_id);
        header->nc_file_id = -1;
        return read_netcdf_header(pathname, header);
      }
      // A netCDF file with a write into it pending is refused as one,
      // never read as a text header.
      if (opened == netcdf_internal::OPEN_WRITE_LIVE ||
          opened == netcdf_internal::OPEN_WRITE_HELD) {
        header->nc_file_id = -1;
        return read_netcdf_header(pathname, header);
      }
    }
    header->nc_file_id = -1;
    if (reader.read(size)) return True;
  }
  // Reached when the file could not be examined or its text was refused. Fields filled before the
  // failure are freed, so the caller gets an initialised, empty record.
  free_raster_header(header);
  return False;
}

}  // namespace

Boolean read_raster_header(char *pathname, raster_header *header) {
  // The record is left untouched in this case, and the report has id 0, which is no record number.
  if (pathname == nullptr || header == nullptr) {
    user_msg.option = -1;
    user_msg.text = "NULL pointer used as input variable";
    user_msg.function = FUNCTION;
    user_msg.id = 0;
    user_message();
    return False;
  }
  // What is not there or no regular file is left to the reader's own
  // reports, which look again by name.
  struct stat status;
  return read_judged(open_regular_file_with(pathname, O_RDONLY, &status), pathname, header);
}

namespace raster_internal {

// Reads through a descriptor that is already open and takes it over, so the caller must not close
// it, whatever the result. On success holds_nul, which may be null, tells whether the text
// contains a NUL byte; for a netCDF file it stays false.
bool read_raster_header_at(int descriptor, char *pathname, raster_header *header, bool *holds_nul) {
  if (holds_nul != nullptr) *holds_nul = false;
  // The first bytes tell a netCDF file (classic "CDF", or HDF5) from a text
  // header, so that a text header costs no netCDF open.
  unsigned char magic[4] = {0, 0, 0, 0};
  // pread leaves the file position where it was, so the look at the first bytes does not disturb
  // the read that follows.
  const ssize_t got = pread(descriptor, magic, sizeof magic, 0);
  // A file shorter than four bytes is treated as text. The classic mark is compared over three
  // bytes because the fourth is a format number that varies.
  if (got == static_cast<ssize_t>(sizeof magic) &&
      (memcmp(magic, "CDF", 3) == 0 || memcmp(magic, "\x89HDF", 4) == 0)) {
    return read_judged(descriptor, pathname, header) != 0;
  }
  header_text_reader reader(pathname, header);
  reader.adopt(descriptor);
  off_t size = 0;
  header->nc_file_id = -1;
  if (reader.status(&size) && reader.read(size)) {
    // Asked after a successful read, since the answer depends on the text being loaded.
    if (holds_nul != nullptr) *holds_nul = reader.holds_nul();
    return true;
  }
  free_raster_header(header);
  return false;
}

// Fills just the file names of a text header, and like the full read takes over the descriptor.
// Success leaves the other fields as the caller had them, so they must not be used as header
// values.
bool read_raster_header_names_at(int descriptor, char *pathname, raster_header *header) {
  unsigned char magic[4] = {0, 0, 0, 0};
  const ssize_t got = pread(descriptor, magic, sizeof magic, 0);
  if (got == static_cast<ssize_t>(sizeof magic) &&
      (memcmp(magic, "CDF", 3) == 0 || memcmp(magic, "\x89HDF", 4) == 0)) {
    // No reader has adopted the descriptor yet, so it has to be closed here or it would leak. The
    // record is not touched and nothing is reported for a netCDF file.
    close(descriptor);
    return false;
  }
  header_text_reader reader(pathname, header);
  reader.adopt(descriptor);
  off_t size = 0;
  if (reader.status(&size) && reader.names(size)) return true;
  // Some names may already be set when a later one fails, so the record is released and left
  // initialised.
  free_raster_header(header);
  return false;
}

}  // namespace raster_internal
