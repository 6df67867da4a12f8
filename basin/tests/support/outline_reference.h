// A plain outline tracer written straight from the walking rules, for
// differential tests of the engine's tracer: a bounded walk that goes round
// every pixel touching the ring at a corner and compares corners in
// coordinates within 1e-10.  Only small maps.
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
