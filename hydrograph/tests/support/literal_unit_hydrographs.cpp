/*
 * Runs the library's unit hydrograph functions with their output captured, and recomputes the same
 * hydrographs by plain, slow procedures, so that both sides end up in an OrdinateResult. Both
 * sides work on the shared grid state (flow, basin, slope and time maps), and the plain procedures
 * refuse to run unless sentinel is 4. Each procedure checks its input, derives travel or lag
 * times, spreads runoff over time steps and writes time and flow pairs. Failures go through
 * report_failure, and the runners copy the details out of user_msg.
 */
#include "literal_unit_hydrographs.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orven_test {

namespace {

// One minute in hours, the spacing of the SCS ordinates; the other procedures space theirs by the
// duration or the given interval.
const double kOrdinateInterval = 0.016666666666666666;

// Reorders its arguments for report_failure and passes on its return value, so a check can report
// and leave in one statement.
Boolean fail(const char *function, const char *text, int32_t step = 0, int32_t option = -1) {
  return report_failure(option, text, function, step);
}

// The tables are rebuilt on each call because the global pointers they copy may have changed since
// the last one. The slot must be 0 to 3 and its structure must exist; a null result means an
// unknown method or a map not yet made.
double *time_map_of(int8_t slot, int8_t vel_method) {
  constant_data *constant[4] = {const_scs, const_ta, const_dta, const_dist};
  coverage_data *cover[4] = {cover_scs, cover_ta, cover_dta, cover_dist};
  segmental_data *segmental[4] = {seg_scs, seg_ta, seg_dta, seg_dist};
  maidment_data *maidment[4] = {maid_scs, maid_ta, maid_dta, maid_dist};
  switch (vel_method) {
    case 0:
      return constant[slot]->time_map;
    case 1:
      return cover[slot]->time_map;
    case 2:
      return segmental[slot]->time_map;
    case 3:
      return maidment[slot]->time_map;
    default:
      return nullptr;
  }
}

// Sends a progress message only when the percentage differs from the last one, so loops may call
// it at every turn. The last value is updated even when the destination lets nothing through.
void hint(const char *format, int32_t percent, int32_t *last) {
  if (percent == *last) return;
  *last = percent;
  // Destinations 0 to 2 are sent as 0 and 3 is kept; other values send nothing. The caller's
  // setting is put back at the end, since later messages depend on it.
  int8_t saved = user_msg.destination;
  if (saved >= 0 && saved <= 2) user_msg.destination = 0;
  if (user_msg.destination == 0 || user_msg.destination == 3) {
    char text[256];
    snprintf(text, sizeof text, format, percent);
    user_msg.function = nullptr;
    user_msg.id = 0;
    user_msg.option = 0;
    user_msg.text = text;
    user_message();
    // The text lives in a local buffer, so the global pointer must not outlast this block.
    user_msg.text = nullptr;
  }
  user_msg.destination = saved;
}

}  // namespace

// An ordinate is a time and flow pair, hence 2 * number doubles. After a failure this must run
// before another message overwrites user_msg; null strings become empty ones because std::string
// cannot be built from null.
void collect_result(bool ok, int32_t number, const double *ordinates, OrdinateResult *result) {
  result->ok = ok;
  result->number = number;
  result->pairs.clear();
  if (ok && ordinates != nullptr) result->pairs.assign(ordinates, ordinates + 2 * number);
  if (!ok) {
    result->function = user_msg.function ? user_msg.function : "";
    result->text = user_msg.text ? user_msg.text : "";
    result->step = user_msg.id;
    result->option = user_msg.option;
  }
}

OrdinateResult run_scs_vog(int8_t shape, double duration, double coefficient, double curve_number) {
  OrdinateResult r;
  // Starts at -1 so that the check for 0 after a failure proves the function wrote the count.
  int32_t number = -1;
  double *ordinates = nullptr;
  StdoutCapture capture;
  bool ok = scs_vog(shape, duration, coefficient, curve_number, &number, &ordinates, &r.peak_time,
                    &r.peak_flow, &r.base_time, &r.lag, nullptr);
  r.output = capture.stop();
  collect_result(ok, number, ordinates, &r);
  if (!ok) {
    EXPECT_EQ(number, 0);
    EXPECT_EQ(ordinates, nullptr);
    EXPECT_EQ(ordinates_scs, nullptr);
    EXPECT_EQ(r.lag, 0.0);
  }
  return r;
}

// The failure check looks at ordinates_scs here too, the same global as for scs_vog.
OrdinateResult run_segmental_vog(int8_t shape, double duration, double coefficient,
                                 double longest_time) {
  OrdinateResult r;
  int32_t number = -1;
  double *ordinates = nullptr;
  StdoutCapture capture;
  bool ok = segmental_vog(shape, duration, coefficient, longest_time, &number, &ordinates,
                          &r.peak_time, &r.peak_flow, &r.base_time, &r.lag, nullptr);
  r.output = capture.stop();
  collect_result(ok, number, ordinates, &r);
  if (!ok) {
    EXPECT_EQ(number, 0);
    EXPECT_EQ(ordinates, nullptr);
    EXPECT_EQ(ordinates_scs, nullptr);
    EXPECT_EQ(r.lag, 0.0);
  }
  return r;
}

OrdinateResult run_time_area(bool distributed, int8_t vel_method, double duration, double R_factor,
                             double longest_time) {
  OrdinateResult r;
  int32_t number = -1;
  double *ordinates = nullptr;
  char *warnings = reinterpret_cast<char *>(&r);  // must be overwritten
  StdoutCapture capture;
  // Both functions share one signature, so a single pointer serves the classic and the distributed
  // form.
  auto call = distributed ? dist_time_area_vog : time_area_vog;
  bool ok = call(vel_method, duration, R_factor, longest_time, &number, &ordinates, &r.peak_time,
                 &r.peak_flow, &r.base_time, &warnings, nullptr);
  r.output = capture.stop();
  collect_result(ok, number, ordinates, &r);
  if (ok) {
    // Warnings come back either as null, with the shared buffer empty, or as a pointer to that
    // buffer itself. The text is copied because the next call reuses the buffer.
    EXPECT_TRUE(warnings == nullptr || warnings == warn_msg);
    if (warnings == nullptr) {
      EXPECT_STREQ(warn_msg, "");
    }
    r.warnings = warnings ? warnings : "";
  } else {
    EXPECT_EQ(number, 0);
    EXPECT_EQ(ordinates, nullptr);
    EXPECT_EQ(distributed ? ordinates_dta : ordinates_ta, nullptr);
    r.warnings = warnings ? warnings : "";
  }
  return r;
}

OrdinateResult run_distributed_vog(int8_t vel_method, double duration, double R_factor,
                                   double time_interval, int16_t sub_intervals,
                                   Widget parent_widget) {
  OrdinateResult r;
  int32_t number = -1;
  double *ordinates = nullptr;
  StdoutCapture capture;
  bool ok =
      distributed_vog(vel_method, duration, R_factor, time_interval, sub_intervals, 0.0, &number,
                      &ordinates, &r.peak_time, &r.peak_flow, &r.base_time, parent_widget);
  r.output = capture.stop();
  collect_result(ok, number, ordinates, &r);
  if (!ok) {
    EXPECT_EQ(number, 0);
    EXPECT_EQ(ordinates, nullptr);
    EXPECT_EQ(ordinates_dist, nullptr);
    // A failed run must leave the peak flow at -DBL_MAX, which cannot be mistaken for a computed
    // flow of 0.
    EXPECT_EQ(r.peak_flow, -DBL_MAX);
  }
  return r;
}

// ---------------------------------------------------------------------------
// SCS regression
// ---------------------------------------------------------------------------
Boolean literal_scs_longest_path(int32_t first_row, int32_t last_row, int32_t first_column,
                                 int32_t last_column, double *longest, double *slope_sum) {
  // A marked cell lies on a path already walked, so its own path is a tail of that one and cannot
  // be longer. Skipping it saves a walk without changing the maximum.
  std::vector<uint8_t> marked(static_cast<size_t>(max_index) + 1, 0);
  *longest = -DBL_MAX;
  *slope_sum = 0.0;
  int32_t last = -1;
  for (int32_t r = first_row; r <= last_row; ++r) {
    // Counts the rows finished before this one: the third of 8 rows gives 2 * 100 / 8 = 25. The
    // product is taken in 64 bits so that many rows cannot overflow it.
    hint("Generating unit hydrograph...  Computing longest path %-d percent complete",
         static_cast<int32_t>(static_cast<int64_t>(r - first_row) * 100 /
                              (last_row - first_row + 1)),
         &last);
    // Cell area depends on the row's latitude, so it is computed once per row; 1e-6 turns square
    // metres into square kilometres.
    double area =
        pixel_area(row_to_y(r, fheader), fheader->x_axis_resolution, fheader->y_axis_resolution) *
        1e-6;
    for (int32_t c = first_column; c <= last_column; ++c) {
      // The state's grids carry a border one cell wide, so raster cell (first_row, first_column)
      // is grid cell (1, 1).
      int64_t index =
          static_cast<int64_t>(r - first_row + 1) * number_of_columns + (c - first_column + 1);
      if (flow_map[index] == flow_ndv) continue;
      int16_t slope = slope_map[index];
      // Cells of zero or negative slope start no walk but may still be crossed and marked by one.
      if (slope > 0 && slope != slope_ndv && !marked[index]) {
        int8_t destination = 0;
        double length = 0;
        if (!routed_distance(GO_YES, GO_YES, c, r, &destination, &length, user_msg.parent))
          return False;
        if (length > *longest) *longest = length;
        // The walk leaves its trace in coord_pairs with two points per cell, of which the second
        // is read: elements 2 and 3 for the first cell, 6 and 7 for the next.
        for (int32_t k = 0; k < number_cells; ++k) {
          int32_t cc = x_to_column(coord_pairs[2 * (2 * k + 1)], fheader);
          int32_t rr = y_to_row(coord_pairs[2 * (2 * k + 1) + 1], fheader);
          int64_t x = static_cast<int64_t>(rr - first_row + 1) * number_of_columns +
                      (cc - first_column + 1);
          // Whichever walk marked this cell also dealt with everything downstream of it, so the
          // rest of the trace is already marked.
          if (marked[x]) break;
          marked[x] = 1;
        }
      }
      *slope_sum += std::abs(static_cast<int32_t>(slope)) * area;
    }
  }
  return True;
}

// The checks run in a fixed order, so input with several faults reports the first one. On failure
// the result stays as reset and the details are not copied into it.
Boolean literal_scs_vog(int8_t shape, double duration, double coefficient, double curve_number,
                        OrdinateResult *result) {
  const char *f = "scs_vog";
  *result = OrdinateResult();
  if (sentinel != 4) return fail(f, "Function called out of sequence");
  if (duration <= 0 || duration > 72) return fail(f, "Duration out of range");
  if (coefficient <= 0 || coefficient > 1000) return fail(f, "Coefficient out of range");
  if (curve_number < 1 || curve_number > 100) return fail(f, "Curve number out of range");
  int32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
  if (!locate_time_window(f, &first_row, &last_row, &first_column, &last_column)) return False;
  double area = 0;
  for (int32_t r = first_row; r <= last_row; ++r) {
    // Cells of one row share an area, so they are counted first and multiplied once.
    int64_t count = 0;
    for (int32_t j = 1; j <= map_columns; ++j)
      if (flow_map[(r - first_row + 1) * number_of_columns + j] != flow_ndv) ++count;
    area +=
        pixel_area(row_to_y(r, fheader), fheader->x_axis_resolution, fheader->y_axis_resolution) *
        1e-6 * count;
  }
  double longest = 0, slope_sum = 0;
  if (!literal_scs_longest_path(first_row, last_row, first_column, last_column, &longest,
                                &slope_sum))
    return False;
  // Area-weighted mean slope. Without any flow cell this is 0 / 0, and the negated test below also
  // catches that NaN.
  double y = slope_sum / area;
  if (!(y > 0)) return fail(f, "Mean slope of basin is 0");
  // The path search leaves -DBL_MAX here when no cell had a positive slope; the power below needs
  // a length of at least 0.
  if (longest < 0) return fail(f, "No cell with a positive slope starts a flow path");
  // The path length is converted from metres to feet. A curve number of 80 gives 1000 / 80 - 10 =
  // 2.5, so 3.5 is raised to 0.7; at 100 that factor is 1.
  double lag = std::pow(longest * 3.2808398950131235, 0.8) *
               std::pow((1000 / curve_number - 10) + 1, 0.7) / (1900 * std::pow(y, 0.5));
  double tp = duration / 2 + lag;
  // Square kilometres become square miles for the formula, and the resulting cubic feet per second
  // become cubic metres per second.
  double qp = coefficient * area * 0.38610215854244595 / tp / 35.31466672148859;
  // The peak grows with the coefficient and the base shrinks with it, so the triangle's volume
  // stays the same for any coefficient. With 484 the base is about 2.667 times the time to peak.
  double tb = tp * 1290.66 / coefficient;
  // Adds the origin and one ordinate past the base time: 2.51 hours hold 150 whole minutes, giving
  // 152 ordinates, the last at 151 minutes.
  int32_t n = static_cast<int32_t>(tb / kOrdinateInterval) + 2;
  if (n <= 2) return fail(f, "< 3 ordinates found");
  std::vector<double> q(2 * n, 0.0);
  // The areas and times cancel, so this equals coefficient / 640. With 484 it is 0.75625, and the
  // exponent m below becomes about 3.756.
  double g = qp * 35.31466672148859 * tp / (area * 0.38610215854244595 * 640);
  double m = 0.045 + 0.5 * g + 5.6 * g * g + 0.3 * g * g * g;
  for (int32_t i = 1; i < n; ++i) {
    double t = i * kOrdinateInterval;
    q[2 * i] = t;
    // Shape 0 is a triangle falling to 0 at tb; otherwise a gamma curve whose factor is 1 at t =
    // tp. Both therefore peak at qp.
    if (shape == 0)
      q[2 * i + 1] = t <= tp ? qp * t / tp : qp * (tb - t) / (tb - tp);
    else
      q[2 * i + 1] = qp * std::pow(t / tp, m) * std::exp(m * (1 - t / tp));
  }
  // The last ordinate lies past the base time, where the triangle's falling line is below 0;
  // rounding can push the one before it slightly under as well.
  if (q[2 * (n - 1) + 1] < 0) q[2 * (n - 1) + 1] = 0;
  if (q[2 * (n - 2) + 1] < 0) q[2 * (n - 2) + 1] = 0;
  result->ok = true;
  result->number = n;
  result->pairs = q;
  // Peak and base are the formula's exact times, which need not coincide with an ordinate.
  result->peak_time = tp;
  result->peak_flow = qp;
  result->base_time = tb;
  result->lag = lag;
  return True;
}

// ---------------------------------------------------------------------------
// Time-area, classic and distributed
// ---------------------------------------------------------------------------
Boolean literal_time_area(bool distributed, int8_t vel_method, double duration, double R_factor,
                          double longest_time, OrdinateResult *result) {
  const char *f = distributed ? "dist_time_area_vog" : "time_area_vog";
  *result = OrdinateResult();
  // Cleared before the first check, so a failed call leaves no old warnings and the later strcat
  // calls start from an empty text.
  warn_msg[0] = '\0';
  if (sentinel != 4) return fail(f, "Function called out of sequence");
  const int8_t slot = distributed ? VOG_DTA : VOG_TA;
  // Step number reported for a missing map, by velocity method; the fifth entry is for a method
  // outside 0 to 3. Methods 1 and 2 share step 2 in the classic form but give 2 and 3 in the
  // distributed one.
  const int32_t steps_ta[5] = {1, 2, 2, 3, 4}, steps_dta[5] = {1, 2, 3, 4, 5};
  const int32_t *steps = distributed ? steps_dta : steps_ta;
  double *map = vel_method >= 0 && vel_method <= 3 ? time_map_of(slot, vel_method) : nullptr;
  if (map == nullptr)
    return fail(f, "Proper time map does not exist",
                vel_method >= 0 && vel_method <= 3 ? steps[vel_method] : steps[4]);
  if (duration <= 0 || duration > 72) return fail(f, "Duration out of range");
  double dt = duration;
  for (int32_t i = 1; i <= map_rows; ++i)
    for (int32_t j = 1; j <= map_columns; ++j) {
      double t = map[i * number_of_columns + j];
      // Bounds the bin number before it is cast and used as an index. Times between -dt and 0
      // pass, since the cast truncates them to 0 and they land in bin 1.
      if (t != time_ndv && (t / dt >= 32767 || t / dt <= -1))
        return fail(f, "Travel time outside 0 to 32767 intervals of the duration");
    }
  // Bin k collects the runoff of cells whose travel time is from (k - 1) * dt up to k * dt. Bin 0
  // stays empty, so k - 1 can be read at k = 1.
  std::vector<double> bins(250, 0.0);
  double area = 0;
  for (int32_t row = init_map_row; row < init_map_row + map_rows; ++row) {
    double a =
        pixel_area(row_to_y(row, bheader), bheader->x_axis_resolution, bheader->y_axis_resolution) *
        1e-6;
    for (int32_t j = 1; j <= map_columns; ++j) {
      double t = map[(row - init_map_row + 1) * number_of_columns + j];
      if (t == time_ndv) continue;
      area += a;
      // A travel time of 2.5 with dt = 1 falls in bin 3.
      int32_t k = static_cast<int32_t>(t / dt) + 1;
      if (k >= static_cast<int32_t>(bins.size())) bins.resize(k + 250, 0.0);
      // 2.54e-5 km is one inch, so the bins hold cubic kilometres of runoff from one inch over the
      // area.
      bins[k] += a * 2.54e-5;
    }
  }
  double r = R_factor * longest_time;
  // Share of a linear reservoir's content released per interval: r = 2 and dt = 1 give 2 / 5 =
  // 0.4.
  double c = 2 * dt / (2 * r + dt);
  // A storage time under dt / 2 makes c exceed 1. It is folded back to 2 - c, so 1.6 becomes 0.4,
  // and at r = 0 the value 2 becomes 1, which passes inflow straight through.
  if (c > 1) c = 1 - (c - static_cast<int64_t>(c));
  int32_t s = 0;
  // Counts the intervals the reservoir needs to release over 99 percent of an input. With c = 0.4,
  // nine terms give 0.98992 and the tenth passes the limit, so s = 10.
  double sum = 0, term = c;
  for (int32_t k = 1; k <= 9999; ++k) {
    sum += term;
    term *= 1 - c;
    if (sum > 0.99) {
      s = k;
      break;
    }
  }
  if (s == 0) return fail(f, "Duration too short");
  // Leaves room for the longest travel, the rain and the reservoir's tail. Travel 5, duration 1,
  // dt 1 and s = 10 give 17 + 2 = 19 ordinates.
  int32_t n = static_cast<int32_t>((longest_time + duration + (s + 1) * dt) / dt) + 2;
  if (n <= 2) return fail(f, "< 3 ordinates found");
  std::vector<double> q(2 * n, 0.0);
  // The routing loop below runs up to and including index n, so the bins must reach it.
  if (n >= static_cast<int32_t>(bins.size())) bins.resize(n + 1, 0.0);
  std::vector<double> flows(bins.size(), 0.0);  // what the ordinates are built from
  bool negative = false;
  if (!distributed) {
    for (int32_t k = 1; k <= n; ++k) {
      // Works in place from low to high: bins[k - 1] is already routed, which is what carries the
      // storage forward.
      bins[k] = c * bins[k] + (1 - c) * bins[k - 1];
      if (bins[k] < 0 && !negative) {
        negative = true;
        strcat(warn_msg, "Flow < 0.0\n");
      }
    }
    flows = bins;
  } else {
    int32_t b_count = static_cast<int32_t>(bins.size());
    std::vector<double> response(b_count);
    // Each bin gets its own reservoir, with a storage time growing with its travel time. The
    // responses are computed separately and summed, so a bin's water never passes through another
    // bin's reservoir.
    for (int32_t b = 0; b < b_count; ++b) {
      double rb = b * R_factor * dt;
      double cb = 2 * dt / (2 * rb + dt);
      if (cb > 1) cb = 1 - (cb - static_cast<int64_t>(cb));
      std::fill(response.begin(), response.end(), 0.0);
      response[b] = bins[b] * cb;
      // After the first release, each interval gives 1 - cb of the one before.
      for (int32_t j = b + 1; j < b_count; ++j) response[j] = (1 - cb) * response[j - 1];
      for (int32_t j = b; j < b_count; ++j) flows[j] += response[j];
    }
  }
  for (int32_t k = 1; k < n; ++k) {
    q[2 * k] = k * dt;
    // Averages two neighbouring intervals; 277777.78 is 1e9 / 3600, from cubic kilometres per hour
    // to cubic metres per second.
    q[2 * k + 1] = (flows[k] + flows[k - 1]) / 2 * 277777.77777777775 / dt;
    // The classic form already looked for negative flow while routing, so only the distributed
    // form checks here, and warns once.
    if (distributed && q[2 * k + 1] < 0 && !negative) {
      negative = true;
      strcat(warn_msg, "Flow < 0.0\n");
    }
  }
  double full = area * 2.54e-5 * 1e9, target = 0.99 * full;
  // Volume under the first segment by the trapezoid rule, in cubic metres; the loop adds one
  // segment per turn, starting with the second.
  double v = (q[1] + q[3]) / 2 * dt * 3600;
  double peak = -DBL_MAX, peak_time = -DBL_MAX, base = -DBL_MAX;
  int32_t peak_k = 0, kept = n;
  for (int32_t k = 2; k <= n; ++k) {
    if (q[2 * (k - 1) + 1] > peak) {
      peak = q[2 * (k - 1) + 1];
      peak_time = q[2 * (k - 1)];
      peak_k = k - 1;
    }
    // Past the last ordinate the flow counts as 0, which also avoids reading beyond the array.
    double next = k < n ? q[2 * k + 1] : 0.0;
    v += (q[2 * (k - 1) + 1] + next) / 2 * dt * 3600;
    if (v >= target || k == n) {
      // Keeps ordinates 0 to k - 1, although the volume just tested includes the segment that ends
      // at ordinate k.
      kept = k;
      base = q[2 * (k - 1)];
      double percent = v * 100 / full;
      if (percent < 99) {
        char text[64];
        snprintf(text, sizeof text, "Mass Percentage = %.1f ( < 99 )\n", percent);
        strcat(warn_msg, text);
      }
      break;
    }
  }
  if (peak_k <= 4) strcat(warn_msg, "< 5 points on rising side\n");
  result->ok = true;
  result->number = kept;
  result->pairs.assign(q.begin(), q.begin() + 2 * kept);
  result->peak_time = peak_time;
  result->peak_flow = peak;
  result->base_time = base;
  result->warnings = warn_msg;
  return True;
}

// ---------------------------------------------------------------------------
// Fully distributed
// ---------------------------------------------------------------------------
namespace {

// Water volumes queued in steps of dt, with the masks that spread new water over them. Entry 0 of
// rain and reservoir leaves in the current step; traversal runs the other way, entering at 0 and
// passing from its last entry into the reservoir. Cells without inflow keep only the rain vectors.
struct LiteralCell {
  std::vector<double> rain, rain_mask, traversal, reservoir, reservoir_mask;
};

// Rebinning as written; the rain form's sub-steps ending exactly at an
// entry's end lie inside it (in both branches).
Boolean literal_rebin(const std::vector<double> &a, double tau, double dt,
                      std::vector<double> *mask, bool rain) {
  const char *f = "distributed_vog";
  int64_t entries = static_cast<int64_t>(mask->size());
  // Mask entry in which the current source entry begins; it only moves forward.
  int64_t b = 0;
  for (int64_t j = 1; j <= static_cast<int64_t>(a.size()); ++j) {
    double aj = a[j - 1];
    // A source entry now spans at most two mask entries. With tau = 2 and dt = 3, the first entry
    // fits in mask entry 0, the second is split half and half, and the third fits in mask entry 1.
    if (dt >= tau) {
      if (j * tau <= (b + 1) * dt) {
        (*mask)[b] += aj;
      } else {
        if (b + 1 >= entries) return fail(f, "Programmer error", rain ? 5 : 2);
        double frac = ((b + 1) * dt - (j - 1) * tau) / tau;
        (*mask)[b] += aj * frac;
        (*mask)[b + 1] += aj * (1 - frac);
        b += 1;
      }
    } else {
      int64_t n = 0;
      for (;;) {
        double end = (b + n + 1) * dt;
        // A sub-step ending exactly at the entry's end is counted only in the reservoir form.
        // There the final share f2 is 0 and one more mask entry is touched; in the rain form it is
        // 1 and the same water stays one entry lower.
        if (rain ? end < j * tau : end <= j * tau)
          ++n;
        else
          break;
      }
      double f1 = ((b + 1) * dt - (j - 1) * tau) / dt;
      double f2 = (j * tau - (b + n) * dt) / dt;
      // Divides by the number of sub-steps covered, so the shares add up to aj. With tau = 5 and
      // dt = 2 the first entry has n = 2, f1 = 1, f2 = 0.5 and l = 2.5, hence shares of 0.4, 0.4
      // and 0.2.
      double l = f1 + f2 + n - 1;
      (*mask)[b] += aj * f1 / l;
      for (int64_t e = 1; e <= n - 1; ++e) {
        if (b + e >= entries) return fail(f, "Programmer error", rain ? 6 : 3);
        (*mask)[b + e] += aj / l;
      }
      if (b + n >= entries) return fail(f, "Programmer error", rain ? 7 : 4);
      (*mask)[b + n] += aj * f2 / l;
      b += n;
    }
  }
  return True;
}

bool literal_upstream(int64_t index) {
  // Directions run clockwise from north as 1 to 8; index 0 is no movement.
  const int row_step[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
  const int column_step[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
  for (int k = 1; k <= 8; ++k) {
    int32_t code = flow_map[index + row_step[k] * number_of_columns + column_step[k]];
    if (code == flow_ndv) continue;
    if (code > 9) code -= 10;
    // Opposite directions differ by 4: the eastern neighbour, k = 3, drains into this cell when
    // its code is 7. Codes above 9 have had 10 taken off first.
    if (std::abs(code - k) == 4) return true;
  }
  return false;
}

}  // namespace

// Every cell holds queues of water that advance one entry per time step and hand their outflow to
// the next cell downstream until the outlet runs dry. The set-up sizes the queues, a path search
// bounds the number of steps, and the routing loop then does the rest.
Boolean literal_distributed_vog(int8_t vel_method, double duration, double R_factor,
                                double time_interval, int16_t sub_intervals, bool hints,
                                OrdinateResult *result) {
  const char *f = "distributed_vog";
  *result = OrdinateResult();
  const int row_step[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
  const int column_step[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
  if (sentinel != 4) return fail(f, "Function called out of sequence");
  double *map = vel_method >= 0 && vel_method <= 3 ? time_map_of(VOG_DIST, vel_method) : nullptr;
  if (map == nullptr) return fail(f, "Proper time map does not exist");
  if (duration <= 0 || duration > 72) return fail(f, "Duration out of range");
  double dt = time_interval;
  if (dt <= 0) return fail(f, "Time interval <= 0");
  if (sub_intervals < 1) return fail(f, "Number of sub intervals needs at least 1 ");
  // The window is given in basin raster rows and columns; going through coordinates finds the
  // matching ones in the flow raster, which may have another origin.
  int32_t first_row = y_to_row(row_to_y(init_map_row, bheader), fheader);
  if (!check_raster_row(first_row, fheader, f, 0)) return False;
  int32_t last_row = y_to_row(row_to_y(init_map_row + map_rows - 1, bheader), fheader);
  if (!check_raster_row(last_row, fheader, f, 0)) return False;
  int32_t first_column = x_to_column(column_to_x(init_map_column, bheader), fheader);
  if (!check_raster_column(first_column, fheader, f, 0)) return False;
  int32_t last_column =
      x_to_column(column_to_x(init_map_column + map_columns - 1, bheader), fheader);
  if (!check_raster_column(last_column, fheader, f, 0)) return False;
  double shortest = DBL_MAX;
  for (int64_t k = 0; k <= max_index; ++k)
    if (map[k] != time_ndv && map[k] < shortest) shortest = map[k];
  // Guarantees every cell a traversal of at least one step, since t / dt + 0.5 is then at least
  // 1.5; the routing loop reads the traversal's first and last entries unchecked. A shortest time
  // of 0.05 hours is reported as 3 minutes, one of 0.02 as 72 seconds.
  if (dt > shortest) {
    char text[128];
    if (shortest * 60 > 2)
      snprintf(text, sizeof text, "Time interval must be <= %f minutes", shortest * 60);
    else
      snprintf(text, sizeof text, "Time interval must be <= %f seconds", shortest * 3600);
    return fail(f, text);
  }
  int64_t columns = number_of_columns;
  auto x_of = [&](int64_t index) {
    return column_to_x(static_cast<int32_t>(first_column + index % columns - 1), fheader);
  };
  auto y_of = [&](int64_t index) {
    return row_to_y(static_cast<int32_t>(first_row + index / columns - 1), fheader);
  };
  // The index is checked against the bordered grid before it is used to read the maps.
  bool outlet_inside = dp_index / columns >= 1 && dp_index / columns <= map_rows &&
                       dp_index % columns >= 1 && dp_index % columns <= map_columns;
  if (!outlet_inside || flow_map[dp_index] == flow_ndv || basin_map[dp_index] == basin_ndv)
    return fail(f, "Discharge point not in basin");
  for (int32_t i = 1; i <= map_rows; ++i)
    for (int32_t j = 1; j <= map_columns; ++j) {
      int64_t index = i * columns + j;
      if (flow_map[index] == flow_ndv) continue;
      int32_t code = flow_map[index];
      int32_t d = (code >= 1 && code <= 8) ? code : (code >= 11 && code <= 18) ? code - 10 : 0;
      // Every cell but the outlet must drain into a basin cell. The routing loop relies on this
      // when it adds outflow to the neighbour's traversal without a check.
      bool ok =
          basin_map[index] != basin_ndv &&
          (index == dp_index ||
           (d != 0 && basin_map[index + row_step[d] * columns + column_step[d]] != basin_ndv));
      if (!ok)
        return report_failure_format(-1, f, 0,
                                     "Flow of the cell at %fx %fy reaches no cell of the basin",
                                     x_of(index), y_of(index));
    }

  // Set-up
  int64_t cells = static_cast<int64_t>(max_index) + 1;
  std::vector<int32_t> rain_count(cells, 0), traversal_count(cells, 0), reservoir_count(cells, 0);
  std::vector<LiteralCell> bins(cells);
  std::vector<double> tau_of(cells, 0.0);
  for (int32_t i = 1; i <= map_rows; ++i)
    for (int32_t j = 1; j <= map_columns; ++j) {
      int64_t index = i * columns + j;
      if (basin_map[index] == basin_ndv) continue;
      double t = map[index];
      // The second test catches NaN, which differs from itself.
      if (t == time_ndv || t != t) return fail(f, "Bad time map value");
      double tau = t / sub_intervals;
      tau_of[index] = tau;
      double r = t * R_factor;
      // The travel time cancels, so c depends only on R_factor and sub_intervals: a product of 2
      // gives 2 / 5 = 0.4 and, by the 0.98 limit below, s = 8.
      double c = 2 * tau / (2 * r + tau);
      int32_t s = 0;
      double sum = 0, term = c;
      for (int32_t k = 1; k <= 9999; ++k) {
        sum += term;
        if (sum > 0.98) {
          s = k;
          break;
        }
        term *= 1 - c;
      }
      if (s == 0) return fail(f, "Programmer error", 1);
      double reservoir_time = s * tau;
      // Long enough for the cell's own rain: traversal, rainfall duration and the reservoir's
      // tail.
      rain_count[index] = static_cast<int32_t>((t + duration + reservoir_time) / dt + 1);
      bins[index].rain.assign(rain_count[index], 0.0);
      bins[index].rain_mask.assign(rain_count[index], 0.0);
      // Only cells that receive water from a neighbour need traversal and reservoir queues;
      // elsewhere the empty vectors tell the routing loop to skip them.
      if (literal_upstream(index)) {
        traversal_count[index] = static_cast<int32_t>(t / dt + 0.5);
        reservoir_count[index] = static_cast<int32_t>(reservoir_time / dt) + 1;
        bins[index].traversal.assign(traversal_count[index], 0.0);
        bins[index].reservoir.assign(reservoir_count[index], 0.0);
        bins[index].reservoir_mask.assign(reservoir_count[index], 0.0);
        std::vector<double> a(s);
        double total = 0;
        for (int32_t k = 1; k <= s; ++k) a[k - 1] = k == 1 ? c : a[k - 2] * (1 - c);
        for (double x : a) total += x;
        if (!literal_rebin(a, tau, dt, &bins[index].reservoir_mask, false)) return False;
        // The stored terms stop just above 0.98, so dividing by their total makes the mask sum to
        // 1 and no water is lost.
        for (double &x : bins[index].reservoir_mask) x /= total;
      }
    }

  // Longest path in cells, a walk per cell
  int32_t longest = 0;
  for (int32_t i = 1; i <= map_rows; ++i)
    for (int32_t j = 1; j <= map_columns; ++j) {
      if (flow_map[i * columns + j] == flow_ndv) continue;
      int8_t destination = 0;
      if (!routed_distance(GO_NO, GO_YES, first_column + j - 1, first_row + i - 1, &destination,
                           nullptr, user_msg.parent))
        return False;
      // Cells on the longest flow path, needed only to bound the number of steps.
      if (number_cells > longest) longest = number_cells;
    }

  // Rain masks
  for (int32_t i = 1; i <= map_rows; ++i)
    for (int32_t j = 1; j <= map_columns; ++j) {
      int64_t index = i * columns + j;
      if (basin_map[index] == basin_ndv) continue;
      double tau = tau_of[index];
      // Number of steps of width tau that fit in the rain queue's time span.
      int64_t m = static_cast<int64_t>(rain_count[index] * dt / tau);
      std::vector<double> array1(m), array2(m, 0.0);
      // Rain falls along the whole cell, so it is split into sub_intervals parts whose storage
      // time grows with k, reaching that of the full travel time at the last. Each part is scaled
      // to 1 / sub_intervals, so together they sum to 1.
      for (int32_t k = 1; k <= sub_intervals; ++k) {
        double rk = R_factor * tau * k;
        double ck = 2 * tau / (2 * rk + tau);
        std::fill(array1.begin(), array1.end(), 0.0);
        double sum = 0, term = ck;
        int64_t stored = 0;
        while (stored < m) {
          array1[stored] = term;
          ++stored;
          sum += term;
          if (sum > 0.98) break;
          term *= 1 - ck;
        }
        for (int64_t e = 0; e < stored; ++e) array2[e] += array1[e] / sum / sub_intervals;
      }
      if (!literal_rebin(array2, tau, dt, &bins[index].rain_mask, true)) return False;
    }

  int32_t largest_rain = 0, largest_traversal = 0, largest_reservoir = 0;
  for (int64_t k = 0; k < cells; ++k) {
    largest_rain = std::max(largest_rain, rain_count[k]);
    largest_traversal = std::max(largest_traversal, traversal_count[k]);
    largest_reservoir = std::max(largest_reservoir, reservoir_count[k]);
  }
  // Upper bound on the steps: the largest traversal and reservoir delay in every cell of the
  // longest path, plus the longest rain queue.
  int32_t n = (largest_reservoir + largest_traversal) * longest + largest_rain + 1;
  if (n <= 2) return fail(f, "< 3 ordinates found");
  std::vector<double> q(2 * static_cast<size_t>(n), 0.0);
  int32_t rain_steps = static_cast<int32_t>(duration / dt + 0.5);

  double v = 0;
  bool stop_next = false, nothing_held = true;
  int32_t stopped = 0, last_step = 0, last_percent = -1;
  // Each step adds rain, lets entry 0 flow out, then shifts all queues. Outflow enters the
  // neighbour's traversal, which is not read until the shift, so the order of cells within a step
  // does not matter.
  for (int32_t step = 1; step < n; ++step) {
    q[2 * step] = step * dt;
    last_step = step;
    bool dry = false;
    for (int32_t r = first_row; r <= last_row; ++r) {
      double area =
          pixel_area(row_to_y(r, fheader), fheader->x_axis_resolution, fheader->y_axis_resolution);
      for (int32_t c = first_column; c <= last_column; ++c) {
        int64_t index = (r - first_row + 1) * columns + (c - first_column + 1);
        if (flow_map[index] == flow_ndv) continue;
        LiteralCell &cell = bins[index];
        // One inch of rain in all, in cubic metres, spread evenly over the rain steps; the mask
        // then delays each portion.
        if (step <= rain_steps)
          for (size_t b = 0; b < cell.rain.size(); ++b)
            cell.rain[b] += area * 0.0254 * cell.rain_mask[b] / rain_steps;
        double outflow = cell.rain[0];
        if (!cell.reservoir.empty()) outflow = cell.rain[0] + cell.reservoir[0];
        if (index == dp_index) {
          q[2 * step + 1] = outflow / (dt * 3600);
          v += outflow;
          if (outflow == 0) dry = true;
        } else {
          int32_t code = flow_map[index];
          if (code > 9) code -= 10;
          bins[index + row_step[code] * columns + column_step[code]].traversal[0] += outflow;
        }
      }
    }
    // Runs one step past the moment the cells empty. Stopping at step 40 keeps ordinates 0 to 39,
    // so the dry step is dropped. If rounding leaves no rain steps, the second condition stops at
    // step 1 and the ordinate check below fails.
    if (stop_next || (dry && nothing_held && step > rain_steps)) {
      stopped = step;
      break;
    }
    double held = 0;
    for (int64_t k = 0; k < cells; ++k) {
      LiteralCell &cell = bins[k];
      if (cell.rain.empty()) continue;
      // Entry 0 has just flowed out, so the others move one place towards it; the water still
      // queued is summed on the way.
      for (size_t b = 0; b + 1 < cell.rain.size(); ++b) {
        cell.rain[b] = cell.rain[b + 1];
        held += cell.rain[b];
      }
      cell.rain.back() = 0;
      if (cell.traversal.empty()) continue;
      // The reservoir moves before it takes in new water, so water arriving now does not also
      // advance in this step.
      for (size_t b = 0; b + 1 < cell.reservoir.size(); ++b) {
        cell.reservoir[b] = cell.reservoir[b + 1];
        held += cell.reservoir[b];
      }
      cell.reservoir.back() = 0;
      double last = cell.traversal.back();
      if (last > 0)
        for (size_t b = 0; b < cell.reservoir.size(); ++b)
          cell.reservoir[b] += last * cell.reservoir_mask[b];
      // Counts the arriving water here, since the reservoir entries were summed before it was
      // spread into them.
      held += last;
      // Goes from the far end down so that no entry is overwritten before it has moved; a queue of
      // length 1 skips the loop.
      for (size_t b = cell.traversal.size() - 1; b >= 1; --b) {
        cell.traversal[b] = cell.traversal[b - 1];
        held += cell.traversal[b];
      }
      cell.traversal[0] = 0;
    }
    nothing_held = compare_doubles(held, 0.0, -1.0);
    if (nothing_held && step >= rain_steps) stop_next = true;
    if (hints) {
      double percent = v * 100 / (held + v);
      // With no water yet, the percentage is 0 / 0; the range test is false for NaN and so keeps
      // it away from the integer cast.
      if (percent > -1e9 && percent < 1e9)
        hint("Generating unit hydrograph...  Routing water %-d percent complete",
             static_cast<int32_t>(percent), &last_percent);
    }
  }
  // Without an early stop, all n ordinates are kept.
  int32_t kept = stopped ? stopped : n;
  double peak = -DBL_MAX, peak_time = 0;
  // The strict comparison keeps the earliest of equal peaks.
  for (int32_t k = 1; k <= last_step; ++k)
    if (q[2 * k + 1] > peak) {
      peak = q[2 * k + 1];
      peak_time = q[2 * k];
    }
  if (kept < 3) return fail(f, "< 3 ordinates found");
  result->ok = true;
  result->number = kept;
  result->pairs.assign(q.begin(), q.begin() + 2 * kept);
  result->peak_time = peak_time;
  result->peak_flow = peak;
  // One interval after the last kept ordinate, which is at (kept - 1) * dt.
  result->base_time = kept * dt;
  return True;
}

}  // namespace orven_test
