// Constant-velocity time map: every cell's travel time to the discharge
// point (slots scs, ta, dta) or its crossing time (slot dist) at one
// velocity, cached per slot by the velocity.
#include "hydrograph_internal.h"

#include <cstdlib>
#include <vector>

namespace {

const char kFunction[] = "constant_time";
const double kMostNegative = -1.7976931348623157e308;

constant_data *slot_cache(int8_t vog_method) {
  switch (vog_method) {
    case VOG_SCS:
      return const_scs;
    case VOG_TA:
      return const_ta;
    case VOG_DTA:
      return const_dta;
    case VOG_DIST:
      return const_dist;
    default:
      return nullptr;
  }
}

}  // namespace

Boolean constant_time(int8_t vog_method, double velocity, double *longest_time,
                      Widget parent_widget) {
  // --- Steps 1 to 3 ---
  ParentWidget parent(parent_widget);
  *longest_time = kMostNegative;
  constant_data *cache = slot_cache(vog_method);
  if (cache == nullptr) return report_failure(-1, "Bad VOG method", kFunction, 0);
  if (sentinel != 4) return report_failure(-1, "Function called out of sequence", kFunction, 0);

  // --- Step 4: the cached map ---
  if (cache->time_map != nullptr && cache->velocity == velocity) {
    *longest_time = cache->longest_time;
    return True;
  }
  // --- Step 5 ---
  cache->velocity = velocity;
  free(cache->time_map);
  cache->time_map = nullptr;
  double *map = nullptr;
  auto fail = [&](Boolean) {
    free(map);
    *longest_time = kMostNegative;
    return False;
  };

  // --- Step 6 ---
  int32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
  if (!locate_time_window(kFunction, &first_row, &last_row, &first_column, &last_column))
    return fail(False);

  // --- Step 7 ---
  map = new_time_map(kFunction);
  if (map == nullptr) return fail(False);

  // --- Step 8 ---
  // The path lengths go in the map itself and become times row by row.
  const bool crossing = vog_method == VOG_DIST;
  if (!crossing && !path_lengths_from_centres(first_row, map)) return fail(False);
  const int64_t columns = number_of_columns;
  int32_t reported = -1;
  double longest = kMostNegative;
  for (int32_t r = first_row; r <= last_row; ++r) {
    report_row_progress("Generating unit hydrograph...  Computing time map %-d percent complete", r,
                        first_row, last_row, &reported);
    double area[3];
    for (int k = 0; k < 3; ++k)
      area[k] = pixel_area(row_to_y(r - 1 + k, fheader), fheader->x_axis_resolution,
                           fheader->y_axis_resolution) *
                1e-6;
    const int64_t base = static_cast<int64_t>(r - first_row + 1) * columns;
    for (int32_t c = first_column; c <= last_column; ++c) {
      const int64_t index = base + (c - first_column + 1);
      if (flow_map[index] == flow_ndv) continue;
      double metres = 0;
      if (crossing) {
        if (!crossing_length(index, r, c, area, kFunction, &metres)) return fail(False);
      } else {
        metres = map[index];
      }
      double t = metres / velocity / 3600.0;
      map[index] = t;
      if (t != time_ndv && t > longest) longest = t;
    }
  }

  // --- Step 9 ---
  cache->time_map = map;
  cache->longest_time = longest;
  *longest_time = longest;
  return True;
}
