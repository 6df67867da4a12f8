// The six layer dialogs: a list of product groups, the list of the chosen
// group's layers, action buttons and Dismiss.  Several may be open at once;
// a layer chosen in one cannot be acted on from another, and a removal,
// copy or rename in one shows in the others' lists.  The others are kept in
// step by the group's description and the layer's name, so that a list
// filled before another program changed the catalogue still loses the
// right item.
#include "KARVEL_systems_layer_dialogs.h"

#include <Xm/BulletinB.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>

#include <cstring>
#include <vector>

#include "KARVEL_systems.h"
#include "KARVEL_systems_lists.h"
#include "layer_lists_internal.h"
#include "shared_dialog.h"
#include "text_helpers.h"

// Builds and runs the remove, compress, uncompress and archive/share dialogs and supplies the
// shared parts for copy and rename. One table row describes a dialog, and layer_dialog_of ties its
// id to the globals below, so the shared routines work on an id alone. Opening fills the group
// list, a chosen group fills the layer list, a chosen layer is remembered by position, and an
// action button first passes layer_dialog_action_start. After a removal or archive the acting
// callback deletes its own list item, then has the other dialogs follow. The numbered callbacks
// are thin wrappers with a fixed id.
Widget copy_bb, remove_bb, rename_bb, compress_bb, uncompress_bb, archive_GIS_bb;
// Nonzero while the dialog is on screen. A dismissed dialog has 0 here but keeps its widget, so
// the next opening shows it again instead of building it.
unsigned char copy_open, remove_open, rename_open, compress_open, uncompress_open, archive_open;
// Position of the chosen group in the dialog's own group list, counted from 1 as Motif does; 0
// means none. The same group can stand at different positions in two dialogs, because the lists
// are filled with different options.
int32_t copy_group, remove_group, rename_group, compress_group, uncompress_group, archive_GIS_group;
// Position of the chosen layer, from 1, with 0 for none. It must be corrected whenever an item
// above it is added or deleted: with layer 5 chosen, deleting item 3 moves the chosen one to 4.
int32_t copy_layer_p, remove_layer_p, rename_layer_p, compress_layer, uncompress_layer,
    archive_GIS_layer;
// The list widgets themselves, not the scrolled windows around them.
Widget copy_groups, remove_groups, rename_groups, compress_groups, uncompress_groups,
    archive_GIS_groups;
Widget copy_layers, remove_layers, rename_layers, compress_layers, uncompress_layers,
    archive_GIS_layers;

namespace {

// One action button. An entry with a null name ends the row, so a dialog with two buttons leaves
// its third entry null.
struct button_spec {
  const char *name;
  XtCallbackProc callback;
  XtPointer data;
};

// The fixed part of a dialog: what layer_dialog_open needs to build it and what layer_dialog_hint
// shows. The changing part is in the globals.
struct layer_dialog_config {
  const char *title;  // after the module caption
  const char *name;
  int32_t groups_option;  // get_GIS_groups: -1 all, 0 raster groups
  const char *hint;
  XtCallbackProc group_chosen, layer_chosen, focus, destroyed;
  button_spec buttons[3];
};

// The id is the index, unchecked, so the rows must stand in the order of the LD_ constants and id
// must lie in 0 to LD_COUNT - 1. A new dialog needs a row here and a case in layer_dialog_of.
const layer_dialog_config &config_of(int id) {
  static const layer_dialog_config configs[LD_COUNT] = {
      {" Copy GIS Layer",
       "copy form",
       -1,
       "Select GIS layer group, select GIS layer, edit layer name, press Copy ...",
       KARVEL_systems_03_01,
       KARVEL_systems_03_02,
       KARVEL_systems_03_97,
       KARVEL_systems_03_99,
       {{"Copy", KARVEL_systems_03_03, nullptr},
        {"Cancel", KARVEL_systems_03_04, nullptr},
        {"Dismiss", KARVEL_systems_03_05, nullptr}}},
      {" Remove GIS Layer",
       "remove form",
       -1,
       "Select GIS layer group, select GIS layer, press Remove ...",
       KARVEL_systems_05_01,
       KARVEL_systems_05_02,
       KARVEL_systems_05_97,
       KARVEL_systems_05_99,
       {{"Remove", KARVEL_systems_05_03, nullptr},
        {"Dismiss", KARVEL_systems_05_04, nullptr},
        {nullptr, nullptr, nullptr}}},
      {" Rename GIS Layer",
       "rename form",
       -1,
       "Select GIS layer group, select GIS layer, edit layer name, press Rename ...",
       KARVEL_systems_07_01,
       KARVEL_systems_07_02,
       KARVEL_systems_07_97,
       KARVEL_systems_07_99,
       {{"Rename", KARVEL_systems_07_03, nullptr},
        {"Cancel", KARVEL_systems_07_04, nullptr},
        {"Dismiss", KARVEL_systems_07_05, nullptr}}},
      {" Compress GIS Layer",
       "compress form",
       -1,
       "Select GIS layer group, select GIS layer, press Compress ...",
       KARVEL_systems_08_01,
       KARVEL_systems_08_02,
       KARVEL_systems_08_97,
       KARVEL_systems_08_99,
       {{"Compress", KARVEL_systems_08_03, nullptr},
        {"Dismiss", KARVEL_systems_08_04, nullptr},
        {nullptr, nullptr, nullptr}}},
      {" Uncompress GIS Layer",
       "uncompress form",
       0,
       "Select GIS layer group, select GIS layer, press Uncompress ...",
       KARVEL_systems_09_01,
       KARVEL_systems_09_02,
       KARVEL_systems_09_97,
       KARVEL_systems_09_99,
       {{"Uncompress", KARVEL_systems_09_03, nullptr},
        {"Dismiss", KARVEL_systems_09_04, nullptr},
        {nullptr, nullptr, nullptr}}},
      {" Archive/Share GIS Layer",
       "archive form",
       -1,
       "Select GIS layer group, select GIS layer, press Archive or Share ...",
       KARVEL_systems_10_01,
       KARVEL_systems_10_02,
       KARVEL_systems_10_97,
       KARVEL_systems_10_99,
       {{"Archive", KARVEL_systems_10_03, reinterpret_cast<XtPointer>(0)},
        {"Share", KARVEL_systems_10_03, reinterpret_cast<XtPointer>(1)},
        {"Dismiss", KARVEL_systems_10_04, nullptr}}},
  };
  return configs[id];
}

// The 416 wide lists start at x 22, and the separator is 4 wider and starts at 20, so it ends at
// 440 and leaves a margin of 20 on the right.
const Dimension DIALOG_WIDTH = 460;
const Dimension LIST_WIDTH = 416;

// The description of the dialog's selected group ("" none).
std::string group_of(const layer_dialog &dialog) {
  // Before a group is chosen the position is 0, and the empty text returned here makes
  // for_others_in_group do nothing.
  if (dialog.bb == nullptr || dialog.group == 0) return "";
  return list_item_text(dialog.groups, dialog.group);
}

// The Motif layer list of a dialog as the upkeep sees it.
class widget_layer_list : public layer_list_view {
 public:
  // The widget is borrowed: the view is made for one operation and never destroys the list.
  explicit widget_layer_list(Widget list) : list_(list) {}
  // Gives the position from 1, or 0 when the list has no such item. The "LIST" tag has to be the
  // one the items were created with, as the comparison is between compound strings and not plain
  // text.
  int32_t find(const char *name) const override {
    XmString item = XmStringCreate(const_cast<char *>(name), const_cast<char *>("LIST"));
    int position = XmListItemPos(list_, item);
    XmStringFree(item);
    return position;
  }
  // Works on a private copy of the name, so the helper gets a writable buffer and the caller's
  // text stays as it was.
  int32_t sorted_position(const char *name) const override {
    std::string item = name;
    item.push_back('\0');
    return sorted_list_position(&item[0], list_);
  }
  // The position must be above 0, because Motif takes 0 to mean the last item and would delete
  // that one.
  void delete_at(int32_t position) override { XmListDeletePos(list_, position); }
  void insert_at(const char *name, int32_t position) override {
    XmString item = XmStringCreate(const_cast<char *>(name), const_cast<char *>("LIST"));
    // The list keeps its own copy of the item, so the string is freed right after. The unselected
    // form keeps the new item from being highlighted, which would suggest a choice the dialog has
    // not recorded.
    XmListAddItemUnselected(list_, item, position);
    XmStringFree(item);
  }

 private:
  Widget list_;
};

// Each other built dialog showing the acting dialog's group.
template <typename Action>
void for_others_in_group(int acting, Action action) {
  // Groups are compared by text, since positions differ between dialogs: Uncompress lists raster
  // groups while the others list all of them.
  const std::string group = group_of(layer_dialog_of(acting));
  if (group.empty()) return;
  // The order the dialogs follow one another in: the acting dialog's
  // neighbours as they come, itself skipped.
  for (int id = 0; id < LD_COUNT; ++id) {
    if (id == acting) continue;
    layer_dialog other = layer_dialog_of(id);
    // A dismissed dialog still has its widget and so is updated too; it comes back later with the
    // same lists and must not show a layer that is gone.
    if (other.bb == nullptr || group_of(other) != group) continue;
    widget_layer_list list(other.layers);
    // The address leads to the dialog's global, so the action can move or clear the remembered
    // choice along with the list.
    action(&list, &other.layer);
  }
}

}  // namespace

// Reports with status 0, unlike the refusals in this code, which pass -1.
void layer_dialog_note(const std::string &text) {
  static const char FUNCTION[] = "KARVEL_systems";
  report_failure(0, text.c_str(), FUNCTION, 0);
}

// ---------------------------------------------------------------------------
// Shared parts
// ---------------------------------------------------------------------------
layer_dialog layer_dialog_of(int id) {
  switch (id) {
    case LD_COPY:
      return {copy_bb, copy_open, copy_group, copy_layer_p, copy_groups, copy_layers};
    case LD_REMOVE:
      return {remove_bb, remove_open, remove_group, remove_layer_p, remove_groups, remove_layers};
    case LD_RENAME:
      return {rename_bb, rename_open, rename_group, rename_layer_p, rename_groups, rename_layers};
    case LD_COMPRESS:
      return {compress_bb,    compress_open,   compress_group,
              compress_layer, compress_groups, compress_layers};
    case LD_UNCOMPRESS:
      return {uncompress_bb,    uncompress_open,   uncompress_group,
              uncompress_layer, uncompress_groups, uncompress_layers};
    default:
      return {archive_GIS_bb,    archive_open,       archive_GIS_group,
              archive_GIS_layer, archive_GIS_groups, archive_GIS_layers};
  }
}

// Resets the globals through the records and destroys no widget. Calling it with a dialog built
// would lose the handles of widgets that still exist.
void KARVEL_systems_clear_layer_dialogs(void) {
  for (int id = 0; id < LD_COUNT; ++id) {
    layer_dialog dialog = layer_dialog_of(id);
    dialog.bb = dialog.groups = dialog.layers = nullptr;
    dialog.open = 0;
    dialog.group = dialog.layer = 0;
  }
}

// Reads the item's text through the "LIST" tag and trims it. A null list, a position outside 1 to
// the item count, or an item without text under that tag gives "", so callers can pass a
// remembered position unchecked.
std::string list_item_text(Widget list, int32_t position) {
  XmStringTable items = nullptr;
  int count = 0;
  if (list == nullptr || position <= 0) return "";
  // The item table belongs to the list widget and must not be freed or changed here; the text
  // taken from an item below is a fresh allocation and is freed.
  XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, NULL);
  if (position > count) return "";
  char *text = nullptr;
  if (!XmStringGetLtoR(items[position - 1], const_cast<char *>("LIST"), &text) || text == nullptr)
    return "";
  std::string value = trimmed_text(text);
  XtFree(text);
  return value;
}

// Inserts the name at its sorted place and returns the position used, so that a caller can select
// the new item.
int32_t list_insert_sorted(Widget list, const char *name) {
  widget_layer_list view(list);
  int32_t position = view.sorted_position(name);
  // Position 0 would make Motif append the item at the end; a place before the first item is 1.
  if (position <= 0) position = 1;
  view.insert_at(name, position);
  return position;
}

// Returns the list itself, on which selection and item calls work. Its parent is the scrolled
// window that Motif creates around it.
Widget layer_dialog_list(Widget board, const char *name, Position x, Position y, Dimension width,
                         int visible, XtCallbackProc callback, XtPointer client_data) {
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, width);
  ++n;
  XtSetArg(args[n], XmNvisibleItemCount, visible);
  ++n;
  XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT);
  ++n;
  // The list keeps its width whatever its items: a long layer name
  // scrolls instead of widening the dialog, a short list stays wide.
  XtSetArg(args[n], XmNlistSizePolicy, XmCONSTANT);
  ++n;
  Widget list = XmCreateScrolledList(board, const_cast<char *>(name), args, n);
  // The scrolled window is the child of the board, so the place is set on it; x and y set on the
  // list would not move the pair.
  XtVaSetValues(XtParent(list), XmNx, x, XmNy, y, NULL);
  XtAddCallback(list, XmNbrowseSelectionCallback, callback, client_data);
  XtManageChild(list);
  return list;
}

// Loads a medium upright Helvetica of 14 pixels under the tag "FIXED"; text must carry that tag to
// be drawn with it. Returns null when the font cannot be loaded. The list is newly made and
// belongs to the caller.
XmFontList fixed_font_list(Widget widget) {
  XmFontListEntry entry =
      XmFontListEntryLoad(XtDisplay(widget),
                          const_cast<char *>("-adobe-helvetica-medium-r-normal--14-*-75-75-*-*-"
                                             "iso8859-*"),
                          XmFONT_IS_FONT, const_cast<char *>("FIXED"));
  if (entry == nullptr) return nullptr;
  // Appending copies the entry into the new list, so the entry is freed separately.
  XmFontList list = XmFontListAppendEntry(nullptr, entry);
  XmFontListEntryFree(&entry);
  return list;
}

// Opens dialog id. The optional extra routine places further widgets between the layer list and
// the separator; it gets y by address and must advance it past what it adds, as the buttons and
// the height are computed from it.
void layer_dialog_open(int id, layer_dialog_extra extra) {
  layer_dialog dialog = layer_dialog_of(id);
  const layer_dialog_config &config = config_of(id);
  // Step 1: Shown: nothing; built: shown again with its lists as they were
  if (dialog.open) return;
  if (dialog.bb != nullptr) {
    XtManageChild(dialog.bb);
    dialog.open = 1;
    return;
  }

  // Step 2: The dialog
  const std::string title = std::string(KARVEL_systems_dialog_caption()) + config.title;
  Widget board =
      shared_dialog_board(user_msg.top, config.name, title.c_str(), DIALOG_WIDTH, 100, 20, 20);
  // The destroy callback has to be in place for every built board: it clears the handles, and
  // without it a later opening would try to manage a destroyed widget.
  XtAddCallback(board, XmNdestroyCallback, config.destroyed, reinterpret_cast<XtPointer>(id));
  XtAddCallback(board, XmNfocusCallback, config.focus, reinterpret_cast<XtPointer>(id));
  Position y = 20;
  Widget label = nullptr;
  set_label(board, &label, "GIS Layer Groups", 20, y, 0, 1);
  dialog.groups =
      layer_dialog_list(board, "GIS Layer Groups", 22, static_cast<Position>(y + 25), LIST_WIDTH, 6,
                        config.group_chosen, reinterpret_cast<XtPointer>(id));
  // The label takes 25 and the list area 125, so the second label starts at 20 + 25 + 125 = 170,
  // and the layer part below ends at 170 + 25 + 195 = 390.
  y = static_cast<Position>(y + 25 + 125);
  set_label(board, &label, "GIS Layers", 20, y, 0, 1);
  dialog.layers =
      layer_dialog_list(board, "GIS Layers", 22, static_cast<Position>(y + 25), LIST_WIDTH, 10,
                        config.layer_chosen, reinterpret_cast<XtPointer>(id));
  y = static_cast<Position>(y + 25 + 195);
  if (extra != nullptr) extra(board, id, &y);
  Widget separator = nullptr;
  set_separator(board, &separator, 20, y, LIST_WIDTH + 4);
  int buttons = 0;
  while (buttons < 3 && config.buttons[buttons].name != nullptr) ++buttons;
  for (int i = 0; i < buttons; ++i) {
    // Spreads the buttons, 100 wide, evenly from x 20 to the separator's end at 440. Three buttons
    // stand 320 / 2 = 160 apart at 20, 180 and 340; two stand at 20 and 340. A single button is
    // handled apart to avoid dividing by zero.
    const Position x = static_cast<Position>(
        buttons == 1 ? 20 : 20 + i * (static_cast<int>(LIST_WIDTH) + 4 - 100) / (buttons - 1));
    Widget button = nullptr;
    set_push_button(board, &button, config.buttons[i].name, x, static_cast<Position>(y + 20), 100,
                    config.buttons[i].callback, config.buttons[i].data);
  }
  // Tall enough for what the dialog holds: the buttons and a margin below.
  XtVaSetValues(board, XmNheight, static_cast<Dimension>(y + 20 + 30 + 20), NULL);
  dialog.bb = board;
  dialog.layer = 0;
  dialog.open = 1;
  user_msg.parent = board;
  XtManageChild(board);
  force_update(board);

  // Step 3: The cursor registry
  if (!manage_cursors(1, board)) return;

  // Step 4: The groups, "Common Raster Layers" chosen and its layers
  {
    watch_cursor watch;
    if (get_GIS_groups(config.groups_option, dialog.groups)) {
      if (select_list_box_item(dialog.groups, "Common Raster Layers", 1, 0)) {
        int *positions = nullptr;
        int count = 0;
        // Motif allocates the position array, which is freed after the first entry is taken. The
        // position is read back from the list because the item was selected by its text.
        if (XmListGetSelectedPos(dialog.groups, &positions, &count) && count > 0) {
          dialog.group = positions[0];
          XtFree(reinterpret_cast<char *>(positions));
        }
        char filter[] = "All";
        get_GIS_layers(0, filter, dialog.layers);
      }
    }
  }
}

// Handles a click in the group list. Returns true when the layer list was refilled for a new
// group, and false when the group is unchanged or the refill failed; the remembered group and
// layer change only in the first case.
bool layer_dialog_group_chosen(int id, XtPointer call_data) {
  layer_dialog dialog = layer_dialog_of(id);
  const int32_t position = static_cast<XmListCallbackStruct *>(call_data)->item_position;
  if (position == dialog.group) {
    // The same group was clicked again, so the highlight is restored without a refill and the
    // chosen layer survives. False keeps Motif from calling the selection callback again from
    // within itself.
    XmListSelectPos(dialog.groups, position, False);
    return false;
  }
  watch_cursor watch;
  // The refill runs with this dialog as the message parent, and the earlier parent is put back
  // whether or not it succeeds.
  const Widget parent = user_msg.parent;
  user_msg.parent = dialog.bb;
  const bool refilled = get_GIS_group(dialog.groups, dialog.layers);
  user_msg.parent = parent;
  if (!refilled) {
    // The group list shows the group whose layers are listed.
    if (dialog.group > 0)
      XmListSelectPos(dialog.groups, dialog.group, False);
    else
      XmListDeselectAllItems(dialog.groups);
    return false;
  }
  dialog.group = position;
  // The old position pointed into the previous group's layers and would name an unrelated layer in
  // the new list.
  dialog.layer = 0;
  return true;
}

// Tells whether the click chose another layer than the remembered one and hands out its position
// in both cases. It does not store the position: the caller does that, as layer_chosen shows.
bool layer_dialog_differs(int id, XtPointer call_data, int32_t *position) {
  layer_dialog dialog = layer_dialog_of(id);
  *position = static_cast<XmListCallbackStruct *>(call_data)->item_position;
  if (*position == dialog.layer) {
    XmListSelectPos(dialog.layers, *position, False);
    return false;
  }
  return true;
}

// The common check before any action: true with the layer's name in name, or false after reporting
// why. The name may already be filled when it returns false, so callers must go by the result.
bool layer_dialog_action_start(int id, const char *function, std::string *name) {
  layer_dialog dialog = layer_dialog_of(id);
  // Step 1: A layer
  if (dialog.layer == 0) {
    report_failure(-1, "GIS layer has not been selected", function, 0);
    return false;
  }
  // Step 2: Not the one another dialog has chosen in the same group
  *name = list_item_text(dialog.layers, dialog.layer);
  std::vector<layer_choice> others;
  for (int other = 0; other < LD_COUNT; ++other) {
    if (other == id) continue;
    layer_dialog o = layer_dialog_of(other);
    // Dialogs without a chosen layer cannot conflict. Dismissing sets the choice to 0, so a hidden
    // dialog does not block the others.
    if (o.bb == nullptr || o.layer == 0) continue;
    // Group and name are passed together, as a layer name alone does not say which group it was
    // chosen in.
    others.push_back({group_of(o), list_item_text(o.layers, o.layer)});
  }
  if (layer_in_use({group_of(dialog), *name}, others)) {
    report_failure(-1, "GIS layer is in use by another option", function, 0);
    return false;
  }
  // Step 3: Its name
  if (name->empty()) {
    report_failure(-1, "GIS layer has not been selected", function, 0);
    return false;
  }
  return true;
}

// Hides the dialog but keeps it and its lists for the next opening. The chosen layer is given up,
// which frees it for the other dialogs, while the group stays chosen so that it still matches the
// listed layers.
void layer_dialog_dismiss(int id) {
  layer_dialog dialog = layer_dialog_of(id);
  if (dialog.bb == nullptr) return;
  if (dialog.layer > 0) XmListDeselectPos(dialog.layers, dialog.layer);
  dialog.layer = 0;
  XtUnmanageChild(dialog.bb);
  dialog.open = 0;
}

// The acting dialog is skipped, so its callback must delete its own item. The acting dialog's
// group must still be chosen at this point, because the others are found by it.
void layer_dialogs_removed(int acting, const char *name) {
  for_others_in_group(acting, [name](layer_list_view *list, int32_t *selected) {
    layer_list_removed(list, selected, name);
  });
}

void layer_dialogs_added(int acting, const char *name) {
  for_others_in_group(acting, [name](layer_list_view *list, int32_t *selected) {
    layer_list_added(list, selected, name);
  });
}

// Both names are needed: the old one finds the item, and the new one may sort to a different place
// in the list.
void layer_dialogs_renamed(int acting, const char *old_name, const char *new_name) {
  for_others_in_group(acting, [old_name, new_name](layer_list_view *list, int32_t *selected) {
    layer_list_renamed(list, selected, old_name, new_name);
  });
}

// Reads the layers again in every built dialog with a chosen group and drops its chosen layer,
// whose position may no longer fit. The first failure ends the loop with false, and the dialogs
// after it keep their lists.
bool layer_dialogs_refill(void) {
  for (int id = 0; id < LD_COUNT; ++id) {
    layer_dialog dialog = layer_dialog_of(id);
    // A dialog without a chosen group has no layer list to refill.
    if (dialog.bb == nullptr || dialog.group == 0) continue;
    if (!get_GIS_group(dialog.groups, dialog.layers)) return false;
    dialog.layer = 0;
  }
  return true;
}

void layer_dialog_focus(int id) {
  layer_dialog dialog = layer_dialog_of(id);
  // Makes the focused dialog the parent for messages, so that with several dialogs open they
  // belong to the one in use.
  if (dialog.bb != nullptr) user_msg.parent = dialog.bb;
  layer_dialog_hint(id);
}

void layer_dialog_hint(int id) {
  module_focus_message(config_of(id).hint);
}

// Ends the dialog's registration made with manage_cursors on opening and clears its state, so that
// the next opening builds it anew.
void layer_dialog_destroyed(int id, Widget widget) {
  manage_cursors(255, widget);
  layer_dialog dialog = layer_dialog_of(id);
  // The parent falls back to the main window, as a destroyed widget must not stay behind as the
  // parent of later messages.
  if (user_msg.parent == widget) user_msg.parent = user_msg.top;
  dialog.bb = dialog.groups = dialog.layers = nullptr;
  dialog.group = dialog.layer = 0;
  dialog.open = 0;
}

// ---------------------------------------------------------------------------
// Remove, compress, uncompress, archive/share
// ---------------------------------------------------------------------------
namespace {

void layer_chosen(int id, XtPointer call_data) {
  int32_t position = 0;
  // Clicking the remembered layer again changes nothing. A new position goes straight into the
  // dialog's global through the temporary record.
  if (layer_dialog_differs(id, call_data, &position)) layer_dialog_of(id).layer = position;
}

// Compress (compress true) or uncompress the selected layer.
void compress_action(int id, bool compress) {
  // Reports carry the name of the button's callback, though both callbacks share this routine.
  const char *function = compress ? "KARVEL_systems_08_03" : "KARVEL_systems_09_03";
  watch_cursor watch;
  std::string name;
  if (!layer_dialog_action_start(id, function, &name)) return;
  // A name must leave room for its terminator, so the longest accepted one has ORVEN_NAME_SIZE - 1
  // characters; a longer one is refused before the work starts.
  if (name.size() > ORVEN_NAME_SIZE - 1) {
    report_failure(302, name.c_str(), function, 0);
    return;
  }
  // Filled by the called routine but not read here. The layer keeps its name, so no list changes
  // and the layer stays chosen.
  unsigned char raster = 0;
  if (compress)
    KARVEL_systems_08_05(name.c_str(), &raster);
  else
    KARVEL_systems_09_05(name.c_str(), &raster);
}

}  // namespace

void KARVEL_systems_05(Widget, XtPointer, XtPointer) {
  layer_dialog_open(LD_REMOVE, nullptr);
}
void KARVEL_systems_05_01(Widget, XtPointer, XtPointer call_data) {
  layer_dialog_group_chosen(LD_REMOVE, call_data);
}
void KARVEL_systems_05_02(Widget, XtPointer, XtPointer call_data) {
  layer_chosen(LD_REMOVE, call_data);
}

// Removes the chosen layer. The lists change only after remove_layer has succeeded, so a failure
// leaves the item and the choice as they were.
void KARVEL_systems_05_03(Widget, XtPointer, XtPointer) {
  static const char FUNCTION[] = "KARVEL_systems_05_03";
  watch_cursor watch;
  std::string name;
  if (!layer_dialog_action_start(LD_REMOVE, FUNCTION, &name)) return;
  // Step 1: The layer goes
  std::vector<char> layer(name.begin(), name.end());
  // The vector gives remove_layer a writable, terminated copy, while name stays intact for the
  // note and the other dialogs.
  layer.push_back('\0');
  if (!remove_layer(layer.data())) return;
  // Step 2: The note
  layer_dialog_note("GIS layer \"" + name + "\" removed");
  // Step 3: Its item, here and in the other dialogs
  XmListDeletePos(remove_layers, remove_layer_p);
  layer_dialogs_removed(LD_REMOVE, name.c_str());
  // Step 4: Nothing selected
  remove_layer_p = 0;
}

void KARVEL_systems_05_04(Widget, XtPointer, XtPointer) {
  layer_dialog_dismiss(LD_REMOVE);
}
void KARVEL_systems_05_97(Widget, XtPointer, XtPointer) {
  layer_dialog_focus(LD_REMOVE);
}
void KARVEL_systems_05_98(void) {
  layer_dialog_hint(LD_REMOVE);
}
void KARVEL_systems_05_99(Widget widget, XtPointer, XtPointer) {
  layer_dialog_destroyed(LD_REMOVE, widget);
}

void KARVEL_systems_08(Widget, XtPointer, XtPointer) {
  layer_dialog_open(LD_COMPRESS, nullptr);
}
void KARVEL_systems_08_01(Widget, XtPointer, XtPointer call_data) {
  layer_dialog_group_chosen(LD_COMPRESS, call_data);
}
void KARVEL_systems_08_02(Widget, XtPointer, XtPointer call_data) {
  layer_chosen(LD_COMPRESS, call_data);
}
void KARVEL_systems_08_03(Widget, XtPointer, XtPointer) {
  compress_action(LD_COMPRESS, true);
}
void KARVEL_systems_08_04(Widget, XtPointer, XtPointer) {
  layer_dialog_dismiss(LD_COMPRESS);
}
void KARVEL_systems_08_97(Widget, XtPointer, XtPointer) {
  layer_dialog_focus(LD_COMPRESS);
}
void KARVEL_systems_08_98(void) {
  layer_dialog_hint(LD_COMPRESS);
}
void KARVEL_systems_08_99(Widget widget, XtPointer, XtPointer) {
  layer_dialog_destroyed(LD_COMPRESS, widget);
}

void KARVEL_systems_09(Widget, XtPointer, XtPointer) {
  layer_dialog_open(LD_UNCOMPRESS, nullptr);
}
void KARVEL_systems_09_01(Widget, XtPointer, XtPointer call_data) {
  layer_dialog_group_chosen(LD_UNCOMPRESS, call_data);
}
void KARVEL_systems_09_02(Widget, XtPointer, XtPointer call_data) {
  layer_chosen(LD_UNCOMPRESS, call_data);
}
void KARVEL_systems_09_03(Widget, XtPointer, XtPointer) {
  compress_action(LD_UNCOMPRESS, false);
}
void KARVEL_systems_09_04(Widget, XtPointer, XtPointer) {
  layer_dialog_dismiss(LD_UNCOMPRESS);
}
void KARVEL_systems_09_97(Widget, XtPointer, XtPointer) {
  layer_dialog_focus(LD_UNCOMPRESS);
}
void KARVEL_systems_09_98(void) {
  layer_dialog_hint(LD_UNCOMPRESS);
}
void KARVEL_systems_09_99(Widget widget, XtPointer, XtPointer) {
  layer_dialog_destroyed(LD_UNCOMPRESS, widget);
}

void KARVEL_systems_10(Widget, XtPointer, XtPointer) {
  layer_dialog_open(LD_ARCHIVE, nullptr);
}
void KARVEL_systems_10_01(Widget, XtPointer, XtPointer call_data) {
  layer_dialog_group_chosen(LD_ARCHIVE, call_data);
}
void KARVEL_systems_10_02(Widget, XtPointer, XtPointer call_data) {
  layer_chosen(LD_ARCHIVE, call_data);
}

// The end of a closing line of an archive or share: the files it keeps
// uncompressed ("" when none).
static std::string left_plain_words() {
  // Asks for the files after the archive has run, so the call belongs in the closing note and not
  // before archive_layer.
  const std::string plain = archive_files_left_plain();
  return plain.empty() ? "" : "; archived uncompressed: " + plain;
}

void KARVEL_systems_10_03(Widget, XtPointer client_data, XtPointer) {
  static const char FUNCTION[] = "KARVEL_systems_10_03";
  // Both buttons share this callback: Archive passes 0, a null pointer, and Share passes 1, which
  // is never used as an address.
  const bool share = client_data != nullptr;
  watch_cursor watch;
  std::string name;
  if (!layer_dialog_action_start(LD_ARCHIVE, FUNCTION, &name)) return;
  std::vector<char> layer(name.begin(), name.end());
  layer.push_back('\0');
  if (share) {
    // The layer stays; so do the lists.
    if (!archive_layer(GO_YES, layer.data(), GO_YES, nullptr)) return;
    layer_dialog_note("GIS layer \"" + name + "\" shared" + left_plain_words());
    return;
  }
  // The order protects the data: the layer is removed only once its archive has succeeded, and a
  // failure of either step returns with the list item still in place.
  if (!archive_layer(GO_YES, layer.data(), GO_NO, nullptr)) return;
  if (!remove_layer(layer.data())) return;
  XmListDeletePos(archive_GIS_layers, archive_GIS_layer);
  layer_dialogs_removed(LD_ARCHIVE, name.c_str());
  archive_GIS_layer = 0;
  // An archived layer becomes something to restore, so the restore side is refreshed before the
  // closing note; the note appears only if that succeeds. Sharing skips this step.
  if (!KARVEL_systems_restore_refresh()) return;
  layer_dialog_note("GIS layer \"" + name + "\" archived and removed" + left_plain_words());
}

void KARVEL_systems_10_04(Widget, XtPointer, XtPointer) {
  layer_dialog_dismiss(LD_ARCHIVE);
}
void KARVEL_systems_10_97(Widget, XtPointer, XtPointer) {
  layer_dialog_focus(LD_ARCHIVE);
}
void KARVEL_systems_10_98(void) {
  layer_dialog_hint(LD_ARCHIVE);
}
void KARVEL_systems_10_99(Widget widget, XtPointer, XtPointer) {
  layer_dialog_destroyed(LD_ARCHIVE, widget);
}
