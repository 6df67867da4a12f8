// Flow-direction codes and the grid steps they stand for: one definition for
// the delineation, the hydrograph preparation and the map programs.
//
// A code names the neighbour a cell drains into, 1 north and clockwise to 8
// north-west (rows count southward, columns eastward, so north is a row step
// of -1); 0 is a cell without outflow.  A cell of a non-contributing area
// keeps its code with NON_CONTRIBUTING_OFFSET added (11 to 18, 10 without
// outflow), so the mark never loses the direction: taking the offset off
// gives it back.  The tables are indexed by the direction 1 to 8; index 0
// steps nowhere and has no opposite.  A neighbour lying in direction d of a
// cell drains into that cell when its direction is FLOW_OPPOSITE[d], the one
// four steps round.
#ifndef ORVEN_COMMON_FLOW_DIRECTIONS_H
#define ORVEN_COMMON_FLOW_DIRECTIONS_H

#include <cstdint>

inline constexpr int32_t FLOW_ROW_STEP[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};
inline constexpr int32_t FLOW_COLUMN_STEP[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr int32_t FLOW_OPPOSITE[9] = {0, 5, 6, 7, 8, 1, 2, 3, 4};
inline constexpr int32_t NON_CONTRIBUTING_OFFSET = 10;

#endif
