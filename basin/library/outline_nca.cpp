// outline_nca: the stored basin outlines that hold cells of a box of the
// grid, and the non-contributing area under them kept true as flow codes
// change.
//
// A basin's local_nca is the area of the flow codes above 8 whose cells
// lie inside its outline.  A flow-code edit may take it forward by the
// changed cells alone only while the stored value is known to be that
// area on the codes of the moment: measured by a delineation, or written
// here, since the working layers were opened.  A layer saved by another
// session, opened over another flow layer, or left behind by flow edits
// made while no basin layer was open, holds values that nothing vouches
// for: such a basin is measured afresh under its whole outline once, and
// taken forward from then on.
//
// The outlines are found by the extents their rows store and through an
// index of the object file's records kept from operation to operation, so
// that an edit reads only the outlines near it, whatever the number of
// basins.
#include "delineate_internal.h"
#include "pg_access.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- What is known of the stored local_nca ---------------------------------

// The value each basin's row holds and that is the area under its outline
// on the present codes.  Known only while the layers it was learnt on stay
// open, and until a journal puts back what an operation wrote (rows, codes
// and outlines then go back to states nothing here describes).
struct known_nca {
  uint64_t put_backs = 0;
  std::map<uint32_t, double> values;
} known;

void forget_stale_knowledge() {
  const uint64_t put_backs = edit_journal_put_backs();
  if (known.put_backs == put_backs) return;
  known.values.clear();
  known.put_backs = put_backs;
}

bool known_true(uint32_t id, double stored) {
  const auto k = known.values.find(id);
  return k != known.values.end() && k->second == stored;
}

// --- The object file's records by identifier --------------------------------

// Every live record of the working object file, by identifier, for the
// file as it was indexed: the record's offset and its extent then.  Records
// are appended, marked deleted and smoothed in place.  The session's own
// writes keep the index up to date as they are made (a record appended or
// smoothed) or have the record read again at the next use (a status
// written); while the file is the same one, only grown, the records
// appended by others are read from the old end; any other change, a
// journal's put-back among them, makes the index again from the first
// record.  Every look-up checks the record it lands on.
struct indexed_record {
  uint32_t id, offset;
  double west, east, south, north;
};
struct object_index {
  int descriptor = -1;
  uint32_t count = 0;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  uint32_t end = 0;  // where the record after the last indexed one begins
  uint64_t put_backs = 0;
  struct timespec written = {0, 0};
  std::vector<indexed_record> records;  // by identifier
  std::vector<uint64_t> rewritten;      // offsets written in place since
  bool rewrites_lost = false;           // more than are kept
} index_of_objects;

constexpr size_t kRewritesKept = 256;

bool index_current(const struct stat &file) {
  const object_index &x = index_of_objects;
  return x.descriptor == basin_header.object_file_desc &&
         x.count == basin_header.number_of_objects && x.device == file.st_dev &&
         x.inode == file.st_ino && x.size == file.st_size &&
         x.written.tv_sec == file.st_mtim.tv_sec && x.written.tv_nsec == file.st_mtim.tv_nsec &&
         x.rewritten.empty() && !x.rewrites_lost && x.put_backs == edit_journal_put_backs();
}

// Whether the index can be brought up to date from what it holds: the same
// file, records only added at its end, and every write in place noted.
bool index_extensible(const struct stat &file) {
  const object_index &x = index_of_objects;
  return x.descriptor >= 0 && x.descriptor == basin_header.object_file_desc &&
         x.device == file.st_dev && x.inode == file.st_ino && file.st_size >= x.size &&
         static_cast<off_t>(x.end) == x.size && basin_header.number_of_objects >= x.count &&
         (file.st_size > x.size || !x.rewritten.empty()) && !x.rewrites_lost &&
         x.put_backs == edit_journal_put_backs();
}

// Owns an object record's arrays.
struct held_record {
  vector_object_header object;
  held_record() { read_object_header(VECTOR_RECORD_INIT, 0, &object, &basin_header); }
  ~held_record() { read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header); }
  held_record(const held_record &) = delete;
  held_record &operator=(const held_record &) = delete;
};

indexed_record entry_of(const vector_object_header &o) {
  return {o.object_identifier,         o.header_offset,
          o.minimum_x_axis_coordinate, o.maximum_x_axis_coordinate,
          o.minimum_y_axis_coordinate, o.maximum_y_axis_coordinate};
}

bool by_identifier(const indexed_record &a, const indexed_record &b) {
  return a.id < b.id;
}

void index_stamp(const struct stat &file) {
  object_index &x = index_of_objects;
  x.descriptor = basin_header.object_file_desc;
  x.count = basin_header.number_of_objects;
  x.device = file.st_dev;
  x.inode = file.st_ino;
  x.size = file.st_size;
  x.end = basin_header.next_object_offset;
  x.put_backs = edit_journal_put_backs();
  x.written = file.st_mtim;
  x.rewritten.clear();
  x.rewrites_lost = false;
}

// The records written in place read again (a record now deleted leaves the
// index, another takes its present extent), then the records appended
// since read from the old end.  0 after a report.
Boolean extend_object_index(const struct stat &file) {
  object_index &x = index_of_objects;
  held_record scratch;
  vector_read_ahead ahead(&basin_header);  // the index is made by reads alone
  if (!x.rewritten.empty()) {
    std::vector<size_t> by_offset(x.records.size());
    for (size_t k = 0; k < by_offset.size(); ++k) by_offset[k] = k;
    std::sort(by_offset.begin(), by_offset.end(),
              [&](size_t a, size_t b) { return x.records[a].offset < x.records[b].offset; });
    std::vector<bool> gone(x.records.size(), false), read_again(x.records.size(), false);
    for (const uint64_t offset : x.rewritten) {
      // The indexed record that begins last at or before the offset
      auto after =
          std::upper_bound(by_offset.begin(), by_offset.end(), offset,
                           [&](uint64_t value, size_t k) { return value < x.records[k].offset; });
      if (after == by_offset.begin()) continue;
      const size_t k = *(after - 1);
      if (read_again[k]) continue;
      read_again[k] = true;
      basin_header.next_object_number = 0;
      basin_header.next_object_offset = x.records[k].offset;
      if (!read_object_header(VECTOR_RECORD_NEXT, 0, &scratch.object, &basin_header)) return False;
      if (scratch.object.status_flag == BASIN_DELETED ||
          scratch.object.object_identifier != x.records[k].id)
        gone[k] = true;
      else
        x.records[k] = entry_of(scratch.object);
    }
    size_t kept = 0;
    for (size_t k = 0; k < x.records.size(); ++k)
      if (!gone[k]) x.records[kept++] = x.records[k];
    x.records.resize(kept);
  }
  std::vector<indexed_record> added;
  basin_header.next_object_number = x.count;
  basin_header.next_object_offset = x.end;
  for (uint32_t n = x.count; n < basin_header.number_of_objects; ++n) {
    if (!read_object_header(VECTOR_RECORD_NEXT, 0, &scratch.object, &basin_header)) return False;
    if (scratch.object.status_flag != BASIN_DELETED) added.push_back(entry_of(scratch.object));
  }
  // After the records of the same identifier already held, as a pass from
  // the first record orders them
  std::stable_sort(added.begin(), added.end(), by_identifier);
  std::vector<indexed_record> merged;
  merged.reserve(x.records.size() + added.size());
  std::merge(x.records.begin(), x.records.end(), added.begin(), added.end(),
             std::back_inserter(merged), by_identifier);
  x.records = std::move(merged);
  index_stamp(file);
  return True;
}

// The index of the object file as it is now: extended, or made in one pass
// over its records, when it has changed.  0 after a report (111 under
// `function` when the file cannot be looked at).
Boolean current_object_index(const char *function) {
  struct stat file;
  if (fstat(basin_header.object_file_desc, &file) != 0)
    return report_failure(111, basin_object_path, function, 0);
  if (index_current(file)) return True;
  if (index_extensible(file)) {
    if (extend_object_index(file)) return True;
    index_of_objects = object_index();
    return False;
  }
  object_index &x = index_of_objects;
  x = object_index();
  held_record scratch;
  vector_read_ahead ahead(&basin_header);  // the index is made by reads alone
  std::vector<indexed_record> records;
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, &scratch.object, &basin_header)) return False;
  for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
    if (!read_object_header(VECTOR_RECORD_NEXT, 0, &scratch.object, &basin_header)) return False;
    if (scratch.object.status_flag != BASIN_DELETED) records.push_back(entry_of(scratch.object));
  }
  std::stable_sort(records.begin(), records.end(), by_identifier);
  x.records = std::move(records);
  index_stamp(file);
  return True;
}

// The record at an index entry read into *record; *found whether it is
// still the live record of that basin.  0 after a report.
Boolean indexed_outline_record(const indexed_record &entry, vector_object_header *record,
                               bool *found) {
  basin_header.next_object_number = 0;
  basin_header.next_object_offset = entry.offset;
  if (!read_object_header(VECTOR_RECORD_NEXT, 0, record, &basin_header)) return False;
  *found = record->status_flag != BASIN_DELETED && record->object_identifier == entry.id;
  return True;
}

// --- Outlines near a box ----------------------------------------------------

// Hands each row first_row..last_row of the outline read into basin_header,
// with its column intervals on `grid`, to `visit`, until a visit fails (0)
// or sets *stop.  0 also when the intervals cannot be made.
template <typename Visit>
Boolean each_outline_row(raster_header *grid, int32_t first_row, int32_t last_row,
                         const Visit &visit) {
  int32_t count = 0;
  int32_t *pairs = nullptr;
  if (!object_intervals(INTERVALS_PREPARE, basin_header.number_shared_objects,
                        basin_header.object_number_of_vertices, basin_header.object_vertices, grid,
                        first_row, &count, &pairs))
    return False;
  Boolean ok = True;
  bool stop = false;
  for (int32_t row = first_row; ok && !stop && row <= last_row; ++row) {
    ok = object_intervals(INTERVALS_ROW, basin_header.number_shared_objects,
                          basin_header.object_number_of_vertices, basin_header.object_vertices,
                          grid, row, &count, &pairs);
    if (ok) ok = visit(row, count, pairs, &stop);
  }
  object_intervals(INTERVALS_RELEASE, basin_header.number_shared_objects,
                   basin_header.object_number_of_vertices, basin_header.object_vertices, grid, 0,
                   &count, &pairs);
  return ok;
}

// The rows and columns of `grid` that the extent of a record spans, cut to
// the box; empty (first row above last) when they miss it.
void extent_in_box(const vector_object_header &object, const int32_t box[4], raster_header *grid,
                   int32_t cut[4]) {
  cut[0] = std::max(box[0], y_to_row(object.maximum_y_axis_coordinate, grid));
  cut[1] = std::min(box[1], y_to_row(object.minimum_y_axis_coordinate, grid));
  cut[2] = std::max(box[2], x_to_column(object.minimum_x_axis_coordinate, grid));
  cut[3] = std::min(box[3], x_to_column(object.maximum_x_axis_coordinate, grid));
}

// Hands each piece of the outline of the record read (its vertices not yet)
// that lies in `box` to `visit` as a row and its first and last column,
// until a visit sets *stop; the outline is left read into basin_header
// when its extent meets the box.  0 when the outline cannot be read.
template <typename Visit>
Boolean outline_pieces_in_box(vector_object_header *object, const int32_t box[4],
                              raster_header *grid, const Visit &visit) {
  int32_t cut[4];
  extent_in_box(*object, box, grid, cut);
  if (cut[0] > cut[1] || cut[2] > cut[3]) return True;
  if (!read_object(object, &basin_header)) return False;
  return each_outline_row(grid, cut[0], cut[1],
                          [&](int32_t row, int32_t count, const int32_t *pairs, bool *stop) {
                            for (int32_t i = 0; !*stop && i < count; ++i) {
                              const int32_t first = std::max(pairs[2 * i], cut[2]);
                              const int32_t last = std::min(pairs[2 * i + 1], cut[3]);
                              if (first <= last) visit(row, first, last, stop);
                            }
                            return True;
                          });
}

// Each basin whose indexed extent meets the box of `grid`, widened by a
// cell, goes to `visit` in identifier order, until a visit fails (0 after
// a report under `function`) or sets *done.
template <typename Visit>
Boolean each_basin_near(const int32_t box[4], raster_header *grid, const char *function,
                        const Visit &visit) {
  if (!current_object_index(function)) return False;
  const double dx = grid->x_axis_resolution, dy = grid->y_axis_resolution;
  const double east = column_to_x(box[3], grid) + dx, west = column_to_x(box[2], grid) - dx;
  const double north = row_to_y(box[0], grid) + dy, south = row_to_y(box[1], grid) - dy;
  // A visit may read records: the entries are copied first
  std::vector<indexed_record> near;
  for (const indexed_record &r : index_of_objects.records)
    if (r.west <= east && r.east >= west && r.south <= north && r.north >= south) near.push_back(r);
  bool done = false;
  for (size_t k = 0; !done && k < near.size(); ++k)
    if (!visit(near[k], &done)) return False;
  return True;
}

// The present record of an indexed basin into *record (its vertices not
// yet read), as a rewind and search would find it.  0 after a report.
Boolean outline_record(const indexed_record &entry, vector_object_header *record) {
  bool found = false;
  if (!indexed_outline_record(entry, record, &found)) return False;
  if (found) return True;
  return read_object_header(VECTOR_RECORD_REWIND, 0, record, &basin_header) &&
         read_object_header(VECTOR_RECORD_FIND, entry.id, record, &basin_header);
}

// The first row of `statement` on basin id's row ($1), live rows only;
// *found false for none.  0 after a report (506 under `function`).
Boolean basin_row_of(uint32_t id, const char *statement, const char *function,
                     pg_result_ptr *result, bool *found) {
  pg_params key;
  key.int32(static_cast<int32_t>(id));
  if (!pg_exec(statement, &key, result)) {
    pg_copy_error();
    return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
  }
  *found = PQntuples(result->get()) > 0;
  return True;
}

std::string trimmed_name(const char *text) {
  const std::string name = text;
  const size_t first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
}

// --- The measure --------------------------------------------------------------

double row_cell_area(int32_t row, raster_header *f) {
  return pixel_area(row_to_y(row, f), f->x_axis_resolution, f->y_axis_resolution) /
         SQUARE_METRES_PER_SQUARE_KILOMETRE;
}

// The non-contributing area under the whole outline read into
// basin_header (record `object`), as the delineation measures it: every
// cell inside with a flow code above 8 that is not no data; the flow rows
// from `kept` when it is given.  0 after a report.
Boolean outline_nca(const vector_object_header &object, double *nca,
                    raster_kept_rows *kept = nullptr) {
  raster_header *f = &flow_header;
  *nca = 0;
  const int32_t first_row = std::max(y_to_row(object.maximum_y_axis_coordinate, f), 0);
  const int32_t last_row =
      std::min(y_to_row(object.minimum_y_axis_coordinate, f), f->number_of_rows - 1);
  if (first_row > last_row) return True;
  std::vector<int32_t> inside;  // the row's intervals cut to the grid
  return each_outline_row(
      f, first_row, last_row,
      [&](int32_t row, int32_t count, const int32_t *pairs, bool *) -> Boolean {
        inside.assign(pairs, pairs + 2 * count);
        for (int32_t k = 0; k < count; ++k) {
          inside[2 * k] = std::max(inside[2 * k], 0);
          inside[2 * k + 1] = std::min(inside[2 * k + 1], f->number_of_columns - 1);
        }
        int64_t cells = 0;
        if (!count_raster_columns_above(row, count, inside.data(), 8, f, kept, &cells))
          return False;
        if (cells > 0) *nca += static_cast<double>(cells) * row_cell_area(row, f);
        return True;
      });
}

}  // namespace

void outline_nca_forget() {
  known.values.clear();
  index_of_objects = object_index();
}

void outline_nca_rewritten(int fd, uint64_t offset) {
  object_index &x = index_of_objects;
  if (fd < 0 || fd != x.descriptor || static_cast<off_t>(offset) >= x.size) return;
  if (x.rewritten.size() < kRewritesKept)
    x.rewritten.push_back(offset);
  else
    x.rewrites_lost = true;
}

void outline_nca_extent_written(uint32_t id, uint32_t offset, const double extent[4]) {
  object_index &x = index_of_objects;
  if (x.descriptor < 0 || x.descriptor != basin_header.object_file_desc ||
      static_cast<off_t>(offset) >= x.size)
    return;
  struct stat now;
  // The records by identifier: only the basin's own are looked at
  auto first = std::lower_bound(x.records.begin(), x.records.end(), id,
                                [](const indexed_record &r, uint32_t key) { return r.id < key; });
  for (auto entry = first; entry != x.records.end() && entry->id == id; ++entry) {
    if (entry->offset != offset) continue;
    entry->west = extent[0];
    entry->east = extent[1];
    entry->south = extent[2];
    entry->north = extent[3];
    // The file as written now is the one the index describes
    if (fstat(x.descriptor, &now) == 0 && now.st_size == x.size) x.written = now.st_mtim;
    return;
  }
  outline_nca_rewritten(x.descriptor, offset);  // a record the index does not hold
}

void outline_nca_links_written(const struct stat &before) {
  object_index &x = index_of_objects;
  struct stat after;
  if (!index_current(before) || fstat(x.descriptor, &after) != 0 || after.st_dev != x.device ||
      after.st_ino != x.inode || after.st_size != x.size)
    return;  // made again, or extended, when next used
  x.written = after.st_mtim;
}

void outline_nca_appended(const vector_object_header &record, const struct stat &before) {
  object_index &x = index_of_objects;
  struct stat after;
  const bool held =
      x.descriptor >= 0 && x.descriptor == basin_header.object_file_desc &&
      x.device == before.st_dev && x.inode == before.st_ino && x.size == before.st_size &&
      static_cast<off_t>(x.end) == x.size && x.count + 1 == basin_header.number_of_objects &&
      !x.rewrites_lost && x.put_backs == edit_journal_put_backs() &&
      ((x.written.tv_sec == before.st_mtim.tv_sec && x.written.tv_nsec == before.st_mtim.tv_nsec) ||
       !x.rewritten.empty());
  if (!held || fstat(x.descriptor, &after) != 0 || after.st_ino != x.inode ||
      after.st_size <= before.st_size || after.st_size > static_cast<off_t>(UINT32_MAX)) {
    // Made again, or extended, when next used
    return;
  }
  if (record.status_flag != BASIN_DELETED) {
    indexed_record entry = entry_of(record);
    entry.offset = static_cast<uint32_t>(before.st_size);
    x.records.insert(std::upper_bound(x.records.begin(), x.records.end(), entry, by_identifier),
                     entry);
  }
  x.count = basin_header.number_of_objects;
  x.size = after.st_size;
  x.end = static_cast<uint32_t>(after.st_size);
  x.written = after.st_mtim;
}

void outline_nca_measured(uint32_t id, double nca) {
  forget_stale_knowledge();
  known.values[id] = nca;
}

Boolean find_outline_object(uint32_t id, vector_object_header *record, const char *function) {
  if (!current_object_index(function)) return False;
  const std::vector<indexed_record> &records = index_of_objects.records;
  const auto entry =
      std::lower_bound(records.begin(), records.end(), id,
                       [](const indexed_record &r, uint32_t key) { return r.id < key; });
  // A basin the index does not hold is searched for as before, so that a
  // missing record is reported as the search reports it
  if (entry != records.end() && entry->id == id) return outline_record(*entry, record);
  return read_object_header(VECTOR_RECORD_REWIND, 0, record, &basin_header) &&
         read_object_header(VECTOR_RECORD_FIND, id, record, &basin_header);
}

Boolean measure_outline_nca(uint32_t id, double *nca, const char *function,
                            raster_kept_rows *kept) {
  *nca = 0;
  held_record held;
  return find_outline_object(id, &held.object, function) &&
         read_object(&held.object, &basin_header) && outline_nca(held.object, nca, kept);
}

Boolean measure_outlines_nca(const std::vector<uint32_t> &ids, std::vector<double> *ncas,
                             const char *function) {
  ncas->assign(ids.size(), 0);
  if (ids.empty()) return True;
  // Nothing the pass does writes the object file: the index, current now,
  // stays so to its end
  if (!current_object_index(function)) return False;
  const std::vector<indexed_record> &records = index_of_objects.records;
  // Each basin's record, those the index does not hold last (searched for)
  std::vector<std::pair<uint64_t, size_t>> order(ids.size());
  std::vector<const indexed_record *> entries(ids.size(), nullptr);
  for (size_t k = 0; k < ids.size(); ++k) {
    const auto entry =
        std::lower_bound(records.begin(), records.end(), ids[k],
                         [](const indexed_record &r, uint32_t key) { return r.id < key; });
    uint64_t at = uint64_t{UINT32_MAX} + 1;
    if (entry != records.end() && entry->id == ids[k]) {
      entries[k] = &*entry;
      at = entry->offset;
    }
    order[k] = {at, k};
  }
  std::sort(order.begin(), order.end());
  vector_read_ahead ahead(&basin_header);
  // Neighbouring outlines share flow rows: each is read once while it is
  // among the last used (a budget of rows, whatever the raster's size)
  raster_kept_rows flow_rows;
  held_record held;
  for (const auto &next : order) {
    const size_t k = next.second;
    const Boolean found =
        entries[k] != nullptr
            ? outline_record(*entries[k], &held.object)
            : read_object_header(VECTOR_RECORD_REWIND, 0, &held.object, &basin_header) &&
                  read_object_header(VECTOR_RECORD_FIND, ids[k], &held.object, &basin_header);
    if (!found || !read_object(&held.object, &basin_header) ||
        !outline_nca(held.object, &(*ncas)[k], &flow_rows))
      return False;
  }
  return True;
}

Boolean reservoir_outline_holding(const int32_t box[4],
                                  bool (*wanted)(const void *, int32_t, int32_t),
                                  const void *context, const char *function, std::string *name) {
  name->clear();
  if (box[0] > box[1] || box[2] > box[3]) return True;
  held_record held;
  return each_basin_near(
      box, &basin_raster_header, function, [&](const indexed_record &entry, bool *done) -> Boolean {
        pg_result_ptr row;
        bool live = false;
        if (!basin_row_of(entry.id,
                          "select name from quenda where obj_identifier = $1  and obj_status_flag "
                          "<> 2 and trim ( point_type ) = 'r'",
                          function, &row, &live))
          return False;
        if (!live) return True;
        bool held_cell = false;
        if (!outline_record(entry, &held.object) ||
            !outline_pieces_in_box(&held.object, box, &basin_raster_header,
                                   [&](int32_t r, int32_t first, int32_t last, bool *stop) {
                                     for (int32_t c = first; !held_cell && c <= last; ++c)
                                       held_cell = wanted(context, r, c);
                                     *stop = held_cell;
                                   }))
          return False;
        if (held_cell) *name = trimmed_name(PQgetvalue(row.get(), 0, 0));
        *done = held_cell;
        return True;
      });
}

Boolean adjust_outline_nca(const int32_t box[4], bool (*changed)(const void *, int32_t, int32_t),
                           const void *context, int sign, const std::vector<uint32_t> &measured,
                           const char *function) {
  if (box[0] > box[1] || box[2] > box[3]) return True;
  forget_stale_knowledge();
  raster_header *f = &flow_header;
  held_record held;
  return each_basin_near(box, f, function, [&](const indexed_record &entry, bool *) -> Boolean {
    const uint32_t id = entry.id;
    if (std::find(measured.begin(), measured.end(), id) != measured.end()) return True;
    // The changed cells under the outline; the cells of a row share one
    // area
    double area = 0;
    int64_t row_cells = 0;
    int32_t last_row = -1;
    auto row_done = [&] {
      if (row_cells == 0) return;
      area += static_cast<double>(row_cells) * row_cell_area(last_row, f);
      row_cells = 0;
    };
    if (!outline_record(entry, &held.object) ||
        !outline_pieces_in_box(&held.object, box, f,
                               [&](int32_t row, int32_t first, int32_t last, bool *) {
                                 if (row != last_row) row_done();
                                 last_row = row;
                                 for (int32_t column = first; column <= last; ++column)
                                   row_cells += changed(context, row, column);
                               }))
      return False;
    row_done();
    if (area == 0) return True;
    pg_result_ptr row;
    bool live = false;
    if (!basin_row_of(id,
                      "select local_nca from quenda where obj_identifier = $1  and "
                      "obj_status_flag <> 2",
                      function, &row, &live))
      return False;
    if (!live) return True;
    // A value known true goes forward by the changed cells: every valid
    // code turns from counted to not or back, so the rest of the outline,
    // however large, keeps its sum.  Adding and taking off the same cells
    // in another order can leave a rounding residue where no
    // non-contributing cell is left; what is left of a real one is at least
    // a cell's area, above this bound even on a grid of a billion cells.
    // Any other value is measured afresh under the whole outline.
    const double stored = strtod(PQgetvalue(row.get(), 0, 0), nullptr);
    double nca = -1;
    if (known_true(id, stored)) {
      nca = stored + sign * area;
      if (std::fabs(nca) <= 1e-12 * std::max(std::fabs(stored), area)) nca = 0;
    }
    if (nca < 0 && !outline_nca(held.object, &nca)) return False;
    pg_params values;
    values.float8(nca);
    values.int32(static_cast<int32_t>(id));
    if (!pg_exec("update quenda set local_nca = $1  where obj_identifier = $2 ", &values,
                 nullptr)) {
      pg_copy_error();
      return report_failure_format(516, function, 0, "%s quenda", ORVEN_schema);
    }
    known.values[id] = nca;
    return True;
  });
}
