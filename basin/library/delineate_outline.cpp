// The outline of a labelled basin: the walk around its pixels along pixel
// edges (basin on the right, clockwise on a north-up map), the area object
// and string it becomes in the working vector files, the upstream basins'
// links to it and the non-contributing area inside it.
//
// A basin's pixels hang together through their eight neighbours (each
// drains into the next), so at a corner where two basin pixels touch only
// diagonally the walk always goes round the diagonal pixel too: the ring is
// the outer boundary of all the pixels joined to the start, and it passes
// such a corner twice, touching itself there without crossing.  Choosing
// there instead, by a trial walk, could leave out every pixel beyond a
// corner that the start corner itself pinches, and later work inside the
// outline would then miss them.  The walk visits each boundary edge once.
#include "delineate_internal.h"
#include "pg_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace delineation;

namespace {

static const char FUNCTION[] = "delineate_basin_13";

// Walking directions are flow codes 1, 3, 5, 7.
int left_of(int direction) {
  return direction == 1 ? 7 : direction - 2;
}
int right_of(int direction) {
  return direction == 7 ? 1 : direction + 2;
}
// The corner one edge further in a direction.
void step_corner(int direction, int32_t *c, int32_t *r) {
  switch (direction) {
    case 1:
      --*r;
      break;
    case 3:
      ++*c;
      break;
    case 5:
      ++*r;
      break;
    default:
      --*c;
      break;
  }
}

// The cells beyond corner (c, r) on either side of a line continued in
// `direction` (the corner is the north-west corner of cell (c, r)).
void ahead_cells(int direction, int32_t c, int32_t r, int32_t *left_c, int32_t *left_r,
                 int32_t *right_c, int32_t *right_r) {
  switch (direction) {
    case 1:  // NW, NE
      *left_c = c - 1, *left_r = r - 1, *right_c = c, *right_r = r - 1;
      break;
    case 3:  // NE, SE
      *left_c = c, *left_r = r - 1, *right_c = c, *right_r = r;
      break;
    case 5:  // SE, SW
      *left_c = c, *left_r = r, *right_c = c - 1, *right_r = r;
      break;
    default:  // SW, NW
      *left_c = c - 1, *left_r = r, *right_c = c - 1, *right_r = r - 1;
      break;
  }
}

// The cell on the left of the edge leaving corner (c, r) in `direction`.
void left_of_edge(int direction, int32_t c, int32_t r, int32_t *cell_c, int32_t *cell_r) {
  int32_t right_c, right_r;
  // The edge's left cell is the ahead-left cell of its starting corner.
  ahead_cells(direction, c, r, cell_c, cell_r, &right_c, &right_r);
}

bool basin_cell(const int16_t *map, int32_t columns, int32_t rows, int64_t stride, int32_t c,
                int32_t r, int16_t id1, int16_t id2) {
  if (c < 0 || r < 0 || c >= columns || r >= rows) return false;
  const int16_t v = map[static_cast<int64_t>(r) * stride + c];
  return v == id1 || v == id2;
}

// The corner coordinates of window corner (c, r).
struct corner_grid {
  int32_t first_column, first_row;
  double x(int32_t c) const {
    return column_to_x(first_column + c, &basin_raster_header) -
           basin_raster_header.x_axis_resolution / 2;
  }
  double y(int32_t r) const {
    return row_to_y(first_row + r, &basin_raster_header) +
           basin_raster_header.y_axis_resolution / 2;
  }
};

// Twice the signed area of a ring, relative to its first vertex: above 0
// when it runs anticlockwise on a north-up map.
double ring_orientation(const std::vector<double> &v) {
  double twice = 0;
  const size_t n = v.size() / 2;
  for (size_t k = 1; k + 1 < n; ++k)
    twice +=
        (v[2 * k] - v[0]) * (v[2 * k + 3] - v[1]) - (v[2 * k + 2] - v[0]) * (v[2 * k + 1] - v[1]);
  return twice;
}

// Steps 4 to 7 from start corner (start_c, start_r), counted as reached in
// direction `arrival`.
Boolean walk_from(const outline_window &window, int32_t start_c, int32_t start_r, int arrival,
                  outline_ring *ring) {
  const int16_t *map = window.map;
  const int32_t W = window.columns, H = window.rows;
  const int64_t S = window.stride != 0 ? window.stride : W;
  const int16_t id1 = window.basin_id, id2 = window.second_id;
  const corner_grid grid{window.first_column, window.first_row};
  auto basin = [&](int32_t c, int32_t r) { return basin_cell(map, W, H, S, c, r, id1, id2); };
  auto cell = [&](int32_t c, int32_t r) -> int16_t {
    if (c < 0 || r < 0 || c >= W || r >= H) return window.no_data;
    return map[static_cast<int64_t>(r) * S + c];
  };

  std::vector<double> &v = ring->vertices;
  const double start_x = grid.x(start_c), start_y = grid.y(start_r);
  try {
    v.clear();
    v.reserve(2 * 257);
    v.push_back(start_x);
    v.push_back(start_y);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "vertices array", FUNCTION, 0);
  }
  ring->min_x = ring->max_x = start_x;
  ring->min_y = ring->max_y = start_y;
  ring->boundary = 0;

  // Step 4: the first direction (a left turn here is not put to the test)
  int32_t lc, lr, rc, rr;
  ahead_cells(arrival, start_c, start_r, &lc, &lr, &rc, &rr);
  int first;
  if (basin(lc, lr))
    first = left_of(arrival);
  else if (basin(rc, rr))
    first = arrival;
  else
    first = right_of(arrival);
  auto note_boundary = [&](int direction, int32_t c, int32_t r) {
    int32_t cc, cr;
    left_of_edge(direction, c, r, &cc, &cr);
    if (cell(cc, cr) == OUTSIDE_AREA) ring->boundary = 1;
  };
  note_boundary(first, start_c, start_r);

  // Step 5: the walk, to the start corner left in the first direction (a
  // start corner that two diagonal pixels share is passed once on the way)
  int32_t c = start_c, r = start_r;
  int direction = first;
  const double half_x = 0.495 * basin_raster_header.x_axis_resolution;
  const double half_y = 0.495 * basin_raster_header.y_axis_resolution;
  for (;;) {
    step_corner(direction, &c, &r);
    const double x = grid.x(c), y = grid.y(r);
    ring->min_x = std::min(ring->min_x, x);
    ring->max_x = std::max(ring->max_x, x);
    ring->min_y = std::min(ring->min_y, y);
    ring->max_y = std::max(ring->max_y, y);

    ahead_cells(direction, c, r, &lc, &lr, &rc, &rr);
    int next;
    if (basin(lc, lr)) {
      next = left_of(direction);  // at a diagonal touch too: round that pixel
    } else if (basin(rc, rr)) {
      next = direction;
    } else {
      next = right_of(direction);
    }

    if (next != direction) {
      double ax = x, ay = y;
      switch (direction) {
        case 1:
          ay -= half_y;
          break;
        case 3:
          ax -= half_x;
          break;
        case 5:
          ay += half_y;
          break;
        default:
          ax += half_x;
          break;
      }
      try {
        v.push_back(ax);
        v.push_back(ay);
        v.push_back(x);
        v.push_back(y);
      } catch (const std::bad_alloc &) {
        return report_failure(300, "vertices array", FUNCTION, 0);
      }
    }

    // Step 6: the end
    if (c == start_c && r == start_r && next == first) {
      if (next == direction) {
        try {
          v.push_back(start_x);
          v.push_back(start_y);
        } catch (const std::bad_alloc &) {
          return report_failure(300, "vertices array", FUNCTION, 0);
        }
      } else {
        v[v.size() - 2] = start_x;
        v[v.size() - 1] = start_y;
      }
      break;
    }
    note_boundary(next, c, r);
    direction = next;
  }

  // Step 7: no vertex twice in a row
  for (size_t k = 2; k < v.size(); k += 2)
    if (v[k] == v[k - 2] && v[k + 1] == v[k - 1])
      return report_failure(-1, "Serious programming error", FUNCTION, 16);
  return True;
}

}  // namespace

// ---------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------
Boolean outline_walk(const outline_window &window, int32_t discharge_column, int32_t discharge_row,
                     int code, outline_ring *ring) {
  const int16_t *map = window.map;
  const int32_t W = window.columns, H = window.rows;
  const int64_t S = window.stride != 0 ? window.stride : W;
  const int16_t id1 = window.basin_id, id2 = window.second_id;
  auto basin = [&](int32_t c, int32_t r) { return basin_cell(map, W, H, S, c, r, id1, id2); };

  // Step 3: the start cell and corner
  int32_t row_step = 0, column_step = 0;
  if (!flow_step(code, &row_step, &column_step))
    return report_failure(-1, "Serious programming error", FUNCTION, 15);
  int32_t start_cell_c = discharge_column, start_cell_r = discharge_row;
  if (basin(discharge_column + column_step, discharge_row + row_step)) {
    // From where the ray meets the window's border back to the discharge cell
    int64_t reach = INT64_MAX;
    if (column_step > 0) reach = std::min<int64_t>(reach, W - 1 - discharge_column);
    if (column_step < 0) reach = std::min<int64_t>(reach, discharge_column);
    if (row_step > 0) reach = std::min<int64_t>(reach, H - 1 - discharge_row);
    if (row_step < 0) reach = std::min<int64_t>(reach, discharge_row);
    bool found = false;
    for (int64_t k = reach; k >= 1 && !found; --k) {
      const int32_t c = static_cast<int32_t>(discharge_column + k * column_step);
      const int32_t r = static_cast<int32_t>(discharge_row + k * row_step);
      if (basin(c, r)) {
        start_cell_c = c;
        start_cell_r = r;
        found = true;
      }
    }
    if (!found) return report_failure(-1, "Serious programming error", FUNCTION, 6 + code);
  }
  int32_t start_c = start_cell_c, start_r = start_cell_r;
  int arrival;  // the direction the start corner counts as reached in
  switch (code) {
    case 1:
    case 2:
      start_c += 1;  // north-east corner
      arrival = 3;
      break;
    case 3:
    case 4:
      start_c += 1, start_r += 1;  // south-east
      arrival = 5;
      break;
    case 5:
    case 6:
      start_r += 1;  // south-west
      arrival = 7;
      break;
    default:
      arrival = 1;  // north-west
      break;
  }
  if (!walk_from(window, start_c, start_r, arrival, ring)) return False;

  // A diagonal flow code can point into a hole of the basin (a gap that
  // basin pixels touching at corners close all round): the ring then runs
  // round that hole, anticlockwise, and leaves the basin's pixels outside.
  // The basin's outer boundary passes the north-west corner of its first
  // pixel (north-most row, west-most in it): the walk starts there again.
  if (ring_orientation(ring->vertices) <= 0) return True;
  for (int32_t r = 0; r < H; ++r)
    for (int32_t c = 0; c < W; ++c)
      if (basin(c, r)) return walk_from(window, c, r, 1, ring);
  return report_failure(-1, "Serious programming error", FUNCTION, 5);
}

// ---------------------------------------------------------------------------
// The outline step
// ---------------------------------------------------------------------------
namespace {

// Writes bytes at an offset of an open file: 0, or 105 (seek) or 107.
int write_at(int fd, uint64_t offset, const unsigned char *bytes, size_t size) {
  edit_journal_keep_bytes(fd, offset, size);
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) return 105;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 107;
    done += static_cast<size_t>(n);
  }
  return 0;
}

void put_u32(unsigned char *p, uint32_t value) {
  for (int k = 3; k >= 0; --k) {
    p[k] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace

Boolean write_big_endian_u32(int fd, uint64_t offset, uint32_t value, const char *path,
                             const char *function) {
  unsigned char bytes[4];
  put_u32(bytes, value);
  const int failed = write_at(fd, offset, bytes, sizeof bytes);
  if (failed != 0) return report_failure(failed, path, function, 0);
  return True;
}

Boolean link_downstream(uint32_t upstream_id, uint32_t basin_id, vector_object_header *record,
                        const char *function, int32_t step) {
  pg_params values;
  values.int32(static_cast<int32_t>(basin_id));
  values.int32(static_cast<int32_t>(upstream_id));
  if (!pg_exec("update quenda set down_basin_id = $1  where obj_identifier = $2 ", &values,
               nullptr)) {
    pg_copy_error();
    return report_failure_format(516, function, step, "%s quenda", ORVEN_schema);
  }
  // Through the index of the object file: an operation that links
  // thousands of basins does not pass every record before each one
  if (!find_outline_object(upstream_id, record, function)) return False;
  if (record->number_of_below_objects < 1)
    // No slot to rewrite: the bytes there belong to the next record.
    return report_failure(-1, "Serious programming error", function, 18);
  return write_downstream_slot(*record, basin_id, function);
}

Boolean write_downstream_slot(const vector_object_header &record, uint32_t basin_id,
                              const char *function) {
  const uint64_t offset = static_cast<uint64_t>(record.header_offset) + VECTOR_OBJECT_FIXED_SIZE +
                          8 * static_cast<uint64_t>(record.number_of_vertices_strings) +
                          4 * static_cast<uint64_t>(record.number_of_island_objects) +
                          4 * static_cast<uint64_t>(record.number_of_above_objects);
  struct stat before;
  const bool stated = fstat(basin_header.object_file_desc, &before) == 0;
  if (!write_big_endian_u32(basin_header.object_file_desc, offset, basin_id, basin_object_path,
                            function))
    return False;
  // The slot's bytes are none the index holds: the next link is found
  // without reading the file again
  if (stated) outline_nca_links_written(before);
  return True;
}

Boolean write_big_endian_doubles(int fd, uint64_t offset, const double *values, int64_t count,
                                 const char *path, const char *function, const char *memory_text) {
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(static_cast<size_t>(count) * 8);
  } catch (const std::bad_alloc &) {
    return report_failure(300, memory_text, function, 0);
  }
  for (int64_t k = 0; k < count; ++k) {
    uint64_t bits;
    memcpy(&bits, &values[k], sizeof bits);
    for (int b = 7; b >= 0; --b) {
      bytes[static_cast<size_t>(k) * 8 + static_cast<size_t>(b)] =
          static_cast<unsigned char>(bits & 0xFF);
      bits >>= 8;
    }
  }
  const int failed = write_at(fd, offset, bytes.data(), bytes.size());
  if (failed != 0) return report_failure(failed, path, function, 0);
  return True;
}

namespace {

// One outline call's window on the basin raster, its cell map and ring,
// and what its exit releases.
struct outline_run {
  char option = 0;
  int32_t first_column = 0, first_row = 0;
  int64_t W = 0, H = 0;  // the window: the basin's box and a border of one
  int16_t no_data = 0;
  cell_map<int16_t> map;
  // The cells walked: the map, or the delineation's shared window with the
  // area's marks on it while `marked` (taken off again before the call
  // ends)
  int16_t *cells = nullptr;
  int64_t stride = 0;
  bool marked = false;
  outline_ring ring;
  vector_object_header upstream;
  int32_t number_intervals = 0;
  int32_t *intervals = nullptr;
  int32_t ring_length = 0;
  bool intervals_prepared = false;
};

// The shared window as it was before the area's marks: a marked cell of a
// raster row held no data (a pixel holding the mark's value itself keeps
// the window from being marked at all).
void unmark_shared(outline_run &o) {
  if (!o.marked) return;
  o.marked = false;
  const raster_header *raster = &basin_raster_header;
  for (int64_t r = 0; r < o.H; ++r) {
    const int64_t row = o.first_row + r;
    if (row < 0 || row >= raster->number_of_rows) continue;
    int16_t *cells = o.cells + r * o.stride;
    for (int64_t c = 0; c < o.W; ++c)
      if (cells[c] == OUTSIDE_AREA) cells[c] = o.no_data;
  }
}

// Every exit: the string pointer cleared, the record's arrays and the
// intervals freed; a failure also frees the upstream list.
Boolean finish(outline_run &o, Boolean ok) {
  unmark_shared(o);
  basin_header.string_vertices = nullptr;
  basin_header.string_number_of_vertices = 0;
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o.upstream, nullptr);
  if (o.intervals_prepared)
    object_intervals(INTERVALS_RELEASE, 1, &o.ring_length, o.ring.vertices.data(), &flow_header, 0,
                     &o.number_intervals, &o.intervals);
  if (!ok || o.option == 0) {
    free(up_basin_ids);
    up_basin_ids = nullptr;
    number_up_basin_ids = 0;
  }
  return ok;
}

// Step 1, for one map row (basin raster row `row`): the cells outside the
// forecast-centre area, the gaps between the flow row's intervals, marked
// as such.
Boolean mark_outside_area(const outline_run &o, int32_t row, int16_t *cells) {
  raster_header *raster = &basin_raster_header;
  const int32_t flow_row = y_to_row(row_to_y(row, raster), &flow_header);
  int32_t count = 0;
  const int32_t *pairs = nullptr;
  if (rfc_number_intervalss != nullptr && flow_row >= 0 && flow_row < flow_header.number_of_rows) {
    count = rfc_number_intervalss[flow_row];
    pairs = rfc_intervalss[flow_row];
  }
  const int32_t flow_width = flow_header.number_of_columns;
  int32_t from = -1;
  for (int32_t k = 0; k <= count; ++k) {
    int32_t to = k < count ? pairs[2 * k] - 1 : flow_width;
    const int32_t next_from = k < count ? pairs[2 * k + 1] + 1 : 0;
    int32_t gap_from = std::max(from, -1), gap_to = std::min(to, flow_width);
    from = next_from;
    if (gap_from > gap_to) continue;
    const int32_t basin_from = x_to_column(column_to_x(gap_from, &flow_header), raster);
    const int32_t basin_to = x_to_column(column_to_x(gap_to, &flow_header), raster);
    if (basin_from < -1 || basin_from > raster->number_of_columns)
      return report_failure(-1, "Serious programming error", FUNCTION, 2);
    if (basin_to < -1 || basin_to > raster->number_of_columns)
      return report_failure(-1, "Serious programming error", FUNCTION, 3);
    const int64_t c_from = std::max<int64_t>(basin_from - o.first_column, 0);
    const int64_t c_to = std::min<int64_t>(basin_to - o.first_column, o.W - 1);
    for (int64_t c = c_from; c <= c_to; ++c)
      if (cells[c] == o.no_data) cells[c] = OUTSIDE_AREA;
  }
  return True;
}

// Step 1: the window and its cell map
Boolean read_outline_map(outline_run &o) {
  raster_header *raster = &basin_raster_header;
  boundary_basin = 0;
  local_nca = 0;
  o.first_column = min_basin_column - 1;
  o.first_row = min_basin_row - 1;
  o.W = static_cast<int64_t>(max_basin_column) - min_basin_column + 3;
  o.H = static_cast<int64_t>(max_basin_row) - min_basin_row + 3;
  const int64_t W = o.W, H = o.H;
  if (W < 3 || H < 3 || W > INT32_MAX - 1 || H > INT32_MAX - 1)
    return report_failure(-1, "Serious programming error", FUNCTION, 4);
  o.no_data = static_cast<int16_t>(raster->no_data_value);
  const int32_t last_row = static_cast<int32_t>(o.first_row + H - 1);
  const int32_t last_column = static_cast<int32_t>(o.first_column + W - 1);
  if (shared_window_covers(o.first_row, last_row, o.first_column, last_column) &&
      !shared_window_outside_value() && shared_window_no_data() == o.no_data) {
    o.cells = shared_window_cells(o.first_row, o.first_column);
    o.stride = shared_window_stride();
    o.marked = true;
    for (int64_t r = 0; r < H; ++r) {
      const int32_t row = static_cast<int32_t>(o.first_row + r);
      if (row < 0 || row >= raster->number_of_rows) continue;
      if (!mark_outside_area(o, row, o.cells + r * o.stride)) return False;
    }
    return True;
  }
  // The map below takes the working block
  shared_window_drop();
  if (!o.map.allocate(static_cast<size_t>(W * H)))
    return report_failure(300, "basin raster map", FUNCTION, 0);
  o.cells = o.map.data();
  o.stride = W;
  for (int64_t r = 0; r < H; ++r) {
    const int32_t row = static_cast<int32_t>(o.first_row + r);
    int16_t *cells = &o.map[static_cast<size_t>(r * W)];
    if (row < 0 || row >= raster->number_of_rows) {
      std::fill(cells, cells + W, OUTSIDE_AREA);
      continue;
    }
    std::fill(cells, cells + W, o.no_data);
    // Only the map's columns on the raster are read
    const int32_t read_first = static_cast<int32_t>(std::max<int64_t>(o.first_column, 0));
    const int32_t read_last = static_cast<int32_t>(
        std::min<int64_t>(o.first_column + W - 1, raster->number_of_columns - 1));
    if (!read_raster_columns(row, read_first, read_last, raster)) return False;
    for (int64_t c = 0; c < W; ++c) {
      const int64_t column = o.first_column + c;
      if (column < 0 || column >= raster->number_of_columns) continue;
      const double value = raster->data[column];
      if (value == raster->no_data_value) continue;
      cells[c] = static_cast<int16_t>(std::abs(static_cast<int32_t>(value)));
    }
    if (!mark_outside_area(o, row, cells)) return False;
  }
  return True;
}

// Steps 2 to 7: the discharge cell, then the walk round the basin from it
Boolean walk_outline(outline_run &o, char ror_basin, uint32_t basin_id, uint32_t ror_basin_id) {
  // Step 2: the discharge cell
  raster_header *raster = &basin_raster_header;
  const int64_t W = o.W, H = o.H;
  const uint32_t second_id = ror_basin && ror_basin_found ? ror_basin_id : basin_id;
  const int64_t discharge_c = static_cast<int64_t>(x_to_column(adj_lon, raster)) - o.first_column;
  const int64_t discharge_r = static_cast<int64_t>(y_to_row(adj_lat, raster)) - o.first_row;
  if (discharge_c < 1 || discharge_r < 1 || discharge_c > W - 2 || discharge_r > H - 2)
    return report_failure(-1, "Serious programming error", FUNCTION, 4);
  const int16_t discharge = o.cells[discharge_r * o.stride + discharge_c];
  if (discharge != static_cast<int16_t>(basin_id) && discharge != static_cast<int16_t>(second_id))
    return report_failure(-1, "Serious programming error", FUNCTION, 5);
  if (ror_basin && ror_basin_found && discharge != static_cast<int16_t>(ror_basin_id))
    return report_failure(-1, "Serious programming error", FUNCTION, 6);

  // Steps 3 to 7: the walk
  outline_window window{
      o.cells,     static_cast<int32_t>(W),        static_cast<int32_t>(H),         o.first_column,
      o.first_row, static_cast<int16_t>(basin_id), static_cast<int16_t>(second_id), o.no_data,
      o.stride};
  if (!outline_walk(window, static_cast<int32_t>(discharge_c), static_cast<int32_t>(discharge_r),
                    dp_flow_direction, &o.ring))
    return False;
  boundary_basin = o.ring.boundary;
  unmark_shared(o);
  o.map.release();
  return True;
}

// Step 8: the string, the object record and the header
Boolean write_outline(outline_run &o, char ror_basin, uint32_t basin_id, uint32_t ror_basin_id) {
  outline_ring &ring = o.ring;
  o.ring_length = static_cast<int32_t>(ring.vertices.size() / 2);
  basin_header.string_vertices = ring.vertices.data();
  basin_header.string_number_of_vertices = o.ring_length;
  uint32_t string_offset = 0;
  if (!write_string(&basin_header, &string_offset)) return False;
  int32_t string_count = basin_header.string_number_of_vertices;
  basin_header.string_vertices = nullptr;
  uint32_t island = ror_basin_id, above_one = up_basin_id, below = down_basin_id;
  vector_object_header record;
  memset(&record, 0, sizeof record);
  record.status_flag = static_cast<uint8_t>(orig_status_flag);
  record.object_identifier = basin_id;
  record.shared_object_identifier = 0;
  record.minimum_x_axis_coordinate = ring.min_x;
  record.maximum_x_axis_coordinate = ring.max_x;
  record.minimum_y_axis_coordinate = ring.min_y;
  record.maximum_y_axis_coordinate = ring.max_y;
  record.number_of_vertices_strings = 1;
  record.vector_string_offset = &string_offset;
  record.number_of_string_vertices = &string_count;
  record.number_of_island_objects = ror_basin && ror_basin_found ? 1 : 0;
  record.island_object_identifier = &island;
  if (o.option == 1) {
    record.number_of_above_objects = 1;
    record.above_object_identifier = &above_one;
  } else {
    record.number_of_above_objects = number_up_basin_ids;
    record.above_object_identifier = up_basin_ids;
  }
  record.number_of_below_objects = 1;
  record.below_object_identifier = &below;
  struct stat before;
  const bool stated = fstat(basin_header.object_file_desc, &before) == 0;
  if (!write_object_header(&record, &basin_header)) return False;
  if (stated) outline_nca_appended(record, before);
  if (!write_vector_header(basin_header_path, &basin_header)) return False;
  min_basin_lon = ring.min_x;
  max_basin_lon = ring.max_x;
  min_basin_lat = ring.min_y;
  max_basin_lat = ring.max_y;
  ++number_basins;
  return True;
}

// Step 9: the upstream basins drain into this one
Boolean link_upstream(outline_run &o, uint32_t basin_id) {
  const int32_t links = o.option == 1 ? 1 : number_up_basin_ids;
  for (int32_t k = 0; k < links; ++k) {
    const uint32_t upstream_id = o.option == 1 ? up_basin_id : up_basin_ids[k];
    if (!link_downstream(upstream_id, basin_id, &o.upstream, FUNCTION, o.option == 1 ? 1 : 2))
      return False;
  }
  return True;
}

// Step 10: the non-contributing area inside the outline
Boolean measure_local_nca(outline_run &o) {
  double *vertices = o.ring.vertices.data();
  double west, east, south, north;
  if (!polygon_limits(o.ring_length, vertices, &west, &east, &south, &north))
    return report_failure(-1, "Serious programming error", FUNCTION, 17);
  const int32_t first_flow_row = std::max(y_to_row(north, &flow_header), 0);
  const int32_t last_flow_row =
      std::min(y_to_row(south, &flow_header), flow_header.number_of_rows - 1);
  o.intervals_prepared = true;
  if (!object_intervals(INTERVALS_PREPARE, 1, &o.ring_length, vertices, &flow_header,
                        first_flow_row, &o.number_intervals, &o.intervals))
    return False;
  for (int32_t row = first_flow_row; row <= last_flow_row; ++row) {
    if (!object_intervals(INTERVALS_ROW, 1, &o.ring_length, vertices, &flow_header, row,
                          &o.number_intervals, &o.intervals))
      return False;
    const int32_t number_intervals = o.number_intervals;
    const int32_t *intervals = o.intervals;
    if (number_intervals == 0) continue;
    const double area = pixel_area(row_to_y(row, &flow_header), flow_header.x_axis_resolution,
                                   flow_header.y_axis_resolution) /
                        SQUARE_METRES_PER_SQUARE_KILOMETRE;
    // The columns the intervals span
    int32_t read_first = INT32_MAX, read_last = INT32_MIN;
    for (int32_t k = 0; k < number_intervals; ++k) {
      read_first = std::min(read_first, std::max(intervals[2 * k], 0));
      read_last =
          std::min(std::max(read_last, intervals[2 * k + 1]), flow_header.number_of_columns - 1);
    }
    if (read_first > read_last) continue;
    if (!read_raster_columns(row, read_first, read_last, &flow_header)) return False;
    for (int32_t k = 0; k < number_intervals; ++k) {
      const int32_t from = std::max(intervals[2 * k], 0);
      const int32_t to = std::min(intervals[2 * k + 1], flow_header.number_of_columns - 1);
      // Codes 10 to 18 mark non-contributing pixels; a pixel without a flow
      // direction (no data) is none of them.
      for (int32_t column = from; column <= to; ++column) {
        const double code = flow_header.data[column];
        if (code > 8 && code != flow_header.no_data_value) local_nca += area;
      }
    }
  }
  return True;
}

}  // namespace

Boolean delineate_basin_13(char option, char ror_basin, uint32_t basin_id, uint32_t ror_basin_id) {
  outline_run o;
  o.option = option;
  read_object_header(VECTOR_RECORD_INIT, 0, &o.upstream, nullptr);
  if (!read_outline_map(o)) return finish(o, False);
  if (!walk_outline(o, ror_basin, basin_id, ror_basin_id)) return finish(o, False);
  if (!write_outline(o, ror_basin, basin_id, ror_basin_id)) return finish(o, False);
  if (!link_upstream(o, basin_id)) return finish(o, False);
  if (!measure_local_nca(o)) return finish(o, False);

  // Step 11: the string pointer cleared and the intervals freed
  return finish(o, True);
}

Boolean outline_holds_nca(uint32_t basin_id, bool *holds) {
  *holds = false;
  const double kept_nca = local_nca;
  const char kept_boundary = boundary_basin;
  outline_run o;
  o.option = 1;  // the upstream list is not this call's to free
  read_object_header(VECTOR_RECORD_INIT, 0, &o.upstream, nullptr);
  Boolean ok = read_outline_map(o) && walk_outline(o, 0, basin_id, 0);
  if (ok) {
    o.ring_length = static_cast<int32_t>(o.ring.vertices.size() / 2);
    ok = measure_local_nca(o);
  }
  *holds = ok && local_nca != 0;
  local_nca = kept_nca;
  boundary_basin = kept_boundary;
  return finish(o, ok);
}
