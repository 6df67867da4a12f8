// The "Adjust Hydrograph..." dialog and "Undo Adjustments" of a method
// window: the peak moved and the base changed by hours on the current
// curve (vog_adjust_curves.cpp keeps the volume), the generated curve
// brought back by Undo or when the moves cancel out.  The title shows
// " (edited)" and Details its mark from the first accepted peak move until
// the curve is restored.
#include <cstdio>

#include "vog_window_tools.h"

namespace {

// One row's box: read, written back as whole hours, and its hours.
double take_row(ADDR dialog, const tXTRIBOX &row) {
  const vog_adjust_entry entry = vog_adjust_parse(get_textdata(dialog, row.n2));
  fill_textbox(dialog, row.n2, entry.shown.c_str());
  return entry.hours;
}

// What an accepted peak move shows: "Save" usable, the title with
// " (edited)" and the mark.
void show_peak_moved(method_window *window, vog_adjust_outcome outcome) {
  tVOG *record = &vog_data[window->index];
  if (outcome == VOG_ADJUST_NO_MEMORY) {
    xerror(record->dialog, window->name("adjust_peak"), "out of memory");
    return;
  }
  if (outcome != VOG_ADJUST_DONE) return;
  window->pdata = record;
  window->menu_event(VOG_EVENT_ADJUSTED);
  window->show_title(True);
  vog_edited_mark(window, True);
}

}  // namespace

void method_window::adjust(ADDR addr) {
  tVOG *record = record_of(addr);
  if (record == nullptr || record->dialog == nullptr) return;
  ADDR dialog = init_dialog(record->dialog, "W", "Adjust Hydrograph");
  if (dialog == nullptr) return;
  for (int row = 1; row <= 2; ++row)
    if (add_tribox(dialog, &adjust_list[row]) == 0) return;
  for (int row = 1; row <= 2; ++row) fill_textbox(dialog, adjust_list[row].n2, "+0");
  set_dialog_data(dialog, "1", "Apply");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_data(dialog, "2", "Close");
  set_dialog_call(dialog, "1", calls().adjust_call, nullptr);
  make_dialog(dialog);
}

int method_window::adjust_call(ADDR dialog) {
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr || record->dialog == nullptr) return 0;
  ADDR window = record->dialog;
  // Step 1: the wait cursor, the curves erased
  set_cursor_wait(dialog);
  if (record->is_displayed) drawit("B");
  // Steps 2 and 3: each row's hours, the box showing the whole hours.
  const double peak = take_row(dialog, adjust_list[1]);
  if (peak != 0) adjust_peak(window, peak);
  const double base = take_row(dialog, adjust_list[2]);
  if (base != 0) adjust_base(window, base);
  // Step 4: moves that cancel out give back the generated curve exactly.
  if (vog_adjustments_cancel(*record)) {
    restore(window);
    set_cursor_ready(dialog);
    return 0;
  }
  // Steps 5 and 6: the mass and export curves again, drawn
  vog_rebuild_mass(record);
  make_export(record);
  drawit(nullptr);
  details_data(window, 1);
  set_cursor_ready(dialog);
  return 0;
}

void method_window::adjust_peak(ADDR addr, double value) {
  if (addr == nullptr) return;
  show_peak_moved(this, vog_shift_peak(&vog_data[index], value));
}

void method_window::adjust_base(ADDR addr, double value) {
  if (addr == nullptr) return;
  pdata = &vog_data[index];
  vog_adjust_outcome peak_back = VOG_ADJUST_REFUSED;
  if (vog_change_base(pdata, value, &peak_back) != VOG_ADJUST_DONE) return;
  menu_event(VOG_EVENT_ADJUSTED);
  // The peak moved back to its time marks the hydrograph edited.
  show_peak_moved(this, peak_back);
}

void method_window::restore(ADDR addr) {
  if (addr == nullptr) return;
  tVOG *record = pdata = &vog_data[index];
  // Steps 1 to 4: the saved curves back
  vog_restore_curves(record);
  make_export(record);
  // Step 5: an edited saved form now differs from the window; an unedited
  // saved one is what the window shows again.
  if (record->hIsEdited)
    menu_sensitive(VOG_WMENU_SAVE, True);
  else if (record->opened_hydro != nullptr)
    menu_sensitive(VOG_WMENU_SAVE, False);
  // Step 6: the edit mark off, the title, curves and details shown again
  vog_edited_mark(this, False);
  show_title(False);
  drawit(nullptr);
  details_data(record->dialog, 1);
}
