// Opening a saved hydrograph into a method window and saving the window's.
#include "vog_method_window.h"

void method_window::open_it(ADDR) {}
int method_window::open_the_hydro(ADDR) {
  return 0;
}
void method_window::saveas_dialog(ADDR) {}
int method_window::saveas_call(ADDR, const char *) {
  return 0;
}
void method_window::savefile(ADDR) {}

void method_window::make_export(tVOG *) {}
