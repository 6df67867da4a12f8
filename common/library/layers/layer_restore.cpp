// Layer restore: an archived layer back into the catalogue, all or nothing.
// Its "product" record names the layer; its files are put under the data
// root of its product group (into the sub-directory it came from when that
// still exists), its attribute tables re-created and loaded, and it is
// registered and marked valid.  Every file, table and row made here is
// taken back when a later step fails; the archive keeps exactly the files
// it held.
//
// Names read from the archive are outside input: table names pass the
// identifier check, file names must be single path components, and the
// kept sub-directory must lie under the group directory.  The archive is
// only read, and only its regular files: a link, a directory, a device or a
// fifo where a file is expected refuses the restore before anything is
// registered.  Each file is taken in the form the archive writes it (packed,
// the "product" file plain), so a stale plain copy beside a ".gz" is never
// used; what is read whole is unpacked into a private directory, the data
// files straight into their new files.  Missing group directories under the
// data root are made.
#include "common_external.h"
#include "replacement_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive_internal.h"
#include "archive_reading.h"
#include "catalogue_internal.h"
#include "layer_files_held.h"
#include "layer_leftovers.h"
#include "pg_access.h"
#include "text_helpers.h"

namespace {

const char FUNCTION[] = "restore_layer";
const char FUNCTION_01[] = "restore_layer_01";
const char INVALID_FORMAT[] = "Invalid archived layer header file format";

bool not_applicable(const char *text) {
  return text == nullptr || strcmp(text, catalogue::NOT_APPLICABLE) == 0;
}

bool given(const char *text) {
  return text != nullptr && text[0] != '\0';
}

// A file name from the archive: one path component, not "." or "..".
bool one_component(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Opens `name` of the archive directory (its ".gz" first, or for
// packed_first false its plain form first).  A link, a directory, a device
// or a fifo there refuses the restore with the entry's name; *missing (when
// given) tells that neither form is there, else that is code 117 on the
// ".gz" name.
Boolean open_from_archive(const std::string &directory, const std::string &name, bool packed_first,
                          archive::archived_file *file, const char *function,
                          bool *missing = nullptr) {
  if (missing != nullptr) *missing = false;
  switch (archive::open_archived(directory, name, packed_first, file)) {
    case archive::archived_state::found:
      return True;
    case archive::archived_state::missing:
      if (missing != nullptr) {
        *missing = true;
        return True;
      }
      pg_clear_error();
      return report_failure(117, (directory + "/" + name + ".gz").c_str(), function, 0);
    case archive::archived_state::not_regular:
      pg_clear_error();
      return report_failure_format(
          -1, function, 0, "Archived layer file \"%s\" is not a regular file", file->path.c_str());
    case archive::archived_state::failed:
      break;
  }
  pg_clear_error();
  return report_failure(111, file->path.c_str(), function, 0);
}

// A private copy of an archive file (unpacked when packed) for reading
// whole; *path is the copy.  Code 303 when unpacking fails; a private
// directory that cannot be made names TMPDIR, where it goes.
Boolean copy_from_archive(archive::archived_file *file, const std::string &name,
                          archive::private_copies *copies, std::string *path,
                          const char *function) {
  if (copies->take(file, name, path)) return True;
  pg_clear_error();
  if (copies->no_directory())
    return report_failure_format(118, function, 0, "Unable to make a private directory in %s",
                                 archive::private_copies::place().c_str());
  if (file->compressed)
    return report_failure(303, ("gzip -cd \"" + file->path + "\"").c_str(), function, 0);
  return report_failure(106, file->path.c_str(), function, 0);
}

// Fills an existing file (a staged temporary) from an open archive file; a
// failure names the file `shown` it is staged for.
Boolean fill_from_archive(archive::archived_file *file, const std::string &target,
                          const std::string &shown, const char *function) {
  return in_target_words("restore file", shown.c_str(), "not made", [&]() -> Boolean {
    if (archive::copy_archived(file, target)) return True;
    pg_clear_error();
    if (file->compressed)
      return report_failure(303, ("gzip -cd \"" + file->path + "\" > \"" + target + "\"").c_str(),
                            function, 0);
    return report_failure(107, target.c_str(), function, 0);
  });
}

// What a failed restore takes back.
struct rollback {
  // An existing table that no layer names, cleared and reloaded: its old
  // rows are kept aside until the restore is complete.
  struct reused_table {
    std::string table, kept;
    bool in_karvel;
  };
  // A file written under a temporary name beside its place, put in place
  // only when the layer is registered.
  struct staged_file {
    std::string temporary, target;
    bool keep_existing;  // a colour table put there meanwhile stays
  };
  std::vector<staged_file> staged;
  std::vector<std::string> files;  // put in place, removed in reverse
  // What the restore reads whole (product, headers, table files), copied
  // out of the archive; they go with the restore, whatever its outcome.
  archive::private_copies copies;
  bool transaction = false;  // the transaction that registers the layer is open
  std::string object_table, arc_table, raster_table;
  bool object_in_karvel = false;
  std::vector<reused_table> reused;
  std::string layer;  // registered
  bool active = true;

  void drop(const std::string &table) {
    if (table.empty()) return;
    std::string sql = "drop table " + table;
    pg_exec(sql.c_str(), nullptr, nullptr);
  }
  void put_back_rows(bool karvel) {
    for (const reused_table &r : reused) {
      if (r.in_karvel != karvel) continue;
      pg_exec(("delete from " + r.table).c_str(), nullptr, nullptr);
      pg_exec(("insert into " + r.table + " select * from " + r.kept).c_str(), nullptr, nullptr);
    }
  }
  void forget_kept_rows() {
    for (const reused_table &r : reused)
      pg_exec(("drop table if exists " + r.kept).c_str(), nullptr, nullptr);
    reused.clear();
  }
  void run() {
    if (!active) return;
    if (transaction) {
      // Tables made, rows reloaded and catalogue rows inserted inside it go
      // with the transaction.
      database_rollback_work();
      transaction = false;
      reused.clear();
      object_table.clear();
      arc_table.clear();
      raster_table.clear();
      object_in_karvel = false;
      layer.clear();
    }
    for (const staged_file &file : staged) unlink(file.temporary.c_str());
    // The files in place go before the row, the data first and the headers
    // that name them last (they went in place the other way round).  One
    // that cannot be removed (a disk turned read-only or failing) stops the
    // undo there: the headers before it stay, naming it and all else left,
    // and so does the layer's row, not valid, with the tables it names, so
    // that no file lies at the layer's names that no catalogued header
    // names: the layer's removal, or the next restore to that name, takes
    // it with its files.
    std::string kept;
    int cause = 0;
    for (auto it = files.rbegin(); it != files.rend(); ++it)
      if (unlink(it->c_str()) != 0 && errno != ENOENT) {
        cause = errno;
        kept = *it;
        break;
      }
    if (!kept.empty() && !layer.empty()) {
      report_failure_format(-1, FUNCTION, 0,
                            "File %s of the restore cannot be removed (%s): GIS layer \"%s\" is "
                            "kept not valid; the next restore to that name, or its removal, "
                            "removes it with its files",
                            kept.c_str(), strerror(cause), layer.c_str());
      // A reused table gets its old rows back; the tables made here stay
      // with the row that names them.
      bool karvel = false;
      for (const reused_table &r : reused) karvel = karvel || r.in_karvel;
      if (karvel) set_search_path(1, user_msg.parent);
      put_back_rows(true);
      set_search_path(2, user_msg.parent);
      snprintf(current_schema, ORVEN_NAME_SIZE, "%s", ORVEN_schema);
      put_back_rows(false);
      copies.clear();
      forget_kept_rows();
      return;
    }
    bool karvel = object_in_karvel;
    for (const reused_table &r : reused) karvel = karvel || r.in_karvel;
    if (karvel) set_search_path(1, user_msg.parent);
    if (object_in_karvel) drop(object_table);
    put_back_rows(true);
    set_search_path(2, user_msg.parent);
    snprintf(current_schema, ORVEN_NAME_SIZE, "%s", ORVEN_schema);
    if (!object_in_karvel) drop(object_table);
    put_back_rows(false);
    drop(arc_table);
    drop(raster_table);
    if (!layer.empty()) {
      std::vector<char> name(layer.begin(), layer.end());
      name.push_back('\0');
      int32_t saved = user_msg.log_level;
      delete_GIS_layer(name.data());
      user_msg.log_level = saved;
    }
    copies.clear();
    forget_kept_rows();
  }
};

// A new empty file under a temporary name beside target, recorded for the
// end of the restore.
Boolean stage(const std::string &target, rollback *undo, std::string *temporary) {
  std::vector<char> place(target.begin(), target.end());
  place.resize(ORVEN_PATH_SIZE + 8, '\0');
  char name[ORVEN_PATH_SIZE] = "";
  int descriptor = -1;
  if (!temporary_file(4, place.data(), name, &descriptor)) return False;
  *temporary = name;
  undo->staged.push_back({*temporary, target, false});
  return True;
}

// Puts a staged file in its place; an existing file there is never
// replaced: code 109, except for a colour table, which another layer may
// have put there meanwhile and which then stays.
Boolean put_in_place(const rollback::staged_file &file, rollback *undo) {
  if (renameat2(AT_FDCWD, file.temporary.c_str(), AT_FDCWD, file.target.c_str(),
                RENAME_NOREPLACE) == 0) {
    undo->files.push_back(file.target);
    return True;
  }
  if (errno == EEXIST && file.keep_existing) {
    unlink(file.temporary.c_str());
    return True;
  }
  pg_clear_error();
  return report_failure(errno == EEXIST ? 109 : 104,
                        errno == EEXIST ? file.target.c_str() : file.temporary.c_str(), FUNCTION,
                        0);
}

Boolean restore_archived(unsigned char option, char **header_path, const char *output_path,
                         const char *input_directory, std::string *temporary);

// One archived file restored under a temporary name (restore_layer_01),
// put in place at the end of the restore.
Boolean restore_staged(unsigned char option, char **field, const std::string &output,
                       const std::string &archive_dir, rollback *undo) {
  std::string temporary;
  if (!restore_archived(option, field, output.c_str(), archive_dir.c_str(), &temporary))
    return False;
  if (!temporary.empty()) undo->staged.push_back({temporary, *field, option == 0});
  return True;
}

// The temporary name of the file staged for target (the netCDF raster's
// data file is its header too), or a new one.
Boolean staged_for(const std::string &target, rollback *undo, std::string *temporary) {
  for (const rollback::staged_file &file : undo->staged) {
    if (file.target != target) continue;
    *temporary = file.temporary;
    return True;
  }
  return stage(target, undo, temporary);
}

// The new path of a basin layer's companion raster header: the vector
// header's name less ".hdr", with ".raster.hdr".
Boolean companion_path(const std::string &vector_path, std::string *raster_path) {
  std::string base = vector_path;
  if (base.size() < 4) return report_failure(-1, INVALID_FORMAT, FUNCTION, 0);
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".hdr") == 0)
    base.resize(base.size() - 4);
  base += ".raster.hdr";
  if (base.size() > 256) return report_failure(-1, INVALID_FORMAT, FUNCTION, 0);
  *raster_path = base;
  return True;
}

// Puts a file that the header names but restore does not rename (theme,
// projection, drawing attributes, attribute files) back at its path when
// that is free and lies where the layer's files may be written.
Boolean put_back(const char *field, const std::string &archive_dir, const std::string &header_path,
                 rollback *undo) {
  if (not_applicable(field) || field[0] == '\0') return True;
  std::string target = field;
  std::string base = archive::base_name(target);
  if (!one_component(base) || archive::exists(target) ||
      !layer_file_in_place(header_path.c_str(), target.c_str()))
    return True;
  archive::archived_file source;
  bool missing = false;
  if (!open_from_archive(archive_dir, base, true, &source, FUNCTION, &missing)) return False;
  if (missing) return True;
  std::string temporary;
  return stage(target, undo, &temporary) && fill_from_archive(&source, temporary, target, FUNCTION);
}

// Re-creates (or reuses) one attribute table from its archived files.
// kind: 'o' object, 'a' arc, 'r' raster.
Boolean restore_table(char kind, const std::string &archive_dir, const std::string &archived,
                      const std::string &new_name, rollback *undo) {
  if (!pg_check_table_name(archived.c_str(), 0, FUNCTION, 0) ||
      !pg_check_table_name(new_name.c_str(), 0, FUNCTION, 0))
    return False;
  std::string schema_file = archive_dir + "/" + archived + "_schema";
  std::string data_file = archive_dir + "/" + archived;
  if (schema_file.size() > 256 || data_file.size() > 256)
    return report_failure(-1, INVALID_FORMAT, FUNCTION, 0);
  // The table's files are read from private copies; one missing in both
  // forms is left for the table layer to report in its words.
  for (std::string *file : {&schema_file, &data_file}) {
    archive::archived_file source;
    bool missing = false;
    const std::string name = archive::base_name(*file);
    if (!open_from_archive(archive_dir, name, true, &source, FUNCTION, &missing)) return False;
    if (!missing && !copy_from_archive(&source, name, &undo->copies, file, FUNCTION)) return False;
  }

  // Whether a catalogued layer names the table, asked in the catalogue's
  // own schema before a switch below.
  int users = 0;
  if (kind != 'r' && !catalogue::table_users(new_name.c_str(), &users)) return False;

  bool switched = false;
  if (kind == 'o' && (new_name == "station" || new_name == "allstation") &&
      strcmp(current_schema, ORVEN_schema) == 0) {
    if (!set_search_path(1, user_msg.parent)) return False;
    switched = true;
  }
  auto back = [&](Boolean ok) -> Boolean {
    if (!switched) return ok;
    if (ok) return set_search_path(0, user_msg.parent);
    set_search_path(2, user_msg.parent);
    snprintf(current_schema, ORVEN_NAME_SIZE, "%s", ORVEN_schema);
    return False;
  };

  Boolean exists = False;
  if (!table_exists(new_name.c_str(), &exists)) return back(0);
  if (exists && kind == 'r') return back(1);  // used unchanged
  if (exists) {
    // A table that a catalogued layer names holds that layer's rows: it is
    // never cleared for a restore, and never dropped by its roll-back.
    if (users > 0) {
      report_failure_format(-1, FUNCTION, 0,
                            "Attribute table %s belongs to a catalogued GIS layer. Restore the "
                            "layer with another table name",
                            new_name.c_str());
      return back(0);
    }
  }
  if (exists) {
    char text[256];
    snprintf(text, sizeof text, "Using and clearing existing table %s", new_name.c_str());
    report_failure(0, text, nullptr, 0);
    std::string keep = "orven_restore_kept_" + new_name;
    if (!pg_exec(("create temporary table " + keep + " as select * from " + new_name).c_str(),
                 nullptr, nullptr)) {
      catalogue::report_statement(514, new_name.c_str(), FUNCTION, 0);
      return back(0);
    }
    undo->reused.push_back({new_name, "pg_temp." + keep, switched});
    return back(table_load(new_name.c_str(), data_file.c_str()));
  }
  std::vector<char> table(new_name.begin(), new_name.end());
  table.push_back('\0');
  unsigned char remove_option = 0;
  if (!table_create_from_schema(0, table.data(), schema_file.c_str(), &remove_option)) {
    table_create_from_schema(2, table.data(), schema_file.c_str(), &remove_option);
    return back(0);
  }
  if (kind == 'o') {
    undo->object_table = new_name;
    undo->object_in_karvel = switched;
  } else if (kind == 'a') {
    undo->arc_table = new_name;
  } else {
    undo->raster_table = new_name;
  }
  Boolean ok = table_load(new_name.c_str(), data_file.c_str()) &&
               table_create_from_schema(1, table.data(), schema_file.c_str(), &remove_option);
  table_create_from_schema(2, table.data(), schema_file.c_str(), &remove_option);
  return back(ok);
}

// Replaces a header text field by a new value.
Boolean set_field(char **field, const std::string &value, const char *what) {
  char *copy = strdup(value.c_str());
  if (copy == nullptr) return report_failure(300, what, FUNCTION, 0);
  free(*field);
  *field = copy;
  return True;
}

struct restore_headers {
  raster_header r;
  vector_header v;
  restore_headers() {
    memset(&r, 0, sizeof r);
    memset(&v, 0, sizeof v);
    init_raster_header(&r);
    init_vector_header(&v);
  }
  ~restore_headers() {
    free_raster_header(&r);
    free_vector_header(&v);
  }
};

// The raster files of a restored layer or companion.
Boolean restore_raster_files(raster_header *r, const std::string &header_path,
                             const std::string &archive_dir, rollback *undo) {
  if (archive::exists(header_path)) return report_failure(109, header_path.c_str(), FUNCTION, 0);
  struct step {
    bool wanted;
    unsigned char option;
    char **field;
  };
  const step steps[] = {
      {!r->netcdf, 1, &r->data_file_pathname},
      {static_cast<bool>(r->netcdf), 7, &r->data_file_pathname},
      {!r->netcdf && r->compressed != 0, 2, &r->compression_file},
      {!r->netcdf && r->histogram != 0, 3, &r->histogram_file},
  };
  for (const step &s : steps) {
    if (!s.wanted) continue;
    if (!restore_staged(s.option, s.field, header_path, archive_dir, undo)) return False;
  }
  if (r->number_of_color_tables != 0) {
    const char *home = getenv("ORVEN_HOME");
    if (home == nullptr) return report_failure(301, "ORVEN_HOME", FUNCTION, 0);
    if (strlen(home) > 269) return report_failure(302, home, FUNCTION, 0);
    std::string directory = home;
    {
      std::vector<char> checked(directory.begin(), directory.end());
      checked.resize(ORVEN_PATH_SIZE + 16, '\0');
      if (!check_directory_path(checked.data())) return False;
    }
    directory += "/color_tables";
    for (char *raster_header::*member : raster_color_table_files) {
      char **field = &(r->*member);
      if (not_applicable(*field)) continue;
      std::string base = archive::base_name(*field);
      // A colour table's path must fit the header's path field.
      if (directory.size() + 1 + base.size() > 256) {
        std::string path = directory + "/" + base;
        return report_failure(302, path.c_str(), FUNCTION, 0);
      }
      if (!restore_staged(0, field, directory, archive_dir, undo)) return False;
    }
  }
  if (!put_back(r->theme_file, archive_dir, header_path, undo)) return False;
  return put_back(r->projection_file, archive_dir, header_path, undo);
}

}  // namespace

namespace {

// Steps 1 to 6 of restore_layer_01, and the archived file copied into a new
// file under a temporary name beside the new path: *temporary is that name,
// empty when nothing was made (a colour table that exists already or is
// missing from the archive).  The header field takes the new path.
Boolean restore_archived(unsigned char option, char **header_path, const char *output_path,
                         const char *input_directory, std::string *temporary) {
  temporary->clear();
  pg_clear_error();
  if (header_path == nullptr || *header_path == nullptr)
    return report_failure(-1, "NULL pointer passed into function", FUNCTION_01, 1);
  if (input_directory == nullptr)
    return report_failure(-1, "NULL pointer passed into function", FUNCTION_01, 2);
  if (output_path == nullptr)
    return report_failure(-1, "NULL pointer passed into function", FUNCTION_01, 3);
  const std::string base = archive::base_name(*header_path);
  const std::string archived = std::string(input_directory) + "/" + base;
  if (!one_component(base) || strlen(input_directory) > 256 || archived.size() > 256)
    return report_failure(-1, INVALID_FORMAT, FUNCTION_01, 0);

  // Step 2: the new path
  std::string target;
  if (option == 0) {
    target = std::string(output_path) + "/" + base;
  } else {
    char *name = nullptr;
    std::vector<char> header(output_path, output_path + strlen(output_path) + 1);
    if (!file_name(static_cast<signed char>(option), header.data(), &name)) return False;
    target = name;
    free(name);
  }
  if (!set_field(header_path, target, "File path string")) return False;

  // Step 3: the new file must not exist
  {
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
      if (option == 0) return True;  // an existing colour table stays
      return report_failure(109, target.c_str(), FUNCTION_01, 0);
    }
    if (errno != ENOENT) return report_failure(111, target.c_str(), FUNCTION_01, 0);
  }

  // Steps 4 to 6: the archived file, packed or plain, and a regular file
  if (archived.size() + 3 > 256) return report_failure(-1, INVALID_FORMAT, FUNCTION_01, 0);
  archive::archived_file source;
  bool missing = false;
  if (!open_from_archive(input_directory, base, true, &source, FUNCTION_01, &missing)) return False;
  if (missing) {
    if (option == 0) {
      char text[1024];
      snprintf(text, sizeof text,
               "Color table \"%s\" not present in archive, or in %s. Restored anyways.",
               base.c_str(), output_path);
      report_failure(0, text, FUNCTION_01, 0);
      return True;
    }
    return report_failure_format(-1, FUNCTION_01, 0, "Archived layer file \"%s\" does not exist",
                                 archived.c_str());
  }
  if (!source.compressed) {
    // A plain file may still be arriving: read once it has stopped growing.
    std::vector<char> look(source.path.begin(), source.path.end());
    look.resize(ORVEN_PATH_SIZE + 8, '\0');
    unsigned char found = 0;
    int64_t size = 0;
    if (!check_file_stopped_growing(look.data(), &found, &size)) return False;
    struct stat st;
    if (fstat(source.descriptor, &st) != 0)
      return report_failure(111, source.path.c_str(), FUNCTION_01, 0);
    if (st.st_size == 0)
      return report_failure(-1, "Archived layer data file is empty", FUNCTION_01, 0);
  }

  // Step 7: the new file under its temporary name, then the copy into it
  std::vector<char> place(target.begin(), target.end());
  place.resize(ORVEN_PATH_SIZE + 8, '\0');
  char name[ORVEN_PATH_SIZE] = "";
  int descriptor = -1;
  if (!temporary_file(4, place.data(), name, &descriptor)) return False;
  if (!fill_from_archive(&source, name, target, FUNCTION_01)) {
    unlink(name);
    return False;
  }
  struct stat st;
  if (stat(name, &st) != 0 || st.st_size == 0) {
    unlink(name);
    return report_failure(-1, "Archived layer data file is empty", FUNCTION_01, 0);
  }
  *temporary = name;
  return True;
}

}  // namespace

Boolean restore_layer_01(unsigned char option, char **header_path, const char *output_path,
                         const char *input_directory, Boolean *delete_flag) {
  std::string temporary;
  if (!restore_archived(option, header_path, output_path, input_directory, &temporary))
    return False;
  if (temporary.empty()) return True;
  rollback placed;
  placed.active = false;
  if (!put_in_place({temporary, *header_path, option == 0}, &placed)) {
    unlink(temporary.c_str());
    return False;
  }
  *delete_flag = !placed.files.empty();
  return True;
}

namespace {

// A restore from step to step: the call, the archive's record, the new
// places, and what a failure takes back.
struct layer_restoring {
  // Declared first, released last: the undo runs under the lock.
  layer_change_lock lock;
  rollback undo;
  restore_headers h;
  char *product_file, *header_file, *layer_name, *r_table_name, *o_table_name, *a_table_name;
  std::string product, archive_dir;
  std::string product_copy;  // the product record, read from a private copy
  // The record: type, group table, layer, filter, archived header
  std::string type, table, layer, filter, archived_base, archived_directory;
  bool raster = false, companion = false;
  int32_t code = -1;
  std::string header_name, subdirectory, header_path, raster_header_path;

  layer_restoring(char *product_text, char *header, char *name, char *r_table, char *o_table,
                  char *a_table)
      : product_file(product_text),
        header_file(header),
        layer_name(name),
        r_table_name(r_table),
        o_table_name(o_table),
        a_table_name(a_table) {
    undo.active = false;  // nothing to take back before step 3
  }
};

// Steps 1 and 2: the product file (the plain one the archive writes, else
// its ".gz"), copied out of the archive
Boolean open_product_file(layer_restoring &w) {
  if (!given(w.product_file)) return report_failure(-1, "Product file not specified", FUNCTION, 0);
  w.product = w.product_file;
  if (w.product.size() + 3 > 256) return report_failure(302, w.product.c_str(), FUNCTION, 0);
  const std::string directory =
      w.product.find('/') == std::string::npos ? "." : archive::directory_name(w.product);
  const std::string name = archive::base_name(w.product);
  archive::archived_file source;
  return open_from_archive(directory, name, false, &source, FUNCTION) &&
         copy_from_archive(&source, name.empty() ? "product" : name, &w.undo.copies,
                           &w.product_copy, FUNCTION);
}

// Step 3: the archive directory; from here on a failure takes back what
// was made
Boolean find_archive_directory(layer_restoring &w) {
  w.undo.active = true;
  w.archive_dir = archive::directory_name(w.product);
  if (w.product.find('/') == std::string::npos || archive::base_name(w.product) != "product")
    return report_failure_format(-1, FUNCTION, 0, "Product file %s is not named product",
                                 w.product.c_str());
  return True;
}

// Steps 4 and 5: the record line and its five fields; step 6: the copy of
// the product file goes with the restore
Boolean read_product_record(layer_restoring &w) {
  const std::string &product = w.product;
  std::string line;
  FILE *file = fopen(w.product_copy.c_str(), "r");
  if (file == nullptr) return report_failure(101, product.c_str(), FUNCTION, 0);
  char buffer[512];
  bool read = fgets(buffer, sizeof buffer, file) != nullptr;
  bool read_error = ferror(file) != 0;
  if (fclose(file) != 0) return report_failure(102, product.c_str(), FUNCTION, 0);
  if (!read || read_error) return report_failure(106, product.c_str(), FUNCTION, 0);
  line = buffer;
  if (line.empty() || line.back() != '\n')
    return report_failure_format(-1, FUNCTION, 0, "Product file %s is too large to process",
                                 product.c_str());
  line = trimmed_text(line.substr(0, line.size() - 1));

  // Step 5: the five fields
  std::string fields[5];
  size_t at = 0;
  const size_t limits[5] = {256, 18, 64, 64, 256};
  for (int i = 0; i < 5; ++i) {
    size_t bar = line.find('|', at);
    if (bar == std::string::npos) return report_failure(-1, INVALID_FORMAT, FUNCTION, i + 1);
    fields[i] = line.substr(at, bar - at);
    at = bar + 1;
    if (fields[i].size() > limits[i]) return report_failure(302, fields[i].c_str(), FUNCTION, 0);
    fields[i] = trimmed_text(fields[i]);
  }
  w.type = fields[0];
  w.table = fields[1];
  w.layer = fields[2];
  w.filter = fields[3];
  w.raster =
      strcasecmp(w.type.c_str(), "raster") == 0 || strcasecmp(w.type.c_str(), "raster tile") == 0;
  if (!w.raster && strcasecmp(w.type.c_str(), "vector") != 0)
    return report_failure_format(-1, FUNCTION, 0, "Invalid layer type found in %s",
                                 product.c_str());
  w.archived_base = archive::base_name(fields[4]);
  w.archived_directory = archive::directory_name(fields[4]);
  if (!one_component(w.archived_base) || !pg_check_table_name(w.table.c_str(), 0, FUNCTION, 0)) {
    if (!one_component(w.archived_base)) report_failure(-1, INVALID_FORMAT, FUNCTION, 5);
    return False;
  }
  return True;
}

// Step 7: the layer name, locked and free
Boolean claim_layer_name(layer_restoring &w) {
  if (given(w.layer_name)) {
    catalogue::trim(w.layer_name);
    if (strlen(w.layer_name) > 64) return report_failure(302, w.layer_name, FUNCTION, 0);
    if (w.layer_name[0] != '\0') w.layer = w.layer_name;
  }
  if (!w.lock.take(FUNCTION, w.layer.c_str())) return False;
  int32_t code = -1;
  if (!get_layer_code(w.layer.c_str(), &code)) return False;
  if (code != -1) return report_failure(429, w.layer.c_str(), FUNCTION, 0);
  std::vector<char> name(w.layer.begin(), w.layer.end());
  name.resize(ORVEN_NAME_SIZE, '\0');
  return ensure_no_layer(name.data(), nullptr);
}

// Steps 8 to 10: the archived header (and a basin layer's companion)
Boolean read_archived_headers(layer_restoring &w) {
  restore_headers &h = w.h;
  std::string archived_header;
  {
    archive::archived_file source;
    if (!open_from_archive(w.archive_dir, w.archived_base, true, &source, FUNCTION) ||
        !copy_from_archive(&source, w.archived_base, &w.undo.copies, &archived_header, FUNCTION))
      return False;
  }
  std::vector<char> path(archived_header.begin(), archived_header.end());
  path.resize(ORVEN_PATH_SIZE + 8, '\0');
  Boolean ok =
      w.raster ? read_raster_header(path.data(), &h.r) : read_vector_header(path.data(), &h.v);
  if (!ok) return False;
  if (!w.raster && h.v.created_by_module != nullptr &&
      strcmp(h.v.created_by_module, "QUENDA") == 0) {
    std::string comment =
        h.v.last_modified_by_module_comment ? h.v.last_modified_by_module_comment : "";
    std::string base = archive::base_name(trimmed_text(comment));
    std::string archived_raster = w.archive_dir + "/" + base;
    if (!one_component(base) || archived_raster.size() + 3 > 256)
      return report_failure(-1, INVALID_FORMAT, FUNCTION, 0);
    {
      archive::archived_file source;
      if (!open_from_archive(w.archive_dir, base, true, &source, FUNCTION) ||
          !copy_from_archive(&source, base, &w.undo.copies, &archived_raster, FUNCTION))
        return False;
    }
    std::vector<char> raster_path(archived_raster.begin(), archived_raster.end());
    raster_path.resize(ORVEN_PATH_SIZE + 8, '\0');
    if (!read_raster_header(raster_path.data(), &h.r)) return False;
    w.companion = true;
  }
  return True;
}

// Step 11: the product group
Boolean find_product_group(layer_restoring &w) {
  if (!get_table_info(w.table.c_str(), nullptr, &w.code, nullptr)) return False;
  if (w.code == -1)
    return report_failure_format(-1, FUNCTION, 0, "Product group table %s description not found",
                                 w.table.c_str());
  return True;
}

// Step 12: header name and sub-directory; the kept sub-directory must stay
// under the group directory
Boolean choose_subdirectory(layer_restoring &w) {
  w.header_name = given(w.header_file) ? trimmed_text(w.header_file) : w.archived_base;
  char group_directory[ORVEN_PATH_SIZE] = "";
  if (!file_path_01(w.code, group_directory)) return False;
  if (w.header_name == w.archived_base) {
    size_t at = w.archived_directory.rfind(group_directory);
    if (at != std::string::npos && group_directory[0] != '\0') {
      size_t after = at + strlen(group_directory);
      if (after < w.archived_directory.size() && w.archived_directory[after] == '/')
        w.subdirectory = w.archived_directory.substr(after + 1);
    }
  }
  const std::string &subdirectory = w.subdirectory;
  if (subdirectory.empty()) return True;
  size_t start = 0;
  while (start <= subdirectory.size()) {
    size_t slash = subdirectory.find('/', start);
    std::string part =
        subdirectory.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!one_component(part))
      return report_failure_format(-1, FUNCTION, 0, "Invalid archived sub-directory %s",
                                   subdirectory.c_str());
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return True;
}

// Step 13: the new header path
Boolean choose_header_path(layer_restoring &w) {
  std::vector<char> name(w.header_name.begin(), w.header_name.end());
  name.push_back('\0');
  char path[ORVEN_PATH_SIZE];
  if (!file_path(w.code, name.data(), path)) return False;
  std::string &header_path = w.header_path;
  header_path = path;
  if (!w.subdirectory.empty()) {
    std::string group_path = archive::directory_name(header_path);
    std::string candidate = group_path + "/" + w.subdirectory;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      char resolved_group[PATH_MAX], resolved[PATH_MAX];
      if (realpath(group_path.c_str(), resolved_group) != nullptr &&
          realpath(candidate.c_str(), resolved) != nullptr &&
          strncmp(resolved, resolved_group, strlen(resolved_group)) == 0 &&
          resolved[strlen(resolved_group)] == '/')
        header_path = candidate + "/" + archive::base_name(header_path);
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return report_failure(111, candidate.c_str(), FUNCTION, 0);
    }
  }
  if (header_path.size() > 256) return report_failure(302, header_path.c_str(), FUNCTION, 0);
  std::vector<char> full(header_path.begin(), header_path.end());
  full.resize(ORVEN_PATH_SIZE, '\0');
  if (!file_name(w.raster && w.h.r.netcdf ? -2 : -1, full.data(), nullptr)) return False;
  header_path = full.data();
  if (!make_layer_directory(w.code, header_path.c_str())) return False;
  // What a killed restore of this name staged here carries this lock's tag.
  layer_leftovers::clear_beside(header_path, temporary_file_owner());
  return True;
}

// Steps 14 to 16: the files, staged under temporary names
Boolean stage_layer_files(layer_restoring &w) {
  restore_headers &h = w.h;
  w.raster_header_path = w.header_path;
  if (!w.raster) {
    if (archive::exists(w.header_path))
      return report_failure(109, w.header_path.c_str(), FUNCTION, 0);
    struct step {
      bool wanted;
      unsigned char option;
      char **field;
    };
    const step steps[] = {
        {h.v.arc_file != 0, 4, &h.v.arc_file_pathname},
        {h.v.object_file != 0, 5, &h.v.object_file_pathname},
        {h.v.object_type != 1, 6, &h.v.string_file_pathname},
    };
    for (const step &s : steps) {
      if (!s.wanted) continue;
      if (!restore_staged(s.option, s.field, w.header_path, w.archive_dir, &w.undo)) return False;
    }
    const char *others[] = {h.v.arc_attribute_file, h.v.object_attribute_file, h.v.projection_file,
                            h.v.drawing_attributes_file};
    for (const char *other : others)
      if (!put_back(other, w.archive_dir, w.header_path, &w.undo)) return False;
    if (w.companion && !companion_path(w.header_path, &w.raster_header_path)) return False;
  }
  if ((w.raster || w.companion) &&
      !restore_raster_files(&h.r, w.raster_header_path, w.archive_dir, &w.undo))
    return False;
  return !w.companion || set_field(&h.v.last_modified_by_module_comment, w.raster_header_path,
                                   "last modified by module comment");
}

// Steps 17 and 18: one transaction creates and loads the tables and
// registers the layer (not valid yet): a kill leaves neither tables nor
// rows behind, and the files written so far lie under temporary names.
// Step 17: the attribute tables
Boolean load_attribute_tables(layer_restoring &w) {
  if (!database_begin_work()) return False;
  w.undo.transaction = true;
  restore_headers &h = w.h;
  const bool raster = w.raster;
  struct table_step {
    bool wanted;
    char kind;
    char **field;
    const char *argument;
    const char *what;
  };
  const table_step tables[] = {
      {!raster && !not_applicable(h.v.object_attribute_table), 'o', &h.v.object_attribute_table,
       w.o_table_name, "object attribute table"},
      {!raster && (h.v.object_type == 2 || h.v.object_type == 3) &&
           !not_applicable(h.v.arc_attribute_table),
       'a', &h.v.arc_attribute_table, w.a_table_name, "arc attribute table"},
      {raster && h.r.thematic != 0 && !not_applicable(h.r.attribute_table), 'r',
       &h.r.attribute_table, w.r_table_name, "attribute table"},
  };
  for (const table_step &t : tables) {
    if (!t.wanted) continue;
    std::string archived_table = trimmed_text(*t.field);
    std::string new_table = given(t.argument) ? trimmed_text(t.argument) : archived_table;
    for (char &c : new_table)
      if (c == ' ') c = '_';
    if (!restore_table(t.kind, w.archive_dir, archived_table, new_table, &w.undo)) return False;
    if (!set_field(t.field, new_table, t.what)) return False;
  }
  return True;
}

// Step 18: registration and the new headers, committed
Boolean register_layer(layer_restoring &w) {
  restore_headers &h = w.h;
  const bool raster = w.raster;
  std::vector<char> name(w.layer.begin(), w.layer.end());
  name.resize(ORVEN_NAME_SIZE, '\0');
  std::vector<char> group_filter(w.filter.begin(), w.filter.end());
  group_filter.resize(ORVEN_NAME_SIZE, '\0');
  std::vector<char> path(w.header_path.begin(), w.header_path.end());
  path.resize(ORVEN_PATH_SIZE, '\0');
  if (!insert_GIS_layer(w.code, group_filter.data(), name.data(), path.data(), w.type.c_str(), 0,
                        h.r.data_file_pathname, h.v.arc_file_pathname, h.v.object_file_pathname,
                        h.v.string_file_pathname, raster ? &h.r : nullptr, raster ? nullptr : &h.v))
    return False;
  w.undo.layer = name.data();
  std::string staged_header;
  if (!staged_for(w.header_path, &w.undo, &staged_header)) return False;
  std::vector<char> staged_path(staged_header.begin(), staged_header.end());
  staged_path.resize(ORVEN_PATH_SIZE, '\0');
  // The headers are written under their staged names: a failure names the
  // header each is for.
  if (!in_target_words("write header", w.header_path.c_str(), "not made", [&] {
        return raster ? write_raster_header(staged_path.data(), &h.r)
                      : write_vector_header(staged_path.data(), &h.v);
      }))
    return False;
  if (w.companion) {
    // The companion carries the mark of the restored layer, its maker now
    if (!set_field(&h.r.last_modified_by_module_comment,
                   layer_files::companion_mark(static_cast<int32_t>(h.v.product_code)),
                   "last modified by module comment"))
      return False;
    std::string staged_raster;
    if (!staged_for(w.raster_header_path, &w.undo, &staged_raster)) return False;
    std::vector<char> raster_path(staged_raster.begin(), staged_raster.end());
    raster_path.resize(ORVEN_PATH_SIZE, '\0');
    if (!in_target_words("write header", w.raster_header_path.c_str(), "not made",
                         [&] { return write_raster_header(raster_path.data(), &h.r); }))
      return False;
  }
  if (!database_commit_work()) return False;
  w.undo.transaction = false;
  return True;
}

// Step 18, continued: the files in place, the headers first (a removal of
// the layer that is not valid yet then finds every file that is in place),
// and the layer valid
Boolean put_files_in_place(layer_restoring &w) {
  rollback &undo = w.undo;
  std::vector<rollback::staged_file> order;
  for (const std::string &first : {w.header_path, w.raster_header_path})
    for (const rollback::staged_file &file : undo.staged)
      if (file.target == first && (order.empty() || order.back().target != first))
        order.push_back(file);
  for (const rollback::staged_file &file : undo.staged)
    if (file.target != w.header_path && file.target != w.raster_header_path) order.push_back(file);
  for (size_t i = 0; i < order.size(); ++i) {
    if (!put_in_place(order[i], &undo)) {
      undo.staged.assign(order.begin() + static_cast<long>(i), order.end());
      return False;
    }
  }
  undo.staged.clear();
  return update_GIS_layer(1, w.code, w.raster ? &w.h.r : nullptr, w.raster ? nullptr : &w.h.v);
}

}  // namespace

Boolean restore_layer(char *product_file, char *header_file, char *layer_name, char *r_table_name,
                      char *o_table_name, char *a_table_name) {
  pg_clear_error();
  layer_restoring w(product_file, header_file, layer_name, r_table_name, o_table_name,
                    a_table_name);
  Boolean (*const steps[])(layer_restoring &) = {
      open_product_file,     find_archive_directory, read_product_record, claim_layer_name,
      read_archived_headers, find_product_group,     choose_subdirectory, choose_header_path,
      stage_layer_files,     load_attribute_tables,  register_layer,      put_files_in_place};
  // A failure that met a temporary file names the layer, which is not
  // restored: what the restore made goes with the undo.
  std::string layer = layer_name != nullptr && *layer_name != '\0' ? layer_name
                      : header_file != nullptr                     ? header_file
                                                                   : "";
  const Boolean done = in_layer_words("restore", layer, "not restored", [&]() -> Boolean {
    for (Boolean (*step)(layer_restoring &) : steps)
      if (!step(w)) {
        if (!w.layer.empty()) layer = w.layer;
        return False;
      }
    return True;
  });
  if (!done) {
    w.undo.run();
    return False;
  }
  // Step 19: done
  w.undo.forget_kept_rows();
  w.undo.active = false;
  return True;
}
