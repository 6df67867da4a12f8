// Constant-velocity time map: every cell's travel time to the discharge
// point (slots scs, ta, dta) or its crossing time (slot dist) at one
// velocity, cached per slot by the velocity.
#include "hydrograph_internal.h"

#include <cstdlib>
#include <vector>

namespace {

static const char FUNCTION[] = "constant_time";
const char kProgress[] = "Generating unit hydrograph...  Computing time map %-d percent complete";

}  // namespace

Boolean constant_time(int8_t vog_method, double velocity, double *longest_time,
                      Widget parent_widget) {
  // Steps 1 to 3: the slot, the call and a cached map that fits
  message_parent parent(parent_widget);
  *longest_time = kMostNegative;
  time_map_slot slot;
  if (!find_time_map_slot(vog_method, &slot) || slot.constant == nullptr)
    return report_failure(-1, "Bad VOG method", FUNCTION, 0);
  constant_data *cache = slot.constant;
  if (sentinel != 4) return report_failure(-1, "Function called out of sequence", FUNCTION, 0);

  // Step 4: the cached map
  if (cache->time_map != nullptr && cache->velocity == velocity) {
    *longest_time = cache->longest_time;
    return True;
  }
  // Steps 5 to 7: a new map over the window
  cache->velocity = velocity;
  time_map_build build;
  auto fail = [&](Boolean) { return abandon_time_map(&build, longest_time); };
  if (!start_time_map(FUNCTION, &cache->time_map, &build)) return fail(False);
  double *map = build.map;

  // Step 8: the times at the constant velocity
  // The walks' rests go in the map itself and become times row by row.
  const bool crossing = vog_method == VOG_DIST;
  std::vector<double> half;
  if (!crossing) {
    half = grid_half_lengths(build.first_row);
    if (!path_rests(half, map)) return fail(False);
  }
  const int64_t columns = number_of_columns;
  const int32_t width = build.last_column - build.first_column + 1;
  crossing_row lengths;
  int32_t reported = -1;
  double longest = kMostNegative;
  for (int32_t r = build.first_row; r <= build.last_row; ++r) {
    report_row_progress(kProgress, r, build.first_row, build.last_row, &reported);
    const int64_t i = r - build.first_row + 1;
    if (crossing) crossing_lengths(r, i, width, &lengths);
    const double *row_half = crossing ? nullptr : &half[9 * i];
    const int64_t base = i * columns;
    for (int32_t j = 1; j <= width; ++j) {
      const int64_t index = base + j;
      if (flow_map[index] == flow_ndv) continue;
      if (j == lengths.bad_column) return fail(report_crossing_fault(lengths.fault, FUNCTION));
      const double metres = crossing
                                ? lengths.metres[j]
                                : path_length_from_centre(flow_map[index], row_half, map[index]);
      const double t = metres / velocity / kSecondsPerHour;
      map[index] = t;
      if (t != time_ndv && t > longest) longest = t;
    }
  }

  // Step 9: the map kept in the slot
  keep_time_map(&build, longest, &cache->time_map, &cache->longest_time, longest_time);
  return True;
}
