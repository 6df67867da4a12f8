// Non-contributing areas drawn on the working flow-direction layer of the
// small world: marking and clearing, the basin test, the RFC cut and the
// failures.
#include "edit_world.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "common_geometry.h"
#include "delineate_internal.h"

namespace {

using basin_test::cell_text;
using basin_test::EditWorld;
using basin_test::quietly;
using basin_test::with_cells;

// Every code once in rows 2 to 4, columns 2 to 6 (the RFC covers rows and
// columns 1 to 10), no data around.
const std::vector<std::string> CODES = {
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n 0 1 2 3 4 n n n n n n n",  //
    "n n 5 6 7 8 n n n n n n n n",  //
    "n n 10 11 12 13 18 n n n n n n n",
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
};

std::vector<std::string> with_rows(std::vector<std::string> rows, int32_t first,
                                   const std::vector<std::string> &middle) {
  for (size_t i = 0; i < middle.size(); ++i) rows[first + i] = middle[i];
  return rows;
}

class EditFlowLayer : public EditWorld {
 protected:
  int edit(char option, std::vector<double> polygon, std::string *out = nullptr) {
    return quietly(
        [&] {
          return edit_flow_layer(option, static_cast<int32_t>(polygon.size() / 2), polygon.data());
        },
        out);
  }

  // A copy of the world's flow layer, which may be saved, open alone as
  // the working flow layer.
  void open_flow_copy_alone() {
    write_layer(basin_test::WORLD_FLOW, FLOW_COPY);
    std::string out;
    ASSERT_TRUE(quietly([] { return close_flow_layer(2); }, &out)) << out;
    ASSERT_TRUE(quietly([] { return open_flow_layer(1, FLOW_COPY, nullptr); }, &out)) << out;
    ASSERT_EQ(ok_to_close_basin, 0);
  }
  // The code of one cell of the stored copy.
  double stored_code(int32_t row, int32_t column) {
    raster_header h;
    init_raster_header(&h);
    std::string path = data_file(std::string(FLOW_COPY) + ".hdr");
    double code = -1;
    if (read_raster_header(&path[0], &h) && open_raster_file(RASTER_OPEN_READ, &h) &&
        read_raster_file(row, &h))
      code = h.data[column];
    close_raster_file(&h);
    free_raster_header(&h);
    return code;
  }
  static constexpr const char *FLOW_COPY = "edited_flow";
};

TEST_F(EditFlowLayer, MarkingAndClearingTwice) {
  open_new_basins();
  set_flow(CODES);
  const std::vector<std::string> marked =
      with_rows(CODES, 2,
                {"n n 10 11 12 13 14 n n n n n n n", "n n 15 16 17 18 n n n n n n n n",
                 "n n 10 11 12 13 18 n n n n n n n"});
  const std::vector<std::string> cleared =
      with_rows(CODES, 2,
                {"n n 0 1 2 3 4 n n n n n n n", "n n 5 6 7 8 n n n n n n n n",
                 "n n 0 1 2 3 8 n n n n n n n"});
  struct step {
    char option;
    const std::vector<std::string> *flow;
  } steps[] = {{1, &marked}, {1, &marked}, {2, &cleared}, {0, &cleared}};
  for (const step &s : steps) {
    SCOPED_TRACE(static_cast<int>(s.option));
    flow_changes_not_saved = flow_edited = 0;
    std::string out;
    ASSERT_EQ(edit(s.option, box(0, 0, 11, 13), &out), 1) << out;
    EXPECT_EQ(flow_rows(), *s.flow);
    EXPECT_EQ(fatal_error, 0);
  }
  // The last clearing changed nothing and so marks nothing unsaved
  EXPECT_EQ(flow_changes_not_saved, 0);
  EXPECT_EQ(flow_edited, 0);
  EXPECT_EQ(edit(1, box(3, 3, 3, 3)), 1);
  EXPECT_EQ(flow_changes_not_saved, 1);
  EXPECT_EQ(flow_edited, 1);
}

TEST_F(EditFlowLayer, OnlyInsideThePolygonAndTheRfc) {
  open_new_basins();
  std::vector<std::string> ones(12, "1 1 1 1 1 1 1 1 1 1 1 1 1 1");
  set_flow(ones);
  // Columns 8 to 13 of rows 0 to 3: the RFC ends at row 1 and column 10
  ASSERT_EQ(edit(1, box(0, 8, 3, 13)), 1);
  EXPECT_EQ(flow_rows(),
            with_rows(ones, 0,
                      {"1 1 1 1 1 1 1 1 1 1 1 1 1 1", "1 1 1 1 1 1 1 1 11 11 11 1 1 1",
                       "1 1 1 1 1 1 1 1 11 11 11 1 1 1", "1 1 1 1 1 1 1 1 11 11 11 1 1 1"}));
}

TEST_F(EditFlowLayer, BasinsUnderThePolygon) {
  std::vector<std::string> ones(12, "1 1 1 1 1 1 1 1 1 1 1 1 1 1");
  // Without a basin layer the test is skipped
  set_flow(ones);
  ASSERT_EQ(edit(1, box(5, 5, 6, 6)), 1);
  EXPECT_EQ(flow_rows(),
            with_rows(ones, 5, {"1 1 1 1 1 11 11 1 1 1 1 1 1 1", "1 1 1 1 1 11 11 1 1 1 1 1 1 1"}));

  open_new_basins();
  set_flow(ones);
  std::vector<std::string> empty(12, ". . . . . . . . . . . . . .");
  struct basin_case {
    const char *name;
    std::vector<std::string> basins;
    int result;
  } cases[] = {
      {"a contributing pixel", with_rows(empty, 6, {". . . . . . 3 . . . . . . ."}), 2},
      {"a non-contributing pixel", with_rows(empty, 5, {". . . . . -3 . . . . . . . ."}), 2},
      // Outside the RFC a basin pixel does not count
      {"outside the RFC", with_rows(empty, 0, {". . . . . 3 . . . . . . . ."}), 1},
      {"beside the polygon", with_rows(empty, 7, {". . . . . 3 3 . . . . . . ."}), 1},
  };
  for (const basin_case &c : cases) {
    SCOPED_TRACE(c.name);
    set_flow(ones);
    set_basins(c.basins);
    std::string out;
    ASSERT_EQ(edit(1, box(0, 5, 6, 6), &out), c.result) << out;
    if (c.result == 2) {
      EXPECT_EQ(flow_rows(), ones);
    }
    EXPECT_EQ(fatal_error, 0);
  }
}

// A no-basin cell inside a basin's outline: the non-contributing area
// drawn there, or cleared, is the basin's, whose local_nca follows it; a
// basin beside keeps its own.  Before, the basin kept its old value.
TEST_F(EditFlowLayer, BasinWhoseOutlineHoldsTheCellIsMeasuredAgain) {
  open_basins(
      {{1, 0, 2, 2, 6, 6, grid_.y(6), grid_.x(4)}, {2, 0, 2, 8, 4, 9, grid_.y(4), grid_.x(8)}});
  std::vector<std::string> basins = basin_rows();
  basins[4] = ". . 1 1 . 1 1 . 2 2 . . . .";
  set_basins(basins);
  set_flow(std::vector<std::string>(12, "5 5 5 5 5 5 5 5 5 5 5 5 5 5"));
  engine_exec("update quenda set local_nca = 0");
  auto nca = [&](int id) {
    return std::stod(
        engine_value("select local_nca from quenda where obj_identifier = " + std::to_string(id)));
  };
  const double cell = pixel_area(grid_.y(4), grid_.resolution, grid_.resolution) / 1e6;
  struct step {
    char option;
    std::vector<double> polygon;
    double expected;
  } steps[] = {
      {1, box(4, 4, 4, 4), cell},
      // Marked twice: nothing changes, nor does the measure
      {1, box(4, 4, 4, 4), cell},
      {0, box(4, 4, 4, 4), 0},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(static_cast<int>(s.option));
    std::string out;
    ASSERT_EQ(edit(s.option, s.polygon, &out), 1) << out;
    EXPECT_NEAR(nca(1), s.expected, 1e-9);
    EXPECT_EQ(nca(2), 0);
    EXPECT_EQ(fatal_error, 0);
  }
  // The no-basin cell beside basin 2 is outside every outline
  std::string out;
  ASSERT_EQ(edit(1, box(4, 10, 4, 10), &out), 1) << out;
  EXPECT_EQ(nca(1), 0);
  EXPECT_EQ(nca(2), 0);
}

// A basin's stored local_nca that nothing vouches for on the open flow
// codes: flow codes edited while no basin layer was open, a layer opened
// over flow codes it was not measured on, a value an older build left.
// An edit under the basin's outline leaves the area under it, never a
// stored value moved by the changed cells alone (before, the first case
// left minus a cell).
TEST_F(EditFlowLayer, LocalNcaIsTheAreaUnderTheOutlineWhateverCameBefore) {
  const std::string contributing = "5 5 5 5 5 5 5 5 5 5 5 5 5 5";
  const double cell = pixel_area(grid_.y(4), grid_.resolution, grid_.resolution) / 1e6;
  struct nca_case {
    const char *name;
    std::vector<double> before_open;  // a polygon marked with no basin layer open
    std::vector<cell_text> codes;     // the codes the layer is opened over
    const char *stored;               // local_nca as the layer stores it
    char option;                      // the edit over cell (4, 4)
    double expected;                  // cells under the outline afterwards
  } cases[] = {
      {"marked before the layer was opened, then cleared", box(4, 4, 4, 4), {}, "0", 0, 0},
      {"marked before the layer was opened, then beside it", box(4, 3, 4, 3), {}, "0", 1, 2},
      {"opened over codes it was not measured on, cleared", {}, {{4, 4, "15"}}, "0", 0, 0},
      {"opened over codes it was not measured on, marked", {}, {{4, 5, "15"}}, "0", 1, 2},
      {"a stale value from an older build, marked", {}, {}, "5", 1, 1},
      {"a negative value from an older build, cleared", {}, {{4, 4, "15"}}, "-0.9", 0, 0},
  };
  for (const nca_case &c : cases) {
    SCOPED_TRACE(c.name);
    // The flow layer alone
    set_flow(std::vector<std::string>(12, contributing));
    std::string out;
    if (!c.before_open.empty()) {
      ASSERT_EQ(edit(1, c.before_open, &out), 1) << out;
    }
    if (!c.codes.empty()) set_flow(with_cells(flow_rows(), c.codes));
    // Option 2 of the basin layer's opening: whatever the flow layer
    if (&c == cases) {
      open_basins({{1, 0, 2, 2, 6, 6, grid_.y(6), grid_.x(4)}});
      if (HasFatalFailure()) return;
    } else {
      char *vheader = nullptr, *rheader = nullptr;
      ASSERT_EQ(quietly([&] { return open_basin_layer(2, &vheader, &rheader); }, &out), 0) << out;
    }
    engine_exec(std::string("update quenda set local_nca = ") + c.stored);
    std::vector<std::string> basins = basin_rows();
    basins[4] = ". . 1 1 . 1 1 . . . . . . .";  // (4, 4) no basin inside the outline
    set_basins(basins);

    ASSERT_EQ(edit(c.option, box(4, 4, 4, 4), &out), 1) << out;
    const double nca = std::stod(engine_value("select local_nca from quenda"));
    EXPECT_NEAR(nca, c.expected * cell, 1e-9);
    EXPECT_GE(nca, 0);
    EXPECT_EQ(fatal_error, 0);
    ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;
  }
}

// The non-contributing area under an outline found through the object
// file's index while the file changes under it: records appended as the
// delineation appends them (noted) and as another writer would (read from
// the file's old end), a basin's record marked deleted in place and its
// new outline appended, and the stored layer's files opened again in the
// place of the working ones.  Each measure is the area under the basin's present outline.
TEST_F(EditFlowLayer, MeasureFollowsTheObjectFileAsItChanges) {
  open_basins(
      {{1, 0, 2, 2, 4, 4, grid_.y(4), grid_.x(3)}, {2, 0, 6, 6, 8, 8, grid_.y(8), grid_.x(7)}});
  // Non-contributing cells: two in basin 1's box, three in basin 2's, one
  // in the box of rows 2-4, columns 6-8, one more in rows 6-9, columns 6-9
  set_flow(with_cells(std::vector<std::string>(12, "5 5 5 5 5 5 5 5 5 5 5 5 5 5"), {{2, 2, "15"},
                                                                                    {4, 4, "15"},
                                                                                    {6, 6, "15"},
                                                                                    {7, 7, "15"},
                                                                                    {8, 8, "15"},
                                                                                    {3, 7, "15"},
                                                                                    {9, 9, "15"}}));
  const double cell_area = pixel_area(grid_.y(5), grid_.resolution, grid_.resolution) / 1e6;
  auto cells_under = [&](uint32_t id) {
    double nca = -1;
    std::string out;
    EXPECT_TRUE(quietly([&] { return measure_outline_nca(id, &nca, "test"); }, &out)) << out;
    return nca / cell_area;
  };
  // An outline record of the box appended to the working object file
  auto append = [&](uint32_t id, int32_t r0, int32_t c0, int32_t r1, int32_t c1, bool noted) {
    std::vector<double> ring = box(r0, c0, r1, c1);
    struct stat before;
    ASSERT_EQ(fstat(basin_header.object_file_desc, &before), 0);
    basin_header.string_vertices = ring.data();
    basin_header.string_number_of_vertices = static_cast<int32_t>(ring.size() / 2);
    uint32_t offset = 0;
    ASSERT_TRUE(write_string(&basin_header, &offset));
    basin_header.string_vertices = nullptr;
    int32_t count = static_cast<int32_t>(ring.size() / 2);
    vector_object_header o;
    memset(&o, 0, sizeof o);
    o.object_identifier = id;
    o.minimum_x_axis_coordinate = ring[0];
    o.maximum_x_axis_coordinate = ring[0];
    o.minimum_y_axis_coordinate = ring[1];
    o.maximum_y_axis_coordinate = ring[1];
    for (size_t k = 0; k < ring.size(); k += 2) {
      o.minimum_x_axis_coordinate = std::min(o.minimum_x_axis_coordinate, ring[k]);
      o.maximum_x_axis_coordinate = std::max(o.maximum_x_axis_coordinate, ring[k]);
      o.minimum_y_axis_coordinate = std::min(o.minimum_y_axis_coordinate, ring[k + 1]);
      o.maximum_y_axis_coordinate = std::max(o.maximum_y_axis_coordinate, ring[k + 1]);
    }
    o.number_of_vertices_strings = 1;
    o.vector_string_offset = &offset;
    o.number_of_string_vertices = &count;
    ASSERT_TRUE(write_object_header(&o, &basin_header));
    if (noted) outline_nca_appended(o, before);
  };
  // The offset of the live record of a basin
  auto record_of = [&](uint32_t id) {
    vector_object_header o;
    read_object_header(VECTOR_RECORD_INIT, 0, &o, &basin_header);
    EXPECT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &o, &basin_header));
    EXPECT_TRUE(read_object_header(VECTOR_RECORD_FIND, id, &o, &basin_header));
    const uint32_t offset = o.header_offset;
    read_object_header(VECTOR_RECORD_RELEASE, 0, &o, &basin_header);
    return offset;
  };

  EXPECT_NEAR(cells_under(1), 2, 0.01);
  EXPECT_NEAR(cells_under(2), 3, 0.01);
  struct change {
    const char *what;
    std::function<void()> make;
    std::vector<std::pair<uint32_t, double>> cells;   // basin, cells under its outline
    std::vector<std::pair<uint32_t, double>> stored;  // basin, cells its local_nca holds
  } changes[] = {
      {"appended as the delineation appends",
       [&] { append(3, 2, 6, 4, 8, true); },
       {{3, 1}, {1, 2}, {2, 3}},
       {}},
      // An edit under it finds the basin through the index by its extent
      {"appended by another writer, a cell under it marked",
       [&] {
         append(4, 2, 2, 3, 3, false);
         for (const char *sql :
              {"create temp table copied as select * from quenda where obj_identifier = 1",
               "update copied set obj_identifier = 4 , name = 'B4' , ch5_id = 'B0004' , local_nca "
               "= 0",
               "insert into quenda select * from copied", "drop table copied"})
           engine_exec(sql);
         set_basins(with_cells(basin_rows(), {{3, 3, "."}}));  // a cell without basin
         std::string out;
         ASSERT_EQ(edit(1, box(3, 3, 3, 3), &out), 1) << out;
       },
       {{4, 2}, {3, 1}, {1, 3}, {2, 3}},
       {{4, 2}, {1, 3}}},
      {"marked deleted in place, a new outline appended",
       [&] {
         ASSERT_TRUE(write_object_status(record_of(2), BASIN_DELETED, "test"));
         append(2, 6, 6, 9, 9, true);
       },
       {{2, 4}, {1, 3}, {3, 1}, {4, 2}},
       {}},
      {"the stored layer opened again in its place",
       [&] {
         std::string out;
         ASSERT_TRUE(quietly([] { return close_basin_layer(0); }, &out)) << out;
         char *vheader = nullptr, *rheader = nullptr;
         ASSERT_EQ(quietly([&] { return open_basin_layer(2, &vheader, &rheader); }, &out), 0)
             << out;
       },
       {{1, 3}, {2, 3}},
       {}},
  };
  for (const change &c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    if (HasFatalFailure()) return;
    for (const auto &[id, cells] : c.cells) EXPECT_NEAR(cells_under(id), cells, 0.01) << id;
    for (const auto &[id, cells] : c.stored)
      EXPECT_NEAR(std::stod(engine_value("select local_nca from quenda where obj_identifier = " +
                                         std::to_string(id))) /
                      cell_area,
                  cells, 0.01)
          << id;
  }
}

TEST_F(EditFlowLayer, Refusals) {
  open_new_basins();
  std::vector<double> triangle = {-99.95, 39.95, -99.9, 39.95, -99.95, 39.9};
  std::vector<double> open_ring = box(2, 2, 3, 3);
  open_ring.back() += 0.001;
  std::vector<double> square = box(2, 2, 3, 3);
  struct refusal {
    const char *name;
    std::function<void()> state;
    int32_t vertices;
    double *coordinates;
    const char *message;
    unsigned char fatal;
  } cases[] = {
      {"required layers", [] { ok_to_close_required = 0; }, 5, square.data(),
       "Programmer did not ensure required GIS layers opened", 0},
      {"fatal error", [] { fatal_error = 1; }, 5, square.data(),
       "Programmer did not ensure fatal error trapped", 1},
      {"flow layer", [] { ok_to_close_flow = 0; }, 5, square.data(),
       "Programmer did not ensure flow direction GIS layer opened", 0},
      // A polygon refused before anything is written leaves the engine usable
      {"three vertices", [] {}, 3, triangle.data(), "Insufficient number of vertices", 0},
      {"no coordinates", [] {}, 5, nullptr, "Polygon coordinate memory has not been allocated", 0},
      {"not closed", [] {}, 5, open_ring.data(), "Polygon is not closed", 0},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    c.state();
    std::string out;
    EXPECT_EQ(quietly([&] { return edit_flow_layer(1, c.vertices, c.coordinates); }, &out), 0);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_STREQ(user_msg.function, "edit_flow_layer");
    EXPECT_EQ(fatal_error, c.fatal);
    ok_to_close_required = ok_to_close_flow = 1;
    fatal_error = 0;
  }
}

// With no basin layer open there are no basin files for the journal to
// keep, only the flow codes: a polygon refused before anything is written
// leaves the engine usable, so that the edits made before are saved, and a
// failure after codes were written puts them back byte for byte.  Before,
// the journal failed to read the absent basin layer's headers, and every
// refusal stopped the engine with "Unable to allocate journal of the
// changes to put back memory": the flow layer could not be saved, and a
// failure left its codes written.
TEST_F(EditFlowLayer, WithoutABasinLayer) {
  open_flow_copy_alone();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::string> flow =
      with_rows(std::vector<std::string>(12, "1 1 1 1 1 1 1 1 1 1 1 1 1 1"), 4,
                {"1 1 1 1 1 1 9 1 1 1 1 1 1 1"});
  set_flow(flow);
  // An unsaved edit, which the rest must not cost
  std::string out;
  ASSERT_EQ(edit(1, box(2, 2, 2, 2), &out), 1) << out;
  const std::string edited = orven_test::read_file(flow_data_path);

  std::vector<double> triangle = {-99.95, 39.95, -99.9, 39.95, -99.95, 39.9};
  std::vector<double> open_ring = box(5, 2, 6, 3);
  open_ring.back() += 0.001;
  struct failure {
    const char *name;
    std::vector<double> polygon;
    bool no_coordinates;
    std::function<Boolean(const char *)> late_step;
    const char *message;
    bool wrote;  // codes were written before the failure
  } cases[] = {
      {"three vertices", triangle, false, nullptr, "Insufficient number of vertices", false},
      {"no coordinates", box(5, 2, 6, 3), true, nullptr,
       "Polygon coordinate memory has not been allocated", false},
      {"not closed", open_ring, false, nullptr, "Polygon is not closed", false},
      // Rows 3 written before the 9 of row 4 is met
      {"a code 9 under the polygon", box(3, 5, 5, 7), false, nullptr,
       "Invalid flow direction value encountered", true},
      {"a failure after the last code", box(6, 2, 8, 4), false,
       [](const char *function) { return report_failure(-1, "Injected failure", function, 0); },
       "Injected failure", true},
  };
  static std::function<Boolean(const char *)> late_step;
  for (const failure &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> polygon = c.polygon;
    late_step = c.late_step;
    if (late_step)
      basin_operation_late_step = [](const char *function) { return late_step(function); };
    const int result = quietly(
        [&] {
          return edit_flow_layer(1, static_cast<int32_t>(polygon.size() / 2),
                                 c.no_coordinates ? nullptr : polygon.data());
        },
        &out);
    basin_operation_late_step = nullptr;
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.find("Unable to allocate"), std::string::npos) << out;
    EXPECT_EQ(out.find("Nothing was changed.") != std::string::npos, c.wrote) << out;
    EXPECT_STREQ(user_msg.function, "edit_flow_layer");
    EXPECT_EQ(fatal_error, 0);
    EXPECT_EQ(orven_test::read_file(flow_data_path), edited);
    EXPECT_EQ(flow_changes_not_saved, 1);
    fatal_error = 0;
  }

  // The edit made before is saved
  setenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL", "100", 1);
  const int32_t saved = quietly([] { return save_flow_layer(0); }, &out);
  unsetenv("ORVEN_MINIMUM_RASTER_COMPRESSION_LEVEL");
  ASSERT_EQ(saved, 0) << out;
  EXPECT_EQ(flow_changes_not_saved, 0);
  EXPECT_EQ(stored_code(2, 2), 11);
  EXPECT_EQ(stored_code(3, 5), 1);
}

// A working header that the journal cannot read refuses the operation
// before anything is written, naming the header and the operation, and the
// engine goes on.  Before, the journal took it for a failure to allocate
// memory, after the operation had written.
TEST_F(EditFlowLayer, AHeaderTheJournalCannotReadIsNamed) {
  open_new_basins();
  const std::vector<std::string> ones(12, "1 1 1 1 1 1 1 1 1 1 1 1 1 1");
  set_flow(ones);
  static std::string aside;
  aside = std::string(raster_header_path) + ".aside";
  ASSERT_EQ(rename(raster_header_path, aside.c_str()), 0);
  ASSERT_EQ(mkdir(raster_header_path, 0755), 0);
  std::string out;
  const int result = edit(1, box(3, 3, 4, 4), &out);
  EXPECT_EQ(rmdir(raster_header_path), 0);
  EXPECT_EQ(rename(aside.c_str(), raster_header_path), 0);
  EXPECT_EQ(result, 0);
  EXPECT_NE(out.find(std::string("Unable to read file ") + raster_header_path), std::string::npos)
      << out;
  EXPECT_EQ(out.find("memory"), std::string::npos) << out;
  EXPECT_STREQ(user_msg.function, "edit_flow_layer");
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(flow_rows(), ones);
  ASSERT_EQ(edit(1, box(3, 3, 4, 4), &out), 1) << out;
}

TEST_F(EditFlowLayer, InvalidCodeStopsTheEdit) {
  open_new_basins();
  std::vector<std::string> flow =
      with_rows(std::vector<std::string>(12, "1 1 1 1 1 1 1 1 1 1 1 1 1 1"), 4,
                {"1 1 1 1 9 1 1 1 1 1 1 1 1 1"});
  set_flow(flow);
  flow_changes_not_saved = 0;  // as if saved: the refused edit must not raise the flag
  std::string out;
  EXPECT_EQ(edit(1, box(3, 3, 5, 5), &out), 0);
  EXPECT_NE(out.find("Invalid flow direction value encountered"), std::string::npos) << out;
  EXPECT_NE(out.find("Nothing was changed."), std::string::npos) << out;
  // The row above, written before the 9 was met, is put back, and the
  // engine goes on; before, the row stayed written and the engine stopped
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(flow_rows(), flow);
  EXPECT_EQ(flow_changes_not_saved, 0);
}

}  // namespace
