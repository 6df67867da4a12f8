// quenda's polygon edits as a user meets them, the program driven from
// outside: an "Edit NCA" dialog left open while another edit begins.  The
// engine keeps one polygon and reads one pair of lists, so a new edit
// takes the dialog of the one before down (its edit dropped, as Cancel
// drops it): whether the new polygon is refused or gives a dialog of its
// own, no OK of the dialog before can run, on lists gone or on the other
// dialog's choice and polygon.  The session goes on: a delineation and a
// save work after it, and what is saved holds only the edits made.
#include "quenda_program.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "journey/journey_x11.h"
#include "support/program_process.h"
#include "support/screen_text.h"
#include "zenkit_x11_support.h"

namespace {

using quenda_test::keep_shot;
using quenda_test::largest_leaf;

// Cell centres of the world's 0.01-degree grid (north-west corner -100, 40).
double x_of(double column) {
  return -100.0 + (column + 0.5) * 0.01;
}
double y_of(double row) {
  return 40.0 - (row + 0.5) * 0.01;
}

using corners = std::vector<std::pair<double, double>>;

// The corners of the cells rows r0..r1, columns c0..c1, a little inside.
corners cells(int r0, int c0, int r1, int c1) {
  const double w = x_of(c0) - 0.004, e = x_of(c1) + 0.004;
  const double n = y_of(r0) + 0.004, s = y_of(r1) - 0.004;
  return {{w, n}, {e, n}, {e, s}, {w, s}};
}

// The basins of the world (everything below row 2 drains south): A is
// column 3 from row 3 to its outlet at row 6, B column 4 to row 8, C
// column 8 to row 5.
const char BATCH_AB[] =
    "/LATBASE = 10\n/LONBASE = 10\n|CB001|BBBB|TUL|GRP|f|39.915|||99.955\n"
    "|CA001|AAAA|TUL|GRP|d|39.935|||99.965\n";
const char BATCH_C[] = "/LATBASE = 10\n/LONBASE = 10\n|CC001|CCCC|TUL|GRP|f|39.945|||99.915\n";

// The Edit NCA polygon: A's cells of rows 3 and 4.
const corners OVER_A = cells(3, 3, 4, 3);

class QuendaEditDialogsTest : public quenda_test::QuendaProgramTest {
 protected:
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
    quenda_test::QuendaProgramTest::TearDown();
  }

  // quenda on the world, its flow layer open writable, a new basin layer
  // on it and A and B delineated from a batch file.
  void start_with_two_basins() {
    start_with_the_flow_layer();
    if (HasFatalFailure()) return;
    menu({0, 0, 1});
    ASSERT_TRUE(journey::wait_until(
        [&] { return journey::name_of(display_, main_).find(",  Untitled ") != std::string::npos; },
        30))
        << journey::name_of(display_, main_);
    batch(BATCH_AB, 2);
  }

  // quenda started on `settings` as its configuration, its main window up.
  void launch(const std::string &settings) {
    orven_test::write_file(dir_.file("karvel.cfg"), settings);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    quenda_ = std::make_unique<zenkit_test::ProgramProcess>(
        QUENDA_PROGRAM, std::vector<std::string>{"quenda", "-ccfg"}, dir_.path(),
        std::vector<std::pair<std::string, std::string>>{{"ORVEN_HOME", dir_.path()},
                                                         {"QUENDA", dir_.path()}},
        dir_.file("quenda.out"));
    main_ = shown("QUENDA");
    ASSERT_NE(main_, None) << output();
  }

  // quenda on the world with its flow layer alone open, writable.
  void start_with_the_flow_layer() {
    launch(
        configuration("QUENDAHEIGHT = 0.5\nQUENDAWIDTH = 0.5\n"
                      "SNAP = No\nMOVE = No\n"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(journey::click_status_line(display_, main_));
    open_the_flow_layer();
  }

  // File - Open - Open Flow Direction GIS Layer..., the world's one flow
  // layer, writable.
  void open_the_flow_layer() {
    menu({0, 1, 2});
    const Window flow = shown("Open Flow Direction GIS Layer");
    ASSERT_NE(flow, None) << output();
    choose_line(flow, 0, 1);
    keep_shot(display_, flow, "quenda_edit_dialogs_open_flow");
    press_button(flow, 1);
    ASSERT_TRUE(journey::wait_named(display_, main_, "QUENDA:  world_flow  ", 60))
        << journey::name_of(display_, main_) << "\n"
        << output();
  }

  // Delineate - Batch Delineation... on a file of `text`; waits until the
  // working layer holds `basins`.
  void batch(const std::string &text, int basins) {
    const std::string path = dir_.file("points" + std::to_string(basins) + ".txt");
    orven_test::write_file(path, text);
    menu({1, 4});
    const Window box = quenda_test::batch_dialog_typed(display_, path);
    ASSERT_NE(box, None) << output();
    keep_shot(display_, box, "quenda_edit_dialogs_batch_" + std::to_string(basins));
    journey::press_keys(display_, box, {XK_Return});
    ASSERT_TRUE(journey::wait_until([&] { return working_basins() == basins; }, 60))
        << working_basins() << " basins\n"
        << output();
    EXPECT_TRUE(journey::wait_gone(display_, "Batch Delineation", 30));
  }

  // A menu item by its place (journey::choose_menu).
  void menu(const std::vector<int> &path) {
    const std::string fault = journey::choose_menu(display_, main_, path);
    if (!fault.empty()) keep_shot(display_, DefaultRootWindow(display_), "quenda_edit_menu_fault");
    ASSERT_EQ(fault, "") << testing::PrintToString(path);
  }

  // The top-level window named `name` once it is shown and laid out.
  Window shown(const std::string &name) { return journey::shown_window(display_, name); }

  void press_button(Window dialog, size_t slot) {
    std::vector<journey::placed> buttons;
    journey::wait_until(
        [&] { return (buttons = journey::dialog_buttons(display_, dialog)).size() >= slot; }, 10);
    ASSERT_GE(buttons.size(), slot) << journey::describe(display_, dialog);
    ASSERT_TRUE(journey::click_middle(display_, buttons[slot - 1], dialog));
  }

  void choose_line(Window dialog, size_t list, int line) {
    std::vector<journey::placed> lists;
    journey::wait_until(
        [&] { return (lists = journey::dialog_lists(display_, dialog)).size() > list; }, 10);
    ASSERT_GT(lists.size(), list) << journey::describe(display_, dialog);
    const journey::placed &l = lists[list];
    ASSERT_TRUE(
        journey::click(display_, l.id, l.width / 2, journey::list_row_y(l, line), 1, dialog));
  }

  // Moves a dialog to the screen's bottom right corner, off the map, as a
  // user drags it aside to draw the next polygon.
  void move_aside(Window dialog) {
    journey::placed p;
    ASSERT_TRUE(journey::place_of(display_, dialog, &p));
    const int screen = DefaultScreen(display_);
    const int x = DisplayWidth(display_, screen) - p.width - 20;
    const int y = DisplayHeight(display_, screen) - p.height - 20;
    XMoveWindow(display_, dialog, x, y);
    XSync(display_, False);
    journey::wait_until(
        [&] { return journey::place_of(display_, dialog, &p) && p.x >= x - 10 && p.y >= y - 40; },
        10);
  }

  // Where a longitude and latitude fall on the map's canvas: the map opens
  // on the forecast centre's box (the world's rows and columns 1 to 10) in
  // the default universe, fitted as the viewer fits it.
  void map_point(double longitude, double latitude, Window *canvas, int *x, int *y) {
    int area = 0;
    *canvas = largest_leaf(display_, main_, &area);
    ASSERT_NE(*canvas, None);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display_, *canvas, &a));
    Screen *screen = DefaultScreenOfDisplay(display_);
    const double west = -99.99, east = -99.89, north = 39.99, south = 39.89;
    const std::vector<int> edges = quenda_test::request_pixels(
        {north, east, west, south}, {55.0, -66.0, -125.0, 24.0}, a.width, a.height,
        static_cast<double>(WidthOfScreen(screen)) / WidthMMOfScreen(screen),
        static_cast<double>(HeightOfScreen(screen)) / HeightMMOfScreen(screen));
    *x = static_cast<int>(
        std::lround(edges[0] + (longitude - west) / (east - west) * (edges[1] - edges[0])));
    *y = static_cast<int>(
        std::lround(edges[2] + (north - latitude) / (north - south) * (edges[3] - edges[2])));
  }

  // A polygon digitised on the map: the corners clicked with button 1, the
  // last with button 2, which closes it; the pointer moved beside each
  // corner first (the rubber band follows motion).
  void digitise(const corners &points) {
    for (size_t i = 0; i < points.size(); ++i) {
      Window canvas = None;
      int x = 0, y = 0;
      map_point(points[i].first, points[i].second, &canvas, &x, &y);
      if (HasFatalFailure()) return;
      journey::move_to(display_, canvas, x + 3, y + 3);
      usleep(100000);
      ASSERT_TRUE(journey::click(display_, canvas, x, y, i + 1 < points.size() ? 1 : 2, main_))
          << "the map stayed covered at corner " << i;
    }
  }

  // Whether the window shows `text` within a few seconds, in the font of
  // the toolkit's "M" labels (an alert's lines).
  bool shows(Window window, const std::string &text) {
    return journey::wait_until(
        [&] {
          zenkit_test::screen_text screen(display_, window);
          return screen.shows(text, "-adobe-helvetica-medium-r-normal--18-*-75-75-*-*-iso8859-*");
        },
        10);
  }

  // The error box: it says `text`, it is pictured as `shot`, and its OK
  // (a gadget in the middle of its footer) takes it down.
  void answer_error(const std::string &text, const std::string &shot) {
    const Window box = shown("Error");
    ASSERT_NE(box, None) << "no error box for " << shot << "\n" << output();
    keep_shot(display_, box, shot);
    EXPECT_TRUE(journey::wait_until(
        [&] {
          zenkit_test::screen_text screen(display_, box);
          int x = 0, y = 0;
          return screen.find(text, &x, &y);
        },
        10))
        << shot << " does not say " << text;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display_, box, &a));
    ASSERT_TRUE(journey::click(display_, box, a.width / 2, a.height - 25, 1, box));
    ASSERT_TRUE(journey::wait_gone(display_, "Error", 30)) << shot;
  }

  // Define Non-Contributing Areas over A: the Edit NCA dialog, left open
  // aside.
  Window open_nca_dialog(const std::string &shot) {
    menu({2, 5});
    if (HasFatalFailure()) return None;
    digitise(OVER_A);
    if (HasFatalFailure()) return None;
    const Window nca = shown("Edit NCA");
    EXPECT_NE(nca, None) << output();
    if (nca == None) return None;
    move_aside(nca);
    keep_shot(display_, nca, shot);
    return nca;
  }

  // Whether the Edit NCA dialog is still on the screen; when it is (the
  // fault this file guards against), the user's next steps are taken in
  // it: A chosen and OK, which must neither end the program nor apply
  // another dialog's choice.
  void expect_nca_dialog_gone(const std::string &when) { expect_dialog_gone("Edit NCA", when); }
  void expect_dialog_gone(const std::string &title, const std::string &when) {
    const bool gone = journey::wait_gone(display_, title, 30);
    EXPECT_TRUE(gone) << "the " << title << " dialog stayed open " << when;
    if (gone) return;
    const Window left = zenkit_test::window_named(display_, title);
    keep_shot(display_, left, "quenda_edit_dialogs_left_open");
    choose_line(left, 0, 1);
    choose_line(left, 1, 1);
    press_button(left, 1);
    usleep(1000000);
  }

  // Edit - Modify Basin Boundary... over A's and B's cells of rows 3 and
  // 4, the dialog left open aside.
  Window open_modify_dialog(const std::string &shot) {
    menu({2, 0});
    if (HasFatalFailure()) return None;
    digitise(cells(3, 3, 4, 4));
    if (HasFatalFailure()) return None;
    const Window modify = shown("Modify Basin Boundary");
    EXPECT_NE(modify, None) << output();
    if (modify == None) return None;
    move_aside(modify);
    keep_shot(display_, modify, shot);
    return modify;
  }

  // Delineate - Remove Basin (by a pick on the map) of the basin holding
  // cell (row, column), confirmed.
  void remove_basin_at(int row, int column) {
    menu({1, 2});
    if (HasFatalFailure()) return;
    Window canvas = None;
    int x = 0, y = 0;
    map_point(x_of(column), y_of(row), &canvas, &x, &y);
    if (HasFatalFailure()) return;
    journey::move_to(display_, canvas, x + 3, y + 3);
    usleep(100000);
    ASSERT_TRUE(journey::click(display_, canvas, x, y, 1, main_));
    const Window alert = shown("Alert Message");
    ASSERT_NE(alert, None) << output();
    keep_shot(display_, alert, "quenda_edit_dialogs_remove_alert");
    press_button(alert, 1);
    ASSERT_TRUE(journey::wait_gone(display_, "Alert Message", 30)) << output();
  }

  // `text` typed at the end of each of the first `boxes` boxes of dialog d,
  // each reached by a click.
  void type_into_boxes(Window d, size_t boxes, const std::string &text) {
    std::vector<journey::placed> fields;
    for (size_t box = 0; box < boxes; ++box) {
      journey::wait_until(
          [&] { return (fields = journey::dialog_fields(display_, d)).size() > box; }, 10);
      ASSERT_GT(fields.size(), box) << journey::describe(display_, d);
      ASSERT_TRUE(journey::click(display_, fields[box].id, fields[box].width - 8,
                                 fields[box].height / 2, 1, d));
      journey::type_text(display_, d, text);
    }
  }

  // SaveAs Basin GIS Layer under `layer` (its description and table too).
  void save_as(const std::string &layer) {
    menu({0, 4, 0});
    const Window d = shown(" Save the Basin Layer ");
    ASSERT_NE(d, None) << output();
    type_into_boxes(d, 3, layer);
    ASSERT_FALSE(HasFatalFailure());
    keep_shot(display_, d, "quenda_edit_dialogs_save_" + layer);
    press_button(d, 1);
    const bool saved = journey::wait_until(
        [&] {
          const std::string title = journey::name_of(display_, main_);
          return title.size() >= layer.size() &&
                 title.compare(title.size() - layer.size(), layer.size(), layer) == 0;
        },
        60);
    if (!saved) keep_shot(display_, DefaultRootWindow(display_), "quenda_edit_dialogs_save_fault");
    ASSERT_TRUE(saved) << journey::name_of(display_, main_) << "\n" << output();
  }

  // A saved basin's local area and non-contributing area.
  std::pair<double, double> areas(const std::string &layer, const std::string &basin) {
    const std::string row = query_value("select local_area || '|' || local_nca from " + schema() +
                                        "." + layer + " where trim(name) = '" + basin + "'");
    const size_t bar = row.find('|');
    if (bar == std::string::npos) {
      ADD_FAILURE() << basin << " is not in " << layer;
      return {0, 0};
    }
    return {std::stod(row.substr(0, bar)), std::stod(row.substr(bar + 1))};
  }

  // File - Exit: nothing is left unsaved, so the program ends at once.
  void exit_program() {
    menu({0, 5});
    EXPECT_EQ(quenda_->wait_exit(60), 0) << output();
  }

  // Whether the program still runs: its main window is still on the
  // screen (the server takes a dead client's windows down).
  bool running() {
    XSync(display_, False);
    usleep(300000);
    journey::placed p;
    return journey::place_of(display_, main_, &p);
  }
  std::string output() const { return quenda_ != nullptr ? quenda_->output() : ""; }

  orven_test::ScratchDir dir_;
  Display *display_ = nullptr;
  std::unique_ptr<zenkit_test::ProgramProcess> quenda_;
  Window main_ = None;
};

// A refused second edit (the polygon of two clicks, or one over no basin)
// while Edit NCA is open: the refusal is said, the Edit NCA dialog has
// gone with its edit, and the session goes on (before, its OK ended the
// program on the lists the refusal had cleared).
TEST_F(QuendaEditDialogsTest, ARefusedEditAfterAnOpenDialogLeavesTheSessionWhole) {
  start_with_two_basins();
  if (HasFatalFailure()) return;
  keep_shot(display_, main_, "quenda_edit_dialogs_two_basins");
  struct refusal_case {
    const char *what;
    corners polygon;
    const char *text;
  };
  const refusal_case refusals[] = {
      {"two_clicks", {{x_of(2), y_of(5)}, {x_of(3), y_of(7)}}, "Too few polygon vertices"},
      {"no_basin", cells(5, 10, 7, 11), "No basins were encountered"},
  };
  for (const refusal_case &r : refusals) {
    SCOPED_TRACE(r.what);
    const std::string tag = std::string("quenda_edit_dialogs_") + r.what;
    ASSERT_NE(open_nca_dialog(tag + "_nca"), None);
    // Edit - Modify Basin Boundary..., the polygon refused.
    menu({2, 0});
    digitise(r.polygon);
    if (HasFatalFailure()) return;
    answer_error(r.text, tag + "_refused");
    if (HasFatalFailure()) return;
    expect_nca_dialog_gone("after the refusal");
    ASSERT_TRUE(running()) << "quenda ended:\n" << output();
  }

  // A delineation and a save that work, and in the saved layer A as it was
  // delineated: four cells to B's six, without non-contributing area.
  batch(BATCH_C, 3);
  if (HasFatalFailure()) return;
  keep_shot(display_, main_, "quenda_edit_dialogs_refused_then_delineated");
  save_as("edit_refused");
  if (HasFatalFailure()) return;
  const auto a = areas("edit_refused", "AAAA"), b = areas("edit_refused", "BBBB");
  EXPECT_NEAR(a.first / b.first, 4.0 / 6.0, 0.01) << a.first << " " << b.first;
  EXPECT_EQ(a.second, 0);
  EXPECT_EQ(areas("edit_refused", "CCCC").second, 0);
  exit_program();
}

// A second edit that opens its own dialog while Edit NCA is open: the Edit
// NCA dialog goes as the new one begins, so no OK of it can apply the
// Modify dialog's choice on the Modify polygon (before, it did); the
// Modify dialog's own OK moves A's cells under its polygon to B, and
// nothing else changes: no non-contributing area is made.
TEST_F(QuendaEditDialogsTest, ASecondDialogTakesTheFirstDown) {
  start_with_two_basins();
  if (HasFatalFailure()) return;
  ASSERT_NE(open_nca_dialog("quenda_edit_dialogs_first_nca"), None);

  // Edit - Modify Basin Boundary... over A and B, rows 3 and 4: its lists
  // name A and B in order; A chosen from, B to.
  menu({2, 0});
  digitise(cells(3, 3, 4, 4));
  if (HasFatalFailure()) return;
  const Window modify = shown("Modify Basin Boundary");
  ASSERT_NE(modify, None) << output();
  move_aside(modify);
  choose_line(modify, 0, 1);
  choose_line(modify, 1, 2);
  keep_shot(display_, modify, "quenda_edit_dialogs_modify");
  expect_nca_dialog_gone("once Modify Basin Boundary opened");
  ASSERT_TRUE(running()) << "quenda ended:\n" << output();
  // Had the first dialog's OK run, it would have moved the cells already
  // and taken the Modify dialog's lists with it.
  ASSERT_NE(zenkit_test::window_named(display_, "Modify Basin Boundary"), None)
      << "the Modify Basin Boundary dialog went without its OK";

  press_button(modify, 1);
  ASSERT_TRUE(journey::wait_gone(display_, "Modify Basin Boundary", 60)) << output();
  ASSERT_TRUE(running()) << "quenda ended:\n" << output();
  keep_shot(display_, main_, "quenda_edit_dialogs_modified");

  save_as("edit_moved");
  if (HasFatalFailure()) return;
  // A keeps rows 5 and 6, B gains A's rows 3 and 4 (as its non-contributing
  // cells): two cells to eight.  A has no non-contributing area.
  const auto a = areas("edit_moved", "AAAA"), b = areas("edit_moved", "BBBB");
  EXPECT_NEAR(a.first / b.first, 2.0 / 8.0, 0.01) << a.first << " " << b.first;
  EXPECT_EQ(a.second, 0);
  exit_program();
}

// A basin operation run while an edit dialog is open takes the dialog
// down with its edit, as closing the layers does: its lists named basins
// as they were, and its polygon was drawn over them.  Before, a removal
// left Modify Basin Boundary open on the removed basin; its OK then said
// "Basins temporary database table corrupted" and every OK after it
// "Polygon coordinate memory has not been allocated".
TEST_F(QuendaEditDialogsTest, ABasinOperationTakesTheOpenDialogDown) {
  start_with_two_basins();
  if (HasFatalFailure()) return;
  // The removal of A (its water leaves the world, so its cells become no
  // basin) under an open Modify Basin Boundary dialog
  ASSERT_NE(open_modify_dialog("quenda_edit_dialogs_modify_before_removal"), None);
  remove_basin_at(5, 3);
  if (HasFatalFailure()) return;
  expect_dialog_gone("Modify Basin Boundary", "across the removal");
  ASSERT_TRUE(running()) << "quenda ended:\n" << output();
  keep_shot(display_, main_, "quenda_edit_dialogs_removed");

  // A batch delineation of C under an open Edit NCA dialog over B
  menu({2, 5});
  digitise(cells(3, 4, 4, 4));
  if (HasFatalFailure()) return;
  const Window nca = shown("Edit NCA");
  ASSERT_NE(nca, None) << output();
  move_aside(nca);
  keep_shot(display_, nca, "quenda_edit_dialogs_nca_before_batch");
  batch(BATCH_C, 3);
  if (HasFatalFailure()) return;
  expect_nca_dialog_gone("across the batch");
  ASSERT_TRUE(running()) << "quenda ended:\n" << output();
  for (const char *said : {"corrupted", "Polygon coordinate memory"})
    EXPECT_EQ(output().find(said), std::string::npos) << output();

  // What is saved holds B and C as they were delineated, A gone
  save_as("after_ops");
  if (HasFatalFailure()) return;
  EXPECT_EQ(
      query_value("select count(*) from " + schema() + ".after_ops where trim(name) = 'AAAA'"),
      "0");
  const auto b = areas("after_ops", "BBBB"), c = areas("after_ops", "CCCC");
  EXPECT_NEAR(b.first / c.first, 6.0 / 3.0, 0.02) << b.first << " " << c.first;

  // A new edit after them works on the basins as they are: B's cells of
  // rows 3 and 4 made non-contributing, its dialog gone with its OK
  menu({2, 5});
  digitise(cells(3, 4, 4, 4));
  if (HasFatalFailure()) return;
  const Window again = shown("Edit NCA");
  ASSERT_NE(again, None) << output();
  move_aside(again);
  choose_line(again, 0, 1);
  keep_shot(display_, again, "quenda_edit_dialogs_nca_after_batch");
  press_button(again, 1);
  ASSERT_TRUE(journey::wait_gone(display_, "Edit NCA", 60)) << output();
  keep_shot(display_, main_, "quenda_edit_dialogs_nca_after_operations");
  for (const char *said : {"corrupted", "Polygon coordinate memory"})
    EXPECT_EQ(output().find(said), std::string::npos) << output();

  // File - Exit, the flow edit left unsaved on purpose
  menu({0, 5});
  const Window quit = shown("Alert Message");
  ASSERT_NE(quit, None) << output();
  keep_shot(display_, quit, "quenda_edit_dialogs_quit_unsaved");
  press_button(quit, 1);
  EXPECT_EQ(quenda_->wait_exit(60), 0) << output();
}

// The layers closed under an open Edit NCA dialog take it down with its
// edit: its lists name basins of the layers gone (before, its OK then
// asked the engine for rows of a closed flow layer, "Raster file is not
// open").
TEST_F(QuendaEditDialogsTest, ClosingTheLayersTakesTheOpenDialogDown) {
  start_with_two_basins();
  if (HasFatalFailure()) return;
  save_as("before_close");
  if (HasFatalFailure()) return;
  ASSERT_NE(open_nca_dialog("quenda_edit_dialogs_nca_before_close"), None);
  // File - Close: nothing unsaved, so no question.
  menu({0, 2});
  ASSERT_TRUE(journey::wait_until(
      [&] { return journey::name_of(display_, main_).find("before_close") == std::string::npos; },
      30))
      << journey::name_of(display_, main_);
  expect_nca_dialog_gone("once the layers were closed");
  ASSERT_TRUE(running()) << "quenda ended:\n" << output();
  keep_shot(display_, main_, "quenda_edit_dialogs_closed");
  EXPECT_EQ(output().find("not open"), std::string::npos) << output();
  exit_program();
}

// A dialog that stays open while File - Close closes the layers, then
// acts: a Save-As dialog's Save says its layer is no longer open, and the
// Batch Delineation's OK that no basin layer is open to delineate into
// (before, the engine answered "Programmer did not ensure ... GIS layer
// opened", and the batch "*** Error in delineate_basin 1").  Nothing is
// saved or delineated, and the dialog stays until it is closed.
TEST_F(QuendaEditDialogsTest, ADialogLeftOpenAcrossCloseSaysNoLayerIsOpen) {
  start_with_the_flow_layer();
  if (HasFatalFailure()) return;
  const std::string catalogued = "select count(*) from " + schema() + ".product";
  const std::string layers = query_value(catalogued);
  const std::string points = dir_.file("points_left_open.txt");
  orven_test::write_file(points, BATCH_AB);
  struct left_open_case {
    const char *name;
    std::vector<int> item;  // the menu item that opens the dialog
    const char *dialog;
    const char *text;
    bool save_as;  // a Save-As dialog (else the Batch Delineation box)
  };
  const left_open_case cases[] = {
      {"basin", {0, 4, 0}, " Save the Basin Layer ", "No basin layer is open", true},
      {"flow", {0, 4, 1}, " Save the Flow Layer ", "No flow direction layer is open", true},
      {"batch", {1, 4}, "Batch Delineation", "No basin layer is open", false},
  };
  bool first = true;
  for (const left_open_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::string("quenda_left_open_") + c.name;
    if (!first) open_the_flow_layer();
    first = false;
    if (HasFatalFailure()) return;
    // File - New - New Basin GIS Layer with Flow Directions, then the
    // case's item.
    menu({0, 0, 1});
    ASSERT_TRUE(journey::wait_until(
        [&] { return journey::name_of(display_, main_).find(",  Untitled ") != std::string::npos; },
        30))
        << journey::name_of(display_, main_);
    menu(c.item);
    const Window dialog =
        c.save_as ? shown(c.dialog) : quenda_test::batch_dialog_typed(display_, points);
    ASSERT_NE(dialog, None) << output();
    move_aside(dialog);
    // File - Close: nothing unsaved, so no question.
    menu({0, 2});
    ASSERT_TRUE(journey::wait_named(display_, main_, "QUENDA", 30))
        << journey::name_of(display_, main_);
    keep_shot(display_, dialog, tag + "_dialog");
    if (c.save_as) {
      press_button(dialog, 1);
      const Window alert = shown("Alert Message");
      ASSERT_NE(alert, None) << output();
      keep_shot(display_, alert, tag + "_alert");
      EXPECT_TRUE(shows(alert, c.text));
      press_button(alert, 1);
      ASSERT_TRUE(journey::wait_gone(display_, "Alert Message", 30)) << output();
    } else {
      journey::press_keys(display_, dialog, {XK_Return});
      answer_error(c.text, tag + "_error");
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(output().find("Programmer"), std::string::npos) << output();
    EXPECT_EQ(output().find("*** Error"), std::string::npos) << output();
    // The dialog is still there; its Close (Cancel) takes it down.
    ASSERT_NE(shown(c.dialog), None) << output();
    if (c.save_as) {
      press_button(dialog, 2);
    } else {
      journey::press_keys(display_, dialog, {XK_Escape});
    }
    ASSERT_TRUE(journey::wait_gone(display_, c.dialog, 30));
    ASSERT_TRUE(running()) << output();
  }
  EXPECT_EQ(query_value(catalogued), layers);
  exit_program();
}

// File - Save with the flow layer alone open and its codes edited: Save
// of a layer with no name opens the basin layer's Save-As dialog, and its
// Save says there is no basin layer and how flow edits are kept (before,
// it spoke of saving the basin layer after the flow layer, and once the
// flow layer was saved under a new name, of a programmer).  Nothing is
// saved as a basin layer; the flow layer's Save-As keeps the edit.
TEST_F(QuendaEditDialogsTest, SaveWithTheFlowLayerAloneSaysWhatIsSaved) {
  start_with_the_flow_layer();
  if (HasFatalFailure()) return;
  // Edit - Define Non-Contributing Areas... over cells of no basin: the
  // edit is applied at once.
  menu({2, 5});
  digitise(OVER_A);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(running()) << output();
  const std::string catalogued =
      "select count(*) from " + schema() + ".product where layer like 'alone%'";
  struct save_case {
    const char *when;
    bool save_flow_first;
  };
  const save_case cases[] = {{"flow_edited", false}, {"flow_saved_as", true}};
  for (const save_case &c : cases) {
    SCOPED_TRACE(c.when);
    const std::string tag = std::string("quenda_save_flow_alone_") + c.when;
    if (c.save_flow_first) {
      // File - SaveAs - SaveAs Flow Direction GIS Layer... as alone_flow.
      menu({0, 4, 1});
      const Window flow = shown(" Save the Flow Layer ");
      ASSERT_NE(flow, None) << output();
      type_into_boxes(flow, 2, "alone_flow");
      ASSERT_FALSE(HasFatalFailure());
      keep_shot(display_, flow, tag + "_flow_save_as");
      press_button(flow, 1);
      ASSERT_TRUE(journey::wait_until(
          [&] { return journey::name_of(display_, main_).find("alone_flow") != std::string::npos; },
          60))
          << journey::name_of(display_, main_) << "\n"
          << output();
      EXPECT_TRUE(journey::wait_gone(display_, " Save the Flow Layer ", 30));
    }
    // File - Save: the basin layer's dialog, then its Save.
    menu({0, 3});
    const Window basin = shown(" Save the Basin Layer ");
    ASSERT_NE(basin, None) << output();
    keep_shot(display_, basin, tag + "_basin_dialog");
    press_button(basin, 1);
    const Window alert = shown("Alert Message");
    ASSERT_NE(alert, None) << output();
    keep_shot(display_, alert, tag + "_alert");
    EXPECT_TRUE(shows(alert, "No basin layer is open")) << tag;
    EXPECT_TRUE(shows(alert, "SaveAs Flow Direction GIS Layer")) << tag;
    press_button(alert, 1);
    ASSERT_TRUE(journey::wait_gone(display_, "Alert Message", 30)) << output();
    EXPECT_EQ(output().find("Programmer"), std::string::npos) << output();
    // The dialog stays for a basin layer made next; Close takes it down.
    press_button(basin, 2);
    ASSERT_TRUE(journey::wait_gone(display_, " Save the Basin Layer ", 30));
    ASSERT_TRUE(running()) << output();
    EXPECT_EQ(query_value(catalogued), c.save_flow_first ? "1" : "0");
  }
  // The edit went with the flow layer saved under its new name: nothing
  // is left unsaved, so File - Exit ends at once.
  exit_program();
}

// A tool armed on the map from the menus goes with the layers: armed,
// then File - Close and the same layer opened again, a click (or a
// polygon) on a basin acts on nothing (before, Remove Basin asked to
// remove the basin under the click from the layer opened next, Update
// Basin Attributes opened its dialog, and so on).  The tool armed again
// on the layer open now still answers there, so the click is where it
// acts.
TEST_F(QuendaEditDialogsTest, AToolArmedOnTheMapGoesWithTheClosedLayer) {
  start_with_two_basins();
  if (HasFatalFailure()) return;
  save_as("armed");
  if (HasFatalFailure()) return;
  struct armed_case {
    const char *name;
    std::vector<int> item;  // the menu item that arms the map
    bool polygon;           // a polygon drawn (else a click on A's cell (5, 3))
    corners where;
    const char *dialog;  // what the tool opens where it acts
    size_t dismiss;      // the button that takes it down changing nothing
    bool panel;          // the dialog opens with the menu item (moved aside)
  };
  const armed_case cases[] = {
      {"remove_edit", {2, 3}, false, {}, "Alert Message", 2, false},
      {"remove_delineate", {1, 2}, false, {}, "Alert Message", 2, false},
      {"update", {2, 1}, false, {}, "Edit Basin Attributes ", 2, false},
      {"outlet", {1, 0}, false, {}, "Delineate Basin", 2, false},
      {"modify", {2, 0}, true, cells(3, 3, 4, 4), "Modify Basin Boundary", 2, false},
      {"define_nca", {2, 5}, true, OVER_A, "Edit NCA", 2, false},
      // The panel arms the map as it opens, and shows the basin clicked
      {"query_basin", {4, 0}, false, {}, "Query Basin Attributes", 3, true},
  };
  auto act = [&](const armed_case &c) {
    if (c.polygon) {
      digitise(c.where);
      return;
    }
    Window canvas = None;
    int x = 0, y = 0;
    map_point(x_of(3), y_of(5), &canvas, &x, &y);
    if (HasFatalFailure()) return;
    journey::move_to(display_, canvas, x + 3, y + 3);
    usleep(100000);
    ASSERT_TRUE(journey::click(display_, canvas, x, y, 1, main_));
  };
  for (const armed_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::string("quenda_armed_") + c.name;
    menu(c.item);
    if (HasFatalFailure()) return;
    // File - Close: nothing unsaved (no tool has acted), so no question
    menu({0, 2});
    EXPECT_EQ(zenkit_test::wait_for_window(display_, "Alert Message", 2), None)
        << "the layers were changed";
    ASSERT_TRUE(journey::wait_named(display_, main_, "QUENDA", 30))
        << journey::name_of(display_, main_);
    // File - Open - Open Basin GIS Layer with Flow Directions..., the
    // layer saved
    menu({0, 1, 1});
    const Window open = shown("Open Basin GIS Layer");
    ASSERT_NE(open, None) << output();
    choose_line(open, 0, 1);
    keep_shot(display_, open, tag + "_open");
    press_button(open, 1);
    ASSERT_TRUE(journey::wait_until(
        [&] { return journey::name_of(display_, main_).find("armed") != std::string::npos; }, 60))
        << journey::name_of(display_, main_) << "\n"
        << output();
    keep_shot(display_, main_, tag + "_reopened");

    // The tool armed before the close does nothing now
    act(c);
    if (HasFatalFailure()) return;
    EXPECT_EQ(zenkit_test::wait_for_window(display_, c.dialog, 5), None)
        << "the tool armed before File - Close acted on the layer opened after it";
    EXPECT_EQ(zenkit_test::wait_for_window(display_, "Error", 1), None) << output();
    keep_shot(display_, main_, tag + "_clicked");
    if (c.polygon) {
      // Escape ends a polygon the map took as drawing notes
      journey::press_keys(display_, main_, {XK_Escape});
      usleep(300000);
    }
    ASSERT_TRUE(running()) << output();

    // Armed again on the layer open now, it acts where it was clicked
    menu(c.item);
    if (HasFatalFailure()) return;
    if (c.panel) {
      const Window panel = shown(c.dialog);
      ASSERT_NE(panel, None) << output();
      move_aside(panel);
    }
    act(c);
    if (HasFatalFailure()) return;
    const Window acted = shown(c.dialog);
    ASSERT_NE(acted, None) << output();
    keep_shot(display_, acted, tag + "_armed_again");
    press_button(acted, c.dismiss);
    ASSERT_TRUE(journey::wait_gone(display_, c.dialog, 30)) << output();
  }
  // Nothing was changed: File - Close asks nothing
  menu({0, 2});
  EXPECT_EQ(zenkit_test::wait_for_window(display_, "Alert Message", 2), None)
      << "the layers were changed";
  ASSERT_TRUE(journey::wait_named(display_, main_, "QUENDA", 30));
  for (const char *said : {"Error", "Programmer", "corrupted"})
    EXPECT_EQ(output().find(said), std::string::npos) << output();
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".armed where obj_status_flag <> 2"),
            "2");
  exit_program();
}

// The words a newcomer meets in quenda's error boxes, in one table: the
// configuration or file given, the lines the box shows (the system's own),
// and that nothing was made.  A layer misspelt in the configuration is
// named in the box (before, only at the terminal), and a batch line whose
// description holds the separator is named with the refused lines (before,
// it was cut at the separator without a word).
TEST_F(QuendaEditDialogsTest, TheBoxesNameWhatIsWrong) {
  struct words_case {
    const char *name;
    const char *misspelt;  // a layer named so in the configuration, or none
    const char *batch;     // a batch file delineated into a new layer, or none
    std::vector<std::string> lines;
  };
  const words_case cases[] = {
      {"misspelt_layer",
       "world_dme",
       nullptr,
       {"The required GIS layers (RFCS, ELEVATION, FLOWDIRECTION, ACCUMULATION, SLOPE and "
        "ASPECT) could not be opened",
        "GIS layer world_dme not found", "Basin layers cannot be made or opened without them."}},
      {"separator_in_a_description",
       nullptr,
       "/LATBASE = 10\n/LONBASE = 10\n|CA001|AAAA|TUL|GRP|f|39.935|||99.965|||first | basin||a\n",
       {"Line 3: more than 15 columns (a text that holds the separator '|'?)"}},
  };
  const std::string catalogued = "select count(*) from " + schema() + ".product";
  for (const words_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = std::string("quenda_words_") + c.name;
    const std::string layers = query_value(catalogued);
    if (c.misspelt != nullptr) {
      std::string text = configuration("QUENDAHEIGHT = 0.5\nQUENDAWIDTH = 0.5\n");
      const std::string right = "ELEVATION = world_dem";
      text.replace(text.find(right), right.size(), std::string("ELEVATION = ") + c.misspelt);
      launch(text);
      if (HasFatalFailure()) return;
    } else {
      start_with_the_flow_layer();
      if (HasFatalFailure()) return;
      menu({0, 0, 1});
      ASSERT_TRUE(journey::wait_until(
          [&] {
            return journey::name_of(display_, main_).find(",  Untitled ") != std::string::npos;
          },
          30));
      const std::string path = dir_.file("words.txt");
      orven_test::write_file(path, c.batch);
      menu({1, 4});
      const Window box = quenda_test::batch_dialog_typed(display_, path);
      ASSERT_NE(box, None) << output();
      journey::press_keys(display_, box, {XK_Return});
    }
    const Window error = shown("Error");
    ASSERT_NE(error, None) << output();
    keep_shot(display_, error, tag);
    for (const std::string &line : c.lines)
      EXPECT_TRUE(journey::wait_until(
          [&] {
            zenkit_test::screen_text screen(display_, error);
            int x = 0, y = 0;
            return screen.find(line, &x, &y);
          },
          10))
          << "the box does not say " << line;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display_, error, &a));
    ASSERT_TRUE(journey::click(display_, error, a.width / 2, a.height - 25, 1, error));
    ASSERT_TRUE(journey::wait_gone(display_, "Error", 30));
    // Nothing made: no basin, no layer
    EXPECT_EQ(working_basins(), c.batch != nullptr ? 0 : -1);
    EXPECT_EQ(query_value(catalogued), layers);
    // File - Exit: nothing to save, so no question
    menu({0, 5});
    EXPECT_EQ(quenda_->wait_exit(60), 0) << output();
    XCloseDisplay(display_);
    display_ = nullptr;
    quenda_.reset();
  }
}

}  // namespace
