// The journey's quenda step: quenda's own start-up in this process on the
// catalogue and the configuration the journey installed, driven as a
// hydrologist does it through the menus, the map and the dialogs.  Run as
// a process by the journey (journey_db_x11_test), which reads what it
// leaves.  The settings come from the environment:
//   JOURNEY_CONFIG  the installed karvel.cfg
//   JOURNEY_LAYER   the name the basin layer is saved under (also its table)
//   JOURNEY_SHOTS   where the screenshots go
#include "quenda_session.h"

#include <Xm/MessageB.h>
#include <Xm/Text.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "journey_points.h"

namespace {

std::string setting(const char *name) {
  const char *value = getenv(name);
  return value != nullptr ? value : "";
}

class JourneyQuenda : public quenda_test::QuendaSession {
 protected:
  // The catalogue is the journey's: no world of the test's own.
  void SetUp() override {
    if (setting("JOURNEY_CONFIG").empty()) GTEST_SKIP() << "run by the journey only";
    if (orven_test::x_display() == nullptr) GTEST_SKIP() << "no X display";
    prepare_session();
  }
  void TearDown() override { end_session(); }

  // A box of the basin dialog replaced, as a paste would.
  void put(int item, const std::string &text) {
    Widget *w = get_bullet_widget_ptr(basin_dialog_addr, item);
    ASSERT_TRUE(w != nullptr && *w != nullptr) << item;
    if (XmIsTextField(*w))
      XmTextFieldSetString(*w, const_cast<char *>(text.c_str()));
    else
      XmTextSetString(*w, const_cast<char *>(text.c_str()));
  }

  // The Delineate Basin dialog's identifiers typed and OK pressed; the
  // basin awaited, an error dialog's message failing the step.
  void finish_basin(const journey::outlet &o, int expected_basins) {
    Widget shell = dialog("Delineate Basin");
    ASSERT_NE(shell, nullptr) << o.name;
    type_into(*get_bullet_widget_ptr(basin_dialog_addr, basin_att_list[3].n2), o.name);
    type_into(*get_bullet_widget_ptr(basin_dialog_addr, basin_att_list[4].n2), o.ch5_id);
    press(shell, "OK");
    std::string refused;
    ASSERT_TRUE(pump_until(
        [&] {
          if (number_basins == expected_basins && basin_dialog_addr == nullptr) return true;
          Widget error = nullptr;
          for (Widget w : widgets(parent, xmMessageBoxWidgetClass))
            if (orven_test::is_viewable(w)) error = w;
          if (error == nullptr) return false;
          refused = error_message();
          return true;
        },
        60))
        << o.name << " was not delineated";
    ASSERT_EQ(refused, "") << o.name;
    ASSERT_EQ(number_basins, expected_basins) << o.name;
  }

  void step(const char *what) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    printf("journey quenda: %-40s %6.1f s\n", what, seconds);
    fflush(stdout);
  }

  void shot(Widget shell, const std::string &name) {
    screenshot(shell, name);
    const std::string tmp = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp";
    orven_test::write_file(setting("JOURNEY_SHOTS") + "/" + name + ".png",
                           orven_test::read_file(tmp + "/" + name + ".png"));
  }

  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

TEST_F(JourneyQuenda, TwoBasinsByMouseOneTypedOneBoundaryEditedSavedUnderANewName) {
  demo_region_settings settings;
  {
    orven_test::StdoutCapture capture;
    ASSERT_TRUE(demo_region_read_settings(setting("JOURNEY_CONFIG").c_str(), &settings))
        << capture.stop();
  }
  const journey::points points = journey::choose_points();
  ASSERT_FALSE(points.edit_ring.empty()) << "no place for the boundary edit";
  start_with(orven_test::read_file(setting("JOURNEY_CONFIG")));
  if (HasFatalFailure()) return;
  step("started");

  open_flow(settings.flow);
  if (HasFatalFailure()) return;
  ASSERT_EQ(write_flow, 2) << "the flow layer opened read-only";
  menu({eFILE, eF_NEW, eF_NEWBFD});
  ASSERT_TRUE(pump_until([] { return ok_to_close_basin != 0; }));
  step("flow layer open, new basin layer");

  // The main river's basin, then the tributary's inside it, by mouse.
  menu({eDELIN, eD_POINTM});
  pick_map(points.outer.longitude, points.outer.latitude);
  finish_basin(points.outer, 1);
  if (HasFatalFailure()) return;
  menu({eDELIN, eD_POINTM});
  pick_map(points.nested.longitude, points.nested.latitude);
  finish_basin(points.nested, 2);
  if (HasFatalFailure()) return;
  step("two basins by mouse");

  // The third from typed coordinates, as the dialog shows them.
  menu({eDELIN, eD_POINTC});
  ASSERT_NE(dialog("Delineate Basin"), nullptr);
  char lat_text[64], lon_text[64];
  format_coordinate(1, 0, 0, 0, points.typed.latitude, lat_text);
  format_coordinate(0, 0, 0, 0, points.typed.longitude, lon_text);
  put(basin_coords_list[1].n2, lat_text);
  put(basin_coords_list[2].n2, lon_text);
  finish_basin(points.typed, 3);
  if (HasFatalFailure()) return;
  step("one basin typed");

  // The tributary's boundary moved: the outer basin's cells in a square
  // on its edge go to it.
  menu({eEDIT, eE_MODIFY});
  const std::vector<double> &ring = points.edit_ring;
  for (size_t i = 0; i + 2 < ring.size(); i += 2)
    click_map(ring[i], ring[i + 1], i + 4 < ring.size() ? 1 : 2);
  pump(200);
  Widget modify = dialog("Modify Basin Boundary");
  ASSERT_NE(modify, nullptr);
  choose(listbox1, "Basin " + points.outer.name);
  choose(listbox2, "Basin " + points.nested.name);
  zenkit_test::click(context_, button(modify, "OK"));
  ASSERT_TRUE(pump_until([] { return listbox1 == nullptr; }));
  step("boundary edited");
  shot(parent, "journey_quenda_basins");

  menu({eFILE, eF_SAVEAS, eF_SBASIN});
  Widget save = dialog(" Save the Basin Layer ");
  ASSERT_NE(save, nullptr);
  std::vector<Widget> fields = widgets(save, xmTextFieldWidgetClass);
  ASSERT_EQ(fields.size(), 3u);
  const std::string layer = setting("JOURNEY_LAYER");
  type_into(fields[0], layer);
  type_into(fields[1], layer);
  type_into(fields[2], layer);
  press(save, "Save");
  ASSERT_TRUE(pump_until([&] { return layer == open_basin_name; }, 60));
  EXPECT_EQ(std::string(open_basin_table), layer);
  EXPECT_EQ(basin_changes_not_saved, 0);
  step("saved");

  menu({eFILE, eF_EXIT});
  ASSERT_TRUE(pump_until([] { return quenda_test::exit_status != -1; }, 30));
  EXPECT_EQ(quenda_test::exit_status, 0);
  step("exit");
}

}  // namespace
