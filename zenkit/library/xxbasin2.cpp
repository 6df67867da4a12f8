// The record of one basin loaded from its basin layer's attribute table,
// with the basins that drain directly into it.
//
// The attribute table's name comes from the layer's vector header, outside
// input: it is checked as an SQL identifier before it reaches a statement,
// and the basin identifier travels as a parameter.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common_database.h"
#include "common_external.h"
#include "common_text.h"
#include "gbasin.h"
#include "pg_access.h"
#include "xinternal.h"

namespace {

// Loads one basin's attribute row into a caller-held record, then its zone and terrain figures,
// then the list of basins whose down_basin_id points at it. init_basin_record makes the zeroed
// record, load_basin_record fills it, and free_basin_record releases it together with its upstream
// list. The basin row is required and ends the load when it fails. The zone figures are optional,
// and a failure in the upstream list gives -1 although the earlier fields are already filled.
const char FUNCTION[] = "load_basin_record";

// Statement 1: the basin's row.
const char BASIN_SQL[] =
    " select obj_status_flag, min_x_axis_coord,               max_x_axis_coord, "
    "min_y_axis_coord, max_y_axis_coord, name,               rfc, huc, cwa, forecast_group, "
    "ch5_id, point_type, description,               user_attribute, quenda_version, "
    "fdir_layer, x_resolution,               y_resolution, rivers_layer, rivers_precision,  "
    "pnt_lat_user,               pnt_lng_user, pnt_lat_adjusted, pnt_lng_adjusted,adjustment,"
    "               down_basin_id, ror_basin_id, ror_elevation, includes_nca,               "
    "local_nca, local_area, total_area, stream_id, boundary_flag               from %s where "
    "obj_identifier = ?";

// Statement 2: elevation zones and terrain statistics, columns that older
// attribute tables do not have.
const char ZONES_SQL[] =
    "select number_zones, zone_1_min_elev,               zone_2_min_elev, zone_3_min_elev, "
    "zone_4_min_elev,               zone_5_min_elev, zone_6_min_elev, discharge_elev,        "
    "       mean_elevation, minimum_elevation, maximum_elevation,               mean_slope, "
    "minimum_slope, maximum_slope, mean_aspect,               minimum_aspect, maximum_aspect "
    "from %s where               obj_identifier = ?";

// The columns of each statement in their order, where they go in the
// record; text columns keep one character less than their field.
#define SLOT(kind, field)                                                                       \
  {                                                                                             \
    kind, offsetof(basin_info_tg, field), sizeof(static_cast<basin_info_tg *>(nullptr)->field), \
        sizeof(static_cast<basin_info_tg *>(nullptr)->field) - 2                                \
  }

// Slots carry no column names, so the match with BASIN_SQL is by position: a column added to or
// moved in one must change in the other at the same place. obj_identifier is not selected;
// load_basin_record sets it from its argument.
const tXROWSLOT basin_columns[] = {
    SLOT(XROW_SHORT, obj_status_flag),
    SLOT(XROW_REAL, min_x_axis_coord),
    SLOT(XROW_REAL, max_x_axis_coord),
    SLOT(XROW_REAL, min_y_axis_coord),
    SLOT(XROW_REAL, max_y_axis_coord),
    SLOT(XROW_TEXT, name),
    SLOT(XROW_TEXT, rfc),
    SLOT(XROW_TEXT, huc),
    SLOT(XROW_TEXT, cwa),
    SLOT(XROW_TEXT, forecast_group),
    SLOT(XROW_TEXT, ch5_id),
    SLOT(XROW_TEXT, point_type),
    SLOT(XROW_TEXT, description),
    SLOT(XROW_TEXT, user_attribute),
    SLOT(XROW_TEXT, quenda_version),
    SLOT(XROW_TEXT, fdir_layer),
    SLOT(XROW_REAL, x_resolution),
    SLOT(XROW_REAL, y_resolution),
    SLOT(XROW_TEXT, rivers_layer),
    SLOT(XROW_REAL, rivers_precision),
    SLOT(XROW_REAL, pnt_lat_user),
    SLOT(XROW_REAL, pnt_lng_user),
    SLOT(XROW_REAL, pnt_lat_adjusted),
    SLOT(XROW_REAL, pnt_lng_adjusted),
    SLOT(XROW_TEXT, adjustment),
    SLOT(XROW_LONG, down_basin_id),
    SLOT(XROW_LONG, ror_basin_id),
    SLOT(XROW_LONG, ror_elevation),
    SLOT(XROW_TEXT_RIGHT, includes_nca),
    SLOT(XROW_REAL, local_nca),
    SLOT(XROW_REAL, local_area),
    SLOT(XROW_REAL, total_area),
    SLOT(XROW_LONG, stream_id),
    SLOT(XROW_TEXT, boundary_flag),
};

// The zone minimums are whole numbers.
const tXROWSLOT zone_columns[] = {
    SLOT(XROW_SHORT, number_zones),     SLOT(XROW_WHOLE, zone_1),
    SLOT(XROW_WHOLE, zone_2),           SLOT(XROW_WHOLE, zone_3),
    SLOT(XROW_WHOLE, zone_4),           SLOT(XROW_WHOLE, zone_5),
    SLOT(XROW_WHOLE, zone_6),           SLOT(XROW_REAL, discharge_elev),
    SLOT(XROW_REAL, mean_elevation),    SLOT(XROW_REAL, minimum_elevation),
    SLOT(XROW_REAL, maximum_elevation), SLOT(XROW_REAL, mean_slope),
    SLOT(XROW_REAL, minimum_slope),     SLOT(XROW_REAL, maximum_slope),
    SLOT(XROW_REAL, mean_aspect),       SLOT(XROW_REAL, minimum_aspect),
    SLOT(XROW_REAL, maximum_aspect),
};

#undef SLOT

// The statement text with the checked table name.
std::string statement(const char *format, const char *table) {
  std::string text = format;
  size_t at = text.find("%s");
  // The 2 is the length of the "%s" marker, so "from %s where" with table basins becomes "from
  // basins where". Only the first marker is replaced, and the format must contain one; the "?"
  // stays for the bound parameter.
  text.replace(at, 2, table);
  return text;
}

void report_row(ADDR addr, const char *step, int32_t basinid, const char *table) {
  // Text longer than 511 characters is cut by snprintf, not overrun.
  char text[512];
  snprintf(text, sizeof text, "Error %s %s basin %d from %s", pg_state(), step, basinid, table);
  xerror(addr, FUNCTION, text);
}

// Steps 3 to 6: the basin's row into `result`.  0, -1 or -2.
int fetch_basin_row(ADDR addr, const char *table, int32_t basinid, pg_result_ptr *result) {
  std::string sql = statement(BASIN_SQL, table);
  pg_params params;
  params.int32(basinid);
  // Step 3: prepare.
  if (!pg_prepare("id1", sql.c_str())) {
    // Reported before the release, so that pg_state() is read before another database call is
    // made.
    report_row(addr, "preparing", basinid, table);
    pg_release("id1");
    return -1;
  }
  // Step 4: the cursor.
  if (!pg_declare("loop5", "id1", &params)) {
    report_row(addr, "opening", basinid, table);
    pg_close("loop5");
    pg_release("id1");
    return -1;
  }
  // Step 5: one row; none is the end of the data.
  if (!pg_exec("fetch loop5", nullptr, result) || pg_no_data() || PQntuples(result->get()) < 1) {
    // A failed fetch and an absent row share this branch and its -2, which load_basin_record hands
    // on unchanged. PQntuples is tested last, so the result is looked at only after a fetch that
    // succeeded.
    report_row(addr, "fetching", basinid, table);
    pg_close("loop5");
    pg_release("id1");
    return -2;
  }
  // Step 6: close and release.
  if (!pg_close("loop5") || !pg_release("id1")) {
    report_row(addr, "closing", basinid, table);
    return -1;
  }
  return 0;
}

// Step 8: the zones and terrain statistics, 0 when the table has none.
void load_zones(const char *table, int32_t basinid, basin_info_tg *b_info) {
  std::string sql = statement(ZONES_SQL, table);
  pg_params params;
  params.int32(basinid);
  pg_result_ptr result;
  // The chain stops at the first step that fails, and the record is then left alone: its zone
  // fields keep the zeros written by load_basin_record.
  bool read = pg_prepare("id2", sql.c_str()) && pg_declare("loop6", "id2", &params) &&
              pg_exec("fetch loop6", nullptr, &result) && !pg_no_data() &&
              PQntuples(result.get()) > 0;
  bool closed = pg_close("loop6");
  // pg_release stands first in the && so that it runs even when closing the cursor failed.
  closed = pg_release("id2") && closed;
  if (read && closed)
    xcopy_xrow(result.get(), 0, zone_columns, sizeof zone_columns / sizeof zone_columns[0], b_info);
}

// Steps 9 to 11: the basins draining directly into this one.
int load_upstream(const char *table, int32_t basinid, basin_info_tg *b_info) {
  // A double holds every int32_t exactly, so the identifier loses nothing here.
  const double id = basinid;
  int32_t count = 0;
  // This counts the basin's own row, by obj_identifier; the fetches below filter on down_basin_id
  // instead. A basin without a row ends here with -1, while one with no upstream basins goes on.
  if (!table_count_rows(0, table, "obj_identifier", "=", nullptr, id, nullptr, nullptr, nullptr, 0,
                        &count) ||
      count == 0)
    return -1;
  struct sqlda *row = nullptr;
  int32_t columns = 0, rows = 0;
  if (!table_fetch_row(GO_INITIALIZE, table, "down_basin_id", "=", nullptr, id, nullptr, nullptr,
                       nullptr, 0, &columns, &rows, &row))
    return -1;
  // One extra zeroed pair ends the list: 3 rows give 4 pairs, and pairs[3].value.t stays NULL for
  // the loops that walk until a NULL text.
  tSORTPAIR *pairs =
      static_cast<tSORTPAIR *>(calloc(static_cast<size_t>(rows) + 1, sizeof(tSORTPAIR)));
  if (pairs == nullptr) {
    table_fetch_row(GO_TERMINATE, table, "down_basin_id", "=", nullptr, id, nullptr, nullptr,
                    nullptr, 0, &columns, &rows, &row);
    return -1;
  }
  // Attached before it is filled, so a list cut short by an error still belongs to the record and
  // is freed with it.
  b_info->up_basin_ids = pairs;
  int result = 0;
  for (int32_t k = 0; k < rows; ++k) {
    // A separate variable takes the fetch's count, so the loop bound in rows is not overwritten.
    int32_t left = rows;
    if (!table_fetch_row(GO_COMPUTE, table, "down_basin_id", "=", nullptr, id, nullptr, nullptr,
                         nullptr, 0, &columns, &left, &row)) {
      result = -1;
      break;
    }
    if (left == 0) break;
    double upstream = 0;
    char name[256] = "";
    // A failed read of either column ends the list.
    if (xload_xtable_double(row, "obj_identifier", &upstream) != 0 ||
        xload_xtable_string(row, "name", name, 255) != 0) {
      result = -1;
      break;
    }
    full_trim(name);
    char *copy = str_new(name);
    if (copy == nullptr) {
      result = -1;
      break;
    }
    // Truncated toward zero and clamped before the cast, since converting an out-of-range double
    // to int32_t is undefined: 1234.9 gives 1234 and 3e9 gives 2147483647.
    pairs[k].index.l =
        static_cast<int32_t>(std::fmax(INT32_MIN, std::fmin(INT32_MAX, std::trunc(upstream))));
    // The text marks the pair as used, so it is set only once the copy exists; a pair without text
    // would end the list.
    pairs[k].value.t = copy;
  }
  // Reached after a break as well, so the fetch begun by GO_INITIALIZE is also ended on errors.
  if (!table_fetch_row(GO_TERMINATE, table, "down_basin_id", "=", nullptr, id, nullptr, nullptr,
                       nullptr, 0, &columns, &rows, &row))
    result = -1;
  return result;
}

// Walks to the first NULL text, so the list may have no gaps. Clearing the pointer makes a second
// call do nothing.
void free_upstream(basin_info_tg *b_info) {
  if (b_info->up_basin_ids == nullptr) return;
  for (tSORTPAIR *pair = b_info->up_basin_ids; pair->value.t != nullptr; ++pair)
    str_free(pair->value.t);
  free(b_info->up_basin_ids);
  b_info->up_basin_ids = nullptr;
}

}  // namespace

// Returns a zeroed record that the caller owns, or NULL after reporting the error. The id is only
// checked for zero, not stored. The zeroing matters: load_basin_record first frees whatever
// up_basin_ids points to, so the field must be NULL or a real list.
basin_info_tg *init_basin_record(ADDR addr, int32_t index, int32_t id) {
  // Hides the file-wide FUNCTION, so errors raised here carry this function's name.
  static const char FUNCTION[] = "init_basin_record";
  tXWINDOW *window = xget_xwindow_structure(addr, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return nullptr;
  }
  tGISLAYER *layer = xget_xlayer(window->papp, index);
  if (layer == nullptr) {
    xerror1(window, FUNCTION, "2");
    return nullptr;
  }
  if (id == 0) {
    xerror1(window, FUNCTION, "3");
    return nullptr;
  }
  if (layer->type != 'B') {
    xerror1(window, FUNCTION, "4");
    return nullptr;
  }
  basin_info_tg *record = static_cast<basin_info_tg *>(calloc(1, sizeof(basin_info_tg)));
  if (record == nullptr) xerror1(window, FUNCTION, emsg[XERR_NOMEM].name);
  return record;
}

// Returns 0, -1 or -2. The record remains the caller's on failure too and may already hold fields
// and a partial upstream list, so it still has to go to free_basin_record.
int load_basin_record(ADDR addr, int32_t index, int32_t basinid, basin_info_tg *b_info) {
  // Step 1: the arguments.
  tXWINDOW *window = xget_xwindow_structure(addr, nullptr);
  if (window == nullptr) {
    xerror1(nullptr, FUNCTION, "1");
    return -1;
  }
  tGISLAYER *layer = xget_xlayer(window->papp, index);
  if (layer == nullptr) {
    xerror1(window, FUNCTION, "2");
    return -1;
  }
  if (basinid == 0) {
    xerror1(window, FUNCTION, "3");
    return -1;
  }
  if (b_info == nullptr) {
    xerror1(window, FUNCTION, "4");
    return -1;
  }
  // Step 2: a zero-filled record; the table is the layer's.
  free_upstream(b_info);
  // Must follow free_upstream, because clearing the record first would lose the only pointer to
  // the old list.
  memset(b_info, 0, sizeof *b_info);
  const char *table = layer->table_name != nullptr ? layer->table_name : "";
  // A table name cannot be bound as a parameter and is pasted into the SQL as text, so this check
  // has to come before the first statement is built.
  if (!pg_check_identifier(table, True, FUNCTION, 2)) return -1;
  // Steps 3 to 7: the basin's row.
  pg_result_ptr result;
  int fetched = fetch_basin_row(addr, table, basinid, &result);
  if (fetched != 0) return fetched;
  xcopy_xrow(result.get(), 0, basin_columns, sizeof basin_columns / sizeof basin_columns[0],
             b_info);
  b_info->obj_identifier = basinid;
  // Step 8: zones and terrain.
  load_zones(table, basinid, b_info);
  // Steps 9 to 11: the upstream basins.
  return load_upstream(table, basinid, b_info);
}

// Accepts NULL, so callers can pass on a failed init_basin_record result. The record itself is
// freed too, so it must come from the heap and not be used afterwards.
int free_basin_record(basin_info_tg *b_info) {
  if (b_info == nullptr) return 0;
  free_upstream(b_info);
  free(b_info);
  return 0;
}
