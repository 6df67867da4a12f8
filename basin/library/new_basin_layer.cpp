// new_basin_layer: an empty basin layer as working files (a vector header
// with empty object and string files, and a basin raster of zeros on the
// flow-direction grid), quenda emptied.
#include "basin_layer_files.h"

#include <cstdlib>
#include <cstring>

namespace {

static const char FUNCTION[] = "new_basin_layer";

// Text fields of the new vector header and the names their allocation
// failures report.
struct header_text {
  // A pointer to member, so one loop can set different header fields through v->*t.field.
  char *vector_header::*field;
  const char *value;  // null: a working path filled in below
  const char *what;
};

}  // namespace

// Returns True with the new layer open, or False. After the entry check, each failing step leaves
// through failed, which undoes what was set up so far. Either output argument may be null when the
// caller does not want that path.
Boolean new_basin_layer(char **vheader, char **rheader) {
  if (!basin_entry_checks(FUNCTION)) return False;
  basin_hint("Opening new basin GIS layer ...");

  // Tells failed whether quenda has already been emptied. The lambda captures it by reference, so
  // it sees the value at the time of the failure: a failure in step 2 still empties the table, one
  // in step 5 does not repeat the work.
  bool cleared = false;
  auto failed = [&]() {
    basin_release_working_layers(FUNCTION);
    if (!cleared) table_clear("quenda");
    basin_reset_layer_state();
    basin_new = 0;
    return False;
  };

  // Step 1: the work directory
  char model[ORVEN_PATH_SIZE];
  char fallback[ORVEN_PATH_SIZE] = "";
  // Only an unset variable leads to the work directory lookup. One that is set, even to an empty
  // string, leaves fallback empty.
  if (getenv("ORVEN_SCRATCH_PATH") == nullptr) {
    char work[] = "work";
    if (!file_path(301, work, fallback)) return failed();
  }
  if (!basin_work_model_path(fallback, model, FUNCTION)) return failed();

  // Step 2: the working files
  for (char *path : {basin_header_path, basin_object_path, basin_string_path, raster_header_path,
                     raster_data_path})
    if (!basin_work_file(model, path)) return failed();

  // Step 3: the vector header
  vector_header *v = &basin_header;
  // basin_header is shared with open_basin_layer and may still hold the texts of an earlier layer,
  // so they are released before the fields are initialised again.
  free_vector_header(v);
  init_vector_header(v);
  // The paths come from step 2, so this table must follow it. The last modified by module comment
  // carries the raster header's path: it is the link by which open_basin_layer finds the companion
  // raster. That function also refuses a layer whose module names or description differ from
  // these.
  const header_text texts[] = {
      {&vector_header::format_version, "KARVEL ORV/EN vector file v1.0", "format version"},
      {&vector_header::created_by_module, "QUENDA", "created by module"},
      {&vector_header::last_modified_by_module, "QUENDA", "last modified by module"},
      {&vector_header::last_modified_by_module_comment, raster_header_path,
       "last modified by module comment"},
      {&vector_header::description, "Hydrologic basins", "description"},
      {&vector_header::object_attribute_table, "quenda", "object attribute table"},
      {&vector_header::object_file_pathname, basin_object_path, "object file pathname"},
      {&vector_header::string_file_pathname, basin_string_path, "string file pathname"},
      {&vector_header::horizontal_datum, "WGS84", "horizontal datum"},
  };
  for (const header_text &t : texts) {
    // The member selection t.field binds before ->*, so this passes the address of the header
    // field that the entry names.
    if (!basin_set_text(&(v->*t.field), t.value)) {
      report_failure(300, t.what, FUNCTION, 0);
      return failed();
    }
  }
  // Areas held as objects, with no arc file: check_vector_header refuses other values of these
  // three fields when the layer is opened again.
  v->object_type = VECTOR_AREA;
  v->arc_file = 0;
  v->object_file = 1;
  v->number_of_arcs = v->number_of_objects = 0;
  // Identifiers start at 1 because 0 in the raster is the no-data value, so a cell of 0 cannot be
  // mistaken for a basin.
  v->next_arc_identifier = v->next_object_identifier = 1;
  v->geographically_corrected = 1;
  v->projected = 0;
  v->horizontal_precision = flow_header.horizontal_precision;
  // The whole globe stands in while there are no outlines. open_basin_layer skips its extent check
  // at zero objects; otherwise a flow grid starting at 10 degrees with 0.5 degree cells would
  // allow no minimum below 11, and -180 would be refused.
  v->minimum_x_axis_coordinate = -180;
  v->maximum_x_axis_coordinate = 180;
  v->minimum_y_axis_coordinate = -90;
  v->maximum_y_axis_coordinate = 90;
  v->layer_color_red = 100;
  v->layer_color_green = 255;
  v->layer_color_blue = 0;
  v->drawing_attributes = 0;
  basin_new_layer_dates(&v->created_year, &v->created_month, &v->created_day, &v->created_hour,
                        &v->created_minute, &v->created_second);
  basin_new_layer_dates(&v->last_modified_year, &v->last_modified_month, &v->last_modified_day,
                        &v->last_modified_hour, &v->last_modified_minute, &v->last_modified_second);
  basin_new_layer_dates(&v->start_year, &v->start_month, &v->start_day, &v->start_hour,
                        &v->start_minute, &v->start_second);
  basin_new_layer_dates(&v->stop_year, &v->stop_month, &v->stop_day, &v->stop_hour, &v->stop_minute,
                        &v->stop_second);

  // Step 4: the empty files open, the header written, quenda emptied
  if (!open_vector_file(VECTOR_OPEN_UPDATE, v)) return failed();
  if (!write_vector_header(basin_header_path, v)) return failed();
  if (!table_clear("quenda")) return failed();
  // Set only after the clear succeeded; if the clear itself fails, failed tries it once more.
  cleared = true;

  // Step 5: the raster header, a copy of the flow layer's catalogue header
  raster_header *r = &basin_raster_header;
  free_raster_header(r);
  init_raster_header(r);
  // Starting from the flow layer's header gives the basin raster the same resolutions, offsets and
  // extents, which check_raster_header later compares with flow_header. What is not overwritten
  // below stays as the flow layer has it.
  if (!read_raster_header(orig_flow_path, r)) return failed();
  const struct {
    char *raster_header::*field;
    // Null drops the text copied from the flow layer, so the new header does not name that layer's
    // theme, projection, compression or histogram files.
    const char *value;
    const char *what;
  } raster_texts[] = {
      {&raster_header::created_by_module, "QUENDA", "created by module"},
      {&raster_header::last_modified_by_module, "QUENDA", "last modified by module"},
      {&raster_header::description, "Hydrologic basins", "description"},
      {&raster_header::data_units, "Hydrologic basin object identifier", "data units"},
      {&raster_header::data_file_pathname, raster_data_path, "data file pathname"},
      {&raster_header::created_by_module_comment, nullptr, nullptr},
      {&raster_header::last_modified_by_module_comment, nullptr, nullptr},
      {&raster_header::theme_file, nullptr, nullptr},
      {&raster_header::attribute_table, nullptr, nullptr},
      {&raster_header::projection_file, nullptr, nullptr},
      {&raster_header::compression_file, nullptr, nullptr},
      {&raster_header::histogram_file, nullptr, nullptr},
  };
  for (const auto &t : raster_texts) {
    if (!basin_set_text(&(r->*t.field), t.value)) {
      report_failure(300, t.what, FUNCTION, 0);
      return failed();
    }
  }
  // The copied colour table entries go too, in step with number_of_color_tables being set to 0
  // below.
  for (int i = 0; i < ORVEN_RASTER_COLOR_TABLES; ++i) {
    basin_set_text(&(r->*raster_color_table_descriptors[i]), nullptr);
    basin_set_text(&(r->*raster_color_table_files[i]), nullptr);
  }
  r->thematic = 0;
  r->product_code = 0;
  r->data_type = -1;
  // Two bytes a cell, each cell holding a basin's object identifier. check_raster_header insists
  // on this size and on a maximum data value of at most 32765.
  r->data_bytes_per_pixel = 2;
  r->intercept = 0;
  r->slope = 1;
  r->minimum_data_value = 1;
  r->maximum_data_value = 1;
  // Must be set before step 6, whose fill writes the no-data value into the cells.
  r->no_data_value = 0;
  r->compressed = 0;
  r->number_of_color_tables = 0;
  r->histogram = 0;
  basin_new_layer_dates(&r->created_year, &r->created_month, &r->created_day, &r->created_hour,
                        &r->created_minute, &r->created_second);
  basin_new_layer_dates(&r->last_modified_year, &r->last_modified_month, &r->last_modified_day,
                        &r->last_modified_hour, &r->last_modified_minute, &r->last_modified_second);
  basin_new_layer_dates(&r->start_year, &r->start_month, &r->start_day, &r->start_hour,
                        &r->start_minute, &r->start_second);
  basin_new_layer_dates(&r->stop_year, &r->stop_month, &r->stop_day, &r->stop_hour, &r->stop_minute,
                        &r->stop_second);

  // Step 6: the raster, every cell 0
  if (!open_raster_file(RASTER_OPEN_FILL, r)) return failed();
  if (!write_raster_header(raster_header_path, r)) return failed();
  if (!init_raster_file(RASTER_INIT_NO_DATA, r, nullptr)) return failed();

  // Step 7: the new layer open and empty
  basin_new = 1;
  number_basins = 0;
  ok_to_close_basin = 1;
  caller_rows_forget();
  // The caller gets a pointer to the shared path buffer, not a copy: it must not free it, and the
  // text changes when the buffer is next filled.
  if (vheader != nullptr) *vheader = basin_header_path;
  if (rheader != nullptr) *rheader = raster_header_path;
  basin_hint("New basin GIS layer opened ...");
  return True;
}
