// The launcher's way out: the numbered terminal errors with their reasons
// and the identity lines, the frees, and the exit status.
#include <cstdio>
#include <cstdlib>

#include "common_external.h"
#include "karvel.h"

void (*karvel_exit)(int status) = exit;

namespace {

struct quit_line {
  int code;
  const char *text;
};
// Each text ends in a newline and puts adds one: a blank line follows.
const quit_line QUIT_LINES[] = {{1, "Unable to start application\n"},
                                {2, "Unable to find config file\n"},
                                {5, "Unable to allocate color cells\n"},
                                {6, "Unable to initialize menu\n"},
                                {8, "Unable to properly load required layers\n"},
                                {11, "Unable to set database\n"}};

// Kept reachable until the process ends (see quit).
ADDR unrealised_application;

Boolean realised(ADDR window) {
  Widget *top = window != nullptr ? get_window_widget_ptr(window, "T") : nullptr;
  return top != nullptr && *top != nullptr && XtIsRealized(*top) ? True : False;
}

}  // namespace

const char *karvel_quit_text(int code) {
  for (const quit_line &line : QUIT_LINES)
    if (line.code == code) return line.text;
  return nullptr;
}

void quit(ADDR window, int code) {
  if (code != 0) {
    printf("Terminal Error %d\n", code);
    if (const char *text = karvel_quit_text(code)) puts(text);
    printf("%s %s - %s\n", karvel_program_name, karvel_program_version, karvel_program_date);
    printf("Compiled: %s %s\n", karvel_compile_date, karvel_compile_time);
  }
  fflush(stdout);
  config_extn = str_free(config_extn);
  database_name = str_free(database_name);
  help_file = str_free(help_file);
  color_extn = str_free(color_extn);
  // The layers and colour cells go with the application.
  for (int row = 0; glays[row].label != nullptr; ++row) {
    glays[row].layer = str_free(glays[row].layer);
    glays[row].idx = 0;
  }
  for (int row = 0; proglist[row].label != nullptr; ++row) proglist[row].bActive = False;
  if (app != nullptr) {
    // The toolkit tears down only an application that has its window (it
    // ends the process itself, with status 1, otherwise): an earlier one
    // goes with the process, its database connection closed first.
    if (realised(app)) {
      free_application(app);
    } else {
      set_application_data(app, "DATABASE", nullptr);
      unrealised_application = app;
    }
    app = nullptr;
  }
  parameter_dialog = nullptr;
  user_msg.top = user_msg.parent = nullptr;
  for (int row = 0; menulist[row].label != nullptr; ++row)
    menulist[row].button = menulist[row].menu = nullptr;
  karvel_exit(code);
}
