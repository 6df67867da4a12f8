// The small world with a new working basin layer open, for the outline
// and smoothing tests: basin rasters and flow cells from text tables, quenda
// rows, the delineation statics of one basin, and the objects read back.
#ifndef ORVEN_OUTLINE_WORLD_H
#define ORVEN_OUTLINE_WORLD_H

#include "basin_world.h"

#include <cstring>
#include <string>
#include <vector>

#include "basin_save_files.h"
#include "delineate_internal.h"
#include "pg_access.h"

namespace basin_test {

namespace d = delineation;
using orven_test::StdoutCapture;

class OutlineWorld : public BasinWorld {
 protected:
  void SetUp() override {
    BasinWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    write_world();
    std::string out;
    ASSERT_TRUE(open_required(&out)) << out;
    user_msg.destination = UM_STDOUT;
    StdoutCapture capture;
    ASSERT_TRUE(open_flow_layer(1, basin_test::WORLD_FLOW, nullptr));
    // Just written, so nothing vouches for the codes (see EditWorld::SetUp)
    basin_flow_files_forget();
    ASSERT_TRUE(new_basin_layer(nullptr, nullptr));
    capture.stop();
    read_object_header(VECTOR_RECORD_INIT, 0, &record_, nullptr);
    record_ready_ = true;
  }
  void TearDown() override {
    // A skipped or failed set-up never prepared the record.
    if (record_ready_) read_object_header(VECTOR_RECORD_RELEASE, 0, &record_, nullptr);
    record_ready_ = false;
    free(d::up_basin_ids);
    d::up_basin_ids = nullptr;
    BasinWorld::TearDown();
  }

  // A fresh empty working basin layer in place of the open one.
  bool new_world_layer() {
    StdoutCapture capture;
    bool ok = close_basin_layer(1) && new_basin_layer(nullptr, nullptr);
    std::string text = capture.stop();
    EXPECT_TRUE(ok) << text;
    return ok;
  }

  // The working basin raster from a text table ("." for 0).
  void set_basin(const std::vector<std::string> &rows) {
    std::vector<double> cells = basin_test::grid_values(rows, 0);
    for (int32_t r = 0; r < grid_.rows; ++r) {
      for (int32_t c = 0; c < grid_.columns; ++c)
        basin_raster_header.data[c] = cells[r * grid_.columns + c];
      ASSERT_TRUE(write_raster_file(r, &basin_raster_header));
    }
  }
  void set_flow_cell(int32_t row, int32_t column, double code) {
    ASSERT_TRUE(read_raster_file(row, &flow_header));
    flow_header.data[column] = code;
    ASSERT_TRUE(write_raster_file(row, &flow_header));
  }
  void insert_row(int id) {
    basin_test::basin_row row;
    row.id = std::to_string(id);
    ASSERT_TRUE(pg_exec(basin_test::insert_basin_row(row).c_str(), nullptr, nullptr))
        << pg_message();
  }
  int32_t down_of(int id) {
    pg_result_ptr result;
    pg_params key;
    key.int32(id);
    EXPECT_TRUE(
        pg_exec("select down_basin_id from quenda where obj_identifier = $1", &key, &result));
    return atoi(PQgetvalue(result.get(), 0, 0));
  }

  // The statics a driver sets before the step: the basin's cell box, its
  // discharge cell and flow code, and its links.
  void prepare(int32_t r0, int32_t c0, int32_t r1, int32_t c1, int32_t outlet_row,
               int32_t outlet_column, char code, uint32_t down,
               const std::vector<uint32_t> &ups = {}) {
    d::min_basin_row = r0;
    d::min_basin_column = c0;
    d::max_basin_row = r1;
    d::max_basin_column = c1;
    d::adj_lon = grid_.x(outlet_column);
    d::adj_lat = grid_.y(outlet_row);
    d::dp_flow_direction = code;
    d::down_basin_id = down;
    d::up_basin_id = 0;
    d::orig_status_flag = 0;
    d::ror_basin_found = 0;
    free(d::up_basin_ids);
    d::up_basin_ids = nullptr;
    d::number_up_basin_ids = static_cast<int32_t>(ups.size());
    if (!ups.empty()) {
      d::up_basin_ids = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * ups.size()));
      memcpy(d::up_basin_ids, ups.data(), sizeof(uint32_t) * ups.size());
    }
  }
  Boolean trace(char option, char ror, uint32_t id, uint32_t ror_id, std::string *out = nullptr) {
    StdoutCapture capture;
    Boolean ok = delineate_basin_13(option, ror, id, ror_id);
    std::string text = capture.stop();
    if (out != nullptr) *out = text;
    return ok;
  }
  // Reads object `id` and its ring into record_ and ring_.
  void read_back(uint32_t id) {
    ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, &basin_header));
    ASSERT_TRUE(read_object_header(VECTOR_RECORD_FIND, id, &record_, &basin_header));
    ASSERT_TRUE(read_object(&record_, &basin_header));
    ring_.assign(basin_header.object_vertices,
                 basin_header.object_vertices + 2 * basin_header.object_number_of_vertices[0]);
  }
  // Corner (column, row) of the world grid; fractional for approach points.
  std::vector<double> at(const std::vector<std::pair<double, double>> &corners) const {
    std::vector<double> v;
    for (auto [c, r] : corners) {
      v.push_back(grid_.west + c * grid_.resolution);
      v.push_back(grid_.north - r * grid_.resolution);
    }
    return v;
  }
  void expect_ring(const std::vector<double> &expected) {
    ASSERT_EQ(ring_.size(), expected.size());
    for (size_t k = 0; k < ring_.size(); ++k) EXPECT_NEAR(ring_[k], expected[k], 1e-11) << k;
  }

  vector_object_header record_;
  bool record_ready_ = false;
  std::vector<double> ring_;
};

}  // namespace basin_test

#endif
