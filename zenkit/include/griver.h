// River reaches of a river layer's attribute table: the major reaches by
// summed drainage length, and the record of one reach.
#ifndef ORVEN_GRIVER_H
#define ORVEN_GRIVER_H

#include <X11/Intrinsic.h>

#include <cstdint>

#include "zenkit.h"

// One reach as the river attribute table holds it.  Texts are terminated
// character arrays of the widths below; identifiers are 32-bit integers.
typedef struct river_attributes_tg {
  int16_t arc_status_flag;  // 2 = deleted
  int32_t arc_identifier;   // the requested arc
  char name[65];
  double min_x_axis_coord;
  double max_x_axis_coord;
  double min_y_axis_coord;
  double max_y_axis_coord;
  char reach_num[12];
  char huc[17];  // read through 9 characters: at most 8 are kept
  char type[2];
  double segment_length;
  double miles_terminus;
  double sum_drain_length;  // drainage length summed down to this reach
  char primary_name[31];
  char primary_code[12];
  char open_water_name[31];
  char open_water_code[12];
  char down_reach_num[12];
  char down_huc[9];
  char up_direction[2];
  int16_t stream_level;
  int16_t down_junct_code;
  int32_t terminal_id;
  int16_t terminal_base_lev;
  int16_t divergence_code;
  char sequence_num[12];
} river_attributes_tg;

// --- xxrivers.cpp ---
// The arc identifiers of the reaches of `table` whose sum_drain_length is at
// least `major_length`, sorted ascending.  *data (freed first) receives
// *items identifiers (one element holding 0 when there is none).  1, or 0
// after a report (also for a table name that is not an SQL identifier).
Boolean get_major_rivers(int32_t **data, int32_t *items, const char *table, int32_t major_length);
// 1 when reach `record_id` of `table_name` drains at least `majorlength`
// (always for 0), 0 when not, -1 after an error printed on standard output.
int is_major_river(const char *table_name, int32_t record_id, double majorlength);
// A new zero-filled record for arc `id` of vector layer `index`; NULL after
// a report.
river_attributes_tg *init_river_record(ADDR addr, int32_t index, int32_t id);
// Fills the record from the layer's attribute table: 0, or -1 after a report
// (a reach without a row: "SQL Error 02000 fetching reach ...", the record
// zero-filled).
int load_river_record(ADDR addr, int32_t index, int32_t riverid, river_attributes_tg *r_info);
// Frees the record; NULL is allowed.  0.
int free_river_record(river_attributes_tg *r_info);

#endif
