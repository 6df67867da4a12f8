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
