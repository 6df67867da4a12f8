// The application launcher (karvel): a small window whose menu starts the
// basin boundaries and unit hydrograph applications, the export program and
// the administration program.  It is the parent of shared colours: before a
// child starts, the cells of the child's raster themes are allocated and
// the colour information file the child reads with its option a is written.
// Its configuration file is the one its children read too.
#ifndef ORVEN_KARVEL_H
#define ORVEN_KARVEL_H

#include "zenkit.h"

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Program identity and state (karvel_globals.cpp)
// ---------------------------------------------------------------------------
extern const char karvel_program_name[];     // "KARVEL Launcher"
extern const char karvel_program_version[];  // "Version 1.05"
extern const char karvel_program_date[];     // "Dec 09, 2006"
extern const char karvel_compile_date[];     // the build's date
extern const char karvel_compile_time[];     // and time

extern ADDR app;                    // the main window
extern char *config_extn;           // option c, "cfg" by default
extern char *color_extn;            // the colour information extension, "cat"
extern char *database_name;         // a copy of DATABASE
extern char *help_file;             // the help file's full name
extern int16_t number_gray_colors;  // 24 until the colours say otherwise
extern int16_t temp_gray_colors;    // the System Parameters scale's value
extern ADDR parameter_dialog;

// One program the launcher starts.  Themes lists raster colour themes (each
// also the glays row of the program's flow-direction or land-use layer),
// ended by 0; bActive is set once those themes' colours are set up.
typedef struct program_list_structure_tg {
  int index;
  const char *label;
  const char *basename;  // found through the search path
  const char *pathname;  // not used: the directory make_attrib_file ignores
  int Themes[4];
  Boolean bActive;
} ProgramListStructureTg;

enum {
  KARVEL_QUENDA = 1,
  KARVEL_UNIT_HYDROGRAPH = 2,
  KARVEL_VIEWER = 3,  // no menu item starts it
  KARVEL_EXPORT = 4,
  KARVEL_PROGRAMS = 5  // the end row
};
extern ProgramListStructureTg proglist[];

// The layer table: row 0 a header, rows 1-5 the programs' themes, row 6 the
// end.  A row's theme is its row number.
extern tXLAYER glays[];

enum MENU_OPTIONs {
  eFILE = 1,
  eF_SAVE,
  eF_ADMIN,
  eF_EXPORT,
  eF_EXIT,
  eRUNS,
  eR_QUENDA,
  eR_UNITHG,
  eR_KELVOR,
  eOPTS,
  eO_COLORS,
  eO_BGCOLOR,
  eO_HICOLOR,
  eO_PARMS,
  eHELP,
  eH_HELP,
  eH_ABOUT,
  eMENU_END
};
extern tXBUTTON menulist[];

// The About text, 13 strings, the last NULL; rows 1, 3 and 5 take the
// identity each time the box is shown.
extern const char *about_msg[];

// A colour table and its callback that no menu, caller or program reaches.
extern tXBUTTON color_list[];
int color_cb(ADDR window, ADDR row, ADDR data, ADDR state);

// ---------------------------------------------------------------------------
// Start-up and way out (karvel_start.cpp, karvel_quit.cpp)
// ---------------------------------------------------------------------------
// Start-up steps 1 to 8 up to the main loop; a fatal failure ends the
// process through quit (or karvel_exit).
void karvel_start(int argc, char **argv);
// Step 8's loop; it does not come back.
void karvel_loop(void);
// "Terminal Error %d" with the reason and the identity lines when the code
// is not 0, then the frees and the exit with the code.
void quit(ADDR window, int code);
// The process's end; a test replaces it to see the status and go on.
extern void (*karvel_exit)(int status);
// The reason quit prints for a code, NULL for none.
const char *karvel_quit_text(int code);

// ---------------------------------------------------------------------------
// Menu, window callbacks and the programs started (karvel_menu.cpp,
// karvel_run.cpp)
// ---------------------------------------------------------------------------
// "1" first focus, "2" later focus, "x" close (or Exit).
int maincb(ADDR window, ADDR data, ADDR unused1, ADDR unused2);
// The callback of every menu item, with the row number.
int menucb(ADDR window, ADDR row, ADDR unused1, ADDR unused2);
// Walks the program table; changes nothing.
void karvel_system_status(void);
// Starts row 1 to 4 of the program table: its themes' colours set up once
// per run, its colour information file written, the program started
// detached.  0, or -1 when it could not be executed ("Cannot execute" shown).
int run_app(int row);
// The argument vector of a program row's start, and the command text that
// names it in reports ("%s -acat -c%s &").
std::vector<std::string> karvel_program_arguments(int row);
std::string karvel_program_command(int row);
// Database Administration's program, arguments and command text.
std::vector<std::string> karvel_admin_arguments(void);
std::string karvel_admin_command(void);
// System Parameters: the scale's callback and the buttons' ("y" OK, "n"
// Cancel).
int scale_cb(ADDR window, ADDR value, ADDR item, ADDR unused);
int parms_cb(ADDR window, ADDR data, ADDR unused1, ADDR unused2);

// ---------------------------------------------------------------------------
// The configuration writer (karvel_config.cpp)
// ---------------------------------------------------------------------------
// The 43 lines of a fresh configuration file named `full_name`, in order
// (blank lines empty), with the given colours.
std::vector<std::string> karvel_config_lines(const char *full_name, const char *database,
                                             int gray_colors, const int background[3],
                                             const int highlight[3]);
// Writes the launcher's configuration in the program's directory (named
// after the program, with option c's extension), replacing the old file
// only once the new one is whole: 0, or -1 with the old file kept.
int save_karvel_config(ADDR window);

#endif
