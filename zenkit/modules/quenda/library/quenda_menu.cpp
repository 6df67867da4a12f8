// quenda's menubar: its description table, the one callback of every item,
// the About box, and the item states that follow the open layers.
#include <cstdio>

#include "common_external.h"
#include "gbasin.h"
#include "quenda.h"

// Turns menu picks into actions and keeps each item's sensitivity in step with the open layers.
// The table is indexed by item id, so a row's position must equal its id; the blank row 0 leaves 0
// free to end item lists. Layer code reports an event through a small wrapper, menu_event looks up
// which items to enable and grey, and set_items applies that to the widgets. In the other
// direction menucb runs the action of a picked item, then records whether a layer tool now holds
// the canvas, which drop_layer_tool needs before layers are replaced or closed.
tXBUTTON menulist[] = {
    {0, 0, "", nullptr, nullptr},
    {eFILE, 0, "File", nullptr, nullptr},
    {eF_NEW, 0x0001, "New", nullptr, nullptr},
    {eF_NEWBO, 0x0002, "New Basin GIS Layer only", nullptr, nullptr},
    {eF_NEWBFD, 0x0002, "New Basin GIS Layer with Flow Directions", nullptr, nullptr},
    {eF_OPEN, 0x0001, "Open", nullptr, nullptr},
    {eF_OPENBO, 0x0005, "Open Basin GIS Layer only...", nullptr, nullptr},
    {eF_OPENBFD, 0x0005, "Open Basin GIS Layer with Flow Directions...", nullptr, nullptr},
    {eF_OPENF, 0x0005, "Open Flow Direction GIS Layer...", nullptr, nullptr},
    {eF_CLOSE, 0x2001, "Close", nullptr, nullptr},
    {eF_SAVE, 0x0001, "Save", nullptr, nullptr},
    {eF_SAVEAS, 0x0001, "SaveAs", nullptr, nullptr},
    {eF_SBASIN, 0x000b, "SaveAs Basin GIS Layer...", nullptr, nullptr},
    {eF_SFLOW, 0x000b, "SaveAs Flow Direction GIS Layer...", nullptr, nullptr},
    {eF_EXIT, 0x1001, "Exit", nullptr, nullptr},
    {eDELIN, 0x8000, "Delineate", nullptr, nullptr},
    {eD_POINTM, 0x000f, "Add Outlet Point - Locate Using Mouse...", nullptr, nullptr},
    {eD_POINTC, 0x200f, "Add Outlet Point - Define Coordinates...", nullptr, nullptr},
    {eD_REMBASINM, 0x000f, "Remove Basin - Select Using Mouse...", nullptr, nullptr},
    {eD_REMBASINL, 0x200f, "Remove Basin - Select From List...", nullptr, nullptr},
    {eD_BATCH, 0x000f, "Batch Delineation...", nullptr, nullptr},
    {eEDIT, 0x8000, "Edit", nullptr, nullptr},
    {eE_MODIFY, 0x2015, "Modify Basin Boundary...", nullptr, nullptr},
    {eE_UPDATEM, 0x0015, "Update Basin Attributes - Select Using Mouse...", nullptr, nullptr},
    {eE_UPDATEL, 0x2015, "Update Basin Attributes - Select From List...", nullptr, nullptr},
    {eE_REMOVEM, 0x0015, "Remove Basin - Select Using Mouse...", nullptr, nullptr},
    {eE_REMOVEL, 0x2015, "Remove Basin - Select From List...", nullptr, nullptr},
    {eE_DEFINE, 0x0015, "Define Non-Contributing Areas...", nullptr, nullptr},
    {eE_UNDEFINE, 0x0015, "Undefine Non-Contributing Areas...", nullptr, nullptr},
    {eOPTS, 0, "Options", nullptr, nullptr},
    {eO_DELIN, 0x001d, "Delineate Options...", nullptr, nullptr},
    {eO_DISPLAY, 0x001d, "Display Options...", nullptr, nullptr},
    {eO_PARAM, 0x001d, "Parameters...", nullptr, nullptr},
    {eQUER, 0, "Query", nullptr, nullptr},
    {eQ_BASIN, 0x0021, "Query Opened Basin Layer...", nullptr, nullptr},
    {eQ_RASTER, 0x0021, "Query Raster Layers...", nullptr, nullptr},
    {eVIEW, 0, "View", nullptr, nullptr},
    {eV_FEATURES, 0x2024, "Features...", nullptr, nullptr},
    {eV_SYSCOLORS, 0x0024, "Colors...", nullptr, nullptr},
    {eV_VCOLORS, 0x0026, "Set Vector Colors...", nullptr, nullptr},
    {eV_PCOLORS, 0x0026, "Set Point Colors...", nullptr, nullptr},
    {eV_BGCOLOR, 0x0026, "Set Background Color...", nullptr, nullptr},
    {eZOOM, 0x8024, "Zoom", nullptr, nullptr},
    {eZ_ZOOMBOX, 0x002a, "Zoom to box", nullptr, nullptr},
    {eZ_ZOOMFULL, 0x002a, "Zoom to extents", nullptr, nullptr},
    {eZ_TOBASIN, 0x002a, "Zoom to Basin", nullptr, nullptr},
    {eZ_ZOOMCIN, 0x102a, "Zoom in at center", nullptr, nullptr},
    {eZ_ZOOMCOUT, 0x002a, "Zoom out at center", nullptr, nullptr},
    {eZ_ZOOMPIN, 0x102a, "Zoom in on cursor", nullptr, nullptr},
    {eZ_ZOOMPOUT, 0x002a, "Zoom out from cursor", nullptr, nullptr},
    {eZ_PAN, 0x202a, "Pan to cursor", nullptr, nullptr},
    {eZ_ZOOMSET, 0x002a, "Set zoom factor", nullptr, nullptr},
    {eHELP, 0x4000, "Help", nullptr, nullptr},
    {eH_HELP, 0x0034, "Help", nullptr, nullptr},
    {eH_HELPE, 0x0034, "Help Espanol", nullptr, nullptr},
    {eH_ABOUT, 0x0034, "About QUENDA...", nullptr, nullptr},
    {eMENU_END, 0, nullptr, nullptr, nullptr}};

// Rows 1, 3 and 5 take the program's name, version and date when shown.
const char *about_msg[] = {" \n",
                           quenda_program_name,
                           "\n \n",
                           quenda_program_version,
                           "\n\n",
                           quenda_program_date,
                           "\n\n",
                           "Basin boundaries from flow directions\n",
                           "for operational hydrology\n",
                           " \n",
                           "ORVEN hydrologic GIS\n",
                           "River forecast operations\n",
                           " \n",
                           nullptr};

namespace {

// An item list ended by 0.
struct item_list {
  // The longest lists, those of MENU_START and MENU_LAYERS_CLOSED, hold 18 ids and the ending 0,
  // so 19 of the 24 places are used. Unfilled places are zero.
  int items[24];
};

// The items each event makes sensitive and grey.
struct menu_change {
  // An event needs a row here to have a fixed effect; MENU_HELP_MISSING has none because its item
  // comes from the caller.
  quenda_menu_event event;
  item_list on;
  item_list off;
};

// These expand to bare comma-separated ids inside the lists below. The items work on a basin
// layer, so they are enabled and greyed as a group; an item added here follows in every event that
// names the group.
#define BASIN_WORK eD_POINTM, eD_POINTC, eD_REMBASINM, eD_REMBASINL, eD_BATCH
#define EDIT_WORK eE_MODIFY, eE_UPDATEM, eE_UPDATEL, eE_REMOVEM, eE_REMOVEL

// Rows are changes, not full states: an item named in neither list keeps the sensitivity it had.
// MENU_BASIN_NOT_OPENED, for instance, enables Open and touches nothing else.
const menu_change MENU_CHANGES[] = {
    {MENU_REQUIRED_FAILED, {{0}}, {{eF_NEW, eF_OPEN, eF_SAVEAS, 0}}},
    {MENU_START,
     {{0}},
     {{eF_CLOSE, eF_SAVE, eF_SBASIN, eF_SFLOW, BASIN_WORK, EDIT_WORK, eE_DEFINE, eE_UNDEFINE,
       eQ_BASIN, eZ_TOBASIN, 0}}},
    {MENU_FLOW_DIALOG_SHOWN, {{eF_CLOSE, 0}}, {{eF_OPENF, 0}}},
    // Cancelled with no flow layer open, nothing is left to close.
    {MENU_FLOW_DIALOG_CANCELLED, {{eF_OPENF, 0}}, {{eF_CLOSE, 0}}},
    {MENU_BASIN_DIALOG_CANCELLED, {{eF_OPEN, 0}}, {{0}}},
    {MENU_FLOW_OPENED, {{eF_CLOSE, 0}}, {{eF_OPENF, 0}}},
    {MENU_FLOW_NOT_OPENED, {{eF_OPENF, 0}}, {{0}}},
    {MENU_BASIN_OPENED,
     {{eF_SBASIN, BASIN_WORK, EDIT_WORK, eQ_BASIN, eZ_TOBASIN, 0}},
     {{eF_NEW, eF_OPEN, 0}}},
    {MENU_BASIN_NEW,
     {{eF_SBASIN, BASIN_WORK, EDIT_WORK, eQ_BASIN, eZ_TOBASIN, 0}},
     {{eF_NEW, eF_OPEN, eF_OPENF, 0}}},
    {MENU_BASIN_NOT_OPENED, {{eF_OPEN, 0}}, {{0}}},
    {MENU_LAYERS_CLOSED,
     {{eF_NEW, eF_OPEN, eF_OPENF, 0}},
     {{eF_CLOSE, eF_SAVE, eF_SBASIN, eF_SFLOW, BASIN_WORK, EDIT_WORK, eE_DEFINE, eE_UNDEFINE,
       eQ_BASIN, eZ_TOBASIN, 0}}},
    {MENU_CHANGED, {{eF_SAVE, 0}}, {{0}}},
};

#undef BASIN_WORK
#undef EDIT_WORK

// Copies up to the 0 and writes a new one. There is no length argument, so the target must have
// room for the ids and the 0.
void copy_items(const int *from, int *to) {
  int n = 0;
  for (; from[n] != 0; ++n) to[n] = from[n];
  to[n] = 0;
}

// Writes over the ending 0 and sets a new one after the added ids, so the target must already be a
// terminated list with room to spare.
void append_items(int *to, std::initializer_list<int> items) {
  int n = 0;
  while (to[n] != 0) ++n;
  for (int item : items) to[n++] = item;
  to[n] = 0;
}

// An item whose button is still null is skipped and the change is not remembered, so events count
// only once the menubar's widgets exist.
void set_items(const int *items, Boolean sensitive) {
  for (int n = 0; items[n] != 0; ++n)
    if (menulist[items[n]].button != nullptr) XtSetSensitive(menulist[items[n]].button, sensitive);
}

}  // namespace

// Works out the lists without touching a widget. Both targets come back terminated, and stay empty
// for an event with no row, which then changes nothing.
void menu_event_items(quenda_menu_event event, int detail, int *on, int *off) {
  on[0] = off[0] = 0;
  // Here detail is the id of the item to grey, not a flag.
  if (event == MENU_HELP_MISSING) {
    off[0] = detail;
    off[1] = 0;
    return;
  }
  // The scan does not stop at a match, and copying replaces instead of adding: with two rows for
  // one event, the later row would win.
  for (const menu_change &change : MENU_CHANGES) {
    if (change.event != event) continue;
    copy_items(change.on.items, on);
    copy_items(change.off.items, off);
  }
  // Only a writable flow layer can be edited or saved under a new name. With detail 1 the list
  // {eF_CLOSE, 0} grows to eF_CLOSE, eF_SFLOW, eE_DEFINE, eE_UNDEFINE, 0; with detail 0 those
  // three keep their state.
  if (event == MENU_FLOW_OPENED && detail != 0)
    append_items(on, {eF_SFLOW, eE_DEFINE, eE_UNDEFINE});
}

void menu_event(quenda_menu_event event, int detail) {
  // Larger than a table list's 24 places, which leaves room for appended ids.
  int on[32], off[32];
  menu_event_items(event, detail, on, off);
  set_items(on, True);
  // Greying comes second, so an item named in both lists ends up grey.
  set_items(off, False);
}

void menu_help_missing(int item) {
  menu_event(MENU_HELP_MISSING, item);
}
void menu_required_failed(void) {
  menu_event(MENU_REQUIRED_FAILED);
}
void menu_start(void) {
  menu_event(MENU_START);
}
void menu_flow_dialog_shown(void) {
  menu_event(MENU_FLOW_DIALOG_SHOWN);
}
// Called only while no flow layer is open, since it greys Close and offers the flow layer's Open
// item again.
void menu_flow_dialog_cancelled(void) {
  menu_event(MENU_FLOW_DIALOG_CANCELLED);
}
// Called only while no basin layer is open; otherwise Open would become available on top of it.
void menu_basin_dialog_cancelled(void) {
  menu_event(MENU_BASIN_DIALOG_CANCELLED);
}
// The flow layer's opening passes True only for option 2.
void menu_flow_opened(Boolean writable) {
  menu_event(MENU_FLOW_OPENED, writable ? 1 : 0);
}
void menu_flow_not_opened(void) {
  menu_event(MENU_FLOW_NOT_OPENED);
}
void menu_basin_opened(void) {
  menu_event(MENU_BASIN_OPENED);
}
// Enables the same items as menu_basin_opened, but also greys eF_OPENF.
void menu_basin_new(void) {
  menu_event(MENU_BASIN_NEW);
}
void menu_basin_not_opened(void) {
  menu_event(MENU_BASIN_NOT_OPENED);
}
void menu_layers_closed(void) {
  menu_event(MENU_LAYERS_CLOSED);
  // The query panel goes with the layer it queried: left open, a click
  // would ask the closed layer's working files, and the next open would
  // show the closed layer's basin.
  query_basins_clear(application);
}
// Save turns grey again in this table only through MENU_LAYERS_CLOSED or MENU_START.
void menu_changed(void) {
  menu_event(MENU_CHANGED);
}

namespace {

// Whether the last pick armed through the menus is one of the layers'
// tools.  An Escape or another pick armed by the viewer itself (a zoom
// key) leaves it set: dropping then disarms at most that pick.
bool layer_tool_armed = false;

}  // namespace

// Clears the flag alone and leaves the canvas as it is, so a later drop_layer_tool will not disarm
// whatever pick is set by then.
void layer_tool_taken(void) {
  layer_tool_armed = false;
}

// Runs before layers are opened, made or closed. Without it a click could still reach a tool armed
// for the layer that is going away.
void drop_layer_tool(void) {
  // With the flag clear, an armed pick belongs to something else, such as a query or zoom, and
  // must survive.
  if (!layer_tool_armed) return;
  layer_tool_armed = false;
  set_canvas_call(application, "", nullptr, nullptr);
  set_canvas_data(application, "CURSOR", "");
  // A polygon armed for an edit shows its prompt on the status line
  set_application_data(application, "READY", "Ready");
}

void show_about(void) {
  // The indexes are tied to the order of about_msg; a row inserted near its top means changing
  // them too.
  about_msg[1] = quenda_program_name;
  about_msg[3] = quenda_program_version;
  about_msg[5] = quenda_program_date;
  make_about_dialog(application, about_msg, olkalogo);
  char text[160];
  // The text reads "Version 3.23 Jan 14, 2011 - " followed by the build's date and time, cut to
  // fit if it ever outgrew the buffer.
  snprintf(text, sizeof text, "%s %s - %s %s", quenda_program_version, quenda_program_date,
           quenda_compile_date, quenda_compile_time);
  set_statbar_data(application, "MESSAGE", text);
}

// The item argument is an id carried in a pointer, so it is cast back to a number and must never
// be dereferenced.
int menucb(ADDR, ADDR item, ADDR, ADDR) {
  static const char FUNCTION[] = "menucb";
  // Read afresh on each pick, because the row's idx is 0 until its layer is loaded.
  const int32_t basins = glays[QUENDA_ROW_BASINS].idx;
  switch (static_cast<int>(reinterpret_cast<intptr_t>(item))) {
    case eF_NEWBO:
    case eF_NEWBFD: {
      // The option matters only when no flow layer is open: it then goes through the flow dialog,
      // which opens the chosen layer with it before making the basin layer. An open flow layer is
      // used as it stands.
      const unsigned char option = reinterpret_cast<intptr_t>(item) == eF_NEWBO ? 0 : 2;
      if (ok_to_close_flow)
        open_new(0);
      else
        open_a_flow(option, True);
      break;
    }
    case eF_OPENBO:
      // The option is kept while the dialog is up and later decides how the basin's own flow layer
      // is opened: 0 read only, 2 writable.
      open_a_basin(0);
      break;
    case eF_OPENBFD:
      open_a_basin(2);
      break;
    case eF_OPENF:
      // False opens the flow layer alone, with no new basin layer after it.
      open_a_flow(2, False);
      break;
    case eF_CLOSE:
      close_layers();
      break;
    case eF_SAVE:
      save();
      break;
    case eF_SBASIN:
      save_basin_dialog();
      break;
    case eF_SFLOW:
      save_flow_dialog();
      break;
    case eF_EXIT: {
      // A writable static array, because the callback argument is a pointer to non-const data.
      static char exit_data[] = "x";
      maincb(application, exit_data, nullptr, nullptr);
      break;
    }
    case eD_POINTM:
      delineate_mouse();
      break;
    case eD_POINTC:
      delineate_coords_dialog();
      break;
    case eD_REMBASINM:
    // The same action is offered under Delineate and Edit, so both ids share a case here and in
    // the second switch.
    case eE_REMOVEM:
      select_by_mouse("R");
      break;
    case eD_REMBASINL:
    case eE_REMOVEL:
      select_basin_list("R");
      break;
    case eD_BATCH:
      batch_delineate_dialog();
      break;
    case eE_MODIFY:
      modify_basin_boundary("E");
      break;
    case eE_UPDATEM:
      select_by_mouse("U");
      break;
    case eE_UPDATEL:
      select_basin_list("U");
      break;
    case eE_DEFINE:
      modify_basin_boundary("D");
      break;
    case eE_UNDEFINE:
      // "U" means undefine to this function but update to the select functions, so the letters
      // cannot be swapped between them.
      modify_basin_boundary("U");
      break;
    case eO_DELIN:
      optn_delineate_dialog();
      break;
    case eO_DISPLAY:
      optn_display_dialog();
      break;
    case eO_PARAM:
      optn_param_dialog();
      break;
    case eQ_BASIN:
      query_basins_info(application, basins);
      break;
    case eQ_RASTER:
      query_rasters_dialog();
      break;
    case eV_FEATURES:
      view_features();
      break;
    case eV_VCOLORS:
      vector_colors();
      break;
    case eV_PCOLORS:
      point_colors();
      break;
    case eV_BGCOLOR:
      set_system_color(application, "B");
      break;
    case eZ_ZOOMBOX:
      zoom_to_box(application);
      break;
    case eZ_ZOOMFULL:
      zoom_full(application);
      break;
    case eZ_TOBASIN:
      zoom_to_layer(application, basins);
      break;
    case eZ_ZOOMCIN:
      zoom_at_center(application, "i");
      break;
    case eZ_ZOOMCOUT:
      zoom_at_center(application, "o");
      break;
    case eZ_ZOOMPIN:
      zoom_on_cursor(application, "i");
      break;
    case eZ_ZOOMPOUT:
      zoom_on_cursor(application, "o");
      break;
    case eZ_PAN:
      zoom_on_cursor(application, "p");
      break;
    case eZ_ZOOMSET:
      zoomset_dialog(application, "W");
      break;
    case eH_HELP:
      make_help_dialog(application, nullptr, english_help, nullptr);
      break;
    case eH_HELPE:
      make_help_dialog(application, nullptr, spanish_help, nullptr);
      break;
    case eH_ABOUT:
      show_about();
      break;
    default:
      xerror(application, FUNCTION, "BAD CASE");
      break;
  }
  // Runs after the action, so the flag set here stands over anything the action did to it. It goes
  // by the item picked, not by whether a pick was really armed.
  switch (static_cast<int>(reinterpret_cast<intptr_t>(item))) {
    case eD_POINTM:
    case eD_REMBASINM:
    case eE_REMOVEM:
    case eE_UPDATEM:
    case eE_MODIFY:
    case eE_DEFINE:
    case eE_UNDEFINE:
      layer_tool_armed = true;
      break;
    // Items that arm a pick of their own in its place
    case eQ_BASIN:
    case eQ_RASTER:
    case eZ_ZOOMBOX:
    case eZ_ZOOMPIN:
    case eZ_ZOOMPOUT:
    case eZ_PAN:
      layer_tool_armed = false;
      break;
    // Other items leave the flag alone: opening the display options while an outlet pick is armed
    // keeps it set, so closing the layers still drops that pick.
    default:
      break;
  }
  return 0;
}
