// The hydrograph library's state, defined once: the unit hydrograph
// application's globals object and the hydrograph test support both take it
// from here.
#include "hydrograph_external.h"

raster_header *bheader, *fheader;
int32_t basin_id;
int32_t init_map_row, init_map_column;
int32_t map_rows, map_columns;
int32_t number_of_rows, number_of_columns;
int32_t max_index;
int32_t *basin_map;
int32_t basin_ndv;
int16_t *flow_map;
int16_t flow_ndv;
int32_t dp_row, dp_column, dp_index;
double *accum_map;
double accum_ndv;
int16_t *slope_map;
int16_t slope_ndv;
int32_t *cover_map;
int8_t *channel_map_scs, *channel_map_ta, *channel_map_dta, *channel_map_dist;
int8_t channel_ndv;
double time_ndv;
double *coord_pairs;
int32_t number_pairs;
int32_t number_cells;
double *ordinates_scs, *ordinates_ta, *ordinates_dta, *ordinates_dist;
char warn_msg[4096];
constant_data *const_scs, *const_ta, *const_dta, *const_dist;
coverage_data *cover_scs, *cover_ta, *cover_dta, *cover_dist;
maidment_data *maid_scs, *maid_ta, *maid_dta, *maid_dist;
segmental_data *seg_scs, *seg_ta, *seg_dta, *seg_dist;
int8_t sentinel;
double *rain_map;
double rain_ndv, rain_start, rain_stop;
int8_t rain_new, rain_ready;
double curve_number;
