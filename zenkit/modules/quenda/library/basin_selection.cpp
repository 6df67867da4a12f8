#include "quenda.h"
void select_by_mouse(const char *) {}
void select_basin_list(const char *) {}
