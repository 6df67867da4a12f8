// Rasterizing the area objects of a vector layer into a new raster layer of
// object identifiers on the grid of a geometry raster, registered in the
// catalogue (product group 0).
//
// Memory stays at a row and an object's rings: each object's cells are set
// row by row from the row intervals of its polygon set, reading and writing
// back only the rows its box covers and, of each, the columns its intervals
// cover.
#include "common_external.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

static const char FUNCTION[] = "rasterize_vector";

// A copy of text into *field; false after a report of `what` (code 300).
bool set_text(char **field, const char *text, const char *what) {
  static const char FUNCTION[] = "rasterize_vector_01";
  char *copy = strdup(text != nullptr ? text : "");
  if (copy == nullptr) return report_failure(300, what, FUNCTION, 0);
  free(*field);
  *field = copy;
  return true;
}

// The progress hint, in the status line or on standard output only.
void progress(int32_t object, int32_t objects, int *shown) {
  const int percent = static_cast<int>(static_cast<int64_t>(object) * 100 / objects);
  if (percent == *shown) return;
  *shown = percent;
  const int8_t destination = user_msg.destination;
  if (destination >= 0 && destination <= 2) user_msg.destination = UM_STATUS_LABEL;
  if (user_msg.destination == UM_STATUS_LABEL || user_msg.destination == UM_STDOUT)
    report_failure_format(0, nullptr, 0, "Processing object %ld of %ld (%d%% complete)",
                          static_cast<long>(object), static_cast<long>(objects), percent);
  user_msg.destination = destination;
}

bool borrows_geometry(const vector_object_header &o, const vector_header *v) {
  return o.shared_object_identifier != 0 &&
         o.shared_object_identifier < v->next_object_identifier &&
         o.shared_object_identifier != o.object_identifier;
}

}  // namespace

Boolean rasterize_vector_01(char limits_mode, vector_header *input_header,
                            raster_header *geometry_header, char *output_file,
                            raster_header *output_header) {
  static const char FUNCTION[] = "rasterize_vector_01";
  if (input_header == nullptr || geometry_header == nullptr || output_file == nullptr ||
      output_header == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  raster_header *out = output_header;
  const raster_header *grid = geometry_header;
  const vector_header *in = input_header;
  // Step 1: the geometry raster's resolution
  out->x_axis_resolution = grid->x_axis_resolution;
  out->y_axis_resolution = grid->y_axis_resolution;
  if (limits_mode != 0) {
    // Step 2: the geometry raster's whole grid
    out->benchmark_column = grid->benchmark_column;
    out->benchmark_row = grid->benchmark_row;
    out->benchmark_x_axis_coordinate = grid->benchmark_x_axis_coordinate;
    out->benchmark_y_axis_coordinate = grid->benchmark_y_axis_coordinate;
    out->x_axis_offset = grid->x_axis_offset;
    out->y_axis_offset = grid->y_axis_offset;
    out->minimum_x_axis_coordinate = grid->minimum_x_axis_coordinate;
    out->maximum_x_axis_coordinate = grid->maximum_x_axis_coordinate;
    out->minimum_y_axis_coordinate = grid->minimum_y_axis_coordinate;
    out->maximum_y_axis_coordinate = grid->maximum_y_axis_coordinate;
    out->number_of_columns = grid->number_of_columns;
    out->number_of_rows = grid->number_of_rows;
  } else {
    // Step 3: the vector's extent moved out to the grid's cell edges
    if (!compute_offsets(out, geometry_header)) return False;
    const double x_res = out->x_axis_resolution, y_res = out->y_axis_resolution;
    const double x_anchor = out->x_axis_offset - x_res / 2,
                 y_anchor = out->y_axis_offset - y_res / 2;
    out->maximum_y_axis_coordinate =
        round_edge(ROUND_EDGE_NORTH, in->maximum_y_axis_coordinate, y_res, y_anchor);
    out->minimum_y_axis_coordinate =
        round_edge(ROUND_EDGE_SOUTH, in->minimum_y_axis_coordinate, y_res, y_anchor);
    out->maximum_x_axis_coordinate =
        round_edge(ROUND_EDGE_EAST, in->maximum_x_axis_coordinate, x_res, x_anchor);
    out->minimum_x_axis_coordinate =
        round_edge(ROUND_EDGE_WEST, in->minimum_x_axis_coordinate, x_res, x_anchor);
    out->benchmark_column = 0;
    out->benchmark_row = 0;
    out->benchmark_x_axis_coordinate = out->minimum_x_axis_coordinate + x_res / 2;
    out->benchmark_y_axis_coordinate = out->maximum_y_axis_coordinate - y_res / 2;
    out->number_of_columns = static_cast<int32_t>(
        (out->maximum_x_axis_coordinate - out->minimum_x_axis_coordinate) / x_res + 0.5);
    out->number_of_rows = static_cast<int32_t>(
        (out->maximum_y_axis_coordinate - out->minimum_y_axis_coordinate) / y_res + 0.5);
  }

  // Step 4: descriptive fields
  const char *module = user_msg.module != nullptr ? user_msg.module : "";
  if (!set_text(&out->format_version, raster_header_version_10, "format version") ||
      !set_text(&out->data_source, in->data_source, "data source") ||
      !set_text(&out->created_by_module, module, "created by module") ||
      !set_text(&out->last_modified_by_module, module, "last modified by module") ||
      !set_text(&out->description, in->description, "description") ||
      !set_text(&out->horizontal_datum, in->horizontal_datum, "horizontal datum"))
    return False;
  char units[USER_MESSAGE_SIZE];
  snprintf(units, sizeof units, "%s object identifier", in->description ? in->description : "");
  if (!set_text(&out->data_units, units, "data units")) return False;
  char layer[ORVEN_NAME_SIZE] = "";
  if (!get_code_layer(static_cast<int32_t>(in->product_code), layer)) return False;
  if (layer[0] != '\0') {
    char comment[USER_MESSAGE_SIZE];
    // "Product code:" is the key of a later header record: a comment that
    // held it would hide that record from the reader, so the writer
    // refuses it.  The code is given without the key's colon.
    snprintf(comment, sizeof comment, "Rasterized layer: %s Product code %ld", layer,
             static_cast<long>(in->product_code));
    if (!set_text(&out->created_by_module_comment, comment, "created by module comment"))
      return False;
  }
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  out->created_year = out->last_modified_year = static_cast<uint16_t>(local.tm_year + 1900);
  out->created_month = out->last_modified_month = static_cast<uint8_t>(local.tm_mon + 1);
  out->created_day = out->last_modified_day = static_cast<uint8_t>(local.tm_mday);
  out->created_hour = out->last_modified_hour = static_cast<uint8_t>(local.tm_hour);
  out->created_minute = out->last_modified_minute = static_cast<uint8_t>(local.tm_min);
  out->created_second = out->last_modified_second = static_cast<uint8_t>(local.tm_sec);
  out->geographically_corrected = in->geographically_corrected;
  out->projected = in->projected;
  out->horizontal_precision = in->horizontal_precision;
  out->start_year = in->start_year;
  out->start_month = in->start_month;
  out->start_day = in->start_day;
  out->start_hour = in->start_hour;
  out->start_minute = in->start_minute;
  out->start_second = in->start_second;
  out->stop_year = in->stop_year;
  out->stop_month = in->stop_month;
  out->stop_day = in->stop_day;
  out->stop_hour = in->stop_hour;
  out->stop_minute = in->stop_minute;
  out->stop_second = in->stop_second;
  out->satellite_data = 0;
  out->satellite_channel = 0;
  out->satellite_data_calibrated = 0;
  out->thematic = 0;
  out->product_code = 0;
  out->vertical_precision = 0;
  out->elevation_above_datum = 0;
  out->number_of_color_tables = 0;
  out->compressed = 0;
  out->histogram = 0;

  // Step 5: cells of unsigned 4-byte identifiers, 0 no data
  out->data_type = 0;
  out->data_bytes_per_pixel = 4;
  out->intercept = 0;
  out->slope = 1;
  out->no_data_value = 0;
  out->minimum_data_value = DBL_MAX;
  out->maximum_data_value = -DBL_MAX;
  char *data_path = nullptr;
  if (!file_name(1, output_file, &data_path)) return False;
  free(out->data_file_pathname);
  out->data_file_pathname = data_path;
  return True;
}

Boolean rasterize_vector(char limits_mode, vector_header *input_header,
                         raster_header *geometry_header, char *output_layer, char *filename) {
  if (input_header == nullptr || geometry_header == nullptr || output_layer == nullptr ||
      filename == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  // Step 1: the output layer name must not be in use.  Steps 1 and 2 look
  // and clear under the catalogue's lock, so that a layer made meanwhile
  // under the name is never taken for a leftover; it is let go while the
  // rows are burned and taken again to register the layer.
  layer_change_lock lock;
  if (!lock.take(FUNCTION, output_layer)) return False;
  int32_t code = -1;
  if (!get_layer_code(output_layer, &code)) return False;
  if (code != -1)
    return report_failure_format(-1, FUNCTION, 0, "Output layer %s already in use", output_layer);
  // Step 2: the output file path, with no raster or layer there
  char path[ORVEN_PATH_SIZE] = "";
  if (!file_path(0, filename, path) || !file_name(-1, path, nullptr) ||
      !test_raster_file(RASTER_FILES_UNUSED, path, nullptr) ||
      !ensure_no_layer(output_layer, nullptr))
    return False;
  lock.release();

  // Step 3: the output raster and the vector's files opened
  vector_header *v = input_header;
  raster_header out;
  init_raster_header(&out);
  uint32_t *index = nullptr;
  vector_object_header o;
  read_object_header(VECTOR_RECORD_INIT, 0, &o, nullptr);
  int32_t count = 0;
  int32_t *pairs = nullptr;
  object_intervals(INTERVALS_TAKE, 0, nullptr, nullptr, &out, 0, &count, &pairs);
  bool rings_prepared = false, registered = false, files_open = false;
  char *temporary = nullptr, *real = nullptr;
  unsigned char remove_temp = 0;
  auto fail = [&]() {
    if (rings_prepared)
      object_intervals(INTERVALS_RELEASE, v->number_shared_objects, v->object_number_of_vertices,
                       v->object_vertices, &out, 0, &count, &pairs);
    read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
    if (index != nullptr) index_vector(VECTOR_INDEX_FREE, v, &index, 0);
    if (files_open) close_vector_file(v);
    raster_file_mgmt(RASTER_OUTPUT_ABANDON, 1, 1, path, &out, &temporary, &real, &remove_temp);
    if (registered) delete_GIS_layer(output_layer);
    free_raster_header(&out);
    return False;
  };
  if (!open_vector_file(VECTOR_OPEN_READ, v)) return fail();
  files_open = true;
  if (!index_vector(VECTOR_INDEX_BUILD, v, &index, 0) ||
      !read_object_header(VECTOR_RECORD_REWIND, 0, nullptr, v) ||
      !rasterize_vector_01(limits_mode, v, geometry_header, path, &out) ||
      !raster_file_mgmt(RASTER_OUTPUT_BEGIN, 1, 1, path, &out, &temporary, &real, &remove_temp))
    return fail();

  // Step 4: the objects burned into the rows
  const int32_t columns = out.number_of_columns, rows = out.number_of_rows;
  double lowest = DBL_MAX, highest = -DBL_MAX;
  int64_t overlaps = 0;
  uint32_t last_overlap = 0;
  int shown = -1;
  for (uint32_t n = 1; n <= v->number_of_objects; ++n) {
    progress(static_cast<int32_t>(n), static_cast<int32_t>(v->number_of_objects), &shown);
    if (!read_object_header(VECTOR_RECORD_NEXT, 0, &o, v)) return fail();
    if (o.status_flag == VECTOR_DELETED || borrows_geometry(o, v)) continue;
    double west, east, south, north;
    if (!object_limits(&o, v, index, &west, &east, &south, &north)) return fail();
    const int32_t c0 = std::max(x_to_column(west, &out), 0);
    const int32_t c1 = std::min(x_to_column(east, &out), columns - 1);
    const int32_t r0 = std::max(y_to_row(north, &out), 0);
    const int32_t r1 = std::min(y_to_row(south, &out), rows - 1);
    if (c0 > c1 || r0 > r1) continue;
    if (!read_objects(&o, v, index)) return fail();
    if (!object_intervals(INTERVALS_PREPARE, v->number_shared_objects, v->object_number_of_vertices,
                          v->object_vertices, &out, r0, &count, &pairs))
      return fail();
    rings_prepared = true;
    const double id = o.object_identifier;
    for (int32_t r = r0; r <= r1; ++r) {
      if (!object_intervals(INTERVALS_ROW, v->number_shared_objects, v->object_number_of_vertices,
                            v->object_vertices, &out, r, &count, &pairs))
        return fail();
      // Only the columns the row's intervals cover are read and written back:
      // a small object on a wide grid costs its own width, not the grid's.
      int32_t first = columns, last = -1;
      for (int32_t k = 0; k < count; ++k) {
        first = std::min(first, std::max(pairs[2 * k], 0));
        last = std::max(last, std::min(pairs[2 * k + 1], columns - 1));
      }
      if (first > last) continue;
      if (!read_raster_columns(r, first, last, &out)) return fail();
      for (int32_t k = 0; k < count; ++k) {
        const int32_t start = std::max(pairs[2 * k], 0);
        const int32_t end = std::min(pairs[2 * k + 1], columns - 1);
        if (start > end) continue;
        for (int32_t c = start; c <= end; ++c) {
          if (out.data[c] != 0) {
            ++overlaps;
            last_overlap = o.object_identifier;
          }
          out.data[c] = id;
        }
        lowest = std::min(lowest, id);
        highest = std::max(highest, id);
      }
      if (!write_raster_columns(r, first, last, &out)) return fail();
    }
    object_intervals(INTERVALS_RELEASE, v->number_shared_objects, v->object_number_of_vertices,
                     v->object_vertices, &out, 0, &count, &pairs);
    rings_prepared = false;
  }

  // Step 5: the vector's files closed
  read_object_header(VECTOR_RECORD_RELEASE, 0, &o, nullptr);
  index_vector(VECTOR_INDEX_FREE, v, &index, 0);
  files_open = false;
  if (!close_vector_file(v)) return fail();
  if (lowest > highest) {
    report_failure(-1, "Geometry raster and vector do not overlap", FUNCTION, 0);
    return fail();
  }
  out.minimum_data_value = lowest;
  out.maximum_data_value = highest;

  // Step 6: overlaps are a note, not a failure
  if (overlaps > 0) {
    const int32_t level = user_msg.log_level;
    user_msg.log_level = 4;
    report_failure_format(-1, FUNCTION, 0,
                          "%ld overlapping pixels found while trying to generate \"%s\". Latest "
                          "id of %ld",
                          static_cast<long>(overlaps), output_layer,
                          static_cast<long>(last_overlap));
    user_msg.log_level = level;
  }

  // Step 7: the new raster entered in the catalogue.  Under the catalogue's
  // lock from before it is registered until its header is in place, so that
  // no other operation finds it registered with no header; its name and
  // files are looked at again under it, as another process may have taken
  // them while the rows were burned.
  if (!lock.take(FUNCTION, output_layer) || !get_layer_code(output_layer, &code)) return fail();
  if (code != -1) {
    report_failure_format(-1, FUNCTION, 0, "Output layer %s already in use", output_layer);
    return fail();
  }
  if (!test_raster_file(RASTER_FILES_UNUSED, path, nullptr)) return fail();
  char filter[] = "Not applicable";
  if (!insert_GIS_layer(0, filter, output_layer, path, "raster", 0, real, nullptr, nullptr, nullptr,
                        &out, nullptr))
    return fail();
  registered = true;
  if (!raster_file_mgmt(RASTER_OUTPUT_FINISH, 1, 1, path, &out, &temporary, &real, &remove_temp))
    return fail();
  if (!update_GIS_layer(1, 0, &out, nullptr)) {
    // The files are whole but the layer is not marked valid: take it away.
    remove_raster_file(path, &out);
    return fail();
  }
  free_raster_header(&out);
  return True;
}
