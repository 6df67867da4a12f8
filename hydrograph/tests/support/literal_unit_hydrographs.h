// The unit-hydrograph procedures as written, step by step (with the mended
// faults mended the same way), for the differential tests and benchmarks:
// the fast operations must give the same results, messages and ordinates.
#ifndef ORVEN_LITERAL_UNIT_HYDROGRAPHS_H
#define ORVEN_LITERAL_UNIT_HYDROGRAPHS_H

#include <string>
#include <vector>

#include "hydrograph_fixtures.h"

namespace orven_test {

// What an ordinate operation returned and reported.
struct OrdinateResult {
  bool ok = false;
  int32_t number = 0;
  std::vector<double> pairs;  // the first `number` pairs, time then flow
  double peak_time = 0, peak_flow = 0, base_time = 0, lag = 0;
  std::string warnings;  // "" for a NULL warning text
  std::string function, text, output;
  int32_t step = 0, option = 0;
};

// Fills the report fields after a call; pairs from `ordinates`.
void collect_result(bool ok, int32_t number, const double *ordinates, OrdinateResult *result);

// scs_vog's longest-path search: every cell with a positive slope that no
// trace has passed traced with the walker, the trace's cells marked (apart
// from the slopes) until the first marked one.  Sends the row hints.
Boolean literal_scs_longest_path(int32_t first_row, int32_t last_row, int32_t first_column,
                                 int32_t last_column, double *longest, double *slope_sum);

// The library's operations, their standard output captured.
OrdinateResult run_scs_vog(int8_t shape, double duration, double coefficient, double curve_number);
OrdinateResult run_segmental_vog(int8_t shape, double duration, double coefficient,
                                 double longest_time);
OrdinateResult run_time_area(bool distributed, int8_t vel_method, double duration, double R_factor,
                             double longest_time);
OrdinateResult run_distributed_vog(int8_t vel_method, double duration, double R_factor,
                                   double time_interval, int16_t sub_intervals,
                                   Widget parent_widget = nullptr);

// The whole operations as written (standard output captured too).
Boolean literal_scs_vog(int8_t shape, double duration, double coefficient, double curve_number,
                        OrdinateResult *result);
Boolean literal_time_area(bool distributed, int8_t vel_method, double duration, double R_factor,
                          double longest_time, OrdinateResult *result);
// Shifting bins, arrays per cell, a walk per cell.
Boolean literal_distributed_vog(int8_t vel_method, double duration, double R_factor,
                                double time_interval, int16_t sub_intervals, bool hints,
                                OrdinateResult *result);

}  // namespace orven_test

#endif
