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
#include <unordered_map>
#include <vector>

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

// What the measure can change in a row is its links, its non-contributing
// area and the totals the checks that close it mend; it writes only the
// rows where they change, so that a layer measured to what it stored
// (a copy or restore of one measured on these codes) costs one read of its
// rows, and the rows came out as they were when it wrote none.
Boolean measure_rows(const char *function, bool *unchanged) {
  basin_operation operation(function);
  if (!operation.begin()) return False;
  // Every row once: the live ones to measure, and the holders of the
  // reservoir basins among all of them for the links' targets
  pg_result_ptr rows;
  if (!pg_exec("select obj_identifier , pnt_lat_adjusted , pnt_lng_adjusted , coalesce ( "
               "down_basin_id , 0 ) , coalesce ( ror_basin_id , 0 ) , point_type , coalesce ( "
               "obj_status_flag , 0 ) , local_nca from quenda order by obj_identifier",
               nullptr, &rows)) {
    pg_copy_error();
    return operation.end(report_failure_format(506, function, 0, "%s quenda", ORVEN_schema));
  }
  const int count = PQntuples(rows.get());
  std::unordered_map<int32_t, int32_t> targets;
  for (int i = 0; i < count; ++i) {
    const int32_t partner = atoi(PQgetvalue(rows.get(), i, 4));
    if (partner > 0 && basin_text_is(PQgetvalue(rows.get(), i, 5), "r"))
      targets[atoi(PQgetvalue(rows.get(), i, 0))] = partner;
  }

  // The non-contributing area under each outline, on the codes of now,
  // written by one statement for the rows where it differs from the
  // stored one
  std::vector<uint32_t> live;
  std::vector<int> live_rows;
  for (int i = 0; i < count; ++i) {
    if (atoi(PQgetvalue(rows.get(), i, 6)) == BASIN_DELETED) continue;
    live.push_back(static_cast<uint32_t>(atoi(PQgetvalue(rows.get(), i, 0))));
    live_rows.push_back(i);
  }
  std::vector<double> measured;
  if (!measure_outlines_nca(live, &measured, function)) return operation.end(False);
  std::string ids = "{", areas = "{";
  for (size_t k = 0; k < live.size(); ++k) {
    const int i = live_rows[k];
    const double nca = measured[k];
    outline_nca_measured(live[k], nca);
    if (!PQgetisnull(rows.get(), i, 7) && strtod(PQgetvalue(rows.get(), i, 7), nullptr) == nca)
      continue;
    if (ids.size() > 1) {
      ids += ',';
      areas += ',';
    }
    ids += std::to_string(live[k]);
    areas += pg_float8_text(nca);
  }
  if (ids.size() > 1) {
    pg_params values;
    values.text((ids + "}").c_str());
    values.text((areas + "}").c_str());
    if (!pg_exec("update quenda set local_nca = v . nca from unnest ( $1 :: int4 [ ] , $2 :: "
                 "float8 [ ] ) as v ( id , nca ) where quenda . obj_identifier = v . id",
                 &values, nullptr)) {
      pg_copy_error();
      return operation.end(report_failure_format(516, function, 0, "%s quenda", ORVEN_schema));
    }
  }

  // The links by the rule; a holder drains into its reservoir basin.  A
  // link written changes neither raster, so the stretches of rows read
  // stay true to the loop's end
  raster_stretches stretches;
  for (int i = 0; i < count; ++i) {
    if (atoi(PQgetvalue(rows.get(), i, 6)) == BASIN_DELETED) continue;
    const int32_t id = atoi(PQgetvalue(rows.get(), i, 0));
    const double latitude = strtod(PQgetvalue(rows.get(), i, 1), nullptr);
    const double longitude = strtod(PQgetvalue(rows.get(), i, 2), nullptr);
    const int32_t partner = atoi(PQgetvalue(rows.get(), i, 4));
    if (!basin_text_is(PQgetvalue(rows.get(), i, 5), "r") && partner > 0) continue;
    int32_t link = atoi(PQgetvalue(rows.get(), i, 3));
    bool moved = false;
    if (!link_by_rule(id, partner, longitude, latitude, function, &link, &moved, &targets,
                      &stretches))
      return operation.end(False);
  }
  // Every chain's totals summed afresh from the local areas, the stale
  // ones mended, as though every row had been written
  bool written = true;
  if (!operation_results_rows_written(&written, function)) return operation.end(False);
  operation_results_check_every_row();
  if (!operation.end(True)) return False;
  *unchanged = !written && operation_results_mended() == 0;
  return True;
}

}  // namespace

Boolean basin_measure_opened_layer(const char *function, bool *unchanged) {
  *unchanged = false;
  return measure_rows(function, unchanged);
}
