// Outline smoothing: every basin outline with pixels in a window of the
// working basin raster gets its right-angle turns cut by a diagonal from
// 0.495 of a pixel before the corner to 0.495 of a pixel after it, or kept,
// as the four pixels around the corner say.  The corner is recomputed from
// the approach point before it, which the smoothing never moves, so that
// smoothing an outline again gives the same outline.  Strings and extents
// are rewritten in place in the working vector files.
#include "delineate_internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

const char FUNCTION[] = "pretty_basin";

enum { NORTH = 1, EAST = 3, SOUTH = 5, WEST = 7 };

// The index's entries for one identifier lie together, in file order: the
// first live record among them is the one a rewind and search would find.
Boolean find_object(uint32_t *index, uint32_t id, vector_object_header *record) {
  const uint32_t count = basin_header.number_of_objects;
  uint32_t lower = 0, upper = count;
  while (lower < upper) {
    const uint32_t middle = lower + (upper - lower) / 2;
    if (index[2 * middle] < id)
      lower = middle + 1;
    else
      upper = middle;
  }
  for (uint32_t k = lower; k < count && index[2 * k] == id; ++k) {
    basin_header.next_object_number = 0;
    basin_header.next_object_offset = index[2 * k + 1];
    if (!read_object_header(VECTOR_RECORD_NEXT, 0, record, &basin_header)) return False;
    if (record->status_flag != BASIN_DELETED && record->object_identifier == id) return True;
  }
  // Not in the index: the search reports it in its own words.
  return read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, &basin_header) &&
         read_object_header(VECTOR_RECORD_FIND, id, record, &basin_header);
}

// Whether a turn is cut, by the four cells round its corner and g, the
// number of distinct values among them.
bool cut_turn(int incoming, int outgoing, int16_t nw, int16_t ne, int16_t sw, int16_t se, int g,
              int16_t id) {
  if (g == 2) return true;
  if (incoming == NORTH && outgoing == EAST) return g == 3 && sw == ne;
  if (incoming == SOUTH && outgoing == WEST) return g == 3 && ne == sw;
  if (incoming == EAST && outgoing == SOUTH) return g == 3 && se == nw;
  if (incoming == WEST && outgoing == NORTH) return g == 3 && nw == se;
  if (incoming == NORTH && outgoing == WEST) return ne != id && nw == id && se == id;
  if (incoming == SOUTH && outgoing == EAST) return sw != id && se == id && nw == id;
  if (incoming == EAST && outgoing == NORTH) return se != id && sw == id && ne == id;
  if (incoming == WEST && outgoing == SOUTH) return nw != id && ne == id && sw == id;
  return false;
}

// The grid index of a coordinate on a pixel edge: the offset from the
// benchmark in pixels plus one half, nudged half a pixel when it falls on a
// whole number, then truncated.
int32_t edge_index(double benchmark_index, double offset_pixels) {
  double c = benchmark_index + offset_pixels + 0.5;
  const double f = std::fmod(c, 1.0);
  const double d = f < 0.5 ? f : 1 - f;
  if (compare_doubles(d, 0, -1)) c += 0.5;
  return static_cast<int32_t>(c);
}

}  // namespace

int32_t pretty_basin_01(double x, raster_header *header) {
  if (x < header->benchmark_x_axis_coordinate)
    return edge_index(header->benchmark_column,
                      -(header->benchmark_x_axis_coordinate - x) / header->x_axis_resolution);
  return edge_index(header->benchmark_column,
                    (x - header->benchmark_x_axis_coordinate) / header->x_axis_resolution);
}

int32_t pretty_basin_02(double y, raster_header *header) {
  if (y > header->benchmark_y_axis_coordinate)
    return edge_index(header->benchmark_row,
                      -(y - header->benchmark_y_axis_coordinate) / header->y_axis_resolution);
  return edge_index(header->benchmark_row,
                    (header->benchmark_y_axis_coordinate - y) / header->y_axis_resolution);
}

Boolean pretty_basin(double min_lon, double max_lon, double min_lat, double max_lat) {
  // Step 1: preconditions
  if (!basin_entry_checks(FUNCTION)) return False;

  raster_header *raster = &basin_raster_header;
  cell_map<int16_t> map;
  std::vector<uint32_t> identifiers;
  uint32_t *index = nullptr;
  vector_object_header record;
  read_object_header(VECTOR_RECORD_INIT, 0, &record, nullptr);
  auto release = [&]() {
    map.release();
    std::vector<uint32_t>().swap(identifiers);
    index_vector(VECTOR_INDEX_FREE, &basin_header, &index, 0);
    read_object_header(VECTOR_RECORD_RELEASE, 0, &record, nullptr);
  };
  auto fail = [&]() {
    release();
    fatal_error = 1;
    return False;
  };
  auto fail_with = [&](int32_t code, const char *text, int32_t id) {
    report_failure(code, text, FUNCTION, id);
    return fail();
  };

  // Step 2: the window
  const int32_t first_column = x_to_column(min_lon, raster) - 1;
  const int32_t last_column = x_to_column(max_lon, raster) + 1;
  const int32_t first_row = y_to_row(max_lat, raster) - 1;
  const int32_t last_row = y_to_row(min_lat, raster) + 1;
  auto inside = [](int32_t value, int32_t count) { return value >= 0 && value < count; };
  if (!inside(first_column, raster->number_of_columns))
    return fail_with(-1, "Serious programming error", 1);
  if (!inside(first_row, raster->number_of_rows))
    return fail_with(-1, "Serious programming error", 2);
  if (!inside(last_column, raster->number_of_columns))
    return fail_with(-1, "Serious programming error", 3);
  if (!inside(last_row, raster->number_of_rows))
    return fail_with(-1, "Serious programming error", 4);
  if (last_column < first_column) return fail_with(-1, "Serious programming error", 5);
  if (last_row < first_row) return fail_with(-1, "Serious programming error", 6);

  // Step 3: the cell map
  const int64_t width = static_cast<int64_t>(last_column) - first_column + 1;
  const int64_t height = static_cast<int64_t>(last_row) - first_row + 1;
  const int16_t no_data = static_cast<int16_t>(raster->no_data_value);
  if (!map.allocate(static_cast<size_t>(width * height)))
    return fail_with(300, "raster basin map", 0);
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (!read_raster_columns(row, first_column, last_column, raster)) return fail();
    int16_t *cells = &map[static_cast<size_t>((row - first_row) * width)];
    for (int32_t column = first_column; column <= last_column; ++column) {
      const double value = raster->data[column];
      cells[column - first_column] =
          value == raster->no_data_value
              ? no_data
              : static_cast<int16_t>(std::abs(static_cast<int32_t>(value)));
    }
  }
  auto cell = [&](int32_t column, int32_t row) {
    return map[static_cast<size_t>((row - first_row) * width + (column - first_column))];
  };

  // Step 4: the identifiers, in the order met
  try {
    identifiers.reserve(256);
  } catch (const std::bad_alloc &) {
    return fail_with(300, "object identifiers", 1);
  }
  std::vector<bool> listed(65536, false);
  for (size_t i = 0; i < map.size(); ++i) {
    const int16_t value = map[i];
    if (value == no_data || static_cast<int64_t>(value) == target_edit_basin) continue;
    const uint16_t key = static_cast<uint16_t>(value);
    if (listed[key]) continue;
    listed[key] = true;
    try {
      identifiers.push_back(static_cast<uint32_t>(value));
    } catch (const std::bad_alloc &) {
      return fail_with(300, "object identifiers", 2);
    }
  }

  // Step 5: each outline, found through one index of the layer's objects
  if (!identifiers.empty() && !index_vector(VECTOR_INDEX_BUILD, &basin_header, &index, 0))
    return fail();
  const double half_x = 0.495 * raster->x_axis_resolution;
  const double half_y = 0.495 * raster->y_axis_resolution;
  for (uint32_t id : identifiers) {
    if (!find_object(index, id, &record)) return fail();
    if (record.number_of_vertices_strings != 1)
      return fail_with(-1, "Serious programming error", 7);
    if (!read_object(&record, &basin_header)) return fail();
    if (basin_header.number_shared_objects < 1)
      return fail_with(-1, "Serious programming error", 8);
    const int32_t n = record.number_of_string_vertices[0];
    double *v = basin_header.object_vertices;
    if (n < 4 || basin_header.object_number_of_vertices[0] < 4)
      return fail_with(-1, "Serious programming error", 9);
    if (v[0] != v[2 * (n - 1)] || v[1] != v[2 * (n - 1) + 1])
      return fail_with(-1, "Serious programming error", 10);

    double west = DBL_MAX, east = -DBL_MAX, south = DBL_MAX, north = -DBL_MAX;
    const int32_t turns = n % 2 == 1 ? n / 2 : n / 2 - 1;
    const int16_t object_id = static_cast<int16_t>(id);
    for (int32_t k = 1; k <= turns; ++k) {
      // Step 6: one turn
      double *P = v + 2 * (2 * k - 2);
      double *A = v + 2 * (2 * k - 1);
      double *B = v + 2 * (2 * k);
      const double *N = v + 2 * (n % 2 == 1 && k == turns ? 1 : 2 * k + 1);
      int incoming;
      if (compare_doubles(A[0], P[0], -1))
        incoming = A[1] > P[1] ? NORTH : SOUTH;
      else
        incoming = A[0] > P[0] ? EAST : WEST;
      double kx = A[0], ky = A[1];
      switch (incoming) {
        case NORTH:
          ky += half_y;
          break;
        case SOUTH:
          ky -= half_y;
          break;
        case EAST:
          kx += half_x;
          break;
        default:
          kx -= half_x;
          break;
      }
      int outgoing;
      if (incoming == NORTH || incoming == SOUTH)
        outgoing = N[0] > B[0] ? EAST : WEST;
      else
        outgoing = N[1] > B[1] ? NORTH : SOUTH;

      const int32_t c = pretty_basin_01(kx, raster);
      const int32_t r = pretty_basin_02(ky, raster);
      if (c >= first_column + 1 && c <= last_column && r >= first_row + 1 && r <= last_row) {
        const int16_t nw = cell(c - 1, r - 1), ne = cell(c, r - 1), sw = cell(c - 1, r),
                      se = cell(c, r);
        int g = 1;
        if (ne != nw) ++g;
        if (sw != nw && sw != ne) ++g;
        if (se != nw && se != ne && se != sw) ++g;
        if (cut_turn(incoming, outgoing, nw, ne, sw, se, g, object_id)) {
          B[0] = kx;
          B[1] = ky;
          switch (outgoing) {
            case NORTH:
              B[1] += half_y;
              break;
            case SOUTH:
              B[1] -= half_y;
              break;
            case EAST:
              B[0] += half_x;
              break;
            default:
              B[0] -= half_x;
              break;
          }
        } else {
          B[0] = kx;
          B[1] = ky;
        }
      }
      for (const double *point : {static_cast<const double *>(A), static_cast<const double *>(B)}) {
        west = std::min(west, point[0]);
        east = std::max(east, point[0]);
        south = std::min(south, point[1]);
        north = std::max(north, point[1]);
      }
    }
    if (n % 2 == 1) {
      v[0] = v[2 * (n - 1)];
      v[1] = v[2 * (n - 1) + 1];
    }

    // The extent and the ring, in place
    const double extent[4] = {west, east, south, north};
    if (!write_big_endian_doubles(basin_header.object_file_desc,
                                  static_cast<uint64_t>(record.header_offset) + 9, extent, 4,
                                  basin_object_path, FUNCTION, "object extent"))
      return fail();
    if (!write_big_endian_doubles(basin_header.string_file_desc, record.vector_string_offset[0], v,
                                  2 * static_cast<int64_t>(n), basin_string_path, FUNCTION,
                                  "ring bytes"))
      return fail();
    if (west < basin_header.minimum_x_axis_coordinate)
      basin_header.minimum_x_axis_coordinate = west;
    if (south < basin_header.minimum_y_axis_coordinate)
      basin_header.minimum_y_axis_coordinate = south;
    if (east > basin_header.maximum_x_axis_coordinate)
      basin_header.maximum_x_axis_coordinate = east;
    if (north > basin_header.maximum_y_axis_coordinate)
      basin_header.maximum_y_axis_coordinate = north;
  }

  // Step 7
  if (!write_vector_header(basin_header_path, &basin_header)) return fail();
  release();
  target_edit_basin = 0;
  return True;
}
