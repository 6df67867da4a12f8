// The query dialog over the viewer host on the 24-bit display, with the
// catalogue on the real cluster: pointer moves and clicks made through
// XTEST over the drawing area, whose handlers do what the module frame's
// hooks do (the position into query_disp, then query_displayed_aa on
// motion and query_displayed_bb on a press), and the list compared item
// for item for rasters of each kind, a composite and point, line and area
// layers.
#include "viewer_host.h"

#include <Xm/DrawingA.h>
#include <Xm/List.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using orven_test::quietly;

// The tests write raster and vector files, register them as layers and create the attribute tables
// a query reads. After that scene() draws the map and hooks up the pointer handlers, and
// open_dialog() puts the dialog up. A click runs through motion(), which stores the position in
// the global query_disp, and then input(), which starts the query; the test reads the answer back
// as the strings of the list widget. Layers and tables are made before scene(), and scene() comes
// before open_dialog(). The globals displa, query_disp, cursor_pos and user_msg are shared with
// the program, so each test has to leave them clean for the next.
const std::string TIMES_2024 = "Date Time: 2024-01-01 00:00:00 UTC";
const std::string TIMES_VECTOR = "Date Time: 2024-05-06 00:00:00 UTC";

// The module frame's pointer hooks, as far as the query dialog goes.
void motion(Widget, XtPointer, XEvent *event, Boolean *) {
  // The handler is attached from scene() on, before a dialog exists, so motion without one must
  // leave query_disp alone.
  if (event->type != MotionNotify || query_disp.bulletin_board == nullptr) return;
  const int x = event->xmotion.x, y = event->xmotion.y;
  // Half a pixel is added to get the pixel's centre. On a map starting at -106 with 0.05 degrees a
  // pixel, x = 10 gives -106 + 10.5 * 0.05 = -105.475.
  query_disp.lon = displa.min_lon + (x + 0.5) * displa.x_axis_resolution;
  query_disp.lat = displa.max_lat - (y + 0.5) * displa.y_axis_resolution;
  // These are pixel positions in the drawing area, not raster cells: a click at pixel (10, 30) is
  // listed as row 1, column 0.
  query_disp.column = x;
  query_disp.row = y;
  query_displayed_aa();
}

// The press itself puts no position into query_disp; the query uses what the last motion() left
// there. A press without a move before it would ask about the old point.
void input(Widget, XtPointer, XtPointer call_data) {
  auto *cb = static_cast<XmDrawingAreaCallbackStruct *>(call_data);
  // Motif calls the input callback for key events and button releases too. Letting only
  // ButtonPress through keeps one click to one query.
  if (cb->event == nullptr || cb->event->type != ButtonPress) return;
  if (query_disp.bulletin_board != nullptr) query_displayed_bb();
}

// Adds to the viewer host a second schema for the KARVEL tables and the dialog's own widgets. The
// schema lives as long as one test, and the widgets are destroyed before the globals that point to
// them are zeroed.
class QueryDialog : public viewer_test::ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // When the base class skips or fails, karvel_ stays empty, which TearDown() takes to mean that
    // there is no schema to drop.
    if (IsSkipped() || HasFatalFailure()) return;
    karvel_ = schema() + "_k";
    // A schema left by a run that was cut short would make the create below fail.
    exec("drop schema if exists " + karvel_ + " cascade");
    exec("create schema " + karvel_);
    setenv("KARVEL_SCHEMA", karvel_.c_str(), 1);
  }
  void TearDown() override {
    // The dialog goes before the shell it was opened over. Both pointers may be null, as not every
    // test opens the dialog or leaves it open.
    if (query_disp.bulletin_board != nullptr) XtDestroyWidget(query_disp.bulletin_board);
    if (owner_ != nullptr) XtDestroyWidget(owner_);
    owner_ = nullptr;
    // Events still queued are handled while query_disp holds its contents, and only if there is a
    // display to read them from.
    if (orven_test::x_display() != nullptr) orven_test::pump_events();
    // A null bulletin_board is what motion() and input() take as "no dialog", so the next test
    // starts from that state.
    memset(&query_disp, 0, sizeof query_disp);
    memset(&cursor_pos, 0, sizeof cursor_pos);
    unsetenv("KARVEL_SCHEMA");
    if (!karvel_.empty()) exec("drop schema if exists " + karvel_ + " cascade");
    ViewerTest::TearDown();
  }

  // The 6 x 9 rasters of 1-degree cells at 20 pixels a cell.
  void scene(const std::string &raster_name) {
    setenv("ORVEN_DEFAULT_RASTER_LAYER", raster_name.c_str(), 1);
    // 9 columns and 6 rows at 20 pixels each make 180 x 120. click_cell() relies on the same 20
    // pixels.
    host(180, 120);
    XtAddEventHandler(area_, PointerMotionMask, False, motion, nullptr);
    // Call scene() once in a test: Xt keeps a callback added twice to the same widget twice, and
    // each press would then query twice.
    XtAddCallback(area_, XmNinputCallback, input, nullptr);
    ASSERT_TRUE(set_up()) << output_;
  }

  // A thematic raster (values 1, 2, 3 by column thirds; one no-data cell)
  // whose table gives each value a row.
  void thematic(const std::string &table_rows) {
    std::vector<double> cells;
    // Integer division makes the thirds: columns 0 to 2 hold 1, columns 3 to 5 hold 2 and columns
    // 6 to 8 hold 3. The cell in row 5, column 8 is the one without data.
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 9; ++c) cells.push_back(r == 5 && c == 8 ? -9999 : 1 + c / 3);
    std::string header = raster("landuse", 6, 9, cells);
    edit_header(header, [](raster_header *h) {
      h->thematic = 1;
      // The header owns its strings on the heap, so the old one is freed and the new one must come
      // from strdup(); free_raster_header() releases it later.
      free(h->attribute_table);
      h->attribute_table = strdup("landuse_attr");
      free(h->data_units);
      h->data_units = strdup("Not applicable");
    });
    exec("create table landuse_attr ( data_value integer , name varchar(20) , share real )");
    exec("insert into landuse_attr values " + table_rows);
  }

  // Reads the header into memory, lets the callback change it and writes it back to the same path.
  // The callback is a plain function pointer, so a lambda passed here can't capture anything.
  void edit_header(const std::string &header, void (*edit)(raster_header *)) {
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    // The header functions take a char pointer that isn't const, hence the copy.
    std::string path = header;
    ASSERT_TRUE(quietly([&] { return read_raster_header(&path[0], &h); }));
    edit(&h);
    EXPECT_TRUE(quietly([&] { return write_raster_header(&path[0], &h); }, &output_)) << output_;
    free_raster_header(&h);
  }

  // A 4-byte real raster written by the raster writer.
  void real_raster(const std::string &name, const std::vector<double> &cells) {
    // A plain raster is written first only to get a complete header with size and map position;
    // that header is then turned into the one for the real raster.
    std::string plain = data_file(name + "_int.hdr");
    ASSERT_TRUE(orven_test::write_test_raster(plain, 6, 9, cells));
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    ASSERT_TRUE(quietly([&] { return read_raster_header(&plain[0], &h); }));
    std::string header = data_file(name + ".hdr");
    free(h.data_file_pathname);
    // The new data path keeps the create below from overwriting the plain raster's data.
    h.data_file_pathname = strdup(data_file(name + ".dat").c_str());
    // Type and pixel size belong together and have to be set before open_raster_file() creates the
    // file from this header.
    h.data_type = 1;
    h.data_bytes_per_pixel = 4;
    free(h.data_units);
    h.data_units = strdup("mm");
    bool ok = quietly([&] { return open_raster_file(RASTER_OPEN_CREATE, &h); }, &output_);
    // Rows go out one at a time through the buffer h.data: row 2, column 3 comes from cells[2 * 9
    // + 3], the element 21. The first failed write ends the loop.
    for (int32_t r = 0; ok && r < 6; ++r) {
      for (int32_t c = 0; c < 9; ++c) h.data[c] = cells[static_cast<size_t>(r) * 9 + c];
      ok = quietly([&] { return write_raster_file(r, &h); }, &output_);
    }
    ok = ok && quietly([&] { return data_range(&h); });
    // The close stands to the left of the && so that it runs even when an earlier step failed.
    ok = quietly([&] { return close_raster_file(&h); }) && ok;
    ok = ok && quietly([&] { return write_raster_header(&header[0], &h); }, &output_);
    free_raster_header(&h);
    ASSERT_TRUE(ok) << output_;
    ASSERT_GT(register_layer(0, name, header), 0);
  }

  // Points in the KARVEL schema's "station" table.
  void stations() {
    exec("create table " + karvel_ +
         ".station ( status smallint , obj_identifier integer , name varchar(32) , lon double "
         "precision , lat double precision )");
    // Station 7 lies about one degree north of the middle of cell (1, 0), and station 8 is several
    // degrees away, so a click there has to list Upper Ford.
    exec("insert into " + karvel_ +
         ".station values ( 0 , 7 , 'Upper Ford' , -105.5 , 40.5 ) , ( 0 , 8 , 'Mill' , -99.5 , "
         "36.5 )");
    std::string header = data_file("gauges.hdr");
    ASSERT_TRUE(orven_test::write_test_vector(header, "station"));
    ASSERT_GT(register_layer(1, "gauges", header), 0);
  }

  // A line layer: arc 1 along 39.5 N from -106 to -101, arc 2 along
  // 36.5 N; object 4 on arc 1; the arc table attributes arc 1 only.
  void rivers() {
    orven_test::VectorLayer layer(data_, "rivers", VECTOR_LINE, true, true);
    // arc 1 and object 4 share one vertex string
    const uint32_t offset = layer.put_string({-106, 39.5, -101, 39.5});
    // The arc header is filled by hand because put_arc(), used for arc 2, is given vertices, while
    // this arc must point to the string already stored.
    vector_arc_header a = {};
    a.arc_identifier = 1;
    a.vector_string_offset = offset;
    a.number_of_string_vertices = 2;
    a.minimum_x_axis_coordinate = -106;
    a.maximum_x_axis_coordinate = -101;
    // The arc runs due east, so its box has no height.
    a.minimum_y_axis_coordinate = a.maximum_y_axis_coordinate = 39.5;
    EXPECT_TRUE(quietly([&] { return write_arc_header(&a, &layer.h); }));
    layer.put_arc(2, {-106, 36.5, -101, 36.5});
    orven_test::VectorLayer::Object o;
    o.id = 4;
    // Giving offsets and counts instead of strings makes the object reuse the arc's two vertices.
    // A click near arc 1 therefore finds object 4 as well.
    o.offsets = {offset};
    o.counts = {2};
    // The order is minimum x, maximum x, minimum y, maximum y.
    const double box[4] = {-106, -101, 39.5, 39.5};
    layer.put_object(o, box);
    free(layer.h.arc_attribute_table);
    layer.h.arc_attribute_table = strdup("river_arcs");
    free(layer.h.object_attribute_table);
    // With this in place of a table name, the query reports "Object 4 not attributed". basins()
    // does the reverse, with a table for the objects and none for the arcs.
    layer.h.object_attribute_table = strdup("Not applicable");
    free(layer.h.description);
    layer.h.description = strdup("rivers of the test");
    EXPECT_TRUE(quietly([&] { return write_vector_header(layer.path.c_str(), &layer.h); }));
    EXPECT_GT(register_layer(1, "rivers", layer.path), 0);
    exec(
        "create table river_arcs ( status smallint , arc_identifier integer , name varchar(20) , "
        "min_lon double precision , max_lon double precision , min_lat double precision , "
        "max_lat double precision , length real )");
    exec(
        "insert into river_arcs values ( 0 , 1 , 'Big River' , -106 , -101 , 39.5 , 39.5 , 12.5 )");
  }

  // An area layer: object 3 the square -106..-103, 38..41, its outline arc 5.
  void basins() {
    orven_test::VectorLayer layer(data_, "basins", VECTOR_AREA, true, true);
    // West edge -106, south edge 38 and side 3 give the square up to -103 and 41.
    const std::vector<double> ring = orven_test::square_ring(-106, 38, 3);
    layer.put_arc(5, ring);
    orven_test::VectorLayer::Object o;
    o.id = 3;
    o.strings = {ring};
    layer.put_object(o);
    free(layer.h.object_attribute_table);
    layer.h.object_attribute_table = strdup("basin_attr");
    free(layer.h.arc_attribute_table);
    layer.h.arc_attribute_table = strdup("Not applicable");
    free(layer.h.description);
    layer.h.description = strdup("basins of the test");
    EXPECT_TRUE(quietly([&] { return write_vector_header(layer.path.c_str(), &layer.h); }));
    EXPECT_GT(register_layer(1, "basins", layer.path), 0);
    exec(
        "create table basin_attr ( status smallint , obj_identifier integer , name varchar(20) , "
        "min_lon double precision , max_lon double precision , min_lat double precision , "
        "max_lat double precision , area real )");
    // The status is 1 here and 0 in the other tables, so the "Object status: 1" in the list can
    // only come from this row.
    exec("insert into basin_attr values ( 1 , 3 , 'North Fork' , -106 , -103 , 38 , 41 , 2500 )");
  }

  void show_vectors(const std::vector<std::string> &names) {
    // There are three slots, so names may hold at most three entries. Their order is also the
    // order of the blocks in the list.
    char *const fields[] = {displa.vector_layer_01, displa.vector_layer_02, displa.vector_layer_03};
    for (size_t k = 0; k < names.size(); ++k)
      snprintf(fields[k], ORVEN_NAME_SIZE, "%s", names[k].c_str());
    displa.number_of_vector_layers = static_cast<char>(names.size());
    EXPECT_TRUE(quietly([] { return vector_image(0); }, &output_)) << output_;
  }

  // Opens the dialog over a shell of its own, away from the drawing area.
  void open_dialog() {
    // XTEST input goes to whatever window lies under the pointer; a shell covering the 180 x 120
    // drawing area would take the clicks meant for it.
    owner_ =
        XtVaAppCreateShell("owner", "OrvenTest", topLevelShellWidgetClass, orven_test::x_display(),
                           XmNx, 300, XmNy, 250, XmNwidth, 50, XmNheight, 50, NULL);
    XtRealizeWidget(owner_);
    orven_test::pump_events();
    query_disp.parent = owner_;
    query_disp.caption = "ORVEN Query Displayed GIS Layers";
    // A starting position for the dialog, in force until the first motion event replaces it.
    query_disp.lon = -100;
    query_disp.lat = 40;
    // Kept as the parent for messages; the test of the failed query checks that it is owner_ again
    // after the report.
    user_msg.parent = owner_;
    query_displayed();
    orven_test::pump_events();
    ASSERT_NE(query_disp.bulletin_board, nullptr);
    list_ = orven_test::find_widget(owner_, "query_displayed list");
    ASSERT_NE(list_, nullptr);
  }

  // Moves and clicks on the middle of cell (row, column), 20 pixels a cell.
  std::vector<std::string> click_cell(int row, int column) {
    // Row 1, column 0 gives the pixel (10, 30). The handlers run only when the events are pumped,
    // so the list is read after that.
    orven_test::click_at(area_, 20 * column + 10, 20 * row + 10);
    orven_test::pump_events();
    return orven_test::list_items(list_);
  }

  std::string label(const char *name) {
    return orven_test::label_text(orven_test::find_widget(owner_, name));
  }

  // The digits are padded on the right to 32 characters: a number of 20 characters gets 12 spaces.
  // More than 32 would wrap the unsigned subtraction around, so digits must not be longer.
  static std::string value_line(int number, const std::string &digits) {
    char head[16];
    snprintf(head, sizeof head, "%02d) Value: ", number);
    return head + digits + std::string(32 - digits.size(), ' ');
  }

  std::string karvel_;
  // list_ belongs to the dialog and is gone once the dialog is destroyed, so it must not be read
  // after Dismiss.
  Widget owner_ = nullptr, list_ = nullptr;
};

TEST_F(QueryDialog, ThematicRasterAndVectorLayersItemForItem) {
  // Value 3 gets no row, for the "not attributed" case, and the two shares cover a small number
  // and one beyond a million.
  thematic("( 1 , 'Forest' , 0.5 ) , ( 2 , 'Grass' , 1500000 )");
  stations();
  rivers();
  basins();
  scene("landuse");
  show_vectors({"gauges", "rivers", "basins"});
  // An ASSERT inside a helper leaves only the helper. This wrapper ends the test too, before a
  // null list_ is used.
  ASSERT_NO_FATAL_FAILURE(open_dialog());
  EXPECT_EQ(orven_test::list_items(list_), std::vector<std::string>{"Nothing queried yet"});
  EXPECT_EQ(displa.query, 1);

  // cell (1, 0): value 1, on the basin, near the station and arc 1
  std::vector<std::string> items = click_cell(1, 0);
  ASSERT_GE(items.size(), 40u) << ::testing::PrintToString(items);
  const std::vector<std::string> raster_items = {
      "landuse",
      "01) fixture raster",
      "02) name: Forest",
      "03) share: 0.500000      ",
      "04) Start " + TIMES_2024,
      "05) Stop " + TIMES_2024,
      "06) Row: 1 (of 6)",
      "07) Column: 0 (of 9)",
      value_line(8, "1.0000000000000000"),
      " ",
      "gauges",
      "01) fixture points",
      "02) status: 0",
      "03) name: Upper Ford",
      "04) lon: -105.500000000000",
      "05) lat: 40.5000000000000",
  };
  for (size_t k = 0; k < raster_items.size(); ++k) EXPECT_EQ(items[k], raster_items[k]) << k;
  // Only the wording around the distance is compared, not the computed figure.
  EXPECT_EQ(items[16].rfind("06) Distance from nearest feature: ", 0), 0u) << items[16];
  EXPECT_NE(items[16].find(" meters"), std::string::npos);
  const std::vector<std::string> rest = {
      "07) Start " + TIMES_2024,
      "08) Stop " + TIMES_2024,
      " ",
      "rivers",
      "01) rivers of the test",
      "02) name: Big River",
      "03) length: 12.500000     ",
  };
  // Item 16 was the distance line, so this block covers items 17 to 23.
  for (size_t k = 0; k < rest.size(); ++k) EXPECT_EQ(items[17 + k], rest[k]) << 17 + k;
  // The table holds -106 and the list shows 106 without the sign. Items 25 to 27, the other three
  // limits, are not compared.
  EXPECT_EQ(items[24].rfind("04) Minimum longitude: 106", 0), 0u) << items[24];
  EXPECT_EQ(items[28].rfind("08) Distance from nearest feature: ", 0), 0u) << items[28];
  // After the attributes and dates of arc 1 come its status and identifier, although they stand
  // first in the table. Object 4 follows because it shares the arc's vertices.
  const std::vector<std::string> arc_end = {"09) Start " + TIMES_VECTOR,
                                            "10) Stop " + TIMES_VECTOR,
                                            "11) Arc status: 0",
                                            "12) Arc identifier: 1",
                                            "13) Object 4 not attributed",
                                            "14) Start " + TIMES_VECTOR,
                                            "15) Stop " + TIMES_VECTOR,
                                            " ",
                                            "basins",
                                            "01) basins of the test",
                                            "02) name: North Fork",
                                            "03) area: 2500.000000   "};
  for (size_t k = 0; k < arc_end.size(); ++k) EXPECT_EQ(items[29 + k], arc_end[k]) << 29 + k;
  // Items 41 to 44 are the basin's limits and are passed over. There is no distance line in this
  // block: the clicked point lies inside the area.
  const std::vector<std::string> basin_end = {
      "08) Start " + TIMES_VECTOR, "09) Stop " + TIMES_VECTOR, "10) Object status: 1",
      "11) Object identifier: 3",  "12) Arc 5 not attributed", "13) Start " + TIMES_VECTOR,
      "14) Stop " + TIMES_VECTOR};
  // This has to end the test on a mismatch, as the loop below reads up to item 51.
  ASSERT_EQ(items.size(), 45u + basin_end.size()) << ::testing::PrintToString(items);
  for (size_t k = 0; k < basin_end.size(); ++k) EXPECT_EQ(items[45 + k], basin_end[k]) << 45 + k;
  // the labels show the clicked point
  EXPECT_EQ(label("query_displayed queried longitude"), label("query_displayed longitude"));
  EXPECT_EQ(displa.region, 0);
  EXPECT_FALSE(save_png("query_dialog_host").empty());
  EXPECT_FALSE(orven_test::save_window_png(orven_test::x_display(),
                                           XtWindow(XtParent(query_disp.bulletin_board)),
                                           "query_dialog")
                   .empty());

  // value 2 whose share is beyond a million: the number itself
  items = click_cell(0, 4);
  EXPECT_EQ(items[3], "03) share: 1500000.000000");
  // value 3 has no row; the no-data cell lists no value
  items = click_cell(0, 7);
  EXPECT_EQ(items[2], "02) Data value 3 not attributed");
  items = click_cell(5, 8);
  EXPECT_EQ(items[2], "02) No data at cursor");
  EXPECT_EQ(items[6], "06) Column: 8 (of 9)");
  // Where a cell with data has its "Value" line, the blank line before the next layer follows at
  // once.
  EXPECT_EQ(items[7], " ");

  // a pending input mode: nothing changes
  displa.region = 1;
  // The list shows whether the press ran a query and the longitude label whether the motion was
  // taken, so the two together cover both hooks.
  const std::vector<std::string> before = orven_test::list_items(list_);
  const std::string live = label("query_displayed longitude");
  EXPECT_EQ(click_cell(2, 2), before);
  EXPECT_EQ(label("query_displayed longitude"), live);
  displa.region = 0;

  // Dismiss: the dialog is gone and counted out
  orven_test::click_widget(orven_test::find_widget(owner_, "Dismiss"));
  orven_test::pump_events();
  // The null pointer also keeps TearDown() from destroying the dialog a second time.
  EXPECT_EQ(query_disp.bulletin_board, nullptr);
  EXPECT_EQ(displa.query, 0);
}

TEST_F(QueryDialog, IntegerRealAndCompositeValues) {
  std::vector<double> cells;
  // Cell (0, 0) holds -20000 and cell (0, 1) has no data; each later cell is 1000 more per step.
  for (int k = 0; k < 54; ++k) cells.push_back(k == 1 ? -9999 : k * 1000 - 20000);
  raster("dem", 6, 9, cells);
  std::vector<double> swe;
  // In row 0 the index is the column: column 1 holds 0.25, column 2 holds 1500000 and column 3
  // holds 0.75.
  for (int k = 0; k < 54; ++k) swe.push_back(k == 2 ? 1500000 : k * 0.25);
  real_raster("swe", swe);
  scene("dem");
  ASSERT_NO_FATAL_FAILURE(open_dialog());
  std::vector<std::string> items = click_cell(0, 0);
  ASSERT_EQ(items.size(), 8u) << ::testing::PrintToString(items);
  EXPECT_EQ(items[0], "dem");
  EXPECT_EQ(items[2], "02) -20000 Meters");
  EXPECT_EQ(items[7], value_line(7, "-20000.0000000000000000"));

  // the real raster as the single plane; then red dem, green swe
  snprintf(displa.default_raster_layer, ORVEN_NAME_SIZE, "swe");
  displa.default_min_lon = -105.9, displa.default_max_lon = -97.1;
  displa.default_min_lat = 35.1, displa.default_max_lat = 40.9;
  ASSERT_EQ(draw(1) & 0x80, 0);
  items = click_cell(0, 2);
  EXPECT_EQ(items[2], "02) 1500000.000000 mm");
  EXPECT_EQ(items[7], value_line(7, "1500000.0000000000000000"));
  items = click_cell(0, 3);
  EXPECT_EQ(items[2], "02) 0.750000 mm      ");

  // Only red and green are named, so the query lists two blocks, red first.
  displa.raster_mode = 1;
  snprintf(displa.default_raster_layer_red, ORVEN_NAME_SIZE, "dem");
  snprintf(displa.default_raster_layer_green, ORVEN_NAME_SIZE, "swe");
  ASSERT_EQ(draw(1) & 0x80, 0);
  items = click_cell(0, 1);
  // Two blocks of eight: dem lacks a "Value" line for its empty cell but has the blank line that
  // separates it from swe.
  ASSERT_EQ(items.size(), 16u) << ::testing::PrintToString(items);
  EXPECT_EQ(items[0], "dem");
  EXPECT_EQ(items[2], "02) No data at cursor");
  EXPECT_EQ(items[7], " ");
  EXPECT_EQ(items[8], "swe");
  EXPECT_EQ(items[10], "02) 0.250000 mm      ");
  EXPECT_EQ(items[15], value_line(7, "0.2500000000000000"));
}

TEST_F(QueryDialog, TwoRowsForAValueEndTheQuery) {
  thematic("( 1 , 'Forest' , 0.5 ) , ( 1 , 'Again' , 0.5 )");
  scene("landuse");
  ASSERT_NO_FATAL_FAILURE(open_dialog());
  // Sends the report to standard output, where quietly() can catch it.
  user_msg.destination = UM_STDOUT;
  std::string out;
  std::vector<std::string> items;
  quietly(
      [&] {
        // The click has to happen inside quietly(), because the report is printed while its events
        // are handled.
        items = click_cell(0, 0);
        return True;
      },
      &out);
  // The two lines added before the table lookup stay in the list, and nothing follows them.
  EXPECT_EQ(items, (std::vector<std::string>{"landuse", "01) fixture raster"}));
  EXPECT_STREQ(user_msg.function, "query_displayed_bb");
  EXPECT_EQ(user_msg.id, 1);
  EXPECT_STREQ(user_msg.text, "Fatal database error");
  // reports go back to the program's parent
  EXPECT_EQ(user_msg.parent, owner_);
}

TEST_F(QueryDialog, RefusedWhileTheCursorPositionDialogIsOpen) {
  raster("dem", 6, 9, {});
  scene("dem");
  // Any widget that isn't null marks the cursor position dialog as open, so the drawing area is
  // borrowed for it.
  cursor_pos.bulletin_board = area_;
  // Set by hand because open_dialog() isn't used here; it would fail on the missing dialog.
  query_disp.parent = shell_;
  std::string out;
  quietly(
      [] {
        query_displayed();
        return True;
      },
      &out);
  EXPECT_EQ(query_disp.bulletin_board, nullptr);
  EXPECT_EQ(user_msg.option, 440);
  EXPECT_NE(out.find("Cursor position is busy"), std::string::npos) << out;
  EXPECT_EQ(displa.query, 0);
  // The drawing area was only borrowed, so the pointer is cleared before TearDown() pumps events.
  cursor_pos.bulletin_board = nullptr;
}

}  // namespace
