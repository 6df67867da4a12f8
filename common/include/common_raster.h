// Raster layer files, compression, grid limits and netCDF rasters.
#ifndef ORVEN_COMMON_RASTER_H
#define ORVEN_COMMON_RASTER_H

#include "common_base.h"

// ---------------------------------------------------------------------------
// Raster layer record: the fields of the raster header file (records 1 to
// 107 in file order) followed by the state of the layer's open data file and
// the netCDF fields.  Texts are owned, separately allocated C strings or
// null; flags are one byte holding 0 or 1.  free_raster_header releases
// every text and the three buffers.
// ---------------------------------------------------------------------------
#define ORVEN_RASTER_COLOR_TABLES 16
#define ORVEN_RASTER_HEADER_RECORDS 107

typedef struct raster_header_structure {
  char *format_version;                     // 1
  char *data_source;                        // 2
  char *created_by_module;                  // 3
  char *created_by_module_comment;          // 4
  uint16_t created_year;                    // 5
  uint8_t created_month;                    // 6
  uint8_t created_day;                      // 7
  uint8_t created_hour;                     // 8
  uint8_t created_minute;                   // 9
  uint8_t created_second;                   // 10
  char *last_modified_by_module;            // 11
  char *last_modified_by_module_comment;    // 12
  uint16_t last_modified_year;              // 13
  uint8_t last_modified_month;              // 14
  uint8_t last_modified_day;                // 15
  uint8_t last_modified_hour;               // 16
  uint8_t last_modified_minute;             // 17
  uint8_t last_modified_second;             // 18
  unsigned char satellite_data;             // 19 flag
  char *satellite_name;                     // 20
  uint32_t satellite_channel;               // 21
  unsigned char satellite_data_calibrated;  // 22 flag
  char *description;                        // 23
  unsigned char thematic;                   // 24 flag
  char *theme_file;                         // 25
  char *data_units;                         // 26
  uint32_t product_code;                    // 27
  char *attribute_table;                    // 28
  char *data_file_pathname;                 // 29
  int8_t data_type;                         // 30: -1 signed integer, 0 unsigned integer, 1 real
  uint8_t data_bytes_per_pixel;             // 31: 1, 2, 4 integers; 4, 8 reals
  double intercept;                         // 32 (v1.1)
  double slope;                             // 33 (v1.1), never 0
  double minimum_data_value;                // 34
  double maximum_data_value;                // 35
  double no_data_value;                     // 36
  int32_t number_of_columns;                // 37
  int32_t number_of_rows;                   // 38
  unsigned char geographically_corrected;   // 39 flag
  unsigned char projected;                  // 40 flag
  char *projection_file;                    // 41
  char *horizontal_datum;                   // 42
  double horizontal_precision;              // 43
  unsigned char elevation_above_datum;      // 44 flag
  char *vertical_datum;                     // 45
  double vertical_precision;                // 46
  int32_t benchmark_column;                 // 47
  int32_t benchmark_row;                    // 48
  double benchmark_x_axis_coordinate;       // 49
  double benchmark_y_axis_coordinate;       // 50
  double x_axis_resolution;                 // 51
  double y_axis_resolution;                 // 52
  double x_axis_offset;                     // 53
  double y_axis_offset;                     // 54
  double minimum_x_axis_coordinate;         // 55
  double maximum_x_axis_coordinate;         // 56
  double minimum_y_axis_coordinate;         // 57
  double maximum_y_axis_coordinate;         // 58
  uint16_t start_year;                      // 59
  uint8_t start_month;                      // 60
  uint8_t start_day;                        // 61
  uint8_t start_hour;                       // 62
  uint8_t start_minute;                     // 63
  uint8_t start_second;                     // 64
  uint16_t stop_year;                       // 65
  uint8_t stop_month;                       // 66
  uint8_t stop_day;                         // 67
  uint8_t stop_hour;                        // 68
  uint8_t stop_minute;                      // 69
  uint8_t stop_second;                      // 70
  unsigned char compressed;                 // 71 flag
  char *compression_file;                   // 72
  uint8_t number_of_color_tables;           // 73: 0 to 16
  char *color_table_01_descriptor;          // 74
  char *color_table_02_descriptor;
  char *color_table_03_descriptor;
  char *color_table_04_descriptor;
  char *color_table_05_descriptor;
  char *color_table_06_descriptor;
  char *color_table_07_descriptor;
  char *color_table_08_descriptor;
  char *color_table_09_descriptor;
  char *color_table_10_descriptor;
  char *color_table_11_descriptor;
  char *color_table_12_descriptor;
  char *color_table_13_descriptor;
  char *color_table_14_descriptor;
  char *color_table_15_descriptor;
  char *color_table_16_descriptor;  // 89
  char *color_table_01_file;        // 90
  char *color_table_02_file;
  char *color_table_03_file;
  char *color_table_04_file;
  char *color_table_05_file;
  char *color_table_06_file;
  char *color_table_07_file;
  char *color_table_08_file;
  char *color_table_09_file;
  char *color_table_10_file;
  char *color_table_11_file;
  char *color_table_12_file;
  char *color_table_13_file;
  char *color_table_14_file;
  char *color_table_15_file;
  char *color_table_16_file;  // 105
  unsigned char histogram;    // 106 flag
  char *histogram_file;       // 107

  // State of the open data file (not in the header file)
  int data_file_desc;           // -1 when none
  uint32_t *compression_table;  // row offsets of an open compressed file
  void *row;                    // one row as stored
  double *data;                 // the current row in data units

  // netCDF layers
  unsigned char netcdf;  // flag
  char *netcdf_variable_name;
  int nc_file_id;  // -1 when not open
  int nc_data_id;  // -1 when not open
  double nc_fill_value;
  unsigned char north_to_south;  // flag: 1 rows run north to south
  char *netcdf_standard_name;
  char *netcdf_references;
  char *netcdf_source;
  char *netcdf_title;
  char *netcdf_cell_methods;
} raster_header;

// --- raster_header.cpp ---
// Keys of the header file records by record number (index 0 unused), and
// the colour-table fields in table order.
extern const char *const raster_header_keys[ORVEN_RASTER_HEADER_RECORDS + 1];
extern char *raster_header::*const raster_color_table_descriptors[ORVEN_RASTER_COLOR_TABLES];
extern char *raster_header::*const raster_color_table_files[ORVEN_RASTER_COLOR_TABLES];
// Format version texts: v1.0 for unscaled rasters, v1.1 with slope and intercept.
extern const char raster_header_version_10[];
extern const char raster_header_version_11[];
// Nulls every text and buffer and sets the defaults (slope 1, descriptors -1, rows north to
// south, most flags 0); frees nothing, and fields without a default keep what they hold.
void init_raster_header(raster_header *header);
// Frees every text, the row buffers and the compression table and initialises the record again;
// it closes no file (close_raster_file first).
void free_raster_header(raster_header *header);
// Fills an initialised record from a text header or netCDF file (texts allocated); failures are
// reported; the caller frees the record with free_raster_header whether or not it succeeds.
Boolean read_raster_header(char *pathname, raster_header *header);
// Lowest and highest stored number of a cell type; false for another type.
Boolean raster_type_range(signed char data_type, unsigned char bytes, double *lowest,
                          double *highest);
// True when intercept is not 0 or slope is not 1.
Boolean raster_is_scaled(const raster_header *header);
// The data value rules shared by the reader and the writer: 0 when the
// minimum, maximum and no-data value agree with the cell type, else the
// rule broken (1 minimum, 2 maximum, 3 no data).
int check_raster_data_values(const raster_header *header);

// --- raster_header_writer.cpp ---
// Writes the record (blank texts "Not applicable") by a synced temporary over pathname, which if
// not empty must read as a raster header; a netCDF record updates its file; reports, old file kept.
Boolean write_raster_header(char *pathname, raster_header *header);

// --- raster_data.cpp ---
// What open_raster_file opens (the numbers are the ones callers have always
// passed: the first three are the open(2) access and creation flags).
enum {
  RASTER_OPEN_READ = 0,     // existing data files, read only
  RASTER_OPEN_UPDATE = 2,   // existing data files, read and write
  RASTER_OPEN_CREATE = 64,  // new data (and table) files; existing ones are refused
  RASTER_OPEN_FILL = 128    // existing empty files to be filled row by row
};
// Opens the header's data file (and compression table) for the row
// operations and allocates its row buffers; the header keeps them until
// close_raster_file, and a failure leaves nothing open or created.
Boolean open_raster_file(unsigned int option, raster_header *header);
// data gets row of the open raster in data units (no-data as no_data_value); a row outside the
// grid, a closed raster, a failed read or a corrupt compressed row is reported.
Boolean read_raster_file(int32_t row, raster_header *header);
// Writes data as row (clamped to the cell type, integers rounded); compressed rasters take rows in
// order from 0, one at a time per process; a value stored as no-data or a failed write is reported.
Boolean write_raster_file(int32_t row, raster_header *header);
// Row windows: only columns first_column..last_column of data are read
// (decoded in place, the rest of data untouched) or written, with one
// pread or pwrite of their bytes.  A compressed or netCDF row has no byte
// range per column: it is read or written whole, so a caller that writes a
// window of such a raster must hold the whole row in data (as a window read
// of it leaves it).  A window outside the row is reported as a bad row is.
Boolean read_raster_columns(int32_t row, int32_t first_column, int32_t last_column,
                            raster_header *header);
Boolean write_raster_columns(int32_t row, int32_t first_column, int32_t last_column,
                             raster_header *header);
// The cells of a row within column ranges (count pairs of first and last
// column, each inside the row; a pair whose first lies past its last is
// empty) whose value, as read_raster_columns decodes it, is above `above`
// and is not the no-data value.  A plain raster of one-byte cells stored
// as they are (slope 1, intercept 0) is counted on its stored bytes, data
// left untouched; any other is read into data over the ranges' span.
Boolean count_raster_columns_above(int32_t row, int32_t ranges, const int32_t *pairs, double above,
                                   raster_header *header, int64_t *cells);
// Whole stored rows of one raster kept between counts, for a pass that
// counts over many windows of the same rows (thousands of small outlines,
// say): each row is read once while it stays among the rows last used,
// and the rows kept take at most `bytes` (at least one row).  Only while
// nothing writes the raster and the header stays open on the same file.
class raster_kept_rows {
 public:
  explicit raster_kept_rows(size_t bytes = size_t(16) << 20);
  ~raster_kept_rows();
  raster_kept_rows(const raster_kept_rows &) = delete;
  raster_kept_rows &operator=(const raster_kept_rows &) = delete;
  struct store;
  store *kept;
};
// count_raster_columns_above over a row kept in `kept` (read whole into it
// when it is not there): the same count.  Rasters that are not counted on
// their stored bytes are counted as count_raster_columns_above counts them.
Boolean count_raster_columns_above(int32_t row, int32_t ranges, const int32_t *pairs, double above,
                                   raster_header *header, raster_kept_rows *kept, int64_t *cells);
// Closes the data or netCDF file and frees the row buffers and compression table; the record is
// left closed even when a close fails, which is reported.  True for a null header.
Boolean close_raster_file(raster_header *header);
// Options of init_raster_file
enum { RASTER_INIT_NO_DATA = 0, RASTER_INIT_FROM_EXISTING = 1 };
// Writes every row of the open new raster: option 0 all no-data; other the overlap of the raster
// whose header file is pathname (opened and closed here), no-data elsewhere; reports failures.
Boolean init_raster_file(unsigned char option, raster_header *header, char *pathname);
// Sets minimum and maximum data values from every row of the open raster (DBL_MAX and -DBL_MAX
// when all are no-data); a failed read is reported and keeps the old values.
Boolean data_range(raster_header *header);
// Options of test_raster_file
enum {
  RASTER_FILES_CHECK = 0,   // an existing raster whose files have their derived names
  RASTER_FILES_UNUSED = 1,  // no file of the set exists
  RASTER_FILES_CLEAR = 2,   // the existing files of the set removed
  RASTER_FILES_PRESENT = 3  // the files the header names exist
};
// Option 0: header_path reads into header (caller frees) and its files exist under their derived
// names; 1: no file of the set exists; 2: removes them; 3: header's files exist; others: True.
Boolean test_raster_file(unsigned char option, char *header_path, raster_header *header);
// Unlinks the header file (if named) and the theme, data, projection, compression and histogram
// files the header names, keeping (reported) those outside the layer directory and data roots.
Boolean remove_raster_file(char *pathname, raster_header *header);

// --- raster_compression.cpp ---
// Packs a plain raster if that keeps ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL percent or less, then
// rewrites its header file; an open raster reopens as it was; a failure is reported, raster plain.
Boolean compress_raster_file(char *pathname, raster_header *header);
// Expands a compressed raster, rewrites its header file and removes the compression file; an open
// raster reopens for update; a failure is reported and leaves it compressed and closed.
Boolean uncompress_raster_file(char *pathname, raster_header *header);

// --- raster_grid_limits.cpp ---
// The outer cell edges of a grid from its size, benchmark cell and resolutions (rows run south).
void raster_file_limits(int32_t number_of_columns, int32_t number_of_rows, int32_t benchmark_column,
                        int32_t benchmark_row, double benchmark_x_axis_coordinate,
                        double benchmark_y_axis_coordinate, double x_axis_resolution,
                        double y_axis_resolution, double *minimum_x_axis_coordinate,
                        double *maximum_x_axis_coordinate, double *minimum_y_axis_coordinate,
                        double *maximum_y_axis_coordinate);
// The offsets of the cell centres from the origin, each within half a resolution (a half: +half).
void raster_file_offsets(double benchmark_x_axis_coordinate, double benchmark_y_axis_coordinate,
                         double x_axis_resolution, double y_axis_resolution, double *x_axis_offset,
                         double *y_axis_offset);
// Whether resolution is positive and at most 180 (orientation 0, x) or 90 (other, y); unreported.
Boolean valid_resolution(unsigned char orientation, double resolution);
// The grid fields of a new geographic raster's header: rows x columns square cells of resolution
// degrees whose outer north-west corner is (west, north), benchmark cell (0, 0), offsets and
// limits; WGS84, geographically corrected, not projected, heights above NGVD29.  The two datum
// texts are allocated (free_raster_header); other fields are left as they are.
void raster_geographic_grid(raster_header *header, int32_t rows, int32_t columns, double west,
                            double north, double resolution);

// --- netcdf_raster*.cpp: the netCDF branches of the raster operations ---
// read_raster_header hands a header path that opens as a netCDF file to
// read_netcdf_header; write_raster_header and the row operations branch to
// the others when the header's netcdf flag is set.  open_raster_file creates
// a new file with nc_create and then calls open_raster_file_01 to define it,
// which leaves it in define mode and, on failure, the caller's to close and remove.
Boolean read_netcdf_header(char *pathname, raster_header *header);
Boolean write_netcdf_header(char *pathname, raster_header *header);
Boolean open_raster_file_01(raster_header *header);
Boolean read_netcdf_raster(int32_t row, raster_header *header);
Boolean write_netcdf_raster(int32_t row, raster_header *header);

// --- netcdf_raster.cpp ---
// One text attribute (variable -1 for a global one), kept as characters or a
// single string as it already is; a missing or empty text is "Not applicable".
Boolean write_netcdf_header_01(int nc_file_id, int nc_variable_id, const char *attribute_name,
                               const char *attribute_string);

// --- netcdf_raster_header.cpp ---
// *value gets the text attribute (characters or one string) as a new string the caller frees, null
// on failure; a missing attribute or another type is reported.
Boolean read_netcdf_header_01(const char *pathname, int file_id, int variable_id,
                              const char *attribute_name, char **value);
// The georeferencing fields (datums, precisions, elevation flag) from the open file's grid mapping
// and data variable, texts replaced; failures reported.
Boolean read_netcdf_header_02(const char *pathname, raster_header *header);
// Creation and last modification (dates, modules, comments) from the lines of the global history
// and comment attributes, whose dates must agree; failures reported.
Boolean read_netcdf_header_03(const char *pathname, raster_header *header);
// Parses the line at *line_ptr, "date[ UTC]<search_string>value", cut in place (*value_ptr in it);
// *line_ptr moves to the next line; False when it does not parse (a bad date is reported).
Boolean read_netcdf_header_04(const char *search_string, char **line_ptr, double *date,
                              char **value_ptr);
// Checks a coordinate variable (centres one resolution apart, contiguous bounds) and gives its
// resolution, offset, first centre (index 0) and outer bounds; failures reported.
Boolean read_netcdf_header_05(int nc_file_id, const char *pathname, const char *dimension_name,
                              int32_t number_of_values, double *resolution, double *offset,
                              double *benchmark_coordinate, int32_t *benchmark_index,
                              double *minimum_value, double *maximum_value);
// *attribute_length gets the attribute's length, 0 when it does not exist; other failures reported.
Boolean read_netcdf_header_06(int file_id, int variable_id, const char *attribute_name,
                              const char *pathname, size_t *attribute_length);
// Deletes the attribute if it exists (the file in define mode); failures reported.
Boolean write_netcdf_header_02(int nc_file_id, int nc_variable_id, const char *attribute_name);
// flag_values, flag_meanings and orven_attribute_table from a thematic raster's themes (through the
// open session), or deleted for another raster; failures reported.
Boolean write_netcdf_header_03(int nc_file_id, int nc_variable_id, raster_header *header);

// --- raster_conversions.cpp ---
// The edge of a box that round_edge rounds
enum { ROUND_EDGE_NORTH = 0, ROUND_EDGE_SOUTH = 1, ROUND_EDGE_EAST = 2, ROUND_EDGE_WEST = 3 };
// The grid line nearest to coordinate on the lattice anchor + k * resolution:
// an exact half rounds up for options 0 and 1, down for the others.
double round_edge(unsigned char option, double coordinate, double resolution, double anchor);
// The target's x and y offsets from the source's, for equal resolutions or
// whole multiples or divisions of them.
Boolean compute_offsets(raster_header *target_header, raster_header *source_header);
// Options of cache_raster_file
enum { RASTER_SCRATCH_RELEASE = 0, RASTER_SCRATCH_COPY = 1 };
// Option 1: copies of the data, compression (when compressed) and histogram
// (when present) files in ORVEN_SCRATCH_PATH, named in the header; the name
// arguments (each optional) receive the raster's own paths.  Option 0: the
// copies removed and the own paths given back.  Nothing is copied without
// ORVEN_SCRATCH_PATH (remove_temp stays 0).
Boolean cache_raster_file(unsigned char option, raster_header *header, unsigned char *remove_temp,
                          char **temp_data_name, char **temp_comp_name, char **temp_hist_name);
// Makes the theme table from number_fields pairs (data_values[i] with the
// name at field_names + 65 * i), or checks that an existing table holds
// exactly them; built is 1 only while a table made by this call exists.
Boolean build_raster_table(char *table, int32_t number_fields, int32_t *data_values,
                           char *field_names, unsigned char *built);
// Copies input cells into the open output raster inside the polygons, in
// the given output range; option 0 every input cell with data, other values
// only into output cells without data; buffer widens the polygons by two
// cells in every direction (the range then stays two cells inside the grid).
Boolean copy_input_raster_file(int32_t number_polygons, int32_t *vertices, double *coordinates,
                               unsigned char option, unsigned char buffer,
                               raster_header *input_header, raster_header *output_header,
                               int32_t initial_column, int32_t last_column, int32_t initial_row,
                               int32_t last_row);

// --- raster_output.cpp ---
// Options of raster_file_mgmt
enum { RASTER_OUTPUT_BEGIN = 1, RASTER_OUTPUT_FINISH = 2, RASTER_OUTPUT_ABANDON = 3 };
// An output raster written through a temporary data file.  Option 1 makes
// the temporary (in ORVEN_SCRATCH_PATH, else beside the data file), opens it
// and fills it with no-data (new_raster) or with the overlap of the existing
// raster whose header file is output_file; the header then names the
// temporary, *name holds the real data path and *temporary_name the
// temporary's, and remove_temp is 1.  Option 2 puts the output in place
// (compressed when asked) and writes the header file output_file; option 3
// abandons it.  Both release the two names and give the header its real
// path back.  A failed finish leaves a replaced raster as it was.
Boolean raster_file_mgmt(unsigned char option, unsigned char new_raster, unsigned char compress,
                         char *output_file, raster_header *header, char **temporary_name,
                         char **name, unsigned char *remove_temp);

#endif
