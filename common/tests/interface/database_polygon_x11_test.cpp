// The database polygon dialog with real widgets over a fixture catalogue on
// the throwaway cluster: the lists filled, a polygon loaded with its rings,
// another object chosen with a click, the hint, closing and reopening.
#include "catalogue_fixture.h"
#include "layer_fixture.h"
#include "shared_dialog_check.h"

#include <Xm/Form.h>
#include <Xm/List.h>

#include <vector>

namespace {

using orven_test::find_widget;
using orven_test::geometry_of;
using orven_test::quietly;
using orven_test::square_ring;
using orven_test::VectorLayer;
using Items = std::vector<std::string>;

// Gives each test a realized shell with a form and a map area, and points the globals that the
// dialog code reads (user_msg, displa, db_poly) at them. The catalogue and its schema come from
// CatalogueTest. Tests register their layers first and open the dialog afterwards, because its
// lists are filled on opening.
class DatabasePolygonTest : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // A skip or fatal failure inside the base SetUp returns only from that function, so it has to
    // be checked before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    if (orven_test::x_application() == nullptr) GTEST_SKIP() << "no X display";
    // Lets the tests' SQL name its tables without a schema.
    exec("set search_path to " + schema());
    top_ = XtVaAppCreateShell("polygon", "OrvenTest", topLevelShellWidgetClass,
                              orven_test::x_display(), XmNwidth, 300, XmNheight, 200, NULL);
    form_ = XtVaCreateManagedWidget("form", xmFormWidgetClass, top_, NULL);
    drawing_ = XtVaCreateManagedWidget("map", xmDrawingAreaWidgetClass, form_, XmNwidth, 100,
                                       XmNheight, 100, NULL);
    // Realizing creates the X windows, which has to happen before cursors are set up for the form
    // and the map.
    XtRealizeWidget(top_);
    orven_test::pump_events();
    user_msg.parent = form_;
    displa.drawing_area = drawing_;
    ASSERT_TRUE(manage_cursors(1, form_));
    ASSERT_TRUE(manage_cursors(1, drawing_));
    // Besides clearing what another test left, this makes the ring pointers null, so TearDown can
    // free them even if nothing was ever loaded.
    memset(&db_poly, 0, sizeof db_poly);
    db_poly.parent = form_;
    db_poly.caption = "TEST Database Polygon";
  }
  void TearDown() override {
    // The widgets go first, while the globals still hold their values, so that anything run by
    // their destruction finds valid data. The shell is null when SetUp stopped early.
    if (top_ != nullptr) XtDestroyWidget(top_);
    orven_test::pump_events();
    manage_cursors(0, nullptr);
    // Loaded rings outlive the dialog, so closing it does not release them and the test has to.
    free(db_poly.vertices);
    free(db_poly.coordinates);
    memset(&db_poly, 0, sizeof db_poly);
    memset(&displa, 0, sizeof displa);
    CatalogueTest::TearDown();
  }

  // Area layer "counties": Adams (object 1) with two islands (objects 2
  // and 3, rings of its polygon), Boone (object 4), registered in group 301.
  void make_counties() {
    {
      // The inner block ends the layer object's life before the finished header is registered.
      VectorLayer counties(data_, "counties", VECTOR_AREA, false, true);
      counties.put_object(VectorLayer::object(1, {square_ring(-100, 30, 10)}, {2, 3}));
      for (uint32_t id : {2u, 3u}) {
        VectorLayer::Object island =
            VectorLayer::object(id, {square_ring(-99.0 + 3.0 * id, 32, 1)});
        // Marks the islands as objects that also serve as rings of another object's polygon.
        island.shared = 1;
        counties.put_object(island);
      }
      counties.put_object(VectorLayer::object(4, {square_ring(-110, 30, 5)}));
      // Names the table created below, which is where the dialog's object names come from.
      counties.h.object_attribute_table = orven_test::dup_text("county_names");
      counties.h.minimum_x_axis_coordinate = -110;
      counties.h.maximum_x_axis_coordinate = -90;
      counties.h.minimum_y_axis_coordinate = 30;
      counties.h.maximum_y_axis_coordinate = 40;
      std::string out;
      // Written after the table name and limits are set, so that they are in the header file by
      // the time it is registered.
      ASSERT_TRUE(
          quietly([&] { return write_vector_header(counties.path.c_str(), &counties.h); }, &out))
          << out;
    }
    // A character(64) column pads its values with blanks, so finding plain "Adams" in the list
    // also shows that the padding is dropped.
    exec(
        "create table county_names ( obj_status_flag smallint, obj_identifier integer, name "
        "character(64) )");
    // Boone is inserted first to show that the list is sorted by name. Object 2 is also called
    // Adams, which puts that name in the list twice, and object 3 has no row and so no entry.
    exec("insert into county_names values (1, 4, 'Boone'), (1, 1, 'Adams'), (1, 2, 'Adams')");
    ASSERT_GT(register_layer(301, "counties", data_file("counties.hdr")), 0);
  }
  // Searches the board that is open now, so a widget found before the dialog was closed must not
  // be used after it is reopened.
  Widget list(const char *name) { return find_widget(db_poly.bulletin_board, name); }

  Widget top_ = nullptr, form_ = nullptr, drawing_ = nullptr;
};

// An empty catalogue is no reason not to open: the dialog comes up with empty lists, leaves its
// prompt in user_msg and loads no rings.
TEST_F(DatabasePolygonTest, CatalogueWithoutAreaLayers) {
  std::string output;
  quietly(
      [&] {
        database_polygon();
        return True;
      },
      &output);
  ASSERT_NE(db_poly.bulletin_board, nullptr);
  EXPECT_EQ(orven_test::list_items(list("database_polygon GIS Layer list")), Items{});
  EXPECT_EQ(orven_test::list_items(list("database_polygon Object list")), Items{});
  EXPECT_STREQ(user_msg.text, "GIS layer name expected");
  EXPECT_EQ(db_poly.number_shared_objects, 0);
  EXPECT_EQ(db_poly.vertices, nullptr);
  EXPECT_EQ(user_msg.parent, form_);  // put back
  EXPECT_TRUE(orven_test::is_viewable(XtParent(db_poly.bulletin_board)));
}

TEST_F(DatabasePolygonTest, PolygonLoadedWithItsRingsAndChosenAgain) {
  make_counties();
  std::string output;
  quietly(
      [&] {
        database_polygon();
        return True;
      },
      &output);
  Widget board = db_poly.bulletin_board;
  ASSERT_NE(board, nullptr) << output;
  EXPECT_EQ(geometry_of(board).width, 600);
  EXPECT_EQ(geometry_of(board).height, 280);
  Widget layers = list("database_polygon GIS Layer list");
  Widget objects = list("database_polygon Object list");
  ASSERT_TRUE(layers && objects);
  // A scrolled list sits inside a scrolled window, and it is that parent which has a place on the
  // board.
  EXPECT_EQ(geometry_of(XtParent(layers)).x, 20);
  EXPECT_EQ(geometry_of(XtParent(layers)).y, 47);
  EXPECT_EQ(geometry_of(XtParent(objects)).x, 315);
  EXPECT_EQ(geometry_of(find_widget(board, "database_polygon Object label")).x, 315);
  EXPECT_TRUE(orven_test::drawn_in(board, 20, 20, 60, 15));    // "GIS Layer"
  EXPECT_TRUE(orven_test::drawn_in(board, 315, 20, 100, 15));  // "GIS Layer Feature"
  orven_test::save_screenshot("database_polygon");

  EXPECT_EQ(orven_test::list_items(layers), Items{"counties"});
  EXPECT_EQ(orven_test::list_items(objects), (Items{"Adams", "Adams", "Boone"}));
  // The first object: the outer ring and its two islands, in reading order.
  ASSERT_EQ(db_poly.number_shared_objects, 3) << output;
  // A square is stored closed, its first corner repeated, hence five points.
  EXPECT_EQ(std::vector<int32_t>(db_poly.vertices, db_poly.vertices + 3),
            (std::vector<int32_t>{5, 5, 5}));
  std::vector<double> expected = square_ring(-100, 30, 10);
  for (uint32_t id : {2u, 3u}) {
    std::vector<double> island = square_ring(-99.0 + 3.0 * id, 32, 1);
    expected.insert(expected.end(), island.begin(), island.end());
  }
  // Rings lie one after another as x, y pairs: 3 rings of 5 points with 2 values each make 30.
  EXPECT_EQ(std::vector<double>(db_poly.coordinates, db_poly.coordinates + 30), expected);
  EXPECT_STREQ(db_poly.layer, "counties");
  EXPECT_STREQ(db_poly.object, "Adams");

  // Boone chosen with a click on its item.
  Position x = 0, y = 0;
  Dimension w = 0, h = 0;
  // List positions count from 1, so 3 is Boone. The bounds are relative to the list, and the click
  // goes to the middle of the item.
  ASSERT_TRUE(XmListPosToBounds(objects, 3, &x, &y, &w, &h));
  orven_test::click_at(objects, x + w / 2, y + h / 2);
  EXPECT_STREQ(db_poly.object, "Boone");
  ASSERT_EQ(db_poly.number_shared_objects, 1);
  EXPECT_EQ(db_poly.coordinates[0], -110);

  database_polygon_97(board, nullptr, nullptr);
  orven_test::close_by_window_manager(XtParent(board));
  // The pointer has to be cleared on closing, since a stale one would refer to a destroyed board.
  EXPECT_EQ(db_poly.bulletin_board, nullptr);
  EXPECT_EQ(db_poly.number_shared_objects, 1);  // the polygon stays loaded
  // The cursor calls must still succeed once the board is gone, while the form and the map remain.
  EXPECT_TRUE(manage_cursors(2, nullptr));
  EXPECT_TRUE(manage_cursors(3, nullptr));

  // Reopened: built anew, the first object loaded again.
  quietly(
      [&] {
        database_polygon();
        return True;
      },
      &output);
  ASSERT_NE(db_poly.bulletin_board, nullptr);
  // The earlier choice of Boone is not remembered: opening loads the first object of the list.
  EXPECT_STREQ(db_poly.object, "Adams");
  EXPECT_EQ(db_poly.number_shared_objects, 3);
}

// Calls the loader directly, without a dialog. Each refusal follows a successful load, so that
// there are three rings for it to clear.
TEST_F(DatabasePolygonTest, LoadRefusesWhatIsNoAreaObject) {
  make_counties();
  ASSERT_TRUE(orven_test::write_test_vector(data_file("gauges.hdr"), "gauge_points"));
  ASSERT_GT(register_layer(1, "gauges", data_file("gauges.hdr")), 0);
  char counties[] = "counties", gauges[] = "gauges", adams[] = "Adams", nobody[] = "Nobody";
  ASSERT_TRUE(quietly([&] { return database_polygon_05(counties, adams); }));
  EXPECT_EQ(db_poly.number_shared_objects, 3);

  EXPECT_FALSE(quietly([&] { return database_polygon_05(gauges, adams); }));
  EXPECT_STREQ(user_msg.text, "Selected GIS layer does not contain areas");
  EXPECT_STREQ(user_msg.function, "database_polygon_05");
  // A refused load does not keep the previous polygon: the count drops to zero and the vertex
  // pointer becomes null.
  EXPECT_EQ(db_poly.number_shared_objects, 0);
  EXPECT_EQ(db_poly.vertices, nullptr);
  EXPECT_STREQ(db_poly.object, "Adams");  // names keep their last values

  ASSERT_TRUE(quietly([&] { return database_polygon_05(counties, adams); }));
  EXPECT_FALSE(quietly([&] { return database_polygon_05(counties, nobody); }));
  EXPECT_EQ(db_poly.number_shared_objects, 0);
}

// The widget window takes a chosen layer's extent: exact while the dialog
// is closed, to the nearest whole second while it is open.
TEST_F(DatabasePolygonTest, WidgetWindowTakesTheExtentOfAChosenLayer) {
  make_counties();
  {
    VectorLayer lakes(data_, "lakes", VECTOR_AREA, false, true);
    lakes.put_object(VectorLayer::object(1, {square_ring(-100, 30, 1)}));
    // The odd fractions of a second tell the two modes apart: 0.4 seconds rounds away to leave
    // -100.5, and 7.6 seconds rounds to 8.
    lakes.h.minimum_x_axis_coordinate = -100.5 - 0.4 / 3600;
    lakes.h.maximum_x_axis_coordinate = -90.25;
    lakes.h.minimum_y_axis_coordinate = 30 + 7.6 / 3600;
    lakes.h.maximum_y_axis_coordinate = 40;
    std::string out;
    ASSERT_TRUE(quietly([&] { return write_vector_header(lakes.path.c_str(), &lakes.h); }, &out))
        << out;
  }
  ASSERT_GT(register_layer(301, "lakes", data_file("lakes.hdr")), 0);
  Widget list = XmCreateScrolledList(form_, const_cast<char *>("layers"), nullptr, 0);
  XtManageChild(list);
  // The blanks around the name check that it is trimmed before the layer is looked up.
  XmString item = XmStringCreate(const_cast<char *>("  lakes "), const_cast<char *>("LIST"));
  XmListAddItem(list, item, 0);
  // The list keeps its own copy of the item, so this one is released at once.
  XmStringFree(item);
  // False selects the item without calling the selection callbacks, leaving update_widget_window
  // as the only thing that reacts to it.
  XmListSelectPos(list, 1, False);

  memset(&widget_windo, 0, sizeof widget_windo);
  widget_windo.parent = form_;
  std::string out;
  ASSERT_TRUE(quietly([&] { return update_widget_window(1, list); }, &out)) << out;
  EXPECT_EQ(widget_windo.file_selected, 1);
  EXPECT_NEAR(widget_windo.min_lon, -100.5 - 0.4 / 3600, 1e-7);
  EXPECT_NEAR(widget_windo.min_lat, 30 + 7.6 / 3600, 1e-7);
  EXPECT_NEAR(widget_windo.max_lon, -90.25, 1e-7);

  widget_window();
  ASSERT_NE(widget_windo.bulletin_board, nullptr);
  // The same call on the same selection, now with a board present, so the differing limits come
  // from the open dialog alone.
  ASSERT_TRUE(quietly([&] { return update_widget_window(1, list); }, &out)) << out;
  EXPECT_DOUBLE_EQ(widget_windo.min_lon, -100.5);
  EXPECT_DOUBLE_EQ(widget_windo.min_lat, 30 + 8 / 3600.0);
  EXPECT_DOUBLE_EQ(widget_windo.max_lon, -90.25);
  EXPECT_DOUBLE_EQ(widget_windo.max_lat, 40);

  // An unknown layer: the lookup's report, the region unchanged.
  XmListDeleteAllItems(list);
  item = XmStringCreate(const_cast<char *>("nowhere"), const_cast<char *>("LIST"));
  XmListAddItem(list, item, 0);
  XmStringFree(item);
  XmListSelectPos(list, 1, False);
  EXPECT_FALSE(quietly([&] { return update_widget_window(1, list); }));
  EXPECT_STREQ(user_msg.function, "get_GIS_file");
  EXPECT_DOUBLE_EQ(widget_windo.min_lon, -100.5);
  // TearDown does not touch widget_windo, so the test destroys the dialog's shell and clears the
  // global itself.
  XtDestroyWidget(XtParent(widget_windo.bulletin_board));
  orven_test::pump_events();
  memset(&widget_windo, 0, sizeof widget_windo);
}

}  // namespace
