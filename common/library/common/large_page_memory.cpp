// Memory for whole grids and cell maps.  On the virtual machines the
// hydrologists' work runs on, the kernel's fault for every small page of a
// fresh grid can cost more than all the work done on it: the maps of a
// national basin (10^8 cells) took seconds to fault in small pages.  A grid
// in large pages takes one fault where there were five hundred.
#include "common_system.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

// Only a hint: where the system has no large pages the block stays in small
// ones.
void ask_for_large_pages(void *block, size_t bytes) {
#ifdef MADV_HUGEPAGE
  madvise(block, bytes, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace

void *allocate_large_pages(size_t bytes) {
  if (bytes < LARGE_GRID_BYTES) return malloc(bytes > 0 ? bytes : 1);
  void *block = nullptr;
  if (posix_memalign(&block, LARGE_PAGE_BYTES, bytes) != 0) return nullptr;
  ask_for_large_pages(block, bytes);
  return block;
}

void *map_large_pages(size_t bytes) {
  if (bytes == 0) bytes = 1;
  void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // A block smaller than one large page cannot hold one.
  if (bytes >= LARGE_PAGE_BYTES) ask_for_large_pages(block, bytes);
  return block;
}

void unmap_large_pages(void *block, size_t bytes) {
  if (block != nullptr) munmap(block, bytes > 0 ? bytes : 1);
}
