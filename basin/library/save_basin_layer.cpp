// save_basin_layer: writes the working copies of an open, stored basin
// layer back over it (outlines, companion basin raster, attribute table),
// after listing the stored unit hydrographs the changes affect.
// zap_dead_basins: drops deleted basins from the working vector files.
//
// The stored layer changes as one: the new files are staged beside the old
// ones and the switch is recorded beside the layer's header; the catalogue
// row is marked not valid; then, under the attribute table's exclusive lock
// and in one transaction, the table is refilled and the row marked valid
// again, the transaction's number recorded and the transaction committed;
// only then are the staged files renamed into place and the record
// removed.  A failure before the commit removes the staged files and marks
// the row valid again over the untouched old layer; a process killed at
// any point leaves a record from which the next open finishes the switch
// (after the commit) or undoes it (before), basin_finish_save.
#include "basin_save_files.h"
#include "layer_files_held.h"
#include "layer_save_switch.h"
#include "pg_access.h"
#include "replacement_file.h"

#include <Xm/List.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

static const char FUNCTION[] = "save_basin_layer";
static const char ZAP_FUNCTION[] = "zap_dead_basins";

void trim(char *text) {
  left_justify(text);
  NULL_terminate(text);
}

// A fetched text column, trimmed, cut to size - 1 characters.
void fetched_text(PGresult *result, int row, int column, char *text, size_t size) {
  basin_copy(text, size, PQgetisnull(result, row, column) ? "" : PQgetvalue(result, row, column));
  trim(text);
}

void add_item(Widget list, const char *text, int position) {
  if (list == nullptr) return;
  XmString item = XmStringCreate(const_cast<char *>(text), const_cast<char *>("LIST"));
  XmListAddItem(list, item, position);
  XmStringFree(item);
}

void add_sorted(Widget list, const std::string &line) {
  if (list == nullptr) return;
  std::string item = line;
  int position = sorted_list_position(&item[0], list);
  add_item(list, item.c_str(), position);
}

// A basin as the notes name it: its name, and its description in
// parentheses when it has one.
std::string basin_named(const char *name, const char *description) {
  std::string named = name;
  if (description[0] != '\0') named += std::string(" (") + description + ")";
  return named;
}

// Reports a failed statement with the schema and table as text.
Boolean statement_failed(int32_t code, const char *table, int32_t id) {
  pg_copy_error();
  return report_failure_format(code, FUNCTION, id, "%s %s", ORVEN_schema, table);
}

// Steps 4 to 6: the review lines.  The statements and cursors are released
// on every path.
Boolean review(Widget list, const char *table) {
  struct release {
    ~release() {
      pg_close("cid1");
      pg_close("cid3");
      pg_release("sid131");
      pg_release("sid132");
      pg_release("sid133");
      pg_release("sid134");
    }
  } released;
  int recalculations = 0, deletions = 0;

  // Step 4: basins whose stored timestamp differs from the working one
  std::string select = std::string("select timestamp from ") + table + " where name = ?";
  if (!pg_prepare("sid131", select.c_str())) {
    pg_copy_error();
    return report_failure(512, select.c_str(), FUNCTION, 4);
  }
  const char working[] = "select name , description , timestamp from quenda";
  if (!pg_prepare("sid134", working)) {
    pg_copy_error();
    return report_failure(512, working, FUNCTION, 4);
  }
  if (!pg_declare("cid1", "sid134", nullptr)) {
    pg_copy_error();
    return report_failure(510,
                          "declare cid1 cursor with hold for select name , description , "
                          "timestamp from quenda",
                          FUNCTION, 4);
  }
  pg_result_ptr rows;
  if (!pg_exec("fetch all from cid1", nullptr, &rows)) return statement_failed(507, "quenda", 4);
  for (int r = 0; r < PQntuples(rows.get()); ++r) {
    char name[ORVEN_NAME_SIZE], description[81], stamp[32];
    fetched_text(rows.get(), r, 0, name, sizeof name);
    fetched_text(rows.get(), r, 1, description, sizeof description);
    fetched_text(rows.get(), r, 2, stamp, sizeof stamp);
    pg_params key;
    key.text(name);
    pg_result_ptr stored;
    if (!pg_execute("sid131", &key, &stored)) return statement_failed(507, table, 4);
    if (PQntuples(stored.get()) < 1) continue;
    char stored_stamp[32];
    fetched_text(stored.get(), 0, 0, stored_stamp, sizeof stored_stamp);
    double working_time = 0, stored_time = 0;
    if (!dtcvascii(stamp, &working_time) || !dtcvascii(stored_stamp, &stored_time)) return False;
    if (working_time == stored_time) continue;
    add_sorted(list, "Existing hydrographs for basin " + basin_named(name, description) +
                         " require recalculation");
    ++recalculations;
  }
  if (!pg_close("cid1")) {
    pg_copy_error();
    return report_failure(511, "cid1", FUNCTION, 4);
  }

  // Step 5: stored basins that the working table no longer holds
  if (!pg_prepare("sid132", "select name from quenda where name = ? limit 1")) {
    pg_copy_error();
    return report_failure(512, "select name from quenda where name = ? limit 1", FUNCTION, 5);
  }
  std::string all = std::string("select name, description, timestamp from ") + table;
  if (!pg_prepare("sid133", all.c_str())) {
    pg_copy_error();
    return report_failure(512, all.c_str(), FUNCTION, 5);
  }
  if (!pg_declare("cid3", "sid133", nullptr)) {
    pg_copy_error();
    return report_failure(510, "declare cid3 cursor with hold for $1", FUNCTION, 5);
  }
  pg_result_ptr stored_rows;
  if (!pg_exec("fetch all from cid3", nullptr, &stored_rows))
    return statement_failed(507, table, 5);
  for (int r = 0; r < PQntuples(stored_rows.get()); ++r) {
    char name[ORVEN_NAME_SIZE], description[81];
    fetched_text(stored_rows.get(), r, 0, name, sizeof name);
    fetched_text(stored_rows.get(), r, 1, description, sizeof description);
    pg_params key;
    key.text(name);
    pg_result_ptr found;
    if (!pg_execute("sid132", &key, &found)) return statement_failed(507, "quenda", 5);
    if (PQntuples(found.get()) > 0) continue;
    add_sorted(list, "Existing hydrographs for basin " + basin_named(name, description) +
                         " may require deletion");
    ++deletions;
  }
  if (!pg_close("cid3")) {
    pg_copy_error();
    return report_failure(511, "close cid3", FUNCTION, 5);
  }

  // Step 6: the summaries on top
  if (recalculations == 0) add_item(list, "No existing hydrographs require recalculation", 1);
  if (deletions == 0) add_item(list, "No existing hydrographs require deletion", 1);
  add_item(list, "!!! Hydrographs for reattributed basins require special attention !!!", 1);
  if (user_msg.parent != nullptr) force_update(user_msg.parent);
  return True;
}

}  // namespace

// Step 8: the range of the working raster after deletions; 435 when objects
// remain over a raster of no-data cells only.
Boolean basin_deleted_range(const char *function) {
  if (!zap_dead_basins()) return False;
  if (!data_range(&basin_raster_header)) return False;
  raster_header *r = &basin_raster_header;
  if (r->minimum_data_value > r->maximum_data_value) {
    if (basin_header.number_of_objects > 0) {
      pg_clear_error();
      return report_failure(435, raster_header_path, function, 0);
    }
    r->minimum_data_value = r->maximum_data_value = 1;
  }
  basin_deleted = 0;
  return True;
}

// The names the working vector header carries between saves.
Boolean basin_working_names(const char *function, int32_t id) {
  const struct {
    char *vector_header::*field;
    const char *value;
    const char *what;
  } names[] = {
      {&vector_header::last_modified_by_module_comment, raster_header_path,
       "last modified by module comment"},
      {&vector_header::object_attribute_table, "quenda", "object attribute table"},
      {&vector_header::object_file_pathname, basin_object_path, "object file pathname"},
      {&vector_header::string_file_pathname, basin_string_path, "string file pathname"},
  };
  for (const auto &n : names)
    if (!basin_set_text(&(basin_header.*n.field), n.value))
      return report_failure(300, n.what, function, id);
  return True;
}

namespace {

// One save's stored layer, staged files and what the failure exit must put
// back.
struct basin_save_run {
  basin_save_time now = basin_save_now();
  vector_header stored;
  raster_header stored_raster;
  basin_file_swap files{FUNCTION, basin_switch_name(orig_basin_path)};
  bool vector_closed = false, raster_closed = false;
  bool marked = false, in_work = false;
  bool transaction_recorded = false;
  char table[ORVEN_NAME_SIZE] = "";
  const std::string record = basin_switch_name(orig_basin_path);
  // The stored files the save replaces, as the stored header names them.
  std::string object_target, string_target;
  char staged_header[ORVEN_PATH_SIZE] = "";
  basin_save_run() {
    init_vector_header(&stored);
    init_raster_header(&stored_raster);
  }
};

// One save of the layer at a time; an open elsewhere leaves a running save
// alone.
struct basin_save_hold {
  bool held = false;
  ~basin_save_hold() {
    if (held) basin_save_unlock(orig_basin_path);
  }
  Boolean take() {
    if (!basin_save_lock(orig_basin_path, &held, FUNCTION)) return False;
    if (held) return True;
    pg_clear_error();
    return report_failure_format(
        -1, FUNCTION, 0, "Basin GIS layer %s is being saved by another session", open_basin_name);
  }
};

// The one failure exit: the transaction rolled back, the row valid again,
// the working files open again under their working names.
Boolean failure_exit(basin_save_run &s) {
  if (s.in_work) database_rollback_work();
  // The record loses the transaction's number before the row is valid
  // again: a record with it beside a valid row means committed.
  if (s.transaction_recorded) s.files.record(s.record.c_str(), s.table, nullptr);
  if (s.marked) {
    vector_header again;
    init_vector_header(&again);
    if (read_vector_header(orig_basin_path, &again)) update_GIS_layer(1, 301, nullptr, &again);
    free_vector_header(&again);
  }
  int32_t no_columns = 0;
  struct sqlda *no_row = nullptr;
  table_delete_rows(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                    0, &no_columns, &no_row);
  if (s.vector_closed) {
    basin_working_names(FUNCTION, 2);
    if (basin_header.object_file_desc < 0) open_vector_file(VECTOR_OPEN_UPDATE, &basin_header);
  }
  if (s.raster_closed) {
    basin_raster_to_working(&basin_raster_header, raster_data_path, FUNCTION, 2);
    if (basin_raster_header.data_file_desc < 0)
      open_raster_file(RASTER_OPEN_UPDATE, &basin_raster_header);
  }
  free_vector_header(&s.stored);
  free_raster_header(&s.stored_raster);
  return False;
}

// Step 3: the stored header and its attribute table; only files of the
// layer's own set or under a data root are written.
Boolean read_stored_layer(basin_save_run &s) {
  basin_hint("Checking basin GIS layer changes ...");
  if (!read_vector_header(orig_basin_path, &s.stored)) return False;
  const char *table_text = s.stored.object_attribute_table;
  if (basin_text_absent(table_text))
    return report_failure_format(-1, FUNCTION, 3, "File %s PostgreSQL attribute table not defined",
                                 orig_basin_path);
  if (strlen(table_text) > 64) return report_failure(302, table_text, FUNCTION, 3);
  // The name goes into statements: it must be a plain identifier.
  if (!pg_check_identifier(table_text, 0, FUNCTION, 3)) return False;
  basin_copy(s.table, sizeof s.table, table_text);
  s.object_target = s.stored.object_file_pathname ? s.stored.object_file_pathname : "";
  s.string_target = s.stored.string_file_pathname ? s.stored.string_file_pathname : "";
  for (const std::string &target :
       {s.object_target, s.string_target, std::string(orig_raster_path)}) {
    if (!layer_file_in_place(orig_basin_path, target.c_str()))
      return report_failure_format(
          -1, FUNCTION, 3, "File %s lies outside the basin layer's directory and data roots",
          target.c_str());
  }
  // Step 17, read first: the stored basin raster, whose files the save
  // writes over too
  if (!read_raster_header(orig_raster_path, &s.stored_raster)) return False;
  if (s.stored_raster.data_file_pathname == nullptr ||
      !layer_file_in_place(orig_raster_path, s.stored_raster.data_file_pathname))
    return report_failure(423, orig_raster_path, FUNCTION, 17);
  char *table_name = nullptr;
  if (!file_name(2, orig_raster_path, &table_name)) return False;
  const std::string compression_target = table_name;
  free(table_name);
  // Every file the save writes over, renames onto or removes is this
  // layer's alone: one that another layer's header names is never written.
  return basin_targets_unheld(basin_layer_opened.product_id,
                              {orig_basin_path, s.object_target, s.string_target, orig_raster_path,
                               s.stored_raster.data_file_pathname, compression_target},
                              "saved", FUNCTION, orig_basin_path);
}

// Steps 8 to 10, 12, 13 and 16: the outlines without the deleted basins,
// their header as stored, both staged beside the stored files; the working
// vector files open again under their working names.
Boolean stage_outlines(basin_save_run &s) {
  // Step 8: deleted basins leave the working files
  basin_hint("Saving basin GIS layer ...");
  if (basin_deleted) {
    s.vector_closed = true;  // the compaction leaves them closed
    if (!basin_deleted_range(FUNCTION)) return False;
  }

  // Step 9: the working vector files closed
  s.vector_closed = true;
  if (basin_header.object_file_desc >= 0 || basin_header.string_file_desc >= 0) {
    if (!close_vector_file(&basin_header)) return False;
  }

  // Step 10: the header as stored
  basin_stamp_vector(&basin_header, s.now);
  if (!basin_header_texts(&basin_header, orig_raster_path, s.table, s.object_target.c_str(),
                          s.string_target.c_str(), FUNCTION))
    return False;
  if (flow_header.horizontal_precision > basin_header.horizontal_precision)
    basin_header.horizontal_precision = flow_header.horizontal_precision;
  basin_header.product_code = s.stored.product_code;

  // Steps 12 and 13, staged: the header and the outlines beside the stored
  // files
  if (!s.files.stage(orig_basin_path, s.staged_header)) return False;
  if (!write_vector_header(s.staged_header, &basin_header)) return False;
  if (!basin_flush_file(s.staged_header, FUNCTION)) return False;
  if (!s.files.stage_copy(basin_object_path, s.object_target.c_str())) return False;
  if (!s.files.stage_copy(basin_string_path, s.string_target.c_str())) return False;
  if (!basin_save_step(FUNCTION, "outlines staged")) return False;

  // Step 16: the working names back, the working files open again
  if (!basin_working_names(FUNCTION, 2)) return False;
  if (!open_vector_file(VECTOR_OPEN_UPDATE, &basin_header)) return False;
  s.vector_closed = false;
  return True;
}

// Steps 17 to 20: the basin raster staged beside the stored one; the
// working raster open again.
Boolean stage_raster(basin_save_run &s) {
  // Steps 17 to 19, staged: the basin raster
  s.raster_closed = true;
  if (!close_raster_file(&basin_raster_header)) return False;
  raster_header *r = &basin_raster_header;
  basin_stamp_raster(r, s.now);
  if (!basin_set_text(&r->data_source, open_flow_name))
    return report_failure(300, "data source", FUNCTION, 2);
  // The owner's mark: the companion proves whose it is
  const int32_t product = static_cast<int32_t>(s.stored.product_code);
  if (product > 0 && !basin_set_text(&r->last_modified_by_module_comment,
                                     layer_files::companion_mark(product).c_str()))
    return report_failure(300, "last modified by module comment", FUNCTION, 2);
  if (flow_header.horizontal_precision > r->horizontal_precision)
    r->horizontal_precision = flow_header.horizontal_precision;
  if (!basin_stage_raster(&s.files, r, raster_data_path, orig_raster_path,
                          s.stored_raster.data_file_pathname, FUNCTION))
    return False;
  if (!basin_save_step(FUNCTION, "raster staged")) return False;

  // Step 20: the working raster open again
  if (!open_raster_file(RASTER_OPEN_UPDATE, r)) return False;
  s.raster_closed = false;
  return True;
}

// Step 11, after the switch is recorded (before anything stored changes):
// the catalogue row not valid while the layer changes.
Boolean mark_not_valid(basin_save_run &s) {
  if (!s.files.record(s.record.c_str(), s.table, nullptr)) return False;
  if (!basin_save_step(FUNCTION, "switch recorded")) return False;
  if (!update_GIS_layer(0, 301, nullptr, &s.stored)) return False;
  s.marked = true;
  return basin_save_step(FUNCTION, "marked not valid");
}

// Steps 7 and 15: under the table's lock, the table refilled from quenda
// without the deleted basins.
Boolean refill_table(basin_save_run &s) {
  // Step 7: the lock waits for every other holder of the table and keeps
  // writers out until the commit; readers see the old rows until then.
  if (!database_begin_work()) return False;
  s.in_work = true;
  if (!database_lock_table(0, s.table)) return False;
  if (!basin_save_step(FUNCTION, "locked")) return False;

  // Step 15: the table refilled from quenda without the deleted basins
  std::string clear = std::string("delete from ") + s.table;
  if (!pg_exec(clear.c_str(), nullptr, nullptr)) return statement_failed(515, s.table, 15);
  if (!table_copy_contents("quenda", s.table)) return False;
  int32_t columns = 0;
  struct sqlda *row = nullptr;
  if (!table_delete_rows(GO_INITIALIZE, s.table, "obj_status_flag", "=", nullptr, 0, nullptr,
                         nullptr, nullptr, 0, &columns, &row) ||
      !table_delete_rows(GO_COMPUTE, s.table, "obj_status_flag", "=", nullptr, BASIN_DELETED,
                         nullptr, nullptr, nullptr, 0, &columns, &row))
    return False;
  table_delete_rows(GO_TERMINATE, s.table, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                    0, &columns, &row);
  return basin_save_step(FUNCTION, "table refilled");
}

// The catalogue row names the flow layer that the header it goes with
// names: the basins were measured on that layer, and the flow layer's save
// in place asks the rows which basin layers use a flow layer.  A layer
// saved over a flow layer saved under a new name changes it here, in the
// transaction that makes the row valid with the new header.
Boolean write_row_data_source(const vector_header &written) {
  char group[ORVEN_NAME_SIZE] = "";
  char type[2] = "";
  if (!get_group_code_info(301, group, type, nullptr)) return False;
  if (!pg_check_table_name(group, 0, FUNCTION, 14)) return False;
  pg_params values;
  values.text(written.data_source == nullptr ? "" : written.data_source);
  values.int32(static_cast<int32_t>(written.product_code));
  const std::string update =
      std::string("update ") + group + " set data_source = $1 where product_id = $2 ";
  if (!pg_exec(update.c_str(), &values, nullptr)) return statement_failed(516, group, 14);
  return True;
}

// Step 14: valid again with the new header's values, in the same
// transaction as the table; the transaction's number recorded, then the
// commit.
Boolean commit_table(basin_save_run &s) {
  vector_header written;
  init_vector_header(&written);
  const bool read_back = read_vector_header(s.staged_header, &written);
  const bool valid =
      read_back && write_row_data_source(written) && update_GIS_layer(1, 301, nullptr, &written);
  free_vector_header(&written);
  if (!valid) return False;
  if (!basin_save_step(FUNCTION, "marked valid")) return False;

  // The transaction's number joins the record: from here on the row's
  // status tells whether the switch is to be finished or undone.
  pg_result_ptr number;
  if (!pg_exec("select txid_current ( ) :: text", nullptr, &number))
    return statement_failed(506, "txid_current", 14);
  if (!s.files.record(s.record.c_str(), s.table, PQgetvalue(number.get(), 0, 0))) return False;
  s.transaction_recorded = true;
  if (!basin_save_step(FUNCTION, "transaction recorded")) return False;
  if (!database_commit_work()) {
    s.in_work = false;
    return False;
  }
  s.in_work = false;
  s.marked = false;
  s.transaction_recorded = false;
  if (!basin_save_step(FUNCTION, "committed")) {
    s.files.leave_to_recovery();
    return False;
  }
  return True;
}

// Steps 13 and 19: the files switched in; a failure here leaves the
// record, and the next open finishes the switch.
Boolean switch_files_in(basin_save_run &s) {
  if (!s.files.switch_in() || !basin_save_step(FUNCTION, "files switched")) {
    s.files.leave_to_recovery();
    return False;
  }
  s.files.forget_record();
  return True;
}

}  // namespace

static Boolean save_basin_steps(Widget widget) {
  // Step 1: the layer open and changed
  if (!basin_entry_checks(FUNCTION)) return False;
  if (basin_changes_not_saved == 0) return True;

  // The stored layer's files change under the catalogue's lock and the
  // layer's, taken before its header is read: no other operation changes
  // them meanwhile or finds them half switched.  Released last.
  // A save of the layer left to the next open (its own, stopped after its
  // commit) is not finished by this save's lock: the save refuses by its
  // record below, and the session's work goes by Save As or after a reopen.
  save_switch::finished_by_caller refused_below;
  layer_change_lock lock;
  if (!lock.take(FUNCTION, open_basin_name)) return False;
  // A layer another program removed is not written again under its name
  if (!basin_layer_still_stored("Basin", basin_layer_opened, open_basin_name, orig_basin_path,
                                FUNCTION))
    return False;
  // A save left to the next open (its record beside the header) is that
  // open's to finish or undo: no later save goes over it.
  if (!basin_save_not_pending(open_basin_name, orig_basin_path, FUNCTION)) return False;

  // Step 2: the time of the save
  basin_save_run s;

  if (!read_stored_layer(s)) return failure_exit(s);
  // Steps 4 to 6: the unit hydrographs the changes affect
  if (!review(widget, s.table)) return failure_exit(s);
  basin_save_hold hold;
  if (!hold.take()) return failure_exit(s);
  if (!stage_outlines(s)) return failure_exit(s);
  if (!stage_raster(s)) return failure_exit(s);
  if (!mark_not_valid(s)) return failure_exit(s);
  if (!refill_table(s)) return failure_exit(s);
  if (!commit_table(s)) return failure_exit(s);
  if (!switch_files_in(s)) return failure_exit(s);

  // Step 21: the layer saved
  free_vector_header(&s.stored);
  free_raster_header(&s.stored_raster);
  basin_changes_not_saved = 0;
  // The header the session now holds is the one just switched in
  basin_layer_identity_take(&basin_layer_opened, open_basin_name, orig_basin_path, true);
  basin_codes_record(orig_basin_path, orig_raster_path);
  basin_hint("Basin GIS layer saved ...");
  return True;
}

// A failure that met a temporary file names the layer, which the undo
// leaves as it was.
Boolean save_basin_layer(Widget widget) {
  return in_layer_words("save", open_basin_name, "left as it was",
                        [&] { return save_basin_steps(widget); });
}

Boolean zap_dead_basins(void) {
  if (!basin_entry_checks(ZAP_FUNCTION)) return False;

  // Step 2: the new files beside the working header
  char temporary[3][ORVEN_PATH_SIZE] = {"", "", ""};
  vector_header fresh;
  init_vector_header(&fresh);
  vector_object_header object;
  memset(&object, 0, sizeof object);
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &basin_header);
  auto failed = [&]() {
    read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
    if (fresh.object_file_desc >= 0 || fresh.string_file_desc >= 0) close_vector_file(&fresh);
    for (char *path : temporary)
      if (path[0] != '\0') unlink(path);
    free_vector_header(&fresh);
    fatal_error = 1;
    return False;
  };
  auto refused = [&](int32_t code, const char *text) {
    report_failure(code, text, ZAP_FUNCTION, 0);
    return failed();
  };
  for (char *path : temporary)
    if (!basin_work_file(basin_header_path, path)) return failed();

  // Step 3: the new header over empty files
  if (!read_vector_header(basin_header_path, &fresh)) return failed();
  if (!basin_set_text(&fresh.object_file_pathname, temporary[1]))
    return refused(300, "object file pathname");
  if (!basin_set_text(&fresh.string_file_pathname, temporary[2]))
    return refused(300, "string file pathname");
  fresh.number_of_objects = 0;
  fresh.next_object_identifier = 1;
  if (!write_vector_header(temporary[0], &fresh)) return failed();
  if (!open_vector_file(VECTOR_OPEN_UPDATE, &fresh)) return failed();

  // Step 4: limits that the first object replaces
  fresh.minimum_x_axis_coordinate = 180;
  fresh.maximum_x_axis_coordinate = -180;
  fresh.minimum_y_axis_coordinate = 90;
  fresh.maximum_y_axis_coordinate = -90;

  // Step 5: the live objects in file order, identifiers kept
  if (basin_header.object_file_desc < 0 && !open_vector_file(VECTOR_OPEN_UPDATE, &basin_header))
    return failed();
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, &object, &basin_header)) return failed();
  const uint32_t objects = basin_header.number_of_objects;
  for (uint32_t n = 0; n < objects; ++n) {
    if (!read_object_header(VECTOR_RECORD_NEXT, 0, &object, &basin_header)) return failed();
    if (object.status_flag == VECTOR_DELETED) continue;
    if (!read_object(&object, &basin_header)) return failed();
    fresh.string_vertices = basin_header.object_vertices;
    fresh.string_number_of_vertices = basin_header.object_number_of_vertices[0];
    uint32_t offset = 0;
    const Boolean written = write_string(&fresh, &offset);
    const int32_t kept = fresh.string_number_of_vertices;
    fresh.string_vertices = nullptr;
    fresh.string_number_of_vertices = 0;
    if (!written) return failed();
    object.vector_string_offset[0] = offset;
    object.number_of_string_vertices[0] = kept;
    if (!write_object_header(&object, &fresh)) return failed();
  }

  // A layer without objects keeps the whole world as its limits, as a new
  // layer has: the inverted box is no valid header extent.
  if (fresh.number_of_objects == 0) {
    fresh.minimum_x_axis_coordinate = -180;
    fresh.maximum_x_axis_coordinate = 180;
    fresh.minimum_y_axis_coordinate = -90;
    fresh.maximum_y_axis_coordinate = 90;
  }

  // Step 6: the working header describes the new files, under its own names
  if (!write_vector_header(temporary[0], &fresh)) return failed();
  if (!close_vector_file(&basin_header)) return failed();
  free_vector_header(&basin_header);
  init_vector_header(&basin_header);
  if (!read_vector_header(temporary[0], &basin_header)) return failed();
  if (!basin_set_text(&basin_header.object_file_pathname, basin_object_path))
    return refused(300, "object file pathname");
  if (!basin_set_text(&basin_header.string_file_pathname, basin_string_path))
    return refused(300, "string file pathname");
  if (!write_vector_header(basin_header_path, &basin_header)) return failed();
  // In memory the working header names the working raster (the file keeps
  // what was written at open)
  if (!basin_set_text(&basin_header.last_modified_by_module_comment, raster_header_path))
    return refused(300, "last modified by module comment");

  // Step 7: the compacted files take the working names
  if (!close_vector_file(&fresh)) return failed();
  if (rename(temporary[1], basin_object_path) != 0) return refused(118, basin_object_path);
  temporary[1][0] = '\0';
  if (rename(temporary[2], basin_string_path) != 0) return refused(118, basin_string_path);
  temporary[2][0] = '\0';
  unlink(temporary[0]);
  temporary[0][0] = '\0';

  // Step 8: the object record released
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
  free_vector_header(&fresh);
  return True;
}
