// Basin labelling on hand-drawn flow grids of the small world: the labels,
// their undo and the header range.
#include "basin_world.h"

#include <cstring>
#include <sstream>

#include "delineate_internal.h"
#include "pg_access.h"

namespace {

using basin_test::BasinWorld;
using orven_test::StdoutCapture;
namespace d = delineation;

// Flow codes of the 12 x 14 world: a basin draining to (4,3) from rows 2
// to 4, columns 2 to 4, everything else no data.  The RFC covers rows and
// columns 1 to 10.
const std::vector<std::string> SMALL_BASIN = {
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n 5 5 5 n n n n n n n n n",  //
    "n n 4 5 6 n n n n n n n n n",  //
    "n n 3 5 7 n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
};

class Labelling : public BasinWorld {
 protected:
  void SetUp() override {
    BasinWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    write_world();
    std::string out;
    ASSERT_TRUE(open_required(&out)) << out;
    user_msg.destination = UM_STDOUT;
    StdoutCapture capture;
    ASSERT_TRUE(open_flow_layer(1, basin_test::WORLD_FLOW, nullptr));
    ASSERT_TRUE(new_basin_layer(nullptr, nullptr));
    capture.stop();
    memset(&basin_, 0, sizeof basin_);
    strcpy(basin_.name, "TEST1");
  }

  // Writes the flow grid of the working copy from a text table; "n" no data.
  void set_flow(const std::vector<std::string> &rows, int32_t edit_row = -1,
                int32_t edit_column = -1, double edit_value = 0) {
    std::vector<double> cells = basin_test::grid_values(rows, 255);
    if (edit_row >= 0) cells[edit_row * grid_.columns + edit_column] = edit_value;
    for (int32_t r = 0; r < grid_.rows; ++r) {
      for (int32_t c = 0; c < grid_.columns; ++c)
        flow_header.data[c] = cells[r * grid_.columns + c];
      ASSERT_TRUE(write_raster_file(r, &flow_header));
    }
  }
  // The basin raster as a text table, "." for 0.
  std::vector<std::string> basin_rows() {
    std::vector<std::string> rows;
    for (int32_t r = 0; r < grid_.rows; ++r) {
      EXPECT_TRUE(read_raster_file(r, &basin_raster_header));
      std::ostringstream line;
      for (int32_t c = 0; c < grid_.columns; ++c) {
        double v = basin_raster_header.data[c];
        if (c > 0) line << ' ';
        if (v == 0)
          line << '.';
        else
          line << v;
      }
      rows.push_back(line.str());
    }
    return rows;
  }
  void set_cell(int32_t row, int32_t column, double value) {
    ASSERT_TRUE(read_raster_file(row, &basin_raster_header));
    basin_raster_header.data[column] = value;
    ASSERT_TRUE(write_raster_file(row, &basin_raster_header));
  }
  // One labelling call from the discharge cell (4, 3): basin 7 on an empty
  // raster, non-contributing cells left out, no reservoir, unless told.
  struct label_call {
    uint32_t basin = 7;
    char include_nca = 0;
    char ror = 0;
    uint32_t ror_basin = 0;
    int32_t ror_elevation = 0;
    char ndv = 1;  // the basin takes no-data pixels
    uint32_t original = 0;
    label_call &id(uint32_t b) {
      basin = b;
      return *this;
    }
    label_call &with_nca(char include) {
      include_nca = include;
      return *this;
    }
    label_call &reservoir(uint32_t r, int32_t elevation) {
      ror = 1;
      ror_basin = r;
      ror_elevation = elevation;
      return *this;
    }
    // The basin is carved out of the marked pixels of an enclosing basin
    label_call &inside_enclosing() {
      ndv = 0;
      original = MARK_ENCLOSING;
      return *this;
    }
  };
  Boolean label(const label_call &call, std::string *out) {
    d::adj_lon = grid_.x(3);
    d::adj_lat = grid_.y(4);
    d::warn = 0;
    StdoutCapture capture;
    Boolean ok = delineate_basin_08(&basin_, call.ror, call.include_nca, call.basin, call.ror_basin,
                                    call.ror_elevation, call.ndv, call.original);
    std::string text = capture.stop();
    if (out != nullptr) *out = text;
    return ok;
  }

  basin_info basin_;
};

// Rows 2 to 4 of the expected raster; the rest stays empty.
std::vector<std::string> expected(const std::vector<std::string> &middle) {
  std::vector<std::string> rows(12, ". . . . . . . . . . . . . .");
  for (size_t i = 0; i < middle.size(); ++i) rows[2 + i] = middle[i];
  return rows;
}

TEST_F(Labelling, HandDrawnBasins) {
  struct label_case {
    const char *name;
    int32_t edit_row, edit_column;
    double edit_value;
    char include_nca;
    std::vector<std::string> rows;
  } cases[] = {
      {"nine cells", -1, -1, 0, 0,
       expected({". . 7 7 7 . . . . . . . . .", ". . 7 7 7 . . . . . . . . .",
                 ". . 7 7 7 . . . . . . . . ."})},
      {"a non-contributing cell left out", 2, 3, 15, 0,
       expected({". . 7 . 7 . . . . . . . . .", ". . 7 7 7 . . . . . . . . .",
                 ". . 7 7 7 . . . . . . . . ."})},
      {"a non-contributing cell taken", 2, 3, 15, 1,
       expected({". . 7 7 7 . . . . . . . . .", ". . 7 7 7 . . . . . . . . .",
                 ". . 7 7 7 . . . . . . . . ."})},
      {"a cell draining away", 3, 2, 7, 0,
       expected({". . . 7 7 . . . . . . . . .", ". . . 7 7 . . . . . . . . .",
                 ". . 7 7 7 . . . . . . . . ."})},
  };
  for (const label_case &c : cases) {
    SCOPED_TRACE(c.name);
    set_flow(SMALL_BASIN, c.edit_row, c.edit_column, c.edit_value);
    for (int32_t r = 0; r < grid_.rows; ++r) {
      for (int32_t col = 0; col < grid_.columns; ++col) basin_raster_header.data[col] = 0;
      ASSERT_TRUE(write_raster_file(r, &basin_raster_header));
    }
    basin_raster_header.minimum_data_value = basin_raster_header.maximum_data_value = 1;
    std::string out;
    ASSERT_TRUE(label(label_call().with_nca(c.include_nca), &out)) << out;
    EXPECT_EQ(basin_rows(), c.rows);
    EXPECT_EQ(d::min_basin_row, 2);
    EXPECT_EQ(d::max_basin_row, 4);
    EXPECT_EQ(d::min_basin_column, 2);
    EXPECT_EQ(d::max_basin_column, 4);
    // The header range takes in the label
    EXPECT_EQ(basin_raster_header.minimum_data_value, 1);
    EXPECT_EQ(basin_raster_header.maximum_data_value, 7);
    raster_header written;
    memset(&written, 0, sizeof written);
    init_raster_header(&written);
    ASSERT_TRUE(read_raster_header(raster_header_path, &written));
    EXPECT_EQ(written.maximum_data_value, 7);
    free_raster_header(&written);
  }
}

TEST_F(Labelling, RefusalAtTheSecondRowLeavesNoLabel) {
  set_flow(SMALL_BASIN, 1, 3, 5);  // a cell of row 1 drains into the basin
  std::string out;
  EXPECT_FALSE(label(label_call(), &out));
  EXPECT_EQ(d::warn, 3);
  EXPECT_EQ(user_msg.id, 3);  // the first row of the flow window
  EXPECT_NE(out.find("The data does not support your request"), std::string::npos) << out;
  EXPECT_EQ(basin_rows(), expected({}));
}

TEST_F(Labelling, IdentifierLimits) {
  set_flow(SMALL_BASIN);
  std::string out;
  EXPECT_TRUE(label(label_call().id(32761), &out)) << out;
  EXPECT_EQ(basin_raster_header.maximum_data_value, 32761);
  set_cell(4, 3, 0);
  EXPECT_FALSE(label(label_call().id(32762), &out));
  EXPECT_EQ(user_msg.id, 2);
  EXPECT_NE(out.find("Serious programming error"), std::string::npos);
  EXPECT_EQ(d::warn, 0);
  // A discharge pixel that already holds a basin
  set_cell(4, 3, 12);
  EXPECT_FALSE(label(label_call().id(8), &out));
  EXPECT_EQ(user_msg.id, 9);
}

TEST_F(Labelling, RainOnReservoirSplit) {
  // DEM 300 - 10 row - column: the outlet (4,3) at 257, row 3 at 266 to
  // 268, row 2 at 276 to 278.  A reservoir at 266: row 4 becomes R, the
  // cell (3,4) at 266 touches R and joins it, the rest is B.
  set_flow(SMALL_BASIN);
  std::string out;
  ASSERT_TRUE(label(label_call().reservoir(8, 266), &out)) << out;
  EXPECT_EQ(d::ror_basin_found, 1);
  EXPECT_EQ(d::max_basin_elevation, 278);
  EXPECT_EQ(basin_rows(), expected({". . 7 7 7 . . . . . . . . .", ". . 7 7 8 . . . . . . . . .",
                                    ". . 8 8 8 . . . . . . . . ."}));
  EXPECT_EQ(basin_raster_header.maximum_data_value, 8);

  // The reservoir above every labelled cell: refused and undone, true
  for (int32_t r = 2; r <= 4; ++r)
    for (int32_t c = 2; c <= 4; ++c) set_cell(r, c, 0);
  EXPECT_TRUE(label(label_call().reservoir(8, 400), &out)) << out;
  EXPECT_EQ(d::ror_basin_found, 1);
  EXPECT_LT(d::max_basin_elevation, 400);
  EXPECT_EQ(basin_rows(), expected({}));

  // A point above the reservoir: no ROR basin at all
  EXPECT_TRUE(label(label_call().reservoir(8, 100), &out)) << out;
  EXPECT_EQ(d::ror_basin_found, 0);
  EXPECT_EQ(basin_rows(), expected({". . 7 7 7 . . . . . . . . .", ". . 7 7 7 . . . . . . . . .",
                                    ". . 7 7 7 . . . . . . . . ."}));
}

TEST_F(Labelling, CarvedOutOfAnEnclosingBasin) {
  // Basin 5 over rows 2 to 5, columns 2 to 4, with (2,2) non-contributing
  set_flow(SMALL_BASIN);
  for (int32_t r = 2; r <= 5; ++r)
    for (int32_t c = 2; c <= 4; ++c) set_cell(r, c, 5);
  set_cell(2, 2, -5);
  basin_raster_header.minimum_data_value = -5;
  basin_raster_header.maximum_data_value = 5;
  ASSERT_TRUE(delineate_basin_07(1, 0, 5, 0, 1, 6, 1, 6));
  std::string out;
  ASSERT_TRUE(label(label_call().inside_enclosing(), &out)) << out;
  std::vector<std::string> rows = basin_rows();
  EXPECT_EQ(rows[2], ". . -7 7 7 . . . . . . . . .");
  EXPECT_EQ(rows[5], ". . 32767 32767 32767 . . . . . . . . .");
  ASSERT_TRUE(delineate_basin_07(0, 0, 5, 0, 1, 6, 1, 6));
  rows = basin_rows();
  EXPECT_EQ(rows[2], ". . -7 7 7 . . . . . . . . .");
  EXPECT_EQ(rows[5], ". . 5 5 5 . . . . . . . . .");
  EXPECT_EQ(basin_raster_header.minimum_data_value, -7);

  // The bounding box of basin 7 read back from the raster
  ASSERT_TRUE(delineate_basin_06(0, 7, 0, 1, 0, 0, 0, 0));
  EXPECT_EQ(d::min_basin_row, 2);
  EXPECT_EQ(d::max_basin_row, 4);
  EXPECT_EQ(d::min_basin_column, 2);
  EXPECT_EQ(d::max_basin_column, 4);

  // A refused carving puts the marks back: -7 turns into -32767, 7 into 32767
  set_flow(SMALL_BASIN, 1, 3, 5);
  for (int32_t r = 2; r <= 4; ++r)
    for (int32_t c = 2; c <= 4; ++c) set_cell(r, c, 5);
  set_cell(2, 2, -5);
  ASSERT_TRUE(delineate_basin_07(1, 0, 5, 0, 1, 6, 1, 6));
  set_cell(1, 3, MARK_ENCLOSING);
  EXPECT_FALSE(label(label_call().inside_enclosing(), &out));
  EXPECT_EQ(d::warn, 3);
  rows = basin_rows();
  EXPECT_EQ(rows[2], ". . -32767 32767 32767 . . . . . . . . .");
  EXPECT_EQ(rows[4], ". . 32767 32767 32767 . . . . . . . . .");
}

// A basin-raster picture: rows of values, "." for 0.
void set_picture(Labelling *t, const std::vector<std::string> &rows) {
  std::vector<double> cells = basin_test::grid_values(rows, 0);
  for (int32_t r = 0; r < 12; ++r) {
    for (int32_t c = 0; c < 14; ++c) basin_raster_header.data[c] = cells[r * 14 + c];
    ASSERT_TRUE(write_raster_file(r, &basin_raster_header));
  }
}

TEST_F(Labelling, CutOffPixelsOfTheContainingBasin) {
  // Containing basin 5 with its outlet at (9,3); the new basin 7 cuts a
  // band across it: 7 pixels north of the band lose their way out, and two
  // pixels touching the connected part at a corner only keep theirs.
  set_picture(this, {
                        ". . . . . . . . . . . . . .",  //
                        ". . . . . . . . . . . . . .",  //
                        ". . 5 5 5 5 . . . . . . . .",  //
                        ". . 5 5 5 . . . . . . . . .",  //
                        ". . 7 7 7 7 5 . . . . . . .",  //
                        ". . 5 5 5 5 . 5 . . . . . .",  //
                        ". . 5 5 5 5 . . 5 . . . . .",  //
                        ". . 5 5 5 5 . . . . . . . .",  //
                        ". . 5 5 5 5 . . . . . . . .",  //
                        ". . . 5 . . . . . . . . . .",  //
                        ". . . . . . . . . . . . . .",  //
                        ". . . . . . . . . . . . . .",  //
                    });
  d::min_basin_row = d::max_basin_row = 4;
  d::min_basin_column = 2;
  d::max_basin_column = 5;
  ASSERT_TRUE(delineate_basin_15(0, 5, 0, 7, 1, 9, 1, 10, grid_.x(3), grid_.y(9)));
  std::vector<std::string> rows = basin_rows();
  EXPECT_EQ(rows[2], ". . -7 -7 -7 -7 . . . . . . . .");
  EXPECT_EQ(rows[3], ". . -7 -7 -7 . . . . . . . . .");
  EXPECT_EQ(rows[4], ". . 7 7 7 7 5 . . . . . . .");  // (4,6) touches (5,5)? no: a corner
  EXPECT_EQ(rows[5], ". . 5 5 5 5 . 5 . . . . . .");
  EXPECT_EQ(rows[6], ". . 5 5 5 5 . . 5 . . . . .");
  EXPECT_EQ(d::min_basin_row, 2);
  EXPECT_EQ(d::max_basin_row, 4);

  // The containing basin's outlet on another value: nothing changes
  std::string out;
  StdoutCapture capture;
  EXPECT_FALSE(delineate_basin_15(0, 5, 0, 7, 1, 9, 1, 10, grid_.x(3), grid_.y(10)));
  out = capture.stop();
  EXPECT_NE(out.find("Downstream basin discharge point outside of downstream basin.\nPossible "
                     "basin raster file corruption."),
            std::string::npos)
      << out;
  EXPECT_EQ(basin_rows(), rows);
}

TEST_F(Labelling, UpstreamBasins) {
  // New basin 7 over rows 4 to 6, columns 5 to 7; basin 3's outlet (5,4)
  // drains east into it, basin 4's outlet (3,6) drains south into its
  // non-contributing pixel -7 (so into 7 too), basin 6's pixel (7,6)
  // drains north into it but its outlet lies elsewhere.
  set_picture(this, {
                        ". . . . . . . . . . . . . .",   //
                        ". . . . . . . . . . . . . .",   //
                        ". . . . . . . . . . . . . .",   //
                        ". . . . . . 4 . . . . . . .",   //
                        ". . . . . 7 -7 7 . . . . . .",  //
                        ". . . 3 3 7 7 7 . . . . . .",   //
                        ". . . . . 7 7 7 . . . . . .",   //
                        ". . . . . . 6 . . . . . . .",   //
                        ". . . . . . . . . . . . . .",   //
                        ". . . . . . . . . . . . . .",   //
                        ". . . . . . . . . . . . . .",   //
                        ". . . . . . . . . . . . . .",   //
                    });
  std::vector<std::string> flow(12, "5 5 5 5 5 5 5 5 5 5 5 5 5 5");
  flow[5] = "5 5 5 3 3 5 5 5 5 5 5 5 5 5";
  flow[7] = "5 5 5 5 5 5 1 5 5 5 5 5 5 5";
  set_flow(flow);
  auto row_of = [&](int id, int r, int c) {
    basin_test::basin_row row;
    row.id = std::to_string(id);
    row.lat = std::to_string(grid_.y(r));
    row.lng = std::to_string(grid_.x(c));
    ASSERT_TRUE(pg_exec(basin_test::insert_basin_row(row).c_str(), nullptr, nullptr))
        << pg_message();
  };
  row_of(3, 5, 4);
  row_of(4, 3, 6);
  row_of(6, 9, 9);
  d::ror_basin_found = 0;
  d::down_basin_id = 0;
  d::min_basin_row = 4;
  d::max_basin_row = 6;
  d::min_basin_column = 5;
  d::max_basin_column = 7;
  std::string out;
  StdoutCapture capture;
  ASSERT_TRUE(delineate_basin_12(7, 0));
  out = capture.stop();
  ASSERT_EQ(d::number_up_basin_ids, 2);
  EXPECT_EQ(d::up_basin_ids[0], 4u);  // in the order met, north to south
  EXPECT_EQ(d::up_basin_ids[1], 3u);
  EXPECT_NE(out.find("Skipping possible error in basin file."), std::string::npos) << out;
  EXPECT_EQ(d::min_basin_row, 4);  // narrowed back
  EXPECT_EQ(d::max_basin_column, 7);

  // A pixel of another basin on a non-contributing code: a hint, no link
  flow[5] = "5 5 5 3 12 5 5 5 5 5 5 5 5 5";
  set_flow(flow);
  StdoutCapture hint;
  ASSERT_TRUE(delineate_basin_12(7, 0));
  out = hint.stop();
  ASSERT_EQ(d::number_up_basin_ids, 1);
  EXPECT_EQ(d::up_basin_ids[0], 4u);
  EXPECT_NE(out.find("Warning: Nearby unedited basin occupies a noncontributing area pixel at"),
            std::string::npos)
      << out;
}

TEST_F(Labelling, EnclosedPixelsNextToEditedBasins) {
  // New basin 7 rings a hole of four no-data cells (5,4) to (6,5) beside
  // basin 3 at (5,3).  Its box with the extra cell: rows 2 to
  // 9, columns 1 to 8.
  set_picture(this, {
                        ". . . . . . . . . . . . . .",  //
                        ". . . . . . . . . . . . . .",  //
                        ". . . . . . . . . . . . . .",  //
                        ". . 7 7 7 7 7 7 . . . . . .",  //
                        ". . 7 7 7 7 7 7 . . . . . .",  //
                        ". . 7 3 . . 7 7 . . . . . .",  //
                        ". . 7 7 . . 7 7 . . . . . .",  //
                        ". . 7 7 7 7 7 7 . . . . . .",  //
                        ". . . . . . . . . . . . . .",  //
                        ". . . . . . . . . . . . . .",  //
                        ". . . . . . . . . . . . . .",  //
                        ". . . . . . . . . . . . . .",  //
                    });
  // (5,4) drains east to (5,5), which drains south to (6,5), which drains
  // east into 7: both labelled.  (6,4) drains north-west into basin 3: left.
  std::vector<std::string> flow(12, "n n n n n n n n n n n n n n");
  flow[5] = "n n n n 3 5 n n n n n n n n";
  flow[6] = "n n n n 8 3 n n n n n n n n";
  set_flow(flow);
  d::min_basin_row = 3;
  d::max_basin_row = 7;
  d::min_basin_column = 2;
  d::max_basin_column = 7;
  StdoutCapture quiet_run;
  // No hand-edited basin: nothing is read or changed
  ASSERT_TRUE(delineate_basin_09(0, 0, 7, 0));
  quiet_run.stop();
  EXPECT_EQ(basin_rows()[5], ". . 7 3 . . 7 7 . . . . . .");
  EXPECT_EQ(d::min_basin_row, 3);
  EXPECT_EQ(d::max_basin_column, 7);

  // An edited basin far away: still nothing
  auto edited = [&](double min_x, double max_x, double min_y, double max_y) {
    ASSERT_TRUE(pg_exec("delete from quenda", nullptr, nullptr));
    basin_test::basin_row row;
    row.status = "1";  // edited by hand
    row.id = "9";
    row.min_x = std::to_string(min_x);
    row.max_x = std::to_string(max_x);
    row.min_y = std::to_string(min_y);
    row.max_y = std::to_string(max_y);
    ASSERT_TRUE(pg_exec(basin_test::insert_basin_row(row).c_str(), nullptr, nullptr))
        << pg_message();
  };
  edited(-90, -89, 30, 31);
  ASSERT_TRUE(delineate_basin_09(0, 0, 7, 0));
  EXPECT_EQ(basin_rows()[5], ". . 7 3 . . 7 7 . . . . . .");

  // An edited basin whose box spans the new box both ways: the hole is
  // handed over
  edited(-101, -99, 39, 41);
  ASSERT_TRUE(delineate_basin_09(0, 0, 7, 0));
  std::vector<std::string> rows = basin_rows();
  EXPECT_EQ(rows[5], ". . 7 3 7 7 7 7 . . . . . .");
  EXPECT_EQ(rows[6], ". . 7 7 . 7 7 7 . . . . . .");
  EXPECT_EQ(d::min_basin_row, 3);  // narrowed back
  EXPECT_EQ(d::max_basin_row, 7);

  // A loop and a non-contributing start stay unlabelled
  set_cell(5, 4, 0);
  set_cell(5, 5, 0);
  set_cell(6, 5, 0);
  flow[5] = "n n n n 3 7 n n n n n n n n";  // (5,4) and (5,5) drain into each other
  flow[6] = "n n n n 8 13 n n n n n n n n";
  set_flow(flow);
  ASSERT_TRUE(delineate_basin_09(0, 0, 7, 0));
  rows = basin_rows();
  EXPECT_EQ(rows[5], ". . 7 3 . . 7 7 . . . . . .");
  EXPECT_EQ(rows[6], ". . 7 7 . . 7 7 . . . . . .");
  ASSERT_TRUE(delineate_basin_09(0, 1, 7, 0));  // with the area: (6,5) drains east
  EXPECT_EQ(basin_rows()[6], ". . 7 7 . 7 7 7 . . . . . .");

  // The hole drains west into (5,3), which drains south into 7: through a
  // non-contributing pixel of basin 3 the hole would join 7 only through
  // 3, outside the outline traced from 7's outlet, and stays unlabelled;
  // through 7's own non-contributing pixel it is 7's
  flow[5] = "n n n 5 7 7 n n n n n n n n";
  flow[6] = "n n n n 8 7 n n n n n n n n";
  set_flow(flow);
  const struct {
    int16_t between;
    const char *row5, *row6;
  } crossings[] = {
      {-3, ". . 7 -3 . . 7 7 . . . . . .", ". . 7 7 . . 7 7 . . . . . ."},
      {-7, ". . 7 -7 7 7 7 7 . . . . . .", ". . 7 7 7 7 7 7 . . . . . ."},
  };
  for (const auto &crossing : crossings) {
    SCOPED_TRACE(crossing.between);
    set_cell(5, 3, crossing.between);
    for (const auto &[r, c] : {std::pair<int32_t, int32_t>{5, 4}, {5, 5}, {6, 4}, {6, 5}})
      set_cell(r, c, 0);
    ASSERT_TRUE(delineate_basin_09(0, 0, 7, 0));
    rows = basin_rows();
    EXPECT_EQ(rows[5], crossing.row5);
    EXPECT_EQ(rows[6], crossing.row6);
  }

  // With a reservoir basin 8 at (6,3), where (5,3) drains: water ending in
  // 8 over 7's non-contributing pixel joins 8 only through 7's pixels, so
  // the hole is 7's (whose outline is traced round 7 and 8 together), not
  // 8's apart from 8's pixels; through 8's own it is 8's
  set_cell(6, 3, 8);
  for (int16_t between : {-7, -8}) {
    SCOPED_TRACE(between);
    set_cell(5, 3, between);
    for (const auto &[r, c] : {std::pair<int32_t, int32_t>{5, 4}, {5, 5}, {6, 4}, {6, 5}})
      set_cell(r, c, 0);
    ASSERT_TRUE(delineate_basin_09(1, 0, 7, 8));
    const std::string held = std::to_string(-between);
    rows = basin_rows();
    EXPECT_EQ(rows[5],
              ". . 7 " + std::to_string(between) + " " + held + " " + held + " 7 7 . . . . . .");
    EXPECT_EQ(rows[6], ". . 7 8 " + held + " " + held + " 7 7 . . . . . .");
  }
}

}  // namespace
