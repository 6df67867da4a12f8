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

static const char FUNCTION[] = "pretty_basin";

enum { NORTH = 1, EAST = 3, SOUTH = 5, WEST = 7 };

// A cut's legs, in pixels: just short of half a pixel, so that the cuts at
// the two ends of a one-pixel edge never meet.
const double CUT_LEG = 0.495;

// The first live record of an identifier in file order: through the
// index when there is one (its entries for one identifier lie together, in
// file order), else by a search from the start, which finds the same.
Boolean find_object(uint32_t *index, uint32_t id, vector_object_header *record) {
  const uint32_t count = index != nullptr ? basin_header.number_of_objects : 0;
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
  // No index of its own: the object file's; not in the index: the
  // search, which reports a missing identifier in its own words
  if (index == nullptr) return find_outline_object(id, record, FUNCTION);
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

namespace {

// One smoothing call's window, its cell map, the identifiers met in it and
// the layer's object index.
struct smoothing_run {
  int32_t first_column = 0, last_column = 0, first_row = 0, last_row = 0;
  int64_t width = 0;
  int16_t no_data = 0;
  cell_map<int16_t> map;
  // The cells read: the map, or the delineation's shared window holding
  // the same values; rows follow each other stride cells on
  const int16_t *cells = nullptr;
  int64_t stride = 0;
  std::vector<uint32_t> identifiers;
  uint32_t *index = nullptr;
  vector_object_header record;
  // Half a pixel, a little less: the length of a cut's legs.
  double half_x = 0, half_y = 0;
  int16_t cell(int32_t column, int32_t row) const {
    return cells[static_cast<int64_t>(row - first_row) * stride + (column - first_column)];
  }
};

void release(smoothing_run &s) {
  s.map.release();
  std::vector<uint32_t>().swap(s.identifiers);
  index_vector(VECTOR_INDEX_FREE, &basin_header, &s.index, 0);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &s.record, nullptr);
}

// The one failure exit, after the step's report.
Boolean failure_exit(smoothing_run &s) {
  release(s);
  fatal_error = 1;
  return False;
}

// Step 2: the window
Boolean set_window(smoothing_run &s, double min_lon, double max_lon, double min_lat,
                   double max_lat) {
  raster_header *raster = &basin_raster_header;
  s.first_column = x_to_column(min_lon, raster) - 1;
  s.last_column = x_to_column(max_lon, raster) + 1;
  s.first_row = y_to_row(max_lat, raster) - 1;
  s.last_row = y_to_row(min_lat, raster) + 1;
  auto inside = [](int32_t value, int32_t count) { return value >= 0 && value < count; };
  const bool checks[] = {
      inside(s.first_column, raster->number_of_columns),
      inside(s.first_row, raster->number_of_rows),
      inside(s.last_column, raster->number_of_columns),
      inside(s.last_row, raster->number_of_rows),
      s.last_column >= s.first_column,
      s.last_row >= s.first_row,
  };
  for (int32_t k = 0; k < 6; ++k)
    if (!checks[k]) return report_failure(-1, "Serious programming error", FUNCTION, k + 1);
  return True;
}

// Step 3: the cell map
Boolean read_cell_map(smoothing_run &s) {
  raster_header *raster = &basin_raster_header;
  s.width = static_cast<int64_t>(s.last_column) - s.first_column + 1;
  const int64_t height = static_cast<int64_t>(s.last_row) - s.first_row + 1;
  s.no_data = static_cast<int16_t>(raster->no_data_value);
  if (shared_window_covers(s.first_row, s.last_row, s.first_column, s.last_column) &&
      shared_window_no_data() == s.no_data) {
    s.cells = shared_window_cells(s.first_row, s.first_column);
    s.stride = shared_window_stride();
    return True;
  }
  // The map below takes the working block
  shared_window_drop();
  if (!s.map.allocate(static_cast<size_t>(s.width * height)))
    return report_failure(300, "raster basin map", FUNCTION, 0);
  s.cells = s.map.data();
  s.stride = s.width;
  for (int32_t row = s.first_row; row <= s.last_row; ++row) {
    if (!read_raster_columns(row, s.first_column, s.last_column, raster)) return False;
    int16_t *cells = &s.map[static_cast<size_t>((row - s.first_row) * s.width)];
    for (int32_t column = s.first_column; column <= s.last_column; ++column) {
      const double value = raster->data[column];
      cells[column - s.first_column] =
          value == raster->no_data_value
              ? s.no_data
              : static_cast<int16_t>(std::abs(static_cast<int32_t>(value)));
    }
  }
  return True;
}

// Step 4: the identifiers, in the order met
Boolean list_identifiers(smoothing_run &s) {
  try {
    s.identifiers.reserve(256);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "object identifiers", FUNCTION, 1);
  }
  std::vector<bool> listed(65536, false);
  const int64_t height = static_cast<int64_t>(s.last_row) - s.first_row + 1;
  for (int64_t r = 0; r < height; ++r) {
    const int16_t *cells = s.cells + r * s.stride;
    for (int64_t c = 0; c < s.width; ++c) {
      const int16_t value = cells[c];
      if (value == s.no_data || static_cast<int64_t>(value) == target_edit_basin) continue;
      const uint16_t key = static_cast<uint16_t>(value);
      if (listed[key]) continue;
      listed[key] = true;
      try {
        s.identifiers.push_back(static_cast<uint32_t>(value));
      } catch (const std::bad_alloc &) {
        return report_failure(300, "object identifiers", FUNCTION, 2);
      }
    }
  }
  return True;
}

// Moves a point half a pixel (less a little) in a direction.
void move_half(const smoothing_run &s, int direction, double *x, double *y) {
  switch (direction) {
    case NORTH:
      *y += s.half_y;
      break;
    case SOUTH:
      *y -= s.half_y;
      break;
    case EAST:
      *x += s.half_x;
      break;
    default:
      *x -= s.half_x;
      break;
  }
}

// Step 6: one turn, the corner A between approach point P and B, with N
// the point after B; B moves.
void smooth_turn(const smoothing_run &s, int16_t object_id, const double *P, const double *A,
                 double *B, const double *N) {
  raster_header *raster = &basin_raster_header;
  int incoming;
  if (compare_doubles(A[0], P[0], -1))
    incoming = A[1] > P[1] ? NORTH : SOUTH;
  else
    incoming = A[0] > P[0] ? EAST : WEST;
  double kx = A[0], ky = A[1];
  move_half(s, incoming, &kx, &ky);
  int outgoing;
  if (incoming == NORTH || incoming == SOUTH)
    outgoing = N[0] > B[0] ? EAST : WEST;
  else
    outgoing = N[1] > B[1] ? NORTH : SOUTH;

  const int32_t c = pretty_basin_01(kx, raster);
  const int32_t r = pretty_basin_02(ky, raster);
  if (c < s.first_column + 1 || c > s.last_column || r < s.first_row + 1 || r > s.last_row) return;
  const int16_t nw = s.cell(c - 1, r - 1), ne = s.cell(c, r - 1), sw = s.cell(c - 1, r),
                se = s.cell(c, r);
  int g = 1;
  if (ne != nw) ++g;
  if (sw != nw && sw != ne) ++g;
  if (se != nw && se != ne && se != sw) ++g;
  B[0] = kx;
  B[1] = ky;
  if (cut_turn(incoming, outgoing, nw, ne, sw, se, g, object_id)) move_half(s, outgoing, B, B + 1);
}

// Step 5: one outline, found by its identifier, smoothed turn by turn and
// written back in place with its extent.
Boolean smooth_outline(smoothing_run &s, uint32_t id) {
  vector_object_header &record = s.record;
  if (!find_object(s.index, id, &record)) return False;
  if (record.number_of_vertices_strings != 1)
    return report_failure(-1, "Serious programming error", FUNCTION, 7);
  if (!read_object(&record, &basin_header)) return False;
  if (basin_header.number_shared_objects < 1)
    return report_failure(-1, "Serious programming error", FUNCTION, 8);
  const int32_t n = record.number_of_string_vertices[0];
  double *v = basin_header.object_vertices;
  if (n < 4 || basin_header.object_number_of_vertices[0] < 4)
    return report_failure(-1, "Serious programming error", FUNCTION, 9);
  if (v[0] != v[2 * (n - 1)] || v[1] != v[2 * (n - 1) + 1])
    return report_failure(-1, "Serious programming error", FUNCTION, 10);

  double west = DBL_MAX, east = -DBL_MAX, south = DBL_MAX, north = -DBL_MAX;
  const int32_t turns = n % 2 == 1 ? n / 2 : n / 2 - 1;
  const int16_t object_id = static_cast<int16_t>(id);
  for (int32_t k = 1; k <= turns; ++k) {
    const double *P = v + 2 * (2 * k - 2);
    const double *A = v + 2 * (2 * k - 1);
    double *B = v + 2 * (2 * k);
    const double *N = v + 2 * (n % 2 == 1 && k == turns ? 1 : 2 * k + 1);
    smooth_turn(s, object_id, P, A, B, N);
    for (const double *point : {A, static_cast<const double *>(B)}) {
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
    return False;
  outline_nca_extent_written(record.object_identifier, record.header_offset, extent);
  if (!write_big_endian_doubles(basin_header.string_file_desc, record.vector_string_offset[0], v,
                                2 * static_cast<int64_t>(n), basin_string_path, FUNCTION,
                                "ring bytes"))
    return False;
  if (west < basin_header.minimum_x_axis_coordinate) basin_header.minimum_x_axis_coordinate = west;
  if (south < basin_header.minimum_y_axis_coordinate)
    basin_header.minimum_y_axis_coordinate = south;
  if (east > basin_header.maximum_x_axis_coordinate) basin_header.maximum_x_axis_coordinate = east;
  if (north > basin_header.maximum_y_axis_coordinate)
    basin_header.maximum_y_axis_coordinate = north;
  return True;
}

}  // namespace

Boolean pretty_basin(double min_lon, double max_lon, double min_lat, double max_lat) {
  // Step 1: preconditions
  if (!basin_entry_checks(FUNCTION)) return False;

  smoothing_run s;
  read_object_header(VECTOR_RECORD_INIT, 0, &s.record, nullptr);
  if (!set_window(s, min_lon, max_lon, min_lat, max_lat)) return failure_exit(s);
  if (!read_cell_map(s)) return failure_exit(s);
  if (!list_identifiers(s)) return failure_exit(s);
  // Step 5: each outline, found by a search of the layer's objects, or
  // through one index of them when the window holds more than a few: a
  // search passes the records' fixed parts only, an index reads each
  // record whole, and the one-cell edits of a layer of thousands of basins
  // meet one to three outlines
  const size_t searched_at_most = 8;
  if (s.identifiers.size() > searched_at_most &&
      !index_vector(VECTOR_INDEX_BUILD, &basin_header, &s.index, 0))
    return failure_exit(s);
  s.half_x = CUT_LEG * basin_raster_header.x_axis_resolution;
  s.half_y = CUT_LEG * basin_raster_header.y_axis_resolution;
  for (uint32_t id : s.identifiers)
    if (!smooth_outline(s, id)) return failure_exit(s);

  // Step 7: the working header with the grown extent
  if (!write_vector_header(basin_header_path, &basin_header)) return failure_exit(s);
  release(s);
  target_edit_basin = 0;
  return True;
}
