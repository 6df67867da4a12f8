/*
 * Converts and tests small integer windows by repeated passes in place, without a queue. Both
 * functions index the window as row * columns + column and go on until a pass changes nothing, so
 * the result does not depend on how far one pass gets. One follows flow codes downstream to turn
 * -b into b; the other floods s from one pixel beside the reference value and looks for s pixels
 * beside it that stayed unreached.
 */
#include "literal_sweeps.h"

#include <algorithm>
#include <climits>

namespace basin_test {

namespace {

bool valid(int code) {
  return code >= 0 && code != 9 && code <= 18;
}

// Indexed by direction: 1 is north and the numbers go clockwise to 8, north-west; rows grow
// southwards.
const int ROW_STEP[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
const int COLUMN_STEP[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};

}  // namespace

bool literal_convert(std::vector<int32_t> *basin, const std::vector<int8_t> &flow, int32_t rows,
                     int32_t columns, int32_t b, bool include_nca) {
  std::vector<int32_t> &v = *basin;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) {
        const int32_t i = r * columns + c;
        if (v[i] != -b) continue;
        const int code = flow[i];
        if (!valid(code)) return false;
        if (code > 10 && !include_nca) continue;
        const int direction = code > 10 ? code - 10 : code;
        // 10 is not above 10, so it arrives here unreduced and must be stopped before it indexes
        // the nine-entry step tables.
        if (direction == 0 || direction == 10) continue;
        const int32_t nr = r + ROW_STEP[direction], nc = c + COLUMN_STEP[direction];
        if (nr < 0 || nr >= rows || nc < 0 || nc >= columns) continue;
        const int32_t n = nr * columns + nc;
        if (v[n] != b || !valid(flow[n])) continue;
        if (flow[n] > 10 && !include_nca) continue;
        v[i] = b;
        changed = true;
      }
    }
  }
  return true;
}

bool literal_split(std::vector<int16_t> *window, int32_t rows, int32_t columns, int16_t s,
                   int16_t reference) {
  std::vector<int16_t> &w = *window;
  // Must not occur in the window beforehand, or the last loop would turn it into s.
  const int16_t reached = 32766;
  auto touches = [&](int32_t r, int32_t c) {
    for (int32_t nr = r - 1; nr <= r + 1; ++nr)
      for (int32_t nc = c - 1; nc <= c + 1; ++nc) {
        if ((nr == r && nc == c) || nr < 0 || nr >= rows || nc < 0 || nc >= columns) continue;
        if (w[nr * columns + nc] == reference) return true;
      }
    return false;
  };
  // Seed
  int32_t first_row = -1, first_column = -1;
  for (int32_t r = 0; r < rows && first_row < 0; ++r)
    for (int32_t c = 0; c < columns; ++c)
      if (w[r * columns + c] == s && touches(r, c)) {
        first_row = r;
        first_column = c;
        break;
      }
  if (first_row >= 0) {
    w[first_row * columns + first_column] = reached;
    int32_t r0 = first_row, r1 = first_row, c0 = first_column, c1 = first_column;
    // Flood by passes over the box of the previous pass's new pixels
    for (;;) {
      int32_t n0 = INT32_MAX, n1 = INT32_MIN, m0 = INT32_MAX, m1 = INT32_MIN;
      for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
          if (w[r * columns + c] != reached) continue;
          for (int32_t nr = r - 1; nr <= r + 1; ++nr)
            for (int32_t nc = c - 1; nc <= c + 1; ++nc) {
              if (nr < 0 || nr >= rows || nc < 0 || nc >= columns) continue;
              if (w[nr * columns + nc] != s) continue;
              w[nr * columns + nc] = reached;
              n0 = std::min(n0, nr);
              n1 = std::max(n1, nr);
              m0 = std::min(m0, nc);
              m1 = std::max(m1, nc);
            }
        }
      if (n0 == INT32_MAX) break;
      r0 = n0;
      r1 = n1;
      c0 = m0;
      c1 = m1;
    }
  }
  bool split = false;
  // An s pixel beside the reference that the flood missed belongs to a second part; without a seed
  // there is none and the result is false.
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c)
      if (w[r * columns + c] == s && touches(r, c)) split = true;
  for (int16_t &value : w)
    if (value == reached) value = s;
  return split;
}

}  // namespace basin_test
