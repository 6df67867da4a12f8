// The river network of the region: the cells that drain at least a threshold
// area, cut into reaches at channel heads and confluences, with the lengths
// the river attribute table keeps (summed drainage length, distance to the
// terminus) and Strahler orders.
#include "demo_region.h"

#include <algorithm>

#include "delineate_internal.h"

const double DEMO_RIVER_THRESHOLD_KM2 = 40.0;

namespace {

// The downstream cell of a cell, -1 off the grid.
int64_t below(const demo_terrain &t, int64_t i) {
  const demo_grid &g = t.grid;
  int32_t dr = 0, dc = 0;
  if (!flow_step(t.flow[static_cast<size_t>(i)], &dr, &dc)) return -1;
  const int32_t r = static_cast<int32_t>(i / g.columns) + dr;
  const int32_t c = static_cast<int32_t>(i % g.columns) + dc;
  if (r < 0 || c < 0 || r >= g.rows || c >= g.columns) return -1;
  return g.index(r, c);
}

void append_point(const demo_grid &g, int64_t i, std::vector<double> *line) {
  line->push_back(g.x(static_cast<int32_t>(i % g.columns)));
  line->push_back(g.y(static_cast<int32_t>(i / g.columns)));
}

}  // namespace

std::vector<demo_reach> demo_rivers_trace(const demo_terrain &terrain, double threshold_km2) {
  const demo_grid &g = terrain.grid;
  const int64_t n = g.cells();
  auto channel = [&](int64_t i) {
    return i >= 0 && terrain.accumulation[static_cast<size_t>(i)] >= threshold_km2;
  };

  // Channel cells draining into each channel cell: 0 a head, 2 or more a
  // confluence; either starts a reach.
  std::vector<uint8_t> inflows(static_cast<size_t>(n), 0);
  for (int64_t i = 0; i < n; ++i)
    if (channel(i)) {
      const int64_t d = below(terrain, i);
      if (d >= 0) ++inflows[static_cast<size_t>(d)];
    }
  std::vector<int32_t> reach_of_start(static_cast<size_t>(n), 0);
  std::vector<demo_reach> reaches;
  // Starts by growing accumulation (then by cell): accumulation only grows
  // downstream, so a reach comes before the reach it joins.
  std::vector<int64_t> starts;
  for (int64_t i = 0; i < n; ++i)
    if (channel(i) && inflows[static_cast<size_t>(i)] != 1) starts.push_back(i);
  std::stable_sort(starts.begin(), starts.end(), [&](int64_t a, int64_t b) {
    return terrain.accumulation[static_cast<size_t>(a)] <
           terrain.accumulation[static_cast<size_t>(b)];
  });
  for (int64_t start : starts) {
    demo_reach reach;
    reach.id = static_cast<int32_t>(reaches.size()) + 1;
    reach.downstream_id = 0;
    reach.order = 1;
    reach_of_start[static_cast<size_t>(start)] = reach.id;
    int64_t i = start;
    while (true) {
      reach.cells.push_back(i);
      append_point(g, i, &reach.line);
      const int64_t d = below(terrain, i);
      if (d < 0) break;
      if (inflows[static_cast<size_t>(d)] != 1) {
        append_point(g, d, &reach.line);  // the line meets the reach it joins
        break;
      }
      i = d;
    }
    // A single-cell reach leaving the grid still needs two vertices.
    if (reach.line.size() < 4) {
      const double half = g.resolution / 2;
      reach.line.push_back(reach.line[0] + half);
      reach.line.push_back(reach.line[1] - half);
    }
    line_length(static_cast<int32_t>(reach.line.size() / 2), reach.line.data(),
                GC_DISTANCE_ELLIPSOIDAL, &reach.length_km);
    reach.length_km /= 1000;
    reach.sum_drain_length_km = 0;
    reach.terminus_km = 0;
    reaches.push_back(reach);
  }

  // Links: the reach whose first cell the last step reached.  The joining
  // reach comes later in the list, so one pass upstream-first adds lengths
  // and orders.
  for (demo_reach &reach : reaches) {
    const int64_t d = below(terrain, reach.cells.back());
    if (d >= 0) reach.downstream_id = reach_of_start[static_cast<size_t>(d)];
  }
  std::vector<int32_t> top_order(reaches.size() + 1, 0), top_count(reaches.size() + 1, 0);
  for (demo_reach &reach : reaches) {
    reach.sum_drain_length_km += reach.length_km;
    if (top_count[static_cast<size_t>(reach.id)] == 1)
      reach.order = top_order[static_cast<size_t>(reach.id)];
    if (top_count[static_cast<size_t>(reach.id)] > 1)
      reach.order = top_order[static_cast<size_t>(reach.id)] + 1;
    if (reach.downstream_id == 0) continue;
    demo_reach &next = reaches[static_cast<size_t>(reach.downstream_id - 1)];
    next.sum_drain_length_km += reach.sum_drain_length_km;
    const size_t k = static_cast<size_t>(next.id);
    if (reach.order > top_order[k]) {
      top_order[k] = reach.order;
      top_count[k] = 1;
    } else if (reach.order == top_order[k]) {
      ++top_count[k];
    }
  }
  // Distances to the terminus, downstream-first.
  for (auto it = reaches.rbegin(); it != reaches.rend(); ++it)
    if (it->downstream_id != 0) {
      const demo_reach &next = reaches[static_cast<size_t>(it->downstream_id - 1)];
      it->terminus_km = next.terminus_km + next.length_km;
    }
  return reaches;
}
