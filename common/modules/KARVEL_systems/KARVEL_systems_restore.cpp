// The restore dialog.
#include "KARVEL_systems_dialogs.h"

void KARVEL_systems_clear_restore(void) {}
