// The copy and rename dialogs: the layer dialogs' pattern with three boxes
// for the new layer name, file name and attribute table.  Copy registers a
// copy of the chosen layer under the new names; Rename changes its names.
// The other open layer dialogs' lists follow either.
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/TextF.h>

#include <cstring>
#include <string>
#include <vector>

#include "KARVEL_systems_layer_dialogs.h"
#include "layer_lists_internal.h"
#include "shared_dialog.h"
#include "text_helpers.h"

// Null while a dialog is not built. add_boxes fills them, and destroyed and the clear routine set
// them back to null; the helpers below accept null.
Widget copy_text1, copy_text2, copy_text3, copy_label3;
Widget rename_text1, rename_text2, rename_text3, rename_label3;

namespace {

// What a dialog remembers of its chosen layer.
struct remembered {
  std::string old_name;      // the chosen layer, at most 64 characters
  std::string old_filename;  // its header file's base name without extension
  std::string old_table;     // the table of the last successful action
};
remembered copy_state, rename_state;

// The members are references, so assigning to b.text1 or b.state changes the variables above, and
// copying a boxes value copies no state. This lets one set of functions serve both dialogs.
struct boxes {
  Widget &text1, &text2, &text3, &label3;
  remembered &state;
  const char *action_function;
};

// Any id other than LD_COPY gets the rename set.
boxes boxes_of(int id) {
  if (id == LD_COPY)
    return {copy_text1, copy_text2, copy_text3, copy_label3, copy_state, "KARVEL_systems_03_03"};
  return {rename_text1,  rename_text2, rename_text3,
          rename_label3, rename_state, "KARVEL_systems_07_03"};
}

void set_box(Widget box, const char *text) {
  // The cast only satisfies Motif's char * parameter; the widget keeps its own copy of the text.
  if (box != nullptr) XmTextFieldSetString(box, const_cast<char *>(text));
}

std::string box_text(Widget box) {
  if (box == nullptr) return "";
  // Motif returns an allocated copy that the caller must release with XtFree, which is done once
  // the text is held in a std::string.
  char *value = XmTextFieldGetString(box);
  std::string text = trimmed_text(value);
  XtFree(value);
  return text;
}

// The text is set even when the box is being greyed, so no table name of an earlier layer stays
// visible. The label is greyed along with its box.
void table_box(const boxes &b, bool sensitive, const char *text) {
  set_box(b.text3, text);
  if (b.text3 != nullptr) XtSetSensitive(b.text3, sensitive);
  if (b.label3 != nullptr) XtSetSensitive(b.label3, sensitive);
}

void blank_boxes(const boxes &b) {
  set_box(b.text1, " ");
  set_box(b.text2, " ");
  set_box(b.text3, " ");
}

// The three labelled boxes between the layer list and the buttons.
void add_boxes(Widget board, int id, Position *y) {
  boxes b = boxes_of(id);
  XmFontList fixed = fixed_font_list(board);
  const char *const labels[3] = {"New GIS Layer Name", "New GIS File Name",
                                 "New GIS Attribute Table"};
  // Pointers to the file's own widget variables, so that the created text fields are stored there
  // and not in locals.
  Widget *texts[3] = {&b.text1, &b.text2, &b.text3};
  // Each row is 40 pixels high with its label 5 lower than its box. From *y = 100 the boxes stand
  // at 100, 140 and 180, and *y ends at 225 with the closing 5.
  for (int i = 0; i < 3; ++i) {
    Widget label = nullptr;
    set_label(board, &label, labels[i], 20, static_cast<Position>(*y + 5), 0, 1);
    set_text_box(board, texts[i], nullptr, 206, *y, 234, 1, 1);
    if (fixed != nullptr) XtVaSetValues(*texts[i], XmNfontList, fixed, NULL);
    // Only the third label is kept, because table_box must change its sensitivity later.
    if (i == 2) b.label3 = label;
    *y = static_cast<Position>(*y + 40);
  }
  // The text fields hold their own copies of the font list, so this one can be freed after the
  // loop.
  if (fixed != nullptr) XmFontListFree(fixed);
  *y = static_cast<Position>(*y + 5);
}

void open_dialog(int id) {
  // Noted before the open call, so that the table box is greyed only by the call that builds the
  // board; reopening leaves it as the last chosen layer set it.
  const bool built = layer_dialog_of(id).bb != nullptr;
  layer_dialog_open(id, add_boxes);
  // The first layer list is of rasters: no attribute table.
  if (!built && layer_dialog_of(id).bb != nullptr) table_box(boxes_of(id), false, " ");
}

void group_chosen(int id, XtPointer call_data) {
  // When the shared handler returns false, the boxes and the remembered name stay untouched.
  if (!layer_dialog_group_chosen(id, call_data)) return;
  boxes b = boxes_of(id);
  blank_boxes(b);
  b.state.old_name.clear();
}

void layer_chosen(int id, XtPointer call_data) {
  int32_t position = 0;
  if (!layer_dialog_differs(id, call_data, &position)) return;
  layer_dialog dialog = layer_dialog_of(id);
  boxes b = boxes_of(id);
  watch_cursor watch;
  // Step 1: The name
  std::string name = list_item_text(dialog.layers, position);
  // Cut to fit the character arrays that it is copied into here and in action.
  b.state.old_name = name.substr(0, ORVEN_NAME_SIZE - 1);
  set_box(b.text1, name.c_str());
  // Step 2: Type and header
  char layer[ORVEN_NAME_SIZE] = "";
  snprintf(layer, sizeof layer, "%s", b.state.old_name.c_str());
  char type[ORVEN_NAME_SIZE] = "";
  char path[ORVEN_PATH_SIZE] = "";
  if (!get_layer_type(layer, type) || !get_GIS_file(layer, path)) return;
  // Step 3: The table box
  if (strcmp(type, "vector") != 0) {
    table_box(b, false, " ");
  } else {
    vector_header header;
    init_vector_header(&header);
    if (!read_vector_header(path, &header)) return;
    const char *table = nullptr;
    // Copy takes the arc table if there is an arc file and otherwise the object table. Rename
    // takes the object table only if there is an object file.
    if (id == LD_COPY)
      table = header.arc_file ? header.arc_attribute_table : header.object_attribute_table;
    else if (header.arc_file)
      table = header.arc_attribute_table;
    else if (header.object_file)
      table = header.object_attribute_table;
    // A vector layer without a table gets an empty but editable box. Only a rename with neither an
    // arc nor an object file greys it.
    if (id == LD_COPY || table != nullptr || header.arc_file || header.object_file)
      table_box(b, true, table != nullptr ? table : "");
    else
      table_box(b, false, " ");
    // The table name comes from the header, so the header is freed only after table_box has used
    // it.
    free_vector_header(&header);
  }
  // Step 4: The file name: the header's base name without its extension
  std::string file = path;
  // The directory goes first, so that a dot in it cannot cut the name: "/gis.d/roads.v1.hdr"
  // becomes "roads.v1.hdr", then "roads.v1", losing only the last extension.
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos) file.erase(0, slash + 1);
  const size_t dot = file.rfind('.');
  if (dot != std::string::npos) file.erase(dot);
  b.state.old_filename = file.substr(0, ORVEN_NAME_SIZE - 1);
  set_box(b.text2, b.state.old_filename.c_str());
  // Step 5: Chosen
  dialog.layer = position;
}

// A name box's text: required (file and layer names) or optional (table).
bool name_from(Widget box, bool required, const char *function, std::string *value) {
  *value = box_text(box);
  if (required && value->empty())
    return report_failure(-1, "GIS layer name is expected", function, 0);
  // Too long a name is refused here because the snprintf copies in action would shorten it
  // silently.
  if (value->size() > ORVEN_NAME_SIZE - 1)
    return report_failure(-1, "GIS layer name is too long (more than 64 characters)", function, 0);
  return true;
}

void action(int id) {
  layer_dialog dialog = layer_dialog_of(id);
  boxes b = boxes_of(id);
  const bool copy = id == LD_COPY;
  watch_cursor watch;
  std::string current;
  if (!layer_dialog_action_start(id, b.action_function, &current)) return;
  // Steps 1 to 3: The new names
  std::string new_name, new_file, table;
  // Evaluation stops at the first box that fails, so one message is reported at most.
  if (!name_from(b.text1, true, b.action_function, &new_name) ||
      !name_from(b.text2, true, b.action_function, &new_file) ||
      !name_from(b.text3, false, b.action_function, &table))
    return;
  // Step 4: A rename that changes nothing
  if (!copy && new_name == b.state.old_name && new_file == b.state.old_filename &&
      b.state.old_table.empty() && table.empty())
    return;
  // Step 5: The library does the work
  char old_layer[ORVEN_NAME_SIZE], layer[ORVEN_NAME_SIZE], file[ORVEN_NAME_SIZE],
      new_table[ORVEN_NAME_SIZE];
  snprintf(old_layer, sizeof old_layer, "%s", b.state.old_name.c_str());
  snprintf(layer, sizeof layer, "%s", new_name.c_str());
  snprintf(file, sizeof file, "%s", new_file.c_str());
  snprintf(new_table, sizeof new_table, "%s", table.c_str());
  if (copy) {
    // A failure here or in rename_layer returns before the lists and the remembered names are
    // changed.
    if (!copy_layer(old_layer, layer, file, new_table)) return;
  } else {
    if (!rename_layer(old_layer, layer, file, new_table)) return;
    layer_dialog_note("GIS layer \"" + b.state.old_name + "\" renamed");
  }
  // Step 6: Own list
  const std::string renamed = b.state.old_name;
  // The old row goes before the new one is inserted. In A, C, E with C renamed to B, inserting
  // first would put B at position 2, and deleting position 2 would then remove B instead of C.
  if (!copy) XmListDeletePos(dialog.layers, dialog.layer);
  const int32_t position = list_insert_sorted(dialog.layers, layer);
  XmListSetBottomPos(dialog.layers, position);
  // False keeps Motif from calling the selection callback, so layer_chosen does not run again; the
  // steps below set the remembered values instead.
  XmListSelectPos(dialog.layers, position, False);
  // Step 7: The other dialogs
  if (copy)
    layer_dialogs_added(id, layer);
  else
    layer_dialogs_renamed(id, renamed.c_str(), layer);
  // Steps 8 and 9: The new names are the chosen layer's
  b.state.old_name = layer;
  b.state.old_filename = file;
  if (!table.empty()) b.state.old_table = table;
  dialog.layer = position;
}

void cancel(int id) {
  boxes b = boxes_of(id);
  // Only the name box is put back; typed file and table names stay. After a successful action the
  // restored name is the new one.
  set_box(b.text1, b.state.old_name.c_str());
}

void dismiss(int id) {
  boxes b = boxes_of(id);
  set_box(b.text1, " ");
  b.state.old_name.clear();
  layer_dialog_dismiss(id);
}

void destroyed(int id, Widget widget) {
  layer_dialog_destroyed(id, widget);
  boxes b = boxes_of(id);
  // The widgets are going away with their board, and null keeps later calls from using them.
  b.text1 = b.text2 = b.text3 = b.label3 = nullptr;
  b.state = remembered();
}

}  // namespace

// Forgets the pointers and names of both dialogs without destroying any widget.
void KARVEL_systems_clear_copy_rename(void) {
  for (int id : {LD_COPY, LD_RENAME}) {
    boxes b = boxes_of(id);
    b.text1 = b.text2 = b.text3 = b.label3 = nullptr;
    b.state = remembered();
  }
}

// The entries from here on only fix the dialog id; the Copy and Rename sets are otherwise alike.
void KARVEL_systems_03(Widget, XtPointer, XtPointer) {
  open_dialog(LD_COPY);
}
void KARVEL_systems_03_01(Widget, XtPointer, XtPointer call_data) {
  group_chosen(LD_COPY, call_data);
}
void KARVEL_systems_03_02(Widget, XtPointer, XtPointer call_data) {
  layer_chosen(LD_COPY, call_data);
}
// The action reads the boxes and the remembered layer, so the callback data is not needed.
void KARVEL_systems_03_03(Widget, XtPointer, XtPointer) {
  action(LD_COPY);
}
void KARVEL_systems_03_04(Widget, XtPointer, XtPointer) {
  cancel(LD_COPY);
}
void KARVEL_systems_03_05(Widget, XtPointer, XtPointer) {
  dismiss(LD_COPY);
}
void KARVEL_systems_03_97(Widget, XtPointer, XtPointer) {
  layer_dialog_focus(LD_COPY);
}
void KARVEL_systems_03_98(void) {
  layer_dialog_hint(LD_COPY);
}
// Unlike the other Copy entries this one passes its widget on, for layer_dialog_destroyed.
void KARVEL_systems_03_99(Widget widget, XtPointer, XtPointer) {
  destroyed(LD_COPY, widget);
}

void KARVEL_systems_07(Widget, XtPointer, XtPointer) {
  open_dialog(LD_RENAME);
}
void KARVEL_systems_07_01(Widget, XtPointer, XtPointer call_data) {
  group_chosen(LD_RENAME, call_data);
}
void KARVEL_systems_07_02(Widget, XtPointer, XtPointer call_data) {
  layer_chosen(LD_RENAME, call_data);
}
void KARVEL_systems_07_03(Widget, XtPointer, XtPointer) {
  action(LD_RENAME);
}
void KARVEL_systems_07_04(Widget, XtPointer, XtPointer) {
  cancel(LD_RENAME);
}
void KARVEL_systems_07_05(Widget, XtPointer, XtPointer) {
  dismiss(LD_RENAME);
}
void KARVEL_systems_07_97(Widget, XtPointer, XtPointer) {
  layer_dialog_focus(LD_RENAME);
}
void KARVEL_systems_07_98(void) {
  layer_dialog_hint(LD_RENAME);
}
void KARVEL_systems_07_99(Widget widget, XtPointer, XtPointer) {
  destroyed(LD_RENAME, widget);
}
