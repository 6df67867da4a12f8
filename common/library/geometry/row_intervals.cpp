// Row intervals: the columns of one grid row that lie inside a ring, an area
// object with islands, on a polyline or under a set of points.
//
// Callers sweep a grid row by row and never build a mask of the whole grid.
// A national polygon on a national grid has about 10^5 edges and 10^4 rows,
// so testing every edge on every row costs 10^9 tests.  Option 1 therefore
// indexes a ring's edges by their extent in y (a sorted edge table), and
// option 2 keeps an active-edge list that moves southward with the rows:
// each row touches only the edges that reach it.  The edges that reach a
// row are taken in their ring order, so the crossings, their weights and the
// order of equal crossings come out exactly as a walk over every edge gives
// them.  Rows visited northward, or a ring that was not prepared, are served
// by the walk over every edge.
#include "common_message.h"
#include "common_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

const char kBadPointer[] = "Valid pointer not passed into function";

// A result array for the caller (released with free by the functions here,
// or by the caller after object_intervals option -1).
int32_t *copy_pairs(const std::vector<int32_t> &pairs) {
  if (pairs.empty()) return nullptr;
  auto *out = static_cast<int32_t *>(malloc(pairs.size() * sizeof(int32_t)));
  if (out != nullptr) memcpy(out, pairs.data(), pairs.size() * sizeof(int32_t));
  return out;
}

int32_t clamp_column(int64_t column) {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(column, INT32_MIN), INT32_MAX));
}

// ---------------------------------------------------------------------------
// Crossings of a scan line by a ring
// ---------------------------------------------------------------------------
// The construction is written once for both directions: along u, across v,
// the scan line at v = scan.  For a row u is x and v is y; for the point
// test of polygon_intervals_01 the roles are exchanged.  A crossing's range
// is [low, high] in u: west to east for a row, south to north for a column.
struct crossing {
  double low;
  double high;
  int32_t weight;
};

class crossing_builder {
 public:
  crossing_builder(double scan, int64_t last_segment, std::vector<crossing> &out)
      : scan_(scan), last_(last_segment), out_(out) {}

  // One segment, from (ua, va) to (ub, vb); segments are given in ring order
  // and those that do not reach the scan line may be left out.
  void segment(int64_t s, double ua, double va, double ub, double vb) {
    bool first = s == 0, last = s == last_;
    if ((va < scan_ && scan_ < vb) || (vb < scan_ && scan_ < va)) {
      double u = meet(ua, va, ub, vb);
      out_.push_back({u, u, 1});
    } else if (va != scan_ && vb == scan_) {
      if (!last) {
        current_ = {ub, ub, 0};
        came_from_ = va;
        run_open_ = true;
      } else {
        close_ring(va, ub, ub, false);
      }
    } else if (va == scan_ && vb == scan_) {
      double lo = std::min(ua, ub), hi = std::max(ua, ub);
      if (last) {
        // The final run closes at the first vertex, which opened the first
        // crossing: the whole final run joins it (not only its last
        // segment, which would drop the run's earlier part from the line).
        if (run_open_) {
          lo = std::min(lo, current_.low);
          hi = std::max(hi, current_.high);
        }
        close_ring(came_from_, lo, hi, true);
      } else {
        if (run_open_) {
          current_.low = std::min(current_.low, lo);
          current_.high = std::max(current_.high, hi);
        } else {
          current_ = {lo, hi, 0};
        }
        run_open_ = true;
      }
    } else if (va == scan_ && vb != scan_) {
      if (first) current_ = {ua, ua, 0};
      if (!have_left_) {
        first_leaving_ = vb;
        have_left_ = true;
      }
      current_.weight = side(vb) != side(came_from_) ? 1 : 2;
      out_.push_back(current_);
      run_open_ = false;
    }
  }

 private:
  bool side(double v) const { return v > scan_; }

  // Where the segment meets the scan line, through the line's equation (the
  // segment's own u when it runs straight across).
  double meet(double ua, double va, double ub, double vb) const {
    double slope = 0.0, intercept = 0.0, u = ua, v = scan_;
    if (!line_equation(LINE_EQUATION_FIT, &ua, &va, ub, vb, &slope, &intercept)) return ua;
    if (!line_equation(LINE_EQUATION_X_FOR_Y, &u, &v, 0.0, 0.0, &slope, &intercept)) return ua;
    return u;
  }

  // The ring ends on the scan line at its first vertex: the first crossing
  // is the same run, and its weight is decided by the side the final run
  // came from against the side the ring first left to.
  void close_ring(double came_from, double lo, double hi, bool along) {
    if (out_.empty()) {
      // A ring lying wholly on the scan line has no first crossing; it
      // touches the line without changing the parity.
      out_.push_back({lo, hi, 2});
      return;
    }
    crossing &head = out_.front();
    if (along) {
      head.low = std::min(head.low, lo);
      head.high = std::max(head.high, hi);
    }
    head.weight = side(came_from) != side(first_leaving_) ? 1 : 2;
  }

  double scan_;
  int64_t last_;
  std::vector<crossing> &out_;
  crossing current_{0.0, 0.0, 0};
  bool run_open_ = false;
  double came_from_ = 0.0;
  double first_leaving_ = 0.0;
  bool have_left_ = false;
};

// ---------------------------------------------------------------------------
// Sorted edge table with an active-edge list
// ---------------------------------------------------------------------------
// Edges are sorted by their northern y, descending.  For a scan line moving
// south, an edge enters when its northern end reaches the line and leaves
// for good once its southern end lies north of the line.  `reaches` decides
// membership exactly; the table only narrows the candidates.
struct edge_table {
  std::vector<int64_t> by_north;  // segment numbers, northern y descending
  std::vector<double> north, south;
  size_t next = 0;
  std::vector<int64_t> active;
  double last_scan = std::numeric_limits<double>::infinity();

  void build(int64_t segments, const double *verts) {
    by_north.resize(segments);
    north.resize(segments);
    south.resize(segments);
    for (int64_t s = 0; s < segments; ++s) {
      double ya = verts[2 * s + 1], yb = verts[2 * s + 3];
      north[s] = std::max(ya, yb);
      south[s] = std::min(ya, yb);
      by_north[s] = s;
    }
    std::sort(by_north.begin(), by_north.end(), [this](int64_t a, int64_t b) {
      return north[a] > north[b] || (north[a] == north[b] && a < b);
    });
    next = 0;
    active.clear();
    last_scan = std::numeric_limits<double>::infinity();
  }

  // The segments whose y range meets [low, high], in ring order.  Successive
  // calls must not move north; a move north starts the list afresh.
  void select(double low, double high,
              bool (*reaches)(double north, double south, double low, double high),
              std::vector<int64_t> &out) {
    if (!(low <= last_scan)) {
      next = 0;
      active.clear();
    }
    last_scan = low;
    while (next < by_north.size() && north[by_north[next]] >= low) {
      int64_t s = by_north[next++];
      if (!(south[s] > high)) active.push_back(s);
    }
    size_t kept = 0;
    for (int64_t s : active)
      if (!(south[s] > high)) active[kept++] = s;
    active.resize(kept);
    out.clear();
    for (int64_t s : active)
      if (reaches(north[s], south[s], low, high)) out.push_back(s);
    std::sort(out.begin(), out.end());
  }
};

// A ring touches the scan line y when south <= y <= north.
bool touches_line(double north, double south, double low, double) {
  return south <= low && low <= north;
}

// A polyline segment counts for a row band unless both ends lie above its
// top edge or both on or below its bottom edge.
bool meets_band(double north, double south, double low, double high) {
  return south <= high && north > low;
}

// Rings prepared by polygon_intervals option 1, found again by their vertex
// array.  A few vertices are kept to notice an array that was reused for
// another ring without a new option 1; such a ring is walked edge by edge.
struct prepared_ring {
  int32_t numv = 0;
  std::vector<double> samples;
  edge_table edges;
  uint64_t used = 0;
};

constexpr int32_t kIndexedRingVertices = 16;  // smaller rings are walked edge by edge
constexpr size_t kPreparedRingLimit = 4096;

std::unordered_map<const double *, prepared_ring> &prepared_rings() {
  static std::unordered_map<const double *, prepared_ring> rings;
  return rings;
}
uint64_t prepared_clock = 0;

void ring_samples(int32_t numv, const double *verts, std::vector<double> &out) {
  out.clear();
  const int32_t count = std::min<int32_t>(numv, 9);
  for (int32_t k = 0; k < count; ++k) {
    int64_t i = count == 1 ? 0 : static_cast<int64_t>(numv - 1) * k / (count - 1);
    out.push_back(verts[2 * i]);
    out.push_back(verts[2 * i + 1]);
  }
}

void forget_ring(const double *verts) {
  prepared_rings().erase(verts);
}

void prepare_ring(int32_t numv, const double *verts) {
  auto &rings = prepared_rings();
  rings.erase(verts);
  if (numv < kIndexedRingVertices) return;
  try {
    if (rings.size() >= kPreparedRingLimit) {
      auto oldest = rings.begin();
      for (auto it = rings.begin(); it != rings.end(); ++it)
        if (it->second.used < oldest->second.used) oldest = it;
      rings.erase(oldest);
    }
    prepared_ring &ring = rings[verts];
    ring.numv = numv;
    ring.used = ++prepared_clock;
    ring_samples(numv, verts, ring.samples);
    ring.edges.build(numv - 1, verts);
  } catch (const std::bad_alloc &) {
    rings.erase(verts);  // the ring is then walked edge by edge
  }
}

prepared_ring *find_ring(int32_t numv, const double *verts) {
  auto &rings = prepared_rings();
  auto it = rings.find(verts);
  if (it == rings.end()) return nullptr;
  std::vector<double> now;
  ring_samples(numv, verts, now);
  if (it->second.numv != numv || now != it->second.samples) {
    rings.erase(it);
    return nullptr;
  }
  it->second.used = ++prepared_clock;
  return &it->second;
}

// ---------------------------------------------------------------------------
// Crossings of a ring and the sweep of a row
// ---------------------------------------------------------------------------
// Sorts crossings by low (ascending) or by high (descending) exactly as the
// exchange sort does.
// Buffers a call fills and leaves, kept from call to call: an outline's
// rows are asked one by one, thousands of outlines in a pass, and each row
// would otherwise take and give back several blocks.  A buffer that grew
// past a few pages for a large ring is given back.
template <typename T>
struct scratch {
  std::vector<T> items;
  scratch() = default;
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
  std::vector<T> &take() {
    items.clear();
    return items;
  }
  void leave() {
    if (items.capacity() * sizeof(T) > (size_t(64) << 10)) std::vector<T>().swap(items);
  }
};

void sort_crossings(std::vector<crossing> &list, bool by_high_descending) {
  static scratch<double> keys_kept;
  static scratch<int32_t> order_kept;
  static scratch<crossing> sorted_kept;
  const int32_t count = static_cast<int32_t>(list.size());
  std::vector<double> &keys = keys_kept.take();
  keys.resize(count);
  for (int32_t k = 0; k < count; ++k) keys[k] = by_high_descending ? -list[k].high : list[k].low;
  std::vector<int32_t> &order = order_kept.take();
  order.resize(count);
  exchange_sort_order(keys.data(), count, order.data());
  std::vector<crossing> &sorted = sorted_kept.take();
  sorted.resize(count);
  for (int32_t k = 0; k < count; ++k) sorted[k] = list[order[k]];
  list.assign(sorted.begin(), sorted.end());
  keys_kept.leave();
  order_kept.leave();
  sorted_kept.leave();
}

enum decision_state { UNDECIDED, INSIDE, OUTSIDE };

// The highest value that x, a positive step added to it again and again,
// may reach while each addition adds exactly the same amount d: every sum
// keeps x's exponent and sign, so it rounds to the same multiple of x's
// unit in the last place; -infinity when there is no such room.
double equal_additions_limit(double x, double d) {
  if (!(x != 0) || !std::isfinite(x) || !(d > 0)) return -std::numeric_limits<double>::infinity();
  const int exponent = std::ilogb(x);  // 2^exponent <= |x| < 2^(exponent + 1)
  const double low = std::ldexp(1.0, exponent), high = std::ldexp(1.0, exponent + 1);
  // Two additions of margin keep the exact sum, and its rounding, inside
  return x > 0 ? high - 2 * d : -low - 2 * d;
}

// Moves x east by up to `room` additions of step while the next sum stays
// west of limit, leaving x exactly as that many single additions
// (x += step, each rounded) leave it; returns the additions made.  Inside
// one binade each addition adds the same rounded step d (a sum rounded
// from a tie is even, and from an even x the tie rounds alike each time;
// two equal additions are checked all the same), so x + k d, exact there,
// stands for k additions at once; near a power of two the additions go one
// by one.
int64_t run_west_of(double &x, double step, double limit, int64_t room) {
  int64_t taken = 0;
  while (taken < room) {
    const double next = x + step;
    if (!(next < limit)) break;
    x = next;
    ++taken;
    if (room - taken < 4) continue;
    const double after = x + step;
    const double d = after - x;
    if (!(d > 0) || after + step - after != d) continue;
    const double reach = std::min(equal_additions_limit(x, d), limit);
    if (!(x < reach)) continue;
    int64_t more = static_cast<int64_t>(
        std::min<double>(std::floor((reach - x) / d), static_cast<double>(room - taken)));
    while (more > 0 && !(x + static_cast<double>(more) * d < limit &&
                         x + static_cast<double>(more) * d <= reach))
      --more;
    if (more <= 0) continue;
    x += static_cast<double>(more) * d;
    taken += more;
  }
  return taken;
}

// The sweep along a row.  The walk that decides a column afresh stops at the
// first crossing whose east end is not west of the centre; as the centre only
// moves east, that crossing never moves back, so one pointer and a running
// sum of weights replace the walk from the first crossing.
Boolean sweep_row(int32_t numv, double *verts, raster_header *header, double scan,
                  const std::vector<crossing> &list, std::vector<int32_t> &pairs) {
  const size_t count = list.size();
  int64_t first_column = static_cast<int64_t>(x_to_column(list.front().low, header)) - 1;
  int64_t last_column = x_to_column(list.back().high, header);
  double x = column_to_x(clamp_column(first_column), header);
  bool open = false;
  decision_state decision = UNDECIDED;
  size_t current = 0, walked = 0;
  int64_t weights_west = 0;

  auto extend_or_start = [&](int64_t column) {
    if (open) {
      pairs.back() = clamp_column(column);
    } else {
      pairs.push_back(clamp_column(column));
      pairs.push_back(clamp_column(column));
      open = true;
    }
  };

  const double step = header->x_axis_resolution;
  for (int64_t column = first_column; column <= last_column; ++column, x += step) {
    const crossing &now = list[current];
    if (x < now.low) {
      // West of the next crossing nothing changes: run to it, the centres
      // as adding the resolution column by column defines them.
      column += run_west_of(x, step, now.low, last_column - column);
      if (open) pairs.back() = clamp_column(column);
      continue;
    }
    if (now.low <= x && x <= now.high && decision != UNDECIDED) {
      if (decision == INSIDE) extend_or_start(column);
      continue;
    }
    decision = UNDECIDED;
    while (walked < count && list[walked].high < x) weights_west += list[walked++].weight;
    int64_t crossings_west;
    if (walked == count) {
      current = count - 1;
      crossings_west = weights_west;
    } else if (list[walked].low > x) {
      current = walked;
      crossings_west = weights_west;
    } else {
      current = walked;
      crossings_west = list[walked].low != list[walked].high ? -2 : -list[walked].weight;
    }

    if (crossings_west == -2) {
      // On a run along the scan line or on a vertex that only touches it:
      // ask which side of the boundary the centre lies on, north to south.
      signed char in = 0;
      if (!polygon_intervals_01(numv, verts, x, scan, &in)) return False;
      decision = in ? INSIDE : OUTSIDE;
      if (in)
        extend_or_start(column);
      else
        open = false;
    } else if (crossings_west == -1) {
      // Exactly on a crossing: a west boundary belongs, an east one not.
      if (open) {
        open = false;
      } else {
        pairs.push_back(clamp_column(column));
        pairs.push_back(clamp_column(column));
        open = true;
      }
    } else if (crossings_west % 2 != 0) {
      extend_or_start(column);
    } else {
      open = false;
    }
  }
  return True;
}

// The rectangle shortcut of polygon_intervals: a 5-vertex axis-parallel ring
// takes the columns whose centre lies in [west, east) and the rows whose
// centre lies within its y extent, both ends included.
bool is_rectangle(int32_t numv, const double *v) {
  if (numv != 5) return false;
  double x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3], x3 = v[4], y3 = v[5], x4 = v[6], y4 = v[7];
  return (y1 == y2 && x2 == x3 && y3 == y4 && x4 == x1) ||
         (x1 == x2 && y2 == y3 && x3 == x4 && y4 == y1);
}

}  // namespace

// ---------------------------------------------------------------------------
// The order the exchange sort leaves
// ---------------------------------------------------------------------------
// Restricted to the keys not above v, the exchange sort runs exactly as on
// that subsequence alone; within it the keys equal to v move only when one of
// them is at the front, and then the front one goes behind the others of the
// run of v's that precede the first smaller key.  Walking the subsequence,
// each v joins the back of a queue and each smaller key met once the queue is
// non-empty sends the queue's front to its back.  Counting the smaller keys
// between two v's with a Fenwick tree over positions gives every group's
// order in n log n (plus the rotations inside groups of equal keys).
void exchange_sort_order(const double *keys, int32_t count, int32_t *order) {
  bool small = count <= 24;
  for (int32_t k = 0; k < count && !small; ++k)
    if (std::isnan(keys[k])) small = true;  // no strict order: sort literally
  if (small) {
    for (int32_t k = 0; k < count; ++k) order[k] = k;
    for (int32_t i = 0; i < count; ++i)
      for (int32_t j = i + 1; j < count; ++j)
        if (keys[order[j]] < keys[order[i]]) std::swap(order[i], order[j]);
    return;
  }

  std::vector<int32_t> by_key(count);
  for (int32_t k = 0; k < count; ++k) by_key[k] = k;
  std::stable_sort(by_key.begin(), by_key.end(),
                   [keys](int32_t a, int32_t b) { return keys[a] < keys[b]; });

  std::vector<int32_t> tree(count + 1,
                            0);  // Fenwick tree of positions already placed (smaller keys)
  auto placed_before = [&](int32_t position) {  // placed positions < position
    int32_t sum = 0;
    for (int32_t i = position; i > 0; i -= i & -i) sum += tree[i];
    return sum;
  };
  auto place = [&](int32_t position) {
    for (int32_t i = position + 1; i <= count; i += i & -i) ++tree[i];
  };

  int32_t placed = 0;
  std::vector<int32_t> queue;
  for (int32_t g = 0; g < count;) {
    int32_t end = g + 1;
    while (end < count && keys[by_key[end]] == keys[by_key[g]]) ++end;
    queue.clear();
    for (int32_t j = g; j < end; ++j) {
      queue.push_back(by_key[j]);
      int32_t from = by_key[j] + 1;
      int32_t smaller_between =
          (j + 1 < end ? placed_before(by_key[j + 1]) : placed) - placed_before(from);
      size_t turn = static_cast<size_t>(smaller_between) % queue.size();
      if (turn != 0) std::rotate(queue.begin(), queue.begin() + turn, queue.end());
    }
    for (int32_t j = g; j < end; ++j) {
      order[j] = queue[j - g];
      place(by_key[j]);
      ++placed;
    }
    g = end;
  }
}

// ---------------------------------------------------------------------------
// polygon_intervals
// ---------------------------------------------------------------------------
Boolean polygon_intervals(char option, int32_t numv, double *verts, raster_header *header,
                          int32_t row, int32_t *numi, int32_t **ints) {
  static const char FUNCTION[] = "polygon_intervals";
  if (numi == nullptr || ints == nullptr ||
      (option != INTERVALS_RELEASE && ((numv > 0 && verts == nullptr) || header == nullptr))) {
    return report_failure(-1, kBadPointer, FUNCTION, 0);
  }

  if (option == INTERVALS_RELEASE) {
    free(*ints);
    *ints = nullptr;
    *numi = 0;
    forget_ring(verts);
    return True;
  }

  if (option == INTERVALS_PREPARE) {
    // A vertex on a cell centre would make that centre lie on the boundary
    // in both directions; nudged, it lies on neither centre line.
    for (int64_t i = 0; i < numv; ++i) {
      double &x = verts[2 * i], &y = verts[2 * i + 1];
      if (x == column_to_x(x_to_column(x, header), header) &&
          y == row_to_y(y_to_row(y, header), header)) {
        x += 1e-6;
        y += 1e-6;
      }
    }
    prepare_ring(numv, verts);
    *ints = nullptr;
    *numi = 0;
    return True;
  }

  free(*ints);
  *ints = nullptr;
  *numi = 0;
  const double scan = row_to_y(row, header);

  // --- Rectangle shortcut ---
  if (is_rectangle(numv, verts)) {
    double west, east, south, north;
    if (!polygon_limits(numv, verts, &west, &east, &south, &north)) {
      return report_failure(205, "", FUNCTION, 0);
    }
    if (row < y_to_row(north, header) || row > y_to_row(south, header) || scan < south ||
        scan > north)
      return True;
    west = verts[0];
    east = verts[0] == verts[2] ? verts[4] : verts[2];
    if (west > east) std::swap(west, east);
    int32_t first = x_to_column(west, header);
    if (column_to_x(first, header) < west) ++first;
    int32_t last = x_to_column(east, header);
    if (column_to_x(last, header) >= east) --last;
    auto *pair = static_cast<int32_t *>(malloc(2 * sizeof(int32_t)));
    if (pair == nullptr) {
      return report_failure(300, "grid row membership intervals", FUNCTION, 1);
    }
    pair[0] = first;
    pair[1] = last;
    *ints = pair;
    *numi = 1;
    return True;
  }

  // --- Crossings of the scan line ---
  // (the row's buffers are kept for the next row: nothing here calls
  // polygon_intervals again)
  static scratch<crossing> list_kept;
  static scratch<int64_t> reaching_kept;
  static scratch<int32_t> pairs_kept;
  struct left {
    ~left() {
      list_kept.leave();
      reaching_kept.leave();
      pairs_kept.leave();
    }
  } leave_buffers;
  std::vector<crossing> &list = list_kept.take();
  try {
    list.reserve(256);
    const int64_t segments = numv - 1;
    crossing_builder builder(scan, segments - 1, list);
    auto add = [&](int64_t s) {
      builder.segment(s, verts[2 * s], verts[2 * s + 1], verts[2 * s + 2], verts[2 * s + 3]);
    };
    prepared_ring *ring = segments > 0 ? find_ring(numv, verts) : nullptr;
    if (ring != nullptr) {
      std::vector<int64_t> &reaching = reaching_kept.take();
      ring->edges.select(scan, scan, touches_line, reaching);
      for (int64_t s : reaching) add(s);
    } else {
      for (int64_t s = 0; s < segments; ++s) add(s);
    }
  } catch (const std::bad_alloc &) {
    return report_failure(300, "grid row intersections", FUNCTION, 1);
  }
  if (list.empty()) return True;

  // --- Sort and sweep ---
  std::vector<int32_t> &pairs = pairs_kept.take();
  try {
    sort_crossings(list, false);
    pairs.reserve(512);
    if (!sweep_row(numv, verts, header, scan, list, pairs)) return False;
  } catch (const std::bad_alloc &) {
    return report_failure(300, "grid row intersection weights", FUNCTION, 1);
  }
  if (pairs.empty()) return True;
  int32_t *out = copy_pairs(pairs);
  if (out == nullptr) {
    return report_failure(300, "grid row membership intervals", FUNCTION, 4);
  }
  *ints = out;
  *numi = static_cast<int32_t>(pairs.size() / 2);
  return True;
}

// Whether (x, y), a point on the scan line, lies inside the ring: the same
// construction cast from north to south along the column through x.
Boolean polygon_intervals_01(int32_t numv, double *verts, double x, double y, signed char *in) {
  static const char FUNCTION[] = "polygon_intervals_01";
  if (in == nullptr || (numv > 0 && verts == nullptr)) {
    return report_failure(-1, kBadPointer, FUNCTION, 0);
  }
  *in = 0;
  std::vector<crossing> list;
  try {
    list.reserve(256);
    const int64_t segments = numv - 1;
    crossing_builder builder(x, segments - 1, list);
    for (int64_t s = 0; s < segments; ++s)
      builder.segment(s, verts[2 * s + 1], verts[2 * s], verts[2 * s + 3], verts[2 * s + 2]);
    sort_crossings(list, true);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "grid column intersections", FUNCTION, 1);
  }
  int64_t sum = 0;
  for (const crossing &c : list) {
    sum += c.weight;
    if (c.high == y) break;
  }
  *in = sum % 2 != 0 ? 1 : 0;
  return True;
}

// ---------------------------------------------------------------------------
// object_intervals
// ---------------------------------------------------------------------------
namespace {

// Columns that lie in the intervals of an odd number of rings, as pairs.
std::vector<int32_t> odd_coverage(const std::vector<int32_t *> &arrays,
                                  const std::vector<int32_t> &counts) {
  std::vector<std::pair<int64_t, int32_t>> events;
  for (size_t r = 0; r < arrays.size(); ++r)
    for (int32_t k = 0; k < counts[r]; ++k) {
      int64_t start = arrays[r][2 * k], end = arrays[r][2 * k + 1];
      if (start > end) continue;  // an empty pair covers nothing
      events.push_back({start, 1});
      events.push_back({end + 1, -1});
    }
  std::sort(events.begin(), events.end());
  std::vector<int32_t> pairs;
  int64_t depth = 0;
  for (size_t e = 0; e < events.size();) {
    int64_t column = events[e].first;
    bool was_odd = depth % 2 != 0;
    for (; e < events.size() && events[e].first == column; ++e) depth += events[e].second;
    bool is_odd = depth % 2 != 0;
    if (!was_odd && is_odd) {
      pairs.push_back(clamp_column(column));
      pairs.push_back(clamp_column(column));
    } else if (was_odd && !is_odd) {
      pairs.back() = clamp_column(column - 1);
    }
  }
  return pairs;
}

}  // namespace

Boolean object_intervals(char option, int32_t number_polygons, int32_t *polygon_lengths,
                         double *coordinates, raster_header *r_header, int32_t row, int32_t *numi,
                         int32_t **ints) {
  static const char FUNCTION[] = "object_intervals";
  if (ints == nullptr || numi == nullptr) {
    return report_failure(-1, kBadPointer, FUNCTION, 0);
  }
  if (option == INTERVALS_TAKE) {
    *ints = nullptr;
    *numi = 0;
    return True;
  }
  const bool rings_given =
      number_polygons > 0 && polygon_lengths != nullptr && coordinates != nullptr;
  if (option == INTERVALS_RELEASE) {
    if (number_polygons == 1 && rings_given)
      return polygon_intervals(INTERVALS_RELEASE, polygon_lengths[0], coordinates, r_header, row,
                               numi, ints);
    free(*ints);
    *ints = nullptr;
    *numi = 0;
    if (rings_given) {
      int64_t offset = 0;
      for (int32_t r = 0; r < number_polygons; ++r) {
        forget_ring(coordinates + 2 * offset);
        offset += polygon_lengths[r];
      }
    }
    return True;
  }
  if (number_polygons > 0 && !rings_given) {
    return report_failure(-1, kBadPointer, FUNCTION, 0);
  }

  if (option == INTERVALS_PREPARE) {
    int64_t offset = 0;
    for (int32_t r = 0; r < number_polygons; ++r) {
      int32_t ring_count = 0;
      int32_t *ring_pairs = nullptr;
      if (!polygon_intervals(INTERVALS_PREPARE, polygon_lengths[r], coordinates + 2 * offset,
                             r_header, row, &ring_count, &ring_pairs))
        return False;
      offset += polygon_lengths[r];
    }
    *ints = nullptr;
    *numi = 0;
    return True;
  }

  if (number_polygons == 1)
    return polygon_intervals(INTERVALS_ROW, polygon_lengths[0], coordinates, r_header, row, numi,
                             ints);

  free(*ints);
  *ints = nullptr;
  *numi = 0;
  if (number_polygons <= 0) return True;

  std::vector<int32_t *> arrays;
  std::vector<int32_t> counts;
  try {
    arrays.assign(number_polygons, nullptr);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "polygon intervals array", FUNCTION, 0);
  }
  try {
    counts.assign(number_polygons, 0);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "number of polygon intervals array", FUNCTION, 0);
  }
  // Each ring's row is freed here directly: polygon_intervals option 0 would
  // also forget the ring's prepared edges, which later rows still use.
  auto release = [&]() {
    for (int32_t *array : arrays) free(array);
  };

  int64_t offset = 0;
  int32_t rings_with_pairs = 0, only = -1;
  for (int32_t r = 0; r < number_polygons; ++r) {
    if (!polygon_intervals(INTERVALS_ROW, polygon_lengths[r], coordinates + 2 * offset, r_header,
                           row, &counts[r], &arrays[r])) {
      release();
      return False;
    }
    offset += polygon_lengths[r];
    if (counts[r] > 0) {
      ++rings_with_pairs;
      only = r;
    }
  }

  std::vector<int32_t> pairs;
  try {
    if (rings_with_pairs == 1)
      pairs.assign(arrays[only], arrays[only] + 2 * static_cast<int64_t>(counts[only]));
    else if (rings_with_pairs > 1)
      pairs = odd_coverage(arrays, counts);
  } catch (const std::bad_alloc &) {
    release();
    return report_failure(300, "polygon intervals", FUNCTION, 0);
  }
  release();
  if (pairs.empty()) return True;
  int32_t *out = copy_pairs(pairs);
  if (out == nullptr) {
    return report_failure(300, "polygon intervals", FUNCTION, 0);
  }
  *ints = out;
  *numi = static_cast<int32_t>(pairs.size() / 2);
  return True;
}

// ---------------------------------------------------------------------------
// line_intervals and points_intervals: one shape at a time each
// ---------------------------------------------------------------------------
namespace {

struct shape_slot {
  int32_t *result = nullptr;
  int32_t first_row = 0, last_row = -1;
  int32_t segments = 0;
  const double *verts = nullptr;  // the array indexed at option 1
  int32_t numv = 0;
  bool indexed = false;
  edge_table edges;                                     // line_intervals
  std::vector<std::pair<int32_t, int32_t>> point_rows;  // points_intervals: (row, point), sorted

  void release_result() {
    free(result);
    result = nullptr;
  }
};

shape_slot line_slot, points_slot;

// Option 1 of both: the row range of the shape's extent.
Boolean prepare_slot(shape_slot &slot, const char *function, int32_t numv, double *verts,
                     raster_header *header) {
  double west, east, south, north;
  slot.indexed = false;
  slot.verts = nullptr;
  slot.numv = 0;
  if (!polygon_limits(numv, verts, &west, &east, &south, &north)) {
    return report_failure(205, "", function, 0);
  }
  slot.first_row = y_to_row(north, header);
  slot.last_row = y_to_row(south, header);
  slot.verts = verts;
  slot.numv = numv;
  return True;
}

// x of the segment's line at y.
double x_at(double xa, double ya, double xb, double yb, double y) {
  double slope = 0.0, intercept = 0.0, x = xa;
  if (!line_equation(LINE_EQUATION_FIT, &xa, &ya, xb, yb, &slope, &intercept)) return xa;
  if (!line_equation(LINE_EQUATION_X_FOR_Y, &x, &y, 0.0, 0.0, &slope, &intercept)) return xa;
  return x;
}

}  // namespace

Boolean line_intervals(char option, int32_t numv, double *verts, raster_header *header, int32_t row,
                       int32_t *numi, int32_t **ints) {
  static const char FUNCTION[] = "line_intervals";
  shape_slot &slot = line_slot;
  slot.release_result();
  if (numi == nullptr || ints == nullptr || (option != INTERVALS_RELEASE && header == nullptr)) {
    return report_failure(-1, kBadPointer, FUNCTION, 0);
  }
  *ints = nullptr;
  *numi = 0;
  if (option == INTERVALS_RELEASE) {
    slot.edges = edge_table();
    slot.indexed = false;
    return True;
  }
  if (option == INTERVALS_PREPARE) {
    if (!prepare_slot(slot, FUNCTION, numv, verts, header)) return False;
    slot.segments = numv - 1;
    try {
      slot.edges.build(slot.segments, verts);
      slot.indexed = true;
    } catch (const std::bad_alloc &) {
      slot.edges = edge_table();  // walked segment by segment instead
    }
    return True;
  }

  if (row < slot.first_row || row > slot.last_row || verts == nullptr) return True;
  const double centre = row_to_y(row, header);
  const double bottom = centre - header->y_axis_resolution / 2.0;
  const double top = centre + header->y_axis_resolution / 2.0;

  std::vector<std::pair<int32_t, int32_t>> pairs;
  try {
    auto add = [&](int64_t s) {
      double xa = verts[2 * s], ya = verts[2 * s + 1], xb = verts[2 * s + 2], yb = verts[2 * s + 3];
      if ((ya > top && yb > top) || (ya <= bottom && yb <= bottom)) return;
      int32_t start, end;
      if (ya == yb) {
        start = x_to_column(xa, header);
        end = x_to_column(xb, header);
      } else if (xa == xb) {
        start = end = x_to_column(xa, header);
      } else {
        double upper = std::min(top, std::max(ya, yb));
        double lower = std::max(bottom, std::min(ya, yb));
        start = x_to_column(x_at(xa, ya, xb, yb, upper), header);
        end = x_to_column(x_at(xa, ya, xb, yb, lower), header);
      }
      if (start > end) std::swap(start, end);
      pairs.push_back({start, end});
    };
    if (slot.indexed && verts == slot.verts && numv == slot.numv) {
      std::vector<int64_t> reaching;
      slot.edges.select(bottom, top, meets_band, reaching);
      for (int64_t s : reaching) add(s);
    } else {
      for (int64_t s = 0; s < slot.segments; ++s) add(s);
    }
    // Merging does not depend on the order of equal starts.
    std::sort(pairs.begin(), pairs.end(),
              [](const std::pair<int32_t, int32_t> &a, const std::pair<int32_t, int32_t> &b) {
                return a.first < b.first;
              });
  } catch (const std::bad_alloc &) {
    return report_failure(300, "grid row membership intervals", FUNCTION, 1);
  }
  if (pairs.empty()) return True;

  std::vector<int32_t> merged;
  try {
    merged.reserve(2 * pairs.size());
    for (const auto &pair : pairs) {
      if (!merged.empty() && pair.first <= merged.back()) {
        merged.back() = std::max(merged.back(), pair.second);
      } else {
        merged.push_back(pair.first);
        merged.push_back(pair.second);
      }
    }
  } catch (const std::bad_alloc &) {
    return report_failure(300, "grid row membership intervals", FUNCTION, 2);
  }
  slot.result = copy_pairs(merged);
  if (slot.result == nullptr) {
    return report_failure(300, "grid row membership intervals", FUNCTION, 2);
  }
  *ints = slot.result;
  *numi = static_cast<int32_t>(merged.size() / 2);
  return True;
}

Boolean points_intervals(char option, int32_t numv, double *verts, raster_header *header,
                         int32_t row, int32_t *numi, int32_t **ints) {
  static const char FUNCTION[] = "points_intervals";
  shape_slot &slot = points_slot;
  slot.release_result();
  if (numi == nullptr || ints == nullptr || (option != INTERVALS_RELEASE && header == nullptr)) {
    return report_failure(-1, kBadPointer, FUNCTION, 0);
  }
  *ints = nullptr;
  *numi = 0;
  if (option == INTERVALS_RELEASE) {
    std::vector<std::pair<int32_t, int32_t>>().swap(slot.point_rows);
    slot.indexed = false;
    return True;
  }
  if (option == INTERVALS_PREPARE) {
    if (!prepare_slot(slot, FUNCTION, numv, verts, header)) return False;
    try {
      slot.point_rows.clear();
      for (int32_t i = 0; i < numv; ++i)
        slot.point_rows.push_back({y_to_row(verts[2 * i + 1], header), i});
      std::sort(slot.point_rows.begin(), slot.point_rows.end());
      slot.indexed = true;
    } catch (const std::bad_alloc &) {
      std::vector<std::pair<int32_t, int32_t>>().swap(slot.point_rows);
    }
    return True;
  }

  if (row < slot.first_row || row > slot.last_row || verts == nullptr) return True;
  std::vector<int32_t> pairs;
  try {
    auto add = [&](int32_t i) {
      int32_t column = x_to_column(verts[2 * i], header);
      pairs.push_back(column);
      pairs.push_back(column);
    };
    if (slot.indexed && verts == slot.verts && numv == slot.numv) {
      auto it = std::lower_bound(slot.point_rows.begin(), slot.point_rows.end(),
                                 std::make_pair(row, INT32_MIN));
      for (; it != slot.point_rows.end() && it->first == row; ++it) add(it->second);
    } else {
      for (int32_t i = 0; i < numv; ++i)
        if (y_to_row(verts[2 * i + 1], header) == row) add(i);
    }
  } catch (const std::bad_alloc &) {
    return report_failure(300, "grid row membership intervals", FUNCTION, 2);
  }
  if (pairs.empty()) return True;
  slot.result = copy_pairs(pairs);
  if (slot.result == nullptr) {
    return report_failure(300, "grid row membership intervals", FUNCTION, 1);
  }
  *ints = slot.result;
  *numi = static_cast<int32_t>(pairs.size() / 2);
  return True;
}
