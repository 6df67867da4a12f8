// Taking basins out of the open basin layer: the entry of delete_basin with
// the pair rules of rain-on-reservoir basins, the withdrawals before a
// rebuild (options 255 and 254), and the one-basin worker delete_basin_01.
#include "delineate_internal.h"
#include "pg_access.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

static const char FUNCTION[] = "delete_basin";
static const char WORKER_FUNCTION[] = "delete_basin_01";

int32_t truncated(double value) {
  return static_cast<int32_t>(value);
}

Boolean quenda_failure(int32_t code, const char *function, int32_t step) {
  pg_copy_error();
  return report_failure_format(code, function, step, "%s quenda", ORVEN_schema);
}

// The object record of a call, its arrays released on every exit.
struct object_record {
  vector_object_header header;
  object_record() {
    memset(&header, 0, sizeof header);
    read_object_header(VECTOR_RECORD_INIT, 0, &header, &basin_header);
  }
  ~object_record() { read_object_header(VECTOR_RECORD_RELEASE, 0, &header, &basin_header); }
};

// Bytes written in place into the working object file.
Boolean write_object_bytes(uint32_t offset, const unsigned char *bytes, size_t count,
                           const char *function) {
  const int fd = basin_header.object_file_desc;
  edit_journal_keep_bytes(fd, offset, count);
  if (fd < 0 || lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1))
    return report_failure(105, basin_object_path, function, 0);
  if (write(fd, bytes, count) != static_cast<ssize_t>(count))
    return report_failure(107, basin_object_path, function, 0);
  return True;
}

// One row of the pair checks.
struct pair_row {
  char point_type[8];
  double latitude, longitude;
  int32_t down_basin_id, ror_basin_id, ror_elevation;
  char includes_nca[8];
  bool ror() const { return basin_text_is(point_type, "r"); }
};

// Reads the row of `id` with the first (6 columns) or the second statement
// (7 columns, with ror_elevation); *found false when there is none.
Boolean read_pair_row(int32_t id, bool with_elevation, pair_row *row, bool *found) {
  const char *statement =
      with_elevation
          ? "select point_type , pnt_lat_adjusted , pnt_lng_adjusted , down_basin_id , "
            "ror_basin_id , ror_elevation , includes_nca from quenda where obj_identifier = $1 "
          : "select point_type , pnt_lat_adjusted , pnt_lng_adjusted , down_basin_id , "
            "ror_basin_id , includes_nca from quenda where obj_identifier = $1 ";
  pg_params key;
  key.int32(id);
  pg_result_ptr result;
  if (!pg_exec(statement, &key, &result)) return quenda_failure(506, FUNCTION, 0);
  *found = PQntuples(result.get()) > 0;
  if (!*found) return True;
  PGresult *r = result.get();
  auto text = [&](int column, char *field, size_t size) {
    basin_copy(field, size, PQgetisnull(r, 0, column) ? "" : PQgetvalue(r, 0, column));
    left_justify(field);
    NULL_terminate(field);
  };
  auto integer = [&](int column) {
    return PQgetisnull(r, 0, column)
               ? SQL_NULL_INTEGER
               : static_cast<int32_t>(strtol(PQgetvalue(r, 0, column), nullptr, 10));
  };
  text(0, row->point_type, sizeof row->point_type);
  row->latitude = strtod(PQgetvalue(r, 0, 1), nullptr);
  row->longitude = strtod(PQgetvalue(r, 0, 2), nullptr);
  row->down_basin_id = integer(3);
  row->ror_basin_id = integer(4);
  row->ror_elevation = with_elevation ? integer(5) : 0;
  text(with_elevation ? 6 : 5, row->includes_nca, sizeof row->includes_nca);
  return True;
}

bool nca_flag_valid(const char *flag) {
  return basin_text_is(flag, "y") || basin_text_is(flag, "n");
}

// The two rows of a rain-on-reservoir pair agree: the reservoir basin is of
// type "r" and its holder is not, the same discharge point, the holder
// draining into its reservoir basin, each naming the other, the same
// non-contributing rule given as "y" or "n".
bool pair_agrees(const pair_row &holder, int32_t holder_id, const pair_row &ror, int32_t ror_id) {
  return !holder.ror() && ror.ror() && compare_doubles(holder.latitude, ror.latitude, -1) == 1 &&
         compare_doubles(holder.longitude, ror.longitude, -1) == 1 &&
         holder.down_basin_id == ror_id && holder.ror_basin_id == ror_id &&
         ror.ror_basin_id == holder_id && nca_flag_valid(holder.includes_nca) &&
         nca_flag_valid(ror.includes_nca) && strcasecmp(holder.includes_nca, ror.includes_nca) == 0;
}

// What the entry found of the basin: its row, its downstream basin, its
// partner (its reservoir basin, or the basin holding it) and whether it is
// itself a reservoir basin.
struct basin_pair {
  uint32_t basin_id;
  pair_row row;
  int32_t downstream;  // D
  int32_t partner;     // R: the reservoir basin, or for a reservoir basin its holder
  bool is_ror;
  pair_row partner_row;  // valid when partner is not 0
};

// Full removal of a basin at the user's request (basin_deletion.cpp); a
// failure there has set fatal_error.
Boolean remove_basin(const basin_pair &pair) {
  return delete_basin_removal(pair.basin_id, pair.downstream, pair.partner, pair.is_ror,
                              pair.row.includes_nca, pair.row.longitude, pair.row.latitude);
}

}  // namespace

Boolean write_object_status(uint32_t offset, uint8_t status, const char *function) {
  outline_nca_rewritten(basin_header.object_file_desc, offset);
  return write_object_bytes(offset, &status, 1, function);
}

namespace {

// The removal or withdrawal itself, under the journal of delete_basin.
Boolean remove_or_withdraw(unsigned char option, uint32_t basin_id) {
  auto fail = []() {
    fatal_error = 1;
    return False;
  };
  // Step 2 only reads: its failures leave the engine usable (a caller that
  // wrote before decides for itself)
  auto corrupted = [&](const std::string &cause) {
    pg_copy_error();
    return basin_table_corrupted(FUNCTION, 0, cause);
  };
  const std::string basin_name = "Basin " + std::to_string(basin_id);

  // Step 2: the basin's row and the pair rules
  basin_pair pair;
  memset(&pair, 0, sizeof pair);
  pair.basin_id = basin_id;
  bool found = false;
  if (!read_pair_row(static_cast<int32_t>(basin_id), false, &pair.row, &found)) return False;
  if (!found) return corrupted(basin_name + " has no row in the table");
  if (!nca_flag_valid(pair.row.includes_nca))
    return corrupted(basin_name + "'s row has an NCA flag neither Y nor N");
  pair.downstream = pair.row.down_basin_id;
  pair.partner = pair.row.ror_basin_id;
  pair.is_ror = pair.row.ror();
  const int32_t b = static_cast<int32_t>(basin_id);
  if (pair.is_ror) {
    // Its holding basin
    if (!read_pair_row(pair.partner, false, &pair.partner_row, &found)) return False;
    if (!found || !pair_agrees(pair.partner_row, pair.partner, pair.row, b))
      return corrupted(basin_name + " is a reservoir basin whose row and the row of basin " +
                       std::to_string(pair.partner) +
                       " holding it disagree (outlet, links or NCA flag), or that row is missing");
  } else if (pair.partner != 0) {
    // Its reservoir basin
    if (!read_pair_row(pair.partner, true, &pair.partner_row, &found)) return False;
    if (!found || !pair_agrees(pair.row, b, pair.partner_row, pair.partner))
      return corrupted(basin_name + "'s row and the row of its reservoir basin " +
                       std::to_string(pair.partner) +
                       " disagree (outlet, links or NCA flag), or that row is missing");
  }

  if (option == 255 || option == 254) {
    // Step 3: withdrawal of the outlines (and with 254 the pixels) of the
    // basin and its reservoir basin; a reservoir basin alone is never
    // withdrawn
    if (pair.is_ror) {
      pg_clear_error();
      report_failure(-1, "Serious programming error", FUNCTION, 1);
      return fail();
    }
    const uint32_t receiver =
        option == 254 ? static_cast<uint32_t>(truncated(basin_raster_header.no_data_value)) : 0;
    if (pair.partner != 0 &&
        !delete_basin_01(option, static_cast<uint32_t>(pair.partner), receiver))
      return fail();
    if (!delete_basin_01(option, basin_id, receiver)) return fail();
  } else {
    // Step 4: full removal
    if (!remove_basin(pair)) return False;
  }

  // Step 5: the layer changed
  basin_changes_not_saved = 1;
  return True;
}

}  // namespace

Boolean delete_basin(unsigned char option, uint32_t basin_id) {
  // Step 1: preconditions
  if (!basin_entry_checks(FUNCTION)) return False;
  basin_operation operation(FUNCTION);
  if (!operation.begin()) return False;
  return operation.end(remove_or_withdraw(option, basin_id));
}

basin_cell_box handed_box;
std::vector<withdrawn_run> *withdrawn_runs = nullptr;

Boolean delete_basin_01(unsigned char option, uint32_t basin_id, uint32_t new_id) {
  const bool withdraw = option == 255;              // the outline only
  const bool keep_row = withdraw || option == 254;  // the table stays
  raster_header *raster = &basin_raster_header;

  // Step 1: a basin to delete
  if (number_basins == 0) {
    pg_clear_error();
    return report_failure(-1, "Serious programming error", WORKER_FUNCTION, 0);
  }

  // Step 2: the row
  if (!keep_row) {
    pg_params key;
    key.int32(static_cast<int32_t>(basin_id));
    if (!pg_exec("delete from quenda where obj_identifier = $1 ", &key, nullptr))
      return quenda_failure(515, WORKER_FUNCTION, 0);
  }

  // Step 3: the outline object marked deleted
  object_record object;
  if (!read_object_header(VECTOR_RECORD_REWIND, 0, &object.header, &basin_header) ||
      !read_object_header(VECTOR_RECORD_FIND, basin_id, &object.header, &basin_header))
    return False;
  const vector_object_header found = object.header;
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object.header, &basin_header);
  if (!write_object_status(found.header_offset, BASIN_DELETED, WORKER_FUNCTION)) return False;

  // Step 4: the pixels to the receiver, each keeping its sign, over the
  // whole raster (its outline need not enclose them all).  One pass finds
  // and hands over the pixels: each row is read once, and the box of the
  // pixels handed over is taken as they are met.
  if (!withdraw) {
    const int32_t no_data = truncated(raster->no_data_value);
    const int32_t columns = raster->number_of_columns;
    const double b = basin_id;
    const bool to_no_data = static_cast<int64_t>(new_id) == no_data;
    bool gave_positive = false, gave_negative = false;
    for (int32_t row = 0; row < raster->number_of_rows; ++row) {
      if (!read_raster_file(row, raster)) return False;
      double *data = raster->data;
      // The first and last column changed in the row
      int32_t first = INT32_MAX, last = INT32_MIN;
      if (to_no_data) {
        // A run of cells of one value is cleared and noted at once: a
        // withdrawal of a basin of 10^8 cells notes a few runs a row, not
        // every cell
        const double no_data_value = raster->no_data_value;
        for (int32_t column = 0; column < columns;) {
          const double v = data[column];
          if (v != b && v != -b) {
            ++column;
            continue;
          }
          const int32_t run_start = column;
          do {
            data[column++] = no_data_value;
          } while (column < columns && data[column] == v);
          if (withdrawn_runs != nullptr)
            withdrawn_runs->push_back({row, run_start, column - 1, truncated(v)});
          first = std::min(first, run_start);
          last = column - 1;
        }
      } else {
        for (int32_t column = 0; column < columns; ++column) {
          double &v = data[column];
          if (v != b && v != -b) continue;
          (v < 0 ? gave_negative : gave_positive) = true;
          v = v < 0 ? -static_cast<double>(new_id) : static_cast<double>(new_id);
          first = std::min(first, column);
          last = column;
        }
      }
      if (first > last) continue;
      handed_box.first_column = std::min(handed_box.first_column, first);
      handed_box.last_column = std::max(handed_box.last_column, last);
      handed_box.first_row = std::min(handed_box.first_row, row);
      handed_box.last_row = std::max(handed_box.last_row, row);
      shared_window_drop();
      edit_journal_keep_cells(raster, row, first, last);
      if (!write_raster_file(row, raster)) return False;
    }
    // The receiver's values, its non-contributing one among them, stay
    // inside the header's range
    if (gave_negative && !basin_range_covers(-static_cast<double>(new_id))) return False;
    if (gave_positive && !basin_range_covers(static_cast<double>(new_id))) return False;
  }

  // Step 5: the basins that drained into it lose that link
  if (!keep_row) {
    std::vector<uint32_t> upstream;
    {
      struct query_scope {
        bool prepared = false, declared = false;
        ~query_scope() {
          if (declared) pg_close("loop");
          if (prepared) pg_release("sid01");
        }
      } query;
      const char statement[] = "select obj_identifier from quenda where down_basin_id = ?";
      if (!pg_prepare("sid01", statement)) {
        pg_copy_error();
        return report_failure(512, statement, WORKER_FUNCTION, 0);
      }
      query.prepared = true;
      pg_params key;
      key.int32(static_cast<int32_t>(basin_id));
      if (!pg_declare("loop", "sid01", &key)) {
        pg_copy_error();
        return report_failure(510, "", WORKER_FUNCTION, 0);
      }
      query.declared = true;
      pg_result_ptr fetched;
      if (!pg_exec("fetch all from loop", nullptr, &fetched))
        return quenda_failure(507, WORKER_FUNCTION, 0);
      for (int i = 0; i < PQntuples(fetched.get()); ++i)
        upstream.push_back(
            static_cast<uint32_t>(strtoul(PQgetvalue(fetched.get(), i, 0), nullptr, 10)));
      query.declared = false;
      if (!pg_close("loop")) {
        pg_copy_error();
        return report_failure(511, "", WORKER_FUNCTION, 0);
      }
    }
    for (uint32_t up : upstream) {
      // Through the index of the object file: a removal handing over
      // thousands of basins does not pass every record before each one
      if (!find_outline_object(up, &object.header, WORKER_FUNCTION)) return False;
      const vector_object_header link = object.header;
      read_object_header(VECTOR_RECORD_RELEASE, 0, &object.header, &basin_header);
      // A record without a downstream identifier has no link to clear; the
      // bytes where one would lie belong to the next record.
      if (link.number_of_below_objects < 1) {
        report_failure_format(0, WORKER_FUNCTION, 0,
                              "Outline of basin %" PRIu32 " holds no downstream basin to clear",
                              up);
        continue;
      }
      if (!write_downstream_slot(link, 0, WORKER_FUNCTION)) return False;
    }
    pg_params unlink;
    unlink.int32(0);
    unlink.int32(static_cast<int32_t>(basin_id));
    if (!pg_exec("update quenda set down_basin_id = $1  where down_basin_id = $2 ", &unlink,
                 nullptr))
      return quenda_failure(516, WORKER_FUNCTION, 0);
  }

  // Step 6: the last basin leaves the layer as an empty one
  if (number_basins == 1) {
    basin_header.minimum_x_axis_coordinate = -180;
    basin_header.maximum_x_axis_coordinate = 180;
    basin_header.minimum_y_axis_coordinate = -90;
    basin_header.maximum_y_axis_coordinate = 90;
    if (!keep_row) raster->minimum_data_value = raster->maximum_data_value = 1;
  }

  // Step 7: the layer counts one basin less
  basin_deleted = 1;
  --number_basins;
  return True;
}
