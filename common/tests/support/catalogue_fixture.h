// A small layer catalogue for database tests: the catalogue tables in the
// test's own schema, small layer files under a scratch data root, and the
// registration of a layer from its header file.
//
// Typical use:
//
//   class MyTest : public orven_test::CatalogueTest {};
//   TEST_F(MyTest, Something) {
//     std::string header = data_file("dem.hdr");          // under the data root
//     ASSERT_TRUE(orven_test::write_test_raster(header, 5, 7, cells));
//     int32_t id = register_layer(203, "dem", header);    // valid (status 1)
//     char path[ORVEN_PATH_SIZE];
//     ASSERT_TRUE(get_GIS_file(name, path));
//   }
//
// The session of the table layer is open on the test's schema (SessionTest),
// so the catalogue functions see these tables unqualified; every ORVEN_*_DATA
// root points at the fixture's scratch directory.
#ifndef ORVEN_CATALOGUE_FIXTURE_H
#define ORVEN_CATALOGUE_FIXTURE_H

// gtest first: the X headers behind common_external.h define None.
#include "database_fixture.h"

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orven_test {

// One product group of the fixture catalogue (a row of table_descriptions
// and its group table).  type "r" raster layout, "v" vector layout.
struct catalogue_group {
  int32_t code;
  const char *table;
  const char *type;
  const char *description;
};

// The groups every fixture catalogue holds: 0 common raster, 1 common
// vector, 201-206 basin rasters (flow directions, DEM, accumulation), 301
// basin vectors, 1099 a tiled raster product ("raster tile" layers).
const std::vector<catalogue_group> &catalogue_groups();

// Creates in `schema` through `conn`: table_descriptions (filled with
// catalogue_groups()), product, protected_tables, archive_control (the newer
// layout with complete_datetime, or the older one without it) and every
// group table in its layout.  Fails the test on error.
void create_catalogue(PGconn *conn, const std::string &schema, bool older_archive_layout = false);
// Adds one more group (row and table) to a catalogue made by create_catalogue.
void add_catalogue_group(PGconn *conn, const std::string &schema, const catalogue_group &group);

// --- Layer files, as the tests and the benchmarks write them ---
// These raise no test failure: false leaves the writer's report in user_msg.

// The grid and cell type of a raster: rows x columns square cells of
// `resolution` degrees from the north-west corner (west, north).
struct raster_layout {
  int32_t rows = 0;
  int32_t columns = 0;
  double west = 0;
  double north = 0;
  double resolution = 1;
  signed char type = -1;  // 0 unsigned, -1 signed, 1 real
  unsigned char bytes = 4;
  double no_data = -9999;
};
// Fills a fresh header (any former contents dropped, nothing freed) for the
// raster of header_path: the layout, WGS84, geographically corrected, the
// data file "<stem>.dat" beside the header, made by `module` from `source`
// and dated 2024-01-01 throughout, the data range empty.
void start_raster_header(raster_header *h, const std::string &header_path,
                         const raster_layout &layout, const char *source, const char *module,
                         const char *description, const char *units);
// Writes the raster of a header from start_raster_header, cell (row, column)
// from cell(), its data range, then the header file; the header is freed.
bool write_raster_rows(const std::string &header_path, raster_header *h,
                       const std::function<double(int32_t, int32_t)> &cell);

// Rewrites a raster or vector header file in place after `edit` has changed
// the fields read from it, as a user editing it by hand would; false when
// it cannot be read or written.
bool edit_raster_header(const std::string &header_path,
                        const std::function<void(raster_header *)> &edit);
bool edit_vector_header(const std::string &header_path,
                        const std::function<void(vector_header *)> &edit);
// Compresses the raster of a header in place; false when it is not
// compressed afterwards.
bool compress_raster_in_place(const std::string &header_path);

// Fills a fresh header for a vector layer whose files are stem.arc, stem.obj
// and stem.str: the object type (a line layer has arcs, the others
// objects), WGS84, geographically corrected, made and last changed by
// `module` from `source`, dated 2024-01-01 throughout; its extent is the caller's.
void start_vector_header(vector_header *h, const std::string &stem, const char *source,
                         const char *module, const char *description, int32_t object_type);
// Writes one feature into a vector layer open for creation: its string of x,
// y pairs, then its arc record (a line layer) or a one-ring object record,
// identified by id over the string's extent.  `object` gives the rest of the
// object record (status, the objects above and below).
bool write_feature(vector_header *h, uint32_t id, std::vector<double> xy,
                   const vector_object_header &object = {});

// Registers the layer whose header file is header_path (a vector header when
// `vector`) in product group `code` through insert_GIS_layer, and marks it
// valid with update_GIS_layer unless `valid` is false; type defaults to
// "raster" or "vector".  The header file gets the product code.  Returns the
// product identifier, or -1.
int32_t register_layer_file(int32_t code, bool vector, const std::string &layer,
                            const std::string &header_path, bool valid = true,
                            const std::string &filter = "test", const std::string &type = "");

// A georeferenced raster of rows x cols cells of `resolution` degrees (1 by
// default; north-west corner at -106, 41; WGS84, geographically corrected,
// not projected; elevations in Meters above NGVD29), 4-byte signed integers,
// no-data -9999, the range computed; cells in row order (rows x cols values,
// or empty for all 0).  Writes the header and the data file "<stem>.dat"
// beside it.  Returns false after a test failure.
bool write_test_raster(const std::string &header_path, int32_t rows, int32_t cols,
                       const std::vector<double> &cells = {}, double resolution = 1);
// A netCDF raster of rows x cols one-byte cells (no-data 255, the range
// taken from the cells) at `path`, its own header; cells in row order.
// Returns false after a test failure.
bool write_test_netcdf_raster(const std::string &path, int32_t rows, int32_t cols,
                              const std::vector<double> &cells);
// A point vector layer header (no arc or object files; corrected, WGS84)
// whose object attribute table is `table` ("Not applicable" when empty).
bool write_test_vector(const std::string &header_path, const std::string &table = "");

// A database test with the catalogue in its own schema and a scratch data
// root.
class CatalogueTest : public SessionTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the layer whose header file is header_path (read as a raster
  // or a vector header by the group's type) in group `code` through
  // insert_GIS_layer, and marks it valid with update_GIS_layer unless
  // `valid` is false (it then stays status 0, held by this session).  type
  // defaults to "raster" or "vector" by the group; filter is used by groups
  // 0, 1, 203 and 801.  The header file gets the product code.  Returns the
  // product identifier, or -1 after a test failure.
  int32_t register_layer(int32_t code, const std::string &layer, const std::string &header_path,
                         bool valid = true, const std::string &filter = "test",
                         const std::string &type = "");

  // A path under the scratch data root.
  std::string data_file(const std::string &name) const { return data_.file(name); }
  // A path in the directory of product group `code` under the data root
  // (where file_path puts new layers of the group), the directory made.
  std::string group_file(int32_t code, const std::string &name);
  const std::string &data_root() const { return data_.path(); }

  // A thread that lets a program paused with ORVEN_TEST_PAUSE_UNTIL=`release`
  // (while it holds this catalogue's layer-files lock) go on once another
  // session is seen waiting for that lock, however long that takes (up to
  // 30 s); *waiting says whether it was seen.  The caller joins it.
  std::thread release_once_layer_files_awaited(const std::string &release, bool *waiting);

  ScratchDir data_;
};

}  // namespace orven_test

#endif
