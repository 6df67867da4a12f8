// The compress and uncompress workers of the layer dialogs and of the batch
// options "-compress" and "-uncompress": a raster layer's data file is
// run-length compressed or expanded and its header rewritten; other layers
// are left as they are.
#include "KARVEL_systems.h"

#include <strings.h>

#include <cstring>

namespace {

// compress 1: compress_raster_file; 0: uncompress_raster_file.
Boolean compress_worker(const char *function, bool compress, const char *layer_name,
                        unsigned char *raster) {
  *raster = 0;
  // Step 1: the name
  if (layer_name == nullptr) return report_failure(-1, "Layer name is expected", function, 0);
  if (strlen(layer_name) > ORVEN_NAME_SIZE - 1) return report_failure(302, layer_name, function, 0);
  char layer[ORVEN_NAME_SIZE];
  memcpy(layer, layer_name, strlen(layer_name) + 1);
  // Two runs on one raster would switch its files under each other: the
  // second waits, then finds the layer as the first left it.
  layer_change_lock lock;
  if (!lock.take(function, layer)) return False;

  // Step 2: its type; none for a layer that is not in the catalogue as valid
  char type[ORVEN_NAME_SIZE] = "";
  if (!get_layer_type(layer, type)) return False;
  if (type[0] == '\0')
    return report_failure_format(-1, function, 0, "Layer %s does not exist", layer);

  // Steps 3 and 4: rasters only
  if (strcasecmp(type, "raster") != 0 && strcasecmp(type, "raster tile") != 0) return True;
  char header_path[ORVEN_PATH_SIZE] = "";
  if (!get_GIS_file(layer, header_path)) return False;
  raster_header header;
  init_raster_header(&header);
  // A file that another layer holds (a hand-edited header naming its data
  // or compression file, or its header) is never rewritten or deleted.
  Boolean done =
      read_raster_header(header_path, &header) &&
      raster_switch_leaves_other_layers(layer, header_path, &header, compress, function) &&
      (compress ? compress_raster_file(header_path, &header)
                : uncompress_raster_file(header_path, &header));
  // Step 5: the header is freed on every way out
  free_raster_header(&header);
  if (!done) return False;
  *raster = 1;
  report_failure_format(
      0, nullptr, 0,
      compress ? "GIS raster layer \"%s\" compressed" : "GIS raster layer \"%s\" uncompressed",
      layer);
  return True;
}

}  // namespace

Boolean KARVEL_systems_08_05(const char *layer, unsigned char *raster) {
  static const char FUNCTION[] = "KARVEL_systems_08_05";
  return compress_worker(FUNCTION, true, layer, raster);
}

Boolean KARVEL_systems_09_05(const char *layer, unsigned char *raster) {
  static const char FUNCTION[] = "KARVEL_systems_09_05";
  return compress_worker(FUNCTION, false, layer, raster);
}
