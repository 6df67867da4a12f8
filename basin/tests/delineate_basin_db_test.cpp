// The delineation driver on hand-drawn flow grids of the small world: its
// refusals and what they leave, new and nested basins end to end, basins
// with a reservoir basin, and the re-delineate and re-measure options.
#include "delineation_world.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "delineate_internal.h"
#include "pg_access.h"

namespace {

using basin_test::DelineationWorld;
using basin_test::outline;
using basin_test::stored_basin;
using orven_test::StdoutCapture;

// Columns 2 and 3 drain east, 5 and 6 west, column 4 south from row 1 to
// its outlet at row 8 and on into row 9; everything else is no data.  The
// RFC covers rows and columns 1 to 10.
const std::vector<std::string> VALLEY = {
    "n n n n n n n n n n n n n n",  //
    "n n 3 3 5 7 7 n n n n n n n",  //
    "n n 3 3 5 7 7 n n n n n n n",  //
    "n n 3 3 5 7 7 n n n n n n n",  //
    "n n 3 3 5 7 7 n n n n n n n",  //
    "n n 3 3 5 7 7 n n n n n n n",  //
    "n n 3 3 5 7 7 n n n n n n n",  //
    "n n 3 3 5 7 7 n n n n n n n",  //
    "n n 3 3 5 7 7 n n n n n n n",  //
    "n n n n 5 n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
    "n n n n n n n n n n n n n n",  //
};

// The same valley from row 2 on: a basin at row 8 stays clear of the
// raster's two outermost rows.
std::vector<std::string> valley_from_row_2() {
  std::vector<std::string> rows = VALLEY;
  rows[1] = "n n n n n n n n n n n n n n";
  return rows;
}

const char EMPTY_ROW[] = ". . . . . . . . . . . . . .";

class DelineateBasin : public DelineationWorld {
 protected:
  void SetUp() override {
    DelineationWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set_flow(valley_from_row_2());
  }

  // delineate_basin at the centre of (row, column) with the records given
  // (a ROR record of its own when none).
  int delineate(unsigned char option, int32_t row, int32_t column, basin_info *basin,
                basin_info *ror = nullptr, char ror_basin = 0, int32_t ror_elevation = 0,
                uint32_t parent = 0, uint32_t ror_id = 0, char include_nca = 0,
                std::string *out = nullptr) {
    basin_info own_ror = new_record("NEWR", "NR", "r");
    StdoutCapture capture;
    int result = delineate_basin(option, ror_basin, include_nca, grid_.x(column), grid_.y(row),
                                 ror_elevation, parent, ror_id, option < 2 ? 1e300 : 0, basin,
                                 ror != nullptr ? ror : &own_ror);
    std::string text = capture.stop();
    if (out != nullptr) *out = text;
    return result;
  }

  // A new basin named after its identifier-to-be.
  int delineate_new(int32_t row, int32_t column, const char *name, std::string *out = nullptr) {
    basin_info record = new_record(name, name);
    return delineate(0, row, column, &record, nullptr, 0, 0, 0, 0, 0, out);
  }

  std::string rows_of_quenda() {
    return value(
        "select coalesce(string_agg(obj_identifier || ':' || trim(name) || ':' || "
        "down_basin_id || ':' || ror_basin_id, ' ' order by obj_identifier), '') from "
        "quenda");
  }

  // Every contributing pixel of each basin drains, through pixels of the
  // same basin, to the basin's adjusted outlet, or into the reservoir
  // basin it drains into.
  void expect_pixels_drain_to_outlets() {
    std::vector<std::string> rows = basin_rows();
    std::map<int, std::pair<int32_t, int32_t>> outlets;
    std::map<int, int> reservoir;  // the reservoir basin a basin drains into
    pg_result_ptr result;
    ASSERT_TRUE(
        pg_exec("select obj_identifier, pnt_lat_adjusted, pnt_lng_adjusted, "
                "down_basin_id, ror_basin_id, point_type from quenda",
                nullptr, &result));
    for (int i = 0; i < PQntuples(result.get()); ++i) {
      const int id = atoi(PQgetvalue(result.get(), i, 0));
      const double lat = strtod(PQgetvalue(result.get(), i, 1), nullptr);
      const double lng = strtod(PQgetvalue(result.get(), i, 2), nullptr);
      outlets[id] = {y_to_row(lat, &basin_raster_header), x_to_column(lng, &basin_raster_header)};
      const int down = atoi(PQgetvalue(result.get(), i, 3));
      if (down != 0 && down == atoi(PQgetvalue(result.get(), i, 4)) &&
          strcmp(PQgetvalue(result.get(), i, 5), "r") != 0)
        reservoir[id] = down;
    }
    std::vector<double> flow = basin_test::grid_values(valley_from_row_2(), 255);
    std::vector<double> cells;
    for (const std::string &row : rows) {
      std::string copy = row;
      for (char &ch : copy)
        if (ch == '.') ch = '0';
      std::vector<double> values = basin_test::grid_values({copy}, -1);
      cells.insert(cells.end(), values.begin(), values.end());
    }
    auto at = [&](const std::vector<double> &grid, int32_t r, int32_t c) {
      return grid[static_cast<size_t>(r) * grid_.columns + c];
    };
    for (int32_t r = 0; r < grid_.rows; ++r) {
      for (int32_t c = 0; c < grid_.columns; ++c) {
        const int id = static_cast<int>(at(cells, r, c));
        if (id <= 0) continue;
        ASSERT_EQ(outlets.count(id), 1u) << "pixel (" << r << "," << c << ") of basin " << id;
        int32_t pr = r, pc = c;
        bool into_reservoir = false;
        for (int steps = 0; steps < grid_.rows * grid_.columns; ++steps) {
          int32_t dr = 0, dc = 0;
          ASSERT_TRUE(flow_step(static_cast<int>(at(flow, pr, pc)), &dr, &dc));
          const int next = static_cast<int>(at(cells, pr + dr, pc + dc));
          if (next != id) {
            into_reservoir = reservoir.count(id) == 1 && next == reservoir[id];
            break;
          }
          pr += dr;
          pc += dc;
        }
        if (into_reservoir) continue;
        EXPECT_EQ(std::make_pair(pr, pc), outlets[id])
            << "pixel (" << r << "," << c << ") of basin " << id << " leaves it elsewhere";
      }
    }
  }

  // A ring closed, clockwise, inside the extent of its object.
  void expect_outline(uint32_t id) {
    outline o = live_outline(id);
    ASSERT_EQ(o.id, id);
    const size_t n = o.ring.size() / 2;
    ASSERT_GE(n, 4u);
    EXPECT_EQ(o.ring[0], o.ring[2 * n - 2]);
    EXPECT_EQ(o.ring[1], o.ring[2 * n - 1]);
    double twice_area = 0;
    for (size_t i = 0; i + 1 < n; ++i)
      twice_area += o.ring[2 * i] * o.ring[2 * i + 3] - o.ring[2 * i + 2] * o.ring[2 * i + 1];
    EXPECT_LT(twice_area, 0) << "basin " << id << " runs anticlockwise";
    for (size_t i = 0; i < n; ++i) {
      EXPECT_GE(o.ring[2 * i], o.extent[0] - 1e-12);
      EXPECT_LE(o.ring[2 * i], o.extent[1] + 1e-12);
      EXPECT_GE(o.ring[2 * i + 1], o.extent[2] - 1e-12);
      EXPECT_LE(o.ring[2 * i + 1], o.extent[3] + 1e-12);
    }
  }

  double area_of(int id, const char *column = "local_area") {
    return std::stod(value(std::string("select ") + column +
                           " from quenda where obj_identifier = " + std::to_string(id)));
  }

  // Everything a delineation may write: the working files byte for byte
  // (all but `skipped`), every row of quenda (time stamps included) and the
  // engine's counters.
  std::string layer_picture(const char *skipped = nullptr) {
    std::string files;
    for (const char *path : {basin_header_path, basin_object_path, basin_string_path,
                             raster_header_path, raster_data_path, flow_data_path})
      if (path != skipped) files += orven_test::read_file(path) + "|";
    return files +
           value(
               "select coalesce ( string_agg ( q::text , '|' order by obj_identifier ) , '' ) "
               "from quenda q") +
           "|" + std::to_string(number_basins) + std::to_string(basin_changes_not_saved) +
           std::to_string(basin_deleted);
  }

  // Every live basin's total is its own area and the totals of the basins
  // draining into it.
  void expect_totals_follow_links() {
    const std::string off = value(
        "select coalesce ( string_agg ( b.obj_identifier::text || ': ' || b.total_area || ' <> "
        "' || b.local_area + coalesce ( ( select sum ( u.total_area ) from quenda u where "
        "u.down_basin_id = b.obj_identifier and u.obj_status_flag <> 2 ) , 0 ) , ' ' ) , '' ) "
        "from quenda b where b.obj_status_flag <> 2 and abs ( b.total_area - b.local_area - "
        "coalesce ( ( select sum ( u.total_area ) from quenda u where u.down_basin_id = "
        "b.obj_identifier and u.obj_status_flag <> 2 ) , 0 ) ) > 1e-9");
    EXPECT_EQ(off, "") << "totals that do not follow the links";
  }
};

// ---------------------------------------------------------------------------
// Refusals before anything changes
// ---------------------------------------------------------------------------

TEST_F(DelineateBasin, EntryChecks) {
  new_layer();
  struct entry_case {
    unsigned char *flag;
    unsigned char value;
    const char *message;
  } cases[] = {
      {&ok_to_close_required, 0, "Programmer did not ensure required GIS layers opened"},
      {&fatal_error, 1, "Programmer did not ensure fatal error trapped"},
      {&ok_to_close_basin, 0, "Programmer did not ensure basin GIS layer opened"},
      {&ok_to_close_flow, 0, "Programmer did not ensure flow direction GIS layer opened"},
  };
  for (const entry_case &c : cases) {
    SCOPED_TRACE(c.message);
    const unsigned char saved = *c.flag, fatal = fatal_error;
    *c.flag = c.value;
    std::string out;
    basin_info record = new_record("B1", "B1");
    EXPECT_EQ(delineate(0, 8, 4, &record, nullptr, 0, 0, 0, 0, 0, &out), 1);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(user_msg.id, 0);
    EXPECT_EQ(fatal_error, c.flag == &fatal_error ? 1 : fatal);
    *c.flag = saved;
  }
  EXPECT_EQ(rows_of_quenda(), "");
}

TEST_F(DelineateBasin, EmptyLayerInvariants) {
  new_layer();
  struct invariant_case {
    const char *name;
    double *field;
    double value;
    int32_t step;
  } cases[] = {
      {"layer extent", &basin_header.maximum_y_axis_coordinate, 89.5, 1},
      {"raster range", &basin_raster_header.maximum_data_value, 7, 2},
  };
  for (const invariant_case &c : cases) {
    SCOPED_TRACE(c.name);
    const double saved = *c.field;
    *c.field = c.value;
    std::string out;
    EXPECT_EQ(delineate_new(8, 4, "B1", &out), 1);
    EXPECT_NE(out.find("Serious programming error"), std::string::npos) << out;
    EXPECT_EQ(user_msg.id, c.step);
    // Nothing was written: the engine goes on
    EXPECT_EQ(fatal_error, 0);
    fatal_error = 0;
    *c.field = saved;
  }
  EXPECT_EQ(rows_of_quenda(), "");
  EXPECT_EQ(basin_rows()[8], EMPTY_ROW);
}

TEST_F(DelineateBasin, NamesAndCells) {
  new_layer();
  // A live basin 3 named B3 / C3 discharging at (5,9); a deleted row 4
  insert_row(3, 0, 5, 9);
  insert_row(4, BASIN_DELETED, 6, 9);
  struct name_case {
    const char *name, *ch5_id;
    char ror_basin;
    const char *ror_name, *ror_ch5_id;
    const char *message;
  } cases[] = {
      {"B3", "X1", 0, "", "", "The basin must have a unique name and COMS Handbook 5 ID"},
      {"X1", "C3", 0, "", "", "The basin must have a unique name and COMS Handbook 5 ID"},
      {"X1", "X1", 1, "B3", "X2", "The ROR basin must have a unique name and COMS Handbook 5 ID"},
      {"X1", "X1", 1, "X1", "X2", "The ROR basin must have a unique name and COMS Handbook 5 ID"},
      {"X1", "X1", 1, "X2", "X1", "The ROR basin must have a unique name and COMS Handbook 5 ID"},
      {"new", "X1", 0, "", "", "The provided SHEF ID or COMS 5 ID is reserved by QUENDA"},
      {"newror", "X1", 0, "", "", "The provided SHEF ID or COMS 5 ID is reserved by QUENDA"},
      {"No Basin", "X1", 0, "", "", "The provided SHEF ID or COMS 5 ID is reserved by QUENDA"},
      {"Non-Contributing Area", "X1", 0, "", "",
       "The provided SHEF ID or COMS 5 ID is reserved by QUENDA"},
      {"Contributing Area", "X1", 0, "", "",
       "The provided SHEF ID or COMS 5 ID is reserved by QUENDA"},
      {"X1", "new", 0, "", "", "The provided SHEF ID or COMS 5 ID is reserved by QUENDA"},
      {"X1", "newrr", 0, "", "", "The provided SHEF ID or COMS 5 ID is reserved by QUENDA"},
      {"X1", "X1", 1, "newror", "X2",
       "The provided ROR SHEF ID or COMS 5 ID is reserved by QUENDA"},
      {"X1", "X1", 1, "X2", "newrr", "The provided ROR SHEF ID or COMS 5 ID is reserved by QUENDA"},
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.ch5_id + " " + c.ror_name + " " + c.ror_ch5_id);
    basin_info record = new_record(c.name, c.ch5_id);
    basin_info ror = new_record(c.ror_name, c.ror_ch5_id, "r");
    std::string out;
    EXPECT_EQ(delineate(0, 8, 4, &record, &ror, c.ror_basin, 300, 0, 0, 0, &out), 2);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(user_msg.id, 0);
    EXPECT_EQ(fatal_error, 0);
  }

  // One basin per cell: the cell around the point as a half-open box
  struct cell_case {
    const char *name;
    double lat_offset, lng_offset;  // of the stored outlet from the cell's centre, in cells
    bool blocks;
  } cells[] = {
      {"at the centre", 0, 0, true},        {"on the lower edge", -0.5, 0, false},
      {"on the upper edge", 0.5, 0, true},  {"on the left edge", 0, -0.5, true},
      {"on the right edge", 0, 0.5, false},
  };
  for (const cell_case &c : cells) {
    SCOPED_TRACE(c.name);
    run("update quenda set pnt_lat_adjusted = " + std::to_string(grid_.y(8)) + " + " +
        std::to_string(c.lat_offset) + " * 0.01, pnt_lng_adjusted = " + std::to_string(grid_.x(4)) +
        " + " + std::to_string(c.lng_offset) + " * 0.01 where obj_identifier = 3");
    if (!c.blocks) continue;  // the unblocked ones go on to a delineation below
    std::string out;
    EXPECT_EQ(delineate_new(8, 4, "X1", &out), 2);
    EXPECT_NE(out.find("There's already a basin here\n You might want to delete it first"),
              std::string::npos)
        << out;
  }
  EXPECT_EQ(rows_of_quenda(), "3:B3:0:0 4:B4:0:0");
  EXPECT_EQ(basin_rows()[8], EMPTY_ROW);
}

// The outlets in a box, looked up through the spatial key, are those the
// statements on the latitude key found, edges included: outlets on every
// edge of a box and one step of a double beside it, live and deleted, and
// boxes of one cell, of several, of one line and inverted.  The key is
// the one the look-ups use.
TEST_F(DelineateBasin, OutletBoxesFindWhatTheLatitudeKeyFound) {
  new_layer();
  const char OLD_CELL[] =
      "select name from quenda where obj_status_flag <> 2 and ( pnt_lat_adjusted > $1  and "
      "pnt_lat_adjusted <= $2  and pnt_lng_adjusted >= $3  and pnt_lng_adjusted < $4  )";
  const char OLD_BOX[] =
      "select name , pnt_lat_adjusted , pnt_lng_adjusted from quenda where obj_status_flag <> 2 "
      "and pnt_lat_adjusted >= $1  and pnt_lat_adjusted <= $2  and pnt_lng_adjusted >= $3  and "
      "pnt_lng_adjusted <= $4 ";
  const char OLD_IDS_IN_BOX[] =
      "select obj_identifier , pnt_lat_adjusted , pnt_lng_adjusted from quenda where "
      "obj_status_flag <> 2  and pnt_lat_adjusted >= $1  and pnt_lat_adjusted <= $2  and "
      "pnt_lng_adjusted >= $3  and pnt_lng_adjusted <= $4 ";
  std::string new_cell = OUTLET_IN_CELL;
  ASSERT_EQ(new_cell.substr(new_cell.size() - 8), " limit 1");
  new_cell.erase(new_cell.size() - 8);  // every row, to compare whole sets

  // Half-cell steps around a cell of the grid, and a double's step beside some
  std::vector<double> lats, lngs;
  for (int k = -4; k <= 4; ++k) {
    lats.push_back(grid_.y(8) + k * 0.005);
    lngs.push_back(grid_.x(4) + k * 0.005);
  }
  std::vector<std::pair<double, double>> outlets;
  for (double lat : lats)
    for (double lng : lngs) outlets.push_back({lat, lng});
  for (int k : {2, 4, 6}) {
    outlets.push_back({std::nextafter(lats[k], 90.0), lngs[4]});
    outlets.push_back({std::nextafter(lats[k], -90.0), lngs[4]});
    outlets.push_back({lats[4], std::nextafter(lngs[k], 180.0)});
    outlets.push_back({lats[4], std::nextafter(lngs[k], -180.0)});
  }
  char number[32];
  const auto exact = [&](double v) {
    snprintf(number, sizeof number, "%.17g", v);
    return std::string(number);
  };
  for (size_t k = 0; k < outlets.size(); ++k) {
    const int32_t id = static_cast<int32_t>(k + 1);
    insert_row(id, k % 5 == 4 ? BASIN_DELETED : 0, 1, 1);
    run("update quenda set pnt_lat_adjusted = " + exact(outlets[k].first) +
        " , pnt_lng_adjusted = " + exact(outlets[k].second) +
        " where obj_identifier = " + std::to_string(id));
  }

  const auto rows_of = [](const char *statement, const std::array<double, 4> &box) {
    pg_params params;
    for (double v : box) params.float8(v);
    pg_result_ptr result;
    EXPECT_TRUE(pg_exec(statement, &params, &result)) << pg_message();
    std::vector<std::string> rows;
    for (int r = 0; result && r < PQntuples(result.get()); ++r) {
      std::string row;
      for (int c = 0; c < PQnfields(result.get()); ++c)
        row += std::string(PQgetvalue(result.get(), r, c)) + "|";
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  struct box_case {
    const char *what;
    int lat_low, lat_high, lng_low, lng_high;  // indices into lats and lngs
  } boxes[] = {
      {"one cell", 3, 5, 3, 5},
      {"one cell off the centre", 2, 4, 5, 7},
      {"three cells", 1, 7, 1, 7},
      {"the whole lattice", 0, 8, 0, 8},
      {"a line of latitude", 4, 4, 2, 6},
      {"a line of longitude", 2, 6, 4, 4},
      {"one point", 4, 4, 4, 4},
      {"inverted in latitude", 5, 3, 3, 5},
      {"inverted in longitude", 3, 5, 5, 3},
  };
  int found = 0;
  for (const box_case &b : boxes) {
    SCOPED_TRACE(b.what);
    const std::array<double, 4> box = {lats[b.lat_low], lats[b.lat_high], lngs[b.lng_low],
                                       lngs[b.lng_high]};
    const std::vector<std::string> old_cell = rows_of(OLD_CELL, box),
                                   old_box = rows_of(OLD_BOX, box);
    EXPECT_EQ(rows_of(new_cell.c_str(), box), old_cell);
    EXPECT_EQ(rows_of(OUTLETS_IN_BOX, box), old_box);
    EXPECT_EQ(rows_of(OUTLET_IDS_IN_BOX, box), rows_of(OLD_IDS_IN_BOX, box));
    // The check itself: a basin in the cell, or none
    EXPECT_EQ(rows_of(OUTLET_IN_CELL, box).size(), old_cell.empty() ? 0u : 1u);
    found += static_cast<int>(old_cell.size() + old_box.size());
  }
  EXPECT_GT(found, 100) << "the boxes held too few outlets to show anything";

  // The spatial key does the finding, not the latitude one
  for (const char *statement : {OUTLET_IN_CELL, OUTLETS_IN_BOX, OUTLET_IDS_IN_BOX}) {
    SCOPED_TRACE(statement);
    run(std::string("prepare outlet_probe ( float8 , float8 , float8 , float8 ) as ") + statement);
    pg_result_ptr result;
    ASSERT_TRUE(pg_exec("explain execute outlet_probe ( 39.9 , 39.91 , -99.96 , -99.95 )", nullptr,
                        &result))
        << pg_message();
    std::string plan;
    for (int r = 0; r < PQntuples(result.get()); ++r)
      plan += std::string(PQgetvalue(result.get(), r, 0)) + "\n";
    EXPECT_NE(plan.find("quenda_outlet_box"), std::string::npos) << plan;
    run("deallocate outlet_probe");
  }
}

TEST_F(DelineateBasin, PointChecksAndOptionOne) {
  open_stored({{1, 0, 2, 2, 8, 6, grid_.y(8), grid_.x(4)}});
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> flow = valley_from_row_2();
  flow[10] = "n n n n 5 n n n n n n n n n";
  set_flow(flow);
  struct point_case {
    const char *name;
    unsigned char option;
    int32_t row, column;
    int result;
  } cases[] = {
      {"outside the RFC", 0, 4, 11, 4},
      {"no flow direction", 0, 4, 9, 5},
      {"inside a basin, checked only", 1, 4, 4, 10},
      {"outside every basin, checked only", 1, 9, 4, 0},
  };
  for (const point_case &c : cases) {
    SCOPED_TRACE(c.name);
    basin_changes_not_saved = 0;
    basin_info record = new_record("X1", "X1");
    std::string out;
    EXPECT_EQ(delineate(c.option, c.row, c.column, &record, nullptr, 0, 0, 0, 0, 0, &out), c.result)
        << out;
    EXPECT_EQ(fatal_error, 0);
    EXPECT_EQ(basin_changes_not_saved, c.result == 0 ? 1 : 0);
    if (c.result == 10) {
      EXPECT_EQ(out, "");
    }
  }
  // A point check that fails inside the engine's own call (a basin
  // measured again at an outlet whose code changed while its layer was
  // closed) names the basin to delineate again
  basin_info record = new_record("B1", "C1");
  std::string out;
  EXPECT_EQ(delineate(255, 4, 9, &record, nullptr, 0, 0, 1, 0, 0, &out), 1);
  EXPECT_EQ(out.find("Serious programming error"), std::string::npos) << out;
  EXPECT_NE(out.find("Basin B1 can not be measured again on the flow codes as they stand"),
            std::string::npos)
      << out;
  EXPECT_EQ(user_msg.id, 3);
  // Nothing was written: the engine goes on
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(rows_of_quenda(), "1:B1:0:0");
}

// ---------------------------------------------------------------------------
// Refusals after an enclosing basin was withdrawn, and a full table
// ---------------------------------------------------------------------------

class EnclosingBasin : public DelineateBasin {
 protected:
  // Stored basin 1 over rows 2 to 8, columns 2 to 6, discharging at (8,4),
  // and grown by hand into row 1 of the whole valley: a basin carved out of
  // it near its northern end reaches the raster's second row.
  void SetUp() override {
    DelineateBasin::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    set_flow(VALLEY);
    open_stored({{1, 0, 2, 2, 8, 6, grid_.y(8), grid_.x(4)}});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(read_raster_file(1, &basin_raster_header));
    for (int32_t c = 2; c <= 6; ++c) basin_raster_header.data[c] = 1;
    ASSERT_TRUE(write_raster_file(1, &basin_raster_header));
    basin_changes_not_saved = basin_deleted = 0;
    raster_ = basin_rows();
    object_ = live_outline(1);
    extent_[0] = basin_header.minimum_x_axis_coordinate;
    extent_[1] = basin_header.maximum_x_axis_coordinate;
    extent_[2] = basin_header.minimum_y_axis_coordinate;
    extent_[3] = basin_header.maximum_y_axis_coordinate;
  }

  // E exactly as SetUp left it.
  void expect_enclosing_untouched() {
    EXPECT_EQ(basin_rows(), raster_);
    outline now = live_outline(1);
    EXPECT_EQ(now.offset, object_.offset);
    EXPECT_EQ(now.ring, object_.ring);
    EXPECT_EQ(outlines().size(), 1u);
    EXPECT_EQ(number_basins, 1);
    EXPECT_EQ(basin_deleted, 0);
    EXPECT_EQ(basin_changes_not_saved, 0);
    EXPECT_EQ(basin_header.minimum_x_axis_coordinate, extent_[0]);
    EXPECT_EQ(basin_header.maximum_x_axis_coordinate, extent_[1]);
    EXPECT_EQ(basin_header.minimum_y_axis_coordinate, extent_[2]);
    EXPECT_EQ(basin_header.maximum_y_axis_coordinate, extent_[3]);
  }

  std::vector<std::string> raster_;
  outline object_;
  double extent_[4] = {0, 0, 0, 0};
};

TEST_F(EnclosingBasin, RefusedAtTheBorderLeavesItWhole) {
  std::string out;
  EXPECT_EQ(delineate_new(4, 4, "X1", &out), 3);
  EXPECT_NE(out.find("The data does not support your request"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0);
  expect_enclosing_untouched();
  EXPECT_EQ(rows_of_quenda(), "1:B1:0:0");

  // The engine goes on: the point is still inside basin 1
  basin_info record = new_record("X1", "X1");
  EXPECT_EQ(delineate(1, 4, 4, &record, nullptr, 0, 0, 0, 0, 0, &out), 10) << out;
  EXPECT_EQ(delineate_new(4, 4, "X1", &out), 3);
  expect_enclosing_untouched();
}

TEST_F(EnclosingBasin, FullTableLeavesItWhole) {
  run(basin_test::insert_identifiers_from(2));
  std::string out;
  EXPECT_EQ(delineate_new(6, 4, "X1", &out), 12);
  EXPECT_NE(out.find("table quenda is full"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0);
  expect_enclosing_untouched();
  EXPECT_EQ(value("select count(*) from quenda"), "32761");
}

// ---------------------------------------------------------------------------
// Reservoir basins refused before the outline step
// ---------------------------------------------------------------------------

TEST_F(DelineateBasin, ReservoirRefusals) {
  new_layer();
  // The DEM is 300 - 10 row - column: the outlet (8,4) lies at 216, the
  // valley's top (2,2) at 278.  A reservoir at 400 covers everything.
  basin_info record = new_record("X1", "X1");
  basin_info ror = new_record("XR", "XR", "r");
  std::string out;
  EXPECT_EQ(delineate(0, 8, 4, &record, &ror, 1, 400, 0, 0, 0, &out), 13);
  EXPECT_NE(out.find("Rain-on-reservoir elevation exceeds basin elevation"), std::string::npos)
      << out;
  EXPECT_EQ(user_msg.id, 0);
  // At the valley's top, 278, the reservoir basin takes every pixel and the
  // basin would have none of its own, no area to measure
  EXPECT_EQ(delineate(0, 8, 4, &record, &ror, 1, 278, 0, 0, 0, &out), 13);
  EXPECT_NE(out.find("Rain-on-reservoir elevation exceeds basin elevation"), std::string::npos)
      << out;
  EXPECT_EQ(fatal_error, 0);

  // A non-contributing pixel beside the reservoir basin
  std::vector<std::string> flow = valley_from_row_2();
  flow[7] = "n n 3 13 5 7 7 n n n n n n n";
  set_flow(flow);
  // At 216, the outlet's own elevation, the elevation test passes
  EXPECT_EQ(delineate(0, 8, 4, &record, &ror, 1, 216, 0, 0, 0, &out), 14);
  EXPECT_NE(out.find("Rain-on-reservoir contains non-contributing area"), std::string::npos) << out;

  // Nothing stays behind: no row, no pixel, the engine usable
  EXPECT_EQ(rows_of_quenda(), "");
  for (const std::string &row : basin_rows()) EXPECT_EQ(row, EMPTY_ROW);
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(number_basins, 0);
}

// ---------------------------------------------------------------------------
// Basins end to end
// ---------------------------------------------------------------------------

// Row r of the raster: value v over columns 2 to 6, nothing elsewhere.
std::string valley_row(const char *v) {
  return std::string(". . ") + v + " " + v + " " + v + " " + v + " " + v + " . . . . . . .";
}

TEST_F(DelineateBasin, NewBasin) {
  new_layer();
  // Neither a deleted basin of the same name nor a basin whose outlet lies
  // on the lower edge of the cell stands in the way
  insert_row(9, BASIN_DELETED, 5, 9);
  run("update quenda set name = 'V1', ch5_id = 'V1' where obj_identifier = 9");
  insert_row(3, 0, 8, 4);
  run("update quenda set pnt_lat_adjusted = pnt_lat_adjusted - 0.005 where obj_identifier = 3");
  basin_info record = new_record("V1", "V1");
  basin_info ror = new_record("VR", "VR", "r");
  std::string out;
  ASSERT_EQ(delineate(0, 8, 4, &record, &ror, 0, 0, 0, 0, 0, &out), 0) << out;
  EXPECT_EQ(rows_of_quenda(), "1:V1:0:0 3:B3:0:0");
  std::vector<std::string> rows = basin_rows();
  for (int32_t r = 2; r <= 8; ++r) EXPECT_EQ(rows[r], valley_row("1")) << r;
  EXPECT_EQ(number_basins, 1);
  EXPECT_EQ(basin_changes_not_saved, 1);
  EXPECT_EQ(fatal_error, 0);
  expect_outline(1);
  expect_pixels_drain_to_outlets();
  // The caller's record holds the stored row
  EXPECT_EQ(record.obj_id, 1);
  EXPECT_STREQ(record.adjustment, "none");
  EXPECT_EQ(record.local_area, area_of(1));
  EXPECT_EQ(record.total_area, record.local_area);
  EXPECT_NEAR(record.local_area, 35 * 0.85, 35 * 0.1);  // 35 cells near 40 degrees north
  EXPECT_EQ(basin_raster_header.maximum_data_value, 1);

  // The same cell again
  basin_info again = new_record("V2", "V2");
  EXPECT_EQ(delineate(0, 8, 4, &again, nullptr, 0, 0, 0, 0, 0, &out), 2);
}

// Cells a flow-code edit left outside the basin they drain into: a basin
// drawn there drains into that basin, whose total takes it in.  Before, it
// drained into no basin and the downstream total missed it.
TEST_F(DelineateBasin, BasinOutsideEveryBasinDrainsIntoTheOneBelow) {
  std::vector<std::string> flow = valley_from_row_2();
  const std::vector<std::string> valley = flow;
  flow[2] = flow[3] = "n n n n n n n n n n n n n n";
  set_flow(flow);
  new_layer();
  std::string out;
  ASSERT_EQ(delineate_new(8, 4, "E", &out), 0) << out;  // 1: rows 4 to 8
  set_flow(valley);
  ASSERT_EQ(delineate_new(3, 4, "U", &out), 0) << out;  // 2: rows 2 and 3
  EXPECT_EQ(rows_of_quenda(), "1:E:0:0 2:U:1:0");
  EXPECT_NEAR(area_of(1, "total_area"), area_of(1) + area_of(2, "total_area"), 1e-9);
  EXPECT_EQ(fatal_error, 0);
  for (uint32_t id : {1u, 2u}) expect_outline(id);
}

TEST_F(DelineateBasin, NestedBasins) {
  new_layer();
  std::string out;
  ASSERT_EQ(delineate_new(3, 4, "U", &out), 0) << out;  // 1: rows 2 to 3
  ASSERT_EQ(delineate_new(8, 4, "E", &out), 0) << out;  // 2: the rest of the valley
  EXPECT_EQ(rows_of_quenda(), "1:U:2:0 2:E:0:0");
  const double u_total = area_of(1, "total_area");
  const double e_local_before = area_of(2);

  // 3 carved out of 2 over rows 4 and 5, taking in non-contributing
  // areas; 2 keeps its own rule
  basin_info record = new_record("B", "B");
  ASSERT_EQ(delineate(0, 5, 4, &record, nullptr, 0, 0, 0, 0, 1, &out), 0) << out;
  EXPECT_EQ(value("select string_agg(includes_nca, '' order by obj_identifier) from quenda"),
            "nny");
  EXPECT_EQ(rows_of_quenda(), "1:U:3:0 2:E:0:0 3:B:2:0");
  std::vector<std::string> rows = basin_rows();
  for (int32_t r = 2; r <= 3; ++r) EXPECT_EQ(rows[r], valley_row("1")) << r;
  for (int32_t r = 4; r <= 5; ++r) EXPECT_EQ(rows[r], valley_row("3")) << r;
  for (int32_t r = 6; r <= 8; ++r) EXPECT_EQ(rows[r], valley_row("2")) << r;
  expect_pixels_drain_to_outlets();

  // Areas: each total is the local area plus the totals draining in
  EXPECT_NEAR(area_of(2) + area_of(3), e_local_before, 1e-9);
  EXPECT_NEAR(area_of(3, "total_area"), area_of(3) + u_total, 1e-9);
  EXPECT_NEAR(area_of(2, "total_area"), area_of(2) + area_of(3, "total_area"), 1e-9);

  // Outlines: three live ones, linked; E's withdrawn one stays marked
  for (uint32_t id : {1u, 2u, 3u}) expect_outline(id);
  EXPECT_EQ(live_outline(1).below, (std::vector<uint32_t>{3}));
  EXPECT_EQ(live_outline(3).below, (std::vector<uint32_t>{2}));
  EXPECT_EQ(live_outline(3).above, (std::vector<uint32_t>{1}));
  EXPECT_EQ(live_outline(2).above, (std::vector<uint32_t>{3}));
  int withdrawn = 0;
  for (const outline &o : outlines()) withdrawn += o.status == BASIN_DELETED;
  EXPECT_EQ(withdrawn, 1);
  EXPECT_EQ(number_basins, 3);
  EXPECT_EQ(target_edit_basin, 0u);
  EXPECT_EQ(record.downstream_basin_id, 2);
}

TEST_F(DelineateBasin, NestedReservoirRefusalKeepsTheEnclosingBasin) {
  new_layer();
  std::string out;
  ASSERT_EQ(delineate_new(8, 4, "E", &out), 0) << out;
  const double e_area = area_of(1);
  basin_info record = new_record("B", "B");
  basin_info ror = new_record("BR", "BR", "r");
  // Refused without E's outline traced and smoothed again: before, its
  // outline record and its row's time stamp changed with every refusal
  const std::string before = layer_picture();
  EXPECT_EQ(delineate(0, 5, 4, &record, &ror, 1, 1000, 0, 0, 0, &out), 13);
  EXPECT_NE(out.find("Rain-on-reservoir elevation exceeds basin elevation"), std::string::npos)
      << out;
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(layer_picture(), before);
  std::vector<std::string> rows = basin_rows();
  for (int32_t r = 2; r <= 8; ++r) EXPECT_EQ(rows[r], valley_row("1")) << r;
  EXPECT_EQ(rows_of_quenda(), "1:E:0:0");
  EXPECT_NEAR(area_of(1), e_area, 1e-12);
  EXPECT_EQ(number_basins, 1);
  expect_outline(1);
  // And the next delineation goes ahead
  ASSERT_EQ(delineate(0, 5, 4, &record, nullptr, 0, 0, 0, 0, 0, &out), 0) << out;
  EXPECT_EQ(rows_of_quenda(), "1:E:0:0 2:B:1:0");
}

// A non-contributing cell that the enclosing basin left out lies where the
// reservoir basin of a nested basin would close round it: no label may go
// there, yet the reservoir basin's outline would hold it.  Refused with the
// enclosing basin whole; with a reservoir that only touches the cell the
// pair is made.
TEST_F(DelineateBasin, NestedReservoirAroundANonContributingCell) {
  std::vector<std::string> flow = valley_from_row_2();
  flow[6] = "n n 4 13 5 7 7 n n n n n n n";
  set_flow(flow);
  new_layer();
  std::string out;
  ASSERT_EQ(delineate_new(8, 4, "E", &out), 0) << out;
  const std::vector<std::string> e_rows = basin_rows();
  EXPECT_EQ(e_rows[6], ". . 1 . 1 1 1 . . . . . . .");
  const double e_area = area_of(1);
  const double range[2] = {basin_raster_header.minimum_data_value,
                           basin_raster_header.maximum_data_value};

  // At 248 rows 5 to 7 lie in the reservoir, all round (6,3)
  basin_info record = new_record("B", "B");
  basin_info ror = new_record("BR", "BR", "r");
  EXPECT_EQ(delineate(0, 7, 4, &record, &ror, 1, 248, 0, 0, 0, &out), 14);
  EXPECT_NE(out.find("Rain-on-reservoir contains non-contributing area"), std::string::npos) << out;
  EXPECT_EQ(out.find("Serious programming error"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(basin_rows(), e_rows);
  EXPECT_EQ(basin_raster_header.minimum_data_value, range[0]);
  EXPECT_EQ(basin_raster_header.maximum_data_value, range[1]);
  EXPECT_EQ(rows_of_quenda(), "1:E:0:0");
  EXPECT_NEAR(area_of(1), e_area, 1e-12);
  EXPECT_EQ(number_basins, 1);
  expect_outline(1);

  // At 230 only row 7 does, beside the cell but not round it
  ASSERT_EQ(delineate(0, 7, 4, &record, &ror, 1, 230, 0, 0, 0, &out), 0) << out;
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(rows_of_quenda(), "1:E:0:0 2:B:3:3 3:BR:1:2");
  const std::vector<std::string> rows = basin_rows();
  for (int32_t r = 2; r <= 5; ++r) EXPECT_EQ(rows[r], valley_row("2")) << r;
  EXPECT_EQ(rows[6], ". . 2 . 2 2 2 . . . . . . .");
  EXPECT_EQ(rows[7], valley_row("3"));
  EXPECT_EQ(rows[8], valley_row("1"));
  EXPECT_EQ(area_of(3, "local_nca"), 0);
  for (uint32_t id : {1u, 2u, 3u}) expect_outline(id);
}

// A new basin that would leave the basin it is carved out of no pixel of
// its own is refused with the layers as they were, and the engine usable:
// such a basin has no area, and every later edit of it stopped the engine.
TEST_F(DelineateBasin, NestedBasinThatWouldEmptyItsEnclosingBasin) {
  new_layer();
  // At 230 rows 7 and 8 are the reservoir basin XR, rows 2 to 6 its holder
  // X1, all of whose pixels drain through (6,4)
  basin_info holder = new_record("X1", "X1");
  basin_info reservoir = new_record("XR", "XR", "r");
  std::string out;
  ASSERT_EQ(delineate(0, 8, 4, &holder, &reservoir, 1, 230, 0, 0, 0, &out), 0) << out;
  auto picture = [&]() {
    std::string files;
    for (const char *path : {basin_header_path, basin_object_path, basin_string_path,
                             raster_header_path, raster_data_path})
      files += orven_test::read_file(path) + "|";
    return files +
           value("select string_agg ( q::text , '|' order by obj_identifier ) from quenda q") +
           "|" + std::to_string(number_basins) + std::to_string(basin_changes_not_saved);
  };
  struct refused {
    const char *name;
    int32_t row, column;
    char ror_basin;
    int32_t ror_elevation;
    int result;
    const char *message;
  } cases[] = {
      // Before, made: X1 was left without a pixel
      {"a plain basin at the holder's last cell", 6, 4, 0, 0, 13,
       "Rain-on-reservoir elevation exceeds basin elevation"},
      // Rows 5 and 6 in its own reservoir basin, 2 to 4 in the basin
      {"a basin with a reservoir basin of its own", 6, 4, 1, 250, 13,
       "Rain-on-reservoir elevation exceeds basin elevation"},
      {"a basin in the reservoir basin", 7, 4, 0, 0, 9,
       "Discharge point selected in a rain-on-reservoir"},
  };
  for (const refused &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = picture();
    basin_info record = new_record("B", "B");
    basin_info ror = new_record("BR", "BR", "r");
    EXPECT_EQ(
        delineate(0, c.row, c.column, &record, &ror, c.ror_basin, c.ror_elevation, 0, 0, 0, &out),
        c.result);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(fatal_error, 0);
    EXPECT_EQ(picture(), before);
  }
  EXPECT_EQ(rows_of_quenda(), "1:X1:2:2 2:XR:0:1");

  // One that leaves X1 its lowest row is made, and X1 keeps its area
  basin_info record = new_record("B", "B");
  ASSERT_EQ(delineate(0, 5, 4, &record, nullptr, 0, 0, 0, 0, 0, &out), 0) << out;
  EXPECT_EQ(rows_of_quenda(), "1:X1:2:2 2:XR:0:1 3:B:1:0");
  EXPECT_EQ(basin_rows()[6], valley_row("1"));
  EXPECT_GT(area_of(1), 0);
  expect_pixels_drain_to_outlets();
}

// A basin whose outlet drains back into itself (here through a loop of the
// flow codes): a new basin there would take the outlet and, cut off from
// it, every other pixel.  Before, the engine stopped on a corrupted raster;
// so it did when the new basin's reservoir basin took the outlet, with E's
// row left without a pixel.
TEST_F(DelineateBasin, NestedBasinTakingTheOutletIsRefused) {
  new_layer();
  std::string out;
  ASSERT_EQ(delineate_new(8, 4, "E", &out), 0) << out;
  std::vector<std::string> flow = valley_from_row_2();
  flow[8] = "n n 3 3 1 7 7 n n n n n n n";
  set_flow(flow);
  struct request {
    const char *name;
    char ror_basin;
    int32_t ror_elevation;
  } requests[] = {
      {"plain", 0, 0},
      // At 230 rows 7 and 8, E's outlet with them, lie in the reservoir
      {"with a reservoir basin", 1, 230},
  };
  for (const request &c : requests) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> rows = basin_rows();
    const std::string before = layer_picture();
    basin_info record = new_record("B", "B");
    basin_info ror = new_record("BR", "BR", "r");
    EXPECT_EQ(delineate(0, 7, 4, &record, &ror, c.ror_basin, c.ror_elevation, 0, 0, 0, &out), 3);
    EXPECT_NE(out.find("The data does not support your request"), std::string::npos) << out;
    EXPECT_EQ(out.find("Possible basin raster file corruption"), std::string::npos) << out;
    EXPECT_EQ(user_msg.id, 0);
    EXPECT_EQ(fatal_error, 0);
    EXPECT_EQ(basin_rows(), rows);
    EXPECT_EQ(layer_picture(), before);
    EXPECT_EQ(rows_of_quenda(), "1:E:0:0");
    EXPECT_EQ(number_basins, 1);
  }

  // The engine goes on: with the loop mended a basin is carved out of E
  set_flow(valley_from_row_2());
  ASSERT_EQ(delineate_new(5, 4, "B", &out), 0) << out;
  EXPECT_EQ(rows_of_quenda(), "1:E:0:0 2:B:1:0");
  EXPECT_EQ(fatal_error, 0);
}

// E's reservoir basin holds only E's outlet (8,4), which now drains north
// into (7,4): a basin there would link to E while E's water, through the
// reservoir basin, enters it.  Before, it was made, its links a loop and
// the reservoir basin linked to no basin.
TEST_F(DelineateBasin, NestedBasinThatTheOutletDrainsIntoIsRefused) {
  new_layer();
  std::string out;
  basin_info e = new_record("E", "E");
  basin_info er = new_record("ER", "ER", "r");
  // At 216 the reservoir basin is row 8 from column 4 on
  ASSERT_EQ(delineate(0, 8, 4, &e, &er, 1, 216, 0, 0, 0, &out), 0) << out;
  ASSERT_EQ(rows_of_quenda(), "1:E:2:2 2:ER:0:1");
  std::vector<std::string> flow = valley_from_row_2();
  flow[8] = "n n 3 3 1 7 7 n n n n n n n";
  set_flow(flow);
  const std::vector<std::string> rows = basin_rows();
  const std::string before = layer_picture();
  basin_info record = new_record("B", "B");
  EXPECT_EQ(delineate(0, 7, 4, &record, nullptr, 0, 0, 0, 0, 0, &out), 3);
  EXPECT_NE(out.find("The data does not support your request"), std::string::npos) << out;
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(basin_rows(), rows);
  EXPECT_EQ(layer_picture(), before);
  EXPECT_EQ(number_basins, 2);

  // A basin beside the loop is made
  ASSERT_EQ(delineate_new(5, 3, "B", &out), 0) << out;
  EXPECT_EQ(rows_of_quenda(), "1:E:2:2 2:ER:0:1 3:B:1:0");
  EXPECT_EQ(fatal_error, 0);
}

// The enclosed-pixel step gives E's left-out non-contributing cell (6,3),
// closed in by the new basin above and its reservoir basin below, to the
// reservoir basin, whose non-contributing area must be none.  Before, the
// labelling's check had passed and the outline step stopped the engine,
// the raster keeping labels without rows.
TEST_F(DelineateBasin, NestedReservoirGivenANonContributingCellLaterIsRefused) {
  std::vector<std::string> flow = valley_from_row_2();
  flow[6] = "n n 4 15 5 7 7 n n n n n n n";
  set_flow(flow);
  new_layer();
  std::string out;
  ASSERT_EQ(delineate_new(8, 4, "E", &out), 0) << out;
  EXPECT_EQ(basin_rows()[6], ". . 1 . 1 1 1 . . . . . . .");
  // E edited by hand, as any hand edit leaves it
  run("update quenda set obj_status_flag = 1 where obj_identifier = 1");
  const std::string before = layer_picture();
  const std::vector<std::string> rows = basin_rows();

  basin_info record = new_record("B", "B");
  basin_info ror = new_record("BR", "BR", "r");
  EXPECT_EQ(delineate(0, 7, 4, &record, &ror, 1, 230, 0, 0, 1, &out), 14);
  EXPECT_NE(out.find("Rain-on-reservoir contains non-contributing area"), std::string::npos) << out;
  EXPECT_EQ(out.find("Serious programming error"), std::string::npos) << out;
  EXPECT_STREQ(user_msg.function, "delineate_basin");
  EXPECT_EQ(user_msg.id, 0);
  EXPECT_EQ(fatal_error, 0);
  EXPECT_EQ(basin_rows(), rows);
  EXPECT_EQ(layer_picture(), before);
  EXPECT_EQ(number_basins, 1);

  // The engine goes on: the basin without a reservoir basin takes the cell
  basin_info plain = new_record("B", "B");
  ASSERT_EQ(delineate(0, 7, 4, &plain, nullptr, 0, 0, 0, 0, 1, &out), 0) << out;
  EXPECT_EQ(rows_of_quenda(), "1:E:0:0 2:B:1:0");
  EXPECT_EQ(fatal_error, 0);
  expect_outline(2);
}

TEST_F(DelineateBasin, ReservoirBasinRebuilt) {
  new_layer();
  // At 230 rows 7 and 8 lie in the reservoir
  basin_info record = new_record("X1", "X1");
  basin_info ror = new_record("XR", "XR", "r");
  std::string out;
  ASSERT_EQ(delineate(0, 8, 4, &record, &ror, 1, 230, 0, 0, 0, &out), 0) << out;
  EXPECT_EQ(rows_of_quenda(), "1:X1:2:2 2:XR:0:1");
  std::vector<std::string> expected = basin_rows();
  for (int32_t r = 2; r <= 6; ++r) EXPECT_EQ(expected[r], valley_row("1")) << r;
  for (int32_t r = 7; r <= 8; ++r) EXPECT_EQ(expected[r], valley_row("2")) << r;
  EXPECT_EQ(value("select point_type || ror_elevation from quenda where obj_identifier = 2"),
            "r230");
  EXPECT_EQ(live_outline(1).islands, (std::vector<uint32_t>{2}));
  EXPECT_EQ(number_basins, 2);
  const double local = area_of(1), local_ror = area_of(2);
  EXPECT_NEAR(area_of(2, "total_area"), local + local_ror, 1e-9);

  // Re-measured from its pixels (254), after its outlines were withdrawn:
  // the pair the delineation wrote passes the pair rules
  ASSERT_TRUE(delete_basin(255, 1));
  EXPECT_EQ(number_basins, 0);
  basin_info stored, stored_ror;
  ASSERT_TRUE(read_basin_record(1, &stored));
  ASSERT_TRUE(read_basin_record(2, &stored_ror));
  ASSERT_EQ(delineate(254, 8, 4, &stored, &stored_ror, 1, 230, 1, 2, 0, &out), 0) << out;
  EXPECT_EQ(rows_of_quenda(), "1:X1:2:2 2:XR:0:1");
  EXPECT_EQ(basin_rows(), expected);
  EXPECT_NEAR(area_of(1), local, 1e-12);
  EXPECT_NEAR(area_of(2), local_ror, 1e-12);
  EXPECT_EQ(number_basins, 2);
  expect_outline(1);
  expect_outline(2);

  // Re-delineated from its outlet (244) after its pixels went (254)
  ASSERT_TRUE(delete_basin(254, 1));
  for (const std::string &row : basin_rows()) EXPECT_EQ(row, EMPTY_ROW);
  ASSERT_TRUE(read_basin_record(1, &stored));
  ASSERT_TRUE(read_basin_record(2, &stored_ror));
  ASSERT_EQ(delineate(244, 8, 4, &stored, &stored_ror, 1, 230, 1, 2, 0, &out), 0) << out;
  EXPECT_EQ(basin_rows(), expected);
  EXPECT_EQ(rows_of_quenda(), "1:X1:2:2 2:XR:0:1");
  EXPECT_EQ(number_basins, 2);
  expect_pixels_drain_to_outlets();
}

TEST_F(DelineateBasin, ReservoirWithoutPixels) {
  new_layer();
  // The outlet lies at 216: a reservoir at 100 takes no pixel, and the
  // basin is made without one
  basin_info record = new_record("X1", "X1");
  basin_info ror = new_record("XR", "XR", "r");
  std::string out;
  ASSERT_EQ(delineate(0, 8, 4, &record, &ror, 1, 100, 0, 0, 0, &out), 0) << out;
  EXPECT_EQ(rows_of_quenda(), "1:X1:0:0");
  std::vector<std::string> rows = basin_rows();
  for (int32_t r = 2; r <= 8; ++r) EXPECT_EQ(rows[r], valley_row("1")) << r;
  EXPECT_TRUE(live_outline(1).islands.empty());
}

TEST_F(DelineateBasin, BasinRebuiltWithoutReservoir) {
  new_layer();
  std::string out;
  ASSERT_EQ(delineate_new(8, 4, "X1", &out), 0) << out;
  const std::vector<std::string> expected = basin_rows();
  const double local = area_of(1);
  const std::string stamp = value("select timestamp from quenda where obj_identifier = 1");
  struct rebuild_case {
    unsigned char withdraw, option;
  } cases[] = {{255, 255}, {254, 245}};
  for (const rebuild_case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.option));
    ASSERT_TRUE(delete_basin(c.withdraw, 1));
    basin_info stored;
    ASSERT_TRUE(read_basin_record(1, &stored));
    ASSERT_EQ(delineate(c.option, 8, 4, &stored, nullptr, 0, 0, 1, 0, 0, &out), 0) << out;
    EXPECT_EQ(basin_rows(), expected);
    EXPECT_NEAR(area_of(1), local, 1e-12);
    EXPECT_EQ(number_basins, 1);
    EXPECT_EQ(rows_of_quenda(), "1:X1:0:0");
    expect_outline(1);
  }

  // A basin whose pixels are gone has nothing to measure
  ASSERT_TRUE(delete_basin(254, 1));
  basin_info stored;
  ASSERT_TRUE(read_basin_record(1, &stored));
  EXPECT_EQ(delineate(255, 8, 4, &stored, nullptr, 0, 0, 1, 0, 0, &out), 1);
  EXPECT_NE(out.find("Serious programming error"), std::string::npos) << out;
  EXPECT_EQ(user_msg.id, 10);
  // Nothing was written: the engine goes on
  EXPECT_EQ(fatal_error, 0);
}

// A delineation that fails after it wrote (a failure made at its last
// step) puts back every cell, outline record and row it wrote, and the
// engine goes on; before, such a failure stopped the engine with the
// layers half written.
TEST_F(DelineateBasin, LateFailurePutsTheLayersBack) {
  new_layer();
  std::string out;
  ASSERT_EQ(delineate_new(3, 4, "U", &out), 0) << out;
  struct late_case {
    const char *name, *basin;
    int32_t row, column;
  } cases[] = {{"a new basin", "X", 8, 4}, {"a nested basin", "Y", 2, 4}};
  for (const late_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = layer_picture();
    basin_operation_late_step = [](const char *function) {
      return report_failure(-1, "Injected failure", function, 0);
    };
    basin_info record = new_record(c.basin, c.basin);
    const int result = delineate(0, c.row, c.column, &record, nullptr, 0, 0, 0, 0, 0, &out);
    basin_operation_late_step = nullptr;
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("Injected failure"), std::string::npos) << out;
    EXPECT_NE(out.find("Nothing was changed."), std::string::npos) << out;
    EXPECT_EQ(fatal_error, 0);
    EXPECT_EQ(layer_picture(), before);
    // The same request goes ahead afterwards
    ASSERT_EQ(delineate(0, c.row, c.column, &record, nullptr, 0, 0, 0, 0, 0, &out), 0) << out;
  }
  expect_totals_follow_links();
}

// The fault of the fixture's making for a put-back that fails: made at the
// last step of an operation, the descriptor through which the journal
// writes one working file back now reads that file and cannot write it;
// mended after the operation.
struct descriptor_fault {
  int *fd = nullptr;
  const char *path = nullptr;
  int kept = -1;
} fault;

Boolean descriptor_made_read_only(const char *function) {
  fault.kept = dup(*fault.fd);
  const int read_only = open(fault.path, O_RDONLY);
  if (fault.kept < 0 || read_only < 0 || dup2(read_only, *fault.fd) < 0)
    ADD_FAILURE() << "fault not made: " << strerror(errno);
  if (read_only >= 0) close(read_only);
  return report_failure(-1, "Injected failure", function, 0);
}

void descriptor_mended() {
  EXPECT_GE(dup2(fault.kept, *fault.fd), 0) << strerror(errno);
  close(fault.kept);
  fault.kept = -1;
}

// A put-back that itself fails stops the engine with a report naming the
// file it could not write back, and still puts back every other file, row
// and counter: each step of the put-back is tried after one failed.
TEST_F(DelineateBasin, FailedPutBackNamesTheFileAndPutsBackTheRest) {
  new_layer();
  std::string out;
  ASSERT_EQ(delineate_new(3, 4, "U", &out), 0) << out;
  struct fault_case {
    const char *name;
    int *fd;
    const char *path;
  } cases[] = {
      // The first step of the put-back: the outline records rewritten in
      // place (the withdrawn outline's status) and those appended
      {"the outline records", &basin_header.object_file_desc, basin_object_path},
      // A later one: the labels
      {"the raster's cells", &basin_raster_header.data_file_desc, raster_data_path},
  };
  for (const fault_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = layer_picture();
    const std::string before = layer_picture(c.path);
    const std::string file_before = orven_test::read_file(c.path);
    // A nested basin writes every working file but the flow codes
    fault.fd = c.fd;
    fault.path = c.path;
    basin_operation_late_step = descriptor_made_read_only;
    basin_info record = new_record("Y", "Y");
    const int result = delineate(0, 6, 4, &record, nullptr, 0, 0, 0, 0, 0, &out);
    basin_operation_late_step = nullptr;
    descriptor_mended();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(fatal_error, 1);
    EXPECT_NE(out.find("Injected failure"), std::string::npos) << out;
    EXPECT_NE(out.find(c.path), std::string::npos) << out;
    EXPECT_EQ(out.find("Nothing was changed."), std::string::npos) << out;
    EXPECT_NE(orven_test::read_file(c.path), file_before);
    EXPECT_EQ(layer_picture(c.path), before);
    // With the failed file written back by hand the layers are whole, and
    // the engine, let go on, makes the same request
    orven_test::write_file(c.path, file_before);
    EXPECT_EQ(layer_picture(), whole);
    fatal_error = 0;
  }
  basin_info record = new_record("Y", "Y");
  ASSERT_EQ(delineate(0, 6, 4, &record, nullptr, 0, 0, 0, 0, 0, &out), 0) << out;
  expect_totals_follow_links();
}

// A header path that has become a directory cannot take its header back:
// the put-back names it as the file that failed and puts back the rest.
// Before, reading it threw out of the engine and ended the program.
TEST_F(DelineateBasin, AHeaderThatBecameADirectoryIsNamedByThePutBack) {
  new_layer();
  std::string out;
  ASSERT_EQ(delineate_new(3, 4, "U", &out), 0) << out;
  const std::string whole = layer_picture();
  const std::string before = layer_picture(raster_header_path);
  const std::string header_before = orven_test::read_file(raster_header_path);
  static std::string aside;
  aside = std::string(raster_header_path) + ".aside";
  basin_operation_late_step = [](const char *function) {
    if (rename(raster_header_path, aside.c_str()) != 0 || mkdir(raster_header_path, 0755) != 0)
      ADD_FAILURE() << "fault not made: " << strerror(errno);
    return report_failure(-1, "Injected failure", function, 0);
  };
  basin_info record = new_record("Y", "Y");
  const int result = delineate(0, 6, 4, &record, nullptr, 0, 0, 0, 0, 0, &out);
  basin_operation_late_step = nullptr;
  EXPECT_EQ(rmdir(raster_header_path), 0) << strerror(errno);
  EXPECT_EQ(rename(aside.c_str(), raster_header_path), 0) << strerror(errno);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(fatal_error, 1);
  EXPECT_NE(out.find(raster_header_path), std::string::npos) << out;
  EXPECT_EQ(layer_picture(raster_header_path), before);
  orven_test::write_file(raster_header_path, header_before);
  EXPECT_EQ(layer_picture(), whole);
  fatal_error = 0;
}

// A nested basin that takes in the no-data non-contributing pixel it
// encloses beside a hand-edited basin grows the enclosing basin's total:
// the totals of the basins below it follow.  Before, the basin below kept
// its old total.
TEST_F(DelineateBasin, EnclosedPixelsTakenInReachTheTotalsBelow) {
  std::vector<std::string> flow = valley_from_row_2();
  flow[6] = "n n 4 15 5 7 7 n n n n n n n";
  flow[10] = "n n n n 5 n n n n n n n n n";
  set_flow(flow);
  new_layer();
  std::string out;
  basin_info d = new_record("D", "D");
  ASSERT_EQ(delineate(0, 9, 4, &d, nullptr, 0, 0, 0, 0, 0, &out), 0) << out;  // 1
  basin_info e = new_record("E", "E");
  ASSERT_EQ(delineate(0, 8, 4, &e, nullptr, 0, 0, 0, 0, 0, &out), 0) << out;  // 2
  ASSERT_EQ(basin_rows()[6], ". . 2 . 2 2 2 . . . . . . .");
  ASSERT_TRUE(process_edit_basin_01(2));
  basin_info b = new_record("B", "B");
  ASSERT_EQ(delineate(0, 7, 4, &b, nullptr, 0, 0, 0, 0, 1, &out), 0) << out;  // 3
  EXPECT_EQ(rows_of_quenda(), "1:D:0:0 2:E:1:0 3:B:2:0");
  EXPECT_EQ(fatal_error, 0);
  expect_totals_follow_links();
}

}  // namespace
