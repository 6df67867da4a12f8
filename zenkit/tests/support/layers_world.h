// A small map world for the layer tests, written with the project's layer
// writers and registered in the test schema's catalogue: a 5 x 7 surface
// raster and a thematic one with its colour-table file, a line layer, an
// area layer, a point table and a basin layer with its outlets, all over
// the whole degrees west -106 to -99, south 36 to north 41.
#ifndef ORVEN_ZENKIT_LAYERS_WORLD_H
#define ORVEN_ZENKIT_LAYERS_WORLD_H

#include "catalogue_fixture.h"
#include "color_fixture.h"
#include "layer_fixture.h"

#include <string>

namespace layers_test {

// Raster cell (r, c) of the surface raster: r * 10 + c, no data at (2, 3).
inline double dem_cell(int32_t r, int32_t c) {
  return r == 2 && c == 3 ? -9999 : r * 10.0 + c;
}

// A second surface raster over the same cells, 100 higher.
inline double dem2_cell(int32_t r, int32_t c) {
  return 100 + r * 10.0 + c;
}

// Thematic classes by column: 5, 15, 25, 35 for columns 0-1, 2-3, 4-5, 6.
inline double landuse_cell(int32_t, int32_t c) {
  return 5 + 10.0 * (c / 2);
}

// The line layer: arc 1 along latitude 38.5 from -105.5 to -99.5 (drawn),
// arc 2 along longitude -102.5 (deleted).  Red.
inline void write_rivers(const orven_test::ScratchDir &dir, std::string *path) {
  orven_test::VectorLayer layer(dir, "rivers", VECTOR_LINE, true, false);
  layer.put_arc(1, {-105.5, 38.5, -99.5, 38.5});
  layer.put_arc(2, {-102.5, 40.5, -102.5, 36.5}, VECTOR_DELETED);
  layer.h.layer_color_red = 250;
  layer.h.arc_attribute_table = strdup("river_table");
  ASSERT_TRUE(write_vector_header(layer.path.c_str(), &layer.h));
  *path = layer.path;
}

// An area layer of one square (object 1: -105 to -103, 37 to 39) with the
// given colour, its object table and last-modified comment (a basin
// layer's raster header path).
inline void write_areas(const orven_test::ScratchDir &dir, const std::string &name,
                        const std::string &table, const std::string &comment, uint8_t blue,
                        std::string *path) {
  orven_test::VectorLayer layer(dir, name, VECTOR_AREA, false, true);
  layer.put_object(orven_test::VectorLayer::object(1, {orven_test::square_ring(-105, 37, 2)}));
  layer.h.layer_color_blue = blue;
  layer.h.object_attribute_table = strdup(table.c_str());
  if (!comment.empty()) layer.h.last_modified_by_module_comment = strdup(comment.c_str());
  ASSERT_TRUE(write_vector_header(layer.path.c_str(), &layer.h));
  *path = layer.path;
}

// The catalogue's layers and the paths of their headers.
struct world_paths {
  std::string dem, dem2, landuse, table, rivers, zones, gauges, basins;
};

// The colour-table file of the thematic raster: four classes, red, green,
// blue and yellow.
inline std::string landuse_table() {
  return color_test::table_magic() + "0 10 65535 0 0 65535 0 0\n" + "10 20 0 65535 0 0 65535 0\n" +
         "20 30 0 0 65535 0 0 65535\n" + "30 50 65535 65535 0 65535 65535 0\n";
}

// Writes and registers the world; `conn_exec` runs SQL in the test schema.
template <typename Test>
void make_world(Test *test, world_paths *paths) {
  const orven_test::ScratchDir &dir = test->scratch();
  raster_header header;
  color_test::small_raster dem;
  dem.west = -106;
  dem.north = 41;
  dem.minimum = 0;
  dem.maximum = 46;
  dem.cell = dem_cell;
  color_test::write_small_raster(dir, "dem", dem, &header, &paths->dem);
  free_raster_header(&header);
  color_test::small_raster dem2 = dem;
  dem2.minimum = 100;
  dem2.maximum = 146;
  dem2.cell = dem2_cell;
  color_test::write_small_raster(dir, "dem2", dem2, &header, &paths->dem2);
  free_raster_header(&header);
  paths->table = dir.file("landuse.ctb");
  orven_test::write_file(paths->table, landuse_table());
  color_test::small_raster landuse = dem;
  landuse.thematic = true;
  landuse.minimum = 5;
  landuse.maximum = 35;
  landuse.cell = landuse_cell;
  landuse.tables = {paths->table};
  color_test::write_small_raster(dir, "landuse", landuse, &header, &paths->landuse);
  // Its themes, named in its attribute table.
  free(header.attribute_table);
  header.attribute_table = strdup("landuse_themes");
  ASSERT_TRUE(write_raster_header(&paths->landuse[0], &header));
  free_raster_header(&header);
  test->run("create table landuse_themes (data_value integer, name text)");
  test->run(
      "insert into landuse_themes values (5, 'Forest'), (15, 'Grass'), (25, 'Water'), "
      "(35, 'Crops')");
  write_rivers(dir, &paths->rivers);
  write_areas(dir, "zones", "zone_table", "", 255, &paths->zones);
  write_areas(dir, "basins", "basin_table", paths->dem, 0, &paths->basins);
  paths->gauges = dir.file("gauges.hdr");
  ASSERT_TRUE(orven_test::write_test_vector(paths->gauges, "gauges"));
  test->run("create table gauges (lon double precision, lat double precision)");
  test->run("insert into gauges values (-104.5, 39.5), (-100.5, 37.5)");
  test->run(
      "create table basin_table (obj_identifier integer, pnt_lng_adjusted double precision, "
      "pnt_lat_adjusted double precision)");
  test->run("insert into basin_table values (1, -101.5, 40.5)");
  struct {
    int32_t group;
    const char *name;
    const std::string *path;
  } layers[] = {{0, "dem", &paths->dem},       {0, "landuse", &paths->landuse},
                {1, "rivers", &paths->rivers}, {1, "zones", &paths->zones},
                {1, "gauges", &paths->gauges}, {301, "basins", &paths->basins},
                {0, "dem2", &paths->dem2}};
  for (const auto &l : layers) ASSERT_GT(test->add(l.group, l.name, *l.path), 0) << l.name;
}

// A catalogue test that can make the world: its scratch data root, SQL in
// its schema and the registration of a layer.
class WorldTest : public orven_test::CatalogueTest {
 public:
  const orven_test::ScratchDir &scratch() const { return data_; }
  void run(const std::string &sql) { exec("set search_path to " + schema() + "; " + sql); }
  int32_t add(int32_t group, const std::string &name, const std::string &path) {
    return register_layer(group, name, path);
  }
};

}  // namespace layers_test

#endif
