// The files of a layer that another catalogued layer holds too: named by its
// header, or its header itself.
#include "layer_files_held.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <map>

#include "catalogue_internal.h"
#include "pg_access.h"

namespace layer_files {

namespace {

// A file on disk by its identity, so that two spellings of one path meet.
struct file_identity {
  dev_t device;
  ino_t inode;
  bool operator==(const file_identity &other) const {
    return device == other.device && inode == other.inode;
  }
};

bool identity_of(const char *path, file_identity *id) {
  struct stat st;
  if (path == nullptr || path[0] == '\0' || strcasecmp(path, catalogue::NOT_APPLICABLE) == 0 ||
      stat(path, &st) != 0)
    return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

// The files that a header names and an operation may move, rewrite or
// delete: the theme, projection, attribute and drawing files (which a copy
// keeps naming its source's, and a restore under a new name the archived
// layer's), and the data, compression and histogram files, arc, object and
// string files.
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

// A file that another layer holds, by identity.
struct holding {
  file_identity id;
  std::string layer;
  bool header;
};

// What one other layer holds: its header, the files it names, and for a
// basin layer its companion raster header and the files that one names.
void holdings_of(const std::string &layer, std::string header, bool raster,
                 std::vector<holding> *out) {
  auto hold = [&](const char *file, bool is_header) {
    file_identity id;
    if (identity_of(file, &id)) out->push_back({id, layer, is_header});
  };
  hold(header.c_str(), true);
  layer_headers other;
  std::vector<const char *> files;
  if (raster) {
    if (read_raster_header(&header[0], &other.r)) named_files_of(other.r, &files);
  } else if (read_vector_header(header.c_str(), &other.v)) {
    named_files_of(other.v, &files);
    if (other.v.created_by_module != nullptr && strcmp(other.v.created_by_module, "QUENDA") == 0 &&
        other.v.last_modified_by_module_comment != nullptr) {
      std::string companion = other.v.last_modified_by_module_comment;
      catalogue::trim(&companion[0]);
      companion.resize(strlen(companion.c_str()));
      hold(companion.c_str(), true);
      if (!companion.empty() && read_raster_header(&companion[0], &other.companion))
        named_files_of(other.companion, &files);
    }
  }
  for (const char *file : files) hold(file, false);
}

// What the layers other than product_id hold: of every layer when `every`,
// else of those whose header lies in one of `directories`.
Boolean holdings_of_other_layers(int32_t product_id, bool every,
                                 const std::vector<file_identity> &directories,
                                 std::vector<holding> *out, const char *function) {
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
      for (const file_identity &other : directories) yes = yes || other == id;
    wanted_directory[directory] = yes;
    return yes;
  };
  pg_result_ptr groups;
  if (!pg_exec("select tabname , type from table_descriptions", nullptr, &groups))
    return catalogue::report_statement(506, "table_descriptions", function, 0);
  // Headers that do not read are passed over without a report.
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  Boolean ok = True;
  for (int g = 0; ok && g < PQntuples(groups.get()); ++g) {
    std::string group = catalogue::text_value(groups.get(), g, 0);
    group.resize(group.find_last_not_of(" \t") + 1);
    const bool raster_group = strcasecmp(catalogue::text_value(groups.get(), g, 1), "r") == 0;
    if (!pg_identifier(group.c_str(), 0)) continue;
    const std::string sql =
        "select gis_layer , header_pathname from " + group + " where product_id <> $1 ";
    pg_params params;
    params.int32(product_id);
    pg_result_ptr found;
    if (!pg_exec(sql.c_str(), &params, &found)) {
      user_msg.destination = destination;
      ok = catalogue::report_statement(506, group.c_str(), function, 0);
      break;
    }
    for (int i = 0; i < PQntuples(found.get()); ++i) {
      const std::string layer = catalogue::text_value(found.get(), i, 0);
      const std::string header = catalogue::text_value(found.get(), i, 1);
      if (!header.empty() && wanted(header)) holdings_of(layer, header, raster_group, out);
    }
  }
  user_msg.destination = destination;
  return ok;
}

}  // namespace

std::string own_name(const std::string &header, int option) {
  static const char *const suffixes[] = {"", ".dat", ".cmp", ".hst", ".arc", ".obj", ".str", ".nc"};
  if (option < 1 || option > 7) return "";
  const char *ending = option == 7 ? ".nc" : ".hdr";
  const size_t length = strlen(ending);
  if (header.size() <= length || header.compare(header.size() - length, length, ending) != 0)
    return "";
  return header.substr(0, header.size() - length) + suffixes[option];
}

Boolean held_by_other_layers(int32_t product_id, const std::vector<use> &uses,
                             std::vector<held> *found, const char *function) {
  found->clear();
  // Step 1: the files that could be another layer's, and where to look
  std::vector<std::pair<size_t, file_identity>> candidates;
  std::vector<file_identity> directories;
  bool every = false;
  for (size_t i = 0; i < uses.size(); ++i) {
    const use &u = uses[i];
    file_identity id, own, directory;
    if (!identity_of(u.path, &id)) continue;
    if (!u.placed) {
      every = true;
    } else {
      if (!u.own.empty() && identity_of(u.own.c_str(), &own) && own == id) continue;
      if (!identity_of(directory_part(u.path).c_str(), &directory)) continue;
      directories.push_back(directory);
    }
    candidates.push_back({i, id});
  }
  if (candidates.empty()) return True;

  // Step 2: what the other layers hold
  std::vector<holding> holdings;
  if (!holdings_of_other_layers(product_id, every, directories, &holdings, function)) return False;

  // Step 3: the candidates among them
  for (const auto &candidate : candidates)
    for (const holding &h : holdings)
      if (h.id == candidate.second) {
        found->push_back({candidate.first, h.layer, h.header});
        break;
      }
  return True;
}

Boolean refuse_held(const std::vector<use> &uses, const std::vector<held> &found,
                    const char *undone, const char *function) {
  if (found.empty()) return True;
  const held &first = found.front();
  return report_failure_format(-1, function, 0,
                               first.header ? "File %s is the header of GIS layer \"%s\"; nothing "
                                              "is %s"
                                            : "File %s is named by GIS layer \"%s\" too; nothing "
                                              "is %s",
                               uses[first.index].path, first.layer.c_str(), undone);
}

layer_headers::layer_headers() {
  memset(&r, 0, sizeof r);
  memset(&v, 0, sizeof v);
  memset(&companion, 0, sizeof companion);
  init_raster_header(&r);
  init_vector_header(&v);
  init_raster_header(&companion);
}

layer_headers::~layer_headers() {
  free_raster_header(&r);
  free_vector_header(&v);
  free_raster_header(&companion);
}

}  // namespace layer_files

// A compression rewrites the data file; an expansion rewrites it and deletes
// the compression file.
Boolean raster_switch_leaves_other_layers(const char *layer, const char *header_path,
                                          const raster_header *h, bool compress,
                                          const char *function) {
  if (h->netcdf || (h->compressed != 0) == compress) return True;  // nothing to switch
  int32_t product_id = -1;
  if (!get_layer_code(layer, &product_id)) return False;
  const std::string header = header_path;
  std::vector<layer_files::use> uses = {
      {h->data_file_pathname, true, layer_files::own_name(header, 1)}};
  if (!compress) uses.push_back({h->compression_file, true, layer_files::own_name(header, 2)});
  std::vector<layer_files::held> found;
  return layer_files::held_by_other_layers(product_id, uses, &found, function) &&
         layer_files::refuse_held(uses, found, compress ? "compressed" : "uncompressed", function);
}
