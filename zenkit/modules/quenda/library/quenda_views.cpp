// The entries of the Features and colour dialogs and the rows of the raster
// query, whose states start-up and the layer files keep from the start.
#include <Xm/ToggleB.h>

#include "quenda.h"

// Holds the tables that dialogs and the raster query index by row number, and the one setter that
// changes an entry. In the button tables row 0 is a blank filler, so a row's number equals its
// index, and a null label closes the table. The colour lists are filled from the Features tables
// during static initialisation. After that the two sets share label text but not states or
// buttons.
tXBUTTON rasters_vu[] = {{0, 0, "", nullptr, nullptr},
                         {1, 0, "Aspect", nullptr, nullptr},
                         {2, 0, "Basins", nullptr, nullptr},
                         {3, 0, "Opened Flow directions", nullptr, nullptr},
                         {4, 0, "Elevation", nullptr, nullptr},
                         {5, 0, "Flow accumulation", nullptr, nullptr},
                         {6, 0, "Ref. Flow directions", nullptr, nullptr},
                         {7, 0, "Slope", nullptr, nullptr},
                         {8, 0, "Land use and cover", nullptr, nullptr},
                         {9, 1, "None", nullptr, nullptr},
                         {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON piecons_vu[] = {{0, 0, "", nullptr, nullptr},
                         {1, 0, "Stations", nullptr, nullptr},
                         {2, 0, "Basin Outlets", nullptr, nullptr},
                         {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON vectors_vu[] = {{0, 0, "", nullptr, nullptr},
                         {1, 0, "Basins", nullptr, nullptr},
                         {2, 0, "Ref. Basins", nullptr, nullptr},
                         {3, 0, "All Rivers", nullptr, nullptr},
                         {4, 0, "Major Rivers", nullptr, nullptr},
                         {5, 0, "Lakes", nullptr, nullptr},
                         {6, 0, "Counties", nullptr, nullptr},
                         {7, 0, "HUCs", nullptr, nullptr},
                         {8, 0, "CWAs", nullptr, nullptr},
                         {9, 0, "States", nullptr, nullptr},
                         {10, 0, "RFCs", nullptr, nullptr},
                         {11, 0, "World Outline", nullptr, nullptr},
                         {0, 0, nullptr, nullptr, nullptr}};
// The colour dialogs list the layers as the Features dialog does, each
// with its own buttons and states.
tXBUTTON vcolors_list[sizeof vectors_vu / sizeof vectors_vu[0]];
tXBUTTON pcolors_list[sizeof piecons_vu / sizeof piecons_vu[0]];
namespace {
// The count passed in takes in the blank first row and the closing null row, so the copy keeps the
// same numbering and end mark. States start at 0 whatever the source holds.
bool copy_entries(tXBUTTON *to, const tXBUTTON *from, size_t rows) {
  for (size_t row = 0; row < rows; ++row)
    to[row] = {from[row].index, 0, from[row].label, nullptr, nullptr};
  // The constant result lets both copies be chained with && in one initialiser; a false here would
  // skip the second copy.
  return true;
}
const bool colour_lists_filled =
    copy_entries(vcolors_list, vectors_vu, sizeof vectors_vu / sizeof vectors_vu[0]) &&
    copy_entries(pcolors_list, piecons_vu, sizeof piecons_vu / sizeof piecons_vu[0]);
}  // namespace
int32_t drawn_raster = 0;

// Row order must match the ROW_ constants of raster_query.cpp, for example Elevation in row 6.
// There is no closing null row, so a new row also needs QUERAS_ROWS raised. The units here are
// metric; query_rasters_units relabels rows 6 and 7.
tXTRIBOX queras_list[] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                          {1, 0, "Latitude", "", {0}, " ", 0, 0, 0},
                          {2, 0, "Longitude", "", {0}, " ", 0, 0, 0},
                          {3, 0, "Aspect", "", {0}, "deg", 0, 0, 0},
                          {4, 0, "Basin ID", "", {0}, " ", 0, 0, 0},
                          {5, 0, "CWA Name", "", {0}, " ", 0, 0, 0},
                          {6, 0, "Elevation", "", {0}, "m", 0, 0, 0},
                          {7, 0, "Flow Accum.", "", {0}, "sq km", 0, 0, 0},
                          {8, 0, "Flow Direction", "", {0}, " ", 0, 0, 0},
                          {9, 0, "Slope", "", {0}, "%", 0, 0, 0}};

// A negative shown changes only the sensitivity: with -1 a toggle that is on stays on. The row is
// not range-checked.
void set_view_entry(tXBUTTON *table, int row, Boolean sensitive, int shown) {
  if (shown >= 0) table[row].state = shown;
  Widget button = table[row].button;
  // The state is already stored by now, so it is kept even while the entry has no widget.
  if (button == nullptr) return;
  XtSetSensitive(button, sensitive);
  // The final False sets the toggle without running its value-changed callbacks.
  if (shown >= 0 && XtIsSubclass(button, xmToggleButtonWidgetClass))
    XmToggleButtonSetState(button, shown ? True : False, False);
}
