// Reset and release of the hydrograph library's state.
#include "hydrograph_external.h"
#include "hydrograph_internal.h"

#include <cstdlib>
#include <initializer_list>

// The records the state's pointers refer to, held for the life of the process.
raster_header bhdr, fhdr;
constant_data const_scs_str, const_ta_str, const_dta_str, const_dist_str;
coverage_data cover_scs_str, cover_ta_str, cover_dta_str, cover_dist_str;
maidment_data maid_scs_str, maid_ta_str, maid_dta_str, maid_dist_str;
segmental_data seg_scs_str, seg_ta_str, seg_dta_str, seg_dist_str;

namespace {

template <typename T>
void release(T *&array) {
  free(array);
  array = nullptr;
}

// Step 1: every grid, the trace and every ordinate array.
void release_arrays() {
  release(accum_map);
  release(basin_map);
  release(channel_map_dist);
  release(channel_map_dta);
  release(channel_map_scs);
  release(channel_map_ta);
  release(cover_map);
  release(flow_map);
  release(rain_map);
  release(slope_map);
  release(coord_pairs);
  release(ordinates_dist);
  release(ordinates_dta);
  release(ordinates_scs);
  release(ordinates_ta);
}

// Step 4: the cached maps; the records' other fields keep their values.
void release_caches() {
  for (constant_data *c : {&const_scs_str, &const_ta_str, &const_dta_str, &const_dist_str})
    release(c->time_map);
  for (coverage_data *c : {&cover_scs_str, &cover_ta_str, &cover_dta_str, &cover_dist_str}) {
    release(c->time_map);
    release(c->use_array);
    release(c->vel_factor);
    c->num_uses = 0;
  }
  for (maidment_data *c : {&maid_scs_str, &maid_ta_str, &maid_dta_str, &maid_dist_str})
    release(c->time_map);
  for (segmental_data *c : {&seg_scs_str, &seg_ta_str, &seg_dta_str, &seg_dist_str})
    release(c->time_map);
}

// The header records are initialised on first use (zeroed, a record would
// name descriptor 0 as its open file); afterwards free_raster_header leaves
// them empty.
void empty_headers() {
  static bool ready = false;
  if (!ready) {
    init_raster_header(&bhdr);
    init_raster_header(&fhdr);
    ready = true;
  }
  close_raster_file(&bhdr);
  close_raster_file(&fhdr);
  free_raster_header(&bhdr);
  free_raster_header(&fhdr);
}

}  // namespace

void init_hydrograph_externals(unsigned char option) {
  if (option == GO_INITIALIZE) {
    release_arrays();
    warn_msg[0] = '\n';
    warn_msg[1] = '\0';
    const_scs = &const_scs_str;
    const_ta = &const_ta_str;
    const_dta = &const_dta_str;
    const_dist = &const_dist_str;
    cover_scs = &cover_scs_str;
    cover_ta = &cover_ta_str;
    cover_dta = &cover_dta_str;
    cover_dist = &cover_dist_str;
    maid_scs = &maid_scs_str;
    maid_ta = &maid_ta_str;
    maid_dta = &maid_dta_str;
    maid_dist = &maid_dist_str;
    seg_scs = &seg_scs_str;
    seg_ta = &seg_ta_str;
    seg_dta = &seg_dta_str;
    seg_dist = &seg_dist_str;
    release_caches();
    curve_number = -1;
    number_cells = 0;
    number_pairs = 0;
    rain_ready = 0;
    rain_start = kMostNegative;
    rain_stop = kMostNegative;
    sentinel = 0;
    empty_headers();
    bheader = &bhdr;
    fheader = &fhdr;
    rain_new = 1;
    accum_ndv = kMostNegative;
    rain_ndv = kMostNegative;
    time_ndv = kMostNegative;
    channel_ndv = -128;
  } else if (option == GO_TERMINATE) {
    release_arrays();
    release_caches();
    number_cells = 0;
    number_pairs = 0;
    sentinel = 0;
    empty_headers();
  }
}
