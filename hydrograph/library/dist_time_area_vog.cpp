// Distributed time-area unit hydrograph: every interval of the time-area
// histogram routed through a linear reservoir of its own, whose storage
// grows with the interval's travel time; the outflows added.
#include "hydrograph_internal.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

static const char FUNCTION[] = "dist_time_area_vog";
// Step of a missing time map by velocity method, then for any other value.
const int32_t kMapSteps[5] = {1, 2, 3, 4, 5};

}  // namespace

Boolean dist_time_area_vog(int8_t vel_method, double duration, double R_factor, double longest_time,
                           int32_t *number_ords, double **ordinates, double *peak_time,
                           double *peak_flow, double *base_time, char **warning_msg,
                           Widget parent_widget) {
  message_parent parent(parent_widget);
  time_area_run run;
  run.function = FUNCTION;
  run.slot = &ordinates_dta;
  // Step 1, then steps 2 to 8: the call, the time map, the area and the ordinates
  if (!time_area_begin(&run, peak_time, peak_flow, base_time, warning_msg) ||
      !time_area_prepare(&run, VOG_DTA, kMapSteps, vel_method, duration, R_factor, longest_time))
    return time_area_fail(run, number_ords, ordinates);
  const size_t bins = run.bins.size();

  // --- Routing: one reservoir per bin ---
  std::vector<double> response, sum;
  try {
    response.assign(bins, 0.0);
  } catch (const std::bad_alloc &) {
    report_failure(300, "storage bins", FUNCTION, 4);
    return time_area_fail(run, number_ords, ordinates);
  }
  try {
    sum.assign(bins, 0.0);
  } catch (const std::bad_alloc &) {
    report_failure(300, "storage bins", FUNCTION, 5);
    return time_area_fail(run, number_ords, ordinates);
  }
  // Only the sums of intervals 0 to N - 1 reach the ordinates.
  const size_t used = std::min(bins, static_cast<size_t>(run.n));
  const double delta = run.delta;
  for (size_t b = 0; b < used; ++b) {
    const double r = b * R_factor * delta;
    const double c = fold_routing_factor(2 * delta / (2 * r + delta));
    response[b] = run.bins[b] * c;
    sum[b] += response[b];
    for (size_t j = b + 1; j < used; ++j) {
      response[j] = (1 - c) * response[j - 1];
      sum[j] += response[j];
    }
  }

  // --- Ordinates from the sums ---
  double *q = ordinates_dta;
  bool negative = false;
  for (int32_t k = 1; k < run.n; ++k) {
    q[2 * k] = k * delta;
    q[2 * k + 1] = (sum[k] + sum[k - 1]) / 2 * kCubicKilometresPerHour / delta;
    if (q[2 * k + 1] < 0 && !negative) {
      negative = true;
      append_warning("Flow < 0.0\n");
    }
  }

  // --- The peak, cut, mass and rising side ---
  time_area_finish(run, number_ords, ordinates, peak_time, peak_flow, base_time, warning_msg);
  return True;
}
