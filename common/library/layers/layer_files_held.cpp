// The files of a layer that another catalogued layer holds too: named by its
// header, or its header itself.
#include "layer_files_held.h"

#include <strings.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "catalogue_internal.h"
#include "cpublic.h"
#include "pg_access.h"
#include "raster_internal.h"
#include "rename_journal.h"
#include "test_hook_pause.h"
#include "vector_records_internal.h"

namespace layer_files {

namespace {

// Test builds only: a pause between the guard's look and the operation's
// first change, so that a test can start a second operation in it.
Boolean pause_after_guard(void) {
#ifdef ORVEN_TEST_HOOKS
  const char *seconds = getenv("ORVEN_TEST_PAUSE_AFTER_GUARD");
  if (seconds != nullptr && atoi(seconds) > 0) {
    printf("Layer guard: pausing %d s\n", atoi(seconds));
    fflush(stdout);
    test_hook_pause(static_cast<unsigned>(atoi(seconds)));
  }
#endif
  return True;
}

// A file on disk by its identity, so that two spellings of one path meet.
struct file_identity {
  dev_t device;
  ino_t inode;
  bool operator==(const file_identity &other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator<(const file_identity &other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
};

bool names_a_file(const char *path) {
  return path != nullptr && path[0] != '\0' && strcasecmp(path, catalogue::NOT_APPLICABLE) != 0;
}

// How a name that another layer's header gives is taken.  The guard holds
// a file by a name only where the layer's own reads open that very name:
// a full path, within the longest name they hold (a longer one is cut or
// refused), with no control character (a carriage return left by a CR LF
// line end, a tab) that one reading keeps and another drops.  Any other
// name may name any file: a relative one opens against whatever directory
// its reader works in, and a link there may lead anywhere.
enum class naming { nothing, file, any };

bool plain_text(const char *text) {
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c != '\0'; ++c)
    if (*c < 0x20 || *c == 0x7f) return false;
  return true;
}

// `exact`: "Not applicable" names nothing only as written (a basin layer's
// companion); otherwise in any letter case, as the layer's file sets read it.
naming naming_of(const char *value, bool exact) {
  if (value == nullptr || value[0] == '\0') return naming::nothing;
  if (exact ? strcmp(value, catalogue::NOT_APPLICABLE) == 0
            : strcasecmp(value, catalogue::NOT_APPLICABLE) == 0)
    return naming::nothing;
  if (!plain_text(value) || value[0] != '/' || strlen(value) >= ORVEN_PATH_SIZE) return naming::any;
  return naming::file;
}

// A basin layer without a companion, as the basin layer's own open reads it.
bool companion_absent(const char *value) {
  return value == nullptr || value[0] == '\0' || strcmp(value, catalogue::NOT_APPLICABLE) == 0;
}

bool identity_of(const char *path, file_identity *id) {
  struct stat st;
  if (!names_a_file(path) || stat(path, &st) != 0) return false;
  *id = {st.st_dev, st.st_ino};
  return true;
}

// The files that a header names and an operation may move, rewrite or
// delete: the theme, projection, attribute and drawing files (which a copy
// keeps naming its source's, and a restore under a new name the archived
// layer's), and the data, compression and histogram files, arc, object and
// string files.
void named_files_of(const raster_header &r, std::vector<std::string> *files) {
  for (const char *file : {r.theme_file, r.projection_file, r.data_file_pathname,
                           r.compression_file, r.histogram_file})
    if (file != nullptr) files->push_back(file);
}
// A point layer's string record names the columns of its points' table
// ("x_axis_field lon y_axis_field lat"), no file, unless a hand edit made
// it a full path.
void named_files_of(const vector_header &v, std::vector<std::string> *files) {
  char *strings = v.string_file_pathname;
  if (v.object_type == VECTOR_POINT && strings != nullptr && strings[0] != '/') strings = nullptr;
  for (const char *file :
       {v.arc_attribute_file, v.object_attribute_file, v.projection_file, v.drawing_attributes_file,
        v.arc_file_pathname, v.object_file_pathname, strings})
    if (file != nullptr) files->push_back(file);
}

// Header files are small; a larger one is not a header the guard can know.
const off_t LARGEST_HEADER = 1 << 20;

// The journal of a rename pending on a layer: its files and its headers
// (rename_journal::pending_files), false when there is none.
using pending_rename =
    std::function<bool(std::vector<std::string> *files, std::vector<std::string> *headers)>;

// A row of the catalogue: a layer, its header and its product identifier.
struct catalogued_layer {
  std::string name, header;
  int32_t product = -1;
  bool raster = false;
};

// The look of one operation at the other layers: the files it would change
// by identity, and for each the first other layer found holding it.  Every
// header is opened once, and the file it names looked at once whatever
// number of headers name it.
class other_layers_look {
 public:
  other_layers_look(const std::vector<std::pair<size_t, file_identity>> &candidates,
                    std::vector<held> *found, const std::vector<catalogued_layer> &catalogue,
                    int32_t operated)
      : candidates_(candidates),
        found_(found),
        taken_(candidates.size(), false),
        catalogue_(catalogue),
        operated_(operated) {}

  bool all_found() const { return found_->size() == candidates_.size(); }

  // What one other layer holds: its header, the files it names, and for a
  // basin layer its companion raster header and the files that one names.
  // A layer whose header does not read because a rename of it is pending
  // (killed, or its undo stopped by the disk) holds every file its journal
  // names and what the headers among them name; only when none of those
  // reads either may it name any file.
  void layer(const std::string &name, int32_t product, const std::string &header, bool raster,
             const pending_rename &pending) {
    if (!names_a_file(header.c_str())) return;
    std::vector<std::string> files;
    const reading read = header_files(name, product, header, raster, &files);
    if (read == reading::all_held) return;
    if (read == reading::any &&
        !pending_rename_files(name, product, header, raster, pending, &files))
      return unread(name, product, header);
    file_identity id = {0, 0};
    for (const std::string &file : files)
      if (named_file(file.c_str(), &id)) hold(id, name, product, false);
  }

  // A layer the system registered and has not yet made valid, with nothing
  // at its header's name: a writer's layer before its header is written (or
  // one that ended then, which the leftovers cleaner clears).  It names no
  // file yet but those its catalogue row gives (the data file; the arc,
  // object and string files and a basin layer's companion raster header)
  // and those the system derives from its header's name: those are held,
  // as by a header that cannot be read, and the other layers' files go on.
  // A valid layer's header that is not there is no such layer: it may have
  // named any file, and comes back with its disk.
  void not_yet_written(const std::string &group, bool raster, const std::string &name,
                       int32_t product, const std::string &header) {
    std::vector<std::string> files;
    std::string path = header;
    for (signed char option = 1; option <= 7; ++option) {
      char *derived = nullptr;
      if (file_name(option, &path[0], &derived) && derived != nullptr) files.push_back(derived);
      free(derived);
    }
    pg_params params;
    params.text(name.c_str());
    pg_result_ptr row;
    const std::string sql =
        "select " +
        std::string(raster ? "data_file_pathname"
                           : "modify_comment , arc_file_pathname , obj_file_pathname , "
                             "str_file_pathname") +
        " from " + group + " where gis_layer = $1 ";
    if (!pg_exec(sql.c_str(), &params, &row)) {
      pg_clear_error();
      return unread(name, product, header);
    }
    std::string companion;
    for (int i = 0; i < PQntuples(row.get()); ++i)
      for (int f = 0; f < PQnfields(row.get()); ++f) {
        std::string file = catalogue::text_value(row.get(), i, f);
        file.resize(file.find_last_not_of(" \t") + 1);
        if (!raster && f == 0)
          companion = file;
        else
          files.push_back(file);
      }
    if (!companion.empty() && naming_of(companion.c_str(), true) == naming::file &&
        !companion_of(name, product, header, companion))
      return;
    file_identity id;
    for (const std::string &file : files)
      if (naming_of(file.c_str(), false) == naming::file && named_file(file.c_str(), &id))
        hold(id, name, product, false, header);
  }

 private:
  // What a header gave: the files in *files; a header that does not read
  // or names a file in a way that may lead elsewhere (it may name any
  // file); or a companion that does not read, which has held every file.
  enum class reading { files, any, all_held };

  // A header of the layer, held, and in *files the names it gives as the
  // layer's own reads open them (a header seen before names what it named
  // then).
  reading header_files(const std::string &name, int32_t product, const std::string &header,
                       bool raster, std::vector<std::string> *files) {
    layer_headers other;
    file_identity id = {0, 0};
    const int descriptor = open_header(header, &id);
    if (descriptor < 0) return reading::any;
    if (!first_time(id)) {
      close(descriptor);
      return reading::files;
    }
    hold(id, name, product, true, std::string(), false, header);
    std::string path = header;
    bool nul = false;
    if (raster ? raster_internal::read_raster_header_at(descriptor, &path[0], &other.r, &nul)
               : read_vector_header_at(descriptor, path.c_str(), &other.v, &nul)) {
      if (nul) return reading::any;
    } else if (!names_of_refused(header, id, raster, &other)) {
      return reading::any;
    }
    std::vector<std::string> named;
    if (raster) named_files_of(other.r, &named);
    if (!raster) {
      named_files_of(other.v, &named);
      // Which layer is a basin layer, and where its companion lies, is read
      // as strictly as the names themselves.
      const char *module = other.v.created_by_module;
      const char *comment = other.v.last_modified_by_module_comment;
      if (module != nullptr && !plain_text(module)) return reading::any;
      if (module != nullptr && strcmp(module, "QUENDA") == 0 && !companion_absent(comment)) {
        if (naming_of(comment, true) != naming::file) return reading::any;
        if (!companion_of(name, product, header, comment)) return reading::all_held;
      }
    }
    for (const std::string &file : named) {
      const naming how = naming_of(file.c_str(), false);
      if (how == naming::any) return reading::any;
      if (how == naming::file) files->push_back(file);
    }
    return reading::files;
  }
  // The files of a rename pending on the layer: every file its journal
  // names, and what each of its headers that reads names; false when it
  // has no journal or none of those headers reads.
  bool pending_rename_files(const std::string &name, int32_t product, const std::string &header,
                            bool raster, const pending_rename &pending,
                            std::vector<std::string> *files) {
    std::vector<std::string> named, headers;
    if (!pending || !pending(&named, &headers)) return false;
    bool read = false;
    for (const std::string &other : headers) {
      if (other == header) continue;
      const reading got = header_files(name, product, other, raster, files);
      if (got == reading::all_held) return true;
      if (got == reading::files) read = true;
    }
    if (!read) return false;
    for (const std::string &file : named)
      if (naming_of(file.c_str(), false) == naming::file) files->push_back(file);
    return true;
  }
  // A basin layer's companion raster header: held, with the files it
  // names, by the layer `name` (product `product`, header `header`) whose
  // companion line names it.  A companion that another catalogued basin
  // layer made (its mark) and names, or that is another layer's own header,
  // is that layer's: this one's claim holds nothing.  One with no mark that
  // proves this layer its maker is held as unproven (the files it names as
  // named): either layer may be the one to mend.  One that does not read at all (not there, a link
  // to nothing or in a loop, no regular file, emptied ...) may name anything, as a main header may:
  // false then, every file held.
  bool companion_of(const std::string &name, int32_t product, const std::string &header,
                    const std::string &companion) {
    file_identity id = {0, 0};
    const int descriptor = open_header(companion, &id);
    if (descriptor != -2 && header_of_another(id, product)) {
      if (descriptor >= 0) close(descriptor);
      return true;
    }
    if (descriptor == -1) hold(id, name, product, true, std::string(), false, companion);
    if (descriptor < 0) {
      unread(name, product, companion);
      return false;
    }
    layer_headers other;
    std::string path = companion;
    bool nul = false;
    bool read =
        raster_internal::read_raster_header_at(descriptor, &path[0], &other.companion, &nul);
    if (read && nul) read = false;
    if (!read && !nul) {
      layer_headers refused;
      read = names_of_refused(companion, id, true, &refused);
      if (read) std::swap(other.companion, refused.r);
    }
    if (!read) {
      if (first_time(id)) hold(id, name, product, true, std::string(), false, companion);
      unread(name, product, companion);
      return false;
    }
    const int64_t mark = companion_marked_product(other.companion.last_modified_by_module_comment);
    if (mark >= 0 && mark != product && owned_by(mark, id)) return true;
    const bool unproven = mark != product;
    if (!first_time(id)) return true;
    const std::string claimant = unproven ? header : std::string();
    hold(id, name, product, true, claimant, unproven, companion);
    std::vector<std::string> files;
    named_files_of(other.companion, &files);
    for (const std::string &file : files) {
      const naming how = naming_of(file.c_str(), false);
      if (how == naming::any) {
        unread(name, product, companion);
        return false;
      }
      file_identity named_id = {0, 0};
      if (how == naming::file && named_file(file.c_str(), &named_id))
        hold(named_id, name, product, false);
    }
    return true;
  }
  // Whether `id` is the header of a catalogued layer other than `product`
  // (the catalogue says whose it is, whatever a companion line claims).
  // Only a header the catalogue proves: one whose name leads to it with no
  // link and that has no second name (proven_header).
  bool header_of_another(const file_identity &id, int32_t product) {
    if (!headers_known_) {
      headers_known_ = true;
      for (const catalogued_layer &c : catalogue_) {
        file_identity header = {0, 0};
        if (proven_header(c.header, &header)) catalogued_headers_.emplace(header, c.product);
      }
    }
    auto range = catalogued_headers_.equal_range(id);
    for (auto i = range.first; i != range.second; ++i)
      if (i->second != product) return true;
    return false;
  }
  // A catalogued header that its row proves its layer's: a regular file at
  // the name itself (no symbolic link) with no other hard name.  A header
  // that is a link, or a second name of a file, may be another layer's
  // file: its row proves nothing about that file.
  static bool proven_header(const std::string &path, file_identity *id) {
    struct stat st;
    if (!names_a_file(path.c_str()) || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1)
      return false;
    *id = {st.st_dev, st.st_ino};
    return true;
  }

  // Who a file is proven to belong to, whatever other lines name it: the
  // layer whose catalogued header it is (proven_header), or the basin
  // layer whose companion line names a companion raster header carrying
  // that layer's mark, the companion and the files it names at the names
  // the system gives them beside it (its data, compression and histogram
  // files).  Two proofs for one file prove nothing.
  struct owner {
    size_t row = 0;
    bool header = false;
    std::string path;
    bool contested = false;
  };
  const owner *proven_owner(const file_identity &id) {
    if (!owners_known_) {
      owners_known_ = true;
      for (size_t i = 0; i < catalogue_.size(); ++i) prove(i);
    }
    auto found = owners_.find(id);
    return found == owners_.end() || found->second.contested ? nullptr : &found->second;
  }
  void proven(const file_identity &id, size_t row, bool header, const std::string &path) {
    auto found = owners_.find(id);
    if (found == owners_.end()) {
      owner o;
      o.row = row;
      o.header = header;
      o.path = path;
      owners_.emplace(id, o);
    } else if (catalogue_[found->second.row].product != catalogue_[row].product) {
      found->second.contested = true;
    }
  }
  void prove(size_t row) {
    const catalogued_layer &c = catalogue_[row];
    file_identity id = {0, 0};
    if (proven_header(c.header, &id)) proven(id, row, true, c.header);
    if (c.raster || !names_a_file(c.header.c_str())) return;
    // Read through descriptors the guard opened itself: a header that is
    // no regular file (a fifo) is never waited on.
    layer_headers basin;
    file_identity header_id = {0, 0};
    const int descriptor = open_header(c.header, &header_id);
    if (descriptor < 0 || !read_vector_header_at(descriptor, c.header.c_str(), &basin.v)) return;
    const char *module = basin.v.created_by_module;
    const char *companion = basin.v.last_modified_by_module_comment;
    if (module == nullptr || strcmp(module, "QUENDA") != 0 ||
        naming_of(companion, true) != naming::file)
      return;
    std::string raster = companion;
    file_identity companion_id = {0, 0};
    const int raster_descriptor = open_header(raster, &companion_id);
    if (raster_descriptor < 0 ||
        !raster_internal::read_raster_header_at(raster_descriptor, &raster[0], &basin.companion))
      return;
    if (companion_marked_product(basin.companion.last_modified_by_module_comment) != c.product)
      return;
    proven(companion_id, row, true, raster);
    std::vector<std::string> named;
    named_files_of(basin.companion, &named);
    for (signed char option = 1; option <= 3; ++option) {
      char *derived = nullptr;
      std::string at = raster;
      if (!file_name(option, &at[0], &derived) || derived == nullptr) {
        free(derived);
        continue;
      }
      const std::string given = derived;
      free(derived);
      file_identity derived_id = {0, 0};
      if (std::find(named.begin(), named.end(), given) != named.end() &&
          identity_of(given.c_str(), &derived_id))
        proven(derived_id, row, false, given);
    }
  }
  // Whether basin layer `product` is catalogued and its own companion line
  // names the companion `id`: the layer the mark names made it and holds it.
  bool owned_by(int64_t product, const file_identity &id) {
    for (const catalogued_layer &c : catalogue_) {
      if (c.product != product || c.raster || !names_a_file(c.header.c_str())) continue;
      layer_headers owner;
      file_identity header_id = {0, 0};
      const int descriptor = open_header(c.header, &header_id);
      if (descriptor < 0 || !read_vector_header_at(descriptor, c.header.c_str(), &owner.v))
        return false;
      const char *module = owner.v.created_by_module;
      const char *comment = owner.v.last_modified_by_module_comment;
      file_identity named = {0, 0};
      return module != nullptr && strcmp(module, "QUENDA") == 0 &&
             naming_of(comment, true) == naming::file && identity_of(comment, &named) &&
             named == id;
    }
    return false;
  }
  // The file-name records of a header the reader refuses for a value (a row
  // count that is no number), read as the reader reads them: one bad value
  // hides none of them.  Only where the reader reads every line (every
  // record located, the format version taken, no carriage return, no NUL)
  // and the file is still the one first opened: a header emptied, cut
  // short, in binary, in CR LF or UTF-16, behind a byte-order mark, with a
  // key in another letter case or replaced meanwhile may name anything.
  static bool names_of_refused(const std::string &header, const file_identity &first, bool raster,
                               layer_headers *into) {
    file_identity again = {0, 0};
    const int descriptor = open_header(header, &again);
    if (descriptor < 0) return false;
    struct stat st;
    if (!(again == first) || fstat(descriptor, &st) != 0 || st.st_size > LARGEST_HEADER) {
      close(descriptor);
      return false;
    }
    std::string path = header;
    return raster ? raster_internal::read_raster_header_names_at(descriptor, &path[0], &into->r)
                  : read_vector_header_names_at(descriptor, path.c_str(), &into->v);
  }
  // A header that cannot be read at all may name any file: it holds all
  // that no readable header holds, but for the files proven another
  // layer's (proven_owner): what it may name decides only for its own layer.
  void unread(const std::string &layer, int32_t product, const std::string &header) {
    for (size_t i = 0; i < candidates_.size(); ++i)
      if (!taken_[i] && !taken_by_owner(i, product)) {
        taken_[i] = true;
        found_->push_back(held_as(candidates_[i].first, layer, false, true, header));
      }
  }
  // A candidate proven another layer's than `product`, the claimant's: the
  // operated layer's own stays free of the claim; a third layer's is held
  // by that layer, as its own look would hold it.  True when the claim
  // decides nothing for the candidate.
  bool taken_by_owner(size_t i, int32_t product) {
    const owner *o = proven_owner(candidates_[i].second);
    if (o == nullptr) return false;
    const catalogued_layer &c = catalogue_[o->row];
    if (c.product == product) return false;
    if (c.product != operated_) {
      taken_[i] = true;
      found_->push_back(
          held_as(candidates_[i].first, c.name, o->header, false, std::string(), false, o->path));
    }
    return true;
  }
  static held held_as(size_t index, const std::string &layer, bool header, bool unread,
                      const std::string &header_path, bool unproven = false,
                      const std::string &owner_path = std::string()) {
    held h;
    h.index = index;
    h.layer = layer;
    h.header = header;
    h.unread = unread;
    h.header_path = header_path;
    h.unproven = unproven;
    h.owner_path = owner_path;
    return h;
  }
  // A header opened for reading (-1 when it is there but no regular file
  // that opens, -2 when it is not there), its identity in *id.
  static int open_header(const std::string &path, file_identity *id) {
    if (!names_a_file(path.c_str())) return -2;
    const int descriptor = open_regular_file(path.c_str());
    struct stat st;
    if (descriptor >= 0 && fstat(descriptor, &st) == 0) {
      *id = {st.st_dev, st.st_ino};
      return descriptor;
    }
    if (descriptor >= 0) close(descriptor);
    return identity_of(path.c_str(), id) ? -1 : -2;
  }
  // A header read once: two layers (or a layer and a basin layer's
  // companion) naming one header name the same files.
  bool first_time(const file_identity &id) { return headers_seen_.insert(id).second; }
  // A named file's identity, each spelling looked at once.
  bool named_file(const char *path, file_identity *id) {
    if (!names_a_file(path)) return false;
    auto known = named_.find(path);
    if (known == named_.end())
      known = named_.emplace(path, std::make_pair(identity_of(path, id), *id)).first;
    *id = known->second.second;
    return known->second.first;
  }
  // `header_path`: the layer's header, which cannot be read (the file is
  // held as one it may name), or, `unproven`, whose companion line names
  // the file with nothing to prove it.  `path`: the holder's own name of a
  // header it holds.  A file proven another layer's is not the claimant's.
  void hold(const file_identity &id, const std::string &layer, int32_t product, bool header,
            const std::string &header_path = std::string(), bool unproven = false,
            const std::string &path = std::string()) {
    for (size_t i = 0; i < candidates_.size(); ++i)
      if (!taken_[i] && candidates_[i].second == id && !taken_by_owner(i, product)) {
        taken_[i] = true;
        found_->push_back(held_as(candidates_[i].first, layer, header,
                                  !header_path.empty() && !unproven, header_path, unproven, path));
      }
  }

  const std::vector<std::pair<size_t, file_identity>> &candidates_;
  std::vector<held> *found_;
  std::vector<bool> taken_;
  std::set<file_identity> headers_seen_;
  std::map<std::string, std::pair<bool, file_identity>> named_;
  const std::vector<catalogued_layer> &catalogue_;
  const int32_t operated_;
  bool headers_known_ = false;
  std::multimap<file_identity, int32_t> catalogued_headers_;
  bool owners_known_ = false;
  std::map<file_identity, owner> owners_;
};

// One catalogued layer's row, as the look takes it.
struct catalogue_row {
  catalogued_layer layer;
  size_t group = 0;
  bool not_valid = false;  // status 0
};

// Every catalogued layer's row, group by group (their tables' names in
// *groups); 0 after a report.
Boolean read_catalogue(std::vector<std::string> *groups, std::vector<catalogue_row> *rows,
                       const char *function) {
  pg_result_ptr found_groups;
  if (!pg_exec("select tabname , type from table_descriptions", nullptr, &found_groups))
    return catalogue::report_statement(506, "table_descriptions", function, 0);
  for (int g = 0; g < PQntuples(found_groups.get()); ++g) {
    std::string group = catalogue::text_value(found_groups.get(), g, 0);
    group.resize(group.find_last_not_of(" \t") + 1);
    const bool raster_group = strcasecmp(catalogue::text_value(found_groups.get(), g, 1), "r") == 0;
    if (!pg_identifier(group.c_str(), 0)) continue;
    const std::string sql =
        "select g.gis_layer , g.header_pathname , g.product_id , p.status from " + group +
        " g left join product p on p.product_id = g.product_id ";
    pg_result_ptr found;
    if (!pg_exec(sql.c_str(), nullptr, &found))
      return catalogue::report_statement(506, group.c_str(), function, 0);
    groups->push_back(group);
    for (int i = 0; i < PQntuples(found.get()); ++i) {
      catalogue_row row;
      row.layer.name = catalogue::text_value(found.get(), i, 0);
      row.layer.header = catalogue::text_value(found.get(), i, 1);
      row.layer.product = atoi(catalogue::text_value(found.get(), i, 2));
      row.layer.raster = raster_group;
      row.group = groups->size() - 1;
      row.not_valid = strcmp(catalogue::text_value(found.get(), i, 3), "0") == 0;
      rows->push_back(row);
    }
  }
  return True;
}

// Every catalogued layer other than product_id, through a look, until each
// candidate is found held.
Boolean look_at_other_layers(int32_t product_id,
                             const std::vector<std::pair<size_t, file_identity>> &candidates,
                             std::vector<held> *found_held, const char *function) {
  std::vector<std::string> groups;
  std::vector<catalogue_row> rows;
  if (!read_catalogue(&groups, &rows, function)) return False;
  // Headers that do not read are passed over without a report.
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  std::vector<catalogued_layer> layers;
  for (const catalogue_row &row : rows) layers.push_back(row.layer);
  other_layers_look look(candidates, found_held, layers, product_id);
  // Each group's code, for the journals of its layers, looked up once.
  std::vector<int32_t> codes(groups.size(), -1);
  std::vector<bool> codes_known(groups.size(), false);
  for (const catalogue_row &row : rows) {
    if (look.all_found()) break;
    if (row.layer.product == product_id) continue;
    const std::string &header = row.layer.header;
    const int32_t other = row.layer.product;
    const size_t g = row.group;
    auto pending = [&](std::vector<std::string> *files, std::vector<std::string> *headers) {
      if (!codes_known[g] && !get_table_info(groups[g].c_str(), nullptr, &codes[g], nullptr))
        codes[g] = -1;
      codes_known[g] = true;
      return codes[g] != -1 &&
             rename_journal::pending_files(codes[g], other, header, files, headers);
    };
    struct stat st;
    if (header.empty()) continue;
    if (row.not_valid && names_a_file(header.c_str()) && lstat(header.c_str(), &st) != 0 &&
        errno == ENOENT)
      look.not_yet_written(groups[g], row.layer.raster, row.layer.name, other, header);
    else
      look.layer(row.layer.name, other, header, row.layer.raster, pending);
  }
  user_msg.destination = destination;
  return True;
}

}  // namespace

Boolean held_by_other_layers(int32_t product_id, const std::vector<use> &uses,
                             std::vector<held> *found, const char *function) {
  found->clear();
  // Step 1: the files there are; a file that is not there is nobody's
  std::vector<std::pair<size_t, file_identity>> candidates;
  for (size_t i = 0; i < uses.size(); ++i) {
    file_identity id;
    if (!identity_of(uses[i].path, &id)) continue;
    if (!regular_or_absent(uses[i].path, "changed", function)) return False;
    candidates.push_back({i, id});
  }
  if (candidates.empty()) return pause_after_guard();

  // Step 2: every other catalogued layer's header, wherever it lies
  if (!look_at_other_layers(product_id, candidates, found, function)) return False;
  std::sort(found->begin(), found->end(),
            [](const held &a, const held &b) { return a.index < b.index; });
#ifdef ORVEN_LAYER_GUARD_OFF
  // A test build that shows what the guard's tests catch without it.
  found->clear();
#endif
  return pause_after_guard();
}

Boolean regular_or_absent(const char *path, const char *undone, const char *function) {
  struct stat st;
  if (!names_a_file(path) || stat(path, &st) != 0 || S_ISREG(st.st_mode)) return True;
#ifdef ORVEN_LAYER_GUARD_OFF
  return True;
#endif
  return report_failure_format(-1, function, 0, "File %s is %s, not a regular file; nothing is %s",
                               path, file_kind_text(st.st_mode), undone);
}

namespace {
const char COMPANION_MARK[] = "Basin raster of GIS layer product ";
}  // namespace

std::string companion_mark(int32_t product_id) {
  return COMPANION_MARK + std::to_string(product_id);
}

int64_t companion_marked_product(const char *comment) {
  const size_t prefix = sizeof COMPANION_MARK - 1;
  if (comment == nullptr || strncmp(comment, COMPANION_MARK, prefix) != 0) return -1;
  const char *digits = comment + prefix;
  const size_t length = strlen(digits);
  if (length == 0 || length > 10 || strspn(digits, "0123456789") != length) return -1;
  const int64_t product = strtoll(digits, nullptr, 10);
  return product <= INT32_MAX ? product : -1;
}

Boolean refuse_held(const std::vector<use> &uses, const std::vector<held> &found,
                    const char *undone, const char *function, const char *own_header) {
  if (found.empty()) return True;
  const held &first = found.front();
  if (first.unproven) {
    const bool both = own_header != nullptr && own_header[0] != '\0';
    return report_failure_format(
        -1, function, 0,
        "File %s is claimed by GIS layer \"%s\" too: the basin raster that header %s names "
        "does not show which layer made it; nothing is %s\nSet \"Last modified by module "
        "comment:\" in file %s%s%s to that layer's own basin raster header",
        uses[first.index].path, first.layer.c_str(), first.header_path.c_str(), undone,
        first.header_path.c_str(), both ? " or in file " : "", both ? own_header : "");
  }
  if (first.unread)
    return report_failure_format(-1, function, 0,
                                 "Header %s of GIS layer \"%s\" cannot be read and may name file "
                                 "%s; nothing is %s: mend or remove GIS layer \"%s\" first",
                                 first.header_path.c_str(), first.layer.c_str(),
                                 uses[first.index].path, undone, first.layer.c_str());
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

// A compression writes the data file, the compression file beside the
// header (renamed onto whatever is there) and the header; an expansion
// writes the data file and the header and deletes the compression file.
Boolean raster_switch_leaves_other_layers(const char *layer, const char *header_path,
                                          const raster_header *h, bool compress,
                                          const char *function) {
  if (h->netcdf || (h->compressed != 0) == compress) return True;  // nothing to switch
  int32_t product_id = -1;
  if (!get_layer_code(layer, &product_id)) return False;
  std::string header = header_path;
  char *table = nullptr;
  if (compress && !file_name(2, &header[0], &table)) return False;
  const std::string table_path = table != nullptr ? table : "";
  free(table);
  std::vector<layer_files::use> uses = {{h->data_file_pathname}, {header_path}};
  uses.push_back({compress ? table_path.c_str() : h->compression_file});
  std::vector<layer_files::held> found;
  return layer_files::held_by_other_layers(product_id, uses, &found, function) &&
         layer_files::refuse_held(uses, found, compress ? "compressed" : "uncompressed", function);
}
