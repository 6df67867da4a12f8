// The hydrograph library's working state: process-wide, describing one
// prepared basin.  Defined once, by the unit hydrograph application's main
// file (the tests define it in their support).  Grids cover the basin's
// window plus a border of one cell, row by row from north to south; cell
// (i, j) has index i * number_of_columns + j.  Every array belongs to the
// library: the operation that produces it releases the previous one, and
// every release clears the variable.
#ifndef ORVEN_HYDROGRAPH_EXTERNAL_H
#define ORVEN_HYDROGRAPH_EXTERNAL_H

#include "common_external.h"
#include "hydrograph_include.h"

extern raster_header *bheader;  // basin-number raster (the library's own record)
extern raster_header *fheader;  // flow-direction raster (the library's own record)

extern int32_t basin_id;
extern int32_t init_map_row, init_map_column;
extern int32_t map_rows, map_columns;
extern int32_t number_of_rows, number_of_columns;
extern int32_t max_index;

extern int32_t *basin_map;
extern int32_t basin_ndv;
extern int16_t *flow_map;
extern int16_t flow_ndv;
extern int32_t dp_row, dp_column, dp_index;
extern double *accum_map;  // square kilometres draining into each cell
extern double accum_ndv;
extern int16_t *slope_map;  // percent, flat cells graded
extern int16_t slope_ndv;
extern int32_t *cover_map;
extern int8_t *channel_map_scs, *channel_map_ta, *channel_map_dta, *channel_map_dist;
extern int8_t channel_ndv;
extern double time_ndv;

// The last traced flow path: number_pairs longitude/latitude pairs
extern double *coord_pairs;
extern int32_t number_pairs;
extern int32_t number_cells;

extern double *ordinates_scs, *ordinates_ta, *ordinates_dta, *ordinates_dist;
extern char warn_msg[4096];

extern constant_data *const_scs, *const_ta, *const_dta, *const_dist;
extern coverage_data *cover_scs, *cover_ta, *cover_dta, *cover_dist;
extern maidment_data *maid_scs, *maid_ta, *maid_dta, *maid_dist;
extern segmental_data *seg_scs, *seg_ta, *seg_dta, *seg_dist;

// Preparation steps completed for the current basin (0 to 4)
extern int8_t sentinel;

// Kept for the rainfall-driven methods; no operation of this system reads them.
extern double *rain_map;
extern double rain_ndv, rain_start, rain_stop;
extern int8_t rain_new, rain_ready;
extern double curve_number;

#endif
