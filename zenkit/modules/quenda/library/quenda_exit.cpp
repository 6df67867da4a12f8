// quenda's way out: the fatal start-up routine, the main window's
// callbacks, the orderly exit with its questions, the check for temporary
// files the engine left behind, and the major-river item filter.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common_database.h"
#include "common_external.h"
#include "quenda.h"

namespace {

void keep_running() {
  XtAppContext context = XtWidgetToApplicationContext(parent);
  while (application != nullptr) XtAppProcessEvent(context, XtIMAll);
}

struct quit_line {
  int code;
  const char *text;
};
// Each text ends in a newline and puts adds one: a blank line follows.
const quit_line QUIT_LINES[] = {
    {1, "Unable to start application\n"},    {2, "Unable to find config file\n"},
    {3, "Unable to read config file\n"},     {4, "Unable to read allocated color cells\n"},
    {5, "Unable to allocate color cells\n"}, {6, "Unable to intialize menu\n"},
    {7, "Unable to realize application\n"},  {8, "Unable to properly load required layers\n"},
    {11, "Unable to set database\n"},        {13, "Unable to set map universe\n"}};

const char *const UNSAVED_SESSION[] = {"Session has not been saved !",
                                       "Do you want to QUIT anyway ?", nullptr};
const char *const TEMPORARY_FOUND[] = {"Temporary Data Files Found !",
                                       "Please See Help - Temporary Files", nullptr};

void leave(int status) {
  done();
  quenda_exit(status);
}

// The window manager's close: both layers closed as they are, then out,
// without the temporary-file check.
void close_and_leave() {
  if (ok_to_close_basin) close_basin_layer(0);
  if (ok_to_close_flow) close_flow_layer(write_flow);
  leave(0);
}

// Exit's Yes: a layer that does not close keeps the program running.
void close_then_check() {
  if (ok_to_close_basin && !close_basin_layer(0)) return;
  if (ok_to_close_flow && !close_flow_layer(write_flow)) return;
  check_tmp();
  if (temp_not_found) leave(0);
}

int temporary_alert_cb(ADDR, ADDR, ADDR, ADDR) {
  leave(0);
  return 0;
}

// A modal "Alert Message" with the lines and one button "Close" that
// leaves, its window's close too.
void temporary_alert() {
  ADDR dialog = init_dialog(application, "M", "Alert Message");
  for (int i = 0; TEMPORARY_FOUND[i] != nullptr; ++i) add_label(dialog, "M", TEMPORARY_FOUND[i]);
  set_dialog_data(dialog, "1", "Close");
  set_dialog_call(dialog, "1", temporary_alert_cb, nullptr);
  set_window_call(dialog, "CLOSE", temporary_alert_cb, nullptr);
  make_dialog(dialog);
}

int question_yes_cb(ADDR, ADDR data, ADDR, ADDR) {
  auto then = reinterpret_cast<void (*)(void)>(data);
  then();
  return 0;
}

int question_no_cb(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}

}  // namespace

void (*quenda_exit)(int status) = exit;
void (*quenda_keep_running)(void) = keep_running;

void ask_before(Boolean ask, const char *const *lines, void (*then)(void)) {
  if (!ask) {
    then();
    return;
  }
  // Each question is a dialog of its own, gone once answered: the toolkit
  // would otherwise reuse the first "Alert Message" with its lines.
  ADDR dialog = init_dialog(application, "M", "Alert Message");
  for (int i = 0; lines[i] != nullptr; ++i) add_label(dialog, "M", lines[i]);
  set_dialog_data(dialog, "1", "Yes");
  set_dialog_data(dialog, "2", "No");
  set_dialog_data(dialog, "KILL", "1");
  set_dialog_data(dialog, "KILL", "2");
  set_dialog_call(dialog, "1", question_yes_cb, reinterpret_cast<ADDR>(then));
  set_dialog_call(dialog, "2", question_no_cb, nullptr);
  make_dialog(dialog);
}

void quit(int code) {
  printf("Terminal Error %d\n", code);
  for (const quit_line &line : QUIT_LINES)
    if (line.code == code) puts(line.text);
  printf("%s %s - %s\n", quenda_program_name, quenda_program_version, quenda_program_date);
  printf("Compiled: %s %s\n", quenda_compile_date, quenda_compile_time);
  fflush(stdout);
  leave(code);
}

int done(void) {
  user_msg.status_label = lstatus;
  close_required_layers();
  // The toolkit ends the process with status 1 when it frees an application
  // that was never realised: a start-up failure keeps its own code, and the
  // application record, still named here, goes with the process.
  if (application != nullptr && parent != nullptr) {
    free_application(application);
    application = nullptr;
  } else {
    // A start refused after the database was opened (a universe that is
    // not one, say) closes the connection that freeing the application
    // would have closed; without one this is a quiet no-op.
    database_disconnect();
  }
  parent = canvas = lstatus = nullptr;
  optn_param_dialog_id = nullptr;
  user_msg.top = user_msg.parent = user_msg.status_label = nullptr;
  colors_extn = str_free(colors_extn);
  config_extn = str_free(config_extn);
  config_file = str_free(config_file);
  return 0;
}

int maincb(ADDR window, ADDR data, ADDR, ADDR) {
  const char *what = static_cast<const char *>(data);
  switch (what != nullptr ? what[0] : '\0') {
    case '1': {
      set_cursor_wait(application);
      set_statbar_data(application, "POSITION", " ");
      for (int row : {QUENDA_ROW_STATES, QUENDA_ROW_RFCS})
        if (glays[row].idx != 0) draw_vector_layer(application, glays[row].idx);
      menu_start();
      set_view_entry(vcolors_list, VECTOR_VU_BASINS, False, -1);
      set_view_entry(vectors_vu, VECTOR_VU_STATES, True, 1);
      set_view_entry(vectors_vu, VECTOR_VU_RFCS, True, 1);
      set_cursor_ready(application);
      break;
    }
    case 'f':
      set_statbar_data(window, "MESSAGE", "Ready");
      break;
    case 'X':
      // Unsaved basin or flow work is not dropped without the question.
      ask_before(basin_changes_not_saved || flow_changes_not_saved ? True : False, UNSAVED_SESSION,
                 close_and_leave);
      // The toolkit ends the process as soon as this returns: the question
      // is answered first (No keeps the session running here).
      quenda_keep_running();
      break;
    case 'x':
      prepare_exit();
      break;
    default:
      break;
  }
  return 0;
}

void prepare_exit(void) {
  if (basin_changes_not_saved || flow_changes_not_saved) {
    ask_before(True, UNSAVED_SESSION, close_then_check);
    return;
  }
  if (ok_to_close_basin) close_basin_layer(0);
  if (ok_to_close_flow) close_flow_layer(write_flow);
  check_tmp();
  if (temp_not_found) leave(0);
}

void check_tmp(void) {
  static const char FUNCTION[] = "check_tmp";
  // Step 1: the basin data root
  char *root = get_envtdir("ORVEN_BASIN_DATA");
  if (root == nullptr) {
    Error(0, FUNCTION, "Missing ORVEN_BASIN_DATA");
    temp_not_found = 0;
    leave(0);
    return;
  }
  // Step 2: the two directories the engine writes its temporary files in,
  // scanned here rather than listed through the shell
  Boolean found = False;
  for (const char *sub : {"/data/basin/vector", "/data/basin/raster/uf_flow"})
    if (directory_has_temporary_files((std::string(root) + sub).c_str())) found = True;
  str_free(root);
  // Step 3: the alert when temporary files were found
  if (found) {
    temp_not_found = 0;
    temporary_alert();
  } else {
    temp_not_found = 1;
  }
}

int check_major(ADDR window, ADDR item, ADDR event, ADDR) {
  if (major_length == 0) return 0;
  if (reinterpret_cast<intptr_t>(event) != 64) return 0;
  int32_t id = static_cast<int32_t>(reinterpret_cast<intptr_t>(item));
  if (!major_river_listed(id, major_river_list, number_of_major_rivs))
    nodraw_item(window, glays[QUENDA_ROW_MAJOR_RIVERS].idx);
  return 0;
}
