/*
 * Puts a grid held in memory on disk as three rasters and opens them in the engine's global
 * headers, so that delineation steps can run on cells a test spells out. The open also fills the
 * global interval arrays, one entry per row. The cell functions go through basin_raster_header and
 * its one-row data buffer, so they need an open grid, and the close gives back files and memory
 * afterwards.
 */
#include "delineation_grid.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

namespace basin_test {

namespace {

void open_raster(const std::string &path, raster_header *h, int option) {
  memset(h, 0, sizeof *h);
  init_raster_header(h);
  std::string p = path;
  ASSERT_TRUE(read_raster_header(&p[0], h)) << path;
  ASSERT_TRUE(open_raster_file(option, h)) << path;
}

void close_raster(raster_header *h) {
  // The memset below leaves data null, so a header that was already closed skips close_raster_file
  // here.
  if (h->data != nullptr) close_raster_file(h);
  free_raster_header(h);
  memset(h, 0, sizeof *h);
}

}  // namespace

void open_delineation_grid(const std::string &dir, const delineation_grid &grid) {
  const world_grid g = grid.geometry();
  write_grid(dir + "/flow.hdr", g, FLOW_KIND, grid.flow);
  write_grid(dir + "/dem.hdr", g, DEM_KIND, grid.dem);
  write_grid(dir + "/basin.hdr", g, BASIN_RASTER_KIND, grid.basin);
  // A fatal gtest failure returns only from the function it happens in, so it is asked for here
  // before the files are opened.
  if (::testing::Test::HasFatalFailure()) return;
  open_raster(dir + "/flow.hdr", &flow_header, RASTER_OPEN_READ);
  open_raster(dir + "/dem.hdr", &dem_header, RASTER_OPEN_READ);
  open_raster(dir + "/basin.hdr", &basin_raster_header, RASTER_OPEN_UPDATE);
  snprintf(raster_header_path, sizeof raster_header_path, "%s/basin.hdr", dir.c_str());
  rfc_number_intervalss = static_cast<int32_t *>(calloc(grid.rows, sizeof(int32_t)));
  rfc_intervalss = static_cast<int32_t **>(calloc(grid.rows, sizeof(int32_t *)));
  for (int32_t r = 0; r < grid.rows; ++r) {
    const std::vector<int32_t> &pairs = grid.rfc[r];
    rfc_number_intervalss[r] = static_cast<int32_t>(pairs.size() / 2);
    // The extra element keeps the request above zero bytes for a row without intervals, where
    // malloc could return null. Pairs 2, 5, 8, 9 give a count of 2 and room for five integers.
    rfc_intervalss[r] = static_cast<int32_t *>(malloc(sizeof(int32_t) * (pairs.size() + 1)));
    std::copy(pairs.begin(), pairs.end(), rfc_intervalss[r]);
  }
}

void close_delineation_grid() {
  if (rfc_intervalss != nullptr) {
    // The row count is read from flow_header, so the intervals go before close_raster zeroes it.
    for (int32_t r = 0; r < flow_header.number_of_rows; ++r) free(rfc_intervalss[r]);
    free(rfc_intervalss);
  }
  free(rfc_number_intervalss);
  rfc_intervalss = nullptr;
  rfc_number_intervalss = nullptr;
  close_raster(&flow_header);
  close_raster(&dem_header);
  close_raster(&basin_raster_header);
}

std::vector<double> basin_cells() {
  raster_header *h = &basin_raster_header;
  std::vector<double> cells;
  cells.reserve(static_cast<size_t>(h->number_of_rows) * h->number_of_columns);
  for (int32_t r = 0; r < h->number_of_rows; ++r) {
    EXPECT_TRUE(read_raster_file(r, h));
    cells.insert(cells.end(), h->data, h->data + h->number_of_columns);
  }
  return cells;
}

void set_basin_cells(const std::vector<double> &cells) {
  raster_header *h = &basin_raster_header;
  double low = DBL_MAX, high = -DBL_MAX;
  for (int32_t r = 0; r < h->number_of_rows; ++r) {
    for (int32_t c = 0; c < h->number_of_columns; ++c) {
      const double v = cells[static_cast<size_t>(r) * h->number_of_columns + c];
      h->data[c] = v;
      // No-data cells are written but stay out of the range: with no data 0, the cells 0, 3, 7
      // give 3 to 7.
      if (v == h->no_data_value) continue;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    ASSERT_TRUE(write_raster_file(r, h));
  }
  if (low > high) low = high = 1;  // as a new basin layer has it
  h->minimum_data_value = low;
  h->maximum_data_value = high;
}

}  // namespace basin_test
