// The tiled-product manager: one raster product stored as many tile layers
// ("raster tile" rows of the catalogue named stem, "R" row, "C" column and
// an optional "A", "P" or "AP"), shown to raster drawing as if it were one
// raster, a row at a time.
//
// Each of the four raster planes keeps the product's index (the latitude
// band of every tile row, the number of tile columns, the cell width, the
// no-data value), the tiles of the row band now open and the row buffer it
// lends.  A product is found from the name of one tile (option 0) or from
// the description the viewer's product list shows (option 1, translated
// back into a pattern of tile names, tile_description.cpp).
#include "common_globals.h"
#include "common_catalogue.h"
#include "common_display.h"
#include "common_geometry.h"
#include "common_message.h"
#include "common_raster.h"
#include "common_text.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "pg_access.h"
#include "text_helpers.h"
#include "tile_display_internal.h"

namespace {

static const char FUNCTION[] = "tile_disp_mgr";
const char FATAL[] = "Fatal programming error";
constexpr double ALIGNMENT_TOLERANCE = 1e-8;
constexpr int PLANES = 4;

// One raster plane's tiled product.
struct tile_plane {
  char available = 0;
  int32_t columns = 0;
  std::vector<raster_header *> header;  // the open tiles of the current band
  std::vector<double> datai;            // the row buffer lent to callers
  double last_bottom = DBL_MAX, last_top = -DBL_MAX;
  double min_x = -DBL_MAX;
  double ndv = 0.0;
  int64_t pixels = 0;
  double x_res = 0.0;
  double bottom[TILE_BANDS];
  double top[TILE_BANDS];
  // The header paths of the product's tiles by name, as the scan found
  // them: a row band opens its tiles without asking the catalogue again.
  std::unordered_map<std::string, std::string> paths;
};

tile_plane planes[PLANES];
// The first call of the process sets every plane to its reset values.
unsigned char never = 1;

// The display fields of a plane (mode 1 red, 2 green, 3 blue, 4 single).
struct plane_fields {
  double *min_lon, *max_lon, *min_lat, *max_lat, *min_value, *max_value;
  char *tiles_name;
  char *layer;
};

plane_fields fields_of(int index) {
  switch (index) {
    case 0:
      return {&displa.tiles_min_lon_red,   &displa.tiles_max_lon_red,
              &displa.tiles_min_lat_red,   &displa.tiles_max_lat_red,
              &displa.tiles_min_value_red, &displa.tiles_max_value_red,
              displa.tiles_name_red,       displa.default_raster_layer_red};
    case 1:
      return {&displa.tiles_min_lon_green,   &displa.tiles_max_lon_green,
              &displa.tiles_min_lat_green,   &displa.tiles_max_lat_green,
              &displa.tiles_min_value_green, &displa.tiles_max_value_green,
              displa.tiles_name_green,       displa.default_raster_layer_green};
    case 2:
      return {&displa.tiles_min_lon_blue,   &displa.tiles_max_lon_blue,
              &displa.tiles_min_lat_blue,   &displa.tiles_max_lat_blue,
              &displa.tiles_min_value_blue, &displa.tiles_max_value_blue,
              displa.tiles_name_blue,       displa.default_raster_layer_blue};
    default:
      return {&displa.tiles_min_lon, &displa.tiles_max_lon,      &displa.tiles_min_lat,
              &displa.tiles_max_lat, &displa.tiles_min_value,    &displa.tiles_max_value,
              displa.tiles_name,     displa.default_raster_layer};
  }
}

void reset_bands(tile_plane *p) {
  for (int k = 0; k < TILE_BANDS; ++k) {
    p->bottom[k] = DBL_MAX;
    p->top[k] = -DBL_MAX;
  }
}

// Closes and frees the open tiles of a plane.  A tile whose file fails to
// close has been reported; the others are still closed and freed, and the
// result tells the caller.
Boolean close_tiles(tile_plane *p) {
  Boolean closed = True;
  for (raster_header *h : p->header) {
    if (!close_raster_file(h)) closed = False;
    free_raster_header(h);
    delete h;
  }
  p->header.clear();
  p->header.shrink_to_fit();
  p->available = 0;
  return closed;
}

// Step A: the plane released and set to its reset values.
Boolean release_plane(tile_plane *p) {
  std::vector<double>().swap(p->datai);
  Boolean closed = close_tiles(p);
  p->columns = 0;
  p->last_bottom = DBL_MAX;
  p->last_top = -DBL_MAX;
  p->min_x = -DBL_MAX;
  p->ndv = 0.0;
  p->pixels = 0;
  p->x_res = 0.0;
  reset_bands(p);
  std::unordered_map<std::string, std::string>().swap(p->paths);
  return closed;
}

// Step G: every plane released (a close failure is reported by the close
// and the cleanup goes on); the call then fails.
Boolean fail_all() {
  for (tile_plane &p : planes) release_plane(&p);
  return False;
}

Boolean fatal(int32_t step) {
  report_failure(-1, FATAL, FUNCTION, step);
  return fail_all();
}

// A header record allocated and initialised; freed by free_header.
raster_header *new_header() {
  raster_header *h = new (std::nothrow) raster_header;
  if (h != nullptr) {
    memset(h, 0, sizeof *h);
    init_raster_header(h);
  }
  return h;
}

void free_header(raster_header *h) {
  if (h == nullptr) return;
  free_raster_header(h);
  delete h;
}

struct header_holder {
  raster_header *h = nullptr;
  ~header_holder() { free_header(h); }
};

// ---------------------------------------------------------------------------
// Step D: the catalogue scan
// ---------------------------------------------------------------------------

// The statement and cursor of the scan, released on every way out.
struct scan_cursor {
  bool prepared = false, declared = false;
  ~scan_cursor() {
    if (declared) pg_close("cid1");
    if (prepared) pg_release("sid1");
  }
};

// Texts compare as texts (a missing one as empty).
bool same_text(const char *a, const char *b) {
  return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

bool same_number(double a, double b) {
  return compare_doubles(a, b, ALIGNMENT_TOLERANCE);
}

// Step D.8: the first attribute step at which tile t differs from the first
// tile f, 0 when they agree.
int32_t attribute_mismatch(const raster_header &f, const raster_header &t) {
  if (!same_text(f.format_version, t.format_version)) return 1;
  if (!same_text(f.data_source, t.data_source)) return 2;
  if (!same_text(f.created_by_module, t.created_by_module)) return 3;
  if (!same_text(f.created_by_module_comment, t.created_by_module_comment)) return 4;
  if (!same_text(f.last_modified_by_module, t.last_modified_by_module)) return 5;
  if (!same_text(f.last_modified_by_module_comment, t.last_modified_by_module_comment)) return 6;
  if (f.satellite_data != t.satellite_data) return 7;
  if (f.satellite_data) {
    if (!same_text(f.satellite_name, t.satellite_name)) return 8;
    if (f.satellite_channel != t.satellite_channel) return 9;
    if (f.satellite_data_calibrated != t.satellite_data_calibrated) return 10;
  }
  if (!same_text(f.description, t.description)) return 11;
  if (f.thematic != t.thematic) return 12;
  if (f.thematic) {
    if (!same_text(f.attribute_table, t.attribute_table)) return 14;
  } else if (!same_text(f.data_units, t.data_units)) {
    return 13;
  }
  if (f.data_type != t.data_type) return 15;
  if (f.data_bytes_per_pixel != t.data_bytes_per_pixel) return 16;
  if (f.no_data_value != t.no_data_value) return 17;
  if (f.geographically_corrected != t.geographically_corrected) return 18;
  if (f.projected != t.projected) return 19;
  if (!same_text(f.horizontal_datum, t.horizontal_datum)) return 20;
  if (f.elevation_above_datum != t.elevation_above_datum) return 21;
  if (f.elevation_above_datum && !same_text(f.vertical_datum, t.vertical_datum)) return 22;
  if (!same_number(f.x_axis_resolution, t.x_axis_resolution)) return 23;
  if (!same_number(f.y_axis_resolution, t.y_axis_resolution)) return 24;
  if (!same_number(f.x_axis_offset, t.x_axis_offset)) return 25;
  if (!same_number(f.y_axis_offset, t.y_axis_offset)) return 26;
  const int start[2][6] = {
      {f.start_year, f.start_month, f.start_day, f.start_hour, f.start_minute, f.start_second},
      {t.start_year, t.start_month, t.start_day, t.start_hour, t.start_minute, t.start_second}};
  for (int k = 0; k < 6; ++k)
    if (start[0][k] != start[1][k]) return 27 + k;
  const int stop[2][6] = {
      {f.stop_year, f.stop_month, f.stop_day, f.stop_hour, f.stop_minute, f.stop_second},
      {t.stop_year, t.stop_month, t.stop_day, t.stop_hour, t.stop_minute, t.stop_second}};
  for (int k = 0; k < 6; ++k)
    if (stop[0][k] != stop[1][k]) return 33 + k;
  if (f.number_of_color_tables != t.number_of_color_tables) return 39;
  for (int k = 0; k < ORVEN_RASTER_COLOR_TABLES; ++k)
    if (!same_text(f.*raster_color_table_descriptors[k], t.*raster_color_table_descriptors[k]))
      return 40 + k;
  for (int k = 0; k < ORVEN_RASTER_COLOR_TABLES; ++k)
    if (!same_text(f.*raster_color_table_files[k], t.*raster_color_table_files[k])) return 56 + k;
  return 0;
}

// Where the last tile of the scan lies.
struct previous_tile {
  int32_t column = 0, row = 0;
  double north = 0.0, south = 0.0, east = 0.0;
};

// Step D.7: tile t (row, column) against the previous tile; the step of a
// failed check, 0 when it fits.  Updates the plane's bands and columns and
// the previous tile.
int32_t align_tile(tile_plane *p, const raster_header &t, int32_t row, int32_t column,
                   previous_tile *prev) {
  if (row == prev->row) {
    if (!same_number(t.maximum_y_axis_coordinate, prev->north) ||
        !same_number(t.minimum_y_axis_coordinate, prev->south))
      return 66;
    if (prev->east > t.minimum_x_axis_coordinate &&
        !same_number(prev->east, t.minimum_x_axis_coordinate))
      return 67;  // tiles may not overlap
    if (column == prev->column + 1 && !same_number(prev->east, t.minimum_x_axis_coordinate))
      return 68;  // no gap between neighbours
    if (column + 1 > p->columns) p->columns = column + 1;
    prev->east = t.maximum_x_axis_coordinate;
  } else {
    if (t.maximum_y_axis_coordinate > prev->south &&
        !same_number(t.maximum_y_axis_coordinate, prev->south))
      return 69;
    if (row == prev->row + 1 && !same_number(prev->south, t.maximum_y_axis_coordinate)) return 70;
    p->bottom[row] = t.minimum_y_axis_coordinate;
    p->top[row] = t.maximum_y_axis_coordinate;
    if (column + 1 > p->columns) p->columns = column + 1;
    prev->north = t.maximum_y_axis_coordinate;
    prev->south = t.minimum_y_axis_coordinate;
    prev->east = t.maximum_x_axis_coordinate;
  }
  prev->column = column;
  prev->row = row;
  return 0;
}

// Step D.9: the tile's extent and data range merged into the plane's.
void merge_tile(const plane_fields &f, const raster_header &t) {
  if (t.minimum_x_axis_coordinate < *f.min_lon) *f.min_lon = t.minimum_x_axis_coordinate;
  if (t.minimum_y_axis_coordinate < *f.min_lat) *f.min_lat = t.minimum_y_axis_coordinate;
  if (t.maximum_x_axis_coordinate > *f.max_lon) *f.max_lon = t.maximum_x_axis_coordinate;
  if (t.maximum_y_axis_coordinate > *f.max_lat) *f.max_lat = t.maximum_y_axis_coordinate;
  if (t.minimum_data_value != t.no_data_value &&
      (t.minimum_data_value < *f.min_value || *f.min_value == t.no_data_value))
    *f.min_value = t.minimum_data_value;
  if (t.maximum_data_value != t.no_data_value &&
      (t.maximum_data_value > *f.max_value || *f.max_value == t.no_data_value))
    *f.max_value = t.maximum_data_value;
}

// What the scan was asked for.
struct scan_request {
  std::string pattern;
  bool assimilated = false;
  bool by_description = false;  // option 1
  const char *description = nullptr;
  int32_t code = 0;
  bool bracketed = false;
  char *layer = nullptr;
  int32_t *pg_code = nullptr;
};

// Step D.2: the tiles matching the pattern, fetched all at once.
Boolean fetch_tiles(const std::string &pattern, scan_cursor *cursor, pg_result_ptr *rows) {
  static const char SELECT[] =
      "select type, layer, product_id, tabname from product where layer ~ ? and status = 1 order "
      "by layer";
  if (!pg_prepare("sid1", SELECT)) {
    pg_report(512, SELECT, FUNCTION, 0, True);
    return False;
  }
  cursor->prepared = true;
  pg_params params;
  params.text_exact(pattern.data(), pattern.size());
  if (!pg_declare("cid1", "sid1", &params)) {
    pg_report(510, nullptr, FUNCTION, 0, True);
    return False;
  }
  cursor->declared = true;
  if (!pg_exec("fetch all from cid1", nullptr, rows)) {
    char text[160];
    snprintf(text, sizeof text, "%s product", ORVEN_schema);
    pg_report(507, text, FUNCTION, 0, True);
    return False;
  }
  cursor->declared = false;
  if (!pg_close("cid1")) {
    pg_report(511, nullptr, FUNCTION, 0, True);
    return False;
  }
  return True;
}

// The header paths of the fetched tiles, one statement for each product
// group table they are listed in (rather than a look-up for each tile).
// Tiles whose group row is missing are left out: their look-up by name
// then reports them.
Boolean tile_paths(const PGresult *rows, std::unordered_map<std::string, std::string> *paths) {
  std::unordered_map<std::string, std::string> ids;    // table -> "{id,id,...}"
  std::unordered_map<std::string, std::string> names;  // product id -> layer
  const int count = PQntuples(rows);
  for (int k = 0; k < count; ++k) {
    if (trimmed_text(PQgetvalue(rows, k, 0)) != "raster tile") continue;
    const std::string id = trimmed_text(PQgetvalue(rows, k, 2));
    const std::string table = trimmed_text(PQgetvalue(rows, k, 3));
    std::string &list = ids[table];
    list += (list.empty() ? "{" : ",") + id;
    names[id] = trimmed_text(PQgetvalue(rows, k, 1));
  }
  for (auto &entry : ids) {
    if (!pg_check_table_name(entry.first.c_str(), False, FUNCTION, 0)) return False;
    const std::string sql = "select product_id, header_pathname from " + entry.first +
                            " where product_id = any ( ?::integer[] )";
    pg_params params;
    entry.second += "}";
    params.text(entry.second.c_str());
    pg_result_ptr result;
    if (!pg_exec(sql.c_str(), &params, &result)) {
      char text[160];
      snprintf(text, sizeof text, "%s %s", ORVEN_schema, entry.first.c_str());
      pg_report(507, text, FUNCTION, 0, True);
      return False;
    }
    for (int k = 0; result && k < PQntuples(result.get()); ++k) {
      auto name = names.find(trimmed_text(PQgetvalue(result.get(), k, 0)));
      if (name != names.end())
        (*paths)[name->second] = trimmed_text(PQgetvalue(result.get(), k, 1));
    }
  }
  return True;
}

// A tile's header by the path the scan found, or else by its name.
Boolean read_tile_header(const tile_plane &p, const char *name, raster_header *h) {
  char path[ORVEN_PATH_SIZE];
  auto known = p.paths.find(name);
  if (known != p.paths.end() && known->second.size() < sizeof path) {
    snprintf(path, sizeof path, "%s", known->second.c_str());
  } else {
    char layer[ORVEN_NAME_SIZE];
    snprintf(layer, sizeof layer, "%s", name);
    if (!get_GIS_file(layer, path)) return False;
  }
  return read_raster_header(path, h);
}

// Steps D.1 to D.10 for plane `index`.
Boolean scan_catalogue(int index, const scan_request &request) {
  tile_plane *p = &planes[index];
  const plane_fields f = fields_of(index);
  // Step 1: the plane's tiles released
  if (!release_plane(p)) return fail_all();
  if (request.by_description) request.layer[0] = '\0';
  // Step 2: the tile rows of the pattern and their paths
  scan_cursor cursor;
  pg_result_ptr rows;
  if (!fetch_tiles(request.pattern, &cursor, &rows)) return fail_all();
  if (!tile_paths(rows.get(), &p->paths)) return fail_all();
  header_holder first, other;
  previous_tile prev;
  const int count = PQntuples(rows.get());
  for (int k = 0; k < count; ++k) {
    // Step 3: only raster tiles
    std::string type = trimmed_text(PQgetvalue(rows.get(), k, 0));
    std::string name = trimmed_text(PQgetvalue(rows.get(), k, 1));
    if (type != "raster tile") {
      report_failure_format(0, FUNCTION, 0, "Unexpected layer type encountered for layer \"%s\"",
                            name.c_str());
      continue;
    }
    // Step 4: the tile's numbers from its name
    tile_number number;
    const int32_t step = tile_numbers(name, request.assimilated, &number);
    if (step > 0) return fatal(step);
    if (step < 0) continue;
    // Step 5 and 6: the first tile's header sets the product's attributes
    if (first.h == nullptr) {
      first.h = new_header();
      if (first.h == nullptr) {
        report_failure(300, "header", FUNCTION, 1);
        return fail_all();
      }
      if (!read_tile_header(*p, name.c_str(), first.h)) return fail_all();
      const raster_header &t = *first.h;
      *f.min_lon = t.minimum_x_axis_coordinate;
      *f.max_lon = t.maximum_x_axis_coordinate;
      *f.min_lat = t.minimum_y_axis_coordinate;
      *f.max_lat = t.maximum_y_axis_coordinate;
      *f.min_value = t.minimum_data_value;
      *f.max_value = t.maximum_data_value;
      if (request.by_description) {
        snprintf(f.tiles_name, DISPLAY_TILES_NAME_SIZE, "%s", request.description);
        snprintf(request.layer, ORVEN_NAME_SIZE, "%s", name.c_str());
        if (request.pg_code != nullptr) *request.pg_code = request.bracketed ? 1099 : request.code;
      }
      p->bottom[number.row] = t.minimum_y_axis_coordinate;
      p->top[number.row] = t.maximum_y_axis_coordinate;
      p->columns = number.column + 1;
      p->ndv = t.no_data_value;
      p->x_res = t.x_axis_resolution;
      prev.column = number.column;
      prev.row = number.row;
      prev.north = t.maximum_y_axis_coordinate;
      prev.south = t.minimum_y_axis_coordinate;
      prev.east = t.maximum_x_axis_coordinate;
      continue;
    }
    // Step 7: the header of each further tile
    free_header(other.h);
    other.h = new_header();
    if (other.h == nullptr) {
      report_failure(300, "header", FUNCTION, 2);
      return fail_all();
    }
    if (!read_tile_header(*p, name.c_str(), other.h)) return fail_all();
    const int32_t misaligned = align_tile(p, *other.h, number.row, number.column, &prev);
    if (misaligned != 0) {
      report_failure_format(-1, FUNCTION, misaligned,
                            "Tile \"%s\" does not align with other tiles in row", name.c_str());
      return fail_all();
    }
    // Step 8: every tile has the first tile's attributes
    const int32_t mismatch = attribute_mismatch(*first.h, *other.h);
    if (mismatch != 0) {
      report_failure_format(-1, FUNCTION, mismatch, "Tile \"%s\" has mismatched attributes",
                            name.c_str());
      return fail_all();
    }
    // Step 9: the tile's extent merged into the plane's
    merge_tile(f, *other.h);
  }
  // Step 10: the statement released
  cursor.prepared = false;
  pg_release("sid1");
  return True;
}

// ---------------------------------------------------------------------------
// Step E: row requests
// ---------------------------------------------------------------------------

// Step E.3: opens the tiles of tile row `band` named after the plane's layer.
Boolean open_band(int index, int32_t band) {
  tile_plane *p = &planes[index];
  const plane_fields f = fields_of(index);
  // The layer name is edited on a copy: the plane's own name stays as set.
  char name[ORVEN_NAME_SIZE];
  snprintf(name, sizeof name, "%s", f.layer);
  const int64_t row_at = tile_row_digits(name);
  if (row_at < 0) return fatal(3);
  char digits[24];
  snprintf(digits, sizeof digits, "%03ld", static_cast<long>(band));
  memcpy(name + row_at, digits, 3);
  for (int32_t c = 0; c < p->columns; ++c) {
    snprintf(digits, sizeof digits, "%03ld", static_cast<long>(c));
    memcpy(name + row_at + 4, digits, 3);
    // a tile the scan found is valid; any other is looked up by name, and
    // one missing from the catalogue stays no data
    if (p->paths.count(name) == 0) {
      int32_t code = -1;
      if (!get_layer_code(name, &code)) return fail_all();
      if (code == -1) continue;
    }
    try {
      p->header.reserve(p->header.size() + 1);
    } catch (const std::bad_alloc &) {
      report_failure(300, "headers array", FUNCTION, p->header.empty() ? 1 : 2);
      return fail_all();
    }
    raster_header *h = new_header();
    if (h == nullptr) {
      report_failure(300, "header", FUNCTION, p->header.empty() ? 1 : 2);
      return fail_all();
    }
    p->header.push_back(h);
    if (!read_tile_header(*p, name, h)) return fail_all();
    if (!open_raster_file(RASTER_OPEN_READ, h)) return fail_all();
    p->available = 1;
  }
  return True;
}

Boolean row_request(int index, double lat, double **data) {
  tile_plane *p = &planes[index];
  const plane_fields f = fields_of(index);
  // Steps 1 to 3: the band of the latitude, its tiles open
  if (!(p->available && p->last_bottom < lat && lat <= p->last_top)) {
    if (!close_tiles(p)) return fail_all();
    p->last_bottom = DBL_MAX;
    p->last_top = -DBL_MAX;
    for (int32_t r = 0; r < TILE_BANDS; ++r) {
      if (p->bottom[r] < lat && lat <= p->top[r]) {
        p->last_bottom = p->bottom[r];
        p->last_top = p->top[r];
        if (!open_band(index, r)) return False;
        break;
      }
    }
  }
  // Step 4: the row buffer, once per plane
  if (p->datai.empty()) {
    p->min_x = *f.min_lon;
    const double width = p->x_res > 0.0 ? (*f.max_lon - *f.min_lon) / p->x_res + 0.5 : 0.0;
    p->pixels = width >= 1.0 ? static_cast<int64_t>(width) : 0;
    try {
      // never empty, so a product without columns still lends a buffer
      p->datai.resize(static_cast<size_t>(p->pixels > 0 ? p->pixels : 1));
    } catch (const std::bad_alloc &) {
      report_failure(300, "data", FUNCTION, 0);
      return fail_all();
    }
  }
  // Step 5: the row starts as no data
  std::fill(p->datai.begin(), p->datai.end(), p->ndv);
  // Step 6: the row of each open tile at its place
  if (!p->header.empty()) {
    raster_header *first = p->header.front();
    const int32_t row = y_to_row(lat, first);
    if (row < 0 || row >= first->number_of_rows) return fatal(67);
    for (raster_header *h : p->header) {
      if (!read_raster_file(row, h)) return fail_all();
      const double offset = (column_to_x(0, h) - p->min_x) / p->x_res;
      place_tile_row(h->data, h->number_of_columns, static_cast<int64_t>(std::trunc(offset)),
                     p->datai.data(), p->pixels);
    }
  }
  // Step 7: the row handed out
  *data = p->datai.data();
  return True;
}

}  // namespace

std::string escape_pattern(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

int32_t tile_numbers(const std::string &name, bool assimilated, tile_number *number) {
  const int64_t n = static_cast<int64_t>(name.size());
  int64_t c_at, r_at;
  int32_t steps;
  if (n >= 2 && name.compare(static_cast<size_t>(n - 2), 2, "AP") == 0) {
    if (!assimilated) return -1;
    c_at = n - 6, r_at = n - 10, steps = 58;
  } else if (n >= 1 && name[static_cast<size_t>(n - 1)] == 'A') {
    if (!assimilated) return -1;
    c_at = n - 5, r_at = n - 9, steps = 55;
  } else if (n >= 1 && name[static_cast<size_t>(n - 1)] == 'P') {
    c_at = n - 5, r_at = n - 9, steps = 61;
  } else {
    c_at = n - 4, r_at = n - 8, steps = 64;
  }
  if (c_at < 0 || name[static_cast<size_t>(c_at)] != 'C') return -1;
  std::string column = name.substr(static_cast<size_t>(c_at + 1), 3);
  uint32_t value = 0;
  if (column.size() != 3 || orven_atoul(&column[0], &value) != ORVEN_NUMBER_VALID ||
      value >= TILE_BANDS)
    return steps;
  number->column = static_cast<int32_t>(value);
  if (r_at < 0 || name[static_cast<size_t>(r_at)] != 'R') return steps + 1;
  std::string row = name.substr(static_cast<size_t>(r_at + 1), 3);
  if (orven_atoul(&row[0], &value) != ORVEN_NUMBER_VALID || value >= TILE_BANDS) return steps + 2;
  number->row = static_cast<int32_t>(value);
  return 0;
}

int64_t tile_row_digits(const char *name) {
  const int64_t n = static_cast<int64_t>(strlen(name));
  int64_t at = n - 7;
  if (n >= 1 && name[n - 1] == 'A') --at;
  if (n >= 1 && name[n - 1] == 'P') --at;
  if (n >= 2 && name[n - 2] == 'A') --at;
  if (at < 0 || at + 7 > n) return -1;
  return at;
}

int32_t tile_name_pattern(char *layer, std::string *pattern, bool *assimilated) {
  left_justify(layer);
  NULL_terminate(layer);
  const std::string name = layer;
  const int64_t n = static_cast<int64_t>(name.size());
  if (n > 64) return 1;
  const bool ends_a = n >= 1 && name.back() == 'A';
  const bool ends_p = n >= 1 && name.back() == 'P';
  const bool ends_ap = n >= 2 && name.compare(static_cast<size_t>(n - 2), 2, "AP") == 0;
  int64_t stem = n - 8;
  if (ends_a) --stem;
  if (ends_p) --stem;
  if (n >= 2 && name[static_cast<size_t>(n - 2)] == 'A') --stem;
  // a name too short to hold "R", "C" and their digits names no tile
  if (stem < 1) return 1;
  *pattern = "^" + escape_pattern(name.substr(0, static_cast<size_t>(stem))) + ".*";
  if (ends_a) *pattern += "A";
  if (ends_ap) *pattern += "AP";
  if (ends_p && !ends_ap) *pattern += "P";
  *assimilated = ends_a || ends_ap;
  return 0;
}

void place_tile_row(const double *values, int32_t count, int64_t start, double *row,
                    int64_t pixels) {
  int64_t first = start < 0 ? -start : 0;
  int64_t last = static_cast<int64_t>(count);
  if (start + last > pixels) last = pixels - start;
  for (int64_t k = first; k < last; ++k) row[start + k] = values[k];
}

Boolean tile_disp_mgr(char option, Widget widget, char *name, char *layer, char mode, double lat,
                      int32_t *pg_code, double **data) {
  if (never) {
    for (tile_plane &p : planes) release_plane(&p);
    never = 0;
  }
  // Option -2: every plane's tiles and row buffer released
  if (option == -2) {
    Boolean closed = True;
    for (tile_plane &p : planes) {
      std::vector<double>().swap(p.datai);
      if (!close_tiles(&p)) closed = False;
    }
    return closed;
  }
  if (mode < 1 || mode > PLANES) return fatal(0);
  const int index = mode - 1;
  // Option -1: the plane closed
  if (option == -1) return release_plane(&planes[index]) ? True : fail_all();
  if (option == 0) {
    if (layer == nullptr) return fatal(1);
    scan_request request;
    const int32_t step = tile_name_pattern(layer, &request.pattern, &request.assimilated);
    if (step != 0) return fatal(step);
    return scan_catalogue(index, request);
  }
  if (option == 1) {
    if (layer == nullptr) return fatal(1);
    layer[0] = '\0';
    scan_request request;
    request.by_description = true;
    request.layer = layer;
    request.pg_code = pg_code;
    std::string kept;
    tile_description parsed;
    if (!describe_tiles(widget, name, &kept, &parsed)) return fail_all();
    request.pattern = parsed.pattern;
    request.assimilated = parsed.assimilated;
    request.code = parsed.code;
    request.bracketed = parsed.bracketed;
    request.description = kept.c_str();
    return scan_catalogue(index, request);
  }
  if (data == nullptr) return fatal(0);
  return row_request(index, lat, data);
}
