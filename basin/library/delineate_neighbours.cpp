// The basins around a newly labelled basin: the basins draining into it
// (upstream links) and the pixels of the containing basin that the new
// basin cut off from the containing basin's outlet.
#include "delineate_internal.h"
#include "pg_access.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

using namespace delineation;

namespace {

static const char UP_FUNCTION[] = "delineate_basin_12";
static const char CUT_FUNCTION[] = "delineate_basin_15";

int32_t truncated(double value) {
  return static_cast<int32_t>(value);
}

// Columns first..last of a row into a buffer of the caller's.
Boolean read_row_into(raster_header *h, int32_t row, int32_t first, int32_t last, double *buffer) {
  borrowed_row borrowed(h, buffer);
  return read_raster_columns(row, first, last, h);
}

// What the table says of an upstream basin.
struct upstream_row {
  char type[8];
  double outlet_lat, outlet_lng;
  int32_t ror;
};

// The window widened by one pixel for the step and narrowed back on every
// exit.
struct widened_window {
  widened_window() {
    --min_basin_column;
    ++max_basin_column;
    --min_basin_row;
    ++max_basin_row;
  }
  ~widened_window() {
    ++min_basin_column;
    --max_basin_column;
    ++min_basin_row;
    --max_basin_row;
  }
};

}  // namespace

Boolean delineate_basin_12(uint32_t basin_id, uint32_t ror_basin_id) {
  if (!ror_basin_found) ror_basin_id = basin_id;
  raster_header *raster = &basin_raster_header;
  const int32_t columns = raster->number_of_columns;
  const double no_data = raster->no_data_value;

  // Steps 1 and 2: the widened window, the buffers, a fresh list
  widened_window widened;
  std::vector<double> rows[3];
  for (int i = 0; i < 3; ++i) {
    try {
      rows[i].assign(columns, no_data);
    } catch (const std::bad_alloc &) {
      return report_failure(300, "raster basin data", UP_FUNCTION, i + 1);
    }
  }
  free(up_basin_ids);
  number_up_basin_ids = 0;
  int32_t capacity = 256;
  up_basin_ids = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * capacity));
  if (up_basin_ids == nullptr)
    return report_failure(300, "upstream basin identifiers", UP_FUNCTION, 1);
  auto fail = [&]() {
    free(up_basin_ids);
    up_basin_ids = nullptr;
    number_up_basin_ids = 0;
    return False;
  };
  const int32_t first_row = std::max(min_basin_row, 0);
  const int32_t last_row = std::min(max_basin_row, flow_header.number_of_rows - 1);
  const int32_t first_column = std::max(min_basin_column, 0);
  const int32_t last_column = std::min(max_basin_column, columns - 1);
  // The window's columns of a basin-raster row and the one beside them on
  // each side (where flows from the window end), no data beyond the raster
  const int32_t read_first = std::max(first_column - 1, 0);
  const int32_t read_last = std::min(last_column + 1, columns - 1);
  auto load = [&](std::vector<double> &buffer, int32_t row) -> Boolean {
    std::fill(buffer.begin() + read_first, buffer.begin() + read_last + 1, no_data);
    if (row < 0 || row >= raster->number_of_rows) return True;
    return read_row_into(raster, row, read_first, read_last, buffer.data());
  };

  std::unordered_map<int32_t, upstream_row> rows_of;

  // The pixels come from the delineation's shared window when it holds the
  // rows and columns read (their values are whole numbers then, as the
  // casts below take them)
  const bool shared = first_column <= last_column &&
                      shared_window_covers(first_row - 1, last_row + 1, read_first, read_last);
  auto pixel = [&](int32_t row, int32_t column) -> double {
    if (row < 0 || row >= raster->number_of_rows || column < 0 || column >= columns) return no_data;
    return shared_window_value(row, column);
  };

  // Step 3: each row of the window on the flow raster
  // Each basin-raster row is read once: the three rows move down together
  for (int32_t row = first_row; row <= last_row; ++row) {
    if (first_column > last_column) break;
    if (!read_raster_columns(row, first_column, last_column, &flow_header)) return fail();
    if (!shared) {
      if (row == first_row) {
        if (!load(rows[0], row - 1) || !load(rows[1], row)) return fail();
      } else {
        rows[0].swap(rows[1]);
        rows[1].swap(rows[2]);
      }
      if (!load(rows[2], row + 1)) return fail();
    }
    // A held cell is the pixel's absolute value (or no data), its sign kept
    // apart: a cell that the checks below pass over with either sign is
    // passed over here without the sign
    const int16_t *held = shared ? shared_window_cells(row, first_column) : nullptr;
    const int16_t held_no_data = shared_window_no_data();
    for (int32_t column = first_column; column <= last_column; ++column) {
      // Step 4: a contributing pixel of another basin
      if (shared) {
        const int16_t a = held[column - first_column];
        if (a <= 0 || a == held_no_data || static_cast<uint32_t>(a) == basin_id ||
            static_cast<uint32_t>(a) == ror_basin_id)
          continue;
      }
      const double value = shared ? pixel(row, column) : rows[1][column];
      if (value == no_data || value <= 0) continue;
      const int32_t x = truncated(value);
      if (static_cast<uint32_t>(x) == basin_id || static_cast<uint32_t>(x) == ror_basin_id)
        continue;
      const double latitude = row_to_y(row, raster), longitude = column_to_x(column, raster);

      // Step 5: its flow code
      const double code = flow_header.data[column];
      if (code >= 9) {
        char hint[160];
        snprintf(hint, sizeof hint,
                 "Warning: Nearby unedited basin occupies a noncontributing area pixel at (%f,%f)",
                 latitude, longitude);
        report_failure(0, hint, UP_FUNCTION, 0);
        continue;
      }
      if (code == flow_header.no_data_value || code < 0) {
        report_failure_format(-1, UP_FUNCTION, 1,
                              "Found unexpected flow direction value of %" PRId32 "\nnear %f, %f",
                              truncated(code), latitude, longitude);
        return fail();
      }
      int32_t row_step = 0, column_step = 0;
      flow_step(truncated(code), &row_step, &column_step);

      // Step 6: the downstream pixel belongs to the new basin, contributing
      // or not: a basin whose water enters the new basin's non-contributing
      // pixels (among them the pixels cut off from an enclosing basin's
      // outlet, or pixels a hand edit moved) drains into the new basin, as
      // it drains into the pixel's basin wherever the links are set, and a
      // later removal hands its pixels to a basin they join
      const int32_t down_column = column + column_step;
      double down = no_data;
      if (shared)
        down = pixel(row + row_step, down_column);
      else if (down_column >= 0 && down_column < columns)
        down = rows[1 + row_step][down_column];
      const int32_t down_id = down == no_data ? 0 : std::abs(truncated(down));
      const bool into_non_contributing = down != no_data && truncated(down) < 0;
      if (down_id != static_cast<int32_t>(basin_id) &&
          down_id != static_cast<int32_t>(ror_basin_id))
        continue;

      // Step 7: its row, asked once for each basin (a basin's pixels along
      // the new basin all ask the same question)
      auto known = rows_of.find(x);
      if (known == rows_of.end()) {
        pg_params key;
        key.int32(x);
        pg_result_ptr result;
        if (!pg_exec("select point_type , pnt_lat_adjusted , pnt_lng_adjusted , down_basin_id , "
                     "ror_basin_id from quenda where obj_identifier = $1 ",
                     &key, &result)) {
          pg_copy_error();
          report_failure_format(506, UP_FUNCTION, 2, "%s quenda", ORVEN_schema);
          return fail();
        }
        pg_copy_error();
        if (PQntuples(result.get()) < 1) {
          report_failure_format(-1, UP_FUNCTION, 2,
                                "Basins temporary database table corrupted\nUnable to find "
                                "upstream basin id %" PRId32 " near %f, %f",
                                x, latitude, longitude);
          return fail();
        }
        upstream_row fresh;
        basin_copy(fresh.type, sizeof fresh.type, PQgetvalue(result.get(), 0, 0));
        left_justify(fresh.type);
        NULL_terminate(fresh.type);
        fresh.outlet_lat = strtod(PQgetvalue(result.get(), 0, 1), nullptr);
        fresh.outlet_lng = strtod(PQgetvalue(result.get(), 0, 2), nullptr);
        fresh.ror = PQgetisnull(result.get(), 0, 4) ? SQL_NULL_INTEGER
                                                    : atoi(PQgetvalue(result.get(), 0, 4));
        known = rows_of.emplace(x, fresh).first;
      }
      const upstream_row &upstream = known->second;
      const char *type = upstream.type;
      const double outlet_lat = upstream.outlet_lat, outlet_lng = upstream.outlet_lng;
      const int32_t x_ror = upstream.ror;

      // Step 8: listed unless ...
      if (basin_text_is(type, "r") && x_ror == static_cast<int32_t>(down_basin_id)) continue;
      if (y_to_row(outlet_lat, raster) != row || x_to_column(outlet_lng, raster) != column) {
        // Any pixel may drain into pixels a hand edit moved (they are the
        // new basin's non-contributing ones): only its outlet says where the
        // basin drains, and the rest is no sign of a broken basin file
        if (into_non_contributing) continue;
        report_failure_format(-1, UP_FUNCTION, 0,
                              "Skipping possible error in basin file.\nUnedited upstream basin "
                              "discharges at some place other than discharge point\n(at lat,lon: "
                              "%11.6f, %11.6f).",
                              latitude, longitude);
        continue;
      }
      if (std::find(up_basin_ids, up_basin_ids + number_up_basin_ids, static_cast<uint32_t>(x)) !=
          up_basin_ids + number_up_basin_ids)
        continue;
      // Water from the outlet that enters a non-contributing pixel of the
      // new basin drains into it unless it leaves the new basin's pixels
      // again into no basin or back into the upstream basin (one a hand
      // edit moved, say): it only passed through, or the basins linked
      // through such a pixel could drain into each other.  The search reads
      // rows of its own: the flow row is read again after it.
      if (into_non_contributing) {
        int32_t enters = 0;
        if (!water_enters(row + row_step, down_column, x, x_ror > 0 ? x_ror : 0, &enters) ||
            !read_raster_columns(row, first_column, last_column, &flow_header))
          return fail();
        if (enters != static_cast<int32_t>(basin_id) &&
            enters != static_cast<int32_t>(ror_basin_id))
          continue;
      }

      // Step 9: appended, the list grown by 256 when full
      if (number_up_basin_ids == capacity) {
        uint32_t *grown = static_cast<uint32_t *>(
            realloc(up_basin_ids, sizeof(uint32_t) * static_cast<size_t>(capacity + 256)));
        if (grown == nullptr) {
          report_failure(300, "upstream basin identifiers", UP_FUNCTION, 2);
          return fail();
        }
        up_basin_ids = grown;
        capacity += 256;
      }
      up_basin_ids[number_up_basin_ids++] = static_cast<uint32_t>(x);
    }
  }
  return True;
}

namespace {

// Whether the label at the containing basin's outlet is the new basin's or
// that of its reservoir basin: either takes the outlet from the containing
// basin.
bool takes_outlet(int16_t label, uint32_t basin_id, uint32_t new_ror_id) {
  return label == static_cast<int16_t>(basin_id) ||
         (new_ror_id != 0 && label == static_cast<int16_t>(new_ror_id));
}

}  // namespace

Boolean delineate_basin_15(char ror_basin, uint32_t parent_basin_id, uint32_t ror_basin_id,
                           uint32_t basin_id, int32_t start_column, int32_t stop_column,
                           int32_t start_row, int32_t stop_row, double discharge_lng,
                           double discharge_lat, uint32_t new_ror_id) {
  enclosing_emptied = 0;
  raster_header *raster = &basin_raster_header;
  const int32_t width = stop_column - start_column + 1;
  const int32_t height = stop_row - start_row + 1;
  if (width <= 0 || height <= 0) return True;
  const int16_t parent = static_cast<int16_t>(parent_basin_id);
  // With a reservoir basin the two count as one region; the map keeps them
  // apart so that the pixels the containing basin keeps of its own show
  const int16_t partner = ror_basin ? static_cast<int16_t>(ror_basin_id) : parent;
  const int16_t no_data = static_cast<int16_t>(raster->no_data_value);
  const int16_t connected = -32766;
  auto in_region = [&](int16_t m) { return m == parent || m == partner; };

  // Step 1: the map of the window
  cell_map<int16_t> map;
  if (!map.allocate(static_cast<size_t>(width) * height))
    return report_failure(300, "raster basin data", CUT_FUNCTION, 1);
  auto at = [&](int32_t row, int32_t column) -> int16_t & {
    return map[static_cast<size_t>(row - start_row) * width + (column - start_column)];
  };
  for (int32_t row = start_row; row <= stop_row; ++row) {
    if (!read_raster_columns(row, start_column, stop_column, raster)) return False;
    for (int32_t column = start_column; column <= stop_column; ++column) {
      const double v = raster->data[column];
      at(row, column) =
          v == raster->no_data_value ? no_data : static_cast<int16_t>(std::abs(truncated(v)));
    }
  }

  // Step 2: the containing basin's outlet
  const int32_t outlet_column = x_to_column(discharge_lng, raster);
  const int32_t outlet_row = y_to_row(discharge_lat, raster);
  const bool outlet_inside = outlet_row >= start_row && outlet_row <= stop_row &&
                             outlet_column >= start_column && outlet_column <= stop_column;
  // A new basin that took the outlet itself takes all the rest as cut off
  if (outlet_inside && takes_outlet(at(outlet_row, outlet_column), basin_id, new_ror_id)) {
    enclosing_emptied = 1;
    return True;
  }
  // So does one whose pixels the outlet drains into (the outlet kept by the
  // containing basin's reservoir basin): the new basin, linked to the
  // containing basin, would drain into itself through it
  int32_t into = 0;
  if (!drained_basin(discharge_lng, discharge_lat, static_cast<int32_t>(parent_basin_id),
                     ror_basin ? static_cast<int32_t>(ror_basin_id) : 0, &into))
    return False;
  if (into != 0 && takes_outlet(static_cast<int16_t>(into), basin_id, new_ror_id)) {
    enclosing_emptied = 2;
    return True;
  }
  if (!outlet_inside || !in_region(at(outlet_row, outlet_column)))
    return report_failure(-1,
                          "Downstream basin discharge point outside of downstream basin.\nPossible "
                          "basin raster file corruption.",
                          CUT_FUNCTION, 0);

  // Step 3: the part 8-connected to the outlet, by a queue flood (the same
  // region the Part's repeated sweeps reach)
  std::deque<std::pair<int32_t, int32_t>> queue;
  bool parent_kept = at(outlet_row, outlet_column) == parent;
  at(outlet_row, outlet_column) = connected;
  queue.emplace_back(outlet_row, outlet_column);
  while (!queue.empty()) {
    const auto [row, column] = queue.front();
    queue.pop_front();
    for (int32_t r = row - 1; r <= row + 1; ++r) {
      if (r < start_row || r > stop_row) continue;
      for (int32_t c = column - 1; c <= column + 1; ++c) {
        if (c < start_column || c > stop_column) continue;
        if (!in_region(at(r, c))) continue;
        if (at(r, c) == parent) parent_kept = true;
        at(r, c) = connected;
        queue.emplace_back(r, c);
      }
    }
  }
  // A containing basin left without a pixel of its own has no area, and
  // every later measure of it fails: nothing is written, the driver refuses
  if (!parent_kept) {
    enclosing_emptied = 1;
    return True;
  }

  // Step 4: the rest of the containing basin goes to the new basin as its
  // non-contributing pixels
  bool cut_off = false;
  for (int32_t row = start_row; row <= stop_row; ++row) {
    if (!read_raster_columns(row, start_column, stop_column, raster)) return False;
    bool changed = false;
    for (int32_t column = start_column; column <= stop_column; ++column) {
      if (!in_region(at(row, column))) continue;
      raster->data[column] = -static_cast<double>(basin_id);
      if (column < min_basin_column) min_basin_column = column;
      if (column > max_basin_column) max_basin_column = column;
      changed = true;
    }
    if (!changed) continue;
    if (row < min_basin_row) min_basin_row = row;
    if (row > max_basin_row) max_basin_row = row;
    edit_journal_keep_cells(raster, row, start_column, stop_column);
    if (!write_raster_columns(row, start_column, stop_column, raster)) return False;
    shared_window_rewritten(row, start_column, stop_column);
    cut_off = true;
  }
  // The header's range takes in the new basin's non-contributing value
  if (cut_off) return basin_range_covers(-static_cast<double>(basin_id));
  return True;
}
