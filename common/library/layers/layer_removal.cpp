// Layer removal: a layer's files, its attribute tables as far as the shared
// table rules let them go, and its catalogue rows.
//
// Removal is forgiving about a layer's files (a missing, empty or unreadable
// header gives a hint and the catalogue rows still go, so an entry whose
// files are lost can always be removed) and strict about everything else;
// there is no roll-back.  A basin layer's companion raster is read before
// anything is deleted, so a companion that cannot be read never strands its
// files behind a vector that is already gone.
#include "common_external.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_internal.h"
#include "pg_access.h"

namespace {

const char FUNCTION[] = "remove_layer";
const char FUNCTION_01[] = "remove_layer_01";

bool is_raster_type(const char *type) {
  return strcasecmp(type, "raster") == 0 || strcasecmp(type, "raster tile") == 0;
}

void hint(int32_t level, const char *format, const char *a, const char *b = "") {
  char text[1024];
  snprintf(text, sizeof text, format, a, b);
  catalogue::report_note(text, FUNCTION_01, 0, level, false);
}

// Deletes a header file that removal found empty or unreadable.
Boolean remove_header_file(const char *path) {
  if (remove(path) != 0) {
    pg_clear_error();
    return report_failure(104, path, FUNCTION, 0);
  }
  return True;
}

struct headers {
  raster_header r;
  vector_header v;
  raster_header companion;
  headers() {
    memset(&r, 0, sizeof r);
    memset(&v, 0, sizeof v);
    memset(&companion, 0, sizeof companion);
    init_raster_header(&r);
    init_vector_header(&v);
    init_raster_header(&companion);
  }
  ~headers() {
    free_raster_header(&r);
    free_vector_header(&v);
    free_raster_header(&companion);
  }
  headers(const headers &) = delete;
  headers &operator=(const headers &) = delete;
};

// What a raster header file holds, as removal sees it.
enum class header_state { missing, empty, unreadable, read, failed };

// Looks at a raster header and reads it into *h.  Hints for missing, empty
// and unreadable files name `layer`; failed means reported already.
header_state look_at_raster(const char *layer, const char *path, raster_header *h, int32_t step) {
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno == ENOENT) {
      hint(5, "Raster layer %s header file %s does not exist. Removing layer anyways.", layer,
           path);
      return header_state::missing;
    }
    pg_clear_error();
    report_failure(111, path, FUNCTION, step);
    return header_state::failed;
  }
  if (st.st_size == 0) {
    hint(4, "Empty raster header file %s encountered. Possible leftover files.", path);
    return header_state::empty;
  }
  std::string copy = path;
  if (!read_raster_header(&copy[0], h)) {
    hint(4, "Unable to read raster header %s. Removing anyways.", path);
    return header_state::unreadable;
  }
  return header_state::read;
}

// --- files that other layers name too ---------------------------------------------

// A file on disk by its identity, so that two spellings of one path meet.
struct file_identity {
  dev_t device;
  ino_t inode;
};

bool identity_of(const char *path, file_identity *id) {
  struct stat st;
  if (path == nullptr || path[0] == '\0' || strcasecmp(path, catalogue::NOT_APPLICABLE) == 0 ||
      stat(path, &st) != 0)
    return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

// The files that a header names and a removal deletes: the theme,
// projection, attribute and drawing files (which a copy keeps naming its
// source's, and a restore under a new name the archived layer's), and the
// data, compression and histogram files, arc, object and string files.
void named_files_of(const raster_header &r, std::vector<const char *> *files) {
  for (const char *file : {r.theme_file, r.projection_file, r.data_file_pathname,
                           r.compression_file, r.histogram_file})
    files->push_back(file);
}
void named_files_of(const vector_header &v, std::vector<const char *> *files) {
  for (const char *file :
       {v.arc_attribute_file, v.object_attribute_file, v.projection_file, v.drawing_attributes_file,
        v.arc_file_pathname, v.object_file_pathname, v.string_file_pathname})
    files->push_back(file);
}

// The directory part of a path ("." without a slash).
std::string directory_part(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The files that the headers of other catalogued layers name (a basin
// layer's companion raster included): of every other layer when `every`,
// else of those whose header lies in one of `directories`.  Headers that
// cannot be read are passed over quietly: they name nothing that can be
// known.
Boolean files_of_other_layers(int32_t code, bool every,
                              const std::vector<file_identity> &directories,
                              std::vector<file_identity> *named) {
  // Each directory of the catalogue's header paths is looked at once.
  std::map<std::string, bool> wanted_directory;
  auto wanted = [&](const std::string &header) {
    if (every) return true;
    const std::string directory = directory_part(header);
    auto found = wanted_directory.find(directory);
    if (found != wanted_directory.end()) return found->second;
    file_identity id;
    bool yes = false;
    if (identity_of(directory.c_str(), &id))
      for (const file_identity &other : directories)
        yes = yes || (other.device == id.device && other.inode == id.inode);
    wanted_directory[directory] = yes;
    return yes;
  };
  pg_result_ptr groups;
  if (!pg_exec("select tabname , type from table_descriptions", nullptr, &groups))
    return catalogue::report_statement(506, "table_descriptions", FUNCTION, 0);
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  Boolean ok = True;
  for (int g = 0; ok && g < PQntuples(groups.get()); ++g) {
    std::string group = catalogue::text_value(groups.get(), g, 0);
    group.resize(group.find_last_not_of(" \t") + 1);
    const bool raster_group = strcasecmp(catalogue::text_value(groups.get(), g, 1), "r") == 0;
    if (!pg_identifier(group.c_str(), 0)) continue;
    std::string sql = "select header_pathname from " + group + " where product_id <> $1 ";
    pg_params params;
    params.int32(code);
    pg_result_ptr headers_found;
    if (!pg_exec(sql.c_str(), &params, &headers_found)) {
      user_msg.destination = destination;
      ok = catalogue::report_statement(506, group.c_str(), FUNCTION, 0);
      break;
    }
    for (int i = 0; i < PQntuples(headers_found.get()); ++i) {
      std::string path = catalogue::text_value(headers_found.get(), i, 0);
      if (path.empty() || !wanted(path)) continue;
      headers other;
      std::vector<const char *> files;
      if (raster_group) {
        if (read_raster_header(&path[0], &other.r)) named_files_of(other.r, &files);
      } else if (read_vector_header(path.c_str(), &other.v)) {
        named_files_of(other.v, &files);
        if (other.v.created_by_module != nullptr &&
            strcmp(other.v.created_by_module, "QUENDA") == 0 &&
            other.v.last_modified_by_module_comment != nullptr) {
          std::string companion = other.v.last_modified_by_module_comment;
          if (read_raster_header(&companion[0], &other.companion))
            named_files_of(other.companion, &files);
        }
      }
      for (const char *file : files) {
        file_identity id;
        if (identity_of(file, &id)) named->push_back(id);
      }
    }
  }
  user_msg.destination = destination;
  return ok;
}

// A data, compression, histogram, arc, object or string file field of a
// header, with the option of file_name that gives its own name beside the
// header.
struct placed_field {
  char **field;
  int option;
};

// Whether a header field names the file at the name that its header gives
// it (its own data file beside it, say), by identity.
bool own_placed_file(const std::string &header, const placed_field &placed) {
  const char *suffix = placed.option == 7 ? ".nc" : ".hdr";
  const size_t length = strlen(suffix);
  if (header.size() < length || header.compare(header.size() - length, length, suffix) != 0)
    return false;
  static const char *const suffixes[] = {"", ".dat", ".cmp", ".hst", ".arc", ".obj", ".str", ".nc"};
  const std::string own = header.substr(0, header.size() - length) + suffixes[placed.option];
  file_identity mine, named;
  return identity_of(own.c_str(), &mine) && identity_of(*placed.field, &named) &&
         mine.device == named.device && mine.inode == named.inode;
}

// Takes out of the headers the files that another catalogued layer names
// too, so that removing this layer leaves them to that layer.  Shared files
// (theme, projection, attribute and drawing files) are looked for in the
// headers of every other layer, when the header names one.  A data,
// compression, histogram, arc, object or string file at the name its own
// header gives it is the layer's; one elsewhere (a hand-edited header) is
// looked for in the headers of the layers in its directory, which own the
// files there.
Boolean keep_files_of_other_layers(
    int32_t code, const std::vector<char **> &fields,
    const std::vector<std::pair<std::string, std::vector<placed_field>>> &placed) {
  std::vector<std::pair<char **, file_identity>> candidates;
  for (char **field : fields) {
    file_identity id;
    if (identity_of(*field, &id)) candidates.push_back({field, id});
  }
  const bool every = !candidates.empty();
  std::vector<file_identity> directories;
  for (const auto &header : placed)
    for (const placed_field &p : header.second) {
      file_identity id, directory;
      if (!identity_of(*p.field, &id) || own_placed_file(header.first, p) ||
          !identity_of(directory_part(*p.field).c_str(), &directory))
        continue;
      candidates.push_back({p.field, id});
      directories.push_back(directory);
    }
  if (candidates.empty()) return True;
  std::vector<file_identity> named;
  if (!files_of_other_layers(code, every, directories, &named)) return False;
  for (auto &candidate : candidates) {
    for (const file_identity &other : named) {
      if (other.device != candidate.second.device || other.inode != candidate.second.inode)
        continue;
      hint(5, "File %s is named by another GIS layer too and is kept", *candidate.first);
      free(*candidate.first);
      *candidate.first = nullptr;
      break;
    }
  }
  return True;
}

// Takes out of a header the files that lie neither in the layer's directory
// (that of its header, where the catalogue places the layer) nor under a
// data root, each named in a note: a header may not direct a removal
// elsewhere, and the catalogue rows still go, as for a missing file.
void keep_files_outside(const char *header_path, const std::vector<char **> &fields) {
  for (char **field : fields) {
    const char *file = *field;
    if (file == nullptr || file[0] == '\0' || strcasecmp(file, catalogue::NOT_APPLICABLE) == 0 ||
        layer_file_in_place(header_path, file))
      continue;
    struct stat st;
    if (lstat(file, &st) == 0) {
      char text[1024];
      snprintf(text, sizeof text, "File %s is outside the data roots and is not removed", file);
      report_failure(0, text, FUNCTION_01, 0);
    }
    free(*field);
    *field = nullptr;
  }
}

// Every file a raster header names that removal deletes beside the header.
std::vector<char **> removed_fields(raster_header *r) {
  return {&r->theme_file, &r->data_file_pathname, &r->projection_file, &r->compression_file,
          &r->histogram_file};
}
std::vector<char **> removed_fields(vector_header *v) {
  return {&v->arc_attribute_file,     &v->object_attribute_file, &v->arc_file_pathname,
          &v->object_file_pathname,   &v->string_file_pathname,  &v->projection_file,
          &v->drawing_attributes_file};
}

std::vector<char **> shared_fields(raster_header *r) {
  return {&r->theme_file, &r->projection_file};
}
std::vector<char **> shared_fields(vector_header *v) {
  return {&v->arc_attribute_file, &v->object_attribute_file, &v->projection_file,
          &v->drawing_attributes_file};
}
std::vector<placed_field> placed_fields(raster_header *r) {
  return {{&r->data_file_pathname, r->netcdf ? 7 : 1},
          {&r->compression_file, 2},
          {&r->histogram_file, 3}};
}
std::vector<placed_field> placed_fields(vector_header *v) {
  return {{&v->arc_file_pathname, 4}, {&v->object_file_pathname, 5}, {&v->string_file_pathname, 6}};
}

// Before the first file goes, the layer is marked not valid in one committed
// statement (both of its rows), and this session holds its writer lock: a
// removal that is killed halfway leaves a layer that no one takes for whole
// and that a later removal or ensure_no_layer clears.
Boolean mark_not_valid(const char *group, int32_t code) {
  if (!catalogue::set_layer_status(group, code, 0, FUNCTION)) return False;
  catalogue::hold_writer_lock(code);
  return True;
}

Boolean remove_raster_layer(const char *layer, const char *group, char *path, headers *h,
                            int32_t code) {
  switch (look_at_raster(layer, path, &h->r, 1)) {
    case header_state::missing:
      return True;
    case header_state::empty:
    case header_state::unreadable:
      return mark_not_valid(group, code) && remove_header_file(path);
    case header_state::failed:
      return False;
    case header_state::read:
      break;
  }
  if (!keep_files_of_other_layers(code, shared_fields(&h->r), {{path, placed_fields(&h->r)}}))
    return False;
  keep_files_outside(path, removed_fields(&h->r));
  // The files the header names and its attribute table go before the
  // header itself: a removal that is killed halfway leaves a header naming
  // what is left, which the next removal reads and clears (a header gone
  // first would leave its files and table to no one, and a later copy or
  // restore to their names refused).
  return mark_not_valid(group, code) && remove_raster_file(nullptr, &h->r) &&
         catalogue::protect_header_tables(0, 0, &h->r, nullptr, code) &&
         remove_raster_file(path, nullptr);
}

Boolean remove_vector_layer(const char *layer, const char *group, char *path, headers *h,
                            int32_t code) {
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno == ENOENT) {
      hint(5, "Vector layer %s header file %s does not exist. Removing layer anyways", layer, path);
      return True;
    }
    pg_clear_error();
    return report_failure(111, path, FUNCTION, 2);
  }
  if (st.st_size == 0) {
    hint(4, "Empty vector header file %s encountered. Possible leftover files.", path);
    return mark_not_valid(group, code) && remove_header_file(path);
  }
  // A vector header that cannot be read is not removed.
  if (!read_vector_header(path, &h->v)) return False;

  // The companion raster of a basin layer, looked at before anything goes.
  std::string companion;
  header_state companion_state = header_state::missing;
  if (h->v.created_by_module != nullptr && strcmp(h->v.created_by_module, "QUENDA") == 0) {
    companion = h->v.last_modified_by_module_comment ? h->v.last_modified_by_module_comment : "";
    catalogue::trim(&companion[0]);
    companion.resize(strlen(companion.c_str()));
    if (companion.empty() || !layer_file_in_place(path, companion.c_str())) {
      hint(4,
           "Basin raster %s named by %s is not beside its layer or under a data root. "
           "Leaving it in place.",
           companion.c_str(), path);
      companion.clear();
    } else {
      companion_state = look_at_raster(layer, companion.c_str(), &h->companion, 3);
      if (companion_state == header_state::failed) return False;
    }
  }

  {
    std::vector<char **> fields = shared_fields(&h->v);
    std::vector<std::pair<std::string, std::vector<placed_field>>> placed = {
        {path, placed_fields(&h->v)}};
    if (companion_state == header_state::read) {
      for (char **field : shared_fields(&h->companion)) fields.push_back(field);
      placed.push_back({companion, placed_fields(&h->companion)});
    }
    if (!keep_files_of_other_layers(code, fields, placed)) return False;
  }
  keep_files_outside(path, removed_fields(&h->v));
  if (companion_state == header_state::read)
    keep_files_outside(companion.c_str(), removed_fields(&h->companion));
  // As for a raster: the companion raster, then the tables, then the vector
  // header's files and the header last, so that a removal killed halfway
  // leaves a header naming all that is left (the companion raster's own
  // attribute table is not released here).
  if (!mark_not_valid(group, code)) return False;
  if (!companion.empty()) {
    if (companion_state == header_state::read) {
      if (!remove_raster_file(nullptr, &h->companion) ||
          !remove_raster_file(&companion[0], nullptr))
        return False;
    } else if (companion_state == header_state::empty ||
               companion_state == header_state::unreadable) {
      if (!remove_header_file(companion.c_str())) return False;
    }
  }
  return catalogue::protect_header_tables(0, 1, nullptr, &h->v, code) &&
         remove_vector_file(path, &h->v);
}

}  // namespace

Boolean remove_layer(char *layer) {
  pg_clear_error();
  if (layer == nullptr) return report_failure(-1, "Layer name is expected", FUNCTION, 0);
  // Held from before the look-up: an operation that waited finds the layer
  // as the one before it left it.
  layer_change_lock lock;
  if (!lock.take(FUNCTION, layer)) return False;
  int32_t code = -1;
  char type[17] = "", table[19] = "";
  if (!get_layer_info(layer, &code, type, table, nullptr, nullptr, nullptr, nullptr)) return False;
  if (code == -1) return report_failure_format(-1, FUNCTION, 0, "GIS layer %s not found", layer);
  return remove_layer_01(layer, type, table, code);
}

Boolean remove_layer_01(char *layer, char *type, char *table, int32_t code) {
  headers h;
  pg_clear_error();
  // Step 2: arguments
  if (layer == nullptr) return report_failure(-1, "GIS Layer name expected", FUNCTION, 0);
  if (strlen(layer) > 64)
    return report_failure(-1, "GIS Layer name too long (more than 64 characters)", FUNCTION, 0);
  if (type == nullptr) return report_failure_format(-1, FUNCTION, 0, "Type expected for %s", layer);
  if (strlen(type) > 16)
    return report_failure_format(-1, FUNCTION, 0, "Type too long for %s (more than 16 characters)",
                                 layer);
  if (table == nullptr)
    return report_failure_format(-1, FUNCTION, 0, "Table name expected for %s", layer);
  if (strlen(table) > 18)
    return report_failure_format(-1, FUNCTION, 0,
                                 "Table name too long for %s (more than 18 characters)", layer);

  // Step 3: the header path
  char path[ORVEN_PATH_SIZE] = "";
  std::string name = layer, group = table;
  if (!get_GIS_file_01(&name[0], &group[0], code, path)) return False;

  // Steps 4 to 7: files and attribute tables
  if (path[0] != '\0') {
    Boolean ok = is_raster_type(type) ? remove_raster_layer(layer, group.c_str(), path, &h, code)
                                      : remove_vector_layer(layer, group.c_str(), path, &h, code);
    if (!ok) return False;
  }
  // Step 8: catalogue rows
  return delete_GIS_layer_01(name.c_str(), group.c_str(), code);
}
