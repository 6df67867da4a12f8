// The View Hydrograph and Remove Hydrograph dialogs of the File menu: both
// list every saved hydrograph of the forecast centre ("%s - %s - %s - %s":
// name, basin, layer, algorithm); View opens one in the reference window,
// Remove deletes its row and file.  A row's name is its text up to the
// first blank.
#include <cstdio>
#include <cstring>

#include "hydrograph_store.h"
#include "vog.h"

int open_hydro_listbox;

namespace {

const char kListLabel[] = "File - Basin - Layer - Method";

int remove_listbox;

void select_row(const char *text) {
  char *name = vog_row_name(text);
  str_free(selected_hydrograph);
  selected_hydrograph = name;
}

// The full list into a dialog's list; empty without a table.
void fill_full_list(ADDR window, ADDR dialog, int item) {
  fill_listbox(dialog, item, vog_load_list(window, -1) == 1 ? vog_listpair : nullptr);
}

}  // namespace

void vog_refresh_view_list(void) {
  if (open_hydro_dialog_id != nullptr && vog_listpair != nullptr)
    fill_listbox(open_hydro_dialog_id, open_hydro_listbox, vog_listpair);
}

// --- View Hydrograph ----------------------------------------------------------------

int open_a_hydro(ADDR window) {
  // Step 1: the dialog and its list of hydrographs
  selected_hydrograph = str_free(selected_hydrograph);
  ADDR dialog = init_dialog(window, "W", "View Hydrograph");
  if (dialog == nullptr) return -1;
  const int list = add_listbox(dialog, "S", open_hydro_cb1, nullptr);
  set_listbox_call(dialog, list, "2", open_hydro_cb2);
  add_space(dialog, "", -5);
  add_label(dialog, "M", kListLabel);
  fill_full_list(window, dialog, list);
  open_hydro_dialog_id = dialog;
  open_hydro_listbox = list;
  vog_forget_on_destroy(dialog, &open_hydro_dialog_id);
  vog_dialog_buttons(dialog, "Open", "Cancel", open_hydro_cb3, True);
  return make_dialog(dialog);
}

int open_hydro_cb1(ADDR, ADDR, ADDR, ADDR text) {
  select_row(static_cast<const char *>(text));
  return 0;
}

int open_hydro_cb2(ADDR dialog, ADDR, ADDR, ADDR text) {
  select_row(static_cast<const char *>(text));
  static char open[] = "1";
  return open_hydro_cb3(dialog, open, nullptr, nullptr);
}

int open_hydro_cb3(ADDR dialog, ADDR data, ADDR, ADDR) {
  static const char FUNCTION[] = "open_hydro_cb3";
  const char *what = static_cast<const char *>(data);
  if (what == nullptr || what[0] != '1') return 0;
  // Step 3: a hydrograph must be selected
  if (selected_hydrograph == nullptr || selected_hydrograph[0] == '\0') {
    xerror(dialog, FUNCTION, "You need to select a hydrograph.");
    return 0;
  }
  ADDR reference = ref_main(application);
  if (reference == nullptr) return 0;
  method_dialog[VOG_REFERENCE] = reference;
  tVOG &record = vog_data[VOG_REFERENCE];
  char *name = str_new(selected_hydrograph);
  str_free(record.opened_hydro);
  record.opened_hydro = name;
  return ref_open_the_hydro(record.dialog);
}

// --- Remove Hydrograph --------------------------------------------------------------

namespace {

// The windows that show the removed hydrograph no longer name it: its
// curves stay as an untitled hydrograph, which Save offers to save anew.
void forget_removed(const char *removed) {
  char name[ORVEN_NAME_SIZE];
  vog_copy_text(name, sizeof name, removed);
  for (tVOG &record : vog_data) {
    if (record.dialog == nullptr || record.opened_hydro == nullptr) continue;
    char shown[ORVEN_NAME_SIZE];
    vog_copy_text(shown, sizeof shown, record.opened_hydro);
    if (strcmp(shown, name) != 0) continue;
    record.opened_hydro = str_free(record.opened_hydro);
    snprintf(record.buff, sizeof record.buff, "%s hydrograph - untitled",
             record.prefix != nullptr ? record.prefix : "");
    char title[sizeof record.buff + sizeof " (edited)"];
    snprintf(title, sizeof title, "%s%s", record.buff, record.hIsEdited ? " (edited)" : "");
    set_window_data(record.dialog, "TITLE", title);
  }
}

}  // namespace

int remove_a_hydro(ADDR window) {
  // Step 1: the dialog and its list of hydrographs
  ADDR dialog = init_dialog(window, "M", "Remove Hydrograph");
  if (dialog == nullptr) return -1;
  add_label(dialog, "M", "Available Hydrographs");
  remove_listbox = add_listbox(dialog, "S", remove_files_call, nullptr);
  Widget *list = get_bullet_widget_ptr(dialog, remove_listbox);
  if (list != nullptr && *list != nullptr) {
    fill_full_list(window, dialog, remove_listbox);
    add_space(dialog, "", -10);
    add_label(dialog, "M", kListLabel);
    vog_dialog_buttons(dialog, "Remove", "Cancel", remove_a_hydro_cb, True);
  }
  return make_dialog(dialog);
}

int remove_files_call(ADDR, ADDR, ADDR, ADDR text) {
  select_row(static_cast<const char *>(text));
  return 0;
}

int remove_a_hydro_cb(ADDR dialog, ADDR data, ADDR, ADDR) {
  const char *what = static_cast<const char *>(data);
  if (what == nullptr || what[0] != '1') return 0;
  // Step 3: no confirmation; a failure has been reported.
  if (selected_hydrograph == nullptr || selected_hydrograph[0] == '\0') return 0;
  if (vog_removeit(dialog, selected_hydrograph) != 0) return 0;
  forget_removed(selected_hydrograph);
  const int loaded = vog_load_list(application, -1);
  if (loaded != 0) {
    fill_listbox(dialog, remove_listbox, loaded == 1 ? vog_listpair : nullptr);
    if (loaded == 1) vog_refresh_view_list();
  }
  selected_hydrograph = str_free(selected_hydrograph);
  return 0;
}
