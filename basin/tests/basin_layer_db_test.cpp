// new_basin_layer, open_basin_layer (with the attribute-table upgrade) and
// close_basin_layer on the small world.
#include "basin_world.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

#include "pg_access.h"
#include "x_fixture.h"

namespace {

using basin_test::BasinWorld;
using basin_test::stored_basin;
using orven_test::StdoutCapture;

class BasinLayer : public BasinWorld {
 protected:
  void SetUp() override {
    // Near longitude 0, so that a resolution 1e-11 off still gives offsets
    // and extents within 1e-10 of the flow layer's.
    grid_ = basin_test::world_grid{12, 14, 0.0, 0.12, 0.01};
    BasinWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    write_world();
    std::string out;
    ASSERT_TRUE(open_required(&out)) << out;
    user_msg.destination = UM_STDOUT;
    ASSERT_TRUE(quiet([] { return open_flow_layer(1, basin_test::WORLD_FLOW, nullptr); }));
  }

  template <typename F>
  auto quiet(F call, std::string *out = nullptr) -> decltype(call()) {
    StdoutCapture capture;
    auto result = call();
    std::string text = capture.stop();
    if (out != nullptr) *out = text;
    return result;
  }

  int open(unsigned char option, const std::string &layer, std::string *out = nullptr) {
    strncpy(open_basin_name, layer.c_str(), sizeof open_basin_name - 1);
    char *vheader = nullptr, *rheader = nullptr;
    int result = quiet([&] { return open_basin_layer(option, &vheader, &rheader); }, out);
    if (result == 0) {
      EXPECT_EQ(vheader, basin_header_path);
      EXPECT_EQ(rheader, raster_header_path);
    }
    return result;
  }

  std::string value(const std::string &sql) {
    pg_result_ptr result;
    if (!pg_exec(sql.c_str(), nullptr, &result) || PQntuples(result.get()) < 1) return "?";
    return PQgetvalue(result.get(), 0, 0);
  }
  int column_count(const std::string &table) {
    return std::stoi(
        query_value("select count(*) from information_schema.columns where "
                    "table_schema = '" +
                    schema() + "' and table_name = '" + table + "'"));
  }

  // Three basins: 1 and 3 live, 2 deleted; outlets at their south-east cells
  std::vector<stored_basin> three() const {
    return {{1, 0, 3, 3, 5, 5, grid_.y(5), grid_.x(5)},
            {2, 2, 3, 7, 4, 8, grid_.y(4), grid_.x(8)},
            {3, 0, 6, 7, 8, 10, grid_.y(8), grid_.x(10)}};
  }
};

void copy(char *target, size_t size, const char *source) {
  strncpy(target, source, size - 1);
  target[size - 1] = '\0';
}

TEST_F(BasinLayer, NewLayerOpenedAndClosed) {
  char *vheader = nullptr, *rheader = nullptr;
  ASSERT_TRUE(quiet([&] { return new_basin_layer(&vheader, &rheader); }));
  EXPECT_EQ(vheader, basin_header_path);
  EXPECT_EQ(basin_new, 1);
  EXPECT_EQ(ok_to_close_basin, 1);
  EXPECT_EQ(number_basins, 0);
  EXPECT_EQ(work_files().size(), 7u);  // five basin files and the flow copy's two
  vector_header v;
  memset(&v, 0, sizeof v);
  init_vector_header(&v);
  ASSERT_TRUE(read_vector_header(basin_header_path, &v));
  EXPECT_STREQ(v.description, "Hydrologic basins");
  EXPECT_STREQ(v.object_attribute_table, "quenda");
  EXPECT_STREQ(v.last_modified_by_module_comment, raster_header_path);
  EXPECT_EQ(v.minimum_x_axis_coordinate, -180);
  EXPECT_EQ(v.maximum_y_axis_coordinate, 90);
  EXPECT_EQ(v.created_year, 1996);
  free_vector_header(&v);
  raster_header r;
  memset(&r, 0, sizeof r);
  init_raster_header(&r);
  ASSERT_TRUE(read_raster_header(raster_header_path, &r));
  EXPECT_STREQ(r.data_units, "Hydrologic basin object identifier");
  EXPECT_EQ(r.number_of_rows, grid_.rows);
  EXPECT_EQ(r.minimum_data_value, 1);
  EXPECT_EQ(r.maximum_data_value, 1);
  EXPECT_EQ(r.no_data_value, 0);
  EXPECT_EQ(r.product_code, 0u);
  free_raster_header(&r);
  ASSERT_TRUE(read_raster_file(5, &basin_raster_header));
  EXPECT_EQ(basin_raster_header.data[5], 0);

  // A second opener is refused while the layer is open
  std::string out;
  EXPECT_EQ(open(2, "whatever", &out), 1);
  EXPECT_NE(out.find("Programmer did not ensure basin GIS layer closed"), std::string::npos);

  ASSERT_TRUE(quiet([] { return close_basin_layer(0); }));
  EXPECT_EQ(work_files().size(), 2u);
  EXPECT_EQ(ok_to_close_basin + basin_new, 0);
  EXPECT_EQ(value("select count(*) from quenda"), "0");
}

TEST_F(BasinLayer, OpenFillsQuendaAndCountsLiveBasins) {
  write_basin_layer("basins_a", "basins_a_table", three(), false);
  std::string out;
  ASSERT_EQ(open(2, "basins_a", &out), 0) << out;
  EXPECT_EQ(number_basins, 2);
  EXPECT_EQ(basin_new, 0);
  EXPECT_EQ(value("select count(*) from quenda"), "3");
  EXPECT_STREQ(orig_basin_path, data_file("basins_a.hdr").c_str());
  EXPECT_STREQ(orig_raster_path, data_file("basins_a_raster.hdr").c_str());
  EXPECT_STREQ(basin_header.last_modified_by_module_comment, raster_header_path);
  EXPECT_STREQ(basin_header.object_attribute_table, "quenda");
  basin_info b;
  ASSERT_TRUE(quiet([&] { return read_basin_record(3, &b); }));
  EXPECT_STREQ(b.name, "B3");
  EXPECT_EQ(b.mean_elevation, 2);  // the stored values, untouched
  // The working raster holds the layer's cells
  ASSERT_TRUE(read_raster_file(4, &basin_raster_header));
  EXPECT_EQ(basin_raster_header.data[4], 1);
  EXPECT_EQ(basin_raster_header.data[8], 0);  // basin 2 is deleted
  const std::string layer_object = orven_test::read_file(data_file("basins_a.obj"));

  ASSERT_TRUE(quiet([] { return close_basin_layer(1); }));
  EXPECT_STREQ(open_basin_name, "");
  EXPECT_EQ(work_files().size(), 2u);
  EXPECT_EQ(orven_test::read_file(data_file("basins_a.obj")), layer_object);
  EXPECT_TRUE(orven_test::file_exists(data_file("basins_a_raster.dat")));

  // Option 1: made on another flow layer, result 2, nothing said or left
  std::string saved = open_flow_name;
  copy(open_flow_name, sizeof open_flow_name, "another_flow");
  EXPECT_EQ(open(1, "basins_a", &out), 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(work_files().size(), 2u);
  copy(open_flow_name, sizeof open_flow_name, saved.c_str());
  EXPECT_EQ(open(1, "basins_a", &out), 0) << out;
}

TEST_F(BasinLayer, CompressedRasterOpensPlain) {
  write_basin_layer("packed", "packed_table", three(), false, true);
  std::string out;
  ASSERT_EQ(open(2, "packed", &out), 0) << out;
  EXPECT_EQ(basin_raster_header.compressed, 0);
  ASSERT_TRUE(read_raster_file(7, &basin_raster_header));
  EXPECT_EQ(basin_raster_header.data[9], 3);
  ASSERT_TRUE(quiet([] { return close_basin_layer(0); }));
  EXPECT_EQ(work_files().size(), 2u);
}

TEST_F(BasinLayer, RasterGeometryWithinATenthOfANanodegree) {
  struct geometry_case {
    const char *layer;
    double resolution_change;
    int expected;
  } cases[] = {{"off_1e9", 1e-9, 1}, {"off_1e11", 1e-11, 0}};
  for (const geometry_case &c : cases) {
    SCOPED_TRACE(c.layer);
    // Only the x resolution changes; the benchmark moves by half the
    // change over the grid, so the extents stay centred on the flow's.
    raster_header h;
    basin_test::fill_raster_header(&h, grid_, basin_test::BASIN_RASTER_KIND);
    h.x_axis_resolution += c.resolution_change;
    h.benchmark_x_axis_coordinate -= 6.5 * c.resolution_change;
    raster_file_offsets(h.benchmark_x_axis_coordinate, h.benchmark_y_axis_coordinate,
                        h.x_axis_resolution, h.y_axis_resolution, &h.x_axis_offset,
                        &h.y_axis_offset);
    raster_file_limits(h.number_of_columns, h.number_of_rows, 0, 0, h.benchmark_x_axis_coordinate,
                       h.benchmark_y_axis_coordinate, h.x_axis_resolution, h.y_axis_resolution,
                       &h.minimum_x_axis_coordinate, &h.maximum_x_axis_coordinate,
                       &h.minimum_y_axis_coordinate, &h.maximum_y_axis_coordinate);
    write_basin_layer(c.layer, std::string(c.layer) + "_t", three(), false);
    // Replace the companion raster with the shifted grid
    std::string raster = data_file(std::string(c.layer) + "_raster.hdr");
    unlink(raster.c_str());
    unlink(data_file(std::string(c.layer) + "_raster.dat").c_str());
    basin_test::write_raster(raster, &h,
                             std::vector<double>(static_cast<size_t>(grid_.rows) * grid_.columns));
    free_raster_header(&h);
    std::string out;
    int result = open(2, c.layer, &out);
    EXPECT_EQ(result, c.expected) << out;
    if (c.expected == 1) {
      EXPECT_EQ(user_msg.id, 9);
      EXPECT_NE(out.find("Basin layer off_1e9 raster geometry does not exactly match flow "
                         "direction layer world_flow"),
                std::string::npos)
          << out;
      EXPECT_EQ(work_files().size(), 2u);
      // Rows copied before the failure stay until the next opener empties
      // the table.
      EXPECT_EQ(value("select count(*) from quenda"), "3");
    } else {
      quiet([] { return close_basin_layer(0); });
    }
  }
}

TEST_F(BasinLayer, Refusals) {
  // The westernmost outline one cell from the flow grid's edge
  std::vector<stored_basin> near_edge = {{1, 0, 3, 1, 4, 2, grid_.y(4), grid_.x(2)}};
  write_basin_layer("near_edge", "near_edge_t", near_edge, false);
  std::string out;
  EXPECT_EQ(open(2, "near_edge", &out), 1);
  EXPECT_EQ(user_msg.id, 1);
  EXPECT_NE(out.find("Basin layer near_edge min longitude 0.010000 is outside flow_header "
                     "world_flow allowed min of 0.020000"),
            std::string::npos)
      << out;
  EXPECT_STREQ(open_basin_name, "");

  // A companion raster outside the layer's directory and the data roots
  write_basin_layer("astray", "astray_t", three(), false);
  std::string header = data_file("astray.hdr");
  std::string text = orven_test::read_file(header);
  const std::string raster = data_file("astray_raster.hdr");
  text.replace(text.find(raster), raster.size(), "/etc/astray_raster.hdr");
  orven_test::write_file(header, text);
  EXPECT_EQ(open(2, "astray", &out), 1);
  EXPECT_NE(out.find("/etc/astray_raster.hdr"), std::string::npos) << out;
  EXPECT_EQ(work_files().size(), 2u);

  // A live object without a live row in the table: none, or a deleted one
  const struct {
    const char *name, *change;
  } orphans[] = {
      {"orphan", "delete from %s where obj_identifier = 3"},
      {"orphan_deleted", "update %s set obj_status_flag = 2 where obj_identifier = 3"},
  };
  for (const auto &orphan : orphans) {
    const std::string table = std::string(orphan.name) + "_t";
    write_basin_layer(orphan.name, table.c_str(), three(), false);
    std::string change = orphan.change;
    change.replace(change.find("%s"), 2, schema() + "." + table);
    exec(change);
    EXPECT_EQ(open(2, orphan.name, &out), 1) << orphan.name;
    EXPECT_NE(out.find("Basin id 3 not found or deleted\nPossible basins temporary database table "
                       "corruption"),
              std::string::npos)
        << orphan.name << ": " << out;
    EXPECT_EQ(number_basins, 0) << orphan.name;
    EXPECT_EQ(work_files().size(), 2u) << orphan.name;
  }

  // A header whose "Number of objects" is short of the outlines in its
  // object file (basin 3's is the third of three), on a layer without a
  // record of its flow codes, which the open measures: the basin and the
  // file are named with what the user can do, the table as it was.
  // Before: "Object identifier 3 was not encountered".
  write_basin_layer("short", "short_t", three(), false);
  const std::string short_header = data_file("short.hdr");
  ASSERT_EQ(unlink((short_header + BASIN_CODES_RECORD_SUFFIX).c_str()), 0);
  text = orven_test::read_file(short_header);
  const size_t count = text.find("Number of objects:");
  ASSERT_NE(count, std::string::npos) << text;
  const size_t end = text.find('\n', count);
  text.replace(count, end - count, "Number of objects: 2");
  orven_test::write_file(short_header, text);
  const std::string rows = query_value(
      "select string_agg ( s :: text , ';' order by "
      "obj_identifier ) from " +
      schema() + ".short_t s");
  EXPECT_EQ(open(2, "short", &out), 1);
  EXPECT_EQ(out.find("was not encountered"), std::string::npos) << out;
  EXPECT_NE(out.find("Basin B3 (identifier 3) of basin GIS layer short has no outline among the 2 "
                     "objects that file " +
                     short_header +
                     " counts\nIts \"Number of objects\" is short of the outlines in the object "
                     "file, or the outline was lost: restore the layer from an archive, or set "
                     "\"Number of objects\" in that file to the number of outlines its object "
                     "file holds, then open the layer again"),
            std::string::npos)
      << out;
  EXPECT_EQ(user_msg.id, 14);
  EXPECT_STREQ(open_basin_name, "");
  EXPECT_EQ(ok_to_close_basin, 0);
  EXPECT_EQ(work_files().size(), 2u);
  EXPECT_EQ(query_value("select string_agg ( s :: text , ';' order by obj_identifier ) from " +
                        schema() + ".short_t s"),
            rows);
  // A count above the outlines the object file holds: the basin layer is
  // named once, with what to set.  Before: "Unable to read file …tmp" of
  // a working copy, or "Invalid next object identifier in …hdr".
  const struct {
    const char *count;
    std::string words;
    int32_t step;
  } above[] = {
      {"Number of objects: 4",
       "Basin GIS layer short: file " + short_header +
           " counts 4 objects, but its object file holds 3 outlines\nIts \"Number of objects\" "
           "is above the outlines in the object file: set \"Number of objects\" in that file to "
           "3, then open the layer again",
       14},
      {"Number of objects: 9",
       "Basin GIS layer short: file " + short_header +
           " counts 9 objects, above its \"Next object identifier\"\nIts \"Number of "
           "objects\" is above the outlines in the object file: set \"Number of objects\" in "
           "that file to the number of outlines its object file holds, then open the layer again",
       1},
  };
  for (const auto &a : above) {
    SCOPED_TRACE(a.count);
    std::string high = text;
    high.replace(count, std::string("Number of objects: 2").size(), a.count);
    orven_test::write_file(short_header, high);
    EXPECT_EQ(open(2, "short", &out), 1);
    const size_t at = out.find(a.words);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("Basin GIS layer short", at + 1), std::string::npos) << out;
    for (const char *old_words : {"Unable to read file", "Invalid next object identifier"})
      EXPECT_EQ(out.find(old_words), std::string::npos) << out;
    EXPECT_EQ(user_msg.id, a.step);
    EXPECT_EQ(ok_to_close_basin, 0);
    EXPECT_EQ(work_files().size(), 2u);
  }
  // The count set right, the layer opens
  text.replace(count, std::string("Number of objects: 2").size(), "Number of objects: 3");
  orven_test::write_file(short_header, text);
  EXPECT_EQ(open(2, "short", &out), 0) << out;
  EXPECT_EQ(number_basins, 2);
}

double mean_over(const std::vector<double> &cells, int columns, int r0, int c0, int r1, int c1) {
  double sum = 0;
  int n = 0;
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c, ++n) sum += cells[r * columns + c];
  return sum / n;
}

TEST_F(BasinLayer, OlderTableUpgraded) {
  std::vector<stored_basin> basins = three();
  // A fourth live basin whose stored outlet lies off the DEM
  basins.push_back({4, 0, 8, 3, 9, 4, -5.0, grid_.x(4)});
  write_basin_layer("old", "old_t", basins, true);
  EXPECT_EQ(column_count("old_t"), 36);
  std::string out;
  user_msg.module = "QUENDA";  // the upgrade's hints show all the same
  ASSERT_EQ(open(2, "old", &out), 0) << out;
  // The upgrade's hints go to the status line; the last is the note on
  // basin 4.
  EXPECT_NE(orven_test::label_text(status_).find("Basin 4 discharge point lies outside the DEM"),
            std::string::npos)
      << orven_test::label_text(status_);
  EXPECT_EQ(column_count("old_t"), 53);
  EXPECT_EQ(number_basins, 3);

  const std::vector<double> dem = dem_cells();
  const std::string t = schema() + ".old_t";
  auto number = [&](const std::string &column, int id) {
    return std::stod(query_value("select " + column + " from " + t +
                                 " where obj_identifier = " + std::to_string(id)));
  };
  EXPECT_NEAR(number("mean_elevation", 1), mean_over(dem, grid_.columns, 3, 3, 5, 5), 1e-9);
  EXPECT_EQ(number("minimum_elevation", 1), dem[5 * grid_.columns + 5]);
  EXPECT_EQ(number("maximum_elevation", 1), dem[3 * grid_.columns + 3]);
  EXPECT_NEAR(number("mean_slope", 3), mean_over(slope_cells(), grid_.columns, 6, 7, 8, 10), 1e-9);
  EXPECT_NEAR(number("mean_aspect", 3), 180, 1e-6);
  EXPECT_EQ(number("discharge_elev", 1), dem[5 * grid_.columns + 5]);
  EXPECT_EQ(number("discharge_elev", 3), dem[8 * grid_.columns + 10]);
  EXPECT_EQ(number("discharge_elev", 2), -9999.9);  // deleted: defaults
  EXPECT_EQ(number("mean_elevation", 2), -9999.9);
  EXPECT_EQ(number("discharge_elev", 4), -9999.9);  // off the DEM
  EXPECT_NEAR(number("mean_elevation", 4), mean_over(dem, grid_.columns, 8, 3, 9, 4), 1e-9);
  EXPECT_EQ(number("number_zones", 1), 0);
  // quenda got the upgraded rows
  EXPECT_EQ(value("select discharge_elev from quenda where obj_identifier = 3"),
            std::to_string(static_cast<int>(dem[8 * grid_.columns + 10])));
  ASSERT_TRUE(quiet([] { return close_basin_layer(0); }));
  EXPECT_EQ(column_count("old_t"), 53);  // kept after a successful open
}

TEST_F(BasinLayer, FailedOpensLeaveTheTableAsItWas) {
  std::string out;
  // A failure after the upgrade: the companion raster has a product code
  write_basin_layer("late", "late_t", three(), true);
  const std::string raster = data_file("late_raster.hdr");
  std::string text = orven_test::read_file(raster);
  ASSERT_NE(text.find("Product code:"), std::string::npos);
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  std::string path = raster;
  ASSERT_TRUE(read_raster_header(&path[0], &h));
  h.product_code = 77;
  ASSERT_TRUE(write_raster_header(&path[0], &h));
  free_raster_header(&h);
  EXPECT_EQ(open(2, "late", &out), 1);
  EXPECT_NE(out.find("Raster basin file has a product code"), std::string::npos) << out;
  EXPECT_EQ(column_count("late_t"), 36);
  EXPECT_EQ(work_files().size(), 2u);

  // A table with number_zones but without mean_slope: refused, unchanged
  write_basin_layer("partial", "partial_t", three(), false);
  exec("alter table " + schema() + ".partial_t drop mean_slope");
  EXPECT_EQ(open(2, "partial", &out), 1);
  EXPECT_NE(out.find("Basin attribute table column is missing or invalid"), std::string::npos)
      << out;
  EXPECT_EQ(column_count("partial_t"), 52);

  // Without number_zones but with discharge_elev: the eighth statement
  // fails and nothing of the upgrade stays
  write_basin_layer("clash", "clash_t", three(), true);
  exec("alter table " + schema() + ".clash_t add discharge_elev double precision");
  EXPECT_EQ(open(2, "clash", &out), 1);
  EXPECT_EQ(user_msg.id, 8);
  EXPECT_NE(out.find("Unable to alter PostgreSQL database clash_t table"), std::string::npos)
      << out;
  EXPECT_EQ(column_count("clash_t"), 37);

  // A live object without a row: the corruption message, nothing added
  write_basin_layer("gap", "gap_t", three(), true);
  exec("delete from " + schema() + ".gap_t where obj_identifier = 3");
  EXPECT_EQ(open(2, "gap", &out), 1);
  EXPECT_NE(out.find("Unable to find basin id 3ld in table gap_t\nPossible basin database table "
                     "corruption"),
            std::string::npos)
      << out;
  EXPECT_EQ(column_count("gap_t"), 36);
  EXPECT_FALSE(pg_is_prepared("sid1"));
  EXPECT_FALSE(pg_is_prepared("sid2"));

  // After every failure the next open succeeds
  write_basin_layer("fine", "fine_t", three(), true);
  EXPECT_EQ(open(2, "fine", &out), 0) << out;
}

TEST_F(BasinLayer, EntryChecks) {
  std::string out;
  quiet([] { return close_flow_layer(2); });
  EXPECT_EQ(open(2, "anything", &out), 1);
  EXPECT_NE(out.find("Programmer did not ensure flow direction GIS layer opened"),
            std::string::npos)
      << out;
  EXPECT_FALSE(quiet([] { return new_basin_layer(nullptr, nullptr); }, &out));
  EXPECT_NE(out.find("Programmer did not ensure flow direction GIS layer opened"),
            std::string::npos);
  EXPECT_TRUE(quiet([] { return close_basin_layer(0); }));  // nothing open: at once
}

}  // namespace
