// The links, totals and non-contributing areas of a basin layer opened over
// flow codes that may have changed under its basins since it measured them:
// the flow layer edited while no basin layer was open (in this session or
// saved by another), or another flow layer than the one the basins were
// made on.  Nothing vouches for what the layer stored then, and the
// operations that follow take the stored links and areas forward, so they
// are made true on the layers as they stand once, at the open.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "delineate_internal.h"
#include "pg_access.h"

namespace {

// Whether a file was written after another (false when either is missing).
bool written_after(const char *path, const char *other) {
  struct stat a, b;
  if (path == nullptr || other == nullptr || path[0] == '\0' || other[0] == '\0') return false;
  if (stat(path, &a) != 0 || stat(other, &b) != 0) return false;
  return a.st_mtim.tv_sec > b.st_mtim.tv_sec ||
         (a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec > b.st_mtim.tv_nsec);
}

}  // namespace

bool basin_codes_may_have_changed(const char *data_source) {
  if (flow_changes_not_saved != 0) return true;
  if (data_source == nullptr || strcmp(data_source, open_flow_name) != 0) return true;
  // The flow layer saved after the basin layer: its codes were edited
  // while this layer was closed
  return written_after(orig_flow_path, orig_raster_path);
}

Boolean basin_measure_opened_layer(const char *function) {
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
