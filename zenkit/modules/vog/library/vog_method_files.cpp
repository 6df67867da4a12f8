// Opening a saved hydrograph of the window's method into a method window,
// and saving the window's hydrograph under its name ("Save") or a new one
// ("SaveAs...").  The saved form is a row of the hydrograph table and a
// hydrograph file; "Save" replaces both at once, so a failed save leaves
// the saved hydrograph as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common_system.h"
#include "hydrograph_store.h"
#include "replacement_file.h"
#include "vog_method_window.h"

namespace {

const char FUNCTION[] = "vog_replaceit";

// The toggles of an open New dialog follow an opened hydrograph: the
// variant, the velocity method and whether the velocity box is usable.
struct new_dialog_toggles {
  tXBUTTON *variants, *velocities;
  ADDR dialog;
  int variant_box, velocity_box;

  void set(tXBUTTON *table, int box, int row, int state) {
    table[row].state = state;
    set_button_state(dialog, box, row, state);
  }
  void velocity_only(int vel_method) {
    for (int row = 1; row <= 4; ++row) set(velocities, velocity_box, row, 0);
    if (vel_method >= 1 && vel_method <= 4) set(velocities, velocity_box, vel_method, 1);
  }
};

}  // namespace

// --- opening --------------------------------------------------------------------------------

void method_window::open_it(ADDR addr) {
  // Step 1: the window's record
  tVOG *record = record_of(addr);
  if (record == nullptr) return;
  // Step 2: the hydrograph table must exist
  const int exists = vog_check_table(addr, vog_table_name);
  if (exists < 0) return;
  if (exists == 0) {
    xerror(addr, name("open_it"), "Table Does not exist");
    return;
  }
  vog_obtain_record(addr, record->prefix);
}

int method_window::open_the_hydro(ADDR addr) {
  tVOG *record = record_of(addr);
  if (record == nullptr || record->opened_hydro == nullptr) return 0;
  // Step 1: the wait cursor, the curves erased
  set_cursor_wait(addr);
  if (record->is_displayed) drawit("B");
  // Step 2: the table row
  const vog_table_record_tg *row = vog_get_record(addr, record->opened_hydro);
  if (row == nullptr) {
    set_cursor_ready(addr);
    return 0;
  }
  record->table_record = *row;
  // Step 3: the duration and the title
  record->duration = record->table_record.duration;
  snprintf(record->buff, sizeof record->buff, "%s hydrograph - %s", record->prefix,
           record->opened_hydro);
  set_window_data(addr, "TITLE", record->buff);
  // Step 4: the file; a failure leaves the graph erased
  if (vog_readit(addr, record, record->table_record.file_name) != 0) {
    record->is_generated = False;
    set_cursor_ready(addr);
    return 0;
  }
  // Step 5: the export curve
  record->export_interval = vog_export_interval(record->duration);
  make_export(record);
  // Step 6: the New dialog's toggles
  new_dialog_toggles toggles{new1_list, new2_list, record->new_dialog_id, record->new1_bullet,
                             record->new2_bullet};
  if (record->vog_method != 0) {
    toggles.velocity_only(record->vel_method);
    set_bulletin_data(record->new_dialog_id, record->new2_bullet, "S", "Y");
  } else if (record->sub_method != 1) {
    toggles.set(new1_list, record->new1_bullet, 1, 0);
    toggles.set(new1_list, record->new1_bullet, 2, 1);
    toggles.velocity_only(record->vel_method);
    set_bulletin_data(record->new_dialog_id, record->new2_bullet, "S", "Y");
  } else {
    toggles.set(new1_list, record->new1_bullet, 2, 0);
    toggles.set(new1_list, record->new1_bullet, 1, 1);
    set_bulletin_data(record->new_dialog_id, record->new2_bullet, "S", "N");
    set_bulletin_data(record->new_dialog_id, record->new3_bullet, "S", "N");
  }
  if (record->new_dialog_id != nullptr) new_data(record->new_dialog_id);
  // Step 7: shown, with the menu of a present hydrograph
  drawit(nullptr);
  menu_event(VOG_EVENT_HYDRO_OPENED);
  record->is_generated = True;
  details_data(addr, 1);
  // Step 8: the title and the "Edited?" mark
  snprintf(record->buff, sizeof record->buff, "%s hydrograph - %s", record->prefix,
           record->opened_hydro);
  editbox_list[1].state = record->hIsEdited ? 1 : 0;
  if (record->details_dialog_id != nullptr)
    set_button_state(record->details_dialog_id, record->edit_bullet, 1, editbox_list[1].state);
  show_title(record->hIsEdited);
  set_cursor_ready(addr);
  return 0;
}

// --- saving -------------------------------------------------------------------------------

void method_window::saveas_dialog(ADDR addr) {
  tVOG *record = record_of(addr);
  if (record == nullptr) return;
  char title[128];
  snprintf(title, sizeof title, "%s SaveAs", record->prefix);
  ADDR dialog = init_dialog(addr, "M", title);
  if (dialog == nullptr) return;
  if (add_tribox(dialog, &saveas_list[1]) == 0) return;
  static char first[] = "1", second[] = "2";
  set_dialog_call(dialog, "1", calls().saveas_call, first);
  set_dialog_call(dialog, "2", calls().saveas_call, second);
  // Kept open until the hydrograph is saved: a refused name stays to be mended.
  set_dialog_data(dialog, "KEEP", "1");
  make_dialog(dialog);
  fill_textbox(dialog, saveas_list[1].n2, nullptr);
  record->saveas_dialog_id = dialog;
}

int method_window::saveas_call(ADDR dialog, const char *data) {
  if (data == nullptr || data[0] != '1') return 0;
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr) return 0;
  ADDR window = get_window_info(dialog, "PARENT");
  const char *typed = get_textdata(dialog, saveas_list[1].n2);
  if (typed == nullptr) {
    xerror(window, name("saveas_call"), "Name is Required");
    return 0;
  }
  char *copy = str_new(typed);
  if (vog_saveit(window, record, copy != nullptr ? copy : "") == 0) {
    snprintf(record->buff, sizeof record->buff, "%s hydrograph - %s", record->prefix,
             record->opened_hydro != nullptr ? record->opened_hydro : "");
    menu_event(VOG_EVENT_SAVED_AS);
    hide_window(dialog);
  }
  str_free(copy);
  return 0;
}

void method_window::savefile(ADDR addr) {
  tVOG *record = record_of(addr);
  if (record == nullptr) return;
  if (record->opened_hydro == nullptr) {
    saveas_dialog(addr);
    return;
  }
  if (vog_replaceit(addr, record, record->opened_hydro) != 0) return;
  snprintf(record->buff, sizeof record->buff, "%s hydrograph - %s", record->prefix,
           record->opened_hydro);
  show_title(record->hIsEdited);
  menu_event(VOG_EVENT_SAVED);
}

void method_window::make_export(tVOG *record) {
  vog_make_export(record->flowpoly, record->polypairs, &record->exportpoly, &record->exportpairs,
                  record->export_interval);
}

// --- replacing a saved hydrograph ------------------------------------------------------------

namespace {

// The hydrograph file's place for a name in DATAPATH; false after a report.
bool file_place(ADDR window, const char *name, char *path) {
  if (strchr(name, '/') == nullptr &&
      combine_filename(path, vog_datapath != nullptr ? vog_datapath : ".", name, "vog") == 0)
    return true;
  vog_report(window, FUNCTION, "\"%s\" cannot name a hydrograph file in\n%s", name,
             vog_datapath != nullptr ? vog_datapath : ".");
  return false;
}

// The new file written beside its place, synced and closed; not yet in place.
// A failure names the file and the hydrograph, which is left as it was.
bool write_new_file(ADDR window, const tVOG *record, const char *name, char *place,
                    replacement_file *file) {
  const std::string target = place;
  // The temporary carries the session's tag; its directory goes in the
  // session's record first, so that a killed vog's is cleared.
  const size_t slash = target.rfind('/');
  scratch_session_directory(slash == std::string::npos ? "." : target.substr(0, slash).c_str());
  if (!file->open(place, target.c_str(), "hydrograph file")) return false;
  FILE *out = file->stream();
  bool written = out != nullptr && vog_write_hydrograph(out, record) && fflush(out) == 0 &&
                 fsync(fileno(out)) == 0;
  int error = errno;
  if (written && !file->close_stream()) {
    written = false;
    error = errno;
  }
  if (!written) {
    char text[2 * ORVEN_PATH_SIZE];
    snprintf(text, sizeof text, "Unable to write to file\n%s\nHydrograph %s is left as it was\n",
             target.c_str(), name);
    vog_report_system(window, FUNCTION, text, error, sizeof text);
    file->discard();
    return false;
  }
  return true;
}

// The old file kept under a second name while the table commits, so that a
// failed commit can put it back.  The name is one of the session's working
// files beside it (its directory already in the session's record), so that
// a killed vog's is cleared and no file of a user's is taken for it.
struct kept_file {
  std::string path, keep;
  bool held = false;

  void hold(const std::string &target) {
    path = target;
    std::vector<char> place(target.begin(), target.end());
    place.push_back('\0');
    std::string name;
    const int fd = private_temporary_descriptor(place.data(), &name);
    if (fd < 0) return;
    ::close(fd);
    // The name, made by this process alone, takes the old file's second link.
    held = unlink(name.c_str()) == 0 && link(path.c_str(), name.c_str()) == 0;
    if (held) keep = name;
  }
  void put_back() {
    if (held) rename(keep.c_str(), path.c_str());
    held = false;
  }
  ~kept_file() {
    if (held) unlink(keep.c_str());
  }
};

}  // namespace

int vog_replaceit(ADDR window, tVOG *record, const char *hydrograph_name) {
  vog_wait_cursor wait(window);

  // Step 1: the name and the hydrograph
  char name[ORVEN_NAME_SIZE];
  vog_copy_text(name, sizeof name, hydrograph_name);
  if (name[0] == '\0') {
    xerror(window, FUNCTION, "No name specified");
    return 1;
  }
  if (record == nullptr || record->polypairs < 2 || record->flowpoly == nullptr ||
      record->restorepoly == nullptr) {
    xerror(window, FUNCTION, "Not enough points in hydrograph");
    return 1;
  }
  // Step 2: the saved row, for its file
  const vog_table_record_tg *row = vog_get_record(window, name);
  if (row == nullptr) return 1;
  const std::string old_path = row->file_name;
  char path[ORVEN_PATH_SIZE];
  if (!file_place(window, name, path)) return 1;

  // Step 3: the new file beside its place
  replacement_file file;
  char place[ORVEN_PATH_SIZE];
  snprintf(place, sizeof place, "%s", path);
  const Boolean edited = vog_edited_form(record);
  if (!write_new_file(window, record, name, place, &file)) return 1;

  // Step 4: the old row out and the new one in, in one transaction
  if (!database_begin_work()) return 1;
  if (!vog_delete_row(window, name) ||
      !vog_insert_record(window, record->gui_method, name, vog_algorithm_name(record),
                         vog_velocity_name(record), record->duration, edited, path)) {
    database_rollback_work();
    return 1;
  }
  // Step 5: the file in place, then the transaction committed; a failed
  // commit puts the old file back, and a kill between the two leaves the
  // next start to judge which stands by the transaction's fate
  kept_file kept;
  kept.hold(path);
  vog_held_save held;
  if (!held.hold(window, FUNCTION, file.temporary(), kept.keep, path)) {
    database_rollback_work();
    return 1;
  }
  if (!file.commit(path)) {
    database_rollback_work();
    return 1;
  }
  vog_pause_at_commit(false);
  if (!database_commit_work()) {
    kept.put_back();
    return 1;
  }
  vog_pause_at_commit(true);
  // Step 6: a file of the old row kept elsewhere goes when it is the
  // hydrograph's own
  struct stat status;
  const char *base = strrchr(old_path.c_str(), '/');
  base = base != nullptr ? base + 1 : old_path.c_str();
  if (old_path != path && std::string(name) + ".vog" == base &&
      lstat(old_path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
    unlink(old_path.c_str());

  record->hIsEdited = edited;
  if (vog_load_list(window, -1) == 1) vog_refresh_view_list();
  return 0;
}
