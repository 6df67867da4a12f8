// Which stored layer a session writes back over: the one it opened (or
// made with Save As), known by its catalogue product identifier and its
// header file's device and inode, never by its name alone.  A layer that
// another program removed and made again under the same name has another
// product identifier, and a header put at the same path by another layer
// is another file: a save in place of either is refused before anything
// is touched, and Save As keeps the work.
#include "basin_save_files.h"
#include "layer_files_held.h"
#include "pg_access.h"

#include <sys/stat.h>

#include <cstring>

basin_stored_layer basin_layer_opened;
basin_stored_layer flow_layer_opened;

namespace {

bool header_identity(const char *header, dev_t *device, ino_t *inode) {
  struct stat st;
  if (header == nullptr || stat(header, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

// The product code the header itself records; -1 when it cannot be read.
int64_t recorded_product_code(const char *header, bool vector) {
  char path[ORVEN_PATH_SIZE];
  basin_copy(path, sizeof path, header);
  int64_t code = -1;
  if (vector) {
    vector_header v;
    init_vector_header(&v);
    if (read_vector_header(path, &v)) code = v.product_code;
    free_vector_header(&v);
  } else {
    raster_header r;
    init_raster_header(&r);
    if (read_raster_header(path, &r)) code = r.product_code;
    free_raster_header(&r);
  }
  return code;
}

}  // namespace

Boolean basin_layer_identity_take(basin_stored_layer *layer, const char *name, const char *header,
                                  bool vector) {
  *layer = basin_stored_layer();
  int32_t product_id = -1;
  if (!get_layer_info(name, &product_id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
    return False;
  layer->product_id = product_id;
  layer->vector = vector;
  layer->known = product_id != -1 && header_identity(header, &layer->device, &layer->inode);
  return True;
}

void basin_layer_identity_forget(basin_stored_layer *layer) {
  *layer = basin_stored_layer();
}

Boolean basin_layer_still_stored(const char *kind, const basin_stored_layer &opened,
                                 const char *layer, const char *header_path, const char *function) {
  int32_t product_id = -1;
  if (!get_layer_info(layer, &product_id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
    return False;
  dev_t device = 0;
  ino_t inode = 0;
  const bool header_there = header_identity(header_path, &device, &inode);
  if (opened.known && product_id == opened.product_id && header_there) {
    if (device == opened.device && inode == opened.inode) return True;
    // The layer's own operations (a compression, a save from another
    // session) put a new header file in place: it still records the layer.
    if (recorded_product_code(header_path, opened.vector) == opened.product_id) return True;
  }
  pg_clear_error();
  // The layer the session opened, under another name now
  if (opened.known) {
    char now[ORVEN_NAME_SIZE] = "";
    if (!get_code_info(opened.product_id, now, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr))
      return False;
    left_justify(now);
    NULL_terminate(now);
    if (now[0] != '\0' && strcmp(now, layer) != 0) {
      pg_clear_error();
      return report_failure_format(-1, function, 0,
                                   "%s GIS layer %s was renamed to %s by another program "
                                   "while it was open\nSave As keeps the work under a new name",
                                   kind, layer, now);
    }
  }
  pg_clear_error();
  // The same layer in the catalogue without its header: the file was moved
  // aside (or removed) by hand, and putting it back lets the save go on.
  if (opened.known && product_id == opened.product_id && !header_there)
    return report_failure_format(-1, function, 0,
                                 "%s GIS layer %s is not saved: its header file %s is missing, "
                                 "moved or removed outside the system while the layer was open\n"
                                 "Put the header back at %s to save in place, or Save As keeps "
                                 "the work under a new name",
                                 kind, layer, header_path, header_path);
  return report_failure_format(-1, function, 0,
                               "%s GIS layer %s was removed by another program while it was open\n"
                               "Save As keeps the work under a new name",
                               kind, layer);
}

Boolean basin_targets_unheld(int32_t product_id, const std::vector<std::string> &targets,
                             const char *undone, const char *function, const char *own_header) {
  // The names staged beside them are side files, which the staging
  // itself keeps when they are another layer's (side_files).
  std::vector<layer_files::use> uses;
  for (const std::string &target : targets)
    if (!target.empty()) uses.push_back({target.c_str()});
  std::vector<layer_files::held> found;
  return layer_files::held_by_other_layers(product_id, uses, &found, function) &&
         layer_files::refuse_held(uses, found, undone, function, own_header);
}
