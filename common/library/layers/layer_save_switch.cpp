// Finishing or undoing a save in place that a killed process left.
#include "layer_save_switch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "catalogue_internal.h"
#include "cpublic.h"
#include "layer_files_held.h"
#include "layer_side_files.h"
#include "pg_access.h"

namespace save_switch {

const char FORWARD_LINE[] = "forward";

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void sync_directory(const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

// Reads of stored headers that may be missing or damaged say nothing: the
// operation that follows reports what it cannot read.
struct quiet_reports {
  int8_t destination = user_msg.destination;
  quiet_reports() { user_msg.destination = UM_NOWHERE; }
  ~quiet_reports() { user_msg.destination = destination; }
};

bool absent(const char *text) {
  return text == nullptr || text[0] == '\0' || strcmp(text, catalogue::NOT_APPLICABLE) == 0;
}

// The words for the layer: what its record says it is, or the caller's.
std::string layer_words(const char *kind, const record *r, const char *layer) {
  std::string words;
  if (kind != nullptr)
    words = kind;
  else if (r != nullptr && !r->table.empty())
    words = "Basin GIS layer";
  else if (r != nullptr && r->forward)
    words = "Flow direction GIS layer";
  else
    words = "GIS layer";
  return words + " " + layer;
}

pg_params save_lock_key(const char *header_path) {
  pg_params params;
  params.text("ORVEN basin layer save");
  params.text(header_path);
  return params;
}

// The record written again at its name with `text` (staged beside it,
// synced, renamed over it): a kill leaves the old record or the new.
bool rewrite_record(const std::string &record, const std::string &text, const char *function) {
  const std::string staged = record + side_files::STAGED_SUFFIX;
  const int descriptor = side_files::create(staged, side_files::switch_part_text, -1, function);
  if (descriptor < 0) return false;
  const bool written =
      write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
      fsync(descriptor) == 0;
  if (close(descriptor) != 0 || !written) {
    unlink(staged.c_str());
    report_failure(107, staged.c_str(), function, 0);
    return false;
  }
  if (rename(staged.c_str(), record.c_str()) != 0) {
    unlink(staged.c_str());
    report_failure(118, record.c_str(), function, 0);
    return false;
  }
  sync_directory(record);
  return true;
}

// The row valid with the values of the header at header_path: a basin
// layer's vector header (group 301), or a raster header of `group`.
bool row_valid(const std::string &header_path, const record &r) {
  std::string path = header_path;
  if (!r.table.empty() || r.group == 301 || r.group == 0) {
    vector_header v;
    init_vector_header(&v);
    const bool valid = read_vector_header(&path[0], &v) && update_GIS_layer(1, 301, nullptr, &v);
    free_vector_header(&v);
    return valid;
  }
  raster_header h;
  init_raster_header(&h);
  const bool valid = read_raster_header(&path[0], &h) && update_GIS_layer(1, r.group, &h, nullptr);
  free_raster_header(&h);
  return valid;
}

int finished_by_callers = 0;

}  // namespace

record parse_record(const std::string &text) {
  record r;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A line a kill cut short says nothing
    if (end == std::string::npos) break;
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line == FORWARD_LINE) r.forward = true;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    if (key == "table") r.table = value;
    if (key == "transaction") r.transaction = value;
    if (key == "group") r.group = static_cast<int32_t>(strtol(value.c_str(), nullptr, 10));
    if (key == "replace" && !value.empty()) r.replaced.push_back(value);
    if (key == "remove" && !value.empty()) r.removed.push_back(value);
  }
  return r;
}

finished_by_caller::finished_by_caller() {
  ++finished_by_callers;
}
finished_by_caller::~finished_by_caller() {
  --finished_by_callers;
}

bool pending(const std::string &header) {
  const std::string record = header + side_files::SWITCH_SUFFIX;
  struct stat st;
  return lstat(record.c_str(), &st) == 0 ||
         lstat((record + side_files::STAGED_SUFFIX).c_str(), &st) == 0;
}

std::vector<std::string> layer_targets(const std::string &header) {
  std::vector<std::string> targets = {header};
  {
    quiet_reports quiet;
    std::string path = header;
    vector_header v;
    init_vector_header(&v);
    if (read_vector_header(&path[0], &v)) {
      for (const char *file : {v.object_file_pathname, v.string_file_pathname})
        if (!absent(file)) targets.push_back(file);
      // A basin layer's companion raster
      if (!absent(v.last_modified_by_module_comment)) {
        std::string raster = v.last_modified_by_module_comment;
        targets.push_back(raster);
        raster_header r;
        init_raster_header(&r);
        if (read_raster_header(&raster[0], &r) && !absent(r.data_file_pathname))
          targets.push_back(r.data_file_pathname);
        free_raster_header(&r);
        char *table = nullptr;
        if (file_name(2, &raster[0], &table) && table != nullptr) targets.push_back(table);
        free(table);
      }
    } else {
      raster_header r;
      init_raster_header(&r);
      if (read_raster_header(&path[0], &r) && !absent(r.data_file_pathname))
        targets.push_back(r.data_file_pathname);
      free_raster_header(&r);
      char *table = nullptr;
      if (file_name(2, &path[0], &table) && table != nullptr) targets.push_back(table);
      free(table);
    }
    free_vector_header(&v);
    pg_clear_error();
  }
  // What the save named it staged, though the headers no longer name it
  for (const std::string &named : side_files::recorded_targets(header + side_files::SWITCH_SUFFIX))
    targets.push_back(named);
  std::vector<std::string> kept;
  for (const std::string &t : targets) {
    bool seen = false;
    for (const std::string &k : kept) seen = seen || k == t;
    if (!seen && layer_file_in_place(header.c_str(), t.c_str())) kept.push_back(t);
  }
  return kept;
}

Boolean try_lock(const char *header_path, bool *held, const char *function) {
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

void unlock(const char *header_path) {
  pg_params params = save_lock_key(header_path);
  pg_exec("select pg_advisory_unlock ( hashtext ( $1 ) , hashtext ( $2 ) )", &params, nullptr);
}

Boolean finish(const char *layer, const char *header_path, int32_t product_id, int16_t *status,
               const char *kind, const char *refused, bool clear_strays, const char *function) {
  const std::string record_path = std::string(header_path) + side_files::SWITCH_SUFFIX;
  const bool was_pending = pending(header_path);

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
              "%s %s: the record of its last save, %s, %s; the layer and its files are left as "
              "they are until the record can be read, and the next open of the layer then "
              "finishes or undoes that save",
              layer_words(kind, nullptr, layer).c_str(), refused, record_path.c_str(),
              why.substr(3).c_str());
        }
        side_files::kept(record_path, why);
        break;
      }
      case side_files::found::text:
        recorded = side_files::switch_text(text);
        if (!recorded) side_files::kept(record_path, "it is no record of a basin layer save");
        break;
    }
  }

  if (recorded) {
    const record r = parse_record(text);
    const std::string words = layer_words(kind, &r, layer);
    // A save that still runs in another session holds the lock
    bool held = false;
    if (!try_lock(header_path, &held, function)) return False;
    if (!held) {
      pg_clear_error();
      return report_failure_format(-1, function, 0, "%s is being saved by another session",
                                   words.c_str());
    }
    struct unlock_at_end {
      const char *path;
      ~unlock_at_end() { unlock(path); }
    } unlocked{header_path};
    bool committed = r.forward;
    if (!r.forward && !r.transaction.empty()) {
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
        return report_failure_format(-1, function, 0, "%s is being saved by another session",
                                     words.c_str());
      }
      committed = *status == 1;
    }
    // Every file the record names lies where the save may write
    for (const auto *list : {&r.replaced, &r.removed})
      for (const std::string &target : *list)
        if (!layer_file_in_place(header_path, target.c_str()))
          return report_failure_format(-1, function, 0,
                                       "File %s lies outside the layer's directory and data "
                                       "roots; the stopped save of %s is not finished",
                                       target.c_str(), words.c_str());
    if (committed) {
      // A killed save's files go only over files of this layer alone: one
      // that another layer's header has come to name stays as it is.
      std::vector<layer_files::use> uses;
      for (const auto *list : {&r.replaced, &r.removed})
        for (const std::string &target : *list) uses.push_back({target.c_str()});
      std::vector<layer_files::held> found;
      if (!layer_files::held_by_other_layers(product_id, uses, &found, function) ||
          !layer_files::refuse_held(uses, found, "put in place", function, header_path))
        return False;
      // Only a staged file goes into place, never a link or a fifo: each
      // is looked at before the first rename, so that a refusal leaves the
      // files as the kill left them.
      for (const std::string &target : r.replaced) {
        const std::string staged = target + side_files::STAGED_SUFFIX;
        struct stat st;
        if (lstat(staged.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
          return report_failure_format(-1, function, 0,
                                       "File %s is %s, not a file this system staged; it is kept "
                                       "and the stopped save of %s is not finished",
                                       staged.c_str(), file_kind_text(st.st_mode), words.c_str());
      }
      for (const std::string &target : r.replaced) {
        const std::string staged = target + side_files::STAGED_SUFFIX;
        struct stat st;
        if (lstat(staged.c_str(), &st) != 0) continue;  // put in place before the kill
        if (rename(staged.c_str(), target.c_str()) != 0)
          return report_failure(118, target.c_str(), function, 0);
        sync_directory(target);
      }
      for (const std::string &target : r.removed)
        if (exists(target) && unlink(target.c_str()) != 0)
          return report_failure(104, target.c_str(), function, 0);
      sync_directory(header_path);
      // A forward switch marks the row valid with the new header's values
      // (a basin layer's was, in the transaction it committed)
      if (r.forward && product_id >= 0) {
        if (!row_valid(header_path, r)) return False;
        *status = 1;
      }
    } else {
      // Named by the record: the save's own, whatever its size
      for (const std::string &target : r.replaced)
        side_files::clear_named(target + side_files::STAGED_SUFFIX, product_id);
      sync_directory(header_path);
      if (*status == 0) {
        // A record with the number of a transaction that did not commit
        // loses it first: read again beside the valid row, it would say
        // committed.
        if (!r.transaction.empty() &&
            !rewrite_record(record_path, "ORVEN basin layer save\ntable " + r.table + "\n",
                            function))
          return False;
        // Not committed: the old files and table are whole; the row is
        // valid again over them.
        if (!row_valid(header_path, r)) return False;
        *status = 1;
      }
    }
  }
  // The staged files the save left, its packing's and the record's staged
  // file go (the record among them, applied); a record applied goes
  // whatever else may name it: read again later it would remove files of
  // a later save.
  if (clear_strays || was_pending) {
    side_files::clear_basin_side_files(header_path, layer_targets(header_path), product_id);
    sync_directory(header_path);
  }
  if (recorded && exists(record_path)) {
    if (unlink(record_path.c_str()) != 0)
      return report_failure(104, record_path.c_str(), function, 0);
    sync_directory(header_path);
  }
  return True;
}

Boolean finish_at_lock(const char *layer, const char *function) {
  if (finished_by_callers > 0 || layer == nullptr || layer[0] == '\0') return True;
  int32_t product_id = -1;
  int16_t status = -1;
  char type[17] = "", table[19] = "", header[ORVEN_PATH_SIZE] = "";
  bool found = false;
  {
    // A layer that cannot be looked up is not this step's to report
    quiet_reports quiet;
    found = get_layer_info(layer, &product_id, type, table, nullptr, nullptr, nullptr, &status) &&
            product_id >= 0;
    if (found) {
      std::string name = layer;
      found = get_GIS_file_01(&name[0], table, product_id, header) && header[0] != '\0';
    }
    pg_clear_error();
  }
  if (!found || !pending(header)) return True;
  return finish(layer, header, product_id, &status, nullptr, "is not changed", false, function);
}

}  // namespace save_switch
