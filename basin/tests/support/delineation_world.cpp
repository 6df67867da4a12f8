/*
 * Brings the engine up on a small written world and lets tests draw its rasters as text, add
 * basins and read the results back. SetUp ends with the flow layer open; a test then calls
 * new_layer or open_stored before it touches the basin raster, quenda or the outlines. Raster
 * cells pass one row at a time through the data buffer of the global header. A table row and an
 * outline are added separately, so a basin that needs both takes insert_row and append_outline
 * with the same id.
 */
#include "delineation_world.h"

#include <unistd.h>

#include <cfloat>
#include <cstring>
#include <sstream>

#include "basin_internal.h"
#include "basin_save_files.h"
#include "pg_access.h"

namespace basin_test {

namespace {

// The shifts put the first byte highest whatever the host's byte order: 0, 0, 1, 2 gives 258. The
// casts keep a first byte of 128 or more from being shifted into an int's sign bit.
uint32_t big_endian_32(const unsigned char *bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

double big_endian_double(const unsigned char *bytes) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | bytes[i];
  double value = 0;
  memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

void DelineationWorld::SetUp() {
  BasinWorld::SetUp();
  // A skip or fatal failure in the base SetUp merely returns to here, so this one has to stop by
  // itself.
  if (IsSkipped() || HasFatalFailure()) return;
  write_world();
  std::string out;
  ASSERT_TRUE(open_required(&out)) << out;
  // Engine messages go to standard output so that the capture takes them in and a failed open can
  // show them.
  user_msg.destination = UM_STDOUT;
  orven_test::StdoutCapture capture;
  Boolean ok = open_flow_layer(1, WORLD_FLOW, nullptr);
  out = capture.stop();
  ASSERT_TRUE(ok) << out;
  // Just written, so nothing vouches for the codes (see EditWorld::SetUp)
  basin_flow_files_forget();
}

void DelineationWorld::new_layer() {
  orven_test::StdoutCapture capture;
  Boolean ok = new_basin_layer(nullptr, nullptr);
  std::string out = capture.stop();
  ASSERT_TRUE(ok) << out;
}

void DelineationWorld::open_stored(const std::vector<stored_basin> &basins) {
  write_basin_layer("stored_basins", "stored_table", basins, false);
  if (HasFatalFailure()) return;
  basin_copy(open_basin_name, sizeof open_basin_name, "stored_basins");
  char *vheader = nullptr, *rheader = nullptr;
  orven_test::StdoutCapture capture;
  int result = open_basin_layer(2, &vheader, &rheader);
  std::string out = capture.stop();
  ASSERT_EQ(result, 0) << out;
}

void DelineationWorld::set_flow(const std::vector<std::string> &rows) {
  std::vector<double> cells = grid_values(rows, FLOW_NO_DATA);
  ASSERT_EQ(cells.size(), static_cast<size_t>(grid_.rows) * grid_.columns);
  for (int32_t r = 0; r < grid_.rows; ++r) {
    for (int32_t c = 0; c < grid_.columns; ++c) flow_header.data[c] = cells[r * grid_.columns + c];
    ASSERT_TRUE(write_raster_file(r, &flow_header));
  }
  // The working codes are no longer the stored ones, as after any edit
  flow_changes_not_saved = 1;
}

void DelineationWorld::set_basins(const std::vector<std::string> &rows) {
  std::vector<std::string> numbers;
  // The table's dot is handed to grid_values as n, which becomes the 0 passed below. The swap goes
  // by character, so cells have to be whole numbers.
  for (std::string row : rows) {
    for (char &ch : row)
      if (ch == '.') ch = 'n';
    numbers.push_back(row);
  }
  std::vector<double> cells = grid_values(numbers, 0);
  ASSERT_EQ(cells.size(), static_cast<size_t>(grid_.rows) * grid_.columns);
  for (int32_t r = 0; r < grid_.rows; ++r) {
    for (int32_t c = 0; c < grid_.columns; ++c)
      basin_raster_header.data[c] = cells[r * grid_.columns + c];
    ASSERT_TRUE(write_raster_file(r, &basin_raster_header));
  }
}

std::vector<std::string> DelineationWorld::basin_rows() {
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

std::string DelineationWorld::value(const std::string &sql) {
  pg_result_ptr result;
  if (!pg_exec(sql.c_str(), nullptr, &result) || PQntuples(result.get()) < 1) return "?";
  // A SQL null comes back as the text NULL, apart from the ? of a failed statement or an empty
  // result; PQgetvalue alone would give an empty string.
  return PQgetisnull(result.get(), 0, 0) ? "NULL" : PQgetvalue(result.get(), 0, 0);
}

void DelineationWorld::run(const std::string &sql) {
  ASSERT_TRUE(pg_exec(sql.c_str(), nullptr, nullptr)) << sql << ": " << pg_message();
}

void DelineationWorld::insert_row(int32_t id, int16_t status, int32_t row, int32_t column,
                                  int32_t down, int32_t ror, const char *type, double total_area,
                                  const char *includes_nca) {
  char lat[40], lng[40];
  // Seventeen significant digits name the exact double, so the statement carries the cell centre
  // without rounding.
  snprintf(lat, sizeof lat, "%.17g", grid_.y(row));
  snprintf(lng, sizeof lng, "%.17g", grid_.x(column));
  basin_test::basin_row r;
  r.status = std::to_string(status);
  r.id = std::to_string(id);
  r.type = std::string("'") + type + "'";
  r.lat = lat;
  r.lng = lng;
  r.down = std::to_string(down);
  r.ror = std::to_string(ror);
  r.includes_nca = std::string("'") + includes_nca + "'";
  r.total_area = std::to_string(total_area);
  run(basin_test::insert_basin_row(r));
}

void DelineationWorld::append_outline(uint32_t id, int32_t r0, int32_t c0, int32_t r1, int32_t c1,
                                      const std::vector<uint32_t> &above,
                                      const std::vector<uint32_t> &below, uint8_t status) {
  // The header holds bare pointers, so these copies have to live until write_feature returns.
  std::vector<uint32_t> above_ids(above), below_ids(below);
  vector_object_header o;
  memset(&o, 0, sizeof o);
  o.status_flag = status;
  o.number_of_above_objects = static_cast<int32_t>(above_ids.size());
  o.above_object_identifier = above_ids.data();
  o.number_of_below_objects = static_cast<int32_t>(below_ids.size());
  o.below_object_identifier = below_ids.data();
  ASSERT_TRUE(orven_test::write_feature(&basin_header, id, cell_box(grid_, r0, c0, r1, c1), o));
}

// Walks the object file record by record: a fixed part, then a tail whose length follows from four
// counts in the fixed part, which also tells where the next record starts. A short read of either
// part fails the test and returns the records found so far.
std::vector<outline> DelineationWorld::outlines() {
  // Read straight from the file, so that deleted records show as well.
  std::vector<outline> found;
  const int fd = basin_header.object_file_desc;
  uint64_t offset = 0;
  for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
    unsigned char fixed[VECTOR_OBJECT_FIXED_SIZE];
    // pread takes its own offset and leaves the descriptor's position alone, so other reads and
    // writes on it are not disturbed.
    if (pread(fd, fixed, sizeof fixed, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(sizeof fixed)) {
      ADD_FAILURE() << "short object record at " << offset;
      return found;
    }
    outline o;
    o.status = fixed[0];
    o.id = big_endian_32(fixed + 1);
    o.offset = static_cast<uint32_t>(offset);
    // The identifier takes bytes 1 to 4 and the four extents bytes 9 to 40; bytes 5 to 8 are
    // passed over.
    for (int i = 0; i < 4; ++i) o.extent[i] = big_endian_double(fixed + 9 + 8 * i);
    const uint32_t strings = big_endian_32(fixed + 41), islands = big_endian_32(fixed + 45),
                   above = big_endian_32(fixed + 49), below = big_endian_32(fixed + 53);
    // Each string has an offset and a vertex count, 8 bytes, and each linked identifier takes 4.
    // One string, two above and one below make 8 + 12 = 20 bytes.
    const size_t rest = 8 * strings + 4 * (islands + above + below);
    std::vector<unsigned char> tail(rest);
    if (rest > 0 && pread(fd, tail.data(), rest, static_cast<off_t>(offset + sizeof fixed)) !=
                        static_cast<ssize_t>(rest)) {
      ADD_FAILURE() << "short object record tail at " << offset;
      return found;
    }
    // p runs on through the three lists, so they must be read in file order: islands, above,
    // below.
    const unsigned char *p = tail.data() + 8 * strings;
    for (uint32_t i = 0; i < islands; ++i, p += 4) o.islands.push_back(big_endian_32(p));
    for (uint32_t i = 0; i < above; ++i, p += 4) o.above.push_back(big_endian_32(p));
    for (uint32_t i = 0; i < below; ++i, p += 4) o.below.push_back(big_endian_32(p));
    if (strings > 0) {
      const uint32_t string_offset = big_endian_32(tail.data());
      const uint32_t vertices = big_endian_32(tail.data() + 4);
      // A vertex is two doubles, so a closed box of 5 vertices takes 80 bytes. If they cannot all
      // be read, the ring stays empty and the record is still returned.
      std::vector<unsigned char> bytes(static_cast<size_t>(vertices) * 16);
      if (pread(basin_header.string_file_desc, bytes.data(), bytes.size(),
                static_cast<off_t>(string_offset)) == static_cast<ssize_t>(bytes.size()))
        for (size_t i = 0; i < bytes.size(); i += 8) o.ring.push_back(big_endian_double(&bytes[i]));
    }
    found.push_back(o);
    offset += sizeof fixed + rest;
  }
  return found;
}

// Takes the first record of the id in file order that is not marked deleted, so an earlier deleted
// one does not hide it. Each call reads the file again and so sees the latest writes.
outline DelineationWorld::live_outline(uint32_t id) {
  for (const outline &o : outlines())
    if (o.id == id && o.status != BASIN_DELETED) return o;
  return outline();
}

basin_info DelineationWorld::new_record(const char *name, const char *ch5_id, const char *type) {
  return basin_record(name, ch5_id, type);
}

}  // namespace basin_test
