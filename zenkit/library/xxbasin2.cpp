// The record of one basin loaded from its basin layer's attribute table,
// with the basins that drain directly into it.
#include <cstdlib>

#include "gbasin.h"
#include "xinternal.h"

basin_info_tg *init_basin_record(ADDR, int32_t, int32_t) {
  return nullptr;
}

int load_basin_record(ADDR, int32_t, int32_t, basin_info_tg *) {
  return -1;
}

int free_basin_record(basin_info_tg *b_info) {
  free(b_info);
  return 0;
}
