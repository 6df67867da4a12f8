// Snapping a position onto the nearest line or point of a vector layer,
// measured along the WGS84 ellipsoid inside a caller's search window.
//
// snap_to_line answers from an index of the layer's segments, built on the
// first call for a layer and kept until its files are closed or change.  The
// index only prunes segments whose box lies provably farther than the best
// candidate so far (a lower bound of the ellipsoidal distance), and equally
// near candidates are ordered as the plain scan meets them (record, then
// segment), so its answers are the scan's, ties included.  The scan itself
// stays (snap_to_line_scan) as the reference the index is tested against,
// and answers whenever the index cannot be built.
#include "common_external.h"

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "snapping_internal.h"
#include "vector_records_internal.h"
#include "text_helpers.h"

namespace {

const char LINE_FUNCTION[] = "snap_to_line";
const char POINT_FUNCTION[] = "snap_to_point";

// ---------------------------------------------------------------------------
// The candidate of one segment (steps 5 and 6 of the search)
// ---------------------------------------------------------------------------
struct window_box {
  double min_x, max_x, min_y, max_y;
  bool holds(double x, double y) const {
    return x >= min_x && x <= max_x && y >= min_y && y <= max_y;
  }
};

// Whether the segment is passed over because both of its ends lie beyond
// one side of the window.
bool segment_outside(const window_box &w, double x1, double y1, double x2, double y2) {
  return (x1 > w.max_x && x2 > w.max_x) || (x1 < w.min_x && x2 < w.min_x) ||
         (y1 > w.max_y && y2 > w.max_y) || (y1 < w.min_y && y2 < w.min_y);
}

// The snapped position on the segment: the foot of the perpendicular in
// degrees, or the end vertex it falls beyond.
void segment_candidate(double sx, double sy, double x1, double y1, double x2, double y2, double *x,
                       double *y, char *where) {
  *where = 3;
  if (x1 != x2) {
    if (y1 != y2) {
      double m1 = (y2 - y1) / (x2 - x1);
      double b1 = y1 - m1 * x1;
      double m2 = -1.0 / m1;
      double b2 = sy - m2 * sx;
      *x = (b2 - b1) / (m1 - m2);
      *y = b1 + m1 * *x;
    } else {
      *x = sx;
      *y = y1;
    }
    double low = x2 >= x1 ? x1 : x2, high = x2 >= x1 ? x2 : x1;
    bool first_low = x2 >= x1;
    if (*x < low) {
      *where = first_low ? 1 : 2;
    } else if (*x > high) {
      *where = first_low ? 2 : 1;
    }
  } else {
    *x = x1;
    *y = sy;
    bool first_low = y2 >= y1;
    double low = first_low ? y1 : y2, high = first_low ? y2 : y1;
    if (sy < low) {
      *where = first_low ? 1 : 2;
    } else if (sy > high) {
      *where = first_low ? 2 : 1;
    }
  }
  if (*where == 1) {
    *x = x1;
    *y = y1;
  } else if (*where == 2) {
    *x = x2;
    *y = y2;
  }
}

double snap_distance(double sx, double sy, double x, double y) {
  return distance(GC_DISTANCE_ELLIPSOIDAL, sx, sy, x, y);
}

// The best candidate so far; a candidate replaces it only when strictly
// nearer, or equally near and met earlier by the scan (order).
struct best_candidate {
  double distance = DBL_MAX;
  uint64_t order = UINT64_MAX;
  double x = 0, y = 0;
  uint32_t identifier = 0;
  int32_t segment = 0;
  char where = 0;
  bool found = false;

  void offer(double d, uint64_t at, double cx, double cy, uint32_t id, int32_t k, char w) {
    if (d < distance || (d == distance && at < order)) {
      distance = d;
      order = at;
      x = cx;
      y = cy;
      identifier = id;
      segment = k;
      where = w;
      found = true;
    }
  }
};

// Searches the vertex string of one feature.
void search_string(const window_box &w, double sx, double sy, const double *xy, int32_t count,
                   uint32_t identifier, uint64_t feature, best_candidate *best) {
  for (int32_t k = 1; k < count; ++k) {
    const double x1 = xy[2 * (k - 1)], y1 = xy[2 * (k - 1) + 1];
    const double x2 = xy[2 * k], y2 = xy[2 * k + 1];
    if (segment_outside(w, x1, y1, x2, y2)) continue;
    double x, y;
    char where;
    segment_candidate(sx, sy, x1, y1, x2, y2, &x, &y, &where);
    if (!w.holds(x, y)) continue;
    best->offer(snap_distance(sx, sy, x, y), (feature << 32) | static_cast<uint32_t>(k), x, y,
                identifier, k, where);
  }
}

bool box_meets(const window_box &w, double min_x, double max_x, double min_y, double max_y) {
  return !(min_x > w.max_x || max_x < w.min_x || min_y > w.max_y || max_y < w.min_y);
}

// The identifier a line object answers with: the object it borrows its
// geometry from, when that is a valid other object.
uint32_t line_object_identifier(const vector_object_header &o, const vector_header *v) {
  uint32_t shared = o.shared_object_identifier;
  if (shared != 0 && shared < v->next_object_identifier && shared != o.object_identifier)
    return shared;
  return o.object_identifier;
}

// Reads the first vertex string of a line object into xy.
Boolean read_first_string(const vector_object_header &o, vector_header *v,
                          std::vector<double> *xy) {
  const char *path = v->string_file_pathname ? v->string_file_pathname : "";
  if (o.number_of_vertices_strings < 1 || o.number_of_string_vertices == nullptr ||
      o.vector_string_offset == nullptr)
    return report_failure(-1, "Invalid number of vertices strings", LINE_FUNCTION, 0);
  const int32_t count = o.number_of_string_vertices[0];
  struct stat status;
  if (v->string_file_desc < 0 || fstat(v->string_file_desc, &status) != 0)
    return report_failure(111, path, LINE_FUNCTION, 0);
  if (count < 2 || static_cast<uint64_t>(o.vector_string_offset[0]) +
                           static_cast<uint64_t>(count) * VECTOR_VERTEX_SIZE >
                       static_cast<uint64_t>(status.st_size))
    return report_failure(113, path, LINE_FUNCTION, 0);
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(static_cast<size_t>(count) * VECTOR_VERTEX_SIZE);
    xy->resize(2 * static_cast<size_t>(count));
  } catch (const std::bad_alloc &) {
    return report_failure(300, "line vertices", LINE_FUNCTION, 0);
  }
  int failed =
      vector_read_at(v->string_file_desc, o.vector_string_offset[0], bytes.data(), bytes.size());
  if (failed != 0) return report_failure(failed, path, LINE_FUNCTION, 0);
  for (int32_t k = 0; k < count; ++k) {
    (*xy)[2 * k] = vector_get_double(&bytes[k * VECTOR_VERTEX_SIZE]);
    (*xy)[2 * k + 1] = vector_get_double(&bytes[k * VECTOR_VERTEX_SIZE + 8]);
  }
  return True;
}

// Steps 1 to 3: the checks and the choice of features.  False with *done
// set when the call ends here (*result its result).
enum features { NO_FEATURES, ARCS, LINE_OBJECTS };

bool prepare_line_search(vector_header *header, const char *path, double sx, double sy,
                         features *kind, Boolean *result) {
  *result = False;
  if (header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", LINE_FUNCTION, 0);
  // Step 1: a line or polygon file
  if (header->object_type == VECTOR_POINT) {
    report_failure(-1, "Must not be a point file to use this function", LINE_FUNCTION, 0);
    return false;
  }
  // Step 2: an invalid position is only a warning
  if (!valid_longitude(VALID_COORDINATE_DEGREES, sx, 0, 0, 0, 0.0)) {
    report_failure(-1, "Invalid snap longitude", LINE_FUNCTION, 0);
    *result = True;
    return false;
  }
  if (!valid_latitude(VALID_COORDINATE_DEGREES, sy, 0, 0, 0, 0.0)) {
    report_failure(-1, "Invalid snap latitude", LINE_FUNCTION, 0);
    *result = True;
    return false;
  }
  if (!geometry_check(1, 1, nullptr, header, path)) return false;
  // Step 3: what there is to snap to
  if (header->arc_file && header->number_of_arcs != 0) {
    *kind = ARCS;
  } else if (header->object_type == VECTOR_LINE && header->object_file &&
             header->number_of_objects != 0) {
    *kind = LINE_OBJECTS;
  } else {
    *kind = NO_FEATURES;
    *result = True;
    return false;
  }
  return true;
}

void store_result(const best_candidate &best, double *dx, double *dy, uint32_t *identifier,
                  int32_t *segment, char *where, double *ddistance) {
  if (!best.found) return;
  *dx = best.x;
  *dy = best.y;
  *identifier = best.identifier;
  *segment = best.segment;
  *where = best.where;
  *ddistance = best.distance;
}

// Steps 4 to 7 as written: every record in file order.
Boolean scan_features(vector_header *header, features kind, const window_box &w, double sx,
                      double sy, best_candidate *best) {
  if (kind == ARCS) {
    if (!read_arc_header(VECTOR_RECORD_REWIND, 0, nullptr, header)) return False;
    for (uint32_t n = 0; n < header->number_of_arcs; ++n) {
      vector_arc_header a;
      if (!read_arc_header(VECTOR_RECORD_NEXT, 0, &a, header)) return False;
      if (a.status_flag == VECTOR_DELETED ||
          !box_meets(w, a.minimum_x_axis_coordinate, a.maximum_x_axis_coordinate,
                     a.minimum_y_axis_coordinate, a.maximum_y_axis_coordinate))
        continue;
      if (!read_arc(&a, header)) return False;
      search_string(w, sx, sy, header->arc_vertices, header->arc_number_of_vertices,
                    a.arc_identifier, n, best);
    }
    return True;
  }
  vector_object_header o;
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  Boolean ok = read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, header);
  std::vector<double> xy;
  for (uint32_t n = 0; ok && n < header->number_of_objects; ++n) {
    ok = read_object_header(VECTOR_RECORD_NEXT, 0, &o, header);
    if (!ok) break;
    if (o.status_flag == VECTOR_DELETED ||
        !box_meets(w, o.minimum_x_axis_coordinate, o.maximum_x_axis_coordinate,
                   o.minimum_y_axis_coordinate, o.maximum_y_axis_coordinate))
      continue;
    ok = read_first_string(o, header, &xy);
    if (ok)
      search_string(w, sx, sy, xy.data(), static_cast<int32_t>(xy.size() / 2),
                    line_object_identifier(o, header), n, best);
  }
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
  return ok;
}

// ---------------------------------------------------------------------------
// The segment index
// ---------------------------------------------------------------------------
// Identity of an open file: a change of any field means the index is stale.
struct file_identity {
  int descriptor = -1;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  int64_t modified_ns = 0;
  bool operator==(const file_identity &o) const {
    return descriptor == o.descriptor && device == o.device && inode == o.inode && size == o.size &&
           modified_ns == o.modified_ns;
  }
};

file_identity identity_of(int fd) {
  file_identity id;
  id.descriptor = fd;
  struct stat status;
  if (fd >= 0 && fstat(fd, &status) == 0) {
    id.device = status.st_dev;
    id.inode = status.st_ino;
    id.size = status.st_size;
    id.modified_ns =
        static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  }
  return id;
}

struct indexed_segment {
  double x1, y1, x2, y2;
  uint32_t feature;  // position of its record in the file
  int32_t k;         // 1-based segment number within the record's string
};

struct indexed_feature {
  double min_x, max_x, min_y, max_y;  // the record's own box
  uint32_t identifier;
};

struct segment_index {
  // What the index was built from
  const vector_header *header = nullptr;
  features kind = NO_FEATURES;
  uint32_t count = 0;
  uint32_t next_object_identifier = 0;
  file_identity records, strings;

  std::vector<indexed_feature> features_;
  std::vector<indexed_segment> segments;
  // Uniform grid over the segments' extent; cell_start has cells + 1 entries
  // into cell_items (compressed rows).  Segments whose box spans too many
  // cells are kept apart in wide and looked at on every query.
  double west = 0, south = 0, cell_w = 1, cell_h = 1;
  int32_t columns = 0, rows = 0;
  std::vector<uint32_t> cell_start, cell_items, wide;
  std::vector<uint32_t> stamp;  // last query that looked at each segment
  uint32_t query = 0;

  bool built() const { return header != nullptr; }
};

segment_index kept;

void drop_index() {
  kept = segment_index();
}

bool index_current(const vector_header *header, features kind) {
  if (!kept.built() || kept.header != header || kept.kind != kind) return false;
  const uint32_t count = kind == ARCS ? header->number_of_arcs : header->number_of_objects;
  const int records_fd = kind == ARCS ? header->arc_file_desc : header->object_file_desc;
  return kept.count == count && kept.next_object_identifier == header->next_object_identifier &&
         kept.records == identity_of(records_fd) &&
         kept.strings == identity_of(header->string_file_desc);
}

void add_feature_segments(segment_index *index, const double *xy, int32_t count, uint32_t feature) {
  for (int32_t k = 1; k < count; ++k)
    index->segments.push_back(
        {xy[2 * (k - 1)], xy[2 * (k - 1) + 1], xy[2 * k], xy[2 * k + 1], feature, k});
}

int32_t clamp_cell(double value, double origin, double size, int32_t cells) {
  double at = std::floor((value - origin) / size);
  if (!(at >= 0)) return 0;  // also NaN
  if (at >= cells) return cells - 1;
  return static_cast<int32_t>(at);
}

void build_grid(segment_index *index) {
  const size_t n = index->segments.size();
  double west = DBL_MAX, east = -DBL_MAX, south = DBL_MAX, north = -DBL_MAX;
  for (const indexed_segment &s : index->segments) {
    west = std::min(west, std::min(s.x1, s.x2));
    east = std::max(east, std::max(s.x1, s.x2));
    south = std::min(south, std::min(s.y1, s.y2));
    north = std::max(north, std::max(s.y1, s.y2));
  }
  if (n == 0) {
    west = east = south = north = 0;
  }
  // About two segments per cell, cells roughly square in degrees.
  const double width = std::max(east - west, 1e-9), height = std::max(north - south, 1e-9);
  const double cells = std::min(std::max(static_cast<double>(n) / 2.0, 1.0), 4.0e6);
  double side = std::sqrt(width * height / cells);
  int32_t columns = static_cast<int32_t>(std::min(std::ceil(width / side), 4096.0));
  int32_t rows = static_cast<int32_t>(std::min(std::ceil(height / side), 4096.0));
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  index->west = west;
  index->south = south;
  index->cell_w = width / columns;
  index->cell_h = height / rows;
  index->columns = columns;
  index->rows = rows;

  const size_t total = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  index->cell_start.assign(total + 1, 0);
  const int64_t wide_limit = 64;  // cells a segment may occupy before it is kept apart
  auto span = [&](const indexed_segment &s, int32_t *c0, int32_t *c1, int32_t *r0, int32_t *r1) {
    *c0 = clamp_cell(std::min(s.x1, s.x2), index->west, index->cell_w, columns);
    *c1 = clamp_cell(std::max(s.x1, s.x2), index->west, index->cell_w, columns);
    *r0 = clamp_cell(std::min(s.y1, s.y2), index->south, index->cell_h, rows);
    *r1 = clamp_cell(std::max(s.y1, s.y2), index->south, index->cell_h, rows);
    return static_cast<int64_t>(*c1 - *c0 + 1) * (*r1 - *r0 + 1);
  };
  for (size_t i = 0; i < n; ++i) {
    int32_t c0, c1, r0, r1;
    if (span(index->segments[i], &c0, &c1, &r0, &r1) > wide_limit) continue;
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t c = c0; c <= c1; ++c)
        ++index->cell_start[static_cast<size_t>(r) * columns + c + 1];
  }
  for (size_t c = 0; c < total; ++c) index->cell_start[c + 1] += index->cell_start[c];
  index->cell_items.resize(index->cell_start[total]);
  std::vector<uint32_t> fill(index->cell_start.begin(), index->cell_start.end() - 1);
  for (size_t i = 0; i < n; ++i) {
    int32_t c0, c1, r0, r1;
    if (span(index->segments[i], &c0, &c1, &r0, &r1) > wide_limit) {
      index->wide.push_back(static_cast<uint32_t>(i));
      continue;
    }
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t c = c0; c <= c1; ++c)
        index->cell_items[fill[static_cast<size_t>(r) * columns + c]++] = static_cast<uint32_t>(i);
  }
  index->stamp.assign(n, 0);
}

// Reads every record into a new index; quiet, since a failure falls back to
// the scan, which reports what it meets itself.
bool build_index(vector_header *header, features kind) {
  drop_index();
  segment_index index;
  index.header = header;
  index.kind = kind;
  index.count = kind == ARCS ? header->number_of_arcs : header->number_of_objects;
  index.next_object_identifier = header->next_object_identifier;
  index.records = identity_of(kind == ARCS ? header->arc_file_desc : header->object_file_desc);
  index.strings = identity_of(header->string_file_desc);

  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  bool ok = true;
  try {
    index.features_.reserve(index.count);
    if (kind == ARCS) {
      ok = read_arc_header(VECTOR_RECORD_REWIND, 0, nullptr, header);
      for (uint32_t n = 0; ok && n < index.count; ++n) {
        vector_arc_header a;
        ok = read_arc_header(VECTOR_RECORD_NEXT, 0, &a, header);
        if (!ok) break;
        index.features_.push_back({a.minimum_x_axis_coordinate, a.maximum_x_axis_coordinate,
                                   a.minimum_y_axis_coordinate, a.maximum_y_axis_coordinate,
                                   a.arc_identifier});
        if (a.status_flag == VECTOR_DELETED) continue;
        ok = read_arc(&a, header);
        if (ok)
          add_feature_segments(&index, header->arc_vertices, header->arc_number_of_vertices, n);
      }
    } else {
      vector_object_header o;
      read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
      ok = read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, header);
      std::vector<double> xy;
      for (uint32_t n = 0; ok && n < index.count; ++n) {
        ok = read_object_header(VECTOR_RECORD_NEXT, 0, &o, header);
        if (!ok) break;
        index.features_.push_back({o.minimum_x_axis_coordinate, o.maximum_x_axis_coordinate,
                                   o.minimum_y_axis_coordinate, o.maximum_y_axis_coordinate,
                                   line_object_identifier(o, header)});
        if (o.status_flag == VECTOR_DELETED) continue;
        ok = read_first_string(o, header, &xy);
        if (ok) add_feature_segments(&index, xy.data(), static_cast<int32_t>(xy.size() / 2), n);
      }
      read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
    }
    if (ok) build_grid(&index);
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  user_msg.destination = destination;
  if (!ok) return false;
  kept = std::move(index);
  return true;
}

// A lower bound, in metres, of the ellipsoidal distance between (sx, sy) and
// any point of the box, for paths no longer than `limit` metres.  Any curve
// on the ellipsoid gains at least M dφ northward and N cos φ dλ eastward,
// with M ≥ a(1 − e²) > 6.33e6 m and N ≥ M; a path of length at most limit
// stays within limit / 6.33e6 radians of latitude of the position, which
// bounds cos φ along it from below.
constexpr double LEAST_RADIUS = 6.33e6;
constexpr double DEGREE = 3.14159265358979323846 / 180.0;

struct bound_context {
  double sx, sy;
  double limit;         // best distance so far
  double least_cosine;  // of the latitude band reachable within limit
};

void set_limit(bound_context *b, double limit) {
  b->limit = limit;
  double band = limit >= DBL_MAX / 2 ? 180.0 : limit / LEAST_RADIUS / DEGREE;
  double reach = std::fabs(b->sy) + band;
  b->least_cosine = reach >= 90.0 ? 0.0 : std::cos(reach * DEGREE);
}

double box_bound(const bound_context &b, double min_x, double max_x, double min_y, double max_y) {
  // A hair of slack for the rounding of the candidate's position.
  const double slack = 1e-9;
  double dy = std::max(0.0, std::max(min_y - b.sy, b.sy - max_y) - slack);
  double dx = std::max(0.0, std::max(min_x - b.sx, b.sx - max_x) - slack);
  dx = std::min(dx, 360.0 - dx);
  double north = dy * DEGREE * LEAST_RADIUS;
  double east = dx * DEGREE * LEAST_RADIUS * b.least_cosine;
  return std::max(north, east);
}

// Whether a box lies provably farther than the best distance so far.
bool beyond(const bound_context &b, double bound) {
  return b.limit < DBL_MAX / 2 && bound * (1.0 - 1e-9) - 1e-6 > b.limit;
}

void offer_segment(uint32_t i, const window_box &w, bound_context *b, best_candidate *best) {
  if (kept.stamp[i] == kept.query) return;
  kept.stamp[i] = kept.query;
  const indexed_segment &s = kept.segments[i];
  const indexed_feature &f = kept.features_[s.feature];
  if (!box_meets(w, f.min_x, f.max_x, f.min_y, f.max_y)) return;
  if (segment_outside(w, s.x1, s.y1, s.x2, s.y2)) return;
  if (beyond(*b, box_bound(*b, std::min(s.x1, s.x2), std::max(s.x1, s.x2), std::min(s.y1, s.y2),
                           std::max(s.y1, s.y2))))
    return;
  double x, y;
  char where;
  segment_candidate(b->sx, b->sy, s.x1, s.y1, s.x2, s.y2, &x, &y, &where);
  if (!w.holds(x, y)) return;
  double d = snap_distance(b->sx, b->sy, x, y);
  best->offer(d, (static_cast<uint64_t>(s.feature) << 32) | static_cast<uint32_t>(s.k), x, y,
              f.identifier, s.k, where);
  if (best->distance < b->limit) set_limit(b, best->distance);
}

void search_index(const window_box &w, double sx, double sy, best_candidate *best) {
  if (++kept.query == 0) {  // the stamps wrapped: start them again
    std::fill(kept.stamp.begin(), kept.stamp.end(), 0);
    kept.query = 1;
  }
  bound_context b{sx, sy, DBL_MAX, 0.0};
  set_limit(&b, DBL_MAX);
  for (uint32_t i : kept.wide) offer_segment(i, w, &b, best);
  if (kept.cell_items.empty()) return;

  // Cells that meet the window; none when the window misses the grid.
  const double east = kept.west + kept.cell_w * kept.columns;
  const double north = kept.south + kept.cell_h * kept.rows;
  if (w.max_x < kept.west || w.min_x > east || w.max_y < kept.south || w.min_y > north) return;
  const int32_t c_low = clamp_cell(w.min_x, kept.west, kept.cell_w, kept.columns);
  const int32_t c_high = clamp_cell(w.max_x, kept.west, kept.cell_w, kept.columns);
  const int32_t r_low = clamp_cell(w.min_y, kept.south, kept.cell_h, kept.rows);
  const int32_t r_high = clamp_cell(w.max_y, kept.south, kept.cell_h, kept.rows);
  const int32_t c0 = clamp_cell(sx, kept.west, kept.cell_w, kept.columns);
  const int32_t r0 = clamp_cell(sy, kept.south, kept.cell_h, kept.rows);

  auto visit_cell = [&](int32_t c, int32_t r) {
    if (c < c_low || c > c_high || r < r_low || r > r_high) return;
    double cell_west = kept.west + c * kept.cell_w, cell_south = kept.south + r * kept.cell_h;
    if (beyond(b, box_bound(b, cell_west, cell_west + kept.cell_w, cell_south,
                            cell_south + kept.cell_h)))
      return;
    const size_t cell = static_cast<size_t>(r) * kept.columns + c;
    for (uint32_t at = kept.cell_start[cell]; at < kept.cell_start[cell + 1]; ++at)
      offer_segment(kept.cell_items[at], w, &b, best);
  };

  // Rings of cells around the position's cell.  Every cell of ring r lies
  // at least r - 1 cells away in one direction, which bounds the whole ring.
  const int32_t last_ring =
      std::max(std::max(c0 - c_low, c_high - c0), std::max(r0 - r_low, r_high - r0));
  for (int32_t ring = 0; ring <= last_ring; ++ring) {
    if (ring >= 2) {
      double gap = ring - 1;
      double north_gap = gap * kept.cell_h * DEGREE * LEAST_RADIUS;
      double east_gap = std::min(gap * kept.cell_w, 180.0) * DEGREE * LEAST_RADIUS * b.least_cosine;
      if (beyond(b, std::min(north_gap, east_gap))) break;
    }
    if (ring == 0) {
      visit_cell(c0, r0);
      continue;
    }
    for (int32_t c = c0 - ring; c <= c0 + ring; ++c) {
      visit_cell(c, r0 - ring);
      visit_cell(c, r0 + ring);
    }
    for (int32_t r = r0 - ring + 1; r <= r0 + ring - 1; ++r) {
      visit_cell(c0 - ring, r);
      visit_cell(c0 + ring, r);
    }
  }
}

// ---------------------------------------------------------------------------
// snap_to_point helpers
// ---------------------------------------------------------------------------
// The column name after keyword: up to the next blank or the end, at most
// 64 characters.  False when the keyword is missing.
bool field_name(const char *text, const char *keyword, std::string *name) {
  if (text == nullptr) return false;
  const char *at = strstr(text, keyword);
  if (at == nullptr) return false;
  at += strlen(keyword);
  size_t length = strcspn(at, " ");
  if (length > 64) length = 64;
  name->assign(at, length);
  return true;
}

// A column of the fetched row as a number (texts converted).
bool column_number(int32_t index, struct sqlda *row, double *value) {
  char text[512] = "";
  unsigned char character = 0, number = 0;
  if (!table_column_value(index, row, sizeof text, text, value, &character, &number)) return false;
  if (character) *value = strtod(text, nullptr);
  return true;
}

}  // namespace

size_t snap_index_bytes(size_t *segments) {
  *segments = kept.segments.size();
  return kept.features_.capacity() * sizeof(indexed_feature) +
         kept.segments.capacity() * sizeof(indexed_segment) +
         (kept.cell_start.capacity() + kept.cell_items.capacity() + kept.wide.capacity() +
          kept.stamp.capacity()) *
             sizeof(uint32_t);
}

void snap_forget_index(const vector_header *header) {
  if (kept.header == header) drop_index();
}

Boolean snap_to_line_scan(vector_header *header, const char *path, double sx, double sy,
                          double min_x, double max_x, double min_y, double max_y, double *dx,
                          double *dy, char *arc, uint32_t *identifier, int32_t *segment,
                          char *where, double *ddistance) {
  *identifier = 0;
  features kind = NO_FEATURES;
  Boolean result;
  if (!prepare_line_search(header, path, sx, sy, &kind, &result)) return result;
  *arc = kind == ARCS ? 1 : 0;
  best_candidate best;
  if (!scan_features(header, kind, {min_x, max_x, min_y, max_y}, sx, sy, &best)) return False;
  store_result(best, dx, dy, identifier, segment, where, ddistance);
  return True;
}

Boolean snap_to_line(vector_header *header, const char *path, double sx, double sy, double min_x,
                     double max_x, double min_y, double max_y, double *dx, double *dy, char *arc,
                     uint32_t *identifier, int32_t *segment, char *where, double *ddistance) {
  *identifier = 0;
  features kind = NO_FEATURES;
  Boolean result;
  if (!prepare_line_search(header, path, sx, sy, &kind, &result)) return result;
  *arc = kind == ARCS ? 1 : 0;
  const window_box w{min_x, max_x, min_y, max_y};
  best_candidate best;
  if (index_current(header, kind) || build_index(header, kind)) {
    search_index(w, sx, sy, &best);
  } else if (!scan_features(header, kind, w, sx, sy, &best)) {
    return False;
  }
  store_result(best, dx, dy, identifier, segment, where, ddistance);
  return True;
}

Boolean snap_to_point(vector_header *header, const char *path, double sx, double sy, double min_x,
                      double max_x, double min_y, double max_y, double *dx, double *dy,
                      uint32_t *identifier, double *ddistance) {
  *identifier = 0;
  if (header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", POINT_FUNCTION, 0);
  // Step 1: the position (an invalid one is only a warning)
  if (!valid_longitude(VALID_COORDINATE_DEGREES, sx, 0, 0, 0, 0.0)) {
    report_failure(-1, "Invalid snap longitude", POINT_FUNCTION, 0);
    return True;
  }
  if (!valid_latitude(VALID_COORDINATE_DEGREES, sy, 0, 0, 0, 0.0)) {
    report_failure(-1, "Invalid snap latitude", POINT_FUNCTION, 0);
    return True;
  }
  if (!geometry_check(1, 1, nullptr, header, path)) return False;
  if (header->object_type != VECTOR_POINT)
    return report_failure(-1, "Must be a point file to use this function", POINT_FUNCTION, 0);
  // Step 2: the coordinate fields the header names, and the attribute table
  std::string x_name, y_name;
  if (!field_name(header->string_file_pathname, "x_axis_field ", &x_name))
    return report_failure(-1, "X-axis field name not in header", POINT_FUNCTION, 0);
  if (!field_name(header->string_file_pathname, "y_axis_field ", &y_name))
    return report_failure(-1, "Y-axis field name not header", POINT_FUNCTION, 0);
  const std::string table = trimmed_text(header->object_attribute_table);

  // Step 3: the station tables live in the operations schema.
  bool switched = false;
  if ((table == "station" || table == "allstation") && strcmp(current_schema, ORVEN_schema) == 0) {
    if (!set_search_path(1, user_msg.parent)) return False;
    switched = true;
  }
  int32_t columns = 0, rows = 0;
  struct sqlda *row = nullptr;
  auto release = [&]() {
    table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                    0, &columns, &rows, &row);
  };
  auto fail = [&]() {
    release();
    *identifier = 0;
    if (switched) {
      const int8_t destination = user_msg.destination;
      user_msg.destination = UM_NOWHERE;
      set_search_path(2, user_msg.parent);
      user_msg.destination = destination;
    }
    return False;
  };

  // Step 4: every row of the table, with its coordinate and identifier columns
  if (!table_fetch_row(GO_INITIALIZE, table.c_str(), "*", nullptr, nullptr, 0, nullptr, nullptr,
                       nullptr, 0, &columns, &rows, &row))
    return fail();
  int32_t x_index = -1, y_index = -1, id_index = -1;
  if (!table_column_check(x_name.c_str(), row, &x_index)) {
    report_failure_format(-1, POINT_FUNCTION, 0,
                          "X-axis field column \"%s\" not found in attribute table %s",
                          x_name.c_str(), table.c_str());
    return fail();
  }
  if (!table_column_check(y_name.c_str(), row, &y_index)) {
    report_failure_format(-1, POINT_FUNCTION, 0,
                          "Y-axis field column \"%s\" not found in attribute table %s",
                          y_name.c_str(), table.c_str());
    return fail();
  }
  if (!table_column_index("obj_identifier", row, &id_index)) return fail();

  // Step 5: of equally near points the last one read wins.
  double nearest = DBL_MAX;
  const int32_t total = rows;
  for (int32_t n = 0; n < total; ++n) {
    if (!table_fetch_row(GO_COMPUTE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                         nullptr, 0, &columns, &rows, &row))
      return fail();
    if (rows == 0) break;
    double x = 0, y = 0;
    if (!column_number(x_index, row, &x) || !column_number(y_index, row, &y)) return fail();
    if (!(x >= min_x && x <= max_x && y >= min_y && y <= max_y)) continue;
    double d = snap_distance(sx, sy, x, y);
    if (d > nearest) continue;
    double id = 0;
    if (!column_number(id_index, row, &id)) return fail();
    nearest = d;
    *dx = x;
    *dy = y;
    *identifier = static_cast<uint32_t>(std::trunc(id));
    *ddistance = d;
  }

  // Step 6: the row access released, the search path back
  release();
  if (switched && !set_search_path(0, user_msg.parent)) {
    *identifier = 0;
    return False;
  }
  return True;
}
