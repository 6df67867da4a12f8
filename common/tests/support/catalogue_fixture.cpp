// The fixture catalogue: tables, small layer files and registration.
#include "catalogue_fixture.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orven_test {

namespace {

// SetUp points these variables at the scratch directory and TearDown unsets them, both by this one
// list, so a root added here is handled at both ends.
const char *const DATA_ROOTS[] = {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA", "ORVEN_FLOOD_DATA",
                                  "ORVEN_RUSK_DATA",   "ORVEN_MIRA_DATA",  "ORVEN_SNOW_MODEL_DATA"};

// A failed statement is reported as a non-fatal test failure and the caller goes on with its next
// statement, so one broken table can bring several reports. The result is cleared on both paths.
void run(PGconn *conn, const std::string &sql) {
  PGresult *r = PQexec(conn, sql.c_str());
  ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    ADD_FAILURE() << sql << ": " << PQerrorMessage(conn);
  PQclear(r);
}

// An SQL string literal: single quotes inside are doubled, so that it's becomes 'it''s'.
std::string quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The columns of a raster group table. %SCHEMA% is filled in by with_schema before the text is
// run, and the reference needs the product table of that schema to exist already.
const char RASTER_COLUMNS[] =
    "( status smallint, type varchar(16), format_version varchar(64), data_source varchar(64), "
    "create_module varchar(64), create_comment varchar(64), last_modify_module varchar(64), "
    "modify_comment varchar(64), satellite_data smallint, satellite_name varchar(64), "
    "satellite_channel integer, satellite_calib smallint, description varchar(64), thematic "
    "smallint, data_units varchar(64), product_id integer references %SCHEMA%.product ( "
    "product_id ), attribute_table varchar(64), data_file_pathname varchar(256), min_data_value "
    "double precision, max_data_value double precision, horiz_precision double precision, "
    "vertical_precision double precision, x_axis_resolution double precision, y_axis_resolution "
    "double precision, min_x_axis_coord double precision, max_x_axis_coord double precision, "
    "min_y_axis_coord double precision, max_y_axis_coord double precision, start_time "
    "timestamp, stop_time timestamp, gis_layer varchar(64) unique, header_pathname "
    "varchar(256) )";
// The columns of a vector group table, with separate paths for the arc, object and string files
// where a raster has one data file. It has the same placeholder and the same need of the product
// table.
const char VECTOR_COLUMNS[] =
    "( status smallint, type varchar(16), format_version varchar(64), data_source varchar(64), "
    "create_module varchar(64), create_comment varchar(64), last_modify_module varchar(64), "
    "modify_comment varchar(64), description varchar(64), object_type varchar(8), product_id "
    "integer references %SCHEMA%.product ( product_id ), arc_file smallint, object_file "
    "smallint, arc_attrib_table varchar(64), obj_attrib_table varchar(64), arc_file_pathname "
    "varchar(256), obj_file_pathname varchar(256), str_file_pathname varchar(256), "
    "horiz_precision double precision, min_x_axis_coord double precision, max_x_axis_coord "
    "double precision, min_y_axis_coord double precision, max_y_axis_coord double precision, "
    "start_time timestamp, stop_time timestamp, gis_layer varchar(64) unique, header_pathname "
    "varchar(256) )";

// The search starts again from the beginning after each replacement, so the schema name must not
// itself contain the key, or the loop would not end.
std::string with_schema(std::string text, const std::string &schema) {
  const std::string key = "%SCHEMA%";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key))
    text.replace(at, key.size(), schema);
  return text;
}

// A malloc'ed copy for a header field, which has to outlive the temporary string it is built from.
char *dup(const std::string &text) {
  return strdup(text.c_str());
}

// The path without its extension: /a.b/dem.hdr gives /a.b/dem. A dot before the last slash belongs
// to a directory, so /a.b/dem comes back whole.
std::string stem_of(const std::string &header_path) {
  size_t dot = header_path.rfind('.');
  size_t slash = header_path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return header_path;
  return header_path.substr(0, dot);
}

// Made, last changed, started and stopped on 2024-01-01, a raster or a
// vector header.
template <typename Header>
void date_2024(Header *h) {
  h->created_year = h->last_modified_year = h->start_year = h->stop_year = 2024;
  h->created_month = h->last_modified_month = h->start_month = h->stop_month = 1;
  h->created_day = h->last_modified_day = h->start_day = h->stop_day = 1;
}

}  // namespace

// Built at the first call and kept for the life of the program, so a pointer to one of its groups,
// as register_layer takes, stays valid.
const std::vector<catalogue_group> &catalogue_groups() {
  static const std::vector<catalogue_group> groups = {
      {0, "common_raster", "r", "Common raster layers"},
      {1, "common_vector", "v", "Common vector layers"},
      {201, "u_flow", "r", "Unfilled flow directions"},
      {202, "lr_flow", "r", "Lake and river flow directions"},
      {203, "df_dem", "r", "Digital elevation models"},
      {204, "uf_flow", "r", "Flow directions"},
      {205, "f_flow", "r", "Filled flow directions"},
      {206, "accumulation", "r", "Flow accumulation"},
      {301, "basin_vector", "v", "Basin boundaries"},
      {1099, "sm_post_processed", "r", "Snow model post-processed tiles"},
  };
  return groups;
}

// The row in table_descriptions and the group's own table go together. The type picks the column
// list: v or V gives the vector columns, anything else the raster ones.
void add_catalogue_group(PGconn *conn, const std::string &schema, const catalogue_group &group) {
  run(conn, "insert into " + schema + ".table_descriptions values ( " + quoted(group.table) +
                " , " + quoted(group.type) + " , " + std::to_string(group.code) + " , " +
                quoted(group.description) + " )");
  bool vector = strcasecmp(group.type, "v") == 0;
  run(conn, "create table " + schema + "." + group.table + " " +
                with_schema(vector ? VECTOR_COLUMNS : RASTER_COLUMNS, schema));
}

// The order follows the references: product refers to table_descriptions by tabname, and the group
// tables refer to product by product_id. The tabname in product is char(18), so the table name of
// a group that gets products has to fit it; sm_post_processed takes 17.
void create_catalogue(PGconn *conn, const std::string &schema, bool older_archive_layout) {
  run(conn, "create table " + schema +
                ".table_descriptions ( tabname varchar(64) primary key, type char(1), code "
                "integer unique, description varchar(255) )");
  run(conn, "create table " + schema +
                ".product ( product_id serial primary key, type varchar(16), tabname char(18) "
                "references " +
                schema +
                ".table_descriptions ( tabname ), layer varchar(64) unique, filter "
                "varchar(64), fate smallint, modify_time timestamp, status smallint )");
  run(conn, "create table " + schema +
                ".protected_tables ( attribute_table varchar(64), permanent char(1) )");
  // The older layout lacks the second column, so layer_name and code move up one place, which
  // matters to an insert or select that goes by position.
  run(conn, "create table " + schema + ".archive_control ( archived_datetime timestamp, " +
                (older_archive_layout ? "" : "complete_datetime timestamp, ") +
                "layer_name varchar(64), code integer )");
  for (const catalogue_group &group : catalogue_groups()) add_catalogue_group(conn, schema, group);
}

void start_raster_header(raster_header *h, const std::string &header_path,
                         const raster_layout &layout, const char *source, const char *module,
                         const char *description, const char *units) {
  // Pointers already in the header are overwritten here, so a header that still owns strings has
  // to be freed before it is passed in.
  memset(h, 0, sizeof *h);
  init_raster_header(h);
  h->format_version = strdup(raster_header_version_10);
  h->data_source = strdup(source);
  h->created_by_module = strdup(module);
  date_2024(h);
  h->description = strdup(description);
  h->data_units = strdup(units);
  // A header dem.hdr gets the data file dem.dat in the same directory.
  h->data_file_pathname = dup(stem_of(header_path) + ".dat");
  h->data_type = layout.type;
  h->data_bytes_per_pixel = layout.bytes;
  h->no_data_value = layout.no_data;
  h->number_of_columns = layout.columns;
  h->number_of_rows = layout.rows;
  h->geographically_corrected = 1;
  h->horizontal_datum = strdup("WGS84");
  const double resolution = layout.resolution;
  h->x_axis_resolution = h->y_axis_resolution = resolution;
  // The benchmark is the centre of the north-west cell, half a cell in from the corner: a corner
  // at -106, 41 with 1-degree cells gives -105.5, 40.5.
  h->benchmark_x_axis_coordinate = layout.west + resolution / 2;
  h->benchmark_y_axis_coordinate = layout.north - resolution / 2;
  raster_file_offsets(h->benchmark_x_axis_coordinate, h->benchmark_y_axis_coordinate, resolution,
                      resolution, &h->x_axis_offset, &h->y_axis_offset);
  // The extent runs along the outer edges of the cells, not their centres: 5 rows by 7 columns of
  // 1 degree from -106, 41 span -106 to -99 and 36 to 41.
  h->minimum_x_axis_coordinate = layout.west;
  h->maximum_x_axis_coordinate = layout.west + layout.columns * resolution;
  h->minimum_y_axis_coordinate = layout.north - layout.rows * resolution;
  h->maximum_y_axis_coordinate = layout.north;
  // The largest double as minimum and its negative as maximum make an empty range, which the first
  // real value compared with it replaces at both ends.
  h->minimum_data_value = 1.7976931348623157e308;
  h->maximum_data_value = -1.7976931348623157e308;
}

// The steps depend on each other: rows are written in order, data_range runs while the data file
// is still open, and the header file comes last so that it can carry the range. The first failure
// skips the remaining writes but not the clean-up.
bool write_raster_rows(const std::string &header_path, raster_header *h,
                       const std::function<double(int32_t, int32_t)> &cell) {
  bool ok = open_raster_file(RASTER_OPEN_CREATE, h);
  for (int32_t r = 0; ok && r < h->number_of_rows; ++r) {
    // The data buffer is refilled for each row, so cell() is asked row by row, from west to east,
    // just before that row is written.
    for (int32_t c = 0; c < h->number_of_columns; ++c) h->data[c] = cell(r, c);
    ok = write_raster_file(r, h);
  }
  if (ok) ok = data_range(h);
  // The file is closed after a failed write too, if it was opened, and a failed close turns a good
  // result into false.
  if (h->data_file_desc >= 0 && !close_raster_file(h)) ok = false;
  // A local copy, because write_raster_header is given a pointer to modifiable characters and the
  // parameter is const.
  std::string path = header_path;
  if (ok) ok = write_raster_header(&path[0], h);
  // Freed on success and on failure alike, so the caller must neither use the header's strings
  // afterwards nor free them itself.
  free_raster_header(h);
  return ok;
}

// The header handed to edit is a local one, freed before the return, so edit must not keep the
// pointer or any string taken from it.
bool edit_raster_header(const std::string &header_path,
                        const std::function<void(raster_header *)> &edit) {
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  std::string path = header_path;
  // The chain stops at the first failure: a header that cannot be read is neither edited nor
  // written back. The comma expression lets edit, which returns nothing, stand in the chain as
  // true.
  const bool done =
      read_raster_header(&path[0], &h) && (edit(&h), true) && write_raster_header(&path[0], &h);
  free_raster_header(&h);
  return done;
}

// Works as edit_raster_header does, by reading, editing and writing in one chain, and the header
// is likewise valid only during the call to edit.
bool edit_vector_header(const std::string &header_path,
                        const std::function<void(vector_header *)> &edit) {
  vector_header v;
  init_vector_header(&v);
  const bool done = read_vector_header(header_path.c_str(), &v) && (edit(&v), true) &&
                    write_vector_header(header_path.c_str(), &v);
  free_vector_header(&v);
  return done;
}

bool compress_raster_in_place(const std::string &header_path) {
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  std::string path = header_path;
  // The flag is checked as well as the return value, so a compression that reports success but
  // leaves the raster uncompressed counts as a failure.
  const bool done =
      read_raster_header(&path[0], &h) && compress_raster_file(&path[0], &h) && h.compressed;
  free_raster_header(&h);
  return done;
}

void start_vector_header(vector_header *h, const std::string &stem, const char *source,
                         const char *module, const char *description, int32_t object_type) {
  memset(h, 0, sizeof *h);
  init_vector_header(h);
  h->format_version = strdup("KARVEL ORV/EN vector file v1.0");
  h->data_source = strdup(source);
  h->created_by_module = strdup(module);
  h->last_modified_by_module = strdup(module);
  h->description = strdup(description);
  date_2024(h);
  h->object_type = object_type;
  // Exactly one of the two flags is set, by the same test on the object type that write_feature
  // uses to choose between an arc and an object record.
  h->arc_file = object_type == VECTOR_LINE ? 1 : 0;
  h->object_file = object_type == VECTOR_LINE ? 0 : 1;
  // All three paths are filled in whatever the object type; the flags above tell which of the arc
  // and object files the layer has.
  h->arc_file_pathname = dup(stem + ".arc");
  h->object_file_pathname = dup(stem + ".obj");
  h->string_file_pathname = dup(stem + ".str");
  h->geographically_corrected = 1;
  h->horizontal_datum = strdup("WGS84");
}

// The string goes first because write_string yields the offset that the arc or object record has
// to store. The coordinates are taken by value so that the header can be lent a modifiable pointer
// to them.
bool write_feature(vector_header *h, uint32_t id, std::vector<double> xy,
                   const vector_object_header &object) {
  // Minimum x, maximum x, minimum y, maximum y, started inside out so that the first vertex sets
  // all four. The pairs 0,0 2,0 2,1 give 0, 2, 0, 1. An odd last number is ignored here and in the
  // count below.
  double box[4] = {1e300, -1e300, 1e300, -1e300};
  for (size_t v = 0; v + 1 < xy.size(); v += 2) {
    box[0] = std::min(box[0], xy[v]);
    box[1] = std::max(box[1], xy[v]);
    box[2] = std::min(box[2], xy[v + 1]);
    box[3] = std::max(box[3], xy[v + 1]);
  }
  int32_t count = static_cast<int32_t>(xy.size() / 2);
  h->string_vertices = xy.data();
  h->string_number_of_vertices = count;
  uint32_t offset = 0;
  const bool written = write_string(h, &offset);
  // The vertices belong to xy, which ends with this call, so the header must not go on pointing at
  // them, whether or not the write succeeded.
  h->string_vertices = nullptr;
  if (!written) return false;
  if (h->object_type == VECTOR_LINE) {
    vector_arc_header a;
    memset(&a, 0, sizeof a);
    a.arc_identifier = id;
    a.vector_string_offset = offset;
    a.number_of_string_vertices = count;
    a.minimum_x_axis_coordinate = box[0];
    a.maximum_x_axis_coordinate = box[1];
    a.minimum_y_axis_coordinate = box[2];
    a.maximum_y_axis_coordinate = box[3];
    return write_arc_header(&a, h);
  }
  // The caller's record supplies what is not overwritten below, such as the status; the
  // identifier, the extent and the single ring come from this feature.
  vector_object_header o = object;
  o.object_identifier = id;
  o.minimum_x_axis_coordinate = box[0];
  o.maximum_x_axis_coordinate = box[1];
  o.minimum_y_axis_coordinate = box[2];
  o.maximum_y_axis_coordinate = box[3];
  o.number_of_vertices_strings = 1;
  // The record takes arrays of offsets and counts, and with one ring the addresses of two locals
  // serve as arrays of one. They hold only until the return, so the record must not be kept.
  o.vector_string_offset = &offset;
  o.number_of_string_vertices = &count;
  return write_object_header(&o, h);
}

// Reads the header file, inserts the layer, writes the header back with its product code, and then
// marks the layer valid if asked. A failed step stops the ones after it and gives -1, even if the
// layer was already inserted.
int32_t register_layer_file(int32_t code, bool vector, const std::string &layer,
                            const std::string &header_path, bool valid, const std::string &filter,
                            const std::string &type) {
  // A type that is given wins over the default, which is how a layer of type "raster tile" can be
  // registered.
  const std::string layer_type = !type.empty() ? type : vector ? "vector" : "raster";
  // Modifiable copies, since insert_GIS_layer and the raster header functions are given plain char
  // pointers.
  std::string path = header_path, name = layer, filter_text = filter;
  raster_header r;
  vector_header v;
  // Both headers are set up although one is read, because the insert below takes path fields from
  // both and both are freed at the end.
  memset(&r, 0, sizeof r);
  memset(&v, 0, sizeof v);
  init_raster_header(&r);
  init_vector_header(&v);
  int32_t id = -1;
  bool ok = vector ? read_vector_header(path.c_str(), &v) : read_raster_header(&path[0], &r);
  if (ok) {
    ok = insert_GIS_layer(code, &filter_text[0], &name[0], &path[0], layer_type.c_str(), 0,
                          r.data_file_pathname, v.arc_file_pathname, v.object_file_pathname,
                          v.string_file_pathname, vector ? nullptr : &r, vector ? &v : nullptr);
  }
  if (ok) {
    // The code is taken from the header after insert_GIS_layer has had it, and the file is
    // rewritten so that the header on disk carries it too.
    id = static_cast<int32_t>(vector ? v.product_code : r.product_code);
    ok = vector ? write_vector_header(path.c_str(), &v) : write_raster_header(&path[0], &r);
  }
  // This comes after the header file is written, so a layer is not marked valid while its file
  // still lacks the product code.
  if (ok && valid) ok = update_GIS_layer(1, code, vector ? nullptr : &r, vector ? &v : nullptr);
  free_raster_header(&r);
  free_vector_header(&v);
  return ok ? id : -1;
}

bool write_test_raster(const std::string &header_path, int32_t rows, int32_t cols,
                       const std::vector<double> &cells, double resolution) {
  // A 5 x 7 raster needs 35 cells or none at all. The factors are widened before the
  // multiplication, so that a large grid does not overflow 32 bits.
  if (!cells.empty() && cells.size() != static_cast<size_t>(rows) * static_cast<size_t>(cols)) {
    ADD_FAILURE() << "write_test_raster: " << cells.size() << " cells for " << rows << " x "
                  << cols;
    return false;
  }
  // The fields left out keep the defaults of raster_layout: signed cells of 4 bytes with -9999 for
  // no data.
  const raster_layout layout{rows, cols, -106, 41, resolution};
  raster_header h;
  start_raster_header(&h, header_path, layout, "test fixture", "catalogue_fixture",
                      "fixture raster", "Meters");
  h.elevation_above_datum = 1;
  h.vertical_datum = dup("NGVD29");
  // Replaces the offsets worked out by start_raster_header with half a cell, 0.5 for the default
  // resolution.
  h.x_axis_offset = resolution / 2;
  h.y_axis_offset = resolution / 2;
  // Cells are looked up in row order: row 1, column 2 of a raster 7 columns wide is cell 9. The
  // header is freed inside this call, so nothing is left to free here.
  const bool ok = write_raster_rows(header_path, &h, [&](int32_t r, int32_t c) {
    return cells.empty() ? 0.0 : cells[static_cast<size_t>(r) * cols + c];
  });
  if (!ok)
    ADD_FAILURE() << "write_test_raster " << header_path << ": "
                  << (user_msg.text ? user_msg.text : "");
  return ok;
}

bool write_test_netcdf_raster(const std::string &path, int32_t rows, int32_t cols,
                              const std::vector<double> &cells) {
  // Unlike write_test_raster, this refuses an empty list, and the minimum and maximum below rely
  // on that, as they dereference what the search returns.
  if (rows < 1 || cols < 1 || cells.size() != static_cast<size_t>(rows) * cols) {
    ADD_FAILURE() << "write_test_netcdf_raster: " << cells.size() << " cells for " << rows << " x "
                  << cols;
    return false;
  }
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  h.created_year = h.last_modified_year = h.start_year = h.stop_year = 2024;
  h.created_month = h.last_modified_month = h.start_month = h.stop_month = 1;
  h.created_day = h.last_modified_day = h.start_day = h.stop_day = 1;
  // The data path and the header path are the same file here, where the other rasters keep a .dat
  // beside the header.
  h.data_file_pathname = dup(path);
  h.data_type = 0;
  h.data_bytes_per_pixel = 1;
  // The range comes straight from the list and not from data_range, so a cell of 255 counts
  // towards the maximum although 255 is also the no-data value.
  h.minimum_data_value = *std::min_element(cells.begin(), cells.end());
  h.maximum_data_value = *std::max_element(cells.begin(), cells.end());
  h.no_data_value = 255;
  h.number_of_columns = cols;
  h.number_of_rows = rows;
  h.x_axis_resolution = h.y_axis_resolution = 1;
  h.netcdf = 1;
  bool ok = open_raster_file(RASTER_OPEN_CREATE, &h);
  for (int32_t r = 0; ok && r < rows; r++) {
    for (int32_t c = 0; c < cols; ++c) h.data[c] = cells[static_cast<size_t>(r) * cols + c];
    ok = write_raster_file(r, &h);
  }
  // The data file is closed before write_raster_header is given the same path.
  ok = ok && close_raster_file(&h);
  std::string header = path;
  ok = ok && write_raster_header(&header[0], &h);
  free_raster_header(&h);
  if (!ok)
    ADD_FAILURE() << "write_test_netcdf_raster " << path << ": "
                  << (user_msg.text ? user_msg.text : "");
  return ok;
}

bool write_test_vector(const std::string &header_path, const std::string &table) {
  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  h.format_version = dup("KARVEL ORV/EN vector file v1.0");
  h.data_source = dup("test fixture");
  h.created_by_module = dup("catalogue_fixture");
  date_2024(&h);
  h.description = dup("fixture points");
  h.object_type = 1;
  h.object_attribute_table = dup(table.empty() ? "Not applicable" : table);
  // No path in this layer: the string file field names the longitude and latitude columns, lon and
  // lat, that hold the points' coordinates.
  h.string_file_pathname = dup("x_axis_field lon y_axis_field lat");
  h.geographically_corrected = 1;
  h.horizontal_datum = dup("WGS84");
  // The same extent as a write_test_raster of 5 rows by 7 columns at the default resolution, so
  // the two cover the same ground.
  h.minimum_x_axis_coordinate = -106;
  h.maximum_x_axis_coordinate = -99;
  h.minimum_y_axis_coordinate = 36;
  h.maximum_y_axis_coordinate = 41;
  bool ok = write_vector_header(header_path.c_str(), &h);
  free_vector_header(&h);
  if (!ok)
    ADD_FAILURE() << "write_test_vector " << header_path << ": "
                  << (user_msg.text ? user_msg.text : "");
  return ok;
}

void CatalogueTest::SetUp() {
  SessionTest::SetUp();
  // A skip or fatal failure in the base SetUp returns from that function alone, so it is checked
  // here before the connection is used.
  if (IsSkipped() || HasFatalFailure()) return;
  create_catalogue(conn_, schema());
  for (const char *root : DATA_ROOTS) setenv(root, data_.path().c_str(), 1);
}

// The variables are removed, not put back to earlier values. This also holds after a SetUp that
// stopped early, as unsetting a missing variable does no harm.
void CatalogueTest::TearDown() {
  for (const char *root : DATA_ROOTS) unsetenv(root);
  SessionTest::TearDown();
}

std::string CatalogueTest::group_file(int32_t code, const std::string &name) {
  char subdirectory[ORVEN_PATH_SIZE] = "";
  if (!file_path_01(code, subdirectory)) {
    ADD_FAILURE() << "group_file: no directory for group " << code;
    // The test has already failed; a path directly under the data root lets the caller carry on
    // with a usable string.
    return data_.file(name);
  }
  std::string directory = data_.path();
  std::string rest = subdirectory;
  // Makes the directories one level at a time, since mkdir does not create parents: /a/b makes /a,
  // then /a/b. Starting at 1 steps over the leading slash. The result of mkdir is ignored, so
  // directories left by an earlier call do not matter.
  for (size_t at = 1; at <= rest.size(); ++at) {
    if (at == rest.size() || rest[at] == '/') {
      mkdir((directory + rest.substr(0, at)).c_str(), 0775);
    }
  }
  return directory + rest + "/" + name;
}

std::thread CatalogueTest::release_once_layer_files_awaited(const std::string &release,
                                                            bool *waiting) {
  *waiting = false;
  // The thread keeps the fixture and the waiting pointer, so both must outlive it, and *waiting
  // should be read after the join. The release path is copied.
  return std::thread([this, release, waiting] {
    // In pg_locks an objsubid of 2 marks an advisory lock taken with two integer keys, the first
    // shown as classid and the second as objid. The schema in the hashed text keeps the locks of
    // other catalogues out of the count.
    const std::string waits =
        "select count ( * ) from pg_locks where locktype = 'advisory' and not granted and "
        "classid = hashtext ( 'ORVEN layer files " +
        schema() + "' ) :: oid and objid = 0 and objsubid = 2";
    // At most 3000 looks with 10 ms between them make the 30 seconds, plus the time of the
    // queries.
    for (int i = 0; i < 3000 && !*waiting; ++i) {
      *waiting = query_value(waits) != "0";
      if (!*waiting) usleep(10000);
    }
    // Written after a timeout as well, so that the paused program is not left hanging; *waiting is
    // then still false.
    write_file(release, "");
  });
}

int32_t CatalogueTest::register_layer(int32_t code, const std::string &layer,
                                      const std::string &header_path, bool valid,
                                      const std::string &filter, const std::string &type) {
  const catalogue_group *group = nullptr;
  for (const catalogue_group &g : catalogue_groups())
    if (g.code == code) group = &g;
  // Groups added by add_catalogue_group are not in the built-in list, so their type is asked of
  // the database.
  std::string group_type =
      group
          ? group->type
          : query_value("select type from table_descriptions where code = " + std::to_string(code));
  const bool vector = strcasecmp(group_type.c_str(), "v") == 0;
  const int32_t id = register_layer_file(code, vector, layer, header_path, valid, filter, type);
  if (id < 0)
    ADD_FAILURE() << "register_layer " << layer << ": " << (user_msg.text ? user_msg.text : "");
  return id;
}

}  // namespace orven_test
