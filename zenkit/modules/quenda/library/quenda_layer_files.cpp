// The File menu's layers: choosing and opening a basin layer (with the
// flow-direction layer it was made on), opening a flow-direction layer,
// making a new basin layer and closing them, keeping the names, the window
// title, the viewer's working layers, the view entries and the menu in step.
#include <Xm/List.h>

#include <cstdio>
#include <cstring>

#include "common_external.h"
#include "quenda.h"

namespace {

const char *const CLOSE_QUESTION[] = {"Close and Discard All Changes ? ", nullptr};

// What the modal Open dialogs were opened for.
unsigned char basin_dialog_option = 0;
unsigned char flow_dialog_option = 0;
Boolean flow_dialog_new = False;
// The basin layer being opened while its flow layer's question is asked.
unsigned char pending_basin_option = 0;
char pending_data_source[ORVEN_NAME_SIZE];

void copy_name(char *target, const char *value) {
  snprintf(target, ORVEN_NAME_SIZE, "%s", value != nullptr ? value : "");
}

void status_message(const char *text) {
  set_statbar_data(application, "MESSAGE", text);
}

void set_title(const char *title) {
  set_window_data(application, "TITLE", title);
}

void show_title(Boolean untitled, Boolean read_only) {
  char title[3 * ORVEN_NAME_SIZE];
  quenda_title(title, open_flow_name, open_basin_name, untitled, read_only);
  set_title(title);
}

// The entries of the view dialogs that stand for the working basin layer.
void basin_entries(Boolean sensitive) {
  set_view_entry(rasters_vu, RASTER_VU_BASINS, sensitive, -1);
  set_view_entry(vectors_vu, VECTOR_VU_BASINS, sensitive, -1);
  set_view_entry(piecons_vu, PIECON_VU_OUTLETS, sensitive, -1);
}

// The Basins layer pointed at the working copy and drawn.
void show_working_basins() {
  const int32_t basins = glays[QUENDA_ROW_BASINS].idx;
  chg_layer(application, basins, nullptr, basin_header_path);
  draw_vector_layer(application, basins);
  set_view_entry(vectors_vu, VECTOR_VU_BASINS, True, 1);
  query_rasters_basin_row(True);
}

// The name chosen in an Open dialog: the list's selection, else the
// remembered name.
const char *chosen_name(ADDR dialog, int list, const char *remembered) {
  static char chosen[ORVEN_NAME_SIZE];
  chosen[0] = '\0';
  Widget *widget = get_bullet_widget_ptr(dialog, list);
  int *positions = nullptr, count = 0;
  if (widget != nullptr && XmListGetSelectedPos(*widget, &positions, &count) && count > 0) {
    XmStringTable items = nullptr;
    XtVaGetValues(*widget, XmNitems, &items, NULL);
    char *text = nullptr;
    if (items != nullptr &&
        XmStringGetLtoR(items[positions[0] - 1], const_cast<char *>("LIST"), &text) &&
        text != nullptr) {
      copy_name(chosen, text);
      XtFree(text);
    }
  }
  XtFree(reinterpret_cast<char *>(positions));
  if (chosen[0] == '\0' && remembered != nullptr) copy_name(chosen, remembered);
  left_justify(chosen);
  NULL_terminate(chosen);
  return chosen;
}

// A modal list of the layers of a product group with OK (kept open) and
// Cancel; NULL when the list cannot be filled.
ADDR layer_dialog(const char *title, const char *label, int32_t group, const char *filter,
                  tXCB4 select, tXCB4 ok, tXCB4 cancel, int *list) {
  ADDR dialog = init_dialog(application, "M", title);
  add_label(dialog, "M", label);
  *list = add_listbox(dialog, "S", select, nullptr);
  Widget *widget = *list > 0 ? get_bullet_widget_ptr(dialog, *list) : nullptr;
  char filter_text[ORVEN_NAME_SIZE];
  copy_name(filter_text, filter);
  if (widget == nullptr || *widget == nullptr || !get_GIS_layers(group, filter_text, *widget)) {
    free_window(dialog);
    return nullptr;
  }
  set_listbox_call(dialog, *list, "2", ok);
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_data(dialog, "KILL", "2");
  set_dialog_call(dialog, "1", ok, nullptr);
  set_dialog_call(dialog, "2", cancel, nullptr);
  return dialog;
}

int basin_list = 0;
int flow_list = 0;

int basin_select_cb(ADDR, ADDR, ADDR, ADDR text) {
  open_basin_name_2b = str_free(open_basin_name_2b);
  open_basin_name_2b = str_new(static_cast<const char *>(text));
  return 0;
}

int basin_ok_cb(ADDR dialog, ADDR, ADDR, ADDR) {
  static const char FUNCTION[] = "open_a_basin";
  const char *name = chosen_name(dialog, basin_list, open_basin_name_2b);
  if (name[0] == '\0') {
    xerror(dialog, FUNCTION, "You need to select a basin layer.");
    return 0;
  }
  open_basin_name_2b = str_free(open_basin_name_2b);
  open_basin_name_2b = str_new(name);
  free_window(dialog);
  set_cursor_wait(application);
  open_the_basin_layer(basin_dialog_option);
  set_cursor_ready(application);
  return 0;
}

int basin_cancel_cb(ADDR, ADDR, ADDR, ADDR) {
  if (!ok_to_close_basin) menu_basin_dialog_cancelled();
  return 0;
}

int flow_select_cb(ADDR, ADDR, ADDR, ADDR text) {
  copy_name(open_flow_name_2b, static_cast<const char *>(text));
  return 0;
}

int flow_ok_cb(ADDR dialog, ADDR, ADDR, ADDR) {
  static const char FUNCTION[] = "open_a_flow";
  const char *name = chosen_name(dialog, flow_list, open_flow_name_2b);
  if (name[0] == '\0') {
    xerror(dialog, FUNCTION, "You need to select a flow direction layer.");
    return 0;
  }
  copy_name(open_flow_name_2b, name);
  free_window(dialog);
  const unsigned char option = flow_dialog_option;
  if (!flow_dialog_new) {
    open_the_flow_layer(option);
  } else if (option == 0) {
    if (open_the_flow_layer(0) == 1) open_new(0);
  } else {
    open_the_flow_layer(option);
    open_new(option);
  }
  return 0;
}

int flow_cancel_cb(ADDR, ADDR, ADDR, ADDR) {
  if (!ok_to_close_flow) menu_flow_dialog_cancelled();
  return 0;
}

// Steps 3 to 6 of opening a basin layer, once the flow layer it was made on
// may replace the open one.
int open_basin_on_flow() {
  const unsigned char option = pending_basin_option;
  close_edit_dialog();
  drop_layer_tool();
  // Step 3: the basin layer's own flow-direction layer
  if (strcmp(open_flow_name, pending_data_source) != 0) {
    if (ok_to_close_flow) close_flow_layer(write_flow);
    copy_name(open_flow_name_2b, pending_data_source);
    copy_name(open_flow_name, pending_data_source);
    open_the_flow_layer(option);
  }
  // Step 4: a basin layer without its flow directions is not kept
  if (!ok_to_close_flow) {
    open_basin_name[0] = open_basin_table[0] = '\0';
    menu_basin_not_opened();
    return 0;
  }
  // Step 5: the engine's working copies
  redraw_viewer(application, 0);
  status_message("Opening the selected basin layer . . .  ");
  user_msg.status_label = lstatus;
  char *vheader = nullptr, *rheader = nullptr;
  if (open_basin_layer(2, &vheader, &rheader) != 0) {
    open_basin_name[0] = open_basin_table[0] = '\0';
    menu_basin_not_opened();
    return 0;
  }
  // Step 6: the menus, views and colour lists of an opened basin layer
  show_working_basins();
  menu_basin_opened();
  basin_entries(True);
  set_view_entry(vcolors_list, VECTOR_VU_BASINS, True, -1);
  set_view_entry(pcolors_list, PIECON_VU_OUTLETS, True, -1);
  show_title(False, write_flow == 0 ? True : False);
  return 1;
}

void open_basin_after_question() {
  open_basin_on_flow();
}

}  // namespace

void quenda_title(char *title, const char *flow, const char *basin, Boolean untitled,
                  Boolean read_only) {
  const size_t size = 3 * ORVEN_NAME_SIZE;
  const char *ro = read_only ? " (read only)" : "";
  const bool has_flow = flow != nullptr && flow[0] != '\0';
  const bool has_basin = untitled || (basin != nullptr && basin[0] != '\0');
  if (!has_flow)
    snprintf(title, size, "QUENDA");
  else if (!has_basin)
    snprintf(title, size, read_only ? "QUENDA:  %s (read only) " : "QUENDA:  %s  ", flow);
  else if (untitled)
    snprintf(title, size, "QUENDA:   %s%s,  Untitled ", flow, ro);
  else
    snprintf(title, size, "QUENDA:   %s%s,  %s", flow, ro, basin);
}

void open_a_basin(unsigned char option) {
  basin_dialog_option = option;
  ADDR dialog = layer_dialog("Open Basin GIS Layer", "Basin GIS Layers", 301, "All",
                             basin_select_cb, basin_ok_cb, basin_cancel_cb, &basin_list);
  if (dialog != nullptr) make_dialog(dialog);
}

int open_the_basin_layer(unsigned char option) {
  // Step 1: the layer's header
  char name[ORVEN_NAME_SIZE], path[ORVEN_PATH_SIZE] = "";
  copy_name(name, open_basin_name_2b);
  if (!get_GIS_file(name, path)) return 0;
  free_vector_header(&basin_header);
  if (!read_vector_header(path, &basin_header)) return 0;
  copy_name(open_basin_name, name);
  snprintf(orig_basin_path, sizeof orig_basin_path, "%s", path);
  // Step 2: the pending basin layer's table and source
  copy_name(open_basin_table, basin_header.object_attribute_table);
  pending_basin_option = option;
  copy_name(pending_data_source, basin_header.data_source);
  free_vector_header(&basin_header);
  // Replacing the open flow layer drops its unsaved edits: asked first.
  Boolean replaces_flow = strcmp(open_flow_name, pending_data_source) != 0 && ok_to_close_flow;
  if (replaces_flow && flow_changes_not_saved) {
    ask_before(True, CLOSE_QUESTION, open_basin_after_question);
    return 0;
  }
  return open_basin_on_flow();
}

void open_a_flow(unsigned char option, Boolean new_layer) {
  open_flow_name_2b[0] = '\0';
  flow_dialog_option = option;
  flow_dialog_new = new_layer;
  ADDR dialog = layer_dialog("Open Flow Direction GIS Layer", "Flow Direction GIS Layers", 204,
                             "ALL", flow_select_cb, flow_ok_cb, flow_cancel_cb, &flow_list);
  if (dialog == nullptr) return;
  menu_flow_dialog_shown();
  make_dialog(dialog);
}

int open_the_flow_layer(unsigned char option) {
  // Step 1: the engine's working copy
  close_edit_dialog();
  drop_layer_tool();
  redraw_viewer(application, 0);
  set_cursor_wait(application);
  status_message("Opening the selected flow layer . . .   ");
  copy_name(open_flow_name, open_flow_name_2b);
  chg_layer(application, glays[QUENDA_ROW_FLOWS].idx, open_flow_name, nullptr);
  user_msg.status_label = lstatus;
  char *header = nullptr;
  if (!open_flow_layer(option, nullptr, &header)) {
    set_cursor_ready(application);
    menu_flow_not_opened();
    return 0;
  }
  // Step 2: how the flow directions are written
  write_flow = option;
  // Step 3: the menus, views and title of opened flow directions
  if (ok_to_close_flow) {
    menu_flow_opened(option == 2 ? True : False);
    set_view_entry(rasters_vu, RASTER_VU_OPENED_FLOW, True, -1);
    show_title(False, option == 0 ? True : False);
  } else {
    menu_flow_not_opened();
  }
  // Step 4: the window ready again
  set_cursor_ready(application);
  return 1;
}

int open_new(unsigned char option) {
  close_edit_dialog();
  drop_layer_tool();
  set_cursor_wait(application);
  status_message("Opening a new basin layer . . .");
  if (ok_to_close_basin) close_basin_layer(0);
  open_basin_table[0] = '\0';
  user_msg.status_label = lstatus;
  char *vheader = nullptr, *rheader = nullptr;
  if (!new_basin_layer(&vheader, &rheader)) {
    set_cursor_ready(application);
    return 0;
  }
  menu_basin_new();
  show_working_basins();
  int flags = 0;
  if (rasters_vu[RASTER_VU_BASINS].state) flags |= 2;
  if (vectors_vu[VECTOR_VU_BASINS].state) flags |= 4;
  if (piecons_vu[PIECON_VU_OUTLETS].state) flags |= 8;
  if (flags != 0) redraw_viewer(application, flags);
  basin_entries(True);
  // "(read only)" says how the open flow layer is written: the menu's New
  // on a flow layer already open asks with option 0 whatever it was opened
  // as, and a writable one takes flow edits and Save As.
  char title[3 * ORVEN_NAME_SIZE];
  quenda_title(title, open_flow_name, nullptr, True, write_flow == 0 ? True : False);
  set_title(title);
  set_cursor_ready(application);
  return 1;
}

void close_layers(void) {
  // Flow edits go with the layers too: asked about as basin changes are.
  Boolean unsaved = basin_changes_not_saved || flow_changes_not_saved ? True : False;
  ask_before(unsaved, CLOSE_QUESTION, [] { close_the_layers(); });
}

int close_the_layers(void) {
  // Step 1: nothing open, nothing to close
  if (!ok_to_close_basin && !ok_to_close_flow) return 0;
  // Step 2: the open layers closed under the wait cursor
  close_edit_dialog();
  drop_layer_tool();
  set_cursor_wait(application);
  status_message("Closing layer...");
  if (ok_to_close_basin && !close_basin_layer(0)) {
    set_cursor_ready(application);
    return 0;
  }
  int result = 1;
  // Step 3: the layers' traces leave the map, the entries and the title
  if (ok_to_close_flow) {
    if (close_flow_layer(write_flow)) {
      menu_layers_closed();
      did_saveas_flow = 0;
      query_rasters_layers_closed();
      for (int entry : {RASTER_VU_BASINS, RASTER_VU_OPENED_FLOW}) {
        if (rasters_vu[entry].state) {
          erase_raster_layer(
              application,
              glays[entry == RASTER_VU_BASINS ? QUENDA_ROW_BASINS : QUENDA_ROW_FLOWS].idx);
          set_view_entry(rasters_vu, RASTER_VU_NONE, True, 1);
          drawn_raster = 0;
        }
        set_view_entry(rasters_vu, entry, False, 0);
      }
      if (vectors_vu[VECTOR_VU_BASINS].state)
        erase_vector_layer(application, glays[QUENDA_ROW_BASINS].idx);
      set_view_entry(vectors_vu, VECTOR_VU_BASINS, False, 0);
      if (piecons_vu[PIECON_VU_OUTLETS].state)
        erase_piecon_layer(application, glays[QUENDA_ROW_BASINS].idx);
      set_view_entry(piecons_vu, PIECON_VU_OUTLETS, False, 0);
      set_view_entry(vcolors_list, VECTOR_VU_BASINS, False, 0);
      set_view_entry(pcolors_list, PIECON_VU_OUTLETS, False, 0);
      show_vector_object(application, 0, 0);
      redraw_viewer(application, 0);
      open_basin_name[0] = open_flow_name[0] = '\0';
      set_application_data(application, "READY", "Ready");
      set_title("QUENDA");
    } else {
      result = 0;
    }
  }
  // Step 5: the window ready again
  set_cursor_ready(application);
  return result;
}
