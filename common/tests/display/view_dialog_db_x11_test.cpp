// The viewer dialog on the 24-bit display over a fixture catalogue: its
// sections, protocol and initial rows; layer choice, overlays and
// composites; colouring; centring, zooming, graphic windows and resets; and
// the cursor-position dialog with user polygons.  Clicks and keys go through
// XTEST; pixels are read back from the pixmap.
#include "tile_fixture.h"
#include "view_dialog_host.h"

#include <cmath>
#include <fstream>

namespace {

using orven_test::quietly;
using viewer_test::rgb;

// Fixture for the dialog tests. The helpers write rasters and line layers, register them and start
// the viewer; the tests then open a section, click its controls and check the display record, the
// list selections and the pixels. Layers and environment defaults have to be in place before
// viewer() runs.
class ViewDialog : public viewer_test::ViewDialogTest {
 protected:
  // The 5 x 7 "dem" (values 1 to 35) of the common raster group, drawn at
  // 20 pixels a cell in a 140 x 100 area, and "elevation" of the elevation
  // models; line layers "rivers" and "roads" in the common vector group.
  void layers(bool overlay = false) {
    std::vector<double> cells;
    // Cell (r, c) holds 7 r + c + 1. At 20 pixels a cell, pixel (50, 30) lies in row 1, column 2
    // and shows 10, and pixel (10, 90) lies in row 4, column 0 and shows 29.
    for (int k = 0; k < 35; ++k) cells.push_back(k + 1);
    raster("dem", 5, 7, cells);
    std::string elevation = group_file(203, "elevation.hdr");
    ASSERT_TRUE(orven_test::write_test_raster(elevation, 5, 7, std::vector<double>(35, 500)));
    ASSERT_GT(register_layer(203, "elevation", elevation), 0);
    // Latitude 38.5 is 2.5 cells below the top, so the line runs along y = 50 from x = 10 to 130.
    // The roads at -104.5 run down x = 30 from y = 10 to 90. Tests read (70, 50) for rivers and
    // (30, 20) for roads.
    arcs("rivers", {{-105.5, 38.5, -99.5, 38.5}}, 255, 0, 0);
    arcs("roads", {{-104.5, 40.5, -104.5, 36.5}}, 0, 0, 255);
    setenv("ORVEN_DEFAULT_RASTER_LAYER", "dem", 1);
    // Without this setting the viewer starts with the raster alone, and the overlay layers are
    // only available in the lists.
    if (overlay) setenv("ORVEN_DEFAULT_VECTOR_LAYER", "rivers", 1);
    ASSERT_TRUE(viewer(140, 100));
  }

  // A raster of `cols` x `rows` 1-degree cells at (-106, 41), values r * cols + c.
  void grid(const std::string &name, int rows, int cols) {
    std::vector<double> cells;
    for (int k = 0; k < rows * cols; ++k) cells.push_back(k);
    raster(name, rows, cols, cells);
  }

  // Changes the x resolution of a raster's header by `delta`.
  void nudge_resolution(const std::string &header, double delta) {
    raster_header h;
    init_raster_header(&h);
    // A writable copy, as the header functions are handed a non-const path.
    std::string path = header;
    std::string out;
    ASSERT_TRUE(quietly([&] { return read_raster_header(&path[0], &h); }, &out)) << out;
    h.x_axis_resolution += delta;
    raster_file_offsets(h.benchmark_x_axis_coordinate, h.benchmark_y_axis_coordinate,
                        h.x_axis_resolution, h.y_axis_resolution, &h.x_axis_offset,
                        &h.y_axis_offset);
    // The limits depend on the resolution just as the offsets do. Both are computed again so that
    // the header stays consistent and differs from its partner only through the change in
    // resolution.
    raster_file_limits(h.number_of_columns, h.number_of_rows, h.benchmark_column, h.benchmark_row,
                       h.benchmark_x_axis_coordinate, h.benchmark_y_axis_coordinate,
                       h.x_axis_resolution, h.y_axis_resolution, &h.minimum_x_axis_coordinate,
                       &h.maximum_x_axis_coordinate, &h.minimum_y_axis_coordinate,
                       &h.maximum_y_axis_coordinate);
    ASSERT_TRUE(quietly([&] { return write_raster_header(&path[0], &h); }, &out)) << out;
    free_raster_header(&h);
  }

  // Builds the widget name from its parts: "raster" and "groups" give "view_dialog raster groups
  // list". The widget is looked up at each call, since opening a section replaces the form and its
  // lists.
  Widget list(const char *column, const char *kind) {
    return find(std::string("view_dialog ") + column + " " + kind + " list");
  }
};

TEST_F(ViewDialog, SectionSevenOverARasterWithAnOverlay) {
  layers(true);
  Widget form = open_section(7);
  ASSERT_NE(form, nullptr) << user_msg.text;
  EXPECT_EQ(displa.view_dialog, 7);
  Dimension width = 0, height = 0;
  XtVaGetValues(form, XmNwidth, &width, XmNheight, &height, NULL);
  EXPECT_EQ(width, 860);
  EXPECT_EQ(height, 860);
  // Section 7 combines the controls of the other sections, so one missing name here points to a
  // part of the form that was not built.
  for (const char *name : {"Dismiss",
                           "view_dialog separator 0",
                           "view_dialog separator 1",
                           "view_dialog separator 2",
                           "view_dialog separator 3",
                           "view_dialog raster label",
                           "view_dialog vector label",
                           "view_dialog background label",
                           "view_dialog raster groups list",
                           "view_dialog vector products list",
                           "view_dialog background products list",
                           "Modeled",
                           "Post-Processed Modeled",
                           "Assimilated",
                           "Post-Processed Assimilated",
                           "view_dialog region label",
                           "view_dialog region radio box",
                           "view_dialog zoom radio box",
                           "view_dialog colors label",
                           "view_dialog detail radio box",
                           "bright label",
                           "bright scroll bar",
                           "dim label",
                           "dim scroll bar",
                           "Display Legend",
                           "view_dialog tables radio box",
                           "view_dialog color tables label",
                           "view_dialog color_tables list",
                           "view_dialog composite label",
                           "view_dialog composite radio box",
                           "Display Composite",
                           "Single Plane"})
    EXPECT_NE(find(name), nullptr) << name;
  // the shown layers' groups and rows
  EXPECT_EQ(selected(list("raster", "groups")), std::vector<std::string>{"Common Raster Layers"});
  EXPECT_EQ(orven_test::list_items(list("raster", "products")),
            (std::vector<std::string>{"Display nothing", "dem"}));
  EXPECT_EQ(selected(list("raster", "products")), std::vector<std::string>{"dem"});
  EXPECT_EQ(selected(list("vector", "groups")), std::vector<std::string>{"Common Vector Layers"});
  EXPECT_EQ(selected(list("vector", "products")), std::vector<std::string>{"rivers"});
  EXPECT_EQ(selected(list("background", "products")), std::vector<std::string>{"Display nothing"});
  EXPECT_EQ(orven_test::list_items(find("view_dialog color_tables list")),
            std::vector<std::string>{"Gray scale"});
  // sensitivity: common group, single plane on a 24-bit display
  EXPECT_FALSE(sensitive(find("Modeled")));
  EXPECT_FALSE(sensitive(find("Display Composite")));
  EXPECT_TRUE(sensitive(find("bright scroll bar")));
  EXPECT_TRUE(sensitive(find("view_dialog color_tables list")));
  EXPECT_TRUE(toggle_set(find("Zoom factor 4")));
  EXPECT_TRUE(toggle_set(find("Single Plane")));
  EXPECT_TRUE(toggle_set(find("Header")));
  EXPECT_EQ(text_of(find("bright label")), "0% off top");
  // While it is being built the dialog may direct messages to itself; afterwards the parent has to
  // be the viewer's shell again.
  EXPECT_EQ(user_msg.parent, shell_);
  EXPECT_FALSE(save_dialog_png(form, "view_dialog_section_7").empty());
  EXPECT_FALSE(save_png("view_dialog_section_7_map").empty());
}

TEST_F(ViewDialog, SectionsSizesAndTheirControls) {
  layers();
  // Each row pairs a control that the section must have with one that it must not have, so a
  // section built with too much fails as well as one built with too little.
  const struct {
    int section;
    Dimension width, height;
    const char *present, *absent;
  } cases[] = {
      {1, 558, 535, "view_dialog raster products list", "view_dialog vector label"},
      {2, 558, 535, "view_dialog vector products list", "view_dialog raster label"},
      {3, 558, 535, "view_dialog background products list", "Modeled"},
      {4, 330, 495, "Zoom out from cursor position", "view_dialog colors label"},
      {5, 330, 495, "view_dialog color_tables list", "view_dialog composite radio box"},
      {6, 558, 535, "DC", "view_dialog vector label"},
  };
  for (const auto &c : cases) {
    Widget form = open_section(c.section);
    ASSERT_NE(form, nullptr) << c.section << " " << user_msg.text;
    orven_test::pump_events();
    EXPECT_EQ(displa.view_dialog, c.section);
    // The request is used up by the call. A value left standing would make the next call build the
    // form again instead of showing it.
    EXPECT_EQ(displa.new_dialog, 0) << c.section;
    Dimension width = 0, height = 0;
    XtVaGetValues(form, XmNwidth, &width, XmNheight, &height, NULL);
    EXPECT_EQ(width, c.width) << c.section;
    EXPECT_EQ(height, c.height) << c.section;
    EXPECT_NE(orven_test::find_widget(form, c.present), nullptr) << c.section;
    // Searched inside this form only, so that a control of another window cannot affect the
    // answer.
    EXPECT_EQ(orven_test::find_widget(form, c.absent), nullptr) << c.section;
  }
  // section 6 took the composite's red plane and cleared the single raster's image
  EXPECT_EQ(displa.raster_mode, 1);
  // 78, 78, 78 is the empty background. The centre pixel showed a cell before, so this proves that
  // the single image was cleared when composite mode was entered.
  EXPECT_EQ(colour(70, 50), (rgb{78, 78, 78}));
  EXPECT_EQ(text_of(find("view_dialog raster label")), "Raster Red Plane GIS Layers");
  EXPECT_TRUE(toggle_set(find("R")));
  EXPECT_TRUE(sensitive(find("DC")));
  // section 1 from composite mode draws the single raster that is still recorded
  open_section(1);
  // Mode 4 is the single raster. Its name survived the time in composite mode, which is why it can
  // be drawn again without a new choice.
  EXPECT_EQ(displa.raster_mode, 4);
  EXPECT_NE(colour(70, 50), (rgb{78, 78, 78}));
}

// The host's menu asks for section 4 while section 1 is shown: the old
// form's destruction completes after the click and leaves the new form alone.
void ask_for_region(Widget, XtPointer, XtPointer) {
  // The section wanted is stored first, because view_dialog() takes no argument and reads it from
  // the record.
  displa.new_dialog = 4;
  view_dialog();
}

// Follows one form through its states: replaced from a callback, hidden by Dismiss, shown again
// and destroyed by the window manager. The positive section number turns negative while the form
// is hidden and becomes 0 once it is gone.
TEST_F(ViewDialog, ReplacementDismissAndShowingAgain) {
  layers(true);
  Widget first = open_section(1);
  ASSERT_NE(first, nullptr);
  Widget menu = XtVaAppCreateShell("menu", "OrvenTest", topLevelShellWidgetClass, XtDisplay(shell_),
                                   XmNx, 0, XmNy, 300, NULL);
  // Handed to the fixture's list of additional shells, since this window does not belong to the
  // viewer's shell.
  others_.push_back(menu);
  Widget item = XtVaCreateManagedWidget("Display Region...", xmPushButtonWidgetClass, menu, NULL);
  XtAddCallback(item, XmNactivateCallback, ask_for_region, nullptr);
  XtRealizeWidget(menu);
  orven_test::pump_events();
  viewer_test::free_click(item, 5, 5);
  Widget second = displa.view_dialog_bulletin_board;
  ASSERT_NE(second, nullptr);
  // Comparing the pointers shows that a new form was made and the old one was not merely refilled.
  EXPECT_NE(second, first);
  EXPECT_EQ(displa.view_dialog, 4);
  EXPECT_EQ(displa.new_dialog, 0);
  EXPECT_NE(orven_test::find_widget(second, "view_dialog region radio box"), nullptr);
  place(second, 320, 40);
  // Dismiss hides it; a call with new_dialog 0 shows the same form again
  open_section(2);
  Widget vectors = displa.view_dialog_bulletin_board;
  EXPECT_EQ(selected(list("vector", "products")), std::vector<std::string>{"rivers"});
  click("Dismiss");
  // Minus the section: the form still exists and remembers that it is section 2, so it can be
  // shown again without being built.
  EXPECT_EQ(displa.view_dialog, -2);
  EXPECT_FALSE(XtIsManaged(vectors));
  // Zero asks for the existing form. Any section number here would replace it and the pointer
  // comparison below would fail.
  displa.new_dialog = 0;
  view_dialog();
  orven_test::pump_events();
  EXPECT_EQ(displa.view_dialog_bulletin_board, vectors);
  EXPECT_TRUE(XtIsManaged(vectors));
  EXPECT_EQ(displa.view_dialog, 2);
  EXPECT_EQ(selected(list("vector", "products")), std::vector<std::string>{"rivers"});
  // a call while the form is shown does nothing
  view_dialog();
  EXPECT_EQ(displa.view_dialog_bulletin_board, vectors);
  // the window manager's close destroys it
  displa.region = 4;
  orven_test::close_by_window_manager(XtParent(vectors));
  // Widget destruction is completed by the event loop, so the record is only examined after the
  // events have run.
  orven_test::pump_events();
  EXPECT_EQ(displa.view_dialog, 0);
  EXPECT_EQ(displa.view_dialog_bulletin_board, nullptr);
  // A pending region choice ends with the form that started it; otherwise the region would stay
  // marked as busy with no dialog left to finish it.
  EXPECT_EQ(displa.region, 0);
}

TEST_F(ViewDialog, FocusHintBySection) {
  layers();
  // The hint is written to this label, which is how the test can read it. It is set to null at the
  // end so that later messages do not go to it.
  user_msg.status_label = label_;
  const struct {
    int section;
    const char *hint;
  } cases[] = {{2, "Select both a GIS layer and a GIS layer feature from list boxes ..."},
               {4, "Set Display Region parameters to change displayed region..."},
               {5, "Set Display Colors parameters to change appearance of display ..."},
               {7, "Set Geospatial Database Viewer parameters ..."}};
  for (const auto &c : cases) {
    open_section(c.section);
    // Called directly instead of moving the keyboard focus, so the result does not depend on the
    // window manager.
    view_dialog_98();
    EXPECT_EQ(text_of(label_), c.hint) << c.section;
    EXPECT_EQ(user_msg.destination, UM_STDOUT);
  }
  user_msg.status_label = nullptr;
}

TEST_F(ViewDialog, NothingShownOpensOnTheCommonGroups) {
  layers();
  // Both names are cleared: the one shown and the default, from which the dialog could otherwise
  // take its selection.
  displa.raster_layer[0] = displa.default_raster_layer[0] = '\0';
  open_section(7);
  EXPECT_EQ(selected(list("raster", "groups")), std::vector<std::string>{"Common Raster Layers"});
  EXPECT_TRUE(selected(list("raster", "products")).empty());
  EXPECT_EQ(selected(list("vector", "groups")), std::vector<std::string>{"Common Vector Layers"});
  EXPECT_EQ(selected(list("vector", "products")), std::vector<std::string>{"Display nothing"});
  // without a raster the colour controls have nothing to act on
  EXPECT_FALSE(sensitive(find("bright scroll bar")));
  EXPECT_FALSE(sensitive(find("view_dialog color_tables list")));
  // nothing on the screen has no extent: the reset keeps the region
  const double region[4] = {displa.default_min_lon, displa.default_max_lon, displa.default_min_lat,
                            displa.default_max_lat};
  click("Reset to file limits");
  const double after[4] = {displa.default_min_lon, displa.default_max_lon, displa.default_min_lat,
                           displa.default_max_lat};
  // Compared exactly, because a reset without any extent must leave the four limits untouched and
  // not compute them again to nearly the same values.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(after[k], region[k]) << k;
  // The toggle works like a button: it springs back even when there was nothing to reset.
  EXPECT_FALSE(toggle_set(find("Reset to file limits")));
}

TEST_F(ViewDialog, ALayerOutsideTheCatalogueEndsTheBuild) {
  layers();
  snprintf(displa.vector_layer_01, ORVEN_NAME_SIZE, "ghost");
  // The name only counts together with the number of layers; with 0 the dialog would not look for
  // "ghost" at all.
  displa.number_of_vector_layers = 1;
  open_section(2);
  EXPECT_TRUE(reported("Layer \"ghost\" not found", "view_dialog", 2)) << out_;
  // the form stays as far as it was built and the next request replaces it
  Widget failed = displa.view_dialog_bulletin_board;
  ASSERT_NE(failed, nullptr);
  // The message parent is restored on the failing path too, so later messages do not depend on a
  // half-built form.
  EXPECT_EQ(user_msg.parent, shell_);
  // With the unknown layer gone the same section builds completely, which shows that the failed
  // form does not block the next request.
  displa.number_of_vector_layers = 0;
  Widget form = open_section(2);
  orven_test::pump_events();
  EXPECT_NE(form, failed);
  EXPECT_EQ(selected(list("vector", "products")), std::vector<std::string>{"Display nothing"});
}

TEST_F(ViewDialog, SingleRasterDrawnAtOnceAndDisplayNothingRefusedAlone) {
  layers();
  open_section(1);
  // The dem at the centre of the map. The elevation raster is 500 everywhere, so a changed colour
  // is enough to show that the choice was drawn at once.
  const rgb before = colour(70, 50);
  click_row("view_dialog raster groups list", "Digital elevation models");
  EXPECT_EQ(orven_test::list_items(list("raster", "products")),
            (std::vector<std::string>{"Display nothing", "elevation"}));
  EXPECT_TRUE(selected(list("raster", "products")).empty());  // dem is of another group
  click_row("view_dialog raster products list", "elevation");
  EXPECT_STREQ(displa.raster_layer, "elevation");
  EXPECT_NE(colour(70, 50), before);
  EXPECT_EQ(user_msg.parent, shell_);
  // "Display nothing" for the only raster without overlays
  click_row(list("raster", "products"), 1);
  // Clearing the only raster would leave an empty display, so the choice is refused, the layer
  // stays and the list selection is put back to it.
  EXPECT_TRUE(reported("No vector GIS layers are displayed", "view_dialog_04")) << out_;
  EXPECT_STREQ(displa.raster_layer, "elevation");
  EXPECT_EQ(selected(list("raster", "products")), std::vector<std::string>{"elevation"});
  // with an overlay shown the image is cleared and the overlay stays
  snprintf(displa.default_vector_layer, ORVEN_NAME_SIZE, "rivers");
  // Draws the overlay without going through the list. Now something remains on the display when
  // the raster is removed, and the same click is accepted.
  ASSERT_TRUE(quietly([] { return vector_image(1); }));
  click_row(list("raster", "products"), 1);
  EXPECT_STREQ(displa.raster_layer, "");
  // Away from the river line only background is left, while (70, 50) on the line keeps its red.
  EXPECT_EQ(colour(70, 70), (rgb{78, 78, 78}));
  EXPECT_EQ(colour(70, 50), (rgb{255, 0, 0}));
}

// In composite mode a click on a product only records it for the current plane. Its geometry is
// compared with the planes already chosen, and "DC" draws the planes together.
TEST_F(ViewDialog, CompositePlanesRecordedCheckedAndDrawnOnce) {
  // Red rises from 0 to 5 and the green rasters fall from 5 to 0 over the same six cells, so the
  // first and last cells show the two colours at opposite ends.
  grid("red", 2, 3);
  std::string ok = raster("green_ok", 2, 3, {5, 4, 3, 2, 1, 0});
  std::string off = raster("green_off", 2, 3, {5, 4, 3, 2, 1, 0});
  // below the tolerance in the resolution and in the offset it moves (105 cells away)
  nudge_resolution(ok, 5e-13);
  // The first green raster stays within the tolerance and must be accepted; this one exceeds it
  // and must be refused.
  nudge_resolution(off, 2e-10);
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "red", 1);
  ASSERT_TRUE(viewer(60, 40));
  open_section(6);
  EXPECT_EQ(displa.raster_mode, 1);
  click_row("view_dialog raster products list", "red");
  EXPECT_STREQ(displa.default_raster_layer_red, "red");
  EXPECT_STREQ(displa.raster_layer_red, "");  // recorded, not drawn
  click("G");
  EXPECT_EQ(displa.raster_mode, 2);
  EXPECT_EQ(text_of(find("view_dialog raster label")), "Raster Green Plane GIS Layers");
  click_row("view_dialog raster products list", "green_off");
  EXPECT_TRUE(reported("Selected layer geometrically mismatched")) << out_;
  // An expected refusal is told to the user in plain words, without the function name that
  // accompanies program errors.
  EXPECT_EQ(out_.find("Function:"), std::string::npos);
  // A refused layer must not be recorded, or "DC" would later draw planes that do not fit each
  // other.
  EXPECT_STREQ(displa.default_raster_layer_green, "");
  EXPECT_TRUE(selected(list("raster", "products")).empty());
  click_row("view_dialog raster products list", "green_ok");
  EXPECT_STREQ(displa.default_raster_layer_green, "green_ok");
  click("DC");
  EXPECT_STREQ(displa.raster_layer_red, "red");
  EXPECT_STREQ(displa.raster_layer_green, "green_ok");
  // cell 0: red 0 of 0..5, green 5 of 0..5; the last cell the other way round
  const auto first = pixel_of(-105.5, 40.5), last = pixel_of(-103.5, 39.5);
  EXPECT_EQ(colour(first.first, first.second), (rgb{0, 255, 0}));
  EXPECT_EQ(colour(last.first, last.second), (rgb{255, 0, 0}));
  // a second press with the same planes draws nothing
  GC gc = DefaultGC(displa.parent_display, DefaultScreen(displa.parent_display));
  XSetForeground(displa.parent_display, gc, 0x123456);
  // One point is painted into the pixmap with a colour the composite does not produce there. If it
  // is still present after the second press, the image was not drawn again.
  XDrawPoint(displa.parent_display, displa.pixmap, gc, first.first, first.second);
  // The default graphics context is shared by the whole screen, so its foreground is put back
  // before anything else draws with it.
  XSetForeground(displa.parent_display, gc, BlackPixel(displa.parent_display, 0));
  click("DC");
  EXPECT_EQ(pixel(first.first, first.second), 0x123456u);
  // no plane chosen at all
  displa.default_raster_layer_red[0] = displa.default_raster_layer_green[0] = '\0';
  click("DC");
  EXPECT_TRUE(reported("Select at least one composite layer to display", "view_dialog_22")) << out_;
}

TEST_F(ViewDialog, OverlaysAddedRemovedAndTheirLimits) {
  layers();
  open_section(2);
  Widget products = list("vector", "products");
  click_row("view_dialog vector products list", "rivers");
  click_row("view_dialog vector products list", "roads");
  // Each click adds one more overlay. The earlier ones stay, so both lines are found in the image.
  EXPECT_EQ(displa.number_of_vector_layers, 2);
  EXPECT_EQ(colour(70, 50), (rgb{255, 0, 0}));
  EXPECT_EQ(colour(30, 20), (rgb{0, 0, 255}));
  EXPECT_EQ(selected(products), (std::vector<std::string>{"rivers", "roads"}));
  // a shown overlay clicked again goes
  click_row("view_dialog vector products list", "rivers");
  EXPECT_EQ(displa.number_of_vector_layers, 1);
  EXPECT_STREQ(displa.vector_layer_01, "roads");
  // Removing an overlay has to bring back the raster under it, while the remaining one must still
  // be drawn.
  EXPECT_NE(colour(70, 50), (rgb{255, 0, 0}));
  EXPECT_EQ(colour(30, 20), (rgb{0, 0, 255}));
  // "Display nothing" takes all of them off
  click_row(products, 1);
  EXPECT_EQ(displa.number_of_vector_layers, 0);
  EXPECT_EQ(selected(products), std::vector<std::string>{"Display nothing"});
  EXPECT_NE(colour(30, 20), (rgb{0, 0, 255}));
  // a 17th overlay is refused and its row deselected
  for (int k = 0; k < 16; ++k) snprintf(display_vector_layer(k), ORVEN_NAME_SIZE, "rivers");
  // The sixteen places are filled directly in the record and not drawn, since only the count
  // matters for the refusal.
  displa.number_of_vector_layers = 16;
  click_row("view_dialog vector products list", "roads");
  EXPECT_TRUE(reported("16 vector GIS layers are already displayed", "view_dialog_05")) << out_;
  // The click had already selected the row in the list, so the refusal has to undo that.
  EXPECT_FALSE(XmListPosSelected(products, row_of(products, "roads")));
  // the last overlay stays while no raster is shown
  displa.number_of_vector_layers = 1;
  // Record and list are set by hand to agree on one overlay and no raster, which is the state in
  // which removing it would empty the display. The two ways of removing it are refused at
  // different steps, 1 for its own row and 2 for "Display nothing".
  displa.raster_layer[0] = '\0';
  XmListDeselectAllItems(products);
  XmListSelectPos(products, row_of(products, "rivers"), False);
  click_row("view_dialog vector products list", "rivers");
  EXPECT_TRUE(reported("No raster GIS layer is displayed", "view_dialog_05", 1)) << out_;
  EXPECT_EQ(displa.number_of_vector_layers, 1);
  EXPECT_TRUE(XmListPosSelected(products, row_of(products, "rivers")));
  click_row(products, 1);
  EXPECT_TRUE(reported("No raster GIS layer is displayed", "view_dialog_05", 2)) << out_;
  EXPECT_EQ(displa.number_of_vector_layers, 1);
}

TEST_F(ViewDialog, BackgroundListAndNewLayersOffered) {
  layers();
  open_section(7);
  click_row(list("background", "products"), 2);
  EXPECT_TRUE(reported("Background raster products products list box not implemented yet")) << out_;
  // a new layer of the selected group goes below "Display nothing", never above
  std::string header = data_file("aaa.hdr");
  ASSERT_TRUE(orven_test::write_test_raster(header, 1, 1));
  ASSERT_GT(register_layer(0, "aaa", header), 0);
  // An array and not a literal, because the function trims the blanks in place; the check below
  // reads the shortened name.
  char name[] = "  aaa ";
  EXPECT_TRUE(view_dialog_96(name));
  EXPECT_STREQ(name, "aaa");
  // The new name is sorted before "dem", yet the first row is reserved, so it goes in at position
  // 2.
  EXPECT_EQ(orven_test::list_items(list("raster", "products")),
            (std::vector<std::string>{"Display nothing", "aaa", "dem"}));
  EXPECT_EQ(orven_test::list_items(list("background", "products")),
            (std::vector<std::string>{"Display nothing", "aaa", "dem"}));
  // Position 0 means not in the list: a raster must not be offered among the vector layers.
  EXPECT_EQ(row_of(list("vector", "products"), "aaa"), 0);
  char missing[] = "nope";
  captured([&] { EXPECT_FALSE(view_dialog_96(missing)); });
  EXPECT_TRUE(reported("Layer \"nope\" not found", "view_dialog_96")) << out_;
  open_section(4);
  // Section 4 has no product lists, so the call succeeds before the name is looked up, even for a
  // layer that does not exist.
  EXPECT_TRUE(view_dialog_96(missing));  // nothing to offer to
}

TEST_F(ViewDialog, PickingDialogOpenRefusesLayerChoices) {
  layers(true);
  open_section(7);
  click("Graphic window");
  ASSERT_NE(graphic_windo.bulletin_board, nullptr);
  // Moved away so that it does not cover the lists that are clicked next.
  place(graphic_windo.bulletin_board, 320, 700);
  click_row("view_dialog raster products list", "Display nothing");
  EXPECT_TRUE(reported("Cursor position is busy")) << out_;
  EXPECT_STREQ(displa.raster_layer, "dem");
  // The click had already moved the selection, which must return to the shown layer so that list
  // and map agree.
  EXPECT_EQ(selected(list("raster", "products")), std::vector<std::string>{"dem"});
  click_row("view_dialog vector products list", "roads");
  EXPECT_TRUE(reported("Cursor position is busy")) << out_;
  EXPECT_EQ(displa.number_of_vector_layers, 1);
  EXPECT_EQ(selected(list("vector", "products")), std::vector<std::string>{"rivers"});
}

TEST_F(ViewDialog, DetailBarsAndColourTables) {
  rainbow_dem();
  displa.color_table_header_index = 0;
  displa.color_table_list_index = 1;
  // Draws the dem again with the grey ramp, so the test starts from known colours and not from the
  // fixture's table.
  draw(-1);
  open_section(5);
  Widget tables = find("view_dialog color_tables list");
  EXPECT_EQ(orven_test::list_items(tables), (std::vector<std::string>{"Gray scale", "Rainbow"}));
  // the bars store their value and rewrite their label only
  const unsigned long before = pixel(50, 30);
  // The final True makes Motif run the value-changed callbacks, as if the user had moved the bar.
  XmScrollBarSetValues(find("bright scroll bar"), 20, 10, 1, 10, True);
  XmScrollBarSetValues(find("dim scroll bar"), 30, 10, 1, 10, True);
  orven_test::pump_events();
  EXPECT_EQ(displa.bright, 20u);
  EXPECT_EQ(displa.dim, 30u);
  EXPECT_EQ(text_of(find("bright label")), "20% off top");
  EXPECT_EQ(text_of(find("dim label")), "30% off bottom");
  // Moving a bar must not redraw; the new values take effect with the next detail choice.
  EXPECT_EQ(pixel(50, 30), before);
  // a detail choice redraws through the enhancement
  click("Max Contrast");
  EXPECT_EQ(displa.detail, 1);
  std::vector<int> levels;
  std::string note;
  // The expected levels are computed from the raw plane with the same bar values, 20 and 30, the
  // data range 1 to 35 and 256 levels. The image is then checked against this result, not against
  // fixed numbers.
  ASSERT_TRUE(enhance_levels(displa.raw_data_blue, 140 * 100, -9999, 1, 20, 30, 1, 35, 256, &levels,
                             &note));
  for (int x : {10, 50, 130}) {
    // Row 30 of an image 140 pixels wide starts at 30 * 140, and all three positions lie in the
    // second row of cells.
    const int g = levels[30 * 140 + x];
    EXPECT_EQ(colour(x, 30), (rgb{g, g, g})) << x;
  }
  // the colour table colours value 10 halfway up the red ramp
  click_row(tables, 2);
  EXPECT_EQ(displa.color_table_header_index, 1);
  EXPECT_EQ(displa.color_table_list_index, 2);
  // 255 x 10/20 is 127.5 and rounds to 128. The blue value for 29 is 255 x 9/20 = 114.75, which
  // rounds to 115.
  EXPECT_EQ(colour(50, 30), (rgb{128, 0, 0}));
  EXPECT_EQ(colour(10, 90), (rgb{0, 0, 115}));  // 29 on the blue ramp
  // A colour table and an enhancement exclude each other, so choosing a table takes the detail
  // back to its first setting and switches the bars off.
  EXPECT_EQ(displa.detail, 0);
  EXPECT_TRUE(toggle_set(find("Header")));
  EXPECT_FALSE(sensitive(find("bright scroll bar")));
  // back to the grey ramp
  click_row(tables, 1);
  EXPECT_EQ(displa.color_table_list_index, 1);
  // The range 1 to 35 divided into 256 levels gives a step of 34/256.
  const int g = static_cast<int>(display_level(10, 1, 34.0 / 256, 256));
  EXPECT_EQ(colour(50, 30), (rgb{g, g, g}));
  EXPECT_TRUE(sensitive(find("bright scroll bar")));
  // the three controls that are not built report it
  click("Display Legend");
  EXPECT_TRUE(reported("Display legend button not implemented yet")) << out_;
  EXPECT_EQ(displa.legend, 1);
  click("Edit color table");
  EXPECT_TRUE(reported("Edit color table button not implemented yet")) << out_;
  click("Select color table");
  EXPECT_TRUE(reported("Select color table button not implemented yet")) << out_;
  // zoom factors
  open_section(4);
  click("Zoom factor 16");
  EXPECT_EQ(displa.zoom_factor, 16);
}

// Each plane remembers its own group and product. Changing planes compares the groups, and the
// products list is only filled again when they differ.
TEST_F(ViewDialog, PlaneSelectorRefillsOnlyOnAGroupChange) {
  layers();
  open_section(7);
  click("Red Plane");
  EXPECT_EQ(displa.raster_mode, 1);
  EXPECT_TRUE(sensitive(find("Display Composite")));
  EXPECT_FALSE(sensitive(find("view_dialog color_tables list")));
  click_row("view_dialog raster products list", "dem");
  click("Green Plane");
  click_row("view_dialog raster groups list", "Digital elevation models");
  click_row("view_dialog raster products list", "elevation");
  EXPECT_STREQ(displa.default_raster_layer_green, "elevation");
  click("Blue Plane");
  click_row("view_dialog raster groups list", "Digital elevation models");
  // a marker row shows whether the list is filled again
  Widget products = list("raster", "products");
  // The row belongs to no layer, so it disappears as soon as the list is filled from the
  // catalogue.
  view_list_insert(products, "marker", 3);
  click("Green Plane");  // same group: the list stays
  EXPECT_EQ(row_of(products, "marker"), 3);
  EXPECT_EQ(selected(products), std::vector<std::string>{"elevation"});
  click("Red Plane");  // another group: filled again
  EXPECT_EQ(row_of(products, "marker"), 0);
  EXPECT_EQ(selected(list("raster", "groups")), std::vector<std::string>{"Common Raster Layers"});
  EXPECT_EQ(selected(products), std::vector<std::string>{"dem"});
  EXPECT_EQ(text_of(find("view_dialog colors label")), "Display Red Plane Colors");
  click("Single Plane");
  EXPECT_EQ(displa.raster_mode, 4);
  EXPECT_FALSE(sensitive(find("Display Composite")));
}

TEST_F(ViewDialog, TiledDescriptionOpensItsProduct) {
  layers();
  // a product of 2 x 2 tiles of 3 x 3 cells in the snow water equivalent group
  orven_test::add_catalogue_group(conn_, schema(), tile_test::swe_group());
  for (int tr = 0; tr < 2; ++tr)
    for (int tc = 0; tc < 2; ++tc) {
      tile_test::tile_spec spec;
      spec.west = -106 + 3 * tc;
      spec.north = 41 - 3 * tr;
      // The tens digit tells the tile and the units the cell. The first cell of the south-east
      // tile (1, 1) holds 10 x 3 + 0 = 30.
      for (int k = 0; k < 9; ++k) spec.cells.push_back(10 * (2 * tr + tc) + k);
      const std::string name = tile_test::tile_name("swe10342401151224011600", tr, tc);
      const std::string header = data_file(name + ".hdr");
      ASSERT_TRUE(tile_test::write_tile(header, spec));
      ASSERT_GT(register_layer(1034, name, header, true, "test", "raster tile"), 0);
    }
  open_section(1);
  EXPECT_FALSE(sensitive(find("Modeled")));
  click_row("view_dialog raster groups list", "Snow Model Snow Water Equivalent");
  EXPECT_TRUE(sensitive(find("Modeled")));  // a tiled group
  Widget products = list("raster", "products");
  if (orven_test::list_items(products).size() < 2) click("Modeled");  // plain tiles are modeled
  ASSERT_GE(orven_test::list_items(products).size(), 2u) << out_;
  // The description is taken from the list and not spelled out, as the same text must come back in
  // displa.tiles_name and as the selected row.
  const std::string description = orven_test::list_items(products)[1];
  click_row(products, 2);
  EXPECT_EQ(displa.tiles, 1034) << out_;
  // A description names no tile, so the product is opened through one of its tiles, here the
  // first.
  EXPECT_STREQ(displa.raster_layer, "swe10342401151224011600R000C000");
  EXPECT_EQ(std::string(displa.tiles_name), description);
  EXPECT_EQ(selected(products), std::vector<std::string>{description});
  // the four tiles drawn as one raster: the south-east tile's first cell
  const auto p = pixel_of(-102.5, 37.5);
  // The raw value is read instead of the colour, which makes the check independent of the colour
  // scale. The plane is stored row by row, so the index is y * width + x.
  EXPECT_EQ(displa.raw_data_blue[p.second * displa.width + p.first], 30);
}

// ---------------------------------------------------------------------------
// Region navigation
// ---------------------------------------------------------------------------
TEST_F(ViewDialog, ZoomInAtThreeCellsAPixelGivesTwo) {
  // 60 cells on 20 pixels give the 3 cells a pixel asserted below. The zoom factor counts area, so
  // 4 halves each axis: 3 / 2 = 1.5, which is raised to 2 whole cells a pixel.
  grid("big", 60, 60);
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "big", 1);
  ASSERT_TRUE(viewer(20, 20));
  ASSERT_DOUBLE_EQ(displa.x_axis_resolution, 3.0);
  open_section(4);
  click("Zoom in on cursor position");
  ASSERT_NE(cursor_pos.bulletin_board, nullptr);
  EXPECT_EQ(cursor_pos.parent, displa.view_dialog_bulletin_board);
  EXPECT_EQ(displa.region, 4);
  // The dialog opened by the toggle is moved off the map, since a window above the drawing area
  // would receive the click.
  place(cursor_pos.bulletin_board, 0, 600);
  click_map(10, 10);
  EXPECT_DOUBLE_EQ(displa.x_axis_resolution, 2.0);
  EXPECT_DOUBLE_EQ(displa.y_axis_resolution, 2.0);
  EXPECT_EQ(displa.region, 0);
  // One pick completes the action: the dialog closes, the region returns to 0 and the toggle
  // springs back, ready for another use.
  EXPECT_EQ(cursor_pos.bulletin_board, nullptr);
  EXPECT_FALSE(toggle_set(find("Zoom in on cursor position")));
  // the region is on whole cells about the click
  EXPECT_DOUBLE_EQ(displa.default_max_lon - displa.default_min_lon, 40.0);
  EXPECT_DOUBLE_EQ(std::fmod(displa.default_min_lon + 106, 1.0), 0.0);
}

TEST_F(ViewDialog, ZoomOutByNineAtHalfACellGivesTwoWithTheDialogShown) {
  grid("big", 100, 100);
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "big", 1);
  setenv("ORVEN_DEFAULT_MIN_LON", "-75.9", 1);  // 10 x 10 cells in the middle
  setenv("ORVEN_DEFAULT_MAX_LON", "-66.1", 1);
  setenv("ORVEN_DEFAULT_MIN_LAT", "-4.9", 1);
  setenv("ORVEN_DEFAULT_MAX_LAT", "4.9", 1);
  ASSERT_TRUE(viewer(20, 20));
  ASSERT_DOUBLE_EQ(displa.x_axis_resolution, 0.5);
  open_section(4);
  // Factor 9 multiplies each axis by 3. From 0.5 this gives 1.5 degrees a pixel, which becomes 2
  // because above one cell a pixel the step is a whole number of cells.
  click("Zoom factor 9");
  click("Zoom out from cursor position");
  ASSERT_NE(cursor_pos.bulletin_board, nullptr);
  place(cursor_pos.bulletin_board, 0, 600);
  click_map(10, 10, 3);  // a third button picks nothing
  // Still waiting with region 5, so the click with button 3 neither zoomed nor ended the choice.
  EXPECT_EQ(displa.region, 5);
  EXPECT_FALSE(zenkit_test::save_window_png(displa.parent_display,
                                            DefaultRootWindow(displa.parent_display),
                                            "view_dialog_zoom_with_cursor_position")
                   .empty());
  EXPECT_FALSE(save_dialog_png(cursor_pos.bulletin_board, "view_dialog_cursor_position").empty());
  click_map(10, 10);
  EXPECT_DOUBLE_EQ(displa.x_axis_resolution, 2.0);
  EXPECT_EQ(displa.region, 0);
}

TEST_F(ViewDialog, CentringNearTheWestEdgeShiftsAndKeepsTheWidth) {
  grid("big", 40, 100);
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "big", 1);
  setenv("ORVEN_DEFAULT_MIN_LON", "-100.9", 1);  // 20 cells from column 5
  setenv("ORVEN_DEFAULT_MAX_LON", "-81.1", 1);
  setenv("ORVEN_DEFAULT_MIN_LAT", "20.1", 1);
  setenv("ORVEN_DEFAULT_MAX_LAT", "39.9", 1);
  ASSERT_TRUE(viewer(20, 20));
  // The limit -100.9 is widened to the cell edge at -101, so 20 pixels show exactly 20 cells.
  ASSERT_DOUBLE_EQ(displa.min_lon, -101.0);
  open_section(4);
  click("Center on cursor position");
  ASSERT_NE(cursor_pos.bulletin_board, nullptr);
  EXPECT_EQ(displa.region, 1);
  place(cursor_pos.bulletin_board, 0, 600);
  click_map(1, 10);  // longitude -99.5: half the width reaches 4 cells past the west edge
  // Ten degrees on either side of -99.5 would begin at -109.5, outside the file. The region is
  // moved east to -106 and keeps its 20 degrees, ending at -86, instead of being cut on one side.
  EXPECT_DOUBLE_EQ(displa.default_min_lon, -106.0);
  EXPECT_DOUBLE_EQ(displa.default_max_lon, -86.0);
  EXPECT_DOUBLE_EQ(displa.min_lon, -106.0);
  EXPECT_EQ(displa.region, 0);
  EXPECT_FALSE(toggle_set(find("Center on cursor position")));
  // reset: the whole file
  click("Reset to file limits");
  EXPECT_DOUBLE_EQ(displa.default_min_lon, -106.0);
  EXPECT_DOUBLE_EQ(displa.default_max_lon, -6.0);
  EXPECT_DOUBLE_EQ(displa.default_max_lat, 41.0);
  // The whole file has 100 columns on 20 pixels, so the reset ends at 5 cells a pixel.
  EXPECT_DOUBLE_EQ(displa.x_axis_resolution, 5.0);
  EXPECT_FALSE(toggle_set(find("Reset to file limits")));
}

// Without a raster there are no cells to round to, so a zoom by 4 halves the resolution exactly
// and the region keeps the 80 to 40 shape of the area.
TEST_F(ViewDialog, OverlaysAloneKeepTheAreasProportions) {
  arcs("coast", {{-130, 20, -60, 55}}, 0, 255, 0);
  setenv("ORVEN_DEFAULT_VECTOR_LAYER", "coast", 1);
  ASSERT_TRUE(viewer(80, 40));
  open_section(4);
  const double before = displa.x_axis_resolution;
  click("Zoom in on cursor position");
  ASSERT_NE(cursor_pos.bulletin_board, nullptr);
  place(cursor_pos.bulletin_board, 0, 600);
  click_map(40, 20);
  EXPECT_NEAR(displa.x_axis_resolution, before / 2, 1e-12);
  EXPECT_NEAR((displa.default_max_lon - displa.default_min_lon) /
                  (displa.default_max_lat - displa.default_min_lat),
              2.0, 1e-9);
}

TEST_F(ViewDialog, GraphicWindowOutsideTheDataOrCutAndRecentred) {
  grid("small", 5, 7);
  setenv("ORVEN_DEFAULT_RASTER_LAYER", "small", 1);
  ASSERT_TRUE(viewer(200, 100));  // 140 pixels of data with 30 on each side
  open_section(4);
  // The complete image is kept, because a window that misses the data must not change a single
  // pixel.
  const std::vector<unsigned long> before = pixmap_pixels();
  click("Graphic window");
  ASSERT_NE(graphic_windo.bulletin_board, nullptr);
  EXPECT_EQ(displa.region, 2);
  place(graphic_windo.bulletin_board, 0, 600);
  // Both corners have x below 30, where the margin ends and the data begins, so the window holds
  // no cell.
  click_map(2, 10);
  click_map(25, 90);
  EXPECT_EQ(graphic_windo.bulletin_board, nullptr);
  EXPECT_EQ(displa.region, 0);
  EXPECT_FALSE(toggle_set(find("Graphic window")));
  EXPECT_EQ(pixmap_pixels(), before);
  // overlapping the data: cut to it and centred again at the new scale
  click("Graphic window");
  ASSERT_NE(graphic_windo.bulletin_board, nullptr);
  place(graphic_windo.bulletin_board, 0, 600);
  click_map(10, 10);  // west of the data
  // The west side is cut to the data at x = 30. The corner at 75 is 45 pixels into the data, and
  // 45 / 20 = 2.25 falls in column 2; 45 / 20 does the same for the row.
  click_map(75, 45);  // cells 0 to 2 of rows 0 to 2
  EXPECT_EQ(graphic_windo.bulletin_board, nullptr);
  EXPECT_EQ(displa.region, 0);
  EXPECT_GE(displa.default_min_lon, -106.0);
  EXPECT_LE(displa.default_max_lon, -99.0);
  // The data was at 1/20 = 0.05 degree a pixel. Three rows on 100 pixels come to about 0.03, so
  // the value must have fallen.
  EXPECT_LT(displa.x_axis_resolution, 0.05);  // zoomed in from 20 pixels a cell
  EXPECT_GE(displa.default_min_lat, 36.0);
}

TEST_F(ViewDialog, AnotherOwnersWindowRefusesTheRegionToggles) {
  layers();
  open_section(4);
  // The parent tells whose window this is. As it is not the viewer dialog, the region controls may
  // neither take it over nor close it.
  graphic_windo.parent = shell_;  // a processing-region window of another dialog
  graphic_windo.window_open = 1;
  graphic_window();
  ASSERT_NE(graphic_windo.bulletin_board, nullptr);
  place(graphic_windo.bulletin_board, 0, 600);
  // Stands for the other owner's mark in the record; a refused click must leave it at exactly this
  // value.
  displa.region = 255;
  const double min_lon = displa.default_min_lon;
  click("Zoom in on cursor position");
  EXPECT_TRUE(reported("Cursor position is busy")) << out_;
  EXPECT_EQ(displa.region, 255);
  EXPECT_FALSE(toggle_set(find("Zoom in on cursor position")));
  EXPECT_EQ(cursor_pos.bulletin_board, nullptr);
  click("Reset to file limits");
  EXPECT_TRUE(reported("Cursor position is busy")) << out_;
  // The reset is refused like the picking toggles, because moving the region would shift the map
  // under the other dialog's window.
  EXPECT_EQ(displa.default_min_lon, min_lon);
}

// ---------------------------------------------------------------------------
// The cursor-position dialog
// ---------------------------------------------------------------------------
class CursorPosition : public ViewDialog {
 protected:
  // A user polygon opened by another dialog of the host (region 254).
  void open_polygon() {
    // The polygon belongs to the host's shell and not to the viewer dialog. The vertex count and
    // the drawn flag are cleared before cursor_position() is called, so that nothing of an earlier
    // polygon is used.
    cursor_pos.parent = shell_;
    cursor_pos.mode = 0;
    cursor_pos.vertices = 0;
    cursor_pos.polygon_open = 1;
    cursor_pos.drawn = 0;
    displa.region = 254;
    cursor_position();
    ASSERT_NE(cursor_pos.bulletin_board, nullptr);
    place(cursor_pos.bulletin_board, 0, 600);
  }
  void move(int x, int y) {
    // held while the pointer moves: another program's window passing over
    // the map would take the motion
    Display *dpy = XtDisplay(area_);
    orven_test::raise_and_hold_at(area_, x, y);
    Window child;
    int rx = 0, ry = 0;
    // The XTEST motion event takes screen coordinates, while the tests count from the corner of
    // the drawing area.
    XTranslateCoordinates(dpy, XtWindow(area_), DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
    XSync(dpy, False);
    // The server is held while the pointer moves, so it has to be released before the events are
    // handled. The synchronisation before it makes sure that the motion has been carried out by
    // then.
    orven_test::release_server(dpy);
    XSync(dpy, False);
    orven_test::pump_events();
  }
  // Compares one pixel of the pixmap with a stored image, kept row by row at the current width.
  // The image must therefore have been taken at the same size.
  bool changed(const std::vector<unsigned long> &image, int x, int y) {
    return pixel(x, y) != image[static_cast<size_t>(y) * displa.width + x];
  }
};

TEST_F(CursorPosition, LabelsFollowOnlyTheCoordinateThatChanged) {
  layers();
  open_polygon();
  move(30, 30);
  Widget lon = orven_test::find_widget(cursor_pos.bulletin_board, "cursor_position longitude");
  Widget lat = orven_test::find_widget(cursor_pos.bulletin_board, "cursor_position latitude");
  ASSERT_NE(lon, nullptr);
  const std::string latitude = text_of(lat);
  XmString mark = XmStringCreate(const_cast<char *>("untouched"), const_cast<char *>("MED"));
  // The longitude label is given a text the dialog would not write itself. If it is still there
  // after the move, the label was not set again.
  XtVaSetValues(lon, XmNlabelString, mark, NULL);
  XmStringFree(mark);
  move(30, 70);  // the same column: the longitude does not change
  XmString now = nullptr;
  XtVaGetValues(lon, XmNlabelString, &now, NULL);
  EXPECT_EQ(orven_test::compound_text(now, "MED"), "untouched");
  // Motif returns a copy of the label string, which the caller has to free.
  XmStringFree(now);
  EXPECT_NE(text_of(lat), latitude);
  // the hint of a polygon
  user_msg.status_label = label_;
  cursor_position_98();
  EXPECT_EQ(
      text_of(label_),
      "Position cursor on coordinate and press mouse button  ( Button 2 closes polygon ) ...");
  user_msg.status_label = nullptr;
}

TEST_F(CursorPosition, RubberBandsAfterOneAndTwoVertices) {
  layers();
  // Taken before the polygon opens, so that what differs later is what the polygon drew.
  const std::vector<unsigned long> image = pixmap_pixels();
  open_polygon();
  move(20, 20);
  click_map(20, 20);
  move(60, 20);
  EXPECT_EQ(cursor_pos.vertices, 1);
  // Halfway between (20, 20) and (60, 20). The other probes are also middle points: (60, 40) and
  // (40, 40) for the two bands at (60, 60), and (80, 55) for the band from (60, 20) to (100, 90).
  EXPECT_TRUE(changed(image, 40, 20));   // the band to the first vertex
  EXPECT_FALSE(changed(image, 40, 40));  // no closing line yet
  click_map(60, 20);
  move(60, 60);
  EXPECT_EQ(cursor_pos.vertices, 2);
  EXPECT_TRUE(changed(image, 40, 20));  // the first edge stays
  EXPECT_TRUE(changed(image, 60, 40));  // the band to the anchor
  EXPECT_TRUE(changed(image, 40, 40));  // and to the first vertex
  move(100, 90);
  // A band must be erased before the next one is drawn, or each motion would leave a line on the
  // map.
  EXPECT_FALSE(changed(image, 60, 40));  // the old bands are gone
  EXPECT_TRUE(changed(image, 80, 55));   // the new band to the anchor
  EXPECT_TRUE(changed(image, 40, 20));
}

TEST_F(CursorPosition, ClosedPolygonsAreErasedByteForByte) {
  layers();
  const std::vector<unsigned long> image = pixmap_pixels();
  struct {
    const char *what;
    std::vector<std::pair<int, int>> points;  // the last one closes with button 2
  } cases[] = {
      {"two vertices", {{20, 20}, {100, 70}}},
      {"triangle", {{20, 20}, {100, 30}, {60, 80}}},
  };
  for (const auto &c : cases) {
    open_polygon();
    for (size_t k = 0; k < c.points.size(); ++k) {
      move(c.points[k].first, c.points[k].second);
      // The last point is clicked with button 2, which both adds the vertex and closes the
      // polygon.
      click_map(c.points[k].first, c.points[k].second, k + 1 == c.points.size() ? 2 : 1);
    }
    orven_test::pump_events();
    EXPECT_EQ(cursor_pos.bulletin_board, nullptr) << c.what;
    EXPECT_EQ(cursor_pos.polygon_open, 0) << c.what;
    // Closing adds one vertex to those clicked, so two points end with 3 and the triangle with 4.
    EXPECT_EQ(cursor_pos.vertices, static_cast<int32_t>(c.points.size()) + 1) << c.what;
    // Compared with == inside EXPECT_TRUE so that a failure does not print thousands of pixel
    // values.
    EXPECT_TRUE(pixmap_pixels() == image) << c.what;
  }
}

// The vertices are kept as coordinates, so after a change of scale their pixels can be worked out
// anew. Bands drawn from the old pixel positions would no longer lie on the map points that were
// clicked.
TEST_F(CursorPosition, AResizeRedrawsAnOpenPolygonAtTheNewScale) {
  layers();
  open_polygon();
  move(20, 20);
  click_map(20, 20);  // cell (0, 1): -104.975, 40.975
  move(100, 20);
  click_map(100, 20);
  move(100, 80);
  // the drawing area shows the region at half the scale: the frame's resize
  // redraws the image and marks the polygon with 255
  displa.default_min_lon = -106;
  // 14 x 10 degrees on 140 x 100 pixels make 0.1 degree a pixel, twice the 0.05 used for the
  // clicks.
  displa.default_max_lon = -92;
  displa.default_min_lat = 31;
  displa.default_max_lat = 41;
  ASSERT_GE(draw(1), 0);
  // Taken after the redraw, so the comparison below shows the polygon's lines and not the change
  // of scale.
  const std::vector<unsigned long> image = pixmap_pixels();
  cursor_pos.drawn = static_cast<char>(255);
  // The redrawing happens on the next motion, which finds the mark 255 and afterwards leaves the
  // flag at 1.
  move(101, 80);
  // the first edge at the vertices' new pixels
  const auto at = [](double lon, double lat) {
    // Converts coordinates to pixels at the current scale. The first vertex is 20.5 x 0.05 = 1.025
    // degrees from the corner, which is pixel 10 at 0.1 degree a pixel, and the second is 5.025
    // degrees east, pixel 50.
    return std::make_pair(static_cast<int>((lon - displa.min_lon) / displa.x_axis_resolution),
                          static_cast<int>((displa.max_lat - lat) / displa.y_axis_resolution));
  };
  const auto v0 = at(-106 + 20.5 * 0.05, 41 - 20.5 * 0.05);
  const auto v1 = at(-106 + 100.5 * 0.05, 41 - 20.5 * 0.05);
  EXPECT_EQ(cursor_pos.anchorx, v1.first);
  EXPECT_EQ(cursor_pos.firstx, v0.first);
  // The second vertex was clicked at x = 100, so a value below 80 rules out that the old pixel
  // position was simply kept.
  EXPECT_LT(v1.first, 80);  // the scale changed
  EXPECT_TRUE(changed(image, (v0.first + v1.first) / 2, v0.second));
  EXPECT_EQ(cursor_pos.drawn, 1);
}

}  // namespace
