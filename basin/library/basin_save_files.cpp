// Staging, swapping and publishing the files of a saved layer.
#include "basin_save_files.h"
#include "layer_save_switch.h"
#include "layer_side_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

Boolean (*basin_save_step_hook)(const char *function, const char *step) = nullptr;

Boolean basin_save_step(const char *function, const char *step) {
  if (basin_save_step_hook == nullptr) return True;
  return basin_save_step_hook(function, step);
}

bool basin_path_exists(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

void basin_sync_directory_of(const std::string &path) {
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

namespace {

bool exists(const char *path) {
  return basin_path_exists(path);
}

void sync_directory_of(const std::string &path) {
  basin_sync_directory_of(path);
}

}  // namespace

Boolean basin_flush_file(const char *path, const char *function) {
  int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return report_failure(107, path, function, 0);
  const bool ok = fsync(descriptor) == 0;
  const int cause = errno;
  close(descriptor);
  errno = cause;
  if (!ok) return report_failure(107, path, function, 0);
  return True;
}

basin_file_swap::~basin_file_swap() {
  if (swapped_) undo();
  for (entry &e : entries_)
    if (!e.staged.empty()) unlink(e.staged.c_str());
  if (intent_written_) unlink(intent_path_.c_str());
  forget_record();
}

std::string basin_staged_name(const std::string &target) {
  return target + side_files::STAGED_SUFFIX;
}

std::string basin_switch_name(const std::string &header_path) {
  return header_path + side_files::SWITCH_SUFFIX;
}

bool basin_switch_text(const std::string &text) {
  return side_files::switch_text(text);
}

bool basin_switch_part_text(const std::string &text) {
  return side_files::switch_part_text(text);
}

namespace {

// Nothing at a staged name is this save's before it makes it: the open
// cleared what a killed save provably left there.
bool no_content(const std::string &) {
  return false;
}

// The whole text written at `descriptor` (again after an interrupted or a
// short write), flushed and the descriptor closed, which it is on every
// path; false when any of it failed.
bool write_synced(int descriptor, const std::string &text) {
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = write(descriptor, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(descriptor) == 0;
  ok = close(descriptor) == 0 && ok;
  return ok;
}

}  // namespace

// The line "replace <target>" added to the record's staged file, flushed,
// before the staged file is made: a kill leaves no staged file unnamed.
Boolean basin_file_swap::name_staged(const std::string &target) {
  if (target.find('\n') != std::string::npos)
    return report_failure_format(-1, function_, 0, "File %s has a line break in its name",
                                 target.c_str());
  int descriptor = -1;
  std::string text = "replace " + target + "\n";
  const bool first = !intent_written_;
  if (first) {
    descriptor = side_files::create(intent_path_, basin_switch_part_text, -1, function_);
    if (descriptor < 0) return False;
    intent_written_ = true;
    text = "ORVEN basin layer save\n" + text;
  } else {
    descriptor =
        open(intent_path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (descriptor >= 0 && (fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(descriptor);
      descriptor = -1;
      errno = EINVAL;
    }
    if (descriptor < 0) return report_failure(103, intent_path_.c_str(), function_, 0);
  }
  if (!write_synced(descriptor, text))
    return report_failure(107, intent_path_.c_str(), function_, 0);
  if (first) sync_directory_of(intent_path_);
  return True;
}

Boolean basin_file_swap::stage(const char *target, char *staged) {
  staged[0] = '\0';
  if (beside_) {
    const std::string name = basin_staged_name(target);
    if (name.size() >= ORVEN_PATH_SIZE) return report_failure(302, name.c_str(), function_, 0);
    // A file at the name that no killed save of this layer provably left
    // (a user's own, another layer's, a fifo, a link) stays as it is, and
    // the save goes no further.
    if (!side_files::clear(name, no_content, -1))
      return report_failure_format(-1, function_, 0,
                                   "File %s stands where this system writes a file of its own; "
                                   "it is kept and nothing is written",
                                   name.c_str());
    if (!name_staged(target)) return False;
    const int descriptor =
        open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (descriptor < 0) return report_failure(103, name.c_str(), function_, 0);
    close(descriptor);
    basin_copy(staged, ORVEN_PATH_SIZE, name.c_str());
  } else {
    char model[ORVEN_PATH_SIZE];
    basin_copy(model, sizeof model, target);
    int descriptor = -1;
    if (!temporary_file(4, model, staged, &descriptor)) return False;
  }
  entry e;
  e.target = target;
  e.staged = staged;
  entries_.push_back(e);
  return True;
}

Boolean basin_file_swap::stage_copy(const char *source, const char *target) {
  char staged[ORVEN_PATH_SIZE];
  if (!stage(target, staged)) return False;
  if (!orven_cp(source, staged)) return False;
  return basin_flush_file(staged, function_);
}

void basin_file_swap::stage_removal(const char *target) {
  if (!exists(target)) return;
  entry e;
  e.target = target;
  entries_.push_back(e);
}

void basin_file_swap::unstage(const char *target) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].target != target) continue;
    if (!entries_[i].staged.empty()) unlink(entries_[i].staged.c_str());
    entries_.erase(entries_.begin() + static_cast<long>(i));
    return;
  }
}

// The old file gets a second name in its own directory: a hard link, or a
// copy where the file system has none.
Boolean basin_file_swap::keep_aside(entry *e) {
  e->existed = exists(e->target.c_str());
  if (!e->existed) return True;
  char model[ORVEN_PATH_SIZE];
  char kept[ORVEN_PATH_SIZE];
  basin_copy(model, sizeof model, e->target.c_str());
  int descriptor = -1;
  if (!temporary_file(4, model, kept, &descriptor)) return False;
  e->kept = kept;
  if (unlink(kept) != 0) return report_failure(104, kept, function_, 0);
  if (link(e->target.c_str(), kept) != 0 && !orven_cp(e->target.c_str(), kept)) {
    e->kept.clear();
    return False;
  }
  return True;
}

Boolean basin_file_swap::swap() {
  swapped_ = true;
  for (entry &e : entries_) {
    if (!keep_aside(&e)) {
      undo();
      return False;
    }
    if (e.staged.empty()) {
      if (e.existed && unlink(e.target.c_str()) != 0) {
        report_failure(104, e.target.c_str(), function_, 0);
        undo();
        return False;
      }
    } else if (rename(e.staged.c_str(), e.target.c_str()) != 0) {
      report_failure(118, e.target.c_str(), function_, 0);
      undo();
      return False;
    } else {
      e.staged.clear();
    }
    e.done = true;
    sync_directory_of(e.target);
  }
  return True;
}

void basin_file_swap::undo() {
  for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
    if (e->done) {
      if (e->existed && !e->kept.empty()) {
        if (rename(e->kept.c_str(), e->target.c_str()) == 0) e->kept.clear();
      } else if (!e->existed) {
        unlink(e->target.c_str());
      }
      e->done = false;
      sync_directory_of(e->target);
    }
    if (!e->kept.empty()) {
      unlink(e->kept.c_str());
      e->kept.clear();
    }
  }
  swapped_ = false;
}

void basin_file_swap::finish() {
  for (entry &e : entries_) {
    if (!e.kept.empty()) unlink(e.kept.c_str());
    e.kept.clear();
  }
  entries_.clear();
  swapped_ = false;
}

Boolean basin_file_swap::record(const char *record_path, const char *table,
                                const char *transaction) {
  std::string lines = "table " + std::string(table) + "\n";
  if (transaction != nullptr) lines += "transaction " + std::string(transaction) + "\n";
  return write_record(record_path, lines);
}

Boolean basin_file_swap::record_forward(const char *record_path, int32_t group) {
  return write_record(record_path,
                      "group " + std::to_string(group) + "\n" + save_switch::FORWARD_LINE + "\n");
}

Boolean basin_file_swap::write_record(const char *record_path, const std::string &lines) {
  // One line a fact; a path cannot hold a line break here.
  std::string listed;
  for (const entry &e : entries_) {
    if (e.target.find('\n') != std::string::npos)
      return report_failure_format(-1, function_, 0, "File %s has a line break in its name",
                                   e.target.c_str());
    listed += (e.staged.empty() ? "remove " : "replace ") + e.target + "\n";
  }
  // Only this save's own record is written over, by the rename that puts
  // the new one in its place (a kill leaves the one or the other).  Any
  // other record there is a save left to the next open (a kill, or a
  // switch that failed after its commit), and the one thing that lets that
  // open finish or undo it: it is kept, as is anything else that stands
  // there.
  const bool own = record_path_ == record_path;
  if (!own && !side_files::clear(record_path, no_content, -1))
    return report_failure_format(-1, function_, 0,
                                 "File %s stands where this system writes a file of its own; it "
                                 "is kept and nothing is written",
                                 record_path);
  const std::string staged = basin_staged_name(record_path);
  if (intent_written_ && staged == intent_path_) {
    // The first record grows out of the names written while staging: the
    // rest of it is added to them, and the whole renamed into place, so
    // that at every moment a file names each staged file.  Its removals
    // are added; its replacements are named there already.
    std::string rest = lines;
    for (const entry &e : entries_)
      if (e.staged.empty()) rest += "remove " + e.target + "\n";
    const int descriptor =
        open(intent_path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return report_failure(103, intent_path_.c_str(), function_, 0);
    if (!write_synced(descriptor, rest))
      return report_failure(107, intent_path_.c_str(), function_, 0);
    if (rename(intent_path_.c_str(), record_path) != 0)
      return report_failure(118, record_path, function_, 0);
    intent_written_ = false;
  } else {
    const std::string text = "ORVEN basin layer save\n" + lines + listed;
    const int descriptor = side_files::create(staged, basin_switch_part_text, -1, function_);
    if (descriptor < 0) return False;
    // The cleaning keeps the failure's errno for its words.
    if (!write_synced(descriptor, text)) {
      const int cause = errno;
      unlink(staged.c_str());
      errno = cause;
      return report_failure(107, staged.c_str(), function_, 0);
    }
    if (rename(staged.c_str(), record_path) != 0) {
      const int cause = errno;
      unlink(staged.c_str());
      errno = cause;
      return report_failure(118, record_path, function_, 0);
    }
  }
  record_path_ = record_path;
  sync_directory_of(record_path_);
  return True;
}

Boolean basin_file_swap::switch_in() {
  for (entry &e : entries_) {
    if (e.staged.empty()) {
      if (exists(e.target.c_str()) && unlink(e.target.c_str()) != 0)
        return report_failure(104, e.target.c_str(), function_, 0);
    } else {
      if (rename(e.staged.c_str(), e.target.c_str()) != 0)
        return report_failure(118, e.target.c_str(), function_, 0);
      e.staged.clear();
    }
    sync_directory_of(e.target);
  }
  entries_.clear();
  return True;
}

void basin_file_swap::forget_record() {
  if (record_path_.empty()) return;
  unlink(record_path_.c_str());
  sync_directory_of(record_path_);
  record_path_.clear();
}

void basin_file_swap::leave_to_recovery() {
  entries_.clear();
  record_path_.clear();
  swapped_ = false;
}

Boolean basin_file_swap::publish() {
  for (entry &e : entries_) {
    if (e.staged.empty()) continue;
    if (link(e.staged.c_str(), e.target.c_str()) != 0) {
      if (errno == EEXIST)
        report_failure(109, e.target.c_str(), function_, 0);
      else
        report_failure(118, e.target.c_str(), function_, 0);
      remove_published();
      return False;
    }
    e.done = true;
    unlink(e.staged.c_str());
    e.staged.clear();
    sync_directory_of(e.target);
  }
  return True;
}

bool basin_file_swap::remove_published(std::string *kept, int *cause) {
  for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
    if (!e->done) continue;
    if (unlink(e->target.c_str()) != 0 && errno != ENOENT) {
      if (kept != nullptr) *kept = e->target;
      if (cause != nullptr) *cause = errno;
      return false;
    }
    e->done = false;
  }
  return true;
}

Boolean basin_raster_to_working(raster_header *h, const char *working_data, const char *function,
                                int32_t id) {
  h->compressed = 0;
  basin_set_text(&h->compression_file, nullptr);
  if (!basin_set_text(&h->data_file_pathname, working_data))
    return report_failure(300, "data file pathname", function, id);
  return True;
}

Boolean basin_stage_raster(basin_file_swap *files, raster_header *h, const char *working_data,
                           char *header_target, const char *data_target, const char *function) {
  auto failed = [&]() {
    basin_raster_to_working(h, working_data, function, 2);
    return False;
  };
  char *stored_table = nullptr;
  if (!file_name(2, header_target, &stored_table)) return failed();
  std::string table_target(stored_table);
  free(stored_table);

  // The header's place first: a new layer's files are linked to their
  // names in the order staged and taken away the last first (publish,
  // remove_published), so its header is linked first and removed last, and
  // whatever a failure leaves at the layer's names has a header naming it.
  char staged_header[ORVEN_PATH_SIZE];
  if (!files->stage(header_target, staged_header)) return failed();

  // The data, copied and then packed where that pays; the packed form's
  // table lands beside a header name that no file has.
  char staged_data[ORVEN_PATH_SIZE];
  if (!files->stage(data_target, staged_data)) return failed();
  if (!orven_cp(working_data, staged_data)) return failed();
  char staged_table[ORVEN_PATH_SIZE];
  if (!files->stage(table_target.c_str(), staged_table)) return failed();
  std::string packing_header = std::string(staged_table) + ".hdr";
  char *packing_table = nullptr;
  if (!file_name(2, &packing_header[0], &packing_table)) return failed();
  std::string packed_table(packing_table);
  free(packing_table);
  // The packing writes its table there and rewrites a header it finds
  // there: what stands at those names (a killed save's are cleared at the
  // layer's open) is no file of this save and is not written over.
  for (const std::string *name : {&packing_header, &packed_table})
    if (exists(name->c_str())) {
      report_failure_format(-1, function, 0,
                            "File %s stands where this system writes a file of its own; it is "
                            "kept and nothing is written",
                            name->c_str());
      return failed();
    }
  h->compressed = 0;
  basin_set_text(&h->compression_file, nullptr);
  if (!basin_set_text(&h->data_file_pathname, staged_data)) {
    report_failure(300, "data file pathname", function, 1);
    return failed();
  }
  if (!compress_raster_file(&packing_header[0], h)) {
    unlink(packed_table.c_str());
    return failed();
  }
  if (h->compressed) {
    if (rename(packed_table.c_str(), staged_table) != 0) {
      const int cause = errno;
      unlink(packed_table.c_str());
      errno = cause;
      report_failure(112, (packed_table + " to " + staged_table).c_str(), function, 0);
      return failed();
    }
    if (!basin_flush_file(staged_table, function)) return failed();
  } else {
    files->unstage(table_target.c_str());
    files->stage_removal(table_target.c_str());
  }
  if (!basin_flush_file(staged_data, function)) return failed();

  // The header names the layer's own files
  if (!basin_set_text(&h->data_file_pathname, data_target)) {
    report_failure(300, "data file pathname", function, 1);
    return failed();
  }
  if (h->compressed && !basin_set_text(&h->compression_file, table_target.c_str())) {
    report_failure(300, "compression file pathname", function, 1);
    return failed();
  }
  if (!write_raster_header(staged_header, h)) return failed();
  // Whole on disk before any record names it for the switch
  if (!basin_flush_file(staged_header, function)) return failed();
  if (!basin_raster_to_working(h, working_data, function, 2)) return False;
  return True;
}

basin_save_time basin_save_now(void) {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  basin_save_time t;
  t.year = static_cast<uint16_t>(local.tm_year + 1900);
  t.month = static_cast<uint8_t>(local.tm_mon + 1);
  t.day = static_cast<uint8_t>(local.tm_mday);
  t.hour = static_cast<uint8_t>(local.tm_hour);
  t.minute = static_cast<uint8_t>(local.tm_min);
  t.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  return t;
}

namespace {
template <typename Header>
void stamp(Header *h, const basin_save_time &t) {
  h->last_modified_year = h->start_year = h->stop_year = t.year;
  h->last_modified_month = h->start_month = h->stop_month = t.month;
  h->last_modified_day = h->start_day = h->stop_day = t.day;
  h->last_modified_hour = h->start_hour = h->stop_hour = t.hour;
  h->last_modified_minute = h->start_minute = h->stop_minute = t.minute;
  h->last_modified_second = h->start_second = h->stop_second = t.second;
}
}  // namespace

void basin_stamp_vector(vector_header *h, const basin_save_time &t) {
  stamp(h, t);
}
void basin_stamp_raster(raster_header *h, const basin_save_time &t) {
  stamp(h, t);
}

bool basin_header_texts(vector_header *h, const char *comment, const char *table,
                        const char *object_path, const char *string_path, const char *function) {
  const struct {
    char *vector_header::*field;
    const char *value;
    const char *what;
  } names[] = {
      {&vector_header::last_modified_by_module_comment, comment, "last modified by module comment"},
      {&vector_header::data_source, open_flow_name, "data source"},
      {&vector_header::object_attribute_table, table, "object attribute table"},
      {&vector_header::object_file_pathname, object_path, "object file pathname"},
      {&vector_header::string_file_pathname, string_path, "string file pathname"},
  };
  for (const auto &n : names) {
    if (!basin_set_text(&(h->*n.field), n.value)) {
      report_failure(300, n.what, function, 1);
      return false;
    }
  }
  return true;
}
