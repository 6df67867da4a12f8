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
#include "cpublic.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_internal.h"
#include "in_place_journal.h"
#include "layer_files_held.h"
#include "layer_side_files.h"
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

using layer_files::layer_headers;

// What a raster header file holds, as removal sees it.
enum class header_state { missing, not_a_file, empty, unreadable, read, failed };

// A header path that leads to no regular file (a directory, a fifo) holds
// no header: what is there is not the layer's to delete, and the layer's
// rows go as for a missing header.
bool not_a_file(const char *kind, const char *layer, const char *path, const struct stat &st) {
  if (S_ISREG(st.st_mode)) return false;
  char text[2048];
  snprintf(text, sizeof text,
           "%s layer %s header file %s is %s, not a regular file, and is kept. Removing layer "
           "anyways.",
           kind, layer, path, file_kind_text(st.st_mode));
  catalogue::report_note(text, FUNCTION_01, 0, 5, false);
  return true;
}

// Why the files of a layer whose header is no regular file are left: the
// header, read, would name them.
std::string not_a_file_why(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return "cannot be looked at";
  return std::string("is ") + file_kind_text(st.st_mode) + ", not a regular file";
}

// Looks at a raster header and reads it into *h.  Hints for missing, empty
// and unreadable files name `layer`; failed means reported already.
header_state look_at_raster(const char *layer, const char *path, raster_header *h, int32_t step) {
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno == ENOENT) {
      if (!catalogue::missing_headers_quiet())
        hint(5, "Raster layer %s header file %s does not exist. Removing layer anyways.", layer,
             path);
      return header_state::missing;
    }
    pg_clear_error();
    report_failure(111, path, FUNCTION, step);
    return header_state::failed;
  }
  if (not_a_file("Raster", layer, path, st)) return header_state::not_a_file;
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

// --- files that other layers hold too ---------------------------------------------

// The layer's own header found to be another layer's file, by the header's
// name: what keep_files_of_other_layers saw, for unlink_link.
std::map<std::string, layer_files::held> link_of_own_header_;

// A layer's own header that another layer holds is a link to that layer's
// file (a symbolic link, or a second hard name of it): only the layer's
// name of it goes, never the file it reaches.  1 when the name is no such
// link (nothing done) or it went; 0 after a report.
Boolean unlink_link(const char *layer, const char *path) {
  auto found = link_of_own_header_.find(path);
  if (found == link_of_own_header_.end()) return True;
  const layer_files::held h = found->second;
  link_of_own_header_.erase(found);
  struct stat st;
  if (lstat(path, &st) != 0) return True;
  bool link = S_ISLNK(st.st_mode);
  if (!link && S_ISREG(st.st_mode) && st.st_nlink > 1 && !h.owner_path.empty()) {
    // A second hard name goes only where the holder's name is another
    // entry: one spelling of the holder's own name is no link.
    char *own = realpath(path, nullptr);
    char *holder = realpath(h.owner_path.c_str(), nullptr);
    link = own != nullptr && holder != nullptr && strcmp(own, holder) != 0;
    free(own);
    free(holder);
  }
  if (!link) return True;
  if (unlink(path) != 0 && errno != ENOENT) {
    pg_clear_error();
    return report_failure(104, path, FUNCTION, 0);
  }
  char text[2048];
  snprintf(text, sizeof text,
           "Header %s of GIS layer %s is a link to a file of GIS layer \"%s\": the link alone is "
           "removed",
           path, layer, h.layer.c_str());
  catalogue::report_note(text, FUNCTION_01, 0, 5, false);
  return True;
}

// Takes out of the headers the files that another catalogued layer holds
// (its header names them, or one is its header), whatever their names, so
// that removing this layer leaves them to that layer, each named in a note
// with the layer: the files of `fields`, and the files in `headers` that the
// removal deletes by their place beside the layer (the layer's own header, a
// basin layer's companion raster header and record), emptied when held.
Boolean keep_files_of_other_layers(int32_t code, const std::vector<char **> &fields,
                                   const std::vector<std::string *> &headers,
                                   bool whole_or_nothing = false) {
  std::vector<layer_files::use> uses;
  for (char **field : fields) uses.push_back({*field});
  for (std::string *header : headers) uses.push_back({header->c_str()});
  std::vector<layer_files::held> found;
  if (!layer_files::held_by_other_layers(code, uses, &found, FUNCTION)) return False;
  // A layer whose own header reads is removed whole or not at all while
  // another layer's header cannot be read: a file kept for that header
  // would belong to no layer once the rows were gone, and nothing would
  // take it back or finish its removal.  Kept whole, the layer's next
  // removal (or the retried archive) finishes once that header reads.
  if (whole_or_nothing)
    for (const layer_files::held &h : found)
      if (h.unread) {
        pg_clear_error();
        return report_failure_format(
            -1, FUNCTION, 0,
            "File %s is not removed: header %s of GIS layer \"%s\" cannot be read and may name "
            "it; nothing is removed: mend or remove GIS layer \"%s\" first, then remove this "
            "layer again",
            uses[h.index].path, h.header_path.c_str(), h.layer.c_str(), h.layer.c_str());
      }
  // The notes first: they name the files before the fields are released.
  for (const layer_files::held &h : found) {
    if (h.unread) {
      // Its header may name the file: kept until that layer is mended or gone.
      char text[2048];
      snprintf(text, sizeof text,
               "File %s is kept: header %s of GIS layer \"%s\" cannot be read and may name it; "
               "mend or remove GIS layer \"%s\" first",
               uses[h.index].path, h.header_path.c_str(), h.layer.c_str(), h.layer.c_str());
      catalogue::report_note(text, FUNCTION_01, 0, 5, false);
      continue;
    }
    hint(5,
         h.header ? "File %s is the header of GIS layer \"%s\" and is kept"
                  : "File %s is named by GIS layer \"%s\" too and is kept",
         uses[h.index].path, h.layer.c_str());
  }
  for (const layer_files::held &h : found) {
    if (h.index < fields.size()) {
      free(*fields[h.index]);
      *fields[h.index] = nullptr;
    } else {
      std::string *header = headers[h.index - fields.size()];
      // A layer's own header that is a link to another layer's file: the
      // link alone goes (unlink_link), the file it reaches stays.
      if (h.index == fields.size() && !h.unread) link_of_own_header_[*header] = h;
      header->clear();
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

// Before the first file goes, a write into any of them that was stopped
// part way is put back, or its journal set aside and named in a note
// (in_place_journal.h), so that no journal outlives its file; a live write
// into one, or a read-only disk, stops the removal before anything goes.
Boolean settle_journals(const char *header, const std::vector<char **> &fields) {
  std::vector<const char *> files = {header};
  for (char **field : fields) files.push_back(*field);
  for (const char *file : files) {
    if (file == nullptr || file[0] == '\0' || strcasecmp(file, catalogue::NOT_APPLICABLE) == 0)
      continue;
    std::string journal;
    const int code = in_place_journal::settle_before_removal(file, &journal);
    if (code != 0) {
      pg_clear_error();
      return report_failure_format(-1, FUNCTION, 0, "File %s is not removed\n%s", file,
                                   in_place_journal::refusal_text(code, journal).c_str());
    }
  }
  return True;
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

// The record of its flow codes that a layer of the basin group keeps beside
// its header, named after the header by no header field ("" for a layer of
// another group).
Boolean basin_record(const char *group, const char *path, std::string *record) {
  char type[2] = "";
  int32_t group_code = -1;
  if (!get_table_info(group, type, &group_code, nullptr)) return False;
  *record = group_code == 301 ? std::string(path) + BASIN_CODES_RECORD_SUFFIX : "";
  return True;
}

// The record goes only where it is one (side_files::clear): another file,
// a fifo or a link at its name is kept with a note, and the removal goes
// on (the guard, which refuses a layer file that is no regular file, does
// not take it for one of the layer's files).
Boolean remove_record(const std::string &record, int32_t code) {
  if (!record.empty()) side_files::clear(record, side_files::codes_part_text, code);
  return True;
}

// The files a layer whose own header cannot be read (missing, emptied,
// unreadable) may have: those at the names the system derives from its
// header's and those its catalogue row names.  The removal cannot tell
// what the header named, so it keeps them and names each in a note: left
// silently, they would be files of no layer.
Boolean name_files_kept(const char *layer, const char *group, const char *path, int32_t code,
                        bool vector, const std::string &why = "cannot be read") {
  std::vector<std::string> files;
  std::string header = path;
  {
    // The names of the layer's kind: data, compression and histogram files
    // of a raster; arc, object and string files of a vector.
    const int8_t destination = user_msg.destination;
    user_msg.destination = UM_NOWHERE;
    for (signed char option = vector ? 4 : 1; option <= (vector ? 6 : 3); ++option) {
      char *derived = nullptr;
      if (file_name(option, &header[0], &derived) && derived != nullptr) files.push_back(derived);
      free(derived);
    }
    user_msg.destination = destination;
  }
  pg_clear_error();
  if (!pg_check_table_name(group, 0, FUNCTION, 0)) return False;
  const std::string sql =
      std::string("select ") +
      (vector ? "modify_comment , arc_file_pathname , obj_file_pathname , str_file_pathname"
              : "data_file_pathname") +
      " from " + group + " where product_id = $1 ";
  pg_params params;
  params.int32(code);
  pg_result_ptr row;
  if (!pg_exec(sql.c_str(), &params, &row))
    return catalogue::report_statement(506, group, FUNCTION, 0);
  for (int i = 0; i < PQntuples(row.get()); ++i)
    for (int f = 0; f < PQnfields(row.get()); ++f) {
      std::string file = catalogue::text_value(row.get(), i, f);
      file.resize(file.find_last_not_of(" \t") + 1);
      files.push_back(file);
    }
  std::vector<std::string> noted;
  for (const std::string &file : files) {
    struct stat st;
    if (file.empty() || strcasecmp(file.c_str(), catalogue::NOT_APPLICABLE) == 0 || file == path ||
        lstat(file.c_str(), &st) != 0 || std::find(noted.begin(), noted.end(), file) != noted.end())
      continue;
    noted.push_back(file);
    char text[2048];
    snprintf(text, sizeof text,
             "File %s is left in place: header %s of GIS layer \"%s\" %s, so what it names is "
             "not known",
             file.c_str(), path, layer, why.c_str());
    catalogue::report_note(text, FUNCTION_01, 0, 4, false);
  }
  return True;
}

// A header that names nothing readable goes alone, with a basin layer's
// record beside it (a vector's), unless another layer holds them; a header
// that another layer holds keeps the record named after it.
Boolean remove_lone_header(const char *layer, const char *group, const char *path, int32_t code,
                           bool vector = false) {
  std::string header = path, record;
  if (vector && !basin_record(group, path, &record)) return False;
  if (!name_files_kept(layer, group, path, code, vector)) return False;
  if (!keep_files_of_other_layers(code, {}, {&header})) return False;
  if (header.empty()) record.clear();
  if (!header.empty() && !settle_journals(path, {})) return False;
  return mark_not_valid(group, code) && remove_record(record, code) &&
         (header.empty() || remove_header_file(path));
}

// The record beside a vector header that is not there: it goes with the
// layer's rows, unless another layer holds it.
Boolean remove_lone_record(const char *layer, const char *group, const char *path, int32_t code) {
  std::string record;
  if (!basin_record(group, path, &record)) return False;
  if (!name_files_kept(layer, group, path, code, true)) return False;
  return record.empty() || remove_record(record, code);
}

Boolean remove_raster_layer(const char *layer, const char *group, char *path, layer_headers *h,
                            int32_t code) {
  switch (look_at_raster(layer, path, &h->r, 1)) {
    case header_state::missing:
      return name_files_kept(layer, group, path, code, false);
    case header_state::not_a_file:
      return name_files_kept(layer, group, path, code, false, not_a_file_why(path));
    case header_state::empty:
    case header_state::unreadable:
      return remove_lone_header(layer, group, path, code);
    case header_state::failed:
      return False;
    case header_state::read:
      break;
  }
  std::string own_header = path;
  link_of_own_header_.clear();
  if (!keep_files_of_other_layers(code, removed_fields(&h->r), {&own_header}, true)) return False;
  keep_files_outside(path, removed_fields(&h->r));
  if (!settle_journals(own_header.empty() ? nullptr : path, removed_fields(&h->r))) return False;
  // The files the header names and its attribute table go before the
  // header itself: a removal that is killed halfway leaves a header naming
  // what is left, which the next removal reads and clears (a header gone
  // first would leave its files and table to no one, and a later copy or
  // restore to their names refused).
  return mark_not_valid(group, code) && remove_raster_file(nullptr, &h->r) &&
         catalogue::protect_header_tables(0, 0, &h->r, nullptr, code) &&
         (own_header.empty() ? unlink_link(layer, path) : remove_raster_file(path, nullptr));
}

Boolean remove_vector_layer(const char *layer, const char *group, char *path, layer_headers *h,
                            int32_t code) {
  struct stat st;
  if (stat(path, &st) != 0) {
    if (errno == ENOENT) {
      if (!catalogue::missing_headers_quiet())
        hint(5, "Vector layer %s header file %s does not exist. Removing layer anyways", layer,
             path);
      return remove_lone_record(layer, group, path, code);
    }
    pg_clear_error();
    return report_failure(111, path, FUNCTION, 2);
  }
  if (not_a_file("Vector", layer, path, st))
    return name_files_kept(layer, group, path, code, true, not_a_file_why(path));
  if (st.st_size == 0) {
    hint(4, "Empty vector header file %s encountered. Possible leftover files.", path);
    return remove_lone_header(layer, group, path, code, true);
  }
  // A vector header that cannot be read is not removed.
  if (!read_vector_header(path, &h->v)) return False;

  // The companion raster of a basin layer, looked at before anything goes.
  std::string companion;
  header_state companion_state = header_state::missing;
  const bool basin =
      h->v.created_by_module != nullptr && strcmp(h->v.created_by_module, "QUENDA") == 0;
  // A basin layer's record of its flow codes is named after the header, by
  // no header field: left behind, it would be a file of no layer.
  std::string record = basin ? std::string(path) + BASIN_CODES_RECORD_SUFFIX : "";
  if (basin) {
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
      if (companion_state == header_state::not_a_file) companion.clear();
    }
  }

  std::string own_header = path;
  {
    std::vector<char **> fields = removed_fields(&h->v);
    if (companion_state == header_state::read)
      for (char **field : removed_fields(&h->companion)) fields.push_back(field);
    link_of_own_header_.clear();
    if (!keep_files_of_other_layers(code, fields, {&own_header, &companion}, true)) return False;
    // A companion that is another layer's header stays with all it names,
    // and a header that is another layer's with the record named after it.
    if (companion.empty()) companion_state = header_state::missing;
    if (own_header.empty()) record.clear();
  }
  keep_files_outside(path, removed_fields(&h->v));
  if (companion_state == header_state::read)
    keep_files_outside(companion.c_str(), removed_fields(&h->companion));
  // As for a raster: the companion raster, then the tables, then the vector
  // header's files and the header last, so that a removal killed halfway
  // leaves a header naming all that is left (the companion raster's own
  // attribute table is not released here).
  // What a save or a record of the basin layer's codes staged beside these
  // files, cleared once they are gone.
  std::vector<std::string> staged_beside;
  if (basin) {
    const char *const files[] = {path,
                                 companion.c_str(),
                                 h->v.object_file_pathname,
                                 h->v.string_file_pathname,
                                 h->companion.data_file_pathname,
                                 h->companion.compression_file};
    for (const char *file : files)
      if (file != nullptr && file[0] != '\0') staged_beside.push_back(file);
  }
  {
    std::vector<char **> fields = removed_fields(&h->v);
    if (companion_state == header_state::read)
      for (char **field : removed_fields(&h->companion)) fields.push_back(field);
    if (!settle_journals(own_header.empty() ? nullptr : path, fields) ||
        (!companion.empty() && !settle_journals(companion.c_str(), {})))
      return False;
  }
  if (!mark_not_valid(group, code)) return False;
  if (!remove_record(record, code)) return False;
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
  // A header that another layer holds stays; the files it names go.
  if (!catalogue::protect_header_tables(0, 1, nullptr, &h->v, code) ||
      !remove_vector_file(own_header.empty() ? nullptr : path, &h->v) ||
      (own_header.empty() && !unlink_link(layer, path)))
    return False;
  if (basin && !own_header.empty()) side_files::clear_basin_side_files(path, staged_beside, code);
  return True;
}

Boolean remove_looked_up(char *layer, char *type, char *table, int32_t code, bool locked);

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
  return remove_looked_up(layer, type, table, code, true);
}

Boolean remove_layer_01(char *layer, char *type, char *table, int32_t code) {
  return remove_looked_up(layer, type, table, code, false);
}

namespace {

// remove_layer_01, the layer's lock taken here unless `locked` says that
// the caller holds it.
Boolean remove_looked_up(char *layer, char *type, char *table, int32_t code, bool locked) {
  layer_headers h;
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

  // Whoever calls, the files go under the catalogue's lock.
  layer_change_lock lock;
  if (!locked && !lock.take(FUNCTION, layer)) return False;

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

}  // namespace
