// open_flow_layer and close_flow_layer: the flow-direction raster every
// basin is delineated on, read only in place or as a working copy, with the
// RFC polygon's column intervals on each of its rows.
#include "basin_save_files.h"
#include "basin_internal.h"
#include "delineate_internal.h"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

static const char FUNCTION[] = "open_flow_layer";
static const char CLOSE_FUNCTION[] = "close_flow_layer";

// How the open layer was opened.  A read-only layer's header and data paths
// are the catalogued layer's own files: no close may remove them, whatever
// option it is given.
bool flow_read_only = false;

void free_rfc_intervals() {
  if (rfc_intervalss != nullptr && flow_header.number_of_rows > 0) {
    for (int32_t r = 0; r < flow_header.number_of_rows; ++r) free(rfc_intervalss[r]);
  }
  free(rfc_intervalss);
  free(rfc_number_intervalss);
  rfc_intervalss = nullptr;
  rfc_number_intervalss = nullptr;
}

// Step 5: the header of a flat-area-routed flow-direction raster.
Boolean check_flow_header(const char *data_name, const char *compression_name) {
  raster_header *h = &flow_header;
  if (h->created_by_module == nullptr || strcmp(h->created_by_module, "plainrun") != 0)
    return report_failure(-1, "Flow direction file not created by plainrun", FUNCTION, 0);
  if (h->satellite_data == 1) return report_failure(422, data_name, FUNCTION, 0);
  if (!basin_text_is(h->description, "Flat-area-routed flow directions"))
    return report_failure(410, data_name, FUNCTION, 0);
  if (h->thematic != 1) return report_failure(419, data_name, FUNCTION, 0);
  if (!basin_text_is(h->data_units, "Cardinal directions"))
    return report_failure_format(-1, FUNCTION, 0, "File %s values are not in cardinal directions",
                                 data_name);
  if (h->attribute_table == nullptr || strcmp(h->attribute_table, "direction") != 0)
    return report_failure_format(
        -1, FUNCTION, 0, "File %s PostgreSQL attribute table not named direction", data_name);
  if (h->data_file_pathname == nullptr || strcmp(h->data_file_pathname, data_name) != 0)
    return basin_data_path_refused("Flow direction", open_flow_name, orig_flow_path,
                                   h->data_file_pathname, data_name, FUNCTION);
  if (h->data_type != 0) return report_failure(411, data_name, FUNCTION, 0);
  if (h->data_bytes_per_pixel != 1) return report_failure(414, data_name, FUNCTION, 0);
  // The largest value allowed by the module that last wrote the layer
  struct modifier {
    const char *module;
    double largest;
  };
  const modifier modifiers[] = {{"plainrun", 8}, {"gridmend", 8}, {"QUENDA", 18}};
  double largest = -1;
  for (const modifier &m : modifiers)
    if (h->last_modified_by_module != nullptr && strcmp(h->last_modified_by_module, m.module) == 0)
      largest = m.largest;
  if (largest < 0)
    return report_failure(-1, "Flow direction file not last modified by QUENDA", FUNCTION, 0);
  if (h->minimum_data_value < 0) return report_failure(430, data_name, FUNCTION, 0);
  if (h->maximum_data_value > largest) return report_failure(431, data_name, FUNCTION, 0);
  if (h->no_data_value != 255) return report_failure(420, data_name, FUNCTION, 0);
  if (!geometry_check(1, 0, h, nullptr, orig_flow_path)) return False;
  if (h->compressed &&
      (h->compression_file == nullptr || strcmp(h->compression_file, compression_name) != 0))
    return report_failure_format(
        -1, FUNCTION, 0, "File %s is an invalid KARVEL flow direction compression file pathname",
        compression_name);
  return True;
}

// Step 7: the RFC box within the flow, DEM and accumulation grids.
Boolean check_rfc_extents() {
  struct grid {
    raster_header *header;
    const char *suffix;  // the message's end
  };
  const grid grids[3] = {
      {&flow_header, nullptr}, {&dem_header, "DEM"}, {&accumulation_header, "accumulation layer"}};
  for (int g = 0; g < 3; ++g) {
    raster_header *h = grids[g].header;
    const int32_t values[4] = {y_to_row(rfc_min_lat, h), y_to_row(rfc_max_lat, h),
                               x_to_column(rfc_min_lon, h), x_to_column(rfc_max_lon, h)};
    for (int b = 0; b < 4; ++b) {
      const int32_t count = b < 2 ? h->number_of_rows : h->number_of_columns;
      int beyond = -1;
      if (values[b] < 0)
        beyond = 0;
      else if (values[b] > count - 1)
        beyond = 1;
      if (beyond < 0) continue;
      const int32_t id = 10 + 8 * g + 2 * b + beyond;
      if (grids[g].suffix == nullptr)
        return report_failure_format(
            -1, FUNCTION, id, "RFC extents of (%f,%f to %f, %f) not covered by %s", rfc_min_lon,
            rfc_min_lat, rfc_max_lon, rfc_max_lat, open_flow_name);
      return report_failure_format(
          -1, FUNCTION, id, "RFC extents of (%f,%f to %f, %f) not covered by %s", rfc_min_lon,
          rfc_min_lat, rfc_max_lon, rfc_max_lat, grids[g].suffix);
    }
  }
  return True;
}

// Step 8: each row's intervals inside the RFC polygon.
Boolean build_rfc_intervals() {
  int32_t count = 0;
  int32_t *pairs = nullptr;
  if (!object_intervals(INTERVALS_PREPARE, rfc_shared_objects, rfc_vertices, rfc_coordinates,
                        &flow_header, 0, &count, &pairs))
    return False;
  for (int32_t row = 0; row < flow_header.number_of_rows; ++row) {
    if (!object_intervals(INTERVALS_ROW, rfc_shared_objects, rfc_vertices, rfc_coordinates,
                          &flow_header, row, &count, &pairs)) {
      object_intervals(INTERVALS_RELEASE, rfc_shared_objects, rfc_vertices, rfc_coordinates,
                       &flow_header, row, &count, &pairs);
      return False;
    }
    if (count == 0) continue;
    int32_t *copy =
        static_cast<int32_t *>(malloc(sizeof(int32_t) * 2 * static_cast<size_t>(count)));
    if (copy == nullptr) {
      object_intervals(INTERVALS_RELEASE, rfc_shared_objects, rfc_vertices, rfc_coordinates,
                       &flow_header, row, &count, &pairs);
      return report_failure(300, "polygon intervals", FUNCTION, 0);
    }
    memcpy(copy, pairs, sizeof(int32_t) * 2 * static_cast<size_t>(count));
    rfc_intervalss[row] = copy;
    rfc_number_intervalss[row] = count;
  }
  object_intervals(INTERVALS_RELEASE, rfc_shared_objects, rfc_vertices, rfc_coordinates,
                   &flow_header, 0, &count, &pairs);
  return True;
}

}  // namespace

Boolean open_flow_layer(unsigned char option, const char *layer, char **header) {
  if (!basin_entry_checks(FUNCTION)) return False;
  basin_hint("Opening flow direction GIS layer ...");

  char *data_name = nullptr;
  char *compression_name = nullptr;
  char compression_copy[ORVEN_PATH_SIZE] = "";
  bool created_header = false;
  auto failed = [&]() {
    free_rfc_intervals();
    if (flow_header.data_file_desc >= 0) close_raster_file(&flow_header);
    free_raster_header(&flow_header);
    if (created_header) {
      unlink(flow_header_path);
      unlink(flow_data_path);
    }
    if (compression_copy[0] != '\0') unlink(compression_copy);
    free(data_name);
    free(compression_name);
    flow_data_path[0] = flow_header_path[0] = open_flow_name[0] = orig_flow_path[0] = '\0';
    ok_to_close_flow = 0;
    basin_flow_files_forget();
    return False;
  };

  // Step 1: the layer's name
  if (option == 1) {
    memset(open_flow_name, 0, sizeof open_flow_name);
    basin_copy(open_flow_name, sizeof open_flow_name, layer);
  }

  // Step 2: its header path
  char name[ORVEN_NAME_SIZE];
  basin_copy(name, sizeof name, open_flow_name);
  if (!get_GIS_file(name, orig_flow_path)) return failed();
  // A save that a killed process left half done is finished first
  if (!basin_finish_flow_save(name, orig_flow_path, FUNCTION)) return failed();

  // Step 3: its header, the identity of its files taken before they are read
  basin_flow_files_reading();
  init_raster_header(&flow_header);
  if (!basin_layer_file_there("Flow direction", name, orig_flow_path, FUNCTION)) return failed();
  if (!read_raster_header(orig_flow_path, &flow_header)) return failed();
  // The layer the session holds, by identity: a save writes over it alone
  if (!basin_layer_identity_take(&flow_layer_opened, name, orig_flow_path, false)) return failed();

  // Step 4: its data and compression files
  if (!file_name(1, orig_flow_path, &data_name)) return failed();
  if (!basin_layer_file_there("Flow direction", name, data_name, FUNCTION)) return failed();
  const bool compressed = flow_header.compressed != 0;
  if (compressed) {
    if (!file_name(2, orig_flow_path, &compression_name)) return failed();
    if (!basin_layer_file_there("Flow direction", name, compression_name, FUNCTION))
      return failed();
  }

  // Step 5: the checks
  if (!check_flow_header(data_name, compression_name)) return failed();

  // Step 6: the RFC row intervals, every row empty
  const size_t rows =
      static_cast<size_t>(flow_header.number_of_rows > 0 ? flow_header.number_of_rows : 1);
  rfc_intervalss = static_cast<int32_t **>(calloc(rows, sizeof(int32_t *)));
  if (rfc_intervalss == nullptr) {
    report_failure(300, "RFC polygon intervals", FUNCTION, 1);
    return failed();
  }
  rfc_number_intervalss = static_cast<int32_t *>(calloc(rows, sizeof(int32_t)));
  if (rfc_number_intervalss == nullptr) {
    report_failure(300, "RFC polygon intervals", FUNCTION, 2);
    return failed();
  }

  // Step 7: the RFC box on the three grids
  int64_t total = 0;
  for (int32_t i = 0; i < rfc_shared_objects; ++i) total += rfc_vertices[i];
  if (total > INT32_MAX ||
      !polygon_limits(static_cast<int32_t>(total), rfc_coordinates, &rfc_min_lon, &rfc_max_lon,
                      &rfc_min_lat, &rfc_max_lat)) {
    report_failure(-1, "Unable to calculate RFC limits. Bad vector file.", FUNCTION, 0);
    return failed();
  }
  if (!check_rfc_extents()) return failed();

  // Step 8: the RFC's row intervals on the flow grid
  if (!build_rfc_intervals()) return failed();

  if (option == 0) {
    // Step 9: the layer itself, for reading
    basin_copy(flow_data_path, sizeof flow_data_path, data_name);
    basin_copy(flow_header_path, sizeof flow_header_path, orig_flow_path);
    if (!open_raster_file(RASTER_OPEN_READ, &flow_header)) return failed();
  } else {
    // Step 10: a working copy
    char model[ORVEN_PATH_SIZE];
    if (!basin_work_model_path(data_name, model, FUNCTION)) return failed();
    created_header = true;  // from here the working files are ours to remove
    // The failure above names a working file only: say whose and what is left
    auto copy_failed = [&]() {
      basin_work_copy_failed("Flow direction", open_flow_name, orig_flow_path, model, FUNCTION);
      return failed();
    };
    if (!basin_work_file(model, flow_data_path)) return copy_failed();
    if (compressed && !basin_work_file(model, compression_copy)) return copy_failed();
    raster_header *h = &flow_header;
    if (!basin_set_text(&h->last_modified_by_module, "QUENDA")) {
      report_failure(300, "last modified by module", FUNCTION, 0);
      return copy_failed();
    }
    basin_set_text(&h->last_modified_by_module_comment, nullptr);
    if (!basin_set_text(&h->data_file_pathname, flow_data_path)) {
      report_failure(300, "data file pathname", FUNCTION, 0);
      return copy_failed();
    }
    h->minimum_data_value = 0;
    h->maximum_data_value = 18;
    h->histogram = 0;
    basin_set_text(&h->histogram_file, nullptr);
    h->compressed = 0;
    basin_set_text(&h->compression_file, nullptr);
    if (!basin_work_file(model, flow_header_path)) return copy_failed();
    if (!write_raster_header(flow_header_path, h)) return copy_failed();
    if (!orven_cp(data_name, flow_data_path)) return copy_failed();
    if (compressed) {
      if (!orven_cp(compression_name, compression_copy)) return copy_failed();
      h->compressed = 1;
      if (!basin_set_text(&h->compression_file, compression_copy)) {
        report_failure(300, "compression file pathname", FUNCTION, 0);
        return copy_failed();
      }
    }
    if (!write_raster_header(flow_header_path, h)) return copy_failed();
    if (!uncompress_raster_file(flow_header_path, h)) return copy_failed();
    if (!open_raster_file(RASTER_OPEN_UPDATE, h)) return copy_failed();
  }

  // Step 11: the layer open
  basin_flow_files_read();
  free(data_name);
  free(compression_name);
  flow_read_only = option == 0;
  if (header != nullptr) *header = flow_header_path;
  ok_to_close_flow = 1;
  basin_hint("Flow direction GIS layer opened ...");
  return True;
}

Boolean close_flow_layer(unsigned char option) {
  if (!basin_entry_checks(CLOSE_FUNCTION)) return False;
  if (ok_to_close_flow == 0) return True;
  basin_hint("Closing flow direction GIS layer ...");
  outline_nca_forget();

  // Steps 1 and 2: the intervals and the raster
  free_rfc_intervals();
  release_cells();  // the delineations' maps are sized by this grid
  Boolean ok = True;
  if (flow_header.data_file_desc >= 0 && !close_raster_file(&flow_header)) ok = False;
  free_raster_header(&flow_header);

  // Step 3: a working copy's files; never the layer's own
  if (option != 0 && !flow_read_only) {
    if (!basin_remove_work_file(flow_header_path, CLOSE_FUNCTION)) ok = False;
    if (!basin_remove_work_file(flow_data_path, CLOSE_FUNCTION)) ok = False;
  }

  // Step 4: the layer's state reset
  flow_changes_not_saved = 0;
  ok_to_close_flow = 0;
  flow_data_path[0] = flow_header_path[0] = orig_flow_path[0] = '\0';
  flow_read_only = false;
  basin_flow_files_forget();
  if (!ok) return False;
  if (option == 1) open_flow_name[0] = '\0';
  fatal_error = 0;
  basin_hint("Flow direction GIS layer closed ...");
  return True;
}
