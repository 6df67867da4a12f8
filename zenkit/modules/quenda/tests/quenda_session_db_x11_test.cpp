// quenda on the test display against the cluster, in the test's process:
// start-up settings and menu states read from the widgets, the layer files
// through the File menu with titles and engine results, the option dialogs,
// and the questions before unsaved work is lost.
#include "quenda_session.h"

#include <X11/Xatom.h>
#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "demo_region.h"

namespace {

using quenda_test::exit_status;

class QuendaSessionTest : public quenda_test::QuendaSession {
 protected:
  // A screenshot kept beside the build's others, to be looked at.
  void keep_screenshot(Widget shell, const std::string &name) {
    pump(300);
    const std::string shot = orven_test::save_window_png(XtDisplay(shell), XtWindow(shell), name);
    ASSERT_FALSE(shot.empty()) << name;
    mkdir(QUENDA_SHOT_DIR, 0755);
    orven_test::write_file(std::string(QUENDA_SHOT_DIR) + "/" + name + ".png",
                           orven_test::read_file(shot));
  }

  // The texts a window's boxes show, trimmed, in widget order.
  std::vector<std::string> field_texts(Widget shell) {
    std::vector<std::string> shown;
    for (Widget w : widgets(shell, xmTextFieldWidgetClass)) {
      char *text = XmTextFieldGetString(w);
      std::string t = text != nullptr ? text : "";
      XtFree(text);
      t.erase(t.find_last_not_of(' ') + 1);
      t.erase(0, t.find_first_not_of(' '));
      shown.push_back(t);
    }
    return shown;
  }

  // Open Basin GIS Layer ... (row 6 read-only flow, 7 writable) on `layer`.
  void open_basin(int row, const std::string &layer) {
    menu({eFILE, eF_OPEN, row});
    Widget shell = dialog("Open Basin GIS Layer");
    ASSERT_NE(shell, nullptr);
    std::vector<Widget> lists = widgets(shell, xmListWidgetClass);
    ASSERT_EQ(lists.size(), 1u);
    choose(lists[0], layer);
    zenkit_test::click(context_, button(shell, "OK"));
    pump(300);
  }

  // Answers the "Alert Message" that holds `line`.
  void answer(const std::string &line, const std::string &choice) {
    Widget shell = dialog("Alert Message");
    ASSERT_NE(shell, nullptr) << line;
    std::vector<std::string> texts = labels(shell);
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
    screenshot(shell, "quenda_alert");
    Widget b = button(shell, choice);
    ASSERT_NE(b, nullptr) << choice;
    zenkit_test::click(context_, b);
    pump(300);
  }

  bool catalogued(const std::string &layer) {
    return query_value("select count(*) from " + schema() + ".product where layer = '" + layer +
                       "' and status = 1") == "1";
  }
};

const std::set<int> START_GREY = {9,  10, 12, 13, 16, 17, 18, 19, 20, 22,
                                  23, 24, 25, 26, 27, 28, 34, 45, 54};

TEST_F(QuendaSessionTest, StartsOnTheForecastCentreWithTheDefaults) {
  start();
  // Universe and first view: the defaults, then the RFC's object
  EXPECT_EQ(universe(), (std::vector<double>{-125.0, -66.0, 24.0, 55.0}));
  std::vector<double> v = view();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_LT(v[1] - v[0], 1.0) << "not zoomed to the forecast centre";
  EXPECT_LE(v[0], -99.99);
  EXPECT_GE(v[1], -99.90);
  // Radios and settings
  EXPECT_EQ(opts_units_list[2].state, 1);
  EXPECT_EQ(opts_format_list[2].state, 1);
  EXPECT_EQ(coord_format.dms, 1);
  EXPECT_EQ(opts_rescale_list[1].state, 1);
  EXPECT_EQ(opts_legend_list[2].state, 1);
  EXPECT_EQ(opts_delineate_snap[1].state, 1);
  EXPECT_EQ(opts_delineate_move[1].state, 1);
  EXPECT_EQ(major_length, 150);
  EXPECT_TRUE(bSnap && bMove && bRescaleGray);
  EXPECT_EQ(std::string(rfcname), "ABRFC");
  EXPECT_EQ(std::string(major_river_att_table), "world_river_arcs");
  EXPECT_NE(glays[QUENDA_ROW_MAJOR_RIVERS].idx, 0);
  EXPECT_DOUBLE_EQ(dem_no_data_value, -32768);
  // The first focus: States and RFCs shown, the no-layer menu
  EXPECT_EQ(vectors_vu[VECTOR_VU_RFCS].state, 1);
  EXPECT_EQ(grey_items(), START_GREY);
  EXPECT_EQ(title(), "QUENDA");
  EXPECT_EQ(ok_to_close_required, 1);
  screenshot(parent, "quenda_start");
}

TEST_F(QuendaSessionTest, KeysSetTheRadios) {
  start(
      "UNITS = english\nRADIX = 10\nLEGEND = SHOW\nRESCALE = No\nSNAP = no\nMOVE = N\n"
      "MAJORLENGTH = 0\nMINX = -101\nMAXX = -99\nMINY = 39\nMAXY = 41\n");
  EXPECT_EQ(opts_units_list[1].state, 1);
  EXPECT_EQ(opts_format_list[1].state, 1);
  EXPECT_EQ(coord_format.dms, 0);
  EXPECT_EQ(opts_legend_list[1].state, 1);
  EXPECT_EQ(opts_rescale_list[2].state, 1);
  EXPECT_EQ(opts_delineate_snap[2].state, 1);
  EXPECT_EQ(opts_delineate_move[2].state, 1);
  EXPECT_FALSE(bSnap || bMove || bRescaleGray);
  EXPECT_EQ(major_length, 0);
  EXPECT_EQ(
      static_cast<char>(reinterpret_cast<intptr_t>(get_application_info(application, "UNITS"))),
      'E');
  EXPECT_STREQ(get_viewer_info(application, "LEGEND"), "Y");
  EXPECT_EQ(universe(), (std::vector<double>{-101.0, -99.0, 39.0, 41.0}));
}

// A start that leaves the program without basin layers says why over the
// main window (a user started from the launcher sees no standard output).
class QuendaCrippledStart : public QuendaSessionTest {
 protected:
  // Started with the configuration line `dropped` taken out.
  // What the box said; a screenshot of it kept under `shot` when given.
  std::string start_without(const std::string &dropped, const std::string &reason,
                            const std::string &instead = "", const char *shot = nullptr) {
    {
      orven_test::StdoutCapture capture;
      start(instead, dropped);
      capture.stop();
    }
    if (shot != nullptr) {
      Widget box = nullptr;
      pump_until([&] {
        for (Widget w : widgets(parent, xmMessageBoxWidgetClass))
          if (orven_test::is_viewable(XtParent(w))) box = w;
        return box != nullptr;
      });
      if (box != nullptr) keep_screenshot(XtParent(box), shot);
    }
    std::string shown = error_message();
    EXPECT_NE(shown.find(reason), std::string::npos) << shown;
    EXPECT_NE(shown.find("Basin layers cannot be made or opened without"), std::string::npos)
        << shown;
    std::set<int> grey = grey_items();
    for (int row : {eF_NEW, eF_OPEN, eF_SAVEAS}) EXPECT_TRUE(grey.count(row)) << row;
    EXPECT_EQ(ok_to_close_required, 0);
    return shown;
  }
};

TEST_F(QuendaCrippledStart, WithoutRiversTheKeyIsNamedOverTheWindow) {
  start_without("RIVERS = world_rivers\n", "Configuration key RIVERS is missing");
}

TEST_F(QuendaCrippledStart, WithoutAnElevationLayerTheLayersAreNamedOverTheWindow) {
  start_without("ELEVATION = world_dem\n",
                "The required GIS layers (RFCS, ELEVATION, FLOWDIRECTION, ACCUMULATION, SLOPE and "
                "ASPECT) could not be opened");
}

// A layer misspelt in the configuration is named over the window, not only
// at the terminal.
TEST_F(QuendaCrippledStart, AMisspeltLayerIsNamedOverTheWindow) {
  const std::string shown =
      start_without("ELEVATION = world_dem\n", "GIS layer world_dme not found",
                    "ELEVATION = world_dme\n", "quenda_misspelt_layer");
  // In its place: after the layers, before what cannot be done without them
  const size_t layers = shown.find("could not be opened"),
               named = shown.find("GIS layer world_dme not found"),
               without = shown.find("Basin layers cannot be made");
  EXPECT_TRUE(layers < named && named < without) << shown;
}

// The title bar's close answers each dialog as its Cancel (or Close, or No)
// does: the menus are as before the dialog, and it can be opened again.
TEST_F(QuendaSessionTest, TheWindowManagersCloseActsAsCancel) {
  start();
  // Whether a dialog of that title shows; by title, since a closed dialog
  // may have been released.
  auto showing = [this](const std::string &title) {
    for (Widget w : widgets(parent, xmDialogShellWidgetClass)) {
      char *text = nullptr;
      XtVaGetValues(w, XmNtitle, &text, NULL);
      if (text != nullptr && title == text && orven_test::is_viewable(w)) return true;
    }
    return false;
  };
  auto close_by_title_bar = [&](Widget shell, const std::string &title) {
    zenkit_test::send_close(display_, XtWindow(shell));
    pump_until([&] { return !showing(title); });
    EXPECT_FALSE(showing(title)) << title;
  };
  struct family {
    std::vector<int> rows;
    const char *title;
  };
  const family families[] = {
      {{eFILE, eF_OPEN, eF_OPENF}, "Open Flow Direction GIS Layer"},
      {{eFILE, eF_OPEN, eF_OPENBO}, "Open Basin GIS Layer"},
      {{eOPTS, eO_DELIN}, "Delineate Options"},
      {{eOPTS, eO_DISPLAY}, "Display Options"},
      {{eOPTS, eO_PARAM}, "Parameters"},
      {{eQUER, eQ_RASTER}, "Query Raster Layers"},
      {{eVIEW, eV_FEATURES}, "Features"},
  };
  for (const family &f : families) {
    for (int round = 0; round < 2; ++round) {
      if (f.rows.size() == 3)
        menu({f.rows[0], f.rows[1], f.rows[2]});
      else
        menu({f.rows[0], f.rows[1]});
      Widget shell = dialog(f.title);
      ASSERT_NE(shell, nullptr) << f.title << " round " << round;
      if (round == 0) screenshot(shell, std::string("quenda_wm_close_") + f.title);
      close_by_title_bar(shell, f.title);
      EXPECT_EQ(grey_items(), START_GREY) << f.title << " round " << round;
    }
  }
  // With a layer open: the Save-As dialog, and the question before losing
  // work, whose close is its No.
  open_flow("world_flow");
  const std::set<int> flow_open = grey_items();
  menu({eFILE, eF_SAVEAS, eF_SFLOW});
  Widget save = dialog(" Save the Flow Layer ");
  ASSERT_NE(save, nullptr);
  close_by_title_bar(save, " Save the Flow Layer ");
  EXPECT_EQ(grey_items(), flow_open);
  flow_changes_not_saved = 1;
  menu({eFILE, eF_CLOSE});
  Widget question = dialog("Alert Message");
  ASSERT_NE(question, nullptr);
  close_by_title_bar(question, "Alert Message");
  EXPECT_EQ(ok_to_close_flow, 1);
  EXPECT_EQ(grey_items(), flow_open);
  flow_changes_not_saved = 0;
}

TEST_F(QuendaSessionTest, LayerFilesThroughTheFileMenu) {
  start();
  // Open Flow: writable, its working copy made
  open_flow("world_flow");
  EXPECT_EQ(title(), "QUENDA:  world_flow  ");
  EXPECT_EQ(write_flow, 2);
  struct stat info;
  EXPECT_EQ(stat(flow_header_path, &info), 0) << flow_header_path;
  std::set<int> grey = grey_items();
  EXPECT_TRUE(grey.count(eF_OPENF));
  for (int row : {eF_CLOSE, eF_SFLOW, eE_DEFINE, eE_UNDEFINE}) EXPECT_FALSE(grey.count(row)) << row;

  // New: on the open flow layer at once, the title saying it is writable
  // (before, "(read only)" though flow edits and Save As worked)
  menu({eFILE, eF_NEW, eF_NEWBO});
  pump_until([] { return ok_to_close_basin != 0; });
  EXPECT_EQ(title(), "QUENDA:   world_flow,  Untitled ");
  grey = grey_items();
  for (int row : {eF_NEW, eF_OPEN, eF_OPENF}) EXPECT_TRUE(grey.count(row)) << row;
  for (int row : {eF_SBASIN, eD_POINTM, eD_BATCH, eE_MODIFY, eQ_BASIN, eZ_TOBASIN})
    EXPECT_FALSE(grey.count(row)) << row;
  EXPECT_EQ(stat(basin_header_path, &info), 0) << basin_header_path;
  EXPECT_EQ(vectors_vu[VECTOR_VU_BASINS].state, 1);
  screenshot(parent, "quenda_new_basin");

  // SaveAs: typed names, the table in lower case
  menu({eFILE, eF_SAVEAS, eF_SBASIN});
  Widget shell = dialog(" Save the Basin Layer ");
  ASSERT_NE(shell, nullptr);
  std::vector<Widget> fields = widgets(shell, xmTextFieldWidgetClass);
  ASSERT_EQ(fields.size(), 3u);
  // A refused name keeps the dialog open with all that was typed.
  // (Set directly: the test's typing has no blank key.)
  XmTextFieldSetString(fields[0], const_cast<char *>("my basins"));
  type_into(fields[1], "journey_basins");
  type_into(fields[2], "Journey_Table");
  std::string refusal;
  {
    orven_test::StdoutCapture capture;
    zenkit_test::click(context_, button(shell, "Save"));
    pump(400);
    refusal = capture.stop();
  }
  EXPECT_NE(refusal.find("File name contains blanks"), std::string::npos) << refusal;
  pump();
  EXPECT_TRUE(orven_test::is_viewable(shell));
  const char *const typed[] = {"my basins", "journey_basins", "Journey_Table"};
  for (int i = 0; i < 3; ++i) {
    char *text = XmTextFieldGetString(fields[i]);
    EXPECT_STREQ(text, typed[i]);
    XtFree(text);
  }
  EXPECT_FALSE(catalogued("journey_basins"));
  screenshot(shell, "quenda_save_basin_refused");
  type_into(fields[0], "journey");
  screenshot(shell, "quenda_save_basin");
  zenkit_test::click(context_, button(shell, "Save"));
  pump_until([this] { return catalogued("journey_basins"); });
  EXPECT_TRUE(catalogued("journey_basins"));
  // Saved, the dialog goes.
  pump_until([&] { return !orven_test::is_viewable(shell); });
  EXPECT_FALSE(orven_test::is_viewable(shell));
  EXPECT_EQ(query_value("select count(*) from information_schema.tables where table_schema = '" +
                        schema() + "' and table_name = 'journey_table'"),
            "1");
  EXPECT_EQ(std::string(open_basin_name), "journey_basins");
  EXPECT_EQ(std::string(open_basin_table), "journey_table");
  EXPECT_EQ(title(), "QUENDA:   world_flow,  journey_basins");
  EXPECT_FALSE(grey_items().count(eF_SAVE));

  // Close: nothing unsaved, no question
  menu({eFILE, eF_CLOSE});
  pump_until([] { return ok_to_close_flow == 0; });
  EXPECT_EQ(title(), "QUENDA");
  EXPECT_EQ(ok_to_close_basin, 0);
  EXPECT_EQ(std::string(open_flow_name), "");
  grey = grey_items();
  for (int row : {eF_NEW, eF_OPEN, eF_OPENF}) EXPECT_FALSE(grey.count(row)) << row;
  for (int row : {eF_CLOSE, eF_SAVE, eF_SBASIN, eF_SFLOW, eD_POINTM, eQ_BASIN})
    EXPECT_TRUE(grey.count(row)) << row;

  // Open Basin only: its flow layer opened read-only with it
  open_basin(eF_OPENBO, "journey_basins");
  pump_until([] { return ok_to_close_basin != 0; });
  EXPECT_EQ(title(), "QUENDA:   world_flow (read only),  journey_basins");
  EXPECT_EQ(write_flow, 0);
  EXPECT_EQ(ok_to_close_flow, 1);
  EXPECT_EQ(std::string(open_basin_table), "journey_table");
  EXPECT_FALSE(grey_items().count(eZ_TOBASIN));
}

TEST_F(QuendaSessionTest, OpenDialogWithoutChoiceSaysSo) {
  start();
  menu({eFILE, eF_OPEN, eF_OPENF});
  Widget shell = dialog("Open Flow Direction GIS Layer");
  ASSERT_NE(shell, nullptr);
  EXPECT_TRUE(grey_items().count(eF_OPENF));
  zenkit_test::click(context_, button(shell, "OK"));
  pump(300);
  EXPECT_TRUE(orven_test::is_viewable(shell)) << "the dialog stays";
  EXPECT_EQ(ok_to_close_flow, 0);
}

// The Query Opened Basin Layer panel goes with the layer it queries: after
// File > Close a click on the map asks nothing of the closed layer's files
// (no error dialog), and the panel opened on the next layer shows no basin
// of the closed one.
TEST_F(QuendaSessionTest, TheBasinQueryPanelGoesWithTheClosedLayer) {
  write_basin_layer("stored_basins", "stored_table", {{1, 0, 2, 2, 5, 5, 39.965, -99.965}}, false);
  start();
  // The texts the panel's boxes show, the one of the basin's name among them
  auto texts = [this](Widget shell) {
    std::string shown;
    for (const std::string &t : field_texts(shell)) shown += "[" + t + "]";
    return shown;
  };
  auto shows = [&](Widget shell, const std::string &text) {
    return texts(shell).find("[" + text + "]") != std::string::npos;
  };
  auto error_dialogs = [this] {
    int count = 0;
    for (Widget w : widgets(parent, xmMessageBoxWidgetClass)) {
      unsigned char type = 0;
      XtVaGetValues(w, XmNdialogType, &type, NULL);
      if (type == XmDIALOG_ERROR && orven_test::is_viewable(XtParent(w))) ++count;
    }
    return count;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    open_basin(eF_OPENBO, "stored_basins");
    ASSERT_TRUE(pump_until([] { return ok_to_close_basin != 0; }));
    menu({eQUER, eQ_BASIN});
    Widget panel = dialog("Query Basin Attributes");
    ASSERT_NE(panel, nullptr);
    move_aside(panel);
    // Opened again on a layer: nothing of the layer closed before
    EXPECT_FALSE(shows(panel, "B1"));
    click_map(-99.965, 39.965);
    EXPECT_TRUE(pump_until([&] { return shows(panel, "B1"); })) << texts(panel);
    keep_screenshot(panel, "quenda_basin_query");

    menu({eFILE, eF_CLOSE});
    ASSERT_TRUE(pump_until([] { return ok_to_close_flow == 0; }));
    EXPECT_TRUE(pump_until([&] { return !orven_test::is_viewable(panel); }));
    {
      orven_test::StdoutCapture capture;
      click_map(-99.965, 39.965);
      pump(500);
      const std::string out = capture.stop();
      EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    }
    EXPECT_EQ(error_dialogs(), 0);
    keep_screenshot(parent, "quenda_basin_query_closed");
  }
}

TEST_F(QuendaSessionTest, BasinOnAnotherFlowLayerAsksBeforeDroppingFlowEdits) {
  write_layer(basin_test::WORLD_FLOW, "other_flow");
  write_basin_layer("stored_basins", "stored_table", {{1, 0, 2, 2, 5, 5, 39.95, -99.95}}, false);
  start();
  open_flow("other_flow");
  ASSERT_EQ(std::string(open_flow_name), "other_flow");
  // An unsaved flow edit would go with the flow layer: asked first.
  flow_changes_not_saved = 1;
  open_basin(eF_OPENBFD, "stored_basins");
  answer("Close and Discard All Changes ? ", "No");
  EXPECT_EQ(std::string(open_flow_name), "other_flow");
  EXPECT_EQ(ok_to_close_basin, 0);
  EXPECT_EQ(flow_changes_not_saved, 1);

  open_basin(eF_OPENBFD, "stored_basins");
  answer("Close and Discard All Changes ? ", "Yes");
  pump_until([] { return ok_to_close_basin != 0; });
  EXPECT_EQ(std::string(open_flow_name), "world_flow");
  EXPECT_EQ(write_flow, 2);
  EXPECT_EQ(title(), "QUENDA:   world_flow,  stored_basins");
}

// A picture of a dialog kept beside the build for a look.
void keep_picture(Widget shell, const std::string &name) {
  const std::string path = orven_test::save_window_png(XtDisplay(shell), XtWindow(shell), name);
  ASSERT_FALSE(path.empty()) << name;
  mkdir(QUENDA_SHOT_DIR, 0755);
  orven_test::write_file(std::string(QUENDA_SHOT_DIR) + "/" + name + ".png",
                         orven_test::read_file(path));
}

TEST_F(QuendaSessionTest, SaveAndSaveAsOfTheFlowLayer) {
  write_basin_layer("stored_basins", "stored_table", {{1, 0, 2, 2, 5, 5, 39.95, -99.95}}, false);
  start();
  open_basin(eF_OPENBFD, "stored_basins");
  pump_until([] { return ok_to_close_basin != 0; });
  // Flow edits may not be saved in place before a SaveAs of the flow layer
  flow_changes_not_saved = 1;
  menu_changed();
  menu({eFILE, eF_SAVE});
  answer("Must save flow direction layer", "OK");
  EXPECT_EQ(flow_changes_not_saved, 1);

  // A Save As of the basin layer over them says in a user's words what to
  // save first, instead of the engine's "Programmer did not ensure flow
  // direction GIS layer saved"; its dialog stays with what was typed.
  Widget basin_as = save_as_typed(eF_SBASIN, " Save the Basin Layer ",
                                  {"basins_copy", "basins_copy", "basins_copy_table"});
  ASSERT_NE(basin_as, nullptr);
  {
    orven_test::StdoutCapture capture;
    zenkit_test::click(context_, button(basin_as, "Save"));
    pump(300);
    Widget alert = dialog("Alert Message");
    ASSERT_NE(alert, nullptr);
    keep_picture(alert, "quenda_save_flow_first");
    answer("Save them first with File - SaveAs - SaveAs Flow Direction GIS Layer...,", "OK");
    const std::string out = capture.stop();
    EXPECT_EQ(out.find("Programmer did not ensure"), std::string::npos) << out;
  }
  EXPECT_FALSE(catalogued("basins_copy"));
  EXPECT_TRUE(orven_test::is_viewable(basin_as)) << "the dialog stays";

  menu({eFILE, eF_SAVEAS, eF_SFLOW});
  Widget shell = dialog(" Save the Flow Layer ");
  ASSERT_NE(shell, nullptr);
  std::vector<Widget> fields = widgets(shell, xmTextFieldWidgetClass);
  ASSERT_EQ(fields.size(), 2u);
  char *shown = XmTextFieldGetString(fields[1]);
  EXPECT_STREQ(shown, "world_flow");
  XtFree(shown);
  type_into(fields[0], "flow_copy");
  type_into(fields[1], "flow_copy");
  zenkit_test::click(context_, button(shell, "Save"));
  pump_until([this] { return catalogued("flow_copy"); });
  EXPECT_TRUE(catalogued("flow_copy"));
  EXPECT_EQ(did_saveas_flow, 1);
  EXPECT_EQ(title(), "QUENDA:   flow_copy,  stored_basins");

  // The flow layer saved, the same Save As goes through.
  ASSERT_EQ(flow_changes_not_saved, 0);
  zenkit_test::click(context_, button(basin_as, "Save"));
  pump_until([this] { return catalogued("basins_copy"); });
  EXPECT_TRUE(catalogued("basins_copy"));
  EXPECT_EQ(title(), "QUENDA:   flow_copy,  basins_copy");

  // Save writes the basin changes and lists its notes
  basin_changes_not_saved = 1;
  flow_changes_not_saved = 0;
  menu({eFILE, eF_SAVE});
  Widget notes = dialog("Alert Message");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(widgets(notes, xmListWidgetClass).size(), 1u);
  EXPECT_EQ(basin_changes_not_saved, 0);
  zenkit_test::click(context_, button(notes, "OK"));
}

// The save's notes run wider than the list is made ("!!! Hydrographs for
// reattributed basins require special attention !!!"): the window opens
// wide enough to show them whole, and may be widened further, the list
// widening with it.
TEST_F(QuendaSessionTest, SaveNotesListWidensWithItsWindow) {
  write_basin_layer("stored_basins", "stored_table", {{1, 0, 2, 2, 5, 5, 39.95, -99.95}}, false);
  start();
  open_basin(eF_OPENBFD, "stored_basins");
  pump_until([] { return ok_to_close_basin != 0; });
  // A basin layer is saved on a flow layer of its own.
  Widget save_as = save_as_typed(eF_SFLOW, " Save the Flow Layer ", {"flow_copy", "flow_copy"});
  ASSERT_NE(save_as, nullptr);
  zenkit_test::click(context_, button(save_as, "Save"));
  pump_until([this] { return catalogued("flow_copy"); });
  ASSERT_TRUE(catalogued("flow_copy"));
  basin_changes_not_saved = 1;
  flow_changes_not_saved = 0;
  menu({eFILE, eF_SAVE});
  Widget notes = dialog("Alert Message");
  ASSERT_NE(notes, nullptr);
  std::vector<Widget> lists = widgets(notes, xmListWidgetClass);
  ASSERT_EQ(lists.size(), 1u);
  Widget scrolled = XtParent(lists[0]);
  Widget bar = nullptr;
  XtVaGetValues(scrolled, XmNhorizontalScrollBar, &bar, NULL);
  ASSERT_NE(bar, nullptr);
  // The part of the widest line that the list shows, as its scroll bar says.
  auto shown_share = [&] {
    int minimum = 0, maximum = 0, slider = 0;
    XtVaGetValues(bar, XmNminimum, &minimum, XmNmaximum, &maximum, XmNsliderSize, &slider, NULL);
    return maximum > minimum ? static_cast<double>(slider) / (maximum - minimum) : 0.0;
  };
  auto width_of = [](Widget w) {
    Dimension width = 0;
    XtVaGetValues(w, XmNwidth, &width, NULL);
    return static_cast<int>(width);
  };
  pump(300);
  keep_picture(notes, "quenda_save_notes");
  const int list_before = width_of(scrolled), window_before = width_of(notes);
  EXPECT_DOUBLE_EQ(shown_share(), 1.0) << "the alert opens with its notes cut off";

  // The window manager lets the user resize it.
  Display *display = XtDisplay(notes);
  Atom allowed = XInternAtom(display, "_NET_WM_ALLOWED_ACTIONS", False);
  Atom resize = XInternAtom(display, "_NET_WM_ACTION_RESIZE", False);
  bool resizable = false;
  pump_until([&] {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, XtWindow(notes), allowed, 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      const Atom *actions = reinterpret_cast<const Atom *>(data);
      for (unsigned long k = 0; k < count; ++k) resizable = resizable || actions[k] == resize;
      XFree(data);
    }
    return resizable;
  });
  EXPECT_TRUE(resizable) << "the window manager offers no resize";

  // Widened as a pager or a drag on the frame asks the window manager to.
  const int wider = window_before + 400;
  XEvent ask{};
  ask.xclient.type = ClientMessage;
  ask.xclient.window = XtWindow(notes);
  ask.xclient.message_type = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
  ask.xclient.format = 32;
  ask.xclient.data.l[0] = (1 << 10) | (2 << 12);  // the width, from a user's tool
  ask.xclient.data.l[3] = wider;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &ask);
  XFlush(display);
  EXPECT_TRUE(pump_until([&] { return width_of(scrolled) > list_before + 300; }))
      << width_of(notes) << " " << width_of(scrolled);
  pump(300);
  keep_picture(notes, "quenda_save_notes_wider");
  EXPECT_NEAR(width_of(scrolled) - list_before, width_of(notes) - window_before, 2);
  EXPECT_DOUBLE_EQ(shown_share(), 1.0) << "the alert is still cut off";
  zenkit_test::click(context_, button(notes, "OK"));
  pump(300);
}

TEST_F(QuendaSessionTest, CloseAsksForBasinAndFlowChanges) {
  start();
  open_flow("world_flow");
  menu({eFILE, eF_NEW, eF_NEWBFD});
  pump_until([] { return ok_to_close_basin != 0; });
  for (bool basin_change : {true, false}) {
    basin_changes_not_saved = basin_change ? 1 : 0;
    flow_changes_not_saved = basin_change ? 0 : 1;
    menu({eFILE, eF_CLOSE});
    answer("Close and Discard All Changes ? ", "No");
    EXPECT_EQ(ok_to_close_basin, 1) << basin_change;
    EXPECT_EQ(ok_to_close_flow, 1) << basin_change;
  }
  menu({eFILE, eF_CLOSE});
  answer("Close and Discard All Changes ? ", "Yes");
  pump_until([] { return ok_to_close_flow == 0; });
  EXPECT_EQ(ok_to_close_basin, 0);
  EXPECT_EQ(title(), "QUENDA");
}

TEST_F(QuendaSessionTest, ExitAsksWhenWorkIsUnsaved) {
  start();
  open_flow("world_flow");
  basin_changes_not_saved = 1;
  menu({eFILE, eF_EXIT});
  answer("Session has not been saved !", "No");
  EXPECT_EQ(exit_status, -1);
  EXPECT_EQ(ok_to_close_flow, 1);
  menu({eFILE, eF_EXIT});
  answer("Do you want to QUIT anyway ?", "Yes");
  EXPECT_EQ(exit_status, 0);
  EXPECT_EQ(application, nullptr);
}

// The window manager's close reaches the callback with "X"; the toolkit
// ends the process once it returns, so the callback runs the events itself
// until the question is answered.  The test calls it as the toolkit does and
// stands in for that loop, keeping the events to itself.
TEST_F(QuendaSessionTest, WindowManagerCloseAsksWhenWorkIsUnsaved) {
  start();
  static int held = 0;  // returns to the toolkit held back with the question open
  held = 0;
  quenda_keep_running = [] {
    if (exit_status == -1) ++held;
  };
  open_flow("world_flow");
  flow_changes_not_saved = 1;
  static char close[] = "X";
  maincb(application, close, nullptr, nullptr);
  EXPECT_EQ(held, 1) << "the toolkit would end the process before the answer";
  answer("Session has not been saved !", "No");
  EXPECT_EQ(exit_status, -1);
  EXPECT_EQ(ok_to_close_flow, 1);
  maincb(application, close, nullptr, nullptr);
  answer("Session has not been saved !", "Yes");
  EXPECT_EQ(exit_status, 0);
  EXPECT_EQ(ok_to_close_flow, 0);
}

TEST_F(QuendaSessionTest, ExitFindsTemporaryFiles) {
  start();
  std::string vector_dir = data_root() + "/data/basin/vector";
  ASSERT_EQ(system(("mkdir -p " + vector_dir).c_str()), 0);
  orven_test::write_file(vector_dir + "/Tmp12345.tmp", "left behind");
  menu({eFILE, eF_EXIT});
  Widget shell = dialog("Alert Message");
  ASSERT_NE(shell, nullptr);
  std::vector<std::string> texts = labels(shell);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Temporary Data Files Found !"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Please See Help - Temporary Files"),
            texts.end());
  EXPECT_EQ(exit_status, -1);
  screenshot(shell, "quenda_temporary_files");
  zenkit_test::click(context_, button(shell, "Close"));
  EXPECT_EQ(exit_status, 0);
  // Nothing was written in the working directory.
  struct stat info;
  EXPECT_NE(stat("nul1", &info), 0);
  EXPECT_NE(stat("nul2", &info), 0);
}

TEST_F(QuendaSessionTest, ExitWithoutTheBasinDataRootEnds) {
  start();
  unsetenv("ORVEN_BASIN_DATA");
  menu({eFILE, eF_EXIT});
  EXPECT_EQ(exit_status, 0);
}

TEST_F(QuendaSessionTest, ParametersInEnglishUnits) {
  start("UNITS = English\n");
  menu({eOPTS, eO_PARAM});
  Widget shell = dialog("Parameters");
  ASSERT_NE(shell, nullptr);
  std::vector<Widget> fields = widgets(shell, xmTextFieldWidgetClass);
  ASSERT_EQ(fields.size(), 2u);
  auto text = [](Widget w) {
    char *value = XmTextFieldGetString(w);
    std::string result = value != nullptr ? value : "";
    XtFree(value);
    return result;
  };
  EXPECT_EQ(text(fields[0]), "4");
  EXPECT_EQ(text(fields[1]), "93");
  std::vector<std::string> texts = labels(shell);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "mi"), texts.end());
  screenshot(shell, "quenda_parameters");
  type_into(fields[1], "100");
  zenkit_test::click(context_, button(shell, "Apply"));
  EXPECT_EQ(major_length, 161);
  type_into(fields[1], "-5");
  zenkit_test::click(context_, button(shell, "Apply"));
  EXPECT_EQ(major_length, 0);
  EXPECT_EQ(text(fields[1]), "0");
  EXPECT_TRUE(orven_test::is_viewable(shell)) << "Apply keeps the dialog";

  // Metric units relabel the length and show it in km
  major_length = 150;
  menu({eOPTS, eO_DISPLAY});
  Widget display = dialog("Display Options");
  ASSERT_NE(display, nullptr);
  screenshot(display, "quenda_display_options");
  std::vector<Widget> toggles = widgets(display, xmToggleButtonWidgetClass);
  ASSERT_EQ(toggles.size(), 8u);
  zenkit_test::click(context_, toggles[1]);  // Metric
  EXPECT_EQ(opts_units_list[2].state, 1);
  EXPECT_EQ(text(fields[1]), "150");
  texts = labels(shell);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "km"), texts.end());
}

// The Query Raster Layers dialog stays open across File > Close, picking
// on (it reads the required rasters, which stay open), but what it showed
// of the closed layers goes with them: its Basin ID and Flow Direction
// boxes are emptied (before, they showed the closed layer's basin and flow
// code until the next pick).
TEST_F(QuendaSessionTest, TheRasterQueryForgetsTheClosedLayers) {
  write_basin_layer("stored_basins", "stored_table", {{1, 0, 2, 2, 5, 5, 39.965, -99.965}}, false);
  start();
  auto texts = [this](Widget shell) { return field_texts(shell); };
  open_basin(eF_OPENBO, "stored_basins");
  ASSERT_TRUE(pump_until([] { return ok_to_close_basin != 0; }));
  menu({eQUER, eQ_RASTER});
  Widget panel = dialog("Query Raster Layers");
  ASSERT_NE(panel, nullptr);
  move_aside(panel);
  click_map(-99.965, 39.965);
  std::vector<std::string> before;
  EXPECT_TRUE(pump_until([&] {
    before = texts(panel);
    return std::find(before.begin(), before.end(), "1") != before.end();
  })) << testing::PrintToString(texts(panel));
  keep_screenshot(panel, "quenda_raster_query");

  menu({eFILE, eF_CLOSE});
  ASSERT_TRUE(pump_until([] { return ok_to_close_flow == 0; }));
  pump(300);
  const std::vector<std::string> after = texts(panel);
  EXPECT_TRUE(orven_test::is_viewable(panel));
  // The basin's box emptied, the terrain's as they were (this world's
  // flow layer names no directions, so its box was empty already)
  std::vector<std::string> expected = before;
  std::replace(expected.begin(), expected.end(), std::string("1"), std::string());
  EXPECT_EQ(after, expected);
  keep_screenshot(panel, "quenda_raster_query_closed");
}

// Opening a basin layer as a user does, with what is no file of the
// system's standing at the names it keeps beside the layer: a fifo at the
// save record's name, another layer's file at a staged header's name (that
// layer's header names it), a link at a partial record of flow codes left
// by a process that has gone.  The layer opens without waiting on the
// fifo; each is kept as it stood, named in a note, and the other layer's
// file keeps its bytes.
TEST_F(QuendaSessionTest, OpenKeepsWhatStandsAtTheNamesBesideABasinLayer) {
  write_basin_layer("stored_basins", "stored_table", {{1, 0, 2, 2, 5, 5, 39.95, -99.95}}, false);
  const std::string header = data_file("stored_basins.hdr");
  const std::string other_header = data_file("other_layer.hdr");
  const std::string staged = header + ".saving";
  const std::string record = header + ".switch";
  const std::string part = header + ".codes.999999.part";
  const std::string bytes = "bytes of another layer\n";
  ASSERT_TRUE(orven_test::write_test_raster(other_header, 4, 5));
  ASSERT_TRUE(orven_test::edit_raster_header(other_header, [&](raster_header *h) {
    free(h->projection_file);
    h->projection_file = strdup(staged.c_str());
  }));
  ASSERT_GT(register_layer(0, "other_layer", other_header), 0);
  orven_test::write_file(staged, bytes);
  ASSERT_EQ(mkfifo(record.c_str(), 0664), 0);
  ASSERT_EQ(symlink(other_header.c_str(), part.c_str()), 0);
  const std::string stood[] = {orven_test::what_stands_at(record),
                               orven_test::what_stands_at(staged),
                               orven_test::what_stands_at(part)};
  start();
  std::string out;
  {
    orven_test::StdoutCapture capture;
    alarm(120);  // a fifo waited on ends the test, not the run
    open_basin(eF_OPENBFD, "stored_basins");
    const bool opened = pump_until([] { return ok_to_close_basin != 0; });
    alarm(0);
    out = capture.stop();
    ASSERT_TRUE(opened) << out;
  }
  EXPECT_EQ(title(), "QUENDA:   world_flow,  stored_basins") << out;
  keep_picture(parent, "quenda_open_beside_side_files");
  EXPECT_EQ(orven_test::what_stands_at(record), stood[0]);
  EXPECT_EQ(orven_test::what_stands_at(staged), stood[1]);
  EXPECT_EQ(orven_test::what_stands_at(part), stood[2]);
  EXPECT_EQ(orven_test::read_file(staged), bytes);
  EXPECT_NE(out.find("File " + record + " is kept: it is a fifo"), std::string::npos) << out;
  EXPECT_NE(out.find("File " + staged + " is named by GIS layer \"other_layer\" too and is kept"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("File " + part + " is kept: it is a symbolic link"), std::string::npos) << out;
  EXPECT_TRUE(catalogued("stored_basins"));
}

TEST_F(QuendaSessionTest, DelineateOptionsSetTheFlags) {
  start();
  menu({eOPTS, eO_DELIN});
  Widget shell = dialog("Delineate Options");
  ASSERT_NE(shell, nullptr);
  screenshot(shell, "quenda_delineate_options");
  std::vector<Widget> toggles = widgets(shell, xmToggleButtonWidgetClass);
  ASSERT_EQ(toggles.size(), 4u);
  zenkit_test::click(context_, toggles[1]);
  EXPECT_FALSE(bSnap);
  zenkit_test::click(context_, toggles[3]);
  EXPECT_FALSE(bMove);
  zenkit_test::click(context_, toggles[0]);
  EXPECT_TRUE(bSnap);
}

TEST_F(QuendaSessionTest, AboutBoxShowsTheIdentity) {
  start();
  menu({eHELP, eH_ABOUT});
  Widget shell = dialog("About QUENDA");
  ASSERT_NE(shell, nullptr) << "no About box";
  Widget message = orven_test::find_widget(shell, "Message");
  ASSERT_NE(message, nullptr);
  screenshot(XtParent(message), "quenda_about");
  std::string text = text_of(message);
  EXPECT_NE(text.find("QUENDA "), std::string::npos) << text;
  EXPECT_NE(text.find("Version 3.23"), std::string::npos) << text;
  EXPECT_NE(text.find("Jan 14, 2011"), std::string::npos) << text;
}

// What a new user does on the demonstration region: the installed
// configuration, its flow-direction layer opened writable, a new basin layer
// saved under a new name, closed, and out.
TEST_F(QuendaSessionTest, NewUserOnTheDemonstrationRegion) {
  demo_region_settings settings;
  start_on_demonstration_region(&settings);
  EXPECT_EQ(ok_to_close_required, 1);
  EXPECT_EQ(title(), "QUENDA");
  screenshot(parent, "quenda_demonstration_region");

  open_flow(settings.flow);
  EXPECT_EQ(title(), "QUENDA:  " + settings.flow + "  ");
  EXPECT_EQ(write_flow, 2);
  menu({eFILE, eF_NEW, eF_NEWBFD});
  pump_until([] { return ok_to_close_basin != 0; });
  EXPECT_EQ(title(), "QUENDA:   " + settings.flow + ",  Untitled ");

  Widget shell = save_as_typed(eF_SBASIN, " Save the Basin Layer ",
                               {"my_basins", "my_basins", "my_basin_table"});
  ASSERT_NE(shell, nullptr);
  zenkit_test::click(context_, button(shell, "Save"));
  pump_until([this] { return catalogued("my_basins"); });
  EXPECT_TRUE(catalogued("my_basins"));
  EXPECT_EQ(title(), "QUENDA:   " + settings.flow + ",  my_basins");
  screenshot(parent, "quenda_demonstration_saved");

  menu({eFILE, eF_CLOSE});
  pump_until([] { return ok_to_close_flow == 0; });
  EXPECT_EQ(title(), "QUENDA");
  menu({eFILE, eF_EXIT});
  EXPECT_EQ(exit_status, 0);
}

}  // namespace
