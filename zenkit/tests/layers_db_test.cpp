// The layer table against the catalogue of a real database: description
// tables loaded and refused, layers of each kind read from their headers,
// their data looked up and replaced, the basin raster's header path, and
// the outlet statement kept to an identifier.
#include "support/layers_world.h"

#include <cstring>
#include <string>

#include "xinternal.h"
#include "zenkit.h"

namespace {

using orven_test::StdoutCapture;

// One application for the program (no display: it is never torn down).
ADDR application() {
  // The handle and argv are static, so one application serves the whole program and the argument
  // strings outlive the call that received them. Only the first call initialises, with what it
  // prints captured.
  static ADDR app = nullptr;
  static char program[] = "layers_db_test";
  static char *argv[] = {program, nullptr};
  if (app == nullptr) {
    StdoutCapture quiet;
    app = init_application(nullptr, "Layer Table Test", 1, argv);
  }
  return app;
}

// The application handle is in fact a window record, and its papp field leads to the shared
// application record. The tests read and set that record directly.
tAPPLICA *app_record() {
  return static_cast<tXWINDOW *>(application())->papp;
}

// Fixture around the one shared application. SetUp gives it a schema, a database and two themes,
// and TearDown takes its layers and connection away again. State that neither of them resets
// carries over into the next test.
class LayerTable : public layers_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // tested here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    layers_test::make_world(this, &paths_);
    if (HasFatalFailure()) return;
    ADDR app = application();
    StdoutCapture quiet;
    ASSERT_EQ(set_application_data(app, "SCHEMA", schema().c_str()), 0);
    ASSERT_EQ(set_application_data(app, "DATABASE", database_name().c_str()), 0);
    // Two raster themes: the grey ramp and one thematic theme.
    ASSERT_TRUE(xalloc_xtheme_arrays(app_record(), 2));
    // With a count of 2, themes 0 and 1 are valid and theme 2 is the first one refused. The count
    // is set only once the arrays for it exist.
    app_record()->nRasterThemes = 2;
  }
  // googletest runs this even after SetUp skipped or failed, so the layers and the database are
  // freed only if present.
  void TearDown() override {
    tAPPLICA *app = app_record();
    StdoutCapture quiet;
    if (app->layers != nullptr) xfree_xlayers(app->pwin);
    if (app->pDatabase != nullptr) xfree_xdatabase(app->pwin);
    app->pSchema = str_free(app->pSchema);
    // chg_layer depends on this flag, and one test sets it by hand. Left True, it would let a
    // later test change layers as if the main loop had started.
    app->bAppLooped = False;
    current_schema[0] = '\0';
    // The capture ends before the base class cleans up, so whatever that prints is not swallowed.
    quiet.stop();
    WorldTest::TearDown();
  }
  // Runs a call with standard output captured into output_.
  template <typename Call>
  auto quietly(Call call) {
    // Each call replaces output_, so a report must be checked before the next quietly(). The
    // callable has to return a value, since its result is stored while the capture is closed.
    StdoutCapture capture;
    auto result = call();
    output_ = capture.stop();
    return result;
  }
  tGISLAYER *layer(int32_t number) { return xget_xlayer(app_record(), number); }

  layers_test::world_paths paths_;
  std::string output_;
};

char dem_name[] = "dem";
// The blanks are deliberate: the loaded layer is expected to be called "landuse", without them.
char landuse_name[] = "  landuse  ";
char rivers_name[] = "rivers";
char gauges_name[] = "gauges";
char basins_name[] = "basins";
char zones_name[] = "zones";

TEST_F(LayerTable, DescriptionTableLoadsEachKindFromItsHeaders) {
  // Row 0 is a header and the row with a null description ends the table. Row 4 has a key but no
  // catalogue name, so it is passed over; row 7 has neither and still becomes a layer, to be given
  // its data later.
  tXLAYER table[] = {{0, 0, "header row", nullptr, nullptr, "?", 0},
                     {1, 0, "Elevation", "ELEVATION", dem_name, "R", 0},
                     {2, 0, "Land use", "LANDUSE", landuse_name, "R", 1},
                     {3, 0, "Rivers", "RIVERS", rivers_name, "V", 0},
                     {4, 0, "Streams", "STREAMS", nullptr, "V", 0},  // not configured
                     {5, 0, "Gauges", nullptr, gauges_name, "P", 0},
                     {6, 0, "Basins", nullptr, basins_name, "B", 0},
                     {7, 0, "Opened later", nullptr, nullptr, "V", 0},
                     {8, 0, nullptr, nullptr, nullptr, nullptr, 0}};
  ASSERT_EQ(quietly([&] { return add_layers(application(), table); }), 1) << output_;
  tAPPLICA *app = app_record();
  // A skipped row leaves no gap in the layer numbers: row 4 stays at 0, row 5 becomes layer 4 and
  // row 7 becomes layer 6.
  const int32_t want_idx[] = {0, 1, 2, 3, 0, 4, 5, 6};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(table[i].idx, want_idx[i]) << "row " << i;
  EXPECT_EQ(app->nLayers, 6);
  EXPECT_EQ(app->nRasters, 3);  // two rasters and the basin layer
  // Rivers, the basin layer and the layer opened later. The basin layer is counted again among the
  // point layers, together with the gauges.
  EXPECT_EQ(app->nVectors, 3);
  EXPECT_EQ(app->nPiecons, 2);
  EXPECT_EQ(app->nColorTable, 1);

  // A null raster or vector means that no such path is expected. The basin layer expects the
  // elevation raster's path although its row names only "basins", because that path comes through
  // the vector header.
  struct {
    int32_t number;
    char type;
    const char *name;
    const std::string *raster, *vector;
    const char *table;
  } cases[] = {
      {1, 'R', "dem", &paths_.dem, nullptr, "Not applicable"},
      {2, 'R', "landuse", &paths_.landuse, nullptr, "landuse_themes"},
      {3, 'V', "rivers", nullptr, &paths_.rivers, "river_table"},
      {4, 'P', "gauges", nullptr, &paths_.gauges, nullptr},
      {5, 'B', "basins", &paths_.dem, &paths_.basins, "basin_table"},
  };
  for (const auto &c : cases) {
    tGISLAYER *l = layer(c.number);
    ASSERT_NE(l, nullptr) << c.name;
    EXPECT_EQ(l->index, c.number) << c.name;
    EXPECT_EQ(l->type, c.type) << c.name;
    EXPECT_STREQ(l->layer_name, c.name) << c.name;
    // A null path is turned into an empty string first, as std::string cannot be built from null.
    // Null and empty therefore look alike here.
    EXPECT_EQ(l->path_raster != nullptr ? std::string(l->path_raster) : "",
              c.raster != nullptr ? *c.raster : "")
        << c.name;
    EXPECT_EQ(l->path_vector != nullptr ? std::string(l->path_vector) : "",
              c.vector != nullptr ? *c.vector : "")
        << c.name;
    EXPECT_STREQ(l->table_name, c.table) << c.name;
    // The attribute records follow the type: one each for R, V and P, all three for B.
    EXPECT_EQ(l->r_att != nullptr, c.type == 'R' || c.type == 'B') << c.name;
    EXPECT_EQ(l->v_att != nullptr, c.type == 'V' || c.type == 'B') << c.name;
    EXPECT_EQ(l->p_att != nullptr, c.type == 'P' || c.type == 'B') << c.name;
  }
  EXPECT_TRUE(layer(2)->r_att->bThematic);
  // pColors points into the application's theme table at the theme's index; the layer has no table
  // of its own here.
  EXPECT_EQ(layer(2)->r_att->pColors, &app->pRasterTable[1]) << "theme 1's cells";
  EXPECT_EQ(layer(1)->r_att->pColors, &app->pRasterTable[0]);
  EXPECT_EQ(layer(1)->r_att->no_data_value, -9999);
  EXPECT_EQ(layer(3)->v_att->object_type, '1');
  EXPECT_EQ(layer(3)->v_att->line_width, 1u);
  EXPECT_EQ(layer(5)->v_att->object_type, '2');
  EXPECT_EQ(layer(6)->path_vector, nullptr);

  // What the program asks of a layer.
  ADDR h = application();
  EXPECT_STREQ(get_layer_data(h, 1, "T"), "R");
  EXPECT_STREQ(get_layer_data(h, 5, "Type"), "B");
  EXPECT_STREQ(get_layer_data(h, 3, "N"), "rivers");
  EXPECT_EQ(std::string(get_layer_data(h, 5, "R")), paths_.dem);
  EXPECT_EQ(std::string(get_layer_data(h, 4, "V")), paths_.gauges);
  // The same value is asked for as text and as a number. Layer 3 has no raster, so its text is
  // null and its number 0.
  EXPECT_STREQ(get_layer_data(h, 1, "D"), str_double(-9999));
  EXPECT_EQ(get_layer_data(h, 3, "D"), nullptr);
  EXPECT_EQ(get_layer_double(h, 1, "D"), -9999);
  EXPECT_EQ(get_layer_double(h, 3, "D"), 0);
  // Layer 0 is where the two getters differ: this one returns 0 silently, while get_layer_data
  // reports it as out of range.
  EXPECT_EQ(quietly([&] { return get_layer_double(h, 0, "D"); }), 0);
  EXPECT_EQ(output_, "") << "layer 0 is no report";
  struct {
    int32_t number;
    const char *key;
    // Expected right after the function's name and a newline. Six layers are loaded, so 7 is the
    // first number past the end.
    const char *report;
  } refusals[] = {{0, "T", "Index Not in Range"},
                  {7, "T", "Index Not in Range"},
                  {1, "X", "Case Value Not in Range"},
                  {1, nullptr, "2"}};
  for (const auto &r : refusals) {
    EXPECT_EQ(quietly([&] { return get_layer_data(h, r.number, r.key); }), nullptr);
    EXPECT_NE(output_.find(std::string("get_layer_data\n") + r.report), std::string::npos)
        << output_;
  }
  // The result is 0 here as well, so only the printed report tells a bad number or key from a
  // layer without a value.
  EXPECT_EQ(quietly([&] { return get_layer_double(h, 9, "D"); }), 0);
  EXPECT_NE(output_.find("Index Not in Range"), std::string::npos);
  EXPECT_EQ(quietly([&] { return get_layer_double(h, 1, "Q"); }), 0);
  EXPECT_NE(output_.find("Case Value Not in Range"), std::string::npos);
}

TEST_F(LayerTable, RefusedTablesAndLayers) {
  ADDR h = application();
  // The third layer row is numbered 4 where 3 is due. The two good rows before it must not be
  // loaded either, which the zero idx below shows.
  tXLAYER out_of_order[] = {{0, 0, "header", nullptr, nullptr, "?", 0},
                            {1, 0, "Elevation", nullptr, dem_name, "R", 0},
                            {2, 0, "Rivers", nullptr, rivers_name, "V", 0},
                            {4, 0, "Gauges", nullptr, gauges_name, "P", 0},
                            {4, 0, nullptr, nullptr, nullptr, nullptr, 0}};
  EXPECT_EQ(quietly([&] { return add_layers(h, out_of_order); }), 0);
  EXPECT_NE(output_.find("Index Out of Order"), std::string::npos) << output_;
  EXPECT_EQ(app_record()->nLayers, 0);
  EXPECT_EQ(out_of_order[1].idx, 0) << "nothing loaded";

  tXLAYER empty[] = {{0, 0, nullptr, nullptr, nullptr, nullptr, 0}};
  // A table holding only its end row is accepted, not treated as an error.
  EXPECT_EQ(add_layers(h, empty), 1);

  // Every case must fail and leave the application without layers, so each one starts from the
  // same empty state.
  struct {
    const char *what;
    const char *kind;
    const char *name;
    int32_t theme;
    const char *report;
  } cases[] = {
      {"thematic raster on the grey ramp", "R", "landuse", 0, "Can't assign thematic to gray"},
      {"theme past the themes", "R", "dem", 2, "Theme out of Range"},
      {"basin layer with a theme", "B", "basins", 1, "Theme out of Range"},
      {"basin layer that is not an area layer", "B", "rivers", 0, "qc"},
      {"unknown catalogue name", "V", "nowhere", 0, "nowhere"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(quietly([&] { return add_layer(h, c.kind, c.what, c.name, c.theme); }), 0) << c.what;
    EXPECT_NE(output_.find(c.report), std::string::npos) << c.what << ": " << output_;
    // The first layer failed: no table is left behind.
    EXPECT_EQ(app_record()->layers, nullptr) << c.what;
    EXPECT_EQ(app_record()->nColorTable, 0) << c.what;
  }
  // The same thematic raster on theme 1 is added with theme 1's cells.
  EXPECT_EQ(quietly([&] { return add_layer(h, "R", "Land use", "landuse", 1); }), 1) << output_;
  EXPECT_EQ(layer(1)->r_att->pColors, &app_record()->pRasterTable[1]);
}

// A program told to run without colours (a colour information file saying
// NOCOLORS) has no themes: its rasters, themed or not, are kept without
// colour cells and nothing is printed; a negative theme is still refused.
TEST_F(LayerTable, WithoutColoursThemedRastersAreKept) {
  ADDR h = application();
  tAPPLICA *app = app_record();
  const int32_t themes = app->nRasterThemes;
  app->bInColor = False;
  app->nRasterThemes = 0;
  // Theme 2 is refused when colours are on, but accepted here with no themes at all. The result is
  // the new layer's number, 1 and then 2.
  EXPECT_EQ(quietly([&] { return add_layer(h, "R", "Land use", "landuse", 2); }), 1) << output_;
  EXPECT_EQ(output_, "");
  EXPECT_EQ(quietly([&] { return add_layer(h, "R", "Elevation", "dem", 0); }), 2) << output_;
  EXPECT_EQ(output_, "");
  EXPECT_EQ(quietly([&] { return add_layer(h, "R", "Negative", "dem", -1); }), 0);
  EXPECT_NE(output_.find("Theme out of Range"), std::string::npos) << output_;
  for (int32_t number : {1, 2}) {
    EXPECT_EQ(layer(number)->r_att->pColors, nullptr) << number;
    EXPECT_EQ(layer(number)->r_att->nColors, 0) << number;
  }
  // The application is shared and neither SetUp nor TearDown sets bInColor, so it is restored
  // here. The checks above are EXPECTs, which do not return early and skip this.
  app->bInColor = True;
  app->nRasterThemes = themes;
}

TEST_F(LayerTable, ChangedLayersTakeTheNewHeaders) {
  ADDR h = application();
  ASSERT_EQ(quietly([&] { return add_layer(h, "V", "Lines", "rivers", 0); }), 1) << output_;
  ASSERT_EQ(quietly([&] { return add_layer(h, "B", "Basins", "basins", 0); }), 2) << output_;
  // Not before the main loop.
  EXPECT_EQ(quietly([&] { return chg_layer(h, 1, zones_name, nullptr); }), -1);
  EXPECT_NE(output_.find("chg_layer\n5"), std::string::npos) << output_;
  // Setting the flag stands in for running the main loop, which needs a display.
  app_record()->bAppLooped = True;
  EXPECT_EQ(quietly([&] { return chg_layer(h, 1, zones_name, nullptr); }), 0) << output_;
  EXPECT_TRUE(layer(1)->bChanged);
  EXPECT_STREQ(layer(1)->layer_name, "zones");
  EXPECT_EQ(std::string(layer(1)->path_vector), paths_.zones);
  EXPECT_STREQ(layer(1)->table_name, "zone_table");
  // By path, without a catalogue name.
  EXPECT_EQ(quietly([&] { return chg_layer(h, 1, nullptr, paths_.rivers.c_str()); }), 0);
  EXPECT_EQ(layer(1)->layer_name, nullptr);
  EXPECT_EQ(std::string(layer(1)->path_vector), paths_.rivers);
  // Only two layers were added, so 3 is out of range.
  EXPECT_EQ(quietly([&] { return chg_layer(h, 3, zones_name, nullptr); }), -1);
  EXPECT_NE(output_.find("chg_layer\n2"), std::string::npos) << output_;
  // A failed change leaves the layer without name and paths.
  EXPECT_EQ(quietly([&] { return chg_layer(h, 2, nullptr, paths_.rivers.c_str()); }), -1);
  EXPECT_EQ(layer(2)->path_vector, nullptr);
  EXPECT_EQ(layer(2)->path_raster, nullptr);
}

TEST_F(LayerTable, BasinRasterPathIsNeverCut) {
  tXWINDOW *window = app_record()->pwin;
  raster_header header;
  memset(&header, 0, sizeof header);
  init_raster_header(&header);
  char path[ORVEN_PATH_SIZE];
  // The buffer works both ways: it carries the vector layer's path in and the raster's path out.
  snprintf(path, sizeof path, "%s", paths_.basins.c_str());
  EXPECT_EQ(quietly([&] { return xread_basin_header(window, &header, path); }), 0) << output_;
  EXPECT_EQ(std::string(path), paths_.dem);
  EXPECT_EQ(header.number_of_columns, 7);
  free_raster_header(&header);

  // A comment longer than the path buffer: refused, the caller's path kept.
  std::string long_path = scratch().file(std::string(300, 'd') + ".hdr");
  std::string longer;
  layers_test::write_areas(scratch(), "long", "basin_table", long_path, 0, &longer);
  // The first call overwrote the buffer, so it is filled again; the header was freed and is
  // initialised anew.
  snprintf(path, sizeof path, "%s", longer.c_str());
  init_raster_header(&header);
  EXPECT_EQ(quietly([&] { return xread_basin_header(window, &header, path); }), -1);
  EXPECT_EQ(std::string(path), longer);
  free_raster_header(&header);
}

TEST_F(LayerTable, OutletsAreReadFromAnIdentifierOnly) {
  vector_header header;
  memset(&header, 0, sizeof header);
  init_vector_header(&header);
  // One object is declared, and two outlet rows are fetched later, so an array sized by this count
  // would be too small.
  header.number_of_objects = 1;
  run("create table t (id integer)");
  // The table name carries a second statement. The count that follows can succeed only if t still
  // exists.
  EXPECT_FALSE(quietly([&] { return xread_outlet_points("t; drop table t", &header); }));
  EXPECT_NE(output_.find("Invalid SQL identifier"), std::string::npos) << output_;
  EXPECT_EQ(query_value("select count(*) from " + schema() + ".t"), "0") << "table t is kept";
  // The array follows the rows fetched, more than the layer's objects.
  run("insert into basin_table values (2, -100.5, 38.5)");
  ASSERT_TRUE(quietly([&] { return xread_outlet_points("basin_table", &header); })) << output_;
  // Coordinates are stored in x, y pairs, so points[3] is the y of the second point. The count is
  // asserted first because reading that far needs two points.
  ASSERT_EQ(header.number_of_points, 2);
  EXPECT_EQ(header.points[0], -101.5);
  EXPECT_EQ(header.points[1], 40.5);
  EXPECT_EQ(header.points[3], 38.5);
  // An empty table: no points and no report.
  run("delete from basin_table");
  // The header still holds the two earlier points, so the count must be set back to 0. True marks
  // an empty table as a valid result.
  EXPECT_TRUE(quietly([&] { return xread_outlet_points("basin_table", &header); }));
  EXPECT_EQ(header.number_of_points, 0);
  EXPECT_EQ(output_, "");
  free_vector_header(&header);
}

}  // namespace
