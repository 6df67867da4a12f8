// The worklists of basin removal and of the split test of hand edits
// against the repeated sweeps they replace, and the join test of hand
// edits against a flood cell by cell, on random small windows and on drawn
// cases.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "delineate_internal.h"
#include "literal_sweeps.h"

namespace {

TEST(ContributingConversion, SameAsRepeatedSweeps) {
  std::mt19937 random(20261214);
  const int8_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  for (int trial = 0; trial < 3000; ++trial) {
    const int32_t rows = 1 + random() % 7, columns = 1 + random() % 7;
    const int32_t b = 5;
    const bool include_nca = random() % 2 == 0;
    std::vector<int32_t> basin(rows * columns);
    std::vector<int8_t> flow(rows * columns);
    for (size_t i = 0; i < basin.size(); ++i) {
      const int32_t kinds[] = {b, -b, -b, -b, 0, 7, -7};
      basin[i] = kinds[random() % 7];
      flow[i] = codes[random() % 18];
      // Now and then an invalid code, on any pixel
      if (random() % 150 == 0) flow[i] = random() % 2 ? 9 : -1;
    }
    std::vector<int32_t> expected = basin;
    const bool expected_ok =
        basin_test::literal_convert(&expected, flow, rows, columns, b, include_nca);
    const bool ok = convert_contributing(basin.data(), flow.data(), rows, columns, b, include_nca);
    ASSERT_EQ(ok, expected_ok) << "trial " << trial;
    if (ok) {
      ASSERT_EQ(basin, expected) << "trial " << trial;
    }
  }
}

TEST(ContributingConversion, ChainsTurnInOneCallWhateverTheirDirection) {
  // A chain of non-contributing pixels into the contributing pixel in the
  // middle, arriving from each side: all turn, the one draining away and
  // the flat one do not.
  struct chain_case {
    const char *name;
    std::vector<int32_t> basin;
    std::vector<int8_t> flow;
    std::vector<int32_t> expected;
  } cases[] = {
      {"from the east, against the sweep", {-3, 3, -3, -3, -3}, {7, 5, 7, 7, 7}, {-3, 3, 3, 3, 3}},
      {"from the west", {-3, -3, -3, 3, -3}, {3, 3, 3, 5, 0}, {3, 3, 3, 3, -3}},
      {"non-contributing codes", {-3, -3, 3, -3, -3}, {13, 13, 5, 17, 10}, {3, 3, 3, 3, -3}},
  };
  for (const chain_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> basin = c.basin;
    ASSERT_TRUE(convert_contributing(basin.data(), c.flow.data(), 1, 5, 3, true));
    EXPECT_EQ(basin, c.expected);
  }
  // Without its non-contributing areas the codes above 10 stay out
  std::vector<int32_t> basin = {-3, -3, 3, -3, -3};
  const int8_t flow[] = {13, 3, 5, 7, 17};
  ASSERT_TRUE(convert_contributing(basin.data(), flow, 1, 5, 3, false));
  EXPECT_EQ(basin, (std::vector<int32_t>{-3, 3, 3, 3, -3}));
  // A column running north, the sweep running south
  std::vector<int32_t> column = {3, -3, -3, -3};
  const int8_t north[] = {5, 1, 1, 1};
  ASSERT_TRUE(convert_contributing(column.data(), north, 4, 1, 3, false));
  EXPECT_EQ(column, (std::vector<int32_t>{3, 3, 3, 3}));
}

TEST(SplitTest, SameAsPassesOverBoxes) {
  std::mt19937 random(1214);
  for (int trial = 0; trial < 5000; ++trial) {
    const int32_t rows = 1 + random() % 8, columns = 1 + random() % 8;
    const int16_t s = 4, reference = random() % 3 == 0 ? 0 : -9;
    std::vector<int16_t> window(rows * columns);
    for (int16_t &v : window) {
      const int16_t kinds[] = {s, s, s, reference, -4, 0, 6};
      v = kinds[random() % 7];
    }
    std::vector<int16_t> literal = window;
    const bool expected = basin_test::literal_split(&literal, rows, columns, s, reference);
    std::vector<int16_t> fast = window;
    ASSERT_EQ(edit_split(fast.data(), rows, columns, s, reference), expected) << "trial " << trial;
    ASSERT_EQ(fast, window) << "trial " << trial;
  }
}

TEST(SplitTest, DrawnWindows) {
  // 4 the source outside the polygon, -9 the target inside it, -4 the
  // source's pixels inside it.
  struct split_case {
    const char *name;
    std::vector<int16_t> window;
    bool split;
  } cases[] = {
      {"two groups both beside the target",
       {4, 4, -4, 4, 4,    //
        4, -9, -4, -9, 4,  //
        4, 4, -4, 4, 4},
       true},
      {"one group beside the target",
       {4, 4, -4, 0, 4,   //
        4, -9, -4, 0, 4,  //
        4, 4, -4, 0, 4},
       false},
      {"joined diagonally",
       {4, 0, -4, -9,  //
        0, 4, -9, -4,  //
        -9, -4, 4, 0},
       false},
      {"no source pixel beside the target", {4, 4, 0, -9, -9, 0}, false},
  };
  for (const split_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> window = c.window;
    const int32_t columns = c.window.size() == 6 ? 3 : (c.window.size() == 12 ? 4 : 5);
    const int32_t rows = static_cast<int32_t>(c.window.size()) / columns;
    EXPECT_EQ(edit_split(window.data(), rows, columns, 4, -9), c.split);
    EXPECT_EQ(window, c.window);
  }
}

// Whether every cell with a bit of `required` joins the start cell through
// cells with a bit of `members`, their eight neighbours: a flood one cell
// at a time.
bool joined_cell_by_cell(const std::vector<uint8_t> &map, int32_t rows, int32_t columns,
                         int32_t start_row, int32_t start_column, uint8_t members,
                         uint8_t required) {
  std::vector<bool> reached(map.size(), false);
  auto member = [&](size_t i) { return (map[i] & members) != 0; };
  std::deque<size_t> work;
  const size_t start = static_cast<size_t>(start_row) * columns + start_column;
  if (member(start)) {
    reached[start] = true;
    work.push_back(start);
  }
  while (!work.empty()) {
    const int32_t row = static_cast<int32_t>(work.front() / columns);
    const int32_t column = static_cast<int32_t>(work.front() % columns);
    work.pop_front();
    for (int32_t r = row - 1; r <= row + 1; ++r)
      for (int32_t c = column - 1; c <= column + 1; ++c) {
        if (r < 0 || r >= rows || c < 0 || c >= columns) continue;
        const size_t k = static_cast<size_t>(r) * columns + c;
        if (reached[k] || !member(k)) continue;
        reached[k] = true;
        work.push_back(k);
      }
  }
  for (size_t i = 0; i < map.size(); ++i)
    if ((map[i] & required) != 0 && !reached[i]) return false;
  return true;
}

TEST(JoinTest, SameAsACellByCellFlood) {
  std::mt19937 random(62);
  int joined = 0, cut = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const int32_t rows = 1 + random() % 12, columns = 1 + random() % 12;
    // Dense maps of the source (1) and its partner (2) with gaps, so that
    // both outcomes and long winding runs occur
    std::vector<uint8_t> map(static_cast<size_t>(rows) * columns);
    const unsigned fill = 3 + random() % 6;
    for (uint8_t &v : map) v = random() % 10 < fill ? (random() % 4 == 0 ? 2 : 1) : 0;
    const int32_t start_row = random() % rows, start_column = random() % columns;
    // Every member required, or only those of one class
    const uint8_t members = random() % 2 == 0 ? 1 : 3;
    const uint8_t required = members == 1 || random() % 2 == 0 ? members : 1 + random() % 2;
    const bool expected =
        joined_cell_by_cell(map, rows, columns, start_row, start_column, members, required);
    std::vector<uint8_t> fast = map;
    ASSERT_EQ(edit_joined(fast.data(), rows, columns, start_row, start_column, members, required),
              expected)
        << "trial " << trial;
    ASSERT_EQ(fast, map) << "trial " << trial;
    (expected ? joined : cut)++;
  }
  // Both outcomes were met often
  EXPECT_GT(joined, 2000);
  EXPECT_GT(cut, 2000);
}

TEST(JoinTest, DrawnMaps) {
  struct join_case {
    const char *name;
    std::vector<uint8_t> map;  // 5 columns
    int32_t start_row, start_column;
    uint8_t members, required;
    bool joined;
  } cases[] = {
      {"a cell joined only at a corner",
       {1, 0, 0, 0, 0,  //
        0, 1, 1, 1, 0,  //
        0, 0, 0, 1, 1},
       2,
       4,
       1,
       1,
       true},
      {"a cell beside no other",
       {1, 0, 1, 0, 0,  //
        0, 0, 0, 1, 0,  //
        0, 0, 0, 1, 1},
       2,
       4,
       1,
       1,
       false},
      {"a run reached from below and above, winding back",
       {1, 1, 1, 1, 1,  //
        1, 0, 0, 0, 1,  //
        1, 0, 1, 0, 1,  //
        1, 0, 1, 1, 1},
       3,
       2,
       1,
       1,
       true},
      {"joined through the partner when the partner counts", {1, 1, 2, 1, 1}, 0, 0, 3, 3, true},
      {"the partner left out", {1, 1, 2, 1, 1}, 0, 0, 1, 1, false},
      {"only the pixels given must join, and they do",
       {1, 0, 5, 0, 1,  //
        1, 1, 1, 0, 0},
       1,
       0,
       1,
       4,
       true},
      {"only the pixels given must join, and one does not",
       {1, 0, 5, 0, 5,  //
        1, 1, 1, 0, 0},
       1,
       0,
       1,
       4,
       false},
      {"a start cell that is no member", {0, 1, 1, 1, 1}, 0, 0, 1, 1, false},
      {"no member at all", {0, 2, 0, 2, 0}, 0, 0, 1, 1, true},
  };
  for (const join_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> map = c.map;
    const int32_t rows = static_cast<int32_t>(map.size()) / 5;
    EXPECT_EQ(edit_joined(map.data(), rows, 5, c.start_row, c.start_column, c.members, c.required),
              c.joined);
    EXPECT_EQ(map, c.map);
  }
}

}  // namespace
