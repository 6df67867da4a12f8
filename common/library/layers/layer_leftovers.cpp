// Leftovers of killed layer operations, cleared under the layer's lock.
#include "layer_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive_internal.h"
#include "catalogue_internal.h"
#include "cpublic.h"
#include "layer_side_files.h"
#include "pg_access.h"
#include "rename_journal.h"

namespace layer_leftovers {

namespace {

// An environment value trimmed of blanks and tabs ("" when unset).
std::string setting(const char *variable) {
  const char *raw = getenv(variable);
  const std::string value = raw != nullptr ? raw : "";
  const size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// The scratch files a compression into a temporary raster writes beside it
// (its temporary name followed by these).
const char *const SCRATCH_SUFFIXES[] = {".cmp", ".hdr"};

// Whether a name is a temporary file of the tag, a compression's scratch
// file beside one, or the partial file an unpacking into such a file writes
// first (".<name>.<pid>.part").
bool leftover_name(const std::string &name, const std::string &tag) {
  if (temporary_file_of_owner(name.c_str(), tag.c_str())) return true;
  for (const char *scratch : SCRATCH_SUFFIXES) {
    const size_t n = strlen(scratch);
    if (name.size() > n && name.compare(name.size() - n, n, scratch) == 0 &&
        temporary_file_of_owner(name.substr(0, name.size() - n).c_str(), tag.c_str()))
      return true;
  }
  const std::string suffix = ".part";
  if (name.size() < 1 + suffix.size() || name[0] != '.' ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string inner = name.substr(1, name.size() - 1 - suffix.size());
  const size_t dot = inner.rfind('.');
  if (dot == std::string::npos || dot + 1 == inner.size() ||
      inner.find_first_not_of("0123456789", dot + 1) != std::string::npos)
    return false;
  return temporary_file_of_owner(inner.substr(0, dot).c_str(), tag.c_str());
}

// The names in `directory` that `leftover` accepts.
std::vector<std::string> names_in(const std::string &directory,
                                  const std::function<bool(const std::string &)> &leftover) {
  std::vector<std::string> names;
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (struct dirent *entry = readdir(dir))
    if (leftover(std::string(entry->d_name))) names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

// The hexadecimal digits `from`..`from + 7` of a tag as a number.
uint32_t tag_part(const std::string &tag, size_t from) {
  return static_cast<uint32_t>(strtoul(tag.substr(from, 8).c_str(), nullptr, 16));
}

// Whether files of the legacy form of `tag` may go: the lock it names
// (its two halves, in whichever database) is held by no session of another
// database of the cluster.  The caller holds it in its own, so no live
// writer of its catalogue makes them; a writer of an older release in
// another database that shares the directory would hold it there.
bool legacy_free(const std::string &tag) {
  if (tag.size() != 24) return false;
  const std::string kind = std::to_string(tag_part(tag, 0)), key = std::to_string(tag_part(tag, 8));
  pg_params params;
  params.text_exact(kind.c_str(), kind.size());
  params.text_exact(key.c_str(), key.size());
  pg_result_ptr result;
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;  // a server that cannot tell keeps them
  const bool free = pg_exec(
                        "select count ( * ) from pg_locks where locktype = 'advisory' and "
                        "granted and objsubid = 2 and classid = $1 :: oid and objid = $2 :: "
                        "oid and database <> ( select oid from pg_database where datname = "
                        "current_database ( ) )",
                        &params, &result) &&
                    strcmp(catalogue::text_value(result.get(), 0, 0), "0") == 0;
  user_msg.destination = destination;
  pg_clear_error();
  return free;
}

// The tags whose files the holder of `tag`'s lock clears: its own, and
// its legacy form where that is free.
std::vector<std::string> clearing_tags(const std::string &tag) {
  std::vector<std::string> tags = {tag};
  if (legacy_free(tag)) tags.push_back(legacy_tag(tag));
  return tags;
}

// Removes, in `directory`, the temporary files of the tag, each only where
// it is a regular file that no other layer holds: `product_id` is the layer
// of the tag, -1 when none is catalogued.  Their name and tag, with the
// lock the caller holds, prove them a killed writer's; their content is
// not read, so one of any size goes (side_files::clear_named).
void clear_directory(const std::string &directory, const std::string &tag, int32_t product_id) {
  if (directory.empty()) return;
  for (const std::string &owner : clearing_tags(tag))
    for (const std::string &name :
         names_in(directory, [&](const std::string &n) { return leftover_name(n, owner); }))
      side_files::clear_named(directory + "/" + name, product_id);
}

// The partial files of a basin layer's record of flow codes that a killed
// writer left beside the header ("<header>.codes.<pid>.part").
void clear_record_parts(const std::string &header, int32_t product_id) {
  side_files::clear_parts(header + BASIN_CODES_RECORD_SUFFIX, side_files::codes_part_text,
                          product_id);
}

// The archive root setting without a final slash ("" when unset).
std::string archive_root() {
  std::string root = setting("ORVEN_ARCHIVE");
  if (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

// The product id an unlogged mark holds, -1 when the file is not a mark
// (missing, not a regular file, or not one decimal number and a line end).
int64_t mark_product_id(const std::string &mark) {
  struct stat st;
  if (lstat(mark.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 24) return -1;
  FILE *file = fopen(mark.c_str(), "r");
  if (file == nullptr) return -1;
  char text[32] = "";
  const size_t got = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[got] = '\0';
  char *end = nullptr;
  errno = 0;
  const long long id = strtoll(text, &end, 10);
  if (errno != 0 || end == text || strcmp(end, "\n") != 0 || id < 0 || id > INT32_MAX) return -1;
  return id;
}

// Whether a "product" line names `layer` as its third field.
bool product_names(const std::string &line, const char *layer) {
  size_t start = 0;
  for (int field = 0; field < 2; ++field) {
    start = line.find('|', start);
    if (start == std::string::npos) return false;
    ++start;
  }
  const size_t end = line.find('|', start);
  return end != std::string::npos && line.compare(start, end - start, layer) == 0;
}

// Removes the archive work directories of the tag under `root`.
void clear_archive_work_of(const std::string &root, const std::string &tag) {
  const std::string prefix = ".archive." + tag + ".";
  for (const std::string &name : names_with_digits(root, prefix, 0)) {
    // A run makes a directory there; anything else (a file another layer's
    // header may name, a fifo, a link) is no run's and stays, named.
    const std::string path = root + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      side_files::kept(path, std::string("it is ") + file_kind_text(st.st_mode) +
                                 ", not a directory this system made");
      continue;
    }
    archive::run_directory stale;
    stale.clear_stale(path);
  }
}

// Removes the archive work directories of the tag (and of its legacy form
// where that is free) under the root.
void clear_archive_work(const std::string &tag) {
  const std::string root = archive_root();
  if (root.empty()) return;
  for (const std::string &owner : clearing_tags(tag)) clear_archive_work_of(root, owner);
}

// The layer's header path and whether it is a valid raster; "" when the
// layer is not catalogued or its group row cannot be read.  Its product id
// (-1 when not catalogued) and whether it is valid.
std::string header_of(const char *layer, bool *valid_raster, int32_t *id_found, bool *valid) {
  *valid_raster = false;
  *id_found = -1;
  *valid = false;
  char type[17] = "", table[19] = "", header[ORVEN_PATH_SIZE] = "";
  int32_t product_id = -1;
  int16_t status = 0;
  // A lookup that fails leaves nothing to clear; it is not this step's to
  // report.
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  bool found =
      get_layer_info(layer, &product_id, type, table, nullptr, nullptr, nullptr, &status) &&
      product_id >= 0;
  if (found) {
    std::string name = layer;
    found = get_GIS_file_01(&name[0], table, product_id, header);
  }
  user_msg.destination = destination;
  if (product_id < 0) return "";
  *id_found = product_id;
  *valid = status == 1;
  if (!found || header[0] == '\0') return "";
  catalogue::trim(type);
  *valid_raster =
      status == 1 && (strcasecmp(type, "raster") == 0 || strcasecmp(type, "raster tile") == 0);
  return header;
}

// The compression table an interrupted compression of the layer left at
// its table's name: the layer's own header (its product identifier the
// layer's) names it, and it has the one size a table of this raster has (an
// offset for each row and one past the last).  Judged so, by identity and
// size, not by reading it, it goes at any size; a file of any other size
// there is no table of this raster and stays, named.
void clear_compression_table(const char *layer, const std::string &table, const raster_header &h,
                             int32_t product_id) {
  struct stat st;
  if (lstat(table.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    side_files::clear_named(table, product_id);  // nothing, or a note of what stands there
    return;
  }
  const double table_size = 4.0 * (static_cast<double>(h.number_of_rows) + 1);
  if (static_cast<int64_t>(h.product_code) != product_id)
    side_files::kept(table, "the header naming it has product identifier " +
                                std::to_string(h.product_code) + ", not that of GIS layer \"" +
                                layer + "\"");
  else if (static_cast<double>(st.st_size) != table_size)
    side_files::kept(table, "it is no compression table of its raster (" +
                                std::to_string(static_cast<long long>(st.st_size)) +
                                " bytes, not " +
                                std::to_string(static_cast<long long>(table_size)) + ")");
  else
    side_files::clear_named(table, product_id);
}

// A compression killed after its header said compressed, or an expansion
// killed after its plain data were in place, leaves a header that says
// compressed over data of the plain size (which read as the plain raster);
// the compression table it names is there or not.  The header says plain
// again and the table it names beside it goes, so that a compression run
// again compresses and a copy finds every file its header names.
void repair_compression(const char *layer, std::string header_path, int32_t product_id) {
  raster_header h;
  memset(&h, 0, sizeof h);
  init_raster_header(&h);
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;  // a header that does not read is not this step's fault
  const bool read = read_raster_header(&header_path[0], &h);
  user_msg.destination = destination;
  struct stat st;
  if (!read || !h.compressed || h.netcdf || h.data_file_pathname == nullptr ||
      stat(h.data_file_pathname, &st) != 0 ||
      static_cast<double>(st.st_size) !=
          static_cast<double>(h.number_of_rows) * h.number_of_columns * h.data_bytes_per_pixel) {
    free_raster_header(&h);
    return;
  }
  char *table = h.compression_file;
  h.compressed = 0;
  h.compression_file = strdup(catalogue::NOT_APPLICABLE);
  if (h.compression_file != nullptr && write_raster_header(&header_path[0], &h)) {
    char *derived = nullptr;
    // Only the table at the name a compression gives it: a header naming a
    // file elsewhere does not make that file the layer's.  Even there it
    // goes only as a regular file that no other layer's header names.
    if (table != nullptr && file_name(2, &header_path[0], &derived) && derived != nullptr &&
        strcmp(derived, table) == 0)
      clear_compression_table(layer, table, h, product_id);
    free(derived);
    report_failure_format(0, nullptr, 0,
                          "GIS layer \"%s\" was left by an interrupted compression with a header "
                          "saying compressed over plain data: its header says plain again",
                          layer);
  }
  free(table);
  free_raster_header(&h);
}

// The layer lock of `layer` taken, and its tag, when no session (this one
// included) holds it or the writer lock of `product_id` (a writer of the
// layer that lives, or an operation of this process on it); false
// otherwise, or when the server cannot be asked.
bool writer_gone(int32_t product_id, const std::string &layer, std::string *lock_tag) {
  const std::string kind = std::string("ORVEN layer change ") + ORVEN_schema;
  pg_params params;
  params.text_exact(kind.c_str(), kind.size());
  params.text_exact(layer.c_str(), layer.size());
  params.text(ORVEN_schema);
  params.int32(product_id);
  pg_result_ptr result;
  if (!pg_exec("select count ( * ) , hashtext ( $1 ) , hashtext ( $2 ) , hashtext ( "
               "current_database ( ) ) from pg_locks where "
               "locktype = 'advisory' and granted and objsubid = 2 and database = ( select oid "
               "from pg_database where datname = current_database ( ) ) and ( ( classid = "
               "hashtext ( $1 ) :: oid and objid = hashtext ( $2 ) :: oid ) or ( classid = "
               "hashtext ( $3 ) :: oid and objid = $4 :: oid ) )",
               &params, &result) ||
      strcmp(catalogue::text_value(result.get(), 0, 0), "0") != 0)
    return false;
  *lock_tag =
      tag(catalogue::int32_value(result.get(), 0, 1), catalogue::int32_value(result.get(), 0, 2),
          catalogue::int32_value(result.get(), 0, 3));
  pg_params again;
  again.text_exact(kind.c_str(), kind.size());
  again.text_exact(layer.c_str(), layer.size());
  pg_result_ptr taken;
  return pg_exec("select pg_try_advisory_lock ( hashtext ( $1 ) , hashtext ( $2 ) )", &again,
                 &taken) &&
         strcmp(catalogue::text_value(taken.get(), 0, 0), "t") == 0;
}
void release_layer_lock(const std::string &layer) {
  const std::string kind = std::string("ORVEN layer change ") + ORVEN_schema;
  pg_params params;
  params.text_exact(kind.c_str(), kind.size());
  params.text_exact(layer.c_str(), layer.size());
  pg_exec("select pg_advisory_unlock ( hashtext ( $1 ) , hashtext ( $2 ) )", &params, nullptr);
}

// What a layer's group row says of it, read for the half-made cleaner.
struct registered_row {
  std::string header;
  std::vector<std::string> files;  // the files the writer registered (data; arc, object, string)
  int64_t rows = -1;               // a raster's rows by its extent, -1 when they do not follow
};

// The group row of a layer that a registering writer (a copy, restore,
// Save As, rasterizing) left: one row in `table`, of the kind of the
// layer's type (a raster group for "raster" and "raster tile", a vector
// group for "vector"), not valid as the writer registered it, naming a
// header.  False for anything else, or a row that cannot be read: a
// layer no such writer left, or one that cannot be judged, is its own
// operation's to mend.
bool registered_by_writer(int32_t product_id, const std::string &table, const std::string &type,
                          registered_row *row) {
  char kind[2] = "";
  int32_t code = -1;
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  const bool known = get_table_info(table.c_str(), kind, &code, nullptr) != 0;
  user_msg.destination = destination;
  if (!known) return false;
  const bool raster = strcasecmp(kind, "r") == 0;
  if (raster ? type != "raster" && type != "raster tile"
             : strcasecmp(kind, "v") != 0 || type != "vector")
    return false;
  const std::string sql =
      "select status , header_pathname , " +
      std::string(raster ? "data_file_pathname , min_y_axis_coord , max_y_axis_coord , "
                           "y_axis_resolution"
                         : "arc_file_pathname , obj_file_pathname , str_file_pathname") +
      " from " + table + " where product_id = $1 ";
  pg_params params;
  params.int32(product_id);
  pg_result_ptr result;
  if (!pg_exec(sql.c_str(), &params, &result) || PQntuples(result.get()) != 1 ||
      strcmp(catalogue::text_value(result.get(), 0, 0), "0") != 0)
    return false;
  auto text = [&](int column) {
    std::string value = catalogue::text_value(result.get(), 0, column);
    const size_t last = value.find_last_not_of(" \t");
    value.resize(last == std::string::npos ? 0 : last + 1);
    return value;
  };
  row->header = text(1);
  if (row->header.empty()) return false;
  for (int column = 2; column < (raster ? 3 : 5); ++column)
    if (!text(column).empty() && strcasecmp(text(column).c_str(), catalogue::NOT_APPLICABLE) != 0)
      row->files.push_back(text(column));
  if (raster) {
    const double low = atof(text(3).c_str()), high = atof(text(4).c_str()),
                 step = atof(text(5).c_str());
    const double rows = step > 0 ? (high - low) / step : -1;
    if (rows >= 1 && rows < 1e9 && std::fabs(rows - std::round(rows)) < 1e-6)
      row->rows = static_cast<int64_t>(std::round(rows));
  }
  return true;
}

// Whether a writer left nothing at the header's name: its directory is
// there (a registering writer makes it first; a directory that is not
// there, or that cannot be looked at, says nothing of the header) and the
// name holds nothing.
bool nothing_at_header(const std::string &header) {
  const size_t slash = header.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : header.substr(0, slash + 1);
  struct stat st;
  if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return lstat(header.c_str(), &st) != 0 && errno == ENOENT;
}

// Whether nothing can be found at the header's name (nothing there, or
// its directory not there).
bool header_missing(const std::string &header) {
  struct stat st;
  return lstat(header.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// A layer not valid with its header missing whose registering writer's
// mark is not there: a save in place, an archive, a removal or a rename
// set it not valid (or its writer's mark went with its directory), and
// that writer's own record finishes or undoes it once the header is back.
// Nothing of it goes; the user is told where it stands.
void hold_headerless(const std::string &layer, const std::string &header) {
  const std::string record = header + side_files::SWITCH_SUFFIX;
  struct stat st;
  if (lstat(record.c_str(), &st) == 0)
    report_failure_format(0, nullptr, 0,
                          "GIS layer \"%s\" is not valid and its header %s is missing; its "
                          "save's record %s is there: its rows and files are kept for the save "
                          "to be finished or undone once the header is back",
                          layer.c_str(), header.c_str(), record.c_str());
  else
    report_failure_format(0, nullptr, 0,
                          "GIS layer \"%s\" is not valid and its header %s is missing, and no "
                          "record of a writer that registered it is found: its rows and files "
                          "are kept for its own operation to finish or for its user to mend",
                          layer.c_str(), header.c_str());
}

// A file at a name derived from a half-made layer's header: it goes, at any
// size and unread, where the layer's row names it (the writer registered it
// there after finding the name free, and the layer held it since) or where
// it is a compression table of the raster the row describes (the one size
// such a table has); anything else there is no proof of the writer's and
// stays, named.
void clear_derived(const std::string &layer, const std::string &path, signed char option,
                   const registered_row &row, int32_t product_id) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return;
  for (const std::string &file : row.files)
    if (file == path) {
      side_files::clear_named(path, product_id);
      return;
    }
  if (option == 2 && row.rows > 0 && S_ISREG(st.st_mode) &&
      static_cast<double>(st.st_size) == 4.0 * (static_cast<double>(row.rows) + 1)) {
    side_files::clear_named(path, product_id);
    return;
  }
  side_files::kept(path, "GIS layer \"" + layer + "\" was registered without naming it");
}

// One layer that the system registered and whose writer ended before it
// wrote the layer's header: its rows go, with what the writer had made
// under the layer's names (its temporary files, the files at the names
// derived from its header's that its row proves its writer's, a basin
// layer's record and its partial file), each only where it is the
// system's own.  The caller holds the layer's lock and has found nothing at
// the header's name.
void clear_half_made(int32_t product_id, const std::string &layer, const std::string &table,
                     const registered_row &row, const std::string &lock_tag) {
  const std::string &header = row.header;
  const size_t slash = header.rfind('/');
  clear_directory(slash == std::string::npos ? "." : header.substr(0, slash), lock_tag, product_id);
  clear_record_parts(header, product_id);
  side_files::clear(header + BASIN_CODES_RECORD_SUFFIX, side_files::codes_part_text, product_id);
  std::string path = header;
  std::vector<std::pair<signed char, std::string>> derived_names;
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;  // a name the header's form has not is no file of it
  for (signed char option = 1; option <= 7; ++option) {
    char *derived = nullptr;
    if (file_name(option, &path[0], &derived) && derived != nullptr)
      derived_names.push_back({option, derived});
    free(derived);
  }
  user_msg.destination = destination;
  pg_clear_error();
  for (const auto &derived : derived_names)
    clear_derived(layer, derived.second, derived.first, row, product_id);
  const std::string scratch = setting("ORVEN_SCRATCH_PATH");
  if (!scratch.empty()) clear_directory(scratch, lock_tag, product_id);
  user_msg.destination = UM_NOWHERE;  // a row that stays is cleared at a later operation
  const Boolean deleted = delete_GIS_layer_01(layer.c_str(), table.c_str(), product_id);
  user_msg.destination = destination;
  if (deleted) remove_registration_mark_told(header, product_id, layer.c_str(), "ensure_no_layer");
  if (deleted)
    report_failure_format(0, nullptr, 0,
                          "GIS layer \"%s\" was left by a writer that ended before it wrote its "
                          "header %s: its catalogue rows are removed",
                          layer.c_str(), header.c_str());
}

// Every layer of the catalogue that a registering writer left (status 0 in
// both rows, of its type's group, its writer's registration mark beside
// the header naming it) and whose writer has gone (its writer lock free,
// its layer lock free) with nothing at its header's name in a directory
// that is there: a Save As, copy, restore or rasterizing killed between
// registering the layer and marking it valid.  Left, it would be a layer
// whose header cannot be read, holding every file of every other layer's
// operation.  The state alone proves nothing: a save in place, an archive,
// a removal and a rename set a layer not valid too, and a user may move its
// header aside meanwhile; such a layer (no mark) with its header missing is
// kept and named.  A layer with anything at its header's name, one with a
// rename to undo or whose journal cannot be read, and one whose row cannot
// be read are left to their own operations.  `operated` and `second`: the
// layers whose locks the caller holds, left to their operation.
void clear_half_made_layers_but(const char *operated, const char *second) {
  pg_result_ptr rows;
  if (!pg_exec("select product_id , layer , tabname , type from product where status = 0", nullptr,
               &rows))
    return;
  for (int i = 0; i < PQntuples(rows.get()); ++i) {
    const int32_t product_id = catalogue::int32_value(rows.get(), i, 0);
    std::string layer = catalogue::text_value(rows.get(), i, 1);
    std::string table = catalogue::text_value(rows.get(), i, 2);
    std::string type = catalogue::text_value(rows.get(), i, 3);
    for (std::string *text : {&layer, &table, &type}) {
      const size_t last = text->find_last_not_of(" \t");
      text->resize(last == std::string::npos ? 0 : last + 1);
    }
    if (layer.empty() || layer == operated || (second != nullptr && layer == second) ||
        !pg_identifier(table.c_str(), 0))
      continue;
    std::string lock_tag;
    if (!writer_gone(product_id, layer, &lock_tag)) continue;
    registered_row row;
    bool journal = true;
    std::string old_layer, new_layer;
    if (registered_by_writer(product_id, table, type, &row) &&
        rename_journal::find(layer.c_str(), &journal, &old_layer, &new_layer) && !journal) {
      if (nothing_at_header(row.header) && registration_marked(row.header, product_id))
        clear_half_made(product_id, layer, table, row, lock_tag);
      else if (header_missing(row.header))
        hold_headerless(layer, row.header);
    }
    pg_clear_error();
    release_layer_lock(layer);
  }
}

}  // namespace

std::string tag(int32_t kind, int32_t key, int32_t database) {
  char text[32];
  snprintf(text, sizeof text, "%08x%08x%08x", static_cast<uint32_t>(kind),
           static_cast<uint32_t>(key), static_cast<uint32_t>(database));
  return text;
}

std::string legacy_tag(const std::string &tag) {
  return tag.substr(0, 16);
}

const char REGISTERING_SUFFIX[] = ".registering";

namespace {

// The identity of this catalogue's installation: its product table's, which
// a catalogue made again (its tables dropped and created) does not keep.
// "" when no catalogue is open or the table cannot be looked at.
std::string installation_identity() {
  if (pg_connection() == nullptr) return "";
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  pg_result_ptr result;
  const bool read = pg_exec("select to_regclass ( 'product' )::oid", nullptr, &result) &&
                    PQntuples(result.get()) == 1 && !PQgetisnull(result.get(), 0, 0);
  user_msg.destination = destination;
  const std::string identity = read ? catalogue::text_value(result.get(), 0, 0) : "";
  pg_clear_error();
  return identity;
}

// The mark's text for `product_id` in this catalogue: its id, the
// database and schema, and the installation.  `legacy`: as marks were
// written before they carried the installation (still taken as stale
// when they name no layer, never as a layer's proof).
std::string registration_text(int32_t product_id, bool legacy = false) {
  PGconn *connection = pg_connection();
  const char *database = connection != nullptr ? PQdb(connection) : nullptr;
  const std::string text = std::to_string(product_id) + "\n" +
                           (database != nullptr ? database : "") + "." + ORVEN_schema + "\n";
  const std::string identity = legacy ? "" : installation_identity();
  return identity.empty() ? text : text + "catalogue " + identity + "\n";
}

// The text of the regular file at `path` when it is short enough to be a
// mark; false for anything else.
bool mark_text_at(const std::string &path, std::string *text) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 256) return false;
  FILE *file = fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  char buffer[300];
  const size_t got = fread(buffer, 1, sizeof buffer, file);
  fclose(file);
  text->assign(buffer, got);
  return true;
}

// Whether the file at `path` is a mark of this catalogue whose writer is
// proved gone without its layer: no product row has its id and no session
// holds that id's writer lock (a writer holds it from its insert on, so a
// row not yet committed is still a live writer's).
bool stale_mark(const std::string &path) {
  std::string text;
  if (!mark_text_at(path, &text)) return false;
  const size_t end = text.find('\n');
  if (end == std::string::npos || end == 0 || end > 10 ||
      text.find_first_not_of("0123456789") < end)
    return false;
  const long long id = atoll(text.substr(0, end).c_str());
  if (id > INT32_MAX) return false;
  const std::string legacy = registration_text(static_cast<int32_t>(id), true);
  if (text != legacy && text != registration_text(static_cast<int32_t>(id))) {
    // A mark of an installation of this catalogue that was made again
    // since: its layer is none of this one's, whatever the identifiers.
    const std::string installation = installation_identity();
    const std::string prefix = legacy + "catalogue ";
    return !installation.empty() && text.size() > prefix.size() + 1 &&
           text.compare(0, prefix.size(), prefix) == 0 && text.back() == '\n' &&
           text.find_first_not_of("0123456789", prefix.size()) == text.size() - 1 &&
           text != prefix + installation + "\n";
  }
  pg_params params;
  params.int32(static_cast<int32_t>(id));
  pg_result_ptr result;
  bool elsewhere = true;
  const int8_t destination = user_msg.destination;
  user_msg.destination = UM_NOWHERE;
  const bool gone =
      pg_exec("select count ( * ) from product where product_id = $1 ", &params, &result) &&
      strcmp(catalogue::text_value(result.get(), 0, 0), "0") == 0 &&
      catalogue::writer_lock_elsewhere(static_cast<int32_t>(id), &elsewhere) && !elsewhere;
  user_msg.destination = destination;
  pg_clear_error();
  return gone;
}

}  // namespace

std::string registration_mark_path(const std::string &header) {
  const size_t slash = header.rfind('/');
  return slash == std::string::npos
             ? "." + header + REGISTERING_SUFFIX
             : header.substr(0, slash + 1) + "." + header.substr(slash + 1) + REGISTERING_SUFFIX;
}

namespace {

// The mark's text written to `fd` and on disk.
bool mark_written(int fd, const std::string &text) {
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
}

// The mark made whole before it has its name: an unnamed file in the
// header's directory, linked at `path` once written, so that a writer
// killed meanwhile leaves nothing there.  A mark cut short at its name
// would hold no text that proves it stale, and every later registration
// of the header would go unmarked beside it.  1 when made, 0 when it
// cannot be (the name held by a live mark, a failing disk), -1 when the
// file system makes no unnamed file or it cannot be named (no /proc).
int write_unnamed_mark(const std::string &path, const std::string &text) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const bool written = mark_written(fd, text);
  bool linked = written && linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  // The cause is kept before the judgement of what stands there, whose
  // reads may leave errno set to anything.
  int link_error = linked ? 0 : errno;
  if (written && !linked && link_error == EEXIST && stale_mark(path) && unlink(path.c_str()) == 0) {
    linked = linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    link_error = linked ? 0 : errno;
  }
  const bool closed = close(fd) == 0;
  if (linked && closed) return 1;
  if (linked) unlink(path.c_str());
  return written && !linked && link_error != EEXIST ? -1 : 0;
}

}  // namespace

bool write_registration_mark(const std::string &header, int32_t product_id) {
  const std::string path = registration_mark_path(header);
  const std::string text = registration_text(product_id);
  const int unnamed = write_unnamed_mark(path, text);
  if (unnamed >= 0) return unnamed == 1;
  // Made at its name: a writer killed before its text is in leaves a
  // file that no operation takes for a mark.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST && stale_mark(path) && unlink(path.c_str()) == 0)
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = mark_written(fd, text);
  if (close(fd) != 0 || !written) {
    unlink(path.c_str());
    return false;
  }
  return true;
}

bool registration_marked(const std::string &header, int32_t product_id) {
  std::string text;
  return mark_text_at(registration_mark_path(header), &text) &&
         text == registration_text(product_id);
}

bool remove_registration_mark(const std::string &header, int32_t product_id) {
  if (!registration_marked(header, product_id)) return true;
  return unlink(registration_mark_path(header).c_str()) == 0 || errno == ENOENT;
}

void remove_registration_mark_told(const std::string &header, int32_t product_id, const char *layer,
                                   const char *function) {
  if (remove_registration_mark(header, product_id)) return;
  const int cause = errno;
  const std::string mark = registration_mark_path(header);
  // A failure, so that an operation telling its failure in one report (a
  // Save As) names the mark in it.
  report_failure_format(-1, function, 0,
                        "Registration mark %s of GIS layer \"%s\" cannot be removed (%s); it "
                        "names a layer no longer being registered and the next registration at "
                        "that name replaces it",
                        mark.c_str(), layer != nullptr ? layer : "", strerror(cause));
}

const char UNLOGGED_MARK[] = ".unlogged";

std::vector<std::string> names_with_digits(const std::string &directory, const std::string &prefix,
                                           size_t digits) {
  std::vector<std::string> names;
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (struct dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (digits != 0 && name.size() != prefix.size() + digits) continue;
    if (name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string product_line_of(const std::string &directory) {
  const std::string path = directory + "/product";
  if (!archive::regular_file(path)) return "";
  FILE *file = fopen(path.c_str(), "r");
  if (file == nullptr) return "";
  std::string line;
  for (int c = fgetc(file); c != EOF && c != '\n'; c = fgetc(file))
    line.push_back(static_cast<char>(c));
  fclose(file);
  return line;
}

std::string archive_directory_form(const char *layer) {
  std::string out = layer;
  for (char &c : out)
    if (strchr("/ ()-|:&", c) != nullptr) c = '_';
  return out;
}

void settle_unlogged_archives(const std::string &root, const char *layer, int32_t product_id,
                              bool valid) {
  if (layer == nullptr || layer[0] == '\0') return;
  // Directories are "<layer>.<YYYYMMDDhhmmss>"
  for (const std::string &name : names_with_digits(root, archive_directory_form(layer) + ".", 14)) {
    const std::string directory = root + "/" + name;
    struct stat st;
    if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const std::string mark = directory + "/" + UNLOGGED_MARK;
    const int64_t marked_id = mark_product_id(mark);
    if (marked_id < 0 || !product_names(product_line_of(directory), layer)) continue;
    // The log row and the layer's status change in one statement, and no
    // other run of this layer is live while its lock is held: a valid layer
    // of the marked id was never logged.
    if (valid && marked_id == product_id) {
      archive::run_directory stale;
      stale.clear_stale(directory);
    } else {
      unlink(mark.c_str());
    }
  }
}

std::string archive_work_directory(const std::string &root, const std::string &tag) {
  const std::string pid = std::to_string(static_cast<long>(getpid()));
  return root + "/.archive." + (tag.empty() ? pid : tag + "." + pid);
}

std::vector<std::string> tagged_beside(const std::string &path, const std::string &tag) {
  std::vector<std::string> paths;
  if (tag.empty()) return paths;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  for (const std::string &name :
       names_in(directory, [&](const std::string &n) { return leftover_name(n, tag); }))
    paths.push_back(directory + "/" + name);
  return paths;
}

void clear_beside(const std::string &path, const std::string &tag) {
  if (tag.empty()) return;
  const size_t slash = path.rfind('/');
  clear_directory(slash == std::string::npos ? "." : path.substr(0, slash), tag, -1);
}

void clear_after_lock(const char *layer, const std::string &tag) {
  if (tag.empty() || layer == nullptr || layer[0] == '\0') return;
  bool valid_raster = false, valid = false;
  int32_t product_id = -1;
  const std::string header = header_of(layer, &valid_raster, &product_id, &valid);
  if (!header.empty()) {
    const size_t slash = header.rfind('/');
    clear_directory(slash == std::string::npos ? "." : header.substr(0, slash), tag, product_id);
    clear_record_parts(header, product_id);
  }
  const std::string scratch = setting("ORVEN_SCRATCH_PATH");
  if (!scratch.empty()) clear_directory(scratch, tag, product_id);
  clear_archive_work(tag);
  const std::string root = archive_root();
  if (!root.empty()) settle_unlogged_archives(root, layer, product_id, valid);
  if (valid_raster) repair_compression(layer, header, product_id);
  pg_clear_error();
}

void clear_half_made_layers(const char *layer, const char *second) {
  if (layer == nullptr || layer[0] == '\0') return;
  clear_half_made_layers_but(layer, second);
  pg_clear_error();
}

}  // namespace layer_leftovers
