/*
 * Turns text tables into a complete basin layer on disk and in the test database, then reads it
 * back the way the hydrograph code will meet it. The rasters go first, then the outline vectors,
 * whose header names the flow layer, the basin raster and the attribute table; then the flow layer
 * is registered and the table filled. The layer counter makes the names that tie these pieces
 * together, so they must all come from the same call. The steps stop at the first one that reports
 * failure.
 */
#include "synthetic_basin.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace orven_test {

namespace {

char *dup(const std::string &text) {
  return strdup(text.c_str());
}

// Flattens the rows into one row-major array. The column count is taken from the last row, so all
// rows must have equal length: "1 . 3" and "4 5 6" give six cells and 3 columns, with cell (1, 0)
// at index 3. A word that is neither "." nor a number makes std::stod throw.
std::vector<double> cells_of(const std::vector<std::string> &rows, double no_data, int32_t *cols) {
  std::vector<double> cells;
  *cols = 0;
  for (const std::string &row : rows) {
    std::istringstream in(row);
    std::string word;
    int32_t n = 0;
    while (in >> word) {
      cells.push_back(word == "." ? no_data : std::stod(word));
      ++n;
    }
    *cols = n;
  }
  return cells;
}

// One raster on the synthetic grid.
bool write_raster(const std::string &header_path, const std::vector<std::string> &rows,
                  signed char type, unsigned char bytes, double no_data, double resolution,
                  const char *units) {
  int32_t columns = 0;
  // Must precede the layout below, which copies the column count set here.
  const std::vector<double> cells = cells_of(rows, no_data, &columns);
  const raster_layout layout{static_cast<int32_t>(rows.size()),
                             columns,
                             kSeedWest,
                             kSeedNorth,
                             resolution,
                             type,
                             bytes,
                             no_data};
  raster_header h;
  start_raster_header(&h, header_path, layout, "synthetic basin", "synthetic_basin",
                      "synthetic basin raster", units);
  const bool ok = write_raster_rows(header_path, &h, [&](int32_t r, int32_t c) {
    return cells[static_cast<size_t>(r) * columns + c];
  });
  // ADD_FAILURE records the failure without returning, so a function with a bool result can still
  // hand false to its caller.
  if (!ok)
    ADD_FAILURE() << "synthetic raster " << header_path << ": "
                  << (user_msg.text ? user_msg.text : "");
  return ok;
}

// The outline vector layer: one rectangle object per basin.
bool write_outlines(const std::string &header_path, const SyntheticLayer &layer,
                    const std::string &flow_layer, const std::string &basin_raster,
                    const std::string &table) {
  vector_header h;
  // Cuts the four characters of ".hdr", so "basins.hdr" gives the base name "basins".
  start_vector_header(&h, header_path.substr(0, header_path.size() - 4), flow_layer.c_str(),
                      "synthetic_basin", "synthetic basins", VECTOR_AREA);
  h.last_modified_by_module_comment = dup(basin_raster);
  h.object_attribute_table = dup(table);
  // A fixed box one degree on a side, not fitted to the basins; with 0.01 degree cells it covers
  // 100 rows and 100 columns.
  h.minimum_x_axis_coordinate = kSeedWest;
  h.maximum_x_axis_coordinate = kSeedWest + 1;
  h.minimum_y_axis_coordinate = kSeedNorth - 1;
  h.maximum_y_axis_coordinate = kSeedNorth;
  bool ok = open_vector_file(VECTOR_OPEN_CREATE, &h);
  const double res = kSeedResolution;
  vector_object_header live = {};
  live.status_flag = 1;
  for (size_t k = 0; ok && k < layer.basins.size(); ++k) {
    const SyntheticBasin &b = layer.basins[k];
    // First and last cells are both inside the basin, hence the + 1: columns 2 to 4 at 0.01 run
    // from 0.02 to 0.05 east of the corner. Rows count southward, so their offsets are subtracted.
    double west = kSeedWest + b.first_column * res, east = kSeedWest + (b.last_column + 1) * res;
    double north = kSeedNorth - b.first_row * res, south = kSeedNorth - (b.last_row + 1) * res;
    // Five points, clockwise from the north-west corner, the first repeated to close the ring.
    ok = write_feature(&h, static_cast<uint32_t>(b.id),
                       {west, north, east, north, east, south, west, south, west, north}, live);
  }
  // Runs after a failed write too, and can only turn the result to false; the header follows only
  // when everything before it succeeded.
  if (!close_vector_file(&h)) ok = false;
  if (ok) ok = write_vector_header(header_path.c_str(), &h);
  free_vector_header(&h);
  if (!ok)
    ADD_FAILURE() << "synthetic outlines " << header_path << ": "
                  << (user_msg.text ? user_msg.text : "");
  return ok;
}

}  // namespace

// Both headers are made valid before the base set-up, because GoogleTest still calls TearDown
// after a fatal failure in SetUp, and TearDown frees them.
void BasinLayerTest::SetUp() {
  memset(&vheader_, 0, sizeof vheader_);
  init_vector_header(&vheader_);
  memset(&slope_, 0, sizeof slope_);
  init_raster_header(&slope_);
  CatalogueTest::SetUp();
}

void BasinLayerTest::TearDown() {
  init_hydrograph_externals(GO_TERMINATE);
  close_raster_file(&slope_);
  free_raster_header(&slope_);
  free_vector_header(&vheader_);
  CatalogueTest::TearDown();
}

bool BasinLayerTest::write_layer(const SyntheticLayer &layer) {
  // Each layer of a test gets files and names of its own.
  ++layers_;
  // The first layer has no suffix and the second gets "2", giving "test_flow" and then
  // "test_flow2".
  const std::string n = layers_ == 1 ? "" : std::to_string(layers_);
  flow_layer_ = "test_flow" + n;
  attribute_table_ = "test_basins" + n;
  const std::string basin_raster = data_file("basins" + n + "_cells.hdr");
  const std::string flow_raster = data_file(flow_layer_ + ".hdr");
  const std::string slope_raster = data_file("test_slope" + n + ".hdr");
  const std::string outlines = data_file("basins" + n + ".hdr");
  // Releases what the previous layer read; for the first layer these are the empty headers from
  // SetUp.
  free_vector_header(&vheader_);
  close_raster_file(&slope_);
  free_raster_header(&slope_);
  if (!write_raster(basin_raster, layer.basin_numbers, -1, 4, -9999, kSeedResolution, "basin"))
    return false;
  // Only this raster takes its own resolution, so a test can put the flow grid out of step with
  // the others while the north-west corner stays shared.
  if (!write_raster(flow_raster, layer.flow, 0, 1, layer.flow_no_data, layer.flow_resolution,
                    "direction"))
    return false;
  if (!layer.slope.empty() &&
      !write_raster(slope_raster, layer.slope, -1, 2, -32768, kSeedResolution, "percent"))
    return false;
  if (!write_outlines(outlines, layer, flow_layer_, basin_raster, attribute_table_)) return false;
  if (register_layer(204, flow_layer_, flow_raster) < 0) return false;

  const std::string table = schema() + "." + attribute_table_;
  exec("create table " + table +
       " (obj_identifier integer, pnt_lat_adjusted float8, pnt_lng_adjusted float8,"
       " ror_basin_id integer, down_basin_id integer, total_area float8)");
  for (const SyntheticBasin &b : layer.basins) {
    std::ostringstream sql;
    // Seventeen significant digits carry a double through decimal text unchanged.
    sql.precision(17);
    // The half cell puts the outlet at its cell's centre: row 2 lies 0.025 south of the corner.
    sql << "insert into " << table << " values (" << b.id << ", "
        << kSeedNorth - (b.outlet_row + 0.5) * kSeedResolution << ", "
        << kSeedWest + (b.outlet_column + 0.5) * kSeedResolution << ", " << b.ror_basin_id << ", "
        << b.down_basin_id << ", " << b.total_area << ")";
    exec(sql.str());
  }
  if (!read_vector_header(outlines.c_str(), &vheader_)) {
    ADD_FAILURE() << "read back " << outlines;
    return false;
  }
  if (!layer.slope.empty()) {
    // The reader takes a writable buffer, so it gets a copy of the const path.
    std::string path = slope_raster;
    if (!read_raster_header(&path[0], &slope_)) {
      ADD_FAILURE() << "read back " << slope_raster;
      return false;
    }
  }
  return true;
}

}  // namespace orven_test
