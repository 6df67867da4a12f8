// Literal transcriptions of the delineation steps whose library versions
// take a faster way to the same result: the labelling's row sweeps, the
// enclosed pixels' whole-box passes with their bounded traces, and the
// cut-off pixels' bounding-box sweeps.  The differential tests run both on
// the same grids and compare what they leave.  They share the working state
// of the library's steps.
#include "literal_delineation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace delineation;

namespace basin_test {

namespace {

const char FUNCTION_08[] = "delineate_basin_08";

const char LABEL_FUNCTION[] = "delineate_basin_08";

int32_t truncated(double value) {
  return static_cast<int32_t>(value);
}

// Reads a row of the basin raster into a buffer of the caller's, putting
// the header's own buffer back afterwards.
Boolean read_row(raster_header *h, int32_t row, double *buffer) {
  // read_raster_file fills whatever buffer h->data points to, so the pointer is lent out for one
  // call; it is put back before the result is returned, on failure too.
  double *own = h->data;
  h->data = buffer;
  Boolean ok = read_raster_file(row, h);
  h->data = own;
  return ok;
}

Boolean write_row(raster_header *h, int32_t row, double *buffer) {
  double *own = h->data;
  h->data = buffer;
  Boolean ok = write_raster_file(row, h);
  h->data = own;
  return ok;
}

// Inclusive bounds of rows and columns. After clear() the bounds are crossed, so the first take()
// sets all four: taking row 5, column 7 gives rows 5 to 5 and columns 7 to 7.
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
  // Two opposite corners are enough to widen to a whole window. An empty one must be skipped, as
  // its INT32_MAX and INT32_MIN bounds would stretch the box over everything.
  void take(const window &w) {
    if (w.empty()) return;
    take(w.first_row, w.first_column);
    take(w.last_row, w.last_column);
  }
};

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
  // Three neighbouring rows that the sweep slides down the flow window; undo() reuses current as
  // its buffer, so a sweep cannot go on after it.
  std::vector<double> above, current, below;
  window box{};                                  // the bounding box
  bool wrote[4] = {false, false, false, false};  // B, -B, R, -R
  int64_t labelled = 0;

  void remember(double label) {
    if (label == b) wrote[0] = true;
    if (label == -b) wrote[1] = true;
    if (label == r && r != b) wrote[2] = true;
    if (label == -r && r != b) wrote[3] = true;
  }
  bool pending(double v) const { return v == MARK_PENDING_LOW || v == MARK_PENDING_HIGH; }
  // A pending pixel stays open whatever ndv says, so that a later sweep can settle it. Otherwise
  // ndv chooses which ground the basin may grow over: no-data pixels, or the two enclosing marks.
  bool labellable(double v) const {
    if (pending(v)) return true;
    if (ndv) return v == raster->no_data_value;
    return v == MARK_ENCLOSING || v == MARK_ENCLOSING_NEGATIVE;
  }

  Boolean programming_error(int32_t step) {
    warn = 0;
    return report_failure(-1, "Serious programming error", FUNCTION_08, step);
  }

  // Step 18: every label of the box back to what it was.
  Boolean undo() {
    // Labels are found by magnitude within the box, so the box must cover every row written so
    // far. With ndv each goes back to no data; otherwise the sign is kept: with b 12 and
    // original_id 7, -12 becomes -7.
    for (int32_t row = box.first_row; row <= box.last_row; ++row) {
      if (!read_row(raster, row, current.data())) {
        warn = 0;
        return False;
      }
      bool changed = false;
      for (int32_t column = box.first_column; column <= box.last_column; ++column) {
        double &v = current[column];
        const double a = std::fabs(v);
        if (a != b && a != r) continue;
        const double sign = v < 0 ? -1 : 1;
        v = ndv ? raster->no_data_value : sign * original_id;
        changed = true;
      }
      if (changed && !write_row(raster, row, current.data())) {
        warn = 0;
        return False;
      }
    }
    return True;
  }

  // Whether the pixel at column of the current row, or one of its eight
  // neighbours in the rows that may be consulted, holds R (with either sign).
  bool touches_r(int32_t column, bool up, bool down) const {
    // Reads one column either side, so column must lie between 1 and columns - 2; the limits of
    // steps 6 and 8 see to that. The row above already carries this sweep's labels.
    for (int32_t c = column - 1; c <= column + 1; ++c) {
      if (std::fabs(current[c]) == r) return true;
      if (up && std::fabs(above[c]) == r) return true;
      if (down && std::fabs(below[c]) == r) return true;
    }
    return false;
  }
};

}  // namespace

// Grows the basin upstream from the discharge pixel: each sweep labels open pixels whose flow
// leads to a labelled one, and the next looks only around the new labels. Pending marks left over
// start clean-up sweeps over the whole box. False means an error or, with warn 3, a refusal; True
// can also mean that the labels were undone, which ror_local_nca or a max_basin_elevation below
// ror_elevation shows.
Boolean literal_delineate_basin_08(basin_info *basin1, char ror_basin, char include_nca,
                                   uint32_t basin_id, uint32_t ror_basin_id, int32_t ror_elevation,
                                   char ndv, uint32_t original_id) {
  ror_basin_found = 0;
  ror_local_nca = 0;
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
  // Compared in 64 bits because basin_id is unsigned: a no-data value of -1 would otherwise be
  // converted and equal 4294967295.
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
    return report_failure(300, "raster basin data", FUNCTION_08, 1);
  }
  try {
    L.current.assign(L.columns, raster->no_data_value);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "raster basin data", FUNCTION_08, 2);
  }
  try {
    L.below.assign(L.columns, raster->no_data_value);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "raster basin data", FUNCTION_08, 3);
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
    // With ror_elevation 100, a discharge pixel at 101 makes r equal to b and the call goes on
    // without a split; one at 100 takes r and turns the split on.
    if (elevation > ror_elevation) {
      L.r = L.b;
    } else {
      label = sign * L.r;
      ror_basin_found = 1;
    }
  }
  L.current[start_column] = label;
  L.remember(label);
  if (!write_row(raster, start_row, L.current.data())) return False;

  // Step 5: the first window
  window current_window{start_column, start_column, start_row, start_row};
  L.box = current_window;
  // Pixels given a pending mark by the sweeps, less the pending ones since settled to b or r; it
  // has to be 0 for the call to complete.
  int64_t balance = 0;
  bool cleanup = false;
  window sweep_window;
  sweep_window.clear();

  // These globals are the box that literal_enclosed_pixels takes its bounds from and
  // literal_cut_off_pixels widens.
  auto publish_box = [&]() {
    min_basin_column = L.box.first_column;
    max_basin_column = L.box.last_column;
    min_basin_row = L.box.first_row;
    max_basin_row = L.box.last_row;
  };
  // A row under way when the refusal comes has not been written yet, so undo() may read over its
  // buffer. A failing undo() sets warn to 0, and the answer is False either way.
  auto refuse = [&](int32_t step) -> Boolean {
    warn = 3;
    report_failure(-1, "The data does not support your request", FUNCTION_08, step);
    L.box.take(sweep_window);
    publish_box();
    L.undo();
    return False;
  };
  // This outcome is an answer, not an error: the labels are gone, warn is left alone and the
  // result is True, unless the undoing itself fails.
  auto refuse_ror = [&]() -> Boolean {
    L.box.take(sweep_window);
    publish_box();
    if (!L.undo()) return False;
    return True;
  };

  for (;;) {
    // Step 6: the flow window and its limits
    const window base = cleanup ? L.box : current_window;
    // Flow moves one pixel at most, so one row and column more on each side reaches every pixel
    // that drains into the window. New labels in columns 10 to 12 give a flow window of 9 to 13.
    window flow{base.first_column - 1, base.last_column + 1, base.first_row - 1, base.last_row + 1};
    if (flow.first_column < 1) return refuse(1);
    // The outermost rows and columns of the grid take no labels from a sweep: with 100 columns, 98
    // passes and 99 is refused. That keeps column - 1 and column + 1 inside the row buffers.
    if (flow.last_column >= L.columns - 1) return refuse(2);
    if (flow.first_row < 1) return refuse(3);
    if (flow.last_row >= L.rows - 1) return refuse(4);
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
        // Each i owns two codes, 5 + 2 * i for below the range and 6 + 2 * i for above it: the
        // last row, i = 3, gives 11 or 12.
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
        // The two swaps move the rows up without copying: the row just swept becomes above, with
        // its new labels, and below becomes current. Labels can so pass down several rows in one
        // sweep. The third buffer holds stale data until it is read, and on the last row it stays
        // stale, which `down` guards.
        L.above.swap(L.current);
        L.current.swap(L.below);
        if (!last && !read_row(raster, row + 1, L.below.data())) return False;
      }
      const int32_t count = rfc_number_intervalss[row];
      // This skip has to come after the rows have moved, or the next row would be swept against
      // the wrong neighbours.
      if (count <= 0) continue;
      if (!read_raster_file(row, &flow_header)) return False;
      int32_t dem_of_row = -1;
      if (split) {
        dem_of_row = y_to_row(row_to_y(row, raster), &dem_header);
        if (!read_raster_file(dem_of_row, &dem_header)) return False;
      }
      const bool up = !first, down = !last;
      bool row_changed = false;

      // Step 8: the RFC intervals cut to the flow window
      for (int32_t k = 0; k < count; ++k) {
        // Intervals are pairs of inclusive columns. 5 to 40 cut to a window of 9 to 13 leaves 9 to
        // 13; 20 to 40 gives from 20 and to 13, and is skipped.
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
          if (invalid_flow(flow_value))
            return report_failure(-1, "Invalid flow direction value encountered", FUNCTION_08, 0);
          int code = truncated(flow_value);
          if (flow_value > 8) {
            // Tested before include_nca, so a non-contributing pixel beside r ends the call
            // whether or not such pixels are wanted, and in the clean-up too, as ror_basin_found
            // is asked rather than split.
            if (ror_basin_found && L.touches_r(column, up, down)) {
              ror_local_nca = 1;
              return refuse_ror();
            }
            if (!include_nca) continue;
            code -= 10;
          }

          // Step 11: the destination
          double destination = raster->no_data_value;
          if (code != 0) {
            int32_t row_step = 0, column_step = 0;
            if (!flow_step(code, &row_step, &column_step)) continue;
            // The neighbour's row is not loaded here; it lies outside the margin, where the last
            // sweep set nothing.
            if (row_step < 0 && !up) continue;
            if (row_step > 0 && !down) continue;
            const std::vector<double> &source = row_step < 0   ? L.above
                                                : row_step > 0 ? L.below
                                                               : L.current;
            destination = source[column + column_step];
          }
          // A destination with a negative label passes on the identifier alone; the pixel's own
          // mark decides the sign at step 14.
          double d = std::fabs(destination);

          // Step 12: the ROR split
          if (split) {
            const int32_t dem_column_of = x_to_column(column_to_x(column, raster), &dem_header);
            const double elevation = dem_header.data[dem_column_of];
            if (elevation == dem_header.no_data_value) return refuse(17);
            if (elevation < dem_header.minimum_data_value ||
                elevation > dem_header.maximum_data_value)
              return report_failure(-1, "Invalid DEM value encountered", FUNCTION_08, 0);
            // With ror_elevation 100, a pixel at 103 that drains to r takes b, while one at 98
            // that drains to b takes r if it touches r, and otherwise keeps b. The strict
            // comparison puts a pixel at exactly 100 on the lower side.
            if (elevation > ror_elevation) {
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
          // In the clean-up such a pixel may only take b. A pending destination is turned into no
          // data, which step 14 passes over, so the pixel waits for a later sweep in which its
          // destination has been settled.
          if (cleanup && (held_pending || (ndv && pixel == raster->no_data_value))) {
            if (d < MARK_PENDING_LOW && d != L.b) return L.programming_error(17);
            if (L.pending(d)) d = raster->no_data_value;
          }

          // Step 14: the label
          if (d != L.b && d != L.r && !L.pending(d)) continue;
          if (held_pending && (d == L.b || d == L.r)) --balance;
          if (!held_pending && L.pending(d)) ++balance;
          const double written = !ndv && pixel == MARK_ENCLOSING_NEGATIVE ? -d : d;
          // A pending mark given the same mark again changes nothing; taken
          // as a change it would make every later sweep start again.
          if (written == pixel) continue;
          if (written != pixel) {
            ++L.labelled;
            if (L.labelled % 100 == 0) {
              char hint[160];
              snprintf(hint, sizeof hint, " Delineating basin %s, %lld pixels found . . .",
                       basin1 != nullptr ? basin1->name : "", static_cast<long long>(L.labelled));
              basin_hint(hint);
            }
          }
          // Stored at once, so the pixels to the east see it in the same sweep: a run that drains
          // west fills in one sweep, a run that drains east gains one pixel a sweep.
          L.current[column] = written;
          L.remember(written);
          sweep_changed = row_changed = true;
          sweep_window.take(row, column);
        }
      }

      // Step 15
      if (row_changed && !write_row(raster, row, L.current.data())) return False;
    }

    // Step 16: the stopping rule
    if (sweep_changed) {
      current_window = sweep_window;
      L.box.take(sweep_window);
      continue;
    }
    // Nothing moved but pending marks remain. The flag is never cleared, so the clean-up starts
    // once at most and the loop ends on a sweep without changes.
    if (!cleanup && balance > 0) {
      cleanup = true;
      continue;
    }
    if (!cleanup && balance < 0) return L.programming_error(19);
    if (cleanup && balance != 0) return L.programming_error(18);
    break;
  }

  // Step 17: completion
  publish_box();
  // With ror_elevation 100, a highest elevation of 97 undoes the labels and one of 100 keeps them.
  if (ror_basin_found && max_basin_elevation < ror_elevation) return refuse_ror();
  const double kinds[4] = {static_cast<double>(L.b), -static_cast<double>(L.b),
                           static_cast<double>(L.r), -static_cast<double>(L.r)};
  for (int i = 0; i < 4; ++i) {
    if (!L.wrote[i] || (i >= 2 && !ror_basin_found)) continue;
    if (kinds[i] < raster->minimum_data_value) raster->minimum_data_value = kinds[i];
    if (kinds[i] > raster->maximum_data_value) raster->maximum_data_value = kinds[i];
  }
  return write_raster_header(raster_header_path, raster);
}

// Works on a 16-bit copy of the box: whatever no data the flood from the border cannot reach is
// enclosed, and each such cell follows its flow until it meets a label. The box globals must be
// set before the call, and identifiers must fit in 16 bits.
Boolean literal_enclosed_pixels(char ror_basin, char include_nca, uint32_t basin_id,
                                uint32_t ror_basin_id) {
  if (!ror_basin) ror_basin_id = basin_id;
  raster_header *raster = &basin_raster_header;
  // Has to differ from the no-data value: step 6 turns one into the other until none is left, and
  // would not end if they were equal.
  const int16_t outside = -32768;
  const int16_t no_data = static_cast<int16_t>(raster->no_data_value);

  // Step 1: the box, one cell wider
  const int32_t first_column = min_basin_column - 1, last_column = max_basin_column + 1;
  const int32_t first_row = min_basin_row - 1, last_row = max_basin_row + 1;
  const int32_t width = last_column - first_column + 1, height = last_row - first_row + 1;
  const int64_t cells = static_cast<int64_t>(width) * height;

  // Steps 4 and 5: the maps
  std::vector<int8_t> flow(cells, 0);
  std::vector<int16_t> basin(cells, outside);
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (row < 0 || row >= raster->number_of_rows) continue;
    if (!read_raster_file(row, raster) || !read_raster_file(row, &flow_header)) return False;
    for (int32_t column = first_column; column <= last_column; ++column) {
      if (column < 0 || column >= raster->number_of_columns) continue;
      const int64_t i = static_cast<int64_t>(row - first_row) * width + (column - first_column);
      const int16_t value = static_cast<int16_t>(raster->data[column]);
      const bool border =
          row == first_row || row == last_row || column == first_column || column == last_column;
      // No-data cells on the rim are the seeds of the flood; a labelled rim cell keeps its value
      // and blocks it.
      basin[i] = border && value == no_data ? outside : value;
      flow[i] = static_cast<int8_t>(static_cast<int16_t>(flow_header.data[column]) & 0xff);
    }
  }

  // Step 6: whole passes until one changes nothing
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t r = 0; r < height; ++r) {
      for (int32_t c = 0; c < width; ++c) {
        if (basin[static_cast<int64_t>(r) * width + c] != outside) continue;
        for (int32_t rr = r - 1; rr <= r + 1; ++rr) {
          for (int32_t cc = c - 1; cc <= c + 1; ++cc) {
            if (rr < 0 || rr >= height || cc < 0 || cc >= width) continue;
            int16_t &v = basin[static_cast<int64_t>(rr) * width + cc];
            if (v != no_data) continue;
            v = outside;
            changed = true;
          }
        }
      }
    }
  }

  // Step 7: a trace from each enclosed cell
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (row < 0 || row >= raster->number_of_rows) continue;
    // Results go to the raster row only, never to the map, so every trace sees the labels as they
    // were and the order of the cells does not matter.
    if (!read_raster_file(row, raster)) return False;
    for (int32_t column = first_column; column <= last_column; ++column) {
      if (column < 0 || column >= raster->number_of_columns) continue;
      int32_t r = row - first_row, c = column - first_column;
      int64_t cell = static_cast<int64_t>(r) * width + c;
      if (basin[cell] != no_data) continue;
      int64_t memory[100];
      for (int64_t &m : memory) m = -1;
      int64_t steps = 0;
      // Kept apart from the literal procedure too: water that ends in the
      // reservoir basin over the new basin's non-contributing pixels makes
      // the cell the new basin's, as the reservoir basin's outline, traced
      // round its own pixels, would leave it outside
      bool over_own = false;
      for (;;) {
        ++steps;
        int code = flow[cell];
        if (code > 10) {
          if (!include_nca) break;
          code -= 10;
        }
        int32_t row_step = 0, column_step = 0;
        // Without a step the trace stays where it is, and the memory ends it at the next turn at
        // the latest.
        if (flow_step(code, &row_step, &column_step)) {
          r += row_step;
          c += column_step;
        }
        cell = static_cast<int64_t>(r) * width + c;
        // c is checked as well as the index, since a step off the east side would give the index
        // of the next row's first cell.
        if (cell < 0 || cell >= cells || c < 0 || c >= width || r < 0 || r >= height) break;
        if (basin[cell] >= 1) {
          if (basin[cell] == static_cast<int16_t>(basin_id) ||
              (basin[cell] == static_cast<int16_t>(ror_basin_id) && over_own))
            raster->data[column] = basin_id;
          else if (basin[cell] == static_cast<int16_t>(ror_basin_id))
            raster->data[column] = ror_basin_id;
          break;
        }
        if (basin[cell] == -static_cast<int16_t>(basin_id)) over_own = true;
        // Kept apart from the literal procedure: another basin's
        // non-contributing pixel ends the trace, since a cell labelled
        // through it would join the new basin only through that basin
        if (basin[cell] < 0 && basin[cell] != outside &&
            basin[cell] != -static_cast<int16_t>(basin_id) &&
            basin[cell] != -static_cast<int16_t>(ror_basin_id))
          break;
        // The memory catches loops of up to 100 cells; a longer loop runs until as many steps have
        // been made as the box has cells.
        if (steps == cells || std::find(memory, memory + 100, cell) != memory + 100) break;
        std::copy(memory + 1, memory + 100, memory);
        memory[99] = cell;
      }
    }
    if (!write_raster_file(row, raster)) return False;
  }
  return True;
}

// Floods the parent basin from its outlet and gives the pixels that stay unreached to the new
// basin, with a negative label. The box globals are widened, not reset, so they must hold a valid
// or empty box before the call.
Boolean literal_cut_off_pixels(char ror_basin, uint32_t parent_basin_id, uint32_t ror_basin_id,
                               uint32_t basin_id, int32_t start_column, int32_t stop_column,
                               int32_t start_row, int32_t stop_row, double discharge_lng,
                               double discharge_lat) {
  raster_header *raster = &basin_raster_header;
  const int32_t width = stop_column - start_column + 1;
  const int16_t parent = static_cast<int16_t>(parent_basin_id);
  const int16_t no_data = static_cast<int16_t>(raster->no_data_value);
  const int16_t marked = -32766;

  // Step 1: the map
  std::vector<int16_t> map(static_cast<size_t>(width) * (stop_row - start_row + 1), no_data);
  auto at = [&](int32_t row, int32_t column) -> int16_t & {
    return map[static_cast<size_t>(row - start_row) * width + (column - start_column)];
  };
  for (int32_t row = start_row; row <= stop_row; ++row) {
    if (!read_raster_file(row, raster)) return False;
    for (int32_t column = start_column; column <= stop_column; ++column) {
      const double v = raster->data[column];
      // No data is compared first, so taking the magnitude cannot turn it into an identifier.
      int16_t m = v == raster->no_data_value
                      ? no_data
                      : static_cast<int16_t>(std::abs(static_cast<int32_t>(v)));
      // Reservoir pixels count as the parent's: they can link its parts, and are relabelled
      // themselves if cut off.
      if (ror_basin && m == static_cast<int16_t>(ror_basin_id)) m = parent;
      at(row, column) = m;
    }
  }

  // Step 2: the outlet
  const int32_t outlet_column = x_to_column(discharge_lng, raster);
  const int32_t outlet_row = y_to_row(discharge_lat, raster);
  if (outlet_row < start_row || outlet_row > stop_row || outlet_column < start_column ||
      outlet_column > stop_column || at(outlet_row, outlet_column) != parent)
    return report_failure(-1,
                          "Downstream basin discharge point outside of downstream basin.\nPossible "
                          "basin raster file corruption.",
                          "delineate_basin_15", 0);

  // Step 3: sweeps over the bounding box of the last sweep's marks
  at(outlet_row, outlet_column) = marked;
  int32_t first_row = outlet_row, last_row = outlet_row;
  int32_t first_column = outlet_column, last_column = outlet_column;
  for (;;) {
    int32_t new_first_row = INT32_MAX, new_last_row = INT32_MIN;
    int32_t new_first_column = INT32_MAX, new_last_column = INT32_MIN;
    // New marks ahead of the scan and inside the box spread in this sweep; any others lie in the
    // next box and spread then.
    for (int32_t row = first_row; row <= last_row; ++row) {
      for (int32_t column = first_column; column <= last_column; ++column) {
        if (at(row, column) != marked) continue;
        for (int32_t r = row - 1; r <= row + 1; ++r) {
          for (int32_t c = column - 1; c <= column + 1; ++c) {
            if (r < start_row || r > stop_row || c < start_column || c > stop_column) continue;
            if (at(r, c) != parent) continue;
            at(r, c) = marked;
            new_first_row = std::min(new_first_row, r);
            new_last_row = std::max(new_last_row, r);
            new_first_column = std::min(new_first_column, c);
            new_last_column = std::max(new_last_column, c);
          }
        }
      }
    }
    if (new_first_row > new_last_row) break;
    first_row = new_first_row;
    last_row = new_last_row;
    first_column = new_first_column;
    last_column = new_last_column;
  }

  // Step 4: the cut-off pixels
  for (int32_t row = start_row; row <= stop_row; ++row) {
    if (!read_raster_file(row, raster)) return False;
    bool changed = false;
    for (int32_t column = start_column; column <= stop_column; ++column) {
      if (at(row, column) != parent) continue;
      // Converted before negation, as basin_id is unsigned: 5 gives -5, not 4294967291.
      raster->data[column] = -static_cast<double>(basin_id);
      min_basin_column = std::min(min_basin_column, column);
      max_basin_column = std::max(max_basin_column, column);
      changed = true;
    }
    if (!changed) continue;
    min_basin_row = std::min(min_basin_row, row);
    max_basin_row = std::max(max_basin_row, row);
    if (!write_raster_file(row, raster)) return False;
  }
  return True;
}

}  // namespace basin_test
