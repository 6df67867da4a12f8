// The journal of a basin operation: the bytes of the working files, the
// rows of quenda and the engine's counters as they were before the
// operation, kept while it writes, so that an operation that fails after it
// wrote puts the layers back byte for byte.  Only what is overwritten is kept:
// the cells of each raster row as they were before their first write, the
// bytes of each in-place rewrite of the vector files, and the lengths of
// those files (what the edit appends is cut off again).  The table's rows
// are kept by running the edit inside a transaction of its own.  Only what
// exists is kept: with no basin layer open (a flow-code edit on a flow
// layer alone) there are no basin files, only the flow codes.
#include "delineate_internal.h"
#include "pg_access.h"
#include "raster_internal.h"
#include "replacement_file.h"
#include "cpublic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using raster_internal::read_fully;
using raster_internal::write_fully;

// The cells of one raster row kept as stored on disk, in column ranges.
// What a basin operation overwrites is mostly long runs of one value (no
// basin, the basin that gives up its pixels), so a range is kept as runs,
// each a cell count and the cell's bytes, unless that would take more room
// than the cells themselves (flow codes).  Holding every overwritten cell
// as it stands would double the memory of a national delineation.
struct kept_range {
  int32_t first_column, last_column;
  bool runs = false;
  std::vector<unsigned char> bytes;
  size_t cells() const { return static_cast<size_t>(last_column - first_column + 1); }
};
struct kept_row {
  int fd;
  int64_t row_offset;  // of column 0
  int bytes_per_cell;
  std::vector<kept_range> ranges;  // disjoint, in order of their first column
};
// The rows kept of one raster file, found by their number: the labelling
// keeps tens of thousands of rows, and every write looks its row up.
struct kept_file {
  int fd;
  std::vector<int32_t> slot;  // per row, its index in journal_state::rows, or -1
};

// Bytes of an in-place rewrite of a vector file, in the order written.
struct kept_bytes {
  int fd;
  uint64_t offset;
  std::vector<unsigned char> bytes;
};

// Why the journal cannot put back what it holds: the first keep that
// failed, reported as the report of its own failure would have been, should
// the operation fail too.
struct journal_break {
  int32_t code = 0;
  std::string text;
  int error = 0;  // errno at the failure, for the system's text
};

struct journal_state {
  bool open = false;
  int depth = 0;  // operations opened inside the one that opened the journal
  // The outermost operation's function: the journal's reports are its
  const char *function = "";
  bool broken = false;  // a keep failed: the journal cannot put things back
  journal_break why;
  bool basin_layer = false;  // a basin layer open: its files are kept
  bool savepoint = false;
  std::vector<kept_file> files;
  std::vector<kept_row> rows;
  std::vector<kept_range> gaps;       // the ranges one keep adds, before they join their row
  std::vector<unsigned char> buffer;  // one range's cells as stored, read or put back
  std::vector<kept_bytes> rewrites;
  int object_fd = -1, string_fd = -1;
  off_t object_length = 0, string_length = 0;
  // The header files as they were, the vector header's counts and extent,
  // the raster header's range and the engine's counters
  std::string vector_header_text, raster_header_text;
  uint32_t number_of_objects = 0, next_object_identifier = 0;
  double extent[4] = {0, 0, 0, 0};
  double minimum_data_value = 0, maximum_data_value = 0;
  int32_t number_basins = 0;
  unsigned char basin_deleted = 0, basin_changes_not_saved = 0, flow_edited = 0,
                flow_changes_not_saved = 0;
  uint32_t target_edit_basin = 0;
  // What the journal holds: the cells kept and the bytes they take with
  // their bookkeeping
  uint64_t cells = 0, memory = 0;
};
journal_state journal;
edit_journal_use last_use;
// Journals that put back what they kept, since the program started.
uint64_t put_backs = 0;
// Whether the files went back after a commit the database refused
bool commit_put_back = true;

off_t file_length(int fd) {
  struct stat status;
  return fd >= 0 && fstat(fd, &status) == 0 ? status.st_size : 0;
}

// The journal can no longer put back everything the operation writes; the
// first reason stands.
void break_journal(int32_t code, const std::string &text) {
  const int error = errno;
  if (journal.broken) return;
  journal.broken = true;
  journal.why.code = code;
  journal.why.text = text;
  journal.why.error = error;
}
void break_journal_memory() {
  errno = ENOMEM;
  break_journal(300, "journal of the changes to put back");
}

// The file a kept descriptor writes.
const char *path_of(int fd) {
  if (fd >= 0 && fd == journal.string_fd) return basin_string_path;
  if (fd >= 0 && fd == journal.object_fd) return basin_object_path;
  if (fd == flow_header.data_file_desc) return flow_data_path;
  return raster_data_path;
}

// A run of cells: their count, then the cell's bytes.
constexpr size_t RUN_COUNT_BYTES = sizeof(uint32_t);

// A cell's bytes as one word of its width, for the comparisons of the
// runs: a call of memcmp per cell would cost more than the read.
template <typename Word>
Word word_at(const unsigned char *cells, size_t i) {
  Word w;
  memcpy(&w, cells + i * sizeof(Word), sizeof(Word));
  return w;
}

// The number of runs of `count` cells, counted up to `limit`: in blocks
// without a test of the limit inside, which the compiler makes vector code.
template <typename Word>
size_t count_runs(const unsigned char *cells, size_t count, size_t limit) {
  constexpr size_t BLOCK = 4096;
  size_t runs = 1;
  for (size_t begin = 1; begin < count && runs < limit; begin += BLOCK) {
    const size_t end = std::min(count, begin + BLOCK);
    size_t changes = 0;
    for (size_t i = begin; i < end; ++i)
      changes += word_at<Word>(cells, i) != word_at<Word>(cells, i - 1);
    runs += changes;
  }
  return runs;
}

// The end of the run of w that begins at cell i: eight bytes at a time
// while they all hold w.
template <typename Word>
size_t run_end(const unsigned char *cells, size_t count, size_t i, Word w) {
  constexpr size_t PER_WORD = sizeof(uint64_t) / sizeof(Word);
  uint64_t pattern = 0;
  for (size_t k = 0; k < PER_WORD; ++k)
    memcpy(reinterpret_cast<Word *>(&pattern) + k, &w, sizeof w);
  size_t j = i + 1;
  while (j + PER_WORD <= count && word_at<uint64_t>(cells + j * sizeof(Word), 0) == pattern)
    j += PER_WORD;
  while (j < count && word_at<Word>(cells, j) == w) ++j;
  return j;
}

template <typename Word>
void write_runs(const unsigned char *cells, size_t count, unsigned char *out) {
  size_t i = 0;
  while (i < count) {
    const Word w = word_at<Word>(cells, i);
    const size_t j = run_end<Word>(cells, count, i, w);
    const uint32_t n = static_cast<uint32_t>(j - i);
    memcpy(out, &n, RUN_COUNT_BYTES);
    memcpy(out + RUN_COUNT_BYTES, &w, sizeof(Word));
    out += RUN_COUNT_BYTES + sizeof(Word);
    i = j;
  }
}

// A range's cells as runs, when they take less room so.
template <typename Word>
bool pack_runs(const unsigned char *cells, size_t count, std::vector<unsigned char> *out) {
  const size_t run = RUN_COUNT_BYTES + sizeof(Word), whole = count * sizeof(Word);
  const size_t limit = whole / run;  // runs beyond it take more room than the cells
  const size_t runs = count_runs<Word>(cells, count, limit);
  if (runs >= limit) return false;
  out->resize(runs * run);
  write_runs<Word>(cells, count, out->data());
  return true;
}

bool pack(const unsigned char *cells, size_t count, int size, std::vector<unsigned char> *out) {
  switch (size) {
    case 1:
      return pack_runs<uint8_t>(cells, count, out);
    case 2:
      return pack_runs<uint16_t>(cells, count, out);
    case 4:
      return pack_runs<uint32_t>(cells, count, out);
    case 8:
      return pack_runs<uint64_t>(cells, count, out);
    default:
      return false;
  }
}

// The cells of a kept range as stored, into journal.buffer.
void expand(const kept_range &range, int size) {
  journal.buffer.resize(range.cells() * size);
  if (!range.runs) {
    std::copy(range.bytes.begin(), range.bytes.end(), journal.buffer.begin());
    return;
  }
  unsigned char *out = journal.buffer.data();
  for (size_t at = 0; at < range.bytes.size(); at += RUN_COUNT_BYTES + size) {
    uint32_t n;
    memcpy(&n, range.bytes.data() + at, RUN_COUNT_BYTES);
    for (uint32_t k = 0; k < n; ++k, out += size)
      memcpy(out, range.bytes.data() + at + RUN_COUNT_BYTES, size);
  }
}

// Reads columns first..last of a row (none of them kept yet) into a range;
// false when they cannot be read (the journal broken, the range not kept:
// the put-back writes no cells it never read).
bool keep_range(const kept_row &row, int32_t first, int32_t last, kept_range *range) {
  range->first_column = first;
  range->last_column = last;
  const size_t count = range->cells();
  const int size = row.bytes_per_cell;
  journal.buffer.resize(count * size);
  if (!read_fully(row.fd, journal.buffer.data(), count * size,
                  static_cast<uint64_t>(row.row_offset) + static_cast<uint64_t>(first) * size)) {
    break_journal(106, path_of(row.fd));
    return false;
  }
  range->runs = pack(journal.buffer.data(), count, size, &range->bytes);
  if (!range->runs) range->bytes.assign(journal.buffer.begin(), journal.buffer.end());
  journal.cells += count;
  journal.memory += range->bytes.size() + sizeof(kept_range);
  return true;
}

// The kept row of a raster row, made on its first write.
kept_row &row_of(const raster_header *h, int32_t row) {
  kept_file *file = nullptr;
  for (kept_file &f : journal.files)
    if (f.fd == h->data_file_desc) file = &f;
  if (file == nullptr) {
    journal.files.push_back(kept_file{h->data_file_desc, {}});
    file = &journal.files.back();
    file->slot.assign(static_cast<size_t>(h->number_of_rows), -1);
    journal.memory += file->slot.size() * sizeof(int32_t) + sizeof(kept_file);
  }
  int32_t &slot = file->slot.at(static_cast<size_t>(row));
  if (slot < 0) {
    slot = static_cast<int32_t>(journal.rows.size());
    kept_row kept;
    kept.fd = h->data_file_desc;
    kept.bytes_per_cell = h->data_bytes_per_pixel;
    kept.row_offset = static_cast<int64_t>(row) * h->number_of_columns * kept.bytes_per_cell;
    journal.rows.push_back(std::move(kept));
    journal.memory += sizeof(kept_row);
  }
  return journal.rows[static_cast<size_t>(slot)];
}

// A header file's text; false when it is not a regular file or cannot be
// read (a stream would throw on a directory there).
bool read_text(const char *path, std::string *text) {
  const int fd = open_regular_file(path);
  if (fd < 0) {
    if (errno == FILE_NOT_REGULAR) errno = EINVAL;
    return false;
  }
  bool ok = true;
  text->clear();
  char block[4096];
  while (ok) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text->append(block, static_cast<size_t>(n));
  }
  const int error = errno;
  close(fd);
  errno = error;
  return ok;
}

// A header file put back as it was, when the edit rewrote it.
Boolean put_back_text(const char *path, const std::string &text) {
  std::string now;
  if (read_text(path, &now) && now == text) return True;
  char place[ORVEN_PATH_SIZE + 1];
  snprintf(place, sizeof place, "%s", path);
  // A failure names the header, which keeps the edit's text.
  replacement_file out;
  if (!out.open(place, path, "header")) return False;
  if (!out.write_synced(text.data(), text.size())) return out.failed("write", journal.function);
  return out.commit(path);
}

Boolean transaction(const char *statement) {
  if (pg_exec(statement, nullptr, nullptr)) return True;
  pg_copy_error();
  return report_failure_format(506, journal.function, 0, "%s quenda", ORVEN_schema);
}

}  // namespace

Boolean edit_journal_open(const char *function) {
  // An operation inside another (a rebuild's delineation, a withdrawal)
  // writes under the journal of the outer one, which puts back all of it
  if (journal.open) {
    ++journal.depth;
    return True;
  }
  journal = journal_state();
  journal.function = function;
  // Step 1: the header files of the basin layer, when one is open; one
  // that cannot be read could not be put back, so the operation is refused
  // before it writes
  journal.basin_layer = ok_to_close_basin != 0;
  if (journal.basin_layer) {
    for (const auto &header : {std::make_pair(basin_header_path, &journal.vector_header_text),
                               std::make_pair(raster_header_path, &journal.raster_header_text)})
      if (!read_text(header.first, header.second)) {
        const Boolean reported = report_failure(106, header.first, function, 0);
        journal = journal_state();
        return reported;
      }
  }
  // Step 2: the table's rows, in a transaction (a savepoint inside one the
  // caller holds)
  journal.savepoint = PQtransactionStatus(pg_connection()) != PQTRANS_IDLE;
  if (!transaction(journal.savepoint ? "savepoint edit_journal" : "begin")) {
    journal = journal_state();
    return False;
  }
  // Step 3: the lengths of the vector files and the counters
  if (journal.basin_layer) {
    journal.object_fd = basin_header.object_file_desc;
    journal.string_fd = basin_header.string_file_desc;
    journal.object_length = file_length(journal.object_fd);
    journal.string_length = file_length(journal.string_fd);
    journal.number_of_objects = basin_header.number_of_objects;
    journal.next_object_identifier = basin_header.next_object_identifier;
    journal.extent[0] = basin_header.minimum_x_axis_coordinate;
    journal.extent[1] = basin_header.maximum_x_axis_coordinate;
    journal.extent[2] = basin_header.minimum_y_axis_coordinate;
    journal.extent[3] = basin_header.maximum_y_axis_coordinate;
    journal.minimum_data_value = basin_raster_header.minimum_data_value;
    journal.maximum_data_value = basin_raster_header.maximum_data_value;
  }
  journal.number_basins = number_basins;
  journal.basin_deleted = basin_deleted;
  journal.basin_changes_not_saved = basin_changes_not_saved;
  journal.flow_edited = flow_edited;
  journal.flow_changes_not_saved = flow_changes_not_saved;
  journal.target_edit_basin = target_edit_basin;
  journal.open = true;
  return True;
}

void edit_journal_keep_cells(const raster_header *h, int32_t row, int32_t first_column,
                             int32_t last_column) {
  if (!journal.open || journal.broken) return;
  // Packed and netCDF rasters are never working copies
  if (h->compressed || h->netcdf) {
    errno = 0;
    break_journal(113, h->data_file_pathname != nullptr ? h->data_file_pathname : "");
    return;
  }
  if (row < 0 || row >= h->number_of_rows || first_column > last_column) return;
  try {
    kept_row &kept = row_of(h, row);
    std::vector<kept_range> &ranges = kept.ranges;
    // The first range that ends at or after first_column: those before it
    // cannot overlap
    auto at = std::lower_bound(
        ranges.begin(), ranges.end(), first_column,
        [](const kept_range &range, int32_t column) { return range.last_column < column; });
    // Already kept whole: the common case of a row written again
    if (at != ranges.end() && at->first_column <= first_column && at->last_column >= last_column)
      return;
    // The columns not kept yet, between the ranges kept
    journal.gaps.clear();
    int32_t next = first_column;
    for (auto range = at; range != ranges.end() && range->first_column <= last_column; ++range) {
      if (range->first_column > next) {
        journal.gaps.emplace_back();
        if (!keep_range(kept, next, range->first_column - 1, &journal.gaps.back()))
          journal.gaps.pop_back();
      }
      next = std::max(next, range->last_column + 1);
    }
    if (next <= last_column) {
      journal.gaps.emplace_back();
      if (!keep_range(kept, next, last_column, &journal.gaps.back())) journal.gaps.pop_back();
    }
    if (journal.gaps.empty()) return;
    // Rows written from west to east, or once, add at the end
    const bool in_order = at == ranges.end();
    for (kept_range &gap : journal.gaps) ranges.push_back(std::move(gap));
    journal.gaps.clear();
    if (!in_order)
      std::sort(ranges.begin(), ranges.end(), [](const kept_range &a, const kept_range &b) {
        return a.first_column < b.first_column;
      });
  } catch (const std::bad_alloc &) {
    break_journal_memory();
  } catch (const std::length_error &) {
    break_journal_memory();
  }
}

void edit_journal_keep_bytes(int fd, uint64_t offset, size_t size) {
  if (!journal.open || journal.broken) return;
  // What lies past the file's first length goes with the cut
  const off_t length = fd == journal.object_fd   ? journal.object_length
                       : fd == journal.string_fd ? journal.string_length
                                                 : -1;
  if (length < 0) {
    // A file the journal did not take its length of: nothing to name it by
    errno = 0;
    break_journal(-1, "Serious programming error");
    return;
  }
  if (offset >= static_cast<uint64_t>(length)) return;
  size = std::min<uint64_t>(size, static_cast<uint64_t>(length) - offset);
  try {
    kept_bytes kept{fd, offset, std::vector<unsigned char>(size)};
    if (!read_fully(fd, kept.bytes.data(), size, offset)) {
      break_journal(106, path_of(fd));
      return;
    }
    journal.memory += size + sizeof(kept_bytes);
    journal.rewrites.push_back(std::move(kept));
  } catch (const std::bad_alloc &) {
    break_journal_memory();
  }
}

namespace {

// A vector file cut back to its length at the opening, when the operation
// appended to it (a descriptor that cannot be written is not asked to cut
// what it never grew).
bool cut_to_length(int fd, off_t length) {
  struct stat status;
  if (fd < 0 || (fstat(fd, &status) == 0 && status.st_size == length)) return true;
  return ftruncate(fd, length) == 0;
}

// Puts the files and the counters back, each step tried even when one
// before it failed; 0 after a report naming the file that failed.
Boolean restore_files() {
  const char *function = journal.function;
  Boolean ok = True;
  if (journal.broken) {
    errno = journal.why.error;
    ok = report_failure(journal.why.code, journal.why.text.c_str(), function, 0);
  }
  // Step 2: the vector files, the latest rewrite first, then cut to length
  for (auto kept = journal.rewrites.rbegin(); kept != journal.rewrites.rend(); ++kept)
    if (!write_fully(kept->fd, kept->bytes.data(), kept->bytes.size(), kept->offset))
      ok = report_failure(107, path_of(kept->fd), function, 0);
  if (!cut_to_length(journal.object_fd, journal.object_length))
    ok = report_failure(108, basin_object_path, function, 0);
  if (!cut_to_length(journal.string_fd, journal.string_length))
    ok = report_failure(108, basin_string_path, function, 0);
  // Step 3: the raster cells, each as it was before its first write
  shared_window_drop();
  for (const kept_row &row : journal.rows) {
    for (const kept_range &range : row.ranges) {
      expand(range, row.bytes_per_cell);
      if (!write_fully(row.fd, journal.buffer.data(), journal.buffer.size(),
                       static_cast<uint64_t>(row.row_offset) +
                           static_cast<uint64_t>(range.first_column) * row.bytes_per_cell))
        ok = report_failure(107, path_of(row.fd), function, 0);
    }
  }
  // Step 4: the headers and the counters
  if (journal.basin_layer) {
    basin_header.number_of_objects = journal.number_of_objects;
    basin_header.next_object_identifier = journal.next_object_identifier;
    basin_header.minimum_x_axis_coordinate = journal.extent[0];
    basin_header.maximum_x_axis_coordinate = journal.extent[1];
    basin_header.minimum_y_axis_coordinate = journal.extent[2];
    basin_header.maximum_y_axis_coordinate = journal.extent[3];
    basin_raster_header.minimum_data_value = journal.minimum_data_value;
    basin_raster_header.maximum_data_value = journal.maximum_data_value;
    if (!put_back_text(basin_header_path, journal.vector_header_text))
      ok = report_failure(107, basin_header_path, function, 0);
    if (!put_back_text(raster_header_path, journal.raster_header_text))
      ok = report_failure(107, raster_header_path, function, 0);
  }
  number_basins = journal.number_basins;
  basin_deleted = journal.basin_deleted;
  basin_changes_not_saved = journal.basin_changes_not_saved;
  flow_edited = journal.flow_edited;
  flow_changes_not_saved = journal.flow_changes_not_saved;
  target_edit_basin = journal.target_edit_basin;
  return ok;
}

// Closes the journal, noting what it held.
void end_journal() {
  last_use.cells = journal.cells;
  last_use.memory = journal.memory;
  journal = journal_state();
}

}  // namespace

Boolean edit_journal_restore() {
  if (!journal.open) return True;
  if (journal.depth > 0) {
    --journal.depth;
    return True;
  }
  journal.open = false;
  ++put_backs;
  operation_results_forget();
  // Step 1: the table's rows
  Boolean ok = True;
  if (!transaction(journal.savepoint ? "rollback to savepoint edit_journal" : "rollback"))
    ok = False;
  if (journal.savepoint && !transaction("release savepoint edit_journal")) ok = False;
  if (!restore_files()) ok = False;
  end_journal();
  return ok;
}

Boolean edit_journal_close() {
  if (!journal.open) return True;
  if (journal.depth > 0) {
    --journal.depth;
    return True;
  }
  // A commit the database refused has kept no row: the files follow
  if (transaction(journal.savepoint ? "release savepoint edit_journal" : "commit")) {
    end_journal();
    return True;
  }
  if (journal.savepoint) transaction("rollback to savepoint edit_journal");
  journal.open = false;
  ++put_backs;
  operation_results_forget();
  commit_put_back = restore_files();
  end_journal();
  return False;
}

bool edit_journal_wrote() {
  return journal.open && (!journal.rows.empty() || !journal.rewrites.empty() ||
                          file_length(journal.object_fd) != journal.object_length ||
                          file_length(journal.string_fd) != journal.string_length);
}

uint64_t edit_journal_put_backs() {
  return put_backs;
}

edit_journal_use edit_journal_last_use() {
  return last_use;
}

const char NOTHING_CHANGED[] = "Nothing was changed.";

Boolean (*basin_operation_late_step)(const char *function) = nullptr;

Boolean basin_operation::begin() {
  fatal_on_entry_ = fatal_error;
  // Files that rows taken back by a caller's transaction no longer match
  // are built on no further
  if (!journal.open && ok_to_close_basin && !caller_rows_kept(function_)) return False;
  if (!edit_journal_open(function_)) return False;
  open_ = true;
  return journal.depth > 0 || operation_results_begin(function_, journal.savepoint);
}

Boolean basin_operation::end(Boolean ok) {
  if (!open_) return ok;
  open_ = false;
  const bool outermost = journal.depth == 0;
  if (ok && outermost && basin_operation_late_step != nullptr &&
      !basin_operation_late_step(function_))
    ok = False;
  // Rows that the caller's transaction may yet take back, beside files
  // that stay, leave their mark
  bool mark = outermost && journal.savepoint && journal.basin_layer;
  if (ok && mark && !operation_results_rows_written(&mark, function_)) ok = False;
  if (ok && outermost && !operation_results_hold(function_)) ok = False;
  if (ok && mark && !caller_rows_mark(function_)) ok = False;
  if (ok) {
    commit_put_back = true;
    if (edit_journal_close()) {
      if (mark) caller_rows_marked();
      return True;
    }
    // The rows were not kept: neither are the files
    fatal_error = commit_put_back ? fatal_on_entry_ : 1;
    if (commit_put_back) report_failure(0, NOTHING_CHANGED, function_, 0);
    return False;
  }
  const bool wrote = edit_journal_wrote();
  if (!edit_journal_restore()) {
    fatal_error = 1;
    return False;
  }
  if (!outermost) return False;
  fatal_error = fatal_on_entry_;
  if (wrote) {
    pg_clear_error();
    report_failure(0, NOTHING_CHANGED, function_, 0);
  }
  return False;
}
