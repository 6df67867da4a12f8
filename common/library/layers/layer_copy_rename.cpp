// Layer copy and rename.  A copy is a second, independent catalogue layer
// under a new name and header file in the same product group; a rename
// changes a layer's name, file names and attribute table in place.  Both
// undo what they changed when a later step fails.
//
// A copy of a vector layer copies one attribute table and shares the other
// with its source: the shared one is recorded in protected_tables, so that
// removing either layer leaves it for the other.  A rename refuses to rename
// a table that other layers name, and moves or deletes only files that
// layer_file_in_place allows and no other catalogued layer holds, checked
// before anything changes.
#include "common_external.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive_internal.h"
#include "catalogue_internal.h"
#include "layer_files_held.h"
#include "layer_leftovers.h"
#include "pg_access.h"
#include "layer_side_files.h"
#include "rename_journal.h"
#include "scratch_copies.h"

namespace {

const char COPY_FUNCTION[] = "copy_layer";
const char RENAME_FUNCTION[] = "rename_layer";

bool named(const char *text) {
  return text != nullptr && text[0] != '\0' && strcmp(text, catalogue::NOT_APPLICABLE) != 0;
}

void replace_chars(char *text, const char *which) {
  if (text == nullptr) return;
  for (char *p = text; *p; ++p)
    if (strchr(which, *p) != nullptr) *p = '_';
}

std::vector<char> buffer(const std::string &text, size_t size = ORVEN_PATH_SIZE) {
  std::vector<char> out(text.begin(), text.end());
  out.resize(text.size() + 1 > size ? text.size() + 1 : size, '\0');
  return out;
}

// The header path of a new layer file of group `code`; ".raster" appended
// for a basin layer's companion; ".hdr" (or ".nc" when netcdf) completed.
Boolean new_header_path(int32_t code, const std::string &file, const char *extra, bool netcdf,
                        std::string *path) {
  std::string name = file + extra;
  std::vector<char> name_buffer = buffer(name);
  char full[ORVEN_PATH_SIZE];
  if (!file_path(code, name_buffer.data(), full)) return False;
  std::vector<char> completed = buffer(full);
  if (!file_name(netcdf ? -2 : -1, completed.data(), nullptr)) return False;
  *path = completed.data();
  return make_layer_directory(code, path->c_str());
}

// A file derived from a header path (file_name options 1 to 6).
Boolean derived(unsigned char option, const std::string &header, std::string *path) {
  std::vector<char> h = buffer(header);
  char *name = nullptr;
  if (!file_name(static_cast<signed char>(option), h.data(), &name)) return False;
  *path = name;
  free(name);
  return True;
}

Boolean set_text(char **field, const std::string &value, const char *what, const char *function) {
  char *copy = strdup(value.c_str());
  if (copy == nullptr) return report_failure(300, what, function, 0);
  free(*field);
  *field = copy;
  return True;
}

Boolean must_not_exist(const std::string &path, const char *function) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return report_failure(109, path.c_str(), function, 0);
  if (errno != ENOENT) return report_failure(111, path.c_str(), function, 0);
  return True;
}

bool listed_shared(const char *table) {
  pg_params params;
  params.text(table);
  pg_result_ptr result;
  return pg_exec("select 1 from protected_tables where attribute_table = $1 ", &params, &result) &&
         result && PQntuples(result.get()) > 0;
}

struct layer_headers {
  raster_header r;
  vector_header v;
  layer_headers() {
    memset(&r, 0, sizeof r);
    memset(&v, 0, sizeof v);
    init_raster_header(&r);
    init_vector_header(&v);
  }
  ~layer_headers() {
    free_raster_header(&r);
    free_vector_header(&v);
  }
};

// One file of a layer that a copy or rename puts under a new name: its
// present path, the new one, and the header field that names it.
struct layer_file {
  std::string from, to;
  char **field;
  unsigned char option;  // of file_name: the kind of file
};

// The files a layer's header names that follow the header to new_path,
// each with its new name, none of which may exist yet.  Copy and rename
// share this so both plan exactly the same files.
Boolean plan_layer_files(layer_headers &h, bool vector, const std::string &new_path,
                         const char *function, std::vector<layer_file> *files) {
  if (!must_not_exist(new_path, function)) return False;
  // A netCDF raster's data file is its header file itself: it follows under
  // the new ".nc" name (file_name option 7).
  struct {
    bool wanted;
    unsigned char option;
    char **field;
  } vector_parts[] = {{h.v.arc_file != 0, 4, &h.v.arc_file_pathname},
                      {h.v.object_file != 0, 5, &h.v.object_file_pathname},
                      {h.v.arc_file != 0 || h.v.object_file != 0, 6, &h.v.string_file_pathname}},
    raster_parts[] = {
        {true, static_cast<unsigned char>(h.r.netcdf ? 7 : 1), &h.r.data_file_pathname},
        {h.r.compressed != 0, 2, &h.r.compression_file},
        {h.r.histogram != 0, 3, &h.r.histogram_file}};
  // What a copy copies and a rename moves is a regular file where its
  // name leads: a directory named as a data or histogram file (or a
  // device, a fifo) would be taken whole.
  const char *undone = strcmp(function, COPY_FUNCTION) == 0 ? "copied" : "renamed";
  for (auto &part : vector ? vector_parts : raster_parts) {
    if (!part.wanted || !named(*part.field)) continue;
    if (!layer_files::regular_or_absent(*part.field, undone, function)) return False;
    std::string to;
    if (!derived(part.option, new_path, &to) || !must_not_exist(to, function)) return False;
    files->push_back({*part.field, to, part.field, part.option});
  }
  return True;
}

}  // namespace

// ---------------------------------------------------------------------------
// copy_layer
// ---------------------------------------------------------------------------

namespace {

// A copy from step to step: the call, the source layer, the new files, and
// what a failure takes back.
struct layer_copy {
  layer_change_lock lock;  // held to the end, released last
  char *old_layer, *new_layer, *new_filename, *new_tablename;
  // The source layer
  int32_t product_id = -1, code = -1;
  char type[17] = "", table[19] = "", filter[65] = "";
  int16_t fate = 0, status = 0;
  bool vector = false, basin = false, has_raster = false;
  char old_header[ORVEN_PATH_SIZE] = "";
  layer_headers h;
  std::string old_vector_path, new_vector_path, old_raster_path, new_raster_path;
  std::vector<layer_file> vector_files, raster_files;
  // What a failure takes back
  std::string temporary, new_table, released_table, shared_raster;
  std::vector<std::string> written;
  bool registered = false;
  bool kept_not_valid = false;  // the undo kept the new layer, not valid (it says so)

  layer_copy(char *old_name, char *new_name, char *file, char *table_name)
      : old_layer(old_name), new_layer(new_name), new_filename(file), new_tablename(table_name) {}

  // The failure exit: everything the copy made goes, in reverse (the data
  // first, the headers that name them last).  A file written that cannot be
  // removed (a disk turned read-only or failing) stops the undo there: the
  // headers before it stay, naming it and all else left, and the new layer
  // stays registered and not valid with all it holds, so that no file lies
  // at a new name that no catalogued header names: the next copy to that
  // name, or its removal, removes it with its files.
  Boolean undo() {
    if (!temporary.empty()) unlink(temporary.c_str());
    std::string kept;
    int cause = 0;
    for (auto it = written.rbegin(); it != written.rend(); ++it)
      if (unlink(it->c_str()) != 0 && errno != ENOENT) {
        cause = errno;
        kept = *it;
        break;
      }
    if (registered && !kept.empty()) {
      kept_not_valid = true;
      report_failure_format(-1, COPY_FUNCTION, 0,
                            "File %s of the copy cannot be removed (%s): GIS layer \"%s\" is kept "
                            "not valid; the next copy to that name, or its removal, removes it "
                            "with its files",
                            kept.c_str(), strerror(cause), new_layer);
      return False;
    }
    if (!new_table.empty()) {
      std::vector<char> t = buffer(new_table);
      table_drop(t.data(), user_msg.parent);
    }
    if (registered) {
      std::vector<char> name = buffer(new_layer, ORVEN_NAME_SIZE);
      delete_GIS_layer(name.data());
    }
    // Shares recorded here go back once the copy's rows are gone.
    for (const std::string *shared : {&released_table, &shared_raster}) {
      if (shared->empty()) continue;
      std::vector<char> t = buffer(*shared);
      catalogue::release_table(shared == &shared_raster ? 0 : 1, t.data(), -1);
    }
    return False;
  }
};

// Step 1: the arguments, and the lock of both names
Boolean copy_arguments(layer_copy &c) {
  catalogue::trim(c.old_layer);
  catalogue::trim(c.new_layer);
  catalogue::trim(c.new_filename);
  catalogue::trim(c.new_tablename);
  if (c.old_layer == nullptr || c.old_layer[0] == '\0' || c.new_layer == nullptr ||
      c.new_layer[0] == '\0' || c.new_filename == nullptr || c.new_filename[0] == '\0')
    return report_failure(-1, "Layer name is expected", COPY_FUNCTION, 0);
  if (strlen(c.old_layer) > 64) return report_failure(302, c.old_layer, COPY_FUNCTION, 0);
  if (strlen(c.new_layer) > 64) return report_failure(302, c.new_layer, COPY_FUNCTION, 0);
  if (c.new_tablename != nullptr && strlen(c.new_tablename) > 18)
    return report_failure(-1, "Table name is too long (more than 18 characters)", COPY_FUNCTION, 0);
  replace_chars(c.new_filename, " \"");
  replace_chars(c.new_tablename, " ");
  if (!c.lock.take(COPY_FUNCTION, c.old_layer, c.new_layer)) return False;
  // What the copy stages is the new layer's: a killed copy's temporaries
  // go with that layer (its retry, its removal, the clearing of it
  // half-made), not at the source's next operation only.
  c.lock.files_of(c.new_layer);
  return True;
}

// Step 2: the new name, free
Boolean copy_names(layer_copy &c) {
  if (strcmp(c.old_layer, c.new_layer) == 0)
    return report_failure_format(-1, COPY_FUNCTION, 0, "Unable to copy layer %s to itself",
                                 c.old_layer);
  int32_t taken = -1;
  if (!get_layer_code(c.new_layer, &taken)) return False;
  if (taken != -1)
    return report_failure_format(-1, COPY_FUNCTION, 0, "GIS layer name \"%s\" already in use",
                                 c.new_layer);
  // What a copy that was killed left under the name (not valid, its header
  // naming the files written so far) goes first.
  return ensure_no_layer(c.new_layer, nullptr);
}

// Step 3: the source layer, valid, and its group
Boolean copy_source(layer_copy &c) {
  if (!get_layer_info(c.old_layer, &c.product_id, c.type, c.table, c.filter, &c.fate, nullptr,
                      &c.status))
    return False;
  char table_type[2] = "";
  if (c.product_id != -1 && !get_table_info(c.table, table_type, &c.code, nullptr)) return False;
  if (c.product_id == -1 || c.status != 1 || c.code == -1) {
    // The lock undid an interrupted rename to this name: the layer is
    // under its old name again.
    std::string undone_old, undone_new;
    rename_journal::last_undone(&undone_old, &undone_new);
    if (c.product_id == -1 && !undone_old.empty() && undone_new == c.old_layer)
      return report_failure_format(-1, COPY_FUNCTION, 0,
                                   "Input GIS layer \"%s\" not found: the interrupted rename of "
                                   "GIS layer %s to %s is undone, and the layer is GIS layer "
                                   "\"%s\" again",
                                   c.old_layer, undone_old.c_str(), undone_new.c_str(),
                                   undone_old.c_str());
    // A layer that is there but not valid is no layer that was not found.
    // A stopped save of it was finished or undone as the lock was taken,
    // or refused in words naming its record: what is left not valid has
    // no record that could finish it.
    if (c.product_id != -1 && c.status != 1 && c.code != -1)
      return report_failure_format(-1, COPY_FUNCTION, 0,
                                   "Input GIS layer \"%s\" is not valid: a change of it did not "
                                   "finish and no record of a save of it is left to finish it; "
                                   "nothing is copied",
                                   c.old_layer);
    return report_failure_format(-1, COPY_FUNCTION, 0, "Input GIS layer \"%s\" not found",
                                 c.old_layer);
  }
  c.vector = strcasecmp(table_type, "v") == 0;
  c.basin = c.code == 301;
  c.has_raster = !c.vector || c.basin;
  if (!get_GIS_file(c.old_layer, c.old_header)) return False;
  c.old_vector_path = c.old_header;
  return True;
}

// Step 4: a vector layer's attribute table, copied under its new name; the
// table left to both layers recorded as shared
Boolean copy_attribute_table(layer_copy &c) {
  if (!c.vector) return True;
  layer_headers &h = c.h;
  if (!read_vector_header(c.old_header, &h.v)) return False;
  const bool arcs = h.v.arc_file != 0;
  char **copied = arcs ? &h.v.arc_attribute_table : &h.v.object_attribute_table;
  char **other = arcs ? &h.v.object_attribute_table : &h.v.arc_attribute_table;
  const char *new_tablename = c.new_tablename;
  if (new_tablename == nullptr || new_tablename[0] == '\0')
    return report_failure(-1, "A table name must be specified", COPY_FUNCTION, 0);
  if (named(*copied)) {
    if (strcmp(*copied, new_tablename) == 0)
      return report_failure_format(-1, COPY_FUNCTION, 0,
                                   "Unable to copy attribute table %s to itself", new_tablename);
    if (!pg_check_table_name(*copied, 0, COPY_FUNCTION, 0) ||
        !pg_check_table_name(new_tablename, 0, COPY_FUNCTION, 0))
      return False;
    Boolean exists = False;
    if (!table_exists(new_tablename, &exists)) return False;
    if (exists)
      return report_failure_format(-1, COPY_FUNCTION, 0, "%s %s table already exists", ORVEN_schema,
                                   new_tablename);
    // The schema file goes to the scratch directory, or beside the new
    // layer's header when no scratch directory is set.
    std::string beside;
    if (!new_header_path(c.code, c.new_filename, "", false, &beside)) return False;
    char model[ORVEN_PATH_SIZE] = "";
    if (!temporary_base(beside.c_str(), COPY_FUNCTION, 0, model)) return False;
    char temporary_path[ORVEN_PATH_SIZE] = "";
    int fd = -1;
    if (!temporary_file(4, model, temporary_path, &fd)) return False;
    c.temporary = temporary_path;
    std::vector<char> target = buffer(new_tablename, ORVEN_NAME_SIZE);
    unsigned char remove_option = 0;
    if (!table_schema(*copied, c.temporary.c_str())) return False;
    if (!table_create_from_schema(0, target.data(), c.temporary.c_str(), &remove_option)) {
      table_create_from_schema(2, target.data(), c.temporary.c_str(), &remove_option);
      return False;
    }
    c.new_table = new_tablename;
    Boolean ok = table_copy_contents(*copied, new_tablename) &&
                 table_create_from_schema(1, target.data(), c.temporary.c_str(), &remove_option);
    table_create_from_schema(2, target.data(), c.temporary.c_str(), &remove_option);
    if (!ok) return False;
    unlink(c.temporary.c_str());
    c.temporary.clear();
    if (!set_text(copied, new_tablename, arcs ? "arc attribute table" : "object attribute table",
                  COPY_FUNCTION))
      return False;
  }
  if (named(*other) && strlen(*other) <= 64) {
    bool was_listed = listed_shared(*other);
    if (!protect_table_02(*other)) return False;
    if (!was_listed) c.released_table = *other;
  }
  return True;
}

// Step 5: the new vector header
Boolean copy_vector_path(layer_copy &c) {
  if (!c.vector) return True;
  if (!new_header_path(c.code, c.new_filename, "", false, &c.new_vector_path)) return False;
  if (c.new_vector_path == c.old_vector_path)
    return report_failure_format(-1, COPY_FUNCTION, 0, "Unable to copy file %s to itself",
                                 c.new_vector_path.c_str());
  return True;
}

// Step 6: the raster (a basin layer's companion) and its new header
Boolean copy_raster_path(layer_copy &c) {
  if (!c.has_raster) return True;
  layer_headers &h = c.h;
  c.old_raster_path =
      c.vector ? (h.v.last_modified_by_module_comment ? h.v.last_modified_by_module_comment : "")
               : c.old_header;
  if (c.old_raster_path.size() > 256)
    return report_failure(302, c.old_raster_path.c_str(), COPY_FUNCTION, 0);
  std::vector<char> p = buffer(c.old_raster_path);
  if (!read_raster_header(p.data(), &h.r)) return False;
  if (!new_header_path(c.code, c.new_filename, c.basin ? ".raster" : "", h.r.netcdf != 0,
                       &c.new_raster_path))
    return False;
  if (c.new_raster_path == c.old_raster_path)
    return report_failure_format(-1, COPY_FUNCTION, 0, "Unable to copy file %s to itself",
                                 c.new_raster_path.c_str());
  return True;
}

// Step 7: new files, none existing yet
Boolean copy_plan_files(layer_copy &c) {
  // What a killed copy to this name staged beside its header carries this
  // lock's tag.
  for (const std::string *path : {&c.new_vector_path, &c.new_raster_path})
    if (!path->empty()) layer_leftovers::clear_beside(*path, temporary_file_owner());
  if (c.vector && !plan_layer_files(c.h, true, c.new_vector_path, COPY_FUNCTION, &c.vector_files))
    return False;
  if (!c.has_raster) return True;
  if (!plan_layer_files(c.h, false, c.new_raster_path, COPY_FUNCTION, &c.raster_files))
    return False;
  return !c.basin || set_text(&c.h.v.last_modified_by_module_comment, c.new_raster_path,
                              "last modified by module comment", COPY_FUNCTION);
}

// Step 8: a thematic raster's table is shared; the headers name the new
// files
Boolean copy_share_and_rename(layer_copy &c) {
  raster_header &r = c.h.r;
  if (c.has_raster && r.thematic && named(r.attribute_table) && strlen(r.attribute_table) <= 64) {
    bool was_listed = listed_shared(r.attribute_table);
    if (!protect_table(1, 0, &r, nullptr)) return False;
    if (!was_listed) c.shared_raster = r.attribute_table;
  }
  for (std::vector<layer_file> *files : {&c.vector_files, &c.raster_files})
    for (layer_file &f : *files)
      if (!set_text(f.field, f.to, "File path string", COPY_FUNCTION)) return False;
  return True;
}

// Step 9: registration
Boolean copy_register(layer_copy &c) {
  layer_headers &h = c.h;
  std::vector<char> name = buffer(c.new_layer, ORVEN_NAME_SIZE);
  std::vector<char> group_filter = buffer(c.filter, ORVEN_NAME_SIZE);
  std::vector<char> path = buffer(c.vector ? c.new_vector_path : c.new_raster_path);
  if (!insert_GIS_layer(c.code, group_filter.data(), name.data(), path.data(), c.type, c.fate,
                        h.r.data_file_pathname, h.v.arc_file_pathname, h.v.object_file_pathname,
                        h.v.string_file_pathname, c.vector ? nullptr : &h.r,
                        c.vector ? &h.v : nullptr))
    return False;
  c.registered = true;
  return True;
}

// Step 10: headers, then the files they name: while the layer is not
// valid, a copy killed at any point leaves headers naming every file
// written, and its retry removes them with the layer.  A netCDF raster's
// header is written into its copied data file, so that file comes first.
Boolean copy_write_files(layer_copy &c) {
  const bool netcdf = c.has_raster && c.h.r.netcdf;
  // Each new name is the undo's before its write: a write that fails after
  // its file is at its name (a check of the copy, a flush) leaves the file
  // to the undo too.  No other file is there: every new name was free when
  // planned, under the lock.
  auto write_raster = [&]() -> Boolean {
    std::vector<char> path = buffer(c.new_raster_path);
    c.written.push_back(c.new_raster_path);
    // A basin layer's companion carries the mark of the copy, its maker
    if (c.basin && !set_text(&c.h.r.last_modified_by_module_comment,
                             layer_files::companion_mark(static_cast<int32_t>(c.h.v.product_code)),
                             "last modified by module comment", COPY_FUNCTION))
      return False;
    return write_raster_header(path.data(), &c.h.r);
  };
  if (c.vector) {
    c.written.push_back(c.new_vector_path);
    if (!write_vector_header(c.new_vector_path.c_str(), &c.h.v)) return False;
  }
  if (c.has_raster && !netcdf && !write_raster()) return False;
  for (std::vector<layer_file> *files : {&c.vector_files, &c.raster_files})
    for (const layer_file &f : *files) {
      if (!layer_files::regular_or_absent(f.from.c_str(), "copied", COPY_FUNCTION)) return False;
      c.written.push_back(f.to);
      if (!orven_cp(f.from.c_str(), f.to.c_str())) return False;
    }
  return !netcdf || write_raster();
}

// Step 10 with its reports held until the undo has run, then told in one
// report in the layer's words: the file met with its cause, and what the
// undo left.  A file of the copy that a writer left as it was (a netCDF
// raster's copied file, whose header update failed) and that the undo then
// removed is told as removed.
Boolean copy_write_files_told(layer_copy &c) {
  std::vector<held_report> held;
  std::vector<held_report> *const outer = hold_error_reports(&held);
  const Boolean written = copy_write_files(c);
  if (!written) c.undo();
  const int cause = errno;
  hold_error_reports(outer);
  std::vector<std::string> made = c.written;
  made.push_back(c.new_raster_path);
  made.push_back(c.new_vector_path);
  for (held_report &report : held)
    for (const std::string &file : made) {
      struct stat st;
      if (written || file.empty() || lstat(file.c_str(), &st) == 0 || errno != ENOENT) continue;
      const std::string was = file + ", which is left as it was";
      const std::string now = file + ", which the copy made and has removed";
      for (std::string *text : {&report.text, &report.body, &report.block, &report.line})
        for (size_t at = text->find(was); at != std::string::npos; at = text->find(was, at))
          text->replace(at, was.size(), now);
    }
  if (written || held.empty()) {
    for (const held_report &report : held) report_held(report);
    errno = cause;
    return written;
  }
  std::string told = std::string("Unable to copy GIS layer ") + c.old_layer + " to " + c.new_layer +
                     ": " + held.front().body;
  for (size_t i = 1; i < held.size(); ++i) told += "\n" + held[i].body;
  if (!c.kept_not_valid)
    told += std::string("\nGIS layer \"") + c.new_layer +
            "\" is not made: every file the copy wrote is removed";
  static std::string function;
  function = held.front().function;
  errno = held.front().cause;
  report_failure(-1, told.c_str(), function.c_str(), held.front().id);
  errno = cause;
  return False;
}

// Step 11: valid
Boolean copy_validate(layer_copy &c) {
  return update_GIS_layer(1, c.code, c.vector ? nullptr : &c.h.r, c.vector ? &c.h.v : nullptr);
}

}  // namespace

Boolean copy_layer(char *old_layer, char *new_layer, char *new_filename, char *new_tablename) {
  pg_clear_error();
  layer_copy c(old_layer, new_layer, new_filename, new_tablename);
  Boolean (*const steps[])(layer_copy &) = {copy_arguments,   copy_names,
                                            copy_source,      copy_attribute_table,
                                            copy_vector_path, copy_raster_path,
                                            copy_plan_files,  copy_share_and_rename,
                                            copy_register,    copy_write_files_told,
                                            copy_validate};
  for (Boolean (*step)(layer_copy &) : steps) {
    if (step == copy_write_files_told) {
      if (!copy_write_files_told(c)) return False;  // undone already
      continue;
    }
    if (!step(c)) return c.undo();
  }
  return True;
}

// ---------------------------------------------------------------------------
// rename_layer
// ---------------------------------------------------------------------------

namespace {

// Runs a prepared update of the group row; 516 on "<schema> <table>".
Boolean group_update(const char *statement, const std::string &sql, const pg_params &params,
                     const char *table) {
  if (!pg_prepare(statement, sql.c_str())) {
    pg_report(512, sql.c_str(), RENAME_FUNCTION, 0, 1);
    return False;
  }
  Boolean ok = pg_execute(statement, &params, nullptr);
  if (!ok) catalogue::report_statement(516, table, RENAME_FUNCTION, 0);
  pg_release(statement);
  return ok;
}

// A header comment as the group row stores it: at most 64 characters, by
// the rule of every catalogue text (the undo must fit the column as well).
std::string stored_comment(const std::string &comment) {
  std::string stored(65, '\0');
  std::vector<char> c = buffer(comment);
  update_GIS_layer_01(&stored[0], c.data(), 64);
  return stored.c_str();
}

// Whether any group row of a layer other than product_id names the table,
// or protected_tables lists it.
Boolean table_shared(const char *name, int32_t product_id, bool *shared) {
  *shared = listed_shared(name);
  if (*shared) return True;
  pg_result_ptr groups;
  if (!pg_exec("select tabname , type from table_descriptions", nullptr, &groups))
    return catalogue::report_statement(506, "table_descriptions", RENAME_FUNCTION, 0);
  for (int i = 0; groups && i < PQntuples(groups.get()) && !*shared; ++i) {
    char group[ORVEN_NAME_SIZE];
    catalogue::copy_out(group, sizeof group, catalogue::text_value(groups.get(), i, 0));
    if (!pg_check_table_name(group, 0, RENAME_FUNCTION, 0)) return False;
    bool vector_group = strcasecmp(catalogue::text_value(groups.get(), i, 1), "v") == 0;
    std::string sql = std::string("select 1 from ") + group + " where product_id <> $2  and " +
                      (vector_group ? "( arc_attrib_table = $1  or obj_attrib_table = $1  )"
                                    : "attribute_table = $1 ") +
                      " limit 1";
    pg_params params;
    params.text(name);
    params.int32(product_id);
    pg_result_ptr result;
    if (!pg_exec(sql.c_str(), &params, &result))
      return catalogue::report_statement(506, group, RENAME_FUNCTION, 0);
    *shared = result && PQntuples(result.get()) > 0;
  }
  return True;
}

// A rename from step to step: the call, the layer and its group, the
// journal that records each change before it is made, and the files to
// move.
struct layer_rename {
  layer_change_lock lock;  // held to the end, released last
  char *old_layer, *new_layer, *new_filename, *new_tablename;
  bool rename_name = false, change_file = false, change_table = false;
  bool finished = false;  // nothing (more) to do: the rename succeeds as it stands
  std::string old_name, current;
  // The layer and its group
  int32_t product_id = -1, code = -1;
  char table[19] = "", table_type[2] = "";
  int16_t status = 0;
  bool vector = false, basin = false;
  char header[ORVEN_PATH_SIZE] = "";
  rename_journal::journal journal;
  layer_headers h;
  std::string old_vector_path, new_vector_path, old_raster_path, new_raster_path;
  // The files that move
  bool move_vector = false, move_raster = false;
  std::vector<layer_file> vector_moves, raster_moves;
  // A basin layer's record beside its old header, which goes with it: the
  // layer is measured at its next open and then kept on record again.
  std::string old_record;
  bool saved = false;  // the header rewritten in place is copied aside

  layer_rename(char *old_name_text, char *new_name, char *file, char *table_name)
      : old_layer(old_name_text),
        new_layer(new_name),
        new_filename(file),
        new_tablename(table_name) {}

  // A header rewritten in place is copied aside first, once.
  Boolean save_in_place(const std::string &path) {
    if (saved) return True;
    // Recorded before it is made, so that a copy a kill cuts short is
    // known for the rename's own and goes with its undo.
    const std::string copy = journal.saved_copy();
    if (!journal.log({"copy", copy}, RENAME_FUNCTION) || !orven_cp(path.c_str(), copy.c_str()) ||
        !journal.log({"saved", path, copy}, RENAME_FUNCTION))
      return False;
    saved = true;
    return True;
  }
};

// Step 1: the arguments, the lock of both names; a rename with nothing to
// change, or one an interrupted earlier call completed, is finished
Boolean rename_arguments(layer_rename &r) {
  catalogue::trim(r.old_layer);
  catalogue::trim(r.new_layer);
  catalogue::trim(r.new_filename);
  catalogue::trim(r.new_tablename);
  char *old_layer = r.old_layer, *new_layer = r.new_layer;
  if (old_layer == nullptr || old_layer[0] == '\0')
    return report_failure(-1, "Layer name is expected", RENAME_FUNCTION, 0);
  if (strlen(old_layer) > 64 || (new_layer != nullptr && strlen(new_layer) > 64))
    return report_failure(302, "Layer name", RENAME_FUNCTION, 0);
  if (r.new_tablename != nullptr && strlen(r.new_tablename) > 18)
    return report_failure(-1, "Table name is too long (more than 18 characters)", RENAME_FUNCTION,
                          0);
  replace_chars(r.new_filename, " ");
  replace_chars(r.new_tablename, " ");
  r.rename_name = new_layer != nullptr && new_layer[0] != '\0' && strcmp(new_layer, old_layer) != 0;
  r.change_file = r.new_filename != nullptr && r.new_filename[0] != '\0';
  r.change_table = r.new_tablename != nullptr && r.new_tablename[0] != '\0';
  if (!r.rename_name && !r.change_file && !r.change_table) {
    r.finished = true;
    return True;
  }
  r.old_name = old_layer;
  r.current = (new_layer != nullptr && new_layer[0] != '\0') ? std::string(new_layer) : r.old_name;
  if (!r.lock.take(RENAME_FUNCTION, old_layer, r.rename_name ? new_layer : nullptr)) return False;
  // The lock completed this very rename, interrupted earlier: a retry finds
  // it done.
  if (r.rename_name) {
    std::string done_old, done_new;
    rename_journal::last_completed(&done_old, &done_new);
    int32_t old_code = -1, new_code = -1;
    if (done_old == r.old_name && done_new == new_layer && get_layer_code(old_layer, &old_code) &&
        old_code == -1 && get_layer_code(new_layer, &new_code) && new_code != -1)
      r.finished = true;
  }
  return True;
}

// Step 2: the layer, and its new name free
Boolean rename_find_layer(layer_rename &r) {
  if (r.rename_name) {
    int32_t taken = -1;
    if (!get_layer_code(r.new_layer, &taken)) return False;
    if (taken != -1)
      return report_failure_format(-1, RENAME_FUNCTION, 0, "GIS layer name \"%s\" already in use",
                                   r.new_layer);
  }
  if (!get_layer_info(r.old_layer, &r.product_id, nullptr, r.table, nullptr, nullptr, nullptr,
                      &r.status))
    return False;
  if (r.product_id == -1)
    return report_failure_format(-1, RENAME_FUNCTION, 0, "Input GIS layer \"%s\" not found",
                                 r.old_layer);
  return pg_check_table_name(r.table, 0, RENAME_FUNCTION, 0);
}

// Step 3: the group; the journal begun.  Every change after this is
// recorded in the rename's journal before it is made, with the layer not
// valid meanwhile: a failure undoes them, a kill leaves them to the next
// operation on the layer (its lock undoes them, or completes the rename
// once every file is in its new place).
Boolean rename_begin(layer_rename &r) {
  if (!get_table_info(r.table, r.table_type, &r.code, nullptr)) return False;
  if (r.code == -1)
    return report_failure_format(-1, RENAME_FUNCTION, 0,
                                 "Product group table %s description not found", r.table);
  if (!get_GIS_file(r.old_layer, r.header)) return False;
  return r.journal.begin(r.code, r.product_id, r.table, r.status, r.header, r.old_name, r.current,
                         RENAME_FUNCTION);
}

// Step 3, continued: the catalogue rows under the new name
Boolean rename_catalogue_rows(layer_rename &r) {
  if (r.rename_name) {
    if (!r.journal.log({"name", r.old_name, r.current}, RENAME_FUNCTION)) return False;
    pg_params p;
    p.text(r.new_layer);
    p.text(r.old_layer);
    if (!pg_exec("update product set layer = $1  where layer = $2 ", &p, nullptr))
      return catalogue::report_statement(516, "product", RENAME_FUNCTION, 0);
    pg_params q;
    q.text(r.new_layer);
    q.text(r.old_layer);
    q.int32(r.product_id);
    const std::string name_sql = std::string("update ") + r.table +
                                 " set gis_layer = ? where gis_layer = ? and product_id = ?";
    if (!group_update("sid25", name_sql, q, r.table)) return False;
  }
  return True;
}

// Step 3, continued: the vector header read when tables or files change
Boolean rename_read_header(layer_rename &r) {
  if (!r.change_file && !r.change_table) return True;  // the steps below have nothing to do
  r.vector = strcasecmp(r.table_type, "v") == 0;
  r.basin = r.code == 301;
  if (r.vector) {
    r.old_vector_path = r.header;
    if (!read_vector_header(r.header, &r.h.v)) return False;
  }
  return True;
}

// Step 4: the attribute table (vector layers only)
Boolean rename_attribute_table(layer_rename &r) {
  if (!r.change_table || !r.vector) return True;
  vector_header &v = r.h.v;
  const char *new_tablename = r.new_tablename;
  const bool arcs = v.arc_file != 0;
  char **field = arcs ? &v.arc_attribute_table : &v.object_attribute_table;
  std::string present = *field ? std::string(*field).substr(0, 18) : "";
  if (!named(*field) || strcasecmp(present.c_str(), new_tablename) == 0) return True;
  if (!pg_check_table_name(*field, 0, RENAME_FUNCTION, 0) ||
      !pg_check_table_name(new_tablename, 0, RENAME_FUNCTION, 0))
    return False;
  Boolean exists = False;
  if (!table_exists(new_tablename, &exists)) return False;
  if (exists)
    return report_failure_format(-1, RENAME_FUNCTION, 0, "%s %s table already exists", ORVEN_schema,
                                 new_tablename);
  bool shared = false;
  if (!table_shared(*field, r.product_id, &shared)) return False;
  if (shared)
    return report_failure_format(
        -1, RENAME_FUNCTION, 0, "Attribute table %s is shared with other layers; it is not renamed",
        *field);
  const std::string old_table = *field, renamed_table = new_tablename;
  const std::string table_column = arcs ? "arc_attrib_table" : "obj_attrib_table";
  if (!r.journal.log({"table", table_column, old_table, renamed_table}, RENAME_FUNCTION))
    return False;
  std::vector<char> from = buffer(old_table), to = buffer(renamed_table);
  if (!table_rename(from.data(), to.data())) return False;
  pg_params p;
  p.text(new_tablename);
  p.text(r.current.c_str());
  if (!group_update(
          "sid26",
          std::string("update ") + r.table + " set " + table_column + " = ? where gis_layer = ?", p,
          r.table))
    return False;
  if (!set_text(field, new_tablename, arcs ? "Arc attribute table" : "Object attribute table",
                RENAME_FUNCTION))
    return False;
  return r.save_in_place(r.old_vector_path) && write_vector_header(r.old_vector_path.c_str(), &v);
}

// No file that moves is one that another catalogued layer holds (its
// header names it, or it is that header), whatever its name: a hand-edited
// header of another layer naming this layer's data, compression,
// histogram, arc, object or string file or its header, or this layer's
// header naming another layer's, stops the rename by name.  The new names
// are none that exist (plan_layer_files), so nothing is renamed onto.
Boolean rename_leaves_other_layers(layer_rename &r) {
  std::vector<layer_files::use> uses;
  for (const layer_file &m : r.vector_moves) uses.push_back({m.from.c_str()});
  for (const layer_file &m : r.raster_moves) uses.push_back({m.from.c_str()});
  if (r.move_vector) uses.push_back({r.old_vector_path.c_str()});
  if (r.move_raster) uses.push_back({r.old_raster_path.c_str()});
  // The record is only deleted, never needed: one that another layer may
  // hold is kept with a note, and the rename goes on.  So is anything at
  // its name that is no record (side_files): a fifo, a link, a file of
  // other content; the guard, which refuses a layer file that is no
  // regular file, never sees it.
  if (!r.old_record.empty()) {
    std::string text, why;
    switch (side_files::read(r.old_record, &text, &why)) {
      case side_files::found::nothing:
        r.old_record.clear();
        break;
      case side_files::found::other:
        side_files::kept(r.old_record, why);
        r.old_record.clear();
        break;
      case side_files::found::text:
        if (!side_files::codes_part_text(text)) {
          side_files::kept(r.old_record, "its content is not what this system writes there");
          r.old_record.clear();
        }
        break;
    }
  }
  const size_t record = uses.size();
  if (!r.old_record.empty()) uses.push_back({r.old_record.c_str()});
  std::vector<layer_files::held> found, moved;
  if (!layer_files::held_by_other_layers(r.product_id, uses, &found, RENAME_FUNCTION)) return False;
  for (const layer_files::held &h : found)
    if (h.index != record) moved.push_back(h);
  if (!layer_files::refuse_held(uses, moved, "renamed", RENAME_FUNCTION)) return False;
  for (const layer_files::held &h : found) {
    if (h.index != record) continue;
    char text[2048];
    if (h.unread)
      snprintf(text, sizeof text,
               "File %s is kept: header %s of GIS layer \"%s\" cannot be read and may name it; "
               "mend or remove GIS layer \"%s\" first",
               r.old_record.c_str(), h.header_path.c_str(), h.layer.c_str(), h.layer.c_str());
    else
      snprintf(text, sizeof text,
               h.header ? "File %s is the header of GIS layer \"%s\" and is kept"
                        : "File %s is named by GIS layer \"%s\" too and is kept",
               r.old_record.c_str(), h.layer.c_str());
    catalogue::report_note(text, RENAME_FUNCTION, 0, 5, false);
    r.old_record.clear();
  }
  return True;
}

// Step 5: files; their new paths, the files that move, none outside the
// places where the layer's files may be changed nor held by another layer
Boolean rename_plan_files(layer_rename &r) {
  if (!r.change_file) return True;
  layer_headers &h = r.h;
  const bool has_raster = !r.vector || r.basin;
  if (r.vector && !new_header_path(r.code, r.new_filename, "", false, &r.new_vector_path))
    return False;
  if (has_raster) {
    r.old_raster_path =
        r.vector ? (h.v.last_modified_by_module_comment ? h.v.last_modified_by_module_comment : "")
                 : r.header;
    std::vector<char> p = buffer(r.old_raster_path);
    if (!read_raster_header(p.data(), &h.r)) return False;
    if (!new_header_path(r.code, r.new_filename, r.basin ? ".raster" : "", h.r.netcdf != 0,
                         &r.new_raster_path))
      return False;
  }
  r.move_vector = r.vector && r.new_vector_path != r.old_vector_path;
  r.move_raster = has_raster && r.new_raster_path != r.old_raster_path;
  if (r.basin && r.move_vector) r.old_record = r.old_vector_path + BASIN_CODES_RECORD_SUFFIX;
  if (r.move_vector &&
      !plan_layer_files(h, true, r.new_vector_path, RENAME_FUNCTION, &r.vector_moves))
    return False;
  if (r.move_raster &&
      !plan_layer_files(h, false, r.new_raster_path, RENAME_FUNCTION, &r.raster_moves))
    return False;
  std::vector<std::pair<std::string, std::string>> checks;
  for (const layer_file &m : r.vector_moves) checks.push_back({r.old_vector_path, m.from});
  for (const layer_file &m : r.raster_moves) checks.push_back({r.old_raster_path, m.from});
  if (r.move_vector) checks.push_back({r.old_vector_path, r.old_vector_path});
  if (r.move_raster) checks.push_back({r.old_raster_path, r.old_raster_path});
  for (const auto &check : checks) {
    // A name ending in a slash, "." or ".." is a directory's, wherever it lies.
    const std::string &file = check.second;
    const size_t slash = file.rfind('/');
    const std::string last = slash == std::string::npos ? file : file.substr(slash + 1);
    if (last.empty() || last == "." || last == "..")
      return report_failure_format(-1, RENAME_FUNCTION, 0,
                                   "File %s names a directory, not a file; nothing is renamed",
                                   file.c_str());
    if (!layer_file_in_place(check.first.c_str(), check.second.c_str()))
      return report_failure_format(-1, RENAME_FUNCTION, 0,
                                   "File %s lies outside the layer's directory and the data "
                                   "roots; nothing is renamed",
                                   check.second.c_str());
  }
  return rename_leaves_other_layers(r);
}

// Step 5, continued: the group row names the new files
Boolean rename_group_row(layer_rename &r) {
  layer_headers &h = r.h;
  const bool basin_raster = r.basin && r.move_raster;
  if (r.move_vector || basin_raster) {
    const std::string old_comment =
        h.v.last_modified_by_module_comment ? h.v.last_modified_by_module_comment : "";
    const std::string old_arc = h.v.arc_file_pathname ? h.v.arc_file_pathname : "";
    const std::string old_object = h.v.object_file_pathname ? h.v.object_file_pathname : "";
    const std::string old_string = h.v.string_file_pathname ? h.v.string_file_pathname : "";
    if (!r.journal.log({"vector_row", stored_comment(old_comment), old_arc, old_object, old_string,
                        r.old_vector_path},
                       RENAME_FUNCTION))
      return False;
    std::string comment = basin_raster ? r.new_raster_path : old_comment;
    auto to_of = [&](char **field, const std::string &old) {
      for (const layer_file &m : r.vector_moves)
        if (m.field == field) return m.to;
      return old;
    };
    std::string vector_target = r.move_vector ? r.new_vector_path : r.old_vector_path;
    pg_params p;
    p.text(stored_comment(comment).c_str());
    p.text(to_of(&h.v.arc_file_pathname, old_arc).c_str());
    p.text(to_of(&h.v.object_file_pathname, old_object).c_str());
    p.text(to_of(&h.v.string_file_pathname, old_string).c_str());
    p.text(vector_target.c_str());
    p.text(r.current.c_str());
    p.int32(r.product_id);
    if (!group_update("sid27",
                      std::string("update ") + r.table +
                          " set modify_comment = ?, arc_file_pathname = ?, obj_file_pathname = "
                          "?, str_file_pathname = ?, header_pathname = ? where gis_layer = ? "
                          "and product_id = ?",
                      p, r.table))
      return False;
  }
  if (r.move_raster && !r.basin) {
    const std::string old_data = h.r.data_file_pathname ? h.r.data_file_pathname : "";
    if (!r.journal.log({"raster_row", old_data, r.old_raster_path}, RENAME_FUNCTION)) return False;
    std::string data = old_data;
    for (const layer_file &m : r.raster_moves)
      if (m.field == &h.r.data_file_pathname) data = m.to;
    pg_params p;
    p.text(data.c_str());
    p.text(r.new_raster_path.c_str());
    p.text(r.current.c_str());
    p.int32(r.product_id);
    if (!group_update("sid28",
                      std::string("update ") + r.table +
                          " set data_file_pathname = ?, header_pathname = ? where gis_layer = ? "
                          "and product_id = ?",
                      p, r.table))
      return False;
  }
  return True;
}

// Step 5, continued: the files moved, the new headers written, the old
// ones left for the commit to remove
Boolean rename_move_files(layer_rename &r) {
  layer_headers &h = r.h;
  auto move = [&](const layer_file &m) -> Boolean {
    return layer_files::regular_or_absent(m.from.c_str(), "renamed", RENAME_FUNCTION) &&
           r.journal.log({"move", m.from, m.to}, RENAME_FUNCTION) &&
           orven_mv(m.from.c_str(), m.to.c_str()) &&
           set_text(m.field, m.to, "File path string", RENAME_FUNCTION);
  };
  for (const layer_file &m : r.vector_moves)
    if (!move(m)) return False;
  const bool basin_raster = r.basin && r.move_raster;
  if (basin_raster && !set_text(&h.v.last_modified_by_module_comment, r.new_raster_path,
                                "basin raster header file", RENAME_FUNCTION))
    return False;
  if (r.move_vector || basin_raster) {
    std::string target = r.move_vector ? r.new_vector_path : r.old_vector_path;
    Boolean ready = r.move_vector ? r.journal.log({"written", target}, RENAME_FUNCTION)
                                  : r.save_in_place(r.old_vector_path);
    if (!ready || !write_vector_header(target.c_str(), &h.v)) return False;
  }
  for (const layer_file &m : r.raster_moves)
    if (!move(m)) return False;
  if (r.move_raster) {
    // A netCDF raster's header is its data file, moved already: it is
    // rewritten, never removed by an undo.
    if (!h.r.netcdf && !r.journal.log({"written", r.new_raster_path}, RENAME_FUNCTION))
      return False;
    std::vector<char> p = buffer(r.new_raster_path);
    if (!write_raster_header(p.data(), &h.r)) return False;
  }
  // Last, the old headers (a netCDF raster's moved with its data) and the
  // record named after the old vector header.
  if (!r.old_record.empty() && !r.journal.log({"remove", r.old_record}, RENAME_FUNCTION))
    return False;
  if (r.move_vector && !r.journal.log({"remove", r.old_vector_path}, RENAME_FUNCTION)) return False;
  return !r.move_raster || h.r.netcdf ||
         r.journal.log({"remove", r.old_raster_path}, RENAME_FUNCTION);
}

// A failure among the moves and the new headers, reported once the rename
// is undone and in the layer's words: the file it met has its old name back
// (or none) by then.  An undo that meets a failure of its own says so.
Boolean files_not_renamed(layer_rename &r) {
  const int cause = errno;
  const std::string held = user_msg.text != nullptr ? user_msg.text : "";
  const char *const previous = user_msg.text;
  user_msg.text = nullptr;  // the undo's own report sets it
  r.journal.roll_back();
  const bool undone = user_msg.text == nullptr;
  if (undone) user_msg.text = previous;
  std::string detail = held.substr(0, held.find('\n'));
  // Undone, a moved file (a netCDF raster's, its header among them) is
  // back under its old name: the report names it there.
  if (undone) {
    for (const std::vector<layer_file> *moves : {&r.vector_moves, &r.raster_moves})
      for (const layer_file &m : *moves)
        // A move that failed names both ends already.
        for (size_t at = detail.find(m.to);
             !m.to.empty() && detail.find(m.from + " to " + m.to) == std::string::npos &&
             at != std::string::npos;
             at = detail.find(m.to, at + m.from.size()))
          detail.replace(at, m.to.size(), m.from);
  }
  if (undone)
    return report_failure_format(-1, RENAME_FUNCTION, 0,
                                 "Unable to rename GIS layer %s to %s, which is left as it was: "
                                 "%s\n%s",
                                 r.old_layer, r.new_layer, detail.c_str(),
                                 cause != 0 ? strerror(cause) : "");
  return report_failure_format(-1, RENAME_FUNCTION, 0,
                               "Unable to rename GIS layer %s to %s: %s\n%s", r.old_layer,
                               r.new_layer, detail.c_str(), cause != 0 ? strerror(cause) : "");
}

}  // namespace

Boolean rename_layer(char *old_layer, char *new_layer, char *new_filename, char *new_tablename) {
  pg_clear_error();
  layer_rename r(old_layer, new_layer, new_filename, new_tablename);
  Boolean (*const steps[])(layer_rename &) = {
      rename_arguments,       rename_find_layer, rename_begin,
      rename_read_header,     rename_plan_files, rename_catalogue_rows,
      rename_attribute_table, rename_group_row,  rename_move_files};
  for (Boolean (*step)(layer_rename &) : steps) {
    if (step == rename_move_files) {
      // Its report is held for the words of the undone rename.
      const int8_t destination = user_msg.destination;
      user_msg.destination = UM_NOWHERE;
      const Boolean moved = rename_move_files(r);
      user_msg.destination = destination;
      if (!moved) return files_not_renamed(r);
      continue;
    }
    if (!step(r)) {
      r.journal.roll_back_told();  // nothing to undo before the journal begins
      return False;
    }
    if (r.finished) return True;
  }
  return r.journal.commit(RENAME_FUNCTION);
}
