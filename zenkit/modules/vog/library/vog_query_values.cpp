// What a hydrograph window's Query, Details and Options dialogs show: the
// values at a picked time, the characteristic times and the interval rows,
// as texts in the display units.
#include <cmath>
#include <cstdio>

#include "vog_window_tools.h"

namespace {

std::string format(const char *form, double value) {
  char text[64];
  snprintf(text, sizeof text, form, value);
  return text;
}

}  // namespace

const int vog_export_intervals[8] = {1, 2, 3, 4, 6, 8, 12, 24};

double vog_flow_factor(int units) {
  return units == 'E' ? ZENKIT_CFS_PER_CMS : 1.0;
}

const char *vog_flow_unit(int units) {
  return units == 'E' ? "cfs" : "m3/s";
}

const char *vog_area_unit(int units) {
  return units == 'E' ? "sq mi" : "sq km";
}

const char *vog_query_error_text(vog_query_outcome outcome) {
  switch (outcome) {
    case VOG_QUERY_ERROR1:
      return "Data Error1";
    case VOG_QUERY_ERROR2:
      return "Data Error2";
    case VOG_QUERY_ERROR3:
      return "Data Error3";
    default:
      return nullptr;
  }
}

vog_query_outcome vog_query_at(const tDD *flow, const tDD *mass, int32_t n, double t,
                               double *flow_out, double *mass_out) {
  // Step 1: outside the ordinates' times there is nothing to read.
  if (flow == nullptr || n < 1 || !(t >= flow[0].x) || !(t <= flow[n - 1].x))
    return VOG_QUERY_OUTSIDE;
  // Step 2: the ordinate at or before t, and the fraction of a step after it.
  if (n < 2) return VOG_QUERY_ERROR1;
  const double d = flow[1].x - flow[0].x;
  if (!(d > 0)) return VOG_QUERY_ERROR1;
  const double position = std::trunc((t - flow[0].x) / d);
  if (position < 0 || position > n - 1) return VOG_QUERY_ERROR2;
  const int32_t i = static_cast<int32_t>(position);
  const double f = (t - flow[i].x) / d;
  if (f > 0 && i >= n - 1) return VOG_QUERY_ERROR3;
  // Step 3: at the last ordinate its own values, nothing read after it.
  if (i >= n - 1) {
    *flow_out = flow[i].y;
    *mass_out = mass != nullptr ? mass[i].y : 0;
    return VOG_QUERY_VALUE;
  }
  *flow_out = flow[i].y + (flow[i + 1].y - flow[i].y) * f;
  *mass_out = mass != nullptr ? mass[i].y + (mass[i + 1].y - mass[i].y) * f : 0;
  return VOG_QUERY_VALUE;
}

vog_query_texts vog_query_row_texts(const tVOG &record, int units) {
  vog_query_texts texts;
  if (!record.is_generated) return texts;
  texts.mass = format("%7.2f", record.que_mass);
  texts.flow = format("%7.1f", record.que_flow * vog_flow_factor(units));
  texts.time = format("%7.2f", record.que_time);
  return texts;
}

std::vector<std::string> vog_details_row_texts(const tVOG &record, int units, bool reference) {
  const bool present = record.is_generated;
  // The fully distributed method gives no concentration or lag time; the
  // reference window shows them for every method.
  const bool times = present && (reference || record.gui_method != 4);
  std::vector<std::string> rows;
  if (reference) rows.push_back(present ? format("%4.2f", record.duration) : "");
  rows.push_back(times ? format("%4.2f", record.conc_time2) : "");
  rows.push_back(present ? format("%4.2f", record.bs_time2) : "");
  rows.push_back(times ? format("%4.2f", record.lg_time2) : "");
  rows.push_back(present ? format("%4.2f", record.pk_time2) : "");
  rows.push_back(present ? format("%5.1f", record.pk_flow2 * vog_flow_factor(units)) : "");
  rows.push_back(
      format("%4.2f", record.bs_area * (units == 'E' ? ZENKIT_SQ_MILES_PER_SQ_KM : 1.0)));
  return rows;
}

int vog_interval_row(int interval) {
  for (int row = 0; row < 8; ++row)
    if (vog_export_intervals[row] == interval) return row + 1;
  return 0;
}
