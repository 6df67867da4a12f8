// read_basin_record: one row of the temporary table quenda into basin_info.
#include "basin_internal.h"
#include "pg_access.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

// Fetches one row by its identifier and unpacks it into the caller's structure in two passes. The
// first pass walks the result columns left to right with a single counter, turning the text of
// each into a number or a fixed-size character field. The second trims most of the text fields,
// brings the zone count into range and passes selected numbers through correct_number. Both
// failure returns come before the first field is written, so the structure then keeps its earlier
// contents.
static const char FUNCTION[] = "read_basin_record";

// Values read back as their type's NULL sentinel when the column is NULL.
double read_double(PGresult *result, int column) {
  if (PQgetisnull(result, 0, column)) {
    // All bits set makes an IEEE double a NaN, which compares unequal even to itself, so a caller
    // cannot find the NULL with ==.
    double all_ones;
    memset(&all_ones, 0xff, sizeof all_ones);
    return all_ones;
  }
  return strtod(PQgetvalue(result, 0, column), nullptr);
}

int32_t read_int32(PGresult *result, int column) {
  if (PQgetisnull(result, 0, column)) return SQL_NULL_INTEGER;
  // Text with no leading number gives 0 here, not the NULL sentinel, and no error is raised.
  return static_cast<int32_t>(strtol(PQgetvalue(result, 0, column), nullptr, 10));
}

// NULL reads as the empty text; the text is cut to its field.
void read_text(PGresult *result, int column, char *field, size_t size) {
  basin_copy(field, size, PQgetisnull(result, 0, column) ? "" : PQgetvalue(result, 0, column));
}

void trim(char *text) {
  left_justify(text);
  NULL_terminate(text);
}

double real(double value) {
  return correct_number(value, 1, 8);
}
int32_t integer(int32_t value) {
  // The value goes through the same correct_number as the doubles and is cast back to 32 bits.
  return static_cast<int32_t>(correct_number(value, -1, 4));
}

}  // namespace

Boolean read_basin_record(uint32_t basin_id, basin_info *b) {
  // Step 1: the row
  const std::string statement =
      "select " + quenda_column_list() + " from quenda where obj_identifier = $1 ";
  pg_params params;
  // The identifier is bound as signed: 4294967295 goes to the query as -1, while the not-found
  // message below prints it unsigned.
  params.int32(static_cast<int32_t>(basin_id));
  pg_result_ptr result;
  if (!pg_exec(statement.c_str(), &params, &result)) {
    // Step 2: a failed statement
    pg_copy_error();
    return report_failure_format(506, FUNCTION, 0, "%s quenda", ORVEN_schema);
  }
  // Step 3: no row
  if (PQntuples(result.get()) < 1) {
    pg_copy_error();
    return report_failure_format(-1, FUNCTION, 0, "Basin id %" PRIu32 " not found in database",
                                 basin_id);
  }

  // Step 4: the fields in column order
  PGresult *r = result.get();
  // The reads match columns by position alone, so their order must be that of
  // quenda_column_list(). A field added to or dropped from one side only shifts every later value
  // into the wrong member.
  int c = 0;
  // Read inline because the flag is 16 bits wide and has its own sentinel, which read_int32 would
  // not give.
  if (PQgetisnull(r, 0, c))
    b->status_flag = SQL_NULL_SMALLINT;
  else
    b->status_flag = static_cast<int16_t>(strtol(PQgetvalue(r, 0, c), nullptr, 10));
  ++c;
  b->obj_id = read_int32(r, c++);
  read_text(r, c++, b->name, sizeof b->name);
  b->min_x_axis_coord = read_double(r, c++);
  b->max_x_axis_coord = read_double(r, c++);
  b->min_y_axis_coord = read_double(r, c++);
  b->max_y_axis_coord = read_double(r, c++);
  read_text(r, c++, b->rfc, sizeof b->rfc);
  read_text(r, c++, b->huc, sizeof b->huc);
  read_text(r, c++, b->cwa, sizeof b->cwa);
  read_text(r, c++, b->fcg, sizeof b->fcg);
  read_text(r, c++, b->ch5_id, sizeof b->ch5_id);
  read_text(r, c++, b->type, sizeof b->type);
  read_text(r, c++, b->description, sizeof b->description);
  read_text(r, c++, b->attribute, sizeof b->attribute);
  read_text(r, c++, b->time_stamp, sizeof b->time_stamp);
  read_text(r, c++, b->quenda_version, sizeof b->quenda_version);
  read_text(r, c++, b->flow_dir_layer, sizeof b->flow_dir_layer);
  b->x_res = read_double(r, c++);
  b->y_res = read_double(r, c++);
  read_text(r, c++, b->rivers_layer, sizeof b->rivers_layer);
  b->rivers_precision = read_double(r, c++);
  b->outlet_lat_user = read_double(r, c++);
  b->outlet_lng_user = read_double(r, c++);
  b->outlet_lat_adj = read_double(r, c++);
  b->outlet_lng_adj = read_double(r, c++);
  read_text(r, c++, b->adjustment, sizeof b->adjustment);
  b->downstream_basin_id = read_int32(r, c++);
  b->ror_basin_id = read_int32(r, c++);
  b->ror_elevation = read_int32(r, c++);
  read_text(r, c++, b->includes_nca, sizeof b->includes_nca);
  b->local_nca = read_double(r, c++);
  b->local_area = read_double(r, c++);
  b->total_area = read_double(r, c++);
  b->stream_id = read_int32(r, c++);
  read_text(r, c++, b->boundary_flag, sizeof b->boundary_flag);
  b->number_zones = read_int32(r, c++);
  // With the count in column 36, the zones take columns 37 to 42 and the terrain values 43 to 52.
  // Both pointer arrays are used again in the correction pass.
  int32_t *zones[6] = {&b->zone_1, &b->zone_2, &b->zone_3, &b->zone_4, &b->zone_5, &b->zone_6};
  for (int32_t *zone : zones) *zone = read_int32(r, c++);
  double *terrain[10] = {&b->discharge_elev,    &b->mean_elevation, &b->minimum_elevation,
                         &b->maximum_elevation, &b->mean_slope,     &b->minimum_slope,
                         &b->maximum_slope,     &b->mean_aspect,    &b->minimum_aspect,
                         &b->maximum_aspect};
  for (double *value : terrain) *value = read_double(r, c++);

  // time_stamp and rivers_layer are not in this list and stay as fetched.
  char *texts[] = {
      b->name,           b->rfc,        b->huc,          b->cwa,          b->fcg,
      b->ch5_id,         b->type,       b->description,  b->attribute,    b->quenda_version,
      b->flow_dir_layer, b->adjustment, b->includes_nca, b->boundary_flag};
  for (char *text : texts) trim(text);
  // The structure has six zone fields, so a count of 7 or -1 becomes 0, while the zone values
  // themselves are kept.
  if (b->number_zones < 0 || b->number_zones > 6) b->number_zones = 0;
  b->rivers_precision = real(b->rivers_precision);
  b->local_nca = real(b->local_nca);
  b->local_area = real(b->local_area);
  b->total_area = real(b->total_area);
  for (double *value : terrain) *value = real(*value);
  b->ror_elevation = integer(b->ror_elevation);
  b->number_zones = integer(b->number_zones);
  for (int32_t *zone : zones) *zone = integer(*zone);
  return True;
}
