// The program-wide state of quenda beside the engine's, and its identity.
#include "quenda.h"

// Holds the state that the File menu's code and the menu callback share: the program's identity
// strings, the table of map layers, and names and flags of the open layers. Only starting values
// are set here; opening, making and closing layers changes them later. The `_2b` names carry a
// choice from an Open dialog to the code that opens the layer, which copies it to open_basin_name
// or open_flow_name.
const char quenda_program_name[] = "QUENDA ";
const char quenda_program_version[] = "Version 3.23";
const char quenda_program_date[] = "Jan 14, 2011";
// Fixed when this file is compiled, so a rebuild that skips it leaves the earlier stamp in the
// About status line.
const char quenda_compile_date[] = __DATE__;
const char quenda_compile_time[] = __TIME__;

ADDR application = nullptr;

// Rows 1 and 2 are the working basin and flow-direction layers, pointed at
// their files when opened; the other rows take their layer from the key in
// `code`.  A row without a layer stays unloaded (idx 0).
tXLAYER glays[QUENDA_LAYER_ROWS] = {{0, 0, "", "", nullptr, "", 0},
                                    {1, 0, "Basins", nullptr, nullptr, "B", 0},
                                    {2, 0, "Flow Directions", nullptr, nullptr, "R", 1},
                                    {3, 0, "Obs. Stations", "STATIONS", nullptr, "P", 0},
                                    {4, 0, "Aspect", "ASPECT", nullptr, "R", 0},
                                    {5, 0, "Elevation", "ELEVATION", nullptr, "R", 0},
                                    {6, 0, "Flow Accumulation", "ACCUMULATION", nullptr, "R", 0},
                                    {7, 0, "Flow Direction", "FLOWDIRECTION", nullptr, "R", 1},
                                    {8, 0, "Slope", "SLOPE", nullptr, "R", 0},
                                    {9, 0, "Land Use and Cover", "LANDUSE", nullptr, "R", 2},
                                    {10, 0, "County Boundaries", "COUNTIES", nullptr, "V", 0},
                                    {11, 0, "CWAs", "CWAS", nullptr, "V", 0},
                                    {12, 0, "HUCs", "HUCS", nullptr, "V", 0},
                                    {13, 0, "RFC Boundaries", "RFCS", nullptr, "V", 0},
                                    {14, 0, "All Rivers", "RIVERS", nullptr, "V", 0},
                                    {15, 0, "Major Rivers", "MAJORRIVERS", nullptr, "V", 0},
                                    {16, 0, "Lakes & Reservoirs", "LAKES", nullptr, "V", 0},
                                    {17, 0, "State Boundaries", "STATES", nullptr, "V", 0},
                                    {18, 0, "World Outline", "WORLD", nullptr, "V", 0},
                                    {19, 0, "Reference Basins", "REFBASINS", nullptr, "V", 0},
                                    {20, 0, nullptr, nullptr, nullptr, nullptr, 0}};

char rfcname[ORVEN_NAME_SIZE];
char river_layer[ORVEN_NAME_SIZE];
char open_basin_table[ORVEN_NAME_SIZE];
char open_flow_name_2b[ORVEN_NAME_SIZE];
// Heap string: the dialog code releases it with str_free and stores a str_new copy, so never point
// it at a literal or a buffer. Null is read as an empty name.
char *open_basin_name_2b = nullptr;
// Option of the last flow layer opened: 0 marks the title read only, 2 enables the flow edits.
// close_flow_layer also takes it, so it must keep its value until then.
unsigned char write_flow = 0;
unsigned char did_saveas_flow = 0;
unsigned char temp_not_found = 0;
int32_t major_length = 0;
int32_t accum_ratio = 4;
Boolean bSnap = True, bMove = True, bRescaleGray = False;
double aspect_no_data_value = 0, dem_no_data_value = 0, flowacc_no_data_value = 0,
       slope_no_data_value = 0;
char *major_river_att_table = nullptr;
int32_t *major_river_list = nullptr;
int32_t number_of_major_rivs = 0;
char *english_help = nullptr, *spanish_help = nullptr;
Widget parent = nullptr, canvas = nullptr, lstatus = nullptr;
char *colors_extn = nullptr, *config_extn = nullptr, *config_file = nullptr;
