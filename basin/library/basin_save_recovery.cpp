// basin_finish_save and basin_finish_flow_save: what the next open does
// with a save of a stored basin layer, or of a flow direction layer, that a
// killed process left half done.
//
// A basin layer's save stages every new file beside its target, records
// the switch (basin_file_swap::record), marks the catalogue row not valid,
// and in one transaction refills the attribute table and marks the row
// valid again, recording the transaction's number before its commit; only
// then are the staged files renamed into place and the record removed.
// The row's status therefore tells whether the commit took place: valid
// with a record that names the transaction means committed, and the
// renames are finished; anything else means not committed, and the staged
// files go (the stored files were never touched).  A flow direction
// layer's save records a switch that is always finished
// (basin_file_swap::record_forward).  The finishing itself is the
// catalogue's (save_switch), which every operation taking the layer's lock
// runs too.
#include "basin_save_files.h"
#include "layer_save_switch.h"
#include "layer_side_files.h"
#include "pg_access.h"

#include <string>

// The lock and the finishing are the catalogue's (save_switch), which every
// operation on the layer runs first as well: one record, one recovery, for
// the basin layer's save and the flow direction layer's.
Boolean basin_save_lock(const char *header_path, bool *held, const char *function) {
  return save_switch::try_lock(header_path, held, function);
}

void basin_save_unlock(const char *header_path) {
  save_switch::unlock(header_path);
}

Boolean basin_save_not_pending(const char *layer, const char *header_path, const char *function) {
  const std::string record_path = basin_switch_name(header_path);
  std::string text, why;
  // What is no record, or cannot be read, the save's own record() keeps.
  if (side_files::read(record_path, &text, &why) != side_files::found::text ||
      !basin_switch_text(text))
    return True;
  pg_clear_error();
  return report_failure_format(-1, function, 0,
                               "Basin GIS layer %s is not saved: its last save is pending recovery "
                               "(%s records it); reopen the layer to finish that save, or Save As "
                               "keeps the work under a new name",
                               layer, record_path.c_str());
}

namespace {

// The catalogue row's status, -1 when the layer has no row, and its
// product identifier (-1 then).
Boolean product_row_status(const char *layer, int16_t *status, int32_t *product_id) {
  *product_id = -1;
  *status = -1;
  if (!get_layer_info(layer, product_id, nullptr, nullptr, nullptr, nullptr, nullptr, status))
    return False;
  if (*product_id < 0) *status = -1;
  return True;
}

}  // namespace

namespace {

// Finishes or undoes a stopped save of `layer` under the catalogue's lock
// and the layer's, as a save changes its files: a save of another process
// is then either not begun or done.  The open finishes it here, in its own
// words; `status` is the row's status after it.
Boolean finish_under_lock(const char *layer, const char *header_path, const char *kind, bool basin,
                          const char *function, int16_t *status) {
  save_switch::finished_by_caller here;
  layer_change_lock lock;
  if (!lock.take(function, layer)) return False;
  int32_t product_id = -1;
  if (!product_row_status(layer, status, &product_id)) return False;
  return save_switch::finish(layer, header_path, product_id, status, kind, "is not opened", basin,
                             function);
}

}  // namespace

Boolean basin_finish_save(const char *layer, const char *header_path, const char *function) {
  int16_t status = -1;
  if (!finish_under_lock(layer, header_path, "Basin GIS layer", true, function, &status))
    return False;
  if (status == 0) {
    pg_clear_error();
    return report_failure_format(
        -1, function, 0, "Basin GIS layer %s is not valid: it was not written whole", layer);
  }
  return True;
}

Boolean basin_finish_flow_save(const char *layer, const char *header_path, const char *function) {
  if (!save_switch::pending(header_path)) return True;
  int16_t status = -1;
  return finish_under_lock(layer, header_path, "Flow direction GIS layer", false, function,
                           &status);
}
