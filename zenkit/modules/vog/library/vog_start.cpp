// Start-up of the unit hydrograph application: the state's start values,
// the configuration file and its keys in their fixed order, the colours,
// the layer table, the menubar, the realised main window, the help files,
// the first map extent and the rasters' no-data values.
#include <cstdio>
#include <cstring>

#include "common_system.h"
#include "hydrograph_external.h"
#include "hydrograph_store.h"
#include "vog.h"

namespace {

// Configuration look-ups take writable texts.
const char *config_text(const char *key, const char *default_value) {
  char name[32];
  snprintf(name, sizeof name, "%s", key);
  return get_config(application, name, const_cast<char *>(default_value));
}

double config_number(const char *key, const char *default_value) {
  return str_to_double(config_text(key, default_value));
}

// Replaces a state text by a copy of `value` (none for none).
void keep_text(char **field, const char *value) {
  char *copy = value != nullptr ? str_new(value) : nullptr;
  str_free(*field);
  *field = copy;
}

// Step 3: the configuration file "karvel" with the configuration extension,
// searched from the working directory.
int find_configuration(void) {
  char *directory = str_new(progpath);
  if (const char *missing = find_path(&directory, "karvel", config_extn)) {
    printf("%s", missing);
    fflush(stdout);
    str_free(directory);
    return 2;
  }
  char path[ORVEN_PATH_SIZE];
  int32_t combined = combine_filename(path, directory, "karvel", config_extn);
  // DATAPATH defaults to the directory where the configuration was found.
  keep_text(&vog_datapath, directory);
  str_free(directory);
  if (combined != 0) return 3;
  keep_text(&config_file, path);
  return init_config(application, config_file) ? 0 : 3;
}

// Step 5: trace, database, schema, table name and window size.
int database_and_size(void) {
  if (config_text("TRACEON", nullptr) != nullptr) {
    set_application_data(application, "TRACE", "ON");
    set_xerror(application, "TRACEON");
  }
  if (set_application_data(application, "DATABASE", config_text("DATABASE", "orven")) != 0)
    return 11;
  if (const char *schema = config_text("SCHEMA", nullptr))
    set_application_data(application, "SCHEMA", schema);
  keep_text(&vog_table_name, config_text("TABLENAME", "hydrograph"));
  if (set_application_data(application, "HGHT", config_text("STARTHEIGHT", "0.7")) != 0) return 12;
  if (set_application_data(application, "WDTH", config_text("STARTWIDTH", "0.7")) != 0) return 12;
  return 0;
}

// Step 7: data path, forecast centre, units, radix and the viewer's keys.
int display_settings(void) {
  const char *datapath = config_text("DATAPATH", nullptr);
  if (datapath != nullptr) keep_text(&vog_datapath, datapath);
  const char *rfc = config_text("RFC", nullptr);
  if (rfc == nullptr) return 9;
  char *copy = str_new(rfc);
  if (copy == nullptr) return 10;
  str_free(vog_rfc_name);
  vog_rfc_name = copy;

  vog_display_units = vog_units_of(config_text("UNITS", "M"));
  const char units[2] = {static_cast<char>(vog_display_units), '\0'};
  set_application_data(application, "UNITS", units);
  vog_display_radix = vog_radix_of(config_text("RADIX", "60"));
  set_application_data(application, "RADIX", vog_display_radix == 10 ? "10" : "60");

  const char *rescale = config_text("RESCALE", "No");
  set_vog_viewer(application, "RESCALE", "RESCALE", "No");
  display_rescale_yes = rescale != nullptr && (rescale[0] == 'Y' || rescale[0] == 'y');
  set_viewer_data(application, "LEGEND", "RIGHT");
  const char *legend = config_text("LEGEND", "HIDE");
  set_vog_viewer(application, "LEGEND", "LEGEND", "HIDE");
  display_legend_yes = legend != nullptr && legend[0] != 'H';
  set_vog_viewer(application, "ZOOMFACTOR", "ZOOMFACTOR", "2.0");
  // A universe that is not one (an axis inverted, narrower than the map
  // shows, or with a key that is no finite number) would show a strip of
  // no width: refused, naming the keys.
  const char *refusal =
      universe_refusal(application, config_text("MAXX", nullptr), config_text("MAXY", nullptr),
                       config_text("MINX", nullptr), config_text("MINY", nullptr));
  if (refusal[0] != '\0') {
    printf("%s", refusal);
    fflush(stdout);
    return 13;
  }
  for (const char *key : {"MAXX", "MAXY", "MINX", "MINY"})
    set_vog_viewer(application, key, key, nullptr);
  return 0;
}

// Step 12: one help file, searched from *directory (which the search moves
// to where it found the file); its full path, or the working directory's
// when it was not found.  False when it was not found.
bool find_help(const char *key, const char *default_name, char **directory, char **help) {
  const char *value = config_text(key, default_name);
  char name[ORVEN_PATH_SIZE] = "", extension[ORVEN_PATH_SIZE] = "";
  char path[ORVEN_PATH_SIZE] = "";
  bool found = false;
  if (value != nullptr && split_filename(value, nullptr, name, extension) == 0) {
    found = find_path(directory, name, extension) == nullptr;
    if (combine_filename(path, found ? *directory : progpath, name, extension) != 0) path[0] = '\0';
  }
  keep_text(help, path);
  return found;
}

void help_files(void) {
  char *directory = str_new(progpath);
  if (!find_help("VOGHELP", "vog.hlp", &directory, &english_help))
    vog_menu_sensitive(VOG_MENU_HELP, False);
  if (!find_help("SPANISHVOGHELP", "vog.hlp.e", &directory, &spanish_help))
    vog_menu_sensitive(VOG_MENU_HELP_ESPANOL, False);
  str_free(directory);
}

// NORTH, EAST, WEST and SOUTH as a box; a key without a value takes its
// default.
tNEWS configured_extent(void) {
  auto edge = [](const char *key, const char *default_value) {
    const char *value = config_text(key, default_value);
    return str_to_double(value != nullptr ? value : default_value);
  };
  return {edge("NORTH", "54.0"), edge("EAST", "-66.0"), edge("WEST", "-125.0"),
          edge("SOUTH", "24.0")};
}

// Step 13: the forecast centre's outline, or the configured extent when the
// RFC Boundaries layer is missing or unreadable.  A box the map cannot open
// on (a point, a line, an inverted box, or one outside the universe) would
// be one point on the map: the universe instead.  A centre that is not
// found leaves the view as the viewer set it.
void first_extent(void) {
  const int32_t rfcs = vog_layer(VOG_RFCS);
  const char *path = rfcs != 0 ? get_layer_data(application, rfcs, "V") : nullptr;
  vector_header header;
  init_vector_header(&header);
  if (path != nullptr && read_vector_header(path, &header)) {
    char name[ORVEN_NAME_SIZE];
    snprintf(name, sizeof name, "%s", vog_rfc_name);
    int32_t id = 0;
    Widget *top = get_window_widget_ptr(application, "T");
    if (get_vector_id(0, &header, name, &id, top != nullptr ? *top : nullptr))
      zoom_first_view(application, rfcs, id, nullptr);
    free_vector_header(&header);
    return;
  }
  free_vector_header(&header);
  const tNEWS configured = configured_extent();
  zoom_first_view(application, 0, 0, &configured);
}

double no_data_of(int row) {
  const int32_t layer = vog_layer(row);
  return layer != 0 ? get_layer_double(application, layer, "DATA") : 0;
}

// Step 15: window size of the hydrograph windows, velocities, K-factors.
void velocity_settings(void) {
  vog_dialog_hght = config_number("VOGHEIGHT", "0.3");
  vog_dialog_wdth = config_number("VOGWIDTH", "0.4");
  vog_vel_constant = config_number("VOGCONSTANTVELOCITY", "1.00");
  vog_vel_land_ch = config_number("VOGLANDCHANNELK", "2.10");
  vog_vel_flow_ol = config_number("VOGFLOWOVERLANDK", "0.48");
  vog_vel_flow_sw = config_number("VOGFLOWSWALEK", "1.20");
  vog_vel_flow_ch = config_number("VOGFLOWCHANNELK", "2.10");
  vog_vel_mean = config_number("VOGMEANVELOCITY", "1.00");
  vog_overland = config_number("VOGOVERLAND", "50.0");
  static const char *const kfactors[7][2] = {
      {"VOGKFACFORESTED", "0.25"},   {"VOGKFACFALLOW", "0.50"},   {"VOGKFACPASTURE", "0.70"},
      {"VOGKFACCULTIVATED", "0.90"}, {"VOGKFACUNTILLED", "1.00"}, {"VOGKFACGRASSED", "1.50"},
      {"VOGKFACPAVED", "2.00"}};
  for (int k = 0; k < 7; ++k) vog_vel_lc[k] = config_number(kfactors[k][0], kfactors[k][1]);
}

}  // namespace

int vog_units_of(const char *text) {
  return text != nullptr && (text[0] == 'E' || text[0] == 'e') ? 'E' : 'M';
}

int vog_radix_of(const char *text) {
  return text != nullptr && text[0] == '1' ? 10 : 60;
}

void set_vog_viewer(ADDR window, const char *key, const char *viewer_key,
                    const char *default_value) {
  char name[32];
  snprintf(name, sizeof name, "%s", key);
  const char *value = get_config(window, name, const_cast<char *>(default_value));
  if (value != nullptr) set_viewer_data(window, viewer_key, value);
}

void vog_reset_state(void) {
  for (char **text : {&progpath, &config_extn, &colors_extn, &config_file, &vog_datapath,
                      &vog_table_name, &vog_rfc_name, &opened_basin_layer_2b,
                      &vog_opened_basin_layer, &selected_hydrograph, &english_help, &spanish_help})
    *text = str_free(*text);
  application = nullptr;
  vog_display_units = 'E';
  vog_display_radix = 60;
  vog_dialog_hght = 0.4;
  vog_dialog_wdth = 0.5;
  vog_bAutoclear = True;
  vog_vel_constant = vog_vel_mean = vog_vel_land_ch = vog_vel_flow_ol = vog_vel_flow_sw =
      vog_vel_flow_ch = vog_overland = 0;
  for (double &k : vog_vel_lc) k = 0;
  vog_overland_distance_max = 100.0;
  aspect_no_data_value = dem_no_data_value = flowacc_no_data_value = landuse_no_data_value =
      slope_no_data_value = 0;
  basin_layer_is_opened = False;
  vog_basin_layer_index = 0;
  vog_opened_basin_id = 0;
  vog_basin_area = 0;
  vog_channel_accumulation = -1;
  any_method_in_use = False;
  for (int k = 0; k < VOG_WINDOWS; ++k) {
    method_in_use[k] = False;
    method_dialog[k] = nullptr;
    vog_window_release(k);
    memset(&vog_table_record[k], 0, sizeof vog_table_record[k]);
  }
  vog_rivers_vector_path[0] = '\0';
  interval_duration = 1;
  export_units = 1;  // metric, as the export dialog's units box starts
  velocity_dialog_id = kfactors_dialog_id = query_rasters_dialog_id = open_hydro_dialog_id =
      nullptr;
  query_rasters_filled = False;
  drawn_raster = 0;
  selected_vector_layer = selected_vector_color = selected_point_layer = selected_point_color =
      colorbox_id = 0;
  display_rescale_yes = display_legend_yes = False;
  coord_format.dms = 1;
  free_vector_header(&vog_b_header);
  free_raster_header(&vog_s_header);
  vog_features_reset();
  vog_forget_open_dialog();
  vog_pick_pending = False;
}

int vog_start(int argc, char **argv) {
  // Step 1: the state's start values.
  vog_reset_state();

  // Step 2: the application and its main window.
  application = init_application(nullptr, vog_program_name, argc, argv);
  if (application == nullptr) return 1;
  keep_text(&progpath, get_program_info(application, "WORK"));

  // Step 3: options and the configuration file.
  keep_text(&colors_extn, get_command(application, "a", nullptr));
  char cfg[] = "cfg";
  keep_text(&config_extn, get_command(application, "c", cfg));
  if (int status = find_configuration()) return status;

  // Step 4: the main window's events.
  static char close_data[] = "x", focus_data[] = "f", start_data[] = "1";
  set_window_call(application, "CLOSE", main_cb, close_data);
  set_window_call(application, "FOCUS", main_cb, focus_data);
  set_window_call(application, "START", main_cb, start_data);

  // Step 5: trace, database, table name, window size.
  if (int status = database_and_size()) return status;

  // Step 6: colours, left by the launcher or from the configuration.
  if (colors_extn != nullptr) {
    if (read_color_info(application, colors_extn) != 0) return 4;
  } else if (read_color_config(application) != 0) {
    return 5;
  }

  // Step 7: data path, forecast centre, units, radix, viewer.
  if (int status = display_settings()) return status;
  // The working files of this session carry its tag; those that a killed
  // vog left in the scratch directory, beside the hydrographs in the data
  // path, or wherever its session recorded, are cleared here, never a live
  // one's.
  // A killed vog's save held between its file and its commit is judged
  // first, by the database, so that no cleaner takes the old file's second
  // name while the old row may still need it.
  vog_settle_saves();
  clear_gone_sessions_in(vog_datapath != nullptr ? vog_datapath : ".");
  scratch_session_start();

  // Step 8: the layer table.
  vog_layers_from_config(application);
  add_layers(application, glays);

  // Step 9: the basin layer to open when the window starts.
  keep_text(&opened_basin_layer_2b, config_text("BASINS", nullptr));

  // Step 10: menubar and realisation.
  if (add_menubar(application, menu_cb, menulist) == 0) return 6;
  if (make_application(application) != 0) return 7;
  vog_realised = True;

  // Step 11: library messages over the main window.
  Widget *top = get_window_widget_ptr(application, "T");
  user_msg.top = user_msg.parent = top != nullptr ? *top : nullptr;

  // Step 12: help files.
  help_files();

  // Step 13: the first map extent.
  first_extent();

  // Step 14: no-data values of the rasters the query dialog reads.
  aspect_no_data_value = no_data_of(VOG_ASPECTS);
  dem_no_data_value = no_data_of(VOG_ELEVATIONS);
  flowacc_no_data_value = no_data_of(VOG_ACCUMULATIONS);
  landuse_no_data_value = no_data_of(VOG_LANDUSE);
  slope_no_data_value = no_data_of(VOG_SLOPES);

  // Step 15: hydrograph windows and velocity defaults.
  velocity_settings();

  // Step 16: no user data on the main window; the loop is the caller's.
  set_window_data(application, "USERDATA", nullptr);
  return 0;
}
