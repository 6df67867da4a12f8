// basin_finish_save: what the next open does with a save of a stored basin
// layer that a killed process left half done.
//
// A save stages every new file beside its target, records the switch
// (basin_file_swap::record), marks the catalogue row not valid, and in one
// transaction refills the attribute table and marks the row valid again,
// recording the transaction's number before its commit; only then are the
// staged files renamed into place and the record removed.  The row's
// status therefore tells whether the commit took place: valid with a
// record that names the transaction means committed, and the renames are
// finished; anything else means not committed, and the staged files go
// (the stored files were never touched).
#include "basin_save_files.h"
#include "cpublic.h"
#include "layer_side_files.h"
#include "pg_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool exists(const std::string &path) {
  return basin_path_exists(path.c_str());
}

void sync_directory(const std::string &path) {
  basin_sync_directory_of(path);
}

// Reads of stored headers that may be missing or damaged say nothing: the
// open that follows reports what it cannot read.
struct quiet_reports {
  int8_t destination = user_msg.destination;
  quiet_reports() { user_msg.destination = UM_NOWHERE; }
  ~quiet_reports() { user_msg.destination = destination; }
};

// A save's record as read back.
struct switch_record {
  bool whole = false;  // the first line as written
  std::string table, transaction;
  std::vector<std::string> replaced, removed;
};

// The record as read back (side_files::read: a regular file opened without
// waiting or following a link), parsed from the one reading the open
// judged it by.
switch_record parse_record(const std::string &text) {
  switch_record r;
  if (!basin_switch_text(text)) return r;
  r.whole = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    if (key == "table") r.table = value;
    if (key == "transaction") r.transaction = value;
    if (key == "replace") r.replaced.push_back(value);
    if (key == "remove") r.removed.push_back(value);
  }
  return r;
}

// The catalogue row's status, -1 when the layer has no row, and its
// product identifier (-1 then).
Boolean product_row_status(const char *layer, int16_t *status, int32_t *product_id) {
  *product_id = -1;
  *status = -1;
  if (!get_layer_info(layer, product_id, nullptr, nullptr, nullptr, nullptr, nullptr, status))
    return False;
  if (*product_id < 0) *status = -1;
  return True;
}

// The files a save of the layer writes, as its stored headers name them,
// each in the layer's own directory or under a data root.
std::vector<std::string> layer_targets(const char *header_path) {
  std::vector<std::string> targets = {header_path};
  vector_header v;
  init_vector_header(&v);
  quiet_reports quiet;
  if (read_vector_header(header_path, &v)) {
    for (const char *path : {v.object_file_pathname, v.string_file_pathname})
      if (path != nullptr) targets.push_back(path);
    const char *raster = v.last_modified_by_module_comment;
    if (!basin_text_absent(raster)) {
      targets.push_back(raster);
      raster_header r;
      init_raster_header(&r);
      std::string raster_path(raster);
      if (read_raster_header(&raster_path[0], &r) && r.data_file_pathname != nullptr)
        targets.push_back(r.data_file_pathname);
      free_raster_header(&r);
      char *table = nullptr;
      if (file_name(2, &raster_path[0], &table)) {
        targets.push_back(table);
        free(table);
      }
    }
  }
  free_vector_header(&v);
  std::vector<std::string> kept;
  for (const std::string &t : targets)
    if (layer_file_in_place(header_path, t.c_str())) kept.push_back(t);
  return kept;
}

// Staged files of a save that no record applied: each goes only where the
// save's own record, or its staged record written before each staged file,
// names its target (whatever its size); anything else there is kept and
// named (side_files::clear_basin_side_files).
void remove_strays(const char *header_path, int32_t product_id) {
  side_files::clear_basin_side_files(header_path, layer_targets(header_path), product_id);
  sync_directory(header_path);
}

pg_params save_lock_key(const char *header_path) {
  pg_params params;
  params.text("ORVEN basin layer save");
  params.text(header_path);
  return params;
}

}  // namespace

Boolean basin_save_lock(const char *header_path, bool *held, const char *function) {
  pg_params params = save_lock_key(header_path);
  pg_result_ptr result;
  if (!pg_exec("select pg_try_advisory_lock ( hashtext ( $1 ) , hashtext ( $2 ) )", &params,
               &result)) {
    pg_copy_error();
    return report_failure_format(506, function, 0, "%s pg_locks", ORVEN_schema);
  }
  *held = strcmp(PQgetvalue(result.get(), 0, 0), "t") == 0;
  return True;
}

void basin_save_unlock(const char *header_path) {
  pg_params params = save_lock_key(header_path);
  pg_exec("select pg_advisory_unlock ( hashtext ( $1 ) , hashtext ( $2 ) )", &params, nullptr);
}

Boolean basin_save_not_pending(const char *layer, const char *header_path, const char *function) {
  const std::string record_path = basin_switch_name(header_path);
  std::string text, why;
  // What is no record, or cannot be read, the save's own record() keeps.
  if (side_files::read(record_path, &text, &why) != side_files::found::text ||
      !basin_switch_text(text))
    return True;
  pg_clear_error();
  return report_failure_format(-1, function, 0,
                               "Basin GIS layer %s is not saved: its last save is pending recovery "
                               "(%s records it); reopen the layer to finish that save, or Save As "
                               "keeps the work under a new name",
                               layer, record_path.c_str());
}

Boolean basin_finish_save(const char *layer, const char *header_path, const char *function) {
  // The stored files are switched, put back or cleared under the
  // catalogue's lock and the layer's, as a save changes them: a save of
  // another process is then either not begun or done.
  layer_change_lock lock;
  if (!lock.take(function, layer)) return False;
  int16_t status = -1;
  int32_t product_id = -1;
  if (!product_row_status(layer, &status, &product_id)) return False;
  const std::string record_path = basin_switch_name(header_path);

  // A save is pending only where a record stands at its name: anything
  // else there (another layer's file, a fifo, a link) is kept and named,
  // and waited on by no one.
  bool recorded = false;
  std::string text;
  if (exists(record_path)) {
    std::string why;
    switch (side_files::read(record_path, &text, &why)) {
      case side_files::found::nothing:
        break;
      case side_files::found::other: {
        // A regular file of a record's size that cannot be read may be the
        // record of a save to finish: the layer is held as it stands.
        struct stat st;
        const bool looked = lstat(record_path.c_str(), &st) == 0;
        if (!looked || (S_ISREG(st.st_mode) && st.st_size <= off_t(side_files::LARGEST))) {
          side_files::kept(record_path, why);
          pg_clear_error();
          return report_failure_format(
              -1, function, 0,
              "Basin GIS layer %s is not opened: the record of its last save, %s, %s; the layer "
              "and its files are left as they are until the record can be read",
              layer, record_path.c_str(), why.substr(3).c_str());
        }
        side_files::kept(record_path, why);
        break;
      }
      case side_files::found::text:
        recorded = basin_switch_text(text);
        if (!recorded) side_files::kept(record_path, "it is no record of a basin layer save");
        break;
    }
  }

  if (recorded) {
    // A save that still runs in another session holds the lock
    bool held = false;
    if (!basin_save_lock(header_path, &held, function)) return False;
    if (!held) {
      pg_clear_error();
      return report_failure_format(-1, function, 0,
                                   "Basin GIS layer %s is being saved by another session", layer);
    }
    struct unlock {
      const char *path;
      ~unlock() { basin_save_unlock(path); }
    } unlocked{header_path};
    const switch_record r = parse_record(text);
    bool committed = false;
    if (r.whole && !r.transaction.empty()) {
      // Still under way in a session that lives: leave it alone.
      pg_params params;
      params.text(r.transaction.c_str());
      pg_result_ptr result;
      if (!pg_exec("select coalesce ( txid_status ( $1 :: bigint ) , '' )", &params, &result)) {
        pg_copy_error();
        return report_failure_format(506, function, 0, "%s txid_status", ORVEN_schema);
      }
      if (strcmp(PQgetvalue(result.get(), 0, 0), "in progress") == 0) {
        pg_clear_error();
        return report_failure_format(-1, function, 0,
                                     "Basin GIS layer %s is being saved by another session", layer);
      }
      committed = status == 1;
    }
    // Every file the record names lies where the save may write
    for (const auto *list : {&r.replaced, &r.removed})
      for (const std::string &target : *list)
        if (!layer_file_in_place(header_path, target.c_str()))
          return report_failure_format(
              -1, function, 0, "File %s lies outside the basin layer's directory and data roots",
              target.c_str());
    // A killed save's files go only over files of this layer alone: one
    // that another layer's header has come to name stays as it is.
    if (committed) {
      std::vector<std::string> targets = r.replaced;
      targets.insert(targets.end(), r.removed.begin(), r.removed.end());
      if (!basin_targets_unheld(product_id, targets, "put in place", function, header_path))
        return False;
    }
    if (committed) {
      for (const std::string &target : r.replaced) {
        const std::string staged = basin_staged_name(target);
        struct stat st;
        if (lstat(staged.c_str(), &st) != 0) continue;
        // Only a staged file goes into place, never a link or a fifo.
        if (!S_ISREG(st.st_mode))
          return report_failure_format(-1, function, 0,
                                       "File %s is %s, not a file this system staged; it is kept "
                                       "and the save of basin GIS layer %s is not finished",
                                       staged.c_str(), file_kind_text(st.st_mode), layer);
        if (rename(staged.c_str(), target.c_str()) != 0)
          return report_failure(118, target.c_str(), function, 0);
      }
      for (const std::string &target : r.removed)
        if (exists(target) && unlink(target.c_str()) != 0)
          return report_failure(104, target.c_str(), function, 0);
    } else {
      // Named by the record: the save's own, whatever its size
      for (const std::string &target : r.replaced)
        side_files::clear_named(basin_staged_name(target), product_id);
    }
    sync_directory(header_path);
    // A record applied goes whatever else may name it: read again later it
    // would remove files of a later save.  It was read as a record above.
    if (unlink(record_path.c_str()) != 0)
      return report_failure(104, record_path.c_str(), function, 0);
    sync_directory(header_path);
    // Not committed: the old files and table are whole; the row is valid
    // again over them.
    if (!committed && status == 0) {
      vector_header v;
      init_vector_header(&v);
      const bool valid =
          read_vector_header(header_path, &v) && update_GIS_layer(1, 301, nullptr, &v);
      free_vector_header(&v);
      if (!valid) return False;
      status = 1;
    }
  }
  remove_strays(header_path, product_id);

  if (status == 0) {
    pg_clear_error();
    return report_failure_format(
        -1, function, 0, "Basin GIS layer %s is not valid: it was not written whole", layer);
  }
  return True;
}
