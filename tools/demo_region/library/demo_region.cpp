// Writing and registering the demonstration region: each missing layer is
// written through the raster and vector writers and registered with status 0,
// then marked valid once its files and attribute table are whole; the basin
// layer is delineated by the basin engine on the registered layers and stored
// with its own save-as.  A layer already valid is never touched.
#include "demo_region.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "basin_include.h"
#include "basin_internal.h"
#include "pg_access.h"
#include "replacement_file.h"

namespace {

const char FUNCTION[] = "demo_region_write";
const char MODULE[] = "orven_demo_region";
const char FILTER[] = "demo";

// --- small helpers ---------------------------------------------------------------

char *dup(const char *text) {
  return text != nullptr ? strdup(text) : nullptr;
}

// The directories of a path, made as needed (mode 0775, as the layer
// directories of the installation).
bool make_directories(const std::string &file) {
  for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1)) {
    const std::string directory = file.substr(0, at);
    mode_t mask = umask(0);
    int made = mkdir(directory.c_str(), 0775);
    int saved = errno;
    umask(mask);
    if (made != 0 && saved != EEXIST) {
      errno = saved;
      return report_failure(103, directory.c_str(), FUNCTION, 1);
    }
  }
  return true;
}

// The header path of a new layer file of a group, its directory made.
bool layer_path(int32_t group, const std::string &layer, std::string *path) {
  std::string name = layer + ".hdr";
  char full[ORVEN_PATH_SIZE];
  if (!file_path(group, &name[0], full)) return false;
  *path = full;
  return make_directories(*path);
}

// Today, for the creation and modification dates of the headers.
struct tm today() {
  time_t now = time(nullptr);
  struct tm parts;
  gmtime_r(&now, &parts);
  return parts;
}

template <typename header>
void set_dates(header *h) {
  const struct tm t = today();
  h->created_year = h->last_modified_year = h->start_year = h->stop_year =
      static_cast<uint16_t>(t.tm_year + 1900);
  h->created_month = h->last_modified_month = h->start_month = h->stop_month =
      static_cast<uint8_t>(t.tm_mon + 1);
  h->created_day = h->last_modified_day = h->start_day = h->stop_day =
      static_cast<uint8_t>(t.tm_mday);
}

// A table left by an interrupted run (its layer was never made valid) goes
// before it is made again.
bool drop_leftover_table(const std::string &table) {
  Boolean exists = 0;
  if (!table_exists(table.c_str(), &exists)) return false;
  if (!exists) return true;
  std::string name = table;
  return table_drop(&name[0], nullptr);
}

// Registers a written layer with status 0, puts its product code into the
// header file and marks it valid.  A failure removes what was registered.
bool register_layer(int32_t group, const std::string &layer, const std::string &header_path,
                    raster_header *r, vector_header *v) {
  std::string name = layer, path = header_path, filter = FILTER;
  const bool ok = insert_GIS_layer(
      group, &filter[0], &name[0], &path[0], r != nullptr ? "raster" : "vector", 0,
      r != nullptr ? r->data_file_pathname : nullptr, v != nullptr ? v->arc_file_pathname : nullptr,
      v != nullptr ? v->object_file_pathname : nullptr,
      v != nullptr ? v->string_file_pathname : nullptr, r, v);
  if (!ok) return false;
  if ((r != nullptr ? write_raster_header(&path[0], r) : write_vector_header(path.c_str(), v)) &&
      update_GIS_layer(1, group, r, v))
    return true;
  name = layer;
  remove_layer(&name[0]);
  return false;
}

// --- rasters ---------------------------------------------------------------------

// What a raster layer's header says beyond its grid: what the engine checks
// of each required raster.
struct raster_kind {
  int32_t group;
  const char *description;
  const char *units;
  const char *created_by;  // the flow layer's routing program is checked
  const char *attribute_table;
  unsigned char thematic;
  signed char data_type;  // 0 unsigned, -1 signed integers, 1 floating
  unsigned char bytes;
  double no_data;
};
const raster_kind DEM_KIND = {
    203, "Depression-filled elevations", "Meters", MODULE, nullptr, 0, -1, 2, -32768};
const raster_kind FLOW_KIND = {204,
                               "Flat-area-routed flow directions",
                               "Cardinal directions",
                               "plainrun",
                               "direction",
                               1,
                               0,
                               1,
                               255};
const raster_kind ACCUMULATION_KIND = {
    206, "Flow accumulations", "Square kilometers", MODULE, nullptr, 0, 1, 8, -999999999999999.0};
const raster_kind SLOPE_KIND = {0, "Slopes", "Percent", MODULE, nullptr, 0, -1, 2, -32768};
const raster_kind ASPECT_KIND = {
    0, "Aspects", "Clockwise degrees from north", MODULE, nullptr, 0, -1, 2, -32768};

void fill_raster_header(raster_header *h, const demo_grid &grid, const raster_kind &kind,
                        const std::string &data_path) {
  init_raster_header(h);
  set_dates(h);
  h->format_version = dup(raster_header_version_10);
  h->data_source = dup("ORVEN demonstration region");
  h->created_by_module = dup(kind.created_by);
  h->last_modified_by_module = dup(kind.created_by);
  h->description = dup(kind.description);
  h->data_units = dup(kind.units);
  h->attribute_table = dup(kind.attribute_table);
  h->data_file_pathname = dup(data_path.c_str());
  h->thematic = kind.thematic;
  h->data_type = kind.data_type;
  h->data_bytes_per_pixel = kind.bytes;
  h->no_data_value = kind.no_data;
  raster_geographic_grid(h, grid.rows, grid.columns, grid.west, grid.north, grid.resolution);
}

// The colours of the flow-direction classes, flat and the eight directions
// in code order.  The programs draw a thematic raster with exact colours
// from its first colour table and refuse one that has none, so a flow layer
// without this table cannot be shown at all.
struct direction_colour {
  unsigned short red, green, blue;
};
const direction_colour DIRECTION_COLOURS[9] = {
    {52428, 52428, 52428},  // flat
    {0, 0, 65535},          // north
    {0, 39321, 65535},      // northeast
    {0, 52428, 26214},      // east
    {39321, 52428, 0},      // southeast
    {65535, 52428, 0},      // south
    {65535, 26214, 0},      // southwest
    {52428, 0, 0},          // west
    {39321, 0, 52428},      // northwest
};

// Writes the flow-direction colour table beside the layer's header (one
// class per code, the same colour at both ends, as exact colours need) and
// names it as the header's first table.
bool write_direction_colours(const std::string &header_path, raster_header *h) {
  std::string path = header_path.substr(0, header_path.size() - 4) + ".ctb";
  std::string text = "KARVEL ORV/EN raster color table file v1.0\n";
  char line[128];
  for (int code = 0; code <= 8; ++code) {
    const direction_colour &c = DIRECTION_COLOURS[code];
    snprintf(line, sizeof line, "%d %d %u %u %u %u %u %u\n", code, code + 1, c.red, c.green, c.blue,
             c.red, c.green, c.blue);
    text += line;
  }
  replacement_file file;
  if (!file.open(&path[0])) return false;
  if (!file.write_synced(text.data(), text.size()))
    return report_failure(105, path.c_str(), FUNCTION, 2);
  if (!file.commit(path.c_str())) return false;
  h->number_of_color_tables = 1;
  h->color_table_01_descriptor = dup("Flow directions");
  h->color_table_01_file = dup(path.c_str());
  return true;
}

// Writes a raster layer of the grid, cell by cell from `value`, and
// registers it.
bool write_raster_layer(const std::string &layer, const raster_kind &kind, const demo_grid &grid,
                        const std::function<double(int64_t)> &value) {
  std::string path;
  if (!layer_path(kind.group, layer, &path)) return false;
  // Files of the set left by an interrupted run go first.
  if (!test_raster_file(RASTER_FILES_CLEAR, &path[0], nullptr)) return false;
  const std::string data_path = path.substr(0, path.size() - 4) + ".dat";
  raster_header h;
  memset(&h, 0, sizeof h);
  fill_raster_header(&h, grid, kind, data_path);
  if (kind.thematic && !write_direction_colours(path, &h)) {
    free_raster_header(&h);
    return false;
  }
  bool ok = open_raster_file(RASTER_OPEN_CREATE, &h);
  for (int32_t r = 0; ok && r < grid.rows; ++r) {
    for (int32_t c = 0; c < grid.columns; ++c) h.data[c] = value(grid.index(r, c));
    ok = write_raster_file(r, &h);
  }
  if (ok) ok = data_range(&h);
  if (!close_raster_file(&h)) ok = false;
  if (ok) ok = write_raster_header(&path[0], &h);
  if (ok) ok = register_layer(kind.group, layer, path, &h, nullptr);
  if (!ok) remove_raster_file(&path[0], &h);
  free_raster_header(&h);
  return ok;
}

// The thematic table of flow directions that flow layers name, made once
// for every flow layer of the schema.
bool ensure_direction_table() {
  Boolean exists = 0;
  if (!table_exists("direction", &exists)) return false;
  if (exists) return true;
  int32_t number = 0, columns = 0;
  char *names = nullptr;
  signed char *types = nullptr;
  int32_t *lengths = nullptr;
  unsigned char *nulls = nullptr, *uniques = nullptr;
  char table[] = "direction";
  bool ok = table_create(GO_INITIALIZE, GO_RASTER_THEMATIC, GO_NO, nullptr, &number, &names, &types,
                         &lengths, &nulls, &uniques, nullptr) &&
            table_create(GO_COMPUTE, GO_RASTER_THEMATIC, GO_NO, table, &number, &names, &types,
                         &lengths, &nulls, &uniques, nullptr);
  table_create(GO_TERMINATE, 0, 0, nullptr, &number, &names, &types, &lengths, &nulls, &uniques,
               nullptr);
  if (!ok) return false;
  const char *const themes[] = {"Flat",  "North",     "Northeast", "East",     "Southeast",
                                "South", "Southwest", "West",      "Northwest"};
  struct sqlda *row = nullptr;
  if (!table_insert_row(GO_INITIALIZE, "direction", 9, &columns, &row)) return false;
  for (int32_t code = 0; ok && code <= 8; ++code) {
    ok = table_put_column_value(0, row, 0, nullptr, code) &&
         table_put_column_value(1, row, static_cast<int32_t>(strlen(themes[code])) + 1,
                                themes[code], 0) &&
         table_insert_row(GO_COMPUTE, "direction", 9, &columns, &row);
  }
  return table_insert_row(GO_TERMINATE, "direction", 9, &columns, &row) && ok;
}

// --- vectors ---------------------------------------------------------------------

// One attribute table of a vector layer: the standard key columns of its
// kind, then columns of its own, filled row by row.
struct table_column {
  const char *name;
  signed char type;
  int32_t length;  // characters of a text column
};
struct attribute_row {
  std::vector<std::string> texts;  // by column; "" for a number or NULL
  std::vector<double> numbers;     // by column
};

bool make_attribute_table(const std::string &table, unsigned char kind,
                          const std::vector<table_column> &extra,
                          const std::vector<attribute_row> &rows) {
  if (!drop_leftover_table(table)) return false;
  int32_t number = static_cast<int32_t>(extra.size()), columns = 0;
  char *names = nullptr;
  signed char *types = nullptr;
  int32_t *lengths = nullptr;
  unsigned char *nulls = nullptr, *uniques = nullptr;
  std::string name = table;
  bool ok = table_create(GO_INITIALIZE, kind, GO_NO, nullptr, &number, &names, &types, &lengths,
                         &nulls, &uniques, nullptr);
  if (ok) {
    const int32_t first = number - static_cast<int32_t>(extra.size());
    for (size_t k = 0; k < extra.size(); ++k) {
      const int32_t i = first + static_cast<int32_t>(k);
      snprintf(names + ORVEN_NAME_SIZE * i, ORVEN_NAME_SIZE, "%s", extra[k].name);
      types[i] = extra[k].type;
      lengths[i] = extra[k].length;
      nulls[i] = 1;
      uniques[i] = 0;
    }
    ok = table_create(GO_COMPUTE, kind, GO_NO, &name[0], &number, &names, &types, &lengths, &nulls,
                      &uniques, nullptr);
  }
  table_create(GO_TERMINATE, 0, 0, nullptr, &number, &names, &types, &lengths, &nulls, &uniques,
               nullptr);
  if (!ok) return false;
  struct sqlda *row = nullptr;
  const int32_t batch = 100;
  if (!table_insert_row(GO_INITIALIZE, table.c_str(), batch, &columns, &row)) return false;
  for (size_t r = 0; ok && r < rows.size(); ++r) {
    for (int32_t c = 0; ok && c < columns; ++c) {
      // An empty text goes as NULL; numbers ignore it.
      const std::string &text = rows[r].texts[static_cast<size_t>(c)];
      ok = table_put_column_value(c, row, static_cast<int32_t>(text.size()) + 1, text.c_str(),
                                  rows[r].numbers[static_cast<size_t>(c)]);
    }
    if (ok) ok = table_insert_row(GO_COMPUTE, table.c_str(), batch, &columns, &row);
  }
  return table_insert_row(GO_TERMINATE, table.c_str(), batch, &columns, &row) && ok;
}

void extent_of(const std::vector<double> &line, double box[4]) {
  box[0] = box[2] = 1e300;
  box[1] = box[3] = -1e300;
  for (size_t i = 0; i + 1 < line.size(); i += 2) {
    box[0] = std::min(box[0], line[i]);
    box[1] = std::max(box[1], line[i]);
    box[2] = std::min(box[2], line[i + 1]);
    box[3] = std::max(box[3], line[i + 1]);
  }
}

// The header of a new vector layer of lines (arcs) or areas (objects).
void fill_vector_header(vector_header *h, const std::string &stem, const char *description,
                        bool areas, const std::string &table, const double first_box[4],
                        double precision) {
  init_vector_header(h);
  set_dates(h);
  h->format_version = dup("KARVEL ORV/EN vector file v1.0");
  h->data_source = dup("ORVEN demonstration region");
  h->created_by_module = dup(MODULE);
  h->last_modified_by_module = dup(MODULE);
  h->description = dup(description);
  h->object_type = areas ? VECTOR_AREA : VECTOR_LINE;
  h->arc_file = areas ? 0 : 1;
  h->object_file = areas ? 1 : 0;
  (areas ? h->object_attribute_table : h->arc_attribute_table) = dup(table.c_str());
  if (areas)
    h->object_file_pathname = dup((stem + ".obj").c_str());
  else
    h->arc_file_pathname = dup((stem + ".arc").c_str());
  h->string_file_pathname = dup((stem + ".str").c_str());
  h->geographically_corrected = 1;
  h->projected = 0;
  h->horizontal_datum = dup("WGS84");
  h->horizontal_precision = precision;
  h->next_arc_identifier = 1;
  h->next_object_identifier = 1;
  // The writers widen the extent with each record: it starts at the first.
  h->minimum_x_axis_coordinate = first_box[0];
  h->maximum_x_axis_coordinate = first_box[1];
  h->minimum_y_axis_coordinate = first_box[2];
  h->maximum_y_axis_coordinate = first_box[3];
}

// One feature of a vector layer: its identifier, name and line or ring.
struct feature {
  uint32_t id;
  std::string name;
  std::vector<double> line;
};

// Writes a layer of areas (one ring each) or lines and registers it; its
// attribute table must be made already (its rows name the features).
bool write_vector_layer(const std::string &layer, int32_t group, const char *description,
                        bool areas, const std::string &table, const std::vector<feature> &features,
                        double precision) {
  std::string path;
  if (!layer_path(group, layer, &path)) return false;
  if (!test_vector_file(VECTOR_FILES_CLEAR, path.c_str(), nullptr)) return false;
  double box[4];
  extent_of(features.front().line, box);
  vector_header h;
  memset(&h, 0, sizeof h);
  fill_vector_header(&h, path.substr(0, path.size() - 4), description, areas, table, box,
                     precision);
  bool ok = open_vector_file(VECTOR_OPEN_CREATE, &h);
  for (const feature &f : features) {
    if (!ok) break;
    std::vector<double> copy(f.line);
    h.string_vertices = copy.data();
    h.string_number_of_vertices = static_cast<int32_t>(copy.size() / 2);
    uint32_t offset = 0;
    ok = write_string(&h, &offset);
    int32_t count = h.string_number_of_vertices;
    h.string_vertices = nullptr;
    if (!ok) break;
    extent_of(f.line, box);
    if (areas) {
      vector_object_header o;
      memset(&o, 0, sizeof o);
      o.object_identifier = f.id;
      o.minimum_x_axis_coordinate = box[0];
      o.maximum_x_axis_coordinate = box[1];
      o.minimum_y_axis_coordinate = box[2];
      o.maximum_y_axis_coordinate = box[3];
      o.number_of_vertices_strings = 1;
      o.vector_string_offset = &offset;
      o.number_of_string_vertices = &count;
      ok = write_object_header(&o, &h);
    } else {
      vector_arc_header a;
      memset(&a, 0, sizeof a);
      a.arc_identifier = f.id;
      a.vector_string_offset = offset;
      a.number_of_string_vertices = count;
      a.minimum_x_axis_coordinate = box[0];
      a.maximum_x_axis_coordinate = box[1];
      a.minimum_y_axis_coordinate = box[2];
      a.maximum_y_axis_coordinate = box[3];
      ok = write_arc_header(&a, &h);
    }
  }
  if (!close_vector_file(&h)) ok = false;
  if (ok) ok = write_vector_header(path.c_str(), &h);
  if (ok) ok = register_layer(group, layer, path, nullptr, &h);
  if (!ok) remove_vector_file(path.c_str(), &h);
  free_vector_header(&h);
  return ok;
}

// The key columns' values of a feature: status, identifier, name, extent.
attribute_row key_row(const feature &f, size_t columns) {
  attribute_row row;
  row.texts.assign(columns, "");
  row.numbers.assign(columns, 0);
  double box[4];
  extent_of(f.line, box);
  row.numbers[1] = f.id;
  row.texts[2] = f.name;
  for (int k = 0; k < 4; ++k) row.numbers[static_cast<size_t>(3 + k)] = box[k];
  return row;
}

// An area layer: the table of its names, then the layer.
bool write_area_layer(const std::string &layer, const char *description,
                      const std::vector<feature> &areas, double precision) {
  const std::string table = layer + "_names";
  std::vector<attribute_row> rows;
  for (const feature &f : areas) rows.push_back(key_row(f, 7));
  return make_attribute_table(table, GO_VECTOR_OBJECT, {}, rows) &&
         write_vector_layer(layer, 1, description, true, table, areas, precision);
}

// The river layer: its reaches with the columns of a reach record.
bool write_river_layer(const std::string &layer, const std::vector<demo_reach> &reaches,
                       double precision) {
  const std::vector<table_column> extra = {{"reach_num", SQL_TYPE_CHAR, 11},
                                           {"huc", SQL_TYPE_CHAR, 8},
                                           {"type", SQL_TYPE_CHAR, 1},
                                           {"segment_length", SQL_TYPE_FLOAT8, 0},
                                           {"miles_terminus", SQL_TYPE_FLOAT8, 0},
                                           {"sum_drain_length", SQL_TYPE_FLOAT8, 0},
                                           {"primary_name", SQL_TYPE_CHAR, 30},
                                           {"primary_code", SQL_TYPE_CHAR, 11},
                                           {"open_water_name", SQL_TYPE_CHAR, 30},
                                           {"open_water_code", SQL_TYPE_CHAR, 11},
                                           {"down_reach_num", SQL_TYPE_CHAR, 11},
                                           {"down_huc", SQL_TYPE_CHAR, 8},
                                           {"up_direction", SQL_TYPE_CHAR, 1},
                                           {"stream_level", SQL_TYPE_SMALLINT, 0},
                                           {"down_junct_code", SQL_TYPE_SMALLINT, 0},
                                           {"terminal_id", SQL_TYPE_INTEGER, 0},
                                           {"terminal_base_lev", SQL_TYPE_SMALLINT, 0},
                                           {"divergence_code", SQL_TYPE_SMALLINT, 0},
                                           {"sequence_num", SQL_TYPE_CHAR, 11}};
  std::vector<feature> features;
  std::vector<attribute_row> rows;
  for (const demo_reach &reach : reaches) {
    feature f{static_cast<uint32_t>(reach.id), "Reach " + std::to_string(reach.id), reach.line};
    attribute_row row = key_row(f, 7 + extra.size());
    row.texts[7] = std::to_string(reach.id);
    row.texts[9] = "R";
    row.numbers[10] = reach.length_km;
    row.numbers[11] = reach.terminus_km / 1.609344;  // miles, as the column says
    row.numbers[12] = reach.sum_drain_length_km;
    row.texts[13] = reach.order >= 4 ? "Orven River" : "";
    if (reach.downstream_id != 0) row.texts[17] = std::to_string(reach.downstream_id);
    row.numbers[20] = reach.order;
    row.numbers[22] = 1;
    row.texts[25] = std::to_string(reach.id);
    features.push_back(f);
    rows.push_back(row);
  }
  const std::string table = layer + "_reaches";
  return make_attribute_table(table, GO_VECTOR_ARC, extra, rows) &&
         write_vector_layer(layer, 1, "Rivers", false, table, features, precision);
}

// --- the basin layer ---------------------------------------------------------------

// The reach a cell lies on, 0 for none.
int32_t reach_at(const std::vector<demo_reach> &reaches, int64_t cell) {
  for (const demo_reach &reach : reaches)
    for (int64_t i : reach.cells)
      if (i == cell) return reach.id;
  return 0;
}

// Delineates the region's basins with the engine on the registered layers
// and stores them as the basin layer.
bool write_basin_layer(const demo_region_settings &s, const demo_terrain &terrain,
                       const std::vector<demo_reach> &reaches) {
  const std::vector<demo_outlet> outlets = demo_outlets_choose(terrain, reaches);
  if (outlets.empty())
    return report_failure(-1, "No river inside the forecast centre's boundary", FUNCTION, 9);
  // A basin layer left by an interrupted run: its table goes with it, or
  // its files when it never reached the catalogue.
  const std::string table = s.basins + "_table";
  if (!drop_leftover_table(table)) return false;
  std::string path;
  if (!layer_path(301, s.basins, &path)) return false;
  if (!test_vector_file(VECTOR_FILES_CLEAR, path.c_str(), nullptr)) return false;
  std::string raster = path.substr(0, path.size() - 4) + ".raster.hdr";
  if (!test_raster_file(RASTER_FILES_CLEAR, &raster[0], nullptr)) return false;

  std::string rfc = s.rfc, rfcs = s.rfcs, dem = s.elevation, flow = s.flow,
              accumulation = s.accumulation, slope = s.slope, aspect = s.aspect,
              database_name = s.database, schema = s.schema;
  // The engine takes over the message record for its session; ours comes
  // back after it.
  const char *module = user_msg.module;
  struct restore_module {
    const char *module;
    ~restore_module() {
      user_msg.module = module;
      user_msg.destination = UM_STDOUT;
    }
  } restore{module};
  if (!open_required_layers(&rfc[0], &rfcs[0], &dem[0], &flow[0], &accumulation[0], &slope[0],
                            &aspect[0], &database_name[0], &schema[0], nullptr, nullptr, nullptr))
    return false;
  // Without a window the engine's reports go to standard output.
  user_msg.destination = UM_STDOUT;
  bool ok = open_flow_layer(1, s.flow.c_str(), nullptr) && new_basin_layer(nullptr, nullptr);
  for (size_t k = 0; ok && k < outlets.size(); ++k) {
    const demo_outlet &o = outlets[k];
    basin_info basin, ror;
    memset(&ror, 0, sizeof ror);
    demo_region_basin_record(s, terrain.grid, o.row, o.column, o.name.c_str(), o.ch5_id.c_str(),
                             reach_at(reaches, terrain.grid.index(o.row, o.column)), &basin);
    const int result = delineate_basin(0, 0, 0, basin.outlet_lng_adj, basin.outlet_lat_adj, 0, 0, 0,
                                       1e300, &basin, &ror);
    if (result != 0) {
      report_failure_format(-1, FUNCTION, 10, "Basin %s not delineated (%d)", o.name.c_str(),
                            result);
      ok = false;
    }
  }
  if (ok) {
    basin_copy(saveas_basin_file, sizeof saveas_basin_file, s.basins.c_str());
    basin_copy(saveas_basin_name, sizeof saveas_basin_name, s.basins.c_str());
    basin_copy(saveas_basin_table, sizeof saveas_basin_table, table.c_str());
    ok = saveas_basin_layer();
  }
  // Step 11: the engine's working files and its temporary table go.
  close_basin_layer(1);
  close_flow_layer(ok_to_close_flow ? 2 : 0);
  close_required_layers();
  pg_exec("drop table if exists pg_temp.quenda", nullptr, nullptr);
  return ok;
}

// --- the catalogue -----------------------------------------------------------------

// The configured layers in the order they are written (the basin layer
// needs all the others but the states and rivers).
std::vector<const std::string *> layer_names(const demo_region_settings &s) {
  return {&s.elevation, &s.flow,   &s.accumulation, &s.slope, &s.aspect,
          &s.rfcs,      &s.states, &s.rivers,       &s.basins};
}

bool is_valid_layer(const std::string &layer, bool *valid) {
  int32_t code = -1;
  if (!get_layer_code(layer.c_str(), &code)) return false;
  *valid = code != -1;
  return true;
}

}  // namespace

void demo_region_basin_record(const demo_region_settings &settings, const demo_grid &grid,
                              int32_t row, int32_t column, const char *name, const char *ch5_id,
                              int32_t stream_id, basin_info *basin) {
  memset(basin, 0, sizeof *basin);
  basin_copy(basin->name, sizeof basin->name, name);
  basin_copy(basin->ch5_id, sizeof basin->ch5_id, ch5_id);
  basin_copy(basin->type, sizeof basin->type, "b");
  basin_copy(basin->rfc, sizeof basin->rfc, settings.rfc.c_str());
  basin_copy(basin->description, sizeof basin->description, "Demonstration basin");
  basin_copy(basin->quenda_version, sizeof basin->quenda_version, MODULE);
  basin_copy(basin->flow_dir_layer, sizeof basin->flow_dir_layer, settings.flow.c_str());
  basin_copy(basin->rivers_layer, sizeof basin->rivers_layer, settings.rivers.c_str());
  basin_copy(basin->adjustment, sizeof basin->adjustment, "new");
  basin_copy(basin->includes_nca, sizeof basin->includes_nca, "n");
  basin_copy(basin->boundary_flag, sizeof basin->boundary_flag, "X");
  basin->stream_id = stream_id;
  basin->rivers_precision = grid.resolution;
  basin->outlet_lat_user = basin->outlet_lat_adj = grid.y(row);
  basin->outlet_lng_user = basin->outlet_lng_adj = grid.x(column);
}

bool demo_region_connect(const demo_region_settings &settings) {
  static const char function[] = "demo_region_connect";
  if (!database_connect(settings.database.c_str()))
    return report_failure_format(-1, function, 1, "Unable to open database %s: %s %s",
                                 settings.database.c_str(), database_error_state(),
                                 database_error_message());
  basin_copy(database, sizeof database, settings.database.c_str());
  if (settings.schema.empty()) return true;
  if (!database_search_path(settings.schema.c_str()))
    return report_failure_format(-1, function, 2, "Unable to set search path to %s: %s %s",
                                 settings.schema.c_str(), database_error_state(),
                                 database_error_message());
  basin_copy(ORVEN_schema, sizeof ORVEN_schema, settings.schema.c_str());
  basin_copy(current_schema, sizeof current_schema, settings.schema.c_str());
  return true;
}

bool demo_region_missing(const demo_region_settings &settings, std::vector<std::string> *missing) {
  missing->clear();
  for (const std::string *layer : layer_names(settings)) {
    bool valid = false;
    if (!is_valid_layer(*layer, &valid)) return false;
    if (!valid) missing->push_back(*layer);
  }
  return true;
}

bool demo_region_write(const demo_region_settings &s) {
  // What is missing is looked at, what an interrupted run left removed and
  // every layer made under the catalogue's lock: no other operation finds
  // one of them registered before its header is written, and no layer made
  // meanwhile is taken for a leftover.
  layer_change_lock lock;
  if (!lock.take("demo_region_write", s.elevation.c_str())) return false;

  // Step 1: what is missing; nothing to do for a whole region
  std::vector<std::string> missing;
  if (!demo_region_missing(s, &missing)) return false;
  if (missing.empty()) return true;
  auto wanted = [&](const std::string &layer) {
    for (const std::string &m : missing)
      if (m == layer) return true;
    return false;
  };

  // Step 2: the terrain and its rivers, the same on every run
  demo_terrain terrain;
  demo_terrain_make(DEMO_REGION_GRID, DEMO_REGION_SEED, &terrain);
  const std::vector<demo_reach> reaches = demo_rivers_trace(terrain, DEMO_RIVER_THRESHOLD_KM2);
  const demo_grid &g = terrain.grid;

  // Step 3: a layer that is not valid (an interrupted run's) goes first
  for (const std::string &layer : missing) {
    std::string name = layer;
    if (!ensure_no_layer(&name[0], nullptr)) return false;
  }

  // Steps 4-8: the rasters
  struct raster_layer {
    const std::string &name;
    const raster_kind &kind;
    std::function<double(int64_t)> value;
  };
  const raster_layer rasters[] = {
      {s.elevation, DEM_KIND, [&](int64_t i) { return terrain.elevation[static_cast<size_t>(i)]; }},
      {s.flow, FLOW_KIND, [&](int64_t i) { return terrain.flow[static_cast<size_t>(i)]; }},
      {s.accumulation, ACCUMULATION_KIND,
       [&](int64_t i) { return terrain.accumulation[static_cast<size_t>(i)]; }},
      {s.slope, SLOPE_KIND, [&](int64_t i) { return terrain.slope[static_cast<size_t>(i)]; }},
      {s.aspect, ASPECT_KIND, [&](int64_t i) { return terrain.aspect[static_cast<size_t>(i)]; }},
  };
  for (const raster_layer &r : rasters) {
    if (!wanted(r.name)) continue;
    if (&r.kind == &FLOW_KIND && !ensure_direction_table()) return false;
    if (!write_raster_layer(r.name, r.kind, g, r.value)) return false;
  }

  // Steps 9-11: the boundaries and the rivers
  if (wanted(s.rfcs) && !write_area_layer(s.rfcs, "River forecast centre boundaries",
                                          {{1, s.rfc, demo_rfc_ring(g)}}, g.resolution))
    return false;
  if (wanted(s.states)) {
    const std::vector<std::vector<double>> rings = demo_state_rings(g);
    if (!write_area_layer(s.states, "State boundaries",
                          {{1, DEMO_STATE_NAMES[0], rings[0]}, {2, DEMO_STATE_NAMES[1], rings[1]}},
                          g.resolution))
      return false;
  }
  if (wanted(s.rivers) && !write_river_layer(s.rivers, reaches, g.resolution)) return false;

  // Step 12: the basins, delineated on what is now registered
  if (wanted(s.basins) && !write_basin_layer(s, terrain, reaches)) return false;
  return true;
}
