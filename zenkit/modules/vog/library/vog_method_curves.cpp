// The arithmetic of a hydrograph window's curves and boxes: the mass curve,
// the channel percentage, the export interval and the numbers typed into
// the parameter boxes.  Plain functions, tested without a display.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "vog_method_window.h"

namespace {
const double SECONDS_PER_HOUR = 3600;
const double METRES_PER_INCH = 0.0254;         // the mass curve counts inches of runoff
const double SQUARE_METRES_PER_KM2 = 1000000;  // basin areas are in km2
}  // namespace

double vog_mass_factor(double step, double area) {
  // Hours to seconds, m3 to a depth in metres over km2, then inches.
  return step * SECONDS_PER_HOUR / METRES_PER_INCH / SQUARE_METRES_PER_KM2 / area * 100;
}

void vog_mass_curve(const tDD *flow, int32_t n, double area, tDD *mass) {
  if (flow == nullptr || mass == nullptr || n < 2) return;
  mass[0] = flow[0];
  for (int32_t i = 1; i < n; ++i) mass[i] = {flow[i].x, mass[i - 1].y + flow[i].y};
  const double factor = vog_mass_factor(flow[1].x - flow[0].x, area);
  for (int32_t i = 0; i < n; ++i) mass[i].y *= factor;
}

int8_t vog_channel_percent(int chan_optn, double channaccum, double area) {
  if (chan_optn != 'F') return -1;
  const double percent = std::trunc(channaccum * 100 / area);
  // Out-of-range percentages reach the channel map, which refuses them.
  if (!(percent >= INT8_MIN)) return INT8_MIN;
  if (percent > INT8_MAX) return INT8_MAX;
  return static_cast<int8_t>(percent);
}

int vog_export_interval(double duration) {
  if (!(duration >= 0) || duration > INT32_MAX) return 0;
  return static_cast<int>(duration);
}

Boolean vog_box_number(const char *text, double *value) {
  double number = 0;
  if (text == nullptr || sscanf(text, "%lf", &number) != 1 || !std::isfinite(number)) return False;
  *value = number;
  return True;
}
