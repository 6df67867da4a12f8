// Memory for whole grids.  On the virtual machines the hydrologists' work
// runs on, the kernel's fault for every small page of a fresh grid can cost
// more than all the work done on it; a grid in large pages takes one fault
// where there were five hundred.
#include "hydrograph_internal.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

// Grids smaller than a few large pages gain nothing from them.
const size_t kLargePage = size_t(2) << 20;
const size_t kLargeGrid = 4 * kLargePage;

}  // namespace

void *allocate_grid_bytes(size_t bytes) {
  if (bytes < kLargeGrid) return malloc(bytes > 0 ? bytes : 1);
  void *block = nullptr;
  if (posix_memalign(&block, kLargePage, bytes) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  // Only a hint: where the system has no large pages the grid stays in small
  // ones.
  madvise(block, bytes, MADV_HUGEPAGE);
#endif
  return block;
}

void *map_scratch_grid(size_t bytes) {
  void *block = mmap(nullptr, bytes > 0 ? bytes : 1, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (bytes >= kLargeGrid) madvise(block, bytes, MADV_HUGEPAGE);
#endif
  return block;
}

void unmap_scratch_grid(void *block, size_t bytes) {
  if (block != nullptr) munmap(block, bytes > 0 ? bytes : 1);
}
