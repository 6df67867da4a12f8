// Land-cover time map: overland flow at K * sqrt(s) feet per second with K
// the velocity factor of each cell's land-use class, channel flow at the
// channel's factor once a path has reached a channel cell; and the loading
// of the land-use grid it reads.
#include "hydrograph_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

static const char FUNCTION[] = "lndcover_time";
static const char LOADER_FUNCTION[] = "map_landcover";
const int32_t kNoCover = -2147483647;

// What the cached map of each slot was built with beyond the record's own
// key: a map from another channel factor or another land-use grid is stale.
struct cover_key {
  double channel_factor = 0;
  std::string cover_file;
};
cover_key slot_key[4];
// The land-use file cover_map holds; meaningless while cover_map is empty.
std::string loaded_cover;

std::string cover_file_of(const raster_header *header) {
  std::string file = header->data_file_pathname ? header->data_file_pathname : "";
  if (header->netcdf && header->netcdf_variable_name) {
    file += '\n';
    file += header->netcdf_variable_name;
  }
  return file;
}

// Basin-raster and land-cover positions of the window's last column or row
// are refused at step 2 below 0 and step 3 beyond the raster.
Boolean check_last_column(int32_t column, raster_header *header) {
  if (column < 0) return report_failure(-1, "Attempted raster file column < 0", LOADER_FUNCTION, 2);
  if (column >= header->number_of_columns)
    return report_failure(-1, "Attempted raster file column > max", LOADER_FUNCTION, 3);
  return True;
}
Boolean check_last_row(int32_t row, raster_header *header) {
  if (row < 0) return report_failure(-1, "Attempted raster file row < 0", LOADER_FUNCTION, 2);
  if (row >= header->number_of_rows)
    return report_failure(-1, "Attempted raster file row > max", LOADER_FUNCTION, 3);
  return True;
}

// Where each segment of a walk fails, as the walk meets it.
enum path_fault : uint8_t {
  kFine = 0,
  kLandUseMissing = 1,
  kOverlandEnd = 2,
  kNegativeSlope = 3,
};

// Memo states of channel_path_times: bits 0-1 the walk state, bits 2-3 the
// fault of the time before the channel (of a channel cell: a negative slope
// met in channel).
enum : uint8_t { kUnknown = 0, kOnWalk = 1, kKnown = 2, kWalkBits = 3 };

}  // namespace

Boolean report_negative_slope(int64_t index, int32_t first_row, int32_t first_column,
                              const char *function, int32_t step) {
  int32_t row = static_cast<int32_t>(first_row + index / number_of_columns - 1);
  int32_t column = static_cast<int32_t>(first_column + index % number_of_columns - 1);
  return report_failure_format(
      -1, function, step, "Negative slope %d in basin (near coordinates %fx %fy)",
      static_cast<int>(slope_map[index]), column_to_x(column, fheader), row_to_y(row, fheader));
}

double overland_factors::at(int64_t index) const {
  if (cover == nullptr) return constant;
  const int32_t code = cover[index];
  for (int32_t k = 0; k < count; ++k)
    if (codes[k] == code) return factors[k];
  return 0.0;
}

namespace {

// The walks of channel_path_times and what they share: each cell's two
// times memoised in `map` and `state`, the times in channel of cells off
// the channel beside them.
struct channel_path_walk {
  channel_path_walk(int32_t first_row, const int8_t *channel_cells,
                    const overland_factors &factors_of_cells, double factor, double *times)
      : columns(number_of_columns),
        half(grid_half_lengths(first_row)),
        state(filled_scratch_grid<uint8_t>(static_cast<int64_t>(max_index) + 1, kUnknown)),
        channel(channel_cells),
        overland(factors_of_cells),
        channel_factor(factor),
        map(times) {}

  const int64_t columns;
  const double scale = kFeetPerMetre / kSecondsPerHour;
  const std::vector<double> half;
  scratch_grid<uint8_t> state;
  const int8_t *channel;
  const overland_factors &overland;
  const double channel_factor;
  double *map;
  const double *roots = slope_root_table();
  std::vector<int64_t> walk, below;
  // Times in channel of cells off the channel (true: a negative slope met,
  // the time holding its cell).
  std::unordered_map<int64_t, std::pair<double, bool>> off_channel;

  bool next_of(int64_t x, int64_t *next) const {
    if (x == dp_index || !is_direction(flow_map[x])) return false;
    *next = x + neighbour_offset(reduced_code(flow_map[x]), columns);
    if (*next != dp_index && codes_opposed(flow_map[x], flow_map[*next])) return false;
    return flow_map[*next] != flow_ndv;
  }
  bool is_channel(int64_t x) const { return channel[x] != 0; }
  double root(int64_t x) const { return slope_root(roots, slope_map[x]); }
  path_fault fault_of(int64_t x) const { return static_cast<path_fault>((state[x] >> 2) & 3); }

  // The time in channel of a settled channel cell.
  bool channel_time(int64_t z, double *t) const {
    *t = map[z];
    return fault_of(z) == kNegativeSlope;
  }
  bool step_in_channel(int64_t y, bool goes_on, int64_t z, double *t);
  bool in_channel(int64_t z, double *t);
  void settle(int64_t y);
  Boolean report(path_fault fault, double slot, int32_t first_row, int32_t first_column,
                 const char *function) const;
};

// The time in channel of settled cell y, whose next settled cell z (when
// goes_on) has its time in channel or its fault: y's exit half and the
// entry half of z at the channel factor.  True on a negative slope.
bool channel_path_walk::step_in_channel(int64_t y, bool goes_on, int64_t z, double *t) {
  const bool exits = is_direction(flow_map[y]);
  if (exits && slope_map[y] < 0) {
    *t = static_cast<double>(y);
    return true;
  }
  double v = 0;
  if (exits)
    v = half[9 * grid_row_of(y, columns) + reduced_code(flow_map[y])] * scale /
        (channel_factor * root(y));
  if (goes_on) {
    if (slope_map[z] < 0) {
      *t = static_cast<double>(z);
      return true;
    }
    double tz = 0;
    if (in_channel(z, &tz)) {
      *t = tz;
      return true;
    }
    const double entry =
        half[9 * grid_row_of(z, columns) + FLOW_OPPOSITE[reduced_code(flow_map[y])]];
    v += entry * scale / (channel_factor * root(z)) + tz;
  }
  *t = v;
  return false;
}

// The time in channel of any settled cell: off the channel, found down the
// path to a channel cell, a cell already asked for, or the path's end.
// Each cell below z is settled before the one above it, so the cells it
// asks for are on the channel or already held.
bool channel_path_walk::in_channel(int64_t z, double *t) {
  if (is_channel(z)) return channel_time(z, t);
  auto found = off_channel.find(z);
  if (found != off_channel.end()) {
    *t = found->second.first;
    return found->second.second;
  }
  below.clear();
  for (int64_t x = z;;) {
    below.push_back(x);
    int64_t next = 0;
    if (!next_of(x, &next) || is_channel(next) || off_channel.count(next)) break;
    x = next;
  }
  for (size_t k = below.size(); k-- > 0;) {
    const int64_t y = below[k];
    int64_t next = 0;
    const bool goes_on = next_of(y, &next);
    double ty = 0;
    const bool fault = step_in_channel(y, goes_on, next, &ty);
    off_channel[y] = std::make_pair(ty, fault);
  }
  const std::pair<double, bool> &entry = off_channel.at(z);
  *t = entry.first;
  return entry.second;
}

// Both times of cell y, its next cell settled already.
void channel_path_walk::settle(int64_t y) {
  const bool exits = is_direction(flow_map[y]);
  const int32_t d = exits ? reduced_code(flow_map[y]) : 0;
  const double *h = &half[9 * grid_row_of(y, columns)];
  int64_t z = 0;
  const bool goes_on = next_of(y, &z);
  const double entry = goes_on ? half[9 * grid_row_of(z, columns) + FLOW_OPPOSITE[d]] : 0.0;

  path_fault fault = kFine;
  double u = 0;
  if (is_channel(y)) {
    // In channel: every segment at the channel factor.
    if (step_in_channel(y, goes_on, z, &u)) fault = kNegativeSlope;
  } else if (!exits || !goes_on) {
    fault = kOverlandEnd;
  } else {
    // Not yet in channel.
    const double k = overland.at(y);
    if (k == 0.0) {
      fault = kLandUseMissing;
    } else if (slope_map[y] < 0) {
      fault = kNegativeSlope;
      u = static_cast<double>(y);
    } else {
      u = h[d] * scale / (k * root(y));
      if (is_channel(z)) {
        double tz = 0;
        if (slope_map[z] < 0) {
          fault = kNegativeSlope;
          u = static_cast<double>(z);
        } else if (channel_time(z, &tz)) {
          fault = kNegativeSlope;
          u = tz;
        } else {
          u += entry * scale / (channel_factor * root(z)) + tz;
        }
      } else if (!is_direction(flow_map[z])) {
        fault = kOverlandEnd;
      } else {
        const double kz = overland.at(z);
        if (kz == 0.0) {
          fault = kLandUseMissing;
        } else if (slope_map[z] < 0) {
          fault = kNegativeSlope;
          u = static_cast<double>(z);
        } else if (fault_of(z) != kFine) {
          fault = fault_of(z);
          u = map[z];
        } else {
          u += entry * scale / (kz * root(z)) + map[z];
        }
      }
    }
  }
  map[y] = u;
  state[y] = static_cast<uint8_t>(kKnown | (fault << 2));
}

// The report of a start cell's fault; a negative-slope fault names the
// cell kept in place of the time.
Boolean channel_path_walk::report(path_fault fault, double slot, int32_t first_row,
                                  int32_t first_column, const char *function) const {
  switch (fault) {
    case kLandUseMissing:
      return report_failure(-1, "Land use not found", function, 1);
    case kOverlandEnd:
      return report_failure(-1, "Last segment not channel", function, 1);
    default:
      return report_negative_slope(static_cast<int64_t>(slot), first_row, first_column, function,
                                   1);
  }
}

}  // namespace

// Each cell's time is found once, downstream first, in two states: after
// the path has reached a channel (in channel) and before (`map`).  A cell's
// state-free part is its exit half; the half by which the next cell is
// entered depends only on this cell's direction, so both times of a cell are
// its exit half, the next cell's entry half and that cell's time in the
// state the entry leaves.  A channel cell's two times are one, held in the
// map; the time in channel of another cell is needed only where a path
// leaves a channel again, rarely, so it is found when first asked for and
// kept beside the map.  Faults are memoised with the times so that the first
// start cell in row order whose walk fails reports what its walk meets
// first.
Boolean channel_path_times(const char *function, int32_t first_row, int32_t last_row,
                           int32_t first_column, const int8_t *channel,
                           const overland_factors &overland, double channel_factor,
                           const char *progress, double *map, double *longest) {
  channel_path_walk w(first_row, channel, overland, channel_factor, map);
  const int64_t columns = w.columns;
  double top = kMostNegative;
  int32_t reported = -1;
  for (int64_t i = 1; i <= map_rows; ++i) {
    if (progress != nullptr)
      report_row_progress(progress, first_row + i - 1, first_row, last_row, &reported);
    for (int64_t j = 1; j <= map_columns; ++j) {
      const int64_t start = i * columns + j;
      if (flow_map[start] == flow_ndv) continue;
      // Down to the first settled cell, then settle back up
      w.walk.clear();
      int64_t x = start;
      while ((w.state[x] & kWalkBits) != kKnown) {
        if ((w.state[x] & kWalkBits) == kOnWalk) return report_walk_cycle(start);
        w.state[x] = kOnWalk;
        w.walk.push_back(x);
        int64_t next = 0;
        if (!w.next_of(x, &next)) break;
        x = next;
      }
      for (size_t k = w.walk.size(); k-- > 0;) w.settle(w.walk[k]);

      // The start's own upstream half, then the rest of its walk
      const bool exits = is_direction(flow_map[start]);
      const double first =
          exits ? w.half[9 * i + FLOW_OPPOSITE[reduced_code(flow_map[start])]] : 0.0;
      double t0 = 0;
      if (w.is_channel(start)) {
        if (slope_map[start] < 0)
          return report_negative_slope(start, first_row, first_column, function, 1);
        t0 = first * w.scale / (channel_factor * w.root(start));
      } else {
        const double k = overland.at(start);
        if (k == 0.0) return w.report(kLandUseMissing, 0, first_row, first_column, function);
        if (slope_map[start] < 0)
          return report_negative_slope(start, first_row, first_column, function, 1);
        t0 = first * w.scale / (k * w.root(start));
      }
      if (w.fault_of(start) != kFine)
        return w.report(w.fault_of(start), map[start], first_row, first_column, function);
      if (t0 + map[start] > top) top = t0 + map[start];
    }
  }
  *longest = top;
  return True;
}

Boolean channel_crossing_times(const char *function, int32_t step, const time_map_build &build,
                               const int8_t *channel, const overland_factors &overland,
                               double channel_factor, const char *progress, double *longest) {
  const int64_t columns = number_of_columns;
  const int32_t first_row = build.first_row, first_column = build.first_column;
  const int32_t width = build.last_column - first_column + 1;
  double *map = build.map;
  crossing_row lengths;
  int32_t reported = -1;
  for (int32_t r = first_row; r <= build.last_row; ++r) {
    if (progress != nullptr) report_row_progress(progress, r, first_row, build.last_row, &reported);
    const int64_t i = r - first_row + 1;
    crossing_lengths(r, i, width, &lengths);
    const int64_t base = i * columns;
    for (int32_t j = 1; j <= width; ++j) {
      const int64_t index = base + j;
      if (flow_map[index] == flow_ndv) continue;
      if (j == lengths.bad_column) return report_crossing_fault(lengths.fault, function);
      const double metres = lengths.metres[j];
      double k = channel_factor;
      if (channel[index] == 0) {
        if (index == dp_index)
          return report_failure(-1, "Last segment not channel", function, step);
        k = overland.at(index);
        if (k == 0.0) return report_failure(-1, "Land use not found", function, step);
      }
      if (slope_map[index] < 0)
        return report_negative_slope(index, first_row, first_column, function, step);
      const double v = k * std::sqrt(static_cast<double>(slope_map[index]));
      map[index] = metres * kFeetPerMetre / v / kSecondsPerHour;
      if (map[index] > *longest) *longest = map[index];
    }
  }
  return True;
}

Boolean map_landcover(raster_header *rheader, Widget parent_widget) {
  // Step 1: the earlier grid released
  free(cover_map);
  cover_map = nullptr;
  loaded_cover.clear();
  message_parent parent(parent_widget);
  // Step 2: the call in sequence
  if (sentinel != 4)
    return report_failure(-1, "Function called out of sequence", LOADER_FUNCTION, 0);

  // A grid read only in part is released: it would pass for the layer.
  auto fail = [&](Boolean) {
    close_raster_file(rheader);
    free(cover_map);
    cover_map = nullptr;
    return False;
  };
  // Step 3: the land-cover raster open
  if (!open_raster_file(RASTER_OPEN_READ, rheader)) return fail(False);

  // Step 4: one grid with the basin raster
  const double pairs[4][2] = {{bheader->x_axis_resolution, rheader->x_axis_resolution},
                              {bheader->y_axis_resolution, rheader->y_axis_resolution},
                              {bheader->x_axis_offset, rheader->x_axis_offset},
                              {bheader->y_axis_offset, rheader->y_axis_offset}};
  for (int k = 0; k < 4; ++k)
    if (!compare_doubles(pairs[k][0], pairs[k][1], -1))
      return fail(report_failure(200, bheader->data_source, LOADER_FUNCTION, k + 1));

  // Step 5: the window in the land-cover raster
  const int32_t first_column = x_to_column(column_to_x(init_map_column, bheader), rheader);
  if (!check_raster_column(first_column, rheader, LOADER_FUNCTION, 1)) return fail(False);
  const int32_t last_basin_column = init_map_column + map_columns - 1;
  if (!check_last_column(last_basin_column, bheader)) return fail(False);
  if (!check_last_column(x_to_column(column_to_x(last_basin_column, bheader), rheader), rheader))
    return fail(False);
  const int32_t first_row = y_to_row(row_to_y(init_map_row, bheader), rheader);
  if (!check_raster_row(first_row, rheader, LOADER_FUNCTION, 1)) return fail(False);
  const int32_t last_basin_row = init_map_row + map_rows - 1;
  if (!check_last_row(last_basin_row, bheader)) return fail(False);
  if (!check_last_row(y_to_row(row_to_y(last_basin_row, bheader), rheader), rheader))
    return fail(False);

  // Step 6: a grid without land cover
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  cover_map = allocate_grid<int32_t>(cells);
  if (cover_map == nullptr) return fail(report_failure(300, "land cover map", LOADER_FUNCTION, 0));
  for (int64_t k = 0; k < cells; ++k) cover_map[k] = kNoCover;

  // Step 7: the basin cells' land-use codes
  const int64_t columns = number_of_columns;
  for (int32_t i = 1; i <= map_rows; ++i) {
    if (!read_raster_file(first_row + i - 1, rheader)) return fail(False);
    const double *data = rheader->data;
    for (int32_t j = 1; j <= map_columns; ++j) {
      const int64_t index = static_cast<int64_t>(i) * columns + j;
      if (basin_map[index] != basin_ndv)
        cover_map[index] = truncate_long(data[first_column + j - 1]);
    }
  }

  // Step 8: the raster closed and the grid kept
  if (!close_raster_file(rheader)) return fail(False);
  loaded_cover = cover_file_of(rheader);
  return True;
}

Boolean landcover_time(int8_t vog_method, int8_t dp_percent, raster_header *lc_header,
                       int32_t num_uses, int32_t *use_array, double *vel_factor,
                       double ch_vel_factor, double *longest_time, Widget parent_widget) {
  // Steps 1 to 3: the call in sequence and the land-use grid of its layer
  message_parent parent(parent_widget);
  *longest_time = kMostNegative;
  if (sentinel != 4) return report_failure(-1, "Function called out of sequence", FUNCTION, 0);
  // The grid is loaded again when the call names another land-cover layer:
  // a map from the first layer's classes would not be this call's.
  if (cover_map == nullptr || (lc_header != nullptr && cover_file_of(lc_header) != loaded_cover))
    if (!map_landcover(lc_header, parent_widget)) return False;

  // Step 4: the slot and its channels
  time_map_slot slot;
  if (!find_time_map_slot(vog_method, &slot))
    return report_failure_format(-1, FUNCTION, 0, "Unknown method %d encountered",
                                 static_cast<int>(vog_method));
  const int8_t *channel = slot.channel;
  coverage_data *cache = slot.cover;
  cover_key &key = slot_key[vog_method];
  if (channel == nullptr) return report_failure(-1, "Programmer error", FUNCTION, 0);

  // Step 5: the call's values
  if (num_uses <= 0) return report_failure(-1, "Bad number of uses", FUNCTION, 0);
  if (dp_percent < -1 || dp_percent > 100)
    return report_failure(-1, "Bad discharge point percentage", FUNCTION, 0);
  for (int32_t k = 0; k < num_uses; ++k)
    if (!(vel_factor[k] > 0.0 && vel_factor[k] <= 100.0))
      return report_failure(-1, "Velocity factor out of range", FUNCTION, 0);

  // Step 6: the cached map, whose key also holds the channel factor
  // and the land-use grid (a map of other values is not this call's)
  if (cache->time_map != nullptr && cache->num_uses == num_uses &&
      cache->dp_percent == dp_percent && key.channel_factor == ch_vel_factor &&
      key.cover_file == loaded_cover) {
    bool same = true;
    for (int32_t k = 0; k < num_uses && same; ++k)
      same = cache->use_array[k] == use_array[k] && cache->vel_factor[k] == vel_factor[k];
    if (same) {
      *longest_time = cache->longest_time;
      return True;
    }
  }

  // Steps 7 and 8: a map from other values is not kept
  time_map_build build;
  auto fail = [&](Boolean) { return abandon_time_map(&build, longest_time); };
  if (!start_time_map(FUNCTION, &cache->time_map, &build)) return fail(False);
  cache->dp_percent = dp_percent;
  cache->num_uses = num_uses;
  free(cache->use_array);
  cache->use_array = nullptr;
  free(cache->vel_factor);
  cache->vel_factor = nullptr;
  key.channel_factor = ch_vel_factor;
  key.cover_file = loaded_cover;
  cache->use_array = static_cast<int32_t *>(malloc(sizeof(int32_t) * num_uses));
  if (cache->use_array == nullptr) return fail(report_failure(300, "use array", FUNCTION, 0));
  memcpy(cache->use_array, use_array, sizeof(int32_t) * num_uses);
  cache->vel_factor = static_cast<double *>(malloc(sizeof(double) * num_uses));
  if (cache->vel_factor == nullptr)
    return fail(report_failure(300, "velocity factor array", FUNCTION, 0));
  memcpy(cache->vel_factor, vel_factor, sizeof(double) * num_uses);
  double *map = build.map;
  const int32_t first_row = build.first_row, last_row = build.last_row;
  const int32_t first_column = build.first_column;

  // Step 9: the times, along the paths or across each cell
  overland_factors overland;
  overland.cover = cover_map;
  overland.count = num_uses;
  overland.codes = use_array;
  overland.factors = vel_factor;
  double longest = kMostNegative;
  if (vog_method != VOG_DIST) {
    if (!channel_path_times(FUNCTION, first_row, last_row, first_column, channel, overland,
                            ch_vel_factor, nullptr, map, &longest))
      return fail(False);
  } else if (!channel_crossing_times(FUNCTION, 2, build, channel, overland, ch_vel_factor, nullptr,
                                     &longest)) {
    return fail(False);
  }

  // Step 10: the map kept in the slot
  keep_time_map(&build, longest, &cache->time_map, &cache->longest_time, longest_time);
  return True;
}
