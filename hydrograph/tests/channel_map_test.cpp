// Channel grids of the method slots: accumulation thresholds and river
// arcs written with the project's vector writer.
#include "hydrograph_fixtures.h"

#include <fcntl.h>

#include <cstring>

namespace {

using orven_test::cell;
using orven_test::seed_basin;
using orven_test::seed_flow;
using orven_test::seed_window;
using orven_test::StdoutCapture;

// The text pointer may be null when no message is set, and building a std::string from null is
// undefined, so null becomes an empty string.
std::string msg_text() {
  return user_msg.text ? user_msg.text : "";
}

// Runs the call with standard output captured, so printed messages stay out of the test log. The
// result is held until the capture has stopped; user_msg is left alone, so msg_text() can still be
// checked afterwards.
template <typename Call>
Boolean quiet(Call call) {
  StdoutCapture capture;
  Boolean result = call();
  capture.stop();
  return result;
}

// Renders the grid as text, one line per row, so a test can compare it with a literal. Indices
// start at 1 because row 0 and column 0 are a border around the window. std::to_string keeps an
// int8_t from being printed as a character.
std::string channel_table(const int8_t *grid) {
  std::string out;
  for (int32_t i = 1; i <= map_rows; ++i) {
    for (int32_t j = 1; j <= map_columns; ++j) {
      if (j > 1) out += ' ';
      int8_t v = grid[cell(i, j)];
      out += v == channel_ndv ? "." : std::to_string(v);
    }
    out += '\n';
  }
  return out;
}

class ChannelMap : public ::testing::Test {
 protected:
  void SetUp() override {
    orven_test::reset_user_msg();
    // A prepared 3 x 3 basin draining south to (3, 2); (1, 3) lies outside.
    seed_window(3, 3, 4);
    seed_basin({"7 7 .", "7 7 7", "7 7 7"});
    // Codes run clockwise from 1 for north: 3 is east, 4 southeast, 5 south and 7 west. Row 1, row
    // 2's sides and (2, 2) thus lead through (2, 2) into (3, 2), the outlet set below.
    seed_flow({"4 5 .", "3 5 7", "3 5 7"});
    dp_index = static_cast<int32_t>(cell(3, 2));
    // Here -1 only marks the cell that receives accum_ndv.
    const double accum[3][3] = {{0, 0, -1}, {0, 3, 0}, {0, 6, 0}};
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= 3; ++j)
        accum_map[cell(i, j)] = accum[i - 1][j - 1] < 0 ? accum_ndv : accum[i - 1][j - 1];
    // max_index is itself a valid index, hence the inclusive bound; this also reaches the border
    // cells, which the loop above skips.
    for (int64_t k = 0; k <= max_index; ++k)
      if (flow_map[k] == flow_ndv) accum_map[k] = accum_ndv;
    // Zeroing comes first, since afterwards it would wipe whatever init_vector_header sets.
    memset(&rivers_, 0, sizeof rivers_);
    init_vector_header(&rivers_);
  }
  void TearDown() override {
    free_vector_header(&rivers_);
    init_hydrograph_externals(GO_TERMINATE);
  }

  // A line layer of the given arcs (x, y pairs); status 2 marks a deleted one.
  void write_rivers(const std::vector<std::pair<uint8_t, std::vector<double>>> &arcs) {
    // The layer is written through the fixture's own header and closed again, so a test can hand
    // the same header to map_channel. The ASSERT macros require a void function, and a failure
    // leaves only this helper, not the calling test.
    vector_header &h = rivers_;
    std::string base = dir_.file("rivers");
    h.format_version = strdup("KARVEL ORV/EN vector file v1.0");
    h.object_type = VECTOR_LINE;
    h.arc_file = 1;
    h.arc_file_pathname = strdup((base + ".arc").c_str());
    h.object_file_pathname = strdup((base + ".obj").c_str());
    h.string_file_pathname = strdup((base + ".str").c_str());
    ASSERT_TRUE(quiet([&] { return open_vector_file(VECTOR_OPEN_CREATE, &h); })) << msg_text();
    uint32_t id = 1;
    for (const auto &arc : arcs) {
      const std::vector<double> &xy = arc.second;
      h.string_vertices = static_cast<double *>(malloc(sizeof(double) * xy.size()));
      memcpy(h.string_vertices, xy.data(), sizeof(double) * xy.size());
      h.string_number_of_vertices = static_cast<int32_t>(xy.size() / 2);
      vector_arc_header a = {};
      // The vertices are written before the arc header because the header must carry the offset
      // filled in here.
      ASSERT_TRUE(quiet([&] { return write_string(&h, &a.vector_string_offset); }));
      free(h.string_vertices);
      h.string_vertices = nullptr;
      a.status_flag = arc.first;
      a.arc_identifier = id++;
      a.number_of_string_vertices = static_cast<int32_t>(xy.size() / 2);
      // The bounding box starts at the first vertex and is widened below.
      a.minimum_x_axis_coordinate = a.maximum_x_axis_coordinate = xy[0];
      a.minimum_y_axis_coordinate = a.maximum_y_axis_coordinate = xy[1];
      for (size_t k = 0; k < xy.size(); k += 2) {
        a.minimum_x_axis_coordinate = std::min(a.minimum_x_axis_coordinate, xy[k]);
        a.maximum_x_axis_coordinate = std::max(a.maximum_x_axis_coordinate, xy[k]);
        a.minimum_y_axis_coordinate = std::min(a.minimum_y_axis_coordinate, xy[k + 1]);
        a.maximum_y_axis_coordinate = std::max(a.maximum_y_axis_coordinate, xy[k + 1]);
      }
      ASSERT_TRUE(quiet([&] { return write_arc_header(&a, &h); })) << msg_text();
    }
    ASSERT_TRUE(quiet([&] { return close_vector_file(&h); }));
  }

  orven_test::ScratchDir dir_;
  vector_header rivers_;
};

// Longitude and latitude of the centre of window cell (row, column).
double lon(double column) {
  // Cells are 0.01 degrees wide and border column 0 is centred 0.005 east of kSeedWest. A half
  // number is an edge: lon(0.5) is kSeedWest + 0.01, the west side of column 1.
  return orven_test::kSeedWest + 0.005 + 0.01 * column;
}
double lat(double row) {
  // Subtracted because row numbers grow southward.
  return orven_test::kSeedNorth - 0.005 - 0.01 * row;
}

TEST_F(ChannelMap, AccumulationThresholds) {
  struct Case {
    int8_t percent;
    const char *grid;
  } cases[] = {
      {0, "1 1 .\n1 1 1\n1 1 1\n"}, {50, "0 0 .\n0 1 0\n0 1 0\n"}, {100, "0 0 .\n0 0 0\n0 1 0\n"}};
  // The outlet accumulates 6, so 50 percent gives a threshold of 3. Cell (2, 2) holds exactly 3
  // and is expected as a channel, so the comparison must include equality.
  for (const Case &c : cases) {
    ASSERT_TRUE(quiet([&] { return map_channel(VOG_DTA, nullptr, c.percent, nullptr); }))
        << msg_text();
    EXPECT_EQ(channel_table(channel_map_dta), c.grid) << int(c.percent);
    EXPECT_EQ(channel_map_dta[0], channel_ndv);
  }
  EXPECT_EQ(channel_map_ta, nullptr);
}

TEST_F(ChannelMap, Refusals) {
  struct Case {
    int8_t slot, percent, sentinel;
    const char *text;
  } cases[] = {{4, 0, 4, "Bad VOG method"},
               {-1, 0, 4, "Bad VOG method"},
               {VOG_TA, 101, 4, "Channelling percent out of range"},
               {VOG_TA, -2, 4, "Channelling percent out of range"},
               {VOG_TA, 0, 3, "Function called out of sequence"}};
  for (const Case &c : cases) {
    // Each case starts from a valid grid, so that the refusal can be seen to keep or drop it.
    ASSERT_TRUE(quiet([&] { return map_channel(VOG_TA, nullptr, 0, nullptr); }));
    int8_t *before = channel_map_ta;
    sentinel = c.sentinel;
    EXPECT_FALSE(quiet([&] { return map_channel(c.slot, nullptr, c.percent, nullptr); }));
    EXPECT_EQ(msg_text(), c.text);
    EXPECT_STREQ(user_msg.function, "map_channel");
    // Refused before anything changes, except a bad percentage, which
    // leaves the slot without channels.
    bool kept = c.slot != VOG_TA || c.sentinel != 4;
    EXPECT_EQ(channel_map_ta, kept ? before : nullptr) << c.text;
    // Restored so that the next case's preparing call is accepted.
    sentinel = 4;
  }
}

TEST_F(ChannelMap, RiverArcs) {
  write_rivers({
      // Down column 2 from north of the window to its south edge.
      {1, {lon(2), lat(-1), lon(2), lat(3.4)}},
      // Deleted: across row 3.
      {2, {lon(0.6), lat(3), lon(3.4), lat(3)}},
      // Far outside the window.
      {1, {lon(20), lat(20), lon(25), lat(20)}},
      // Touching the region's west edge at (1, 1).
      {1, {lon(-2), lat(1), lon(0.5), lat(1)}},
  });
  ASSERT_TRUE(quiet([&] { return map_channel(VOG_SCS, &rivers_, -1, nullptr); })) << msg_text();
  // Column 2 comes from the first arc and (1, 1) from the one that ends on its west edge. Had the
  // deleted arc counted, (3, 1) and (3, 3) would be 1 as well.
  EXPECT_EQ(channel_table(channel_map_scs), "1 1 .\n0 1 0\n0 1 0\n");
  EXPECT_EQ(rivers_.arc_file_desc, -1);
}

TEST_F(ChannelMap, RiversOutsideTheBasinSetNothing) {
  // Through the window's rectangle, but over (1, 3) only, outside the basin.
  write_rivers({{1, {lon(3), lat(0.6), lon(3), lat(1.4)}}});
  EXPECT_FALSE(quiet([&] { return map_channel(VOG_SCS, &rivers_, -1, nullptr); }));
  EXPECT_EQ(msg_text(), "No RF1 streams in basin");
  EXPECT_EQ(channel_map_scs, nullptr);
  // The arc file must be closed on the failing path too.
  EXPECT_EQ(rivers_.arc_file_desc, -1);
}

TEST_F(ChannelMap, NewChannelsForgetTheSlotsChannelMaps) {
  ASSERT_TRUE(quiet([&] { return map_channel(VOG_TA, nullptr, 50, nullptr); }));
  // Placeholder blocks stand in for computed maps, as only the pointers are tested. They come from
  // malloc because cached time maps are released with free.
  cover_ta->time_map = static_cast<double *>(malloc(8));
  seg_ta->time_map = static_cast<double *>(malloc(8));
  // The same channels: the maps stay.
  ASSERT_TRUE(quiet([&] { return map_channel(VOG_TA, nullptr, 50, nullptr); }));
  EXPECT_NE(cover_ta->time_map, nullptr);
  // Other channels: both maps go.
  ASSERT_TRUE(quiet([&] { return map_channel(VOG_TA, nullptr, 0, nullptr); }));
  EXPECT_EQ(cover_ta->time_map, nullptr);
  EXPECT_EQ(seg_ta->time_map, nullptr);
}

}  // namespace
