// The fixture catalogue: tables, small layer files and registration.
#include "catalogue_fixture.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace orven_test {

namespace {

const char *const DATA_ROOTS[] = {"ORVEN_COMMON_DATA", "ORVEN_BASIN_DATA", "ORVEN_FLOOD_DATA",
                                  "ORVEN_RUSK_DATA",   "ORVEN_MIRA_DATA",  "ORVEN_SNOW_MODEL_DATA"};

void run(PGconn *conn, const std::string &sql) {
  PGresult *r = PQexec(conn, sql.c_str());
  ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    ADD_FAILURE() << sql << ": " << PQerrorMessage(conn);
  PQclear(r);
}

std::string quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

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

std::string with_schema(std::string text, const std::string &schema) {
  const std::string key = "%SCHEMA%";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key))
    text.replace(at, key.size(), schema);
  return text;
}

char *dup(const std::string &text) {
  return strdup(text.c_str());
}

std::string stem_of(const std::string &header_path) {
  size_t dot = header_path.rfind('.');
  size_t slash = header_path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return header_path;
  return header_path.substr(0, dot);
}

}  // namespace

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

void add_catalogue_group(PGconn *conn, const std::string &schema, const catalogue_group &group) {
  run(conn, "insert into " + schema + ".table_descriptions values ( " + quoted(group.table) +
                " , " + quoted(group.type) + " , " + std::to_string(group.code) + " , " +
                quoted(group.description) + " )");
  bool vector = strcasecmp(group.type, "v") == 0;
  run(conn, "create table " + schema + "." + group.table + " " +
                with_schema(vector ? VECTOR_COLUMNS : RASTER_COLUMNS, schema));
}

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
  run(conn, "create table " + schema + ".archive_control ( archived_datetime timestamp, " +
                (older_archive_layout ? "" : "complete_datetime timestamp, ") +
                "layer_name varchar(64), code integer )");
  for (const catalogue_group &group : catalogue_groups()) add_catalogue_group(conn, schema, group);
}

bool write_test_raster(const std::string &header_path, int32_t rows, int32_t cols,
                       const std::vector<double> &cells, double resolution) {
  if (!cells.empty() && cells.size() != static_cast<size_t>(rows) * static_cast<size_t>(cols)) {
    ADD_FAILURE() << "write_test_raster: " << cells.size() << " cells for " << rows << " x "
                  << cols;
    return false;
  }
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  h.format_version = dup(raster_header_version_10);
  h.data_source = dup("test fixture");
  h.created_by_module = dup("catalogue_fixture");
  h.created_year = h.last_modified_year = 2024;
  h.created_month = h.last_modified_month = 1;
  h.created_day = h.last_modified_day = 1;
  h.created_hour = h.created_minute = h.created_second = 0;
  h.last_modified_hour = h.last_modified_minute = h.last_modified_second = 0;
  h.description = dup("fixture raster");
  h.data_units = dup("Meters");
  h.data_file_pathname = dup(stem_of(header_path) + ".dat");
  h.data_type = -1;
  h.data_bytes_per_pixel = 4;
  h.no_data_value = -9999;
  h.number_of_columns = cols;
  h.number_of_rows = rows;
  h.geographically_corrected = 1;
  h.horizontal_datum = dup("WGS84");
  h.elevation_above_datum = 1;
  h.vertical_datum = dup("NGVD29");
  h.benchmark_x_axis_coordinate = -106 + resolution / 2;
  h.benchmark_y_axis_coordinate = 41 - resolution / 2;
  h.x_axis_resolution = resolution;
  h.y_axis_resolution = resolution;
  h.x_axis_offset = resolution / 2;
  h.y_axis_offset = resolution / 2;
  h.minimum_x_axis_coordinate = -106;
  h.maximum_x_axis_coordinate = -106 + cols * resolution;
  h.minimum_y_axis_coordinate = 41 - rows * resolution;
  h.maximum_y_axis_coordinate = 41;
  h.start_year = h.stop_year = 2024;
  h.start_month = h.stop_month = 1;
  h.start_day = h.stop_day = 1;
  h.start_hour = h.start_minute = h.start_second = 0;
  h.stop_hour = h.stop_minute = h.stop_second = 0;
  h.minimum_data_value = 1.7976931348623157e308;
  h.maximum_data_value = -1.7976931348623157e308;
  bool ok = open_raster_file(RASTER_OPEN_CREATE, &h);
  for (int32_t r = 0; ok && r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c)
      h.data[c] = cells.empty() ? 0.0 : cells[static_cast<size_t>(r) * cols + c];
    ok = write_raster_file(r, &h);
  }
  if (ok) ok = data_range(&h);
  if (h.data_file_desc >= 0 && !close_raster_file(&h)) ok = false;
  std::string path = header_path;
  if (ok) ok = write_raster_header(&path[0], &h);
  free_raster_header(&h);
  if (!ok)
    ADD_FAILURE() << "write_test_raster " << header_path << ": "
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
  h.created_year = h.last_modified_year = 2024;
  h.created_month = h.last_modified_month = 1;
  h.created_day = h.last_modified_day = 1;
  h.created_hour = h.created_minute = h.created_second = 0;
  h.last_modified_hour = h.last_modified_minute = h.last_modified_second = 0;
  h.description = dup("fixture points");
  h.object_type = 1;
  h.object_attribute_table = dup(table.empty() ? "Not applicable" : table);
  h.string_file_pathname = dup("x_axis_field lon y_axis_field lat");
  h.geographically_corrected = 1;
  h.horizontal_datum = dup("WGS84");
  h.minimum_x_axis_coordinate = -106;
  h.maximum_x_axis_coordinate = -99;
  h.minimum_y_axis_coordinate = 36;
  h.maximum_y_axis_coordinate = 41;
  h.start_year = h.stop_year = 2024;
  h.start_month = h.stop_month = 1;
  h.start_day = h.stop_day = 1;
  h.start_hour = h.start_minute = h.start_second = 0;
  h.stop_hour = h.stop_minute = h.stop_second = 0;
  bool ok = write_vector_header(header_path.c_str(), &h);
  free_vector_header(&h);
  if (!ok)
    ADD_FAILURE() << "write_test_vector " << header_path << ": "
                  << (user_msg.text ? user_msg.text : "");
  return ok;
}

void CatalogueTest::SetUp() {
  SessionTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  create_catalogue(conn_, schema());
  for (const char *root : DATA_ROOTS) setenv(root, data_.path().c_str(), 1);
}

void CatalogueTest::TearDown() {
  for (const char *root : DATA_ROOTS) unsetenv(root);
  SessionTest::TearDown();
}

std::string CatalogueTest::group_file(int32_t code, const std::string &name) {
  char subdirectory[ORVEN_PATH_SIZE] = "";
  if (!file_path_01(code, subdirectory)) {
    ADD_FAILURE() << "group_file: no directory for group " << code;
    return data_.file(name);
  }
  std::string directory = data_.path();
  std::string rest = subdirectory;
  for (size_t at = 1; at <= rest.size(); ++at) {
    if (at == rest.size() || rest[at] == '/') {
      mkdir((directory + rest.substr(0, at)).c_str(), 0775);
    }
  }
  return directory + rest + "/" + name;
}

int32_t CatalogueTest::register_layer(int32_t code, const std::string &layer,
                                      const std::string &header_path, bool valid,
                                      const std::string &filter, const std::string &type) {
  const catalogue_group *group = nullptr;
  for (const catalogue_group &g : catalogue_groups())
    if (g.code == code) group = &g;
  std::string group_type =
      group
          ? group->type
          : query_value("select type from table_descriptions where code = " + std::to_string(code));
  bool vector = strcasecmp(group_type.c_str(), "v") == 0;
  std::string layer_type = !type.empty() ? type : vector ? "vector" : "raster";
  std::string path = header_path, name = layer, filter_text = filter;
  raster_header r;
  vector_header v;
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
    id = static_cast<int32_t>(vector ? v.product_code : r.product_code);
    ok = vector ? write_vector_header(path.c_str(), &v) : write_raster_header(&path[0], &r);
  }
  if (ok && valid) ok = update_GIS_layer(1, code, vector ? nullptr : &r, vector ? &v : nullptr);
  if (!ok) {
    ADD_FAILURE() << "register_layer " << layer << ": " << (user_msg.text ? user_msg.text : "");
    id = -1;
  }
  free_raster_header(&r);
  free_vector_header(&v);
  return id;
}

}  // namespace orven_test
