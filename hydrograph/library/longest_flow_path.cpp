// The walker's paths measured without a walk per cell: what a walk adds
// after it has entered a cell depends on that cell alone, so it is found
// once per cell, downstream first, and every later walk that reaches the
// cell takes it from there.
#include "hydrograph_internal.h"

flow_path_memo::flow_path_memo(bool lengths) : lengths_(lengths) {
  const size_t cells = static_cast<size_t>(max_index) + 1;
  state_ = filled_scratch_grid<uint8_t>(cells, 0);
  if (!lengths_) moves_ = zeroed_scratch_grid<int32_t>(cells);
  if (lengths_) {
    after_ = zeroed_scratch_grid<double>(cells);
    int32_t first_column = 0;
    window_origin(fheader, &first_row_, &first_column);
    half_ = grid_half_lengths(first_row_);
  }
}

// The walker's stops: the discharge point, no direction, a neighbour that
// flows straight back (unless it is the discharge point), or one outside the
// basin.
int64_t flow_path_memo::next_cell(int64_t index) const {
  if (index == dp_index) return -1;
  const int32_t code = flow_map[index];
  if (!is_direction(code)) return -1;
  const int64_t next = index + neighbour_offset(reduced_code(code), number_of_columns);
  if (next != dp_index && codes_opposed(code, flow_map[next])) return -1;
  if (flow_map[next] == flow_ndv) return -1;
  return next;
}

Boolean flow_path_memo::walk(int64_t start, double *length, int32_t *cells) {
  const int64_t columns = number_of_columns;
  auto half = [&](int64_t index, int32_t d) {
    return half_[9 * static_cast<size_t>(grid_row_of(index, columns)) + d];
  };
  // Follow the walk to the first cell whose rest is known...
  walk_.clear();
  int64_t x = start;
  while (state_[x] != 1) {
    if (state_[x] == 2) {
      for (int64_t w : walk_) state_[w] = 0;
      return report_walk_cycle(start);
    }
    const int64_t next = next_cell(x);
    if (next < 0) {
      if (lengths_)
        after_[x] = 0.0;
      else
        moves_[x] = 0;
      state_[x] = 1;
      break;
    }
    state_[x] = 2;
    walk_.push_back(x);
    x = next;
  }
  // ... and fill the rests back upstream.
  for (size_t k = walk_.size(); k-- > 0;) {
    const int64_t w = walk_[k], next = next_cell(w);
    if (!lengths_) moves_[w] = moves_[next] + 1;
    if (lengths_) {
      const int32_t d = reduced_code(flow_map[w]);
      double entered = half(next, FLOW_OPPOSITE[d]);
      // The walker leaves a cell by its own half only when its code is a
      // direction that fits a byte.
      if (is_direction(flow_map[next])) entered += half(next, reduced_code(flow_map[next]));
      after_[w] = entered + after_[next];
    }
    state_[w] = 1;
  }

  // The start's own polyline: half a cell upstream and half downstream.
  const int32_t code = flow_map[start];
  *cells = lengths_ ? 0 : 1 + moves_[start];
  if (length != nullptr) {
    *length = 0.0;
    if (lengths_ && is_direction(code)) {
      const int32_t d = reduced_code(code);
      *length = half(start, FLOW_OPPOSITE[d]) + half(start, d) + after_[start];
    }
  }
  return True;
}
