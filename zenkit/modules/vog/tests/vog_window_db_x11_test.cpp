// The unit hydrograph application's main window as a user meets it: started
// in this process on the test display and the throwaway cluster with the
// synthetic basin world, driven through its menu callback, clicks on the map
// and on dialog buttons by XTEST, its menu states, titles, messages and
// bookkeeping checked after each event, and screenshots saved.
#include "vog_window_fixture.h"

#include <functional>

namespace {

using orven_test::StdoutCapture;
using vog_test::cell_lat;
using vog_test::cell_lon;
using vog_test::dismiss_errors;
using vog_test::list_below;
using vog_test::record_of;
using vog_test::VogWindowTest;

TEST_F(VogWindowTest, StartOpensTheConfiguredBasinLayer) {
  start(world_with_basins());
  if (HasFatalFailure()) return;
  EXPECT_EQ(title(), "Unit Hydrograph - " + names_.basins);
  EXPECT_TRUE(basin_layer_is_opened);
  EXPECT_EQ(vog_basin_layer_index, glays[VOG_BASINS].idx);
  // Layer open: Open insensitive; Close, Select, Query and Zoom to Basin
  // usable; nothing to generate yet; the Spanish help file is missing.
  EXPECT_EQ(usable_rows(), "3 8 9 10 21 33 41 ");
  EXPECT_TRUE(vog_features[VOG_FEATURE_RFCS].drawn);
  EXPECT_FALSE(vog_features[VOG_FEATURE_STATES].drawn);
  EXPECT_TRUE(vog_features[VOG_FEATURE_BASINS_VECTOR].drawn);
  EXPECT_EQ(start_out_.find("ERROR"), std::string::npos) << start_out_;
  EXPECT_EQ(std::string(english_help), rfc_dir() + "/vog.hlp");
  EXPECT_EQ(vog_rfc_name, names_.rfc);
  EXPECT_EQ(vog_display_units, 'M');
  EXPECT_EQ(vog_display_radix, 60);
  EXPECT_DOUBLE_EQ(vog_vel_lc[6], 2.0);
  EXPECT_DOUBLE_EQ(vog_dialog_hght, 0.3);
  for (int k = 0; k < VOG_WINDOWS; ++k) EXPECT_TRUE(vog_data[k].bInitialized) << k;
  EXPECT_EQ(vog_data[4].segments, 10);
  shot_main("vog_start_basins");
}

TEST_F(VogWindowTest, WithoutFlowDirectionsNoLayerCanBeOpened) {
  std::string config = world_with_basins();
  config.replace(config.find("FLOWDIRECTION"), 1, "#");
  start(config);
  if (HasFatalFailure()) return;
  EXPECT_NE(start_out_.find("ERROR in main_cb - Missing Flow Directions Layer\n"),
            std::string::npos)
      << start_out_;
  // The configured basin layer still opens at start.
  EXPECT_TRUE(basin_layer_is_opened);
  EXPECT_EQ(usable_rows(), "3 8 9 10 21 33 41 ");
  choose(VOG_MENU_CLOSE_LAYER);
  EXPECT_FALSE(basin_layer_is_opened);
  EXPECT_EQ(title(), "Unit Hydrograph");
  // After closing, Open stays usable only because nothing made it so.
  EXPECT_EQ(usable_rows(), "2 41 ");
}

TEST_F(VogWindowTest, OpenDialogChoosesAndOpensALayer) {
  start(world_config());
  if (HasFatalFailure()) return;
  EXPECT_EQ(usable_rows(), "2 41 ");
  EXPECT_FALSE(basin_layer_is_opened);
  choose(VOG_MENU_OPEN_LAYER);
  ADDR dialog = init_dialog(application, "M", "Open Basin Layer");
  ASSERT_NE(dialog, nullptr);
  tXWINDOW *d = record_of(dialog);
  Widget list = list_below(d->bigform);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(orven_test::list_items(list), std::vector<std::string>{names_.basins});
  shot(XtParent(d->bigform), "vog_open_dialog");

  // OK without a choice: the message, and the dialog stays.
  StdoutCapture refused;
  zenkit_test::click(context(), d->pDialog->button[1]);
  std::string out = refused.stop();
  EXPECT_NE(out.find("You need to specify a Basin Layer."), std::string::npos) << out;
  EXPECT_TRUE(orven_test::is_viewable(XtParent(d->bigform)));
  EXPECT_FALSE(basin_layer_is_opened);
  dismiss_errors(context(), d->bigform);

  // The row chosen, then OK.
  XmListSetKbdItemPos(list, 1);
  XmListSelectPos(list, 1, True);
  pump();
  ASSERT_NE(opened_basin_layer_2b, nullptr);
  EXPECT_EQ(std::string(opened_basin_layer_2b), names_.basins);
  shot(XtParent(d->bigform), "vog_open_dialog_chosen");
  StdoutCapture opening;
  XtCallCallbacks(d->pDialog->button[1], XmNactivateCallback, nullptr);
  std::string opened = opening.stop();
  pump(400);
  EXPECT_TRUE(basin_layer_is_opened) << opened;
  EXPECT_EQ(title(), "Unit Hydrograph - " + names_.basins);
  EXPECT_EQ(usable_rows(), "3 8 9 10 21 33 41 ");
}

// The title bar's close answers each main dialog as its Cancel (or Close)
// does: Open is usable again, and each dialog opens again.
TEST_F(VogWindowTest, TheWindowManagersCloseActsAsCancel) {
  start(world_config());
  if (HasFatalFailure()) return;
  // Before the pointer has been on the map, the read-out names no place.
  EXPECT_EQ(orven_test::label_text(window()->pStatbar->pos_text), " ");
  shot_main("vog_start_read_out");
  EXPECT_EQ(usable_rows(), "2 41 ");
  struct family {
    const char *title;
    const char *style;
    std::function<void()> open;
  };
  const family families[] = {
      {"Open Basin Layer", "M", [this] { choose(VOG_MENU_OPEN_LAYER); }},
      {"View Hydrograph", "W", [] { open_a_hydro(application); }},
      {"Remove Hydrograph", "M", [] { remove_a_hydro(application); }},
      {"Export Hydrograph", "M", [] { export_dialog(application); }},
      {"Display Options", "W", [] { display_dialog(application); }},
  };
  for (const family &f : families) {
    for (int round = 0; round < 2; ++round) {
      StdoutCapture quiet;
      f.open();
      pump();
      ADDR d = init_dialog(application, f.style, f.title);
      ASSERT_NE(d, nullptr) << f.title;
      Widget shell = XtParent(record_of(d)->bigform);
      wait_viewable(shell);
      if (round == 0) shot(shell, std::string("vog_wm_close_") + f.title);
      zenkit_test::send_close(display(), XtWindow(shell));
      zenkit_test::pump_until(context(), display(),
                              [&] { return !orven_test::is_viewable(shell); });
      quiet.stop();
      EXPECT_FALSE(orven_test::is_viewable(shell)) << f.title;
      EXPECT_EQ(usable_rows(), "2 41 ") << f.title << " round " << round;
    }
  }
}

TEST_F(VogWindowTest, ABasinPickedOnTheMapIsPreparedOnce) {
  start(world_with_basins());
  if (HasFatalFailure()) return;
  choose(VOG_MENU_SELECT_MOUSE);
  std::string out = click_cell(2, 2);
  EXPECT_EQ(vog_opened_basin_id, 7) << out;
  EXPECT_EQ(sentinel, 4);
  EXPECT_DOUBLE_EQ(vog_basin_area, 73.5);
  EXPECT_EQ(title(), "Unit Hydrograph - " + names_.basins + ": Basin 7");
  EXPECT_EQ(usable_rows(), "3 8 9 10 11 12 13 14 15 21 33 41 ");
  shot_main("vog_basin_picked");

  // The same basin again: no second preparation (a mark in the grids stays).
  accum_map[0] = 12345.0;
  choose(VOG_MENU_SELECT_MOUSE);
  click_cell(3, 1);
  EXPECT_EQ(vog_opened_basin_id, 7);
  ASSERT_NE(accum_map, nullptr);
  EXPECT_EQ(accum_map[0], 12345.0);

  // A click outside any basin changes nothing.
  choose(VOG_MENU_SELECT_MOUSE);
  click_cell(5, 8);
  EXPECT_EQ(vog_opened_basin_id, 7);
  EXPECT_EQ(accum_map[0], 12345.0);
}

TEST_F(VogWindowTest, ABasinThatFailsItsPreparationLeavesNoneSelected) {
  start(world_with_basins());
  if (HasFatalFailure()) return;
  choose(VOG_MENU_SELECT_MOUSE);
  click_cell(2, 2);
  ASSERT_EQ(vog_opened_basin_id, 7);
  // The pick reaches the program as the canvas hands it over (a report's
  // dialog cannot map while a click holds the server).
  choose(VOG_MENU_SELECT_MOUSE);
  tDD failing = {cell_lon(7), cell_lat(2)};
  StdoutCapture picked;
  select_by_mouse_cb(application, nullptr, &failing, nullptr);
  pump();
  std::string out = picked.stop();
  EXPECT_NE(out.find("ERROR in select_by_mouse_cb - Basin failed data integrity test"),
            std::string::npos)
      << out;
  EXPECT_EQ(vog_opened_basin_id, 0);
  EXPECT_DOUBLE_EQ(vog_basin_area, 0);
  EXPECT_EQ(sentinel, 0);
  EXPECT_EQ(basin_map, nullptr);
  // The Generate items keep the sensitivity they had.
  EXPECT_EQ(usable_rows(), "3 8 9 10 11 12 13 14 15 21 33 41 ");
}

TEST_F(VogWindowTest, BasinsChosenFromTheList) {
  start(world_with_basins());
  if (HasFatalFailure()) return;
  std::string opened = choose(VOG_MENU_SELECT_LIST);
  Window panel = zenkit_test::wait_for_window(display(), "Select a basin", 30);
  ASSERT_NE(panel, None);
  Widget list = list_below(XtWindowToWidget(display(), panel));
  ASSERT_NE(list, nullptr);
  shot(XtWindowToWidget(display(), panel), "vog_select_list");
  std::vector<std::string> rows = orven_test::list_items(list);
  ASSERT_EQ(rows.size(), 3u) << opened;
  EXPECT_EQ(rows[2], "Basin 7");

  StdoutCapture chosen;
  XmListSetKbdItemPos(list, 3);
  XmListSelectPos(list, 3, True);
  pump(400);
  std::string out = chosen.stop();
  EXPECT_EQ(vog_opened_basin_id, 7) << out;
  EXPECT_EQ(sentinel, 4);
  EXPECT_DOUBLE_EQ(vog_basin_area, 73.5);
  EXPECT_EQ(title(), "Unit Hydrograph - " + names_.basins + ": Basin 7");

  // Basin 4 fails in its routing: no basin is left selected, its grids
  // released and the area cleared (not the new basin with the old area).
  ASSERT_EQ(rows[1], "Basin 4");
  StdoutCapture failed;
  select_from_list_cb(application, reinterpret_cast<ADDR>(static_cast<intptr_t>(2)), nullptr,
                      nullptr);
  pump();
  out = failed.stop();
  EXPECT_NE(out.find("Basin Failed Data Integrity Test"), std::string::npos) << out;
  EXPECT_EQ(vog_opened_basin_id, 0);
  EXPECT_DOUBLE_EQ(vog_basin_area, 0);
  EXPECT_EQ(sentinel, 0);
}

TEST_F(VogWindowTest, MethodWindowsKeepTheBasin) {
  start(world_with_basins());
  if (HasFatalFailure()) return;
  choose(VOG_MENU_SELECT_MOUSE);
  click_cell(2, 2);
  ASSERT_EQ(vog_opened_basin_id, 7);

  // A pick armed and not made when the SCS window opens is given up: a
  // later click on another basin changes nothing.
  choose(VOG_MENU_SELECT_MOUSE);
  EXPECT_TRUE(vog_pick_pending);
  std::string out = choose(VOG_MENU_SCS);
  ASSERT_TRUE(method_in_use[1]) << out;
  EXPECT_FALSE(vog_pick_pending);
  ASSERT_NE(method_dialog[1], nullptr);
  EXPECT_EQ(vog_data[1].dialog, method_dialog[1]);
  EXPECT_EQ(get_window_info(method_dialog[1], "USERDATA"), &vog_data[1]);
  EXPECT_EQ(vog_data[1].basin, 7);
  EXPECT_DOUBLE_EQ(vog_data[1].bs_area, 73.5);
  ASSERT_NE(vog_data[1].rivers, nullptr);
  EXPECT_STREQ(vog_data[1].rivers, vog_rivers_vector_path);
  EXPECT_EQ(usable_rows(), "11 13 14 15 21 33 41 ");
  accum_map[0] = 4321.0;
  click_cell(2, 5);
  EXPECT_EQ(vog_opened_basin_id, 7);
  EXPECT_EQ(accum_map[0], 4321.0);
  // Even a pick that reaches the callback leaves the basin.
  tDD other = {cell_lon(5), cell_lat(2)};
  select_by_mouse_cb(application, nullptr, &other, nullptr);
  EXPECT_EQ(vog_opened_basin_id, 7);

  // A second window; the same method again is refused.
  choose(VOG_MENU_SCS + 1);
  ASSERT_TRUE(method_in_use[2]);
  EXPECT_EQ(usable_rows(), "11 14 15 21 33 41 ");
  out = choose(VOG_MENU_SCS);
  EXPECT_NE(out.find("Method already in Use!"), std::string::npos) << out;
  Window scs = zenkit_test::wait_for_window(display(), "SCS hydrograph", 30);
  ASSERT_NE(scs, None);
  Widget scs_shell = XtParent(record_of(method_dialog[1])->bigform);
  XRaiseWindow(display(), XtWindow(scs_shell));
  pump(600);
  shot(scs_shell, "vog_scs_window");

  // Closing one keeps the basin fixed; closing the last frees it.
  zenkit_test::send_close(display(), XtWindow(XtParent(record_of(method_dialog[1])->bigform)));
  pump(400);
  EXPECT_FALSE(method_in_use[1]);
  EXPECT_EQ(vog_data[1].dialog, nullptr);
  EXPECT_TRUE(any_method_in_use);
  EXPECT_EQ(usable_rows(), "11 12 14 15 21 33 41 ");
  zenkit_test::send_close(display(), XtWindow(XtParent(record_of(method_dialog[2])->bigform)));
  pump(400);
  EXPECT_FALSE(any_method_in_use);
  EXPECT_EQ(usable_rows(), "3 8 9 10 11 12 13 14 15 21 33 41 ");
}

TEST_F(VogWindowTest, AWindowThatCannotOpenLeavesEverythingAsItWas) {
  std::string config = world_with_basins();
  config.replace(config.find("RIVERS"), 1, "#");
  start(config);
  if (HasFatalFailure()) return;
  choose(VOG_MENU_SELECT_MOUSE);
  click_cell(2, 2);
  ASSERT_EQ(vog_opened_basin_id, 7);
  std::string before = usable_rows();
  std::string out = choose(VOG_MENU_SCS);
  EXPECT_NE(out.find("ERROR in scs_main - No river"), std::string::npos) << out;
  EXPECT_FALSE(method_in_use[1]);
  EXPECT_FALSE(any_method_in_use);
  EXPECT_EQ(method_dialog[1], nullptr);
  EXPECT_EQ(usable_rows(), before);
}

TEST_F(VogWindowTest, ASecondLayerClosesTheFirst) {
  ASSERT_GT(register_layer(301, "test_basins_other", data_file("basins.hdr")), 0);
  start(world_with_basins());
  if (HasFatalFailure()) return;
  choose(VOG_MENU_SELECT_MOUSE);
  click_cell(2, 2);
  ASSERT_EQ(vog_opened_basin_id, 7);
  str_free(opened_basin_layer_2b);
  opened_basin_layer_2b = str_new("test_basins_other");
  StdoutCapture quiet;
  EXPECT_EQ(open_the_layer(application), 0);
  pump();
  quiet.stop();
  EXPECT_EQ(vog_opened_basin_id, 0);
  EXPECT_EQ(sentinel, 0);
  EXPECT_EQ(title(), "Unit Hydrograph - test_basins_other");
  EXPECT_STREQ(vog_opened_basin_layer, "test_basins_other");
  EXPECT_EQ(usable_rows(), "3 8 9 10 21 33 41 ");
}

TEST_F(VogWindowTest, AboutShowsTheVersionLine) {
  start(world_config());
  if (HasFatalFailure()) return;
  const std::string line =
      std::string("Version 1.28 Jun 15, 2009 - ") + vog_build_date() + " " + vog_build_time();
  for (int time = 0; time < 2; ++time) {
    choose(VOG_MENU_ABOUT);
    // The status line shows its texts after a blank.
    EXPECT_EQ(orven_test::label_text(window()->pStatbar->msg_text), " " + line) << time;
  }
}

}  // namespace
