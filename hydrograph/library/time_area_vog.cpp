// Classic time-area unit hydrograph: the time-area histogram of one inch of
// runoff, in intervals of the unit duration, routed through one linear
// reservoir of storage R factor times the longest travel time.
#include "hydrograph_internal.h"

namespace {

static const char FUNCTION[] = "time_area_vog";
// Step of a missing time map by velocity method, then for any other value.
const int32_t kMapSteps[5] = {1, 2, 2, 3, 4};

}  // namespace

Boolean time_area_vog(int8_t vel_method, double duration, double R_factor, double longest_time,
                      int32_t *number_ords, double **ordinates, double *peak_time,
                      double *peak_flow, double *base_time, char **warning_msg,
                      Widget parent_widget) {
  message_parent parent(parent_widget);
  time_area_run run;
  run.function = FUNCTION;
  run.slot = &ordinates_ta;
  // Step 1, then steps 2 to 8: the call, the time map, the area and the ordinates
  if (!time_area_begin(&run, peak_time, peak_flow, base_time, warning_msg) ||
      !time_area_prepare(&run, VOG_TA, kMapSteps, vel_method, duration, R_factor, longest_time))
    return time_area_fail(run, number_ords, ordinates);

  // Step 9: routing in place
  double *bin = run.bins.data();
  bool negative = false;
  for (int32_t k = 1; k <= run.n; ++k) {
    bin[k] = run.c * bin[k] + (1 - run.c) * bin[k - 1];
    if (bin[k] < 0 && !negative) {
      negative = true;
      append_warning("Flow < 0.0\n");
    }
  }

  // Step 10: ordinates
  double *q = ordinates_ta;
  for (int32_t k = 1; k < run.n; ++k) {
    q[2 * k] = k * run.delta;
    q[2 * k + 1] = (bin[k] + bin[k - 1]) / 2 * kCubicKilometresPerHour / run.delta;
  }

  // Steps 11 to 13: the peak, the cut and the warnings
  time_area_finish(run, number_ords, ordinates, peak_time, peak_flow, base_time, warning_msg);
  return True;
}
