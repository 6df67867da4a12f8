// The New and Recalculate dialog of a method window, in which the user
// chooses how the basin's unit hydrograph is made, and the generate step
// that runs the computation and shows the result.  The dialog's rows
// remember the values they last showed or read, across dialogs of the
// window; the record keeps the parameters across generations.
#include <cstdint>
#include <cstdio>

#include "vog_method_window.h"

namespace {

// Rows of the parameter table each method shows, ended by 0.
const int method_rows[VOG_WINDOWS][5] = {{0}, {1, 2, 3, 0}, {1, 4, 0}, {1, 4, 0}, {1, 4, 5, 6, 0}};

const int *rows_of(const tVOG &record) {
  const int m = record.gui_method;
  return method_rows[m >= 1 && m < VOG_WINDOWS ? m : 1];
}

// A parameter as its box shows it (the time interval in minutes).
double shown_value(const tVOG &record, int row) {
  switch (row) {
    case 1:
      return record.duration;
    case 2:
      return record.coefficient;
    case 3:
      return record.curvenumber;
    case 4:
      return record.R_factor;
    case 5:
      return record.time_interval_2 * 60;
    default:
      return record.segments;
  }
}

// A typed value into the record (minutes to hours; whole segments).
void store_value(tVOG &record, int row, double typed) {
  switch (row) {
    case 1:
      record.duration = typed;
      break;
    case 2:
      record.coefficient = typed;
      break;
    case 3:
      record.curvenumber = typed;
      break;
    case 4:
      record.R_factor = typed;
      break;
    case 5:
      record.time_interval_2 = typed / 60;
      break;
    default:
      record.segments = typed >= INT32_MAX   ? INT32_MAX
                        : typed <= INT32_MIN ? INT32_MIN
                                             : static_cast<int32_t>(typed);
      break;
  }
}

int state_on(Boolean on) {
  return on ? 1 : 0;
}

}  // namespace

void method_window::new_dialog(ADDR addr, int arg) {
  // Step 1: the window's record, any New dialog hidden
  tVOG *record = record_of(addr);
  if (record == nullptr) return;
  if (record->new_dialog_id != nullptr) hide_window(record->new_dialog_id);
  const int method = record->gui_method;
  const method_callbacks &call = calls();
  tXCB4 toggles[5] = {call.new1_call, call.new2_call, call.new3_call, call.new4_call,
                      call.new5_call};
  tXCB4 button = call.new_call;

  // Step 2: the dialog and its title
  char title[128];
  snprintf(title, sizeof title, arg == 1 ? "Recalculating %s Method" : "%s Method", record->prefix);
  ADDR dialog = init_dialog(addr, "W", title);
  if (dialog == nullptr) return;
  // Step 3: the SCS variant
  if (method == 1) {
    new1_list[1].state = state_on(record->sub_method == 1);
    new1_list[2].state = state_on(record->sub_method != 1);
    record->new1_bullet = add_radiobox(dialog, "S", toggles[0], new1_list);
    if (record->new1_bullet == 0) return;
  }
  // Step 4: the velocity method, as last chosen
  record->new2_bullet = add_radiobox(dialog, method == 1 ? "2>S" : "S", toggles[1], new2_list);
  if (record->new2_bullet == 0) return;
  // Step 5: the viewing toggles follow their dialogs
  if (add_space(dialog, "", 5) == 0) return;
  new3_list[1].state = state_on(record->velocity_dialog_id != nullptr);
  new3_list[2].state = state_on(record->kfactors_dialog_id != nullptr);
  record->new3_bullet = add_radiobox(dialog, "M", toggles[2], new3_list);
  if (record->new3_bullet == 0) return;
  // Step 6: the channels
  if (add_space(dialog, "", 10) == 0 || add_label(dialog, "M", "Channel") == 0) return;
  new5_list[1].state = state_on(record->chan_optn != 'F');
  new5_list[2].state = state_on(record->chan_optn == 'F');
  const int channel_box = add_radiobox(dialog, "-2>S", toggles[4], new5_list);
  if (channel_box == 0) return;
  // Step 7: the SCS shape, as last chosen
  if (method == 1) {
    if (add_space(dialog, "", 10) == 0 || add_label(dialog, "M", "Shape") == 0) return;
    if (add_radiobox(dialog, "-3>S", toggles[3], new4_list) == 0) return;
  }
  // Step 8: the parameters
  if (add_space(dialog, "", 10) == 0) return;
  const int *rows = rows_of(*record);
  for (int k = 0; rows[k] != 0; ++k) {
    tXTRIBOX &row = new6_list[rows[k]];
    if (k > 0 && add_space(dialog, "", -5) == 0) return;
    if (add_label(dialog, "M", row.t1) == 0) return;
    row.n2 = add_textbox(dialog, row.tab, "", row.size);
    if (row.n2 == 0) return;
  }
  if (method == 4) {
    if (add_space(dialog, "", 10) == 0 ||
        add_label(dialog, "S", "Warning: this calculation is lengthy") == 0 ||
        add_space(dialog, "", -10) == 0 ||
        add_label(dialog, "4>S", "and takes considerable time.") == 0)
      return;
  }
  // Step 9: the buttons
  static char generate_new[] = "0", generate_again[] = "1", cancel[] = "2";
  set_dialog_data(dialog, "1", "Generate");
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_call(dialog, "1", button, arg == 1 ? generate_again : generate_new);
  set_dialog_data(dialog, "2", "Cancel");
  set_dialog_call(dialog, "2", button, cancel);

  // Step 10: shown, with the toggles of a dialog shown before brought in line
  make_dialog(dialog);
  record->new_dialog_id = dialog;
  if (method == 1) {
    for (int row = 1; row <= 2; ++row)
      set_button_state(dialog, record->new1_bullet, row, new1_list[row].state);
    set_bulletin_data(dialog, record->new2_bullet, "S", record->sub_method == 2 ? "Y" : "N");
  }
  for (int row = 1; row <= 2; ++row) {
    set_button_state(dialog, record->new3_bullet, row, new3_list[row].state);
    set_button_state(dialog, channel_box, row, new5_list[row].state);
  }
  new_data(dialog);
}

// --- the toggles -------------------------------------------------------------------------

int method_window::new1_call(ADDR dialog, int row) {
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr || (row != 1 && row != 2)) return 0;
  record->sub_method = row;
  set_bulletin_data(dialog, record->new2_bullet, "S", row == 2 ? "Y" : "N");
  return 0;
}

int method_window::new2_call(ADDR dialog, int row) {
  tVOG *record = record_of_dialog(dialog);
  if (record != nullptr && row >= 1 && row <= 4) record->vel_method = row;
  return 0;
}

int method_window::new3_call(ADDR dialog, int row, const char *state) {
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr || state == nullptr) return 0;
  const bool set = state[0] == 'D';
  ADDR window = get_window_info(dialog, "PARENT");
  if (row == 1) {
    if (set)
      velocity_dialog(window);
    else if (record->velocity_dialog_id != nullptr)
      hide_window(record->velocity_dialog_id);
  } else if (row == 2) {
    if (set)
      kfactors_dialog(window);
    else if (record->kfactors_dialog_id != nullptr)
      hide_window(record->kfactors_dialog_id);
  }
  return 0;
}

int method_window::new4_call(ADDR dialog, int row) {
  tVOG *record = record_of_dialog(dialog);
  if (record != nullptr && (row == 1 || row == 2)) record->shape = static_cast<char>(row - 1);
  return 0;
}

int method_window::new5_call(ADDR dialog, int row) {
  tVOG *record = record_of_dialog(dialog);
  if (record != nullptr && (row == 1 || row == 2)) record->chan_optn = row == 1 ? 'R' : 'F';
  return 0;
}

// --- the boxes and the buttons ---------------------------------------------------------------

void method_window::new_data(ADDR dialog) {
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr) return;
  const int *rows = rows_of(*record);
  for (int k = 0; rows[k] != 0; ++k) {
    tXTRIBOX &row = new6_list[rows[k]];
    row.v2.d = shown_value(*record, rows[k]);
    char text[64];
    snprintf(text, sizeof text, "%4.2f", row.v2.d);
    fill_textbox(dialog, row.n2, text);
  }
}

int method_window::new_call(ADDR dialog, const char *data) {
  // Step 1: the OK button only, on the window's record
  if (data == nullptr || data[0] == '2') return 0;
  tVOG *record = record_of_dialog(dialog);
  if (record == nullptr) return 0;
  ADDR window = get_window_info(dialog, "PARENT");
  // Step 2: the boxes; one without a number keeps its value and is shown
  // again
  Boolean changed = False;
  const int *rows = rows_of(*record);
  for (int k = 0; rows[k] != 0; ++k) {
    tXTRIBOX &row = new6_list[rows[k]];
    double typed = 0;
    if (!vog_box_number(get_textdata(dialog, row.n2), &typed)) {
      changed = True;
      continue;
    }
    store_value(*record, rows[k], typed);
    if (typed != row.v2.d) changed = True;
    row.v2.d = typed;
  }
  // Step 3: the curves erased
  if (record->is_displayed) drawit("B");
  // Step 4: the changed parameters taken
  if (changed) new_data(dialog);
  // Step 5: the unit hydrograph generated
  record->is_displayed = record->is_generated = False;
  if (!generate(window)) return 0;
  // Step 6: the export curve, the menu and the title
  record->export_interval = vog_export_interval(record->duration);
  make_export(record);
  if (data[0] == '0') {
    record->opened_hydro = str_free(record->opened_hydro);
    snprintf(record->buff, sizeof record->buff, "%s hydrograph - untitled", record->prefix);
    menu_event(VOG_EVENT_GENERATED);
  } else {
    snprintf(record->buff, sizeof record->buff, "%s hydrograph - %s", record->prefix,
             record->opened_hydro != nullptr ? record->opened_hydro : "untitled");
    menu_event(VOG_EVENT_RECALCULATED);
  }
  set_window_data(window, "TITLE", record->buff);
  return 0;
}

// --- the generate step -------------------------------------------------------------------------

Boolean method_window::generate(ADDR window) {
  tVOG *record = record_of(window);
  if (record == nullptr) return False;
  // Step 1: the wait cursor and message
  set_cursor_wait(window);
  set_statbar_data(window, "MESSAGE", "Generating unit hydrograph...");
  // Step 2: the computation's messages over the window, its hints in the
  // window's status bar
  Widget *form = get_window_widget_ptr(window, "B");
  Widget *status = get_window_widget_ptr(window, "S");
  const Widget saved_status = user_msg.status_label;
  if (status != nullptr) user_msg.status_label = *status;
  // Steps 3 to 8: the hydrograph computed
  const char *warnings = nullptr;
  const Boolean made =
      vog_generate_hydrograph(record, form != nullptr ? *form : nullptr, window, &warnings);
  user_msg.status_label = saved_status;
  // Step 9: shown, and the time-area method's warnings after the drawing
  if (made) {
    record->is_generated = True;
    record->hIsEdited = False;
    drawit(nullptr);
    details_data(window, 1);
    if (warnings != nullptr) xwarning(window, name("generate"), warnings);
  }
  set_cursor_ready(window);
  return made;
}
