// The journey's vog steps: vog's own start-up in this process on the
// catalogue and the configuration the journey installed, driven as a
// hydrologist does it.  Run as a process by the journey
// (journey_db_x11_test), which reads what it leaves.  The settings come
// from the environment:
//   JOURNEY_CONFIG    the installed karvel.cfg
//   JOURNEY_LAYER     the basin layer quenda saved
//   JOURNEY_BASIN     the basin to make the hydrographs of
//   JOURNEY_DATAPATH  the directory of the hydrograph files
//   JOURNEY_SHOTS     where the screenshots go
#include "vog_window_fixture.h"

#include <Xm/List.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using orven_test::StdoutCapture;
using vog_test::list_below;
using vog_test::record_of;

std::string setting(const char *name) {
  const char *value = getenv(name);
  return value != nullptr ? value : "";
}

// The names the journey saves its hydrographs under, by method window.
const char *const SAVED[] = {"", "journey_scs", "journey_cta"};

class JourneyVog : public vog_test::VogWindowTest {
 protected:
  // The catalogue is the journey's: no world of the test's own.
  void SetUp() override {
    if (setting("JOURNEY_CONFIG").empty()) GTEST_SKIP() << "run by the journey only";
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
  }
  void TearDown() override {
    if (application != nullptr) {
      StdoutCapture quiet;
      vog_release();
      quiet.stop();
    }
  }

  // The installed configuration on the journey's basin layer, the
  // hydrograph files in the journey's directory.
  void start_on_layer() {
    std::ifstream in(setting("JOURNEY_CONFIG"));
    std::stringstream config;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("BASINS", 0) == 0) line = "BASINS = " + setting("JOURNEY_LAYER");
      config << line << "\n";
    }
    config << "DATAPATH = " << setting("JOURNEY_DATAPATH") << "\n";
    start(config.str());
    if (HasFatalFailure()) return;
    ASSERT_EQ(title(), "Unit Hydrograph - " + setting("JOURNEY_LAYER")) << start_out_;
  }

  // Clicks the list's row holding `text`.
  void click_row(Widget list, const std::string &text) {
    std::vector<std::string> rows = orven_test::list_items(list);
    int position = 0;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].find(text) != std::string::npos && position == 0)
        position = static_cast<int>(i) + 1;
    ASSERT_GT(position, 0) << text << " is not among " << testing::PrintToString(rows);
    XmListSetBottomPos(list, position);
    pump();
    Position x = 0, y = 0;
    Dimension w = 0, h = 0;
    ASSERT_TRUE(XmListPosToBounds(list, position, &x, &y, &w, &h));
    orven_test::click_at(list, x + w / 2, y + h / 2);
    pump(400);
  }

  void step(const char *what) {
    printf("journey vog: %-40s %6.1f s\n", what,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count());
    fflush(stdout);
  }

  void keep(Widget shell, const std::string &name) {
    pump(400);
    // On top while it is photographed: another window over it would be
    // photographed instead.
    orven_test::raise_and_hold(shell);
    const std::string path = zenkit_test::save_window_png(display(), XtWindow(shell), name);
    XUngrabServer(display());
    XSync(display(), False);
    ASSERT_FALSE(path.empty()) << name;
    orven_test::write_file(setting("JOURNEY_SHOTS") + "/" + name + ".png",
                           orven_test::read_file(path));
  }

  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

TEST_F(JourneyVog, NestedBasinsHydrographsGeneratedSavedAndExported) {
  start_on_layer();
  if (HasFatalFailure()) return;
  step("started on the basin layer");

  // The nested basin chosen from the list.
  choose(VOG_MENU_SELECT_LIST);
  Window panel = zenkit_test::wait_for_window(display(), "Select a basin", 20);
  ASSERT_NE(panel, None);
  Widget list = list_below(XtWindowToWidget(display(), panel));
  ASSERT_NE(list, nullptr);
  const std::string basin = setting("JOURNEY_BASIN");
  click_row(list, basin);
  ASSERT_TRUE(zenkit_test::pump_until(
      context(), display(), [] { return vog_opened_basin_id != 0; }, 60));
  EXPECT_EQ(title(), "Unit Hydrograph - " + setting("JOURNEY_LAYER") + ": " + basin);
  EXPECT_GT(vog_basin_area, 0);
  step("nested basin selected and prepared");

  // SCS and the classic time-area: generated, then saved under a name.
  for (int m = 1; m <= 2; ++m) {
    ADDR w = open_method(m);
    ASSERT_NE(w, nullptr) << m;
    ADDR generate = new_dialog(m);
    ASSERT_NE(generate, nullptr) << m;
    std::string out = press(generate, 1);
    ASSERT_TRUE(vog_data[m].is_generated) << out;
    item(m, VOG_WMENU_SAVE);
    ADDR saveas = vog_data[m].saveas_dialog_id;
    ASSERT_NE(saveas, nullptr) << m;
    wait_viewable(shell_of(saveas));
    fill_textbox(saveas, vog_window_object(m)->saveas_list[1].n2, SAVED[m]);
    out = press(saveas, 1);
    EXPECT_NE(window_title(w).find(std::string(" hydrograph - ") + SAVED[m]), std::string::npos)
        << window_title(w) << out;
  }
  step("SCS and time-area generated and saved");
  // The SCS window's graph, its dialogs gone.
  pump(1000);
  keep(shell_of(method_dialog[1]), "journey_vog_scs_hydrograph");

  // The SCS hydrograph exported as the forecast model's deck, every hour.
  choose(VOG_MENU_EXPORT_HYDRO);
  ADDR d = init_dialog(application, "M", "Export Hydrograph");
  ASSERT_NE(d, nullptr);
  Widget rows = list_below(record_of(d)->bigform);
  ASSERT_NE(rows, nullptr);
  wait_viewable(rows);
  click_row(rows, std::string(SAVED[1]) + " - ");
  ASSERT_NE(selected_hydrograph, nullptr);
  EXPECT_STREQ(selected_hydrograph, SAVED[1]);
  fill_textbox(d, export_file_bullet, "journey_deck");
  keep(shell_of(d), "journey_vog_export");
  std::string out = press(d, 1);
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  // Byte for byte the library's deck of the saved hydrograph for the
  // basin's own area (the journey reads it from the attribute table).
  const vog_table_record_tg *saved = vog_get_record(application, SAVED[1]);
  ASSERT_NE(saved, nullptr);
  tVOG record{};
  {
    StdoutCapture quiet;
    ASSERT_EQ(vog_readit(application, &record, saved->file_name), 0) << quiet.stop();
  }
  tDD *series = nullptr;
  int32_t count = 0;
  ASSERT_EQ(vog_make_export(record.flowpoly, record.polypairs, &series, &count, interval_duration),
            0);
  char *deck = nullptr;
  size_t deck_size = 0;
  FILE *memory = open_memstream(&deck, &deck_size);
  ASSERT_NE(memory, nullptr);
  vog_write_deck(memory, basin.c_str(), std::stod(setting("JOURNEY_BASIN_AREA")), export_units == 0,
                 interval_duration, series, count);
  fclose(memory);
  const std::string expected(deck, deck_size);
  free(deck);
  free(series);
  for (tDD *curve : {record.flowpoly, record.restorepoly, record.masspoly, record.exportpoly})
    free(curve);
  const std::string written = orven_test::read_file(
      std::string(progpath != nullptr ? progpath : ".") + "/journey_deck.hyd");
  EXPECT_EQ(written, expected);
  printf("journey vog: the deck\n%s", written.c_str());
  step("deck exported");

  // Exit from the menu, as the user leaves: the program ends here, its
  // status the journey's to read; a step that failed does not get here.
  if (HasFailure()) return;
  step("exit");
  choose(VOG_MENU_EXIT);
  ADD_FAILURE() << "Exit did not end the program";
}

TEST_F(JourneyVog, TheRestoredLayerAndTheSavedHydrographOpenAgain) {
  start_on_layer();
  if (HasFatalFailure()) return;
  choose(VOG_MENU_SELECT_LIST);
  Window panel = zenkit_test::wait_for_window(display(), "Select a basin", 20);
  ASSERT_NE(panel, None);
  Widget list = list_below(XtWindowToWidget(display(), panel));
  ASSERT_NE(list, nullptr);
  click_row(list, setting("JOURNEY_BASIN"));
  ASSERT_TRUE(zenkit_test::pump_until(
      context(), display(), [] { return vog_opened_basin_id != 0; }, 60));
  // The SCS window's Open lists the saved hydrograph, which opens as saved.
  ADDR w = open_method(1);
  ASSERT_NE(w, nullptr);
  item(1, VOG_WMENU_OPEN);
  ADDR open = vog_data[1].open_dialog_id;
  ASSERT_NE(open, nullptr);
  Widget saved = list_below(record_of(open)->bigform);
  ASSERT_NE(saved, nullptr);
  wait_viewable(saved);
  EXPECT_EQ(orven_test::list_items(saved), std::vector<std::string>{SAVED[1]});
  click_row(saved, SAVED[1]);
  std::string out = press(open, 1);
  ASSERT_TRUE(vog_data[1].is_generated) << out;
  EXPECT_STREQ(vog_data[1].table_record.hydrograph_name, SAVED[1]);
  EXPECT_EQ(window_title(w), std::string("SCS hydrograph - ") + SAVED[1]);
  keep(shell_of(w), "journey_vog_restored_hydrograph");
}

}  // namespace
