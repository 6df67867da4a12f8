// The basin raster's window, read once for the steps of a delineation that
// each went over it again (the areas, the upstream links, the outline and
// the smoothing): on a national basin every such pass read and decoded
// some 10^8 cells.  The window lives in the working block; writes of the
// steps that change pixels while it is held put their new values in it, and
// every other writer drops it.
#include "delineate_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

using namespace delineation;

namespace {

// The window's state.  Cells hold what the outline and the smoothing map
// (the absolute value, no data as no data); `negative` holds one bit for a
// cell whose value is minus that, so that the signed value can be had back.
struct shared_window {
  bool open = false;    // inside a delineation: the window may be held
  bool filled = false;  // the cells are those of the raster now
  int32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
  int64_t width = 0;
  int16_t no_data = 0;
  bool outside_value = false;  // a pixel on the raster reads as OUTSIDE_AREA
  // The cells, then the sign bits, in one map of the delineation's kept
  // block: a vector of its own for the bits took fresh pages, and their
  // faults, at every delineation.
  cell_map<int16_t> cells;
  uint64_t *negative = nullptr;
} window;

// Whether a decoded value is held exactly by a signed 16-bit cell.
bool whole16(double value) {
  return value >= -32768 && value <= 32767 && value == std::trunc(value);
}

int64_t offset_of(int32_t row, int32_t column) {
  return static_cast<int64_t>(row - window.first_row) * window.width +
         (column - window.first_column);
}

// Stores a decoded value at a cell; false when no cell holds it.
bool store(int64_t at, double value, double no_data_value) {
  if (!whole16(value)) return false;
  const int16_t v = static_cast<int16_t>(value);
  const bool none = value == no_data_value;
  const bool minus = !none && v < 0;
  window.cells[static_cast<size_t>(at)] =
      none ? window.no_data : static_cast<int16_t>(std::abs(static_cast<int32_t>(v)));
  uint64_t &word = window.negative[static_cast<size_t>(at >> 6)];
  const uint64_t bit = uint64_t{1} << (at & 63);
  word = minus ? (word | bit) : (word & ~bit);
  return true;
}

}  // namespace

int64_t shared_window_cells_before_bits(int64_t count) {
  // The bits start on a whole word
  return (count + 3) / 4 * 4;
}

int64_t shared_window_bytes(int64_t count) {
  return shared_window_cells_before_bits(count) * static_cast<int64_t>(sizeof(int16_t)) +
         (count + 63) / 64 * static_cast<int64_t>(sizeof(uint64_t));
}

void shared_window_open() {
  shared_window_drop();
  window.open = true;
}

void shared_window_close() {
  shared_window_drop();
  window.open = false;
}

void shared_window_drop() {
  window.filled = false;
  window.cells.release();
  window.negative = nullptr;
}

Boolean shared_window_fill(int32_t first_row, int32_t last_row, int32_t first_column,
                           int32_t last_column) {
  shared_window_drop();
  if (!window.open || first_row > last_row || first_column > last_column) return True;
  raster_header *raster = &basin_raster_header;
  const double no_data_value = raster->no_data_value;
  if (!whole16(no_data_value)) return True;
  window.first_row = first_row;
  window.last_row = last_row;
  window.first_column = first_column;
  window.last_column = last_column;
  window.width = static_cast<int64_t>(last_column) - first_column + 1;
  window.no_data = static_cast<int16_t>(no_data_value);
  window.outside_value = false;
  const int64_t count = window.width * (static_cast<int64_t>(last_row) - first_row + 1);
  // Without memory for it each step reads the raster itself, as it can.
  const size_t cell_count = static_cast<size_t>(shared_window_cells_before_bits(count));
  const size_t words = static_cast<size_t>((count + 63) / 64);
  if (!window.cells.allocate(cell_count + words * (sizeof(uint64_t) / sizeof(int16_t))))
    return True;
  window.negative = reinterpret_cast<uint64_t *>(window.cells.data() + cell_count);
  std::fill(window.negative, window.negative + words, uint64_t{0});
  const int32_t read_first = std::max(first_column, 0);
  const int32_t read_last = std::min(last_column, raster->number_of_columns - 1);
  for (int32_t row = first_row; row <= last_row; ++row) {
    int16_t *cells = &window.cells[static_cast<size_t>(offset_of(row, first_column))];
    // Cells beyond the raster read as the outline's map has them: rows as
    // outside the area, columns as no data.
    if (row < 0 || row >= raster->number_of_rows) {
      std::fill(cells, cells + window.width, OUTSIDE_AREA);
      continue;
    }
    std::fill(cells, cells + window.width, window.no_data);
    if (read_first > read_last) continue;
    if (!read_raster_columns(row, read_first, read_last, raster)) {
      shared_window_drop();
      return False;
    }
    const double *data = raster->data;
    const int64_t base = offset_of(row, 0);
    uint64_t *negative = window.negative;
    // One pass without branches over the row, then the sign bits where a
    // pixel is negative
    bool whole = true, outside = false, minus = false;
    int16_t *out = cells + (read_first - first_column);
    const int16_t none = window.no_data;
    const int32_t n = read_last - read_first + 1;
    const double *in = data + read_first;
    for (int32_t k = 0; k < n; ++k) {
      const double v = in[k];
      const bool fits = v >= -32768.0 && v <= 32767.0;
      const int32_t i = static_cast<int32_t>(fits ? v : 0.0);
      whole &= fits & (static_cast<double>(i) == v);
      minus |= i < 0;
      const int16_t a = v == no_data_value ? none : static_cast<int16_t>(i < 0 ? -i : i);
      out[k] = a;
      outside |= a == OUTSIDE_AREA;
    }
    if (whole && minus) {
      for (int32_t column = read_first; column <= read_last; ++column) {
        const double v = data[column];
        if (v >= 0 || v == no_data_value) continue;
        const int64_t at = base + column;
        negative[at >> 6] |= uint64_t{1} << (at & 63);
      }
    }
    // A value no cell holds: the steps read the raster themselves
    if (!whole) {
      shared_window_drop();
      return True;
    }
    if (outside) window.outside_value = true;
  }
  window.filled = true;
  return True;
}

bool shared_window_covers(int32_t first_row, int32_t last_row, int32_t first_column,
                          int32_t last_column) {
  return window.filled && first_row >= window.first_row && last_row <= window.last_row &&
         first_column >= window.first_column && last_column <= window.last_column;
}

bool shared_window_outside_value() {
  return window.outside_value;
}

int16_t *shared_window_cells(int32_t row, int32_t column) {
  return &window.cells[static_cast<size_t>(offset_of(row, column))];
}

int64_t shared_window_stride() {
  return window.width;
}

int16_t shared_window_no_data() {
  return window.no_data;
}

int16_t shared_window_value(int32_t row, int32_t column) {
  const int64_t at = offset_of(row, column);
  const int16_t v = window.cells[static_cast<size_t>(at)];
  const bool minus = (window.negative[static_cast<size_t>(at >> 6)] >> (at & 63)) & 1;
  return minus ? static_cast<int16_t>(-static_cast<int32_t>(v)) : v;
}

void shared_window_negatives(int32_t row, int32_t first_column, int32_t last_column,
                             std::vector<int32_t> *columns) {
  const int64_t from = offset_of(row, first_column), to = offset_of(row, last_column);
  const int64_t row_start = offset_of(row, 0);
  for (int64_t word = from >> 6; word <= to >> 6; ++word) {
    uint64_t bits = window.negative[static_cast<size_t>(word)];
    if (bits == 0) continue;
    if (word == from >> 6) bits &= ~uint64_t{0} << (from & 63);
    if (word == to >> 6 && (to & 63) != 63) bits &= (uint64_t{1} << ((to & 63) + 1)) - 1;
    while (bits != 0) {
      const int64_t at = word * 64 + __builtin_ctzll(bits);
      bits &= bits - 1;
      columns->push_back(static_cast<int32_t>(at - row_start));
    }
  }
}

void shared_window_rewritten(int32_t row, int32_t first_column, int32_t last_column) {
  if (!window.filled || row < window.first_row || row > window.last_row) return;
  const int32_t from = std::max(first_column, window.first_column);
  const int32_t to = std::min(last_column, window.last_column);
  if (from > to) return;
  // The cells are read back as stored: what the next reader of the file
  // would see, whatever the cell type makes of the values written.
  raster_header *raster = &basin_raster_header;
  static std::vector<double> scratch;
  try {
    scratch.resize(static_cast<size_t>(raster->number_of_columns));
  } catch (const std::bad_alloc &) {
    shared_window_drop();
    return;
  }
  borrowed_row borrowed(raster, scratch.data());
  if (!read_raster_columns(row, from, to, raster)) {
    shared_window_drop();
    return;
  }
  const double no_data_value = raster->no_data_value;
  const int64_t base = offset_of(row, 0);
  for (int32_t column = from; column <= to; ++column) {
    if (!store(base + column, scratch[column], no_data_value)) {
      shared_window_drop();
      return;
    }
    if (window.cells[static_cast<size_t>(base + column)] == OUTSIDE_AREA)
      window.outside_value = true;
  }
}
