// delineate_basin: the one operation that creates a basin.  It checks the
// discharge point, labels the basin on the working basin raster, reserves
// and fills its rows in quenda, links it to its neighbours, traces and
// smooths its outline, and measures again a basin it was carved out of.
// With the engine's own options it re-delineates or re-measures a basin.
#include "delineate_internal.h"
#include "pg_access.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

using namespace delineation;

Boolean refuse_measure_again(const char *name, const char *function, int32_t step) {
  warn = 0;
  pg_clear_error();
  return report_failure_format(-1, function, step,
                               "Basin %s can not be measured again on the flow codes as they "
                               "stand (changed while the basin layer was closed)\nRemove it and "
                               "delineate it again",
                               name);
}

Boolean outlet_codes_allow(double longitude, double latitude, bool *allow, bool *outlet_allows) {
  raster_header *f = &flow_header;
  *allow = false;
  if (outlet_allows != nullptr) *outlet_allows = false;
  // The outlet's cell: on the grid and in the RFC, a code 1 to 8
  int32_t row = y_to_row(latitude, f), column = x_to_column(longitude, f);
  if (!inside_grid(f, row, column) || !inside_rfc(row, column)) return True;
  if (!read_raster_file(row, f)) return False;
  const double code = f->data[column];
  int32_t row_step = 0, column_step = 0;
  if (code == f->no_data_value || invalid_flow(code) ||
      !flow_step(static_cast<int>(code), &row_step, &column_step))
    return True;
  if (outlet_allows != nullptr) *outlet_allows = true;
  // The cell it drains into: on the grid, a code that is not
  // non-contributing
  row += row_step;
  column += column_step;
  if (!inside_grid(f, row, column)) return True;
  if (!read_raster_file(row, f)) return False;
  const double below = f->data[column];
  *allow = below != f->no_data_value && !invalid_flow(below) && below <= 8;
  return True;
}

namespace {

static const char FUNCTION[] = "delineate_basin";

// Bit of an option that marks a call of the engine itself.
const unsigned char INTERNAL = 0x80;

// The driver's object-header record.
vector_object_header object_record;

int32_t truncated(double value) {
  return static_cast<int32_t>(value);
}

// Failures of the driver itself; each returns False so that the caller
// takes the failure exit.
Boolean programming_error(int32_t step) {
  warn = 0;
  pg_copy_error();
  return report_failure(-1, "Serious programming error", FUNCTION, step);
}

Boolean refusal(char code, const char *text) {
  warn = code;
  pg_copy_error();
  return report_failure(-1, text, FUNCTION, 0);
}

Boolean database_failure(int32_t code, int32_t step) {
  warn = 0;
  pg_copy_error();
  return report_failure_format(code, FUNCTION, step, "%s quenda", ORVEN_schema);
}

Boolean corrupted(int32_t step, const std::string &cause) {
  warn = 0;
  pg_copy_error();
  return basin_table_corrupted(FUNCTION, step, cause);
}

// A smoothing window in degrees.
struct window {
  double min_lon = 0, max_lon = 0, min_lat = 0, max_lat = 0;
  void keep() {
    min_lon = min_basin_lon;
    max_lon = max_basin_lon;
    min_lat = min_basin_lat;
    max_lat = max_basin_lat;
  }
  Boolean smooth() const { return pretty_basin(min_lon, max_lon, min_lat, max_lat); }
};

// The basin E that holds the discharge point of a new basin and its
// reservoir basin K.  A call refused or failed once E is withdrawn leaves E
// to the journal, which puts back its outline, marks and counters.
struct enclosing_basin {
  int32_t e = 0, k = 0;
  basin_info re{}, rk{};  // their rows
  double outlet_lat = 0, outlet_lng = 0;
  int32_t e_down = 0, k_down = 0, k_elevation = 0;
  int32_t first_column = 0, last_column = 0, first_row = 0, last_row = 0;  // E's box
};

// One call's arguments, private records and the rows it inserted.
struct call {
  unsigned char option = 0;
  char ror_basin = 0, include_nca = 0;
  double longitude = 0, latitude = 0;
  int32_t ror_elevation = 0;
  uint32_t parent_id = 0, ror_id = 0;
  basin_info basin{}, ror{};
  int32_t b = 0, r = 0;  // placeholder rows inserted by this call, 0 none
  enclosing_basin E;
};

// Whether a live row holds the name or the COMS Handbook 5 identifier.
Boolean name_taken(const basin_info &record, int32_t step, bool *taken) {
  pg_params params;
  params.text(record.name);
  params.text(record.ch5_id);
  pg_result_ptr result;
  if (!pg_exec("select name from quenda where obj_status_flag <> 2 and ( name = $1  or ch5_id = "
               "$2  ) limit 1",
               &params, &result))
    return database_failure(506, step);
  *taken = PQntuples(result.get()) > 0;
  return True;
}

// A new basin may reuse the name of a deleted one: the deleted rows go
// first, as a save drops them, or the finished row would fail to be written.
Boolean free_deleted_names(const basin_info &record, int32_t step) {
  if (!basin_free_deleted_names(record.name, record.ch5_id, 0)) return database_failure(515, step);
  return True;
}

bool reserved(const basin_info &record) {
  static const char *const NAMES[] = {"new", "newror", "No Basin", "Non-Contributing Area",
                                      "Contributing Area"};
  static const char *const CH5_IDS[] = {"new", "newrr"};
  for (const char *name : NAMES)
    if (strcmp(record.name, name) == 0) return true;
  for (const char *id : CH5_IDS)
    if (strcmp(record.ch5_id, id) == 0) return true;
  return false;
}

Boolean delete_row(int32_t id, int32_t step) {
  pg_params key;
  key.int32(id);
  if (!pg_exec("delete from quenda where obj_identifier = $1 ", &key, nullptr)) {
    pg_copy_error();
    return report_failure_format(515, FUNCTION, step, "%s quenda", ORVEN_schema);
  }
  return True;
}

// Whether the outline object of a basin about to be withdrawn is there (a
// report when it is not).
Boolean object_found(uint32_t id) {
  const Boolean found =
      read_object_header(VECTOR_RECORD_REWIND, 0, &object_record, &basin_header) &&
      read_object_header(VECTOR_RECORD_FIND, id, &object_record, &basin_header);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object_record, &basin_header);
  return found;
}

// Puts the marks on E's pixels back to E's (and K's) values.
Boolean unmark_enclosing(enclosing_basin &E) {
  return delineate_basin_07(0, E.k != 0, E.e, E.k, E.first_column, E.last_column, E.first_row,
                            E.last_row);
}

// A new basin that would leave E no pixel of its own (its reservoir basin
// aside): E would have no area, and every later measure of it would fail.
// Beside a reservoir basin, nothing of E would lie above its level; unless
// E's outlet drains into the new basin, a loop whatever the level.
Boolean refuse_emptying(const enclosing_basin &E) {
  if (E.k != 0 && enclosing_emptied != 2)
    return refusal(13, "Rain-on-reservoir elevation exceeds basin elevation");
  return refusal(3, "The data does not support your request");
}

// Reads E's row and record, and K's when E has a reservoir basin.
Boolean read_enclosing(enclosing_basin &E) {
  pg_params key;
  key.int32(E.e);
  pg_result_ptr result;
  if (!pg_exec("select pnt_lat_adjusted , pnt_lng_adjusted , down_basin_id , ror_basin_id from "
               "quenda where obj_identifier = $1 ",
               &key, &result))
    return database_failure(506, 4);
  if (PQntuples(result.get()) < 1)
    return corrupted(
        1, "Basin " + std::to_string(E.e) + ", which holds the point, has no row in the table");
  auto integer = [](PGresult *r, int column) {
    return PQgetisnull(r, 0, column)
               ? SQL_NULL_INTEGER
               : static_cast<int32_t>(strtol(PQgetvalue(r, 0, column), nullptr, 10));
  };
  E.outlet_lat = strtod(PQgetvalue(result.get(), 0, 0), nullptr);
  E.outlet_lng = strtod(PQgetvalue(result.get(), 0, 1), nullptr);
  E.e_down = integer(result.get(), 2);
  E.k = integer(result.get(), 3);
  if (E.k == SQL_NULL_INTEGER) E.k = 0;
  if (!read_basin_record(static_cast<uint32_t>(E.e), &E.re)) {
    warn = 0;
    return False;
  }
  if (E.k == 0) return True;
  pg_params k_key;
  k_key.int32(E.k);
  pg_result_ptr k_result;
  if (!pg_exec("select down_basin_id , ror_elevation from quenda where obj_identifier = $1 ",
               &k_key, &k_result))
    return database_failure(506, 6);
  if (PQntuples(k_result.get()) < 1)
    return corrupted(2, "Basin " + std::to_string(E.k) + ", the reservoir basin of basin " +
                            std::to_string(E.e) + ", has no row in the table");
  E.k_down = integer(k_result.get(), 0);
  E.k_elevation = integer(k_result.get(), 1);
  if (!read_basin_record(static_cast<uint32_t>(E.k), &E.rk)) {
    warn = 0;
    return False;
  }
  return True;
}

// Withdraws E's outline (and K's) and marks E's pixels in the box around
// them.
Boolean withdraw_enclosing(call &c) {
  enclosing_basin &E = c.E;
  raster_header *raster = &basin_raster_header;

  // The box of E's and K's pixels, one cell wider on every side: their
  // outlines need not enclose every pixel
  if (!object_found(static_cast<uint32_t>(E.e))) return False;
  if (E.k != 0 && !object_found(static_cast<uint32_t>(E.k))) return False;
  basin_cell_box box;
  if (!basin_cells(static_cast<uint32_t>(E.e), static_cast<uint32_t>(E.k), &box)) return False;
  if (box.empty()) return programming_error(35);
  E.first_column = std::max(box.first_column - 1, 0);
  E.last_column = std::min(box.last_column + 1, raster->number_of_columns - 1);
  E.first_row = std::max(box.first_row - 1, 0);
  E.last_row = std::min(box.last_row + 1, raster->number_of_rows - 1);
  if (!delete_basin(255, static_cast<uint32_t>(E.e))) {
    warn = 0;
    return False;
  }
  if (!delineate_basin_07(1, E.k != 0, E.e, E.k, E.first_column, E.last_column, E.first_row,
                          E.last_row)) {
    warn = 0;
    return False;
  }
  return True;
}

// Measures E again from the pixels it kept, with its row, outline and
// reservoir basin.
Boolean measure_enclosing(call &c, window *e_window) {
  enclosing_basin &E = c.E;
  adj_lat = E.outlet_lat;
  adj_lon = E.outlet_lng;
  // The codes at E's outlet were asked before E was withdrawn; a point
  // check E still fails here is named as the engine's own measures are
  if (!delineate_basin_01() || !delineate_basin_02(&E.re, &E.rk) || !delineate_basin_03(0) ||
      (E.k != 0 && !delineate_basin_04()) || !delineate_basin_05())
    return refuse_measure_again(E.re.name, FUNCTION, 27);
  const uint32_t e = static_cast<uint32_t>(E.e), k = static_cast<uint32_t>(E.k);
  if (!delineate_basin_06(E.k != 0, e, k, 0, E.first_column, E.last_column, E.first_row,
                          E.last_row) ||
      !delineate_basin_11(e, k))
    return False;
  if (E.k != 0 && local_area_ror == 0) return programming_error(32);
  if (E.k == 0 && local_area_ror != 0) return programming_error(33);
  // E keeps the rule it was delineated with
  const char e_include_nca = basin_text_is(E.re.includes_nca, "y") ? 1 : 0;
  down_basin_id = static_cast<uint32_t>(E.e_down);
  if (!delineate_basin_12(e, k)) return False;
  orig_status_flag = E.re.status_flag;
  up_basin_id = 0;
  if (!delineate_basin_13(0, E.k != 0, e, k) ||
      !delineate_basin_14(&E.re, E.e, E.k, E.outlet_lng, E.outlet_lat, 0, E.k_elevation,
                          e_include_nca))
    return False;
  e_window->keep();
  if (E.k == 0) return True;
  down_basin_id = static_cast<uint32_t>(E.k_down);
  orig_status_flag = E.rk.status_flag;
  up_basin_id = e;
  if (!delineate_basin_13(1, 0, k, 0)) return False;
  // A reservoir basin holds no non-contributing area: one the open
  // measured under K (codes changed while the layer was closed) stops E's
  // measure
  if (local_nca != 0 && E.rk.local_nca != 0) return refuse_measure_again(E.rk.name, FUNCTION, 34);
  if (local_nca != 0) return programming_error(34);
  return delineate_basin_14(&E.rk, E.e, E.k, E.outlet_lng, E.outlet_lat, 1, E.k_elevation,
                            e_include_nca);
}

// Whether the reservoir basin that the labelling split off stands: it is
// refused when it lies above the basin or takes all of it, and when it
// would hold non-contributing area: a cell beside it (the labelling's own
// test), or one inside its outline that no label may take (a cell the
// enclosing basin left out, another basin's, one on an island above the
// reservoir).  Only the outline, traced here without a write, shows the
// latter.  Asked again after the enclosed-pixel step, which can give the
// reservoir basin such a cell, or cells that close its outline round one.
// A refusal leaves the labels, and all the call wrote before them, to the
// journal.
Boolean reservoir_stands(uint32_t r, int32_t ror_elevation) {
  if (!ror_basin_found) return True;
  if (max_basin_elevation < ror_elevation || ror_holds_all)
    return refusal(13, "Rain-on-reservoir elevation exceeds basin elevation");
  if (!ror_local_nca) {
    bool holds = false;
    if (!outline_holds_nca(r, &holds)) return False;
    if (!holds) return True;
  }
  return refusal(14, "Rain-on-reservoir contains non-contributing area");
}

// The basin a new basin drains into: the basin its outlet's water enters
// (water_enters), the holder when that is a reservoir basin,
// as the links of upstream basins are set.  A basin drawn outside every
// basin can drain into one too (the cells a flow-code edit left outside
// the basin they drain into).  *downstream is left as it is when the water
// enters no other basin.
Boolean outside_downstream(uint32_t b, uint32_t r, uint32_t *downstream) {
  int32_t into = 0;
  if (!drained_basin(adj_lon, adj_lat, static_cast<int32_t>(b), static_cast<int32_t>(r), &into))
    return False;
  if (into <= 0 || static_cast<uint32_t>(into) == b || (r != 0 && static_cast<uint32_t>(into) == r))
    return True;
  int32_t target = 0;
  if (!link_target(into, FUNCTION, 35, &target)) return False;
  *downstream = static_cast<uint32_t>(target);
  return True;
}

// Whether the water leaving E's outlet runs, over E's pixels or its
// reservoir basin's, into the new basin's discharge cell: the new basin,
// linked to E, would drain into itself.
Boolean outlet_returns(const enclosing_basin &E, bool *returns) {
  *returns = false;
  raster_header *r = &basin_raster_header;
  raster_header *f = &flow_header;
  const int32_t target_row = y_to_row(adj_lat, r), target_column = x_to_column(adj_lon, r);
  int32_t row = y_to_row(E.outlet_lat, r), column = x_to_column(E.outlet_lng, r);
  std::unordered_set<int64_t> met;
  while (met.insert(static_cast<int64_t>(row) * r->number_of_columns + column).second) {
    if (!inside_grid(f, row, column)) return True;
    if (!read_raster_file(row, f)) return False;
    const double code = f->data[column];
    if (code == f->no_data_value || invalid_flow(code)) return True;
    const int32_t direction = static_cast<int32_t>(code) > 10 ? static_cast<int32_t>(code) - 10
                                                              : static_cast<int32_t>(code);
    int32_t row_step = 0, column_step = 0;
    if (!flow_step(direction, &row_step, &column_step)) return True;
    row += row_step;
    column += column_step;
    if (!inside_grid(r, row, column)) return True;
    if (row == target_row && column == target_column) {
      *returns = true;
      return True;
    }
    if (!read_raster_file(row, r)) return False;
    const double v = r->data[column];
    if (v == r->no_data_value) return True;
    const int32_t label = std::abs(static_cast<int32_t>(v));
    if (label != E.e && label != E.k) return True;
  }
  return True;
}

// Option 0: a new basin at the point.
Boolean new_basin(call &c) {
  raster_header *raster = &basin_raster_header;
  const int32_t no_data = truncated(raster->no_data_value);

  // Steps 1 to 3: names unique among the live basins, none reserved
  bool taken = false;
  if (!name_taken(c.basin, 1, &taken)) return False;
  if (taken) return refusal(2, "The basin must have a unique name and COMS Handbook 5 ID");
  if (c.ror_basin) {
    if (!name_taken(c.ror, 2, &taken)) return False;
    if (taken || strcmp(c.ror.name, c.basin.name) == 0 || strcmp(c.ror.ch5_id, c.basin.ch5_id) == 0)
      return refusal(2, "The ROR basin must have a unique name and COMS Handbook 5 ID");
  }
  if (reserved(c.basin))
    return refusal(2, "The provided SHEF ID or COMS 5 ID is reserved by QUENDA");
  if (c.ror_basin && reserved(c.ror))
    return refusal(2, "The provided ROR SHEF ID or COMS 5 ID is reserved by QUENDA");

  // Step 4: one basin per cell
  {
    pg_params box;
    box.float8(adj_lat - raster->y_axis_resolution / 2);
    box.float8(adj_lat + raster->y_axis_resolution / 2);
    box.float8(adj_lon - raster->x_axis_resolution / 2);
    box.float8(adj_lon + raster->x_axis_resolution / 2);
    pg_result_ptr result;
    if (!pg_exec(OUTLET_IN_CELL, &box, &result)) return database_failure(506, 3);
    if (PQntuples(result.get()) > 0)
      return refusal(2, "There's already a basin here\n You might want to delete it first");
  }

  // Step 5: the enclosing basin's rows
  enclosing_basin &E = c.E;
  E.e = inside_basin;
  if (E.e != 0 && !read_enclosing(E)) return False;
  // E is measured again from its outlet (step 13): codes there that no
  // measure allows refuse the new basin before anything is written
  if (E.e != 0) {
    bool allow = false;
    if (!outlet_codes_allow(E.outlet_lng, E.outlet_lat, &allow)) return False;
    if (!allow) return refuse_measure_again(E.re.name, FUNCTION, 27);
  }
  // E's outlet draining into the new basin: refused as one that takes E's
  // outlet is, before anything is written
  if (E.e != 0) {
    bool returns = false;
    if (!outlet_returns(E, &returns)) return False;
    if (returns) return refusal(3, "The data does not support your request");
  }

  // Placeholder rows, reserved before E is touched so that a full table
  // refuses with E as it was
  if (!free_deleted_names(c.basin, 1)) return False;
  if (c.ror_basin && !free_deleted_names(c.ror, 2)) return False;
  if (!delineate_basin_10("new1", &c.b)) return False;
  if (c.ror_basin && !delineate_basin_10("new2", &c.r)) return False;
  const uint32_t b = static_cast<uint32_t>(c.b);

  // Step 6: E's outline withdrawn, its pixels marked
  if (E.e != 0 && !withdraw_enclosing(c)) return False;

  // Step 8: labelling; a refused reservoir basin is refused at once, E's
  // withdrawal and marks left to the journal with the labels
  const bool nested = E.e != 0;
  if (!delineate_basin_08(&c.basin, c.ror_basin, c.include_nca, b, static_cast<uint32_t>(c.r),
                          c.ror_elevation, nested ? 0 : 1, nested ? MARK_ENCLOSING : 0) ||
      !reservoir_stands(static_cast<uint32_t>(c.r), c.ror_elevation))
    return False;
  const uint32_t r = ror_basin_found ? static_cast<uint32_t>(c.r) : 0;
  const uint32_t r_argument = static_cast<uint32_t>(c.r);

  // Step 9: E's marks put back (E is rebuilt from here on, its withdrawn
  // outline stays withdrawn); E's pixels that the new basin cut off from
  // E's outlet go to it, unless E would keep none of its own.
  if (nested) {
    if (!unmark_enclosing(E)) {
      warn = 0;
      return False;
    }
    if (!delineate_basin_15(E.k != 0, static_cast<uint32_t>(E.e), static_cast<uint32_t>(E.k), b,
                            E.first_column, E.last_column, E.first_row, E.last_row, E.outlet_lng,
                            E.outlet_lat, r))
      return False;
    if (enclosing_emptied) return refuse_emptying(E);
  }

  window new_window, e_window;

  // Steps 10 and 11: enclosed pixels, areas, upstream links
  if (!delineate_basin_09(ror_basin_found, c.include_nca, b, r_argument) ||
      !reservoir_stands(r, c.ror_elevation) || !delineate_basin_11(b, r_argument))
    return False;
  // The new basin drains where its outlet's water enters on the pixels as
  // they now stand (the enclosed ones just taken too), nested or not: an
  // enclosing basin's pixel gives E, another basin's pixel inside E that
  // basin, as every link is set
  const int32_t new_box[4] = {min_basin_row, max_basin_row, min_basin_column, max_basin_column};
  uint32_t downstream = static_cast<uint32_t>(no_data);
  if (!outside_downstream(b, ror_basin_found ? static_cast<uint32_t>(r) : 0, &downstream))
    return False;
  down_basin_id = ror_basin_found ? r : downstream;
  if (!delineate_basin_12(b, r_argument)) return False;

  // Step 12: the outline and the row of the basin, then of its reservoir
  // basin
  down_basin_id = ror_basin_found ? r : downstream;
  orig_status_flag = 0;
  up_basin_id = 0;
  if (!delineate_basin_13(0, c.ror_basin, b, r_argument) ||
      !delineate_basin_14(&c.basin, c.b, c.r, c.longitude, c.latitude, 0, c.ror_elevation,
                          c.include_nca))
    return False;
  new_window.keep();
  if (ror_basin_found) {
    down_basin_id = downstream;
    orig_status_flag = 0;
    up_basin_id = b;
    if (!delineate_basin_13(1, 0, r, 0)) return False;
    if (local_nca != 0) return programming_error(26);
    if (!delineate_basin_14(&c.ror, c.b, c.r, c.longitude, c.latitude, 1, c.ror_elevation,
                            c.include_nca))
      return False;
  } else if (c.ror_basin) {
    // No pixel lay at or below the reservoir: the basin stands alone
    if (!delete_row(c.r, 1)) {
      warn = 0;
      return False;
    }
    c.r = 0;
  }
  // The basins downstream of the new one take its area in (E's totals are
  // summed again when E is measured below)
  if (downstream != static_cast<uint32_t>(no_data) &&
      !(nested && downstream == static_cast<uint32_t>(E.e)) &&
      !process_edit_basin_02(static_cast<int32_t>(ror_basin_found ? r : b)))
    return False;

  // Step 13: E measured again; the enclosed pixels the new basin took
  // (step 10) can grow E's total, and the totals below E follow
  if (nested &&
      (!measure_enclosing(c, &e_window) || !process_edit_basin_02(static_cast<int32_t>(E.e))))
    return False;

  // Basins whose water runs over another basin's non-contributing pixels
  // into the cells the new basin took link where it now goes
  if (!relink_through(new_box[0], new_box[1], new_box[2], new_box[3], FUNCTION)) return False;

  // Step 14: smoothing
  target_edit_basin = static_cast<uint32_t>(E.e);
  if (!new_window.smooth()) return False;
  if (nested) {
    target_edit_basin = 0;
    if (!e_window.smooth()) return False;
  }
  return True;
}

// Options 244 and 245: the basin parent_id (with its reservoir basin
// ror_id for 244) labelled again from the outlet at the point.
Boolean redelineate(call &c, bool with_ror) {
  const int32_t steps[] = {with_ror ? 18 : 14, with_ror ? 19 : 15, with_ror ? 20 : 16};
  if (inside_basin != 0) return programming_error(steps[0]);
  if (with_ror != (c.ror_basin != 0)) return programming_error(steps[1]);
  // The labelling refuses a basin that reaches beyond the data, and so is
  // a reservoir basin refused: the caller, which changed the flow codes
  // the basin follows, is refused with those words, and its journal puts
  // back what the call and the caller wrote.
  if (!delineate_basin_08(&c.basin, with_ror ? c.ror_basin : 0, c.include_nca, c.parent_id,
                          c.ror_id, c.ror_elevation, 1, 0))
    return warn != 0 ? False : programming_error(steps[2]);
  if (with_ror) {
    if (!ror_basin_found) return programming_error(21);
    if (!reservoir_stands(c.ror_id, c.ror_elevation)) return False;
  }
  if (!delineate_basin_09(with_ror ? 1 : 0, c.include_nca, c.parent_id, c.ror_id) ||
      !delineate_basin_11(c.parent_id, c.ror_id))
    return False;
  if (with_ror && local_area_ror == 0) return programming_error(24);
  if (!with_ror && local_area_ror != 0) return programming_error(17);
  return True;
}

// Options 254 and 255: the basin parent_id (with its reservoir basin
// ror_id for 254) measured from the pixels it already holds.
Boolean remeasure(call &c, bool with_ror) {
  inside_basin = 0;
  if (with_ror != (c.ror_basin != 0)) return programming_error(with_ror ? 11 : 9);
  if (!delineate_basin_06(with_ror ? c.ror_basin : 0, c.parent_id, with_ror ? c.ror_id : 0, 1, 0, 0,
                          0, 0) ||
      !delineate_basin_11(c.parent_id, c.ror_id))
    return False;
  // A basin without a pixel has no window for the steps that follow
  if (min_basin_column > max_basin_column) return programming_error(with_ror ? 12 : 10);
  if (with_ror && local_area_ror == 0) return programming_error(12);
  if (!with_ror && local_area_ror != 0) return programming_error(10);
  return True;
}

// The links, outlines and rows of a re-delineated or re-measured basin and
// its reservoir basin, then the smoothing.  keep_status: the rows keep
// their status flags (re-measuring) instead of 0.
Boolean rebuild(call &c, bool with_ror, bool keep_status, int32_t nca_step) {
  down_basin_id = static_cast<uint32_t>(c.basin.downstream_basin_id);
  if (!delineate_basin_12(c.parent_id, c.ror_id)) return False;
  orig_status_flag = keep_status ? c.basin.status_flag : 0;
  up_basin_id = 0;
  if (!delineate_basin_13(0, with_ror ? 1 : 0, c.parent_id, with_ror ? c.ror_id : 0) ||
      !delineate_basin_14(&c.basin, static_cast<int32_t>(c.parent_id),
                          with_ror ? static_cast<int32_t>(c.ror_id) : 0, c.longitude, c.latitude, 0,
                          0, c.include_nca))
    return False;
  window smoothing;
  smoothing.keep();
  if (with_ror) {
    down_basin_id = static_cast<uint32_t>(c.ror.downstream_basin_id);
    orig_status_flag = keep_status ? c.ror.status_flag : 0;
    up_basin_id = c.parent_id;
    if (!delineate_basin_13(1, 0, c.ror_id, 0)) return False;
    // A reservoir basin re-measured from its pixels holds what was given
    // to it: a non-contributing cell moved in by hand is refused as a
    // delineation's is, before the row is written
    // (one the open measured there came with codes changed while the
    // layer was closed: the pair is to be delineated again)
    if (local_nca != 0 && keep_status && c.ror.local_nca != 0)
      return refuse_measure_again(c.ror.name, FUNCTION, nca_step);
    if (local_nca != 0 && keep_status)
      return refusal(14, "Rain-on-reservoir contains non-contributing area");
    if (local_nca != 0) return programming_error(nca_step);
    if (!delineate_basin_14(&c.ror, static_cast<int32_t>(c.parent_id),
                            static_cast<int32_t>(c.ror_id), c.longitude, c.latitude, 1,
                            c.ror_elevation, c.include_nca))
      return False;
  }
  return smoothing.smooth();
}

// The failure exit: the result.  What the call wrote (placeholder rows,
// E's withdrawal and marks, labels) goes back with the journal of
// delineate_basin, or of the operation that called it.
int failure_exit(call &) {
  shared_window_close();
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object_record, &basin_header);
  free(up_basin_ids);
  up_basin_ids = nullptr;
  number_up_basin_ids = 0;
  return warn != 0 ? warn : 1;
}

int success_exit(call &c, basin_info *basin_structure, basin_info *ror_basin_structure) {
  shared_window_close();
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object_record, &basin_header);
  basin_changes_not_saved = 1;
  *basin_structure = c.basin;
  *ror_basin_structure = c.ror;
  free(up_basin_ids);
  up_basin_ids = nullptr;
  number_up_basin_ids = 0;
  return 0;
}

// The delineation itself, under the journal of delineate_basin.
int delineate_call(unsigned char option, char ror_basin, char include_nca, double longitude,
                   double latitude, int32_t ror_elevation, uint32_t parent_id, uint32_t ror_id,
                   double ratio, basin_info *basin_structure, basin_info *ror_basin_structure) {
  raster_header *raster = &basin_raster_header;
  // The steps after the labelling share one read of the basin's window
  shared_window_open();

  // Entry steps 2 to 4: the call's values and the discharge point at its cell's centre
  adj_ratio = ratio;
  warn = 0;
  free(up_basin_ids);
  up_basin_ids = nullptr;
  number_up_basin_ids = 0;
  read_object_header(VECTOR_RECORD_INIT, 0, &object_record, &basin_header);
  adj_lon = column_to_x(x_to_column(longitude, raster), raster);
  adj_lat = row_to_y(y_to_row(latitude, raster), raster);
  call c;
  c.option = option;
  c.ror_basin = ror_basin;
  c.include_nca = include_nca;
  c.longitude = longitude;
  c.latitude = latitude;
  c.ror_elevation = ror_elevation;
  c.parent_id = parent_id;
  c.ror_id = ror_id;
  c.basin = *basin_structure;
  c.ror = *ror_basin_structure;
  const bool internal = (option & INTERNAL) != 0;

  // Entry step 5: an empty layer spans the globe with the range 1..1
  if (number_basins == 0) {
    if (basin_header.minimum_x_axis_coordinate != -180 ||
        basin_header.maximum_x_axis_coordinate != 180 ||
        basin_header.minimum_y_axis_coordinate != -90 ||
        basin_header.maximum_y_axis_coordinate != 90) {
      programming_error(1);
      return failure_exit(c);
    }
    if (!internal && (raster->minimum_data_value != 1 || raster->maximum_data_value != 1)) {
      programming_error(2);
      return failure_exit(c);
    }
  }

  // Entry step 6: the point checks
  struct point_check {
    bool run;
    Boolean (*check)(call &);
    int32_t step;
  } const checks[] = {
      {true, [](call &) { return delineate_basin_01(); }, 3},
      {true, [](call &k) { return delineate_basin_02(&k.basin, &k.ror); }, 4},
      {true, [](call &k) { return delineate_basin_03(k.option == 254 ? 0 : 1); },
       option == 254 ? 5 : 6},
      {ror_basin != 0, [](call &) { return delineate_basin_04(); }, 7},
      {true, [](call &) { return delineate_basin_05(); }, 8},
  };
  // A point check reads and writes nothing: a user's point it fails (a
  // hand-edited pixel, a value out of range) leaves the layers as they
  // were and the engine usable.
  // The engine's own call measures or rebuilds a basin at its outlet: one
  // the flow codes there no longer allow (edited while the basin layer was
  // closed, or another flow layer) is named, to be delineated again.
  // Asked first, quietly, so that the words the user acts on come alone,
  // not after a point check's words about a discharge point the user
  // never picked.
  if (internal) {
    bool allow = false, outlet_allows = false;
    if (!outlet_codes_allow(adj_lon, adj_lat, &allow, &outlet_allows)) return failure_exit(c);
    if (!allow) {
      refuse_measure_again(c.basin.name, FUNCTION, outlet_allows ? 8 : 3);
      return failure_exit(c);
    }
  }
  for (const point_check &check : checks) {
    if (!check.run || check.check(c)) continue;
    if (internal) refuse_measure_again(c.basin.name, FUNCTION, check.step);
    return failure_exit(c);
  }

  // Entry step 7: the option
  Boolean done = False;
  switch (option) {
    case 1:
      if (inside_basin != 0) {
        warn = 10;
        return failure_exit(c);
      }
      done = True;
      break;
    case 244:
      done = redelineate(c, true) && rebuild(c, true, false, 25);
      break;
    case 245:
      done = redelineate(c, false) && rebuild(c, false, false, 0);
      break;
    case 254:
      done = remeasure(c, true) && rebuild(c, true, true, 13);
      break;
    case 255:
      done = remeasure(c, false) && rebuild(c, false, true, 0);
      break;
    default:
      done = new_basin(c);
      break;
  }
  if (!done) return failure_exit(c);
  return success_exit(c, basin_structure, ror_basin_structure);
}

}  // namespace

int delineate_basin(unsigned char option, char ror_basin, char include_nca, double longitude,
                    double latitude, int32_t ror_elevation, uint32_t parent_id, uint32_t ror_id,
                    double ratio, basin_info *basin_structure, basin_info *ror_basin_structure) {
  // Entry step 1: the basin layer open
  if (!basin_entry_checks(FUNCTION)) return 1;
  // A failure or refusal after the first write puts back everything the
  // call wrote: the layers stay as they were and the engine usable
  const basin_info basin = *basin_structure, ror = *ror_basin_structure;
  basin_operation operation(FUNCTION);
  if (!operation.begin()) return 1;
  const int result =
      delineate_call(option, ror_basin, include_nca, longitude, latitude, ror_elevation, parent_id,
                     ror_id, ratio, basin_structure, ror_basin_structure);
  if (operation.end(result == 0)) return 0;
  *basin_structure = basin;
  *ror_basin_structure = ror;
  return result != 0 ? result : 1;
}
