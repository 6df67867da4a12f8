// netCDF raster files of the system's convention: definition of a new file,
// one text attribute, and the reading and writing of one row.
//
// A netCDF raster keeps header and data in one netCDF-4 file: the grid on
// dimensions lat, lon (and nv for the cell bounds), the cells in one data
// variable chunked one row per chunk, and the header fields as attributes.
// The header attributes are read and updated by netcdf_raster_header.cpp.
#include "common_time.h"
#include "common_raster.h"
#include "netcdf_internal.h"
#include "cell_types.h"

#include <netcdf.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using netcdf_internal::has_text;
using netcdf_internal::NETCDF_FORMAT_VERSION;
using netcdf_internal::NOT_APPLICABLE;
using netcdf_internal::report_cut;
using netcdf_internal::report_memory;

const char *path_of(const raster_header *header) {
  return header->data_file_pathname ? header->data_file_pathname : "";
}

bool scaled(const raster_header *header) {
  return header->slope != 1.0 || header->intercept != 0.0;
}

// The grid a new file is defined on: the header's geometry, or for a raster
// that is not georeferenced the fixed grid of such a raster (benchmark cell
// 0, 0 at 0, 0, resolutions 1, offsets 0), whatever its geometry fields hold.
struct grid {
  int32_t benchmark_row, benchmark_column;
  double benchmark_x, benchmark_y, x_resolution, y_resolution, x_offset, y_offset;
};

grid grid_of(const raster_header *header) {
  if (!header->geographically_corrected) return {0, 0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0};
  return {header->benchmark_row,
          header->benchmark_column,
          header->benchmark_x_axis_coordinate,
          header->benchmark_y_axis_coordinate,
          header->x_axis_resolution,
          header->y_axis_resolution,
          header->x_axis_offset,
          header->y_axis_offset};
}

// Centres of system row r and column c, as the raster grid mapping gives them.
double row_centre(const grid &g, int32_t row) {
  return g.benchmark_y - (static_cast<double>(row) - g.benchmark_row) * g.y_resolution;
}

double column_centre(const grid &g, int32_t column) {
  return g.benchmark_x + (static_cast<double>(column) - g.benchmark_column) * g.x_resolution;
}

int32_t file_row(const raster_header *header, int32_t row) {
  return header->north_to_south ? row : header->number_of_rows - 1 - row;
}

// The header's format text trimmed of blanks and tabs, or the convention's.
std::string format_version_text(const raster_header *header) {
  std::string text = trimmed_text(header->format_version);
  return text.empty() ? NETCDF_FORMAT_VERSION : text;
}

// Stored cell types of the convention: the netCDF type of each data type and
// size, and the fill of a scaled raster (the type's extreme value).
// Finds the stored type of the header's cells; reports a refused type.
const raster_internal::cell_type *choose_storage(const raster_header *header) {
  static const char FUNCTION[] = "open_raster_file_01";
  if (const raster_internal::cell_type *type =
          raster_internal::find_cell_type(header->data_type, header->data_bytes_per_pixel))
    return type;
  const int bits = 8 * header->data_bytes_per_pixel;
  switch (header->data_type) {
    case -1:
      report_cut(-1, FUNCTION, 0, 767, "Unsupported %d bits per pixel integer type in %s", bits,
                 path_of(header));
      break;
    case 0:
      report_cut(-1, FUNCTION, 0, 767, "Unsupported %d bits per pixel unsigned integer type in %s",
                 bits, path_of(header));
      break;
    case 1:
      report_cut(-1, FUNCTION, 0, 767, "Unsupported %d bits per pixel float type in %s", bits,
                 path_of(header));
      break;
    default:
      report_cut(-1, FUNCTION, 0, 767, "Unknown or unsupported data type in %s", path_of(header));
      break;
  }
  return nullptr;
}

// The fill of a raster: the type's extreme value when scaled, else the
// no-data value converted to the type (truncated toward zero for integers,
// rounded to the nearest float for 4-byte reals).  The header checks keep the
// no-data value within the type; it is clamped here all the same so that the
// conversion is defined for any header.
double fill_value(const raster_header *header, const raster_internal::cell_type &storage) {
  if (scaled(header)) return storage.scaled_fill;
  double value = header->no_data_value;
  if (storage.netcdf == NC_DOUBLE) return value;
  if (std::isnan(value)) return storage.data_type != 1 ? 0.0 : value;
  if (value < storage.lowest) value = storage.lowest;
  if (value > storage.highest) value = storage.highest;
  if (storage.netcdf == NC_FLOAT) return static_cast<double>(static_cast<float>(value));
  return std::trunc(value);
}

// Writes the fill value in the variable's own type (the value is already
// within the type's range).
int put_fill_value(int file_id, int variable_id, nc_type type, double fill) {
  switch (type) {
    case NC_BYTE: {
      signed char value = static_cast<signed char>(fill);
      return nc_put_att(file_id, variable_id, "_FillValue", type, 1, &value);
    }
    case NC_SHORT: {
      int16_t value = static_cast<int16_t>(fill);
      return nc_put_att(file_id, variable_id, "_FillValue", type, 1, &value);
    }
    case NC_INT: {
      int32_t value = static_cast<int32_t>(fill);
      return nc_put_att(file_id, variable_id, "_FillValue", type, 1, &value);
    }
    case NC_UBYTE: {
      uint8_t value = static_cast<uint8_t>(fill);
      return nc_put_att(file_id, variable_id, "_FillValue", type, 1, &value);
    }
    case NC_USHORT: {
      uint16_t value = static_cast<uint16_t>(fill);
      return nc_put_att(file_id, variable_id, "_FillValue", type, 1, &value);
    }
    case NC_UINT: {
      uint32_t value = static_cast<uint32_t>(fill);
      return nc_put_att(file_id, variable_id, "_FillValue", type, 1, &value);
    }
    case NC_FLOAT: {
      float value = static_cast<float>(fill);
      return nc_put_att(file_id, variable_id, "_FillValue", type, 1, &value);
    }
    default:
      return nc_put_att(file_id, variable_id, "_FillValue", type, 1, &fill);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// write_netcdf_header_01: one text attribute, kept in the type it already has
// (characters or a single string); a missing or empty text is written as
// "Not applicable".
// ---------------------------------------------------------------------------
Boolean write_netcdf_header_01(int nc_file_id, int nc_variable_id, const char *attribute_name,
                               const char *attribute_string) {
  static const char FUNCTION[] = "write_netcdf_header_01";
  const char *value = has_text(attribute_string) ? attribute_string : NOT_APPLICABLE;

  nc_type type = NC_CHAR;
  int status = nc_inq_atttype(nc_file_id, nc_variable_id, attribute_name, &type);
  if (status == NC_ENOTATT) {
    type = NC_CHAR;
  } else if (status != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 255, "Unable to get attribute \"%s\" information\n%s",
                      attribute_name, nc_strerror(status));
  }

  if (type == NC_CHAR) {
    status = nc_put_att_text(nc_file_id, nc_variable_id, attribute_name, strlen(value), value);
    if (status != NC_NOERR) {
      return report_cut(-1, FUNCTION, 1, 255, "Unable to place attribute \"%s\" information\n%s",
                        attribute_name, nc_strerror(status));
    }
    return True;
  }
  if (type == NC_STRING) {
    status = nc_put_att_string(nc_file_id, nc_variable_id, attribute_name, 1, &value);
    if (status != NC_NOERR) {
      return report_cut(-1, FUNCTION, 2, 255, "Unable to place attribute \"%s\" information\n%s",
                        attribute_name, nc_strerror(status));
    }
    return True;
  }
  return report_cut(-1, FUNCTION, 0, 255, "Unsupported text type encountered for attribute \"%s\"",
                    attribute_name);
}

// ---------------------------------------------------------------------------
// open_raster_file_01: defines a file just created by open_raster_file.
// Leaves the file in define mode with nc_data_id set; the file itself is the
// caller's to close or remove on failure.  Each step below is one function;
// each reports its own failure and returns False.
// ---------------------------------------------------------------------------
namespace {

namespace file_definition {

static const char FUNCTION[] = "open_raster_file_01";

// WGS84 as its defining parameters, written into the crs variable so that
// readers outside the system need not know the datum by name.
constexpr double WGS84_SEMI_MAJOR_AXIS = 6378137.0;
constexpr double WGS84_SEMI_MINOR_AXIS = 6356752.314245;
constexpr double WGS84_INVERSE_FLATTENING = 298.257223563;

// The file being defined and what the steps hand on to each other.
struct definition {
  raster_header *header;
  int id;
  const char *path;
  grid g;
  size_t rows, columns;
  int lat_dim = -1, lon_dim = -1, nv_dim = -1;
  int lat_var = -1, lon_var = -1, lat_bounds_var = -1, lon_bounds_var = -1;
  const raster_internal::cell_type *storage = nullptr;
  double fill = 0.0;

  explicit definition(raster_header *h)
      : header(h),
        id(h->nc_file_id),
        path(path_of(h)),
        g(grid_of(h)),
        rows(h->number_of_rows > 0 ? static_cast<size_t>(h->number_of_rows) : 0),
        columns(h->number_of_columns > 0 ? static_cast<size_t>(h->number_of_columns) : 0) {}
};

const char DIMENSION_ERROR[] = "Unable to define dimension \"%s\" in %s\n%s";
const char VARIABLE_ERROR[] = "Unable to define variable \"%s\" in %s\n%s";
const char PLACE_ERROR[] = "Unable to place values in variable \"%s\" in %s\n%s";

// A failed netCDF call, with the object it concerned when there is one.
Boolean netcdf_failure(const definition &d, int status, const char *format, const char *object) {
  if (object) return report_cut(-1, FUNCTION, 0, 767, format, object, d.path, nc_strerror(status));
  return report_cut(-1, FUNCTION, 0, 767, format, d.path, nc_strerror(status));
}

Boolean put_double(const definition &d, int variable, const char *name, double value) {
  int status = nc_put_att_double(d.id, variable, name, NC_DOUBLE, 1, &value);
  if (status == NC_NOERR) return True;
  return report_cut(-1, FUNCTION, 0, 767, "Unable to add attribute %s in %s\n%s", name, d.path,
                    nc_strerror(status));
}

// Step 1: the dimensions lat, lon and nv (the two edges of a cell)
Boolean define_dimensions(definition &d) {
  int status;
  if ((status = nc_def_dim(d.id, "lat", d.rows, &d.lat_dim)) != NC_NOERR)
    return netcdf_failure(d, status, DIMENSION_ERROR, "lat");
  if ((status = nc_def_dim(d.id, "lon", d.columns, &d.lon_dim)) != NC_NOERR)
    return netcdf_failure(d, status, DIMENSION_ERROR, "lon");
  if ((status = nc_def_dim(d.id, "nv", 2, &d.nv_dim)) != NC_NOERR)
    return netcdf_failure(d, status, DIMENSION_ERROR, "nv");
  return True;
}

// Step 2: the coordinate and bounds variables
Boolean define_coordinate_variables(definition &d) {
  int status;
  int lat_bounds_dims[2] = {d.lat_dim, d.nv_dim};
  int lon_bounds_dims[2] = {d.lon_dim, d.nv_dim};
  if ((status = nc_def_var(d.id, "lat", NC_DOUBLE, 1, &d.lat_dim, &d.lat_var)) != NC_NOERR)
    return netcdf_failure(d, status, VARIABLE_ERROR, "lat");
  if ((status = nc_def_var(d.id, "lon", NC_DOUBLE, 1, &d.lon_dim, &d.lon_var)) != NC_NOERR)
    return netcdf_failure(d, status, VARIABLE_ERROR, "lon");
  if ((status = nc_def_var(d.id, "lat_bounds", NC_DOUBLE, 2, lat_bounds_dims, &d.lat_bounds_var)) !=
      NC_NOERR)
    return netcdf_failure(d, status, VARIABLE_ERROR, "lat_bounds");
  if ((status = nc_def_var(d.id, "lon_bounds", NC_DOUBLE, 2, lon_bounds_dims, &d.lon_bounds_var)) !=
      NC_NOERR)
    return netcdf_failure(d, status, VARIABLE_ERROR, "lon_bounds");
  return True;
}

// Step 3: data mode for the coordinate values
Boolean enter_data_mode(definition &d) {
  int status = nc_enddef(d.id);
  if (status != NC_NOERR)
    return netcdf_failure(d, status, "Unable to change to data mode for %s\n%s", nullptr);
  return True;
}

// The values of one axis: its centres, and the two edges of each bounds row.
struct axis_values {
  const char *name, *bounds_name;
  int variable, bounds_variable;
  const char *centres_what, *first_what, *second_what;  // what a memory failure names
  std::vector<double> centres, first_edges, second_edges;
};

Boolean size_axis(axis_values &axis, size_t count) {
  struct {
    std::vector<double> *values;
    const char *what;
  } const arrays[] = {{&axis.centres, axis.centres_what},
                      {&axis.first_edges, axis.first_what},
                      {&axis.second_edges, axis.second_what}};
  for (const auto &array : arrays) {
    try {
      array.values->resize(count);
    } catch (const std::bad_alloc &) {
      return report_memory(FUNCTION, array.what);
    }
  }
  return True;
}

Boolean place_axis(const definition &d, const axis_values &axis, size_t count) {
  int status;
  size_t start[2] = {0, 0};
  size_t counts[2] = {count, 1};
  if ((status = nc_put_var_double(d.id, axis.variable, axis.centres.data())) != NC_NOERR)
    return netcdf_failure(d, status, PLACE_ERROR, axis.name);
  if ((status = nc_put_vara_double(d.id, axis.bounds_variable, start, counts,
                                   axis.first_edges.data())) != NC_NOERR)
    return netcdf_failure(d, status, PLACE_ERROR, axis.bounds_name);
  start[1] = 1;
  if ((status = nc_put_vara_double(d.id, axis.bounds_variable, start, counts,
                                   axis.second_edges.data())) != NC_NOERR)
    return netcdf_failure(d, status, PLACE_ERROR, axis.bounds_name);
  return True;
}

// Step 4: centres and bounds.  Each bounds row holds first the edge shared
// with the previous file row, then the edge shared with the next.
Boolean place_latitudes(definition &d) {
  axis_values axis{"lat",
                   "lat_bounds",
                   d.lat_var,
                   d.lat_bounds_var,
                   "latitude array",
                   "latitude upper bounds array",
                   "latitude lower bounds array",
                   {},
                   {},
                   {}};
  if (!size_axis(axis, d.rows)) return False;
  const double half_y = d.g.y_resolution / 2.0;
  const bool north_to_south = d.header->north_to_south;
  for (size_t i = 0; i < d.rows; i++) {
    int32_t system_row =
        north_to_south ? static_cast<int32_t>(i) : static_cast<int32_t>(d.rows - 1 - i);
    const double centre = row_centre(d.g, system_row);
    axis.centres[i] = centre;
    axis.first_edges[i] = north_to_south ? centre + half_y : centre - half_y;
    axis.second_edges[i] = north_to_south ? centre - half_y : centre + half_y;
  }
  return place_axis(d, axis, d.rows);
}

Boolean place_longitudes(definition &d) {
  axis_values axis{"lon",
                   "lon_bounds",
                   d.lon_var,
                   d.lon_bounds_var,
                   "longitude array",
                   "longitude upper bounds array",
                   "longitude lower bounds array",
                   {},
                   {},
                   {}};
  if (!size_axis(axis, d.columns)) return False;
  const double half_x = d.g.x_resolution / 2.0;
  for (size_t j = 0; j < d.columns; j++) {
    const double centre = column_centre(d.g, static_cast<int32_t>(j));
    axis.centres[j] = centre;
    axis.first_edges[j] = centre - half_x;
    axis.second_edges[j] = centre + half_x;
  }
  return place_axis(d, axis, d.columns);
}

// Step 5: back to define mode
Boolean reenter_define_mode(definition &d) {
  int status = nc_redef(d.id);
  if (status != NC_NOERR)
    return netcdf_failure(d, status, "Unable to change to define mode for %s\n%s", nullptr);
  return True;
}

// Step 6: the attributes of the coordinate variables
Boolean describe_coordinates(definition &d) {
  struct axis_attributes {
    int variable;
    const char *bounds, *long_name, *units;
    double resolution, offset;
  } const axes[2] = {
      {d.lat_var, "lat_bounds", "latitude", "degrees_north", d.g.y_resolution, d.g.y_offset},
      {d.lon_var, "lon_bounds", "longitude", "degrees_east", d.g.x_resolution, d.g.x_offset},
  };
  for (const axis_attributes &axis : axes) {
    if (!write_netcdf_header_01(d.id, axis.variable, "bounds", axis.bounds) ||
        !write_netcdf_header_01(d.id, axis.variable, "long_name", axis.long_name) ||
        !write_netcdf_header_01(d.id, axis.variable, "units", axis.units) ||
        !write_netcdf_header_01(d.id, axis.variable, "standard_name", axis.long_name) ||
        !put_double(d, axis.variable, "resolution", axis.resolution) ||
        !put_double(d, axis.variable, "origin_offset", axis.offset))
      return False;
  }
  return True;
}

// Step 7: the stored type and the fill
Boolean choose_type_and_fill(definition &d) {
  d.storage = choose_storage(d.header);
  if (d.storage == nullptr) return False;
  d.fill = fill_value(d.header, *d.storage);
  d.header->nc_fill_value = d.fill;
  return True;
}

// Step 8: the name of the data variable, "Data" unless the header has one
Boolean name_data_variable(definition &d) {
  raster_header *header = d.header;
  if (has_text(header->netcdf_variable_name)) return True;
  char *name = strdup("Data");
  if (name == nullptr) return report_memory(FUNCTION, "variable name");
  free(header->netcdf_variable_name);
  header->netcdf_variable_name = name;
  return True;
}

// Step 9: the data variable, deflated and chunked one row per chunk
Boolean define_data_variable(definition &d) {
  raster_header *header = d.header;
  int status;
  int data_dims[2] = {d.lat_dim, d.lon_dim};
  if ((status = nc_def_var(d.id, header->netcdf_variable_name, d.storage->netcdf, 2, data_dims,
                           &header->nc_data_id)) != NC_NOERR)
    return netcdf_failure(d, status, VARIABLE_ERROR, header->netcdf_variable_name);
  if ((status = nc_def_var_deflate(d.id, header->nc_data_id, d.storage->data_type != 1 ? 1 : 0, 1,
                                   1)) != NC_NOERR)
    return netcdf_failure(d, status, "Unable to set netCDF deflate behavior in %s\n%s", nullptr);
  size_t chunks[2] = {1, d.columns};
  if ((status = nc_def_var_chunking(d.id, header->nc_data_id, NC_CHUNKED, chunks)) != NC_NOERR)
    return netcdf_failure(d, status, "Unable to set netCDF chunking size in %s\n%s", nullptr);
  return True;
}

// Step 10: the fill, the no-data value and the scaling
Boolean describe_values(definition &d) {
  raster_header *header = d.header;
  int status = put_fill_value(d.id, header->nc_data_id, d.storage->netcdf, d.fill);
  if (status != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 767, "Unable to add attribute %s in %s\n%s", "_FillValue",
                      d.path, nc_strerror(status));
  }
  return put_double(d, header->nc_data_id, "no_data_value", header->no_data_value) &&
         put_double(d, header->nc_data_id, "scale_factor", header->slope) &&
         put_double(d, header->nc_data_id, "add_offset", header->intercept);
}

// Step 11: the grid mapping.  A raster that is not georeferenced gets neither
// crs nor grid_mapping: the header read takes a grid_mapping for a
// georeferenced raster (and then needs horizontal_datum), and the header
// update requires it to be absent exactly when the raster is not
// georeferenced.
Boolean define_grid_mapping(definition &d) {
  raster_header *header = d.header;
  if (!header->geographically_corrected) return True;
  int crs_var;
  int status = nc_def_var(d.id, "crs", NC_INT, 0, nullptr, &crs_var);
  if (status != NC_NOERR) return netcdf_failure(d, status, VARIABLE_ERROR, "crs");
  if (!write_netcdf_header_01(d.id, header->nc_data_id, "grid_mapping", "crs") ||
      !write_netcdf_header_01(d.id, crs_var, "grid_mapping_name", "latitude_longitude") ||
      !put_double(d, crs_var, "longitude_of_prime_meridian", 0.0) ||
      !write_netcdf_header_01(d.id, crs_var, "horizontal_datum", header->horizontal_datum))
    return False;
  const char *datum = header->horizontal_datum;
  if (!has_text(datum) || strcmp(datum, NOT_APPLICABLE) == 0) return True;
  if (strcmp(datum, "WGS84") != 0) {
    return report_cut(-1, FUNCTION, 0, 767, "Unsupported or undefined datum in %s", d.path);
  }
  return put_double(d, crs_var, "semi_major_axis", WGS84_SEMI_MAJOR_AXIS) &&
         put_double(d, crs_var, "semi_minor_axis", WGS84_SEMI_MINOR_AXIS) &&
         put_double(d, crs_var, "inverse_flattening", WGS84_INVERSE_FLATTENING);
}

// Step 12: the creation lines of comment and history, and the format version
Boolean write_creation(definition &d) {
  raster_header *header = d.header;
  double created;
  char created_text[32];
  if (!to_double_datetime(
          static_cast<int16_t>(header->created_year), static_cast<int8_t>(header->created_month),
          static_cast<int8_t>(header->created_day), static_cast<int8_t>(header->created_hour),
          static_cast<int8_t>(header->created_minute), static_cast<int8_t>(header->created_second),
          &created) ||
      !dttoascii(created, created_text))
    return False;
  std::string comment, history;
  try {
    comment = std::string(created_text) + " UTC created comment: " +
              (has_text(header->created_by_module_comment) ? header->created_by_module_comment
                                                           : NOT_APPLICABLE);
  } catch (const std::bad_alloc &) {
    return report_memory(FUNCTION, "comment string");
  }
  try {
    history = std::string(created_text) + " UTC created by module: " +
              (has_text(header->created_by_module) ? header->created_by_module : NOT_APPLICABLE);
  } catch (const std::bad_alloc &) {
    return report_memory(FUNCTION, "history string");
  }
  return write_netcdf_header_01(d.id, NC_GLOBAL, "comment", comment.c_str()) &&
         write_netcdf_header_01(d.id, NC_GLOBAL, "history", history.c_str()) &&
         write_netcdf_header_01(d.id, NC_GLOBAL, "format_version",
                                format_version_text(header).c_str());
}

}  // namespace file_definition

}  // namespace

Boolean open_raster_file_01(raster_header *header) {
  using namespace file_definition;
  definition d(header);
  Boolean (*const steps[])(definition &) = {
      define_dimensions,            // step 1
      define_coordinate_variables,  // step 2
      enter_data_mode,              // step 3
      place_latitudes,              // step 4
      place_longitudes,             // step 4
      reenter_define_mode,          // step 5
      describe_coordinates,         // step 6
      choose_type_and_fill,         // step 7
      name_data_variable,           // step 8
      define_data_variable,         // step 9
      describe_values,              // step 10
      define_grid_mapping,          // step 11
      write_creation,               // step 12
  };
  for (auto step : steps)
    if (!step(d)) return False;
  // Step 13: still in define mode; the first row written or the close ends it
  return True;
}

// ---------------------------------------------------------------------------
// read_netcdf_raster: system row `row` into data, in data units.
// ---------------------------------------------------------------------------
Boolean read_netcdf_raster(int32_t row, raster_header *header) {
  static const char FUNCTION[] = "read_netcdf_raster";
  if (!header->netcdf) {
    return report_failure_format(-1, FUNCTION, 1, "Data file is not a NetCDF file");
  }
  if (row < 0 || row >= header->number_of_rows) {
    return report_failure_format(-1, FUNCTION, row < 0 ? 1 : 2,
                                 "Invalid row index of %ld (max %ld)", static_cast<long>(row),
                                 static_cast<long>(header->number_of_rows));
  }

  const int32_t index = file_row(header, row);
  size_t start[2] = {static_cast<size_t>(index), 0};
  size_t count[2] = {1, static_cast<size_t>(header->number_of_columns)};
  // A header that was never opened has no row buffer: let it fail as an
  // invalid request rather than hand the library a null buffer.
  int status = header->data ? nc_get_vara_double(header->nc_file_id, header->nc_data_id, start,
                                                 count, header->data)
                            : NC_EINVAL;
  if (status != NC_NOERR) {
    return report_cut(-1, FUNCTION, 1, 511, "Unable to read row index of %ld (max %ld)\n%s",
                      static_cast<long>(index), static_cast<long>(header->number_of_rows),
                      nc_strerror(status));
  }

  const double fill = header->nc_fill_value;
  const double no_data = header->no_data_value;
  const bool is_scaled = scaled(header);
  if (fill == no_data && !is_scaled) return True;
  double *data = header->data;
  const int32_t columns = header->number_of_columns;
  if (is_scaled) {
    const double slope = header->slope, intercept = header->intercept;
    for (int32_t c = 0; c < columns; c++)
      data[c] = data[c] == fill ? no_data : data[c] * slope + intercept;
  } else {
    for (int32_t c = 0; c < columns; c++)
      if (data[c] == fill) data[c] = no_data;
  }
  return True;
}

// ---------------------------------------------------------------------------
// write_netcdf_raster: data as system row `row`, through the conversion row.
// ---------------------------------------------------------------------------
Boolean write_netcdf_raster(int32_t row, raster_header *header) {
  static const char FUNCTION[] = "write_netcdf_raster";
  if (!header->netcdf) {
    return report_failure_format(-1, FUNCTION, 0, "Unable to write NetCDF row to non-NetCDF file");
  }
  if (row < 0 || row >= header->number_of_rows) {
    return report_failure_format(-1, FUNCTION, 0, "Row %ld out of range (number of rows: %ld)",
                                 static_cast<long>(row), static_cast<long>(header->number_of_rows));
  }
  if (header->data == nullptr || header->row == nullptr) {
    return report_cut(-1, FUNCTION, 0, 511, "Unable to place values in data array in %s\n%s",
                      path_of(header), nc_strerror(NC_EINVAL));
  }

  // --- Convert to stored numbers ---
  const double fill = header->nc_fill_value;
  const double no_data = header->no_data_value;
  const double slope = header->slope, intercept = header->intercept;
  const bool is_scaled = scaled(header);
  const bool integer = header->data_type != 1;
  const double *data = header->data;
  double *stored = static_cast<double *>(header->row);
  const int32_t columns = header->number_of_columns;
  for (int32_t c = 0; c < columns; c++) {
    double value = data[c];
    if (value == no_data) {
      stored[c] = fill;
      continue;
    }
    if (is_scaled) value = (value - intercept) / slope;
    stored[c] = integer ? rint(value) : value;
  }

  // --- Leave define mode (already in data mode is fine) ---
  int status = nc_enddef(header->nc_file_id);
  if (status != NC_NOERR && status != NC_ENOTINDEFINE) {
    return report_cut(-1, FUNCTION, 0, 511, "Unable to change to data mode for %s\n%s",
                      path_of(header), nc_strerror(status));
  }

  // --- Write the file row ---
  size_t start[2] = {static_cast<size_t>(file_row(header, row)), 0};
  size_t count[2] = {1, static_cast<size_t>(columns)};
  status = nc_put_vara_double(header->nc_file_id, header->nc_data_id, start, count, stored);
  if (status != NC_NOERR) {
    return report_cut(-1, FUNCTION, 0, 511, "Unable to place values in data array in %s\n%s",
                      path_of(header), nc_strerror(status));
  }
  return True;
}
