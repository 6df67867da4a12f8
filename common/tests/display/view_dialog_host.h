// A viewer host for the viewer dialog under Xvfb with a window manager: the
// viewer host's drawing area with the module frame's drawing-area hooks (a
// press picks the point of the region step or adds a polygon vertex, pointer
// motion feeds the cursor-position and graphic-window dialogs, exposure
// copies the pixmap), the cursor registry of a viewer program, and helpers
// that click rows, toggles and the map through XTEST.
#ifndef ORVEN_TEST_VIEW_DIALOG_HOST_H
#define ORVEN_TEST_VIEW_DIALOG_HOST_H

#include "viewer_host.h"

#include "view_dialog_internal.h"

#include <X11/keysym.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/ScrollBar.h>
#include <Xm/ToggleB.h>

#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace viewer_test {

// ---------------------------------------------------------------------------
// The frame's drawing-area hooks, as a viewer program's canvas calls them.
// ---------------------------------------------------------------------------
inline bool &input_paired() {
  static bool paired = false;
  return paired;
}

// A vertex of the user polygon at the last pointer position; button 2 closes it.
inline void add_vertex(unsigned char button) {
  auto &c = cursor_pos;
  if (c.vertices == 0) {
    free(c.coordinates);
    free(c.screen_coordinates);
    c.max_vertices = 256;
    c.coordinates = static_cast<double *>(malloc(sizeof(double) * 2 * (c.max_vertices + 1)));
    c.screen_coordinates = static_cast<int *>(malloc(sizeof(int) * 2 * (c.max_vertices + 2)));
  }
  const int32_t v = c.vertices;
  c.coordinates[2 * v] = c.lon;
  c.coordinates[2 * v + 1] = c.lat;
  c.screen_coordinates[2 * v] = c.lastx;
  c.screen_coordinates[2 * v + 1] = c.lasty;
  c.coordinates[2 * v + 2] = c.coordinates[0];
  c.coordinates[2 * v + 3] = c.coordinates[1];
  c.screen_coordinates[2 * v + 2] = c.screen_coordinates[0];
  c.screen_coordinates[2 * v + 3] = c.screen_coordinates[1];
  c.anchorx = c.lastx;
  c.anchory = c.lasty;
  if (v == 0) {
    c.firstx = c.lastx;
    c.firsty = c.lasty;
    c.erase = 0;
  } else {
    c.erase = 1;
  }
  ++c.vertices;
  if (button == 2) {
    XtDestroyWidget(c.bulletin_board);
    c.polygon_open = 0;
    ++c.vertices;
    displa.region = 0;
  }
}

inline void drawing_area_input(Widget, XtPointer, XtPointer call_data) {
  // Press and release come in pairs: the first of each pair acts.
  if (input_paired()) {
    input_paired() = false;
    return;
  }
  input_paired() = true;
  const auto *call = static_cast<XmDrawingAreaCallbackStruct *>(call_data);
  XEvent *event = call->event;
  unsigned char button = 0;
  if (event->type == ButtonPress || event->type == ButtonRelease) {
    button = event->xbutton.button == 1 ? 1 : event->xbutton.button == 2 ? 2 : 0;
  } else if (event->type == KeyPress) {
    KeySym key = NoSymbol;
    char text[8];
    XLookupString(&event->xkey, text, sizeof text, &key, nullptr);
    button = key == XK_space ? 1 : key == XK_Return ? 2 : 0;
  }
  if (button == 0) return;
  if (cursor_pos.bulletin_board == nullptr) {
    if (graphic_windo.bulletin_board != nullptr && displa.region == 2) {
      if (graphic_windo.first)
        graphic_windo.first = 0;
      else
        view_dialog_08_aa();
    }
    return;
  }
  switch (displa.region) {
    case 254:
      add_vertex(button);
      break;
    case 1:
      view_dialog_07_aa(0);
      break;
    case 4:
      view_dialog_10_aa();
      break;
    case 5:
      view_dialog_11_aa();
      break;
    default:
      break;
  }
}

inline void expose_drawing_area(Widget, XtPointer, XtPointer call_data) {
  const auto *call = static_cast<XmDrawingAreaCallbackStruct *>(call_data);
  if (call->event != nullptr && call->event->xexpose.count == 0) show_display_pixmap();
}

// The frame's own motion hook: the host has no coordinate label.
inline void move_cursor_handler(Widget, XtPointer, XEvent *event, Boolean *) {
  ::move_cursor(event, nullptr);
}

// A click through XTEST that leaves the server free once it has landed: the
// viewer's steps open dialogs that wait for the window manager to map them
// (force_update), which it cannot while a test holds the server.  Other test
// programs share the display, so the server is held from the moment our
// window is on top until the click is queued, and only then released.
// Dispatches until the button's release has come (at most `window_wait`).
inline void free_click(Widget widget, int at_x, int at_y, unsigned int button = 1) {
  Display *dpy = XtDisplay(widget);
  // a click soon after the last one would make a double click
  usleep(static_cast<useconds_t>(XtGetMultiClickTime(dpy) + 50) * 1000);
  orven_test::pump_events();
  orven_test::raise_and_hold_at(widget, at_x, at_y);
  Window child;
  int x = 0, y = 0;
  XTranslateCoordinates(dpy, XtWindow(widget), DefaultRootWindow(dpy), at_x, at_y, &x, &y, &child);
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(dpy, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy, button, False, CurrentTime);
  XSync(dpy, False);
  orven_test::release_server(dpy);
  XSync(dpy, False);
  XtAppContext context = XtWidgetToApplicationContext(widget);
  orven_test::wait_until([&] {
    XSync(dpy, False);
    bool released = false;
    while ((XtAppPending(context) & XtIMXEvent) != 0) {
      XEvent event;
      XtAppNextEvent(context, &event);
      if (event.type == ButtonRelease) released = true;
      XtDispatchEvent(&event);
    }
    return released;
  });
  orven_test::pump_events();
}

// ---------------------------------------------------------------------------
// The test class
// ---------------------------------------------------------------------------
class ViewDialogTest : public ViewerTest {
 protected:
  explicit ViewDialogTest(const char *display_variable = nullptr) : ViewerTest(display_variable) {}

  void SetUp() override {
    ViewerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The installation's descriptions of the two common groups
    exec("update table_descriptions set description = 'Common Raster Layers' where code = 0");
    exec("update table_descriptions set description = 'Common Vector Layers' where code = 1");
    saved_parent_ = user_msg.parent;
    saved_destination_ = user_msg.destination;
    // reports go to standard output, where the clicks capture them
    user_msg.destination = UM_STDOUT;
    reset_pickers();
  }

  void TearDown() override {
    if (shell_ != nullptr) {
      XtDestroyWidget(shell_);
      shell_ = nullptr;
      orven_test::pump_events();
    }
    for (Widget w : others_) XtDestroyWidget(w);
    others_.clear();
    manage_cursors(0, nullptr);
    reset_pickers();
    user_msg.status_label = nullptr;
    user_msg.parent = saved_parent_;
    user_msg.destination = saved_destination_;
    ViewerTest::TearDown();
  }

  static void reset_pickers() {
    free(cursor_pos.coordinates);
    free(cursor_pos.screen_coordinates);
    memset(&cursor_pos, 0, sizeof cursor_pos);
    graphic_windo.bulletin_board = nullptr;
    graphic_windo.parent = nullptr;
    graphic_windo.first = 1;
    graphic_windo.drawn = 0;
    input_paired() = false;
  }

  // The host of width x height pixels with its hooks, set up on the
  // environment's layers, with the cursor registry of a viewer program.
  bool viewer(Dimension width, Dimension height) {
    host(width, height);
    XtAddCallback(area_, XmNinputCallback, drawing_area_input, nullptr);
    XtAddCallback(area_, XmNexposeCallback, expose_drawing_area, nullptr);
    XtAddEventHandler(area_, PointerMotionMask, False, move_cursor_handler, nullptr);
    XtVaSetValues(shell_, XmNx, 0, XmNy, 0, NULL);
    if (!set_up()) {
      ADD_FAILURE() << output_;
      return false;
    }
    user_msg.parent = shell_;
    user_msg.status_label = label_;  // the hints of the dialogs
    manage_cursors(0, nullptr);
    manage_cursors(1, shell_);
    manage_cursors(1, area_);
    displa.view_dialog_caption = "ORVEN Geospatial Database Viewer";
    cursor_pos.caption = "ORVEN Cursor Position";
    graphic_windo.caption = "ORVEN Graphic Window";
    orven_test::pump_events();
    return true;
  }

  // The 5 x 7 raster "dem" (values 1 to 35) with the colour table
  // "Rainbow" (0-20 a red ramp, 20-40 a blue ramp), shown on the grey ramp
  // at 20 pixels a cell in a 140 x 100 area.
  void rainbow_dem() {
    std::vector<double> cells;
    for (int k = 0; k < 35; ++k) cells.push_back(k + 1);
    std::string header = raster("dem", 5, 7, cells);
    color_table(header, "Rainbow", "0 20 0 0 0 65535 0 0\n20 40 0 0 0 0 0 65535\n");
    setenv("ORVEN_DEFAULT_RASTER_LAYER", "dem", 1);
    ASSERT_TRUE(viewer(140, 100));
  }

  // Opens section s of the form (the host's request) and moves it off the map.
  Widget open_section(int s) {
    displa.new_dialog = static_cast<char>(s);
    captured([] { view_dialog(); });
    Widget form = displa.view_dialog_bulletin_board;
    if (form != nullptr) place(form, 320, 40);
    return form;
  }

  // Moves a dialog's shell to (x, y) of the screen.
  void place(Widget dialog, Position x, Position y) {
    XtVaSetValues(XtParent(dialog), XmNx, x, XmNy, y, NULL);
    orven_test::pump_events();
  }

  Widget find(const std::string &name) { return orven_test::find_widget(shell_, name); }

  // Clicks row `row` of a list.
  void click_row(Widget list, int row) {
    XmListSetPos(list, row);
    orven_test::pump_events();
    Position x = 0, y = 0;
    Dimension w = 0, h = 0;
    ASSERT_TRUE(XmListPosToBounds(list, row, &x, &y, &w, &h)) << "row " << row;
    captured([&] { free_click(list, x + 5, y + h / 2); });
  }
  void click_row(const std::string &list, const std::string &text) {
    Widget w = find(list);
    ASSERT_NE(w, nullptr) << list;
    int row = row_of(w, text);
    ASSERT_GT(row, 0) << text << " not in " << list;
    click_row(w, row);
  }
  void click(const std::string &name) {
    Widget w = find(name);
    ASSERT_NE(w, nullptr) << name;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, NULL);
    captured([&] { free_click(w, width / 2, height / 2); });
  }
  // A click on the map at (x, y), as the user picks a point.
  void click_map(int x, int y, unsigned int button = 1) {
    captured([&] { free_click(area_, x, y, button); });
  }

  // Runs a step with the reports it prints kept in out_.
  template <typename Step>
  void captured(Step step) {
    quietly(
        [&] {
          step();
          return True;
        },
        &out_);
  }
  // Whether the last step reported `text` (under `function`, at `step`).
  bool reported(const std::string &text, const char *function = nullptr, int step = 0) {
    if (out_.find(text) == std::string::npos) return false;
    if (function != nullptr &&
        out_.find(std::string("Function:  ") + function) == std::string::npos)
      return false;
    if (step > 0 && out_.find("MessageID: " + std::to_string(step)) == std::string::npos)
      return false;
    return true;
  }

  static int row_of(Widget list, const std::string &text) {
    std::vector<std::string> items = orven_test::list_items(list);
    for (size_t k = 0; k < items.size(); ++k)
      if (items[k] == text) return static_cast<int>(k) + 1;
    return 0;
  }
  static std::vector<std::string> selected(Widget list) {
    std::vector<std::string> out;
    std::vector<std::string> items = orven_test::list_items(list);
    for (size_t k = 0; k < items.size(); ++k)
      if (XmListPosSelected(list, static_cast<int>(k) + 1)) out.push_back(items[k]);
    return out;
  }
  // A label's text whatever its font tag.
  static std::string text_of(Widget w) {
    XmString string = nullptr;
    XtVaGetValues(w, XmNlabelString, &string, NULL);
    std::string text = orven_test::compound_text(string, nullptr);
    if (string != nullptr) XmStringFree(string);
    return text;
  }
  static bool sensitive(Widget w) { return w != nullptr && XtIsSensitive(w); }
  static bool toggle_set(Widget w) { return w != nullptr && XmToggleButtonGetState(w); }

  // The pixel of the cell centre at (lon, lat) in the view drawn.
  static std::pair<int, int> pixel_of(double lon, double lat) {
    return {static_cast<int>((lon - displa.min_lon) / displa.x_axis_resolution),
            static_cast<int>((displa.max_lat - lat) / displa.y_axis_resolution)};
  }

  // The pixmap's bytes, to compare a drawing and its erasure.
  std::vector<unsigned long> pixmap_pixels() {
    XImage *image = XGetImage(displa.parent_display, displa.pixmap, 0, 0, displa.width,
                              displa.height, AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    for (int y = 0; y < displa.height; ++y)
      for (int x = 0; x < displa.width; ++x) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
  }

  std::string save_dialog_png(Widget dialog, const std::string &name) {
    orven_test::pump_events();
    return zenkit_test::save_window_png(XtDisplay(dialog), XtWindow(XtParent(dialog)), name);
  }

  Widget saved_parent_ = nullptr;
  int8_t saved_destination_ = 0;
  std::vector<Widget> others_;
  std::string out_;
};

}  // namespace viewer_test

#endif
