// Layer archive: everything that makes up one layer (its files, its
// attribute tables' schemas and rows, its catalogue record) copied into a
// new dated directory below an archive root and compressed there.  An
// archive is logged in archive_control; a share is not.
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
#include "pg_access.h"

namespace {

const char *const F = "archive_layer";
const char *const F01 = "archive_layer_01";

// The directory being written, shared by archive_layer and archive_layer_01
// for the length of one run.
char destination_directory[ORVEN_PATH_SIZE];

Boolean fail(const char *text, int32_t step = 0) {
  return catalogue::report_text(text, F, step, true);
}

// The layer name as a directory name.
std::string directory_form(const char *layer) {
  std::string out = layer;
  for (char &c : out)
    if (strchr("/ ()-|:&", c) != nullptr) c = '_';
  return out;
}

bool is_raster_type(const char *type) {
  return strcasecmp(type, "raster") == 0 || strcasecmp(type, "raster tile") == 0;
}

// Copies a file that the header names into the directory, under its own
// base name, when it is named and exists; a missing one is passed over.
Boolean copy_named(const char *file) {
  if (file == nullptr || strcasecmp(file, catalogue::NOT_APPLICABLE) == 0 || file[0] == '\0')
    return 1;
  if (!archive::exists(file)) return 1;
  std::string target = std::string(destination_directory) + "/" + archive::base_name(file);
  return orven_cp(file, target.c_str());
}

Boolean copy_raster(const char *header_path, raster_header *h) {
  const char *files[] = {header_path,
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
  // A netCDF raster's data file is its header: copied once.
  for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
    if (i > 0 && files[i] != nullptr && strcmp(files[i], header_path) == 0) continue;
    if (!copy_named(files[i])) return 0;
  }
  if (h->thematic && h->attribute_table != nullptr &&
      strcmp(h->attribute_table, catalogue::NOT_APPLICABLE) != 0)
    return archive_layer_01(h->attribute_table);
  return 1;
}

Boolean copy_vector(const char *header_path, vector_header *h) {
  const char *files[] = {header_path,          h->arc_attribute_file,     h->object_attribute_file,
                         h->arc_file_pathname, h->object_file_pathname,   h->string_file_pathname,
                         h->projection_file,   h->drawing_attributes_file};
  for (const char *file : files)
    if (!copy_named(file)) return 0;
  return 1;
}

Boolean archive_vector_tables(vector_header *h) {
  if (h->object_attribute_table != nullptr &&
      strcmp(h->object_attribute_table, catalogue::NOT_APPLICABLE) != 0 &&
      !archive_layer_01(h->object_attribute_table))
    return 0;
  if ((h->object_type == 2 || h->object_type == 3) && h->arc_attribute_table != nullptr &&
      strcmp(h->arc_attribute_table, catalogue::NOT_APPLICABLE) != 0 &&
      !archive_layer_01(h->arc_attribute_table))
    return 0;
  return 1;
}

// Whether the archive_control of this database has complete_datetime.
Boolean newer_layout(bool *newer) {
  pg_result_ptr result;
  if (!pg_exec("select 1 from information_schema.columns where table_schema = current_schema ( "
               ") and table_name = 'archive_control' and column_name = 'complete_datetime'",
               nullptr, &result))
    return catalogue::report_statement(506, "archive_control", F, 0);
  *newer = result && PQntuples(result.get()) > 0;
  return 1;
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
  if (table == nullptr) return report_failure(-1, "NULL pointer passed in as argument", F01, 0);
  if (directory.size() + strlen(table) + 8 > 256) {
    pg_clear_error();
    return report_failure(302, directory.c_str(), F01, 0);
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
                            F01, 0);
    if (errno != ENOENT) return report_failure(111, file->c_str(), F01, 0);
  }
  // "station" and "allstation" live in the KARVEL schema.
  bool switched = false;
  if ((strcmp(table, "station") == 0 || strcmp(table, "allstation") == 0) &&
      strcmp(current_schema, ORVEN_schema) == 0) {
    if (!set_search_path(1, user_msg.parent)) return 0;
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

Boolean archive_layer(unsigned char from_dialog, char *layer_name, unsigned char sharing,
                      char *archive_dir) {
  pg_clear_error();
  // 1. The run's start
  time_t now = time(nullptr);
  struct tm start;
  localtime_r(&now, &start);
  const std::string start_text = minute_text(start);

  // 2. The layer name
  if (layer_name == nullptr) return fail("Layer name is expected");
  catalogue::trim(layer_name);
  if (strlen(layer_name) > 64) return report_failure(302, layer_name, F, 0);
  layer_change_lock lock;
  if (!lock.take(F, layer_name)) return 0;

  // 3. The header path: one to read, one for "product"
  char header[ORVEN_PATH_SIZE], recorded[ORVEN_PATH_SIZE];
  if (!get_GIS_file(layer_name, header)) return 0;
  memcpy(recorded, header, sizeof recorded);

  // 4. The layout of archive_control
  bool newer = false;
  if (!newer_layout(&newer)) return 0;

  // The catalogue record, checked before anything is made: a bar or a line
  // end in a field would shift the fields of "product".
  int32_t product_id = -1;
  char type[17] = "", table[19] = "", filter[65] = "";
  int16_t status = 1;
  if (!get_layer_info(layer_name, &product_id, type, table, filter, nullptr, nullptr, &status))
    return 0;
  if (table[0] == '\0')
    return report_failure_format(-1, F, 0, "GIS layer %s not found", layer_name);
  // A layer that is not valid has files that are not whole: an archive of
  // them could not be restored as the layer.
  if (status != 1)
    return report_failure_format(
        -1, F, 0,
        "GIS layer %s is not valid (being written, or a removal did not finish): not archived. "
        "Remove it with -remove",
        layer_name);
  if (!clean_field(layer_name) || !clean_field(type) || !clean_field(table) ||
      !clean_field(filter) || !clean_field(recorded))
    return report_failure_format(
        -1, F, 0,
        "Layer %s has a \"|\" or a line end in its name, type, table, filter or header path",
        layer_name);

  // 5. The archive root
  std::string root;
  if (from_dialog == GO_YES) {
    const char *value = getenv("ORVEN_ARCHIVE");
    if (value == nullptr) return report_failure(301, "ORVEN_ARCHIVE", F, 0);
    root = value;
  } else {
    if (archive_dir == nullptr) return report_failure(301, "ORVEN_ARCHIVE", F, 0);
    root = archive_dir;
  }
  {
    std::vector<char> buffer(root.begin(), root.end());
    buffer.push_back('\0');
    catalogue::trim(buffer.data());
    root = buffer.data();
  }
  if (root.size() > 256) return report_failure(302, root.c_str(), F, 0);
  if (!root.empty() && root.back() == '/') root.pop_back();

  // 6. The directory name
  if (root.size() + strlen(layer_name) + 16 > 256) return report_failure(302, root.c_str(), F, 0);
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", start.tm_year + 1900, start.tm_mon + 1,
           start.tm_mday, start.tm_hour, start.tm_min, start.tm_sec);
  const std::string final_directory = root + "/" + directory_form(layer_name) + "." + stamp;
  // The directory is filled under a hidden name of this process beside its
  // own (never longer than its own) and takes its name only when complete:
  // a run that is killed leaves no directory that looks like an archive, and
  // the next process of that number clears what it left.
  const std::string directory = root + "/.archive." + std::to_string(static_cast<long>(getpid()));
  snprintf(destination_directory, sizeof destination_directory, "%s", directory.c_str());

  // 7. The directory
  {
    struct stat st;
    if (lstat(final_directory.c_str(), &st) == 0)
      return fail("Destination archive directory already exists");
    if (errno != ENOENT) return report_failure(111, final_directory.c_str(), F, 0);
  }
  archive::run_directory made;
  made.clear_stale(directory);
  if (!made.make(directory))
    return report_failure_format(118, F, 0, "Unable to make directory %s", directory.c_str());

  raster_header r;
  vector_header v;
  memset(&r, 0, sizeof r);
  memset(&v, 0, sizeof v);
  init_raster_header(&r);
  init_vector_header(&v);
  auto failed = [&]() -> Boolean {
    free_raster_header(&r);
    free_vector_header(&v);
    made.remove();
    destination_directory[0] = '\0';
    return 0;
  };

  // 9.-10. Files and attribute tables
  bool raster_read = false;
  std::string raster_path = header;
  if (is_raster_type(type)) {
    if (!read_raster_header(header, &r)) return failed();
    raster_read = true;
  } else {
    if (!read_vector_header(header, &v)) return failed();
    if (!copy_vector(header, &v)) return failed();
    if (v.created_by_module != nullptr && strcmp(v.created_by_module, "QUENDA") == 0) {
      raster_path = v.last_modified_by_module_comment ? v.last_modified_by_module_comment : "";
      if (raster_path.size() > 256) {
        report_failure(302, raster_path.c_str(), F, 0);
        return failed();
      }
      if (!read_raster_header(&raster_path[0], &r)) return failed();
      raster_read = true;
    }
    if (!archive_vector_tables(&v)) return failed();
  }
  if (raster_read && !copy_raster(raster_path.c_str(), &r)) return failed();

  // 11. Compression, file by file
  {
    char *list = nullptr;
    int32_t count = 0;
    if (!directory_list(2, directory.c_str(), &list, &count)) return failed();
    for (int32_t i = 0; i < count; ++i) {
      const char *record = list + static_cast<size_t>(i) * DIRECTORY_LIST_RECORD_SIZE;
      const char *name = record + 2;
      if (name[0] == '.') continue;
      std::string file = directory + "/" + name;
      if (!orven_zip(file.c_str(), nullptr)) report_failure(118, file.c_str(), F, 0);
    }
    directory_list(0, directory.c_str(), &list, &count);
  }

  // 12. "product"
  const std::string product = directory + "/product";
  if (directory.size() + 8 > 256) {
    report_failure(302, product.c_str(), F, 0);
    return failed();
  }
  {
    struct stat st;
    if (lstat(product.c_str(), &st) == 0) {
      fail("Destination product table record file already exists");
      return failed();
    }
    if (errno != ENOENT) {
      report_failure(111, product.c_str(), F, 0);
      return failed();
    }
    FILE *file = fopen(product.c_str(), "wx");
    if (file == nullptr) {
      report_failure(103, product.c_str(), F, 0);
      return failed();
    }
    bool written =
        fprintf(file, "%s|%s|%s|%s|%s|\n", type, table, layer_name, filter, recorded) > 0;
    if (!written) {
      fclose(file);
      report_failure(107, product.c_str(), F, 0);
      return failed();
    }
    if (fclose(file) != 0) {
      report_failure(102, product.c_str(), F, 0);
      return failed();
    }
  }

  // The complete directory under its name, before it is logged: a logged
  // archive always has its directory.
  if (!made.move_to(final_directory)) {
    if (errno == EEXIST || errno == ENOTEMPTY)
      fail("Destination archive directory already exists");
    else
      report_failure_format(118, F, 0, "Unable to make directory %s", final_directory.c_str());
    return failed();
  }

  // 13. The log row (archive only)
  if (sharing == GO_NO) {
    time_t end_time = time(nullptr);
    struct tm end;
    localtime_r(&end_time, &end);
    int32_t code = -1;
    if (!get_table_info(table, nullptr, &code, nullptr)) return failed();
    if (code == -1) {
      report_failure_format(-1, F, 0, "Product group description for table %s not found", table);
      return failed();
    }
    pg_params params;
    params.text(start_text.c_str());
    if (newer) params.text(minute_text(end).c_str());
    params.text(layer_name);
    params.int32(code);
    if (!pg_exec(newer ? "insert into archive_control ( archived_datetime , complete_datetime , "
                         "layer_name , code ) values ( $1  , $2  , $3  , $4  )"
                       : "insert into archive_control ( archived_datetime , layer_name , code ) "
                         "values ( $1  , $2  , $3  )",
                 &params, nullptr)) {
      catalogue::report_statement(514, "archive_control", F, 0);
      return failed();
    }
  }

  // 14. Done
  free_raster_header(&r);
  free_vector_header(&v);
  destination_directory[0] = '\0';
  return 1;
}
