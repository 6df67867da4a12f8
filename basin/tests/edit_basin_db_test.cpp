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
using basin_test::with_cells;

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

  bool reservoir_ = false;
  std::vector<std::string> layout_ = LAYOUT;
  std::vector<std::string> flow_;
};

TEST_F(EditBasin, RefusalsKeepThePolygon) {
  struct refusal {
    const char *name;
    char option;
    std::vector<double> polygon;
    std::vector<std::string> from, to;
    const char *before;  // a statement on quenda first
    std::function<void()> flow;
    const char *message;
    int32_t id;
  } cases[] = {
      {"no source",
       1,
       box(4, 4, 5, 5),
       {},
       {"Basin B2"},
       nullptr,
       nullptr,
       "Change from basin(s) not selected",
       0},
      {"no target",
       1,
       box(4, 4, 5, 5),
       {"Basin B1"},
       {},
       nullptr,
       nullptr,
       "Change to basin not selected",
       0},
      {"no target of a non-contributing edit",
       2,
       box(4, 4, 5, 5),
       {"Basin B1"},
       {},
       nullptr,
       nullptr,
       "Change to not selected",
       0},
      {"not adjacent",
       1,
       box(5, 3, 6, 7),
       {"Basin B1"},
       {"Basin B3"},
       nullptr,
       nullptr,
       "Basin B1 not adjacent\nto basin B3",
       0},
      {"split",
       1,
       box(6, 2, 6, 5),
       {"Basin B1"},
       {"Basin B2"},
       nullptr,
       nullptr,
       "Basin B1\nwould be split by the modification",
       0},
      {"discharge point",
       1,
       box(7, 2, 8, 5),
       {"Basin B1"},
       {"Basin B2"},
       nullptr,
       nullptr,
       "Basin B1's\ndischarge point would be effected by the modification",
       1},
      {"the cell below the discharge point",
       1,
       box(8, 2, 8, 5),
       {"Basin B1"},
       {"Basin B2"},
       "update quenda set pnt_lat_adjusted = 39.925 where obj_identifier = 1",
       nullptr,
       "Basin B1's\ndischarge point would be effected by the modification",
       2},
      {"the second source, before the first is changed",
       1,
       box(7, 4, 8, 8),
       {"Basin B1", "Basin B3"},
       {"Basin B2"},
       nullptr,
       nullptr,
       "Basin B3's\ndischarge point would be effected by the modification",
       1},
      {"upstream discharge point",
       1,
       box(4, 3, 4, 5),
       {"Basin B1"},
       {"Basin B2"},
       nullptr,
       nullptr,
       "Basin B1's\nupstream discharge point would be effected by the modification",
       1},
      // Basin 5 drains into the cell (4, 3) of basin 1, which has no
      // reservoir partner: "No Basin" is not that partner
      {"upstream discharge point, moved to no basin",
       1,
       box(4, 1, 4, 3),
       {"Basin B1"},
       {"No Basin"},
       nullptr,
       nullptr,
       "Basin B1's\nupstream discharge point would be effected by the modification",
       1},
      {"no basin without flow codes made non-contributing",
       2,
       box(8, 1, 9, 3),
       {"No Basin"},
       {"Non-Contributing Area"},
       nullptr,
       [this] {
         set_flow(with_cells(FLOW, {{9, 3, "n"}}));
       },
       "No Basin\nholds pixels without flow directions",
       19},
      {"no basin without flow codes made contributing",
       3,
       box(8, 1, 9, 3),
       {"No Basin"},
       {"Contributing Area"},
       nullptr,
       [this] {
         set_flow(with_cells(FLOW, {{9, 3, "n"}, {8, 1, "15"}}));
       },
       "No Basin\nholds pixels without flow directions",
       19},
      {"non-contributing area into a reservoir basin",
       2,
       box(5, 7, 6, 8),
       {"Basin B3"},
       {"Non-Contributing Area"},
       "update quenda set point_type = 'r' where obj_identifier = 3",
       nullptr,
       "Can not put non-contributing area\ninto rain-on-reservoir basin\nB3",
       0},
      {"non-contributing area beside a reservoir basin",
       2,
       box(5, 5, 6, 7),
       {"Basin B2"},
       {"Non-Contributing Area"},
       "update quenda set point_type = 'r' where obj_identifier = 3",
       nullptr,
       "Can not put non-contributing area\ninto rain-on-reservoir basin\nB3",
       0},
      {"a reservoir basin into non-contributing area",
       1,
       box(4, 6, 6, 8),
       {"Basin B3"},
       {"Basin B2"},
       "update quenda set point_type = 'R' where obj_identifier = 3",
       [this] {
         set_flow(with_cells(FLOW, {{5, 8, "15"}}));
       },
       "Can not put rain-on-reservoir basin\nB3\ninto non-contributing area",
       0},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    set_basins(LAYOUT);
    set_flow(flow_);
    engine_exec(
        "update quenda set point_type = 'b', pnt_lat_adjusted = 39.915 where obj_identifier = "
        "1 or obj_identifier = 3");
    if (c.before != nullptr) engine_exec(c.before);
    if (c.flow) c.flow();
    const std::vector<std::string> flow = flow_rows();
    std::string out;
    ASSERT_TRUE(fill(c.option, c.polygon, &out)) << out;
    select(from_, c.from);
    // The list of a non-contributing edit comes with its one item selected
    if (c.option == 1)
      select(to_, c.to);
    else if (c.to.empty())
      XmListDeselectAllItems(to_);
    EXPECT_FALSE(apply(&out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_STREQ(user_msg.function, "process_edit_basin");
    EXPECT_EQ(user_msg.id, c.id);
    EXPECT_EQ(fatal_error, 0);
    EXPECT_TRUE(polygon_stored());
    EXPECT_EQ(target_edit_basin, 0u);
    EXPECT_EQ(basin_rows(), LAYOUT);
    EXPECT_EQ(flow_rows(), flow);
  }
}

TEST_F(EditBasin, TheSameBasinOnBothSidesChangesNothing) {
  set_basins(LAYOUT);
  ASSERT_TRUE(fill(1, box(5, 3, 6, 5)));
  select(from_, {"Basin B1"});
  select(to_, {"Basin B1"});
  std::string out;
  EXPECT_TRUE(apply(&out)) << out;
  EXPECT_FALSE(polygon_stored());
  EXPECT_EQ(basin_rows(), LAYOUT);
  EXPECT_EQ(engine_value("select obj_status_flag from quenda where obj_identifier = 1"), "0");
}

TEST_F(EditBasin, AnUnknownValueMovedToNoBasin) {
  // 9 has no row; a work marker sits in the window's ring
  std::vector<std::string> layout = with_rows(LAYOUT, 4,
                                              {
                                                  ". . 1 1 1 2 2 3 3 -32765 . . . .",
                                                  ". . 1 1 1 2 2 3 3 . . . . .",
                                                  ". . 1 1 1 2 2 3 3 . 9 . 9 .",
                                              });
  set_basins(layout);
  std::string out;
  ASSERT_TRUE(fill(1, box(5, 9, 7, 10), &out)) << out;
  EXPECT_EQ(texts(from_), (std::vector<std::string>{"No Basin", "Unknown value 9"}));
  select(from_, {"Unknown value 9"});
  select(to_, {"No Basin"});
  ASSERT_TRUE(apply(&out)) << out;
  EXPECT_FALSE(polygon_stored());
  EXPECT_EQ(fatal_error, 0);
  // The 9 inside the polygon goes, the one outside it stays
  EXPECT_EQ(basin_rows(), with_rows(LAYOUT, 6, {". . 1 1 1 2 2 3 3 . . . 9 ."}));
}

TEST_F(EditBasin, AnInvalidFlowCodeFailsTheEdit) {
  set_basins(LAYOUT);
  std::vector<std::string> flow = with_cells(FLOW, {{5, 5, "9"}});
  set_flow(flow);
  std::string out;
  ASSERT_TRUE(fill(2, box(4, 5, 5, 6), &out)) << out;
  select(from_, {"Basin B2"});
  EXPECT_FALSE(apply(&out));
  EXPECT_NE(out.find("Invalid flow direction value encountered"), std::string::npos) << out;
  EXPECT_NE(out.find("MessageID: 2"), std::string::npos) << out;
  EXPECT_NE(out.find("Nothing was changed."), std::string::npos) << out;
  EXPECT_FALSE(polygon_stored());
  // The row before the bad code was written and is put back: a failed edit
  // leaves none of its codes for a save of the flow layer, and the engine
  // goes on
  EXPECT_EQ(flow_rows(), flow);
  EXPECT_EQ(fatal_error, 0);
}

// A basin table that does not hold what the lists name fails the edit in
// the table's words, then what is missing or wrong, so the user sees that
// the session's basins, not the polygon, are at fault.
TEST_F(EditBasin, ADamagedBasinTableIsNamedInTheWords) {
  struct damage {
    const char *name;
    char option;
    const char *statement;  // run on quenda once the lists are filled
    const char *undo;
    const char *cause;
  } cases[] = {
      {"a listed basin's row gone", 1, "update quenda set name = 'gone' where obj_identifier = 1",
       "update quenda set name = 'B1' where obj_identifier = 1",
       "Basin B1, named in the list, has no row in the basin table"},
      {"a source's includes_nca neither y nor n", 1,
       "update quenda set includes_nca = 'x' where obj_identifier = 1",
       "update quenda set includes_nca = 'n' where obj_identifier = 1",
       "Basin B1 has includes_nca \"x\", neither y nor n"},
  };
  for (const damage &c : cases) {
    SCOPED_TRACE(c.name);
    set_basins(LAYOUT);
    std::string out;
    ASSERT_TRUE(fill(c.option, box(5, 3, 6, 5), &out)) << out;
    select(from_, {"Basin B1"});
    select(to_, {"Basin B2"});
    engine_exec(c.statement);
    EXPECT_FALSE(apply(&out));
    EXPECT_NE(out.find(std::string("Basins temporary database table corrupted\n") + c.cause),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("close it without saving and open it again"), std::string::npos) << out;
    engine_exec(c.undo);
  }
}

TEST_F(EditBasin, MarkedAsEdited) {
  std::string out;
  ASSERT_TRUE(quietly([] { return process_edit_basin_01(2); }, &out)) << out;
  EXPECT_EQ(engine_value("select obj_status_flag from quenda where obj_identifier = 2"), "1");
  vector_object_header object;
  memset(&object, 0, sizeof object);
  read_object_header(VECTOR_RECORD_INIT, 0, &object, &basin_header);
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &object, &basin_header));
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_FIND, 2, &object, &basin_header));
  EXPECT_EQ(object.status_flag, 1);
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_FIND, 3, &object, &basin_header));
  EXPECT_EQ(object.status_flag, 0);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &object, &basin_header);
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

// A chain that runs in a circle ends at the first basin met twice, without
// a word: the circle was the layer's before the operation (one an operation
// makes is refused by its checks, which name it).
TEST_F(EditBasin, CyclesOfDownstreamBasinsEndQuietly) {
  engine_exec("update quenda set local_area = 1, total_area = 1");
  struct cycle {
    const char *name;
    const char *links;
    int32_t start;
  } cases[] = {
      {"two basins",
       "update quenda set down_basin_id = case obj_identifier when 1 then 2 else 1 end", 1},
      {"three basins",
       "update quenda set down_basin_id = case obj_identifier when 1 then 2 when 2 then 3 else 1 "
       "end",
       1},
      {"a cycle below the start",
       "update quenda set down_basin_id = case obj_identifier when 5 then 1 when 1 then 2 when 2 "
       "then 3 else 1 end",
       5},
  };
  for (const cycle &c : cases) {
    SCOPED_TRACE(c.name);
    engine_exec(c.links);
    std::string out;
    EXPECT_TRUE(quietly([&] { return process_edit_basin_02(c.start); }, &out));
    EXPECT_EQ(out.find("drain into itself"), std::string::npos) << out;
  }
}

// The moves that rebuild the basins concerned.
class EditAndRebuild : public EditBasin {
 protected:
  double written_minimum() {
    raster_header h;
    memset(&h, 0, sizeof h);
    init_raster_header(&h);
    EXPECT_TRUE(read_raster_header(raster_header_path, &h));
    const double minimum = h.minimum_data_value;
    free_raster_header(&h);
    return minimum;
  }
};

class EditWithReservoir : public EditAndRebuild {
 protected:
  void SetUp() override {
    reservoir_ = true;
    EditAndRebuild::SetUp();
  }
};

TEST_F(EditAndRebuild, PixelsMovedToAPlainBasinAreItsNonContributingPixels) {
  set_basins(LAYOUT);
  std::string out;
  ASSERT_TRUE(fill(1, box(6, 4, 7, 5), &out)) << out;
  select(from_, {"Basin B1"});
  select(to_, {"Basin B2"});
  ASSERT_TRUE(apply(&out)) << out;
  // B1's pixels above the moved ones drain into them: no sign of a broken
  // basin file (before, one warning for each such pixel)
  EXPECT_EQ(out.find("Skipping possible error"), std::string::npos) << out;
  EXPECT_EQ(basin_rows(),
            with_rows(LAYOUT, 6, {". . 1 1 -2 2 2 3 3 . . . . .", ". . 1 1 -2 2 2 3 3 . . . . ."}));
  EXPECT_EQ(basin_raster_header.minimum_data_value, -2);
  EXPECT_EQ(written_minimum(), -2);
  EXPECT_EQ(status(1), "1");
  EXPECT_EQ(status(2), "1");
  EXPECT_EQ(status(3), "0");
  EXPECT_EQ(number_basins, 4);
  EXPECT_EQ(target_edit_basin, 0u);
  EXPECT_EQ(fatal_error, 0);
  EXPECT_FALSE(polygon_stored());
}

TEST_F(EditWithReservoir, PixelsMovedToAReservoirBasinKeepTheirSigns) {
  std::string out;
  ASSERT_TRUE(fill(1, box(7, 6, 8, 7), &out)) << out;
  select(from_, {"Basin B3"});
  select(to_, {"Basin B6"});
  ASSERT_TRUE(apply(&out)) << out;
  EXPECT_EQ(basin_rows(),
            with_rows(LAYOUT, 7, {". . 1 1 1 -6 6 6 3 . . . . .", ". . 1 1 1 6 6 -6 3 . . . . ."}));
  EXPECT_EQ(basin_raster_header.minimum_data_value, -6);
  for (int id : {2, 3, 6}) EXPECT_EQ(status(id), "1") << id;
  EXPECT_EQ(fatal_error, 0);
}

TEST_F(EditAndRebuild, PixelsMovedToNoBasin) {
  set_basins(LAYOUT);
  std::string out;
  ASSERT_TRUE(fill(1, box(5, 1, 6, 2), &out)) << out;
  EXPECT_EQ(texts(to_), (std::vector<std::string>{"No Basin", "Basin B1"}));
  select(from_, {"Basin B1"});
  select(to_, {"No Basin"});
  ASSERT_TRUE(apply(&out)) << out;
  EXPECT_EQ(basin_rows(),
            with_rows(LAYOUT, 5, {". . . 1 1 2 2 3 3 . . . . .", ". . . 1 1 2 2 3 3 . . . . ."}));
  EXPECT_EQ(status(1), "1");
  EXPECT_EQ(fatal_error, 0);
}

TEST_F(EditAndRebuild, NonContributingAreaOfABasin) {
  set_basins(LAYOUT);
  std::string out;
  ASSERT_TRUE(fill(2, box(4, 5, 5, 6), &out)) << out;
  select(from_, {"Basin B2"});
  ASSERT_TRUE(apply(&out)) << out;
  EXPECT_EQ(flow_rows(),
            with_cells(FLOW, {{4, 5, "15"}, {4, 6, "15"}, {5, 5, "15"}, {5, 6, "15"}}));
  EXPECT_EQ(flow_changes_not_saved, 1);
  // Delineated again from its outlet: the pixels stay basin 2's
  for (int32_t row = 4; row <= 5; ++row) {
    ASSERT_TRUE(read_raster_file(row, &basin_raster_header));
    for (int32_t column = 5; column <= 6; ++column)
      EXPECT_EQ(std::abs(basin_raster_header.data[column]), 2) << row << "," << column;
  }
  EXPECT_EQ(status(2), "0");
  EXPECT_EQ(fatal_error, 0);
  // Measured once on the new codes: its four cells, not counted again by
  // the measure of the basins whose outlines hold a changed code
  const double cells = 2 * pixel_area(grid_.y(4), grid_.resolution, grid_.resolution) / 1e6 +
                       2 * pixel_area(grid_.y(5), grid_.resolution, grid_.resolution) / 1e6;
  EXPECT_NEAR(std::stod(engine_value("select local_nca from quenda where obj_identifier = 2")),
              cells, 1e-9);
  // And made contributing again: none left
  ASSERT_TRUE(fill(3, box(4, 5, 5, 6), &out)) << out;
  select(from_, {"Basin B2"});
  ASSERT_TRUE(apply(&out)) << out;
  EXPECT_EQ(flow_rows(), FLOW);
  EXPECT_EQ(engine_value("select local_nca from quenda where obj_identifier = 2"), "0");
  EXPECT_EQ(fatal_error, 0);
}

TEST_F(EditAndRebuild, ABasinDrainingIntoCellsCutOffDrainsIntoNoBasin) {
  // (5,3) of B1 made non-contributing cuts (4,3), where B5's outlet
  // drains, off B1's outlet: B5 then drains into no basin, in its row and
  // its outline record, and B1's total no longer counts it.  Before, both
  // kept B1 and a later deletion of B5 handed its pixels to B1.
  engine_exec(
      "update quenda set local_area = 2, total_area = 5, includes_nca = 'n' where "
      "obj_identifier = 1");
  engine_exec("update quenda set local_area = 3, total_area = 3 where obj_identifier = 5");
  std::string out;
  ASSERT_TRUE(fill(2, box(5, 3, 5, 3), &out)) << out;
  select(from_, {"Basin B1"});
  ASSERT_TRUE(apply(&out)) << out;
  ASSERT_EQ(fatal_error, 0) << out;
  EXPECT_EQ(engine_value("select down_basin_id from quenda where obj_identifier = 5"), "0");
  EXPECT_EQ(engine_value("select total_area = local_area from quenda where obj_identifier = 1"),
            "t");
  vector_object_header record;
  memset(&record, 0, sizeof record);
  read_object_header(VECTOR_RECORD_INIT, 0, &record, &basin_header);
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &record, &basin_header));
  ASSERT_TRUE(read_object_header(VECTOR_RECORD_FIND, 5, &record, &basin_header));
  ASSERT_EQ(record.number_of_below_objects, 1);
  EXPECT_EQ(record.below_object_identifier[0], 0u);
  read_object_header(VECTOR_RECORD_RELEASE, 0, &record, &basin_header);
}

// Pixels a non-contributing-area edit's rebuild gives up.  (5,4) moved
// from B1 to B2 drains into B1, so B2's rebuild from its outlet never
// reaches it: it stays B2's while joined to B2's pixels, and goes where
// its water goes (back to B1, by the link rule) when the area, which B2
// leaves out, cuts that join.  Areas follow the pixels.  Before, the
// pixel went to no basin either way.
TEST_F(EditAndRebuild, PixelsTheRebuildGivesUpStayInABasin) {
  const struct {
    const char *what;
    std::vector<double> area;       // the cells made non-contributing in B2
    std::vector<std::string> rows;  // rows 4 to 6 afterwards
  } cases[] = {
      {"still joined to B2",
       box(4, 6, 4, 6),
       {". . 1 1 1 2 . 3 3 . . . . .", ". . 1 1 -2 2 2 3 3 . . . . .",
        ". . 1 1 1 2 2 3 3 . . . . ."}},
      {"cut off from B2",
       box(4, 5, 6, 5),
       {". . 1 1 1 . 2 3 3 . . . . .", ". . 1 1 -1 . 2 3 3 . . . . .",
        ". . 1 1 1 . 2 3 3 . . . . ."}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    set_basins(LAYOUT);
    set_flow(FLOW);
    engine_exec("update quenda set includes_nca = 'n' where obj_identifier = 2");
    std::string out;
    ASSERT_TRUE(fill(1, box(5, 4, 5, 5), &out)) << out;
    select(from_, {"Basin B1"});
    select(to_, {"Basin B2"});
    ASSERT_TRUE(apply(&out)) << out;
    ASSERT_EQ(basin_rows()[5], ". . 1 1 -2 2 2 3 3 . . . . .");
    ASSERT_TRUE(fill(2, c.area, &out)) << out;
    select(from_, {"Basin B2"});
    ASSERT_TRUE(apply(&out)) << out;
    EXPECT_EQ(fatal_error, 0) << out;
    const std::vector<std::string> rows = basin_rows();
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 4, rows.begin() + 7), c.rows);
    // Each basin's local area is that of its pixels
    for (int id : {1, 2}) {
      double area = 0;
      for (int32_t r = 0; r < grid_.rows; ++r) {
        std::istringstream cells(rows[r]);
        std::string v;
        while (cells >> v)
          if (v != "." && std::abs(std::stoi(v)) == id)
            area += pixel_area(grid_.y(r), grid_.resolution, grid_.resolution) / 1e6;
      }
      EXPECT_NEAR(std::stod(engine_value("select local_area from quenda where obj_identifier = " +
                                         std::to_string(id))),
                  area, 1e-9)
          << id;
    }
  }
}

TEST_F(EditWithReservoir, AReservoirBasinMadeContributingIsNotRebuilt) {
  set_flow(with_cells(FLOW, {{7, 5, "15"}, {7, 6, "15"}, {8, 5, "13"}, {8, 6, "15"}}));
  std::string out;
  ASSERT_TRUE(fill(3, box(7, 5, 8, 6), &out)) << out;
  select(from_, {"Basin B6"});
  ASSERT_TRUE(apply(&out)) << out;
  EXPECT_EQ(flow_rows(), flow_);
  EXPECT_EQ(basin_rows(), layout_);
  EXPECT_EQ(number_basins, 5);
  EXPECT_EQ(fatal_error, 0);
}

// Basin 1's cell (4,6) has one neighbour of its own, (5,5), through which
// it joins the rest of the basin and the outlet (8,5); basin 2 lies to the
// west and drains out at (8,3).  A polygon over (5,5) and the target's cell
// (5,4) beside it would leave (4,6) alone, away from every target pixel
// inside the polygon, where the split test of the polygon's box does not
// look for it.
const std::vector<std::string> CUT_OFF = {
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . 2 2 2 . 1 . . . . . . .",  //
    ". . 2 2 2 1 . . . . . . . .",  //
    ". . 2 2 1 1 1 . . . . . . .",  //
    ". . 2 2 1 1 1 . . . . . . .",  //
    ". . 2 2 1 1 1 . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
};
const std::vector<std::string> CUT_OFF_FLOW = {
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0",  //
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0",  //
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0",  //
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0",  //
    "0 0 5 5 7 0 6 0 0 0 0 0 0 0",  //
    "0 0 5 5 7 5 0 0 0 0 0 0 0 0",  //
    "0 0 5 5 5 5 5 0 0 0 0 0 0 0",  //
    "0 0 5 5 5 5 5 0 0 0 0 0 0 0",  //
    "0 0 3 5 3 5 7 0 0 0 0 0 0 0",  //
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0",  //
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0",  //
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0",  //
};

class EditCutOff : public EditDialog {
 protected:
  void SetUp() override {
    EditDialog::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_basins(
        {{1, 0, 4, 4, 8, 6, grid_.y(8), grid_.x(5)}, {2, 0, 4, 2, 8, 4, grid_.y(8), grid_.x(3)}});
    if (HasFatalFailure()) return;
    set_basins(CUT_OFF);
    set_flow(CUT_OFF_FLOW);
  }

  // The live outline of a basin: its extent (minimum x, maximum x, minimum
  // y, maximum y).
  std::vector<double> extent(uint32_t id) {
    vector_object_header o;
    memset(&o, 0, sizeof o);
    read_object_header(VECTOR_RECORD_INIT, 0, &o, &basin_header);
    EXPECT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &o, &basin_header));
    EXPECT_TRUE(read_object_header(VECTOR_RECORD_FIND, id, &o, &basin_header));
    std::vector<double> e = {o.minimum_x_axis_coordinate, o.maximum_x_axis_coordinate,
                             o.minimum_y_axis_coordinate, o.maximum_y_axis_coordinate};
    read_object_header(VECTOR_RECORD_RELEASE, 0, &o, &basin_header);
    return e;
  }
};

TEST_F(EditCutOff, MovesThatLeaveAPixelOutsideAnOutlineAreRefused) {
  struct refusal {
    const char *name;
    std::vector<std::string> layout;
    std::vector<double> polygon;
    const char *message;
  } cases[] = {
      {"the source's cell joined to its outlet only through the moved pixel", CUT_OFF,
       box(5, 4, 5, 5), "Basin B1\nwould be split by the modification"},
      // Basin 1's (4,4) touches the target's (4,3) inside the polygon, but
      // its (4,6), beyond the no-data cell (4,5), touches no pixel of the
      // target: given to it, it would lie outside the target's outline
      {"a moved pixel that touches no pixel of the target",
       with_rows(CUT_OFF, 4,
                 {". . 2 2 1 . 1 . . . . . . .",  //
                  ". . 2 2 1 1 1 . . . . . . .",  //
                  ". . 2 2 1 1 1 . . . . . . .",  //
                  ". . 2 2 1 1 1 . . . . . . .",  //
                  ". . 2 2 1 1 1 . . . . . . ."}),
       box(4, 3, 4, 6), "Basin B1 not adjacent\nto basin B2"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    set_basins(c.layout);
    const std::string table_before = table(), objects_before = objects();
    std::string out;
    ASSERT_TRUE(fill(1, c.polygon, &out)) << out;
    select(from_, {"Basin B1"});
    select(to_, {"Basin B2"});
    EXPECT_FALSE(apply(&out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_STREQ(user_msg.function, "process_edit_basin");
    EXPECT_EQ(user_msg.id, 0);
    EXPECT_EQ(fatal_error, 0);
    EXPECT_TRUE(polygon_stored());
    EXPECT_EQ(target_edit_basin, 0u);
    // Nothing written: raster, outlines, rows
    EXPECT_EQ(basin_rows(), c.layout);
    EXPECT_EQ(objects(), objects_before);
    EXPECT_EQ(table(), table_before);
    EXPECT_EQ(flow_rows(), CUT_OFF_FLOW);
  }
}

TEST_F(EditCutOff, AMoveThatTakesTheLonePixelAlongIsMade) {
  // The polygon takes (4,6) with (5,5): what basin 1 keeps stays whole
  std::string out;
  ASSERT_TRUE(fill(1, box(4, 4, 5, 6), &out)) << out;
  select(from_, {"Basin B1"});
  select(to_, {"Basin B2"});
  ASSERT_TRUE(apply(&out)) << out;
  EXPECT_EQ(fatal_error, 0);
  EXPECT_FALSE(polygon_stored());
  EXPECT_EQ(basin_rows(), with_rows(CUT_OFF, 4,
                                    {". . 2 2 2 . -2 . . . . . . .",  //
                                     ". . 2 2 2 -2 . . . . . . . ."}));
  // Each outline measured again around the pixels its basin now holds
  const std::vector<double> one = extent(1), two = extent(2);
  EXPECT_NEAR(one[0], grid_.x(4) - grid_.resolution / 2, 1e-9);
  EXPECT_NEAR(one[3], grid_.y(6) + grid_.resolution / 2, 1e-9);
  EXPECT_NEAR(two[1], grid_.x(6) + grid_.resolution / 2, 1e-9);
  EXPECT_NEAR(two[3], grid_.y(4) + grid_.resolution / 2, 1e-9);
}

TEST_F(EditWithReservoir, AReservoirBasinThatJoinsItsHolderToTheOutletIsNotCut) {
  // Basin 2's pixels (rows 4 to 6) reach the pair's outlet (8,6) only
  // through row 7 of the reservoir basin 6: giving that row to basin 3
  // would leave them outside the outline traced from the outlet
  const std::string before =
      engine_value("select string_agg ( quenda::text , '|' order by obj_identifier ) from quenda");
  std::string out;
  ASSERT_TRUE(fill(1, box(7, 5, 7, 7), &out)) << out;
  select(from_, {"Basin B6"});
  select(to_, {"Basin B3"});
  EXPECT_FALSE(apply(&out));
  EXPECT_NE(out.find("Basin B6\nwould be split by the modification"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0);
  EXPECT_TRUE(polygon_stored());
  EXPECT_EQ(basin_rows(), layout_);
  EXPECT_EQ(
      engine_value("select string_agg ( quenda::text , '|' order by obj_identifier ) from quenda"),
      before);

  // Half of that row may go: the holder still reaches the outlet
  ASSERT_TRUE(fill(1, box(7, 6, 7, 7), &out)) << out;
  select(from_, {"Basin B6"});
  select(to_, {"Basin B3"});
  ASSERT_TRUE(apply(&out)) << out;
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(
      basin_rows(),
      with_rows(LAYOUT, 7, {". . 1 1 1 -6 -3 3 3 . . . . .", ". . 1 1 1 6 6 -3 3 . . . . ."}));
}

}  // namespace
