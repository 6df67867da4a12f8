// The basin panels as a user meets them on the 24-bit display: a viewer
// showing a basin layer of the small basin world, the query panel filled
// by a click on the map, switched between its forms, units and radixes and
// closed, and the selection panel "Zoom to a Basin" listing the basins by
// name and zooming to the one clicked.
#include "support/basins_world.h"

#include <Xm/List.h>
#include <Xm/ToggleB.h>

#include <memory>
#include <string>
#include <vector>

#include "gbasin.h"
#include "support/canvas_x11_support.h"
#include "xinternal.h"
#include "zenkit.h"

namespace {

using canvas_test::CanvasInput;
using canvas_test::GraphApp;

enum { BASINS = 1, RIVERS = 2 };

struct viewer_settings {
  std::string config, schema, database, failed;
};
viewer_settings &settings() {
  static viewer_settings s;
  return s;
}

tXLAYER *world_table() {
  static char names[2][16] = {"basins", "rivers"};
  static tXLAYER table[] = {{0, 0, "header", nullptr, nullptr, "?", 0},
                            {1, 0, "Basins", nullptr, names[0], "B", 0},
                            {2, 0, "Rivers", nullptr, names[1], "V", 0},
                            {3, 0, nullptr, nullptr, nullptr, nullptr, 0}};
  return table;
}

int ignore_menu(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}

bool viewer_setup(ADDR app) {
  static tXBUTTON menu[] = {{0, 0, "", nullptr, nullptr},
                            {1, 0, "Map", nullptr, nullptr},
                            {0, 0, nullptr, nullptr, nullptr}};
  set_window_data(app, "WDTH", "0.5");
  set_window_data(app, "HGHT", "0.5");
  const char *keys[][2] = {{"LEGEND", "L"}, {"MINX", "-108"}, {"MAXX", "-98"},
                           {"MINY", "35"},  {"MAXY", "43"},   {"N", "41.5"},
                           {"E", "-99.5"},  {"W", "-106.5"},  {"S", "36.5"}};
  viewer_settings &s = settings();
  auto fail = [&](const char *step) {
    s.failed = step;
    return false;
  };
  for (const auto &key : keys)
    if (set_viewer_data(app, key[0], key[1]) != 0) return fail(key[0]);
  if (init_config(app, s.config.c_str()) != 1) return fail("init_config");
  if (read_color_config(app) != 0) return fail("read_color_config");
  if (set_application_data(app, "SCHEMA", s.schema.c_str()) != 0 ||
      set_application_data(app, "DATABASE", s.database.c_str()) != 0)
    return fail("database");
  if (add_layers(app, world_table()) != 1) return fail("add_layers");
  return add_menubar(app, ignore_menu, menu) > 0 ? true : fail("menubar");
}

class BasinPanels : public basins_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
    basins_test::make_world(this, &paths_);
    if (HasFatalFailure()) return;
    settings() = {};
    settings().config = data_file("basins.cfg");
    orven_test::write_file(settings().config,
                           "VCOLOR01 = 0 0 0 \"Black\"\nVCOLOR02 = 0 200 0 \"Green\"\n"
                           "VCOLOR03 = 0 0 250 \"Blue\"\nHICOLOR = 255 0 0\nGRAYCOLORS = 16\n");
    settings().schema = schema();
    settings().database = database_name();
    for (int i = 0; world_table()[i].label != nullptr; ++i) world_table()[i].idx = 0;
    std::string title = "Basins " + std::to_string(getpid()) + " " +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    app_.reset(new GraphApp(title, true, viewer_setup));
    ASSERT_NE(app_->handle(), nullptr);
    ASSERT_EQ(settings().failed, "");
    window_ = app_->record();
    ASSERT_EQ(window_->eUsage, XUSE_VIEWER);
    viewer_ = window_->pViewer;
    canvas_ = viewer_->pcan;
    app_->pump(300);
    ASSERT_EQ(window_->papp->nLayers, 2);
    orven_test::StdoutCapture quiet;
    ASSERT_EQ(draw_vector_layer(h(), BASINS), 0);
    ASSERT_EQ(draw_vector_layer(h(), RIVERS), 0);
    quiet.stop();
    app_->pump(200);
  }
  void TearDown() override {
    if (app_ != nullptr && window_ != nullptr && xwindow_is_live(window_)) screenshot(window_, "");
    app_.reset();
    WorldTest::TearDown();
  }

  // Saves a window as a PNG named after the test and `suffix`.
  void screenshot(tXWINDOW *window, const std::string &suffix) {
    std::string name = std::string("zenkit_basins_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
    Widget shell = XtParent(window->bigform);
    orven_test::raise_and_hold(shell);
    app_->pump(200);
    std::string saved = zenkit_test::save_window_png(app_->display(), XtWindow(shell), name);
    orven_test::release_server(app_->display());
    XSync(app_->display(), False);
    const char *keep = getenv("ORVEN_TEST_SCREENSHOTS");
    if (!saved.empty() && keep != nullptr && *keep != '\0')
      orven_test::write_file(std::string(keep) + "/" + name + ".png", orven_test::read_file(saved));
  }

  ADDR h() { return app_->handle(); }
  // A click on the map at (x, y).
  void click_map(double x, double y) {
    CanvasInput input(app_.get(), window_);
    int px = static_cast<int>((x - viewer_->dOffCorner.x) * viewer_->deg_to_pix.x);
    int py = static_cast<int>((viewer_->dOffCorner.y - y) * viewer_->deg_to_pix.y);
    input.move(px, py);
    input.button(1);
    app_->pump(300);
  }
  tXWINDOW *panel() { return static_cast<tXWINDOW *>(xquery_basins_panel()); }
  // A panel opens over the map, and the window manager keeps it above the
  // viewer: it goes aside, as a user would move it, so that clicks reach
  // the map.
  void aside(tXWINDOW *window) {
    XMoveWindow(app_->display(), XtWindow(XtParent(window->bigform)), 660, 0);
    XSync(app_->display(), False);
    app_->pump(300);
  }
  // The text of a row's box, trimmed.
  std::string text(char table, int row) {
    tXTRIBOX *rows = xquery_basins_rows(table);
    char *value = get_textdata(panel(), rows[row].n2);
    return value != nullptr ? value : "(none)";
  }
  std::string unit(char table, int row) {
    tXTRIBOX *rows = xquery_basins_rows(table);
    Widget *w = get_bullet_widget_ptr(panel(), rows[row].n3);
    if (w == nullptr || *w == nullptr) return "(none)";
    XmString label = nullptr;
    XtVaGetValues(*w, XmNlabelString, &label, NULL);
    char *plain =
        label != nullptr
            ? static_cast<char *>(XmStringUnparse(label, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                  nullptr, 0, XmOUTPUT_ALL))
            : nullptr;
    std::string result = plain != nullptr ? plain : "";
    XtFree(plain);
    if (label != nullptr) XmStringFree(label);
    return result;
  }
  bool row_sensitive(char table, int row) {
    tXTRIBOX *rows = xquery_basins_rows(table);
    Widget *w = get_bullet_widget_ptr(panel(), rows[row].n2);
    return w != nullptr && *w != nullptr && XtIsSensitive(*w);
  }
  // Clicks button n of the query panel's footer.
  void press(int n) {
    Widget button = panel()->pDialog->button[n];
    zenkit_test::click(window_->papp->appcontext, button);
    app_->pump(300);
  }
  // The states of the panel's toggles in order: point type (forecast, data
  // point), non-contributing area, rain-on-reservoir.
  std::vector<int> toggles() {
    std::vector<int> states;
    for (int item = 1; item < 80; ++item) {
      tXPBULLET *b = xget_xbullet_structure(panel(), item, nullptr);
      if (b == nullptr || b->aa_bull != XOBJ_RADIO) continue;
      for (int n = 1; n <= b->items; ++n) {
        Widget *w = get_button_widget_ptr(panel(), item, n);
        states.push_back(w != nullptr && *w != nullptr && XmToggleButtonGetState(*w) ? 1 : 0);
      }
    }
    return states;
  }
  std::vector<std::string> list_lines(Widget list) {
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, NULL);
    std::vector<std::string> lines;
    for (int k = 0; k < count; ++k) {
      char *plain = nullptr;
      if (XmStringGetLtoR(items[k], const_cast<char *>("LIST"), &plain) && plain != nullptr) {
        lines.emplace_back(plain);
        XtFree(plain);
      }
    }
    return lines;
  }

  basins_test::world_paths paths_;
  std::unique_ptr<GraphApp> app_;
  tXWINDOW *window_ = nullptr;
  tXVIEWER *viewer_ = nullptr;
  tXCANVAS *canvas_ = nullptr;
};

TEST_F(BasinPanels, QueryPanelFilledByAClickSwitchedAndClosed) {
  ASSERT_EQ(query_basins_info(h(), BASINS), 1);
  app_->pump(400);
  ASSERT_NE(panel(), nullptr);
  aside(panel());
  EXPECT_STREQ(window_->pStatbar->pMessage1, "Select a Point to Query Basin Attributes");
  EXPECT_EQ(canvas_->eAction, XCAN_USER);

  // Bear Creek: a data point with a rain-on-reservoir basin, in feet and
  // square miles (the application's units) and degrees-minutes-seconds.
  click_map(-103.5, 40.5);
  EXPECT_EQ(text('Q', 3), "Bear Creek");
  EXPECT_EQ(text('Q', 5), "BOU");
  EXPECT_EQ(text('Q', 6), "Front Range");
  EXPECT_EQ(text('Q', 1), "39 30 00 N");
  EXPECT_EQ(text('Q', 2), "102 30 00 W");
  EXPECT_EQ(text('Q', 12), "5413");  // 1650 m
  EXPECT_EQ(text('Q', 13), "4.83");  // 12.5 sq km
  EXPECT_EQ(text('Q', 14), "7722.04");
  EXPECT_EQ(text('Q', 18), "Lower Main");
  EXPECT_EQ(unit('Q', 12), "ft");
  EXPECT_EQ(unit('Q', 15), "sq mi");
  EXPECT_TRUE(row_sensitive('Q', 12));
  EXPECT_EQ(toggles(), (std::vector<int>{0, 1, 1, 1}));  // data point, NCA, ROR
  EXPECT_GT(canvas_->ovly_number, 0);                    // the outline highlighted
  EXPECT_EQ(canvas_->eAction, XCAN_USER);                // armed again
  screenshot(panel(), "_bear_creek");
  screenshot(window_, "_bear_creek_highlighted");

  // The non-contributing cell of Lower Main: its two upstream basins; no
  // rain-on-reservoir basin, so no elevation.
  click_map(-102.5, 38.5);
  EXPECT_EQ(text('Q', 3), "Lower Main");
  EXPECT_EQ(text('Q', 12), "");
  EXPECT_FALSE(row_sensitive('Q', 12));
  std::vector<std::string> up;
  for (int item = 1; item < 60; ++item) {
    tXPBULLET *b = xget_xbullet_structure(panel(), item, nullptr);
    if (b != nullptr && b->aa_bull == XOBJ_LISTBOX) up = list_lines(b->widget2);
  }
  EXPECT_EQ(up, (std::vector<std::string>{"Bear Creek", "Upper Fork"}));

  // More: the extended form; Upper Fork has three zones.
  press(2);
  ASSERT_NE(panel(), nullptr);
  aside(panel());
  click_map(-105.5, 40.5);
  EXPECT_EQ(text('Q', 3), "Upper Fork");
  EXPECT_EQ(text('E', 6), "4921");  // zone 1: 1500 m
  EXPECT_EQ(text('E', 4), "8202");  // zone 3: 2500 m
  EXPECT_EQ(text('E', 3), "");      // zone 4: not in use
  EXPECT_TRUE(row_sensitive('E', 4));
  EXPECT_FALSE(row_sensitive('E', 3));
  EXPECT_EQ(text('E', 12), "61");  // slope: not converted
  screenshot(panel(), "_extended_feet");

  // UNITS and RADIX changes refill the panel.
  orven_test::StdoutCapture quiet;
  ASSERT_EQ(set_application_data(h(), "UNITS", "M"), 0);
  ASSERT_EQ(set_application_data(h(), "RADIX", "10"), 0);
  quiet.stop();
  app_->pump(200);
  EXPECT_EQ(text('E', 6), "1500");
  EXPECT_EQ(unit('E', 6), "m");
  EXPECT_EQ(text('Q', 14), "24000.00");
  EXPECT_EQ(unit('Q', 14), "sq km");
  EXPECT_EQ(text('Q', 1), "39.2500000 N");
  EXPECT_EQ(text('Q', 2), "104.2500000 W");
  screenshot(panel(), "_extended_metric");

  // Less: the short form with the same basin.
  press(2);
  aside(panel());
  EXPECT_EQ(text('Q', 3), "Upper Fork");
  EXPECT_EQ(text('Q', 1), "39.2500000 N");
  EXPECT_EQ(text('Q', 15), "24000.00");

  // Close: hidden, the highlight cleared, the map disarmed.
  tXWINDOW *shown = panel();
  press(3);
  EXPECT_EQ(canvas_->ovly_number, 0);
  EXPECT_EQ(canvas_->user_call, nullptr);
  EXPECT_NE(canvas_->eAction, XCAN_USER);
  EXPECT_STREQ(window_->pStatbar->pMessage1, "Ready");
  ASSERT_TRUE(xwindow_is_live(shown));
  XWindowAttributes attributes;
  XGetWindowAttributes(app_->display(), XtWindow(XtParent(shown->bigform)), &attributes);
  EXPECT_NE(attributes.map_state, IsViewable);
}

TEST_F(BasinPanels, SelectionPanelListsSortedNamesAndZooms) {
  ASSERT_EQ(zoom_to_layer(h(), BASINS), 0);
  app_->pump(400);
  tGISLAYER *layer = xget_xlayer(window_->papp, BASINS);
  ASSERT_NE(layer->select_dialog, nullptr);
  tXWINDOW *selection = static_cast<tXWINDOW *>(layer->select_dialog);
  char *title = nullptr;
  XtVaGetValues(XtParent(selection->bigform), XmNtitle, &title, NULL);
  EXPECT_STREQ(title, "Zoom to a Basin");
  tXPBULLET *item = xget_xbullet_structure(selection, layer->select_listbox, nullptr);
  ASSERT_NE(item, nullptr);
  Widget list = item->widget2;
  EXPECT_EQ(list_lines(list),
            (std::vector<std::string>{"Bear Creek", "Dry Draw", "Lower Main", "Upper Fork"}));
  EXPECT_EQ(get_listed_basin_id(h(), BASINS, 1), 2);
  EXPECT_EQ(get_listed_basin_id(h(), BASINS, 3), 3);
  screenshot(selection, "_list");

  // A click on "Lower Main": the map shows its box.
  Position x = 0, y = 0;
  Dimension w = 0, hh = 0;
  ASSERT_TRUE(XmListPosToBounds(list, 3, &x, &y, &w, &hh));
  orven_test::click_at(list, x + w / 2, y + hh / 2);
  app_->pump(500);
  EXPECT_NEAR(viewer_->req.n, 39, 1e-6);
  EXPECT_NEAR(viewer_->req.s, 37, 1e-6);
  EXPECT_NEAR(viewer_->req.w, -106, 1e-6);
  EXPECT_NEAR(viewer_->req.e, -102, 1e-6);
  // The map, with the panel that the manager keeps above it set aside.
  Widget panel = XtParent(selection->bigform);
  orven_test::set_aside(panel);
  app_->pump(100);
  screenshot(window_, "_lower_main");
  orven_test::bring_back(panel);
  app_->pump(100);

  // An arc of the rivers, then a deleted one (nothing changes).
  ASSERT_EQ(zoom_to_object(h(), RIVERS, 3), 0);
  EXPECT_NEAR(viewer_->req.n, 40.75, 1e-6);
  EXPECT_NEAR(viewer_->req.w, -105.5, 1e-6);

  // The panel of a layer that is no basin layer is refused (on the console,
  // not in a dialog over the map).
  tAPPLICA *app = window_->papp;
  Boolean realized = app->bAppRealized;
  app->bAppRealized = False;
  orven_test::StdoutCapture capture;
  EXPECT_EQ(zoom_to_layer(h(), RIVERS), -1);
  std::string out = capture.stop();
  app->bAppRealized = realized;
  EXPECT_NE(out.find("zoom_to_layer\n3\n"), std::string::npos) << out;

  // Hide and free the panel; numbers outside the table are refused quietly.
  EXPECT_EQ(set_zoom_to_layer(h(), "H", BASINS), 0);
  EXPECT_EQ(set_zoom_to_layer(h(), "H", 0), -1);
  EXPECT_EQ(set_zoom_to_layer(h(), "K", 3), -1);
  EXPECT_EQ(set_zoom_to_layer(h(), "K", BASINS), 0);
  EXPECT_EQ(layer->select_dialog, nullptr);
  EXPECT_EQ(set_zoom_to_layer(h(), "H", BASINS), -1);
  app_->pump(200);
}

}  // namespace
