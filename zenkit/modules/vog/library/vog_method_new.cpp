// The New and Recalculate dialog of a method window and the generate step.
#include "vog_method_window.h"

void method_window::new_dialog(ADDR, int) {}
int method_window::new1_call(ADDR, int) {
  return 0;
}
int method_window::new2_call(ADDR, int) {
  return 0;
}
int method_window::new3_call(ADDR, int, const char *) {
  return 0;
}
int method_window::new4_call(ADDR, int) {
  return 0;
}
int method_window::new5_call(ADDR, int) {
  return 0;
}
int method_window::new_call(ADDR, const char *) {
  return 0;
}
void method_window::new_data(ADDR) {}
Boolean method_window::generate(ADDR) {
  return False;
}
