// The launcher started in the test's process on the test display against
// the cluster: the real start-up, menubar and dialogs driven by clicks
// through XTEST, the end of the program recorded instead of taken.  The
// programs it starts are stand-ins on a test search path (quenda, vog,
// Export, KARVEL_systems) that record their argument vectors and the colour
// information file they find, which they take away as a real child does.
#ifndef ORVEN_KARVEL_SESSION_H
#define ORVEN_KARVEL_SESSION_H

#include "layers_world.h"

#include <X11/Intrinsic.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "karvel.h"
#include "x_fixture.h"
#include "zenkit_x11_support.h"

namespace karvel_test {

extern int exit_status;  // -1 until the program ended

// Writes the stand-ins into `bin`; each appends one line per start to
// `records`/<name>.log (its arguments, each followed by "|") and copies
// the colour information file it finds to `records`/<name>.cat.<n>.
void write_stand_ins(const std::string &bin, const std::string &records);

// The pixel of the first cell of raster theme `theme` (0 when none).
int32_t first_theme_cell(ADDR window, int theme);

class KarvelSession : public layers_test::WorldTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The configuration of the world: the database, FLOWDIRECTION and
  // LANDUSE naming the thematic land-use layer, and `extra` lines.
  std::string configuration(const std::string &extra = "") const;
  // Writes `config` as karvel.<extension> in the installation's bin/RFC
  // (with the help file beside it unless `help` is false), runs the
  // start-up with option -c<extension> and pumps until the first focus.
  void start(const std::string &config, const std::string &extension = "ops", bool help = true);
  void pump(int milliseconds = 150);
  bool pump_until(const std::function<bool()> &done,
                  int seconds = static_cast<int>(orven_test::window_wait.count()));
  // Picks menu rows in turn: a menubar title, cascades, then the item.
  void menu(std::initializer_list<int> rows);
  // The shell titled `title` once it is on the screen, null after `seconds`.
  Widget dialog(const std::string &title,
                int seconds = static_cast<int>(orven_test::window_wait.count()));
  Widget button(Widget root, const std::string &label);
  std::vector<Widget> widgets(Widget root, WidgetClass kind);
  static std::string text_of(Widget w);
  // The messages of the error dialogs on the screen (waiting a while for
  // the first), each closed with its OK.
  std::vector<std::string> take_errors();
  // Closes a dialog with its OK (or Close, or Cancel) button.
  void close_dialog(Widget shell);
  std::set<int> grey_items();
  void screenshot(Widget shell, const std::string &name);

  // The lines a stand-in recorded (one per start), waiting for `count`.
  std::vector<std::string> started(const std::string &name, size_t count = 1);
  std::string records_file(const std::string &name) const { return records_.file(name); }
  // The search path of the stand-ins only (no other programs).
  void only_stand_ins();

  layers_test::world_paths paths_;
  orven_test::ScratchDir home_;     // ORVEN_HOME, the configuration's place
  orven_test::ScratchDir bin_;      // the stand-ins
  orven_test::ScratchDir records_;  // what they record
  orven_test::ScratchDir work_;     // the launcher's working directory
  std::string saved_path_, saved_home_, saved_work_;
  Widget top_ = nullptr;
  XtAppContext context_ = nullptr;
  Display *display_ = nullptr;
  std::vector<std::string> args_;
};

}  // namespace karvel_test

#endif
