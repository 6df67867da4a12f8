// Raster header writer: checks a raster_header by the reader's rules,
// composes the whole header file and puts it in place through a temporary
// file, so that whatever it writes can be read back.
#include "common_globals.h"
#include "common_text.h"
#include "common_message.h"
#include "common_system.h"
#include "common_time.h"
#include "common_coordinates.h"
#include "common_raster.h"
#include "raster_internal.h"
#include "cell_types.h"
#include "replacement_file.h"
#include "key_value_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <cstdint>

namespace {

static const char FUNCTION[] = "write_raster_header";
const char *const version_10 = raster_header_version_10;
const char *const version_11 = raster_header_version_11;
const char not_applicable[] = "Not applicable";

// The texts that take "Not applicable" when null or blank, in record order.
char *raster_header::*const defaulted_texts[] = {&raster_header::data_source,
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
                                                 &raster_header::histogram_file};
const int defaulted_count = sizeof defaulted_texts / sizeof defaulted_texts[0];

// Lends the record default texts for the time of the call and gives the
// caller's pointers back on every return.
class text_defaults {
 public:
  explicit text_defaults(raster_header *header) : header_(header) {
    int k = 0;
    for (int i = 0; i < defaulted_count; ++i)
      lend(header->*defaulted_texts[i], k++, not_applicable);
    for (int i = 0; i < ORVEN_RASTER_COLOR_TABLES; ++i)
      lend(header->*raster_color_table_descriptors[i], k++, not_applicable);
    for (int i = 0; i < ORVEN_RASTER_COLOR_TABLES; ++i)
      lend(header->*raster_color_table_files[i], k++, not_applicable);
  }
  void version(const char *text) { lend(header_->format_version, slots - 1, text); }
  ~text_defaults() {
    for (int k = 0; k < slots; ++k)
      if (fields_[k] != nullptr) *fields_[k] = saved_[k];
  }

 private:
  static const int slots = defaulted_count + 2 * ORVEN_RASTER_COLOR_TABLES + 1;
  void lend(char *&field, int k, const char *text) {
    if (field != nullptr) {
      left_justify(field);
      NULL_terminate(field);
      if (field[0] != '\0') return;
    }
    fields_[k] = &field;
    saved_[k] = field;
    field = const_cast<char *>(text);
  }
  raster_header *header_;
  char **fields_[slots] = {};
  char *saved_[slots] = {};
};

// The text of a data range's end, in the 15 significant digits of every
// real of the header, that still holds the value once read back: the
// nearest text, or when that lies inside the range (a maximum of
// 3493.1234567890119 written 3493.12345678901), the next one outward by
// the text's last digit.  Every cell of the range then reads back within
// it, as the point checks of the basin engine need of the accumulations'
// largest cell.  direction: -1 for the minimum, 1 for the maximum.
std::string range_text(double value, int direction) {
  std::string text = orven_dtoa(value);
  double back = strtod(text.c_str(), nullptr);
  if (direction * (back - value) >= 0) return text;
  const size_t point = text.find('.');
  size_t decimals = 0;
  if (point != std::string::npos)
    while (point + 1 + decimals < text.size() && text[point + 1 + decimals] >= '0' &&
           text[point + 1 + decimals] <= '9')
      ++decimals;
  double unit = 1;
  for (size_t k = 0; k < decimals; ++k) unit /= 10;
  // The step is exact in the text's digits; a few tries at most cross the
  // doubles' rounding of it
  for (int tries = 0; tries < 4; ++tries) {
    text = orven_dtoa(back + direction * unit);
    back = strtod(text.c_str(), nullptr);
    if (direction * (back - value) >= 0) return text;
  }
  return text;
}

class header_composer {
 public:
  header_composer(const char *pathname, raster_header *header)
      : path_(pathname), h_(header), text_(raster_internal::header_format) {}
  bool compose(bool v11);
  const std::string &text() const { return text_.text(); }

 private:
  bool fail_path(const char *format, int32_t id) {
    return report_failure_format(-1, FUNCTION, id, format, path_);
  }
  void record(int n, const char *value) { text_.record(n, value); }
  void flag_record(int n, unsigned char value) { record(n, value ? "yes" : "no"); }
  void real_record(int n, double value) { record(n, orven_dtoa(value)); }
  bool flag_ok(unsigned char value, int32_t id) {
    return value <= 1 || fail_path("1 or 0 expected for %s", id);
  }
  bool bounded(double value, int32_t id);
  bool date_time(int first, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                 uint8_t second);
  bool geometry(void);
  bool readable(void);

  const char *path_;
  raster_header *h_;
  key_value_composer text_;
};

bool header_composer::bounded(double value, int32_t id) {
  if (value < -KEY_VALUE_REAL_LIMIT)
    return fail_path("Header value exceeds double precision minimum value for %s", id);
  if (value > KEY_VALUE_REAL_LIMIT)
    return fail_path("Header value exceeds double precision maximum value for %s", id);
  return true;
}

bool header_composer::date_time(int first, uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                                uint8_t minute, uint8_t second) {
  if (year > INT16_MAX || month > INT8_MAX || day > INT8_MAX ||
      !valid_date(static_cast<short>(year), static_cast<signed char>(month),
                  static_cast<signed char>(day)))
    return fail_path("Invalid date for %s", first);
  if (hour > 127 || minute > 127 || second > 127 ||
      !valid_time(static_cast<signed char>(hour), static_cast<signed char>(minute),
                  static_cast<signed char>(second)))
    return fail_path("Invalid time for %s", first + 3);
  text_.recordf(first, "%-4d", year);
  text_.recordf(first + 1, "%-2d", month);
  text_.recordf(first + 2, "%-2d", day);
  text_.recordf(first + 3, "%-2d", hour);
  text_.recordf(first + 4, "%-2d", minute);
  text_.recordf(first + 5, "%-2d", second);
  return true;
}

// Compare two date-times; <0 when the second lies before the first on the
// date (-2) or on the time of the same day (-1).
int order(uint16_t y0, uint8_t mo0, uint8_t d0, uint8_t h0, uint8_t mi0, uint8_t s0, uint16_t y1,
          uint8_t mo1, uint8_t d1, uint8_t h1, uint8_t mi1, uint8_t s1) {
  const long date0 = (y0 * 100L + mo0) * 100L + d0;
  const long date1 = (y1 * 100L + mo1) * 100L + d1;
  if (date1 < date0) return -2;
  if (date1 == date0 && (h1 * 100L + mi1) * 100L + s1 < (h0 * 100L + mi0) * 100L + s0) return -1;
  return 0;
}

// Records 40 to 58 of a georeferenced grid, checked in the order the
// reader relies on.
bool header_composer::geometry(void) {
  raster_header *h = h_;
  const char *coordinate = "Invalid raster file coordinate for %s";
  if (!flag_ok(h->projected, 40) || !flag_ok(h->elevation_above_datum, 44)) return false;
  if (!(h->horizontal_precision >= 0.0))
    return fail_path("Invalid raster file horizontal precision for %s", 43);
  if (!bounded(h->horizontal_precision, 43)) return false;
  if (!(h->vertical_precision >= 0.0))
    return fail_path("Invalid raster file vertical precision for %s", 46);
  if (!bounded(h->vertical_precision, 46)) return false;

  const bool geographic = !h->projected;
  auto longitude = [geographic](double v) {
    return !geographic || valid_longitude(VALID_COORDINATE_DEGREES, v, 0, 0, 0, 0.0);
  };
  auto latitude = [geographic](double v) {
    return !geographic || valid_latitude(VALID_COORDINATE_DEGREES, v, 0, 0, 0, 0.0);
  };
  if (!longitude(h->benchmark_x_axis_coordinate)) return fail_path(coordinate, 49);
  if (!bounded(h->benchmark_x_axis_coordinate, 49)) return false;
  if (!latitude(h->benchmark_y_axis_coordinate)) return fail_path(coordinate, 50);
  if (!bounded(h->benchmark_y_axis_coordinate, 50)) return false;
  if (!valid_resolution(0, h->x_axis_resolution))
    return fail_path("Invalid raster file resolution for %s", 51);
  if (!bounded(h->x_axis_resolution, 51)) return false;
  if (!valid_resolution(1, h->y_axis_resolution))
    return fail_path("Invalid raster file resolution for %s", 52);
  if (!bounded(h->y_axis_resolution, 52)) return false;
  if (!longitude(h->x_axis_offset)) return fail_path(coordinate, 53);
  if (!bounded(h->x_axis_offset, 53)) return false;
  if (!latitude(h->y_axis_offset)) return fail_path(coordinate, 54);
  if (!bounded(h->y_axis_offset, 54)) return false;
  double x_offset, y_offset;
  raster_file_offsets(h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate,
                      h->x_axis_resolution, h->y_axis_resolution, &x_offset, &y_offset);
  if (!compare_doubles(h->x_axis_offset, x_offset, -1.0) ||
      !compare_doubles(h->y_axis_offset, y_offset, -1.0))
    return fail_path(coordinate, 53);

  if (!longitude(h->minimum_x_axis_coordinate)) return fail_path(coordinate, 55);
  if (!bounded(h->minimum_x_axis_coordinate, 55)) return false;
  if (!longitude(h->maximum_x_axis_coordinate) ||
      h->minimum_x_axis_coordinate > h->maximum_x_axis_coordinate)
    return fail_path(coordinate, 56);
  if (!bounded(h->maximum_x_axis_coordinate, 56)) return false;
  if (!latitude(h->minimum_y_axis_coordinate)) return fail_path(coordinate, 57);
  if (!bounded(h->minimum_y_axis_coordinate, 57)) return false;
  if (!latitude(h->maximum_y_axis_coordinate) ||
      h->minimum_y_axis_coordinate > h->maximum_y_axis_coordinate)
    return fail_path(coordinate, 58);
  if (!bounded(h->maximum_y_axis_coordinate, 58)) return false;
  double edges[4];
  raster_file_limits(h->number_of_columns, h->number_of_rows, h->benchmark_column, h->benchmark_row,
                     h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate,
                     h->x_axis_resolution, h->y_axis_resolution, &edges[0], &edges[1], &edges[2],
                     &edges[3]);
  const double own[4] = {h->minimum_x_axis_coordinate, h->maximum_x_axis_coordinate,
                         h->minimum_y_axis_coordinate, h->maximum_y_axis_coordinate};
  for (int i = 0; i < 4; ++i)
    if (!compare_doubles(own[i], edges[i], -1.0)) return fail_path(coordinate, 55 + i);

  flag_record(40, h->projected);
  record(41, h->projection_file);
  record(42, h->horizontal_datum);
  real_record(43, h->horizontal_precision);
  flag_record(44, h->elevation_above_datum);
  record(45, h->vertical_datum);
  real_record(46, h->vertical_precision);
  text_.recordf(47, "%-10lld", static_cast<long long>(h->benchmark_column));
  text_.recordf(48, "%-10lld", static_cast<long long>(h->benchmark_row));
  real_record(49, h->benchmark_x_axis_coordinate);
  real_record(50, h->benchmark_y_axis_coordinate);
  real_record(51, h->x_axis_resolution);
  real_record(52, h->y_axis_resolution);
  real_record(53, h->x_axis_offset);
  real_record(54, h->y_axis_offset);
  for (int i = 0; i < 4; ++i) real_record(55 + i, own[i]);
  return true;
}

// A text holding a line break, or the key of a record composed after it (or
// of an absent version 1.1 record), would make the written file unreadable
// or misread; with the old target kept from being overwritten by an
// unreadable one, the layer could then no longer be rewritten.  Such a
// header is refused before anything is written, naming the record that
// holds the text.
bool header_composer::readable(void) {
  const int holder = text_.unreadable().holder;
  if (holder == 0) return true;
  return report_failure_format(
      -1, FUNCTION, holder,
      "Raster header record \"%s\" holds a line break or the name of another record",
      raster_header_keys[holder]);
}

// Step 9: records 1 to 107 in table order, each checked before it is
// composed.
bool header_composer::compose(bool v11) {
  raster_header *h = h_;
  record(1, h->format_version);
  record(2, h->data_source);
  record(3, h->created_by_module);
  record(4, h->created_by_module_comment);
  if (!date_time(5, h->created_year, h->created_month, h->created_day, h->created_hour,
                 h->created_minute, h->created_second))
    return false;
  record(11, h->last_modified_by_module);
  record(12, h->last_modified_by_module_comment);
  if (!date_time(13, h->last_modified_year, h->last_modified_month, h->last_modified_day,
                 h->last_modified_hour, h->last_modified_minute, h->last_modified_second))
    return false;
  switch (order(h->created_year, h->created_month, h->created_day, h->created_hour,
                h->created_minute, h->created_second, h->last_modified_year, h->last_modified_month,
                h->last_modified_day, h->last_modified_hour, h->last_modified_minute,
                h->last_modified_second)) {
    case -2:
      return fail_path("Invalid date for %s", 13);
    case -1:
      return report_failure_format(
          -1, FUNCTION, 16,
          "Invalid time for %s\nCreated: %04d-%02d-%02d %02d:%02d:%02d and Modified: "
          "%04d-%02d-%02d %02d:%02d:%02d",
          path_, h->created_year, h->created_month, h->created_day, h->created_hour,
          h->created_minute, h->created_second, h->last_modified_year, h->last_modified_month,
          h->last_modified_day, h->last_modified_hour, h->last_modified_minute,
          h->last_modified_second);
    default:
      break;
  }

  if (!flag_ok(h->satellite_data, 19)) return false;
  flag_record(19, h->satellite_data);
  record(20, h->satellite_name);
  if (h->satellite_data) {
    if (h->satellite_channel == 0) return fail_path("A value of 1 or greater expected for %s", 21);
    if (!flag_ok(h->satellite_data_calibrated, 22)) return false;
    text_.recordf(21, "%-10lld", static_cast<long long>(h->satellite_channel));
    flag_record(22, h->satellite_data_calibrated);
  } else {
    text_.recordf(21, "%1d", 0);
    record(22, "no");
  }

  record(23, h->description);
  if (!flag_ok(h->thematic, 24)) return false;
  flag_record(24, h->thematic);
  record(25, h->theme_file);
  record(26, h->data_units);
  text_.recordf(27, "%-10lld", static_cast<long long>(h->product_code));
  record(28, h->attribute_table);
  record(29, h->data_file_pathname);

  static const char *const type_words[] = {"integer", "unsigned integer", "real"};
  if (h->data_type < -1 || h->data_type > 1)
    return fail_path("Invalid raster file data type for %s", 30);
  const unsigned bytes = h->data_bytes_per_pixel;
  const bool bytes_valid =
      raster_internal::find_cell_type(h->data_type, static_cast<unsigned char>(bytes)) != nullptr;
  if (!bytes_valid) return fail_path("Invalid raster file data bytes per pixel for %s", 31);
  record(30, type_words[h->data_type + 1]);
  text_.recordf(31, "%1d", h->data_bytes_per_pixel);

  if (v11) {
    if (!bounded(h->intercept, 32)) return false;
    if (h->slope == 0.0) return fail_path("Invalid raster file slope for %s", 33);
    if (!bounded(h->slope, 33)) return false;
    real_record(32, h->intercept);
    real_record(33, h->slope);
  }

  // The pair a data range scan leaves for a raster of no data at all.
  if (h->minimum_data_value == DBL_MAX && h->maximum_data_value == -DBL_MAX) {
    h->minimum_data_value = h->no_data_value;
    h->maximum_data_value = h->no_data_value;
  }
  if (!bounded(h->minimum_data_value, 34) || !bounded(h->maximum_data_value, 35) ||
      !bounded(h->no_data_value, 36))
    return false;
  switch (check_raster_data_values(h)) {
    case 1:
      return fail_path("Invalid raster file minimum data value for %s", 34);
    case 2:
      return fail_path("Invalid raster file maximum data value for %s", 35);
    case 3:
      return fail_path("Invalid raster file no data value for %s", 36);
    default:
      break;
  }
  // An end equal to the no-data value (a raster of no data at all) keeps
  // that value's own text, which the reader compares with it
  const double no_data = h->no_data_value;
  const double low = h->minimum_data_value, high = h->maximum_data_value;
  record(34, low == no_data ? orven_dtoa(low) : range_text(low, -1).c_str());
  record(35, high == no_data ? orven_dtoa(high) : range_text(high, 1).c_str());
  real_record(36, h->no_data_value);

  if (h->number_of_columns < 1) return fail_path("A value of 1 or greater expected for %s", 37);
  if (h->number_of_rows < 1) return fail_path("A value of 1 or greater expected for %s", 38);
  text_.recordf(37, "%-10lld", static_cast<long long>(h->number_of_columns));
  text_.recordf(38, "%-10lld", static_cast<long long>(h->number_of_rows));

  if (!flag_ok(h->geographically_corrected, 39)) return false;
  flag_record(39, h->geographically_corrected);
  if (h->geographically_corrected) {
    if (!geometry()) return false;
  } else {
    record(40, "no");
    record(41, h->projection_file);
    record(42, h->horizontal_datum);
    text_.recordf(43, "%3.1f", 0.0);
    record(44, "no");
    record(45, h->vertical_datum);
    text_.recordf(46, "%3.1f", 0.0);
    text_.recordf(47, "%1d", 0);
    text_.recordf(48, "%1d", 0);
    text_.recordf(49, "%3.1f", 0.0);
    text_.recordf(50, "%3.1f", 0.0);
    text_.recordf(51, "%3.1f", 1.0);
    text_.recordf(52, "%3.1f", 1.0);
    text_.recordf(53, "%3.1f", 0.0);
    text_.recordf(54, "%3.1f", 0.0);
    text_.recordf(55, "%4.1f", -0.5);
    real_record(56, h->number_of_columns - 0.5);
    text_.recordf(57, "%4.1f", -0.5);
    real_record(58, h->number_of_rows - 0.5);
  }

  if (!date_time(59, h->start_year, h->start_month, h->start_day, h->start_hour, h->start_minute,
                 h->start_second) ||
      !date_time(65, h->stop_year, h->stop_month, h->stop_day, h->stop_hour, h->stop_minute,
                 h->stop_second))
    return false;
  switch (order(h->start_year, h->start_month, h->start_day, h->start_hour, h->start_minute,
                h->start_second, h->stop_year, h->stop_month, h->stop_day, h->stop_hour,
                h->stop_minute, h->stop_second)) {
    case -2:
      return fail_path("Invalid date for %s", 65);
    case -1:
      return report_failure_format(
          -1, FUNCTION, 68,
          "Invalid time for %s\nStart: %04d-%02d-%02d %02d:%02d:%02d and Stop: "
          "%04d-%02d-%02d %02d:%02d:%02d",
          path_, h->start_year, h->start_month, h->start_day, h->start_hour, h->start_minute,
          h->start_second, h->stop_year, h->stop_month, h->stop_day, h->stop_hour, h->stop_minute,
          h->stop_second);
    default:
      break;
  }

  if (!flag_ok(h->compressed, 71)) return false;
  flag_record(71, h->compressed);
  record(72, h->compression_file);
  if (h->number_of_color_tables > ORVEN_RASTER_COLOR_TABLES)
    return fail_path("Invalid raster file number of color tables for %s", 73);
  text_.recordf(73, "%-2d", h->number_of_color_tables);
  for (int i = 0; i < ORVEN_RASTER_COLOR_TABLES; ++i)
    record(74 + i, h->*raster_color_table_descriptors[i]);
  for (int i = 0; i < ORVEN_RASTER_COLOR_TABLES; ++i)
    record(90 + i, h->*raster_color_table_files[i]);
  if (!flag_ok(h->histogram, 106)) return false;
  flag_record(106, h->histogram);
  record(107, h->histogram_file);
  return readable();
}

// A new header that could not be written or put in place: a target that
// stood there is left as it was, and none is made where none stood.  Names
// the header, the file the step met (the temporary file, or the move's two
// files) and the system's reason.
Boolean not_in_place(const char *pathname, bool existed, const char *step, const char *detail,
                     int cause, int32_t id) {
  return report_failure_format(
      -1, FUNCTION, id, "Unable to %s the new raster header for %s, which is %s (%s)\n%s", step,
      pathname, existed ? "left as it was" : "not made", detail, strerror(cause));
}

}  // namespace

Boolean write_raster_header(char *pathname, raster_header *header) {
  if (pathname == nullptr || header == nullptr)
    return report_failure(-1, "NULL pointer used as input variable", FUNCTION, 0);

  // Step 1: a netCDF header goes to its own writer
  if (header->netcdf == 1) return write_netcdf_header(pathname, header);

  // Step 2: the version text, by whether the raster is scaled
  const char *version = raster_is_scaled(header) ? version_11 : version_10;

  // Step 3: an existing target must be a raster header
  struct stat status;
  const bool existed = stat(pathname, &status) == 0;
  if (existed) {
    if (status.st_size != 0) {
      raster_header scratch;
      init_raster_header(&scratch);
      if (!read_raster_header(pathname, &scratch)) return False;
      free_raster_header(&scratch);
    }
  } else if (errno != ENOENT) {
    return report_failure(111, pathname, FUNCTION, 3);
  }

  // Step 4: place of the temporary file
  char temporary_target[ORVEN_PATH_SIZE + 8];
  if (const char *scratch = getenv("ORVEN_SCRATCH_PATH")) {
    std::string trimmed(scratch);
    left_justify(&trimmed[0]);
    NULL_terminate(&trimmed[0]);
    trimmed.resize(strlen(trimmed.c_str()));
    if (trimmed.size() > 251) {
      return report_failure(302, scratch, FUNCTION, 4);
    }
    snprintf(temporary_target, sizeof temporary_target, "%s/work", trimmed.c_str());
  } else {
    if (strlen(pathname) > 256) return report_failure(302, pathname, FUNCTION, 4);
    snprintf(temporary_target, sizeof temporary_target, "%s", pathname);
  }

  // Step 5: the temporary file
  replacement_file out;
  if (!out.open(temporary_target, pathname, "raster header")) return False;

  bool written = false;
  {
    // Steps 6 to 9: defaults, version check, composition
    text_defaults defaults(header);
    defaults.version(version);
    const char *format_version = header->format_version;
    header_composer composer(pathname, header);
    try {
      if (strcmp(format_version, version_11) != 0 &&
          !(strcmp(format_version, version_10) == 0 && !raster_is_scaled(header))) {
        report_failure_format(-1, FUNCTION, strcmp(format_version, version_10) == 0 ? 2 : 1,
                              "Invalid raster file version for %s", pathname);
      } else if (composer.compose(strcmp(format_version, version_11) == 0)) {
        // Step 10: one write of the whole text
        const std::string &text = composer.text();
        if (!out.write_synced(text.data(), text.size())) {
          not_in_place(pathname, existed, "write", out.temporary(), errno, 10);
        } else {
          written = true;
        }
      }
    } catch (const std::bad_alloc &) {
      report_failure(300, "raster file header file contents", FUNCTION, 7);
    }
    // Step 11: the caller's pointers come back with the guard
  }

  // Steps 12 to 14: close and move over the target
  // The rename replaces the target in one step; the old header stays until
  // then, so a failed move leaves it as it was.
  if (!written) {
    out.discard();
    return False;
  }
  // A failed move is reported in the header's words, naming what it met.
  return out.commit(pathname);
}
