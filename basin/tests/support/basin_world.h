// A small world for the basin engine's tests: flow-direction, DEM,
// accumulation, slope and aspect grids written from text tables, an RFC
// area layer and stored basin layers, all through the project's own
// writers.
#ifndef ORVEN_BASIN_WORLD_H
#define ORVEN_BASIN_WORLD_H

// gtest first: the X headers behind common_external.h define None.
#include "catalogue_fixture.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "basin_include.h"

namespace basin_test {

// A grid of square cells whose north-west corner lies at (west, north).
struct world_grid {
  int32_t rows = 10;
  int32_t columns = 12;
  double west = -100.0;
  double north = 40.0;
  double resolution = 0.01;

  double x(int32_t column) const { return west + (column + 0.5) * resolution; }
  double y(int32_t row) const { return north - (row + 0.5) * resolution; }
};

// Cell values from a text table: one string per row, values separated by
// blanks; "n" stands for the raster's no-data value.
std::vector<double> grid_values(const std::vector<std::string> &rows, double no_data);

// What a layer's header says beyond its grid.
struct raster_kind {
  const char *description;
  const char *units;
  const char *created_by;
  const char *last_modified_by;
  const char *attribute_table;  // null: "Not applicable"
  signed char data_type;
  unsigned char bytes;
  double no_data;
  unsigned char thematic;
};
extern const raster_kind FLOW_KIND, DEM_KIND, ACCUMULATION_KIND, SLOPE_KIND, ASPECT_KIND,
    BASIN_RASTER_KIND;

// A header record on the grid: WGS84, geographically corrected, heights
// above NGVD29, fixed dates; the caller frees it.
void fill_raster_header(raster_header *h, const world_grid &grid, const raster_kind &kind);

// Writes header_path (".hdr") and its ".dat" beside it from the cells (row
// after row), with the data range computed; compressed when asked.  Fails
// the test on any error.
void write_raster(const std::string &header_path, raster_header *h,
                  const std::vector<double> &cells, bool compress = false);
// fill_raster_header and write_raster in one.
void write_grid(const std::string &header_path, const world_grid &grid, const raster_kind &kind,
                const std::vector<double> &cells, bool compress = false);

// One area object: identifier, status and its rings (x, y pairs, closed).
struct area_object {
  uint32_t id;
  uint8_t status;
  std::vector<std::vector<double>> rings;
  // A basin's record: one downstream slot (0), as every basin delineated
  // has, which a link set again rewrites
  bool link_slot = false;
};
// The closed ring of the cells rows r0..r1, columns c0..c1 (outer edges).
std::vector<double> cell_box(const world_grid &grid, int32_t r0, int32_t c0, int32_t r1,
                             int32_t c1);

// Writes an area layer: header_path (".hdr") with ".obj" and ".str" beside
// it.  Fails the test on any error.
struct area_layer_kind {
  const char *description;
  const char *created_by;
  const char *last_modified_by;
  const char *object_attribute_table;
  const char *data_source;
  const char *last_modified_comment;  // null: "Not applicable"
};
void write_area_layer(const std::string &header_path, const area_layer_kind &kind,
                      const std::vector<area_object> &objects);

// Names of the layers the world registers.
extern const char WORLD_RFC_LAYER[], WORLD_RFC_NAME[], WORLD_DEM[], WORLD_FLOW[],
    WORLD_ACCUMULATION[], WORLD_SLOPE[], WORLD_ASPECT[];

// A stored basin layer: its outlines, its companion raster's cells and
// whether its attribute table is of the older kind (without the elevation
// zones and terrain statistics).
// One row of table quenda, each column as a SQL expression in the table's
// order; the defaults make a live contributing basin 'B<id>' (COMS code
// 'C<id>') of RFC ABRFC whose outlet lies at (0, 0), without areas,
// neighbours or terrain statistics.
struct basin_row {
  std::string status = "0", id = "1";
  std::string name;  // 'B' || id when empty
  std::string min_x = "0", max_x = "0", min_y = "0", max_y = "0";
  std::string rfc = "'ABRFC'", huc = "NULL", cwa = "NULL", forecast_group = "NULL";
  std::string ch5_id;  // 'C' || id when empty
  std::string type = "'b'", description = "NULL", attribute = "NULL";
  std::string time_stamp = "now()", version = "'v'", flow_layer = "'f'";
  std::string x_resolution = "0", y_resolution = "0", rivers = "'r'", rivers_precision = "0";
  std::string user_lat = "0", user_lng = "0", lat = "0", lng = "0", adjustment = "'none'";
  std::string down = "0", ror = "0", ror_elevation = "0", includes_nca = "'y'";
  std::string local_nca = "0", local_area = "0", total_area = "0", stream_id = "0";
  std::string boundary = "'n'";
  // The zones, discharge elevation and terrain statistics: 17 values, none
  // in a table of the older 36 columns
  std::string zones_and_terrain = "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0";
  bool older_table = false;
  std::string from;  // a FROM clause (a series of identifiers), empty for one row
};
// The statement that inserts the row into `table`.
std::string insert_basin_row(const basin_row &row, const std::string &table = "quenda");
// The statement that fills quenda with a row for every identifier from
// first to the largest a basin may hold (32761).
std::string insert_identifiers_from(int32_t first);

struct stored_basin {
  uint32_t id;
  uint8_t status;          // 2 deleted
  int32_t r0, c0, r1, c1;  // its cells: a box
  double outlet_lat, outlet_lng;
};

// The small world registered in the test's own catalogue: a 12 x 14 grid of
// 0.01-degree cells (north-west corner -100, 40) with flow directions, DEM,
// accumulation, slope and aspect, and an RFC area layer whose one object
// covers rows and columns 1 to 10 of it.  Tests get X widgets for the
// application's window (top, drawing area, status label) and a scratch work
// directory (ORVEN_SCRATCH_PATH).
class BasinWorld : public orven_test::CatalogueTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The grids as the world writes them (row after row).
  std::vector<double> flow_cells() const;
  std::vector<double> dem_cells() const;
  std::vector<double> slope_cells() const;
  std::vector<double> aspect_cells() const;
  std::vector<double> accumulation_cells() const;

  // Writes the world's layers (a kind changed by `change` when given) and
  // registers them.
  void write_world();
  // Writes one of the world's grid layers (tweak_ applied) registered as
  // `registered` (default its own name); returns its header path.
  std::string write_layer(const std::string &layer, const std::string &registered = "");
  // open_required_layers on the world with the widgets (the cursor registry
  // emptied first); `names` replaces layer names (or the RFC name); the
  // report printed on standard output goes to *out.
  bool open_required(std::string *out = nullptr,
                     const std::map<std::string, std::string> &names = {});
  // Closes whatever the engine holds, in reverse order.
  void close_all();

  // Writes a stored basin layer named `layer` (attribute table `table`,
  // made on the world's flow layer) and registers it in group 301.  With
  // `link_slots` each outline holds one downstream slot, as a delineated
  // one does; without, none.
  void write_basin_layer(const std::string &layer, const std::string &table,
                         const std::vector<stored_basin> &basins, bool older_table,
                         bool compress_raster = false, const world_grid *raster_grid = nullptr,
                         bool link_slots = false);

  // Files in the work directory.
  std::vector<std::string> work_files() const;

  // Called for each grid layer before write_world writes it: a test may
  // change its header or its cells.
  std::function<void(const std::string &layer, raster_header *h, std::vector<double> *cells)>
      tweak_;
  // Sets tweak_ so that rows 0 to 2 of the flow layer drain north out of the
  // grid: a basin of a column below them keeps off the grid's edges, as the
  // engine needs to delineate it.
  void drain_top_rows_north();

  world_grid grid_{12, 14, -100.0, 40.0, 0.01};
  orven_test::ScratchDir work_;
  Widget top_ = nullptr;
  Widget drawing_area_ = nullptr;
  Widget status_ = nullptr;
};

// A record for a new basin with the name and COMS Handbook 5 ID (type "b"
// for a basin, "r" for a rain-on-reservoir basin).
basin_info basin_record(const char *name, const char *ch5_id, const char *type = "b");

}  // namespace basin_test

#endif
