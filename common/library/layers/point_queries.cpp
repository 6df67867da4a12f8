// Queries that relate a longitude/latitude position to the features of a
// layer: the area object holding it, whether a set of rings holds it, the
// raster cell under it, the box of an object with its related objects, and
// the line object built on an arc.
//
// Containment is decided by the row intervals of the rings on a grid of one
// cell centred on the position, so a position counts as inside exactly where
// a cell centre would when the rings are rasterised (islands, combined by
// exclusive or, are outside).
#include "common_external.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

bool position_in_box(double x, double y, double min_x, double max_x, double min_y, double max_y) {
  return x >= min_x && x <= max_x && y >= min_y && y <= max_y;
}

// The containment test: *inside set, False after the interval service's report.
Boolean position_inside(int32_t rings, int32_t *counts, double *vertices, double sx, double sy,
                        bool *inside) {
  *inside = false;
  raster_header grid;
  init_raster_header(&grid);
  grid.number_of_columns = 1;
  grid.number_of_rows = 1;
  grid.benchmark_column = 0;
  grid.benchmark_row = 0;
  grid.benchmark_x_axis_coordinate = sx;
  grid.benchmark_y_axis_coordinate = sy;
  grid.x_axis_resolution = 1.0;
  grid.y_axis_resolution = 1.0;
  int32_t count = 0;
  int32_t *pairs = nullptr;
  object_intervals(INTERVALS_TAKE, rings, counts, vertices, &grid, 0, &count, &pairs);
  Boolean ok =
      object_intervals(INTERVALS_PREPARE, rings, counts, vertices, &grid, 0, &count, &pairs) &&
      object_intervals(INTERVALS_ROW, rings, counts, vertices, &grid, 0, &count, &pairs);
  if (ok) {
    for (int32_t k = 0; k < count; ++k)
      if (pairs[2 * k] <= 0 && 0 <= pairs[2 * k + 1]) *inside = true;
  }
  object_intervals(INTERVALS_RELEASE, rings, counts, vertices, &grid, 0, &count, &pairs);
  free_raster_header(&grid);
  return ok;
}

// Whether the object record borrows the geometry of another object.
bool borrows_geometry(const vector_object_header &o, const vector_header *v) {
  return o.shared_object_identifier != 0 &&
         o.shared_object_identifier < v->next_object_identifier &&
         o.shared_object_identifier != o.object_identifier;
}

// The object scan of determine_area and determine_areas.  `consider` says
// whether an object's box is worth reading its rings for; `test` runs the
// containment tests on the rings now in the header and returns false to
// stop the scan.
template <typename Consider, typename Test>
Boolean scan_objects(vector_header *header, Consider consider, Test test) {
  uint32_t *index = nullptr;
  vector_object_header o;
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  // Step 1: the index of the objects, reading from the first
  if (!index_vector(VECTOR_INDEX_BUILD, header, &index, 0)) return False;
  Boolean ok = read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, header);
  // Step 2: each live object that has its own geometry
  for (uint32_t n = 0; ok && n < header->number_of_objects; ++n) {
    ok = read_object_header(VECTOR_RECORD_NEXT, 0, &o, header);
    if (!ok) break;
    if (o.status_flag == VECTOR_DELETED || borrows_geometry(o, header)) continue;
    // Step 3: its bounds first, its coordinates only when they may qualify
    double min_x, max_x, min_y, max_y;
    ok = object_limits(&o, header, index, &min_x, &max_x, &min_y, &max_y);
    if (!ok) break;
    if (!consider(min_x, max_x, min_y, max_y)) continue;
    ok = read_objects(&o, header, index);
    if (!ok) break;
    bool go_on = true;
    ok = test(o.object_identifier, &go_on);
    if (!go_on) break;
  }
  // Step 4: the index and the record released
  index_vector(VECTOR_INDEX_FREE, header, &index, 0);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
  return ok;
}

// Locates and reads the record of a related object into `related`.
Boolean read_related(vector_header *v, uint32_t **index, uint32_t id,
                     vector_object_header *related) {
  if (*index != nullptr) {
    if (!index_vector(VECTOR_INDEX_SEEK, v, index, id)) return False;
    return read_object_header(VECTOR_RECORD_NEXT, 0, related, v);
  }
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, v)) return False;
  return read_object_header(VECTOR_RECORD_FIND, id, related, v);
}

}  // namespace

Boolean determine_if_area(int32_t num_poly, int32_t *numv, double *verts, double sx, double sy,
                          char *within) {
  static const char FUNCTION[] = "determine_if_area";
  if (within == nullptr)
    return report_failure(-1, "NULL pointer mistakenly passed into function", FUNCTION, 0);
  *within = 0;
  if (!valid_longitude(VALID_COORDINATE_DEGREES, sx, 0, 0, 0, 0.0))
    return report_failure(-1, "Invalid longitude", FUNCTION, 0);
  if (!valid_latitude(VALID_COORDINATE_DEGREES, sy, 0, 0, 0, 0.0))
    return report_failure(-1, "Invalid latitude", FUNCTION, 0);
  if (num_poly <= 0 || numv == nullptr || verts == nullptr) return False;
  int64_t total = 0;
  for (int32_t r = 0; r < num_poly; ++r) total += numv[r];
  if (total <= 0 || total > INT32_MAX) return False;
  double min_x, max_x, min_y, max_y;
  if (!polygon_limits(static_cast<int32_t>(total), verts, &min_x, &max_x, &min_y, &max_y))
    return False;
  if (!position_in_box(sx, sy, min_x, max_x, min_y, max_y)) return True;
  bool inside = false;
  if (!position_inside(num_poly, numv, verts, sx, sy, &inside)) return False;
  *within = inside ? 1 : 0;
  return True;
}

Boolean determine_area(vector_header *header, const char *path, double sx, double sy,
                       uint32_t *identifier) {
  static const char FUNCTION[] = "determine_area";
  if (identifier == nullptr || header == nullptr)
    return report_failure(-1, "NULL pointer mistakenly passed into function", FUNCTION, 0);
  *identifier = 0;
  if (header->object_type != VECTOR_AREA)
    return report_failure(-1, "Must be an area file to use this function", FUNCTION, 0);
  if (!header->object_file) return True;
  // An invalid position is a warning: the caller goes on with nothing found.
  if (!valid_longitude(VALID_COORDINATE_DEGREES, sx, 0, 0, 0, 0.0)) {
    report_failure(-1, "Invalid snap longitude", FUNCTION, 0);
    return True;
  }
  if (!valid_latitude(VALID_COORDINATE_DEGREES, sy, 0, 0, 0, 0.0)) {
    report_failure(-1, "Invalid snap latitude", FUNCTION, 0);
    return True;
  }
  if (!geometry_check(1, 1, nullptr, header, path)) return False;

  uint32_t found = 0;
  Boolean ok = scan_objects(
      header,
      [&](double min_x, double max_x, double min_y, double max_y) {
        return position_in_box(sx, sy, min_x, max_x, min_y, max_y);
      },
      [&](uint32_t object_identifier, bool *go_on) {
        bool inside = false;
        if (!position_inside(header->number_shared_objects, header->object_number_of_vertices,
                             header->object_vertices, sx, sy, &inside))
          return False;
        if (inside) {
          found = object_identifier;
          *go_on = false;
        }
        return True;
      });
  if (!ok) return False;
  *identifier = found;
  return True;
}

Boolean determine_areas(vector_header *header, const char *path, int32_t number_points, double *sx,
                        double *sy, uint32_t *identifiers) {
  static const char FUNCTION[] = "determine_areas";
  if (header == nullptr ||
      (number_points > 0 && (sx == nullptr || sy == nullptr || identifiers == nullptr)))
    return report_failure(-1, "NULL pointer mistakenly passed into function", FUNCTION, 0);
  for (int32_t k = 0; k < number_points; ++k) identifiers[k] = 0;
  if (header->object_type != VECTOR_AREA)
    return report_failure(-1, "Must be an area file to use this function", FUNCTION, 0);
  if (!header->object_file) return True;
  if (!geometry_check(1, 1, nullptr, header, path)) return False;
  if (number_points <= 0) return True;

  std::vector<char> valid;
  try {
    valid.resize(static_cast<size_t>(number_points));
  } catch (const std::bad_alloc &) {
    return report_failure(300, "position flags", FUNCTION, 0);
  }
  for (int32_t k = 0; k < number_points; ++k)
    valid[k] = valid_longitude(VALID_COORDINATE_DEGREES, sx[k], 0, 0, 0, 0.0) &&
               valid_latitude(VALID_COORDINATE_DEGREES, sy[k], 0, 0, 0, 0.0);
  int32_t left = number_points;  // positions without an identifier
  double box[4];

  std::vector<uint32_t> found(static_cast<size_t>(number_points), 0);
  Boolean ok = scan_objects(
      header,
      [&](double min_x, double max_x, double min_y, double max_y) {
        box[0] = min_x;
        box[1] = max_x;
        box[2] = min_y;
        box[3] = max_y;
        for (int32_t k = 0; k < number_points; ++k)
          if (found[k] == 0 && position_in_box(sx[k], sy[k], min_x, max_x, min_y, max_y))
            return true;
        return false;
      },
      [&](uint32_t object_identifier, bool *go_on) {
        for (int32_t k = 0; k < number_points; ++k) {
          if (found[k] != 0 || !valid[k] ||
              !position_in_box(sx[k], sy[k], box[0], box[1], box[2], box[3]))
            continue;
          bool inside = false;
          if (!position_inside(header->number_shared_objects, header->object_number_of_vertices,
                               header->object_vertices, sx[k], sy[k], &inside))
            return False;
          if (inside) {
            found[k] = object_identifier;
            --left;
          }
        }
        if (left == 0) *go_on = false;
        return True;
      });
  if (!ok) return False;
  for (int32_t k = 0; k < number_points; ++k) identifiers[k] = found[k];
  return True;
}

Boolean determine_raster(raster_header *header, const char *path, double sx, double sy,
                         int32_t *column, int32_t *row, double *value) {
  static const char FUNCTION[] = "determine_raster";
  if (header == nullptr || column == nullptr || row == nullptr || value == nullptr)
    return report_failure(-1, "NULL pointer mistakenly passed into function", FUNCTION, 0);
  *value = header->no_data_value;
  if (!valid_longitude(VALID_COORDINATE_DEGREES, sx, 0, 0, 0, 0.0)) {
    report_failure(-1, "Invalid longitude", FUNCTION, 0);
    return True;
  }
  if (!valid_latitude(VALID_COORDINATE_DEGREES, sy, 0, 0, 0, 0.0)) {
    report_failure(-1, "Invalid latitude", FUNCTION, 0);
    return True;
  }
  if (!geometry_check(1, 0, header, nullptr, path)) return False;
  *row = y_to_row(sy, header);
  if (*row < 0 || *row >= header->number_of_rows) return True;
  *column = x_to_column(sx, header);
  if (*column < 0 || *column >= header->number_of_columns) return True;
  if (!read_raster_file(*row, header)) return False;
  *value = header->data[*column];
  return True;
}

Boolean object_limits(vector_object_header *o_header, vector_header *v_header, uint32_t *array,
                      double *min_lon, double *max_lon, double *min_lat, double *max_lat) {
  static const char FUNCTION[] = "object_limits";
  // Step 1: the arguments
  if (o_header == nullptr || v_header == nullptr || min_lon == nullptr || max_lon == nullptr ||
      min_lat == nullptr || max_lat == nullptr)
    return report_failure(-1, "NULL pointer mistakenly passed into function", FUNCTION, 0);
  // Step 2: the object's own bounds; the reading position kept
  double west = o_header->minimum_x_axis_coordinate, east = o_header->maximum_x_axis_coordinate;
  double south = o_header->minimum_y_axis_coordinate, north = o_header->maximum_y_axis_coordinate;
  const uint32_t saved_number = v_header->next_object_number;
  const uint32_t saved_offset = v_header->next_object_offset;

  // Step 3: a temporary index pays off only beyond a few related objects.
  uint32_t *index = array;
  uint32_t *own_index = nullptr;
  const int64_t related = static_cast<int64_t>(o_header->number_of_above_objects) +
                          o_header->number_of_below_objects + o_header->number_of_island_objects +
                          1;
  Boolean ok = True;
  if (index == nullptr && related > 5) {
    ok = index_vector(VECTOR_INDEX_BUILD, v_header, &own_index, 0);
    index = own_index;
  }

  // Step 4: the bounds of the objects above and below widen them
  vector_object_header other;
  read_object_header(VECTOR_RECORD_INIT, 0, &other, nullptr);
  const struct {
    int32_t count;
    const uint32_t *ids;
  } lists[3] = {{o_header->number_of_above_objects, o_header->above_object_identifier},
                {o_header->number_of_below_objects, o_header->below_object_identifier},
                {o_header->number_of_island_objects, o_header->island_object_identifier}};
  for (const auto &list : lists) {
    for (int32_t k = 0; ok && k < list.count && list.ids != nullptr; ++k) {
      const uint32_t id = list.ids[k];
      if (id == 0) continue;
      uint32_t *search = index;
      ok = read_related(v_header, &search, id, &other);
      if (!ok || other.status_flag == VECTOR_DELETED) continue;
      west = std::min(west, other.minimum_x_axis_coordinate);
      east = std::max(east, other.maximum_x_axis_coordinate);
      south = std::min(south, other.minimum_y_axis_coordinate);
      north = std::max(north, other.maximum_y_axis_coordinate);
    }
  }

  // Step 5: the reading position back, the bounds out
  if (own_index != nullptr) index_vector(VECTOR_INDEX_FREE, v_header, &own_index, 0);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &other, nullptr);
  v_header->next_object_number = saved_number;
  v_header->next_object_offset = saved_offset;
  if (!ok) return False;
  *min_lon = west;
  *max_lon = east;
  *min_lat = south;
  *max_lat = north;
  return True;
}

Boolean arc_object(vector_header *header, uint32_t arc_identifier, uint32_t *object_identifier) {
  static const char FUNCTION[] = "arc_object";
  if (header == nullptr || object_identifier == nullptr)
    return report_failure(-1, "NULL pointer mistakenly passed into function", FUNCTION, 0);
  // Step 1: a line file with objects
  *object_identifier = 0;
  if (header->object_type != VECTOR_LINE)
    return report_failure(-1, "Must be a line file to use this function", FUNCTION, 0);
  if (!header->object_file) return True;
  // Step 2: the arc
  vector_arc_header a;
  if (!read_arc_header(VECTOR_RECORD_REWIND, 0, nullptr, header) ||
      !read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, header) ||
      !read_arc_header(VECTOR_RECORD_FIND, arc_identifier, &a, header))
    return False;
  // Step 3: the first live object that holds the arc
  vector_object_header o;
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  Boolean ok = True;
  uint32_t found = 0;
  for (uint32_t n = 0; ok && found == 0 && n < header->number_of_objects; ++n) {
    ok = read_object_header(VECTOR_RECORD_NEXT, 0, &o, header);
    if (!ok || o.status_flag == VECTOR_DELETED) continue;
    for (int32_t s = 0; s < o.number_of_vertices_strings; ++s)
      if (o.vector_string_offset[s] == a.vector_string_offset) {
        found = o.object_identifier;
        break;
      }
  }
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
  if (!ok) return False;
  *object_identifier = found;
  return True;
}
