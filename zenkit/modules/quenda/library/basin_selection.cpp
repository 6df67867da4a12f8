// Pointing at one basin of the open basin layer, by a pick on the map or
// by its name in a list, to remove it (with a confirmation) or to update
// its attributes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "common_external.h"
#include "pg_access.h"
#include "quenda.h"

// Turns a map pick or a list row into a basin id, then hands that id to a removal question or to
// the attribute editor. Both routes to a removal store the id in the global basin and call
// ask_removal, whose Yes button runs warning_yes_cb and deletes whatever basin then holds. The
// list route also keeps a 1-based row and a copied name in globals, so one list window is kept at
// a time and opening another closes the first.
uint32_t basin = 0;
tSORTPAIR *select_list = nullptr;
int32_t select_items = 0;
int32_t list_selection = 0;
char *selected_basin = nullptr;
ADDR basin_list_dialog_id = nullptr;
int select_listbox_bullet = 0;
Boolean basin_list_flag = False;

namespace {

// These have static storage because the canvas keeps the pointer as callback data until the click,
// long after select_by_mouse has returned.
char kind_remove[] = "R", kind_update[] = "U";

int32_t basins_layer() {
  return glays[QUENDA_ROW_BASINS].idx;
}

// A null selected_basin is what the list buttons test before they index with list_selection - 1,
// so both must be reset together: with the name gone, row 0 is never turned into index -1.
void forget_choice() {
  selected_basin = str_free(selected_basin);
  list_selection = 0;
}

// The question before a removal, then the basin's name, outlet and layer,
// so that the user knows which one goes (a basin picked on the map is
// only lit, and a small one may hide under the pointer).
void ask_removal(uint32_t id) {
  std::string question = "Remove this basin?";
  pg_params params;
  params.int32(static_cast<int32_t>(id));
  pg_result_ptr result;
  // The details are added only when exactly one row comes back; otherwise the bare question is
  // still asked, so a failed lookup does not block the removal.
  if (pg_exec("select trim ( name ) , pnt_lat_adjusted , pnt_lng_adjusted from quenda where "
              "obj_identifier = $1",
              &params, &result) &&
      PQntuples(result.get()) == 1) {
    char outlet[96];
    // With 35.5 and -97.25 stored this gives " (outlet 35.5000, -97.2500)".
    snprintf(outlet, sizeof outlet, " (outlet %.4f, %.4f)",
             strtod(PQgetvalue(result.get(), 0, 1), nullptr),
             strtod(PQgetvalue(result.get(), 0, 2), nullptr));
    const std::string layer = open_basin_name[0] != '\0'
                                  ? " of layer " + std::string(open_basin_name)
                                  : std::string(" of the new basin layer");
    question += "\nBasin " + std::string(PQgetvalue(result.get(), 0, 0)) + outlet + layer +
                ": Yes removes it, No keeps it.";
  }
  // Drops the error a failed lookup may have left, since the question is asked regardless.
  pg_clear_error();
  warning_box(question.c_str());
}

void fill_basin_list(ADDR dialog) {
  get_layer_list(application, open_basin_name, basin_header_path, &select_list, &select_items);
  fill_listbox(dialog, select_listbox_bullet, select_list);
}

// A list entry chosen: its position, a copy of its name, the basin lit.
int list_cb(ADDR, ADDR position, ADDR, ADDR) {
  const intptr_t row = reinterpret_cast<intptr_t>(position);
  // Rows count from 1: with 5 items, row 3 reads select_list[2], while 0 and 6 are ignored and
  // leave the earlier choice standing.
  if (select_list == nullptr || row < 1 || row > select_items) return 0;
  forget_choice();
  list_selection = static_cast<int32_t>(row);
  selected_basin = str_new(select_list[row - 1].value.t);
  show_vector_object(application, basins_layer(), select_list[row - 1].index.l);
  return 0;
}

// Cancel or Close, and the window's close.
int list_close_cb(ADDR dialog, ADDR, ADDR, ADDR) {
  forget_choice();
  show_vector_object(application, 0, 0);
  if (dialog != nullptr) free_window(dialog);
  // warning_yes_cb tests this pointer before refilling the list, so it must not outlive the
  // window.
  basin_list_dialog_id = nullptr;
  redraw_viewer(application, 0);
  return 0;
}

int list_remove_cb(ADDR dialog, ADDR, ADDR, ADDR) {
  static const char FUNCTION[] = "select_basin_list";
  if (selected_basin == nullptr) {
    xerror(dialog, FUNCTION, "You need to select a basin to remove.");
    return 0;
  }
  basin = static_cast<uint32_t>(select_list[list_selection - 1].index.l);
  ask_removal(basin);
  // Tells warning_yes_cb that the removal came from the list, which then needs refilling.
  basin_list_flag = True;
  set_cursor_ready(application);
  return 0;
}

int list_update_cb(ADDR dialog, ADDR, ADDR, ADDR) {
  static const char FUNCTION[] = "select_basin_list";
  if (selected_basin == nullptr) {
    xerror(dialog, FUNCTION, "You need to select a basin to update.");
    return 0;
  }
  edit_basin_dialog(static_cast<int32_t>(select_list[list_selection - 1].index.l));
  return 0;
}

int warning_yes_cb(ADDR, ADDR, ADDR, ADDR) {
  set_cursor_wait(application);
  set_statbar_data(application, "MESSAGE", " Removing the selected basin . . .");
  show_vector_object(application, 0, 0);
  close_edit_dialog();
  // The id comes from the global because the buttons carry no data. If the deletion fails, the
  // layer, the menu and the list keep their state.
  if (delete_basin(1, basin)) {
    refresh_basins_layer(False);
    menu_changed();
    if (basin_list_flag && basin_list_dialog_id != nullptr) {
      // Refilling renumbers the rows, so the old position must be dropped first or it could point
      // at another basin.
      forget_choice();
      fill_basin_list(basin_list_dialog_id);
    }
  }
  set_cursor_ready(application);
  return 0;
}

int warning_no_cb(ADDR, ADDR, ADDR, ADDR) {
  show_vector_object(application, 0, 0);
  redraw_viewer(application, 0);
  return 0;
}

}  // namespace

// Any kind other than one starting with U, null included, arms a removal; select_basin_list
// instead ignores unknown kinds.
void select_by_mouse(const char *kind) {
  set_canvas_call(application, "USER", select_by_mouse_cb,
                  kind != nullptr && kind[0] == 'U' ? kind_update : kind_remove);
  set_canvas_data(application, "CURSOR", "CROSS");
}

int select_by_mouse_cb(ADDR, ADDR kind, ADDR point, ADDR) {
  layer_tool_taken();
  set_canvas_data(application, "CURSOR", "");
  if (point == nullptr || kind == nullptr) return 0;
  const tDD *at = static_cast<const tDD *>(point);
  set_cursor_wait(application);
  // A cell on a basin's outline may hold 0: its area object still holds it.
  int32_t id = get_basin_id(application, basins_layer(), at->x, at->y);
  if (id == 0) id = get_polygon_id(application, basins_layer(), at->x, at->y);
  // No basin under the pointer: the pick ends without a question or dialog.
  if (id == 0) {
    set_cursor_ready(application);
    return 0;
  }
  show_vector_object(application, basins_layer(), id);
  set_cursor_ready(application);
  if (static_cast<const char *>(kind)[0] == 'R') {
    basin = static_cast<uint32_t>(id);
    ask_removal(basin);
  } else {
    edit_basin_dialog(id);
  }
  return 0;
}

void select_basin_list(const char *kind) {
  if (kind == nullptr || (kind[0] != 'R' && kind[0] != 'U')) return;
  const bool remove = kind[0] == 'R';
  // Done before the new window is made, because list_close_cb clears the shared choice and window
  // pointer.
  if (basin_list_dialog_id != nullptr)
    list_close_cb(basin_list_dialog_id, nullptr, nullptr, nullptr);
  forget_choice();
  basin_list_flag = False;
  ADDR dialog = init_dialog(application, "M", remove ? "Remove Basin" : "Update Basin Attributes");
  basin_list_dialog_id = dialog;
  select_listbox_bullet = add_listbox(dialog, "S", list_cb, nullptr);
  fill_basin_list(dialog);
  set_dialog_data(dialog, "1", remove ? "Remove" : "Update");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_data(dialog, "2", remove ? "Cancel" : "Close");
  set_dialog_call(dialog, "1", remove ? list_remove_cb : list_update_cb, nullptr);
  set_dialog_call(dialog, "2", list_close_cb, nullptr);
  set_dialog_call(dialog, "CLOSE", list_close_cb, nullptr);
  make_dialog(dialog);
}

void warning_box(const char *text) {
  ADDR dialog = init_dialog(application, "M", "Alert Message");
  add_label(dialog, "M", text);
  set_dialog_data(dialog, "1", "Yes");
  set_dialog_data(dialog, "2", "No");
  set_dialog_data(dialog, "KILL", "1");
  set_dialog_data(dialog, "KILL", "2");
  set_dialog_call(dialog, "1", warning_yes_cb, nullptr);
  set_dialog_call(dialog, "2", warning_no_cb, nullptr);
  make_dialog(dialog);
}
