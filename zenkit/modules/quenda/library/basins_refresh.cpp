// The one way the map takes in a changed working basin layer: after a
// delineation, an update, a removal, a batch record or a boundary edit.
// chg_layer re-reads the layer's header and forgets the colours the user
// gave it, so they are read before and given back after.
#include <cstdio>
#include <cstring>

#include "quenda.h"

void refresh_basins_layer(Boolean with_flow) {
  const int32_t basins = glays[QUENDA_ROW_BASINS].idx;
  // Step 1: the Basins layer's line and point colours as indexes
  int line = 0, point = 0;
  char name[ORVEN_NAME_SIZE];
  const char *text = get_layer_data(application, basins, "C");
  snprintf(name, sizeof name, "%s", text != nullptr ? text : "");
  color_to_int(application, name, &line);
  text = get_layer_data(application, basins, "P");
  snprintf(name, sizeof name, "%s", text != nullptr ? text : "");
  color_to_int(application, name, &point);
  // Step 2: the layers pointed at the working copies again
  chg_layer(application, basins, nullptr, basin_header_path);
  if (with_flow) chg_layer(application, glays[QUENDA_ROW_FLOWS].idx, nullptr, flow_header_path);
  // Step 3: the colours given back
  char number[16];
  snprintf(number, sizeof number, "%d", line);
  set_vector_attributes(application, basins, "LINECOLOR", number);
  snprintf(number, sizeof number, "%d", point);
  set_piecon_attributes(application, basins, "POINTCOLOR", number);
  // Step 4: redraw what shows the working layers
  int flags = 0;
  if (rasters_vu[RASTER_VU_BASINS].state || (with_flow && rasters_vu[RASTER_VU_OPENED_FLOW].state))
    flags |= 2;
  if (vectors_vu[VECTOR_VU_BASINS].state) flags |= 4;
  if (piecons_vu[PIECON_VU_OUTLETS].state) flags |= 8;
  if (flags != 0) redraw_viewer(application, flags);
}
