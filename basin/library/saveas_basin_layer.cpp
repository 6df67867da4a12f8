// saveas_basin_layer and saveas_flow_layer: the open basin layer or
// flow-direction layer stored as a new catalogue layer, which the engine
// works on afterwards.
//
// The new layer stays registered as not valid until all of its files and
// its attribute table are whole; each file is written under a temporary
// name beside its final one and then linked into place (never over an
// existing file).
#include "basin_save_files.h"
#include "layer_files_held.h"
#include "layer_leftovers.h"
#include "layer_side_files.h"
#include "pg_access.h"
#include "replacement_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

static const char BASIN_FUNCTION[] = "saveas_basin_layer";
static const char FLOW_FUNCTION[] = "saveas_flow_layer";

bool ends_with(const std::string &text, const char *suffix) {
  const size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Step 5 of both: the name not in the catalogue (429 a refusal), any
// remains of a layer of that name removed.  `refused` tells the two apart.
// *lock takes the catalogue's layer-files lock and the name's before the
// look-up; the caller holds it until the new layer is whole, so that no
// other operation finds it registered with its files half written.
Boolean free_layer_name(char *name, const char *function, bool *refused, layer_change_lock *lock) {
  left_justify(name);
  NULL_terminate(name);
  name[ORVEN_NAME_SIZE - 1] = '\0';
  if (!lock->take(function, name)) return False;
  int32_t code = -1;
  if (!get_layer_code(name, &code)) return False;
  if (code != -1) {
    *refused = true;
    pg_clear_error();
    return report_failure(429, name, function, 0);
  }
  return ensure_no_layer(name, nullptr);
}

// What a failed Save As leaves under its lock's tag beside the header it
// was to write (a name a file swap reserved that its undo could not take
// back, say): the lock is still held, so every such file is this run's and
// goes; one a failing disk keeps is named, so that the words of the
// failure say what is left.  Only once the lock is held: before, the tag
// in force is not the name's.
void clear_own_temporaries(bool locked, const char *header_path, const char *function) {
  if (!locked || header_path == nullptr || header_path[0] == '\0') return;
  for (const std::string &path :
       layer_leftovers::tagged_beside(header_path, temporary_file_owner())) {
    // The note of a file kept is told with the failure, as a part of it
    const int8_t destination = user_msg.destination;
    user_msg.destination = UM_NOWHERE;
    user_msg.text = nullptr;
    const bool cleared = side_files::clear_named(path, -1);
    user_msg.destination = destination;
    if (cleared) continue;
    const std::string note = user_msg.text != nullptr ? user_msg.text : "File " + path + " is kept";
    pg_clear_error();
    report_failure_format(-1, function, 0, "%s", note.c_str());
  }
}

// The header path of a new layer of `group` from the chosen file name,
// ".hdr" appended when missing (`suffix` first, for the companion raster).
Boolean new_header_path(int32_t group, const char *file, const char *suffix, char *path) {
  char name[ORVEN_PATH_SIZE];
  basin_copy(name, sizeof name, file);
  char full[ORVEN_PATH_SIZE];
  if (!file_path(group, name, full)) return False;
  std::string header = std::string(full) + suffix;
  if (!ends_with(header, ".hdr")) header += ".hdr";
  if (header.size() > 256) return report_failure(302, header.c_str(), "file_path", 0);
  basin_copy(path, ORVEN_PATH_SIZE, header.c_str());
  return True;
}

Boolean derived_name(signed char option, char *header, std::string *name) {
  char *derived = nullptr;
  if (!file_name(option, header, &derived)) return False;
  *name = derived;
  free(derived);
  return True;
}

// Step 11: the columns of quenda after the seven standard object columns,
// with their types, widths, nullability and uniqueness.
struct extra_column {
  const char *name;
  signed char type;
  int32_t length;
  unsigned char nullable;
  unsigned char unique;
};
const extra_column EXTRA_COLUMNS[46] = {
    {"rfc", 0, 5, 0, 0},
    {"huc", 0, 16, 1, 0},
    {"cwa", 0, 3, 1, 0},
    {"forecast_group", 0, 32, 1, 0},
    {"ch5_id", 0, 5, 0, 1},
    {"point_type", 0, 1, 0, 0},
    {"description", 0, 80, 1, 0},
    {"user_attribute", 0, 40, 1, 0},
    {"timestamp", 10, 0, 0, 0},
    {"quenda_version", 0, 64, 0, 0},
    {"fdir_layer", 0, 64, 0, 0},
    {"x_resolution", 3, 0, 0, 0},
    {"y_resolution", 3, 0, 0, 0},
    {"rivers_layer", 0, 64, 0, 0},
    {"rivers_precision", 3, 0, 0, 0},
    {"pnt_lat_user", 3, 0, 0, 0},
    {"pnt_lng_user", 3, 0, 0, 0},
    {"pnt_lat_adjusted", 3, 0, 0, 0},
    {"pnt_lng_adjusted", 3, 0, 0, 0},
    {"adjustment", 0, 16, 0, 0},
    {"down_basin_id", 2, 0, 1, 0},
    {"ror_basin_id", 2, 0, 1, 0},
    {"ror_elevation", 2, 0, 1, 0},
    {"includes_nca", 0, 1, 0, 0},
    {"local_nca", 3, 0, 0, 0},
    {"local_area", 3, 0, 0, 0},
    {"total_area", 3, 0, 0, 0},
    {"stream_id", 2, 0, 0, 0},
    {"boundary_flag", 0, 1, 0, 0},
    {"number_zones", 2, 0, 0, 0},
    {"zone_1_min_elev", 2, 0, 0, 0},
    {"zone_2_min_elev", 2, 0, 0, 0},
    {"zone_3_min_elev", 2, 0, 0, 0},
    {"zone_4_min_elev", 2, 0, 0, 0},
    {"zone_5_min_elev", 2, 0, 0, 0},
    {"zone_6_min_elev", 2, 0, 0, 0},
    {"discharge_elev", 3, 0, 0, 0},
    {"mean_elevation", 3, 0, 0, 0},
    {"minimum_elevation", 3, 0, 0, 0},
    {"maximum_elevation", 3, 0, 0, 0},
    {"mean_slope", 3, 0, 0, 0},
    {"minimum_slope", 3, 0, 0, 0},
    {"maximum_slope", 3, 0, 0, 0},
    {"mean_aspect", 3, 0, 0, 0},
    {"minimum_aspect", 3, 0, 0, 0},
    {"maximum_aspect", 3, 0, 0, 0},
};

// Steps 11 and 12: the new table made and filled in one transaction, so a
// failure leaves no table behind.
Boolean create_and_fill(char *table) {
  if (!database_begin_work()) return False;
  auto failed = [&]() {
    int32_t number = 0;
    char *names = nullptr;
    signed char *types = nullptr;
    int32_t *lengths = nullptr;
    unsigned char *nulls = nullptr, *uniques = nullptr;
    table_create(GO_TERMINATE, GO_VECTOR_OBJECT, GO_YES, table, &number, &names, &types, &lengths,
                 &nulls, &uniques, nullptr);
    int32_t columns = 0;
    struct sqlda *row = nullptr;
    table_delete_rows(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                      nullptr, 0, &columns, &row);
    database_rollback_work();
    return False;
  };
  int32_t number = 46;
  char *names = nullptr;
  signed char *types = nullptr;
  int32_t *lengths = nullptr;
  unsigned char *nulls = nullptr, *uniques = nullptr;
  if (!table_create(GO_INITIALIZE, GO_VECTOR_OBJECT, GO_YES, table, &number, &names, &types,
                    &lengths, &nulls, &uniques, nullptr))
    return failed();
  for (int i = 0; i < 46; ++i) {
    const extra_column &c = EXTRA_COLUMNS[i];
    basin_copy(names + ORVEN_NAME_SIZE * (7 + i), ORVEN_NAME_SIZE, c.name);
    types[7 + i] = c.type;
    lengths[7 + i] = c.length;
    nulls[7 + i] = c.nullable;
    uniques[7 + i] = c.unique;
  }
  if (!table_create(GO_COMPUTE, GO_VECTOR_OBJECT, GO_YES, table, &number, &names, &types, &lengths,
                    &nulls, &uniques, nullptr))
    return failed();
  table_create(GO_TERMINATE, GO_VECTOR_OBJECT, GO_YES, table, &number, &names, &types, &lengths,
               &nulls, &uniques, nullptr);
  if (!table_copy_contents("quenda", table)) return failed();
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  if (!table_delete_rows(GO_INITIALIZE, table, "obj_status_flag", "=", nullptr, 0, nullptr, nullptr,
                         nullptr, 0, &columns, &row) ||
      !table_delete_rows(GO_COMPUTE, table, "obj_status_flag", "=", nullptr, BASIN_DELETED, nullptr,
                         nullptr, nullptr, 0, &columns, &row))
    return failed();
  table_delete_rows(GO_TERMINATE, table, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                    &columns, &row);
  if (!basin_save_step(BASIN_FUNCTION, "table filled")) return failed();
  if (!database_commit_work()) return False;
  return True;
}

template <typename Header>
void set_created(Header *h, const basin_save_time &t) {
  h->created_year = t.year;
  h->created_month = t.month;
  h->created_day = t.day;
  h->created_hour = t.hour;
  h->created_minute = t.minute;
  h->created_second = t.second;
}

// A file of a stopped Save As that could not be removed: the new layer
// stays registered and not valid, so that the next Save As to the name or
// its removal takes it with its files.
void report_kept_not_valid(const std::string &kept, int cause, const char *layer,
                           const char *function) {
  pg_clear_error();
  report_failure_format(-1, function, 0,
                        "File %s of the save cannot be removed (%s): GIS layer \"%s\" is kept "
                        "not valid; the next Save As to that name, or its removal, removes it "
                        "with its files",
                        kept.c_str(), strerror(cause), layer);
}

}  // namespace

static Boolean saveas_basin_steps() {
  if (!basin_entry_checks(BASIN_FUNCTION)) return False;

  // Step 2: the time of the save and what the failure exit restores
  basin_hint("Saving as basin GIS layer ...");
  const basin_save_time now = basin_save_now();
  const uint32_t kept_code = basin_header.product_code;
  const bool was_new = basin_new != 0;
  // Released last, after the failure exit has taken away what it made.
  layer_change_lock lock;

  char layer[ORVEN_NAME_SIZE];
  char table[ORVEN_NAME_SIZE];
  char header_path[ORVEN_PATH_SIZE] = "", raster_path[ORVEN_PATH_SIZE] = "";
  std::string object_path, string_path, data_path;
  basin_file_swap outlines(BASIN_FUNCTION), raster(BASIN_FUNCTION);
  bool refused = false, vector_closed = false, raster_closed = false;
  bool inserted = false, header_written = false, table_made = false, locked = false;
  auto failed = [&]() {
    // What was written goes, the last first.  A file that cannot be
    // removed (a disk turned read-only or failing) keeps the new layer
    // registered and not valid, with its table and its header naming what
    // it holds, so that no file lies at a new name that the catalogue does
    // not hold: the next Save As to that name, or its removal, removes it.
    std::string kept;
    int cause = 0;
    if (raster.remove_published(&kept, &cause) && outlines.remove_published(&kept, &cause) &&
        header_written && basin_path_exists(header_path) && unlink(header_path) != 0 &&
        errno != ENOENT) {
      kept = header_path;
      cause = errno;
    }
    if (inserted && !kept.empty()) {
      report_kept_not_valid(kept, cause, layer, BASIN_FUNCTION);
      inserted = table_made = false;
    }
    if (table_made) table_drop(table, nullptr);
    if (inserted) delete_GIS_layer(layer);
    clear_own_temporaries(locked, header_path, BASIN_FUNCTION);
    basin_header.product_code = kept_code;
    if (vector_closed) {
      basin_working_names(BASIN_FUNCTION, 2);
      if (basin_header.object_file_desc < 0) open_vector_file(VECTOR_OPEN_UPDATE, &basin_header);
    }
    if (raster_closed) {
      basin_raster_to_working(&basin_raster_header, raster_data_path, BASIN_FUNCTION, 2);
      if (basin_raster_header.data_file_desc < 0)
        open_raster_file(RASTER_OPEN_UPDATE, &basin_raster_header);
    }
    if (!refused) fatal_error = 1;
    return False;
  };
  auto refusal = [&]() {
    refused = true;
    return failed();
  };

  // Step 3: deleted basins leave the working files
  if (basin_deleted) {
    vector_closed = true;
    if (!basin_deleted_range(BASIN_FUNCTION)) return failed();
  }

  // Step 4: the working vector files closed
  vector_closed = true;
  if ((basin_header.object_file_desc >= 0 || basin_header.string_file_desc >= 0) &&
      !close_vector_file(&basin_header))
    return failed();

  // Step 5: the layer name free in the catalogue
  basin_copy(layer, sizeof layer, saveas_basin_name);
  if (!free_layer_name(layer, BASIN_FUNCTION, &refused, &lock)) return failed();
  locked = true;

  // Step 6: the new names, each refused when in use.  The table name goes
  // into statements: it must be a plain identifier.
  if (!new_header_path(301, saveas_basin_file, "", header_path)) return refusal();
  if (!test_vector_file(VECTOR_FILES_UNUSED, header_path, nullptr)) return refusal();
  basin_copy(table, sizeof table, saveas_basin_table);
  left_justify(table);
  NULL_terminate(table);
  if (!pg_check_table_name(table, 0, BASIN_FUNCTION, 0)) return refusal();
  Boolean exists = False;
  if (!table_exists(table, &exists)) return failed();
  if (exists) {
    pg_clear_error();
    report_failure_format(-1, BASIN_FUNCTION, 0, "Table %s already in use", table);
    return refusal();
  }
  if (!derived_name(5, header_path, &object_path) || !derived_name(6, header_path, &string_path))
    return refusal();
  if (!new_header_path(301, saveas_basin_file, ".raster", raster_path)) return refusal();
  if (!test_raster_file(RASTER_FILES_UNUSED, raster_path, nullptr)) return refusal();
  if (!derived_name(1, raster_path, &data_path)) return refusal();

  // Step 7: the header of the new layer
  basin_stamp_vector(&basin_header, now);
  if (was_new) set_created(&basin_header, now);
  if (!basin_header_texts(&basin_header, raster_path, table, object_path.c_str(),
                          string_path.c_str(), BASIN_FUNCTION))
    return failed();
  if (was_new || flow_header.horizontal_precision > basin_header.horizontal_precision)
    basin_header.horizontal_precision = flow_header.horizontal_precision;

  // Step 8: registered, not valid until every file and the table are whole
  char filter[] = " ";
  std::string object_name = object_path, string_name = string_path;
  if (!insert_GIS_layer(301, filter, layer, header_path, "vector", 0, nullptr, nullptr,
                        &object_name[0], &string_name[0], nullptr, &basin_header))
    return failed();
  inserted = true;
  if (!basin_save_step(BASIN_FUNCTION, "registered")) return failed();

  // Steps 9 and 10: the header, then the outlines
  if (!write_vector_header(header_path, &basin_header)) return failed();
  header_written = true;
  if (!outlines.stage_copy(basin_object_path, object_path.c_str()) ||
      !outlines.stage_copy(basin_string_path, string_path.c_str()) || !outlines.publish())
    return failed();
  if (!basin_save_step(BASIN_FUNCTION, "outlines written")) return failed();

  // Steps 11 and 12: the attribute table created and filled from quenda
  if (!create_and_fill(table)) return failed();
  table_made = true;

  // Step 13: the working names back; the new product identifier stays
  if (!basin_working_names(BASIN_FUNCTION, 2)) return failed();
  if (!open_vector_file(VECTOR_OPEN_UPDATE, &basin_header)) return failed();
  vector_closed = false;

  // Step 14: the companion raster
  raster_closed = true;
  if (!close_raster_file(&basin_raster_header)) return failed();
  raster_header *r = &basin_raster_header;
  basin_stamp_raster(r, now);
  if (was_new) set_created(r, now);
  if (!basin_set_text(&r->data_source, open_flow_name) ||
      !basin_set_text(
          &r->last_modified_by_module_comment,
          layer_files::companion_mark(static_cast<int32_t>(basin_header.product_code)).c_str())) {
    report_failure(300, "data source", BASIN_FUNCTION, 2);
    return failed();
  }
  if (was_new || flow_header.horizontal_precision > r->horizontal_precision)
    r->horizontal_precision = flow_header.horizontal_precision;
  r->product_code = 0;
  if (!basin_stage_raster(&raster, r, raster_data_path, raster_path, data_path.c_str(),
                          BASIN_FUNCTION) ||
      !raster.publish())
    return failed();
  if (!basin_save_step(BASIN_FUNCTION, "raster written")) return failed();

  // Step 15: the working raster open again
  if (!open_raster_file(RASTER_OPEN_UPDATE, r)) return failed();
  raster_closed = false;

  // The layer is whole: valid, with the values of its header file
  vector_header written;
  init_vector_header(&written);
  const bool valid =
      read_vector_header(header_path, &written) && update_GIS_layer(1, 301, nullptr, &written);
  free_vector_header(&written);
  if (!valid) return failed();
  inserted = header_written = table_made = false;
  outlines.finish();
  raster.finish();

  // Step 16: the session holds the new layer
  basin_copy(open_basin_name, sizeof open_basin_name, layer);
  basin_copy(orig_basin_path, sizeof orig_basin_path, header_path);
  basin_copy(orig_raster_path, sizeof orig_raster_path, raster_path);
  basin_changes_not_saved = 0;
  basin_new = 0;
  basin_layer_identity_take(&basin_layer_opened, open_basin_name, orig_basin_path, true);
  basin_codes_record(orig_basin_path, orig_raster_path);

  // Step 17: done
  basin_hint("Basin GIS layer saved as ...");
  return True;
}

static Boolean saveas_flow_steps() {
  if (!basin_entry_checks(FLOW_FUNCTION)) return False;

  // Step 2: the time of the save and the new names
  basin_hint("Saving as flow direction GIS layer ...");
  const basin_save_time now = basin_save_now();
  const uint32_t kept_code = flow_header.product_code;
  // Released last, after the failure exit has taken away what it made.
  layer_change_lock lock;

  char layer[ORVEN_NAME_SIZE];
  char header_path[ORVEN_PATH_SIZE] = "";
  std::string data_path;
  basin_file_swap files(FLOW_FUNCTION);
  bool refused = false, closed = false, inserted = false, locked = false;
  auto failed = [&]() {
    // As for the basin layer: a file that cannot be removed keeps the new
    // layer registered and not valid, its header naming what it holds.
    std::string kept;
    int cause = 0;
    if (!files.remove_published(&kept, &cause) && inserted) {
      report_kept_not_valid(kept, cause, layer, FLOW_FUNCTION);
      inserted = false;
    }
    if (inserted) delete_GIS_layer(layer);
    clear_own_temporaries(locked, header_path, FLOW_FUNCTION);
    flow_header.product_code = kept_code;
    if (closed) {
      basin_raster_to_working(&flow_header, flow_data_path, FLOW_FUNCTION, 2);
      if (flow_header.data_file_desc < 0) open_raster_file(RASTER_OPEN_UPDATE, &flow_header);
    }
    if (!refused) fatal_error = 1;
    return False;
  };
  auto refusal = [&]() {
    refused = true;
    return failed();
  };

  // Step 3: the range of the edited flow directions
  if (flow_edited) {
    if (!data_range(&flow_header)) return failed();
    if (flow_header.minimum_data_value > flow_header.maximum_data_value) {
      pg_clear_error();
      report_failure(435, flow_header_path, FLOW_FUNCTION, 0);
      return failed();
    }
    flow_edited = 0;
  }

  // Step 4: the working flow raster closed
  closed = true;
  if (!close_raster_file(&flow_header)) return failed();

  // Step 5: the layer name free in the catalogue
  basin_copy(layer, sizeof layer, saveas_flow_name);
  if (!free_layer_name(layer, FLOW_FUNCTION, &refused, &lock)) return failed();
  locked = true;

  // Step 6: neither file may exist yet
  if (!new_header_path(204, saveas_flow_file, "", header_path)) return refusal();
  if (!derived_name(1, header_path, &data_path)) return refusal();
  for (const char *path : {static_cast<const char *>(header_path), data_path.c_str()}) {
    struct stat st;
    if (stat(path, &st) == 0) {
      report_failure(109, path, FLOW_FUNCTION, 0);
      return refusal();
    }
    if (errno != ENOENT) {
      report_failure(111, path, FLOW_FUNCTION, 0);
      return refusal();
    }
  }

  // Step 7: the header stamped with the time of the save
  basin_stamp_raster(&flow_header, now);

  // Step 8: registered, not valid until its files are whole
  char filter[] = " ";
  std::string data_name = data_path;
  if (!insert_GIS_layer(204, filter, layer, header_path, "raster", 0, &data_name[0], nullptr,
                        nullptr, nullptr, &flow_header, nullptr))
    return failed();
  inserted = true;
  if (!basin_save_step(FLOW_FUNCTION, "registered")) return failed();

  // Steps 9 and 10: header, data and packed form, the header linked first
  // and removed last
  if (!basin_stage_raster(&files, &flow_header, flow_data_path, header_path, data_path.c_str(),
                          FLOW_FUNCTION) ||
      !files.publish())
    return failed();
  if (!basin_save_step(FLOW_FUNCTION, "files written")) return failed();
  raster_header written;
  init_raster_header(&written);
  const bool valid =
      read_raster_header(header_path, &written) && update_GIS_layer(1, 204, &written, nullptr);
  free_raster_header(&written);
  if (!valid) return failed();
  inserted = false;
  files.finish();

  // Step 11: the working raster again; the new product identifier stays
  if (!open_raster_file(RASTER_OPEN_UPDATE, &flow_header)) return failed();
  closed = false;

  // Step 12: the session holds the new layer
  basin_copy(open_flow_name, sizeof open_flow_name, layer);
  basin_copy(orig_flow_path, sizeof orig_flow_path, header_path);
  flow_changes_not_saved = 0;
  basin_flow_files_written();
  basin_layer_identity_take(&flow_layer_opened, open_flow_name, orig_flow_path, false);

  // Step 13: done
  basin_hint("Flow direction GIS layer saved as ...");
  return True;
}

// A failure that met a temporary file names the layer the save was to
// make, which is not made: the open layer stays open as it was.
Boolean saveas_basin_layer(void) {
  return in_layer_words("save as", saveas_basin_name, "not made", saveas_basin_steps);
}

Boolean saveas_flow_layer(void) {
  return in_layer_words("save as", saveas_flow_name, "not made", saveas_flow_steps);
}
