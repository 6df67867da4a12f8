// Major reaches of a river layer and the record of one reach.
#include <cstdlib>

#include "griver.h"
#include "xinternal.h"

Boolean get_major_rivers(int32_t **, int32_t *, const char *, int32_t) {
  return False;
}

int is_major_river(const char *, int32_t, double) {
  return -1;
}

river_attributes_tg *init_river_record(ADDR, int32_t, int32_t) {
  return nullptr;
}

int load_river_record(ADDR, int32_t, int32_t, river_attributes_tg *) {
  return -1;
}

int free_river_record(river_attributes_tg *r_info) {
  free(r_info);
  return 0;
}
