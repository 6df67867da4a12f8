// The generate step's computation: the hydrograph computation asked for a
// travel-time map and for the ordinates of the window's method, and the
// results and curves put into the window's record.  The basin was prepared
// when it was selected; the computation reports its own failures.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hydrograph_external.h"
#include "vog_method_window.h"

namespace {

// What the computation hands back.
struct ordinates_out {
  int32_t count = 0;
  double *pairs = nullptr;  // the computation's own (time, flow) pairs
  double peak_time = 0, peak_flow = 0, base_time = 0, lag_time = 0;
  double conc_time = 0;
  char *warning = nullptr;
};

const char *report_name(const tVOG *record) {
  static const char *const names[VOG_WINDOWS] = {"ref_generate", "scs_generate", "cta_generate",
                                                 "dta_generate", "fdm_generate"};
  const int m = record->gui_method;
  return m >= 0 && m < VOG_WINDOWS ? names[m] : "scs_generate";
}

// Step 4: the slot's channel map from the rivers layer or the accumulation.
Boolean channel_network(const tVOG *record, int8_t percent, Widget parent) {
  vector_header rivers;
  init_vector_header(&rivers);
  if (record->rivers == nullptr || !read_vector_header(record->rivers, &rivers)) {
    free_vector_header(&rivers);
    return False;
  }
  const Boolean made =
      map_channel(static_cast<int8_t>(record->vog_method), &rivers, percent, parent);
  free_vector_header(&rivers);
  return made;
}

// Step 5: the travel-time map of the velocity method; the longest time.
Boolean travel_time_map(tVOG *record, int8_t percent, Widget parent, double *longest) {
  const int8_t slot = static_cast<int8_t>(record->vog_method);
  switch (record->vel_method) {
    case 1:
      return constant_time(slot, record->vel_constant, longest, parent);
    case 2: {
      raster_header cover;
      init_raster_header(&cover);
      if (!read_raster_header(record->landcover, &cover)) {
        free_raster_header(&cover);
        return False;
      }
      const Boolean made = landcover_time(slot, percent, &cover, record->no_of_uses, record->use_lc,
                                          record->vel_lc, record->vel_land_ch, longest, parent);
      free_raster_header(&cover);
      return made;
    }
    case 3:
      return segmental_time(slot, percent, record->overland, record->vel_flow_ol,
                            record->vel_flow_sw, record->vel_flow_ch, longest, parent);
    default:
      return maidment_time(slot, record->vel_mean, longest, parent);
  }
}

// Step 6: the ordinates of the window's method on the time map.
Boolean method_ordinates(const tVOG *record, double longest, Widget parent, ordinates_out *out) {
  const int8_t shape = record->shape, kind = static_cast<int8_t>(record->vel_method - 1);
  out->conc_time = longest;
  out->lag_time = 0.6 * longest;
  switch (record->gui_method) {
    case 1:
      return segmental_vog(shape, record->duration, record->coefficient, longest, &out->count,
                           &out->pairs, &out->peak_time, &out->peak_flow, &out->base_time,
                           &out->lag_time, parent);
    case 2:
      return time_area_vog(kind, record->duration, record->R_factor, longest, &out->count,
                           &out->pairs, &out->peak_time, &out->peak_flow, &out->base_time,
                           &out->warning, parent);
    case 3:
      return dist_time_area_vog(kind, record->duration, record->R_factor, longest, &out->count,
                                &out->pairs, &out->peak_time, &out->peak_flow, &out->base_time,
                                &out->warning, parent);
    default: {
      // The sub-intervals travel as a 16-bit number; larger counts are held
      // to its range rather than wrapped.
      const int32_t segments = record->segments;
      const int16_t sub = static_cast<int16_t>(segments > INT16_MAX   ? INT16_MAX
                                               : segments < INT16_MIN ? INT16_MIN
                                                                      : segments);
      return distributed_vog(kind, record->duration, record->R_factor, record->time_interval_2, sub,
                             longest, &out->count, &out->pairs, &out->peak_time, &out->peak_flow,
                             &out->base_time, parent);
    }
  }
}

// Step 8: the generated, current and mass curves from the ordinates.
Boolean make_curves(tVOG *record, const ordinates_out &out, ADDR window) {
  for (tDD **curve : {&record->flowpoly, &record->restorepoly, &record->masspoly}) {
    free(*curve);
    *curve = nullptr;
  }
  const int32_t n = out.count;
  if (n <= 0) return True;
  tDD *flow = static_cast<tDD *>(malloc(sizeof(tDD) * n));
  tDD *restore = static_cast<tDD *>(malloc(sizeof(tDD) * n));
  tDD *mass = static_cast<tDD *>(malloc(sizeof(tDD) * n));
  if (flow == nullptr || restore == nullptr || mass == nullptr) {
    xerror(window, report_name(record), "Out of Memory");
    free(flow);
    free(restore);
    free(mass);
    record->polypairs = 0;
    return False;
  }
  for (int32_t i = 0; i < n; ++i) flow[i] = restore[i] = {out.pairs[2 * i], out.pairs[2 * i + 1]};
  vog_mass_curve(flow, n, record->bs_area, mass);
  record->flowpoly = flow;
  record->restorepoly = restore;
  record->masspoly = mass;
  return True;
}

}  // namespace

Boolean vog_generate_hydrograph(tVOG *record, Widget parent, ADDR window, const char **warnings) {
  const char *name = report_name(record);
  *warnings = nullptr;
  // A basin without area would make the channel percentage and the mass
  // curve divide by zero: nothing is asked of the computation.
  if (!(record->bs_area > 0) || !std::isfinite(record->bs_area)) {
    xerror(window, name, "Basin area is 0: no unit hydrograph can be made");
    return False;
  }
  ordinates_out out;
  const Boolean regression = record->gui_method == 1 && record->sub_method == 1;
  if (regression) {
    // Step 3: the SCS regression needs no travel-time map.
    if (!scs_vog(record->shape, record->duration, record->coefficient, record->curvenumber,
                 &out.count, &out.pairs, &out.peak_time, &out.peak_flow, &out.base_time,
                 &out.lag_time, parent))
      return False;
    out.conc_time = out.lag_time / 0.6;
  } else {
    if (record->vel_method < 1 || record->vel_method > 4) {
      xerror(window, name, "Case Value Not in Range");
      return False;
    }
    if (record->vel_method == 2 && record->landcover == nullptr) {
      xerror(window, name, "Missing Landcover Layer");
      return False;
    }
    // Step 4: channels, for the land-cover and flow-type velocities
    const int8_t percent =
        vog_channel_percent(record->chan_optn, record->channaccum, record->bs_area);
    if ((record->vel_method == 2 || record->vel_method == 3) &&
        !channel_network(record, percent, parent))
      return False;
    // Step 5: the travel-time map
    double longest = 0;
    if (!travel_time_map(record, percent, parent, &longest)) return False;
    // Step 6: the ordinates
    if (!method_ordinates(record, longest, parent, &out)) return False;
    if (out.warning != nullptr && out.warning[0] != '\0') *warnings = out.warning;
  }

  // Step 7: the results, as generated and as current
  record->pk_time = record->pk_time2 = out.peak_time;
  record->pk_flow = record->pk_flow2 = out.peak_flow;
  record->bs_time = record->bs_time2 = out.base_time;
  record->lg_time = record->lg_time2 = out.lag_time;
  record->conc_time = record->conc_time2 = out.conc_time;
  record->polypairs = out.count;

  // Step 8: the curves
  if (!make_curves(record, out, window)) return False;

  // Step 9 (its record part): the ordinate interval
  const double step = out.count >= 2 ? out.pairs[2] - out.pairs[0] : 0;
  record->time_interval = record->time_interval2 = step;
  return True;
}
