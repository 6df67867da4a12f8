// The launcher's start-up: the application from the configuration its
// children read too, the layers of the children's colour themes, the
// menubar, the help file and the window callbacks.
#include <cstdio>
#include <cstring>
#include <string>

#include "common_external.h"
#include "karvel.h"

namespace {

// get_config takes writable texts; the value stays the toolkit's.
const char *config(const char *key, const char *default_value) {
  char name[64];
  snprintf(name, sizeof name, "%s", key);
  return get_config(app, name, const_cast<char *>(default_value));
}

// Ends the start-up through quit; False, for a quit that comes back (tests).
Boolean stop(int code) {
  quit(app, code);
  return False;
}

// A directory as find_path leaves it, a name and an extension joined.
std::string full_name(const char *directory, const char *name, const char *extension) {
  std::string full = directory != nullptr ? directory : "";
  if (!full.empty() && full.back() != '/') full += '/';
  full += name;
  if (extension != nullptr && extension[0] != '\0')
    full += (extension[0] == '.' ? "" : ".") + std::string(extension);
  return full;
}

// Step 2: the configuration file, found from the working directory.
Boolean find_configuration(const char *work, std::string *full) {
  static char cfg[] = "cfg";
  config_extn = str_new(get_command(app, "c", cfg));
  char *directory = str_new(work);
  const char *missing = find_path(&directory, "karvel", config_extn);
  if (missing != nullptr) {
    printf("%s", missing);
    fflush(stdout);
    str_free(directory);
    return stop(2);
  }
  *full = full_name(directory, "karvel", config_extn);
  str_free(directory);
  return True;
}

// Step 4: database and colours from a configuration that loaded.
Boolean read_database_and_colors() {
  database_name = str_new(config("DATABASE", "orven"));
  if (set_application_data(app, "DATABASE", database_name) != 0) return stop(11);
  if (const char *none = config("NOCOLORS", nullptr)) {
    if (set_application_data(app, "NOCOLORS", none) != 0) return stop(5);
  } else if (read_color_config(app) != 0) {
    return stop(5);
  }
  const char *grays = get_program_info(app, "GRAYCOLORS");
  if (grays == nullptr) return stop(5);
  number_gray_colors = static_cast<int16_t>(str_to_long(grays));
  return True;
}

// Step 5: the window's settings; any but SCHEMA failing ends quietly.
Boolean window_settings() {
  const char *schema = config("SCHEMA", nullptr);
  if (schema != nullptr) set_application_data(app, "SCHEMA", schema);
  const struct {
    const char *key;
    const char *value;
  } settings[] = {{"HGHT", config("KARVELHEIGHT", "0.125")},
                  {"WDTH", config("KARVELWIDTH", "0.500")},
                  {"READY", "Select and run an application"},
                  {"WAIT", "Please wait..."},
                  {"RESIZE", "NO"}};
  for (const auto &s : settings)
    if (set_application_data(app, s.key, s.value) != 0) return stop(0);
  return True;
}

// Steps 6 and 8: each keyed row's layer name, a copy of its key's value.
void read_layer_names() {
  for (int row = 0; glays[row].label != nullptr; ++row) {
    if (glays[row].code == nullptr || glays[row].code[0] == '\0') continue;
    str_free(glays[row].layer);
    glays[row].layer = str_new(config(glays[row].code, nullptr));
  }
}

// Step 6: layers, menubar, the large label, the window realised.
Boolean build_window() {
  read_layer_names();
  if (add_layers(app, glays) == 0) return stop(8);
  if (add_menubar(app, menucb, menulist) == 0) return stop(6);
  add_label(app, "L", karvel_program_name);
  if (make_application(app) != 0) return stop(1);
  return True;
}

void set_sensitive(int row, Boolean sensitive) {
  if (menulist[row].button != nullptr) XtSetSensitive(menulist[row].button, sensitive);
}

// Step 7: the help file's full name; a missing one greys its item.
void find_help_file(const char *work) {
  const char *value = config("KARVELHELP", "karvel.hlp");
  char name[ORVEN_PATH_SIZE] = "", extension[ORVEN_PATH_SIZE] = "";
  char *directory = str_new(work);
  Boolean found = False;
  if (value != nullptr && split_filename(value, nullptr, name, extension) >= 0)
    found = find_path(&directory, name, extension) == nullptr ? True : False;
  help_file = str_free(help_file);
  help_file = str_new(full_name(directory, name, extension).c_str());
  str_free(directory);
  if (!found) set_sensitive(eH_HELP, False);
}

// Step 8: the layer names once more, the configuration gone, messages over
// the window, its callbacks, the items that do nothing greyed.
void ready_window() {
  read_layer_names();
  free_config(app);
  Widget *top = get_window_widget_ptr(app, "T");
  user_msg.parent = user_msg.top = top != nullptr ? *top : nullptr;
  static char close[] = "x", focus[] = "2", start[] = "1";
  set_window_call(app, "CLOSE", maincb, close);
  set_window_call(app, "FOCUS", maincb, focus);
  set_window_call(app, "START", maincb, start);
  set_sensitive(eR_KELVOR, False);
  set_sensitive(eF_SAVE, False);
}

// Steps 2 to 8 after the application exists.
Boolean start_application() {
  char *work = str_new(get_program_info(app, "WORK"));
  std::string configuration;
  Boolean going = find_configuration(work, &configuration);
  if (going && set_application_data(app, "APPTYPE", "PARENT") != 0) going = stop(0);
  // A configuration that does not load leaves the database and the colours
  // as they are; start-up goes on.
  if (going && init_config(app, configuration.c_str())) going = read_database_and_colors();
  going = going && window_settings() && build_window();
  if (going) find_help_file(work);
  str_free(work);
  return going;
}

}  // namespace

void karvel_start(int argc, char **argv) {
  // Step 1: the application under the program's name
  color_extn = str_free(color_extn);
  color_extn = str_new("cat");
  number_gray_colors = 24;
  app = init_application(nullptr, karvel_program_name, argc, argv);
  if (app == nullptr) {
    karvel_exit(0);
    return;
  }
  if (start_application()) ready_window();
}

void karvel_loop(void) {
  application_loop(app);
}
