// The launcher's identity, its program-wide state and its description
// tables: the programs it starts, their layers and colour themes, the
// menubar and the About text.
#include "karvel.h"

// Holds the launcher's shared state and the tables that drive it; start-up fills them, the menu
// callbacks and run_app read them, and quit frees or resets them. A menu row leads to a program
// row, whose Themes entries index the layer table. The tables are walked until a null label, so
// row 0 has an empty label rather than a null one. The identity strings are visible to other files
// only because karvel.h declares them extern; a const array would otherwise be local here.
const char karvel_program_name[] = "KARVEL Launcher";
const char karvel_program_version[] = "Version 1.05";
const char karvel_program_date[] = "Dec 09, 2006";
// Both stamps date the compilation of this source file, so rebuilding other files alone leaves
// them unchanged.
const char karvel_compile_date[] = __DATE__;
const char karvel_compile_time[] = __TIME__;

ADDR app = nullptr;
char *config_extn = nullptr;
// Names the file that run_app has written and is also passed to the child as its -a option, so
// both sides agree on it.
char *color_extn = nullptr;
char *database_name = nullptr;
char *help_file = nullptr;
int16_t number_gray_colors = 24;
// Scratch value of the dialog: set from number_gray_colors on opening, changed by scale_cb, and
// copied back by parms_cb on OK only.
int16_t temp_gray_colors = 24;
ADDR parameter_dialog = nullptr;

// The programs are found through the search path; pathname stays empty.
ProgramListStructureTg proglist[] = {
    {0, "", "", "", {0}, False},
    {KARVEL_QUENDA, "QUENDA", "quenda", "", {1, 0}, False},
    {KARVEL_UNIT_HYDROGRAPH, "Unit Hydrograph", "vog", "", {2, 3, 0}, False},
    {KARVEL_VIEWER, "Viewer", "viewer", "", {4, 0}, False},
    {KARVEL_EXPORT, "Export", "Export", "", {5, 0}, False},
    {KARVEL_PROGRAMS, nullptr, nullptr, nullptr, {0}, False}};

// Rows must stay at the index equal to their theme: Unit Hydrograph's themes 2 and 3 read glays[2]
// and glays[3]. The layer names are heap copies, replaced by read_layer_names and freed in quit.
tXLAYER glays[] = {{0, 0, "", "", nullptr, "", 0},
                   {1, 0, "QUENDA Flow Dir", "FLOWDIRECTION", nullptr, "R", 1},
                   {2, 0, "VOG Flow dir.", "FLOWDIRECTION", nullptr, "R", 2},
                   {3, 0, "VOG Landcover", "LANDUSE", nullptr, "R", 3},
                   {4, 0, "Viewer Flow Dir.", "FLOWDIRECTION", nullptr, "R", 4},
                   {5, 0, "Export Flow Dir.", "FLOWDIRECTION", nullptr, "R", 5},
                   {6, 0, nullptr, nullptr, nullptr, nullptr, 0}};

// Row order must match MENU_OPTIONs, because set_sensitive indexes this table by those values and
// menucb switches on the row number.
tXBUTTON menulist[] = {{0, 0, "", nullptr, nullptr},
                       {eFILE, 0, "File", nullptr, nullptr},
                       {eF_SAVE, 0x0001, "Save Configuration", nullptr, nullptr},
                       {eF_ADMIN, 0x1001, "Database Administration", nullptr, nullptr},
                       {eF_EXPORT, 0x0001, "Export Layer", nullptr, nullptr},
                       {eF_EXIT, 0x1001, "Exit", nullptr, nullptr},
                       {eRUNS, 0, "Run", nullptr, nullptr},
                       {eR_QUENDA, 0x0006, "QUENDA", nullptr, nullptr},
                       {eR_UNITHG, 0x0006, "Unit Hydrograph", nullptr, nullptr},
                       {eR_KELVOR, 0x0006, "Kelvor", nullptr, nullptr},
                       {eOPTS, 0x8000, "Options", nullptr, nullptr},
                       {eO_COLORS, 0x000a, "Colors...", nullptr, nullptr},
                       {eO_BGCOLOR, 0x000b, "Set Background Color", nullptr, nullptr},
                       {eO_HICOLOR, 0x000b, "Set Highlight Color", nullptr, nullptr},
                       {eO_PARMS, 0x000a, "System Parameters...", nullptr, nullptr},
                       {eHELP, 0x4000, "Help", nullptr, nullptr},
                       {eH_HELP, 0x000f, "Help", nullptr, nullptr},
                       {eH_ABOUT, 0x000f, "About...", nullptr, nullptr},
                       {eMENU_END, 0, nullptr, nullptr, nullptr}};

// show_about writes to rows 1, 3 and 5 by index, so a string inserted above them would shift the
// text it overwrites.
const char *about_msg[] = {" \n",
                           karvel_program_name,
                           "\n\n",
                           karvel_program_version,
                           "\n\n",
                           karvel_program_date,
                           "\n\n",
                           "Starts the basin and unit hydrograph\n",
                           "applications with shared colours\n",
                           " \n",
                           "ORVEN hydrologic GIS\n",
                           "River forecast operations\n",
                           nullptr};

tXBUTTON color_list[] = {{0, 0, "", nullptr, nullptr},
                         {1, 0, "Background", nullptr, nullptr},
                         {2, 0, nullptr, nullptr, nullptr}};

int color_cb(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}
