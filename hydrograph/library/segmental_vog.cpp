// SCS unit hydrograph with the lag taken from a travel-time map: 0.6 times
// the longest travel time the caller passes.  Shares the SCS slot.
#include "hydrograph_internal.h"

#include <cstdlib>

namespace {

static const char FUNCTION[] = "segmental_vog";

}  // namespace

Boolean segmental_vog(int8_t shape, double duration, double coefficient, double longest_time,
                      int32_t *number_ords, double **ordinates, double *peak_time,
                      double *peak_flow, double *base_time, double *lag_time,
                      Widget parent_widget) {
  // Step 1: the outputs unset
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

  // Step 2: the call's values
  if (!(duration > 0 && duration <= 72))
    return fail(report_failure(-1, "Duration out of range", FUNCTION, 0));
  if (!(coefficient > 0 && coefficient <= 1000))
    return fail(report_failure(-1, "Coefficient out of range", FUNCTION, 0));

  // Step 3: the rows of the window on the flow raster
  const int32_t first_row = y_to_row(row_to_y(init_map_row, bheader), fheader);
  if (!check_raster_row(first_row, fheader, FUNCTION, 1)) return fail(False);
  const int32_t last_row = y_to_row(row_to_y(init_map_row + map_rows - 1, bheader), fheader);
  if (!check_raster_row(last_row, fheader, FUNCTION, 2)) return fail(False);

  // Steps 4 to 8: the area, the lag and the SCS ordinates
  const double area = flow_basin_area(first_row, last_row);
  const double lag = 0.6 * longest_time;
  if (!scs_shape_ordinates(FUNCTION, shape, duration, coefficient, area, lag, number_ords,
                           peak_time, peak_flow, base_time))
    return fail(False);
  *ordinates = ordinates_scs;
  *lag_time = lag;
  return True;
}
