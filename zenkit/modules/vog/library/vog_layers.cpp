// The program's layer table: the rows the configuration names, loaded by
// add_layers at start-up.  Row 1 is the slot of the opened basin layer and
// row 16 a second basin slot used only to read areas for an export.
#include <cstdlib>
#include <cstring>

#include "vog.h"

tXLAYER glays[VOG_LAYER_ROWS] = {
    {0, 0, "", nullptr, nullptr, "", 0},
    {1, 0, "Basins", nullptr, nullptr, "B", 0},
    {2, 0, "Obs. Stations", "STATIONS", nullptr, "P", 0},
    {3, 0, "Aspects", "ASPECT", nullptr, "R", 0},
    {4, 0, "Elevations", "ELEVATION", nullptr, "R", 0},
    {5, 0, "Accumulations", "ACCUMULATION", nullptr, "R", 0},
    {6, 0, "Flow Directions", "FLOWDIRECTION", nullptr, "R", 1},
    {7, 0, "Land Usage", "LANDUSE", nullptr, "R", 2},
    {8, 0, "Slopes", "SLOPE", nullptr, "R", 0},
    {9, 0, "County Boundaries", "COUNTIES", nullptr, "V", 0},
    {10, 0, "CWAs", "CWAS", nullptr, "V", 0},
    {11, 0, "HUCs", "HUCS", nullptr, "V", 0},
    {12, 0, "RFC Boundaries", "RFCS", nullptr, "V", 0},
    {13, 0, "Rivers", "RIVERS", nullptr, "V", 0},
    {14, 0, "Lakes", "LAKES", nullptr, "V", 0},
    {15, 0, "State Boundaries", "STATES", nullptr, "V", 0},
    {16, 0, "For Export Only", nullptr, nullptr, "B", 0},
    {17, 0, "World Outline", "WORLD", nullptr, "V", 0},
    {18, 0, "Reference Basins", "REFBASINS", nullptr, "V", 0},
    {19, 0, nullptr, nullptr, nullptr, nullptr, 0},
};

int32_t vog_layer(int row) {
  if (row <= 0 || row >= VOG_LAYER_ROWS - 1) return 0;
  return glays[row].idx;
}

void vog_layers_free(void) {
  for (int row = 1; row < VOG_LAYER_ROWS - 1; ++row) {
    if (glays[row].code != nullptr) glays[row].layer = str_free(glays[row].layer);
    glays[row].idx = 0;
  }
}

void vog_layers_from_config(ADDR window) {
  vog_layers_free();
  for (int row = 1; row < VOG_LAYER_ROWS - 1; ++row) {
    if (glays[row].code == nullptr) continue;
    char key[32];
    snprintf(key, sizeof key, "%s", glays[row].code);
    const char *value = get_config(window, key, nullptr);
    glays[row].layer = value != nullptr ? str_new(value) : nullptr;
  }
}
