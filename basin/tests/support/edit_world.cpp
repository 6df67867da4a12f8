/*
 * Opens a small written world for basin edits and turns its flow and basin rasters into text
 * tables and back. SetUp leaves the required layers and the flow layer open; a test then opens an
 * empty or a stored basin layer before it uses the basin raster or quenda. Both rasters go one row
 * at a time through the data buffer of their global header. Statements run on the engine's own
 * connection, since quenda is a temporary table and other connections cannot see it.
 */
#include "edit_world.h"

#include <unistd.h>

#include <cstring>
#include <sstream>

#include "basin_save_files.h"
#include "pg_access.h"

namespace basin_test {

void EditWorld::SetUp() {
  BasinWorld::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  write_world();
  if (HasFatalFailure()) return;
  // The layer is written again just for a box that a subclass has changed from the default.
  if (rfc_box_[0] != 1 || rfc_box_[1] != 1 || rfc_box_[2] != 10 || rfc_box_[3] != 10) {
    // The world's RFC rewritten in place over the wider box.
    const std::string rfc = data_file("rfc_boundaries.hdr");
    const std::string stem = rfc.substr(0, rfc.size() - 4);
    for (const char *suffix : {".hdr", ".obj", ".str"}) unlink((stem + suffix).c_str());
    write_area_layer(
        rfc,
        {"River forecast centre boundaries", "rfcmake", "rfcmake", "rfc_names", "basin test world",
         nullptr},
        {{5, 0, {cell_box(grid_, rfc_box_[0], rfc_box_[1], rfc_box_[2], rfc_box_[3])}}});
    if (HasFatalFailure()) return;
  }
  std::string out;
  ASSERT_TRUE(open_required(&out)) << out;
  user_msg.destination = UM_STDOUT;
  ASSERT_TRUE(quietly([] { return open_flow_layer(1, WORLD_FLOW, nullptr); }, &out)) << out;
  // The world's flow files were written just before the open read them, so
  // whether the open vouches for its codes would depend on how long it
  // took: nothing vouches for them, whatever the machine's speed.  A test
  // that needs them vouched for says so itself (a flow layer saved, or a
  // basin layer written on record).
  basin_flow_files_forget();
}

void EditWorld::open_new_basins() {
  std::string out;
  ASSERT_TRUE(quietly([] { return new_basin_layer(nullptr, nullptr); }, &out)) << out;
}

void EditWorld::open_basins(const std::vector<stored_basin> &basins) {
  write_basin_layer("edited", "edited_table", basins, false);
  if (HasFatalFailure()) return;
  strncpy(open_basin_name, "edited", sizeof open_basin_name - 1);
  char *vheader = nullptr, *rheader = nullptr;
  std::string out;
  ASSERT_EQ(quietly([&] { return open_basin_layer(2, &vheader, &rheader); }, &out), 0) << out;

  // Every outline of a basin layer holds one downstream identifier (0 none):
  // the working object file is written again with that slot in each record.
  struct record {
    vector_object_header header;
    std::vector<uint32_t> offsets;
    std::vector<int32_t> counts;
  };
  std::vector<record> records;
  vector_object_header o;
  memset(&o, 0, sizeof o);
  read_object_header(VECTOR_RECORD_INIT, 0, &o, &basin_header);
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &o, &basin_header));
  for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
    ASSERT_TRUE(read_object_header(VECTOR_RECORD_NEXT, 0, &o, &basin_header));
    record r;
    // The assignment copies o's pointers, not what they point to, so the offsets and counts are
    // copied out before the next read or the release can change them.
    r.header = o;
    r.offsets.assign(o.vector_string_offset, o.vector_string_offset + o.number_of_vertices_strings);
    r.counts.assign(o.number_of_string_vertices,
                    o.number_of_string_vertices + o.number_of_vertices_strings);
    records.push_back(r);
  }
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, &basin_header);
  // Kept aside and put back after the loop, so the header ends with the layer's extent whatever
  // the writes below do to it.
  const double extent[4] = {
      basin_header.minimum_x_axis_coordinate, basin_header.maximum_x_axis_coordinate,
      basin_header.minimum_y_axis_coordinate, basin_header.maximum_y_axis_coordinate};
  ASSERT_EQ(ftruncate(basin_header.object_file_desc, 0), 0);
  // The count goes to 0 together with the file's length, so that records and count start again
  // from nothing.
  basin_header.number_of_objects = 0;
  for (record &r : records) {
    uint32_t below = 0;
    vector_object_header w = r.header;
    // The string file is left as it is, so the old offsets still lead to the right vertices.
    w.vector_string_offset = r.offsets.data();
    w.number_of_string_vertices = r.counts.data();
    // Island and above links are dropped by their zero counts; the single below slot holds 0, no
    // downstream basin.
    w.number_of_island_objects = w.number_of_above_objects = 0;
    w.number_of_below_objects = 1;
    w.below_object_identifier = &below;
    ASSERT_TRUE(write_object_header(&w, &basin_header));
  }
  basin_header.minimum_x_axis_coordinate = extent[0];
  basin_header.maximum_x_axis_coordinate = extent[1];
  basin_header.minimum_y_axis_coordinate = extent[2];
  basin_header.maximum_y_axis_coordinate = extent[3];
  // Written last, when the extent in memory has its final values.
  ASSERT_TRUE(write_vector_header(basin_header_path, &basin_header));
}

void EditWorld::set_flow(const std::vector<std::string> &rows) {
  std::vector<double> cells = grid_values(rows, flow_header.no_data_value);
  ASSERT_EQ(cells.size(), static_cast<size_t>(grid_.rows) * grid_.columns);
  for (int32_t r = 0; r < grid_.rows; ++r) {
    // write_raster_file is given the header, not the cells, so each row goes into its buffer
    // first. On a grid 12 wide, row 2, column 3 is cell 27.
    for (int32_t c = 0; c < grid_.columns; ++c) flow_header.data[c] = cells[r * grid_.columns + c];
    ASSERT_TRUE(write_raster_file(r, &flow_header));
  }
  // The working codes are no longer the stored ones, as after any edit
  flow_changes_not_saved = 1;
}

std::vector<std::string> EditWorld::flow_rows() {
  std::vector<std::string> rows;
  for (int32_t r = 0; r < grid_.rows; ++r) {
    EXPECT_TRUE(read_raster_file(r, &flow_header));
    std::ostringstream line;
    for (int32_t c = 0; c < grid_.columns; ++c) {
      const double v = flow_header.data[c];
      if (c > 0) line << ' ';
      // No data is compared with the header's own value, the one set_flow passes to grid_values,
      // so it reads back as the n it was drawn with.
      if (v == flow_header.no_data_value)
        line << 'n';
      else
        line << v;
    }
    rows.push_back(line.str());
  }
  return rows;
}

void EditWorld::set_basins(const std::vector<std::string> &rows) {
  std::vector<std::string> numbers;
  for (const std::string &row : rows) {
    std::string copy = row;
    // Each dot becomes 0, also one inside a number: 1.5 would turn into 105, so the tables hold
    // whole numbers.
    for (char &ch : copy)
      if (ch == '.') ch = '0';
    numbers.push_back(copy);
  }
  std::vector<double> cells = grid_values(numbers, 0);
  ASSERT_EQ(cells.size(), static_cast<size_t>(grid_.rows) * grid_.columns);
  for (int32_t r = 0; r < grid_.rows; ++r) {
    for (int32_t c = 0; c < grid_.columns; ++c)
      basin_raster_header.data[c] = cells[r * grid_.columns + c];
    ASSERT_TRUE(write_raster_file(r, &basin_raster_header));
  }
}

std::vector<std::string> EditWorld::basin_rows() {
  std::vector<std::string> rows;
  for (int32_t r = 0; r < grid_.rows; ++r) {
    EXPECT_TRUE(read_raster_file(r, &basin_raster_header));
    std::ostringstream line;
    for (int32_t c = 0; c < grid_.columns; ++c) {
      const double v = basin_raster_header.data[c];
      if (c > 0) line << ' ';
      if (v == 0)
        line << '.';
      else
        line << v;
    }
    rows.push_back(line.str());
  }
  return rows;
}

void EditWorld::engine_exec(const std::string &sql) {
  ASSERT_TRUE(pg_exec(sql.c_str(), nullptr, nullptr)) << sql << ": " << pg_message();
}

std::string EditWorld::engine_value(const std::string &sql) {
  pg_result_ptr result;
  if (!pg_exec(sql.c_str(), nullptr, &result)) {
    ADD_FAILURE() << sql << ": " << pg_message();
    return "?";
  }
  // No row and a null both come back as an empty string, the null because PQgetvalue gives one; a
  // failed statement gives ? and fails the test.
  if (PQntuples(result.get()) < 1) return "";
  return PQgetvalue(result.get(), 0, 0);
}

std::vector<std::string> with_cells(std::vector<std::string> rows,
                                    const std::vector<cell_text> &cells) {
  // Cells are replaced in turn, so of two for the same place the last one stays. Row and column
  // index the table directly and have to exist in it.
  for (const cell_text &cell : cells) {
    std::istringstream in(rows[cell.row]);
    std::vector<std::string> items;
    std::string item;
    while (in >> item) items.push_back(item);
    items[cell.column] = cell.text;
    std::string line;
    // Items are joined with single spaces whatever the spacing was: 1 2 3 with n at column 1
    // becomes 1 n 3.
    for (size_t i = 0; i < items.size(); ++i) line += (i ? " " : "") + items[i];
    rows[cell.row] = line;
  }
  return rows;
}

}  // namespace basin_test
