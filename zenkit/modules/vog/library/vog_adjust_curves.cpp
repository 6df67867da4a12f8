// Peak and base adjustment of a window's current hydrograph.  The shape is
// warped in time and the flows rescaled so that the runoff volume (the
// trapezoid area under the ordinates) stays what it was; the generated
// ordinates (restorepoly) are never touched, so Undo brings them back.
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "vog_window_tools.h"

namespace {

// The running sum of the flows from a zero origin, as a percentage of one
// inch of runoff: mass[0] = (0, 0), mass[i] = (time i, flows 1 to i).  No
// area gives no volume rather than a division by zero.
void mass_from(const tDD *flow, int32_t n, double area_km2, tDD *mass) {
  if (n < 2) return;
  if (!(area_km2 > 0)) {
    for (int32_t i = 0; i < n; ++i) mass[i] = {i == 0 ? 0 : flow[i].x, 0};
    return;
  }
  // The generated curve's sum starts at the first ordinate; this one leaves
  // it out.
  vog_mass_curve(flow, n, area_km2, mass);
  const double first = mass[0].y;
  mass[0] = {0, 0};
  for (int32_t i = 1; i < n; ++i) mass[i].y -= first;
}

// Flows times ratio, negative ones set to 0.
void rescale(tDD *curve, int32_t n, double ratio) {
  for (int32_t i = 0; i < n; ++i) {
    curve[i].y *= ratio;
    if (curve[i].y < 0) curve[i].y = 0;
  }
}

}  // namespace

double vog_curve_volume(const tDD *curve, int32_t n) {
  if (curve == nullptr || n < 2) return 0;
  const double d = curve[1].x - curve[0].x;
  double volume = 0;
  for (int32_t i = 1; i < n; ++i) volume += d * 0.5 * (curve[i].y + curve[i - 1].y);
  return volume;
}

vog_adjust_entry vog_adjust_parse(const char *text) {
  vog_adjust_entry entry;
  std::string trimmed = text != nullptr ? text : "";
  const size_t first = trimmed.find_first_not_of(" \t");
  trimmed = first == std::string::npos ? "" : trimmed.substr(first);
  if (trimmed.empty()) {
    entry.shown = "+0";
    return entry;
  }
  // The number at the start of the text; a text without one gives 0, and
  // so do "inf" and "nan", which no hour count can be.
  double value = 0;
  orven_atod(&trimmed[0], &value);
  if (!std::isfinite(value)) value = 0;
  entry.hours = value;
  const double whole = std::trunc(value);
  const long long shown = whole > INT_MAX ? INT_MAX : whole < INT_MIN ? INT_MIN : (long long)whole;
  char box[32];
  snprintf(box, sizeof box, value >= 0 ? "+%lld" : "%lld", shown);
  entry.shown = box;
  return entry;
}

vog_adjust_outcome vog_shift_peak(tVOG *record, double s) {
  tDD *flow = record->flowpoly;
  const int32_t n = record->polypairs;
  const double P = record->pk_time2, B = record->bs_time2;
  // Step 1: the peak stays before 0.9 x the base and after one ordinate step.
  if (flow == nullptr || n < 2 || P + s > 0.9 * B || P + s < record->time_interval2 || !(P > 0) ||
      !(B > P))
    return VOG_ADJUST_REFUSED;

  // Step 2: a working copy from the origin and its volume.
  std::vector<tDD> warped, result;
  std::vector<double> flows;
  try {
    warped.assign(flow, flow + n);
    result.assign(flow, flow + n);
    flows.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc &) {
    return VOG_ADJUST_NO_MEMORY;
  }
  warped[0] = {0, 0};
  const double v1 = vog_curve_volume(warped.data(), n);
  const double d = warped[1].x - warped[0].x;

  // Step 3: the rising side stretches to end at P + s; the shift falls off
  // linearly to nothing at the base time.
  int32_t i = 0;
  for (; i < n && i * d < P; ++i) warped[i].x *= s / P + 1;
  for (; i < n; ++i) warped[i].x += s / (B - P) * (B - warped[i].x);

  // Step 4: the warped curve read at the unchanged times; flows the walk does
  // not reach keep their values.
  for (int32_t k = 0; k < n; ++k) flows[k] = flow[k].y;
  for (int32_t at = 0, j = 0; at < n && j < n;) {
    if (warped[j].x == flow[at].x) {
      flows[at++] = warped[j].y;
    } else if (j + 1 < n && warped[j + 1].x > flow[at].x && warped[j + 1].x > warped[j].x) {
      const tDD &a = warped[j], &b = warped[j + 1];
      flows[at] = a.y + (flow[at].x - a.x) * (b.y - a.y) / (b.x - a.x);
      ++at;
    } else {
      ++j;
    }
  }

  // Step 5: the volume back to what it was.
  for (int32_t k = 0; k < n; ++k) result[k].y = flows[k];
  const double v2 = vog_curve_volume(result.data(), n);
  // A warp that leaves no volume cannot be scaled back: nothing changes.
  if (!(v2 > 0) || !std::isfinite(v1 / v2)) return VOG_ADJUST_REFUSED;
  rescale(result.data(), n, v1 / v2);
  for (int32_t k = 0; k < n; ++k) flow[k].y = result[k].y;
  record->pk_flow2 *= v1 / v2;
  record->pk_time2 = P + s;
  return VOG_ADJUST_DONE;
}

vog_adjust_outcome vog_change_base(tVOG *record, double s, vog_adjust_outcome *peak_back) {
  *peak_back = VOG_ADJUST_REFUSED;
  tDD *flow = record->flowpoly;
  const int32_t n = record->polypairs;
  const double P = record->pk_time2, B = record->bs_time2;
  // Step 1: the peak stays before 0.9 x the new base.
  if (flow == nullptr || n < 2 || !(B > 0) || P >= 0.9 * (B + s)) return VOG_ADJUST_REFUSED;

  // Steps 2 and 3: every time stretched by k; the volumes before and after.
  const double v1 = vog_curve_volume(flow, n);
  const double k = s / B + 1;
  for (int32_t i = 1; i < n; ++i) flow[i].x *= k;
  const double v2 = vog_curve_volume(flow, n);

  // Step 4: the flows rescaled to the volume
  const double ratio = v2 > 0 ? v1 / v2 : 1;
  rescale(flow, n, ratio);
  record->pk_flow2 *= ratio;

  // Step 5: the ordinates are now spaced by the stretched step, which a
  // saved hydrograph places them at and the peak move takes as its least
  // peak time.
  const double moved = s / B * P;
  record->pk_time2 = P * k;
  record->bs_time2 = B + s;
  record->time_interval2 = flow[1].x - flow[0].x;

  // Step 6: the peak back to where it was.
  *peak_back = vog_shift_peak(record, -moved);
  return VOG_ADJUST_DONE;
}

void vog_rebuild_mass(tVOG *record) {
  if (record->flowpoly == nullptr || record->masspoly == nullptr) return;
  mass_from(record->flowpoly, record->polypairs, record->bs_area, record->masspoly);
}

bool vog_adjustments_cancel(const tVOG &record) {
  return compare_doubles(record.pk_time2, record.pk_time, -1) &&
         compare_doubles(record.bs_time2, record.bs_time, -1) &&
         !compare_doubles(record.pk_flow2, record.pk_flow, -1);
}

void vog_restore_curves(tVOG *record) {
  const int32_t n = record->polypairs;
  // Steps 1 and 2: flow and mass from the generated ordinates.
  if (record->flowpoly != nullptr && record->restorepoly != nullptr && n > 0) {
    record->flowpoly[0] = {0, 0};
    for (int32_t i = 1; i < n; ++i) record->flowpoly[i] = record->restorepoly[i];
    vog_rebuild_mass(record);
  }
  // Step 4: the current values back to the generated ones.
  record->time_interval2 = record->time_interval;
  record->pk_flow2 = record->pk_flow;
  record->pk_time2 = record->pk_time;
  record->bs_time2 = record->bs_time;
  record->lg_time2 = record->lg_time;
  record->conc_time2 = record->conc_time;
}
