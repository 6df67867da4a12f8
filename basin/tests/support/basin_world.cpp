/*
 * Builds the files and database rows that a basin test runs on, then opens and closes the engine
 * over them. Cell vectors, row after row, pass through a header record into a raster file, and
 * rings pass through a vector header into an outline layer. BasinWorld writes both kinds into its
 * data files and registers them in the catalogue, so that open_required can find them by name. The
 * helpers report trouble as test failures instead of returning it. A test calls write_world before
 * open_required, and TearDown closes the engine's layers before the widgets and the catalogue go.
 */
#include "basin_world.h"

#include <fcntl.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace basin_test {

namespace {

// Gives the header records heap strings of their own, as write_raster releases a path with free.
// Null stays null, which leaves a field unset.
char *dup(const char *text) {
  return text ? strdup(text) : nullptr;
}

// Cuts at the last ".hdr", so "a/b.hdr" gives "a/b" and the data files land beside the header. A
// path without it comes back whole.
std::string stem_of(const std::string &header_path) {
  size_t dot = header_path.rfind(".hdr");
  return dot == std::string::npos ? header_path : header_path.substr(0, dot);
}

// Constant dates keep the written headers the same whatever day the tests run.
void fixed_dates(raster_header *h) {
  h->created_year = h->last_modified_year = h->start_year = h->stop_year = 2020;
  h->created_month = h->last_modified_month = h->start_month = h->stop_month = 6;
  h->created_day = h->last_modified_day = h->start_day = h->stop_day = 1;
}

}  // namespace

// The values follow raster_kind's field order; the last four are data type, bytes per pixel,
// no-data value and thematic flag. These constants get external linkage from the extern
// declaration in the header, which a const at namespace scope would otherwise lack.
const raster_kind FLOW_KIND = {"Flat-area-routed flow directions",
                               "Cardinal directions",
                               "plainrun",
                               "plainrun",
                               "direction",
                               0,
                               1,
                               255,
                               1};
const raster_kind DEM_KIND = {
    "Depression-filled elevations", "Meters", "demfill", "demfill", nullptr, -1, 2, -32768, 0};
// The no-data value has 15 digits, which a double holds exactly, so the equality test in
// write_raster finds it.
const raster_kind ACCUMULATION_KIND = {"Flow accumulations",
                                       "Square kilometers",
                                       "plainrun",
                                       "plainrun",
                                       nullptr,
                                       1,
                                       8,
                                       -999999999999999.0,
                                       0};
const raster_kind SLOPE_KIND = {"Slopes", "Percent", "demslope", "demslope", nullptr,
                                -1,       2,         -32768,     0};
const raster_kind ASPECT_KIND = {
    "Aspects", "Clockwise degrees from north", "demslope", "demslope", nullptr, -1, 2, -32768, 0};
// No data is 0 here, so a cell that write_basin_layer leaves at 0 belongs to no basin and 0 cannot
// serve as a basin identifier.
const raster_kind BASIN_RASTER_KIND = {"Hydrologic basins",
                                       "Hydrologic basin object identifier",
                                       "QUENDA",
                                       "QUENDA",
                                       nullptr,
                                       -1,
                                       2,
                                       0,
                                       0};

// With no_data 255 the row "1 n 3" gives 1, 255, 3. Row lengths are not checked here; write_raster
// compares only the total with rows times columns. An item that is not a number becomes 0, as
// strtod returns.
std::vector<double> grid_values(const std::vector<std::string> &rows, double no_data) {
  std::vector<double> values;
  for (const std::string &row : rows) {
    std::istringstream in(row);
    std::string item;
    while (in >> item) values.push_back(item == "n" ? no_data : strtod(item.c_str(), nullptr));
  }
  return values;
}

void fill_raster_header(raster_header *h, const world_grid &grid, const raster_kind &kind) {
  // The callers pass a record straight off the stack, so it is zeroed before anything reads or
  // sets its pointers.
  memset(h, 0, sizeof *h);
  init_raster_header(h);
  fixed_dates(h);
  h->data_source = dup("basin test world");
  h->created_by_module = dup(kind.created_by);
  h->last_modified_by_module = dup(kind.last_modified_by);
  h->description = dup(kind.description);
  h->data_units = dup(kind.units);
  h->attribute_table = dup(kind.attribute_table);
  h->thematic = kind.thematic;
  h->data_type = kind.data_type;
  h->data_bytes_per_pixel = kind.bytes;
  h->no_data_value = kind.no_data;
  raster_geographic_grid(h, grid.rows, grid.columns, grid.west, grid.north, grid.resolution);
}

// Writes the data file first, then the header, and compresses last, since that step works on the
// finished pair. A failed ASSERT returns from this function only: the caller runs on and still has
// to free the header.
void write_raster(const std::string &header_path, raster_header *h,
                  const std::vector<double> &cells, bool compress) {
  const std::string stem = stem_of(header_path);
  // The record may already hold a path; freeing null does nothing, so a fresh record passes too.
  free(h->data_file_pathname);
  h->data_file_pathname = dup((stem + ".dat").c_str());
  // Widened before the multiplication, so a large grid does not overflow 32 bits.
  const int64_t count = static_cast<int64_t>(h->number_of_rows) * h->number_of_columns;
  ASSERT_EQ(static_cast<int64_t>(cells.size()), count) << header_path;
  // The bounds start reversed so that the first real value replaces both. Cells 3, -32768, 7 with
  // no data -32768 give the range 3 to 7.
  double low = DBL_MAX, high = -DBL_MAX;
  for (double v : cells) {
    if (v == h->no_data_value) continue;
    if (v < low) low = v;
    if (v > high) high = v;
  }
  h->minimum_data_value = low;
  h->maximum_data_value = high;
  // Still reversed means that no cell held data; both ends then take the no-data value instead of
  // the DBL_MAX starting values.
  if (low > high) h->minimum_data_value = h->maximum_data_value = h->no_data_value;
  ASSERT_TRUE(open_raster_file(RASTER_OPEN_CREATE, h)) << header_path;
  // The record's data buffer holds one row at a time: it is refilled and written before the next
  // row.
  for (int32_t r = 0; r < h->number_of_rows; ++r) {
    for (int32_t c = 0; c < h->number_of_columns; ++c)
      h->data[c] = cells[static_cast<size_t>(r) * h->number_of_columns + c];
    ASSERT_TRUE(write_raster_file(r, h)) << header_path << " row " << r;
  }
  ASSERT_TRUE(close_raster_file(h));
  // header_path is const, and the calls below take a writable buffer, so they get a copy.
  std::string path = header_path;
  ASSERT_TRUE(write_raster_header(&path[0], h)) << header_path;
  if (compress) {
    setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
    ASSERT_TRUE(compress_raster_file(&path[0], h)) << header_path;
    // Without this check a test meant for a compressed layer could run on a plain one and still
    // pass.
    ASSERT_EQ(h->compressed, 1) << header_path << " did not compress";
  }
}

void write_grid(const std::string &header_path, const world_grid &grid, const raster_kind &kind,
                const std::vector<double> &cells, bool compress) {
  raster_header h;
  fill_raster_header(&h, grid, kind);
  write_raster(header_path, &h, cells, compress);
  // Reached even when write_raster stops at a failed ASSERT, so the strings duplicated for the
  // header are released either way.
  free_raster_header(&h);
}

// Both corners are inclusive, hence the + 1 on the east and south edges. On a grid at (-100, 40)
// with 0.01-degree cells, rows and columns 1 to 10 span -99.99 to -99.89 and 39.89 to 39.99.
std::vector<double> cell_box(const world_grid &grid, int32_t r0, int32_t c0, int32_t r1,
                             int32_t c1) {
  const double west = grid.west + c0 * grid.resolution;
  const double east = grid.west + (c1 + 1) * grid.resolution;
  const double north = grid.north - r0 * grid.resolution;
  const double south = grid.north - (r1 + 1) * grid.resolution;
  // Clockwise from the north-west corner.
  return {west, north, east, north, east, south, west, south, west, north};
}

// An object's rings are written before its record, because the record refers to them by the
// offsets that write_string hands back. Each object needs at least one ring, or its bounds would
// stay at their reversed starting values. The layer header goes out last.
void write_area_layer(const std::string &header_path, const area_layer_kind &kind,
                      const std::vector<area_object> &objects) {
  const std::string stem = stem_of(header_path);
  vector_header h;
  memset(&h, 0, sizeof h);
  init_vector_header(&h);
  h.format_version = dup("KARVEL ORV/EN vector file v1.0");
  h.data_source = dup(kind.data_source);
  h.created_by_module = dup(kind.created_by);
  h.last_modified_by_module = dup(kind.last_modified_by);
  h.last_modified_by_module_comment = dup(kind.last_modified_comment);
  h.created_year = h.last_modified_year = h.start_year = h.stop_year = 2020;
  h.created_month = h.last_modified_month = h.start_month = h.stop_month = 6;
  h.created_day = h.last_modified_day = h.start_day = h.stop_day = 1;
  h.description = dup(kind.description);
  h.object_type = VECTOR_AREA;
  h.arc_file = 0;
  h.object_file = 1;
  h.object_attribute_table = dup(kind.object_attribute_table);
  h.object_file_pathname = dup((stem + ".obj").c_str());
  h.string_file_pathname = dup((stem + ".str").c_str());
  h.geographically_corrected = 1;
  h.projected = 0;
  h.horizontal_datum = dup("WGS84");
  h.horizontal_precision = 0.01;
  h.next_arc_identifier = 1;
  h.next_object_identifier = 1;
  h.layer_color_red = 100;
  h.layer_color_green = 255;
  // An empty layer spans the globe; objects narrow it below.
  h.minimum_x_axis_coordinate = -180;
  h.maximum_x_axis_coordinate = 180;
  h.minimum_y_axis_coordinate = -90;
  h.maximum_y_axis_coordinate = 90;
  ASSERT_TRUE(open_vector_file(VECTOR_OPEN_CREATE, &h)) << header_path;
  bool first = true;
  for (const area_object &object : objects) {
    std::vector<uint32_t> offsets;
    std::vector<int32_t> counts;
    double west = DBL_MAX, east = -DBL_MAX, south = DBL_MAX, north = -DBL_MAX;
    for (const std::vector<double> &ring : object.rings) {
      std::vector<double> copy(ring);
      h.string_vertices = copy.data();
      // The vector holds x, y pairs, so a cell_box ring of 10 numbers counts as 5 vertices, the
      // closing one included.
      h.string_number_of_vertices = static_cast<int32_t>(copy.size() / 2);
      uint32_t offset = 0;
      ASSERT_TRUE(write_string(&h, &offset)) << header_path;
      // The buffer belongs to the local copy, which dies at the end of this pass; the header must
      // not keep pointing at it.
      h.string_vertices = nullptr;
      offsets.push_back(offset);
      counts.push_back(static_cast<int32_t>(ring.size() / 2));
      for (size_t i = 0; i + 1 < ring.size(); i += 2) {
        west = std::min(west, ring[i]);
        east = std::max(east, ring[i]);
        south = std::min(south, ring[i + 1]);
        north = std::max(north, ring[i + 1]);
      }
    }
    // Widening can never shrink the globe-wide extent set above, so without this step the layer
    // would claim the whole globe. Objects marked deleted count towards the extent as well.
    if (first) {
      // The writer widens the layer extent: start it at the first object.
      h.minimum_x_axis_coordinate = west;
      h.maximum_x_axis_coordinate = east;
      h.minimum_y_axis_coordinate = south;
      h.maximum_y_axis_coordinate = north;
      first = false;
    }
    // The record only borrows the vectors' arrays, so it is not freed, and they must live until
    // write_object_header returns.
    vector_object_header o;
    memset(&o, 0, sizeof o);
    o.status_flag = object.status;
    o.object_identifier = object.id;
    o.minimum_x_axis_coordinate = west;
    o.maximum_x_axis_coordinate = east;
    o.minimum_y_axis_coordinate = south;
    o.maximum_y_axis_coordinate = north;
    o.number_of_vertices_strings = static_cast<int32_t>(offsets.size());
    o.vector_string_offset = offsets.data();
    o.number_of_string_vertices = counts.data();
    // Declared outside the if because the record points at it until it is written. The 0 fills the
    // slot without naming a basin downstream.
    uint32_t below = 0;
    if (object.link_slot) {
      o.number_of_below_objects = 1;
      o.below_object_identifier = &below;
    }
    ASSERT_TRUE(write_object_header(&o, &h)) << header_path;
  }
  ASSERT_TRUE(close_vector_file(&h));
  // Written after the objects, so that it carries the extent as their writing left it.
  ASSERT_TRUE(write_vector_header(header_path.c_str(), &h)) << header_path;
  free_vector_header(&h);
}

}  // namespace basin_test

// ---------------------------------------------------------------------------
// The registered world
// ---------------------------------------------------------------------------

#include <X11/StringDefs.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <dirent.h>

#include "basin_internal.h"
#include "basin_save_files.h"
#include "pg_access.h"
#include "x_fixture.h"

namespace basin_test {

const char WORLD_RFC_LAYER[] = "rfc_boundaries";
// Must equal the name that write_world inserts for object 5, which is how the RFC's outline is
// tied to it.
const char WORLD_RFC_NAME[] = "ABRFC";
const char WORLD_DEM[] = "world_dem";
const char WORLD_FLOW[] = "world_flow";
const char WORLD_ACCUMULATION[] = "world_accumulation";
const char WORLD_SLOPE[] = "world_slope";
const char WORLD_ASPECT[] = "world_aspect";

void BasinWorld::SetUp() {
  orven_test::CatalogueTest::SetUp();
  // A skipped or failed base set-up leaves top_ null, and TearDown, which still runs, then leaves
  // the widgets and the engine alone.
  if (IsSkipped() || HasFatalFailure()) return;
  if (orven_test::x_application() == nullptr) GTEST_SKIP() << "no X display";
  top_ = XtVaAppCreateShell("basin_world_top", "BasinWorld", topLevelShellWidgetClass,
                            orven_test::x_display(), XmNwidth, 400, XmNheight, 300, NULL);
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top_, NULL);
  drawing_area_ = XtVaCreateManagedWidget("map", xmDrawingAreaWidgetClass, form, XmNwidth, 300,
                                          XmNheight, 200, NULL);
  status_ = XtVaCreateManagedWidget("status", xmLabelWidgetClass, form, XmNtopAttachment,
                                    XmATTACH_WIDGET, XmNtopWidget, drawing_area_, NULL);
  XtRealizeWidget(top_);
  orven_test::pump_events();
  manage_cursors(0, nullptr);
  setenv("ORVEN_SCRATCH_PATH", work_.path().c_str(), 1);
}

// The layers are closed while the widgets still exist, and the application's global widget
// pointers are cleared before the widgets are destroyed, so nothing is left pointing at them. The
// base fixture goes last because close_all still sends SQL.
void BasinWorld::TearDown() {
  if (top_ != nullptr) {
    close_all();
    manage_cursors(0, nullptr);
    user_msg.parent = user_msg.status_label = nullptr;
    displa.drawing_area = nullptr;
    XtDestroyWidget(top_);
    top_ = nullptr;
    orven_test::pump_events();
  }
  unsetenv("ORVEN_SCRATCH_PATH");
  orven_test::CatalogueTest::TearDown();
}

std::vector<double> BasinWorld::flow_cells() const {
  // Everything drains south, the last row east, out of the grid's
  // south-east corner.
  std::vector<double> cells;
  // The conditional binds more loosely than the ||, so both tests choose south. In the 12 x 14
  // grid rows 0 to 10 go south, row 11 goes east in columns 0 to 12, and cell (11, 13) goes south
  // off the grid.
  for (int32_t r = 0; r < grid_.rows; ++r)
    for (int32_t c = 0; c < grid_.columns; ++c)
      cells.push_back(r < grid_.rows - 1 || c == grid_.columns - 1 ? FLOW_SOUTH : FLOW_EAST);
  return cells;
}

// Falls by 10 per row and 1 per column, in step with flow_cells: 300 at the north-west corner, 300
// - 110 - 13 = 177 at the south-east.
std::vector<double> BasinWorld::dem_cells() const {
  std::vector<double> cells;
  for (int32_t r = 0; r < grid_.rows; ++r)
    for (int32_t c = 0; c < grid_.columns; ++c) cells.push_back(300 - 10 * r - c);
  return cells;
}

// Runs through 1 to 7, so it never meets the no-data value; cell (3, 5) gets 1 + 8 % 7 = 2.
std::vector<double> BasinWorld::slope_cells() const {
  std::vector<double> cells;
  for (int32_t r = 0; r < grid_.rows; ++r)
    for (int32_t c = 0; c < grid_.columns; ++c) cells.push_back(1 + (r + c) % 7);
  return cells;
}

// 180 degrees clockwise from north is south, the way the rows above the last drain.
std::vector<double> BasinWorld::aspect_cells() const {
  std::vector<double> cells;
  for (int32_t r = 0; r < grid_.rows; ++r)
    for (int32_t c = 0; c < grid_.columns; ++c) cells.push_back(180);
  return cells;
}

// Depends on the row alone, 0.5 in row 0 up to 6 in row 11; it is a formula and is not summed
// along flow_cells.
std::vector<double> BasinWorld::accumulation_cells() const {
  std::vector<double> cells;
  for (int32_t r = 0; r < grid_.rows; ++r)
    for (int32_t c = 0; c < grid_.columns; ++c) cells.push_back(0.5 * (r + 1));
  return cells;
}

std::string BasinWorld::write_layer(const std::string &layer, const std::string &registered) {
  struct world_layer {
    const char *name;
    int32_t group;
    const raster_kind *kind;
    std::vector<double> cells;
  } layers[] = {
      {WORLD_DEM, 203, &DEM_KIND, dem_cells()},
      {WORLD_FLOW, 204, &FLOW_KIND, flow_cells()},
      {WORLD_ACCUMULATION, 206, &ACCUMULATION_KIND, accumulation_cells()},
      {WORLD_SLOPE, 0, &SLOPE_KIND, slope_cells()},
      {WORLD_ASPECT, 0, &ASPECT_KIND, aspect_cells()},
  };
  for (world_layer &l : layers) {
    if (layer != l.name) continue;
    // The registered name also names the files, so one layer can be written twice under two names
    // without overwriting itself.
    const std::string name = registered.empty() ? layer : registered;
    std::string path = data_file(name + ".hdr");
    raster_header h;
    fill_raster_header(&h, grid_, *l.kind);
    // Runs after the header is filled and before the write, so the data range comes from the
    // changed cells. It is given the world's layer name, not the registered one.
    if (tweak_) tweak_(l.name, &h, &l.cells);
    write_raster(path, &h, l.cells);
    free_raster_header(&h);
    // EXPECT, not ASSERT, since an ASSERT cannot return from a function that yields a value.
    EXPECT_GT(register_layer(l.group, name, path), 0) << name;
    return path;
  }
  ADD_FAILURE() << "no world layer " << layer;
  return std::string();
}

void BasinWorld::write_world() {
  for (const char *layer : {WORLD_DEM, WORLD_FLOW, WORLD_ACCUMULATION, WORLD_SLOPE, WORLD_ASPECT})
    write_layer(layer);

  // The RFC: one object over rows and columns 1 to 10, its name in its
  // attribute table.
  exec("create table " + schema() +
       ".rfc_names (obj_status_flag smallint, obj_identifier integer, name character(64))");
  // Identifiers 5 and 6 match the two objects written below, which share the edge between columns
  // 10 and 11.
  exec("insert into " + schema() + ".rfc_names values (0, 5, 'ABRFC'), (0, 6, 'WGRFC')");
  std::string rfc = data_file("rfc_boundaries.hdr");
  write_area_layer(
      rfc,
      {"River forecast centre boundaries", "rfcmake", "rfcmake", "rfc_names", "basin test world",
       nullptr},
      {{5, 0, {cell_box(grid_, 1, 1, 10, 10)}}, {6, 0, {cell_box(grid_, 1, 11, 3, 12)}}});
  ASSERT_GT(register_layer(1, WORLD_RFC_LAYER, rfc), 0);
}

bool BasinWorld::open_required(std::string *out, const std::map<std::string, std::string> &names) {
  // The map is keyed by the world's own name: {WORLD_DEM, "other"} opens "other" as the DEM, and
  // names not in the map stay as they are.
  auto name = [&](const char *layer) {
    auto found = names.find(layer);
    return found == names.end() ? std::string(layer) : found->second;
  };
  std::string rfc = name(WORLD_RFC_NAME), rfcs = name(WORLD_RFC_LAYER), dem = name(WORLD_DEM),
              flow = name(WORLD_FLOW), accumulation = name(WORLD_ACCUMULATION),
              slope = name(WORLD_SLOPE), aspect = name(WORLD_ASPECT);
  std::string database_text = database_name(), schema_text = schema();
  manage_cursors(0, nullptr);
  orven_test::StdoutCapture capture;
  bool ok = open_required_layers(&rfc[0], &rfcs[0], &dem[0], &flow[0], &accumulation[0], &slope[0],
                                 &aspect[0], &database_text[0], &schema_text[0], top_,
                                 drawing_area_, status_);
  std::string text = capture.stop();
  if (out != nullptr) *out = text;
  return ok;
}

// The insert names no columns, so the order of the list must match the table's: 36 values here,
// and 17 more from zones_and_terrain for the newer 53 columns. Fields are pasted in as SQL, so
// text brings its own quotes. A select, unlike a values list, can take the FROM clause that turns
// one row into many.
std::string insert_basin_row(const basin_row &row, const std::string &table) {
  // Built from the identifier's expression: id "7" gives 'B7', and id "i" gives a different name
  // for each row of a series.
  const std::string name = row.name.empty() ? "'B' || " + row.id : row.name;
  const std::string ch5_id = row.ch5_id.empty() ? "'C' || " + row.id : row.ch5_id;
  std::string values;
  for (const std::string *value : {&row.status,
                                   &row.id,
                                   &name,
                                   &row.min_x,
                                   &row.max_x,
                                   &row.min_y,
                                   &row.max_y,
                                   &row.rfc,
                                   &row.huc,
                                   &row.cwa,
                                   &row.forecast_group,
                                   &ch5_id,
                                   &row.type,
                                   &row.description,
                                   &row.attribute,
                                   &row.time_stamp,
                                   &row.version,
                                   &row.flow_layer,
                                   &row.x_resolution,
                                   &row.y_resolution,
                                   &row.rivers,
                                   &row.rivers_precision,
                                   &row.user_lat,
                                   &row.user_lng,
                                   &row.lat,
                                   &row.lng,
                                   &row.adjustment,
                                   &row.down,
                                   &row.ror,
                                   &row.ror_elevation,
                                   &row.includes_nca,
                                   &row.local_nca,
                                   &row.local_area,
                                   &row.total_area,
                                   &row.stream_id,
                                   &row.boundary}) {
    if (!values.empty()) values += ", ";
    values += *value;
  }
  if (!row.older_table) values += ", " + row.zones_and_terrain;
  std::string sql = "insert into " + table + " select " + values;
  if (!row.from.empty()) sql += " from " + row.from;
  return sql;
}

// The identifier is the series variable itself, so 32760 inserts two rows, 32760 and 32761, and a
// start above 32761 inserts none.
std::string insert_identifiers_from(int32_t first) {
  basin_row every;
  every.id = "i";
  every.ch5_id = "i::text";
  every.includes_nca = "'n'";
  every.from = "generate_series(" + std::to_string(first) + ", 32761) i";
  return insert_basin_row(every);
}

void BasinWorld::close_all() {
  orven_test::StdoutCapture capture;
  close_basin_layer(1);
  close_flow_layer(ok_to_close_flow ? 2 : 0);
  close_required_layers();
  // The pg_temp prefix limits the drop to this session's temporary table; a stored table of the
  // same name is not touched.
  pg_exec("drop table if exists pg_temp.quenda", nullptr, nullptr);
  capture.stop();
}

// Makes three matching parts from one list: attribute rows, raster cells and outlines. A deleted
// basin keeps its row and its outline but gets no cells. Boxes must fit the raster grid, as the
// cell index is not checked.
void BasinWorld::write_basin_layer(const std::string &layer, const std::string &table,
                                   const std::vector<stored_basin> &basins, bool older_table,
                                   bool compress_raster, const world_grid *raster_grid,
                                   bool link_slots) {
  // The attribute table
  std::string create = "create table " + schema() + "." + table + " (";
  // The older table is the first 36 entries of quenda_columns; the count has to agree with what
  // insert_basin_row supplies.
  for (int i = 0; i < (older_table ? 36 : 53); ++i) {
    if (i > 0) create += " , ";
    create += std::string(quenda_columns[i].name) + " " + quenda_columns[i].definition;
  }
  exec(create + " )");
  for (const stored_basin &b : basins) {
    basin_row row;
    row.status = std::to_string(b.status);
    row.id = std::to_string(b.id);
    row.cwa = "'OUN'";
    row.time_stamp = "'2020-06-01 00:00:00'";
    row.version = "'v1'";
    row.flow_layer = "'world_flow'";
    row.x_resolution = row.y_resolution = "0.01";
    row.rivers = "'rivers'";
    row.lat = std::to_string(b.outlet_lat);
    row.lng = std::to_string(b.outlet_lng);
    row.local_area = row.total_area = "1";
    // Seven zeros and then 1 to 10, the 17 values of the newer columns. The last ten all differ,
    // so a mix-up among those columns shows. insert_basin_row leaves them out for an older table.
    row.zones_and_terrain = "0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10";
    row.older_table = older_table;
    exec(insert_basin_row(row, schema() + "." + table));
  }

  // The companion raster
  const world_grid &rg = raster_grid ? *raster_grid : grid_;
  std::string raster = data_file(layer + "_raster.hdr");
  std::vector<double> cells(static_cast<size_t>(rg.rows) * rg.columns, 0.0);
  // Where boxes overlap, the later basin in the list takes the cells.
  for (const stored_basin &b : basins) {
    if (b.status == BASIN_DELETED) continue;
    for (int32_t r = b.r0; r <= b.r1; ++r)
      for (int32_t c = b.c0; c <= b.c1; ++c) cells[static_cast<size_t>(r) * rg.columns + c] = b.id;
  }
  write_grid(raster, rg, BASIN_RASTER_KIND, cells, compress_raster);

  // The outlines
  std::vector<area_object> objects;
  for (const stored_basin &b : basins)
    objects.push_back({b.id, b.status, {cell_box(grid_, b.r0, b.c0, b.r1, b.c1)}, link_slots});
  std::string header = data_file(layer + ".hdr");
  // The flow layer's name goes in as the data source and the raster's path as the last-modified
  // comment, so the outline header itself leads to its companion raster.
  write_area_layer(
      header, {"Hydrologic basins", "QUENDA", "QUENDA", table.c_str(), WORLD_FLOW, raster.c_str()},
      objects);
  ASSERT_GT(register_layer(301, layer, header), 0) << layer;
  // The layer is the one its test means on the codes the session holds:
  // its record vouches for it, so that its open takes it as it is
  if (ok_to_close_flow) {
    basin_flow_files_written();
    basin_codes_record(header.c_str(), raster.c_str());
  }
}

// The names come in whatever order readdir gives, so sort them before comparing. A directory that
// cannot be opened gives an empty list, just like an empty one.
std::vector<std::string> BasinWorld::work_files() const {
  std::vector<std::string> names;
  DIR *dir = opendir(work_.path().c_str());
  if (dir == nullptr) return names;
  while (struct dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

basin_info basin_record(const char *name, const char *ch5_id, const char *type) {
  basin_info b;
  // Identifiers, areas and other fields not set below start at zero or as empty text.
  memset(&b, 0, sizeof b);
  basin_copy(b.name, sizeof b.name, name);
  basin_copy(b.ch5_id, sizeof b.ch5_id, ch5_id);
  basin_copy(b.type, sizeof b.type, type);
  basin_copy(b.rfc, sizeof b.rfc, "ABRFC");
  basin_copy(b.cwa, sizeof b.cwa, "OUN");
  basin_copy(b.quenda_version, sizeof b.quenda_version, "test");
  basin_copy(b.flow_dir_layer, sizeof b.flow_dir_layer, WORLD_FLOW);
  basin_copy(b.rivers_layer, sizeof b.rivers_layer, "rivers");
  basin_copy(b.adjustment, sizeof b.adjustment, "new");
  basin_copy(b.includes_nca, sizeof b.includes_nca, "n");
  return b;
}

// Takes effect only on layers written afterwards, so call it before write_world; it replaces any
// tweak_ already set. Rows 0 to 2 are cells 0 to 41 of the 14-column grid. Row 3 then becomes the
// head of each column draining south.
void BasinWorld::drain_top_rows_north() {
  tweak_ = [](const std::string &layer, raster_header *h, std::vector<double> *cells) {
    if (layer != WORLD_FLOW) return;
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < h->number_of_columns; ++c)
        (*cells)[static_cast<size_t>(r) * h->number_of_columns + c] = FLOW_NORTH;
  };
}

}  // namespace basin_test
