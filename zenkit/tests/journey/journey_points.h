// Where the journey delineates on the demonstration region, from the
// region's own generator: the main river's outlet (the outer basin), the
// head of its largest tributary (nested in it, by mouse too), the next
// tributary (typed), and the square whose outer-basin cells the boundary
// edit gives to the nested basin.  Also the cells upstream of an outlet on
// the region's flow directions, the journey's own reckoning of a basin.
#ifndef ORVEN_JOURNEY_POINTS_H
#define ORVEN_JOURNEY_POINTS_H

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_region.h"

namespace journey {

struct outlet {
  std::string name, ch5_id;
  int32_t row = 0, column = 0;
  double longitude = 0, latitude = 0;
};

struct points {
  outlet outer, nested, typed;
  // The edit's square, a closed ring of x, y pairs, and its cells' rows
  // and columns (inclusive).
  std::vector<double> edit_ring;
  int32_t edit_first_row = 0, edit_last_row = 0, edit_first_column = 0, edit_last_column = 0;
};

// The edit's square reaches this many cells from the nested basin's outlet.
const int32_t EDIT_REACH = 3;

// The cells (row * columns + column) that drain through `cell`, itself
// included: one pass down each cell's path, each path's cells marked once.
inline std::vector<bool> upstream_of(const demo_terrain &terrain, int64_t cell) {
  const demo_grid &g = terrain.grid;
  static const int DR[] = {0, -1, -1, 0, 1, 1, 1, 0, -1}, DC[] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
  // 0 unknown, 1 drains through `cell`, 2 does not, 3 on the path being followed.
  std::vector<uint8_t> state(static_cast<size_t>(g.cells()), 0);
  state[static_cast<size_t>(cell)] = 1;
  std::vector<int64_t> path;
  for (int64_t start = 0; start < g.cells(); ++start) {
    path.clear();
    int64_t at = start;
    uint8_t found = 2;
    while (true) {
      if (state[static_cast<size_t>(at)] != 0) {
        // 3: a cell of this very path, a loop, which drains nowhere.
        found = state[static_cast<size_t>(at)] == 1 ? 1 : 2;
        break;
      }
      path.push_back(at);
      state[static_cast<size_t>(at)] = 3;
      const int code = terrain.flow[static_cast<size_t>(at)] % 10;
      if (code < 1 || code > 8) break;
      const int32_t r = static_cast<int32_t>(at / g.columns) + DR[code];
      const int32_t c = static_cast<int32_t>(at % g.columns) + DC[code];
      if (r < 0 || c < 0 || r >= g.rows || c >= g.columns) break;
      at = g.index(r, c);
    }
    for (int64_t i : path) state[static_cast<size_t>(i)] = found;
  }
  std::vector<bool> inside(state.size());
  for (size_t i = 0; i < state.size(); ++i) inside[i] = state[i] == 1;
  return inside;
}

inline outlet outlet_at(const demo_outlet &o, const std::string &name, const std::string &ch5_id) {
  outlet chosen;
  chosen.name = name;
  chosen.ch5_id = ch5_id;
  chosen.row = o.row;
  chosen.column = o.column;
  chosen.longitude = DEMO_REGION_GRID.x(o.column);
  chosen.latitude = DEMO_REGION_GRID.y(o.row);
  return chosen;
}

inline points choose_points(demo_terrain *terrain_out = nullptr) {
  demo_terrain terrain;
  demo_terrain_make(DEMO_REGION_GRID, DEMO_REGION_SEED, &terrain);
  const std::vector<demo_reach> reaches = demo_rivers_trace(terrain, DEMO_RIVER_THRESHOLD_KM2);
  const std::vector<demo_outlet> outlets = demo_outlets_choose(terrain, reaches);
  points p;
  if (outlets.size() < 3) return p;
  p.outer = outlet_at(outlets.back(), "JMAIN", "JM001");
  p.nested = outlet_at(outlets[0], "JTRIB", "JT001");
  p.typed = outlet_at(outlets[1], "JTYPE", "JY001");
  // The square: around a cell of the nested basin's edge beside the outer
  // basin, well away from every outlet (an edit that reaches one is
  // refused).
  const demo_grid &g = terrain.grid;
  const std::vector<bool> nested = upstream_of(terrain, g.index(p.nested.row, p.nested.column));
  const std::vector<bool> typed = upstream_of(terrain, g.index(p.typed.row, p.typed.column));
  const std::vector<bool> outer = upstream_of(terrain, g.index(p.outer.row, p.outer.column));
  auto far_from = [&](int32_t r, int32_t c, const outlet &o) {
    return std::abs(r - o.row) > 4 * EDIT_REACH || std::abs(c - o.column) > 4 * EDIT_REACH;
  };
  int32_t best_row = -1, best_column = -1;
  for (int32_t r = EDIT_REACH + 1; r < g.rows - EDIT_REACH - 1 && best_row < 0; ++r)
    for (int32_t c = EDIT_REACH + 1; c < g.columns - EDIT_REACH - 1 && best_row < 0; ++c) {
      if (!nested[static_cast<size_t>(g.index(r, c))] || !far_from(r, c, p.nested) ||
          !far_from(r, c, p.typed) || !far_from(r, c, p.outer))
        continue;
      // Half the square's cells of the outer basin alone, half nested.
      int outer_only = 0, inside = 0;
      for (int32_t dr = -EDIT_REACH; dr <= EDIT_REACH; ++dr)
        for (int32_t dc = -EDIT_REACH; dc <= EDIT_REACH; ++dc) {
          const size_t k = static_cast<size_t>(g.index(r + dr, c + dc));
          if (nested[k]) ++inside;
          if (outer[k] && !nested[k] && !typed[k]) ++outer_only;
        }
      const int cells = (2 * EDIT_REACH + 1) * (2 * EDIT_REACH + 1);
      if (outer_only + inside == cells && outer_only >= cells / 3 && inside >= cells / 3) {
        best_row = r;
        best_column = c;
      }
    }
  if (best_row < 0) return p;
  const double half = (EDIT_REACH + 0.4) * g.resolution;
  const double w = g.x(best_column) - half, e = g.x(best_column) + half;
  const double n = g.y(best_row) + half, s = g.y(best_row) - half;
  p.edit_ring = {w, n, e, n, e, s, w, s, w, n};
  p.edit_first_row = best_row - EDIT_REACH;
  p.edit_last_row = best_row + EDIT_REACH;
  p.edit_first_column = best_column - EDIT_REACH;
  p.edit_last_column = best_column + EDIT_REACH;
  if (terrain_out != nullptr) *terrain_out = std::move(terrain);
  return p;
}

}  // namespace journey

#endif
