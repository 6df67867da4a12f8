// Rasterizing small area layers onto a small grid, registered in a fixture
// catalogue: grids checked cell by cell, overlaps, and the failures that
// leave no layer, catalogue row or temporary file behind.
#include "catalogue_fixture.h"
#include "layer_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace {

using orven_test::quietly;
using orven_test::square_ring;
using orven_test::VectorLayer;

// A closed ring of five x, y pairs, counterclockwise from the south-west corner, which is repeated
// at the end.
std::vector<double> box(double west, double south, double east, double north) {
  return {west, south, east, south, east, north, west, north, west, south};
}

// Each test writes a small vector layer, closes it and rasterizes it against the shared grid_. It
// then checks the result from outside: cells finds the raster by its layer name and reads it back,
// queries look at the catalogue rows, and temporaries counts leftovers in the raster directory.
// SetUp has to prepare the compression level, search path, directory and grid first, since the
// runs and checks depend on them.
class RasterizeTest : public orven_test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it must be
    // tested here before the schema is used.
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    user_msg.module = "rasterize_test";
    // The tests query product and common_raster without a schema name.
    exec("set search_path to " + schema());
    raster_dir_ = data_root() + "/data/common/raster";
    ASSERT_EQ(system(("mkdir -p " + raster_dir_).c_str()), 0);
    // The geometry grid: 5 rows x 7 columns of 1-degree cells, -106..-99, 36..41.
    geometry_path_ = data_file("grid.hdr");
    ASSERT_TRUE(orven_test::write_test_raster(geometry_path_, 5, 7));
    init_raster_header(&grid_);
    ASSERT_TRUE(quietly([&] { return read_raster_header(&geometry_path_[0], &grid_); }));
  }
  void TearDown() override {
    free_raster_header(&grid_);
    // The environment belongs to the whole process, so a level left set would reach later tests.
    unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
    CatalogueTest::TearDown();
  }
  // Cells of a registered raster layer, row after row.
  std::vector<double> cells(const char *layer, raster_header *h) {
    char name[ORVEN_NAME_SIZE], path[ORVEN_PATH_SIZE];
    snprintf(name, sizeof name, "%s", layer);
    std::vector<double> values;
    // The header starts afresh here and stays filled for the caller, who frees it, and does so
    // before passing it in again.
    init_raster_header(h);
    // The path must be found before the header can be read from it. On failure the result is
    // empty, which no expected grid equals.
    if (!quietly([&] { return get_GIS_file(name, path) && read_raster_header(path, h); }))
      return values;
    if (!open_raster_file(RASTER_OPEN_READ, h)) return values;
    for (int32_t r = 0; r < h->number_of_rows; ++r) {
      if (!read_raster_file(r, h)) break;
      // data holds one row at a time, so it is copied before the next read.
      values.insert(values.end(), h->data, h->data + h->number_of_columns);
    }
    close_raster_file(h);
    return values;
  }
  int temporaries() {
    int count = 0;
    DIR *d = opendir(raster_dir_.c_str());
    while (struct dirent *e = readdir(d)) count += strncmp(e->d_name, "Tmp", 3) == 0;
    closedir(d);
    return count;
  }
  Boolean rasterize(char mode, vector_header *v, const char *layer, const char *file,
                    std::string *out = nullptr) {
    // rasterize_vector takes writable strings, so it gets copies of the names.
    std::string name = layer, filename = file;
    return quietly([&] { return rasterize_vector(mode, v, &grid_, &name[0], &filename[0]); }, out);
  }

  std::string raster_dir_, geometry_path_;
  raster_header grid_;
};

TEST_F(RasterizeTest, ObjectsBecomeTheirIdentifiersOnTheGrid) {
  VectorLayer areas(data_, "areas", VECTOR_AREA, false, true);
  // Cells take an object when their centre lies inside it. This box spans the centres -105.5 to
  // -103.5 and 36.5 to 38.5: columns 0 to 2 of rows 2 to 4.
  areas.put_object(VectorLayer::object(1, {box(-105.8, 36.2, -103.2, 38.8)}));
  areas.put_object(VectorLayer::object(2, {box(-104.4, 37.1, -101.6, 39.9)}));
  // The 4 lists the island below as a hole in this area.
  areas.put_object(VectorLayer::object(3, {box(-102.9, 39.1, -99.1, 40.9)}, {4}));
  VectorLayer::Object island = VectorLayer::object(4, {box(-101.9, 39.2, -101.1, 40.8)});
  // The island points back to the area around it. Its cells, column 4 of rows 0 and 1, stay 0 and
  // do not become 4.
  island.shared = 3;
  areas.put_object(island);
  VectorLayer::Object deleted = VectorLayer::object(5, {box(-101.9, 36.2, -99.1, 36.8)});
  // It would cover columns 4 to 6 of the bottom row, which stay 0.
  deleted.status = VECTOR_DELETED;
  areas.put_object(deleted);
  VectorLayer::Object borrowing = VectorLayer::object(6, {box(-100.9, 36.2, -99.1, 36.8)});
  // An object that shares another's identifier but is not listed as its island leaves no cells
  // either: columns 5 and 6 of the bottom row stay 0.
  borrowing.shared = 1;
  areas.put_object(borrowing);
  // The extent is set by hand to enclose the objects; the second run derives its grid from it.
  areas.h.minimum_x_axis_coordinate = -105.8;
  areas.h.maximum_x_axis_coordinate = -99.1;
  areas.h.minimum_y_axis_coordinate = 36.2;
  areas.h.maximum_y_axis_coordinate = 40.9;
  close_vector_file(&areas.h);

  const std::vector<double> expected = {
      0, 0, 0, 3, 0, 3, 3,  //
      0, 0, 2, 3, 0, 3, 3,  //
      1, 1, 2, 2, 0, 0, 0,  //
      1, 1, 2, 2, 0, 0, 0,  //
      1, 1, 1, 0, 0, 0, 0,  //
  };
  std::string out;
  ASSERT_TRUE(rasterize(1, &areas.h, "area_ids", "area_ids", &out)) << out;
  raster_header h;
  EXPECT_EQ(cells("area_ids", &h), expected);
  // The background 0 is not counted in the range of values.
  EXPECT_EQ(h.minimum_data_value, 1);
  EXPECT_EQ(h.maximum_data_value, 3);
  EXPECT_EQ(h.compressed, 1);
  EXPECT_EQ(h.data_type, 0);
  EXPECT_STREQ(h.data_units, "a small layer object identifier");
  // Objects 1 and 2 meet in column 2 of rows 2 and 3, objects 2 and 3 in column 3 of row 1: three
  // cells, each kept by the later object.
  EXPECT_NE(out.find("3 overlapping pixels found while trying to generate \"area_ids\". Latest "
                     "id of 3"),
            std::string::npos)
      << out;
  free_raster_header(&h);
  EXPECT_EQ(query_value("select status from product where layer = 'area_ids'"), "1");
  EXPECT_EQ(temporaries(), 0);

  // The vector's extent moved out to the grid's cell edges: 5 x 7 again
  // from -106 to -99 and 36 to 41.
  ASSERT_TRUE(rasterize(0, &areas.h, "area_ids_2", "area_ids_2", &out)) << out;
  EXPECT_EQ(cells("area_ids_2", &h), expected);
  EXPECT_EQ(h.number_of_columns, 7);
  EXPECT_EQ(h.number_of_rows, 5);
  // The benchmark is the centre of the north-west cell, half a degree in from -106 and 41.
  EXPECT_DOUBLE_EQ(h.benchmark_x_axis_coordinate, -105.5);
  EXPECT_DOUBLE_EQ(h.benchmark_y_axis_coordinate, 40.5);
  free_raster_header(&h);

  // A name in use is refused at once.
  EXPECT_FALSE(rasterize(1, &areas.h, "area_ids", "other_file"));
  EXPECT_STREQ(user_msg.text, "Output layer area_ids already in use");
  EXPECT_FALSE(orven_test::file_exists(raster_dir_ + "/other_file.hdr"));
}

// A catalogued vector's product code names its layer, which the output's
// comment records; the comment must not hold another header record's key,
// or the header could not be written.
TEST_F(RasterizeTest, ACataloguedVectorIsNamedInTheComment) {
  VectorLayer areas(data_, "areas", VECTOR_AREA, false, true);
  areas.put_object(VectorLayer::object(1, {box(-105.8, 36.2, -103.2, 38.8)}));
  areas.h.minimum_x_axis_coordinate = -105.8;
  areas.h.maximum_x_axis_coordinate = -103.2;
  areas.h.minimum_y_axis_coordinate = 36.2;
  areas.h.maximum_y_axis_coordinate = 38.8;
  close_vector_file(&areas.h);
  ASSERT_TRUE(quietly([&] { return write_vector_header(areas.path.c_str(), &areas.h); }));
  const int32_t id = register_layer(1, "basins_outline", areas.path);
  ASSERT_GT(id, 0);
  // The code exists only once the layer is registered, so it is set in the header in memory, which
  // is the one handed to rasterize.
  areas.h.product_code = id;

  std::string out;
  ASSERT_TRUE(rasterize(1, &areas.h, "outline_ids", "outline_ids", &out)) << out;
  raster_header h;
  const std::vector<double> values = cells("outline_ids", &h);
  // cells may return fewer values on failure; this guards the indexing below.
  ASSERT_EQ(values.size(), 35u);
  // Index 14 is row 2, column 0, with its centre at -105.5, 38.5 inside the box; index 4 is row 0,
  // column 4, well outside.
  EXPECT_EQ(values[14], 1);
  EXPECT_EQ(values[4], 0);
  EXPECT_EQ(std::string(h.created_by_module_comment),
            "Rasterized layer: basins_outline Product code " + std::to_string(id));
  free_raster_header(&h);
}

TEST_F(RasterizeTest, NoOverlapLeavesNothingBehind) {
  VectorLayer away(data_, "away", VECTOR_AREA, false, true);
  // The grid ends at -99 in the east and 36 in the south, so this box misses it in both
  // directions.
  away.put_object(VectorLayer::object(1, {box(-90.9, 30.1, -90.1, 30.9)}));
  away.h.minimum_x_axis_coordinate = -90.9;
  away.h.maximum_x_axis_coordinate = -90.1;
  away.h.minimum_y_axis_coordinate = 30.1;
  away.h.maximum_y_axis_coordinate = 30.9;
  close_vector_file(&away.h);
  EXPECT_FALSE(rasterize(1, &away.h, "away_ids", "away_ids"));
  EXPECT_STREQ(user_msg.text, "Geometry raster and vector do not overlap");
  EXPECT_EQ(query_value("select count(*) from product where layer = 'away_ids'"), "0");
  EXPECT_EQ(query_value("select count(*) from common_raster where gis_layer = 'away_ids'"), "0");
  EXPECT_FALSE(orven_test::file_exists(raster_dir_ + "/away_ids.hdr"));
  EXPECT_FALSE(orven_test::file_exists(raster_dir_ + "/away_ids.dat"));
  EXPECT_EQ(temporaries(), 0);

  // Without a compression level the finish fails: no layer either.
  VectorLayer near(data_, "near", VECTOR_AREA, false, true);
  // The same box rasterizes in the test above, so the missing level is what makes this run fail.
  near.put_object(VectorLayer::object(1, {box(-105.8, 36.2, -103.2, 38.8)}));
  near.h.minimum_x_axis_coordinate = -105.8;
  near.h.maximum_x_axis_coordinate = -103.2;
  near.h.minimum_y_axis_coordinate = 36.2;
  near.h.maximum_y_axis_coordinate = 38.8;
  close_vector_file(&near.h);
  // This undoes what SetUp set; TearDown may unset it again, as removing an absent variable is no
  // error.
  unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
  EXPECT_FALSE(rasterize(1, &near.h, "near_ids", "near_ids"));
  EXPECT_EQ(query_value("select count(*) from product where layer = 'near_ids'"), "0");
  EXPECT_FALSE(orven_test::file_exists(raster_dir_ + "/near_ids.hdr"));
  EXPECT_FALSE(orven_test::file_exists(raster_dir_ + "/near_ids.dat"));
  EXPECT_EQ(temporaries(), 0);
}

}  // namespace
