// The row intervals of a ring by the straightforward procedure, written out
// literally: every edge on every row, exchange sorts, and a walk from the
// first crossing for each column.  The tests and the benchmark hold the
// indexed implementation to it.
#ifndef ORVEN_LITERAL_INTERVALS_H
#define ORVEN_LITERAL_INTERVALS_H

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "common_external.h"

namespace orven_test {

// Where the ring meets the scan line: a point when lo equals hi, otherwise a stretch lying along
// the line. Weight is 1 when the ring passes to the other side and 2 when it touches and turns
// back, so the parity of a running sum tells inside from outside.
struct Crossing {
  double lo, hi;
  int weight;
};

// Every segment of the ring, in order, along u with the scan line at v = scan.
inline std::vector<Crossing> literal_crossings(int32_t numv, const double *verts, bool swap_axes,
                                               double scan) {
  // A meeting that begins at a vertex on the line stays in current, with the side it came from in
  // from, until the ring leaves the line again. For scan = 2, the values 1, 2, 3 give weight 1 and
  // 1, 2, 1 give weight 2.
  std::vector<Crossing> list;
  Crossing current{0, 0, 0};
  bool run = false, left_before = false;
  double from = 0, first_leave = 0;
  auto U = [&](int32_t i) { return swap_axes ? verts[2 * i + 1] : verts[2 * i]; };
  auto V = [&](int32_t i) { return swap_axes ? verts[2 * i] : verts[2 * i + 1]; };
  auto above = [&](double v) { return v > scan; };
  for (int32_t i = 0; i + 1 < numv; ++i) {
    double ua = U(i), va = V(i), ub = U(i + 1), vb = V(i + 1);
    bool first = i == 0, last = i == numv - 2;
    if ((va < scan && scan < vb) || (vb < scan && scan < va)) {
      double u = ua;
      // An edge with equal u at both ends has no finite slope, so u keeps that shared value
      // exactly. literal_inside relies on this for its equality test.
      if (ua != ub) {
        double slope = (va - vb) / (ua - ub), intercept = va - slope * ua;
        if (slope != 0) u = (scan - intercept) / slope;
      }
      list.push_back({u, u, 1});
    } else if (va != scan && vb == scan) {
      if (!last) {
        current = {ub, ub, 0};
        from = va;
        run = true;
      } else if (list.empty()) {
        list.push_back({ub, ub, 2});
      } else {
        // The ring closes on the vertex it started from, whose meeting is already list[0]. Its
        // weight was provisional, because the side the ring arrives from is known only at this
        // last segment.
        list[0].weight = above(va) != above(first_leave) ? 1 : 2;
      }
    } else if (va == scan && vb == scan) {
      if (last) {
        double lo = std::min(ua, ub), hi = std::max(ua, ub);
        if (run) lo = std::min(lo, current.lo), hi = std::max(hi, current.hi);
        if (list.empty()) {
          list.push_back({lo, hi, 2});
        } else {
          list[0].lo = std::min(list[0].lo, lo);
          list[0].hi = std::max(list[0].hi, hi);
          list[0].weight = above(from) != above(first_leave) ? 1 : 2;
        }
      } else {
        if (run) {
          current.lo = std::min({current.lo, ua, ub});
          current.hi = std::max({current.hi, ua, ub});
        } else {
          current = {std::min(ua, ub), std::max(ua, ub), 0};
        }
        run = true;
      }
    } else if (va == scan && vb != scan) {
      if (first) current = {ua, ua, 0};
      if (!left_before) first_leave = vb, left_before = true;
      current.weight = above(vb) != above(from) ? 1 : 2;
      list.push_back(current);
      run = false;
    }
  }
  return list;
}

template <typename Less>
inline void literal_exchange_sort(std::vector<Crossing> &list, Less less) {
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j)
      if (less(list[j], list[i])) std::swap(list[i], list[j]);
}

// Adds weights from the top of the vertical line at x down to and including the meeting at y, so a
// point on a horizontal edge counts as inside when the interior lies just below it. For a square
// from y = 0 to 4, the top edge sums to 1 (inside) and the bottom edge to 2 (outside).
inline bool literal_inside(int32_t numv, const double *verts, double x, double y) {
  std::vector<Crossing> list = literal_crossings(numv, verts, true, x);
  literal_exchange_sort(list, [](const Crossing &a, const Crossing &b) { return a.hi > b.hi; });
  int sum = 0;
  for (const Crossing &c : list) {
    sum += c.weight;
    if (c.hi == y) break;
  }
  return sum % 2 != 0;
}

// Returns first and last columns in pairs, both inclusive. With crossings at x = 2 and 5 and
// columns one unit apart, the columns at 2, 3 and 4 are kept: one exactly on the left crossing
// opens the interval, one exactly on the right crossing closes it without being added.
inline std::vector<int32_t> literal_row(int32_t numv, const double *verts, raster_header *h,
                                        int32_t row) {
  double scan = row_to_y(row, h);
  std::vector<Crossing> list = literal_crossings(numv, verts, false, scan);
  if (list.empty()) return {};
  literal_exchange_sort(list, [](const Crossing &a, const Crossing &b) { return a.lo < b.lo; });
  std::vector<int32_t> out;
  bool open = false;
  int decision = 0;  // 0 undecided, 1 inside, 2 outside
  size_t current = 0;
  int32_t first = x_to_column(list.front().lo, h) - 1, last = x_to_column(list.back().hi, h);
  double x = column_to_x(first, h);
  auto start_or_extend = [&](int32_t c) {
    if (open) {
      out.back() = c;
    } else {
      out.push_back(c), out.push_back(c), open = true;
    }
  };
  for (int32_t c = first; c <= last; ++c, x += h->x_axis_resolution) {
    if (x < list[current].lo) {
      // No crossing has been reached since the last full walk, so the state found there still
      // holds.
      if (open) out.back() = c;
    } else if (list[current].lo <= x && x <= list[current].hi && decision != 0) {
      if (decision == 1) out.back() = c;
    } else {
      decision = 0;
      int count = 0;
      size_t k = 0;
      for (; k < list.size(); ++k) {
        current = k;
        if (list[k].lo > x) break;
        if (list[k].lo <= x && x <= list[k].hi) {
          // Negative counts mark a column lying on a meeting: -1 is a plain crossing, while -2 is
          // a stretch or a touching point, which literal_inside has to decide.
          count = list[k].lo != list[k].hi ? -2 : -list[k].weight;
          break;
        }
        count += list[k].weight;
      }
      if (count == -2) {
        bool in = literal_inside(numv, verts, x, scan);
        decision = in ? 1 : 2;
        if (in)
          start_or_extend(c);
        else
          open = false;
      } else if (count == -1) {
        if (open)
          open = false;
        else
          out.push_back(c), out.push_back(c), open = true;
      } else if (count % 2 != 0) {
        start_or_extend(c);
      } else {
        open = false;
      }
    }
  }
  return out;
}

}  // namespace orven_test

#endif
