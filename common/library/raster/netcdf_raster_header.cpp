// Header of a netCDF raster: reading the attributes of a file of the system's
// convention into a raster_header, and updating them in an existing file.
// The file itself is defined by open_raster_file_01 (netcdf_raster.cpp).
#include "common_globals.h"
#include "common_text.h"
#include "common_time.h"
#include "common_raster.h"
#include "common_system.h"
#include "common_catalogue.h"
#include "in_place_journal.h"
#include "netcdf_internal.h"
#include "replacement_file.h"

#include <netcdf.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

using netcdf_internal::has_text;
using netcdf_internal::NETCDF_FORMAT_VERSION;
using netcdf_internal::NOT_APPLICABLE;
using netcdf_internal::report_cut;
using netcdf_internal::report_memory;

// Replaces an owned text field of the header with a copy of `value`.
Boolean set_text(char **field, const char *value, const char *function, const char *what) {
  char *copy = strdup(value);
  if (copy == nullptr) return report_memory(function, what);
  free(*field);
  *field = copy;
  return True;
}

// Takes ownership of `value` (allocated with malloc) as a text field.
void take_text(char **field, char *value) {
  free(*field);
  *field = value;
}

// Yes/no texts: "true"/"yes" and "false"/"no" in any case.
bool parse_yes_no(const char *text, unsigned char *flag) {
  if (strcasecmp(text, "yes") == 0 || strcasecmp(text, "true") == 0) {
    *flag = 1;
    return true;
  }
  if (strcasecmp(text, "no") == 0 || strcasecmp(text, "false") == 0) {
    *flag = 0;
    return true;
  }
  return false;
}

// Splits a date-time into the six unsigned fields of the header.
Boolean split_datetime(double value, uint16_t *year, uint8_t *month, uint8_t *day, uint8_t *hour,
                       uint8_t *minute, uint8_t *second) {
  int16_t y;
  int8_t mo, d, h, mi, s;
  Boolean result = from_double_datetime(value, &y, &mo, &d, &h, &mi, &s);
  *year = static_cast<uint16_t>(y);
  *month = static_cast<uint8_t>(mo);
  *day = static_cast<uint8_t>(d);
  *hour = static_cast<uint8_t>(h);
  *minute = static_cast<uint8_t>(mi);
  *second = static_cast<uint8_t>(s);
  return result;
}

// The text form of a date-time held in six header fields.
Boolean datetime_text(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                      uint8_t second, char *text) {
  double value;
  if (!to_double_datetime(static_cast<int16_t>(year), static_cast<int8_t>(month),
                          static_cast<int8_t>(day), static_cast<int8_t>(hour),
                          static_cast<int8_t>(minute), static_cast<int8_t>(second), &value))
    return False;
  return dttoascii(value, text);
}

// Reads a one-valued numeric attribute as a double (the library converts
// from the stored type).  An attribute of another length is refused rather
// than read past the caller's value.
int get_number(int file_id, int variable_id, const char *name, double *value) {
  size_t length = 0;
  int status = nc_inq_attlen(file_id, variable_id, name, &length);
  if (status != NC_NOERR) return status;
  if (length != 1) return NC_EINVAL;
  return nc_get_att_double(file_id, variable_id, name, value);
}

}  // namespace

// ---------------------------------------------------------------------------
// read_netcdf_header_06: length of an attribute, 0 when it does not exist.
// ---------------------------------------------------------------------------
Boolean read_netcdf_header_06(int file_id, int variable_id, const char *attribute_name,
                              const char *pathname, size_t *attribute_length) {
  *attribute_length = 0;
  int status = nc_inq_attlen(file_id, variable_id, attribute_name, attribute_length);
  if (status == NC_ENOTATT) {
    *attribute_length = 0;
    return True;
  }
  if (status != NC_NOERR) {
    static const char FUNCTION[] = "read_netcdf_header_06";
    return report_cut(-1, FUNCTION, 0, 511,
                      "Unable to get attribute \"%s\" from NetCDF file %s\n%s", attribute_name,
                      pathname, nc_strerror(status));
  }
  return True;
}

// ---------------------------------------------------------------------------
// read_netcdf_header_01: one text attribute (characters, or a single string)
// into a new string owned by the caller.
// ---------------------------------------------------------------------------
Boolean read_netcdf_header_01(const char *pathname, int file_id, int variable_id,
                              const char *attribute_name, char **value) {
  static const char FUNCTION[] = "read_netcdf_header_01";
  *value = nullptr;
  nc_type type;
  size_t length;
  int status = nc_inq_att(file_id, variable_id, attribute_name, &type, &length);
  if (status != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 511,
                      "Unable to get attribute \"%s\" information from NetCDF file %s\n%s",
                      attribute_name, pathname, nc_strerror(status));
  }
  if (type == NC_CHAR) {
    char *text = static_cast<char *>(malloc(length + 1));
    if (text == nullptr) return report_memory(FUNCTION, attribute_name);
    status = nc_get_att_text(file_id, variable_id, attribute_name, text);
    if (status != NC_NOERR) {
      free(text);
      return report_cut(-1, FUNCTION, 0, 511,
                        "Unable to get attribute \"%s\" from NetCDF file %s\n%s", attribute_name,
                        pathname, nc_strerror(status));
    }
    text[length] = '\0';
    *value = text;
    return True;
  }
  if (type == NC_STRING) {
    if (length != 1) {
      return report_cut(
          -1, FUNCTION, 0, 511,
          "Encountered a string array larger than 1 for attribute \"%s\" in NetCDF file %s",
          attribute_name, pathname);
    }
    char *string = nullptr;
    status = nc_get_att_string(file_id, variable_id, attribute_name, &string);
    if (status != NC_NOERR) {
      return report_cut(-1, FUNCTION, 0, 511,
                        "Unable to get attribute \"%s\" from NetCDF file %s\n%s", attribute_name,
                        pathname, nc_strerror(status));
    }
    char *text = strdup(string ? string : "");
    nc_free_string(1, &string);
    if (text == nullptr) return report_memory(FUNCTION, attribute_name);
    *value = text;
    return True;
  }
  return report_cut(-1, FUNCTION, 0, 511,
                    "Unknown type %d encountered for attribute \"%s\" in NetCDF file %s",
                    static_cast<int>(type), attribute_name, pathname);
}

// ---------------------------------------------------------------------------
// read_netcdf_header_02: grid mapping and elevation attributes.
// ---------------------------------------------------------------------------
Boolean read_netcdf_header_02(const char *pathname, raster_header *header) {
  static const char FUNCTION[] = "read_netcdf_header_02";
  const int file_id = header->nc_file_id;
  const int data_id = header->nc_data_id;

  size_t length = 0;
  if (!read_netcdf_header_06(file_id, data_id, "grid_mapping", pathname, &length)) return False;
  if (length == 0) {
    // Not georeferenced: the fixed values of such a grid.
    header->geographically_corrected = 0;
    header->horizontal_precision = 0.0;
    header->elevation_above_datum = 0;
    header->vertical_precision = 0.0;
    if (!set_text(&header->horizontal_datum, NOT_APPLICABLE, FUNCTION, "Not applicable string") ||
        !set_text(&header->vertical_datum, NOT_APPLICABLE, FUNCTION, "Not applicable string"))
      return False;
    return True;
  }

  header->geographically_corrected = 1;
  char *mapping = nullptr;
  if (!read_netcdf_header_01(pathname, file_id, data_id, "grid_mapping", &mapping)) return False;
  int mapping_id;
  int status = nc_inq_varid(file_id, mapping, &mapping_id);
  if (status != NC_NOERR) {
    report_cut(-1, FUNCTION, 0, 511,
               "Unable to get grid mapping variable \"%s\" from NetCDF file %s\n%s", mapping,
               pathname, nc_strerror(status));
    free(mapping);
    return False;
  }
  free(mapping);

  char *text = nullptr;
  if (!read_netcdf_header_01(pathname, file_id, mapping_id, "horizontal_datum", &text))
    return False;
  take_text(&header->horizontal_datum, text);

  if (!read_netcdf_header_01(pathname, file_id, data_id, "data_are_elevations", &text))
    return False;
  bool parsed = parse_yes_no(text, &header->elevation_above_datum);
  free(text);
  if (!parsed) {
    return report_cut(-1, FUNCTION, 0, 511,
                      "Unable to translate yes/no attribute \"%s\" in NetCDF file %s",
                      "data_are_elevations", pathname);
  }
  if (header->elevation_above_datum) {
    if (!read_netcdf_header_01(pathname, file_id, data_id, "vertical_datum", &text)) return False;
    take_text(&header->vertical_datum, text);
    status = get_number(file_id, data_id, "vertical_precision", &header->vertical_precision);
    if (status != NC_NOERR) {
      return report_cut(-1, FUNCTION, 0, 511,
                        "Unable to get attribute \"%s\" from NetCDF file %s\n%s",
                        "vertical_precision", pathname, nc_strerror(status));
    }
  } else {
    if (!set_text(&header->vertical_datum, NOT_APPLICABLE, FUNCTION, "Not applicable string"))
      return False;
    header->vertical_precision = 0.0;
  }
  header->horizontal_precision = 0.0;
  return True;
}

// ---------------------------------------------------------------------------
// read_netcdf_header_04: parses the current line of comment or history.
// Cuts the line at its line feed (in place) and advances *line_ptr to the
// next line (null when none).  Returns 0 when the line does not parse; a
// malformed date is also reported by dtcvascii.
// ---------------------------------------------------------------------------
Boolean read_netcdf_header_04(const char *search_string, char **line_ptr, double *date,
                              char **value_ptr) {
  char *line = *line_ptr;
  if (line == nullptr) return False;
  char *feed = strchr(line, '\n');
  if (feed != nullptr) {
    *feed = '\0';
    *line_ptr = feed + 1;
  } else {
    *line_ptr = nullptr;
  }
  char *found = strstr(line, search_string);
  if (found == nullptr) return False;
  *found = '\0';
  char *zone = strstr(line, " UTC");
  if (zone != nullptr) *zone = '\0';
  if (!dtcvascii(line, date)) return False;
  char *value = found + strlen(search_string);
  left_justify(value);
  NULL_terminate(value);
  *value_ptr = value;
  return True;
}

// ---------------------------------------------------------------------------
// read_netcdf_header_03: creation and last modification from the lines of
// the global comment and history attributes.
// ---------------------------------------------------------------------------
namespace {

// What the lines of history and comment give: pointers into the texts.
struct history_lines {
  double created = 0, last = 0;
  const char *module = nullptr, *module_comment = nullptr;
  const char *last_module = nullptr, *last_comment = nullptr;
};

// Parses the texts of history and comment (cut in place into lines) as the
// header read takes them.  The update asks it of the texts it would write.
Boolean parse_history_lines(const char *pathname, char *history, char *comment,
                            history_lines *lines) {
  static const char FUNCTION[] = "read_netcdf_header_03";
  // --- Creation: the first lines ---
  char *history_line = history;
  char *comment_line = comment;
  double history_date, comment_date;
  char *module = nullptr;
  char *module_comment = nullptr;
  if (!read_netcdf_header_04(" created by module: ", &history_line, &history_date, &module)) {
    return report_cut(-1, FUNCTION, 0, 511, "Unknown history attribute format in NetCDF file %s",
                      pathname);
  }
  if (!read_netcdf_header_04(" created comment: ", &comment_line, &comment_date, &module_comment)) {
    return report_cut(-1, FUNCTION, 0, 511, "Unknown comment attribute format in NetCDF file %s",
                      pathname);
  }
  if (history_date != comment_date) {
    return report_cut(-1, FUNCTION, 0, 511,
                      "Comment and history attribute date mismatch in NetCDF file %s", pathname);
  }
  lines->created = history_date;
  lines->module = module;
  lines->module_comment = module_comment;

  // --- Modifications: pairs of further lines, up to the first that is
  // missing or does not parse ---
  lines->last = history_date;
  lines->last_module = module;
  lines->last_comment = module_comment;
  while (history_line != nullptr && comment_line != nullptr) {
    double next_history_date, next_comment_date;
    char *next_module = nullptr;
    char *next_comment = nullptr;
    if (!read_netcdf_header_04(" modified by module: ", &history_line, &next_history_date,
                               &next_module) ||
        !read_netcdf_header_04(" modified comment: ", &comment_line, &next_comment_date,
                               &next_comment))
      break;
    if (next_history_date != next_comment_date) {
      return report_cut(-1, FUNCTION, 0, 511,
                        "Comment and history attribute date mismatch in NetCDF file %s", pathname);
    }
    lines->last = next_history_date;
    lines->last_module = next_module;
    lines->last_comment = next_comment;
  }
  return True;
}

}  // namespace

Boolean read_netcdf_header_03(const char *pathname, raster_header *header) {
  static const char FUNCTION[] = "read_netcdf_header_03";
  char *history = nullptr;
  char *comment = nullptr;
  if (!read_netcdf_header_01(pathname, header->nc_file_id, NC_GLOBAL, "comment", &comment))
    return False;
  if (!read_netcdf_header_01(pathname, header->nc_file_id, NC_GLOBAL, "history", &history)) {
    free(comment);
    return False;
  }
  struct release {
    char *a, *b;
    ~release() {
      free(a);
      free(b);
    }
  } guard{history, comment};

  history_lines lines;
  if (!parse_history_lines(pathname, history, comment, &lines)) return False;
  if (!split_datetime(lines.created, &header->created_year, &header->created_month,
                      &header->created_day, &header->created_hour, &header->created_minute,
                      &header->created_second))
    return False;
  if (!set_text(&header->created_by_module, lines.module, FUNCTION, "created by module name") ||
      !set_text(&header->created_by_module_comment, lines.module_comment, FUNCTION,
                "created by module comment"))
    return False;
  if (!split_datetime(lines.last, &header->last_modified_year, &header->last_modified_month,
                      &header->last_modified_day, &header->last_modified_hour,
                      &header->last_modified_minute, &header->last_modified_second))
    return False;
  if (!set_text(&header->last_modified_by_module, lines.last_module, FUNCTION,
                "last modified by module name") ||
      !set_text(&header->last_modified_by_module_comment, lines.last_comment, FUNCTION,
                "last modified by module comment"))
    return False;
  return True;
}

// ---------------------------------------------------------------------------
// read_netcdf_header_05: checks a coordinate variable of n values and its
// bounds; gives the resolution, offset, first centre and outer edges.
// ---------------------------------------------------------------------------
Boolean read_netcdf_header_05(int nc_file_id, const char *pathname, const char *dimension_name,
                              int32_t number_of_values, double *resolution, double *offset,
                              double *benchmark_coordinate, int32_t *benchmark_index,
                              double *minimum_value, double *maximum_value) {
  static const char FUNCTION[] = "read_netcdf_header_05";
  const size_t n = static_cast<size_t>(number_of_values);

  // Step 1: the coordinate variable: one dimension of n values
  int variable_id;
  int status = nc_inq_varid(nc_file_id, dimension_name, &variable_id);
  if (status != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 511,
                      "Unable to get dimension variable in NetCDF file %s (%s)", pathname,
                      nc_strerror(status));
  }
  auto dimension_failure = [&]() -> Boolean {
    return report_cut(-1, FUNCTION, 0, 511,
                      "Unable to get dimension information in NetCDF file %s (%s)", pathname,
                      nc_strerror(status));
  };
  auto bad_dimensions = [&]() -> Boolean {
    return report_cut(-1, FUNCTION, 0, 511, "Bad dimension information in NetCDF file %s",
                      pathname);
  };
  int dimensions;
  if ((status = nc_inq_varndims(nc_file_id, variable_id, &dimensions)) != NC_NOERR)
    return dimension_failure();
  if (dimensions != 1) return bad_dimensions();
  int dimension_id;
  size_t length;
  if ((status = nc_inq_vardimid(nc_file_id, variable_id, &dimension_id)) != NC_NOERR ||
      (status = nc_inq_dimlen(nc_file_id, dimension_id, &length)) != NC_NOERR)
    return dimension_failure();
  if (length != n) return bad_dimensions();

  // Step 2: resolution, offset and the bounds variable
  if ((status = get_number(nc_file_id, variable_id, "resolution", resolution)) != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 511,
                      "Unable to get variable attribute %s in NetCDF file %s (%s)", "resolution",
                      pathname, nc_strerror(status));
  }
  if ((status = get_number(nc_file_id, variable_id, "origin_offset", offset)) != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 511,
                      "Unable to get variable attribute %s in NetCDF file %s (%s)", "origin_offset",
                      pathname, nc_strerror(status));
  }
  char *bounds_name = nullptr;
  if (!read_netcdf_header_01(pathname, nc_file_id, variable_id, "bounds", &bounds_name))
    return False;
  int bounds_id;
  status = nc_inq_varid(nc_file_id, bounds_name, &bounds_id);
  free(bounds_name);
  auto variable_failure = [&]() -> Boolean {
    return report_cut(-1, FUNCTION, 0, 511,
                      "Unable to get variable information in NetCDF file %s (%s)", pathname,
                      nc_strerror(status));
  };
  if (status != NC_NOERR) return variable_failure();

  // Step 3: bounds: n x 2
  if ((status = nc_inq_varndims(nc_file_id, bounds_id, &dimensions)) != NC_NOERR)
    return dimension_failure();
  if (dimensions != 2) return bad_dimensions();
  int bounds_dimensions[2];
  size_t bounds_lengths[2];
  if ((status = nc_inq_vardimid(nc_file_id, bounds_id, bounds_dimensions)) != NC_NOERR ||
      (status = nc_inq_dimlen(nc_file_id, bounds_dimensions[0], &bounds_lengths[0])) != NC_NOERR ||
      (status = nc_inq_dimlen(nc_file_id, bounds_dimensions[1], &bounds_lengths[1])) != NC_NOERR)
    return dimension_failure();
  if (bounds_lengths[0] != n || bounds_lengths[1] != 2) return bad_dimensions();

  // Step 4: centres one resolution apart
  std::vector<double> centres;
  try {
    centres.resize(n);
  } catch (const std::bad_alloc &) {
    return report_memory(FUNCTION, "pixel center array");
  }
  if ((status = nc_get_var_double(nc_file_id, variable_id, centres.data())) != NC_NOERR)
    return variable_failure();
  *benchmark_coordinate = centres[0];
  *benchmark_index = 0;
  for (size_t i = 1; i < n; i++) {
    if (!compare_doubles(fabs(centres[i] - centres[i - 1]), *resolution, -1.0)) {
      return report_cut(
          -1, FUNCTION, static_cast<int32_t>(i), 511,
          "Dimension variable coordinate pixel centers do not match resolution in NetCDF file %s",
          pathname);
    }
  }

  // Step 5: bounds contiguous and one resolution wide
  std::vector<double> bounds;
  try {
    bounds.resize(2 * n);
  } catch (const std::bad_alloc &) {
    return report_memory(FUNCTION, "pixel bounds array");
  }
  if ((status = nc_get_var_double(nc_file_id, bounds_id, bounds.data())) != NC_NOERR)
    return variable_failure();
  *minimum_value = bounds[0];
  *maximum_value = bounds[2 * (n - 1) + 1];
  for (size_t i = 0; i < n; i++) {
    bool contiguous = i == 0 || compare_doubles(bounds[2 * i], bounds[2 * (i - 1) + 1], -1.0);
    if (!contiguous ||
        !compare_doubles(fabs(bounds[2 * i] - bounds[2 * i + 1]), *resolution, -1.0)) {
      return report_cut(-1, FUNCTION, static_cast<int32_t>(i), 511,
                        "Dimension variable bounds do not match resolution or neighbor pixels in "
                        "NetCDF file %s",
                        pathname);
    }
  }
  return True;
}

// ---------------------------------------------------------------------------
// read_netcdf_header: the header of the netCDF raster `pathname`.  Opens and
// closes the file itself (step 1 and the close); on failure the fields
// already filled stay in the header for the caller to free with it.  Each of
// steps 2 to 19 is one function below; each reports its own failure and
// returns False.
// ---------------------------------------------------------------------------
namespace {

namespace header_read {

static const char FUNCTION[] = "read_netcdf_header";

// The file being read and what the steps hand on to each other.
struct reading {
  const char *pathname;
  raster_header *header;
  int file_id;
  int data_id = -1;
  const char *variable_name = nullptr;  // of the data variable
};

// The largest value of a header's 32-bit unsigned field; a number beyond it
// (or not a number) reads as 0.
constexpr double UINT32_LARGEST = 4294967295.0;
// The header counts rows and columns in signed 32 bits.
constexpr size_t DIMENSION_LARGEST = 2147483647u;

Boolean not_applicable(char **field) {
  return set_text(field, NOT_APPLICABLE, FUNCTION, "Not applicable string");
}

Boolean read_text(const reading &r, int variable, const char *name, char **field) {
  char *value = nullptr;
  if (!read_netcdf_header_01(r.pathname, r.file_id, variable, name, &value)) return False;
  take_text(field, value);
  return True;
}

Boolean read_yes_no(const reading &r, const char *name, unsigned char *flag) {
  char *value = nullptr;
  if (!read_netcdf_header_01(r.pathname, r.file_id, r.data_id, name, &value)) return False;
  bool parsed = parse_yes_no(value, flag);
  free(value);
  if (parsed) return True;
  return report_cut(-1, FUNCTION, 0, 511, "Unable to parse yes/no attribute %s in NetCDF file %s",
                    name, r.pathname);
}

Boolean read_number(const reading &r, const char *name, double *value) {
  int status = get_number(r.file_id, r.data_id, name, value);
  if (status == NC_NOERR) return True;
  return report_cut(-1, FUNCTION, 0, 511, "Unable to get attribute \"%s\" from NetCDF file %s\n%s",
                    name, r.pathname, nc_strerror(status));
}

Boolean read_integer(const reading &r, const char *name, uint32_t *value) {
  double number = 0.0;
  if (!read_number(r, name, &number)) return False;
  // Stored as a signed int: keep its bits, as the update writes them.
  *value = static_cast<uint32_t>(
      static_cast<int64_t>(std::isnan(number) || fabs(number) > UINT32_LARGEST ? 0.0 : number));
  return True;
}

Boolean variable_failure(const reading &r, int status) {
  return report_cut(-1, FUNCTION, 0, 511,
                    "Unable to get variable \"%s\" information from NetCDF file %s\n%s",
                    r.variable_name, r.pathname, nc_strerror(status));
}

// Step 2: the format version
Boolean check_format_version(reading &r) {
  raster_header *header = r.header;
  if (!read_text(r, NC_GLOBAL, "format_version", &header->format_version)) return False;
  if (strcmp(header->format_version, NETCDF_FORMAT_VERSION) == 0) return True;
  return report_cut(-1, FUNCTION, 0, 511, "Unknown NetCDF format found in NetCDF file %s",
                    r.pathname);
}

// Step 3: the data variable, "Data", else "data"
Boolean find_data_variable(reading &r) {
  raster_header *header = r.header;
  r.variable_name = "Data";
  int status = nc_inq_varid(r.file_id, r.variable_name, &header->nc_data_id);
  if (status == NC_ENOTVAR) {
    r.variable_name = "data";
    status = nc_inq_varid(r.file_id, r.variable_name, &header->nc_data_id);
  }
  if (status != NC_NOERR) return variable_failure(r, status);
  if (!set_text(&header->netcdf_variable_name, r.variable_name, FUNCTION, "Variable name string"))
    return False;
  r.data_id = header->nc_data_id;
  return True;
}

// Steps 4 and 5: the grid mapping and elevations; never projected
Boolean read_mapping(reading &r) {
  if (!read_netcdf_header_02(r.pathname, r.header)) return False;
  r.header->projected = 0;
  return not_applicable(&r.header->projection_file);
}

// Steps 6 and 7: the dimensions (lat, lon) and their coordinate variables
Boolean read_dimensions(reading &r) {
  raster_header *header = r.header;
  const char *pathname = r.pathname;
  int status;
  int dimensions;
  if ((status = nc_inq_varndims(r.file_id, r.data_id, &dimensions)) != NC_NOERR)
    return variable_failure(r, status);
  if (dimensions != 2) {
    return report_cut(-1, FUNCTION, 0, 511,
                      "Data variable does not have 2 dimensions in NetCDF file %s", pathname);
  }
  int dimension_ids[2];
  if ((status = nc_inq_vardimid(r.file_id, r.data_id, dimension_ids)) != NC_NOERR)
    return variable_failure(r, status);
  struct axis {
    const char *prefix;
    int32_t *count;
    double *resolution, *offset, *benchmark, *minimum, *maximum;
    int32_t *benchmark_index;
  } axes[2] = {
      {"lat", &header->number_of_rows, &header->y_axis_resolution, &header->y_axis_offset,
       &header->benchmark_y_axis_coordinate, &header->minimum_y_axis_coordinate,
       &header->maximum_y_axis_coordinate, &header->benchmark_row},
      {"lon", &header->number_of_columns, &header->x_axis_resolution, &header->x_axis_offset,
       &header->benchmark_x_axis_coordinate, &header->minimum_x_axis_coordinate,
       &header->maximum_x_axis_coordinate, &header->benchmark_column},
  };
  for (int d = 0; d < 2; d++) {
    char dimension_name[NC_MAX_NAME + 1];
    size_t length;
    status = nc_inq_dim(r.file_id, dimension_ids[d], dimension_name, &length);
    if (status != NC_NOERR) {
      if (d == 0)
        return report_cut(-1, FUNCTION, 0, 511,
                          "Unable to get dimension information from NetCDF file %s\n%s", pathname,
                          nc_strerror(status));
      return report_cut(-1, FUNCTION, 0, 511,
                        "Data variable does not have 2 dimensions in NetCDF file %s", pathname);
    }
    if (length == 0) {
      return report_cut(-1, FUNCTION, 0, 511,
                        "Dimensions must be greater than zero in NetCDF file %s", pathname);
    }
    if (strncasecmp(dimension_name, axes[d].prefix, 3) != 0) {
      return report_cut(-1, FUNCTION, 0, 511, "Dimensions not latitude/longitude in NetCDF file %s",
                        pathname);
    }
    if (length > DIMENSION_LARGEST) {
      return report_cut(-1, FUNCTION, 0, 511, "Dimensions too large in NetCDF file %s", pathname);
    }
    *axes[d].count = static_cast<int32_t>(length);
    if (!read_netcdf_header_05(r.file_id, pathname, dimension_name, *axes[d].count,
                               axes[d].resolution, axes[d].offset, axes[d].benchmark,
                               axes[d].benchmark_index, axes[d].minimum, axes[d].maximum))
      return False;
  }
  return True;
}

// Step 8: the row order; the benchmark is the north-west cell
Boolean settle_row_order(reading &r) {
  raster_header *header = r.header;
  if (header->minimum_y_axis_coordinate > header->maximum_y_axis_coordinate) {
    header->north_to_south = 1;
    double swap = header->minimum_y_axis_coordinate;
    header->minimum_y_axis_coordinate = header->maximum_y_axis_coordinate;
    header->maximum_y_axis_coordinate = swap;
  } else {
    header->north_to_south = 0;
    header->benchmark_y_axis_coordinate =
        header->maximum_y_axis_coordinate - header->y_axis_resolution / 2.0;
  }
  header->benchmark_row = 0;
  header->benchmark_column = 0;
  return True;
}

// Step 9: the offsets against the origin_offset attributes
Boolean check_offsets(reading &r) {
  raster_header *header = r.header;
  double x_offset, y_offset;
  raster_file_offsets(header->benchmark_x_axis_coordinate, header->benchmark_y_axis_coordinate,
                      header->x_axis_resolution, header->y_axis_resolution, &x_offset, &y_offset);
  if (!compare_doubles(header->x_axis_offset, x_offset, -1.0)) {
    return report_cut(-1, FUNCTION, 0, 511,
                      "Bad x-axis offset value of %14.11f (not %14.11f) in %s",
                      header->x_axis_offset, x_offset, r.pathname);
  }
  if (!compare_doubles(header->y_axis_offset, y_offset, -1.0)) {
    return report_cut(-1, FUNCTION, 0, 511,
                      "Bad y-axis offset value of %14.11f (not %14.11f) in %s",
                      header->y_axis_offset, y_offset, r.pathname);
  }
  return True;
}

// Step 10: creation and last modification
Boolean read_history(reading &r) {
  return read_netcdf_header_03(r.pathname, r.header);
}

// Step 11: the satellite
Boolean read_satellite(reading &r) {
  raster_header *header = r.header;
  if (!read_yes_no(r, "satellite_data", &header->satellite_data)) return False;
  if (header->satellite_data) {
    return read_text(r, r.data_id, "satellite_name", &header->satellite_name) &&
           read_integer(r, "satellite_channel", &header->satellite_channel) &&
           read_yes_no(r, "satellite_data_calibrated", &header->satellite_data_calibrated);
  }
  header->satellite_channel = 0;
  header->satellite_data_calibrated = 0;
  return not_applicable(&header->satellite_name);
}

// Step 12: the themes
Boolean read_themes(reading &r) {
  raster_header *header = r.header;
  if (!read_yes_no(r, "thematic", &header->thematic)) return False;
  if (header->thematic) {
    if (!read_text(r, r.data_id, "orven_attribute_table", &header->attribute_table)) return False;
  } else if (!not_applicable(&header->attribute_table)) {
    return False;
  }
  return not_applicable(&header->theme_file);
}

// Step 13: the descriptive texts
Boolean read_descriptions(reading &r) {
  raster_header *header = r.header;
  const int data_id = r.data_id;
  return read_text(r, data_id, "institution", &header->data_source) &&
         read_text(r, data_id, "long_name", &header->description) &&
         read_text(r, data_id, "units", &header->data_units) &&
         read_text(r, data_id, "standard_name", &header->netcdf_standard_name) &&
         read_text(r, NC_GLOBAL, "references", &header->netcdf_references) &&
         read_text(r, NC_GLOBAL, "source", &header->netcdf_source) &&
         read_text(r, NC_GLOBAL, "title", &header->netcdf_title) &&
         set_text(&header->data_file_pathname, r.pathname, FUNCTION, "Not applicable string");
}

// Step 14: the numbers of the data variable
Boolean read_numbers(reading &r) {
  raster_header *header = r.header;
  return read_integer(r, "orven_product_code", &header->product_code) &&
         read_number(r, "no_data_value", &header->no_data_value) &&
         read_number(r, "_FillValue", &header->nc_fill_value) &&
         read_number(r, "minimum_data_value", &header->minimum_data_value) &&
         read_number(r, "maximum_data_value", &header->maximum_data_value) &&
         read_number(r, "scale_factor", &header->slope) &&
         read_number(r, "add_offset", &header->intercept);
}

// Step 15: the time span
Boolean read_time_span(reading &r) {
  raster_header *header = r.header;
  double start = 0.0, stop = 0.0;
  struct span {
    const char *name;
    double *value;
    uint16_t *year;
    uint8_t *month, *day, *hour, *minute, *second;
  } spans[2] = {
      {"start_date", &start, &header->start_year, &header->start_month, &header->start_day,
       &header->start_hour, &header->start_minute, &header->start_second},
      {"stop_date", &stop, &header->stop_year, &header->stop_month, &header->stop_day,
       &header->stop_hour, &header->stop_minute, &header->stop_second},
  };
  for (const span &s : spans) {
    char *text = nullptr;
    if (!read_netcdf_header_01(r.pathname, r.file_id, r.data_id, s.name, &text)) return False;
    char *zone = strstr(text, " UTC");
    if (zone != nullptr) *zone = '\0';
    Boolean parsed = dtcvascii(text, s.value);
    free(text);
    if (!parsed || !split_datetime(*s.value, s.year, s.month, s.day, s.hour, s.minute, s.second))
      return False;
  }
  if (start <= stop) return True;
  return report_cut(-1, FUNCTION, 0, 511,
                    "Start time must be less than or equal to stop time in NetCDF file %s",
                    r.pathname);
}

// Step 16: the cell methods, when present and not empty
Boolean read_cell_methods(reading &r) {
  size_t length = 0;
  if (!read_netcdf_header_06(r.file_id, r.data_id, "cell_methods", r.pathname, &length))
    return False;
  return length == 0 || read_text(r, r.data_id, "cell_methods", &r.header->netcdf_cell_methods);
}

// Step 17: the stored type
Boolean read_stored_type(reading &r) {
  raster_header *header = r.header;
  nc_type type;
  int status = nc_inq_vartype(r.file_id, r.data_id, &type);
  if (status != NC_NOERR) return variable_failure(r, status);
  static const struct {
    nc_type type;
    int8_t data_type;
    uint8_t bytes;
  } TYPES[] = {
      {NC_BYTE, -1, 1}, {NC_CHAR, 0, 1},   {NC_UBYTE, 0, 1},  {NC_SHORT, -1, 2}, {NC_INT, -1, 4},
      {NC_FLOAT, 1, 4}, {NC_DOUBLE, 1, 8}, {NC_USHORT, 0, 2}, {NC_UINT, 0, 4},
  };
  for (const auto &entry : TYPES) {
    if (entry.type == type) {
      header->data_type = entry.data_type;
      header->data_bytes_per_pixel = entry.bytes;
      return True;
    }
  }
  return report_cut(-1, FUNCTION, 0, 511, "Unknown variable type encountered in NetCDF file %s",
                    r.pathname);
}

// Step 18: never run-length compressed
Boolean note_uncompressed(reading &r) {
  r.header->compressed = 0;
  return not_applicable(&r.header->compression_file);
}

// Step 19: one colour table at most; no histogram
Boolean read_color_table(reading &r) {
  raster_header *header = r.header;
  uint32_t tables = 0;
  if (!read_integer(r, "number_of_color_tables", &tables)) return False;
  if (tables != 0) {
    header->number_of_color_tables = 1;
    if (!read_text(r, r.data_id, "color_table_descriptor", &header->color_table_01_descriptor) ||
        !read_text(r, r.data_id, "color_table_file", &header->color_table_01_file))
      return False;
  } else {
    header->number_of_color_tables = 0;
    if (!not_applicable(&header->color_table_01_descriptor) ||
        !not_applicable(&header->color_table_01_file))
      return False;
  }
  char **descriptors = &header->color_table_01_descriptor;
  char **files = &header->color_table_01_file;
  for (int t = 1; t < ORVEN_RASTER_COLOR_TABLES; t++)
    if (!not_applicable(&descriptors[t]) || !not_applicable(&files[t])) return False;
  header->histogram = 0;
  return not_applicable(&header->histogram_file);
}

// Steps 2 to 19 on the open file.
Boolean read_steps(const char *pathname, raster_header *header) {
  reading r{pathname, header, header->nc_file_id};
  Boolean (*const steps[])(reading &) = {
      check_format_version,  // step 2
      find_data_variable,    // step 3
      read_mapping,          // steps 4 and 5
      read_dimensions,       // steps 6 and 7
      settle_row_order,      // step 8
      check_offsets,         // step 9
      read_history,          // step 10
      read_satellite,        // step 11
      read_themes,           // step 12
      read_descriptions,     // step 13
      read_numbers,          // step 14
      read_time_span,        // step 15
      read_cell_methods,     // step 16
      read_stored_type,      // step 17
      note_uncompressed,     // step 18
      read_color_table,      // step 19
  };
  for (auto step : steps)
    if (!step(r)) return False;
  return True;
}

}  // namespace header_read

}  // namespace

Boolean read_netcdf_header(char *pathname, raster_header *header) {
  static const char FUNCTION[] = "read_netcdf_header";
  // Step 1: open the file
  header->nc_file_id = -1;
  header->nc_data_id = -1;
  int status = netcdf_internal::open_netcdf(pathname, NC_NOWRITE, &header->nc_file_id);
  if (status != NC_NOERR) {
    header->nc_file_id = -1;
    return report_cut(-1, FUNCTION, 0, 511, "Unable to open NetCDF file %s\n%s", pathname,
                      netcdf_internal::open_error_text(status));
  }
  header->netcdf = 1;

  Boolean result = header_read::read_steps(pathname, header);
  int file_id = header->nc_file_id;
  header->nc_file_id = -1;
  header->nc_data_id = -1;
  status = nc_close(file_id);
  if (!result) return False;
  if (status != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 511, "Unable to close NetCDF file %s\n%s", pathname,
                      nc_strerror(status));
  }
  return True;
}

// ---------------------------------------------------------------------------
// write_netcdf_header_02: deletes an attribute if it exists.
// ---------------------------------------------------------------------------
Boolean write_netcdf_header_02(int nc_file_id, int nc_variable_id, const char *attribute_name) {
  static const char FUNCTION[] = "write_netcdf_header_02";
  nc_type type;
  int status = nc_inq_atttype(nc_file_id, nc_variable_id, attribute_name, &type);
  if (status == NC_ENOTATT) return True;
  if (status != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 255, "Unable to get attribute \"%s\" information\n%s",
                      attribute_name, nc_strerror(status));
  }
  if ((status = nc_del_att(nc_file_id, nc_variable_id, attribute_name)) != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 255, "Unable to delete attribute \"%s\"\n%s", attribute_name,
                      nc_strerror(status));
  }
  return True;
}

// ---------------------------------------------------------------------------
// write_netcdf_header_03: the theme attributes of a thematic raster from its
// attribute table; deleted for other rasters.  The theme list is read first
// and written after (the update reads it before its first write).
// ---------------------------------------------------------------------------
namespace {

// The theme attributes of a thematic raster: the values, and the names
// joined by one blank.
struct theme_attributes {
  std::vector<double> values;
  std::string names;
};

Boolean read_theme_attributes(raster_header *header, theme_attributes *themes_out) {
  static const char FUNCTION[] = "write_netcdf_header_03";
  themes_out->values.clear();
  themes_out->names.clear();
  if (!header->thematic) return True;
  int32_t number_themes = 0;
  raster_themes *themes = nullptr;
  if (!get_raster_themes(1, header, &number_themes, &themes, user_msg.parent)) return False;
  struct release {
    raster_header *header;
    ~release() {
      int32_t none = 0;
      raster_themes *nothing = nullptr;
      get_raster_themes(0, header, &none, &nothing, user_msg.parent);
    }
  } guard{header};

  try {
    themes_out->values.resize(static_cast<size_t>(number_themes));
  } catch (const std::bad_alloc &) {
    return report_memory(FUNCTION, "theme value array");
  }
  try {
    for (int32_t t = 0; t < number_themes; t++) {
      themes_out->values[t] = static_cast<double>(themes[t].data_value);
      if (t > 0) themes_out->names += ' ';
      themes_out->names.append(themes[t].name, strnlen(themes[t].name, ORVEN_NAME_SIZE - 1));
    }
  } catch (const std::bad_alloc &) {
    return report_memory(FUNCTION, "theme name string");
  }
  return True;
}

Boolean put_theme_attributes(int nc_file_id, int nc_variable_id, const raster_header *header,
                             const theme_attributes &themes) {
  static const char FUNCTION[] = "write_netcdf_header_03";
  if (!header->thematic) {
    return write_netcdf_header_02(nc_file_id, nc_variable_id, "flag_meanings") &&
           write_netcdf_header_02(nc_file_id, nc_variable_id, "flag_values") &&
           write_netcdf_header_02(nc_file_id, nc_variable_id, "orven_attribute_table");
  }
  int status = nc_put_att_double(nc_file_id, nc_variable_id, "flag_values", NC_DOUBLE,
                                 themes.values.size(), themes.values.data());
  if (status != NC_NOERR) {
    return report_failure_format(-1, FUNCTION, 0, "Unable to add attribute %s\n%s", "flag_values",
                                 nc_strerror(status));
  }
  return write_netcdf_header_01(nc_file_id, nc_variable_id, "flag_meanings",
                                themes.names.empty() ? NOT_APPLICABLE : themes.names.c_str()) &&
         write_netcdf_header_01(nc_file_id, nc_variable_id, "orven_attribute_table",
                                header->attribute_table);
}

}  // namespace

Boolean write_netcdf_header_03(int nc_file_id, int nc_variable_id, raster_header *header) {
  theme_attributes themes;
  return read_theme_attributes(header, &themes) &&
         put_theme_attributes(nc_file_id, nc_variable_id, header, themes);
}

// ---------------------------------------------------------------------------
// write_netcdf_header: updates the header attributes of the existing netCDF
// raster `pathname`.  A header that is not netCDF goes to the text header
// writer.  The grid, storage, fill, scaling and crs are never changed.
// ---------------------------------------------------------------------------
namespace {

// What the writes take from the header and the file, all of it found
// before the first write.
struct header_update {
  double modified = 0;
  char modified_text[32] = "";
  char start_text[32] = "";
  char stop_text[32] = "";
  // History and comment as the update writes them, where a line is added
  std::string history, comment;
  bool history_added = false, comment_added = false;
  theme_attributes themes;
};

Boolean copy_beside(const char *pathname, char *place);
Boolean copy_contents(const char *pathname, const struct stat &file_status, replacement_file &copy);
Boolean update_copy_apart(const char *pathname, raster_header *header, const char *copy_path,
                          header_update *update);
Boolean open_copy_beside(const char *pathname, const char *place, const struct stat &status,
                         replacement_file &copy, const char **in_place);
Boolean update_in_place(const char *pathname, const char *place, raster_header *header,
                        header_update *update, const char *reason);

}  // namespace

Boolean write_netcdf_header(char *pathname, raster_header *header) {
  static const char FUNCTION[] = "write_netcdf_header";

  // Step 1: a text header goes to its own writer
  if (!header->netcdf) return write_raster_header(pathname, header);

  // Step 2: the existing file, which is only read: the library writes an
  // open-for-write mark into a netCDF-4 file when it opens it and does its
  // real writes when it closes it, so a failure of either would leave the
  // layer's own file unreadable.  The update is made in a copy instead.
  struct stat status_buffer;
  if (stat(pathname, &status_buffer) != 0) {
    return report_failure(errno == ENOENT ? 117 : 111, pathname, FUNCTION, 0);
  }
  // A write into the file that was stopped part way is undone first.
  const int pending = netcdf_internal::put_back_stopped_write(pathname, -1);
  if (pending != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 767, "Unable to open NetCDF file %s\n%s", pathname,
                      netcdf_internal::open_error_text(pending));
  }
  if (faccessat(AT_FDCWD, pathname, W_OK, AT_EACCESS) != 0) {
    return report_cut(-1, FUNCTION, 0, 767, "Unable to open NetCDF file %s\n%s", pathname,
                      nc_strerror(errno));
  }
  // The theme list comes from the catalogue, here and not in the process
  // that updates the copy.
  header_update update;
  if (!read_theme_attributes(header, &update.themes)) return False;

  // Step 3: the copy, beside the file it replaces (a link is followed, so
  // that the file it names is replaced and the link kept), with the file's
  // owner, group and extended attributes (its access list among them).
  // Where the copy cannot be the same file in all but its inode (the file
  // has other names, its directory cannot be written, or this user may not
  // give the copy the file's owner or attributes), the update is made in a
  // copy elsewhere and written over the file itself.
  char place[ORVEN_PATH_SIZE];
  if (!copy_beside(pathname, place)) return False;
  replacement_file copy;
  const char *reason = nullptr;
  if (!open_copy_beside(pathname, place, status_buffer, copy, &reason)) return False;
  if (reason != nullptr) return update_in_place(pathname, place, header, &update, reason);
  if (!copy_contents(pathname, status_buffer, copy)) return False;

  // Steps 4 to 10: the attributes, in the copy
  if (!update_copy_apart(pathname, header, copy.temporary(), &update)) {
    copy.discard();
    return False;
  }

  // Step 11: the copy, flushed, takes the file's mode and place in one rename
  return copy.commit(place);
}

namespace {

// The library's message for a failure, and the system's reason when the
// library's own words do not give it (an HDF5 failure hides a full disk).
std::string failure_reason(int status, int cause) {
  std::string reason = nc_strerror(status);
  if (status < 0 && cause != 0) {
    reason += "\n";
    reason += strerror(cause);
  }
  return reason;
}

Boolean check_netcdf_header_update(const char *pathname, const raster_header *header, int file_id,
                                   int data_id, header_update *update);
Boolean write_netcdf_header_steps(const char *pathname, raster_header *header, int file_id,
                                  int data_id, const header_update &update);

// The file that the copy replaces: `pathname`, or the file a link names.
Boolean copy_beside(const char *pathname, char *place) {
  static const char FUNCTION[] = "write_netcdf_header";
  char *resolved = realpath(pathname, nullptr);
  if (resolved == nullptr) return report_failure(111, pathname, FUNCTION, 0);
  const size_t length = strlen(resolved);
  if (length >= ORVEN_PATH_SIZE) {
    free(resolved);
    return report_failure(302, pathname, FUNCTION, 0);
  }
  memcpy(place, resolved, length + 1);
  free(resolved);
  return True;
}

// A step of the copy that failed, for NetCDF file `pathname`, which is then
// left as it was: what the step was to do, the file it named and the
// system's reason.
Boolean copy_failed(const char *pathname, const char *what, const char *detail, int cause) {
  static const char FUNCTION[] = "write_netcdf_header";
  return report_cut(-1, FUNCTION, 0, 767,
                    "Unable to %s of NetCDF file %s, which is left as it was (%s)\n%s", what,
                    pathname, detail, strerror(cause));
}

// The directory part of a path ("." for a bare name).
std::string directory_of(const char *path) {
  const char *slash = strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

// Gives the copy every extended attribute of the file (its access list,
// system.posix_acl_access, among them); false with errno when one cannot
// be read or given.  A file system without them has none to give.
bool copy_extended_attributes(const char *place, int copy_fd) {
  const int in = open(place, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct closer {
    int fd;
    ~closer() { close(fd); }
  } in_closer{in};
  const ssize_t listed = flistxattr(in, nullptr, 0);
  if (listed < 0) return errno == ENOTSUP;
  std::vector<char> names(static_cast<size_t>(listed) + 1, '\0');
  const ssize_t got = flistxattr(in, names.data(), names.size());
  if (got < 0) return false;
  for (size_t at = 0; at < static_cast<size_t>(got); at += strlen(&names[at]) + 1) {
    const char *name = &names[at];
    // The mark of a write into the file in place is that write's alone.
    if (*name == '\0' || strcmp(name, in_place_journal::MARK_ATTRIBUTE) == 0) continue;
    const ssize_t size = fgetxattr(in, name, nullptr, 0);
    if (size < 0) return false;
    std::vector<char> value(static_cast<size_t>(size) + 1);
    const ssize_t length = fgetxattr(in, name, value.data(), value.size());
    if (length < 0 || fsetxattr(copy_fd, name, value.data(), static_cast<size_t>(length), 0) != 0)
      return false;
  }
  return true;
}

// The copy beside the file, made with the file's owner, group and extended
// attributes; *in_place names why it cannot be (and no copy is made) when
// the update is to be written into the file itself instead.  A failure to
// make a copy that could be made is reported.
Boolean open_copy_beside(const char *pathname, const char *place, const struct stat &status,
                         replacement_file &copy, const char **in_place) {
  *in_place = nullptr;
  // A rename would leave the file's other names with the old header.
  if (status.st_nlink > 1) {
    *in_place = "it has other names";
    return True;
  }
  const std::string directory = directory_of(place);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    *in_place = "its directory cannot be written";
    return True;
  }
  char beside[ORVEN_PATH_SIZE];
  snprintf(beside, sizeof beside, "%s", place);
  if (!copy.open(beside, pathname, "NetCDF file")) return False;
  struct stat own;
  if (fstat(copy.descriptor(), &own) != 0) {
    const int cause = errno;
    const std::string name = copy.temporary();
    copy.discard();
    return copy_failed(pathname, "make a copy", name.c_str(), cause);
  }
  if ((own.st_uid != status.st_uid || own.st_gid != status.st_gid) &&
      fchown(copy.descriptor(), status.st_uid, status.st_gid) != 0) {
    copy.discard();
    *in_place = "this user may not give a new file its owner and group";
    return True;
  }
  if (!copy_extended_attributes(place, copy.descriptor())) {
    copy.discard();
    *in_place = "its extended attributes cannot be given to a new file";
    return True;
  }
  return True;
}

// The update of a file that must keep its inode: made, as every update
// is, in a copy (readable by this user alone) beside the file, then written
// over the file itself, journaled: its old bytes stand in a journal beside
// it first, so that a write stopped at any byte (a kill included) is undone
// at once or by the file's next open.  Where no journal can stand beside
// the file (its directory cannot be written), the update is refused.
Boolean update_in_place(const char *pathname, const char *place, raster_header *header,
                        header_update *update, const char *reason) {
  static const char FUNCTION[] = "write_netcdf_header";
  const std::string directory = directory_of(place);
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    const int cause = errno;
    return report_cut(-1, FUNCTION, 0, 767,
                      "Unable to write the update into NetCDF file %s, which is left as it was "
                      "(the update is to be written into the file itself: %s, and its directory "
                      "%s cannot hold the journal that undoes a write stopped part way)\n%s",
                      pathname, reason, directory.c_str(), strerror(cause));
  }
  char work[ORVEN_PATH_SIZE];
  snprintf(work, sizeof work, "%s", place);
  struct stat status;
  if (stat(place, &status) != 0) return report_failure(111, pathname, FUNCTION, 0);
  replacement_file updated;
  if (!updated.open(work, pathname, "NetCDF file") || !copy_contents(pathname, status, updated))
    return False;
  if (!updated.close_descriptor())
    return copy_failed(pathname, "write a copy", updated.temporary(), errno);
  if (!update_copy_apart(pathname, header, updated.temporary(), update)) return False;

  const in_place_journal::outcome written =
      in_place_journal::write_over(place, updated.temporary());
  if (written.cause == 0) return True;
  if (written.pending) {
    return report_cut(-1, FUNCTION, 0, 767,
                      "Unable to write the update into NetCDF file %s, which is left as it was "
                      "(the update is to be written into the file itself: %s)\n%s",
                      pathname, reason,
                      in_place_journal::refusal_text(written.cause, written.journal).c_str());
  }
  if (written.cause == ENOTSUP || written.cause == EOPNOTSUPP) {
    return report_cut(-1, FUNCTION, 0, 767,
                      "Unable to write the update into NetCDF file %s, which is left as it was "
                      "(the update is to be written into the file itself: %s, and its file "
                      "system cannot hold the mark, an extended attribute, that ties the file to "
                      "the journal that undoes a write stopped part way; move the layer to a "
                      "disk that holds extended attributes)\n%s",
                      pathname, reason, strerror(written.cause));
  }
  if (written.mark_not_set) {
    return report_cut(-1, FUNCTION, 0, 767,
                      "Unable to write the update into NetCDF file %s, which is left as it was "
                      "(the update is to be written into the file itself: %s, and the mark, an "
                      "extended attribute, that ties the file to the journal that undoes a write "
                      "stopped part way cannot be set on it)\n%s",
                      pathname, reason, strerror(written.cause));
  }
  if (written.old_bytes_back) {
    return report_cut(-1, FUNCTION, 0, 767,
                      "Unable to write the update into NetCDF file %s, which is left as it was "
                      "(the update is written into the file itself: %s)\n%s",
                      pathname, reason, strerror(written.cause));
  }
  return report_cut(-1, FUNCTION, 0, 767,
                    "Unable to write the update into NetCDF file %s (%s), and its former "
                    "contents could not be put back: they are kept in %s, which the file's next "
                    "open puts back first\n%s",
                    pathname, reason, written.journal.c_str(), strerror(written.cause));
}

// Copies the whole file into the open copy, which takes the file's mode
// only when it takes the file's place.
Boolean copy_contents(const char *pathname, const struct stat &file_status,
                      replacement_file &copy) {
  static const char FUNCTION[] = "write_netcdf_header";
  const int in = open(pathname, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) {
    return report_cut(-1, FUNCTION, 0, 767, "Unable to open NetCDF file %s\n%s", pathname,
                      strerror(errno));
  }
  struct closer {
    int fd;
    ~closer() { close(fd); }
  } in_closer{in};
  const int out = copy.descriptor();
  bool reading = false;
  if (!copy_descriptor_bytes(in, out, &reading)) {
    if (reading) {
      return report_cut(-1, FUNCTION, 0, 767, "Unable to read NetCDF file %s\n%s", pathname,
                        strerror(errno));
    }
    return copy_failed(pathname, "write a copy", copy.temporary(), errno);
  }
  (void)file_status;
  return True;
}

// Steps 4 to 10 on the copy: every refusal asked before the first write,
// the attributes written, the copy closed with a check.  Reports name the
// layer's file; a copy that fails is left to the caller to remove.
Boolean update_copy(const char *pathname, raster_header *header, const char *copy_path,
                    header_update *update) {
  static const char FUNCTION[] = "write_netcdf_header";
  // Step 4: open the copy and enter define mode
  int file_id;
  errno = 0;
  int status = netcdf_internal::open_netcdf(copy_path, NC_WRITE, &file_id);
  if (status != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 767, "Unable to open NetCDF file %s\n%s", pathname,
                      failure_reason(status, errno).c_str());
  }
  int data_id;
  if ((status = nc_inq_varid(file_id, header->netcdf_variable_name, &data_id)) != NC_NOERR) {
    nc_abort(file_id);
    return report_cut(-1, FUNCTION, 0, 767,
                      "Unable to get variable information in NetCDF file %s\n%s", pathname,
                      nc_strerror(status));
  }
  // Every refusal, before the first write
  if (!check_netcdf_header_update(pathname, header, file_id, data_id, update)) {
    nc_abort(file_id);
    return False;
  }
  errno = 0;
  if ((status = nc_redef(file_id)) != NC_NOERR) {
    const int cause = errno;
    nc_abort(file_id);
    return report_cut(-1, FUNCTION, 0, 767, "Unable to change to define mode for %s\n%s",
                      header->data_file_pathname ? header->data_file_pathname : pathname,
                      failure_reason(status, cause).c_str());
  }

  // Steps 5 to 10: the attributes
  if (!write_netcdf_header_steps(pathname, header, file_id, data_id, *update)) {
    nc_abort(file_id);
    return False;
  }

  // Close: the library writes the file now.  Its writes are made first by
  // leaving define mode and a flush, whose failures it reports; only the
  // last few writes of the close itself are left to fail with it.  A close
  // that fails leaves its handle open; the abort releases it.
  errno = 0;
  if ((status = nc_enddef(file_id)) != NC_NOERR || (status = nc_sync(file_id)) != NC_NOERR ||
      (status = nc_close(file_id)) != NC_NOERR) {
    const int cause = errno;
    nc_abort(file_id);
    return report_cut(-1, FUNCTION, 0, 767, "Unable to close NetCDF file %s\n%s", pathname,
                      failure_reason(status, cause).c_str());
  }
  return True;
}

// update_copy in a child process: the library can stop its process when a
// write of its close fails (it then lists the file's open objects through
// a file already half closed), and that must end neither the program nor
// its session.  The child reports nothing itself: it hands its report to
// this process, which makes it; its database connection and display are
// left untouched (the theme list was read before), and it ends without
// the program's exit handlers.
// The child's channel to its parent, for its signal handler.
int stop_channel = -1;

// The library stops the child by a signal (a write of its close failed,
// and it then walks objects the failed close left half freed): the errno
// of the last call that failed in the child, set by that write and left by
// every call that succeeded since, is handed to the parent as "S" and the
// number before the signal ends the child as it would have.  Only
// async-signal-safe calls here.
void hand_over_cause(int signal_number) {
  const int cause = errno;
  char record[1 + sizeof(int32_t)];
  record[0] = 'S';
  const int32_t number = cause;
  memcpy(record + 1, &number, sizeof number);
  if (stop_channel >= 0) {
    ssize_t put;
    do {
      put = write(stop_channel, record, sizeof record);
    } while (put < 0 && errno == EINTR);
  }
  raise(signal_number);  // the default action now (SA_RESETHAND)
}

Boolean update_copy_apart(const char *pathname, raster_header *header, const char *copy_path,
                          header_update *update) {
  static const char FUNCTION[] = "write_netcdf_header";
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) {
    return report_cut(-1, FUNCTION, 0, 767, "Unable to update NetCDF file %s\n%s", pathname,
                      strerror(errno));
  }
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    const int cause = errno;
    close(channel[0]);
    close(channel[1]);
    return report_cut(-1, FUNCTION, 0, 767, "Unable to update NetCDF file %s\n%s", pathname,
                      strerror(cause));
  }
  if (child == 0) {
    close(channel[0]);
    user_msg.destination = UM_NOWHERE;
    stop_channel = channel[1];
    struct sigaction stop = {};
    stop.sa_handler = hand_over_cause;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int signal_number : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
      sigaction(signal_number, &stop, nullptr);
    const Boolean updated = update_copy(pathname, header, copy_path, update);
    // The outcome, then the report: its code, step, errno, function and text.
    std::string record(1, updated ? 'Y' : 'N');
    if (!updated) {
      const int32_t numbers[3] = {user_msg.option, user_msg.id, errno};
      record.append(reinterpret_cast<const char *>(numbers), sizeof numbers);
      record += user_msg.function != nullptr ? user_msg.function : FUNCTION;
      record += '\0';
      record += user_msg.text != nullptr ? user_msg.text : "";
    }
    for (size_t done = 0; done < record.size();) {
      const ssize_t put = write(channel[1], record.data() + done, record.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    _exit(updated ? 0 : 1);
  }
  close(channel[1]);
  std::string record;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(channel[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    record.append(buffer, static_cast<size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);

  if (!record.empty() && record[0] == 'Y') return True;
  const size_t head = 1 + 3 * sizeof(int32_t);
  if (record.size() > head && record[0] == 'N') {
    int32_t numbers[3];
    memcpy(numbers, record.data() + 1, sizeof numbers);
    const std::string rest = record.substr(head);
    const size_t end = rest.find('\0');
    // The report keeps the function's name by its pointer, past this call.
    static std::string function;
    function = rest.substr(0, end);
    const std::string text = end == std::string::npos ? std::string() : rest.substr(end + 1);
    errno = numbers[2];
    return report_failure(numbers[0], text.c_str(), function.c_str(), numbers[1]);
  }
  // No outcome: the library stopped the child (as it does when a write of
  // its close fails); the cause is that of the last call that failed in it.
  const int signal_number = waited == child && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  int32_t cause = 0;
  if (record.size() == 1 + sizeof cause && record[0] == 'S')
    memcpy(&cause, record.data() + 1, sizeof cause);
  const std::string why =
      cause != 0 ? std::string("; the last call that failed in it: ") + strerror(cause) : "";
  errno = cause;
  return report_cut(-1, FUNCTION, 0, 767,
                    "Unable to update NetCDF file %s, which is left as it was\nThe NetCDF "
                    "library stopped%s%s%s",
                    pathname, signal_number != 0 ? ": " : "",
                    signal_number != 0 ? strsignal(signal_number) : "", why.c_str());
}

// Runs `convert`, a conversion that reports its own failure without naming
// the file, with its report held back; a failure is then reported once:
// `what` (which names the file), and on a line below it the held report
// (alone when `what` is empty: a report that names the file).
Boolean with_file_named(const std::string &what, const std::function<Boolean()> &convert) {
  static const char FUNCTION[] = "write_netcdf_header";
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  const Boolean converted = convert();
  user_msg.destination = destination;
  if (converted) return True;
  const std::string cause = user_msg.text;
  if (what.empty()) return report_cut(-1, FUNCTION, 0, 767, "%s", cause.c_str());
  return report_cut(-1, FUNCTION, 0, 767, "%s\n%s", what.c_str(), cause.c_str());
}

// The date of the last line of the global `name` (history or comment), and
// the attribute's whole text in *text (the caller frees it).
Boolean last_line_date(const char *pathname, int file_id, const char *name, char **text,
                       double *date) {
  *text = nullptr;
  if (!read_netcdf_header_01(pathname, file_id, NC_GLOBAL, name, text)) return False;
  const char *feed = strrchr(*text, '\n');
  const char *last_line = feed ? feed + 1 : *text;
  char date_text[20];
  snprintf(date_text, sizeof date_text, "%.19s", last_line);
  const std::string what = std::string("Undated last line of attribute \"") + name +
                           "\" in NetCDF file " + pathname +
                           ": an update adds its line after a dated one";
  if (with_file_named(what, [&] { return dtcvascii(date_text, date); })) return True;
  free(*text);
  *text = nullptr;
  return False;
}

// The text of the global `name` (history or comment) an update writes: the
// old one, with a modification line added when the header's last
// modification is later than the attribute's last line (*added says so).
Boolean text_with_modification(const char *pathname, int file_id, const char *name, double modified,
                               const char *modified_text, const char *label, const char *value,
                               const char *memory_text, std::string *text, bool *added) {
  static const char FUNCTION[] = "write_netcdf_header";
  char *old_text = nullptr;
  double last_date;
  *added = false;
  if (!last_line_date(pathname, file_id, name, &old_text, &last_date)) return False;
  try {
    *text = old_text;
    if (modified > last_date) {
      *text += '\n';
      *text += modified_text;
      *text += label;
      *text += has_text(value) ? value : NOT_APPLICABLE;
      *added = true;
    }
  } catch (const std::bad_alloc &) {
    free(old_text);
    return report_memory(FUNCTION, memory_text);
  }
  free(old_text);
  return True;
}

// The refusals of an update, asked of the header and of the file still out
// of define mode: the dates the writes put, the history and comment lines
// they extend, and the grid mapping, which is fixed at creation.
Boolean check_netcdf_header_update(const char *pathname, const raster_header *header, int file_id,
                                   int data_id, header_update *update) {
  static const char FUNCTION[] = "write_netcdf_header";

  // The format version the reader takes
  std::string version = trimmed_text(header->format_version);
  if (!version.empty() && version != NETCDF_FORMAT_VERSION) {
    return report_cut(-1, FUNCTION, 0, 767, "Unknown NetCDF format found in NetCDF file %s",
                      pathname);
  }

  // Last modification as text, start and stop dates, the start not later
  // than the stop
  const std::string file = std::string(" date and time for NetCDF file ") + pathname;
  if (!with_file_named("Invalid last modified" + file,
                       [&] {
                         return to_double_datetime(
                                    static_cast<int16_t>(header->last_modified_year),
                                    static_cast<int8_t>(header->last_modified_month),
                                    static_cast<int8_t>(header->last_modified_day),
                                    static_cast<int8_t>(header->last_modified_hour),
                                    static_cast<int8_t>(header->last_modified_minute),
                                    static_cast<int8_t>(header->last_modified_second),
                                    &update->modified) &&
                                dttoascii(update->modified, update->modified_text);
                       }) ||
      !with_file_named("Invalid start" + file,
                       [&] {
                         return datetime_text(header->start_year, header->start_month,
                                              header->start_day, header->start_hour,
                                              header->start_minute, header->start_second,
                                              update->start_text);
                       }) ||
      !with_file_named("Invalid stop" + file, [&] {
        return datetime_text(header->stop_year, header->stop_month, header->stop_day,
                             header->stop_hour, header->stop_minute, header->stop_second,
                             update->stop_text);
      }))
    return False;
  // The texts have one form, so they compare as the dates do.
  if (strcmp(update->start_text, update->stop_text) > 0) {
    return report_cut(-1, FUNCTION, 0, 767,
                      "Start time must be less than or equal to stop time in NetCDF file %s",
                      pathname);
  }

  // History and comment, each with a dated last line; a modification line
  // they gain holds one line, so that the next update finds its date
  struct {
    const char *name;
    const char *label;
    const char *value;
    const char *what;
    const char *memory_text;
    std::string *text;
    bool *added;
  } lines[] = {
      {"history", " UTC modified by module: ", header->last_modified_by_module,
       "last modified by module name", "history string", &update->history, &update->history_added},
      {"comment", " UTC modified comment: ", header->last_modified_by_module_comment,
       "last modified by module comment", "comment string", &update->comment,
       &update->comment_added},
  };
  for (const auto &line : lines) {
    if (!text_with_modification(pathname, file_id, line.name, update->modified,
                                update->modified_text, line.label, line.value, line.memory_text,
                                line.text, line.added))
      return False;
    if (*line.added && line.value != nullptr && strchr(line.value, '\n') != nullptr) {
      return report_cut(-1, FUNCTION, 0, 767,
                        "The %s holds a line feed, which would split the line it adds to "
                        "attribute \"%s\" in NetCDF file %s",
                        line.what, line.name, pathname);
    }
  }
  // ... and the two as the header read pairs their lines (a line added to
  // one of two attributes whose lines differ can pair two dates)
  std::string history = update->history, comment = update->comment;
  history_lines parsed;
  if (!with_file_named(
          "", [&] { return parse_history_lines(pathname, &history[0], &comment[0], &parsed); }))
    return False;

  // The grid mapping, fixed at creation
  nc_type type;
  int status = nc_inq_atttype(file_id, data_id, "grid_mapping", &type);
  if (status != NC_NOERR && status != NC_ENOTATT) {
    return report_cut(-1, FUNCTION, 0, 767,
                      "Unable to get attribute \"%s\" information in NetCDF file %s\n%s",
                      "grid_mapping", pathname, nc_strerror(status));
  }
  if ((status == NC_NOERR) != (header->geographically_corrected != 0)) {
    return report_cut(-1, FUNCTION, 0, 767,
                      "Geographic correction cannot be changed after file creation");
  }
  return True;
}

Boolean write_netcdf_header_steps(const char *pathname, raster_header *header, int file_id,
                                  int data_id, const header_update &update) {
  static const char FUNCTION[] = "write_netcdf_header";
  int status;
  auto put_double = [&](const char *name, double value) -> Boolean {
    status = nc_put_att_double(file_id, data_id, name, NC_DOUBLE, 1, &value);
    if (status == NC_NOERR) return True;
    return report_cut(-1, FUNCTION, 0, 767, "Unable to add attribute %s in %s\n%s", name, pathname,
                      nc_strerror(status));
  };
  auto put_int = [&](const char *name, int32_t value) -> Boolean {
    int number = value;
    status = nc_put_att_int(file_id, data_id, name, NC_INT, 1, &number);
    if (status == NC_NOERR) return True;
    return report_cut(-1, FUNCTION, 0, 767, "Unable to add attribute %s in %s\n%s", name, pathname,
                      nc_strerror(status));
  };
  auto put_text = [&](int variable, const char *name, const char *value) -> Boolean {
    return write_netcdf_header_01(file_id, variable, name, value);
  };
  auto yes_no = [](unsigned char flag) { return flag ? "yes" : "no"; };

  // Step 5: format, conventions, institution and global texts
  std::string version = trimmed_text(header->format_version);
  if (version.empty()) version = NETCDF_FORMAT_VERSION;
  if (!put_text(NC_GLOBAL, "format_version", version.c_str()) ||
      !put_text(NC_GLOBAL, "Conventions", "CF-1.6") ||
      !put_text(data_id, "institution", header->data_source) ||
      !put_text(NC_GLOBAL, "references", header->netcdf_references) ||
      !put_text(NC_GLOBAL, "source", header->netcdf_source) ||
      !put_text(NC_GLOBAL, "title", header->netcdf_title))
    return False;

  // Step 6: history and comment lines, each judged by its own last line
  if ((update.history_added && !put_text(NC_GLOBAL, "history", update.history.c_str())) ||
      (update.comment_added && !put_text(NC_GLOBAL, "comment", update.comment.c_str())))
    return False;

  // Step 7: satellite
  if (!put_text(data_id, "satellite_data", yes_no(header->satellite_data))) return False;
  if (header->satellite_data) {
    if (!put_text(data_id, "satellite_name", header->satellite_name) ||
        !put_int("satellite_channel", static_cast<int32_t>(header->satellite_channel)) ||
        !put_text(data_id, "satellite_data_calibrated", yes_no(header->satellite_data_calibrated)))
      return False;
  } else if (!write_netcdf_header_02(file_id, data_id, "satellite_name") ||
             !write_netcdf_header_02(file_id, data_id, "satellite_channel") ||
             !write_netcdf_header_02(file_id, data_id, "satellite_data_calibrated")) {
    return False;
  }

  // Step 8: description, themes, units, product, range and time span
  if (!put_text(data_id, "long_name", header->description) ||
      !put_text(data_id, "thematic", yes_no(header->thematic)) ||
      !put_theme_attributes(file_id, data_id, header, update.themes) ||
      !put_text(data_id, "units", header->data_units) ||
      !put_int("orven_product_code", static_cast<int32_t>(header->product_code)) ||
      !put_double("minimum_data_value", header->minimum_data_value) ||
      !put_double("maximum_data_value", header->maximum_data_value) ||
      !put_text(data_id, "start_date", update.start_text) ||
      !put_text(data_id, "stop_date", update.stop_text))
    return False;
  if (has_text(header->netcdf_cell_methods) &&
      !put_text(data_id, "cell_methods", header->netcdf_cell_methods))
    return False;

  // Step 9: colour table (the first only) and standard name
  if (!put_int("number_of_color_tables", header->number_of_color_tables)) return False;
  if (header->number_of_color_tables == 0) {
    if (!write_netcdf_header_02(file_id, data_id, "color_table_descriptor") ||
        !write_netcdf_header_02(file_id, data_id, "color_table_file"))
      return False;
  } else if (!put_text(data_id, "color_table_descriptor", header->color_table_01_descriptor) ||
             !put_text(data_id, "color_table_file", header->color_table_01_file)) {
    return False;
  }
  if (!put_text(data_id, "standard_name", header->netcdf_standard_name)) return False;

  // Step 10: elevations
  if (!put_text(data_id, "data_are_elevations", yes_no(header->elevation_above_datum)))
    return False;
  if (header->elevation_above_datum) {
    if (!put_text(data_id, "vertical_datum", header->vertical_datum) ||
        !put_double("vertical_precision", header->vertical_precision))
      return False;
  } else if (!write_netcdf_header_02(file_id, data_id, "vertical_datum") ||
             !write_netcdf_header_02(file_id, data_id, "vertical_precision")) {
    return False;
  }
  return True;
}

}  // namespace
