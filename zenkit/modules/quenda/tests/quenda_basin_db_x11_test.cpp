// quenda's basin work on the test display against the cluster: the basin
// dialog with typed and picked discharge points, its refusals, snapping,
// the zone warnings, the attribute update, removal from the list and from
// a pick, and the faults the engine's state must survive.
#include "quenda_session.h"

#include <Xm/MessageB.h>
#include <Xm/Scale.h>
#include <Xm/Text.h>

#include <cmath>

namespace {

// The world's cells are 0.01 degrees from (-100, 40).  Column 3's cell in
// row 5 is the outlet of that column's cells of rows 2 to 5.
const double COLUMN3_LON = -99.965, ROW5_LAT = 39.945;

std::string trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class QuendaBasinTest : public quenda_test::QuendaSession {
 protected:
  // A flow layer whose basins lie inside the grid: the cells of rows and
  // columns 2 to 9 and 2 to 11 drain south to row 9, which drains east and
  // leaves at column 11; the cells around them drain straight out.
  void SetUp() override {
    QuendaSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    tweak_ = [this](const std::string &layer, raster_header *, std::vector<double> *cells) {
      if (layer != basin_test::WORLD_FLOW) return;
      for (int32_t r = 0; r < grid_.rows; ++r)
        for (int32_t c = 0; c < grid_.columns; ++c) {
          double code = FLOW_SOUTH;
          if (r < 2)
            code = FLOW_NORTH;
          else if (r > 9)
            code = FLOW_SOUTH;
          else if (c < 2)
            code = FLOW_WEST;
          else if (c > 11)
            code = FLOW_EAST;
          else if (r == 9)
            code = c == 11 ? FLOW_SOUTH : FLOW_EAST;
          (*cells)[static_cast<size_t>(r * grid_.columns + c)] = code;
        }
    };
    write_layer(basin_test::WORLD_FLOW, "basin_flow");
    tweak_ = nullptr;
  }

  // A writable flow layer and a new basin layer on it.
  void open_new_basin_layer() {
    menu({eFILE, eF_OPEN, eF_OPENF});
    Widget shell = dialog("Open Flow Direction GIS Layer");
    ASSERT_NE(shell, nullptr);
    std::vector<Widget> lists = widgets(shell, xmListWidgetClass);
    ASSERT_EQ(lists.size(), 1u);
    choose(lists[0], "basin_flow");
    zenkit_test::click(context_, button(shell, "OK"));
    ASSERT_TRUE(pump_until([] { return ok_to_close_flow != 0; }));
    menu({eFILE, eF_NEW, eF_NEWBO});
    ASSERT_TRUE(pump_until([] { return ok_to_close_basin != 0; }));
    pump();
  }

  Widget basin_shell(const std::string &title = "Delineate Basin") {
    Widget shell = dialog(title);
    EXPECT_NE(shell, nullptr) << title;
    return shell;
  }

  // A screenshot kept where ORVEN_TEST_SCREENSHOTS names, to be looked at.
  void look(Widget shell, const std::string &name) {
    QuendaSession::screenshot(shell, name);
    const char *keep = getenv("ORVEN_TEST_SCREENSHOTS");
    const char *tmp = getenv("TMPDIR");
    if (keep == nullptr || *keep == '\0') return;
    const std::string from = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + ".png";
    orven_test::write_file(std::string(keep) + "/" + name + ".png", orven_test::read_file(from));
  }

  Widget item_widget(int item) {
    Widget *w = get_bullet_widget_ptr(basin_dialog_addr, item);
    return w != nullptr ? *w : nullptr;
  }

  // A box's text replaced, as a paste would.
  void put(int item, const std::string &text) {
    Widget w = item_widget(item);
    ASSERT_NE(w, nullptr) << item;
    if (XmIsTextField(w))
      XmTextFieldSetString(w, const_cast<char *>(text.c_str()));
    else
      XmTextSetString(w, const_cast<char *>(text.c_str()));
  }

  std::string box(ADDR dialog, int item) {
    char *text = get_textdata(dialog, item);
    return text != nullptr ? text : "(none)";
  }

  // The zone scale moved to `count`, as a drag ends.
  void zones_in_use(int count) {
    std::vector<Widget> scales = widgets(basin_shell(), xmScaleWidgetClass);
    ASSERT_EQ(scales.size(), 1u);
    XmScaleSetValue(scales[0], count);
    XmScaleCallbackStruct data{};
    data.reason = XmCR_VALUE_CHANGED;
    data.value = count;
    XtCallCallbacks(scales[0], XmNvalueChangedCallback, &data);
    pump();
  }

  // The messages of the error dialogs on the screen, each then dismissed.
  std::vector<std::string> errors(size_t expected = 1) {
    std::vector<std::string> texts;
    for (size_t n = 0; n < expected; ++n) {
      Widget shell = dialog("ERROR");
      if (shell == nullptr) break;
      std::vector<Widget> boxes = widgets(shell, xmMessageBoxWidgetClass);
      if (boxes.empty()) break;
      XmString message = nullptr;
      XtVaGetValues(boxes[0], XmNmessageString, &message, NULL);
      texts.push_back(orven_test::compound_text(message, nullptr));
      XmStringFree(message);
      if (n == 0) look(shell, "quenda_basin_error");
      zenkit_test::click(context_, XmMessageBoxGetChild(boxes[0], XmDIALOG_OK_BUTTON));
      const bool gone = pump_until([shell] { return !orven_test::is_viewable(shell); });
      EXPECT_TRUE(gone) << texts.back();
    }
    return texts;
  }

  // A click on the map at a longitude and latitude.
  void click_map(double lon, double lat) { pick_map(lon, lat); }

  // Answers the "Alert Message" that asks `line`.
  void answer(const std::string &line, const std::string &choice) {
    Widget shell = dialog("Alert Message");
    ASSERT_NE(shell, nullptr) << line;
    std::vector<std::string> texts = labels(shell);
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
    press(shell, choice);
  }
  // The question before a removal names the basin, its outlet and its
  // layer after the question itself; before, it was the question alone.
  void answer_removal(const std::string &basin, const std::string &choice,
                      const std::string &shot) {
    Widget shell = dialog("Alert Message");
    ASSERT_NE(shell, nullptr) << basin;
    const std::string head = "Remove this basin?\nBasin " + basin + " (outlet ";
    const std::string tail =
        (open_basin_name[0] != '\0' ? " of layer " + std::string(open_basin_name)
                                    : std::string(" of the new basin layer")) +
        ": Yes removes it, No keeps it.";
    bool found = false;
    for (const std::string &text : labels(shell))
      found = found || (text.compare(0, head.size(), head) == 0 && text.size() > tail.size() &&
                        text.compare(text.size() - tail.size(), tail.size(), tail) == 0);
    EXPECT_TRUE(found) << ::testing::PrintToString(labels(shell));
    look(shell, shot);
    press(shell, choice);
  }

  // The typed basin of the dialog in mode "A" filled in.
  struct typed_basin {
    std::string lat, lon, shef, coms;
    int zones = 0;
    std::vector<std::string> zone_texts = {};  // zone 1 first
  };
  void fill(const typed_basin &b) {
    put(basin_coords_list[1].n2, b.lat);
    put(basin_coords_list[2].n2, b.lon);
    put(basin_att_list[3].n2, b.shef);
    put(basin_att_list[4].n2, b.coms);
    zones_in_use(b.zones);
    for (int k = 1; k <= 6; ++k)
      put(elev_list[7 - k].n2,
          k <= static_cast<int>(b.zone_texts.size()) ? b.zone_texts[k - 1] : "");
  }

  // Delineate Basin with typed coordinates, OK pressed, the basin awaited.
  void delineate_typed(const typed_basin &b) {
    menu({eDELIN, eD_POINTC});
    Widget shell = basin_shell();
    ASSERT_NE(shell, nullptr);
    fill(b);
    press(shell, "OK");
    ASSERT_TRUE(pump_until([] { return basin_dialog_addr == nullptr; }));
  }

  basin_info stored(uint32_t id) {
    basin_info record{};
    EXPECT_TRUE(read_basin_record(id, &record)) << id;
    return record;
  }
};

TEST_F(QuendaBasinTest, TypedPointsAreCheckedThenDelineated) {
  start("UNITS = english\nRADIX = 10\nSNAP = no\nMOVE = no\n");
  open_new_basin_layer();
  menu({eDELIN, eD_POINTC});
  Widget shell = basin_shell();
  ASSERT_NE(shell, nullptr);
  // The typed rows with their units; the ROR rows grey until asked for
  EXPECT_EQ(text_of(item_widget(basin_coords_list[1].n3)), "N");
  EXPECT_EQ(text_of(item_widget(basin_coords_list[2].n3)), "W");
  EXPECT_EQ(text_of(item_widget(elev_list[1].n3)), "ft");
  EXPECT_FALSE(XtIsSensitive(item_widget(ror_att_list[2].n2)));
  EXPECT_FALSE(XtIsSensitive(item_widget(elev_list[6].n2))) << "no zone in use yet";
  look(shell, "quenda_basin_dialog");

  struct refusal {
    typed_basin input;
    const char *message;
  } refusals[] = {
      {{"91", "99.965", "ALPHA", "A0007"}, "91.000000 is an\ninvalid latitude."},
      {{"39.945", "", "ALPHA", "A0007"}, " is an\ninvalid longitude."},
      {{"39.945", "200", "ALPHA", "A0007"}, "-200.000000 is an\ninvalid longitude."},
      {{"39.945", "99.965", "ALPHA", "A0007", 3, {"100", "300", "200"}},
       "Zone 3 must be greater than\nZone 2 in value"},
      // zone 4 is out of use and takes no part; zone 2 in use must be a number
      {{"39.945", "99.965", "ALPHA", "A0007", 2, {"100", "", "1", "x"}},
       "Zone 2 elevation is not a number"},
      {{"39.945", "99.965", "", "A0007"}, "User must enter a basin SHEF ID"},
      {{"39.945", "99.965", "ALPHA", " "}, "User must enter a basin COMS5 ID"},
  };
  for (const refusal &r : refusals) {
    fill(r.input);
    press(shell, "OK");
    EXPECT_EQ(errors(), std::vector<std::string>{r.message});
    EXPECT_TRUE(orven_test::is_viewable(shell)) << "the dialog stays for correction";
    EXPECT_EQ(number_basins, 0);
  }
  // Beyond the forecast centre's extents: refused before any snapping with
  // the engine's report (on standard output in these sessions), the dialog
  // kept for correction
  const refusal far[] = {
      {{"45", "99.965", "ALPHA", "A0007"},
       "Discharge point (45.000000,-99.965000) selected outside of RFC boundary"},
      {{"39.945", "105.5", "ALPHA", "A0007"},
       "Discharge point (39.945000,-105.500000) selected outside of RFC boundary"},
  };
  for (const refusal &r : far) {
    fill(r.input);
    orven_test::StdoutCapture capture;
    press(shell, "OK");
    pump();
    const std::string out = capture.stop();
    EXPECT_NE(out.find(std::string("Function:  delineate_basin_call\n") + r.message + "\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(orven_test::is_viewable(shell)) << "the dialog stays for correction";
    EXPECT_EQ(number_basins, 0);
  }

  // 105.5 typed is west; 1000 ft is stored as 304 m.  The zone lies above
  // the basin's highest ground: the basin stays, with a warning.
  fill({"39.945", "99.965", "ALPHA", "A0007", 1, {"1000"}});
  press(shell, "OK");
  ASSERT_TRUE(pump_until([] { return number_basins == 1; }));
  basin_info b = stored(1);
  const long highest_ft = static_cast<long>(b.maximum_elevation * 3.280839895013123);
  EXPECT_EQ(errors(), std::vector<std::string>{
                          "Zone 1 elevation must be less than\n the maximum elevation of " +
                          std::to_string(highest_ft) + " ft"});
  EXPECT_STREQ(b.name, "ALPHA");
  EXPECT_STREQ(b.ch5_id, "A0007");
  EXPECT_EQ(b.zone_1, 304);
  EXPECT_EQ(b.number_zones, 1);
  // The engine keeps "new" as "none": nothing moved the point
  EXPECT_STREQ(b.adjustment, "none");
  EXPECT_EQ(b.stream_id, 0);
  EXPECT_STREQ(b.type, "f");
  EXPECT_STREQ(b.includes_nca, "n");
  EXPECT_NEAR(b.outlet_lng_user, COLUMN3_LON, 1e-9);
  EXPECT_NEAR(b.outlet_lat_user, ROW5_LAT, 1e-9);
  EXPECT_EQ(trimmed(b.flow_dir_layer), "basin_flow");
  EXPECT_EQ(trimmed(b.rivers_layer), "world_rivers");
  EXPECT_EQ(basin_dialog_addr, nullptr);
  EXPECT_EQ(new_basin, nullptr);
  EXPECT_FALSE(grey_items().count(eF_SAVE));
  EXPECT_EQ(basin_changes_not_saved, 1);
  look(parent, "quenda_basin_delineated");
}

TEST_F(QuendaBasinTest, ReservoirBasinBelowTheGroundIsRefused) {
  start("RADIX = 10\nSNAP = no\nMOVE = no\n");
  open_new_basin_layer();
  menu({eDELIN, eD_POINTC});
  Widget shell = basin_shell();
  ASSERT_NE(shell, nullptr);
  fill({"39.945", "-99.965", "ALPHA", "A0007"});
  // The toggle makes the reservoir rows usable
  std::vector<Widget> toggles = widgets(shell, xmToggleButtonWidgetClass);
  ASSERT_EQ(toggles.size(), 4u);  // Forecast, Data Point, NCA, ROR
  zenkit_test::click(context_, toggles[3]);
  pump();
  ASSERT_TRUE(XtIsSensitive(item_widget(ror_att_list[4].n2)));
  EXPECT_EQ(text_of(item_widget(ror_att_list[4].n3)), "m");
  put(ror_att_list[2].n2, "ALPHR");
  press(shell, "OK");
  EXPECT_EQ(errors(), std::vector<std::string>{"User must enter a ROR basin COMS5 ID"});
  put(ror_att_list[3].n2, "R0007");
  press(shell, "OK");
  EXPECT_EQ(errors(), std::vector<std::string>{"User must enter a ROR basin elevation"});
  // The ground at the point is 300 - 10 * 5 - 3 = 247 m
  put(ror_att_list[4].n2, "200");
  press(shell, "OK");
  EXPECT_EQ(errors(),
            std::vector<std::string>{"ROR elevation is less than \ndischarge elevation of 247 m"});
  EXPECT_EQ(number_basins, 0);
  EXPECT_TRUE(orven_test::is_viewable(shell));
  press(shell, "Cancel");
  EXPECT_EQ(basin_dialog_addr, nullptr);
  EXPECT_EQ(basin_info1, nullptr);
}

TEST_F(QuendaBasinTest, PickedPointIsSnappedThenUpdatedAndRemovedFromTheList) {
  start("SNAP = yes\nMOVE = no\n");
  open_new_basin_layer();
  // A pick beyond the forecast centre's extents is refused before any
  // dialog or snapping
  menu({eDELIN, eD_POINTM});
  tDD far{};
  far.x = -105.5;
  far.y = ROW5_LAT;
  orven_test::StdoutCapture capture;
  delineate_mouse_cb(nullptr, nullptr, &far, nullptr);
  pump();
  const std::string out = capture.stop();
  EXPECT_NE(out.find("Discharge point (" + std::to_string(ROW5_LAT) +
                     ",-105.500000) selected outside of RFC boundary\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(basin_dialog_addr, nullptr);
  EXPECT_EQ(number_basins, 0);
  // A pick beside the north-south reach at column 6
  menu({eDELIN, eD_POINTM});
  click_map(-99.937, ROW5_LAT);
  Widget shell = basin_shell();
  ASSERT_NE(shell, nullptr);
  // Shown in degrees, minutes and seconds, read-only
  char lat_text[32], lon_text[32];
  format_coordinate(1, 0, 0, 0, basin_att_list[1].v2.d, lat_text);
  format_coordinate(0, 0, 0, 0, basin_att_list[2].v2.d, lon_text);
  EXPECT_EQ(box(basin_dialog_addr, basin_att_list[1].n2), trimmed(lat_text));
  EXPECT_EQ(box(basin_dialog_addr, basin_att_list[2].n2), trimmed(lon_text));
  EXPECT_NEAR(basin_att_list[2].v2.d, -99.937, 0.002);
  put(basin_att_list[3].n2, "BRAVO");
  put(basin_att_list[4].n2, "B0001");
  look(shell, "quenda_basin_picked");
  press(shell, "OK");
  ASSERT_TRUE(pump_until([] { return number_basins == 1; }));
  basin_info b = stored(1);
  // "new+snapped" handed over, kept as "snapped"
  EXPECT_STREQ(b.adjustment, "snapped");
  EXPECT_EQ(b.stream_id, 2);
  EXPECT_NEAR(b.outlet_lng_adj, -99.935, 1e-6);
  EXPECT_NEAR(b.outlet_lng_user, basin_att_list[2].v2.d, 1e-9) << "the value picked";
  EXPECT_GT(b.rivers_precision, -1.0);

  // Update from the list: nothing chosen is refused
  menu({eEDIT, eE_UPDATEL});
  Widget list_shell = dialog("Update Basin Attributes");
  ASSERT_NE(list_shell, nullptr);
  press(list_shell, "Update");
  EXPECT_EQ(errors(), std::vector<std::string>{"You need to select a basin to update."});
  std::vector<Widget> lists = widgets(list_shell, xmListWidgetClass);
  ASSERT_EQ(lists.size(), 1u);
  choose(lists[0], "BRAVO");
  press(list_shell, "Update");
  Widget edit = basin_shell("Edit Basin Attributes ");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(box(basin_dialog_addr, basin_att_list[3].n2), "BRAVO");
  EXPECT_EQ(box(basin_dialog_addr, basin_att_list[4].n2), "B0001");
  put(description_bullet, "Gauge at the bridge");
  put(basin_att_list[4].n2, "B0002");
  look(edit, "quenda_basin_update");
  press(edit, "OK");
  ASSERT_TRUE(pump_until([] { return basin_dialog_addr == nullptr; }));
  b = stored(1);
  EXPECT_STREQ(b.description, "Gauge at the bridge");
  EXPECT_STREQ(b.ch5_id, "B0002");
  // What the dialog does not edit stays
  EXPECT_STREQ(b.adjustment, "snapped");
  EXPECT_EQ(b.stream_id, 2);
  EXPECT_NEAR(b.outlet_lng_adj, -99.935, 1e-6);
  EXPECT_GT(b.local_area, 0.0);
  press(list_shell, "Close");
  EXPECT_EQ(basin_list_dialog_id, nullptr);

  // Remove from the list: nothing chosen is refused; the list loses it
  menu({eDELIN, eD_REMBASINL});
  list_shell = dialog("Remove Basin");
  ASSERT_NE(list_shell, nullptr);
  press(list_shell, "Remove");
  EXPECT_EQ(errors(), std::vector<std::string>{"You need to select a basin to remove."});
  lists = widgets(list_shell, xmListWidgetClass);
  ASSERT_EQ(lists.size(), 1u);
  choose(lists[0], "BRAVO");
  press(list_shell, "Remove");
  answer_removal("BRAVO", "Yes", "quenda_remove_question_list");
  ASSERT_TRUE(pump_until([] { return number_basins == 0; }));
  EXPECT_TRUE(pump_until([&] { return orven_test::list_items(lists[0]).empty(); }));
  press(list_shell, "Cancel");
}

TEST_F(QuendaBasinTest, PickedBasinsAreRemovedOnlyWhenConfirmed) {
  start("RADIX = 10\nSNAP = no\nMOVE = no\n");
  open_new_basin_layer();
  delineate_typed({"39.945", "99.965", "ALPHA", "A0007"});
  ASSERT_EQ(number_basins, 1);
  for (const char *choice : {"No", "Yes"}) {
    menu({eEDIT, eE_REMOVEM});
    click_map(COLUMN3_LON, 39.975);
    answer_removal("ALPHA", choice, std::string("quenda_remove_question_map_") + choice);
    pump_until([] { return number_basins == 0; },
               choice[0] == 'Y' ? static_cast<int>(orven_test::window_wait.count()) : 1);
    EXPECT_EQ(number_basins, choice[0] == 'Y' ? 0 : 1) << choice;
  }
  // A pick outside every basin does nothing
  menu({eEDIT, eE_REMOVEM});
  click_map(-99.905, 39.975);
  pump(300);
  EXPECT_EQ(dialog("Alert Message", 10), nullptr);
}

TEST_F(QuendaBasinTest, FailedReadsWriteNothingAndTheEnginesFaultStays) {
  start("RADIX = 10\nSNAP = no\nMOVE = no\n");
  open_new_basin_layer();
  delineate_typed({"39.945", "99.965", "ALPHA", "A0007"});
  ASSERT_EQ(number_basins, 1);
  const basin_info before = stored(1);

  // A basin whose rows cannot be read: OK writes nothing and the dialog
  // stays, even with its identifiers typed.
  edit_basin_dialog(9);
  Widget edit = basin_shell("Edit Basin Attributes ");
  ASSERT_NE(edit, nullptr);
  // The failed load says so over the main window
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_EQ(box(basin_dialog_addr, basin_att_list[3].n2), "");
  put(basin_att_list[3].n2, "GHOST");
  put(basin_att_list[4].n2, "G0001");
  press(edit, "OK");
  pump(300);
  EXPECT_TRUE(orven_test::is_viewable(edit));
  EXPECT_NE(basin_dialog_addr, nullptr);
  EXPECT_EQ(number_basins, 1);
  basin_info none{};
  EXPECT_FALSE(read_basin_record(9, &none));
  const basin_info after = stored(1);
  EXPECT_STREQ(after.name, before.name);
  EXPECT_STREQ(after.time_stamp, before.time_stamp);
  press(edit, "Cancel");
  EXPECT_EQ(basin_dialog_addr, nullptr);

  // Working layers the engine found damaged: its flag holds after a
  // delineation, so nothing can be saved over the stored layer.
  fatal_error = 1;
  delineate_typed({"39.945", "99.955", "CHARLIE", "C0001"});
  EXPECT_EQ(fatal_error, 1);
  EXPECT_EQ(number_basins, 1);
  fatal_error = 0;
}

TEST_F(QuendaBasinTest, PointOnAHandEditedPixelIsRefusedAndTheSessionGoesOn) {
  start("RADIX = 10\nSNAP = no\nMOVE = no\n");
  open_new_basin_layer();
  delineate_typed({"39.945", "99.965", "ALPHA", "A0007"});
  ASSERT_EQ(number_basins, 1);
  // Row 4's cell of column 3 given away by a hand edit: a non-contributing
  // pixel of ALPHA, as a move leaves it
  ASSERT_TRUE(read_raster_file(4, &basin_raster_header));
  basin_raster_header.data[3] = -1;
  ASSERT_TRUE(write_raster_file(4, &basin_raster_header));
  basin_raster_header.minimum_data_value = -1;

  // A point there is turned down (on standard output in these sessions);
  // nothing was written, and the session goes on: the next delineation
  // is made
  orven_test::StdoutCapture capture;
  delineate_typed({"39.955", "99.965", "BRAVO", "B0001"});
  const std::string out = capture.stop();
  EXPECT_NE(out.find("Discharge point located in edited area"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(number_basins, 1);
  delineate_typed({"39.945", "99.955", "CHARLIE", "C0001"});
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(number_basins, 2);
  EXPECT_STREQ(stored(2).name, "CHARLIE");
}

}  // namespace
