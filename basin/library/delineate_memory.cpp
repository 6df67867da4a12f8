// Memory for the large cell maps of a delineation.  On the virtual machines
// the hydrologists' work runs on, the kernel's fault for every small page of
// a fresh map costs more than all the work done on it: the maps of a
// national basin (10^8 cells) took seconds to fault in small pages, and a
// fresh map in large pages still costs its zeroing.  So the maps (the
// labelling's, the outline's, the smoothing's, one after the other) live in
// one block of large pages that stays mapped from call to call, and from
// one basin layer to the next, until the flow layer closes: a new basin
// layer on the same grid, as each delineation in a fresh layer does, would
// otherwise fault in the whole block again (a second and more for a
// national basin).
#include "delineate_internal.h"

#include <algorithm>

namespace {

struct kept_block {
  void *block = nullptr;
  size_t capacity = 0;
  bool taken = false;
} kept;

}  // namespace

void *take_cells(size_t bytes, bool *kept_one) {
  if (bytes == 0) bytes = 1;
  *kept_one = false;
  // A second map while the block is in use gets memory of its own
  if (kept.taken) return map_large_pages(bytes);
  if (kept.capacity < bytes) {
    release_cells();
    // Room at once for the largest map of a delineation on the open raster
    // (the shared window: two bytes a cell and a bit for its sign, and a
    // border of two), so that the maps after the labelling's reuse the pages
    // it touched instead of faulting in a new block; pages never touched
    // take no memory.
    const raster_header *raster = &basin_raster_header;
    size_t room = bytes;
    if (raster->number_of_rows > 0 && raster->number_of_columns > 0)
      room = std::max(room, static_cast<size_t>(shared_window_bytes(
                                (static_cast<int64_t>(raster->number_of_rows) + 4) *
                                (static_cast<int64_t>(raster->number_of_columns) + 4))));
    for (size_t wanted : {room, bytes}) {
      const size_t capacity = (wanted + LARGE_PAGE_BYTES - 1) / LARGE_PAGE_BYTES * LARGE_PAGE_BYTES;
      kept.block = map_large_pages(capacity);
      if (kept.block == nullptr) continue;
      kept.capacity = capacity;
      break;
    }
    if (kept.block == nullptr) return nullptr;
  }
  kept.taken = true;
  *kept_one = true;
  return kept.block;
}

void give_back_cells(void *block, size_t bytes, bool kept_one) {
  if (block == nullptr) return;
  if (kept_one)
    kept.taken = false;
  else
    unmap_large_pages(block, bytes);
}

void release_cells() {
  if (kept.taken) return;
  unmap_large_pages(kept.block, kept.capacity);
  kept = kept_block();
}
