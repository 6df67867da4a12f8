// The main window's events: its first focus sets up the hydrograph windows,
// the start-up layers and the configured basin layer; later focus shows
// "Ready"; the window manager's close ends the program.
#include <cstdio>

#include "vog.h"

namespace {

// "Missing %s Layer\n%s" with the row's label and configured name.
void missing_layer(ADDR window, int row) {
  static const char FUNCTION[] = "main_cb";
  char text[256];
  snprintf(text, sizeof text, "Missing %s Layer\n%s", glays[row].label,
           glays[row].layer != nullptr ? glays[row].layer : "");
  xerror(window, FUNCTION, text);
}

void window_start(ADDR window) {
  // Step 1: the reference window and the four method windows.
  set_cursor_wait(window);
  ref_init(window, 0);
  scs_init(window, 1);
  cta_init(window, 2);
  dta_init(window, 3);
  fdm_init(window, 4);

  // Step 2: nothing to close, select or generate yet.
  const int rows[] = {VOG_MENU_CLOSE_LAYER,  VOG_MENU_SELECT,    VOG_MENU_SELECT_MOUSE,
                      VOG_MENU_SELECT_LIST,  VOG_MENU_GENERATE,  VOG_MENU_SCS,
                      VOG_MENU_SCS + 1,      VOG_MENU_SCS + 2,   VOG_MENU_SCS + 3,
                      VOG_MENU_QUERY_BASINS, VOG_MENU_ZOOM_BASIN};
  for (int row : rows) vog_menu_sensitive(row, False);

  // Step 3: without flow directions no basin layer can be opened.
  if (vog_layer(VOG_FLOWDIRECTIONS) == 0) {
    vog_menu_sensitive(VOG_MENU_OPEN_LAYER, False);
    missing_layer(window, VOG_FLOWDIRECTIONS);
  }

  // Steps 4 and 5: state and forecast-centre boundaries.
  if (int32_t states = vog_layer(VOG_STATES))
    if (draw_vector_layer(window, states) == 0) vog_feature_mark(VOG_FEATURE_STATES, True);
  if (int32_t rfcs = vog_layer(VOG_RFCS)) {
    if (draw_vector_layer(window, rfcs) != 0)
      missing_layer(window, VOG_RFCS);
    else
      vog_feature_mark(VOG_FEATURE_RFCS, True);
  }

  // Step 6: the configured basin layer.
  if (opened_basin_layer_2b != nullptr) open_the_layer(window);

  // Step 7: the viewer redrawn, the window ready
  redraw_viewer(window, 0);
  set_cursor_ready(window);
}

}  // namespace

int main_cb(ADDR window, ADDR data, ADDR, ADDR) {
  const char *what = static_cast<const char *>(data);
  if (what == nullptr) return 0;
  switch (what[0]) {
    case 'f':
      set_statbar_data(window, "MESSAGE", "Ready");
      return 0;
    case 'x':
      if (basin_layer_is_opened) close_the_layer(window);
      quit(0);
    case '1':
      window_start(window);
      return 0;
    default:
      return 0;
  }
}
