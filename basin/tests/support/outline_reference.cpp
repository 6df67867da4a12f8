/*
 * Traces the outline of a basin along the edges of its cells and checks which way round it went.
 * The start corner comes from the discharge cell and its flow code; from there the walk keeps the
 * basin on its right, choosing at each corner by the two cells ahead. The signed area of the ring
 * then tells an outer outline from a hole, and a hole is replaced by a second walk from another
 * corner. Corners are counted in cells, and turned into coordinates only for the ring.
 */
#include "outline_reference.h"

#include <algorithm>
#include <cstdint>

namespace basin_test {

namespace {

struct reference {
  const outline_window &w;
  double xres, yres;

  bool basin(int32_t c, int32_t r) const {
    if (c < 0 || r < 0 || c >= w.columns || r >= w.rows) return false;
    int16_t v = w.map[static_cast<int64_t>(r) * w.columns + c];
    return v == w.basin_id || v == w.second_id;
  }
  int16_t cell(int32_t c, int32_t r) const {
    if (c < 0 || r < 0 || c >= w.columns || r >= w.rows) return w.no_data;
    return w.map[static_cast<int64_t>(r) * w.columns + c];
  }
  // Corner c is the west side of column c, half a cell from its centre, so corners run from 0 to
  // columns.
  double x(int32_t c) const {
    return column_to_x(w.first_column + c, &basin_raster_header) - xres / 2;
  }
  double y(int32_t r) const { return row_to_y(w.first_row + r, &basin_raster_header) + yres / 2; }

  // Directions 1 north, 3 east, 5 south, 7 west.
  static int left(int d) { return d == 1 ? 7 : d - 2; }
  static int right(int d) { return d == 7 ? 1 : d + 2; }
  static void move(int d, int32_t *c, int32_t *r) {
    if (d == 1) --*r;
    if (d == 3) ++*c;
    if (d == 5) ++*r;
    if (d == 7) --*c;
  }
  // Ahead-left and ahead-right cells of corner (c, r) reached moving d.
  static void ahead(int d, int32_t c, int32_t r, int32_t *lc, int32_t *lr, int32_t *rc,
                    int32_t *rr) {
    if (d == 1) *lc = c - 1, *lr = r - 1, *rc = c, *rr = r - 1;
    if (d == 3) *lc = c, *lr = r - 1, *rc = c, *rr = r;
    if (d == 5) *lc = c, *lr = r, *rc = c - 1, *rr = r;
    if (d == 7) *lc = c - 1, *lr = r, *rc = c - 1, *rr = r - 1;
  }
  // Every corner can be left in four directions, so a walk with more steps than this is repeating
  // itself. A 3 by 2 window gives 4 * 4 * 3 + 8 = 56.
  int64_t limit() const { return 4 * (static_cast<int64_t>(w.columns) + 1) * (w.rows + 1) + 8; }
};

}  // namespace

namespace {

// The walk from start corner (sc, sr), counted as reached in `arrival`.
bool walk(const reference &ref, int32_t sc, int32_t sr, int arrival, outline_ring *ring) {
  const double sx = ref.x(sc), sy = ref.y(sr);
  std::vector<double> &v = ring->vertices;
  v.assign({sx, sy});
  ring->min_x = ring->max_x = sx;
  ring->min_y = ring->max_y = sy;
  ring->boundary = 0;

  int32_t lc = 0, lr = 0, rc = 0, rr = 0;
  ref.ahead(arrival, sc, sr, &lc, &lr, &rc, &rr);
  const int first = ref.basin(lc, lr)   ? ref.left(arrival)
                    : ref.basin(rc, rr) ? arrival
                                        : ref.right(arrival);
  auto check_left = [&](int d, int32_t c, int32_t r) {
    int32_t a = 0, b = 0, e = 0, f = 0;
    ref.ahead(d, c, r, &a, &b, &e, &f);  // the edge's left cell leads it
    if (ref.cell(a, b) == 32767) ring->boundary = 1;
  };
  check_left(first, sc, sr);

  int32_t c = sc, r = sr;
  int d = first;
  for (int64_t steps = 0; steps < ref.limit(); ++steps) {
    ref.move(d, &c, &r);
    const double x = ref.x(c), y = ref.y(r);
    ring->min_x = std::min(ring->min_x, x);
    ring->max_x = std::max(ring->max_x, x);
    ring->min_y = std::min(ring->min_y, y);
    ring->max_y = std::max(ring->max_y, y);
    ref.ahead(d, c, r, &lc, &lr, &rc, &rr);
    int next;
    if (ref.basin(lc, lr)) {
      next = ref.left(d);  // a pixel touching only at the corner included
    } else if (ref.basin(rc, rr)) {
      next = d;
    } else {
      next = ref.right(d);
    }
    if (next != d) {
      // A turn adds two vertices, the corner and a point 0.495 of a cell before it: moving east
      // with xres 10 to x = 50 gives 45.05 and 50.
      double ax = x, ay = y;
      if (d == 1) ay -= 0.495 * ref.yres;
      if (d == 3) ax -= 0.495 * ref.xres;
      if (d == 5) ay += 0.495 * ref.yres;
      if (d == 7) ax += 0.495 * ref.xres;
      v.insert(v.end(), {ax, ay, x, y});
    }
    // The direction has to match as well, since the outline can pass the same corner twice where
    // pixels touch diagonally.
    if (compare_doubles(x, sx, -1) && compare_doubles(y, sy, -1) && next == first) {
      if (next == d) {
        v.insert(v.end(), {sx, sy});
      } else {
        // The turn has just added this corner; it takes the start's own values so that the ring
        // closes exactly.
        v[v.size() - 2] = sx;
        v[v.size() - 1] = sy;
      }
      return true;
    }
    check_left(next, c, r);
    d = next;
  }
  return false;
}

}  // namespace

bool reference_outline_walk(const outline_window &w, int32_t dc, int32_t dr, int code,
                            outline_ring *ring) {
  reference ref{w, basin_raster_header.x_axis_resolution, basin_raster_header.y_axis_resolution};
  int32_t rs = 0, cs = 0;
  if (!flow_step(code, &rs, &cs)) return false;
  int32_t sc = dc, sr = dr;
  if (ref.basin(dc + cs, dr + rs)) {
    // Walk out to the border, then back towards the discharge cell.
    int32_t c = dc, r = dr;
    while (c + cs >= 0 && c + cs < w.columns && r + rs >= 0 && r + rs < w.rows) c += cs, r += rs;
    while (!(c == dc && r == dr) && !ref.basin(c, r)) c -= cs, r -= rs;
    if (c == dc && r == dr) return false;
    sc = c, sr = r;
  }
  int arrival = 1;
  // The start is the end of the cell side that faces the flow, walked clockwise: for code 1 the
  // north side walked east, ending at the north-east corner.
  if (code == 1 || code == 2) sc += 1, arrival = 3;
  if (code == 3 || code == 4) sc += 1, sr += 1, arrival = 5;
  if (code == 5 || code == 6) sr += 1, arrival = 7;
  if (!walk(ref, sc, sr, arrival, ring)) return false;
  // Round a hole (anticlockwise): again from the north-west corner of the
  // first basin pixel in row order.
  const std::vector<double> &v = ring->vertices;
  // Twice the signed area, negative for a clockwise ring: a unit square walked clockwise gives -2.
  double twice = 0;
  for (size_t k = 0; k + 1 < v.size() / 2; ++k)
    twice += v[2 * k] * v[2 * k + 3] - v[2 * k + 2] * v[2 * k + 1];
  if (twice <= 0) return true;
  for (int32_t r = 0; r < w.rows; ++r)
    for (int32_t c = 0; c < w.columns; ++c)
      if (ref.basin(c, r)) return walk(ref, c, r, 1, ring);
  return false;
}

}  // namespace basin_test
