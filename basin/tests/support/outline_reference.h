// A plain outline tracer written straight from the walking rules, for
// differential tests of the engine's tracer: it scans the ring for recorded
// corners and walks every trial walk in full, in coordinates compared within
// 1e-10.  Slow on purpose; only small maps.
#ifndef ORVEN_OUTLINE_REFERENCE_H
#define ORVEN_OUTLINE_REFERENCE_H

#include "delineate_internal.h"

namespace basin_test {

// The same contract as outline_walk, without its reports: false when the
// start search finds no cell or a walk runs longer than the map allows.
bool reference_outline_walk(const outline_window &window, int32_t discharge_column,
                            int32_t discharge_row, int code, outline_ring *ring);

}  // namespace basin_test

#endif
