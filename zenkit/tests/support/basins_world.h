// A small basin world for the basin panel tests, written with the project's
// layer writers and registered in the test schema's catalogue, over the
// whole degrees west -106 to -100, south 37 to north 41:
//
//   - a basin-number raster of 4 x 6 cells (2-byte cells, no data -9999):
//       row 0:  1  1  2  2  .  .
//       row 1:  1  1  2  2  .  .
//       row 2:  3  3  3 -3  .  .      (-3: a non-contributing cell of 3)
//       row 3:  3  3  3  3  .  .
//   - the basin outlines: 1 (-106..-104, 39..41), 2 (-104..-102, 39..41),
//     3 (-106..-102, 37..39), and 4 (-101..-100, 37..38) drawn only in the
//     vector file, deleted object 5;
//   - the attribute table "basin_attr" with the elevation-zone columns
//     (1 and 2 drain into 3; 2 has a rain-on-reservoir basin), the older
//     table "old_basin_attr" without them, and a layer whose header names
//     the table "t; drop table t";
//   - a river layer with its table "river_attr", and a thematic
//     flow-direction raster whose table "flow_names" names its codes.
#ifndef ORVEN_ZENKIT_BASINS_WORLD_H
#define ORVEN_ZENKIT_BASINS_WORLD_H

#include "catalogue_fixture.h"
#include "color_fixture.h"
#include "layer_fixture.h"

#include <string>

namespace basins_test {

// Looks the cell up in a fixed table, row 0 being the northernmost and column 0 the westernmost.
// There is no range check, so r must stay in 0..3 and c in 0..5; make_world keeps to this by
// giving the raster 4 rows and 6 columns. For example, (2, 3) yields -3, the cell centred at
// -102.5, 38.5.
inline double basin_cell(int32_t r, int32_t c) {
  static const int cells[4][6] = {{1, 1, 2, 2, -9999, -9999},
                                  {1, 1, 2, 2, -9999, -9999},
                                  {3, 3, 3, -3, -9999, -9999},
                                  {3, 3, 3, 3, -9999, -9999}};
  return cells[r][c];
}

// Flow codes 1 to 8 by column, the last columns 0.
inline double flow_cell(int32_t, int32_t c) {
  // The row plays no part, so each column holds a single code from north to south: column 0 gives
  // 1 and column 5 gives 6.
  return c < 6 ? c + 1 : 0;
}

// Filled in by make_world as it writes the files. The two rasters are held by the path of their
// header file, and flow_table is the colour-table file that the flow raster's header names.
struct world_paths {
  std::string numbers, basins, old_basins, hostile, rivers, flow, flow_table;
};

// A basin layer's outlines over the basin-number raster at `raster`, its
// header naming `table`.
inline void write_basin_layer(const orven_test::ScratchDir &dir, const std::string &name,
                              const std::string &table, const std::string &raster,
                              std::string *path) {
  using orven_test::VectorLayer;
  VectorLayer layer(dir, name, VECTOR_AREA, false, true);
  layer.put_object(VectorLayer::object(1, {orven_test::square_ring(-106, 39, 2)}));
  layer.put_object(VectorLayer::object(2, {orven_test::square_ring(-104, 39, 2)}));
  // Basin 3 is 4 degrees wide and 2 high, so square_ring cannot draw it. The ring is spelled out
  // as x, y pairs and ends on its first point to close.
  layer.put_object(VectorLayer::object(3, {{-106, 37, -102, 37, -102, 39, -106, 39, -106, 37}}));
  layer.put_object(VectorLayer::object(4, {orven_test::square_ring(-101, 37, 1)}));
  // The deleted square covers -101..-100, 40..41, which no live outline touches and where the
  // raster has no data. A reader that fails to skip deleted objects therefore shows a basin in an
  // otherwise empty corner.
  VectorLayer::Object gone = VectorLayer::object(5, {orven_test::square_ring(-101, 40, 1)});
  gone.status = VECTOR_DELETED;
  layer.put_object(gone);
  // These limits are both the extent of the basin-number raster and the union of the live
  // outlines: basin 1 sets the west and north, basin 4 the east, basins 3 and 4 the south. Change
  // them along with the outlines.
  layer.h.minimum_x_axis_coordinate = -106;
  layer.h.maximum_x_axis_coordinate = -100;
  layer.h.minimum_y_axis_coordinate = 37;
  layer.h.maximum_y_axis_coordinate = 41;
  layer.h.layer_color_green = 200;
  layer.h.object_attribute_table = strdup(table.c_str());
  // The link from the outlines to their basin-number raster travels in this comment field, as the
  // raster's header path.
  layer.h.last_modified_by_module_comment = strdup(raster.c_str());
  // The header owns its strings on the heap, so the earlier value is freed before a fresh copy
  // replaces it. "flow" is the name under which make_world registers the flow raster.
  free(layer.h.data_source);
  layer.h.data_source = strdup("flow");
  // The header is written last, once its fields are set. A failed ASSERT_TRUE returns from this
  // helper alone: *path keeps its old value and make_world carries on.
  ASSERT_TRUE(write_vector_header(layer.path.c_str(), &layer.h));
  *path = layer.path;
}

// Arc 1 east-west along 38.5, arc 2 north-south (deleted), arc 3 along 40.5.
inline void write_river_layer(const orven_test::ScratchDir &dir, std::string *path) {
  orven_test::VectorLayer layer(dir, "rivers", VECTOR_LINE, true, false);
  layer.put_arc(1, {-105.5, 38.5, -100.5, 38.5});
  layer.put_arc(2, {-102.5, 40.5, -102.5, 37.5}, VECTOR_DELETED);
  layer.put_arc(3, {-105.5, 40.5, -103.25, 40.75});
  layer.h.minimum_x_axis_coordinate = -105.5;
  layer.h.maximum_x_axis_coordinate = -100.5;
  // The southern limit comes from the deleted arc 2, which reaches down to 37.5; the live arcs go
  // no further south than 38.5. The northern limit is the end of arc 3.
  layer.h.minimum_y_axis_coordinate = 37.5;
  layer.h.maximum_y_axis_coordinate = 40.75;
  layer.h.layer_color_blue = 250;
  layer.h.arc_attribute_table = strdup("river_attr");
  ASSERT_TRUE(write_vector_header(layer.path.c_str(), &layer.h));
  *path = layer.path;
}

// The columns of a basin attribute table, with or without the zones.
inline std::string basin_table_sql(const std::string &table, bool zones) {
  // The table name is pasted in unquoted, so it has to be a plain identifier.
  std::string sql = "create table " + table +
                    " (obj_identifier integer, obj_status_flag smallint, name char(64), "
                    "min_x_axis_coord double precision, max_x_axis_coord double precision, "
                    "min_y_axis_coord double precision, max_y_axis_coord double precision, "
                    "rfc char(5), huc char(16), cwa char(3), forecast_group char(32), "
                    "ch5_id char(5), point_type char(1), description char(80), "
                    "user_attribute char(40), quenda_version char(64), fdir_layer char(64), "
                    "x_resolution double precision, y_resolution double precision, "
                    "rivers_layer char(64), rivers_precision double precision, "
                    "pnt_lat_user double precision, pnt_lng_user double precision, "
                    "pnt_lat_adjusted double precision, pnt_lng_adjusted double precision, "
                    "adjustment char(16), down_basin_id integer, ror_basin_id integer, "
                    "ror_elevation integer, includes_nca char(1), local_nca double precision, "
                    "local_area double precision, total_area double precision, "
                    "stream_id integer, boundary_flag char(1)";
  // The base list ends without a comma or closing bracket, so this block starts with a comma and
  // the bracket is added at the return. zone_rows_sql works only on a table made with these
  // columns.
  if (zones)
    sql +=
        ", number_zones smallint, zone_1_min_elev integer, zone_2_min_elev integer, "
        "zone_3_min_elev integer, zone_4_min_elev integer, zone_5_min_elev integer, "
        "zone_6_min_elev integer, discharge_elev double precision, "
        "mean_elevation double precision, minimum_elevation double precision, "
        "maximum_elevation double precision, mean_slope double precision, "
        "minimum_slope double precision, maximum_slope double precision, "
        "mean_aspect double precision, minimum_aspect double precision, "
        "maximum_aspect double precision";
  return sql + ")";
}

// The rows of the basins: (id, name, point type, down, ror, ror elevation,
// nca, local nca, local area, total area, latitude, longitude).
inline std::string basin_rows_sql(const std::string &table) {
  // The insert names its columns and uses none of the zone ones, so it fits both forms of the
  // table; columns left out, such as rivers_layer, stay null. Basin 3's total area is its own plus
  // those draining into it: 30000 + 24000 + 20000 = 74000. Padded names and mixed-case flags ('y'
  // and 'Y', 'F' and 'f') are part of the data.
  return "insert into " + table +
         " (obj_identifier, obj_status_flag, name, min_x_axis_coord, max_x_axis_coord, "
         "min_y_axis_coord, max_y_axis_coord, rfc, huc, cwa, forecast_group, ch5_id, point_type, "
         "description, user_attribute, down_basin_id, ror_basin_id, ror_elevation, includes_nca, "
         "local_nca, local_area, total_area, pnt_lat_adjusted, pnt_lng_adjusted, stream_id) "
         "values "
         "(1, 0, '  Upper Fork', -106, -104, 39, 41, 'RFCA', '10190007', 'BOU', "
         "'  South Platte  ', 'UFKC2', 'F', '  headwater basin', 'gauged', 3, 0, 0, 'N', 0, "
         "24000, 24000, 39.25, -104.25, 11), "
         "(2, 0, 'Bear Creek', -104, -102, 39, 41, 'RFCA', '10190008', 'BOU', 'Front Range', "
         "'BRCC2', 'D', 'reservoir basin', '', 3, 9, 1650, 'y', 12.5, 20000, 20000, 39.5, "
         "-102.5, 12), "
         "(3, 1, 'Lower Main', -106, -102, 37, 39, 'RFCA', '10190009', 'PUB', 'Arkansas', "
         "'LWMC2', 'R', 'outlet', 'x', 0, 0, 0, 'Y', 3.25, 30000, 74000, 37.5, -103.5, 13), "
         "(4, 0, 'Dry Draw', -101, -100, 37, 38, 'RFCA', '', 'PUB', '', 'DRYC2', 'f', '', '', "
         "0, 0, 0, 'N', 0, 900, 900, 37.5, -100.5, 14)";
}

// Must run after basin_rows_sql, since an update of an empty table changes no rows. It has no
// where clause, so each basin gets the same elevations and slopes.
inline std::string zone_rows_sql(const std::string &table) {
  // Only number_zones differs by basin: 3 for basin 1 and 0 for the others, which still carry
  // 1500, 2000 and 2500. A reader has to go by the count, not by which zone columns are filled.
  return "update " + table +
         " set number_zones = case obj_identifier when 1 then 3 else 0 end, "
         "zone_1_min_elev = 1500, zone_2_min_elev = 2000, zone_3_min_elev = 2500, "
         "zone_4_min_elev = 0, zone_5_min_elev = 0, zone_6_min_elev = 0, discharge_elev = 1450.5, "
         "mean_elevation = 2100, minimum_elevation = 1450, maximum_elevation = 3010, "
         "mean_slope = 12, minimum_slope = 0, maximum_slope = 61, mean_aspect = 180, "
         "minimum_aspect = 0, maximum_aspect = 359";
}

// Holds two statements, the create and the insert, to be run as one string. The insert has no
// column list, so its values follow the create's order, and a new column needs a value in each
// row.
inline std::string river_table_sql() {
  // The coordinate columns repeat each arc's extent in write_river_layer, smaller value first even
  // though arc 2 is drawn from north to south. Reaches 0002 and 0003 flow down to 0001, whose own
  // down reach 0000 has no row.
  return "create table river_attr (arc_identifier integer, arc_status_flag smallint, "
         "name char(64), min_x_axis_coord double precision, max_x_axis_coord double precision, "
         "min_y_axis_coord double precision, max_y_axis_coord double precision, "
         "reach_num char(11), huc char(16), type char(1), segment_length double precision, "
         "miles_terminus double precision, sum_drain_length double precision, "
         "primary_name char(30), primary_code char(11), open_water_name char(30), "
         "open_water_code char(11), down_reach_num char(11), down_huc char(8), "
         "up_direction char(1), stream_level smallint, down_junct_code smallint, "
         "terminal_id integer, terminal_base_lev smallint, divergence_code smallint, "
         "sequence_num char(11)); "
         "insert into river_attr values "
         "(1, 0, '  Main Stem', -105.5, -100.5, 38.5, 38.5, '0001', '1019000712345678', 'R', "
         "440.5, 12.25, 900, 'Main', 'M1', '', '', '0000', '10190000', 'U', 1, 2, 77, 3, 0, "
         "'S1'), "
         "(2, 2, 'Gone', -102.5, -102.5, 37.5, 40.5, '0002', '', 'R', 1, 0, 50, '', '', '', '', "
         "'0001', '', 'D', 2, 0, 77, 3, 0, 'S2'), "
         "(3, 0, 'Tributary', -105.5, -103.25, 40.5, 40.75, '0003', '', 'R', 200, 3, 400, '', "
         "'', '', '', '0001', '', 'D', 2, 0, 77, 3, 0, 'S3')";
}

// Writes and registers the world.
template <typename Test>
void make_world(Test *test, world_paths *paths) {
  const orven_test::ScratchDir &dir = test->scratch();
  raster_header header;
  color_test::small_raster numbers;
  numbers.rows = 4;
  numbers.columns = 6;
  numbers.west = -106;
  numbers.north = 41;
  // The range starts at -3 so that it takes in the non-contributing cell.
  numbers.minimum = -3;
  numbers.maximum = 3;
  numbers.cell = basin_cell;
  color_test::write_small_raster(dir, "numbers", numbers, &header, &paths->numbers);
  free_raster_header(&header);
  paths->flow_table = dir.file("flow.ctb");
  orven_test::write_file(
      paths->flow_table,
      color_test::table_magic() + "0 4 65535 0 0 65535 0 0\n4 9 0 0 65535 0 0 65535\n");
  // Copying the spec keeps the same grid, so flow cells line up one to one with basin cells; the
  // fields set below replace the rest.
  color_test::small_raster flow = numbers;
  flow.thematic = true;
  flow.tables = {paths->flow_table};
  flow.minimum = 0;
  flow.maximum = 8;
  flow.cell = flow_cell;
  color_test::write_small_raster(dir, "flow", flow, &header, &paths->flow);
  // small_raster has no field for an attribute table, so the header read back is altered here and
  // written again over the same file.
  free(header.attribute_table);
  header.attribute_table = strdup("flow_names");
  ASSERT_TRUE(write_raster_header(&paths->flow[0], &header));
  free_raster_header(&header);
  write_basin_layer(dir, "basins", "basin_attr", paths->numbers, &paths->basins);
  write_basin_layer(dir, "old_basins", "old_basin_attr", paths->numbers, &paths->old_basins);
  write_basin_layer(dir, "hostile", "t; drop table t", paths->numbers, &paths->hostile);
  write_river_layer(dir, &paths->rivers);
  test->run(basin_table_sql("basin_attr", true));
  test->run(basin_rows_sql("basin_attr"));
  test->run(zone_rows_sql("basin_attr"));
  test->run(basin_table_sql("old_basin_attr", false));
  test->run(basin_rows_sql("old_basin_attr"));
  // Table t is real, so code that ran the "hostile" layer's table name as SQL would drop it, and a
  // test can see whether it is still there.
  test->run("create table t (x integer)");
  test->run(river_table_sql());
  test->run("create table flow_names (data_value integer, name text)");
  // Code 1 has two rows, and codes 2, 4 and 6 occur in the raster but have none, giving lookups
  // both a duplicate and a missing name.
  test->run(
      "insert into flow_names values (1, '  North  '), (1, 'North again'), (3, 'East'), "
      "(5, 'South')");
  struct {
    int32_t group;
    const char *name;
    const std::string *path;
  } layers[] = {{301, "basins", &paths->basins},
                {301, "old_basins", &paths->old_basins},
                {301, "hostile", &paths->hostile},
                {1, "rivers", &paths->rivers},
                {0, "flow", &paths->flow}};
  // The first layer refused ends the loop, and its name is reported. The basin-number raster is
  // not registered; it is reached through the path in the basin layers' headers.
  for (const auto &l : layers) ASSERT_GT(test->add(l.group, l.name, *l.path), 0) << l.name;
}

// A catalogue test that can make the world.
class WorldTest : public orven_test::CatalogueTest {
 public:
  const orven_test::ScratchDir &scratch() const { return data_; }
  // The search path is set in the same string as the statement, so unqualified table names resolve
  // to the test's own schema on each call.
  void run(const std::string &sql) { exec("set search_path to " + schema() + "; " + sql); }
  int32_t add(int32_t group, const std::string &name, const std::string &path) {
    return register_layer(group, name, path);
  }
};

}  // namespace basins_test

#endif
