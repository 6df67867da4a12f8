// save_flow_layer: writes the working flow-direction raster back over the
// open flow-direction layer (never over the configured reference layer).
//
// The new header and data (packed when that pays) are staged beside the
// stored files, each named first in the record's staged file; once all are
// whole the switch is recorded beside the header (a record of a switch that
// is always finished), the catalogue entry is marked not valid, the staged
// files are renamed into place and the entry is marked valid again with
// the new header's values, and the record goes.  A failure before the first
// rename leaves the old files and the entry valid; a process killed at any
// point, or a failure after the first rename, leaves the record, from which
// the next open or operation of the layer finishes the switch
// (save_switch): the stored layer is wholly old or wholly new.
#include "basin_save_files.h"
#include "layer_save_switch.h"
#include "pg_access.h"
#include "replacement_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

static const char FUNCTION[] = "save_flow_layer";
// PostgreSQL's SQLSTATE for a relation that does not exist.
const char UNDEFINED_TABLE[] = "42P01";

void trim(char *text) {
  left_justify(text);
  NULL_terminate(text);
}

// Step 3: 0 when no stored basin layer stands in the way, else 2 or 3
// (reported); 1 after a failed statement.
int32_t flow_layer_in_use(void) {
  struct release {
    ~release() {
      pg_close("cursor_id");
      pg_release("sid132_1");
    }
  } released;
  trim(open_basin_name);
  trim(open_flow_name);
  const char select[] = "select data_source , gis_layer from basins";
  if (!pg_prepare("sid132_1", select)) {
    pg_copy_error();
    // The table is none of this system's (an installed catalogue lacks
    // it): said in words, not as the bare statement
    if (strcmp(user_msg.esql_state, UNDEFINED_TABLE) == 0) {
      report_failure_format(-1, FUNCTION, 0,
                            "Flow direction layer %s can not be checked for other basin layers: "
                            "the catalogue holds no table basins (data_source, gis_layer) naming "
                            "the flow layer each stored basin layer was made on\nCreate that "
                            "table, or save the layer without the check",
                            open_flow_name);
      return 1;
    }
    report_failure(512, select, FUNCTION, 0);
    return 1;
  }
  if (!pg_declare("cursor_id", "sid132_1", nullptr)) {
    pg_copy_error();
    report_failure(510,
                   "declare cursor_id cursor with hold for select data_source , gis_layer from "
                   "basins",
                   FUNCTION, 0);
    return 1;
  }
  pg_result_ptr rows;
  if (!pg_exec("fetch all from cursor_id", nullptr, &rows)) {
    pg_copy_error();
    report_failure_format(507, FUNCTION, 0, "%s basins", ORVEN_schema);
    return 1;
  }
  const bool stored_basin_open = ok_to_close_basin == 1 && basin_new == 0;
  int32_t result = 0;
  for (int r = 0; r < PQntuples(rows.get()) && result == 0; ++r) {
    char source[ORVEN_NAME_SIZE], layer[ORVEN_NAME_SIZE];
    basin_copy(source, sizeof source,
               PQgetisnull(rows.get(), r, 0) ? "" : PQgetvalue(rows.get(), r, 0));
    basin_copy(layer, sizeof layer,
               PQgetisnull(rows.get(), r, 1) ? "" : PQgetvalue(rows.get(), r, 1));
    trim(source);
    trim(layer);
    if (strcmp(source, open_flow_name) != 0) continue;
    if (stored_basin_open) {
      if (strcmp(layer, open_basin_name) != 0) {
        pg_clear_error();
        report_failure(-1, "Open flow direction layer is in use by another basin layer", FUNCTION,
                       0);
        result = 2;
      }
    } else {
      pg_clear_error();
      report_failure(-1, "Open flow direction layer is in use by a basin layer", FUNCTION, 0);
      result = 3;
    }
  }
  rows.reset();
  if (!pg_close("cursor_id") && result == 0) {
    pg_copy_error();
    report_failure(511, "close cursor_id", FUNCTION, 0);
    return 1;
  }
  return result;
}

}  // namespace

namespace {

int32_t save_flow_steps(unsigned char option) {
  if (!basin_entry_checks(FUNCTION)) return 1;
  if (flow_changes_not_saved == 0) return 0;

  // Step 2: the time of the save
  basin_hint("Saving flow direction GIS layer ...");
  const basin_save_time now = basin_save_now();

  // Step 3: no stored basin layer stands in the way
  if (option == 1) {
    const int32_t in_use = flow_layer_in_use();
    if (in_use == 2 || in_use == 3) fatal_error = 1;
    if (in_use != 0) return in_use;
  }

  // The stored layer's files change under the catalogue's lock and the
  // layer's, taken before its header is read.  Released last.
  layer_change_lock lock;
  if (!lock.take(FUNCTION, open_flow_name)) return 1;
  // A layer another program removed is not written again under its name
  if (!basin_layer_still_stored("Flow direction", flow_layer_opened, open_flow_name, orig_flow_path,
                                FUNCTION))
    return 1;

  raster_header stored;
  init_raster_header(&stored);
  const std::string record = basin_switch_name(orig_flow_path);
  basin_file_swap files(FUNCTION, record);
  bool closed = false, marked = false, recorded = false, switching = false;
  auto failed = [&]() {
    // Before the first rename the old files stand: the entry valid again
    // over them, then the record gone before the staged files (a record
    // standing always finds every staged file it names).  From the first
    // rename on, or where the entry cannot be made valid again, the switch
    // is the next open's to finish.
    bool left = switching;
    if (!left && marked) {
      raster_header again;
      init_raster_header(&again);
      left = !(read_raster_header(orig_flow_path, &again) &&
               update_GIS_layer(1, 204, &again, nullptr));
      free_raster_header(&again);
    }
    if (left && recorded) {
      files.leave_to_recovery();
      pg_clear_error();
      report_failure_format(-1, FUNCTION, 0,
                            "The save of flow direction GIS layer %s was stopped after its "
                            "switch was recorded (%s): the next open or operation of the layer "
                            "finishes it, and the layer is then the one this save wrote",
                            open_flow_name, record.c_str());
    } else if (recorded) {
      files.forget_record();
    }
    if (closed) {
      basin_raster_to_working(&flow_header, flow_data_path, FUNCTION, 2);
      if (flow_header.data_file_desc < 0) open_raster_file(RASTER_OPEN_UPDATE, &flow_header);
    }
    free_raster_header(&stored);
    return 1;
  };

  // Step 4: the range of an edited layer
  if (flow_edited) {
    if (!data_range(&flow_header)) return failed();
    if (flow_header.minimum_data_value > flow_header.maximum_data_value) {
      pg_clear_error();
      report_failure(435, flow_header_path, FUNCTION, 0);
      return failed();
    }
    flow_edited = 0;
  }

  // Step 5: the working raster closed and the stored one checked
  closed = true;
  if (!close_raster_file(&flow_header)) return failed();
  if (!read_raster_header(orig_flow_path, &stored)) return failed();
  if (stored.data_file_pathname == nullptr ||
      !layer_file_in_place(orig_flow_path, stored.data_file_pathname)) {
    report_failure(423, orig_flow_path, FUNCTION, 5);
    return failed();
  }
  // Every file the save writes over or removes is this layer's alone
  {
    char *table_name = nullptr;
    if (!file_name(2, orig_flow_path, &table_name)) return failed();
    const std::string compression_target = table_name;
    free(table_name);
    if (!basin_targets_unheld(flow_layer_opened.product_id,
                              {orig_flow_path, stored.data_file_pathname, compression_target},
                              "saved", FUNCTION))
      return failed();
  }

  // Steps 6, 8 and 10, staged: the stamped header, the data and their
  // packed form beside the stored files
  basin_stamp_raster(&flow_header, now);
  flow_header.product_code = stored.product_code;
  if (!basin_stage_raster(&files, &flow_header, flow_data_path, orig_flow_path,
                          stored.data_file_pathname, FUNCTION))
    return failed();
  if (!basin_save_step(FUNCTION, "staged")) return failed();

  // The switch recorded: from here a kill leaves the new layer to the next
  // open
  if (!files.record_forward(record.c_str(), 204)) return failed();
  recorded = true;
  if (!basin_save_step(FUNCTION, "switch recorded")) return failed();

  // Step 7: the catalogue row not valid while the files change
  if (!update_GIS_layer(0, 204, &stored, nullptr)) return failed();
  marked = true;
  if (!basin_save_step(FUNCTION, "marked not valid")) return failed();

  // Steps 8 and 9: the files in, the entry valid with their values
  switching = true;
  if (!files.switch_in()) return failed();
  if (!basin_save_step(FUNCTION, "files swapped")) return failed();
  raster_header written;
  init_raster_header(&written);
  const bool valid =
      read_raster_header(orig_flow_path, &written) && update_GIS_layer(1, 204, &written, nullptr);
  free_raster_header(&written);
  if (!valid) return failed();
  marked = false;
  if (!basin_save_step(FUNCTION, "marked valid")) return failed();
  files.forget_record();
  recorded = false;
  basin_flow_files_written();
  basin_layer_identity_take(&flow_layer_opened, open_flow_name, orig_flow_path, false);

  // Step 11: the working raster open again
  if (!open_raster_file(RASTER_OPEN_UPDATE, &flow_header)) {
    free_raster_header(&stored);
    return 1;
  }
  free_raster_header(&stored);

  // Step 12: the layer saved
  flow_changes_not_saved = 0;
  basin_hint("Flow direction GIS layer saved ...");
  return 0;
}

}  // namespace

// A failure that met a temporary file names the layer, which the undo
// leaves as it was.
int32_t save_flow_layer(unsigned char option) {
  int32_t result = 0;
  in_layer_words("save", open_flow_name, "left as it was", [&] {
    result = save_flow_steps(option);
    return result == 0 ? True : False;
  });
  return result;
}
