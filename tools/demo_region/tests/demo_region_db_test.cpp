// The demonstration region on the throwaway cluster, each test in a schema
// and data root of its own: written and registered under the names of the
// installed configuration, read back by the project's readers, fit for a
// delineation and for the hydrograph preparation, left alone by a second
// run, completed after an interrupted one; and the tool as a process.
#include "catalogue_fixture.h"

#include <sys/stat.h>

#include <cstring>
#include <map>

#include "basin_include.h"
#include "demo_region.h"
#include "hydrograph_include.h"
#include "pg_access.h"
#include "program_run.h"
#include "xinternal.h"

namespace {

using orven_test::StdoutCapture;

const std::string INSTALLED_CONFIGURATION = std::string(ORVEN_SOURCE_DIR) + "/install/karvel.cfg";

template <typename Call>
bool quiet(Call call, std::string *out = nullptr) {
  StdoutCapture capture;
  const bool result = call();
  const std::string text = capture.stop();
  if (out != nullptr) *out = text;
  return result;
}

class DemoRegion : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("ORVEN_SCRATCH_PATH", work_.path().c_str(), 1);
    // Saving the basin layer compresses its raster, as scripts/run sets it.
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "80", 1);
    // The installed configuration's names, in this test's database and schema.
    std::string out;
    ASSERT_TRUE(quiet(
        [&] { return demo_region_read_settings(INSTALLED_CONFIGURATION.c_str(), &settings_); },
        &out))
        << out;
    settings_.database = database_name();
    settings_.schema = schema();
  }
  void TearDown() override {
    unsetenv("ORVEN_SCRATCH_PATH");
    unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
    CatalogueTest::TearDown();
  }

  bool write(std::string *out = nullptr) {
    return quiet([&] { return demo_region_write(settings_); }, out);
  }

  std::string header_path(const std::string &layer) {
    std::string name = layer;
    char path[ORVEN_PATH_SIZE] = "";
    EXPECT_TRUE(get_GIS_file(&name[0], path)) << layer;
    return path;
  }

  // What a run could change: each layer's catalogue row and the times of
  // its files.
  std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> state;
    state["product"] = query_value(
        "select string_agg(product_id || ':' || layer || ':' || status || ':' || "
        "coalesce(modify_time::text, ''), ',' order by layer) from " +
        schema() + ".product");
    for (const std::string &layer : layers()) {
      struct stat info;
      const std::string path = header_path(layer);
      state[layer] = stat(path.c_str(), &info) == 0 ? std::to_string(info.st_mtim.tv_sec) + "." +
                                                          std::to_string(info.st_mtim.tv_nsec)
                                                    : "missing";
    }
    return state;
  }

  std::vector<std::string> layers() const {
    return {settings_.elevation, settings_.flow,   settings_.accumulation,
            settings_.slope,     settings_.aspect, settings_.rfcs,
            settings_.states,    settings_.rivers, settings_.basins};
  }

  demo_region_settings settings_;
  orven_test::ScratchDir work_;
};

// Every layer is registered valid and reads back through the readers as
// what the programs ask of it.
TEST_F(DemoRegion, WritesEveryConfiguredLayerReadableByTheReaders) {
  std::string out;
  ASSERT_TRUE(write(&out)) << out;
  std::vector<std::string> missing;
  ASSERT_TRUE(demo_region_missing(settings_, &missing));
  EXPECT_TRUE(missing.empty());

  // The product group and what the engine checks of each raster (the
  // geometry check's option as the engine gives it).
  struct raster_case {
    std::string layer;
    int32_t group;
    const char *description;
    const char *units;
    char geometry;
    bool thematic;
  } rasters[] = {
      {settings_.elevation, 203, "Depression-filled elevations", "Meters", 2, false},
      {settings_.flow, 204, "Flat-area-routed flow directions", "Cardinal directions", 1, true},
      {settings_.accumulation, 206, "Flow accumulations", "Square kilometers", 1, false},
      {settings_.slope, 0, "Slopes", "Percent", 1, false},
      {settings_.aspect, 0, "Aspects", "Clockwise degrees from north", 1, false},
  };
  for (raster_case &c : rasters) {
    SCOPED_TRACE(c.layer);
    int32_t group = -1;
    ASSERT_TRUE(get_layer_group_code(c.layer.c_str(), &group));
    EXPECT_EQ(group, c.group);
    std::string path = header_path(c.layer);
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    ASSERT_TRUE(quiet([&] { return test_raster_file(RASTER_FILES_CHECK, &path[0], &h); }));
    EXPECT_STREQ(h.description, c.description);
    EXPECT_STREQ(h.data_units, c.units);
    EXPECT_EQ(h.number_of_rows, DEMO_REGION_GRID.rows);
    EXPECT_EQ(h.number_of_columns, DEMO_REGION_GRID.columns);
    EXPECT_GT(h.product_code, 0u);
    EXPECT_TRUE(quiet([&] { return geometry_check(c.geometry, 0, &h, nullptr, path.c_str()); }));
    // The programs draw a thematic raster with exact colours from its first
    // table and refuse one without: every code of the data needs its class.
    EXPECT_EQ(h.thematic, c.thematic ? 1 : 0);
    EXPECT_EQ(h.number_of_color_tables, c.thematic ? 1 : 0);
    if (c.thematic) {
      std::vector<xctable_record> records;
      ASSERT_EQ(xparse_xctable_text(orven_test::read_file(h.color_table_01_file), &records), 0);
      ASSERT_EQ(xsort_xctable(&records), 0);
      std::vector<xctable_cell> cells;
      EXPECT_EQ(
          xexact_xctable_cells(records, 256, h.minimum_data_value, h.maximum_data_value, &cells),
          0);
      EXPECT_EQ(cells.size(), 9u);
    }
    ASSERT_TRUE(open_raster_file(RASTER_OPEN_READ, &h));
    EXPECT_TRUE(read_raster_file(DEMO_REGION_GRID.rows / 2, &h));
    EXPECT_NE(h.data[DEMO_REGION_GRID.columns / 2], h.no_data_value);
    close_raster_file(&h);
    free_raster_header(&h);
  }

  // The forecast centre is found by name, as the programs' first view does.
  vector_header v;
  memset(&v, 0, sizeof v);
  init_vector_header(&v);
  ASSERT_TRUE(read_vector_header(header_path(settings_.rfcs).c_str(), &v));
  int32_t id = 0;
  std::string rfc = settings_.rfc;
  EXPECT_TRUE(quiet([&] { return get_vector_id(2, &v, &rfc[0], &id, nullptr); }));
  EXPECT_EQ(id, 1);
  free_vector_header(&v);

  // States: two named areas; rivers: one arc per reach, each with its row.
  init_vector_header(&v);
  ASSERT_TRUE(read_vector_header(header_path(settings_.states).c_str(), &v));
  EXPECT_EQ(v.number_of_objects, 2u);
  free_vector_header(&v);
  init_vector_header(&v);
  ASSERT_TRUE(read_vector_header(header_path(settings_.rivers).c_str(), &v));
  demo_terrain terrain;
  demo_terrain_make(DEMO_REGION_GRID, DEMO_REGION_SEED, &terrain);
  const size_t reaches = demo_rivers_trace(terrain, DEMO_RIVER_THRESHOLD_KM2).size();
  EXPECT_EQ(v.number_of_arcs, reaches);
  EXPECT_EQ(query_value("select count(*) from " + schema() + "." + v.arc_attribute_table),
            std::to_string(reaches));
  // The major rivers of the default length exist, and not every reach is one.
  const std::string majors = query_value("select count(*) from " + schema() + "." +
                                         v.arc_attribute_table + " where sum_drain_length >= 150");
  EXPECT_GT(std::stoi(majors), 0);
  EXPECT_LT(static_cast<size_t>(std::stoi(majors)), reaches);
  ASSERT_TRUE(open_vector_file(VECTOR_OPEN_READ, &v));
  vector_arc_header arc;
  memset(&arc, 0, sizeof arc);
  ASSERT_TRUE(read_arc_header(VECTOR_RECORD_FIND, 1, &arc, &v));
  EXPECT_TRUE(read_arc(&arc, &v));
  EXPECT_GE(v.arc_number_of_vertices, 2);
  close_vector_file(&v);
  free_vector_header(&v);

  // The basin layer: made by the engine on the flow layer, three basins
  // in its table, the main one holding the two headwater basins.
  int32_t group = -1;
  ASSERT_TRUE(get_layer_group_code(settings_.basins.c_str(), &group));
  EXPECT_EQ(group, 301);
  init_vector_header(&v);
  ASSERT_TRUE(read_vector_header(header_path(settings_.basins).c_str(), &v));
  EXPECT_STREQ(v.data_source, settings_.flow.c_str());
  const std::string basin_table = schema() + "." + v.object_attribute_table;
  EXPECT_EQ(query_value("select string_agg(trim(name) || ':' || trim(fdir_layer) || ':' || "
                        "trim(rfc), ',' order by obj_identifier) from " +
                        basin_table),
            "DMOU1:" + settings_.flow + ":DEMO,DMOU2:" + settings_.flow +
                ":DEMO,DMOL1:" + settings_.flow + ":DEMO");
  EXPECT_EQ(query_value("select count(*) from " + basin_table +
                        " where local_area > 0 and total_area >= local_area"),
            "3");
  EXPECT_EQ(query_value("select count(*) from " + basin_table +
                        " b3 where obj_identifier = 3 and total_area > local_area"),
            "1");
  free_vector_header(&v);
}

// Delineation from a river cell of the region and the hydrograph
// preparation of every stored basin both succeed.
TEST_F(DemoRegion, FitToDelineateAndToPrepareBasins) {
  std::string out;
  ASSERT_TRUE(write(&out)) << out;

  // A new basin at a river cell, with the engine on the registered layers.
  demo_terrain terrain;
  demo_terrain_make(DEMO_REGION_GRID, DEMO_REGION_SEED, &terrain);
  const std::vector<demo_reach> reaches = demo_rivers_trace(terrain, DEMO_RIVER_THRESHOLD_KM2);
  const std::vector<demo_outlet> outlets = demo_outlets_choose(terrain, reaches);
  ASSERT_EQ(outlets.size(), 3u);
  // Three cells up the first headwater basin's river.
  int64_t cell = DEMO_REGION_GRID.index(outlets[0].row, outlets[0].column);
  for (const demo_reach &reach : reaches)
    if (reach.cells.back() == cell && reach.cells.size() > 3)
      cell = reach.cells[reach.cells.size() - 4];
  const double x = DEMO_REGION_GRID.x(static_cast<int32_t>(cell % DEMO_REGION_GRID.columns));
  const double y = DEMO_REGION_GRID.y(static_cast<int32_t>(cell / DEMO_REGION_GRID.columns));
  std::string rfc = settings_.rfc, rfcs = settings_.rfcs, dem = settings_.elevation,
              flow = settings_.flow, accumulation = settings_.accumulation, slope = settings_.slope,
              aspect = settings_.aspect, db = database_name(), schema_name = schema();
  manage_cursors(0, nullptr);
  ASSERT_TRUE(quiet(
      [&] {
        return open_required_layers(&rfc[0], &rfcs[0], &dem[0], &flow[0], &accumulation[0],
                                    &slope[0], &aspect[0], &db[0], &schema_name[0], nullptr,
                                    nullptr, nullptr);
      },
      &out))
      << out;
  user_msg.destination = UM_STDOUT;
  ASSERT_TRUE(quiet([&] { return open_flow_layer(1, flow.c_str(), nullptr); }, &out)) << out;
  ASSERT_TRUE(quiet([&] { return new_basin_layer(nullptr, nullptr); }, &out)) << out;
  basin_info basin, ror;
  memset(&ror, 0, sizeof ror);
  demo_region_basin_record(
      settings_, DEMO_REGION_GRID, static_cast<int32_t>(cell / DEMO_REGION_GRID.columns),
      static_cast<int32_t>(cell % DEMO_REGION_GRID.columns), "TEST1", "TST1", 0, &basin);
  int result = -1;
  quiet(
      [&] {
        result = delineate_basin(0, 0, 0, x, y, 0, 0, 0, 1e300, &basin, &ror);
        return true;
      },
      &out);
  EXPECT_EQ(result, 0) << out;
  EXPECT_EQ(number_basins, 1);
  quiet([&] {
    close_basin_layer(1);
    close_flow_layer(ok_to_close_flow ? 2 : 0);
    close_required_layers();
    pg_exec("drop table if exists pg_temp.quenda", nullptr, nullptr);
    return true;
  });
  manage_cursors(0, nullptr);

  // The stored basins through the preparation steps, as the unit hydrograph
  // program makes them on a selection.
  vector_header v;
  memset(&v, 0, sizeof v);
  init_vector_header(&v);
  ASSERT_TRUE(read_vector_header(header_path(settings_.basins).c_str(), &v));
  raster_header s;
  memset(&s, 0, sizeof s);
  for (int32_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE("basin " + std::to_string(id));
    init_raster_header(&s);
    std::string slope_path = header_path(settings_.slope);
    ASSERT_TRUE(read_raster_header(&slope_path[0], &s));
    init_hydrograph_externals(GO_INITIALIZE);
    EXPECT_TRUE(quiet([&] { return check_basin(&v, id, nullptr); }, &out)) << out;
    EXPECT_TRUE(quiet([&] { return route_edited_areas(&v, nullptr); }, &out)) << out;
    EXPECT_TRUE(quiet([&] { return generate_accumulation(&v, nullptr); }, &out)) << out;
    EXPECT_TRUE(quiet([&] { return grade_flat_areas(&s, 2, nullptr); }, &out)) << out;
    init_hydrograph_externals(GO_TERMINATE);
    free_raster_header(&s);
  }
  free_vector_header(&v);
}

// A whole region is left as it is; a layer an interrupted run left not
// valid is made again, and only it.
TEST_F(DemoRegion, SecondRunChangesNothingAndAnInterruptedRunIsCompleted) {
  std::string out;
  ASSERT_TRUE(write(&out)) << out;
  const std::map<std::string, std::string> before = snapshot();
  ASSERT_TRUE(write(&out)) << out;
  EXPECT_EQ(snapshot(), before);

  exec("update " + schema() + ".product set status = 0 where layer = '" + settings_.rivers + "'");
  std::vector<std::string> missing;
  ASSERT_TRUE(demo_region_missing(settings_, &missing));
  EXPECT_EQ(missing, std::vector<std::string>{settings_.rivers});
  ASSERT_TRUE(write(&out)) << out;
  ASSERT_TRUE(demo_region_missing(settings_, &missing));
  EXPECT_TRUE(missing.empty());
  std::map<std::string, std::string> after = snapshot();
  for (const std::string &layer : layers()) {
    if (layer == settings_.rivers) continue;
    EXPECT_EQ(after[layer], before.at(layer)) << layer;
  }
  EXPECT_NE(after[settings_.rivers], before.at(settings_.rivers));
}

// A configuration without a layer key, or naming a layer that is no plain
// name, is refused before anything is written.
TEST_F(DemoRegion, ConfigurationRefusals) {
  struct refusal {
    const char *what;
    const char *drop_key;  // the line of this key left out
    const char *extra;     // a line added at the end
    const char *message;
  } cases[] = {
      {"no rivers", "RIVERS", "", "RIVERS has no value"},
      {"a layer name with a path", nullptr, "BASINS = ../basins\n", "Invalid SQL identifier"},
      {"a quoted schema", nullptr, "SCHEMA = a\"b\n", "Invalid SQL identifier"},
  };
  const std::string installed = orven_test::read_file(INSTALLED_CONFIGURATION);
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    size_t start = 0;
    while (start < installed.size()) {
      size_t end = installed.find('\n', start);
      const std::string line = installed.substr(start, end - start + 1);
      start = end == std::string::npos ? installed.size() : end + 1;
      if (c.drop_key != nullptr &&
          line.compare(0, strlen(c.drop_key) + 1, std::string(c.drop_key) + " ") == 0)
        continue;
      text += line;
    }
    const std::string path = data_file("refused.cfg");
    orven_test::write_file(path, text + c.extra);
    demo_region_settings settings;
    std::string out;
    EXPECT_FALSE(quiet([&] { return demo_region_read_settings(path.c_str(), &settings); }, &out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

// The tool as scripts/run starts it: --check says whether the region is
// whole, a run writes it, and a second check finds nothing missing.
TEST_F(DemoRegion, ToolChecksWritesAndIsQuietWhenWhole) {
  std::string text = orven_test::read_file(INSTALLED_CONFIGURATION);
  const std::string path = data_file("karvel.cfg");
  // The test's own schema replaces the installed one.
  size_t at = text.find("\nSCHEMA ");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 1, text.find('\n', at + 1) - at - 1, "SCHEMA = " + schema());
  at = text.find("\nDATABASE ");
  text.replace(at + 1, text.find('\n', at + 1) - at - 1, "DATABASE = " + database_name());
  orven_test::write_file(path, text);

  orven_test::program_outcome outcome =
      orven_test::run_program(DEMO_REGION_PROGRAM, {"--check", path});
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  outcome = orven_test::run_program(DEMO_REGION_PROGRAM, {path});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  outcome = orven_test::run_program(DEMO_REGION_PROGRAM, {"--check", path});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  outcome = orven_test::run_program(DEMO_REGION_PROGRAM, {path});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(outcome.out, "");

  // Usage and an unreadable configuration
  outcome = orven_test::run_program(DEMO_REGION_PROGRAM, {});
  EXPECT_EQ(outcome.status, 2);
  outcome = orven_test::run_program(DEMO_REGION_PROGRAM, {"--check", data_file("none.cfg")});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("none.cfg does not exist"), std::string::npos) << outcome.out;
}

}  // namespace
