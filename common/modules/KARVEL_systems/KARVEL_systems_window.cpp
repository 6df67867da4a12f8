// The main window of KARVEL_systems: its Files menu, the "KARVEL Systems"
// menu that starts the installation's other programs, the focus hint and
// Exit.
#include "KARVEL_systems.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "pg_access.h"

Widget KARVEL_systems_parent = nullptr;
const char *KARVEL_systems_caption = "";

namespace {

// The programs the window starts: client data = index.  Each is found
// through PATH; installed under $ORVEN_HOME/bin/<directory>/<program>.
struct launch_row {
  const char *label;
  const char *program;
  const char *directory;
};

const launch_row LAUNCH[] = {
    {"KARVEL Geospatial Database Viewer", "viewer", "common"},
    {"Tessaly", "flood", "flood"},
    {"Quendaline (QUENDA)", "basin", "basin"},
    {"Ruskwork (RUSK)", "RUSK", "RUSK"},
    {"Miravel", "MIRA", "MIRA"},
    {"Peltrane", "PELTRA", "snow_model"},
};
constexpr long LAUNCH_ROWS = sizeof LAUNCH / sizeof LAUNCH[0];

// One row of the Files menu: a separator when label is null; zenkit rows
// are left out of the reduced menu.
struct files_row {
  const char *label;
  XtCallbackProc callback;
  bool zenkit_only;  // left out under -ZENKIT
};

const files_row FILES[] = {
    {"KARVEL Operations Status", KARVEL_systems_01, true},
    {"Update Table Statistics Status", KARVEL_systems_02, true},
    {nullptr, nullptr, true},
    {"Copy GIS Layer", KARVEL_systems_03, false},
    {"Remove GIS Layer", KARVEL_systems_05, false},
    {"Rename GIS Layer", KARVEL_systems_07, false},
    {nullptr, nullptr, false},
    {"Compress GIS Layer", KARVEL_systems_08, false},
    {"Uncompress GIS Layer", KARVEL_systems_09, false},
    {nullptr, nullptr, false},
    {"Archive/Share GIS Layer", KARVEL_systems_10, false},
    {"Archive GIS Layer Status", KARVEL_systems_11, false},
    {"Restore GIS Layer", KARVEL_systems_12, false},
    {nullptr, nullptr, true},
    {"KARVEL Systems Start-Up", KARVEL_systems_13, true},
    {"What's Busy", KARVEL_systems_14, true},
    {nullptr, nullptr, true},
    // the viewer's launch entry (KARVEL_systems_00, client data 0)
    {LAUNCH[0].label, KARVEL_systems_00, true},
    {nullptr, nullptr, true},
    {"Display Messages", KARVEL_systems_15, true},
    {nullptr, nullptr, false},
    {"Exit", KARVEL_systems_99, false},
};

Boolean launch_entry(Widget menu, long row) {
  Widget entry = nullptr;
  add_menu_button(menu, &entry, LAUNCH[row].label, KARVEL_systems_00, row);
  return verify_module(LAUNCH[row].program, LAUNCH[row].directory, LAUNCH[row].label, entry);
}

// The connection of the window has gone when the server no longer answers:
// closing it then is a failure, as the work of the session may be lost.
Boolean close_database() {
  static const char FUNCTION[] = "ORVEN_database";
  if (pg_connection() != nullptr && !pg_exec("select 1", nullptr, nullptr)) {
    pg_report(504, database, FUNCTION, 0, 1);
    return False;
  }
  return ORVEN_database(GO_CLOSE, nullptr);
}

}  // namespace

Boolean KARVEL_systems_menus(Widget menu_bar, unsigned char zenkit) {
  Widget files_button = nullptr, files = nullptr;
  add_pulldown_menu(menu_bar, &files_button, &files, "Files");
  for (const files_row &row : FILES) {
    if (zenkit && row.zenkit_only) continue;
    if (row.label == nullptr) {
      add_separator(files);
    } else if (row.callback == KARVEL_systems_00) {
      if (!launch_entry(files, 0)) return False;
    } else {
      add_menu_button(files, nullptr, row.label, row.callback, 0);
    }
  }
  if (zenkit) return True;
  Widget systems_button = nullptr, systems = nullptr;
  add_pulldown_menu(menu_bar, &systems_button, &systems, "KARVEL Systems");
  for (long row = 1; row < LAUNCH_ROWS; ++row)
    if (!launch_entry(systems, row)) return False;
  return True;
}

void KARVEL_systems_00(Widget, XtPointer client_data, XtPointer) {
  static const char FUNCTION[] = "KARVEL_systems_00";
  const long row = static_cast<long>(reinterpret_cast<intptr_t>(client_data));
  if (row < 0 || row >= LAUNCH_ROWS) return;
  // The program runs on its own, in a session of its own, after this one
  // ends; only a program that cannot be executed at all is reported here.
  const std::vector<std::string> argv = {LAUNCH[row].program};
  if (!start_detached(argv, nullptr)) report_failure(303, LAUNCH[row].program, FUNCTION, 0);
}

void KARVEL_systems_11(Widget, XtPointer, XtPointer) {
  archive_ORVEN_stat.code = -1;
  archive_ORVEN_status();
}

void KARVEL_systems_15(Widget, XtPointer, XtPointer) {
  message_bulletin_board();
}

void KARVEL_systems_97(Widget, XtPointer, XtPointer) {
  user_msg.parent = KARVEL_systems_parent;
  KARVEL_systems_98();
}

void KARVEL_systems_98(void) {
  const std::string hint = std::string("Select ") + KARVEL_systems_caption + " menu item ...";
  module_focus_message(hint.c_str());
}

void KARVEL_systems_99(Widget, XtPointer, XtPointer) {
  update_common_externals(GO_CLOSE, nullptr, nullptr);
  init_common_externals(GO_TERMINATE, nullptr, nullptr);
  if (close_database()) {
    manage_cursors(0, nullptr);
    exit(0);
  }
  // The failed close is mailed or printed as every other report.
  init_common_externals(GO_TERMINATE, nullptr, nullptr);
  ORVEN_database(GO_CLOSE, nullptr);
  manage_cursors(0, nullptr);
  exit(255);
}
