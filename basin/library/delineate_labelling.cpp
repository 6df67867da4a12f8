// Basin labelling on the working basin raster: the bounding box of a basin
// already in the raster, the marks of an enclosing basin, and the labelling
// of every pixel that drains to the discharge point: a flood upstream from
// it, or, where the labels depend on the order of visits (a rain-on-reservoir
// split, pending marks), row sweeps over a window that follows the last
// sweep's new labels.
#include "delineate_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

using namespace delineation;

namespace {

static const char LABEL_FUNCTION[] = "delineate_basin_08";

int32_t truncated(double value) {
  return static_cast<int32_t>(value);
}

// Rows and their windows of the basin raster through buffers of the
// caller's.
Boolean read_row(raster_header *h, int32_t row, double *buffer) {
  borrowed_row borrowed(h, buffer);
  return read_raster_file(row, h);
}

Boolean write_row(raster_header *h, int32_t row, double *buffer) {
  edit_journal_keep_cells(h, row, 0, h->number_of_columns - 1);
  borrowed_row borrowed(h, buffer);
  return write_raster_file(row, h);
}

Boolean read_columns(raster_header *h, int32_t row, int32_t first, int32_t last, double *buffer) {
  borrowed_row borrowed(h, buffer);
  return read_raster_columns(row, first, last, h);
}

Boolean write_columns(raster_header *h, int32_t row, int32_t first, int32_t last, double *buffer) {
  edit_journal_keep_cells(h, row, first, last);
  borrowed_row borrowed(h, buffer);
  return write_raster_columns(row, first, last, h);
}

// The header's minimum and maximum widened to take in a value of the cells.
void widen_range(raster_header *h, double value) {
  if (value < h->minimum_data_value) h->minimum_data_value = value;
  if (value > h->maximum_data_value) h->maximum_data_value = value;
}

}  // namespace

namespace {

// The box of the pixels of basin id, or of second when `second` is set,
// within the rows and columns given; *second_found when a pixel of the
// second was met.
Boolean cell_box(uint32_t id, bool second, uint32_t second_id, int32_t start_column,
                 int32_t stop_column, int32_t start_row, int32_t stop_row, basin_cell_box *box,
                 bool *second_found) {
  raster_header *r = &basin_raster_header;
  *box = basin_cell_box();
  *second_found = false;
  for (int32_t row = start_row; row <= stop_row; ++row) {
    if (!read_raster_columns(row, start_column, stop_column, r)) return False;
    for (int32_t column = start_column; column <= stop_column; ++column) {
      const double value = r->data[column];
      if (value == r->no_data_value) continue;
      const uint32_t v = static_cast<uint32_t>(std::abs(truncated(value)));
      const bool in_second = second && v == second_id;
      if (v != id && !in_second) continue;
      box->first_column = std::min(box->first_column, column);
      box->last_column = std::max(box->last_column, column);
      box->first_row = std::min(box->first_row, row);
      box->last_row = std::max(box->last_row, row);
      if (in_second) *second_found = true;
    }
  }
  return True;
}

}  // namespace

Boolean basin_cells(uint32_t id, uint32_t second_id, basin_cell_box *box) {
  const raster_header *r = &basin_raster_header;
  bool found = false;
  return cell_box(id, second_id != 0, second_id, 0, r->number_of_columns - 1, 0,
                  r->number_of_rows - 1, box, &found);
}

Boolean delineate_basin_06(char ror_basin, uint32_t parent_basin_id, uint32_t ror_basin_id,
                           char whole_file, int32_t start_column, int32_t stop_column,
                           int32_t start_row, int32_t stop_row) {
  raster_header *r = &basin_raster_header;
  if (whole_file) {
    start_column = 0;
    stop_column = r->number_of_columns - 1;
    start_row = 0;
    stop_row = r->number_of_rows - 1;
  }
  basin_cell_box box;
  bool found = false;
  const Boolean ok = cell_box(parent_basin_id, ror_basin != 0, ror_basin_id, start_column,
                              stop_column, start_row, stop_row, &box, &found);
  min_basin_column = box.first_column;
  max_basin_column = box.last_column;
  min_basin_row = box.first_row;
  max_basin_row = box.last_row;
  ror_basin_found = found ? 1 : 0;
  return ok;
}

Boolean delineate_basin_07(char option, char ror_basin, uint32_t parent_basin_id,
                           uint32_t ror_basin_id, int32_t start_column, int32_t stop_column,
                           int32_t start_row, int32_t stop_row) {
  raster_header *r = &basin_raster_header;
  shared_window_drop();
  const double e = parent_basin_id;
  const double k = ror_basin ? ror_basin_id : parent_basin_id;
  // The marks lie in the window option 1 was given, which option 0 is given
  // again: only its columns are read and written
  for (int32_t row = start_row; row <= stop_row; ++row) {
    if (!read_raster_columns(row, start_column, stop_column, r)) return False;
    if (option == 1) {
      for (int32_t column = start_column; column <= stop_column; ++column) {
        double &v = r->data[column];
        // E before K: without a ROR basin K stands for E, which is marked
        // as E.
        if (v == e)
          v = MARK_ENCLOSING;
        else if (v == -e)
          v = MARK_ENCLOSING_NEGATIVE;
        else if (v == k)
          v = MARK_ROR;
        else if (v == -k)
          v = MARK_ROR_NEGATIVE;
      }
    } else {
      for (int32_t column = start_column; column <= stop_column; ++column) {
        double &v = r->data[column];
        if (v == MARK_ENCLOSING)
          v = e;
        else if (v == MARK_ENCLOSING_NEGATIVE)
          v = -e;
        else if (v == MARK_ROR)
          v = k;
        else if (v == MARK_ROR_NEGATIVE)
          v = -k;
      }
    }
    edit_journal_keep_cells(r, row, start_column, stop_column);
    if (!write_raster_columns(row, start_column, stop_column, r)) return False;
  }
  return True;
}

namespace {

const char NOT_SUPPORTED[] = "The data does not support your request";

struct window {
  int32_t first_column, last_column, first_row, last_row;
  bool empty() const { return first_column > last_column; }
  void clear() {
    first_column = first_row = INT32_MAX;
    last_column = last_row = INT32_MIN;
  }
  void take(int32_t row, int32_t column) {
    if (column < first_column) first_column = column;
    if (column > last_column) last_column = column;
    if (row < first_row) first_row = row;
    if (row > last_row) last_row = row;
  }
  void take(const window &w) {
    if (w.empty()) return;
    take(w.first_row, w.first_column);
    take(w.last_row, w.last_column);
  }
  bool contains(int32_t row, int32_t column) const {
    return row >= first_row && row <= last_row && column >= first_column && column <= last_column;
  }
  // The flow window of a sweep: the last sweep's labels and one cell around.
  window widened() const {
    return {first_column - 1, last_column + 1, first_row - 1, last_row + 1};
  }
};

// Step 18's undo over the box: every pixel that holds B, -B, R or -R back
// to no data (ndv) or to original_id with the pixel's sign, through the
// row buffer `current`.  A read or write failure clears warn.
Boolean undo_labels(const window &box, int32_t b, int32_t r, char ndv, int32_t original_id,
                    std::vector<double> *current) {
  raster_header *raster = &basin_raster_header;
  for (int32_t row = box.first_row; row <= box.last_row; ++row) {
    if (!read_row(raster, row, current->data())) {
      warn = 0;
      return False;
    }
    bool changed = false;
    for (int32_t column = box.first_column; column <= box.last_column; ++column) {
      double &v = (*current)[column];
      const double a = std::fabs(v);
      if (a != b && a != r) continue;
      const double sign = v < 0 ? -1 : 1;
      v = ndv ? raster->no_data_value : sign * original_id;
      changed = true;
    }
    if (changed && !write_row(raster, row, current->data())) {
      warn = 0;
      return False;
    }
  }
  return True;
}

// The labelling of one call, kept together so that the refusal path can
// undo it.
struct labelling {
  basin_info *basin1;
  char include_nca;
  int32_t b, r;  // basin and ROR basin identifiers (r == b without a ROR basin)
  int32_t ror_elevation;
  char ndv;
  int32_t original_id;
  raster_header *raster = &basin_raster_header;
  int32_t columns = 0, rows = 0;
  std::vector<double> above, current, below;
  window box{};                                  // the bounding box
  bool wrote[4] = {false, false, false, false};  // B, -B, R, -R
  int64_t labelled = 0;
  // Progress hints already given before the sweeps took over from the
  // flood: the sweeps count again from 0 and stay quiet up to here.
  int64_t hints_given = 0;
  int64_t next_hint = 100;

  void remember(double label) {
    if (label == b) wrote[0] = true;
    if (label == -b) wrote[1] = true;
    if (label == r && r != b) wrote[2] = true;
    if (label == -r && r != b) wrote[3] = true;
  }
  bool pending(double v) const { return v == MARK_PENDING_LOW || v == MARK_PENDING_HIGH; }
  bool labellable(double v) const {
    if (pending(v)) return true;
    if (ndv) return v == raster->no_data_value;
    return v == MARK_ENCLOSING || v == MARK_ENCLOSING_NEGATIVE;
  }

  // One more pixel labelled; every 100th gives a progress hint.
  void count_label() {
    if (++labelled != next_hint) return;
    next_hint += 100;
    if (labelled <= hints_given) return;
    char hint[160];
    snprintf(hint, sizeof hint, " Delineating basin %s, %lld pixels found . . .",
             basin1 != nullptr ? basin1->name : "", static_cast<long long>(labelled));
    basin_hint(hint);
  }

  Boolean programming_error(int32_t step) {
    warn = 0;
    return report_failure(-1, "Serious programming error", LABEL_FUNCTION, step);
  }
  Boolean invalid_flow_value() {
    return report_failure(-1, "Invalid flow direction value encountered", LABEL_FUNCTION, 0);
  }

  // The side of a flow window that reaches the raster's two outermost rows
  // or columns, as the refusal's step; 0 when it stays inside.
  int32_t border_step(const window &flow) const {
    if (flow.first_column < 1) return 1;
    if (flow.last_column >= columns - 1) return 2;
    if (flow.first_row < 1) return 3;
    if (flow.last_row >= rows - 1) return 4;
    return 0;
  }

  void publish_box() const {
    min_basin_column = box.first_column;
    max_basin_column = box.last_column;
    min_basin_row = box.first_row;
    max_basin_row = box.last_row;
  }

  // Step 18: every label of the box back to what it was.
  Boolean undo() { return undo_labels(box, b, r, ndv, original_id, &current); }

  // Whether the pixel at column of the current row, or one of its eight
  // neighbours in the rows that may be consulted, holds R (with either sign).
  bool touches_r(int32_t column, bool up, bool down) const {
    for (int32_t c = column - 1; c <= column + 1; ++c) {
      if (std::fabs(current[c]) == r) return true;
      if (up && std::fabs(above[c]) == r) return true;
      if (down && std::fabs(below[c]) == r) return true;
    }
    return false;
  }
};

// Neighbours of a cell, and the flow code with which each drains into it.
const int32_t NEIGHBOUR_ROWS[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
const int32_t NEIGHBOUR_COLUMNS[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
const uint8_t DRAINS_BACK[8] = {4, 5, 6, 3, 7, 2, 1, 8};
// Whether a sweep, going down the rows and along each row, meets the
// neighbour after the cell itself.
const bool MET_AFTER[8] = {false, false, false, false, true, true, true, true};

// The labelling without a rain-on-reservoir basin as a flood upstream from
// the discharge cell.  Without a reservoir split a pixel's label depends only
// on its downstream neighbour's, so the sweeps' result is a fixed point that
// does not depend on the order of visits; the flood reaches it visiting each
// cell once, with the flow, RFC membership and labellable pixels of the rows
// next to the basin in memory (one byte a cell) and each changed row written
// once at the end.
//
// It runs first in any order (depth first along the rivers, which keeps the
// rows' bytes at hand).  Only when the basin reaches the raster's outer
// cells, where the sweeps refuse, does it run again in the sweeps'
// numbering: a cell belongs to the sweep that would label it (the sweep
// after its downstream neighbour's, or the same sweep when the neighbour
// comes first in the sweep's order and the cell lies in that sweep's flow
// window), so the refusal comes at the same sweep, with the same side and
// bounding box.  Invalid flow codes are looked for only on the labellable
// cells next to the basin (the sweeps may meet one further away inside
// their window).
class flood {
 public:
  // How a flood ends.
  enum outcome {
    LABELLED,  // every label written; the completion remains
    STOPPED,   // refused or failed, reported; nothing written
    PENDING    // a pending mark lies next to the basin, or no memory for
               // the map: nothing written, the sweeps must label
  };

  explicit flood(labelling &l) : l_(l) {}
  flood(const flood &) = delete;
  flood &operator=(const flood &) = delete;

  outcome run(int32_t start_row, int32_t start_column, double start_label) {
    raster_header *raster = l_.raster;
    // One byte for every cell of the raster, of which only the blocks read
    // are ever touched (each block is cleared as it is read, and nothing
    // reads a byte outside them), in large pages, so that a flood across
    // many rows keeps its pages at hand.
    if (!cells_.allocate(static_cast<size_t>(l_.rows) * static_cast<size_t>(l_.columns)))
      return PENDING;
    map_ = cells_.data();
    try {
      blocks_per_row_ = (l_.columns + BLOCK_COLUMNS - 1) / BLOCK_COLUMNS;
      status_.assign(static_cast<size_t>(l_.rows) * blocks_per_row_, NOT_READ);
      first_changed_.assign(l_.rows, INT32_MAX);
      last_changed_.assign(l_.rows, INT32_MIN);
      dem_side_.assign(l_.columns, 0);
    } catch (const std::bad_alloc &) {
      return PENDING;
    }
    for (int32_t code = 0; code <= MAX_TABLED_CODE; ++code)
      code_table_[code] = flow_code(static_cast<double>(code));
    for (int32_t column = 0; column < l_.columns; ++column) {
      const int32_t dem_column = x_to_column(column_to_x(column, raster), &dem_header);
      if (dem_column < 0) dem_side_[column] = 15;
      if (dem_column >= dem_header.number_of_columns) dem_side_[column] = 16;
    }

    // The discharge cell, already checked and labelled in step 4
    const uint8_t start_state = start_label < 0 ? CELL_LABEL_NEGATIVE : CELL_LABEL;
    if (!load_around(start_row, start_column)) return stop_;
    label(start_row, start_column, start_state);

    // First the basin in any order, depth first along the rivers, which
    // keeps the rows' bytes at hand; where it stays clear of the raster's
    // outer cells no sweep would refuse, and it is the result.
    bool reaches_border = false;
    int64_t count = 0;
    if (!flood_in_any_order(start_row, start_column, &reaches_border, &count)) return stop_;
    if (!reaches_border) {
      if (invalid_met_) {
        l_.invalid_flow_value();
        return STOPPED;
      }
      for (int64_t i = 0; i < count; ++i) l_.count_label();
      if (wrote_positive_) l_.remember(l_.b);
      if (wrote_negative_) l_.remember(-l_.b);
      return write_labels() ? LABELLED : STOPPED;
    }

    // Otherwise again in the sweeps' order, to refuse where they refuse
    unlabel();
    label(start_row, start_column, start_state);
    window last{start_column, start_column, start_row, start_row};
    l_.box = last;
    window nowhere;
    nowhere.clear();
    window next_window;
    next_window.clear();
    if (!expand(start_row, start_column, nowhere, &next_window, &next_window)) return stop_;

    for (;;) {
      const window flow = last.widened();
      if (const int32_t step = l_.border_step(flow)) {
        warn = 3;
        report_failure(-1, NOT_SUPPORTED, LABEL_FUNCTION, step);
        l_.publish_box();
        return STOPPED;  // nothing was written, so nothing to undo
      }
      if (invalid_next_sweep_) {
        l_.invalid_flow_value();
        return STOPPED;
      }
      current_.swap(next_);
      next_.clear();
      window this_window = next_window;
      next_window.clear();
      if (current_.empty()) break;
      while (!current_.empty()) {
        const int64_t cell = current_.back();
        current_.pop_back();
        l_.count_label();
        const int32_t row = static_cast<int32_t>(cell / l_.columns);
        const int32_t column = static_cast<int32_t>(cell - static_cast<int64_t>(row) * l_.columns);
        if (!load_around(row, column) || !expand(row, column, flow, &this_window, &next_window))
          return stop_;
      }
      l_.box.take(this_window);
      last = this_window;
    }
    if (wrote_positive_) l_.remember(l_.b);
    if (wrote_negative_) l_.remember(-l_.b);
    return write_labels() ? LABELLED : STOPPED;
  }

 private:
  // A cell is one byte: its flow in the low four bits (1 to 8 its
  // downstream neighbour, 0 no way on: no data, flats, non-contributing
  // cells left out; 9 an invalid code) and what it can still become in the
  // high four: fixed (outside the RFC or not labellable), free (a label
  // takes the sign given), or labelled by this call.  A byte never set is a
  // fixed cell.
  enum : uint8_t { FLOW_NONE = 0, FLOW_INVALID = 9, FLOW_BITS = 0x0f };
  enum : uint8_t {
    CELL_FIXED = 0x00,
    CELL_FREE = 0x10,
    CELL_FREE_NEGATIVE = 0x20,
    CELL_LABEL = 0x30,
    CELL_LABEL_NEGATIVE = 0x40,
    STATE_BITS = 0xf0
  };
  enum : uint8_t { NOT_READ, READ };
  // The columns read at a time: wide enough for one read to serve a river's
  // bends, narrow enough that a small basin reads little beyond itself.
  enum : int32_t { BLOCK_COLUMNS = 1024 };

  uint8_t *row_of(int32_t row) { return map_ + static_cast<size_t>(row) * l_.columns; }

  void label(int32_t row, int32_t column, uint8_t state) {
    uint8_t &cell = row_of(row)[column];
    cell = static_cast<uint8_t>((cell & FLOW_BITS) | state);
    if (state == CELL_LABEL)
      wrote_positive_ = true;
    else
      wrote_negative_ = true;
    if (column < first_changed_[row]) first_changed_[row] = column;
    if (column > last_changed_[row]) last_changed_[row] = column;
  }

  // Calls f(from, to) for each piece of columns first..last of a row that
  // lies in a block read: the bytes of the other blocks were never set.
  template <typename F>
  void each_read_run(int32_t row, int32_t first, int32_t last, F f) const {
    const uint8_t *status = status_.data() + static_cast<size_t>(row) * blocks_per_row_;
    for (int32_t block = first / BLOCK_COLUMNS; block <= last / BLOCK_COLUMNS; ++block) {
      if (status[block] != READ) continue;
      f(std::max(first, block * BLOCK_COLUMNS),
        std::min(last, block * BLOCK_COLUMNS + BLOCK_COLUMNS - 1));
    }
  }

  // The blocks of columns around a cell read into the map on first use,
  // so that a basin costs the reading and decoding of the rows' columns
  // next to it, not of the raster's full width.  False after a failure or
  // on a pending mark (stop_ says which).
  bool load_around(int32_t row, int32_t column) {
    const int32_t first_block = std::max(column - 1, 0) / BLOCK_COLUMNS;
    const int32_t last_block = std::min(column + 1, l_.columns - 1) / BLOCK_COLUMNS;
    // Most cells lie inside one block whose three rows are read already
    if (first_block == last_block && row > 0 && row + 1 < l_.rows) {
      const uint8_t *middle =
          status_.data() + static_cast<size_t>(row) * blocks_per_row_ + first_block;
      if (middle[-blocks_per_row_] == READ && middle[0] == READ && middle[blocks_per_row_] == READ)
        return true;
    }
    for (int32_t r = std::max(row - 1, 0); r <= std::min(row + 1, l_.rows - 1); ++r)
      for (int32_t b = first_block; b <= last_block; ++b)
        if (status_[static_cast<size_t>(r) * blocks_per_row_ + b] != READ && !load(r, b))
          return false;
    return true;
  }

  bool load(int32_t row, int32_t block) {
    status_[static_cast<size_t>(row) * blocks_per_row_ + block] = READ;
    const int32_t first = block * BLOCK_COLUMNS;
    const int32_t last = std::min(first + BLOCK_COLUMNS - 1, l_.columns - 1);
    std::fill(row_of(row) + first, row_of(row) + last + 1, uint8_t{CELL_FIXED});
    const int32_t count = rfc_number_intervalss != nullptr ? rfc_number_intervalss[row] : 0;
    // A row without RFC intervals has no cell that may take a label; its
    // bytes stay fixed, and the discharge cell is labelled all the same.
    if (count <= 0) return true;
    // Only the block's columns inside the row's RFC intervals are read
    int32_t needed_first = INT32_MAX, needed_last = INT32_MIN;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t from = std::max(rfc_intervalss[row][2 * k], first);
      const int32_t to = std::min(rfc_intervalss[row][2 * k + 1], last);
      if (from > to) continue;
      needed_first = std::min(needed_first, from);
      needed_last = std::max(needed_last, to);
    }
    if (needed_first > needed_last) return true;
    double *values = l_.current.data();
    if (!read_columns(l_.raster, row, needed_first, needed_last, values) ||
        !read_raster_columns(row, needed_first, needed_last, &flow_header)) {
      stop_ = STOPPED;
      return false;
    }
    uint8_t *cells = row_of(row);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t from = std::max(rfc_intervalss[row][2 * k], needed_first);
      const int32_t to = std::min(rfc_intervalss[row][2 * k + 1], needed_last);
      for (int32_t column = from; column <= to; ++column) {
        const double v = values[column];
        if (!l_.labellable(v)) continue;
        if (l_.pending(v)) {
          stop_ = PENDING;
          return false;
        }
        const uint8_t state =
            !l_.ndv && v == MARK_ENCLOSING_NEGATIVE ? CELL_FREE_NEGATIVE : CELL_FREE;
        cells[column] = static_cast<uint8_t>(state | whole_flow_code(flow_header.data[column]));
      }
    }
    return true;
  }

  // flow_code of a value, looked up for the whole codes a flow raster
  // holds (the table is flow_code's own answers): the map of a national
  // basin classifies some 10^8 cells.
  uint8_t whole_flow_code(double value) const {
    if (value >= 0 && value <= MAX_TABLED_CODE) {
      const int32_t whole = static_cast<int32_t>(value);
      if (whole == value) return code_table_[whole];
    }
    return flow_code(value);
  }

  uint8_t flow_code(double value) const {
    if (value == flow_header.no_data_value) return FLOW_NONE;
    if (invalid_flow(value)) return FLOW_INVALID;
    int code = truncated(value);
    if (value > 8) {
      if (!l_.include_nca) return FLOW_NONE;
      code -= 10;
    }
    if (code < 1 || code > 8) return FLOW_NONE;
    return static_cast<uint8_t>(code);
  }

  // Labels every free cell that drains to the discharge cell, depth first,
  // and notes in *reaches_border whether one lies on the raster's two
  // outermost rows or columns (there it stops: the sweeps will refuse) and
  // in invalid_met_ whether a free cell next to the basin holds an invalid
  // code.  *count: the cells labelled.  False after a report or on a
  // pending mark (stop_).
  bool flood_in_any_order(int32_t start_row, int32_t start_column, bool *reaches_border,
                          int64_t *count) {
    const int32_t columns = l_.columns;
    // The stack holds each cell as its row above its column, which spares
    // a division for every cell taken off it
    auto packed = [](int32_t row, int32_t column) {
      return static_cast<int64_t>((static_cast<uint64_t>(row) << 32) |
                                  static_cast<uint32_t>(column));
    };
    const ptrdiff_t offsets[8] = {-columns - 1, -columns, -columns + 1, -1, 1,
                                  columns - 1,  columns,  columns + 1};
    std::vector<int64_t> &stack = current_;
    stack.clear();
    stack.push_back(packed(start_row, start_column));
    box_.clear();
    box_.take(start_row, start_column);
    while (!stack.empty()) {
      const uint64_t cell = static_cast<uint64_t>(stack.back());
      stack.pop_back();
      const int32_t row = static_cast<int32_t>(cell >> 32);
      const int32_t column = static_cast<int32_t>(cell & 0xffffffffu);
      if (row < 2 || row > l_.rows - 3 || column < 2 || column > columns - 3) {
        *reaches_border = true;
        return true;
      }
      if (!load_around(row, column)) return false;
      const uint8_t *centre = row_of(row) + column;
      for (int k = 0; k < 8; ++k) {
        const uint8_t byte = centre[offsets[k]];
        const uint8_t state = byte & STATE_BITS;
        if (state != CELL_FREE && state != CELL_FREE_NEGATIVE) continue;
        const uint8_t code = byte & FLOW_BITS;
        if (code != DRAINS_BACK[k] && code != FLOW_INVALID) continue;
        const int32_t r = row + NEIGHBOUR_ROWS[k], c = column + NEIGHBOUR_COLUMNS[k];
        if (dem_side_[c] != 0) {
          l_.programming_error(dem_side_[c]);
          stop_ = STOPPED;
          return false;
        }
        if (code == FLOW_INVALID) {
          invalid_met_ = true;
          continue;
        }
        label(r, c, state == CELL_FREE ? CELL_LABEL : CELL_LABEL_NEGATIVE);
        ++*count;
        box_.take(r, c);
        stack.push_back(packed(r, c));
      }
    }
    l_.box = box_;
    return true;
  }

  // Every label of the map back to a free cell.
  void unlabel() {
    for (int32_t row = box_.first_row; row <= box_.last_row; ++row) {
      if (first_changed_[row] > last_changed_[row]) continue;
      uint8_t *cells = row_of(row);
      each_read_run(row, first_changed_[row], last_changed_[row], [&](int32_t from, int32_t to) {
        for (int32_t column = from; column <= to; ++column) {
          const uint8_t state = cells[column] & STATE_BITS;
          if (state == CELL_LABEL)
            cells[column] = static_cast<uint8_t>((cells[column] & FLOW_BITS) | CELL_FREE);
          if (state == CELL_LABEL_NEGATIVE)
            cells[column] = static_cast<uint8_t>((cells[column] & FLOW_BITS) | CELL_FREE_NEGATIVE);
        }
      });
      first_changed_[row] = INT32_MAX;
      last_changed_[row] = INT32_MIN;
    }
    wrote_positive_ = wrote_negative_ = false;
    current_.clear();
  }

  // Labels the free neighbours of a labelled cell of the current sweep that
  // drain into it: in this sweep when the sweep meets them after the cell and
  // inside its flow window, else in the next.  Its rows are loaded.  False
  // after a report (stop_).
  bool expand(int32_t row, int32_t column, const window &flow, window *this_sweep,
              window *next_sweep) {
    for (int k = 0; k < 8; ++k) {
      const int32_t r = row + NEIGHBOUR_ROWS[k], c = column + NEIGHBOUR_COLUMNS[k];
      if (r < 0 || r >= l_.rows || c < 0 || c >= l_.columns) continue;
      const uint8_t cell = row_of(r)[c];
      const uint8_t state = cell & STATE_BITS;
      if (state != CELL_FREE && state != CELL_FREE_NEGATIVE) continue;
      const uint8_t code = cell & FLOW_BITS;
      if (code != DRAINS_BACK[k] && code != FLOW_INVALID) continue;
      if (dem_side_[c] != 0) {
        l_.programming_error(dem_side_[c]);
        stop_ = STOPPED;
        return false;
      }
      if (code == FLOW_INVALID) {
        // The sweep whose window holds it meets it: this one or the next
        if (!flow.contains(r, c)) {
          invalid_next_sweep_ = true;
          continue;
        }
        l_.invalid_flow_value();
        stop_ = STOPPED;
        return false;
      }
      label(r, c, state == CELL_FREE ? CELL_LABEL : CELL_LABEL_NEGATIVE);
      const int64_t index = static_cast<int64_t>(r) * l_.columns + c;
      if (MET_AFTER[k] && flow.contains(r, c)) {
        current_.push_back(index);
        this_sweep->take(r, c);
      } else {
        next_.push_back(index);
        next_sweep->take(r, c);
      }
    }
    return true;
  }

  // Step 15 for the whole flood: the labelled columns of each changed row
  // read, labelled and written once.
  bool write_labels() {
    double *values = l_.current.data();
    for (int32_t row = l_.box.first_row; row <= l_.box.last_row; ++row) {
      const int32_t first = first_changed_[row], last = last_changed_[row];
      if (first > last) continue;
      if (!read_columns(l_.raster, row, first, last, values)) return false;
      const uint8_t *cells = row_of(row);
      each_read_run(row, first, last, [&](int32_t from, int32_t to) {
        for (int32_t column = from; column <= to; ++column) {
          const uint8_t state = cells[column] & STATE_BITS;
          if (state == CELL_LABEL) values[column] = l_.b;
          if (state == CELL_LABEL_NEGATIVE) values[column] = -l_.b;
        }
      });
      if (!write_columns(l_.raster, row, first, last, values)) return false;
    }
    return true;
  }

  labelling &l_;
  cell_map<uint8_t> cells_;
  uint8_t *map_ = nullptr;
  enum : int32_t { MAX_TABLED_CODE = 18 };
  uint8_t code_table_[MAX_TABLED_CODE + 1] = {};
  std::vector<uint8_t> status_;  // NOT_READ or READ per block of each row
  int32_t blocks_per_row_ = 0;
  std::vector<int32_t> first_changed_, last_changed_;  // labelled columns of each row
  std::vector<int32_t> dem_side_;                      // 15 or 16 for a column off the DEM grid
  std::vector<int64_t> current_, next_;
  bool invalid_next_sweep_ = false;
  bool wrote_positive_ = false, wrote_negative_ = false;
  bool invalid_met_ = false;
  window box_{};  // the bounding box of the labels in the map
  outcome stop_ = STOPPED;
};

// Steps 5 to 16: the row sweeps over a window that follows the last sweep's
// new labels, needed where a label depends on the order of the visits (the
// rain-on-reservoir split, pending marks).  Step 4 has labelled and written
// the discharge pixel.  1 labelled, 0 refused or failed; *ror_refusal on the
// two refusals that return true.
Boolean label_by_sweeps(labelling &L, int32_t start_row, int32_t start_column, bool *ror_refusal) {
  raster_header *raster = L.raster;
  *ror_refusal = false;
  window current_window{start_column, start_column, start_row, start_row};
  L.box = current_window;
  int64_t balance = 0;
  bool cleanup = false;
  window sweep_window;
  sweep_window.clear();

  auto refuse = [&](int32_t step) -> Boolean {
    warn = 3;
    report_failure(-1, NOT_SUPPORTED, LABEL_FUNCTION, step);
    L.box.take(sweep_window);
    L.publish_box();
    L.undo();
    return False;
  };
  auto refuse_ror = [&]() -> Boolean {
    L.box.take(sweep_window);
    L.publish_box();
    if (!L.undo()) return False;
    *ror_refusal = true;
    return True;
  };

  for (;;) {
    // Step 6: the flow window and its limits
    const window base = cleanup ? L.box : current_window;
    const window flow = base.widened();
    if (const int32_t step = L.border_step(flow)) return refuse(step);
    const bool split = ror_basin_found && !cleanup;
    if (split) {
      const int32_t dem_first_column =
          x_to_column(column_to_x(flow.first_column, raster), &dem_header);
      const int32_t dem_last_column =
          x_to_column(column_to_x(flow.last_column, raster), &dem_header);
      const int32_t dem_first_row = y_to_row(row_to_y(flow.first_row, raster), &dem_header);
      const int32_t dem_last_row = y_to_row(row_to_y(flow.last_row, raster), &dem_header);
      const int32_t checks[4][2] = {{dem_first_column, dem_header.number_of_columns},
                                    {dem_last_column, dem_header.number_of_columns},
                                    {dem_first_row, dem_header.number_of_rows},
                                    {dem_last_row, dem_header.number_of_rows}};
      for (int i = 0; i < 4; ++i) {
        if (checks[i][0] < 0) return refuse(5 + 2 * i);
        if (checks[i][0] >= checks[i][1]) return refuse(6 + 2 * i);
      }
    }
    L.box.take(current_window);
    sweep_window.clear();
    bool sweep_changed = false;

    // Step 7: the rows of the flow window
    for (int32_t row = flow.first_row; row <= flow.last_row; ++row) {
      const bool first = row == flow.first_row, last = row == flow.last_row;
      if (first) {
        if (!read_row(raster, row, L.current.data())) return False;
        if (!last && !read_row(raster, row + 1, L.below.data())) return False;
      } else {
        L.above.swap(L.current);
        L.current.swap(L.below);
        if (!last && !read_row(raster, row + 1, L.below.data())) return False;
      }
      const int32_t count = rfc_number_intervalss[row];
      if (count <= 0) continue;
      if (!read_raster_file(row, &flow_header)) return False;
      if (split) {
        const int32_t dem_of_row = y_to_row(row_to_y(row, raster), &dem_header);
        if (!read_raster_file(dem_of_row, &dem_header)) return False;
      }
      const bool up = !first, down = !last;
      bool row_changed = false;

      // Step 8: the RFC intervals cut to the flow window
      for (int32_t k = 0; k < count; ++k) {
        const int32_t from = std::max(rfc_intervalss[row][2 * k], flow.first_column);
        const int32_t to = std::min(rfc_intervalss[row][2 * k + 1], flow.last_column);
        if (from > to) continue;
        if (from < 1 || from > L.columns - 2) return L.programming_error(13);
        if (to < 1 || to > L.columns - 2) return L.programming_error(14);
        const int32_t dem_from = x_to_column(column_to_x(from, raster), &dem_header);
        const int32_t dem_to = x_to_column(column_to_x(to, raster), &dem_header);
        if (dem_from < 0 || dem_from >= dem_header.number_of_columns)
          return L.programming_error(15);
        if (dem_to < 0 || dem_to >= dem_header.number_of_columns) return L.programming_error(16);

        for (int32_t column = from; column <= to; ++column) {
          // Step 9: a pixel that may take a label
          const double pixel = L.current[column];
          if (!L.labellable(pixel)) continue;

          // Step 10: its flow code
          const double flow_value = flow_header.data[column];
          if (flow_value == flow_header.no_data_value) continue;
          if (invalid_flow(flow_value)) return L.invalid_flow_value();
          int code = truncated(flow_value);
          if (flow_value > 8) {
            if (ror_basin_found && L.touches_r(column, up, down)) {
              ror_local_nca = 1;
              return refuse_ror();
            }
            if (!L.include_nca) continue;
            code -= 10;
          }

          // Step 11: the destination
          double destination = raster->no_data_value;
          if (code != 0) {
            int32_t row_step = 0, column_step = 0;
            if (!flow_step(code, &row_step, &column_step)) continue;
            if (row_step < 0 && !up) continue;
            if (row_step > 0 && !down) continue;
            const std::vector<double> &source = row_step < 0   ? L.above
                                                : row_step > 0 ? L.below
                                                               : L.current;
            destination = source[column + column_step];
          }
          double d = std::fabs(destination);

          // Step 12: the ROR split
          if (split) {
            const int32_t dem_column_of = x_to_column(column_to_x(column, raster), &dem_header);
            const double elevation = dem_header.data[dem_column_of];
            if (elevation == dem_header.no_data_value) return refuse(17);
            if (elevation < dem_header.minimum_data_value ||
                elevation > dem_header.maximum_data_value)
              return report_outside_range("Invalid DEM value encountered", elevation, &dem_header,
                                          LABEL_FUNCTION, 0);
            if (elevation > L.ror_elevation) {
              if (d == L.r) d = L.b;
              if (L.pending(d)) d = MARK_PENDING_HIGH;
            } else if ((d == L.b || L.pending(d)) && L.touches_r(column, up, down)) {
              d = L.r;
            }
            if (truncated(elevation) > max_basin_elevation)
              max_basin_elevation = truncated(elevation);
          }

          // Step 13: the clean-up
          const bool held_pending = L.pending(pixel);
          if (cleanup && (held_pending || (L.ndv && pixel == raster->no_data_value))) {
            if (d < MARK_PENDING_LOW && d != L.b) return L.programming_error(17);
            if (L.pending(d)) d = raster->no_data_value;
          }

          // Step 14: the label
          if (d != L.b && d != L.r && !L.pending(d)) continue;
          if (held_pending && (d == L.b || d == L.r)) --balance;
          if (!held_pending && L.pending(d)) ++balance;
          const double written = !L.ndv && pixel == MARK_ENCLOSING_NEGATIVE ? -d : d;
          // A pending mark given the same mark again changes nothing; taken
          // as a change it would make every later sweep start again.
          if (written == pixel) continue;
          if (written != pixel) L.count_label();
          L.current[column] = written;
          L.remember(written);
          sweep_changed = row_changed = true;
          sweep_window.take(row, column);
        }
      }

      // Step 15: the row written when it changed
      if (row_changed && !write_row(raster, row, L.current.data())) return False;
    }

    // Step 16: the stopping rule
    if (sweep_changed) {
      current_window = sweep_window;
      L.box.take(sweep_window);
      continue;
    }
    if (!cleanup && balance > 0) {
      cleanup = true;
      continue;
    }
    if (!cleanup && balance < 0) return L.programming_error(19);
    if (cleanup && balance != 0) return L.programming_error(18);
    break;
  }

  // Step 17: the reservoir must not lie above every labelled pixel, nor
  // take them all: a basin without a pixel of its own has no area, and
  // every later measure of it fails
  L.publish_box();
  if (ror_basin_found && !L.wrote[0] && !L.wrote[1]) ror_holds_all = 1;
  if (ror_basin_found && (max_basin_elevation < L.ror_elevation || ror_holds_all))
    return refuse_ror();
  return True;
}

}  // namespace

Boolean delineate_basin_08(basin_info *basin1, char ror_basin, char include_nca, uint32_t basin_id,
                           uint32_t ror_basin_id, int32_t ror_elevation, char ndv,
                           uint32_t original_id) {
  shared_window_drop();
  ror_basin_found = 0;
  ror_local_nca = 0;
  ror_holds_all = 0;
  max_basin_elevation = INT32_MIN;
  raster_header *raster = &basin_raster_header;

  // Step 1: identifiers and the discharge cell
  const int32_t no_data = truncated(raster->no_data_value);
  labelling L;
  L.basin1 = basin1;
  L.include_nca = include_nca;
  L.ror_elevation = ror_elevation;
  L.ndv = ndv;
  L.original_id = static_cast<int32_t>(original_id);
  L.columns = raster->number_of_columns;
  L.rows = raster->number_of_rows;
  if (static_cast<int64_t>(basin_id) == no_data) return L.programming_error(1);
  if (basin_id > BASIN_ID_LIMIT) return L.programming_error(2);
  if (basin_id == 0) return L.programming_error(3);
  if (ror_basin) {
    if (static_cast<int64_t>(ror_basin_id) == no_data) return L.programming_error(4);
    if (ror_basin_id > BASIN_ID_LIMIT) return L.programming_error(5);
    if (ror_basin_id == 0) return L.programming_error(6);
  }
  L.b = static_cast<int32_t>(basin_id);
  L.r = ror_basin ? static_cast<int32_t>(ror_basin_id) : L.b;
  const int32_t start_column = x_to_column(adj_lon, raster);
  const int32_t start_row = y_to_row(adj_lat, raster);
  if (!inside_grid(raster, start_row, start_column)) return L.programming_error(7);
  const int32_t dem_column = x_to_column(adj_lon, &dem_header);
  const int32_t dem_row = y_to_row(adj_lat, &dem_header);
  if (ror_basin && !inside_grid(&dem_header, dem_row, dem_column)) return L.programming_error(8);

  // Step 2: the row buffers
  try {
    L.above.assign(L.columns, raster->no_data_value);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "raster basin data", LABEL_FUNCTION, 1);
  }
  try {
    L.current.assign(L.columns, raster->no_data_value);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "raster basin data", LABEL_FUNCTION, 2);
  }
  try {
    L.below.assign(L.columns, raster->no_data_value);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "raster basin data", LABEL_FUNCTION, 3);
  }

  // Step 3: the discharge pixel
  if (!read_row(raster, start_row, L.current.data())) return False;
  const double start_value = L.current[start_column];
  double sign = 1;
  if (ndv) {
    if (start_value != raster->no_data_value) return L.programming_error(9);
  } else {
    if (start_value != MARK_ENCLOSING && start_value != MARK_ENCLOSING_NEGATIVE)
      return L.programming_error(10);
    if (start_value == MARK_ENCLOSING_NEGATIVE) sign = -1;
  }

  // Step 4: its label, split by elevation in ROR mode
  double label = sign * L.b;
  if (ror_basin) {
    if (!read_raster_file(dem_row, &dem_header)) return False;
    const double elevation = dem_header.data[dem_column];
    if (elevation == dem_header.no_data_value) return L.programming_error(11);
    if (elevation < dem_header.minimum_data_value || elevation > dem_header.maximum_data_value)
      return L.programming_error(12);
    max_basin_elevation = truncated(elevation);
    if (elevation > ror_elevation) {
      L.r = L.b;
    } else {
      label = sign * L.r;
      ror_basin_found = 1;
    }
  }

  // Steps 5 to 16: a flood where no label depends on the order of visits,
  // else the sweeps
  bool labelled = false;
  if (!ror_basin_found) {
    std::unique_ptr<flood> f(new flood(L));
    const flood::outcome outcome = f->run(start_row, start_column, label);
    if (outcome == flood::STOPPED) return False;
    labelled = outcome == flood::LABELLED;
    if (!labelled) {
      L.hints_given = L.labelled;
      L.labelled = 0;
      L.next_hint = 100;
      for (bool &kind : L.wrote) kind = false;
    }
  }
  if (!labelled) {
    if (!read_row(raster, start_row, L.current.data())) return False;
    L.current[start_column] = label;
    L.remember(label);
    if (!write_row(raster, start_row, L.current.data())) return False;
    bool ror_refusal = false;
    if (!label_by_sweeps(L, start_row, start_column, &ror_refusal)) return False;
    if (ror_refusal) return True;
  }

  // Step 17: the header range takes in each kind of label written
  L.publish_box();
  const double kinds[4] = {static_cast<double>(L.b), -static_cast<double>(L.b),
                           static_cast<double>(L.r), -static_cast<double>(L.r)};
  for (int i = 0; i < 4; ++i) {
    if (!L.wrote[i] || (i >= 2 && !ror_basin_found)) continue;
    widen_range(raster, kinds[i]);
  }
  return write_raster_header(raster_header_path, raster);
}

Boolean basin_range_covers(double value) {
  raster_header *raster = &basin_raster_header;
  if (value == raster->no_data_value) return True;
  if (value >= raster->minimum_data_value && value <= raster->maximum_data_value) return True;
  widen_range(raster, value);
  return write_raster_header(raster_header_path, raster);
}
