// The links, totals and non-contributing areas of a basin layer opened over
// flow codes that may have changed under its basins since it measured them:
// the flow layer edited while no basin layer was open (in this session or
// saved by another), its files replaced or rewritten outside the programs,
// or another flow layer than the one the basins were made on.  Nothing vouches for what the layer
// stored then, and the operations that follow take the stored links and areas forward, so they are
// made true on the layers as they stand once, at the open.
#include <cstdlib>
#include <cstring>
#include <string>

#include "basin_save_files.h"
#include "delineate_internal.h"
#include "pg_access.h"

bool basin_codes_may_have_changed(const char *data_source) {
  if (flow_changes_not_saved != 0) return true;
  if (data_source == nullptr || strcmp(data_source, open_flow_name) != 0) return true;
  // Files dated back, copied or restored with their old times, rewritten in
  // place: only the layer's record of the flow files it was measured on
  // vouches for them
  return !basin_codes_vouched(orig_basin_path, orig_raster_path);
}

namespace {

// A digest of every row of quenda ("" when it cannot be read).
std::string rows_digest() {
  pg_result_ptr result;
  if (!pg_exec("select md5 ( coalesce ( string_agg ( q :: text , ',' order by q . obj_identifier "
               ") , '' ) ) from quenda q",
               nullptr, &result) ||
      PQntuples(result.get()) != 1)
    return "";
  return PQgetvalue(result.get(), 0, 0);
}

Boolean measure_rows(const char *function);

}  // namespace

Boolean basin_measure_opened_layer(const char *function, bool *unchanged) {
  *unchanged = false;
  const std::string before = rows_digest();
  if (!measure_rows(function)) return False;
  *unchanged = !before.empty() && rows_digest() == before;
  return True;
}

namespace {

Boolean measure_rows(const char *function) {
  basin_operation operation(function);
  if (!operation.begin()) return False;
  pg_result_ptr rows;
  if (!pg_exec("select obj_identifier , pnt_lat_adjusted , pnt_lng_adjusted , coalesce ( "
               "down_basin_id , 0 ) , coalesce ( ror_basin_id , 0 ) , point_type from quenda "
               "where obj_status_flag <> 2 order by obj_identifier",
               nullptr, &rows)) {
    pg_copy_error();
    return operation.end(report_failure_format(506, function, 0, "%s quenda", ORVEN_schema));
  }
  for (int i = 0; i < PQntuples(rows.get()); ++i) {
    const int32_t id = atoi(PQgetvalue(rows.get(), i, 0));
    const double latitude = strtod(PQgetvalue(rows.get(), i, 1), nullptr);
    const double longitude = strtod(PQgetvalue(rows.get(), i, 2), nullptr);
    const int32_t down = atoi(PQgetvalue(rows.get(), i, 3));
    const int32_t partner = atoi(PQgetvalue(rows.get(), i, 4));
    const bool reservoir = basin_text_is(PQgetvalue(rows.get(), i, 5), "r");

    // The non-contributing area under the outline, on the codes of now.
    // Every row is written, so that the checks that close the operation
    // sum every chain's totals afresh from the local areas.
    double nca = 0;
    if (!measure_outline_nca(static_cast<uint32_t>(id), &nca, function))
      return operation.end(False);
    pg_params values;
    values.float8(nca);
    values.int32(id);
    if (!pg_exec("update quenda set local_nca = $1  where obj_identifier = $2 ", &values,
                 nullptr)) {
      pg_copy_error();
      return operation.end(report_failure_format(516, function, 0, "%s quenda", ORVEN_schema));
    }
    outline_nca_measured(static_cast<uint32_t>(id), nca);

    // The link by the rule; a holder drains into its reservoir basin
    if (!reservoir && partner > 0) continue;
    int32_t link = down;
    bool moved = false;
    if (!link_by_rule(id, partner, longitude, latitude, function, &link, &moved))
      return operation.end(False);
  }
  return operation.end(True);
}

}  // namespace
