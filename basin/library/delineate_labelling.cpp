// Basin labelling on the working basin raster: the bounding box of a basin
// already in the raster, the marks of an enclosing basin, and the labelling
// of every pixel that drains to the discharge point by row sweeps over a
// window that follows the last sweep's new labels.
#include "delineate_internal.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace delineation;

namespace {

const char LABEL_FUNCTION[] = "delineate_basin_08";

int32_t truncated(double value) {
  return static_cast<int32_t>(value);
}

// Reads a row of the basin raster into a buffer of the caller's, putting
// the header's own buffer back afterwards.
Boolean read_row(raster_header *h, int32_t row, double *buffer) {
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

}  // namespace

Boolean delineate_basin_06(char ror_basin, uint32_t parent_basin_id, uint32_t ror_basin_id,
                           char whole_file, int32_t start_column, int32_t stop_column,
                           int32_t start_row, int32_t stop_row) {
  raster_header *r = &basin_raster_header;
  min_basin_column = min_basin_row = INT32_MAX;
  max_basin_column = max_basin_row = INT32_MIN;
  ror_basin_found = 0;
  if (whole_file) {
    start_column = 0;
    stop_column = r->number_of_columns - 1;
    start_row = 0;
    stop_row = r->number_of_rows - 1;
  }
  for (int32_t row = start_row; row <= stop_row; ++row) {
    if (!read_raster_file(row, r)) return False;
    for (int32_t column = start_column; column <= stop_column; ++column) {
      const double value = r->data[column];
      if (value == r->no_data_value) continue;
      const uint32_t id = static_cast<uint32_t>(std::abs(truncated(value)));
      const bool ror = ror_basin && id == ror_basin_id;
      if (id != parent_basin_id && !ror) continue;
      if (column < min_basin_column) min_basin_column = column;
      if (column > max_basin_column) max_basin_column = column;
      if (row < min_basin_row) min_basin_row = row;
      if (row > max_basin_row) max_basin_row = row;
      if (ror) ror_basin_found = 1;
    }
  }
  return True;
}

Boolean delineate_basin_07(char option, char ror_basin, uint32_t parent_basin_id,
                           uint32_t ror_basin_id, int32_t start_column, int32_t stop_column,
                           int32_t start_row, int32_t stop_row) {
  raster_header *r = &basin_raster_header;
  const double e = parent_basin_id;
  const double k = ror_basin ? ror_basin_id : parent_basin_id;
  for (int32_t row = start_row; row <= stop_row; ++row) {
    if (!read_raster_file(row, r)) return False;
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
      for (int32_t column = 0; column < r->number_of_columns; ++column) {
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
    if (!write_raster_file(row, r)) return False;
  }
  return True;
}

namespace {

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
  bool labellable(double v) const {
    if (pending(v)) return true;
    if (ndv) return v == raster->no_data_value;
    return v == MARK_ENCLOSING || v == MARK_ENCLOSING_NEGATIVE;
  }

  Boolean programming_error(int32_t step) {
    warn = 0;
    return report_failure(-1, "Serious programming error", LABEL_FUNCTION, step);
  }

  // Step 18: every label of the box back to what it was.
  Boolean undo() {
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
    for (int32_t c = column - 1; c <= column + 1; ++c) {
      if (std::fabs(current[c]) == r) return true;
      if (up && std::fabs(above[c]) == r) return true;
      if (down && std::fabs(below[c]) == r) return true;
    }
    return false;
  }
};

}  // namespace

Boolean delineate_basin_08(basin_info *basin1, char ror_basin, char include_nca, uint32_t basin_id,
                           uint32_t ror_basin_id, int32_t ror_elevation, char ndv,
                           uint32_t original_id) {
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
  L.current[start_column] = label;
  L.remember(label);
  if (!write_row(raster, start_row, L.current.data())) return False;

  // Step 5: the first window
  window current_window{start_column, start_column, start_row, start_row};
  L.box = current_window;
  int64_t balance = 0;
  bool cleanup = false;
  window sweep_window;
  sweep_window.clear();

  auto publish_box = [&]() {
    min_basin_column = L.box.first_column;
    max_basin_column = L.box.last_column;
    min_basin_row = L.box.first_row;
    max_basin_row = L.box.last_row;
  };
  auto refuse = [&](int32_t step) -> Boolean {
    warn = 3;
    report_failure(-1, "The data does not support your request", LABEL_FUNCTION, step);
    L.box.take(sweep_window);
    publish_box();
    L.undo();
    return False;
  };
  auto refuse_ror = [&]() -> Boolean {
    L.box.take(sweep_window);
    publish_box();
    if (!L.undo()) return False;
    return True;
  };

  for (;;) {
    // Step 6: the flow window and its limits
    const window base = cleanup ? L.box : current_window;
    window flow{base.first_column - 1, base.last_column + 1, base.first_row - 1, base.last_row + 1};
    if (flow.first_column < 1) return refuse(1);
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
      int32_t dem_of_row = -1;
      if (split) {
        dem_of_row = y_to_row(row_to_y(row, raster), &dem_header);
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
          if (invalid_flow(flow_value))
            return report_failure(-1, "Invalid flow direction value encountered", LABEL_FUNCTION,
                                  0);
          int code = truncated(flow_value);
          if (flow_value > 8) {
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
              return report_failure(-1, "Invalid DEM value encountered", LABEL_FUNCTION, 0);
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
          if (cleanup && (held_pending || (ndv && pixel == raster->no_data_value))) {
            if (d < MARK_PENDING_LOW && d != L.b) return L.programming_error(17);
            if (L.pending(d)) d = raster->no_data_value;
          }

          // Step 14: the label
          if (d != L.b && d != L.r && !L.pending(d)) continue;
          if (held_pending && (d == L.b || d == L.r)) --balance;
          if (!held_pending && L.pending(d)) ++balance;
          const double written = !ndv && pixel == MARK_ENCLOSING_NEGATIVE ? -d : d;
          if (written != pixel) {
            ++L.labelled;
            if (L.labelled % 100 == 0) {
              char hint[160];
              snprintf(hint, sizeof hint, " Delineating basin %s, %lld pixels found . . .",
                       basin1 != nullptr ? basin1->name : "", static_cast<long long>(L.labelled));
              basin_hint(hint);
            }
          }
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
