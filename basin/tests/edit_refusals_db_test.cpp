// Non-contributing-area edits refused without losing the session: a code
// that would stop a later measure of a basin is refused before anything is
// written, and a flow-code edit whose rebuild the delineation refuses puts
// back everything it wrote (raster, outlines, rows, flow codes and the
// engine's counters), so that the engine stays usable.
#include "edit_dialog.h"

#include <Xm/List.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "delineate_internal.h"

namespace {

using basin_test::EditDialog;
using basin_test::quietly;
using basin_test::with_cells;

// 12 rows by 14 columns, the RFC over rows 1 to 10 and columns 1 to 12.
// Every basin drains north out of its first row into row 2.  Column 5:
// B1, whose (7,5) is non-contributing and held as such.  Column 8: B2,
// holding the rain-on-reservoir basin B3 on its outlet cell and the cell
// below.  Column 10: B4, whose (7,10) and (8,10) are non-contributing and
// held as such, with rows 9 and 10 draining through them and so left out
// (B1 and B4 leave such areas out).  Every other cell is flat.
std::vector<std::string> flow_layout() {
  std::vector<std::string> rows(12, "0 0 0 0 0 0 0 0 0 0 0 0 0 0");
  std::vector<basin_test::cell_text> cells;
  for (int32_t r = 3; r <= 6; ++r) cells.insert(cells.end(), {{r, 5, "1"}, {r, 8, "1"}});
  for (int32_t r = 3; r <= 10; ++r) cells.push_back({r, 10, r == 7 || r == 8 ? "11" : "1"});
  cells.push_back({7, 5, "11"});
  return with_cells(rows, cells);
}

const std::vector<std::string> LAYOUT = {
    ". . . . . . . . . . . . . .",    //
    ". . . . . . . . . . . . . .",    //
    ". . . . . . . . . . . . . .",    //
    ". . . . . 1 . . 3 . 4 . . .",    //
    ". . . . . 1 . . 3 . 4 . . .",    //
    ". . . . . 1 . . 2 . 4 . . .",    //
    ". . . . . 1 . . 2 . 4 . . .",    //
    ". . . . . -1 . . . . -4 . . .",  //
    ". . . . . . . . . . -4 . . .",   //
    ". . . . . . . . . . . . . .",    //
    ". . . . . . . . . . . . . .",    //
    ". . . . . . . . . . . . . .",    //
};

class EditRefusals : public EditDialog {
 protected:
  void SetUp() override {
    rfc_box_[0] = 1;
    rfc_box_[1] = 1;
    rfc_box_[2] = 10;
    rfc_box_[3] = 12;
    EditDialog::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_basins({{1, 0, 3, 5, 7, 5, grid_.y(3), grid_.x(5)},
                 {2, 0, 5, 8, 6, 8, grid_.y(3), grid_.x(8)},
                 {3, 0, 3, 8, 4, 8, grid_.y(3), grid_.x(8)},
                 {4, 0, 3, 10, 8, 10, grid_.y(3), grid_.x(10)}});
    if (HasFatalFailure()) return;
    engine_exec("update quenda set includes_nca = 'n' where obj_identifier in ( 1 , 4 )");
    engine_exec("update quenda set ror_basin_id = 3, down_basin_id = 3 where obj_identifier = 2");
    engine_exec(
        "update quenda set point_type = 'r', ror_basin_id = 2, ror_elevation = 300 where "
        "obj_identifier = 3");
    set_basins(LAYOUT);
    basin_raster_header.minimum_data_value = -4;
    ASSERT_TRUE(write_raster_header(raster_header_path, &basin_raster_header));
    set_flow(flow_layout());
  }

  // Everything an edit may write: raster, outline records, rows, flow
  // codes, the working files' bytes and the engine's counters.
  struct layers {
    std::vector<std::string> basins, flow;
    std::string objects, table, files;
    int32_t number_basins;
    int flags;
    bool operator==(const layers &o) const {
      return basins == o.basins && flow == o.flow && objects == o.objects && table == o.table &&
             files == o.files && number_basins == o.number_basins && flags == o.flags;
    }
  };
  layers picture() {
    std::string files;
    for (const char *path : {basin_header_path, basin_object_path, basin_string_path,
                             raster_header_path, raster_data_path})
      files += orven_test::read_file(path) + "|";
    return {basin_rows(),
            flow_rows(),
            objects(),
            table(),
            files,
            number_basins,
            basin_deleted | basin_changes_not_saved << 1 | flow_edited << 2 |
                flow_changes_not_saved << 3};
  }
  // The operations of the late-failure test, in the order it makes them.
  Boolean mark_beside_outlet(std::string *out) {
    return quietly([&] { return edit_flow_layer(1, 5, box(2, 6, 2, 6).data()); }, out) == 1;
  }
  Boolean edit_lists(char option, std::vector<double> polygon, const std::vector<std::string> &from,
                     const std::vector<std::string> &to, std::string *out) {
    if (!fill(option, polygon, out)) return False;
    select(from_, from);
    if (!to.empty()) select(to_, to);
    return apply(out);
  }
  Boolean contributing_again(std::string *out) {
    return edit_lists(3, box(7, 5, 7, 5), {"Basin B1"}, {}, out);
  }
  Boolean move_into_b1(std::string *out) {
    return edit_lists(1, box(4, 4, 4, 5), {"No Basin"}, {"Basin B1"}, out);
  }
  Boolean non_contributing(std::string *out) {
    return edit_lists(2, box(7, 5, 7, 5), {"Basin B1"}, {}, out);
  }
  Boolean remove_b4(std::string *out) {
    return quietly([&] { return delete_basin(0, 4); }, out);
  }

  void expect_unchanged(const layers &before) {
    const layers after = picture();
    EXPECT_EQ(after.basins, before.basins);
    EXPECT_EQ(after.flow, before.flow);
    EXPECT_EQ(after.objects, before.objects);
    EXPECT_EQ(after.table, before.table);
    EXPECT_TRUE(after == before) << "working files or counters changed";
  }
};

TEST_F(EditRefusals, RefusedBeforeAnythingIsWritten) {
  struct refusal {
    const char *name;
    std::vector<double> polygon;
    std::vector<std::string> from;
    const char *message;
  } cases[] = {
      // A non-contributing cell where B1's outlet drains would fail every
      // later measure of B1 ("Discharge point flows into a non-contributing
      // area"); before, it was made
      {"the cell below an outlet, as no basin",
       box(2, 4, 3, 5),
       {"No Basin"},
       "Basin B1's\ndischarge point would be effected by the modification"},
      // B2 is labelled again from its outlet and its reservoir basin B3,
      // which the polygon does not cover, would touch the new area; before,
      // the rebuild stopped the engine after the codes were written
      {"beside the reservoir basin of the source",
       box(5, 8, 5, 8),
       {"Basin B2"},
       "Can not put non-contributing area\ninto rain-on-reservoir basin\nB3"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    const layers before = picture();
    std::string out;
    ASSERT_TRUE(fill(2, c.polygon, &out)) << out;
    select(from_, c.from);
    EXPECT_FALSE(apply(&out));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_STREQ(user_msg.function, "process_edit_basin");
    EXPECT_EQ(fatal_error, 0);
    fatal_error = 0;
    EXPECT_TRUE(polygon_stored());
    expect_unchanged(before);
  }

  // B4, linked to B1, its outlet draining back into its own (4,10): its
  // water never reaches B1.  Before, "Serious programming error"
  const std::string b4_down =
      engine_value("select down_basin_id from quenda where obj_identifier = 4");
  engine_exec("update quenda set down_basin_id = 1 where obj_identifier = 4");
  set_flow(with_cells(flow_layout(), {{3, 10, "5"}}));
  {
    const layers before = picture();
    std::string out;
    ASSERT_TRUE(fill(2, box(4, 5, 5, 10), &out)) << out;
    select(from_, {"Basin B1"});
    EXPECT_FALSE(apply(&out));
    EXPECT_NE(out.find("The data does not support your request"), std::string::npos) << out;
    EXPECT_EQ(out.find("Serious programming error"), std::string::npos) << out;
    EXPECT_EQ(fatal_error, 0);
    fatal_error = 0;
    EXPECT_TRUE(polygon_stored());
    expect_unchanged(before);
  }
  engine_exec("update quenda set down_basin_id = " + b4_down + " where obj_identifier = 4");
  set_flow(flow_layout());

  // The flow-direction edit over no basin refuses the cell below an
  // outlet as well, and makes the cell beside it
  const layers before = picture();
  std::string out;
  EXPECT_EQ(quietly([&] { return edit_flow_layer(1, 5, box(2, 5, 2, 5).data()); }, &out), 0);
  EXPECT_NE(out.find("Basin B1's\ndischarge point would be effected by the modification"),
            std::string::npos)
      << out;
  EXPECT_STREQ(user_msg.function, "edit_flow_layer");
  EXPECT_EQ(fatal_error, 0);
  expect_unchanged(before);
  ASSERT_EQ(quietly([&] { return edit_flow_layer(1, 5, box(2, 6, 2, 6).data()); }, &out), 1) << out;
  EXPECT_EQ(flow_rows()[2], "0 0 0 0 0 0 10 0 0 0 0 0 0 0");
  EXPECT_EQ(fatal_error, 0);
}

TEST_F(EditRefusals, RebuildReachingTheOuterRingPutsEverythingBack) {
  // Contributing again, B4's (7,10) and (8,10) let rows 9 and 10 join B4:
  // its rebuild reaches the raster's outer ring and the delineation
  // refuses.  Alone, and after B1's rebuild in the same edit had been made
  // in full (its outline, rows and totals written).  Before, the engine
  // stopped with the codes and B4's withdrawal written, and a save of the
  // flow layer took the codes.
  struct refusal {
    const char *name;
    std::vector<double> polygon;
    std::vector<std::string> from;
  } cases[] = {
      {"alone", box(7, 10, 8, 10), {"Basin B4"}},
      {"after a source rebuilt", box(7, 5, 8, 10), {"Basin B1", "Basin B4"}},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    const layers before = picture();
    std::string out;
    ASSERT_TRUE(fill(3, c.polygon, &out)) << out;
    select(from_, c.from);
    EXPECT_FALSE(apply(&out));
    EXPECT_NE(out.find("The data does not support your request"), std::string::npos) << out;
    EXPECT_EQ(fatal_error, 0) << out;
    fatal_error = 0;
    EXPECT_TRUE(polygon_stored());
    EXPECT_EQ(target_edit_basin, 0u);
    expect_unchanged(before);
  }

  // The engine goes on: B1's (7,5) made contributing again joins B1
  std::string out;
  ASSERT_TRUE(fill(3, box(7, 5, 7, 5), &out)) << out;
  select(from_, {"Basin B1"});
  ASSERT_TRUE(apply(&out)) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  EXPECT_EQ(basin_rows()[7], ". . . . . 1 . . . . -4 . . .");
  EXPECT_EQ(flow_rows()[7], "0 0 0 0 0 1 0 0 0 0 11 0 0 0");
  EXPECT_EQ(flow_changes_not_saved, 1);
}

// Every edit and removal that fails after it wrote (a failure made at its
// last step) puts back everything it wrote, and the engine goes on: the
// same request is made afterwards.  Before, only a refused flow-code
// rebuild was put back; any other failure stopped the engine with the
// layers half written.
TEST_F(EditRefusals, LateFailurePutsEverythingBack) {
  struct late_case {
    const char *name;
    std::function<Boolean(std::string *)> run;
  } cases[] = {
      {"a flow-code edit over no basin", [this](std::string *o) { return mark_beside_outlet(o); }},
      {"option 3", [this](std::string *o) { return contributing_again(o); }},
      {"option 1", [this](std::string *o) { return move_into_b1(o); }},
      {"option 2", [this](std::string *o) { return non_contributing(o); }},
      {"a removal", [this](std::string *o) { return remove_b4(o); }},
  };
  for (const late_case &c : cases) {
    SCOPED_TRACE(c.name);
    const layers before = picture();
    std::string out;
    basin_operation_late_step = [](const char *function) {
      return report_failure(-1, "Injected failure", function, 0);
    };
    const Boolean made = c.run(&out);
    basin_operation_late_step = nullptr;
    EXPECT_FALSE(made);
    EXPECT_NE(out.find("Injected failure"), std::string::npos) << out;
    EXPECT_NE(out.find("Nothing was changed."), std::string::npos) << out;
    EXPECT_EQ(fatal_error, 0) << out;
    fatal_error = 0;
    EXPECT_EQ(target_edit_basin, 0u);
    expect_unchanged(before);
    ASSERT_TRUE(c.run(&out)) << out;
    EXPECT_EQ(fatal_error, 0) << out;
    EXPECT_FALSE(picture() == before);
  }
}

// A move whose write fails: the outline records' string file made
// read-only, so that the rebuild of the receiving basin cannot write its
// outline.  The report names the file, as the writer gave it, and what the
// move wrote is put back.  Before, "Serious programming error" came beside
// it, as if the rebuild had been refused.
TEST_F(EditRefusals, AMoveWhoseWriteFailsNamesTheFile) {
  const layers before = picture();
  const int kept = dup(basin_header.string_file_desc);
  const int read_only = open(basin_string_path, O_RDONLY);
  ASSERT_GE(kept, 0);
  ASSERT_GE(read_only, 0);
  ASSERT_GE(dup2(read_only, basin_header.string_file_desc), 0);
  close(read_only);
  std::string out;
  const Boolean made = move_into_b1(&out);
  EXPECT_GE(dup2(kept, basin_header.string_file_desc), 0);
  close(kept);
  EXPECT_FALSE(made);
  EXPECT_NE(out.find(std::string("Unable to write file ") + basin_string_path), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Serious programming error"), std::string::npos) << out;
  EXPECT_NE(out.find("Nothing was changed."), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  expect_unchanged(before);
  // The same move goes ahead with the file writable again
  ASSERT_TRUE(move_into_b1(&out)) << out;
  EXPECT_EQ(fatal_error, 0) << out;
}

// Moving the last pixels a holder has of its own (B2, rows 5 and 6, whose
// outlet lies in its reservoir basin B3) would leave it without area.
// Before, the move was made and the rebuild stopped the engine with B2's
// total 0; refused now with the words of the delineation that would empty
// a holder.
TEST_F(EditRefusals, MovingTheLastPixelsOfAHolderIsRefused) {
  struct refusal {
    const char *name;
    std::vector<double> polygon;
    const char *to;
  } cases[] = {
      {"to no basin", box(5, 7, 6, 9), "No Basin"},
      {"into its own reservoir basin", box(4, 7, 6, 9), "Basin B3"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    const layers before = picture();
    std::string out;
    ASSERT_TRUE(fill(1, c.polygon, &out)) << out;
    select(from_, {"Basin B2"});
    select(to_, {c.to});
    EXPECT_FALSE(apply(&out));
    EXPECT_NE(out.find("Rain-on-reservoir elevation exceeds basin elevation"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Serious programming error"), std::string::npos) << out;
    EXPECT_STREQ(user_msg.function, "process_edit_basin");
    EXPECT_EQ(fatal_error, 0);
    EXPECT_TRUE(polygon_stored());
    expect_unchanged(before);
  }

  // The engine goes on: B1's (7,5) made contributing again joins B1
  std::string out;
  ASSERT_TRUE(fill(3, box(7, 5, 7, 5), &out)) << out;
  select(from_, {"Basin B1"});
  ASSERT_TRUE(apply(&out)) << out;
  EXPECT_EQ(fatal_error, 0) << out;
  EXPECT_EQ(basin_rows()[7], ". . . . . 1 . . . . -4 . . .");
}

// B1 holds the rain-on-reservoir basin B2, whose outline (rows 4 to 8,
// columns 4 to 8) holds the basin B3 at (5,6) and (6,6) and the no-basin
// cell (7,7).  Every outlet drains south; every other cell is flat.
const std::vector<std::string> RESERVOIR_LAYOUT = {
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . 1 1 1 1 1 . . . . .",  //
    ". . . . 2 2 2 2 2 . . . . .",  //
    ". . . . 2 . 3 . 2 . . . . .",  //
    ". . . . 2 . 3 . 2 . . . . .",  //
    ". . . . 2 2 2 . 2 . . . . .",  //
    ". . . . 2 2 2 2 2 . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
    ". . . . . . . . . . . . . .",  //
};

class ReservoirOutline : public EditRefusals {
 protected:
  void SetUp() override {
    rfc_box_[0] = 1;
    rfc_box_[1] = 1;
    rfc_box_[2] = 10;
    rfc_box_[3] = 12;
    EditDialog::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_basins({{1, 0, 3, 4, 8, 8, grid_.y(8), grid_.x(6)},
                 {2, 0, 4, 4, 8, 8, grid_.y(8), grid_.x(6)},
                 {3, 0, 5, 6, 6, 6, grid_.y(6), grid_.x(6)}});
    if (HasFatalFailure()) return;
    engine_exec("update quenda set ror_basin_id = 2, down_basin_id = 2 where obj_identifier = 1");
    engine_exec(
        "update quenda set point_type = 'r', ror_basin_id = 1, ror_elevation = 300 where "
        "obj_identifier = 2");
    engine_exec("update quenda set down_basin_id = 2 where obj_identifier = 3");
    set_basins(RESERVOIR_LAYOUT);
    set_flow(with_cells(std::vector<std::string>(12, "0 0 0 0 0 0 0 0 0 0 0 0 0 0"),
                        {{6, 6, "5"}, {8, 6, "5"}}));
  }
};

// Non-contributing area inside a reservoir basin's outline fails every
// later measure of it (each nested delineation in the holder, each removal
// of a basin draining into it).  Before, both edits were made; refused now
// before anything is written, with the words the edit dialog already used
// beside a reservoir basin.
TEST_F(ReservoirOutline, NonContributingAreaInsideIsRefused) {
  const char message[] = "Can not put non-contributing area\ninto rain-on-reservoir basin\nB2";
  // The flow-direction edit on the no-basin cell the outline encloses
  {
    const layers before = picture();
    std::string out;
    EXPECT_EQ(quietly([&] { return edit_flow_layer(1, 5, box(7, 7, 7, 7).data()); }, &out), 0);
    EXPECT_NE(out.find(message), std::string::npos) << out;
    EXPECT_STREQ(user_msg.function, "edit_flow_layer");
    EXPECT_EQ(fatal_error, 0);
    expect_unchanged(before);
  }
  // The edit dialog's option 2 on the basin the reservoir basin encloses
  {
    const layers before = picture();
    std::string out;
    ASSERT_TRUE(fill(2, box(5, 6, 5, 6), &out)) << out;
    select(from_, {"Basin B3"});
    EXPECT_FALSE(apply(&out));
    EXPECT_NE(out.find(message), std::string::npos) << out;
    EXPECT_STREQ(user_msg.function, "process_edit_basin");
    EXPECT_EQ(fatal_error, 0);
    EXPECT_TRUE(polygon_stored());
    expect_unchanged(before);
  }

  // The engine goes on: a cell outside every reservoir outline is marked,
  // and clearing a mark inside one is no refusal
  std::string out;
  ASSERT_EQ(quietly([&] { return edit_flow_layer(1, 5, box(10, 11, 10, 11).data()); }, &out), 1)
      << out;
  EXPECT_EQ(flow_rows()[10], "0 0 0 0 0 0 0 0 0 0 0 10 0 0");
  ASSERT_EQ(quietly([&] { return edit_flow_layer(2, 5, box(7, 7, 7, 7).data()); }, &out), 1) << out;
  EXPECT_EQ(fatal_error, 0);
}

}  // namespace
