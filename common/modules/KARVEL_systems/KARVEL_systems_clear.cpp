// The start state of every dialog of the administration window.
#include "KARVEL_systems_dialogs.h"

void KARVEL_systems_clear_dialogs(void) {
  KARVEL_systems_clear_layer_dialogs();
  KARVEL_systems_clear_copy_rename();
  KARVEL_systems_clear_restore();
  KARVEL_systems_clear_startup();
  karvel_stat.bulletin_board = nullptr;
  update_stats_stat.bulletin_board = nullptr;
}

// The window defines the caption when it is built into the program; until
// then (and in programs without it) the dialogs take the program's own.
__attribute__((weak)) const char *KARVEL_systems_caption = nullptr;

const char *KARVEL_systems_dialog_caption(void) {
  return KARVEL_systems_caption != nullptr && KARVEL_systems_caption[0] != '\0'
             ? KARVEL_systems_caption
             : "KARVEL Systems";
}
