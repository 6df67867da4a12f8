// The basin query panel "Query Basin Attributes".
#include "gbasin.h"
#include "xinternal.h"

int query_basins_info(ADDR, int32_t) {
  return 0;
}

int query_basins_cb(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}

int query_basins_dlg_cb(ADDR, ADDR, ADDR, ADDR) {
  return 0;
}

int query_basins_radix(ADDR, int) {
  return 0;
}

int query_basins_units(ADDR, int) {
  return 0;
}
