// Literal transcriptions of delineation steps whose library versions take a
// faster way to the same result, for the differential tests: each works on
// the same working layers and state as the library's step.
#ifndef ORVEN_LITERAL_DELINEATION_H
#define ORVEN_LITERAL_DELINEATION_H

#include "delineate_internal.h"

namespace basin_test {

// The labelling by repeated row sweeps over a window that follows the last
// sweep's new labels (delineate_basin_08's arguments and results).
Boolean literal_delineate_basin_08(basin_info *basin1, char ror_basin, char include_nca,
                                   uint32_t basin_id, uint32_t ror_basin_id, int32_t ror_elevation,
                                   char ndv, uint32_t original_id);

// The pixel work of delineate_basin_09 once the table has found a hand-edited
// basin near: whole-box passes flood the outside, and each enclosed cell is
// traced with a memory of its last 100 cells; a trace ends at another
// basin's non-contributing pixel, as the engine's does.
Boolean literal_enclosed_pixels(char ror_basin, char include_nca, uint32_t basin_id,
                                uint32_t ror_basin_id);

// delineate_basin_15 with its bounding-box sweeps for the connected part.
Boolean literal_cut_off_pixels(char ror_basin, uint32_t parent_basin_id, uint32_t ror_basin_id,
                               uint32_t basin_id, int32_t start_column, int32_t stop_column,
                               int32_t start_row, int32_t stop_row, double discharge_lng,
                               double discharge_lat);

}  // namespace basin_test

#endif
