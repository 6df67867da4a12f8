// open_basin_layer: checks a stored basin layer (vector outlines, attribute
// table, companion basin raster) and copies it into working files and the
// table quenda.
#include "basin_layer_files.h"
#include "basin_save_files.h"
#include "delineate_internal.h"
#include "layer_files_held.h"
#include "pg_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

static const char FUNCTION[] = "open_basin_layer";

// Step 4: the vector header of a basin layer made by this engine.
Boolean check_vector_header(const char *object_name, const char *string_name) {
  vector_header *v = &basin_header;
  if (v->created_by_module == nullptr || strcmp(v->created_by_module, "QUENDA") != 0)
    return report_failure(-1, "Vector basin file not created by QUENDA", FUNCTION, 0);
  if (v->last_modified_by_module == nullptr || strcmp(v->last_modified_by_module, "QUENDA") != 0)
    return report_failure(-1, "Vector basin file not last modified by QUENDA", FUNCTION, 0);
  if (!basin_text_is(v->description, "Hydrologic basins"))
    return report_failure(410, string_name, FUNCTION, 0);
  if (v->object_type != VECTOR_AREA)
    return report_failure_format(-1, FUNCTION, 0, "File %s does not contain areas\n", string_name);
  if (v->arc_file != 0)
    return report_failure_format(-1, FUNCTION, 0, "File %s contains arcs\n", string_name);
  if (v->object_file != 1)
    return report_failure_format(-1, FUNCTION, 0, "File %s does not contain objects\n",
                                 string_name);
  if (!basin_text_absent(v->arc_attribute_table))
    return report_failure(-1, "Arc file PostgreSQL attribute table defined", FUNCTION, 0);
  if (basin_text_absent(v->object_attribute_table))
    return report_failure_format(-1, FUNCTION, 0, "File %s PostgreSQL attribute table not defined",
                                 object_name);
  if (!basin_text_absent(v->arc_file_pathname))
    return report_failure(-1, "Arc file defined", FUNCTION, 0);
  if (v->object_file_pathname == nullptr || strcmp(v->object_file_pathname, object_name) != 0)
    return report_failure_format(-1, FUNCTION, 0,
                                 "File %s is an invalid KARVEL vector file object file pathname",
                                 object_name);
  if (v->string_file_pathname == nullptr || strcmp(v->string_file_pathname, string_name) != 0)
    return report_failure_format(-1, FUNCTION, 0,
                                 "File %s is an invalid KARVEL vector file string file pathname",
                                 string_name);
  return geometry_check(1, 1, nullptr, v, orig_basin_path);
}

// Step 5: the outlines at least two cells inside the flow grid.
Boolean check_vector_extents() {
  const vector_header *v = &basin_header;
  const raster_header *f = &flow_header;
  const double xr = 2 * f->x_axis_resolution, yr = 2 * f->y_axis_resolution;
  struct bound {
    const char *what;
    double value;
    double allowed;
    bool below;  // the value must not lie below the allowed one
    const char *which;
  } bounds[4] = {
      {"min longitude", v->minimum_x_axis_coordinate, f->minimum_x_axis_coordinate + xr, true,
       "min"},
      {"max longitude", v->maximum_x_axis_coordinate, f->maximum_x_axis_coordinate - xr, false,
       "max"},
      {"min latitude", v->minimum_y_axis_coordinate, f->minimum_y_axis_coordinate + yr, true,
       "min"},
      {"max latitude", v->maximum_y_axis_coordinate, f->maximum_y_axis_coordinate - yr, false,
       "max"},
  };
  for (int i = 0; i < 4; ++i) {
    const bound &b = bounds[i];
    const bool outside = b.below ? b.value < b.allowed : b.value > b.allowed;
    if (!outside || compare_doubles(b.value, b.allowed, -1.0)) continue;
    return report_failure_format(
        -1, FUNCTION, i + 1, "Basin layer %s %s %f is outside flow_header %s allowed %s of %f",
        open_basin_name, b.what, b.value, open_flow_name, b.which, b.allowed);
  }
  return True;
}

// Step 12: the companion raster's header against the flow grid.
Boolean check_raster_header(const char *data_name, const char *compression_name) {
  raster_header *r = &basin_raster_header;
  if (r->created_by_module == nullptr || strcmp(r->created_by_module, "QUENDA") != 0)
    return report_failure(-1, "Raster basin file not created by QUENDA", FUNCTION, 0);
  if (r->last_modified_by_module == nullptr || strcmp(r->last_modified_by_module, "QUENDA") != 0)
    return report_failure(-1, "Raster basin file not last modified by QUENDA", FUNCTION, 0);
  if (r->satellite_data == 1) return report_failure(422, data_name, FUNCTION, 0);
  if (!basin_text_is(r->description, "Hydrologic basins"))
    return report_failure(410, data_name, FUNCTION, 0);
  if (r->thematic != 0) return report_failure(418, data_name, FUNCTION, 0);
  if (r->product_code != 0)
    return report_failure(-1, "Raster basin file has a product code", FUNCTION, 0);
  if (r->data_file_pathname == nullptr || strcmp(r->data_file_pathname, data_name) != 0)
    return basin_data_path_refused("Basin", open_basin_name, orig_raster_path,
                                   r->data_file_pathname, data_name, FUNCTION);
  if (r->data_type != -1) return report_failure(412, data_name, FUNCTION, 0);
  if (r->data_bytes_per_pixel != 2) return report_failure(415, data_name, FUNCTION, 0);
  if (r->minimum_data_value < -32765) return report_failure(430, data_name, FUNCTION, 0);
  if (r->maximum_data_value > 32765) return report_failure(431, data_name, FUNCTION, 0);
  if (r->no_data_value != 0) return report_failure(420, data_name, FUNCTION, 0);
  if (!geometry_check(1, 0, r, nullptr, orig_raster_path)) return False;
  const raster_header *f = &flow_header;
  const double pairs[8][2] = {{r->x_axis_resolution, f->x_axis_resolution},
                              {r->y_axis_resolution, f->y_axis_resolution},
                              {r->x_axis_offset, f->x_axis_offset},
                              {r->y_axis_offset, f->y_axis_offset},
                              {r->minimum_x_axis_coordinate, f->minimum_x_axis_coordinate},
                              {r->maximum_x_axis_coordinate, f->maximum_x_axis_coordinate},
                              {r->minimum_y_axis_coordinate, f->minimum_y_axis_coordinate},
                              {r->maximum_y_axis_coordinate, f->maximum_y_axis_coordinate}};
  for (int i = 0; i < 8; ++i) {
    if (compare_doubles(pairs[i][0], pairs[i][1], -1.0)) continue;
    return report_failure_format(
        -1, FUNCTION, 9 + i,
        "Basin layer %s raster geometry does not exactly match flow direction layer %s",
        open_basin_name, open_flow_name);
  }
  if (r->compressed &&
      (r->compression_file == nullptr || strcmp(r->compression_file, compression_name) != 0))
    return report_failure_format(-1, FUNCTION, 0,
                                 "File %s is an invalid KARVEL raster compression file pathname",
                                 compression_name);
  return True;
}

// A header whose "Number of objects" is above the outlines its object
// file holds, named with the layer and what the user can set, as one that
// is short of them is.  held: the outlines the object file holds, or
// negative when not known yet.
Boolean refuse_count_above(uint64_t counted, int64_t held, int32_t step) {
  pg_clear_error();
  if (held >= 0)
    return report_failure_format(
        -1, FUNCTION, step,
        "Basin GIS layer %s: file %s counts %" PRIu64 " objects, but its object file holds %" PRId64
        " outlines\nIts \"Number of objects\" is above the outlines in the object file: set "
        "\"Number of objects\" in that file to %" PRId64 ", then open the layer again",
        open_basin_name, orig_basin_path, counted, held, held);
  return report_failure_format(
      -1, FUNCTION, step,
      "Basin GIS layer %s: file %s counts %" PRIu64
      " objects, above its \"Next object "
      "identifier\"\nIts \"Number of objects\" is above the outlines in the object file: set "
      "\"Number of objects\" in that file to the number of outlines its object file holds, then "
      "open the layer again",
      open_basin_name, orig_basin_path, counted);
}

// Before the header is read: a "Number of objects" above the "Next object
// identifier" is a count above the outlines, which the reader would
// report as an invalid identifier.  *above: refused (reported).  A header
// that cannot be read this way is left to the reader.
void count_above_next(bool *above) {
  *above = false;
  std::ifstream header(orig_basin_path);
  std::string line;
  long long count = -1, next = -1;
  const std::string count_key = "Number of objects:", next_key = "Next object identifier:";
  while (std::getline(header, line)) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    if (line.compare(first, count_key.size(), count_key) == 0)
      count = strtoll(line.c_str() + first + count_key.size(), nullptr, 10);
    else if (line.compare(first, next_key.size(), next_key) == 0)
      next = strtoll(line.c_str() + first + next_key.size(), nullptr, 10);
  }
  if (count < 0 || next < 0 || count <= next) return;
  refuse_count_above(static_cast<uint64_t>(count), -1, 1);
  *above = true;
}

// Step 14: every live object has a live row in quenda; *outlined the
// identifiers of the live objects.
Boolean count_basins(std::unordered_set<uint32_t> *outlined) {
  number_basins = 0;
  vector_object_header object;
  memset(&object, 0, sizeof object);
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &basin_header);
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, &object, &basin_header)) return False;
  const uint32_t objects = basin_header.number_of_objects;
  struct stat file;
  const bool sized = fstat(basin_header.object_file_desc, &file) == 0;
  // Each row's state read once, not by a statement a basin: an open of
  // thousands of basins waited on the server thousands of times
  std::unordered_map<int32_t, bool> live;  // identifier: a status, not deleted
  if (objects > 0) {
    pg_result_ptr states;
    if (!pg_exec("select obj_identifier , obj_status_flag from quenda", nullptr, &states)) {
      pg_copy_error();
      read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
      return report_failure_format(506, FUNCTION, 0, "%s quenda", ORVEN_schema);
    }
    const int rows = PQntuples(states.get());
    live.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
      live.emplace(atoi(PQgetvalue(states.get(), i, 0)),
                   !PQgetisnull(states.get(), i, 1) &&
                       atoi(PQgetvalue(states.get(), i, 1)) != BASIN_DELETED);
  }
  // The records read in blocks: nothing here writes the layer's files
  vector_read_ahead ahead(&basin_header);
  for (uint32_t n = 0; n < objects; ++n) {
    // The object file ends before the count does
    if (sized && static_cast<int64_t>(basin_header.next_object_offset) >= file.st_size) {
      read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
      return refuse_count_above(objects, n, 14);
    }
    if (!read_object_header(VECTOR_RECORD_NEXT, 0, &object, &basin_header)) {
      read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
      return False;
    }
    if (object.status_flag == VECTOR_DELETED) continue;
    const auto row = live.find(static_cast<int32_t>(object.object_identifier));
    if (row == live.end() || !row->second) {
      read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
      return report_failure_format(-1, FUNCTION, 0,
                                   "Basin id %" PRIu32
                                   " not found or deleted\nPossible basins temporary database "
                                   "table corruption",
                                   object.object_identifier);
    }
    ++number_basins;
    outlined->insert(object.object_identifier);
  }
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
  return True;
}

// Before the measure, which reads every live basin's outline: a live row
// whose outline is none of the objects the header counts (a "Number of
// objects" short of the objects in the file, as an older build could
// write, or an outline lost) is named with the layer's header and what
// the user can do.  Before, the open was refused with only "Object
// identifier N was not encountered".
Boolean rows_outlined(const std::unordered_set<uint32_t> &outlined) {
  pg_result_ptr rows;
  if (!pg_exec("select obj_identifier , name from quenda where obj_status_flag <> 2 order by "
               "obj_identifier",
               nullptr, &rows)) {
    pg_copy_error();
    return report_failure_format(506, FUNCTION, 0, "%s quenda", ORVEN_schema);
  }
  for (int i = 0; i < PQntuples(rows.get()); ++i) {
    const uint32_t id = static_cast<uint32_t>(strtoul(PQgetvalue(rows.get(), i, 0), nullptr, 10));
    if (outlined.count(id) != 0) continue;
    char name[ORVEN_NAME_SIZE];
    basin_copy(name, sizeof name, PQgetvalue(rows.get(), i, 1));
    left_justify(name);
    NULL_terminate(name);
    pg_clear_error();
    return report_failure_format(
        -1, FUNCTION, 14,
        "Basin %s (identifier %" PRIu32 ") of basin GIS layer %s has no outline among the %" PRIu32
        " objects that file %s counts\nIts \"Number of objects\" is short of the outlines in "
        "the object file, or the outline was lost: restore the layer from an archive, or set "
        "\"Number of objects\" in that file to the number of outlines its object file holds, "
        "then open the layer again",
        name, id, open_basin_name, basin_header.number_of_objects, orig_basin_path);
  }
  return True;
}

// Step 7: the companion raster is this layer's alone.  A hand edit of the
// header's companion line can name another layer's basin raster, which
// every later save would write over: the open is refused, naming the
// other layer and the line to mend.  Another layer whose line names this
// layer's companion stops nothing here when the companion's mark shows
// this layer made it; without a mark both layers are refused.
Boolean companion_is_own() {
  char *data = nullptr, *table = nullptr;
  if (!file_name(1, orig_raster_path, &data)) return False;
  if (!file_name(2, orig_raster_path, &table)) {
    free(data);
    return False;
  }
  const std::string data_path = data, table_path = table;
  free(data);
  free(table);
  const std::vector<layer_files::use> uses = {
      {orig_raster_path}, {data_path.c_str()}, {table_path.c_str()}};
  std::vector<layer_files::held> found;
  if (!layer_files::held_by_other_layers(basin_layer_opened.product_id, uses, &found, FUNCTION))
    return False;
  // A layer whose header cannot be read may name any file: that stops the
  // saves, which say so, but not the open, which writes nothing stored.
  const auto named = std::find_if(found.begin(), found.end(),
                                  [](const layer_files::held &h) { return !h.unread; });
  if (named == found.end()) return True;
  pg_clear_error();
  // Neither layer's files show which of the two made the companion (one
  // saved before companions carried their maker's mark): either header may
  // be the one to mend.
  if (named->unproven)
    return report_failure_format(
        -1, FUNCTION, 7,
        "Basin GIS layer %s names file %s as its basin raster, and so does GIS layer \"%s\" in "
        "file %s; the file does not show which layer made it, so nothing is opened\nSet \"Last "
        "modified by module comment:\" in file %s or in file %s to that layer's own basin raster "
        "header, then open the layer again",
        open_basin_name, uses[named->index].path, named->layer.c_str(), named->header_path.c_str(),
        named->header_path.c_str(), orig_basin_path);
  return report_failure_format(
      -1, FUNCTION, 7,
      "Basin GIS layer %s names file %s as its basin raster, but that file belongs to GIS layer "
      "\"%s\"; nothing is opened\nSet \"Last modified by module comment:\" in file %s to this "
      "layer's own basin raster header, then open the layer again",
      open_basin_name, uses[named->index].path, named->layer.c_str(), orig_basin_path);
}

}  // namespace

int open_basin_layer(unsigned char option, char **vheader, char **rheader) {
  if (!basin_entry_checks(FUNCTION)) return 1;
  basin_hint("Opening basin GIS layer ...");

  char *object_name = nullptr;
  char *string_name = nullptr;
  char *data_name = nullptr;
  char *compression_name = nullptr;
  char compression_copy[ORVEN_PATH_SIZE] = "";
  char layer_table[ORVEN_NAME_SIZE] = "";
  bool cleared = false;
  basin_table_upgrade_state upgrade;
  upgrade.number_added = 0;
  upgrade.table[0] = '\0';
  auto release_names = [&]() {
    free(object_name);
    free(string_name);
    free(data_name);
    free(compression_name);
    object_name = string_name = data_name = compression_name = nullptr;
  };
  auto failed = [&](int result) {
    pg_release("sid1");
    pg_release("sid2");
    basin_release_working_layers(FUNCTION);
    if (compression_copy[0] != '\0') unlink(compression_copy);
    basin_table_downgrade(&upgrade);
    if (!cleared) table_clear("quenda");
    release_names();
    basin_reset_layer_state();
    open_basin_name[0] = '\0';
    return result;
  };

  // Step 1: the vector header
  free_vector_header(&basin_header);
  init_vector_header(&basin_header);
  free_raster_header(&basin_raster_header);
  init_raster_header(&basin_raster_header);
  char name[ORVEN_NAME_SIZE];
  basin_copy(name, sizeof name, open_basin_name);
  if (!get_GIS_file(name, orig_basin_path)) return failed(1);
  // A save that a killed process left half done is finished or undone
  // first; a layer whose row is not valid for another reason is refused.
  if (!basin_finish_save(name, orig_basin_path, FUNCTION)) return failed(1);
  if (!basin_layer_file_there("Basin", name, orig_basin_path, FUNCTION)) return failed(1);
  bool count_above = false;
  count_above_next(&count_above);
  if (count_above || !read_vector_header(orig_basin_path, &basin_header)) return failed(1);
  // The layer the session holds, by identity: saves write over it alone
  if (!basin_layer_identity_take(&basin_layer_opened, name, orig_basin_path, true))
    return failed(1);

  // Step 2: made on the open flow layer
  {
    char empty[1] = "";
    char *source = basin_header.data_source ? basin_header.data_source : empty;
    left_justify(source);
    NULL_terminate(source);
    left_justify(open_flow_name);
    NULL_terminate(open_flow_name);
    if (option == 1 && strcmp(source, open_flow_name) != 0) {
      // No report: the layer is simply not one of this flow layer's.
      orig_basin_path[0] = '\0';
      return failed(2);
    }
  }

  // Step 3: its object and string files
  if (!file_name(5, orig_basin_path, &object_name) ||
      !basin_layer_file_there("Basin", name, object_name, FUNCTION))
    return failed(1);
  if (!file_name(6, orig_basin_path, &string_name) ||
      !basin_layer_file_there("Basin", name, string_name, FUNCTION))
    return failed(1);

  // Steps 4 and 5: the checks
  if (!check_vector_header(object_name, string_name)) return failed(1);
  if (basin_header.number_of_objects > 0 && !check_vector_extents()) return failed(1);

  // Step 6: the working vector files
  char model[ORVEN_PATH_SIZE];
  if (!basin_work_model_path(orig_basin_path, model, FUNCTION)) return failed(1);
  // A failed write of a working copy names the working file only: say whose
  // it is and what is left
  auto copy_failed = [&]() {
    basin_work_copy_failed("Basin", name, orig_basin_path, model, FUNCTION);
    return failed(1);
  };
  for (char *path : {basin_header_path, basin_object_path, basin_string_path})
    if (!basin_work_file(model, path)) return copy_failed();

  // Step 7: the companion raster, a write target of later saves: only a
  // file in the layer's own directory or under a data root is accepted.
  const char *raster = basin_header.last_modified_by_module_comment;
  if (basin_text_absent(raster)) {
    report_failure(-1, "Vector file missing raster file", FUNCTION, 0);
    return failed(1);
  }
  basin_copy(orig_raster_path, sizeof orig_raster_path, raster);
  if (!layer_file_in_place(orig_basin_path, orig_raster_path)) {
    report_failure_format(-1, FUNCTION, 0,
                          "Raster file %s lies outside the basin layer's directory and data roots",
                          orig_raster_path);
    return failed(1);
  }
  if (!companion_is_own()) return failed(1);
  for (char *path : {raster_header_path, raster_data_path})
    if (!basin_work_file(model, path)) return copy_failed();
  // The stored files as they are before they are read
  const std::string stored_identity = basin_stored_identity(orig_basin_path, orig_raster_path);

  // Step 8: the attribute table, taken whole (a cut name would address
  // another table, which the upgrade would alter)
  const char *table = basin_header.object_attribute_table;
  if (strlen(table) > 64) {
    report_failure(302, table, FUNCTION, 0);
    return failed(1);
  }
  if (!pg_check_identifier(table, 0, FUNCTION, 0)) return failed(1);
  basin_copy(layer_table, sizeof layer_table, table);
  const struct {
    char *vector_header::*field;
    const char *value;
    const char *what;
  } texts[] = {
      {&vector_header::object_attribute_table, "quenda", "object attribute table"},
      {&vector_header::object_file_pathname, basin_object_path, "object file pathname"},
      {&vector_header::string_file_pathname, basin_string_path, "string file pathname"},
      {&vector_header::drawing_attributes_file, nullptr, nullptr},
  };
  for (const auto &t : texts) {
    if (!basin_set_text(&(basin_header.*t.field), t.value)) {
      report_failure(300, t.what, FUNCTION, 0);
      return failed(1);
    }
  }
  basin_header.drawing_attributes = 0;

  // Step 9: the working vector files filled and opened, quenda emptied
  if (!write_vector_header(basin_header_path, &basin_header)) return copy_failed();
  if (!orven_cp(object_name, basin_object_path)) return copy_failed();
  if (!orven_cp(string_name, basin_string_path)) return copy_failed();
  if (!open_vector_file(VECTOR_OPEN_UPDATE, &basin_header)) return failed(1);
  if (!table_clear("quenda")) return failed(1);
  cleared = true;

  // Steps 10 and 11: the attribute table, upgraded when older, into quenda
  if (!basin_table_upgrade(layer_table, &upgrade)) return failed(1);
  if (!table_copy_contents(layer_table, "quenda")) return failed(1);

  // Step 12: the basin raster
  if (!basin_layer_file_there("Basin", name, orig_raster_path, FUNCTION)) return failed(1);
  if (!read_raster_header(orig_raster_path, &basin_raster_header)) return failed(1);
  if (!file_name(1, orig_raster_path, &data_name) ||
      !basin_layer_file_there("Basin", name, data_name, FUNCTION))
    return failed(1);
  const bool compressed = basin_raster_header.compressed != 0;
  if (compressed && (!file_name(2, orig_raster_path, &compression_name) ||
                     !basin_layer_file_there("Basin", name, compression_name, FUNCTION)))
    return failed(1);
  if (!check_raster_header(data_name, compression_name)) return failed(1);

  // Step 13: the working raster, expanded
  raster_header *r = &basin_raster_header;
  if (!basin_set_text(&r->data_file_pathname, raster_data_path)) {
    report_failure(300, "data file pathname", FUNCTION, 0);
    return failed(1);
  }
  r->histogram = 0;
  basin_set_text(&r->histogram_file, nullptr);
  r->compressed = 0;
  basin_set_text(&r->compression_file, nullptr);
  if (!write_raster_header(raster_header_path, r)) return copy_failed();
  if (!orven_cp(data_name, raster_data_path)) return copy_failed();
  if (compressed) {
    if (!basin_work_file(raster_header_path, compression_copy)) return copy_failed();
    if (!orven_cp(compression_name, compression_copy)) return copy_failed();
    r->compressed = 1;
    if (!basin_set_text(&r->compression_file, compression_copy)) {
      report_failure(300, "compression file pathname", FUNCTION, 0);
      return failed(1);
    }
    if (!write_raster_header(raster_header_path, r)) return copy_failed();
    if (!uncompress_raster_file(raster_header_path, r)) return copy_failed();
  }
  if (!open_raster_file(RASTER_OPEN_UPDATE, r)) return failed(1);
  // In memory the vector header names the working raster; its file keeps
  // the layer's value until a save rewrites it.
  if (!basin_set_text(&basin_header.last_modified_by_module_comment, raster_header_path)) {
    report_failure(300, "last modified by module comment", FUNCTION, 0);
    return failed(1);
  }

  // Step 14: the basins
  std::unordered_set<uint32_t> outlined;
  if (!count_basins(&outlined)) return failed(1);

  // Step 15: the layer open; over flow codes that may have changed under
  // its basins, its links, totals and non-contributing areas made true on
  // them before any operation takes them forward
  ok_to_close_basin = 1;
  caller_rows_forget();
  if (basin_codes_may_have_changed(basin_header.data_source)) {
    // Over a flow layer of the name it was made on whose files are others
    // now, the user is told: the basins' areas and links may change.
    if (flow_changes_not_saved == 0 && basin_header.data_source != nullptr &&
        strcmp(basin_header.data_source, open_flow_name) == 0 &&
        basin_codes_recorded_on_other_flow(orig_basin_path, orig_raster_path))
      report_failure_format(
          0, FUNCTION, 0,
          "Basin GIS layer %s was measured on other files of flow direction GIS layer %s (that "
          "layer was removed and made again, or saved since by another session): its basins' "
          "non-contributing areas, links and totals are measured again on the flow directions "
          "as they stand. Check the basins before you save the layer",
          name, open_flow_name);
    bool unchanged = false;
    if (!rows_outlined(outlined) || !basin_measure_opened_layer(FUNCTION, &unchanged)) {
      ok_to_close_basin = 0;
      return failed(1);
    }
    // Measured to what it stored: vouched for at the next open
    if (unchanged) basin_codes_measured(orig_basin_path, orig_raster_path, stored_identity);
  }
  release_names();
  if (vheader != nullptr) *vheader = basin_header_path;
  if (rheader != nullptr) *rheader = raster_header_path;
  basin_hint("Basin GIS layer opened ...");
  return 0;
}
