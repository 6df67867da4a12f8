// Basin preparation: the hydrograph computation's four preparation steps in
// their required order (check, routing over edited areas, accumulation,
// grading of flat areas), then the basin's identifier and area.  The
// computation keeps the grids until the next preparation or basin_qc_free.
#include "hydrograph_external.h"
#include "vog.h"

namespace {

// Step 10: steps 2 to 8 failed; the computation has reported why.
int abandon(ADDR window) {
  free_vector_header(&vog_b_header);
  free_raster_header(&vog_s_header);
  init_hydrograph_externals(GO_TERMINATE);
  set_cursor_ready(window);
  return -1;
}

Widget message_widget(void) {
  Widget *board = get_window_widget_ptr(application, "B");
  return board != nullptr ? *board : nullptr;
}

// Step 9: the basin's area from its attribute record.
bool load_area(ADDR window, int32_t basin) {
  basin_info_tg *record = init_basin_record(window, vog_basin_layer_index, basin);
  if (record == nullptr) return false;
  const bool loaded = load_basin_record(window, vog_basin_layer_index, basin, record) == 0;
  if (loaded) vog_basin_area = record->local_area;
  free_basin_record(record);
  return loaded;
}

}  // namespace

int basin_qc_init(ADDR window, int32_t basin) {
  // Step 1: the headers of any earlier basin freed, the wait cursor
  free_vector_header(&vog_b_header);
  free_raster_header(&vog_s_header);
  set_cursor_wait(window);

  // Step 2: the basin layer's outlines.
  const char *outlines = get_layer_data(window, vog_layer(VOG_BASINS), "V");
  if (!read_vector_header(outlines, &vog_b_header)) return abandon(window);

  // Step 3: the previous basin's grids go.
  init_hydrograph_externals(GO_INITIALIZE);

  // Step 4: the basin checked
  const Widget widget = message_widget();
  if (!check_basin(&vog_b_header, basin, widget)) return abandon(window);

  // Step 5: the flow path through edited areas
  set_statbar_data(window, "MESSAGE", "Testing Flow path...");
  if (!route_edited_areas(&vog_b_header, widget)) return abandon(window);

  // Step 6: the flow accumulations
  set_statbar_data(window, "MESSAGE", "Computing flow accumulations...");
  if (!generate_accumulation(&vog_b_header, widget)) return abandon(window);
  free_vector_header(&vog_b_header);

  // Step 7: the Slopes layer's header.
  char slopes[ORVEN_NAME_SIZE] = "";
  if (glays[VOG_SLOPES].layer != nullptr)
    snprintf(slopes, sizeof slopes, "%s", glays[VOG_SLOPES].layer);
  char path[ORVEN_PATH_SIZE] = "";
  if (!get_GIS_file(slopes, path) || !read_raster_header(path, &vog_s_header))
    return abandon(window);

  // Step 8: the flat areas graded
  set_statbar_data(window, "MESSAGE", "Testing Flat Areas...");
  if (!grade_flat_areas(&vog_s_header, 2, widget)) return abandon(window);
  free_raster_header(&vog_s_header);

  // Step 9: the grids are prepared whether or not the area can be read.
  vog_opened_basin_id = basin;
  const bool loaded = load_area(window, basin);
  set_cursor_ready(window);
  return loaded ? 0 : -1;
}

int basin_qc_free(ADDR) {
  init_hydrograph_externals(GO_TERMINATE);
  vog_basin_area = 0;
  vog_opened_basin_id = 0;
  return 0;
}
