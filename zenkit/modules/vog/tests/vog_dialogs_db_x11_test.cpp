// The main menu's dialogs as a user meets them, on the synthetic basin world:
// View, Remove and Export Hydrograph over saved hydrographs, Display
// Options with the velocity and K-factor dialogs, the raster query and the
// Features and colour dialogs.  Buttons, toggles and boxes take XTEST clicks
// and keys; screenshots are kept.
#include "vog_window_fixture.h"

#include <X11/extensions/XTest.h>
#include <Xm/ToggleB.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using orven_test::StdoutCapture;
using vog_test::list_below;
using vog_test::record_of;

class VogDialogTest : public vog_test::VogWindowTest {
 protected:
  void start_world() {
    start(world_with_basins());
    if (HasFatalFailure()) return;
    // Hydrographs are saved for basin 7 of the open layer.
    vog_opened_basin_id = 7;
    str_free(vog_datapath);
    vog_datapath = str_new(scratch_.path().c_str());
    str_free(progpath);
    progpath = str_new(scratch_.path().c_str());
  }

  // A hydrograph of the window `gui_method` saved under `name`: 31 hourly
  // ordinates rising by 2 m3/s an hour.
  void save(const char *name, int gui_method) {
    tVOG &r = vog_data[gui_method];
    for (tDD **curve : {&r.flowpoly, &r.restorepoly, &r.masspoly}) {
      free(*curve);
      *curve = static_cast<tDD *>(calloc(31, sizeof(tDD)));
    }
    r.polypairs = 31;
    for (int i = 0; i < 31; ++i) r.flowpoly[i] = r.restorepoly[i] = {1.0 * i, 2.0 * i};
    r.time_interval = r.time_interval2 = 1;
    r.vel_method = 1;
    r.duration = 6;
    StdoutCapture capture;
    ASSERT_EQ(vog_saveit(application, &r, name), 0) << capture.stop();
    capture.stop();
  }

  ADDR dialog(const char *style, const char *title) {
    return init_dialog(application, style, title);
  }
  Widget shell(ADDR d) { return XtParent(record_of(d)->bigform); }
  Widget button(ADDR d, int n) { return record_of(d)->pDialog->button[n]; }
  // The `nth` toggle (from 0, in the order they were made) labelled `label`.
  Widget toggle(ADDR d, const std::string &label, int nth = 0) {
    std::vector<Widget> found;
    toggles_below(record_of(d)->bigform, label, &found);
    EXPECT_GT(found.size(), static_cast<size_t>(nth)) << label;
    return found.size() > static_cast<size_t>(nth) ? found[nth] : nullptr;
  }
  static void toggles_below(Widget w, const std::string &label, std::vector<Widget> *found) {
    if (XmIsToggleButton(w)) {
      std::string text = orven_test::label_text(w);
      text.erase(0, text.find_first_not_of(' '));
      if (text == label) found->push_back(w);
    }
    if (XtIsComposite(w)) {
      CompositeWidget c = reinterpret_cast<CompositeWidget>(w);
      for (Cardinal i = 0; i < c->composite.num_children; ++i)
        toggles_below(c->composite.children[i], label, found);
    }
  }
  Widget item(ADDR d, int n) { return *get_bullet_widget_ptr(d, n); }
  void shot_dialog(ADDR d, const std::string &name) { shot(shell(d), name); }
  // What a click printed (the refusals, with the trace on).
  std::string click(Widget widget) {
    StdoutCapture capture;
    zenkit_test::click(context(), widget);
    pump();
    return capture.stop();
  }
  // A list row chosen as a click on it would choose it.
  void choose_row(Widget list, int position) {
    XmListSetKbdItemPos(list, position);
    XmListSelectPos(list, position, True);
    pump();
  }
  // Empties a text box, then types `text` into it through XTEST.
  void type(ADDR d, int n, const std::string &text) {
    fill_textbox(d, n, nullptr);
    Widget box = item(d, n);
    zenkit_test::click(context(), box);
    ASSERT_TRUE(zenkit_test::pump_until(context(), display(),
                                        [&]() { return zenkit_test::has_keyboard_focus(box); }))
        << "the box " << n << " never took the keyboard focus";
    Display *dpy = XtDisplay(box);
    for (char c : text) {
      const char name[2] = {c, '\0'};
      KeySym sym = c == '.' ? XK_period : c == '-' ? XK_minus : XStringToKeysym(name);
      KeyCode code = XKeysymToKeycode(dpy, sym);
      XTestFakeKeyEvent(dpy, code, True, CurrentTime);
      XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    }
    XSync(dpy, False);
    EXPECT_TRUE(zenkit_test::pump_until(context(), display(), [&]() {
      const char *typed = get_textdata(d, n);
      return typed != nullptr && text == typed;
    })) << text;
  }
  // Waits for the error dialog a refusal opened over `d` and clicks its OK.
  void dismiss_error(ADDR d) {
    Widget form = record_of(d)->bigform;
    auto open_box = [&]() -> Widget {
      for (Cardinal i = 0; i < form->core.num_popups; ++i) {
        CompositeWidget shell = reinterpret_cast<CompositeWidget>(form->core.popup_list[i]);
        for (Cardinal j = 0; j < shell->composite.num_children; ++j) {
          Widget box = shell->composite.children[j];
          if (XmIsMessageBox(box) && XtIsManaged(box) && orven_test::is_viewable(box)) return box;
        }
      }
      return nullptr;
    };
    ASSERT_TRUE(
        zenkit_test::pump_until(context(), display(), [&]() { return open_box() != nullptr; }));
    // Gone as its OK takes it away.
    XtUnmanageChild(open_box());
    EXPECT_TRUE(
        zenkit_test::pump_until(context(), display(), [&]() { return open_box() == nullptr; }));
  }
  // A label's text, whatever its font tag.
  std::string label_of(Widget label) {
    XmString string = nullptr;
    XtVaGetValues(label, XmNlabelString, &string, NULL);
    std::string text;
    for (const char *tag : {"SMALL", "MED", "LARGE", "DEFAULT"})
      if (text.empty()) text = orven_test::compound_text(string, tag);
    if (string != nullptr) XmStringFree(string);
    return text;
  }
  std::string text_of(ADDR d, int n) {
    const char *text = get_textdata(d, n);
    return text != nullptr ? text : "";
  }

  orven_test::ScratchDir scratch_;
};

TEST_F(VogDialogTest, ViewAndRemoveListEverySavedHydrograph) {
  start_world();
  if (HasFatalFailure()) return;
  // No table yet: empty lists.
  choose(VOG_MENU_VIEW_HYDRO);
  ADDR view = dialog("W", "View Hydrograph");
  Widget view_list = list_below(record_of(view)->bigform);
  ASSERT_NE(view_list, nullptr);
  EXPECT_TRUE(orven_test::list_items(view_list).empty());
  std::string out = click(button(view, 1));
  EXPECT_NE(out.find("You need to select a hydrograph."), std::string::npos) << out;
  dismiss_error(view);

  // Saving refreshes the open View list.
  save("storm_one", 2);
  save("storm_two", 3);
  if (HasFatalFailure()) return;
  EXPECT_EQ(orven_test::list_items(view_list),
            (std::vector<std::string>{
                "storm_one - Basin 7 - test_basins_layer - Classic Time Area",
                "storm_two - Basin 7 - test_basins_layer - Distributed Time Area"}));
  shot_dialog(view, "vog_view_hydrograph");
  choose_row(view_list, 2);
  ASSERT_NE(selected_hydrograph, nullptr);
  EXPECT_STREQ(selected_hydrograph, "storm_two");

  // Remove with the View dialog open: both lists lose the row, the file goes.
  choose(VOG_MENU_REMOVE_HYDRO);
  ADDR remove = dialog("M", "Remove Hydrograph");
  Widget remove_list = list_below(record_of(remove)->bigform);
  ASSERT_NE(remove_list, nullptr);
  EXPECT_EQ(orven_test::list_items(remove_list).size(), 2u);
  shot_dialog(remove, "vog_remove_hydrograph");
  choose_row(remove_list, 1);
  EXPECT_STREQ(selected_hydrograph, "storm_one");
  out = click(button(remove, 1));
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  const std::vector<std::string> left = {
      "storm_two - Basin 7 - test_basins_layer - Distributed Time Area"};
  EXPECT_EQ(orven_test::list_items(remove_list), left);
  EXPECT_EQ(orven_test::list_items(view_list), left);
  EXPECT_FALSE(orven_test::file_exists(scratch_.file("storm_one.vog")));
  EXPECT_TRUE(orven_test::file_exists(scratch_.file("storm_two.vog")));
  EXPECT_EQ(selected_hydrograph, nullptr);
  EXPECT_TRUE(orven_test::is_viewable(shell(remove)));
  click(button(remove, 2));

  // A destroyed View dialog is forgotten, not refreshed.
  free_window(view);
  pump();
  EXPECT_EQ(open_hydro_dialog_id, nullptr);
  save("storm_three", 2);
}

TEST_F(VogDialogTest, ExportWritesTheDeckOnce) {
  start_world();
  if (HasFatalFailure()) return;
  save("storm_six", 2);
  if (HasFatalFailure()) return;
  choose(VOG_MENU_EXPORT_HYDRO);
  ADDR d = dialog("M", "Export Hydrograph");
  Widget list = list_below(record_of(d)->bigform);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(text_of(d, export_duration_bullet), "<select a hydrograph>");
  // No name, no hydrograph: refused, the dialog stays.
  std::string out = click(button(d, 1));
  EXPECT_NE(out.find("A filename must be specified"), std::string::npos) << out;
  dismiss_error(d);
  type(d, export_file_bullet, "deck");
  out = click(button(d, 1));
  EXPECT_NE(out.find("A hydrograph must be selected"), std::string::npos) << out;
  dismiss_error(d);

  choose_row(list, 1);
  EXPECT_EQ(text_of(d, export_duration_bullet), "6.00 hrs");
  // Every six hours, in metric units (the units box starts on Metric).
  click(toggle(d, "6 hours"));
  EXPECT_EQ(interval_duration, 6);
  EXPECT_EQ(export_units, 1);
  shot_dialog(d, "vog_export_hydrograph");
  out = click(button(d, 1));
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  EXPECT_EQ(orven_test::read_file(scratch_.file("deck.hyd")),
            "Basin 7                        73.5    6           METR     0.000\n"
            "  Basin 7  INFW    6  Basin 7  SQIN    6\n"
            "      12.0      24.0      36.0      48.0      60.0       0.0\n");
  // The same name again is refused before anything is read.
  out = click(button(d, 1));
  EXPECT_NE(out.find("The file already exists"), std::string::npos) << out;
  dismiss_error(d);

  // English units: square miles and cubic feet per second.
  click(toggle(d, "English"));
  EXPECT_EQ(export_units, 0);
  type(d, export_file_bullet, "english");
  click(button(d, 1));
  EXPECT_EQ(orven_test::read_file(scratch_.file("english.hyd")),
            "Basin 7                        28.4    6           ENGL     0.000\n"
            "  Basin 7  INFW    6  Basin 7  SQIN    6\n"
            "     423.8     847.6    1271.3    1695.1    2118.9       0.0\n");
  // A day: the 30 hours hold one step.
  click(toggle(d, "24 hours"));
  type(d, export_file_bullet, "daily");
  click(button(d, 1));
  EXPECT_EQ(orven_test::read_file(scratch_.file("daily.hyd")),
            "Basin 7                        28.4    2           ENGL     0.000\n"
            "  Basin 7  INFW   24  Basin 7  SQIN   24\n"
            "    1695.1       0.0\n");
  click(button(d, 2));
}

TEST_F(VogDialogTest, UnitsOptionConvertsTheVelocityParameters) {
  start_world();
  if (HasFatalFailure()) return;
  vog_opened_basin_id = 0;
  choose(16 + 1);
  ADDR display_options = dialog("W", "Display Options");
  shot_dialog(display_options, "vog_display_options");
  // The world starts metric and in degrees-minutes-seconds.
  EXPECT_TRUE(XmToggleButtonGetState(toggle(display_options, "Metric")));
  EXPECT_TRUE(XmToggleButtonGetState(toggle(display_options, "DD:MM:SS")));
  click(toggle(display_options, "English"));
  EXPECT_EQ(vog_display_units, 'E');

  choose(16 + 2);
  ADDR velocity = dialog("W", "VOG Velocity Parameters");
  const tXTRIBOX &constant = velocity_list[1];
  EXPECT_EQ(text_of(velocity, constant.n2), "3.28");
  EXPECT_EQ(label_of(item(velocity, constant.n3)), "fps");
  // No basin selected: accumulation and area blank.
  EXPECT_EQ(text_of(velocity, velocity_list[3].n2), "");
  EXPECT_EQ(text_of(velocity, velocity_list[4].n2), "");
  shot_dialog(velocity, "vog_velocity_parameters");
  type(velocity, constant.n2, "3.28");
  type(velocity, velocity_list[9].n2, "500");
  type(velocity, velocity_list[2].n2, "fast");
  const double mean = vog_vel_mean;
  click(button(velocity, 1));
  EXPECT_NEAR(vog_vel_constant, 0.999744, 1e-12);
  EXPECT_DOUBLE_EQ(vog_overland, vog_overland_distance_max);
  EXPECT_DOUBLE_EQ(vog_vel_mean, mean);
  EXPECT_EQ(text_of(velocity, velocity_list[9].n2), "328.08");
  EXPECT_EQ(text_of(velocity, velocity_list[2].n2), "3.28");
  type(velocity, velocity_list[9].n2, "-5");
  click(button(velocity, 1));
  EXPECT_DOUBLE_EQ(vog_overland, 0);

  // Back to metric: the labels and values follow at once.
  click(toggle(display_options, "Metric"));
  EXPECT_EQ(text_of(velocity, constant.n2), "1.00");
  EXPECT_EQ(label_of(item(velocity, constant.n3)), "m/s");

  // Degrees as decimals, kept when the dialog opens again.
  click(toggle(display_options, "Decimal"));
  EXPECT_EQ(vog_display_radix, 10);
  EXPECT_EQ(coord_format.dms, 0);
  click(button(display_options, 1));
  choose(16 + 1);
  EXPECT_TRUE(XmToggleButtonGetState(toggle(display_options, "Decimal")));

  // K-factors.
  choose(16 + 3);
  ADDR kfactors = dialog("W", "Landcover based K-factors");
  EXPECT_EQ(text_of(kfactors, kfactors_list[7].n2), "2.00");
  shot_dialog(kfactors, "vog_kfactors");
  type(kfactors, kfactors_list[1].n2, "0.35");
  click(button(kfactors, 1));
  EXPECT_DOUBLE_EQ(vog_vel_lc[0], 0.35);

  // While a method window is open neither dialog can apply.
  // (The pick as the canvas hands it over: the dialogs cover the map.)
  choose(VOG_MENU_SELECT_MOUSE);
  tDD basin = {vog_test::cell_lon(2), vog_test::cell_lat(2)};
  StdoutCapture picked;
  select_by_mouse_cb(application, nullptr, &basin, nullptr);
  picked.stop();
  ASSERT_EQ(vog_opened_basin_id, 7);
  // The selected basin's accumulation and area show.
  EXPECT_EQ(text_of(velocity, velocity_list[4].n2), "73.50");
  choose(VOG_MENU_SCS);
  ASSERT_TRUE(method_in_use[1]);
  EXPECT_FALSE(XtIsSensitive(button(velocity, 1)));
  EXPECT_FALSE(XtIsSensitive(button(kfactors, 1)));
  vog_end(application, 1);
  EXPECT_TRUE(XtIsSensitive(button(velocity, 1)));
}

TEST_F(VogDialogTest, RasterQueryAnswersEveryClick) {
  start_world();
  if (HasFatalFailure()) return;
  choose(22);
  ADDR d = dialog("W", "Query Raster Layers");
  ASSERT_EQ(query_rasters_dialog_id, d);
  const auto value = [&](int row) { return text_of(d, queras_list[row].n2); };
  EXPECT_EQ(value(1), "");
  // Rasters not configured cannot be used; the basin row can.
  EXPECT_FALSE(XtIsSensitive(item(d, queras_list[3].n1)));
  EXPECT_TRUE(XtIsSensitive(item(d, queras_list[8].n1)));
  EXPECT_TRUE(XtIsSensitive(item(d, queras_list[4].n1)));

  // The map answers while the dialog stands aside (a click on a dialog
  // that covers the cell would not reach the map).
  orven_test::set_aside(shell(d));
  pump();
  click_cell(2, 2);
  EXPECT_TRUE(query_rasters_filled);
  EXPECT_NE(value(1), "");
  EXPECT_NE(value(2).find('E'), std::string::npos) << value(2);
  EXPECT_EQ(value(4), "7");
  EXPECT_EQ(value(8), "0");
  EXPECT_EQ(value(3), "");
  // Every click is answered.
  click_cell(2, 6);
  EXPECT_EQ(value(4), "4");
  EXPECT_EQ(value(8), "2");
  orven_test::bring_back(shell(d));
  pump();
  shot_dialog(d, "vog_query_rasters");
  // Outside the basins and the slopes: only the coordinates.
  tDD outside = {vog_test::cell_lon(8), vog_test::cell_lat(5)};
  query_rasters_cb(application, nullptr, &outside, nullptr);
  EXPECT_EQ(value(4), "");
  EXPECT_EQ(value(8), "");
  EXPECT_NE(value(1), "");

  // The degree format changes the coordinates at once.
  const std::string dms = value(1);
  set_radix_option(application, 1);
  EXPECT_NE(value(1), dms);
  EXPECT_EQ(value(1).find('\''), std::string::npos) << value(1);

  // Closing the layer makes the Basin row unusable; Close ends the queries.
  choose(VOG_MENU_CLOSE_LAYER);
  EXPECT_FALSE(XtIsSensitive(item(d, queras_list[4].n1)));
  click(button(d, 2));
  EXPECT_FALSE(query_rasters_filled);
}

TEST_F(VogDialogTest, FeaturesDrawOneRasterAndChosenLayers) {
  start_world();
  if (HasFatalFailure()) return;
  choose(24);
  ADDR d = dialog("W", "Features");
  // The basin vector drawn at start, States not loaded, the RFCs drawn.
  EXPECT_TRUE(XmToggleButtonGetState(toggle(d, "Basins", 1)));
  EXPECT_FALSE(XtIsSensitive(toggle(d, "States")));
  EXPECT_TRUE(XmToggleButtonGetState(toggle(d, "RFCs")));
  EXPECT_FALSE(XtIsSensitive(toggle(d, "Aspect")));
  EXPECT_TRUE(XtIsSensitive(toggle(d, "Slope")));

  // One raster at a time.
  click(toggle(d, "Slope"));
  EXPECT_EQ(drawn_raster, vog_layer(VOG_SLOPES));
  click(toggle(d, "Basins", 0));
  EXPECT_EQ(drawn_raster, vog_layer(VOG_BASINS));
  EXPECT_TRUE(vog_features[VOG_FEATURE_BASINS_RASTER].drawn);
  shot_dialog(d, "vog_features");
  shot_main("vog_features_map");
  click(toggle(d, "None"));
  EXPECT_EQ(drawn_raster, 0);
  EXPECT_FALSE(vog_features[VOG_FEATURE_BASINS_RASTER].drawn);

  // The RFC outline off, then the vector colours: the first drawn row.
  click(toggle(d, "RFCs"));
  EXPECT_FALSE(vog_features[VOG_FEATURE_RFCS].drawn);
  choose(26);
  ADDR colours = dialog("W", "Vector Colors");
  EXPECT_EQ(selected_vector_layer, VOG_BASINS);
  EXPECT_TRUE(XmToggleButtonGetState(toggle(colours, "Basins")));
  EXPECT_FALSE(XtIsSensitive(toggle(colours, "Lakes")));
  shot_dialog(colours, "vog_vector_colors");
  Widget colour_list = list_below(record_of(colours)->bigform);
  ASSERT_NE(colour_list, nullptr);
  std::vector<std::string> names = orven_test::list_items(colour_list);
  const auto red = std::find(names.begin(), names.end(), "Red");
  ASSERT_NE(red, names.end());
  choose_row(colour_list, static_cast<int>(red - names.begin()) + 1);
  click(button(colours, 1));
  EXPECT_STREQ(get_layer_data(application, vog_layer(VOG_BASINS), "C"), "Red");
  click(button(colours, 2));
  EXPECT_EQ(selected_vector_layer, 0);

  // Closing the basin layer resets its rows.
  choose(VOG_MENU_CLOSE_LAYER);
  EXPECT_FALSE(XmToggleButtonGetState(toggle(d, "Basins", 1)));
  EXPECT_FALSE(XtIsSensitive(toggle(d, "Basins", 1)));
  // With no point layer loaded and no basin layer: no point colours.
  std::string out = choose(27);
  EXPECT_NE(out.find("No Points Available"), std::string::npos) << out;
}

}  // namespace
