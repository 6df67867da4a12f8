// A small toolkit program for the frame's process tests: finds and reads its
// configuration file (extension from option c), applies its keys, prints
// from its START, FOCUS and CLOSE callbacks, opens a child window at start
// and runs.  A configuration line CLOSECALL = N leaves the CLOSE callback out;
// GRAPHS = Y opens a graphs window with curves at start too; VIEWER = Y makes
// the main window a map viewer with a legend pane and a View menu of zooms;
// with it BANDS = Y opens a child viewer at start with a zoom box armed on
// it, and arms a polygon on the main map, whose ring is printed.
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "common_external.h"
#include "cpublic.h"
#include "zenkit.h"

namespace {

std::string status_text(ADDR window) {
  Widget *label = get_window_widget_ptr(window, "S");
  if (label == nullptr || *label == nullptr) return "(none)";
  XmString string = nullptr;
  XtVaGetValues(*label, XmNlabelString, &string, NULL);
  char *text = static_cast<char *>(
      XmStringUnparse(string, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string result = text != nullptr ? text : "";
  XtFree(text);
  XmStringFree(string);
  return result;
}

const char *event_text(ADDR event) {
  return event != nullptr ? static_cast<const char *>(event) : "(none)";
}

int menu_cb(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}

// A graphs window with a menubar, a hydrograph and its mass curve.
void open_graphs(ADDR window) {
  static tXBUTTON menu[] = {{0, 0, "", nullptr, nullptr},
                            {1, 0, "File", nullptr, nullptr},
                            {2, 1, "Close", nullptr, nullptr},
                            {0, 0, nullptr, nullptr, nullptr}};
  ADDR graphs = init_graphs(window, "W", "Sample Graphs");
  add_menubar(graphs, menu_cb, menu);
  set_window_data(graphs, "WDTH", "0.4");
  set_window_data(graphs, "HGHT", "0.4");
  int made = make_graphs(graphs);
  static tDD flow[49], mass[49];
  double volume = 0;
  for (int i = 0; i < 49; ++i) {
    double t = i * 0.5;
    flow[i] = {t, 800 * t * t * std::exp(-t / 2) / 32};
    volume += flow[i].y;
    mass[i] = {t, volume};
  }
  for (tDD &point : mass) point.y = 100 * point.y / volume;
  set_graphs_data(graphs, "MINX", "0");
  set_graphs_data(graphs, "MAXX", "24");
  set_graphs_data(graphs, "MINY", "0");
  set_graphs_data(graphs, "MAXY", "120");
  int drawn = draw_graphs(graphs, 8, 0, nullptr) | draw_graphs(graphs, 66, 49, flow) |
              draw_graphs(graphs, 65, 49, mass);
  printf("GRAPHS %s\n", made == 0 && drawn == 0 ? "drawn" : "refused");
}

// The universe and first request of the sample's maps.
const char *const viewer_keys[][2] = {{"LEGEND", "L"}, {"MINX", "-130"}, {"MAXX", "-60"},
                                      {"MINY", "20"},  {"MAXY", "55"},   {"N", "50"},
                                      {"E", "-90"},    {"W", "-110"},    {"S", "40"}};

int ring_cb(ADDR, ADDR, ADDR, ADDR count) {
  printf("RING %d\n", static_cast<int>(reinterpret_cast<intptr_t>(count)));
  fflush(stdout);
  return 0;
}

// A second map viewer beside the main one, a zoom box armed on it.
void open_child_viewer(ADDR window) {
  ADDR child = init_viewer(window, "W", "Sample Child Viewer");
  bool made = child != nullptr;
  for (const auto &key : viewer_keys) made = made && set_viewer_data(child, key[0], key[1]) == 0;
  if (made) {
    set_window_data(child, "WDTH", "0.3");
    set_window_data(child, "HGHT", "0.3");
    made = make_viewer(child) == 0 && zoom_to_box(child) == 0;
  }
  printf("CHILD VIEWER %s\n", made ? "made" : "refused");
  fflush(stdout);
}

int start_cb(ADDR window, ADDR data, ADDR event, ADDR) {
  printf("START %s %s |%s|\n", static_cast<const char *>(data), event_text(event),
         status_text(window).c_str());
  ADDR child = init_window(window, "W", "Sample Child");
  set_window_data(child, "LEDS", "2");
  make_window(child);
  printf("CHILD %s\n", child != nullptr ? "made" : "refused");
  char graphs_key[] = "GRAPHS", no[] = "N";
  char *graphs = get_config(window, graphs_key, no);
  if (graphs != nullptr && graphs[0] == 'Y') open_graphs(window);
  if (const char *legend = get_viewer_info(window, "LEGEND")) printf("VIEWER legend %s\n", legend);
  char bands_key[] = "BANDS";
  char *bands = get_config(window, bands_key, no);
  if (bands != nullptr && bands[0] == 'Y') {
    open_child_viewer(window);
    printf("POLYGON %s\n", draw_polygon(window, "H", ring_cb, nullptr) == 0 ? "armed" : "refused");
  }
  fflush(stdout);
  return 0;
}

int focus_cb(ADDR window, ADDR data, ADDR event, ADDR) {
  printf("FOCUS %s %s |%s|\n", static_cast<const char *>(data), event_text(event),
         status_text(window).c_str());
  fflush(stdout);
  return 0;
}

int close_cb(ADDR, ADDR data, ADDR event, ADDR) {
  printf("CLOSE %s %s\n", static_cast<const char *>(data), event_text(event));
  fflush(stdout);
  return 0;
}

// The View menu of the viewer: zooms by item number.
tXBUTTON view_menu[] = {{0, 0, "", nullptr, nullptr},
                        {1, 0, "View", nullptr, nullptr},
                        {2, 1, "Zoom In", nullptr, nullptr},
                        {3, 1, "Zoom Out", nullptr, nullptr},
                        {4, 1, "Zoom Box", nullptr, nullptr},
                        {5, 1, "Full Extent", nullptr, nullptr},
                        {6, 1, "Zoom Factor", nullptr, nullptr},
                        {0, 0, nullptr, nullptr, nullptr}};

int view_cb(ADDR window, ADDR, ADDR item, ADDR) {
  switch (reinterpret_cast<intptr_t>(item)) {
    case 2:
      return zoom_at_center(window, "I");
    case 3:
      return zoom_at_center(window, "O");
    case 4:
      return zoom_to_box(window);
    case 5:
      return zoom_full(window);
    case 6:
      return zoomset_dialog(window, "W");
    default:
      return 0;
  }
}

// The main window a map viewer: a legend pane on the left, a universe and a
// request inside it.
bool make_viewer_window(ADDR window) {
  for (const auto &key : viewer_keys)
    if (set_viewer_data(window, key[0], key[1]) != 0) return false;
  return add_menubar(window, view_cb, view_menu) > 0;
}

// Kept where the leak checker finds it when the program ends early.
ADDR app = nullptr;

}  // namespace

int main(int argc, char **argv) {
  char title[] = "Zenkit Sample";
  char no_viewer[] = "N";
  app = init_application(nullptr, title, argc, argv);
  if (app == nullptr) return 2;

  char cfg[] = "cfg";
  char *extension = get_command(app, "c", cfg);
  char *directory = nullptr;
  if (const char *missing = find_path(&directory, "zenkit_sample", extension)) {
    printf("%s", missing);
    return 3;
  }
  char path[257];
  if (combine_filename(path, directory, "zenkit_sample", extension) != 0) return 3;
  str_free(directory);
  if (!init_config(app, path)) return 4;

  const char *keys[] = {"TRACE", "TITLE", "HGHT", "WDTH", "LEDS", "READY", "DATABASE", "SCHEMA"};
  for (const char *key : keys) {
    char name[16];
    snprintf(name, sizeof name, "%s", key);
    char *value = get_config(app, name, nullptr);
    if (value == nullptr) continue;
    if (set_application_data(app, key, value) != 0) {
      printf("KEY %s refused\n", key);
      return 5;
    }
  }
  char viewer_key[] = "VIEWER";
  char *viewer = get_config(app, viewer_key, no_viewer);
  if (viewer != nullptr && viewer[0] == 'Y') {
    if (!make_viewer_window(app)) return 8;
  } else {
    // A button in the work form takes the keyboard focus when the window gets it.
    Widget *work = get_window_widget_ptr(app, "W");
    XtVaCreateManagedWidget("Sample", xmPushButtonWidgetClass, *work, XmNtopAttachment,
                            XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, NULL);
  }

  static char start_data[] = "start", focus_data[] = "focus", close_data[] = "close";
  set_window_call(app, "START", start_cb, start_data);
  set_window_call(app, "FOCUS", focus_cb, focus_data);
  char closecall[] = "CLOSECALL", yes[] = "Y";
  char *with_close = get_config(app, closecall, yes);
  if (with_close != nullptr && with_close[0] == 'Y')
    set_window_call(app, "C", close_cb, close_data);

  if (make_application(app) != 0) return 6;
  printf("DATABASE |%s| SCHEMA |%s|\n", database, current_schema);
  fflush(stdout);
  application_loop(app);
  return 7;
}
