// The places of the region: the forecast centre's boundary, the two states
// and the discharge points of the basin layer, all derived from the grid and
// the generated network so that they fit whatever the seed made.
#include "demo_region.h"

#include <algorithm>
#include <cstdlib>

#include "delineate_internal.h"

const char *const DEMO_STATE_NAMES[2] = {"Norland", "Sudland"};

namespace {

// Cells between the grid's edge and the forecast centre's boundary.
const int32_t RFC_MARGIN = 6;

// A point of the boundary at (row, column) in cell units from the grid's
// north-west corner.
void corner(const demo_grid &grid, double row, double column, std::vector<double> *ring) {
  ring->push_back(grid.west + column * grid.resolution);
  ring->push_back(grid.north - row * grid.resolution);
}

// Whether following the flow from `from` passes through `to`.
bool drains_through(const demo_terrain &t, int64_t from, int64_t to) {
  const demo_grid &g = t.grid;
  for (int64_t i = from, steps = 0; i >= 0 && steps < g.cells(); ++steps) {
    if (i == to) return true;
    int32_t dr = 0, dc = 0;
    if (!flow_step(t.flow[static_cast<size_t>(i)], &dr, &dc)) return false;
    const int32_t r = static_cast<int32_t>(i / g.columns) + dr;
    const int32_t c = static_cast<int32_t>(i % g.columns) + dc;
    if (r < 0 || c < 0 || r >= g.rows || c >= g.columns) return false;
    i = g.index(r, c);
  }
  return false;
}

}  // namespace

std::vector<double> demo_rfc_ring(const demo_grid &grid) {
  // An irregular boundary, clockwise from the north-west, RFC_MARGIN cells
  // inside the grid at its nearest.
  const double m = RFC_MARGIN, rows = grid.rows, cols = grid.columns;
  const double points[][2] = {{m + 10, m},
                              {m, m + 40},
                              {m + 6, cols * 0.45},
                              {m, cols - m - 30},
                              {m + 25, cols - m},
                              {rows * 0.55, cols - m - 8},
                              {rows - m, cols - m - 20},
                              {rows - m, m + 35},
                              {rows * 0.6, m + 4},
                              {m + 10, m}};
  std::vector<double> ring;
  for (const auto &p : points) corner(grid, p[0], p[1], &ring);
  return ring;
}

std::vector<std::vector<double>> demo_state_rings(const demo_grid &grid) {
  // The border runs west to east across the middle, bending south.
  const double rows = grid.rows, cols = grid.columns;
  const double border[][2] = {
      {rows * 0.40, 0}, {rows * 0.42, cols * 0.35}, {rows * 0.50, cols * 0.7}, {rows * 0.47, cols}};
  std::vector<double> north, south;
  corner(grid, 0, 0, &north);
  corner(grid, 0, cols, &north);
  for (int k = 3; k >= 0; --k) corner(grid, border[k][0], border[k][1], &north);
  corner(grid, 0, 0, &north);
  for (int k = 0; k < 4; ++k) corner(grid, border[k][0], border[k][1], &south);
  corner(grid, rows, cols, &south);
  corner(grid, rows, 0, &south);
  corner(grid, border[0][0], border[0][1], &south);
  return {north, south};
}

std::vector<demo_outlet> demo_outlets_choose(const demo_terrain &terrain,
                                             const std::vector<demo_reach> &reaches) {
  const demo_grid &g = terrain.grid;
  // The main river where it is biggest, well inside the boundary.
  const int32_t inside = RFC_MARGIN + 6;
  int64_t main = -1;
  for (const demo_reach &reach : reaches)
    for (int64_t i : reach.cells) {
      const int32_t r = static_cast<int32_t>(i / g.columns),
                    c = static_cast<int32_t>(i % g.columns);
      if (r < inside || c < inside + 35 || r > g.rows - 1 - inside ||
          c > g.columns - 1 - inside - 20)
        continue;
      if (main < 0 || terrain.accumulation[static_cast<size_t>(i)] >
                          terrain.accumulation[static_cast<size_t>(main)])
        main = i;
    }
  if (main < 0) return {};

  // Two headwater basins: the ends of the largest reaches above it that
  // drain less than half of it, neither through the other, their outlets
  // apart (not the two arms of one confluence).
  const double cap = terrain.accumulation[static_cast<size_t>(main)] * 0.5;
  std::vector<int64_t> ends;
  for (const demo_reach &reach : reaches) {
    const int64_t end = reach.cells.back();
    if (terrain.accumulation[static_cast<size_t>(end)] < cap && drains_through(terrain, end, main))
      ends.push_back(end);
  }
  std::stable_sort(ends.begin(), ends.end(), [&](int64_t a, int64_t b) {
    return terrain.accumulation[static_cast<size_t>(a)] >
           terrain.accumulation[static_cast<size_t>(b)];
  });
  std::vector<int64_t> heads;
  for (int64_t end : ends) {
    bool apart = true;
    for (int64_t head : heads) {
      const int32_t rows = static_cast<int32_t>(std::abs(end / g.columns - head / g.columns));
      const int32_t columns = static_cast<int32_t>(std::abs(end % g.columns - head % g.columns));
      if (std::max(rows, columns) < 20 || drains_through(terrain, end, head) ||
          drains_through(terrain, head, end))
        apart = false;
    }
    if (apart) heads.push_back(end);
    if (heads.size() == 2) break;
  }

  std::vector<demo_outlet> outlets;
  const char *const names[3][2] = {{"DMOU1", "DMU1"}, {"DMOU2", "DMU2"}, {"DMOL1", "DML1"}};
  for (size_t k = 0; k < heads.size(); ++k)
    outlets.push_back({static_cast<int32_t>(heads[k] / g.columns),
                       static_cast<int32_t>(heads[k] % g.columns), names[k][0], names[k][1]});
  outlets.push_back({static_cast<int32_t>(main / g.columns), static_cast<int32_t>(main % g.columns),
                     names[2][0], names[2][1]});
  return outlets;
}
