// The journal of a basin operation keeps each written cell once, as it was
// before its first write, whatever the order and overlap of the writes that
// follow, and puts every one back.
#include "database_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <utility>

#include "delineate_internal.h"
#include "delineation_grid.h"

namespace {

using basin_test::delineation_grid;

constexpr int32_t ROWS = 4, COLUMNS = 12;

class EditJournal : public orven_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    user_msg.destination = UM_STDOUT;
    delineation_grid g;
    g.rows = ROWS;
    g.columns = COLUMNS;
    const size_t n = static_cast<size_t>(ROWS) * COLUMNS;
    g.flow.assign(n, 1);
    g.dem.assign(n, 100);
    // Rows 0 and 1: each cell its own value, of either sign, so that a cell
    // put back from the wrong place shows.  Rows 2 and 3: runs of four
    // cells of one value, as basins lie, which the journal keeps as runs.
    for (size_t i = 0; i < n; ++i) {
      const double row = static_cast<double>(i / COLUMNS),
                   column = static_cast<double>(i % COLUMNS);
      const double value = row < 2 ? 1.0 + i : 1 + 10 * row + std::floor(column / 4);
      const bool negative = row < 2 ? i % 3 == 0 : static_cast<int>(column / 4) % 2 == 1;
      g.basin.push_back(negative ? -value : value);
    }
    g.rfc.assign(ROWS, {0, COLUMNS - 1});
    basin_test::open_delineation_grid(scratch_.path(), g);
    ASSERT_FALSE(HasFatalFailure());
    // The journal also keeps the vector header's text
    snprintf(basin_header_path, sizeof basin_header_path, "%s/basin.vhd", scratch_.path().c_str());
    std::ofstream(basin_header_path) << "NUMBER_OF_OBJECTS: 0\n";
  }
  void TearDown() override {
    edit_journal_restore();
    basin_test::close_delineation_grid();
    SessionTest::TearDown();
  }

  orven_test::ScratchDir scratch_;
};

struct columns_written {
  int32_t row, first, last;
};

TEST_F(EditJournal, KeepsEachCellOnceAndPutsEveryWriteBack) {
  struct journal_case {
    const char *name;
    std::vector<columns_written> writes;
  } cases[] = {
      {"a whole row, then parts of it", {{1, 0, 11}, {1, 3, 5}, {1, 0, 0}, {1, 11, 11}}},
      {"east to west", {{2, 9, 11}, {2, 5, 7}, {2, 0, 2}}},
      {"a span over kept ranges and the gaps between", {{0, 2, 3}, {0, 6, 7}, {0, 0, 11}}},
      {"overlaps from either side and inside", {{3, 4, 8}, {3, 2, 5}, {3, 7, 10}, {3, 5, 6}}},
      {"ranges that touch", {{2, 3, 4}, {2, 5, 6}, {2, 1, 2}, {2, 7, 7}}},
      {"runs of one value, whole rows and parts", {{3, 0, 11}, {2, 0, 11}, {3, 2, 9}, {2, 6, 6}}},
      {"rows in any order", {{3, 0, 1}, {0, 10, 11}, {2, 4, 4}, {0, 0, 11}, {3, 1, 2}}},
  };
  raster_header *r = &basin_raster_header;
  for (const journal_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> before = basin_test::basin_cells();
    std::set<std::pair<int32_t, int32_t>> written;
    ASSERT_TRUE(edit_journal_open("journal_test"));
    double mark = 500;
    for (const columns_written &w : c.writes) {
      ASSERT_TRUE(read_raster_columns(w.row, w.first, w.last, r));
      for (int32_t column = w.first; column <= w.last; ++column) {
        r->data[column] = ++mark;
        written.insert({w.row, column});
      }
      edit_journal_keep_cells(r, w.row, w.first, w.last);
      ASSERT_TRUE(write_raster_columns(w.row, w.first, w.last, r));
    }
    ASSERT_NE(basin_test::basin_cells(), before);
    EXPECT_TRUE(edit_journal_restore());
    EXPECT_EQ(basin_test::basin_cells(), before);
    EXPECT_EQ(edit_journal_last_use().cells, written.size());
  }
}

}  // namespace
