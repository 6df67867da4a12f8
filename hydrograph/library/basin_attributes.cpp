// The basin's attribute row and raster value truncations shared by the
// preparation steps.
#include "hydrograph_internal.h"

#include <cmath>

// Turns raster and attribute values into the integer widths of the grids, and reads numbers from
// the current basin's table row. fetch_basin_row selects that row by basin_id and hands it back,
// attribute_number then takes a column from it, and end_attribute_fetch ends the fetch, which is
// left open on success and on failure alike.
int16_t truncate_short(double value) {
  if (std::isnan(value)) return 0;
  double t = std::trunc(value);
  // Beyond 64 bits the low 16 bits are zero in any case.
  if (!(t > -9.2e18 && t < 9.2e18)) return 0;
  // Wraps modulo 65536, where truncate_long clamps to its limits: 40000.7 is cut to 40000 and
  // comes out as -25536.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(t) & 0xffff));
}

int32_t truncate_long(double value) {
  if (std::isnan(value)) return 0;
  double t = std::trunc(value);
  if (t <= -2147483648.0) return INT32_MIN;
  if (t >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(t);
}

Boolean attribute_number(struct sqlda *row, const char *column, double *value, const char *function,
                         int32_t step) {
  int32_t index = 0;
  if (!table_column_index(column, row, &index)) return False;
  char text[256];
  unsigned char character = 0, number = 0;
  *value = 0;
  if (!table_column_value(index, row, sizeof text, text, value, &character, &number)) return False;
  if (number != GO_YES)
    return report_failure(-1, "Wrong type returned by table_column_value", function, step);
  return True;
}

Boolean fetch_basin_row(const char *table, struct sqlda **row, const char *function) {
  int32_t columns = 0, rows = 0;
  if (!table_fetch_row(GO_INITIALIZE, table, "obj_identifier", "=", nullptr, basin_id, nullptr,
                       nullptr, nullptr, 0, &columns, &rows, row))
    return False;
  // With no match the second call is skipped and rows stays 0, so the test below reports the basin
  // as absent instead of returning an unfilled row.
  if (rows > 0 && !table_fetch_row(GO_COMPUTE, table, "obj_identifier", "=", nullptr, basin_id,
                                   nullptr, nullptr, nullptr, 0, &columns, &rows, row))
    return False;
  if (rows == 0)
    return report_failure_format(-1, function, 0, "Basin %ld has no row in table %s",
                                 static_cast<long>(basin_id), table ? table : "");
  return True;
}

void end_attribute_fetch() {
  int32_t columns = 0, rows = 0;
  struct sqlda *row = nullptr;
  table_fetch_row(GO_TERMINATE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                  &columns, &rows, &row);
}
