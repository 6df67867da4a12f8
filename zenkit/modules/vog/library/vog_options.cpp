// The Options menu's three application-wide dialogs: Display Options
// (units, degree format, rescaling and legend of the map), the velocity
// parameters every method window copies when it opens, and the seven
// land-cover K-factors.  Values are held in metric units and shown and
// accepted in English ones when the display units are English.  While a
// method window is open the two parameter dialogs cannot apply (vog_begin
// and vog_end switch their Apply buttons).
#include "vog.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

// Settings live in application-wide variables, and the static tables here only describe the
// widgets that show them. A radio choice in the display dialog acts at once through its opts_
// callback, while the two parameter dialogs hold typed text until Apply. For those, the dialog
// function lays out its table rows, stores the dialog's id and has the matching _data function
// fill the boxes from the variables. Apply reads each box back through apply_row, which converts,
// limits and stores it, and the _data function runs again if something changed. The id must be
// stored before the fill, because the _data functions return at once while it is null.
tXBUTTON opts_units_list[] = {{0, 0, "", nullptr, nullptr},
                              {1, 0, "English", nullptr, nullptr},
                              {2, 1, "Metric", nullptr, nullptr},
                              {0, 0, nullptr, nullptr, nullptr}};
// The position in each of these button tables is the row number the callbacks test, so row 1 must
// stay the Decimal, English or Yes choice and row 2 its opposite.
tXBUTTON opts_radix_list[] = {{0, 0, "", nullptr, nullptr},
                              {1, 0, "Decimal", nullptr, nullptr},
                              {2, 1, "DD:MM:SS", nullptr, nullptr},
                              {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON opts_rescale_list[] = {{0, 0, "", nullptr, nullptr},
                                {1, 0, "Yes", nullptr, nullptr},
                                {2, 1, "No", nullptr, nullptr},
                                {0, 0, nullptr, nullptr, nullptr}};
tXBUTTON opts_legend_list[] = {{0, 0, "", nullptr, nullptr},
                               {1, 0, "Yes", nullptr, nullptr},
                               {2, 1, "No", nullptr, nullptr},
                               {0, 0, nullptr, nullptr, nullptr}};

// The functions below address these rows by literal index, so a row cannot move without changing
// the layout, the unit table, the fill and the Apply code together. Row 4 is shown but not read
// back on Apply.
tXTRIBOX velocity_list[VOG_VELOCITY_ROWS] = {
    {0, 0, "", nullptr, {0}, nullptr, 0, 0, 0},
    {1, 8, "Velocity", "-3>P]", {0}, "m/s", 0, 0, 0},
    {2, 8, "Mean Velocity", "-1>P]", {0}, "m/s", 0, 0, 0},
    {3, 8, "Channel accum", "-1>P]", {0}, "sq km", 0, 0, 0},
    {4, 0, "Basin Area", "-2>P]", {0}, "sq km", 0, 0, 0},
    {5, 8, "Channel flow", "-2>P]", {0}, nullptr, 0, 0, 0},
    {6, 8, "Overland flow", "-2>P]", {0}, nullptr, 0, 0, 0},
    {7, 8, "Swale flow", "-3>P]", {0}, nullptr, 0, 0, 0},
    {8, 8, "Channel flow", "-2>P]", {0}, nullptr, 0, 0, 0},
    {9, 8, "Overland distance", "-P]", {0}, "ft", 0, 0, 0},
};

// Row k belongs to vog_vel_lc[k - 1], so the order here must match the order in which the
// configured K-factors are loaded.
tXTRIBOX kfactors_list[VOG_KFACTOR_ROWS] = {
    {0, 0, "", nullptr, {0}, nullptr, 0, 0, 0},
    {1, 8, "Forested", "-4>P]", {0}, nullptr, 0, 0, 0},
    {2, 8, "Fallow", "-5>P]", {0}, nullptr, 0, 0, 0},
    {3, 8, "Pasture", "-5>P]", {0}, nullptr, 0, 0, 0},
    {4, 8, "Cultivated", "-3>P]", {0}, nullptr, 0, 0, 0},
    {5, 8, "Untilled", "-4>P]", {0}, nullptr, 0, 0, 0},
    {6, 8, "Grassed W/W", "-3>P]", {0}, nullptr, 0, 0, 0},
    {7, 8, "Paved", "-5>P]", {0}, nullptr, 0, 0, 0},
};

namespace {

ADDR display_dialog_id;
const char kKfactorNote[] = "All velocity K-factors are in fps.";

// Every value other than 'E' counts as metric.
bool english() {
  return vog_display_units == 'E';
}

void show_value(ADDR dialog, const tXTRIBOX &row, double value) {
  char text[64];
  snprintf(text, sizeof text, "%4.2f", value);
  fill_textbox(dialog, row.n2, text);
}

// A box's number; false, leaving *value, when the box holds no number.
bool read_value(ADDR dialog, const tXTRIBOX &row, double *value) {
  char text[256];
  const char *typed = get_textdata(dialog, row.n2);
  if (typed == nullptr) return false;
  snprintf(text, sizeof text, "%s", typed);
  double number = 0;
  // NaN is the one number unequal to itself. It is refused here because it would slip through both
  // limit tests in apply_row and then always count as a change.
  if (orven_atod(text, &number) != 0 || number != number) return false;
  *value = number;
  return true;
}

// Reads a box into the row's value and the state; true when it changed.
bool apply_row(ADDR dialog, tXTRIBOX &row, double *state, double to_metric, double low = -1e300,
               double high = 1e300) {
  double value = 0;
  if (!read_value(dialog, row, &value)) return false;
  value *= to_metric;
  // The limits are metric, so they are tested after the conversion. With a maximum of 100 m, 400
  // typed in feet becomes 121.92 m and is stored as 100. The default limits of 1e300 leave
  // ordinary numbers alone and only bring in infinite ones.
  if (value < low) value = low;
  if (value > high) value = high;
  row.v2.d = value;
  if (value == *state) return false;
  *state = value;
  return true;
}

}  // namespace

// --- Display Options ---------------------------------------------------------------

int display_dialog(ADDR window) {
  // Taken before the id is stored further down. Only when no dialog was recorded are the button
  // states loaded from the current settings.
  const bool first = display_dialog_id == nullptr;
  ADDR dialog = init_dialog(window, "W", "Display Options");
  if (dialog == nullptr) return -1;
  if (first) {
    // A new dialog shows the settings in force: the units and degree format
    // of the application, the rescaling and legend of the viewer.
    const char *rescale = get_viewer_info(window, "RESCALE");
    const char *legend = get_viewer_info(window, "LEGEND");
    const bool rescale_yes = rescale != nullptr && rescale[0] == 'Y';
    const bool legend_yes = legend != nullptr && legend[0] == 'Y';
    const bool units_e = vog_display_units == 'E', decimal = vog_display_radix == 10;
    // Only the first pair is spelled out, which fixes the element type for the others. Each array
    // decays to a pointer in its pair, so the loop writes to the real tables and not to copies.
    for (auto [table, yes] : {std::pair{opts_units_list, units_e},
                              {opts_radix_list, decimal},
                              {opts_rescale_list, rescale_yes},
                              {opts_legend_list, legend_yes}}) {
      // The two states are set as opposites, so exactly one button of each pair starts pressed.
      table[1].state = yes;
      table[2].state = !yes;
    }
  }
  add_label(dialog, "M", "System Units :");
  add_radiobox(dialog, "-3>S", opts_units_call, opts_units_list);
  add_space(dialog, "", 10);
  add_label(dialog, "M", "Degrees Format :");
  add_radiobox(dialog, "-2>S", opts_radix_call, opts_radix_list);
  add_space(dialog, "", 10);
  add_label(dialog, "M", "Rescale on Zoom ?");
  add_radiobox(dialog, "->S", opts_rescale_call, opts_rescale_list);
  add_space(dialog, "", 10);
  add_label(dialog, "M", "Display Legend ?");
  add_radiobox(dialog, "-2>S", opts_legend_call, opts_legend_list);
  set_dialog_data(dialog, "1", "Close");
  display_dialog_id = dialog;
  vog_forget_on_destroy(dialog, &display_dialog_id);
  return make_dialog(dialog);
}

int opts_units_call(ADDR, ADDR row, ADDR, ADDR) {
  // The toolkit's pointer argument carries the row number itself, not an address, so it must not
  // be dereferenced.
  const intptr_t k = reinterpret_cast<intptr_t>(row);
  if (k != 1 && k != 2) return 0;
  // Set before the refreshes below, since velocity_data chooses its factors and labels from this
  // variable. The stored parameters are metric and stay as they are; only their display changes.
  vog_display_units = k == 1 ? 'E' : 'M';
  set_application_data(application, "UNITS", k == 1 ? "E" : "M");
  // Relabels and refills an open velocity dialog from the stored values, so numbers typed there
  // but not yet applied are replaced.
  velocity_data(1);
  query_rasters_units(application, True);
  // The windows take the units from vog_display_units.
  ref_units(method_dialog[VOG_REFERENCE]);
  scs_units(method_dialog[1]);
  cta_units(method_dialog[2]);
  dta_units(method_dialog[3]);
  fdm_units(method_dialog[4]);
  return 0;
}

// The three callbacks from here on only unpack the row number; the set_ functions they call reject
// rows other than 1 and 2.
int opts_radix_call(ADDR, ADDR row, ADDR, ADDR) {
  return set_radix_option(application, static_cast<int>(reinterpret_cast<intptr_t>(row)));
}

int opts_rescale_call(ADDR, ADDR row, ADDR, ADDR) {
  return set_rescale_option(application, static_cast<int>(reinterpret_cast<intptr_t>(row)));
}

int opts_legend_call(ADDR, ADDR row, ADDR, ADDR) {
  return set_legend_option(application, static_cast<int>(reinterpret_cast<intptr_t>(row)));
}

int set_radix_option(ADDR window, int row) {
  if (row != 1 && row != 2) return 0;
  // The degree format is held twice, as this flag and as the radix 10 or 60, and both must change
  // together.
  coord_format.dms = row == 1 ? 0 : 1;
  vog_display_radix = row == 1 ? 10 : 60;
  set_application_data(window, "RADIX", row == 1 ? "10" : "60");
  query_rasters_radix(window, 1);
  return 0;
}

int set_rescale_option(ADDR window, int row) {
  if (row != 1 && row != 2) return 0;
  const char *wanted = row == 1 ? "Y" : "N";
  const char *current = get_viewer_info(window, "RESCALE");
  // Choosing the setting already in force ends here and spares a redraw. An unknown current
  // setting counts as different.
  if (current != nullptr && current[0] == wanted[0]) return 0;
  set_viewer_data(window, "RESCALE", wanted);
  return redraw_viewer(window, 2);
}

int set_legend_option(ADDR window, int row) {
  if (row != 1 && row != 2) return 0;
  return set_viewer_data(window, "LEGEND", row == 1 ? "S" : "H");
}

// --- Velocity Parameters ----------------------------------------------------------

int velocity_dialog(ADDR window) {
  ADDR dialog = init_dialog(window, "W", "VOG Velocity Parameters");
  if (dialog == nullptr) return -1;
  // Step 1: the layout.
  add_label(dialog, "3>M", "Constant Velocity");
  add_tribox(dialog, &velocity_list[1]);
  add_space(dialog, "", 5);
  add_label(dialog, "M", "Accumulation based Velocity");
  add_space(dialog, "", -5);
  add_tribox(dialog, &velocity_list[2]);
  add_space(dialog, "", 5);
  add_label(dialog, "4>M", "Channeling");
  add_space(dialog, "", -5);
  add_tribox(dialog, &velocity_list[3]);
  add_tribox(dialog, &velocity_list[4]);
  bulletin(dialog, "NEXTCOL", nullptr);
  add_label(dialog, "M", "Landcover based  K-factors");
  add_space(dialog, "", -5);
  add_tribox(dialog, &velocity_list[5]);
  add_space(dialog, "", 5);
  add_label(dialog, "M", "Flow Type based K-factors");
  add_space(dialog, "", -5);
  for (int row = 6; row <= 8; ++row) add_tribox(dialog, &velocity_list[row]);
  add_space(dialog, "", 5);
  add_tribox(dialog, &velocity_list[9]);
  add_label(dialog, "S", kKfactorNote);
  vog_dialog_buttons(dialog, "Apply", "Cancel", velocity_call, True);
  // Must come before velocity_data, which would otherwise find no dialog and leave the boxes
  // unfilled.
  velocity_dialog_id = dialog;
  vog_forget_on_destroy(dialog, &velocity_dialog_id);
  // Relabelling is needed in metric too, because the table starts row 9 with "ft".
  velocity_data(1);
  // A dialog opened while a method window is in use starts disabled; velocity_call tests the same
  // flag again before it stores anything.
  if (any_method_in_use) set_dialog_data(dialog, "DISABLE", "1");
  return make_dialog(dialog);
}

int velocity_data(int relabel) {
  ADDR dialog = velocity_dialog_id;
  if (dialog == nullptr || application == nullptr) return 0;
  const bool e = english();
  // Step 2: unit labels, values in the display units.
  if (relabel) {
    // Indexed by table row, then 0 for metric and 1 for English. Null pairs mark the K-factors,
    // whose labels stay as they are, so a new row in velocity_list needs an entry here as well.
    const char *units[][2] = {{nullptr, nullptr}, {"m/s", "fps"},     {"m/s", "fps"},
                              {"sq km", "sq mi"}, {"sq km", "sq mi"}, {nullptr, nullptr},
                              {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr},
                              {"m", "ft"}};
    for (int row = 1; row < VOG_VELOCITY_ROWS; ++row)
      if (units[row][0] != nullptr && velocity_list[row].n3 > 0)
        chg_label(dialog, velocity_list[row].n3, "S", units[row][e ? 1 : 0]);
  }
  // One factor serves both speeds and the overland distance, since each only turns metres into
  // feet: 1 m/s shows as 3.28 and 50 m as 164.04.
  const double speed = e ? ZENKIT_FEET_PER_METRE : 1.0;
  show_value(dialog, velocity_list[1], vog_vel_constant * speed);
  show_value(dialog, velocity_list[2], vog_vel_mean * speed);
  show_value(dialog, velocity_list[5], vog_vel_land_ch);
  show_value(dialog, velocity_list[6], vog_vel_flow_ol);
  show_value(dialog, velocity_list[7], vog_vel_flow_sw);
  show_value(dialog, velocity_list[8], vog_vel_flow_ch);
  show_value(dialog, velocity_list[9], vog_overland * speed);
  // The start value -1 means not chosen yet and becomes half the basin area, so a basin of 240 sq
  // km gives 120.
  if (vog_channel_accumulation == -1) vog_channel_accumulation = vog_basin_area * 0.5;
  // Without an open basin both area boxes are left blank instead of showing a number.
  if (vog_opened_basin_id == 0) {
    fill_textbox(dialog, velocity_list[3].n2, nullptr);
    fill_textbox(dialog, velocity_list[4].n2, nullptr);
  } else {
    const double area = e ? ZENKIT_SQ_MILES_PER_SQ_KM : 1.0;
    show_value(dialog, velocity_list[3], vog_channel_accumulation * area);
    show_value(dialog, velocity_list[4], vog_basin_area * area);
  }
  return 0;
}

int velocity_call(ADDR, ADDR data, ADDR, ADDR) {
  const char *what = static_cast<const char *>(data);
  ADDR dialog = velocity_dialog_id;
  // Only button data starting with '1' applies the boxes; other buttons change nothing here.
  if (what == nullptr || what[0] != '1' || dialog == nullptr || any_method_in_use) return 0;
  // Step 3: every box into metric units; a box without a number keeps its
  // value.
  const bool e = english();
  const double speed = e ? ZENKIT_METRES_PER_FOOT : 1.0;
  const double area = e ? ZENKIT_SQ_KM_PER_SQ_MILE : 1.0;
  bool changed = apply_row(dialog, velocity_list[1], &vog_vel_constant, speed);
  // The |= operator always evaluates its right side, so every box is read. A short-circuiting ||
  // would skip the remaining boxes after the first change.
  changed |= apply_row(dialog, velocity_list[5], &vog_vel_land_ch, 1.0);
  changed |= apply_row(dialog, velocity_list[6], &vog_vel_flow_ol, 1.0);
  changed |= apply_row(dialog, velocity_list[7], &vog_vel_flow_sw, 1.0);
  changed |= apply_row(dialog, velocity_list[8], &vog_vel_flow_ch, 1.0);
  changed |=
      apply_row(dialog, velocity_list[9], &vog_overland, speed, 0, vog_overland_distance_max);
  changed |= apply_row(dialog, velocity_list[2], &vog_vel_mean, speed);
  // Channel accumulation cannot exceed the basin it lies in. For a basin of 100 sq km, 50 typed in
  // square miles becomes about 129.5 sq km and is stored as 100.
  changed |=
      apply_row(dialog, velocity_list[3], &vog_channel_accumulation, area, 0, vog_basin_area);
  // Writes the stored values back, so a limited number replaces what was typed. The units have not
  // changed, hence no relabelling.
  if (changed) velocity_data(0);
  return 0;
}

// --- Landcover K factors -----------------------------------------------------------

int kfactors_dialog(ADDR window) {
  ADDR dialog = init_dialog(window, "W", "Landcover based K-factors");
  if (dialog == nullptr) return -1;
  for (int row = 1; row < VOG_KFACTOR_ROWS; ++row) {
    add_tribox(dialog, &kfactors_list[row]);
    add_space(dialog, "", -7);
  }
  add_space(dialog, "", 10);
  add_label(dialog, "S", kKfactorNote);
  vog_dialog_buttons(dialog, "Apply", "Cancel", kfactors_call, True);
  kfactors_dialog_id = dialog;
  vog_forget_on_destroy(dialog, &kfactors_dialog_id);
  kfactors_data(1);
  if (any_method_in_use) set_dialog_data(dialog, "DISABLE", "1");
  return make_dialog(dialog);
}

// K-factors have no unit to relabel or convert, so the argument makes no difference.
int kfactors_data(int) {
  ADDR dialog = kfactors_dialog_id;
  if (dialog == nullptr || application == nullptr) return 0;
  for (int row = 1; row < VOG_KFACTOR_ROWS; ++row)
    show_value(dialog, kfactors_list[row], vog_vel_lc[row - 1]);
  return 0;
}

int kfactors_call(ADDR, ADDR data, ADDR, ADDR) {
  const char *what = static_cast<const char *>(data);
  ADDR dialog = kfactors_dialog_id;
  if (what == nullptr || what[0] != '1' || dialog == nullptr || any_method_in_use) return 0;
  bool changed = false;
  // Each row is stored one place lower in vog_vel_lc, because table row 0 is a blank entry. The
  // factor 1.0 keeps the number as typed in either unit system.
  for (int row = 1; row < VOG_KFACTOR_ROWS; ++row)
    changed |= apply_row(dialog, kfactors_list[row], &vog_vel_lc[row - 1], 1.0);
  if (changed) kfactors_data(0);
  return 0;
}
