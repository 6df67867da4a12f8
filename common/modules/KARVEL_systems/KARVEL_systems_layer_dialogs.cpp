// The six layer dialogs.
#include "KARVEL_systems_dialogs.h"

void KARVEL_systems_clear_layer_dialogs(void) {}
