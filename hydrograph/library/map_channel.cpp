// Channel map: the channel cells of one method slot, from river arcs or
// from an accumulation threshold.
#include "hydrograph_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

static const char FUNCTION[] = "map_channel";

int8_t **slot_grid(int8_t vog_method) {
  switch (vog_method) {
    case VOG_SCS:
      return &channel_map_scs;
    case VOG_TA:
      return &channel_map_ta;
    case VOG_DTA:
      return &channel_map_dta;
    case VOG_DIST:
      return &channel_map_dist;
    default:
      return nullptr;
  }
}

// The slot's land-cover and segmental maps, built on its channel grid.
void forget_channel_maps(int8_t vog_method) {
  coverage_data *cover[] = {cover_scs, cover_ta, cover_dta, cover_dist};
  segmental_data *seg[] = {seg_scs, seg_ta, seg_dta, seg_dist};
  if (cover[vog_method] != nullptr) {
    free(cover[vog_method]->time_map);
    cover[vog_method]->time_map = nullptr;
  }
  if (seg[vog_method] != nullptr) {
    free(seg[vog_method]->time_map);
    seg[vog_method]->time_map = nullptr;
  }
}

}  // namespace

Boolean map_channel(int8_t vog_method, vector_header *RF1_header, int8_t dp_percent,
                    Widget parent_widget) {
  // Step 1: the slot and the call in sequence
  message_parent parent(parent_widget);
  int8_t **slot = slot_grid(vog_method);
  // A slot outside 0 to 3 would build a grid for no slot and report success.
  if (slot == nullptr) return report_failure(-1, "Bad VOG method", FUNCTION, 0);
  if (sentinel != 4) return report_failure(-1, "Function called out of sequence", FUNCTION, 0);
  // The previous grid is kept until the new one is whole, to tell whether the
  // channels changed.
  int8_t *previous = *slot;
  *slot = nullptr;
  int8_t *grid = nullptr;
  bool files_open = false, intervals_ready = false;
  int32_t number_intervals = 0, *intervals = nullptr;
  auto fail = [&](Boolean) {
    if (intervals_ready)
      line_intervals(INTERVALS_RELEASE, 0, nullptr, bheader, 0, &number_intervals, &intervals);
    if (files_open) close_vector_file(RF1_header);
    free(grid);
    free(previous);
    forget_channel_maps(vog_method);
    return False;
  };

  // Step 2: the channelling percent
  if (dp_percent < -1 || dp_percent > 100)
    return fail(report_failure(-1, "Channelling percent out of range", FUNCTION, 0));

  // Step 3: the window's outer edges
  const double north = row_to_y(init_map_row, bheader) + bheader->y_axis_resolution / 2;
  const double south =
      row_to_y(init_map_row + map_rows - 1, bheader) - bheader->y_axis_resolution / 2;
  const double west = column_to_x(init_map_column, bheader) - bheader->x_axis_resolution / 2;
  const double east =
      column_to_x(init_map_column + map_columns - 1, bheader) + bheader->x_axis_resolution / 2;

  // Step 4: every basin cell off the channel to start with
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  grid = static_cast<int8_t *>(malloc(cells));
  if (grid == nullptr) return fail(report_failure(300, "channel map", FUNCTION, 0));
  for (int64_t k = 0; k < cells; ++k) grid[k] = basin_map[k] == basin_ndv ? channel_ndv : 0;
  const int64_t columns = number_of_columns;

  if (dp_percent == -1) {
    // Step 5: the river arcs
    if (!open_vector_file(VECTOR_OPEN_READ, RF1_header)) return fail(False);
    files_open = true;
    vector_arc_header arc;
    memset(&arc, 0, sizeof arc);
    if (!read_arc_header(VECTOR_RECORD_REWIND, 0, &arc, RF1_header)) return fail(False);
    const int32_t top = init_map_row, bottom = init_map_row + map_rows - 1;
    const int32_t left = init_map_column, right = init_map_column + map_columns - 1;
    bool marked = false;
    for (uint32_t a = 0; a < RF1_header->number_of_arcs; ++a) {
      if (!read_arc_header(VECTOR_RECORD_NEXT, 0, &arc, RF1_header)) return fail(False);
      if (arc.status_flag == VECTOR_DELETED || arc.minimum_x_axis_coordinate > east ||
          arc.maximum_x_axis_coordinate < west || arc.minimum_y_axis_coordinate > north ||
          arc.maximum_y_axis_coordinate < south)
        continue;
      if (!read_arc(&arc, RF1_header)) return fail(False);
      int32_t first = std::clamp(y_to_row(arc.maximum_y_axis_coordinate, bheader), top, bottom);
      int32_t last = std::clamp(y_to_row(arc.minimum_y_axis_coordinate, bheader), top, bottom);
      if (!line_intervals(INTERVALS_PREPARE, RF1_header->arc_number_of_vertices,
                          RF1_header->arc_vertices, bheader, 0, &number_intervals, &intervals))
        return fail(False);
      intervals_ready = true;
      for (int32_t r = first; r <= last; ++r) {
        if (!line_intervals(INTERVALS_ROW, RF1_header->arc_number_of_vertices,
                            RF1_header->arc_vertices, bheader, r, &number_intervals, &intervals))
          return fail(False);
        const int64_t base = static_cast<int64_t>(r - init_map_row + 1) * columns;
        for (int32_t k = 0; k < number_intervals; ++k) {
          int32_t from = std::max(intervals[2 * k], left);
          int32_t to = std::min(intervals[2 * k + 1], right);
          for (int32_t c = from; c <= to; ++c) {
            int64_t index = base + (c - init_map_column + 1);
            if (grid[index] == channel_ndv) continue;
            grid[index] = 1;
            marked = true;
          }
        }
      }
    }
    if (intervals_ready)
      line_intervals(INTERVALS_RELEASE, 0, nullptr, bheader, 0, &number_intervals, &intervals);
    intervals_ready = false;
    files_open = false;
    if (!close_vector_file(RF1_header)) return fail(False);
    if (!marked) return fail(report_failure(-1, "No RF1 streams in basin", FUNCTION, 0));
  } else {
    // Step 6: the accumulation threshold
    const double threshold = dp_percent * accum_map[dp_index] / 100;
    for (int64_t i = 1; i <= map_rows; ++i)
      for (int64_t j = 1; j <= map_columns; ++j) {
        int64_t index = i * columns + j;
        if (accum_map[index] != accum_ndv && accum_map[index] >= threshold) grid[index] = 1;
      }
  }

  // Step 7: the grid kept in the slot
  // The slot's land-cover and segmental maps were built on the previous
  // channels: they are rebuilt when the channels changed.
  if (previous == nullptr || memcmp(previous, grid, cells) != 0) forget_channel_maps(vog_method);
  free(previous);
  *slot = grid;
  return True;
}
