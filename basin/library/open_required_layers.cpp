// open_required_layers and close_required_layers: the start and end of the
// basin engine (engine state reset, message routing, the RFC polygon, the
// four terrain rasters every delineation reads, the temporary table quenda).
#include "basin_internal.h"
#include "pg_access.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Starts a session by releasing what the shared globals still hold, resetting them, then loading
// the RFC polygon and opening four rasters whose headers stay filled for later calls. Opening is a
// chain of steps that stops at the first refusal, and one cleanup path then undoes the polygon and
// raster work. ok_to_close_required carries the outcome to the closing call, which does nothing
// when it is 0. open_flow_layer depends on this having run, as it reads the polygon arrays and the
// elevation and accumulation headers.
static const char FUNCTION[] = "open_required_layers";

// The checks of one required raster, in the order they run.
struct required_raster {
  raster_header *header;
  const char *description;
  const char *units;
  // A format with one %s, filled with the raster's path, not finished text.
  const char *units_message;
  signed char data_type;
  int32_t data_type_code;  // report when data_type differs
  unsigned char bytes;
  int32_t bytes_code;  // report when data_bytes_per_pixel differs
  // Off for the elevations alone, since land below sea level is valid there; a negative slope,
  // aspect or accumulation is refused.
  bool check_minimum;
  double no_data;
  char geometry_option;
};

// Pointers are set to null here without being freed, so the caller must release them first or the
// memory is lost.
void reset_engine_state() {
  // Raised before any raster is open; a failed opening lowers it again.
  ok_to_close_required = 1;
  ok_to_close_flow = ok_to_close_basin = fatal_error = basin_new = basin_deleted = 0;
  flow_edited = basin_changes_not_saved = flow_changes_not_saved = 0;
  number_basins = 0;
  target_edit_basin = 0;
  char *names[] = {orig_flow_name,    open_flow_name,     open_basin_name,
                   saveas_basin_name, saveas_basin_table, saveas_flow_name};
  for (char *name : names) name[0] = '\0';
  char *paths[] = {orig_flow_path,     flow_header_path,  flow_data_path,    orig_basin_path,
                   orig_raster_path,   basin_header_path, basin_object_path, basin_string_path,
                   raster_header_path, raster_data_path,  saveas_basin_file, saveas_flow_file};
  for (char *path : paths) path[0] = '\0';
  rfc_min_lon = rfc_max_lon = rfc_min_lat = rfc_max_lat = 0;
  rfc_shared_objects = 0;
  rfc_vertices = nullptr;
  rfc_coordinates = nullptr;
  rfc_intervalss = nullptr;
  rfc_number_intervalss = nullptr;
}

// Trims a caller's text in place and copies at most 64 characters.
void take_name(char *text, char *target) {
  // A null text gives an empty name, not a failure.
  if (text == nullptr) {
    target[0] = '\0';
    return;
  }
  // Trimming writes into the caller's own buffer, so a string literal must not be passed.
  left_justify(text);
  NULL_terminate(text);
  // The size is assumed, not passed: target must hold ORVEN_NAME_SIZE bytes.
  basin_copy(target, ORVEN_NAME_SIZE, text);
}

// Ignores close failures, because it serves the restart and failure paths; close_required_layers
// has its own loop so that it can report them.
void close_required_rasters() {
  for (raster_header *h : {&accumulation_header, &aspect_header, &dem_header, &slope_header}) {
    if (h->data_file_desc >= 0) close_raster_file(h);
    free_raster_header(h);
  }
}

// Nulling the pointers and the count lets this run again, or before anything was loaded, without a
// double free.
void free_rfc_arrays() {
  free(rfc_vertices);
  free(rfc_coordinates);
  rfc_vertices = nullptr;
  rfc_coordinates = nullptr;
  rfc_shared_objects = 0;
}

// Step 7: the RFC object's polygons and their box.
Boolean read_rfc_polygon(char *rfc_layer, const char *rfc_name, vector_header *rfc,
                         vector_object_header *object) {
  // Every early return leaves the open file, the object record and partly filled arrays to the
  // caller's failure path, which releases them all.
  char path[ORVEN_PATH_SIZE];
  if (!get_GIS_file(rfc_layer, path)) return False;
  if (!read_vector_header(path, rfc)) return False;
  const char *table = rfc->object_attribute_table ? rfc->object_attribute_table : "";
  if (strlen(table) > 64) return report_failure(-1, "RFC attribute table to long", FUNCTION, 0);
  // The name comes from a header file and is pasted into the statement.
  if (!pg_check_identifier(table, 0, FUNCTION, 0)) return False;

  // A table name cannot be a bound parameter, so it is pasted in after the identifier check, while
  // the RFC name is bound.
  const std::string statement =
      std::string("select obj_identifier from ") + table + " where name = ?";
  if (!pg_prepare("sid", statement.c_str())) {
    pg_report(512, statement.c_str(), FUNCTION, 0, 1);
    return False;
  }
  pg_params params;
  params.text(rfc_name);
  pg_result_ptr result;
  const Boolean ran = pg_execute("sid", &params, &result);
  // Exactly one row is required: an unknown name and a name held by two objects are both refused,
  // since neither settles which polygon to use.
  if (!ran || PQntuples(result.get()) != 1) {
    pg_copy_error();
    pg_release("sid");
    return report_failure_format(507, FUNCTION, 0, "%s %s", ORVEN_schema, table);
  }
  const uint32_t id = static_cast<uint32_t>(strtoul(PQgetvalue(result.get(), 0, 0), nullptr, 10));
  pg_release("sid");

  if (!open_vector_file(VECTOR_OPEN_READ, rfc)) return False;
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, object, rfc)) return False;
  if (!read_object_header(VECTOR_RECORD_FIND, id, object, rfc)) return False;
  if (!read_objects(object, rfc, nullptr)) return False;
  read_object_header(VECTOR_RECORD_RELEASE, 0, object, rfc);

  // The polygon is copied into arrays of its own because the vector header holding it is freed
  // before this function returns.
  rfc_shared_objects = rfc->number_shared_objects;
  // At least one element is asked for, because malloc of zero bytes may return null and would pass
  // for a lack of memory.
  rfc_vertices = static_cast<int32_t *>(
      malloc(sizeof(int32_t) * (rfc_shared_objects > 0 ? rfc_shared_objects : 1)));
  if (rfc_vertices == nullptr)
    return report_failure(300, "number of RFC vertices array", FUNCTION, 0);
  int64_t total = 0;
  for (int32_t i = 0; i < rfc_shared_objects; ++i) {
    rfc_vertices[i] = rfc->object_number_of_vertices[i];
    total += rfc_vertices[i];
  }
  // The total covers all parts together and also sizes the copy: parts of 5 and 4 vertices give 9
  // coordinate pairs, or 18 doubles.
  if (total < 4) return report_failure(-1, "Insufficient number of RFC vertices", FUNCTION, 0);
  rfc_coordinates = static_cast<double *>(malloc(sizeof(double) * 2 * static_cast<size_t>(total)));
  if (rfc_coordinates == nullptr) return report_failure(300, "RFC vertices array", FUNCTION, 0);
  memcpy(rfc_coordinates, rfc->object_vertices, sizeof(double) * 2 * static_cast<size_t>(total));

  close_vector_file(rfc);
  free_vector_header(rfc);
  // open_flow_layer works out this box again from the same arrays before testing it against its
  // grids.
  polygon_limits(static_cast<int32_t>(total), rfc_coordinates, &rfc_min_lon, &rfc_max_lon,
                 &rfc_min_lat, &rfc_max_lat);
  return True;
}

// Step 8: one required raster found, read, checked and opened.
Boolean open_required_raster(char *layer, const required_raster &r) {
  char path[ORVEN_PATH_SIZE];
  if (!get_GIS_file(layer, path)) return False;
  raster_header *h = r.header;
  // Must come first, as every check below reads h.
  if (!test_raster_file(RASTER_FILES_CHECK, path, h)) return False;
  if (h->satellite_data) return report_failure(422, path, FUNCTION, 0);
  if (!basin_text_is(h->description, r.description)) return report_failure(410, path, FUNCTION, 0);
  if (h->thematic) return report_failure(418, path, FUNCTION, 0);
  if (!basin_text_is(h->data_units, r.units))
    return report_failure_format(-1, FUNCTION, 0, r.units_message, path);
  if (h->data_type != r.data_type) return report_failure(r.data_type_code, path, FUNCTION, 0);
  if (h->data_bytes_per_pixel != r.bytes) return report_failure(r.bytes_code, path, FUNCTION, 0);
  // Tests the minimum recorded in the header; the cells are not scanned.
  if (r.check_minimum && h->minimum_data_value < 0) return report_failure(430, path, FUNCTION, 0);
  // An exact comparison works here because both no-data values in the table are whole numbers a
  // double holds exactly.
  if (h->no_data_value != r.no_data) return report_failure(420, path, FUNCTION, 0);
  if (!geometry_check(r.geometry_option, 0, h, nullptr, path)) return False;
  // Opened last, so a raster refused by a check above never reaches this open.
  return open_raster_file(RASTER_OPEN_READ, h);
}

}  // namespace

// The rfc, original_flow, database_in and schema_in texts are trimmed in place, so they must be
// writable. On success the polygon, four open rasters and the table quenda are ready.
Boolean open_required_layers(char *rfc, char *rfcs, char *dem, char *original_flow,
                             char *accumulation, char *slope, char *aspect, char *database_in,
                             char *schema_in, Widget parent, Widget drawing_area, Widget status) {
  // Step 1: a fresh engine state.  Whatever an earlier session left open
  // is released first, so that a repeated call loses no file or memory.
  close_required_rasters();
  free_rfc_arrays();
  // Has to precede the freeing of flow_header, whose row count says how many interval arrays there
  // are.
  if (rfc_intervalss != nullptr)
    for (int32_t row = 0; row < flow_header.number_of_rows; ++row) free(rfc_intervalss[row]);
  free(rfc_intervalss);
  free(rfc_number_intervalss);
  if (flow_header.data_file_desc >= 0) close_raster_file(&flow_header);
  free_raster_header(&flow_header);
  if (basin_raster_header.data_file_desc >= 0) close_raster_file(&basin_raster_header);
  free_raster_header(&basin_raster_header);
  // A vector layer has two descriptors, and either one still open is reason to close it.
  if (basin_header.object_file_desc >= 0 || basin_header.string_file_desc >= 0)
    close_vector_file(&basin_header);
  free_vector_header(&basin_header);
  // Follows the releases above because it overwrites the pointers they need.
  reset_engine_state();
  displa.drawing_area = drawing_area;

  // Step 2: messages to standard output until success
  user_msg.debug = 0;
  user_msg.destination = UM_STDOUT;
  user_msg.function = FUNCTION;
  user_msg.id = 0;
  user_msg.module = "QUENDA";
  user_msg.option = -1;
  user_msg.parent = parent;
  user_msg.status = 1;
  user_msg.status_label = status;
  user_msg.status_list = nullptr;

  // Step 3: names
  char rfc_name[ORVEN_NAME_SIZE];
  take_name(database_in, database);
  take_name(schema_in, ORVEN_schema);
  basin_copy(current_schema, sizeof current_schema, ORVEN_schema);
  take_name(original_flow, orig_flow_name);
  take_name(rfc, rfc_name);

  // Step 4: headers
  for (raster_header *h : {&accumulation_header, &aspect_header, &dem_header, &flow_header,
                           &basin_raster_header, &slope_header})
    init_raster_header(h);
  init_vector_header(&basin_header);
  vector_header rfc_header;
  memset(&rfc_header, 0, sizeof rfc_header);
  init_vector_header(&rfc_header);
  vector_object_header object;
  memset(&object, 0, sizeof object);
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &rfc_header);

  // Serves a failure at any later step, so it may release things not yet acquired. Messages stay
  // on standard output afterwards, since only success redirects them.
  auto failed = [&]() {
    pg_release("sid");
    close_required_rasters();
    free_rfc_arrays();
    read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &rfc_header);
    close_vector_file(&rfc_header);
    free_vector_header(&rfc_header);
    ok_to_close_required = 0;
    return False;
  };

  // Step 5: the cursor registry
  if (!manage_cursors(1, parent) || !manage_cursors(1, drawing_area)) return failed();

  // Step 6: the hint
  basin_hint("Opening required GIS layers ...");

  // Step 7: the RFC polygon
  if (!read_rfc_polygon(rfcs, rfc_name, &rfc_header, &object)) return failed();

  // Step 8: the four rasters
  const required_raster rasters[4] = {
      {&dem_header, "Depression-filled elevations", "Meters", "File %s values are not in meters",
       -1, 412, 2, 415, false, -32768, 2},
      {&accumulation_header, "Flow accumulations", "Square kilometers",
       "File %s values are not in square kilometers", 1, 413, 8, 417, true, -999999999999999.0, 1},
      {&slope_header, "Slopes", "Percent", "File %s values are not in percent", -1, 412, 2, 415,
       true, -32768, 1},
      {&aspect_header, "Aspects", "Clockwise degrees from north",
       "File %s values are not in clockwise degrees from north", -1, 412, 2, 415, true, -32768, 1},
  };
  // Paired with rasters by index, so both lists must keep the same order.
  char *layers[4] = {dem, accumulation, slope, aspect};
  // If the slopes are refused, for example, the elevations and accumulations already open are
  // closed by failed().
  for (int i = 0; i < 4; ++i)
    if (!open_required_raster(layers[i], rasters[i])) return failed();

  // Step 9: the temporary table
  if (!create_quenda_table()) {
    report_failure(-1, "Unable to create temporary PostgreSQL table quenda", FUNCTION, 0);
    return failed();
  }

  // Step 10: messages back to the status line
  user_msg.destination = UM_STATUS_LABEL;
  return True;
}

// Returns True at once when nothing is open, so a second call, or one after a failed opening, is
// harmless.
Boolean close_required_layers(void) {
  if (ok_to_close_required == 0) return True;
  basin_hint("Closing required GIS layers ...");
  Boolean ok = True;
  for (raster_header *h : {&accumulation_header, &aspect_header, &dem_header, &slope_header}) {
    // One failed close is remembered but does not stop the loop, so the other rasters are still
    // closed and every header freed.
    if (h->data_file_desc >= 0 && !close_raster_file(h)) ok = False;
    free_raster_header(h);
  }
  free_rfc_arrays();
  // Cleared even when a close failed, so a later call returns True without trying again.
  ok_to_close_required = 0;
  if (!ok) return False;
  basin_hint("Required GIS layers closed ...");
  return True;
}
