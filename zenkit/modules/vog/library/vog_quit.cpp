// The end of the program: the numbered terminal errors with their texts and
// the version lines, the release of the windows and of the state, and the
// exit status.
#include <cstdio>
#include <cstdlib>

#include "hydrograph_external.h"
#include "vog.h"

const char vog_program_name[] = "Unit Hydrograph";
const char vog_version[] = "Version 1.28";
const char vog_program_date[] = "Jun 15, 2009";
Boolean vog_realised;

namespace {

// Kept reachable until the process ends.
ADDR unrealised_application;

struct exit_text {
  int status;
  const char *text;
};

// The texts keep their wording as users and scripts know it ("intialize").
const exit_text exit_texts[] = {
    {1, "Unable to start application\n"},     {2, "Unable to find config file\n"},
    {3, "Unable to read config file\n"},      {4, "Unable to read allocated color cells\n"},
    {5, "Unable to allocate color cells\n"},  {6, "Unable to intialize menu\n"},
    {7, "Unable to realize application\n"},   {9, "RFC not specified in configuration file\n"},
    {10, "Unable to allocate memory\n"},      {11, "Unable to set database\n"},
    {12, "Unable to set window dimension\n"}, {13, "Unable to set map universe\n"},
};

}  // namespace

// The build's own date and time, as the compiler saw this file.
const char *vog_build_date(void) {
  return __DATE__;
}

const char *vog_build_time(void) {
  return __TIME__;
}

const char *vog_exit_text(int status) {
  for (const exit_text &row : exit_texts)
    if (row.status == status) return row.text;
  return nullptr;
}

void vog_print_exit(int status) {
  if (status == 0) return;
  printf("Terminal Error %d\n", status);
  const char *text = vog_exit_text(status);
  printf("%s\n", text != nullptr ? text : "");
  printf("%s %s - %s\n", vog_program_name, vog_version, vog_program_date);
  printf("Compiled: %s %s\n", vog_build_date(), vog_build_time());
  fflush(stdout);
}

void vog_release(void) {
  for (int method = VOG_WINDOWS - 1; method >= 1; --method) {
    if (method_in_use[method] && method_dialog[method] != nullptr)
      free_window(method_dialog[method]);
    method_in_use[method] = False;
    method_dialog[method] = nullptr;
    vog_data[method].dialog = nullptr;
  }
  any_method_in_use = False;
  if (application != nullptr) {
    free_config(application);
    // The toolkit tears down only a realised application (it ends the
    // process itself otherwise); an earlier one goes with the process.
    if (vog_realised) {
      free_application(application);
    } else {
      // Its database connection is closed all the same.
      set_application_data(application, "DATABASE", nullptr);
      unrealised_application = application;
    }
    application = nullptr;
  }
  vog_realised = False;
  // The computation's grids and the record texts go with the state.
  init_hydrograph_externals(GO_TERMINATE);
  vog_reset_state();
  vog_layers_free();
}

void quit(int status) {
  vog_print_exit(status);
  vog_release();
  exit(status);
}
