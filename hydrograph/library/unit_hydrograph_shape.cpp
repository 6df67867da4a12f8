// Rules the unit-hydrograph operations share: the basin area on the flow
// raster, the SCS shapes at one-minute spacing, the slot's time map, and
// the time-area methods' histogram, single reservoir, cut and warnings.
#include "hydrograph_internal.h"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const double kOrdinateInterval = 0.016666666666666666;  // one minute, in hours

// The base of the SCS triangle is tb = tp * kTriangleBase / C.  Its height
// qp = C * A / tp (cubic feet per second, A in square miles) must hold one
// inch of runoff over A: qp * tb / 2 = 645.33 A cubic-foot-second hours
// (an inch over a square mile is 2 323 200 cubic feet), so the factor is
// twice 645.33.
const double kTriangleBase = 1290.66;
const double kReleased = 0.99;
const int32_t kMostDrainSteps = 9999;
const int32_t kBinStep = 250;
// Interval numbers were 16-bit; travel times of this many intervals or more
// are refused before the histogram.
const double kMostIntervals = 32767;

Boolean refuse(const char *text, const char *function) {
  return report_failure(-1, text, function, 0);
}

}  // namespace

double flow_basin_area(int32_t first_row, int32_t last_row) {
  double area = 0.0;
  for (int32_t r = first_row; r <= last_row; ++r) {
    const int64_t i = static_cast<int64_t>(r) - first_row + 1;
    if (i > map_rows) break;  // a flow raster finer than the basin raster
    const int16_t *row = flow_map + i * number_of_columns;
    int64_t cells = 0;
    for (int32_t j = 1; j <= map_columns; ++j)
      if (row[j] != flow_ndv) ++cells;
    area +=
        pixel_area(row_to_y(r, fheader), fheader->x_axis_resolution, fheader->y_axis_resolution) *
        kSquareKilometresPerSquareMetre * static_cast<double>(cells);
  }
  return area;
}

Boolean scs_shape_ordinates(const char *function, int8_t shape, double duration, double coefficient,
                            double area, double lag, int32_t *number_ords, double *peak_time,
                            double *peak_flow, double *base_time) {
  const double tp = duration / 2 + lag;
  const double qp =
      coefficient * area * kSquareMilesPerSquareKilometre / tp / kCubicFeetPerCubicMetre;
  const double tb = tp * kTriangleBase / coefficient;

  // --- N, and the array ---
  const double pairs = std::trunc(tb / kOrdinateInterval) + 2;
  if (!(pairs > 2)) return refuse("< 3 ordinates found", function);
  if (pairs > INT32_MAX) return report_failure(300, "ordinates", function, 0);
  const int32_t n = static_cast<int32_t>(pairs);
  double *q = static_cast<double *>(malloc(sizeof(double) * 2 * static_cast<size_t>(n)));
  if (q == nullptr) return report_failure(300, "ordinates", function, 0);
  ordinates_scs = q;

  // --- The shape ---
  const double g = qp * kCubicFeetPerCubicMetre * tp /
                   (area * kSquareMilesPerSquareKilometre * kAcresPerSquareMile);
  const double m = 0.045 + 0.5 * g + 5.6 * g * g + 0.3 * g * g * g;
  q[0] = 0.0;
  q[1] = 0.0;
  for (int32_t i = 1; i < n; ++i) {
    const double t = i * kOrdinateInterval;
    double flow;
    if (shape == 0)
      flow = t <= tp ? qp * t / tp : qp * (tb - t) / (tb - tp);
    else
      flow = qp * std::pow(t / tp, m) * std::exp(m * (1 - t / tp));
    q[2 * i] = t;
    q[2 * i + 1] = flow;
  }
  // The triangle ends with a zero flow past Tb; the gamma curve is cut there.
  for (int32_t i = n - 2; i < n; ++i)
    if (q[2 * i + 1] < 0) q[2 * i + 1] = 0.0;

  *number_ords = n;
  *peak_time = tp;
  *peak_flow = qp;
  *base_time = tb;
  return True;
}

void append_warning(const char *text) {
  const size_t used = strlen(warn_msg);
  snprintf(warn_msg + used, sizeof warn_msg - used, "%s", text);
}

namespace {

// The status line's hints: each one sets the label and waits for the
// display to draw it, two round trips to the X server, which a loop giving
// a hundred hints in a few hundredths of a second would spend more time on
// than on its cells.  Ten a second still reads as steady progress.
const std::chrono::steady_clock::duration kHintInterval = std::chrono::milliseconds(100);

struct status_hints {
  std::chrono::steady_clock::time_point shown;  // when the last one was shown
  bool held = false;                            // `text` waits to be shown
  char text[256] = "";
} status_hint;

void show_hint(const char *text, int8_t destination) {
  const int8_t saved = user_msg.destination;
  user_msg.destination = destination;
  user_msg.function = nullptr;
  user_msg.id = 0;
  user_msg.option = 0;
  user_msg.text = text;
  user_message();
  user_msg.text = nullptr;
  user_msg.destination = saved;
}

}  // namespace

void report_percent_hint(const char *format, int32_t percent, int32_t *last, bool final) {
  const int8_t destination = user_msg.destination;
  const bool to_status_line = destination >= 0 && destination <= 2;
  if (percent == *last) {
    if (final && to_status_line) show_held_percent_hint();
    return;
  }
  const bool first = *last == -1;
  *last = percent;
  if (!to_status_line) {
    if (destination != 3) return;
    char text[256];
    snprintf(text, sizeof text, format, percent);
    show_hint(text, destination);
    return;
  }
  snprintf(status_hint.text, sizeof status_hint.text, format, percent);
  status_hint.held = true;
  const auto now = std::chrono::steady_clock::now();
  if (first || final || now - status_hint.shown >= kHintInterval) show_held_percent_hint();
}

void show_held_percent_hint(void) {
  if (!status_hint.held) return;
  status_hint.held = false;
  const int8_t destination = user_msg.destination;
  if (destination < 0 || destination > 2) return;
  show_hint(status_hint.text, 0);
  status_hint.shown = std::chrono::steady_clock::now();
}

Boolean time_area_begin(time_area_run *run, double *peak_time, double *peak_flow, double *base_time,
                        char **warning_msg) {
  *base_time = -DBL_MAX;
  *peak_flow = -DBL_MAX;
  *peak_time = -DBL_MAX;
  if (sentinel != 4) return refuse("Function called out of sequence", run->function);
  free(*run->slot);
  *run->slot = nullptr;
  warn_msg[0] = '\0';
  *warning_msg = nullptr;
  return True;
}

Boolean time_area_fail(const time_area_run &run, int32_t *number_ords, double **ordinates) {
  free(*run.slot);
  *run.slot = nullptr;
  *number_ords = 0;
  *ordinates = nullptr;
  return False;
}

double fold_routing_factor(double c) {
  if (c > 1) c = 1 - (c - std::trunc(c));
  return c;
}

Boolean time_area_prepare(time_area_run *run, int8_t slot, const int32_t steps[5],
                          int8_t vel_method, double duration, double R_factor,
                          double longest_time) {
  const char *function = run->function;
  // Step 2: checks
  if (sentinel != 4) return refuse("Function called out of sequence", function);
  const double *map = slot_time_map(slot, vel_method);
  if (map == nullptr) {
    const int32_t step = vel_method >= 0 && vel_method <= 3 ? steps[vel_method] : steps[4];
    return report_failure(-1, "Proper time map does not exist", function, step);
  }
  if (!(duration > 0 && duration <= 72)) return refuse("Duration out of range", function);
  const double delta = duration;
  run->delta = delta;

  // Interval numbers must fit the bins' range before any bin is touched.
  const int64_t columns = number_of_columns;
  for (int64_t i = 1; i <= map_rows; ++i)
    for (int64_t j = 1; j <= map_columns; ++j) {
      const double t = map[i * columns + j];
      if (t == time_ndv) continue;
      const double q = t / delta;
      if (!(q > -1 && q < kMostIntervals))
        return refuse("Travel time outside 0 to 32767 intervals of the duration", function);
    }

  // Steps 3 and 4: the time-area histogram
  try {
    run->bins.assign(kBinStep, 0.0);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "storage bins", function, 1);
  }
  double area = 0.0;
  for (int32_t i = 1; i <= map_rows; ++i) {
    const int32_t row = init_map_row + i - 1;
    const double cell_area =
        pixel_area(row_to_y(row, bheader), bheader->x_axis_resolution, bheader->y_axis_resolution) *
        kSquareKilometresPerSquareMetre;
    for (int64_t j = 1; j <= map_columns; ++j) {
      const double t = map[i * columns + j];
      if (t == time_ndv) continue;
      area += cell_area;
      const size_t k = static_cast<size_t>(static_cast<int32_t>(std::trunc(t / delta)) + 1);
      if (k >= run->bins.size()) {
        try {
          run->bins.resize(k + kBinStep, 0.0);
        } catch (const std::bad_alloc &) {
          return report_failure(300, "storage bins", function, 2);
        }
      }
      run->bins[k] += cell_area * kInchKilometres;
    }
  }
  run->area = area;

  // Step 5: the reservoir
  const double r = R_factor * longest_time;
  run->c = fold_routing_factor(2 * delta / (2 * r + delta));

  // Step 6: drain count
  int32_t drains = 0;
  double sum = 0.0, term = run->c;
  for (int32_t s = 1; s <= kMostDrainSteps; ++s) {
    sum += term;
    term *= 1 - run->c;
    if (sum > kReleased) {
      drains = s;
      break;
    }
  }
  if (drains == 0) return refuse("Duration too short", function);

  // Step 7: the number of ordinates
  const double pairs = std::trunc((longest_time + duration + (drains + 1) * delta) / delta) + 2;
  if (!(pairs > 2)) return refuse("< 3 ordinates found", function);
  if (pairs >= INT32_MAX) return report_failure(300, "ordinates", function, 0);
  run->n = static_cast<int32_t>(pairs);

  // Step 8: the ordinates
  double *q = static_cast<double *>(malloc(sizeof(double) * 2 * static_cast<size_t>(run->n)));
  if (q == nullptr) return report_failure(300, "ordinates", function, 0);
  *run->slot = q;
  q[0] = 0.0;
  q[1] = 0.0;
  if (static_cast<size_t>(run->n) >= run->bins.size()) {
    try {
      run->bins.resize(static_cast<size_t>(run->n) + 1, 0.0);
    } catch (const std::bad_alloc &) {
      return report_failure(300, "storage bins", function, 3);
    }
  }
  return True;
}

void time_area_finish(const time_area_run &run, int32_t *number_ords, double **ordinates,
                      double *peak_time, double *peak_flow, double *base_time, char **warning_msg) {
  const double *q = *run.slot;
  const int32_t n = run.n;
  const double seconds = run.delta * kSecondsPerHour;
  const double full = run.area * kInchKilometres * kCubicMetresPerCubicKilometre;
  const double target = kReleased * full;
  auto flow = [&](int32_t k) { return k < n ? q[2 * k + 1] : 0.0; };  // none past the array

  // The interval from pair 0 holds water too: counted before the scan.
  double volume = (flow(0) + flow(1)) / 2 * seconds;
  double peak = -DBL_MAX, peak_at = -DBL_MAX;
  int32_t peak_number = 0, kept = n;
  for (int32_t k = 2; k <= n; ++k) {
    if (flow(k - 1) > peak) {
      peak = flow(k - 1);
      peak_at = q[2 * (k - 1)];
      peak_number = k - 1;
    }
    volume += (flow(k - 1) + flow(k)) / 2 * seconds;
    if (volume >= target || k == n) {
      kept = k;
      const double percent = volume * 100 / full;
      if (percent < 99) {
        char text[64];
        snprintf(text, sizeof text, "Mass Percentage = %.1f ( < 99 )\n", percent);
        append_warning(text);
      }
      break;
    }
  }
  if (peak_number <= 4) append_warning("< 5 points on rising side\n");

  *peak_flow = peak;
  *peak_time = peak_at;
  *base_time = q[2 * (kept - 1)];
  *number_ords = kept;
  *ordinates = *run.slot;
  *warning_msg = warn_msg[0] != '\0' ? warn_msg : nullptr;
}
