// Helpers shared by the raster data sources (raster_data.cpp,
// raster_compression.cpp, raster_header_writer.cpp); not part of the
// library's interface.
#ifndef ORVEN_RASTER_INTERNAL_H
#define ORVEN_RASTER_INTERNAL_H

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct key_value_format;
struct raster_header_structure;

namespace raster_internal {

// The raster header file's keys and reader texts (raster_header.cpp).
extern const key_value_format header_format;

// read_raster_header of the file open for reading on `descriptor` (taken
// over and closed): a caller that opened the header to know which file it
// is reads it without opening it again, a netCDF file too (the netCDF
// library is handed the file open on `descriptor`, not its name).  On
// success *holds_nul (when given) says whether the text holds a NUL byte,
// which cuts the value it stands in.
bool read_raster_header_at(int descriptor, char *pathname, raster_header_structure *header,
                           bool *holds_nul = nullptr);

// The files named by the text header open on `descriptor` (taken over and
// closed) that the reader refuses for a value: the theme, data, projection,
// compression and histogram files into *header, each as the reader takes
// it.  Only where the reader locates every record, takes the format version
// and finds no carriage return in any value and no NUL byte in the text, so
// that every line reads as the reader reads it; false otherwise (a netCDF file, an empty one, one
// cut short, in other line ends or another encoding: what it names is not
// known), the record then back in its initial state.
bool read_raster_header_names_at(int descriptor, char *pathname, raster_header_structure *header);

// Record numbers of the raster header file: the index of each key in
// raster_header_keys, in the same order.
namespace record {
enum : int {
  format_version = 1,
  data_source,
  created_by_module,
  created_by_module_comment,
  created_year,
  created_month,
  created_day,
  created_hour,
  created_minute,
  created_second,
  last_modified_by_module,
  last_modified_by_module_comment,
  last_modified_year,
  last_modified_month,
  last_modified_day,
  last_modified_hour,
  last_modified_minute,
  last_modified_second,
  satellite_data,
  satellite_name,
  satellite_channel,
  satellite_data_calibrated,
  description,
  thematic,
  theme_file,
  data_units,
  product_code,
  attribute_table,
  data_file_pathname,
  data_type,
  data_bytes_per_pixel,
  data_intercept,
  data_slope,
  minimum_data_value,
  maximum_data_value,
  no_data_value,
  number_of_columns,
  number_of_rows,
  geographically_corrected,
  projected,
  projection_file,
  horizontal_datum,
  horizontal_precision,
  elevation_above_datum,
  vertical_datum,
  vertical_precision,
  benchmark_column,
  benchmark_row,
  benchmark_x_axis_coordinate,
  benchmark_y_axis_coordinate,
  x_axis_resolution,
  y_axis_resolution,
  x_axis_offset,
  y_axis_offset,
  minimum_x_axis_coordinate,
  maximum_x_axis_coordinate,
  minimum_y_axis_coordinate,
  maximum_y_axis_coordinate,
  start_year,
  start_month,
  start_day,
  start_hour,
  start_minute,
  start_second,
  stop_year,
  stop_month,
  stop_day,
  stop_hour,
  stop_minute,
  stop_second,
  compressed,
  compression_file,
  number_of_color_tables,
  color_table_01_descriptor,
  color_table_02_descriptor,
  color_table_03_descriptor,
  color_table_04_descriptor,
  color_table_05_descriptor,
  color_table_06_descriptor,
  color_table_07_descriptor,
  color_table_08_descriptor,
  color_table_09_descriptor,
  color_table_10_descriptor,
  color_table_11_descriptor,
  color_table_12_descriptor,
  color_table_13_descriptor,
  color_table_14_descriptor,
  color_table_15_descriptor,
  color_table_16_descriptor,
  color_table_01_file,
  color_table_02_file,
  color_table_03_file,
  color_table_04_file,
  color_table_05_file,
  color_table_06_file,
  color_table_07_file,
  color_table_08_file,
  color_table_09_file,
  color_table_10_file,
  color_table_11_file,
  color_table_12_file,
  color_table_13_file,
  color_table_14_file,
  color_table_15_file,
  color_table_16_file,
  histogram,
  histogram_file,
};
}  // namespace record

// Big-endian load and store of one cell or table entry.
inline uint16_t load16(const unsigned char *p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t load32(const unsigned char *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t v;
  memcpy(&v, p, 4);
  return __builtin_bswap32(v);
#else
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
#endif
}
inline uint64_t load64(const unsigned char *p) {
  return uint64_t{load32(p)} << 32 | load32(p + 4);
}
inline void store16(unsigned char *p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
// One swapped store where the processor is little-endian: the four byte
// stores cost the run-length packer half its time.
inline void store32(unsigned char *p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint32_t big = __builtin_bswap32(v);
  memcpy(p, &big, 4);
#else
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
#endif
}
inline void store64(unsigned char *p, uint64_t v) {
  store32(p, static_cast<uint32_t>(v >> 32));
  store32(p + 4, static_cast<uint32_t>(v));
}

// Whole reads and writes at an offset; a short count is retried and a
// zero count is a failure, never a partial read or write.
inline bool read_fully(int descriptor, void *buffer, size_t length, int64_t offset) {
  unsigned char *p = static_cast<unsigned char *>(buffer);
  while (length > 0) {
    ssize_t got = pread(descriptor, p, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    length -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

inline bool write_fully(int descriptor, const void *buffer, size_t length, int64_t offset) {
  const unsigned char *p = static_cast<const unsigned char *>(buffer);
  while (length > 0) {
    ssize_t put = pwrite(descriptor, p, length, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    length -= static_cast<size_t>(put);
    offset += put;
  }
  return true;
}

// Flushes the directory that holds `path`, so a rename or unlink in it
// survives a power loss.  Best effort: a file system without directory
// flushes keeps its own order.
void sync_directory_of(const char *path);

// The temporary data file of an output raster (raster_file_mgmt) stands
// for the raster it is to become, named by `target` (its header): a write
// or close of the temporary file that fails is reported in the raster's
// words, "not made" for a new raster and "left as it was" for one it is
// to replace.  note_output records it while the output lasts.
void note_output(const char *temporary, const char *target, bool new_raster);
void forget_output(const char *temporary);
// Code `code` (102 or 107) for the data file `path`, or, for an output's
// temporary file, the raster's words with the file met and the reason.
Boolean report_data_failure(int32_t code, const char *path, const char *function, int32_t id);

// Test hook of the file replacements of compression and expansion: called
// with the number of each boundary between two steps (1 to 4) before the
// next step starts; empty in programs.  A test stops a child process there
// and checks that the raster it leaves reads whole.
extern void (*replacement_step_hook)(int step);

// Stored cells of an open raster, for copies between its plain and packed
// forms (raster_data.cpp).  Whether the stored cells are the values one to
// one (integer cells without scaling): copying their bytes then writes what
// decoding and encoding every value would.
bool cells_copy_exactly(const raster_header_structure *header);
// Row `row` as plain stored cells (a packed row expanded) into `cells`, a
// row's bytes; fails as read_raster_file does.
bool read_raster_cells(int32_t row, raster_header_structure *header, unsigned char *cells);
// Rows `row` to row + count - 1 from plain stored cells: one write to a
// plain raster, each row packed and appended in turn to a compressed one;
// fails as write_raster_file does.
bool write_raster_cells(int32_t row, int32_t count, raster_header_structure *header,
                        const unsigned char *cells);

// Whether a row of 2-byte cells is encoded four cells a vector where the
// processor can (the default) or two at a time, so that the tests can hold
// either loop to the same cells.
void use_wide_vectors(bool use);

}  // namespace raster_internal

#endif
