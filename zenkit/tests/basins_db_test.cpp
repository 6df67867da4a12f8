// The layer queries, the basin and reach records, the basin names and the
// major rivers against a real database: a small basin world written with the
// project's writers, its tables in the test's own schema.
#include "support/basins_world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common_database.h"
#include "gbasin.h"
#include "griver.h"
#include "xinternal.h"
#include "zenkit.h"

namespace {

using orven_test::StdoutCapture;

// Builds the application at the first call and keeps the handle in a function static, so the tests
// of one process share a single application and whatever state is left in it. A null result is not
// remembered as done: the next call would try again.
ADDR application() {
  static ADDR app = nullptr;
  static char program[] = "basins_db_test";
  static char *argv[] = {program, nullptr};
  if (app == nullptr) {
    StdoutCapture quiet;
    app = init_application(nullptr, "Basin Panel Test", 1, argv);
  }
  return app;
}

// Follows the handle to its window record and from there to the application record. It needs a
// handle that is not null, and the first call also starts the application.
tAPPLICA *app_record() {
  return static_cast<tXWINDOW *>(application())->papp;
}

// These names have static storage, so the pointers placed in the layer table stay valid after
// SetUp returns, although the table itself is a local array there.
char basins_name[] = "basins";
char old_name[] = "old_basins";
char hostile_name[] = "hostile";
char rivers_name[] = "rivers";
char flow_name[] = "flow";

// Layer numbers of the world's table.
enum { BASINS = 1, OLD_BASINS = 2, HOSTILE = 3, RIVERS = 4, FLOW = 5 };

// Fixture that gives each test a freshly written world and five layers on the shared application.
// SetUp attaches them; TearDown takes layers, database and schema off again, because the
// application outlives the test and the next SetUp adds its own.
class BasinWorld : public basins_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // A skip or fatal assertion inside the base SetUp returns only from that function, so it has
    // to be asked for here; otherwise the world would be written without its prerequisites. The
    // check after make_world has the same reason.
    if (IsSkipped() || HasFatalFailure()) return;
    basins_test::make_world(this, &paths_);
    if (HasFatalFailure()) return;
    ADDR app = application();
    StdoutCapture quiet;
    ASSERT_EQ(set_application_data(app, "SCHEMA", schema().c_str()), 0);
    ASSERT_EQ(set_application_data(app, "DATABASE", database_name().c_str()), 0);
    // The arrays are made for two raster themes before the count is set to 2, so the count does
    // not run ahead of the storage.
    ASSERT_TRUE(xalloc_xtheme_arrays(app_record(), 2));
    app_record()->nRasterThemes = 2;
    // Row 0 is a header and the row with a null label ends the table, so seven rows make five
    // layers. The numbers 1 to 5 must agree with the enum above, which the tests use to pick a
    // layer.
    tXLAYER table[] = {{0, 0, "header row", nullptr, nullptr, "?", 0},
                       {1, 0, "Basins", nullptr, basins_name, "B", 0},
                       {2, 0, "Old basins", nullptr, old_name, "B", 0},
                       {3, 0, "Hostile", nullptr, hostile_name, "B", 0},
                       {4, 0, "Rivers", nullptr, rivers_name, "V", 0},
                       {5, 0, "Flow", nullptr, flow_name, "R", 1},
                       {6, 0, nullptr, nullptr, nullptr, nullptr, 0}};
    ASSERT_EQ(add_layers(app, table), 1);
    ASSERT_EQ(app_record()->nLayers, 5);
  }
  // GoogleTest runs TearDown even when SetUp skipped or failed, so layers and database may never
  // have been attached; hence the null checks before they are freed.
  void TearDown() override {
    tAPPLICA *app = app_record();
    StdoutCapture quiet;
    if (app->layers != nullptr) xfree_xlayers(app->pwin);
    if (app->pDatabase != nullptr) xfree_xdatabase(app->pwin);
    app->pSchema = str_free(app->pSchema);
    // The schema name is also held in this global, apart from the application record, and has to
    // be emptied too or it would carry over into the next test.
    current_schema[0] = '\0';
    // Capture ends before the base class cleans up, so that what it prints is not swallowed.
    quiet.stop();
    WorldTest::TearDown();
  }
  // Runs a call with standard output captured, keeps the text in output_ and hands back the call's
  // result. Each use overwrites output_, so a check of the text must follow the call it is about.
  // The call has to return a value; a void one would not compile.
  template <typename Call>
  auto quietly(Call call) {
    StdoutCapture capture;
    auto result = call();
    output_ = capture.stop();
    return result;
  }
  std::string msg() const { return user_msg.text != nullptr ? user_msg.text : ""; }
  // The query's success and its answer are separate: a failed query is a test failure, and the
  // return value is only the flag. It goes through quietly, so it replaces output_.
  bool table_t_exists() {
    Boolean exists = False;
    EXPECT_TRUE(quietly([&] { return table_exists("t", &exists); }));
    return exists != 0;
  }

  basins_test::world_paths paths_;
  std::string output_;
};

// --- queries at a point -------------------------------------------------------------

TEST_F(BasinWorld, RasterValuesAtEdgesAndCells) {
  // The basin layer spans -106 to -100 in x and 37 to 41 in y. A point on the west or north edge
  // belongs to a cell, one on the east or south edge is already outside, as is x = -120.
  struct {
    int32_t layer;
    double x, y;
    const char *value;  // nullptr: none
  } rows[] = {
      {BASINS, -105.5, 40.5, "1"},     {BASINS, -106, 40.25, "1"},  // west edge
      {BASINS, -103.5, 41, "2"},                                    // north edge
      {BASINS, -100, 38.5, nullptr},                                // east edge
      {BASINS, -104.5, 37, nullptr},                                // south edge
      {BASINS, -102.5, 38.5, "-3"},                                 // non-contributing cell
      {BASINS, -100.5, 38.5, "-9999"},                              // no data
      {FLOW, -101.5, 39.5, "5"},       {BASINS, -120, 38, nullptr},
  };
  for (const auto &row : rows) {
    char *text = quietly([&] { return get_raster_value(application(), row.layer, row.x, row.y); });
    if (row.value == nullptr) {
      EXPECT_EQ(text, nullptr) << row.x << " " << row.y;
      continue;
    }
    ASSERT_NE(text, nullptr) << row.x << " " << row.y << output_;
    // The text has a fixed width: -3 printed with 32 decimals and an exponent takes 39 characters,
    // so nine blanks lead it up to 48. strtod skips those blanks.
    EXPECT_EQ(strlen(text), 48u) << text;
    EXPECT_DOUBLE_EQ(strtod(text, nullptr), atof(row.value)) << text;
    char want[64];
    snprintf(want, sizeof want, "%48.32e", atof(row.value));
    EXPECT_STREQ(text, want);
  }
  // Layer 0: nothing, silently; a vector layer: "5".
  EXPECT_EQ(quietly([&] { return get_raster_value(application(), 0, -105.5, 40.5); }), nullptr);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(quietly([&] { return get_raster_value(application(), RIVERS, -105.5, 40.5); }),
            nullptr);
  // A refusal prints the function's name and, on the next line, a number for the reason. The test
  // searches for the pair, so other text around it does not matter.
  EXPECT_NE(output_.find("get_raster_value\n5\n"), std::string::npos) << output_;
}

TEST_F(BasinWorld, ObjectsAtAPoint) {
  struct {
    int32_t layer;
    double x, y;
    int32_t id;
  } rows[] = {
      {BASINS, -105.5, 40.5, 1},
      {BASINS, -102.5, 38.5, 3},  // |-3|
      {BASINS, -100.5, 37.5, 0},  // no data: no basin raster id
      {FLOW, -105.5, 40.5, 0},    // a raster layer: none
  };
  // An id of 0 stands both for "nothing here" and for a refused argument. Only the console tells
  // them apart, which is why silence is checked for each row.
  for (const auto &row : rows) {
    EXPECT_EQ(quietly([&] { return get_object_id(application(), row.layer, row.x, row.y); }),
              row.id)
        << row.x << " " << row.y;
    EXPECT_EQ(output_, "") << row.x << " " << row.y;
  }
  // The outline holds basin 4 where the raster has no data.
  EXPECT_EQ(quietly([&] { return get_polygon_id(application(), BASINS, -100.5, 37.5); }), 4);
  // This point is inside the layer's box but in none of its outlines.
  EXPECT_EQ(quietly([&] { return get_polygon_id(application(), BASINS, -100.5, 40.5); }), 0);
  EXPECT_EQ(quietly([&] { return get_basin_id(application(), BASINS, -102.5, 38.5); }), 3);
  // Refusals: layer 0 "2", a point off the earth "3".
  EXPECT_EQ(quietly([&] { return get_object_id(application(), 0, -105.5, 40.5); }), 0);
  EXPECT_NE(output_.find("get_object_id\n2\n"), std::string::npos) << output_;
  EXPECT_EQ(quietly([&] { return get_object_id(application(), BASINS, -190, 40.5); }), 0);
  EXPECT_NE(output_.find("get_object_id\n3\n"), std::string::npos) << output_;
}

TEST_F(BasinWorld, FlowCodeNamesAndTableNames) {
  // Code 2 has no name in the layer's table, and the answer is then null rather than an empty
  // text.
  struct {
    int code;
    const char *name;
  } rows[] = {{1, "North"}, {3, "East"}, {2, nullptr}};
  for (const auto &row : rows) {
    char *name = quietly([&] { return get_flow_dir(application(), FLOW, row.code); });
    if (row.name == nullptr) {
      EXPECT_EQ(name, nullptr) << row.code;
    } else {
      EXPECT_STREQ(name, row.name) << row.code << output_;
    }
  }
  EXPECT_STREQ(quietly([&] { return get_table_name(application(), BASINS); }), "basin_attr");
  EXPECT_STREQ(quietly([&] { return get_table_name(application(), FLOW); }), "flow_names");
  EXPECT_EQ(quietly([&] { return get_table_name(application(), RIVERS); }), nullptr);
  EXPECT_NE(output_.find("Case Value Not in Range"), std::string::npos) << output_;
}

TEST_F(BasinWorld, BoxesAndKindsOfVectorLayers) {
  // Item 0 asks for the box of the whole layer, other numbers for one object. Deleted objects and
  // numbers that do not exist, such as river 9, both give -1.
  struct {
    int32_t layer, item;
    int result;
    // The values are in the order north, east, west, south: {39, -102, -106, 37} is a box from
    // -106 to -102 and from 37 to 39.
    tNEWS box;
  } rows[] = {
      {BASINS, 0, 0, {41, -100, -106, 37}},
      {BASINS, 3, 0, {39, -102, -106, 37}},
      {BASINS, 5, -1, {}},  // a deleted object
      {RIVERS, 3, 0, {40.75, -103.25, -105.5, 40.5}},
      {RIVERS, 2, -1, {}},  // a deleted arc
      {RIVERS, 9, -1, {}},
  };
  for (const auto &row : rows) {
    tNEWS box = {};
    EXPECT_EQ(quietly([&] { return xget_vector_news(application(), row.layer, row.item, &box); }),
              row.result)
        << row.layer << " " << row.item;
    if (row.result != 0) continue;
    EXPECT_DOUBLE_EQ(box.n, row.box.n);
    EXPECT_DOUBLE_EQ(box.e, row.box.e);
    EXPECT_DOUBLE_EQ(box.w, row.box.w);
    EXPECT_DOUBLE_EQ(box.s, row.box.s);
  }
  tXWINDOW *window = static_cast<tXWINDOW *>(application());
  EXPECT_EQ(xget_xvector_type(window, xget_xlayer(app_record(), BASINS)), AREA_TYPE);
  EXPECT_EQ(xget_xvector_type(window, xget_xlayer(app_record(), RIVERS)), LINE_TYPE);
  EXPECT_EQ(quietly([&] { return xget_xvector_type(window, xget_xlayer(app_record(), FLOW)); }), 0);
}

// --- the basin record ---------------------------------------------------------------

TEST_F(BasinWorld, BasinRecordWithUpstreamBasinsAndZones) {
  // init_basin_record supplies the record and load_basin_record fills it in place, so one record
  // can serve several loads before free_basin_record releases it.
  basin_info_tg *b = quietly([&] { return init_basin_record(application(), BASINS, 3); });
  ASSERT_NE(b, nullptr) << output_;
  ASSERT_EQ(quietly([&] { return load_basin_record(application(), BASINS, 3, b); }), 0) << output_;
  EXPECT_EQ(b->obj_identifier, 3);
  EXPECT_EQ(b->obj_status_flag, 1);
  EXPECT_STREQ(b->name, "Lower Main");
  EXPECT_STREQ(b->point_type, "R");
  EXPECT_STREQ(b->includes_nca, "Y");
  EXPECT_DOUBLE_EQ(b->total_area, 74000);
  EXPECT_DOUBLE_EQ(b->local_nca, 3.25);
  EXPECT_EQ(b->number_zones, 0);
  EXPECT_DOUBLE_EQ(b->maximum_elevation, 3010);
  ASSERT_NE(b->up_basin_ids, nullptr);
  std::vector<std::pair<int32_t, std::string>> up;
  // The list carries no count; the entry with a null text ends it.
  for (tSORTPAIR *p = b->up_basin_ids; p->value.t != nullptr; ++p)
    up.emplace_back(p->index.l, p->value.t);
  // Sorting by id first keeps the test independent of the order in which the upstream basins were
  // fetched.
  std::sort(up.begin(), up.end());
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0], std::make_pair(1, std::string("Upper Fork")));
  EXPECT_EQ(up[1], std::make_pair(2, std::string("Bear Creek")));
  EXPECT_EQ(b->up_basin_ids[2].index.l, 0);

  // A headwater with blanks around its texts and three zones; loading again
  // replaces the list.
  ASSERT_EQ(quietly([&] { return load_basin_record(application(), BASINS, 1, b); }), 0);
  EXPECT_EQ(b->obj_identifier, 1);
  EXPECT_STREQ(b->name, "Upper Fork");
  EXPECT_STREQ(b->forecast_group, "South Platte");
  EXPECT_STREQ(b->description, "headwater basin");
  EXPECT_STREQ(b->quenda_version, "");  // NULL column
  EXPECT_DOUBLE_EQ(b->x_resolution, 0);
  // The link seen from the other end: basin 1 drains to basin 3, whose upstream list above holds
  // basin 1.
  EXPECT_EQ(b->down_basin_id, 3);
  EXPECT_EQ(b->number_zones, 3);
  EXPECT_DOUBLE_EQ(b->zone_1, 1500);
  EXPECT_DOUBLE_EQ(b->zone_3, 2500);
  EXPECT_DOUBLE_EQ(b->discharge_elev, 1450.5);
  EXPECT_DOUBLE_EQ(b->pnt_lat_adjusted, 39.25);
  // A headwater still gets a list, one whose first entry is already the end mark, so a loop like
  // the one above works without a null check.
  ASSERT_NE(b->up_basin_ids, nullptr);
  EXPECT_EQ(b->up_basin_ids[0].value.t, nullptr);
  EXPECT_EQ(b->up_basin_ids[0].index.l, 0);
  EXPECT_EQ(free_basin_record(b), 0);
}

TEST_F(BasinWorld, MissingBasinOldTableAndHostileTableName) {
  // A record can be had for a basin that is not in the table; the absence shows only on loading,
  // as -2, while refused arguments and table names give -1.
  basin_info_tg *b = quietly([&] { return init_basin_record(application(), BASINS, 99); });
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(quietly([&] { return load_basin_record(application(), BASINS, 99, b); }), -2);
  EXPECT_NE(output_.find("Error 02000 fetching basin 99 from basin_attr"), std::string::npos)
      << output_;

  // Before the elevation zones: loaded, zones and terrain 0, no report.
  EXPECT_EQ(quietly([&] { return load_basin_record(application(), OLD_BASINS, 1, b); }), 0)
      << output_;
  EXPECT_EQ(output_, "");
  EXPECT_STREQ(b->name, "Upper Fork");
  EXPECT_EQ(b->number_zones, 0);
  EXPECT_DOUBLE_EQ(b->zone_1, 0);
  EXPECT_DOUBLE_EQ(b->discharge_elev, 0);
  EXPECT_DOUBLE_EQ(b->maximum_aspect, 0);

  // A header naming "t; drop table t": refused, the table is still there.
  EXPECT_EQ(quietly([&] { return load_basin_record(application(), HOSTILE, 1, b); }), -1);
  EXPECT_EQ(msg(), "Invalid SQL identifier t; drop table t");
  EXPECT_TRUE(table_t_exists());

  // Refusals of the arguments.
  EXPECT_EQ(quietly([&] { return load_basin_record(application(), 9, 1, b); }), -1);
  EXPECT_NE(output_.find("load_basin_record\n2\n"), std::string::npos) << output_;
  EXPECT_EQ(quietly([&] { return load_basin_record(application(), BASINS, 0, b); }), -1);
  EXPECT_NE(output_.find("load_basin_record\n3\n"), std::string::npos) << output_;
  EXPECT_EQ(quietly([&] { return load_basin_record(application(), BASINS, 1, nullptr); }), -1);
  EXPECT_NE(output_.find("load_basin_record\n4\n"), std::string::npos) << output_;
  EXPECT_EQ(quietly([&] { return init_basin_record(application(), RIVERS, 1); }), nullptr);
  EXPECT_NE(output_.find("init_basin_record\n4\n"), std::string::npos) << output_;
  free_basin_record(b);
}

TEST_F(BasinWorld, BasinNames) {
  // Id 0 gives an empty text, whereas an id the table lacks gives null, so callers must tell the
  // two apart.
  EXPECT_STREQ(quietly([&] { return get_basin_name(application(), BASINS, 0); }), "");
  EXPECT_STREQ(quietly([&] { return get_basin_name(application(), BASINS, 1); }), "Upper Fork");
  EXPECT_EQ(quietly([&] { return get_basin_name(application(), BASINS, 99); }), nullptr);
  tSORTPAIR *list = nullptr;
  int32_t items = 0;
  EXPECT_EQ(
      quietly([&] { return get_layer_list(application(), "basins", nullptr, &list, &items); }), 0);
  ASSERT_EQ(items, 4) << output_;
  const char *sorted[] = {"Bear Creek", "Dry Draw", "Lower Main", "Upper Fork"};
  const int32_t ids[] = {2, 4, 3, 1};
  // Entries are ordered by name and carry the basin id beside it, so position and id differ: "Dry
  // Draw" is second in the list but is basin 4.
  for (int k = 0; k < 4; ++k) {
    EXPECT_STREQ(list[k].value.t, sorted[k]);
    EXPECT_EQ(list[k].index.l, ids[k]);
  }
  EXPECT_EQ(list[4].value.t, nullptr);
  // Here the end mark holds the number of entries, unlike the upstream list of a basin record,
  // where it holds 0.
  EXPECT_EQ(list[4].index.l, 4);
  // The same list from the header path; then a layer the catalogue lacks.
  get_layer_list(application(), nullptr, paths_.basins.c_str(), &list, &items);
  EXPECT_EQ(items, 4);
  quietly([&] { return get_layer_list(application(), "nowhere", nullptr, &list, &items); });
  // A failed call clears both outputs, so the four entries of the call before are not mistaken for
  // its result.
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(items, 0);
}

// --- rivers -------------------------------------------------------------------------

TEST_F(BasinWorld, MajorRiversByDrainageLength) {
  // The threshold is inclusive: river 3 with length 400 is found at 400 and gone at 401, and river
  // 1 with 900 is found at 900 but not at 901.
  struct {
    int32_t threshold;
    std::vector<int32_t> ids;
  } rows[] = {{400, {1, 3}}, {401, {1}}, {0, {1, 2, 3}}, {900, {1}}, {901, {}}};
  int32_t *data = nullptr;
  // Starts at a wrong count, so the first check proves that the call sets it.
  int32_t items = 7;
  for (const auto &row : rows) {
    ASSERT_TRUE(quietly([&] {
      return get_major_rivers(&data, &items, "river_attr", row.threshold);
    })) << output_;
    ASSERT_EQ(items, static_cast<int32_t>(row.ids.size())) << row.threshold;
    for (size_t k = 0; k < row.ids.size(); ++k) EXPECT_EQ(data[k], row.ids[k]);
    if (row.ids.empty()) {
      // No match is still a success: the count is 0, but the array exists and its first element
      // can be read. After a failure the pointer is null instead.
      EXPECT_EQ(data[0], 0);
    }
  }
  EXPECT_FALSE(quietly([&] { return get_major_rivers(&data, &items, "t; drop table t", 1); }));
  EXPECT_EQ(msg(), "Invalid SQL identifier t; drop table t");
  EXPECT_EQ(items, 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_FALSE(quietly([&] { return get_major_rivers(&data, &items, "no_such_table", 1); }));
  EXPECT_EQ(user_msg.option, 512);
  EXPECT_TRUE(table_t_exists());
  free(data);

  // The result has three states, 1, 0 and -1 for an error, so it cannot be used as a plain truth
  // value. With length 0 even the absent river 99 counts as major; with 10 its absence is an
  // error.
  struct {
    const char *table;
    int32_t id;
    double length;
    int result;
  } tests[] = {{"river_attr", 3, 400, 1},
               {"river_attr", 3, 400.5, 0},
               {"river_attr", 99, 0, 1},
               {"river_attr", 99, 10, -1},
               {"t; drop table t", 1, 10, -1}};
  for (const auto &t : tests)
    EXPECT_EQ(quietly([&] { return is_major_river(t.table, t.id, t.length); }), t.result)
        << t.table << " " << t.id << " " << t.length;
  // Called once more because output_ now holds the text of the loop's last row, not of river 99.
  // The whole output is compared, so nothing else may be printed.
  quietly([&] { return is_major_river("river_attr", 99, 10); });
  EXPECT_EQ(output_, "SQL error 02000\n");
}

TEST_F(BasinWorld, ReachRecords) {
  river_attributes_tg *r = quietly([&] { return init_river_record(application(), RIVERS, 1); });
  ASSERT_NE(r, nullptr) << output_;
  ASSERT_EQ(quietly([&] { return load_river_record(application(), RIVERS, 1, r); }), 0) << output_;
  EXPECT_EQ(r->arc_identifier, 1);
  // rfind from position 0 tests for a prefix only. The leading blanks remain, while the texts of a
  // basin record come back trimmed.
  EXPECT_EQ(std::string(r->name).rfind("  Main Stem", 0), 0u);  // as fetched
  EXPECT_STREQ(r->huc, "10190007");                             // through 8 characters
  EXPECT_DOUBLE_EQ(r->sum_drain_length, 900);
  EXPECT_DOUBLE_EQ(r->segment_length, 440.5);
  EXPECT_EQ(r->stream_level, 1);
  EXPECT_EQ(r->down_junct_code, 2);
  EXPECT_EQ(r->terminal_id, 77);
  EXPECT_EQ(r->terminal_base_lev, 3);
  EXPECT_EQ(std::string(r->down_huc), "10190000");

  // An absent reach gives -1, not the -2 that load_basin_record uses for an absent basin.
  EXPECT_EQ(quietly([&] { return load_river_record(application(), RIVERS, 99, r); }), -1);
  EXPECT_NE(output_.find("SQL Error 02000 fetching reach 99 from river_attr"), std::string::npos)
      << output_;
  // The record still held reach 1 from the load above. A failed load clears it, so old values
  // cannot pass for those of reach 99.
  EXPECT_EQ(r->arc_identifier, 0);
  EXPECT_DOUBLE_EQ(r->sum_drain_length, 0);
  EXPECT_STREQ(r->name, "");

  EXPECT_EQ(quietly([&] { return init_river_record(application(), BASINS, 1); }), nullptr);
  EXPECT_NE(output_.find("init_river_record\n4\n"), std::string::npos) << output_;
  EXPECT_EQ(quietly([&] { return init_river_record(application(), RIVERS, 0); }), nullptr);
  EXPECT_NE(output_.find("init_river_record\n3\n"), std::string::npos) << output_;
  free_river_record(r);
}

}  // namespace
