// Opening and closing the method windows from the Generate menu: at most one
// window per method, and while any is open the basin cannot change and the
// application-wide velocity and K-factor dialogs cannot apply new values.
#include <cstdio>

#include "vog.h"

namespace {

typedef ADDR (*method_main)(ADDR, int, int32_t, const char *, const char *);
const method_main method_mains[VOG_WINDOWS] = {nullptr, scs_main, cta_main, dta_main, fdm_main};

void application_dialogs(const char *key) {
  for (ADDR dialog : {velocity_dialog_id, kfactors_dialog_id})
    if (dialog != nullptr) set_dialog_data(dialog, key, "1");
}

}  // namespace

int vog_begin(ADDR window, int method) {
  static const char FUNCTION[] = "vog_begin";
  // Step 1: a known method
  if (method < 1 || method > 4) {
    xerror(window, FUNCTION, "BAD");
    return -1;
  }
  // Step 2: not already in use
  if (method_in_use[method]) {
    xerror(window, FUNCTION, "Method already in Use!");
    return -1;
  }
  // Step 3: the basin stays as it is while the window is open, so a map
  // pick still armed from the Select menu is given up.
  if (vog_pick_pending) {
    user_action(window, "END");
    vog_pick_pending = False;
  }
  any_method_in_use = True;
  method_in_use[method] = True;
  const int rows[] = {VOG_MENU_CLOSE_LAYER, VOG_MENU_SELECT, VOG_MENU_SELECT_MOUSE,
                      VOG_MENU_SELECT_LIST, VOG_MENU_GENERATE + method};
  for (int row : rows) vog_menu_sensitive(row, False);
  application_dialogs("DISABLE");

  // Step 4: the rivers' vector header and the land use's raster header
  // (the land-cover velocities read it).
  const char *rivers = nullptr;
  if (int32_t layer = vog_layer(VOG_RIVERS)) {
    const char *path = get_layer_data(window, layer, "V");
    snprintf(vog_rivers_vector_path, sizeof vog_rivers_vector_path, "%s",
             path != nullptr ? path : "");
    if (path != nullptr) rivers = vog_rivers_vector_path;
  }
  char landuse_path[ORVEN_PATH_SIZE];
  const char *landuse = nullptr;
  if (int32_t layer = vog_layer(VOG_LANDUSE)) {
    const char *path = get_layer_data(window, layer, "R");
    if (path != nullptr) {
      snprintf(landuse_path, sizeof landuse_path, "%s", path);
      landuse = landuse_path;
    }
  }

  // Step 5: the method's window opened
  ADDR opened = method_mains[method](window, method, vog_opened_basin_id, rivers, landuse);
  if (opened == nullptr) {
    vog_end(window, method);
    return -1;
  }
  method_dialog[method] = opened;
  return 0;
}

int vog_end(ADDR window, int method) {
  static const char FUNCTION[] = "vog_end";
  // Step 1: a known method
  if (method < 1 || method > 4) {
    xerror(window, FUNCTION, "BAD");
    return 0;
  }
  // Step 2: a method in use
  if (!method_in_use[method]) {
    xerror(window, FUNCTION, "BAD END");
    return 0;
  }
  // Step 3: the window's names and dialogs are gone with it.
  selected_hydrograph = str_free(selected_hydrograph);
  tVOG &record = vog_data[method];
  record.opened_hydro = str_free(record.opened_hydro);
  record.opened_hydro_2b = str_free(record.opened_hydro_2b);
  for (ADDR *handle :
       {&record.dialog, &record.new_dialog_id, &record.open_dialog_id, &record.saveas_dialog_id,
        &record.qhydro_dialog_id, &record.details_dialog_id, &record.velocity_dialog_id,
        &record.kfactors_dialog_id, &record.param_dialog, &record.details_dialog,
        &record.ref_dialog_id, &record.que_dialog_id, &record.det_dialog_id})
    *handle = nullptr;

  // Step 4: the method free again, its menu entry usable
  method_dialog[method] = nullptr;
  method_in_use[method] = False;
  vog_menu_sensitive(VOG_MENU_GENERATE + method, True);

  // Step 5: the last window closed.
  for (int m = 1; m <= 4; ++m)
    if (method_in_use[m]) return 0;
  any_method_in_use = False;
  application_dialogs("ENABLE");
  for (int row :
       {VOG_MENU_SELECT, VOG_MENU_SELECT_MOUSE, VOG_MENU_SELECT_LIST, VOG_MENU_CLOSE_LAYER})
    vog_menu_sensitive(row, True);
  return 0;
}
