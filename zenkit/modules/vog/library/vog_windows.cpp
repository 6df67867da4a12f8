// The hydrograph windows: the reference window (record 0) and the method
// window template made four times (records 1 to 4, prefixes "SCS", "CTA",
// "DTA", "FDM").  Each window is a graph window that carries its record as
// user data; its close ends the method through vog_end.  The windows' menus,
// dialogs and graphs are built on these entries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vog.h"

namespace {

const char *const prefixes[VOG_WINDOWS] = {"REF", "SCS", "CTA", "DTA", "FDM"};
// The routine names the windows' refusals carry.
const char *const init_names[VOG_WINDOWS] = {"ref_init", "scs_init", "cta_init", "dta_init",
                                             "fdm_init"};
const char *const main_names[VOG_WINDOWS] = {"ref_main", "scs_main", "cta_main", "dta_main",
                                             "fdm_main"};

double config_number(ADDR window, const char *key, const char *default_value) {
  char name[32];
  snprintf(name, sizeof name, "%s", key);
  return str_to_double(get_config(window, name, const_cast<char *>(default_value)));
}

// Step 3 of the initialisation: the method's keys of the configuration.
void method_configuration(tVOG *record, int method) {
  ADDR app = record->app;
  if (method == 1) {
    record->coefficient = config_number(app, "SCSCOEFFICIENT", "484.0");
    record->curvenumber = config_number(app, "SCSCURVENUMBER", "70.0");
  } else {
    record->R_factor = config_number(app, "VOGRFACTOR", "0.7");
  }
  if (method == 4) {
    char key[] = "FDMSEGMENTS", segments[] = "10";
    record->segments = str_to_long(get_config(app, key, segments));
    record->time_interval_2 = config_number(app, "FDMTIMEINTERVAL", "2.0") / 60;
  }
  record->duration = config_number(app, "VOGDURATION", "1.00");
}

// The window's events: only the close ("2") acts.
int window_call(ADDR window, ADDR data, ADDR, ADDR) {
  const char *what = static_cast<const char *>(data);
  if (what != nullptr && what[0] == '2') return vog_window_exit(window, nullptr, nullptr, nullptr);
  return 0;
}

}  // namespace

void vog_window_release(int index) {
  if (index < 0 || index >= VOG_WINDOWS) return;
  tVOG &record = vog_data[index];
  for (char **text : {&record.rivers, &record.landcover, &record.bs_time_text, &record.pk_flow_text,
                      &record.pk_mass_text, &record.opened_hydro_2b, &record.opened_hydro})
    str_free(*text);
  for (tDD *curve : {record.restorepoly, record.flowpoly, record.masspoly, record.exportpoly})
    free(curve);
  record = tVOG{};
}

int vog_window_init(int index, int method) {
  if (application == nullptr) {
    xerror(application, init_names[index], "Null address");
    return -1;
  }
  if (index != VOG_REFERENCE && (method <= 0 || method > 4)) {
    xerror(application, init_names[index], "Bad method");
    return -1;
  }
  // Step 2: start values.
  vog_window_release(index);
  tVOG &record = vog_data[index];
  record.bInitialized = True;
  record.signature = index + 85;
  record.app = record.parent = application;
  record.prefix = prefixes[index];
  record.gui_method = index;
  record.chan_optn = 'R';
  record.view_flow = True;
  if (index == 1) {
    record.sub_method = 1;
    record.shape = 0;
  }
  record.vel_method = 1;
  record.duration = 1.0;
  record.no_of_uses = 7;
  record.channaccum = -1;
  // Step 3
  if (index != VOG_REFERENCE) method_configuration(&record, index);
  return 0;
}

ADDR vog_window_main(int index, ADDR window, int method, int32_t basin, const char *rivers,
                     const char *landcover) {
  const char *name = main_names[index];
  // Step 1: arguments.
  const char *refusal = nullptr;
  if (window == nullptr)
    refusal = "Null address";
  else if (method < 1 || method > 4)
    refusal = "Bad method";
  else if (basin == 0 || basin != vog_opened_basin_id)
    refusal = "No basin";
  else if (rivers == nullptr)
    refusal = "No river";
  if (refusal != nullptr) {
    xerror(window, name, refusal);
    return nullptr;
  }
  // Step 2
  tVOG &record = vog_data[index];
  if (!record.bInitialized) {
    xerror(window, name, "Never Initialized");
    return nullptr;
  }
  // Step 3: the basin and its layers.
  record.basin = basin;
  str_free(record.rivers);
  record.rivers = str_new(rivers);
  str_free(record.landcover);
  record.landcover = landcover != nullptr ? str_new(landcover) : nullptr;
  record.vog_method = index - 1;
  // Step 4: the application's current values.
  record.bs_area = vog_basin_area;
  record.channaccum = vog_basin_area * 0.5;
  record.bAutoclear = vog_bAutoclear;
  record.overland = vog_overland;
  record.vel_constant = vog_vel_constant;
  record.vel_mean = vog_vel_mean;
  record.vel_flow_ol = vog_vel_flow_ol;
  record.vel_flow_sw = vog_vel_flow_sw;
  record.vel_flow_ch = vog_vel_flow_ch;
  record.vel_land_ch = vog_vel_land_ch;
  for (int k = 0; k < 7; ++k) record.vel_lc[k] = vog_vel_lc[k];
  for (char **text : {&record.bs_time_text, &record.pk_flow_text, &record.pk_mass_text})
    *text = str_free(*text);

  // Step 6: the graph window.
  snprintf(record.buff, sizeof record.buff, "%s hydrograph", prefixes[index]);
  ADDR graphs = init_graphs(window, "W", record.buff);
  if (graphs == nullptr) return nullptr;
  // Step 7: size, record, status bar and graph.
  char number[32];
  snprintf(number, sizeof number, "%f", vog_dialog_wdth);
  set_window_data(graphs, "WDTH", number);
  snprintf(number, sizeof number, "%f", vog_dialog_hght);
  set_window_data(graphs, "HGHT", number);
  set_window_data(graphs, "RESIZE", "No");
  set_window_data(graphs, "USERDATA", reinterpret_cast<const char *>(&record));
  add_statbar(graphs);
  if (make_graphs(graphs) != 0) {
    free_window(graphs);
    return nullptr;
  }
  record.dialog = graphs;
  static char start_data[] = "1", close_data[] = "2", focus_data[] = "4";
  set_window_call(graphs, "START", window_call, start_data);
  set_window_call(graphs, "CLOSE", window_call, close_data);
  set_window_call(graphs, "FOCUS", window_call, focus_data);
  return graphs;
}

int vog_window_exit(ADDR window, ADDR, ADDR, ADDR) {
  tVOG *record = static_cast<tVOG *>(get_window_info(window, "USERDATA"));
  if (record == nullptr) return 0;
  ADDR parent = record->parent;
  const int method = record->gui_method;
  record->is_generated = record->is_displayed = False;
  free_window(window);
  return vog_end(parent, method);
}

// --- the instances --------------------------------------------------------------------

int ref_init(int method) {
  return vog_window_init(VOG_REFERENCE, method);
}
int scs_init(int method) {
  return vog_window_init(1, method);
}
int cta_init(int method) {
  return vog_window_init(2, method);
}
int dta_init(int method) {
  return vog_window_init(3, method);
}
int fdm_init(int method) {
  return vog_window_init(4, method);
}

ADDR scs_main(ADDR window, int method, int32_t basin, const char *rivers, const char *landcover) {
  return vog_window_main(1, window, method, basin, rivers, landcover);
}
ADDR cta_main(ADDR window, int method, int32_t basin, const char *rivers, const char *landcover) {
  return vog_window_main(2, window, method, basin, rivers, landcover);
}
ADDR dta_main(ADDR window, int method, int32_t basin, const char *rivers, const char *landcover) {
  return vog_window_main(3, window, method, basin, rivers, landcover);
}
ADDR fdm_main(ADDR window, int method, int32_t basin, const char *rivers, const char *landcover) {
  return vog_window_main(4, window, method, basin, rivers, landcover);
}

int scs_exit(ADDR window, ADDR data, ADDR event, ADDR unused) {
  return vog_window_exit(window, data, event, unused);
}
int cta_exit(ADDR window, ADDR data, ADDR event, ADDR unused) {
  return vog_window_exit(window, data, event, unused);
}
int dta_exit(ADDR window, ADDR data, ADDR event, ADDR unused) {
  return vog_window_exit(window, data, event, unused);
}
int fdm_exit(ADDR window, ADDR data, ADDR event, ADDR unused) {
  return vog_window_exit(window, data, event, unused);
}

// Built with the reference window, the hydrograph files and the units
// option; until then they change nothing.
ADDR ref_main(ADDR) {
  return nullptr;
}
int ref_open_the_hydro(ADDR) {
  return 0;
}
int scs_open_the_hydro(ADDR) {
  return 0;
}
int cta_open_the_hydro(ADDR) {
  return 0;
}
int dta_open_the_hydro(ADDR) {
  return 0;
}
int fdm_open_the_hydro(ADDR) {
  return 0;
}
int ref_units(ADDR) {
  return 0;
}
int scs_units(ADDR) {
  return 0;
}
int cta_units(ADDR) {
  return 0;
}
int dta_units(ADDR) {
  return 0;
}
int fdm_units(ADDR) {
  return 0;
}
