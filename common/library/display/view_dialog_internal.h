// The viewer dialog's module state and the helpers its callbacks share: the
// form and its widgets, the remembered group rows, the plane fields chosen
// by displa.raster_mode, list rows by text and position, and the guards that
// every callback takes (message parent, wait cursor).
#ifndef ORVEN_VIEW_DIALOG_INTERNAL_H
#define ORVEN_VIEW_DIALOG_INTERNAL_H

#include "common_external.h"

#include <string>

// Entry i addresses displa's vector name field i + 1; set at every build.
extern char *pointers_s3[DISPLAY_VECTOR_LAYERS];
// The form, and the message parent that was current when it was built.
extern Widget new_parent_s3, old_parent_s3;
// 1-based rows of the selected group of each group list (0: none).
extern int32_t raster_group_position_s3, vector_group_position_s3, background_group_position_s3;

// The raster and colours labels by raster_mode (0 and 4 the single plane).
extern const char *const view_raster_labels[5];
extern const char *const view_colors_labels[5];

// The form's widgets that the callbacks reach; null when the section has none.
struct view_dialog_widgets {
  Widget raster_groups, vector_groups, background_groups;
  Widget raster_products, vector_products, background_products;
  // "Modeled", "Post-Processed Modeled", "Assimilated", "Post-Processed Assimilated"
  Widget kinds[4];
  Widget raster_label;
  Widget region_toggles[5];
  Widget zoom_toggles[4];
  Widget colors_label, detail_box, detail_toggles[5];
  Widget bright_label, bright_bar, dim_label, dim_bar;
  Widget tables_box, tables_toggles[2], tables_label, tables_list;
  Widget plane_box, plane_toggles[4];
  Widget composite_button;
};
extern view_dialog_widgets view_s3;

// The section the form shows (1 to 7), 0 without a form.
int view_dialog_section(void);

// Points user_msg.parent at the form for the life of a callback and puts
// back the parent the form was built under.
struct view_parent_guard {
  view_parent_guard() { user_msg.parent = new_parent_s3; }
  ~view_parent_guard() { user_msg.parent = old_parent_s3; }
};
// The watch cursor for the life of a step (manage_cursors 2, then 3).
struct view_wait_cursor {
  view_wait_cursor() { manage_cursors(2, nullptr); }
  ~view_wait_cursor() { manage_cursors(3, nullptr); }
};

// The displa fields of one raster plane (mode 1 red, 2 green, 3 blue, 4 single).
struct view_plane {
  char *chosen;  // default_raster_layer..
  char *shown;   // raster_layer..
  int32_t *tiles;
  char *tiles_name;
  char *detail;
  uint32_t *bright;
  uint32_t *dim;
};
view_plane view_plane_of(int mode);
// A composite plane is shown.
bool view_composite_shown(void);

// Redraws after raster_mode crossed between single (4) and composite (1-3),
// as the form does when it opens; false after a failed drawing.
Boolean view_cross_raster_mode(int old_mode);

// The group of a layer: the tiled-product code when not 0, else the layer's
// group table.  Reports (code -1, function, step `step` or `step` + 1) a
// group without description, a layer without group table, a table without code.
Boolean view_layer_group(const char *layer, int32_t tiles, const char *function, int32_t step,
                         int32_t *code, char *description);

// List rows: compound strings with the tag "LIST".
void view_list_insert(Widget list, const char *text, int position);
// The 1-based row holding text, 0 when none.
int view_list_row(Widget list, const char *text);
// The text of row `position` (trimmed), "" when there is none.
std::string view_list_text(Widget list, int position);
// Selects the row without calling the list's callbacks and brings it into view.
void view_list_select(Widget list, int position);

// The product-kind toggles follow the group code (800-899, 1000-1099 sensitive).
void view_kinds_for_group(int32_t code);
bool view_tiled_group(int32_t code);

// Fills the colour-table list from a raster header: "Gray scale" at row 1,
// a first descriptor "Default" at row 2, the others sorted after them.
// has_default tells whether "Default" was found.
void view_fill_color_tables(Widget list, raster_header *header, bool *has_default);
// The header of a layer (get_GIS_file, read_raster_header); reported failures.
Boolean view_read_header(const char *layer, raster_header *header);
// Trims a descriptor of a header (leading and trailing blanks and tabs).
std::string view_trimmed(const char *text);

// Sensitivity of a set of widgets (nulls skipped).
void view_sensitive(std::initializer_list<Widget> widgets, bool sensitive);
// The bright, dim and detail controls.
void view_colour_controls(bool sensitive);
// The colour-table radio box, label and list.
void view_table_controls(bool sensitive);
// Sets one of the detail toggles and clears the other four.
void view_detail_toggle(int detail);
// Rewrites a label (tag "MED" or "LIST").
void view_set_label(Widget label, const char *text, const char *tag);
// Bright and dim labels and bars from a plane's values, labels with `tag`.
void view_show_bars(uint32_t bright, uint32_t dim, const char *tag);

#endif
