// The Options menu: snapping and moving discharge points, display units,
// degrees format, rescaling and legend, and the accumulation ratio and
// major-river length.  Lengths are kept in kilometres and shown in miles
// in English units.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_external.h"
#include "gbasin.h"
#include "griver.h"
#include "quenda.h"

// Rows 1 "Yes" / 2 "No" (or the two choices); the toolkit keeps the states.
tXBUTTON opts_delineate_snap[] = {{0, 0, "", nullptr, nullptr},
                                  {1, 1, "Yes", nullptr, nullptr},
                                  {2, 0, "No", nullptr, nullptr},
                                  {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON opts_delineate_move[] = {{0, 0, "", nullptr, nullptr},
                                  {1, 1, "Yes", nullptr, nullptr},
                                  {2, 0, "No", nullptr, nullptr},
                                  {0, 0, nullptr, nullptr, nullptr}};
// Start-up's set_radio overwrites the states of rows 1 and 2 from the configuration, so row 1 must
// stay the English choice that units_cb tests for.
tXBUTTON opts_units_list[] = {{0, 0, "", nullptr, nullptr},
                              {1, 0, "English", nullptr, nullptr},
                              {2, 1, "Metric", nullptr, nullptr},
                              {0, 0, nullptr, nullptr, nullptr}};
// Row 1 is decimal, the opposite of the dms flag, which is why start-up passes this table the
// negated flag.
tXBUTTON opts_format_list[] = {{0, 0, "", nullptr, nullptr},
                               {1, 0, "Decimal", nullptr, nullptr},
                               {2, 1, "DD:MM:SS", nullptr, nullptr},
                               {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON opts_rescale_list[] = {{0, 0, "", nullptr, nullptr},
                                {1, 1, "Yes", nullptr, nullptr},
                                {2, 0, "No", nullptr, nullptr},
                                {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON opts_legend_list[] = {{0, 0, "", nullptr, nullptr},
                               {1, 0, "Yes", nullptr, nullptr},
                               {2, 1, "No", nullptr, nullptr},
                               {0, 0, nullptr, nullptr, nullptr}};
// Row 0 is a placeholder. After add_tribox, n2 addresses a row's text box and n3 its unit label.
tXTRIBOX opts_param_list[] = {{0, 0, nullptr, nullptr, {0}, nullptr, 0, 0, 0},
                              {1, 9, "Accumulation Ratio", "->P", {0}, " ", 0, 0, 0},
                              {2, 9, "Major River Length", "->P", {0}, "km", 0, 0, 0}};
// Null until the Parameters dialog is first built; optn_export_units tests it, so units can be
// changed before then.
ADDR optn_param_dialog_id = nullptr;

namespace {

// Miles per kilometre and kilometres per mile.
constexpr double MILES_PER_KM = 0.621371192237334;
constexpr double KM_PER_MILE = 1.609344;

int snap_cb(ADDR, ADDR row, ADDR, ADDR) {
  bSnap = reinterpret_cast<intptr_t>(row) == 1 ? True : False;
  return 0;
}

int move_cb(ADDR, ADDR row, ADDR, ADDR) {
  bMove = reinterpret_cast<intptr_t>(row) == 1 ? True : False;
  return 0;
}

// UNITS has to be stored first, because optn_export_units reads it back through english_units to
// choose the label and the number.
int units_cb(ADDR, ADDR row, ADDR, ADDR) {
  set_application_data(application, "UNITS", reinterpret_cast<intptr_t>(row) == 1 ? "E" : "M");
  query_rasters_units(application, True);
  optn_export_units(application, True);
  return 0;
}

int format_cb(ADDR, ADDR row, ADDR, ADDR) {
  const bool decimal = reinterpret_cast<intptr_t>(row) == 1;
  set_application_data(application, "RADIX", decimal ? "10" : "60");
  // The RADIX text and this flag describe one setting and must change together: "10" goes with 0,
  // "60" with 1.
  coord_format.dms = decimal ? 0 : 1;
  query_rasters_radix();
  return 0;
}

int rescale_cb(ADDR, ADDR row, ADDR, ADDR) {
  const char *wanted = reinterpret_cast<intptr_t>(row) == 1 ? "Y" : "N";
  const char *current = get_viewer_info(application, "RESCALE");
  // Only the first letter is compared, and a null current value counts as different. Choosing the
  // setting already in force costs no redraw.
  if (current == nullptr || current[0] != wanted[0]) {
    set_viewer_data(application, "RESCALE", wanted);
    redraw_viewer(application, 2);
  }
  bRescaleGray = wanted[0] == 'Y' ? True : False;
  return 0;
}

int legend_cb(ADDR, ADDR row, ADDR, ADDR) {
  set_viewer_data(application, "LEGEND", reinterpret_cast<intptr_t>(row) == 1 ? "S" : "H");
  return 0;
}

// The ratio is stored on each Apply, even when the length is unchanged and the function returns
// early at step 3.
int param_apply_cb(ADDR dialog, ADDR, ADDR, ADDR) {
  // Step 1: the ratio
  accum_ratio =
      static_cast<int32_t>(parameter_value(get_textdata(dialog, opts_param_list[1].n2)) + 0.5);
  // Step 2: the length; an empty box or a negative length shows 0
  const char *typed = get_textdata(dialog, opts_param_list[2].n2);
  // The box holds miles in English units, so the number is converted to kilometres before it is
  // compared with major_length.
  int32_t length = major_length_stored(parameter_value(typed), english_units());
  // Text without a leading number, such as "abc", parses to 0 and also ends here, so the box shows
  // the value that is kept.
  if (typed == nullptr || typed[strspn(typed, " \t")] == '\0' || length <= 0) {
    fill_textbox(dialog, opts_param_list[2].n2, "0");
    length = 0;
  }
  // Step 3: a new length selects the major rivers again
  if (length == major_length) return 0;
  set_cursor_wait(application);
  set_statbar_data(application, "MESSAGE", "Recalculating major rivers...");
  major_length = length;
  // Start-up sets this table name when the river layer stands in for a missing Major Rivers layer.
  // While it is null, the new length is stored and no list is rebuilt.
  if (major_river_att_table != nullptr) {
    get_major_rivers(&major_river_list, &number_of_major_rivs, major_river_att_table, major_length);
    if (vectors_vu[4].state) redraw_viewer(application, 4);
  }
  set_cursor_ready(application);
  return 0;
}

}  // namespace

Boolean english_units(void) {
  ADDR units = get_application_info(application, "UNITS");
  // The setting's letter comes back in the pointer value itself, not in text it points to, so it
  // is narrowed to a char and never dereferenced.
  return static_cast<char>(reinterpret_cast<intptr_t>(units)) == 'E' ? True : False;
}

int32_t major_length_shown(int32_t km, Boolean english) {
  // Adding 0.5 before truncation rounds to the nearest mile: 150 km gives 93.2 and shows 93. Miles
  // are coarser, so 151 and 152 km both show 94.
  return english ? static_cast<int32_t>(km * MILES_PER_KM + 0.5) : km;
}

int32_t major_length_stored(int32_t typed, Boolean english) {
  // The way back from major_length_shown: 93 miles give 149.67 and are stored as 150 km. A
  // negative result becomes 0.
  const int32_t km = static_cast<int32_t>(typed * (english ? KM_PER_MILE : 1.0) + 0.5);
  return km < 0 ? 0 : km;
}

// Reads the whole number at the start of the text: "12.7" gives 12, while null, blank or
// non-numeric text gives 0.
int32_t parameter_value(const char *text) {
  long value = 0;
  if (text == nullptr || sscanf(text, "%ld", &value) != 1) return 0;
  return static_cast<int32_t>(value);
}

// There is no Apply button: snap_cb and move_cb set their flags as soon as a row is chosen.
void optn_delineate_dialog(void) {
  ADDR dialog = init_dialog(application, "W", "Delineate Options");
  add_label(dialog, "M", "Snap Selected Point To");
  add_label(dialog, "M", "The Nearest Reach?");
  add_space(dialog, "", 20);
  add_label(dialog, "M", "Move Selected Point To");
  add_label(dialog, "M", "A Higher Accumulation?");
  bulletin(dialog, "NEXTCOL", nullptr);
  add_radiobox(dialog, "S", snap_cb, opts_delineate_snap);
  add_space(dialog, "", 10);
  add_radiobox(dialog, "S", move_cb, opts_delineate_move);
  set_dialog_data(dialog, "1", "Close");
  make_dialog(dialog);
}

void optn_display_dialog(void) {
  ADDR dialog = init_dialog(application, "W", "Display Options");
  struct group {
    const char *label;
    tXCB4 callback;
    tXBUTTON *table;
  } groups[] = {{"System Units :", units_cb, opts_units_list},
                {"Degrees Format :", format_cb, opts_format_list},
                {"Rescale on Zoom ?", rescale_cb, opts_rescale_list},
                {"Display Legend ?", legend_cb, opts_legend_list}};
  bool first = true;
  for (const group &g : groups) {
    if (!first) add_space(dialog, "", 10);
    first = false;
    add_label(dialog, "M", g.label);
    add_radiobox(dialog, "S", g.callback, g.table);
  }
  set_dialog_data(dialog, "1", "Close");
  make_dialog(dialog);
}

void optn_param_dialog(void) {
  ADDR dialog = init_dialog(application, "W", "Parameters");
  // Stored before the call at the end, since optn_export_units works through this handle and
  // ignores its window argument.
  optn_param_dialog_id = dialog;
  for (int row = 1; row <= 2; ++row) add_tribox(dialog, &opts_param_list[row]);
  char ratio[32];
  snprintf(ratio, sizeof ratio, "%ld", static_cast<long>(accum_ratio));
  fill_textbox(dialog, opts_param_list[1].n2, ratio);
  set_dialog_data(dialog, "1", "Apply");
  // Apply leaves the dialog open, so param_apply_cb can write a corrected 0 back into the box.
  set_dialog_data(dialog, "KEEP", "1");
  set_dialog_data(dialog, "2", "Close");
  set_dialog_call(dialog, "1", param_apply_cb, nullptr);
  make_dialog(dialog);
  // Fills the length box and replaces the table's fixed "km" label with the unit now in force.
  optn_export_units(dialog, True);
}

// With relabel false only the number is rewritten. The box is refilled from major_length, so a
// length typed but not yet applied is lost when the units change.
void optn_export_units(ADDR, Boolean relabel) {
  if (optn_param_dialog_id == nullptr) return;
  const Boolean english = english_units();
  if (relabel) chg_label(optn_param_dialog_id, opts_param_list[2].n3, "S", english ? "mi" : "km");
  char text[32];
  snprintf(text, sizeof text, "%ld", static_cast<long>(major_length_shown(major_length, english)));
  fill_textbox(optn_param_dialog_id, opts_param_list[2].n2, text);
}
