// The widget window dialog: a processing region set by hand as degrees,
// minutes and seconds, one scroll bar under each part.  The region lives in
// widget_windo in signed decimal degrees; the dialog covers west longitudes
// and north latitudes, so a longitude row shows the negated longitude and
// the minimum-longitude row holds the region's eastern limit.
#include "common_external.h"

#include <Xm/List.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared_dialog.h"

namespace {

enum { MIN_LON_ROW, MAX_LON_ROW, MIN_LAT_ROW, MAX_LAT_ROW, ROWS };
enum { DEGREES, MINUTES, SECONDS, PARTS };

struct dialog_state {
  int32_t parts[ROWS][PARTS] = {};
  Widget texts[ROWS][PARTS] = {};
  Widget bars[ROWS][PARTS] = {};
} state;

const char *const CAPTIONS[ROWS] = {"Minimum Longitude", "Maximum Longitude", "Minimum Latitude",
                                    "Maximum Latitude"};
const char *const ROW_NAMES[ROWS] = {"minimum longitude", "maximum longitude", "minimum latitude",
                                     "maximum latitude"};
const char *const PART_NAMES[PARTS] = {"degrees", "minutes", "seconds"};

// Whole degrees, minutes and seconds of a row's value (to the nearest second).
void split(double value, int32_t *parts) {
  double seconds = 0;
  real_to_DMS(TO_DMS_ROUND_CARRY, value, &parts[DEGREES], &parts[MINUTES], &parts[SECONDS],
              &seconds);
}

double join(const int32_t *parts) {
  return DMS_to_real(DMS_WHOLE_SECONDS, parts[DEGREES], parts[MINUTES], parts[SECONDS], 0.0);
}

void parts_from_record() {
  split(-widget_windo.max_lon, state.parts[MIN_LON_ROW]);
  split(-widget_windo.min_lon, state.parts[MAX_LON_ROW]);
  split(widget_windo.min_lat, state.parts[MIN_LAT_ROW]);
  split(widget_windo.max_lat, state.parts[MAX_LAT_ROW]);
}

void record_from_parts() {
  widget_windo.min_lon = -join(state.parts[MAX_LON_ROW]);
  widget_windo.max_lon = -join(state.parts[MIN_LON_ROW]);
  widget_windo.min_lat = join(state.parts[MIN_LAT_ROW]);
  widget_windo.max_lat = join(state.parts[MAX_LAT_ROW]);
}

// Degrees in three digits with the degree sign, minutes in two with an
// acute accent, seconds in two with two (ISO 8859-1 bytes 176 and 180).
std::string part_text(int part, int32_t value) {
  char text[16];
  if (part == DEGREES)
    snprintf(text, sizeof text, "%03d\xB0", static_cast<int>(value));
  else if (part == MINUTES)
    snprintf(text, sizeof text, "%02d\xB4", static_cast<int>(value));
  else
    snprintf(text, sizeof text, "%02d\xB4\xB4", static_cast<int>(value));
  return text;
}

void show_part(int row, int part) {
  Widget text = state.texts[row][part];
  if (text == nullptr) return;
  std::string value = part_text(part, state.parts[row][part]);
  XmTextFieldSetString(text, const_cast<char *>(value.c_str()));
}

// Scroll bar limits: degrees of longitude 0-179, of latitude 0-89, minutes
// and seconds 0-59.
void bar_limits(int row, int part, int *maximum, int *slider) {
  if (part != DEGREES) {
    *maximum = 69;
    *slider = 10;
  } else if (row == MIN_LON_ROW || row == MAX_LON_ROW) {
    *maximum = 209;
    *slider = 30;
  } else {
    *maximum = 104;
    *slider = 15;
  }
}

const double DEFAULT_MAX_LON_DEGREES = 179 + 59 / 60.0 + 59 / 3600.0;
const double DEFAULT_MAX_LAT_DEGREES = 89 + 59 / 60.0 + 59 / 3600.0;

}  // namespace

void widget_window(void) {
  if (widget_windo.bulletin_board != nullptr) return;
  // Step 1: the record's region, or the default without changing the record
  if (widget_windo.file_selected == 1) {
    parts_from_record();
  } else {
    memset(state.parts, 0, sizeof state.parts);
    const int32_t max_lon[PARTS] = {179, 59, 59}, max_lat[PARTS] = {89, 59, 59};
    memcpy(state.parts[MAX_LON_ROW], max_lon, sizeof max_lon);
    memcpy(state.parts[MAX_LAT_ROW], max_lat, sizeof max_lat);
  }
  // Step 2: the dialog board and its callbacks
  Widget board = shared_dialog_board(widget_windo.parent, "widget_window bulletin board",
                                     widget_windo.caption, 620, 260, 20, 20);
  XtAddCallback(board, XmNdestroyCallback, widget_window_99, nullptr);
  XtAddCallback(board, XmNfocusCallback, widget_window_97, nullptr);
  widget_windo.bulletin_board = board;
  // Steps 3 to 5: a label, a text field and a scroll bar for each part of each limit
  const Position text_x[PARTS] = {200, 339, 478}, bar_x[PARTS] = {202, 341, 480};
  for (int row = 0; row < ROWS; ++row) {
    const Position y = static_cast<Position>(25 + 55 * row);
    shared_dialog_label(board, CAPTIONS[row], CAPTIONS[row], 20, y);
    for (int part = 0; part < PARTS; ++part) {
      std::string name = std::string("widget_window ") + ROW_NAMES[row] + " " + PART_NAMES[part];
      Widget text = XtVaCreateManagedWidget(
          (name + " text").c_str(), xmTextFieldWidgetClass, board, XmNx, text_x[part], XmNy, y - 5,
          XmNwidth, 119, XmNeditable, False, XmNcursorPositionVisible, False, NULL);
      state.texts[row][part] = text;
      show_part(row, part);
      int maximum, slider;
      bar_limits(row, part, &maximum, &slider);
      Widget bar = XtVaCreateManagedWidget(
          (name + " scroll bar").c_str(), xmScrollBarWidgetClass, board, XmNx, bar_x[part], XmNy,
          y + 32, XmNwidth, 115, XmNorientation, XmHORIZONTAL, XmNprocessingDirection,
          XmMAX_ON_RIGHT, XmNminimum, 0, XmNmaximum, maximum, XmNsliderSize, slider, XmNincrement,
          1, XmNpageIncrement, 10, XmNvalue, state.parts[row][part], NULL);
      state.bars[row][part] = bar;
      XtPointer number = reinterpret_cast<XtPointer>(static_cast<intptr_t>(row * PARTS + part + 1));
      XtAddCallback(bar, XmNdragCallback, widget_window_01, number);
      XtAddCallback(bar, XmNvalueChangedCallback, widget_window_01, number);
    }
  }
  // Step 6: show the dialog and register it with the cursors
  XtManageChild(board);
  force_update(board);
  manage_cursors(1, board);
}

void widget_window_01(Widget, XtPointer client_data, XtPointer call_data) {
  const intptr_t number = reinterpret_cast<intptr_t>(client_data);
  if (number < 1 || number > ROWS * PARTS || call_data == nullptr) return;
  const int row = static_cast<int>((number - 1) / PARTS),
            part = static_cast<int>((number - 1) % PARTS);
  state.parts[row][part] = static_cast<XmScrollBarCallbackStruct *>(call_data)->value;
  show_part(row, part);
  record_from_parts();
}

void widget_window_02(void) {
  if (widget_windo.bulletin_board == nullptr) return;
  parts_from_record();
  int32_t parts[ROWS][PARTS];
  memcpy(parts, state.parts, sizeof parts);
  for (int row = 0; row < ROWS; ++row)
    for (int part = 0; part < PARTS; ++part) show_part(row, part);
  // Each setting notifies widget_window_01, which recomputes the region from
  // the parts: the region ends at the nearest whole second.
  for (int row = 0; row < ROWS; ++row) {
    for (int part = 0; part < PARTS; ++part) {
      Widget bar = state.bars[row][part];
      if (bar == nullptr) continue;
      int slider = 0, increment = 0, page = 0;
      XtVaGetValues(bar, XmNsliderSize, &slider, XmNincrement, &increment, XmNpageIncrement, &page,
                    NULL);
      XmScrollBarSetValues(bar, parts[row][part], slider, increment, page, True);
    }
  }
  // A bar already at its value does not notify: the region is recomputed
  // from the parts all the same.
  record_from_parts();
}

Boolean update_widget_window(char option, Widget input_list) {
  static const char FUNCTION[] = "update_widget_window";
  // Step 1: no file selected: the default region
  int *positions = nullptr;
  int count = 0;
  if (input_list == nullptr || !XmListGetSelectedPos(input_list, &positions, &count) ||
      count <= 0) {
    XtFree(reinterpret_cast<char *>(positions));
    widget_windo.file_selected = 0;
    widget_windo.min_lon = -DEFAULT_MAX_LON_DEGREES;
    widget_windo.max_lon = 0;
    widget_windo.min_lat = 0;
    widget_windo.max_lat = DEFAULT_MAX_LAT_DEGREES;
    widget_window_02();
    return True;
  }
  XtFree(reinterpret_cast<char *>(positions));

  // Step 2: the first selected layer
  XmStringTable selected = nullptr;
  XtVaGetValues(input_list, XmNselectedItems, &selected, NULL);
  char *item = nullptr;
  if (selected == nullptr || !XmStringGetLtoR(selected[0], const_cast<char *>("LIST"), &item) ||
      item == nullptr)
    return report_failure(425, "", FUNCTION, 0);
  std::string name = item;
  XtFree(item);
  const size_t first = name.find_first_not_of(" \t");
  name = first == std::string::npos ? ""
                                    : name.substr(first, name.find_last_not_of(" \t") - first + 1);
  if (name.size() > 64) return report_failure(302, "Input GIS layer name", FUNCTION, 0);
  if (name.empty()) return report_failure(425, "", FUNCTION, 0);

  char layer[ORVEN_NAME_SIZE];
  snprintf(layer, sizeof layer, "%s", name.c_str());
  char path[ORVEN_PATH_SIZE] = "";
  if (!get_GIS_file(layer, path)) return False;
  double west, east, south, north;
  if (option != 0) {
    vector_header v;
    memset(&v, 0, sizeof v);
    init_vector_header(&v);
    Boolean ok = read_vector_header(path, &v);
    west = v.minimum_x_axis_coordinate;
    east = v.maximum_x_axis_coordinate;
    south = v.minimum_y_axis_coordinate;
    north = v.maximum_y_axis_coordinate;
    free_vector_header(&v);
    if (!ok) return False;
  } else {
    raster_header r;
    init_raster_header(&r);
    Boolean ok = read_raster_header(path, &r);
    west = r.minimum_x_axis_coordinate;
    east = r.maximum_x_axis_coordinate;
    south = r.minimum_y_axis_coordinate;
    north = r.maximum_y_axis_coordinate;
    free_raster_header(&r);
    if (!ok) return False;
  }
  widget_windo.min_lon = west;
  widget_windo.max_lon = east;
  widget_windo.min_lat = south;
  widget_windo.max_lat = north;
  widget_windo.file_selected = 1;
  // Step 3: the dialog shows the new region
  widget_window_02();
  return True;
}

void widget_window_97(Widget, XtPointer, XtPointer) {
  widget_window_98();
}

void widget_window_98(void) {
  shared_dialog_hint("Use scroll bars to define the processing region limits ...");
}

void widget_window_99(Widget widget, XtPointer, XtPointer) {
  manage_cursors(255, widget);
  memset(state.texts, 0, sizeof state.texts);
  memset(state.bars, 0, sizeof state.bars);
  widget_windo.bulletin_board = nullptr;
}
