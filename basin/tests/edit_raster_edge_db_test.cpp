// Hand edits at the edge of the basin raster: no delineation lets a basin
// reach the raster's two outermost rows or columns, and neither may a move
// of pixels.  Such a move is refused before anything is written, without
// stopping the engine; moves next to that ring, and moves that take pixels
// out of it, are made.
#include "edit_dialog.h"

#include <Xm/List.h>

#include <cstring>
#include <sstream>

#include "delineate_internal.h"

namespace {

using basin_test::cell_text;
using basin_test::EditDialog;
using basin_test::with_cells;

// The world is 12 rows by 14 columns, the RFC covers rows 1 to 10 and
// columns 1 to 12: of the outer ring, rows 1 and 10 and columns 1 and 12
// can lie inside a polygon.  Both basins drain north out of their first
// row, (3,5) and (3,8), and keep two cells clear of the ring on every side.
const std::vector<std::string> LAYOUT = {
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . 1 1 1 1 2 2 2 2 . . .",  //
    ". . . 1 1 1 1 2 2 2 2 . . .",  //
    ". . . 1 1 1 1 2 2 2 2 . . .",  //
    ". . . 1 1 1 1 2 2 2 2 . . .",  //
    ". . . 1 1 1 1 2 2 2 2 . . .",  //
    ". . . 1 1 1 1 2 2 2 2 . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
};

std::vector<std::string> flow_layout() {
  std::vector<std::string> rows(12, "5 5 5 5 5 5 5 5 5 5 5 5 5 5");
  rows[3] = "5 5 5 5 5 1 5 5 1 5 5 5 5 5";
  return rows;
}

class EditNearTheRasterEdge : public EditDialog {
 protected:
  void SetUp() override {
    rfc_box_[0] = 1;
    rfc_box_[1] = 1;
    rfc_box_[2] = 10;
    rfc_box_[3] = 12;
    EditDialog::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_basins(
        {{1, 0, 3, 3, 8, 6, grid_.y(3), grid_.x(5)}, {2, 0, 3, 7, 8, 10, grid_.y(3), grid_.x(8)}});
    if (HasFatalFailure()) return;
    set_basins(LAYOUT);
    set_flow(flow_layout());
  }
};

TEST_F(EditNearTheRasterEdge, MovesIntoTheOuterRingAreRefused) {
  struct refusal {
    const char *name;
    std::vector<std::string> layout;
    std::vector<double> polygon;
    std::vector<std::string> from;
    const char *to;
  } cases[] = {
      // Before, the target's outline smoothing failed on the east and
      // north sides, stopping the engine with the raster already written;
      // on the west and south sides the basin was left in the ring
      {"no basin in the east ring", LAYOUT, box(4, 10, 5, 12), {"No Basin"}, "Basin B2"},
      {"no basin in the north ring", LAYOUT, box(1, 3, 3, 4), {"No Basin"}, "Basin B1"},
      {"no basin in the west ring", LAYOUT, box(4, 1, 5, 3), {"No Basin"}, "Basin B1"},
      {"no basin in the south ring", LAYOUT, box(8, 3, 10, 4), {"No Basin"}, "Basin B1"},
      {"a basin's pixels in the ring given to its neighbour",
       with_cells(LAYOUT, {{9, 5, "1"}, {9, 6, "1"}, {10, 5, "1"}, {10, 6, "1"}}),
       box(8, 5, 10, 7),
       {"Basin B1"},
       "Basin B2"},
      // The first source passes every check; nothing of it is written
      {"the second source reaching the ring",
       with_cells(LAYOUT, {{9, 6, "9"}, {9, 7, "9"}, {10, 6, "9"}, {10, 7, "9"}}),
       box(7, 6, 10, 7),
       {"Basin B1", "Unknown value 9"},
       "Basin B2"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    set_basins(c.layout);
    const std::string table_before = table(), objects_before = objects();
    std::string out;
    ASSERT_TRUE(fill(1, c.polygon, &out)) << out;
    select(from_, c.from);
    select(to_, {c.to});
    EXPECT_FALSE(apply(&out));
    EXPECT_NE(out.find("The data does not support your request"), std::string::npos) << out;
    EXPECT_STREQ(user_msg.function, "process_edit_basin");
    EXPECT_EQ(user_msg.id, 0);
    EXPECT_EQ(fatal_error, 0);
    fatal_error = 0;
    EXPECT_TRUE(polygon_stored());
    EXPECT_EQ(target_edit_basin, 0u);
    // Nothing written: raster, outlines, rows, flow codes
    EXPECT_EQ(basin_rows(), c.layout);
    EXPECT_EQ(objects(), objects_before);
    EXPECT_EQ(table(), table_before);
    EXPECT_EQ(flow_rows(), flow_layout());
  }
}

TEST_F(EditNearTheRasterEdge, MovesNextToTheOuterRingAreMade) {
  // One after the other on the same layer: each leaves the engine ready
  // for the next
  struct move {
    const char *name;
    std::vector<double> polygon;
    const char *to;
    int target;
    std::vector<cell_text> moved;
  } moves[] = {
      {"west, column 2", box(4, 2, 5, 3), "Basin B1", 1, {{4, 2, "-1"}, {5, 2, "-1"}}},
      {"east, column 11", box(4, 10, 5, 11), "Basin B2", 2, {{4, 11, "-2"}, {5, 11, "-2"}}},
      {"north, row 2", box(2, 3, 3, 4), "Basin B1", 1, {{2, 3, "-1"}, {2, 4, "-1"}}},
      {"south, row 9", box(8, 3, 9, 4), "Basin B1", 1, {{9, 3, "-1"}, {9, 4, "-1"}}},
  };
  std::vector<std::string> expected = LAYOUT;
  for (const move &m : moves) {
    SCOPED_TRACE(m.name);
    std::string out;
    ASSERT_TRUE(fill(1, m.polygon, &out)) << out;
    select(from_, {"No Basin"});
    select(to_, {m.to});
    ASSERT_TRUE(apply(&out)) << out;
    ASSERT_EQ(fatal_error, 0) << out;
    EXPECT_FALSE(polygon_stored());
    expected = with_cells(expected, m.moved);
    EXPECT_EQ(basin_rows(), expected);
    EXPECT_EQ(status(m.target), "1");
  }
}

TEST_F(EditNearTheRasterEdge, PixelsInTheOuterRingMayBeGivenAway) {
  // A stored basin that reaches the ring can be brought out of it
  set_basins(with_cells(LAYOUT, {{9, 3, "1"}, {9, 4, "1"}, {10, 3, "1"}, {10, 4, "1"}}));
  std::string out;
  ASSERT_TRUE(fill(1, box(9, 2, 10, 4), &out)) << out;
  select(from_, {"Basin B1"});
  select(to_, {"No Basin"});
  ASSERT_TRUE(apply(&out)) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  EXPECT_FALSE(polygon_stored());
  EXPECT_EQ(basin_rows(), LAYOUT);
}

}  // namespace
