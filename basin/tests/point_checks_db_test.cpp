// The discharge-point checks of a delineation on the small world.
#include "basin_world.h"

#include <cstring>
#include <functional>

#include "delineate_internal.h"
#include "pg_access.h"

namespace {

using basin_test::BasinWorld;
using orven_test::StdoutCapture;
namespace d = delineation;

// Opens the small world once for each test with a working basin layer ready, so that the step
// functions delineate_basin_01 to delineate_basin_05 can be called one at a time. They take the
// point and the flow direction from globals in the delineation namespace, not as arguments. A test
// therefore sets the globals a step reads, calls it through run(), and then checks the result, the
// warn code and the text.
class PointChecks : public BasinWorld {
 protected:
  void SetUp() override {
    BasinWorld::SetUp();
    // A fatal failure or skip in the base SetUp only returns from that function, so it has to be
    // tested here before the world is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Accumulations for the shift cases: 10 over 15, no data, 0 over 5
    tweak_ = [this](const std::string &layer, raster_header *h, std::vector<double> *cells) {
      // Cells are stored row by row, so row r, column c is at r * columns + c. Each pair lies in
      // one column because the shift tests drain south: (4,4) with 10 runs into (5,4) with 15, and
      // (7,7) with 0 into (8,7) with 5.
      if (layer == basin_test::WORLD_ACCUMULATION) {
        (*cells)[4 * grid_.columns + 4] = 10;
        (*cells)[5 * grid_.columns + 4] = 15;
        (*cells)[6 * grid_.columns + 6] = h->no_data_value;
        (*cells)[7 * grid_.columns + 7] = 0;
        (*cells)[8 * grid_.columns + 7] = 5;
      }
      // BasinRasterAndDem relies on this hole at (3,3); its neighbour (3,4) keeps an elevation.
      if (layer == basin_test::WORLD_DEM) (*cells)[3 * grid_.columns + 3] = h->no_data_value;
    };
    write_world();
    // The hook matters only while write_world() runs; clearing it keeps these changes out of a
    // later write.
    tweak_ = nullptr;
    std::string out;
    ASSERT_TRUE(open_required(&out)) << out;
    // Messages must go to standard output, because run() collects them from there.
    user_msg.destination = UM_STDOUT;
    StdoutCapture capture;
    ASSERT_TRUE(open_flow_layer(1, basin_test::WORLD_FLOW, nullptr));
    ASSERT_TRUE(new_basin_layer(nullptr, nullptr));
    capture.stop();
  }

  // Puts the point on a cell's centre: row 0, column 4 gives 39.995, -99.955, as the RFC boundary
  // message prints it. Rows outside the grid are allowed, and the cases use row 12 for that.
  void at(int32_t row, int32_t column) {
    d::adj_lon = grid_.x(column);
    d::adj_lat = grid_.y(row);
  }
  // Changes one cell in the file by reading its row into h->data, altering it and writing the row
  // back, so the rest of the row survives. The header's row buffer holds this row afterwards.
  void set_cell(raster_header *h, int32_t row, int32_t column, double value) {
    ASSERT_TRUE(read_raster_file(row, h));
    h->data[column] = value;
    ASSERT_TRUE(write_raster_file(row, h));
  }
  // A statement on the engine's own connection (quenda is its temporary
  // table).
  void engine_exec(const std::string &sql) {
    ASSERT_TRUE(pg_exec(sql.c_str(), nullptr, nullptr)) << pg_message();
  }
  // Clears warn first, so that a value found afterwards comes from this call and not from an
  // earlier case. The text in out is complete only once run() has returned.
  template <typename F>
  bool run(F call, std::string *out) {
    d::warn = 0;
    StdoutCapture capture;
    bool ok = call();
    *out = capture.stop();
    return ok;
  }
};

struct check_case {
  const char *name;
  int32_t row, column;
  double flow;  // written into the cell first; -1000: leave
  int step;     // 1 for the point's own cell, 5 for the cell it drains into
  bool ok;
  char warn;
  const char *message;
};

TEST_F(PointChecks, FlowCellAndDownstreamCell) {
  const check_case cases[] = {
      {"plain", 4, 4, -1000, 1, true, 0, ""},
      {"outside the grid", 12, 4, -1000, 1, false, 3,
       "selected outside of the flow direction grid extents"},
      {"row without RFC interval", 0, 4, -1000, 1, false, 4,
       "Discharge point (39.995000,-99.955000) selected outside of RFC boundary"},
      {"column beyond the RFC", 5, 11, -1000, 1, false, 4, "outside of RFC boundary"},
      {"no data", 4, 4, 255, 1, false, 5, "No flow direction value encountered"},
      {"nine", 4, 4, 9, 1, false, 0, "Invalid flow direction value encountered"},
      {"flat", 4, 4, 0, 1, false, 6, "selected in a flat area"},
      {"flat in a non-contributing area", 4, 4, 10, 1, false, 6, "selected in a flat area"},
      {"non-contributing", 4, 4, 13, 1, false, 8, "selected in a non-contributing area"},
      {"drains into 10", 3, 4, 10, 5, false, 11,
       "Discharge point flows into a non-contributing area"},
      {"drains into 18", 3, 4, 18, 5, false, 11, "flows into a non-contributing area"},
      {"drains into a flat cell", 3, 4, 0, 5, true, 0, ""},
      {"drains into no data", 3, 4, 255, 5, false, 5, "No flow direction value encountered"},
      {"drains into 19", 3, 4, 19, 5, false, 0, "Invalid flow direction value encountered"},
  };
  for (const check_case &c : cases) {
    SCOPED_TRACE(c.name);
    // The step 5 cases drain south, so the cell under test is one row below the point: for a point
    // at (3,4) the value goes into (4,4).
    const int32_t written_row = c.step == 5 ? c.row + 1 : c.row;
    double before = 0;
    if (c.flow != -1000) {
      ASSERT_TRUE(read_raster_file(written_row, &flow_header));
      // Taken before set_cell() overwrites both the file and this buffer; it is put back at the
      // end of the case.
      before = flow_header.data[c.column];
      set_cell(&flow_header, written_row, c.column, c.flow);
    }
    at(c.row, c.column);
    std::string out;
    bool ok = run(
        [&] {
          if (c.step == 1) return delineate_basin_01() != 0;
          // Step 5 reads the direction that step 1 normally leaves behind. Step 1 is not run here,
          // so the test supplies it.
          d::dp_flow_direction = FLOW_SOUTH;
          return delineate_basin_05() != 0;
        },
        &out);
    EXPECT_EQ(ok, c.ok) << out;
    EXPECT_EQ(d::warn, c.warn);
    if (c.ok) {
      EXPECT_EQ(out, "");
      if (c.step == 1) {
        // Step 1 also hands the direction on to the later steps through this global.
        EXPECT_EQ(d::dp_flow_direction, FLOW_SOUTH);
      }
    } else {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
      EXPECT_STREQ(user_msg.function, c.step == 1 ? "delineate_basin_01" : "delineate_basin_05");
    }
    // Later cases use the same cells, so the original value must return. The checks above are
    // EXPECTs, which let a failed case still get here.
    if (c.flow != -1000) set_cell(&flow_header, written_row, c.column, before);
  }
}

// The adjustment label goes in as adjustment and must come out as expected; row_after tells
// whether the point moved one row south.
struct shift_case {
  const char *name;
  const char *adjustment;
  int32_t row, column;
  double ratio;
  const char *expected;
  int32_t row_after;
};

TEST_F(PointChecks, DownstreamShift) {
  // At (4,4) the accumulations are 10 and 15 downstream. A ratio of 1.5 needs 15, which is just
  // reached, so the point shifts; 1.6 needs 16 and it stays. From an accumulation of 0 no ratio
  // could hold the point back by size alone, which is why 1e300 is tested as a switch.
  const shift_case cases[] = {
      {"ratio 1.5 shifts", "new", 4, 4, 1.5, "shifted", 5},
      {"ratio 1.6 does not", "new", 4, 4, 1.6, "none", 4},
      {"snapped and shifted", "new+snapped", 4, 4, 1.0, "snapped+shifted", 5},
      {"snapped only", "new+snapped", 4, 4, 2.0, "snapped", 4},
      {"no accumulation keeps new", "new", 6, 6, 1.0, "new", 6},
      {"a stored outlet never moves", "none", 4, 4, 0.5, "none", 4},
      {"nor a shifted one", "shifted", 4, 4, 0.5, "shifted", 4},
      {"nor a snapped one", "snapped", 4, 4, 0.5, "snapped", 4},
      {"nor a snapped and shifted one", "snapped+shifted", 4, 4, 0.5, "snapped+shifted", 4},
      // Shifting off: 1e300 never moves, even from an accumulation of 0
      {"shifting off", "new", 7, 7, 1e300, "none", 7},
      {"shifting on from 0", "new", 7, 7, 1e299, "shifted", 8},
  };
  for (const shift_case &c : cases) {
    SCOPED_TRACE(c.name);
    basin_info basin, ror;
    memset(&basin, 0, sizeof basin);
    memset(&ror, 0, sizeof ror);
    strcpy(basin.adjustment, c.adjustment);
    // Both records start with the same label, and both must receive the new one.
    strcpy(ror.adjustment, c.adjustment);
    at(c.row, c.column);
    d::adj_ratio = c.ratio;
    d::dp_flow_direction = FLOW_SOUTH;
    std::string out;
    ASSERT_TRUE(run([&] { return delineate_basin_02(&basin, &ror) != 0; }, &out)) << out;
    EXPECT_STREQ(basin.adjustment, c.expected);
    EXPECT_STREQ(ror.adjustment, c.expected);
    EXPECT_DOUBLE_EQ(d::adj_lat, grid_.y(c.row_after));
    EXPECT_DOUBLE_EQ(d::adj_lon, grid_.x(c.column));
  }

  basin_info basin, ror;
  memset(&basin, 0, sizeof basin);
  memset(&ror, 0, sizeof ror);
  // Not one of the labels in the table, though it contains "new", so a mere search for that word
  // would accept it.
  strcpy(basin.adjustment, "old new");
  std::string out;
  EXPECT_FALSE(run([&] { return delineate_basin_02(&basin, &ror) != 0; }, &out));
  EXPECT_NE(out.find("Serious programming error"), std::string::npos) << out;
}

TEST_F(PointChecks, BasinRasterAndDem) {
  raster_header *r = &basin_raster_header;
  // The range is widened to admit the negative value and the 7 written below, while 20 stays
  // outside it.
  r->minimum_data_value = -10;
  r->maximum_data_value = 10;
  set_cell(r, 4, 4, 3);
  set_cell(r, 5, 5, -4);
  set_cell(r, 6, 6, 7);
  set_cell(r, 7, 7, 2);
  set_cell(r, 8, 8, 20);
  // Basins 1 to 6, 2 a rain-on-reservoir basin and 3 a reservoir, without
  // neighbours
  basin_test::basin_row six;
  // The fields are SQL expressions over i, so a single insert makes six rows. Basin 7 is left
  // without one on purpose, for the corrupted table case.
  six.id = "i";
  six.type = "case when i = 3 then 'R' when i = 2 then 'r' else 'b' end";
  six.down = six.ror = six.ror_elevation = "NULL";
  six.from = "generate_series(1, 6) i";
  engine_exec(basin_test::insert_basin_row(six));
  struct raster_case {
    const char *name;
    int32_t row, column;
    char option;
    bool ok;
    char warn;
    int32_t inside;  // expected inside_basin (-1: unchanged)
    const char *message;
  } cases[] = {
      {"no basin", 3, 3, 1, true, 0, 0, ""},
      {"basin 7 has no row", 6, 6, 1, false, 0, -1,
       "Basins temporary database table corrupted\nBasin 7, which the working basin raster "
       "holds at the point, has no row in the table\nThe basin layer's saved files are as they "
       "were: close it without saving and open it again to work on from them"},
      {"a ROR basin, new point", 4, 4, 1, false, 9, -1,
       "Discharge point selected in a rain-on-reservoir"},
      {"a ROR basin in lower case", 7, 7, 1, false, 9, -1, "rain-on-reservoir"},
      {"a ROR basin, measured again", 4, 4, 0, true, 0, -1, ""},
      {"an edited pixel", 5, 5, 1, false, 0, 4, "Discharge point located in edited area"},
      {"out of the data range", 8, 8, 1, false, 0, -1, "Invalid raster basin value encountered"},
      {"outside the raster", 12, 3, 1, false, 3, -1, "The data does not support your request"},
  };
  for (const raster_case &c : cases) {
    SCOPED_TRACE(c.name);
    // A marker no case expects to be set: it shows whether the step wrote inside_basin. An empty
    // cell gives 0, and the edited pixel -4 gives 4 even though the point is refused.
    d::inside_basin = -1;
    at(c.row, c.column);
    std::string out;
    EXPECT_EQ(run([&] { return delineate_basin_03(c.option) != 0; }, &out), c.ok) << out;
    EXPECT_EQ(d::warn, c.warn);
    EXPECT_EQ(d::inside_basin, c.inside);
    if (!c.ok) {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
  }

  std::string out;
  at(3, 3);  // the DEM's no-data cell
  EXPECT_FALSE(run([] { return delineate_basin_04() != 0; }, &out));
  EXPECT_EQ(d::warn, 5);
  EXPECT_NE(out.find("No DEM value encountered"), std::string::npos);
  at(3, 4);
  EXPECT_TRUE(run([] { return delineate_basin_04() != 0; }, &out)) << out;
}

}  // namespace

namespace {

// A cell outside its layer's data range is reported with the check's own
// words, then the value, the range the header holds (each to the digit
// that tells them apart) and the layer's data file.
TEST_F(PointChecks, AValueOutsideItsRangeIsNamedWithTheRange) {
  // Each maximum is the nearest double below the cell's value, for instance 9.9999999999999982 for
  // 10, so the smallest possible excess must be refused and still be readable in the message.
  struct range_case {
    const char *name;
    raster_header *layer;
    int32_t row, column;
    double value, maximum;  // the cell's value, and the header's maximum set below it
    const char *function;
    int32_t id;
    const char *words;
    std::function<bool()> check;
  } cases[] = {
      {"accumulation at the point", &accumulation_header, 4, 4, 10, 9.9999999999999982,
       "delineate_basin_02", 1, "Invalid flow accumulation value encountered",
       [] {
         basin_info basin, ror;
         memset(&basin, 0, sizeof basin);
         memset(&ror, 0, sizeof ror);
         strcpy(basin.adjustment, "new");
         // The 15 downstream exceeds this maximum too, but id 1 is expected: the point's own cell
         // is reported first.
         d::dp_flow_direction = FLOW_SOUTH;
         return delineate_basin_02(&basin, &ror) != 0;
       }},
      {"accumulation downstream", &accumulation_header, 4, 4, 15, 14.999999999999998,
       "delineate_basin_02", 2, "Invalid flow accumulation value encountered",
       [] {
         basin_info basin, ror;
         memset(&basin, 0, sizeof basin);
         memset(&ror, 0, sizeof ror);
         strcpy(basin.adjustment, "new");
         d::dp_flow_direction = FLOW_SOUTH;
         // Here 10 is within the maximum and only the 15 downstream is not, which gives id 2. The
         // ratio is set so that the case does not depend on one left over from elsewhere.
         d::adj_ratio = 1.5;
         return delineate_basin_02(&basin, &ror) != 0;
       }},
      {"elevation", &dem_header, 3, 4, 266, 265.99999999999994, "delineate_basin_04", 0,
       "Invalid DEM value encountered", [] { return delineate_basin_04() != 0; }},
  };
  for (const range_case &c : cases) {
    SCOPED_TRACE(c.name);
    // The header is shared by the cases, and the accumulation layer is used twice, so both limits
    // are saved here and restored after the checks.
    const double minimum = c.layer->minimum_data_value, maximum = c.layer->maximum_data_value;
    c.layer->maximum_data_value = c.maximum;
    at(c.row, c.column);
    std::string out;
    EXPECT_FALSE(run(c.check, &out)) << out;
    char expected[512];
    // Seventeen significant digits tell any two doubles apart; with the six of a plain %g the
    // message would say that 10 lies outside a range ending at 10.
    snprintf(expected, sizeof expected,
             "%s:\n%.17g lies outside the data range %.17g to %.17g\nof %s", c.words, c.value,
             minimum, c.maximum, c.layer->data_file_pathname);
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    EXPECT_STREQ(user_msg.function, c.function);
    EXPECT_EQ(user_msg.id, c.id);
    c.layer->minimum_data_value = minimum;
    c.layer->maximum_data_value = maximum;
  }
}

}  // namespace
