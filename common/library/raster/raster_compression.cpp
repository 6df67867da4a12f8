// Raster compression: turning a plain raster into its run-length form, kept
// only when it is smaller than the level allows, and expanding a compressed
// raster back.
//
// The new form is built whole in temporary files first and flushed to disk.
// The raster's own files are then switched so that a process killed at any
// instant leaves a raster that reads whole: the one state between the two
// forms is a header that says compressed over data that are still (or
// already) plain, and open_raster_file reads that state as the plain raster
// it is (the compression table's last entry, the packed size, never equals
// the plain size: a packed form of exactly the plain size is not kept).
// The state where the header says compressed and names a table that is
// missing, over data of the plain size, reads as plain too.  Compression
// rewrites the header, puts the table in place, then renames the packed
// data over the plain ones; expansion renames the plain data over the packed
// ones, removes the table, then rewrites the header.  Every file of the
// raster is named by its header at every instant.
#include "common_text.h"
#include "common_message.h"
#include "common_system.h"
#include "common_raster.h"
#include "common_catalogue.h"
#include "raster_internal.h"
#include "replacement_file.h"
#include "scratch_copies.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A temporary file readable by this user alone: it holds a copy of the
// raster's cells, which may be narrower, and takes the data file's mode
// only when complete.
bool make_temporary(const char *base, char *name) {
  char target[ORVEN_PATH_SIZE];
  snprintf(target, sizeof target, "%s", base);
  return private_temporary_file(target, name);
}

// The new form's file, before it takes its place, given the mode, owner
// and group of the raster's data file.
bool identity_of_data(const char *temporary, const char *data_path, const char *function) {
  if (give_identity_of(temporary, data_path)) return true;
  return report_failure_format(-1, function, 0, "Unable to give %s the mode of %s\n%s", temporary,
                               data_path, strerror(errno));
}

void remove_quietly(const char *path) {
  if (path != nullptr && path[0] != '\0') unlink(path);
}

// A second record for the raster being built: the same description as the
// source, its own data file, compression file and buffers.  Its texts are
// borrowed from the source and never released through it.
raster_header borrowed_copy(const raster_header *source, char *data_path, char *compression_path,
                            unsigned char compressed) {
  raster_header copy = *source;
  copy.data_file_pathname = data_path;
  copy.compression_file = compression_path;
  copy.compressed = compressed;
  copy.data_file_desc = -1;
  copy.compression_table = nullptr;
  copy.row = nullptr;
  copy.data = nullptr;
  return copy;
}

// Whether a packed raster being written, `rows_written` rows so far, can
// still end within `level` percent of the plain size: every further row
// packs to one run at least.
bool can_end_within(const raster_header *packed, int32_t rows_written, int32_t level) {
  const double plain_size = static_cast<double>(packed->number_of_rows) *
                            packed->number_of_columns * packed->data_bytes_per_pixel;
  const double least = packed->compression_table[rows_written] +
                       static_cast<double>(packed->number_of_rows - rows_written) *
                           (packed->data_bytes_per_pixel + 4);
  return static_cast<long long>(least * 100.0 / plain_size + 0.5) <= level;
}

// Streams every row of `from` into `to`, both open.  Integer cells without
// scaling go as their stored bytes (plain rows gathered into blocks),
// others through their values.  Packing into `to` with a level >= 0 stops
// as soon as the packed form can no longer end within it, leaving
// *within false.
bool copy_rows(raster_header *from, raster_header *to, int32_t level, bool *within) {
  *within = true;
  const int32_t rows = from->number_of_rows;
  const bool watch = to->compressed && level >= 0;
  if (raster_internal::cells_copy_exactly(from)) {
    const size_t row_bytes =
        static_cast<size_t>(from->number_of_columns) * from->data_bytes_per_pixel;
    // Blocks of 512 KB stay in the processor's cache between the decoding
    // and the kernel's copy of the write; blocks of 4 MB cost the kernel
    // twice to four times the system time for the same bytes.
    const size_t block_bytes = size_t(512) << 10;
    const int32_t block_rows =
        to->compressed ? 1 : static_cast<int32_t>(std::max<size_t>(1, block_bytes / row_bytes));
    std::vector<unsigned char> block;
    try {
      block.resize(row_bytes * static_cast<size_t>(std::min(block_rows, rows)));
    } catch (const std::bad_alloc &) {
      block.clear();
    }
    if (!block.empty()) {
      for (int32_t r = 0; r < rows; r += block_rows) {
        const int32_t count = std::min(block_rows, rows - r);
        for (int32_t k = 0; k < count; ++k)
          if (!raster_internal::read_raster_cells(r + k, from, &block[row_bytes * k])) return false;
        if (!raster_internal::write_raster_cells(r, count, to, block.data())) return false;
        if (watch && !can_end_within(to, r + count, level)) {
          *within = false;
          return true;
        }
      }
      return true;
    }
  }
  const size_t bytes = static_cast<size_t>(from->number_of_columns) * sizeof(double);
  for (int32_t r = 0; r < rows; ++r) {
    if (!read_raster_file(r, from)) return false;
    memcpy(to->data, from->data, bytes);
    if (!write_raster_file(r, to)) return false;
    if (watch && !can_end_within(to, r + 1, level)) {
      *within = false;
      return true;
    }
  }
  return true;
}

bool write_table(const char *function, const char *path, const uint32_t *table, int64_t entries) {
  int descriptor = open(path, O_RDWR);
  if (descriptor < 0) return report_failure(101, path, function, 0);
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(static_cast<size_t>(entries) * 4);
  } catch (const std::bad_alloc &) {
    close(descriptor);
    return report_failure(300, "compression table", function, 0);
  }
  for (int64_t i = 0; i < entries; ++i) raster_internal::store32(&bytes[4 * i], table[i]);
  if (!raster_internal::write_fully(descriptor, bytes.data(), bytes.size(), 0)) {
    close(descriptor);
    return report_failure(107, path, function, 1);
  }
  if (fsync(descriptor) != 0) {
    close(descriptor);
    return report_failure(107, path, function, 2);
  }
  if (close(descriptor) != 0) return report_failure(102, path, function, 0);
  return true;
}

bool exists(const char *path) {
  struct stat status;
  return stat(path, &status) == 0;
}

void boundary(int step) {
  if (raster_internal::replacement_step_hook != nullptr)
    raster_internal::replacement_step_hook(step);
}

}  // namespace

namespace raster_internal {

void (*replacement_step_hook)(int step) = nullptr;

void sync_directory_of(const char *path) {
  std::string directory(path);
  size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? std::string(".") : directory.substr(0, slash + 1);
  int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

}  // namespace raster_internal

namespace {

Boolean compress_steps(char *pathname, raster_header *header) {
  static const char FUNCTION[] = "compress_raster_file";
  // Step 1: nothing to do
  if (header->compressed || header->netcdf) return True;

  // Step 2: the least saving worth the compression, from the environment
  const char *level_text = getenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
  if (level_text == nullptr)
    return report_failure(301, "ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", FUNCTION, 0);
  char level_copy[USER_MESSAGE_SIZE];
  snprintf(level_copy, sizeof level_copy, "%s", level_text);
  int32_t level = 0;
  switch (orven_atol(level_copy, &level)) {
    case ORVEN_NUMBER_VALID:
      break;
    case ORVEN_NUMBER_RANGE:
      return report_failure(306, level_text, FUNCTION, 0);
    default:
      return report_failure(307, level_text, FUNCTION, 0);
  }
  if (level <= 0) return True;

  // Step 3: the plain raster has no compression file
  free(header->compression_file);
  header->compression_file = nullptr;
  free(header->compression_table);
  header->compression_table = nullptr;
  if (header->data_file_pathname == nullptr || strlen(header->data_file_pathname) > 256)
    return report_failure(302, header->data_file_pathname ? header->data_file_pathname : "",
                          FUNCTION, 1);
  char data_path[ORVEN_PATH_SIZE];
  snprintf(data_path, sizeof data_path, "%s", header->data_file_pathname);

  // Step 4: open for reading, or note the access mode
  const bool was_open = header->data_file_desc >= 0;
  unsigned int reopen_option = RASTER_OPEN_READ;
  if (was_open) {
    int flags = fcntl(header->data_file_desc, F_GETFL);
    if (flags < 0) {
      return report_failure_format(-1, FUNCTION, 0, "Unable to obtain file control on %s",
                                   data_path);
    }
    reopen_option = (flags & O_ACCMODE) == O_RDONLY ? RASTER_OPEN_READ : RASTER_OPEN_UPDATE;
  } else if (!open_raster_file(RASTER_OPEN_READ, header)) {
    return False;
  }
  // The undoing steps keep the errno of the failure they follow, which the
  // report made again in the raster's words gives.
  auto leave = [&](Boolean result) {
    const int cause = errno;
    if (!was_open) close_raster_file(header);
    errno = cause;
    return result;
  };

  // Step 5: the compressed form in two temporary files
  char base[ORVEN_PATH_SIZE];
  char temporary_data[ORVEN_PATH_SIZE] = "";
  char temporary_table[ORVEN_PATH_SIZE] = "";
  if (!temporary_base(data_path, FUNCTION, 2, base)) return leave(False);
  if (!make_temporary(base, temporary_data)) return leave(False);
  if (!make_temporary(base, temporary_table)) {
    remove_quietly(temporary_data);
    return leave(False);
  }
  raster_header packed = borrowed_copy(header, temporary_data, temporary_table, 1);
  auto abandon = [&](Boolean result) {
    const int cause = errno;
    close_raster_file(&packed);
    remove_quietly(temporary_data);
    remove_quietly(temporary_table);
    errno = cause;
    return leave(result);
  };
  if (!open_raster_file(RASTER_OPEN_FILL, &packed)) return abandon(False);

  // Step 6: rows, until the packed form can no longer be small enough
  bool within = true;
  if (!copy_rows(header, &packed, level, &within)) return abandon(False);

  // Step 7: the saving the packed form gives
  const double plain_size = static_cast<double>(header->number_of_rows) *
                            header->number_of_columns * header->data_bytes_per_pixel;
  const double packed_size = packed.compression_table[header->number_of_rows];
  const long long percent = static_cast<long long>(packed_size * 100.0 / plain_size + 0.5);

  // Step 8: not small enough: the raster stays as it was.  A packed form of
  // exactly the plain size is not kept either: the size of the data file is
  // what tells the two forms apart while they are switched.
  if (!within || percent > level || packed_size == plain_size) {
    close_raster_file(&packed);
    if (unlink(temporary_data) != 0) {
      remove_quietly(temporary_table);
      return leave(report_failure(104, temporary_data, FUNCTION, 1));
    }
    if (unlink(temporary_table) != 0)
      return leave(report_failure(104, temporary_table, FUNCTION, 2));
    return leave(True);
  }

  // Step 9: keep the packed form
  // Step 9.1: the compression table and the packed data on disk before the plain
  // data can be replaced
  if (!write_table(FUNCTION, temporary_table, packed.compression_table,
                   static_cast<int64_t>(header->number_of_rows) + 1))
    return abandon(False);
  if (fsync(packed.data_file_desc) != 0) {
    report_failure(107, temporary_data, FUNCTION, 3);
    return abandon(False);
  }
  // Step 9.2: both rasters closed; a failed close of the packed data may
  // have lost some of them
  if (!close_raster_file(&packed) || !close_raster_file(header)) return abandon(False);
  auto reopen_plain = [&](Boolean result) {
    const int cause = errno;
    if (was_open) open_raster_file(reopen_option, header);
    errno = cause;
    return result;
  };
  // Step 9.3: the compression file's name beside the header
  char *table_name = nullptr;
  if (!file_name(2, pathname, &table_name)) {
    remove_quietly(temporary_data);
    remove_quietly(temporary_table);
    return reopen_plain(False);
  }
  if (strlen(table_name) > 256) {
    report_failure(302, table_name, FUNCTION, 3);
    free(table_name);
    remove_quietly(temporary_data);
    remove_quietly(temporary_table);
    return reopen_plain(False);
  }

  // Step 9.4: the header says compressed and names the compression file before
  // it is there: such a header over plain data reads as the plain raster,
  // and from here on no file of the raster is one its header does not name
  // (a table put in place first would be left to no one by a kill)
  const std::string table_path = table_name;
  boundary(1);
  header->compressed = 1;
  header->compression_file = table_name;
  auto header_plain_again = [&]() {
    header->compressed = 0;
    free(header->compression_file);
    header->compression_file = nullptr;
  };
  struct stat status;
  bool header_exists = true;
  bool rewritten = true;
  if (stat(pathname, &status) == 0) {
    rewritten = write_raster_header(pathname, header);
  } else if (errno != ENOENT) {
    rewritten = report_failure(111, pathname, FUNCTION, 0);
  } else {
    header_exists = false;
  }
  if (!rewritten) {
    remove_quietly(temporary_table);
    remove_quietly(temporary_data);
    header_plain_again();
    return reopen_plain(False);
  }
  boundary(2);

  // Step 9.5: the compression file in place; the data are still plain and read so
  if (!identity_of_data(temporary_table, data_path, FUNCTION) ||
      !identity_of_data(temporary_data, data_path, FUNCTION) ||
      !orven_mv(temporary_table, table_path.c_str())) {
    const int cause = errno;
    remove_quietly(temporary_table);
    remove_quietly(temporary_data);
    header_plain_again();
    if (header_exists) write_raster_header(pathname, header);
    errno = cause;
    return reopen_plain(False);
  }
  raster_internal::sync_directory_of(table_path.c_str());
  boundary(3);

  // Step 9.6: one rename puts the packed data in place of the plain ones
  if (!orven_mv(temporary_data, data_path)) {
    const int cause = errno;
    remove_quietly(temporary_data);
    header_plain_again();
    // The header back to plain; should that fail too, the header says
    // compressed over plain data, which still read as the plain raster.
    if (!header_exists || write_raster_header(pathname, header)) remove_quietly(table_path.c_str());
    errno = cause;
    return reopen_plain(False);
  }
  raster_internal::sync_directory_of(data_path);
  boundary(4);

  // Step 9.7: open again as it was, now compressed
  if (was_open && !open_raster_file(reopen_option, header)) return False;
  return True;
}

Boolean uncompress_steps(char *pathname, raster_header *header) {
  static const char FUNCTION[] = "uncompress_raster_file";
  // Step 1: nothing to do
  if (!header->compressed || header->netcdf) return True;
  if (header->data_file_pathname == nullptr || strlen(header->data_file_pathname) > 256)
    return report_failure(302, header->data_file_pathname ? header->data_file_pathname : "",
                          FUNCTION, 0);
  char data_path[ORVEN_PATH_SIZE];
  snprintf(data_path, sizeof data_path, "%s", header->data_file_pathname);

  // Step 2: open for reading
  // The table as the header on disk names it: over data left plain by an
  // interrupted switch, opening forgets it (the raster reads as plain), yet
  // it must go with the switch.
  const std::string named_table =
      header->compression_file != nullptr ? header->compression_file : "";
  const bool was_open = header->data_file_desc >= 0;
  if (!was_open && !open_raster_file(RASTER_OPEN_READ, header)) return False;

  // Step 3: the temporary plain file and the text of a plain raster
  char base[ORVEN_PATH_SIZE];
  char temporary_data[ORVEN_PATH_SIZE] = "";
  if (!temporary_base(data_path, FUNCTION, 0, base) || !make_temporary(base, temporary_data)) {
    close_raster_file(header);
    return False;
  }
  char *not_applicable = strdup("Not applicable");
  raster_header plain = borrowed_copy(header, temporary_data, nullptr, 0);
  // Undo: the temporary plain file goes, the raster stays compressed and
  // is left closed.
  auto abandon = [&]() {
    const int cause = errno;
    close_raster_file(&plain);
    remove_quietly(temporary_data);
    close_raster_file(header);
    free(not_applicable);
    errno = cause;
    return False;
  };
  if (not_applicable == nullptr) {
    report_failure(300, "uncompressed table name string", FUNCTION, 0);
    return abandon();
  }

  // Steps 4 and 5: rows
  bool within = true;
  if (!open_raster_file(RASTER_OPEN_FILL, &plain) || !copy_rows(header, &plain, -1, &within))
    return abandon();
  if (fsync(plain.data_file_desc) != 0) {
    report_failure(107, temporary_data, FUNCTION, 0);
    return abandon();
  }

  // Step 6: replacement: the packed data keep a second name for an undo, and
  // one rename puts the plain data in their place.  The header still says
  // compressed then, and such a raster reads as the plain one it holds.
  if (!close_raster_file(&plain) || !close_raster_file(header)) return abandon();
  char aside[ORVEN_PATH_SIZE] = "";
  if (!make_temporary(data_path, aside)) return abandon();
  bool kept = unlink(aside) == 0;
  if (!kept)
    report_failure(104, aside, FUNCTION, 1);
  else if (link(data_path, aside) != 0)
    kept = orven_cp(data_path, aside);  // a file system without hard links
  if (!kept) {
    remove_quietly(aside);
    return abandon();
  }
  raster_internal::sync_directory_of(aside);
  boundary(1);
  if (!identity_of_data(temporary_data, data_path, FUNCTION) ||
      !orven_mv(temporary_data, data_path)) {
    remove_quietly(aside);
    return abandon();
  }
  raster_internal::sync_directory_of(data_path);
  boundary(2);

  // Step 7: the compression file goes while the header still names it (a
  // header that says compressed over plain data and no table reads as the
  // plain raster), then the header says plain: a kill leaves no table that
  // no header names
  char *compression_file = header->compression_file;
  if (!named_table.empty() && strcasecmp(named_table.c_str(), "Not applicable") != 0 &&
      (compression_file == nullptr || named_table != compression_file) &&
      unlink(named_table.c_str()) != 0 && errno != ENOENT) {
    report_failure(104, named_table.c_str(), FUNCTION, 0);
    const int cause = errno;
    free(not_applicable);
    orven_mv(aside, data_path);
    close_raster_file(header);
    errno = cause;
    return False;
  }
  if (compression_file != nullptr && unlink(compression_file) != 0 && errno != ENOENT) {
    report_failure(104, compression_file, FUNCTION, 0);
    const int cause = errno;
    free(not_applicable);
    orven_mv(aside, data_path);  // the compressed data back under their name
    close_raster_file(header);
    errno = cause;
    return False;
  }
  if (compression_file != nullptr) raster_internal::sync_directory_of(compression_file);
  header->compressed = 0;
  header->compression_file = not_applicable;
  if (!write_raster_header(pathname, header)) {
    // The data are plain and the table gone: the header that still says
    // compressed reads as the plain raster; the packed copy goes.
    const int cause = errno;
    header->compressed = 1;
    header->compression_file = compression_file;
    free(not_applicable);
    remove_quietly(aside);
    close_raster_file(header);
    errno = cause;
    return False;
  }
  boundary(3);
  bool removed = true;
  if (unlink(aside) != 0 && exists(aside)) removed = report_failure(104, aside, FUNCTION, 0);
  free(compression_file);

  // Step 8: open again, now plain, when it was open
  if (!removed) return False;
  if (was_open && !open_raster_file(RASTER_OPEN_UPDATE, header)) return False;
  return True;
}

}  // namespace

// A failure names the raster's header and says that the raster reads as it
// did, whatever temporary file it met.
Boolean compress_raster_file(char *pathname, raster_header *header) {
  return in_target_words("compress raster", pathname != nullptr ? pathname : "", "left as it was",
                         [&] { return compress_steps(pathname, header); });
}

Boolean uncompress_raster_file(char *pathname, raster_header *header) {
  return in_target_words("expand raster", pathname != nullptr ? pathname : "", "left as it was",
                         [&] { return uncompress_steps(pathname, header); });
}
