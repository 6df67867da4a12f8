// basin_attributes: reads one basin's row of quenda (with the basins that
// drain into it and the one it drains into, for an attribute dialog) or
// writes an edited row back after the uniqueness and reserved-name checks.
#include "basin_internal.h"
#include "pg_access.h"

#include <Xm/List.h>
#include <Xm/Text.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

static const char FUNCTION[] = "basin_attributes";

// The match is exact, in case and spacing: "new" is refused, while "New" passes this check.
const char *const RESERVED_NAMES[] = {"new", "newror", "No Basin", "Non-Contributing Area",
                                      "Contributing Area"};
const char *const RESERVED_CH5_IDS[] = {"new", "newrr"};

// The parameters are bound by position in write_record, so a column added or moved here needs the
// same change in the order of the bindings there. obj_identifier appears only in the where clause,
// as $53, so an update cannot renumber a basin.
const char UPDATE[] =
    "update quenda set obj_status_flag = $1  , name = $2  , min_x_axis_coord = $3  , "
    "max_x_axis_coord = $4  , min_y_axis_coord = $5  , max_y_axis_coord = $6  , rfc = $7  , huc "
    "= $8  , cwa = $9  , forecast_group = $10  , ch5_id = $11  , point_type = $12  , description "
    "= $13  , user_attribute = $14  , timestamp = $15  , quenda_version = $16  , fdir_layer = $17 "
    " , x_resolution = $18  , y_resolution = $19  , rivers_layer = $20  , rivers_precision = $21 "
    " , pnt_lat_user = $22  , pnt_lng_user = $23  , pnt_lat_adjusted = $24  , pnt_lng_adjusted = "
    "$25  , adjustment = $26  , down_basin_id = $27  , ror_basin_id = $28  , ror_elevation = $29 "
    " , includes_nca = $30  , local_nca = $31  , local_area = $32  , total_area = $33  , "
    "stream_id = $34  , boundary_flag = $35  , number_zones = $36  , zone_1_min_elev = $37  , "
    "zone_2_min_elev = $38  , zone_3_min_elev = $39  , zone_4_min_elev = $40  , zone_5_min_elev = "
    "$41  , zone_6_min_elev = $42  , discharge_elev = $43  , mean_elevation = $44  , "
    "minimum_elevation = $45  , maximum_elevation = $46  , mean_slope = $47  , minimum_slope = $48 "
    " , maximum_slope = $49  , mean_aspect = $50  , minimum_aspect = $51  , maximum_aspect = $52  "
    "where obj_identifier = $53 ";

bool reserved(const char *text, const char *const *list, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (strcmp(text, list[i]) == 0) return true;
  return false;
}

// Copies the database's error before reporting, and hands back the report's result so that a
// caller can return it directly. The callers pass a small fixed number as id, not a basin
// identifier.
Boolean quenda_failed(int32_t code, int32_t id) {
  pg_copy_error();
  return report_failure_format(code, FUNCTION, id, "%s quenda", ORVEN_schema);
}

void trim(char *text) {
  left_justify(text);
  NULL_terminate(text);
}

// Step 2.2: the live basins draining into basin id, sorted.
Boolean fill_up_list(Widget list, int32_t id) {
  // The destructor runs on each return below, so the early failure returns need no cleanup of
  // their own for the cursor or the prepared statement. It ignores the results of both calls; the
  // explicit close at the end is the one whose failure is reported.
  struct release {
    ~release() {
      pg_close("loop");
      pg_release("sid");
    }
  } released;
  // Emptied before the query, so a failure leaves no names of a basin shown earlier.
  XmListDeleteAllItems(list);
  const char select[] = "select name from quenda where obj_status_flag != 2 and down_basin_id = ?";
  if (!pg_prepare("sid", select)) {
    pg_copy_error();
    return report_failure(512, select, FUNCTION, 2);
  }
  pg_params key;
  key.int32(id);
  if (!pg_declare("loop", "sid", &key)) {
    pg_copy_error();
    return report_failure(510, "declare loop cursor with hold for $1", FUNCTION, 2);
  }
  pg_result_ptr rows;
  // The query has no order by: the rows come in no set order, and the sorting happens as each name
  // is put into the list.
  if (!pg_exec("fetch all from loop", nullptr, &rows)) return quenda_failed(507, 2);
  for (int r = 0; r < PQntuples(rows.get()); ++r) {
    char name[ORVEN_NAME_SIZE];
    basin_copy(name, sizeof name,
               PQgetisnull(rows.get(), r, 0) ? "" : PQgetvalue(rows.get(), r, 0));
    trim(name);
    // The position is worked out against the names already in the list, so it has to be found anew
    // for each name, just before that name is added.
    const int position = sorted_list_position(name, list);
    XmString item = XmStringCreate(name, const_cast<char *>("LIST"));
    XmListAddItem(list, item, position);
    // XmListAddItem keeps its own copy of the string, so this one is freed on each pass.
    XmStringFree(item);
  }
  if (!pg_close("loop")) {
    pg_copy_error();
    return report_failure(511, "close loop", FUNCTION, 2);
  }
  return True;
}

// Step 2.3: the live basin it drains into, or one blank.
Boolean fill_down_text(Widget text, int32_t downstream) {
  pg_params key;
  key.int32(downstream);
  pg_result_ptr result;
  if (!pg_exec("select name from quenda where obj_status_flag <> 2 and obj_identifier = $1", &key,
               &result))
    return quenda_failed(506, 3);
  // The blank stays when no live basin has that identifier (a downstream of 0 finds none, as
  // identifiers run from 1) or when the name is null. A name that trims to nothing is set back to
  // one blank below.
  char name[ORVEN_NAME_SIZE] = " ";
  if (PQntuples(result.get()) > 0 && !PQgetisnull(result.get(), 0, 0)) {
    basin_copy(name, sizeof name, PQgetvalue(result.get(), 0, 0));
    trim(name);
    if (name[0] == '\0') strcpy(name, " ");
  }
  XmTextSetString(text, name);
  return True;
}

// Step 3.1: another live basin with the same value in `column`.
Boolean taken_by_another(const char *statement, int32_t id, const char *value, bool *taken) {
  // The order matters: both statements passed in take the basin's own identifier as $1 and the
  // value as $2. Leaving out its own row lets a basin keep its name unchanged. *taken is set only
  // when the query succeeds.
  pg_params params;
  params.int32(id);
  params.text(value);
  pg_result_ptr result;
  if (!pg_exec(statement, &params, &result)) return quenda_failed(506, 1);
  *taken = PQntuples(result.get()) > 0;
  return True;
}

// Both refusals come before the transaction begins, so they leave the table untouched and need no
// rollback. The row written is the one named by id; b->obj_id is not consulted.
Boolean write_record(int32_t id, basin_info *b) {
  // Step 3.1: the name and the COMS Handbook 5 identifier not taken by another basin
  bool name_taken = false, ch5_taken = false;
  if (!taken_by_another("select name from quenda where obj_status_flag <> 2 and obj_identifier <> "
                        "$1  and name = $2  limit 1",
                        id, b->name, &name_taken))
    return False;
  if (!taken_by_another("select name from quenda where obj_status_flag <> 2 and obj_identifier <> "
                        "$1  and ch5_id = $2  limit 1",
                        id, b->ch5_id, &ch5_taken))
    return False;
  if (name_taken || ch5_taken) {
    // The refusal has no database cause, so the error state is cleared before the report.
    pg_clear_error();
    return report_failure(-1, "The basin must have a unique name and COMS Handbook 5 ID", nullptr,
                          0);
  }

  // Step 3.2: no reserved name or identifier
  if (reserved(b->name, RESERVED_NAMES, sizeof RESERVED_NAMES / sizeof *RESERVED_NAMES) ||
      reserved(b->ch5_id, RESERVED_CH5_IDS, sizeof RESERVED_CH5_IDS / sizeof *RESERVED_CH5_IDS)) {
    pg_clear_error();
    return report_failure(-1, "The provided SHEF ID or COMS 5 ID is reserved by QUENDA", nullptr,
                          0);
  }

  // Step 3.3: every column from the record as it stands.  A deleted
  // basin's row may still hold the name or identifier (they are unique
  // across all rows): it goes in the same transaction as the update, so a
  // failed update keeps it.
  if (!database_begin_work()) return False;
  if (!basin_free_deleted_names(b->name, b->ch5_id, id)) {
    // Reported before the rollback, so that the error copied is the one from the failed delete and
    // not the outcome of a later statement.
    quenda_failed(515, 3);
    database_rollback_work();
    return False;
  }
  // From here the bindings must follow $1 to $53 of UPDATE exactly. A swap of two values of the
  // same type would go unnoticed and store them in each other's columns.
  pg_params p;
  p.int16(b->status_flag);
  p.text(b->name);
  p.float8(b->min_x_axis_coord);
  p.float8(b->max_x_axis_coord);
  p.float8(b->min_y_axis_coord);
  p.float8(b->max_y_axis_coord);
  // Eleven texts, $7 to $17: six parameters are bound before them, and x_res follows as $18.
  for (const char *text : {b->rfc, b->huc, b->cwa, b->fcg, b->ch5_id, b->type, b->description,
                           b->attribute, b->time_stamp, b->quenda_version, b->flow_dir_layer})
    p.text(text);
  p.float8(b->x_res);
  p.float8(b->y_res);
  p.text(b->rivers_layer);
  // The one value not bound just as the record holds it: it passes through correct_number first.
  p.float8(correct_number(b->rivers_precision, 1, 8));
  for (double value :
       {b->outlet_lat_user, b->outlet_lng_user, b->outlet_lat_adj, b->outlet_lng_adj})
    p.float8(value);
  p.text(b->adjustment);
  for (int32_t value : {b->downstream_basin_id, b->ror_basin_id, b->ror_elevation}) p.int32(value);
  p.text(b->includes_nca);
  for (double value : {b->local_nca, b->local_area, b->total_area}) p.float8(value);
  p.int32(b->stream_id);
  p.text(b->boundary_flag);
  for (int32_t value :
       {b->number_zones, b->zone_1, b->zone_2, b->zone_3, b->zone_4, b->zone_5, b->zone_6})
    p.int32(value);
  // Ten values, $43 to $52, which leaves $53 for the identifier.
  for (double value : {b->discharge_elev, b->mean_elevation, b->minimum_elevation,
                       b->maximum_elevation, b->mean_slope, b->minimum_slope, b->maximum_slope,
                       b->mean_aspect, b->minimum_aspect, b->maximum_aspect})
    p.float8(value);
  p.int32(id);
  if (!pg_exec(UPDATE, &p, nullptr)) {
    quenda_failed(516, 3);
    database_rollback_work();
    return False;
  }
  // A failed commit returns before the layer is marked as changed.
  if (!database_commit_work()) return False;

  // Step 3.4: the layer changed
  basin_changes_not_saved = 1;
  return True;
}

}  // namespace

// A match on either the name or the identifier is enough to remove a deleted row. keep_id protects
// the row about to be updated, which may itself have the deleted status. Nothing is reported or
// rolled back here; write_record does both.
Boolean basin_free_deleted_names(const char *name, const char *ch5_id, int32_t keep_id) {
  pg_params params;
  params.text(name);
  params.text(ch5_id);
  params.int32(keep_id);
  return pg_exec(
      "delete from quenda where obj_status_flag = 2 and obj_identifier <> $3  and ( name = $1  "
      "or ch5_id = $2  )",
      &params, nullptr);
}

Boolean basin_attributes(unsigned char option, int32_t id, basin_info *attributes,
                         Widget dialog_widget, Widget up_list_widget, Widget down_text_widget) {
  if (!basin_entry_checks(FUNCTION)) return False;
  // Any other option counts as success with nothing done, once the entry checks have passed.
  if (option != 0 && option != 1) return True;
  // Error dialogs over the attribute dialog while it is being filled
  std::unique_ptr<pg_parent_scope> parent;
  // Held by a pointer outside the if so that the scope, when one is made, lasts until the function
  // returns. Without either widget, dialog_widget is not used.
  if (up_list_widget != nullptr || down_text_widget != nullptr)
    parent.reset(new pg_parent_scope(dialog_widget));
  // A negative identifier comes from a non-contributing pixel of the basin
  const int64_t magnitude = id < 0 ? -static_cast<int64_t>(id) : id;
  // The sign is dropped in 64 bits because the lowest 32-bit value has no positive counterpart: -7
  // becomes 7, while -2147483648 becomes 2147483648 and is refused here.
  if (magnitude > INT32_MAX) return False;
  const int32_t basin = static_cast<int32_t>(magnitude);
  if (attributes == nullptr)
    return report_failure(-1, "NULL pointer passed in as argument", FUNCTION, 0);

  if (option == 0) return write_record(basin, attributes);

  // Step 2: the basin's record and its up and down lists
  if (basin < 1) return False;
  // The record has to be read first: the downstream text below is looked up from the link it puts
  // into *attributes.
  if (!read_basin_record(static_cast<uint32_t>(basin), attributes)) return False;
  if (up_list_widget != nullptr && !fill_up_list(up_list_widget, basin)) return False;
  if (down_text_widget != nullptr &&
      !fill_down_text(down_text_widget, attributes->downstream_basin_id))
    return False;
  return True;
}
