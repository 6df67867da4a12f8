// Hand edits of basins on the small world through the edit dialog's real
// lists: refusals that keep the polygon, failures that drop it, moves that
// need no rebuild, and the two steps that mark basins and sum their totals.
#include "edit_dialog.h"

#include <Xm/List.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "delineate_internal.h"

namespace {

using basin_test::EditDialog;
using basin_test::quietly;
using basin_test::stored_basin;

// Basin 5 drains into 1; 1, 2 and 3 each drain through one outlet in
// their last row out of the world's south edge; the pixels around them
// drain away from them.  The RFC covers rows and columns 1 to 10.
const std::vector<std::string> FLOW = {
    "1 1 1 1 1 1 1 1 1 1 1 1 1 1",  //
    "1 1 1 1 1 1 1 1 1 1 1 1 1 1",  //
    "1 1 4 5 6 1 1 1 1 1 1 1 1 1",  //
    "1 1 3 5 7 1 1 1 1 1 1 1 1 1",  //
    "7 7 5 5 5 5 5 5 5 3 3 3 3 3",  //
    "7 7 5 5 5 5 5 5 5 3 3 3 3 3",  //
    "7 7 5 5 5 5 5 5 5 3 3 3 3 3",  //
    "7 7 5 5 5 5 5 5 5 3 3 3 3 3",  //
    "7 7 3 5 7 3 5 3 5 3 3 3 3 3",  //
    "5 5 5 5 5 5 5 5 5 5 5 5 5 5",  //
    "5 5 5 5 5 5 5 5 5 5 5 5 5 5",  //
    "5 5 5 5 5 5 5 5 5 5 5 5 5 5",  //
};

const std::vector<std::string> LAYOUT = {
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . 5 5 5 . . . . . . . . .",  //
    ". . 5 5 5 . . . . . . . . .",  //
    ". . 1 1 1 2 2 3 3 . . . . .",  //
    ". . 1 1 1 2 2 3 3 . . . . .",  //
    ". . 1 1 1 2 2 3 3 . . . . .",  //
    ". . 1 1 1 2 2 3 3 . . . . .",  //
    ". . 1 1 1 2 2 3 3 . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
};

std::vector<std::string> with_rows(std::vector<std::string> rows, int32_t first,
                                   const std::vector<std::string> &middle) {
  for (size_t i = 0; i < middle.size(); ++i) rows[first + i] = middle[i];
  return rows;
}

class EditBasin : public EditDialog {
 protected:
  void SetUp() override {
    EditDialog::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::vector<stored_basin> basins = {{5, 0, 2, 2, 3, 4, grid_.y(3), grid_.x(3)},
                                        {1, 0, 4, 2, 8, 4, grid_.y(8), grid_.x(3)},
                                        {2, 0, 4, 5, 8, 6, grid_.y(8), grid_.x(6)},
                                        {3, 0, 4, 7, 8, 8, grid_.y(8), grid_.x(8)}};
    if (reservoir_) {
      // Basin 2 holds the reservoir basin 6 over rows 7 and 8 of its columns
      basins[2].r1 = 6;
      basins.push_back({6, 0, 7, 5, 8, 6, grid_.y(8), grid_.x(6)});
    }
    open_basins(basins);
    if (HasFatalFailure()) return;
    engine_exec("update quenda set down_basin_id = 1 where obj_identifier = 5");
    if (reservoir_) {
      engine_exec("update quenda set down_basin_id = 6, ror_basin_id = 6 where obj_identifier = 2");
      engine_exec(
          "update quenda set point_type = 'r', ror_basin_id = 2, ror_elevation = 230 where "
          "obj_identifier = 6");
      layout_ =
          with_rows(LAYOUT, 7, {". . 1 1 1 -6 6 3 3 . . . . .", ". . 1 1 1 6 6 -3 3 . . . . ."});
    }
    set_basins(layout_);
    set_flow(FLOW);
    flow_ = FLOW;
  }

  bool polygon_stored() {
    int32_t vertices = 0, option = 0;
    return edit_stored_polygon(&vertices, &option) != nullptr;
  }

  bool reservoir_ = false;
  std::vector<std::string> layout_ = LAYOUT;
  std::vector<std::string> flow_;
};

TEST_F(EditBasin, MarkedAsEdited) {
  std::string out;
  ASSERT_TRUE(quietly([] { return process_edit_basin_01(2); }, &out)) << out;
  EXPECT_EQ(engine_value("select obj_status_flag from quenda where obj_identifier = 2"), "1");
  vector_object_header object;
  memset(&object, 0, sizeof object);
  read_object_header(255, 0, &object, &basin_header);
  ASSERT_TRUE(read_object_header(0, 0, &object, &basin_header));
  ASSERT_TRUE(read_object_header(2, 2, &object, &basin_header));
  EXPECT_EQ(object.status_flag, 1);
  ASSERT_TRUE(read_object_header(2, 3, &object, &basin_header));
  EXPECT_EQ(object.status_flag, 0);
  read_object_header(3, 0, &object, &basin_header);
  EXPECT_EQ(engine_value("select obj_status_flag from quenda where obj_identifier = 3"), "0");

  EXPECT_FALSE(quietly([] { return process_edit_basin_01(44); }, &out));
  EXPECT_NE(out.find("44"), std::string::npos) << out;
}

TEST_F(EditBasin, TotalsDownstream) {
  // 5 -> 1 -> 2, 3 -> 2
  engine_exec("update quenda set local_area = obj_identifier + 1, total_area = 100");
  engine_exec("update quenda set down_basin_id = 2 where obj_identifier in (1, 3)");
  engine_exec("update quenda set total_area = 3 where obj_identifier = 5");
  engine_exec("update quenda set total_area = 7 where obj_identifier = 3");
  std::string out;
  ASSERT_TRUE(quietly([] { return process_edit_basin_02(5); }, &out)) << out;
  EXPECT_EQ(engine_value("select total_area from quenda where obj_identifier = 1"), "5");
  EXPECT_EQ(engine_value("select total_area from quenda where obj_identifier = 2"), "15");
  EXPECT_EQ(engine_value("select total_area from quenda where obj_identifier = 5"), "3");

  // A basin of no area is a programming error
  engine_exec("update quenda set local_area = 0 where obj_identifier = 2");
  EXPECT_FALSE(quietly([] { return process_edit_basin_02(1); }, &out));
  EXPECT_NE(out.find("Serious programming error"), std::string::npos) << out;
  EXPECT_STREQ(user_msg.function, "process_edit_basin_02");
  EXPECT_EQ(user_msg.id, 1);
}

TEST_F(EditBasin, CyclesOfDownstreamBasinsEnd) {
  engine_exec("update quenda set local_area = 1, total_area = 1");
  struct cycle {
    const char *name;
    const char *links;
    int32_t start;
    const char *message;
  } cases[] = {
      {"two basins",
       "update quenda set down_basin_id = case obj_identifier when 1 then 2 else 1 end", 1,
       "Basin with id 2 is incorrectly marked as downstream of itself"},
      {"three basins",
       "update quenda set down_basin_id = case obj_identifier when 1 then 2 when 2 then 3 else 1 "
       "end",
       1, "Basin with id 1 is incorrectly marked as downstream of itself"},
      {"a cycle below the start",
       "update quenda set down_basin_id = case obj_identifier when 5 then 1 when 1 then 2 when 2 "
       "then 3 else 1 end",
       5, "Basin with id 1 is incorrectly marked as downstream of itself"},
  };
  for (const cycle &c : cases) {
    SCOPED_TRACE(c.name);
    engine_exec(c.links);
    std::string out;
    EXPECT_TRUE(quietly([&] { return process_edit_basin_02(c.start); }, &out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

}  // namespace
