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
  int64_t limit() const { return 4 * (static_cast<int64_t>(w.columns) + 1) * (w.rows + 1) + 8; }

  // The pinch test as the rules state it; -1 when a trial walk runs away.
  int pinch(char *count, double dp_lon, double dp_lat, int start_direction, double px, double py,
            int p, int32_t pc, int32_t pr, const std::vector<double> &v) const {
    if (px == dp_lon && py == dp_lat) {
      ++*count;
      if (*count == 1) return p != start_direction;
      return p == start_direction;
    }
    const int64_t n = static_cast<int64_t>(v.size() / 2);
    for (int64_t i = 0; i + 1 < n; ++i) {
      if (v[2 * i] != px || v[2 * i + 1] != py) continue;
      double nx = v[2 * i + 2], ny = v[2 * i + 3];
      int left_in = nx < px ? 7 : nx > px ? 3 : ny < py ? 5 : 1;
      return p != left_in;
    }
    // The trial walk, in coordinates
    int32_t c = pc, r = pr;
    double tx = px, ty = py;
    int d = p;
    for (int64_t steps = 0; steps < limit(); ++steps) {
      move(d, &c, &r);
      if (d == 1) ty += yres;
      if (d == 3) tx += xres;
      if (d == 5) ty -= yres;
      if (d == 7) tx -= xres;
      if (compare_doubles(tx, dp_lon, -1) && compare_doubles(ty, dp_lat, -1)) return 0;
      if (compare_doubles(tx, px, -1) && compare_doubles(ty, py, -1)) return 1;
      int32_t lc, lr, rc, rr;
      ahead(d, c, r, &lc, &lr, &rc, &rr);
      if (basin(lc, lr))
        d = left(d);
      else if (!basin(rc, rr))
        d = right(d);
    }
    return -1;
  }
};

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
  if (code == 1 || code == 2) sc += 1, arrival = 3;
  if (code == 3 || code == 4) sc += 1, sr += 1, arrival = 5;
  if (code == 5 || code == 6) sr += 1, arrival = 7;
  const double sx = ref.x(sc), sy = ref.y(sr);
  std::vector<double> &v = ring->vertices;
  v.assign({sx, sy});
  ring->min_x = ring->max_x = sx;
  ring->min_y = ring->max_y = sy;
  ring->boundary = 0;

  int32_t lc, lr, rc, rr;
  ref.ahead(arrival, sc, sr, &lc, &lr, &rc, &rr);
  const int first = ref.basin(lc, lr)   ? ref.left(arrival)
                    : ref.basin(rc, rr) ? arrival
                                        : ref.right(arrival);
  auto check_left = [&](int d, int32_t c, int32_t r) {
    int32_t a, b, e, f;
    ref.ahead(d, c, r, &a, &b, &e, &f);  // the edge's left cell leads it
    if (ref.cell(a, b) == 32767) ring->boundary = 1;
  };
  check_left(first, sc, sr);

  char count = 0;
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
      next = ref.left(d);
      if (!ref.basin(rc, rr)) {
        int take = ref.pinch(&count, sx, sy, first, x, y, next, c, r, v);
        if (take < 0) return false;
        if (!take) next = ref.right(d);
      }
    } else if (ref.basin(rc, rr)) {
      next = d;
    } else {
      next = ref.right(d);
    }
    if (next != d) {
      double ax = x, ay = y;
      if (d == 1) ay -= 0.495 * ref.yres;
      if (d == 3) ax -= 0.495 * ref.xres;
      if (d == 5) ay += 0.495 * ref.yres;
      if (d == 7) ax += 0.495 * ref.xres;
      v.insert(v.end(), {ax, ay, x, y});
    }
    if (compare_doubles(x, sx, -1) && compare_doubles(y, sy, -1) && next == first) {
      if (next == d) {
        v.insert(v.end(), {sx, sy});
      } else {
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

}  // namespace basin_test
