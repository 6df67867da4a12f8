// Pixel moves between the basins of a random flow tree through the edit
// dialog's real lists: after every move, made or refused, each basin's
// pixels must all join its discharge cell (through its own pixels and
// their eight neighbours) and lie inside its outline, and a refused move
// must leave the raster as it was.
#include "edit_dialog.h"

#include <Xm/List.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <sstream>

#include "delineate_internal.h"
#include "pg_access.h"

namespace {

using basin_test::EditDialog;
using basin_test::quietly;

// The grid's side.  The flow tree covers rows and columns 2 to SIDE - 3,
// the RFC too; the ring around them is flat, the ring outside no data.
const int32_t SIDE = 22;

class RandomMoves : public EditDialog {
 protected:
  void SetUp() override {
    grid_ = {SIDE, SIDE, -100.0, 40.0, 0.01};
    rfc_box_[0] = rfc_box_[1] = 2;
    rfc_box_[2] = rfc_box_[3] = SIDE - 3;
    EditDialog::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_new_basins();
  }

  static size_t at(int32_t row, int32_t column) { return static_cast<size_t>(row) * SIDE + column; }
  static bool in_tree_area(int32_t row, int32_t column) {
    return row >= 2 && row <= SIDE - 3 && column >= 2 && column <= SIDE - 3;
  }

  // A uniform random spanning forest of the cells inside the frame (loop-
  // erased random walks over the eight neighbours), rooted at `roots`
  // cells on its edge that drain out into the flat ring around it; the
  // roots, in the order drawn, into *outlets.
  void draw_random_tree(std::mt19937 *random, int roots,
                        std::vector<std::pair<int32_t, int32_t>> *outlets) {
    std::vector<int> code(static_cast<size_t>(SIDE) * SIDE, -1);
    for (int32_t r = 1; r <= SIDE - 2; ++r)
      for (int32_t c = 1; c <= SIDE - 2; ++c) code[at(r, c)] = 0;
    std::vector<bool> in_tree(code.size(), false);
    auto outward = [](int32_t r, int32_t c) {
      return r == 2 ? 1 : r == SIDE - 3 ? 5 : c == 2 ? 7 : 3;
    };
    for (int k = 0; k < roots; ++k) {
      int32_t r, c;
      do {
        r = 2 + static_cast<int32_t>((*random)() % (SIDE - 4));
        c = 2 + static_cast<int32_t>((*random)() % (SIDE - 4));
        if ((*random)() % 2 == 0)
          r = (*random)() % 2 == 0 ? 2 : SIDE - 3;
        else
          c = (*random)() % 2 == 0 ? 2 : SIDE - 3;
      } while (in_tree[at(r, c)]);
      in_tree[at(r, c)] = true;
      code[at(r, c)] = outward(r, c);
      outlets->emplace_back(r, c);
    }
    std::vector<int> next(code.size(), 0);
    for (int32_t r0 = 2; r0 <= SIDE - 3; ++r0)
      for (int32_t c0 = 2; c0 <= SIDE - 3; ++c0) {
        int32_t r = r0, c = c0;
        while (!in_tree[at(r, c)]) {
          int move, dr = 0, dc = 0;
          do {
            move = 1 + static_cast<int>((*random)() % 8);
            flow_step(move, &dr, &dc);
          } while (!in_tree_area(r + dr, c + dc));
          next[at(r, c)] = move;
          r += dr;
          c += dc;
        }
        r = r0;
        c = c0;
        while (!in_tree[at(r, c)]) {
          in_tree[at(r, c)] = true;
          code[at(r, c)] = next[at(r, c)];
          int32_t dr = 0, dc = 0;
          flow_step(next[at(r, c)], &dr, &dc);
          r += dr;
          c += dc;
        }
      }
    std::vector<std::string> rows;
    for (int32_t r = 0; r < SIDE; ++r) {
      std::string line;
      for (int32_t c = 0; c < SIDE; ++c)
        line += (c ? " " : "") +
                (code[at(r, c)] < 0 ? std::string("n") : std::to_string(code[at(r, c)]));
      rows.push_back(line);
    }
    set_flow(rows);
  }

  // A new basin at (row, column), with a rain-on-reservoir basin up to
  // `reservoir` above the point's elevation when that is not negative; a
  // refusal (an outlet already there, a point on another basin's outlet, a
  // reservoir above the basin) is fine, the engine must not stop.
  bool delineate_at(int32_t row, int32_t column, int32_t reservoir = -1) {
    const std::string name = "D" + std::to_string(++names_);
    const std::string ror_name = "R" + std::to_string(names_);
    basin_info record = basin_test::basin_record(name.c_str(), name.c_str());
    basin_info ror = basin_test::basin_record(ror_name.c_str(), ror_name.c_str(), "r");
    const int32_t elevation = 300 - 10 * row - column + reservoir;  // the world's DEM
    std::string out;
    const int result = quietly(
        [&] {
          return delineate_basin(0, reservoir >= 0 ? 1 : 0, 0, grid_.x(column), grid_.y(row),
                                 elevation, 0, 0, 1e300, &record, &ror);
        },
        &out);
    EXPECT_EQ(fatal_error, 0) << out;
    return result == 0;
  }

  std::vector<int32_t> pixels() {
    std::vector<int32_t> cells;
    raster_header *r = &basin_raster_header;
    for (int32_t row = 0; row < SIDE; ++row) {
      EXPECT_TRUE(read_raster_file(row, r));
      for (int32_t c = 0; c < SIDE; ++c)
        cells.push_back(r->data[c] == r->no_data_value ? 0 : static_cast<int32_t>(r->data[c]));
    }
    return cells;
  }

  // The first ring of every live outline, by basin.
  std::map<uint32_t, std::vector<double>> live_rings() {
    std::map<uint32_t, std::vector<double>> rings;
    vector_object_header o;
    memset(&o, 0, sizeof o);
    read_object_header(VECTOR_RECORD_INIT, 0, &o, &basin_header);
    EXPECT_TRUE(read_object_header(VECTOR_RECORD_REWIND, 0, &o, &basin_header));
    for (uint32_t n = 0; n < basin_header.number_of_objects; ++n) {
      EXPECT_TRUE(read_object_header(VECTOR_RECORD_NEXT, 0, &o, &basin_header));
      if (o.status_flag == 2) continue;
      EXPECT_TRUE(read_object(&o, &basin_header));
      rings[o.object_identifier].assign(
          basin_header.object_vertices,
          basin_header.object_vertices + 2 * basin_header.object_number_of_vertices[0]);
    }
    read_object_header(VECTOR_RECORD_RELEASE, 0, &o, &basin_header);
    return rings;
  }

  // Whether the centre of cell (r, c) lies inside the ring (crossings of
  // the row's centre line to its east).
  bool inside(const std::vector<double> &ring, int32_t r, int32_t c) const {
    const double x = grid_.x(c), y = grid_.y(r);
    bool in = false;
    const size_t n = ring.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const double xi = ring[2 * i], yi = ring[2 * i + 1];
      const double xj = ring[2 * j], yj = ring[2 * j + 1];
      if ((yi > y) != (yj > y) && x < xj + (y - yj) * (xi - xj) / (yi - yj)) in = !in;
    }
    return in;
  }

  // Every basin's pixels joined to its discharge cell and inside its
  // outline; the number of violations, each reported.
  int violations(const std::string &after) {
    SCOPED_TRACE(after);
    int found = 0;
    pg_result_ptr result;
    EXPECT_TRUE(
        pg_exec("select obj_identifier , pnt_lat_adjusted , pnt_lng_adjusted , "
                "coalesce ( ror_basin_id , 0 ) from quenda where obj_status_flag <> 2",
                nullptr, &result));
    const std::vector<int32_t> cells = pixels();
    const std::map<uint32_t, std::vector<double>> rings = live_rings();
    for (int i = 0; i < PQntuples(result.get()); ++i) {
      const int32_t id = atoi(PQgetvalue(result.get(), i, 0));
      // A rain-on-reservoir basin and its holder share one outlet: each
      // joins it through the pixels of both
      const int32_t partner = atoi(PQgetvalue(result.get(), i, 3));
      auto in_region = [&](int32_t value) {
        return std::abs(value) == id || (partner > 0 && std::abs(value) == partner);
      };
      const int32_t row =
          y_to_row(strtod(PQgetvalue(result.get(), i, 1), nullptr), &basin_raster_header);
      const int32_t column =
          x_to_column(strtod(PQgetvalue(result.get(), i, 2), nullptr), &basin_raster_header);
      std::vector<bool> reached(cells.size(), false);
      std::deque<size_t> work;
      if (in_region(cells[at(row, column)])) {
        reached[at(row, column)] = true;
        work.push_back(at(row, column));
      }
      while (!work.empty()) {
        const int32_t r = static_cast<int32_t>(work.front() / SIDE);
        const int32_t c = static_cast<int32_t>(work.front() % SIDE);
        work.pop_front();
        for (int32_t nr = r - 1; nr <= r + 1; ++nr)
          for (int32_t nc = c - 1; nc <= c + 1; ++nc) {
            if (nr < 0 || nr >= SIDE || nc < 0 || nc >= SIDE) continue;
            if (reached[at(nr, nc)] || !in_region(cells[at(nr, nc)])) continue;
            reached[at(nr, nc)] = true;
            work.push_back(at(nr, nc));
          }
      }
      const auto ring_of = rings.find(static_cast<uint32_t>(id));
      if (ring_of == rings.end() || ring_of->second.empty()) {
        ADD_FAILURE() << "basin " << id << " has no live outline";
        ++found;
        continue;
      }
      for (int32_t r = 0; r < SIDE; ++r)
        for (int32_t c = 0; c < SIDE; ++c) {
          if (std::abs(cells[at(r, c)]) != id) continue;
          if (!reached[at(r, c)]) {
            ADD_FAILURE() << "pixel (" << r << "," << c << ") of basin " << id
                          << " does not join its discharge cell (" << row << "," << column << ")";
            ++found;
          }
          if (!inside(ring_of->second, r, c)) {
            ADD_FAILURE() << "pixel (" << r << "," << c << ") of basin " << id
                          << " lies outside its outline";
            ++found;
          }
        }
    }
    return found;
  }

  // Every basin's downstream link names the basin of the pixel its
  // outlet's water flows into (0 for none); a basin holding a reservoir
  // basin drains into it.  An outlet on a non-contributing code is passed
  // over, as the links pass over it.  The number of wrong links, each
  // reported.
  int wrong_links(const std::string &after) {
    SCOPED_TRACE(after);
    int found = 0;
    pg_result_ptr result;
    EXPECT_TRUE(pg_exec(
        "select obj_identifier , pnt_lat_adjusted , pnt_lng_adjusted , coalesce ( "
        "down_basin_id , 0 ) , coalesce ( ror_basin_id , 0 ) , point_type from quenda where "
        "obj_status_flag <> 2",
        nullptr, &result));
    const std::vector<int32_t> cells = pixels();
    const std::vector<std::string> flow = flow_rows();
    for (int i = 0; i < PQntuples(result.get()); ++i) {
      const int32_t id = atoi(PQgetvalue(result.get(), i, 0));
      const int32_t down = atoi(PQgetvalue(result.get(), i, 3));
      const int32_t partner = atoi(PQgetvalue(result.get(), i, 4));
      const bool reservoir = PQgetvalue(result.get(), i, 5)[0] == 'r';
      int32_t expected = 0;
      if (!reservoir && partner > 0) {
        expected = partner;
      } else {
        const int32_t row =
            y_to_row(strtod(PQgetvalue(result.get(), i, 1), nullptr), &basin_raster_header);
        const int32_t column =
            x_to_column(strtod(PQgetvalue(result.get(), i, 2), nullptr), &basin_raster_header);
        const int code = flow_code(flow, row, column);
        if (code >= 9) continue;
        int32_t dr = 0, dc = 0;
        if (flow_step(code, &dr, &dc)) expected = std::abs(cells[at(row + dr, column + dc)]);
        if (expected == id || (partner > 0 && expected == partner)) continue;
      }
      if (down != expected) {
        ADD_FAILURE() << "basin " << id << " links to " << down << " but drains into " << expected;
        ++found;
      }
    }
    return found;
  }

  static int flow_code(const std::vector<std::string> &flow, int32_t row, int32_t column) {
    std::istringstream line(flow[row]);
    std::string code;
    for (int32_t c = 0; c <= column; ++c) line >> code;
    return code == "n" ? -1 : std::stoi(code);
  }

  // The basin raster header's range covers every basin pixel.
  void range_covers(const std::string &after) {
    const std::vector<int32_t> cells = pixels();
    for (int32_t v : cells) {
      if (v == 0) continue;
      if (v < basin_raster_header.minimum_data_value ||
          v > basin_raster_header.maximum_data_value) {
        ADD_FAILURE() << after << ": pixel " << v << " outside the header's range "
                      << basin_raster_header.minimum_data_value << ".."
                      << basin_raster_header.maximum_data_value;
        return;
      }
    }
  }

  // A triangle around (r, c), up to `across` cells across.
  std::vector<double> triangle(std::mt19937 *random, int32_t r, int32_t c, double across) {
    std::vector<double> polygon;
    for (int k = 0; k < 3; ++k) {
      const double dx = (static_cast<double>((*random)() % 1000) / 1000 - 0.5) * across;
      const double dy = (static_cast<double>((*random)() % 1000) / 1000 - 0.5) * across;
      polygon.push_back(grid_.x(c) + dx * grid_.resolution);
      polygon.push_back(grid_.y(r) + dy * grid_.resolution);
    }
    polygon.push_back(polygon[0]);
    polygon.push_back(polygon[1]);
    return polygon;
  }

  int names_ = 0;
};

TEST_F(RandomMoves, EveryBasinStaysWholeAndInsideItsOutline) {
  std::mt19937 random(3);
  std::vector<std::pair<int32_t, int32_t>> outlets;
  draw_random_tree(&random, 4, &outlets);
  // The basins of all roots but the last cover the tree but the last root's
  // part, which stays without basin; basins at random cells nest in them
  // or lie in that part on their own
  int basins = 0;
  for (size_t k = 0; k + 1 < outlets.size(); ++k)
    if (delineate_at(outlets[k].first, outlets[k].second)) ++basins;
  for (int k = 0; k < 20; ++k)
    if (delineate_at(2 + static_cast<int32_t>(random() % (SIDE - 4)),
                     2 + static_cast<int32_t>(random() % (SIDE - 4))))
      ++basins;
  ASSERT_EQ(fatal_error, 0);
  ASSERT_GT(basins, 15);
  ASSERT_EQ(violations("the delineations"), 0);

  int made = 0, refused = 0;
  for (int move = 0; move < 1000 && made + refused < 200; ++move) {
    // A triangle around a random cell, up to seven cells across
    const int32_t r = 2 + static_cast<int32_t>(random() % (SIDE - 4));
    const int32_t c = 2 + static_cast<int32_t>(random() % (SIDE - 4));
    const std::vector<double> polygon = triangle(&random, r, c, 7);
    std::string out;
    if (!fill(1, polygon, &out)) {
      ASSERT_EQ(fatal_error, 0) << out;
      continue;
    }
    const std::vector<std::string> from = texts(from_), to = texts(to_);
    if (to.size() < 2) continue;
    // One source, now and then two; a target that is not the first source
    std::vector<std::string> sources = {from[random() % from.size()]};
    if (from.size() > 2 && random() % 4 == 0) {
      const std::string second = from[random() % from.size()];
      if (second != sources[0]) sources.push_back(second);
    }
    std::string target;
    do target = to[random() % to.size()];
    while (target == sources[0]);
    select(from_, sources);
    select(to_, {target});
    std::string what = "move " + std::to_string(move) + ": " + sources[0];
    if (sources.size() > 1) what += " and " + sources[1];
    what += " to " + target;
    const std::vector<int32_t> before = pixels();
    if (apply(&out)) {
      ++made;
    } else {
      ++refused;
      ASSERT_EQ(pixels(), before) << what << "\n" << out;
      edit_cleanup();
    }
    ASSERT_EQ(fatal_error, 0) << what << "\n" << out;
    ASSERT_EQ(violations(what), 0) << out;
  }
  // Both outcomes ran often
  EXPECT_GT(made, 50);
  EXPECT_GT(refused, 20);
}

// Deletions, rain-on-reservoir basins, non-contributing areas and flow-
// code edits mixed with new basins, near the grid's edge and the forecast
// centre's edge: after every operation, made or refused, every basin
// joins its outlet inside its outline, its downstream link follows the
// water, the header's range covers the pixels, and the engine stays
// usable.
TEST_F(RandomMoves, DeletionsReservoirsAndFlowEditsKeepEveryBasinSound) {
  std::mt19937 random(11);
  std::vector<std::pair<int32_t, int32_t>> outlets;
  draw_random_tree(&random, 4, &outlets);
  for (size_t k = 0; k + 1 < outlets.size(); ++k) delineate_at(outlets[k].first, outlets[k].second);
  std::map<std::string, int> ran;
  auto check = [&](const std::string &what, const std::string &out) {
    ASSERT_EQ(fatal_error, 0) << what << "\n" << out;
    ASSERT_EQ(violations(what), 0) << out;
    ASSERT_EQ(wrong_links(what), 0) << out;
    range_covers(what);
    ASSERT_FALSE(HasFailure()) << out;
  };
  // A cell near an edge: of the grid's frame (rows and columns 2 and 3,
  // beside the flat ring) or anywhere inside
  auto near_edge = [&]() {
    const int32_t edge[] = {2, 3, SIDE - 4, SIDE - 3};
    int32_t r = 2 + static_cast<int32_t>(random() % (SIDE - 4));
    int32_t c = 2 + static_cast<int32_t>(random() % (SIDE - 4));
    if (random() % 3 != 0) (random() % 2 ? r : c) = edge[random() % 4];
    return std::make_pair(r, c);
  };
  auto live_basin = [&](bool reservoirs) {
    std::string ids = engine_value(
        std::string("select string_agg ( obj_identifier::text , ' ' ) from quenda where "
                    "obj_status_flag <> 2") +
        (reservoirs ? "" : " and point_type <> 'r'"));
    std::istringstream in(ids);
    std::vector<int> all;
    for (int id; in >> id;) all.push_back(id);
    return all.empty() ? 0 : all[random() % all.size()];
  };
  for (int step = 0; step < 240; ++step) {
    const auto [r, c] = near_edge();
    std::string out, what;
    switch (random() % 6) {
      case 0:
      case 1: {  // a new basin, half of them with a reservoir basin
        const bool reservoir = random() % 2 == 0;
        what = std::string(reservoir ? "reservoir " : "") + "delineation at (" + std::to_string(r) +
               "," + std::to_string(c) + ")";
        if (delineate_at(r, c, reservoir ? static_cast<int32_t>(random() % 25) : -1))
          ++ran[reservoir ? "reservoir delineations made" : "delineations made"];
        break;
      }
      case 2: {  // a deletion, now and then of a reservoir basin alone
        const int id = live_basin(random() % 4 == 0);
        if (id == 0) continue;
        what = "deletion of " + std::to_string(id);
        ASSERT_TRUE(quietly([&] { return delete_basin(1, static_cast<uint32_t>(id)); }, &out))
            << what << "\n"
            << out;
        ++ran["deletions"];
        break;
      }
      default: {  // a non-contributing area marked or cleared
        const std::vector<double> polygon = triangle(&random, r, c, 4);
        const char option = random() % 3 == 0 ? 2 : 1;
        what = std::string(option == 1 ? "marking" : "clearing") + " non-contributing area at (" +
               std::to_string(r) + "," + std::to_string(c) + ")";
        std::vector<double> vertices = polygon;
        const int result = quietly(
            [&] {
              return edit_flow_layer(option, static_cast<int32_t>(vertices.size() / 2),
                                     vertices.data());
            },
            &out);
        if (result == 1) ++ran["flow layer edits"];
        if (result != 2) break;
        // Basins lie under it: their flow codes through the edit lists
        const char list_option = option == 1 ? 2 : 3;
        if (!fill(list_option, polygon, &out)) break;
        const std::vector<std::string> from = texts(from_);
        if (from.empty()) {
          edit_cleanup();
          break;
        }
        const std::string source = from[random() % from.size()];
        select(from_, {source});
        what += " with option " + std::to_string(list_option) + " on " + source;
        ++ran["flow code edits tried"];
        if (apply(&out))
          ++ran["flow code edits made"];
        else
          edit_cleanup();
        break;
      }
    }
    check("step " + std::to_string(step) + ": " + what, out);
    if (HasFatalFailure()) return;
  }
  // Each kind of operation really ran
  for (const char *kind : {"delineations made", "deletions", "flow layer edits"})
    EXPECT_GT(ran[kind], 10) << kind;
  for (const char *kind : {"reservoir delineations made", "flow code edits tried"})
    EXPECT_GT(ran[kind], 1) << kind;
  EXPECT_GT(ran["flow code edits made"], 0);
}

}  // namespace
