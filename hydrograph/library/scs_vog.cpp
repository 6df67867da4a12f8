// SCS unit hydrograph with the lag from the SCS watershed lag equation: the
// longest flow path, the curve number and the basin's mean land slope.
#include "hydrograph_internal.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

static const char FUNCTION[] = "scs_vog";

}  // namespace

Boolean scs_vog(int8_t shape, double duration, double coefficient, double curve_number,
                int32_t *number_ords, double **ordinates, double *peak_time, double *peak_flow,
                double *base_time, double *lag_time, Widget parent_widget) {
  // Steps 1 and 2: the outputs unset
  message_parent parent(parent_widget);
  *lag_time = 0.0;
  auto fail = [&](Boolean) {
    free(ordinates_scs);
    ordinates_scs = nullptr;
    *number_ords = 0;
    *ordinates = nullptr;
    *lag_time = 0.0;
    return False;
  };
  if (sentinel != 4)
    return fail(report_failure(-1, "Function called out of sequence", FUNCTION, 0));
  free(ordinates_scs);
  ordinates_scs = nullptr;

  // Step 3: checks
  if (!(duration > 0 && duration <= 72))
    return fail(report_failure(-1, "Duration out of range", FUNCTION, 0));
  if (!(coefficient > 0 && coefficient <= 1000))
    return fail(report_failure(-1, "Coefficient out of range", FUNCTION, 0));
  if (!(curve_number >= 1 && curve_number <= 100))
    return fail(report_failure(-1, "Curve number out of range", FUNCTION, 0));

  // Step 4: the window on the flow raster
  int32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
  if (!locate_time_window(FUNCTION, &first_row, &last_row, &first_column, &last_column))
    return fail(False);

  // Step 5: basin area
  const double area = flow_basin_area(first_row, last_row);

  // Steps 6 to 10: longest flow path and mean slope
  // Traces start from cells with a positive slope that no earlier trace has
  // passed.  Visits are marked apart from the slopes: a slope the grading
  // left negative would otherwise come out of the marking positive.
  std::vector<uint8_t> visited;
  std::unique_ptr<flow_path_memo> memo;
  try {
    visited.assign(static_cast<size_t>(max_index) + 1, 0);
    memo.reset(new flow_path_memo(true));
  } catch (const std::bad_alloc &) {
    return fail(report_failure(300, "longest path marks", FUNCTION, 0));
  }
  flow_path_memo &paths = *memo;
  double longest = -DBL_MAX, slope_sum = 0.0;
  int32_t reported = -1;
  const int64_t columns = number_of_columns;
  for (int32_t r = first_row; r <= last_row; ++r) {
    report_row_progress(
        "Generating unit hydrograph...  Computing longest path %-d percent complete", r, first_row,
        last_row, &reported);
    const double cell_area =
        pixel_area(row_to_y(r, fheader), fheader->x_axis_resolution, fheader->y_axis_resolution) *
        kSquareKilometresPerSquareMetre;
    const int64_t base = static_cast<int64_t>(r - first_row + 1) * columns;
    for (int32_t c = first_column; c <= last_column; ++c) {
      const int64_t index = base + (c - first_column + 1);
      if (flow_map[index] == flow_ndv) continue;
      const int16_t slope = slope_map[index];
      if (slope > 0 && slope != slope_ndv && !visited[index]) {
        double length = 0.0;
        int32_t cells = 0;
        if (!paths.walk(index, &length, &cells)) return fail(False);
        if (length > longest) longest = length;
        // Marking stops at the first cell an earlier trace has marked.
        for (int64_t x = index; x >= 0 && !visited[x]; x = paths.next_cell(x)) visited[x] = 1;
      }
      slope_sum += std::abs(static_cast<int32_t>(slope)) * cell_area;
    }
  }
  const double mean_slope = slope_sum / area;
  // The lag equation divides by the root of the mean slope.
  if (!(mean_slope > 0)) return fail(report_failure(-1, "Mean slope of basin is 0", FUNCTION, 0));
  if (longest < 0)
    return fail(
        report_failure(-1, "No cell with a positive slope starts a flow path", FUNCTION, 0));

  // Step 11: the lag equation
  const double lag = std::pow(longest * kFeetPerMetre, 0.8) *
                     std::pow((1000 / curve_number - 10) + 1, 0.7) /
                     (1900 * std::pow(mean_slope, 0.5));

  // Steps 12 to 19: the SCS ordinates
  if (!scs_shape_ordinates(FUNCTION, shape, duration, coefficient, area, lag, number_ords,
                           peak_time, peak_flow, base_time))
    return fail(False);
  *ordinates = ordinates_scs;
  *lag_time = lag;
  return True;
}
