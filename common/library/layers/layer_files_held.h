// The files of a layer that another catalogued layer holds too: a file that
// another layer's header (or a basin layer's companion raster header) names,
// or that is such a header itself, whatever its name and wherever that
// header lies.  Every operation that moves, writes, renames onto or deletes
// a file asks here, for all of them at once, before its first change: a
// removal keeps such a file with a note; a rename, a compression and an
// expansion refuse by name before they change anything.
#ifndef ORVEN_LAYER_FILES_HELD_H
#define ORVEN_LAYER_FILES_HELD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common_external.h"

namespace layer_files {

// A file that an operation would move, write, rename onto or delete, as
// the operation names it (NULL, empty and "Not applicable" name nothing,
// and a file that is not there is nobody's).
struct use {
  const char *path;
};

// A file of `uses` that another layer holds.
struct held {
  size_t index;       // into the uses
  std::string layer;  // the layer that holds it
  bool header;        // the file is that layer's header
};

// The files of `uses` that catalogued layers other than `product_id` hold,
// whatever their names and wherever those layers' headers lie, in *found
// in the order of `uses`.  Every other layer's header is read once; nothing
// is read when none of the files is there.  Headers that cannot be read are
// passed over quietly: they name nothing that can be known.  0 after a
// report when the catalogue cannot be read.
Boolean held_by_other_layers(int32_t product_id, const std::vector<use> &uses,
                             std::vector<held> *found, const char *function);

// The refusal of an operation (`undone` says what is not done: "renamed",
// "compressed", "uncompressed") when a file of `uses` is held: reported
// (function, step 0) naming the file and the layer, 0.  1 when none is.
Boolean refuse_held(const std::vector<use> &uses, const std::vector<held> &found,
                    const char *undone, const char *function);

// A raster header, a vector header and a basin layer's companion raster
// header, initialised and freed with the scope: what removal and the guard
// read a layer's headers into.
struct layer_headers {
  raster_header r;
  vector_header v;
  raster_header companion;
  layer_headers();
  ~layer_headers();
  layer_headers(const layer_headers &) = delete;
  layer_headers &operator=(const layer_headers &) = delete;
};

}  // namespace layer_files

#endif
