// The library's state and call sequence, and the flow-path walker, on
// seeded grids (no files).
#include "hydrograph_fixtures.h"

#include <cmath>
#include <cstring>

namespace {

using orven_test::cell;
using orven_test::seed_basin;
using orven_test::seed_flow;
using orven_test::seed_window;
using orven_test::StdoutCapture;

// A null text reads as an empty string, so the comparisons below also work before a message has
// been set.
std::string msg_text() {
  return user_msg.text ? user_msg.text : "";
}

// Runs the call with standard output captured and thrown away, so progress hints and messages stay
// out of the test log. The outcome is then read from the returned Boolean and from user_msg, which
// the capture does not touch.
template <typename Call>
Boolean quiet(Call call) {
  StdoutCapture capture;
  Boolean result = call();
  capture.stop();
  return result;
}

// One cell width east-west on the equator.
const double kCellWidth = 6378137.0 * orven_test::kSeedResolution * GDC_DEG_TO_RAD;

// The library keeps its grids, caches and messages in globals, so each test starts from a reset
// message and ends with GO_TERMINATE, which releases the grids. Plain values such as curve_number
// survive that call, so a test must set the ones it relies on.
class Hydrograph : public ::testing::Test {
 protected:
  void SetUp() override { orven_test::reset_user_msg(); }
  void TearDown() override { init_hydrograph_externals(GO_TERMINATE); }
};

// ---------------------------------------------------------------------------
// State and sequence
// ---------------------------------------------------------------------------
TEST_F(Hydrograph, InitializeReleasesEverythingAndSetsTheValues) {
  seed_window(3, 3, 4);
  // With these two cache records null, the first GO_INITIALIZE has to allocate them again; the
  // second one, further down, meets records that exist and hold data.
  const_ta = nullptr;
  cover_dist = nullptr;
  channel_map_dta = static_cast<int8_t *>(malloc(9));
  ordinates_scs = static_cast<double *>(malloc(16));
  coord_pairs = static_cast<double *>(malloc(16));
  init_hydrograph_externals(GO_INITIALIZE);
  // The casts only put two different record types into one array for the null checks; nothing is
  // read through them.
  const double *cache_pointers[] = {reinterpret_cast<double *>(const_ta),
                                    reinterpret_cast<double *>(cover_dist)};
  EXPECT_NE(cache_pointers[0], nullptr);
  EXPECT_NE(cache_pointers[1], nullptr);
  // Memory hanging from the cache records, unlike the grids, is reached only through them. The
  // second GO_INITIALIZE must free it and null the inner pointers while the records themselves
  // stay.
  const_scs->time_map = static_cast<double *>(malloc(8));
  cover_ta->use_array = static_cast<int32_t *>(malloc(8));
  cover_ta->num_uses = 2;
  cover_ta->dp_percent = 5;
  seg_dist->divide_dist = 120;
  number_pairs = 3;
  sentinel = 4;
  curve_number = 70;
  strcpy(warn_msg, "Mass warning\n");

  init_hydrograph_externals(GO_INITIALIZE);
  // The list is built after the call, so it holds the pointers as GO_INITIALIZE left them, not the
  // freed addresses.
  for (void *p : {static_cast<void *>(basin_map), static_cast<void *>(flow_map),
                  static_cast<void *>(accum_map), static_cast<void *>(slope_map),
                  static_cast<void *>(channel_map_dta), static_cast<void *>(ordinates_scs),
                  static_cast<void *>(coord_pairs), static_cast<void *>(const_scs->time_map),
                  static_cast<void *>(cover_ta->use_array)})
    EXPECT_EQ(p, nullptr);
  EXPECT_EQ(cover_ta->num_uses, 0);
  EXPECT_EQ(cover_ta->dp_percent, 5);  // kept; caches nothing without a map
  EXPECT_EQ(seg_dist->divide_dist, 120);
  EXPECT_EQ(sentinel, 0);
  EXPECT_EQ(number_pairs, 0);
  // The reset text is a lone newline, not an empty string.
  EXPECT_STREQ(warn_msg, "\n");
  EXPECT_EQ(curve_number, -1);
  EXPECT_EQ(rain_new, 1);
  EXPECT_EQ(rain_ready, 0);
  // The no-data marks are the lowest finite double and, for the one-byte channel grid, the lowest
  // int8_t, -128.
  EXPECT_EQ(accum_ndv, -1.7976931348623157e308);
  EXPECT_EQ(time_ndv, -1.7976931348623157e308);
  EXPECT_EQ(rain_start, -1.7976931348623157e308);
  EXPECT_EQ(channel_ndv, -128);
  EXPECT_EQ(bheader->description, nullptr);
  EXPECT_EQ(bheader->data_file_desc, -1);
  EXPECT_NE(bheader, fheader);
}

// GO_TERMINATE releases the grids and sets sentinel back to 0, but unlike GO_INITIALIZE it leaves
// the warning text, the curve number and the no-data value as they were. GO_COMPUTE changes
// neither the sequence nor the grids.
TEST_F(Hydrograph, TerminateKeepsValuesAndOtherOptionsDoNothing) {
  seed_window(2, 2, 3);
  strcpy(warn_msg, "kept\n");
  curve_number = 81;
  flow_ndv = 200;
  init_hydrograph_externals(GO_COMPUTE);
  EXPECT_EQ(sentinel, 3);
  EXPECT_NE(flow_map, nullptr);

  init_hydrograph_externals(GO_TERMINATE);
  EXPECT_EQ(flow_map, nullptr);
  EXPECT_EQ(basin_map, nullptr);
  EXPECT_EQ(sentinel, 0);
  EXPECT_STREQ(warn_msg, "kept\n");
  EXPECT_EQ(curve_number, 81);
  EXPECT_EQ(flow_ndv, 200);
  EXPECT_NE(const_scs, nullptr);
}

// Every preparation step refuses the wrong moment, step 0, and leaves the
// state as it found it.
TEST_F(Hydrograph, StepsOutOfSequence) {
  // The headers are initialised but never filled: each step has to refuse on the value of sentinel
  // alone.
  vector_header vheader;
  init_vector_header(&vheader);
  raster_header slope;
  init_raster_header(&slope);
  struct Case {
    // The value of sentinel at which the step is called. A step may be refused on either side of
    // its moment: route_edited_areas at 0 and at 3, grade_flat_areas at 2 and at 4.
    int8_t at;
    const char *function;
    std::function<Boolean()> call;
  } cases[] = {
      {1, "check_basin", [&] { return check_basin(&vheader, 7, nullptr); }},
      {0, "route_edited_areas", [&] { return route_edited_areas(&vheader, nullptr); }},
      {2 + 1, "route_edited_areas", [&] { return route_edited_areas(&vheader, nullptr); }},
      {1, "generate_accumulation", [&] { return generate_accumulation(&vheader, nullptr); }},
      {2, "grade_flat_areas", [&] { return grade_flat_areas(&slope, 2, nullptr); }},
      {4, "grade_flat_areas", [&] { return grade_flat_areas(&slope, 2, nullptr); }},
      {0, "routed_distance",
       [&] {
         int8_t destination = 9;
         return routed_distance(GO_NO, GO_NO, 1, 1, &destination, nullptr, nullptr);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    seed_window(2, 2, c.at);
    seed_flow({"3 5", "1 7"});
    int16_t *flow = flow_map;
    // A made-up handle that is only compared: a refused step must leave the caller's parent widget
    // in user_msg.
    Widget caller = reinterpret_cast<Widget>(0x1234);
    user_msg.parent = caller;
    EXPECT_FALSE(quiet(c.call));
    EXPECT_EQ(msg_text(), "Function called out of sequence");
    EXPECT_STREQ(user_msg.function, c.function);
    EXPECT_EQ(user_msg.id, 0);
    EXPECT_EQ(user_msg.option, -1);
    EXPECT_EQ(sentinel, c.at);
    EXPECT_EQ(flow_map, flow);
    EXPECT_EQ(user_msg.parent, caller);
  }
  free_vector_header(&vheader);
}

// ---------------------------------------------------------------------------
// routed_distance_01
// ---------------------------------------------------------------------------
TEST_F(Hydrograph, HalfCellMoves) {
  seed_window(1, 1, 1);
  const double h = orven_test::kSeedResolution / 2;
  // Codes run clockwise from 1 for north, and a code plus ten moves like the code itself: 14 goes
  // south-east as 4 does.
  struct Case {
    int8_t code;
    double dlon, dlat;
  } cases[] = {{1, 0, h},  {2, h, h},  {3, h, 0},  {4, h, -h},  {5, 0, -h}, {6, -h, -h},
               {7, -h, 0}, {8, -h, h}, {11, 0, h}, {14, h, -h}, {18, -h, h}};
  for (const Case &c : cases) {
    double lon = 1, lat = 2;
    EXPECT_TRUE(routed_distance_01(c.code, 0, &lon, &lat)) << int(c.code);
    EXPECT_DOUBLE_EQ(lon, 1 + c.dlon) << int(c.code);
    EXPECT_DOUBLE_EQ(lat, 2 + c.dlat) << int(c.code);
    // A second argument of 1 takes the same half cell back. Code 4 first gives (1 + h, 2 - h), and
    // this call returns the point to (1, 2).
    EXPECT_TRUE(routed_distance_01(c.code, 1, &lon, &lat));
    EXPECT_DOUBLE_EQ(lon, 1);
    EXPECT_DOUBLE_EQ(lat, 2);
  }
  // Only 1 to 8 and 11 to 18 are directions. For anything else, 10 and 19 included, the function
  // returns false and must not move the point.
  for (int8_t code : {0, 9, 10, -1, 19, -128}) {
    double lon = 1, lat = 2;
    EXPECT_FALSE(routed_distance_01(code, 0, &lon, &lat)) << int(code);
    EXPECT_EQ(lon, 1);
    EXPECT_EQ(lat, 2);
  }
}

// ---------------------------------------------------------------------------
// routed_distance
// ---------------------------------------------------------------------------
struct Walk {
  Boolean ok;
  int8_t destination;
  double length;
};

// Walks from window cell (row, column) with the raster's own numbering.
Walk walk(int32_t row, int32_t column, bool measure, bool trace) {
  // These start values show what the walker wrote: 0 is none of the destinations expected below,
  // and a length of -1 means that no length was asked for, since a null pointer is passed then.
  Walk w{False, 0, -1};
  w.ok = quiet([&] {
    // The walker takes the column before the row, the reverse of this helper's own order.
    return routed_distance(measure ? GO_YES : GO_NO, trace ? GO_YES : GO_NO, column, row,
                           &w.destination, measure ? &w.length : nullptr, nullptr);
  });
  return w;
}

// A cell without outflow ends the walk with 3, or with 4 when a length is asked for; the other
// destinations do not depend on that choice.
TEST_F(Hydrograph, WalkerDestinations) {
  struct Case {
    const char *name;
    std::vector<std::string> flow;
    int32_t dp_row, dp_column, row, column;
    bool measure, trace;
    int8_t destination;
  } cases[] = {
      {"reaches the discharge point", {"3 3 3 3"}, 1, 4, 1, 1, true, true, 1},
      {"leaves the basin", {"3 3 3 .", ". . . ."}, 1, 1, 1, 2, true, false, 2},
      {"leaves over the border", {"7 3"}, 1, 1, 1, 2, false, false, 2},
      {"no outflow, walking only", {"0 3"}, 1, 2, 1, 1, false, false, 3},
      {"no outflow, with length", {"0 3"}, 1, 2, 1, 1, true, false, 4},
      {"no outflow further down", {"3 10 3"}, 1, 3, 1, 1, false, true, 3},
      {"flows back (3, 7)", {"3 3 7 3"}, 1, 4, 1, 1, true, true, 5},
      {"flows back (13, 7)", {"13 7 3"}, 1, 3, 1, 1, false, false, 5},
      {"flows back into the discharge point is no stop", {"3 7"}, 1, 2, 1, 1, false, true, 1},
      {"enters a 9", {"3 3 9 3"}, 1, 4, 1, 1, true, true, 99},
      {"starts on a 9 without length", {"9 3"}, 1, 2, 1, 1, false, false, 99},
      {"starts on the discharge point", {"3 3"}, 1, 1, 1, 1, true, true, 1},
      {"codes plus ten", {"13 15 .", ". 13 15", ". . 3"}, 3, 3, 1, 1, true, true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The column count is the number of spaces in the first row plus one, so codes must be
    // separated by single spaces: "13 15 ." has two and gives three columns.
    seed_window(static_cast<int32_t>(c.flow.size()),
                static_cast<int32_t>(std::count(c.flow[0].begin(), c.flow[0].end(), ' ') + 1), 1);
    seed_flow(c.flow);
    dp_index = static_cast<int32_t>(cell(c.dp_row, c.dp_column));
    Walk w = walk(c.row, c.column, c.measure, c.trace);
    EXPECT_TRUE(w.ok) << msg_text();
    EXPECT_EQ(w.destination, c.destination);
  }
}

TEST_F(Hydrograph, WalkerLengthsAndTraces) {
  // Four cells east along the equator into the discharge point: four cell
  // widths from the first cell's west edge to the last one's east edge.
  seed_window(1, 4, 1);
  seed_flow({"3 3 3 3"});
  dp_index = static_cast<int32_t>(cell(1, 4));
  Walk w = walk(1, 1, true, true);
  ASSERT_TRUE(w.ok);
  EXPECT_NEAR(w.length, 4 * kCellWidth, 1e-6);
  EXPECT_EQ(number_cells, 4);
  // A trace holds the entry edge of the first cell, then a centre and an exit edge for each cell:
  // 1 + 2 * 4 = 9 points.
  ASSERT_EQ(number_pairs, 9);
  for (int p = 0; p < 9; ++p) {
    // Longitudes sit at even places and latitudes at odd ones. The points are half a cell apart,
    // from 0.01 degrees east of kSeedWest to 0.05 at p = 8, the last cell's eastern edge.
    EXPECT_NEAR(coord_pairs[2 * p], orven_test::kSeedWest + 0.01 + 0.005 * p, 1e-12) << p;
    EXPECT_NEAR(coord_pairs[2 * p + 1], 0.0, 1e-12) << p;
  }
  // The same length without a trace.
  Walk untraced = walk(1, 1, true, false);
  EXPECT_EQ(untraced.length, w.length);
  // An untraced walk also drops the trace of the walk before it, so coord_pairs has to be read
  // before walking again.
  EXPECT_EQ(coord_pairs, nullptr);

  // The discharge point alone: its own two halves.
  Walk own = walk(1, 4, true, true);
  EXPECT_EQ(own.destination, 1);
  EXPECT_NEAR(own.length, kCellWidth, 1e-6);
  EXPECT_EQ(number_cells, 1);
  EXPECT_EQ(number_pairs, 3);

  // A start cell without outflow: its centre three times, no length.
  flow_map[cell(1, 2)] = 0;
  Walk none = walk(1, 2, true, true);
  EXPECT_EQ(none.destination, 4);
  EXPECT_EQ(none.length, 0);
  ASSERT_EQ(number_pairs, 3);
  EXPECT_EQ(coord_pairs[0], coord_pairs[2]);
  EXPECT_EQ(coord_pairs[4], coord_pairs[2]);

  // A path ending in a cell that holds 9: that cell by its centre only.
  seed_window(1, 4, 1);
  seed_flow({"3 3 9 3"});
  dp_index = static_cast<int32_t>(cell(1, 4));
  Walk nine = walk(1, 1, true, true);
  EXPECT_EQ(nine.destination, 99);
  EXPECT_EQ(number_cells, 3);
  // Two whole cells give 1 + 2 * 2 = 5 points and the 9 adds its centre; the length is likewise
  // two widths and a half.
  EXPECT_EQ(number_pairs, 6);
  EXPECT_NEAR(nine.length, 2.5 * kCellWidth, 1e-6);

  // A path leaving the basin: the last traced cell is the last one inside.
  seed_window(1, 4, 1);
  seed_flow({"3 3 3 ."});
  dp_index = 0;
  Walk out = walk(1, 1, true, true);
  EXPECT_EQ(out.destination, 2);
  EXPECT_EQ(number_cells, 3);
  // Point 5 is the third cell's centre: 0.01 + 5 * 0.005 = 0.035.
  EXPECT_NEAR(coord_pairs[2 * 5], orven_test::kSeedWest + 0.035, 1e-12);

  // Flowing back: the second cell is not added.
  seed_window(1, 3, 1);
  seed_flow({"3 7 3"});
  dp_index = static_cast<int32_t>(cell(1, 3));
  walk(1, 1, false, true);
  EXPECT_EQ(number_cells, 1);
}

// 300 cells need 1 + 2 * 300 = 601 points, the last at 0.01 + 600 * 0.005 = 3.01 degrees. The
// length's tolerance is relative, as rounding adds up over so many segments.
TEST_F(Hydrograph, LongPathsGrowTheTrace) {
  seed_window(1, 300, 1);
  std::string row;
  for (int k = 0; k < 300; ++k) row += k ? " 3" : "3";
  seed_flow({row});
  dp_index = static_cast<int32_t>(cell(1, 300));
  Walk w = walk(1, 1, true, true);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(number_cells, 300);
  EXPECT_EQ(number_pairs, 601);
  EXPECT_NEAR(coord_pairs[2 * 600], orven_test::kSeedWest + 3.01, 1e-9);
  EXPECT_NEAR(w.length, 300 * kCellWidth, 300 * kCellWidth * 1e-9);
}

TEST_F(Hydrograph, WalkerFailures) {
  // A cycle of four cells.
  seed_window(2, 2, 1);
  // East, south, west, north: (1, 1), (1, 2), (2, 2), (2, 1) and round again. With dp_index at 0
  // no cell of the cycle is the discharge point, so only the walker's own step limit ends the
  // walk.
  seed_flow({"3 5", "1 7"});
  dp_index = 0;
  Walk w = walk(1, 1, true, false);
  EXPECT_FALSE(w.ok);
  // A failed walk writes 0 to both outputs; the length does not keep the helper's -1.
  EXPECT_EQ(w.length, 0);
  EXPECT_EQ(w.destination, 0);
  EXPECT_STREQ(user_msg.function, "routed_distance");
  // 15 steps around a cycle of 4 from (1, 1) end at (2, 1).
  EXPECT_EQ(msg_text(), "Circular flow path encountered (near coordinates 10.015000x -0.010000y)");

  // Start cells off the grid.
  Walk above = walk(-1, 1, false, false);
  EXPECT_FALSE(above.ok);
  EXPECT_EQ(msg_text(), "Start cell not in map");
  EXPECT_EQ(user_msg.id, 1);
  Walk below = walk(4, 3, false, false);
  EXPECT_FALSE(below.ok);
  EXPECT_EQ(user_msg.id, 2);

  // A window outside the flow raster.
  init_map_column = 40;
  // Cell (1, 1) still lies on the cycle, so this message shows that the window is checked against
  // the raster before any step is walked.
  Walk outside = walk(1, 1, false, false);
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(msg_text(), "Attempted raster file column > max");
}

}  // namespace
