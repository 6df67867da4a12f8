// close_basin_layer: empties quenda and removes the working files of the
// open basin layer; the saved layer is never touched.
#include "basin_layer_files.h"
#include "delineate_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Closing empties the table, releases the working layers with their files, and last resets the
// shared globals, since the reset blanks the paths that the file removal reads. A failed step
// turns the result False but does not stop the later ones. Small helpers test that a file exists
// and supply a fixed date.
static const char FUNCTION[] = "close_basin_layer";

}  // namespace

// Reports code 117 when the path does not exist and 111 when stat fails otherwise, such as on a
// denied directory.
Boolean basin_must_exist(const char *path, const char *function) {
  struct stat st;
  if (stat(path, &st) == 0) return True;
  return report_failure(errno == ENOENT ? 117 : 111, path, function, 0);
}

void basin_new_layer_dates(uint16_t *year, uint8_t *month, uint8_t *day, uint8_t *hour,
                           uint8_t *minute, uint8_t *second) {
  *year = 1996;
  *month = *day = *hour = *minute = *second = 1;
}

Boolean basin_release_working_layers(const char *function) {
  Boolean ok = True;
  // One open descriptor of the three is enough to need the close.
  if (basin_header.object_file_desc >= 0 || basin_header.string_file_desc >= 0 ||
      basin_header.arc_file_desc >= 0) {
    if (!close_vector_file(&basin_header)) ok = False;
  }
  free_vector_header(&basin_header);
  for (char *path : {basin_header_path, basin_object_path, basin_string_path})
    if (!basin_remove_work_file(path, function)) ok = False;
  if (basin_raster_header.data_file_desc >= 0 && !close_raster_file(&basin_raster_header))
    ok = False;
  free_raster_header(&basin_raster_header);
  for (char *path : {raster_header_path, raster_data_path})
    if (!basin_remove_work_file(path, function)) ok = False;
  return ok;
}

void basin_reset_layer_state(void) {
  number_basins = 0;
  ok_to_close_basin = 0;
  // Also lifts the refusal set when a caller's rollback took rows back.
  caller_rows_forget();
  char *paths[] = {basin_header_path, basin_object_path, basin_string_path, orig_basin_path,
                   orig_raster_path,  raster_data_path,  raster_header_path};
  for (char *path : paths) path[0] = '\0';
}

Boolean close_basin_layer(unsigned char option) {
  if (!basin_entry_checks(FUNCTION)) return False;
  // With no layer to close, a repeated call succeeds without touching anything.
  if (ok_to_close_basin == 0) return True;
  basin_hint("Closing basin GIS layer ...");
  outline_nca_forget();

  // Step 1: the table
  Boolean ok = table_clear("quenda");
  // Steps 2 and 3: the working layers and their files, whatever happened
  if (!basin_release_working_layers(FUNCTION)) ok = False;

  // Step 4: the layer's state reset
  basin_changes_not_saved = 0;
  basin_new = 0;
  basin_reset_layer_state();
  // The state is already reset here, but fatal_error and open_basin_name keep their values after a
  // failure.
  if (!ok) return False;
  if (option == 1) open_basin_name[0] = '\0';
  fatal_error = 0;
  basin_hint("Basin GIS layer closed ...");
  return True;
}
