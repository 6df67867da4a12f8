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
#include "common_globals.h"
#include "raster_internal.h"
#include "replacement_file.h"
#include "scratch_copies.h"
#include "text_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
  if (*temporary_name != nullptr) raster_internal::forget_output(*temporary_name);
  if (*name != nullptr) {
    free(header->data_file_pathname);
    header->data_file_pathname = *name;
    *name = nullptr;
  }
  free(*temporary_name);
  *temporary_name = nullptr;
}

// Keeps `path` under a second name beside it, a hard link where the file
// system has them (the file then stays at its name until the new one is
// renamed over it), else a move; *linked says which.  False after a report.
bool move_aside(const char *path, char *aside, bool *linked) {
  char model[ORVEN_PATH_SIZE];
  snprintf(model, sizeof model, "%s", path);
  *linked = false;
  if (!private_temporary_file(model, aside)) return false;
  if (unlink(aside) == 0 && link(path, aside) == 0) {
    *linked = true;
    return true;
  }
  // No hard link here (or no regular file): the move goes onto a new empty
  // file, which only a file takes the place of.
  if (!private_temporary_file(model, aside)) return false;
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
  // Readable by this user alone until the finish gives it the data file's
  // mode (that of the raster it replaces, or a new file's).
  char base[ORVEN_PATH_SIZE];
  if (!temporary_base(data_path, FUNCTION, 1, base) ||
      !private_temporary_file(base, *temporary_name)) {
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
  raster_internal::note_output(*temporary_name,
                               output_file != nullptr && *output_file != '\0' ? output_file : *name,
                               new_raster != 0);
  if (!open_raster_file(RASTER_OPEN_FILL, header) ||
      !init_raster_file(new_raster ? 0 : 1, header, output_file)) {
    const int cause = errno;
    close_raster_file(header);
    remove_quietly(*temporary_name);
    restore_real_path(header, temporary_name, name);
    errno = cause;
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
  bool data_linked = false, table_linked = false;
  bool data_placed = false, table_placed = false;
  raster_header old;
  init_raster_header(&old);
  bool old_read = false;

  auto fail = [&]() {
    // Back to the old raster: its files return, everything new goes; the
    // report made keeps its errno.  A file that cannot be put back (the
    // file system turned read-only, say) is named with where it is kept.
    const int cause = errno;
    std::string kept;
    int kept_cause = 0;
    auto put_back = [&](const char *aside, const char *place) {
      const int8_t destination = user_msg.destination;
      user_msg.destination = UM_NOWHERE;
      const bool moved = orven_mv(aside, place);
      user_msg.destination = destination;
      if (moved) return;
      kept_cause = errno;
      kept += std::string(kept.empty() ? "" : "; ") + aside + ", to be moved to " + place;
    };
    if (data_placed) {
      if (data_aside[0] != '\0')
        put_back(data_aside, *name);
      else
        remove_quietly(*name);
    } else {
      remove_quietly(*temporary_name);
      // A second name goes; a file moved aside comes back.
      if (data_aside[0] != '\0' && data_linked)
        remove_quietly(data_aside);
      else if (data_aside[0] != '\0')
        put_back(data_aside, *name);
    }
    if (table_placed) {
      if (table_aside[0] != '\0')
        put_back(table_aside, real_table.c_str());
      else
        remove_quietly(real_table.c_str());
    } else if (table_aside[0] != '\0' && table_linked) {
      remove_quietly(table_aside);
    } else if (table_aside[0] != '\0') {
      put_back(table_aside, real_table.c_str());
    }
    if (!kept.empty()) {
      const std::string first = user_msg.text != nullptr ? user_msg.text : "";
      report_failure_format(-1, FUNCTION, 2,
                            "Unable to write raster %s, and its old files could not be put back: "
                            "they are kept in %s (%s)\n%s",
                            output_file, kept.c_str(), first.substr(0, first.find('\n')).c_str(),
                            strerror(kept_cause));
    }
    remove_quietly(scratch_table.c_str());
    remove_quietly(scratch_header.c_str());
    free(header->compression_file);
    header->compression_file = nullptr;
    header->compressed = 0;
    restore_real_path(header, temporary_name, name);
    free_raster_header(&old);
    errno = kept.empty() ? cause : kept_cause;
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

  // The new data take the mode of the data they replace (a new file's when
  // there are none).
  if (!give_identity_of(*temporary_name, *name)) {
    report_failure_format(-1, FUNCTION, 2, "Unable to give %s the mode of %s\n%s", *temporary_name,
                          *name, strerror(errno));
    return fail();
  }
  if (header->compressed && !give_identity_of(scratch_table.c_str(), *name)) {
    report_failure_format(-1, FUNCTION, 2, "Unable to give %s the mode of %s\n%s",
                          scratch_table.c_str(), *name, strerror(errno));
    return fail();
  }
  // The replaced raster's data and compression file aside.
  if (old_read && exists(*name) && !move_aside(*name, data_aside, &data_linked)) return fail();
  if (old_read && header->compressed && exists(real_table.c_str()) &&
      !move_aside(real_table.c_str(), table_aside, &table_linked))
    return fail();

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
  raster_internal::forget_output(*temporary_name);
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
    case RASTER_OUTPUT_BEGIN: {
      // A failure names the raster it was to write, not its temporary file.
      const std::string target = output_file != nullptr && *output_file != '\0' ? output_file
                                 : header->data_file_pathname != nullptr
                                     ? header->data_file_pathname
                                     : "";
      return in_target_words(
          "start raster", target.c_str(), new_raster ? "not made" : "left as it was", [&] {
            return start(new_raster, output_file, header, temporary_name, name, remove_temp);
          });
    }
    case RASTER_OUTPUT_FINISH:
      *remove_temp = 0;
      return in_target_words(
          "write raster", output_file, new_raster ? "not made" : "left as it was",
          [&] { return finish(new_raster, compress, output_file, header, temporary_name, name); });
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

namespace raster_internal {

namespace {

struct output_file {
  std::string temporary, target;
  bool new_raster;
};

std::vector<output_file> &outputs() {
  static std::vector<output_file> list;
  return list;
}

}  // namespace

void note_output(const char *temporary, const char *target, bool new_raster) {
  forget_output(temporary);
  outputs().push_back({temporary, target != nullptr ? target : "", new_raster});
}

void forget_output(const char *temporary) {
  std::vector<output_file> &list = outputs();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].temporary == temporary) {
      list.erase(list.begin() + static_cast<long>(i));
      return;
    }
  }
}

Boolean report_data_failure(int32_t code, const char *path, const char *function, int32_t id) {
  const int cause = errno;
  if (path != nullptr) {
    for (const output_file &output : outputs()) {
      if (output.temporary != path) continue;
      return report_failure_format(
          -1, function, id, "Unable to write raster %s, which is %s (%s %s)\n%s",
          output.target.c_str(), output.new_raster ? "not made" : "left as it was",
          code == 102 ? "closing" : "writing", path, strerror(cause));
    }
  }
  errno = cause;
  return report_failure(code, path, function, id);
}

}  // namespace raster_internal
