// The query, details and options dialogs, the graph drawing, the peak and
// base adjustment and the reference window of the hydrograph windows, not
// built yet: until they are, each operation does nothing, and the
// reference window's record is only given its start values.
#include "vog_method_window.h"

void method_window::qhydro_dialog(ADDR) {}
int method_window::qhydro_call(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}
void method_window::qhydro_data(ADDR, int) {}
void method_window::qhydro_clear(ADDR) {}
int method_window::qhydro_dlg_cb(ADDR, const char *) {
  return 0;
}
void method_window::details(ADDR) {}
void method_window::details_data(ADDR, int) {}
void method_window::details_clear(ADDR) {}
void method_window::display(ADDR) {}
int method_window::display_call(ADDR, int, const char *) {
  return 0;
}
int method_window::autoclear_call(ADDR, int) {
  return 0;
}
int method_window::display_export_cb(ADDR, int) {
  return 0;
}

void method_window::drawit(const char *) {}

void method_window::adjust(ADDR) {}
int method_window::adjust_call(ADDR) {
  return 0;
}
void method_window::adjust_peak(ADDR, double) {}
void method_window::adjust_base(ADDR, double) {}
void method_window::restore(ADDR) {}

void method_window::ref_init(ADDR addr, int method) {
  if (addr == nullptr) {
    xerror(addr, "ref_init", "Null address");
    return;
  }
  if (method < 0 || method > 4) {
    xerror(addr, "ref_init", "Bad method");
    return;
  }
  vog_window_release(method);
  pdata = &vog_data[method];
  tVOG &record = *pdata;
  record.bAutoclear = True;
  record.bInitialized = True;
  record.signature = method + 85;
  record.app = record.parent = addr;
  record.prefix = prefix;
  record.gui_method = method;
  record.chan_optn = 'R';
  record.view_flow = True;
}
ADDR method_window::ref_main(ADDR) {
  return nullptr;
}
int method_window::ref_open_the_hydro(ADDR) {
  return 0;
}
int method_window::ref_main_call(ADDR, const char *) {
  return 0;
}
void method_window::ref_exit(ADDR) {}
int method_window::ref_menu_call(ADDR, int) {
  return 0;
}
