// Writing an output raster through a temporary data file: start (the
// temporary made and filled), finish (put in place), abandon.
//
// The finish never leaves a raster without a readable data file and a
// header that matches it: the new data (compressed when asked, into files
// beside the temporary) are put in place by renames while the replaced
// raster's files are kept aside, the header is written, and only then are
// the old files and stale compression and histogram files removed.  A
// failure at any step moves the old files back, so the old raster stays.
//
// While a temporary exists, *name holds the real data path (taken from the
// header, which names the temporary instead) and *temporary_name the
// temporary's; both are released and set to null when the output is
// finished or abandoned, the header naming the real data path again.
#include "common_external.h"
#include "scratch_copies.h"
#include "text_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

static const char FUNCTION[] = "raster_file_mgmt";

void remove_quietly(const char *path) {
  if (path != nullptr && path[0] != '\0') unlink(path);
}

bool exists(const char *path) {
  struct stat status;
  return path != nullptr && stat(path, &status) == 0;
}

bool names_file(const char *path) {
  return names_something(path, letter_case::exact);
}

// Gives the header its real data path back and releases the temporary name.
void restore_real_path(raster_header *header, char **temporary_name, char **name) {
  if (*name != nullptr) {
    free(header->data_file_pathname);
    header->data_file_pathname = *name;
    *name = nullptr;
  }
  free(*temporary_name);
  *temporary_name = nullptr;
}

// Moves `path` aside to a new name beside it; false after a report.
bool move_aside(const char *path, char *aside) {
  int descriptor = -1;
  char model[ORVEN_PATH_SIZE];
  snprintf(model, sizeof model, "%s", path);
  if (!temporary_file(4, model, aside, &descriptor)) return false;
  if (!orven_mv(path, aside)) {
    remove_quietly(aside);
    aside[0] = '\0';
    return false;
  }
  return true;
}

Boolean start(unsigned char new_raster, char *output_file, raster_header *header,
              char **temporary_name, char **name, unsigned char *remove_temp) {
  const char *data_path = header->data_file_pathname ? header->data_file_pathname : "";
  if (strlen(data_path) > 256) return report_failure(302, data_path, FUNCTION, 1);
  free(*temporary_name);
  *temporary_name = static_cast<char *>(calloc(ORVEN_PATH_SIZE, 1));
  if (*temporary_name == nullptr) return report_failure(300, "temporary file name", FUNCTION, 1);
  char base[ORVEN_PATH_SIZE];
  int descriptor = -1;
  if (!temporary_base(data_path, FUNCTION, 1, base) ||
      !temporary_file(4, base, *temporary_name, &descriptor)) {
    free(*temporary_name);
    *temporary_name = nullptr;
    return False;
  }
  char *temporary_copy = strdup(*temporary_name);
  if (temporary_copy == nullptr) {
    remove_quietly(*temporary_name);
    free(*temporary_name);
    *temporary_name = nullptr;
    return report_failure(300, "temporary file name", FUNCTION, 1);
  }
  *name = header->data_file_pathname;
  header->data_file_pathname = temporary_copy;
  if (!open_raster_file(RASTER_OPEN_FILL, header) ||
      !init_raster_file(new_raster ? 0 : 1, header, output_file)) {
    close_raster_file(header);
    remove_quietly(*temporary_name);
    restore_real_path(header, temporary_name, name);
    return False;
  }
  *remove_temp = 1;
  return True;
}

Boolean finish(unsigned char new_raster, unsigned char compress, char *output_file,
               raster_header *header, char **temporary_name, char **name) {
  // Files this finish made, and files of the replaced raster moved aside.
  std::string scratch_header, scratch_table, real_table;
  char data_aside[ORVEN_PATH_SIZE] = "", table_aside[ORVEN_PATH_SIZE] = "";
  bool data_placed = false, table_placed = false;
  raster_header old;
  init_raster_header(&old);
  bool old_read = false;

  auto fail = [&]() {
    // Back to the old raster: its files return, everything new goes.
    if (data_placed) {
      if (data_aside[0] != '\0')
        orven_mv(data_aside, *name);
      else
        remove_quietly(*name);
    } else {
      remove_quietly(*temporary_name);
      if (data_aside[0] != '\0') orven_mv(data_aside, *name);
    }
    if (table_placed) {
      if (table_aside[0] != '\0')
        orven_mv(table_aside, real_table.c_str());
      else
        remove_quietly(real_table.c_str());
    } else if (table_aside[0] != '\0') {
      orven_mv(table_aside, real_table.c_str());
    }
    remove_quietly(scratch_table.c_str());
    remove_quietly(scratch_header.c_str());
    free(header->compression_file);
    header->compression_file = nullptr;
    header->compressed = 0;
    restore_real_path(header, temporary_name, name);
    free_raster_header(&old);
    return False;
  };

  if (!close_raster_file(header)) return fail();
  if (*name == nullptr || *temporary_name == nullptr)
    return report_failure(-1, "Temporary raster output not started", FUNCTION, 2);

  // The replaced raster's header says which of its files go stale.
  if (!new_raster) {
    if (!read_raster_header(output_file, &old)) return fail();
    old_read = true;
  }

  // The table beside the real header.
  char *table_name = nullptr;
  if (!file_name(2, output_file, &table_name)) return fail();
  real_table = table_name;
  free(table_name);

  // Compression into files beside the temporary: the real header and its
  // compression file are not touched before the new data are in place.
  if (compress) {
    // Those names are this run's only where nothing stands there: a file
    // another layer's header names, a fifo or a link there is neither
    // written over (the compression renames its table onto the name and
    // rewrites a header it finds) nor removed.
    for (const char *suffix : {".hdr", ".cmp"}) {
      const std::string scratch = std::string(*temporary_name) + suffix;
      struct stat status;
      if (lstat(scratch.c_str(), &status) == 0) {
        report_failure_format(-1, FUNCTION, 2,
                              "File %s stands where this system writes a file of its own; it is "
                              "kept and nothing is written",
                              scratch.c_str());
        return fail();
      }
    }
    scratch_header = std::string(*temporary_name) + ".hdr";
    scratch_table = std::string(*temporary_name) + ".cmp";
    free(header->compression_file);
    header->compression_file = nullptr;
    header->compressed = 0;
    if (!compress_raster_file(&scratch_header[0], header)) return fail();
    remove_quietly(scratch_header.c_str());
  }

  // The replaced raster's data and compression file aside.
  if (old_read && exists(*name) && !move_aside(*name, data_aside)) return fail();
  if (old_read && header->compressed && exists(real_table.c_str()) &&
      !move_aside(real_table.c_str(), table_aside))
    return fail();

  // The new data in place.
  if (!orven_mv(*temporary_name, *name)) return fail();
  data_placed = true;
  if (header->compressed) {
    if (!orven_mv(scratch_table.c_str(), real_table.c_str())) return fail();
    table_placed = true;
    free(header->compression_file);
    header->compression_file = strdup(real_table.c_str());
    if (header->compression_file == nullptr) {
      report_failure(300, "compression file pathname", FUNCTION, 2);
      return fail();
    }
  }

  // The header names the real data path again, then is written.
  char *real = *name;
  free(header->data_file_pathname);
  header->data_file_pathname = strdup(real);
  if (header->data_file_pathname == nullptr) {
    header->data_file_pathname = *temporary_name;  // released by fail's restore
    *temporary_name = nullptr;
    report_failure(300, "data file pathname", FUNCTION, 2);
    return fail();
  }
  if (!write_raster_header(output_file, header)) return fail();

  // Only now are the old files and the stale ones removed.
  remove_quietly(data_aside);
  remove_quietly(table_aside);
  if (old_read) {
    if (old.compressed && !header->compressed && names_file(old.compression_file) &&
        strcmp(old.compression_file, real_table.c_str()) == 0 && unlink(real_table.c_str()) != 0)
      report_failure(104, real_table.c_str(), FUNCTION, 3);
    if (old.histogram && names_file(old.histogram_file) && exists(old.histogram_file) &&
        layer_file_in_place(output_file, old.histogram_file) && unlink(old.histogram_file) != 0)
      report_failure(104, old.histogram_file, FUNCTION, 3);
  }
  free_raster_header(&old);
  free(*name);
  *name = nullptr;
  free(*temporary_name);
  *temporary_name = nullptr;
  return True;
}

}  // namespace

Boolean raster_file_mgmt(unsigned char option, unsigned char new_raster, unsigned char compress,
                         char *output_file, raster_header *header, char **temporary_name,
                         char **name, unsigned char *remove_temp) {
  if (header == nullptr || temporary_name == nullptr || name == nullptr || remove_temp == nullptr ||
      (option == RASTER_OUTPUT_FINISH && output_file == nullptr) ||
      (option == RASTER_OUTPUT_BEGIN && !new_raster && output_file == nullptr))
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);
  switch (option) {
    case RASTER_OUTPUT_BEGIN:
      return start(new_raster, output_file, header, temporary_name, name, remove_temp);
    case RASTER_OUTPUT_FINISH:
      *remove_temp = 0;
      return finish(new_raster, compress, output_file, header, temporary_name, name);
    case RASTER_OUTPUT_ABANDON:
      if (*remove_temp != 1) return True;
      close_raster_file(header);
      remove_quietly(*temporary_name);
      restore_real_path(header, temporary_name, name);
      *remove_temp = 0;
      return True;
    default:
      return True;
  }
}
