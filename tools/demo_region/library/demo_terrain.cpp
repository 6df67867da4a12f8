// The region's terrain: a seeded surface rising from one outlet on the south
// edge, with a rim along the other edges and ridges of value noise; filled by
// a priority flood from the edges (Barnes, Lehman and Mulla 2014), which also
// routes flow across the flats it leaves; then accumulation, slope and aspect.
//
// Post-conditions: every cell has a flow code 1 to 8; following the codes
// from any cell leaves the grid without visiting a cell twice; elevations
// never rise downstream.
#include "demo_region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>

#include "delineate_internal.h"

const demo_grid DEMO_REGION_GRID = {300, 400, -97.5, 36.0, 0.005};
const uint32_t DEMO_REGION_SEED = 20110114;

namespace {

// The code of the step (row_step, column_step), 0 for none: the inverse of
// the engine's flow_step.
uint8_t code_of(int32_t row_step, int32_t column_step) {
  for (int code = 1; code <= 8; ++code) {
    int32_t dr = 0, dc = 0;
    flow_step(code, &dr, &dc);
    if (dr == row_step && dc == column_step) return static_cast<uint8_t>(code);
  }
  return 0;
}

// A well-mixed 32-bit hash (the finaliser of MurmurHash3): the noise depends
// on the seed and the lattice point only, never on the order of the calls.
uint32_t mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

double lattice(int32_t i, int32_t j, uint32_t seed) {
  uint32_t h = mix(seed ^ mix(static_cast<uint32_t>(i) * 0x9e3779b1u ^
                              mix(static_cast<uint32_t>(j) * 0x7f4a7c15u)));
  return h / 4294967296.0;
}

// Smooth value noise in [-1, 1) with lattice spacing `scale` cells.
double value_noise(double row, double column, double scale, uint32_t seed) {
  const double u = column / scale, v = row / scale;
  const int32_t i = static_cast<int32_t>(std::floor(u)), j = static_cast<int32_t>(std::floor(v));
  const double fu = u - i, fv = v - j;
  const double su = fu * fu * (3 - 2 * fu), sv = fv * fv * (3 - 2 * fv);
  const double top = lattice(i, j, seed) * (1 - su) + lattice(i + 1, j, seed) * su;
  const double bottom = lattice(i, j + 1, seed) * (1 - su) + lattice(i + 1, j + 1, seed) * su;
  return 2 * (top * (1 - sv) + bottom * sv) - 1;
}

// Step 1: the raw surface in metres.
std::vector<double> raw_surface(const demo_grid &grid, uint32_t seed) {
  const double outlet_row = grid.rows - 1, outlet_column = std::floor(grid.columns * 0.62);
  const double reach = std::hypot(grid.rows, grid.columns);
  std::vector<double> surface(static_cast<size_t>(grid.cells()));
  for (int32_t r = 0; r < grid.rows; ++r) {
    for (int32_t c = 0; c < grid.columns; ++c) {
      const double to_outlet = std::hypot(r - outlet_row, c - outlet_column);
      double z = 180 + 1800 * std::pow(to_outlet / reach, 0.9);
      z += 70 * value_noise(r, c, 48, seed) + 25 * value_noise(r, c, 16, seed + 1) +
           6 * value_noise(r, c, 5, seed + 2);
      // A rim keeps the water inside but for the outlet's stretch of edge.
      const double edge =
          std::min(std::min(r, c), std::min(grid.rows - 1 - r, grid.columns - 1 - c));
      const double rim = std::max(0.0, 1 - edge / 12.0);
      z += 160 * rim * rim * std::min(1.0, to_outlet / 30.0);
      surface[static_cast<size_t>(grid.index(r, c))] = z;
    }
  }
  return surface;
}

// A cell waiting in the flood: lowest first, then first pushed (a fixed
// order across flats).
struct flood_cell {
  double z;
  uint64_t order;
  int64_t index;
  bool operator>(const flood_cell &other) const {
    return z != other.z ? z > other.z : order > other.order;
  }
};

// The outward code of an edge cell (corners go diagonally).
uint8_t outward(const demo_grid &grid, int32_t r, int32_t c) {
  const int32_t dr = r == 0 ? -1 : r == grid.rows - 1 ? 1 : 0;
  const int32_t dc = c == 0 ? -1 : c == grid.columns - 1 ? 1 : 0;
  return code_of(dr, dc);
}

// Step 2: priority flood from the edges.  filled gets the depression-filled
// surface, parent the cell each cell was reached from (-1 for the edges).
void priority_flood(const demo_grid &grid, std::vector<double> *filled,
                    std::vector<int64_t> *parent) {
  const int64_t n = grid.cells();
  parent->assign(static_cast<size_t>(n), -1);
  std::vector<unsigned char> done(static_cast<size_t>(n), 0);
  std::priority_queue<flood_cell, std::vector<flood_cell>, std::greater<flood_cell>> open;
  uint64_t order = 0;
  for (int32_t r = 0; r < grid.rows; ++r)
    for (int32_t c = 0; c < grid.columns; ++c)
      if (r == 0 || c == 0 || r == grid.rows - 1 || c == grid.columns - 1) {
        const int64_t i = grid.index(r, c);
        done[static_cast<size_t>(i)] = 1;
        open.push({(*filled)[static_cast<size_t>(i)], order++, i});
      }
  while (!open.empty()) {
    const flood_cell cell = open.top();
    open.pop();
    const int32_t r = static_cast<int32_t>(cell.index / grid.columns);
    const int32_t c = static_cast<int32_t>(cell.index % grid.columns);
    for (int code = 1; code <= 8; ++code) {
      int32_t dr = 0, dc = 0;
      flow_step(code, &dr, &dc);
      const int32_t nr = r + dr, nc = c + dc;
      if (nr < 0 || nc < 0 || nr >= grid.rows || nc >= grid.columns) continue;
      const size_t j = static_cast<size_t>(grid.index(nr, nc));
      if (done[j]) continue;
      done[j] = 1;
      (*filled)[j] = std::max((*filled)[j], cell.z);
      (*parent)[j] = cell.index;
      open.push({(*filled)[j], order++, static_cast<int64_t>(j)});
    }
  }
}

// Metres of one cell step east-west and north-south at a row.
void cell_metres(const demo_grid &grid, int32_t r, double *east, double *north) {
  const double latitude = grid.y(r) * 3.141592653589793 / 180;
  *north = grid.resolution * 111320.0;
  *east = grid.resolution * 111320.0 * std::cos(latitude);
}

// Step 3: steepest descent where a lower neighbour exists; across a flat,
// towards the cell the flood came from; off the grid at an edge cell with
// no lower neighbour.
void flow_directions(const demo_grid &grid, const std::vector<double> &filled,
                     const std::vector<int64_t> &parent, std::vector<uint8_t> *flow) {
  flow->assign(static_cast<size_t>(grid.cells()), 0);
  for (int32_t r = 0; r < grid.rows; ++r) {
    double east = 0, north = 0;
    cell_metres(grid, r, &east, &north);
    for (int32_t c = 0; c < grid.columns; ++c) {
      const size_t i = static_cast<size_t>(grid.index(r, c));
      uint8_t best = 0;
      double steepest = 0;
      for (int code = 1; code <= 8; ++code) {
        int32_t dr = 0, dc = 0;
        flow_step(code, &dr, &dc);
        const int32_t nr = r + dr, nc = c + dc;
        if (nr < 0 || nc < 0 || nr >= grid.rows || nc >= grid.columns) continue;
        const double drop = filled[i] - filled[static_cast<size_t>(grid.index(nr, nc))];
        if (drop <= 0) continue;
        const double gradient = drop / std::hypot(dr * north, dc * east);
        if (gradient > steepest) {
          steepest = gradient;
          best = static_cast<uint8_t>(code);
        }
      }
      if (best == 0) {
        const int64_t p = parent[i];
        if (p < 0) {
          best = outward(grid, r, c);
        } else {
          const int32_t pr = static_cast<int32_t>(p / grid.columns);
          const int32_t pc = static_cast<int32_t>(p % grid.columns);
          best = code_of(pr - r, pc - c);
        }
      }
      (*flow)[i] = best;
    }
  }
}

// Step 4: accumulation in topological order (cells with nothing left
// upstream first), so each cell is added once to each cell below it.
void accumulate(const demo_grid &grid, const std::vector<uint8_t> &flow,
                std::vector<double> *accumulation) {
  const int64_t n = grid.cells();
  std::vector<int64_t> downstream(static_cast<size_t>(n), -1);
  std::vector<uint8_t> upstream(static_cast<size_t>(n), 0);
  accumulation->assign(static_cast<size_t>(n), 0.0);
  for (int32_t r = 0; r < grid.rows; ++r) {
    const double area = pixel_area(grid.y(r), grid.resolution, grid.resolution) / 1e6;
    for (int32_t c = 0; c < grid.columns; ++c) {
      const size_t i = static_cast<size_t>(grid.index(r, c));
      (*accumulation)[i] = area;
      int32_t dr = 0, dc = 0;
      flow_step(flow[i], &dr, &dc);
      const int32_t nr = r + dr, nc = c + dc;
      if (nr < 0 || nc < 0 || nr >= grid.rows || nc >= grid.columns) continue;
      downstream[i] = grid.index(nr, nc);
      ++upstream[static_cast<size_t>(downstream[i])];
    }
  }
  std::vector<int64_t> ready;
  for (int64_t i = 0; i < n; ++i)
    if (upstream[static_cast<size_t>(i)] == 0) ready.push_back(i);
  while (!ready.empty()) {
    const int64_t i = ready.back();
    ready.pop_back();
    const int64_t d = downstream[static_cast<size_t>(i)];
    if (d < 0) continue;
    (*accumulation)[static_cast<size_t>(d)] += (*accumulation)[static_cast<size_t>(i)];
    if (--upstream[static_cast<size_t>(d)] == 0) ready.push_back(d);
  }
}

// Step 5: slope and aspect by Horn's weighted differences (edges repeat
// their cells).
void slope_and_aspect(const demo_grid &grid, const std::vector<double> &surface,
                      std::vector<int16_t> *slope, std::vector<int16_t> *aspect) {
  slope->assign(static_cast<size_t>(grid.cells()), 0);
  aspect->assign(static_cast<size_t>(grid.cells()), 360);
  auto z = [&](int32_t r, int32_t c) {
    r = std::min(std::max(r, 0), grid.rows - 1);
    c = std::min(std::max(c, 0), grid.columns - 1);
    return surface[static_cast<size_t>(grid.index(r, c))];
  };
  for (int32_t r = 0; r < grid.rows; ++r) {
    double east = 0, north = 0;
    cell_metres(grid, r, &east, &north);
    for (int32_t c = 0; c < grid.columns; ++c) {
      // Rise to the east and to the north.
      const double gx = ((z(r - 1, c + 1) + 2 * z(r, c + 1) + z(r + 1, c + 1)) -
                         (z(r - 1, c - 1) + 2 * z(r, c - 1) + z(r + 1, c - 1))) /
                        (8 * east);
      const double gy = ((z(r - 1, c - 1) + 2 * z(r - 1, c) + z(r - 1, c + 1)) -
                         (z(r + 1, c - 1) + 2 * z(r + 1, c) + z(r + 1, c + 1))) /
                        (8 * north);
      const size_t i = static_cast<size_t>(grid.index(r, c));
      (*slope)[i] = static_cast<int16_t>(std::lround(100 * std::hypot(gx, gy)));
      if (gx == 0 && gy == 0) continue;
      // The downslope direction, clockwise from north.
      double degrees = std::atan2(-gx, -gy) * 180 / 3.141592653589793;
      if (degrees < 0) degrees += 360;
      long whole = std::lround(degrees);
      (*aspect)[i] = static_cast<int16_t>(whole >= 360 ? 0 : whole);
    }
  }
}

}  // namespace

void demo_terrain_make(const demo_grid &grid, uint32_t seed, demo_terrain *terrain) {
  terrain->grid = grid;
  const std::vector<double> raw = raw_surface(grid, seed);
  std::vector<double> filled = raw;
  std::vector<int64_t> parent;
  priority_flood(grid, &filled, &parent);
  flow_directions(grid, filled, parent, &terrain->flow);
  accumulate(grid, terrain->flow, &terrain->accumulation);
  // Slopes of the surface as it was: a filled pit is flat only in the
  // routing, not on the ground.
  slope_and_aspect(grid, raw, &terrain->slope, &terrain->aspect);
  terrain->elevation.resize(filled.size());
  for (size_t i = 0; i < filled.size(); ++i)
    terrain->elevation[i] = static_cast<int16_t>(std::lround(filled[i]));
}
