// Helpers shared by the hydrograph operations, and the grid stages of the
// preparation steps (the tests check each against the step's literal
// procedure).
#ifndef ORVEN_HYDROGRAPH_INTERNAL_H
#define ORVEN_HYDROGRAPH_INTERNAL_H

#include "common_flow_directions.h"
#include "hydrograph_external.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// Installs the operation's parent widget for messages and puts the caller's
// back on every return.
class message_parent {
 public:
  explicit message_parent(Widget widget) : saved_(user_msg.parent) { user_msg.parent = widget; }
  ~message_parent() { user_msg.parent = saved_; }
  message_parent(const message_parent &) = delete;
  message_parent &operator=(const message_parent &) = delete;

 private:
  Widget saved_;
};

// Flow-direction codes (common_flow_directions.h): 1 north clockwise to 8
// north-west, 0 no outflow, the same plus the non-contributing offset for
// cells of non-contributing areas.
inline bool is_direction(int32_t code) {
  return (code >= 1 && code <= 8) ||
         (code >= 1 + NON_CONTRIBUTING_OFFSET && code <= 8 + NON_CONTRIBUTING_OFFSET);
}
inline int32_t reduced_code(int32_t code) {
  return code > 9 ? code - NON_CONTRIBUTING_OFFSET : code;
}
// The test the walker and the grading use for two cells flowing into each
// other: reduced codes four apart (it holds for some values that are not
// directions; kept, since it decides where walks stop).
inline bool codes_opposed(int32_t a, int32_t b) {
  int32_t d = reduced_code(a) - reduced_code(b);
  return d == 4 || d == -4;
}
// The direction (1 to 8) a code points to; 0 for a code that is none.
inline int32_t pointed_direction(int32_t code) {
  static const uint8_t kPointed[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  return static_cast<uint32_t>(code) < 19 ? kPointed[code] : 0;
}
// Grid offset of the neighbour in direction d (1 to 8).
inline int64_t neighbour_offset(int32_t d, int64_t columns) {
  return FLOW_ROW_STEP[d] * columns + FLOW_COLUMN_STEP[d];
}
// The grid row of a cell index.  Indices fit 32 bits (max_index is an
// int32_t), and the walks' inner loops pay for a 64-bit division several
// times over.
inline int64_t grid_row_of(int64_t index, int64_t columns) {
  return static_cast<uint32_t>(index) / static_cast<uint32_t>(columns);
}
// Square roots of the slopes 0 to 32767, looked up where the walks take
// several a cell (the same values std::sqrt gives); a negative slope gives
// NaN, as std::sqrt does.
const double *slope_root_table();
inline double slope_root(const double *table, int16_t slope) {
  return slope >= 0 ? table[slope] : std::sqrt(static_cast<double>(slope));
}
// Whether a neighbour lying in direction k (1 to 8) from a cell drains into
// it: its code is a direction and points back at the cell.  A cell without
// outflow (0, 10) or a value that is no direction (9, negatives) drains
// nowhere.
inline bool drains_into(int32_t neighbour_code, int32_t k) {
  return is_direction(neighbour_code) && reduced_code(neighbour_code) == FLOW_OPPOSITE[k];
}

// The out-of-raster checks of a located window or point.
Boolean check_raster_column(int32_t column, raster_header *header, const char *function,
                            int32_t step);
Boolean check_raster_row(int32_t row, raster_header *header, const char *function, int32_t step);
// Flow-raster row and column of the window's first cell (grid cell (1, 1)),
// located through the basin raster's coordinates.
void window_origin(raster_header *header, int32_t *first_row, int32_t *first_column);

// The walker's report for a walk from grid cell `start` that runs in a
// cycle: it gives up after max_index steps, naming the cell it has then
// reached ("routed_distance", step 0).  Returns False.
Boolean report_walk_cycle(int64_t start);
// Reports a progress hint (a format with one %d) when the percent of the
// rows done differs from *last; only to the status line or standard output.
// The last row's hint is final (report_percent_hint).
void report_row_progress(const char *format, int64_t row, int64_t first_row, int64_t last_row,
                         int32_t *last);

// Area in square kilometres of a cell of each grid row (index 0 to
// number_of_rows - 1), by the latitude of the row in `header` and the
// resolutions of `header`.  NULL when memory runs out.
double *grid_row_areas(raster_header *header, int32_t first_row);

// --- memory for whole grids (large_page_memory.cpp of the common library) ---
// A grid released with free(); a large one in the system's large pages
// where it has them.  NULL when memory runs out.
template <typename T>
T *allocate_grid(int64_t cells) {
  return static_cast<T *>(allocate_large_pages(sizeof(T) * static_cast<size_t>(cells)));
}
// A working grid of an operation, in pages of its own (large ones where the
// system has them) that come zeroed and go back to the system when it is
// released; throws std::bad_alloc, as a vector would, when memory runs out.
inline void *map_scratch_grid(size_t bytes) {
  void *block = map_large_pages(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
class scratch_release {
 public:
  scratch_release() = default;
  explicit scratch_release(size_t bytes) : bytes_(bytes) {}
  void operator()(void *block) const { unmap_large_pages(block, bytes_); }

 private:
  size_t bytes_ = 0;
};
template <typename T>
using scratch_grid = std::unique_ptr<T[], scratch_release>;
// A working grid with every cell at zero.
template <typename T>
scratch_grid<T> zeroed_scratch_grid(int64_t cells) {
  const size_t bytes = sizeof(T) * static_cast<size_t>(cells);
  return scratch_grid<T>(static_cast<T *>(map_scratch_grid(bytes)), scratch_release(bytes));
}
// A working grid with every cell at `value`.
template <typename T>
scratch_grid<T> filled_scratch_grid(int64_t cells, T value) {
  scratch_grid<T> grid = zeroed_scratch_grid<T>(cells);
  if (value != T()) std::fill(grid.get(), grid.get() + cells, value);
  return grid;
}

// --- Units, each fact once ---
// The literals are the values every figure was made with; some differ in
// the last bit from the quotient that defines them, and a change would move
// the figures.
// Feet per metre: the K-factors give velocities in feet per second.
const double kFeetPerMetre = 3.2808398950131235;
// The SCS peak flow and its shape work in cubic feet per second and square
// miles, the grids in cubic metres and square kilometres.
const double kCubicFeetPerCubicMetre = 35.31466672148859;
const double kSquareMilesPerSquareKilometre = 0.38610215854244595;
const double kAcresPerSquareMile = 640;
// Cell areas come in square metres, basin areas and volumes go in square
// and cubic kilometres.
const double kSquareKilometresPerSquareMetre = 1e-6;
const double kCubicMetresPerCubicKilometre = 1e9;
// A unit hydrograph holds one inch of runoff over the basin: the inch in
// metres (cell volumes in cubic metres) and in kilometres (areas in square
// kilometres).  0.0254 / 1000 is not 2.54e-5 in the last bit, so both are
// written out.
const double kInchMetres = 0.0254;
const double kInchKilometres = 2.54e-5;
// Times are in hours, velocities per second.
const double kSecondsPerHour = 3600;
// One cubic kilometre an hour, in cubic metres per second.
const double kCubicKilometresPerHour = 277777.77777777775;

// --- time_map_support.cpp: what the time maps share ---
// The most negative double: the longest time of a map not made, and the
// no-data value of the grids until the application sets its own.
const double kMostNegative = -DBL_MAX;
// The cache records of one slot (VOG_SCS to VOG_DIST), one per velocity
// method, and the slot's channel grid, as the state holds them now.
struct time_map_slot {
  constant_data *constant = nullptr;
  coverage_data *cover = nullptr;
  segmental_data *segmental = nullptr;
  maidment_data *maidment = nullptr;
  const int8_t *channel = nullptr;
};
// False for a slot outside 0 to 3.
Boolean find_time_map_slot(int8_t slot, time_map_slot *records);
// The time map of a slot's cache for a velocity method (0 constant, 1 land
// cover, 2 segmental, 3 slope and accumulation); NULL when there is none.
double *slot_time_map(int8_t slot, int8_t vel_method);
// The window in the flow raster, checked in the order first row, last row,
// first column, last column (steps 1 and 2).
Boolean locate_time_window(const char *function, int32_t *first_row, int32_t *last_row,
                           int32_t *first_column, int32_t *last_column);
// A time map of every cell of the basin window, each at time_ndv; nullptr
// after reporting 300 "flow time map" from function.  The caller frees it.
double *new_time_map(const char *function);
// A time map being made: its window in the flow raster and the map, owned
// until it is kept.
struct time_map_build {
  int32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
  double *map = nullptr;
};
// The start every time map shares once its call is checked and no cached
// map fits: the slot's cached map released (*cached NULL), the window
// located and a map of time_ndv made.  Reports under `function`.
Boolean start_time_map(const char *function, double **cached, time_map_build *build);
// The made map into the slot's cache and the longest time to the caller.
void keep_time_map(time_map_build *build, double longest, double **cached, double *cached_longest,
                   double *longest_time);
// After a failure: the map released and *longest_time back at
// kMostNegative.  Returns False.
Boolean abandon_time_map(time_map_build *build, double *longest_time);
// Geodesic length from a cell's centre to the point half a cell away in
// each direction (index 1 to 8), for a cell of flow-raster row `row`.
void half_cell_lengths(int32_t row, double half[9]);
// The half-cell lengths of every grid row (9 per row, grid row 0 being
// flow-raster row first_row - 1).
std::vector<double> grid_half_lengths(int32_t first_row);
// What the walker adds to every basin cell's path after the cell itself
// (rest[index]; its length from the centre is its own exit half and this),
// downstream first, in place of the time_ndv of each basin cell; other
// cells are left as they are.  Fails as the walker does on a cycle.
Boolean path_rests(const std::vector<double> &half, double *rest);
// The length of a cell's walk from its centre, given its rest.
inline double path_length_from_centre(int32_t code, const double *row_half, double rest) {
  return is_direction(code) ? row_half[reduced_code(code)] + rest : 0.0;
}
// Crossing lengths of the fully distributed slot, a row at a time.
enum crossing_fault : uint8_t { kCrossingFine, kCrossingNoDirection, kCrossingNoAccumulation };
struct crossing_row {
  double area[3] = {};         // cell areas, km2, of the rows above, at and below
  std::vector<double> metres;  // by window column (index 1 to map_columns)
  int32_t bad_column = 0;      // window column of the first cell without a length; 0 none
  crossing_fault fault = kCrossingFine;
};
// The crossing length of every basin cell of flow-raster row `row` (window
// row i, window columns 1 to width), as far as the first cell whose length
// cannot be found.
void crossing_lengths(int32_t row, int64_t i, int32_t width, crossing_row *lengths);
// The report of a crossing fault under `function`: a code that is no
// direction (step 2) or an inflow without accumulation (step 0).
Boolean report_crossing_fault(crossing_fault fault, const char *function);

// --- landcover_time.cpp: paths that switch to channel flow ---
// The K-factor of a cell for flow before the channel: its land-use class's
// (the first equal code of the list; 0 when absent), or one for every cell
// when `cover` is null.
struct overland_factors {
  const int32_t *cover = nullptr;
  int32_t count = 0;
  const int32_t *codes = nullptr;
  const double *factors = nullptr;
  double constant = 0;
  double at(int64_t index) const;
};
// Times from every basin cell's centre to where the walker stops (map, in
// place of time_ndv), segments at the cell's overland factor until the path
// reaches a channel cell (channel value not 0) and at channel_factor from
// there on, K * sqrt(slope) feet per second; *longest the largest time from
// a cell's upstream edge.  Fails under `function`, step 1, as the first
// start cell in row order whose walk meets "Land use not found", "Last
// segment not channel" or a negative slope; a cycle as the walker does.
// With a `progress` hint text, the row-progress report runs over the rows
// first_row to last_row.
Boolean channel_path_times(const char *function, int32_t first_row, int32_t last_row,
                           int32_t first_column, const int8_t *channel,
                           const overland_factors &overland, double channel_factor,
                           const char *progress, double *map, double *longest);
// Crossing times of every basin cell (the fully distributed slot) into
// build.map, at channel_factor in channel cells and at the overland factor
// elsewhere, K * sqrt(slope) feet per second; *longest the largest.  Fails
// under `function` at `step` on the discharge point off the channel, a
// missing land use or a negative slope, and as the crossing lengths do.
Boolean channel_crossing_times(const char *function, int32_t step, const time_map_build &build,
                               const int8_t *channel, const overland_factors &overland,
                               double channel_factor, const char *progress, double *longest);
// A slope under a square root must not be negative: the time would be NaN.
// Names the cell (flow-raster row and column from the window's first).
Boolean report_negative_slope(int64_t index, int32_t first_row, int32_t first_column,
                              const char *function, int32_t step);

// --- Grid stages (state in, state out; reports under the step's name) ---
// route_edited_areas steps 11 to 15: classify, route, and check the count.
Boolean route_edited_cells(int32_t partner);
// generate_accumulation step 7 on accum_map (blank cells to compute).
// Upstream basins: their areas and entry indices in fetch order.
Boolean accumulate_cells(const double *row_area, int32_t number_upstream,
                         const double *upstream_area, const int32_t *entry_index, double blank);
// grade_flat_areas steps 7 and 8 on slope_map.
Boolean grade_flat_cells(int16_t default_slope, const double *row_area);

// --- longest_flow_path.cpp: the walker's paths, each cell's rest found once ---
// Measures walks as routed_distance does (its length and its cells), with
// what follows each cell computed once, downstream first.  A walk that runs
// in a cycle is reported as the walker reports it.
class flow_path_memo {
 public:
  // Throws std::bad_alloc when the grid's memo cannot be held.
  explicit flow_path_memo(bool lengths);
  // The walk from grid cell `start`: its length when lengths are kept,
  // else its number of cells.
  Boolean walk(int64_t start, double *length, int32_t *cells);
  // The cell a walk moves on to from `index`; -1 where a walk ends there.
  int64_t next_cell(int64_t index) const;

 private:
  bool lengths_;
  // Read only where state_ says known, so left unfilled: a fill would touch
  // every page of the grid once more.
  scratch_grid<double> after_;   // length walked after a cell was entered
  scratch_grid<int32_t> moves_;  // moves made after it (cell counts only)
  scratch_grid<uint8_t> state_;  // 0 unknown, 1 known, 2 on the walk followed
  std::vector<double> half_;     // half-cell lengths, 9 per grid row
  std::vector<int64_t> walk_;
  int32_t first_row_ = 0;
};

// --- unit_hydrograph_shape.cpp: what the ordinate operations share ---
// Basin area in square kilometres on the flow raster: per flow-raster row
// from first_row to last_row, the cell area times its basin cells.
double flow_basin_area(int32_t first_row, int32_t last_row);
// The SCS hydrograph of a lag: Tp, qp, Tb and the one-minute ordinates,
// triangular (shape 0) or gamma-function, into ordinates_scs.  Reports
// under `function`; writes the outputs only on success.
Boolean scs_shape_ordinates(const char *function, int8_t shape, double duration, double coefficient,
                            double area, double lag, int32_t *number_ords, double *peak_time,
                            double *peak_flow, double *base_time);
// Appends a warning line to warn_msg (cut at its size).
void append_warning(const char *text);
// Sends a progress hint (a format with one %d) when the percent differs
// from *last; only to the status line or standard output.  On the status
// line, where each hint costs the display round trips that draw it, a
// loop's hints are spaced by a tenth of a second: the first (*last still
// -1) and a `final` one are shown at once, one in between only when the
// interval has passed since the last shown, and a hint held back waits for
// the next one or for show_held_percent_hint.  Standard output gets every
// hint.
void report_percent_hint(const char *format, int32_t percent, int32_t *last, bool final = false);
// Shows the hint a loop held back last, if any: the status line ends on the
// loop's last percent, as when every hint is shown.
void show_held_percent_hint(void);

// The time-area methods' common run: histogram, reservoir, drain count, the
// number of ordinates, the cut, the mass check and the warnings.
struct time_area_run {
  const char *function;
  double **slot;  // &ordinates_ta or &ordinates_dta
  double delta;   // the interval, the unit duration
  double c;       // routing factor of the single reservoir, folded
  int32_t n;      // ordinates allocated
  double area;    // basin area, square kilometres
  std::vector<double> bins;
};
// Step 1 of the time-area methods: the outputs unset and the run's earlier
// ordinates released; a call out of sequence is reported.
Boolean time_area_begin(time_area_run *run, double *peak_time, double *peak_flow, double *base_time,
                        char **warning_msg);
// After a failure: releases the run's ordinates, clears the caller's and
// returns False.
Boolean time_area_fail(const time_area_run &run, int32_t *number_ords, double **ordinates);
// Folds a routing factor above 1 back below it.
double fold_routing_factor(double c);
// Entry checks and steps up to the allocation of the ordinates; `steps`
// gives the step of a missing time map for velocity methods 0 to 3 and for
// any other value.
Boolean time_area_prepare(time_area_run *run, int8_t slot, const int32_t steps[5],
                          int8_t vel_method, double duration, double R_factor, double longest_time);
// With the flows of pairs 1 to n - 1 in place: the peak, the cut at 99 % of
// the inch, the mass and rising-side warnings, and the outputs.
void time_area_finish(const time_area_run &run, int32_t *number_ords, double **ordinates,
                      double *peak_time, double *peak_flow, double *base_time, char **warning_msg);

#endif

// --- basin_attributes.cpp ---
// Raster values truncated toward zero: to 16 bits (wrapping, as a short
// takes them) and to 32 bits (saturating).
int16_t truncate_short(double value);
int32_t truncate_long(double value);
// |value| without overflow for the most negative long.
inline int64_t magnitude(int32_t value) {
  return value < 0 ? -static_cast<int64_t>(value) : value;
}
// The numeric value of `column` in the fetched row; a column that is not
// numeric fails with "Wrong type returned by table_column_value" at `step`.
Boolean attribute_number(struct sqlda *row, const char *column, double *value, const char *function,
                         int32_t step);
// Selects the basin's attribute row ("obj_identifier" = basin_id) and makes
// it current; a basin without a row fails naming basin and table.  The
// caller ends the selection (end_attribute_fetch) on every path.
Boolean fetch_basin_row(const char *table, struct sqlda **row, const char *function);
void end_attribute_fetch();
