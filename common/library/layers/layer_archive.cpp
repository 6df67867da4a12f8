// Layer archive: everything that makes up one layer (its files, its
// attribute tables' schemas and rows, its catalogue record) copied into a
// new dated directory below an archive root and compressed there.  An
// archive is logged in archive_control; a share is not.  The statement that
// logs an archive also marks the layer not valid: its removal, which the
// caller runs next, is all that is left of the run.
//
// The directory exists complete or not at all: any failure after its
// creation removes exactly that directory (never a link or another
// directory put at its name) without a shell.
#include "common_external.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "archive_internal.h"
#include "catalogue_internal.h"
#include "layer_files_held.h"
#include "layer_leftovers.h"
#include "pg_access.h"

namespace {

const char FUNCTION[] = "archive_layer";
const char FUNCTION_01[] = "archive_layer_01";

// The directory being written, shared by archive_layer and archive_layer_01
// for the length of one run.
char destination_directory[ORVEN_PATH_SIZE];

// The files of the last run left plain (archive_files_left_plain).
std::string left_plain;

Boolean fail(const char *text, int32_t step = 0) {
  return catalogue::report_text(text, FUNCTION, step, true);
}

bool is_raster_type(const char *type) {
  return strcasecmp(type, "raster") == 0 || strcasecmp(type, "raster tile") == 0;
}

// Copies a file that the header names into the directory, under its own
// base name, when it is named and exists; a missing one is passed over.
Boolean copy_named(const char *file) {
  if (file == nullptr || strcasecmp(file, catalogue::NOT_APPLICABLE) == 0 || file[0] == '\0')
    return True;
  if (!archive::exists(file)) return True;
  std::string target = std::string(destination_directory) + "/" + archive::base_name(file);
  return orven_cp(file, target.c_str());
}

std::vector<const char *> raster_files(const char *header_path, const raster_header *h);
std::vector<const char *> vector_files(const char *header_path, const vector_header *h);

Boolean copy_raster(const char *header_path, raster_header *h) {
  const std::vector<const char *> files = raster_files(header_path, h);
  // A netCDF raster's data file is its header: copied once.
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0 && files[i] != nullptr && strcmp(files[i], header_path) == 0) continue;
    if (!copy_named(files[i])) return False;
  }
  if (h->thematic && h->attribute_table != nullptr &&
      strcmp(h->attribute_table, catalogue::NOT_APPLICABLE) != 0)
    return archive_layer_01(h->attribute_table);
  return True;
}

Boolean copy_vector(const char *header_path, vector_header *h) {
  for (const char *file : vector_files(header_path, h))
    if (!copy_named(file)) return False;
  return True;
}

Boolean archive_vector_tables(vector_header *h) {
  if (h->object_attribute_table != nullptr &&
      strcmp(h->object_attribute_table, catalogue::NOT_APPLICABLE) != 0 &&
      !archive_layer_01(h->object_attribute_table))
    return False;
  if ((h->object_type == 2 || h->object_type == 3) && h->arc_attribute_table != nullptr &&
      strcmp(h->arc_attribute_table, catalogue::NOT_APPLICABLE) != 0 &&
      !archive_layer_01(h->arc_attribute_table))
    return False;
  return True;
}

// Whether the archive_control of this database has complete_datetime.
Boolean newer_layout(bool *newer) {
  pg_result_ptr result;
  if (!pg_exec("select 1 from information_schema.columns where table_schema = current_schema ( "
               ") and table_name = 'archive_control' and column_name = 'complete_datetime'",
               nullptr, &result))
    return catalogue::report_statement(506, "archive_control", FUNCTION, 0);
  *newer = result && PQntuples(result.get()) > 0;
  return True;
}

// A field of "product" may hold neither the field separator nor a line end.
bool clean_field(const char *text) {
  return text != nullptr && strpbrk(text, "|\n\r") == nullptr;
}

std::string minute_text(const struct tm &t) {
  return catalogue::date_time_text(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                   0);
}

}  // namespace

Boolean archive_layer_01(char *table) {
  const std::string directory = destination_directory;
  if (table == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION_01, 0);
  if (directory.size() + strlen(table) + 8 > 256) {
    pg_clear_error();
    return report_failure(302, directory.c_str(), FUNCTION_01, 0);
  }
  const std::string schema_file = directory + "/" + table + "_schema";
  const std::string data_file = directory + "/" + table;
  for (const std::string *file : {&schema_file, &data_file}) {
    struct stat st;
    if (lstat(file->c_str(), &st) == 0)
      return report_failure(-1,
                            file == &schema_file
                                ? "Destination attribute table schema file already exists"
                                : "Destination attribute table file already exists",
                            FUNCTION_01, 0);
    if (errno != ENOENT) return report_failure(111, file->c_str(), FUNCTION_01, 0);
  }
  // "station" and "allstation" live in the KARVEL schema.
  bool switched = false;
  if ((strcmp(table, "station") == 0 || strcmp(table, "allstation") == 0) &&
      strcmp(current_schema, ORVEN_schema) == 0) {
    if (!set_search_path(1, user_msg.parent)) return False;
    switched = true;
  }
  Boolean ok = table_schema(table, schema_file.c_str()) && table_unload(table, data_file.c_str());
  if (switched) {
    if (ok) {
      ok = set_search_path(0, user_msg.parent);
    } else {
      set_search_path(2, user_msg.parent);
      snprintf(current_schema, ORVEN_NAME_SIZE, "%s", ORVEN_schema);
    }
  }
  return ok;
}

namespace {

// An archive run from step to step: the call, the layer's record, the
// directory being filled, and what a failure takes back.
struct layer_archiving {
  layer_change_lock lock;  // held to the end, released last
  unsigned char from_dialog, sharing;
  char *layer_name, *archive_dir;
  struct tm start = {};
  std::string start_text;
  char header[ORVEN_PATH_SIZE] = "", recorded[ORVEN_PATH_SIZE] = "";
  bool newer = false;  // archive_control has complete_datetime
  char type[17] = "", table[19] = "", filter[65] = "";
  int32_t product_id = -1;
  // An archive whose layer is not valid: refused unless a complete, logged
  // archive of it is found, which an archive killed before the removal
  // left; the run then ends at once (finished) and the caller removes.
  bool not_valid = false, finished = false;
  std::string root, final_directory, directory;
  // Made from step 7 on, taken back by a failure
  archive::run_directory made;
  bool directory_made = false;
  raster_header r;
  vector_header v;
  // The raster read (the layer's, or a basin layer's companion) and its
  // header path
  bool raster_read = false;
  std::string raster_path;

  layer_archiving(unsigned char dialog, char *name, unsigned char share, char *root_given)
      : from_dialog(dialog), sharing(share), layer_name(name), archive_dir(root_given) {
    memset(&r, 0, sizeof r);
    memset(&v, 0, sizeof v);
    init_raster_header(&r);
    init_vector_header(&v);
  }

  void free_headers() {
    free_raster_header(&r);
    free_vector_header(&v);
  }
  // The failure exit: the directory being filled goes, with everything in it.
  Boolean undo() {
    free_headers();
    if (!directory_made) return False;
    made.remove();
    destination_directory[0] = '\0';
    return False;
  }
  // What the undo left, in words: the layer, and the directory gone or not.
  std::string left() const {
    if (!directory_made)
      return "GIS layer \"" + std::string(layer_name) +
             "\" is left as it was, and nothing is written";
    struct stat st;
    const std::string kept =
        lstat(made.path.c_str(), &st) == 0 || errno != ENOENT
            ? "its unfinished archive directory " + made.path +
                  " cannot be removed and is left; the next operation on GIS layer \"" +
                  layer_name + "\" clears it"
            : "its unfinished archive directory " + made.path + " is removed";
    return "GIS layer \"" + std::string(layer_name) + "\" is left as it was, and " + kept;
  }
};

// The second the run began in.  A test build takes it from
// ORVEN_TEST_ARCHIVE_START (seconds since the epoch) where that is set, so
// that a test decides whether two runs share a second, not the machine's
// speed in starting them.
time_t archive_start_time() {
#ifdef ORVEN_TEST_HOOKS
  const char *fixed = getenv("ORVEN_TEST_ARCHIVE_START");
  if (fixed != nullptr && fixed[0] != '\0') return static_cast<time_t>(atoll(fixed));
#endif
  return time(nullptr);
}

// Steps 1 to 3: the run's start, the layer name (locked) and its header
// path, one to read and one for "product"
Boolean archive_start(layer_archiving &a) {
  time_t now = archive_start_time();
  localtime_r(&now, &a.start);
  a.start_text = minute_text(a.start);
  if (a.layer_name == nullptr) return fail("Layer name is expected");
  catalogue::trim(a.layer_name);
  if (strlen(a.layer_name) > 64) return report_failure(302, a.layer_name, FUNCTION, 0);
  if (!a.lock.take(FUNCTION, a.layer_name)) return False;
  if (!get_GIS_file(a.layer_name, a.header)) return False;
  memcpy(a.recorded, a.header, sizeof a.recorded);
  return True;
}

Boolean refuse_not_valid(const layer_archiving &a) {
  return report_failure_format(
      -1, FUNCTION, 0,
      "GIS layer %s is not valid (being written, or a removal did not finish): not archived. "
      "Remove it with -remove",
      a.layer_name);
}

// Step 4: the layout of archive_control, and the catalogue record checked
// before anything is made: a bar or a line end in a field would shift the
// fields of "product"
Boolean archive_check_record(layer_archiving &a) {
  if (!newer_layout(&a.newer)) return False;
  int32_t product_id = -1;
  int16_t status = 1;
  if (!get_layer_info(a.layer_name, &product_id, a.type, a.table, a.filter, nullptr, nullptr,
                      &status))
    return False;
  if (a.table[0] == '\0')
    return report_failure_format(-1, FUNCTION, 0, "GIS layer %s not found", a.layer_name);
  a.product_id = product_id;
  // A layer that is not valid has files that are not whole: an archive of
  // them could not be restored as the layer.
  if (status != 1) {
    if (a.sharing != GO_NO) return refuse_not_valid(a);
    a.not_valid = true;
  }
  if (!clean_field(a.layer_name) || !clean_field(a.type) || !clean_field(a.table) ||
      !clean_field(a.filter) || !clean_field(a.recorded))
    return report_failure_format(
        -1, FUNCTION, 0,
        "Layer %s has a \"|\" or a line end in its name, type, table, filter or header path",
        a.layer_name);
  return True;
}

// Step 5: the archive root
Boolean archive_find_root(layer_archiving &a) {
  const char *value = a.from_dialog == GO_YES ? getenv("ORVEN_ARCHIVE") : a.archive_dir;
  if (value == nullptr) return report_failure(301, "ORVEN_ARCHIVE", FUNCTION, 0);
  std::vector<char> buffer(value, value + strlen(value) + 1);
  catalogue::trim(buffer.data());
  a.root = buffer.data();
  if (a.root.size() > 256) return report_failure(302, a.root.c_str(), FUNCTION, 0);
  if (!a.root.empty() && a.root.back() == '/') a.root.pop_back();
  return True;
}

// The line "product" holds for this layer.
std::string product_line(const layer_archiving &a) {
  return std::string(a.type) + "|" + a.table + "|" + a.layer_name + "|" + a.filter + "|" +
         a.recorded + "|";
}

// Whether the archive root holds a complete directory of this layer whose
// run started in the minute `stamp` ("YYYYMMDDhhmm") and whose "product"
// names the layer as it stands.
bool complete_directory(const layer_archiving &a, const std::string &stamp) {
  const std::string prefix = layer_leftovers::archive_directory_form(a.layer_name) + "." + stamp;
  for (const std::string &name : layer_leftovers::names_with_digits(a.root, prefix, 2)) {
    const std::string directory = a.root + "/" + name;
    struct stat st;
    if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (layer_leftovers::product_line_of(directory) == product_line(a)) return true;
  }
  return false;
}

// A run killed after it named its directory and before it logged it left
// that directory marked: it goes when the layer is still valid (this run
// archives again), a logged one only loses its mark.
Boolean archive_settle_marks(layer_archiving &a) {
  layer_leftovers::settle_unlogged_archives(a.root, a.layer_name, a.product_id, !a.not_valid);
  return True;
}

// Step 5a, for a layer that is not valid: an archive run killed after it
// logged its archive and before the removal took the layer (the log marks
// the layer not valid with the same statement) left a complete directory
// and its row, logged since the layer was registered.  The retry then does
// not archive again: the caller's removal finishes the run.
Boolean archive_find_finished(layer_archiving &a) {
  if (!a.not_valid) return True;
  int32_t code = -1;
  if (!get_table_info(a.table, nullptr, &code, nullptr)) return False;
  pg_params params;
  params.text(a.layer_name);
  params.int32(code);
  params.int32(a.product_id);
  pg_result_ptr result;
  if (!pg_exec("select to_char ( archived_datetime , 'YYYYMMDDHH24MI' ) from archive_control "
               "where layer_name = $1  and code = $2  and archived_datetime >= date_trunc ( "
               "'minute' , ( select modify_time from product where product_id = $3  ) ) order by "
               "archived_datetime desc",
               &params, &result))
    return catalogue::report_statement(506, "archive_control", FUNCTION, 0);
  for (int i = 0; result && i < PQntuples(result.get()); ++i) {
    if (!complete_directory(a, catalogue::text_value(result.get(), i, 0))) continue;
    report_failure_format(0, nullptr, 0,
                          "GIS layer \"%s\" is archived and logged already: its removal is "
                          "finished",
                          a.layer_name);
    a.finished = true;
    return True;
  }
  return refuse_not_valid(a);
}

// Step 6: the directory name.  The directory is filled under a hidden name
// of this process beside its own (never longer than its own) and takes its
// name only when complete: a run that is killed leaves no directory that
// looks like an archive, and its hidden name carries the tag of the layer's
// lock, so that the next operation holding that lock clears it.
Boolean archive_name_directory(layer_archiving &a) {
  if (a.root.size() + strlen(a.layer_name) + 16 > 256)
    return report_failure(302, a.root.c_str(), FUNCTION, 0);
  const struct tm &start = a.start;
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", start.tm_year + 1900, start.tm_mon + 1,
           start.tm_mday, start.tm_hour, start.tm_min, start.tm_sec);
  a.final_directory =
      a.root + "/" + layer_leftovers::archive_directory_form(a.layer_name) + "." + stamp;
  a.directory = layer_leftovers::archive_work_directory(a.root, temporary_file_owner());
  if (a.directory.size() > 256) return report_failure(302, a.root.c_str(), FUNCTION, 0);
  snprintf(destination_directory, sizeof destination_directory, "%s", a.directory.c_str());
  return True;
}

// An archive directory is named by the second its run began in, so that a
// second run on the same layer within that second finds the first one's
// directory there; it is refused, never merged, and the user is told that
// the same run a second later makes a directory of its own.
Boolean refuse_same_second(const layer_archiving &a) {
  std::string text = "Destination archive directory already exists\n" + a.final_directory +
                     "\nAnother archive or share of GIS layer \"" + a.layer_name +
                     "\" began in the same second, and the directory is named after that "
                     "second. Nothing was written. Run the command again a second later.";
  return fail(text.c_str());
}

// Step 7: the directory
Boolean archive_make_directory(layer_archiving &a) {
  struct stat st;
  if (lstat(a.final_directory.c_str(), &st) == 0) return refuse_same_second(a);
  if (errno != ENOENT) return report_failure(111, a.final_directory.c_str(), FUNCTION, 0);
  a.made.clear_stale(a.directory);
  if (!a.made.make(a.directory))
    return report_failure_format(118, FUNCTION, 0, "Unable to make directory %s",
                                 a.directory.c_str());
  a.directory_made = true;
  return True;
}

// The files an archive takes, by the headers that name them.
std::vector<const char *> raster_files(const char *header_path, const raster_header *h) {
  return {header_path,
          h->theme_file,
          h->data_file_pathname,
          h->projection_file,
          h->compression_file,
          h->color_table_01_file,
          h->color_table_02_file,
          h->color_table_03_file,
          h->color_table_04_file,
          h->color_table_05_file,
          h->color_table_06_file,
          h->color_table_07_file,
          h->color_table_08_file,
          h->color_table_09_file,
          h->color_table_10_file,
          h->color_table_11_file,
          h->color_table_12_file,
          h->color_table_13_file,
          h->color_table_14_file,
          h->color_table_15_file,
          h->color_table_16_file,
          h->histogram_file};
}
std::vector<const char *> vector_files(const char *header_path, const vector_header *h) {
  return {header_path,          h->arc_attribute_file,     h->object_attribute_file,
          h->arc_file_pathname, h->object_file_pathname,   h->string_file_pathname,
          h->projection_file,   h->drawing_attributes_file};
}

// The headers that steps 9 and 10 copy from, read before the directory is
// named, and every file the archive will take a regular file where its
// name leads (or not there): an archive that refuses has written nothing.
Boolean archive_read_layer(layer_archiving &a) {
  a.raster_path = a.header;
  std::vector<const char *> files;
  if (is_raster_type(a.type)) {
    if (!read_raster_header(a.header, &a.r)) return False;
    a.raster_read = true;
  } else {
    vector_header &v = a.v;
    if (!read_vector_header(a.header, &v)) return False;
    files = vector_files(a.header, &v);
    if (v.created_by_module != nullptr && strcmp(v.created_by_module, "QUENDA") == 0) {
      a.raster_path = v.last_modified_by_module_comment ? v.last_modified_by_module_comment : "";
      if (a.raster_path.size() > 256)
        return report_failure(302, a.raster_path.c_str(), FUNCTION, 0);
      if (!read_raster_header(&a.raster_path[0], &a.r)) return False;
      a.raster_read = true;
    }
  }
  if (a.raster_read)
    for (const char *file : raster_files(a.raster_path.c_str(), &a.r)) files.push_back(file);
  for (const char *file : files)
    if (!layer_files::regular_or_absent(file, "archived", FUNCTION)) return False;
  return True;
}

// Steps 9 and 10: files and attribute tables
Boolean archive_copy_layer(layer_archiving &a) {
  if (!is_raster_type(a.type)) {
    if (!copy_vector(a.header, &a.v)) return False;
    if (!archive_vector_tables(&a.v)) return False;
  }
  return !a.raster_read || copy_raster(a.raster_path.c_str(), &a.r);
}

// A step that makes or fills the directory (the copies, "product", the log row)
// with its failure held: once the directory is taken back, the failure is
// told in one report, in the layer's words: the file it met with the
// system's reason, and what the undo left.
Boolean told(Boolean (*step)(layer_archiving &), layer_archiving &a) {
  std::vector<held_report> held;
  std::vector<held_report> *const outer = hold_error_reports(&held);
  const Boolean done = step(a);
  hold_error_reports(outer);
  if (done) {
    for (const held_report &report : held) report_held(report);
    return True;
  }
  a.undo();
  if (held.empty()) return False;
  const held_report &head = held.front();
  std::string told = std::string("Unable to ") + (a.sharing == GO_NO ? "archive" : "share") +
                     " GIS layer \"" + a.layer_name + "\": " + head.body + "\n" + a.left();
  for (size_t i = 1; i < held.size(); ++i) told += "\n" + held[i].body;
  static std::string function;
  function = head.function;
  errno = head.cause;
  return report_failure(-1, told.c_str(), function.c_str(), head.id);
}

// Step 11: compression, file by file (a file left plain is reported and
// archived as it is)
Boolean archive_compress(layer_archiving &a) {
  char *list = nullptr;
  int32_t count = 0;
  if (!directory_list(2, a.directory.c_str(), &list, &count)) return False;
  for (int32_t i = 0; i < count; ++i) {
    const char *record = list + static_cast<size_t>(i) * DIRECTORY_LIST_RECORD_SIZE;
    const char *name = record + 2;
    if (name[0] == '.') continue;
    std::string file = a.directory + "/" + name;
    if (orven_zip(file.c_str(), nullptr)) continue;
    // orven_zip has said why; the file stays in the archive as it is.
    report_failure_format(0, FUNCTION, 0, "File %s is archived uncompressed", file.c_str());
    left_plain += (left_plain.empty() ? "" : ", ") + std::string(name);
  }
  directory_list(0, a.directory.c_str(), &list, &count);
  return True;
}

// The mark of a named archive not yet logged (layer_leftovers.h): the
// layer's product id.
Boolean write_mark(layer_archiving &a) {
  const std::string mark = a.directory + "/" + layer_leftovers::UNLOGGED_MARK;
  FILE *file = fopen(mark.c_str(), "wx");
  if (file == nullptr) return report_failure(103, mark.c_str(), FUNCTION, 0);
  const bool written = fprintf(file, "%d\n", static_cast<int>(a.product_id)) > 0;
  if (fclose(file) != 0 || !written) return report_failure(107, mark.c_str(), FUNCTION, 0);
  return True;
}

// Step 12: "product"; then the complete directory under its name, before
// it is logged: a logged archive always has its directory
Boolean archive_write_product(layer_archiving &a) {
  const std::string product = a.directory + "/product";
  if (a.directory.size() + 8 > 256) return report_failure(302, product.c_str(), FUNCTION, 0);
  struct stat st;
  if (lstat(product.c_str(), &st) == 0)
    return fail("Destination product table record file already exists");
  if (errno != ENOENT) return report_failure(111, product.c_str(), FUNCTION, 0);
  FILE *file = fopen(product.c_str(), "wx");
  if (file == nullptr) return report_failure(103, product.c_str(), FUNCTION, 0);
  bool written =
      fprintf(file, "%s|%s|%s|%s|%s|\n", a.type, a.table, a.layer_name, a.filter, a.recorded) > 0;
  if (!written) {
    fclose(file);
    return report_failure(107, product.c_str(), FUNCTION, 0);
  }
  if (fclose(file) != 0) return report_failure(102, product.c_str(), FUNCTION, 0);
  if (a.sharing == GO_NO && !write_mark(a)) return False;
  if (a.made.move_to(a.final_directory)) return True;
  if (errno == EEXIST || errno == ENOTEMPTY) return refuse_same_second(a);
  return report_failure_format(118, FUNCTION, 0, "Unable to make directory %s",
                               a.final_directory.c_str());
}

// Step 13: the log row (an archive only, not a share)
Boolean archive_log(layer_archiving &a) {
  if (a.sharing != GO_NO) return True;
  time_t end_time = time(nullptr);
  struct tm end;
  localtime_r(&end_time, &end);
  int32_t code = -1;
  if (!get_table_info(a.table, nullptr, &code, nullptr)) return False;
  if (code == -1)
    return report_failure_format(-1, FUNCTION, 0,
                                 "Product group description for table %s not found", a.table);
  // The row and the layer marked not valid in one statement: the removal
  // is all that is left, and a retry that finds the layer so and its
  // archive logged only finishes it (archive_find_finished).
  if (!pg_check_table_name(a.table, 0, FUNCTION, 0)) return False;
  const std::string id = a.newer ? "$5" : "$4";
  const std::string mark =
      std::string("with g as ( update ") + a.table + " set status = 0 where product_id = " + id +
      " ) , p as ( update product set status = 0 where product_id = " + id + " ) ";
  const std::string insert =
      mark + (a.newer ? "insert into archive_control ( archived_datetime , complete_datetime , "
                        "layer_name , code ) values ( $1  , $2  , $3  , $4  )"
                      : "insert into archive_control ( archived_datetime , layer_name , code ) "
                        "values ( $1  , $2  , $3  )");
  pg_params params;
  params.text(a.start_text.c_str());
  if (a.newer) params.text(minute_text(end).c_str());
  params.text(a.layer_name);
  params.int32(code);
  params.int32(a.product_id);
  if (!pg_exec(insert.c_str(), &params, nullptr))
    return catalogue::report_statement(514, "archive_control", FUNCTION, 0);
  catalogue::hold_writer_lock(a.product_id);
  // A mark left by a kill here is taken by the next run on the name.
  unlink((a.final_directory + "/" + layer_leftovers::UNLOGGED_MARK).c_str());
  return True;
}

}  // namespace

const char *archive_files_left_plain(void) {
  return left_plain.c_str();
}

Boolean archive_layer(unsigned char from_dialog, char *layer_name, unsigned char sharing,
                      char *archive_dir) {
  pg_clear_error();
  left_plain.clear();
  layer_archiving a(from_dialog, layer_name, sharing, archive_dir);
  Boolean (*const steps[])(layer_archiving &) = {
      archive_start,         archive_check_record, archive_find_root,      archive_settle_marks,
      archive_find_finished, archive_read_layer,   archive_name_directory, archive_make_directory,
      archive_copy_layer,    archive_compress,     archive_write_product,  archive_log};
  for (Boolean (*step)(layer_archiving &) : steps) {
    if (step == archive_make_directory || step == archive_copy_layer ||
        step == archive_write_product || step == archive_log) {
      if (!told(step, a)) return False;
      continue;
    }
    if (!step(a)) return a.undo();
    if (a.finished) return True;  // before any header was read
  }
  // Step 14: done
  a.free_headers();
  destination_directory[0] = '\0';
  return True;
}
