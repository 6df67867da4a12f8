// Basins whose pixels join only at corners (every flow code diagonal, or
// nearly): delineations, nested delineations, removals and the rebuilds of
// hand edits must keep the layer whole.  After every operation an independent check holds the layer
// against what the flow directions say: one basin per pixel, each pixel in
// the basin of the first outlet downstream of it, every pixel enclosed by
// its basin's outline, links to the first basin downstream, local areas the
// sum of the pixels' areas and total areas the sums upstream.
#include "basin_invariants.h"
#include "delineation_world.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "delineate_internal.h"
#include "pg_access.h"

namespace {

using basin_test::DelineationWorld;
using basin_test::outline;
using orven_test::StdoutCapture;

// A flow grid with codes at some cells, 0 (flat, leading nowhere) at every
// other cell of the forecast-centre area (rows and columns 1 to 10) and no
// data beyond it.
struct flow_cell {
  int32_t row, column, code;
};

class DiagonalBasins : public DelineationWorld {
 protected:
  void SetUp() override {
    DelineationWorld::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    new_layer();
  }

  // A new empty layer in place of the open one.
  void fresh_layer() {
    StdoutCapture capture;
    const Boolean closed = close_basin_layer(1);
    const std::string out = capture.stop();
    ASSERT_TRUE(closed) << out;
    new_layer();
    names_ = 0;
  }

  void draw_flow(const std::vector<flow_cell> &cells) {
    flow_.assign(static_cast<size_t>(grid_.rows) * grid_.columns, -1);
    for (int32_t r = 1; r <= 10; ++r)
      for (int32_t c = 1; c <= 10; ++c) flow_[index(r, c)] = 0;
    for (const flow_cell &cell : cells) flow_[index(cell.row, cell.column)] = cell.code;
    std::vector<std::string> rows;
    for (int32_t r = 0; r < grid_.rows; ++r) {
      std::string line;
      for (int32_t c = 0; c < grid_.columns; ++c) {
        const int code = flow_[index(r, c)];
        line += (c ? " " : "") + (code < 0 ? std::string("n") : std::to_string(code));
      }
      rows.push_back(line);
    }
    set_flow(rows);
  }

  size_t index(int32_t r, int32_t c) const { return static_cast<size_t>(r) * grid_.columns + c; }

  // A new basin at (row, column): 0 made, 1 refused; the engine must never
  // stop itself.
  int delineate_at(int32_t row, int32_t column, std::string *out = nullptr) {
    const std::string name = "D" + std::to_string(++names_);
    basin_info record = new_record(name.c_str(), name.c_str());
    basin_info ror = new_record(("R" + name).c_str(), ("R" + name).c_str(), "r");
    StdoutCapture capture;
    const int result =
        delineate_basin(0, 0, 0, grid_.x(column), grid_.y(row), 0, 0, 0, 1e300, &record, &ror);
    const std::string text = capture.stop();
    if (out != nullptr) *out = text;
    EXPECT_EQ(fatal_error, 0) << text;
    return result;
  }

  bool remove(uint32_t id, std::string *out = nullptr) {
    StdoutCapture capture;
    const Boolean ok = delete_basin(1, id);
    const std::string text = capture.stop();
    if (out != nullptr) *out = text;
    EXPECT_EQ(fatal_error, 0) << text;
    return ok;
  }

  // A basin withdrawn and measured again from the pixels it holds, as a
  // hand edit rebuilds the basins it touches.
  bool rebuild(uint32_t id, std::string *out) {
    StdoutCapture capture;
    basin_info record, ror;
    memset(&record, 0, sizeof record);
    memset(&ror, 0, sizeof ror);
    const bool ok = read_basin_record(id, &record) && delete_basin(255, id) &&
                    delineate_basin(255, 0, 0, record.outlet_lng_adj, record.outlet_lat_adj, 0, id,
                                    0, 0, &record, &ror) == 0;
    *out = capture.stop();
    EXPECT_EQ(fatal_error, 0) << *out;
    return ok;
  }

  // The basin raster as integers.
  std::vector<int32_t> pixels() {
    std::vector<int32_t> cells;
    raster_header *r = &basin_raster_header;
    for (int32_t row = 0; row < r->number_of_rows; ++row) {
      EXPECT_TRUE(read_raster_file(row, r));
      for (int32_t c = 0; c < r->number_of_columns; ++c)
        cells.push_back(r->data[c] == r->no_data_value ? 0 : static_cast<int32_t>(r->data[c]));
    }
    return cells;
  }

  struct basin_row {
    int32_t row, column;  // the adjusted outlet
    int32_t down;
    double local_area, total_area;
  };
  std::map<int32_t, basin_row> rows() {
    std::map<int32_t, basin_row> basins;
    pg_result_ptr result;
    EXPECT_TRUE(
        pg_exec("select obj_identifier , pnt_lat_adjusted , pnt_lng_adjusted , "
                "coalesce ( down_basin_id , 0 ) , local_area , total_area from quenda "
                "where obj_status_flag <> 2",
                nullptr, &result));
    for (int i = 0; i < PQntuples(result.get()); ++i) {
      basin_row b;
      b.row = y_to_row(strtod(PQgetvalue(result.get(), i, 1), nullptr), &basin_raster_header);
      b.column = x_to_column(strtod(PQgetvalue(result.get(), i, 2), nullptr), &basin_raster_header);
      b.down = atoi(PQgetvalue(result.get(), i, 3));
      b.local_area = strtod(PQgetvalue(result.get(), i, 4), nullptr);
      b.total_area = strtod(PQgetvalue(result.get(), i, 5), nullptr);
      basins[atoi(PQgetvalue(result.get(), i, 0))] = b;
    }
    return basins;
  }

  // The basin of the first outlet met going downstream from (r, c), the
  // cell itself included; 0 when the flow ends first.
  int32_t first_outlet(int32_t r, int32_t c,
                       const std::map<std::pair<int32_t, int32_t>, int32_t> &outlets) const {
    for (int steps = 0; steps <= grid_.rows * grid_.columns; ++steps) {
      auto found = outlets.find({r, c});
      if (found != outlets.end()) return found->second;
      const int code = flow_[index(r, c)];
      int32_t dr = 0, dc = 0;
      if (code < 1 || code > 8 || !flow_step(code, &dr, &dc)) return 0;
      r += dr;
      c += dc;
      if (r < 0 || c < 0 || r >= grid_.rows || c >= grid_.columns) return 0;
    }
    ADD_FAILURE() << "the flow runs in a circle";
    return 0;
  }

  // Whether the centre of cell (r, c) lies inside the ring (crossings of
  // the row's centre line to its east).
  bool inside(const std::vector<double> &ring, int32_t r, int32_t c) const {
    return basin_test::ring_holds(grid_, ring, r, c);
  }

  // Every invariant of the layer; the number of violations, each reported.
  int violations(const std::string &after) {
    SCOPED_TRACE(after);
    int found = 0;
    auto violation = [&](const std::string &what) {
      ADD_FAILURE() << what;
      ++found;
    };
    const std::map<int32_t, basin_row> basins = rows();
    if (static_cast<size_t>(number_basins) != basins.size())
      violation("number_basins " + std::to_string(number_basins) + " for " +
                std::to_string(basins.size()) + " rows");
    std::map<std::pair<int32_t, int32_t>, int32_t> outlets;
    for (const auto &b : basins) outlets[{b.second.row, b.second.column}] = b.first;

    // Each pixel in the basin of the first outlet downstream
    const std::vector<int32_t> cells = pixels();
    std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> members;
    for (int32_t r = 0; r < grid_.rows; ++r)
      for (int32_t c = 0; c < grid_.columns; ++c) {
        const int32_t expected = flow_[index(r, c)] < 0 ? 0 : first_outlet(r, c, outlets);
        const int32_t held = cells[index(r, c)];
        if (held != expected)
          violation("pixel (" + std::to_string(r) + "," + std::to_string(c) + ") holds " +
                    std::to_string(held) + ", its first outlet downstream is basin " +
                    std::to_string(expected));
        if (held != 0) members[std::abs(held)].emplace_back(r, c);
      }

    for (const auto &b : basins) {
      const int32_t id = b.first;
      // The outline encloses every pixel
      const outline o = live_outline(static_cast<uint32_t>(id));
      if (o.id != static_cast<uint32_t>(id)) {
        violation("basin " + std::to_string(id) + " has no live outline");
        continue;
      }
      double area = 0;
      for (const auto &cell : members[id]) {
        if (!inside(o.ring, cell.first, cell.second))
          violation("pixel (" + std::to_string(cell.first) + "," + std::to_string(cell.second) +
                    ") of basin " + std::to_string(id) + " lies outside its outline");
        area += pixel_area(row_to_y(cell.first, &basin_raster_header),
                           basin_raster_header.x_axis_resolution,
                           basin_raster_header.y_axis_resolution) /
                1000000.0;
      }
      if (std::fabs(area - b.second.local_area) > 1e-9 * std::max(area, 1.0))
        violation("basin " + std::to_string(id) + " has local area " +
                  std::to_string(b.second.local_area) + " for pixels of " + std::to_string(area));
      // The link to the first basin downstream of the outlet
      int32_t dr = 0, dc = 0;
      const int code = flow_[index(b.second.row, b.second.column)];
      const int32_t down = code >= 1 && code <= 8 && flow_step(code, &dr, &dc)
                               ? first_outlet(b.second.row + dr, b.second.column + dc, outlets)
                               : 0;
      if (b.second.down != down)
        violation("basin " + std::to_string(id) + " drains into " + std::to_string(b.second.down) +
                  ", the flow says " + std::to_string(down));
      // The total: its own area and the totals of the basins draining in
      double total = b.second.local_area;
      for (const auto &u : basins)
        if (u.second.down == id) total += u.second.total_area;
      if (std::fabs(total - b.second.total_area) > 1e-9 * std::max(total, 1.0))
        violation("basin " + std::to_string(id) + " has total area " +
                  std::to_string(b.second.total_area) + " for " + std::to_string(total));
    }
    // No live outline without its row
    for (const outline &o : outlines())
      if (o.status != BASIN_DELETED && basins.count(static_cast<int32_t>(o.id)) == 0)
        violation("outline " + std::to_string(o.id) + " has no row");
    return found;
  }

  std::vector<int> flow_;
  int names_ = 0;
};

// Two basin pixels joined only through the corner where the outline
// starts: (3,5) drains east; (4,4) and (4,6) drain into it diagonally, and
// a diagonal chain (7,3), (6,4), (5,5) drains into (4,6).
const std::vector<flow_cell> PINCHED = {{3, 5, 3}, {4, 6, 8}, {4, 4, 2},
                                        {5, 5, 2}, {6, 4, 2}, {7, 3, 2}};

TEST_F(DiagonalBasins, PixelsJoinedAtTheStartCornerAreInsideTheOutline) {
  draw_flow(PINCHED);
  std::string out;
  ASSERT_EQ(delineate_at(3, 5, &out), 0) << out;
  EXPECT_EQ(pixels()[index(7, 3)], 1);
  EXPECT_EQ(violations("the pinched basin"), 0);
  const outline o = live_outline(1);
  // The outline's extent is the box of the six pixels
  EXPECT_NEAR(o.extent[0], grid_.x(3) - grid_.resolution / 2, 1e-9);
  EXPECT_NEAR(o.extent[1], grid_.x(6) + grid_.resolution / 2, 1e-9);
  EXPECT_NEAR(o.extent[2], grid_.y(7) - grid_.resolution / 2, 1e-9);
  EXPECT_NEAR(o.extent[3], grid_.y(3) + grid_.resolution / 2, 1e-9);
}

TEST_F(DiagonalBasins, NestedAndRemovedPinchedBasinsKeepTheLayerWhole) {
  // A step delineates at (row, column), or removes basin `row` when
  // column is 0.
  struct step {
    const char *what;
    int32_t row, column;
  };
  struct sequence {
    const char *name;
    std::vector<step> steps;
  } cases[] = {
      {"a basin nested at the far end of the chain",
       {{"the pinched basin", 3, 5},
        {"the nested basin", 7, 3},
        {"the nested basin removed", 2, 0}}},
      {"the pinched basin removed, then made again",
       {{"the pinched basin", 3, 5}, {"removed", 1, 0}, {"made again", 3, 5}}},
      {"the outer basin removed with a nested one inside",
       {{"the pinched basin", 3, 5},
        {"nested in the middle of the chain", 5, 5},
        {"the outer basin removed", 1, 0}}},
  };
  for (const sequence &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_layer();
    ASSERT_FALSE(HasFatalFailure());
    draw_flow(PINCHED);
    for (const step &s : c.steps) {
      std::string out;
      if (s.column == 0)
        ASSERT_TRUE(remove(static_cast<uint32_t>(s.row), &out)) << s.what << "\n" << out;
      else
        ASSERT_EQ(delineate_at(s.row, s.column, &out), 0) << s.what << "\n" << out;
      ASSERT_EQ(violations(s.what), 0);
    }
  }
}

// A random flow forest over the forecast-centre area: each cell drains to
// a lower neighbour, diagonal ones three times as likely, or is flat.
std::vector<flow_cell> random_forest(std::mt19937 *random) {
  std::vector<double> height(12 * 12);
  for (double &h : height) h = std::uniform_real_distribution<double>(0, 100)(*random);
  std::vector<flow_cell> cells;
  for (int32_t r = 1; r <= 10; ++r)
    for (int32_t c = 1; c <= 10; ++c) {
      std::vector<int> choices;
      for (int code = 1; code <= 8; ++code) {
        int32_t dr = 0, dc = 0;
        flow_step(code, &dr, &dc);
        const int32_t nr = r + dr, nc = c + dc;
        if (nr < 1 || nr > 10 || nc < 1 || nc > 10) continue;
        if (height[nr * 12 + nc] >= height[r * 12 + c]) continue;
        for (int k = 0; k < (code % 2 == 0 ? 3 : 1); ++k) choices.push_back(code);
      }
      if (!choices.empty()) cells.push_back({r, c, choices[(*random)() % choices.size()]});
    }
  return cells;
}

TEST_F(DiagonalBasins, RandomForestsHoldTheInvariants) {
  std::mt19937 random(55);
  int made = 0, nested = 0, removed = 0, rebuilt = 0;
  for (int forest = 0; forest < 8; ++forest) {
    SCOPED_TRACE("forest " + std::to_string(forest));
    fresh_layer();
    ASSERT_FALSE(HasFatalFailure());
    draw_flow(random_forest(&random));
    for (int operation = 0; operation < 40; ++operation) {
      const std::map<int32_t, basin_row> before = rows();
      std::string out, what;
      const unsigned roll = random() % 8;
      if (!before.empty() && roll < 2) {
        auto pick = before.begin();
        std::advance(pick, random() % before.size());
        what = "removing basin " + std::to_string(pick->first);
        ASSERT_TRUE(remove(static_cast<uint32_t>(pick->first), &out)) << what << "\n" << out;
        ++removed;
      } else if (!before.empty() && roll == 2) {
        auto pick = before.begin();
        std::advance(pick, random() % before.size());
        what = "rebuilding basin " + std::to_string(pick->first);
        ASSERT_TRUE(rebuild(static_cast<uint32_t>(pick->first), &out)) << what << "\n" << out;
        ++rebuilt;
      } else {
        // Half the points inside a basin already there
        std::vector<std::pair<int32_t, int32_t>> held;
        const std::vector<int32_t> cells = pixels();
        for (int32_t r = 1; r <= 10; ++r)
          for (int32_t c = 1; c <= 10; ++c)
            if (cells[index(r, c)] != 0) held.emplace_back(r, c);
        int32_t r = 1 + static_cast<int32_t>(random() % 10);
        int32_t c = 1 + static_cast<int32_t>(random() % 10);
        if (!held.empty() && random() % 2 == 0) std::tie(r, c) = held[random() % held.size()];
        what = "delineating at (" + std::to_string(r) + "," + std::to_string(c) + ")";
        const bool inside_one = pixels()[index(r, c)] != 0;
        // A refusal (a flat cell, an outlet already there) is fine
        if (delineate_at(r, c, &out) == 0) {
          ++made;
          if (inside_one) ++nested;
        }
        ASSERT_EQ(fatal_error, 0) << what << "\n" << out;
      }
      ASSERT_EQ(violations(what), 0) << out;
    }
  }
  // Real cases ran
  EXPECT_GT(made, 40);
  EXPECT_GT(nested, 10);
  EXPECT_GT(removed, 10);
  EXPECT_GT(rebuilt, 5);
}

}  // namespace
