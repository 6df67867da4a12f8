// Fully distributed unit hydrograph: one inch of rain, spread evenly over
// the unit duration, falls on every cell; each cell releases its rain
// through a bank of linear reservoirs sized by its crossing time, delays
// the water from upstream by that time and releases it through one more
// reservoir; the outlet's outflow, interval by interval, is the hydrograph.
//
// Every cell's bins are rings in one arena sized after the set-up: all rings
// turn by one place each step, so the step number tells where each one's
// bin 0 lies and nothing is shifted.  The simulation stops where the sums of
// moved water and outflow that decide it say so.
#include "hydrograph_internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

static const char FUNCTION[] = "distributed_vog";
const int32_t kMostDrainSteps = 9999;
const double kDrained = 0.98;
// Larger counts cannot be held: the basin is too large for the interval.
const double kMostBins = 1 << 30;

struct sim_cell {
  int64_t index;       // grid index
  int64_t target;      // number of the downstream cell; -1 at the outlet
  double area;         // square metres
  double tau;          // sub-interval, hours
  double c;            // routing factor of the cell's reservoir
  int32_t drains;      // drain count
  int32_t rain_count;  // rain bins and rain-mask entries
  int32_t traversal_count, reservoir_count;
  bool routed;  // has a flow direction: takes part in pass A
  // Last steps at which each ring can hold water
  int64_t rain_until, traversal_until, reservoir_until;
  size_t rain, rain_mask, traversal, reservoir, reservoir_mask;  // arena offsets
};

Boolean programmer_error(int32_t step) {
  return report_failure(-1, "Programmer error", FUNCTION, step);
}

// Spreads the amounts of sub-steps of length tau over mask entries of length
// delta.  A sub-step ending exactly at an entry's end lies inside it.
Boolean rebin(const double *amount, int64_t count, double tau, double delta, double *mask,
              int64_t entries, bool rain) {
  const int32_t step = rain ? 5 : 2;
  int64_t b = 0;
  for (int64_t j = 1; j <= count; ++j) {
    const double a = amount[j - 1];
    const double start = (j - 1) * tau, end = j * tau;
    if (delta >= tau) {
      if (end <= (b + 1) * delta) {
        mask[b] += a;
        continue;
      }
      if (b + 1 >= entries) return programmer_error(step);
      const double f = ((b + 1) * delta - start) / tau;
      mask[b] += a * f;
      mask[b + 1] += a * (1 - f);
      ++b;
    } else {
      // Entry ends within the sub-step; for the rain an end exactly at the
      // sub-step's end is left to the entry the sub-step ends in.
      int64_t n = 0;
      while (rain ? (b + n + 1) * delta < end : (b + n + 1) * delta <= end) ++n;
      const double f1 = ((b + 1) * delta - start) / delta;
      const double f2 = (end - (b + n) * delta) / delta;
      const double length = f1 + f2 + n - 1;
      mask[b] += a * f1 / length;
      for (int64_t e = 1; e < n; ++e) {
        if (b + e >= entries) return programmer_error(step + 1);
        mask[b + e] += a / length;
      }
      if (b + n >= entries) return programmer_error(step + 2);
      mask[b + n] += a * f2 / length;
      b += n;
    }
  }
  return True;
}

// A neighbour points back at the cell: its reduced code differs by exactly
// 4 from the direction in which it lies (which holds for some codes that are
// no direction: kept, since it sizes the rings).
bool has_upstream_neighbour(int64_t index) {
  for (int32_t k = 1; k <= 8; ++k) {
    const int32_t code = flow_map[index + neighbour_offset(k, number_of_columns)];
    if (code == flow_ndv) continue;
    if (codes_opposed(code, k)) return true;
  }
  return false;
}

// What the steps of one run share.
struct distributed_run {
  // The call's values
  int8_t vel_method = 0;
  double duration = 0, R_factor = 0, delta = 0;
  int32_t S = 0;
  // Step 2: the time map and the window in the flow raster
  const double *map = nullptr;
  int32_t first_row = 0, first_column = 0;
  // Steps 3 to 7: the cells and their rings
  std::vector<sim_cell> sim;
  int32_t most_rain = 0, most_traversal = 0, most_reservoir = 0;
  size_t arena_size = 0;
  std::unique_ptr<double, decltype(&free)> arena{nullptr, free};
  // Step 8: the longest path in cells
  int32_t longest_cells = 0;
  // Steps 12 to 17: the ordinates (owned by ordinates_dist) and the run
  double *q = nullptr;
  int32_t n = 0, rain_steps = 0, kept = 0, last_step = 0;
};

Boolean refuse(const char *text, int32_t step) {
  return report_failure(-1, text, FUNCTION, step);
}

// Step 2: the call's values, the window and the shortest crossing time.
Boolean check_call(distributed_run &run, int16_t sub_intervals) {
  run.map = slot_time_map(VOG_DIST, run.vel_method);
  if (run.map == nullptr) return refuse("Proper time map does not exist", 0);
  if (!(run.duration > 0 && run.duration <= 72)) return refuse("Duration out of range", 0);
  if (!(run.delta > 0)) return refuse("Time interval <= 0", 0);
  if (sub_intervals < 1) return refuse("Number of sub intervals needs at least 1 ", 0);
  run.S = sub_intervals;
  run.first_row = y_to_row(row_to_y(init_map_row, bheader), fheader);
  if (!check_raster_row(run.first_row, fheader, FUNCTION, 0)) return False;
  const int32_t last_row = y_to_row(row_to_y(init_map_row + map_rows - 1, bheader), fheader);
  if (!check_raster_row(last_row, fheader, FUNCTION, 0)) return False;
  run.first_column = x_to_column(column_to_x(init_map_column, bheader), fheader);
  if (!check_raster_column(run.first_column, fheader, FUNCTION, 0)) return False;
  const int32_t last_column =
      x_to_column(column_to_x(init_map_column + map_columns - 1, bheader), fheader);
  if (!check_raster_column(last_column, fheader, FUNCTION, 0)) return False;
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  double shortest = DBL_MAX;
  for (int64_t k = 0; k < cells; ++k)
    if (run.map[k] != time_ndv && run.map[k] < shortest) shortest = run.map[k];
  if (run.delta > shortest) {
    if (shortest * 60 > 2)
      return report_failure_format(-1, FUNCTION, 0, "Time interval must be <= %f minutes",
                                   shortest * 60);
    return report_failure_format(-1, FUNCTION, 0, "Time interval must be <= %f seconds",
                                 shortest * kSecondsPerHour);
  }
  return True;
}

// Set-up: every cell's flow must reach a cell with bins.
Boolean check_flow_reaches_basin(const distributed_run &run) {
  const int64_t columns = number_of_columns;
  const bool outlet_inside = dp_index / columns >= 1 && dp_index / columns <= map_rows &&
                             dp_index % columns >= 1 && dp_index % columns <= map_columns;
  if (!outlet_inside || flow_map[dp_index] == flow_ndv || basin_map[dp_index] == basin_ndv)
    return refuse("Discharge point not in basin", 0);
  for (int64_t i = 1; i <= map_rows; ++i)
    for (int64_t j = 1; j <= map_columns; ++j) {
      const int64_t index = i * columns + j;
      if (flow_map[index] == flow_ndv) continue;
      const int32_t d = pointed_direction(flow_map[index]);
      const bool reaches =
          basin_map[index] != basin_ndv &&
          (index == dp_index ||
           (d != 0 && basin_map[index + neighbour_offset(d, columns)] != basin_ndv));
      if (!reaches)
        return report_failure_format(
            -1, FUNCTION, 0, "Flow of the cell at %fx %fy reaches no cell of the basin",
            column_to_x(static_cast<int32_t>(run.first_column + j - 1), fheader),
            row_to_y(static_cast<int32_t>(run.first_row + i - 1), fheader));
    }
  return True;
}

// Steps 3 to 5: the cells, their times, drain counts and bin counts.
Boolean build_cells(distributed_run &run) {
  const int64_t columns = number_of_columns;
  const int64_t cells = static_cast<int64_t>(max_index) + 1;
  std::vector<int32_t> number_of;
  try {
    number_of.assign(static_cast<size_t>(cells), -1);
    for (int64_t i = 1; i <= map_rows; ++i) {
      const double area = pixel_area(row_to_y(static_cast<int32_t>(run.first_row + i - 1), fheader),
                                     fheader->x_axis_resolution, fheader->y_axis_resolution);
      for (int64_t j = 1; j <= map_columns; ++j) {
        const int64_t index = i * columns + j;
        if (basin_map[index] == basin_ndv) continue;
        const double t = run.map[index];
        if (t == time_ndv || std::isnan(t)) return refuse("Bad time map value", 0);
        sim_cell cell;
        cell.index = index;
        cell.target = -1;
        cell.area = area;
        cell.routed = flow_map[index] != flow_ndv;
        cell.tau = t / run.S;
        const double r = t * run.R_factor;
        cell.c = 2 * cell.tau / (2 * r + cell.tau);
        cell.drains = 0;
        double sum = 0.0, term = cell.c;
        for (int32_t s = 1; s <= kMostDrainSteps; ++s) {
          sum += term;
          if (sum > kDrained) {
            cell.drains = s;
            break;
          }
          term *= 1 - cell.c;
        }
        if (cell.drains == 0) return refuse("Programmer error", 1);
        const double reservoir_time = cell.drains * cell.tau;
        const double rain_count = std::trunc((t + run.duration + reservoir_time) / run.delta + 1);
        double traversal_count = 0, reservoir_count = 0;
        if (has_upstream_neighbour(index)) {
          traversal_count = std::trunc(t / run.delta + 0.5);
          reservoir_count = std::trunc(reservoir_time / run.delta) + 1;
        }
        if (!(rain_count < kMostBins && traversal_count < kMostBins && reservoir_count < kMostBins))
          return report_failure(300, "rain bins", FUNCTION, 0);
        cell.rain_count = static_cast<int32_t>(rain_count);
        cell.traversal_count = static_cast<int32_t>(traversal_count);
        cell.reservoir_count = static_cast<int32_t>(reservoir_count);
        run.most_rain = std::max(run.most_rain, cell.rain_count);
        run.most_traversal = std::max(run.most_traversal, cell.traversal_count);
        run.most_reservoir = std::max(run.most_reservoir, cell.reservoir_count);
        cell.rain = run.arena_size;
        cell.rain_mask = cell.rain + cell.rain_count;
        cell.traversal = cell.rain_mask + cell.rain_count;
        cell.reservoir = cell.traversal + cell.traversal_count;
        cell.reservoir_mask = cell.reservoir + cell.reservoir_count;
        run.arena_size = cell.reservoir_mask + cell.reservoir_count;
        number_of[index] = static_cast<int32_t>(run.sim.size());
        run.sim.push_back(cell);
      }
    }
  } catch (const std::bad_alloc &) {
    return report_failure(300, "number of rain bins map", FUNCTION, 0);
  }
  for (sim_cell &cell : run.sim)
    if (cell.routed && cell.index != dp_index)
      cell.target = number_of[cell.index +
                              neighbour_offset(pointed_direction(flow_map[cell.index]), columns)];
  return True;
}

// Steps 6 and 7: the arena, and the reservoir masks.
Boolean build_reservoir_masks(distributed_run &run) {
  run.arena.reset(static_cast<double *>(calloc(run.arena_size + 1, sizeof(double))));
  if (run.arena == nullptr) return report_failure(300, "rain bins", FUNCTION, 0);
  double *arena = run.arena.get();
  std::vector<double> amounts;
  try {
    for (const sim_cell &cell : run.sim) {
      if (cell.reservoir_count == 0) continue;
      amounts.resize(static_cast<size_t>(cell.drains));
      double a = cell.c, total = 0.0;
      for (int32_t j = 0; j < cell.drains; ++j) {
        amounts[j] = a;
        a *= 1 - cell.c;
      }
      for (int32_t j = 0; j < cell.drains; ++j) total += amounts[j];
      double *mask = arena + cell.reservoir_mask;
      if (!rebin(amounts.data(), cell.drains, cell.tau, run.delta, mask, cell.reservoir_count,
                 false))
        return False;
      for (int32_t b = 0; b < cell.reservoir_count; ++b) mask[b] /= total;
    }
  } catch (const std::bad_alloc &) {
    return report_failure(300, "reservoir mask", FUNCTION, 0);
  }
  return True;
}

// Step 8: the longest path in cells.
Boolean find_longest_path(distributed_run &run) {
  std::unique_ptr<flow_path_memo> memo;
  try {
    memo.reset(new flow_path_memo(false));
  } catch (const std::bad_alloc &) {
    return report_failure(300, "longest path marks", FUNCTION, 0);
  }
  const int64_t columns = number_of_columns;
  for (int64_t i = 1; i <= map_rows; ++i)
    for (int64_t j = 1; j <= map_columns; ++j) {
      const int64_t index = i * columns + j;
      if (flow_map[index] == flow_ndv) continue;
      int32_t path_cells = 0;
      if (!memo->walk(index, nullptr, &path_cells)) return False;
      run.longest_cells = std::max(run.longest_cells, path_cells);
    }
  return True;
}

// Steps 9 to 11: the rain masks.
Boolean build_rain_masks(distributed_run &run) {
  std::vector<double> amounts, second;
  for (const sim_cell &cell : run.sim) {
    const double sub_steps = std::trunc(cell.rain_count * run.delta / cell.tau);
    if (!(sub_steps < kMostBins)) return report_failure(300, "sub division array1", FUNCTION, 0);
    const int64_t m = static_cast<int64_t>(sub_steps);
    try {
      amounts.assign(static_cast<size_t>(m), 0.0);
    } catch (const std::bad_alloc &) {
      return report_failure(300, "sub division array1", FUNCTION, 0);
    }
    try {
      second.assign(static_cast<size_t>(m), 0.0);
    } catch (const std::bad_alloc &) {
      return report_failure(300, "sub division array2", FUNCTION, 0);
    }
    for (int32_t k = 1; k <= run.S; ++k) {
      const double r = run.R_factor * cell.tau * k;
      const double c = 2 * cell.tau / (2 * r + cell.tau);
      double term = c, sum = 0.0;
      int64_t stored = 0;
      while (stored < m) {
        amounts[stored++] = term;
        sum += term;
        if (sum > kDrained) break;
        term *= 1 - c;
      }
      for (int64_t e = 0; e < stored; ++e) second[e] += amounts[e] / sum / run.S;
    }
    if (!rebin(second.data(), m, cell.tau, run.delta, run.arena.get() + cell.rain_mask,
               cell.rain_count, true))
      return False;
  }
  return True;
}

// Steps 12 and 13: the ordinates and the rain steps.
Boolean allocate_ordinates(distributed_run &run) {
  const int64_t pairs =
      (static_cast<int64_t>(run.most_reservoir) + run.most_traversal) * run.longest_cells +
      run.most_rain + 1;
  if (pairs <= 2) return refuse("< 3 ordinates found", 0);
  if (pairs > INT32_MAX) return report_failure(300, "ordinates", FUNCTION, 0);
  run.n = static_cast<int32_t>(pairs);
  run.q = static_cast<double *>(calloc(2 * static_cast<size_t>(run.n), sizeof(double)));
  if (run.q == nullptr) return report_failure(300, "ordinates", FUNCTION, 0);
  ordinates_dist = run.q;
  run.rain_steps = static_cast<int32_t>(std::trunc(run.duration / run.delta + 0.5));
  for (sim_cell &cell : run.sim) {
    cell.rain_until = static_cast<int64_t>(run.rain_steps) + cell.rain_count;
    cell.traversal_until = 0;
    cell.reservoir_until = 0;
  }
  return True;
}

// Steps 14 to 17: the simulation, interval by interval, until the water is
// out; progress hints only with a parent widget.
void simulate(distributed_run &run, bool hints) {
  double *const arena = run.arena.get();
  double *const q = run.q;
  const double delta = run.delta;
  const int32_t rain_steps = run.rain_steps;
  std::vector<sim_cell> &sim = run.sim;
  double volume = 0.0;
  bool stop_next = false, nothing_held = true;
  int32_t stopped = 0, reported = -1;
  for (int32_t step = 1; step < run.n; ++step) {
    const int64_t turned = step - 1;  // places every ring has turned
    q[2 * step] = step * delta;
    run.last_step = step;
    // Pass A: rain, outflow, and the outflow passed downstream.  A ring
    // known to hold only zeros is left alone: adding its zeros changes no
    // sum.
    bool dry_outlet = false;
    for (const sim_cell &cell : sim) {
      if (!cell.routed) continue;
      const bool rain_live = step <= cell.rain_until;
      const bool reservoir_live = cell.reservoir_count > 0 && step <= cell.reservoir_until;
      if (!rain_live && !reservoir_live && cell.index != dp_index) continue;
      double outflow = 0.0;
      if (rain_live) {
        double *rain = arena + cell.rain;
        const int64_t nr = cell.rain_count, head = turned % nr;
        if (step <= rain_steps) {
          const double *mask = arena + cell.rain_mask;
          for (int64_t b = 0; b < nr; ++b) {
            const int64_t p = head + b < nr ? head + b : head + b - nr;
            rain[p] += cell.area * kInchMetres * mask[b] / rain_steps;
          }
        }
        outflow = rain[head];
      }
      if (reservoir_live) outflow += arena[cell.reservoir + turned % cell.reservoir_count];
      if (cell.index == dp_index) {
        q[2 * step + 1] = outflow / (delta * kSecondsPerHour);
        volume += outflow;
        if (outflow == 0) dry_outlet = true;
      } else if (outflow != 0) {
        sim_cell &down = sim[cell.target];
        const int64_t nt = down.traversal_count;
        arena[down.traversal + (nt - turned % nt) % nt] += outflow;
        down.traversal_until = step + nt - 1;  // when it has crossed
      }
    }
    // A dry outlet ends the run only when no water is left to come: while
    // rain is to fall or water travels upstream, a gap is not the end.
    if (stop_next || (dry_outlet && nothing_held && step > rain_steps)) {
      stopped = step;
      break;
    }
    // Pass B: every ring turns; held is the water the moves carry.
    double held = 0.0;
    for (sim_cell &cell : sim) {
      if (step <= cell.rain_until) {
        double *rain = arena + cell.rain;
        const int64_t nr = cell.rain_count, head = turned % nr;
        for (int64_t b = head + 1; b < nr; ++b) held += rain[b];
        for (int64_t b = 0; b < head; ++b) held += rain[b];
        rain[head] = 0.0;
      }
      if (cell.traversal_count == 0) continue;
      double *reservoir = arena + cell.reservoir;
      const int64_t nv = cell.reservoir_count, rhead = turned % nv;
      if (step <= cell.reservoir_until) {
        for (int64_t b = rhead + 1; b < nv; ++b) held += reservoir[b];
        for (int64_t b = 0; b < rhead; ++b) held += reservoir[b];
        reservoir[rhead] = 0.0;
      }
      if (step > cell.traversal_until) continue;
      double *traversal = arena + cell.traversal;
      const int64_t nt = cell.traversal_count, thead = (nt - turned % nt) % nt;
      const int64_t tlast = thead + nt - 1 < nt ? thead + nt - 1 : thead - 1;
      const double passed = traversal[tlast];
      if (passed > 0) {
        const double *mask = arena + cell.reservoir_mask;
        const int64_t next_head = rhead + 1 < nv ? rhead + 1 : 0;
        for (int64_t b = 0; b < nv; ++b) {
          const int64_t p = next_head + b < nv ? next_head + b : next_head + b - nv;
          reservoir[p] += passed * mask[b];
        }
        cell.reservoir_until = step + nv;  // when it has drained
      }
      // The water passed on is still held, by the reservoir.
      held += passed;
      for (int64_t b = nt - 1; b >= 1; --b) {
        const int64_t p = thead + b - 1 < nt ? thead + b - 1 : thead + b - 1 - nt;
        held += traversal[p];
      }
      traversal[tlast] = 0.0;
    }
    // Nothing held stops the run only once no more rain is to fall.
    nothing_held = compare_doubles(held, 0.0, -1.0);
    if (nothing_held && step >= rain_steps) stop_next = true;
    // Step 16: the routing's progress shown
    if (hints) {
      const double percent = volume * 100 / (held + volume);
      if (percent > -1e9 && percent < 1e9)
        report_percent_hint("Generating unit hydrograph...  Routing water %-d percent complete",
                            static_cast<int32_t>(percent), &reported);
    }
  }
  // The status line ends on the routing's last percent.
  if (hints && reported != -1) show_held_percent_hint();
  run.kept = stopped != 0 ? stopped : run.n;
}

}  // namespace

Boolean distributed_vog(int8_t vel_method, double duration, double R_factor, double time_interval,
                        int16_t sub_intervals, double longest_time, int32_t *number_ords,
                        double **ordinates, double *peak_time, double *peak_flow, double *base_time,
                        Widget parent_widget) {
  (void)longest_time;
  // Step 1: the outputs unset
  message_parent parent(parent_widget);
  *peak_flow = -DBL_MAX;
  distributed_run run;
  run.vel_method = vel_method;
  run.duration = duration;
  run.R_factor = R_factor;
  run.delta = time_interval;
  bool ok = sentinel == 4;
  if (!ok) refuse("Function called out of sequence", 0);
  free(ordinates_dist);
  ordinates_dist = nullptr;

  // Steps 2 to 17: the cells, their masks and the routing
  ok = ok && check_call(run, sub_intervals) && check_flow_reaches_basin(run) && build_cells(run) &&
       build_reservoir_masks(run) && find_longest_path(run) && build_rain_masks(run) &&
       allocate_ordinates(run);
  if (ok) simulate(run, parent_widget != nullptr);

  // Step 18: the peak, the stopping step's pair included
  double peak = -DBL_MAX, peak_at = 0.0;
  if (ok) {
    for (int32_t k = 1; k <= run.last_step; ++k)
      if (run.q[2 * k + 1] > peak) {
        peak = run.q[2 * k + 1];
        peak_at = run.q[2 * k];
      }
    // A hydrograph without water is no result.
    if (run.kept < 3) ok = refuse("< 3 ordinates found", 0);
  }
  if (!ok) {
    free(ordinates_dist);
    ordinates_dist = nullptr;
    *number_ords = 0;
    *ordinates = nullptr;
    *peak_flow = -DBL_MAX;
    return False;
  }

  // Step 19: the outputs
  *number_ords = run.kept;
  *ordinates = run.q;
  *peak_flow = peak;
  *peak_time = peak_at;
  *base_time = run.kept * run.delta;
  return True;
}
