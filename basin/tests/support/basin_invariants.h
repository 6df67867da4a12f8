// What every basin layer must hold after any operation, checked on the
// open working layers from first principles rather than from the engine:
// each basin's pixels join its discharge cell (through its own pixels, and
// its rain-on-reservoir partner's, and their eight neighbours) and lie
// inside its outline, and each downstream link is the one the link rule
// gives on the pixels as they stand.
#ifndef ORVEN_BASIN_INVARIANTS_H
#define ORVEN_BASIN_INVARIANTS_H

#include "basin_world.h"

#include <map>
#include <string>
#include <vector>

namespace basin_test {

// The working basin raster's pixels, row after row (0 for no data).
std::vector<int32_t> basin_pixels(const world_grid &grid);
// The first ring of every live outline of the working vector layer, by
// basin.
std::map<uint32_t, std::vector<double>> live_outline_rings();
// Whether the centre of cell (r, c) lies inside the ring (crossings of the
// row's centre line to its east).
bool ring_holds(const world_grid &grid, const std::vector<double> &ring, int32_t r, int32_t c);
// The flow code of cell (r, c) of a text table (-1 for "n").
int flow_code_at(const std::vector<std::string> &flow, int32_t r, int32_t c);
// The link rule: the basin that the water flowing into cell (r, c) from
// basin `from` (with its partner, 0 none) enters is the basin holding that
// pixel, contributing or not; from a non-contributing pixel the water is
// followed over that basin's non-contributing pixels, and when it leaves
// them into no basin, off the grid or back into `from`, none (0).  None
// too for a pixel without basin or off the grid.
int32_t basin_entered(const world_grid &grid, const std::vector<int32_t> &cells,
                      const std::vector<std::string> &flow, int32_t r, int32_t c, int32_t from,
                      int32_t partner);
// The pixels that do not join their basin's discharge cell or lie outside
// its outline, and basins without a pixel or an outline: their number,
// each reported as a test failure.
int pixels_apart(const world_grid &grid, const std::string &after);
// The downstream links that differ from the rule's: a basin holding a
// reservoir basin drains into it; any other basin into the basin its
// outlet's water enters (a reservoir basin entered counts as its holder,
// either may be named); an outlet on a non-contributing code is passed
// over.  Their number, each reported as a test failure.
int links_off_rule(const world_grid &grid, const std::vector<std::string> &flow,
                   const std::string &after);

}  // namespace basin_test

#endif
