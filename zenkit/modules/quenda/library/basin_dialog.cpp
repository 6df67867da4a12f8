#include "quenda.h"
void delineate_mouse(void) {}
void delineate_coords_dialog(void) {}
