// The colour controls of the viewer dialog: detail (enhancement) toggles,
// bright and dim bars, the colour-table list that recolours a single raster
// with the grey ramp or a table its header names, the plane selector, the
// composite display button and the zoom-factor toggles.
#include "view_dialog_internal.h"

#include <Xm/List.h>
#include <Xm/ScrollBar.h>
#include <Xm/ToggleB.h>

#include <strings.h>

#include <cstring>
#include <string>

namespace {

const char NOTHING[] = "Display nothing";
constexpr size_t DESCRIPTION_SIZE = 257;

int client_number(XtPointer client_data) {
  return static_cast<int>(reinterpret_cast<intptr_t>(client_data));
}

// A zoom-factor toggle that became set.
void set_zoom(XtPointer call_data, char factor) {
  const auto *call = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  if (call == nullptr || call->set) displa.zoom_factor = factor;
}

// The value of a bar's callback.
int bar_value(Widget widget, XtPointer call_data) {
  const auto *call = static_cast<XmScrollBarCallbackStruct *>(call_data);
  if (call != nullptr) return call->value;
  int value = 0;
  XtVaGetValues(widget, XmNvalue, &value, NULL);
  return value;
}

// A toggle that became set (the radio box also reports the one it clears).
bool became_set(XtPointer call_data) {
  const auto *call = static_cast<XmToggleButtonCallbackStruct *>(call_data);
  return call == nullptr || call->set;
}

// Step 2 of the colour-table list: the indexes of the chosen row.
void choose_table_row(raster_header *header) {
  const int row = XmListGetKbdItemPos(view_s3.tables_list);
  if (row <= 1) {
    displa.color_table_header_index = 0;
    displa.color_table_list_index = 1;
    return;
  }
  const std::string text = view_list_text(view_s3.tables_list, row);
  if (row == 2 && text == "Default") {
    displa.color_table_header_index = 1;
    displa.color_table_list_index = 2;
    return;
  }
  for (int k = 1; k <= header->number_of_color_tables && k <= ORVEN_RASTER_COLOR_TABLES; ++k) {
    const std::string descriptor = view_trimmed(header->*raster_color_table_descriptors[k - 1]);
    if (k == 1 && strcasecmp(descriptor.c_str(), "Default") == 0) continue;
    if (descriptor == text) {
      displa.color_table_header_index = static_cast<char>(k);
      displa.color_table_list_index = static_cast<char>(row);
      return;
    }
  }
  displa.color_table_header_index = 0;
  displa.color_table_list_index = 1;
  view_list_select(view_s3.tables_list, 1);
  XmListSetPos(view_s3.tables_list, 1);
}

// Steps 5 and 6: the 16/24-bit pixels of the single raster from its values.
Boolean recolour_pixels(const raster_header &header) {
  const size_t count = static_cast<size_t>(displa.width) * displa.height;
  const double no_data = header.no_data_value;
  const unsigned int levels = display_levels();
  const double *values = displa.raw_data_blue;
  if (values == nullptr) return True;
  if (displa.color_table_list_index == 1) {
    double start = 0.0, step = 1.0;
    display_grey_ramp(header.minimum_data_value, header.maximum_data_value, &start, &step);
    for (size_t i = 0; i < count; ++i)
      if (values[i] != no_data) put_display_grey(i, display_level(values[i], start, step, levels));
    return True;
  }
  if (!color_color_table()) return False;
  if (displa.ct_count <= 0) return True;
  color_table_rule rule;
  rule.begin(levels);
  for (size_t i = 0; i < count; ++i) {
    if (values[i] == no_data) continue;
    const unsigned int *c = rule.levels_of(values[i], levels);
    put_display_rgb(i, c[0], c[1], c[2]);
  }
  return True;
}

// Step 5 of the plane selector: the raster lists on the new plane's choice.
Boolean select_plane_choice() {
  static const char FUNCTION[] = "view_dialog_21";
  const view_plane p = view_plane_of(displa.raster_mode);
  if (view_s3.raster_products == nullptr) return True;
  if (p.chosen[0] == '\0') {
    view_list_select(view_s3.raster_products, 1);
    return True;
  }
  int32_t code = 0;
  char description[DESCRIPTION_SIZE] = "";
  if (!view_layer_group(p.chosen, *p.tiles, FUNCTION, 1, &code, description)) return False;
  const int group_row = view_list_row(view_s3.raster_groups, description);
  if (group_row != raster_group_position_s3) {
    XmListDeleteAllItems(view_s3.raster_products);
    char filter[] = "All";
    if (!get_GIS_layers_d(code, filter, view_s3.raster_products)) return False;
    view_list_insert(view_s3.raster_products, NOTHING, 1);
    raster_group_position_s3 = group_row;
    view_kinds_for_group(code);
  }
  if (group_row > 0) view_list_select(view_s3.raster_groups, group_row);
  const int row = view_list_row(view_s3.raster_products, *p.tiles != 0 ? p.tiles_name : p.chosen);
  if (row > 0) view_list_select(view_s3.raster_products, row);
  return True;
}

// Step 6 of the plane selector: what section 7 allows for the new plane.
Boolean plane_sensitivity() {
  const bool section7 = view_dialog_section() == 7;
  const bool full_colour = displa.bits_per_pixel == 24;
  const view_plane p = view_plane_of(displa.raster_mode);
  if (displa.raster_mode == 4) {
    if (p.chosen[0] == '\0' || !section7) return True;
    raster_header header;
    init_raster_header(&header);
    const Boolean read = view_read_header(p.chosen, &header);
    const bool tabled = header.thematic || header.number_of_color_tables > 0;
    free_raster_header(&header);
    if (!read) return False;
    if (tabled)
      view_colour_controls(displa.color_table_header_index == 0 && full_colour);
    else if (full_colour)
      view_colour_controls(true);
    view_table_controls(true);
    return True;
  }
  if (!section7) return True;
  if (view_composite_shown() && full_colour) view_colour_controls(true);
  view_table_controls(false);
  if (view_s3.tables_toggles[0] != nullptr) {
    XmToggleButtonSetState(view_s3.tables_toggles[0], False, False);
    XmToggleButtonSetState(view_s3.tables_toggles[1], True, False);
  }
  return True;
}

}  // namespace

void view_dialog_12(Widget, XtPointer, XtPointer call_data) {
  set_zoom(call_data, 4);
}

void view_dialog_13(Widget, XtPointer, XtPointer call_data) {
  set_zoom(call_data, 9);
}

void view_dialog_14(Widget, XtPointer, XtPointer call_data) {
  set_zoom(call_data, 16);
}

void view_dialog_15(Widget, XtPointer, XtPointer call_data) {
  set_zoom(call_data, 25);
}

void view_dialog_16(Widget, XtPointer client_data, XtPointer) {
  view_parent_guard parent;
  view_wait_cursor wait;
  const int detail = client_number(client_data);
  *view_plane_of(displa.raster_mode).detail =
      static_cast<char>(detail >= 0 && detail <= 3 ? detail : 4);
  if (!raster_on_screen()) return;
  if (enhance_raster_image() && displa.number_of_vector_layers > 0) vector_image(0);
}

void view_dialog_16_01(Widget widget, XtPointer, XtPointer call_data) {
  const int value = bar_value(widget, call_data);
  *view_plane_of(displa.raster_mode).bright = static_cast<uint32_t>(value < 0 ? 0 : value);
  char text[64];
  snprintf(text, sizeof text, "%ld%% off top", static_cast<long>(value));
  view_set_label(view_s3.bright_label, text, "LIST");
}

void view_dialog_16_02(Widget widget, XtPointer, XtPointer call_data) {
  const int value = bar_value(widget, call_data);
  *view_plane_of(displa.raster_mode).dim = static_cast<uint32_t>(value < 0 ? 0 : value);
  char text[64];
  snprintf(text, sizeof text, "%ld%% off bottom", static_cast<long>(value));
  view_set_label(view_s3.dim_label, text, "LIST");
}

void view_dialog_17(Widget, XtPointer, XtPointer) {
  view_parent_guard parent;
  report_failure(-1, "Display legend button not implemented yet", nullptr, 0);
  displa.legend = displa.legend ? 0 : 1;
}

void view_dialog_18(Widget, XtPointer, XtPointer call_data) {
  if (!became_set(call_data)) return;
  view_parent_guard parent;
  report_failure(-1, "Edit color table button not implemented yet", nullptr, 0);
}

void view_dialog_19(Widget, XtPointer, XtPointer call_data) {
  if (!became_set(call_data)) return;
  view_parent_guard parent;
  report_failure(-1, "Select color table button not implemented yet", nullptr, 0);
}

void view_dialog_20(Widget, XtPointer, XtPointer) {
  view_parent_guard parent;
  // Step 1: the header of the raster shown
  view_wait_cursor wait;
  raster_header header;
  init_raster_header(&header);
  struct release {
    raster_header *h;
    ~release() { free_raster_header(h); }
  } guard{&header};
  if (!view_read_header(displa.raster_layer, &header)) return;
  // Step 2: the table row chosen
  choose_table_row(&header);
  // Step 3: the colour controls of a raster that is not thematic
  if (!header.thematic) {
    if (displa.color_table_list_index == 1) {
      if (displa.bits_per_pixel != 8) view_colour_controls(true);
    } else {
      displa.detail = 0;
      view_detail_toggle(0);
      view_colour_controls(false);
    }
  }
  // Step 4: an 8-bit display loads the table into its cells
  if (displa.bits_per_pixel == 8) {
    if (displa.color_table_list_index == 1)
      bw_color_table();
    else if (color_color_table() && displa.number_of_vector_layers > 0)
      vector_image(0);
    return;
  }
  // Steps 5 to 7: the pixels coloured again and shown, with the overlays
  if (!recolour_pixels(header)) return;
  show_display_image();
  if (displa.number_of_vector_layers > 0 && vector_image(0)) show_display_pixmap();
}

void view_dialog_21(Widget, XtPointer client_data, XtPointer) {
  view_parent_guard parent;
  // Step 1: the mode chosen
  view_wait_cursor wait;
  const int old_mode = displa.raster_mode;
  const int mode = client_number(client_data);
  if (mode < 1 || mode > 4) return;
  displa.raster_mode = static_cast<char>(mode);
  // Step 2: the colour label and table of the plane
  const int section = view_dialog_section();
  if (section == 5 || section == 7) {
    const view_plane p = view_plane_of(mode);
    view_set_label(view_s3.colors_label, view_colors_labels[mode], "MED");
    view_detail_toggle(*p.detail);
    view_show_bars(*p.bright, *p.dim, "MED");
    if (section == 5) return;
  }
  // Step 3: the plane's layer carried across the modes
  if (!view_cross_raster_mode(old_mode)) return;
  // Step 4: the raster label
  view_set_label(view_s3.raster_label, view_raster_labels[mode], "MED");
  // Steps 5 and 6: the plane's choice and the sensitivity of its controls
  if (!select_plane_choice() || !plane_sensitivity()) return;
  // Step 7: the composite button for the composite mode only
  view_sensitive({view_s3.composite_button}, mode != 4);
}

void view_dialog_22(Widget, XtPointer, XtPointer) {
  static const char FUNCTION[] = "view_dialog_22";
  view_parent_guard parent;
  // Step 1: at least one composite layer
  if (displa.default_raster_layer_red[0] == '\0' && displa.default_raster_layer_green[0] == '\0' &&
      displa.default_raster_layer_blue[0] == '\0') {
    report_failure(-1, "Select at least one composite layer to display", FUNCTION, 0);
    return;
  }
  // Step 2: nothing to do when the composite is already shown
  if (strcmp(displa.default_raster_layer_red, displa.raster_layer_red) == 0 &&
      strcmp(displa.default_raster_layer_green, displa.raster_layer_green) == 0 &&
      strcmp(displa.default_raster_layer_blue, displa.raster_layer_blue) == 0)
    return;
  // Step 3: the composite's colour controls on a 24-bit display
  view_wait_cursor wait;
  if (view_dialog_section() == 7 && displa.bits_per_pixel == 24) {
    view_colour_controls(true);
    const view_plane p =
        view_plane_of(displa.raster_mode >= 1 && displa.raster_mode <= 2 ? displa.raster_mode : 3);
    view_show_bars(*p.bright, *p.dim, "MED");
  }
  // Step 4: draw the composite, with the overlays
  const char drawn = raster_image(view_composite_shown() ? -1 : 1);
  if (drawn == -1) return;
  if (displa.number_of_vector_layers > 0) vector_image(0);
}
