// Records and operations of the hydrograph library: one basin prepared on
// grids (basin check, routing over edited areas, flow accumulation, grading
// of flat areas), then travel-time maps and unit-hydrograph ordinates.
//
// Widths: the library's "long" is int32_t, "short" int16_t, "char" a signed
// byte (int8_t), as in the state of hydrograph_external.h.
#ifndef ORVEN_HYDROGRAPH_INCLUDE_H
#define ORVEN_HYDROGRAPH_INCLUDE_H

#include "common_include.h"

// ---------------------------------------------------------------------------
// Time-map caches, one record of each kind per method slot
// ---------------------------------------------------------------------------
typedef struct constant_data_structure {
  double longest_time;  // hours
  double *time_map;     // one time per grid cell, time_ndv outside the basin; none: no cache
  double velocity;      // the velocity the map was built with
} constant_data;

typedef struct coverage_data_structure {
  int8_t dp_percent;  // channel threshold in percent
  double longest_time;
  double *time_map;
  int32_t num_uses;    // entries of the two arrays below
  int32_t *use_array;  // land-use codes
  double *vel_factor;  // velocity factor of each land-use code
} coverage_data;

typedef struct maidment_data_structure {
  double longest_time;
  double mean_velocity;
  double *time_map;
} maidment_data;

typedef struct segmental_data_structure {
  double divide_dist;
  int8_t dp_percent;
  double longest_time;
  double *time_map;
  double vel_factor_ch;
  double vel_factor_ol;
  double vel_factor_sw;
} segmental_data;

// Method slots of the time-map operations (vog_method)
enum { VOG_SCS = 0, VOG_TA = 1, VOG_DTA = 2, VOG_DIST = 3 };

// Destinations of routed_distance
enum {
  ROUTE_DISCHARGE_POINT = 1,
  ROUTE_LEFT_BASIN = 2,
  ROUTE_NO_OUTFLOW = 3,
  ROUTE_START_NO_DIRECTION = 4,
  ROUTE_FLOWS_BACK = 5,
  ROUTE_NOT_A_CODE = 99
};

// --- init_hydrograph_externals.cpp ---
// GO_INITIALIZE resets the state for a new basin, GO_TERMINATE releases it;
// any other option does nothing.
void init_hydrograph_externals(unsigned char option);

// --- check_basin.cpp ---
Boolean check_basin(vector_header *vheader, int32_t basin_obj_id, Widget parent_widget);

// --- routed_distance.cpp ---
Boolean routed_distance_01(int8_t direction, int8_t upstream, double *lon, double *lat);
Boolean routed_distance(unsigned char compute_distance, unsigned char trace_path,
                        int32_t start_column, int32_t start_row, int8_t *destination,
                        double *path_distance, Widget parent_widget);

// --- route_edited_areas.cpp ---
Boolean route_edited_areas(vector_header *vheader, Widget parent_widget);

// --- generate_accumulation.cpp ---
Boolean generate_accumulation(vector_header *vheader, Widget parent_widget);

// --- grade_flat_areas.cpp ---
Boolean grade_flat_areas(raster_header *slope_header, int16_t default_slope, Widget parent_widget);

// --- constant_time.cpp ---
Boolean constant_time(int8_t vog_method, double velocity, double *longest_time,
                      Widget parent_widget);

// --- maidment_time.cpp ---
Boolean maidment_time(int8_t vog_method, double mean_velocity, double *longest_time,
                      Widget parent_widget);

// --- map_channel.cpp ---
// dp_percent: -1 for the river arcs of RF1_header, else 0 to 100.
Boolean map_channel(int8_t vog_method, vector_header *RF1_header, int8_t dp_percent,
                    Widget parent_widget);

// --- landcover_time.cpp ---
// The land-use grid of the basin (cover_map) from a read, not open, raster.
Boolean map_landcover(raster_header *rheader, Widget parent_widget);
// K-factors in feet per second; dp_percent -1 to 100 as the slot's channels.
Boolean landcover_time(int8_t vog_method, int8_t dp_percent, raster_header *lc_header,
                       int32_t num_uses, int32_t *use_array, double *vel_factor,
                       double ch_vel_factor, double *longest_time, Widget parent_widget);

// --- segmental_time.cpp ---
// Overland for divide_dist metres, then swale, then channel flow.
Boolean segmental_time(int8_t vog_method, int8_t dp_percent, double divide_dist,
                       double vel_factor_ol, double vel_factor_sw, double vel_factor_ch,
                       double *longest_time, Widget parent_widget);

// ---------------------------------------------------------------------------
// Unit-hydrograph ordinates: (time in hours, flow in cubic metres per second
// for one inch of runoff) pairs, pair 0 = (0, 0), held by the library in the
// operation's slot until its next call; callers copy and never release them.
// ---------------------------------------------------------------------------

// --- scs_vog.cpp ---
// shape 0 triangular, else gamma-function; lag from the SCS lag equation.
Boolean scs_vog(int8_t shape, double duration, double coefficient, double curve_number,
                int32_t *number_ords, double **ordinates, double *peak_time, double *peak_flow,
                double *base_time, double *lag_time, Widget parent_widget);

// --- segmental_vog.cpp ---
// As scs_vog with the lag 0.6 times the longest travel time (same slot).
Boolean segmental_vog(int8_t shape, double duration, double coefficient, double longest_time,
                      int32_t *number_ords, double **ordinates, double *peak_time,
                      double *peak_flow, double *base_time, double *lag_time, Widget parent_widget);

// --- time_area_vog.cpp ---
// vel_method 0 constant velocity, 1 land cover, 2 segmental, 3 slope and
// accumulation.  warning_msg: NULL, or warn_msg holding this call's warnings.
Boolean time_area_vog(int8_t vel_method, double duration, double R_factor, double longest_time,
                      int32_t *number_ords, double **ordinates, double *peak_time,
                      double *peak_flow, double *base_time, char **warning_msg,
                      Widget parent_widget);

// --- dist_time_area_vog.cpp ---
Boolean dist_time_area_vog(int8_t vel_method, double duration, double R_factor, double longest_time,
                           int32_t *number_ords, double **ordinates, double *peak_time,
                           double *peak_flow, double *base_time, char **warning_msg,
                           Widget parent_widget);

// --- distributed_vog.cpp ---
// longest_time is accepted and not used.
Boolean distributed_vog(int8_t vel_method, double duration, double R_factor, double time_interval,
                        int16_t sub_intervals, double longest_time, int32_t *number_ords,
                        double **ordinates, double *peak_time, double *peak_flow, double *base_time,
                        Widget parent_widget);

#endif
