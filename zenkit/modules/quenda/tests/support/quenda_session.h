// quenda started in the test's process on the world: the real start-up,
// menubar and dialogs on the test display, driven by clicks and keys
// through XTEST, with the end of the program recorded instead of taken.
#ifndef ORVEN_QUENDA_SESSION_H
#define ORVEN_QUENDA_SESSION_H

#include "quenda_world.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "demo_region.h"
#include "quenda.h"
#include "x_fixture.h"
#include "zenkit_x11_support.h"

namespace quenda_test {

// The canvas pixel (column, row) of a longitude and latitude on the map.
bool canvas_position(ADDR window, double longitude, double latitude, int *x, int *y);

extern int exit_status;  // -1 until the program ended

class QuendaSession : public QuendaWorld {
 protected:
  void SetUp() override;
  void TearDown() override;
  // What SetUp and TearDown do beside the world: for a session on a
  // catalogue made elsewhere (the journey across the programs).
  void prepare_session();
  void end_session();

  // Writes the configuration (and the English help file) and runs the
  // start-up; pumps until the first focus has set the menu.
  // `dropped` is a line taken out of the configuration.
  void start(const std::string &extra = "", const std::string &dropped = "");
  // The same with a whole configuration.
  void start_with(const std::string &config);
  void pump(int milliseconds = 150);
  // Waits (pumping) until `done` holds.
  bool pump_until(const std::function<bool()> &done,
                  int seconds = static_cast<int>(orven_test::window_wait.count()));
  // Picks menu rows in turn: a menubar title, cascades, the item.
  void menu(std::initializer_list<int> rows);
  // The shell of the dialog titled `title`, once it is on the screen.
  Widget dialog(const std::string &title,
                int seconds = static_cast<int>(orven_test::window_wait.count()));
  // A push button labelled `label` under `root`.
  Widget button(Widget root, const std::string &label);
  // The widgets of class `kind` under `root`, depth first.
  std::vector<Widget> widgets(Widget root, WidgetClass kind);
  // Label texts under `root`.
  std::vector<std::string> labels(Widget root);
  // Clicks the list's line holding `item`.
  void choose(Widget list, const std::string &item);
  // Replaces a text field's text by typing.
  void type_into(Widget field, const std::string &text);
  // File - Save As - `item` (eF_SFLOW or eF_SBASIN): its dialog, titled
  // `title`, with `names` typed into its text fields in turn, Save not yet
  // pressed; nullptr (the test failed) when the dialog does not come or
  // has another number of fields.
  Widget save_as_typed(int item, const std::string &title, const std::vector<std::string> &names);
  std::string title();
  // A label's text whatever its font tag.
  static std::string text_of(Widget w);
  // The rows of the menu that are grey.
  std::set<int> grey_items();
  void screenshot(Widget shell, const std::string &name);

  // The map universe and view of the main window (west, east, south, north).
  std::vector<double> universe();
  std::vector<double> view();

  // Clicks the map at a longitude and latitude with `button`, the pointer
  // moved there first (a polygon's vertex needs the motion).
  void click_map(double longitude, double latitude, unsigned int button = 1);
  // A click at (x, y) of a widget whose callback may open a dialog, which
  // the window manager must frame: the server is held only while the click
  // is queued, and let go before the callback runs.
  void click_free(Widget w, int at_x, int at_y);
  // Clicks the push button labelled `label` under `shell` that way.
  void press(Widget shell, const std::string &label);
  // A click on the map that way at a longitude and latitude, the pointer
  // moved there first.
  void pick_map(double longitude, double latitude);
  // The toolkit's error dialog's message once it came, the dialog closed;
  // empty when none came.
  std::string error_message();

  // Open Flow Direction GIS Layer... on `layer`.
  void open_flow(const std::string &layer);
  // Writes the demonstration region into the test's catalogue and starts on
  // the installed configuration, its database and schema the test's, as
  // scripts/run installs it; the region's settings into *settings.
  void start_on_demonstration_region(demo_region_settings *settings);
  // Moves a dialog to the screen's bottom right, off the map.
  void move_aside(Widget shell);

  XtAppContext context_ = nullptr;
  void (*keep_running_)(void) = nullptr;
  Display *display_ = nullptr;
  orven_test::ScratchDir config_dir_;
  std::vector<std::string> args_;
};

}  // namespace quenda_test

#endif
