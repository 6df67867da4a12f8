// The layer columns of the viewer dialog: group lists that refill their
// product lists, the raster product list that chooses the layer of the plane
// being edited (drawn at once for a single plane, recorded for a composite
// plane), the vector product list that adds and removes overlays, the
// product-kind toggles, and the offer of a newly made layer to the lists.
//
// Selections made here never call the lists' callbacks.
#include "view_dialog_internal.h"

#include "layer_lists_internal.h"

#include <Xm/List.h>
#include <Xm/ToggleB.h>

#include <cstring>
#include <string>

namespace {

const char NOTHING[] = "Display nothing";
constexpr size_t DESCRIPTION_SIZE = 257;

// The cursor-position or graphic-window dialog waits for a click.
bool picking_dialog_open() {
  return cursor_pos.bulletin_board != nullptr || graphic_windo.bulletin_board != nullptr;
}

// The product row of the plane's choice: its tiled-product description or its layer name.
int choice_row(const view_plane &p) {
  return view_list_row(view_s3.raster_products, *p.tiles != 0 ? p.tiles_name : p.chosen);
}

// Puts the raster product list's selection back on the plane's choice.
void restore_choice(const view_plane &p, int row) {
  XmListDeselectPos(view_s3.raster_products, row);
  const int chosen = choice_row(p);
  if (chosen > 0) view_list_select(view_s3.raster_products, chosen);
}

// Step 4 of the group lists for the raster column, on a list just refilled
// for group `code`.
void select_raster_choice(int32_t code) {
  const view_plane p = view_plane_of(displa.raster_mode);
  if (p.shown[0] == '\0') {
    view_list_select(view_s3.raster_products, 1);
    return;
  }
  if (*p.tiles != 0 && *p.tiles != code) return;
  const int row = view_list_row(view_s3.raster_products, *p.tiles != 0 ? p.tiles_name : p.shown);
  if (row > 0) view_list_select(view_s3.raster_products, row);
}

void select_vector_choice() {
  bool any = false;
  for (int k = 0; k < displa.number_of_vector_layers; ++k) {
    const int row = view_list_row(view_s3.vector_products, pointers_s3[k]);
    if (row <= 0) continue;
    view_list_select(view_s3.vector_products, row);
    any = true;
  }
  if (displa.number_of_vector_layers == 0 && !any) view_list_select(view_s3.vector_products, 1);
}

void select_background_choice() {
  if (displa.background_layer[0] == '\0') {
    view_list_select(view_s3.background_products, 1);
    return;
  }
  const int row = view_list_row(view_s3.background_products, displa.background_layer);
  if (row > 0) view_list_select(view_s3.background_products, row);
}

// The group lists' callback for column 0 raster, 1 vector, 2 background.
void refill_products(int column) {
  view_parent_guard parent;
  Widget groups[] = {view_s3.raster_groups, view_s3.vector_groups, view_s3.background_groups};
  Widget products[] = {view_s3.raster_products, view_s3.vector_products,
                       view_s3.background_products};
  int32_t *positions[] = {&raster_group_position_s3, &vector_group_position_s3,
                          &background_group_position_s3};
  // Step 1: the group already chosen stays
  const int row = XmListGetKbdItemPos(groups[column]);
  if (row == *positions[column]) {
    view_list_select(groups[column], row);
    return;
  }
  // Step 2: the products of the group chosen
  view_wait_cursor wait;
  *positions[column] = row;
  int32_t code = -1;
  if (!get_GIS_group_d(groups[column], products[column], &code)) return;
  // Step 3: "Display nothing" heads the products
  view_list_insert(products[column], NOTHING, 1);
  // Steps 4 and 5: the colour and kind choices of the group
  switch (column) {
    case 0:
      select_raster_choice(code);
      view_kinds_for_group(code);
      break;
    case 1:
      select_vector_choice();
      break;
    default:
      select_background_choice();
      break;
  }
}

// Step 6 of the raster product list: "Display nothing".
void clear_plane(const view_plane &p) {
  static const char FUNCTION[] = "view_dialog_04";
  const int mode = displa.raster_mode;
  bool companions = false;
  if (mode != 4)
    for (int m = 1; m <= 3; ++m)
      if (m != mode && view_plane_of(m).shown[0] != '\0') companions = true;
  if (!companions && displa.number_of_vector_layers == 0) {
    const int chosen = choice_row(p);
    if (chosen > 0) view_list_select(view_s3.raster_products, chosen);
    report_failure(-1, "No vector GIS layers are displayed", FUNCTION, 0);
    return;
  }
  const bool was_shown = p.shown[0] != '\0';
  p.chosen[0] = '\0';
  if (mode == 4) {
    displa.raster_layer[0] = '\0';
    displa.color_table_header_index = 0;
    displa.color_table_list_index = 1;
    if (!raster_erase()) return;
  } else if (was_shown && companions) {
    if (raster_image(-1) == -1) return;
    p.shown[0] = '\0';
    if (displa.number_of_vector_layers > 0 && !vector_image(0)) return;
  } else if (was_shown) {
    p.shown[0] = '\0';
    if (!raster_erase()) return;
  }
  if (view_dialog_section() != 7) return;
  if (mode == 4) {
    view_colour_controls(false);
    view_table_controls(false);
    XmListDeleteAllItems(view_s3.tables_list);
  } else if (!view_composite_shown()) {
    view_colour_controls(false);
  }
}

// Step 7.5: a composite plane must lie on the grid of the plane it is shown with.
Boolean same_geometry(const raster_header &a, const raster_header &b) {
  const double pairs[][2] = {{a.x_axis_resolution, b.x_axis_resolution},
                             {a.y_axis_resolution, b.y_axis_resolution},
                             {a.x_axis_offset, b.x_axis_offset},
                             {a.y_axis_offset, b.y_axis_offset}};
  for (const auto &pair : pairs)
    if (!compare_doubles(pair[0], pair[1], -1.0)) return False;
  if (a.geographically_corrected != b.geographically_corrected || a.projected != b.projected)
    return False;
  return view_trimmed(a.horizontal_datum) == view_trimmed(b.horizontal_datum) ? True : False;
}

// The companion plane of a composite plane: red compares with green, else
// blue; green with red, else blue; blue with red, else green.
const char *companion_layer(int mode) {
  const int order[4][2] = {{0, 0}, {2, 3}, {1, 3}, {1, 2}};
  for (int m : order[mode])
    if (view_plane_of(m).chosen[0] != '\0') return view_plane_of(m).chosen;
  return nullptr;
}

// Step 7.7: colouring and the colour-table choice of a new single raster.
void single_plane_colouring(raster_header *header) {
  const bool section7 = view_dialog_section() == 7;
  if (header->thematic || header->number_of_color_tables > 0) {
    displa.detail = 0;
    if (section7) {
      view_detail_toggle(0);
      view_colour_controls(false);
    }
  } else if (section7 && displa.bits_per_pixel != 8) {
    view_colour_controls(true);
  }
  bool has_default =
      header->number_of_color_tables >= 1 &&
      strcasecmp(view_trimmed(header->color_table_01_descriptor).c_str(), "Default") == 0;
  if (section7) {
    XmListDeleteAllItems(view_s3.tables_list);
    view_fill_color_tables(view_s3.tables_list, header, &has_default);
  }
  displa.color_table_header_index = has_default ? 1 : 0;
  displa.color_table_list_index = has_default ? 2 : 1;
  if (section7) {
    view_list_select(view_s3.tables_list, displa.color_table_list_index);
    XmListSetPos(view_s3.tables_list, displa.color_table_list_index);
    view_table_controls(true);
  }
}

// Step 7: a product row.
void choose_product(const view_plane &p, const std::string &text, int row) {
  static const char FUNCTION[] = "view_dialog_04";
  const int mode = displa.raster_mode;
  // Step 7.1: a layer not tiled must have finished its insertion
  bool tiled = text.size() > 64;
  int16_t status = 1;
  if (!tiled) {
    int32_t id = -1;
    if (!get_layer_info(text.c_str(), &id, nullptr, nullptr, nullptr, nullptr, nullptr, &status))
      return;
    tiled = id == -1;
  }
  char layer[ORVEN_NAME_SIZE] = "";
  int32_t tiles = 0;
  if (tiled) {
    // Step 7.2: a tiled product's layer
    char name[DISPLAY_TILES_NAME_SIZE];
    snprintf(name, sizeof name, "%s", text.c_str());
    if (!tile_disp_mgr(1, view_s3.raster_groups, name, layer, static_cast<char>(mode), 0.0, &tiles,
                       nullptr))
      return;
    if (layer[0] == '\0') {
      report_failure(-1, "No tiles were found for selected layer", FUNCTION, 0);
      return;
    }
  } else {
    // Step 7.3: a layer still being inserted is refused
    if (status == 0) {
      report_failure(-1, "Layer has not finished insertion. Either wait or delete layer", FUNCTION,
                     0);
      return;
    }
    snprintf(layer, sizeof layer, "%s", text.c_str());
  }
  // Step 7.4: the headers of the chosen layer and its companion
  struct headers {
    raster_header chosen, companion;
    headers() {
      init_raster_header(&chosen);
      init_raster_header(&companion);
    }
    ~headers() {
      free_raster_header(&chosen);
      free_raster_header(&companion);
    }
  } h;
  if (!view_read_header(layer, &h.chosen)) return;
  // Step 7.5: a composite plane on its companion's grid
  if (mode != 4) {
    const char *companion = companion_layer(mode);
    if (companion != nullptr) {
      if (!view_read_header(companion, &h.companion)) return;
      if (!same_geometry(h.chosen, h.companion)) {
        restore_choice(p, row);
        report_failure(-1, "Selected layer geometrically mismatched", nullptr, 0);
        return;
      }
    }
  }
  // Step 7.6: the choice noted
  snprintf(p.chosen, ORVEN_NAME_SIZE, "%s", layer);
  *p.tiles = tiles;
  if (mode != 4) return;  // the display button draws the composite
  // Steps 7.7 and 7.8: a single raster coloured and drawn, with the overlays
  single_plane_colouring(&h.chosen);
  displa.manage_tiles = 0;
  if (raster_image(-1) == -1) return;
  if (displa.number_of_vector_layers > 0) vector_image(0);
}

// Step 4 of the vector list: a shown overlay deselected.
void remove_overlay(int index, int row) {
  static const char FUNCTION[] = "view_dialog_05";
  Widget list = view_s3.vector_products;
  if (!raster_on_screen() && displa.number_of_vector_layers == 1) {
    XmListSelectPos(list, row, False);
    report_failure(-1, "No raster GIS layer is displayed", FUNCTION, 1);
    return;
  }
  for (int k = index; k + 1 < displa.number_of_vector_layers; ++k)
    snprintf(pointers_s3[k], ORVEN_NAME_SIZE, "%s", pointers_s3[k + 1]);
  --displa.number_of_vector_layers;
  pointers_s3[static_cast<int>(displa.number_of_vector_layers)][0] = '\0';
  if (displa.number_of_vector_layers == 0) {
    XmListSelectPos(list, 1, False);
    show_display_image();
  } else if (vector_image(0)) {
    show_display_pixmap();
  }
}

}  // namespace

void view_dialog_01(Widget, XtPointer, XtPointer) {
  refill_products(0);
}

void view_dialog_02(Widget, XtPointer, XtPointer) {
  refill_products(1);
}

void view_dialog_03(Widget, XtPointer, XtPointer) {
  refill_products(2);
}

void view_dialog_04_aa(Widget, XtPointer, XtPointer) {
  view_parent_guard parent;
  view_wait_cursor wait;
  unsigned char *flags[] = {&displa.modeled, &displa.post_processed_modeled, &displa.assimilated,
                            &displa.post_processed_assimilated};
  for (int k = 0; k < 4; ++k)
    *flags[k] = view_s3.kinds[k] != nullptr && XmToggleButtonGetState(view_s3.kinds[k]) ? 1 : 0;
  int32_t code = -1;
  if (!get_GIS_group_d(view_s3.raster_groups, view_s3.raster_products, &code)) return;
  view_list_insert(view_s3.raster_products, NOTHING, 1);
  select_raster_choice(code);
}

void view_dialog_04(Widget, XtPointer, XtPointer) {
  view_parent_guard parent;
  const view_plane p = view_plane_of(displa.raster_mode);
  // Step 1: the row chosen and what was chosen before
  const int row = XmListGetKbdItemPos(view_s3.raster_products);
  const std::string chosen = p.chosen;
  // Step 2: no change while a picking dialog is open
  if (picking_dialog_open()) {
    restore_choice(p, row);
    report_failure(440, "", nullptr, 0);
    return;
  }
  // Step 3: "Display nothing" with nothing shown stays
  if (row == 1 && chosen.empty()) {
    view_list_select(view_s3.raster_products, 1);
    return;
  }
  // Step 4: the layer already shown stays
  const std::string text = view_list_text(view_s3.raster_products, row);
  if (text == chosen) {
    view_list_select(view_s3.raster_products, row);
    return;
  }
  // Step 5: clear the plane or show the product
  view_wait_cursor wait;
  if (row == 1)
    clear_plane(p);  // Step 6
  else
    choose_product(p, text, row);  // Step 7
}

void view_dialog_05(Widget, XtPointer, XtPointer call_data) {
  static const char FUNCTION[] = "view_dialog_05";
  view_parent_guard parent;
  Widget list = view_s3.vector_products;
  const auto *call = static_cast<XmListCallbackStruct *>(call_data);
  const int row = call != nullptr ? call->item_position : XmListGetKbdItemPos(list);
  const bool selected = XmListPosSelected(list, row);
  // Step 1: no change while a picking dialog is open
  if (picking_dialog_open()) {
    if (selected)
      XmListDeselectPos(list, row);
    else
      XmListSelectPos(list, row, False);
    report_failure(440, "", nullptr, 0);
    return;
  }
  // Step 2: "Display nothing" with no overlay stays
  if (row == 1 && displa.number_of_vector_layers == 0) {
    XmListSelectPos(list, 1, False);
    return;
  }
  // Step 3: the row's layer
  const std::string text = view_list_text(list, row);
  view_wait_cursor wait;
  // Step 4: a shown overlay deselected is removed
  if (row != 1) {
    for (int k = 0; k < displa.number_of_vector_layers; ++k)
      if (text == pointers_s3[k]) {
        remove_overlay(k, row);
        return;
      }
  }
  // Step 5: "Display nothing" removes every overlay
  if (row == 1) {
    if (!raster_on_screen()) {
      XmListDeselectPos(list, 1);
      report_failure(-1, "No raster GIS layer is displayed", FUNCTION, 2);
      return;
    }
    XmListDeselectAllItems(list);
    XmListSelectPos(list, 1, False);
    show_display_image();
    for (int k = 0; k < displa.number_of_vector_layers; ++k) pointers_s3[k][0] = '\0';
    displa.number_of_vector_layers = 0;
    return;
  }
  // Step 6: at most DISPLAY_VECTOR_LAYERS overlays
  if (displa.number_of_vector_layers >= DISPLAY_VECTOR_LAYERS) {
    XmListDeselectPos(list, row);
    report_failure(-1, "16 vector GIS layers are already displayed", FUNCTION, 0);
    return;
  }
  if (displa.number_of_vector_layers == 0) XmListDeselectPos(list, 1);
  snprintf(displa.default_vector_layer, ORVEN_NAME_SIZE, "%s", text.c_str());
  vector_image(1);
}

void view_dialog_06(Widget, XtPointer, XtPointer) {
  view_parent_guard parent;
  report_failure(-1, "Background raster products products list box not implemented yet", nullptr,
                 0);
}

Boolean view_dialog_96(char *layer) {
  static const char FUNCTION[] = "view_dialog_96";
  // Step 1: only a section with layer lists follows
  const int section = view_dialog_section();
  if (displa.view_dialog_bulletin_board == nullptr || section == 0 ||
      (section >= 4 && section <= 6))
    return True;
  view_parent_guard parent;
  // Step 2: the layer's group table and its description
  // left_justify keeps the length: the blanks it moves to the end go after it
  left_justify(layer);
  NULL_terminate(layer);
  char table[ORVEN_NAME_SIZE] = "";
  if (!get_layer_table(layer, table)) return False;
  if (table[0] == '\0')
    return report_failure_format(-1, FUNCTION, 0, "Layer \"%s\" not found", layer);
  char description[DESCRIPTION_SIZE] = "";
  int32_t code = -1;
  if (!get_table_info(table, nullptr, &code, description)) return False;
  if (description[0] == '\0')
    return report_failure(-1, "Product group table description not found", FUNCTION, 0);
  // Step 3: the layer added to the products of each column whose group is selected
  const struct {
    Widget groups, products;
  } columns[] = {{view_s3.raster_groups, view_s3.raster_products},
                 {view_s3.vector_groups, view_s3.vector_products},
                 {view_s3.background_groups, view_s3.background_products}};
  for (const auto &c : columns) {
    if (c.groups == nullptr) continue;
    const int row = view_list_row(c.groups, description);
    if (row <= 0 || !XmListPosSelected(c.groups, row)) continue;
    char item[ORVEN_NAME_SIZE];
    snprintf(item, sizeof item, "%s", layer);
    int position = sorted_list_position(item, c.products);
    if (position < 2) position = 2;
    view_list_insert(c.products, item, position);
  }
  // Step 4: the layer is listed
  return True;
}
