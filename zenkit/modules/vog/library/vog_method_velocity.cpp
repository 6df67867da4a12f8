// The velocity parameters and land-cover K-factors dialogs of a method window.
#include "vog_method_window.h"

void method_window::velocity_dialog(ADDR) {}
int method_window::velocity_call(ADDR, const char *) {
  return 0;
}
void method_window::velocity_data(ADDR, int) {}
void method_window::kfactors_dialog(ADDR) {}
int method_window::kfactors_call(ADDR, const char *) {
  return 0;
}
void method_window::kfactors_data(ADDR, int) {}
