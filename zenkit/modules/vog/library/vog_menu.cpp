// The main window's menubar: the description table, the one callback that
// dispatches every item, the About box and the sensitivity of single rows.
#include <Xm/Xm.h>

#include <cstdint>
#include <cstdio>

#include "vog.h"

namespace {

// The four flags are ORed into the second field of a menulist row, whose low bits hold the number
// of the parent row. They start at 0x1000, far above the highest row number, 44, so the two never
// overlap: row 4 holds 1 | 0x1000 = 0x1001, parent 1 with a separator before it.
const int kSeparatorBefore = 0x1000;
const int kSeparatorAfter = 0x2000;
const int kHelpCascade = 0x4000;
const int kTearOff = 0x8000;

}  // namespace

// The first field of each row equals its index in the array, and a parent of 0 puts the row on the
// menubar itself. The same numbers are the case labels of menu_cb, so inserting or moving a row
// means renumbering the rows after it, their children's parent fields and those cases. Row 0 is a
// placeholder, and the row with a null label closes the table.
tXBUTTON menulist[VOG_MENU_ROWS] = {
    {0, 0, "", nullptr, nullptr},
    {1, 0, "File", nullptr, nullptr},
    {2, 1, "Open Basin Layer...", nullptr, nullptr},
    {3, 1, "Close Basin Layer", nullptr, nullptr},
    {4, 1 | kSeparatorBefore, "View Hydrograph...", nullptr, nullptr},
    {5, 1 | kSeparatorBefore, "Remove Hydrograph...", nullptr, nullptr},
    {6, 1 | kSeparatorBefore, "Export Hydrograph...", nullptr, nullptr},
    {7, 1 | kSeparatorBefore, "Exit", nullptr, nullptr},
    {8, 0, "Select", nullptr, nullptr},
    {9, 8, "Select Basin Using Mouse...", nullptr, nullptr},
    {10, 8 | kSeparatorAfter, "Select Basin From List...", nullptr, nullptr},
    {11, 0, "Generate", nullptr, nullptr},
    {12, 11, "SCS Method...", nullptr, nullptr},
    {13, 11, "Classic Time Area Method...", nullptr, nullptr},
    {14, 11, "Distributed Time Area Method...", nullptr, nullptr},
    {15, 11, "Fully Distributed Method...", nullptr, nullptr},
    {16, 0, "Options", nullptr, nullptr},
    {17, 16, "Display Options...", nullptr, nullptr},
    {18, 16, "Velocity Parameters...", nullptr, nullptr},
    {19, 16, "Landcover K factors...", nullptr, nullptr},
    {20, 0, "Query", nullptr, nullptr},
    {21, 20, "Query Basins...", nullptr, nullptr},
    {22, 20, "Query Rasters...", nullptr, nullptr},
    {23, 0, "View", nullptr, nullptr},
    {24, 23, "Features...", nullptr, nullptr},
    {25, 23, "Colors...", nullptr, nullptr},
    {26, 25, "Set Vector Colors...", nullptr, nullptr},
    {27, 25, "Set Point Colors...", nullptr, nullptr},
    {28, 25, "Set Hydrograph Color...", nullptr, nullptr},
    {29, 25, "Set Background Color...", nullptr, nullptr},
    {30, 23 | kTearOff, "Zoom", nullptr, nullptr},
    {31, 30, "Zoom to box", nullptr, nullptr},
    {32, 30, "Zoom to extents", nullptr, nullptr},
    {33, 30, "Zoom to Basin...", nullptr, nullptr},
    {34, 30 | kSeparatorBefore, "Zoom in at center", nullptr, nullptr},
    {35, 30, "Zoom out at center", nullptr, nullptr},
    {36, 30 | kSeparatorBefore, "Zoom in on cursor", nullptr, nullptr},
    {37, 30, "Zoom out from cursor", nullptr, nullptr},
    {38, 30 | kSeparatorAfter, "Pan to cursor", nullptr, nullptr},
    {39, 30, "Set zoom factor", nullptr, nullptr},
    {40, 0 | kHelpCascade, "Help", nullptr, nullptr},
    {41, 40, "Help", nullptr, nullptr},
    {42, 40, "Help Espanol", nullptr, nullptr},
    {43, 40, "About...", nullptr, nullptr},
    {44, 0, nullptr, nullptr, nullptr},
};

// Rows 1, 3 and 5 take the program name, version and date before the box
// is shown; the last row ends the table.
const char *about_msg[15] = {"\n",
                             nullptr,
                             "\n\n",
                             nullptr,
                             "\n\n",
                             nullptr,
                             "\n\n",
                             "Unit hydrographs of delineated basins",
                             "by the SCS, classic time-area, distributed",
                             "time-area and fully distributed methods",
                             "\n",
                             "ORVEN",
                             "Operational hydrology GIS",
                             "and remote-sensing system",
                             nullptr};

// Rows outside the real items, the placeholder and the closing row included, are ignored, as is a
// row whose button is still null, since Xt must not be handed a null widget. A setting made before
// the button exists is not remembered.
void vog_menu_sensitive(int row, Boolean sensitive) {
  if (row <= 0 || row >= VOG_MENU_ROWS - 1) return;
  if (menulist[row].button != nullptr) XtSetSensitive(menulist[row].button, sensitive);
}

Boolean vog_menu_is_sensitive(int row) {
  if (row <= 0 || row >= VOG_MENU_ROWS - 1 || menulist[row].button == nullptr) return False;
  // Xt also takes the widget's ancestors into account, so a row set to True still reads False
  // while a widget above it is insensitive.
  return XtIsSensitive(menulist[row].button);
}

namespace {

void show_about(ADDR window) {
  // These three slots are null in the table, and a null entry ends the text, so they must be
  // filled before the dialog is made.
  about_msg[1] = vog_program_name;
  about_msg[3] = vog_version;
  about_msg[5] = vog_program_date;
  make_about_dialog(window, about_msg, olkalogo);
  char line[160];
  snprintf(line, sizeof line, "%s %s - %s %s", vog_version, vog_program_date, vog_build_date(),
           vog_build_time());
  set_statbar_data(window, "MESSAGE", line);
}

// The basin layer's number for the panels of the basins row.
int32_t basins_layer(void) {
  // Looked up at each call, because the index changes as basin layers open and close; it is 0
  // after vog_layers_free.
  return vog_layer(VOG_BASINS);
}

}  // namespace

// The row number travels inside the pointer argument and is converted back, never dereferenced.
// The widget passed in is ignored; every action works on the application window.
int menu_cb(ADDR, ADDR row, ADDR, ADDR) {
  ADDR w = application;
  switch (static_cast<int>(reinterpret_cast<intptr_t>(row))) {
    case 2:
      return open_a_layer(w);
    case 3:
      close_the_layer(w);
      // Redrawn only after the close, so the viewer is drawn from the state without the layer.
      return redraw_viewer(w, 0);
    case 4:
      return open_a_hydro(w);
    case 5:
      return remove_a_hydro(w);
    case 6:
      return export_dialog(w);
    case 7:
      // Takes the same path as the window manager's close, so an open basin layer is closed before
      // the program quits.
      return main_cb(w, const_cast<char *>("x"), nullptr, nullptr);
    case 9:
      return select_by_mouse(w);
    case 10:
      return select_from_list(w);
    case 12:
    case 13:
    case 14:
    case 15:
      // Rows 12 to 15 become methods 1 to 4, the indices given to scs_init, cta_init, dta_init and
      // fdm_init at start-up; row 14 gives 3, the distributed time-area window.
      return vog_begin(w, static_cast<int>(reinterpret_cast<intptr_t>(row)) - 11);
    case 17:
      return display_dialog(w);
    case 18:
      return velocity_dialog(w);
    case 19:
      return kfactors_dialog(w);
    case 21:
      return query_basins_info(w, basins_layer());
    case 22:
      return query_rasters_dialog(w);
    case 24:
      return view_features(w);
    case 26:
      return vector_colors(w);
    case 27:
      return point_colors(w);
    case 28:
      set_system_color(w, "H");
      return 0;
    case 29:
      set_system_color(w, "B");
      return 0;
    case 31:
      return zoom_to_box(w);
    case 32:
      return zoom_full(w);
    case 33:
      return zoom_to_layer(w, basins_layer());
    case 34:
      return zoom_at_center(w, "i");
    case 35:
      return zoom_at_center(w, "o");
    case 36:
      return zoom_on_cursor(w, "i");
    case 37:
      return zoom_on_cursor(w, "o");
    case 38:
      return zoom_on_cursor(w, "p");
    case 39:
      return zoomset_dialog(w, "W");
    case 41:
      return make_help_dialog(w, nullptr, english_help, nullptr);
    case 42:
      return make_help_dialog(w, nullptr, spanish_help, nullptr);
    case 43:
      show_about(w);
      return 0;
    default:
      // Reached by any row without a case, such as the cascades 1, 8 or 25. A new menu item
      // therefore needs its own case, or choosing it quits the program with 11.
      quit(11);
  }
}
