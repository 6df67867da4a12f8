// The launcher's menu and window callbacks: the programs started, the
// colour dialogs, System Parameters, Help and About, and the way out.
#include <algorithm>
#include <cstdio>

#include "common_external.h"
#include "common_system.h"
#include "karvel.h"

namespace {

const char FUNCTION[] = "menucb";

// The rows that look at the programs' state before their action.
Boolean checks_status(int row) {
  switch (row) {
    case eF_SAVE:
    case eF_ADMIN:
    case eF_EXPORT:
    case eR_QUENDA:
    case eR_UNITHG:
    case eO_PARMS:
    case eH_HELP:
    case eH_ABOUT:
      return True;
    default:
      return False;
  }
}

// System Parameters: a modal dialog with the number of grey colours on a
// scale; the number is only kept for the configuration writer.
void show_parameters() {
  temp_gray_colors = number_gray_colors;
  // A second call finds the dialog made the first time; its builders then
  // add nothing and the scale is set to the number kept.
  parameter_dialog = init_dialog(app, "M", "System Parameters");
  if (parameter_dialog == nullptr) return;
  add_label(parameter_dialog, "M", "Number of Gray Scale Colors");
  // A display without writable cells counts its whole ramp, beyond the
  // scale: the scale shows its end.
  int shown = std::max(4, std::min(64, static_cast<int>(number_gray_colors)));
  int scale = add_scalebar(parameter_dialog, "M", scale_cb, 4, 64, shown, 0);
  static char ok[] = "y", cancel[] = "n";
  set_dialog_call(parameter_dialog, "1", parms_cb, ok);
  set_dialog_call(parameter_dialog, "2", parms_cb, cancel);
  set_scalebar_data(parameter_dialog, scale, "VAL", shown);
  make_dialog(parameter_dialog);
}

void show_about() {
  about_msg[1] = karvel_program_name;
  about_msg[3] = karvel_program_version;
  about_msg[5] = karvel_program_date;
  make_about_dialog(app, about_msg, olkalogo);
  char text[160];
  snprintf(text, sizeof text, "%s %s - %s %s", karvel_program_version, karvel_program_date,
           karvel_compile_date, karvel_compile_time);
  set_statbar_data(app, "MESSAGE", text);
}

}  // namespace

void karvel_system_status(void) {
  // The programs run detached, so there is nothing of theirs to look at
  // beyond the table itself.
  int set_up = 0;
  for (int row = 1; proglist[row].label != nullptr; ++row)
    if (proglist[row].bActive) ++set_up;
  static_cast<void>(set_up);
}

int maincb(ADDR window, ADDR data, ADDR, ADDR) {
  const char *what = static_cast<const char *>(data);
  switch (what != nullptr ? what[0] : '\0') {
    case '1':
      for (int row = 0; proglist[row].label != nullptr; ++row) proglist[row].bActive = False;
      break;
    case 'x':
      set_cursor_wait(app);
      karvel_system_status();
      set_cursor_ready(app);
      quit(window, 0);
      break;
    default:
      break;
  }
  return 0;
}

int menucb(ADDR window, ADDR item, ADDR, ADDR) {
  if (window == nullptr) {
    Error(0, FUNCTION, "1");
    return 0;
  }
  intptr_t row = reinterpret_cast<intptr_t>(item);
  if (row == 0) {
    Error(0, FUNCTION, "2");
    return 0;
  }
  if (row < 0 || row > eH_ABOUT) return 0;
  if (checks_status(static_cast<int>(row))) karvel_system_status();
  switch (row) {
    case eF_ADMIN:
      if (!start_detached(karvel_admin_arguments(), nullptr))
        Error(0, FUNCTION, karvel_admin_command().c_str());
      break;
    case eF_EXPORT:
      run_app(KARVEL_EXPORT);
      break;
    case eF_EXIT: {
      static char close[] = "x";
      maincb(window, close, nullptr, nullptr);
      break;
    }
    case eR_QUENDA:
      run_app(KARVEL_QUENDA);
      break;
    case eR_UNITHG:
      run_app(KARVEL_UNIT_HYDROGRAPH);
      break;
    case eO_BGCOLOR:
      set_system_color(app, "B");
      break;
    case eO_HICOLOR:
      set_system_color(app, "H");
      break;
    case eO_PARMS:
      show_parameters();
      break;
    case eH_HELP:
      make_help_dialog(app, nullptr, help_file, nullptr);
      break;
    case eH_ABOUT:
      show_about();
      break;
    default:
      // Save Configuration and Kelvor are grey and do nothing.
      break;
  }
  return 0;
}

int scale_cb(ADDR, ADDR value, ADDR, ADDR) {
  temp_gray_colors = static_cast<int16_t>(reinterpret_cast<intptr_t>(value));
  return 0;
}

int parms_cb(ADDR, ADDR data, ADDR, ADDR) {
  const char *answer = static_cast<const char *>(data);
  if (answer != nullptr && answer[0] == 'y') number_gray_colors = temp_gray_colors;
  return 0;
}
