// Major reaches of a river layer (those draining at least a given length)
// and the record of one reach, from the layer's attribute table.
//
// Table names come from callers and from layer headers: each is checked as
// an SQL identifier before it reaches a statement; identifiers and
// thresholds travel as parameters.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common_external.h"
#include "griver.h"
#include "pg_access.h"
#include "xinternal.h"

namespace {

const char MAJOR_SQL[] = "select arc_identifier from %s where sum_drain_length >= ?";
const char REACH_SQL[] =
    "select arc_status_flag, name, min_x_axis_coord, max_x_axis_coord, min_y_axis_coord, "
    "max_y_axis_coord, reach_num, huc, type, segment_length, miles_terminus, sum_drain_length, "
    "primary_name, primary_code, open_water_name, open_water_code, down_reach_num, down_huc, "
    "up_direction, stream_level, down_junct_code, terminal_id, terminal_base_lev, "
    "divergence_code, sequence_num from %s where arc_identifier = ?";
const char TEST_SQL[] = "select %s from %s where %s = ?";

// The columns of the reach statement in their order; texts keep what their
// host buffers hold (the field's width less the terminator; huc 8).
#define SLOT(kind, field, keep)                                          \
  {                                                                      \
    kind, offsetof(river_attributes_tg, field),                          \
        sizeof(static_cast<river_attributes_tg *>(nullptr)->field), keep \
  }
#define TEXT(field) \
  SLOT(XROW_TEXT_RAW, field, sizeof(static_cast<river_attributes_tg *>(nullptr)->field) - 1)

const tXROWSLOT reach_columns[] = {
    SLOT(XROW_SHORT, arc_status_flag, 0),
    TEXT(name),
    SLOT(XROW_REAL, min_x_axis_coord, 0),
    SLOT(XROW_REAL, max_x_axis_coord, 0),
    SLOT(XROW_REAL, min_y_axis_coord, 0),
    SLOT(XROW_REAL, max_y_axis_coord, 0),
    TEXT(reach_num),
    SLOT(XROW_TEXT_RAW, huc, 8),
    TEXT(type),
    SLOT(XROW_REAL, segment_length, 0),
    SLOT(XROW_REAL, miles_terminus, 0),
    SLOT(XROW_REAL, sum_drain_length, 0),
    TEXT(primary_name),
    TEXT(primary_code),
    TEXT(open_water_name),
    TEXT(open_water_code),
    TEXT(down_reach_num),
    TEXT(down_huc),
    TEXT(up_direction),
    SLOT(XROW_SHORT, stream_level, 0),
    SLOT(XROW_SHORT, down_junct_code, 0),
    SLOT(XROW_LONG, terminal_id, 0),
    SLOT(XROW_SHORT, terminal_base_lev, 0),
    SLOT(XROW_SHORT, divergence_code, 0),
    TEXT(sequence_num),
};

#undef TEXT
#undef SLOT

// A statement text with its "%s" markers filled in order.
std::string fill(const char *format, std::initializer_list<const char *> names) {
  std::string text = format;
  size_t at = 0;
  for (const char *name : names) {
    at = text.find("%s", at);
    text.replace(at, 2, name);
    at += strlen(name);
  }
  return text;
}

// The failure of get_major_rivers: its report, the cursor closed and the
// statement released.
Boolean major_failure(int32_t code, const std::string &text) {
  static const char FUNCTION[] = "get_major_rivers";
  pg_report(code, text.c_str(), FUNCTION, 0, True);
  pg_close("loop2");
  pg_release("state_id2");
  return False;
}

void report_reach(tXWINDOW *window, const char *step, const char *state, int32_t riverid,
                  const char *table) {
  static const char FUNCTION[] = "load_river_record";
  char text[512];
  snprintf(text, sizeof text, "SQL Error %s %s reach %d from %s\n", state, step, riverid, table);
  xerror1(window, FUNCTION, text);
}

// A window, a layer in the table and an arc identifier, else "1", "2" or
// "3" reported under `name`.
tGISLAYER *reach_layer(ADDR addr, int32_t index, int32_t id, const char *name, tXWINDOW **window) {
  *window = xget_xwindow_structure(addr, nullptr);
  if (*window == nullptr) {
    xerror1(nullptr, name, "1");
    return nullptr;
  }
  tGISLAYER *layer = xget_xlayer((*window)->papp, index);
  if (layer == nullptr) {
    xerror1(*window, name, "2");
    return nullptr;
  }
  if (id == 0) {
    xerror1(*window, name, "3");
    return nullptr;
  }
  return layer;
}

}  // namespace

Boolean get_major_rivers(int32_t **data, int32_t *items, const char *table, int32_t major_length) {
  static const char FUNCTION[] = "get_major_rivers";
  // Step 1: an empty list.
  if (data == nullptr || items == nullptr) return False;
  free(*data);
  *data = nullptr;
  *items = 0;
  // Step 2: the statement on a checked table name.
  if (table == nullptr || !pg_check_identifier(table, True, FUNCTION, 0)) return False;
  std::string sql = fill(MAJOR_SQL, {table});
  pg_params params;
  params.float8(static_cast<double>(major_length));
  // Step 3: prepare, declare, fetch all.
  if (!pg_prepare("state_id2", sql.c_str())) return major_failure(512, sql);
  if (!pg_declare("loop2", "state_id2", &params)) return major_failure(510, "");
  pg_result_ptr result;
  if (!pg_exec("fetch all from loop2", nullptr, &result))
    return major_failure(507, std::string(current_schema) + " " + table);
  // Step 4: the identifiers; one element holding 0 when there is none.
  int rows = result ? PQntuples(result.get()) : 0;
  int32_t *list =
      static_cast<int32_t *>(calloc(rows > 0 ? static_cast<size_t>(rows) : 1, sizeof(int32_t)));
  if (list == nullptr) return major_failure(300, "river information array");
  for (int r = 0; r < rows; ++r)
    list[r] = static_cast<int32_t>(strtol(PQgetvalue(result.get(), r, 0), nullptr, 10));
  // Step 5: close, release, sort.
  if (!pg_close("loop2")) {
    free(list);
    return major_failure(511, "");
  }
  pg_release("state_id2");
  std::sort(list, list + rows);
  *data = list;
  *items = rows;
  return True;
}

int is_major_river(const char *table_name, int32_t record_id, double majorlength) {
  static const char FUNCTION[] = "is_major_river";
  if (majorlength == 0) return 1;
  if (table_name == nullptr || !pg_check_identifier(table_name, True, FUNCTION, 0)) return -1;
  std::string sql = fill(TEST_SQL, {"sum_drain_length", table_name, "arc_identifier"});
  pg_params params;
  params.int32(record_id);
  pg_result_ptr result;
  bool read = pg_prepare("qm_id", sql.c_str()) && pg_execute("qm_id", &params, &result) &&
              !pg_no_data() && PQntuples(result.get()) > 0;
  std::string state = pg_state();
  pg_release("qm_id");
  if (!read) {
    printf("SQL error %s\n", state.c_str());
    fflush(stdout);
    return -1;
  }
  double length =
      PQgetisnull(result.get(), 0, 0) ? 0 : strtod(PQgetvalue(result.get(), 0, 0), nullptr);
  return length >= majorlength ? 1 : 0;
}

river_attributes_tg *init_river_record(ADDR addr, int32_t index, int32_t id) {
  static const char FUNCTION[] = "init_river_record";
  tXWINDOW *window = nullptr;
  tGISLAYER *layer = reach_layer(addr, index, id, FUNCTION, &window);
  if (layer == nullptr) return nullptr;
  if (layer->type != 'V') {
    xerror1(window, FUNCTION, "4");
    return nullptr;
  }
  river_attributes_tg *record =
      static_cast<river_attributes_tg *>(calloc(1, sizeof(river_attributes_tg)));
  if (record == nullptr) xerror1(window, FUNCTION, emsg[XERR_NOMEM].name);
  return record;
}

int load_river_record(ADDR addr, int32_t index, int32_t riverid, river_attributes_tg *r_info) {
  static const char FUNCTION[] = "load_river_record";
  tXWINDOW *window = nullptr;
  tGISLAYER *layer = reach_layer(addr, index, riverid, FUNCTION, &window);
  if (layer == nullptr) return -1;
  if (r_info == nullptr) {
    xerror1(window, FUNCTION, "4");
    return -1;
  }
  memset(r_info, 0, sizeof *r_info);
  const char *table = layer->table_name != nullptr ? layer->table_name : "";
  if (!pg_check_identifier(table, True, FUNCTION, 0)) return -1;
  std::string sql = fill(REACH_SQL, {table});
  if (!pg_prepare("id1", sql.c_str())) {
    report_reach(window, "preparing", pg_state(), riverid, table);
    pg_release("id1");
    return -1;
  }
  pg_params params;
  params.int32(riverid);
  pg_result_ptr result;
  if (!pg_execute("id1", &params, &result)) {
    report_reach(window, "fetching", pg_state(), riverid, table);
    pg_release("id1");
    return -1;
  }
  // A reach without a row is no success: the record stays zero-filled.
  bool found = !pg_no_data() && PQntuples(result.get()) > 0;
  if (!pg_release("id1")) {
    report_reach(window, "closing", pg_state(), riverid, table);
    return -1;
  }
  if (!found) {
    report_reach(window, "fetching", "02000", riverid, table);
    return -1;
  }
  xcopy_xrow(result.get(), 0, reach_columns, sizeof reach_columns / sizeof reach_columns[0],
             r_info);
  r_info->arc_identifier = riverid;
  return 0;
}

int free_river_record(river_attributes_tg *r_info) {
  free(r_info);
  return 0;
}
