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
  const char *function = "open_raster_file_01";
  if (const raster_internal::cell_type *type =
          raster_internal::find_cell_type(header->data_type, header->data_bytes_per_pixel))
    return type;
  const int bits = 8 * header->data_bytes_per_pixel;
  switch (header->data_type) {
    case -1:
      report_cut(-1, function, 0, 767, "Unsupported %d bits per pixel integer type in %s", bits,
                 path_of(header));
      break;
    case 0:
      report_cut(-1, function, 0, 767, "Unsupported %d bits per pixel unsigned integer type in %s",
                 bits, path_of(header));
      break;
    case 1:
      report_cut(-1, function, 0, 767, "Unsupported %d bits per pixel float type in %s", bits,
                 path_of(header));
      break;
    default:
      report_cut(-1, function, 0, 767, "Unknown or unsupported data type in %s", path_of(header));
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
  const char *function = "write_netcdf_header_01";
  const char *value = has_text(attribute_string) ? attribute_string : NOT_APPLICABLE;

  nc_type type = NC_CHAR;
  int status = nc_inq_atttype(nc_file_id, nc_variable_id, attribute_name, &type);
  if (status == NC_ENOTATT) {
    type = NC_CHAR;
  } else if (status != NC_NOERR) {
    return report_cut(-1, function, 0, 255, "Unable to get attribute \"%s\" information\n%s",
                      attribute_name, nc_strerror(status));
  }

  if (type == NC_CHAR) {
    status = nc_put_att_text(nc_file_id, nc_variable_id, attribute_name, strlen(value), value);
    if (status != NC_NOERR) {
      return report_cut(-1, function, 1, 255, "Unable to place attribute \"%s\" information\n%s",
                        attribute_name, nc_strerror(status));
    }
    return True;
  }
  if (type == NC_STRING) {
    status = nc_put_att_string(nc_file_id, nc_variable_id, attribute_name, 1, &value);
    if (status != NC_NOERR) {
      return report_cut(-1, function, 2, 255, "Unable to place attribute \"%s\" information\n%s",
                        attribute_name, nc_strerror(status));
    }
    return True;
  }
  return report_cut(-1, function, 0, 255, "Unsupported text type encountered for attribute \"%s\"",
                    attribute_name);
}

// ---------------------------------------------------------------------------
// open_raster_file_01: defines a file just created by open_raster_file.
// Leaves the file in define mode with nc_data_id set; the file itself is the
// caller's to close or remove on failure.
// ---------------------------------------------------------------------------
Boolean open_raster_file_01(raster_header *header) {
  const char *function = "open_raster_file_01";
  const int id = header->nc_file_id;
  const char *path = path_of(header);
  const grid g = grid_of(header);
  const size_t rows = header->number_of_rows > 0 ? static_cast<size_t>(header->number_of_rows) : 0;
  const size_t columns =
      header->number_of_columns > 0 ? static_cast<size_t>(header->number_of_columns) : 0;
  int status;

  auto netcdf_failure = [&](const char *format, const char *object) -> Boolean {
    if (object) return report_cut(-1, function, 0, 767, format, object, path, nc_strerror(status));
    return report_cut(-1, function, 0, 767, format, path, nc_strerror(status));
  };

  // --- 1. Dimensions ---
  int lat_dim, lon_dim, nv_dim;
  const char *dimension_error = "Unable to define dimension \"%s\" in %s\n%s";
  if ((status = nc_def_dim(id, "lat", rows, &lat_dim)) != NC_NOERR)
    return netcdf_failure(dimension_error, "lat");
  if ((status = nc_def_dim(id, "lon", columns, &lon_dim)) != NC_NOERR)
    return netcdf_failure(dimension_error, "lon");
  if ((status = nc_def_dim(id, "nv", 2, &nv_dim)) != NC_NOERR)
    return netcdf_failure(dimension_error, "nv");

  // --- 2. Coordinate and bounds variables ---
  const char *variable_error = "Unable to define variable \"%s\" in %s\n%s";
  int lat_var, lon_var, lat_bounds_var, lon_bounds_var;
  int lat_bounds_dims[2] = {lat_dim, nv_dim};
  int lon_bounds_dims[2] = {lon_dim, nv_dim};
  if ((status = nc_def_var(id, "lat", NC_DOUBLE, 1, &lat_dim, &lat_var)) != NC_NOERR)
    return netcdf_failure(variable_error, "lat");
  if ((status = nc_def_var(id, "lon", NC_DOUBLE, 1, &lon_dim, &lon_var)) != NC_NOERR)
    return netcdf_failure(variable_error, "lon");
  if ((status = nc_def_var(id, "lat_bounds", NC_DOUBLE, 2, lat_bounds_dims, &lat_bounds_var)) !=
      NC_NOERR)
    return netcdf_failure(variable_error, "lat_bounds");
  if ((status = nc_def_var(id, "lon_bounds", NC_DOUBLE, 2, lon_bounds_dims, &lon_bounds_var)) !=
      NC_NOERR)
    return netcdf_failure(variable_error, "lon_bounds");

  // --- 3. Data mode for the coordinate values ---
  if ((status = nc_enddef(id)) != NC_NOERR)
    return netcdf_failure("Unable to change to data mode for %s\n%s", nullptr);

  // --- 4. Centres and bounds: each bounds row holds first the edge shared
  // with the previous file row, then the edge shared with the next ---
  {
    std::vector<double> centres, first_edges, second_edges;
    const double half_y = g.y_resolution / 2.0;
    try {
      centres.resize(rows);
    } catch (const std::bad_alloc &) {
      return report_memory(function, "latitude array");
    }
    try {
      first_edges.resize(rows);
    } catch (const std::bad_alloc &) {
      return report_memory(function, "latitude upper bounds array");
    }
    try {
      second_edges.resize(rows);
    } catch (const std::bad_alloc &) {
      return report_memory(function, "latitude lower bounds array");
    }
    for (size_t i = 0; i < rows; i++) {
      int32_t system_row =
          header->north_to_south ? static_cast<int32_t>(i) : static_cast<int32_t>(rows - 1 - i);
      centres[i] = row_centre(g, system_row);
      first_edges[i] = header->north_to_south ? centres[i] + half_y : centres[i] - half_y;
      second_edges[i] = header->north_to_south ? centres[i] - half_y : centres[i] + half_y;
    }
    size_t start[2] = {0, 0};
    size_t count[2] = {rows, 1};
    if ((status = nc_put_var_double(id, lat_var, centres.data())) != NC_NOERR)
      return netcdf_failure("Unable to place values in variable \"%s\" in %s\n%s", "lat");
    if ((status = nc_put_vara_double(id, lat_bounds_var, start, count, first_edges.data())) !=
        NC_NOERR)
      return netcdf_failure("Unable to place values in variable \"%s\" in %s\n%s", "lat_bounds");
    start[1] = 1;
    if ((status = nc_put_vara_double(id, lat_bounds_var, start, count, second_edges.data())) !=
        NC_NOERR)
      return netcdf_failure("Unable to place values in variable \"%s\" in %s\n%s", "lat_bounds");
  }
  {
    std::vector<double> centres, west_edges, east_edges;
    const double half_x = g.x_resolution / 2.0;
    try {
      centres.resize(columns);
    } catch (const std::bad_alloc &) {
      return report_memory(function, "longitude array");
    }
    try {
      west_edges.resize(columns);
    } catch (const std::bad_alloc &) {
      return report_memory(function, "longitude upper bounds array");
    }
    try {
      east_edges.resize(columns);
    } catch (const std::bad_alloc &) {
      return report_memory(function, "longitude lower bounds array");
    }
    for (size_t j = 0; j < columns; j++) {
      centres[j] = column_centre(g, static_cast<int32_t>(j));
      west_edges[j] = centres[j] - half_x;
      east_edges[j] = centres[j] + half_x;
    }
    size_t start[2] = {0, 0};
    size_t count[2] = {columns, 1};
    if ((status = nc_put_var_double(id, lon_var, centres.data())) != NC_NOERR)
      return netcdf_failure("Unable to place values in variable \"%s\" in %s\n%s", "lon");
    if ((status = nc_put_vara_double(id, lon_bounds_var, start, count, west_edges.data())) !=
        NC_NOERR)
      return netcdf_failure("Unable to place values in variable \"%s\" in %s\n%s", "lon_bounds");
    start[1] = 1;
    if ((status = nc_put_vara_double(id, lon_bounds_var, start, count, east_edges.data())) !=
        NC_NOERR)
      return netcdf_failure("Unable to place values in variable \"%s\" in %s\n%s", "lon_bounds");
  }

  // --- 5. Back to define mode ---
  if ((status = nc_redef(id)) != NC_NOERR)
    return netcdf_failure("Unable to change to define mode for %s\n%s", nullptr);

  // --- 6. Attributes of the coordinate variables ---
  auto put_double = [&](int variable, const char *name, double value) -> Boolean {
    status = nc_put_att_double(id, variable, name, NC_DOUBLE, 1, &value);
    if (status == NC_NOERR) return True;
    return report_cut(-1, function, 0, 767, "Unable to add attribute %s in %s\n%s", name, path,
                      nc_strerror(status));
  };
  struct axis_attributes {
    int variable;
    const char *bounds, *long_name, *units;
    double resolution, offset;
  } axes[2] = {
      {lat_var, "lat_bounds", "latitude", "degrees_north", g.y_resolution, g.y_offset},
      {lon_var, "lon_bounds", "longitude", "degrees_east", g.x_resolution, g.x_offset},
  };
  for (const axis_attributes &axis : axes) {
    if (!write_netcdf_header_01(id, axis.variable, "bounds", axis.bounds) ||
        !write_netcdf_header_01(id, axis.variable, "long_name", axis.long_name) ||
        !write_netcdf_header_01(id, axis.variable, "units", axis.units) ||
        !write_netcdf_header_01(id, axis.variable, "standard_name", axis.long_name) ||
        !put_double(axis.variable, "resolution", axis.resolution) ||
        !put_double(axis.variable, "origin_offset", axis.offset))
      return False;
  }

  // --- 7. Stored type and fill ---
  const raster_internal::cell_type *storage = choose_storage(header);
  if (storage == nullptr) return False;
  const double fill = fill_value(header, *storage);
  header->nc_fill_value = fill;

  // --- 8. Name of the data variable ---
  if (!has_text(header->netcdf_variable_name)) {
    char *name = strdup("Data");
    if (name == nullptr) return report_memory(function, "variable name");
    free(header->netcdf_variable_name);
    header->netcdf_variable_name = name;
  }

  // --- 9. Data variable, deflated and chunked one row per chunk ---
  int data_dims[2] = {lat_dim, lon_dim};
  if ((status = nc_def_var(id, header->netcdf_variable_name, storage->netcdf, 2, data_dims,
                           &header->nc_data_id)) != NC_NOERR)
    return netcdf_failure(variable_error, header->netcdf_variable_name);
  if ((status = nc_def_var_deflate(id, header->nc_data_id, storage->data_type != 1 ? 1 : 0, 1,
                                   1)) != NC_NOERR)
    return netcdf_failure("Unable to set netCDF deflate behavior in %s\n%s", nullptr);
  size_t chunks[2] = {1, columns};
  if ((status = nc_def_var_chunking(id, header->nc_data_id, NC_CHUNKED, chunks)) != NC_NOERR)
    return netcdf_failure("Unable to set netCDF chunking size in %s\n%s", nullptr);

  // --- 10. Fill, no-data value and scaling ---
  if ((status = put_fill_value(id, header->nc_data_id, storage->netcdf, fill)) != NC_NOERR) {
    return report_cut(-1, function, 0, 767, "Unable to add attribute %s in %s\n%s", "_FillValue",
                      path, nc_strerror(status));
  }
  if (!put_double(header->nc_data_id, "no_data_value", header->no_data_value) ||
      !put_double(header->nc_data_id, "scale_factor", header->slope) ||
      !put_double(header->nc_data_id, "add_offset", header->intercept))
    return False;

  // --- 11. Grid mapping.  A raster that is not georeferenced gets neither
  // crs nor grid_mapping: the header read takes a grid_mapping for a
  // georeferenced raster (and then needs horizontal_datum), and the header
  // update requires it to be absent exactly when the raster is not
  // georeferenced ---
  if (header->geographically_corrected) {
    int crs_var;
    if ((status = nc_def_var(id, "crs", NC_INT, 0, nullptr, &crs_var)) != NC_NOERR)
      return netcdf_failure(variable_error, "crs");
    if (!write_netcdf_header_01(id, header->nc_data_id, "grid_mapping", "crs") ||
        !write_netcdf_header_01(id, crs_var, "grid_mapping_name", "latitude_longitude") ||
        !put_double(crs_var, "longitude_of_prime_meridian", 0.0) ||
        !write_netcdf_header_01(id, crs_var, "horizontal_datum", header->horizontal_datum))
      return False;
    const char *datum = header->horizontal_datum;
    if (has_text(datum) && strcmp(datum, NOT_APPLICABLE) != 0) {
      if (strcmp(datum, "WGS84") != 0) {
        return report_cut(-1, function, 0, 767, "Unsupported or undefined datum in %s", path);
      }
      if (!put_double(crs_var, "semi_major_axis", 6378137.0) ||
          !put_double(crs_var, "semi_minor_axis", 6356752.314245) ||
          !put_double(crs_var, "inverse_flattening", 298.257223563))
        return False;
    }
  }

  // --- 12. Creation lines of comment and history, format version ---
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
    return report_memory(function, "comment string");
  }
  try {
    history = std::string(created_text) + " UTC created by module: " +
              (has_text(header->created_by_module) ? header->created_by_module : NOT_APPLICABLE);
  } catch (const std::bad_alloc &) {
    return report_memory(function, "history string");
  }
  if (!write_netcdf_header_01(id, NC_GLOBAL, "comment", comment.c_str()) ||
      !write_netcdf_header_01(id, NC_GLOBAL, "history", history.c_str()) ||
      !write_netcdf_header_01(id, NC_GLOBAL, "format_version", format_version_text(header).c_str()))
    return False;

  // --- 13. Still in define mode: the first row written or the close ends it ---
  return True;
}

// ---------------------------------------------------------------------------
// read_netcdf_raster: system row `row` into data, in data units.
// ---------------------------------------------------------------------------
Boolean read_netcdf_raster(int32_t row, raster_header *header) {
  const char *function = "read_netcdf_raster";
  if (!header->netcdf) {
    return report_failure_format(-1, function, 1, "Data file is not a NetCDF file");
  }
  if (row < 0 || row >= header->number_of_rows) {
    return report_failure_format(-1, function, row < 0 ? 1 : 2,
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
    return report_cut(-1, function, 1, 511, "Unable to read row index of %ld (max %ld)\n%s",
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
  const char *function = "write_netcdf_raster";
  if (!header->netcdf) {
    return report_failure_format(-1, function, 0, "Unable to write NetCDF row to non-NetCDF file");
  }
  if (row < 0 || row >= header->number_of_rows) {
    return report_failure_format(-1, function, 0, "Row %ld out of range (number of rows: %ld)",
                                 static_cast<long>(row), static_cast<long>(header->number_of_rows));
  }
  if (header->data == nullptr || header->row == nullptr) {
    return report_cut(-1, function, 0, 511, "Unable to place values in data array in %s\n%s",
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
    return report_cut(-1, function, 0, 511, "Unable to change to data mode for %s\n%s",
                      path_of(header), nc_strerror(status));
  }

  // --- Write the file row ---
  size_t start[2] = {static_cast<size_t>(file_row(header, row)), 0};
  size_t count[2] = {1, static_cast<size_t>(columns)};
  status = nc_put_vara_double(header->nc_file_id, header->nc_data_id, start, count, stored);
  if (status != NC_NOERR) {
    return report_cut(-1, function, 0, 511, "Unable to place values in data array in %s\n%s",
                      path_of(header), nc_strerror(status));
  }
  return True;
}
