// Basin removal at the user's request: the basin leaves the table, the
// outlines and the raster, its pixels go to the basin downstream, which is
// measured again; delete_basin_02 then turns the receiver's
// non-contributing pixels that drain into its contributing area into
// contributing ones.
#include "common_flow_directions.h"
#include "delineate_internal.h"
#include "pg_access.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

static const char FUNCTION[] = "delete_basin";
static const char DELETE_02_FUNCTION[] = "delete_basin_02";
const char PROGRAMMING_ERROR[] = "Serious programming error";

Boolean quenda_failure(int32_t code) {
  pg_copy_error();
  return report_failure_format(code, FUNCTION, 0, "%s quenda", ORVEN_schema);
}

Boolean corrupted(const std::string &cause) {
  pg_clear_error();
  return basin_table_corrupted(FUNCTION, 0, cause);
}

std::string no_row(int32_t id) {
  return "Basin " + std::to_string(id) + " has no row in the table";
}

int32_t integer(PGresult *r, int column) {
  return PQgetisnull(r, 0, column)
             ? 0
             : static_cast<int32_t>(strtol(PQgetvalue(r, 0, column), nullptr, 10));
}

bool nca_valid(const char *flag) {
  return strcasecmp(flag, "y") == 0 || strcasecmp(flag, "n") == 0;
}

std::string trimmed_value(PGresult *r, int column) {
  std::string value = PQgetisnull(r, 0, column) ? "" : PQgetvalue(r, 0, column);
  size_t first = value.find_first_not_of(" \t");
  size_t last = value.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

// The receiving basin T measured again from the pixels it now holds, with
// its rain-on-reservoir basin when it has one (step 7).
Boolean measure_receiver(int32_t t) {
  // Step 7.1: T's row
  pg_params key;
  key.int32(t);
  pg_result_ptr result;
  if (!pg_exec("select point_type , pnt_lat_adjusted , pnt_lng_adjusted , down_basin_id , "
               "ror_basin_id , includes_nca from quenda where obj_identifier = $1 ",
               &key, &result))
    return quenda_failure(506);
  if (PQntuples(result.get()) < 1) return corrupted(no_row(t));
  const std::string t_type = trimmed_value(result.get(), 0);
  const double t_lat = strtod(PQgetvalue(result.get(), 0, 1), nullptr);
  const double t_lng = strtod(PQgetvalue(result.get(), 0, 2), nullptr);
  const int32_t t_down = integer(result.get(), 3);
  const int32_t r2 = integer(result.get(), 4);
  const std::string t_nca = trimmed_value(result.get(), 5);
  if (strcasecmp(t_type.c_str(), "r") == 0 || !nca_valid(t_nca.c_str()))
    return corrupted("Basin " + std::to_string(t) +
                     "'s row is a reservoir's, or its NCA flag is neither Y nor N");
  const char include_nca = strcasecmp(t_nca.c_str(), "y") == 0 ? 1 : 0;
  basin_info basin, reservoir;
  memset(&basin, 0, sizeof basin);
  memset(&reservoir, 0, sizeof reservoir);
  if (!read_basin_record(static_cast<uint32_t>(t), &basin) ||
      !delete_basin_01(255, static_cast<uint32_t>(t), 0))
    return False;

  // Step 7.2: its rain-on-reservoir basin
  bool with_ror = false;
  int32_t ror_elevation = 0;
  if (r2 != 0) {
    key.clear();
    key.int32(r2);
    if (!pg_exec("select point_type , pnt_lat_adjusted , pnt_lng_adjusted , ror_basin_id , "
                 "ror_elevation , includes_nca from quenda where obj_identifier = $1 ",
                 &key, &result))
      return quenda_failure(506);
    if (PQntuples(result.get()) < 1) {
      pg_clear_error();
      report_failure_format(-1, FUNCTION, 0,
                            "Removing reference to corrupt/non-existent ROR basin (ROR %" PRId32
                            " in %" PRId32 "). Continuing...",
                            r2, t);
      key.clear();
      key.int32(t);
      if (!pg_exec("update quenda set ror_basin_id = 0 where obj_identifier = $1 ", &key, nullptr))
        return quenda_failure(516);
    } else {
      const std::string r_type = trimmed_value(result.get(), 0);
      const double r_lat = strtod(PQgetvalue(result.get(), 0, 1), nullptr);
      const double r_lng = strtod(PQgetvalue(result.get(), 0, 2), nullptr);
      const int32_t r_holder = integer(result.get(), 3);
      ror_elevation = integer(result.get(), 4);
      const std::string r_nca = trimmed_value(result.get(), 5);
      if (strcasecmp(r_type.c_str(), "r") != 0 || compare_doubles(r_lat, t_lat, -1) != 1 ||
          compare_doubles(r_lng, t_lng, -1) != 1 || t_down != r2 || r_holder != t ||
          !nca_valid(r_nca.c_str()) || strcasecmp(r_nca.c_str(), t_nca.c_str()) != 0)
        return corrupted("The reservoir basin " + std::to_string(r2) +
                         "'s row does not match the row of basin " + std::to_string(t) +
                         ", which holds it");
      if (!read_basin_record(static_cast<uint32_t>(r2), &reservoir) ||
          !delete_basin_01(255, static_cast<uint32_t>(r2), 0))
        return False;
      with_ror = true;
    }
  }

  // Step 7.3: T measured again from its pixels, with its reservoir basin
  // A failure the delineation reported (1) names its cause
  const int measured = delineate_basin(
      with_ror ? 254 : 255, with_ror ? 1 : 0, include_nca, t_lng, t_lat, ror_elevation,
      static_cast<uint32_t>(t), with_ror ? static_cast<uint32_t>(r2) : 0, 0, &basin, &reservoir);
  if (measured == 1) return False;
  if (measured != 0) {
    pg_clear_error();
    return report_failure(-1, PROGRAMMING_ERROR, FUNCTION, 3);
  }

  // Step 7.4: pixels cut off from T's outlet made contributing again
  if (!delete_basin_02(static_cast<uint32_t>(t))) return False;
  return !with_ror || delete_basin_02(static_cast<uint32_t>(r2));
}

// The basin d that lost a removed basin's link, and those below it, each
// summed again from its own area and the totals of the basins whose link
// names it.  A chain of links that runs in a circle ends at the first basin
// met twice.
Boolean sum_totals_below(int32_t d) {
  std::unordered_set<int32_t> met;
  while (d > 0 && met.insert(d).second) {
    pg_params key;
    key.int32(d);
    pg_result_ptr result;
    if (!pg_exec("select local_area , down_basin_id , ( select coalesce ( sum ( total_area ) , 0 ) "
                 "from quenda where down_basin_id = $1  and obj_identifier <> $1  ) from quenda "
                 "where obj_identifier = $1 ",
                 &key, &result))
      return quenda_failure(506);
    if (PQntuples(result.get()) < 1) return True;
    const double total = strtod(PQgetvalue(result.get(), 0, 0), nullptr) +
                         strtod(PQgetvalue(result.get(), 0, 2), nullptr);
    const int32_t next = integer(result.get(), 1);
    pg_params update;
    update.float8(total);
    update.int32(d);
    if (!pg_exec("update quenda set total_area = $1  where obj_identifier = $2 ", &update, nullptr))
      return quenda_failure(516);
    d = next;
  }
  return True;
}

// Steps 4 to 9 of the removal; fatal_error is left to the caller.
Boolean removal(uint32_t basin_id, int32_t downstream, int32_t partner, bool is_ror,
                const char *includes_nca, double longitude, double latitude) {
  // Step 4: B's box, kept for the smoothing
  vector_object_header object;
  memset(&object, 0, sizeof object);
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &basin_header);
  const bool found = read_object_header(VECTOR_RECORD_REWIND, 0, &object, &basin_header) &&
                     read_object_header(VECTOR_RECORD_FIND, basin_id, &object, &basin_header);
  const double min_lon = object.minimum_x_axis_coordinate,
               max_lon = object.maximum_x_axis_coordinate;
  const double min_lat = object.minimum_y_axis_coordinate,
               max_lat = object.maximum_y_axis_coordinate;
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
  if (!found) return False;
  // The box of the pixels that change hands, for the links set again
  handed_box = basin_cell_box();

  if (is_ror) {
    // Step 5: a rain-on-reservoir basin merges into its holder H
    const uint32_t h = static_cast<uint32_t>(partner);
    if (!delete_basin_01(1, basin_id, h) || !delete_basin_01(255, h, 0)) return False;
    pg_params values;
    values.int32(0);
    values.int32(downstream);
    values.int32(partner);
    if (!pg_exec("update quenda set ror_basin_id = $1  , down_basin_id = $2  where "
                 "obj_identifier = $3 ",
                 &values, nullptr))
      return quenda_failure(516);
    basin_info basin, reservoir;
    memset(&basin, 0, sizeof basin);
    memset(&reservoir, 0, sizeof reservoir);
    if (!read_basin_record(h, &basin)) return False;
    const char include_nca = strcasecmp(includes_nca, "y") == 0 ? 1 : 0;
    const int measured =
        delineate_basin(255, 0, include_nca, longitude, latitude, 0, h, 0, 0, &basin, &reservoir);
    if (measured == 1) return False;
    if (measured != 0) {
      pg_clear_error();
      return report_failure(-1, PROGRAMMING_ERROR, FUNCTION, 2);
    }
    if (!delete_basin_02(h)) return False;
  } else {
    // Steps 6 and 7: the pixels go where the outlet's water goes, with the
    // basin's reservoir basin (its downstream link); a reservoir basin
    // receiving them passes them to the basin that holds it, which is
    // measured again with it
    // The basin that took the removed basin's total: its reservoir
    // basin's downstream basin when it has one
    int32_t below = downstream;
    if (partner != 0) {
      pg_params key;
      key.int32(partner);
      pg_result_ptr result;
      if (!pg_exec("select down_basin_id from quenda where obj_identifier = $1 ", &key, &result))
        return quenda_failure(506);
      below = PQntuples(result.get()) < 1 ? 0 : integer(result.get(), 0);
    }
    int32_t into = 0;
    if (!drained_basin(longitude, latitude, static_cast<int32_t>(basin_id), partner, &into))
      return False;
    if (into == static_cast<int32_t>(basin_id) || (partner != 0 && into == partner)) into = 0;
    int32_t t = 0;
    if (into != 0) {
      pg_params key;
      key.int32(into);
      pg_result_ptr result;
      if (!pg_exec("select point_type , ror_basin_id from quenda where obj_identifier = $1 ", &key,
                   &result))
        return quenda_failure(506);
      if (PQntuples(result.get()) < 1) return corrupted(no_row(into));
      const bool into_ror = strcasecmp(trimmed_value(result.get(), 0).c_str(), "r") == 0;
      t = into_ror ? integer(result.get(), 1) : into;
      if (t <= 0) return corrupted("The reservoir basin's row names no basin holding it");
    }
    const uint32_t receiver = static_cast<uint32_t>(t);
    if (partner != 0 && !delete_basin_01(1, static_cast<uint32_t>(partner), receiver)) return False;
    if (!delete_basin_01(1, basin_id, receiver)) return False;
    if (t != 0 && !measure_receiver(t)) return False;
    // Where the pixels went elsewhere (or, the outlet draining back into
    // the basin, to no basin), the basin below loses the removed total
    if (below != t && !sum_totals_below(below)) return False;
  }

  // Basins whose water runs over non-contributing pixels into those that
  // changed hands link where it now goes
  const basin_cell_box moved = handed_box;
  if (!moved.empty() && !relink_through(moved.first_row, moved.last_row, moved.first_column,
                                        moved.last_column, FUNCTION))
    return False;

  // Step 8: the outlines in the basin's extent smoothed
  target_edit_basin = 0;
  if (!pretty_basin(min_lon, max_lon, min_lat, max_lat)) return False;

  // Step 9: the layer changed
  basin_changes_not_saved = 1;
  return True;
}

// A code that a non-contributing pixel may be looked at with: valid, and
// above 10 only when the basin takes in its non-contributing areas.
bool usable(int8_t code, bool include_nca) {
  if (code < 0 || code == 9 || code > 18) return false;
  return code <= 10 || include_nca;
}

}  // namespace

namespace {

// One cell's value, read alone: a link follows a few cells of rows that
// it meets once, so a whole row is not decoded for it; with stretches (an
// open measuring the links of thousands of basins), a few hundred cells
// around it, kept for the outlets beside it.  A packed row is read whole
// all the same.
Boolean read_cell(int32_t row, int32_t column, raster_header *h, double *value,
                  raster_stretches *stretches) {
  if (stretches == nullptr) {
    if (!read_raster_columns(row, column, column, h)) return False;
    *value = h->data[column];
    return True;
  }
  for (const raster_stretches::stretch &s : stretches->held)
    if (s.header == h && s.row == row && column >= s.first &&
        column - s.first < static_cast<int32_t>(s.values.size())) {
      *value = s.values[static_cast<size_t>(column - s.first)];
      return True;
    }
  // Outlets side by side along a row share one read; a lone one costs a
  // read of a few hundred cells, about what a read of its cell costs
  const int32_t first = std::max(column - 128, 0);
  const int32_t last = std::min(column + 127, h->number_of_columns - 1);
  if (!read_raster_columns(row, first, last, h)) return False;
  *value = h->data[column];
  raster_stretches::stretch &s = stretches->held[stretches->next];
  stretches->next = (stretches->next + 1) % (sizeof stretches->held / sizeof stretches->held[0]);
  s.header = nullptr;
  s.values.assign(h->data + first, h->data + last + 1);
  s.header = h;
  s.row = row;
  s.first = first;
  return True;
}

}  // namespace

Boolean water_enters(int32_t row, int32_t column, int32_t from, int32_t partner, int32_t *into,
                     raster_stretches *stretches) {
  *into = 0;
  raster_header *r = &basin_raster_header;
  raster_header *f = &flow_header;
  auto on_raster = [&](int32_t y, int32_t x) {
    return y >= 0 && y < r->number_of_rows && x >= 0 && x < r->number_of_columns &&
           y < f->number_of_rows && x < f->number_of_columns;
  };
  if (!on_raster(row, column)) return True;
  double value = 0;
  if (!read_cell(row, column, r, &value, stretches)) return False;
  if (value == r->no_data_value) return True;
  const int32_t entered = std::abs(static_cast<int32_t>(value));
  // The water runs on over the entered basin's non-contributing pixels
  // (each met once: a loop among them holds it there) until it reaches
  // one of its contributing pixels, ends among them, or leaves them
  std::unordered_set<int64_t> met;
  while (static_cast<int32_t>(value) == -entered) {
    if (!met.insert(static_cast<int64_t>(row) * r->number_of_columns + column).second) break;
    double code = 0;
    if (!read_cell(row, column, f, &code, stretches)) return False;
    if (code == f->no_data_value) break;
    const int32_t direction = static_cast<int32_t>(code) >= 10 ? static_cast<int32_t>(code) - 10
                                                               : static_cast<int32_t>(code);
    int32_t row_step = 0, column_step = 0;
    if (!flow_step(direction, &row_step, &column_step)) break;
    // Leaving the basins, or back into the basin it came from, the water
    // only passed through: no link
    if (!on_raster(row + row_step, column + column_step)) return True;
    double next = 0;
    if (!read_cell(row + row_step, column + column_step, r, &next, stretches)) return False;
    if (next == r->no_data_value) return True;
    const int32_t owner = std::abs(static_cast<int32_t>(next));
    if (owner != entered) {
      if (owner == from || (partner > 0 && owner == partner)) return True;
      break;
    }
    row += row_step;
    column += column_step;
    value = next;
  }
  *into = entered;
  return True;
}

// The basin the water leaving the outlet at (longitude, latitude) enters
// (water_enters from the pixel it flows into); 0 when the outlet has no
// direction or that water enters no basin.
Boolean drained_basin(double longitude, double latitude, int32_t from, int32_t partner,
                      int32_t *into, raster_stretches *stretches) {
  *into = 0;
  raster_header *r = &basin_raster_header;
  raster_header *f = &flow_header;
  const int32_t row = y_to_row(latitude, r), column = x_to_column(longitude, r);
  if (row < 0 || row >= r->number_of_rows || column < 0 || column >= r->number_of_columns ||
      row >= f->number_of_rows || column >= f->number_of_columns)
    return True;
  double code = 0;
  if (!read_cell(row, column, f, &code, stretches)) return False;
  if (code == f->no_data_value) return True;
  const int32_t direction = static_cast<int32_t>(code) > 10 ? static_cast<int32_t>(code) - 10
                                                            : static_cast<int32_t>(code);
  int32_t row_step = 0, column_step = 0;
  if (!flow_step(direction, &row_step, &column_step)) return True;
  return water_enters(row + row_step, column + column_step, from, partner, into, stretches);
}

// The literal procedure sweeps the window row by row until a sweep changes
// nothing; a pixel -B turns +B once the pixel it drains into holds +B.  The
// pixels that turn are exactly those whose downstream path runs over such
// pixels into a usable +B pixel, so a worklist grown upstream from the
// pixels that turn in a first pass reaches the same result, each pixel
// handled once.  The worklist holds only pixels that turned.
bool convert_contributing(int32_t *basin, const int8_t *flow, int32_t rows, int32_t columns,
                          int32_t b, bool include_nca) {
  const int64_t cells = static_cast<int64_t>(rows) * columns;
  for (int64_t i = 0; i < cells; ++i) {
    if (basin[i] != -b) continue;
    const int8_t code = flow[i];
    if (code < 0 || code == 9 || code > 18) return false;
  }
  // Whether the pixel k (-B, usable) drains into a +B pixel that is usable.
  auto drains_into_basin = [&](int64_t k) {
    int32_t row_step, column_step;
    const int code = flow[k] > 10 ? flow[k] - 10 : flow[k];
    if (!flow_step(code, &row_step, &column_step)) return false;
    const int32_t r = static_cast<int32_t>(k / columns) + row_step;
    const int32_t c = static_cast<int32_t>(k % columns) + column_step;
    if (r < 0 || r >= rows || c < 0 || c >= columns) return false;
    const int64_t down = static_cast<int64_t>(r) * columns + c;
    return basin[down] == b && usable(flow[down], include_nca);
  };
  std::vector<int64_t> work;
  for (int64_t i = 0; i < cells; ++i)
    if (basin[i] == -b && usable(flow[i], include_nca) && drains_into_basin(i)) work.push_back(i);
  for (int64_t k : work) basin[k] = b;
  while (!work.empty()) {
    const int64_t i = work.back();
    work.pop_back();
    const int32_t row = static_cast<int32_t>(i / columns);
    const int32_t column = static_cast<int32_t>(i % columns);
    for (int32_t dr = -1; dr <= 1; ++dr) {
      for (int32_t dc = -1; dc <= 1; ++dc) {
        const int32_t r = row + dr, c = column + dc;
        if ((dr == 0 && dc == 0) || r < 0 || r >= rows || c < 0 || c >= columns) continue;
        const int64_t k = static_cast<int64_t>(r) * columns + c;
        if (basin[k] != -b || !usable(flow[k], include_nca) || !drains_into_basin(k)) continue;
        basin[k] = b;
        work.push_back(k);
      }
    }
  }
  return true;
}

namespace {

// Rows of the basin and flow rasters read once each while links are set
// again (each a copy: the headers' buffers serve the reads).
struct row_cache {
  raster_header *header;
  std::unordered_map<int32_t, std::vector<double>> rows;
  const std::vector<double> *row(int32_t r) {
    auto found = rows.find(r);
    if (found != rows.end()) return &found->second;
    // A long chain reads rows again rather than hold the raster
    if (rows.size() >= 64) rows.clear();
    if (!read_raster_file(r, header)) return nullptr;
    return &rows.emplace(
                    r, std::vector<double>(header->data, header->data + header->number_of_columns))
                .first->second;
  }
};

}  // namespace

Boolean link_target(int32_t into, const char *function, int32_t step, int32_t *target) {
  *target = into;
  if (into <= 0) return True;
  pg_params key;
  key.int32(into);
  pg_result_ptr result;
  if (!pg_exec("select point_type , ror_basin_id from quenda where obj_identifier = $1 ", &key,
               &result)) {
    pg_copy_error();
    return report_failure_format(506, function, step, "%s quenda", ORVEN_schema);
  }
  if (PQntuples(result.get()) > 0 && basin_text_is(PQgetvalue(result.get(), 0, 0), "r") &&
      !PQgetisnull(result.get(), 0, 1) && atoi(PQgetvalue(result.get(), 0, 1)) > 0)
    *target = atoi(PQgetvalue(result.get(), 0, 1));
  return True;
}

Boolean link_by_rule(int32_t id, int32_t partner, double longitude, double latitude,
                     const char *function, int32_t *link, bool *moved,
                     const std::unordered_map<int32_t, int32_t> *targets,
                     raster_stretches *stretches) {
  *moved = false;
  int32_t into = 0, target = 0;
  if (!drained_basin(longitude, latitude, id, partner, &into, stretches)) return False;
  if (targets != nullptr) {
    const auto found = into > 0 ? targets->find(into) : targets->end();
    target = found != targets->end() ? found->second : into;
  } else if (!link_target(into, function, 0, &target)) {
    return False;
  }
  if (target == id || (partner > 0 && target == partner)) target = 0;
  if (target == *link) return True;
  vector_object_header record;
  memset(&record, 0, sizeof record);
  read_object_header(VECTOR_RECORD_INIT, 0, &record, &basin_header);
  const Boolean linked = link_downstream(static_cast<uint32_t>(id), static_cast<uint32_t>(target),
                                         &record, function, 0);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &record, &basin_header);
  if (!linked) return False;
  *link = target;
  *moved = true;
  return True;
}

namespace {

// The cells round the box of a relink, read once: each cell's basin value
// (0 for no data), and the flow direction (1 to 8, 0 for none) of its
// non-contributing pixels only, with bits for the chains looked at: only
// such pixels form chains, and a basin's outlet, the one contributing
// pixel whose water may leave it, is found from its row.  The values come
// from the delineation's window where it holds them (its sign bits name
// the non-contributing pixels), else from the basin raster's rows, two
// bytes a cell; the flow rows are read only over the non-contributing
// pixels of each row.  The directions are held in the delineation's kept
// block of cells where it is free, whose pages the delineations before
// have touched, one byte a cell, so that a relink over a large edit takes
// no memory of its own; within a delineation without that block only the
// non-contributing pixels are kept, sorted, so that the delineation's
// memory does not grow by a byte a cell for the few it has.
struct relink_window {
  int32_t first_row = 0, last_row = -1, first_column = 0, last_column = -1;
  int64_t width = 0;
  cell_map<uint8_t> block;
  int16_t *values = nullptr;  // null: the shared window's
  uint8_t *codes = nullptr;   // null: sparse; set only at non-contributing pixels
  std::vector<int64_t> keys;  // sparse: the non-contributing pixels (at())
  std::vector<uint8_t> key_codes;
  bool holds(int32_t y, int32_t x) const {
    return y >= first_row && y <= last_row && x >= first_column && x <= last_column;
  }
  int64_t at(int32_t y, int32_t x) const {
    return static_cast<int64_t>(y - first_row) * width + (x - first_column);
  }
  // The code byte of a non-contributing pixel of the window (sparse: null
  // for any other)
  uint8_t *code(int32_t y, int32_t x) {
    const int64_t k = at(y, x);
    if (codes != nullptr) return codes + k;
    const auto found = std::lower_bound(keys.begin(), keys.end(), k);
    if (found == keys.end() || *found != k) return nullptr;
    return &key_codes[static_cast<size_t>(found - keys.begin())];
  }
};

const uint8_t RELINK_RESOLVED = 0x80;  // the pixel's chain looked at
const uint8_t RELINK_CHANGED = 0x40;   // ... and its outcome may have changed
const uint8_t RELINK_ON_PATH = 0x20;   // on the path being followed
const uint8_t RELINK_DIRECTION = 0x0f;

// The direction of a flow value: 1 to 8, 0 for no data, an invalid value
// or a code with no neighbour.
uint8_t relink_direction(double code, double no_data) {
  if (code == no_data || invalid_flow(code)) return 0;
  const int32_t c = static_cast<int32_t>(code);
  const int32_t d = c >= 10 ? c - 10 : c;
  return d >= 1 && d <= 8 ? static_cast<uint8_t>(d) : 0;
}

// The shared window's value of a cell inside it, 0 for no data.
int32_t shared_value(int32_t y, int32_t x) {
  const int16_t held = shared_window_value(y, x);
  return held == shared_window_no_data() ? 0 : held;
}

// Reads the window's cells; false after a failed read (reported), true
// with no cells held where there is no memory for them (reported by the
// caller).
Boolean fill_relink_window(relink_window *w, int32_t first_row, int32_t last_row,
                           int32_t first_column, int32_t last_column, bool shared) {
  const int64_t width = static_cast<int64_t>(last_column) - first_column + 1;
  const int64_t cells = width * (static_cast<int64_t>(last_row) - first_row + 1);
  w->first_row = first_row;
  w->last_row = last_row;
  w->first_column = first_column;
  w->last_column = last_column;
  w->width = width;
  raster_header *r = &basin_raster_header;
  raster_header *f = &flow_header;
  const double no_data = r->no_data_value, flow_no_data = f->no_data_value;
  if (shared) {
    if (!w->block.allocate(static_cast<size_t>(cells)) || !w->block.kept())
      w->block.release();
    else
      w->codes = w->block.data();
  } else {
    if (!w->block.allocate(static_cast<size_t>(cells) * 3)) return True;
    w->values = reinterpret_cast<int16_t *>(w->block.data());
    w->codes = w->block.data() + 2 * cells;
  }
  std::vector<int32_t> columns;
  for (int32_t y = first_row; y <= last_row; ++y) {
    try {
      columns.clear();
      if (shared) {
        shared_window_negatives(y, first_column, last_column, &columns);
      } else {
        if (!read_raster_columns(y, first_column, last_column, r)) return False;
        int16_t *values = w->values + w->at(y, first_column);
        const double *data = r->data;
        for (int32_t x = first_column; x <= last_column; ++x) {
          const double v = data[x];
          const int16_t held = v == no_data ? 0 : static_cast<int16_t>(v);
          values[x - first_column] = held;
          if (held < 0) columns.push_back(x);
        }
      }
      if (columns.empty()) continue;
      if (!read_raster_columns(y, columns.front(), columns.back(), f)) return False;
      for (const int32_t x : columns) {
        const uint8_t direction = relink_direction(f->data[x], flow_no_data);
        if (w->codes != nullptr) {
          w->codes[w->at(y, x)] = direction;
        } else {
          w->keys.push_back(w->at(y, x));
          w->key_codes.push_back(direction);
        }
      }
    } catch (const std::bad_alloc &) {
      return report_failure(300, "relink window", FUNCTION, 0);
    }
  }
  return True;
}

}  // namespace

Boolean relink_through(int32_t first_row, int32_t last_row, int32_t first_column,
                       int32_t last_column, const char *function) {
  raster_header *r = &basin_raster_header;
  const int32_t rows = std::min(r->number_of_rows, flow_header.number_of_rows);
  const int32_t columns = std::min(r->number_of_columns, flow_header.number_of_columns);
  if (first_row > last_row || first_column > last_column) return True;
  auto on_raster = [&](int32_t y, int32_t x) {
    return y >= 0 && y < rows && x >= 0 && x < columns;
  };
  const double no_data = r->no_data_value;
  // The box and a border of two, read once; the chains that run on
  // beyond it are read row by row as they are met
  const int32_t window_first_row = std::max(first_row - 2, 0);
  const int32_t window_last_row = std::min(last_row + 2, rows - 1);
  const int32_t window_first_column = std::max(first_column - 2, 0);
  const int32_t window_last_column = std::min(last_column + 2, columns - 1);
  if (window_first_row > window_last_row || window_first_column > window_last_column) return True;
  const bool shared = shared_window_covers(window_first_row, window_last_row, window_first_column,
                                           window_last_column);
  relink_window w;
  if (!fill_relink_window(&w, window_first_row, window_last_row, window_first_column,
                          window_last_column, shared))
    return False;
  if (!shared && w.values == nullptr) return report_failure(300, "relink window", function, 0);
  row_cache basin{r, {}}, flow{&flow_header, {}};
  // The pixel's value as a whole number (0 for no data), false after a
  // failed read
  auto value = [&](int32_t y, int32_t x, int32_t *v) {
    if (w.holds(y, x)) {
      *v = w.values != nullptr ? w.values[w.at(y, x)] : shared_value(y, x);
      return true;
    }
    const std::vector<double> *line = basin.row(y);
    if (line == nullptr) return false;
    *v = (*line)[x] == no_data ? 0 : static_cast<int32_t>((*line)[x]);
    return true;
  };
  // The cell the water of (y, x) flows into, false when none
  auto next = [&](int32_t y, int32_t x, int32_t *ny, int32_t *nx, bool *failed) {
    *failed = false;
    int32_t dy = 0, dx = 0;
    const std::vector<double> *line = flow.row(y);
    if (line == nullptr) {
      *failed = true;
      return false;
    }
    if (!flow_step(relink_direction((*line)[x], flow_header.no_data_value), &dy, &dx)) return false;
    *ny = y + dy;
    *nx = x + dx;
    return on_raster(*ny, *nx);
  };
  auto in_box = [&](int32_t y, int32_t x) {
    return y >= first_row && y <= last_row && x >= first_column && x <= last_column;
  };
  // The window's own reads, the cell inside it
  auto held_value = [&](int32_t y, int32_t x) -> int32_t {
    return w.values != nullptr ? w.values[w.at(y, x)] : shared_value(y, x);
  };
  // Each non-contributing pixel of the window, in row order
  std::vector<int32_t> negatives;
  auto each_negative = [&](auto &&one) {
    if (w.codes == nullptr) {
      for (const int64_t k : w.keys)
        one(w.first_row + static_cast<int32_t>(k / w.width),
            w.first_column + static_cast<int32_t>(k % w.width));
      return;
    }
    for (int32_t y = w.first_row; y <= w.last_row; ++y) {
      if (w.values == nullptr) {
        negatives.clear();
        shared_window_negatives(y, w.first_column, w.last_column, &negatives);
        for (const int32_t x : negatives) one(y, x);
        continue;
      }
      const int16_t *values = w.values + w.at(y, w.first_column);
      for (int32_t x = w.first_column; x <= w.last_column; ++x)
        if (values[x - w.first_column] < 0) one(y, x);
    }
  };

  // Step 1: which non-contributing pixels of the window lie on a chain
  // (the pixels of one basin their water runs over) whose outcome may have
  // changed: a pixel of the box lies at or below them, or the chain ends
  // by leaving its basin into the box.  Each pixel is resolved once,
  // following its water down to a resolved pixel or the chain's end (a
  // chain that leaves the window has no pixel of the box below).
  // The path followed holds each pixel with its code byte, so that the
  // walk back sets them without looking them up again
  struct path_pixel {
    int32_t y, x;
    uint8_t *code;
  };
  std::vector<path_pixel> path;
  auto resolve = [&](int32_t y, int32_t x, int32_t v) {
    path.clear();
    int32_t cy = y, cx = x;
    bool changed = false;
    for (;;) {
      uint8_t *code = w.code(cy, cx);
      if (*code & RELINK_RESOLVED) {
        changed = (*code & RELINK_CHANGED) != 0;
        break;
      }
      if (*code & RELINK_ON_PATH) break;  // a loop: the water stays
      *code |= RELINK_ON_PATH;
      path.push_back({cy, cx, code});
      int32_t dy = 0, dx = 0;
      if (!flow_step(*code & RELINK_DIRECTION, &dy, &dx)) break;
      const int32_t ny = cy + dy, nx = cx + dx;
      if (!w.holds(ny, nx)) break;
      const int32_t u = held_value(ny, nx);
      if (u != v) {
        changed = in_box(ny, nx) && u != -v;
        break;
      }
      cy = ny;
      cx = nx;
    }
    for (auto k = path.rbegin(); k != path.rend(); ++k) {
      changed = changed || in_box(k->y, k->x);
      *k->code = static_cast<uint8_t>((*k->code & ~RELINK_ON_PATH) | RELINK_RESOLVED |
                                      (changed ? RELINK_CHANGED : 0));
    }
  };
  try {
    each_negative([&](int32_t y, int32_t x) {
      if ((*w.code(y, x) & RELINK_RESOLVED) == 0) resolve(y, x, held_value(y, x));
    });
  } catch (const std::bad_alloc &) {
    return report_failure(300, "relink window", function, 0);
  }
  // Only non-contributing pixels lie on chains
  auto changed_chain = [&](int32_t y, int32_t x) {
    if (!w.holds(y, x) || held_value(y, x) >= 0) return false;
    const uint8_t *code = w.code(y, x);
    return code != nullptr && (*code & RELINK_CHANGED) != 0;
  };

  // Step 2: the basins whose outlet lies in the window and whose water
  // enters another basin's pixel of the box, or a pixel of such a chain,
  // found from their rows by the key on the outlet
  std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> outlets;
  {
    const double y0 = row_to_y(w.first_row - 1, r), y1 = row_to_y(w.last_row + 1, r);
    const double x0 = column_to_x(w.first_column - 1, r), x1 = column_to_x(w.last_column + 1, r);
    pg_params range;
    range.float8(std::min(y0, y1));
    range.float8(std::max(y0, y1));
    range.float8(std::min(x0, x1));
    range.float8(std::max(x0, x1));
    pg_result_ptr result;
    if (!pg_exec(OUTLET_IDS_IN_BOX, &range, &result)) {
      pg_copy_error();
      return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
    }
    for (int i = 0; i < PQntuples(result.get()); ++i) {
      if (PQgetisnull(result.get(), i, 1) || PQgetisnull(result.get(), i, 2)) continue;
      const int32_t u = atoi(PQgetvalue(result.get(), i, 0));
      const int32_t y = y_to_row(strtod(PQgetvalue(result.get(), i, 1), nullptr), r);
      const int32_t x = x_to_column(strtod(PQgetvalue(result.get(), i, 2), nullptr), r);
      if (u <= 0 || !w.holds(y, x) || held_value(y, x) != u) continue;
      int32_t ny = 0, nx = 0;
      bool failed = false;
      if (!next(y, x, &ny, &nx, &failed)) {
        if (failed) return False;
        continue;
      }
      if (!w.holds(ny, nx)) continue;
      const int32_t v = held_value(ny, nx);
      if ((in_box(ny, nx) && std::abs(v) != u) || (v < 0 && v != -u && changed_chain(ny, nx)))
        outlets.push_back({u, {y, x}});
    }
  }

  // Step 3: such chains go on upstream beyond the window: followed from
  // their pixels on its edge, cell by cell, to the outlets draining into
  // them
  std::unordered_set<int64_t> met;
  std::vector<int64_t> work;
  auto edge = [&](int32_t y, int32_t x) {
    return (y == w.first_row && y > 0) || (y == w.last_row && y < rows - 1) ||
           (x == w.first_column && x > 0) || (x == w.last_column && x < columns - 1);
  };
  auto seed = [&](int32_t y, int32_t x) {
    if (edge(y, x) && changed_chain(y, x)) work.push_back(static_cast<int64_t>(y) * columns + x);
  };
  for (int32_t x = w.first_column; x <= w.last_column; ++x) {
    seed(w.first_row, x);
    if (w.last_row != w.first_row) seed(w.last_row, x);
  }
  for (int32_t y = w.first_row + 1; y < w.last_row; ++y) {
    seed(y, w.first_column);
    if (w.last_column != w.first_column) seed(y, w.last_column);
  }
  while (!work.empty()) {
    const int32_t y = static_cast<int32_t>(work.back() / columns);
    const int32_t x = static_cast<int32_t>(work.back() % columns);
    work.pop_back();
    int32_t v = 0;
    if (!value(y, x, &v)) return False;
    for (int32_t d = 1; d <= 8; ++d) {
      const int32_t uy = y + FLOW_ROW_STEP[d], ux = x + FLOW_COLUMN_STEP[d];
      // The window's pixels were looked at above
      if (!on_raster(uy, ux) || w.holds(uy, ux)) continue;
      int32_t u = 0, ny = 0, nx = 0;
      bool failed = false;
      if (!value(uy, ux, &u)) return False;
      if (u == 0) continue;
      if (!next(uy, ux, &ny, &nx, &failed)) {
        if (failed) return False;
        continue;
      }
      if (ny != y || nx != x) continue;
      if (u == v) {
        if (met.insert(static_cast<int64_t>(uy) * columns + ux).second)
          work.push_back(static_cast<int64_t>(uy) * columns + ux);
      } else if (u > 0 && u != -v) {
        outlets.push_back({u, {uy, ux}});
      }
    }
  }
  w.block.release();

  // Each such basin whose outlet it is linked again by the rule
  // (a basin's cells in the list are looked at once, through its row)
  std::sort(outlets.begin(), outlets.end());
  outlets.erase(std::unique(outlets.begin(), outlets.end()), outlets.end());
  for (size_t k = 0; k < outlets.size();) {
    const int32_t d = outlets[k].first;
    size_t end = k;
    while (end < outlets.size() && outlets[end].first == d) ++end;
    const size_t from = k;
    k = end;
    pg_params id;
    id.int32(d);
    pg_result_ptr result;
    if (!pg_exec("select pnt_lat_adjusted , pnt_lng_adjusted , down_basin_id , ror_basin_id , "
                 "point_type from quenda where obj_identifier = $1  and obj_status_flag <> 2",
                 &id, &result)) {
      pg_copy_error();
      return report_failure_format(506, function, 0, "%s quenda", ORVEN_schema);
    }
    if (PQntuples(result.get()) < 1) continue;
    const std::pair<int32_t, int32_t> cell(
        y_to_row(strtod(PQgetvalue(result.get(), 0, 0), nullptr), r),
        x_to_column(strtod(PQgetvalue(result.get(), 0, 1), nullptr), r));
    bool outlet = false;
    for (size_t m = from; m < end && !outlet; ++m) outlet = outlets[m].second == cell;
    if (!outlet) continue;
    const int32_t old = PQgetisnull(result.get(), 0, 2) ? 0 : atoi(PQgetvalue(result.get(), 0, 2));
    const int32_t partner =
        PQgetisnull(result.get(), 0, 3) ? 0 : atoi(PQgetvalue(result.get(), 0, 3));
    const bool reservoir = basin_text_is(PQgetvalue(result.get(), 0, 4), "r");
    // A holder drains into its reservoir basin whatever the water does
    if (!reservoir && partner > 0) continue;
    result.reset();
    int32_t link = old;
    bool moved = false;
    if (!link_by_rule(d, partner, column_to_x(cell.second, r), row_to_y(cell.first, r), function,
                      &link, &moved))
      return False;
    if (moved && (!sum_totals_below(old) || !sum_totals_below(link))) return False;
  }
  return True;
}

Boolean delete_basin_removal(uint32_t basin_id, int32_t downstream, int32_t partner, bool is_ror,
                             const char *includes_nca, double longitude, double latitude) {
  if (removal(basin_id, downstream, partner, is_ror, includes_nca, longitude, latitude))
    return True;
  fatal_error = 1;
  return False;
}

Boolean delete_basin_02(uint32_t basin_id) {
  const int32_t b = std::abs(static_cast<int32_t>(basin_id));
  raster_header *r = &basin_raster_header;
  raster_header *f = &flow_header;

  // Step 1: the basin's row (its box is the pixels', step 2)
  pg_params params;
  params.int32(b);
  pg_result_ptr result;
  if (!pg_exec("select min_x_axis_coord , max_x_axis_coord , min_y_axis_coord , "
               "max_y_axis_coord , includes_nca from quenda where obj_identifier = $1 ",
               &params, &result)) {
    pg_copy_error();
    return report_failure_format(506, DELETE_02_FUNCTION, 0, "%s quenda", ORVEN_schema);
  }
  if (PQntuples(result.get()) < 1)
    return report_failure(-1, "Serious programming error", DELETE_02_FUNCTION, 0);
  const char *nca = PQgetvalue(result.get(), 0, 4);
  const bool yes = strcasecmp(nca, "y") == 0;
  if (!yes && strcasecmp(nca, "n") != 0)
    return report_failure(-1, "Serious programming error", DELETE_02_FUNCTION, 0);

  // Step 2: the window: the box of B's pixels (its outline need not
  // enclose them all)
  basin_cell_box box;
  if (!basin_cells(static_cast<uint32_t>(b), 0, &box)) return False;
  const int32_t first_column = box.first_column, last_column = box.last_column;
  const int32_t first_row = box.first_row, last_row = box.last_row;
  if (first_column > last_column || first_row > last_row) return True;
  const int32_t columns = last_column - first_column + 1;
  const int32_t rows = last_row - first_row + 1;
  const size_t cells = static_cast<size_t>(rows) * columns;
  std::vector<int32_t> basin;
  std::vector<int8_t> flow;
  try {
    basin.resize(cells);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "raster basin map", DELETE_02_FUNCTION, 0);
  }
  try {
    flow.resize(cells);
  } catch (const std::bad_alloc &) {
    return report_failure(300, "flow direction map", DELETE_02_FUNCTION, 0);
  }
  for (int32_t row = 0; row < rows; ++row) {
    if (!read_raster_file(first_row + row, r) || !read_raster_file(first_row + row, f))
      return False;
    for (int32_t column = 0; column < columns; ++column) {
      const size_t k = static_cast<size_t>(row) * columns + column;
      basin[k] = static_cast<int32_t>(r->data[first_column + column]);
      flow[k] = static_cast<int8_t>(static_cast<int32_t>(f->data[first_column + column]));
    }
  }

  // Step 3: the non-contributing pixels that drain to contributing ones converted
  if (!convert_contributing(basin.data(), flow.data(), rows, columns, b, yes))
    return report_failure(-1, "Invalid flow direction value encountered", DELETE_02_FUNCTION, 0);

  // Step 4: the window written back to the working raster
  if (!basin_range_covers(b)) return False;
  shared_window_drop();
  for (int32_t row = 0; row < rows; ++row) {
    if (!read_raster_file(first_row + row, r)) return False;
    for (int32_t column = 0; column < columns; ++column)
      r->data[first_column + column] = basin[static_cast<size_t>(row) * columns + column];
    edit_journal_keep_cells(r, first_row + row, first_column, last_column);
    if (!write_raster_file(first_row + row, r)) return False;
  }
  return True;
}
