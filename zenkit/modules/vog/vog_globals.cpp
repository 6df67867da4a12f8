// The unit hydrograph application's state, defined once for the program,
// its tests and its benchmarks; the vog_globals object library adds the
// hydrograph library's state (hydrograph/support/hydrograph_globals.cpp).
// Start values are set again by vog_reset_state.
#include "hydrograph_external.h"
#include "vog.h"

ADDR application;
char *progpath;
char *config_extn, *colors_extn, *config_file;
char *vog_datapath;
char *vog_table_name;
char *vog_rfc_name;
int vog_display_units = 'E';
int vog_display_radix = 60;
double vog_dialog_hght = 0.4, vog_dialog_wdth = 0.5;
Boolean vog_bAutoclear = True;
double vog_vel_constant, vog_vel_mean, vog_vel_land_ch, vog_vel_flow_ol, vog_vel_flow_sw,
    vog_vel_flow_ch, vog_overland;
double vog_vel_lc[7];
double vog_overland_distance_max = 100.0;
double aspect_no_data_value, dem_no_data_value, flowacc_no_data_value, landuse_no_data_value,
    slope_no_data_value;
Boolean basin_layer_is_opened;
char *opened_basin_layer_2b;
char *vog_opened_basin_layer;
int32_t vog_basin_layer_index;
int32_t vog_opened_basin_id;
double vog_basin_area;
double vog_channel_accumulation = -1;
Boolean any_method_in_use;
Boolean method_in_use[VOG_WINDOWS];
ADDR method_dialog[VOG_WINDOWS];
char vog_rivers_vector_path[256];
char *selected_hydrograph;
int interval_duration = 1, export_units = 1;
ADDR velocity_dialog_id, kfactors_dialog_id, query_rasters_dialog_id, open_hydro_dialog_id;
Boolean query_rasters_filled;
int drawn_raster;
int selected_vector_layer, selected_vector_color, selected_point_layer, selected_point_color,
    colorbox_id;
Boolean display_rescale_yes, display_legend_yes;
char *english_help, *spanish_help;
vector_header vog_b_header;
raster_header vog_s_header;
tVOG vog_data[VOG_WINDOWS];
vog_table_record_tg vog_table_record[VOG_WINDOWS];
