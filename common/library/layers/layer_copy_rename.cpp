// Layer copy and rename.  A copy is a second, independent catalogue layer
// under a new name and header file in the same product group; a rename
// changes a layer's name, file names and attribute table in place.  Both
// undo what they changed when a later step fails.
//
// A copy of a vector layer copies one attribute table and shares the other
// with its source: the shared one is recorded in protected_tables, so that
// removing either layer leaves it for the other.  A rename refuses to rename
// a table that other layers name, and moves or deletes only files that
// layer_file_in_place allows, checked before anything changes.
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
#include "pg_access.h"
#include "rename_journal.h"
#include "scratch_copies.h"

namespace {

const char *const FC = "copy_layer";
const char *const FR = "rename_layer";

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
  if (!file_path(code, name_buffer.data(), full)) return 0;
  std::vector<char> completed = buffer(full);
  if (!file_name(netcdf ? -2 : -1, completed.data(), nullptr)) return 0;
  *path = completed.data();
  return 1;
}

// A file derived from a header path (file_name options 1 to 6).
Boolean derived(unsigned char option, const std::string &header, std::string *path) {
  std::vector<char> h = buffer(header);
  char *name = nullptr;
  if (!file_name(static_cast<signed char>(option), h.data(), &name)) return 0;
  *path = name;
  free(name);
  return 1;
}

Boolean set_text(char **field, const std::string &value, const char *what, const char *function) {
  char *copy = strdup(value.c_str());
  if (copy == nullptr) return report_failure(300, what, function, 0);
  free(*field);
  *field = copy;
  return 1;
}

Boolean must_not_exist(const std::string &path, const char *function) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return report_failure(109, path.c_str(), function, 0);
  if (errno != ENOENT) return report_failure(111, path.c_str(), function, 0);
  return 1;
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
};

// The files a layer's header names that follow the header to new_path,
// each with its new name, none of which may exist yet.  Copy and rename
// share this so both plan exactly the same files.
Boolean plan_layer_files(layer_headers &h, bool vector, const std::string &new_path,
                         const char *function, std::vector<layer_file> *files) {
  if (!must_not_exist(new_path, function)) return 0;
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
  for (auto &part : vector ? vector_parts : raster_parts) {
    if (!part.wanted || !named(*part.field)) continue;
    std::string to;
    if (!derived(part.option, new_path, &to) || !must_not_exist(to, function)) return 0;
    files->push_back({*part.field, to, part.field});
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// copy_layer
// ---------------------------------------------------------------------------

Boolean copy_layer(char *old_layer, char *new_layer, char *new_filename, char *new_tablename) {
  pg_clear_error();
  // 1. Arguments
  catalogue::trim(old_layer);
  catalogue::trim(new_layer);
  catalogue::trim(new_filename);
  catalogue::trim(new_tablename);
  if (old_layer == nullptr || old_layer[0] == '\0' || new_layer == nullptr ||
      new_layer[0] == '\0' || new_filename == nullptr || new_filename[0] == '\0')
    return report_failure(-1, "Layer name is expected", FC, 0);
  if (strlen(old_layer) > 64) return report_failure(302, old_layer, FC, 0);
  if (strlen(new_layer) > 64) return report_failure(302, new_layer, FC, 0);
  if (new_tablename != nullptr && strlen(new_tablename) > 18)
    return report_failure(-1, "Table name is too long (more than 18 characters)", FC, 0);
  replace_chars(new_filename, " \"");
  replace_chars(new_tablename, " ");
  layer_change_lock lock;
  if (!lock.take(FC, old_layer, new_layer)) return 0;

  // 2. Names
  if (strcmp(old_layer, new_layer) == 0)
    return report_failure_format(-1, FC, 0, "Unable to copy layer %s to itself", old_layer);
  int32_t taken = -1;
  if (!get_layer_code(new_layer, &taken)) return 0;
  if (taken != -1)
    return report_failure_format(-1, FC, 0, "GIS layer name \"%s\" already in use", new_layer);
  // What a copy that was killed left under the name (not valid, its header
  // naming the files written so far) goes first.
  if (!ensure_no_layer(new_layer, nullptr)) return 0;

  // 3. The source layer
  int32_t product_id = -1;
  char type[17] = "", table[19] = "", filter[65] = "";
  int16_t fate = 0, status = 0;
  if (!get_layer_info(old_layer, &product_id, type, table, filter, &fate, nullptr, &status))
    return 0;
  int32_t code = -1;
  char table_type[2] = "";
  if (product_id != -1 && !get_table_info(table, table_type, &code, nullptr)) return 0;
  if (product_id == -1 || status != 1 || code == -1)
    return report_failure_format(-1, FC, 0, "Input GIS layer \"%s\" not found", old_layer);
  const bool vector = strcasecmp(table_type, "v") == 0;
  const bool basin = code == 301;
  char old_header[ORVEN_PATH_SIZE];
  if (!get_GIS_file(old_layer, old_header)) return 0;

  layer_headers h;
  // What a failure takes back.
  std::string temporary, new_table, released_table, shared_raster;
  std::vector<std::string> written;
  bool registered = false;
  auto failed = [&]() -> Boolean {
    if (!temporary.empty()) unlink(temporary.c_str());
    if (!new_table.empty()) {
      std::vector<char> t = buffer(new_table);
      table_drop(t.data(), user_msg.parent);
    }
    for (auto it = written.rbegin(); it != written.rend(); ++it) unlink(it->c_str());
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
    return 0;
  };

  // 4. A vector layer's attribute table
  std::string old_vector_path = old_header, new_vector_path, old_raster_path, new_raster_path;
  if (vector) {
    if (!read_vector_header(old_header, &h.v)) return 0;
    const bool arcs = h.v.arc_file != 0;
    char **copied = arcs ? &h.v.arc_attribute_table : &h.v.object_attribute_table;
    char **other = arcs ? &h.v.object_attribute_table : &h.v.arc_attribute_table;
    if (new_tablename == nullptr || new_tablename[0] == '\0')
      return report_failure(-1, "A table name must be specified", FC, 0);
    if (named(*copied)) {
      if (strcmp(*copied, new_tablename) == 0)
        return report_failure_format(-1, FC, 0, "Unable to copy attribute table %s to itself",
                                     new_tablename);
      if (!pg_check_table_name(*copied, 0, FC, 0) || !pg_check_table_name(new_tablename, 0, FC, 0))
        return 0;
      Boolean exists = 0;
      if (!table_exists(new_tablename, &exists)) return 0;
      if (exists)
        return report_failure_format(-1, FC, 0, "%s %s table already exists", ORVEN_schema,
                                     new_tablename);
      // The schema file goes to the scratch directory, or beside the new
      // layer's header when no scratch directory is set.
      std::string beside;
      if (!new_header_path(code, new_filename, "", false, &beside)) return 0;
      char model[ORVEN_PATH_SIZE] = "";
      if (!temporary_base(beside.c_str(), FC, 0, model)) return 0;
      char temporary_path[ORVEN_PATH_SIZE] = "";
      int fd = -1;
      if (!temporary_file(4, model, temporary_path, &fd)) return 0;
      temporary = temporary_path;
      std::vector<char> target = buffer(new_tablename, ORVEN_NAME_SIZE);
      unsigned char remove_option = 0;
      if (!table_schema(*copied, temporary.c_str())) return failed();
      if (!table_create_from_schema(0, target.data(), temporary.c_str(), &remove_option)) {
        table_create_from_schema(2, target.data(), temporary.c_str(), &remove_option);
        return failed();
      }
      new_table = new_tablename;
      Boolean ok = table_copy_contents(*copied, new_tablename) &&
                   table_create_from_schema(1, target.data(), temporary.c_str(), &remove_option);
      table_create_from_schema(2, target.data(), temporary.c_str(), &remove_option);
      if (!ok) return failed();
      unlink(temporary.c_str());
      temporary.clear();
      if (!set_text(copied, new_tablename, arcs ? "arc attribute table" : "object attribute table",
                    FC))
        return failed();
    }
    // The table left to both layers is recorded as shared.
    if (named(*other) && strlen(*other) <= 64) {
      bool was_listed = listed_shared(*other);
      if (!protect_table_02(*other)) return failed();
      if (!was_listed) released_table = *other;
    }
    // 5. The new vector header
    if (!new_header_path(code, new_filename, "", false, &new_vector_path)) return failed();
    if (new_vector_path == old_vector_path) {
      report_failure_format(-1, FC, 0, "Unable to copy file %s to itself", new_vector_path.c_str());
      return failed();
    }
  }

  // 6. The raster (a basin layer's companion)
  const bool has_raster = !vector || basin;
  if (has_raster) {
    old_raster_path =
        vector ? (h.v.last_modified_by_module_comment ? h.v.last_modified_by_module_comment : "")
               : old_header;
    if (old_raster_path.size() > 256) {
      report_failure(302, old_raster_path.c_str(), FC, 0);
      return failed();
    }
    std::vector<char> p = buffer(old_raster_path);
    if (!read_raster_header(p.data(), &h.r)) return failed();
    if (!new_header_path(code, new_filename, basin ? ".raster" : "", h.r.netcdf != 0,
                         &new_raster_path))
      return failed();
    if (new_raster_path == old_raster_path) {
      report_failure_format(-1, FC, 0, "Unable to copy file %s to itself", new_raster_path.c_str());
      return failed();
    }
  }

  // 7. New files, none existing yet
  std::vector<layer_file> vector_files, raster_files;
  if (vector && !plan_layer_files(h, true, new_vector_path, FC, &vector_files)) return failed();
  if (has_raster) {
    if (!plan_layer_files(h, false, new_raster_path, FC, &raster_files)) return failed();
    if (basin && !set_text(&h.v.last_modified_by_module_comment, new_raster_path,
                           "last modified by module comment", FC))
      return failed();
  }

  // 8. A thematic raster's table is shared
  if (has_raster && h.r.thematic && named(h.r.attribute_table) &&
      strlen(h.r.attribute_table) <= 64) {
    bool was_listed = listed_shared(h.r.attribute_table);
    if (!protect_table(1, 0, &h.r, nullptr)) return failed();
    if (!was_listed) shared_raster = h.r.attribute_table;
  }

  // The headers name the new files.
  for (std::vector<layer_file> *files : {&vector_files, &raster_files})
    for (layer_file &f : *files)
      if (!set_text(f.field, f.to, "File path string", FC)) return failed();

  // 9. Registration
  {
    std::vector<char> name = buffer(new_layer, ORVEN_NAME_SIZE);
    std::vector<char> group_filter = buffer(filter, ORVEN_NAME_SIZE);
    std::vector<char> path = buffer(vector ? new_vector_path : new_raster_path);
    if (!insert_GIS_layer(code, group_filter.data(), name.data(), path.data(), type, fate,
                          h.r.data_file_pathname, h.v.arc_file_pathname, h.v.object_file_pathname,
                          h.v.string_file_pathname, vector ? nullptr : &h.r,
                          vector ? &h.v : nullptr))
      return failed();
    registered = true;
  }

  // 10. Headers, then the files they name: while the layer is not valid, a
  // copy killed at any point leaves headers naming every file written, and
  // its retry removes them with the layer.  A netCDF raster's header is
  // written into its copied data file, so that file comes first.
  const bool netcdf = has_raster && h.r.netcdf;
  auto write_raster = [&]() -> Boolean {
    std::vector<char> path = buffer(new_raster_path);
    if (!write_raster_header(path.data(), &h.r)) return 0;
    written.push_back(new_raster_path);
    return 1;
  };
  if (vector) {
    if (!write_vector_header(new_vector_path.c_str(), &h.v)) return failed();
    written.push_back(new_vector_path);
  }
  if (has_raster && !netcdf && !write_raster()) return failed();
  for (std::vector<layer_file> *files : {&vector_files, &raster_files})
    for (const layer_file &f : *files) {
      if (!orven_cp(f.from.c_str(), f.to.c_str())) return failed();
      written.push_back(f.to);
    }
  if (netcdf && !write_raster()) return failed();

  // 11. Valid
  if (!update_GIS_layer(1, code, vector ? nullptr : &h.r, vector ? &h.v : nullptr)) return failed();
  return 1;
}

// ---------------------------------------------------------------------------
// rename_layer
// ---------------------------------------------------------------------------

namespace {

// Runs a prepared update of the group row; 516 on "<schema> <table>".
Boolean group_update(const char *statement, const std::string &sql, const pg_params &params,
                     const char *table) {
  if (!pg_prepare(statement, sql.c_str())) {
    pg_report(512, sql.c_str(), FR, 0, 1);
    return 0;
  }
  Boolean ok = pg_execute(statement, &params, nullptr);
  if (!ok) catalogue::report_statement(516, table, FR, 0);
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
  if (*shared) return 1;
  pg_result_ptr groups;
  if (!pg_exec("select tabname , type from table_descriptions", nullptr, &groups))
    return catalogue::report_statement(506, "table_descriptions", FR, 0);
  for (int i = 0; groups && i < PQntuples(groups.get()) && !*shared; ++i) {
    char group[ORVEN_NAME_SIZE];
    catalogue::copy_out(group, sizeof group, catalogue::text_value(groups.get(), i, 0));
    if (!pg_check_table_name(group, 0, FR, 0)) return 0;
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
      return catalogue::report_statement(506, group, FR, 0);
    *shared = result && PQntuples(result.get()) > 0;
  }
  return 1;
}

}  // namespace

Boolean rename_layer(char *old_layer, char *new_layer, char *new_filename, char *new_tablename) {
  pg_clear_error();
  // 1. Arguments
  catalogue::trim(old_layer);
  catalogue::trim(new_layer);
  catalogue::trim(new_filename);
  catalogue::trim(new_tablename);
  if (old_layer == nullptr || old_layer[0] == '\0')
    return report_failure(-1, "Layer name is expected", FR, 0);
  if (strlen(old_layer) > 64 || (new_layer != nullptr && strlen(new_layer) > 64))
    return report_failure(302, "Layer name", FR, 0);
  if (new_tablename != nullptr && strlen(new_tablename) > 18)
    return report_failure(-1, "Table name is too long (more than 18 characters)", FR, 0);
  replace_chars(new_filename, " ");
  replace_chars(new_tablename, " ");
  const bool rename_name =
      new_layer != nullptr && new_layer[0] != '\0' && strcmp(new_layer, old_layer) != 0;
  const bool change_file = new_filename != nullptr && new_filename[0] != '\0';
  const bool change_table = new_tablename != nullptr && new_tablename[0] != '\0';
  if (!rename_name && !change_file && !change_table) return 1;
  const std::string old_name = old_layer;
  const std::string current =
      (new_layer != nullptr && new_layer[0] != '\0') ? std::string(new_layer) : old_name;
  layer_change_lock lock;
  if (!lock.take(FR, old_layer, rename_name ? new_layer : nullptr)) return 0;
  // The lock completed this very rename, interrupted earlier: a retry finds
  // it done.
  if (rename_name) {
    std::string done_old, done_new;
    rename_journal::last_completed(&done_old, &done_new);
    int32_t old_code = -1, new_code = -1;
    if (done_old == old_name && done_new == new_layer && get_layer_code(old_layer, &old_code) &&
        old_code == -1 && get_layer_code(new_layer, &new_code) && new_code != -1)
      return 1;
  }

  // 2. The layer and its name
  if (rename_name) {
    int32_t taken = -1;
    if (!get_layer_code(new_layer, &taken)) return 0;
    if (taken != -1)
      return report_failure_format(-1, FR, 0, "GIS layer name \"%s\" already in use", new_layer);
  }
  int32_t product_id = -1;
  char table[19] = "";
  int16_t status = 0;
  if (!get_layer_info(old_layer, &product_id, nullptr, table, nullptr, nullptr, nullptr, &status))
    return 0;
  if (product_id == -1)
    return report_failure_format(-1, FR, 0, "Input GIS layer \"%s\" not found", old_layer);
  if (!pg_check_table_name(table, 0, FR, 0)) return 0;

  // 3. The group
  int32_t code = -1;
  char table_type[2] = "";
  if (!get_table_info(table, table_type, &code, nullptr)) return 0;
  if (code == -1)
    return report_failure_format(-1, FR, 0, "Product group table %s description not found", table);

  // Every change below is recorded in the rename's journal before it is
  // made, with the layer not valid meanwhile: a failure undoes them here, a
  // kill leaves them to the next operation on the layer (its lock undoes
  // them, or completes the rename once every file is in its new place).
  char header[ORVEN_PATH_SIZE];
  if (!get_GIS_file(old_layer, header)) return 0;
  rename_journal::journal journal;
  if (!journal.begin(code, product_id, table, status, header, old_name, current, FR)) return 0;
  layer_headers h;
  std::string old_vector_path, new_vector_path, old_raster_path, new_raster_path;
  const std::string name_sql =
      std::string("update ") + table + " set gis_layer = ? where gis_layer = ? and product_id = ?";
  auto failed = [&]() -> Boolean {
    journal.roll_back();
    return 0;
  };
  // A header rewritten in place is copied aside first, once.
  bool saved = false;
  auto save_in_place = [&](const std::string &path) -> Boolean {
    if (saved) return 1;
    const std::string copy = journal.saved_copy();
    if (!orven_cp(path.c_str(), copy.c_str()) || !journal.log({"saved", path, copy}, FR)) return 0;
    saved = true;
    return 1;
  };

  if (rename_name) {
    if (!journal.log({"name", old_name, current}, FR)) return failed();
    pg_params p;
    p.text(new_layer);
    p.text(old_layer);
    if (!pg_exec("update product set layer = $1  where layer = $2 ", &p, nullptr)) {
      catalogue::report_statement(516, "product", FR, 0);
      return failed();
    }
    pg_params q;
    q.text(new_layer);
    q.text(old_layer);
    q.int32(product_id);
    if (!group_update("sid25", name_sql, q, table)) return failed();
  }
  if (!change_file && !change_table) return journal.commit(FR);

  const bool vector = strcasecmp(table_type, "v") == 0;
  const bool basin = code == 301;
  if (vector) {
    old_vector_path = header;
    if (!read_vector_header(header, &h.v)) return failed();
  }

  // 4. The attribute table (vector layers only)
  if (change_table && vector) {
    const bool arcs = h.v.arc_file != 0;
    char **field = arcs ? &h.v.arc_attribute_table : &h.v.object_attribute_table;
    std::string present = *field ? std::string(*field).substr(0, 18) : "";
    if (named(*field) && strcasecmp(present.c_str(), new_tablename) != 0) {
      if (!pg_check_table_name(*field, 0, FR, 0) || !pg_check_table_name(new_tablename, 0, FR, 0))
        return failed();
      Boolean exists = 0;
      if (!table_exists(new_tablename, &exists)) return failed();
      if (exists) {
        report_failure_format(-1, FR, 0, "%s %s table already exists", ORVEN_schema, new_tablename);
        return failed();
      }
      bool shared = false;
      if (!table_shared(*field, product_id, &shared)) return failed();
      if (shared) {
        report_failure_format(
            -1, FR, 0, "Attribute table %s is shared with other layers; it is not renamed", *field);
        return failed();
      }
      const std::string old_table = *field, renamed_table = new_tablename;
      const std::string table_column = arcs ? "arc_attrib_table" : "obj_attrib_table";
      if (!journal.log({"table", table_column, old_table, renamed_table}, FR)) return failed();
      std::vector<char> from = buffer(old_table), to = buffer(renamed_table);
      if (!table_rename(from.data(), to.data())) return failed();
      pg_params p;
      p.text(new_tablename);
      p.text(current.c_str());
      if (!group_update(
              "sid26",
              std::string("update ") + table + " set " + table_column + " = ? where gis_layer = ?",
              p, table))
        return failed();
      if (!set_text(field, new_tablename, arcs ? "Arc attribute table" : "Object attribute table",
                    FR))
        return failed();
      if (!save_in_place(old_vector_path) || !write_vector_header(old_vector_path.c_str(), &h.v))
        return failed();
    }
  }

  // 5. Files
  if (change_file) {
    const bool has_raster = !vector || basin;
    if (vector && !new_header_path(code, new_filename, "", false, &new_vector_path))
      return failed();
    if (has_raster) {
      old_raster_path =
          vector ? (h.v.last_modified_by_module_comment ? h.v.last_modified_by_module_comment : "")
                 : header;
      std::vector<char> p = buffer(old_raster_path);
      if (!read_raster_header(p.data(), &h.r)) return failed();
      if (!new_header_path(code, new_filename, basin ? ".raster" : "", h.r.netcdf != 0,
                           &new_raster_path))
        return failed();
    }
    const bool move_vector = vector && new_vector_path != old_vector_path;
    const bool move_raster = has_raster && new_raster_path != old_raster_path;
    std::vector<layer_file> vector_moves, raster_moves;
    if (move_vector && !plan_layer_files(h, true, new_vector_path, FR, &vector_moves))
      return failed();
    if (move_raster && !plan_layer_files(h, false, new_raster_path, FR, &raster_moves))
      return failed();
    // Only files that lie where the layer's files may be changed move.
    std::vector<std::pair<std::string, std::string>> checks;
    for (const layer_file &m : vector_moves) checks.push_back({old_vector_path, m.from});
    for (const layer_file &m : raster_moves) checks.push_back({old_raster_path, m.from});
    if (move_vector) checks.push_back({old_vector_path, old_vector_path});
    if (move_raster) checks.push_back({old_raster_path, old_raster_path});
    for (const auto &check : checks) {
      if (!layer_file_in_place(check.first.c_str(), check.second.c_str())) {
        report_failure_format(-1, FR, 0,
                              "File %s lies outside the layer's directory and the data roots; "
                              "nothing is renamed",
                              check.second.c_str());
        return failed();
      }
    }

    if (move_vector || (basin && move_raster)) {
      const std::string old_comment =
          h.v.last_modified_by_module_comment ? h.v.last_modified_by_module_comment : "";
      const std::string old_arc = h.v.arc_file_pathname ? h.v.arc_file_pathname : "";
      const std::string old_object = h.v.object_file_pathname ? h.v.object_file_pathname : "";
      const std::string old_string = h.v.string_file_pathname ? h.v.string_file_pathname : "";
      if (!journal.log({"vector_row", stored_comment(old_comment), old_arc, old_object, old_string,
                        old_vector_path},
                       FR))
        return failed();
      std::string comment = basin && move_raster ? new_raster_path : old_comment;
      auto to_of = [&](char **field, const std::string &old) {
        for (const layer_file &m : vector_moves)
          if (m.field == field) return m.to;
        return old;
      };
      std::string vector_target = move_vector ? new_vector_path : old_vector_path;
      pg_params p;
      p.text(stored_comment(comment).c_str());
      p.text(to_of(&h.v.arc_file_pathname, old_arc).c_str());
      p.text(to_of(&h.v.object_file_pathname, old_object).c_str());
      p.text(to_of(&h.v.string_file_pathname, old_string).c_str());
      p.text(vector_target.c_str());
      p.text(current.c_str());
      p.int32(product_id);
      if (!group_update("sid27",
                        std::string("update ") + table +
                            " set modify_comment = ?, arc_file_pathname = ?, obj_file_pathname = "
                            "?, str_file_pathname = ?, header_pathname = ? where gis_layer = ? "
                            "and product_id = ?",
                        p, table))
        return failed();
    }
    if (move_raster && !basin) {
      const std::string old_data = h.r.data_file_pathname ? h.r.data_file_pathname : "";
      if (!journal.log({"raster_row", old_data, old_raster_path}, FR)) return failed();
      std::string data = old_data;
      for (const layer_file &m : raster_moves)
        if (m.field == &h.r.data_file_pathname) data = m.to;
      pg_params p;
      p.text(data.c_str());
      p.text(new_raster_path.c_str());
      p.text(current.c_str());
      p.int32(product_id);
      if (!group_update("sid28",
                        std::string("update ") + table +
                            " set data_file_pathname = ?, header_pathname = ? where gis_layer = ? "
                            "and product_id = ?",
                        p, table))
        return failed();
    }

    // Move the files, write the new headers
    auto move = [&](const layer_file &m) -> Boolean {
      return journal.log({"move", m.from, m.to}, FR) && orven_mv(m.from.c_str(), m.to.c_str()) &&
             set_text(m.field, m.to, "File path string", FR);
    };
    for (const layer_file &m : vector_moves)
      if (!move(m)) return failed();
    if (basin && move_raster &&
        !set_text(&h.v.last_modified_by_module_comment, new_raster_path, "basin raster header file",
                  FR))
      return failed();
    if (move_vector || (basin && move_raster)) {
      std::string target = move_vector ? new_vector_path : old_vector_path;
      Boolean ready =
          move_vector ? journal.log({"written", target}, FR) : save_in_place(old_vector_path);
      if (!ready || !write_vector_header(target.c_str(), &h.v)) return failed();
    }
    for (const layer_file &m : raster_moves)
      if (!move(m)) return failed();
    if (move_raster) {
      // A netCDF raster's header is its data file, moved already: it is
      // rewritten, never removed by an undo.
      if (!h.r.netcdf && !journal.log({"written", new_raster_path}, FR)) return failed();
      std::vector<char> p = buffer(new_raster_path);
      if (!write_raster_header(p.data(), &h.r)) return failed();
    }
    // Last, the old headers (a netCDF raster's moved with its data).
    if (move_vector && !journal.log({"remove", old_vector_path}, FR)) return failed();
    if (move_raster && !h.r.netcdf && !journal.log({"remove", old_raster_path}, FR))
      return failed();
  }
  return journal.commit(FR);
}
